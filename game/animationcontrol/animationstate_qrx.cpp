// AnimationState (module 271): the lists its children fill at start, its
// registration with its group and class, and the controller's queries: the
// first transition that may be taken (own ones first, then the enclosing
// group's), whether the groups' criteria hold, the state to fall back to.
#include "game/animationcontrol/animationstate_qrx.h"

#include <string>

#include "game/animationcontrol/animationclass_qrx.h"
#include "game/animationcontrol/animationcriteria_qrx.h"
#include "game/animationcontrol/animationevent_qrx.h"
#include "game/animationcontrol/animationgraph.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/animationstategroup_qrx.h"
#include "game/animationcontrol/animationtransition_qrx.h"
#include "game/animationcontrol/graphancestors.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"

namespace animationstate {

const S::Property<int32_t> kAnimationSystemType{"m_iAnimationSystemType:integer", "3", nullptr, 3};
const S::Property<ScriptList<EntityRef>> kCriteriaList{"m_eCriteriaList:list(entity)", nullptr, nullptr, 3};
// The nearest enclosing group, written by AddToClass, or null when there is none. The group
// criteria test, the transition search and the force-animation check start their way up here.
const S::Property<EntityRef> kAnimStateGroup{"m_eAnimStateGroup:entity", nullptr, nullptr, 3};
const S::Property<int32_t> kStateId{"m_iStateID:integer", "0", "control=autodropdown|items=ANIMATION_STATE|caption=State ID", 3};
const S::Property<int32_t> kPriority{"m_iPriority:integer", "0", "control=slider|min=0|max=20|caption=Priority", 3};
const S::Property<bool> kOverrideState{"m_tOverrideState:truth", "false", "control=truth|caption=Is an override state", 3};
const S::Property<bool> kSyncPlaypos{"m_tSyncPlaypos:truth", "false", "control=truth|caption=Sync Playpos", 3};
const S::Property<bool> kIsAbsoluteAnimation{"m_tIsAbsoluteAnimation:truth", "false", "control=truth|caption=Is an absolute animation", 3};
const S::Property<bool> kAnimationDefinesMovement{"m_tAnimationDefinesMovement:truth", "false", "control=truth|caption=Anim defines movement", 3};
const S::Property<bool> kAnimationDefinesRotation{"m_tAnimationDefinesRotation:truth", "false", "control=truth|caption=Anim defines rotation", 3};
const S::Property<bool> kDisallowOverlays{"m_tDisallowOverlays:truth", "false", "control=truth|caption=Disallow overlays", 3};
const S::Property<bool> kAllowMoreThanOnce{"m_tAllowMoreThanOnce:truth", "false", "control=truth|caption=Allow more than once", 3};
const S::Property<int32_t> kMasterOf{"m_iMasterOf:integer", nullptr, "control=autodropdown|items=ANIMATION_STATE|caption=Master of", 3};
const S::Property<bool> kIsLooping{"m_tIsLooping:truth", "false", "control=truth|caption=Is looping", 3};
const S::Property<float> kStartPlayPos{"m_nStartPlayPos:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Start Play Pos", 3};
const S::Property<float> kEaseInDuration{"m_neaseinduration:number", "0.000000", "control=slider|min=0.0|max=2.0|caption=Ease in duration", 3};
const S::Property<bool> kUseSoftBlend{"m_tUseSoftBlend:truth", "false", "control=truth|caption=Soft Blend To", 3};
const S::Property<float> kBlendPower{"m_nblendpower:number", "1.000000", "control=slider|min=0.0|max=15.0|caption=Curve Hardness", 3};
const S::Property<float> kBlendInitialPower{"m_nblendinitialpower:number", "1.000000", "control=slider|min=0.0|max=3.0|caption=Curve offset", 3};
const S::Property<EntityRef> kFallbackState{"m_eFallbackState:entity", nullptr, "control=entityref|rel=abs|caption=Fallback state", 3};
// Has a slider, but OnFilterExposedProperties disables its row in every case.
const S::Property<float> kForceStayTime{"m_nforcestaytime:number", "0.000000", "control=slider|min=0.0|max=0.3|caption=Force Stay Time", 3};
const S::Property<bool> kHoldBlendValues{"m_tHoldBlendValues:truth", "false", "control=truth|caption=Hold blend values?", 3};
const S::Property<bool> kNoTransitionTests{"m_tNoTransitionTests:truth", nullptr, "control=truth|caption=No Transition Tests", 3};
const S::Property<bool> kForceMovementCalc{"m_tForceMovementCalc:truth", "false", "control=truth|caption=Force Movement Calc", 3};
// Written by AddToClass when the walk reaches a class; it supplies the default state in
// OnGetFallbackState.
const S::Property<EntityRef> kAnimClass{"m_eAnimClass:entity", nullptr, nullptr, 3};
const S::Property<bool> kInForceAnimGroup{"m_tInForceAnimGroup:truth", "false", nullptr, 3};
const S::Property<bool> kTestingTransitions{ScriptPropertyId{animationgraph::kTestingTransitionsId}, "false", nullptr, 3};
const S::Property<ScriptList<EntityRef>> kTransitionList{"m_eTransitionList:list(entity)", nullptr, nullptr, 3};
const S::Property<ScriptList<ScriptList<EntityRef>>> kLayerListList{"m_eLayerListList:list(list(entity))", nullptr, nullptr, 3};
const S::Property<ScriptList<EntityRef>> kEventList{"m_eEventList:list(entity)", nullptr, nullptr, 3};
// Second result of OnGetValidTransition: the reply names the transition, this names the state to
// enter. The two can differ from the transition's own target when that target is a group.
const S::Property<EntityRef> kNextState{ScriptPropertyId{animationgraph::kNextStateId}, nullptr, nullptr, 3};
const S::Property<ScriptList<EntityRef>> kAnimationBehaviorList{"m_eAnimationBehaviorList:list(entity)", nullptr, nullptr, 3};
const S::Property<EntityRef> kPlayPosSource{"m_ePlayPosSource:entity", nullptr, nullptr, 3};
const S::Property<EntityRef> kRuntimeSlot{"_eRuntimeSlot:entity", nullptr, nullptr, 0};
// OnAddLayer pushes this value as each new entry of the layer lists, so it has to stay empty;
// otherwise new layers would start out with blends that never registered for them.
const S::Property<ScriptList<EntityRef>> kTmpList{"_eTmpList:list(entity)", nullptr, nullptr, 0};
// Scratch list of one OnGetValidTransition run: the targets of the state's own transitions looked
// at so far. It is handed to groups when they are asked for a state or a transition.
const S::Property<ScriptList<EntityRef>> kStateIgnoreList{"m_eStateIgnoreList:list(entity)", nullptr, nullptr, 0};
const S::Property<bool> kVisualizeButton{"_bVisualize:truth", nullptr,
                                         "control=button|name=Visualize|msg=button_visualize|caption=Visualize", 0};
const S::Property<bool> kStopVisualizeButton{"_bStopVisualize:truth", nullptr,
                                             "control=button|name=Stop Visualize|msg=button_stop_visualize|caption=Stop Visualize", 0};

namespace {

using namespace animationgraph;

constexpr ScriptMessage<void(EntityRef, float, bool, EntityRef)> kStartVisualization{
    "command_start_visualization_AnimationState(eRequester:entity,nWeight:number,tAlways:truth,eRequesterAnimCtrl:entity)"};
constexpr ScriptMessage<void()> kButtonVisualize{"button_visualize"};
constexpr ScriptMessage<void()> kButtonStopVisualize{"button_stop_visualize"};
// AnimationBlend's property 1: the layer a blend registers for.
const ScriptNamedProperty<int32_t> kLayerIndex{"m_iLayerIndex:integer"};

}  // namespace

// The nearest group takes the state (groups further up are passed over);
// the first class above ends the walk. False outside any class.
void StateFunctions::AddToClass(ScriptReply<bool> out) {
  bool taddedtogroup = false;
  // Climbs from the state itself. For a state in group A, inside group B, inside class C, the
  // steps are A (stored and told), B (passed over, as taddedtogroup is set) and C (stored, told,
  // reply true). A group is therefore told before the class is, and also when no class follows.
  for (EntityRef e = NearestGraphAncestor(*this, EntityRef(Self())); e.Get(); e = NearestGraphAncestor(*this, e)) {
    const int32_t kind = PropertyOf(e, kSystemType).Get();
    if (kind == kClassNode) {
      Property(kAnimClass) = e;
      HANDLER_SEND(e, animationclass::kAddState, EntityRef(Self()));
      out = true;
      return;
    }
    if (kind == kStateGroupNode && !taddedtogroup) {
      Property(kAnimStateGroup) = e;
      taddedtogroup = true;
      HANDLER_SEND(e, animationstategroup::kAddStateToGroup, EntityRef(Self()));
    }
  }
  // If the call was abandoned during the walk, the end of the loop proves nothing about the
  // ancestors, so no false is replied.
  if (Abandoned()) return;
  out = false;
}

// Passes on AddToClass's answer: true when a class was found above. Being in a group without a
// class still counts as false.
void StateFunctions::Init(ScriptReply<bool> out) {
  bool added = false;
  HANDLER_CALL_FOR(added, kAddToClass);
  out = added;
}

namespace {

struct Root : S::Block<Root> {
  ANIMATION_STATE_WORKING_CELLS;
  // Has no work of its own. The endless wait keeps the block from reaching its end, and everything
  // happens in the handlers.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  void OnInitializeLocal() {
    // The answer is needed only as a place for the reply. A state outside any class carries on
    // with kAnimClass left unset.
    bool dropped = false;
    HANDLER_CALL_FOR(dropped, kInit);
  }

  // Whether some enclosing group, however far up, carries a force-animation
  // criteria (the state's own criteria do not count).
  void OnInitializeExternal() {
    // Needs the group link that OnInitializeLocal stored through AddToClass, and the links and
    // criteria lists of the groups above, to be filled already. The flag is cleared first, so that
    // running out of groups leaves it false.
    Property(kInForceAnimGroup) = false;
    // The first step reads the state's own property. Later steps read a group's, hence the name
    // from animationgraph. The climb ends at the first group that has no group above it.
    for (egroup = Property(kAnimStateGroup).Get(); egroup.Get().Get(); egroup = PropertyOf(egroup.Get(), animationgraph::kAnimStateGroup).Get()) {
      const ScriptList<EntityRef> criteria = PropertyOf(egroup.Get(), animationgraph::kCriteriaList);
      for (_forinlistvarindex0_ = 0; _forinlistvarindex0_ < criteria.Size(); _forinlistvarindex0_ = _forinlistvarindex0_ + 1) {
        ecrit = criteria[_forinlistvarindex0_].Get();
        if (PropertyOf(ecrit.Get(), kCriteriaKind).Get() == kForceAnimCriteria) {
          Property(kInForceAnimGroup) = true;
          return;
        }
      }
    }
  }

  void OnAddCriteria(EntityRef eCriteria) { Property(kCriteriaList).PushBack(eCriteria); }
  // The order of arrival is the order of preference: both transition searches walk this list from
  // the front and stop at the first one that passes.
  void OnAddTransition(EntityRef eTransition) { Property(kTransitionList).PushBack(eTransition); }
  void OnAddBehavior(EntityRef eBehavior) { Property(kAnimationBehaviorList).PushBack(eBehavior); }
  void OnAddEvent(EntityRef eEvent) {
    // A repeated event is ignored here, whereas the three handlers above append whatever they are
    // sent.
    if (Property(kEventList).Find(eEvent) < 0) Property(kEventList).PushBack(eEvent);
  }
  // Entry k of the layer lists holds the blends of layer index k; the list
  // grows by empty entries up to k.
  void OnAddLayer(EntityRef eLayer) {
    const int32_t k = PropertyOf(eLayer, kLayerIndex).Get();
    // A negative index fits no entry, so such a blend is left out of the lists. For k = 2 on an
    // empty list the loop below adds entries 0, 1 and 2, and the blend goes into entry 2; a second
    // blend with k = 2 joins it there without further growth.
    if (k < 0) return;
    while (Property(kLayerListList).Size() <= k) Property(kLayerListList).PushBack(Property(kTmpList).Get());
    Property(kLayerListList).Get()[k].Get().PushBack(eLayer);
  }

  void OnGroupCriteriaMet(ScriptReply<bool> out, EntityRef eCtrl, BankStruct sBank) {
    // With no group there are no group criteria to fail, so the answer is true. The state's own
    // criteria list plays no part in this query.
    const EntityRef group = Property(kAnimStateGroup);
    if (!group.Get()) {
      out = true;
      return;
    }
    bool met = false;
    HANDLER_CALL_FOR(met, animationlib::kStateGroupCriteriaMet, group, eCtrl, sBank, true);
    out = met;
  }

  void OnGetValidTransition(ScriptReply<EntityRef> out, EntityRef eCtrl, BankStruct sBank, bool tFallBack);
  // The target of transition e, when it may be entered now: a state whose
  // groups' criteria hold, or the valid state a group gives. False when a
  // transfer became pending.
  bool ValidTarget(EntityRef transition, EntityRef eCtrl, BankStruct sBank, EntityRef* chosen);

  // Narrower than OnGetValidTransition: it looks only at the state's own transitions marked as
  // fallback, checks neither the target nor its groups, does not go on to the enclosing group and
  // leaves kNextState as it was. An empty reply means that none was met.
  void OnGetValidFallbackTransition(ScriptReply<EntityRef> out, EntityRef eCtrl, BankStruct sBank) {
    const ScriptList<EntityRef> transitions = Property(kTransitionList);
    for (_forinlistvarindex2_ = 0; _forinlistvarindex2_ < transitions.Size(); _forinlistvarindex2_ = _forinlistvarindex2_ + 1) {
      e4 = transitions[_forinlistvarindex2_].Get();
      if (!PropertyOf(e4.Get(), kFallback).Get()) continue;
      bool met = false;
      HANDLER_CALL_FOR(met, animationlib::kTransitionMet, e4.Get(), eCtrl, sBank);
      if (met) {
        out = e4.Get();
        return;
      }
    }
    out = EntityRef();
  }

  // An explicit fallback, or none for an override state; else the class's
  // default state.
  void OnGetFallbackState(ScriptReply<EntityRef> out) {
    if (Property(kFallbackState).Get().Get() || Property(kOverrideState).Get()) {
      out = Property(kFallbackState).Get();
      return;
    }
    // The class is null for a state that AddToClass found outside any class; the reply is then an
    // empty entity, which callers have to expect.
    const EntityRef cls = Property(kAnimClass);
    out = cls.Get() ? PropertyOf(cls, animationclass::kDefaultAnimState).Get() : EntityRef();
  }

  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p);
  void PlotBlendCurve();

  void OnVisualize(float nWeight, bool tAlways, EntityRef eAnimationCtrl) {
    // The viewer is looked up anew on each call, and without one the request is dropped. The state
    // sends itself as the requester.
    const EntityRef viewer = PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kAnimationVisualizationCtrl).Get();
    if (viewer.Get()) HANDLER_SEND(viewer, kStartVisualization, EntityRef(Self()), nWeight, tAlways, eAnimationCtrl);
  }
  void OnStopVisualization() {
    const EntityRef viewer = PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kAnimationVisualizationCtrl).Get();
    if (viewer.Get()) HANDLER_SEND(viewer, kStopVisualization);
  }
  // The buttons send the state its own messages, so a press takes the same path as a request from
  // elsewhere: full weight, tAlways set and no animation controller named.
  void OnButtonVisualize() { HANDLER_SEND(Self(), kVisualize, 1.0f, true, EntityRef()); }
  void OnButtonStopVisualize() { HANDLER_SEND(Self(), kStopVisualization); }
};

// Two results have to be read together. False means the call was abandoned and the caller must
// return without replying. True with an empty *chosen means this transition leads nowhere now and
// the next may be tried. As *chosen is not written when criteria fail, the caller has to pass it
// in empty.
bool Root::ValidTarget(EntityRef transition, EntityRef eCtrl, BankStruct sBank, EntityRef* chosen) {
  const EntityRef target = PropertyOf(transition, kToState);
  bool met = false;
  // A group as target is not a state that can be entered: its criteria must hold first, and then
  // it is asked for one of its states, with the ignore list telling it which targets were already
  // looked at.
  if (PropertyOf(target, kSystemType).Get() == kStateGroupNode) {
    CallFor(met, animationlib::kStateGroupCriteriaMet, target, eCtrl, sBank, true);
    if (Abandoned()) return false;
    if (!met) return true;
    // e2 is a cell of the block and can still hold the state from an earlier transition; cleared,
    // it cannot pass for this group's answer.
    e2 = EntityRef();
    Ask(e2, target, kGetValidState, eCtrl, sBank, Property(kStateIgnoreList).Get());
    if (Abandoned()) return false;
    *chosen = e2.Get();
    return true;
  }
  // For a plain state the criteria of its own group decide, and a state without a group is taken
  // as it is.
  const EntityRef group = PropertyOf(target, animationgraph::kAnimStateGroup);
  if (group.Get()) {
    CallFor(met, animationlib::kStateGroupCriteriaMet, group, eCtrl, sBank, true);
    if (Abandoned()) return false;
    if (!met) return true;
  }
  *chosen = target;
  return true;
}

// Example with tFallBack false and the transitions T1 (fallback) to A, T2 to B and T3 to C: T1 is
// skipped, T2 is met but the criteria of B's group fail, T3 passes. The reply is T3, kNextState is
// C and the ignore list holds A, B and C. Only when no own transition passes is the enclosing
// group searched.
void Root::OnGetValidTransition(ScriptReply<EntityRef> out, EntityRef eCtrl, BankStruct sBank, bool tFallBack) {
  // The list is a property and outlives the call, so targets from the previous query have to go
  // first.
  Property(kStateIgnoreList).Clear();
  const ScriptList<EntityRef> transitions = Property(kTransitionList);
  for (_forinlistvarindex0_ = 0; _forinlistvarindex0_ < transitions.Size(); _forinlistvarindex0_ = _forinlistvarindex0_ + 1) {
    e = transitions[_forinlistvarindex0_].Get();
    const EntityRef transition = e;
    // Noted before any test, so that a transition of the other sort, or one that is not met, still
    // puts its target on the list. By the time the group is searched, the list covers the targets
    // of all own transitions.
    Property(kStateIgnoreList).PushBack(PropertyOf(transition, kToState).Get());
    if (PropertyOf(transition, kFallback).Get() != tFallBack) continue;
    bool met = false;
    HANDLER_CALL_FOR(met, animationlib::kTransitionMet, transition, eCtrl, sBank);
    if (!met) continue;
    EntityRef chosen;
    // No reply and no change to kNextState here: the call was abandoned, which is not the same as
    // finding no transition.
    if (!ValidTarget(transition, eCtrl, sBank, &chosen)) return;
    if (!chosen.Get()) continue;
    Property(kNextState) = chosen;
    out = transition;
    return;
  }
  const EntityRef group = Property(kAnimStateGroup);
  if (!group.Get()) {
    // Cleared along with the empty reply, so that a state chosen by an earlier query does not
    // linger beside it.
    Property(kNextState) = EntityRef();
    out = EntityRef();
    return;
  }
  EntityRef found;
  HANDLER_CALL_FOR(found, animationlib::kGetValidStateGroupTransition, group, eCtrl, sBank, tFallBack,
                   Property(kStateIgnoreList).Get());
  // The group's search replies with the transition only; the state that goes with it is read from
  // the group's own kNextState, straight after the call. When nothing was found, that property is
  // not consulted, since it may hold an older choice.
  Property(kNextState) = found.Get() ? PropertyOf(group, animationstategroup::kNextState).Get() : EntityRef();
  out = found;
}

void Root::OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
  // State id 0 keeps this general name. Any other id takes the formatted member name from
  // ANIMATION_STATE, so a member formatted as "Run" gives "Run state".
  std::string name = "Animation state";
  if (Property(kStateId).Get() != 0) {
    ScriptFunctionLocal<ScriptText> text;
    HANDLER_CALL_FOR(text, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("ANIMATION_STATE"), Property(kStateId).Get());
    // CStr() is tested because a std::string must not be built from a null pointer; a null text
    // leaves just " state".
    name = std::string(text.Get().CStr() ? text.Get().CStr() : "") + " state";
  }
  PropertyOf(Self(), kAutoNameProperty) = ScriptText(name.c_str());
  HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
  for (i = 0; i < p.Size(); i = i + 1) {
    const ScriptPropertyInstance r = p[i];
    const std::string field = r.propertyname().Get().CStr() ? r.propertyname().Get().CStr() : "";
    // Engine properties are shown or hidden by the library's answer for their name. Of the state's
    // own properties only the three named below are touched; the others keep the setting they came
    // with.
    if (r.engineproperty().Get()) {
      bool exposed = false;
      HANDLER_CALL_FOR(exposed, animationlib::kAnimationEnginePropertyExposed, r.propertyname().Get());
      r.enabled() = exposed;
    } else if (field == "m_nforcestaytime") {
      r.enabled() = false;
    } else if (field == "m_nblendpower" || field == "m_nblendinitialpower") {
      // The two curve values matter only to the soft blend, so their rows follow its switch.
      r.enabled() = Property(kUseSoftBlend).Get();
    }
  }
  if (Property(kUseSoftBlend).Get()) PlotBlendCurve();
}

// The soft blend curve for the editor: stepped point by point and handed to
// the 2D line drawing, which draws nothing in this build.
void Root::PlotBlendCurve() {
  // The plot is a square of 500 units with its origin at (500, 700). Values are subtracted from y,
  // so a larger one has a smaller y.
  nsize = 500.0f;
  vstart = Vector(500.0f, 700.0f, 0.0f);
  nstep = 0.02f;
  nlast = 0.0f;
  // n is the end of each segment, so it starts one step in. The curve's start is not computed:
  // nlast = 0 puts it at the origin.
  for (n = nstep.Get(); n.Get() <= 1.0f; n = n.Get() + nstep.Get()) {
    float y = 0.0f;
    HANDLER_CALL_FOR(y, mathlib::kPowerSmooth, n.Get(), Property(kBlendPower).Get(), Property(kBlendInitialPower).Get());
    ncurrent = y;
    // In the first step, n = 0.02, the segment runs from (500, 700) to x = 500 + 0.02 * 500 = 510.
    // A curve value of 0.5 would put its end at y = 700 - 250 = 450.
    const Vector from(vstart.Get().x + (n.Get() - nstep.Get()) * nsize.Get(), vstart.Get().y - nlast.Get() * nsize.Get(), 0.0f);
    const Vector to(vstart.Get().x + n.Get() * nsize.Get(), vstart.Get().y - ncurrent.Get() * nsize.Get(), 0.0f);
    HANDLER_CALL(kDrawLine2dBuiltin, from, to, -1);
    // The end of this segment becomes the start of the next, which keeps the line unbroken and
    // saves computing each point twice.
    nlast = ncurrent.Get();
  }
}

}  // namespace
}  // namespace animationstate

Script* RegisterAnimationStateScript(int moduleIndex) {
  using namespace animationstate;
  // Names and types of the two locals in AddToClass, to be kept in step with it. Being static, the
  // array outlives this call.
  static const ScriptLocalDecl kAddLocals[] = {{"taddedtogroup", "truth"}, {"e", "entity"}};
  // The trailing numbers follow the order of the list, so an entry put in the middle shifts those
  // after it. AddToClass and Init are registered as private; within this module they are reached
  // from OnInitializeLocal, through Init.
  return RegisterScriptModule<AnimationState>(
      ScriptModuleHeader("AnimationState", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                                   // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                               // 1
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),                         // 2
          On<&Root::OnAddCriteria>(animationcriteria::kAddCriteria),                           // 3
          On<&Root::OnAddTransition>(kAddTransition),                                          // 4
          On<&Root::OnAddLayer>(kAddLayer),                                                    // 5
          On<&Root::OnAddEvent>(animationevent::kAddEvent),                                    // 6
          On<&Root::OnAddBehavior>(kAddBehavior),                                              // 7
          On<&Root::OnGroupCriteriaMet>(animationgraph::kGroupCriteriaMet),                    // 8
          On<&Root::OnGetValidTransition>(animationgraph::kGetValidTransition),                // 9
          On<&Root::OnGetValidFallbackTransition>(kGetValidFallbackTransition),                // 10
          On<&Root::OnGetFallbackState>(animationgraph::kGetFallbackState),                    // 11
          Function(kAddToClass, kAddLocals, kAccessPrivate),                                   // 12
          Function(kInit, kAccessPrivate),                                                     // 13
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),               // 14
          On<&Root::OnVisualize>(kVisualize),                                                  // 15
          On<&Root::OnStopVisualization>(kStopVisualization),                                  // 16
          On<&Root::OnButtonVisualize>(kButtonVisualize),                                      // 17
          On<&Root::OnButtonStopVisualize>(kButtonStopVisualize),                              // 18
      });
}
