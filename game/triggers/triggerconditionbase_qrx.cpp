// TriggerConditionBase: at its start a condition registers with its parent
// (only logical and toggle conditions take it) and collects its actions
// among its children by the presence of "_tIsAction". Firing sends the
// actions "command_fire_action(entity)" in child order and marks the
// condition triggered; a reactivatable one is armed again once the
// count-down its derived type runs once a frame (on game time) has passed
// the reactivation delay.
#include "game/triggers/triggerconditionbase_qrx.h"

#include "kernel/script/runtime/scriptbuiltins.h"

namespace triggerconditionbase {

using M = TriggerConditionBase;
using triggeractionbase::AppendActionChildren;
using triggeractionbase::FireEach;
using triggeractionbase::ParentOf;

const M::Property<bool> kReactivatable{"m_tReactivatable:truth", "false", "control=truth|caption=Is Reactivatable", 3};
const M::Property<float> kReactivationDelay{
    "m_treactivationdelay:number", "0.000000", "control=slider|min=0.0|max=60.0|caption=Reactivation delay", 3};
const M::Property<bool> kIsTriggered{"_tIsTriggered:truth", "false", nullptr, 3};
const M::Property<float> kReactivationCountdown{"_nReactivationCountdown:number", nullptr, nullptr, 3};
const M::Property<ScriptList<EntityRef>> kActionList{"_ActionList:list(entity)", nullptr, nullptr, 3};

void ConditionFunctions::UpdateReactivation(ScriptReply<bool> out) {
  out = false;
  if (!Property(kReactivatable) || !Property(kIsTriggered)) return;
  Property(kReactivationCountdown) -= BuiltinValueOf(kTimePassedValue);
  if (Property(kReactivationCountdown).Get() > 0.0f) return;
  Property(kIsTriggered) = false;
  out = true;
}

void ConditionFunctions::FireAction(EntityRef eActivator) {
  HANDLER_DO(FireEach(*this, Property(kActionList), eActivator));
  Property(kIsTriggered) = true;
  if (Property(kReactivatable)) Property(kReactivationCountdown) = Property(kReactivationDelay).Get();
}

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(EntityRef, e);  // the parent the condition registers with

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    e = ParentOf(*this, EntityRef(Self()));
    HANDLER_SEND(e.Get(), kRegisterCondition, EntityRef(Self()));
    Property(kActionList).Clear();
    HANDLER_DO(AppendActionChildren(*this, EntityRef(Self()), Property(kActionList)));
  }
  void OnInitializeExternal() {}
  void OnConditionTrue(ScriptReply<bool> out) { out = false; }
};

}  // namespace triggerconditionbase

Script* RegisterTriggerConditionBaseScript(int moduleIndex) {
  using namespace triggerconditionbase;
  return RegisterScriptModule<TriggerConditionBase>(
      ScriptModuleHeader("TriggerConditionBase", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                              // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),          // 1
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),    // 2
          On<&Root::OnConditionTrue>(kConditionTrue),                     // 3
          Function(kUpdateReactivation, kAccessPrivate),                  // 4
          Function(kFireActionFn, kAccessPrivate),                        // 5
      });
}
