#pragma once
// TriggerActionBase (module 259): the frame every trigger action derives
// from. An action node does nothing until "command_fire_action(entity)"
// arrives; when its node is enabled it fires its registered child actions
// in registration order, depth first, then its aux action, each with the
// activator it received. Conditions find their actions among their children
// by the presence of the property "_tIsAction" (its value is never read).
//
// What the trigger modules share is here too: the node's parent, the action
// children of a node, firing a list of actions, and the guard that keeps a
// cycle of actions (an aux action that leads back to an action already
// firing) from firing without end.
#include <strings.h>

#include <initializer_list>

#include "game/gamemodules.h"
#include "game/libraries/projectlib_qrx.h"

struct TriggerActionBase : ScriptModule<TriggerActionBase> {};

namespace triggeractionbase {

template <typename S>
using Msg = ScriptMessage<S>;

// Properties 0 to 4; a derived action repeats them first.
extern const TriggerActionBase::Property<bool> kIsAction;                    // 0 _tIsAction (a marker)
extern const TriggerActionBase::Property<float> kDelay;                      // 1 _nDelay
extern const TriggerActionBase::Property<EntityRef> kAuxAction;              // 2 _eAuxAction
extern const TriggerActionBase::Property<ScriptList<EntityRef>> kChildActions;  // 3 _eChildActions
extern const TriggerActionBase::Property<bool> kDebugFireButton;             // 4 _bdebugfire

// The name whose presence marks an action.
const char* const kIsActionName = "_tIsAction";

constexpr Msg<void(EntityRef)> kFireAction{"command_fire_action(eActivator:entity)"};
constexpr Msg<void(EntityRef)> kFireChildActions{"command_fire_child_actions(eActivator:entity)"};
constexpr Msg<void(EntityRef)> kRegisterChildAction{"command_register_child_action(eChildAction:entity)"};
constexpr Msg<float()> kGetDelayNumber{"command_get_delay_number:number"};
constexpr Msg<void(float)> kSetDelay{"command_set_delay(nDelay:number)"};
constexpr Msg<void()> kDebugFire{"command_debug_fire"};

// The node that holds e in the scene (none at the root).
template <typename Ctx>
EntityRef ParentOf(const Ctx& c, const EntityRef& e) {
  return c.PropertyOf(e, kLogicalParentProperty).Get();
}

// Appends the children of node whose type has a property "_tIsAction", in
// child order.
template <typename Ctx, typename List>
void AppendActionChildren(const Ctx& c, const EntityRef& node, const List& list) {
  for (EntityRef child = c.PropertyOf(node, kFirstLogicalChildProperty).Get(); child.Get();
       child = c.PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    bool isAction = false;
    c.Ask(isAction, child, kHasPropertyMessage, ScriptText(kIsActionName));
    if (isAction) list.PushBack(child);
  }
}

// Sends each entry of list "command_fire_action(entity)" with the activator,
// in order, the length read again before every step. An entry whose node is
// gone is dropped. Stops once a state change of the sender is pending.
template <typename Ctx, typename List>
void FireEach(const Ctx& c, const List& list, const EntityRef& activator) {
  for (int32_t i = 0; i < list.Size();) {
    const EntityRef action = list[i].Get();
    if (!action.Get()) {
      list.Erase(i);
      continue;
    }
    c.Send(action, kFireAction, activator);
    if (c.Abandoned()) return;
    ++i;
  }
}

// The editor filter of the actions that carry an operation: every property
// but those named in shown is hidden unless it is an engine property that
// ProjectLib exposes; the delay is shown read-only.
template <typename Ctx>
void ShowOnlyOperationFields(const Ctx& c, const ScriptList<ScriptPropertyInstance>& list,
                             std::initializer_list<const char*> shown) {
  for (int32_t i = 0; i < list.Size(); ++i) {
    const ScriptText name = list[i]->propertyname().Get();
    const char* text = name.CStr() ? name.CStr() : "";
    bool enabled = false;
    for (const char* keep : shown) enabled = enabled || strcasecmp(keep, text) == 0;
    if (!enabled) c.CallFor(enabled, projectlib::kEnginePropertyExposed, name);
    if (strcasecmp(text, "_ndelay") == 0) {
      enabled = true;
      list[i]->readonly() = true;
    }
    list[i]->enabled() = enabled;
  }
}
// Shows the property named so with a caption (none: the caption is kept).
inline void ShowField(const ScriptList<ScriptPropertyInstance>& list, const char* name, const char* caption) {
  for (int32_t i = 0; i < list.Size(); ++i) {
    const ScriptText text = list[i]->propertyname().Get();
    if (!text.CStr() || strcasecmp(text.CStr(), name) != 0) continue;
    list[i]->enabled() = true;
    if (caption) list[i]->caption() = ScriptText(caption);
  }
}

// One action's firing on the chain of firings that are running (each one
// runs its children and aux action within its own message). An action that
// is firing already on the chain, or a chain deeper than kMaxDepth, is not
// fired again: a cycle of actions ends there, with one log line.
class FireChain {
public:
  static const int kMaxDepth = 32;
  explicit FireChain(Entity* action);
  ~FireChain();
  FireChain(const FireChain&) = delete;
  FireChain& operator=(const FireChain&) = delete;
  bool Refused() const { return !m_entered; }

private:
  bool m_entered;
};

}  // namespace triggeractionbase
