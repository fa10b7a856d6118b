// AnimationTransition (module 322): registers with the state or group above
// it, takes over its target state's criteria once the graph is complete, and
// derives the sorted sync-marker lists the controller maps play positions
// through.
#include "game/animationcontrol/animationtransition_qrx.h"

#include <string>

#include "game/animationcontrol/animationcriteria_qrx.h"
#include "game/animationcontrol/animationevent_qrx.h"
#include "game/animationcontrol/animationgraph.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/graphancestors.h"
#include "game/libraries/stringlib_qrx.h"

namespace animationtransition {

using Tr = AnimationTransition;
const Tr::Property<int32_t> kAnimationSystemType{"m_iAnimationSystemType:integer", "4", nullptr, 3};
// Filled from two sides: OnAddCriteria appends what is sent to the transition, and
// OnInitializeExternal adds the target state's criteria. Both look an entry up first, so the list
// holds no duplicates.
const Tr::Property<ScriptList<EntityRef>> kCriteriaList{"m_eCriteriaList:list(entity)", nullptr, nullptr, 3};
const Tr::Property<EntityRef> kToState{"m_eToState:entity", nullptr, "control=entityref|mode=rel|caption=Transition to state", 3};
const Tr::Property<bool> kFallback{"m_tFallback:truth", "false", "control=truth|caption=Fallback transition?", 3};
// Here the override flags only decide whether the value declared after each is enabled in
// OnFilterExposedProperties; switching a flag off does not reset that value.
const Tr::Property<bool> kOverrideEaseIn{"m_tOverrideEaseIn:truth", "false", "control=truth|caption=Override Ease In?", 3};
const Tr::Property<float> kEaseInDuration{"m_neaseinduration:number", "0.000000",
                                          "control=slider|min=0.0|max=2.0|caption=Ease In Duration", 3};
const Tr::Property<bool> kOverridePlayPos{"m_tOverridePlayPos:truth", "false", "control=truth|caption=Override Start PlayPos?", 3};
const Tr::Property<float> kPlayPos{"m_nplaypos:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Start PlayPos", 3};
const Tr::Property<bool> kSuperSyncPos{"m_tSuperSyncPos:truth", "false", "control=truth|caption=Sync PlayPos?", 3};
// Stringizes k into both name and caption, so k must be a plain digit. The default of -1 lies
// below the slider range and marks a pair as unset.
#define VELMAR_SYNC_MARKER_PAIR(k)                                                                                 \
  {"m_nsupersynclocal" #k ":number", "-1.000000", "control=slider|min=0.0|max=1.0|caption=Sync marker " #k " (local)", 3}, \
  {"m_nsupersyncremote" #k ":number", "-1.000000", "control=slider|min=0.0|max=1.0|caption=Sync marker " #k " (remote)", 3}
// Local and remote entries alternate: pair 1 sits at indices 0 and 1, pair 8 at 14 and 15.
const Tr::Property<float> kSyncMarkers[2 * kMarkerPairs] = {
    VELMAR_SYNC_MARKER_PAIR(1), VELMAR_SYNC_MARKER_PAIR(2), VELMAR_SYNC_MARKER_PAIR(3), VELMAR_SYNC_MARKER_PAIR(4),
    VELMAR_SYNC_MARKER_PAIR(5), VELMAR_SYNC_MARKER_PAIR(6), VELMAR_SYNC_MARKER_PAIR(7), VELMAR_SYNC_MARKER_PAIR(8),
};
#undef VELMAR_SYNC_MARKER_PAIR
// The two lists run in parallel: the same index in both belongs to one marker pair, so any
// reordering must be applied to both.
const Tr::Property<ScriptList<float>> kSuperSyncLocal{"m_nSuperSyncLocal:list(number)", nullptr, nullptr, 3};
const Tr::Property<ScriptList<float>> kSuperSyncRemote{"m_nSuperSyncRemote:list(number)", nullptr, nullptr, 3};
const Tr::Property<float> kSuperSyncMin{"m_nSuperSyncMin:number", nullptr, nullptr, 3};
const Tr::Property<float> kSuperSyncMax{"m_nSuperSyncMax:number", nullptr, nullptr, 3};
const Tr::Property<ScriptList<EntityRef>> kEventList{"m_eEventList:list(entity)", nullptr, nullptr, 3};

// Collects the set markers from the first on (the first unset one ends the
// run), clears every pair past them, and sorts the run by local position.
void T::UpdateSuperSync() {
  // Both lists are rebuilt from empty, because this runs at initialization and again on each
  // property filter pass; without the clear, markers would pile up.
  Property(kSuperSyncLocal).Clear();
  Property(kSuperSyncRemote).Clear();
  // With sync off nothing is collected, n stays 0, and the loop below resets all the pairs to -1,
  // so switching the flag off discards the entered markers.
  if (Property(kSuperSyncPos).Get()) {
    // Only the local value decides whether a pair counts, and 0.0 counts as set. Locals 0.2, 0.6,
    // -1, 0.9 give two entries; pair 4 is then wiped along with pair 3.
    for (int k = 1; k <= kMarkerPairs && Property(LocalMarker(k)).Get() >= 0.0f; ++k) {
      Property(kSuperSyncLocal).PushBack(Property(LocalMarker(k)).Get());
      Property(kSuperSyncRemote).PushBack(Property(RemoteMarker(k)).Get());
    }
  }
  const int32_t n = Property(kSuperSyncLocal).Size();
  for (int k = n + 1; k <= kMarkerPairs; ++k) {
    Property(LocalMarker(k)) = -1.0f;
    Property(RemoteMarker(k)) = -1.0f;
  }
  // An empty list has no first or last element to read below; minimum and maximum then keep their
  // former values.
  if (n == 0) return;
  // The sort must act on the stored lists themselves, since the next lines take their ends as
  // minimum and maximum. The numbered marker properties keep the order in which they were entered.
  HANDLER_CALL(kBubbleSort, Property(kSuperSyncLocal).Get(), Property(kSuperSyncRemote).Get());
  Property(kSuperSyncMin) = Property(kSuperSyncLocal).Get()[0].Get();
  Property(kSuperSyncMax) = Property(kSuperSyncLocal).Get()[n - 1].Get();
}

// Stable: only a strictly smaller right neighbour swaps; the mirror list
// follows every swap.
void T::BubbleSort(ScriptList<float> nList, ScriptList<float> nMirrorList) {
  // ileft is the number of neighbour pairs to compare. It drops by one before each pass, which
  // keeps i + 1 inside the list and leaves out the tail already in place. Local 0.6, 0.2, 0.4 with
  // mirror 0.1, 0.5, 0.9 becomes 0.2, 0.4, 0.6 with 0.5, 0.9, 0.1 in the first pass; the second
  // swaps nothing and ends the loop.
  int32_t ileft = nList.Size();
  bool tbubble = true;
  while (tbubble) {
    tbubble = false;
    ileft = ileft - 1;
    // Lists of zero or one element leave here before any element is read.
    if (ileft <= 0) return;
    for (int32_t i = 0; i < ileft; ++i) {
      if (!(nList[i + 1].Get() < nList[i].Get())) continue;
      const float n = nList[i].Get();
      nList[i] = nList[i + 1].Get();
      nList[i + 1] = n;
      // The mirror list is indexed without a check of its own, so it must be at least as long as
      // nList.
      const float m = nMirrorList[i].Get();
      nMirrorList[i] = nMirrorList[i + 1].Get();
      nMirrorList[i + 1] = m;
      tbubble = true;
    }
  }
}

// The first graph node above decides: a state or a group takes the
// transition, any other kind leaves it unregistered.
void T::AddToClosestState() {
  const EntityRef e = animationgraph::NearestGraphAncestor(*this, EntityRef(Self()));
  if (!e.Get()) return;
  const int32_t kind = PropertyOf(e, animationgraph::kSystemType).Get();
  if (kind == animationgraph::kStateNode || kind == animationgraph::kStateGroupNode) {
    HANDLER_SEND(e, kAddTransition, EntityRef(Self()));
  }
}

void T::Init() {
  HANDLER_CALL(kAddToClosestState);
  HANDLER_CALL(kUpdateSuperSync);
}

namespace {

struct Root : Tr::Block<Root> {
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(int32_t, _forinlistvarindex0_);
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    // The body never finishes; it goes back to waiting whenever the wait returns, and the block's
    // work is done in the message handlers.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  void OnAddEvent(EntityRef eEvent) {
    // A repeated event is ignored, so the list keeps the order of first arrival.
    if (Property(kEventList).Find(eEvent) < 0) Property(kEventList).PushBack(eEvent);
  }
  void OnInitializeLocal() { HANDLER_CALL(kInit); }
  // A target state's criteria join the transition's own (each once); a
  // target group adds nothing.
  void OnInitializeExternal() {
    const EntityRef target = Property(kToState);
    if (!target.Get()) return;
    // Stays false unless the target reports the property. The test below then stops before reading
    // the kind from an entity that has none.
    bool typed = false;
    HANDLER_ASK(typed, target, kHasPropertyMessage, ScriptText(animationgraph::kSystemTypeName));
    if (!typed || PropertyOf(target, animationgraph::kSystemType).Get() != animationgraph::kStateNode) return;
    const ScriptList<EntityRef> criteria = PropertyOf(target, animationgraph::kCriteriaList);
    for (_forinlistvarindex0_ = 0; _forinlistvarindex0_ < criteria.Size(); _forinlistvarindex0_ = _forinlistvarindex0_ + 1) {
      e = criteria[_forinlistvarindex0_].Get();
      // The transition's own criteria keep their places; the target's new ones go to the end.
      if (Property(kCriteriaList).Find(e.Get()) < 0) Property(kCriteriaList).PushBack(e.Get());
    }
  }
  void OnAddCriteria(EntityRef eCriteria) {
    if (Property(kCriteriaList).Find(eCriteria) < 0) Property(kCriteriaList).PushBack(eCriteria);
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p);
  std::string Text(const ScriptText& t) { return t.CStr() ? t.CStr() : ""; }
};

// Marker k's pair number from a property name, 0 when it names no marker.
int MarkerOf(const std::string& name) {
  for (const char* prefix : {"m_nsupersynclocal", "m_nsupersyncremote"}) {
    const std::string p = prefix;
    // The name must be exactly one digit longer than the prefix: "m_nsupersynclocal3" gives 3,
    // while a name ending in 12 gives 0. More than eight pairs would need this test changed too.
    if (name.size() == p.size() + 1 && name.compare(0, p.size(), p) == 0 && name.back() >= '1' && name.back() <= '8') {
      return name.back() - '0';
    }
  }
  return 0;
}

void Root::OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
  // Refreshes the lists first, because the name and the marker fields below depend on the current
  // minimum, maximum and count.
  HANDLER_CALL(kUpdateSuperSync);
  ScriptFunctionLocal<ScriptText> target;
  HANDLER_CALL_FOR(target, stringlib::kDebugNodeName, Property(kToState).Get());
  std::string name = "trans to " + Text(target.Get());
  PropertyOf(Self(), kAutoNameProperty) = ScriptText(name.c_str());
  if (Property(kSuperSyncPos).Get()) {
    ScriptFunctionLocal<ScriptText> low;
    ScriptFunctionLocal<ScriptText> high;
    HANDLER_CALL_FOR(low, stringlib::kFormatNum, Property(kSuperSyncMin).Get());
    HANDLER_CALL_FOR(high, stringlib::kFormatNum, Property(kSuperSyncMax).Get());
    name = Text(PropertyOf(Self(), kAutoNameProperty).Get()) + " (sync " + Text(low.Get()) + "-" + Text(high.Get()) + ")";
    PropertyOf(Self(), kAutoNameProperty) = ScriptText(name.c_str());
  }
  if (Property(kToState).Get().Get()) HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));

  const bool sync = Property(kSuperSyncPos).Get();
  const int32_t set = Property(kSuperSyncLocal).Size();
  for (int32_t k = 0; k < p.Size(); ++k) {
    const ScriptPropertyInstance r = p[k];
    const std::string field = Text(r.propertyname().Get());
    // Engine properties are decided by the animation library alone. A script property that matches
    // none of the branches keeps the enabled state it came with.
    if (r.engineproperty().Get()) {
      bool exposed = false;
      HANDLER_CALL_FOR(exposed, animationlib::kAnimationEnginePropertyExposed, r.propertyname().Get());
      r.enabled() = exposed;
    } else if (field == "m_neaseinduration") {
      r.enabled() = Property(kOverrideEaseIn).Get();
    } else if (field == "m_nplaypos") {
      r.enabled() = Property(kOverridePlayPos).Get();
    } else if (const int marker = MarkerOf(field)) {
      // Shows the set markers plus the next free one: with two set, marker 3 passes (1 < 2) and
      // marker 4 does not (2 < 2); with none set, only marker 1 shows.
      r.enabled() = sync && marker - 2 < set;
    }
  }
}

}  // namespace
}  // namespace animationtransition

Script* RegisterAnimationTransitionScript(int moduleIndex) {
  using namespace animationtransition;
  static const ScriptLocalDecl kSortLocals[] = {{"tbubble", "truth"}, {"ileft", "integer"}, {"i", "integer"}, {"n", "number"}};
  static const ScriptLocalDecl kClosestLocals[] = {{"e", "entity"}};
  return RegisterScriptModule<AnimationTransition>(
      ScriptModuleHeader("AnimationTransition", moduleIndex).Base("Node"),
      {
          Function(kUpdateSuperSync, kAccessPrivate),                                        // 0
          Function(kBubbleSort, kSortLocals, kAccessPrivate),                                // 1
          RootBlock<Root>(),                                                                 // 2
          On<&Root::OnAddEvent>(animationevent::kAddEvent),                                  // 3
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                             // 4
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),                       // 5
          On<&Root::OnAddCriteria>(animationcriteria::kAddCriteria),                         // 6
          Function(kAddToClosestState, kClosestLocals, kAccessPrivate),                      // 7
          Function(kInit, kAccessPrivate),                                                   // 8
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),             // 9
      });
}
