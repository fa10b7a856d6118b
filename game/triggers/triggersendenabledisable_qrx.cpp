// TriggerSendEnableDisable (module 228): passes the enable and disable
// notices the general trigger action sends it on to every node below it,
// depth first, each node before its children. A descendant of its own kind
// passes the notice on to its subtree as well, so the nodes below it hear
// it twice.
#include "game/gamemodules.h"

namespace triggersendenabledisable {

struct TriggerSendEnableDisable : ScriptModule<TriggerSendEnableDisable> {};
using M = TriggerSendEnableDisable;

constexpr ScriptMessage<void()> kGotEnabled{"command_got_enabled"};
constexpr ScriptMessage<void()> kGotDisabled{"command_got_disabled"};

// The notice to every node below e, depth first.
template <typename Ctx>
void SendBelow(const Ctx& c, const EntityRef& e, const ScriptMessage<void()>& notice) {
  for (EntityRef child = c.PropertyOf(e, kFirstLogicalChildProperty).Get(); child.Get();
       child = c.PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    c.Send(child, notice);
    if (c.Abandoned()) return;
    SendBelow(c, child, notice);
    if (c.Abandoned()) return;
  }
}

struct Functions : M::Functions<Functions> {
  void SendCommandEnabled(EntityRef e) { HANDLER_DO(SendBelow(*this, e, kGotEnabled)); }
  void SendCommandDisabled(EntityRef e) { HANDLER_DO(SendBelow(*this, e, kGotDisabled)); }
};
constexpr ScriptFunctionRef<&Functions::SendCommandEnabled> kSendCommandEnabled{"SendCommandEnabled(e:entity)"};
constexpr ScriptFunctionRef<&Functions::SendCommandDisabled> kSendCommandDisabled{"SendCommandDisabled(e:entity)"};

struct Root : M::Block<Root> {
  void OnGotEnabled() { HANDLER_CALL(kSendCommandEnabled, EntityRef(Self())); }
  void OnGotDisabled() { HANDLER_CALL(kSendCommandDisabled, EntityRef(Self())); }
};

}  // namespace triggersendenabledisable

Script* RegisterTriggerSendEnableDisableScript(int moduleIndex) {
  using namespace triggersendenabledisable;
  return RegisterScriptModule<TriggerSendEnableDisable>(
      ScriptModuleHeader("TriggerSendEnableDisable", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                      // 0
          On<&Root::OnGotEnabled>(kGotEnabled),                   // 1
          On<&Root::OnGotDisabled>(kGotDisabled),                 // 2
          Function(kSendCommandEnabled, kAccessPrivate),          // 3
          Function(kSendCommandDisabled, kAccessPrivate),         // 4
      });
}
