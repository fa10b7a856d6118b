// AnimationEvent (module 274): registers with the nearest node of the
// animation graph above it and, in the editor, shows the trigger and
// position rows that apply and names itself after its event and trigger.
#include "game/animationcontrol/animationevent_qrx.h"

#include <string>

#include "game/animationcontrol/animationeventroot.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/graphancestors.h"
#include "game/libraries/stringlib_qrx.h"

namespace animationevent {

const AnimationEvent::Property<int32_t> kEventType{"m_ieventtype:integer", nullptr, "control=autodropdown|items=ANIMATION_EVENT_TYPES|caption=Trigger", 3};
// The declared maximum of 1.0 suits a fraction of the animation. When the trigger is total play
// time the same float holds seconds, and OnFilterExposedProperties widens the slider to match.
const AnimationEvent::Property<float> kPlayPos{"m_nplaypos:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Play Position", 3};
const AnimationEvent::Property<int32_t> kAnimationEvent{"m_ianimationevent:integer", "0", "control=autodropdown|items=ANIMATION_EVENT|caption=Event", 3};
const AnimationEvent::Property<bool> kForceUpdateBlends{"m_tforceupdateblends:truth", "false", "control=truth|caption=Force update blends?", 3};
const AnimationEvent::Property<float> kEventFireTime{"m_neventfiretime:number", nullptr, nullptr, 3};

// The search starts from this entity and can come back empty, so both callers test the result
// before using it.
void E::FindClosestRelevantParent(ScriptReply<EntityRef> out) {
  out = animationgraph::NearestGraphAncestor(*this, EntityRef(Self()));
}

// Looks up the owning graph node and sends it this entity through kAddEvent. Without such a node
// nothing is sent and the reply is false.
void E::Init(ScriptReply<bool> out) {
  EntityRef e;
  HANDLER_CALL_FOR(e, kFindClosestRelevantParent);
  if (!e.Get()) {
    out = false;
    return;
  }
  HANDLER_SEND(e, kAddEvent, EntityRef(Self()));
  out = true;
}

// The reply of Init is dropped, so an event placed outside a graph stays unregistered without any
// report.
void EventRoot::OnInitializeLocal() { HANDLER_CALL(kInit); }

// Works in two passes: the loop sets which rows are enabled, then the entity name is built from
// the same transition flag and trigger, so rows and name agree. Script rows not named here keep
// their state.
void EventRoot::OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
  EntityRef where;
  HANDLER_CALL_FOR(where, kFindClosestRelevantParent);
  ewhere = where;
  // The null test must come first, since the system type is read from the found node.
  ttransitionevent = where.Get() && PropertyOf(where, animationgraph::kSystemType).Get() == animationgraph::kTransitionNode;
  const int32_t trigger = Property(kEventType);
  for (i = 0; i < p.Size(); ++i) {
    const ScriptPropertyInstance r = p[i];
    const std::string field = r.propertyname().Get().CStr();
    if (r.engineproperty()) {
      bool exposed = false;
      HANDLER_CALL_FOR(exposed, animationlib::kAnimationEnginePropertyExposed, r.propertyname().Get());
      r.enabled() = exposed;
    } else if (field == "m_ieventtype") {
      r.enabled() = !ttransitionevent;
    } else if (field == "m_nplaypos") {
      // The transition test outranks the stored trigger: an event with trigger 3 under a
      // transition still gets no position row.
      if (ttransitionevent || trigger == kEnterStateTrigger || trigger == kLeaveStateTrigger) {
        r.enabled() = false;
      } else if (trigger == kPlayPosTrigger) {
        r.enabled() = true;
        r.caption() = ScriptText("Play Position");
        r.max() = 1.0f;
      } else if (trigger == kTotalPlayTimeTrigger) {
        // Only the row changes here, not the stored number: 5.0 entered as a time remains 5.0 if
        // the trigger is switched back to play position, where the slider ends at 1.0.
        r.enabled() = true;
        r.caption() = ScriptText("Play Time");
        r.max() = 20.0f;
      }
    } else if (field == "m_tforceupdateblends") {
      EntityRef state;
      HANDLER_CALL_FOR(state, animationlib::kFindAncestor, EntityRef(Self()), int32_t{animationgraph::kStateNode});
      estate = state;
      // The row is offered only when an ancestor state exists and has its hold-blend-values flag
      // set.
      r.enabled() = state.Get() ? PropertyOf(state, animationgraph::kHoldBlendValues).Get() : false;
    }
  }

  ScriptFunctionLocal<ScriptText> eventName;
  HANDLER_CALL_FOR(eventName, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("ANIMATION_EVENT"),
                   Property(kAnimationEvent).Get());
  std::string name = std::string("event ") + eventName.Get().CStr();
  // Tested in the same order as the rows, so a leftover trigger value never shows in a transition
  // event's name. Elsewhere trigger 2 appends " on leave", and a value outside 0 to 3 appends
  // nothing.
  if (ttransitionevent) {
    name += " on transition";
  } else if (trigger == kPlayPosTrigger || trigger == kTotalPlayTimeTrigger) {
    ScriptFunctionLocal<ScriptText> at;
    HANDLER_CALL_FOR(at, stringlib::kFormatNum, Property(kPlayPos).Get());
    name += (trigger == kPlayPosTrigger ? " at pos " : " at time ") + std::string(at.Get().CStr());
  } else if (trigger == kEnterStateTrigger) {
    name += " on enter";
  } else if (trigger == kLeaveStateTrigger) {
    name += " on leave";
  }
  // The name has to be stored before the library call below, which is handed just the entity and
  // not the text.
  PropertyOf(Self(), kAutoNameProperty) = ScriptText(name.c_str());
  HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
}

}  // namespace animationevent

// The order of the entries gives the member numbers that the header quotes for the two functions.
// The enumeration values must stay equal to EventTrigger, because the filter compares the stored
// integer with those constants.
Script* RegisterAnimationEventScript(int moduleIndex) {
  using namespace animationevent;
  const ScriptLocalDecl kParentLocals[] = {{"e", "entity"}};
  const ScriptLocalDecl kInitLocals[] = {{"e", "entity"}};
  return RegisterScriptModule<AnimationEvent>(
      ScriptModuleHeader("AnimationEvent", moduleIndex).Base("Node"),
      {
          RootBlock<EventRoot>(),                                                       // 0
          On<&EventRoot::OnInitializeLocal>(kInitializeLocalMessage),                   // 1
          Function(kFindClosestRelevantParent, kParentLocals, kAccessPrivate),          // 2
          Function(kInit, kInitLocals, kAccessPrivate),                                 // 3
          On<&EventRoot::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),   // 4
      },
      {
          {"ANIMATION_EVENT_TYPES", "ANIMATION_EVENT_TYPE___PLAY_POS", 0},
          {"ANIMATION_EVENT_TYPES", "ANIMATION_EVENT_TYPE___ENTER_STATE", 1},
          {"ANIMATION_EVENT_TYPES", "ANIMATION_EVENT_TYPE___LEAVE_STATE", 2},
          {"ANIMATION_EVENT_TYPES", "ANIMATION_EVENT_TYPE___TOTAL_PLAY_TIME", 3},
      });
}
