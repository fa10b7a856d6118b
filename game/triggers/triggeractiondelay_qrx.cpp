// TriggerActionDelay (module 363): a trigger action that fires each of its
// action children after a delay of its own: twenty slots, one per child in
// child order (the children are found again at every firing). A child whose
// slot is 0, and every child past the twentieth, fires at once; the others
// join a queue of pending firings that StateMain counts down every frame on
// game time, each entry with its own activator and time left. The count-down
// runs only while the node is enabled (the runtime runs no task of a
// disabled node), so queued entries wait while it is disabled. It fires
// neither its registered child actions nor its aux action.
//
// An entry leaves the queue before its child is fired, so whatever the
// child's firing does to the queue (killing entries by activator, adding
// new ones) applies to the entries that are left; an entry whose child is
// gone is dropped.
//
// In the editor it names its slots after its children, keeps each child's
// read-only _nDelay in step with its slot, warns with more than 20 children
// and names itself after their number.
#include <cstdio>
#include <string>

#include "game/gamemodules.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/triggers/triggeractionbase_qrx.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace triggeractiondelay {

// Firing runs through ActionExecute, which refreshes the child list, asks this node for the slot
// of each child and either fires the child or adds an entry to _PendingActionStructList. That list
// is the state shared by the message handlers, which add and remove entries, and StateMain, which
// counts them down and fires them. Initialization has to empty it before StateMain is entered. The
// editor handler is a separate path: it rebuilds the same child list, labels the slots and then
// lets CheckDelayChildNodes bring slots and children into line.
struct TriggerActionDelay : ScriptModule<TriggerActionDelay, TriggerActionBase> {};
using M = TriggerActionDelay;
using triggeractionbase::kFireAction;
using triggeractionbase::kGetDelayNumber;
using triggeractionbase::kSetDelay;
using triggeractionbase::AppendActionChildren;
using triggeractionbase::FireChain;
using triggeractionbase::Msg;

const M::Property<int32_t> kActionType{"m_iactiontype:integer", "0", "control=autodropdown|items=TRIGGER_ACTION_DELAY|caption=Action", 3};  // 5
// "Delay EMPTY" is the caption of a slot without a child; ShowSlots replaces it with the child's
// name.
const char* const kSlotDescriptor = "control=slider|min=0.0|max=10.0|caption=Delay EMPTY";
const M::Property<float> kDelayNumber0{"m_ndelaynumber0:number", nullptr, kSlotDescriptor, 3};    // 6
const M::Property<float> kDelayNumber1{"m_ndelaynumber1:number", nullptr, kSlotDescriptor, 3};
const M::Property<float> kDelayNumber2{"m_ndelaynumber2:number", nullptr, kSlotDescriptor, 3};
const M::Property<float> kDelayNumber3{"m_ndelaynumber3:number", nullptr, kSlotDescriptor, 3};
const M::Property<float> kDelayNumber4{"m_ndelaynumber4:number", nullptr, kSlotDescriptor, 3};
const M::Property<float> kDelayNumber5{"m_ndelaynumber5:number", nullptr, kSlotDescriptor, 3};
const M::Property<float> kDelayNumber6{"m_ndelaynumber6:number", nullptr, kSlotDescriptor, 3};
const M::Property<float> kDelayNumber7{"m_ndelaynumber7:number", nullptr, kSlotDescriptor, 3};
const M::Property<float> kDelayNumber8{"m_ndelaynumber8:number", nullptr, kSlotDescriptor, 3};
const M::Property<float> kDelayNumber9{"m_ndelaynumber9:number", nullptr, kSlotDescriptor, 3};
const M::Property<float> kDelayNumber10{"m_ndelaynumber10:number", nullptr, kSlotDescriptor, 3};
const M::Property<float> kDelayNumber11{"m_ndelaynumber11:number", nullptr, kSlotDescriptor, 3};
const M::Property<float> kDelayNumber12{"m_ndelaynumber12:number", nullptr, kSlotDescriptor, 3};
const M::Property<float> kDelayNumber13{"m_ndelaynumber13:number", nullptr, kSlotDescriptor, 3};
const M::Property<float> kDelayNumber14{"m_ndelaynumber14:number", nullptr, kSlotDescriptor, 3};
const M::Property<float> kDelayNumber15{"m_ndelaynumber15:number", nullptr, kSlotDescriptor, 3};
const M::Property<float> kDelayNumber16{"m_ndelaynumber16:number", nullptr, kSlotDescriptor, 3};
const M::Property<float> kDelayNumber17{"m_ndelaynumber17:number", nullptr, kSlotDescriptor, 3};
const M::Property<float> kDelayNumber18{"m_ndelaynumber18:number", nullptr, kSlotDescriptor, 3};
const M::Property<float> kDelayNumber19{"m_ndelaynumber19:number", nullptr, kSlotDescriptor, 3};  // 25
const M::Property<ScriptText> kString1{"m_sstring1:string", nullptr, "control=string", 3};                     // 26
// Holds the children in order, and the position in it is the slot number. It is rebuilt at each
// firing and each editor refresh, so changes made to it elsewhere do not last.
const M::Property<ScriptList<EntityRef>> kChildActionList{"m_eChildActionList:list(entity)", nullptr, nullptr, 3};        // 27
// The children as the last editor refresh saw them. Comparing the two lists tells
// CheckDelayChildNodes whether the slots still belong to the same children.
const M::Property<ScriptList<EntityRef>> kOldChildActionList{"m_eOldChildActionList:list(entity)", nullptr, nullptr, 3};  // 28
const M::Property<bool> kFireActionButton{
    "_bfireaction:truth", nullptr, "control=button|name=Fire Action|msg=button_fire_action|caption=Fire Action", 0};  // 29
const M::Property<ScriptList<PendingActionStruct>> kPendingActionStructList{
    "_PendingActionStructList:list(pendingactionstruct)", nullptr, nullptr, 0};  // 30

const int32_t kSlotCount = 20;
// Makes the slots reachable by number. Entry k must be m_ndelaynumberk, because ShowSlots builds
// the name from the same k. The size is fixed by kSlotCount, so raising that without adding
// entries would leave null pointers at the end.
const M::Property<float>* const kSlots[kSlotCount] = {
    &kDelayNumber0,  &kDelayNumber1,  &kDelayNumber2,  &kDelayNumber3,  &kDelayNumber4,
    &kDelayNumber5,  &kDelayNumber6,  &kDelayNumber7,  &kDelayNumber8,  &kDelayNumber9,
    &kDelayNumber10, &kDelayNumber11, &kDelayNumber12, &kDelayNumber13, &kDelayNumber14,
    &kDelayNumber15, &kDelayNumber16, &kDelayNumber17, &kDelayNumber18, &kDelayNumber19};

const char* const kWarningCaption = "WARNING:";
// The number is written out in the text and does not follow kSlotCount.
const char* const kWarningText = "MORE THAN 20 CHILDNODES!!!";

constexpr Msg<void()> kButtonFireAction{"button_fire_action"};
constexpr Msg<void(EntityRef, EntityRef, float)> kAddPendingAction{
    "command_add_pending_action(eAction:entity,eActivator:entity,nDuration:number)"};
constexpr Msg<void(EntityRef)> kKillPendingAction{"command_kill_pending_action(eActivator:entity)"};
constexpr Msg<void()> kRebuildChildActionList{"command_rebuild_child_action_list"};
// Asked of this node with a slot index, unlike kGetDelayNumber, which is asked of a child and
// takes no argument.
constexpr Msg<float(int32_t)> kGetSlotDelay{"GetDelayNumber(iIndex:integer):number"};
constexpr Msg<void(int32_t, float)> kSetDelayFromChild{"SetDelayFromChild(iIndex:integer,nDelay:number)"};

struct Functions : M::Functions<Functions> {
  void Init() { Property(kPendingActionStructList).Clear(); }
  void ActionExecute(ScriptReply<bool> out, EntityRef eActivator);
  void CheckDelayChildNodes();
  void TriggerDelay() {}
};
constexpr ScriptFunctionRef<&Functions::Init> kInit{"Init()"};
constexpr ScriptFunctionRef<&Functions::ActionExecute> kActionExecute{"ActionExecute(eActivator:entity):truth"};
constexpr ScriptFunctionRef<&Functions::CheckDelayChildNodes> kCheckDelayChildNodes{"CheckDelayChildNodes()"};
constexpr ScriptFunctionRef<&Functions::TriggerDelay> kTriggerDelay{"TriggerDelay()"};
// Script-side declarations of the locals, handed over at registration; the names match the C++
// variables in the two functions.
const ScriptLocalDecl kActionExecuteLocals[] = {{"k", "integer"}, {"nDelay", "number"}};
const ScriptLocalDecl kCheckLocals[] = {{"k", "integer"}, {"nDelay", "number"}, {"tSame", "truth"}};

void Functions::ActionExecute(ScriptReply<bool> out, EntityRef eActivator) {
  out = true;
  // The list is refreshed first so that children added, removed or moved since the last firing are
  // taken into account.
  HANDLER_SEND(Self(), kRebuildChildActionList);
  // The size is read again on every pass, because a child fired at once may cause the list to
  // change while the loop runs.
  for (int32_t k = 0; k < Property(kChildActionList).Size(); ++k) {
    const EntityRef child = Property(kChildActionList)[k].Get();
    float nDelay = 0.0f;
    // Past the last slot nDelay keeps its 0. With slots 0 and 2.5, child 0 fires now and child 1
    // is queued for 2.5; child 20 has no slot and fires now.
    if (k < kSlotCount) HANDLER_ASK(nDelay, Self(), kGetSlotDelay, k);
    if (nDelay != 0.0f) {
      HANDLER_SEND(Self(), kAddPendingAction, child, eActivator, nDelay);
    } else {
      HANDLER_SEND(child, kFireAction, eActivator);
    }
  }
}

// Syncs in one of two directions. With an unchanged list the slots are the master and are written
// to the children; after a change each child brings its own delay into its new slot. If A (1) and
// B (3) swap places, slot 0 becomes 3 and slot 1 becomes 1, so the delays move with their
// children.
void Functions::CheckDelayChildNodes() {
  const int32_t count = Property(kChildActionList).Size();
  // Comparing the sizes first keeps the index into the old list within range.
  bool tSame = count == Property(kOldChildActionList).Size();
  for (int32_t k = 0; tSame && k < count; ++k) {
    tSame = Property(kChildActionList)[k].GetEntity() == Property(kOldChildActionList)[k].GetEntity();
  }
  // Remembering the new order makes the next refresh write from slots to children again.
  if (!tSame) Property(kOldChildActionList) = Property(kChildActionList).Get();
  for (int32_t k = 0; k < count && k < kSlotCount; ++k) {
    const EntityRef child = Property(kChildActionList)[k].Get();
    if (tSame) {
      HANDLER_SEND(child, kSetDelay, Property(*kSlots[k]).Get());
      continue;
    }
    float nDelay = 0.0f;
    HANDLER_ASK(nDelay, child, kGetDelayNumber);
    // Read from the child before any slot is pushed to it; pushing first would overwrite the delay
    // the child brought along.
    HANDLER_SEND(Self(), kSetDelayFromChild, k, nDelay);
  }
}

// The count-down: every entry loses the frame's game time; an entry whose
// time is up leaves the queue and fires its child.
struct StateMain : M::Block<StateMain> {
  SCRIPT_LOCAL(int32_t, k);
  SCRIPT_LOCAL(EntityRef, eAction);
  SCRIPT_LOCAL(EntityRef, eActivator);
  // The game time of the last pass; it has to keep its value across the wait below.
  SCRIPT_LOCAL(float, nPassTime);
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      k = 0;
      while (k < Property(kPendingActionStructList).Size()) {
        eAction = Property(kPendingActionStructList)[k]->eAction().Get();
        if (!eAction.GetEntity()) {
          // k stays where it is, since the next entry has moved into this position; the same holds
          // after the erase further down.
          Property(kPendingActionStructList).Erase(k);
          continue;
        }
        Property(kPendingActionStructList)[k]->nDurationLeft() -= BuiltinValueOf(kTimePassedValue);
        // Time left of exactly 0 counts as up. An entry of 0.05 with frames of 0.016 goes to
        // 0.034, 0.018, 0.002 and -0.014, and so fires on the fourth pass.
        if (Property(kPendingActionStructList)[k]->nDurationLeft().Get() > 0.0f) {
          k += 1;
          continue;
        }
        // Copied out before the erase, after which index k no longer refers to this entry.
        eActivator = Property(kPendingActionStructList)[k]->eActivator().Get();
        Property(kPendingActionStructList).Erase(k);
        SCRIPT_SEND(eAction.Get(), kFireAction, eActivator.Get());
      }
      // The next pass in the next script update, wherever this one ran.
      nPassTime = BuiltinValueOf(kGameTimeValue);
      // Waits until the game time has moved on. Being resumed twice at the same game time would
      // otherwise take the same frame's time off every entry twice.
      do {
        SCRIPT_WAIT(0.0f);
      } while (BuiltinValueOf(kGameTimeValue) == nPassTime.Get());
    }
    SCRIPT_END;
  }
};

// The editor's property list: the slots of the children there are, named
// after them; the warning past twenty.
void ShowSlots(const ScriptModuleContext<M>& c, const ScriptList<ScriptPropertyInstance>& list, int32_t n) {
  if (n > kSlotCount) c.Property(kString1) = ScriptText(kWarningText);
  for (int32_t i = 0; i < list.Size(); ++i) {
    // The name may have no text, and building a std::string from a null pointer is undefined.
    const std::string name = list[i]->propertyname().Get().CStr() ? list[i]->propertyname().Get().CStr() : "";
    if (name == "m_sstring1") {
      list[i]->enabled() = n > kSlotCount;
      // With 20 children or fewer the warning field is just hidden.
      if (n <= kSlotCount) continue;
      list[i]->control() = ScriptText("string");
      list[i]->caption() = ScriptText(kWarningCaption);
      list[i]->readonly() = true;
      continue;
    }
    // Runs over the children that have a slot, so slots without a child keep the state the
    // caller's general pass gave them.
    for (int32_t k = 0; k < n && k < kSlotCount; ++k) {
      char slot[32];
      std::snprintf(slot, sizeof(slot), "m_ndelaynumber%i", static_cast<int>(k));
      if (name != slot) continue;
      const EntityRef child = c.Property(kChildActionList)[k].Get();
      // A child that is gone or has no name leaves the caption empty.
      const char* childName = child.Get() ? child.Get()->GetName() : nullptr;
      list[i]->enabled() = true;
      list[i]->control() = ScriptText("slider");
      list[i]->min() = 0.0f;
      list[i]->max() = 10.0f;
      list[i]->caption() = ScriptText(childName ? childName : "");
    }
  }
}

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The order matters: the parent initializes first, then the queue is emptied, and only then does
  // the count-down start on it.
  void OnInitializeLocal() {
    HANDLER_SEND_PARENT(kInitializeLocalMessage);
    HANDLER_CALL(kInit);
    HANDLER_ENTER_STATE(StateMain);
  }
  void OnFireAction(EntityRef eActivator) {
    const FireChain chain(Self());
    if (chain.Refused() || !PropertyOf(Self(), kGlobalEnabledProperty).Get()) return;
    bool done = false;
    HANDLER_CALL_FOR(done, kActionExecute, eActivator);
  }
  // The editor button fires directly, without the enabled test of OnFireAction, and names this
  // node as activator.
  void OnButtonFireAction() {
    bool done = false;
    HANDLER_CALL_FOR(done, kActionExecute, EntityRef(Self()));
  }
  // Entries are not merged: firing twice queues the same child twice, each with its own activator
  // and time.
  void OnAddPendingAction(EntityRef eAction, EntityRef eActivator, float nDuration) {
    ScriptFunctionLocal<PendingActionStruct> entry;
    entry->eAction() = eAction;
    entry->eActivator() = eActivator;
    entry->nDurationLeft() = nDuration;
    Property(kPendingActionStructList).PushBack(entry.Get());
  }
  void OnKillPendingAction(EntityRef eActivator) {
    // Goes backwards so that an erase does not shift entries still to be looked at. Killing A in
    // the queue A, B, A removes index 2, keeps 1 and removes 0, which leaves B.
    for (int32_t k = Property(kPendingActionStructList).Size() - 1; k >= 0; --k) {
      if (Property(kPendingActionStructList)[k]->eActivator().GetEntity() == eActivator.Get())
        Property(kPendingActionStructList).Erase(k);
    }
  }
  void OnRebuildChildActionList() {
    // The children are appended, so without the clear each rebuild would add them all again.
    Property(kChildActionList).Clear();
    HANDLER_DO(AppendActionChildren(*this, EntityRef(Self()), Property(kChildActionList)));
  }
  void OnGetSlotDelay(ScriptReply<float> out, int32_t iIndex) {
    // An index outside 0 to 19 gives 0, which ActionExecute takes as "fire at once".
    out = iIndex >= 0 && iIndex < kSlotCount ? Property(*kSlots[iIndex]).Get() : 0.0f;
  }
  void OnSetDelayFromChild(int32_t iIndex, float nDelay) {
    // An index outside the slots is ignored.
    if (iIndex >= 0 && iIndex < kSlotCount) Property(*kSlots[iIndex]) = nDelay;
  }
  // First applies the general rule for exposed properties, then rebuilds the child list, since
  // both the slot display and the sync work from it. ShowSlots comes after the general loop
  // because it sets enabled again for the slots in use.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> list) {
    for (int32_t i = 0; i < list.Size(); ++i) {
      const ScriptText name = list[i]->propertyname().Get();
      if (name == ScriptText("m_iactiontype") || name == ScriptText("_bfireaction")) continue;
      bool exposed = false;
      HANDLER_CALL_FOR(exposed, projectlib::kEnginePropertyExposed, name);
      list[i]->enabled() = exposed;
    }
    HANDLER_SEND(Self(), kRebuildChildActionList);
    const int32_t n = Property(kChildActionList).Size();
    ShowSlots(*this, list, n);
    HANDLER_CALL(kCheckDelayChildNodes);
    // Counts all the children, including those without a slot: three give
    // "Action_DELAY_3_SubActions".
    PropertyOf(Self(), kNameProperty) = ScriptText(("Action_DELAY_" + std::to_string(n) + "_SubActions").c_str());
  }
};

}  // namespace triggeractiondelay

// Binds handlers, state and functions to their script names. The value group at the end must keep
// the name used by items= in the m_iactiontype descriptor.
Script* RegisterTriggerActionDelayScript(int moduleIndex) {
  using namespace triggeractiondelay;
  return RegisterScriptModule<TriggerActionDelay>(
      ScriptModuleHeader("TriggerActionDelay", moduleIndex).Base("Node").Parent("TriggerActionBase"),
      {
          Override(RootBlock<Root>()),                                             // 0
          Override(On<&Root::OnInitializeLocal>(kInitializeLocalMessage)),         // 1
          Override(On<&Root::OnFireAction>(kFireAction)),                          // 5
          On<&Root::OnButtonFireAction>(kButtonFireAction),                        // 8
          On<&Root::OnAddPendingAction>(kAddPendingAction),                        // 9
          On<&Root::OnKillPendingAction>(kKillPendingAction),                      // 10
          On<&Root::OnRebuildChildActionList>(kRebuildChildActionList),            // 11
          On<&Root::OnGetSlotDelay>(kGetSlotDelay),                                // 12
          On<&Root::OnSetDelayFromChild>(kSetDelayFromChild),                      // 13
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),   // 14
          StateBlock<StateMain>("StateMain", kAccessPrivate),                      // 15
          Function(kInit, kAccessPrivate),                                         // 16
          Function(kActionExecute, kActionExecuteLocals, kAccessPrivate),          // 17
          Function(kCheckDelayChildNodes, kCheckLocals, kAccessPrivate),           // 18
          Function(kTriggerDelay, kAccessPrivate),                                 // 19
      },
      {{"TRIGGER_ACTION_DELAY", "TRIGGER_ACTION_GENERAL___DELAY", 0}});
}
