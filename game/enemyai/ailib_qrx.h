/*
 * Declares the C++ side of a script library: shared properties, functions that scripts can call,
 * and the messages those functions send. Each function in AIFunctions has a matching
 * ScriptFunctionRef below it, which ties the method pointer to the text of its script signature. A
 * call's result leaves through a leading ScriptReply parameter, because the methods themselves
 * return void. The method, its reference and the signature text describe one interface three
 * times, so a change to one has to be made in all three. AILibGroupManager, outside the namespace,
 * hands C++ callers the group manager, and they have to be ready for a null entity.
 */
#pragma once
// ailib: the AI library (module 27). It registers the AI enumerations, holds
// the services the AI finds through it (group manager, definitions by
// character type, global AI parameters, waypoint controller, the far-away
// marker) and offers the plain functions the AI scripts call with the
// library as self: target choice, the may-attack and facing tests, forced
// states, path and reachability probes, the dodge direction, bell curves
// and debug text.
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"

// The struct passes itself to its base as the template argument, so the base is a type of its own
// for this library. The body is empty; Property and Functions, used below through AILib, come from
// that base.
struct AILib : ScriptModule<AILib> {};

namespace ailib {

// Without extern, a const at namespace scope would have internal linkage and each source file
// including this header would need its own object. With it, they all refer to one definition.
extern const AILib::Property<EntityRef> kGroupManager;               // 0
extern const AILib::Property<ScriptList<EntityRef>> kAiDefList;       // 1
extern const AILib::Property<EntityRef> kGlobalAiParameters;          // 2
extern const AILib::Property<EntityRef> kWaypointController;          // 3
extern const AILib::Property<Vector> kInfinityPosition;               // 4

struct AIFunctions : AILib::Functions<AIFunctions> {
  void CreateRootBehavior(ScriptReply<EntityRef> out, EntityRef eCharacterRoot, ScriptText sScript);
  void GetDef(ScriptReply<EntityRef> out, EntityRef eCharacterRoot);
  void GetIndentation(ScriptReply<ScriptText> out, int32_t numindents);
  void FlatDist(ScriptReply<float> out, Vector v1, Vector v2);
  void TruthToStr(ScriptReply<ScriptText> out, bool t);
  void HalfBell(ScriptReply<float> out, float t);
  void SymmetricHalfBell(ScriptReply<float> out, float t);
  // Both arguments are floats, so swapping elapsed and totaltime still compiles.
  void BellFactor(ScriptReply<float> out, float elapsed, float totaltime);
  void DeriveBaseAgentBaseType(ScriptReply<int32_t> out, int32_t iCharacterType);
  void SetGoodDodgeDir(EntityRef eAttacker, EntityRef eDodger);
  // Attacker first, target second. Both are plain EntityRef, so the compiler cannot catch a
  // reversed pair, and SetGoodDodgeDir also takes the attacker first.
  void MayAttack(ScriptReply<bool> out, EntityRef eAttackerCharacterRoot, EntityRef eTargetCharacterRoot);
  void IsPosBehind(ScriptReply<bool> out, Vector vPos, EntityRef eCharacterRoot);
  void IsAFacingB(ScriptReply<bool> out, EntityRef eA, EntityRef eB);
  void IsReachablePosition(ScriptReply<bool> out, EntityRef eWayfind, Vector vPos, float nStepSize, int32_t iIterations);
  // The state record arrives by value, so assigning to the parameter changes only the function's
  // own copy.
  void CheckForcedState(ScriptReply<bool> out, EntityRef eBehavior, ForcedStateData localState);
  void StopForcedState(EntityRef eBehavior, ForcedStateData localState);
  void ShouldAcquireNewTarget(ScriptReply<bool> out, EntityRef eTarget);
  // Here the two numbers come before the entities, while PathClear starts with the character root.
  // Heading and length are both floats and are easy to exchange unnoticed.
  void AttackPathClear(ScriptReply<bool> out, float nHeading, float nLength, EntityRef eCharacterRoot, EntityRef eTarget);
  void PathClear(ScriptReply<bool> out, EntityRef eCharacterRoot, Vector vPosTo);
  void FindClosestTargetWithTacticalOptions(ScriptReply<EntityRef> out, EntityRef eCharacterRoot, EntityRef ePerception,
                                            int32_t iTacticalBitmask);
  void RegisterAiDef(EntityRef aiDef);
  void UnRegisterAiDef(EntityRef aiDef);
  void ShowHeadingAndFacing(EntityRef eCharacterRoot, float nHeading, float nFacing);
};

using F = AIFunctions;
// Method pointers of differing types are passed as template arguments without a cast, so these
// method names must not be overloaded: the address would become ambiguous.
constexpr ScriptFunctionRef<&F::CreateRootBehavior> kCreateRootBehavior{"CreateRootBehavior(eCharacterRoot:entity,sScript:string):entity"};
constexpr ScriptFunctionRef<&F::GetDef> kGetDef{"GetDef(eCharacterRoot:entity):entity"};
constexpr ScriptFunctionRef<&F::GetIndentation> kGetIndentation{"GetIndentation(numindents:integer):string"};
// The ScriptReply parameter is not listed among the arguments; its type becomes the result after
// the colon. Here ScriptReply<float> gives "number" and the two Vector parameters give
// "v1:vector,v2:vector".
constexpr ScriptFunctionRef<&F::FlatDist> kFlatDist{"FlatDist(v1:vector,v2:vector):number"};
constexpr ScriptFunctionRef<&F::TruthToStr> kTruthToStr{"TruthToStr(t:truth):string"};
constexpr ScriptFunctionRef<&F::HalfBell> kHalfBell{"HalfBell(t:number):number"};
constexpr ScriptFunctionRef<&F::SymmetricHalfBell> kSymmetricHalfBell{"SymmetricHalfBell(t:number):number"};
constexpr ScriptFunctionRef<&F::BellFactor> kBellFactor{"BellFactor(elapsed:number,totaltime:number):number"};
constexpr ScriptFunctionRef<&F::DeriveBaseAgentBaseType> kDeriveBaseAgentBaseType{"DeriveBaseAgentBaseType(iCharacterType:integer):integer"};
// There is no ScriptReply in this method, so the text ends at the closing parenthesis with no
// result type.
constexpr ScriptFunctionRef<&F::SetGoodDodgeDir> kSetGoodDodgeDir{"SetGoodDodgeDir(eAttacker:entity,eDodger:entity)"};
constexpr ScriptFunctionRef<&F::MayAttack> kMayAttack{"MayAttack(eAttackerCharacterRoot:entity,eTargetCharacterRoot:entity):truth"};
constexpr ScriptFunctionRef<&F::IsPosBehind> kIsPosBehind{"IsPosBehind(vPos:vector,eCharacterRoot:entity):truth"};
constexpr ScriptFunctionRef<&F::IsAFacingB> kIsAFacingB{"IsAFacingB(eA:entity,eB:entity):truth"};
constexpr ScriptFunctionRef<&F::IsReachablePosition> kIsReachablePosition{
    "IsReachablePosition(eWayfind:entity,vPos:vector,nStepSize:number,iIterations:integer):truth"};
constexpr ScriptFunctionRef<&F::CheckForcedState> kCheckForcedState{"CheckForcedState(eBehavior:entity,localState:ForcedStateData):truth"};
constexpr ScriptFunctionRef<&F::StopForcedState> kStopForcedState{"StopForcedState(eBehavior:entity,localState:ForcedStateData)"};
constexpr ScriptFunctionRef<&F::ShouldAcquireNewTarget> kShouldAcquireNewTarget{"ShouldAcquireNewTarget(eTarget:entity):truth"};
constexpr ScriptFunctionRef<&F::AttackPathClear> kAttackPathClear{
    "AttackPathClear(nHeading:number,nLength:number,eCharacterRoot:entity,eTarget:entity):truth"};
constexpr ScriptFunctionRef<&F::PathClear> kPathClear{"PathClear(eCharacterRoot:entity,vPosTo:vector):truth"};
constexpr ScriptFunctionRef<&F::FindClosestTargetWithTacticalOptions> kFindClosestTargetWithTacticalOptions{
    "FindClosestTargetWithTacticalOptions(eCharacterRoot:entity,ePerception:entity,iTacticalBitmask:integer):entity"};
constexpr ScriptFunctionRef<&F::RegisterAiDef> kRegisterAiDef{"RegisterAiDef(aiDef:entity)"};
constexpr ScriptFunctionRef<&F::UnRegisterAiDef> kUnRegisterAiDef{"UnRegisterAiDef(aiDef:entity)"};
constexpr ScriptFunctionRef<&F::ShowHeadingAndFacing> kShowHeadingAndFacing{
    "ShowHeadingAndFacing(eCharacterRoot:entity,nHeading:number,nFacing:number)"};

// The messages the functions send to the behaviours, the perception and the
// combat orchestrator.
constexpr ScriptMessage<void(EntityRef)> kCommandInit{"command_init(eCharacterRoot:entity)"};
// A message without parameters drops the parentheses from its text, unlike the function signatures
// above, and a void result adds no colon.
constexpr ScriptMessage<void()> kCommandStopForcedState{"command_stop_forced_state"};
constexpr ScriptMessage<EntityRef()> kCommandGetForcedState{"command_get_forced_state:entity"};
constexpr ScriptMessage<bool()> kCommandIsBehaviorRunning{"command_is_behavior_running:truth"};
constexpr ScriptMessage<EntityRef()> kCommandGetTarget{"command_get_target:entity"};
constexpr ScriptMessage<void()> kCommandUpdateTacticalInfo{"command_update_tactical_info"};
// The template type and the text must agree: bool(int32_t) corresponds to one integer argument and
// a truth result.
constexpr ScriptMessage<bool(int32_t)> kCommandLeaderPresent{"command_leader_present(iFaction:integer):truth"};
// The AI brain node's reachability query: true when the query was accepted;
// the answer comes later as "IsPosReachableResult(truth)" to the brain.
constexpr ScriptMessage<bool(Vector)> kIsPosReachable{"IsPosReachable(pos:vector):truth"};

// The AI enumeration values the callers use.
const int32_t kStopCriteriaLeaderPresent = 1;
// The stop criteria are single bits, so one integer can hold several. Timer and melee range
// together are 2 | 4 = 6; 6 & 4 is nonzero, while 6 & 8 is 0.
const int32_t kStopCriteriaTimer = 2;
const int32_t kStopCriteriaEnemyInMeleeRange = 4;
const int32_t kStopCriteriaStateNotRunning = 8;
// Not one of the stop bits, although it has the same value as kStopCriteriaTimer. Both are plain
// int32_t, so the compiler accepts one in place of the other.
const int32_t kAgentFollow = 2;

}  // namespace ailib

// The group manager AILib holds (null before the manager registers).
EntityRef AILibGroupManager();
