// InputSetMode: scene data that forces an input type: the game state control
// reads its keyboard-only flag where it expects the settings state. At run
// time it does nothing.
#include <string>

#include "game/common/enginemessages.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/inputmaps_qrx.h"
#include "game/libraries/stringlib_qrx.h"

namespace inputsetmode {

const InputSetMode::Property<EntityRef> kInputCtrl{
    "m_einputctrl:entity", nullptr, "control=entityref|caption=Input Ctrl Handle|category=Input Device", 3};
const InputSetMode::Property<int32_t> kGameMode{
    "m_iGameMode:integer", "-1", "control=autodropdown|caption=Input type|items=META_INPUT_DEVICES|category=Input Device",
    3};
const InputSetMode::Property<bool> kKeyboardOnly{
    "m_tkeyboardonly:truth", "true",
    "control=truth|caption=Keyborard Only|category=Input Modifiers|subcategory=Keyboard and Mouse", 3};

struct Root : InputSetMode::Block<Root> {
  void OnInitializeLocal() {}
  void OnInitializeExternal() {}
  // Editor only: named "Force Input Device <type>". Outside stop mode
  // nothing is editable; in stop mode, with an input control the
  // keyboard-only flag is editable for the PC type only, without one only
  // the control's handle is.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    ScriptFunctionLocal<ScriptText> type;
    HANDLER_CALL_FOR(type, kGetEnumMemberNameFromValueBuiltin, "META_INPUT_DEVICES", Property(kGameMode).Get());
    const std::string name = std::string("Force Input Device ") + type.Get().CStr();
    PropertyOf(Self(), kAutoNameProperty) = ScriptText(name.c_str());
    HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    const bool stopped = !scene.Get() || PropertyOf(scene, kPlayModeProperty).Get() == kPlayModeStopped;
    const bool hasCtrl = Property(kInputCtrl).Get().Get() != nullptr;
    for (int32_t i = 0; i < p.Size(); ++i) {
      const ScriptPropertyInstance instance = p[i];
      const ScriptText property = instance.propertyname();
      if (!stopped) {
        instance.readonly() = true;
      } else if (hasCtrl && property == "m_tkeyboardonly") {
        instance.readonly() = Property(kGameMode) != inputlib::kMetaDevicePC;
      } else if (!hasCtrl) {
        instance.readonly() = !(property == "m_einputctrl");
      }
    }
  }
};

}  // namespace inputsetmode

Script* RegisterInputSetModeScript(int moduleIndex) {
  using namespace inputsetmode;
  return RegisterScriptModule<InputSetMode>(ScriptModuleHeader("InputSetMode", moduleIndex).Base("Node"),
                                            {
                                                RootBlock<Root>(),
                                                On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                                On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
                                                On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
                                            });
}
