// AnimationLib (module 20): the animation system's globals and
// enumerations, the accessors of a controller's animation data, and the rule
// engine of the animation state graph (criteria, states, state groups,
// transitions and the transition search).
#include "game/animationcontrol/animationlib_qrx.h"

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationdata_qrx.h"
#include "game/animationcontrol/animationgraph.h"
#include "game/libraries/mathlib_qrx.h"

namespace animationlib {

// Decides which transition of the animation state graph can be taken, and reads and writes the
// animation data behind a controller. A search walks a group's transitions, tests each one's
// switches, sync window and criteria, then checks the groups around its target, and moves on to
// the enclosing group when nothing fits. Criteria are evaluated through script calls and may nest
// through the any-of and all-of kinds. The found transition is the reply, while the state to enter
// is left in the group's next-state field, so callers need both. A script call can be abandoned
// midway, and the helpers' false then means no answer rather than unmet.
const AnimationLib::Property<ScriptList<EntityRef>> kAnimationClassList{"g_eanimationclasslist:list(entity)", nullptr, nullptr, 3};
const AnimationLib::Property<float> kVelocitySampleRate{ScriptPropertyId{0x118cb86cu}, "100.000000", nullptr, 3};  // g_nvelocitysamplerate
const AnimationLib::Property<float> kBlendCurveMarkLevel{ScriptPropertyId{0x51be0715u}, "0.960000", nullptr, 3};  // g_nblendcurvemarklevel
const AnimationLib::Property<EntityRef> kAnimationVisualizationCtrl{"g_eanimationvisualizationctrl:entity", nullptr, nullptr, 3};
const AnimationLib::Property<EntityRef> kDebugAnimationGamepad{"g_edebuganimationgamepad:entity", nullptr, nullptr, 3};
const AnimationLib::Property<EntityRef> kDebugPanel{"g_edebugpanel:entity", nullptr, nullptr, 3};
// Covers the layer numbers registered below, whose highest is 15 for the last action layer.
const AnimationLib::Property<int32_t> kAnimationLayerCount{ScriptPropertyId{0x24496be1u}, "16", nullptr, 3};  // g_ianimationlayercount
// Matches the bone type flags registered below, which run from 1 to 8388608, that is bits 0 to 23.
const AnimationLib::Property<int32_t> kBoneTypeCount{ScriptPropertyId{0x8becbc4bu}, "24", nullptr, 3};  // g_ibonetypecount
// Matches the joint type flags below, bits 0 to 16; a new joint type needs this count raised as
// well.
const AnimationLib::Property<int32_t> kJointTypeCount{ScriptPropertyId{0x70c1727eu}, "17", nullptr, 3};  // g_ijointtypecount

using namespace animationgraph;

namespace {

// A state or group's chosen state (written and read by id).
NamedPropertyRef<EntityRef> NextState(EntityRef node) { return NamedPropertyRef<EntityRef>(node.Get(), kNextStateId, true); }

}  // namespace

// Bank 0 or 1 of the controller (an empty bank when it has none).
BankStruct A::ControllerBank(EntityRef eCtrl, int32_t index) {
  // PlayMeasure reads index 1 for the overlay kinds; the other uses in this library read index 0.
  return PropertyOf(eCtrl, animationctrl::kBankStructList).Get()[index];
}

// Values, enums, pending actions, events and the forced animation live on this separate entity, so
// the controller must have one before they are used.
EntityRef A::DataOf(EntityRef eCtrl) { return PropertyOf(eCtrl, animationctrl::kAnimationData); }

// --- Accessors.

void A::GetAnimationValue(ScriptReply<float> out, EntityRef eAnimationCtrl, int32_t iControlParam) {
  // The parameter number is the list index itself, so it must be one the list holds.
  out = PropertyOf(DataOf(eAnimationCtrl), animationdata::kValueList).Get()[iControlParam];
}

// A state that holds its blend values answers from the copy on its page, so later changes to the
// live value do not reach it. Only the top page of bank 0 is looked at; without a page, or with
// the flag off, the live value is returned.
void A::GetHeldAnimationValue(ScriptReply<float> out, EntityRef eAnimationCtrl, int32_t iControlParam) {
  PageStruct page;
  if (TopPage(ControllerBank(eAnimationCtrl, 0), &page) && PropertyOf(page.eState().Get(), kHoldBlendValues).Get()) {
    // The held list uses the same parameter numbers as the live list.
    out = page.nHeldBlendValueList().Get()[iControlParam];
    return;
  }
  HANDLER_CALL_FOR(out, kGetAnimationValue, eAnimationCtrl, iControlParam);
}

// Changes the live value only. A page that holds its blend values keeps returning the old number
// through GetHeldAnimationValue.
void A::SetAnimationValue(EntityRef eAnimationCtrl, int32_t iControlParam, float nValue) {
  PropertyOf(DataOf(eAnimationCtrl), animationdata::kValueList).Get()[iControlParam] = nValue;
}

// The enum number is the index and the stored integer is its current value, which the enum
// criteria compare for equality.
void A::GetAnimationEnum(ScriptReply<int32_t> out, EntityRef eAnimationCtrl, int32_t iEnum) {
  out = PropertyOf(DataOf(eAnimationCtrl), animationdata::kEnumList).Get()[iEnum];
}

void A::SetAnimationEnum(EntityRef eAnimationCtrl, int32_t iEnum, int32_t iValue) {
  PropertyOf(DataOf(eAnimationCtrl), animationdata::kEnumList).Get()[iEnum] = iValue;
}

// Find gives the position in the list or a negative number, so position 0 also counts as pending.
void A::IsAnimationActionPending(ScriptReply<bool> out, EntityRef eAnimationCtrl, int32_t iAction) {
  out = PropertyOf(DataOf(eAnimationCtrl), animationdata::kActionList).Get().Find(iAction) >= 0;
}

// The update flag is raised before the action is sent, so it is already set when the controller
// handles the action.
void A::FireAnimationAction(EntityRef eAnimationCtrl, int32_t iAction) {
  PropertyOf(eAnimationCtrl, animationctrl::kForceUpdate) = true;
  HANDLER_SEND(eAnimationCtrl, animationctrl::kFireAction, iAction);
}

// Withdrawing an action leaves the update flag as it is, unlike firing one.
void A::UnfireAnimationAction(EntityRef eAnimationCtrl, int32_t iAction) {
  HANDLER_SEND(eAnimationCtrl, animationctrl::kUnfireAction, iAction);
}

// Turns a State ID into a state through the controller's animation class. Without a class nothing
// is written, and a state forced earlier stays in force.
void A::SetAnimationForceAnim(EntityRef eAnimationCtrl, int32_t iAnimationStateId) {
  const EntityRef animationClass = PropertyOf(eAnimationCtrl, animationctrl::kAnimationClass);
  if (!animationClass.Get()) return;
  EntityRef state;
  // If the class answers with no state, the empty reference is stored below and the
  // force-animation criteria stop matching.
  HANDLER_ASK(state, animationClass, kGetStateEntity, iAnimationStateId);
  PropertyOf(DataOf(eAnimationCtrl), animationdata::kForceAnimation) = state;
}

// Takes the state itself, so no animation class is needed. An empty reference lifts the force,
// because ForcedStateMet rejects it at once.
void A::SetAnimationForceAnimState(EntityRef eAnimationCtrl, EntityRef eAnimationState) {
  PropertyOf(DataOf(eAnimationCtrl), animationdata::kForceAnimation) = eAnimationState;
}

// An empty bank answers 0, which a caller cannot tell from a page at its start.
void A::GetAnimationPlayPos(ScriptReply<float> out, EntityRef eAnimationCtrl) {
  PageStruct page;
  out = TopPage(ControllerBank(eAnimationCtrl, 0), &page) ? page.nPlayPos().Get() : 0.0f;
}

// Moves the top page of bank 0 alone; pages below it keep their positions. The number is stored as
// given, and without a page the call does nothing.
void A::SetAnimationPlayPos(EntityRef eAnimationCtrl, float nPlayPos) {
  PageStruct page;
  if (TopPage(ControllerBank(eAnimationCtrl, 0), &page)) page.nPlayPos() = nPlayPos;
}

// The walk starts at eSelf, so a node that already has the wanted type is its own answer. The
// reply stays empty when the chain of logical parents ends without a match.
void A::FindAncestor(ScriptReply<EntityRef> out, EntityRef eSelf, int32_t iAnimationSystemType) {
  out = EntityRef();
  for (EntityRef node = eSelf; node.Get(); node = PropertyOf(node, kLogicalParentProperty).Get()) {
    bool hasType = false;
    // Parents of other kinds may lack the type field, so its presence is asked before it is read.
    // The number alone would not do as a marker, since 0 is a valid type, the blend node.
    HANDLER_ASK(hasType, node, kHasPropertyMessage, kSystemTypeName);
    if (hasType && PropertyOf(node, kSystemType).Get() == iAnimationSystemType) {
      out = node;
      return;
    }
  }
}

// --- Criteria, states, groups and transitions.

bool A::AllCriteriaMet(const ScriptList<EntityRef>& criteria, EntityRef eCtrl, BankStruct sBank) {
  // An empty list counts as met, and testing stops at the first criterion that fails.
  for (int32_t i = 0; i < criteria.Size(); ++i) {
    bool met = false;
    CallFor(met, kAnimationCriteriaMet, criteria[i].Get(), eCtrl, sBank);
    // An abandoned call also returns false, so callers must check Abandoned() before they use the
    // result as an answer.
    if (Abandoned() || !met) return false;
  }
  return true;
}

// Tests the state's own criteria only; those of its groups are a separate question for
// StateGroupCriteriaMet.
void A::StateCriteriaMet(ScriptReply<bool> out, EntityRef eState, EntityRef eCtrl, BankStruct sBank) {
  const bool met = AllCriteriaMet(PropertyOf(eState, kCriteriaList), eCtrl, sBank);
  if (!Abandoned()) out = met;
}

// Climbs to the outermost group before testing anything, so criteria are checked from the outside
// in. For a group C inside B inside A the order is A, B, C, and the first failure answers for all.
// With tTestParent false only the group's own list counts.
void A::StateGroupCriteriaMet(ScriptReply<bool> out, EntityRef eGroup, EntityRef eCtrl, BankStruct sBank,
                              bool tTestParent) {
  const EntityRef parent = PropertyOf(eGroup, kAnimStateGroup);
  if (tTestParent && parent.Get()) {
    bool parentMet = false;
    // Passes true, so once the climb has begun it continues to the top.
    HANDLER_CALL_FOR(parentMet, kStateGroupCriteriaMet, parent, eCtrl, sBank, true);
    if (!parentMet) {
      out = false;
      return;
    }
  }
  const bool met = AllCriteriaMet(PropertyOf(eGroup, kCriteriaList), eCtrl, sBank);
  if (!Abandoned()) out = met;
}

void A::TransitionMet(ScriptReply<bool> out, EntityRef eTransition, EntityRef eCtrl, BankStruct sBank) {
  // Set first, so that each early return below, and an abandoned criteria test, leaves a plain no.
  out = false;
  const EntityRef target = PropertyOf(eTransition, kToState);
  if (!eTransition.Get() || !target.Get()) return;
  // Both ends must be enabled: switching off a state closes the transitions into it without
  // touching them.
  if (!PropertyOf(eTransition, kGlobalEnabledProperty).Get() || !PropertyOf(target, kGlobalEnabledProperty).Get()) {
    return;
  }
  // A synchronised transition is open only while the play position lies between its first and last
  // marker, both included. With markers 0.25 and 0.75, a position of 0.25 passes and 0.8 does not.
  // The position comes from the controller's bank 0, even if sBank is another bank.
  if (PropertyOf(eTransition, kSuperSyncPos).Get()) {
    // No page to synchronise with: the transition waits.
    PageStruct page;
    if (!TopPage(ControllerBank(eCtrl, 0), &page)) return;
    const float playPos = page.nPlayPos();
    if (playPos < PropertyOf(eTransition, kSuperSyncMin).Get() || playPos > PropertyOf(eTransition, kSuperSyncMax).Get()) {
      return;
    }
  }
  // The criteria come last because they need script calls, while the tests above are plain reads.
  const bool met = AllCriteriaMet(PropertyOf(eTransition, kCriteriaList), eCtrl, sBank);
  if (!Abandoned()) out = met;
}

// Whether the criterion's state, or its innermost group, encloses the state
// the bank is in (the entry-only shortcut), unless the controller is asking
// that state for a transition right now.
bool A::EntryOnlyMet(EntityRef eCrit, BankStruct sBank) {
  // An empty bank has no state to be inside of, so the criterion is evaluated normally.
  PageStruct page;
  if (!TopPage(sBank, &page)) return false;
  const EntityRef active = page.eState().Get();
  // While the controller searches for a way out of the active state, its flag turns the shortcut
  // off, so that entry-only criteria are judged on their real value.
  if (NamedPropertyRef<bool>(active.Get(), kTestingTransitionsId, true).Get()) return false;
  if (!PropertyOf(eCrit, kEntryOnly).Get()) return false;
  if (active.Get() == PropertyOf(eCrit, kParentState).Get().Get()) return true;
  const ScriptList<EntityRef> groups = PropertyOf(eCrit, kParentGroupList);
  // The first entry of the list is taken as the innermost group; the remaining ones are not
  // consulted.
  const EntityRef innermost = groups.Size() > 0 ? groups[0].Get() : EntityRef();
  if (!innermost.Get()) return false;
  // Climbs outward from the active state's group. If the state sits in C, C sits in B and the
  // criterion belongs to B, the second step finds it, so moving between sub-groups of B keeps the
  // criterion met.
  for (EntityRef group = PropertyOf(active, kAnimStateGroup); group.Get(); group = PropertyOf(group, kAnimStateGroup).Get()) {
    if (group.Get() == innermost.Get()) return true;
  }
  return false;
}

// The play position or played time an interval kind tests (false when the
// bank it reads has no page).
bool A::PlayMeasure(EntityRef eCtrl, int32_t kind, float* measure) {
  // The two overlay kinds measure the overlay bank, the rest the main one, whichever bank the
  // criterion is being tested for.
  const bool overlay = kind == kOverlayPlayPosCriteria || kind == kReverseOverlayPlayPosCriteria;
  PageStruct page;
  if (!TopPage(ControllerBank(eCtrl, overlay ? 1 : 0), &page)) return false;
  const float playPos = page.nPlayPos().Get();
  // Play time is passed on as it is, while the reverse kinds measure what is left of the
  // animation: a play position of 0.8 becomes 0.2, so an interval of 0 to 0.2 covers the last
  // fifth.
  if (kind == kPlayTimeCriteria) {
    *measure = page.nPlayedTime().Get();
  } else if (kind == kReversePlayPosCriteria || kind == kReverseOverlayPlayPosCriteria) {
    *measure = 1.0f - playPos;
  } else {
    *measure = playPos;
  }
  return true;
}

// Whether the forced state is the one the criterion's transition leads to,
// its state, or a member of one of its groups.
bool A::ForcedStateMet(EntityRef eCrit, EntityRef forced) {
  // Without a forced animation no criterion of this kind matches, even one that has no owner set.
  if (!forced.Get()) return false;
  // The owners are tried from the most specific to the least, and the first one present decides
  // alone. A criterion on a transition that leads elsewhere fails without its state or groups
  // being looked at.
  const EntityRef transition = PropertyOf(eCrit, kParentTransition);
  if (transition.Get()) return PropertyOf(transition, kToState).Get().Get() == forced.Get();
  const EntityRef state = PropertyOf(eCrit, kParentState);
  if (state.Get()) return state.Get() == forced.Get();
  const ScriptList<EntityRef> groups = PropertyOf(eCrit, kParentGroupList);
  for (int32_t i = 0; i < groups.Size(); ++i) {
    // Looks at direct members only; a state inside a sub-group is not found through the outer
    // group's list.
    if (PropertyOf(groups[i].Get(), kStatesAndGroups).Get().Find(forced) >= 0) return true;
  }
  return false;
}

// Gives the raw result of a criterion before its negation, which AnimationCriteriaMet applies.
// Value and play-position kinds are reduced to one number tested against an interval, and the
// others are decided one by one in the switch.
bool A::CriteriaKindMet(EntityRef eCrit, EntityRef eCtrl, BankStruct sBank) {
  int32_t kind = PropertyOf(eCrit, kCriteriaKind);
  if (kind == kValueCriteria) {
    // An event node has no kind of its own: it stands for its event.
    bool eventNode = false;
    // Asked only for kind 0, the one number that may belong to either a value criterion or an
    // event node.
    Ask(eventNode, eCrit, kIsOfTypeMessage, kEventTypeName);
    if (eventNode) kind = kEventCriteria;
  }
  const EntityRef data = DataOf(eCtrl);
  bool met = false;
  // Relies on play time to reverse overlay play position being numbered 4 to 8 without a gap. A
  // new kind placed among them would be treated as an interval test.
  if (kind == kValueCriteria || (kind >= kPlayTimeCriteria && kind <= kReverseOverlayPlayPosCriteria)) {
    float measure = 0.0f;
    if (kind == kValueCriteria) {
      // Reads the live value and not the one held by the page, so criteria keep following the
      // controller even in a state that holds its blend values.
      CallFor(measure, kGetAnimationValue, eCtrl, PropertyOf(eCrit, kCriteriaValue).Get());
    } else if (!PlayMeasure(eCtrl, kind, &measure)) {
      // With no page there is no position to test, so the interval is not tried with a made-up 0.
      return false;
    }
    CallFor(met, mathlib::kInsideInterval, measure, PropertyOf(eCrit, kIntervalMin).Get(),
            PropertyOf(eCrit, kIntervalMax).Get(), PropertyOf(eCrit, kIntervalType).Get());
    return met;
  }
  switch (kind) {
    case kActionCriteria:
      CallFor(met, kIsAnimationActionPending, eCtrl, PropertyOf(eCrit, kCriteriaAction).Get());
      return met;
    case kEnumCriteria: {
      int32_t value = 0;
      CallFor(value, kGetAnimationEnum, eCtrl, PropertyOf(eCrit, kCriteriaEnum).Get());
      return value == PropertyOf(eCrit, kCriteriaEnumValue).Get();
    }
    case kEventCriteria: {
      // A criterion's or an event node's event id; no other node has one.
      bool hasEvent = false;
      // The type is checked before the event id is read, and an event node is accepted as well
      // because the step above maps it to this kind.
      Ask(hasEvent, eCrit, kIsOfTypeMessage, kCriteriaTypeName);
      if (!hasEvent) Ask(hasEvent, eCrit, kIsOfTypeMessage, kEventTypeName);
      return hasEvent && PropertyOf(data, animationdata::kEventList).Get().Find(PropertyOf(eCrit, kAnimationEvent).Get()) >= 0;
    }
    case kAnimPlayDoneCriteria:
      // The flag belongs to the bank passed in, whereas the play-position kinds fetch their bank
      // from the controller.
      return sBank.tAnimationDone();
    case kForceAnimCriteria:
      return ForcedStateMet(eCrit, PropertyOf(data, animationdata::kForceAnimation).Get());
    case kAnyOfCriteria: {
      const ScriptList<EntityRef> children = PropertyOf(eCrit, kCriteriaList);
      // Stops at the first child that is met. An empty any-of is not met, while an empty all-of
      // is.
      for (int32_t i = 0; i < children.Size() && !met; ++i) {
        CallFor(met, kAnimationCriteriaMet, children[i].Get(), eCtrl, sBank);
        if (Abandoned()) return false;
      }
      return met;
    }
    case kAllOfCriteria:
      // The children go back through AnimationCriteriaMet, so each applies its own negation and
      // entry-only rule before the results are combined.
      return AllCriteriaMet(PropertyOf(eCrit, kCriteriaList), eCtrl, sBank);
    default:
      // A kind not listed above never blocks, unless the criterion is negated.
      return true;
  }
}

// The entry-only shortcut comes before the negation and bypasses it: once the bank is inside the
// criterion's state or group, a negated entry-only criterion counts as met too.
void A::AnimationCriteriaMet(ScriptReply<bool> out, EntityRef eCrit, EntityRef eCtrl, BankStruct sBank) {
  if (EntryOnlyMet(eCrit, sBank)) {
    out = true;
    return;
  }
  const bool met = CriteriaKindMet(eCrit, eCtrl, sBank);
  // Must stand before the negation, which would otherwise turn the false of an abandoned call into
  // a met criterion.
  if (Abandoned()) return;
  out = PropertyOf(eCrit, kNot).Get() ? !met : met;
}

// --- The transition search. The ignore list is the caller's, shared by
// every level of the search.

void A::GetValidStateGroupTransition(ScriptReply<EntityRef> out, EntityRef eGroup, EntityRef eCtrl, BankStruct sBank,
                                     bool tFallBack, ScriptList<EntityRef> eStateIgnoreList) {
  // An empty reply means that neither this group nor the ones around it offer a transition in this
  // pass.
  out = EntityRef();
  for (int32_t i = 0; i < PropertyOf(eGroup, kTransitionList).Size(); ++i) {
    const EntityRef transition = PropertyOf(eGroup, kTransitionList).Get()[i];
    const EntityRef target = PropertyOf(transition, kToState);
    // Every target is considered once per search, which also keeps groups that lead to each other
    // from being searched in circles.
    if (eStateIgnoreList.Find(target) >= 0) continue;
    // Added before the tests, so the first transition to a target settles it for the whole search.
    // If a normal and then a fallback transition lead to the same state, a fallback pass drops the
    // first for its kind and skips the second because the target is already listed.
    eStateIgnoreList.PushBack(target);
    // Normal and fallback transitions belong to separate passes, and a pass tests only its own
    // kind.
    if (PropertyOf(transition, kFallback).Get() != tFallBack) continue;
    bool met = false;
    HANDLER_CALL_FOR(met, kTransitionMet, transition, eCtrl, sBank);
    if (!met) continue;
    EntityRef chosen;
    // A group is not a state to play, so it must name a member. Its criteria and those of the
    // groups around it are tested first, then it picks a valid state with the same ignore list.
    if (PropertyOf(target, kSystemType).Get() == kStateGroupNode) {
      bool groupMet = false;
      HANDLER_CALL_FOR(groupMet, kStateGroupCriteriaMet, target, eCtrl, sBank, true);
      if (!groupMet) continue;
      HANDLER_ASK(chosen, target, kGetValidState, eCtrl, sBank, eStateIgnoreList);
    } else {
      // For a state the criteria of its surrounding groups are tested, but not its own list; a
      // state outside any group needs no further test.
      const EntityRef targetGroup = PropertyOf(target, kAnimStateGroup);
      bool groupMet = true;
      if (targetGroup.Get()) HANDLER_CALL_FOR(groupMet, kStateGroupCriteriaMet, targetGroup, eCtrl, sBank, true);
      if (groupMet) chosen = target;
    }
    // A group may be open and still have no valid member, in which case the next transition is
    // tried.
    if (!chosen.Get()) continue;
    // The transition's own target may be a group, so the state actually chosen is kept here for
    // the caller to read.
    NextState(eGroup) = chosen;
    out = transition;
    return;
  }
  const EntityRef enclosing = PropertyOf(eGroup, kAnimStateGroup);
  // At the top the search ends with the empty reply from above. The next-state field is not
  // cleared, so it is meaningful only together with a transition.
  if (!enclosing.Get()) return;
  EntityRef found;
  // The enclosing group continues with the same ignore list, so targets already tried here are not
  // tested again there.
  HANDLER_CALL_FOR(found, kGetValidStateGroupTransition, enclosing, eCtrl, sBank, tFallBack, eStateIgnoreList);
  // Copies the choice inward, so each caller finds it on the group it asked, however far out it
  // was found. The copy is also made when nothing was found, which is why the transition must be
  // checked first.
  NextState(eGroup) = NextState(enclosing).Get();
  out = found;
}

}  // namespace animationlib

namespace {

// Member 0 is ProjectLib's body under AnimationLib's name.
ScriptMemberEntry SharedEnginePropertyExposed() {
  // The entry is built like the other functions, then only its module is changed to this library.
  ScriptMemberEntry entry = Function(animationlib::kAnimationEnginePropertyExposed);
  entry.module = AnimationLib::Anchor();
  return entry;
}

}  // namespace

// The enumeration values must stay equal to the constants the code compares with:
// ANIMATION_CRITERIA to CriteriaKind, ANIMATION_SYSTEM_NODE_TYPE to NodeType, and the first action
// layer to kFirstActionLayer. Changing a number on one side alone would make nodes be judged as
// another kind.
Script* RegisterAnimationLibScript(int moduleIndex) {
  using namespace animationlib;
  // Motion layers take 0 to 5 and action layers 10 to 15, with the numbers between unnamed. An
  // ACTION_LAYER_FLAG is 1 shifted left by the layer less 10, so layer 13 has flag 8. Bone and
  // joint types are single bits as well, so several fit in one integer: head and neck together are
  // 1 + 2 = 3.
  return RegisterScriptModule<AnimationLib>(
      ScriptModuleHeader("AnimationLib", moduleIndex).Base("Node").Library(),
      {
          SharedEnginePropertyExposed(),          // 0
          Function(kAnimationCriteriaMet),        // 1
          Function(kTransitionMet),               // 2
          Function(kStateGroupCriteriaMet),       // 3
          Function(kGetValidStateGroupTransition),  // 4
          Function(kStateCriteriaMet),            // 5
          Function(kFindAncestor),                // 6
          Function(kGetAnimationValue),           // 7
          Function(kGetHeldAnimationValue),       // 8
          Function(kSetAnimationValue),           // 9
          Function(kSetAnimationForceAnim),       // 10
          Function(kSetAnimationForceAnimState),  // 11
          Function(kGetAnimationEnum),            // 12
          Function(kSetAnimationEnum),            // 13
          Function(kIsAnimationActionPending),    // 14
          Function(kFireAnimationAction),         // 15
          Function(kUnfireAnimationAction),       // 16
          Function(kGetAnimationPlayPos),         // 17
          Function(kSetAnimationPlayPos),         // 18
          RootBlock<SharedRoot<AnimationLib>>(),  // 19
      },
      {
          {"ENGINE_PLAYMODE", "ENGINE_PLAYMODE___PLAY", 0},
          {"ENGINE_PLAYMODE", "ENGINE_PLAYMODE___STOP", 1},
          {"ENGINE_PLAYMODE", "ENGINE_PLAYMODE___PAUSE", 2},
          {"ENGINE_PLAYMODE", "ENGINE_PLAYMODE___WIND", 3},
          {"COLORS", "COLOR_RED", 1},
          {"COLORS", "COLOR_GREEN", 2},
          {"COLORS", "COLOR_YELLOW", 3},
          {"COLORS", "COLOR_BLUE", 4},
          {"COLORS", "COLOR_MAGENTA", 5},
          {"COLORS", "COLOR_CYAN", 6},
          {"COLORS", "COLOR_WHITE", 7},
          {"COLORS", "COLOR_BLACK", 8},
          {"ANIMATION_CRITERIA", "ANIMATION_CRITERIA___VALUE", 0},
          {"ANIMATION_CRITERIA", "ANIMATION_CRITERIA___ACTION", 1},
          {"ANIMATION_CRITERIA", "ANIMATION_CRITERIA___ENUM", 2},
          {"ANIMATION_CRITERIA", "ANIMATION_CRITERIA___EVENT", 3},
          {"ANIMATION_CRITERIA", "ANIMATION_CRITERIA___PLAY_TIME", 4},
          {"ANIMATION_CRITERIA", "ANIMATION_CRITERIA___PLAY_POS", 5},
          {"ANIMATION_CRITERIA", "ANIMATION_CRITERIA___REVERSE_PLAY_POS", 6},
          {"ANIMATION_CRITERIA", "ANIMATION_CRITERIA___OVERLAY_PLAY_POS", 7},
          {"ANIMATION_CRITERIA", "ANIMATION_CRITERIA___REVERSE_OVERLAY_PLAY_POS", 8},
          {"ANIMATION_CRITERIA", "ANIMATION_CRITERIA___ANIM_PLAY_DONE", 9},
          {"ANIMATION_CRITERIA", "ANIMATION_CRITERIA___FORCE_ANIM", 10},
          {"ANIMATION_CRITERIA", "ANIMATION_CRITERIA___ANY_OF", 11},
          {"ANIMATION_CRITERIA", "ANIMATION_CRITERIA___ALL_OF", 12},
          {"ANIMATION_LAYER", "ANIMATION_LAYER___MOTION_LAYER_1", 0},
          {"ANIMATION_LAYER", "ANIMATION_LAYER___MOTION_LAYER_2", 1},
          {"ANIMATION_LAYER", "ANIMATION_LAYER___MOTION_LAYER_3", 2},
          {"ANIMATION_LAYER", "ANIMATION_LAYER___MOTION_LAYER_4", 3},
          {"ANIMATION_LAYER", "ANIMATION_LAYER___MOTION_LAYER_5", 4},
          {"ANIMATION_LAYER", "ANIMATION_LAYER___MOTION_LAYER_6", 5},
          {"ANIMATION_LAYER", "ANIMATION_LAYER___ACTION_LAYER_1", 10},
          {"ANIMATION_LAYER", "ANIMATION_LAYER___ACTION_LAYER_2", 11},
          {"ANIMATION_LAYER", "ANIMATION_LAYER___ACTION_LAYER_3", 12},
          {"ANIMATION_LAYER", "ANIMATION_LAYER___ACTION_LAYER_4", 13},
          {"ANIMATION_LAYER", "ANIMATION_LAYER___ACTION_LAYER_5", 14},
          {"ANIMATION_LAYER", "ANIMATION_LAYER___ACTION_LAYER_6", 15},
          {"ACTION_LAYER_FLAG", "ACTION_LAYER_FLAG___ACTION_LAYER_1", 1},
          {"ACTION_LAYER_FLAG", "ACTION_LAYER_FLAG___ACTION_LAYER_2", 2},
          {"ACTION_LAYER_FLAG", "ACTION_LAYER_FLAG___ACTION_LAYER_3", 4},
          {"ACTION_LAYER_FLAG", "ACTION_LAYER_FLAG___ACTION_LAYER_4", 8},
          {"ACTION_LAYER_FLAG", "ACTION_LAYER_FLAG___ACTION_LAYER_5", 16},
          {"ACTION_LAYER_FLAG", "ACTION_LAYER_FLAG___ACTION_LAYER_6", 32},
          {"ANIMATION_SYSTEM_NODE_TYPE", "ANIMATION_SYSTEM_NODE_TYPE___ANIMATION_BLEND", 0},
          {"ANIMATION_SYSTEM_NODE_TYPE", "ANIMATION_SYSTEM_NODE_TYPE___ANIMATION_CRITERIA", 1},
          {"ANIMATION_SYSTEM_NODE_TYPE", "ANIMATION_SYSTEM_NODE_TYPE___ANIMATION_SLOT", 2},
          {"ANIMATION_SYSTEM_NODE_TYPE", "ANIMATION_SYSTEM_NODE_TYPE___ANIMATION_STATE", 3},
          {"ANIMATION_SYSTEM_NODE_TYPE", "ANIMATION_SYSTEM_NODE_TYPE___ANIMATION_TRANSITION", 4},
          {"ANIMATION_SYSTEM_NODE_TYPE", "ANIMATION_SYSTEM_NODE_TYPE___ANIMATION_CLASS", 5},
          {"ANIMATION_SYSTEM_NODE_TYPE", "ANIMATION_SYSTEM_NODE_TYPE___ANIMATION_EVENT", 6},
          {"ANIMATION_SYSTEM_NODE_TYPE", "ANIMATION_SYSTEM_NODE_TYPE___ANIMATION_STATE_GROUP", 7},
          {"ANIMATION_SYSTEM_NODE_TYPE", "ANIMATION_SYSTEM_NODE_TYPE___ANIMATION_PLAY_POS", 8},
          {"ANIMATION_EVENT_TYPES", "ANIMATION_EVENT_TYPE___PLAY_POS", 0},
          {"ANIMATION_EVENT_TYPES", "ANIMATION_EVENT_TYPE___ENTER_STATE", 1},
          {"ANIMATION_EVENT_TYPES", "ANIMATION_EVENT_TYPE___LEAVE_STATE", 2},
          {"ANIMATION_EVENT_TYPES", "ANIMATION_EVENT_TYPE___TOTAL_PLAY_TIME", 3},
          {"ANIMATION_DEBUG_VISUALIZATIONS", "ANIMATION_DEBUG_VISUALIZATIONS___NONE", 0},
          {"ANIMATION_DEBUG_VISUALIZATIONS", "ANIMATION_DEBUG_VISUALIZATIONS___TRANSITIONS", 1},
          {"ANIMATION_DEBUG_VISUALIZATIONS", "ANIMATION_DEBUG_VISUALIZATIONS___ANIMATION_LAYERS", 2},
          {"ANIMATION_DEBUGGER_MOUSE_CLICK_ACTIONS", "ANIMATION_DEBUGGER_MOUSE_CLICK_ACTIONS___DO_NOTHING", 0},
          {"ANIMATION_DEBUGGER_MOUSE_CLICK_ACTIONS", "ANIMATION_DEBUGGER_MOUSE_CLICK_ACTIONS___SHOW_NODE_IN_SCENE", 1},
          {"ANIMATION_DEBUGGER_MOUSE_CLICK_ACTIONS", "ANIMATION_DEBUGGER_MOUSE_CLICK_ACTIONS___EXIT_VISUALIZATION", 2},
          {"ANIMATION_DEBUGGER_MOUSE_CLICK_ACTIONS", "ANIMATION_DEBUGGER_MOUSE_CLICK_ACTIONS___TOGGLE_ANIMATION_DEBUG", 3},
          {"ANIMATION_DEBUGGER_MOUSE_CLICK_ACTIONS", "ANIMATION_DEBUGGER_MOUSE_CLICK_ACTIONS___SELECT_DATA_ENTITY", 4},
          {"ANIMATION_DEBUGGER_MOUSE_CLICK_ACTIONS", "ANIMATION_DEBUGGER_MOUSE_CLICK_ACTIONS___SELECT_DATA_ENTITY_WHITE", 5},
          {"ANIMATION_DEBUGGER_MOUSE_CLICK_ACTIONS", "ANIMATION_DEBUGGER_MOUSE_CLICK_ACTIONS___SAVE_ANIMATION_FRAGMENT", 6},
          {"ANIMATION_DEBUGGER_MOUSE_CLICK_ACTIONS", "ANIMATION_DEBUGGER_MOUSE_CLICK_ACTIONS___FULFILL_CRITERIA", 7},
          {"ANIMATION_DEBUGGER_ITEM_STATUS_TYPES", "ANIMATION_DEBUGGER_ITEM_STATUS___UNKNOWN", 0},
          {"ANIMATION_DEBUGGER_ITEM_STATUS_TYPES", "ANIMATION_DEBUGGER_ITEM_STATUS___TRANSITION_TO_GROUP", 1},
          {"ANIMATION_DEBUGGER_ITEM_STATUS_TYPES", "ANIMATION_DEBUGGER_ITEM_STATUS___FALLBACK_TRANSITION_TO_GROUP", 2},
          {"ANIMATION_DEBUGGER_ITEM_STATUS_TYPES", "ANIMATION_DEBUGGER_ITEM_STATUS___TRANSITION_TO_STATE", 3},
          {"ANIMATION_DEBUGGER_ITEM_STATUS_TYPES", "ANIMATION_DEBUGGER_ITEM_STATUS___FALLBACK_TRANSITION_TO_STATE", 4},
          {"ANIMATION_DEBUGGER_ITEM_STATUS_TYPES", "ANIMATION_DEBUGGER_ITEM_STATUS___ANIMATION_STATE", 5},
          {"ANIMATION_DEBUGGER_ITEM_STATUS_TYPES", "ANIMATION_DEBUGGER_ITEM_STATUS___ANIMATION_LAYER", 6},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___HEAD", 1},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___NECK", 2},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___SPINE2", 4},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___SPINE1", 8},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___SPINE", 16},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___PELVIS", 32},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___R_CLAVICLE", 64},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___R_UPPERARM", 128},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___R_FOREARM", 256},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___R_HAND", 512},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___L_CLAVICLE", 1024},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___L_UPPERARM", 2048},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___L_FOREARM", 4096},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___L_HAND", 8192},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___R_THIGH", 16384},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___R_CALF", 32768},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___R_FOOT", 65536},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___L_THIGH", 131072},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___L_CALF", 262144},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___L_FOOT", 524288},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___SPINE3", 1048576},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___R_EYE", 2097152},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___L_EYE", 4194304},
          {"ANIMATIION_BONE_TYPES", "ANIMATIION_BONE_TYPE___BACKPACK", 8388608},
          {"ANIMATIION_JOINT_TYPES", "ANIMATIION_JOINT_TYPE___SPINE_AND_PELVIS", 1},
          {"ANIMATIION_JOINT_TYPES", "ANIMATIION_JOINT_TYPE___SPINE1_AND_SPINE", 2},
          {"ANIMATIION_JOINT_TYPES", "ANIMATIION_JOINT_TYPE___SPINE2_AND_SPINE1", 4},
          {"ANIMATIION_JOINT_TYPES", "ANIMATIION_JOINT_TYPE___HEAD_AND_SPINE2", 8},
          {"ANIMATIION_JOINT_TYPES", "ANIMATIION_JOINT_TYPE___L_UPPERARM_AND_SPINE2", 16},
          {"ANIMATIION_JOINT_TYPES", "ANIMATIION_JOINT_TYPE___L_FOREARM_AND_L_UPPERARM", 32},
          {"ANIMATIION_JOINT_TYPES", "ANIMATIION_JOINT_TYPE___L_HAND_AND_L_FOREARM", 64},
          {"ANIMATIION_JOINT_TYPES", "ANIMATIION_JOINT_TYPE___R_UPPERARM_AND_SPINE2", 128},
          {"ANIMATIION_JOINT_TYPES", "ANIMATIION_JOINT_TYPE___R_FOREARM_AND_R_UPPERARM", 256},
          {"ANIMATIION_JOINT_TYPES", "ANIMATIION_JOINT_TYPE___R_HAND_AND_R_FOREARM", 512},
          {"ANIMATIION_JOINT_TYPES", "ANIMATIION_JOINT_TYPE___L_THIGH_AND_PELVIS", 1024},
          {"ANIMATIION_JOINT_TYPES", "ANIMATIION_JOINT_TYPE___L_CALF_AND_L_THIGH", 2048},
          {"ANIMATIION_JOINT_TYPES", "ANIMATIION_JOINT_TYPE___L_FOOT_AND_L_CALF", 4096},
          {"ANIMATIION_JOINT_TYPES", "ANIMATIION_JOINT_TYPE___R_THIGH_AND_PELVIS", 8192},
          {"ANIMATIION_JOINT_TYPES", "ANIMATIION_JOINT_TYPE___R_CALF_AND_R_THIGH", 16384},
          {"ANIMATIION_JOINT_TYPES", "ANIMATIION_JOINT_TYPE___R_FOOT_AND_R_CALF", 32768},
          {"ANIMATIION_JOINT_TYPES", "ANIMATIION_JOINT_TYPE___BACKPACK_AND_SPINE2", 65536},
      });
}
