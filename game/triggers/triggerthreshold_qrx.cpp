// TriggerThreshold: its value and the two flags the counter keeps for it;
// at its start it registers with its parent (the counter).
#include "game/triggers/triggerthreshold_qrx.h"

#include "game/triggers/triggeractionbase_qrx.h"

namespace triggerthreshold {

using M = TriggerThreshold;

const M::Property<int32_t> kTrigValue{"m_iTrigValue:integer", "0", "control=slider|min=0|max=20|caption=TrigValue", 3};
const M::Property<bool> kPassedBelow{"_tPassedBelow:truth", "false", nullptr, 3};
const M::Property<bool> kPassedAbove{"_tPassedAbove:truth", "false", nullptr, 3};

struct Root : M::Block<Root> {
  void OnInitializeLocal() {
    HANDLER_SEND(triggeractionbase::ParentOf(*this, EntityRef(Self())), kRegisterThresholdNode, EntityRef(Self()));
  }
};

}  // namespace triggerthreshold

Script* RegisterTriggerThresholdScript(int moduleIndex) {
  using namespace triggerthreshold;
  return RegisterScriptModule<TriggerThreshold>(ScriptModuleHeader("TriggerThreshold", moduleIndex).Base("Node"),
                                                {
                                                    RootBlock<Root>(),                                      // 0
                                                    On<&Root::OnInitializeLocal>(kInitializeLocalMessage),  // 1
                                                });
}
