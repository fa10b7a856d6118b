// TriggerActionCharacter (module 375): the trigger action that acts on
// characters, chosen by m_iactiontype (TRIGGER_ACTION_CATEGORY_CHARACTER):
// teleport, state of mind, a specific animation, follow or look at a pivot,
// kill, activate or deactivate a hierarchy of characters (a spawner that is
// switched off keeps its characters), tell a character group about its
// combat zone, make a player use a use-trigger, force a movement type, stop
// a forced behaviour state. Most operations take the character that
// m_itargettype resolves; one that finds no target does nothing. The
// children fire after the operation in every case.
//
// A teleport destination that is neither a pivot node nor a physics actor
// has no place to give: the teleport is skipped.
#include <string>

#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"
#include "game/libraries/stringlib_qrx.h"
#include "game/triggers/triggeractionbase_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace triggeractioncharacter {

// A fire message reaches Root::OnFireAction, which checks that the action may run and calls
// ActionExecute. That function switches on m_iactiontype, works out the character the operation is
// for, and either sends it a message directly or calls one of the helpers in Functions. Afterwards
// the action sends itself the message that fires its children, with the same activator. The
// operations share a handful of generic fields whose meaning changes with m_iactiontype, so the
// editor handler in Root uses kOperationFields to show and caption the ones that belong to the
// current choice. The code here stores nothing between firings.
struct TriggerActionCharacter : ScriptModule<TriggerActionCharacter, TriggerActionBase> {};
using M = TriggerActionCharacter;
using triggeractionbase::FireChain;
using triggeractionbase::kFireAction;
using triggeractionbase::kFireChildActions;
using triggeractionbase::Msg;
using triggeractionbase::ShowField;

// The generic entity fields have no useful caption of their own; the one shown in the editor comes
// from the matching kOperationFields row.
const char* const kTargetDescriptor = "control=entityref|mode=rel|caption=empty";
const M::Property<int32_t> kActionType{
    "m_iactiontype:integer", "0", "control=autodropdown|items=TRIGGER_ACTION_CATEGORY_CHARACTER|caption=CharacterAction", 3};  // 5
// The default 1 is kTargetEntityRef, so a new action works on the referenced entity or, with an
// empty reference, on the activator.
const M::Property<int32_t> kTargetType{
    "m_itargettype:integer", "1", "control=autodropdown|items=TRIGGER_ACTION_CHAR_TARGETS|caption=Target type", 3};  // 6
// Its role depends on the operation: the character for a teleport or a forced movement, the first
// interact position for an animation, the group folder for a combat zone, the root of the walk for
// activate and deactivate.
const M::Property<EntityRef> kTarget1{"m_etarget1:entity", nullptr, kTargetDescriptor, 3};                // 7
const M::Property<EntityRef> kTarget2{"m_etarget2:entity", nullptr, kTargetDescriptor, 3};                // 8
const M::Property<EntityRef> kTarget3{"m_etarget3:entity", nullptr, kTargetDescriptor, 3};                // 9
// Holds the state of mind for kSetAIState, the animation for kPlaySpecificAnimation and the
// movement type for kForceMovementType.
const M::Property<int32_t> kInteger1{"m_iinteger1:integer", nullptr, "control=string|caption=empty", 3};  // 10
// Read as a distance by kFollowPivot and as a duration by kLookAtPivot and kForceMovementType; the
// slider offers 0 to 20 for both uses.
const M::Property<float> kNumber1{"m_nnumber1:number", nullptr, "control=slider|min=0.0|max=20.0|caption=empty", 3};  // 11
const M::Property<bool> kTruth1{"m_ttruth1:truth", nullptr, "control=truth|caption=empty", 3};  // 12
const M::Property<bool> kTruth2{"m_ttruth2:truth", nullptr, "control=truth|caption=empty", 3};  // 13

// TRIGGER_ACTION_CHAR_TARGETS.
enum Target : int32_t { kTargetEntityRef = 1, kTargetKorvane = 2, kTargetBrannock = 3 };
// TRIGGER_ACTION_CATEGORY_CHARACTER.
enum Operation : int32_t {
  // The values count up from 0 and index kOperationNames directly, so a new operation goes at the
  // end of both lists. Inserting one in the middle would shift the numbers behind it, and with
  // them the meaning of any stored m_iactiontype.
  kTeleport,
  kSetAIState,
  kPlaySpecificAnimation,
  kFollowPivot,
  kKill,
  kActivate,
  kSetPriorityLookatTarget,
  kRemovePriorityLookatTarget,
  kDeactivate,
  kLookAtPivot,
  kCancelLookat,
  kLeavingCombatZone,
  kEnteringCombatZone,
  kUse,
  kForceMovementType,
  kStopForcedState,
};
// Must stay in the order of Operation. The assertion below compares the counts alone, so two
// swapped names would still compile and give actions the wrong automatic name.
const char* const kOperationNames[] = {"TELEPORT", "SET_AI_STATE", "PLAY_SPECIFIC_ANIMATION", "FOLLOW_PIVOT", "KILL",
                                       "ACTIVATE", "SET_PRIORITY_LOOKAT_TARGET", "REMOVE_PRIORITY_LOOKAT_TARGET",
                                       "DEACTIVATE", "LOOK_AT_PIVOT", "CANCEL_LOOKAT", "LEAVING_COMBAT_ZONE",
                                       "ENTERING_COMBAT_ZONE", "USE", "FORCE_MOVEMENT_TYPE", "STOP_FORCED_STATE"};
const int32_t kOperationCount = sizeof(kOperationNames) / sizeof(kOperationNames[0]);
// With kStopForcedState at 15, the table has to hold 16 names.
static_assert(kOperationCount == kStopForcedState + 1, "one name per operation");

// The fields each operation shows in the editor, with their captions.
struct OperationField {
  int operation;
  // Must be spelled exactly as in the property declaration above, without the type suffix:
  // "m_etarget1", not "m_etarget1:entity".
  const char* field;
  const char* caption;
};
// An operation has one row per field it shows. The rows with m_itargettype belong to the six
// operations that find their character through Resolved(); the others have no such row because the
// target type does not affect them.
const OperationField kOperationFields[] = {
    {kTeleport, "m_etarget1", "Character"},
    {kTeleport, "m_etarget2", "Teleport Pos"},
    {kSetAIState, "m_etarget1", "Target character"},
    {kSetAIState, "m_iinteger1", "State"},
    {kPlaySpecificAnimation, "m_itargettype", "Target type"},
    {kPlaySpecificAnimation, "m_etarget1", "Animation interactpos 1"},
    {kPlaySpecificAnimation, "m_etarget2", "Animation interactpos 2"},
    {kPlaySpecificAnimation, "m_etarget3", "Animation Character"},
    {kPlaySpecificAnimation, "m_iinteger1", "Animation"},
    {kFollowPivot, "m_itargettype", "Target type"},
    {kFollowPivot, "m_etarget1", "Character"},
    {kFollowPivot, "m_etarget2", "Follow Pivot"},
    {kFollowPivot, "m_nnumber1", "Distance to Pivot"},
    {kFollowPivot, "m_ttruth1", "Align to pivot z-axis"},
    {kKill, "m_etarget1", "Character"},
    {kActivate, "m_etarget1", "Character"},
    {kSetPriorityLookatTarget, "m_etarget1", "Character"},
    {kSetPriorityLookatTarget, "m_etarget2", "Lookat Target"},
    {kSetPriorityLookatTarget, "m_iinteger1", "Priority"},
    {kRemovePriorityLookatTarget, "m_etarget1", "Character"},
    {kRemovePriorityLookatTarget, "m_etarget2", "Lookat Target"},
    {kDeactivate, "m_etarget1", "Character"},
    {kLookAtPivot, "m_itargettype", "Target type"},
    {kLookAtPivot, "m_etarget1", "Character"},
    {kLookAtPivot, "m_etarget2", "Target pivot"},
    {kLookAtPivot, "m_nnumber1", "Duration"},
    {kCancelLookat, "m_itargettype", "Target type"},
    {kCancelLookat, "m_etarget1", "Character"},
    {kLeavingCombatZone, "m_etarget1", "Character Group Folder"},
    {kEnteringCombatZone, "m_etarget1", "Character Group Folder"},
    {kUse, "m_etarget1", "Character (a player)"},
    {kUse, "m_etarget2", "Use trigger"},
    {kForceMovementType, "m_itargettype", "Target type"},
    {kForceMovementType, "m_etarget1", "Character"},
    {kForceMovementType, "m_iinteger1", "Force movement type"},
    {kForceMovementType, "m_nnumber1", "Duration"},
    {kStopForcedState, "m_itargettype", "Target type"},
    {kStopForcedState, "m_etarget1", "Character"},
};

// The template parameters of these messages mirror the signature in the string: entity is
// EntityRef, integer is int32_t, number is float and truth is bool. Change both together.
constexpr Msg<void(EntityRef, EntityRef, EntityRef, int32_t)> kPlaySpecificAnim{
    "command_play_specific_anim(eInteractPos1:entity,eInteractPos2:entity,eCharacter:entity,iAnimation:integer)"};
constexpr Msg<void(EntityRef, float, bool)> kFollowPivotMsg{
    "command_follow_pivot(ePivot:entity,nDistance:number,tAlignToZAxis:truth)"};
// Serves two operations: kLookAtPivot sends a pivot with a duration, kCancelLookat sends an empty
// pivot with duration 0.
constexpr Msg<void(EntityRef, float)> kLookAtPivotNode{"command_look_at_pivotnode(ePivot:entity,nDuration:number)"};
constexpr Msg<void(int32_t, float)> kForceMovementTypeMsg{"command_force_movement_type(iMovementType:integer,nDuration:number)"};
constexpr Msg<void()> kCharacterActivate{"command_character_activate"};
constexpr Msg<void()> kCharacterDeactivate{"command_character_deactivate"};
// The two zone messages go to the character group in m_etarget1; their argument is the activator,
// the character that crosses the border.
constexpr Msg<void(EntityRef)> kLeavingZone{"command_leaving_zone(eCharacter:entity)"};
constexpr Msg<void(EntityRef)> kEnteringZone{"command_entering_zone(eCharacter:entity)"};
// This message and command_stop_forced_state are addressed to the character's behaviour handler,
// not to the character itself.
constexpr Msg<void(EntityRef)> kUseMsg{"command_use(eUseTrigger:entity)"};
constexpr Msg<void()> kStopForcedStateMsg{"command_stop_forced_state"};

// What the action reads of characters, by name.
const ScriptNamedProperty<int32_t> kStateOfMind{"m_iStateOfMind:integer"};
const ScriptNamedProperty<float> kHealth{"m_nHealth:number"};
const ScriptNamedProperty<EntityRef> kBehaviorHandler{"m_eBehaviorHandler:entity"};

struct Functions : M::Functions<Functions> {
  // Puts a yes-or-no question with a name argument to an entity: has it this property, this
  // script, this type. An empty reference answers false without being asked, so callers can pass
  // an unchecked entity.
  bool Has(const EntityRef& e, const Msg<bool(ScriptText)>& question, const char* name) {
    bool has = false;
    if (e.Get()) Ask(has, e, question, ScriptText(name));
    return has;
  }
  // The character's behaviour handler (its script property 2), when it has one.
  EntityRef BehaviorHandlerOf(const EntityRef& c) {
    // The property is read only after the entity has confirmed that it has it; an empty c fails
    // that question too and gives an empty handler.
    return Has(c, kHasPropertyMessage, "m_eBehaviorHandler") ? PropertyOf(c, kBehaviorHandler).Get() : EntityRef();
  }
  EntityRef Resolved(const EntityRef& eActivator, const EntityRef& reference);
  // Lets callers pass on the result of a lookup without testing it: an empty reference means that
  // nothing is sent.
  void SendIfSet(const EntityRef& c, const Msg<void()>& message) {
    if (c.Get()) HANDLER_SEND(c, message);
  }

  void ActionExecute(ScriptReply<bool> out, EntityRef eActivator);
  void GetTargetCharacterRoot(ScriptReply<EntityRef> out, EntityRef eActivator, EntityRef eEntityRef);
  void TeleportCharacter(EntityRef eCharacterRoot);
  void KillCharacter(EntityRef eCharacterRoot);
  // The receiver is the resolved character, while the last entity argument is m_etarget3 as it was
  // set. The two differ when the target type picks a playable character or when m_etarget3 is
  // empty and the activator steps in.
  void PlaySpecificAnim(EntityRef eCharacterRoot) {
    if (eCharacterRoot.Get())
      HANDLER_SEND(eCharacterRoot, kPlaySpecificAnim, Property(kTarget1).Get(), Property(kTarget2).Get(),
                   Property(kTarget3).Get(), Property(kInteger1).Get());
  }
  // Works on m_etarget1 alone, with no fallback to the activator. An empty target, or one without
  // m_iStateOfMind, is left as it is.
  void SetAIState() {
    const EntityRef target = Property(kTarget1).Get();
    if (Has(target, kHasPropertyMessage, "m_iStateOfMind")) PropertyOf(target, kStateOfMind) = Property(kInteger1).Get();
  }
  // Both the character and the pivot must be there; with either one missing no message goes out.
  void FollowPivot(EntityRef eCharacterRoot, EntityRef ePivot, float nDistance, bool tAlignToZAxis) {
    if (eCharacterRoot.Get() && ePivot.Get()) HANDLER_SEND(eCharacterRoot, kFollowPivotMsg, ePivot, nDistance, tAlignToZAxis);
  }
  void RecursiveSetCharActivationState(EntityRef eNode, bool tIsEnabled);
  void SetPriorityLookatTarget() {}
  void RemovePriorityLookatTarget() {}
  void SetAbsAnimStart() {}
  void LockCharacterMovement() {}
  void UnlockCharacterMovement() {}
  void Use(const EntityRef& eActivator);
};
// These references tie a script name and signature to a C++ member. HANDLER_CALL uses them to make
// the call and the registration at the end lists the same constants, so a function needs its entry
// in both places.
constexpr ScriptFunctionRef<&Functions::ActionExecute> kActionExecute{"ActionExecute(eActivator:entity):truth"};
constexpr ScriptFunctionRef<&Functions::GetTargetCharacterRoot> kGetTargetCharacterRoot{
    "GetTargetCharacterRoot(eActivator:entity,eEntityRef:entity):entity"};
constexpr ScriptFunctionRef<&Functions::TeleportCharacter> kTeleportCharacter{"TeleportCharacter(eCharacterRoot:entity)"};
constexpr ScriptFunctionRef<&Functions::KillCharacter> kKillCharacter{"KillCharacter(eCharacterRoot:entity)"};
constexpr ScriptFunctionRef<&Functions::PlaySpecificAnim> kPlaySpecificAnimFn{"PlaySpecificAnim(eCharacterRoot:entity)"};
constexpr ScriptFunctionRef<&Functions::SetAIState> kSetAIStateFn{"SetAIState()"};
constexpr ScriptFunctionRef<&Functions::FollowPivot> kFollowPivotFn{
    "FollowPivot(eCharacterRoot:entity,ePivot:entity,nDistance:number,tAlignToZAxis:truth)"};
constexpr ScriptFunctionRef<&Functions::RecursiveSetCharActivationState> kRecursiveSetCharActivationState{
    "RecursiveSetCharActivationState(eNode:entity,tIsEnabled:truth)"};
constexpr ScriptFunctionRef<&Functions::SetPriorityLookatTarget> kSetPriorityLookatTargetFn{"SetPriorityLookatTarget()"};
constexpr ScriptFunctionRef<&Functions::RemovePriorityLookatTarget> kRemovePriorityLookatTargetFn{"RemovePriorityLookatTarget()"};
constexpr ScriptFunctionRef<&Functions::SetAbsAnimStart> kSetAbsAnimStart{"SetAbsAnimStart()"};
constexpr ScriptFunctionRef<&Functions::LockCharacterMovement> kLockCharacterMovement{"LockCharacterMovement()"};
constexpr ScriptFunctionRef<&Functions::UnlockCharacterMovement> kUnlockCharacterMovement{"UnlockCharacterMovement()"};

// Goes through the script function rather than calling the member directly, and returns an empty
// reference when no character is found. Callers have to test for that.
EntityRef Functions::Resolved(const EntityRef& eActivator, const EntityRef& reference) {
  EntityRef c;
  CallFor(c, kGetTargetCharacterRoot, eActivator, reference);
  return c;
}

void Functions::GetTargetCharacterRoot(ScriptReply<EntityRef> out, EntityRef eActivator, EntityRef eEntityRef) {
  // Set first so that every early return below answers with an empty reference.
  out = EntityRef();
  const int32_t type = Property(kTargetType).Get();
  if (type == kTargetEntityRef) {
    // An unset reference means "whoever set off the trigger". The activator is handed back without
    // the character check that a set reference has to pass.
    if (!eEntityRef.Get()) {
      out = eActivator;
      return;
    }
    // A set reference that has no _iCharacterType is not a character. The answer then stays empty
    // and does not fall back to the activator.
    if (Has(eEntityRef, kHasPropertyMessage, "_iCharacterType")) out = eEntityRef;
    return;
  }
  // Any value outside 1 to 3 finds nobody.
  if (type != kTargetKorvane && type != kTargetBrannock) return;
  Entity* library = CharacterLib::GetLibraryEntity();
  if (!library) return;
  // The list position decides who is who: entry 0 is taken for kTargetKorvane, entry 1 for
  // kTargetBrannock. Reordering the library's list would swap the two.
  out = PropertyOf(EntityRef(library), characterlib::kPlayableCharacterList).Get()[type == kTargetKorvane ? 0 : 1].Get();
}

void Functions::TeleportCharacter(EntityRef eCharacterRoot) {
  const EntityRef destination = Property(kTarget2).Get();
  if (!eCharacterRoot.Get() || !destination.Get()) return;
  // One of the two types is enough. The test comes before the world position and orientation are
  // read from the destination.
  if (!Has(destination, kIsOfTypeMessage, "PivotNode") && !Has(destination, kIsOfTypeMessage, "Actor")) return;
  HANDLER_SEND(eCharacterRoot, characterroot::kTeleport, PropertyOf(destination, kWorldPosProperty).Get(),
               PropertyOf(destination, kWorldOrientProperty).Get());
}

void Functions::KillCharacter(EntityRef eCharacterRoot) {
  if (!eCharacterRoot.Get()) return;
  ScriptFunctionLocal<CharacterDamageStruct> damage;
  damage->eInflictor() = EntityRef(Self());
  // The damage equals the health the character has at this moment: one with 35 health left is
  // dealt 35, one with 80 is dealt 80.
  damage->nDamage() = PropertyOf(eCharacterRoot, kHealth).Get();
  damage->iUniqueAttackId() = -1;
  bool taken = false;
  // The kill goes through the character's own damage message instead of setting its health. The
  // reply is not used, so the action carries on the same way whatever the character answers.
  HANDLER_ASK(taken, eCharacterRoot, characterroot::kGiveDamage, damage.Get());
}

// Depth first; a spawner that is switched off keeps what is below it.
void Functions::RecursiveSetCharActivationState(EntityRef eNode, bool tIsEnabled) {
  // An empty root, such as an unset m_etarget1, ends the walk before it starts.
  if (!eNode.Get()) return;
  // A character gets its message and the walk still goes on to its children, so characters placed
  // below other characters are reached as well.
  if (Has(eNode, kHasScriptMessage, "CharacterRoot")) {
    HANDLER_DO(SendIfSet(eNode, tIsEnabled ? kCharacterActivate : kCharacterDeactivate));
    if (Abandoned()) return;
  }
  if (Has(eNode, kHasScriptMessage, "CharacterSpawner")) {
    HANDLER_DO(SendIfSet(eNode, tIsEnabled ? kCharacterActivate : kCharacterDeactivate));
    // Switching on goes past the spawner to the nodes below it; switching off stops here, for this
    // branch alone. With a spawner and a plain folder side by side, deactivating still walks the
    // folder.
    if (Abandoned() || !tIsEnabled) return;
  }
  // The next sibling is read from the child after its whole subtree has been handled, so the walk
  // depends on the child still being linked in its place by then.
  for (EntityRef child = PropertyOf(eNode, kFirstLogicalChildProperty).Get(); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    HANDLER_CALL(kRecursiveSetCharActivationState, child, tIsEnabled);
    // A nested call may have ended this run; without the test the loop would go on to the
    // remaining siblings.
    if (Abandoned()) return;
  }
}

void Functions::Use(const EntityRef& eActivator) {
  // An empty m_etarget1 makes the activator the user, which suits a trigger set off by the player.
  const EntityRef c = Property(kTarget1).Get().Get() ? Property(kTarget1).Get() : eActivator;
  const EntityRef u = Property(kTarget2).Get();
  if (!c.Get() || !u.Get()) return;
  // Both ends are checked by script: the user must be a CharacterRoot and the other a TriggerUse.
  // Otherwise nothing is sent.
  if (!Has(c, kHasScriptMessage, "CharacterRoot") || !Has(u, kHasScriptMessage, "TriggerUse")) return;
  const EntityRef handler = BehaviorHandlerOf(c);
  if (handler.Get()) HANDLER_SEND(handler, kUseMsg, u);
}

// Runs the chosen operation and then fires the children. The reply stays false until the children
// have been fired, so true means that the whole sequence was completed, not that the operation
// found a target.
void Functions::ActionExecute(ScriptReply<bool> out, EntityRef eActivator) {
  out = false;
  const EntityRef target1 = Property(kTarget1).Get();
  switch (Property(kActionType).Get()) {
    // Teleport ignores m_itargettype and picks its character here: m_etarget1 when set, otherwise
    // the activator.
    case kTeleport: HANDLER_CALL(kTeleportCharacter, target1.Get() ? target1 : eActivator); break;
    case kSetAIState: HANDLER_CALL(kSetAIStateFn); break;
    // The reference to resolve is m_etarget3, because the animation uses m_etarget1 and m_etarget2
    // for its interact positions.
    case kPlaySpecificAnimation: HANDLER_CALL(kPlaySpecificAnimFn, Resolved(eActivator, Property(kTarget3).Get())); break;
    case kFollowPivot:
      HANDLER_CALL(kFollowPivotFn, Resolved(eActivator, target1), Property(kTarget2).Get(), Property(kNumber1).Get(),
                   Property(kTruth1).Get());
      break;
    case kKill: HANDLER_CALL(kKillCharacter, eActivator); break;
    // Activate and deactivate share one walk and differ in the flag. They start at m_etarget1 and
    // have no fallback to the activator.
    case kActivate: HANDLER_CALL(kRecursiveSetCharActivationState, target1, true); break;
    case kSetPriorityLookatTarget: HANDLER_CALL(kSetPriorityLookatTargetFn); break;
    case kRemovePriorityLookatTarget: HANDLER_CALL(kRemovePriorityLookatTargetFn); break;
    case kDeactivate: HANDLER_CALL(kRecursiveSetCharActivationState, target1, false); break;
    case kLookAtPivot: {
      const EntityRef c = Resolved(eActivator, target1);
      if (c.Get()) HANDLER_SEND(c, kLookAtPivotNode, Property(kTarget2).Get(), Property(kNumber1).Get());
      break;
    }
    case kCancelLookat: {
      const EntityRef c = Resolved(eActivator, target1);
      if (c.Get()) HANDLER_SEND(c, kLookAtPivotNode, EntityRef(), 0.0f);
      break;
    }
    case kLeavingCombatZone:
      if (target1.Get()) HANDLER_SEND(target1, kLeavingZone, eActivator);
      break;
    case kEnteringCombatZone:
      if (target1.Get()) HANDLER_SEND(target1, kEnteringZone, eActivator);
      break;
    case kUse: HANDLER_DO(Use(eActivator)); break;
    case kForceMovementType: {
      const EntityRef c = Resolved(eActivator, target1);
      if (c.Get()) HANDLER_SEND(c, kForceMovementTypeMsg, Property(kInteger1).Get(), Property(kNumber1).Get());
      break;
    }
    // Each stage accepts an empty result from the one before: no character gives no handler, and
    // no handler means no message.
    case kStopForcedState: HANDLER_DO(SendIfSet(BehaviorHandlerOf(Resolved(eActivator, target1)), kStopForcedStateMsg)); break;
    // An unknown action type does nothing itself, but its children still fire.
    default: break;
  }
  // If the operation ended this run, the children are not fired and the reply stays false.
  if (Abandoned()) return;
  HANDLER_SEND(Self(), kFireChildActions, eActivator);
  out = true;
}

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // This handler overrides the parent's, so the parent's own initialization runs only because the
  // message is passed on here.
  void OnInitializeLocal() { HANDLER_SEND_PARENT(kInitializeLocalMessage); }
  void OnFireAction(EntityRef eActivator) {
    // A local object on purpose: it stays alive until the handler returns and so spans the
    // operation and the firing of the children. A refusal stops both.
    const FireChain chain(Self());
    // A disabled action skips the operation and its children alike.
    if (chain.Refused() || !PropertyOf(EntityRef(Self()), kGlobalEnabledProperty).Get()) return;
    bool done = false;
    HANDLER_CALL_FOR(done, kActionExecute, eActivator);
  }
  void OnPlaySpecificAnim(EntityRef, EntityRef, EntityRef, int32_t) {}
  // Prepares the property list for the editor. The general pass over the list comes first; the
  // loop then shows the rows of the current operation with their captions.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> list) {
    triggeractionbase::ShowOnlyOperationFields(*this, list, {"m_iactiontype", "_bfireaction"});
    const int32_t operation = Property(kActionType).Get();
    // The whole table is scanned, since an operation can have several rows: m_iactiontype 3
    // (kFollowPivot) matches five of them.
    for (const OperationField& row : kOperationFields) {
      if (row.operation == operation) ShowField(list, row.field, row.caption);
    }
    // The range test protects the table from a stored value without a name: 5 gives
    // "CharacterAction_ACTIVATE", while 16 gives just "CharacterAction_".
    const char* name = operation >= 0 && operation < kOperationCount ? kOperationNames[operation] : "";
    const std::string autoName = std::string("CharacterAction_") + name;
    PropertyOf(EntityRef(Self()), kAutoNameProperty) = ScriptText(autoName.c_str());
    HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
  }
};

}  // namespace triggeractioncharacter

// Entries marked Override replace handlers of TriggerActionBase; the plain ones are added by this
// module.
Script* RegisterTriggerActionCharacterScript(int moduleIndex) {
  using namespace triggeractioncharacter;
  const int kPrivate = kAccessPrivate;
  // These two names must match the items= part of the m_itargettype and m_iactiontype descriptors,
  // which is how the drop-downs refer to the values listed at the end.
  const char* const t = "TRIGGER_ACTION_CHAR_TARGETS";
  const char* const c = "TRIGGER_ACTION_CATEGORY_CHARACTER";
  return RegisterScriptModule<TriggerActionCharacter>(
      ScriptModuleHeader("TriggerActionCharacter", moduleIndex).Base("Node").Parent("TriggerActionBase"),
      {
          Override(RootBlock<Root>()),
          Override(On<&Root::OnInitializeLocal>(kInitializeLocalMessage)),
          Override(On<&Root::OnFireAction>(kFireAction)),
          On<&Root::OnPlaySpecificAnim>(kPlaySpecificAnim),
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
          Function(kActionExecute, kPrivate),
          Function(kGetTargetCharacterRoot, kPrivate),
          Function(kTeleportCharacter, kPrivate),
          Function(kKillCharacter, kPrivate),
          Function(kPlaySpecificAnimFn, kPrivate),
          Function(kSetAIStateFn, kPrivate),
          Function(kFollowPivotFn, kPrivate),
          Function(kRecursiveSetCharActivationState, kPrivate),
          Function(kSetPriorityLookatTargetFn, kPrivate),
          Function(kRemovePriorityLookatTargetFn, kPrivate),
          Function(kSetAbsAnimStart, kPrivate),
          Function(kLockCharacterMovement, kPrivate),
          Function(kUnlockCharacterMovement, kPrivate),
      },
      {{t, "TRIGGER_ACTION_CHAR_TARGET___ENTITYREF", kTargetEntityRef},
       {t, "TRIGGER_ACTION_CHAR_TARGET___KORVANE", kTargetKorvane},
       {t, "TRIGGER_ACTION_CHAR_TARGET___BRANNOCK", kTargetBrannock},
       {c, "TRIGGER_ACTION_CATEGORY_CHARACTER___TELEPORT", kTeleport},
       {c, "TRIGGER_ACTION_CATEGORY_CHARACTER___SET_AI_STATE", kSetAIState},
       {c, "TRIGGER_ACTION_CATEGORY_CHARACTER___PLAY_SPECIFIC_ANIMATION", kPlaySpecificAnimation},
       {c, "TRIGGER_ACTION_CATEGORY_CHARACTER___FOLLOW_PIVOT", kFollowPivot},
       {c, "TRIGGER_ACTION_CATEGORY_CHARACTER___KILL", kKill},
       {c, "TRIGGER_ACTION_CATEGORY_CHARACTER___ACTIVATE", kActivate},
       {c, "TRIGGER_ACTION_CATEGORY_CHARACTER___SET_PRIORITY_LOOKAT_TARGET", kSetPriorityLookatTarget},
       {c, "TRIGGER_ACTION_CATEGORY_CHARACTER___REMOVE_PRIORITY_LOOKAT_TARGET", kRemovePriorityLookatTarget},
       {c, "TRIGGER_ACTION_CATEGORY_CHARACTER___DEACTIVATE", kDeactivate},
       {c, "TRIGGER_ACTION_CATEGORY_CHARACTER___LOOK_AT_PIVOT", kLookAtPivot},
       {c, "TRIGGER_ACTION_CATEGORY_CHARACTER___CANCEL_LOOKAT", kCancelLookat},
       {c, "TRIGGER_ACTION_CATEGORY_CHARACTER___LEAVING_COMBAT_ZONE", kLeavingCombatZone},
       {c, "TRIGGER_ACTION_CATEGORY_CHARACTER___ENTERING_COMBAT_ZONE", kEnteringCombatZone},
       {c, "TRIGGER_ACTION_CATEGORY_CHARACTER___USE", kUse},
       {c, "TRIGGER_ACTION_CATEGORY_CHARACTER___FORCE_MOVEMENT_TYPE", kForceMovementType},
       {c, "TRIGGER_ACTION_CATEGORY_CHARACTER___STOP_FORCED_STATE", kStopForcedState}});
}
