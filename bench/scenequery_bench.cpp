// 10,000 rays (all hits) and 1,000 capsule sweeps (all hits) into a grid of
// 1,000 static boxes: through the physics system's CastRayAll and
// CastCapsule (masks, hit records with their actors) against Bullet's
// rayTest and convexSweepTest on the same boxes, called directly with
// all-hits callbacks.
//
// And the scene's own ray casts (render-instance triangles): 1,000 all-hits
// rays of 50 m across a scene of 10,000 pivot nodes, each a 1 m cube mesh,
// through SceneNode::CastRay (the pivot tree's walk, whole cells culled)
// against the flat scan the scene did before (every pivot of the tree
// collected, each world box tested, then its instances).
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <utility>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/entitybench.h"
#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/entity/entityref.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "libs/toolbox/geometry.h"
#include "platform/d3d9/d3d9.h"

namespace {

const int kSide = 10;  // 10 x 10 x 10 boxes, 2 m apart
const float kSpacing = 2.0f;
const int kRays = 10000;
const int kSweeps = 1000;

btVector3 BoxCentre(int i) {
  return btVector3((i % kSide) * kSpacing, ((i / kSide) % kSide) * kSpacing, (i / (kSide * kSide)) * kSpacing);
}
// Rays and sweeps along X through the rows of the grid, from outside it, 25 m
// long (the longest sweep that is not shortened).
btVector3 From(int i) {
  const int row = i % (kSide * kSide);
  const float jitter = static_cast<float>(i % 7) * 0.05f;
  return btVector3(-5.0f, (row % kSide) * kSpacing + jitter, (row / kSide) * kSpacing - jitter);
}
btVector3 To(int i) { return From(i) + btVector3(kSide * kSpacing + 5.0f, 0, 0); }

struct KernelScene {
  KernelScene() {
    const BenchEntityRegistries registries = StartBenchEntityRegistries();
    types = registries.types;
    registry = registries.entities;
    Physics::RegisterActorType();
    system = Physics::PhysicsSystem::Create(false, false);
    NxScene* scene = system->GetScene(Physics::kRigidScene);
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    box.groupsMask = {1, 2, 0, 1};
    NxActorDesc desc;
    desc.shapes.push_back(&box);
    for (int i = 0; i < kSide * kSide * kSide; ++i) {
      Physics::Actor* actor = static_cast<Physics::Actor*>(Physics::Actor::s_type->CreateInstance(0));
      actors.push_back(actor);
      const btVector3 c = BoxCentre(i);
      desc.globalPose.t = NxVec3(c.x(), c.y(), c.z());
      box.userData = actor;
      desc.userData = actor;
      scene->createActor(desc);
    }
  }
  ~KernelScene() {
    delete system;
    for (Physics::Actor* actor : actors) DeleteEntity(actor);
    Physics::UnregisterActorType();
    UnregisterEntityType();
    delete registry;
    delete types;
    ShutdownScriptRegistries();
  }
  DataTypeRegistry* types;
  EntityRegistry* registry;
  Physics::PhysicsSystem* system;
  std::vector<Physics::Actor*> actors;
};

struct BulletScene {
  BulletScene() : dispatcher(&configuration), world(&dispatcher, &broadphase, &configuration), shape(btVector3(0.5f, 0.5f, 0.5f)) {
    for (int i = 0; i < kSide * kSide * kSide; ++i) {
      btCollisionObject* object = new btCollisionObject();
      object->setCollisionShape(&shape);
      object->setWorldTransform(btTransform(btQuaternion::getIdentity(), BoxCentre(i)));
      world.addCollisionObject(object);
      objects.push_back(object);
    }
    world.updateAabbs();
  }
  ~BulletScene() {
    for (btCollisionObject* object : objects) {
      world.removeCollisionObject(object);
      delete object;
    }
  }
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btCollisionWorld world;
  btBoxShape shape;
  std::vector<btCollisionObject*> objects;
};

Vector ToVector(const btVector3& v) { return Vector(v.x(), v.y(), v.z()); }

void OursRays(benchmark::State& state) {
  KernelScene scene;
  vec<Physics::CastHit> hits(Physics::kPhysXMemoryCategory, ALLOCATOR_DEFAULT);
  int64_t total = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRays; ++i) {
      hits.Clear();
      scene.system->CastRayAll(ToVector(From(i)), ToVector(To(i)), -1, -1, -1, hits, false);
      total += hits.Count();
    }
  }
  benchmark::DoNotOptimize(total);
  state.counters["hits"] = static_cast<double>(total) / static_cast<double>(state.iterations());
}

void BulletRays(benchmark::State& state) {
  BulletScene scene;
  int64_t total = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRays; ++i) {
      btCollisionWorld::AllHitsRayResultCallback callback(From(i), To(i));
      scene.world.rayTest(From(i), To(i), callback);
      total += callback.m_collisionObjects.size();
    }
  }
  benchmark::DoNotOptimize(total);
  state.counters["hits"] = static_cast<double>(total) / static_cast<double>(state.iterations());
}

void OursSweeps(benchmark::State& state) {
  KernelScene scene;
  vec<Physics::CastHit> hits(Physics::kPhysXMemoryCategory, ALLOCATOR_DEFAULT);
  int64_t total = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSweeps; ++i) {
      hits.Clear();
      // Width 0.6, height 1.6: radius 0.3, segment 1.0 upright, as the peer's.
      scene.system->CastCapsule(0.6f, 1.6f, ToVector(From(i)), Quat(), ToVector(To(i)), -1, -1, -1, hits, true,
                                false);
      total += hits.Count();
    }
  }
  benchmark::DoNotOptimize(total);
  state.counters["hits"] = static_cast<double>(total) / static_cast<double>(state.iterations());
}

// Every hit of a sweep.
struct AllSweepHits : public btCollisionWorld::ConvexResultCallback {
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult&, bool) override {
    ++count;
    return m_closestHitFraction;
  }
  int count = 0;
};

void BulletSweeps(benchmark::State& state) {
  BulletScene scene;
  btCapsuleShape capsule(0.3f, 1.0f);
  int64_t total = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSweeps; ++i) {
      AllSweepHits callback;
      scene.world.convexSweepTest(&capsule, btTransform(btQuaternion::getIdentity(), From(i)),
                                  btTransform(btQuaternion::getIdentity(), To(i)), callback);
      total += callback.count;
    }
  }
  benchmark::DoNotOptimize(total);
  state.counters["hits"] = static_cast<double>(total) / static_cast<double>(state.iterations());
}

// ---------------------------------------------------------------- scene rays

const int kSceneSide = 100;  // 100 x 100 pivots, 3.5 m apart
const float kSceneSpacing = 3.5f;
const int kSceneRays = 1000;
const float kSceneRayLength = 50.0f;

// A cube of side 1 around the origin, its faces turned outwards.
MeshBuffer* MakeSceneCube() {
  const Vector corner[8] = {Vector(-0.5f, -0.5f, -0.5f), Vector(0.5f, -0.5f, -0.5f), Vector(0.5f, 0.5f, -0.5f),
                            Vector(-0.5f, 0.5f, -0.5f),  Vector(-0.5f, -0.5f, 0.5f), Vector(0.5f, -0.5f, 0.5f),
                            Vector(0.5f, 0.5f, 0.5f),    Vector(-0.5f, 0.5f, 0.5f)};
  const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};
  MeshGeometry g(MeshGeometry::kTriangleList, false, false, false, false, false);
  for (int v = 0; v < 8; ++v) g.SetVertex(v, Vector4(corner[v], 0.0f), Vector4(corner[v], 0.0f), 0.0f, 0.0f);
  int index = 0;
  for (const auto& f : faces) {
    for (int half = 0; half < 2; ++half) {
      int a = f[0], b = f[half + 1], c = f[half + 2];
      // Front faces are those whose (C - A) x (B - A) points away from the
      // centre.
      const Vector normal = (corner[c] - corner[a]).Cross(corner[b] - corner[a]);
      if (normal.Dot(corner[a] + corner[b] + corner[c]) < 0.0f) std::swap(b, c);
      g.SetIndex(index++, static_cast<uint16_t>(a));
      g.SetIndex(index++, static_cast<uint16_t>(b));
      g.SetIndex(index++, static_cast<uint16_t>(c));
    }
  }
  return new MeshBuffer(0, g, 0);
}

// Horizontal segments at cube height, from a point in the grid in a
// direction that turns with i.
void SceneRay(int i, Vector& from, Vector& to) {
  const float half = kSceneSide * kSceneSpacing * 0.5f;
  const float x = static_cast<float>((i * 7919) % 3000) / 3000.0f * 2.0f * half - half;
  const float z = static_cast<float>((i * 104729) % 3000) / 3000.0f * 2.0f * half - half;
  const float angle = static_cast<float>(i) * 0.61803f * 6.2831853f;
  from = Vector(x, 0.1f, z);
  to = from + Vector(std::cos(angle), 0.0f, std::sin(angle)) * kSceneRayLength;
}

struct SceneWorld {
  SceneWorld() {
    const BenchEntityRegistries registries = StartBenchEntityRegistries();
    types = registries.types;
    registry = registries.entities;
    RegisterSceneGraphTypes();
    // Each run builds its world afresh (the library may run a benchmark more
    // than once): a new device on a fresh adapter.
    D3D9ResetVirtualAdapter();
    D3D9Recorder::Get().SetEnabled(false);
    gfx = CreateGfx(640, 360, 640, 360, 0);
    cube = MakeSceneCube();
    scene = CastToSceneNode(SceneNode::s_type->CreateInstance(0));
    const AABB box(Vector4(-0.5f, -0.5f, -0.5f, 0.0f), Vector4(0.5f, 0.5f, 0.5f, 0.0f));
    const float half = kSceneSide * kSceneSpacing * 0.5f;
    for (int i = 0; i < kSceneSide * kSceneSide; ++i) {
      PivotNode* node = static_cast<PivotNode*>(PivotNode::s_type->CreateInstance(0));
      node->SetParent(scene);
      node->GetTransform().SetLocalPosition(
          Vector(static_cast<float>(i % kSceneSide) * kSceneSpacing - half, 0.0f,
                 static_cast<float>(i / kSceneSide) * kSceneSpacing - half),
          TRANSFORM_POSITION);
      RenderInstanceSet* set = new RenderInstanceSet(node, false);
      RenderInstance* instance = new RenderInstance();
      instance->mesh = cube;
      instance->transform = &node->GetTransform();
      set->AddRenderInstance(instance);
      node->SetRenderInstances(set);
      // With the instances in place the box files the node by its view
      // distance, as a model's does.
      node->SetModelSpaceAABB(box);
    }
  }
  ~SceneWorld() {
    DeleteEntity(scene);
    delete cube;
    delete gfx;
    UnregisterSceneGraphTypes();
    UnregisterEntityType();
    delete registry;
    delete types;
    ShutdownScriptRegistries();
    ClearEnumValueTable();
    ClearMessageHandlerTable();
    FreeEntityRefRecords();
  }
  DataTypeRegistry* types;
  EntityRegistry* registry;
  Gfx* gfx;
  MeshBuffer* cube;
  SceneNode* scene;
};

// The scene's ray cast as it was before the tree walk.
void CastRayByFlatScan(SceneNode* scene, const Vector& from, const Vector& to, vec<RayHit>& out) {
  const Vector segment = to - from;
  RayCast query(RayCast::kModeAll, Vector4(from, 1.0f), Vector4(segment.GetNormalized(), 0.0f), segment.Length(),
                0, 0);
  vec<PivotNode*> items;
  scene->GetPivotTree()->CollectAll(items);
  for (int i = 0; i < items.Count(); ++i) {
    PivotNode* item = items[i];
    if (!query.TestWorldAABB(item->GetWorldBounds()) || !query.SetNode(static_cast<Entity*>(item))) continue;
    item->SubmitRenderInstances(query, false);
  }
  for (int i = 0; i < query.hits.Count(); ++i) out.PushBack(query.hits[i]);
}

int64_t CountSceneHits(SceneWorld& world, bool flat) {
  vec<RayHit> hits;
  int64_t total = 0;
  for (int i = 0; i < kSceneRays; ++i) {
    Vector from, to;
    SceneRay(i, from, to);
    hits.Clear();
    if (flat)
      CastRayByFlatScan(world.scene, from, to, hits);
    else
      world.scene->CastRay(from, to, RayCast::kModeAll, false, hits);
    total += hits.Count();
  }
  return total;
}

void SceneRayTreeWalk(benchmark::State& state) {
  SceneWorld world;
  const int64_t expected = CountSceneHits(world, true);
  int64_t total = 0;
  for (auto _ : state) total = CountSceneHits(world, false);
  if (total != expected) state.SkipWithError("the tree walk and the flat scan found different hits");
  state.counters["hits"] = static_cast<double>(total);
}

void SceneRayFlatScan(benchmark::State& state) {
  SceneWorld world;
  int64_t total = 0;
  for (auto _ : state) total = CountSceneHits(world, true);
  state.counters["hits"] = static_cast<double>(total);
}

BENCHMARK(OursRays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BulletRays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OursSweeps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BulletSweeps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SceneRayTreeWalk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SceneRayFlatScan)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"OursRays", "BulletRays"}, {"OursSweeps", "BulletSweeps"}, {"SceneRayTreeWalk", "SceneRayFlatScan"})
