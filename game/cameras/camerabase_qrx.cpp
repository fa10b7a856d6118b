// CameraBase: the shared camera bodies. A camera registered with its
// controller listens for the scene's activation and deactivation; the
// latter clears its active flag.
#include "game/cameras/camerabase_qrx.h"

#include "game/gameflow/playermanager_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace camerabase {

// These defaults are text, parsed as the type named after the colon. A camera therefore starts
// with id 0, inactive and with input unlocked.
const CameraBase::Property<int32_t> kCameraId{"m_iCameraId:integer", "0", nullptr, 3};
const CameraBase::Property<bool> kIsActive{"m_tIsActive:truth", "false", nullptr, 3};
const CameraBase::Property<bool> kLockInput{"m_tLockInput:truth", "false", nullptr, 3};
const CameraBase::Property<CameraData> kCameraData{"_sCameraData:CameraData", nullptr, nullptr, 3};

// The root has no work per frame: it waits without a time limit, and everything below runs from
// messages.
int Root::Body() {
  SCRIPT_BEGIN;
  while (true) SCRIPT_WAIT(-1.0f);
  SCRIPT_END;
}

void Root::OnGetCameraData(ScriptReply<CameraData> out) { out = Property(kCameraData).Get(); }

// The camera subscribes itself to both scene events, but OnGameEvent acts on the deactivating one
// alone. Activation changes nothing here, so setting kIsActive to true is left to other code.
void Root::OnRegisterAsGameEventSceneListener() {
  HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener,
               playermanager::kGameEventSceneActivated, EntityRef(Self()));
  HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener,
               playermanager::kGameEventSceneDeactivating, EntityRef(Self()));
}

// The sender and data are ignored, so a deactivating event clears the flag whichever entity sent
// it. Clearing it twice does no harm.
void Root::OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
  if (iEventId == playermanager::kGameEventSceneDeactivating) Property(kIsActive) = false;
}

void Root::OnDeactivate() { Property(kIsActive) = false; }

}  // namespace camerabase

Script* RegisterCameraBaseScript(int moduleIndex) {
  using namespace camerabase;
  // OnDeactivate is absent from this table, so this module does not bind it to kDeactivate; a
  // camera that wants that body must list it in its own registration.
  return RegisterScriptModule<CameraBase>(
      ScriptModuleHeader("CameraBase", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                               // 0
          On<&Root::OnGetCameraData>(kGetCameraData),                                      // 1
          On<&Root::OnRegisterAsGameEventSceneListener>(kRegisterAsGameEventSceneListener),  // 2
          On<&Root::OnGameEvent>(gameeventctrl::kGameEvent),                               // 3
      });
}
