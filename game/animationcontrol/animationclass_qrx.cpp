// AnimationClass (module 278): the root node of an animation graph. It keeps
// its registry slot in AnimationLib's class list, collects its states by
// State ID and its override states (or their outermost groups), and runs the
// editor's checks for transitions that leave the class and for disabled
// states.
#include "game/animationcontrol/animationclass_qrx.h"

#include "game/animationcontrol/animationgraph.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/common/enginemessages.h"
#include "game/libraries/listlib_qrx.h"
#include "libs/toolbox/logsink.h"

namespace animationclass {

using A = AnimationClass;
const A::Property<int32_t> kSystemType{"m_iAnimationSystemType:integer", "5", nullptr, 3};
// Also the index of this class in AnimationLib's class list, where OnDeinitialize looks for it.
const A::Property<int32_t> kClassId{"m_iclassid:integer", nullptr, "control=autodropdown|items=CHARACTER_ANIMATIONS|caption=animation id", 3};
const A::Property<float> kSpeedFactor{"m_nspeedfactor:number", "1.000000", "control=slider|min=0.0|max=4.0|caption=Speed factor", 3};
const A::Property<EntityRef> kDefaultAnimState{"m_edefaultanimstate:entity", nullptr, "control=entityref|caption=Default state", 3};
const A::Property<EntityRef> kSafetyAnimState{ScriptPropertyId{kSafetyAnimStateId}, nullptr, "control=entityref|caption=safety state", 3};
const A::Property<bool> kTransitionIntegrityButton{"_btransitionintegrity:truth", nullptr, "control=button|msg=button_trantision_integrity|name=Check|caption=Transition Integrity", 3};
const A::Property<bool> kDisabledTestButton{"_bdisabledtest:truth", nullptr, "control=button|msg=button_disabled_test|name=Check|caption=List disabled States", 3};
// Holds single states and outermost groups side by side, so a reader has to expect both kinds.
const A::Property<ScriptList<EntityRef>> kOverrideStatesList{"m_eoverridestateslist:list(entity)", nullptr, nullptr, 3};
// Indexed directly by State ID. Unused IDs hold empty references, and entry 0 is never filled
// because 0 means no ID.
const A::Property<ScriptList<EntityRef>> kStateIdList{ScriptPropertyId{kStateIdListId}, nullptr, nullptr, 0};

namespace {

using namespace animationgraph;

// State IDs are ANIMATION_STATE values; a larger one is refused rather than
// growing the table without bound.
const int32_t kStateIdLimit = 65536;
// Group links are designer data: a loop among them must not hang the walk.
const int kGroupDepthLimit = 1024;

// Start-up registration and the two editor checks. Both checks walk the tree below the class and
// pass a select flag from node to node: true means that nothing has been found yet and the next
// finding is to be selected. The first finding clears it, so at most one node is selected in a
// walk.
struct ClassFunctions : A::Functions<ClassFunctions> {
  void Init(ScriptReply<bool> out);
  void TestTransitionIntegrity(ScriptReply<bool> out, EntityRef eTransition, EntityRef eRoot, bool tSelect);
  void TestIntegrityRecursive(ScriptReply<bool> out, EntityRef eNode, EntityRef eRootNode, bool tSelect);
  void ListDisabledStates(ScriptReply<bool> out, EntityRef eState, bool tSelect);
  void ListDisabledStatesRecursive(ScriptReply<bool> out, EntityRef eNode, bool tSelect);
  bool NodeOfType(EntityRef e, int32_t type);
};
using F = ClassFunctions;
constexpr ScriptFunctionRef<&F::Init> kInit{"Init():truth"};
constexpr ScriptFunctionRef<&F::TestTransitionIntegrity> kTestTransitionIntegrityFn{"TestTransitionIntegrity(eTransition:entity,eRoot:entity,tSelect:truth):truth"};
constexpr ScriptFunctionRef<&F::TestIntegrityRecursive> kTestIntegrityRecursive{"TestIntegrityRecursive(eNode:entity,eRootNode:entity,tSelect:truth):truth"};
constexpr ScriptFunctionRef<&F::ListDisabledStates> kListDisabledStatesFn{"ListDisabledStates(eState:entity,tSelect:truth):truth"};
constexpr ScriptFunctionRef<&F::ListDisabledStatesRecursive> kListDisabledStatesRecursive{"ListDisabledStatesRecursive(eNode:entity,tSelect:truth):truth"};

// The text must stay equal to the msg= entry of kTransitionIntegrityButton, spelling included,
// because that entry names the message the button sends.
constexpr ScriptMessage<void()> kButtonTransitionIntegrity{"button_trantision_integrity"};
constexpr ScriptMessage<void()> kButtonDisabledTest{"button_disabled_test"};

// Asks for the type property first, since a logical child need not be a graph node. It uses plain
// Ask where the handlers use HANDLER_ASK, so callers test Abandoned() before they act on the
// result.
bool F::NodeOfType(EntityRef e, int32_t type) {
  bool typed = false;
  Ask(typed, e, kHasPropertyMessage, kSystemTypeName);
  return typed && PropertyOf(e, animationgraph::kSystemType).Get() == type;
}

void F::Init(ScriptReply<bool> out) {
  // Hands the library's class list, this node's id and the node itself to the list helper.
  // OnDeinitialize later expects the entry at the same id.
  HANDLER_CALL(listlib::kEntityListRegisterEntity, PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kAnimationClassList),
               Property(kClassId).Get(), EntityRef(Self()));
  out = true;
}

// A transition passes if its target state has eRoot as its class ancestor; one without a target
// fails. Passing returns the flag unchanged, while failing returns false after selecting the
// transition if the flag was still set.
void F::TestTransitionIntegrity(ScriptReply<bool> out, EntityRef eTransition, EntityRef eRoot, bool tSelect) {
  const EntityRef target = PropertyOf(eTransition, kToState).Get();
  EntityRef targetClass;
  // The ancestor is looked up only for a real target; otherwise targetClass stays empty.
  if (target.Get()) HANDLER_CALL_FOR(targetClass, animationlib::kFindAncestor, target, int32_t{kClassNode});
  if (target.Get() && targetClass.Get() == eRoot.Get()) {
    out = tSelect;
    return;
  }
  if (tSelect) HANDLER_CALL(kEditorSelectNodeBuiltin, eTransition, true);
  out = false;
}

// Visits the node first and then its children in sibling order, handing the flag from each call to
// the next. With two faulty transitions and tSelect true, the first is selected and turns the flag
// false, so the second is only passed over. The walk still goes through the remaining nodes after
// a finding.
void F::TestIntegrityRecursive(ScriptReply<bool> out, EntityRef eNode, EntityRef eRootNode, bool tSelect) {
  bool select = tSelect;
  const bool transition = NodeOfType(eNode, kTransitionNode);
  if (Abandoned()) return;
  if (transition) HANDLER_CALL_FOR(select, kTestTransitionIntegrityFn, eNode, eRootNode, select);
  for (EntityRef child = PropertyOf(eNode, kFirstLogicalChildProperty).Get(); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    HANDLER_CALL_FOR(select, kTestIntegrityRecursive, child, eRootNode, select);
  }
  out = select;
}

void F::ListDisabledStates(ScriptReply<bool> out, EntityRef eState, bool tSelect) {
  // Scene nodes and physics actors have an enabled flag; anything else counts as enabled.
  bool flagged = false;
  HANDLER_ASK(flagged, eState, kHasPropertyMessage, "enabled");
  // The flag is read only where the property exists, so a node without one is never reported.
  const bool enabled = !flagged || PropertyOf(eState, kEnabledProperty).Get();
  // Selects only while the flag is still set, then returns false so that later disabled states
  // leave the selection alone.
  if (!enabled && tSelect) {
    HANDLER_CALL(kEditorSelectNodeBuiltin, eState, true);
    out = false;
    return;
  }
  out = tSelect;
}

// The same walk as TestIntegrityRecursive, but testing states. The children of a disabled state
// are visited too.
void F::ListDisabledStatesRecursive(ScriptReply<bool> out, EntityRef eNode, bool tSelect) {
  bool select = tSelect;
  const bool state = NodeOfType(eNode, kStateNode);
  if (Abandoned()) return;
  if (state) HANDLER_CALL_FOR(select, kListDisabledStatesFn, eNode, select);
  for (EntityRef child = PropertyOf(eNode, kFirstLogicalChildProperty).Get(); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    HANDLER_CALL_FOR(select, kListDisabledStatesRecursive, child, select);
  }
  out = select;
}

// The message side of the class node. States announce themselves through OnAddState, which fills
// the tables that OnGetStateEntity reads.
struct Root : A::Block<Root> {
  SCRIPT_LOCAL(EntityRef, egroup);
  SCRIPT_LOCAL(int32_t, i);
  // Only waits; all the work is done in the handlers.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { HANDLER_CALL(kInit); }
  // Only the class that holds the slot empties it: a later class with the
  // same id keeps its registration.
  void OnDeinitialize() {
    auto classes = PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kAnimationClassList);
    const int32_t id = Property(kClassId).Get();
    // The bounds come first, as the id may lie outside the list. If two classes share id 7 and the
    // second has taken the slot, the first one finds a foreign entity there and leaves it.
    if (id < 0 || id >= classes.Size() || classes[id].Get().Get() != Self()) return;
    classes[id] = EntityRef();
  }
  void OnAddState(EntityRef eState) {
    // Done before the ID checks, so an override state without an ID, or with a refused one, still
    // gets into the override list.
    if (PropertyOf(eState, kOverrideState).Get()) AddOverrideState(eState);
    const int32_t id = PropertyOf(eState, kStateId).Get();
    // 0 means the state has no ID, which is allowed and needs no log line.
    if (id == 0) return;
    // Has to precede the growing loop: a negative ID would become a bad index, and a huge one
    // would pad the table up to its own size.
    if (id < 0 || id >= kStateIdLimit) {
      FormLogLine("AnimationClass: State ID %d is outside the state table\n", id);
      return;
    }
    while (Property(kStateIdList).Size() <= id) Property(kStateIdList).PushBack(EntityRef());
    // The first state with an ID keeps the entry and later ones are ignored. ID 5 on an empty
    // table first grows it to six entries, of which 0 to 4 stay empty.
    if (!Property(kStateIdList)[id].Get().Get()) Property(kStateIdList)[id] = eState;
  }
  // A state without a group is listed itself. One inside groups is represented by the outermost
  // group, listed once however many of its states arrive: with a state in group G1 and G1 in group
  // G2, only G2 is added.
  void AddOverrideState(EntityRef eState) {
    EntityRef group = PropertyOf(eState, kAnimStateGroup).Get();
    if (!group.Get()) {
      Property(kOverrideStatesList).PushBack(eState);
      return;
    }
    // Looks one link ahead, so group is never empty after the loop. If the links form a loop, the
    // walk ends at the depth limit and the group reached by then is used.
    for (int depth = 0; depth < kGroupDepthLimit && PropertyOf(group, kAnimStateGroup).Get().Get(); ++depth) {
      group = PropertyOf(group, kAnimStateGroup).Get();
    }
    if (Property(kOverrideStatesList).Find(group) < 0) Property(kOverrideStatesList).PushBack(group);
  }
  void OnGetStateEntity(ScriptReply<EntityRef> out, int32_t iStateID) {
    const ScriptList<EntityRef> states = Property(kStateIdList);
    // 0, negative and too large IDs give an empty reference, just like a gap inside the table, so
    // callers need only one test.
    out = iStateID > 0 && iStateID < states.Size() ? states[iStateID].Get() : EntityRef();
  }
  void OnButtonTransitionIntegrity() { OnTestTransitionIntegrity(false); }
  void OnButtonDisabledTest() { OnListDisabledStates(false); }
  void OnTestTransitionIntegrity(bool tAutoSelect) {
    bool none = false;
    // The class is both the start of the walk and the root that targets must belong to. The
    // returned flag is dropped, as the selection is the result that counts.
    HANDLER_CALL_FOR(none, kTestIntegrityRecursive, EntityRef(Self()), EntityRef(Self()), tAutoSelect);
  }
  void OnListDisabledStates(bool tAutoSelect) {
    bool none = false;
    HANDLER_CALL_FOR(none, kListDisabledStatesRecursive, EntityRef(Self()), tAutoSelect);
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    for (int32_t k = 0; k < p.Size(); ++k) {
      const ScriptPropertyInstance instance = p[k];
      // Only engine properties are filtered here; the class's own properties keep the flags they
      // came with.
      if (!instance.engineproperty().Get()) continue;
      bool exposed = false;
      HANDLER_CALL_FOR(exposed, animationlib::kAnimationEnginePropertyExposed, instance.propertyname().Get());
      instance.enabled() = exposed;
    }
  }
};

}  // namespace
}  // namespace animationclass

Script* RegisterAnimationClassScript(int moduleIndex) {
  using namespace animationclass;
  // The trailing numbers are places in this list, so inserting a member in the middle would
  // renumber those after it.
  return RegisterScriptModule<AnimationClass>(
      ScriptModuleHeader("AnimationClass", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                      // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                  // 1
          On<&Root::OnDeinitialize>(kDeinitializeMessage),                        // 2
          On<&Root::OnAddState>(kAddState),                                       // 3
          On<&Root::OnGetStateEntity>(animationclass::kGetStateEntity),                           // 4
          Function(kInit, kAccessPrivate),                                        // 5
          Function(kTestTransitionIntegrityFn, kAccessPrivate),                   // 6
          Function(kTestIntegrityRecursive, kAccessPrivate),                      // 7
          Function(kListDisabledStatesFn, kAccessPrivate),                        // 8
          Function(kListDisabledStatesRecursive, kAccessPrivate),                 // 9
          On<&Root::OnButtonTransitionIntegrity>(kButtonTransitionIntegrity),     // 10
          On<&Root::OnButtonDisabledTest>(kButtonDisabledTest),                   // 11
          On<&Root::OnTestTransitionIntegrity>(kTestTransitionIntegrity),         // 12
          On<&Root::OnListDisabledStates>(kListDisabledStates),                   // 13
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 14
      });
}
