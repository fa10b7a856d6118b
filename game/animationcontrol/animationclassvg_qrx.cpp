// AnimationClassVG (module 386): the project's animation class. Beside
// AnimationClass it keeps the marked state groups per State ID, finds the
// reference character editors preview the class with, runs the foot-step
// analysis over its project states one state per stop-mode frame, and walks
// its animation slots for a root-motion diagnostic.
#include "game/animationcontrol/animationclass_qrx.h"
#include "game/animationcontrol/projectanimationlib_qrx.h"

#include "game/characters/characterdef_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "libs/toolbox/logsink.h"

namespace animationclass {

using V = AnimationClassVG;
const V::Property<int32_t> kReferenceCharacterType{ScriptPropertyId{kReferenceCharacterTypeId}, "-1", "control=autodropdown|items=CHARACTER_TYPES", 3};
const V::Property<int32_t> kAnimationModelType{"m_ianimationmodeltype:integer", "0", "control=autodropdown|items=OPPONENT_MODEL_TYPE|caption=Model Type", 3};
const V::Property<ScriptList<ScriptList<EntityRef>>> kMarkedStateGroupList{ScriptPropertyId{kMarkedStateGroupListId}, nullptr, nullptr, 3};
// Nothing in this class's code writes to this list; OnInitializeLocal pushes its value as the
// starting content of every row of the marked-group table.
const V::Property<ScriptList<EntityRef>> kEmptyList{"_elist:list(entity)", nullptr, nullptr, 3};
// The msg text has to stay identical to the name in kButtonAutoFootSteps, because that message is
// what OnButtonAutoFootSteps is registered under. The 1m debug button depends on kCommand1mDebug
// in the same way.
const V::Property<bool> kAutoFootStepsButton{"_bautofootsteps:truth", nullptr, "control=button|name=Analyze foot steps|msg=button_auto_foot_steps", 3};
// Work queue of the foot-step analysis: FindAutoFootStepStates appends to it and OnStopModeUpdate
// takes entries from the front, so an empty list means that no analysis is pending.
const V::Property<ScriptList<EntityRef>> kAutoFootStepList{"_eautofootsteplist:list(entity)", nullptr, nullptr, 3};
const V::Property<ScriptList<EntityRef>> kFootStepFragmentList{ScriptPropertyId{kFootStepFragmentListId}, nullptr, nullptr, 3};
const V::Property<bool> k1mDebugButton{ScriptPropertyId{k1mDebugButtonId}, nullptr, "control=button|name=1m debug|msg=command_1m_debug", 3};

namespace {

// The project state group's "State ID"; the project controller's class id.
const ScriptNamedProperty<int32_t> kStateGroupId{"m_istategroupid:integer"};
const ScriptNamedProperty<int32_t> kControllerClassId{"m_ianimationclassid:integer"};
// The marked-group table is as long as the project's State IDs; a larger
// count from the library is refused.
const int32_t kMarkedTableLimit = 65536;

constexpr ScriptMessage<void(ScriptList<EntityRef>)> kFootstepAnalyze{"command_footstep_analyze(eList:list(entity))"};
constexpr ScriptMessage<EntityRef(int32_t)> kGetOverrideModel{"command_get_override_model(iCharacterType:integer):entity"};
constexpr ScriptMessage<void()> kButtonAutoFootSteps{"button_auto_foot_steps"};
constexpr ScriptMessage<void()> kCommand1mDebug{"command_1m_debug"};
// FragmentNode: saves the fragment (an editor service; nothing in the game).
constexpr ScriptMessage<void()> kSaveFragment{"Save"};
// AnimSlot's track queries.
constexpr ScriptMessage<int32_t(ScriptText)> kGetTrackIndex{"GetTrackIndexFromName(string):integer"};
constexpr ScriptMessage<Vector(int32_t, float)> kGetTrackPos{"GetTrackPosAtGivenTime(integer,number):vector"};
constexpr ScriptMessage<float()> kGetDuration{"GetDuration:number"};

// The search and diagnostic functions are script functions: each is paired below with a reference
// whose text repeats its parameter and return types, so a changed C++ signature needs the same
// change in that text. The recursive ones call themselves through these references. Has and
// DefOfThisClass are plain C++ helpers and have no reference.
struct VGFunctions : V::Functions<VGFunctions> {
  void FindCharacterDef(ScriptReply<EntityRef> out, EntityRef eWhere, int32_t iCharacterType);
  void FindCharacterDefFromAnimationClass(ScriptReply<EntityRef> out, EntityRef eWhere);
  void FindLevelSceneCtrl(ScriptReply<EntityRef> out, EntityRef eWhere);
  void FindAutoFootStepStates(EntityRef e);
  void Debug1mAnimation(EntityRef e);
  // Equal means that the distance between the two points is under 0.001, so small differences on
  // several axes add up. The test is strict, and a NaN component gives false.
  void vequal(ScriptReply<bool> out, Vector v1, Vector v2) { out = (v1 - v2).Length() < 0.001f; }
  // Despite its name this is true when the numbers are nearly equal. Testing the difference in
  // both directions replaces an absolute value: 1.0 against 1.0005 passes both tests, while 1.0
  // against 1.002 gives 0.002 in the second and fails.
  void nequal(ScriptReply<bool> out, float n1, float n2) { out = n1 - n2 < 0.001f && n2 - n1 < 0.001f; }

  bool Has(EntityRef e, const ScriptMessage<bool(ScriptText)>& test, const char* name);
  bool DefOfThisClass(EntityRef e);
};
using G = VGFunctions;
constexpr ScriptFunctionRef<&G::FindCharacterDef> kFindCharacterDef{"FindCharacterDef(eWhere:entity,iCharacterType:integer):entity"};
constexpr ScriptFunctionRef<&G::FindCharacterDefFromAnimationClass> kFindCharacterDefFromAnimationClass{"FindCharacterDefFromAnimationClass(eWhere:entity):entity"};
constexpr ScriptFunctionRef<&G::FindLevelSceneCtrl> kFindLevelSceneCtrl{"FindLevelSceneCtrl(eWhere:entity):entity"};
constexpr ScriptFunctionRef<&G::FindAutoFootStepStates> kFindAutoFootStepStates{"FindAutoFootStepStates(e:entity)"};
constexpr ScriptFunctionRef<&G::Debug1mAnimation> kDebug1mAnimation{"Debug1mAnimation(e:entity)"};
constexpr ScriptFunctionRef<&G::vequal> kVequal{"vequal(v1:vector,v2:vector):truth"};
constexpr ScriptFunctionRef<&G::nequal> kNequal{"nequal(n1:number,n2:number):truth"};

template <typename Context>
EntityRef FirstChild(const Context& c, const EntityRef& e) {
  // A null entity yields a null child, so lookups can be nested without a check at each level, as
  // DefOfThisClass does.
  return e.Get() ? c.PropertyOf(e, kFirstLogicalChildProperty).Get() : EntityRef();
}
template <typename Context>
EntityRef NextSibling(const Context& c, const EntityRef& e) {
  // Unlike FirstChild this does not test for null; the loops here call it only with a child their
  // condition has just found to be non-null.
  return c.PropertyOf(e, kNextLogicalSiblingProperty).Get();
}

bool G::Has(EntityRef e, const ScriptMessage<bool(ScriptText)>& test, const char* name) {
  bool has = false;
  // The entity is asked only when it is non-null, so callers may pass the result of a failed
  // lookup and get false. The same helper serves the script, property and type queries, which
  // share one message signature.
  if (e.Get()) Ask(has, e, test, name);
  return has;
}

// A definition with a child whose model fragment's first grandchild is a
// controller of this class.
bool G::DefOfThisClass(EntityRef e) {
  // The script test comes first so that kModelFragment is read only from an entity that reports
  // the CharacterDef script. A definition without children is turned down even if its fragment
  // would match.
  if (!Has(e, kHasScriptMessage, "CharacterDef") || !FirstChild(*this, e).Get()) return false;
  const EntityRef controller = FirstChild(*this, FirstChild(*this, PropertyOf(e, characterdef::kModelFragment).Get()));
  // The property test guards the read after it: a first grandchild that is missing or has no class
  // id ends the check with false before the two ids are compared.
  return Has(controller, kHasPropertyMessage, "m_ianimationclassid") &&
         PropertyOf(controller, kControllerClassId).Get() == Property(kClassId).Get();
}

// Depth-first search that tests eWhere itself before its children, so the first match in tree
// order wins and a matching parent hides matches below it. A null eWhere, or a subtree without a
// match, replies with a null entity.
void G::FindCharacterDef(ScriptReply<EntityRef> out, EntityRef eWhere, int32_t iCharacterType) {
  if (Has(eWhere, kHasScriptMessage, "CharacterDef") && PropertyOf(eWhere, characterdef::kCharacterType).Get() == iCharacterType) {
    out = eWhere;
    return;
  }
  // Abandoned is tested before each child, so an abandoned call does not go on through the
  // remaining siblings.
  for (EntityRef child = FirstChild(*this, eWhere); child.Get() && !Abandoned(); child = NextSibling(*this, child)) {
    EntityRef found;
    HANDLER_CALL_FOR(found, kFindCharacterDef, child, iCharacterType);
    if (found.Get()) {
      out = found;
      return;
    }
  }
  out = EntityRef();
}

// Same walk as FindCharacterDef, but the match is made on this class's id through DefOfThisClass
// instead of on a character type. If several definitions use the class, the first in tree order is
// returned.
void G::FindCharacterDefFromAnimationClass(ScriptReply<EntityRef> out, EntityRef eWhere) {
  if (DefOfThisClass(eWhere)) {
    out = eWhere;
    return;
  }
  for (EntityRef child = FirstChild(*this, eWhere); child.Get() && !Abandoned(); child = NextSibling(*this, child)) {
    EntityRef found;
    HANDLER_CALL_FOR(found, kFindCharacterDefFromAnimationClass, child);
    if (found.Get()) {
      out = found;
      return;
    }
  }
  out = EntityRef();
}

void G::FindLevelSceneCtrl(ScriptReply<EntityRef> out, EntityRef eWhere) {
  if (Has(eWhere, kHasScriptMessage, "LevelSceneCtrl")) {
    out = eWhere;
    return;
  }
  for (EntityRef child = FirstChild(*this, eWhere); child.Get() && !Abandoned(); child = NextSibling(*this, child)) {
    EntityRef found;
    HANDLER_CALL_FOR(found, kFindLevelSceneCtrl, child);
    if (found.Get()) {
      out = found;
      return;
    }
  }
  out = EntityRef();
}

// Visits the whole subtree and does not stop at a match, so states nested below other states are
// queued too. Parents are queued before their children, and that is the order in which they are
// analyzed. The function only appends; the caller has to clear the list first.
void G::FindAutoFootStepStates(EntityRef e) {
  if (Has(e, kHasScriptMessage, "AnimationStateVG")) Property(kAutoFootStepList).PushBack(e);
  for (EntityRef child = FirstChild(*this, e); child.Get() && !Abandoned(); child = NextSibling(*this, child)) {
    HANDLER_CALL(kFindAutoFootStepStates, child);
  }
}

// Diagnostic only: the comparisons' results are not kept.
void G::Debug1mAnimation(EntityRef e) {
  // Entities of other types are not measured but their children are still visited, so slots are
  // found at any depth below the starting entity.
  if (Has(e, kIsOfTypeMessage, "AnimSlot")) {
    int32_t pivot = -1;
    int32_t bip = -1;
    Vector pivotPos(0.0f, 0.0f, 0.0f);
    Vector bipStart(0.0f, 0.0f, 0.0f);
    Vector bipEnd(0.0f, 0.0f, 0.0f);
    float duration = 0.0f;
    bool same = false;
    HANDLER_ASK(pivot, e, kGetTrackIndex, "GamePivot");
    HANDLER_ASK(bip, e, kGetTrackIndex, "Bip");
    HANDLER_ASK(pivotPos, e, kGetTrackPos, pivot, 0.0f);
    HANDLER_ASK(bipStart, e, kGetTrackPos, bip, 0.0f);
    HANDLER_ASK(duration, e, kGetDuration);
    // The duration has to be fetched before this query, because it is the time at which the end
    // position of the Bip track is sampled.
    HANDLER_ASK(bipEnd, e, kGetTrackPos, bip, duration);
    HANDLER_CALL_FOR(same, kNequal, pivotPos.y, 1.0f);
    // The height is replaced by 0 on both sides, so only the ground position counts. A start at
    // (0, 0.9, -0.2) becomes (0, 0, -0.2) and compares equal.
    HANDLER_CALL_FOR(same, kVequal, Vector(bipStart.x, 0.0f, bipStart.z), Vector(0.0f, 0.0f, -0.2f));
    HANDLER_CALL_FOR(same, kVequal, Vector(bipEnd.x, 0.0f, bipEnd.z), Vector(0.0f, 0.0f, -0.2f));
  }
  for (EntityRef child = FirstChild(*this, e); child.Get() && !Abandoned(); child = NextSibling(*this, child)) {
    HANDLER_CALL(kDebug1mAnimation, child);
  }
}

// The root block does its work in the message handlers; its body only waits, over and over. The
// locals edef, elevelscenectrl and e hold an EntityRef, which is why they are read with a double
// Get: the first takes the reference out of the local, the second tests the entity.
struct VGRoot : V::Block<VGRoot> {
  SCRIPT_LOCAL(EntityRef, egroup);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, edef);
  SCRIPT_LOCAL(EntityRef, elevelscenectrl);
  SCRIPT_LOCAL(EntityRef, e);
  // Second script local with the script name i; the C++ member needs a name of its own, so the
  // script name is given separately.
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // One entry per State ID from 0 to the project's largest, then the base's registration.
  void OnInitializeLocal() {
    // The value is used as the largest State ID and not as a count, hence the inclusive loop
    // below: 3 gives four rows, for ids 0 to 3, and a negative value gives an empty table.
    const int32_t largest = PropertyOf(ProjectAnimationLib::GetLibraryEntity(), projectanimationlib::kAnimationStateCount).Get();
    Property(kMarkedStateGroupList).Clear();
    // The table is cut off at the limit rather than left empty. With a largest id of 70000 the log
    // reports 70001, and rows 0 to 65535 are still created. A largest id of 65535 just fits and
    // logs nothing.
    if (largest >= kMarkedTableLimit) FormLogLine("AnimationClassVG: %d State IDs is too many to mark\n", largest + 1);
    for (int32_t k = 0; k <= largest && k < kMarkedTableLimit; ++k) {
      Property(kMarkedStateGroupList).PushBack(Property(kEmptyList).Get());
    }
    // Sent last, so the table already has its full size when the parent class's handler runs.
    // Groups marked before this handler are lost, since the table was cleared above.
    HANDLER_SEND_PARENT(kInitializeLocalMessage);
  }
  void OnGetReferenceChardef(ScriptReply<EntityRef> out) {
    HANDLER_CALL_FOR(out, kFindCharacterDefFromAnimationClass, BuiltinValueOf(kSceneValue));
  }
  void OnGetReferenceCharacter(ScriptReply<EntityRef> out);
  // A State ID outside the table (above the largest, or negative) marks nothing.
  void OnAddMarkedStateGroup(EntityRef eStateGroup) {
    const int32_t id = PropertyOf(eStateGroup, kStateGroupId).Get();
    if (id < 0 || id >= Property(kMarkedStateGroupList).Size()) return;
    // The State ID is the row index, which the check above has put in range. Looking the group up
    // first keeps a group that announces itself twice from being listed twice in its row.
    if (Property(kMarkedStateGroupList)[id].Find(eStateGroup) < 0) Property(kMarkedStateGroupList)[id].PushBack(eStateGroup);
  }
  // Only prepares the work: the states are collected here and analyzed later by OnStopModeUpdate.
  // Clearing both lists first makes a second press during a run start again from the beginning.
  void OnButtonAutoFootSteps() {
    Property(kAutoFootStepList).Clear();
    Property(kFootStepFragmentList).Clear();
    HANDLER_CALL(kFindAutoFootStepStates, EntityRef(Self()));
  }
  void OnStopModeUpdate();
  void OnCommand1mDebug() { HANDLER_CALL(kDebug1mAnimation, EntityRef(Self())); }
};

// Tries three sources in order: the definition's override model collection, the model the level
// scene controller gives for the character type, and the definition's own model fragment. The
// first and last answer with their first child, the second with the model itself.
void VGRoot::OnGetReferenceCharacter(ScriptReply<EntityRef> out) {
  // Set first so that the early return below, taken when no definition uses this class, answers
  // with a null entity.
  out = EntityRef();
  HANDLER_CALL_FOR(edef, kFindCharacterDefFromAnimationClass, BuiltinValueOf(kSceneValue));
  if (!edef.Get().Get()) return;
  const EntityRef collection = PropertyOf(edef.Get(), characterdef::kOverrideModelCollection).Get();
  // An existing collection settles the answer even when it has no children; the reply is then null
  // and the later sources are not tried.
  if (collection.Get()) {
    out = FirstChild(*this, collection);
    return;
  }
  HANDLER_CALL_FOR(elevelscenectrl, kFindLevelSceneCtrl, BuiltinValueOf(kSceneValue));
  if (elevelscenectrl.Get().Get()) {
    EntityRef model;
    HANDLER_ASK(model, elevelscenectrl.Get(), kGetOverrideModel, PropertyOf(edef.Get(), characterdef::kCharacterType).Get());
    if (model.Get()) {
      out = model;
      return;
    }
  }
  out = FirstChild(*this, PropertyOf(edef.Get(), characterdef::kModelFragment).Get());
}

// One state per frame; the collected fragments are saved once, after the last.
void VGRoot::OnStopModeUpdate() {
  // The usual case on a stop-mode update: no analysis is pending, so neither the analysis nor the
  // saving below is reached.
  if (Property(kAutoFootStepList).Size() == 0) return;
  e = Property(kAutoFootStepList)[0].Get();
  // The state leaves the queue before it is analyzed, so it is not picked again on the next update
  // and the size test below counts only what remains. With three queued states, the first two
  // updates return there and the third goes on to save.
  Property(kAutoFootStepList).Erase(0);
  HANDLER_SEND(e.Get(), kFootstepAnalyze, Property(kFootStepFragmentList).Get());
  if (Property(kAutoFootStepList).Size() > 0) return;
  while (Property(kFootStepFragmentList).Size() > 0) {
    e = Property(kFootStepFragmentList)[0].Get();
    Property(kFootStepFragmentList).Erase(0);
    // Reset for each entry, so a null entity or one that is not a FragmentNode is dropped from the
    // list without a save message.
    bool fragment = false;
    if (e.Get().Get()) HANDLER_ASK(fragment, e.Get(), kIsOfTypeMessage, "FragmentNode");
    if (fragment) HANDLER_SEND(e.Get(), kSaveFragment);
  }
}

}  // namespace
}  // namespace animationclass

Script* RegisterAnimationClassVGScript(int moduleIndex) {
  using namespace animationclass;
  // The two Override entries replace what the parent class registers for the root block and for
  // initialization. The parent's initialization still runs, because OnInitializeLocal passes the
  // message on.
  return RegisterScriptModule<AnimationClassVG>(
      ScriptModuleHeader("AnimationClassVG", moduleIndex).Base("Node").Parent("AnimationClass"),
      {
          Override(RootBlock<VGRoot>()),                                      // 0
          Override(On<&VGRoot::OnInitializeLocal>(kInitializeLocalMessage)),  // 1
          Function(kFindCharacterDef, kAccessPrivate),                        // 15
          Function(kFindCharacterDefFromAnimationClass, kAccessPrivate),      // 16
          Function(kFindLevelSceneCtrl, kAccessPrivate),                      // 17
          On<&VGRoot::OnGetReferenceCharacter>(kGetReferenceCharacter),       // 18
          On<&VGRoot::OnGetReferenceChardef>(kGetReferenceChardef),           // 19
          On<&VGRoot::OnAddMarkedStateGroup>(kAddMarkedStateGroup),           // 20
          On<&VGRoot::OnButtonAutoFootSteps>(kButtonAutoFootSteps),           // 21
          Function(kFindAutoFootStepStates, kAccessPrivate),                  // 22
          On<&VGRoot::OnStopModeUpdate>(kStopModeUpdateMessage),              // 23
          On<&VGRoot::OnCommand1mDebug>(kCommand1mDebug),                     // 24
          Function(kDebug1mAnimation, kAccessPrivate),                        // 25
          Function(kVequal, kAccessPrivate),                                  // 26
          Function(kNequal, kAccessPrivate),                                  // 27
      });
}
