#pragma once
// TriggerConditionBase (module 251): the frame the collision, game mode,
// logical and toggle conditions derive from: reactivation properties, the
// action list, registration with the parent, firing and the reactivation
// count-down on game time. The protocol messages between conditions, their
// parents and their actions are declared here for every condition type.
#include <strings.h>

#include "game/gamemodules.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/triggers/triggeractionbase_qrx.h"

struct TriggerConditionBase : ScriptModule<TriggerConditionBase> {};

namespace triggerconditionbase {

template <typename S>
using Msg = ScriptMessage<S>;

// Properties 0 to 4; a derived condition repeats them first.
extern const TriggerConditionBase::Property<bool> kReactivatable;              // 0 m_tReactivatable
extern const TriggerConditionBase::Property<float> kReactivationDelay;         // 1 m_treactivationdelay
extern const TriggerConditionBase::Property<bool> kIsTriggered;                // 2 _tIsTriggered
extern const TriggerConditionBase::Property<float> kReactivationCountdown;     // 3 _nReactivationCountdown
extern const TriggerConditionBase::Property<ScriptList<EntityRef>> kActionList;  // 4 _ActionList

// The protocol.
constexpr Msg<void(EntityRef)> kRegisterCondition{"command_register_condition(eCondition:entity)"};
constexpr Msg<bool()> kConditionTrue{"command_condition_true:truth"};
constexpr Msg<void()> kChildConditionChanged{"command_child_condition_changed"};
constexpr Msg<void()> kResetTrigger{"command_reset_trigger"};
constexpr Msg<void()> kSetConditionTrue{"command_set_condition_true"};

// The names by which a parent is recognised: a condition, and a game event
// condition (the one parent that takes command_set_condition_true).
const char* const kReactivatableName = "m_tReactivatable";
const char* const kConditionTypeName = "m_iConditionType";

struct ConditionFunctions : TriggerConditionBase::Functions<ConditionFunctions> {
  void UpdateReactivation(ScriptReply<bool> out);
  void FireAction(EntityRef eActivator);
};
// True exactly when this call re-armed the condition (called once a frame).
constexpr ScriptFunctionRef<&ConditionFunctions::UpdateReactivation> kUpdateReactivation{"UpdateReactivation():truth"};
// Fires the action list with the activator; the condition is triggered.
constexpr ScriptFunctionRef<&ConditionFunctions::FireAction> kFireActionFn{"FireAction(eActivator:entity)"};

// Whether name is one of the two reactivation properties (which the toggle
// and game mode conditions hide in the editor); property names compare
// case-blind, as their ids do.
inline bool IsReactivationPropertyName(const char* name) {
  return name && (strcasecmp(name, "m_treactivatable") == 0 || strcasecmp(name, "m_treactivationdelay") == 0);
}
// Greys the reactivation properties out of an editor's property list.
inline void DisableReactivationProperties(ScriptList<ScriptPropertyInstance> list) {
  for (int32_t i = 0; i < list.Size(); ++i) {
    if (IsReactivationPropertyName(list[i]->propertyname().Get().CStr())) list[i]->enabled() = false;
  }
}

// Whether entity's type has a property of that name.
template <typename Ctx>
bool HasProperty(const Ctx& c, const EntityRef& entity, const char* name) {
  bool has = false;
  if (entity.Get()) c.Ask(has, entity, kHasPropertyMessage, ScriptText(name));
  return has;
}

// Sends message to every child of self, in child order.
template <typename Ctx>
void SendToChildren(const Ctx& c, const Msg<void()>& message) {
  for (EntityRef child = c.PropertyOf(EntityRef(c.Self()), kFirstLogicalChildProperty).Get(); child.Get();
       child = c.PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    c.Send(child, message);
    if (c.Abandoned()) return;
  }
}

// The editor's filter of engine properties: each engine property instance
// of the list is shown exactly when ProjectLib exposes its name.
template <typename Ctx>
void ShowExposedEngineProperties(const Ctx& c, const ScriptList<ScriptPropertyInstance>& list) {
  for (int32_t i = 0; i < list.Size(); ++i) {
    if (!list[i]->engineproperty().Get()) continue;
    bool exposed = false;
    c.CallFor(exposed, projectlib::kEnginePropertyExposed, list[i]->propertyname().Get());
    list[i]->enabled() = exposed;
  }
}

}  // namespace triggerconditionbase
