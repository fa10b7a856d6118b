// CharacterCameraStateManager: the state table, start-up, entering a state
// under the priority rule, the per-frame step (sticks, the override's end,
// the re-initialisation timer, the transition's blend), special
// transitions, camera animation events and combat.
#include "game/cameras/charactercamerastatemanager_qrx.h"

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationevent_qrx.h"
#include "game/cameras/cameracharactertransition_qrx.h"
#include "game/cameras/cameractrl_qrx.h"
#include "game/cameras/cameradatacollector_qrx.h"
#include "game/cameras/charactercameradbitem_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/libraries/listlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace charactercamerastatemanager {

using E = M::Property<EntityRef>;
using S = M::Property<CameraCharacterState>;

// Chooses which camera state is in force and drives the blend toward its framing. Start-up files
// the database's states by id, with the outer index being the id and the inner list the states
// that share it, and enters DEFAULT. After that, stick input, animation events, combat and the
// idle timer all ask for states through InitializeNewState, which applies the priority rule, picks
// a transition and fills the target framing. Each update first settles the state and only then
// sends the transition its step with the current and target structs. OnInitialize must therefore
// run before updates have states to choose from.
const M::Property<ScriptList<ScriptList<EntityRef>>> kCharacterCamDBTable{"m_lCharacterCamDBTable:list(list(entity))", nullptr,
                                                                         nullptr, 3};
// The framing in force now. Its priority field is the running one that new states are measured
// against, and the camera AI writes its yaw directly.
const S kStateCurrent{"m_CameraCharacterStateCurrent:CameraCharacterState", nullptr, nullptr, 3};
const M::Property<float> kOverShoulderInPitch{
    "m_nOverShoulderInPitch:number", "0.000000",
    "control=slider|min=-1.57|max=1.57.0|caption=OverShoulderInPitch|category=OvershoulderInOut", 3};
// Pitch that the current pitch must exceed before a resting stick may leave the over-shoulder
// state.
const M::Property<float> kOverShoulderOutPitch{
    "m_nOverShoulderOutPitch:number", "0.000000",
    "control=slider|min=-1.57|max=1.57.0|caption=OverShoulderOutPitch|category=OvershoulderInOut", 3};
// Empty when neither the old state nor DEFAULT has a transition to the new state; OnUpdate then
// sends no blend step.
const E kTransition{"m_eTransition:entity", nullptr, nullptr, 3};
const E kCamDataCollector{"m_eCamDataCollector:entity", nullptr, nullptr, 3};
const M::Property<int32_t> kInputPlayerId{"_iInputPlayerId:integer", nullptr, nullptr, 3};
// The database node last entered. It changes at once, while the framing may still be blending
// toward it.
const E kCurrentState{"m_eCurrentState:entity", nullptr, nullptr, 3};
const E kCharacterCamDB{"m_eCharacterCamDB:entity", nullptr, "control=entityref|caption=CharacterCamDB", 3};
const E kCameraCtrl{"_eCameraCtrl:entity", nullptr, nullptr, 3};
const E kCharacterRoot{"_eCharacterRoot:entity", nullptr, nullptr, 3};
// Kept apart from the table: it supplies the values that other states leave unflagged and serves
// as the fallback source of transitions.
const E kDefaultState{"m_eDefaultState:entity", nullptr, nullptr, 3};
// The framing that the transition is heading for, rebuilt whenever a state is entered.
const S kStateTo{"m_CameraCharacterStateTo:CameraCharacterState", nullptr, nullptr, 3};
// Seconds since the camera stick was last active, counted only while the current state has its
// counter flag on.
const M::Property<float> kReinitializeTimer{"m_nReinitializeTimer:number", nullptr, nullptr, 3};

namespace {

namespace db = charactercameradbitem;
using cameracharactertransition::kInitializeTransition;
using cameracharactertransition::kIsDone;
using cameradatacollector::kSetCharacterRoot;

// The followed character's animation controller (CharacterRoot #1) and an
// animation event's kind (ANIMATION_EVENT), by name: only types that
// declare it count.
const ScriptNamedProperty<EntityRef> kRootAnimationCtrl{"m_eAnimationCtrl:entity"};
const ScriptNamedProperty<int32_t> kEventAnimationEvent{"m_iAnimationEvent:integer"};

// The state ids of CAMERA_ANIMATION_EVENTS 1-12, in that order.
const int32_t kCameraEventStates[] = {4, 10, 5, 11, 12, 13, 14, 15, 18, 19, 20, 21};
// Derived from the array, so the range check in OnAnimationEventReceived follows when entries are
// added.
const int32_t kCameraEventCount = static_cast<int32_t>(sizeof(kCameraEventStates) / sizeof(kCameraEventStates[0]));
// A state id beyond this is not registered: the table is sized by the ids
// the scene's data names.
const int32_t kMaxCharacterCamID = 1023;

}  // namespace

// --- Private functions, in member order.
struct Functions : M::Functions<Functions> {
  void ForceStateChangeTo(int32_t iCamCharId);                                                            // 6
  void DoReInitializeStateUpdate(ScriptReply<bool> out, float nDeltaTime, bool tStickActive);             // 9
  void InitializeNewState(EntityRef eNewState);                                                           // 10
  void SetToCameraCharacterStateStruct();                                                                 // 11
  void PickSpecificTransition(ScriptReply<EntityRef> out, int32_t iTransID, EntityRef eCurrentState);     // 12
  void PickTransition(ScriptReply<EntityRef> out, EntityRef eCurrentState, EntityRef eNewState);          // 13
  void EndOverrideState(int32_t iCharacterCamID);                                                         // 14
  void PickStateStickBased();                                                                             // 15
  void RegisterCharacterCameraDBItem(EntityRef eCamState);                                                // 19
  void FindDefaultCamera();                                                                               // 20
  void SetDefaultUnCheckedVals(EntityRef eCamState);                                                      // 21
  void InitializeDBTable();                                                                               // 22

private:
  // Element 0 of the table entry id: none for an id outside the table or an
  // entry without states.
  EntityRef FirstOf(int32_t id);
  EntityRef FirstChild(const EntityRef& e) { return e.Get() ? PropertyOf(e, kFirstLogicalChildProperty).Get() : EntityRef(); }
  EntityRef NextSibling(const EntityRef& e) { return PropertyOf(e, kNextLogicalSiblingProperty).Get(); }
  EntityRef FirstChildWithId(const EntityRef& state, int32_t id);
  // Reads the id from the node itself, so it follows each change of kCurrentState.
  int32_t CurrentId() { return PropertyOf(Property(kCurrentState).Get(), db::kCharacterCamID).Get(); }
  bool InputEnabled() { return PropertyOf(Property(kCameraCtrl).Get(), cameractrl::kInputEnabled).Get(); }
  float StickLength(int32_t stick);
};
using F = Functions;
constexpr ScriptFunctionRef<&F::ForceStateChangeTo> kForceStateChangeTo{"ForceStateChangeTo(iCamCharId:integer)"};
constexpr ScriptFunctionRef<&F::DoReInitializeStateUpdate> kDoReInitializeStateUpdate{
    "DoReInitializeStateUpdate(nDeltaTime:number,tStickActive:truth):truth"};
constexpr ScriptFunctionRef<&F::InitializeNewState> kInitializeNewState{"InitializeNewState(eNewState:entity)"};
constexpr ScriptFunctionRef<&F::SetToCameraCharacterStateStruct> kSetToCameraCharacterStateStruct{
    "SetToCameraCharacterStateStruct()"};
constexpr ScriptFunctionRef<&F::PickSpecificTransition> kPickSpecificTransition{
    "PickSpecificTransition(iTransID:integer,eCurrentState:entity):entity"};
constexpr ScriptFunctionRef<&F::PickTransition> kPickTransition{"PickTransition(eCurrentState:entity,eNewState:entity):entity"};
constexpr ScriptFunctionRef<&F::EndOverrideState> kEndOverrideState{"EndOverrideState(iCharacterCamID:integer)"};
constexpr ScriptFunctionRef<&F::PickStateStickBased> kPickStateStickBased{"PickStateStickBased()"};
constexpr ScriptFunctionRef<&F::RegisterCharacterCameraDBItem> kRegisterCharacterCameraDBItem{
    "RegisterCharacterCameraDBItem(eCamState:entity)"};
constexpr ScriptFunctionRef<&F::FindDefaultCamera> kFindDefaultCamera{"FindDefaultCamera()"};
constexpr ScriptFunctionRef<&F::SetDefaultUnCheckedVals> kSetDefaultUnCheckedVals{"SetDefaultUnCheckedVals(eCamState:entity)"};
constexpr ScriptFunctionRef<&F::InitializeDBTable> kInitializeDBTable{"InitializeDBTable()"};
const ScriptLocalDecl kTransitionLocals[] = {{"etransition", "entity"}};
const ScriptLocalDecl kStickLocals[] = {{"enewstate", "entity"}, {"nnormspeed", "number"}};
const ScriptLocalDecl kDbItemLocals[] = {{"_ecamdbitem", "entity"}};

EntityRef F::FirstOf(int32_t id) {
  const ScriptList<ScriptList<EntityRef>> table = Property(kCharacterCamDBTable).Get();
  // Ids come from data and events and may lie past the highest registered one. Ids inside the
  // table can still have an empty list where no state uses them, hence the second test below.
  if (id < 0 || id >= table.Size()) return EntityRef();
  const ScriptList<EntityRef> entry = table[id].Get();
  return entry.Size() > 0 ? entry[0].Get() : EntityRef();
}

// Walks the children in sibling order, so the first of several with the same id wins. It serves
// both levels of the database: states under the database node and transitions under a state.
EntityRef F::FirstChildWithId(const EntityRef& state, int32_t id) {
  for (EntityRef child = FirstChild(state); child.Get(); child = NextSibling(child)) {
    if (PropertyOf(child, kCharacterCamIDOf).Get() == id) return child;
  }
  return EntityRef();
}

// The length of the stick's vector gives the push regardless of direction.
float F::StickLength(int32_t stick) {
  Vector v(0.0f, 0.0f, 0.0f);
  Ask(v, PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl).Get(), inputctrl::kGetStickCircle,
      Property(kInputPlayerId).Get(), stick);
  return v.Length();
}

// Despite its name this goes through the priority rule of InitializeNewState, so a state of lower
// priority is still refused. An id without states does nothing.
void F::ForceStateChangeTo(int32_t iCamCharId) {
  const EntityRef state = FirstOf(iCamCharId);
  if (state.Get()) HANDLER_CALL(kInitializeNewState, state);
}

void F::DoReInitializeStateUpdate(ScriptReply<bool> out, float nDeltaTime, bool tStickActive) {
  out = false;
  const EntityRef current = Property(kCurrentState);
  if (!PropertyOf(current, db::kReinitializeStateCounter).Get()) return;
  if (tStickActive) {
    // Any stick activity restarts the wait, so the state is not re-entered under the player's
    // hand.
    Property(kReinitializeTimer) = 0.0f;
    return;
  }
  Property(kReinitializeTimer) = Property(kReinitializeTimer).Get() + nDeltaTime;
  if (!(Property(kReinitializeTimer).Get() > PropertyOf(current, db::kReinitializeStateCounterSeconds).Get())) return;
  Property(kReinitializeTimer) = 0.0f;
  out = true;
}

// A state of lower priority than the current one is refused; an equal one
// replaces it. The transition is told to take its targets before the state
// changes.
void F::InitializeNewState(EntityRef eNewState) {
  if (!eNewState.Get()) return;
  // With a running priority of 2, a state of 1 is turned away and one of 2 goes on. Letting equals
  // through is also what allows the current state to be re-entered by the timer.
  if (PropertyOf(eNewState, db::kPriority).Get() < Property(kStateCurrent)->iPriority()) return;
  Property(kReinitializeTimer) = 0.0f;
  EntityRef transition;
  // Has to come before kCurrentState is replaced, since the transition hangs under the state being
  // left and carries the id of the state being entered.
  HANDLER_CALL_FOR(transition, kPickTransition, Property(kCurrentState).Get(), eNewState);
  // A state without a transition of its own for this target borrows the one under DEFAULT.
  if (!transition.Get()) HANDLER_CALL_FOR(transition, kPickTransition, Property(kDefaultState).Get(), eNewState);
  // Stored even when empty, so a transition belonging to an earlier change does not keep running
  // toward the new target.
  Property(kTransition) = transition;
  if (transition.Get()) HANDLER_SEND(transition, kInitializeTransition, Property(kCamDataCollector).Get());
  // Must precede the next call, which reads the framing from kCurrentState.
  Property(kCurrentState) = eNewState;
  HANDLER_CALL(kSetToCameraCharacterStateStruct);
  // Runs after the plain copy, because it overwrites just the values whose flags are off.
  HANDLER_CALL(kSetDefaultUnCheckedVals, eNewState);
  // From here on the new state's priority is the one later requests have to match.
  Property(kStateCurrent)->iPriority() = PropertyOf(eNewState, db::kPriority).Get();
}

// Copies the six framing values without looking at their flags; SetDefaultUnCheckedVals sorts
// those out afterwards. Yaw and pitch are not touched, as a database state has no such values.
void F::SetToCameraCharacterStateStruct() {
  const EntityRef state = Property(kCurrentState);
  CameraCharacterState to = Property(kStateTo).Get();
  to.nLookAtOffsetY() = PropertyOf(state, db::kLookAtOffsetY).Get();
  to.nLookAtOffsetX() = PropertyOf(state, db::kLookAtOffsetX).Get();
  to.nVerticalFOV() = PropertyOf(state, db::kVerticalFOV).Get();
  to.nDistance() = PropertyOf(state, db::kDistance).Get();
  to.nPitchMax() = PropertyOf(state, db::kPitchMax).Get();
  to.nPitchMin() = PropertyOf(state, db::kPitchMin).Get();
}

// Without a DEFAULT state the state's own values stay.
void F::SetDefaultUnCheckedVals(EntityRef eCamState) {
  const EntityRef def = Property(kDefaultState);
  if (!def.Get()) return;
  CameraCharacterState to = Property(kStateTo).Get();
  // Each value is decided by its own flag. A state that flags only its distance of 3 m against a
  // DEFAULT of 2 m keeps the 3 and takes the other five from DEFAULT. The flags of DEFAULT itself
  // are not consulted.
  if (!PropertyOf(eCamState, db::kUseLookAtOffsetY).Get()) to.nLookAtOffsetY() = PropertyOf(def, db::kLookAtOffsetY).Get();
  if (!PropertyOf(eCamState, db::kUseLookAtOffsetX).Get()) to.nLookAtOffsetX() = PropertyOf(def, db::kLookAtOffsetX).Get();
  if (!PropertyOf(eCamState, db::kUseVerticalFOV).Get()) to.nVerticalFOV() = PropertyOf(def, db::kVerticalFOV).Get();
  if (!PropertyOf(eCamState, db::kUseDistance).Get()) to.nDistance() = PropertyOf(def, db::kDistance).Get();
  if (!PropertyOf(eCamState, db::kUsePitchMax).Get()) to.nPitchMax() = PropertyOf(def, db::kPitchMax).Get();
  if (!PropertyOf(eCamState, db::kUsePitchMin).Get()) to.nPitchMin() = PropertyOf(def, db::kPitchMin).Get();
}

// The state's own child first, then the DEFAULT state's; no further.
void F::PickSpecificTransition(ScriptReply<EntityRef> out, int32_t iTransID, EntityRef eCurrentState) {
  out = FirstChildWithId(eCurrentState, iTransID);
  const EntityRef def = Property(kDefaultState);
  // The second test ends the recursion: the nested call passes DEFAULT as the current state, so it
  // returns after its own search. Without a DEFAULT state the nested call gets an empty entity,
  // finds no child and ends the same way.
  if (out.Get().Get() || eCurrentState.Get() == def.Get()) return;
  HANDLER_CALL_FOR(out, kPickSpecificTransition, iTransID, def);
}

// Transitions are keyed by the id of the state they lead to. There is no fallback here;
// InitializeNewState makes a second call with DEFAULT for that.
void F::PickTransition(ScriptReply<EntityRef> out, EntityRef eCurrentState, EntityRef eNewState) {
  out = FirstChildWithId(eCurrentState, PropertyOf(eNewState, db::kCharacterCamID).Get());
}

// Lowers only the running priority and leaves the state in place until another one replaces it.
// The id check keeps a late end, such as combat ending after a different state took over, from
// releasing that other state.
void F::EndOverrideState(int32_t iCharacterCamID) {
  if (CurrentId() == iCharacterCamID) Property(kStateCurrent)->iPriority() = kPriorityEnded;
}

// Maps the movement stick to idle, walk or run on each update. The request is subject to the
// priority rule, so a state of higher priority stays until its priority is ended.
void F::PickStateStickBased() {
  // With input disabled the stick counts as released, which leads to the idle state.
  const float nnormspeed = InputEnabled() ? StickLength(inputctrl::kStickMovement) : 0.0f;
  // StickLength asks another node from inside a helper, so an abandoned call is caught here,
  // before its result is used.
  if (Abandoned()) return;
  const int32_t current = CurrentId();
  int32_t wanted = kDbRun;
  if (nnormspeed < kWalkThreshold) {
    // The over-shoulder state holds while the stick rests and the pitch has not risen above the
    // out pitch: with 0.3 set, a pitch of 0.2 stays and 0.5 goes to idle. Moving the stick past
    // the walk threshold skips this test.
    if (current == kDbOverShoulder && !(Property(kOverShoulderOutPitch).Get() < Property(kStateCurrent)->nPitch())) return;
    wanted = kDbIdle;
  } else if (nnormspeed < kRunThreshold) {
    wanted = kDbWalk;
  }
  const EntityRef enewstate = FirstOf(wanted);
  // Asking again for the node already in force would restart its transition and clear the
  // re-initialisation timer on each update, so that case is left out.
  if (enewstate.Get() && enewstate.Get() != Property(kCurrentState).Get().Get()) HANDLER_CALL(kInitializeNewState, enewstate);
}

// Negative ids and ids past the bound are not registered.
void F::RegisterCharacterCameraDBItem(EntityRef eCamState) {
  const int32_t id = PropertyOf(eCamState, kCharacterCamIDOf).Get();
  if (id < 0 || id > kMaxCharacterCamID) return;
  // The table is grown before it is indexed; a table of 3 entries has no place for id 7 yet.
  if (id >= Property(kCharacterCamDBTable).Size()) HANDLER_CALL(listlib::kEntityListListExpand, Property(kCharacterCamDBTable), id);
  // States with the same id pile up in child order: FirstOf takes the first, and OnCombatBegin
  // draws from all of them.
  Property(kCharacterCamDBTable)[id].PushBack(eCamState);
}

// Searches the database node's direct children; without a match kDefaultState becomes empty, which
// the other functions allow for.
void F::FindDefaultCamera() {
  Property(kDefaultState) = FirstChildWithId(Property(kCharacterCamDB).Get(), kDbDefault);
}

// Built afresh on each start-up: the old entries go first.
void F::InitializeDBTable() {
  Property(kCharacterCamDBTable).Clear();
  // Has to run before the loop, which needs to know the DEFAULT node in order to skip it.
  HANDLER_CALL(kFindDefaultCamera);
  const EntityRef def = Property(kDefaultState);
  for (EntityRef child = FirstChild(Property(kCharacterCamDB).Get()); child.Get(); child = NextSibling(child)) {
    // DEFAULT is reached through kDefaultState, so it is kept out of the lookups by id.
    if (child.Get() == def.Get()) continue;
    HANDLER_CALL(kRegisterCharacterCameraDBItem, child);
    HANDLER_SEND(child, charactercamera::kReset);
  }
}

namespace {

// The root only waits; its locals are the handlers' scratch cells.
struct Root : M::Block<Root> {
  // Block locals outlive a single handler call, so handlers set them before reading them.
  SCRIPT_LOCAL(bool, tstickactive);
  SCRIPT_LOCAL(int32_t, ievent);
  SCRIPT_LOCAL(int32_t, icameventtype);
  SCRIPT_LOCAL(EntityRef, etransition);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef CurrentState() { return Property(kCurrentState).Get(); }
  int32_t CurrentId() { return PropertyOf(CurrentState(), charactercameradbitem::kCharacterCamID).Get(); }
  bool InputEnabled() { return PropertyOf(Property(kCameraCtrl).Get(), cameractrl::kInputEnabled).Get(); }

  // Answers from the node last entered, so the reply changes as soon as a state is switched, even
  // while the framing is still blending.
  void OnAllowFallBehind(ScriptReply<bool> out) { out = PropertyOf(CurrentState(), charactercameradbitem::kAllowFallbehind).Get(); }

  // The order matters: finished overrides are released first, then the movement stick picks a
  // state, then the idle timer may re-enter it, and the blend step goes last so that it works
  // toward the targets chosen in this update.
  void OnUpdate(float nDeltaTime) {
    // Cleared each time, since the cell still holds the previous update's result.
    tstickactive = false;
    Vector stick(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(stick, PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl).Get(), inputctrl::kGetStickCircle,
                Property(kInputPlayerId).Get(), inputctrl::kStickCamera);
    // Disabled input counts as a resting stick, so the re-initialisation timer keeps running
    // during that time.
    if (InputEnabled() && stick.Length() > kCameraStickActive) tstickactive = true;
    if (Property(kTransition).Get().Get()) {
      bool done = false;
      HANDLER_ASK(done, Property(kTransition).Get(), kIsDone);
      // Done reflects the blend steps of earlier updates. Ending the override before
      // PickStateStickBased lets that pick be measured against kPriorityEnded in this same update.
      if (done && PropertyOf(CurrentState(), charactercameradbitem::kOverRideTerminateAfterTransition).Get()) {
        HANDLER_CALL(kEndOverrideState, CurrentId());
      }
    }
    HANDLER_CALL(kPickStateStickBased);
    bool reinitialize = false;
    HANDLER_CALL_FOR(reinitialize, kDoReInitializeStateUpdate, nDeltaTime, tstickactive.Get());
    // Re-entering the current state makes its targets and transition start over; CurrentState is
    // read after the stick pick, so a state just entered is the one meant.
    if (reinitialize) HANDLER_CALL(kInitializeNewState, CurrentState());
    // Read again here because the calls above may have replaced the transition or left none.
    const EntityRef transition = Property(kTransition);
    if (transition.Get()) {
      HANDLER_SEND(transition, cameracharactertransition::kUpdate, nDeltaTime, Property(kStateCurrent).Get(), Property(kStateTo).Get(),
                   tstickactive.Get());
    }
  }

  void OnAnimationEventReceived(EntityRef eAnimationEvent, float) {
    ievent = PropertyOf(eAnimationEvent, kEventAnimationEvent).Get();
    // The listener receives the character's other animation events too; those are dropped here.
    if (ievent != kCameraAnimationEvent) return;
    icameventtype = 0;
    HANDLER_ASK(icameventtype, eAnimationEvent, animationevent::kGetCameraEventType);
    const int32_t type = icameventtype;
    // Types start at 1 while the array starts at 0: type 1 asks for state 4, type 2 for state 10
    // and type 12 for state 21. The 0 set beforehand falls outside the range and ends the handler.
    if (type < 1 || type > kCameraEventCount) return;
    HANDLER_CALL(kForceStateChangeTo, kCameraEventStates[type - 1]);
  }

  // Without a COMBAT state there is nothing to pick.
  void OnCombatBegin() {
    // A combat state already in force is kept, so a repeated message does not draw a different one
    // in mid-fight.
    if (CurrentId() == kDbCombat) return;
    const ScriptList<ScriptList<EntityRef>> table = Property(kCharacterCamDBTable).Get();
    // The size test comes first because the table ends at the highest registered id, which may lie
    // below COMBAT.
    const int32_t n = kDbCombat < table.Size() ? table[kDbCombat].Get().Size() : 0;
    if (n <= 0) return;
    int32_t k = 0;
    HANDLER_CALL_FOR(k, kRandIntegerBuiltin, n);
    // The index is checked at both ends before use, so the lookup does not depend on the range of
    // the random function.
    if (k < 0 || k >= n) return;
    HANDLER_CALL(kInitializeNewState, Property(kCharacterCamDBTable)[kDbCombat][k].Get());
  }
  // Has an effect only while a COMBAT state is current; the stick pick of a later update can then
  // replace it.
  void OnCombatEnd() { HANDLER_CALL(kEndOverrideState, kDbCombat); }

  // Changes how the camera blends, not where to: the current state, its targets and the running
  // priority stay, and only the transition is swapped and started. The timer is cleared even if no
  // transition has the id, and the old transition then goes on.
  void OnApplyTransitionToCurrentState(int32_t iTransID) {
    Property(kReinitializeTimer) = 0.0f;
    etransition = EntityRef();
    HANDLER_CALL_FOR(etransition, kPickSpecificTransition, iTransID, CurrentState());
    if (!etransition.Get().Get()) return;
    Property(kTransition) = etransition.Get();
    HANDLER_SEND(etransition.Get(), kInitializeTransition, Property(kCamDataCollector).Get());
  }
  // The same lookup as above without starting anything, for callers that want the transition node
  // itself.
  void OnGetTransition(ScriptReply<EntityRef> out, int32_t iTransID) {
    HANDLER_CALL_FOR(out, kPickSpecificTransition, iTransID, CurrentState());
  }

  // Transitions receive this collector when they start, and OnInitialize hands it the character,
  // so it should be registered before either happens.
  void OnRegisterCameraDataCollector(EntityRef e) { Property(kCamDataCollector) = e; }

  // The player, the controller and the character are stored first, as later steps and updates read
  // them from the properties. It may run again for another character; the table is then rebuilt.
  void OnInitialize(EntityRef, int32_t iInputPlayerId, EntityRef eCharacterRoot, EntityRef eCameraCtrl) {
    Property(kCharacterRoot) = eCharacterRoot;
    Property(kInputPlayerId) = iInputPlayerId;
    Property(kCameraCtrl) = eCameraCtrl;
    HANDLER_CALL(kInitializeDBTable);
    // Set ahead of InitializeNewState so that the transition is looked up under DEFAULT and not
    // under a state left from an earlier run.
    Property(kCurrentState) = Property(kDefaultState).Get();
    HANDLER_CALL(kInitializeNewState, Property(kDefaultState).Get());
    // Comes after the targets are filled and makes them the current framing, so the camera starts
    // there instead of blending in from old values.
    Property(kStateCurrent) = Property(kStateTo).Get();
    HANDLER_SEND(Property(kCamDataCollector).Get(), kSetCharacterRoot, eCharacterRoot);
    const EntityRef animationCtrl = PropertyOf(eCharacterRoot, kRootAnimationCtrl).Get();
    // Subscribes this node to the character's animation events, which arrive at
    // OnAnimationEventReceived.
    HANDLER_SEND(animationCtrl, animationctrl::kAddAnimationMessageListener, EntityRef(Self()));
  }
  // Lets go of the character here and in the collector; the table, the current state and the timer
  // stay until the next OnInitialize.
  void OnReset() {
    Property(kCharacterRoot) = EntityRef();
    HANDLER_SEND(Property(kCamDataCollector).Get(), kSetCharacterRoot, EntityRef());
  }
};

}  // namespace
}  // namespace charactercamerastatemanager

// Binds messages declared by the camera, the animation controller and this module to the root's
// handlers. The functions have private access, so outside requests come in through the messages;
// keep the entries in line with the member numbers at their ends.
Script* RegisterCharacterCameraStateManagerScript(int moduleIndex) {
  using namespace charactercamerastatemanager;
  return RegisterScriptModule<M>(
      ScriptModuleHeader("CharacterCameraStateManager", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                                       // 0
          On<&Root::OnAllowFallBehind>(kAllowFallBehind),                                          // 1
          On<&Root::OnUpdate>(charactercamera::kStateManagerUpdate),                               // 2
          On<&Root::OnAnimationEventReceived>(animationctrl::kAnimationEventReceived),             // 3
          On<&Root::OnCombatBegin>(kCombatBegin),                                                  // 4
          On<&Root::OnCombatEnd>(charactercamera::kCombatEnd),                                     // 5
          Function(kForceStateChangeTo, kAccessPrivate),                                           // 6
          On<&Root::OnApplyTransitionToCurrentState>(charactercamera::kApplyTransitionToCurrentState),  // 7
          On<&Root::OnGetTransition>(kGetTransition),                                              // 8
          Function(kDoReInitializeStateUpdate, kAccessPrivate),                                    // 9
          Function(kInitializeNewState, kAccessPrivate),                                           // 10
          Function(kSetToCameraCharacterStateStruct, kAccessPrivate),                              // 11
          Function(kPickSpecificTransition, kTransitionLocals, kAccessPrivate),                    // 12
          Function(kPickTransition, kTransitionLocals, kAccessPrivate),                            // 13
          Function(kEndOverrideState, kAccessPrivate),                                             // 14
          Function(kPickStateStickBased, kStickLocals, kAccessPrivate),                            // 15
          On<&Root::OnRegisterCameraDataCollector>(kRegisterCameraDataCollector),                  // 16
          On<&Root::OnInitialize>(charactercamera::kStateManagerInitialize),                       // 17
          On<&Root::OnReset>(charactercamera::kReset),                                             // 18
          Function(kRegisterCharacterCameraDBItem, kAccessPrivate),                                // 19
          Function(kFindDefaultCamera, kDbItemLocals, kAccessPrivate),                             // 20
          Function(kSetDefaultUnCheckedVals, kAccessPrivate),                                      // 21
          Function(kInitializeDBTable, kDbItemLocals, kAccessPrivate),                             // 22
      });
}
