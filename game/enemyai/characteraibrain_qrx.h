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
