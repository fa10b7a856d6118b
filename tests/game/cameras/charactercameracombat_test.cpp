// CharacterCamera's combat state on a real physics world (the PhysX layer
// over Bullet), following a written CharacterRoot whose body is a written
// CharacterPhysics capsule and whose player controller is the written
// PlayerCtrl: the reset and blend-in entries, the frame time from the
// physics accounting, the pause guard, the time smoothing, the close-up,
// the turn prediction, the forced and override turns, the character
// avoidance, the height limits, the distance band and the collision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/collision/physx/physx_actor.h"
#include "kernel/scenegraph/node.h"
#include "tests/game/cameras/charactercamerafixture.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"

namespace cameratest {
namespace {

const float kCombatPi = 3.14159265f;
// The combat entry's tuning (the properties' defaults).
const float kCombatWantedHeight = 2.5f;
const float kCombatLookatHeight = 1.2f;
const float kCombatMaxDist = 4.5f;
const float kCombatMinDist = 3.0f;
const float kCombatMod = 1.2f;
const float kCombatMaxRate = 0.75f;
// Where the character's body waits when a test does not need it near.
const Vector kCombatBodyAway(60.0f, 0.0f, 60.0f);

Quat CombatYaw(float radians) { return Quat(0.0f, std::sin(radians / 2), 0.0f, std::cos(radians / 2)); }
Vector CombatForward(const Quat& q) { return q.Rotate(Vector(0.0f, 0.0f, 1.0f)); }
void CombatNear(const Vector& expected, const Vector& got, const std::string& at, float tolerance = 1e-4f) {
  EXPECT_NEAR(expected.x, got.x, tolerance) << at;
  EXPECT_NEAR(expected.y, got.y, tolerance) << at;
  EXPECT_NEAR(expected.z, got.z, tolerance) << at;
}
// MathLib.PowerSmooth.
float CombatPowerSmooth(float x, float p, float q) {
  const float b = std::pow(std::fmin(1.0f, std::fmax(0.0f, x)), q);
  return b <= 0.5f ? std::pow(2.0f * b, p) * 0.5f : 1.0f - std::pow(2.0f - 2.0f * b, p) * 0.5f;
}
// The orientation whose view axis is in, up being world up.
Vector CombatView(const Quat& q) { return CombatForward(q).GetNormalized(); }

class CharacterCameraCombatTest : public CharacterCameraTest {
protected:
  void SetUp() override {
    CharacterCameraTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(1u | 2u | 4u);
    Set(m_kit->Library(24), "g_ePhysicsWorld", m_physics->World());
    Load();
    m_root = Make("CharacterRoot", "root", "PivotNode");
    ASSERT_NE(nullptr, m_root);
    m_visual = m_kit->MakeNode("PivotNode", "visual");
    Set(m_root, "m_eCharacterVisual", m_visual);
    m_playerCtrl = Make("PlayerCtrl", "player");
    ASSERT_NE(nullptr, m_playerCtrl);
    Set(m_root, "m_ePlayerCtrl", m_playerCtrl);
    m_body = m_physics->Capsule("CharacterPhysics", "body", nullptr, kCombatBodyAway, 1, 2);
    ASSERT_NE(nullptr, m_body);
    Set(m_root, "m_eCharacterPhysics", static_cast<Entity*>(m_body));
    PlaceCharacter(Vector(0.0f, 0.0f, 0.0f));
    m_physics->Step(1.0f / 60.0f);
  }
  void TearDown() override {
    m_physics.reset();
    CharacterCameraTest::TearDown();
  }
  // The character and its visual node 1 m above it (the camera's reference
  // is then the character's own position), facing along yaw.
  void PlaceCharacter(const Vector& at, float yaw = 0.0f) {
    Set(m_root, "worldPos", at);
    Set(m_visual, "worldPos", at + Vector(0.0f, 1.0f, 0.0f));
    Set(m_visual, "worldOrient", CombatYaw(yaw));
  }
  void ActivateOnRoot() { Kit().SendValues(m_camera, "command_activate(integer,entity)", 0, EntityRef(m_root)); }
  // One game frame: the physics step, the kit's step (timepassed), the
  // camera's task, then its update.
  void Tick(float physicsSeconds, float gameSeconds) {
    m_physics->StepFrame(physicsSeconds, gameSeconds);
    m_camera->RunScriptTask();
  }
  // The body's velocity is set after the physics step (it would fall).
  void CombatFrame(float physicsSeconds = 1.0f / 60.0f, float gameSeconds = 1.0f / 30.0f) {
    Tick(physicsSeconds, gameSeconds);
    SetVelocity(m_velocity);
    Update();
  }
  // Activation's reset entry, kept as the combat state (the wanted mode
  // becomes combat before its first update).
  void ResetCombat() {
    ActivateOnRoot();
    Kit().SendValues(m_camera, "command_combat_begin(entity,truth)", EntityRef(m_root), false);
    Tick(1.0f / 60.0f, 1.0f / 30.0f);
    ASSERT_EQ((std::vector<int>{0, kBaseStateMember, kCombatMember}), Blocks());
  }
  // No time smoothing from here on: the average frame time becomes each
  // frame's game step, and game steps of 0.2 s cover the whole way.
  void NoSmoothing() {
    Set(m_camera, "m_nTimeAverageFactor", 1.0f);
  }
  void SmoothFrame(float physicsSeconds = 0.05f) { CombatFrame(physicsSeconds, 0.2f); }
  CameraData Pose() { return Get<CameraData>(m_camera, "_sCameraData"); }
  float L(const char* name) { return Local<float>(kCombatMember, name); }
  Vector V(const char* name) { return Local<Vector>(kCombatMember, name); }
  void SetVelocity(const Vector& v) { Set(Ref(m_body, "actor"), "linearVelocity", v); }

  // The combat entry of the camera's tuning list (writable view).
  CameraModeProperties Tuning() { return Get<ScriptList<CameraModeProperties>>(m_camera, "_CameraProperties")[1].Get(); }
  // The camera standing still behind the standing character: the look-at
  // point on its target, the normal minimum distance, no turn or tilt.
  void Settle(const Vector& pos) {
    SetLocal(kCombatMember, "vpos", pos);
    SetLocal(kCombatMember, "vlookatpos", Vector(0.0f, kCombatLookatHeight, 0.0f));
    SetLocal(kCombatMember, "ncurmindist", kCombatMinDist);
    SetLocal(kCombatMember, "nforcediminishtime", 0.0f);
    SetLocal(kCombatMember, "npredictingturncurrentrate", 0.0f);
  }
  // A static box; group sets its actor's collision group.
  CollisionBoxNode* Box(const Vector& at, const Vector& half, const Quat& orient = Quat::Identity(), int group = 0) {
    CollisionBoxNode* box = m_physics->Box(at, half);
    EXPECT_NE(nullptr, box);
    if (!box) return nullptr;
    box->GetTransform().SetWorldOrient(orient);
    box->UpdateWorldTransform();
    m_physics->Step(1.0f / 60.0f);
    Physics::Actor* actor = Physics::CastToActor(box->GetActor());
    EXPECT_NE(nullptr, actor);
    if (actor) actor->SetCollisionGroup(group);
    return box;
  }
  // A player on the keyboard alone, whose camera stick is the keyboard's.
  void KeyboardPlayer() {
    Entity* settings = Make("SettingsState", "settings");
    Entity* gameState = Make("GameStateCtrl", "gameState");
    Set(gameState, "_eSettingsState", settings);
    Set(m_kit->Library(17), "m_eGameStateCtrl", gameState);
    Kit().Send(settings, "initialize_local");
    Kit().SendValues(gameState, "command_set_keyboard_only(truth)", true);
    SetMetaDevice(2);
  }
  void Stick(float x, float y) { Set(m_input, "_vKeyboardCameraStick", Vector(x, y, 0.0f)); }
  // The distance of p from the line through a and b.
  static float LineDistance(const Vector& p, const Vector& a, const Vector& b) {
    return (b - a).Cross(a - p).Length() / (b - a).Length();
  }
  static float Heading(const Vector& v) { return std::atan2(v.x, v.z); }
  // The heading of the frame's view, from the camera to the look-at point.
  float ViewHeading() { return Heading(V("vlookatpos") - V("vpos")); }

  std::unique_ptr<PhysicsScene> m_physics;
  Vector m_velocity = Vector(0.0f, 0.0f, 0.0f);
  Entity* m_root = nullptr;
  Entity* m_visual = nullptr;
  Entity* m_playerCtrl = nullptr;
  CollisionCapsuleNode* m_body = nullptr;
};

// The reset entry at activation: 3.75 m behind the character's facing and
// 1.3 m above it, the controller placed there at once, its field of view
// kept, no blend; the controller sees that pose even in the frame whose
// update ends the state. Kept running (combat wanted), its first frame
// moves a sixth of the way from the controller's old position.
TEST_F(CharacterCameraCombatTest, ResetEntryLaysTheCameraBehindTheCharacter) {
  const Vector old(5.0f, 4.0f, 5.0f);
  Set(m_ctrl, "worldPos", old);
  Set(m_ctrl, "fovVertical", 40.0f);
  PlaceCharacter(Vector(2.0f, 0.0f, 1.0f), -kCombatPi / 2);
  ASSERT_NEAR(1.0f, CombatForward(CombatYaw(-kCombatPi / 2)).x, 1e-5f) << "facing +x";
  ActivateOnRoot();
  Tick(1.0f / 60.0f, 1.0f / 30.0f);
  ASSERT_EQ((std::vector<int>{0, kBaseStateMember, kCombatMember}), Blocks());
  const Vector laid(2.0f - 3.75f, 1.3f, 1.0f);
  const Vector view = Vector(3.75f, -0.1f, 0.0f).GetNormalized();
  CombatNear(laid, Get<Vector>(m_ctrl, "worldPos"), "the controller, at once");
  CombatNear(view, CombatView(Get<Quat>(m_ctrl, "worldOrient")), "looking at the look-at point");
  CombatNear(laid, Pose().vWorldPos(), "the pose the controller reads");
  CombatNear(view, CombatView(Pose().qWorldOrient()), "its view");
  EXPECT_NEAR(40.0f, Pose().nFov(), 1e-4f) << "the field of view kept";
  EXPECT_TRUE(Get<bool>(m_camera, "m_tIsActive"));
  EXPECT_EQ(1, Get<int32_t>(m_camera, "m_iActiveStateMode"));
  EXPECT_FLOAT_EQ(1.0f, L("ninitialblendpos"));
  EXPECT_FLOAT_EQ(0.0f, L("nfovtimer"));
  EXPECT_NEAR(1.0f / 30.0f, L("naveragetimepassed"), 1e-7f);
  CombatNear(old, V("voldcameraposition"), "smoothing starts from the old position");
  CombatNear(Vector(2.0f, 1.2f, 1.0f), V("vlookatpos"), "the look-at point");
  EXPECT_FLOAT_EQ(3.0f, L("ncurmindist"));
  EXPECT_FLOAT_EQ(40.0f / 55.0f, L("nfovfactor"));

  Kit().SendValues(m_camera, "command_combat_begin(entity,truth)", EntityRef(m_root), false);
  CombatFrame();
  CombatNear(old + (laid - old) * (1.0f / 6.0f), Pose().vWorldPos(), "a sixth of the way", 2e-4f);
  EXPECT_NEAR(40.0f, Pose().nFov(), 1e-4f);
  CombatNear(laid, V("vpos"), "the placement holds while he stands");
  // Ended by its first update when exploration is wanted: nothing written.
  Kit().Send(m_camera, "command_combat_end");
  const Vector shown = Pose().vWorldPos();
  CombatFrame();
  CombatNear(shown, Pose().vWorldPos(), "leaving writes no pose");
  Tick(1.0f / 60.0f, 1.0f / 30.0f);
  EXPECT_EQ((std::vector<int>{0, kBaseStateMember, kExplorationMember}), Blocks());
}

// Without the reset the pose blends in from the controller's over the
// initial blend-in time (0.4 s of physics time, on the PowerSmooth curve),
// the orientation by a slerp from the placed one toward the start at
// 1 - delta, and the field of view from the old one to 55 degrees over
// 2.2 s.
TEST_F(CharacterCameraCombatTest, BlendInEntryBlendsPoseAndFieldOfView) {
  ActivateOnRoot();
  Tick(1.0f / 60.0f, 1.0f / 30.0f);
  Kit().SendValues(m_camera, "command_change_camera_mode(integer)", 2);
  Update();
  Tick(1.0f / 60.0f, 1.0f / 30.0f);
  ASSERT_EQ((std::vector<int>{0, kBaseStateMember}), Blocks());
  const Vector start(3.0f, 2.0f, -1.0f);
  const Quat startOrient = CombatYaw(-0.7f);
  Set(m_ctrl, "worldPos", start);
  Set(m_ctrl, "worldOrient", startOrient);
  Set(m_ctrl, "fovVertical", 40.0f);
  Kit().SendValues(m_camera, "command_change_camera_mode(integer)", 1);
  Tick(0.1f, 0.2f);
  ASSERT_EQ((std::vector<int>{0, kBaseStateMember, kCombatMember}), Blocks());
  EXPECT_FALSE(Local<bool>(kCombatMember, "tReset"));
  CombatNear(start, V("vinitialpos"), "the blend's start");
  CombatNear(Vector(3.0f, 2.5f, -1.0f), V("vpos"), "x and z kept, at the wanted height");
  EXPECT_FLOAT_EQ(0.0f, L("ninitialblendpos"));
  EXPECT_FLOAT_EQ(1.0f, L("nfovtimer"));
  NoSmoothing();
  for (int k = 1; k <= 5; ++k) {
    CombatFrame(0.1f, 0.2f);
    const std::string at = "frame " + std::to_string(k);
    const float blend = std::fmin(1.0f, 0.1f * k / 0.4f);
    EXPECT_NEAR(blend, L("ninitialblendpos"), 1e-5f) << at;
    const float d = CombatPowerSmooth(blend, 1.5f, 1.0f);
    CombatNear(start * (1.0f - d) + V("vpos") * d, Pose().vWorldPos(), at, 2e-4f);
    Quat q = Quat::Slerp(Local<Quat>(kCombatMember, "qorient"), startOrient, 1.0f - d);
    CombatNear(CombatView(q), CombatView(Pose().qWorldOrient()), at + " view", 2e-4f);
    const float timer = 1.0f - 0.1f * k / 2.2f;
    EXPECT_NEAR(timer, L("nfovtimer"), 1e-5f) << at;
    const float f = CombatPowerSmooth(timer, 1.5f, 1.0f);
    EXPECT_NEAR(55.0f * ((40.0f / 55.0f) * f + (1.0f - f)), Pose().nFov(), 1e-3f) << at;
  }
  CombatNear(V("vpos"), Pose().vWorldPos(), "blended in");
  for (int k = 0; k < 20; ++k) CombatFrame(0.1f, 0.2f);
  EXPECT_FLOAT_EQ(0.0f, L("nfovtimer"));
  EXPECT_NEAR(55.0f, Pose().nFov(), 1e-4f);
}

// dt is the time that entered the physics accumulator this frame: a
// remainder of 0.004 s, then 0.010 s after a step of 1/60: 0.02267 s,
// while the game step (timepassed) of 1/30 feeds the average. Paused (a
// game step of 0), only the first frame is computed. Without a visual
// there is nothing to follow: the frame is skipped.
TEST_F(CharacterCameraCombatTest, FrameTimeComesFromThePhysicsAccountingAndPausesComputeOnce) {
  ResetCombat();
  Tick(0.004f, 1.0f / 30.0f);
  Update();
  ASSERT_NEAR(0.004f, L("nphysicsremainingtimelastframe"), 1e-6f);
  CombatFrame(0.006f + 1.0f / 60.0f, 1.0f / 30.0f);
  EXPECT_NEAR(0.010f, L("nphysicsremainingtimelastframe"), 1e-5f);
  EXPECT_NEAR(0.010f + 1.0f / 60.0f - 0.004f, L("nphysframetime"), 1e-5f);
  EXPECT_NEAR(1.0f / 30.0f, L("naveragetimepassed"), 1e-6f);
  CombatFrame(1.0f / 60.0f, 0.1f);
  EXPECT_NEAR(1.0f / 60.0f, L("nphysframetime"), 1e-5f);
  EXPECT_NEAR(0.1f * 0.05f + 0.95f / 30.0f, L("naveragetimepassed"), 1e-6f);

  CameraData pose = Pose();
  m_kit->SetTimeMultiplier(0.0f);
  pose.vWorldPos() = Vector(9, 9, 9);
  CombatFrame();
  EXPECT_NE(9.0f, Pose().vWorldPos()->x) << "the first paused frame is computed";
  pose.vWorldPos() = Vector(9, 9, 9);
  CombatFrame();
  Update();
  CombatNear(Vector(9, 9, 9), Pose().vWorldPos(), "later paused frames are not");
  m_kit->SetTimeMultiplier(1.0f);
  CombatFrame();
  EXPECT_NE(9.0f, Pose().vWorldPos()->x) << "time again";

  Set(m_root, "m_eCharacterVisual", static_cast<Entity*>(nullptr));
  pose.vWorldPos() = Vector(9, 9, 9);
  CombatFrame();
  CombatNear(Vector(9, 9, 9), Pose().vWorldPos(), "no visual: skipped");
  Set(m_root, "m_eCharacterVisual", m_visual);
  CombatFrame();
  EXPECT_NE(9.0f, Pose().vWorldPos()->x);
}


// Close-up: with the minimum distance shrunk to the collision minimum the
// factor is 2, the look-at point follows four times as fast toward a point
// 0.3 m higher and the retreat runs twice as fast. A minimum equal to the
// collision minimum (the sliders allow it) gives no close-up at all.
TEST_F(CharacterCameraCombatTest, CloseUpRaisesAndQuickensTheLookAtAndTheRetreat) {
  ResetCombat();
  Settle(Vector(0.0f, 1.3f, -0.5f));
  SetLocal(kCombatMember, "vlookatpos", Vector(0.0f, 0.7f, 0.0f));
  CombatFrame();
  float dt = L("nphysframetime");
  EXPECT_FLOAT_EQ(1.0f, L("nveryclosefactor"));
  EXPECT_NEAR(0.7f + std::fmin(1.0f, 6.0f * dt) * 0.5f, V("vlookatpos").y, 1e-5f);
  EXPECT_NEAR(-0.5f - 2.5f * std::fmin(1.0f, 20.0f * dt), V("vpos").z, 1e-4f) << "backs off";

  Settle(Vector(0.0f, 1.3f, -0.5f));
  SetLocal(kCombatMember, "vlookatpos", Vector(0.0f, 0.7f, 0.0f));
  SetLocal(kCombatMember, "ncurmindist", 0.8f);
  SetLocal(kCombatMember, "nwanteddiminish", 0.8f);
  SetLocal(kCombatMember, "nforcediminishtime", 10.0f);
  CombatFrame();
  dt = L("nphysframetime");
  EXPECT_NEAR(0.8f, L("ncurmindist"), 1e-6f);
  EXPECT_NEAR(2.0f, L("nveryclosefactor"), 1e-5f);
  EXPECT_NEAR(0.3f, L("nverycloseraisecam"), 1e-5f);
  EXPECT_NEAR(0.7f + std::fmin(1.0f, 6.0f * dt * 4.0f) * (1.5f - 0.7f), V("vlookatpos").y, 1e-5f);
  EXPECT_NEAR(-0.5f - 0.3f * std::fmin(1.0f, 20.0f * dt * 2.0f), V("vpos").z, 1e-4f) << "twice as fast";

  Tuning().nMinDist() = 0.8f;
  CombatFrame();
  EXPECT_FLOAT_EQ(1.0f, L("nveryclosefactor")) << "no band, no close-up";
  EXPECT_FLOAT_EQ(0.0f, L("nverycloseraisecam"));
  EXPECT_TRUE(std::isfinite(Pose().vWorldPos()->y));
}

// The height limits keep the camera at most 3 m above the look-at point and
// at least the floor lift (0.5 m) above the character's reference height;
// the distance band chases beyond 4.5 m at excess x 8 per second (not
// limited to the excess) and backs off inside the minimum.
TEST_F(CharacterCameraCombatTest, HeightLimitsAndTheDistanceBand) {
  ResetCombat();
  const struct {
    const char* what;
    Vector from;
    Vector (*expected)(float dt);
  } cases[] = {
      {"in the band", Vector(0.0f, 1.3f, -3.75f), [](float) { return Vector(0.0f, 1.3f, -3.75f); }},
      {"too high", Vector(0.0f, 10.0f, -3.75f), [](float) { return Vector(0.0f, 4.2f, -3.75f); }},
      {"too low", Vector(0.0f, 0.0f, -3.75f), [](float) { return Vector(0.0f, 0.5f, -3.75f); }},
      {"too far", Vector(0.0f, 1.3f, -6.0f), [](float dt) { return Vector(0.0f, 1.3f, -6.0f + 1.5f * 8.0f * dt); }},
      {"far in a long frame", Vector(0.0f, 1.3f, -6.0f),
       [](float dt) { return Vector(0.0f, 1.3f, -6.0f + 1.5f * 8.0f * dt); }},
      {"too near", Vector(0.0f, 1.3f, -2.0f),
       [](float dt) { return Vector(0.0f, 1.3f, -2.0f - std::fmin(1.0f, 20.0f * dt)); }},
  };
  for (const auto& c : cases) {
    Settle(c.from);
    const bool longFrame = std::string(c.what) == "far in a long frame";
    CombatFrame(longFrame ? 0.2f : 1.0f / 60.0f);
    CombatNear(c.expected(L("nphysframetime")), V("vpos"), c.what, 2e-4f);
  }
}

// A blocked run: the ray from the camera to the look-at point 0.8 s ahead
// hits a wall while the character runs right in the camera's view: the
// rate grows by mod x dt per frame to the maximum, twice as fast while it
// is still negative. Running where nothing blocks, it decays at 1.5 x mod
// per second; standing with the look-at point hidden holds it.
TEST_F(CharacterCameraCombatTest, ABlockedRunPredictsTheTurn) {
  ResetCombat();
  Box(Vector(1.5f, 1.0f, 0.0f), Vector(0.5f, 3.0f, 10.0f));
  Settle(Vector(0.0f, 1.3f, -3.75f));
  SetLocal(kCombatMember, "npredictingturncurrentrate", -0.1f);
  m_velocity = Vector(3.0f, 0.0f, 0.0f);
  float rate = -0.1f;
  for (int k = 0; k < 45; ++k) {
    CombatFrame();
    const float step = kCombatMod * L("nphysframetime");
    rate = std::fmin(rate + step * (rate < 0.0f ? 2.0f : 1.0f), kCombatMaxRate);
    ASSERT_NEAR(rate, L("npredictingturncurrentrate"), 1e-5f) << k;
    EXPECT_TRUE(Local<bool>(kCombatMember, "tpredicting"));
  }
  EXPECT_FLOAT_EQ(kCombatMaxRate, L("npredictingturncurrentrate"));
  EXPECT_GT(ViewHeading(), 0.3f) << "a positive rate turns the view toward +x";
  m_velocity = Vector(-3.0f, 0.0f, 0.0f);
  for (int k = 0; k < 5; ++k) {
    CombatFrame();
    rate = std::fmax(0.0f, rate - 1.5f * kCombatMod * L("nphysframetime"));
    EXPECT_NEAR(rate, L("npredictingturncurrentrate"), 1e-5f) << "decay " << k;
    EXPECT_FALSE(Local<bool>(kCombatMember, "tpredicting"));
  }
  // Standing, the look-at point hidden behind a block.
  m_velocity = Vector(0.0f, 0.0f, 0.0f);
  const Vector middle = (V("vpos") + Vector(0.0f, kCombatLookatHeight, 0.0f)) * 0.5f;
  Box(middle, Vector(0.2f, 0.2f, 0.2f));
  CombatFrame();
  EXPECT_TRUE(Local<bool>(kCombatMember, "tpredicting"));
  EXPECT_NEAR(rate, L("npredictingturncurrentrate"), 1e-6f) << "held";
}

// The target bias (lock-on target first, else the current one), only while
// the character moves faster than 0.2 m/s: behind and right, a fifth of
// the blocked-run rate; in front and left, twice it (doubled again while
// positive) up to a quarter of the maximum.
TEST_F(CharacterCameraCombatTest, TargetsBiasTheTurnWhileTheCharacterMoves) {
  ResetCombat();
  Entity* behind = m_kit->MakeNode("PivotNode", "behind");
  Set(behind, "worldPos", Vector(3.0f, 0.0f, -8.0f));
  Entity* front = m_kit->MakeNode("PivotNode", "front");
  Set(front, "worldPos", Vector(-1.0f, 0.0f, 5.0f));
  Set(m_root, "m_eAttackTarget", behind);
  Set(m_root, "m_eTargetLockEntity", front);
  Settle(Vector(0.0f, 1.3f, -3.75f));
  m_velocity = Vector(0.0f, 0.0f, 1.0f);
  float rate = 0.0f;
  for (int k = 0; k < 4; ++k) {
    CombatFrame();
    rate = std::fmin(rate + kCombatMod * 0.2f * L("nphysframetime"), kCombatMaxRate);
    EXPECT_NEAR(rate, L("npredictingturncurrentrate"), 1e-6f) << "behind " << k;
    EXPECT_TRUE(Local<bool>(kCombatMember, "tpredicting"));
    EXPECT_EQ(behind, Local<EntityRef>(kCombatMember, "etarget").Get()) << "the lock-on target first";
  }
  Set(m_root, "m_eAttackTarget", static_cast<Entity*>(nullptr));
  SetLocal(kCombatMember, "npredictingturncurrentrate", 0.0f);
  rate = 0.0f;
  for (int k = 0; k < 12; ++k) {
    CombatFrame();
    const float dt = L("nphysframetime");
    // The decay runs too: the front case leaves the prediction flag off.
    rate = std::fmin(rate + 2.0f * kCombatMod * (rate > 0.0f ? 2.0f : 1.0f) * dt, 0.25f * kCombatMaxRate);
    rate = std::fmax(0.0f, rate - 1.5f * kCombatMod * dt);
    EXPECT_NEAR(rate, L("npredictingturncurrentrate"), 1e-6f) << "front " << k;
  }
  EXPECT_NEAR(0.1875f - 1.5f * kCombatMod * L("nphysframetime"), L("npredictingturncurrentrate"), 1e-5f);
  m_velocity = Vector(0.0f, 0.0f, 0.15f);
  rate = L("npredictingturncurrentrate");
  CombatFrame();
  EXPECT_NEAR(std::fmax(0.0f, rate - 1.5f * kCombatMod * L("nphysframetime")), L("npredictingturncurrentrate"), 1e-6f)
      << "too slow: no bias";
}

// command_force_rotate(a, 0) turns the view by a within one second along
// the s-curve; an override target straight behind the camera gives no
// swing; one to the side swings the view 8 x dt of the way toward it.
TEST_F(CharacterCameraCombatTest, ForcedTurnsAndOverrideSwings) {
  ResetCombat();
  Settle(Vector(0.0f, 1.3f, -3.75f));
  Kit().SendValues(m_camera, "command_force_rotate(number,number)", 1.0f, 0.0f);
  float sum = 0.0f, time = 0.0f;
  while (L("nangletoforcetimer") > 0.0f && time < 2.0f) {
    CombatFrame();
    sum += L("nforcedrotation");
    time += L("nphysframetime");
  }
  EXPECT_NEAR(1.0f, sum, 1e-4f);
  EXPECT_NEAR(1.0f, time, 1.0f / 60.0f + 1e-4f);
  EXPECT_NEAR(1.0f, ViewHeading(), 1e-3f);

  Entity* target = m_kit->MakeNode("PivotNode", "target");
  const Vector pos = V("vpos");
  Set(target, "worldPos", pos + (pos - Vector(0.0f, pos.y, 0.0f)) * 2.0f);
  Kit().SendValues(m_camera, "command_lookat_target_timed(entity,number,number)", EntityRef(target), 5.0f, 1.0f);
  SetLocal(kCombatMember, "navoidcharacterfloorlift", 0.5f);
  CombatFrame();
  EXPECT_NEAR(1.0f, ViewHeading(), 1e-4f) << "straight behind: no swing";
  EXPECT_FLOAT_EQ(0.0f, L("navoidcharacterfloorlift"));
  const Vector from = V("vpos");
  Set(target, "worldPos", Vector(10.0f, 0.0f, 0.0f));
  const float h0 = Heading(Vector(0.0f, kCombatLookatHeight, 0.0f) - from);
  const float ht = Heading(Vector(10.0f, 0.0f, 0.0f) - from);
  CombatFrame();
  const float t = std::fmin(1.0f, 8.0f * L("nphysframetime"));
  EXPECT_NEAR(h0 + t * (ht - h0), ViewHeading(), 1e-4f);
}

// Characters in the scan (real box actors of shape group 1) lift the camera
// by scale / distance per second, less the decay of half the scale: one
// 0.2 m from the line with the scale 2.5 adds 12.5 - 1.25 m/s; the lift is
// taken off the look vector's height captured when it starts. With nobody
// in the scan it sinks at 1.25 m/s, the flag staying set; vertical input
// cancels it at once.
TEST_F(CharacterCameraCombatTest, AvoidanceLiftsTheCameraOverCharactersInTheWay) {
  KeyboardPlayer();
  ResetCombat();
  const Vector cam(0.0f, 1.3f, -3.75f);
  Settle(cam);
  const Vector near(0.2f, 1.3f - 0.1f / 3.0f, -2.5f);
  Box(near, Vector(0.03f, 0.03f, 0.03f), Quat::Identity(), 1);
  CombatFrame();
  const float d = LineDistance(near, cam, V("vlookatpos"));
  ASSERT_NEAR(0.2f, d, 1e-4f);
  float lift = (2.5f / d - 1.25f) / 30.0f;
  EXPECT_NEAR(lift, L("navoidcharacterfloorlift"), 1e-5f);
  EXPECT_TRUE(Get<bool>(m_camera, "m_tAvoidCharacterLiftActive"));
  EXPECT_NEAR(-0.1f, Get<float>(m_camera, "m_nAvoidCharacterBaseHeight"), 1e-5f);
  EXPECT_NEAR(1.2f + 0.1f + lift, V("vpos").y, 1e-4f) << "raised by the lift";
  // Nobody in a narrow scan: the lift sinks, the flag stays.
  Set(m_camera, "_nAvoidCharacterScanWidth", 0.05f);
  for (int k = 0; k < 3; ++k) {
    CombatFrame();
    lift = std::fmax(0.0f, lift - 1.25f / 30.0f);
    EXPECT_NEAR(lift, L("navoidcharacterfloorlift"), 1e-5f) << k;
    EXPECT_NEAR(1.2f + 0.1f + lift, V("vpos").y, 1e-4f) << k;
  }
  EXPECT_TRUE(Get<bool>(m_camera, "m_tAvoidCharacterLiftActive"));
  // Vertical input cancels a running lift.
  Set(m_camera, "_nAvoidCharacterScanWidth", 0.65f);
  Settle(cam);
  CombatFrame();
  ASSERT_GT(L("navoidcharacterfloorlift"), 0.0f);
  Stick(0.0f, 0.5f);
  CombatFrame();
  EXPECT_FLOAT_EQ(0.0f, L("navoidcharacterfloorlift"));
  EXPECT_FALSE(Get<bool>(m_camera, "m_tAvoidCharacterLiftActive"));
}

// Far from the line the decay wins whatever the scale: 2.05 m away nothing
// grows, 1.5 m away adds to it. The followed character's own body (the
// first actor of its physics node's body) never counts; another one beside
// it does. Without a physics world the scan finds nobody.
TEST_F(CharacterCameraCombatTest, AvoidanceIgnoresFarCharactersAndTheOwnBody) {
  ResetCombat();
  const Vector cam(0.0f, 1.3f, -3.75f);
  const Vector onLine(0.0f, 1.3f - 0.1f / 3.0f, -2.5f);
  Set(m_camera, "_nAvoidCharacterScanWidth", 4.4f);
  Box(onLine + Vector(2.05f, 0.0f, 0.0f), Vector(0.03f, 0.03f, 0.03f), Quat::Identity(), 1);
  Settle(cam);
  CombatFrame();
  EXPECT_FLOAT_EQ(0.0f, L("navoidcharacterfloorlift"));
  EXPECT_FALSE(Get<bool>(m_camera, "m_tAvoidCharacterLiftActive"));
  Box(onLine + Vector(-1.5f, 0.0f, 0.0f), Vector(0.03f, 0.03f, 0.03f), Quat::Identity(), 1);
  Settle(cam);
  CombatFrame();
  const Vector lookat = V("vlookatpos");
  const float both = 2.5f / LineDistance(onLine + Vector(2.05f, 0, 0), cam, lookat) +
                     2.5f / LineDistance(onLine + Vector(-1.5f, 0, 0), cam, lookat);
  EXPECT_NEAR((both - 1.25f) / 30.0f, L("navoidcharacterfloorlift"), 1e-5f);

  // The own body 0.5 m off the line: excluded.
  Set(m_camera, "_nAvoidCharacterScanWidth", 1.3f);
  SetLocal(kCombatMember, "navoidcharacterfloorlift", 0.0f);
  m_body->GetTransform().SetWorldPosition(onLine + Vector(0.5f, 0.0f, 0.0f));
  m_body->UpdateWorldTransform();
  m_physics->Step(1.0f / 60.0f);
  Physics::Actor* own = Physics::CastToActor(Ref(m_body, "actor"));
  ASSERT_NE(nullptr, own);
  own->SetCollisionGroup(1);
  ASSERT_EQ(Ref(m_body, "actor"), Get<ScriptList<EntityRef>>(Ref(m_body, "physics"), "actors")[0].Get().Get());
  Settle(cam);
  CombatFrame();
  EXPECT_FLOAT_EQ(0.0f, L("navoidcharacterfloorlift")) << "the own body";
  CollisionCapsuleNode* partner = m_physics->Capsule(nullptr, "partner", nullptr, onLine + Vector(-0.5f, 0.0f, 0.0f), 1, 0);
  m_physics->Step(1.0f / 60.0f);
  Physics::CastToActor(Ref(partner, "actor"))->SetCollisionGroup(1);
  Settle(cam);
  CombatFrame();
  EXPECT_NEAR((2.5f / LineDistance(partner->GetTransform().GetWorldPosition(), cam, V("vlookatpos")) - 1.25f) / 30.0f,
              L("navoidcharacterfloorlift"), 1e-4f)
      << "a partner beside it";
  // No physics world: nobody.
  Set(m_kit->Library(24), "g_ePhysicsWorld", static_cast<Entity*>(nullptr));
  SetLocal(kCombatMember, "navoidcharacterfloorlift", 0.0f);
  Settle(cam);
  CombatFrame();
  EXPECT_FLOAT_EQ(0.0f, L("navoidcharacterfloorlift"));
}

// A wall met nearer than the minimum distance: the camera stands where the
// sweep met it and slides along it by the length it lacks (the part of the
// lacking vector along the wall); the minimum shrinks to the free distance
// h + 0.02, moving there with the to-minimum factor while the wall holds
// it. A floor only slides. (The sweep's contact distance h is the physics
// layer's, a little short of the geometric one for its margin.)
TEST_F(CharacterCameraCombatTest, WallsAndFloorsSlideTheCamera) {
  ResetCombat();
  // An oblique wall whose face crosses the line 2 m behind the look-at point.
  const Quat turned = CombatYaw(-kCombatPi / 4);
  const Vector n = CombatForward(turned);
  ASSERT_GT(n.x, 0.5f);
  Box(Vector(0.0f, kCombatLookatHeight, -2.0f) - n * 3.0f, Vector(3.0f, 3.0f, 3.0f), turned);
  Settle(Vector(0.0f, kCombatLookatHeight, -3.75f));
  CombatFrame();
  const float h = L("nwanteddiminish") - 0.02f;
  EXPECT_NEAR(2.0f - 0.15f * std::sqrt(2.0f), h, 0.05f) << "the sphere meets the wall";
  const float m = kCombatMinDist - h;
  const Vector slid = Vector(0.0f, kCombatLookatHeight, -h) + Vector(m / 2.0f, 0.0f, -m / 2.0f);
  CombatNear(slid, V("vpos"), "at the wall, slid along it", 1e-3f);
  EXPECT_NEAR(0.1f, L("nforcediminishtime"), 1e-6f);
  const float wish = L("nwanteddiminish");
  CombatFrame();
  const float d = std::fmin(1.0f, 20.0f * L("nphysframetime"));
  EXPECT_NEAR(wish * d + (1.0f - d) * kCombatMinDist, L("ncurmindist"), 1e-4f) << "the minimum shrinks";
}

TEST_F(CharacterCameraCombatTest, AFloorOnlySlides) {
  ResetCombat();
  Box(Vector(0.0f, 0.6f - 3.0f, -3.0f), Vector(3.0f, 3.0f, 3.0f));
  Settle(Vector(0.0f, 0.5f, -3.75f));
  CombatFrame();
  const Vector pos = V("vpos");
  EXPECT_NEAR(0.6f + 0.15f, pos.y, 0.05f) << "the sweep's centre on the floor";
  const float t = (kCombatLookatHeight - pos.y) / 0.7f;
  const float length = Vector(0.0f, -0.7f, -3.75f).Length();
  const float h = t * length;
  EXPECT_NEAR(-t * 3.75f - (kCombatMinDist - h) * 3.75f / length, pos.z, 1e-3f) << "slid along the floor";
  EXPECT_FLOAT_EQ(kCombatMinDist, L("nwanteddiminish")) << "no shrink";
  EXPECT_FLOAT_EQ(0.0f, L("nforcediminishtime"));
}

// A character pressed against a wall (met head-on at about 0.7 m): the
// camera stays at the hit, the character is pushed along the wall's normal
// with 7 x (0.8 - h - 0.02) (0.56 at 0.7 m) for 0.02 s, and the minimum is
// held at the collision minimum.
TEST_F(CharacterCameraCombatTest, APressedCharacterIsPushedOffTheWall) {
  ResetCombat();
  Box(Vector(0.0f, kCombatLookatHeight, -0.85f - 3.0f), Vector(3.0f, 3.0f, 3.0f));
  Settle(Vector(0.0f, kCombatLookatHeight, -3.75f));
  CombatFrame();
  const float h = -V("vpos").z;
  EXPECT_NEAR(0.7f, h, 0.05f);
  CombatNear(Vector(0.0f, kCombatLookatHeight, -h), V("vpos"), "no slide head-on", 1e-4f);
  EXPECT_NEAR(0.8f, L("nwanteddiminish"), 1e-6f) << "held at the collision minimum";
  EXPECT_NEAR(0.1f, L("nforcediminishtime"), 1e-6f);
  CombatNear(Vector(0.0f, 0.0f, 7.0f * (0.8f - h - 0.02f)), Get<Vector>(m_root, "m_vPushBackSpeed"), "the push", 1e-3f);
  EXPECT_NEAR(1.0f / 0.02f, Get<float>(m_root, "m_nPushBackDecay"), 1e-2f) << "for 0.02 s";
}

// A surface facing the camera between it and the look-at point: the camera
// comes 3 x dt of the way closer (not nearer than the minimum), a pull
// starts toward the side the surface turns to and the other stick
// direction is blocked; the pull then replaces the stick for 0.1 s and
// raises the pull factor.
TEST_F(CharacterCameraCombatTest, ABlockedViewStartsAPullAndAQuarantine) {
  KeyboardPlayer();
  ResetCombat();
  Box(Vector(0.0f, 1.25f, -2.0f), Vector(1.0f, 2.0f, 0.05f));
  Settle(Vector(0.0f, 1.3f, -3.75f));
  CombatFrame();
  EXPECT_TRUE(Local<bool>(kCombatMember, "tquarantineleft"));
  EXPECT_FALSE(Local<bool>(kCombatMember, "tcanstillsee"));
  EXPECT_FLOAT_EQ(0.1f, L("npulllefttime"));
  EXPECT_FLOAT_EQ(0.0f, L("npullrighttime"));
  // The next frame is pulled left (input -1) and the stick's right is
  // blocked while it pushes right and the character stands.
  Stick(0.5f, 0.0f);
  CombatFrame();
  const float dt = L("nphysframetime");
  EXPECT_FLOAT_EQ(-1.0f, V("vuserinput").x);
  EXPECT_NEAR(1.0f + std::fmin(1.2f, 2.0f * dt), L("npullfactor"), 1e-5f);
  Set(m_playerCtrl, "m_nStickLength", 0.5f);
  SetLocal(kCombatMember, "npulllefttime", 0.0f);
  SetLocal(kCombatMember, "tquarantineleft", true);
  Settle(Vector(-5.0f, 1.3f, 0.0f));
  CombatFrame();
  EXPECT_FALSE(Local<bool>(kCombatMember, "tquarantineleft")) << "released by the character's move";
}

// The average frame time reaching 0 (an average factor of 1 and a paused
// frame) keeps last frame's pose instead of dividing by it.
TEST_F(CharacterCameraCombatTest, AZeroAverageFrameTimeKeepsThePose) {
  ResetCombat();
  CombatFrame();
  const CameraData before = Pose();
  const Vector pos = before.vWorldPos();
  Set(m_camera, "m_nTimeAverageFactor", 1.0f);
  m_kit->SetTimeMultiplier(0.0f);
  Settle(Vector(1.0f, 1.3f, -3.7f));
  CombatFrame();
  EXPECT_FLOAT_EQ(0.0f, L("naveragetimepassed"));
  CombatNear(pos, Pose().vWorldPos(), "kept");
  EXPECT_TRUE(std::isfinite(Quat(Pose().qWorldOrient()).w));
}

// The stick turns the view through its smoothing: the acceleration factor
// (4) away from zero, the deceleration factor (10) back, both times the
// pull factor; the horizontal inversion applies first. A quarantine holds
// while the character stands and the stick pushes past 0.1 into it, the
// other direction passing. Both pulls running: the left one wins and the
// pull time grows twice. The vertical stick tilts at its own factors.
TEST_F(CharacterCameraCombatTest, TheStickTurnsAndTiltsThroughItsSmoothing) {
  KeyboardPlayer();
  ResetCombat();
  Settle(Vector(0.0f, 1.3f, -3.75f));
  Stick(1.0f, 0.0f);
  const float h0 = ViewHeading();
  CombatFrame();
  float dt = L("nphysframetime");
  float r = std::fmin(1.0f, 4.0f * dt);
  EXPECT_NEAR(r, L("nactualrotatepos"), 1e-6f);
  EXPECT_NEAR(h0 + r * dt * 3.0f, ViewHeading(), 1e-4f) << "rate + input, x dt x rotate speed";
  Stick(0.0f, 0.0f);
  CombatFrame();
  dt = L("nphysframetime");
  r = (1.0f - std::fmin(1.0f, 10.0f * dt)) * r;
  EXPECT_NEAR(r, L("nactualrotatepos"), 1e-6f) << "back at the deceleration factor";
  Set(m_camera, "m_nInvertedFactorHorizontal", -1.0f);
  Stick(0.5f, 0.0f);
  CombatFrame();
  EXPECT_FLOAT_EQ(-0.5f, V("vuserinput").x);
  Set(m_camera, "m_nInvertedFactorHorizontal", 1.0f);

  SetLocal(kCombatMember, "tquarantineleft", true);
  CombatFrame();
  EXPECT_TRUE(Local<bool>(kCombatMember, "tquarantineleft"));
  EXPECT_FLOAT_EQ(0.0f, V("vuserinput").x) << "blocked";
  Stick(-0.5f, 0.0f);
  CombatFrame();
  EXPECT_FALSE(Local<bool>(kCombatMember, "tquarantineleft"));
  EXPECT_FLOAT_EQ(-0.5f, V("vuserinput").x) << "the other way passes";
  SetLocal(kCombatMember, "tquarantineright", true);
  CombatFrame();
  EXPECT_FLOAT_EQ(0.0f, V("vuserinput").x);

  Stick(0.0f, 0.0f);
  SetLocal(kCombatMember, "npullrighttime", 0.05f);
  SetLocal(kCombatMember, "npulllefttime", 0.05f);
  SetLocal(kCombatMember, "npulltime", 0.0f);
  CombatFrame();
  dt = L("nphysframetime");
  EXPECT_FLOAT_EQ(-1.0f, V("vuserinput").x) << "the left pull wins";
  EXPECT_NEAR(2.0f * dt, L("npulltime"), 1e-6f);
  EXPECT_NEAR(1.0f + std::fmin(1.2f, 4.0f * dt), L("npullfactor"), 1e-6f);

  SetLocal(kCombatMember, "npullrighttime", 0.0f);
  SetLocal(kCombatMember, "npulllefttime", 0.0f);
  Settle(Vector(0.0f, 1.3f, -3.75f));
  SetLocal(kCombatMember, "nactualtiltpos", 0.0f);
  Stick(0.0f, 1.0f);
  CombatFrame();
  dt = L("nphysframetime");
  const float t = std::fmin(1.0f, 5.0f * dt);
  EXPECT_NEAR(t, L("nactualtiltpos"), 1e-6f);
  EXPECT_NEAR(1.3f - t * dt * 5.0f, V("vpos").y, 1e-4f) << "the look vector rises: the camera sinks";
}

// A straight run, 60 frames: the character runs along +z at 2 m/s, the
// camera follows; a pause of three frames in the middle computes only its
// first. Each written position is checked against the frame cycle's
// formulas run here (look-at smoothing, height limits, the distance band,
// the time smoothing), nothing blocking.
TEST_F(CharacterCameraCombatTest, AStraightRunTraceFollowsTheFormulas) {
  ResetCombat();
  Vector hero(0.0f, 0.0f, 0.0f);
  Vector lookat = V("vlookatpos"), pos = V("vpos"), shown = V("voldcameraposition");
  float average = L("naveragetimepassed");
  m_velocity = Vector(0.0f, 0.0f, 2.0f);
  bool paused = false;
  for (int k = 0; k < 60; ++k) {
    const bool pause = k >= 30 && k < 33;
    const float step = pause ? 0.0f : 1.0f / 30.0f;
    m_kit->SetTimeMultiplier(pause ? 0.0f : 1.0f);
    hero = hero + Vector(0.0f, 0.0f, 2.0f * step);
    PlaceCharacter(hero);
    CombatFrame(pause ? 0.0f : 1.0f / 60.0f, 1.0f / 30.0f);
    const std::string at = "frame " + std::to_string(k);
    if (pause && paused) {
      CombatNear(shown, Pose().vWorldPos(), at + " (paused)", 1e-4f);
      continue;
    }
    paused = pause;
    const float dt = L("nphysframetime");
    const float d = std::fmin(1.0f, 6.0f * dt);
    lookat = (hero + Vector(0.0f, kCombatLookatHeight, 0.0f)) * d + lookat * (1.0f - d);
    Vector in = lookat - pos;
    in.y = std::fmin(kCombatLookatHeight - 0.5f, std::fmax(-3.0f, in.y));
    pos = lookat - in;
    const float horizontal = std::sqrt(in.x * in.x + in.z * in.z);
    Vector toward = hero + Vector(0.0f, kCombatWantedHeight, 0.0f) - pos;
    toward.y = 0.0f;
    toward = toward.GetNormalized();
    if (horizontal > kCombatMaxDist) pos = pos + toward * ((horizontal - kCombatMaxDist) * dt * 8.0f);
    if (horizontal < kCombatMinDist) pos = pos - toward * ((kCombatMinDist - horizontal) * std::fmin(1.0f, 20.0f * dt));
    average = step * 0.05f + 0.95f * average;
    shown = shown + (pos - shown) * (average / 0.2f);
    CombatNear(pos, V("vpos"), at + " placement", 1e-3f);
    CombatNear(shown, Pose().vWorldPos(), at, 1e-3f);
    // Nothing hit: the view keeps the direction taken before the distance
    // step moved the camera.
    CombatNear(in.GetNormalized(), CombatView(Local<Quat>(kCombatMember, "qorient")), at + " view", 1e-3f);
  }
  EXPECT_GT(hero.z - V("vpos").z, kCombatMaxDist - 0.5f) << "it fell behind and chased";
}

// The frame cycle for a character standing at the origin (its visual node
// 1 m above it) with the sticks at rest, no target and no override, run
// from the formulas alone: the look-at smoothing with the close-up factor,
// the pulls and the turn they drive, the character avoidance, the height
// limits, the distance band, the collision's slide, shrink, push and
// blocked view, and the time smoothing. What the physics world answers
// (the two sweeps' hits, the ray from last frame's position, the overlap
// list) is taken from the camera's own records of the frame.
struct CombatTraceModel {
  CameraModeProperties tuning;
  float scanWidth = 0, scanLength = 0, liftScale = 0, maxHeight = 0, averageFactor = 0;
  Vector lookat, pos, shown;
  Quat shownOrient;
  float average = 0, curMin = 0, wanted = 0, force = 0, rotate = 0, lift = 0, baseHeight = 0;
  float pullTime = 0, pullRight = 0, pullLeft = 0;
  bool liftActive = false;
  // What the frame did, for the cases to check that they were met.
  bool slid = false, shrank = false, pulled = false;
  Vector push;
  bool pushed = false;

  static float Smooth(float wanted, float current, float accel, float decel, float dt) {
    const bool away = (current < wanted && current >= 0.0f) || (wanted < current && current <= 0.0f);
    const float d = std::fmin(1.0f, (away ? accel : decel) * dt);
    return wanted * d + (1.0f - d) * current;
  }
  static Vector Unit(const Vector& v) {
    const float l = v.Length();
    return l > 0.0f ? v * (1.0f / l) : Vector(0.0f, 0.0f, 0.0f);
  }
  static Quat Orient(const Vector& in) {
    const Vector right = Unit(Vector(0.0f, 1.0f, 0.0f).Cross(in));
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
  // The frame, dt the physics frame time, step the game step.
  void Frame(float dt, float step, const PhysicsCastHitInfo& back, const PhysicsCastHitInfo& front, bool canSee,
             const std::vector<Vector>& scanned) {
    slid = shrank = pulled = pushed = false;
    // Pulls replace the resting stick.
    float x = 0.0f;
    bool pulling = false;
    if (pullRight > 0.0f) pullRight -= dt, pulling = true, x = 1.0f, pullTime += dt;
    else pullRight = 0.0f;
    if (pullLeft > 0.0f) pullLeft -= dt, pulling = true, x = -1.0f, pullTime += dt;
    else pullLeft = 0.0f;
    if (!pulling) pullTime = 0.0f;
    const float pullFactor = std::fmin(1.2f, 2.0f * pullTime) + 1.0f;
    // The minimum distance and the close-up.
    if (force <= 0.0f) {
      curMin = std::fmin(curMin + tuning.nBlendFromMinDistFactor() * dt, tuning.nMinDist());
    } else {
      const float d = std::fmin(1.0f, tuning.nBlendToMinDistFactor() * dt);
      curMin = wanted * d + (1.0f - d) * curMin;
    }
    force = std::fmax(0.0f, force - dt);
    const float close = (tuning.nMinDist() - curMin) / (tuning.nMinDist() - tuning.nCollisionMinDist()) + 1.0f;
    const float raise = (close - 1.0f) * 0.3f;
    // The look-at point follows the reference 1 m below the visual node.
    const float d = std::fmin(1.0f, tuning.nLookatSluggishFactor() * dt * close * close);
    lookat = Vector(0.0f, tuning.nWantedLookatHeight() + raise, 0.0f) * d + lookat * (1.0f - d);
    Vector in = lookat - pos;
    // Avoidance, then the turn the pulls drive.
    for (const Vector& at : scanned) {
      const Vector line = lookat - pos;
      lift += step * liftScale / (line.Cross(pos - at).Length() / line.Length());
    }
    lift = std::fmax(0.0f, lift - liftScale * step * 0.5f);
    if (lift > 0.0f && !liftActive) baseHeight = in.y, liftActive = true;
    if (lift > 0.0f && liftActive) in.y = baseHeight - lift;
    rotate = Smooth(x, rotate, tuning.nRotateAccelSluggishFactor(), tuning.nRotateDecelSluggishFactor(), dt * pullFactor);
    const float theta = rotate * dt * tuning.nRotateSpeed();
    in = Vector(in.x * std::cos(theta) + in.z * std::sin(theta), in.y, in.z * std::cos(theta) - in.x * std::sin(theta));
    // Height limits.
    const float floorLift = std::fmax(tuning.nMinimumFloorLift(), lift);
    in.y = std::fmin(tuning.nWantedLookatHeight() + raise - floorLift, std::fmax(-maxHeight, in.y));
    pos = lookat - in;
    // The distance band.
    const float across = Vector(in.x, 0.0f, in.z).Length();
    const Vector toward = Unit(Vector(-pos.x, 0.0f, -pos.z));
    if (across > tuning.nMaxDist()) {
      pos = pos + toward * ((across - tuning.nMaxDist()) * dt * tuning.nCatchUpSluggishFactor());
    } else if (across < curMin) {
      pos = pos - toward * ((curMin - across) * std::fmin(1.0f, tuning.nGetAwaySluggishFactor() * dt * close));
    }
    in = Unit(in);
    // Collision.
    if (back.t() >= 0.0f) {
      const Vector old = lookat - pos;
      const float length = old.Length();
      Vector hit = lookat - old * back.t();
      const float h = back.t() * length;
      const Vector n = back.vnormal();
      if (h < curMin) {
        const Vector lacking = length > 0.0f ? old * (-(curMin - h) / length) : Vector(0.0f, 0.0f, 0.0f);
        // Along the surface when it points into it (away from it, as it
        // is); straight into it there is no way along.
        const float facing = Unit(lacking).Dot(n);
        if (facing >= -0.999f) hit = hit + (facing < 0.0f ? n.Cross(lacking.Cross(n)) : lacking), slid = true;
        if (n.y < 0.7f) {
          wanted = h + 0.02f;
          if (wanted < tuning.nCollisionMinDist()) {
            push = Vector(n.x, 0.0f, n.z) * std::fmin(1.0f, (tuning.nCollisionMinDist() - wanted) * 7.0f);
            pushed = true;
            wanted = tuning.nCollisionMinDist();
          }
          force = 0.1f;
          shrank = true;
        }
      }
      const Vector reverse = lookat - pos;
      if (front.t() >= 0.0f && front.vnormal()->Dot(reverse) < 0.0f) {
        Vector dir = (pos - lookat) * (1.0f - 3.0f * dt);
        const float l = dir.Length();
        if (l < curMin) dir = l > 0.0f ? dir * (curMin / l) : Vector(0.0f, 0.0f, 0.0f);
        hit = lookat + dir;
        const float side = Vector(reverse.z, reverse.y, -reverse.x).Dot(front.vnormal());
        if (side >= 0.0f) {
          if (rotate < 0.01f && pullLeft <= 0.0f && canSee) rotate = 0.0f;
          else pullLeft = 0.1f, pullRight = 0.0f, pulled = true;
        } else if (rotate < -0.01f && pullRight <= 0.0f && canSee) {
          rotate = 0.0f;
        } else {
          pullRight = 0.1f, pullLeft = 0.0f, pulled = true;
        }
      }
      pos = hit;
      in = Unit(lookat - pos);
    }
    // Output: the placed pose, smoothed over time.
    average = step * averageFactor + (1.0f - averageFactor) * average;
    const float sample = average * average / 0.2f;
    shown = pos + (shown - pos) * ((sample - average) / (0.0f - average));
    const Quat q = Quat::Slerp(shownOrient, Orient(in), sample / average);
    shownOrient = q.LengthSquared() >= 0.00001f ? q.GetNormalized() : q;
  }
};

// Golden traces of 60 frames of a standing character, one per case, each
// checked frame by frame against the model above: a wall 2 m behind the
// look-at point at an angle (the camera slides along it and the minimum
// shrinks toward the free distance while the wall holds it), a wall just
// behind the character (the camera stays at it, he is pushed off it and
// the minimum is held at the collision minimum), a panel hiding him from
// the camera (pulls turn the camera about him, sliding along the panel),
// and a character 0.2 m from the line (the camera lifts over him). Each
// case must have met what it stands for.
TEST_F(CharacterCameraCombatTest, StandingTracesFollowTheFormulas) {
  struct Case {
    const char* name;
    std::function<void()> scene;
    std::function<void(const CombatTraceModel&, int frame)> met;
  };
  std::vector<std::string> met;
  const Case cases[] = {
      {"wall",
       [this] {
         const Quat turned = CombatYaw(-kCombatPi / 4);
         Box(Vector(0.0f, kCombatLookatHeight, -2.0f) - CombatForward(turned) * 3.0f, Vector(3.0f, 3.0f, 3.0f), turned);
       },
       [&](const CombatTraceModel& m, int) { if (m.slid && m.shrank) met.push_back("wall"); }},
      {"pressed",
       [this] {
         Box(Vector(0.0f, kCombatLookatHeight, -0.85f - 3.0f), Vector(3.0f, 3.0f, 3.0f));
       },
       [&](const CombatTraceModel& m, int) { if (m.pushed) met.push_back("pressed"); }},
      {"blocked view",
       [this] { Box(Vector(0.0f, 1.25f, -2.0f), Vector(1.0f, 2.0f, 0.05f)); },
       [&](const CombatTraceModel& m, int) { if (m.pulled) met.push_back("blocked view"); }},
      {"avoidance",
       [this] {
         Box(Vector(0.2f, 1.3f - 0.1f / 3.0f, -2.5f), Vector(0.03f, 0.03f, 0.03f), Quat::Identity(), 1);
       },
       [&](const CombatTraceModel& m, int) { if (m.lift > 0.1f) met.push_back("avoidance"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    KeyboardPlayer();
    ResetCombat();
    c.scene();
    Settle(Vector(0.0f, 1.3f, -3.75f));
    CombatTraceModel m;
    m.tuning = Tuning();
    m.scanWidth = Get<float>(m_camera, "_nAvoidCharacterScanWidth");
    m.scanLength = Get<float>(m_camera, "_nAvoidCharacterScanLength");
    m.liftScale = Get<float>(m_camera, "_nAvoidCharacterFloorLiftScale");
    m.maxHeight = Get<float>(m_camera, "_nMaxHeight");
    m.averageFactor = Get<float>(m_camera, "m_nTimeAverageFactor");
    m.lookat = V("vlookatpos");
    m.pos = V("vpos");
    m.shown = V("voldcameraposition");
    m.shownOrient = Local<Quat>(kCombatMember, "qoldcameraorient");
    m.average = L("naveragetimepassed");
    m.curMin = L("ncurmindist");
    m.wanted = L("nwanteddiminish");
    for (int k = 0; k < 60; ++k) {
      const std::string at = std::string(c.name) + " frame " + std::to_string(k);
      CombatFrame(1.0f / 60.0f, 1.0f / 30.0f);
      std::vector<Vector> scanned;
      const ScriptList<EntityRef> list = Local<ScriptList<EntityRef>>(kCombatMember, "eavoidcharacteroverlaplist");
      for (int32_t i = 0; i < list.Size(); ++i) scanned.push_back(Get<Vector>(Ref(list[i].Get().Get(), "owner"), "worldPos"));
      m.Frame(L("nphysframetime"), 1.0f / 30.0f, Local<PhysicsCastHitInfo>(kCombatMember, "hitstruct", 1),
              Local<PhysicsCastHitInfo>(kCombatMember, "hitstruct", 2), Local<bool>(kCombatMember, "tcanstillsee"), scanned);
      c.met(m, k);
      CombatNear(m.lookat, V("vlookatpos"), at + " look-at point", 1e-4f);
      CombatNear(m.pos, V("vpos"), at + " placement", 1e-3f);
      EXPECT_NEAR(m.curMin, L("ncurmindist"), 1e-4f) << at;
      EXPECT_NEAR(m.force, L("nforcediminishtime"), 1e-6f) << at;
      EXPECT_NEAR(m.wanted, L("nwanteddiminish"), 1e-4f) << at;
      EXPECT_NEAR(m.pullLeft, L("npulllefttime"), 1e-6f) << at;
      EXPECT_NEAR(m.pullRight, L("npullrighttime"), 1e-6f) << at;
      EXPECT_NEAR(m.rotate, L("nactualrotatepos"), 1e-4f) << at;
      EXPECT_NEAR(m.lift, L("navoidcharacterfloorlift"), 1e-4f) << at;
      EXPECT_FLOAT_EQ(0.0f, L("npredictingturncurrentrate")) << at;
      if (m.pushed) CombatNear(m.push, Get<Vector>(m_root, "m_vPushBackSpeed"), at + " push", 1e-3f);
      CombatNear(m.shown, Pose().vWorldPos(), at + " shown", 1e-3f);
      CombatNear(CombatView(m.shownOrient), CombatView(Pose().qWorldOrient()), at + " view", 1e-3f);
      if (HasFailure()) return;
    }
  }
  for (const char* name : {"wall", "pressed", "blocked view", "avoidance"})
    EXPECT_NE(met.end(), std::find(met.begin(), met.end(), std::string(name))) << name << " was met";
}

// An override target held for 0.1 s with a field-of-view factor of 1.2:
// its timer runs down, then holds at 0.00001 while the field of view
// still blends in (over the in time, 0.65 s, the timer stepped twice in
// those frames); then the override ends and the field of view blends back
// over the out time (2.2 s). The own character as the target blends at
// twice the in speed and keeps the free turning.
TEST_F(CharacterCameraCombatTest, OverrideTimersHoldUntilTheFieldOfViewHasBlended) {
  ResetCombat();
  Settle(Vector(0.0f, 1.3f, -3.75f));
  Entity* target = m_kit->MakeNode("PivotNode", "target");
  Set(target, "worldPos", Vector(0.0f, 0.0f, 6.0f));
  const float startFactor = L("nfovfactor");
  Kit().SendValues(m_camera, "command_lookat_target_timed(entity,number,number)", EntityRef(target), 0.1f, 1.2f);
  bool overriding = true;
  float over = 0.1f, timer = 1.0f, last = startFactor, wanted = 1.2f;
  bool held = false, ended = false;
  for (int k = 0; k < 200 && !(ended && timer == 0.0f); ++k) {
    CombatFrame();
    const float dt = L("nphysframetime");
    if (overriding && (over > 0.0f || timer > 0.0f)) {
      over -= dt;
      if (over <= 0.0f) {
        if (timer > 0.0f) {
          over = 0.00001f;
          timer = std::fmax(0.00001f, timer - dt / 0.65f);
          held = true;
        } else {
          overriding = false;
          ended = true;
          last = wanted;
          wanted = 1.0f;
          timer = 1.0f;
        }
      }
    }
    if (timer > 0.0f) {
      timer = std::fmax(0.0f, timer - dt / (overriding ? 0.65f : 2.2f));
      const float d = CombatPowerSmooth(timer, 1.5f, 1.0f);
      const float factor = last * d + (1.0f - d) * wanted;
      EXPECT_NEAR(55.0f * factor, Pose().nFov(), 2e-3f) << k;
    }
    const std::string at = "frame " + std::to_string(k);
    ASSERT_NEAR(timer, L("nfovtimer"), 1e-5f) << at;
    ASSERT_NEAR(over, L("noverridetime"), 1e-5f) << at;
    EXPECT_EQ(overriding ? target : nullptr, Local<EntityRef>(kCombatMember, "eoverridelookat").Get()) << at;
  }
  EXPECT_TRUE(held);
  EXPECT_TRUE(ended);
  EXPECT_NEAR(55.0f, Pose().nFov(), 1e-3f);
  // The own character: twice the in speed.
  Kit().SendValues(m_camera, "command_lookat_target_timed(entity,number,number)", EntityRef(m_root), 5.0f, 1.2f);
  CombatFrame();
  EXPECT_NEAR(1.0f - L("nphysframetime") / 0.325f, L("nfovtimer"), 1e-5f);
}

// The sphere clips the edge of a block that the thin ray from the camera's
// last position passes: the view counts as blocked, but with the stick
// turning the camera away (the character standing, no pull running) only
// the turn is reset and no pull starts; turning into it starts one.
TEST_F(CharacterCameraCombatTest, ABlockedViewStillSeenFromTheLastPositionOnlyResetsTheTurn) {
  KeyboardPlayer();
  ResetCombat();
  Box(Vector(0.6f, 1.25f, -2.0f), Vector(0.5f, 2.0f, 0.05f));
  Stick(-0.5f, 0.0f);
  Settle(Vector(0.0f, 1.3f, -3.75f));
  SetLocal(kCombatMember, "nactualrotatepos", -0.2f);
  CombatFrame();
  EXPECT_TRUE(Local<bool>(kCombatMember, "tcanstillsee"));
  EXPECT_FLOAT_EQ(0.0f, L("nactualrotatepos")) << "the turn reset";
  EXPECT_FLOAT_EQ(0.0f, L("npulllefttime"));
  EXPECT_FLOAT_EQ(0.0f, L("npullrighttime"));
  EXPECT_FALSE(Local<bool>(kCombatMember, "tquarantineleft"));
  EXPECT_FALSE(Local<bool>(kCombatMember, "tquarantineright"));
  Stick(0.5f, 0.0f);
  Settle(Vector(0.0f, 1.3f, -3.75f));
  SetLocal(kCombatMember, "nactualrotatepos", 0.2f);
  CombatFrame();
  EXPECT_FLOAT_EQ(0.1f, L("npulllefttime") + L("npullrighttime")) << "a pull starts";
  EXPECT_TRUE(Local<bool>(kCombatMember, "tquarantineleft") || Local<bool>(kCombatMember, "tquarantineright"));
}

}  // namespace
}  // namespace cameratest
