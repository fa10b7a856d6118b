// TriggerConditionTrue (module 252): a condition that is true from the
// start. It fires its actions (with none as activator) when the game starts
// the trigger; when reactivatable and not below another condition it fires
// again after every reactivation delay of game time, at least a frame apart
// (a delay of 0 would otherwise fire, reset and fire again without end
// within one frame). Below a condition its re-arming is the parent's reset.
// It does not register with its parent.
#include "game/gamemodules.h"
#include "game/triggers/triggerconditionbase_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace triggerconditiontrue {

// Runs a chain of blocks that ends in a firing and, if wanted, starts itself again. Root builds
// the action list and enters StateMain, which calls StateConditionFalse; that one replaces itself
// with StateConditionTrue, which calls StateFireActions and then either waits out the delay or
// stays parked. A repeat is a kResetTrigger message to itself, so it takes the same path through
// Root as a reset from outside. The list has to be filled by Init before StateMain is entered,
// since the firing reads it.
struct TriggerConditionTrue : ScriptModule<TriggerConditionTrue> {};
using M = TriggerConditionTrue;
using triggerconditionbase::kResetTrigger;
using triggerconditionbase::kSetConditionTrue;
using triggerconditionbase::kReactivatableName;
using triggerconditionbase::kConditionTypeName;
using triggerconditionbase::HasProperty;
using triggerconditionbase::SendToChildren;
using triggerconditionbase::ShowExposedEngineProperties;
using triggeractionbase::AppendActionChildren;
using triggeractionbase::FireEach;
using triggeractionbase::ParentOf;

const M::Property<bool> kIsTrue{"m_tIsTrue:truth", "false", nullptr, 3};
const M::Property<bool> kTrueReactivatable{"m_tReactivatable:truth", "false", "control=truth|caption=Is Reactivatable", 3};
const M::Property<float> kTrueReactivationDelay{
    "m_treactivationdelay:number", "0.000000", "control=slider|min=0.0|max=60.0|caption=Reactivation delay", 3};
const M::Property<bool> kInitialized{"_tInitialized:truth", "false", nullptr, 0};
const M::Property<ScriptList<EntityRef>> kTrueActionList{"_ActionList:list(entity)", nullptr, nullptr, 0};
const M::Property<EntityRef> kTriggerActivator{"_eTriggerActivator:entity", nullptr, nullptr, 0};

const char* const kName = "{condition TRUE}";

struct Functions : M::Functions<Functions> {
  void Init() {
    Property(kInitialized) = true;
    // Emptied first because Init runs again on every reset; the list is then gathered anew from
    // the children.
    Property(kTrueActionList).Clear();
    HANDLER_DO(AppendActionChildren(*this, EntityRef(Self()), Property(kTrueActionList)));
  }
  void ResetChildren() { HANDLER_DO(SendToChildren(*this, kResetTrigger)); }
};
constexpr ScriptFunctionRef<&Functions::Init> kInit{"Init()"};
constexpr ScriptFunctionRef<&Functions::ResetChildren> kResetChildren{"ResetChildren()"};

struct StateFireActions : M::Block<StateFireActions> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_DO(FireEach(*this, Property(kTrueActionList), Property(kTriggerActivator).Get()));
    // Comes after the actions. Only a parent with the property that kConditionTypeName names is
    // told; another kind of parent gets no message.
    if (HasProperty(*this, ParentOf(*this, EntityRef(Self())), kConditionTypeName))
      SCRIPT_SEND(ParentOf(*this, EntityRef(Self())), kSetConditionTrue);
    SCRIPT_END;
  }
};

struct StateConditionTrue : M::Block<StateConditionTrue> {
  SCRIPT_LOCAL(float, nTime);
  int Body() {
    SCRIPT_BEGIN;
    // Set before the actions are sent, so whatever reads m_tIsTrue while they run finds it true.
    Property(kIsTrue) = true;
    SCRIPT_CALL_LATENT(StateFireActions);
    if (Property(kTrueReactivatable) && !HasProperty(*this, ParentOf(*this, EntityRef(Self())), kReactivatableName)) {
      // The delay starts once the actions have been sent. With a delay of 2.5 and a first firing
      // at game time 10, the next ones come at about 12.5 and 15.
      if (Property(kTrueReactivationDelay).Get() > 0.0f) {
        SCRIPT_WAIT(Property(kTrueReactivationDelay).Get());
      } else {
        // At least until the next script update.
        nTime = BuiltinValueOf(kGameTimeValue);
        // A zero wait may come back within the same update, so the clock decides. Entered at
        // 12.50, the loop goes round while the time still reads 12.50 and ends on the first update
        // that shows another value. While game time stands still it does not end.
        do {
          SCRIPT_WAIT(0.0f);
        } while (BuiltinValueOf(kGameTimeValue) == nTime.Get());
      }
      // Leaves the work to Root's handler, so the action list, the children and the states are all
      // renewed, not just this block.
      SCRIPT_SEND(Self(), kResetTrigger);
    }
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};

struct StateConditionFalse : M::Block<StateConditionFalse> {
  int Body() {
    SCRIPT_BEGIN;
    Property(kIsTrue) = false;
    // No wait lies between the two states, so the false value lasts only until StateConditionTrue
    // begins.
    SCRIPT_REPLACE_BLOCK(StateConditionFalse, StateConditionTrue);
    SCRIPT_END;
  }
};

struct StateMain : M::Block<StateMain> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_CALL_LATENT(StateConditionFalse);
    SCRIPT_END;
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {}
  void OnInitializeExternal() {
    HANDLER_CALL(kInit);
    HANDLER_ENTER_STATE(StateMain);
  }
  // The children are sent their reset before StateMain is entered, ahead of the next firing.
  void OnResetTrigger() {
    HANDLER_CALL(kInit);
    if (!Property(kInitialized)) return;
    HANDLER_CALL(kResetChildren);
    HANDLER_ENTER_STATE(StateMain);
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> list) {
    ShowExposedEngineProperties(*this, list);
    // Written on each call, so a name given by hand is replaced.
    PropertyOf(Self(), kNameProperty) = ScriptText(kName);
  }
};

}  // namespace triggerconditiontrue

Script* RegisterTriggerConditionTrueScript(int moduleIndex) {
  using namespace triggerconditiontrue;
  // Names no Parent, unlike the toggle condition, so nothing comes from TriggerConditionBase: each
  // message it reacts to has to be bound in this list.
  return RegisterScriptModule<TriggerConditionTrue>(
      ScriptModuleHeader("TriggerConditionTrue", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                        // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                    // 1
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),              // 2
          On<&Root::OnResetTrigger>(kResetTrigger),                                 // 3
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),    // 4
          StateBlock<StateMain>("StateMain", kAccessPrivate),                       // 5
          StateBlock<StateConditionFalse>("StateConditionFalse", kAccessPrivate),   // 6
          StateBlock<StateConditionTrue>("StateConditionTrue", kAccessPrivate),     // 7
          StateBlock<StateFireActions>("StateFireActions", kAccessPrivate),         // 8
          Function(kInit, kAccessPrivate),                                          // 9
          Function(kResetChildren, kAccessPrivate),                                 // 10
      });
}
