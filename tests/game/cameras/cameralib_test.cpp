// CameraLib (25), CameraBase (104) and CameraAttachPoint (110): their
// registrations against the tables, the viewports on the graphics device's
// screen, the scene cameras by game mode and swap flag, the pitch, bell and
// resolution helpers, and the shared camera bodies (the pose handed out as a
// copy, the scene events and the active flag).
#include <gtest/gtest.h>

#include <cmath>

#include "game/cameras/camerabase_qrx.h"
#include "game/cameras/cameralib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/libraries/scriptresource.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/cameras/camerafixture.h"
#include "tests/support/registrationcheck.h"

namespace cameratest {
namespace {

const char* const E = "Entity";
// Builds the row of one script function. The owner is fixed to kCameraLib, so these rows fit only
// table 25; the handlers of table 104 are written out in full.
ExpectedMember Fn(const char* name, std::vector<std::string> params) {
  return ExpectedMember{name, EXPECT_FUNCTION, 3, std::move(params), -1, 0, kCameraLib};
}
// Takes the owner as an argument because all three tables below end or begin their member list
// with this row.
ExpectedMember Root(int owner) { return ExpectedMember{"_root", EXPECT_ROOT, 3, {}, -1, 0, owner}; }

// Member indexes for Lib, in the order of the function rows of table 25: HalfBell is the first row
// and 0, RestoreDefaultCamera the thirteenth and 12. Moving a row there means renumbering here, or
// a test calls the wrong function.
enum LibMember {
  kHalfBell = 0, kToPitch = 1, kCopyViewport = 2, kFullscreen = 3, kUpper = 4, kLower = 5, kLeft = 6, kRight = 7,
  kScreenToResolution = 8, kSetupViewport = 9, kIsCameraActive = 10, kSetCamera = 11, kRestoreDefault = 12,
};

class CameraLibTest : public CameraTest {
protected:
  // Height stands before width, so an initialiser reads use, x, y, height, width: {true, 0, 360,
  // 360, 1280} is 1280 wide and 360 high.
  struct Viewport {
    bool use;
    int32_t x, y, height, width;
    bool operator==(const Viewport& o) const {
      return use == o.use && x == o.x && y == o.y && height == o.height && width == o.width;
    }
  };
  // Fills the aggregate by position from fields read by name; the reads must keep the order of
  // Viewport's members, as swapping two integers would still compile.
  Viewport ViewportOf(Entity* camera) {
    return Viewport{Get<bool>(camera, "useViewport"), Get<int32_t>(camera, "viewportPositionX"),
                    Get<int32_t>(camera, "viewportPositionY"), Get<int32_t>(camera, "viewportHeight"),
                    Get<int32_t>(camera, "viewportWidth")};
  }
  // The scene is passed as the parent, so the camera is made beneath it.
  Entity* Camera(const char* name) { return m_kit->MakeNode("Camera", name, static_cast<Node*>(m_kit->Scene())); }
};

// A row can name more values than a caller passes: HalfBell lists t and t2 and SetViewportUpper
// lists three names, yet the tests below pass only t and only the camera. The order of the
// function rows is also the numbering used by LibMember.
REGISTRATION_TABLE(25) {
  return {{"CameraLib", 25, "Node", nullptr, true, false},
          {{"m_eCutsceneCameraCtrl", E, nullptr, nullptr, 3},
           {"m_eCameraCtrlList", "list(Entity)", nullptr, nullptr, 3},
           {"m_eGameCameraCtrl", E, nullptr, nullptr, 3},
           {"m_eAdditionalCameraCtrl", E, nullptr, nullptr, 3}},
          {Fn("HalfBell", {"t:number", "t2:number", "<return>:number"}),
           Fn("ToPitch", {"indir:vector", "<return>:number"}),
           Fn("CopyViewportSettings", {"eSourceCamera:Entity", "eTargetCamera:Entity"}),
           Fn("SetViewportFullscreen", {"eCamera:Entity", "vscreensize:vector"}),
           Fn("SetViewportUpper", {"eCamera:Entity", "vscreensize:vector", "ihalfheight:integer"}),
           Fn("SetViewportLower", {"eCamera:Entity", "vscreensize:vector", "ihalfheight:integer"}),
           Fn("SetViewportLeft", {"eCamera:Entity", "vscreensize:vector", "ihalfwidth:integer"}),
           Fn("SetViewportRight", {"eCamera:Entity", "vscreensize:vector", "ihalfwidth:integer"}),
           Fn("ScreenToResolution", {"vScreen:vector", "vresolution:vector", "<return>:vector"}),
           Fn("SetupCameraViewport", {"iPlayerId:integer", "eCamera:Entity"}),
           Fn("IsCameraActive", {"eCamera:Entity", "<return>:truth"}),
           Fn("SetCamera", {"iPlayerId:integer", "eCamera:Entity"}),
           Fn("RestoreDefaultCamera", {"iPlayerId:integer"}), Root(25)}};
}

// The five names in kEvent follow the five types in the signature of command_game_event, which are
// the same as those of the broadcast sent in the last test. The row wants a vector of strings,
// hence the conversion from the array.
REGISTRATION_TABLE(104) {
  const char* const kEvent[] = {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"};
  return {{"CameraBase", 104, "Node", nullptr, false, false},
          {{"m_iCameraId", "integer", "0", nullptr, 3},
           {"m_tIsActive", "truth", "false", nullptr, 3},
           {"m_tLockInput", "truth", "false", nullptr, 3},
           {"_sCameraData", "CameraData", nullptr, nullptr, 3}},
          {Root(104),
           {"command_get_camera_data", EXPECT_HANDLER, 3, {"<return>:CameraData"}, 0, 0x8953AAA5u, 104},
           {"command_register__as_game_event_scene_listener", EXPECT_HANDLER, 3, {}, 0, 0, 104},
           {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3,
            std::vector<std::string>(std::begin(kEvent), std::end(kEvent)), 0, 0, 104}}};
}

// Defaults are written as text with six decimals, so 1.2 appears as 1.200000, and nullptr marks a
// field without one, such as m_nMinDistance. The root is the only member row: this module is
// expected to bring fields but no functions or handlers.
REGISTRATION_TABLE(110) {
  return {{"CameraAttachPoint", 110, "PivotNode", nullptr, false, false},
          {{"m_tIsTrolleyCam", "truth", nullptr, "control=truth|caption=IsTrolleyCam|category=General", 3},
           {"m_nMinDistance", "number", nullptr, "control=slider|min=0.0|max=10.0|caption=MinDistance|category=EscapeCam", 3},
           {"m_eMinDistEscapeAttachPoint", E, nullptr, "control=entityref|caption=MinDistEscapeAttachPoint|category=EscapeCam", 3},
           {"m_nMaxDistance", "number", nullptr, "control=slider|min=0.0|max=10.0|caption=MaxDistance|category=EscapeCam", 3},
           {"m_eMaxDistEscapeAttachPoint", E, nullptr, "control=entityref|caption=MaxDistEscapeAttachPoint|category=EscapeCam", 3},
           {"m_eIgnoreAttach", E, nullptr, "control=entityref|caption=IgnoreCam|category=IgnoreAttach", 3},
           {"m_nLookAtHeight", "number", "1.200000", "control=slider|min=-3.0|max=3.0|caption=LookAtHeight|category=LookAt", 3},
           {"m_nPitchSpeed", "number", "3.000000", "control=slider|min=0.0|max=20.0|caption=PitchSpeed|category=Orient", 3},
           {"m_nPitchMaxMin", "number", nullptr, "control=slider|min=0.0|max=1.57|caption=PitchMaxMin|category=Orient", 3},
           {"m_nHeadingSpeed", "number", "5.000000", "control=slider|min=0.0|max=20.0|caption=HeadingSpeed|category=Orient", 3},
           {"m_nHeadingMaxMin", "number", nullptr, "control=slider|min=0.0|max=3.14|caption=HeadingMaxMin|category=Orient", 3},
           {"m_nYMoveSpeed", "number", "15.000000", "control=slider|min=0.0|max=20.0|caption=YMoveSpeed|category=Pos", 3},
           {"m_nYMaxMove", "number", "1.000000", "control=slider|min=0.0|max=20.0|caption=YMaxMove|category=Pos", 3},
           {"m_nYMinMove", "number", "1.000000", "control=slider|min=0.0|max=20.0|caption=YMinMove|category=Pos", 3},
           {"m_nXMoveSpeed", "number", "20.000000", "control=slider|min=0.0|max=20.0|caption=XMoveSpeed|category=Pos", 3},
           {"m_nXMaxMove", "number", "10.000000", "control=slider|min=0.0|max=20.0|caption=XMaxMove|category=Pos", 3},
           {"m_nXMinMove", "number", "10.000000", "control=slider|min=0.0|max=20.0|caption=XMinMove|category=Pos", 3},
           {"m_nZMoveSpeed", "number", "20.000000", "control=slider|min=0.0|max=20.0|caption=ZMoveSpeed|category=Pos", 3},
           {"m_nZMaxMove", "number", "10.000000", "control=slider|min=0.0|max=20.0|caption=ZMaxMove|category=Pos", 3},
           {"m_nZMinMove", "number", "10.000000", "control=slider|min=0.0|max=20.0|caption=ZMinMove|category=Pos", 3},
           {"m_nMoveAwayDistance", "number", "10.000000", "control=slider|min=1.0|max=20.0|caption=MoveAwayDistance|category=Pos", 3},
           {"m_nMoveCloserDistance", "number", "12.000000", "control=slider|min=1.0|max=20.0|caption=MoveCloserDistance|category=Pos", 3}},
          {Root(110)}};
}

// An empty list is the passing result, so a failure prints the lines the check returned, with the
// module they belong to.
TEST_F(CameraLibTest, RegistrationsMatchTheirTables) {
  for (int index : {25, 104, 110}) EXPECT_EQ(Lines(), CheckRegisteredModule(index)) << "module " << index;
}

TEST_F(CameraLibTest, RegistersTheCameraEnumerations) {
  // The short enumerations carry their values explicitly; the long CAMERA_CHARACTER_DB one is
  // appended below, so that a single check covers them all.
  std::vector<ExpectedEnumValue> values = {
      {"CAMERATYPE", "CAMERATYPE___CHARACTER", 0}, {"CAMERATYPE", "CAMERATYPE___CINEMATIC", 1},
      {"CAMERATYPE", "CAMERATYPE___SEQUENCE_PLAYER", 2}, {"CAMERATYPE", "CAMERATYPE___CINEMATIC_TO_CHARACTER", 3},
      {"CAMERATYPE", "CAMERATYPE___CHARACTER_SET_POS", 4}, {"CAMERATYPE", "CAMERATYPE___COMBAT_SPECIAL_CUTS", 5},
      {"CAMERA_MODIFIER_TYPE", "CAMERA_MODIFIER_TYPE___SHAKE", 0},
      {"CAMERA_MODIFIER_TYPE", "CAMERA_MODIFIER_TYPE___HEALTH_EFFECT", 1},
      {"CAMERA_MODIFIER_TYPE", "CAMERA_MODIFIER_TYPE___RECOIL", 2},
      {"CAMERA_CHARACTER_STATE_PRIORITY", "CAMERA_CHARACTER_STATE_PRIORITY___BASE", 0},
      {"CAMERA_CHARACTER_STATE_PRIORITY", "CAMERA_CHARACTER_STATE_PRIORITY___OVERRIDE", 1},
      {"CAMERA_MODE", "CAMERA_MODE___EXPLORATION", 0}, {"CAMERA_MODE", "CAMERA_MODE___COMBAT", 1}};
  // The position in this array is the expected value: DEFAULT is 0, RUN 1 and HELPER 26. An entry
  // inserted or removed in the middle shifts every value after it.
  const char* const kDb[] = {"DEFAULT", "RUN", "COMBAT", "IDLE", "UP_DRAIN_PIPE_GET_ON", "UP_DRAIN_PIPE_GET_OFF",
                             "OVER_SHOULDER", "NOT_USED_01", "GRAPPLING_HOOK", "WALK", "UP_DRAIN_PIPE_CLIMB",
                             "DOWN_DRAIN_PIPE_GET_ON", "DOWN_DRAIN_PIPE_CLIMB", "DOWN_DRAIN_PIPE_GET_OFF", "JUMP_DOWN",
                             "JUMP_DOWN_LAND", "FORCE_BEHIND", "LOOK_AT_PARTNER", "GRAPLING_HOOK_UP_TAKE_OFF",
                             "GRAPLING_HOOK_UP_LAND", "GRAPLING_HOOK_DOWN_TAKE_OFF", "GRAPLING_HOOK_DOWN_LAND",
                             "COMBAT_AVOID_ILLEGAL_POS", "COMBAT_ON_ATTACK_MANIPULATOR", "COMBAT_AVOID_CORNER",
                             "COMBAT_AVOID_WALL", "HELPER"};
  // Static storage keeps the strings alive behind the c_str() pointers handed to the expected
  // rows, and the clear stops a repeated run from adding the names twice.
  static std::vector<std::string> names;
  names.clear();
  for (const char* db : kDb) names.push_back(std::string("CAMERA_CHARACTER_DB___") + db);
  // The pointers are taken in a second loop, after the last push_back, because a growing vector
  // may move its strings and leave earlier pointers dangling.
  for (size_t i = 0; i < names.size(); ++i) values.push_back({"CAMERA_CHARACTER_DB", names[i].c_str(), static_cast<int>(i)});
  // Catches a lost comma in the array: two neighbouring literals would join into one name and the
  // count would drop to 26.
  EXPECT_EQ(27u, names.size());
  EXPECT_EQ(Lines(), CheckEnumValues(values));
}

// Halves are whole pixels rounded down. At 1283x721 the half width is 641 and the half height 360,
// so the right view spans columns 641 to 1281 and the lower one rows 360 to 719, leaving the last
// column or row uncovered.
TEST_F(CameraLibTest, ViewportsFollowTheScreenTruncated) {
  struct Case {
    int w, h;
    int member;
    Viewport expected;
  };
  // Only the fullscreen rows expect the use flag to be false, but their rectangle must still hold
  // the whole screen.
  const Case cases[] = {
      {1280, 720, kFullscreen, {false, 0, 0, 720, 1280}}, {1280, 720, kUpper, {true, 0, 0, 360, 1280}},
      {1280, 720, kLower, {true, 0, 360, 360, 1280}},     {1280, 720, kLeft, {true, 0, 0, 720, 640}},
      {1280, 720, kRight, {true, 640, 0, 720, 640}},      // A window's height follows its width at 16:9: 1283 wide is 721 high.
      {1283, 721, kLower, {true, 0, 360, 360, 1283}},
      {1283, 721, kRight, {true, 641, 0, 721, 641}},      {1283, 721, kFullscreen, {false, 0, 0, 721, 1283}},
  };
  Entity* camera = Camera("cam");
  for (const Case& c : cases) {
    // The device has to exist before the calls below, since the library reads the screen size from
    // it.
    Screen(c.w, c.h);
    // Without this call, a member that wrote nothing could pass on values left by the case before.
    Lib<void>(kUpper, EntityRef(camera));  // a different rectangle first
    Lib<void>(c.member, EntityRef(camera));
    const Viewport got = ViewportOf(camera);
    EXPECT_TRUE(got == c.expected) << c.w << "x" << c.h << " member " << c.member << ": " << got.use << " " << got.x << " "
                                   << got.y << " " << got.height << " " << got.width;
  }
  // The copy takes every field of the source.
  Entity* other = Camera("other");
  // The source still holds the last case's fullscreen rectangle, {false, 0, 0, 721, 1283}, and the
  // source comes first in the argument list.
  Lib<void>(kCopyViewport, EntityRef(camera), EntityRef(other));
  EXPECT_TRUE(ViewportOf(other) == ViewportOf(camera));
  // Not a camera: nothing is written and nothing fails.
  Lib<void>(kRight, EntityRef(m_kit->MakeNode("Node", "plain")));
  // No field is left to compare here; what is checked is the expectation inside Lib that the call
  // itself succeeds.
  Lib<void>(kRight, EntityRef());
}

// Runs setting, viewport and restoring through combinations of game mode, swap flag and player,
// comparing cameras by name. An empty scene slot reads as "null".
TEST_F(CameraLibTest, SceneCamerasByGameModeAndSwap) {
  Screen(1280, 720);
  Entity* a = Camera("a");
  Entity* b = Camera("b");
  Entity* game = Camera("game ctrl");
  Entity* additional = Camera("additional ctrl");
  // The two control fields are what RestoreDefaultCamera puts back into the scene. Plain camera
  // nodes are enough for them, because only their names are compared.
  Set(m_kit->Library(25), "m_eGameCameraCtrl", game);
  Set(m_kit->Library(25), "m_eAdditionalCameraCtrl", additional);
  // Both slots start as b, so an expected "b" below means that the call left that slot alone.
  auto reset = [&]() {
    Set(Scene(), "gameCamera", b);
    Set(Scene(), "additionalCamera1", b);
  };
  struct Case {
    int32_t mode;
    bool swap;
    int32_t player;
    const char* game;        // expected gameCamera after SetCamera(player, a)
    const char* additional;  // additionalCamera1
    int32_t viewportX;       // SetupCameraViewport(player, a)
    bool use;
  };
  // In mode 1 players 0 and 1 both take the game camera fullscreen and the additional slot is
  // emptied; player -1 does the same in mode 3. Otherwise mode 3 splits the screen: without swap
  // player 1 has the game camera on the left and player 0 the additional one on the right, from x
  // 1280 / 2 = 640. Swap exchanges the two.
  const Case cases[] = {
      {1, false, 0, "a", "null", 0, false}, {1, false, 1, "a", "null", 0, false}, {3, false, -1, "a", "null", 0, false},
      {3, false, 0, "b", "a", 640, true},   {3, false, 1, "a", "b", 0, true},     {3, true, 0, "a", "b", 0, true},
      {3, true, 1, "b", "a", 640, true},
  };
  for (const Case& c : cases) {
    SetGameMode(c.mode);
    SetSwap(c.swap);
    reset();
    Lib<void>(kSetCamera, c.player, EntityRef(a));
    const std::string at = "mode " + std::to_string(c.mode) + " swap " + std::to_string(c.swap) + " player " + std::to_string(c.player);
    EXPECT_EQ(c.game, NameOf(SceneCamera("gameCamera"))) << at;
    EXPECT_EQ(c.additional, NameOf(SceneCamera("additionalCamera1"))) << at;
    // Uses the same player and mode as SetCamera above, which ties the two together: the camera in
    // gameCamera gets x 0, the one in additionalCamera1 x 640.
    Lib<void>(kSetupViewport, c.player, EntityRef(a));
    EXPECT_EQ(c.viewportX, Get<int32_t>(a, "viewportPositionX")) << at;
    EXPECT_EQ(c.use, Get<bool>(a, "useViewport")) << at;
    // The width follows from the flag: half of 1280 when the viewport is in use, all of it
    // otherwise.
    EXPECT_EQ(c.use ? 640 : 1280, Get<int32_t>(a, "viewportWidth")) << at;
  }
  struct Restore {
    int32_t mode;
    bool swap;
    int32_t player;
    const char* game;
    const char* additional;
  };
  // Unlike SetCamera, restoring for player 0 or 1 changes one slot and leaves b in the other, even
  // in mode 1; player -1 restores both. Without swap, player 0 gets the game slot in mode 1 but
  // the additional slot in mode 3, where swap moves it back to the game slot.
  const Restore restores[] = {
      {3, false, 0, "b", "additional ctrl"}, {1, false, 0, "game ctrl", "b"}, {3, true, 0, "game ctrl", "b"},
      {1, true, 1, "b", "additional ctrl"},  {3, false, 1, "game ctrl", "b"}, {1, false, -1, "game ctrl", "additional ctrl"},
  };
  for (const Restore& r : restores) {
    SetGameMode(r.mode);
    SetSwap(r.swap);
    // Needed for each row, as a control camera restored by the previous one would otherwise hide a
    // call that did nothing.
    reset();
    Lib<void>(kRestoreDefault, r.player);
    const std::string at = "restore mode " + std::to_string(r.mode) + " swap " + std::to_string(r.swap) + " player " +
                           std::to_string(r.player);
    EXPECT_EQ(r.game, NameOf(SceneCamera("gameCamera"))) << at;
    EXPECT_EQ(r.additional, NameOf(SceneCamera("additionalCamera1"))) << at;
  }
}

TEST_F(CameraLibTest, ShownCameraIsTheGameOrTheAdditionalCamera) {
  Entity* a = Camera("a");
  Entity* b = Camera("b");
  Set(Scene(), "gameCamera", a);
  Set(Scene(), "additionalCamera1", b);
  EXPECT_TRUE(Lib<bool>(kIsCameraActive, EntityRef(a)));
  EXPECT_TRUE(Lib<bool>(kIsCameraActive, EntityRef(b)));
  EXPECT_FALSE(Lib<bool>(kIsCameraActive, EntityRef(Camera("c"))));
  // False only because both slots are filled at this point.
  EXPECT_FALSE(Lib<bool>(kIsCameraActive, EntityRef()));
  // With a slot empty, the empty entity matches it and counts as active. A true answer therefore
  // doesn't prove that there is a camera.
  Set(Scene(), "additionalCamera1", EntityRef());
  EXPECT_TRUE(Lib<bool>(kIsCameraActive, EntityRef()));
}

TEST_F(CameraLibTest, PitchBellAndResolution) {
  struct PitchCase {
    Vector dir;
    float pitch;
  };
  // Pitch is the angle above the x/z plane in radians, whatever the length: (0, 3, 0) gives pi/2,
  // and (0, 1, 1) rises as much as it advances and gives pi/4. The zero vector has no direction
  // and is expected to give 0.
  const PitchCase pitches[] = {{{0, 3, 0}, 1.5707964f}, {{2, 0, 1}, 0.0f}, {{0, -1, 0}, -1.5707964f},
                               {{0, 0, 0}, 0.0f},       {{0, 1, 1}, 0.7853982f}};
  for (const PitchCase& c : pitches) {
    EXPECT_NEAR(c.pitch, Lib<float>(kToPitch, c.dir), 1e-5f) << c.dir.x << " " << c.dir.y << " " << c.dir.z;
  }
  // The expected values agree with the cube of sin(t * pi/2): t = 0.25 gives 0.38268 cubed, about
  // 0.0560, and t = 0.5 gives 0.70711 cubed, about 0.35355. Inputs below 0 and above 1 are held at
  // 0 and 1. The tolerance is wider than for the pitches because these figures are rounded.
  const float bells[][2] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {0.5f, 0.35355f}, {1.0f, 1.0f}, {2.0f, 1.0f}, {0.25f, 0.0560f}};
  for (const auto& b : bells) EXPECT_NEAR(b[1], Lib<float>(kHalfBell, b[0]), 1e-4f) << b[0];
  // Without a screen the input comes back with z 1.
  Vector v = Lib<Vector>(kScreenToResolution, Vector(320, 200, 7));
  // Screen hasn't been called yet in this test, so no device exists; x and y pass through exactly,
  // while the z of 7 is replaced.
  EXPECT_EQ(320.0f, v.x);
  EXPECT_EQ(200.0f, v.y);
  EXPECT_EQ(1.0f, v.z);
  Screen(1280, 720);
  v = Lib<Vector>(kScreenToResolution, Vector(640, 360, 0));
  // The centre of a 1280x720 screen comes back as the same point, compared with a tolerance as the
  // result may carry rounding. The z of 0 also becomes 1.
  EXPECT_NEAR(640.0f, v.x, 1e-3f);
  EXPECT_NEAR(360.0f, v.y, 1e-3f);
  EXPECT_EQ(1.0f, v.z);
}

TEST_F(CameraLibTest, CameraBaseFollowsTheSceneEvents) {
  Entity* camera = Make("CameraBase", "cam");
  // The flag defaults to false, so it is raised first; otherwise its clearing by event 2 could not
  // be seen.
  Set(camera, "m_tIsActive", true);
  Kit().Send(camera, "command_register__as_game_event_scene_listener");
  // The order is register, flush, then read the registrations and broadcast.
  Kit().Send(m_events, "command_flush");
  // One registration is expected for each of the events 1 and 2, listed under the name given to
  // Make.
  EXPECT_EQ(Lines({"1 cam", "2 cam"}), m_kit->GameEventRegistrations(m_events));
  // Event 1 must not lower the flag. As the flag is already true, this doesn't show whether the
  // event would raise it.
  Kit().SendValues(m_events, "command_broadcast_gameevent(integer,entity,integer,number,entity)", 1, EntityRef(), 0, 0.0f,
                   EntityRef());
  EXPECT_TRUE(Get<bool>(camera, "m_tIsActive"));
  // Differs from the broadcast before only in the id, so the id alone accounts for the flag being
  // cleared.
  Kit().SendValues(m_events, "command_broadcast_gameevent(integer,entity,integer,number,entity)", 2, EntityRef(), 0, 0.0f,
                   EntityRef());
  EXPECT_FALSE(Get<bool>(camera, "m_tIsActive"));
}

}  // namespace
}  // namespace cameratest
