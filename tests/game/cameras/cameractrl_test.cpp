// CameraCtrl (107): its registration against the tables, the filing of its
// children by type, activation by game mode and swap flag, the frame (every
// active camera updated in type order, the first of 5, 4, 1, 3, 0 shown,
// velocities, clamped field of view, the listener while shown), the forwards
// to the cameras and the modifiers' kicks, over the kit's camera doubles,
// the written modifiers and a recording sound-system node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "game/cameras/camerabase_qrx.h"
#include "game/cameras/cameractrl_qrx.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/cameras/camerafixture.h"
#include "tests/support/cameradoubles.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/registrationcheck.h"
#include "kernel/scenegraph/sound/kernelsoundsystem.h"
#include "kernel/scenegraph/sound/soundsystemnode.h"
#include "libs/adapter/mediastream/mediastream.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/multithreading/thread.h"
#include "platform/xaudio2/xaudio2.h"

namespace cameratest {
namespace {

// The followed character: its centre and health fraction, as the test sets them.
struct TestHero : ScriptModule<TestHero> {};
// A test changes these with Set on m_hero. Unset health reads as 1, from the default text, so
// tests that ignore damage have a hero at full health.
const TestHero::Property<Vector> kHeroCentre{"testCentre:vector", nullptr, nullptr, 3};
const TestHero::Property<float> kHeroHealth{"testHealth:number", "1", nullptr, 3};
constexpr ScriptMessage<Vector()> kGetCentre{"command_get_center_position:vector"};
constexpr ScriptMessage<float()> kGetHealth{"command_get_health_fraction:number"};
// The handlers read the properties afresh for each query, so a value set in the middle of a test
// is what the controller gets at its next request.
struct HeroRoot : TestHero::Block<HeroRoot> {
  void OnGetCentre(ScriptReply<Vector> out) { out = Property(kHeroCentre).Get(); }
  void OnGetHealth(ScriptReply<float> out) { out = Property(kHeroHealth).Get(); }
};
const int kHeroIndex = 610;

// Indexed by camera type. Type 2 has no script here, so loops over this table must skip it, as {0,
// 1, 3, 4, 5} does; otherwise Make would be given a null script name.
const char* const kCameraScripts[] = {"CharacterCamera", "CameraCinematic", nullptr, "CameraCinematicToCharacter",
                                      "CameraCharacterSetPos", "CameraCombatSpecialCuts"};

// A turn about the Y axis, built from the half angle: -1.5707964 gives (0, -0.70711, 0, 0.70711).
// Under Quat::Rotate a negative angle swings +Z towards +X, which PoseVelocitiesAndFieldOfView
// asserts before it relies on it.
Quat YawQuat(float radians) { return Quat(0.0f, std::sin(radians / 2), 0.0f, std::cos(radians / 2)); }

// Builds one controller with five cameras and three modifiers as its children, plus a hero and a
// sound node that are not its children. Tests set camera flags and poses directly, run Frame, then
// read the controller's properties or the logs of the doubles.
class CameraCtrlTest : public CameraTest {
protected:
  // Virtual so that CameraCtrlSoundTest can register the real sound-system node type instead of
  // the double. It uses m_kit, so the kit must exist by the time this is called.
  void BeforeStart() override {
    UseCameraDoubles(*m_kit);
    m_kit->UseSoundSystemNodeDouble();
  }
  void SetUp() override {
    CameraTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone. Without this check the
    // code below would carry on with a half-built kit.
    ASSERT_FALSE(HasFatalFailure());
    // The module has to be registered before Make("TestHero") further down can create the hero.
    ASSERT_NE(nullptr, RegisterScriptModule<TestHero>(ScriptModuleHeader("TestHero", kHeroIndex).Base("Node"),
                                                      {RootBlock<HeroRoot>(), On<&HeroRoot::OnGetCentre>(kGetCentre),
                                                       On<&HeroRoot::OnGetHealth>(kGetHealth)}));
    // The viewport expectations in ActivationBySideAndSwap come from this width: 1280 for a whole
    // screen, 640 for a half.
    Screen(1280, 720);
    m_ctrl = Make("CameraCtrl", "ctrl", "Camera");
    ASSERT_NE(nullptr, m_ctrl);
    // The controller is initialised before its children exist, because they file themselves in its
    // lists during their own initialisation below.
    Kit().Send(m_ctrl, "initialize_local");
    for (int type : {0, 1, 3, 4, 5}) {
      m_cameras[type] = Child(kCameraScripts[type], ("cam" + std::to_string(type)).c_str());
    }
    // The written combat cuts camera registers when it is loaded.
    Kit().Send(m_cameras[5], "initialize_external");
    // Creation order matters: shake, health and recoil end up at indices 0, 1 and 2 of
    // m_eModifierList, and FilesChildrenByTypeAndJoinsTheLibrary checks those positions.
    m_shake = Child("CameraModifierSinusShake", "shake");
    m_health = Child("CameraModifierHealthEffect", "health");
    m_recoil = Child("CameraModifierRecoil", "recoil");
    m_hero = Make("TestHero", "hero");
    m_sound = m_kit->MakeNode("SoundSystemNode", "sound");
    // The controller finds the sound-system node through this library property.
    // ListenerFollowsTheHeroWhileShown later points it at the hero to take the node away.
    Set(m_kit->Library(1), "g_eSoundCtrl", m_sound);
    // Both logs are compared as whole lists, so whatever was recorded during setup has to go
    // before a test starts.
    CameraDoubleLog().clear();
    SoundListenerLog().clear();
  }
  // Parents the new entity to m_ctrl before initialising it, so it can find the controller to
  // register with. Just the local initialisation is sent; the type 5 camera needs
  // initialize_external as well, which SetUp sends.
  Entity* Child(const char* script, const char* name) {
    Entity* child = Make(script, name, "Node", CastToNodeClass(m_ctrl));
    Kit().Send(child, "initialize_local");
    return child;
  }
  void Activate(int32_t player = 0, bool coop = false) {
    Kit().SendValues(m_ctrl, "command_activate(integer,truth,entity)", player, coop, EntityRef(m_hero));
  }
  // One frame: the clocks, then the controller's task (the hero's visual runs it).
  void Frame() {
    m_kit->Step(1.0f / 30.0f);
    m_ctrl->RunScriptTask();
  }
  // The CameraData returned by Get refers to the camera's own struct, so these writes reach the
  // camera without a Set. The controller sees the new pose at its next frame.
  void Pose(int type, const Vector& position, const Quat& orient, float fov) {
    CameraData data = Get<CameraData>(m_cameras[type], "_sCameraData");
    data.vWorldPos() = position;
    data.qWorldOrient() = orient;
    data.nFov() = fov;
  }
  void SetActive(int type, bool active) { Set(m_cameras[type], "m_tIsActive", active); }
  // Reduces the log to the names of updated cameras in call order: "cam0 command_update_camera()"
  // becomes "cam0". Other messages are left out, so a test can check updates without listing
  // activations.
  Lines Updates() {
    Lines lines;
    for (const std::string& line : CameraDoubleLog())
      if (line.find("command_update_camera") != std::string::npos) lines.push_back(line.substr(0, line.find(' ')));
    return lines;
  }
  Vector NodePos() { return Get<Vector>(m_ctrl, "worldPos"); }
  Quat NodeOrient() { return Get<Quat>(m_ctrl, "worldOrient"); }

  Entity* m_ctrl = nullptr;
  // Indexed by camera type, so index 2 stays null.
  Entity* m_cameras[6] = {};
  Entity* m_shake = nullptr;
  Entity* m_health = nullptr;
  Entity* m_recoil = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_sound = nullptr;
  // A member rather than a local of DamageShakesThenSmacks, since the delivery watcher installed
  // there writes to it through the captured fixture and must not be left with a dead local.
  Lines m_order;
};

// Compares component by component, so the sign counts: q and -q are the same rotation but do not
// pass as equal here. The text in at names the failing case.
void ExpectQuat(const Quat& expected, const Quat& got, const std::string& at) {
  EXPECT_NEAR(expected.x, got.x, 1e-4f) << at;
  EXPECT_NEAR(expected.y, got.y, 1e-4f) << at;
  EXPECT_NEAR(expected.z, got.z, 1e-4f) << at;
  EXPECT_NEAR(expected.w, got.w, 1e-4f) << at;
}

// A CameraCtrl handler as the tables give it.
ExpectedMember CtrlHandler(const char* name, std::vector<std::string> params, uint32_t id = 0) {
  // Fills in what the handler rows share. They carry 0 in the fifth field, where the root, state
  // and function rows below carry -1. Two rows also pass a message id; the others leave it at 0.
  return ExpectedMember{name, EXPECT_HANDLER, 3, std::move(params), 0, id, 107};
}

// The expected side of RegistrationMatchesItsTables. Parameters are written as name:type, and a
// handler that answers lists its result as "<return>". A changed signature or a new handler in
// module 107 needs the matching change here.
REGISTRATION_TABLE(107) {
  const std::string E = "Entity";
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {"dir:vector", "dir:vector", "echaractercamera:Entity", "echaractercamerasetpos:Entity",
                                 "echaractercamera:Entity"}, -1, 0, 107},
      CtrlHandler("command_register_camera(entity)", {"eCamera:" + E}),
      CtrlHandler("command_register_modifier(entity)", {"eModifier:" + E}),
      CtrlHandler("command_is_camera_active(integer)", {"iCameraType:integer", "<return>:truth"}),
      CtrlHandler("command_animation_state_ended", {}),
      CtrlHandler("command_combat_begin(entity,truth)", {"eTarget:" + E, "tAllowCut:truth"}),
      CtrlHandler("command_combat_end", {}),
      CtrlHandler("command_set_gfx_node(entity)", {"eGfxNode:" + E}),
      CtrlHandler("command_deactivate_set_pos_camera", {}),
      CtrlHandler("command_activate_set_pos_camera(entity)", {"eAttachPoint:" + E}),
      CtrlHandler("command_start_lookat(number,entity,entity,number,truth)",
                  {"nDuration:number", "eLookAt:" + E, "eTargetPos:" + E, "nFov:number", "tLockInput:truth"}),
      CtrlHandler("command_start_damage_modifiers", {}),
      CtrlHandler("command_start_recoil_modifiers(number)", {"nIntensity:number"}),
      CtrlHandler("command_start_shake(number,number,number)", {"ntime:number", "nForce:number", "nTimeFactor:number"}),
      CtrlHandler("command_do_fov_effect(number,number)", {"nFov:number", "nTime:number"}),
      CtrlHandler("command_lookat_target_timed(entity,number,number)",
                  {"eTarget:" + E, "nTime:number", "nFovFactor:number"}),
      CtrlHandler("command_force_rotate(number,number)", {"nAngle:number", "nTime:number"}),
      CtrlHandler("command_player_teleported(quaternion)", {"qOrient:quaternion"}),
      CtrlHandler("command_character_cam_set_in_vector(vector)", {"vVector:vector"}),
      CtrlHandler("command_stop_lookat(number)", {"nDuration:number"}),
      CtrlHandler("command_set_combat_cut_data(CombatCutData)", {"cutData:CombatCutData"}),
      CtrlHandler("command_return_to_character_camera(number)", {"nTransitionTime:number"}),
      CtrlHandler("command_is_combat_special_cuts_active", {"<return>:truth"}),
      CtrlHandler("command_get_camera_data", {"<return>:CameraData"}, 0x8953AAA5u),
      {"StateActive", EXPECT_STATE, 3, {"ecurrentcamera:Entity", "vaxis:vector", "nangle:number"}, -1, 0, 107},
      {"UpdateActiveCameras", EXPECT_FUNCTION, 1, {}, -1, 0, 107},
      {"CameraEvaluator", EXPECT_FUNCTION, 1, {"<return>:Entity"}, -1, 0, 107},
      CtrlHandler("initialize_local", {}),
      CtrlHandler("command_activate(integer,truth,entity)", {"iPlayerId:integer", "tIsCoop:truth", "eCharacter:" + E},
                  0x9DD3DA8Bu),
      CtrlHandler("command_deactivate", {}),
  };
  // The module's name, index and base come first, then its properties, then the members built
  // above. Of the properties, m_tInputEnabled alone has a default value, so input starts enabled.
  return {{"CameraCtrl", 107, "Camera", nullptr, false, false},
          {{"m_eCharacterRoot", "Entity", nullptr, nullptr, 3},
           {"m_eCamerasList", "list(Entity)", nullptr, nullptr, 3},
           {"m_eModifierList", "list(Entity)", nullptr, nullptr, 3},
           {"m_vCamVelocity", "vector", nullptr, nullptr, 3},
           {"m_qAngularVelocity", "quaternion", nullptr, nullptr, 3},
           {"m_tInputEnabled", "truth", "true", nullptr, 3},
           {"_sCurrentCameraData", "CameraData", nullptr, nullptr, 3},
           {"_iPlayerId", "integer", nullptr, nullptr, 3},
           {"_tIsCoop", "truth", nullptr, nullptr, 3}},
          members};
}

TEST_F(CameraCtrlTest, RegistrationMatchesItsTables) {
  // The check returns its mismatches as lines, so an empty list means that the registration agrees
  // with the table and a failure prints what differs.
  EXPECT_EQ(Lines(), CheckRegisteredModule(107));
  // The ids the cameras' messages hash to.
  EXPECT_EQ(0xDAA27FBEu, ScriptMessageId(camerabase::kUpdateCamera.GetSignature()));
  // The same id as in the command_get_camera_data row of the table, reached here by hashing the
  // signature the cameras use. The two sides must agree for the query to arrive.
  EXPECT_EQ(0x8953AAA5u, ScriptMessageId(camerabase::kGetCameraData.GetSignature()));
  EXPECT_EQ(0xFFB4D1E3u, ScriptMessageId(cameractrl::kCharacterCameraActivate.GetSignature()));
  // Both messages are called command_activate, but the id is hashed from the whole signature.
  // Different parameter lists therefore keep the controller's activation apart from the character
  // camera's.
  EXPECT_NE(ScriptMessageId(cameractrl::kActivate.GetSignature()),
            ScriptMessageId(cameractrl::kCharacterCameraActivate.GetSignature()));
}

TEST_F(CameraCtrlTest, FilesChildrenByTypeAndJoinsTheLibrary) {
  const ScriptList<EntityRef> cameras = Get<ScriptList<EntityRef>>(m_ctrl, "m_eCamerasList");
  // Five cameras give six entries because the index is the camera type and the highest type is 5.
  // The gap at 2 is held by a null entity, which code walking the list has to expect.
  ASSERT_EQ(6, cameras.Size());
  for (int type : {0, 1, 3, 4, 5}) EXPECT_EQ(m_cameras[type], cameras[type].Get().Get()) << type;
  EXPECT_EQ(nullptr, cameras[2].Get().Get());
  const ScriptList<EntityRef> modifiers = Get<ScriptList<EntityRef>>(m_ctrl, "m_eModifierList");
  ASSERT_EQ(3, modifiers.Size());
  EXPECT_EQ(m_shake, modifiers[0].Get().Get());
  EXPECT_EQ(m_health, modifiers[1].Get().Get());
  EXPECT_EQ(m_recoil, modifiers[2].Get().Get());
  const ScriptList<EntityRef> controllers = Get<ScriptList<EntityRef>>(m_kit->Library(25), "m_eCameraCtrlList");
  ASSERT_EQ(1, controllers.Size());
  EXPECT_EQ(m_ctrl, controllers[0].Get().Get());
  // Each camera listens for the scene's activation and deactivation.
  Kit().Send(m_events, "command_flush");
  EXPECT_EQ(Lines({"1 cam0", "1 cam1", "1 cam3", "1 cam4", "1 cam5", "2 cam0", "2 cam1", "2 cam3", "2 cam4", "2 cam5"}),
            [&] {
              // Sorted as text, so the comparison does not depend on the order in which the
              // cameras registered: the lines starting with 1 come first, then those starting with
              // 2.
              Lines lines = m_kit->GameEventRegistrations(m_events);
              std::sort(lines.begin(), lines.end());
              return lines;
            }());
  // A second camera of a type replaces the first.
  Entity* again = Child("CharacterCamera", "again");
  // The first cam0 still exists as a child, but slot 0 now refers to the newcomer, so the
  // controller works with the latest registration.
  EXPECT_EQ(again, Get<ScriptList<EntityRef>>(m_ctrl, "m_eCamerasList")[0].Get().Get());
}

TEST_F(CameraCtrlTest, EveryActiveCameraIsUpdatedAndOneShown) {
  Activate();
  // The character camera's first state made it active, and the activation's
  // frame updated it: the frames below set which cameras are active.
  CameraDoubleLog().clear();
  // Each camera gets its type as x and 50 plus its type as field of view, so the node's values
  // tell which one was shown: x = 5 and 55 degrees mean type 5.
  for (int type : {0, 1, 3, 4, 5}) Pose(type, Vector(float(type), 0, 0), Quat::Identity(), 50.0f + type);
  SetActive(0, true);
  SetActive(5, true);
  Frame();
  // Both active cameras are updated although just type 5 is shown, so a hidden camera keeps
  // following its subject.
  EXPECT_EQ(Lines({"cam0", "cam5"}), Updates());
  EXPECT_EQ(Vector(5, 0, 0), NodePos());
  EXPECT_NEAR(55.0f, Get<float>(m_ctrl, "fovVertical"), 1e-5f);
  SetActive(5, false);
  CameraDoubleLog().clear();
  Frame();
  EXPECT_EQ(Lines({"cam0"}), Updates());
  EXPECT_EQ(Vector(0, 0, 0), NodePos());
  struct Case {
    std::vector<int> active;
    int shown;
  };
  // Each row tests a step of the order 5, 4, 1, 3, 0. {1, 3} shows 1, so the choice is not simply
  // the highest type; {0, 3} shows 3, so type 0 is the last resort.
  const Case cases[] = {{{1, 3}, 1}, {{0, 3}, 3}, {{0, 4, 1}, 4}, {{0, 1, 3, 4, 5}, 5}, {{0}, 0}};
  for (const Case& c : cases) {
    // The flags persist from one case to the next, so they are cleared before the case's own
    // cameras are switched on.
    for (int type : {0, 1, 3, 4, 5}) SetActive(type, false);
    for (int type : c.active) SetActive(type, true);
    Frame();
    EXPECT_EQ(Vector(float(c.shown), 0, 0), NodePos()) << c.shown;
  }
  // A camera of type 2 is updated while active, never shown; with nothing
  // else active the node keeps its pose and the listener stays.
  for (int type : {0, 1, 3, 4, 5}) SetActive(type, false);
  // Made without Child, because initialize_local would register the camera at once. Its id has to
  // be 2 before the registration below, which files it by that id.
  Entity* sequence = Make("CameraCinematic", "cam2", "Node", CastToNodeClass(m_ctrl));
  Set(sequence, "m_iCameraId", 2);
  Set(sequence, "m_tIsActive", true);
  Kit().SendValues(m_ctrl, "command_register_camera(entity)", EntityRef(sequence));
  CameraDoubleLog().clear();
  SoundListenerLog().clear();
  // A position that no camera in this test was given. If the controller showed the type 2 camera
  // or fell back to another one, the node would move away from it.
  Set(m_ctrl, "worldPos", Vector(7, 7, 7));
  Frame();
  EXPECT_EQ(Lines({"cam2"}), Updates());
  EXPECT_EQ(Vector(7, 7, 7), NodePos());
  EXPECT_EQ(Lines(), SoundListenerLog());
}

TEST_F(CameraCtrlTest, NothingRunsWithoutACharacter) {
  SetActive(0, true);
  Activate();
  // Camera 0 was made active and the controller activated first, so the deactivation is what stops
  // the updates. The log is cleared afterwards to count just the frame that follows.
  Kit().Send(m_ctrl, "command_deactivate");
  CameraDoubleLog().clear();
  Frame();
  EXPECT_EQ(Lines(), Updates());
}

TEST_F(CameraCtrlTest, PoseVelocitiesAndFieldOfView) {
  Activate();
  SetActive(0, true);
  Pose(0, Vector(0, 2, -8), Quat::Identity(), 0.0f);
  Frame();
  // The node's field of view is clamped to 1 to 179 degrees, while _sCurrentCameraData keeps the
  // raw value: 0 gives 1 on the node and 0 in the data, and 200 further down gives 179 and 200.
  EXPECT_EQ(1.0f, Get<float>(m_ctrl, "fovVertical"));
  EXPECT_EQ(0.0f, float(Get<CameraData>(m_ctrl, "_sCurrentCameraData").nFov()));
  // The same pose again: no motion.
  Pose(0, Vector(0, 2, -8), Quat::Identity(), 200.0f);
  Frame();
  EXPECT_EQ(179.0f, Get<float>(m_ctrl, "fovVertical"));
  EXPECT_EQ(200.0f, float(Get<CameraData>(m_ctrl, "_sCurrentCameraData").nFov()));
  // Velocities come from the difference to the previous frame's pose, so they are tested from the
  // second identical frame on. The first frame still contains the jump from the pose shown at
  // activation.
  EXPECT_EQ(Vector(0, 0, 0), Get<Vector>(m_ctrl, "m_vCamVelocity"));
  ExpectQuat(Quat::Identity(), Get<Quat>(m_ctrl, "m_qAngularVelocity"), "still");
  // A step and a quarter turn of the view from +Z to +X.
  Pose(0, Vector(1, 2, -6), YawQuat(-1.5707964f), 60.0f);
  ASSERT_NEAR(1.0f, YawQuat(-1.5707964f).Rotate(Vector(0, 0, 1)).x, 1e-5f);
  Frame();
  const Vector v = Get<Vector>(m_ctrl, "m_vCamVelocity");
  // The velocity is the step per frame, not per second: (1, 2, -6) minus (0, 2, -8) is (1, 0, 2).
  // Dividing by the 1/30 s frame would have given (30, 0, 60).
  EXPECT_NEAR(1.0f, v.x, 1e-5f);
  EXPECT_NEAR(0.0f, v.y, 1e-5f);
  EXPECT_NEAR(2.0f, v.z, 1e-5f);
  // The turn is per frame too. The previous orientation was the identity, so the difference equals
  // the new orientation itself.
  ExpectQuat(Quat(0, -0.70711f, 0, 0.70711f), Get<Quat>(m_ctrl, "m_qAngularVelocity"), "turn");
  ExpectQuat(YawQuat(-1.5707964f), NodeOrient(), "node");
  // The controller keeps its own copy of the pose.
  Pose(0, Vector(5, 5, 5), Quat::Identity(), 30.0f);
  // No frame ran since the camera was moved to (5, 5, 5). A shared struct would show that position
  // already; the old one proves a copy.
  EXPECT_EQ(Vector(1, 2, -6), Vector(Get<CameraData>(m_ctrl, "_sCurrentCameraData").vWorldPos()));
  // After deactivation the node and the data keep the last pose.
  Kit().Send(m_ctrl, "command_deactivate");
  // The camera still stands at (5, 5, 5), so a frame that wrongly went on after deactivation would
  // move the node there.
  Frame();
  EXPECT_EQ(Vector(1, 2, -6), NodePos());
  EXPECT_EQ(Vector(1, 2, -6), Vector(Get<CameraData>(m_ctrl, "_sCurrentCameraData").vWorldPos()));
}

TEST_F(CameraCtrlTest, ListenerFollowsTheHeroWhileShown) {
  Set(m_hero, "testCentre", Vector(1, 1, 1));
  Activate(0, false);
  // The activation's frame showed the character camera where it stood.
  SoundListenerLog().clear();
  SetActive(0, true);
  Pose(0, Vector(0, 2, -8), Quat::Identity(), 60.0f);
  Frame();
  // The listener stands 0.5 above the hero's centre, (1, 1, 1) becoming (1, 1.5, 1), and takes the
  // camera's orientation. The last triple is the camera's position, which the mixer gets as the
  // pan position.
  EXPECT_EQ(Lines({"listener 0 (1,1.5,1) (0,0,0,1) (0,2,-8)"}), SoundListenerLog());
  // Another node shown: the pose still moves, the listener does not.
  Set(Scene(), "gameCamera", m_kit->MakeNode("Camera", "other", static_cast<Node*>(m_kit->Scene())));
  SoundListenerLog().clear();
  Pose(0, Vector(0, 3, -8), Quat::Identity(), 60.0f);
  Frame();
  EXPECT_EQ(Lines(), SoundListenerLog());
  EXPECT_EQ(Vector(0, 3, -8), NodePos());
  // No sound-system node: nothing to place.
  Set(Scene(), "gameCamera", m_ctrl);
  // The hero is a valid entity of another type, so this tests that the controller checks what kind
  // of node it found, not merely that there is one.
  Set(m_kit->Library(1), "g_eSoundCtrl", m_hero);
  Frame();
  EXPECT_EQ(Lines(), SoundListenerLog());
}

TEST_F(CameraCtrlTest, ActivationBySideAndSwap) {
  struct Case {
    int32_t player;
    bool coop;
    bool swap;
    const char* gameSlot;  // CameraLib's game and additional controllers after activation
    const char* additionalSlot;
    int32_t viewportX;
    int32_t viewportWidth;
  };
  // Alone, the controller takes the game slot, clears the additional one and fills the screen. In
  // coop, player 1 gets the game slot and the left half, player 0 the additional slot and the
  // right half starting at 640; swap exchanges them. The other controller's slot stays as it was.
  const Case cases[] = {{0, false, false, "ctrl", "null", 0, 1280},
                        {0, true, false, "before", "ctrl", 640, 640},
                        {1, true, false, "ctrl", "before", 0, 640},
                        {0, true, true, "ctrl", "before", 0, 640},
                        {1, true, true, "before", "ctrl", 640, 640}};
  Entity* before = m_kit->MakeNode("Camera", "before", static_cast<Node*>(m_kit->Scene()));
  for (const Case& c : cases) {
    SetGameMode(c.coop ? 3 : 1);
    SetSwap(c.swap);
    // Both slots are refilled for each case, so the names read afterwards show which slot the
    // activation wrote, cleared or left alone.
    Set(m_kit->Library(25), "m_eGameCameraCtrl", before);
    Set(m_kit->Library(25), "m_eAdditionalCameraCtrl", before);
    CameraDoubleLog().clear();
    Activate(c.player, c.coop);
    const std::string at = std::to_string(c.player) + (c.coop ? " coop" : "") + (c.swap ? " swap" : "");
    EXPECT_EQ(c.gameSlot, NameOf(Ref(m_kit->Library(25), "m_eGameCameraCtrl"))) << at;
    EXPECT_EQ(c.additionalSlot, NameOf(Ref(m_kit->Library(25), "m_eAdditionalCameraCtrl"))) << at;
    EXPECT_EQ(c.viewportX, Get<int32_t>(m_ctrl, "viewportPositionX")) << at;
    EXPECT_EQ(c.viewportWidth, Get<int32_t>(m_ctrl, "viewportWidth")) << at;
    // The character camera's state makes it active: the activation's frame updates it.
    EXPECT_EQ(Lines({"cam0 command_activate(" + std::to_string(c.player) + ",hero)", "cam0 command_update_camera()"}),
              CameraDoubleLog())
        << at;
  }
  CameraDoubleLog().clear();
  Kit().Send(m_ctrl, "command_deactivate");
  EXPECT_EQ(Lines({"cam0 command_deactivate()"}), CameraDoubleLog());
  EXPECT_EQ(nullptr, Ref(m_ctrl, "m_eCharacterRoot"));
  EXPECT_FALSE(Get<bool>(m_ctrl, "useViewport"));
  // The last case had left a viewport of 640, so this shows that deactivation restores the full
  // width.
  EXPECT_EQ(1280, Get<int32_t>(m_ctrl, "viewportWidth"));
}

TEST_F(CameraCtrlTest, ForwardsReachTheirCameras) {
  Activate();
  CameraDoubleLog().clear();
  Kit().SendValues(m_ctrl, "command_combat_begin(entity,truth)", EntityRef(m_hero), true);
  Kit().Send(m_ctrl, "command_combat_end");
  Kit().SendValues(m_ctrl, "command_lookat_target_timed(entity,number,number)", EntityRef(m_hero), 0.5f, 1.2f);
  Kit().SendValues(m_ctrl, "command_force_rotate(number,number)", 3.0f, 0.5f);
  Kit().SendValues(m_ctrl, "command_player_teleported(quaternion)", Quat(0, 1, 0, 0));
  Kit().SendValues(m_ctrl, "command_character_cam_set_in_vector(vector)", Vector(0, 0, 1));
  // Any entity can serve as attach point, so the sound node is used. The log shows (hero,sound):
  // the controller puts its own character in front of the argument.
  Kit().SendValues(m_ctrl, "command_activate_set_pos_camera(entity)", EntityRef(m_sound));
  Kit().Send(m_ctrl, "command_deactivate_set_pos_camera");
  Kit().SendValues(m_ctrl, "command_start_lookat(number,entity,entity,number,truth)", 2.0f, EntityRef(m_hero), EntityRef(),
                   40.0f, true);
  // Switched on by hand so that the false below proves something. The log has no message to cam1
  // for the stop, so the flag is cleared directly, while cam3 is told to move back to the player.
  Set(m_cameras[1], "m_tIsActive", true);
  Kit().SendValues(m_ctrl, "command_stop_lookat(number)", 1.5f);
  EXPECT_FALSE(Get<bool>(m_cameras[1], "m_tIsActive"));
  Kit().SendValues(m_ctrl, "command_return_to_character_camera(number)", 0.4f);
  Kit().Send(m_ctrl, "command_animation_state_ended");  // the cut is not active: nothing
  // With the cut active, the end of the animation sends cam5 back with a transition of 0.9, a
  // value the controller supplies since the message has no argument. The 0.4 before it is passed
  // through from the direct call.
  SetActive(5, true);
  Kit().Send(m_ctrl, "command_animation_state_ended");
  EXPECT_EQ(Lines({"cam0 command_combat_begin(hero,true)", "cam0 command_combat_end()",
                   "cam0 command_lookat_target_timed(hero,0.5,1.2)", "cam0 command_force_rotate(3,0.5)",
                   "cam0 command_player_teleported(q)", "cam0 command_set_in_vector((0,0,1))",
                   "cam4 command_activate(hero,sound)", "cam4 command_deactivate()",
                   "cam1 command_move_to_target(2,hero,null,40,true)", "cam3 command_move_to_player(1.5,true)",
                   "cam5 command_return_to_character_camera(0.4)", "cam5 command_return_to_character_camera(0.9)"}),
            CameraDoubleLog());
  ValueCell cells[kMaxValueCells] = {};
  ASSERT_TRUE(Kit().Send(m_ctrl, "command_is_combat_special_cuts_active:truth", cells));
  EXPECT_TRUE(GetCellTruth(cells));
  // Besides two active cameras this asks for an empty slot (2), a type beyond the six slots (7)
  // and a negative one (-1). These must answer false without reading outside the list.
  const int32_t types[] = {5, 0, 2, 7, -1};
  // The character camera's first state made it active.
  const bool answers[] = {true, true, false, false, false};
  for (int i = 0; i < 5; ++i) {
    ValueCell ask[kMaxValueCells] = {};
    // The result is written to cell 0, so the argument starts at cell 1.
    SetCellInt(&ask[1], types[i]);
    ASSERT_TRUE(Kit().Send(m_ctrl, "command_is_camera_active(integer):truth", ask));
    EXPECT_EQ(answers[i], GetCellTruth(ask)) << types[i];
  }
  Kit().SendValues(m_ctrl, "command_set_gfx_node(entity)", EntityRef());
  EXPECT_EQ(nullptr, Ref(m_ctrl, "gfxNode"));
}

TEST_F(CameraCtrlTest, EmptySlotsSendNothing) {
  Entity* bare = Make("CameraCtrl", "bare", "Camera");
  Kit().Send(bare, "initialize_local");
  // Leaves the messages of the controller's own setup out of the check on receivers below.
  Kit().ClearLog();
  Kit().SendValues(bare, "command_activate(integer,truth,entity)", 0, false, EntityRef(m_hero));
  Kit().SendValues(bare, "command_start_recoil_modifiers(number)", 3.0f);
  Kit().Send(bare, "command_start_damage_modifiers");
  Kit().SendValues(bare, "command_do_fov_effect(number,number)", 0.8f, 0.2f);
  Kit().Send(bare, "command_combat_end");
  Kit().SendValues(bare, "command_stop_lookat(number)", 1.0f);
  // With no cameras or modifiers registered, the controller must skip a send rather than address
  // it to a null entity.
  for (const RecordedMessage& m : Kit().SentBy(bare)) EXPECT_NE(nullptr, m.receiver);
  // The fixture's first controller still has its cameras and modifiers. They must stay untouched,
  // since this controller may reach just its own lists.
  EXPECT_EQ(Lines(), CameraDoubleLog());
  EXPECT_EQ(0, Get<ScriptList<CameraRecoilStruct>>(m_recoil, "_CameraRecoilStructList").Size());
}

TEST_F(CameraCtrlTest, KicksReachTheModifiers) {
  Activate();
  struct Kick {
    float intensity;
    float tilt;
    float factor;
  };
  // The tilt is 0.025 times the intensity and the factor 1 minus 0.06 times it: 10 gives 0.25 and
  // 0.4, 2 gives 0.05 and 0.88. Zero still adds an entry, with no tilt and a neutral factor of 1.
  const Kick kicks[] = {{10.0f, 0.25f, 0.4f}, {0.0f, 0.0f, 1.0f}, {2.0f, 0.05f, 0.88f}};
  for (const Kick& k : kicks) {
    // The clock does not move between the kicks, so without this the modifier's 0.1 s gate would
    // drop the second and third.
    Kit().Send(m_recoil, "command_force_allow_next");
    Kit().SendValues(m_ctrl, "command_start_recoil_modifiers(number)", k.intensity);
    const ScriptList<CameraRecoilStruct> list = Get<ScriptList<CameraRecoilStruct>>(m_recoil, "_CameraRecoilStructList");
    ASSERT_GT(list.Size(), 0) << k.intensity;
    const CameraRecoilStruct last = list[list.Size() - 1].Get();
    EXPECT_NEAR(k.tilt, float(last.nMaxTiltAngle()), 1e-6f) << k.intensity;
    EXPECT_NEAR(0.3f, float(last.nMaxTiltTime()), 1e-6f);
    EXPECT_NEAR(k.factor, float(last.nFovFactor()), 1e-6f) << k.intensity;
    EXPECT_NEAR(0.3f, float(last.nMaxFovTime()), 1e-6f);
  }
  // The field-of-view pulse lifts the gate: it passes right after a kick.
  const int before = Get<ScriptList<CameraRecoilStruct>>(m_recoil, "_CameraRecoilStructList").Size();
  Kit().SendValues(m_ctrl, "command_start_recoil_modifiers(number)", 1.0f);  // within 0.1 s: dropped
  EXPECT_EQ(before, Get<ScriptList<CameraRecoilStruct>>(m_recoil, "_CameraRecoilStructList").Size());
  Kit().SendValues(m_ctrl, "command_do_fov_effect(number,number)", 0.8f, 0.2f);
  const ScriptList<CameraRecoilStruct> list = Get<ScriptList<CameraRecoilStruct>>(m_recoil, "_CameraRecoilStructList");
  ASSERT_EQ(before + 1, list.Size());
  // The pulse goes through the same recoil list with its tilt at zero, so it changes the field of
  // view by its factor and time without tilting the camera.
  EXPECT_EQ(0.0f, float(list[before].Get().nMaxTiltAngle()));
  EXPECT_EQ(0.0f, float(list[before].Get().nMaxTiltTime()));
  EXPECT_NEAR(0.8f, float(list[before].Get().nFovFactor()), 1e-6f);
  EXPECT_NEAR(0.2f, float(list[before].Get().nMaxFovTime()), 1e-6f);
}

TEST_F(CameraCtrlTest, DamageShakesThenSmacks) {
  Activate();
  Set(m_hero, "testHealth", 0.5f);
  Set(m_health, "_nMaxSmackValue", 0.7f);
  Lines& order = m_order;
  // Deliveries are recorded as they arrive at either modifier and cut before the bracket, which
  // leaves the entity and message name. One shared list is what makes the order between the two
  // modifiers visible.
  Kit().WatchDeliveries({"CameraModifierSinusShake", "CameraModifierHealthEffect"}, [this](const ScriptDelivery& d) {
    const std::string line = ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells);
    m_order.push_back(line.substr(0, line.find('(')));
  });
  // Twenty hits without a clock step give 40 deliveries, so neither message is held back by a
  // gate. They also give enough random directions for the variation check below.
  for (int hit = 0; hit < 20; ++hit) Kit().Send(m_ctrl, "command_start_damage_modifiers");
  ASSERT_EQ(40u, order.size());
  for (size_t i = 0; i < order.size(); i += 2) {
    EXPECT_EQ("shake: command_activate_modifier", order[i]);
    EXPECT_EQ("health: command_apply_smack", order[i + 1]);
  }
  const ScriptList<SinusShakeStruct> shakes = Get<ScriptList<SinusShakeStruct>>(m_shake, "_SinusShakeStructList");
  ASSERT_EQ(20, shakes.Size());
  bool varied = false;
  for (int32_t i = 0; i < shakes.Size(); ++i) {
    const SinusShakeStruct s = shakes[i].Get();
    EXPECT_NEAR(0.25f, float(s.nModifierTime()), 1e-6f);
    EXPECT_EQ(40.0f, float(s.nTimeFactor()));
    const Vector d = s.vDirection();
    // Each component of the direction is random but bounded to 0.02 either way. The test checks
    // the bound and that a later direction differs from the first, not particular values.
    for (float c : {d.x, d.y, d.z}) EXPECT_LE(std::fabs(c), 0.02f);
    varied = varied || !(d == Vector(shakes[0].Get().vDirection()));
  }
  EXPECT_TRUE(varied);
  // The smack carries the health at that moment: below the threshold it starts.
  EXPECT_NEAR(0.7f, Get<float>(m_health, "_nCurrentSmackValue"), 1e-6f);
}

// The listener over the real sound-system node and mixer: two output
// channels, captured, each pass pumped by the test.
class CameraCtrlSoundTest : public CameraCtrlTest {
protected:
  // Does not call the base version, which would install the sound node double. The unregistering
  // is handed to the kit, so the type stays registered until the kit closes.
  void BeforeStart() override {
    UseCameraDoubles(*m_kit);
    RegisterSoundSystemNodeType();
    m_kit->UnregisterWhenClosing(&UnregisterSoundSystemNodeType);
  }
  // The sound system has to run before the base SetUp creates the SoundSystemNode. The test
  // options are set before the system is created and started, so that the engine starts with
  // manual pumping and captured output.
  void SetUp() override {
    m_streams.reset(new MediaStreamManager());
    m_options.manualPump = true;
    m_options.captureOutput = true;
    m_options.deviceChannels = 2;
    XAudio2SetTestOptions(&m_options);
    m_system.reset(new KernelSoundSystem());
    ASSERT_TRUE(m_system->Start(SoundSystemSettings()));
    m_system->SetListenerCount(1);
    CameraCtrlTest::SetUp();
  }
  // Undoes SetUp in reverse: the nodes go before the sound system they use, and the options
  // pointer is cleared once the system is gone, while m_options still exists.
  void TearDown() override {
    CameraCtrlTest::TearDown();
    m_system->Stop();
    m_system.reset();
    XAudio2SetTestOptions(nullptr);
    m_streams.reset();
  }
  // The result fills cells 0 to 2, so the argument is written from cell 3. The answer follows the
  // node's current orientation, so a frame must have applied the wanted pose first.
  Vector CtrlAxis(const Vector& local) {
    ValueCell cells[6] = {};
    CellTraits<Vector>::Write(cells + 3, local);
    Kit().Send(m_ctrl, "convertdirectiontoworldspace(vector):vector", cells);
    return CellTraits<Vector>::Read(cells);
  }
  // Sums of |left| and |right| over the passes of a 440 Hz tone at the point.
  std::pair<float, float> ToneLevels(const Vector& at) {
    const int frames = 44100;
    std::vector<int16_t> samples(frames);
    for (int i = 0; i < frames; ++i) samples[i] = static_cast<int16_t>(12000.0f * std::sin(2.0f * 3.14159265f * 440.0f * i / 44100.0f));
    // PlaySound gets a raw pointer, so the data is kept in the fixture. TearDown stops the system
    // before the members are destroyed, so the sound thread cannot read freed samples.
    m_data.emplace_back(new SoundData_XAudio2());
    m_data.back()->SetPcm(samples.data(), frames, 1, 44100, true, true);
    SoundPlayParams params;
    params.position.Set(at.x, at.y, at.z, 1.0f);
    params.maxDistance = 100.0f;
    // The captured output keeps growing over the test. Remembering its size here limits the sums
    // to what was mixed for this tone.
    const size_t from = m_system->GetEngine()->GetCapturedOutput().size();
    const int voice = m_system->PlaySound(m_data.back().get(), params);
    EXPECT_NE(0, voice);
    for (int i = 0; i < 3; ++i) {
      m_system->Update(0.01f, 0.01f);
      // The count is read before the pump. Read afterwards, it might already include the finished
      // pass, and the loop below would wait for a change that does not come.
      const uint64_t before = m_system->GetSoundThreadPasses();
      m_system->GetEngine()->Pump(1);
      while (m_system->GetSoundThreadPasses() == before) YieldThread();
    }
    m_system->StopVoice(voice);
    const std::vector<float> out = m_system->GetEngine()->GetCapturedOutput();
    std::pair<float, float> levels(0.0f, 0.0f);
    // The samples are interleaved, left at even and right at odd offsets. The i + 1 condition
    // keeps the pair inside the buffer.
    for (size_t i = from; i + 1 < out.size(); i += 2) {
      levels.first += std::fabs(out[i]);
      levels.second += std::fabs(out[i + 1]);
    }
    return levels;
  }

  std::unique_ptr<MediaStreamManager> m_streams;
  XAudio2TestOptions m_options;
  std::unique_ptr<KernelSoundSystem> m_system;
  std::vector<std::unique_ptr<SoundData_XAudio2>> m_data;
};

// A tone 5 m along the camera's right axis from the hero is louder on the
// right, one along its left axis on the left, whichever way the camera looks.
TEST_F(CameraCtrlSoundTest, AToneOnTheCamerasRightIsLouderOnTheRight) {
  const Vector centre(1, 1, 1);
  Set(m_hero, "testCentre", centre);
  Activate(0, false);
  SetActive(0, true);
  for (float yaw : {0.0f, 1.5707964f, 3.1415927f, -0.7f}) {
    // The view first, then the camera 8 m behind the hero along it.
    Pose(0, Vector(0, 0, 0), YawQuat(yaw), 60.0f);
    Frame();
    // The axes are read from the node after the first frame applied the yaw. The second pose keeps
    // that yaw and changes the position, so they remain valid for placing the tones.
    const Vector forward = CtrlAxis(Vector(0, 0, 1));
    const Vector right = CtrlAxis(Vector(1, 0, 0));
    Pose(0, centre - forward * 8.0f, YawQuat(yaw), 60.0f);
    Frame();
    ASSERT_TRUE(m_system->IsListenerSetByScript()) << yaw;
    for (float side : {5.0f, -5.0f}) {
      const std::pair<float, float> levels = ToneLevels(centre + right * side);
      // Tells silence apart from wrong panning: with both channels at zero the comparison below
      // would fail too, but with a misleading message.
      ASSERT_GT(levels.first + levels.second, 0.0f) << yaw << " " << side;
      if (side > 0) {
        // The factor of 1.5 asks for a clear difference, so a nearly centred tone does not pass.
        EXPECT_GT(levels.second, levels.first * 1.5f) << "yaw " << yaw << ": the right channel is louder";
      } else {
        EXPECT_GT(levels.first, levels.second * 1.5f) << "yaw " << yaw << ": the left channel is louder";
      }
    }
  }
}

// Player 1's listener with one listener in the mix is ignored; player 0's is
// placed at the hero, panned from the camera. (The character camera's
// activation lays its own pose out: the test poses it afterwards.)
TEST_F(CameraCtrlSoundTest, ASecondPlayersListenerIsIgnoredWithOneListener) {
  Set(m_hero, "testCentre", Vector(1, 1, 1));
  Activate(1, false);
  SetActive(0, true);
  Pose(0, Vector(0, 2, -8), Quat::Identity(), 60.0f);
  Frame();
  EXPECT_FALSE(m_system->IsListenerSetByScript());
  // Besides the flag, the mixer's listener itself must not have moved to the point above the hero
  // where player 0's is placed below.
  EXPECT_NE(Vector(1, 1.5f, 1), m_system->GetListener(0).position.GetVector());
  Activate(0, false);
  Frame();
  Pose(0, Vector(0, 2, -8), Quat::Identity(), 60.0f);
  Frame();
  EXPECT_TRUE(m_system->IsListenerSetByScript());
  // Position and pan position differ on purpose: distance is heard from the hero, 0.5 above the
  // centre, while left and right are judged from the camera.
  EXPECT_EQ(Vector(1, 1.5f, 1), m_system->GetListener(0).position.GetVector());
  EXPECT_EQ(Vector(0, 2, -8), m_system->GetListener(0).panPosition.GetVector());
}

}  // namespace
}  // namespace cameratest
