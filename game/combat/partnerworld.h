#pragma once
// What the partner behaviours (Partner, FollowPartner) read and ask of the
// heroes, their brains and definitions and of the physics world: one home
// for the names they share.
#include "game/common/enginemessages.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/gamemodules.h"

namespace partnerworld {

// CharacterRoot, by name.
const ScriptNamedProperty<int32_t> kRootCharacterType{"_iCharacterType:integer"};          // 0
const ScriptNamedProperty<EntityRef> kRootAnimationCtrl{"m_eAnimationCtrl:entity"};        // 1
const ScriptNamedProperty<EntityRef> kRootCharacterDef{"m_eCharacterDef:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterVisual{"m_eCharacterVisual:entity"};    // 7
const ScriptNamedProperty<EntityRef> kRootCharacterPhysics{"m_eCharacterPhysics:entity"};  // 8
const ScriptNamedProperty<Vector> kRootVelocity{"m_vVelocity:vector"};                     // 11
const ScriptNamedProperty<float> kRootMoveSpeed{"m_nMoveSpeed:number"};                    // 13
const ScriptNamedProperty<float> kRootFaceHeading{"m_nFaceHeading:number"};                // 14
const ScriptNamedProperty<int32_t> kRootStateOfMind{"m_iStateOfMind:integer"};             // 20
const ScriptNamedProperty<EntityRef> kRootTargetLockEntity{"m_eTargetLockEntity:entity"};  // 21
const ScriptNamedProperty<float> kRootHealth{"m_nHealth:number"};
const ScriptNamedProperty<EntityRef> kRootBehaviorHandler{"m_eBehaviorHandler:entity"};
const ScriptNamedProperty<EntityRef> kRootAIBrain{"m_eAIBrain:entity"};
// The world time the hero was last found off the AI mesh (-1 while on it)
// and his last position on it.
const ScriptNamedProperty<float> kRootLeftAIMeshTime{"m_nLeftAIMeshTime:number"};          // 82
const ScriptNamedProperty<Vector> kRootLastPosOnAiMesh{"m_vLastValidPosition:vector"};     // 83
// A character definition's type (CHARACTER_TYPES), also the speaker type.
const ScriptNamedProperty<int32_t> kDefCharacterType{"m_icharactertype:integer"};
const ScriptNamedProperty<float> kDefLowHealthPoint{"m_nLowHealthPoint:number"};

// The AI brain node and the AI world node.
const ScriptNamedProperty<float> kBrainMaxVisibilityDistance{"maxVisibilityDistance:number"};
const ScriptNamedProperty<Vector> kBrainEyePos{"eyePos:vector"};
const ScriptNamedProperty<Vector> kBrainVelocity{"aiVelocity:vector"};
const ScriptNamedProperty<int32_t> kBrainAgentType{"agentType:integer"};
const ScriptNamedProperty<Vector> kBrainGotoPos{"gotoPos:vector"};
const ScriptNamedProperty<EntityRef> kBrainFollowTarget{"followTarget:entity"};
const ScriptNamedProperty<float> kBrainGotoDistanceLeft{"gotoDistanceLeft:number"};
const ScriptNamedProperty<float> kAIWorldEntityRadius{"entityRadius:number"};
// A physics body node's width.
const ScriptNamedProperty<float> kBodyWidth{"Width:number"};
const ScriptNamedProperty<ScriptText> kScriptName{"script:string"};
const ScriptNamedProperty<ScriptText> kTextBoxText{"text:string"};

// The physics world's ray cast: every hit, nearest first.
constexpr ScriptMessage<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t, int32_t, int32_t)> kCastRayAllHitsSorted{
    "castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):list("
    "PhysicsCastHitInfo)"};
// The pivot-sheet mask and node mask of every partner ray.
const int32_t kRayPivotSheetMask = 512;
const int32_t kRayNodeMask = -1;

// The combat child (CombatPartner) and the use child (UseBehavior).
constexpr ScriptMessage<void()> kInitPartnerInfo{"command_init_partner_info"};
constexpr ScriptMessage<void(EntityRef)> kSetUseTrigger{"command_set_use_trigger(eUseTrigger:entity)"};
// Partner: the other hero.
constexpr ScriptMessage<EntityRef()> kGetPartner{"command_get_partner:entity"};

// The low-health point behind an AI definition: "low health point" of the
// entity in its m_eCharacterDef, read as an AiDef or as a CharacterDef; 0
// for anything else.
template <typename C>
float LowHealthPointOf(const C& c, const EntityRef& aiDef) {
  const EntityRef source = aiDef.Get() ? c.PropertyOf(aiDef, aidef::kCharacterDef).Get() : EntityRef();
  if (!aidef::IsDefinitionSource(source, true)) return 0.0f;
  return c.PropertyOf(source, kDefLowHealthPoint).Get();
}

// CHARACTER_TYPES 0 (CHARACTER_TYPE___KORVANE).
const int32_t kKorvaneType = 0;
// STATE_OF_MIND___AGGRESSIVE.
const int32_t kAggressive = 1;

}  // namespace partnerworld
