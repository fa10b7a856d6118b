// CutsceneCameraCtrl (module 119): a data holder for three screen-fade
// controllers. Once loaded it enters itself in the camera library and then
// only waits. The two heroes' captions name the other hero's abbreviation,
// as the editor has always shown them.
#include "game/cameras/cutscenecameractrl_qrx.h"

#include "game/cameras/cameralib_qrx.h"

namespace cutscenecameractrl {

using M = CutsceneCameraCtrl;

const M::Property<EntityRef> kFadeCtrlFull{"m_eFadectrlfull:entity", nullptr, "control=entityref|caption=Fade ctrl full", 3};
const M::Property<EntityRef> kFadeCtrlKorvane{"m_eFadeCtrlKorvane:entity", nullptr, "control=entityref|caption=Fade ctrl BR", 3};
const M::Property<EntityRef> kFadeCtrlBrannock{"m_eFadeCtrlBrannock:entity", nullptr, "control=entityref|caption=Fade ctrl KV",
                                               3};

namespace {

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { PropertyOf(CameraLib::GetLibraryEntity(), cameralib::kCutsceneCameraCtrl) = EntityRef(Self()); }
  void OnInitializeExternal() {}
};

}  // namespace
}  // namespace cutscenecameractrl

Script* RegisterCutsceneCameraCtrlScript(int moduleIndex) {
  using namespace cutscenecameractrl;
  return RegisterScriptModule<M>(ScriptModuleHeader("CutsceneCameraCtrl", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                                            // 0
                                     On<&Root::OnInitializeLocal>(kInitializeLocalMessage),        // 1
                                     On<&Root::OnInitializeExternal>(kInitializeExternalMessage),  // 2
                                 });
}
