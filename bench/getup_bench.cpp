// The get-up place search's room test for 100 characters: one press of 100
// dynamic_getup_logic nodes (a standing capsule's overlap test and eight
// probe rays each, through the script and the physics world's messages)
// against the same capsule overlap and rays through Bullet directly
// (btCollisionWorld::contactTest and rayTest on the same boxes):
//   BM_GetupScanScript: ms per 100 presses;
//   BM_GetupScanBullet: ms per 100 overlap tests and 800 rays.
// Each node stands beside a static box (one probe of eight blocked).
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"

namespace {

const int kNodes = 100;
const float kWidth = 0.8f;
const float kHeight = 2.0f;
const Vector kBoxHalf(0.3f, 1.0f, 1.0f);

Vector NodeAt(int i) { return Vector(3.0f * (i % 10), 1.0f, 3.0f * (i / 10)); }
Vector BoxAt(int i) { return NodeAt(i) + Vector(0.9f, 0.0f, 0.0f); }

class ScriptScene {
public:
  ScriptScene() {
    m_kit.reset(new GameModuleKit());
    m_kit->UseWorldLibDouble();
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    m_kit->Start();
    m_physics.reset(new PhysicsScene(*m_kit));
    CastToNodeClass(m_physics->World())->SetName("PhysicsWorld");
    for (int i = 0; i < kNodes; ++i) m_physics->Box(BoxAt(i), kBoxHalf);
    m_physics->Step(1.0f / 60.0f);
    for (int i = 0; i < kNodes; ++i) {
      Entity* finder = m_kit->Make("dynamic_getup_logic", "finder", "PivotNode");
      m_kit->Kit().SetPropertyValue(finder, "worldPos", NodeAt(i));
      m_kit->Kit().SendValues(finder, "start");
      m_finders.push_back(finder);
    }
  }
  ~ScriptScene() {
    m_physics.reset();
    m_kit.reset();
  }
  void Press() {
    for (Entity* finder : m_finders) m_kit->Kit().SendValues(finder, "command_start_getup");
  }

private:
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  std::vector<Entity*> m_finders;
};

// The same boxes in a bare Bullet collision world.
class BulletScene {
public:
  BulletScene()
      : m_dispatcher(&m_config),
        m_world(&m_dispatcher, &m_broadphase, &m_config),
        m_box(btVector3(kBoxHalf.x, kBoxHalf.y, kBoxHalf.z)),
        m_capsule(kWidth * 0.5f, kHeight - kWidth) {
    m_objects.resize(kNodes);
    for (int i = 0; i < kNodes; ++i) {
      const Vector at = BoxAt(i);
      m_objects[static_cast<size_t>(i)].setCollisionShape(&m_box);
      m_objects[static_cast<size_t>(i)].getWorldTransform().setOrigin(btVector3(at.x, at.y, at.z));
      m_world.addCollisionObject(&m_objects[static_cast<size_t>(i)]);
    }
    m_world.updateAabbs();
    m_probe.setCollisionShape(&m_capsule);
    for (int i = 0; i < kNodes; ++i) m_at.push_back(NodeAt(i));
  }
  ~BulletScene() {
    for (btCollisionObject& o : m_objects) m_world.removeCollisionObject(&o);
  }
  struct Overlaps : btCollisionWorld::ContactResultCallback {
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper* b, int, int) override {
      found.push_back(b->getCollisionObject());
      return 0;
    }
    std::vector<const btCollisionObject*> found;
  };
  // The overlap test, then the eight probes of the node's facing (+z) and a
  // tenth of the way to their free mean.
  void Press() {
    const float len = kWidth;
    const float d = 0.7f / std::sqrt(2.0f);
    const Vector probes[8] = {Vector(0, 0, 1), Vector(-1, 0, 0), Vector(1, 0, 0), Vector(0, 0, -1),
                              Vector(-d, 0, d), Vector(-d, 0, -d), Vector(d, 0, -d), Vector(d, 0, d)};
    for (Vector& at : m_at) {
      m_probe.getWorldTransform().setOrigin(btVector3(at.x, at.y, at.z));
      Overlaps overlaps;
      m_world.contactTest(&m_probe, overlaps);
      benchmark::DoNotOptimize(overlaps.found.size());
      int free = 0;
      Vector sum(0, 0, 0);
      for (const Vector& p : probes) {
        const Vector to = at + p * (len * len);
        const btVector3 from(at.x, at.y, at.z);
        const btVector3 end(to.x, to.y, to.z);
        btCollisionWorld::ClosestRayResultCallback hit(from, end);
        m_world.rayTest(from, end, hit);
        if (!hit.hasHit()) {
          ++free;
          sum += to;
        }
      }
      if (free > 0) at += (sum / static_cast<float>(free) - at) * 0.1f;
    }
  }

private:
  btDefaultCollisionConfiguration m_config;
  btCollisionDispatcher m_dispatcher;
  btDbvtBroadphase m_broadphase;
  btCollisionWorld m_world;
  btBoxShape m_box;
  btCapsuleShape m_capsule;
  std::vector<btCollisionObject> m_objects;
  btCollisionObject m_probe;
  std::vector<Vector> m_at;
};

void BM_GetupScanScript(benchmark::State& state) {
  std::unique_ptr<ScriptScene> scene(new ScriptScene());
  for (auto _ : state) scene->Press();
}
BENCHMARK(BM_GetupScanScript)->Unit(benchmark::kMillisecond);

void BM_GetupScanBullet(benchmark::State& state) {
  std::unique_ptr<BulletScene> scene(new BulletScene());
  for (auto _ : state) scene->Press();
}
BENCHMARK(BM_GetupScanBullet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_GetupScanScript", "BM_GetupScanBullet"})
