// CharacterCamera's exploration state over the written state manager, data
// collector, camera AI, definition, transitions and InputCtrl on a real
// physics world (the PhysX layer over Bullet): the entry from the
// controller's pose and the blend-in, the pause guard, the distance and its
// catch-up, steering by the AI, the stick and the mouse, the transition
// gate and the pitch limits, the collision passes, the manipulator's update,
// the aim and teleport messages and the frame without a state manager.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "tests/game/cameras/charactercamerafixture.h"
#include "tests/support/cameradoubles.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"

namespace cameratest {
namespace {

const float kExplPi = 3.14159265f;

// The view direction of a yaw and a pitch (positive looks down).
Vector ExplLook(float yaw, float pitch) {
  return Vector(std::sin(yaw), -std::tan(pitch), std::cos(yaw)).GetNormalized();
}
Quat ExplYawQuat(float radians) { return Quat(0.0f, std::sin(radians / 2), 0.0f, std::cos(radians / 2)); }
Vector ExplForward(const Quat& q) { return q.Rotate(Vector(0.0f, 0.0f, 1.0f)); }
void ExplNear(const Vector& expected, const Vector& got, const std::string& at, float tolerance = 1e-4f) {
  EXPECT_NEAR(expected.x, got.x, tolerance) << at;
  EXPECT_NEAR(expected.y, got.y, tolerance) << at;
  EXPECT_NEAR(expected.z, got.z, tolerance) << at;
}
std::string ExplArg(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(v));
  return text;
}

// What reached the combat manipulator, "<message>(<arguments>)".
std::vector<std::string>& ManipulatorUpdates() {
  static std::vector<std::string> lines;
  return lines;
}

class CharacterCameraExplorationTest : public CharacterCameraTest {
protected:
  void SetUp() override {
    CharacterCameraTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(1u | 4u);
    Set(m_kit->Library(24), "g_ePhysicsWorld", m_physics->World());
    ManipulatorUpdates().clear();
    Kit().WatchDeliveries({"CameraCharacterCombatManipulator"}, [](const ScriptDelivery& d) {
      const std::string line = ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells);
      const size_t colon = line.find(": ");
      if (colon != std::string::npos && line.compare(colon + 2, 15, "command_update(") == 0)
        ManipulatorUpdates().push_back(line.substr(colon + 2));
    });
    Load();
  }
  void TearDown() override {
    m_physics.reset();
    CharacterCameraTest::TearDown();
  }
  // The wanted values the tests start from: 3.5 m away, the look-at point
  // 1.2 m over the hero's feet, a view of 60 degrees, pitch within [-1, 1].
  void WantDefaults() {
    CameraCharacterState cs = Cs();
    cs.nDistance() = 3.5f;
    cs.nLookAtOffsetY() = 1.2f;
    cs.nLookAtOffsetX() = 0.0f;
    cs.nVerticalFOV() = 60.0f;
    cs.nPitchMin() = -1.0f;
    cs.nPitchMax() = 1.0f;
  }
  // Activation, the combat entry's one update, then exploration's entry
  // from the controller's pose; beforeEntry runs once the combat reset
  // entry (which places the controller) has ended.
  void Explore(const std::function<void()>& beforeEntry = nullptr) {
    Activate(0);
    WantDefaults();
    Frame();
    if (beforeEntry) beforeEntry();
    Update();
    Frame();
    ASSERT_EQ((std::vector<int>{0, kBaseStateMember, kExplorationMember}), Blocks());
    ManipulatorUpdates().clear();
  }
  // A player on keyboard and mouse, or on the keyboard alone (who steers by
  // the keyboard's camera stick).
  void KeyboardPlayer(bool keyboardOnly) {
    Entity* settings = Make("SettingsState", "settings");
    Entity* gameState = Make("GameStateCtrl", "gameState");
    Set(gameState, "_eSettingsState", settings);
    Set(m_kit->Library(17), "m_eGameStateCtrl", gameState);
    Kit().Send(settings, "initialize_local");
    Kit().SendValues(gameState, "command_set_keyboard_only(truth)", keyboardOnly);
    SetMetaDevice(2);
  }
  void Stick(float x, float y) { Set(m_input, "_vKeyboardCameraStick", Vector(x, y, 0.0f)); }
  CameraData Pose() { return Get<CameraData>(m_camera, "_sCameraData"); }
  float Distance() { return Get<float>(m_camera, "_nActualDistance"); }
  CatchUpData CatchUp() { return Get<CatchUpData>(m_camera, "m_CatchUpData"); }
  // Where the camera stands for the wanted yaw and pitch at the present
  // distance, the look-at point straight over the hero.
  Vector Placed(const Vector& hero) {
    const CameraCharacterState cs = Cs();
    return hero + Vector(0.0f, cs.nLookAtOffsetY(), 0.0f) - ExplLook(cs.nYaw(), cs.nPitch()) * Distance();
  }
  std::string ExpectedUpdate() {
    const Vector n = Get<Vector>(m_camera, "_vLastHitNormal");
    return "command_update(" + ExplArg(Distance()) + ",(" + ExplArg(n.x) + "," + ExplArg(n.y) + "," + ExplArg(n.z) + "))";
  }
  size_t AIUpdates() {
    size_t n = 0;
    for (const std::string& line : CompanionLog()) n += line.compare(0, 18, "ai command_update(") == 0 ? 1 : 0;
    return n;
  }
  CollisionBoxNode* Wall(const Vector& at, const Vector& half) {
    CollisionBoxNode* box = m_physics->Box(at, half);
    m_physics->Step(1.0f / 60.0f);
    return box;
  }

  std::unique_ptr<PhysicsScene> m_physics;
};

// Entry with the controller facing +X: yaw pi/2, pitch 0.1, the blend
// starting from the controller's pose and field of view; halfway there at
// 0.35 s (PowerSmooth(0.5) is 0.5), on the follow pose from 0.7 s on. Each
// frame tells the manipulator the distance and the last hit normal.
TEST_F(CharacterCameraExplorationTest, EntryTakesTheControllersPoseAndBlendsInOverItsTime) {
  const Vector start(5.0f, 3.0f, -2.0f);
  ASSERT_NEAR(1.0f, ExplForward(ExplYawQuat(-kExplPi / 2)).x, 1e-5f);
  Explore([&] {
    Set(m_ctrl, "worldPos", start);
    Set(m_ctrl, "worldOrient", ExplYawQuat(-kExplPi / 2));
    Set(m_ctrl, "fovVertical", 40.0f);
  });
  EXPECT_NEAR(kExplPi / 2, Cs().nYaw(), 1e-5f);
  EXPECT_FLOAT_EQ(0.1f, Cs().nPitch());
  EXPECT_TRUE(Get<bool>(m_camera, "m_tIsActive"));
  EXPECT_EQ(0, Get<int32_t>(m_camera, "m_iActiveStateMode"));
  EXPECT_FLOAT_EQ(40.0f, Local<float>(kExplorationMember, "ninitialfov"));
  ExplNear(start, Local<Vector>(kExplorationMember, "vinitialpos"), "blend start");

  const Vector target = Vector(0.0f, 1.2f, 0.0f) - ExplLook(kExplPi / 2, 0.1f) * 3.5f;
  Frame(0.35f);
  Update();
  EXPECT_NEAR(0.5f, Local<float>(kExplorationMember, "ninitialblendpos"), 1e-5f);
  ExplNear((start + target) * 0.5f, Pose().vWorldPos(), "halfway");
  EXPECT_NEAR(50.0f, Pose().nFov(), 1e-3f);
  // The two orientations share their heading: halfway is half the pitch.
  ExplNear(ExplLook(kExplPi / 2, 0.05f), ExplForward(Pose().qWorldOrient()), "halfway view");
  EXPECT_NEAR(1.0f, Quat(Pose().qWorldOrient()).LengthSquared(), 1e-4f);
  Frame(0.35f);
  Update();
  ExplNear(target, Pose().vWorldPos(), "blended in");
  ExplNear(ExplLook(kExplPi / 2, 0.1f), ExplForward(Pose().qWorldOrient()), "view");
  EXPECT_FLOAT_EQ(60.0f, Pose().nFov());
  Frame(0.1f);
  Update();
  ExplNear(target, Pose().vWorldPos(), "followed");
  EXPECT_FLOAT_EQ(3.5f, Get<float>(m_camera, "m_nLastDistance"));
  EXPECT_EQ((std::vector<std::string>(3, "command_update(3.5,(0,0,0))")), ManipulatorUpdates());
}

// Paused (a game step of 0): the first frame is computed once, with no
// turning; later paused frames change nothing, the blend included; the
// first frame with time goes on. The mouse player's speed is the mouse
// speed, and the AI never steers him.
TEST_F(CharacterCameraExplorationTest, ThePauseGuardComputesTheFirstPausedFrameOnly) {
  KeyboardPlayer(false);
  Explore();
  Frame(1.0f);
  Update();
  const Vector placed = Pose().vWorldPos();
  Set(m_input, "_vMouseSpeed", Vector(0.5f, 0.25f, 0.0f));
  ManipulatorUpdates().clear();
  const float yaw = Cs().nYaw(), pitch = Cs().nPitch();
  m_kit->SetTimeMultiplier(0.0f);
  Frame(0.25f);
  CameraData pose = Pose();
  pose.vWorldPos() = Vector(9, 9, 9);
  Update();
  ExplNear(placed, Pose().vWorldPos(), "computed once");
  EXPECT_FLOAT_EQ(yaw, Cs().nYaw()) << "no turning without time";
  pose.vWorldPos() = Vector(9, 9, 9);
  Update();
  Frame(0.25f);
  Update();
  ExplNear(Vector(9, 9, 9), Pose().vWorldPos(), "later paused frames");
  EXPECT_EQ(1u, ManipulatorUpdates().size());
  m_kit->SetTimeMultiplier(1.0f);
  Frame(0.25f);
  Update();
  EXPECT_NEAR(yaw + 2.0f * 0.5f * 0.25f, Cs().nYaw(), 1e-5f) << "heading maximum speed x mouse x step";
  EXPECT_NEAR(pitch - 2.0f * 0.25f * 0.25f, Cs().nPitch(), 1e-5f);
  ExplNear(Placed(Vector(0, 0, 0)), Pose().vWorldPos(), "placed again");
  // No stick, fall-behind allowed: still no AI for a mouse player.
  Entity* item = Make("CharacterCameraDBItem", "item");
  Set(item, "m_tAllowFallbehind", true);
  Set(m_stateManager, "m_eCurrentState", item);
  Set(m_input, "_vMouseSpeed", Vector(0.0f, 0.0f, 0.0f));
  CameraDoubleLog().clear();
  for (int i = 0; i < 6; ++i) {
    Frame(0.25f);
    Update();
  }
  EXPECT_EQ(0u, AIUpdates());
}

// With a PlayerCameraCtrlDef as the definition, the pitch values come from
// its own positions (maximum speed #3); the heading's from the positions a
// CharacterCameraDef has them at (#0, the same on both).
TEST_F(CharacterCameraExplorationTest, APlayerCameraDefinitionGivesThePitchValuesByItsType) {
  Entity* def = Make("PlayerCameraCtrlDef", "player def");
  ASSERT_NE(nullptr, def);
  Set(def, "m_nHeadingMaxSpeed", 1.5f);
  Set(def, "m_nPitchMaxSpeed", 3.0f);
  Set(m_def, "m_nPitchMaxSpeed", 7.0f);
  KeyboardPlayer(false);
  Explore();
  Frame(1.0f);
  Update();
  Set(m_camera, "_eDef", def);
  Set(m_input, "_vMouseSpeed", Vector(0.2f, 0.1f, 0.0f));
  const float yaw = Cs().nYaw(), pitch = Cs().nPitch();
  Frame(0.25f);
  Update();
  EXPECT_NEAR(yaw + 1.5f * 0.2f * 0.25f, Cs().nYaw(), 1e-5f);
  EXPECT_NEAR(pitch - 3.0f * 0.1f * 0.25f, Cs().nPitch(), 1e-5f);
}

// A shorter wanted distance is taken at once. A longer one waits until the
// camera has moved more than 0.2 m from the last colliding pose, or turned
// away from it (|yaw + its heading| > 0.5, a sum as written), then follows
// t^2 / 10 of the way each frame and arrives after sqrt(10) s.
TEST_F(CharacterCameraExplorationTest, DistanceShortensAtOnceAndCatchesUpOnlyWhenAllowed) {
  Explore();
  Frame(1.0f);
  Update();
  Cs().nDistance() = 2.0f;
  Frame(0.25f);
  Update();
  EXPECT_FLOAT_EQ(2.0f, Distance());
  // The last collision here, looking along the same heading (yaw 0).
  CameraData kept = Get<CameraData>(m_camera, "m_CollisionCameraData");
  kept.vWorldPos() = Pose().vWorldPos();
  kept.qWorldOrient() = Pose().qWorldOrient();
  CatchUpData catchUp = CatchUp();
  catchUp.tAllowed() = false;
  Cs().nDistance() = 4.0f;
  for (int i = 0; i < 4; ++i) {
    Frame(0.25f);
    Update();
  }
  EXPECT_FLOAT_EQ(2.0f, Distance()) << "not allowed yet";
  EXPECT_FALSE(CatchUp().tAllowed());
  EXPECT_FLOAT_EQ(0.0f, CatchUp().nAccTime());
  // A turn of the heading by 0.6 rad allows it.
  Cs().nYaw() = 0.6f;
  float expected = 2.0f, last = 2.0f;
  for (int i = 1; i <= 14; ++i) {
    Frame(0.25f);
    Update();
    const float t = 0.25f * i, f = t * t / 10.0f;
    expected = f > 1.0f ? 4.0f : 4.0f * f + (1.0f - f) * expected;
    EXPECT_NEAR(expected, Distance(), 1e-4f) << t;
    EXPECT_GE(Distance(), last);
    last = Distance();
    if (t < 3.1f) {
      EXPECT_LT(Distance(), 4.0f) << t;
    }
  }
  EXPECT_FLOAT_EQ(4.0f, Distance()) << "after sqrt(10) s";
  // Moving more than 0.2 m from the colliding pose allows it too.
  Cs().nDistance() = 2.0f;
  Frame(0.25f);
  Update();
  Cs().nYaw() = 0.0f;
  kept.vWorldPos() = Pose().vWorldPos();
  kept.qWorldOrient() = ExplYawQuat(0.0f);
  catchUp.tAllowed() = false;
  Cs().nDistance() = 4.0f;
  Frame(0.25f);
  Update();
  EXPECT_FALSE(CatchUp().tAllowed()) << "0.15 m away";
  Set(m_hero, "worldPos", Vector(0.3f, 0.0f, 0.0f));
  Frame(0.25f);
  Update();
  Frame(0.25f);
  Update();
  EXPECT_TRUE(CatchUp().tAllowed());
  EXPECT_GT(Distance(), 2.0f);
}

// The stick gives the player control for the sticky second, then the AI
// steers again (fall-behind allowed); the heading speed ramps up on the
// half bell; a stick inside the dead zone still takes control but does not
// turn. A transition that forbids input and is not done stops turning. The
// pitch's maximum is applied last.
TEST_F(CharacterCameraExplorationTest, StickControlStickinessTransitionsAndPitchLimits) {
  KeyboardPlayer(true);
  Entity* item = Make("CharacterCameraDBItem", "item");
  Set(item, "m_tAllowFallbehind", true);
  Explore();
  Set(m_stateManager, "m_eCurrentState", item);
  CameraDoubleLog().clear();
  Frame(0.25f);
  Update();
  EXPECT_EQ(1u, AIUpdates()) << "no stick: the AI steers";
  const auto frame = [&](float x) {
    Stick(x, 0.0f);
    CameraDoubleLog().clear();
    Frame(0.25f);
    Update();
    return AIUpdates();
  };
  // Inside the dead zone: control taken, no turn.
  Set(m_def, "m_nHeadingDeadZone", 0.5f);
  float yaw = Cs().nYaw();
  EXPECT_EQ(0u, frame(0.4f));
  EXPECT_EQ(0u, frame(0.4f));
  EXPECT_FLOAT_EQ(yaw, Cs().nYaw());
  Set(m_def, "m_nHeadingDeadZone", 0.0f);
  EXPECT_EQ(0u, frame(1.0f));
  EXPECT_NEAR(yaw, Cs().nYaw(), 1e-6f) << "the ramp starts at 0";
  EXPECT_EQ(0u, frame(1.0f));
  EXPECT_NEAR(yaw + 2.0f * 0.146447f * 0.25f, Cs().nYaw(), 1e-5f) << "e(0.25)";
  // Released: the player keeps control for a second, then the AI.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0u, frame(0.0f)) << i;
  EXPECT_EQ(1u, frame(0.0f));
  for (int i = 0; i < 4; ++i) frame(1.0f);
  // A running transition without user input: no turning until it is done.
  Entity* transition = Make("CameraCharacterTransition", "transition");
  Set(transition, "m_nTransitionDuration", 100.0f);
  CameraCharacterState to = Get<CameraCharacterState>(m_stateManager, "m_CameraCharacterStateTo");
  to.nDistance() = 3.5f;
  to.nLookAtOffsetY() = 1.2f;
  Set(m_stateManager, "m_eTransition", transition);
  yaw = Cs().nYaw();
  frame(1.0f);
  frame(1.0f);
  EXPECT_FLOAT_EQ(yaw, Cs().nYaw()) << "the transition forbids input";
  Set(transition, "m_tAllowUserInputDuringTransition", true);
  frame(1.0f);
  EXPECT_GT(std::fabs(Cs().nYaw() - yaw), 0.1f) << "allowed";
  Set(transition, "m_tAllowUserInputDuringTransition", false);
  Set(transition, "m_tTransitionDone", true);
  yaw = Cs().nYaw();
  frame(1.0f);
  EXPECT_GT(std::fabs(Cs().nYaw() - yaw), 0.1f) << "done";
  Set(m_stateManager, "m_eTransition", static_cast<Entity*>(nullptr));
  // Pitch limits: within them, and the maximum last when they cross.
  const struct {
    float pitch, low, high, expected;
  } limits[] = {{0.8f, -0.2f, 0.5f, 0.5f}, {-0.6f, -0.2f, 0.5f, -0.2f}, {0.3f, 0.4f, 0.2f, 0.2f}, {0.0f, 0.4f, 0.2f, 0.2f}};
  for (const auto& l : limits) {
    Cs().nPitch() = l.pitch;
    Cs().nPitchMin() = l.low;
    Cs().nPitchMax() = l.high;
    frame(0.0f);
    EXPECT_FLOAT_EQ(l.expected, Cs().nPitch()) << l.pitch << " in [" << l.low << ", " << l.high << "]";
    ExplNear(ExplLook(Cs().nYaw(), l.expected), ExplForward(Pose().qWorldOrient()), "the view takes the pitch", 1e-3f);
  }
}

// A wall behind the hero pulls the camera in at once: the line check's
// plane-clearing distance, then the sphere check; the collision resets the
// catch-up and keeps the colliding pose; the manipulator hears the distance
// and the wall's normal. A wall right at the hero leaves the 0.1 m floor.
TEST_F(CharacterCameraExplorationTest, WallsPullTheCameraInAndResetTheCatchUp) {
  Explore();
  Frame(1.0f);
  Update();
  ASSERT_FLOAT_EQ(3.5f, Distance());
  Cs().nPitch() = 0.0f;
  Cs().nPitchMin() = 0.0f;
  Cs().nPitchMax() = 0.0f;
  CatchUpData catchUp = CatchUp();
  catchUp.tAllowed() = true;
  catchUp.nAccTime() = 1.0f;
  Wall(Vector(0.0f, 1.0f, -2.5f), Vector(5.0f, 5.0f, 0.5f));
  ManipulatorUpdates().clear();
  Frame(0.25f);
  Update();
  // The face at z -2: 3.5 - (0.2 + 1.5) by the line check, the sphere
  // check then takes at most half a metre more.
  EXPECT_LT(Distance(), 1.8f + 0.03f);
  EXPECT_GT(Distance(), 1.8f - 0.5f);
  EXPECT_TRUE(Local<bool>(kExplorationMember, "tcolldetected"));
  EXPECT_FALSE(CatchUp().tAllowed());
  EXPECT_FLOAT_EQ(0.0f, CatchUp().nAccTime());
  ExplNear(Vector(0.0f, 0.0f, 1.0f), Get<Vector>(m_camera, "_vLastHitNormal"), "the wall's normal", 1e-3f);
  ExplNear(Placed(Vector(0, 0, 0)), Pose().vWorldPos(), "placed at the shorter distance");
  EXPECT_GT(Pose().vWorldPos()->z, -2.0f) << "in front of the wall";
  const CameraData kept = Get<CameraData>(m_camera, "m_CollisionCameraData");
  ExplNear(Pose().vWorldPos(), kept.vWorldPos(), "the colliding pose kept");
  EXPECT_FLOAT_EQ(Distance(), Get<float>(m_camera, "m_nLastDistance"));
  EXPECT_EQ((std::vector<std::string>{ExpectedUpdate()}), ManipulatorUpdates());
  // Still there: the distance holds while the catch-up is not allowed.
  const float held = Distance();
  Frame(0.25f);
  Update();
  EXPECT_NEAR(held, Distance(), 1e-4f);
  // A wall just behind the look-at point: the floor.
  Wall(Vector(0.0f, 1.0f, -0.55f), Vector(5.0f, 5.0f, 0.5f));
  Frame(0.25f);
  Update();
  EXPECT_FLOAT_EQ(0.1f, Distance());
}

// command_set_in_vector aims at once: yaw and pitch of the vector, the
// wanted distance when the present one is shorter, the pose written and the
// controller placed without a blend. A teleport aims along the new facing,
// looking slightly down.
TEST_F(CharacterCameraExplorationTest, SetInVectorAndTeleportAimAtOnce) {
  Set(m_ctrl, "worldPos", Vector(20.0f, 20.0f, 20.0f));
  Explore();
  Set(m_camera, "_nActualDistance", 2.0f);
  const Vector in = Vector(1.0f, -0.5f, 0.0f).GetNormalized();
  Kit().SendValues(m_camera, "command_set_in_vector(vector)", in);
  EXPECT_NEAR(kExplPi / 2, Cs().nYaw(), 1e-5f);
  EXPECT_NEAR(std::atan(0.5f / std::sqrt(1.25f)), Cs().nPitch(), 1e-5f);
  EXPECT_FLOAT_EQ(3.5f, Distance());
  EXPECT_FLOAT_EQ(3.5f, Get<float>(m_camera, "m_nLastDistance"));
  const Vector placed = Placed(Vector(0, 0, 0));
  ExplNear(placed, Pose().vWorldPos(), "the pose");
  ExplNear(in, ExplForward(Pose().qWorldOrient()), "looking along the vector");
  ExplNear(placed, Get<Vector>(m_ctrl, "worldPos"), "the controller, at once");
  ExplNear(in, ExplForward(Get<Quat>(m_ctrl, "worldOrient")), "the controller's view", 1e-4f);
  // Facing -Z after the teleport: the camera behind him (+Z), above the
  // look-at point, looking down 0.2 in 1.
  Kit().SendValues(m_camera, "command_player_teleported(quaternion)", ExplYawQuat(kExplPi));
  const Vector down = Vector(0.0f, -0.2f, -1.0f).GetNormalized();
  ExplNear(down, ExplForward(Pose().qWorldOrient()), "along the new facing");
  EXPECT_GT(Pose().vWorldPos()->z, 3.0f);
  EXPECT_GT(Pose().vWorldPos()->y, 1.2f);
  EXPECT_NEAR(-std::atan(down.y), Cs().nPitch(), 1e-5f) << "the arc tangent of the unit vector's height";
}

// Without a state manager there are no wanted values: the frame keeps the
// last pose and sends nothing on.
TEST_F(CharacterCameraExplorationTest, NoStateManagerKeepsTheLastPose) {
  Explore();
  Frame(1.0f);
  Update();
  const Vector placed = Pose().vWorldPos();
  Set(m_camera, "_eStateManager", static_cast<Entity*>(nullptr));
  ManipulatorUpdates().clear();
  CameraDoubleLog().clear();
  Set(m_hero, "worldPos", Vector(3.0f, 0.0f, 3.0f));
  Frame(0.25f);
  Update();
  ExplNear(placed, Pose().vWorldPos(), "kept");
  EXPECT_TRUE(ManipulatorUpdates().empty());
  EXPECT_EQ(Lines(), CompanionLog());
  // A node that is not a state manager has no camera state either.
  Set(m_camera, "_eStateManager", m_ai);
  Frame(0.25f);
  Update();
  ExplNear(placed, Pose().vWorldPos(), "kept");
  EXPECT_TRUE(ManipulatorUpdates().empty());
}

}  // namespace
}  // namespace cameratest
