// The combat cuts camera's placement and judgement of one accepted cut,
// through the script and the physics world's messages, among 50 boxes,
// against the same rays issued to Bullet directly on the same boxes. A wall
// stands between the look-at point and the first candidate, so the
// placement casts both of its rays (every hit, sorted, the fighters'
// movement bodies skipped); the judgement of the blend from cut to cut
// re-aims the cut and compares the two views.
//   BM_CutPlacementScript: us per cut (SetValidStartPos, HasValidTransition);
//   BM_CutPlacementBullet: us per cut (two all-hits rayTests, sorted, the
//   bodies skipped).
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/cameradoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"

namespace {

const int kSetValidStartPos = 17;
const int kHasValidTransition = 21;
const int kCutToCut = 3;
const Vector kHero(0.0f, 0.0f, 0.0f);
const Vector kEnemy(2.0f, 0.0f, 0.0f);
const Vector kBodyHalf(0.3f, 0.9f, 0.3f);
// The look-at point (the hero's pivot 1.5 m up) and the two candidates.
const Vector kLookAt(0.0f, 1.5f, 0.0f);
const Vector kFirst(1.0f, 2.0f, 4.0f);
const Vector kSecond(1.0f, 2.0f, -4.0f);
const Vector kWallAt(0.5f, 1.75f, 2.0f);
const Vector kWallHalf(1.0f, 1.0f, 0.2f);
const Vector kSmallHalf(0.25f, 0.25f, 0.25f);
const int kBoxes = 50;

// The boxes besides the fighters' bodies: the wall, and the rest in a ring
// around the fighters, off both lines of sight.
std::vector<Vector> BoxPlaces() {
  std::vector<Vector> places;
  for (int i = 1; i < kBoxes; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(kBoxes - 1);
    places.push_back(Vector(1.0f + 9.0f * std::cos(a), 1.0f, 9.0f * std::sin(a)));
  }
  return places;
}

class ScriptScene {
public:
  ScriptScene() {
    m_kit.reset(new GameModuleKit());
    UseCameraDoubles(*m_kit);
    m_kit->UseWrittenModule(391);
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    m_kit->Start();
    m_physics.reset(new PhysicsScene(*m_kit));
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(2u | 4u);
    ScriptKit& kit = m_kit->Kit();
    kit.SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", EntityRef(m_physics->World()));
    m_physics->Box(kWallAt, kWallHalf);
    for (const Vector& at : BoxPlaces()) m_physics->Box(at, kSmallHalf);
    Entity* ctrl = m_kit->Make("CameraCtrl", "ctrl", "Camera");
    kit.Send(ctrl, "initialize_local");
    kit.SetPropertyValue(ctrl, "worldPos", Vector(1.0f, 2.0f, 10.0f));
    Entity* character = m_kit->Make("CharacterCamera", "charcam", "Node", CastToNodeClass(ctrl));
    kit.Send(character, "initialize_local");
    m_cuts = m_kit->Make("CameraCombatSpecialCuts", "cuts", "Node", CastToNodeClass(ctrl));
    kit.Send(m_cuts, "initialize_external");
    Entity* hero = Fighter("hero", kHero);
    Entity* enemy = Fighter("enemy", kEnemy);
    kit.SetPropertyValue(ctrl, "m_eCharacterRoot", EntityRef(hero));
    kit.SetPropertyValue(m_cuts, "_eAnimationPartner", EntityRef(enemy));
    kit.SetPropertyValue(m_cuts, "_nCurrentLookAtHeight", 1.5f);
    m_physics->Step(1.0f / 60.0f);
    CombatCutData cut = Cut();
    cut.nDistanceToLookAt() = 4.0f;
    cut.nHeightAboveGround() = 2.0f;
    cut.iLookAtBoneID() = 18;
    cut.eLookAtTarget() = EntityRef(hero);
  }
  ~ScriptScene() {
    m_physics.reset();
    m_kit.reset();
  }
  CombatCutData Cut() { return m_kit->Kit().Property<CombatCutData>(m_cuts, "_CurrentCutData"); }
  // One cut: placed on its second side, then judged.
  bool Frame() {
    const bool placed = CallScriptMember<bool>(m_cuts, kSetValidStartPos, Cut());
    benchmark::DoNotOptimize(CallScriptMember<bool>(m_cuts, kHasValidTransition, kCutToCut));
    m_kit->Kit().ClearLog();
    return placed && Cut().vWorldPos().Get().z < 0.0f;
  }

private:
  Entity* Fighter(const char* name, const Vector& at) {
    Entity* fighter = m_kit->Make("CharacterRoot", name, "PivotNode");
    m_kit->Kit().SetPropertyValue(fighter, "worldPos", at);
    Entity* body = m_physics->Box(at + Vector(0.0f, kBodyHalf.y, 0.0f), kBodyHalf);
    m_kit->Kit().SetPropertyValue(fighter, "m_eCharacterPhysics", EntityRef(body));
    return fighter;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_cuts = nullptr;
};

// Every hit of a ray with the object it hit, as the sorted all-hits form
// collects them.
struct RayHit {
  btScalar fraction;
  const btCollisionObject* object;
};

// The same boxes in a bare Bullet collision world.
class BulletScene {
public:
  BulletScene()
      : m_dispatcher(&m_config),
        m_world(&m_dispatcher, &m_broadphase, &m_config),
        m_body(btVector3(kBodyHalf.x, kBodyHalf.y, kBodyHalf.z)),
        m_wall(btVector3(kWallHalf.x, kWallHalf.y, kWallHalf.z)),
        m_small(btVector3(kSmallHalf.x, kSmallHalf.y, kSmallHalf.z)) {
    Add(m_body, kHero + Vector(0.0f, kBodyHalf.y, 0.0f));
    Add(m_body, kEnemy + Vector(0.0f, kBodyHalf.y, 0.0f));
    Add(m_wall, kWallAt);
    for (const Vector& at : BoxPlaces()) Add(m_small, at);
    m_world.updateAabbs();
  }
  ~BulletScene() {
    for (auto& o : m_objects) m_world.removeCollisionObject(o.get());
  }
  // The nearest hit not on a fighter's body, or -1.
  btScalar Ray(const Vector& a, const Vector& b) {
    const btVector3 from(a.x, a.y, a.z), to(b.x, b.y, b.z);
    btCollisionWorld::AllHitsRayResultCallback hits(from, to);
    m_world.rayTest(from, to, hits);
    std::vector<RayHit> sorted;
    for (int i = 0; i < hits.m_collisionObjects.size(); ++i)
      sorted.push_back({hits.m_hitFractions[i], hits.m_collisionObjects[i]});
    std::sort(sorted.begin(), sorted.end(), [](const RayHit& x, const RayHit& y) { return x.fraction < y.fraction; });
    for (const RayHit& hit : sorted) {
      if (hit.object == m_objects[0].get() || hit.object == m_objects[1].get()) continue;
      return hit.fraction;
    }
    return -1.0f;
  }
  bool Frame() { return Ray(kLookAt, kFirst) >= 0.0f && Ray(kLookAt, kSecond) < 0.0f; }

private:
  void Add(btCollisionShape& shape, const Vector& at) {
    m_objects.emplace_back(new btCollisionObject());
    m_objects.back()->setCollisionShape(&shape);
    m_objects.back()->getWorldTransform().setOrigin(btVector3(at.x, at.y, at.z));
    m_world.addCollisionObject(m_objects.back().get());
  }

  btDefaultCollisionConfiguration m_config;
  btCollisionDispatcher m_dispatcher;
  btDbvtBroadphase m_broadphase;
  btCollisionWorld m_world;
  btBoxShape m_body;
  btBoxShape m_wall;
  btBoxShape m_small;
  std::vector<std::unique_ptr<btCollisionObject>> m_objects;
};

void BM_CutPlacementScript(benchmark::State& state) {
  std::unique_ptr<ScriptScene> scene(new ScriptScene());
  if (!scene->Frame()) state.SkipWithError("the cut is not placed on its second side");
  for (auto _ : state) benchmark::DoNotOptimize(scene->Frame());
}
BENCHMARK(BM_CutPlacementScript)->Unit(benchmark::kMicrosecond);

void BM_CutPlacementBullet(benchmark::State& state) {
  std::unique_ptr<BulletScene> scene(new BulletScene());
  if (!scene->Frame()) state.SkipWithError("the first side is not blocked");
  for (auto _ : state) benchmark::DoNotOptimize(scene->Frame());
}
BENCHMARK(BM_CutPlacementBullet)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_CutPlacementScript", "BM_CutPlacementBullet"})
