// AnimationTransitionVG (module 390): the project's transition. Its editor
// view adds the animation panel button, shown while the scene is stopped.
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/animationtransition_qrx.h"

namespace animationtransition {

// Adds one editor button to the base transition and answers its press. The filter handler sets the
// button's enabled flag while the editor lists the properties, and the press handler looks up
// AnimationLib's debug panel and sends it command_activateme. Both depend on Stopped(), so the
// button and its action follow the same condition.
const AnimationTransitionVG::Property<bool> kDebugPanelButton{
    "_bdebugpanel:truth", nullptr, "control=button|name=Animation Panel|msg=button_panel|category=Vigilor", 3};

namespace {

constexpr ScriptMessage<void()> kButtonPanel{"button_panel"};
constexpr ScriptMessage<void()> kActivateMe{"command_activateme"};

// The root repeats the base root's working cells (its handlers use them) and
// adds the filter's loop index.
struct VGRoot : AnimationTransitionVG::Block<VGRoot> {
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(int32_t, _forinlistvarindex0_);
  SCRIPT_LOCAL(int32_t, i);
  // Two cells carry the script name "i"; the C++ member needs a second name, and the filter below
  // counts in this one.
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  bool Stopped() {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    // A null scene counts as not stopped: the button is then disabled and a press does nothing.
    return scene.Get() && PropertyOf(scene, kPlayModeProperty).Get() == kPlayModeStopped;
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    // The base filters first, so the flag set below is the last word on the button.
    HANDLER_SEND_PARENT(kFilterExposedPropertiesMessage, p);
    const bool stopped = Stopped();
    for (i2 = 0; i2 < p.Size(); i2 = i2 + 1) {
      const ScriptPropertyInstance r = p[i2];
      if (r.propertyname().Get() == "_bdebugpanel") r.enabled() = stopped;
    }
  }
  void OnButtonPanel() {
    const EntityRef panel = PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kDebugPanel).Get();
    // The play mode is tested again here because the message can arrive without the button having
    // been enabled.
    if (panel.Get() && Stopped()) HANDLER_SEND(panel, kActivateMe);
  }
};

}  // namespace
}  // namespace animationtransition

Script* RegisterAnimationTransitionVGScript(int moduleIndex) {
  using namespace animationtransition;
  return RegisterScriptModule<AnimationTransitionVG>(
      ScriptModuleHeader("AnimationTransitionVG", moduleIndex).Base("Node").Parent("AnimationTransition"),
      {
          Override(RootBlock<VGRoot>()),                                                      // 2
          Override(On<&VGRoot::OnFilterExposedProperties>(kFilterExposedPropertiesMessage)),  // 9
          On<&VGRoot::OnButtonPanel>(kButtonPanel),                                           // 10
      });
}
