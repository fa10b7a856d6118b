// TriggerConditionGameEvent (module 260): a condition that becomes true when
// its game event (m_itrueon) is broadcast, optionally only when the event's
// sender is one chosen entity (activator type SPECIFIC); it then fires its
// actions once with the sender as activator and, when reactivatable, takes
// the next broadcast after its delay (or one frame). It registers with its
// parent condition and with the game-event control.
#include <string>

#include "game/gamemodules.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "game/triggers/triggerconditionbase_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace triggerconditiongameevent {

// Waits for one game event and fires its child actions when the event is broadcast.
// StateConditionFalse passes the broadcast on to the script itself as kTrigCondition; if Accepts
// lets the sender through, StateConditionTrue tells the parent, fires the actions and, when
// reactivatable, waits and goes back. Broadcasts that arrive while the condition is true are not
// handled. The activator travels between the states in kTriggerActivator. The module does not
// derive from TriggerConditionBase: it has its own properties and timing and shares the messages
// and helpers.
struct TriggerConditionGameEvent : ScriptModule<TriggerConditionGameEvent> {};
using M = TriggerConditionGameEvent;
using triggerconditionbase::kRegisterCondition;
using triggerconditionbase::kConditionTrue;
using triggerconditionbase::kChildConditionChanged;
using triggerconditionbase::kResetTrigger;
using triggerconditionbase::kSetConditionTrue;
using triggerconditionbase::kConditionTypeName;
using triggerconditionbase::HasProperty;
using triggerconditionbase::SendToChildren;
using triggerconditionbase::ShowExposedEngineProperties;
using triggerconditionbase::Msg;
using triggeractionbase::AppendActionChildren;
using triggeractionbase::FireEach;
using triggeractionbase::ParentOf;

// Mirrors the current state for readers of the property; kConditionTrue is answered by the
// handlers, not from here.
const M::Property<bool> kIsTrue{"m_tIsTrue:truth", "false", nullptr, 3};
const M::Property<bool> kEventReactivatable{"m_tReactivatable:truth", "false", "control=truth|caption=Is Reactivatable", 3};
const M::Property<float> kEventReactivationDelay{
    "m_treactivationdelay:number", "0.000000", "control=slider|min=0.0|max=60.0|caption=Reactivation delay", 3};
// Read for the registration in OnInitializeExternal, so a later change does not move the listener
// to another event.
const M::Property<int32_t> kTrueOn{"m_itrueon:integer", nullptr, "control=autodropdown|items=GAME_EVENTS|caption=Condition True on", 3};
// The name of this property is also the mark by which a child condition recognises this type of
// parent, in StateFireActions.
const M::Property<int32_t> kConditionType{
    "m_iConditionType:integer", "0", "control=autodropdown|items=TRIGGER_CONDITION_TYPE|caption=Condition Type", 3};
const M::Property<int32_t> kAmount{"m_iamount:integer", "1", "control=slider|min=1|max=20|caption=Amount", 3};
const M::Property<int32_t> kActivator{
    "m_iactivator:integer", nullptr, "control=autodropdown|items=TRIGGER_ACTIVATOR_TYPE|caption=Activator Type", 3};
const M::Property<EntityRef> kActivatorEntity{"m_eActivatorEntity:entity", nullptr, "control=entityref|mode=rel|caption=Specific Activator", 3};
const M::Property<ScriptList<EntityRef>> kEventActionList{"_ActionList:list(entity)", nullptr, nullptr, 0};
const M::Property<EntityRef> kTriggerActivator{"_eTriggerActivator:entity", nullptr, nullptr, 0};

constexpr Msg<void(EntityRef)> kTrigCondition{"command_trig_condition(eActivator:entity)"};
// TRIGGER_ACTIVATOR_TYPE___SPECIFIC: the sender must be m_eActivatorEntity.
const int32_t kActivatorSpecific = 4;
// TRIGGER_CONDITION_TYPE___SOME: the amount applies.
const int32_t kConditionTypeSome = 3;

struct Functions : M::Functions<Functions> {
  // The actions come first, then the parent. HasProperty is false for a null parent, so a
  // condition without one needs no test of its own.
  void StateFireActions() {
    HANDLER_DO(FireEach(*this, Property(kEventActionList), Property(kTriggerActivator).Get()));
    const EntityRef parent = ParentOf(*this, EntityRef(Self()));
    if (HasProperty(*this, parent, kConditionTypeName)) HANDLER_SEND(parent, kSetConditionTrue);
  }
  void ResetChildren() { HANDLER_DO(SendToChildren(*this, kResetTrigger)); }
};
constexpr ScriptFunctionRef<&Functions::StateFireActions> kStateFireActions{"StateFireActions()"};
constexpr ScriptFunctionRef<&Functions::ResetChildren> kResetChildren{"ResetChildren()"};

// The activator test: the argument is remembered, passed or not.
template <typename Ctx>
bool Accepts(const Ctx& c, const EntityRef& eActivator) {
  // Stored before the state change because StateFireActions reads it afterwards. A refused sender
  // stays here until the next one, but starts no fire.
  c.Property(kTriggerActivator) = eActivator;
  // With SPECIFIC and no entity chosen, only a null sender matches. With the other types each
  // sender passes, null included.
  return c.Property(kActivator).Get() != kActivatorSpecific ||
         eActivator.Get() == c.Property(kActivatorEntity).Get().Get();
}

// Declared ahead because the two states enter each other; the handlers of StateConditionTrue that
// need the full type are defined after it.
struct StateConditionFalse;

struct StateConditionTrue : M::Block<StateConditionTrue> {
  SCRIPT_LOCAL(float, nTime);
  int Body() {
    SCRIPT_BEGIN;
    Property(kIsTrue) = true;
    SCRIPT_SEND(ParentOf(*this, EntityRef(Self())), kChildConditionChanged);
    SCRIPT_CALL(kStateFireActions);
    // Without reactivation Body stays here, yet kResetTrigger or an accepted kTrigCondition still
    // leads out of the state.
    if (!Property(kEventReactivatable)) {
      while (true) SCRIPT_WAIT(-1.0f);
    }
    // A delay of 2.5 is one wait of that length. A delay of 0 takes the other branch and lasts
    // until game time moves on.
    if (Property(kEventReactivationDelay).Get() > 0.0f) {
      SCRIPT_WAIT(Property(kEventReactivationDelay).Get());
    } else {
      // At least until the next script update.
      nTime = BuiltinValueOf(kGameTimeValue);
      // A zero wait may resume at the same game time, so the time is compared until it differs.
      do {
        SCRIPT_WAIT(0.0f);
      } while (BuiltinValueOf(kGameTimeValue) == nTime.Get());
    }
    SCRIPT_ENTER_STATE(StateConditionFalse);
    SCRIPT_END;
  }
  void OnTrigCondition(EntityRef eActivator);
  void OnResetTrigger();
  void OnConditionTrue(ScriptReply<bool> out) { out = true; }
};

struct StateConditionFalse : M::Block<StateConditionFalse> {
  int Body() {
    SCRIPT_BEGIN;
    Property(kIsTrue) = false;
    // Sent on the first entry at start as well, not just when the condition falls back from true.
    SCRIPT_SEND(ParentOf(*this, EntityRef(Self())), kChildConditionChanged);
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The event id is not compared: the condition listens for its event only.
  void OnGameEvent(int32_t, EntityRef eSender, int32_t, float, EntityRef) {
    // Goes through kTrigCondition so that a broadcast passes the same activator test as a message
    // sent straight to the condition.
    HANDLER_SEND(Self(), kTrigCondition, eSender);
  }
  void OnTrigCondition(EntityRef eActivator) {
    if (Accepts(*this, eActivator)) HANDLER_ENTER_STATE(StateConditionTrue);
  }
  // The condition is already false, so the reset is just handed down to the children.
  void OnResetTrigger() { HANDLER_CALL(kResetChildren); }
  void OnSetConditionTrue() {}
};

// In this state an accepted trigger switches the condition off: it cuts the delay short and works
// even when the condition is not reactivatable.
void StateConditionTrue::OnTrigCondition(EntityRef eActivator) {
  if (Accepts(*this, eActivator)) HANDLER_ENTER_STATE(StateConditionFalse);
}
// The children are sent the reset before the state changes, and thus before the parent hears from
// StateConditionFalse.
void StateConditionTrue::OnResetTrigger() {
  HANDLER_CALL(kResetChildren);
  HANDLER_ENTER_STATE(StateConditionFalse);
}

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { HANDLER_SEND(ParentOf(*this, EntityRef(Self())), kRegisterCondition, EntityRef(Self())); }
  void OnInitializeExternal() {
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener, Property(kTrueOn).Get(),
                 EntityRef(Self()));
    // Cleared first, so that a second run of this handler does not list the actions twice.
    Property(kEventActionList).Clear();
    HANDLER_DO(AppendActionChildren(*this, EntityRef(Self()), Property(kEventActionList)));
    // Broadcasts are handled from here on, since the root block has no handler for kGameEvent.
    HANDLER_ENTER_STATE(StateConditionFalse);
  }
  void OnDeinitialize() { HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kUnregister, EntityRef(Self())); }
  // Also the answer in StateConditionFalse, which has no handler of its own.
  void OnConditionTrue(ScriptReply<bool> out) { out = false; }
  // Editor: the amount shows only for SOME; named after the event.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> list) {
    ShowExposedEngineProperties(*this, list);
    for (int32_t i = 0; i < list.Size(); ++i) {
      // Engine properties were settled by ShowExposedEngineProperties above.
      if (list[i]->engineproperty().Get()) continue;
      const ScriptText name = list[i]->propertyname().Get();
      if (name == ScriptText("m_iamount")) list[i]->enabled() = Property(kConditionType).Get() == kConditionTypeSome;
      if (name == ScriptText("m_itrueon") || name == ScriptText("m_iactivator")) list[i]->enabled() = true;
    }
    ScriptFunctionLocal<ScriptText> event;
    HANDLER_CALL_FOR(event, kGetEnumMemberNameFromValueFormattedBuiltin, "GAME_EVENTS", Property(kTrueOn).Get());
    // Runs at each filtering, so a name given by hand is replaced: an event formatted as "x" names
    // the node "condition_x".
    PropertyOf(Self(), kNameProperty) = ScriptText((std::string("condition_") + event.Get().CStr()).c_str());
  }
};

}  // namespace triggerconditiongameevent

Script* RegisterTriggerConditionGameEventScript(int moduleIndex) {
  using namespace triggerconditiongameevent;
  using C = StateConditionFalse;
  using T = StateConditionTrue;
  // kTrigCondition and kResetTrigger are bound once per state, with different effects. kGameEvent
  // is bound to StateConditionFalse alone; with the same handler in StateConditionTrue, a repeated
  // broadcast would switch the condition off early.
  return RegisterScriptModule<TriggerConditionGameEvent>(
      ScriptModuleHeader("TriggerConditionGameEvent", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                      // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                  // 1
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),            // 2
          On<&Root::OnDeinitialize>(kDeinitializeMessage),                        // 3
          On<&Root::OnConditionTrue>(kConditionTrue),                             // 4
          StateBlock<C>("StateConditionFalse", kAccessPrivate),                   // 5
          On<&C::OnGameEvent>(gameeventctrl::kGameEvent),                         // 6
          On<&C::OnTrigCondition>(kTrigCondition),                                // 7
          On<&C::OnResetTrigger>(kResetTrigger),                                  // 8
          On<&C::OnSetConditionTrue>(kSetConditionTrue),                          // 9
          StateBlock<T>("StateConditionTrue", kAccessPrivate),                    // 10
          On<&T::OnTrigCondition>(kTrigCondition),                                // 11
          On<&T::OnResetTrigger>(kResetTrigger),                                  // 12
          On<&T::OnConditionTrue>(kConditionTrue),                                // 13
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 14
          Function(kStateFireActions, kAccessPrivate),                            // 15
          Function(kResetChildren, kAccessPrivate),                               // 16
      });
}
