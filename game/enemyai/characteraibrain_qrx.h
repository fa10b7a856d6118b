#pragma once
// CharacterAIBrain (module 117): the script on a character's AI brain node
// ("AIBrain"). It activates the node, relays the node's asynchronous
// reachability answer to the one object that asked last, and picks targets
// among the enemies the brain finds visible.
#include "game/gamemodules.h"

struct CharacterAIBrain : ScriptModule<CharacterAIBrain> {};

namespace characteraibrain {

// The properties others read.
extern const CharacterAIBrain::Property<EntityRef> kCharacterRoot;      // 0 written by the character
extern const CharacterAIBrain::Property<float> kPerpendicularFactor;    // 1
extern const CharacterAIBrain::Property<EntityRef> kPosReachableCaller;  // 4
extern const CharacterAIBrain::Property<EntityRef> kSpare1;              // 5
extern const CharacterAIBrain::Property<EntityRef> kSpare2;              // 6
extern const CharacterAIBrain::Property<int32_t> kActiveFlags;           // 7

template <typename S>
using Msg = ScriptMessage<S>;
constexpr Msg<void(EntityRef, Vector)> kIsPosReachable{"command_is_pos_reachable(eCaller:entity,vTargetPos:vector)"};
constexpr Msg<void(bool)> kIsPosReachableResult{"IsPosReachableResult(tAnswer:truth)"};
constexpr Msg<void()> kDeactivate{"command_deactivate"};
constexpr Msg<void()> kActivate{"command_activate"};
constexpr Msg<ScriptList<EntityRef>()> kGetAllTargets{"command_get_all_targets:list(entity)"};
constexpr Msg<ScriptList<EntityRef>()> kGetAllTargetsNoException{"command_get_all_targets_no_exception:list(entity)"};
constexpr Msg<EntityRef(float, float, float, EntityRef)> kGetTargetEmptyIgnore{
    "command_get_target_empty_ignore(nHeading:number,nConeAngle:number,nConeRange:number,eMustHaveAttackTarget:entity):"
    "entity"};
constexpr Msg<EntityRef(float, float, float, EntityRef, ScriptList<EntityRef>)> kGetTarget{
    "command_get_target(nHeading:number,nConeAngle:number,nConeRange:number,eMustHaveAttackTarget:entity,"
    "IgnoreCharacterRootList:list(entity)):entity"};
// The answer the caller of command_is_pos_reachable receives.
constexpr Msg<void(bool)> kIsPosReachableResultToCaller{"command_is_pos_reachable_result(tIsReachable:truth)"};

// The flags command_activate sets (2 to the power 1 plus 2 to the power 2).
const int32_t kActiveFlagsValue = 6;

// "Active" for the AI: the node's activation byte and its lowest node flag
// (every ancestor enabled); null is inactive.
bool IsNodeActive(const EntityRef& node);

}  // namespace characteraibrain

// The root block's locals in order, which the message handlers work in (those
// of command_get_all_targets, of its _no_exception twin, of
// command_get_target_empty_ignore, then of command_get_target); a type derived
// from CharacterAIBrain repeats them in its own root.
#define CHARACTER_AI_BRAIN_ROOT_LOCALS                                    \
  SCRIPT_LOCAL(ScriptList<EntityRef>, etargetlist);                       \
  SCRIPT_LOCAL(ScriptList<AIAgentInfo>, agents);                          \
  SCRIPT_LOCAL(AIAgentInfo, agentinfo);                                   \
  SCRIPT_LOCAL(int32_t, _forinlistvarindex0_);                            \
  SCRIPT_LOCAL_NAMED(ScriptList<EntityRef>, etargetlist2, "etargetlist"); \
  SCRIPT_LOCAL_NAMED(ScriptList<AIAgentInfo>, agents2, "agents");         \
  SCRIPT_LOCAL_NAMED(AIAgentInfo, agentinfo2, "agentinfo");               \
  SCRIPT_LOCAL_NAMED(int32_t, forindex2, "_forinlistvarindex0_");         \
  SCRIPT_LOCAL(ScriptList<EntityRef>, empty);                             \
  SCRIPT_LOCAL(bool, tforcetesttarget);                                   \
  SCRIPT_LOCAL(Vector, vcharacterworldpos);                               \
  SCRIPT_LOCAL(Vector, vcharacterdirection);                              \
  SCRIPT_LOCAL(float, nhalfconeangle);                                    \
  SCRIPT_LOCAL(Vector, vconeboundaryleft);                                \
  SCRIPT_LOCAL(Vector, vconeboundaryright);                               \
  SCRIPT_LOCAL(Vector, vdirectiontoenemy);                                \
  SCRIPT_LOCAL(Vector, vdirectiontoenemynormalized);                      \
  SCRIPT_LOCAL(ScriptList<float>, nenemydistancelist);                    \
  SCRIPT_LOCAL(ScriptList<Vector>, venemyworldposlist);                   \
  SCRIPT_LOCAL(ScriptList<EntityRef>, eenemyenitytlist);                  \
  SCRIPT_LOCAL_NAMED(ScriptList<AIAgentInfo>, agents3, "agents");         \
  SCRIPT_LOCAL_NAMED(AIAgentInfo, agentinfo3, "agentinfo");               \
  SCRIPT_LOCAL(EntityRef, eenemychar);                                    \
  SCRIPT_LOCAL(Vector, eenemyworldpos);                                   \
  SCRIPT_LOCAL(bool, ttestenemy);                                         \
  SCRIPT_LOCAL(Vector, v0);                                               \
  SCRIPT_LOCAL(Vector, v1);                                               \
  SCRIPT_LOCAL(Vector, v2);                                               \
  SCRIPT_LOCAL(float, ndistanceperpendicular);                            \
  SCRIPT_LOCAL(float, ndistanceforward);                                  \
  SCRIPT_LOCAL(float, ndistance);                                         \
  SCRIPT_LOCAL_NAMED(int32_t, forindex3, "_forinlistvarindex0_")
