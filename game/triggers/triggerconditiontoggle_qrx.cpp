// TriggerConditionToggle (module 374): a two-state switch. Every
// "command_fire_action(entity)" it receives (from actions that name it as
// their aux action, or its editor button) flips it between false and true;
// it fires its actions, with the activator of the flipping message, on
// every entry of the state _tFireOn names, the first state at start
// included (with none as activator). It never re-arms: it has no count-down.
#include "game/gamemodules.h"
#include "game/triggers/triggerconditionbase_qrx.h"

namespace triggerconditiontoggle {

// Keeps its one bit as the state block it is in, with no separate flag to hold in step. Root picks
// the first block from _tStartState; after that StateTrue and StateFalse enter each other on
// kFireAction, handing the activator along. On entry a block first tells the parent that something
// changed and then, if _tFireOn names it, fires the actions. When the parent asks kConditionTrue,
// the handler of the active block gives the answer.
struct TriggerConditionToggle : ScriptModule<TriggerConditionToggle, TriggerConditionBase> {};
using M = TriggerConditionToggle;
using triggerconditionbase::kRegisterCondition;
using triggerconditionbase::kConditionTrue;
using triggerconditionbase::kChildConditionChanged;
using triggerconditionbase::kFireActionFn;
using triggerconditionbase::DisableReactivationProperties;
using triggerconditionbase::Msg;
using triggeractionbase::kFireAction;
using triggeractionbase::ParentOf;

const M::Property<bool> kStartState{"_tStartState:truth", "false", "control=truth|caption=Start state", 0};     // 5
// Names the one state that fires, so every second flip does. Started false with this true, flips
// 1, 3 and 5 fire, while 2 and 4 only tell the parent.
const M::Property<bool> kFireOn{"_tFireOn:truth", "true", "control=truth|caption=Fire actions on", 0};         // 6
const M::Property<ScriptList<EntityRef>> kConditionList{"_eConditionList:list(entity)", nullptr, nullptr, 0};  // 7
// The msg in the control string has to match the name of kDebugFireAction below, or a press would
// not reach Root.
const M::Property<bool> kSimulateAction{
    "_tSimulateAction:truth", nullptr, "control=button|msg=debug_fire_action|caption=Simulate action", 0};     // 8

constexpr Msg<void()> kDebugFireAction{"debug_fire_action"};

struct StateTrue;

struct StateFalse : M::Block<StateFalse> {
  SCRIPT_ARG(EntityRef, eActivator);
  int Body() {
    SCRIPT_BEGIN;
    // The parent hears of the change before the actions fire. This block is already the active
    // one, so a parent that asks back gets false.
    SCRIPT_SEND(ParentOf(*this, EntityRef(Self())), kChildConditionChanged);
    if (!Property(kFireOn)) SCRIPT_CALL(kFireActionFn, eActivator.Get());
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnFireAction(EntityRef activator);
  void OnConditionTrue(ScriptReply<bool> out) { out = false; }
};

struct StateTrue : M::Block<StateTrue> {
  SCRIPT_ARG(EntityRef, eActivator);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_SEND(ParentOf(*this, EntityRef(Self())), kChildConditionChanged);
    if (Property(kFireOn)) SCRIPT_CALL(kFireActionFn, eActivator.Get());
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnFireAction(EntityRef activator) { HANDLER_ENTER_STATE(StateFalse, activator); }
  void OnConditionTrue(ScriptReply<bool> out) { out = true; }
};

void StateFalse::OnFireAction(EntityRef activator) { HANDLER_ENTER_STATE(StateTrue, activator); }

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(EntityRef, e);  // the base root's
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Enters the start state in the same way as a flip does, so the parent is told of the first
  // value too.
  void OnInitializeExternal() {
    if (Property(kStartState)) {
      HANDLER_ENTER_STATE(StateTrue, EntityRef());
    } else {
      HANDLER_ENTER_STATE(StateFalse, EntityRef());
    }
  }
  void OnRegisterCondition(EntityRef eCondition) { Property(kConditionList).PushBack(eCondition); }
  // Sends the message to itself instead of entering a state, because Root does not know which
  // state is active; that state's own handler picks the other one.
  void OnDebugFireAction() { HANDLER_SEND(Self(), kFireAction, EntityRef()); }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> list) {
    DisableReactivationProperties(list);
  }
};

}  // namespace triggerconditiontoggle

Script* RegisterTriggerConditionToggleScript(int moduleIndex) {
  using namespace triggerconditiontoggle;
  // kFireAction and kConditionTrue are bound once per state block. A state without its own binding
  // would lose its flip or its answer.
  return RegisterScriptModule<TriggerConditionToggle>(
      ScriptModuleHeader("TriggerConditionToggle", moduleIndex).Base("Node").Parent("TriggerConditionBase"),
      {
          Override(RootBlock<Root>()),                                             // 0
          Override(On<&Root::OnInitializeExternal>(kInitializeExternalMessage)),   // 2
          On<&Root::OnRegisterCondition>(kRegisterCondition),                      // 6
          StateBlock<StateFalse>("StateFalse", kAccessPrivate),                    // 7
          On<&StateFalse::OnFireAction>(kFireAction),                              // 8
          On<&StateFalse::OnConditionTrue>(kConditionTrue),                        // 9
          StateBlock<StateTrue>("StateTrue", kAccessPrivate),                      // 10
          On<&StateTrue::OnFireAction>(kFireAction),                               // 11
          On<&StateTrue::OnConditionTrue>(kConditionTrue),                         // 12
          On<&Root::OnDebugFireAction>(kDebugFireAction),                          // 13
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),   // 14
      });
}
