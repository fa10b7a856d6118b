// CameraLib: the camera enumerations, the scene's camera controllers and the
// viewport, scene-camera and small math functions. Screen sizes come from
// the graphics device and are truncated toward zero; the co-op swap flag is
// the player manager's (PlayerLib's first property), read at every use.
#include "game/cameras/cameralib_qrx.h"

#include <cmath>

#include "game/enemyai/ailib_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"
#include "libs/toolbox/mathfunc.h"

namespace cameralib {

// Splits the screen between one or two players and decides which camera fills each of the scene's
// two shown slots. A player's view takes two separate calls, SetupCameraViewport for the rectangle
// and SetCamera for the slot. Both ask IsCoop and then FirstPlayerSide, so in co-op the right half
// goes with additional camera 1 and the left half with the game camera. RestoreDefaultCamera puts
// the controllers held in the properties below back into those slots. The results live in camera
// and scene properties, and the registration at the end publishes the functions to scripts.
const CameraLib::Property<EntityRef> kCutsceneCameraCtrl{"m_eCutsceneCameraCtrl:entity", nullptr, nullptr, 3};
const CameraLib::Property<ScriptList<EntityRef>> kCameraCtrlList{"m_eCameraCtrlList:list(entity)", nullptr, nullptr, 3};
// RestoreDefaultCamera puts this one back into the scene's game camera slot; the functions here
// read it and do not set it.
const CameraLib::Property<EntityRef> kGameCameraCtrl{"m_eGameCameraCtrl:entity", nullptr, nullptr, 3};
// The counterpart for the additional camera 1 slot, which belongs to the right half in co-op.
const CameraLib::Property<EntityRef> kAdditionalCameraCtrl{"m_eAdditionalCameraCtrl:entity", nullptr, nullptr, 3};

namespace {

// The screen (and resolution) size as whole pixels, truncated toward zero.
struct ScreenSize {
  int32_t w;
  int32_t h;
};
ScreenSize Screen() {
  const Vector size = Builtin(kGetScreenSizeBuiltin);
  return ScreenSize{static_cast<int32_t>(size.x), static_cast<int32_t>(size.y)};
}

}  // namespace

// Height comes before width, and both are int32_t, so swapped arguments would still compile. All
// five properties are written on every call, so nothing of the camera's earlier viewport remains.
void F::SetViewport(const EntityRef& eCamera, bool use, int32_t x, int32_t y, int32_t height, int32_t width) {
  PropertyOf(eCamera, kUseViewport) = use;
  PropertyOf(eCamera, kViewportPositionX) = x;
  PropertyOf(eCamera, kViewportPositionY) = y;
  PropertyOf(eCamera, kViewportHeight) = height;
  PropertyOf(eCamera, kViewportWidth) = width;
}

// The mode is asked for on each call, so a change shows at the next viewport or camera call;
// rectangles already written stay until then.
bool F::IsCoop() {
  int32_t mode = 0;
  CallFor(mode, projectlib::kGetGameMode);
  return mode == playermanager::kGameModeCoop;
}

bool F::Swap() { return PropertyOf(playerlib::PlayerManagerEntity(), playermanager::kKorvaneIsPlayer1).Get(); }

// The first player's side: player 0 without the swap, any other with it.
bool F::FirstPlayerSide(int32_t iPlayerId) {
  // An id of -1 would count as the other player here, so both callers deal with it before asking.
  // For the ids 0 and 1 exactly one answer is true, which gives each half of the screen one owner.
  const bool swap = Swap();
  return (iPlayerId == 0 && !swap) || (iPlayerId != 0 && swap);
}

void F::ToPitch(ScriptReply<float> out, Vector indir) {
  const float length = std::sqrt(indir.LengthSquared());
  // The length is tested before dividing so that a zero vector produces no NaN; it leaves with
  // pitch 0 just below.
  const Vector d = length > 0.0f ? indir / length : Vector(0.0f, 0.0f, 0.0f);
  if (length == 0.0f) {
    out = 0.0f;
    return;
  }
  const float halfPi = PropertyOf(MathLib::GetLibraryEntity(), mathlib::kHalfPi).Get();
  // Half pi minus the angle to the Y axis, so upward is positive: (0, 1, 0) gives half pi, a level
  // direction 0 and (0, -1, 0) minus half pi. For (3, 4, 0) the length is 5, d.y is 0.8 and the
  // pitch about 0.927.
  out = -(ACos(d.Dot(Vector(0.0f, 1.0f, 0.0f))) - halfPi);
}

void F::CopyViewportSettings(EntityRef eSourceCamera, EntityRef eTargetCamera) {
  // As arguments of the call, the source's five values are all read before the first is written,
  // so source and target may be the same camera.
  SetViewport(eTargetCamera, PropertyOf(eSourceCamera, kUseViewport).Get(), PropertyOf(eSourceCamera, kViewportPositionX).Get(),
              PropertyOf(eSourceCamera, kViewportPositionY).Get(), PropertyOf(eSourceCamera, kViewportHeight).Get(),
              PropertyOf(eSourceCamera, kViewportWidth).Get());
}

void F::SetViewportFullscreen(EntityRef eCamera) {
  const ScreenSize s = Screen();
  // The viewport is switched off, yet the rectangle is still set to the whole screen, so no
  // half-screen values stay behind from a split view.
  SetViewport(eCamera, false, 0, 0, s.h, s.w);
}
void F::SetViewportUpper(EntityRef eCamera) {
  const ScreenSize s = Screen();
  // An odd height loses its half pixel: 1081 rows give a height of 540.
  SetViewport(eCamera, true, 0, 0, static_cast<int32_t>(s.h * 0.5f), s.w);
}
void F::SetViewportLower(EntityRef eCamera) {
  const ScreenSize s = Screen();
  // One value serves as top edge and height, so this half starts where SetViewportUpper's ends and
  // is equally tall.
  const int32_t half = static_cast<int32_t>(s.h * 0.5f);
  SetViewport(eCamera, true, 0, half, half, s.w);
}
void F::SetViewportLeft(EntityRef eCamera) {
  const ScreenSize s = Screen();
  // Only the width is halved: a screen of 1920 by 1080 gives 960 by 1080 at x 0.
  SetViewport(eCamera, true, 0, 0, s.h, static_cast<int32_t>(s.w * 0.5f));
}
void F::SetViewportRight(EntityRef eCamera) {
  const ScreenSize s = Screen();
  // Position and width share this value, so on a 1920 pixel wide screen the right half starts at
  // 960 and is 960 wide.
  const int32_t half = static_cast<int32_t>(s.w * 0.5f);
  SetViewport(eCamera, true, half, 0, s.h, half);
}

// Without a screen (a zero size) the input stands, with z 1, in place of a
// division by zero.
void F::ScreenToResolution(ScriptReply<Vector> out, Vector vScreen) {
  // The sizes stay floats here, unlike in Screen, so truncation does not disturb the ratio.
  const Vector size = Builtin(kGetScreenSizeBuiltin);
  const Vector resolution = Builtin(kGetScreenResolutionBuiltin);
  if (size.x == 0.0f || size.y == 0.0f) {
    out = Vector(vScreen.x, vScreen.y, 1.0f);
    return;
  }
  // Each axis is scaled on its own. The point (960, 540) on a 1920 by 1080 screen with a
  // resolution of 1280 by 720 becomes (640, 360, 1).
  out = Vector(vScreen.x / size.x * resolution.x, vScreen.y / size.y * resolution.y, 1.0f);
}

void F::SetupCameraViewport(int32_t iPlayerId, EntityRef eCamera) {
  // An id of -1 asks for the full screen even in co-op. In co-op without the swap, player 0 gets
  // the right half and player 1 the left.
  if (iPlayerId == -1 || !IsCoop()) {
    HANDLER_CALL(kSetViewportFullscreenFunction, eCamera);
  } else if (FirstPlayerSide(iPlayerId)) {
    HANDLER_CALL(kSetViewportRight, eCamera);
  } else {
    HANDLER_CALL(kSetViewportLeft, eCamera);
  }
}

void F::IsCameraActive(ScriptReply<bool> out, EntityRef eCamera) {
  const EntityRef scene = BuiltinValueOf(kSceneValue);
  // Either slot counts, so a true answer does not tell which player's view the camera fills. An
  // empty reference matches an empty slot, such as the one SetCamera clears.
  out = PropertyOf(scene, kSceneGameCamera).Get().Get() == eCamera.Get() ||
        PropertyOf(scene, kSceneAdditionalCamera1).Get().Get() == eCamera.Get();
}

void F::SetCamera(int32_t iPlayerId, EntityRef eCamera) {
  const EntityRef scene = BuiltinValueOf(kSceneValue);
  if (iPlayerId == -1 || !IsCoop()) {
    PropertyOf(scene, kSceneGameCamera) = eCamera;
    // Without this, a camera left over from a split view would stay in the second slot beside the
    // full-screen one.
    PropertyOf(scene, kSceneAdditionalCamera1) = EntityRef();
  } else if (FirstPlayerSide(iPlayerId)) {
    // In co-op only this player's slot is written, so the partner's camera stays. The choice must
    // agree with SetupCameraViewport, or a camera would get the other player's half.
    PropertyOf(scene, kSceneAdditionalCamera1) = eCamera;
  } else {
    PropertyOf(scene, kSceneGameCamera) = eCamera;
  }
}

void F::RestoreDefaultCamera(int32_t iPlayerId) {
  const EntityRef scene = BuiltinValueOf(kSceneValue);
  const bool swap = Swap();
  bool additional = false;
  if (iPlayerId == 0) {
    // In co-op this picks the same slot as SetCamera. Outside it, player 0 falls back to the game
    // camera slot whatever the swap says.
    additional = IsCoop() && !swap;
  } else if (iPlayerId == 1) {
    // For player 1 the swap alone decides; the game mode is not asked.
    additional = swap;
  } else {
    // Any other id, -1 included, restores both slots, whereas SetCamera with -1 empties the
    // second.
    PropertyOf(scene, kSceneGameCamera) = Property(kGameCameraCtrl).Get();
    PropertyOf(scene, kSceneAdditionalCamera1) = Property(kAdditionalCameraCtrl).Get();
    return;
  }
  if (additional) {
    PropertyOf(scene, kSceneAdditionalCamera1) = Property(kAdditionalCameraCtrl).Get();
  } else {
    PropertyOf(scene, kSceneGameCamera) = Property(kGameCameraCtrl).Get();
  }
}

// AILib's HalfBell body, as this library's member.
ScriptMemberEntry SharedHalfBell() {
  // Static storage keeps this table valid after the return, when the entry has yet to be
  // registered.
  static const ScriptLocalDecl kLocals[] = {{"t2", "number"}};
  ScriptMemberEntry entry = Function(ailib::kHalfBell, kLocals);
  // The entry is built from AILib's function reference, so it is tied to this library's anchor
  // before it joins CameraLib's members.
  entry.module = CameraLib::Anchor();
  return entry;
}

}  // namespace cameralib

// The order of the first table gives the member numbers noted in the header, so moving an entry
// shifts those after it. The CAMERATYPE and CAMERA_MODIFIER_TYPE values repeat the header's
// constants, which index the controllers' lists; change both places together.
Script* RegisterCameraLibScript(int moduleIndex) {
  using namespace cameralib;
  const ScriptLocalDecl kFullLocals[] = {{"vscreensize", "vector"}};
  const ScriptLocalDecl kHeightLocals[] = {{"vscreensize", "vector"}, {"ihalfheight", "integer"}};
  const ScriptLocalDecl kWidthLocals[] = {{"vscreensize", "vector"}, {"ihalfwidth", "integer"}};
  const ScriptLocalDecl kResolutionLocals[] = {{"vresolution", "vector"}};
  return RegisterScriptModule<CameraLib>(
      ScriptModuleHeader("CameraLib", moduleIndex).Base("Node").Library(),
      {
          SharedHalfBell(),                                   // 0
          Function(kToPitch),                                 // 1
          Function(kCopyViewportSettings),                    // 2
          Function(kSetViewportFullscreenFunction, kFullLocals),      // 3
          Function(kSetViewportUpper, kHeightLocals),         // 4
          Function(kSetViewportLower, kHeightLocals),         // 5
          Function(kSetViewportLeft, kWidthLocals),           // 6
          Function(kSetViewportRight, kWidthLocals),          // 7
          Function(kScreenToResolution, kResolutionLocals),   // 8
          Function(kSetupCameraViewport),                     // 9
          Function(kIsCameraActive),                          // 10
          Function(kSetCamera),                               // 11
          Function(kRestoreDefaultCamera),                    // 12
          RootBlock<SharedRoot<CameraLib>>(),                 // 13
      },
      {
          {"CAMERATYPE", "CAMERATYPE___CHARACTER", 0},
          {"CAMERATYPE", "CAMERATYPE___CINEMATIC", 1},
          {"CAMERATYPE", "CAMERATYPE___SEQUENCE_PLAYER", 2},
          {"CAMERATYPE", "CAMERATYPE___CINEMATIC_TO_CHARACTER", 3},
          {"CAMERATYPE", "CAMERATYPE___CHARACTER_SET_POS", 4},
          {"CAMERATYPE", "CAMERATYPE___COMBAT_SPECIAL_CUTS", 5},
          {"CAMERA_MODIFIER_TYPE", "CAMERA_MODIFIER_TYPE___SHAKE", 0},
          {"CAMERA_MODIFIER_TYPE", "CAMERA_MODIFIER_TYPE___HEALTH_EFFECT", 1},
          {"CAMERA_MODIFIER_TYPE", "CAMERA_MODIFIER_TYPE___RECOIL", 2},
          {"CAMERA_CHARACTER_STATE_PRIORITY", "CAMERA_CHARACTER_STATE_PRIORITY___BASE", 0},
          {"CAMERA_CHARACTER_STATE_PRIORITY", "CAMERA_CHARACTER_STATE_PRIORITY___OVERRIDE", 1},
          {"CAMERA_MODE", "CAMERA_MODE___EXPLORATION", 0},
          {"CAMERA_MODE", "CAMERA_MODE___COMBAT", 1},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___DEFAULT", 0},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___RUN", 1},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___COMBAT", 2},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___IDLE", 3},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___UP_DRAIN_PIPE_GET_ON", 4},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___UP_DRAIN_PIPE_GET_OFF", 5},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___OVER_SHOULDER", 6},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___NOT_USED_01", 7},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___GRAPPLING_HOOK", 8},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___WALK", 9},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___UP_DRAIN_PIPE_CLIMB", 10},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___DOWN_DRAIN_PIPE_GET_ON", 11},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___DOWN_DRAIN_PIPE_CLIMB", 12},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___DOWN_DRAIN_PIPE_GET_OFF", 13},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___JUMP_DOWN", 14},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___JUMP_DOWN_LAND", 15},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___FORCE_BEHIND", 16},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___LOOK_AT_PARTNER", 17},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___GRAPLING_HOOK_UP_TAKE_OFF", 18},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___GRAPLING_HOOK_UP_LAND", 19},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___GRAPLING_HOOK_DOWN_TAKE_OFF", 20},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___GRAPLING_HOOK_DOWN_LAND", 21},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___COMBAT_AVOID_ILLEGAL_POS", 22},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___COMBAT_ON_ATTACK_MANIPULATOR", 23},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___COMBAT_AVOID_CORNER", 24},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___COMBAT_AVOID_WALL", 25},
          {"CAMERA_CHARACTER_DB", "CAMERA_CHARACTER_DB___HELPER", 26},
      });
}
