// CameraCharacterSetPos (398): its registration against the tables, the
// activation rules (ignore point, same point, escape variant), the damped
// view inside the attach point's cone, the slides along the attach point's
// axes within [-MinMove, MaxMove], and the escapes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/cameras/camerabase_qrx.h"
#include "game/cameras/cameractrl_qrx.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/cameras/camerafixture.h"
#include "tests/support/cameradoubles.h"
#include "tests/support/registrationcheck.h"

namespace cameratest {
namespace {

// The followed character: a placed pivot with a player controller.
struct SetPosHero : ScriptModule<SetPosHero> {};
const SetPosHero::Property<EntityRef> kSetPosHeroPlayerCtrl{"m_ePlayerCtrl:entity", nullptr, nullptr, 3};
const int kSetPosHeroIndex = 611;

ExpectedMember SpHandler(const char* name, std::vector<std::string> params, uint32_t id = 0, int block = 0) {
  return ExpectedMember{name, EXPECT_HANDLER, 3, std::move(params), block, id, 398};
}
ExpectedMember SpFunction(const char* name, std::vector<std::string> params) {
  return ExpectedMember{name, EXPECT_FUNCTION, 1, std::move(params), -1, 0, 398};
}

REGISTRATION_TABLE(398) {
  const char* const kEvent[] = {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"};
  const std::vector<std::string> move = {"nMoveSpeed:number", "vLookAtDir:vector"};
  const std::vector<std::string> moveX = {"nMoveSpeed:number", "vLookAtDir:vector", "nheadingcharacter:number",
                                          "nheadingattachpoint:number", "nsignedangle:number", "ndirfact:number",
                                          "<return>:number"};
  std::vector<std::string> moveYZ = move;
  moveYZ.push_back("<return>:number");
  return {{"CameraCharacterSetPos", 398, "Node", "CameraBase", false, false},
          {{"m_iCameraId", "integer", "0", nullptr, 3},
           {"m_tIsActive", "truth", "false", nullptr, 3},
           {"m_tLockInput", "truth", "false", nullptr, 3},
           {"_sCameraData", "CameraData", nullptr, nullptr, 3},
           {"_eCharacterRoot", "Entity", nullptr, nullptr, 3},
           {"_eCameraAttachPoint", "Entity", nullptr, nullptr, 3},
           {"_nPitch", "number", nullptr, nullptr, 3},
           {"_nHeading", "number", nullptr, nullptr, 3},
           {"_nYOffset", "number", "0.0", nullptr, 3},
           {"_nXOffset", "number", "0.0", nullptr, 3},
           {"_nZOffset", "number", "0.0", nullptr, 3}},
          {{"_root", EXPECT_ROOT, 3, {"tignore:truth", "vlookatdir:vector", "vlookatdir:vector"}, -1, 0, 398},
           {"command_get_camera_data", EXPECT_HANDLER, 3, {"<return>:CameraData"}, 0, 0x8953AAA5u, 104},
           {"command_register__as_game_event_scene_listener", EXPECT_HANDLER, 3, {}, 0, 0, 104},
           {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3,
            std::vector<std::string>(std::begin(kEvent), std::end(kEvent)), 0, 0, 104},
           SpHandler("initialize_local", {}),
           SpHandler("command_activate(entity,entity)", {"eCharacterRoot:Entity", "eCameraAttachPoint:Entity"}, 0x92C8A0B0u),
           SpHandler("command_reactivate(entity,entity)", {"eCharacterRoot:Entity", "eCameraAttachPoint:Entity"}),
           SpHandler("command_deactivate", {}),
           {"StateActive", EXPECT_STATE, 3,
            {"vlookatdir:vector", "qt:quaternion", "nnewpitch:number", "nnewheading:number", "ncamchardist:number"}, -1, 0,
            398},
           SpHandler("command_update_camera", {}, 0xDAA27FBEu, 8),
           SpFunction("MoveTowardX", moveX),
           SpFunction("MoveAwayX", moveX),
           SpFunction("MoveTowardY", moveYZ),
           SpFunction("MoveAwayY", moveYZ),
           SpFunction("MoveTowardZ", moveYZ),
           SpFunction("MoveAwayZ", moveYZ),
           SpFunction("ClampAngleToMinMax", {"nAngle1:number", "nAngleBase:number", "nAngleMinMax:number",
                                             "nsignedanglenumber:number", "<return>:number"}),
           SpFunction("TestForEscapeCameras", {"<return>:truth"}),
           SpFunction("AngleDiffPitchQuaternion", {"vLookAtDir:vector", "q2:quaternion", "npitch1:number", "npitch2:number",
                                                   "nsignedanglenumber:number", "<return>:number"}),
           SpFunction("AngleDiffHeadingQuaternion", {"vLookAtDir:vector", "q2:quaternion", "nheading1:number",
                                                     "nheading2:number", "nsignedanglenumber:number", "<return>:number"}),
           SpFunction("GetSpeedFactor", {"nOldAngle:number", "nNewAngle:number", "nanglediff:number", "<return>:number"}),
           SpFunction("AngleDiffPitch", {"vDir:vector", "npitchdir:number", "<return>:number"}),
           SpFunction("AngleDiffHeading", {"vDir:vector", "<return>:number"})}};
}

// The orientation whose view direction has heading h.
Quat SpYaw(float h) { return Quat(0.0f, std::sin(-h / 2), 0.0f, std::cos(-h / 2)); }

class SetPosCameraTest : public CameraTest {
protected:
  void SetUp() override {
    CameraTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(nullptr, RegisterScriptModule<SetPosHero>(ScriptModuleHeader("SetPosHero", kSetPosHeroIndex).Base("PivotNode"),
                                                        {RootBlock<SharedRoot<SetPosHero>>()}));
    m_ctrl = Make("CameraCtrl", "ctrl", "Camera");
    ASSERT_NE(nullptr, m_ctrl);
    Kit().Send(m_ctrl, "initialize_local");
    m_camera = Make("CameraCharacterSetPos", "setpos", "Node", CastToNodeClass(m_ctrl));
    ASSERT_NE(nullptr, m_camera);
    Kit().Send(m_camera, "initialize_local");
    m_playerCtrl = Make("SetPosHero", "player ctrl", "PivotNode");
    m_hero = Make("SetPosHero", "hero", "PivotNode");
    Set(m_hero, "m_ePlayerCtrl", m_playerCtrl);
    m_point = Point("point", Vector(0, 0, 0), Quat::Identity());
  }
  // An attach point at position facing orient, with escape distances that
  // keep the camera on it.
  Entity* Point(const char* name, const Vector& position, const Quat& orient) {
    Entity* point = Make("CameraAttachPoint", name, "PivotNode");
    Set(point, "worldPos", position);
    Set(point, "worldOrient", orient);
    Set(point, "m_nMaxDistance", 100.0f);
    return point;
  }
  void Activate(Entity* point) {
    ASSERT_TRUE(Kit().SendValues(m_camera, "command_activate(entity,entity)", EntityRef(m_hero), EntityRef(point)));
  }
  // One frame of dt: the clocks (the state's body runs), then the update.
  void Update(float dt) {
    m_kit->Step(dt);
    ASSERT_TRUE(Kit().Send(m_camera, "command_update_camera"));
  }
  void Hero(const Vector& position) { Set(m_hero, "worldPos", position); }
  CameraData Data() { return Get<CameraData>(m_camera, "_sCameraData"); }
  Vector View() { return Quat(Data().qWorldOrient()).Rotate(Vector(0, 0, 1)); }
  float Num(const char* name) { return Get<float>(m_camera, name); }

  Entity* m_ctrl = nullptr;
  Entity* m_camera = nullptr;
  Entity* m_playerCtrl = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_point = nullptr;
};

void ExpectVec(const Vector& expected, const Vector& got, float eps, const std::string& at = "") {
  EXPECT_NEAR(expected.x, got.x, eps) << at;
  EXPECT_NEAR(expected.y, got.y, eps) << at;
  EXPECT_NEAR(expected.z, got.z, eps) << at;
}

TEST_F(SetPosCameraTest, RegistersAsTypeFourWithItsOwnActivationId) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(398));
  EXPECT_EQ(4, Get<int32_t>(m_camera, "m_iCameraId"));
  EXPECT_EQ(m_camera, CameraOfCtrl(*m_kit, m_ctrl, 4));
  // The three activations are three messages.
  const uint32_t setPos = ScriptMessageId("command_activate(entity,entity)");
  EXPECT_EQ(0x92C8A0B0u, setPos);
  EXPECT_EQ(setPos, ScriptMessageId(cameractrl::kSetPosCameraActivate.GetSignature()));
  EXPECT_NE(setPos, ScriptMessageId(cameractrl::kCharacterCameraActivate.GetSignature()));
  EXPECT_NE(setPos, ScriptMessageId(cameractrl::kActivate.GetSignature()));
}

// Activation puts the camera on the point looking at the look-at point; an
// update with a wide cone and a fast approach keeps looking there, and the
// orientation turns +Z to (sin h cos p, -sin p, cos h cos p).
TEST_F(SetPosCameraTest, ActivationLooksAtTheCharacter) {
  Set(m_point, "worldPos", Vector(1, 3, -2));
  Hero(Vector(4, 0, 5));
  Set(m_point, "m_nPitchMaxMin", 1.5f);
  Set(m_point, "m_nHeadingMaxMin", 3.1f);
  Set(m_point, "m_nPitchSpeed", 20.0f);
  Set(m_point, "m_nHeadingSpeed", 20.0f);
  Set(m_point, "m_nMoveAwayDistance", 1.0f);
  Set(m_point, "m_nMoveCloserDistance", 50.0f);
  Activate(m_point);
  EXPECT_EQ(m_point, Ref(m_camera, "_eCameraAttachPoint"));
  EXPECT_EQ(m_hero, Ref(m_camera, "_eCharacterRoot"));
  EXPECT_EQ(Vector(1, 3, -2), Vector(Data().vWorldPos()));
  const Vector look = (Vector(4, 1.2f, 5) - Vector(1, 3, -2)).GetNormalized();
  EXPECT_NEAR(-std::asin(look.y), Num("_nPitch"), 1e-4f);
  EXPECT_NEAR(std::atan2(look.x, look.z), Num("_nHeading"), 1e-4f);
  EXPECT_TRUE(Get<bool>(m_camera, "m_tIsActive"));
  Update(0.1f);
  ExpectVec(Vector(1, 3, -2), Data().vWorldPos(), 1e-5f);
  ExpectVec(look, View(), 1e-4f);
  const float h = Num("_nHeading");
  const float p = Num("_nPitch");
  ExpectVec(Vector(std::sin(h) * std::cos(p), -std::sin(p), std::cos(h) * std::cos(p)), View(), 1e-5f);
}

// Pitch and heading approach the character at the rate of their speeds
// (the step is speed x dt x the remaining angle) and stay inside the cones
// around the attach point's own facing; cone 0 pins them to it.
TEST_F(SetPosCameraTest, DampedViewInsideTheCone) {
  Set(m_point, "worldOrient", SpYaw(0.4f));
  Set(m_point, "m_nMoveAwayDistance", 1.0f);
  Set(m_point, "m_nMoveCloserDistance", 50.0f);
  Hero(Vector(10 * std::sin(1.0f), -1.2f, 10 * std::cos(1.0f)));  // heading 1, level look
  Activate(m_point);
  // Cone 0: the attach point's facing.
  Update(0.1f);
  EXPECT_NEAR(0.4f, Num("_nHeading"), 1e-5f);
  EXPECT_NEAR(0.0f, Num("_nPitch"), 1e-5f);
  ExpectVec(SpYaw(0.4f).Rotate(Vector(0, 0, 1)), View(), 1e-5f);
  // A wide cone: a third of the way at speed 5 for 1/15 s.
  Set(m_point, "m_nHeadingMaxMin", 3.0f);
  Update(1.0f / 15.0f);
  EXPECT_NEAR(0.4f + 0.6f / 3.0f, Num("_nHeading"), 1e-4f);
  // A cone of 0.5: the heading stops at 0.9 however fast it turns.
  Set(m_point, "m_nHeadingMaxMin", 0.5f);
  Set(m_point, "m_nHeadingSpeed", 20.0f);
  Update(0.1f);
  EXPECT_NEAR(0.9f, Num("_nHeading"), 1e-5f);
}

// The slides of a fixed (non-trolley) attach point, move-away 10 and
// move-closer 12: none at 11 m; at 5 m it rises at 0.5 x dt x 15 and backs
// off at 0.5 x dt x 20; far away it lowers and closes in; the offsets stay
// in [-MinMove, MaxMove].
TEST_F(SetPosCameraTest, FixedPointSlidesToKeepItsDistance) {
  struct Case {
    float distance, y, z;
  };
  const float dt = 0.1f;
  const Case cases[] = {{11.0f, 0.0f, 0.0f},
                        {5.0f, 0.5f * dt * 15.0f, -0.5f * dt * 20.0f},
                        {18.0f, -0.5f * dt * 15.0f, 0.5f * dt * 20.0f}};
  for (const Case& c : cases) {
    Entity* point = Point(("p" + std::to_string(c.distance)).c_str(), Vector(0, 0, 0), Quat::Identity());
    Hero(Vector(0, 0, c.distance));
    Activate(point);
    EXPECT_EQ(0.0f, Num("_nYOffset"));
    Update(dt);
    EXPECT_NEAR(c.y, Num("_nYOffset"), 1e-5f) << c.distance;
    EXPECT_NEAR(c.z, Num("_nZOffset"), 1e-5f) << c.distance;
    EXPECT_EQ(0.0f, Num("_nXOffset")) << c.distance;
    ExpectVec(Vector(0, c.y, c.z), Data().vWorldPos(), 1e-5f, std::to_string(c.distance));
  }
  // Backing off for long: the offsets end at +YMaxMove and -ZMinMove.
  Entity* point = Point("limited", Vector(0, 0, 0), Quat::Identity());
  Set(point, "m_nZMinMove", 1.5f);
  Set(point, "m_nYMaxMove", 0.75f);
  Hero(Vector(0, 0, 2));
  Activate(point);
  for (int i = 0; i < 40; ++i) Update(dt);
  EXPECT_FLOAT_EQ(0.75f, Num("_nYOffset"));
  EXPECT_FLOAT_EQ(-1.5f, Num("_nZOffset"));
  ExpectVec(Vector(0, 0.75f, -1.5f), Data().vWorldPos(), 1e-5f);
}

// A trolley attach point slides sideways only by the part of the view
// angle outside the heading cone, along its own right axis.
TEST_F(SetPosCameraTest, TrolleySlidesByTheAngleOutsideTheCone) {
  Set(m_point, "worldOrient", SpYaw(0.3f));
  Set(m_point, "m_tIsTrolleyCam", true);
  Set(m_point, "m_nHeadingMaxMin", 0.5f);
  struct Case {
    float heading, x;
  };
  const float dt = 0.05f;
  const Case cases[] = {{0.6f, 0.0f}, {1.1f, (0.8f - 0.5f) * dt * 20.0f}, {-0.6f, (-0.9f + 0.5f) * dt * 20.0f}};
  for (const Case& c : cases) {
    Hero(Vector(11 * std::sin(c.heading), 0, 11 * std::cos(c.heading)));
    Activate(m_point);
    Kit().Send(m_camera, "command_deactivate");
    Activate(m_point);
    Update(dt);
    EXPECT_NEAR(c.x, Num("_nXOffset"), 1e-4f) << c.heading;
    EXPECT_NEAR(0.0f, Num("_nZOffset"), 1e-6f) << c.heading;
    ExpectVec(SpYaw(0.3f).Rotate(Vector(c.x, 0, 0)), Data().vWorldPos(), 1e-4f, std::to_string(c.heading));
  }
}

// Escapes: too close without an escape point switches the camera off in
// that frame; with one the camera moves there and the character's player
// controller is told; too far uses the far escape point.
TEST_F(SetPosCameraTest, EscapesSwitchPointsOrSwitchOff) {
  Set(m_point, "m_nMinDistance", 2.0f);
  Set(m_point, "m_nMoveAwayDistance", 0.5f);
  Set(m_point, "m_nMoveCloserDistance", 50.0f);
  Hero(Vector(0, 0, 1));
  Activate(m_point);
  Update(0.1f);
  EXPECT_FALSE(Get<bool>(m_camera, "m_tIsActive"));
  EXPECT_EQ(nullptr, Ref(m_camera, "_eCameraAttachPoint"));
  EXPECT_EQ(nullptr, Ref(m_camera, "_eCharacterRoot"));
  EXPECT_EQ(0, Kit().CountReceived(m_playerCtrl, "command_activate_set_pos_camera(entity)"));

  Entity* near = Point("near", Vector(0, 2, -6), Quat::Identity());
  Entity* far = Point("far", Vector(0, 0, 40), Quat::Identity());
  Set(m_point, "m_eMinDistEscapeAttachPoint", near);
  Set(m_point, "m_eMaxDistEscapeAttachPoint", far);
  Set(m_point, "m_nMaxDistance", 30.0f);
  Activate(m_point);
  Update(0.1f);
  EXPECT_TRUE(Get<bool>(m_camera, "m_tIsActive"));
  EXPECT_EQ(near, Ref(m_camera, "_eCameraAttachPoint"));
  EXPECT_EQ(Vector(0, 2, -6), Vector(Data().vWorldPos()));
  EXPECT_EQ(0.0f, Num("_nYOffset"));
  EXPECT_EQ(0.0f, Num("_nZOffset"));
  EXPECT_EQ(1, Kit().CountReceived(m_playerCtrl, "command_activate_set_pos_camera(entity)"));
  // Back on the first point, the character walks off past 30 m.
  Activate(m_point);
  Hero(Vector(0, 0, 35));
  Update(0.1f);
  EXPECT_EQ(far, Ref(m_camera, "_eCameraAttachPoint"));
  EXPECT_EQ(2, Kit().CountReceived(m_playerCtrl, "command_activate_set_pos_camera(entity)"));
  // Reactivation with the current point changes nothing.
  Kit().SendValues(m_camera, "command_reactivate(entity,entity)", EntityRef(m_hero), EntityRef(far));
  EXPECT_EQ(2, Kit().CountReceived(m_playerCtrl, "command_activate_set_pos_camera(entity)"));
}

// The current point's ignore target and the current point itself are
// refused; any other point is taken with the offsets reset.
TEST_F(SetPosCameraTest, IgnorePointAndSamePointChangeNothing) {
  Entity* ignored = Point("ignored", Vector(5, 0, 0), Quat::Identity());
  Entity* other = Point("other", Vector(-5, 0, 0), Quat::Identity());
  Set(m_point, "m_eIgnoreAttach", ignored);
  Hero(Vector(0, 0, 5));
  Activate(m_point);
  Update(0.1f);
  const float y = Num("_nYOffset");
  ASSERT_GT(y, 0.0f);
  Activate(ignored);
  Activate(m_point);
  EXPECT_EQ(m_point, Ref(m_camera, "_eCameraAttachPoint"));
  EXPECT_EQ(y, Num("_nYOffset"));
  EXPECT_EQ(Vector(0, y, Num("_nZOffset")), Vector(Data().vWorldPos()));
  Activate(other);
  EXPECT_EQ(other, Ref(m_camera, "_eCameraAttachPoint"));
  EXPECT_EQ(0.0f, Num("_nYOffset"));
  EXPECT_EQ(Vector(-5, 0, 0), Vector(Data().vWorldPos()));
}

}  // namespace
}  // namespace cameratest
