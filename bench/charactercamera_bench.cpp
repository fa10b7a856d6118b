// The character camera's three collision checks of one exploration frame,
// through the script and the physics world's messages, against the same
// queries issued to Bullet directly on the same boxes. The camera stands
// 3.5 m behind the look-at point with a wall across the line 2 m behind it
// and a pillar beside the trial position, so every check does its full
// work: LineChecks casts its three rays (from the character, back from the
// camera, from the head), CapsuleCheck sweeps its sphere over the last half
// metre, OffsetXCheck casts its two rays toward the sideways target.
// One whole exploration update (the state manager's step with a running
// transition, input, the distance, steering, the look-at point, the three
// checks, the blend and the manipulator's update) on the same boxes, the
// camera put back to 3.5 m before each, against the same peer.
//   BM_CameraChecksScript: us per frame (the three checks);
//   BM_ExplorationUpdateScript: us per frame (one command_update_camera);
//   BM_CameraChecksBullet: us per frame (five rayTests, one convexSweepTest).
// One combat frame (command_update_camera of the combat state) following a
// written character that runs sideways past a wall, with five more
// characters about the camera's line (two of them in its avoidance scan)
// and an oblique wall behind the look-at point, against its five physics
// queries issued to Bullet directly on the same shapes:
//   BM_CombatUpdateScript: us per frame (one command_update_camera);
//   BM_CombatQueriesBullet: us per frame (two rayTests, one capsule
//   contactTest, two convexSweepTests).
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/collision/physx/physx_actor.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/cameradoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"

namespace {

const int kLineChecks = 22;
const int kCapsuleCheck = 19;
const int kOffsetXCheck = 20;
const Vector kLookAt(0.0f, 1.2f, 0.0f);
const Vector kCameraAt(0.0f, 1.2f, -3.5f);
const Vector kWallAt(0.0f, 1.0f, -2.5f);
const Vector kWallHalf(5.0f, 5.0f, 0.5f);
const Vector kPillarAt(-1.0f, 1.2f, -3.5f);
const Vector kPillarHalf(0.3f, 3.0f, 0.3f);

class ScriptScene {
public:
  ScriptScene() {
    m_kit.reset(new GameModuleKit());
    UseCharacterCameraDoubles(*m_kit);
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    m_kit->Start();
    m_physics.reset(new PhysicsScene(*m_kit));
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(1u | 4u);
    ScriptKit& kit = m_kit->Kit();
    kit.SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", EntityRef(m_physics->World()));
    m_physics->Box(kWallAt, kWallHalf);
    m_physics->Box(kPillarAt, kPillarHalf);
    m_physics->Step(1.0f / 60.0f);
    Entity* ctrl = m_kit->Make("CameraCtrl", "ctrl", "Camera");
    kit.Send(ctrl, "initialize_local");
    m_camera = m_kit->Make("CharacterCamera", "cam", "Node", CastToNodeClass(ctrl));
    Entity* manager = m_kit->Make("CharacterCameraStateManager", "manipulator", "Node", CastToNodeClass(m_camera));
    kit.SetPropertyValue(m_camera, "_eDef", EntityRef(m_kit->Make("CharacterCameraDef", "def")));
    Entity* hero = m_kit->MakeNode("PivotNode", "hero");
    kit.Send(m_camera, "initialize_local");
    kit.SendValues(m_camera, "command_activate(integer,entity)", 0, EntityRef(hero));
    CameraCharacterState cs = kit.Property<CameraCharacterState>(manager, "m_CameraCharacterStateCurrent");
    cs.nLookAtOffsetY() = 1.2f;
    cs.nLookAtOffsetX() = 1.0f;
    cs.nDistance() = 3.5f;
  }
  ~ScriptScene() {
    m_physics.reset();
    m_kit.reset();
  }
  void Frame() {
    benchmark::DoNotOptimize(CallScriptMember<float>(m_camera, kLineChecks, kLookAt, kCameraAt));
    benchmark::DoNotOptimize(CallScriptMember<float>(m_camera, kCapsuleCheck, kLookAt, kCameraAt));
    benchmark::DoNotOptimize(CallScriptMember<float>(m_camera, kOffsetXCheck, kLookAt, kCameraAt));
    CameraDoubleLog().clear();
    m_kit->Kit().ClearLog();
  }

private:
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_camera = nullptr;
};

// The camera's exploration state running over the written state manager
// (with a long transition that lets the player steer), camera AI and data
// collector, the hero at the origin looking along +Z at the wall.
class ExplorationScene {
public:
  ExplorationScene() {
    m_kit.reset(new GameModuleKit());
    UseCharacterCameraDoubles(*m_kit);
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    m_kit->Start();
    m_physics.reset(new PhysicsScene(*m_kit));
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(1u | 4u);
    ScriptKit& kit = m_kit->Kit();
    kit.SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", EntityRef(m_physics->World()));
    m_physics->Box(kWallAt, kWallHalf);
    m_physics->Box(kPillarAt, kPillarHalf);
    m_physics->Step(1.0f / 60.0f);
    Entity* ctrl = m_kit->Make("CameraCtrl", "ctrl", "Camera");
    kit.Send(ctrl, "initialize_local");
    m_camera = m_kit->Make("CharacterCamera", "cam", "Node", CastToNodeClass(ctrl));
    m_kit->Make("CharacterCameraAI", "ai", "Node", CastToNodeClass(m_camera));
    Entity* manager = m_kit->Make("CharacterCameraStateManager", "manipulator", "Node", CastToNodeClass(m_camera));
    m_manager = manager;
    Entity* collector = m_kit->Make("CameraDataCollector", "collector", "Node", CastToNodeClass(manager));
    kit.SetPropertyValue(manager, "m_eCamDataCollector", EntityRef(collector));
    kit.SetPropertyValue(m_camera, "_eDef", EntityRef(m_kit->Make("CharacterCameraDef", "def")));
    Entity* hero = m_kit->MakeNode("PivotNode", "hero");
    kit.Send(m_camera, "initialize_local");
    kit.SendValues(m_camera, "command_activate(integer,entity)", 0, EntityRef(hero));
    Frame();
    Frame();
    Entity* transition = m_kit->Make("CameraCharacterTransition", "transition");
    kit.SetPropertyValue(transition, "m_nTransitionDuration", 1.0e6f);
    kit.SetPropertyValue(transition, "m_tAllowUserInputDuringTransition", true);
    kit.SetPropertyValue(manager, "m_eTransition", EntityRef(transition));
    CameraCharacterState to = kit.Property<CameraCharacterState>(manager, "m_CameraCharacterStateTo");
    for (CameraCharacterState s : {kit.Property<CameraCharacterState>(manager, "m_CameraCharacterStateCurrent"), to}) {
      s.nLookAtOffsetY() = 1.2f;
      s.nLookAtOffsetX() = 1.0f;
      s.nDistance() = 3.5f;
      s.nVerticalFOV() = 60.0f;
    }
  }
  ~ExplorationScene() {
    m_physics.reset();
    m_kit.reset();
  }
  void Frame() {
    m_kit->Step(1.0f / 60.0f);
    m_camera->RunScriptTask();
    m_kit->Kit().SetPropertyValue(m_camera, "_nActualDistance", 3.5f);
    CameraCharacterState cs = m_kit->Kit().Property<CameraCharacterState>(m_manager, "m_CameraCharacterStateCurrent");
    cs.nYaw() = 0.0f;
    cs.nPitch() = 0.0f;
    m_kit->Kit().Send(m_camera, "command_update_camera");
    CameraDoubleLog().clear();
    m_kit->Kit().ClearLog();
  }
  bool Exploring() { return m_kit->Kit().Property<int32_t>(m_camera, "m_iActiveStateMode") == 0; }

private:
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_camera = nullptr;
  Entity* m_manager = nullptr;
};

// The combat scene: the character at the origin (its visual 1 m above it)
// running along +x, the camera laid out 3.75 m behind it, a wall on its
// right that hides where it runs, an oblique wall behind the camera's line
// and five characters (capsules of shape group 1) about that line.
const Vector kCombatSideWallAt(2.0f, 1.0f, 0.0f);
const Vector kCombatSideWallHalf(0.5f, 3.0f, 10.0f);
const Vector kCombatBackWallAt(-2.1f, 1.2f, -4.1f);
const Vector kCombatBackWallHalf(3.0f, 3.0f, 3.0f);
const float kCombatBackWallYaw = -0.785398f;
const Vector kCombatOthers[5] = {Vector(0.55f, 0.9f, -1.5f), Vector(-0.6f, 0.9f, -2.0f), Vector(3.5f, 0.9f, 2.0f),
                                 Vector(-3.0f, 0.9f, 1.0f), Vector(1.0f, 0.9f, 4.0f)};

Quat CombatBenchYaw(float radians) { return Quat(0.0f, std::sin(radians / 2), 0.0f, std::cos(radians / 2)); }

class CombatScene {
public:
  CombatScene() {
    m_kit.reset(new GameModuleKit());
    UseCharacterCameraDoubles(*m_kit);
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    m_kit->Start();
    m_physics.reset(new PhysicsScene(*m_kit));
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(1u | 2u | 4u);
    ScriptKit& kit = m_kit->Kit();
    kit.SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", EntityRef(m_physics->World()));
    m_physics->Box(kCombatSideWallAt, kCombatSideWallHalf);
    CollisionBoxNode* back = m_physics->Box(kCombatBackWallAt, kCombatBackWallHalf);
    back->GetTransform().SetWorldOrient(CombatBenchYaw(kCombatBackWallYaw));
    back->UpdateWorldTransform();
    std::vector<CollisionCapsuleNode*> others;
    for (const Vector& at : kCombatOthers) others.push_back(m_physics->Capsule(nullptr, "other", nullptr, at, 1, 0));
    Entity* root = m_kit->Make("CharacterRoot", "root", "PivotNode");
    Entity* visual = m_kit->MakeNode("PivotNode", "visual");
    kit.SetPropertyValue(visual, "worldPos", Vector(0.0f, 1.0f, 0.0f));
    kit.SetPropertyValue(root, "m_eCharacterVisual", EntityRef(visual));
    kit.SetPropertyValue(root, "m_ePlayerCtrl", EntityRef(m_kit->Make("PlayerCtrl", "player")));
    m_body = m_physics->Capsule("CharacterPhysics", "body", nullptr, Vector(40.0f, 0.0f, 40.0f), 1, 2);
    kit.SetPropertyValue(root, "m_eCharacterPhysics", EntityRef(m_body));
    m_physics->Step(1.0f / 60.0f);
    for (CollisionCapsuleNode* c : others) Physics::CastToActor(c->GetActor())->SetCollisionGroup(1);
    Entity* ctrl = m_kit->Make("CameraCtrl", "ctrl", "Camera");
    kit.Send(ctrl, "initialize_local");
    m_camera = m_kit->Make("CharacterCamera", "cam", "Node", CastToNodeClass(ctrl));
    kit.Send(m_camera, "initialize_local");
    kit.SendValues(m_camera, "command_activate(integer,entity)", 0, EntityRef(root));
    kit.SendValues(m_camera, "command_combat_begin(entity,truth)", EntityRef(root), false);
    for (int i = 0; i < 30; ++i) Frame();
  }
  ~CombatScene() {
    m_physics.reset();
    m_kit.reset();
  }
  void Frame() {
    m_kit->Step(1.0f / 60.0f);
    m_camera->RunScriptTask();
    m_kit->Kit().SetPropertyValue(m_kit->Kit().Property<EntityRef>(m_body, "actor").Get(), "linearVelocity",
                                  Vector(3.0f, 0.0f, 0.0f));
    m_kit->Kit().Send(m_camera, "command_update_camera");
    CameraDoubleLog().clear();
    m_kit->Kit().ClearLog();
  }
  bool InCombat() { return m_kit->Kit().Property<int32_t>(m_camera, "m_iActiveStateMode") == 1; }

private:
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_camera = nullptr;
  CollisionCapsuleNode* m_body = nullptr;
};

// Every object a shape touches, as the overlap query lists them.
struct TouchedObjects : btCollisionWorld::ContactResultCallback {
  btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                           const btCollisionObjectWrapper* other, int, int) override {
    const btCollisionObject* o = other->getCollisionObject();
    if (std::find(objects.begin(), objects.end(), o) == objects.end()) objects.push_back(o);
    return 0;
  }
  std::vector<const btCollisionObject*> objects;
};

// Every hit of a sweep, as the camera's sorted all-hits form collects them.
struct SweepHits : btCollisionWorld::ConvexResultCallback {
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool) override {
    fractions.push_back(result.m_hitFraction);
    return m_closestHitFraction;
  }
  std::vector<btScalar> fractions;
};

// The same boxes in a bare Bullet collision world.
class BulletScene {
public:
  BulletScene()
      : m_dispatcher(&m_config),
        m_world(&m_dispatcher, &m_broadphase, &m_config),
        m_wall(btVector3(kWallHalf.x, kWallHalf.y, kWallHalf.z)),
        m_pillar(btVector3(kPillarHalf.x, kPillarHalf.y, kPillarHalf.z)),
        m_sphere(0.2f) {
    m_objects[0].setCollisionShape(&m_wall);
    m_objects[0].getWorldTransform().setOrigin(btVector3(kWallAt.x, kWallAt.y, kWallAt.z));
    m_objects[1].setCollisionShape(&m_pillar);
    m_objects[1].getWorldTransform().setOrigin(btVector3(kPillarAt.x, kPillarAt.y, kPillarAt.z));
    for (btCollisionObject& o : m_objects) m_world.addCollisionObject(&o);
    m_world.updateAabbs();
  }
  ~BulletScene() {
    for (btCollisionObject& o : m_objects) m_world.removeCollisionObject(&o);
  }
  bool Ray(const Vector& a, const Vector& b) {
    const btVector3 from(a.x, a.y, a.z), to(b.x, b.y, b.z);
    btCollisionWorld::ClosestRayResultCallback hit(from, to);
    m_world.rayTest(from, to, hit);
    return hit.hasHit();
  }
  void Frame() {
    // The line checks: from the character, back from the camera, from the head.
    benchmark::DoNotOptimize(Ray(kLookAt, kCameraAt));
    benchmark::DoNotOptimize(Ray(kCameraAt, kLookAt + (kCameraAt - kLookAt) * (2.0f / 3.5f)));
    benchmark::DoNotOptimize(Ray(kLookAt, kCameraAt));
    // The sphere over the last half metre.
    btTransform from, to;
    from.setIdentity();
    to.setIdentity();
    from.setOrigin(btVector3(kCameraAt.x, kCameraAt.y, kCameraAt.z + 0.5f));
    to.setOrigin(btVector3(kCameraAt.x, kCameraAt.y, kCameraAt.z));
    SweepHits hits;
    m_world.convexSweepTest(&m_sphere, from, to, hits);
    std::sort(hits.fractions.begin(), hits.fractions.end());
    benchmark::DoNotOptimize(hits.fractions.size());
    // The sideways check's two rays.
    const Vector side = kCameraAt + Vector(-1.0f, 0.0f, 0.0f);
    benchmark::DoNotOptimize(Ray(kCameraAt, side));
    benchmark::DoNotOptimize(Ray(Vector(0.0f, kLookAt.y, 0.0f), side));
  }

private:
  btDefaultCollisionConfiguration m_config;
  btCollisionDispatcher m_dispatcher;
  btDbvtBroadphase m_broadphase;
  btCollisionWorld m_world;
  btBoxShape m_wall;
  btBoxShape m_pillar;
  btSphereShape m_sphere;
  btCollisionObject m_objects[2];
};

// The combat frame's five queries on the same shapes in a bare Bullet world.
class BulletCombatScene {
public:
  BulletCombatScene()
      : m_dispatcher(&m_config),
        m_world(&m_dispatcher, &m_broadphase, &m_config),
        m_side(btVector3(kCombatSideWallHalf.x, kCombatSideWallHalf.y, kCombatSideWallHalf.z)),
        m_back(btVector3(kCombatBackWallHalf.x, kCombatBackWallHalf.y, kCombatBackWallHalf.z)),
        m_character(0.3f, 1.2f),
        m_sphere(0.15f),
        m_scan(0.325f, 2.25f) {
    m_objects[0].setCollisionShape(&m_side);
    m_objects[0].getWorldTransform().setOrigin(ToBt(kCombatSideWallAt));
    m_objects[1].setCollisionShape(&m_back);
    m_objects[1].getWorldTransform().setOrigin(ToBt(kCombatBackWallAt));
    m_objects[1].getWorldTransform().setRotation(btQuaternion(btVector3(0, 1, 0), -kCombatBackWallYaw));
    for (int i = 0; i < 5; ++i) {
      m_objects[2 + i].setCollisionShape(&m_character);
      m_objects[2 + i].getWorldTransform().setOrigin(ToBt(kCombatOthers[i]));
    }
    for (btCollisionObject& o : m_objects) m_world.addCollisionObject(&o);
    m_scanObject.setCollisionShape(&m_scan);
    m_world.updateAabbs();
  }
  ~BulletCombatScene() {
    for (btCollisionObject& o : m_objects) m_world.removeCollisionObject(&o);
  }
  static btVector3 ToBt(const Vector& v) { return btVector3(v.x, v.y, v.z); }
  bool Ray(const Vector& a, const Vector& b) {
    btCollisionWorld::ClosestRayResultCallback hit(ToBt(a), ToBt(b));
    m_world.rayTest(ToBt(a), ToBt(b), hit);
    return hit.hasHit();
  }
  size_t Sweep(const Vector& a, const Vector& b) {
    btTransform from, to;
    from.setIdentity();
    to.setIdentity();
    from.setOrigin(ToBt(a));
    to.setOrigin(ToBt(b));
    SweepHits hits;
    m_world.convexSweepTest(&m_sphere, from, to, hits);
    std::sort(hits.fractions.begin(), hits.fractions.end());
    return hits.fractions.size();
  }
  void Frame() {
    const Vector camera(0.0f, 1.3f, -3.75f), lookat(0.0f, 1.2f, 0.0f);
    // The look-ahead ray, the avoidance scan over 0.6 of the line, the two
    // sweeps and the ray from the old position.
    benchmark::DoNotOptimize(Ray(camera, lookat + Vector(2.4f, 0.0f, 0.0f)));
    const Vector end = camera + (lookat - camera) * 0.6f;
    btTransform t;
    t.setIdentity();
    t.setOrigin(ToBt((camera + end) * 0.5f));
    t.setRotation(btQuaternion(btVector3(1, 0, 0), 1.5707963f));
    m_scanObject.setWorldTransform(t);
    TouchedObjects touched;
    m_world.contactTest(&m_scanObject, touched);
    benchmark::DoNotOptimize(touched.objects.size());
    benchmark::DoNotOptimize(Sweep(lookat, camera));
    benchmark::DoNotOptimize(Sweep(camera, lookat));
    benchmark::DoNotOptimize(Ray(camera, lookat));
  }

private:
  btDefaultCollisionConfiguration m_config;
  btCollisionDispatcher m_dispatcher;
  btDbvtBroadphase m_broadphase;
  btCollisionWorld m_world;
  btBoxShape m_side;
  btBoxShape m_back;
  btCapsuleShape m_character;
  btSphereShape m_sphere;
  btCapsuleShape m_scan;
  btCollisionObject m_objects[7];
  btCollisionObject m_scanObject;
};

void BM_CameraChecksScript(benchmark::State& state) {
  std::unique_ptr<ScriptScene> scene(new ScriptScene());
  for (auto _ : state) scene->Frame();
}
BENCHMARK(BM_CameraChecksScript)->Unit(benchmark::kMicrosecond);

void BM_ExplorationUpdateScript(benchmark::State& state) {
  std::unique_ptr<ExplorationScene> scene(new ExplorationScene());
  if (!scene->Exploring()) state.SkipWithError("the exploration state is not running");
  for (auto _ : state) scene->Frame();
}
BENCHMARK(BM_ExplorationUpdateScript)->Unit(benchmark::kMicrosecond);

void BM_CameraChecksBullet(benchmark::State& state) {
  std::unique_ptr<BulletScene> scene(new BulletScene());
  for (auto _ : state) scene->Frame();
}
BENCHMARK(BM_CameraChecksBullet)->Unit(benchmark::kMicrosecond);

void BM_CombatUpdateScript(benchmark::State& state) {
  std::unique_ptr<CombatScene> scene(new CombatScene());
  if (!scene->InCombat()) state.SkipWithError("the combat state is not running");
  for (auto _ : state) scene->Frame();
}
BENCHMARK(BM_CombatUpdateScript)->Unit(benchmark::kMicrosecond);

void BM_CombatQueriesBullet(benchmark::State& state) {
  std::unique_ptr<BulletCombatScene> scene(new BulletCombatScene());
  for (auto _ : state) scene->Frame();
}
BENCHMARK(BM_CombatQueriesBullet)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_CameraChecksScript", "BM_CameraChecksBullet"}, {"BM_ExplorationUpdateScript", "BM_CameraChecksBullet"},
                 {"BM_CombatUpdateScript", "BM_CombatQueriesBullet"})
