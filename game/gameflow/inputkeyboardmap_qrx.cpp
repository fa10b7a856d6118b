// InputKeyboardMap: the default keyboard map (keys 0-255 by logical button),
// bound by its InputButtonMap children.
#include "game/gameflow/inputmaps_qrx.h"
#include "game/libraries/listlib_qrx.h"

namespace inputkeyboardmap {

const InputKeyboardMap::Property<ScriptText> kDeviceIdEnumName{"m_sDeviceIdEnumName:string", "KeyboardKeys", nullptr, 3};
const InputKeyboardMap::Property<ButtonTable> kButtonMapList{"m_eButtonMapList:list(list(integer))", nullptr, nullptr, 3};

// The table grows for a higher logical button, up to this one: a larger id
// would be a corrupt binding, not a button.
const int32_t kMaxLogicalButton = 255;

struct Root : InputKeyboardMap::Block<Root> {
  void OnInitializeLocal() {
    HANDLER_CALL(listlib::kValuedIntegerListListExpand, Property(kButtonMapList), inputmaps::kBindingLast,
                 inputmaps::kLogicalButtonSize, -1);
  }
  void OnRegisterButtonMap(int32_t iDeviceButton, int32_t iPriority, int32_t iLogicalButton) {
    if (iLogicalButton < 0 || iLogicalButton > kMaxLogicalButton || iPriority < 0 || iPriority > inputmaps::kBindingLast) {
      FormLogLine("[InputKeyboardMap] binding of logical button %d at priority %d refused\n", iLogicalButton, iPriority);
      return;
    }
    HANDLER_CALL(listlib::kValuedIntegerListListExpand, Property(kButtonMapList), inputmaps::kBindingLast, iLogicalButton,
                 -1);
    Property(kButtonMapList)[iLogicalButton][iPriority] = iDeviceButton;
  }
};

}  // namespace inputkeyboardmap

Script* RegisterInputKeyboardMapScript(int moduleIndex) {
  using namespace inputkeyboardmap;
  return RegisterScriptModule<InputKeyboardMap>(ScriptModuleHeader("InputKeyboardMap", moduleIndex).Base("Node"),
                                                {
                                                    RootBlock<Root>(),
                                                    On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                                    On<&Root::OnRegisterButtonMap>(inputmaps::kRegisterButtonMap),
                                                });
}
