#pragma once
// CameraLib (module 25): the camera library. It registers the camera
// enumerations, holds the scene's camera controllers (every one in load
// order, and the two the scene shows: the game camera's and additional
// camera 1's) and offers the viewport, scene-camera and small math functions
// the controllers, the cutscene and the trigger code call with the library
// as self.
#include "game/gamemodules.h"

struct CameraLib : ScriptModule<CameraLib> {};

namespace cameralib {

extern const CameraLib::Property<EntityRef> kCutsceneCameraCtrl;              // 0 m_eCutsceneCameraCtrl
extern const CameraLib::Property<ScriptList<EntityRef>> kCameraCtrlList;      // 1 m_eCameraCtrlList
extern const CameraLib::Property<EntityRef> kGameCameraCtrl;                  // 2 m_eGameCameraCtrl
extern const CameraLib::Property<EntityRef> kAdditionalCameraCtrl;            // 3 m_eAdditionalCameraCtrl

// CAMERATYPE: a camera's index in its controller's camera list.
const int32_t kCameraTypeCharacter = 0;
const int32_t kCameraTypeCinematic = 1;
const int32_t kCameraTypeSequencePlayer = 2;
const int32_t kCameraTypeCinematicToCharacter = 3;
const int32_t kCameraTypeCharacterSetPos = 4;
const int32_t kCameraTypeCombatSpecialCuts = 5;
// CAMERA_MODIFIER_TYPE: a modifier's index in its controller's modifier list.
const int32_t kModifierTypeShake = 0;
const int32_t kModifierTypeHealthEffect = 1;
const int32_t kModifierTypeRecoil = 2;

// The scene's two shown cameras, its two further camera slots (Camera-typed
// like the others) and the native camera settings the library writes (the
// engine's Camera node).
const ScriptNamedProperty<EntityRef> kSceneGameCamera{"gameCamera:entity"};
const ScriptNamedProperty<EntityRef> kSceneAdditionalCamera1{"additionalCamera1:entity"};
const ScriptNamedProperty<EntityRef> kSceneAdditionalCamera2{"additionalCamera2:entity"};
const ScriptNamedProperty<EntityRef> kSceneAdditionalCamera3{"additionalCamera3:entity"};
const ScriptNamedProperty<bool> kUseViewport{"useViewport:truth"};
const ScriptNamedProperty<int32_t> kViewportPositionX{"viewportPositionX:integer"};
const ScriptNamedProperty<int32_t> kViewportPositionY{"viewportPositionY:integer"};
const ScriptNamedProperty<int32_t> kViewportHeight{"viewportHeight:integer"};
const ScriptNamedProperty<int32_t> kViewportWidth{"viewportWidth:integer"};

struct CameraFunctions : CameraLib::Functions<CameraFunctions> {
  void ToPitch(ScriptReply<float> out, Vector indir);                       // 1
  void CopyViewportSettings(EntityRef eSourceCamera, EntityRef eTargetCamera);  // 2
  void SetViewportFullscreen(EntityRef eCamera);                           // 3
  void SetViewportUpper(EntityRef eCamera);                                // 4
  void SetViewportLower(EntityRef eCamera);                                // 5
  void SetViewportLeft(EntityRef eCamera);                                 // 6
  void SetViewportRight(EntityRef eCamera);                                // 7
  void ScreenToResolution(ScriptReply<Vector> out, Vector vScreen);        // 8
  void SetupCameraViewport(int32_t iPlayerId, EntityRef eCamera);          // 9
  void IsCameraActive(ScriptReply<bool> out, EntityRef eCamera);           // 10
  void SetCamera(int32_t iPlayerId, EntityRef eCamera);                    // 11
  void RestoreDefaultCamera(int32_t iPlayerId);                            // 12

private:
  void SetViewport(const EntityRef& eCamera, bool use, int32_t x, int32_t y, int32_t height, int32_t width);
  bool IsCoop();
  bool Swap();
  bool FirstPlayerSide(int32_t iPlayerId);
};

using F = CameraFunctions;
constexpr ScriptFunctionRef<&F::ToPitch> kToPitch{"ToPitch(indir:vector):number"};
constexpr ScriptFunctionRef<&F::CopyViewportSettings> kCopyViewportSettings{
    "CopyViewportSettings(eSourceCamera:entity,eTargetCamera:entity)"};
constexpr ScriptFunctionRef<&F::SetViewportFullscreen> kSetViewportFullscreenFunction{"SetViewportFullscreen(eCamera:entity)"};
constexpr ScriptFunctionRef<&F::SetViewportUpper> kSetViewportUpper{"SetViewportUpper(eCamera:entity)"};
constexpr ScriptFunctionRef<&F::SetViewportLower> kSetViewportLower{"SetViewportLower(eCamera:entity)"};
constexpr ScriptFunctionRef<&F::SetViewportLeft> kSetViewportLeft{"SetViewportLeft(eCamera:entity)"};
constexpr ScriptFunctionRef<&F::SetViewportRight> kSetViewportRight{"SetViewportRight(eCamera:entity)"};
constexpr ScriptFunctionRef<&F::ScreenToResolution> kScreenToResolution{"ScreenToResolution(vScreen:vector):vector"};
constexpr ScriptFunctionRef<&F::SetupCameraViewport> kSetupCameraViewport{
    "SetupCameraViewport(iPlayerId:integer,eCamera:entity)"};
constexpr ScriptFunctionRef<&F::IsCameraActive> kIsCameraActive{"IsCameraActive(eCamera:entity):truth"};
constexpr ScriptFunctionRef<&F::SetCamera> kSetCamera{"SetCamera(iPlayerId:integer,eCamera:entity)"};
constexpr ScriptFunctionRef<&F::RestoreDefaultCamera> kRestoreDefaultCamera{"RestoreDefaultCamera(iPlayerId:integer)"};
// What other modules call by member name on whatever library is registered
// at module 25: this one, or the tests' recording stand-in.
const ScriptLibraryMember<void(EntityRef)> kSetViewportFullscreen{25, "SetViewportFullscreen(eCamera:entity)"};
// HalfBell (member 0) is AILib's body (ailib::kHalfBell), registered here too.

}  // namespace cameralib
