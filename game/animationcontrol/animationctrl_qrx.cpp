// AnimationCtrl (module 276): the animation controller of one character;
// its properties, its start-up, its queries, its frame cycle, its events,
// actions and listeners, the play positions, root motion, blends, speed and
// removal of its pages, new pages, transitions, forced states and slave
// mode. The ragdoll and editor members are in animationctrlragdoll.cpp.
#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationctrlroot.h"

#include <algorithm>
#include <cmath>

#include "game/animationcontrol/animationblend_qrx.h"
#include "game/animationcontrol/animationclass_qrx.h"
#include "game/animationcontrol/animationdata_qrx.h"
#include "game/animationcontrol/animationevent_qrx.h"
#include "game/animationcontrol/animationgraph.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/animationslot_qrx.h"
#include "game/animationcontrol/behavioranimation_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/scriptroutines.h"
#include "libs/toolbox/timer.h"

namespace animationctrl {

const AnimationCtrl::Property<EntityRef> kAnimationClass{"m_eanimationclass:entity", nullptr, "control=entityref|caption=Animation class", 3};  // 0 m_eanimationclass
const AnimationCtrl::Property<EntityRef> kAnimationPartner{"m_eanimationpartner:entity", nullptr, "control=entityref|caption=Animation partner", 3};  // 1 m_eanimationpartner
const AnimationCtrl::Property<float> kSpeedFactor{"m_nspeedfactor:number", "1.000000", nullptr, 3};  // 2 m_nspeedfactor
// InitLocal fills this with two banks: bank 0 holds the pages of main states, bank 1 those of
// override states (kOverrideState). Within a bank the last page is the top one, the newest state,
// and the pages before it are still being blended out.
const AnimationCtrl::Property<ScriptList<BankStruct>> kBankStructList{"m_bankstructlist:list(BankStruct)", nullptr, nullptr, 3};  // 3 m_bankstructlist
const AnimationCtrl::Property<EntityRef> kAnimationData{"m_eanimationdata:entity", nullptr, nullptr, 3};  // 4 m_eanimationdata
const AnimationCtrl::Property<bool> kUseRealTime{ScriptPropertyId{0x7f8a8ee0u}, "false", nullptr, 3};  // 5 m_tuserealtime
const AnimationCtrl::Property<ScriptList<RagdollMuscleStruct>> kAnimMuscleList{ScriptPropertyId{0x67d7ad39u}, nullptr, nullptr, 3};  // 6 m_animmusclelist
const AnimationCtrl::Property<ScriptList<RagdollMuscleStruct>> kBehaviorMuscleList{ScriptPropertyId{0x4e847340u}, nullptr, nullptr, 3};  // 7 m_behaviormusclelist
const AnimationCtrl::Property<ScriptList<RagdollMuscleStruct>> kBlendedMuscleList{ScriptPropertyId{0x40183f9fu}, nullptr, nullptr, 3};  // 8 m_blendedmusclelist
const AnimationCtrl::Property<ScriptList<RagdollMuscleStruct>> kRagdollMuscleList{ScriptPropertyId{0xde20787eu}, nullptr, nullptr, 3};  // 9 m_ragdollmusclelist
const AnimationCtrl::Property<ScriptList<RagdollBoneStruct>> kRagdollBoneList{ScriptPropertyId{0x58ab44aeu}, nullptr, nullptr, 3};  // 10 m_ragdollbonelist
// Makes the blend and transition tests run even where a settled state would skip them. StateMain
// clears it at the end of a frame. EaseWeight sets it late in a bank's update, so a page that is
// fading in bank 0 also lifts the skip for bank 1 in that same frame.
const AnimationCtrl::Property<bool> kForceUpdate{"m_tforceupdate:truth", nullptr, nullptr, 3};  // 11 m_tforceupdate
const AnimationCtrl::Property<bool> kUpdated{"m_tupdated:truth", "false", nullptr, 3};  // 12 m_tupdated
const AnimationCtrl::Property<float> kTimeToRagdollControlCallback{"_ntimetocharactertransfertoragdollcontrolcallback:number", "-1.000000", nullptr, 1};  // 13 _ntimetocharactertransfertoragdollcontrolcallback
const AnimationCtrl::Property<float> kTimeToAnimationControlCallback{"_ntimetocharactertransfertoanimationcontrolcallback:number", "-1.000000", nullptr, 1};  // 14 _ntimetocharactertransfertoanimationcontrolcallback
// Negative means that no callback is being timed. StartBehaviorDelay writes either the delay in
// effect or -1.
const AnimationCtrl::Property<float> kTimeToBehaviorDelayCallback{ScriptPropertyId{0x070632fcu}, "-1.000000", nullptr, 1};  // 15 _ntimetobehaviordelaycallback
const AnimationCtrl::Property<bool> kRagdollBonesPlaced{ScriptPropertyId{0x0046a14eu}, "false", nullptr, 1};  // 16 _tragdollbonesplaced
const AnimationCtrl::Property<EntityRef> kCharacter{"_eCharacter:entity", nullptr, "control=entityref|caption=Character model", 1};  // 17 _eCharacter
const AnimationCtrl::Property<EntityRef> kRagdoll{"_eragdoll:entity", nullptr, nullptr, 1};  // 18 _eragdoll
const AnimationCtrl::Property<ScriptList<int32_t>> kRagdollBoneIndexList{ScriptPropertyId{0xc4793812u}, nullptr, nullptr, 1};  // 19 _iragdollboneindexlist
const AnimationCtrl::Property<ScriptList<int32_t>> kRagdollActorIndexList{ScriptPropertyId{0x7f279fbdu}, nullptr, nullptr, 1};  // 20 _iragdollactorindexlist
const AnimationCtrl::Property<ScriptList<int32_t>> kRagdollBoneTypeList{ScriptPropertyId{0x6a2103d6u}, nullptr, nullptr, 1};  // 21 _iragdollbonetypelist
const AnimationCtrl::Property<ScriptList<int32_t>> kRagdollReservedList{ScriptPropertyId{0x3caf5beeu}, nullptr, nullptr, 1};  // 22 _iragdollreservedlist
const AnimationCtrl::Property<int32_t> kGamePivotBone{"_igamepivotbone:integer", nullptr, nullptr, 1};  // 23 _igamepivotbone
// The master's blend source while this controller is a slave. OnGotoSlaveMode stores it,
// AdvancePlayPos copies its play position to the top main page, and it becomes null again once
// that position reaches 1.
const AnimationCtrl::Property<EntityRef> kSlaveBlendSource{ScriptPropertyId{0xa52ad4c6u}, nullptr, nullptr, 1};  // 24 _eslaveblendsource
// The top layer node of the oldest override page, or null while there is none. CreatePageNodes
// inserts the layers of main pages before it, which keeps the override pages after the main ones
// under the character. DeleteOneOldPage must move it on before that node is deleted.
const AnimationCtrl::Property<EntityRef> kFirstOverrideLayer{"_efirstoverridelayer:entity", nullptr, nullptr, 1};  // 25 _efirstoverridelayer
const AnimationCtrl::Property<int32_t> kReserved26{ScriptPropertyId{0x48fb7a2eu}, nullptr, nullptr, 1};  // 26 _reserved26
// One list per bank, at the same index as the bank. Each holds the play-position and play-time
// events of the bank's top page only; SetupNewPage empties and refills it when a new page arrives.
const AnimationCtrl::Property<ScriptList<ScriptList<AnimationEventStruct>>> kPlayPosEvents{"_playposevents:list(list(AnimationEventStruct))", nullptr, nullptr, 1};  // 27 _playposevents
// The product of the class factor, the game factor and kSpeedFactor. SetAllSlotBlends multiplies
// it into the page rates, so 0.5 makes a cycle of 2 seconds last 4.
const AnimationCtrl::Property<float> kFrameSpeedFactor{"_nspeedfactor:number", nullptr, nullptr, 1};  // 28 _nspeedfactor
const AnimationCtrl::Property<float> kTimeStep{"_ntimestep:number", nullptr, nullptr, 1};  // 29 _ntimestep
// True while StateMain runs the work on the banks. OnFireAction and ForceToState then queue their
// request instead of carrying it out, because the action list is about to be cleared and the page
// lists are being walked.
const AnimationCtrl::Property<bool> kInUpdate{ScriptPropertyId{0xc9f2615au}, nullptr, nullptr, 1};  // 30 _tinupdate
// Actions fired during an update wait here. Written straight to the animation data they would be
// wiped by ClearOneFrameEvents before a transition test of the next frame could see them.
const AnimationCtrl::Property<ScriptList<int32_t>> kTmpControlActionList{"_itmpcontrolactionlist:list(integer)", nullptr, nullptr, 1};  // 31 _itmpcontrolactionlist
const AnimationCtrl::Property<ScriptList<int32_t>> kTmpEventList{"_itmpeventlist:list(integer)", nullptr, nullptr, 1};  // 32 _itmpeventlist
// Together with the next two fields this describes the page that UpdatePagePlayPos handled last;
// there is one value per controller, not one per page. RootMotion reads them to measure movement
// while the play position is being held from outside.
const AnimationCtrl::Property<float> kPlayPosLastFrame{"_nplayposlastframe:number", nullptr, nullptr, 1};  // 33 _nplayposlastframe
const AnimationCtrl::Property<float> kPlayedTimeLastFrame{"_nplayedtimelastframe:number", nullptr, nullptr, 1};  // 34 _nplayedtimelastframe
const AnimationCtrl::Property<bool> kFreezeLastFrame{"_tfreezelastframe:truth", "false", nullptr, 1};  // 35 _tfreezelastframe
const AnimationCtrl::Property<bool> kRegisterForVisualization{"_tregisterforvisualization:truth", "false", "control=truth|name=Register for visualization", 1};  // 36 _tregisterforvisualization
const AnimationCtrl::Property<ScriptList<EntityRef>> kEventListenerList{"_eeventlistenerlist:list(entity)", nullptr, nullptr, 1};  // 37 _eeventlistenerlist
// True from the moment SetupNewPage adds a main page until StateMain ends its frame. It tells a
// second SetupNewPage in that span that the top page has not had its regular blend pass yet.
const AnimationCtrl::Property<bool> kMainPageSetup{ScriptPropertyId{0x7d45a939u}, "false", nullptr, 1};  // 38 _tmainpagesetup
// With the next three fields this is a queue of one request: ForceToState fills it during an
// update and StateMain carries it out afterwards. A later request in the same update overwrites
// the earlier one.
const AnimationCtrl::Property<bool> kToStatePending{ScriptPropertyId{0x423f5ab4u}, "false", nullptr, 1};  // 39 _ttostatepending
const AnimationCtrl::Property<EntityRef> kToState{"_etostate:entity", nullptr, nullptr, 1};  // 40 _etostate
const AnimationCtrl::Property<float> kOverrideBlendIn{"_noverrideblendin:number", nullptr, nullptr, 1};  // 41 _noverrideblendin
const AnimationCtrl::Property<float> kOverridePlayPos{"_noverrideplaypos:number", nullptr, nullptr, 1};  // 42 _noverrideplaypos
// Lets the top page evaluate its blends although its state holds its blend values. Events set it
// while play positions are updated, and bank 0 clears it only after its next blend pass, so a
// request reaches both banks once.
const AnimationCtrl::Property<bool> kForceUpdateBlends{"_tforceupdateblends:truth", "false", nullptr, 1};  // 43 _tforceupdateblends
const AnimationCtrl::Property<ScriptList<Vector>> kDebugAnimBonePosList{"_vdebuganimboneposlist:list(vector)", nullptr, nullptr, 1};  // 44 _vdebuganimboneposlist
const AnimationCtrl::Property<ScriptList<Quat>> kDebugAnimBoneOrientList{"_qdebuganimboneorientlist:list(quaternion)", nullptr, nullptr, 1};  // 45 _qdebuganimboneorientlist
const AnimationCtrl::Property<ScriptList<int32_t>> kDebugAnimBoneParentList{"_idebuganimboneparentlist:list(integer)", nullptr, nullptr, 1};  // 46 _idebuganimboneparentlist
const AnimationCtrl::Property<ScriptList<Vector>> kDebugRagdollBonePosList{"_vdebugragdollboneposlist:list(vector)", nullptr, nullptr, 1};  // 47 _vdebugragdollboneposlist
const AnimationCtrl::Property<ScriptList<Quat>> kDebugRagdollBoneOrientList{"_qdebugragdollboneorientlist:list(quaternion)", nullptr, nullptr, 1};  // 48 _qdebugragdollboneorientlist
const AnimationCtrl::Property<ScriptList<int32_t>> kDebugRagdollBoneParentList{"_idebugragdollboneparentlist:list(integer)", nullptr, nullptr, 1};  // 49 _idebugragdollboneparentlist
const AnimationCtrl::Property<ScriptList<Quat>> kJointOrientTargetList{ScriptPropertyId{0x928e86a6u}, nullptr, nullptr, 1};  // 50 _qjointorienttargetlist
const AnimationCtrl::Property<ScriptList<float>> kJointOrientPowerList{ScriptPropertyId{0x44c55978u}, nullptr, nullptr, 1};  // 51 _njointorientpowerlist
const AnimationCtrl::Property<ScriptList<float>> kJointTwistPowerList{ScriptPropertyId{0xab61ac74u}, nullptr, nullptr, 1};  // 52 _njointtwistpowerlist
const AnimationCtrl::Property<int32_t> kReserved53{ScriptPropertyId{0x73edfa62u}, nullptr, nullptr, 1};  // 53 _reserved53
const AnimationCtrl::Property<int32_t> kReserved54{ScriptPropertyId{0x0d59ac22u}, nullptr, nullptr, 1};  // 54 _reserved54
// Passed as an empty list to kGetValidState. EvaluateTransitions clears it before each such
// request, so entries left over from an earlier one are not handed on.
const AnimationCtrl::Property<ScriptList<EntityRef>> kEmptyList{"_elist:list(entity)", nullptr, nullptr, 0};  // 55 _elist
const AnimationCtrl::Property<ScriptList<ScriptText>> kBoneTypeNameList{ScriptPropertyId{0xaadc615eu}, nullptr, nullptr, 0};  // 56 _sbonetypenamelist
const AnimationCtrl::Property<ScriptList<EntityRef>> kReturnList{"_eretvallist:list(entity)", nullptr, nullptr, 0};  // 57 _eretvallist
const AnimationCtrl::Property<bool> kSetAsVisualizationButton{ScriptPropertyId{0x0da80518u}, nullptr, "control=button|msg=button_set_as_visualization|name=Set as visualization", 0};  // 58 _buttonsetasvisualization

using namespace animationgraph;

// --- The frame cycle's state (member 33).

struct StateMain : AnimationCtrl::Block<StateMain> {
  SCRIPT_LOCAL(bool, timportantpending);
  SCRIPT_LOCAL(bool, tisshown);
  // Read right before its use (C++ locals do not live across a wait).
  PageStruct page;
  // Meant to be asked after kTransitToState. It is false when the bank has no page, for instance
  // when the main state bars overlays and SetupNewPage turned the override state away.
  bool QueuedPage(PageStruct* out) const {
    const int32_t bank = PropertyOf(Property(kToState).Get(), kOverrideState).Get() ? 1 : 0;
    return TopPage(Reads(*this).Bank(bank), out);
  }
  // One frame runs in a fixed order: both banks, clearing of the one-frame lists, PostUpdate, then
  // a queued state, then the queued actions and events. What happens during the update therefore
  // becomes visible to the transition tests of the next frame, and both banks test the same set.
  int Body() {
    SCRIPT_BEGIN;
    Property(kForceUpdate) = false;
    SCRIPT_WAIT_FRAME();
    while (true) {
      Property(kTimeStep) = Property(kUseRealTime).Get() ? BuiltinValueOf(kRealTimePassedValue)
                                                         : BuiltinValueOf(kTimePassedValue);
      // Both gates are asked every frame (the project variant's keep state).
      SCRIPT_CALL_FOR(timportantpending, kIsImportantActionPending);
      // One open gate is enough to update. In this class both functions answer true, so the banks
      // run in each frame; a variant that closes both freezes the pages, while a queued state and
      // the queued lists are still dealt with below.
      SCRIPT_CALL_FOR(tisshown, kIsShownOrClose);
      Property(kUpdated) = false;
      if (timportantpending.Get() || tisshown.Get()) {
        Property(kUpdated) = true;
        Property(kInUpdate) = true;
        SCRIPT_CALL(kUpdate, 0, Reads(*this).Bank(0));
        SCRIPT_CALL(kUpdate, 1, Reads(*this).Bank(1));
        // This has to come after both banks, since clearing in between would hide this frame's
        // actions and events from the transition tests of bank 1.
        SCRIPT_CALL(kClearOneFrameEvents);
        SCRIPT_CALL(kPostUpdate);
      }
      // Cleared before the queued state is entered. From here on a request made by a listener is
      // carried out directly, because no page list is being walked any more.
      Property(kInUpdate) = false;
      if (Property(kToStatePending).Get()) {
        SCRIPT_CALL(kTransitToState, Property(kToState).Get(), Property(kOverrideBlendIn).Get(),
                    Property(kOverridePlayPos).Get());
        // The queued state's top page (the override bank's for an override state).
        if (QueuedPage(&page)) SCRIPT_CALL(kUpdatePageBlendsFaster, page, true);
      }
      Property(kToStatePending) = false;
      // Runs after the queued state was entered, so events sent by that transition are published
      // along with those of the update.
      SCRIPT_CALL(kCopyTmpListToControlActionList);
      Property(kMainPageSetup) = false;
      // Reset at the very end, so that a request arriving between two frames, while this state
      // waits, still stands when the next update starts.
      Property(kForceUpdate) = false;
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};


// Prepares the character link and the speed factor first, then sets up the page of the class's
// default state, and enters StateMain last so that the frame cycle starts with a page in place.
// Without a default state it starts with empty banks.
void Root::OnInitializeExternal() {
  HANDLER_CALL(kInitExternal);
  const EntityRef visualization = PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kAnimationVisualizationCtrl);
  if (visualization.Get() && Property(kRegisterForVisualization).Get()) {
    HANDLER_SEND(visualization, kSetActiveAnimationCtrlSoft, Self());
  }
  const EntityRef animationClass = Property(kAnimationClass);
  EntityRef state = PropertyOf(animationClass, kDefaultState);
  if (state.Get()) {
    // A page needs a single state, so a group is asked for the member that is valid now. If it has
    // none, the class's safety state takes its place, and if that is null too no page is made.
    if (PropertyOf(state, kSystemType).Get() == kStateGroupNode) {
      EntityRef valid;
      HANDLER_ASK(valid, state, kGetValidState, Self(), Reads(*this).Bank(0), Property(kEmptyList).Get());
      state = valid.Get() ? valid : NamedPropertyRef<EntityRef>(animationClass.Get(), kSafetyStateId, true).Get();
    }
    if (state.Get()) {
      const int32_t bank = PropertyOf(state, kOverrideState).Get() ? 1 : 0;
      // The ease-in of -1 means no override: SetupNewPage then uses the state's own ease-in time.
      HANDLER_CALL(kSetupNewPage, state, PropertyOf(state, kStartPlayPos).Get(), false, -1.0f, Reads(*this).Bank(bank));
    }
  }
  HANDLER_ENTER_STATE(StateMain);
}

// The weight of the main top page's top layer (the parent of the page's
// first layer's AnimLayer node); 0 without a page or layer.
void Root::OnGetMainStateWeight(ScriptReply<float> out) {
  // The reply gets its default first because two paths below return without setting it.
  out = 0.0f;
  PageStruct page;
  if (!TopPage(Reads(*this).Bank(0), &page)) return;
  const ScriptList<int32_t> used = page.AnimLayerStructIndexList();
  if (used.Size() == 0) return;
  // Any used layer would lead to the same node, since CreatePageNodes creates all layers of a page
  // under one top layer. The index list only serves to find a slot that really has a layer.
  const AnimLayerStruct layer = page.AnimLayerStructList().Get()[used[0].Get()];
  const EntityRef topLayer = PropertyOf(layer.eAnimLayer().Get(), kLogicalParentProperty);
  out = PropertyOf(topLayer, kAnimLayerWeightProperty).Get();
}

// --- Plain functions.

void C::IsImportantActionPending(ScriptReply<bool> out) { out = true; }
// As this and IsImportantActionPending both answer true, StateMain never skips an update unless a
// variant answers differently.
void C::IsShownOrClose(ScriptReply<bool> out) { out = true; }
void C::AllowOverlayTransitions(ScriptReply<bool> out) { out = true; }
// The factor is multiplied into the frame speed, so 1 changes nothing.
void C::GetGameSpecificSpeedFactor(ScriptReply<float> out) { out = 1.0f; }
void C::GetAnimationStateEntity(ScriptReply<EntityRef> out) { out = Reads(*this).TopState(0); }

// Builds everything that later code indexes without asking: the data node, two banks and two event
// lists. kModelChanged is sent last, when its handler can find all of this in place.
void C::InitLocal() {
  EntityRef data;
  // This node carries the control values, actions and events that the blend and transition code
  // reads through kAnimationData.
  HANDLER_ASK(data, Self(), kFindNodeMessage, "AnimationData");
  Property(kAnimationData) = data;
  Property(kBankStructList).Clear();
  ScriptFunctionLocal<BankStruct> tempstruct;
  tempstruct->vVelocity() = Vector(0.0f, 0.0f, 0.0f);
  tempstruct->nLeaveTime() = 0.0f;
  tempstruct->tAnimationDone() = false;
  // Two entries, first the main bank and then the override bank. Other methods index 0 and 1
  // directly, so both must exist even while they have no pages.
  Property(kBankStructList).PushBack(tempstruct.Get());
  Property(kBankStructList).PushBack(tempstruct.Get());
  Property(kFirstOverrideLayer) = EntityRef();
  Property(kSlaveBlendSource) = EntityRef();
  ScriptFunctionLocal<ScriptList<AnimationEventStruct>> events;
  // One event list per bank, in the same order as the banks.
  Property(kPlayPosEvents).PushBack(events.Get());
  Property(kPlayPosEvents).PushBack(events.Get());
  HANDLER_SEND(Self(), kModelChanged);
}

// A controller may have no character; the pivot bone and the listener entry are then left out. The
// character is registered as a listener, so it receives the broadcasts sent below to
// kEventListenerList.
void C::InitExternal() {
  const EntityRef character = Property(kCharacter);
  if (character.Get()) {
    bool isCharacter = false;
    HANDLER_ASK(isCharacter, character, kIsOfTypeMessage, "Character");
    if (isCharacter) {
      // The -1 is stored if the request leaves the value untouched. RootMotion uses this bone
      // index to look up the track that moves the character.
      int32_t bone = -1;
      HANDLER_ASK(bone, character, kGetBoneIndexMessage, "GamePivot");
      Property(kGamePivotBone) = bone;
    }
    HANDLER_SEND(Self(), kAddAnimationMessageListener, character);
  }
  // Update computes this anew in each pass, but SetupNewPage may already work out a page's rate
  // before the first pass, when the default state holds its blend values. The factor must be ready
  // by then.
  float gameFactor = 1.0f;
  HANDLER_CALL_FOR(gameFactor, kGetGameSpecificSpeedFactor);
  Property(kFrameSpeedFactor) = Reads(*this).ClassSpeedFactor() * gameFactor * Property(kSpeedFactor).Get();
}

// The work on one bank in a frame.
void C::Update(int32_t iBank, BankStruct sBank) {
  // Takes one bank through a frame: transitions, blends, removal of covered pages,
  // synchronization, play positions, velocity. Each step uses results of those before it, such as
  // the rates that the blend pass rebuilds and the play positions then apply.
  float gameFactor = 1.0f;
  HANDLER_CALL_FOR(gameFactor, kGetGameSpecificSpeedFactor);
  Property(kFrameSpeedFactor) = Reads(*this).ClassSpeedFactor() * gameFactor * Property(kSpeedFactor).Get();
  bool transiting = false;
  // Comes first so that a page created by a transition already takes part in the blend and
  // position passes of this frame.
  HANDLER_CALL_FOR(transiting, kEvaluateTransitions, iBank, sBank);
  // Counts down only while EvaluateTransitions reports that a change is ready but held back; in
  // any other case it is set to 0. With 0.2 left and a step of 0.05, such a frame leaves 0.15.
  sBank.nLeaveTime() = transiting ? sBank.nLeaveTime().Get() - Property(kTimeStep).Get() : 0.0f;
  for (int32_t i = 0; i < sBank.PageStructList().Size(); ++i) {
    const PageStruct page = sBank.PageStructList().Get()[i];
    const bool top = i == sBank.PageStructList().Size() - 1;
    // Only the top page may evaluate its slots; pages below keep the source weights they had. A
    // state that holds its blend values is left out as well, unless an event asked for fresh
    // blends.
    const bool last = top && (Property(kForceUpdateBlends).Get() || !PropertyOf(page.eState().Get(), kHoldBlendValues).Get());
    HANDLER_CALL(kUpdatePageBlendsFaster, page, last);
  }
  // After the blend pass and before synchronization, so that a page hidden under a fully weighted
  // one no longer counts in the shared cycle duration.
  HANDLER_CALL(kDeleteOldPages, iBank, sBank);
  HANDLER_CALL(kSynchronizePages, sBank);
  // Passing false spares bank 1. The main bank's done flag is therefore true only in frames in
  // which its animation stands at the end, while bank 1 keeps its flag and so reports the end
  // once.
  HANDLER_CALL(kClearAnimationPosEvents, iBank, false);
  // Events sent in the position pass below set this flag again, and then it lasts through the
  // blend pass of bank 1 and the next one of bank 0.
  if (iBank == 0) Property(kForceUpdateBlends) = false;
  for (int32_t i = 0; i < sBank.PageStructList().Size(); ++i) {
    HANDLER_CALL(kUpdatePagePlayPos, iBank, i, sBank.PageStructList().Get()[i].Get(), sBank);
  }
  HANDLER_CALL(kCalculateVelocity, sBank);
}

// --- Events, actions and listeners.

namespace {
namespace ev = animationevent;
namespace layerblend = animationblend;
namespace animslot = animationslot;

// Event nodes: an event's fields are AnimationEvent's; other nodes have none.
bool IsEvent(EntityRef e) {
  return e.Get() && e.Get()->GetType() && ScriptIsA(e.Get()->GetType()->GetScript(), AnimationEvent::GetScript());
}

// Shared by all controllers; FireEvent takes the time stamps of events from it through Now().
EventClock g_eventClock = &GetTimeMs;

// Subtracts 1 until the position is at most 1 (bounded for any size).
float WrapDown(float pos) { return pos > 1.0f ? pos - std::ceil(pos - 1.0f) : pos; }
// Into [0, 1]: subtracts 1 while above 1, adds 1 while below 0.
float WrapIntoCycle(float pos) { return pos < 0.0f ? pos + std::ceil(-pos) : WrapDown(pos); }
}  // namespace

// Null puts the default clock back. The clock in use before is returned so that the caller can
// restore it afterwards.
EventClock SetEventClock(EventClock clock) {
  const EventClock previous = g_eventClock;
  g_eventClock = clock ? clock : &GetTimeMs;
  return previous;
}

// Seconds from a millisecond clock, so 1500 gives 1.5. The step through an unsigned 32-bit value
// keeps a count above 2147483647 from turning negative.
float C::Now() const { return static_cast<float>(static_cast<uint32_t>(g_eventClock())) / 1000.0f; }

// A listener is entered at most once, so adding it twice does not make it receive a broadcast
// twice.
void Root::OnAddListener(EntityRef eListener) {
  if (Property(kEventListenerList).Find(eListener) < 0) Property(kEventListenerList).PushBack(eListener);
}
void Root::OnRemoveListener(EntityRef eListener) {
  const int32_t at = Property(kEventListenerList).Find(eListener);
  if (at >= 0) Property(kEventListenerList).Erase(at);
}
// Outside an update the action goes straight to the animation data, where the next transition
// tests find it. During an update it is queued. Either list takes a given action only once, so
// firing it again in the same frame changes nothing.
void Root::OnFireAction(int32_t iAction) {
  if (Property(kInUpdate).Get()) {
    if (Property(kTmpControlActionList).Find(iAction) < 0) Property(kTmpControlActionList).PushBack(iAction);
    return;
  }
  const EntityRef data = Property(kAnimationData);
  if (PropertyOf(data, animationdata::kActionList).Find(iAction) < 0) PropertyOf(data, animationdata::kActionList).PushBack(iAction);
}
void Root::OnUnfireAction(int32_t iAction) {
  const EntityRef data = Property(kAnimationData);
  const int32_t at = PropertyOf(data, animationdata::kActionList).Find(iAction);
  if (at >= 0) PropertyOf(data, animationdata::kActionList).Erase(at);
}

// Each broadcast reads the list again per listener: a listener may add or
// remove listeners while it handles the message.
void C::SendAnimationEvent(EntityRef eEvent, float nBlendedIn) {
  if (!IsEvent(eEvent)) return;
  if (PropertyOf(eEvent, ev::kForceUpdateBlends).Get()) Property(kForceUpdateBlends) = true;
  // Queued rather than published: the event number reaches the animation data only when StateMain
  // copies the list at the end of the frame, so transition tests react to it in the next update.
  Property(kTmpEventList).PushBack(PropertyOf(eEvent, ev::kAnimationEvent).Get());
  for (int32_t i = 0; i < Property(kEventListenerList).Size(); ++i) {
    HANDLER_SEND(Property(kEventListenerList)[i].Get(), kAnimationEventReceived, eEvent, nBlendedIn);
  }
}
void C::SendAbsoluteAnimationLooped(EntityRef eState) {
  for (int32_t i = 0; i < Property(kEventListenerList).Size(); ++i) {
    HANDLER_SEND(Property(kEventListenerList)[i].Get(), kAbsoluteAnimationLooped, eState);
  }
}
void C::SendEndAnimationState(EntityRef eState) {
  for (int32_t i = 0; i < Property(kEventListenerList).Size(); ++i) {
    HANDLER_SEND(Property(kEventListenerList)[i].Get(), kEndAnimationState, eState);
  }
}
void C::SendStartAnimationState(EntityRef eState) {
  for (int32_t i = 0; i < Property(kEventListenerList).Size(); ++i) {
    HANDLER_SEND(Property(kEventListenerList)[i].Get(), kStartAnimationState, eState);
  }
}
void C::SendGotoPhysAbsoluteMode(EntityRef eAnimBlendSrc, float nBlendInTime) {
  for (int32_t i = 0; i < Property(kEventListenerList).Size(); ++i) {
    HANDLER_SEND(Property(kEventListenerList)[i].Get(), kGotoPhysAbsoluteMode, eAnimBlendSrc, nBlendInTime);
  }
}
void C::SendGotoPhysNormalMode() {
  for (int32_t i = 0; i < Property(kEventListenerList).Size(); ++i) {
    HANDLER_SEND(Property(kEventListenerList)[i].Get(), kGotoPhysNormalMode);
  }
}

// Listeners run first, so one that reads the event's fire time still sees that of the previous
// firing. They may also bring this handler to an end, hence the test before the event is touched
// again.
void C::FireEvent(EntityRef eEvent, float nBlendedIn) {
  this->Call(kSendAnimationEvent, eEvent, nBlendedIn);
  if (this->Abandoned()) return;
  if (IsEvent(eEvent)) PropertyOf(eEvent, ev::kEventFireTime) = Now();
}

// Decides whether one registered event of the top page fires in this frame. Play-time events
// compare the seconds played, play-position events the place in the cycle, and an event that a
// wrap jumped over is made up for at the end.
void C::CheckPlayPosEvents(AnimationEventStruct sEventStruct, PageStruct sPage) {
  const EntityRef e = sEventStruct.eEvent();
  if (!IsEvent(e)) return;
  const float pos = PropertyOf(e, ev::kPlayPos);
  const int32_t trigger = PropertyOf(e, ev::kEventType);
  if (trigger == ev::kTotalPlayTimeTrigger) {
    // The played time is not wrapped when the animation loops, and EndOfCycle does not re-arm this
    // kind of event, so it fires once per page.
    if (pos <= sPage.nPlayedTime().Get() && !sEventStruct.tAlreadyFired().Get()) {
      sEventStruct.tAlreadyFired() = true;
      HANDLER_DO(FireEvent(e, sPage.nWeight()));
    }
    return;
  }
  if (trigger == ev::kPlayPosTrigger) {
    const float now = sPage.nPlayPos();
    const float last = sPage.nLastPlayPos();
    bool fire = false;
    if (PropertyOf(Property(kAnimationData).Get(), animationdata::kOverridePlayPos).Get()) {
      // With the position set from outside it can move either way, so the event fires whenever the
      // move crosses it. The lower end is left out and the upper one counts: from 0.3 to 0.5 an
      // event at 0.5 fires and one at 0.3 does not. A position that stands still crosses nothing.
      fire = std::min(now, last) < pos && pos <= std::max(now, last);
    } else {
      // In normal play the event fires in the first frame at or past its position; the flag then
      // blocks it until EndOfCycle re-arms it for the next cycle.
      fire = pos <= now && !sEventStruct.tAlreadyFired().Get();
    }
    if (fire) {
      sEventStruct.tAlreadyFired() = true;
      HANDLER_DO(FireEvent(e, sPage.nWeight()));
    }
  }
  // Set by EndOfCycle for an event that the finished cycle had not reached yet. It may fire in
  // addition to the test above, in which case the two firings belong to two different cycles.
  if (sEventStruct.tDoExtraFire().Get()) {
    sEventStruct.tDoExtraFire() = false;
    HANDLER_DO(FireEvent(e, sPage.nWeight()));
  }
}

// What is cleared here lasts for a single update. Requests queued meanwhile are not lost, because
// they sit in the temporary lists until CopyTmpListToControlActionList adds them.
void C::ClearOneFrameEvents() {
  const EntityRef data = Property(kAnimationData);
  PropertyOf(data, animationdata::kForceAnimation) = EntityRef();
  PropertyOf(data, animationdata::kActionList).Clear();
  PropertyOf(data, animationdata::kEventList).Clear();
}

void C::CopyTmpListToControlActionList() {
  const EntityRef data = Property(kAnimationData);
  for (int32_t i = 0; i < Property(kTmpControlActionList).Size(); ++i) {
    PropertyOf(data, animationdata::kActionList).PushBack(Property(kTmpControlActionList)[i].Get());
  }
  for (int32_t i = 0; i < Property(kTmpEventList).Size(); ++i) {
    PropertyOf(data, animationdata::kEventList).PushBack(Property(kTmpEventList)[i].Get());
  }
  Property(kTmpControlActionList).Clear();
  Property(kTmpEventList).Clear();
}

// Resets only the bank's done flag and leaves the registered events alone. For bank 1 the caller
// must pass true, as DeleteOldPages does when it removes a page; the call made in each frame
// passes false. An index outside the banks is ignored.
void C::ClearAnimationPosEvents(int32_t iBank, bool tAllowBank1) {
  if (iBank < 0 || iBank >= Property(kBankStructList).Size()) return;
  if (iBank == 0 || tAllowBank1) Reads(*this).Bank(iBank).tAnimationDone() = false;
}

// --- Play positions and root motion.

void C::UpdatePagePlayPos(int32_t iBank, int32_t iPage, PageStruct sPage, BankStruct sBank) {
  // Moves one page on by a frame. The position is advanced and its end handled, the top page's
  // events are checked, the blend sources are placed, and the weight is eased. The new weight
  // shows in the pose only after the next blend pass.
  const bool top = iPage == sBank.PageStructList().Size() - 1;
  const EntityRef state = sPage.eState();
  sPage.nPlayedTime() = sPage.nPlayedTime().Get() + Property(kTimeStep).Get();
  bool freeze = false;
  AdvancePlayPos(iBank, top, sPage, &freeze);
  // A page that does not loop is held at exactly 1, so the next step takes it above 1 again and
  // EndOfCycle runs once more; the done flag there prevents repeated messages.
  if (sPage.nPlayPos().Get() > 1.0f) HANDLER_DO(EndOfCycle(iBank, top, sPage, sBank));
  // The registered events belong to the top page alone. The last position is updated after the
  // checks, because they compare it with the new one.
  if (top && state.Get()) {
    for (int32_t k = 0; k < Property(kPlayPosEvents)[iBank].Get().Size(); ++k) {
      HANDLER_CALL(kCheckPlayPosEvents, Property(kPlayPosEvents)[iBank][k].Get(), sPage);
    }
    sPage.nLastPlayPos() = sPage.nPlayPos().Get();
  }
  // The modifier's answer goes to a separate value and nPlayPos stays unmapped, so the mapping is
  // applied afresh in each frame and does not build up.
  float mapped = sPage.nPlayPos();
  const EntityRef modifier = PropertyOf(state, kPlayPosSource);
  if (modifier.Get()) HANDLER_ASK(mapped, modifier, kGetPlayPos, sPage.nPlayPos().Get(), sPage.nPlayedTime().Get());
  Vector movement(0.0f, 0.0f, 0.0f);
  float rotation = 0.0f;
  // Must run before the three fields below are overwritten, since RootMotion still needs the
  // position, freeze flag and played time of the frame before.
  HANDLER_DO(SetSourcePositions(sPage, mapped, freeze, &movement, &rotation));
  Property(kPlayPosLastFrame) = sPage.nPlayPos().Get();
  Property(kFreezeLastFrame) = freeze;
  Property(kPlayedTimeLastFrame) = sPage.nPlayedTime().Get();
  EaseWeight(iBank, top, sPage);
  // From the second held frame on, RootMotion measures from the new position back to the previous
  // one, so its result points against the motion and the signs are swapped here. A state that does
  // not define movement or rotation leaves the page's value as it was.
  if (PropertyOf(state, kDefinesMovement).Get()) sPage.vVelocity() = freeze ? movement * -1.0f : movement;
  if (PropertyOf(state, kDefinesRotation).Get()) sPage.nAngularVelocity() = freeze ? rotation : -rotation;
}

// Slave mode follows the master's node; the debugger holds the position;
// otherwise at most 6.6 cycles a second.
void C::AdvancePlayPos(int32_t iBank, bool tTop, PageStruct sPage, bool* tFreeze) {
  // Only the top page of the main bank follows the master. Once the copied position reaches 1 the
  // link is dropped, and from the next frame the page advances at its own rate.
  const EntityRef slave = Property(kSlaveBlendSource);
  if (iBank == 0 && tTop && slave.Get()) {
    sPage.nPlayPos() = PropertyOf(slave, kPlayPosProperty).Get();
    if (sPage.nPlayPos().Get() >= 1.0f) Property(kSlaveBlendSource) = EntityRef();
    return;
  }
  const EntityRef data = Property(kAnimationData);
  *tFreeze = PropertyOf(data, animationdata::kOverridePlayPos).Get();
  if (*tFreeze) {
    sPage.nPlayPos() = PropertyOf(data, animationdata::kPlayPos).Get();
    return;
  }
  // The rate is in cycles per second. With a rate of 10 and a step of 0.1 the cap gives 0.66 of a
  // cycle instead of a whole one, so short animations do not skip a full cycle at ordinary frame
  // times.
  sPage.nPlayPos() = sPage.nPlayPos().Get() + std::min(sPage.nInvDuration().Get(), 6.6f) * Property(kTimeStep).Get();
}

// Past the end: a looping page wraps and re-arms its events; any other page
// holds at 1 and, on the override bank, says once that it ended.
void C::EndOfCycle(int32_t iBank, bool tTop, PageStruct sPage, BankStruct sBank) {
  const EntityRef state = sPage.eState();
  if (sPage.tIsLooping().Get()) {
    if (PropertyOf(state, kIsAbsoluteAnimation).Get()) HANDLER_CALL(kSendAbsoluteAnimationLooped, state);
    // The bank's event list describes the top page, so a lower page that wraps must not re-arm it.
    if (tTop) {
      for (int32_t k = 0; k < Property(kPlayPosEvents)[iBank].Get().Size(); ++k) {
        AnimationEventStruct entry = Property(kPlayPosEvents)[iBank][k].Get();
        const EntityRef e = entry.eEvent();
        if (!IsEvent(e) || PropertyOf(e, ev::kEventType).Get() != ev::kPlayPosTrigger) continue;
        // An event at 0.95 is passed over when the page goes from 0.9 to 1.1 and wraps to 0.1. It
        // had not fired, so it gets an extra firing; one that had fired is only armed again for
        // the new cycle.
        if (!entry.tAlreadyFired().Get()) entry.tDoExtraFire() = true;
        entry.tAlreadyFired() = false;
      }
    }
    // Keeps the overshoot, so 1.2 continues at 0.2 and the animation stays in step with time.
    sPage.nPlayPos() = WrapDown(sPage.nPlayPos());
    return;
  }
  sPage.nPlayPos() = 1.0f;
  if (!tTop) return;
  // The flag lets the end message and the leave events through once, although the page arrives
  // here again in later frames. For the main bank SetupNewPage sends them instead, when another
  // state takes over.
  if (iBank > 0 && !sBank.tAnimationDone().Get()) {
    HANDLER_CALL(kSendEndAnimationState, state);
    HANDLER_DO(FireLeaveEvents(state, sPage));
  }
  sBank.tAnimationDone() = true;
}

// The state's leave events, then those of every used layer's blend.
void C::FireLeaveEvents(EntityRef eState, PageStruct sPage) {
  for (int32_t i = 0; i < PropertyOf(eState, kEventList).Size(); ++i) {
    const EntityRef e = PropertyOf(eState, kEventList)[i].Get();
    if (IsEvent(e) && PropertyOf(e, ev::kEventType).Get() == ev::kLeaveStateTrigger) HANDLER_DO(FireEvent(e, 1.0f));
  }
  // The index list names just the slots this page uses, so empty slots are not visited.
  for (int32_t u = 0; u < sPage.AnimLayerStructIndexList().Size(); ++u) {
    const EntityRef blend = sPage.AnimLayerStructList()[sPage.AnimLayerStructIndexList()[u].Get()].Get().eLayerBlend();
    for (int32_t i = 0; i < PropertyOf(blend, layerblend::kEventList).Size(); ++i) {
      const EntityRef e = PropertyOf(blend, layerblend::kEventList)[i].Get();
      if (IsEvent(e) && PropertyOf(e, ev::kEventType).Get() == ev::kLeaveStateTrigger) HANDLER_DO(FireEvent(e, 1.0f));
    }
  }
}

// Every weighted source of every weighted layer gets its play position;
// the base layers' sources add their root motion.
void C::SetSourcePositions(PageStruct sPage, float nMappedPos, bool tFreeze, Vector* vMovement, float* nRotation) {
  // Writes the play position to each source that is visible and, for base layers, collects the
  // movement of the page on the way. Sources and slots are parallel lists: CreatePageNodes makes
  // one source for each slot, in the same order.
  for (int32_t u = 0; u < sPage.AnimLayerStructIndexList().Size(); ++u) {
    const int32_t idx = sPage.AnimLayerStructIndexList()[u];
    const AnimLayerStruct layer = sPage.AnimLayerStructList()[idx].Get();
    const EntityRef animLayer = layer.eAnimLayer();
    if (!animLayer.Get() || !(PropertyOf(animLayer, kAnimLayerWeightProperty).Get() > 0.0f)) continue;
    const EntityRef blend = layer.eLayerBlend();
    // An additive layer with a forced position is pinned to the end of its animation, whatever the
    // page does.
    const bool forced = PropertyOf(blend, layerblend::kLayerAdditive).Get() && PropertyOf(blend, layerblend::kForcedPos).Get();
    for (int32_t j = 0; j < layer.eBlendSourceList().Size(); ++j) {
      const EntityRef source = layer.eBlendSourceList()[j].Get();
      if (!(PropertyOf(source, kBlendSourceWeightProperty).Get() > 0.0f)) continue;
      float pos = 1.0f;
      if (!forced) {
        const float offset = PropertyOf(layer.eAnimSlotList()[j].Get(), animslot::kOffset);
        pos = offset + nMappedPos;
        // Action layers take no part in root motion, so their position only has to be brought into
        // the cycle. With an offset of 0.5 a page at 0.7 gives 1.2 and thus 0.2.
        if (idx >= kFirstActionLayer) {
          pos = WrapIntoCycle(pos);
        } else {
          pos = RootMotion(source, offset, pos, sPage, tFreeze, vMovement, nRotation);
          // RootMotion sends requests to other nodes, after which this handler may have been given
          // up; the source must not be written then.
          if (this->Abandoned()) return;
        }
      }
      PropertyOf(source, kPlayPosProperty) = pos;
    }
  }
}

float C::RootMotion(EntityRef eSource, float nOffset, float nNowPos, PageStruct sPage, bool tFreeze, Vector* vMovement,
                    float* nRotation) {
  // Samples the pivot track now and a short time ahead, turns the difference into movement and
  // heading per second, and adds it to the sums by the source's weight. It returns the position
  // wrapped into the cycle, which the caller gives to the source.
  const EntityRef state = sPage.eState();
  float d = 0.0f;
  int32_t track = -1;
  this->Ask(d, eSource, kGetDurationMessage);
  this->Ask(track, eSource, kGetTrackIndexFromBoneIndexMessage, Property(kGamePivotBone).Get());
  auto pos = [&](float t) {
    Vector v(0.0f, 0.0f, 0.0f);
    this->Ask(v, eSource, kGetTrackPosAtGivenTimeMessage, track, t);
    return v;
  };
  auto orient = [&](float t) {
    Quat q(0.0f, 0.0f, 0.0f, 1.0f);
    this->Ask(q, eSource, kGetTrackOrientAtGivenTimeMessage, track, t);
    return q;
  };
  // A clip whose pivot ends where it began, within a squared distance of 0.001 and with the same
  // orientation, is taken as standing still and saves the sampling. kForceMovementCalc skips this
  // shortcut for clips that move in between and come back.
  if (!PropertyOf(state, kForceMovementCalc).Get()) {
    const Vector moved = pos(d) - pos(0.0f);
    const Quat q0 = orient(0.0f);
    const Quat qd = orient(d);
    const bool turned = qd.x != q0.x || qd.y != q0.y || qd.z != q0.z || qd.w != q0.w;
    if (moved.Dot(moved) <= 0.001f && !turned) return WrapIntoCycle(nNowPos);
  }
  // A sample rate of 10 looks 0.1 seconds ahead, and multiplying the difference by 10 brings it
  // back to units per second.
  float scaling = PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kVelocitySampleRate);
  float step = scaling > 0.0f ? 1.0f / scaling : 0.0f;
  const EntityRef modifier = PropertyOf(state, kPlayPosSource);
  // The page's rate turns the step into cycles: at 0.5 cycles per second, 0.1 seconds ahead is
  // 0.05 further on.
  float soon = sPage.nInvDuration().Get() * step + nNowPos;
  // A modifier need not run evenly, so the later position is asked from it instead of
  // extrapolated. It knows nothing of the slot's offset, which is therefore added here.
  if (modifier.Get()) {
    float answer = 0.0f;
    this->Ask(answer, modifier, kGetPlayPos, sPage.nInvDuration().Get() * step + sPage.nPlayPos().Get(),
              sPage.nPlayedTime().Get() + step);
    soon = nOffset + answer;
  }
  // While the position is held, the page's rate says nothing about the real motion. The second
  // sample is then the previous frame's position and the time base is that of the frame. This
  // needs a held frame before this one, as only then are the stored values comparable.
  if (tFreeze && Property(kFreezeLastFrame).Get()) {
    step = BuiltinValueOf(kTimePassedValue);
    scaling = step > 0.0f ? 1.0f / step : 0.0f;
    float last = Property(kPlayPosLastFrame);
    if (modifier.Get()) this->Ask(last, modifier, kGetPlayPos, last, Property(kPlayedTimeLastFrame).Get());
    soon = nOffset + last;
  }
  const float now = WrapIntoCycle(nNowPos);
  // Shifts the later position by as many whole cycles as the current one, which keeps their
  // distance: 1.95 and 2.0 become 0.95 and 1.0. The later one is left free to lie outside the
  // cycle, which is handled below.
  soon += now - nNowPos;
  const float tNow = d * now;
  const float tSoon = d * soon;
  const Vector oldPos = pos(tNow);
  const Quat oldOrient = orient(tNow);
  Vector newPos = pos(tSoon);
  Quat newOrient = orient(tSoon);
  const bool looping = sPage.tIsLooping();
  // Before the start of the clip. A clip that does not loop stays at its first key. A looping one
  // goes on backwards from its end: for a clip of 2 seconds and -0.1, the step from 2 back to 1.9
  // is attached to the first key.
  if (tSoon < 0.0f) {
    newPos = pos(0.0f);
    newOrient = orient(0.0f);
    if (looping) {
      newPos = pos(d + tSoon) - pos(d) + pos(0.0f);
      Quat turn;
      this->CallFor(turn, mathlib::kOrientSubtraction, orient(d + tSoon), orient(d));
      newOrient = orient(0.0f) * turn;
    }
  } else if (tSoon > d) {
    // Past the end of the clip, the same idea forwards. For a looping clip of 2 seconds whose
    // pivot moves 1 unit per second, time 2.1 gives the step from 0 to 0.1 on top of the last key,
    // so 2.1 units. Without this the loop point would show as a jump back to the start.
    newPos = pos(d);
    newOrient = orient(d);
    if (looping) {
      newPos = pos(tSoon - d) - pos(0.0f) + pos(d);
      Quat turn;
      this->CallFor(turn, mathlib::kOrientSubtraction, orient(tSoon - d), orient(0.0f));
      newOrient = orient(d) * turn;
    }
  }
  // Into the pivot's frame at the old time; a zero orientation has none.
  const Quat toLocal = oldOrient.GetConjugate();
  const Vector local = toLocal.LengthSquared() > 0.0f ? toLocal.Rotate(newPos - oldPos) : Vector(0.0f, 0.0f, 0.0f);
  // The sources of a blend share the motion by weight, so two sources at 0.5 each add half of
  // their own speed.
  const float weight = PropertyOf(eSource, kBlendSourceWeightProperty);
  *vMovement = *vMovement + local * (scaling * weight);
  Quat change;
  float heading = 0.0f;
  this->CallFor(change, mathlib::kOrientSubtraction, newOrient, oldOrient);
  // Of the turn only the heading counts towards the angular velocity; pitch and roll of the pivot
  // are dropped.
  this->CallFor(heading, mathlib::kOrientToHeading, change);
  *nRotation += scaling * heading * weight;
  return now;
}

// Eases the weight in, or out for an overlay the main state does not allow
// and for a finished override animation.
void C::EaseWeight(int32_t iBank, bool tTop, PageStruct sPage) {
  // Changes the page's linear weight, which UpdatePageBlendsFaster turns into the visible one.
  // Without an ease-in time there is no fade and the step stays 0.
  const float ease = sPage.nEaseInDuration();
  const float step = ease > 0.0f ? Property(kTimeStep).Get() / ease : 0.0f;
  float w = sPage.nWeight();
  // A page that is still fading changes the mix, so the skips for settled states are lifted.
  if (w < 1.0f) Property(kForceUpdate) = true;
  const EntityRef mainState = Reads(*this).TopState(0);
  const bool overlayBarred =
      iBank > 0 && mainState.Get() &&
      (PropertyOf(mainState, kDisallowOverlays).Get() ||
       PropertyOf(Property(kAnimationData).Get(), animationdata::kNoOverrideLayers).Get());
  // Bank 1 only: the main state, or the animation data, can forbid overlays while one is playing.
  // With an ease time it then fades out at the rate it would have faded in.
  if (overlayBarred) {
    w = ease > 0.0f ? w - step : 0.0f;
  } else if (iBank > 0 && tTop && sPage.nPlayPos().Get() >= 1.0f && !sPage.tIsLooping().Get()) {
    // The floor lies just below 0 on purpose: DeleteOldPages removes pages with a negative weight,
    // and one at exactly 0 would remain.
    w = ease > 0.0f ? std::max(w - step, -0.01f) : 1.0f;
  } else if (w < 1.0f && ease > 0.0f) {
    w += step;
  } else {
    w = 1.0f;
  }
  // The cap makes a finished fade exactly 1, as 0.95 plus 0.1 would overshoot. DeleteOldPages
  // relies on a weight of 1 to tell that a page covers those below.
  sPage.nWeight() = std::min(w, 1.0f);
}

// The page's blended weight: its top layer's (the parent of the first used
// layer's node); 0 without one.
float C::TopLayerWeight(PageStruct sPage) {
  // Reads the weight that the last blend pass wrote to the node, which includes soft blending and
  // can differ from the page's nWeight.
  if (sPage.AnimLayerStructIndexList().Size() == 0) return 0.0f;
  const int32_t idx = sPage.AnimLayerStructIndexList()[0];
  const EntityRef animLayer = sPage.AnimLayerStructList()[idx].Get().eAnimLayer();
  const EntityRef topLayer = PropertyOf(animLayer, kLogicalParentProperty);
  return PropertyOf(topLayer, kAnimLayerWeightProperty);
}

void C::CalculateVelocity(BankStruct sBank) {
  // Mixes the page velocities from the top down, each page taking its weight of what the pages
  // above left over. With weights 0.5 and 0.5 over a bottom page, the shares are 0.5, 0.25 and
  // 0.25.
  Vector velocity(0.0f, 0.0f, 0.0f);
  float angular = 0.0f;
  float left = 1.0f;
  const int32_t count = sBank.PageStructList().Size();
  for (int32_t i = count - 1; i >= 1; --i) {
    const PageStruct page = sBank.PageStructList()[i].Get();
    const float h = TopLayerWeight(page);
    velocity = velocity + page.vVelocity().Get() * (h * left);
    angular += left * h * page.nAngularVelocity().Get();
    left -= h * left;
  }
  // The bottom page gets all that is left, whatever its own weight, so that the shares add up to
  // 1.
  if (count > 0) {
    const PageStruct base = sBank.PageStructList()[0].Get();
    velocity = velocity + base.vVelocity().Get() * left;
    angular += left * base.nAngularVelocity().Get();
  }
  sBank.vVelocity() = velocity;
  sBank.nAngularVelocity() = angular;
}

// --- Page blending, page speed and page removal.

void C::UpdatePageBlendsFaster(PageStruct sPage, bool tLastPage) {
  // Turns the page's weight into the weights of its nodes and rebuilds its rate from nothing,
  // since SetAllSlotBlends only adds to it. Forgetting the reset would make the page run faster in
  // each frame.
  sPage.nInvDuration() = 0.0f;
  const EntityRef state = sPage.eState();
  const EntityRef data = Property(kAnimationData);
  float value = sPage.nWeight();
  bool durationDefined = false;
  // Only the local value is curved. nWeight stays linear, so that EaseWeight can go on adding even
  // steps to it.
  if (state.Get() && value > 0.0f && PropertyOf(state, kUseSoftBlend).Get() &&
      !PropertyOf(data, animationdata::kForceLinearTransitions).Get()) {
    HANDLER_CALL_FOR(value, mathlib::kPowerSmooth, value, PropertyOf(state, kBlendPower).Get(),
                     PropertyOf(state, kBlendInitialPower).Get());
  }
  for (int32_t u = 0; u < sPage.AnimLayerStructIndexList().Size(); ++u) {
    const int32_t idx = sPage.AnimLayerStructIndexList()[u];
    const AnimLayerStruct layer = sPage.AnimLayerStructList()[idx].Get();
    const EntityRef animLayer = layer.eAnimLayer();
    if (!animLayer.Get()) continue;
    // The page's weight goes to the shared top layer, and the layers below it start at 1, so that
    // the fade is not applied twice.
    PropertyOf(PropertyOf(animLayer, kLogicalParentProperty).Get(), kAnimLayerWeightProperty) = value;
    PropertyOf(animLayer, kAnimLayerWeightProperty) = 1.0f;
    // Silences the action layers except those named by the mask, in which bit 0 stands for the
    // first action layer. A mask of 5, for example, spares the first and the third.
    if (PropertyOf(data, animationdata::kNoActionLayers).Get() && idx >= kFirstActionLayer &&
        (PropertyOf(data, animationdata::kExceptFor).Get() & (1 << (idx - kFirstActionLayer))) == 0) {
      PropertyOf(animLayer, kAnimLayerWeightProperty) = 0.0f;
    }
    const EntityRef blend = layer.eLayerBlend();
    if (blend.Get()) {
      float mine = 0.0f;
      // The blend names a control value, and its place between the start and end of the blend's
      // interval gives the layer's weight.
      const float control = PropertyOf(data, animationdata::kValueList)[PropertyOf(blend, layerblend::kLayerWeightCtrlParam).Get()];
      HANDLER_CALL_FOR(mine, mathlib::kMapToInterval, control, PropertyOf(blend, layerblend::kLayerWeightIntervalStart).Get(),
                       PropertyOf(blend, layerblend::kLayerWeightIntervalEnd).Get());
      PropertyOf(blend, layerblend::kMyWeight) = mine;
      // The product keeps a layer silenced above at 0, and the test below then leaves its slots
      // alone.
      const float weight = mine * PropertyOf(animLayer, kAnimLayerWeightProperty).Get();
      PropertyOf(animLayer, kAnimLayerWeightProperty) = weight;
      if (weight > 0.0f) {
        // A top page that is fully blended in, and whose state needs no transition tests, keeps
        // the slot weights it has. A forced update or a running fade evaluates them again.
        const bool evaluate = tLastPage && (Property(kForceUpdate).Get() || value < 1.0f ||
                                            !PropertyOf(state, kNoTransitionTests).Get());
        HANDLER_CALL(kSetAllSlotBlends, layer, sPage, durationDefined, evaluate, blend);
      }
    }
    // Only the first layer that has a node may set the page's rate; the layers after it follow
    // that rate.
    durationDefined = true;
  }
}

// Does two separate jobs: on request it evaluates the blend tree and copies the slot weights to
// the sources, and for the layer that defines the duration it adds up the page's rate. The second
// uses stored source weights, so it also works when nothing was evaluated.
void C::SetAllSlotBlends(AnimLayerStruct sLayer, PageStruct sPage, bool tDurationDefined, bool tLastPage,
                         EntityRef eBlend) {
  const EntityRef data = Property(kAnimationData);
  if (tLastPage) {
    HANDLER_SEND(eBlend, layerblend::kEvaluateBlends, data);
    const int32_t dataId = PropertyOf(data, kEntityIdProperty);
    const int32_t frame = Builtin(kGetFrameNumberBuiltin);
    for (int32_t j = 0; j < sLayer.eAnimSlotList().Size(); ++j) {
      const EntityRef slot = sLayer.eAnimSlotList()[j].Get();
      // A slot's weight counts only if it carries the stamp of this data node and this frame.
      // Slots that the evaluation did not reach, or that were last used for other data, get 0.
      const bool current =
          PropertyOf(slot, animslot::kUpdateDataId).Get() == dataId && PropertyOf(slot, animslot::kUpdateTimeStamp).Get() == frame;
      const float weight = current ? PropertyOf(slot, animslot::kMyWeight).Get() : 0.0f;
      PropertyOf(sLayer.eBlendSourceList()[j].Get(), kBlendSourceWeightProperty) = weight;
      // Takes the stamp off, so that a second evaluation in the same frame must set it again
      // before the weight counts.
      PropertyOf(slot, animslot::kUpdateDataId) = -1;
    }
    if (PropertyOf(sPage.eState().Get(), kHoldBlendValues).Get()) {
      sPage.nHeldBlendValueList() = PropertyOf(data, animationdata::kValueList).Get();
    }
  }
  if (tDurationDefined) return;
  for (int32_t j = 0; j < sLayer.eBlendSourceList().Size(); ++j) {
    const EntityRef source = sLayer.eBlendSourceList()[j].Get();
    float d = 0.0f;
    HANDLER_ASK(d, source, kGetDurationMessage);
    // A source without length has no rate and would divide by zero below.
    if (d == 0.0f) continue;
    const float speed = PropertyOf(sLayer.eAnimSlotList()[j].Get(), kSpeedFactorProperty);
    const float weight = PropertyOf(source, kBlendSourceWeightProperty);
    // Adds the source's cycles per second by weight. Two sources at 0.5 with lengths of 1 and 2
    // seconds, at normal speed, give 0.5 plus 0.25, that is 0.75 cycles per second.
    sPage.nInvDuration() = sPage.nInvDuration().Get() + Property(kFrameSpeedFactor).Get() * speed * weight / d;
  }
}

// Runs of synchronized pages share the blended cycle duration of the run
// and the page below it. A run with a page that does not advance (rate 0)
// has no duration and keeps its rates.
void C::SynchronizePages(BankStruct sBank) {
  // Starts at the top and looks for runs of synchronized pages; the first page under a run joins
  // it as its base. All of them then get the same rate and stay in step while they blend.
  const ScriptList<PageStruct> pages = sBank.PageStructList();
  int32_t i = pages.Size() - 1;
  while (i >= 1) {
    if (!pages[i].Get().tSynchronized().Get()) {
      --i;
      continue;
    }
    // Each page adds its cycle duration times its share of the mix. A top page of weight 0.25 at
    // rate 1 over a base at rate 0.5 gives 0.25 plus 0.75 times 2, or 1.75 seconds, so both run at
    // about 0.57. A rate of 0 would divide by zero, hence the flag.
    bool stalled = pages[i].Get().nInvDuration().Get() == 0.0f;
    float duration = stalled ? 0.0f : pages[i].Get().nWeight().Get() / pages[i].Get().nInvDuration().Get();
    float left = 1.0f - pages[i].Get().nWeight().Get();
    int32_t j = i - 1;
    while (j > 0 && pages[j].Get().tSynchronized().Get()) {
      const float f = pages[j].Get().nWeight().Get() * left;
      stalled = stalled || pages[j].Get().nInvDuration().Get() == 0.0f;
      if (!stalled) duration += f / pages[j].Get().nInvDuration().Get();
      left -= f;
      --j;
    }
    // The base takes the rest of the mix, whatever its own weight is.
    stalled = stalled || pages[j].Get().nInvDuration().Get() == 0.0f;
    if (!stalled) duration += left / pages[j].Get().nInvDuration().Get();
    if (!stalled && duration != 0.0f) {
      for (int32_t k = i; k > j; --k) {
        if (pages[k].Get().tSynchronized().Get()) pages[k].Get().nInvDuration() = 1.0f / duration;
      }
      pages[j].Get().nInvDuration() = 1.0f / duration;
    }
    i = j - 1;
  }
}

void C::DeleteOldPages(int32_t iBank, BankStruct sBank) {
  // Works in two passes: first the pages covered by a fully weighted one go, then a page whose
  // weight fell below 0 is dealt with.
  const int32_t count = sBank.PageStructList().Size();
  if (count > 1) {
    int32_t k = count - 1;
    while (k > 0 && sBank.PageStructList()[k].Get().nWeight().Get() < 1.0f) --k;
    // Index 0 is deleted k times, because each removal moves the remaining pages down by one.
    for (int32_t n = 0; n < k; ++n) {
      // True once, at the first removal, and only if the fully weighted page is the top one. The
      // override bank's done flag is then reset, so the end of the new animation can be reported
      // in its turn.
      if (iBank == 1 && sBank.PageStructList().Size() == k + 1) HANDLER_CALL(kClearAnimationPosEvents, 1, true);
      HANDLER_CALL(kDeleteOneOldPage, sBank, 0);
    }
  }
  // A page faded below 0 takes the bottom page with it (the top page last).
  const int32_t top = sBank.PageStructList().Size() - 1;
  for (int32_t j = top; j >= 0; --j) {
    // Removals shorten the list during the loop, so j may lie beyond its end by now.
    if (j >= sBank.PageStructList().Size()) continue;
    if (!(sBank.PageStructList()[j].Get().nWeight().Get() < 0.0f)) continue;
    if (iBank == 1 && j == top) HANDLER_CALL(kClearAnimationPosEvents, 1, true);
    HANDLER_CALL(kDeleteOneOldPage, sBank, 0);
  }
}

// Removes a page with all nodes it owns: layers, behaviours and the top layer, then its entry in
// the bank. An index outside the bank is ignored. Callers must expect the later pages to move down
// by one.
void C::DeleteOneOldPage(BankStruct sBank, int32_t iPage) {
  if (iPage < 0 || iPage >= sBank.PageStructList().Size()) return;
  PageStruct page = sBank.PageStructList()[iPage].Get();
  EntityRef topLayer;
  for (int32_t i = 0; i < page.AnimLayerStructList().Size(); ++i) {
    const EntityRef animLayer = page.AnimLayerStructList()[i].Get().eAnimLayer();
    if (!animLayer.Get()) continue;
    // Has to be read before the layer is deleted, as the layer is the only way to the top layer
    // from here.
    topLayer = PropertyOf(animLayer, kLogicalParentProperty).Get();
    HANDLER_CALL(kDeleteNodeBuiltin, animLayer);
  }
  for (int32_t i = 0; i < page.eBehaviorList().Size(); ++i) HANDLER_CALL(kDeleteNodeBuiltin, page.eBehaviorList()[i].Get());
  // These four lists share their indexes, so they are emptied together.
  page.eBehaviorList().Clear();
  page.nBehaviorMuscleBlendInTimerList().Clear();
  page.nBehaviorDelayTimerList().Clear();
  page.tBehaviorRagdollTypeList().Clear();
  if (topLayer.Get()) {
    // The marker moves to the next sibling while the node still exists. Otherwise CreatePageNodes
    // would go on inserting main pages before a deleted node.
    if (topLayer.Get() == Property(kFirstOverrideLayer).Get().Get()) {
      Property(kFirstOverrideLayer) = PropertyOf(topLayer, kNextLogicalSiblingProperty).Get();
    }
    HANDLER_CALL(kDeleteNodeBuiltin, topLayer);
  }
  sBank.PageStructList().Erase(iPage);
}

// --- New pages.

namespace {
// AnimLayer: its blend adds to the layers before it.
const ScriptNamedProperty<bool> kIsAdditiveProperty{"isAdditive:truth"};
// AnimBlendSource: the slot it plays.
constexpr ScriptMessage<void(EntityRef)> kSetAnimSlotMessage{"SetAnimSlot(entity)"};
// Entity: its script's name; ArticulatedBody: its joints.
const ScriptNamedProperty<ScriptText> kNodeScript{"script:string"};
const ScriptNamedProperty<ScriptList<EntityRef>> kJointsProperty{"joints:list(entity)"};
// BehaviorAnimation templates: the delay (whether the behaviour drives the
// whole ragdoll is its flag declared by id, behavioranimation::kAllBonesSelected).
const ScriptNamedProperty<float> kBehaviorDelay{"m_nBehaviorDelay:number"};
constexpr ScriptMessage<void(EntityRef)> kCloneBehavior{"command_clone_behavior(eTemplate:entity)"};
constexpr ScriptMessage<void(EntityRef)> kActivateBehavior{"command_activate(eAnimationCtrl:entity)"};
// A state's class.
const ScriptNamedProperty<EntityRef> kStateClass{"m_eAnimClass:entity"};
}  // namespace

// The page's top layer: the parent of its first used layer (null without).
EntityRef C::PageTopLayer(PageStruct sPage) {
  if (sPage.AnimLayerStructIndexList().Size() == 0) return EntityRef();
  const int32_t idx = sPage.AnimLayerStructIndexList()[0];
  return PropertyOf(sPage.AnimLayerStructList()[idx].Get().eAnimLayer().Get(), kLogicalParentProperty).Get();
}

// The source handed to the physics and the partner: the first of layer slot
// 0, or of the first layer the page made when the state uses no slot 0.
EntityRef C::FirstBlendSource(PageStruct sPage) {
  ScriptList<EntityRef> sources = sPage.AnimLayerStructList()[0].Get().eBlendSourceList();
  if (sources.Size() == 0 && sPage.AnimLayerStructIndexList().Size() > 0) {
    sources = sPage.AnimLayerStructList()[sPage.AnimLayerStructIndexList()[0].Get()].Get().eBlendSourceList();
  }
  return sources.Size() > 0 ? sources[0].Get() : EntityRef();
}

// The state's events of one trigger, then those of every layer slot's blend
// in slot order, fired with nBlendedIn. Play-position and play-time events
// are registered with the bank instead (iBank >= 0).
void C::FireSlotEvents(EntityRef eState, PageStruct sPage, int32_t iTrigger, float nBlendedIn, int32_t iBank) {
  // Handles one event in either of two ways. When a state is entered, events bound to a position
  // or time are registered for later checks; the rest fire if their trigger matches. With a bank
  // of -1, as for a state being left, nothing is registered.
  auto one = [&](const EntityRef& e) {
    if (!IsEvent(e)) return;
    const int32_t trigger = PropertyOf(e, ev::kEventType);
    if (iBank >= 0 && (trigger == ev::kPlayPosTrigger || trigger == ev::kTotalPlayTimeTrigger)) {
      ScriptFunctionLocal<AnimationEventStruct> entry;
      entry->eEvent() = e;
      // An event at or before the starting position counts as fired already: a page that starts at
      // 0.4 skips an event at 0.2 in its first cycle, and EndOfCycle arms it for the second.
      entry->tAlreadyFired() = trigger == ev::kPlayPosTrigger && PropertyOf(e, ev::kPlayPos).Get() <= sPage.nPlayPos().Get();
      entry->tDoExtraFire() = false;
      Property(kPlayPosEvents)[iBank].Get().PushBack(entry.Get());
    } else if (trigger == iTrigger) {
      FireEvent(e, nBlendedIn);
    }
  };
  // Firing runs listener code, so each loop checks before its next step whether this handler was
  // given up.
  for (int32_t i = 0; i < PropertyOf(eState, kEventList).Size() && !this->Abandoned(); ++i) {
    one(PropertyOf(eState, kEventList)[i].Get());
  }
  for (int32_t slot = 0; slot < sPage.AnimLayerStructList().Size() && !this->Abandoned(); ++slot) {
    const EntityRef blend = sPage.AnimLayerStructList()[slot].Get().eLayerBlend();
    for (int32_t i = 0; i < PropertyOf(blend, layerblend::kEventList).Size() && !this->Abandoned(); ++i) {
      one(PropertyOf(blend, layerblend::kEventList)[i].Get());
    }
  }
}

// An earlier page of the state gives its share of the pose to the new page:
// the pages above it are re-weighted so that every other page keeps its
// share once it is gone.
void C::TakeOverEarlierPage(EntityRef eState, float nStartPos, BankStruct sBank, float* nStoredWeight, float* nStorePos) {
  *nStoredWeight = 0.0f;
  *nStorePos = nStartPos;
  const ScriptList<PageStruct> pages = sBank.PageStructList();
  int32_t k = 0;
  while (k < pages.Size() && pages[k].Get().eState().Get().Get() != eState.Get()) ++k;
  if (k == pages.Size()) return;
  const EntityRef data = Property(kAnimationData);
  const bool linear = PropertyOf(data, animationdata::kForceLinearTransitions).Get();
  // The earlier page's share of the pose is its weight times what each page above it lets through.
  // Under pages of 0.5 and 0.2, a page of weight 1 has 1 times 0.5 times 0.8, that is 0.4.
  float stored = TopLayerWeight(pages[k].Get());
  if (PropertyOf(eState, kSyncPlaypos).Get()) *nStorePos = pages[k].Get().nPlayPos();
  for (int32_t m = k + 1; m < pages.Size(); ++m) stored *= 1.0f - TopLayerWeight(pages[m].Get());
  if (stored < 1.0f) {
    // Each page's share is its weight times what the pages above it leave;
    // the factor carries how much more the pages below must now take.
    float factor = 1.0f / (1.0f - stored);
    // Continuing with 0.4, the factor starts at 1/0.6. The page at 0.2 becomes 0.333, the factor
    // becomes 2, and the page at 0.5 becomes 1. Under a new page of 0.4 they show 0.2 and 0.4 of
    // the pose, the same as before.
    for (int32_t m = pages.Size() - 1; m > k; --m) {
      PageStruct page = pages[m].Get();
      const EntityRef state = page.eState();
      const float w = TopLayerWeight(page);
      const float wanted = std::min(1.0f, w * factor);
      float weight = wanted;
      // The stored weight is the linear one, so for a soft blend the curve is inverted; the next
      // blend pass then arrives at the wanted value.
      if (PropertyOf(state, kUseSoftBlend).Get() && !linear) {
        HANDLER_CALL_FOR(weight, mathlib::kInversePowerSmooth, wanted, PropertyOf(state, kBlendPower).Get(),
                         PropertyOf(state, kBlendInitialPower).Get());
      }
      page.nWeight() = weight;
      // A page that reaches 1 hides those below it, so their factor no longer matters, and the
      // division by zero is avoided.
      factor = wanted >= 1.0f ? 1.0f : (1.0f - w) * factor / (1.0f - wanted);
    }
  } else {
    stored = 1.0f;
  }
  // Done last, when the page's position and weight have been read and the loop above no longer
  // needs its index.
  HANDLER_CALL(kDeleteOneOldPage, sBank, k);
  if (PropertyOf(eState, kUseSoftBlend).Get() && !linear) {
    HANDLER_CALL_FOR(stored, mathlib::kInversePowerSmooth, stored, PropertyOf(eState, kBlendPower).Get(),
                     PropertyOf(eState, kBlendInitialPower).Get());
  }
  *nStoredWeight = stored;
}

// The page's top layer under the character (main-bank pages before the first
// override page's; CreateNodeAtSiblingPos appends at the end when the sibling
// is null or not a child of the parent), one layer per layer group, one
// blend source per slot of the layer's blend.
void C::CreatePageNodes(int32_t iBank, EntityRef eState, float nStartPos, PageStruct sPage) {
  // Override pages pass null here and so go to the end, after the main pages.
  const EntityRef insertPos = iBank == 0 ? Property(kFirstOverrideLayer).Get() : EntityRef();
  EntityRef top;
  HANDLER_CALL_FOR(top, kCreateNodeAtSiblingPosBuiltin, "AnimLayer", Property(kCharacter).Get(), insertPos);
  bool allAdditive = true;
  ScriptFunctionLocal<ScriptList<EntityRef>> additive;
  const ScriptList<ScriptList<EntityRef>> groups = PropertyOf(eState, kLayerListList);
  for (int32_t g = 0; g < groups.Size(); ++g) {
    const int32_t n = groups[g].Get().Size();
    if (n == 0) continue;
    int32_t r = 0;
    // Each group adds at most one layer, from a blend picked at random, so groups with several
    // blends give variation between two entries into the same state.
    HANDLER_CALL_FOR(r, kRandIntegerBuiltin, n);
    const EntityRef blend = groups[g].Get()[r].Get();
    const int32_t idx = PropertyOf(blend, layerblend::kLayerIndex);
    // A blend of no layer slot, or of one this page already uses, adds nothing.
    if (!blend.Get() || idx < 0 || idx >= sPage.AnimLayerStructList().Size()) continue;
    if (sPage.AnimLayerStructList()[idx].Get().eAnimLayer().Get().Get()) continue;
    EntityRef layer;
    HANDLER_CALL_FOR(layer, kCreateNodeAtSiblingPosBuiltin, "AnimLayer", top, insertPos);
    AnimLayerStruct slot = sPage.AnimLayerStructList()[idx].Get();
    slot.eAnimLayer() = layer;
    // Records which slots are in use, in the order of creation. The first entry is the one that
    // later defines the page's rate and leads to its top layer.
    sPage.AnimLayerStructIndexList().PushBack(idx);
    if (PropertyOf(blend, layerblend::kLayerAdditive).Get()) {
      PropertyOf(layer, kIsAdditiveProperty) = true;
      additive.Get().PushBack(layer);
    } else {
      allAdditive = false;
    }
    PropertyOf(layer, kAnimLayerWeightProperty) = sPage.nWeight().Get();
    slot.eLayerBlend() = blend;
    ScriptFunctionLocal<ScriptList<EntityRef>> slots;
    HANDLER_CALL_FOR(slots, kFindAnimSlots, blend);
    slot.eAnimSlotList() = slots.Get();
    for (int32_t j = 0; j < slot.eAnimSlotList().Size(); ++j) {
      EntityRef source;
      // Sources are added in slot order, one each, because other methods use one index for both
      // lists.
      HANDLER_CALL_FOR(source, kCreateNodeBuiltin, "AnimBlendSource", layer);
      HANDLER_SEND(source, kSetAnimSlotMessage, slot.eAnimSlotList()[j].Get());
      PropertyOf(source, kPlayPosProperty) = nStartPos;
      slot.eBlendSourceList().PushBack(source);
    }
  }
  // Set only when no override page exists yet, so the marker keeps pointing to the oldest one.
  if (iBank == 1 && !Property(kFirstOverrideLayer).Get().Get()) Property(kFirstOverrideLayer) = top;
  // Additivity moves up to the page when all its layers add.
  if (allAdditive) {
    PropertyOf(top, kIsAdditiveProperty) = true;
    for (int32_t i = 0; i < additive.Get().Size(); ++i) PropertyOf(additive.Get()[i].Get(), kIsAdditiveProperty) = false;
  }
}

// One behaviour node per template of the state, under the controller, which
// ticks it by hand.
void C::CloneBehaviors(EntityRef eState, PageStruct sPage) {
  const ScriptList<EntityRef> templates = PropertyOf(eState, kBehaviorList);
  if (templates.Size() == 0) return;
  const ScriptList<EntityRef> joints = PropertyOf(Property(kRagdoll).Get(), kJointsProperty);
  // The lists are only ever enlarged here, and the loop below resets the entries of the present
  // joints.
  if (Property(kAnimMuscleList).Size() < joints.Size()) Property(kAnimMuscleList).Resize(joints.Size());
  if (Property(kRagdollMuscleList).Size() < joints.Size()) Property(kRagdollMuscleList).Resize(joints.Size());
  for (int32_t j = 0; j < joints.Size(); ++j) {
    Quat anim(0.0f, 0.0f, 0.0f, 1.0f), ragdoll(0.0f, 0.0f, 0.0f, 1.0f);
    HANDLER_CALL_FOR(anim, kMuscleOrientationAnim, joints[j].Get());
    HANDLER_CALL_FOR(ragdoll, kMuscleOrientationRagdoll, joints[j].Get());
    // Both muscle lists start from the joint's current orientation with no motor power, so a new
    // behaviour begins at the present pose without a pull.
    const RagdollMuscleStruct a = Property(kAnimMuscleList)[j].Get();
    a.qMuscleMotorOrientation() = anim;
    a.nDefaultMuscleMotorPower() = 0.0f;
    a.nExtraMuscleMotorPower() = 0.0f;
    a.nMuscleBlendInTime() = 0.0f;
    const RagdollMuscleStruct r = Property(kRagdollMuscleList)[j].Get();
    r.qMuscleMotorOrientation() = ragdoll;
    r.nDefaultMuscleMotorPower() = 0.0f;
    r.nExtraMuscleMotorPower() = 0.0f;
    r.nMuscleBlendInTime() = 0.0f;
  }
  for (int32_t i = 0; i < templates.Size(); ++i) {
    const EntityRef b = templates[i].Get();
    EntityRef node;
    HANDLER_CALL_FOR(node, kCreateNodeBuiltin, "Node", Self());
    // The node is created as a plain Node, so it needs the template's script before it is sent the
    // two messages below.
    PropertyOf(node, kNodeScript) = PropertyOf(b, kNodeScript).Get();
    HANDLER_SEND(node, kCloneBehavior, b);
    HANDLER_SEND(node, kActivateBehavior, Self());
    PropertyOf(node, kRunScriptProperty) = false;
    // The node, its two timers and its type flag are added together and share one index.
    sPage.eBehaviorList().PushBack(node);
    sPage.nBehaviorMuscleBlendInTimerList().PushBack(0.0f);
    sPage.nBehaviorDelayTimerList().PushBack(0.0f);
    sPage.tBehaviorRagdollTypeList().PushBack(PropertyOf(b, behavioranimation::kAllBonesSelected).Get());
  }
}

// The shortest delay of the main bank's behaviours starts the delay timer;
// none, or a delay of 0, calls back at once.
void C::StartBehaviorDelay() {
  const ScriptList<PageStruct> pages = Reads(*this).Bank(0).PageStructList();
  // The starting value is also an upper limit: a longer delay is cut to 1000.
  float delay = 1000.0f;
  for (int32_t p = 0; p < pages.Size(); ++p) {
    const ScriptList<EntityRef> nodes = pages[p].Get().eBehaviorList();
    for (int32_t i = 0; i < nodes.Size(); ++i) delay = std::min(delay, PropertyOf(nodes[i].Get(), kBehaviorDelay).Get());
  }
  // The decision rests on the top page alone, while the minimum covers the pages below too. With
  // 0.5 on the top page and 0.2 on an older one, the callback is timed at 0.2.
  const bool topHasNone = pages.Size() == 0 || pages[pages.Size() - 1].Get().eBehaviorList().Size() == 0;
  if (topHasNone || delay == 0.0f) {
    HANDLER_SEND(Self(), kBehaviorDelayTimeCallback);
    Property(kTimeToBehaviorDelayCallback) = -1.0f;
    return;
  }
  Property(kTimeToBehaviorDelayCallback) = delay;
}

// Puts a page for the state on top of its bank: it ends the old top state, takes over an earlier
// page of the same state, builds the nodes, and fires the enter events. The order matters, since
// the nodes copy the page's weight and the event registration reads its position. A negative
// nMyOverrideEaseIn means the state's own time.
void C::SetupNewPage(EntityRef eState, float nStartPos, bool tSynchronized, float nMyOverrideEaseIn, BankStruct sBank) {
  const bool allowTwice = PropertyOf(eState, kAllowMoreThanOnce).Get();
  PageStruct top;
  // The state is already on top, so asking for it again must not restart it unless it allows being
  // there twice.
  if (TopPage(sBank, &top) && top.eState().Get().Get() == eState.Get() && !allowTwice) return;
  const int32_t ibank = PropertyOf(eState, kOverrideState).Get() ? 1 : 0;
  const EntityRef partner = Property(kAnimationPartner);
  if (ibank == 0) {
    // A second main page before the frame has ended. The current top page has not been through a
    // regular blend pass yet, so its weights are worked out now, before TakeOverEarlierPage reads
    // them from the nodes.
    if (Property(kMainPageSetup).Get() && TopPage(sBank, &top)) {
      Property(kForceUpdate) = true;
      HANDLER_CALL(kUpdatePageBlendsFaster, top, true);
    }
    if (partner.Get()) HANDLER_SEND(partner, kLeaveSlaveMode, Self());
    Reads(*this).Bank(0).tAnimationDone() = false;
  } else if (PropertyOf(Reads(*this).TopState(0), kDisallowOverlays).Get()) {
    // The main state bars overlays, so the request is dropped before the bank is changed or any
    // event is sent.
    return;
  }
  if (TopPage(sBank, &top) && top.eState().Get().Get()) {
    const EntityRef leaving = top.eState();
    HANDLER_CALL(kSendEndAnimationState, leaving);
    // The leave events go out while the old page is still on top; the bank of -1 keeps its timed
    // events from being registered again.
    HANDLER_DO(FireSlotEvents(leaving, top, ev::kLeaveStateTrigger, 1.0f, -1));
  }
  sBank.nLeaveTime() = PropertyOf(eState, kForceStayTime).Get();
  float storedWeight = 0.0f, storedPos = nStartPos;
  // For main states that may appear only once. An earlier page, still fading out, would otherwise
  // leave the state in the bank twice; its share and, if the state synchronizes, its position pass
  // to the new page.
  if (ibank == 0 && !allowTwice) HANDLER_DO(TakeOverEarlierPage(eState, nStartPos, sBank, &storedWeight, &storedPos));
  ScriptFunctionLocal<PageStruct> fresh;
  fresh->eState() = eState;
  fresh->tIsLooping() = PropertyOf(eState, kIsLooping).Get();
  sBank.PageStructList().PushBack(fresh.Get());
  PageStruct page;
  TopPage(sBank, &page);
  const float easeIn = PropertyOf(eState, kEaseInDuration);
  // Either an ease-in of 0 asked for by the caller or a state without an ease-in makes the page
  // appear at full weight. A positive override does not bring a fade to a state that has none.
  const bool instant = easeIn <= 0.0f || nMyOverrideEaseIn == 0.0f;
  // A fading page starts at the share taken over, so a state that was still 0.4 visible continues
  // from there instead of dropping to 0.
  page.nWeight() = instant ? 1.0f : storedWeight;
  page.nEaseInDuration() = instant ? 0.0f : (nMyOverrideEaseIn < 0.0f ? easeIn : nMyOverrideEaseIn);
  page.nPlayPos() = storedPos;
  page.tSynchronized() = tSynchronized;
  page.nPlayedTime() = 0.0f;
  // One entry for each layer slot of the project, addressed by the blend's layer index; most may
  // stay without a node. A negative count is treated as none.
  page.AnimLayerStructList().Resize(
      std::max(0, PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kAnimationLayerCount).Get()));
  HANDLER_DO(CreatePageNodes(ibank, eState, nStartPos, page));
  // Drops the events of the page that is no longer on top, before FireSlotEvents registers those
  // of the new one.
  Property(kPlayPosEvents)[ibank].Get().Clear();
  if (eState.Get()) {
    HANDLER_CALL(kSendStartAnimationState, eState);
    HANDLER_DO(FireSlotEvents(eState, page, ev::kEnterStateTrigger, 0.0f, ibank));
  }
  const EntityRef firstSource = FirstBlendSource(page);
  if (ibank == 0) {
    HANDLER_DO(CloneBehaviors(eState, page));
    HANDLER_DO(StartBehaviorDelay());
    // Absolute animations give the physics the source to follow and the blend time; other states
    // return it to normal mode.
    if (!PropertyOf(eState, kIsAbsoluteAnimation).Get()) {
      HANDLER_CALL(kSendGotoPhysNormalMode);
    } else if (Property(kCharacter).Get().Get()) {
      HANDLER_CALL(kSendGotoPhysAbsoluteMode, firstSource, page.nEaseInDuration().Get());
    }
  }
  // A state with a nonzero kMasterOf leads the partner. The partner is first told who its own
  // partner is, and then enters slave mode with the source whose position it copies.
  const int32_t masterOf = PropertyOf(eState, kMasterOf);
  if (masterOf != 0 && Property(kAnimationPartner).Get().Get()) {
    HANDLER_SEND(Property(kAnimationPartner).Get(), kRequestMeAsDualAnimationPartner, Self());
    HANDLER_SEND(Property(kAnimationPartner).Get(), kGotoSlaveMode, masterOf, firstSource);
  }
  if (ibank == 0) {
    // The bottom of the main bank is always fully weighted.
    const PageStruct bottom = Reads(*this).Bank(0).PageStructList()[0].Get();
    // There is nothing below this page to fill a gap. The node's weight is written as well, since
    // the next blend pass may come only after the pose is used.
    bottom.nWeight() = 1.0f;
    PropertyOf(PageTopLayer(bottom), kAnimLayerWeightProperty) = 1.0f;
    Property(kMainPageSetup) = true;
  }
  // Update does not evaluate the slots of a state that holds its blend values, so this is where
  // they are worked out, once, on entry.
  if (TopPage(sBank, &page) && PropertyOf(page.eState().Get(), kHoldBlendValues).Get()) {
    HANDLER_CALL(kUpdatePageBlendsFaster, page, true);
  }
  Property(kForceUpdate) = true;
}

// The slots under a blend, breadth first: blends give their children, slots
// are kept, other nodes are dropped.
void C::FindAnimSlots(ScriptReply<ScriptList<EntityRef>> out, EntityRef eBlend) {
  // The queue grows while it is walked, which visits the tree level by level. The slots come out
  // in that order, and CreatePageNodes makes its sources to match.
  ScriptFunctionLocal<ScriptList<EntityRef>> queue, found;
  queue.Get().PushBack(eBlend);
  for (int32_t head = 0; head < queue.Get().Size(); ++head) {
    const EntityRef node = queue.Get()[head].Get();
    bool blend = false, slot = false;
    // Nodes are told apart by the properties they have, not by type. The blend test comes first,
    // so a node with both properties counts as a blend and is opened up.
    HANDLER_ASK(blend, node, kHasPropertyMessage, ScriptText("m_iBlendCtrlParam"));
    if (!blend) HANDLER_ASK(slot, node, kHasPropertyMessage, ScriptText("m_nMyWeight"));
    if (blend) {
      for (EntityRef child = PropertyOf(node, kFirstLogicalChildProperty); child.Get();
           child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
        queue.Get().PushBack(child);
      }
    } else if (slot) {
      found.Get().PushBack(node);
    }
  }
  out = found.Get();
}

// --- Transitions, forced states and slave mode.

// The sync markers map the local position to the target's: before the first
// marker the first remote one, after the last the last, between two the
// linear map (the search makes the two local markers differ). A local marker
// without a remote partner gives no position.
void C::TransitionPlayPos(ScriptReply<float> out, EntityRef eTransition, float nLocalPlayPos) {
  // Negative means no position of its own; TransitToState then chooses between the running
  // position and the target's start. A fixed start position on the transition goes before the
  // markers.
  out = -1.0f;
  if (PropertyOf(eTransition, kOverrideStartPlayPos).Get()) {
    out = PropertyOf(eTransition, kTransitionStartPlayPos).Get();
    return;
  }
  if (!PropertyOf(eTransition, kSuperSyncPos).Get()) return;
  const ScriptList<float> local = PropertyOf(eTransition, kSuperSyncLocal);
  const ScriptList<float> remote = PropertyOf(eTransition, kSuperSyncRemote);
  // Finds the first marker at or after the position, so the local markers must be in ascending
  // order. With local 0.2 and 0.6, remote 0.1 and 0.9, a position of 0.4 lies halfway and maps to
  // 0.5.
  int32_t i = 0;
  while (i < local.Size() && local[i].Get() < nLocalPlayPos) ++i;
  if (i == 0 || local.Size() == 0) {
    if (remote.Size() > 0) out = remote[0].Get();
    return;
  }
  if (i == local.Size()) {
    if (remote.Size() > 0) out = remote[remote.Size() - 1].Get();
    return;
  }
  if (i >= remote.Size()) return;
  float mapped = 0.0f;
  HANDLER_CALL_FOR(mapped, mathlib::kMapIntervalToInterval, nLocalPlayPos, local[i - 1].Get(), local[i].Get(),
                   remote[i - 1].Get(), remote[i].Get());
  out = mapped;
}

void C::TransitToState(EntityRef eToState, float nOverrideEaseIn, float nOverrideStartPlayPos) {
  // Chooses the start position and the bank, then leaves the work to SetupNewPage. Negative values
  // for either override mean that the state's own settings apply.
  const float startPos = PropertyOf(eToState, kStartPlayPos);
  if (PropertyOf(eToState, kOverrideState).Get()) {
    const float pos = nOverrideStartPlayPos < 0.0f ? startPos : nOverrideStartPlayPos;
    HANDLER_CALL(kSetupNewPage, eToState, pos, false, nOverrideEaseIn, Reads(*this).Bank(1));
    return;
  }
  PageStruct top;
  const bool hasTop = TopPage(Reads(*this).Bank(0), &top);
  // Both the running state and the new one must ask for it. The new page then starts at the
  // running position and shares its cycle length through SynchronizePages.
  const bool sync = hasTop && PropertyOf(top.eState().Get(), kSyncPlaypos).Get() && PropertyOf(eToState, kSyncPlaypos).Get();
  float pos = nOverrideStartPlayPos;
  // A position given by the caller goes before the synchronized one, but the page is still marked
  // as synchronized.
  if (pos < 0.0f) pos = sync ? top.nPlayPos().Get() : startPos;
  HANDLER_CALL(kSetupNewPage, eToState, pos, sync, nOverrideEaseIn, Reads(*this).Bank(0));
}

void C::EvaluateTransitions(ScriptReply<bool> out, int32_t iBank, BankStruct sBank) {
  // Carries out at most the change the active state calls for, trying in turn a regular
  // transition, staying put, a fallback transition, a fallback state and the safety state. The
  // answer is true only when a change is due but held back by the leave time; Update then counts
  // that time down.
  out = false;
  PageStruct top;
  // Without a page the main bank has nothing to test. The override bank looks for an overlay to
  // start, and the first plain state whose criteria are met ends the search.
  if (!TopPage(sBank, &top)) {
    bool allowed = false;
    if (iBank > 0) HANDLER_CALL_FOR(allowed, kAllowOverlayTransitions);
    if (!allowed) return;
    const ScriptList<EntityRef> overrides = PropertyOf(Property(kAnimationClass).Get(), animationclass::kOverrideStatesList);
    for (int32_t i = 0; i < overrides.Size(); ++i) {
      const EntityRef e = overrides[i].Get();
      bool met = false;
      if (PropertyOf(e, kSystemType).Get() == kStateGroupNode) {
        HANDLER_CALL_FOR(met, animationlib::kStateGroupCriteriaMet, e, Self(), Reads(*this).Bank(1), false);
        if (!met) continue;
        Property(kEmptyList).Clear();
        EntityRef state;
        HANDLER_ASK(state, e, kGetValidState, Self(), Reads(*this).Bank(1), Property(kEmptyList).Get());
        if (state.Get()) {
          HANDLER_CALL(kSetupNewPage, state, PropertyOf(state, kStartPlayPos).Get(), false, -1.0f, Reads(*this).Bank(1));
        }
        continue;
      }
      HANDLER_CALL_FOR(met, animationlib::kStateCriteriaMet, e, Self(), sBank);
      if (!met) continue;
      HANDLER_CALL(kSetupNewPage, e, PropertyOf(e, kStartPlayPos).Get(), false, -1.0f, Reads(*this).Bank(1));
      return;
    }
    return;
  }
  const EntityRef active = top.eState();
  // The state leaves the target it picked in this property while it answers kGetValidTransition,
  // so it is emptied before the request and read after it.
  auto chosen = [&]() { return NamedPropertyRef<EntityRef>(active.Get(), kNextStateId, true); };
  auto testing = [&]() { return NamedPropertyRef<bool>(active.Get(), kTestingTransitionsId, true); };
  chosen() = EntityRef();
  // States without transition tests are left alone until their animation has run to the end,
  // unless an update is forced.
  if (!Property(kForceUpdate).Get() && PropertyOf(active, kNoTransitionTests).Get() && top.nPlayPos().Get() < 1.0f) return;
  testing() = true;
  EntityRef transition;
  this->Ask(transition, active, kGetValidTransition, Self(), sBank, false);
  // Reset before the check for an abandoned handler, so that the mark does not stay on the state
  // in that case.
  testing() = false;
  if (this->Abandoned()) return;
  const EntityRef target = chosen().Get();
  // The transition leads back to the active state; that restarts it only if it may appear more
  // than once.
  if (target.Get() == active.Get() && !PropertyOf(active, kAllowMoreThanOnce).Get()) return;
  if (transition.Get()) {
    if (sBank.nLeaveTime().Get() > 0.0f) {
      out = true;
      return;
    }
    float pos = -1.0f;
    HANDLER_CALL_FOR(pos, kTransitionPlayPos, transition, top.nPlayPos().Get());
    const float easeIn = PropertyOf(transition, kOverrideEaseIn).Get() ? PropertyOf(transition, kEaseInDuration).Get() : -1.0f;
    EntityRef to = PropertyOf(transition, animationgraph::kToState);
    // The transition may point to a group, which cannot be shown itself. The member picked during
    // the test is used instead.
    if (PropertyOf(to, kSystemType).Get() == kStateGroupNode) to = target;
    HANDLER_CALL(kTransitToState, to, easeIn, pos);
    for (int32_t i = 0; i < PropertyOf(transition, kEventList).Size(); ++i) {
      HANDLER_CALL(kSendAnimationEvent, PropertyOf(transition, kEventList)[i].Get(), 1.0f);
    }
    return;
  }
  // No transition applies, so the state may stay as long as its groups and its own criteria still
  // hold.
  bool groupsMet = false, stateMet = false;
  HANDLER_ASK(groupsMet, active, kGroupCriteriaMet, Self(), sBank);
  if (groupsMet) HANDLER_CALL_FOR(stateMet, animationlib::kStateCriteriaMet, active, Self(), sBank);
  if (groupsMet && stateMet) return;
  if (sBank.nLeaveTime().Get() > 0.0f) {
    out = true;
    return;
  }
  EntityRef fallbackTransition;
  // The last argument is now true, which asks for the fallback kind of transition. The target is
  // read again below because this request may have changed it.
  HANDLER_ASK(fallbackTransition, active, kGetValidTransition, Self(), sBank, true);
  if (fallbackTransition.Get()) {
    const float easeIn = PropertyOf(fallbackTransition, kOverrideEaseIn).Get()
                             ? PropertyOf(fallbackTransition, kEaseInDuration).Get()
                             : -1.0f;
    float pos = -1.0f;
    HANDLER_CALL_FOR(pos, kTransitionPlayPos, fallbackTransition, top.nPlayPos().Get());
    HANDLER_CALL(kTransitToState, chosen().Get(), easeIn, pos);
    return;
  }
  EntityRef fallback;
  HANDLER_ASK(fallback, active, kGetFallbackState);
  // A fallback group is resolved to a member that is valid now. If that yields nothing the class's
  // safety state is used, and without one the active state simply stays.
  if (PropertyOf(fallback, kSystemType).Get() == kStateGroupNode) {
    Property(kEmptyList).Clear();
    const EntityRef group = fallback;
    fallback = EntityRef();
    HANDLER_ASK(fallback, group, kGetValidState, Self(), sBank, Property(kEmptyList).Get());
  }
  if (!fallback.Get()) fallback = PropertyOf(PropertyOf(active, kStateClass).Get(), animationclass::kSafetyAnimState).Get();
  if (fallback.Get()) HANDLER_CALL(kTransitToState, fallback, -1.0f, -1.0f);
}

void C::ForceToState(EntityRef eAnimState, float nOverrideBlending, float nOverrideStartPlayPos) {
  if (!eAnimState.Get()) return;
  // Update is walking the page lists at this point, and a new page could remove or shift entries
  // under it. The request is kept for StateMain, and a later one replaces it.
  if (Property(kInUpdate).Get()) {
    Property(kToStatePending) = true;
    Property(kToState) = eAnimState;
    Property(kOverrideBlendIn) = nOverrideBlending;
    Property(kOverridePlayPos) = nOverrideStartPlayPos;
    return;
  }
  HANDLER_CALL(kTransitToState, eAnimState, nOverrideBlending, nOverrideStartPlayPos);
  // Works out the weights and rate of the new top page at once, as StateMain does for a queued
  // state.
  PageStruct top;
  if (TopPage(Reads(*this).Bank(PropertyOf(eAnimState, kOverrideState).Get() ? 1 : 0), &top)) {
    HANDLER_CALL(kUpdatePageBlendsFaster, top, true);
  }
}

// Without a class the request is dropped; if the class finds no state for the number, ForceToState
// ignores the null.
void Root::OnForceAnimAlways(int32_t iAnimState, float nOverrideBlending, float nOverrideStartPlayPos) {
  const EntityRef animationClass = Property(kAnimationClass);
  if (!animationClass.Get()) return;
  EntityRef state;
  HANDLER_ASK(state, animationClass, kGetStateEntity, iAnimState);
  HANDLER_CALL(kForceToState, state, nOverrideBlending, nOverrideStartPlayPos);
}

void Root::OnForceAnimstateAlways(EntityRef eAnimState, float nOverrideBlending, float nOverrideStartPlayPos) {
  if (Property(kAnimationClass).Get().Get()) HANDLER_CALL(kForceToState, eAnimState, nOverrideBlending, nOverrideStartPlayPos);
}

void Root::OnForceOverlayAnimIfNonePlaying(int32_t iAnimState) {
  EntityRef state;
  HANDLER_ASK(state, Property(kAnimationClass).Get(), kGetStateEntity, iAnimState);
  // A page that is only fading out still counts as playing, as the test looks at the bank's pages
  // and not at their weights.
  if (state.Get() && Reads(*this).Bank(1).PageStructList().Size() == 0) HANDLER_CALL(kTransitToState, state, -1.0f, -1.0f);
}

// A new page of the state, at the main bank's bottom page's position.
void Root::OnGotoState(EntityRef eState) {
  const ScriptList<PageStruct> mainPages = Reads(*this).Bank(0).PageStructList();
  // The new page takes up the running phase, or starts at 0 when the main bank is empty. Being
  // marked synchronized, it also shares the cycle length.
  const float pos = mainPages.Size() > 0 ? mainPages[0].Get().nPlayPos().Get() : 0.0f;
  const int32_t bank = eState.Get() && PropertyOf(eState, kOverrideState).Get() ? 1 : 0;
  HANDLER_CALL(kSetupNewPage, eState, pos, true, -1.0f, Reads(*this).Bank(bank));
}

void Root::OnGotoSlaveMode(int32_t iAnimState, EntityRef eTempBlendSrc) {
  const EntityRef animationClass = Property(kAnimationClass);
  if (!animationClass.Get()) return;
  // Stored before the state is forced, so that the new top page follows the master from its first
  // position update.
  Property(kSlaveBlendSource) = eTempBlendSrc;
  EntityRef state;
  HANDLER_ASK(state, animationClass, kGetStateEntity, iAnimState);
  HANDLER_CALL(kForceToState, state, -1.0f, -1.0f);
}


const ScriptLocalDecl kInitLocalLocals[] = {
    {"tempstruct", "bankstruct"}, {"events", "list(animationeventstruct)"}, {"events", "list(animationeventstruct)"}};

}  // namespace animationctrl

Script* RegisterAnimationCtrlScript(int moduleIndex) {
  using namespace animationctrl;
  const int kPrivate = kAccessPrivate;
  // The trailing numbers are the positions in this list, and comments elsewhere refer to them, as
  // with member 33 for StateMain. An entry put in the middle shifts those after it.
  return RegisterScriptModule<AnimationCtrl>(
      ScriptModuleHeader("AnimationCtrl", moduleIndex).Base("Node"),
      {
          Function(kIsImportantActionPending, kPrivate),                                   // 0
          Function(kIsShownOrClose, kPrivate),                                             // 1
          Function(kAllowOverlayTransitions, kPrivate),                                    // 2
          Function(kGetGameSpecificSpeedFactor, kPrivate),                                 // 3
          Function(kGetNameFromCharacter, kPrivate),                                       // 4
          RootBlock<Root>(),                                                               // 5
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                           // 6
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),                     // 7
          Function(kTimeStamp, kPrivate),                                                  // 8
          Function(kDebugAnimTrans, kPrivate),                                             // 9
          On<&Root::OnAddListener>(kAddAnimationMessageListener),                          // 10
          On<&Root::OnRemoveListener>(kRemoveAnimationMessageListener),                    // 11
          On<&Root::OnFireAction>(kFireAction),                                            // 12
          On<&Root::OnUnfireAction>(kUnfireAction),                                        // 13
          On<&Root::OnIsAbsolute>(kIsAbsolute),                                            // 14
          On<&Root::OnIsVelocityDefined>(kIsVelocityDefined),                              // 15
          On<&Root::OnIsAngularVelocityDefined>(kIsAngularVelocityDefined),                // 16
          On<&Root::OnGetAnimationStateId>(kGetAnimationStateId),                          // 17
          On<&Root::OnGetAnimationStateEntity>(kGetAnimationStateEntity),                  // 18
          Function(kGetAnimationStateEntityFn, kPrivate),                                  // 19
          On<&Root::OnGetOverrideAnimationStateEntity>(kGetOverrideAnimationStateEntity),  // 20
          On<&Root::OnGetOverrideStateId>(kGetOverrideStateId),                            // 21
          On<&Root::OnGetAbsoluteOrient>(kGetAbsoluteOrient),                              // 22
          On<&Root::OnGetVelocity>(kGetVelocity),                                          // 23
          On<&Root::OnGetAngularVelocity>(kGetAngularVelocity),                            // 24
          On<&Root::OnGetRagdollBone>(kGetRagdollBone),                                    // 25
          On<&Root::OnForceOverlayAnimIfNonePlaying>(kForceOverlayAnimIfNonePlaying),      // 26
          On<&Root::OnForceAnimAlways>(kForceAnimAlways),                                  // 27
          On<&Root::OnForceAnimstateAlways>(kForceAnimstateAlways),                        // 28
          On<&Root::OnGotoSlaveMode>(kGotoSlaveMode),                                      // 29
          On<&Root::OnLeaveSlaveMode>(kLeaveSlaveMode),                                    // 30
          On<&Root::OnGotoState>(kGotoState),                                              // 31
          On<&Root::OnModelChanged>(kModelChanged),                                        // 32
          StateBlock<StateMain>("StateMain", kPrivate),                                    // 33
          On<&Root::OnGetMainStateWeight>(kGetMainStateWeight),                            // 34
          Function(kUpdate, kPrivate),                                                     // 35
          Function(kPostUpdate, kPrivate),                                                 // 36
          Function(kForceToState, kPrivate),                                               // 37
          Function(kCopyTmpListToControlActionList, kPrivate),                             // 38
          Function(kClearOneFrameEvents, kPrivate),                                        // 39
          Function(kClearAnimationPosEvents, kPrivate),                                    // 40
          Function(kCalculateVelocity, kPrivate),                                          // 41
          Function(kTransitionPlayPos, kPrivate),                                          // 42
          Function(kEvaluateTransitions, kPrivate),                                        // 43
          Function(kTransitToState, kPrivate),                                             // 44
          Function(kUpdatePageBlendsFaster, kPrivate),                                     // 45
          Function(kSetAllSlotBlends, kPrivate),                                           // 46
          Function(kSynchronizePages, kPrivate),                                           // 47
          Function(kCheckPlayPosEvents, kPrivate),                                         // 48
          On<&Root::OnAnimationEventReceived>(kAnimationEventReceived),                    // 49
          On<&Root::OnAbsoluteAnimationLooped>(kAbsoluteAnimationLooped),                  // 50
          On<&Root::OnEndAnimationState>(kEndAnimationState),                              // 51
          On<&Root::OnStartAnimationState>(kStartAnimationState),                          // 52
          On<&Root::OnGotoPhysAbsoluteMode>(kGotoPhysAbsoluteMode),                        // 53
          On<&Root::OnGotoPhysNormalMode>(kGotoPhysNormalMode),                            // 54
          On<&Root::OnRequestMeAsDualAnimationPartner>(kRequestMeAsDualAnimationPartner),  // 55
          Function(kSendAnimationEvent, kPrivate),                                         // 56
          Function(kSendAbsoluteAnimationLooped, kPrivate),                                // 57
          Function(kSendEndAnimationState, kPrivate),                                      // 58
          Function(kSendStartAnimationState, kPrivate),                                    // 59
          Function(kSendGotoPhysAbsoluteMode, kPrivate),                                   // 60
          Function(kSendGotoPhysNormalMode, kPrivate),                                     // 61
          Function(kUpdatePagePlayPos, kPrivate),                                          // 62
          Function(kSetupNewPage, kPrivate),                                               // 63
          Function(kCharacterRagdollAnimTransferControl, kPrivate),                        // 64
          Function(kDeleteOldPages, kPrivate),                                             // 65
          Function(kDeleteOneOldPage, kPrivate),                                           // 66
          Function(kFindAnimSlots, kPrivate),                                              // 67
          Function(kMuscleOrientationAnim, kPrivate),                                      // 68
          Function(kMuscleOrientationRagdoll, kPrivate),                                   // 69
          Function(kPreCharacterTransferToRagdollControl, kPrivate),                       // 70
          Function(kCharacterTransferToRagdollControl, kPrivate),                          // 71
          On<&Root::OnTransferToRagdollControlCallback>(kTransferToRagdollControlCallback),  // 72
          Function(kPreCharacterTransferToAnimationControl, kPrivate),                     // 73
          Function(kCharacterTransferToAnimationControl, kPrivate),                        // 74
          On<&Root::OnTransferToAnimationControlCallback>(kTransferToAnimationControlCallback),  // 75
          On<&Root::OnBehaviorDelayTimeCallback>(kBehaviorDelayTimeCallback),              // 76
          Function(kInitLocal, kInitLocalLocals, kPrivate),                                // 77
          Function(kInitExternal, kPrivate),                                               // 78
          On<&Root::OnButtonSetAsVisualization>(kButtonSetAsVisualization),                // 79
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),           // 80
          On<&Root::OnFillInAnimationLists>(kFillInAnimationLists),                        // 81
          On<&Root::OnFillInOverrideAnimationList>(kFillInOverrideAnimationList),          // 82
          Function(kDebugSkeletonsInit, kPrivate),                                         // 83
          Function(kDebugSkeletonAnim, kPrivate),                                          // 84
          Function(kDebugSkeletonRagdoll, kPrivate),                                       // 85
          Function(kAnnotateSkeleton, kPrivate),                                           // 86
      });
}
