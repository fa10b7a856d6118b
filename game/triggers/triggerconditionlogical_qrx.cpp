// TriggerConditionLogical (module 364): combines the conditions that
// register with it (its child conditions): true when ANY, ALL or exactly
// m_iCount (SOME) of them answer true. It fires its actions (with none as
// activator) when the combination becomes true while armed; while it stays
// true and is reactivatable it fires again after every reactivation delay.
// It re-evaluates when a child tells it it changed, and once a frame when
// its count-down has just re-armed it.
#include "game/gamemodules.h"
#include "game/triggers/triggerconditionbase_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace triggerconditionlogical {

struct TriggerConditionLogical : ScriptModule<TriggerConditionLogical, TriggerConditionBase> {};
using M = TriggerConditionLogical;
using triggerconditionbase::kIsTriggered;
using triggerconditionbase::kRegisterCondition;
using triggerconditionbase::kConditionTrue;
using triggerconditionbase::kChildConditionChanged;
using triggerconditionbase::kUpdateReactivation;
using triggerconditionbase::kFireActionFn;
using triggeractionbase::ParentOf;

const M::Property<int32_t> kConditionType{
    "m_iConditionType:integer", "2", "control=autodropdown|items=TRIGGER_CONDITION_TYPE|caption=Condition Type", 3};  // 5
const M::Property<int32_t> kCount{"m_iCount:integer", "1", "control=slider|min=1|max=20|caption=Count", 3};         // 6
const M::Property<ScriptList<EntityRef>> kConditionList{"_eConditionList:list(entity)", nullptr, nullptr, 0};      // 7

// TRIGGER_CONDITION_TYPE.
const int32_t kAny = 1;
const int32_t kAll = 2;
const int32_t kSome = 3;

struct Functions : M::Functions<Functions> {
  // The children are asked in registration order.
  void IsConditionTrue(ScriptReply<bool> out) {
    int32_t iCount = 0;
    for (int32_t i = 0; i < Property(kConditionList).Size(); ++i) {
      bool t = false;
      HANDLER_ASK(t, Property(kConditionList)[i].Get(), kConditionTrue);
      if (t) ++iCount;
    }
    const int32_t type = Property(kConditionType).Get();
    out = (type == kAny && iCount > 0) || (type == kAll && iCount == Property(kConditionList).Size()) ||
          (type == kSome && iCount == Property(kCount).Get());
  }
};
constexpr ScriptFunctionRef<&Functions::IsConditionTrue> kIsConditionTrue{"IsConditionTrue():truth"};
const ScriptLocalDecl kIsConditionTrueLocals[] = {{"i", "integer"}, {"iCount", "integer"}, {"t", "truth"}};

struct StateTrue;

struct StateFalse : M::Block<StateFalse> {
  SCRIPT_LOCAL(bool, tReactivated);
  SCRIPT_LOCAL(bool, tTrue);
  SCRIPT_LOCAL(float, nLastCallTime);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_SEND(ParentOf(*this, EntityRef(Self())), kChildConditionChanged);
    while (true) {
      // The next script update after the last call (or the entry, wherever
      // the entry came from): once a frame, every frame.
      nLastCallTime = BuiltinValueOf(kGameTimeValue);
      do {
        SCRIPT_WAIT(0.0f);
      } while (BuiltinValueOf(kGameTimeValue) == nLastCallTime.Get());
      tReactivated = false;
      SCRIPT_CALL_FOR(tReactivated, kUpdateReactivation);
      if (tReactivated) {
        tTrue = false;
        SCRIPT_CALL_FOR(tTrue, kIsConditionTrue);
        if (tTrue) SCRIPT_ENTER_STATE(StateTrue);
      }
    }
    SCRIPT_END;
  }
  void OnConditionTrue(ScriptReply<bool> out) { out = false; }
  void OnChildConditionChanged();
};

struct StateTrue : M::Block<StateTrue> {
  SCRIPT_LOCAL(bool, tReactivated);
  SCRIPT_LOCAL(bool, tTrue);
  SCRIPT_LOCAL(float, nLastCallTime);
  int Body() {
    SCRIPT_BEGIN;
    if (!Property(kIsTriggered)) SCRIPT_CALL(kFireActionFn, EntityRef());
    SCRIPT_SEND(ParentOf(*this, EntityRef(Self())), kChildConditionChanged);
    while (true) {
      // The next script update after the last call (or the entry, wherever
      // the entry came from): once a frame, every frame.
      nLastCallTime = BuiltinValueOf(kGameTimeValue);
      do {
        SCRIPT_WAIT(0.0f);
      } while (BuiltinValueOf(kGameTimeValue) == nLastCallTime.Get());
      tReactivated = false;
      SCRIPT_CALL_FOR(tReactivated, kUpdateReactivation);
      if (tReactivated) {
        tTrue = false;
        SCRIPT_CALL_FOR(tTrue, kIsConditionTrue);
        if (tTrue) SCRIPT_ENTER_STATE(StateTrue);
      }
    }
    SCRIPT_END;
  }
  void OnChildConditionChanged() {
    bool isTrue = false;
    HANDLER_CALL_FOR(isTrue, kIsConditionTrue);
    if (!isTrue) HANDLER_ENTER_STATE(StateFalse);
  }
  void OnConditionTrue(ScriptReply<bool> out) { out = true; }
};

void StateFalse::OnChildConditionChanged() {
  bool isTrue = false;
  HANDLER_CALL_FOR(isTrue, kIsConditionTrue);
  if (isTrue) HANDLER_ENTER_STATE(StateTrue);
}

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(EntityRef, e);  // the base root's
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeExternal() { HANDLER_ENTER_STATE(StateFalse); }
  void OnRegisterCondition(EntityRef eCondition) { Property(kConditionList).PushBack(eCondition); }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {}
};

}  // namespace triggerconditionlogical

Script* RegisterTriggerConditionLogicalScript(int moduleIndex) {
  using namespace triggerconditionlogical;
  return RegisterScriptModule<TriggerConditionLogical>(
      ScriptModuleHeader("TriggerConditionLogical", moduleIndex).Base("Node").Parent("TriggerConditionBase"),
      {
          Override(RootBlock<Root>()),                                                   // 0
          Override(On<&Root::OnInitializeExternal>(kInitializeExternalMessage)),         // 2
          On<&Root::OnRegisterCondition>(kRegisterCondition),                            // 6
          StateBlock<StateFalse>("StateFalse", kAccessPrivate),                          // 7
          On<&StateFalse::OnConditionTrue>(kConditionTrue),                              // 8
          On<&StateFalse::OnChildConditionChanged>(kChildConditionChanged),              // 9
          StateBlock<StateTrue>("StateTrue", kAccessPrivate),                            // 10
          On<&StateTrue::OnChildConditionChanged>(kChildConditionChanged),               // 11
          On<&StateTrue::OnConditionTrue>(kConditionTrue),                               // 12
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),         // 13
          Function(kIsConditionTrue, kIsConditionTrueLocals, kAccessPrivate),            // 14
      });
}
