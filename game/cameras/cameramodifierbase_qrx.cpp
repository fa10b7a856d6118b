// CameraModifierBase: the modifiers' common properties; its root waits.
#include "game/cameras/cameramodifierbase_qrx.h"

namespace cameramodifierbase {

// Defines the id and active flag that camera modifiers share, and registers the class they derive
// from.
const CameraModifierBase::Property<int32_t> kModifierId{"m_iModifierId:integer", "0", nullptr, 3};
// False until a modifier sets it, as the health effect does on initialisation.
const CameraModifierBase::Property<bool> kIsActive{"m_tIsActive:truth", "false", nullptr, 3};

}  // namespace cameramodifierbase

Script* RegisterCameraModifierBaseScript(int moduleIndex) {
  return RegisterScriptModule<CameraModifierBase>(ScriptModuleHeader("CameraModifierBase", moduleIndex).Base("Node"),
                                                  {RootBlock<SharedRoot<CameraModifierBase>>()});
}
