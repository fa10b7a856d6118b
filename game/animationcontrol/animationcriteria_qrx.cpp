// AnimationCriteria (module 277) and AnimationCriteriaVG (387): a condition
// node of the animation graph. It tells only its nearest graph ancestor of
// itself, and walks on to the transition or state that encloses it, noting
// the state groups it passes. Compound criteria (ANY_OF, ALL_OF) keep their
// children. The editor hook shows the fields the chosen kind uses and names
// the node after its condition.
#include "game/animationcontrol/animationcriteria_qrx.h"

#include <string>

#include "game/animationcontrol/animationgraph.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/projectanimationlib_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/libraries/stringlib_qrx.h"

namespace animationcriteria {

using C = AnimationCriteria;
const C::Property<int32_t> kSystemType{"m_iAnimationSystemType:integer", "1", nullptr, 3};
const C::Property<ScriptList<EntityRef>> kCriteriaList{"m_ecriterialist:list(entity)", nullptr, nullptr, 3};
const C::Property<bool> kEntryOnly{"m_tentryonly:truth", "false", "control=truth|caption=Test on Entry Only", 3};
const C::Property<bool> kNot{"m_tnot:truth", nullptr, "control=truth|caption=NOT Criteria", 3};
const C::Property<int32_t> kAnimationCriteria{"m_ianimationcriteria:integer", "0", "control=autodropdown|items=ANIMATION_CRITERIA|caption=Criteria", 3};
const C::Property<int32_t> kAnimationValue{"m_ianimationvalue:integer", "0", "control=autodropdown|items=ANIMATION_VALUE|caption=Value", 3};
// The numbers in the items text are what gets stored, so they have to agree with kInterval,
// kLessThan and kGreaterThanOrEqual, which FormatInterval and FilterScriptProperty compare
// against.
const C::Property<int32_t> kIntervalType{"m_iintervaltype:integer", "0", "control=dropdown|items=INTERVAL:0,LESS_THAN:1,GREATER_THAN_OR_EQUAL:2|caption=Limit", 3};
const C::Property<float> kIntervalMin{"m_nintervalmin:number", nullptr, "control=string|caption=Min", 3};
const C::Property<float> kIntervalMax{"m_nintervalmax:number", nullptr, "control=string|caption=Max", 3};
// Declared as a plain text field because the list of actions comes from the project library;
// FilterScriptProperty turns it into a dropdown when the property is shown. The enum value below
// works the same way, with a list that depends on the chosen enum.
const C::Property<int32_t> kAnimationAction{"m_ianimationaction:integer", "0", "control=string|caption=Action", 3};
const C::Property<int32_t> kAnimationEnum{"m_ianimationenum:integer", "0", "control=autodropdown|items=ANIMATION_ENUM|caption=Enum", 3};
const C::Property<int32_t> kAnimationEnumValue{"m_ianimationenumvalue:integer", "0", "control=string|caption=Value", 3};
const C::Property<int32_t> kAnimationEvent{"m_ianimationevent:integer", "0", "control=autodropdown|items=ANIMATION_EVENT|caption=Event", 3};
// This and the next two properties hold the result of the last FindClosestRelevantParent walk. At
// most one of transition and state is set, since the walk ends at the first of either.
const C::Property<EntityRef> kParentTransition{"m_eparenttransition:entity", "", nullptr, 3};
const C::Property<EntityRef> kParentState{"m_eparentstate:entity", "", nullptr, 3};
// Ordered from the innermost group outwards, as the walk climbs. Only groups below the enclosing
// transition or state are in it, or all groups up to the top when there is neither.
const C::Property<ScriptList<EntityRef>> kParentGroupList{"m_eparentgrouplist:list(entity)", nullptr, nullptr, 3};

namespace {

using namespace animationgraph;

struct CriteriaFunctions : C::Functions<CriteriaFunctions> {
  void FindClosestRelevantParent(bool tAddToParent);
  void Init(ScriptReply<bool> out);
  void FormatInterval(ScriptReply<ScriptText> out, ScriptText sValueName);
};
using F = CriteriaFunctions;
constexpr ScriptFunctionRef<&F::FindClosestRelevantParent> kFindClosestRelevantParent{"FindClosestRelevantParent(tAddToParent:truth)"};
constexpr ScriptFunctionRef<&F::Init> kInit{"Init():truth"};
constexpr ScriptFunctionRef<&F::FormatInterval> kFormatInterval{"FormatInterval(sValueName:string):string"};

// Climbs the logical parents and rebuilds the three parent properties. For a criterion inside an
// ANY_OF criterion, inside a state group, inside a state, the ANY_OF node is sent the
// registration, the group is recorded, and the walk ends at the state. Pass false to refresh the
// properties without registering again.
void F::FindClosestRelevantParent(bool tAddToParent) {
  // Old results are dropped first, because the walk writes only what it finds and a criterion that
  // has been moved would otherwise keep its former parents.
  Property(kParentTransition) = EntityRef();
  Property(kParentState) = EntityRef();
  Property(kParentGroupList).Clear();
  // Starting as already registered is what suppresses the message when tAddToParent is false.
  bool registered = !tAddToParent;
  for (EntityRef node = PropertyOf(Self(), kLogicalParentProperty).Get(); node.Get();
       node = PropertyOf(node, kLogicalParentProperty).Get()) {
    bool typed = false;
    HANDLER_ASK(typed, node, kHasPropertyMessage, kSystemTypeName);
    // Ancestors without the system type property are not part of the graph; they are stepped over
    // and do not count as the nearest one.
    if (!typed) continue;
    // Done before the kind is examined, so a transition or state that is itself the nearest graph
    // ancestor is told before the walk returns. Only this one node is told, even if it then
    // ignores the message.
    if (!registered) {
      registered = true;
      HANDLER_SEND(node, kAddCriteria, EntityRef(Self()));
    }
    const int32_t kind = PropertyOf(node, animationgraph::kSystemType).Get();
    if (kind == kTransitionNode) {
      Property(kParentTransition) = node;
      return;
    }
    if (kind == kStateNode) {
      Property(kParentState) = node;
      return;
    }
    if (kind == kStateGroupNode) Property(kParentGroupList).PushBack(node);
  }
}

// The reply is true whatever the walk finds, so it does not tell whether the criterion has a
// parent.
void F::Init(ScriptReply<bool> out) {
  HANDLER_CALL(kFindClosestRelevantParent, true);
  out = true;
}

// A script text may have a null character pointer, from which a std::string must not be built; it
// is treated as empty.
std::string TextOf(const ScriptText& text) { return text.CStr() ? text.CStr() : ""; }

// Builds the readable condition used in node names. For a value V with the limits 1 and 2, the
// three limit types read as V in [1;2[, V less than 2, and V greater than or equal to 1. The
// outward bracket marks the maximum as excluded, in line with the less than form.
void F::FormatInterval(ScriptReply<ScriptText> out, ScriptText sValueName) {
  ScriptFunctionLocal<ScriptText> min;
  ScriptFunctionLocal<ScriptText> max;
  HANDLER_CALL_FOR(min, stringlib::kFormatNum, Property(kIntervalMin).Get());
  HANDLER_CALL_FOR(max, stringlib::kFormatNum, Property(kIntervalMax).Get());
  const std::string name = TextOf(sValueName);
  std::string text;
  switch (Property(kIntervalType).Get()) {
    case kInterval: text = name + " in [" + TextOf(min.Get()) + ";" + TextOf(max.Get()) + "["; break;
    case kLessThan: text = name + " less than " + TextOf(max.Get()); break;
    case kGreaterThanOrEqual: text = name + " greater than or equal to " + TextOf(min.Get()); break;
    default: text = "(bad interval type)"; break;
  }
  out = ScriptText(text.c_str());
}

// The range test relies on the order of the criteria constants: every kind numbered from
// kPlayTimeCriteria to kReverseOverlayPlayPosCriteria counts as an interval kind, including one
// added between them later. The editor fields and the automatic name both follow this answer.
bool UsesInterval(int32_t kind) { return kind == kValueCriteria || (kind >= kPlayTimeCriteria && kind <= kReverseOverlayPlayPosCriteria); }

struct Root : C::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(ScriptText, snot);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { HANDLER_CALL(kInit); }
  void OnAddCriteria(EntityRef eCriteria) {
    const int32_t kind = Property(kAnimationCriteria).Get();
    // Only compound criteria collect children. Any other kind ignores the message, and the sender
    // does not go on to try a higher ancestor.
    if (kind != kAnyOfCriteria && kind != kAllOfCriteria) return;
    // A child sends this each time it is initialized, so one already listed must not be added
    // again.
    if (Property(kCriteriaList).Find(eCriteria) < 0) Property(kCriteriaList).PushBack(eCriteria);
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p);

  // The member name of value in the enumeration (empty when unknown).
  std::string MemberName(const ScriptText& enumeration, int32_t value);
  std::string AutoName();
  // Whether the script property is shown, with its further changes.
  bool FilterScriptProperty(const std::string& name, const ScriptPropertyInstance& instance);
};

// Looks the name up through the engine and returns it as a std::string for joining; the
// enumeration is given by name, either a fixed one or one supplied by the project library.
std::string Root::MemberName(const ScriptText& enumeration, int32_t value) {
  ScriptFunctionLocal<ScriptText> name;
  CallFor(name, kGetEnumMemberNameFromValueFormattedBuiltin, enumeration, value);
  return TextOf(name.Get());
}

// Decides by property name, given without its type suffix. A value criterion with the LESS_THAN
// limit shows the value, the limit and the maximum, but not the minimum. Names that are not listed
// here, such as the parent properties, are hidden.
bool Root::FilterScriptProperty(const std::string& name, const ScriptPropertyInstance& instance) {
  const int32_t kind = Property(kAnimationCriteria).Get();
  const int32_t interval = Property(kIntervalType).Get();
  if (name == "m_ianimationcriteria" || name == "m_tnot") return true;
  if (name == "m_tentryonly") {
    // The node may have been moved since it was initialized, so its parents are looked up again;
    // false keeps this from registering the criterion once more.
    Call(kFindClosestRelevantParent, false);
    if (Abandoned()) return false;
    const bool enclosed = Property(kParentState).Get().Get() || Property(kParentGroupList).Size() > 0;
    // The flag is cleared together with hiding it, so a criterion with no enclosing state or group
    // cannot keep an entry-only setting that the editor no longer shows.
    if (!enclosed) Property(kEntryOnly) = false;
    return enclosed;
  }
  if (name == "m_ianimationvalue") return kind == kValueCriteria;
  if (name == "m_iintervaltype") return UsesInterval(kind);
  if (name == "m_nintervalmin") return UsesInterval(kind) && interval != kLessThan;
  if (name == "m_nintervalmax") return UsesInterval(kind) && interval != kGreaterThanOrEqual;
  if (name == "m_ianimationenum") return kind == kEnumCriteria;
  ScriptFunctionLocal<ScriptText> items;
  if (name == "m_ianimationaction") {
    if (kind != kActionCriteria) return false;
    CallFor(items, projectanimationlib::kAnimationActionEnumName);
  } else if (name == "m_ianimationenumvalue") {
    if (kind != kEnumCriteria) return false;
    // The list of values depends on the enum chosen in m_ianimationenum, so it is requested each
    // time the properties are filtered.
    CallFor(items, projectanimationlib::kAnimationEnumEnumName, Property(kAnimationEnum).Get());
  } else if (name == "m_ianimationevent") {
    if (kind != kEventCriteria) return false;
    items = ScriptText("ANIMATION_EVENT");
  } else {
    return false;
  }
  // Reached only by the action, enum value and event fields when their kind is selected; the other
  // names have returned by now. The three share one look, a dropdown with the caption Value, and
  // differ only in their items.
  instance.control() = ScriptText("autodropdown");
  instance.items() = items.Get();
  instance.caption() = ScriptText("Value");
  return true;
}

// Puts the name together from the kind and its current settings. With NOT set, a value V below 2
// becomes "criteria: NOT V less than 2". An empty result means that this kind has no automatic
// name, and the caller then leaves the present one alone.
std::string Root::AutoName() {
  const std::string prefix = Property(kNot).Get() ? "NOT " : "";
  const int32_t kind = Property(kAnimationCriteria).Get();
  ScriptFunctionLocal<ScriptText> enumeration;
  ScriptFunctionLocal<ScriptText> interval;
  switch (kind) {
    case kValueCriteria: {
      const std::string value = MemberName("ANIMATION_VALUE", Property(kAnimationValue).Get());
      // The member name takes the place of the value name in the interval text, so the limits are
      // worded the same way here as for the play time kinds below.
      CallFor(interval, kFormatInterval, ScriptText(value.c_str()));
      return "criteria: " + prefix + TextOf(interval.Get());
    }
    case kActionCriteria:
      CallFor(enumeration, projectanimationlib::kAnimationActionEnumName);
      return "criteria: " + prefix + "ACTION " + MemberName(enumeration.Get(), Property(kAnimationAction).Get());
    case kEnumCriteria:
      CallFor(enumeration, projectanimationlib::kAnimationEnumEnumName, Property(kAnimationEnum).Get());
      return "criteria: " + prefix + MemberName(enumeration.Get(), Property(kAnimationEnumValue).Get());
    case kEventCriteria:
      return "criteria: " + prefix + "EVENT " + MemberName("ANIMATION_EVENT", Property(kAnimationEvent).Get());
    case kAnimPlayDoneCriteria: return "criteria: " + prefix + "ANIM PLAY DONE";
    case kForceAnimCriteria: return "criteria: " + prefix + "FORCE ANIM";
    case kAnyOfCriteria: return "criteria: ANY OF";
    case kAllOfCriteria: return "criteria: ALL OF";
    default: break;
  }
  // The value kind has already returned from the switch, so what passes here is the range of play
  // time and position kinds. Their measure is the criterion kind itself, which is why kind is
  // looked up in ANIMATION_CRITERIA.
  if (!UsesInterval(kind)) return std::string();
  const std::string measure = MemberName("ANIMATION_CRITERIA", kind);
  CallFor(interval, kFormatInterval, ScriptText(measure.c_str()));
  return "criteria: " + prefix + TextOf(interval.Get());
}

// Filters every property first and builds the name afterwards, so the name is formed from settings
// the filtering has already adjusted.
void Root::OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
  for (int32_t k = 0; k < p.Size(); ++k) {
    const ScriptPropertyInstance instance = p[k];
    const std::string name = TextOf(instance.propertyname().Get());
    bool shown = false;
    // Engine properties follow the rule shared through animationlib; only the script's own
    // properties depend on the criterion kind.
    if (instance.engineproperty().Get()) {
      HANDLER_CALL_FOR(shown, animationlib::kAnimationEnginePropertyExposed, ScriptText(name.c_str()));
    } else {
      shown = FilterScriptProperty(name, instance);
    }
    // Checked before the result is stored, because an abandoned call leaves no valid answer in
    // shown.
    if (Abandoned()) return;
    instance.enabled() = shown;
  }
  const std::string name = AutoName();
  if (Abandoned()) return;
  // Any other kind keeps the automatic name it has.
  if (!name.empty()) PropertyOf(Self(), kAutoNameProperty) = ScriptText(name.c_str());
  // Runs after the automatic name has been assigned, and also when AutoName returned nothing and
  // the old name stayed.
  HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
}

}  // namespace
}  // namespace animationcriteria

Script* RegisterAnimationCriteriaScript(int moduleIndex) {
  using namespace animationcriteria;
  // No parent class is named in this header, so the entries are plain registrations and none is
  // marked as an override.
  return RegisterScriptModule<AnimationCriteria>(
      ScriptModuleHeader("AnimationCriteria", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                      // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                  // 1
          On<&Root::OnAddCriteria>(kAddCriteria),                                 // 2
          Function(kFindClosestRelevantParent, kAccessPrivate),                   // 3
          Function(kInit, kAccessPrivate),                                        // 4
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 5
          Function(kFormatInterval, kAccessPrivate),                              // 6
      });
}
