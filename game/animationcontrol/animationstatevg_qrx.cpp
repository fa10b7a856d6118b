// AnimationStateVG (module 384): the project's animation state. Once the
// graph is wired it classifies itself (the animation type from its own and
// its groups' criteria, the heavy-attack and upper-pose flags) and keeps its
// branch transitions by branch; in the editor it keeps its idle times in
// order and shows only the settings that apply. The event queries and the
// impact and footstep analyses have their places in the registration.
#include "game/animationcontrol/animationstatevg_qrx.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "game/animationcontrol/animationbranchtransitionvg_qrx.h"
#include "game/animationcontrol/animationgraph.h"
#include "game/animationcontrol/animationclass_qrx.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/animationslot_qrx.h"
#include "game/libraries/listlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"

namespace animationstatevg {

// Derives an animation state's combat data, both when the graph starts and from editor buttons. At
// external initialisation the parent handler runs first, then the criteria of the state and its
// enclosing groups give the animation type and the heavy-attack flag. The impact and footstep
// buttons find an anim slot, sample its tracks or play it on a temporary character, and write the
// results back as properties and event nodes. Analysis helpers share that character, so they have
// to pose it before reading bones, and it is dropped before the analysis ends. The property filter
// decides which settings the editor offers.
const V::Property<bool> kDebugPanelButton{"_bdebugpanel:truth", nullptr, "control=button|name=Animation Panel|msg=button_panel|category=Vigilor", 3};
// The value 7 (kSpecialSetIdleTime) is what makes the two idle-time settings editable in
// OnFilterExposedProperties.
const V::Property<int32_t> kSpecialHandling{"m_iSpecialHandling:integer", nullptr, "control=autodropdown|items=ANIMATION_SPECIAL_CASE|caption=Special handling|category=Vigilor", 3};
// Cleared by OnFilterExposedProperties when the state does not have exactly one usable anim slot.
// The impact search runs only while it is set.
const V::Property<bool> kIsAttackState{"m_tisattackstate:truth", nullptr, "control=truth|caption=Attack state|category=Vigilor", 3};
const V::Property<bool> kIgnoreFaceHeading{"m_tIgnoreFaceHeading:truth", nullptr, "control=truth|caption=Ignore FaceHeading|category=Vigilor", 3};
const V::Property<float> kIgnoreFaceHeadingDirection{"m_nignorefaceheadingdirection:number", "0.000000", "control=string|caption=^ when abs(direction)>=|category=Vigilor", 3};
const V::Property<bool> kCompensateDirection{"m_tcompensatedirection:truth", "false", "control=truth|caption=Compensate for direction|category=Vigilor", 3};
const V::Property<float> kCompensateStart{"m_ncompensatestart:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=^ start playpos|category=Vigilor", 3};
const V::Property<float> kCompensateEnd{"m_ncompensateend:number", "1.000000", "control=slider|min=0.0|max=1.0|caption=^ end playpos|category=Vigilor", 3};
const V::Property<float> kAssumeDirection{"m_nassumedirection:number", "0.000000", "control=string|caption=^ assumed direction|category=Vigilor", 3};
const V::Property<bool> kIgnoreTargetLock{"m_tIgnoreTargetLock:truth", "false", "control=truth|caption=Ignore target lock|category=Vigilor", 3};
const V::Property<bool> kImmuneToAttacks{"m_tImmuneToAttacks:truth", "false", "control=truth|caption=Immune to Attacks|category=Vigilor", 3};
const V::Property<bool> kRepelAIs{"m_tRepelAIs:truth", nullptr, "control=truth|caption=Repel AIs|category=Vigilor", 3};
const V::Property<bool> kDisallowAttack{"m_tdisallowattack:truth", nullptr, "control=truth|caption=Don't allow attacks|category=Vigilor", 3};
// Written by the impact button as 0 or 1. A value above 0 is one condition for showing the attack
// settings as enabled.
const V::Property<int32_t> kNumberOfImpacts{"m_iNumberOfImpacts:integer", "0", "control=string|category=Vigilor", 3};
// The game pivot's model position at play position 0. ImpactOnRig stores it and subtracts it, so
// impact positions are relative to where the pivot starts.
const V::Property<Vector> kGamePivotZero{"m_vgamepivotzero:vector", nullptr, "control=string|caption=GamePivot origin|category=Vigilor", 3};
// Seconds into the slot's own animation, that is duration times play position; the slot's speed
// factor is not applied. A hit at 0.25 of a 2 s animation gives 0.5.
const V::Property<float> kImpactTime{"m_nImpactTime:number", nullptr, "control=slider|min=0.0|max=2.0|caption=Impact time [s]|category=Attack settings", 3};
// The z component of the impact position, written together with it.
const V::Property<float> kImpactDistance{"m_nImpactDistance:number", nullptr, "control=slider|min=0.0|max=4.0|caption=Impact distance [m]|category=Attack settings", 3};
const V::Property<float> kAddImpactDist{"m_nAddImpactDist:number", nullptr, "control=slider|min=-1.0|max=1.0|caption=add Impact dist|category=Attack settings", 3};
const V::Property<Vector> kImpactPos{"m_vImpactPos:vector", nullptr, "control=string|caption=Impact position|category=Attack settings", 3};
// A unit vector turned into the game pivot's frame, or zero when the point did not move.
// AutoCalcDamagePose reads its x to tell the sides apart.
const V::Property<Vector> kImpactDirection{"m_vImpactDirection:vector", nullptr, "control=string|caption=Impact direction|category=Attack settings", 3};
// 0 stands for not chosen yet. AutoCalcDamagePose returns any other value unchanged, so a pose
// computed by one analysis also stays in the next until it is set back to 0.
const V::Property<int32_t> kDamagePose{"m_iDamagePose:integer", nullptr, "control=autodropdown|items=DAMAGE_POSE|caption=Damage Pose|category=Attack settings", 3};
// Found by ImpactOnRig as the bone nearest the striking point, then handed to TrackSpeed for the
// sweep values.
const V::Property<int32_t> kBoneId{"m_iboneid:integer", nullptr, "control=string|caption=Bone ID|category=Attack settings", 3};
const V::Property<bool> kIgnoreWeaponSound{"m_tignoreweaponsound:truth", nullptr, "control=truth|caption=Ignore Weapon Sound|category=Attack settings", 3};
const V::Property<bool> kAllowSweepAtt{"m_tAllowSweepAtt:truth", "false", "control=truth|caption=Allow Sweep Att|category=Attack settings", 3};
// The largest difference between neighbouring smoothed per-frame distances that still counts as
// steady speed. TrackOnRig uses it to find where the sweep begins and ends.
const V::Property<float> kSpeedDiffWithin{"m_nSpeedDiffWithin:number", "0.020000",
                                          "control=string|caption=Speed Diff Within|category=Attack settings|subcategory=Sweep Attack Generation Parameters", 3};
// Adjacent string literals are joined by the compiler. The subcategory text is compared literally
// in OnFilterExposedProperties, so a change here has to be made there as well.
#define SWEEP_DESCRIPTOR(caption) "control=string|caption=" caption "|category=Attack settings|subcategory=Sweep Attack Parameters"
// The nine sweep values are written by TrackOnRig in three groups of length, angle and play
// position. They keep their previous values when the animation has too few frames to analyse.
const V::Property<float> kBeginSweepAngle{"m_nBeginSweepAngle:number", nullptr, SWEEP_DESCRIPTOR("Begin Angle"), 3};
const V::Property<float> kBeginSweepLength{"m_nBeginSweepLength:number", nullptr, SWEEP_DESCRIPTOR("Begin Length"), 3};
const V::Property<float> kBeginSweepPlayPos{"m_nBeginSweepPlayPos:number", nullptr, SWEEP_DESCRIPTOR("Begin Sweep PlayPos"), 3};
const V::Property<float> kImpactSweepAngle{"m_nImpactSweepAngle:number", nullptr, SWEEP_DESCRIPTOR("Impact Angle"), 3};
const V::Property<float> kImpactSweepLength{"m_nImpactSweepLength:number", nullptr, SWEEP_DESCRIPTOR("Impact Length"), 3};
const V::Property<float> kImpactSweepPlayPos{"m_nImpactSweepPlayPos:number", nullptr, SWEEP_DESCRIPTOR("Impact Sweep PlayPos"), 3};
const V::Property<float> kEndSweepAngle{"m_nEndSweepAngle:number", nullptr, SWEEP_DESCRIPTOR("End Angle"), 3};
const V::Property<float> kEndSweepLength{"m_nEndSweepLength:number", nullptr, SWEEP_DESCRIPTOR("End Length"), 3};
const V::Property<float> kEndSweepPlayPos{"m_nEndSweepPlayPos:number", nullptr, SWEEP_DESCRIPTOR("End Sweep PlayPos"), 3};
#undef SWEEP_DESCRIPTOR
const V::Property<EntityRef> kFootstepSound{"m_eFootstepSound:entity", nullptr, "control=entityref|caption=Footstep sound", 3};
const V::Property<bool> kVelocityDefined{ScriptPropertyId{kVelocityDefinedId}, nullptr, nullptr, 3};
// Entry 0 holds the transitions of branch 1 and entry 1 those of branch 2. GrowBranchList brings
// the list to two entries before anything indexes it.
const V::Property<ScriptList<ScriptList<EntityRef>>> kBranchTransitionList{"m_eBranchTransitionList:list(list(entity))", nullptr, nullptr, 3};
// OnInitializeExternal raises this flag but does not lower it, so a value that is already true
// skips the search through the groups.
const V::Property<bool> kHeavyAttack{"m_tHeavyAttack:truth", "false", nullptr, 3};
// Computed from the damage pose at external initialisation. The analysis that changes the pose
// does not touch this flag.
const V::Property<bool> kUpperDamagePose{"m_tUpperDamagePose:truth", "true", nullptr, 3};
const V::Property<float> kIdleMinimumTime{"m_nidleminimumtime:number", nullptr, "control=slider|min=0.0|max=20.0|caption=Minimum Idle time|category=Vigilor", 3};
const V::Property<float> kIdleMaximumTime{"m_nidlemaximumtime:number", nullptr, "control=slider|min=0.0|max=20.0|caption=Maximum Idle time|category=Vigilor", 3};
const V::Property<bool> kComboState{"m_tComboState:truth", nullptr, "control=truth|caption=combo state|category=Vigilor", 3};
const V::Property<bool> kStunLockState{"m_tStunLockState:truth", nullptr, "control=truth|caption=stun lock state|category=Vigilor", 3};
// Overwritten at each external initialisation, which is why the editor shows it read-only.
const V::Property<int32_t> kAnimationType{"m_ianimationtype:integer", "0", "control=autodropdown|items=ANIMATION_TYPE|caption=Animation type|category=Vigilor", 3};
const V::Property<bool> kAllowHeadCtrl{"m_tAllowHeadCtrl:truth", "false", "control=truth|caption=Allow head ctrl|category=Vigilor", 3};
const V::Property<bool> kNoPositionPrediction{"m_tnopositionprediction:truth", "false", "control=truth|caption=No pos-prediction|category=Vigilor", 3};
const V::Property<bool> kImmuneToComboSpeedup{"m_timmunetocombospeedup:truth", "false", "control=truth|caption=No combo-speedup|category=Vigilor", 3};
const V::Property<ScriptList<EntityRef>> kTmpBranchList{"_eTmpBranchList:list(entity)", nullptr, nullptr, 3};
// Collects the fragments changed by the button's footstep analysis, so that the same handler can
// save them afterwards.
const V::Property<ScriptList<EntityRef>> kAffectedFragmentsSet{"_eAffectedFragmentsSet:list(entity)", nullptr, nullptr, 3};
// The slot that the footstep analysis plays. With no slot set, the analysis ends at once and
// changes nothing.
const V::Property<EntityRef> kAutoFootsteps{"m_eAutoFootsteps:entity", nullptr, "control=entityref|caption=Auto footsteps slot|category=Vigilor", 3};
const V::Property<bool> kFootstepAnalyzeButton{
    "_bfootstepanalyze:truth", nullptr,
    "control=button|msg=button_footstep_analyze|name=Analyze footsteps|caption=Analyze footsteps|category=Vigilor", 3};
const V::Property<bool> kImpactAnalyzeButton{
    "_bimpactanalyze:truth", nullptr, "control=button|msg=button_impact_analyze|name=Analyze impact|caption=Analyze impact|category=Vigilor", 3};
// Tested first by the impact button, so a locked state keeps its events, impact values and sweep
// values.
const V::Property<bool> kLockImpactAnalysis{"m_tLockImpactAnalysis:truth", "false",
                                            "control=truth|name=Lock impact data|caption=LOCK impact analysis|category=Vigilor", 3};

namespace {


constexpr ScriptMessage<void()> kButtonPanel{"button_panel"};
constexpr ScriptMessage<void()> kDetach{"command_detach"};
constexpr ScriptMessage<void()> kActivateMe{"command_activateme"};
constexpr ScriptMessage<void()> kButtonFootstepAnalyze{"button_footstep_analyze"};
constexpr ScriptMessage<void(ScriptList<EntityRef>)> kFootstepAnalyze{"command_footstep_analyze(eAffectedFragmentsSet:list(entity))"};
constexpr ScriptMessage<void()> kButtonImpactAnalyze{"button_impact_analyze"};

// Read by name on whatever node is met: events, blends.
const ScriptNamedProperty<int32_t> kEventType{"m_ieventtype:integer"};
const ScriptNamedProperty<float> kEventPlayPos{"m_nplaypos:number"};
const ScriptNamedProperty<int32_t> kLayerIndex{"m_iLayerIndex:integer"};

// Written by RemapEventOrder to put the event nodes in play order.
const ScriptNamedProperty<int32_t> kSiblingOrder{"siblingOrder:integer"};

// Marks an event that fires at a play position. Queries and sorting look at the position of events
// of this type only.
const int32_t kEventTypePlayPos = 0;
const char* const kEventsFolderName = "Events";
const char* const kAnimationEventName = "m_iAnimationEvent";
const char* const kEventNodeType = "AnimationEventVG(Node)";
// The engine's nodes and messages the analyses use.
const ScriptNamedProperty<ScriptText> kModelResProperty{"modelRes:string"};
const ScriptNamedProperty<int32_t> kPhysicsTypeProperty{"physicsType:integer"};
const ScriptNamedProperty<int32_t> kNumBonesProperty{"numBones:integer"};
const ScriptNamedProperty<ScriptText> kTargetAnimationProperty{"targetAnimation:string"};
const ScriptNamedProperty<ScriptText> kAssetNameProperty{"assetName:string"};
constexpr ScriptMessage<void(EntityRef)> kSetAnimSlotMessage{"SetAnimSlot(entity)"};
constexpr ScriptMessage<void()> kUpdateAnimationMessage{"UpdateAnimation"};
constexpr ScriptMessage<Vector(int32_t)> kGetBoneAnimModelPosMessage{"GetBoneAnimModelPos(integer):vector"};
constexpr ScriptMessage<Quat(int32_t)> kGetBoneAnimModelOrientMessage{"GetBoneAnimModelOrient(integer):quaternion"};
constexpr ScriptMessage<float()> kGetFrameRateMessage{"GetFrameRate:number"};
constexpr ScriptMessage<int32_t(ScriptText)> kGetTrackIndexFromNameMessage{"GetTrackIndexFromName(string):integer"};
constexpr ScriptMessage<void()> kSaveMessage{"Save"};
const int32_t kNoCollision = 0;
// These two names are looked up in two places: as tracks of the slot by the impact button, and as
// bones of the temporary character by the analyses.
const char* const kInteractName = "interact";
const char* const kGamePivotName = "GamePivot";
const char* const kFragmentNodeType = "FragmentNode";
const char* const kSoundEventFolder = "/QRX/Production/Fragments/GameEssentials/CharacterAnimation/SoundEvents/";
// The impact: the striking point moves this far from its frame-1 place.
const float kImpactMovement = 0.05f;
// ANIMATION_EVENT values the analyses place.
const int32_t kEventImpact = 4;
const int32_t kEventPreImpact = 16;
const int32_t kEventClearDeadzone = 23;
const int32_t kEventBranch = 5;
const int32_t kEventCanGoToMovement = 13;
// Footsteps: left foot up, left foot down, right foot up, right foot down,
// in the order they are tested; a point moving more than this per frame
// moves.
const int32_t kFootEvents[4] = {44, 6, 43, 40};
const float kFootThreshold = 0.04f;
// The pivot has to come first and the feet and toes in this order, because SampleFeet and
// FeetInPivotSpace address the bones by index.
const char* const kFootBoneNames[5] = {"GamePivot", "L Foot", "L Toe0", "R Foot", "R Toe0"};
// DAMAGE_POSE: the light poses, left, straight and right in a row.
const int32_t kLightUpperLeft = 1;
// Three poses stand in a row from each base value: 1, 2, 3 for the upper band and 4, 5, 6 for the
// middle one. AutoCalcDamagePose adds the side, 0 to 2, to the base.
const int32_t kLightMiddleLeft = 4;
const int32_t kSpecialSetIdleTime = 7;  // ANIMATION_SPECIAL_CASE___SET_IDLE_TIME
// Equal in number to kSpecialSetIdleTime but from a different enumeration; the two are compared
// with different properties and cannot stand in for each other.
const int32_t kActionHeavyPunch = 7;    // CONTROL_ACTION_TYPE___HEAVY_PUNCH
const int32_t kStunEnumValue = 3;

// CONTROL_ACTION_TYPES -> ANIMATION_TYPE; every other action is NOTSET.
struct ActionType {
  int32_t action, type;
};
// Looked up by a scan that does not stop at the first hit, so with two rows for one action the
// later row would win. Each action has one row here.
const ActionType kActionTypes[] = {
    {0, kTypeLightAttack},     // PUNCH
    {2, kTypeDamage},          // HITTAKEN
    {3, kTypeFinishingMove},   // FINISHING_MOVE
    {4, kTypeThrow},           // THROW
    {6, kTypeBullMove},        // BULLMOVE
    {7, kTypeHeavyAttack},     // HEAVY_PUNCH
    {11, kTypeDodge},          // DODGE
    {12, kTypeCounterAttack},  // COUNTER_ATTACK
    {17, kTypeFlashGrenade},   // THROW_GRENADE
    {18, kTypeElectrifyArmor}, // ELECTRIFY_ARMOR
    {20, kTypeBlock},          // BLOCK
};

// The DAMAGE_POSE values of the upper body (pose 20 is not among them).
bool IsUpperPose(int32_t pose) {
  // Poses 1 to 3, the upper ones AutoCalcDamagePose can give, are in the list; its middle poses 4
  // to 6 are not. An unset pose, 0, counts as not upper.
  static const int32_t kUpper[] = {1, 2, 3, 7, 8, 9, 13, 14, 15, 19, 21, 23, 25, 27};
  for (int32_t p : kUpper) {
    if (p == pose) return true;
  }
  return false;
}

// The void members answer through their reply argument. The bool helpers use the plain Ask, Send
// and CallFor forms and test Abandoned() themselves, so that a failure travels back as false to
// the caller that owns the rig and can still drop it.
struct VGFunctions : V::Functions<VGFunctions> {
  void GetAnimationTypeFromEnumValue(ScriptReply<int32_t> out, int32_t iAnimationEnumValue) {  // 25
    out = iAnimationEnumValue == kStunEnumValue ? kTypeStunned : kTypeNotSet;
  }
  void GetAnimationTypeFromAction(ScriptReply<int32_t> out, int32_t iAnimationAction) {  // 26
    // Starts as not set, so an action without a row, such as 1, gives no type and lets the search
    // go on to the next criteria.
    int32_t type = kTypeNotSet;
    for (const ActionType& row : kActionTypes) {
      if (row.action == iAnimationAction) type = row.type;
    }
    out = type;
  }
  void DetermineAnimationType(ScriptReply<int32_t> out);  // 27
  // The type one criteria gives (0 when it names none). False when a
  // transfer became pending.
  bool TypeOf(EntityRef ecrit, int32_t* type);
  void AnalyzeFootsteps(EntityRef eSingleAnimSlot, ScriptList<EntityRef> eAffectedFragmentsSet);     // 30
  void FindDescendant(ScriptReply<EntityRef> out, EntityRef eSelf, int32_t iAnimationSystemType);  // 31
  void IsFootStep(ScriptReply<bool> out, EntityRef e);                                          // 32
  void ClearFootStepEvents(EntityRef eParent);                                                  // 33
  void FindFragment(ScriptReply<EntityRef> out, EntityRef eParent);                             // 34
  void TrackSpeed(EntityRef eSingleAnimSlot, float nImpactPlayPos, int32_t iImpactNumber, int32_t iBoneId);  // 36
  void CalcValues(float nPlayPos, int32_t iBoneId, EntityRef eCharacter, EntityRef eBlendSrc, int32_t iGamePivot,
                  int32_t iColor, ScriptList<float> res);  // 37
  // A debug line of the analyses; it draws nothing.
  void PrintLine(Vector, Vector, int32_t) {}  // 38
  void ImpactAnalysis(EntityRef eAnimSlot, float nPlayPos);  // 39
  void AutoCalcDamagePose(ScriptReply<int32_t> out, Vector vImpactPos, Vector vImpactDirection, bool tHeavy,
                          int32_t iOldPose);  // 40
  void FindAnimSlot(ScriptReply<EntityRef> out);  // 41
  void FindMapper(ScriptReply<EntityRef> out);    // 42
  void FindEvent(ScriptReply<EntityRef> out, int32_t iEventID, int32_t iIndex);  // 43
  void InvMap(ScriptReply<float> out, float nWantedPlayPos, EntityRef eAnimSlot, EntityRef eMapper);  // 44
  void Map(ScriptReply<float> out, float nPlayPos, EntityRef eAnimSlot, EntityRef eMapper);     // 45
  void PushChildren(EntityRef e, ScriptList<EntityRef> eList);  // 46
  void RemapEventOrder();                                       // 47
  // The state's "Events" child, or the state itself when it has none;
  // false when a transfer became pending.
  bool EventFolder(EntityRef* folder);

  // The analyses' rig: a character, its layer and its blend source. Each
  // helper answers false when something is missing or a transfer became
  // pending; the caller then deletes the rig and stops.
  struct Rig {
    // The layer is created under the character and the source under the layer. DropRig deletes
    // through the character handle alone.
    EntityRef character, layer, source;
  };
  bool BuildRig(EntityRef eAnimSlot, bool noCollision, Rig* rig);
  void DropRig(const Rig& rig);
  bool Pose(const Rig& rig, float p);
  bool Bone(const Rig& rig, int32_t bone, Vector* pos, Quat* orient);
  bool BoneIndex(const Rig& rig, const char* name, int32_t* bone);
  bool ImpactOnRig(const Rig& rig, float nPlayPos);
  bool TrackOnRig(const Rig& rig, EntityRef slot, float nImpactPlayPos, int32_t iBoneId, float d, float r);
  bool TrackSample(const Rig& rig, EntityRef slot, float time, int32_t interact, int32_t pivot, int32_t iBoneId,
                   const Vector& vzeropos, Vector* sample);
  // Per-frame distances of the left foot, left toe, right foot and right toe.
  struct FootSpeeds {
    // Duration times rate is the frame count; it also turns a frame number into a play position,
    // as frame / (rate * duration).
    float duration = 0.0f;
    float rate = 0.0f;
    int32_t frames = 0;
    // Each list receives one entry per frame step, so after a full sampling each has as many
    // entries as frames says.
    ScriptFunctionLocal<ScriptList<float>> leftFoot, leftToe, rightFoot, rightToe;
  };
  bool SampleFeet(const Rig& rig, EntityRef slot, FootSpeeds* speeds);
  bool FeetInPivotSpace(const Rig& rig, const int32_t* bones, Vector* points);
};
using F = VGFunctions;
// Each reference ties a member function to the signature text it is registered and called under.
// The parameters in the text follow those of the member, so the two have to be changed together.
constexpr ScriptFunctionRef<&F::GetAnimationTypeFromEnumValue> kGetAnimationTypeFromEnumValue{
    "GetAnimationTypeFromEnumValue(iAnimationEnumValue:integer):integer"};
constexpr ScriptFunctionRef<&F::GetAnimationTypeFromAction> kGetAnimationTypeFromAction{
    "GetAnimationTypeFromAction(iAnimationAction:integer):integer"};
constexpr ScriptFunctionRef<&F::DetermineAnimationType> kDetermineAnimationType{"DetermineAnimationType():integer"};
constexpr ScriptFunctionRef<&F::AnalyzeFootsteps> kAnalyzeFootsteps{"AnalyzeFootsteps(eSingleAnimSlot:entity,eAffectedFragmentsSet:list(entity))"};
constexpr ScriptFunctionRef<&F::FindDescendant> kFindDescendant{"FindDescendant(eSelf:entity,iAnimationSystemType:integer):entity"};
constexpr ScriptFunctionRef<&F::IsFootStep> kIsFootStep{"IsFootStep(e:entity):truth"};
constexpr ScriptFunctionRef<&F::ClearFootStepEvents> kClearFootStepEvents{"ClearFootStepEvents(eParent:entity)"};
constexpr ScriptFunctionRef<&F::FindFragment> kFindFragment{"FindFragment(eParent:entity):entity"};
constexpr ScriptFunctionRef<&F::TrackSpeed> kTrackSpeed{
    "TrackSpeed(eSingleAnimSlot:entity,nImpactPlayPos:number,iImpactNumber:integer,iBoneId:integer)"};
constexpr ScriptFunctionRef<&F::CalcValues> kCalcValues{
    "CalcValues(nPlayPos:number,iBoneId:integer,eCharacter:entity,eBlendSrc:entity,iGamePivot:integer,iColor:integer,res:list(number))"};
constexpr ScriptFunctionRef<&F::PrintLine> kPrintLine{"PrintLine(vS:vector,vE:vector,iColor:integer)"};
constexpr ScriptFunctionRef<&F::ImpactAnalysis> kImpactAnalysis{"ImpactAnalysis(eAnimSlot:entity,nPlayPos:number)"};
constexpr ScriptFunctionRef<&F::AutoCalcDamagePose> kAutoCalcDamagePose{
    "AutoCalcDamagePose(vImpactPos:vector,vImpactDirection:vector,tHeavy:truth,iOldPose:integer):integer"};
constexpr ScriptFunctionRef<&F::FindAnimSlot> kFindAnimSlot{"FindAnimSlot():entity"};
constexpr ScriptFunctionRef<&F::FindMapper> kFindMapper{"FindMapper():entity"};
constexpr ScriptFunctionRef<&F::FindEvent> kFindEvent{"FindEvent(iEventID:integer,iIndex:integer):entity"};
constexpr ScriptFunctionRef<&F::InvMap> kInvMap{"InvMap(nWantedPlayPos:number,eAnimSlot:entity,eMapper:entity):number"};
constexpr ScriptFunctionRef<&F::Map> kMap{"Map(nPlayPos:number,eAnimSlot:entity,eMapper:entity):number"};
constexpr ScriptFunctionRef<&F::PushChildren> kPushChildren{"PushChildren(e:entity,eList:list(entity))"};
constexpr ScriptFunctionRef<&F::RemapEventOrder> kRemapEventOrder{"RemapEventOrder()"};

// Only action and enum criteria can name a type; any other kind leaves the not-set value written
// at the start. True means the answer is usable, even when it is not set.
bool F::TypeOf(EntityRef ecrit, int32_t* type) {
  *type = kTypeNotSet;
  const int32_t kind = PropertyOf(ecrit, animationgraph::kCriteriaKind).Get();
  if (kind == animationgraph::kActionCriteria) {
    CallFor(*type, kGetAnimationTypeFromAction, PropertyOf(ecrit, animationgraph::kCriteriaAction).Get());
  } else if (kind == animationgraph::kEnumCriteria) {
    CallFor(*type, kGetAnimationTypeFromEnumValue, PropertyOf(ecrit, animationgraph::kCriteriaEnumValue).Get());
  }
  return !Abandoned();
}

// The state's own criteria first, then each enclosing group's, nearest
// first: the first criteria that names a type decides.
void F::DetermineAnimationType(ScriptReply<int32_t> out) {
  int32_t iresult = kTypeNotSet;
  const ScriptList<EntityRef> own = Property(animationstate::kCriteriaList);
  // The list order decides among several criteria. If the first has action 1, which maps to
  // nothing, and the second action 7, the result is the heavy attack type.
  for (int32_t k = 0; k < own.Size(); ++k) {
    // On a pending transfer the function leaves without an answer, since iresult may not be filled
    // in.
    if (!TypeOf(own[k].Get(), &iresult)) return;
    if (iresult != kTypeNotSet) {
      out = iresult;
      return;
    }
  }
  // Climbs by the group links that registration stores on states and groups, so those links must
  // be in place before the type is determined. The nearest group is asked first and can hide a
  // type named further out.
  for (EntityRef egroup = Property(animationstate::kAnimStateGroup).Get(); egroup.Get();
       egroup = PropertyOf(egroup, animationgraph::kAnimStateGroup).Get()) {
    const ScriptList<EntityRef> criteria = PropertyOf(egroup, animationgraph::kCriteriaList);
    for (int32_t k = 0; k < criteria.Size(); ++k) {
      if (!TypeOf(criteria[k].Get(), &iresult)) return;
      if (iresult != kTypeNotSet) {
        out = iresult;
        return;
      }
    }
  }
  out = kTypeNotSet;
}

void F::PushChildren(EntityRef e, ScriptList<EntityRef> eList) {
  // Direct children only, in sibling order. Callers append them to the end of a queue they are
  // reading from the front, which gives the breadth-first order.
  for (EntityRef c = PropertyOf(e, kFirstLogicalChildProperty).Get(); c.Get(); c = PropertyOf(c, kNextLogicalSiblingProperty).Get()) {
    eList.PushBack(c);
  }
}

// The state's only anim slot outside the action layers (a blend of layer 10
// or more hides its subtree), breadth first; null for none or several.
void F::FindAnimSlot(ScriptReply<EntityRef> out) {
  ScriptFunctionLocal<ScriptList<EntityRef>> queue;
  queue.Get().PushBack(EntityRef(Self()));
  EntityRef efound;
  // The size is read anew each round because PushChildren makes the queue longer while it is being
  // walked.
  for (int32_t head = 0; head < queue.Get().Size(); ++head) {
    const EntityRef e = queue.Get()[head].Get();
    bool layered = false;
    // The property is asked for before it is read, since the walk meets nodes of many kinds and
    // most need not be blends.
    HANDLER_ASK(layered, e, kHasPropertyMessage, ScriptText("m_iLayerIndex"));
    // Leaves before the children are queued, which is what hides the whole subtree. A blend on
    // layer 9 is still searched; one on layer 10 is not.
    if (layered && PropertyOf(e, kLayerIndex).Get() >= animationgraph::kFirstActionLayer) continue;
    HANDLER_CALL(kPushChildren, e, queue.Get());
    bool slot = false;
    HANDLER_ASK(slot, e, kIsOfTypeMessage, ScriptText("AnimSlot"));
    if (!slot) continue;
    // A second slot makes the choice ambiguous, so the search ends with null. Callers treat that
    // exactly like having no slot.
    if (efound.Get()) {
      out = EntityRef();
      return;
    }
    efound = e;
  }
  out = efound;
}

// The first node below the state (breadth first, the state included) that
// is a play-position source.
void F::FindMapper(ScriptReply<EntityRef> out) {
  ScriptFunctionLocal<ScriptList<EntityRef>> queue;
  queue.Get().PushBack(EntityRef(Self()));
  for (int32_t head = 0; head < queue.Get().Size(); ++head) {
    const EntityRef e = queue.Get()[head].Get();
    // Children are queued with no test of the blend layer, so unlike FindAnimSlot this search also
    // looks below action layers.
    HANDLER_CALL(kPushChildren, e, queue.Get());
    bool graph = false;
    // Only nodes that declare the graph's type property are asked for their type; other nodes are
    // passed through and their children still searched.
    HANDLER_ASK(graph, e, kHasPropertyMessage, ScriptText(animationgraph::kSystemTypeName));
    if (graph && PropertyOf(e, animationgraph::kSystemType).Get() == animationgraph::kPlayPosNode) {
      out = e;
      return;
    }
  }
  out = EntityRef();
}

bool F::EventFolder(EntityRef* folder) {
  *folder = EntityRef();
  // Found by name from the state. FindEvent creates its events where this points and
  // RemapEventOrder sorts the children there, so both agree on the place.
  Ask(*folder, EntityRef(Self()), kFindNodeMessage, ScriptText(kEventsFolderName));
  if (Abandoned()) return false;
  if (!folder->Get()) *folder = EntityRef(Self());
  return true;
}

// The iIndex-th node (breadth first from the state) whose event is
// iEventID; when there are fewer, one new play-position event at 0 under
// the "Events" folder (or the state). Anything that declares the event
// field counts, criteria too.
void F::FindEvent(ScriptReply<EntityRef> out, int32_t iEventID, int32_t iIndex) {
  ScriptFunctionLocal<ScriptList<EntityRef>> queue;
  queue.Get().PushBack(EntityRef(Self()));
  // Counts matches from 1, so iIndex 1 asks for the first match.
  int32_t count = 0;
  for (int32_t head = 0; head < queue.Get().Size(); ++head) {
    const EntityRef e = queue.Get()[head].Get();
    HANDLER_CALL(kPushChildren, e, queue.Get());
    bool declares = false;
    HANDLER_ASK(declares, e, kHasPropertyMessage, ScriptText(kAnimationEventName));
    // Neither the event's type nor its position is compared here. The impact button therefore sets
    // both on whatever node it gets back.
    if (!declares || PropertyOf(e, animationgraph::kAnimationEvent).Get() != iEventID) continue;
    count = count + 1;
    if (count == iIndex) {
      out = e;
      return;
    }
  }
  EntityRef folder;
  if (!EventFolder(&folder)) return;
  EntityRef made;
  // A single node is made however many are short: asking for the third when one exists adds a
  // second and returns it. The callers here ask for index 1.
  HANDLER_CALL_FOR(made, kCreateNodeBuiltin, ScriptText(kEventNodeType), folder);
  PropertyOf(made, kEventType) = kEventTypePlayPos;
  PropertyOf(made, kEventPlayPos) = 0.0f;
  // The id makes the new node findable, so the next search for the same event returns this node
  // and does not create another.
  PropertyOf(made, animationgraph::kAnimationEvent) = iEventID;
  out = made;
}

// The play position the source makes of nPlayPos after the time it takes
// to play that far (duration x position / speed factor).
void F::Map(ScriptReply<float> out, float nPlayPos, EntityRef eAnimSlot, EntityRef eMapper) {
  // Without a play-position source the slot runs straight from the state's position, so the
  // mapping is the identity.
  if (!eMapper.Get()) {
    out = nPlayPos;
    return;
  }
  float d = 0.0f;
  HANDLER_ASK(d, eAnimSlot, kGetDurationMessage);
  // Divides the elapsed time, so it must not be zero. A 2 s slot at position 0.5 has taken 1 s at
  // speed 1 and 0.5 s at speed 2.
  const float s = PropertyOf(eAnimSlot, kSpeedFactorProperty).Get();
  float mapped = 0.0f;
  HANDLER_ASK(mapped, eMapper, animationgraph::kGetPlayPos, nPlayPos, d * nPlayPos / s);
  out = mapped;
}

// The play position that Map takes to nWantedPlayPos, by halving (Map is
// taken to rise with the position); at most 21 halvings.
void F::InvMap(ScriptReply<float> out, float nWantedPlayPos, EntityRef eAnimSlot, EntityRef eMapper) {
  // Both ends are answered without asking the source: a target at or next to 0 gives 0, and one at
  // or next to 1 gives 1.
  if (nWantedPlayPos <= 1e-6f) {
    out = 0.0f;
    return;
  }
  if (nWantedPlayPos >= 0.999999f) {
    out = 1.0f;
    return;
  }
  float nplaypos = 0.5f;
  float nhalf = 0.5f;
  float nmapped = 0.0f;
  HANDLER_CALL_FOR(nmapped, kMap, 0.5f, eAnimSlot, eMapper);
  // Ends on a close enough match or when the step has shrunk to about 2.4e-7, so a source that
  // never reaches the target cannot hold the loop. For a target of 0.3 with no source, the
  // positions tried are 0.5, 0.25, 0.375, 0.3125 and so on.
  while (std::fabs(nmapped - nWantedPlayPos) > 1e-6f && nhalf > 2.5e-7f) {
    nhalf = nhalf * 0.5f;
    // The step is halved before it is applied, and the direction follows from a rising map: a
    // value below the target moves the position up, any other moves it down.
    if (nmapped < nWantedPlayPos) {
      nplaypos = nplaypos + nhalf;
    } else {
      nplaypos = nplaypos - nhalf;
    }
    HANDLER_CALL_FOR(nmapped, kMap, nplaypos, eAnimSlot, eMapper);
  }
  // When the steps ran out first, this is the last position tried and not an exact inverse.
  out = nplaypos;
}

// The event children in play order: the play-position events by position
// (the first of equals first), then the others as they stand, numbered 1,
// 3, 5, ...
void F::RemapEventOrder() {
  EntityRef folder;
  if (!EventFolder(&folder)) return;
  // The children are sorted into lists first and numbered only after the walk, so the sibling
  // chain is not reordered while it is being followed.
  ScriptFunctionLocal<ScriptList<EntityRef>> timed;
  ScriptFunctionLocal<ScriptList<EntityRef>> others;
  ScriptFunctionLocal<ScriptList<EntityRef>> sorted;
  for (EntityRef c = PropertyOf(folder, kFirstLogicalChildProperty).Get(); c.Get(); c = PropertyOf(c, kNextLogicalSiblingProperty).Get()) {
    bool declares = false;
    HANDLER_ASK(declares, c, kHasPropertyMessage, ScriptText(kAnimationEventName));
    // Children that are not events keep the sibling order they had.
    if (!declares) continue;
    if (PropertyOf(c, kEventType).Get() == kEventTypePlayPos) {
      timed.Get().PushBack(c);
    } else {
      others.Get().PushBack(c);
    }
  }
  while (timed.Get().Size() > 0) {
    int32_t best = 0;
    for (int32_t k = 1; k < timed.Get().Size(); ++k) {
      // Strictly less, so of two events at the same position the one that stood first is taken
      // first.
      if (PropertyOf(timed.Get()[k].Get(), kEventPlayPos).Get() < PropertyOf(timed.Get()[best].Get(), kEventPlayPos).Get()) best = k;
    }
    sorted.Get().PushBack(timed.Get()[best].Get());
    timed.Get().Erase(best);
  }
  // Events at 0.6 and 0.2 and one event of another type are numbered like this: 0.2 gets 1, 0.6
  // gets 3 and the other gets 5.
  int32_t order = 1;
  for (int32_t k = 0; k < sorted.Get().Size(); ++k, order += 2) PropertyOf(sorted.Get()[k].Get(), kSiblingOrder) = order;
  for (int32_t k = 0; k < others.Get().Size(); ++k, order += 2) PropertyOf(others.Get()[k].Get(), kSiblingOrder) = order;
}

// A pose chosen by hand stays; else the light pose of the height band
// (upper from 0.31) and the side the blow comes from.
void F::AutoCalcDamagePose(ScriptReply<int32_t> out, Vector vImpactPos, Vector vImpactDirection, bool, int32_t iOldPose) {
  // Also keeps a pose that an earlier analysis wrote, because only the value tells a chosen pose
  // from an unset one.
  if (iOldPose != 0) {
    out = iOldPose;
    return;
  }
  // A band from -0.2 to 0.2 counts as straight. A direction x of -0.5 at height 0.1 gives side 2
  // in the middle band, so pose 4 + 2 = 6; x of 0.3 at height 0.4 gives 1 + 0 = 1.
  const int32_t side = vImpactDirection.x > 0.2f ? 0 : (vImpactDirection.x < -0.2f ? 2 : 1);  // left, straight, right
  const int32_t band = vImpactPos.y >= 0.31f ? kLightUpperLeft : kLightMiddleLeft;
  out = band + side;
}

// ---------------------------------------------------------------- the rig

// A character made for an analysis: the reference character's model playing
// the slot through one layer and one blend source at full weight.
bool F::BuildRig(EntityRef eAnimSlot, bool noCollision, Rig* rig) {
  *rig = Rig();
  EntityRef eclass;
  CallFor(eclass, animationlib::kFindAncestor, EntityRef(Self()), animationgraph::kClassNode);
  // Without a class above the state, or without a reference character below, no rig can be made.
  // Nothing has been created yet at these exits.
  if (Abandoned() || !eclass.Get()) return false;
  EntityRef echar;
  Ask(echar, eclass, animationclass::kGetReferenceCharacter);
  if (Abandoned() || !echar.Get()) return false;
  // Stored in the rig as soon as it is made, so that each later failure still leaves DropRig a
  // handle to delete.
  CallFor(rig->character, kCreateNodeBuiltin, ScriptText("Character"), BuiltinValueOf(kSceneValue));
  if (!rig->character.Get()) return false;
  // Only the footstep analysis asks for this; the impact and sweep analyses keep the node's own
  // physics type.
  if (noCollision) PropertyOf(rig->character, kPhysicsTypeProperty) = kNoCollision;
  if (Abandoned()) return false;
  PropertyOf(rig->character, kModelResProperty) = PropertyOf(echar, kModelResProperty).Get();
  CallFor(rig->layer, kCreateNodeBuiltin, ScriptText("AnimLayer"), rig->character);
  if (Abandoned()) return false;
  CallFor(rig->source, kCreateNodeBuiltin, ScriptText("AnimBlendSource"), rig->layer);
  if (Abandoned()) return false;
  Send(rig->source, kSetAnimSlotMessage, eAnimSlot);
  if (Abandoned()) return false;
  // Full weight on the only source makes the sampled pose that of the slot alone.
  PropertyOf(rig->source, kBlendSourceWeightProperty) = 1.0f;
  return true;
}

// Deleted on every way out, a pending transfer or not.
void F::DropRig(const Rig& rig) {
  // The handle is null when BuildRig gave up before creating the character, so calling this after
  // any result of BuildRig is fine.
  if (rig.character.Get()) Call(kDeleteNodeBuiltin, rig.character);
}

// The rig's pose at play position p.
bool F::Pose(const Rig& rig, float p) {
  // The position is written first and the update sent after it; bone reads that follow then see
  // the pose at p. The pose stays until the next call.
  PropertyOf(rig.source, kPlayPosProperty) = p;
  Send(rig.character, kUpdateAnimationMessage);
  return !Abandoned();
}

// Reads from the pose the rig holds now, so Pose has to come first. Passing null for orient skips
// the second query for callers that need the position only.
bool F::Bone(const Rig& rig, int32_t bone, Vector* pos, Quat* orient) {
  *pos = Vector(0.0f, 0.0f, 0.0f);
  Ask(*pos, rig.character, kGetBoneAnimModelPosMessage, bone);
  if (Abandoned()) return false;
  if (!orient) return true;
  *orient = Quat(0.0f, 0.0f, 0.0f, 1.0f);
  Ask(*orient, rig.character, kGetBoneAnimModelOrientMessage, bone);
  return !Abandoned();
}

bool F::BoneIndex(const Rig& rig, const char* name, int32_t* bone) {
  *bone = -1;
  // True says only that the question was answered, not that the bone exists. SampleFeet tests the
  // index itself for a negative value.
  Ask(*bone, rig.character, kGetBoneIndexMessage, ScriptText(name));
  return !Abandoned();
}

// ---------------------------------------------------------------- impact analysis

// Places the impact in the game pivot's frame and finds the striking bone:
// the bone nearest the "interact" point (with the second nearest when it is
// close as well), and the point's way over the last 0.1 s for the direction.
void F::ImpactAnalysis(EntityRef eAnimSlot, float nPlayPos) {
  Rig rig;
  // The result is not looked at, because the rig is dropped either way and ImpactOnRig writes the
  // properties itself. An early failure can leave the pivot origin updated and the rest as it was.
  if (BuildRig(eAnimSlot, false, &rig)) ImpactOnRig(rig, nPlayPos);
  DropRig(rig);
}

bool F::ImpactOnRig(const Rig& rig, float nPlayPos) {
  int32_t interact = -1;
  int32_t pivot = -1;
  if (!BoneIndex(rig, kInteractName, &interact) || !BoneIndex(rig, kGamePivotName, &pivot)) return false;
  Vector vzeropos;
  // The pivot's starting place has to be read before the rig is posed at the impact, as the pose
  // at 0 is gone after that.
  if (!Pose(rig, 0.0f) || !Bone(rig, pivot, &vzeropos, nullptr)) return false;
  Property(kGamePivotZero) = vzeropos;
  Vector vgppos;
  Quat qgporient;
  Vector vpos;
  // Pivot and striking point are read from the same pose; everything measured in the loop below
  // belongs to this moment as well.
  if (!Pose(rig, nPlayPos) || !Bone(rig, pivot, &vgppos, &qgporient) || !Bone(rig, interact, &vpos, nullptr)) return false;
  // The two bones nearest the point, in each bone's own frame.
  float nbest = 100.0f;
  float nsecondbest = 100.0f;
  int32_t ibestbone = -1;
  int32_t isecondbestbone = -1;
  Vector vbestpos(0.0f, 0.0f, 0.0f);
  Vector vsecondbestpos(0.0f, 0.0f, 0.0f);
  const int32_t bones = PropertyOf(rig.character, kNumBonesProperty).Get();
  // The character's bones are numbered from 1.
  for (int32_t i = 1; i <= bones; ++i) {
    // The striking point would be at distance 0 from itself and win each time. The pivot is left
    // out as it is the frame of reference, not a limb.
    if (i == interact || i == pivot) continue;
    Vector at;
    Quat orient;
    if (!Bone(rig, i, &at, &orient)) return false;
    Vector vlocalpos;
    // The offset is kept in the bone's own frame so that it can be carried along with the bone to
    // an earlier pose. Turning a vector does not change its length, so its length is also the
    // distance to the bone.
    CallFor(vlocalpos, mathlib::kWorldSpaceToAnySpace, vpos, at, orient);
    if (Abandoned()) return false;
    const float ndist = vlocalpos.Length();
    if (ndist < nbest) {
      // The old best moves down to second before it is replaced. For distances 0.5, 0.2, 0.3 the
      // best ends as 0.2 and the second as 0.3.
      nsecondbest = nbest;
      isecondbestbone = ibestbone;
      vsecondbestpos = vbestpos;
      nbest = ndist;
      ibestbone = i;
      vbestpos = vlocalpos;
    } else if (ndist < nsecondbest) {
      nsecondbest = ndist;
      isecondbestbone = i;
      vsecondbestpos = vlocalpos;
    }
  }
  // With distances 0.1 and 0.5 the second is more than four times as far, so nbest becomes 0 and
  // with it the second bone's weight. With 0.1 and 0.3 both count.
  if (nsecondbest > 4.0f * nbest) nbest = 0.0f;  // only the best bone counts
  // Taken after the cut-off above, so the two weights still add up to 1.
  const float nsum = nbest + nsecondbest;
  // The same points 0.1 s earlier.
  float duration = 0.0f;
  Ask(duration, rig.source, kGetDurationMessage);
  if (Abandoned()) return false;
  // Play positions are fractions of the duration, so 0.1 s is 0.1 / duration: 0.05 for a 2 s
  // animation.
  if (!Pose(rig, nPlayPos - 0.1f / duration)) return false;
  Vector bestAt, secondAt, g;
  Quat bestOrient, secondOrient;
  // Bone places are read again because the rig now stands in the earlier pose; the offsets found
  // in the impact pose are applied to them.
  if (!Bone(rig, ibestbone, &bestAt, &bestOrient) || !Bone(rig, isecondbestbone, &secondAt, &secondOrient) ||
      !Bone(rig, pivot, &g, nullptr)) {
    return false;
  }
  Vector pb, ps;
  CallFor(pb, mathlib::kAnySpaceToWorldSpace, bestAt, bestOrient, vbestpos);
  if (Abandoned()) return false;
  CallFor(ps, mathlib::kAnySpaceToWorldSpace, secondAt, secondOrient, vsecondbestpos);
  if (Abandoned()) return false;
  // Each point is weighted by the other bone's distance, so the nearer bone counts more: 0.1 and
  // 0.3 give 0.75 and 0.25. A zero sum would divide by zero and gives the zero vector.
  const Vector blend = nsum != 0.0f ? (pb * nsecondbest + ps * nbest) * (1.0f / nsum) : Vector(0.0f, 0.0f, 0.0f);
  const Vector vprevpos = g + blend - vzeropos;
  Vector impact;
  // Uses the pivot's place and orientation saved at the impact, not those of the earlier pose the
  // rig holds by now.
  CallFor(impact, mathlib::kAnySpaceToWorldSpace, vgppos, qgporient, vpos);
  if (Abandoned()) return false;
  impact = impact - vzeropos;
  Property(kImpactPos) = impact;
  Property(kImpactDistance) = impact.z;
  Vector v = impact - vprevpos;
  // A point that did not move has no direction; the zero vector is used instead of normalising a
  // zero length.
  v = v.Length() > 0.0f ? v.GetNormalized() : Vector(0.0f, 0.0f, 0.0f);
  // The conjugate undoes a rotation only for a unit quaternion, hence the normalising first. The
  // direction is then expressed relative to where the pivot faces.
  Property(kImpactDirection) = qgporient.GetNormalized().GetConjugate().Rotate(v);
  int32_t pose = 0;
  // Reads the direction stored just above and passes the present pose along, so a pose that is
  // already set comes back unchanged.
  CallFor(pose, kAutoCalcDamagePose, impact, Property(kImpactDirection).Get(), false, Property(kDamagePose).Get());
  if (Abandoned()) return false;
  Property(kDamagePose) = pose;
  // Has to be stored before the sweep analysis, which the impact button starts with this bone.
  Property(kBoneId) = ibestbone;
  return true;
}

// Per-frame speeds of the striking bone, smoothed, and the stretch around
// the impact where the speed keeps changing: its begin, impact and end
// angles, lengths and play positions. The impact frame is the frame nearest
// the impact position, and every walk stays inside the speed list.
void F::TrackSpeed(EntityRef eSingleAnimSlot, float nImpactPlayPos, int32_t, int32_t iBoneId) {
  float d = 0.0f;
  float r = 0.0f;
  // Duration and frame rate are asked for before the rig exists, so these early exits have nothing
  // to delete.
  Ask(d, eSingleAnimSlot, kGetDurationMessage);
  if (Abandoned()) return;
  Ask(r, eSingleAnimSlot, kGetFrameRateMessage);
  if (Abandoned()) return;
  Rig rig;
  if (BuildRig(eSingleAnimSlot, false, &rig)) TrackOnRig(rig, eSingleAnimSlot, nImpactPlayPos, iBoneId, d, r);
  DropRig(rig);
}

// The two track values are taken from the slot at the given time, while the bone comes from
// whatever pose the rig holds. The result is relative to the pivot's starting place.
bool F::TrackSample(const Rig& rig, EntityRef slot, float time, int32_t interact, int32_t pivot, int32_t iBoneId,
                    const Vector& vzeropos, Vector* sample) {
  Vector trackPos(0.0f, 0.0f, 0.0f);
  Quat trackOrient(0.0f, 0.0f, 0.0f, 1.0f);
  Vector b;
  Ask(trackPos, slot, kGetTrackPosAtGivenTimeMessage, interact, time);
  if (Abandoned()) return false;
  Ask(trackOrient, slot, kGetTrackOrientAtGivenTimeMessage, pivot, time);
  if (Abandoned() || !Bone(rig, iBoneId, &b, nullptr)) return false;
  Vector world;
  CallFor(world, mathlib::kAnySpaceToWorldSpace, trackPos, trackOrient, b);
  if (Abandoned()) return false;
  *sample = world - vzeropos;
  return true;
}

bool F::TrackOnRig(const Rig& rig, EntityRef slot, float nImpactPlayPos, int32_t iBoneId, float d, float r) {
  int32_t interact = -1;
  int32_t pivot = -1;
  if (!BoneIndex(rig, kInteractName, &interact) || !BoneIndex(rig, kGamePivotName, &pivot)) return false;
  Vector vzeropos;
  if (!Pose(rig, 0.0f) || !Bone(rig, pivot, &vzeropos, nullptr)) return false;
  // d * r is the number of frames, so a 2 s animation at 30 frames per second steps by 1/60.
  float nplaypos = 1.0f / (d * r);
  Vector vprevpos;
  if (!TrackSample(rig, slot, nplaypos * d, interact, pivot, iBoneId, vzeropos, &vprevpos)) return false;
  ScriptFunctionLocal<ScriptList<float>> rec;
  int32_t iimpactframe = 0;
  float nearest = 0.0f;
  // Starts at 2 because each entry needs a previous frame. With 60 frames it runs to frame 60 and
  // records 59 distances.
  for (int32_t iframe = 2;; ++iframe) {
    nplaypos = static_cast<float>(iframe) / (d * r);
    // Written as a negated test so that a position that is not a number also ends the loop.
    if (!(nplaypos <= 1.0f)) break;
    Vector sample;
    if (!Pose(rig, nplaypos) || !TrackSample(rig, slot, nplaypos * d, interact, pivot, iBoneId, vzeropos, &sample)) return false;
    rec.Get().PushBack((vprevpos - sample).Length());
    const float off = std::fabs(nplaypos - nImpactPlayPos);
    // The first frame is taken unconditionally, because 0 means none yet. After that only a
    // strictly nearer one replaces it, so the earlier of two equally near frames stays.
    if (iimpactframe == 0 || off < nearest) {
      iimpactframe = iframe;
      nearest = off;
    }
    vprevpos = sample;
  }
  const int32_t n = rec.Get().Size();
  // Too short to smooth and search. This counts as success and leaves the sweep properties
  // untouched.
  if (n < 3) return true;
  ScriptFunctionLocal<ScriptList<float>> smoothrec;
  // A zero at each end, here and after the loop, keeps the smoothed list as long as the recorded
  // one, so the same index means the same entry in both.
  smoothrec.Get().PushBack(0.0f);
  for (int32_t k = 1; k <= n - 2; ++k) {
    const ScriptList<float> v = rec.Get();
    // The five-entry window, weights 1, 2, 4, 2, 1 over 10, is used where it fits well inside the
    // list. Near the ends the window is 1, 2, 1 over 4. Both sets of weights add up to 1, so a
    // constant speed stays as it is.
    if (k > 2 && k < n - 2) {
      smoothrec.Get().PushBack((v[k - 2] + 2.0f * v[k - 1] + 4.0f * v[k] + 2.0f * v[k + 1] + v[k + 2]) / 10.0f);
    } else {
      smoothrec.Get().PushBack((v[k - 1] + 2.0f * v[k] + v[k + 1]) * 0.25f);
    }
  }
  smoothrec.Get().PushBack(0.0f);
  const ScriptList<float> s = smoothrec.Get();
  const float within = Property(kSpeedDiffWithin).Get();
  // The impact frame is an index of the smoothed list; kept inside it.
  const int32_t impact = std::min(std::max(iimpactframe, 0), n - 1);
  // Lets two steady steps pass and stops at the third. The count is not reset by a changing step
  // in between, so the three need not be neighbours.
  int32_t ibreaknumber = 2;
  int32_t c = impact - 1;
  while (c > 0) {
    if (std::fabs(s[c + 1] - s[c]) < within) {
      ibreaknumber = ibreaknumber - 1;
      if (ibreaknumber < 0) break;
    }
    c = c - 1;
  }
  // The walk ends at 0 when it finds no stop, and c starts at -1 when the impact is entry 0; both
  // give 0.
  const int32_t ileftsweepframenumber = std::max(c, 0);
  // The walk to the right gets its own allowance of two steady steps.
  ibreaknumber = 2;
  int32_t b = impact + 1;
  while (b < n - 1) {
    if (std::fabs(s[b - 1] - s[b]) < within) {
      ibreaknumber = ibreaknumber - 1;
      if (ibreaknumber < 0) break;
    }
    b = b + 1;
  }
  // Keeps the index on the last entry when the impact is already there and b starts one past it.
  const int32_t irightsweepframenumber = std::min(b, n - 1);
  ScriptFunctionLocal<ScriptList<float>> res;
  // The frame index is turned back into a play position. CalcValues poses the rig itself, so no
  // call to Pose is needed before it.
  Call(kCalcValues, static_cast<float>(ileftsweepframenumber) / (d * r), iBoneId, rig.character, rig.source, pivot, 4,
          res.Get());
  if (Abandoned()) return false;
  // Follows the order CalcValues appends in: length, angle, play position.
  Property(kBeginSweepLength) = res.Get()[0].Get();
  Property(kBeginSweepAngle) = res.Get()[1].Get();
  Property(kBeginSweepPlayPos) = res.Get()[2].Get();
  // One list serves all three calls because CalcValues empties it first; the values must be copied
  // out before the next call. The impact uses the exact position given, not the nearest frame.
  Call(kCalcValues, nImpactPlayPos, iBoneId, rig.character, rig.source, pivot, 1, res.Get());
  if (Abandoned()) return false;
  Property(kImpactSweepLength) = res.Get()[0].Get();
  Property(kImpactSweepAngle) = res.Get()[1].Get();
  Property(kImpactSweepPlayPos) = res.Get()[2].Get();
  Call(kCalcValues, static_cast<float>(irightsweepframenumber) / (d * r), iBoneId, rig.character, rig.source, pivot, 2,
          res.Get());
  if (Abandoned()) return false;
  Property(kEndSweepLength) = res.Get()[0].Get();
  Property(kEndSweepAngle) = res.Get()[1].Get();
  Property(kEndSweepPlayPos) = res.Get()[2].Get();
  return true;
}

// [length, angle, play position] of the bone's flat offset at nPlayPos: the
// angle from the game pivot's flat forward axis, signed by side.
void F::CalcValues(float nPlayPos, int32_t iBoneId, EntityRef eCharacter, EntityRef eBlendSrc, int32_t iGamePivot,
                   int32_t iColor, ScriptList<float> res) {
  res.Clear();
  // The position has to be set and the character updated before either bone query, as in Pose.
  PropertyOf(eBlendSrc, kPlayPosProperty) = nPlayPos;
  HANDLER_SEND(eCharacter, kUpdateAnimationMessage);
  Quat q(0.0f, 0.0f, 0.0f, 1.0f);
  HANDLER_ASK(q, eCharacter, kGetBoneAnimModelOrientMessage, iGamePivot);
  Vector vzaxis = q.Rotate(Vector(0.0f, 0.0f, 1.0f));
  // Dropping y from both vectors measures the angle and the length in the ground plane only, so
  // the height of the bone has no effect.
  vzaxis.y = 0.0f;
  vzaxis = vzaxis.Length() > 0.0f ? vzaxis.GetNormalized() : Vector(0.0f, 0.0f, 0.0f);
  Vector vbonevec(0.0f, 0.0f, 0.0f);
  HANDLER_ASK(vbonevec, eCharacter, kGetBoneAnimModelPosMessage, iBoneId);
  vbonevec.y = 0.0f;
  HANDLER_CALL(kPrintLine, Vector(0.0f, 0.0f, 0.0f), vbonevec, iColor);
  // The length is taken before the vector is normalised below.
  res.PushBack(vbonevec.Length());
  vbonevec = vbonevec.Length() > 0.0f ? vbonevec.GetNormalized() : Vector(0.0f, 0.0f, 0.0f);
  // Rounding can push the dot product of two unit vectors slightly past 1 or -1, where acos gives
  // no number.
  const float cosine = std::min(std::max(vzaxis.x * vbonevec.x + vzaxis.y * vbonevec.y + vzaxis.z * vbonevec.z, -1.0f), 1.0f);
  float a = std::acos(cosine);
  // The cosine cannot tell the sides apart, so the sign comes from the cross product. With forward
  // along +z, a bone towards +x gives plus a quarter turn and one towards -x minus a quarter turn.
  if (!(vzaxis.z * vbonevec.x - vbonevec.z * vzaxis.x > 0.0f)) a = -a;
  float wrapped = 0.0f;
  HANDLER_CALL_FOR(wrapped, mathlib::kNormalizeAngle, a);
  res.PushBack(wrapped);
  res.PushBack(nPlayPos);
}

// ---------------------------------------------------------------- footsteps

// Plays the slot frame by frame on a rig, measures how far each foot and
// toe moves per frame in the game pivot's space, and puts a foot-up event
// where a foot starts to move and a foot-down event where a toe comes to
// rest, into the animation's sound-event fragment under "Events".
void F::AnalyzeFootsteps(EntityRef eSingleAnimSlot, ScriptList<EntityRef> eAffectedFragmentsSet) {
  if (!eSingleAnimSlot.Get()) return;
  Rig rig;
  FootSpeeds speeds;
  // Sampling runs only when the rig was completed. The speeds are plain lists, so the rig can go
  // before any event is written.
  const bool sampled = BuildRig(eSingleAnimSlot, true, &rig) && SampleFeet(rig, eSingleAnimSlot, &speeds);
  DropRig(rig);
  // Leaves before the old footstep events are cleared, so a failed sampling keeps them.
  if (!sampled) return;
  // The fragment: ".../SE_" + the animation's name without its last 10
  // characters (its ".animation").
  ScriptFunctionLocal<ScriptText> name;
  HANDLER_CALL_FOR(name, stringlib::kDebugStripToLastSlash, PropertyOf(eSingleAnimSlot, kTargetAnimationProperty).Get());
  // A null text becomes an empty string. For a stripped name Walk.animation, 14 characters, the
  // first 4 remain and the file is SE_Walk.fragment; a name of 10 characters or fewer leaves
  // nothing between SE_ and the ending.
  const std::string stripped = name.Get().CStr() ? name.Get().CStr() : "";
  const std::string sfragmentname =
      std::string(kSoundEventFolder) + "SE_" + stripped.substr(0, stripped.size() > 10 ? stripped.size() - 10 : 0) + ".fragment";
  EntityRef econtainingfragment;
  // The fragment that holds the state. It changes when a folder or a fragment node is added below
  // the state, so it is put in the set in those two cases only.
  HANDLER_CALL_FOR(econtainingfragment, kFindFragment, EntityRef(Self()));
  EntityRef eeventfolder;
  HANDLER_ASK(eeventfolder, EntityRef(Self()), kFindNodeMessage, ScriptText(kEventsFolderName));
  if (!eeventfolder.Get()) {
    HANDLER_CALL_FOR(eeventfolder, kCreateNodeBuiltin, ScriptText("Folder"), EntityRef(Self()));
    PropertyOf(eeventfolder, kNameProperty) = ScriptText(kEventsFolderName);
    HANDLER_CALL(listlib::kEntitySetAdd, eAffectedFragmentsSet, econtainingfragment);
  }
  EntityRef eeventfragment;
  for (EntityRef c = PropertyOf(eeventfolder, kFirstLogicalChildProperty).Get(); c.Get(); c = PropertyOf(c, kNextLogicalSiblingProperty).Get()) {
    bool fragment = false;
    HANDLER_ASK(fragment, c, kIsOfTypeMessage, ScriptText(kFragmentNodeType));
    // Matched by asset name, which depends on the animation alone. States that play the same
    // animation therefore refer to the same sound-event fragment.
    if (fragment && PropertyOf(c, kAssetNameProperty).Get() == ScriptText(sfragmentname.c_str())) {
      eeventfragment = c;
      break;
    }
  }
  if (!eeventfragment.Get()) {
    HANDLER_CALL_FOR(eeventfragment, kCreateNodeBuiltin, ScriptText(kFragmentNodeType), eeventfolder);
    PropertyOf(eeventfragment, kAssetNameProperty) = ScriptText(sfragmentname.c_str());
    HANDLER_CALL(listlib::kEntitySetAdd, eAffectedFragmentsSet, econtainingfragment);
  }
  // Old footstep events go before new ones are placed, so running the analysis again replaces them
  // and does not pile them up. Other events in the fragment stay.
  HANDLER_CALL(kClearFootStepEvents, eeventfragment);
  // Added in each run, whether the node is new or not, since its events have just been changed.
  HANDLER_CALL(listlib::kEntitySetAdd, eAffectedFragmentsSet, eeventfragment);
  const float offset = PropertyOf(eSingleAnimSlot, animationslot::kOffset).Get();
  // Starts at 1 because each test compares a frame step with the one before; a foot already moving
  // in step 0 gets no foot-up event there.
  for (int32_t iframe = 1; iframe < speeds.frames; ++iframe) {
    const float nplaypos = static_cast<float>(iframe) / (speeds.rate * speeds.duration);
    float wrapped = 0.0f;
    // The slot's offset shifts the events. The sum can pass 1, as 0.75 + 0.5 does, so it goes
    // through kfmod with the bounds 0 and 1.
    HANDLER_CALL_FOR(wrapped, mathlib::kfmod, offset + nplaypos, 0.0f, 1.0f);
    // Rounds to two decimals: 0.236 becomes floor(24.1) / 100 = 0.24.
    const float ndisplaypos = std::floor(wrapped * 100.0f + 0.5f) / 100.0f;
    const ScriptList<float> leftFoot = speeds.leftFoot.Get();
    const ScriptList<float> leftToe = speeds.leftToe.Get();
    const ScriptList<float> rightFoot = speeds.rightFoot.Get();
    const ScriptList<float> rightToe = speeds.rightToe.Get();
    // An event marks a crossing of the threshold, not a state of motion. The foot moving 0.03 and
    // then 0.05 per frame gives a foot-up; the toe going from 0.05 to 0.03 gives a foot-down. The
    // order of the four has to match kFootEvents.
    const bool placed[] = {
        leftFoot[iframe] > kFootThreshold && leftFoot[iframe - 1] <= kFootThreshold,
        leftToe[iframe] <= kFootThreshold && leftToe[iframe - 1] > kFootThreshold,
        rightFoot[iframe] > kFootThreshold && rightFoot[iframe - 1] <= kFootThreshold,
        rightToe[iframe] <= kFootThreshold && rightToe[iframe - 1] > kFootThreshold,
    };
    // More than one can be set in the same frame, such as one foot rising while the other lands;
    // each gets its own event node.
    for (int32_t k = 0; k < 4; ++k) {
      if (!placed[k]) continue;
      EntityRef eevent;
      HANDLER_CALL_FOR(eevent, kCreateNodeBuiltin, ScriptText(kEventNodeType), eeventfragment);
      PropertyOf(eevent, kEventType) = kEventTypePlayPos;
      PropertyOf(eevent, animationgraph::kAnimationEvent) = kFootEvents[k];
      PropertyOf(eevent, kEventPlayPos) = ndisplaypos;
    }
  }
}

// Entry i of each list: the distance the point moves from frame i to i + 1,
// each frame's point in that frame's game-pivot space. False when a bone is
// missing or a transfer became pending.
bool F::SampleFeet(const Rig& rig, EntityRef slot, FootSpeeds* speeds) {
  int32_t bones[5] = {-1, -1, -1, -1, -1};  // game pivot, left foot, left toe, right foot, right toe
  for (int32_t k = 0; k < 5; ++k) {
    if (!BoneIndex(rig, kFootBoneNames[k], &bones[k])) return false;
    // One missing bone rejects the whole analysis, so nothing is placed from partial data.
    if (bones[k] < 0) return false;
  }
  Ask(speeds->duration, slot, kGetDurationMessage);
  if (Abandoned()) return false;
  Ask(speeds->rate, slot, kGetFrameRateMessage);
  if (Abandoned()) return false;
  // Adding 0.5 rounds to the nearest whole frame: 1.99 s at 30 frames per second is 59.7 and gives
  // 60, where a plain cast would give 59.
  speeds->frames = static_cast<int32_t>(speeds->rate * speeds->duration + 0.5f);
  // The loop reads the first points before it poses anything, so the rig has to stand at position
  // 0 here.
  if (!Pose(rig, 0.0f)) return false;
  ScriptList<float> lists[4] = {speeds->leftFoot.Get(), speeds->leftToe.Get(), speeds->rightFoot.Get(), speeds->rightToe.Get()};
  for (int32_t iframe = 0; iframe < speeds->frames; ++iframe) {
    Vector before[4], after[4];
    if (!FeetInPivotSpace(rig, bones, before)) return false;
    // Moves the rig on by one frame and leaves it there, so the next round's first reading is of
    // the pose this round ended with.
    if (!Pose(rig, static_cast<float>(iframe + 1) / (speeds->rate * speeds->duration))) return false;
    if (!FeetInPivotSpace(rig, bones, after)) return false;
    for (int32_t k = 0; k < 4; ++k) lists[k].PushBack((after[k] - before[k]).Length());
  }
  return true;
}

// bones[0] is the pivot and the next four are the feet and toes; points needs room for four. Each
// point goes through the pivot's own place and orientation in the same pose.
bool F::FeetInPivotSpace(const Rig& rig, const int32_t* bones, Vector* points) {
  Vector pivotAt;
  Quat pivotOrient;
  if (!Bone(rig, bones[0], &pivotAt, &pivotOrient)) return false;
  for (int32_t k = 0; k < 4; ++k) {
    Vector at;
    if (!Bone(rig, bones[k + 1], &at, nullptr)) return false;
    CallFor(points[k], mathlib::kAnySpaceToWorldSpace, pivotAt, pivotOrient, at);
    if (Abandoned()) return false;
  }
  return true;
}

// Deletes the footstep events of the subtree; other nodes stay.
void F::ClearFootStepEvents(EntityRef eParent) {
  EntityRef c = PropertyOf(eParent, kFirstLogicalChildProperty).Get();
  while (c.Get()) {
    // Read before the node may be deleted, because the sibling link cannot be followed from it
    // afterwards.
    const EntityRef next = PropertyOf(c, kNextLogicalSiblingProperty).Get();
    bool footstep = false;
    HANDLER_CALL_FOR(footstep, kIsFootStep, c);
    if (footstep) {
      HANDLER_CALL(kDeleteNodeBuiltin, c);
    } else {
      // Descends into nodes that stay. A deleted footstep event is not descended into.
      HANDLER_CALL(kClearFootStepEvents, c);
    }
    c = next;
  }
}

// An event of exactly AnimationEventVG (not a type derived from it) on a
// foot-up or foot-down.
void F::IsFootStep(ScriptReply<bool> out, EntityRef e) {
  bool exact = false;
  HANDLER_ASK(exact, e, kHasScriptMessage, ScriptText("AnimationEventVG"));
  // The event is read only when the script matches exactly, so other nodes are not asked for a
  // property they may not have. The -1 used for them is not a footstep id.
  const int32_t id = exact ? PropertyOf(e, animationgraph::kAnimationEvent).Get() : -1;
  out = exact && std::find(std::begin(kFootEvents), std::end(kFootEvents), id) != std::end(kFootEvents);
}

// eParent or its nearest fragment ancestor; the scene root when none.
void F::FindFragment(ScriptReply<EntityRef> out, EntityRef eParent) {
  // Starts with eParent itself, so a fragment passed in is its own answer.
  for (EntityRef e = eParent; e.Get(); e = PropertyOf(e, kLogicalParentProperty).Get()) {
    bool fragment = false;
    HANDLER_ASK(fragment, e, kIsOfTypeMessage, ScriptText(kFragmentNodeType));
    if (fragment) {
      out = e;
      return;
    }
  }
  out = BuiltinValueOf(kSceneValue);
}

// eSelf when it is a graph node of that kind, else the first such node
// below it, depth first.
void F::FindDescendant(ScriptReply<EntityRef> out, EntityRef eSelf, int32_t iAnimationSystemType) {
  // The type is read only on nodes that declare it; a node without it is still searched through
  // its children.
  bool graph = false;
  HANDLER_ASK(graph, eSelf, kHasPropertyMessage, ScriptText(animationgraph::kSystemTypeName));
  if (graph && PropertyOf(eSelf, animationgraph::kSystemType).Get() == iAnimationSystemType) {
    out = eSelf;
    return;
  }
  for (EntityRef c = PropertyOf(eSelf, kFirstLogicalChildProperty).Get(); c.Get(); c = PropertyOf(c, kNextLogicalSiblingProperty).Get()) {
    EntityRef found;
    HANDLER_CALL_FOR(found, kFindDescendant, c, iAnimationSystemType);
    // The first subtree with a hit ends the search, so a deep match under an earlier sibling wins
    // over a shallow one under a later sibling.
    if (found.Get()) {
      out = found;
      return;
    }
  }
  out = EntityRef();
}

// The root repeats AnimationState's working cells (its handlers use them),
// then its own.
struct VGRoot : V::Block<VGRoot> {
  // The inherited cells come first, as the inherited handlers work on them; this block's own cells
  // follow, and new ones belong after them.
  ANIMATION_STATE_WORKING_CELLS;
  SCRIPT_LOCAL(int32_t, iindex);
  SCRIPT_LOCAL(int32_t, icount);
  // The third argument is the name in the script. Several cells share a script name such as e, so
  // each needs a different member name in C++.
  SCRIPT_LOCAL_NAMED(EntityRef, e5, "e");
  SCRIPT_LOCAL_NAMED(int32_t, fi3, "_forinlistvarindex0_");
  SCRIPT_LOCAL(float, nretval);
  SCRIPT_LOCAL_NAMED(EntityRef, e6, "e");
  SCRIPT_LOCAL(int32_t, ifound);
  SCRIPT_LOCAL_NAMED(int32_t, fi4, "_forinlistvarindex0_");
  SCRIPT_LOCAL_NAMED(EntityRef, ecrit2, "ecrit");
  SCRIPT_LOCAL_NAMED(int32_t, fi5, "_forinlistvarindex0_");
  SCRIPT_LOCAL_NAMED(EntityRef, egroup2, "egroup");
  SCRIPT_LOCAL_NAMED(int32_t, fi6, "_forinlistvarindex1_");
  SCRIPT_LOCAL(EntityRef, esingleanimslot);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  SCRIPT_LOCAL_NAMED(int32_t, i3, "i");
  SCRIPT_LOCAL_NAMED(EntityRef, esingleanimslot2, "esingleanimslot");
  SCRIPT_LOCAL(EntityRef, emapper);
  SCRIPT_LOCAL(int32_t, iimpactnumber);
  SCRIPT_LOCAL(float, nduration);
  SCRIPT_LOCAL(int32_t, iinteractindex);
  SCRIPT_LOCAL(int32_t, igamepivotindex);
  SCRIPT_LOCAL(int32_t, iframe);
  SCRIPT_LOCAL(float, nplaypos);
  SCRIPT_LOCAL(Vector, vgppos);
  SCRIPT_LOCAL(Quat, qgporient);
  SCRIPT_LOCAL(Vector, vorgpos);
  SCRIPT_LOCAL_NAMED(Vector, vgppos2, "vgppos");
  SCRIPT_LOCAL_NAMED(Quat, qgporient2, "qgporient");
  SCRIPT_LOCAL(Vector, vpos);
  SCRIPT_LOCAL(EntityRef, eevent);
  SCRIPT_LOCAL(float, ncleardeadzonetime);
  SCRIPT_LOCAL(float, npreimpacttime);
  SCRIPT_LOCAL(float, nbranchtime);
  SCRIPT_LOCAL(float, nleaveearlytime);

  // The body only gives the two orientation cells the identity rotation and then waits; the work
  // is done by the message handlers.
  int Body() {
    SCRIPT_BEGIN;
    qgporient = Quat(0.0f, 0.0f, 0.0f, 1.0f);
    qgporient2 = Quat(0.0f, 0.0f, 0.0f, 1.0f);
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  // The branch list always has its two entries (first and second branch).
  void GrowBranchList() {
    while (Property(kBranchTransitionList).Size() <= 1) Property(kBranchTransitionList).PushBack(Property(kTmpBranchList).Get());
  }
  // Whether some criteria of the list fires on the heavy punch.
  bool HeavyIn(const ScriptList<EntityRef>& criteria) {
    // A kind test comes before the action test, because the action value says something only on an
    // action criteria.
    bool heavy = false;
    for (int32_t k = 0; k < criteria.Size(); ++k) {
      const EntityRef c = criteria[k].Get();
      if (PropertyOf(c, animationgraph::kCriteriaKind).Get() == animationgraph::kActionCriteria &&
          PropertyOf(c, animationgraph::kCriteriaAction).Get() == kActionHeavyPunch) {
        heavy = true;
      }
    }
    return heavy;
  }

  void OnInitializeExternal() {
    // The parent's initialisation goes first, so the steps below work on what it has set up.
    HANDLER_SEND_PARENT(kInitializeExternalMessage);
    GrowBranchList();
    int32_t type = kTypeNotSet;
    // Needs the state's criteria and its group links to be registered already, which is why this
    // is done at external initialisation.
    HANDLER_CALL_FOR(type, kDetermineAnimationType);
    Property(kAnimationType) = type;
    if (HeavyIn(Property(animationstate::kCriteriaList))) Property(kHeavyAttack) = true;
    // The groups are searched only when neither the state's own criteria nor an earlier value has
    // set the flag. The climb visits the enclosing groups up to the outermost.
    if (!Property(kHeavyAttack).Get()) {
      for (egroup2 = Property(animationstate::kAnimStateGroup).Get(); egroup2.Get().Get();
           egroup2 = PropertyOf(egroup2.Get(), animationgraph::kAnimStateGroup).Get()) {
        if (HeavyIn(PropertyOf(egroup2.Get(), animationgraph::kCriteriaList))) Property(kHeavyAttack) = true;
      }
    }
    Property(kUpperDamagePose) = IsUpperPose(Property(kDamagePose).Get());
  }

  // Branch 1 and 2 land in entries 0 and 1, "All Branches" (0) in both;
  // an entry holds a branch transition once.
  void OnAddBranchTransition(EntityRef eBranchTransition) {
    // A transition may register before external initialisation has run, so the two entries are
    // made sure of here too.
    GrowBranchList();
    iindex = PropertyOf(eBranchTransition, animationbranchtransitionvg::kBranchId).Get() - 1;
    ScriptList<ScriptList<EntityRef>> branches = Property(kBranchTransitionList);
    for (int32_t k = 0; k < 2; ++k) {
      // Branch id 2 gives index 1 and goes into the second entry only. Id 0 gives -1 and goes into
      // both. An id of 3 or more matches neither entry.
      if (iindex.Get() >= 0 && k != iindex.Get()) continue;
      ScriptList<EntityRef> entry = branches[k].Get();
      if (entry.Find(eBranchTransition) < 0) entry.PushBack(eBranchTransition);
    }
  }

  void OnDebugDetermineAnimationType(ScriptReply<int32_t> out) {
    // Works the type out afresh and only answers it; the stored animation type is not changed.
    int32_t type = kTypeNotSet;
    HANDLER_CALL_FOR(type, kDetermineAnimationType);
    out = type;
  }

  // The PLAY_POS events of that kind up to nPlayPos, in list order.
  void OnGetEventIndex(ScriptReply<int32_t> out, int32_t iEventID, float nPlayPos) {
    // The cell belongs to the block and keeps its value between calls, so the count has to be
    // reset.
    icount = 0;
    const ScriptList<EntityRef> events = Property(animationstate::kEventList);
    for (fi3 = 0; fi3 < events.Size(); fi3 = fi3 + 1) {
      e5 = events[fi3].Get();
      // An event exactly at nPlayPos is counted. With events of the kind at 0.2, 0.5 and 0.8,
      // asking at 0.5 gives 2.
      if (PropertyOf(e5.Get(), kEventType).Get() == kEventTypePlayPos &&
          PropertyOf(e5.Get(), animationgraph::kAnimationEvent).Get() == iEventID &&
          PropertyOf(e5.Get(), kEventPlayPos).Get() <= nPlayPos) {
        icount = icount + 1;
      }
    }
    out = icount.Get();
  }
  // The play position of the iIndex-th PLAY_POS event of that kind in list
  // order (of the last one when there are fewer; 0 for none).
  void OnGetEventPlaypos(ScriptReply<float> out, int32_t iEventID, int32_t iIndex) {
    nretval = 0.0f;
    ifound = 0;
    // The index counts from 1, so 0 and below name no event and give 0.
    if (iIndex <= 0) {
      out = 0.0f;
      return;
    }
    const ScriptList<EntityRef> events = Property(animationstate::kEventList);
    for (fi4 = 0; fi4 < events.Size(); fi4 = fi4 + 1) {
      e6 = events[fi4].Get();
      if (PropertyOf(e6.Get(), kEventType).Get() != kEventTypePlayPos ||
          PropertyOf(e6.Get(), animationgraph::kAnimationEvent).Get() != iEventID) {
        continue;
      }
      // Stored at each match, not only at the wanted one, which gives the fallback to the last.
      // With matches at 0.3 and 0.7, index 3 gives 0.7.
      nretval = PropertyOf(e6.Get(), kEventPlayPos).Get();
      ifound = ifound + 1;
      if (ifound >= iIndex) break;
    }
    out = nretval.Get();
  }

  bool Stopped() {
    // Without a scene the answer is false, so anything that needs stopped play mode stays off.
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    return scene.Get() && PropertyOf(scene, kPlayModeProperty).Get() == kPlayModeStopped;
  }

  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p);

  void OnButtonPanel() {
    // The panel is one shared entity held by the animation library. The command is sent only if
    // there is one and play mode is stopped.
    const EntityRef panel = PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kDebugPanel).Get();
    if (panel.Get() && Stopped()) HANDLER_SEND(panel, kActivateMe);
  }
  // Accepts the message and does nothing with it.
  void OnDetach() {}
  void OnButtonFootstepAnalyze();
  // From the class's stop-mode pass, with the class's set of fragments.
  void OnFootstepAnalyze(ScriptList<EntityRef> eAffectedFragmentsSet) {
    // Changed fragments go into the sender's set and are not saved here, unlike in the button
    // handler.
    HANDLER_CALL(kAnalyzeFootsteps, Property(kAutoFootsteps).Get(), eAffectedFragmentsSet);
  }
  void OnButtonImpactAnalyze();
};

// The analysis, then the changed fragments are saved (the scene root holds
// the state when no fragment does: it is no fragment of its own).
void VGRoot::OnButtonFootstepAnalyze() {
  // Must come before the loop, as it is the analysis that fills the set.
  HANDLER_CALL(kAnalyzeFootsteps, Property(kAutoFootsteps).Get(), Property(kAffectedFragmentsSet).Get());
  for (i3 = 0; i3 < Property(kAffectedFragmentsSet).Size(); i3 = i3 + 1) {
    const EntityRef e = Property(kAffectedFragmentsSet)[i3.Get()].Get();
    bool fragment = false;
    // A null entry keeps fragment at false and is passed over without being asked anything.
    if (e.Get()) HANDLER_ASK(fragment, e, kIsOfTypeMessage, ScriptText(kFragmentNodeType));
    if (fragment && e.Get() != BuiltinValueOf(kSceneValue).Get()) HANDLER_SEND(e, kSaveMessage);
  }
}

// The impact analysis (editor button): the first frame where the striking
// point, carried by the game pivot, is more than 0.05 from where it was at
// frame 1 is the impact; the impact event goes there and the timing events
// around it. A locked analysis changes nothing.
void VGRoot::OnButtonImpactAnalyze() {
  if (Property(kLockImpactAnalysis).Get()) return;
  HANDLER_CALL_FOR(esingleanimslot2, kFindAnimSlot);
  HANDLER_CALL_FOR(emapper, kFindMapper);
  // Reset before the search, so each path that reaches the end without finding an impact records
  // zero impacts.
  iimpactnumber = 0;
  nduration = 0.0f;
  if (esingleanimslot2.Get().Get()) HANDLER_ASK(nduration, esingleanimslot2.Get(), kGetDurationMessage);
  // Needs one unambiguous slot and the attack flag. Otherwise the search is skipped, but the
  // impact count, event order and scene tree are still updated at the end.
  if (esingleanimslot2.Get().Get() && Property(kIsAttackState).Get()) {
    const EntityRef slot = esingleanimslot2.Get();
    // These are track indices of the slot, not bone indices of a character. A negative index means
    // there is no such track, and the search is left out.
    HANDLER_ASK(iinteractindex, slot, kGetTrackIndexFromNameMessage, ScriptText(kInteractName));
    HANDLER_ASK(igamepivotindex, slot, kGetTrackIndexFromNameMessage, ScriptText(kGamePivotName));
    if (iinteractindex.Get() >= 0 && igamepivotindex.Get() >= 0) {
      iframe = 1;
      float r = 0.0f;
      HANDLER_ASK(r, slot, kGetFrameRateMessage);
      // Frame 1 is the reference frame. For 2 s at 30 frames per second its play position is 1/60.
      nplaypos = 1.0f / (nduration.Get() * r);
      Vector at;
      HANDLER_ASK(vgppos, slot, kGetTrackPosAtGivenTimeMessage, igamepivotindex.Get(), nplaypos.Get() * nduration.Get());
      HANDLER_ASK(qgporient, slot, kGetTrackOrientAtGivenTimeMessage, igamepivotindex.Get(), nplaypos.Get() * nduration.Get());
      HANDLER_ASK(at, slot, kGetTrackPosAtGivenTimeMessage, iinteractindex.Get(), nplaypos.Get() * nduration.Get());
      // The reference point: the striking track's position carried by the pivot's place and turn
      // at frame 1. The loop builds its points in the same way, so the two can be subtracted.
      HANDLER_CALL_FOR(vorgpos, mathlib::kAnySpaceToWorldSpace, vgppos.Get(), qgporient.Get(), at);
      bool found = false;
      // The first round looks at frame 1 itself, where the distance is zero, so an impact is found
      // at frame 2 at the earliest.
      while (nplaypos.Get() <= 1.0f) {
        const float t = nplaypos.Get() * nduration.Get();
        HANDLER_ASK(vgppos2, slot, kGetTrackPosAtGivenTimeMessage, igamepivotindex.Get(), t);
        HANDLER_ASK(qgporient2, slot, kGetTrackOrientAtGivenTimeMessage, igamepivotindex.Get(), t);
        HANDLER_ASK(at, slot, kGetTrackPosAtGivenTimeMessage, iinteractindex.Get(), t);
        HANDLER_CALL_FOR(vpos, mathlib::kAnySpaceToWorldSpace, vgppos2.Get(), qgporient2.Get(), at);
        // The distance is measured straight from the reference point, not added up along the way,
        // so a small back-and-forth movement does not reach the limit.
        if ((vpos.Get() - vorgpos.Get()).Length() > kImpactMovement) {
          found = true;
          break;
        }
        iframe = iframe + 1;
        float d = 0.0f;
        HANDLER_ASK(d, slot, kGetDurationMessage);
        HANDLER_ASK(r, slot, kGetFrameRateMessage);
        nplaypos = static_cast<float>(iframe.Get()) / (d * r);
      }
      if (found) {
        iimpactnumber = 1;
        // Takes the existing impact event or makes one, so a repeated analysis moves the event and
        // does not add another.
        HANDLER_CALL_FOR(eevent, kFindEvent, kEventImpact, iimpactnumber.Get());
        PropertyOf(eevent.Get(), kEventType) = kEventTypePlayPos;
        float mapped = 0.0f;
        // The impact was found in the slot's own positions, while the event is placed before the
        // play-position source does its mapping. InvMap finds the position that the source turns
        // into nplaypos.
        HANDLER_CALL_FOR(mapped, kInvMap, nplaypos.Get(), slot, emapper.Get());
        PropertyOf(eevent.Get(), kEventPlayPos) = mapped;
        // A first value from the tracks. ImpactAnalysis replaces it, and the distance, with
        // positions relative to the pivot's start when its rig can be built.
        Property(kImpactPos) = vpos.Get();
        Property(kImpactTime) = nduration.Get() * nplaypos.Get();
        Property(kImpactDistance) = vpos.Get().z;
        HANDLER_CALL(kImpactAnalysis, slot, nplaypos.Get());
        // Comes after ImpactAnalysis, because the bone id it passes is written there.
        if (Property(kAllowSweepAtt).Get()) HANDLER_CALL(kTrackSpeed, slot, nplaypos.Get(), 1, Property(kBoneId).Get());
        // Times around the impact, as play positions of this slot.
        const float e = PropertyOf(eevent.Get(), kEventPlayPos).Get();
        // Turns seconds into play position. A 2 s slot at speed 1 gives 0.5 per second, so an
        // impact at 0.5 puts the clear-deadzone event at 0.425, pre-impact at 0.46, branch at 0.55
        // and can-go-to-movement at 0.7.
        const float perSecond = PropertyOf(slot, kSpeedFactorProperty).Get() / nduration.Get();
        // Held at 0.02 or later for an early impact; the branch and leave-early times below are
        // held at 1 or earlier for a late one.
        ncleardeadzonetime = std::max(e - 0.15f * perSecond, 0.02f);
        npreimpacttime = e - 0.08f * perSecond;
        nbranchtime = std::min(e + 0.1f * perSecond, 1.0f);
        nleaveearlytime = std::min(e + 0.4f * perSecond, 1.0f);
        const struct {
          int32_t event;
          float at;
        } timing[] = {{kEventPreImpact, npreimpacttime.Get()},
                      {kEventClearDeadzone, ncleardeadzonetime.Get()},
                      {kEventBranch, nbranchtime.Get()},
                      {kEventCanGoToMovement, nleaveearlytime.Get()}};
        for (const auto& row : timing) {
          // Each timing event is looked up under the same index as the impact, so existing ones
          // are moved to the new times. Times edited by hand are overwritten unless the analysis
          // is locked.
          HANDLER_CALL_FOR(eevent, kFindEvent, row.event, iimpactnumber.Get());
          PropertyOf(eevent.Get(), kEventType) = kEventTypePlayPos;
          PropertyOf(eevent.Get(), kEventPlayPos) = row.at;
        }
      }
    }
  }
  // Also written when nothing was found; the 0 then disables the attack settings in the property
  // filter.
  Property(kNumberOfImpacts) = iimpactnumber.Get();
  // Done after the positions are final, since the numbering follows them.
  HANDLER_CALL(kRemapEventOrder);
  HANDLER_CALL(kRefreshSceneTreeBuiltin);
}


void VGRoot::OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
  // The parent's filter goes first, so the settings below have the last word on the properties
  // they name.
  HANDLER_SEND_PARENT(kFilterExposedPropertiesMessage, p);
  HANDLER_CALL_FOR(esingleanimslot, kFindAnimSlot);
  const bool single = esingleanimslot.Get().Get() != nullptr;
  // The filter changes the state here, not just the display: losing the single slot also drops the
  // attack flag.
  if (!single) Property(kIsAttackState) = false;
  // A minimum of 5 with a maximum of 3 raises the maximum to 5 and leaves the minimum at 5.
  Property(kIdleMaximumTime) = std::max(Property(kIdleMinimumTime).Get(), Property(kIdleMaximumTime).Get());
  Property(kIdleMinimumTime) = std::min(Property(kIdleMinimumTime).Get(), Property(kIdleMaximumTime).Get());
  const bool stopped = Stopped();
  const bool attack = Property(kIsAttackState).Get();
  // Attack settings stay disabled until an impact analysis has found something, since its results
  // are what they show.
  const bool impacts = Property(kNumberOfImpacts).Get() > 0;
  const bool hold = Property(animationstate::kHoldBlendValues).Get();
  for (i2 = 0; i2 < p.Size(); i2 = i2 + 1) {
    const ScriptPropertyInstance r = p[i2];
    // A property without a name becomes an empty string and can then only match by its category.
    const std::string name = r.propertyname().Get().CStr() ? r.propertyname().Get().CStr() : "";
    // One branch applies to each property: a name listed before the category test is settled by
    // its own rule and does not reach the category rule.
    if (name == "_bdebugpanel") {
      r.enabled() = stopped;
    } else if (name == "m_tisattackstate") {
      r.enabled() = single;
    } else if (name == "m_tdisallowattack") {
      r.enabled() = true;
    } else if (name == "m_vgamepivotzero") {
      r.enabled() = impacts;
    } else if (name == "_bimpactanalyze") {
      r.enabled() = attack;
    } else if (r.category().Get() == "Attack settings") {
      r.enabled() = impacts && attack;
      // Sweep values need the sweep switch as well. The switch itself has no subcategory, so it
      // stays reachable while they are disabled.
      if ((r.subcategory().Get() == "Sweep Attack Parameters" || r.subcategory().Get() == "Sweep Attack Generation Parameters") &&
          !Property(kAllowSweepAtt).Get()) {
        r.enabled() = false;
      }
    } else if (name == "m_nidleminimumtime" || name == "m_nidlemaximumtime") {
      r.enabled() = Property(kSpecialHandling).Get() == kSpecialSetIdleTime;
    } else if (name == "m_nignorefaceheadingdirection") {
      r.enabled() = Property(kIgnoreFaceHeading).Get();
    } else if (name == "m_tcompensatedirection") {
      r.enabled() = hold;
    } else if (name == "m_ncompensatestart" || name == "m_ncompensateend" || name == "m_nassumedirection") {
      // Needs both the inherited hold setting and the compensation switch, so clearing hold
      // disables the whole set at once.
      r.enabled() = hold && Property(kCompensateDirection).Get();
    } else if (name == "m_tnopositionprediction") {
      r.enabled() = Property(animationstate::kIsAbsoluteAnimation).Get();
    } else if (name == "m_ianimationtype") {
      // Visible but not editable, because initialisation writes the value over again.
      r.readonly() = true;
    } else if (name == "m_timmunetocombospeedup") {
      r.enabled() = attack;
    }
  }
}

}  // namespace
}  // namespace animationstatevg

Script* RegisterAnimationStateVGScript(int moduleIndex) {
  using namespace animationstatevg;
  // Describes the locals of DetermineAnimationType to the script system under their script names;
  // the list is handed over with entry 27 below.
  static const ScriptLocalDecl kDetermineLocals[] = {{"iresult", "integer"},
                                                     {"ecrit", "entity"},
                                                     {"_forinlistvarindex0_", "integer"},
                                                     {"egroup", "entity"},
                                                     {"_forinlistvarindex1_", "integer"}};
  // The Override entries replace the parent's entries 0, 2 and 14, and the new ones are numbered
  // from 19. The numbers at the line ends follow the order of the list, so moving an entry would
  // change what they stand for.
  return RegisterScriptModule<AnimationStateVG>(
      ScriptModuleHeader("AnimationStateVG", moduleIndex).Base("Node").Parent("AnimationState"),
      {
          Override(RootBlock<VGRoot>()),                                                      // 0
          Override(On<&VGRoot::OnInitializeExternal>(kInitializeExternalMessage)),            // 2
          Override(On<&VGRoot::OnFilterExposedProperties>(kFilterExposedPropertiesMessage)),  // 14
          On<&VGRoot::OnButtonPanel>(kButtonPanel),                                           // 19
          On<&VGRoot::OnDetach>(kDetach),                                                     // 20
          On<&VGRoot::OnAddBranchTransition>(animationbranchtransitionvg::kAddBranchTransition),  // 21
          On<&VGRoot::OnGetEventIndex>(kGetEventIndex),                                       // 22
          On<&VGRoot::OnGetEventPlaypos>(kGetEventPlaypos),                                   // 23
          On<&VGRoot::OnDebugDetermineAnimationType>(kDebugDetermineAnimationType),           // 24
          Function(kGetAnimationTypeFromEnumValue, kAccessPrivate),                           // 25
          Function(kGetAnimationTypeFromAction, kAccessPrivate),                              // 26
          Function(kDetermineAnimationType, kDetermineLocals, kAccessPrivate),                // 27
          On<&VGRoot::OnButtonFootstepAnalyze>(kButtonFootstepAnalyze),                       // 28
          On<&VGRoot::OnFootstepAnalyze>(kFootstepAnalyze),                                   // 29
          Function(kAnalyzeFootsteps, kAccessPrivate),                                        // 30
          Function(kFindDescendant, kAccessPrivate),                                          // 31
          Function(kIsFootStep, kAccessPrivate),                                              // 32
          Function(kClearFootStepEvents, kAccessPrivate),                                     // 33
          Function(kFindFragment, kAccessPrivate),                                            // 34
          On<&VGRoot::OnButtonImpactAnalyze>(kButtonImpactAnalyze),                           // 35
          Function(kTrackSpeed, kAccessPrivate),                                              // 36
          Function(kCalcValues, kAccessPrivate),                                              // 37
          Function(kPrintLine, kAccessPrivate),                                               // 38
          Function(kImpactAnalysis, kAccessPrivate),                                          // 39
          Function(kAutoCalcDamagePose, kAccessPrivate),                                      // 40
          Function(kFindAnimSlot, kAccessPrivate),                                            // 41
          Function(kFindMapper, kAccessPrivate),                                              // 42
          Function(kFindEvent, kAccessPrivate),                                               // 43
          Function(kInvMap, kAccessPrivate),                                                  // 44
          Function(kMap, kAccessPrivate),                                                     // 45
          Function(kPushChildren, kAccessPrivate),                                            // 46
          Function(kRemapEventOrder, kAccessPrivate),                                         // 47
      });
}
