// InputMouseMap: the default mouse map (mouse buttons by logical button),
// bound by its InputButtonMap children; the input control lays it over the
// keyboard map as ids from 256.
#include "game/gameflow/inputmaps_qrx.h"
#include "game/libraries/listlib_qrx.h"

namespace inputmousemap {

const InputMouseMap::Property<ScriptText> kDeviceIdEnumName{"m_sDeviceIdEnumName:string", "MouseButtons", nullptr, 3};
const InputMouseMap::Property<ScriptText> kStickEnumName{"m_sStickEnumName:string", "MOUSE_STICKS", nullptr, 3};
const InputMouseMap::Property<ButtonTable> kButtonMapList{"m_eButtonMapList:list(list(integer))", nullptr, nullptr, 3};
const InputMouseMap::Property<ScriptList<EntityRef>> kMouseStickMapList{"_eMouseStickMapList:list(entity)", nullptr,
                                                                        nullptr, 1};

// As the keyboard map: the table grows for a higher logical button up to this.
const int32_t kMaxLogicalButton = 255;

struct Root : InputMouseMap::Block<Root> {
  void OnInitializeLocal() {
    HANDLER_CALL(listlib::kValuedIntegerListListExpand, Property(kButtonMapList), inputmaps::kBindingLast,
                 inputmaps::kLogicalButtonSize, -1);
  }
  void OnRegisterButtonMap(int32_t iDeviceButton, int32_t iPriority, int32_t iLogicalButton) {
    if (iLogicalButton < 0 || iLogicalButton > kMaxLogicalButton || iPriority < 0 || iPriority > inputmaps::kBindingLast) {
      FormLogLine("[InputMouseMap] binding of logical button %d at priority %d refused\n", iLogicalButton, iPriority);
      return;
    }
    HANDLER_CALL(listlib::kValuedIntegerListListExpand, Property(kButtonMapList), inputmaps::kBindingLast, iLogicalButton,
                 -1);
    Property(kButtonMapList)[iLogicalButton][iPriority] = iDeviceButton;
  }
};

}  // namespace inputmousemap

Script* RegisterInputMouseMapScript(int moduleIndex) {
  using namespace inputmousemap;
  return RegisterScriptModule<InputMouseMap>(ScriptModuleHeader("InputMouseMap", moduleIndex).Base("Node"),
                                             {
                                                 RootBlock<Root>(),
                                                 On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                                 On<&Root::OnRegisterButtonMap>(inputmaps::kRegisterButtonMap),
                                             },
                                             {{"MOUSE_STICKS", "MOUSE_MOVEMENT", 0}});
}
