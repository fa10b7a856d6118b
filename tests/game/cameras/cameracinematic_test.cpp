// CameraCinematic (397) and CameraCinematicToCharacter (400): their
// registrations against the tables, and their shots under a real camera
// controller: the takeover from the shown pose (field of view, position,
// per-frame drift, turning rate), the eased position and the linearly
// blended view, the hold on a moving target, the cut, and the blend back to
// the live character camera.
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

// The character camera the shots start from and return to: a camera of
// type 0 whose pose the test writes.
struct CineCharacterCamera : ScriptModule<CineCharacterCamera, CameraBase> {};
struct CineCharacterRoot : CineCharacterCamera::Block<CineCharacterRoot> {
  void OnInitializeLocal() {
    const EntityRef self(Self());
    Property(camerabase::kCameraId) = 0;
    HANDLER_SEND(PropertyOf(self, kLogicalParentProperty).Get(), cameractrl::kRegisterCamera, self);
  }
};
const int kCineCharacterIndex = 612;

std::vector<std::string> CineEvent() {
  return {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"};
}
std::vector<ExpectedMember> CineInherited() {
  return {{"command_get_camera_data", EXPECT_HANDLER, 3, {"<return>:CameraData"}, 0, 0x8953AAA5u, 104},
          {"command_register__as_game_event_scene_listener", EXPECT_HANDLER, 3, {}, 0, 0, 104},
          {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3, CineEvent(), 0, 0, 104}};
}
std::vector<ExpectedProperty> CineBaseProperties() {
  return {{"m_iCameraId", "integer", "0", nullptr, 3},
          {"m_tIsActive", "truth", "false", nullptr, 3},
          {"m_tLockInput", "truth", "false", nullptr, 3},
          {"_sCameraData", "CameraData", nullptr, nullptr, 3}};
}
ExpectedMember CineHandler(int module, const char* name, std::vector<std::string> params, int block = 0) {
  return ExpectedMember{name, EXPECT_HANDLER, 3, std::move(params), block, 0, module};
}

REGISTRATION_TABLE(397) {
  std::vector<ExpectedProperty> properties = CineBaseProperties();
  properties.push_back({"_ecamera", "Entity", nullptr, nullptr, 3});
  properties.push_back({"_eTarget", "Entity", nullptr, nullptr, 3});
  properties.push_back({"_eLookAt", "Entity", nullptr, nullptr, 3});
  properties.push_back({"_tMoveFlag", "truth", "false", nullptr, 3});
  std::vector<ExpectedMember> members = {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 397}};
  for (const ExpectedMember& m : CineInherited()) members.push_back(m);
  const std::vector<ExpectedMember> own = {
      CineHandler(397, "initialize_local", {}),
      CineHandler(397, "command_move_to_target(number,entity,entity,number,truth)",
                  {"nTravelTime:number", "eLookAt:Entity", "eTarget:Entity", "nFov:number", "tLockInput:truth"}),
      CineHandler(397, "command_cut_to_target(entity,entity,number,truth)",
                  {"eLookat:Entity", "ePos:Entity", "nFov:number", "tLockInput:truth"}),
      {"StateCutToTarget", EXPECT_STATE, 3, {"nFov:number", "vlookat:vector", "vup:vector", "vright:vector"}, -1, 0, 397},
      CineHandler(397, "command_update_camera", {}, 7),
      CineHandler(397, "command_deactivate", {}),
      {"StateMoveToPos", EXPECT_STATE, 3,
       {"nTravelTime:number", "nFov:number", "nstartfov:number", "vstartpos:vector", "vstartvelocity:vector",
        "qstartangvel:quaternion", "vlookat:vector", "vright:vector", "vup:vector", "n:number", "nsloped:number",
        "_scameraposorient:CameraData"},
       -1, 0, 397},
      CineHandler(397, "command_update_camera", {}, 10),
      {"StateAtPos", EXPECT_STATE, 3, {"vlookat:vector", "vright:vector", "vup:vector"}, -1, 0, 397},
      CineHandler(397, "command_update_camera", {}, 12)};
  members.insert(members.end(), own.begin(), own.end());
  return {{"CameraCinematic", 397, "Node", "CameraBase", false, false}, properties, members};
}

REGISTRATION_TABLE(400) {
  std::vector<ExpectedProperty> properties = CineBaseProperties();
  properties.push_back({"_ecamera", "Entity", nullptr, nullptr, 3});
  properties.push_back({"_tMoveFlag", "truth", "false", nullptr, 3});
  std::vector<ExpectedMember> members = {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 400}};
  for (const ExpectedMember& m : CineInherited()) members.push_back(m);
  const std::vector<ExpectedMember> own = {
      CineHandler(400, "initialize_local", {}),
      CineHandler(400, "command_move_to_player(number,truth)", {"nTravelTime:number", "tLockInput:truth"}),
      CineHandler(400, "command_deactivate", {}),
      {"StateMoveToPos", EXPECT_STATE, 3,
       {"nTravelTime:number", "nstartfov:number", "vstartpos:vector", "vstartvelocity:vector", "qstartangvel:quaternion",
        "vlookat:vector", "vright:vector", "vup:vector", "n:number", "nsloped:number", "nfov:number",
        "scameraposorient:CameraData", "scameracharacterposorient:CameraData"},
       -1, 0, 400},
      CineHandler(400, "command_update_camera", {}, 7)};
  members.insert(members.end(), own.begin(), own.end());
  return {{"CameraCinematicToCharacter", 400, "Node", "CameraBase", false, false}, properties, members};
}

const double kCinePi = 3.14159265358979;
double CineHalfBell(double t) {
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return (1 - std::cos(kCinePi * t)) * std::sin(kCinePi * t / 2) / 2;
}
// The orientation of a view direction in doubles-free form: the look frame.
Vector CineView(const Quat& q) { return q.Rotate(Vector(0, 0, 1)); }
Quat CineYaw(float h) { return Quat(0.0f, std::sin(-h / 2), 0.0f, std::cos(-h / 2)); }

void CineExpectVec(const Vector& expected, const Vector& got, float eps, const std::string& at = "") {
  EXPECT_NEAR(expected.x, got.x, eps) << at;
  EXPECT_NEAR(expected.y, got.y, eps) << at;
  EXPECT_NEAR(expected.z, got.z, eps) << at;
}

const float kCineDt = 1.0f / 16.0f;

class CinematicCameraTest : public CameraTest {
protected:
  void BeforeStart() override { UseCameraDoubles(*m_kit); }
  void SetUp() override {
    CameraTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    using R = CineCharacterRoot;
    ASSERT_NE(nullptr, RegisterScriptModule<CineCharacterCamera>(
                           ScriptModuleHeader("CineCharacterCamera", kCineCharacterIndex).Base("Node").Parent("CameraBase"),
                           {Override(RootBlock<R>()), On<&R::OnInitializeLocal>(kInitializeLocalMessage)}));
    Screen(640, 360);
    m_ctrl = Make("CameraCtrl", "ctrl", "Camera");
    ASSERT_NE(nullptr, m_ctrl);
    Kit().Send(m_ctrl, "initialize_local");
    m_character = Child("CineCharacterCamera", "character");
    m_cinematic = Child("CameraCinematic", "cinematic");
    m_back = Child("CameraCinematicToCharacter", "back");
    m_target = Make("CameraAttachPoint", "target", "PivotNode");
    m_lookAt = Make("CameraAttachPoint", "look", "PivotNode");
    Set(m_target, "worldPos", Vector(6, 3, 10));
    Set(m_lookAt, "worldPos", Vector(0, 1, 20));
    Entity* hero = Make("CameraAttachPoint", "hero", "PivotNode");
    Kit().SendValues(m_ctrl, "command_activate(integer,truth,entity)", 0, false, EntityRef(hero));
    Set(m_character, "m_tIsActive", true);
    Character(Vector(0, 2, -4), Quat::Identity(), 50.0f);
    Frame();
    Frame();
  }
  Entity* Child(const char* script, const char* name) {
    Entity* child = Make(script, name, "Node", CastToNodeClass(m_ctrl));
    Kit().Send(child, "initialize_local");
    return child;
  }
  void Character(const Vector& position, const Quat& orient, float fov) {
    CameraData data = Get<CameraData>(m_character, "_sCameraData");
    data.vWorldPos() = position;
    data.qWorldOrient() = orient;
    data.nFov() = fov;
  }
  // One frame: the clocks, then the controller's task (updates and shows).
  void Frame() {
    m_kit->Step(kCineDt);
    m_ctrl->RunScriptTask();
  }
  void Move(float duration, Entity* lookAt, Entity* target, float fov) {
    Kit().SendValues(m_ctrl, "command_start_lookat(number,entity,entity,number,truth)", duration, EntityRef(lookAt),
                     EntityRef(target), fov, true);
  }
  CameraData Out(Entity* camera) { return Get<CameraData>(camera, "_sCameraData"); }
  CameraData Shown() { return Get<CameraData>(m_ctrl, "_sCurrentCameraData"); }
  Vector Pos(Entity* e) { return Get<Vector>(e, "worldPos"); }

  Entity* m_ctrl = nullptr;
  Entity* m_character = nullptr;
  Entity* m_cinematic = nullptr;
  Entity* m_back = nullptr;
  Entity* m_target = nullptr;
  Entity* m_lookAt = nullptr;
};

TEST_F(CinematicCameraTest, RegistrationsMatchTheirTables) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(397));
  EXPECT_EQ(Lines(), CheckRegisteredModule(400));
  EXPECT_EQ(1, Get<int32_t>(m_cinematic, "m_iCameraId"));
  EXPECT_EQ(3, Get<int32_t>(m_back, "m_iCameraId"));
  EXPECT_EQ(m_cinematic, CameraOfCtrl(*m_kit, m_ctrl, 1));
  EXPECT_EQ(m_back, CameraOfCtrl(*m_kit, m_ctrl, 3));
  EXPECT_EQ(m_ctrl, Ref(m_cinematic, "_ecamera"));
  EXPECT_EQ(m_ctrl, Ref(m_back, "_ecamera"));
}

// From a still camera: each frame the position eases from the start to the
// target by HalfBell(n) and the field of view with it; the view blends the
// view shown last frame toward the look-at node by the linear n. At n = 1
// the shot is on the target, looking at the look-at node, and then holds
// there while both move.
TEST_F(CinematicCameraTest, MoveFromAStillCameraReachesTheTargetAndHolds) {
  const Vector start = Pos(m_ctrl);
  ASSERT_EQ(Vector(0, 2, -4), start);
  Move(0.5f, m_lookAt, m_target, 30.0f);
  EXPECT_TRUE(Get<bool>(m_cinematic, "m_tIsActive"));
  EXPECT_TRUE(Get<bool>(m_cinematic, "m_tLockInput"));
  for (int k = 1; k <= 8; ++k) {
    const Vector shownView = CineView(Shown().qWorldOrient());
    Frame();
    const float n = k / 8.0f;
    const float s = float(CineHalfBell(n));
    const Vector expected = start * (1 - s) + Vector(6, 3, 10) * s;
    const std::string at = "frame " + std::to_string(k);
    CineExpectVec(expected, Out(m_cinematic).vWorldPos(), 1e-4f, at);
    EXPECT_NEAR(50.0f * (1 - s) + 30.0f * s, float(Out(m_cinematic).nFov()), 1e-3f) << at;
    const Vector d = (Vector(0, 1, 20) - expected).GetNormalized();
    // The frame of the unnormalised blend, as the camera builds it.
    const Vector look = shownView.GetNormalized() * (1 - n) + d * n;
    const Vector right = Vector(look.z, 0, -look.x).GetNormalized();
    const Quat q = camerabase::OrientFromRows(right, look.Cross(right), look).GetNormalized();
    CineExpectVec(CineView(q), CineView(Out(m_cinematic).qWorldOrient()), 1e-5f, at);
    // Within a degree of the plain blended direction.
    EXPECT_GT(CineView(q).Dot(look.GetNormalized()), 0.9998f) << at;
    // The controller shows the shot.
    CineExpectVec(expected, Pos(m_ctrl), 1e-4f, at);
  }
  CineExpectVec(Vector(6, 3, 10), Out(m_cinematic).vWorldPos(), 1e-5f);
  EXPECT_NEAR(30.0f, float(Out(m_cinematic).nFov()), 1e-5f);
  CineExpectVec((Vector(0, 1, 20) - Vector(6, 3, 10)).GetNormalized(), CineView(Out(m_cinematic).qWorldOrient()), 1e-5f);
  // The hold: target and look-at node move, the shot follows.
  Set(m_target, "worldPos", Vector(-2, 4, 0));
  Set(m_lookAt, "worldPos", Vector(3, 4, 4));
  Frame();
  CineExpectVec(Vector(-2, 4, 0), Out(m_cinematic).vWorldPos(), 1e-5f);
  CineExpectVec(Vector(5, 0, 4).GetNormalized(), CineView(Out(m_cinematic).qWorldOrient()), 1e-5f);
  EXPECT_NEAR(30.0f, float(Out(m_cinematic).nFov()), 1e-5f);
  // Without a look-at node the hold takes the target's orientation.
  Kit().SendValues(m_cinematic, "command_cut_to_target(entity,entity,number,truth)", EntityRef(), EntityRef(m_target), 40.0f,
                   false);
  Set(m_target, "worldOrient", CineYaw(0.7f));
  Frame();
  Frame();
  CineExpectVec(CineYaw(0.7f).Rotate(Vector(0, 0, 1)), CineView(Out(m_cinematic).qWorldOrient()), 1e-5f);
  EXPECT_NEAR(40.0f, float(Out(m_cinematic).nFov()), 1e-5f);
  EXPECT_FALSE(Get<bool>(m_cinematic, "m_tLockInput"));
}

// From a moving, turning camera: the start point drifts on with the shown
// camera's per-frame motion (not scaled by the frame time), which dies away
// with the eased progress; the inherited turning rate dies away linearly.
TEST_F(CinematicCameraTest, MoveFromAMovingCameraDriftsOnAndTheDriftDiesAway) {
  Character(Vector(1, 2, -3), CineYaw(0.2f), 50.0f);
  Frame();
  const Vector velocity = Get<Vector>(m_ctrl, "m_vCamVelocity");
  const Quat turning = Get<Quat>(m_ctrl, "m_qAngularVelocity");
  ASSERT_EQ(Vector(1, 0, 1), velocity);
  ASSERT_GT(std::fabs(turning.y), 0.01f);
  Vector startPos = Pos(m_ctrl);
  Vector startVelocity = velocity;
  Move(0.5f, m_lookAt, m_target, 30.0f);
  for (int k = 1; k <= 8; ++k) {
    const Vector shownView = CineView(Shown().qWorldOrient());
    Frame();
    const float n = k / 8.0f;
    const float s = float(CineHalfBell(n));
    startVelocity = startVelocity * (1 - s);
    startPos = startPos + startVelocity * (1 - s);
    const Vector expected = startPos * (1 - s) + Vector(6, 3, 10) * s;
    const std::string at = "frame " + std::to_string(k);
    CineExpectVec(expected, Out(m_cinematic).vWorldPos(), 1e-4f, at);
    const Vector d = (Vector(0, 1, 20) - expected).GetNormalized();
    const Vector look = shownView.GetNormalized() * (1 - n) + d * n;
    const Vector right = Vector(look.z, 0, -look.x).GetNormalized();
    const Quat q = (camerabase::OrientFromRows(right, look.Cross(right), look) *
                    Quat::Slerp(turning, Quat::Identity(), n))
                       .GetNormalized();
    CineExpectVec(CineView(q), CineView(Out(m_cinematic).qWorldOrient()), 1e-4f, at);
  }
  CineExpectVec(Vector(6, 3, 10), Out(m_cinematic).vWorldPos(), 1e-5f);
}

// A second move during a move starts from the pose shown at that moment,
// with its motion; a travel time of 0 arrives at the first update; without
// a look-at node the move takes the target's orientation.
TEST_F(CinematicCameraTest, SecondMoveRestartsFromTheShownPose) {
  Move(0.5f, m_lookAt, m_target, 30.0f);
  for (int k = 0; k < 4; ++k) Frame();
  Vector startPos = Pos(m_ctrl);
  Vector startVelocity = Get<Vector>(m_ctrl, "m_vCamVelocity");
  const float startFov = Shown().nFov();
  ASSERT_GT(startVelocity.Length(), 0.1f);
  Entity* second = Make("CameraAttachPoint", "second", "PivotNode");
  Set(second, "worldPos", Vector(-5, 0, 0));
  Move(0.25f, m_lookAt, second, 70.0f);
  Frame();
  const float s = float(CineHalfBell(0.25));
  startVelocity = startVelocity * (1 - s);
  startPos = startPos + startVelocity * (1 - s);
  CineExpectVec(startPos * (1 - s) + Vector(-5, 0, 0) * s, Out(m_cinematic).vWorldPos(), 1e-4f);
  EXPECT_NEAR(startFov * (1 - s) + 70.0f * s, float(Out(m_cinematic).nFov()), 1e-3f);

  Set(second, "worldOrient", CineYaw(-1.0f));
  Move(0.0f, nullptr, second, 45.0f);
  Frame();
  CineExpectVec(Vector(-5, 0, 0), Out(m_cinematic).vWorldPos(), 1e-5f);
  EXPECT_NEAR(45.0f, float(Out(m_cinematic).nFov()), 1e-5f);
  CineExpectVec(CineYaw(-1.0f).Rotate(Vector(0, 0, 1)), CineView(Out(m_cinematic).qWorldOrient()), 1e-5f);
  // Paused (no game time), a travel time of 0 still arrives.
  Move(0.0f, m_lookAt, m_target, 20.0f);
  m_kit->Step(0.0f);
  m_ctrl->RunScriptTask();
  CineExpectVec(Vector(6, 3, 10), Out(m_cinematic).vWorldPos(), 1e-5f);
}

// A cut shows the target pose at its first update with its field of view.
TEST_F(CinematicCameraTest, CutShowsTheTargetAtOnce) {
  Kit().SendValues(m_cinematic, "command_cut_to_target(entity,entity,number,truth)", EntityRef(m_lookAt),
                   EntityRef(m_target), 35.0f, true);
  EXPECT_TRUE(Get<bool>(m_cinematic, "m_tIsActive"));
  Frame();
  CineExpectVec(Vector(6, 3, 10), Pos(m_ctrl), 1e-5f);
  CineExpectVec((Vector(0, 1, 20) - Vector(6, 3, 10)).GetNormalized(), CineView(Get<Quat>(m_ctrl, "worldOrient")), 1e-5f);
  EXPECT_NEAR(35.0f, Get<float>(m_ctrl, "fovVertical"), 1e-5f);
  // Switched off, the shot stays where it is and the character camera shows.
  Kit().Send(m_cinematic, "command_deactivate");
  Frame();
  EXPECT_EQ(Vector(0, 2, -4), Pos(m_ctrl));
}

// The way back: the blend ends on the live character camera of that frame
// (position, field of view, its view without roll), then switches itself
// off and the controller shows the character camera.
TEST_F(CinematicCameraTest, BlendBackEndsOnTheLiveCharacterCamera) {
  Move(0.25f, m_lookAt, m_target, 30.0f);
  for (int k = 0; k < 6; ++k) Frame();
  Kit().SendValues(m_ctrl, "command_stop_lookat(number)", 0.5f);
  EXPECT_FALSE(Get<bool>(m_cinematic, "m_tIsActive"));
  EXPECT_TRUE(Get<bool>(m_back, "m_tIsActive"));
  EXPECT_TRUE(Get<bool>(m_back, "m_tLockInput"));
  // A rolled, turning character camera that walks on during the blend.
  const Quat roll(0.0f, 0.0f, std::sin(0.2f), std::cos(0.2f));
  Vector startPos = Pos(m_ctrl);
  Vector startVelocity = Get<Vector>(m_ctrl, "m_vCamVelocity");
  for (int k = 1; k <= 8; ++k) {
    const Vector walk(0.5f * k, 2, -4);
    const Quat orient = roll * CineYaw(0.1f * k);
    Character(walk, orient, 50.0f + k);
    Frame();
    const float s = float(CineHalfBell(k / 8.0f));
    startVelocity = startVelocity * (1 - s);
    startPos = startPos + startVelocity * (1 - s);
    const std::string at = "frame " + std::to_string(k);
    CineExpectVec(startPos * (1 - s) + walk * s, Out(m_back).vWorldPos(), 1e-4f, at);
    EXPECT_NEAR((50.0f + k) * s + 30.0f * (1 - s), float(Out(m_back).nFov()), 1e-3f) << at;
  }
  const Quat last = roll * CineYaw(0.8f);
  CineExpectVec(Vector(4, 2, -4), Out(m_back).vWorldPos(), 1e-5f);
  EXPECT_NEAR(58.0f, float(Out(m_back).nFov()), 1e-5f);
  CineExpectVec(CineView(last), CineView(Out(m_back).qWorldOrient()), 1e-5f);
  // No roll: the right axis stays level, unlike the character camera's.
  EXPECT_NEAR(0.0f, Quat(Out(m_back).qWorldOrient()).Rotate(Vector(1, 0, 0)).y, 1e-5f);
  EXPECT_GT(std::fabs(last.Rotate(Vector(1, 0, 0)).y), 0.1f);
  EXPECT_FALSE(Get<bool>(m_back, "m_tIsActive"));
  // Next frame the controller shows the character camera (type 0).
  Character(Vector(5, 2, -4), last, 60.0f);
  Frame();
  EXPECT_EQ(Vector(5, 2, -4), Pos(m_ctrl));
  EXPECT_NEAR(60.0f, Get<float>(m_ctrl, "fovVertical"), 1e-5f);
}

}  // namespace
}  // namespace cameratest
