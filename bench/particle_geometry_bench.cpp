// 10,000 particles falling onto a triangle-mesh floor (a 40 x 40 m grid of
// 3,200 triangles at y = 0) through the geometry collision affector: one
// closest-hit ray per particle along its step, and for each hit the three
// safety probes, through the physics system's queries over our PhysX-shaped
// layer (masks, hit records, actors) and the response (bounce, event).
// Peer: the same rays straight through Bullet's btCollisionWorld::rayTest
// (closest-hit callbacks) on a btBvhTriangleMeshShape of the same
// triangles, probes cast where ours casts them. The particles are put back
// between rounds, outside the timing, on both sides.
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/entitybench.h"
#include "kernel/assets/asset.h"
#include "kernel/assets/particles/affectors/collisionaffectors.h"
#include "kernel/assets/particles/particleregistration.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "platform/physx/cooking.h"
#include "platform/physx/meshshapes.h"
#include "tests/support/physxbytestream.h"

namespace {

// Drops the same seeded particles onto the same flat mesh through two ray-casting paths and times
// the collision response. OursGeometry cooks the mesh, puts it in the physics system's rigid scene
// and lets the affector work on the ring; BulletGeometry wraps the mesh in a collision world, and
// its benchmark spells out the rays, probes and bounce by hand. Each iteration must start from the
// untouched particles, since a bounced one moves upwards and would miss the floor next time. Both
// sides count upward velocities as "bounced", so their results can be compared.
const int kGeometryParticles = 10000;
const float kGeometryDt = 1.0f / 60.0f;
const int kFloorCells = 40;  // 1 m cells from -20 to 20
const float kParticleRadius = 0.1f;
const float kSafetyRadius = 0.5f;

// Stands in as the owner an instance needs: it has no node and drops the events, so handling them
// adds no work here.
class GeometryNode : public ParticleSystemNode {
public:
  PivotNode* GetParticleNode() override { return nullptr; }
  void DeliverParticleEvent(const ParticleEventMessage&) override {}
  void RebindParticleAsset() override {}
};

struct FloorMesh {
  std::vector<float> points;
  std::vector<uint32_t> triangles;
  FloorMesh() {
    // Vertices go row by row, x fastest, so the one at column x and row z has index z * 41 + x.
    // The first is (-20, 0, -20).
    for (int z = 0; z <= kFloorCells; ++z)
      for (int x = 0; x <= kFloorCells; ++x)
        for (float v : {static_cast<float>(x - kFloorCells / 2), 0.0f, static_cast<float>(z - kFloorCells / 2)})
          points.push_back(v);
    const uint32_t row = kFloorCells + 1;
    for (uint32_t z = 0; z < kFloorCells; ++z)
      for (uint32_t x = 0; x < kFloorCells; ++x) {
        const uint32_t a = z * row + x;
        // Two triangles per cell sharing the diagonal from a + row to a + 1. For the first cell
        // they are 0, 41, 1 and 1, 41, 42; the winding of both gives a normal along +y.
        for (uint32_t i : {a, a + row, a + 1, a + 1, a + row, a + row + 1}) triangles.push_back(i);
      }
  }
};

struct GeometryParticle {
  float position[3];
  float velocity[3];
};

// Within the floor, low enough that most steps reach it: about four in five
// hit.
std::vector<GeometryParticle> GeometryParticles() {
  std::mt19937 random(5);
  // Staying within 18 of the centre keeps the safety probes, which reach about 0.7 sideways from a
  // hit, on the 20 m half-width of the floor.
  std::uniform_real_distribution<float> across(-18.0f, 18.0f), height(0.02f, 0.2f), side(-1.0f, 1.0f);
  std::vector<GeometryParticle> particles(kGeometryParticles);
  for (GeometryParticle& p : particles) {
    p.position[0] = across(random), p.position[1] = height(random), p.position[2] = across(random);
    // Every particle starts downwards, which is what makes a positive vertical velocity a reliable
    // sign of a bounce.
    p.velocity[0] = side(random), p.velocity[1] = -3.0f, p.velocity[2] = side(random);
  }
  return particles;
}

struct OursGeometry {
  GeometryNode owner;
  Physics::PhysicsSystem* system = nullptr;
  Physics::Actor* floorActor = nullptr;
  ParticleSystemInstance* instance = nullptr;
  ParticleTypeInstance* ring = nullptr;
  GeometryCollisionAffector* affector = nullptr;
  // Filled by its initialiser before the constructor body runs, so Reset can already use it there.
  std::vector<GeometryParticle> start = GeometryParticles();

  OursGeometry() {
    StartBenchEntityRegistries();
    RegisterSceneGraphTypes();
    RegisterAssetType();
    RegisterParticleTypes();
    Physics::RegisterActorType();
    system = Physics::PhysicsSystem::Create(false, false);
    FloorMesh floor;
    NxTriangleMeshDesc desc;
    desc.numVertices = static_cast<uint32_t>(floor.points.size() / 3);
    desc.numTriangles = static_cast<uint32_t>(floor.triangles.size() / 3);
    // Three tightly packed 4-byte values per vertex and per triangle. The descriptor only points
    // into floor's arrays, so floor has to live until the mesh is cooked.
    desc.pointStrideBytes = 12;
    desc.triangleStrideBytes = 12;
    desc.points = floor.points.data();
    desc.triangles = floor.triangles.data();
    PhysxByteStream cooked;
    // Cooking must be initialised before the cook call and closed after it; the cooked stream is
    // what createTriangleMesh reads below.
    NxInitCooking();
    NxCookTriangleMesh(desc, cooked);
    NxCloseCooking();
    floorActor = static_cast<Physics::Actor*>(Physics::Actor::s_type->CreateInstance(0));
    NxTriangleMeshShapeDesc shape;
    shape.meshData = system->GetSDK()->createTriangleMesh(cooked);
    // The first mask word is 1, the same value the affector gets as its collision mask; change
    // them together or the rays may pass the floor by.
    shape.groupsMask = {1, 0, 0, 0};
    // Shape and actor both carry floorActor, the link from the PhysX objects back to the engine's
    // actor.
    shape.userData = floorActor;
    NxActorDesc actor;
    actor.shapes.push_back(&shape);
    actor.userData = floorActor;
    system->GetScene(Physics::kRigidScene)->createActor(actor);
    ParticleSystemAsset* asset = CastToParticleSystemAsset(ParticleSystemAsset::s_type->CreateInstance(0));
    ParticleType* type = asset->AddType();
    type->SetMaxParticles(kGeometryParticles + 1);
    affector = static_cast<GeometryCollisionAffector*>(GeometryCollisionAffector::s_type->CreateInstance(0));
    affector->SetCollisionMask(1);
    affector->SetRadius(kParticleRadius);
    affector->SetSafetyRadius(kSafetyRadius);
    type->AddAffector(affector);
    instance = new ParticleSystemInstance(&owner);
    instance->SetAsset(asset);
    ring = instance->GetTypeInstances()[0];
    // Takes all the slots once, zeroed. Reset afterwards writes only position, velocity and life,
    // so it depends on this fill having been done.
    for (int i = 0; i < kGeometryParticles; ++i) std::memset(ring->Allocate(), 0, sizeof(ParticleRecord));
    Reset();
  }
  void Reset() {
    for (int i = 0; i < kGeometryParticles; ++i) {
      ParticleRecord& p = ring->GetRecords()[i];
      std::memcpy(p.position, start[i].position, sizeof(start[i].position));
      std::memcpy(p.velocity, start[i].velocity, sizeof(start[i].velocity));
      p.lifeLeft = p.lifeTotal = 1.0f;
    }
  }
  int Bounced() const {
    int bounced = 0;
    // The comparison adds 0 or 1 per particle.
    for (int i = 0; i < kGeometryParticles; ++i) bounced += ring->GetRecords()[i].velocity[1] > 0.0f;
    return bounced;
  }
};

void BM_Geometry_Affector(benchmark::State& state) {
  static OursGeometry* ours = new OursGeometry();
  for (auto _ : state) {
    ours->affector->Apply(ours->ring, ours->ring->GetRecords(), kGeometryParticles, kGeometryDt);
    // Counting and putting back walk all the particles, so both are kept out of the measured time.
    state.PauseTiming();
    state.counters["bounced"] = ours->Bounced();
    ours->Reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Geometry_Affector)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Member order matters: floor must be built before mesh takes pointers into its arrays, mesh
// before shape builds its tree from it, and the configuration, dispatcher and broadphase before
// the world that uses them. Bullet does not copy the vertex data, so floor must also stay
// unchanged.
struct BulletGeometry {
  FloorMesh floor;
  btTriangleIndexVertexArray mesh;
  btBvhTriangleMeshShape* shape;
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btCollisionWorld world;
  btCollisionObject object;

  BulletGeometry()
      : mesh(static_cast<int>(floor.triangles.size() / 3), reinterpret_cast<int*>(floor.triangles.data()), 12,
             static_cast<int>(floor.points.size() / 3), floor.points.data(), 12),
        shape(new btBvhTriangleMeshShape(&mesh, true)),
        dispatcher(&configuration),
        world(&dispatcher, &broadphase, &configuration) {
    // The shape is set before the object is added, because the world computes the object's bounds
    // from it.
    object.setCollisionShape(shape);
    world.addCollisionObject(&object);
    world.updateAabbs();
  }
  ~BulletGeometry() {
    // The object leaves the world while its shape still exists; only then is the shape deleted.
    world.removeCollisionObject(&object);
    delete shape;
  }
  // Writes point and normal only on a hit; after false they hold whatever the caller had in them.
  bool Cast(const btVector3& from, const btVector3& to, btVector3* point, btVector3* normal) {
    btCollisionWorld::ClosestRayResultCallback callback(from, to);
    world.rayTest(from, to, callback);
    if (!callback.hasHit()) return false;
    *point = callback.m_hitPointWorld;
    *normal = callback.m_hitNormalWorld;
    return true;
  }
};

// A zero vector has no direction and normalising it would divide by zero. That arises below when
// the hit normal is parallel to the z axis.
btVector3 NormalizedOrZero(const btVector3& v) { return v.length2() > 0.0f ? v.normalized() : btVector3(0, 0, 0); }

void BM_Geometry_BulletRays(benchmark::State& state) {
  BulletGeometry bullet;
  const std::vector<GeometryParticle> start = GeometryParticles();
  std::vector<GeometryParticle> particles = start;
  int64_t rays = 0;
  for (auto _ : state) {
    for (GeometryParticle& p : particles) {
      const btVector3 s(p.position[0], p.position[1], p.position[2]);
      const btVector3 d = btVector3(p.velocity[0], p.velocity[1], p.velocity[2]) * kGeometryDt;
      const float length = d.length();
      // Skips resting particles, which have no ray direction, before the division by length.
      if (!(length > 0.0f)) continue;
      const btVector3 u = d / length;
      btVector3 h, n;
      ++rays;
      // The ray runs past the step by the radius, so the surface is found before the centre
      // reaches it. Falling straight from 0.12, the step is 0.05 and the ray ends at 0.12 - 0.05 -
      // 0.1 = -0.03, below the floor.
      if (!bullet.Cast(s, s + d + u * kParticleRadius, &h, &n)) continue;
      // Two directions along the surface. For the normal (0, 1, 0), t1 is (1, 0, 0) and t2 is (0,
      // 0, 1), so the probes sit around the hit at (-0.5, 0), (0.5, 0.5) and (0.5, -0.5) in x and
      // z.
      const btVector3 t1 = NormalizedOrZero(n.cross(btVector3(0, 0, 1)));
      const btVector3 t2 = NormalizedOrZero(t1.cross(n));
      const btVector3 probes[3] = {h - t1 * kSafetyRadius, h + (t1 + t2) * kSafetyRadius,
                                   h + (t1 - t2) * kSafetyRadius};
      bool agree = true;
      for (const btVector3& probe : probes) {
        btVector3 point, probeNormal;
        ++rays;
        // Each probe is cast along the travel direction, from 0.5 before its point to 0.5 after.
        // One miss or one differing normal ends the loop and leaves the particle as it was. The
        // order of the test matters: probeNormal is set only if Cast succeeds.
        if (!bullet.Cast(probe - u * kSafetyRadius, probe + u * kSafetyRadius, &point, &probeNormal) ||
            (n - probeNormal).length2() > 1e-5f) {
          agree = false;
          break;
        }
      }
      if (!agree) continue;
      // Rests the centre 0.1 - 0.025 = 0.075 off the surface along the normal.
      const btVector3 placed = h + n * (kParticleRadius - 0.025f);
      const btVector3 v(p.velocity[0], p.velocity[1], p.velocity[2]);
      // Mirrors the velocity and keeps 0.8 of it: (0.5, -3, 0) turns into (0.5, 3, 0) and then
      // (0.4, 2.4, 0).
      const btVector3 r = (v - n * (2.0f * v.dot(n))) * 0.8f;
      for (int k = 0; k < 3; ++k) p.position[k] = placed[k], p.velocity[k] = r[k];
    }
    state.PauseTiming();
    int bounced = 0;
    for (const GeometryParticle& p : particles) bounced += p.velocity[1] > 0.0f;
    state.counters["bounced"] = bounced;
    particles = start;
    state.ResumeTiming();
  }
  // The count runs over all iterations, hence the division. A miss costs one ray and a hit that
  // passes its probes four.
  state.counters["rays_per_round"] = static_cast<double>(rays) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Geometry_BulletRays)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_Geometry_Affector", "BM_Geometry_BulletRays"})
