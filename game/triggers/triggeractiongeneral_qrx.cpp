// TriggerActionGeneral (module 360): the everyday operation on one target
// node, chosen by m_iactiontype (TRIGGER_ACTION_GENERAL): enable, disable or
// flip it, show, hide or flip it, reset its condition, stop, start or trig
// its sequence, change the movement type of its hierarchy, play its movie,
// drive its counter, freeze or unfreeze a use-trigger fragment, mark a
// static AI path impassable, activate a chain of waypoints. Fired (and
// enabled), it runs the operation, then its children and aux action; the
// editor's "Fire Action" runs the operation only. A null target makes every
// operation a no-op; the graphics-node values 10 and 11 do nothing.
//
// Resetting with "Reset Children" resets every node of the target's subtree,
// the target first, whose script handles "command_reset_trigger".
#include <string>

#include "game/common/stublibraries.h"
#include "game/enemyai/waypoint_qrx.h"
#include "game/gamemodules.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"
#include "game/triggers/triggeractionbase_qrx.h"
#include "game/triggers/triggerconditionbase_qrx.h"

namespace triggeractiongeneral {

// Applies one chosen operation to one target node. OnFireAction and the editor button both end in
// ActionExecute, which switches on the stored operation number and calls one script function; that
// function reads the target and the shared integer or truth field itself, then writes a property
// on the target, sends it a message or calls a library. Only the firing path checks the FireChain
// and the enabled flag and goes on to the children. The property filter picks the editor's fields
// from the same number, so the enum, both tables, the switch and the registered enum values must
// stay in step.
struct TriggerActionGeneral : ScriptModule<TriggerActionGeneral, TriggerActionBase> {};
using M = TriggerActionGeneral;
using triggeractionbase::FireChain;
using triggeractionbase::kFireAction;
using triggeractionbase::kFireChildActions;
using triggeractionbase::Msg;
using triggeractionbase::ShowField;

// The default "0" is kEnable, so a node whose action was never chosen enables its target.
const M::Property<int32_t> kActionType{"m_iactiontype:integer", "0", "control=autodropdown|items=TRIGGER_ACTION_GENERAL|caption=Action", 3};  // 5
const M::Property<EntityRef> kTarget1{"m_etarget1:entity", nullptr, "control=entityref|mode=rel|caption=empty", 3};  // 6
// Read by kChangeMovementType alone, as a MOVEMENT_TYPES value; the filter swaps its plain text
// control for a dropdown then.
const M::Property<int32_t> kInteger1{"m_iinteger1:integer", nullptr, "control=string|caption=empty", 3};           // 7
// One stored value with a meaning per operation: for kResetCondition it widens the reset to the
// subtree, for kSetImpassable it is the value written. Nothing here clears it when the operation
// changes, so a tick made for one also counts for the other.
const M::Property<bool> kTruth1{"m_ttruth1:truth", nullptr, "control=truth|caption=empty", 3};                      // 8
// Carries the note that ShowNotImplemented writes for the editor; no operation reads it.
const M::Property<ScriptText> kString1{"m_sstring1:string", nullptr, "control=string|caption=NOTE:", 3};            // 9
const M::Property<bool> kFireActionButton{
    "_bfireaction:truth", nullptr, "control=button|name=Fire Action|msg=button_fire_action|caption=Fire Action", 0};  // 10

// TRIGGER_ACTION_GENERAL.
enum Operation : int32_t {
  // These numbers index kOperationNames and kTargetCaptions and are repeated by hand in the enum
  // entries at registration. Add a new operation at the end, with a name, a caption, a case in
  // ActionExecute and a registered entry; renumbering an old one would change what nodes holding
  // that number do.
  kEnable = 0,
  kDisable = 1,
  kFlipEnabled = 2,
  kSetVisible = 3,
  kSetInvisible = 4,
  kFlipVisible = 5,
  kResetCondition = 6,
  kStopSequencer = 7,
  kTrig = 8,
  kChangeMovementType = 9,
  kSetGfxNodeDefault = 10,
  kSetGfxNodeSpecific = 11,
  kPlayCutscene = 12,
  kStartSequencer = 13,
  kAmountReset = 14,
  kAmountIncrement = 15,
  kAmountDecrement = 16,
  kUseTriggerFreeze = 17,
  kUseTriggerUnfreeze = 18,
  kSetImpassable = 19,
  kActivateWaypoints = 20,
};
// Indexed by Operation, so the order matters: entry 20 must be the waypoint name. The text is used
// for the automatic node name.
const char* const kOperationNames[] = {
    "ENABLE", "DISABLE", "FLIP_ENABLED", "SET_VISIBLE", "SET_INVISIBLE", "FLIP_VISIBLE", "RESET_CONDITION",
    "STOP_SEQUENCER", "TRIG", "CHANGE_MOVEMENT_TYPE", "SET_GFX_NODE_DEFAULT", "SET_GFX_NODE_SPECIFIC", "PLAY_CUTSCENE",
    "START_SEQUENCER", "AMOUNT_RESET", "AMOUNT_INCREMENT", "AMOUNT_DECREMENT", "USE_TRIGGER_FREEZE",
    "USE_TRIGGER_UNFREEZE", "SET_IMPASSABLE", "ACTIVATE_WAYPOINTS"};
const int32_t kOperationCount = sizeof(kOperationNames) / sizeof(kOperationNames[0]);
// Stops the build when a name is missing or extra: 21 names against 20 + 1. It cannot notice two
// names in the wrong order, nor a caption table that is too short, whose missing entries would
// become null and hide the target field.
static_assert(kOperationCount == kActivateWaypoints + 1, "one name per operation");

// The editor: the caption of the target for each operation (none: hidden),
// and the truth's or the integer's where the operation reads one.
const char* const kTargetCaptions[kOperationCount] = {
    "Target node", "Target node", "Target node", "Target node", "Target node", "Target node", "Target node",
    "Sequence node", "Node to send Trig", "Target node", nullptr, nullptr, "Cut scene movie", "Sequence node",
    "Counter node", "Counter node", "Counter node", "Use trigger fragment", "Use trigger fragment", "Static AI path",
    "Start Waypoint"};
const char* const kNotImplemented = "NOT IMPLEMENTED YET";

constexpr Msg<void()> kButtonFireAction{"button_fire_action"};
constexpr Msg<void()> kEnableCommand{"command_enable"};
constexpr Msg<void()> kDisableCommand{"command_disable"};
// Used in both directions: TriggerTrig sends it to the target, and this node takes it in its own
// empty OnTrig. One action of this type aimed at another with kTrig therefore has no effect.
constexpr Msg<void()> kTrigCommand{"command_trig"};
// What the targets take.
constexpr Msg<void()> kGotEnabled{"command_got_enabled"};
constexpr Msg<void()> kGotDisabled{"command_got_disabled"};
constexpr Msg<void()> kStop{"Stop"};
constexpr Msg<void()> kPlayMovie{"command_play"};
constexpr Msg<void()> kCounterReset{"command_reset"};
constexpr Msg<void()> kCounterIncrement{"command_increment"};
constexpr Msg<void()> kCounterDecrement{"command_decrement"};

// The operations take no arguments. Each reads the node's properties at the moment it runs, so an
// edit made between two firings counts for the second.
struct Functions : M::Functions<Functions> {
  EntityRef Target() const { return Property(kTarget1).Get(); }
  void SetEnabled(bool on, const Msg<void()>& notice) {
    if (!Target().Get()) return;
    // The flag is written before the notice goes out, so a target that reacts to the notice
    // already reads its new state. The notice is sent even when the flag had that value before.
    PropertyOf(Target(), kEnabledProperty) = on;
    HANDLER_SEND(Target(), notice);
  }
  // Shared by the operations that only send a message. The message type has no parameters, so the
  // target is not told who the activator was.
  void SendToTarget(const Msg<void()>& message) { HANDLER_SEND(Target(), message); }
  // The target's kind: its script's name, or a type (script or native) it is.
  bool HasScript(const char* name) {
    // Starting from false makes a null target count as not having the script, so callers need no
    // null test of their own. IsOfType follows the same pattern.
    bool has = false;
    if (Target().Get()) Ask(has, Target(), kHasScriptMessage, ScriptText(name));
    return has;
  }
  bool IsOfType(const char* name) {
    bool is = false;
    if (Target().Get()) Ask(is, Target(), kIsOfTypeMessage, ScriptText(name));
    return is;
  }
  void SetFrozen(bool frozen) {
    // The frozen flag belongs to the fragment's script, so the target's script is checked before
    // the flag is touched; any other target stays as it is.
    if (HasScript("TriggerUseFragment")) TriggerUseFragmentIsFrozen(Target()) = frozen;
  }

  void ActionExecute(ScriptReply<bool> out, EntityRef eActivator);
  void TriggerEnable() { SetEnabled(true, kGotEnabled); }
  void TriggerDisable() { SetEnabled(false, kGotDisabled); }
  // A node's or an actor's own flag (both are "enabled"); any other entity
  // reads false, and takes nothing.
  void TriggerFlipEnabled() {
    // Unlike SetEnabled, a flip sends no notice, so the target hears nothing and finds the change
    // only by reading its flag.
    if (!Target().Get()) return;
    const bool on = PropertyOf(Target(), kEnabledProperty).Get();
    PropertyOf(Target(), kEnabledProperty) = !on;
  }
  void TriggerSetVisible() {
    if (Target().Get()) PropertyOf(Target(), kVisibleProperty) = true;
  }
  void TriggerSetInvisible() {
    if (Target().Get()) PropertyOf(Target(), kVisibleProperty) = false;
  }
  void TriggerFlipVisible() {
    if (!Target().Get()) return;
    // The new value is the inverse of the target's state right now, not of one remembered here.
    // Two firings cancel out only if nothing else changed the flag in between.
    const bool on = PropertyOf(Target(), kVisibleProperty).Get();
    PropertyOf(Target(), kVisibleProperty) = !on;
  }
  void TriggerResetCondition();
  void ResetConditionChild(EntityRef e);
  void TriggerTrig() { SendToTarget(kTrigCommand); }
  void TriggerChangeMovementType() {
    if (Target().Get()) HANDLER_CALL(projectlib::kSetSubHierachyMovementType, Target(), Property(kInteger1).Get());
  }
  void TriggerPlayCutscene() { SendToTarget(kPlayMovie); }
  // A sequence node plays; a blend source takes the same "Play" (its
  // playing flag); any other kind is left alone.
  void TriggerStartSequencer() {
    // The second question is asked only when the first answers no, and a null target answers no to
    // both, so nothing is sent for it.
    if (IsOfType("PropertySequenceNode") || IsOfType("AnimBlendSource")) SendToTarget(kPlayMessage);
  }
  void TriggerStopSequencer() { SendToTarget(kStop); }
  void TriggerResetAmount() { SendToTarget(kCounterReset); }
  void TriggerIncrementAmount() { SendToTarget(kCounterIncrement); }
  void TriggerDecrementAmount() { SendToTarget(kCounterDecrement); }
  void TriggerFreeze() { SetFrozen(true); }
  void TriggerUnfreeze() { SetFrozen(false); }
  void TriggerSetImpassable() {
    bool has = false;
    // The property is looked up by name first, so a target without it is never written; a null
    // target leaves has at false and ends the same way.
    if (Target().Get()) HANDLER_ASK(has, Target(), kHasPropertyMessage, ScriptText("impassable"));
    // The tick is the value itself: ticked makes the path impassable, unticked makes it passable
    // again.
    if (has) PropertyOf(Target(), kImpassableProperty) = Property(kTruth1).Get();
  }
  void ActivateWaypoints() {
    // Sends one message, to the start waypoint alone; following the chain from there is left to
    // the waypoint script.
    if (HasScript("waypoint")) SendToTarget(waypoint::kActivateRecursive);
  }
  void TriggerDelay() {}
  void TriggerSetGxfNodeDefault() {}
  void TriggerSetGfxNodeSpecific() {}
};
// The string holds the script-side name and signature, which must agree with the C++ method: an
// entity argument, and a truth result delivered through ScriptReply<bool>.
constexpr ScriptFunctionRef<&Functions::ActionExecute> kActionExecute{"ActionExecute(eActivator:entity):truth"};
constexpr ScriptFunctionRef<&Functions::TriggerEnable> kTriggerEnable{"TriggerEnable()"};
constexpr ScriptFunctionRef<&Functions::TriggerDisable> kTriggerDisable{"TriggerDisable()"};
// The script name lacks the final "d" of the C++ method. The two are joined only by this line, so
// either can differ from the other.
constexpr ScriptFunctionRef<&Functions::TriggerFlipEnabled> kTriggerFlipEnable{"TriggerFlipEnable()"};
constexpr ScriptFunctionRef<&Functions::TriggerSetVisible> kTriggerSetVisible{"TriggerSetVisible()"};
constexpr ScriptFunctionRef<&Functions::TriggerSetInvisible> kTriggerSetInvisible{"TriggerSetInvisible()"};
constexpr ScriptFunctionRef<&Functions::TriggerFlipVisible> kTriggerFlipVisible{"TriggerFlipVisible()"};
constexpr ScriptFunctionRef<&Functions::TriggerResetCondition> kTriggerResetCondition{"TriggerResetCondition()"};
constexpr ScriptFunctionRef<&Functions::ResetConditionChild> kResetConditionChild{"ResetConditionChild(e:entity)"};
constexpr ScriptFunctionRef<&Functions::TriggerTrig> kTriggerTrig{"TriggerTrig()"};
constexpr ScriptFunctionRef<&Functions::TriggerChangeMovementType> kTriggerChangeMovementType{"TriggerChangeMovementType()"};
constexpr ScriptFunctionRef<&Functions::TriggerPlayCutscene> kTriggerPlayCutscene{"TriggerPlayCutscene()"};
constexpr ScriptFunctionRef<&Functions::TriggerStartSequencer> kTriggerStartSequencer{"TriggerStartSequencer()"};
constexpr ScriptFunctionRef<&Functions::TriggerStopSequencer> kTriggerStopSequencer{"TriggerStopSequencer()"};
constexpr ScriptFunctionRef<&Functions::TriggerResetAmount> kTriggerResetAmount{"TriggerResetAmount()"};
constexpr ScriptFunctionRef<&Functions::TriggerIncrementAmount> kTriggerIncrementAmount{"TriggerIncrementAmount()"};
constexpr ScriptFunctionRef<&Functions::TriggerDecrementAmount> kTriggerDecrementAmount{"TriggerDecrementAmount()"};
constexpr ScriptFunctionRef<&Functions::TriggerFreeze> kTriggerFreeze{"TriggerFreeze()"};
constexpr ScriptFunctionRef<&Functions::TriggerUnfreeze> kTriggerUnfreeze{"TriggerUnfreeze()"};
constexpr ScriptFunctionRef<&Functions::TriggerSetImpassable> kTriggerSetImpassable{"TriggerSetImpassable()"};
// The suffix is needed because kActivateWaypoints is already an enumerator in this namespace.
constexpr ScriptFunctionRef<&Functions::ActivateWaypoints> kActivateWaypointsFn{"ActivateWaypoints()"};
constexpr ScriptFunctionRef<&Functions::TriggerDelay> kTriggerDelay{"TriggerDelay()"};
constexpr ScriptFunctionRef<&Functions::TriggerSetGxfNodeDefault> kTriggerSetGxfNodeDefault{"TriggerSetGxfNodeDefault()"};
constexpr ScriptFunctionRef<&Functions::TriggerSetGfxNodeSpecific> kTriggerSetGfxNodeSpecific{"TriggerSetGfxNodeSpecific()"};

void Functions::ActionExecute(ScriptReply<bool> out, EntityRef) {
  // The reply is set before the switch, so it is true even for an unknown number or a null target.
  // It says that the call ran, not that the target changed. The activator is left unnamed because
  // no operation uses it.
  out = true;
  switch (Property(kActionType).Get()) {
    case kEnable: HANDLER_CALL(kTriggerEnable); break;
    case kDisable: HANDLER_CALL(kTriggerDisable); break;
    case kFlipEnabled: HANDLER_CALL(kTriggerFlipEnable); break;
    case kSetVisible: HANDLER_CALL(kTriggerSetVisible); break;
    case kSetInvisible: HANDLER_CALL(kTriggerSetInvisible); break;
    case kFlipVisible: HANDLER_CALL(kTriggerFlipVisible); break;
    case kResetCondition: HANDLER_CALL(kTriggerResetCondition); break;
    case kStopSequencer: HANDLER_CALL(kTriggerStopSequencer); break;
    case kTrig: HANDLER_CALL(kTriggerTrig); break;
    case kChangeMovementType: HANDLER_CALL(kTriggerChangeMovementType); break;
    case kSetGfxNodeDefault: HANDLER_CALL(kTriggerSetGxfNodeDefault); break;
    case kSetGfxNodeSpecific: HANDLER_CALL(kTriggerSetGfxNodeSpecific); break;
    case kPlayCutscene: HANDLER_CALL(kTriggerPlayCutscene); break;
    case kStartSequencer: HANDLER_CALL(kTriggerStartSequencer); break;
    case kAmountReset: HANDLER_CALL(kTriggerResetAmount); break;
    case kAmountIncrement: HANDLER_CALL(kTriggerIncrementAmount); break;
    case kAmountDecrement: HANDLER_CALL(kTriggerDecrementAmount); break;
    case kUseTriggerFreeze: HANDLER_CALL(kTriggerFreeze); break;
    case kUseTriggerUnfreeze: HANDLER_CALL(kTriggerUnfreeze); break;
    case kSetImpassable: HANDLER_CALL(kTriggerSetImpassable); break;
    case kActivateWaypoints: HANDLER_CALL(kActivateWaypointsFn); break;
    // A stored number outside 0 to 20 changes nothing, and a fired node still goes on to its
    // children.
    default: break;
  }
}

void Functions::TriggerResetCondition() {
  if (!Target().Get()) return;
  // Enables the target before either kind of reset, by a plain write without the notice that
  // TriggerEnable sends. Only the target is enabled; its descendants are at most reset.
  PropertyOf(Target(), kEnabledProperty) = true;
  // Without the tick the target alone gets the message, and without being asked whether it handles
  // it. With the tick, ResetConditionChild asks each node first.
  if (!Property(kTruth1).Get()) {
    HANDLER_SEND(Target(), triggerconditionbase::kResetTrigger);
    return;
  }
  HANDLER_CALL(kResetConditionChild, Target());
}

// Pre-order over e's subtree: e, then each child's subtree in child order.
void Functions::ResetConditionChild(EntityRef e) {
  // The entity is not tested for null here: the first call comes after the target's null test, and
  // the loop below stops at a null child.
  bool resettable = false;
  // A subtree can mix nodes of different kinds, so each is asked by message name. One that does
  // not handle the reset is skipped, but its children are still visited.
  HANDLER_ASK(resettable, e, kHasMessageMessage, ScriptText("command_reset_trigger"));
  if (resettable) HANDLER_SEND(e, triggerconditionbase::kResetTrigger);
  // The next sibling is read only after the child's whole subtree is done, so a reset handler that
  // relinks that child would change where the walk goes on.
  for (EntityRef child = PropertyOf(e, kFirstLogicalChildProperty).Get(); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    // Recursion goes as deep as the tree. For a target with children A and B, where A has a child
    // C, the order is target, A, C, B.
    HANDLER_CALL(kResetConditionChild, child);
  }
}

// Holds the message handlers and the editor side; the operations themselves are in Functions and
// are reached through ActionExecute.
struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnFireAction(EntityRef eActivator) {
    // Kept as a local for the whole handler, so the chain covers both the operation and the
    // message to the children.
    const FireChain chain(Self());
    // A refusal or a disabled node ends the firing here: neither the operation nor the children
    // run.
    if (chain.Refused() || !PropertyOf(Self(), kGlobalEnabledProperty).Get()) return;
    bool done = false;
    // The reply is received but decides nothing; the children fire even after an operation that
    // had no effect.
    HANDLER_CALL_FOR(done, kActionExecute, eActivator);
    // Sent after the operation, so children that look at the same target find it already changed.
    HANDLER_SEND(Self(), kFireChildActions, eActivator);
  }
  void OnButtonFireAction() {
    bool done = false;
    // No entity set this off, so the node passes itself as the activator. With no enabled test and
    // no message to the children, a disabled node can still be tried out from the editor.
    HANDLER_CALL_FOR(done, kActionExecute, EntityRef(Self()));
  }
  // Another action's enable, disable or trig has no effect here.
  void OnEnable() {}
  void OnDisable() {}
  void OnTrig() {}
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> list) {
    // Starts from the two fields that every operation shares. The tests below add what the chosen
    // one needs, so this call has to come first.
    triggeractionbase::ShowOnlyOperationFields(*this, list, {"m_iactiontype", "_bfireaction"});
    const int32_t operation = Property(kActionType).Get();
    // Guards the table lookups below, which have entries 0 to 20. A value such as -1 or 21 leaves
    // just the two common fields showing.
    if (operation < 0 || operation >= kOperationCount) return;
    // The captions of operations 10 and 11 are null, so those two show no target field.
    if (kTargetCaptions[operation]) ShowField(list, "m_etarget1", kTargetCaptions[operation]);
    // The same truth field appears under a caption that depends on the operation; for the
    // operations not tested here it stays hidden.
    if (operation == kResetCondition) ShowField(list, "m_ttruth1", "Reset Children");
    if (operation == kStartSequencer) ShowField(list, "m_ttruth1", "Only if Not playing");
    if (operation == kSetImpassable) ShowField(list, "m_ttruth1", "impassible");
    if (operation == kChangeMovementType) ShowMovementTypes(list);
    if (operation == kSetGfxNodeDefault || operation == kSetGfxNodeSpecific) ShowNotImplemented(list);
    // Only the waypoint operation gets an automatic name, so the others leave the node's name
    // properties alone.
    if (operation != kActivateWaypoints) return;
    // With a target set the text is " - ACTIVATE_WAYPOINTS", without one just
    // "ACTIVATE_WAYPOINTS".
    const std::string autoName = std::string(Property(kTarget1).Get().Get() ? " - " : "") + kOperationNames[operation];
    // Stored first because the library call that follows is given only the node, not the text.
    PropertyOf(Self(), kAutoNameProperty) = ScriptText(autoName.c_str());
    HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
  }
  void ShowMovementTypes(const ScriptList<ScriptPropertyInstance>& list) {
    ShowField(list, "m_iinteger1", "Movement type");
    for (int32_t i = 0; i < list.Size(); ++i) {
      // The list gives bare property names, so the comparison leaves out the ":integer" of the
      // declaration.
      if (!(list[i]->propertyname().Get() == ScriptText("m_iinteger1"))) continue;
      // Replaces the "string" control declared on kInteger1 in this list's entry, so the user
      // picks a movement type by name instead of typing its number.
      list[i]->control() = ScriptText("autodropdown");
      list[i]->items() = ScriptText("MOVEMENT_TYPES");
    }
  }
  void ShowNotImplemented(const ScriptList<ScriptPropertyInstance>& list) {
    // Writes into the node's own property, replacing any text it held, so that the field has the
    // note to show.
    Property(kString1) = ScriptText(kNotImplemented);
    ShowField(list, "m_sstring1", nullptr);
    for (int32_t i = 0; i < list.Size(); ++i) {
      // Locks the entry so that the note can be read but not edited.
      if (list[i]->propertyname().Get() == ScriptText("m_sstring1")) list[i]->readonly() = true;
    }
  }
};


}  // namespace triggeractiongeneral

Script* RegisterTriggerActionGeneralScript(int moduleIndex) {
  using namespace triggeractiongeneral;
  const int kPrivate = kAccessPrivate;
  // The named list keeps its entries alive until the registration call has returned. The first
  // column is the group that the dropdown of kActionType refers to in its items, and the numbers
  // must equal those of Operation.
  std::initializer_list<ScriptEnumEntry> values = {
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___ENABLE", 0},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___DISABLE", 1},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___FLIP_ENABLED", 2},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___SET_VISIBLE", 3},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___SET_INVISIBLE", 4},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___FLIP_VISIBLE", 5},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___RESET_CONDITION", 6},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___STOP_SEQUENCER", 7},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___TRIG", 8},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___CHANGE_MOVEMENT_TYPE", 9},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___SET_GFX_NODE_DEFAULT", 10},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___SET_GFX_NODE_SPECIFIC", 11},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___PLAY_CUTSCENE", 12},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___START_SEQUENCER", 13},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___AMOUNT_RESET", 14},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___AMOUNT_INCREMENT", 15},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___AMOUNT_DECREMENT", 16},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___USE_TRIGGER_FREEZE", 17},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___USE_TRIGGER_UNFREEZE", 18},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___SET_IMPASSABLE", 19},
      {"TRIGGER_ACTION_GENERAL", "TRIGGER_ACTION_GENERAL___ACTIVATE_WAYPOINTS", 20},
  };
  // The body and the fire handler are marked as overrides of the parent's, while the other
  // messages are added by this type. Each function reference declared above has its own private
  // entry here, so a new operation needs one as well.
  return RegisterScriptModule<TriggerActionGeneral>(
      ScriptModuleHeader("TriggerActionGeneral", moduleIndex).Base("Node").Parent("TriggerActionBase"),
      {
          Override(RootBlock<Root>()),                                             // 0
          Override(On<&Root::OnFireAction>(kFireAction)),                          // 5
          On<&Root::OnButtonFireAction>(kButtonFireAction),                        // 8
          On<&Root::OnEnable>(kEnableCommand),                                     // 9
          On<&Root::OnDisable>(kDisableCommand),                                   // 10
          On<&Root::OnTrig>(kTrigCommand),                                         // 11
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),   // 12
          Function(kActionExecute, kPrivate),                // 13
          Function(kTriggerEnable, kPrivate),
          Function(kTriggerDisable, kPrivate),
          Function(kTriggerFlipEnable, kPrivate),
          Function(kTriggerSetVisible, kPrivate),
          Function(kTriggerSetInvisible, kPrivate),
          Function(kTriggerFlipVisible, kPrivate),
          Function(kTriggerResetCondition, kPrivate),
          Function(kResetConditionChild, kPrivate),
          Function(kTriggerTrig, kPrivate),
          Function(kTriggerChangeMovementType, kPrivate),
          Function(kTriggerPlayCutscene, kPrivate),
          Function(kTriggerStartSequencer, kPrivate),
          Function(kTriggerStopSequencer, kPrivate),
          Function(kTriggerResetAmount, kPrivate),
          Function(kTriggerIncrementAmount, kPrivate),
          Function(kTriggerDecrementAmount, kPrivate),
          Function(kTriggerFreeze, kPrivate),
          Function(kTriggerUnfreeze, kPrivate),
          Function(kTriggerSetImpassable, kPrivate),
          Function(kActivateWaypointsFn, kPrivate),
          Function(kTriggerDelay, kPrivate),
          Function(kTriggerSetGxfNodeDefault, kPrivate),
          Function(kTriggerSetGfxNodeSpecific, kPrivate),
      },
      values);
}
