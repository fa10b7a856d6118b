// SceneSettings (module 289): the scene's far clip plane, applied to every
// camera the camera library lists when the node initialises and when its
// editor button is pressed.
#include "game/cameras/cameralib_qrx.h"
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"

namespace scenesettings {

// Copies one editor-set distance into the far clip property of the cameras in the camera library's
// list. Two triggers, the local initialisation message and the button message, lead to the same
// function, so a value changed in the editor can be applied without initialising the node again.
// Nothing is kept between runs: the list and the distance are read afresh each time.
struct SceneSettings : ScriptModule<SceneSettings> {};

const SceneSettings::Property<float> kFarClipPlane{"m_nFarClipPlane:number", "1000.000000",
                                                   "control=slider|min=0.0|max=1000.0", 3};
// The msg part of this string has to stay spelled like kButtonApplySceneSettings below, which is
// the message OnButtonApply is bound to.
const SceneSettings::Property<bool> kApplySceneSettingsButton{
    "tApplySceneSettingsButton:truth", nullptr,
    "control=button|name=Apply Scene Settings|msg=button_apply_scene_settings", 3};

constexpr ScriptMessage<void()> kButtonApplySceneSettings{"button_apply_scene_settings"};
// The camera keeps its far clip at least 1 beyond its near clip itself.
const ScriptNamedProperty<float> kFarClipOf{"farClip:number"};

struct Functions : SceneSettings::Functions<Functions> {
  void ApplySceneSettings() {
    // Only cameras listed at this moment are written; one that joins the list later keeps its own
    // far clip until the function runs again.
    const ScriptList<EntityRef> cameras = PropertyOf(CameraLib::GetLibraryEntity(), cameralib::kCameraCtrlList).Get();
    for (int32_t i = 0; i < cameras.Size(); ++i) {
      const EntityRef camera = cameras[i].Get();
      // Entries whose entity is gone are skipped. The slider goes down to 0.0 and that value is
      // passed on unchanged, so the camera's own lower limit decides the result there.
      if (camera.Get()) PropertyOf(camera, kFarClipOf) = Property(kFarClipPlane).Get();
    }
  }
};
constexpr ScriptFunctionRef<&Functions::ApplySceneSettings> kApplySceneSettings{"ApplySceneSettings()"};

struct Root : SceneSettings::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { HANDLER_CALL(kApplySceneSettings); }
  void OnButtonApply() { HANDLER_CALL(kApplySceneSettings); }
};

}  // namespace scenesettings

Script* RegisterSceneSettingsScript(int moduleIndex) {
  using namespace scenesettings;
  return RegisterScriptModule<SceneSettings>(ScriptModuleHeader("SceneSettings", moduleIndex).Base("Node"),
                                             {
                                                 RootBlock<Root>(),                                           // 0
                                                 On<&Root::OnInitializeLocal>(kInitializeLocalMessage),       // 1
                                                 On<&Root::OnButtonApply>(kButtonApplySceneSettings),         // 2
                                                 Function(kApplySceneSettings, kAccessPrivate),               // 3
                                             });
}
