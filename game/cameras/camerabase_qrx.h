#pragma once
// CameraBase (module 104): the script parent of every camera a camera
// controller can show. Its four properties are how the controller sees a
// camera (type, active flag, input lock, output pose); its messages hand out
// the pose and keep the active flag in step with the scene's events.
#include "game/gamemodules.h"

struct CameraBase : ScriptModule<CameraBase> {};

namespace camerabase {

template <typename S>
using Msg = ScriptMessage<S>;

extern const CameraBase::Property<int32_t> kCameraId;       // 0 m_iCameraId (CAMERATYPE)
extern const CameraBase::Property<bool> kIsActive;          // 1 m_tIsActive
extern const CameraBase::Property<bool> kLockInput;         // 2 m_tLockInput
extern const CameraBase::Property<CameraData> kCameraData;  // 3 _sCameraData

// The active flag of a camera or a camera modifier, by its name (both
// families declare it as their second property).
const ScriptNamedProperty<bool> kIsActiveByName{"m_tIsActive:truth"};

// A copy of the camera's pose; the caller owns it.
constexpr Msg<CameraData()> kGetCameraData{"command_get_camera_data:CameraData"};
constexpr Msg<void()> kRegisterAsGameEventSceneListener{"command_register__as_game_event_scene_listener"};
// What a camera is told once a frame while it is active.
constexpr Msg<void()> kUpdateCamera{"command_update_camera"};
// The cinematic cameras' deactivation (their shared body only clears the
// active flag: Root::OnDeactivate).
constexpr Msg<void()> kDeactivate{"command_deactivate"};

struct Root : CameraBase::Block<Root> {
  int Body();
  void OnGetCameraData(ScriptReply<CameraData> out);
  void OnRegisterAsGameEventSceneListener();
  void OnGameEvent(int32_t iEventId, EntityRef eSender, int32_t iData, float nData, EntityRef eData);
  void OnDeactivate();
};

}  // namespace camerabase
