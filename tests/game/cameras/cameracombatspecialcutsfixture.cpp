/*
 * Builds the scene for the combat cuts camera tests and drives it frame by frame. SetUp wires
 * controller, cameras, fighters and physics world together in dependency order, then starts
 * recording time multipliers. A test places the fighters, fills a cut with NewCut, hands it over
 * with Offer and advances with Frame or RunToIdle. It then reads the result back from the camera's
 * own script variables, its task blocks and the recorded multipliers. The free functions give the
 * expected blend curve and view rotations.
 */
#include "tests/game/cameras/cameracombatspecialcutsfixture.h"

#include <cmath>
#include <string>

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "game/characters/characterroot_qrx.h"
#include "kernel/script/runtime/task.h"
#include "libs/toolbox/matrix44.h"
#include "tests/support/cameradoubles.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/pivotbookkit.h"

namespace cameratest {

namespace {
// A script type derived from CharacterRoot: not a CharacterRoot by name.
struct CharacterRootVariant : ScriptModule<CharacterRootVariant, CharacterRoot> {};
const int kCharacterRootVariantIndex = 641;
const float kCutsPi = 3.14159265f;
// The fighters' movement bodies: boxes of a standing character's size.
const Vector kCutsBodyHalf(0.3f, 0.9f, 0.3f);
}  // namespace

// Equals sin(pi t / 2) cubed, so it climbs steadily: 0 at t = 0, about 0.354 at 0.5, 1 at 1.
// Without the clamp it would fall again past 1, back to about 0.354 at 1.5.
float CutsHalfBell(float t) {
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  return (1.0f - std::cos(kCutsPi * t)) * std::sin(kCutsPi * t / 2.0f) / 2.0f;
}

Vector CutsViewDirection(const Quat& q) {
  // Only the left factor is normalised, so the result is as long as q: a unit q gives a unit
  // direction.
  const Quat v = q.GetNormalized().GetConjugate() * Quat(0.0f, 0.0f, 1.0f, 0.0f) * q;
  return Vector(v.x, v.y, v.z);
}

Quat CutsLookAlong(const Vector& direction) {
  const Vector in = direction.GetNormalized();
  // With no y part, right stays level and the view has no roll. Direction (0, 0, 1) gives right
  // (1, 0, 0) and up (0, 1, 0), the identity. The direction needs some x or z: a vertical one
  // leaves right with zero length.
  const Vector right = Vector(in.z, 0.0f, -in.x).GetNormalized();
  const Vector up = in.Cross(right);
  Matrix44 m;
  const Vector rows[3] = {right, up, in};
  for (int r = 0; r < 3; ++r) {
    m.m[4 * r] = rows[r].x;
    m.m[4 * r + 1] = rows[r].y;
    m.m[4 * r + 2] = rows[r].z;
  }
  return Quat::FromMatrix(m);
}

void CombatCutsTest::BeforeStart() {
  UseCameraDoubles(*m_kit);
  m_kit->UseWrittenModule(391);
  m_kit->UsePhysicsNodeTypes();
  m_kit->UseRealPhysicsWorld();
  m_kit->UseCharacterNodeDouble();
}

void CombatCutsTest::SetUp() {
  CameraTest::SetUp();
  // A failed ASSERT in the base SetUp only returns from that function, so it must be checked here
  // before building on the kit.
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(nullptr, RegisterScriptModule<CharacterRootVariant>(
                         ScriptModuleHeader("CharacterRootVariant", kCharacterRootVariantIndex).Base("PivotNode").Parent("CharacterRoot"), {}));
  m_cut.reset(new ScriptFunctionLocal<CombatCutData>());
  m_physics.reset(new PhysicsScene(*m_kit));
  ASSERT_TRUE(m_physics->Ready());
  PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(2u | 4u);
  // The camera's casts find the physics world through this library variable; with null in it they
  // answer -1.
  Set(m_kit->Library(24), "g_ePhysicsWorld", m_physics->World());
  m_master = Make("MasterSceneCtrl", "master");
  Set(m_kit->Library(13), "g_eMasterSceneCtrl", EntityRef(m_master));
  SetGameMode(1);

  m_ctrl = Make("CameraCtrl", "ctrl", "Camera");
  ASSERT_NE(nullptr, m_ctrl);
  Kit().Send(m_ctrl, "initialize_local");
  const auto child = [this](const char* script, const char* name) {
    Entity* e = Make(script, name, "Node", CastToNodeClass(m_ctrl));
    if (e) Kit().Send(e, "initialize_local");
    return e;
  };
  m_characterCamera = child("CharacterCamera", "charcam");
  m_shake = child("CameraModifierSinusShake", "shake");
  child("CameraModifierHealthEffect", "health");
  m_recoil = child("CameraModifierRecoil", "recoil");
  m_cuts = child("CameraCombatSpecialCuts", "cuts");
  ASSERT_NE(nullptr, m_cuts);
  Kit().Send(m_cuts, "initialize_external");

  m_hero = Make("CharacterRoot", "hero", "PivotNode");
  m_enemy = Make("CharacterRoot", "enemy", "PivotNode");
  m_heroVisual = Make("CharacterVisual", "heroVisual", "Character");
  m_enemyVisual = Make("CharacterVisual", "enemyVisual", "Character");
  ASSERT_TRUE(m_hero && m_enemy && m_heroVisual && m_enemyVisual);
  Set(m_hero, "m_eCharacterVisual", m_heroVisual);
  Set(m_enemy, "m_eCharacterVisual", m_enemyVisual);
  m_animation = Make("AnimationCtrl", "heroAnimation");
  Set(m_animation, "m_eanimationpartner", m_enemy);
  Set(m_hero, "m_eAnimationCtrl", m_animation);
  Set(m_ctrl, "m_eCharacterRoot", m_hero);
  // Every visual bone answers one point 1 m above its node.
  SetCharacterNodeDoubleBonePositions({Vector(0.0f, 1.0f, 0.0f)});
  SetCharacterPose(Vector(0.0f, 2.0f, -6.0f), Quat::Identity(), 60.0f);
  Kit().SendValues(m_cuts, "command_game_event(integer,entity,integer,number,entity)", 1, EntityRef(), 0, 0.0f,
                   EntityRef());
  // Watching starts at the end of SetUp, so multipliers sent while the scene is built are not
  // recorded.
  m_kit->Kit().WatchDeliveries({"MasterSceneCtrl"}, [this](const ScriptDelivery& delivery) {
    const std::string line = ScriptKit::DescribeDelivery(delivery.target, delivery.messageId, delivery.cells);
    if (line.find("command_set_time_multiplier(") == std::string::npos) return;
    const std::vector<std::string> args = ScriptKit::DeliveredArguments(delivery.messageId, delivery.cells);
    if (!args.empty()) m_multipliers.push_back(std::stof(args[0]));
  });
}

void CombatCutsTest::TearDown() {
  // Both objects were built for the kit and must go before the base tears down. If SetUp stopped
  // early they may still be null, which reset accepts.
  m_cut.reset();
  m_physics.reset();
  CameraTest::TearDown();
}

void CombatCutsTest::Stage() {
  PlaceFighters(Vector(0.0f, 0.0f, 0.0f), Vector(2.0f, 0.0f, 0.0f));
  // The controller's place decides the side of the cut. The fighters' midpoint is (1, 0, 0) and z
  // = -10 lies on the -z side, so a cut 4 m out and 2 m up stands at (1, 2, -4).
  Set(m_ctrl, "worldPos", Vector(1.0f, 2.0f, -10.0f));
  SetCharacterPose(Vector(1.0f, 2.0f, -6.0f), Quat::Identity(), 60.0f);
  TakeMultipliers();
}

bool CombatCutsTest::Active() { return Get<bool>(m_cuts, "m_tIsActive"); }

// A result equal to max does not tell whether the camera became idle on the last frame or is still
// running; check Active() for that.
int CombatCutsTest::RunToIdle(int max) {
  int frames = 0;
  while (Active() && frames < max) {
    Frame();
    ++frames;
  }
  return frames;
}

// One record is refilled on each call, which puts back whatever a test changed for its previous
// cut. Position and orientation are not set here, as the camera works them out itself.
CombatCutData CombatCutsTest::NewCut() {
  m_cut->Get().nTransitionTime() = 0.5f;
  m_cut->Get().tLookAtAttackTarget() = false;
  // With 18 the camera aims at the pivot raised by the look-at height; the placement tests use 5
  // and 7 to aim at a bone of the visual.
  m_cut->Get().iLookAtBoneID() = 18;
  m_cut->Get().nLookAtHeightAboveGround() = 1.5f;
  m_cut->Get().nDistanceToLookAt() = 4.0f;
  m_cut->Get().nHeightAboveGround() = 2.0f;
  m_cut->Get().nFov() = 40.0f;
  m_cut->Get().nTimeMultiplier() = 0.5f;
  m_cut->Get().tKeepPreviousPosition() = false;
  m_cut->Get().nShakeModifierTime() = 0.0f;
  m_cut->Get().nShakeTimeFactor() = 0.0f;
  m_cut->Get().nShakeSize() = 0.0f;
  m_cut->Get().eLookAtTarget() = EntityRef();
  return m_cut->Get();
}

void CombatCutsTest::Offer(const CombatCutData& cut) {
  Kit().SendValues(m_cuts, "command_set_cut_data(CombatCutData)", cut);
  m_cuts->RunScriptTask();
}
void CombatCutsTest::Return(float seconds) {
  Kit().SendValues(m_cuts, "command_return_to_character_camera(number)", seconds);
}

void CombatCutsTest::Frame(float seconds) {
  // The clocks go first, so a multiplier set later in this frame counts from the next one: after
  // 0.5, a 1/60 s frame advances scaled time by 1/120 s.
  m_kit->Step(seconds);
  if (Get<bool>(m_cuts, "m_tIsActive")) Kit().Send(m_cuts, "command_update_camera");
  m_cuts->RunScriptTask();
}

// A holding camera gives 0, 6, 7 and a blending one ends in 9. Without a task the list is empty,
// so back() needs a running task.
std::vector<int> CombatCutsTest::Blocks() {
  std::vector<int> blocks;
  Task* task = Kit().GetTask(m_cuts);
  if (!task) return blocks;
  for (int i = 0; i < task->GetFrameCount(); ++i) blocks.push_back(task->GetFrame(i)->m_block);
  return blocks;
}

CombatCutData CombatCutsTest::Cut(const char* which) { return Get<CombatCutData>(m_cuts, which); }
CameraData CombatCutsTest::Pose() { return Get<CameraData>(m_cuts, "_sCameraData"); }

void CombatCutsTest::SetCharacterPose(const Vector& at, const Quat& orient, float fov) {
  // The accessors write through to the camera's own record, so no Set follows.
  CameraData data = Get<CameraData>(m_characterCamera, "_sCameraData");
  data.vWorldPos() = at;
  data.qWorldOrient() = orient;
  data.nFov() = fov;
}

void CombatCutsTest::PlaceFighters(const Vector& hero, const Vector& enemy) {
  Set(m_hero, "worldPos", hero);
  Set(m_enemy, "worldPos", enemy);
  Set(m_heroVisual, "worldPos", hero);
  Set(m_enemyVisual, "worldPos", enemy);
  if (!m_heroBody) {
    // Box takes a centre and half sizes: raising the centre by 0.9 makes the body reach from the
    // fighter's feet to 1.8 m above them.
    m_heroBody = m_physics->Box(hero + Vector(0.0f, kCutsBodyHalf.y, 0.0f), kCutsBodyHalf);
    m_enemyBody = m_physics->Box(enemy + Vector(0.0f, kCutsBodyHalf.y, 0.0f), kCutsBodyHalf);
    // Through this reference the camera recognises a fighter's own body and looks through it;
    // another box of the same shape in that place blocks the view.
    Set(m_hero, "m_eCharacterPhysics", static_cast<Entity*>(m_heroBody));
    Set(m_enemy, "m_eCharacterPhysics", static_cast<Entity*>(m_enemyBody));
  }
  m_physics->Step(1.0f / 60.0f);
}

std::vector<float> CombatCutsTest::TakeMultipliers() {
  std::vector<float> taken;
  taken.swap(m_multipliers);
  return taken;
}

}  // namespace cameratest
