// 10,000 rays (all hits) and 1,000 capsule sweeps (all hits) into a grid of
// 1,000 static boxes: through the physics system's CastRayAll and
// CastCapsule (masks, hit records with their actors) against Bullet's
// rayTest and convexSweepTest on the same boxes, called directly with
// all-hits callbacks.
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <btBulletDynamicsCommon.h>

#include <vector>

#include "bench/ratio.h"
#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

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
    MemoryManager::Get().SetUpAllocators(MemorySettings());
    InitPropertyRegistry();
    InitMessageRegistry();
    types = new DataTypeRegistry();
    types->CreateBuiltinDataTypes();
    registry = new EntityRegistry();
    RegisterEntityType();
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

BENCHMARK(OursRays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BulletRays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OursSweeps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BulletSweeps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"OursRays", "BulletRays"}, {"OursSweeps", "BulletSweeps"})
