// CharacterRoot (module 179): the root node of every character. It owns the
// character's state (health, headings, targets, rage, electrify power,
// stun, push-back, the held weapon) and the references to its sub-systems,
// builds them from its definition while its level of detail is ACTIVE and is
// a bare place holder otherwise. The root block, StatePlaceholder and
// StateActive are real task states; the handlers below are the character's
// movement, combat, slave-mode and life-cycle commands.
#include "game/devtools/sessionloglib_qrx.h"
#include "game/animationcontrol/animationdata_qrx.h"
#include "game/animationcontrol/animationstatevg_qrx.h"
#include "game/characters/characterroot_qrx.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "game/animationcontrol/animationclass_qrx.h"
#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/characterbody/charactervisual_qrx.h"
#include "game/characters/charactereffectdef_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/devtools/characterdebug_qrx.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "kernel/script/entity/entity.h"
#include "game/common/stublibraries.h"
#include "game/weapons/weaponbase_qrx.h"
#include "game/enemyai/onoffenemies_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "game/enemyai/characteraibrain_qrx.h"
#include "game/characterbody/characterphysics_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/scriptupdatelib_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace characterroot {

using CR = CharacterRoot;

// Properties in declaration order.
namespace p {
  // Each description starts with the script name and type, and the C++ template type has to agree
  // with it: integer with int32_t, number with float, truth with bool. This value is also the
  // index into the library's definition list, and CheckType may overwrite it when no definition is
  // found for it.
  const CR::Property<int32_t> kCharacterType{"_iCharacterType:integer", nullptr, "control=autodropdown|items=CHARACTER_TYPES|caption=Type", 3};  // 0
  const CR::Property<EntityRef> kAnimationCtrl{"m_eAnimationCtrl:entity", nullptr, nullptr, 3};  // 1
  const CR::Property<EntityRef> kBehaviorHandler{"m_eBehaviorHandler:entity", nullptr, nullptr, 3};  // 2
  const CR::Property<EntityRef> kAIBrain{"m_eAIBrain:entity", nullptr, nullptr, 3};  // 3
  const CR::Property<EntityRef> kAnimationData{"m_eAnimationData:entity", nullptr, nullptr, 3};  // 4
  const CR::Property<EntityRef> kCharacterDef{"m_eCharacterDef:entity", nullptr, nullptr, 3};  // 5
  const CR::Property<bool> kDummy{"_tdummy:truth", nullptr, "control=button|msg=button_command_set_debug_target|name=Set as visualization|caption=ButtonPlay|category=AI Debug", 3};  // 6
  const CR::Property<EntityRef> kCharacterVisual{"m_eCharacterVisual:entity", nullptr, nullptr, 3};  // 7
  const CR::Property<EntityRef> kCharacterPhysics{"m_eCharacterPhysics:entity", nullptr, nullptr, 3};  // 8
  const CR::Property<EntityRef> kImpactLight{"m_eImpactLight:entity", nullptr, nullptr, 3};  // 9
  // Negative means there is nothing to unregister: the teardown functions send the orchestrator
  // their unregister message only for an index of 0 or more. OnInitializeLocal therefore has to
  // set it to -1 before any teardown can run.
  const CR::Property<int32_t> kCombatOrchestratorIndex{"m_iCombatOrchestratorIndex:integer", nullptr, nullptr, 3};  // 10
  const CR::Property<Vector> kVelocity{"m_vVelocity:vector", nullptr, nullptr, 3};  // 11
  const CR::Property<Vector> kOldVelocity{"m_vOldVelocity:vector", nullptr, nullptr, 3};  // 12
  const CR::Property<float> kMoveSpeed{"m_nMoveSpeed:number", nullptr, nullptr, 3};  // 13
  // Headings come in pairs. The preferred values are requests written by the movement handlers;
  // this one and the move heading are what the frame works with. TurnSpeed copies the preferred
  // move heading over directly, while FaceInterpolation turns the face toward its preferred value
  // at a limited rate.
  const CR::Property<float> kFaceHeading{"m_nFaceHeading:number", nullptr, nullptr, 3};  // 14
  const CR::Property<float> kMoveHeading{"m_nMoveHeading:number", nullptr, nullptr, 3};  // 15
  const CR::Property<float> kOldFaceHeading{"m_nOldFaceHeading:number", nullptr, nullptr, 3};  // 16
  // A value of 0 or less means dead for the queries, the active frame and the level-of-detail
  // handler. DecreaseHealth clamps a fatal result to exactly 0, so later readers don't see a
  // negative amount.
  const CR::Property<float> kHealth{"m_nHealth:number", nullptr, nullptr, 3};  // 17
  // Several places clear this during an attack: the distance calculation when the target is more
  // than 4.5 m away, the victim step when the target dodges, and the event handler when the
  // target's sub-systems go. Code that uses it after one of those steps has to read it again.
  const CR::Property<EntityRef> kAttackTarget{"m_eAttackTarget:entity", nullptr, nullptr, 3};  // 18
  const CR::Property<EntityRef> kNextAttackTarget{"m_eNextAttackTarget:entity", nullptr, nullptr, 3};  // 19
  // The value 1 is what SetAggressive writes and what BullRush asks for. A character that is
  // neither hero nor player needs a non-zero value here before CharacterMode lets it use the
  // combat mode.
  const CR::Property<int32_t> kStateOfMind{"m_iStateOfMind:integer", nullptr, "control=autodropdown|items=STATE_OF_MIND|caption=State of Mind", 3};  // 20
  const CR::Property<EntityRef> kTargetLockEntity{"m_eTargetLockEntity:entity", nullptr, nullptr, 3};  // 21
  const CR::Property<bool> kDebugGiveDamage{"m_tDebugGiveDamage:truth", nullptr, "control=button|msg=command_debug_give_damage|caption=Give Damage", 3};  // 22
  const CR::Property<bool> kStartActivated{"_tStartActivated:truth", "true", "control=truth|caption=Start Activated", 3};  // 23
  const CR::Property<EntityRef> kPlayerCtrl{"m_ePlayerCtrl:entity", nullptr, nullptr, 3};  // 24
  const CR::Property<EntityRef> kOverrideHeadingEntity{"m_eOverrideHeadingEntity:entity", nullptr, nullptr, 3};  // 25
  const CR::Property<Vector> kOverrideHeadingPos{"m_vOverrideHeadingPos:vector", nullptr, nullptr, 3};  // 26
  const CR::Property<Vector> kImpulseVector{"m_vImpulseVector:vector", nullptr, nullptr, 3};  // 27
  const CR::Property<bool> kDisableRotationInput{"m_tDisableRotationInput:truth", "false", nullptr, 3};  // 28
  const CR::Property<bool> kDisableMovementInput{"m_tDisableMovementInput:truth", "false", nullptr, 3};  // 29
  const CR::Property<bool> kDisallowAutoAim{"m_tDisallowAutoAim:truth", "false", nullptr, 3};  // 30
  const CR::Property<bool> kForceIgnoreFaceHeading{"m_tForceIgnoreFaceHeading:truth", "false", nullptr, 3};  // 31
  const CR::Property<float> kClothFieldHeight{"m_nClothFieldHeight:number", "1.200000", nullptr, 3};  // 32
  const CR::Property<float> kClothFieldSideScale{"m_nClothFieldSideScale:number", "100.000000", nullptr, 3};  // 33
  const CR::Property<float> kClothFieldForwardScale{"m_nClothFieldForwardScale:number", "35.000000", nullptr, 3};  // 34
  const CR::Property<float> kSpareFactor{"m_nSpareFactor:number", "0.850000", nullptr, 3};  // 35
  const CR::Property<float> kClothBlendTime{"m_nClothBlendTime:number", "1.000000", nullptr, 3};  // 36
  const CR::Property<float> kClothBlendElapsed{"m_nClothBlendElapsed:number", "0.000000", nullptr, 3};  // 37
  const CR::Property<float> kSpareSliderValue{"m_nSpareSliderValue:number", "0.000000", "control=slider|min=0.0|max=10000.0", 3};  // 38
  const CR::Property<EntityRef> kWeapon{"m_eWeapon:entity", nullptr, nullptr, 3};  // 39
  const CR::Property<EntityRef> kBoneAttacher{"m_eBoneAttacher:entity", nullptr, nullptr, 3};  // 40
  const CR::Property<EntityRef> kSpareEntity{"m_eSpareEntity:entity", nullptr, nullptr, 3};  // 41
  const CR::Property<float> kAlignTime{"m_nAlignTime:number", nullptr, nullptr, 3};  // 42
  const CR::Property<float> kImpactTime{"m_nImpactTime:number", nullptr, nullptr, 3};  // 43
  const CR::Property<float> kImpactDist{"m_nImpactDist:number", nullptr, nullptr, 3};  // 44
  // Speed, time and decay work together. The time is no count of seconds but a weight that starts
  // at 1 and falls by the decay each second, and the speed is multiplied by it. With a push of 2 s
  // the decay is 0.5, so after one second half the speed is left.
  const CR::Property<Vector> kPushBackSpeed{"m_vPushBackSpeed:vector", nullptr, nullptr, 3};  // 45
  const CR::Property<float> kPushBackTime{"m_nPushBackTime:number", nullptr, nullptr, 3};  // 46
  const CR::Property<float> kPushBackDecay{"m_nPushBackDecay:number", nullptr, nullptr, 3};  // 47
  const CR::Property<bool> kIsAttacking{"m_tIsAttacking:truth", nullptr, nullptr, 3};  // 48
  const CR::Property<int32_t> kUninterruptible{"m_iUninterruptible:integer", nullptr, nullptr, 3};  // 49
  const CR::Property<int32_t> kSpareInteger2{"m_iSpareInteger2:integer", nullptr, nullptr, 3};  // 50
  // Filled by OnIWillHitYou, trimmed each active frame of attackers that now aim at someone else
  // or became place holders, and emptied whenever damage is given.
  const CR::Property<ScriptList<EntityRef>> kAttackerList{"m_eAttackerList:list(entity)", nullptr, nullptr, 3};  // 51
  const CR::Property<int32_t> kGroupId{"m_iGroupId:integer", nullptr, nullptr, 3};  // 52
  const CR::Property<EntityRef> kDodgeEnemy{"m_eDodgeEnemy:entity", nullptr, nullptr, 3};  // 53
  const CR::Property<bool> kDebugKnockdown{"m_bDebugKnockdown:truth", nullptr, "control=button|msg=command_debug_knockdown|caption=KnockDown|category=Debug KnockDown", 3};  // 54
  const CR::Property<bool> kDebugKnockDownBack{"m_tDebugKnockDownBack:truth", nullptr, "control=truth|caption=KnockDown Back|category=Debug KnockDown", 3};  // 55
  const CR::Property<bool> kDebugKill{"m_bDebugKill:truth", nullptr, "control=button|msg=command_debug_kill|caption=Kill|category=Debug Kill", 3};  // 56
  // Drained by ElectrifyPower at one unit per shield discharge time and clamped at 0. It is
  // separate from the electrify power, which is the store that special attacks are checked
  // against.
  const CR::Property<float> kElectrifyTime{"m_nElectrifyTime:number", "0.000000", nullptr, 3};  // 57
  const CR::Property<float> kElectrifyPower{"m_nElectrifyPower:number", "0.000000", nullptr, 3};  // 58
  const CR::Property<float> kMaxElectrifyPower{"m_nMaxElectrifyPower:number", "0.000000", nullptr, 3};  // 59
  const CR::Property<float> kRage{"m_nRage:number", nullptr, nullptr, 3};  // 60
  const CR::Property<float> kRageHangTime{"m_nRageHangTime:number", nullptr, nullptr, 3};  // 61
  // Despite the t in its name this is a number. A factor above 1 is the test for uber rage
  // throughout this code, and OnAddRage returns it to 1 as soon as the rage reaches 0.
  const CR::Property<float> kInRageUberDamageFactor{"m_tInRageUberDamageFactor:number", "1.000000", nullptr, 3};  // 62
  const CR::Property<float> kMaxRage{"m_nMaxRage:number", "0.000000", nullptr, 3};  // 63
  const CR::Property<EntityRef> kLogic{"m_eLogic:entity", nullptr, nullptr, 3};  // 64
  const CR::Property<float> kLastHitTime{"m_nLastHitTime:number", "-10000.000000", nullptr, 3};  // 65
  // Holds the logical button of the finishing move on offer, with -1 for no offer. UpdateHealth
  // resets it when the character recovers above its critical health or dies.
  const CR::Property<int32_t> kFinishMoveButton{"m_iFinishMoveButton:integer", "-1", nullptr, 3};  // 66
  const CR::Property<ScriptList<EntityRef>> kClothList{"m_eClothList:list(entity)", nullptr, nullptr, 3};  // 67
  const CR::Property<ScriptList<float>> kClothBlendList{"m_nClothBlendList:list(number)", nullptr, nullptr, 3};  // 68
  const CR::Property<float> kOffsetFaceHeading{"m_nOffsetFaceHeading:number", "0.000000", nullptr, 3};  // 69
  const CR::Property<EntityRef> kNextWeapon{"m_eNextWeapon:entity", "", nullptr, 3};  // 70
  const CR::Property<Vector> kMasterPosition{"m_vMasterPosition:vector", nullptr, nullptr, 3};  // 71
  // The value 1 makes the character immune: OnGiveDamage then plays effects only, OnHitSoon
  // returns at once, and the underboss branch of DecreaseHealth leaves the health alone.
  const CR::Property<int32_t> kDamageState{"m_iDamageState:integer", "0", nullptr, 3};  // 72
  // A fraction of the maximum health, not an amount. Only the underboss branch of DecreaseHealth
  // reads it; 0.5 with a maximum of 1000 keeps the health at 500 or more under damage.
  const CR::Property<float> kHealthLowerBound{"m_nHealthLowerBound:number", "0.000000", nullptr, 3};  // 73
  const CR::Property<int32_t> kSpareInteger3{"m_iSpareInteger3:integer", nullptr, nullptr, 3};  // 74
  const CR::Property<bool> kTest{"m_bTest:truth", nullptr, "control=button|msg=command_test", 3};  // 75
  // The factor 1 means no forced movement. OnForceMovementType picks another value from the stand,
  // walk or jog setting and ForcedMovement returns it to 1 when the time has run out.
  const CR::Property<float> kForcedSpeedFactor{"m_nForcedSpeedFactor:number", "1.000000", nullptr, 3};  // 76
  // Other characters write into this from their impact slide. AnimationVelocity adds it to the
  // movement once and zeroes it, so a push lasts one frame unless it is written again.
  const CR::Property<Vector> kExternalVelocity{"m_vExternalVelocity:vector", nullptr, nullptr, 3};  // 77
  const CR::Property<bool> kForceCombat{"m_tForceCombat:truth", "false", nullptr, 3};  // 78
  const CR::Property<int32_t> kWeaponType{"_iWeaponType:integer", "-1", "control=autodropdown|items=WEAPON_TYPES|category=BaseSettings|caption=WeaponType", 3};  // 79
  const CR::Property<bool> kShortAttackMove{"m_tShortAttackMove:truth", "false", nullptr, 3};  // 80
  // Starts out true, because a fresh root has no physics, visual, brain or logic yet. Handlers
  // that need one of these test it first; other roots read it by name before they use this
  // character's references.
  const CR::Property<bool> kIsPlaceHolder{"m_tIsPlaceHolder:truth", "true", nullptr, 3};  // 81
  // The value -1 stands for "on the mesh". Otherwise it is the game time at which the character
  // left the mesh, written once on the first frame outside.
  const CR::Property<float> kLeftAIMeshTime{"m_nLeftAIMeshTime:number", "-1.000000", nullptr, 3};  // 82
  const CR::Property<Vector> kLastValidPosition{"m_vLastValidPosition:vector", nullptr, nullptr, 3};  // 83
  const CR::Property<float> kForcedMovementTime{"_nForcedMovementTime:number", "0.000000", nullptr, 1};  // 84
  const CR::Property<float> kForceStandSpeed{"_nForceStandSpeed:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=force stand speed", 1};  // 85
  const CR::Property<float> kForceWalkSpeed{"_nForceWalkSpeed:number", "0.400000", "control=slider|min=0.0|max=1.0|caption=force walk speed", 1};  // 86
  const CR::Property<float> kForceJogSpeed{"_nForceJogSpeed:number", "0.600000", "control=slider|min=0.0|max=1.0|caption=force jog speed", 1};  // 87
  const CR::Property<EntityRef> kCharacterRootFragment{"_eCharacterRootFragment:entity", nullptr, nullptr, 1};  // 88
  const CR::Property<EntityRef> kModelFragment{"_eModelFragment:entity", nullptr, nullptr, 1};  // 89
  const CR::Property<Vector> kPartnerPosition{"_vPartnerPosition:vector", nullptr, nullptr, 1};  // 90
  const CR::Property<float> kPrefMoveHeading{"_nPrefMoveHeading:number", nullptr, nullptr, 1};  // 91
  const CR::Property<float> kPrefFaceHeading{"_nPrefFaceHeading:number", nullptr, nullptr, 1};  // 92
  const CR::Property<float> kPrefMoveSpeed{"_nPrefMoveSpeed:number", nullptr, nullptr, 1};  // 93
  const CR::Property<float> kMoveIntoDuration{"_nMoveIntoDuration:number", nullptr, nullptr, 1};  // 94
  const CR::Property<float> kMoveIntoAngle{"_nMoveIntoAngle:number", nullptr, nullptr, 1};  // 95
  const CR::Property<EntityRef> kLastAttackTarget{"m_eLastAttackTarget:entity", nullptr, nullptr, 1};  // 96
  // Selects who leads in Move: false lets the capsule carry the character, true makes capsule and
  // root follow the ragdoll's pelvis. OnRagdollDriven and OnAnimationDrivenSetTransform switch it,
  // for place holders too.
  const CR::Property<bool> kRagdollDriven{"_tRagdollDriven:truth", "false", nullptr, 1};  // 97
  const CR::Property<float> kStunTimeLeft{"_nStunTimeLeft:number", nullptr, nullptr, 1};  // 98
  const CR::Property<EntityRef> kOverrideModel{"_eOverrideModel:entity", nullptr, nullptr, 1};  // 99
  const CR::Property<EntityRef> kHeadModel{"_eHeadModel:entity", nullptr, nullptr, 1};  // 100
  const CR::Property<float> kEnemyDodgeTime{"_nEnemyDodgeTime:number", nullptr, nullptr, 1};  // 101
  const CR::Property<int32_t> kLODLevel{"_iLODLevel:integer", nullptr, nullptr, 1};  // 102
  const CR::Property<int32_t> kSpeakVoice{"_iSpeakVoice:integer", "-1", nullptr, 1};  // 103
  const CR::Property<bool> kDebugStopAttack{"_tDebugStopAttack:truth", nullptr, "control=button|msg=command_break_off_attack|caption=Stop attack", 1};  // 104
  const CR::Property<bool> kSetAggressive{"_tSetAggressive:truth", nullptr, nullptr, 1};  // 105
  // Besides its use by the behaviours, this lets an enemy regenerate health, which otherwise only
  // heroes and characters at critical health do.
  const CR::Property<bool> kInHangBackMode{"_tInHangBackMode:truth", "false", nullptr, 1};  // 106
  const CR::Property<float> kSpareNumber{"_nSpareNumber:number", "0.000000", nullptr, 1};  // 107
  const CR::Property<int32_t> kSpareInteger{"_iSpareInteger:integer", nullptr, nullptr, 1};  // 108
  const CR::Property<float> kLastAttackedTime{"_nLastAttackedTime:number", nullptr, nullptr, 1};  // 109
  const CR::Property<float> kLastRecoilTime{"_nLastRecoilTime:number", "0.000000", nullptr, 1};  // 110
  // A pivot given to a place holder waits here with its range and alignment. EnableSubSystems
  // hands the three to the new behaviour handler and clears the pivot, so that a later activation
  // doesn't apply it again.
  const CR::Property<EntityRef> kFollowPivot{"_eFollowPivot:entity", "", nullptr, 1};  // 111
  const CR::Property<float> kFollowPivotRange{"_nFollowPivotRange:number", nullptr, nullptr, 1};  // 112
  const CR::Property<bool> kFollowPivotAlignToZAxis{"_tFollowPivotAlignToZAxis:truth", nullptr, nullptr, 1};  // 113
  const CR::Property<bool> kUberKill{"_tUberKill:truth", "false", nullptr, 1};  // 114
  const CR::Property<float> kDelayCounterTime{"_nDelayCounterTime:number", "0.000000", nullptr, 1};  // 115
  const CR::Property<EntityRef> kDelayCounterTarget{"_eDelayCounterTarget:entity", nullptr, nullptr, 1};  // 116
  // A game time, not a duration. Until it is reached OnSetMovement drops its input, which keeps an
  // AI character's dodge from being steered away.
  const CR::Property<float> kIgnoreMovementUntil{"_nIgnoreMovementUntil:number", nullptr, nullptr, 1};  // 117
  // Also serves as a mark of ownership: the scene's time multiplier is reset only while it still
  // equals this value, so a different multiplier set by someone else is left alone.
  const CR::Property<float> kSlowMotionMultiplier{"m_nSlowMotionMultiplier:number", "0.250000", nullptr, 1};  // 118
  const CR::Property<bool> kSlowMotionActive{"m_tSlowMotionActive:truth", nullptr, nullptr, 1};  // 119
  // Read on the slow-motion clock. When slow motion has ended the code moves this 100000 s into
  // the future, so that the 0.4 s test cannot succeed again until a new start is recorded.
  const CR::Property<float> kSlowMotionStartTime{"m_nSlowMotionStartTime:number", nullptr, nullptr, 1};  // 120
  // The end of the alignment as a game time, computed by OnForceAutoAlign from the requested
  // duration. ImpactSlide compares it with the current time.
  const CR::Property<float> kAutoAlignTime{"_nAutoAlignTime:number", "0.000000", nullptr, 1};  // 121
  const CR::Property<float> kAutoAlignDistance{"_nAutoAlignDistance:number", "1.000000", nullptr, 1};  // 122
  const CR::Property<bool> kImpactSliding{"m_tImpactSliding:truth", "false", nullptr, 1};  // 123
  // The heading an animation started from. While the current state ignores the face heading, the
  // stick direction is measured against this instead of the face, so turning the face doesn't
  // change the chosen blend.
  const CR::Property<float> kAnimationBaseHeading{"m_nAnimationBaseHeading:number", "0.000000", nullptr, 1};  // 124
  const CR::Property<bool> kDebugActivate{"_tDebugActivate:truth", nullptr, "control=button|category=Debug|name=Activate|msg=command_character_activate|caption= ", 1};  // 125
  const CR::Property<bool> kDebugDeactivate{"_tDebugDeactivate:truth", nullptr, "control=button|category=Debug|name=Deactivate|msg=command_character_deactivate|caption= ", 1};  // 126
  const CR::Property<EntityRef> kDebugCharacter{"_eDebugCharacter:entity", "", nullptr, 1};  // 127
  const CR::Property<EntityRef> kDebugCharDef{"_eDebugCharDef:entity", "", nullptr, 1};  // 128
}  // namespace p

// --- What the root reads of other types, by name.

// CharacterDef (and the AiDef family, which shares "Max health").
const ScriptNamedProperty<int32_t> kDefCharacterType{"m_icharactertype:integer"};
const ScriptNamedProperty<int32_t> kDefFaction{"m_ifaction:integer"};
const ScriptNamedProperty<EntityRef> kDefModelFragment{"m_emodelfragment:entity"};
const ScriptNamedProperty<EntityRef> kDefOverrideModelColl{"m_eoverridemodelcollection:entity"};
const ScriptNamedProperty<EntityRef> kDefCharacterFragment{"m_echaracterfragment:entity"};
const ScriptNamedProperty<EntityRef> kDefModelCollBash1H{"m_emodelcollbash1h:entity"};
const ScriptNamedProperty<EntityRef> kDefModelCollBash2H{"m_emodelcollbash2h:entity"};
const ScriptNamedProperty<float> kDefMaxHealth{"m_nmaxhealth:number"};
// The value -1 marks an enemy. Any other value makes the character a hero and is also the key
// under which it is registered in the character library.
const ScriptNamedProperty<int32_t> kDefPlayable{"m_iplayablecharacter:integer"};
const ScriptNamedProperty<float> kDefMagicParameter{"m_nmagicparameter:number"};
// AiDef: the character's root behaviour scripts ("Ai Script File" and
// "Secondary Ai Script File").
const ScriptNamedProperty<ScriptText> kAiScriptFile{"m_sMainBehavior:string"};
const ScriptNamedProperty<ScriptText> kSecondaryAiScriptFile{"m_sSecondaryBehavior:string"};
// CharacterSpecialDef.
const ScriptNamedProperty<float> kSpecialRageCost{"m_nragecost:number"};
const ScriptNamedProperty<float> kSpecialGrenadeCost{"m_ngrenadecost:number"};
const ScriptNamedProperty<float> kSpecialArmorCost{"m_narmorcost:number"};
const ScriptNamedProperty<float> kSpecialRageHangTime{"m_nragehangtime:number"};
const ScriptNamedProperty<float> kSpecialCostUpgradeBonus{"m_ncostupgradebonus:number"};
const ScriptNamedProperty<float> kSpecialRageUpgradeBonus{"m_nrageupgradebonus:number"};
// CharacterRootLogic.
const ScriptNamedProperty<bool> kLogicReverseDirection{"m_tReverseDirection:truth"};
const ScriptNamedProperty<EntityRef> kLogicCurAnimState{"m_eCurAnimState:entity"};
const ScriptNamedProperty<EntityRef> kLogicStoredAnimationPartner{"m_eStoredAnimationPartner:entity"};
// PlayerCtrl.
const ScriptNamedProperty<bool> kPlayerInputActive{"m_tIsInputActive:truth"};
// Use triggers.
const ScriptNamedProperty<bool> kTriggerSpecialCombatHandling{"m_tspecialcombathandling:truth"};
const ScriptNamedProperty<bool> kTriggerAllowInCombat{"m_tallowincombat:truth"};
// Other characters (any CharacterRoot, by name).
const ScriptNamedProperty<EntityRef> kRootPhysicsOf{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<EntityRef> kRootVisualOf{"m_eCharacterVisual:entity"};
const ScriptNamedProperty<EntityRef> kRootAnimationCtrlOf{"m_eAnimationCtrl:entity"};
const ScriptNamedProperty<EntityRef> kRootLogicOf{"m_eLogic:entity"};
const ScriptNamedProperty<EntityRef> kRootDefOf{"m_eCharacterDef:entity"};
const ScriptNamedProperty<EntityRef> kRootWeaponOf{"m_eWeapon:entity"};
const ScriptNamedProperty<EntityRef> kRootAttackTargetOf{"m_eAttackTarget:entity"};
// Another root's sub-system references are null while it is a place holder, so this is read before
// its animation control or blend source is used.
const ScriptNamedProperty<bool> kRootPlaceHolderOf{"m_tIsPlaceHolder:truth"};
const ScriptNamedProperty<int32_t> kRootStateOfMindOf{"m_iStateOfMind:integer"};
// Engine nodes: the effective enabled state, the transform parent, a fragment
// node's fragment, an entity's type name and id, the physics' height, a bone
// attacher's bone, an AI brain's faction.
const ScriptNamedProperty<bool> kGlobalEnabled{"globalEnabled:truth"};
const ScriptNamedProperty<EntityRef> kTransformParent{"transformParent:entity"};
const ScriptNamedProperty<ScriptText> kAssetName{"assetName:string"};
const ScriptNamedProperty<ScriptText> kTypeName{"typeName:string"};
const ScriptNamedProperty<int32_t> kEntityId{"id:integer"};
const ScriptNamedProperty<float> kHeight{"height:number"};
const ScriptNamedProperty<int32_t> kAttachedBone{"attachedBone:integer"};
const ScriptNamedProperty<int32_t> kAgentFaction{"agentFaction:integer"};
const ScriptNamedProperty<bool> kVisible{"visible:truth"};

// --- Messages to other types.

// CharacterPhysics.
constexpr Msg<void(EntityRef)> kActivateCollision{"command_activate_collision(eCharRoot:entity)"};
constexpr Msg<void()> kDeactivateCollision{"command_deactivate_collision"};
constexpr Msg<void()> kJustTeleported{"command_just_teleported"};
// The physics' own readiness question takes no arguments: asked with the
// trigger and the check flag it would reach no handler, and a check that
// must pass would never pass.
constexpr Msg<bool()> kIsUseAllowed{"command_is_use_allowed:truth"};
constexpr Msg<void(EntityRef)> kPlaceholdingOut{"command_character_placeholding_out(eCharacterRoot:entity)"};
constexpr Msg<void()> kDualEnd{"command_dual_end"};
constexpr Msg<void()> kBreakJoint{"command_break_joint"};
constexpr Msg<void()> kStateRagdoll{"command_state_ragdoll"};
constexpr Msg<void()> kStateFreeFall{"command_state_free_fall"};
// CharacterAIBrain.
constexpr Msg<void()> kActivate{"command_activate"};
constexpr Msg<void()> kDeactivate{"command_deactivate"};
constexpr Msg<void(ScriptList<AIAgentInfo>)> kGetVisibleAIAllies{"GetVisibleAIAllies(agents:list(AIAgentInfo))"};
// BehaviorHandler.
constexpr Msg<void(EntityRef)> kInit{"command_init(eCharacterRoot:entity)"};
constexpr Msg<void(EntityRef)> kAddRootBehavior{"command_add_root_behavior(eBehavior:entity)"};
constexpr Msg<void(int32_t)> kSetRootBehavior{"command_set_root_behavior(iIndex:integer)"};
constexpr Msg<void(EntityRef, float, bool)> kSetFollowPivot{"command_set_follow_pivot(ePosition:entity,nDistance:number,tAlignToZAxis:truth)"};
constexpr Msg<void()> kActivateCurrentRootBehavior{"command_activate_current_root_behavior"};
constexpr Msg<void()> kDeactivateCurrentRootBehavior{"command_deactivate_current_root_behavior"};
// CharacterRootLogic.
constexpr Msg<void(EntityRef, EntityRef, EntityRef)> kLogicInit{"init(eCharacterRoot:entity,eCharacterDef:entity,eAnimationCtrl:entity)"};
constexpr Msg<void()> kFinalizeInitialization{"command_finalize_initialization"};
constexpr Msg<void()> kLogicForceCounterAttack{"command_force_counter_attack"};
constexpr Msg<void()> kAttackCharge{"command_attack_charge"};
constexpr Msg<void()> kUberRage{"command_uber_rage"};
constexpr Msg<void()> kAttackGrenade{"command_attack_grenade"};
constexpr Msg<void()> kKillCombo{"command_kill_combo"};
constexpr Msg<void()> kStopUberRage{"command_stop_uber_rage"};
constexpr Msg<bool()> kIsImmune{"command_is_immune:truth"};
// CharacterVisual and its head controller.
constexpr Msg<void(EntityRef)> kActivateModel{"command_activate_model(eOwner:entity)"};
constexpr Msg<void()> kActivateRagdoll{"command_activate_ragdoll"};
constexpr Msg<void()> kDeactivateModel{"command_deactivate_model"};
constexpr Msg<void()> kTeleportBegin{"command_teleport_begin"};
constexpr Msg<void()> kTeleportEnd{"command_teleport_end"};
constexpr Msg<void(Vector, float)> kUpdatePosition{"command_update_position(vPos:vector,nNoseDir:number)"};
constexpr Msg<void()> kUpdateRagdoll{"command_update_ragdoll"};
constexpr Msg<EntityRef()> kGetTriggerCollision{"command_get_trigger_collition:entity"};
constexpr Msg<Vector()> kGetRagdollPelvisPosition{"command_get_ragdoll_pelvis_position:vector"};
constexpr Msg<void()> kStateRagdollDriven{"command_state_ragdoll_driven"};
constexpr Msg<void()> kStateAnimationDriven{"command_state_animation_driven"};
constexpr Msg<bool()> kIsLodAllowed{"command_is_lod_allowed:truth"};
constexpr Msg<EntityRef()> kGetAnimationCtrl{"command_get_animation_ctrl:entity"};
constexpr Msg<void()> kTerminate{"command_terminate"};
// CharacterModelCollection.
constexpr Msg<EntityRef()> kGetModel{"command_get_model:entity"};
constexpr Msg<void(EntityRef)> kDecreaseModelRef{"command_decrease_model_ref(eModel:entity)"};
// CharacterDef.
constexpr Msg<EntityRef()> kGetOverrideModel{"command_get_override_model:entity"};
// AnimationCtrl and animation state groups.
constexpr Msg<void(int32_t, float, float)> kForceAnimAlways{"command_force_anim_always(iAnimState:integer,nOverrideBlending:number,nOverrideStartPlayPos:number)"};
constexpr Msg<EntityRef()> kGetAnimationStateEntity{"command_get_animation_state_entity:entity"};
constexpr Msg<void(EntityRef, EntityRef)> kGotoSlaveModeState{"command_goto_slave_mode_state(eAnimState:entity,eTempBlendSrc:entity)"};
constexpr Msg<EntityRef()> kGetCharacterRoot{"command_get_character_root:entity"};
constexpr Msg<EntityRef(int32_t)> kGetRagdollBone{"command_get_ragdoll_bone(iBoneFlagID:integer):entity"};
constexpr Msg<Vector(float)> kGetDeltaMovementAtDeltaTime{"command_get_delta_movement_at_delta_time(nValue:number):vector"};
constexpr Msg<EntityRef(EntityRef, BankStruct, ScriptList<EntityRef>)> kGetValidState{"command_get_valid_state(eCharacterAnimationCtrl:entity,sBank:bankstruct,eStateIgnoreList:list(entity)):entity"};
// CombatOrchestrator.
constexpr Msg<void(EntityRef)> kRegisterSelf{"command_register_self(eCharacter:entity)"};
constexpr Msg<void(EntityRef)> kUnregisterSelf{"command_unregister_self(eCharacter:entity)"};
constexpr Msg<bool(EntityRef)> kOrchestratorIsInCombat{"command_is_in_combat(eCharacter:entity):truth"};
constexpr Msg<EntityRef(EntityRef)> kOrchestratorGetTarget{"command_get_target(eCharacter:entity):entity"};
constexpr Msg<bool(EntityRef)> kHasKnownEnemies{"command_has_known_enemies(eCharacter:entity):truth"};
// GameEventCtrl.
constexpr Msg<void(int32_t, EntityRef, int32_t, float, EntityRef)> kBroadcastGameEvent{"command_broadcast_gameevent(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};
constexpr Msg<void(int32_t, EntityRef)> kRegisterGameEventListener{"command_register_gameevent_listener(iGameEvent:integer,eListener:entity)"};
constexpr Msg<void(EntityRef)> kUnregisterGameEvents{"command_unregister(eListener:entity)"};
// GameStateCtrl.
constexpr auto& kRegisterGameStateListener = gamestatectrl::kRegisterGameStateEventListener;
constexpr auto& kUnregisterGameStateListener = gamestatectrl::kUnregisterGameStateEventListener;
using gamestatectrl::kIsAbilityUnlocked;
// GroupManager, CharacterLodCtrl, SpeakCtrl.
constexpr Msg<int32_t(EntityRef)> kGroupAdd{"command_add(eCharacterRoot:entity):integer"};
constexpr Msg<void(EntityRef)> kDeleteGroupEntity{"command_delete_group_entity(eCharacter:entity)"};
constexpr Msg<void(EntityRef)> kRegisterEnemy{"command_register_enemy(eEnemyChar:entity)"};
constexpr Msg<void(EntityRef)> kUnregisterEnemy{"command_unregister_enemy(eEnemyChar:entity)"};
constexpr Msg<void(EntityRef)> kLodDelete{"command_delete(eEnemyChar:entity)"};
constexpr Msg<void(EntityRef)> kDeleteCharacter{"command_delete_character(eCharacter:entity)"};
constexpr Msg<bool(int32_t, int32_t, EntityRef)> kAddSpeakEvent{"command_add_speak_event_based_on_enum(iSpeak:integer,iSpeaker:integer,eSpeaker:entity):truth"};
// PlayerCtrl and its camera; the achievement control.
constexpr Msg<void()> kResetUseTrigger{"command_reset_use_trigger"};
constexpr Msg<void()> kHideTutorial{"command_hide_tutorial"};
constexpr Msg<EntityRef()> kGetCamera{"command_get_camera:entity"};
constexpr Msg<void(float)> kStartRecoilModifiers{"command_start_recoil_modifiers(nStrength:number)"};
constexpr Msg<void()> kDodgeOrBlockBySignedInPlayer{"command_dodge_or_block_by_signed_in_player"};
// WeaponBase.
constexpr Msg<void(Vector)> kDetach{"command_detach(vVelocity:vector)"};
constexpr Msg<void(EntityRef)> kSetRefModel{"command_set_ref_model(eRefModel:entity)"};
constexpr Msg<void(EntityRef, float)> kDoActualPickup{"command_do_actual_pickup(eCharacter:entity,nTime:number)"};
// Use triggers.
constexpr Msg<bool(int32_t)> kCanBeUsed{"command_can_be_used(iCharacterType:integer):truth"};
// The native Character node.
constexpr Msg<int32_t(ScriptText)> kGetBoneIndex{"GetBoneIndex(string):integer"};
constexpr Msg<Vector(Vector)> kConvertFromWorldSpace{"convertfromworldspace(vector):vector"};
constexpr Msg<Vector(Vector)> kConvertDirectionToWorldSpace{"convertdirectiontoworldspace(vector):vector"};

// --- Values the Parts name.
const float kPi = 3.1415927f;
const int32_t kTypeKorvane = 0;
const int32_t kTypeBrannock = 1;
const int32_t kTypeUnderboss = 25;
// GAME_EVENTS.
const int32_t kEventSceneActivated = 1;
const int32_t kEventPlaceholdedIn = 204;
const int32_t kEventPlaceholdedOut = 205;
const int32_t kEventSubsystemsCreated = 206;
const int32_t kEventSubsystemsDeleting = 207;
// ANIMATION_VALUE, ANIMATION_ENUM, CONTROL_ACTION_TYPES, ANIMATION_STATE.
const int32_t kValueAttackMoveDist = 4;
const int32_t kValueHealth = 5;
const int32_t kValuePelvisStationary = 7;
const int32_t kValueDistanceToEndPos = 9;
const int32_t kValueRelativeHeadHeight = 14;
const int32_t kValueBlockTime = 20;
const int32_t kValueVerticalHeightToTarget = 23;
const int32_t kValueTargetDist = 24;
const int32_t kEnumWeaponAnimationType = 5;
const int32_t kEnumModelAnimationType = 6;
const int32_t kEnumOpponentModelType = 11;
const int32_t kEnumOpponentWeaponType = 12;
const int32_t kEnumKnee = 13;
const int32_t kActionBreakLoop = 23;
const int32_t kStateJumpDownAutoHeight = 3;
const int32_t kStateGrapplingHook = 5;
const int32_t kStateGrapplingHookDown = 6;
const int32_t kStateJumpDown1M = 7;
const int32_t kStateCombatIdle = 9;
const int32_t kStateJumpDown2M = 18;
const int32_t kStateClimbUp1M = 19;
const int32_t kStateLift = 25;
// ANIMATION_SPECIAL_CASE, ANIMATION_TYPE, ANIMATIION_BONE_TYPES.
const int32_t kSpecialResendPunch = 4;
const int32_t kSpecialDodge = 5;
const int32_t kSpecialSetIdleTime = 7;
const int32_t kSpecialBlock = 8;
const int32_t kSpecialSpamSendSpecialAction = 10;
const int32_t kSpecialStepAround = 11;
const int32_t kSpecialImmuneToBreakAttack = 13;
const int32_t kAnimationTypeDamage = 11;
const int32_t kBoneHead = 1;
const int32_t kBoneSpine1 = 8;
// CHARACTER_PHYSIC_STATES.
const int32_t kPhysicsRagdoll = 2;
const int32_t kPhysicsCharge = 4;
// Headings at or below this mean "no input".
const float kNoHeading = -1000.0f;
// The comparison with this value is exact, so "no position" has to be assigned from the constant
// itself. A point near the origin cannot serve, since it is a valid place to look at.
const Vector kNoOverrideHeadingPos(-10000.0f, -10000.0f, -10000.0f);

// --- What damage, health and the frame read and send.

// CharacterDef health, sub-definitions and tuning.
const ScriptNamedProperty<float> kDefRegenHitDelay{"m_nregenhitdelay:number"};
const ScriptNamedProperty<float> kDefHealthRegen{"m_nhealthregen:number"};
const ScriptNamedProperty<float> kDefLowHealthPoint{"m_nlowhealthpoint:number"};
const ScriptNamedProperty<float> kDefHealthRegenLow{"m_nhealthregenlow:number"};
const ScriptNamedProperty<float> kDefCriticalHealth{"m_ncriticalhealth:number"};
const ScriptNamedProperty<EntityRef> kDefSoundDef{"m_echaractersounddef:entity"};
const ScriptNamedProperty<EntityRef> kDefEffectDef{"m_echaractereffectdef:entity"};
const ScriptNamedProperty<float> kDefHeadAttackDistance{"m_nheadattackdistance:number"};
const ScriptNamedProperty<float> kDefBodyAttackDistance{"m_nbodyattackdistance:number"};
const ScriptNamedProperty<float> kDefMaxFaceHeadingSpeed{"m_nmaxfaceheadingspeed:number"};
// CharacterSpecialDef: rage and electrify tuning.
const ScriptNamedProperty<float> kSpecialRageTaken{"m_nragemultiplierdamagetaken:number"};
const ScriptNamedProperty<float> kSpecialRageGiven{"m_nragemultiplierdamagegiven:number"};
const ScriptNamedProperty<float> kSpecialRageUberGiven{"m_nrageubermultiplierdamagegiven:number"};
const ScriptNamedProperty<float> kSpecialRechargeTime{"m_nelectrifyrechargetime:number"};
const ScriptNamedProperty<float> kSpecialShieldDischargeTime{"m_nelectrifyshielddischargetime:number"};
const ScriptNamedProperty<float> kSpecialCooldown{"m_nragecooldownpersecond:number"};
const ScriptNamedProperty<float> kSpecialUberCooldown{"m_nrageubercooldownpersecond:number"};
const ScriptNamedProperty<float> kSpecialUberCooldownDual{"m_nrageubercooldowndual:number"};
// CharacterRootLogic: the head-attack flag (m_tIsUpper).
const ScriptNamedProperty<bool> kLogicIsUpper{"m_tIsUpper:truth"};
// Animation states (AnimationStateVG).
const ScriptNamedProperty<int32_t> kStateMasterOf{"m_iMasterOf:integer"};
const ScriptNamedProperty<bool> kStateHoldBlendValues{"m_tHoldBlendValues:truth"};
const ScriptNamedProperty<bool> kStateIgnoreFaceHeading{"m_tIgnoreFaceHeading:truth"};
const ScriptNamedProperty<float> kStateIgnoreFaceHeadingDirection{"m_nignorefaceheadingdirection:number"};
const ScriptNamedProperty<bool> kStateCompensateDirection{"m_tcompensatedirection:truth"};
const ScriptNamedProperty<float> kStateCompensateStart{"m_ncompensatestart:number"};
const ScriptNamedProperty<float> kStateCompensateEnd{"m_ncompensateend:number"};
const ScriptNamedProperty<float> kStateAssumeDirection{"m_nassumedirection:number"};
const ScriptNamedProperty<float> kStateImpactDistance{"m_nImpactDistance:number"};
// PlayerCtrl and the input control.
const ScriptNamedProperty<int32_t> kPlayerLastButtonPressed{"m_iLastButtonPressed:integer"};
const ScriptNamedProperty<int32_t> kPlayerInputId{"m_iPlayerInputId:integer"};
// Other characters, by name.
const ScriptNamedProperty<EntityRef> kRootPlayerCtrlOf{"m_ePlayerCtrl:entity"};
const ScriptNamedProperty<float> kRootHealthOf{"m_nHealth:number"};
const ScriptNamedProperty<Vector> kRootExternalVelocityOf{"m_vExternalVelocity:vector"};
const ScriptNamedProperty<float> kUberFactorOf{"m_tInRageUberDamageFactor:number"};
// Native nodes: the AI brain's eye and head, a cloth's blend, an articulated
// body's parts.
const ScriptNamedProperty<Vector> kBrainEyePos{"eyePos:vector"};
const ScriptNamedProperty<Vector> kBrainHeadDir{"headDir:vector"};
const ScriptNamedProperty<float> kPhysicsBlendFactor{"physicsBlendFactor:number"};
const ScriptNamedProperty<ScriptList<EntityRef>> kArticulatedBodyCloths{"cloths:list(entity)"};
const ScriptNamedProperty<float> kCapsuleHeight{"height:number"};
const ScriptNamedProperty<Vector> kActorPosition{"position:vector"};
const ScriptNamedProperty<bool> kFreezeProperty{"freeze:truth"};
// CharacterVisual properties the root writes or reads by id: the ragdoll's
// mean speed at its start (#14) and the visual's offset (#21).
const uint32_t kVisualRagdollMeanSpeedId = 0x08E74928u;
const uint32_t kVisualOffsetId = 0xC0D593E4u;
// CharacterPhysics properties by id: pushing a ragdoll or a dynamic object
// (m_tDynamicCollision), updated this frame (m_tPhysicsUpdated), the world
// joint and the slave targets (m_vTargetWorldPos, m_qTargetWorldOrient).
const uint32_t kPhysicsDynamicCollisionId = 0x17AAADA5u;
const uint32_t kPhysicsUpdatedId = 0x14F8E5CFu;
const uint32_t kPhysicsWorldJointId = 0x7E0E680Cu;
const uint32_t kPhysicsTargetWorldPosId = 0x7703720Bu;
const uint32_t kPhysicsTargetWorldOrientId = 0x7CD3BC66u;

// Damage, health and finishing moves.
constexpr Msg<void(Vector)> kSetRagdollModifierDirection{"command_set_ragdoll_modifier_direction(vDir:vector)"};
constexpr Msg<void(EntityRef)> kHitByEntity{"command_hit_by(eEnemy:entity)"};
constexpr Msg<void(CharacterDamageStruct)> kHitByDamage{"command_hit_by(damStruct:CharacterDamageStruct)"};
constexpr Msg<void(EntityRef)> kWhenAttacked{"command_when_attacked(eAttacker:entity)"};
constexpr Msg<EntityRef()> kGetBehavior{"command_get_behavior:entity"};
constexpr Msg<void()> kForceUpdate{"command_force_update"};
constexpr Msg<bool(EntityRef, EntityRef)> kForceLockTarget{"command_force_lock_target(eCharacterRoot:entity,eTargetCharacterRoot:entity):truth"};
constexpr Msg<void()> kSignedInPlayerReceivedDamage{"command_signed_in_player_received_damage"};
constexpr Msg<void()> kEnemyKilledBySignedInPlayer{"command_enemy_killed_by_signed_in_player"};
constexpr Msg<void(EntityRef)> kStopSpeakAndQuarantine{"command_stop_speak_and_quarantine(eSpeaker:entity)"};
constexpr Msg<void(int32_t, EntityRef, Vector, Quat, EntityRef, float)> kFireEffectById{"command_fire_effect_by_id(iEffectId:integer,eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,nWeigth:number)"};
constexpr Msg<void(float, float)> kDoFovEffect{"command_do_fov_effect(nFov:number,nTime:number)"};
constexpr Msg<void(float, float, float)> kStartShake{"command_start_shake(ntime:number,nForce:number,nTimeFactor:number)"};
constexpr Msg<void()> kDoDamageEffect{"command_do_damage_effect"};
constexpr Msg<void(EntityRef, int32_t)> kLogFinishingMoveAllowed{"command_log_finishing_move_allowed(eCharacterRoot:entity,iLogicButton:integer)"};
constexpr Msg<void(EntityRef)> kLogFinishingMoveDeny{"command_log_finishing_move_deny(eCharacterRoot:entity)"};
constexpr Msg<float()> kDefGetDamageModifier{"command_get_damage_modifier:number"};
// The frame.
constexpr Msg<void()> kUpdateComboTiming{"command_update_combo_timing"};
constexpr Msg<EntityRef()> kGetHeadCharacter{"command_get_head_character:entity"};
constexpr Msg<EntityRef()> kPerceptionGetTarget{"command_get_target:entity"};
constexpr Msg<void(float, float, int32_t)> kUpdateAnimation{"command_update_animation(nMySpeed:number,nRelMoveDir:number,iCharacterMode:integer)"};
constexpr Msg<void(Vector)> kDetectWall{"command_detect_wall(vDir:vector)"};
constexpr Msg<bool()> kIsWallColliding{"command_is_wall_colliding:truth"};
constexpr Msg<float()> kGetWallAngle{"command_get_wall_angle:number"};
constexpr Msg<float()> kGetMainStatePlaypos{"command_get_main_state_playpos:number"};
constexpr Msg<float()> kGetMainStateTimeplayed{"command_get_main_state_timeplayed:number"};
constexpr Msg<void()> kReleaseDodgeLock{"command_release_dodge_lock"};
constexpr Msg<float(float)> kGetDeltaRotationAtPlaypos{"command_get_delta_rotation_at_playpos(nPlayPos:number):number"};
constexpr Msg<EntityRef()> kReturnSlaveNode{"command_return_slave_node:entity"};
constexpr Msg<EntityRef()> kGetMainStateMainBlendsource{"command_get_main_state_main_blendsource:entity"};
constexpr Msg<float()> kGetAngularVelocity{"command_get_angular_velocity:number"};
constexpr Msg<Vector()> kGetWorldVel{"command_get_world_vel:vector"};
constexpr Msg<void(EntityRef)> kDoSpecialStateHandling{"command_do_special_state_handling(eState:entity)"};
constexpr Msg<void()> kClearAttacks{"command_clear_attacks"};
constexpr Msg<float()> kGetMainBlendsourceTime{"command_get_main_blendsource_time:number"};
constexpr Msg<Vector(float)> kGetSlavePosAtTime{"command_get_slave_pos_at_time(nTime:number):vector"};
constexpr Msg<Vector(float)> kGetDeltaMovementAtTime{"command_get_delta_movement_at_time(nTime:number):vector"};
constexpr Msg<bool()> kIsAbsoluteMode{"command_is_absolute_mode:truth"};
constexpr Msg<Quat()> kGetWorldOrient{"command_get_world_orient:quaternion"};
constexpr Msg<Vector()> kGetSlavePosOffset{"command_get_slave_pos_offset:vector"};
constexpr Msg<Vector()> kGetInteractInitialPos{"command_get_interact_initial_pos:vector"};
constexpr Msg<void(Vector, float)> kAttemptMove{"command_attempt_move(vMoveVel:vector,nDeltaTime:number)"};
constexpr Msg<void(Vector, Quat)> kPhysicsTeleport{"command_teleport(vWorldPos:vector,qWorldOrient:quaternion)"};
constexpr Msg<void()> kResetCollision{"command_reset_collision"};
constexpr Msg<void()> kUpdateAnimPoseAndCloth{"UpdateAnimPoseAndCloth"};
constexpr Msg<void()> kBeginClothSimulation{"BeginClothSimulation"};
constexpr Msg<void(Vector)> kSetExternalAcceleration{"SetExternalAcceleration(vector)"};
constexpr Msg<bool(Vector)> kIsInsideMesh{"IsInsideMesh(vector):truth"};
constexpr Msg<EntityRef(ScriptText)> kGetActorByName{"getactorbyname(string):entity"};
// The dead state.
constexpr Msg<void(bool)> kResetCollisionGroup{"command_reset_collision_group(tReset:truth)"};
constexpr Msg<void()> kSetAnims{"command_set_anims"};
constexpr Msg<void(bool)> kSetEnabled{"SetEnabled(truth)"};
// A joint node's D6 joint: its swing-1 limit and its two frames; enabling
// it again rebuilds it from them.
const ScriptNamedProperty<EntityRef> kJointNodeJoint{"joint:entity"};
const ScriptNamedProperty<int32_t> kJointSwing1LimitType{"swing1LimitType:integer"};
const ScriptNamedProperty<Quat> kJointParentSpaceOrient{"parentSpaceOrient:quaternion"};
const ScriptNamedProperty<Quat> kJointChildSpaceOrient{"childSpaceOrient:quaternion"};

// Damage values.
const int32_t kEventCharacterDead = 201;
const int32_t kEventDamageReceived = 203;
const int32_t kSpeakTauntTargetKilled = 2;
const int32_t kSpeakDeath = 32;
const int32_t kEnumDamagePose = 4;
const int32_t kActionHitTaken = 2;
const int32_t kActionOneFrame = 14;
const int32_t kActionBlock = 20;
const int32_t kActionStickReverse = 24;
const int32_t kEffectElectricArmorStop = 2;
const int32_t kEffectElectricArmorFizzle = 3;
const int32_t kValueDirection = 2;
const int32_t kValueVerticalAngleToTarget = 13;
// CHARACTER_MODE.
const int32_t kModeNonCombat = 0;
const int32_t kModeCombat = 1;
const int32_t kModeStunned = 3;
const int32_t kModeProne = 4;
const int32_t kModeDead = 2;
const int32_t kSpecialBullMove = 6;
const int32_t kMovementDynamic = 2;
// The finishing-move prompts: sprite name and logical button.
struct Prompt {
  const char* sprite;
  int32_t button;
};
// The first sprite doubles as a probe: code that touches the prompts first looks for FastSprite
// under the physics node, and a character without it is treated as having no prompts at all.
const Prompt kPrompts[] = {{"FastSprite", 21}, {"HeavySprite", 22}, {"ThrowSprite", 23}, {"DodgeBlockSprite", 28}};
// The button a draw r gives.
const int32_t kDrawnButton[] = {28, 21, 22, 23};

// These are precisely the poses to which RecoilStrength gives 1.0 or more. Poses 1 to 6 as well as
// 23 and 24 are left out, so killing with one of them brings no camera shake and no slow motion.
bool IsHeavyOrWorsePose(int32_t pose) { return (pose >= 7 && pose <= 22) || (pose >= 25 && pose <= 28); }
// The subset with the strongest recoil, 2.1. Survived starts slow motion only for these, while
// Killed uses the wider heavy range.
bool IsKnockDownPose(int32_t pose) { return (pose >= 13 && pose <= 18) || pose == 27 || pose == 28; }
// The rotation about the up axis by -h.
Quat TurnAboutUp(float h) { return Quat(0.0f, std::sin(-h * 0.5f), 0.0f, std::cos(-h * 0.5f)); }

// --- Small reads shared by handlers and functions.
using Ctx = ScriptModuleContext<CR>;

EntityRef SelfRef(const Ctx& c) { return EntityRef(c.Self()); }
bool IsPlaceHolder(const Ctx& c) { return c.Property(p::kIsPlaceHolder).Get(); }
EntityRef Def(const Ctx& c) { return c.Property(p::kCharacterDef).Get(); }
// A null entity answers false without a message being sent. The check comes before reads by name
// on entities whose type varies, such as a definition of the AiDef family or an inflictor that is
// no character.
bool HasNamed(const Ctx& c, const EntityRef& e, const char* name) {
  bool has = false;
  if (e.Get()) c.Ask(has, e, kHasPropertyMessage, name);
  return has;
}
// A character's velocity as its physics moves it: that of the capsule's
// actor (a node without one carries the velocity itself).
Vector PhysicsVelocityOf(const Ctx& c, const EntityRef& root) {
  const EntityRef physics = c.PropertyOf(root, kRootPhysicsOf).Get();
  const EntityRef actor = HasNamed(c, physics, "actor") ? c.PropertyOf(physics, kActorProperty).Get() : physics;
  return c.PropertyOf(actor, kLinearVelocityProperty).Get();
}
// Tells script types apart by name, where HasNamed asks for a single property. A null entity gives
// false here too, which lets callers chain several tests without a separate null check.
bool HasScriptNamed(const Ctx& c, const EntityRef& e, const char* name) {
  bool has = false;
  if (e.Get()) c.Ask(has, e, kHasScriptMessage, name);
  return has;
}
// The definition's playable character; -1 (an enemy) for a definition
// without one (the AiDef family) and without a definition.
int32_t Playable(const Ctx& c) {
  const EntityRef def = Def(c);
  return HasNamed(c, def, "m_iplayablecharacter") ? c.PropertyOf(def, kDefPlayable).Get() : -1;
}
bool IsHero(const Ctx& c) { return Playable(c) != -1; }
// The definition's character type; -1 without one.
int32_t DefType(const Ctx& c) {
  const EntityRef def = Def(c);
  return HasNamed(c, def, "m_icharactertype") ? c.PropertyOf(def, kDefCharacterType).Get() : -1;
}
bool IsUnderboss(const Ctx& c) { return DefType(c) == kTypeUnderboss; }
// An amount in health units taken straight from the definition. Callers that divide by it have to
// handle 0 themselves, as the animation value and the health fraction do.
float MaxHealth(const Ctx& c) { return c.PropertyOf(Def(c), kDefMaxHealth).Get(); }
EntityRef PlayerCtrl(const Ctx& c) { return c.Property(p::kPlayerCtrl).Get(); }
bool IsPlayer(const Ctx& c) { return PlayerCtrl(c).Get() != nullptr; }
EntityRef Logic(const Ctx& c) { return c.Property(p::kLogic).Get(); }
EntityRef AnimCtrl(const Ctx& c) { return c.Property(p::kAnimationCtrl).Get(); }
EntityRef Physics(const Ctx& c) { return c.Property(p::kCharacterPhysics).Get(); }
EntityRef Visual(const Ctx& c) { return c.Property(p::kCharacterVisual).Get(); }
EntityRef BehaviorHandlerOf(const Ctx& c) { return c.Property(p::kBehaviorHandler).Get(); }
EntityRef Brain(const Ctx& c) { return c.Property(p::kAIBrain).Get(); }
// True while the logic plays its state backward to the usual direction. The headings computed in
// this file are then turned by half a circle, and without a logic the answer is false.
bool ReverseDirection(const Ctx& c) {
  const EntityRef logic = Logic(c);
  return logic.Get() && c.PropertyOf(logic, kLogicReverseDirection).Get();
}
// The state the logic considers current, which may be null. The animation control is asked
// separately where the state actually being played matters, as in OnIsInAttackState.
EntityRef CurrentLogicState(const Ctx& c) {
  const EntityRef logic = Logic(c);
  return logic.Get() ? c.PropertyOf(logic, kLogicCurAnimState).Get() : EntityRef();
}
// A missing state gives -1, which matches none of the special-case constants, so equality tests
// need no null check. A test for "not 0" does need one, because -1 would pass it.
int32_t SpecialHandling(const Ctx& c, const EntityRef& state) {
  return state.Get() ? c.PropertyOf(state, kAnimStateSpecialHandling).Get() : -1;
}
// The behaviour handler's perception and AI definition, by name.
const ScriptNamedProperty<EntityRef> kHandlerPerception{"m_ePerception:entity"};
const ScriptNamedProperty<EntityRef> kHandlerAIDef{"m_eAIDef:entity"};
EntityRef HandlerReference(const Ctx& c, const EntityRef& handler, const ScriptNamedProperty<EntityRef>& p) {
  return handler.Get() ? c.PropertyOf(handler, p).Get() : EntityRef();
}
Vector WorldPos(const Ctx& c, const EntityRef& e) {
  return e.Get() ? c.PropertyOf(e, kWorldPosProperty).Get() : Vector(0.0f, 0.0f, 0.0f);
}
Vector OwnPos(const Ctx& c) { return c.PropertyOf(SelfRef(c), kWorldPosProperty).Get(); }
bool Same(const EntityRef& a, const EntityRef& b) { return a.Get() == b.Get(); }
bool Same(const EntityRef& a, Entity* b) { return a.Get() == b; }
float Distance(const Vector& a, const Vector& b) { return (a - b).Length(); }
// Both flags are needed: a node can be enabled itself while a parent above it is switched off.
bool IsEnabledNode(const Ctx& c, const EntityRef& e) {
  return e.Get() && c.PropertyOf(e, kEnabledProperty).Get() && c.PropertyOf(e, kGlobalEnabled).Get();
}
float Heading(const Ctx& c, const Vector& direction) {
  float heading = 0.0f;
  c.CallFor(heading, mathlib::kToHeading, direction);
  return heading;
}
// The heading of the local forward axis turned by orientation.
float HeadingOf(const Ctx& c, const Quat& orientation) {
  // The rotation needs a unit quaternion, so the input is scaled first. A length of 0 would divide
  // by zero and is replaced by a zero quaternion.
  const float length = orientation.Length();
  const Quat unit = length > 0.0f ? orientation * (1.0f / length) : Quat(0.0f, 0.0f, 0.0f, 0.0f);
  return Heading(c, unit.RotateUnit(Vector(0.0f, 0.0f, 1.0f)));
}
// Writes the current and the preferred values together. If only the current ones were set, the
// next frame would start turning the character back toward its old request.
void SetAllHeadings(const Ctx& c, float heading) {
  c.Property(p::kFaceHeading) = heading;
  c.Property(p::kPrefFaceHeading) = heading;
  c.Property(p::kPrefMoveHeading) = heading;
  c.Property(p::kMoveHeading) = heading;
}
// Callers edit the returned list in place with PushBack or Erase and write nothing back, so treat
// it as a handle on the library's own list and not as a private copy.
ScriptList<EntityRef> CharacterList(const Ctx& c) {
  return c.PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterList);
}
EntityRef HeadCtrlOf(const Ctx& c) {
  const EntityRef visual = Visual(c);
  return visual.Get() ? c.PropertyOf(visual, charactervisual::kHeadCtrl).Get() : EntityRef();
}
EntityRef SpecialDef(const Ctx& c) {
  return c.PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterSpecialDef).Get();
}
EntityRef LodCtrl(const Ctx& c) {
  return c.PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterLodCtrl).Get();
}
// The recoil a damage pose gives the player's camera.
float RecoilStrength(int32_t pose) {
  // The ranges overlap nowhere, so their order doesn't matter. Pose 5 gives 0.5, pose 14 gives
  // 2.1, pose 20 gives 1.4, and a pose outside the ranges, such as 0, gives 0.2.
  if ((pose >= 1 && pose <= 6) || pose == 23 || pose == 24) return 0.5f;
  if ((pose >= 7 && pose <= 12) || pose == 25 || pose == 26) return 1.0f;
  if ((pose >= 13 && pose <= 18) || pose == 27 || pose == 28) return 2.1f;
  if (pose >= 19 && pose <= 22) return 1.4f;
  return 0.2f;
}

// --- Plain functions.
struct RootFunctions : CR::Functions<RootFunctions> {
  // SetLODLevel drives the build: for the active level it calls InstantiateSubSystems and then
  // EnableSubSystems, for the deleted and disabled levels DeleteSubSystems. The latter splits into
  // the root fragment and the visual fragment, because a dead enemy loses the first and keeps the
  // second.
  void InstantiateSubSystems();
  void EnableSubSystems();
  void DisableSubSystems();
  void DeleteSubSystems();
  void DeleteCharacterRootFragment();
  void DeleteCharacterVisualFragment();
  void SetLODLevel(int32_t iLODLevel);
  void CheckType();
  void FindCharacterDef(ScriptReply<EntityRef> out, EntityRef eWhere, int32_t iCharacterType);
  void initializeCloth();
  void setClothPhysicsBlendFactor(float nValue);
  void blendClothBlendFactor(float nBlendFactor);
  void IsUseTriggerConditionsOK(ScriptReply<bool> out, EntityRef eUseTrigger);
  void SetAggressive();
  void DecreaseHealth(ScriptReply<bool> out, float nDamage, EntityRef eInflictor, int32_t iUniqueAttackId, bool tUseHud);
  void IsAIPartner(ScriptReply<bool> out);
  void UpdateHealth();
  void CalcImpactOffset(ScriptReply<Vector> out, EntityRef eInflictor, Vector vImpactWorldPos, float nOffset);
  void UpdateAnimationValues();
  void UptateAnimationDataAnimPartner();
  void SendAttackDistToAnimationCtrl();
  void SendBullRushDataToAnimationCtrl();

  // Helpers of the functions above (not members of the type).
  void OfferFinishingMove(const EntityRef& player);
  EntityRef MakeFragment(const EntityRef& definition);
  void UnregisterFromOrchestrator();
  void ClearDebugTarget();
  void DropBuild(const char* why);
  void DeleteNodeWithHierarchy(const EntityRef& node);
};

using F = RootFunctions;
constexpr ScriptFunctionRef<&F::InstantiateSubSystems> kInstantiateSubSystems{"InstantiateSubSystems()"};
constexpr ScriptFunctionRef<&F::EnableSubSystems> kEnableSubSystems{"EnableSubSystems()"};
constexpr ScriptFunctionRef<&F::DisableSubSystems> kDisableSubSystems{"DisableSubSystems()"};
constexpr ScriptFunctionRef<&F::DeleteSubSystems> kDeleteSubSystems{"DeleteSubSystems()"};
constexpr ScriptFunctionRef<&F::DeleteCharacterRootFragment> kDeleteCharacterRootFragment{"DeleteCharacterRootFragment()"};
constexpr ScriptFunctionRef<&F::DeleteCharacterVisualFragment> kDeleteCharacterVisualFragment{"DeleteCharacterVisualFragment()"};
constexpr ScriptFunctionRef<&F::SetLODLevel> kSetLODLevel{"SetLODLevel(iLODLevel:integer)"};
constexpr ScriptFunctionRef<&F::CheckType> kCheckType{"CheckType()"};
constexpr ScriptFunctionRef<&F::FindCharacterDef> kFindCharacterDef{"FindCharacterDef(eWhere:entity,iCharacterType:integer):entity"};
constexpr ScriptFunctionRef<&F::initializeCloth> kInitializeCloth{"initializeCloth()"};
constexpr ScriptFunctionRef<&F::setClothPhysicsBlendFactor> kSetClothPhysicsBlendFactor{"setClothPhysicsBlendFactor(nValue:number)"};
constexpr ScriptFunctionRef<&F::blendClothBlendFactor> kBlendClothBlendFactor{"blendClothBlendFactor(nBlendFactor:number)"};
constexpr ScriptFunctionRef<&F::IsUseTriggerConditionsOK> kIsUseTriggerConditionsOK{"IsUseTriggerConditionsOK(eUseTrigger:entity):truth"};
constexpr ScriptFunctionRef<&F::SetAggressive> kSetAggressiveFn{"SetAggressive()"};
constexpr ScriptFunctionRef<&F::DecreaseHealth> kDecreaseHealth{"DecreaseHealth(nDamage:number,eInflictor:entity,iUniqueAttackId:integer,tUseHud:truth):truth"};
constexpr ScriptFunctionRef<&F::IsAIPartner> kIsAIPartner{"IsAIPartner():truth"};
constexpr ScriptFunctionRef<&F::UpdateHealth> kUpdateHealth{"UpdateHealth()"};
constexpr ScriptFunctionRef<&F::CalcImpactOffset> kCalcImpactOffset{"CalcImpactOffset(eInflictor:entity,vImpactWorldPos:vector,nOffset:number):vector"};
constexpr ScriptFunctionRef<&F::UpdateAnimationValues> kUpdateAnimationValues{"UpdateAnimationValues()"};
constexpr ScriptFunctionRef<&F::UptateAnimationDataAnimPartner> kUptateAnimationDataAnimPartner{"UptateAnimationDataAnimPartner()"};
constexpr ScriptFunctionRef<&F::SendAttackDistToAnimationCtrl> kSendAttackDistToAnimationCtrlFn{"SendAttackDistToAnimationCtrl()"};
constexpr ScriptFunctionRef<&F::SendBullRushDataToAnimationCtrl> kSendBullRushDataToAnimationCtrl{"SendBullRushDataToAnimationCtrl()"};

// --- Building and tearing down the sub-systems.

// A node of the type of the fragment node definition under the root, with
// that fragment; null without a definition.
EntityRef F::MakeFragment(const EntityRef& definition) {
  // The definition is itself a fragment node and serves as a template: a node of the same type is
  // created under the root, then given the same asset name. A null result means the caller cannot
  // build the part.
  if (!definition.Get()) return EntityRef();
  ScriptFunctionLocal<ScriptText> typeName;
  typeName = PropertyOf(definition, kTypeName).Get();
  EntityRef node;
  CallFor(node, kCreateNodeBuiltin, typeName.Get(), SelfRef(*this));
  if (node.Get()) PropertyOf(node, kAssetName) = PropertyOf(definition, kAssetName).Get();
  return node;
}

void F::DeleteNodeWithHierarchy(const EntityRef& node) {
  // Null is accepted, so teardown code can pass a reference that was never filled. The hierarchy
  // is deinitialised before the node is deleted, while its nodes still exist.
  if (!node.Get()) return;
  HANDLER_CALL(projectlib::kDeinitializeHierarchy, node);
  HANDLER_CALL(kDeleteNodeBuiltin, node);
}

// A fragment without one of the nodes the character needs cannot be
// driven: what was built goes again and the character stays a place holder.
void F::DropBuild(const char* why) {
  FormLogLine("[CharacterRoot] %s: %s; it stays a place holder\n", Self()->GetName() ? Self()->GetName() : "", why);
  // A stored physics reference tells how far the build got. If it is set, collision and brain have
  // been activated and need the orderly shutdown of DeleteCharacterRootFragment. That call also
  // clears the fragment reference, so the deletion below then finds nothing left; without physics
  // only the bare fragment node goes.
  if (Property(p::kCharacterPhysics).Get().Get()) HANDLER_CALL(kDeleteCharacterRootFragment);
  DeleteNodeWithHierarchy(Property(p::kCharacterRootFragment).Get());
  Property(p::kCharacterRootFragment) = EntityRef();
  Property(p::kCharacterPhysics) = EntityRef();
  Property(p::kAIBrain) = EntityRef();
  Property(p::kBehaviorHandler) = EntityRef();
  Property(p::kLogic) = EntityRef();
  // Runs for failures in either stage. When the root fragment was the problem, the model reference
  // may still be null and the helper simply returns.
  DeleteNodeWithHierarchy(Property(p::kModelFragment).Get());
  Property(p::kModelFragment) = EntityRef();
  Property(p::kCharacterVisual) = EntityRef();
  Property(p::kImpactLight) = EntityRef();
  // ActiveState clears this flag before it asks for the build, so setting it here is what records
  // that the build failed.
  Property(p::kIsPlaceHolder) = true;
}

void F::InstantiateSubSystems() {
  // The physics reference marks a finished or running build. A second request for the active level
  // therefore leaves the existing nodes alone instead of creating another set.
  if (Property(p::kCharacterPhysics).Get().Get()) return;
  const EntityRef def = Def(*this);
  const EntityRef self = SelfRef(*this);
  // 1. The root fragment.
  Property(p::kCharacterRootFragment) = MakeFragment(PropertyOf(def, kDefCharacterFragment).Get());
  const EntityRef fragment = Property(p::kCharacterRootFragment).Get();
  if (!fragment.Get()) return DropBuild("no root fragment");
  // The hierarchy is initialised before the four sub-systems are looked up by name below it.
  HANDLER_CALL(projectlib::kInitializeHierarchy, fragment);
  EntityRef physics, brain, handler, logic;
  Ask(physics, fragment, kFindNodeMessage, "MovementPhysics");
  Ask(brain, fragment, kFindNodeMessage, "AIBrain");
  Ask(handler, fragment, kFindNodeMessage, "BehaviorHandler");
  Ask(logic, fragment, kFindNodeMessage, "CharacterRootLogic");
  // The four are tested before any of them is stored. DropBuild then sees no physics and deletes
  // only the fragment, without trying to shut down parts that were never started.
  if (!physics.Get() || !brain.Get() || !handler.Get() || !logic.Get()) return DropBuild("the root fragment lacks a sub-system");
  // 2. Physics.
  Property(p::kCharacterPhysics) = physics;
  HANDLER_SEND(physics, kActivateCollision, self);
  // 3. AI brain.
  Property(p::kAIBrain) = brain;
  PropertyOf(brain, kEnabledProperty) = true;
  // The default applies to a definition that is neither a CharacterDef nor an OnOffEnemies script.
  // The two known kinds keep their faction in different properties, hence the two branches.
  int32_t faction = 1;
  if (HasScriptNamed(*this, def, "CharacterDef")) {
    faction = PropertyOf(def, kDefFaction).Get();
  } else if (HasScriptNamed(*this, def, "OnOffEnemies")) {
    faction = PropertyOf(def, onoffenemies::kFaction).Get();
  }
  PropertyOf(brain, kAgentFaction) = faction;
  // The brain needs this reference back to the root: SetAggressive gets brains as its list of
  // visible allies and follows it to reach their characters.
  PropertyOf(brain, characteraibrain::kCharacterRoot) = self;
  HANDLER_SEND(brain, kActivate);
  // 4. Behaviour handler and the root behaviours of the AI definition.
  Property(p::kBehaviorHandler) = handler;
  HANDLER_SEND(handler, kInit, self);
  // The AI definition is expected as the first logical child of the character's definition. Its
  // main script is added before the secondary one because EnableSubSystems selects the root
  // behaviour with index 0. Without such a child no behaviours are added.
  const EntityRef aiDef = PropertyOf(def, kFirstLogicalChildProperty).Get();
  if (aiDef.Get()) {
    EntityRef behavior;
    HANDLER_CALL_FOR(behavior, ailib::kCreateRootBehavior, self, PropertyOf(aiDef, kAiScriptFile).Get());
    HANDLER_SEND(handler, kAddRootBehavior, behavior);
    EntityRef secondary;
    HANDLER_CALL_FOR(secondary, ailib::kCreateRootBehavior, self, PropertyOf(aiDef, kSecondaryAiScriptFile).Get());
    HANDLER_SEND(handler, kAddRootBehavior, secondary);
  }
  // 5. Logic.
  Property(p::kLogic) = logic;
  // 6. Model fragment and visual.
  if (!Property(p::kModelFragment).Get().Get()) {
    // A model fragment left from before is reused; a new one is created only when the reference is
    // null.
    Property(p::kModelFragment) = MakeFragment(PropertyOf(def, kDefModelFragment).Get());
  }
  const EntityRef model = Property(p::kModelFragment).Get();
  const EntityRef visual = model.Get() ? PropertyOf(model, kFirstLogicalChildProperty).Get() : EntityRef();
  // By this point physics, brain and handler have been started, so DropBuild takes its longer path
  // through DeleteCharacterRootFragment.
  if (!visual.Get()) return DropBuild("the model fragment has no visual");
  Property(p::kCharacterVisual) = visual;
  EntityRef light;
  Ask(light, visual, kFindNodeMessage, "ImpactLight");
  Property(p::kImpactLight) = light;
  // 7. Override model.
  EntityRef overrideModel;
  HANDLER_ASK(overrideModel, def, kGetOverrideModel);
  Property(p::kOverrideModel) = overrideModel;
  const int32_t defType = DefType(*this);
  // The two heroes' and the underboss' needs differ here: type Brannock and the underboss send the
  // message even when no override model was found, other types only with one.
  if (overrideModel.Get() || defType == kTypeBrannock || defType == kTypeUnderboss) {
    // The head character is always asked for; the model collection's part
    // only when an override model was found.
    HANDLER_SEND(visual, charactervisual::kSetOverrideModel, overrideModel, true, overrideModel.Get() != nullptr, self);
  }
  // 8. Animation data and control.
  Property(p::kAnimationData) = PropertyOf(visual, charactervisual::kAnimationData).Get();
  // Data and control belong to the visual, so they can be read only after the visual has been
  // found. The logic receives the control in its init message just below, which fixes this order.
  Property(p::kAnimationCtrl) = PropertyOf(visual, charactervisual::kAnimationCtrl).Get();
  // 9. Logic, model hierarchy, visual.
  HANDLER_SEND(logic, kLogicInit, self, def, Property(p::kAnimationCtrl).Get());
  // The logic already knows its animation control when the model hierarchy is initialised, and the
  // model is activated last, on an initialised hierarchy.
  HANDLER_CALL(projectlib::kInitializeHierarchy, model);
  HANDLER_SEND(visual, kActivateModel, self);
  // 10. The bone attacher of the right hand.
  EntityRef attacher;
  HANDLER_CALL_FOR(attacher, kCreateNodeBuiltin, "BoneAttacher", visual);
  Property(p::kBoneAttacher) = attacher;
  int32_t bone = -1;
  HANDLER_ASK(bone, visual, kGetBoneIndex, "Attach RHand");
  // The bone index starts at -1 and stays there if the question isn't answered, so an unknown bone
  // leaves the attacher's setting untouched.
  if (attacher.Get() && bone >= 0) PropertyOf(attacher, kAttachedBone) = bone;
  // 11. The weapon.
  HANDLER_SEND(self, kSetWeapon, Property(p::kWeaponType).Get());
  // 12. The model animation type.
  const int32_t modelType = PropertyOf(def, kDefOverrideModelColl).Get().Get() ? 2 : (Property(p::kCharacterType) != 0 ? 1 : 0);
  // An override model collection gives 2. Without one, character type 0 gives 0 and any other type
  // gives 1.
  HANDLER_CALL(animationlib::kSetAnimationEnum, Property(p::kAnimationCtrl).Get(), kEnumModelAnimationType, modelType);
  // 13. Done.
  HANDLER_SEND(logic, kFinalizeInitialization);
  // Sent as the last step, so a listener that reacts to it finds the references, the weapon and
  // the logic already in place.
  HANDLER_SEND(GameEventLibGameEventCtrl(), kBroadcastGameEvent, kEventSubsystemsCreated, self, 0, 0.0f, EntityRef());
}

void F::EnableSubSystems() {
  // When the build was dropped there is no physics, and the character stays unregistered and
  // without behaviour instead of being half enabled.
  if (!Physics(*this).Get()) return;
  const EntityRef self = SelfRef(*this);
  const EntityRef visual = Visual(*this);
  PropertyOf(visual, kEnabledProperty) = true;
  HANDLER_SEND(visual, kActivateRagdoll);
  PropertyOf(Brain(*this), kEnabledProperty) = true;
  PropertyOf(BehaviorHandlerOf(*this), kEnabledProperty) = true;
  // Registration comes after brain and handler are enabled and before the first root behaviour is
  // chosen. DisableSubSystems and the delete functions undo it through UnregisterFromOrchestrator.
  HANDLER_SEND(WorldLibCombatOrchestrator(), kRegisterSelf, self);
  HANDLER_SEND(BehaviorHandlerOf(*this), kSetRootBehavior, 0);
  HANDLER_SEND(Brain(*this), kActivate);
  const EntityRef pivot = Property(p::kFollowPivot).Get();
  // Delivers what OnFollowPivot stored while there was no handler. The range and the alignment
  // keep their old values, which does no harm since the pivot alone decides whether they are used.
  if (pivot.Get()) {
    HANDLER_SEND(BehaviorHandlerOf(*this), kSetFollowPivot, pivot, Property(p::kFollowPivotRange).Get(),
                 Property(p::kFollowPivotAlignToZAxis).Get());
    Property(p::kFollowPivot) = EntityRef();
  }
  // Done at each enabling, because a rebuilt visual brings new cloth nodes and the stored list
  // would otherwise point at the old ones.
  HANDLER_CALL(kInitializeCloth);
  const EntityRef weapon = Property(p::kWeapon).Get();
  if (weapon.Get()) PropertyOf(weapon, kEnabledProperty) = true;
}

void F::UnregisterFromOrchestrator() {
  // Shared by the three teardown paths, which can follow one another. The message depends on the
  // stored index, not on whether the sub-systems still exist.
  if (Property(p::kCombatOrchestratorIndex) >= 0) {
    HANDLER_SEND(WorldLibCombatOrchestrator(), kUnregisterSelf, SelfRef(*this));
  }
}

void F::DisableSubSystems() {
  // Unregistering stands outside the physics test, so it also happens for a character whose
  // sub-systems are already gone.
  HANDLER_DO(UnregisterFromOrchestrator());
  if (Physics(*this).Get()) {
    PropertyOf(Brain(*this), kEnabledProperty) = false;
    PropertyOf(BehaviorHandlerOf(*this), kEnabledProperty) = false;
    // Index -1 takes the place of a root behaviour before the brain is deactivated;
    // EnableSubSystems reverses this with index 0.
    HANDLER_SEND(BehaviorHandlerOf(*this), kSetRootBehavior, -1);
    HANDLER_SEND(Brain(*this), kDeactivate);
  }
  const EntityRef visual = Visual(*this);
  // The weapon is switched together with the visual, so without a visual the function ends here
  // and leaves the weapon's enabled flag as it was.
  if (!visual.Get()) return;
  PropertyOf(visual, kEnabledProperty) = false;
  const EntityRef weapon = Property(p::kWeapon).Get();
  if (weapon.Get()) PropertyOf(weapon, kEnabledProperty) = false;
}

void F::ClearDebugTarget() {
  const EntityRef debug = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterDebugData).Get();
  const EntityRef handler = BehaviorHandlerOf(*this);
  // The debug data is shared by the characters and shows one handler at a time. It is cleared only
  // if it shows this character's handler, so removing one character doesn't take away the view of
  // another.
  if (debug.Get() && handler.Get() && Same(PropertyOf(debug, characterdebug::kDebugBehaviorHandler).Get(), handler)) {
    PropertyOf(debug, characterdebug::kDebugBehaviorHandler) = EntityRef();
  }
}

void F::DeleteSubSystems() {
  HANDLER_DO(UnregisterFromOrchestrator());
  if (Physics(*this).Get()) {
    ClearDebugTarget();
    // Broadcast while physics, logic and visual still exist. Other roots answer it in OnGameEvent
    // by dropping their target and partner references to this character, which has to happen
    // before the nodes are deleted below.
    HANDLER_SEND(GameEventLibGameEventCtrl(), kBroadcastGameEvent, kEventSubsystemsDeleting, SelfRef(*this), 0, 0.0f,
                 EntityRef());
    HANDLER_CALL(kDeleteCharacterRootFragment);
    HANDLER_CALL(kDeleteCharacterVisualFragment);
  }
  // Set even when there was nothing to delete, so that after this call the flag agrees with the
  // missing sub-systems in any case.
  Property(p::kIsPlaceHolder) = true;
}

void F::DeleteCharacterRootFragment() {
  HANDLER_DO(UnregisterFromOrchestrator());
  // The parts are stopped in the order behaviour, brain, debug view, collision. Only then are the
  // references cleared, because the messages are sent through them.
  HANDLER_SEND(BehaviorHandlerOf(*this), kSetRootBehavior, -1);
  HANDLER_SEND(Brain(*this), kDeactivate);
  ClearDebugTarget();
  HANDLER_SEND(Physics(*this), kDeactivateCollision);
  // The references are nulled before the fragment node is deleted further down, so anything that
  // runs during the deletion finds a character without sub-systems rather than references to nodes
  // that are going away.
  Property(p::kCharacterPhysics) = EntityRef();
  Property(p::kAIBrain) = EntityRef();
  Property(p::kBehaviorHandler) = EntityRef();
  Property(p::kLogic) = EntityRef();
  // The control lives in the visual, which this function leaves in place. It is terminated because
  // the logic that drives it is going; DeadState relies on this split to keep the body visible
  // after its physics and AI are deleted.
  HANDLER_SEND(AnimCtrl(*this), kTerminate);
  const EntityRef visual = Visual(*this);
  const EntityRef head = visual.Get() ? PropertyOf(visual, charactervisual::kHeadCtrl).Get() : EntityRef();
  // The head has an animation control of its own, which is stopped in the same way when a head
  // control exists.
  if (head.Get()) {
    EntityRef headAnimation;
    HANDLER_ASK(headAnimation, head, kGetAnimationCtrl);
    HANDLER_SEND(headAnimation, kTerminate);
  }
  HANDLER_DO(DeleteNodeWithHierarchy(Property(p::kCharacterRootFragment).Get()));
  Property(p::kCharacterRootFragment) = EntityRef();
}

void F::DeleteCharacterVisualFragment() {
  // The weapon goes first because it is a separate node and not part of the model fragment, whose
  // deletion would not reach it.
  HANDLER_DO(DeleteNodeWithHierarchy(Property(p::kWeapon).Get()));
  Property(p::kWeapon) = EntityRef();
  HANDLER_CALL(kDeleteNodeBuiltin, Property(p::kBoneAttacher).Get());
  Property(p::kBoneAttacher) = EntityRef();
  HANDLER_SEND(Visual(*this), kDeactivateModel);
  Property(p::kCharacterVisual) = EntityRef();
  // Models are counted by the collection they came from, so the count has to be lowered before
  // this character forgets which model it used.
  HANDLER_SEND(PropertyOf(Def(*this), kDefOverrideModelColl).Get(), kDecreaseModelRef, Property(p::kOverrideModel).Get());
  const EntityRef headModel = Property(p::kHeadModel).Get();
  if (headModel.Get()) {
    // For the head model the collection is found as the model's logical parent, not through the
    // definition as for the body.
    HANDLER_SEND(PropertyOf(headModel, kLogicalParentProperty).Get(), kDecreaseModelRef, headModel);
  }
  Property(p::kAnimationData) = EntityRef();
  Property(p::kAnimationCtrl) = EntityRef();
  // Last, because the visual and its animation parts are inside this fragment; the messages above
  // still needed them.
  HANDLER_DO(DeleteNodeWithHierarchy(Property(p::kModelFragment).Get()));
  Property(p::kModelFragment) = EntityRef();
}

void F::SetLODLevel(int32_t iLODLevel) {
  // Asking for the present level again does nothing, so neither a build nor a teardown is
  // repeated.
  if (iLODLevel == Property(p::kLODLevel)) return;
  Property(p::kLODLevel) = iLODLevel;
  // Only the deleted, disabled and active levels have an effect on the nodes. Another value is
  // stored and leaves the sub-systems as they are.
  if (iLODLevel == kLodDeleted || iLODLevel == kLodDisabled) {
    HANDLER_CALL(kDeleteSubSystems);
  } else if (iLODLevel == kLodActive) {
    HANDLER_CALL(kInstantiateSubSystems);
    HANDLER_CALL(kEnableSubSystems);
  }
}

void F::CheckType() {
  HANDLER_CALL(projectlib::kStopModeInitialize);
  const ScriptList<EntityRef> defs = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterDefList);
  const int32_t type = Property(p::kCharacterType);
  // The range test matters because the type comes from an editable property. Outside the list the
  // previous definition is kept; inside it, an empty entry replaces the definition with null and
  // leads to the search below.
  if (type >= 0 && type < defs.Size()) Property(p::kCharacterDef) = defs[type].Get();
  if (Def(*this).Get()) return;
  for (int32_t i = 0; i < defs.Size(); ++i) {
    const EntityRef def = defs[i];
    // Looks for the first enemy definition, that is one whose playable character is -1, and takes
    // over its type. Empty list entries are skipped, and if no enemy is found the type stays as it
    // was.
    if (!def.Get() || PropertyOf(def, kDefPlayable).Get() != -1) continue;
    Property(p::kCharacterType) = PropertyOf(def, kDefCharacterType).Get();
    return;
  }
}

void F::FindCharacterDef(ScriptReply<EntityRef> out, EntityRef eWhere, int32_t iCharacterType) {
  out = EntityRef();
  if (!eWhere.Get()) return;
  // The node itself is tested before its children, so the search goes depth first and the first
  // match in sibling order wins. Nodes that aren't a CharacterDef are only walked through.
  if (HasScriptNamed(*this, eWhere, "CharacterDef") && PropertyOf(eWhere, kDefCharacterType).Get() == iCharacterType) {
    out = eWhere;
    return;
  }
  for (EntityRef child = PropertyOf(eWhere, kFirstLogicalChildProperty); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty)) {
    EntityRef found;
    // Recursion goes through the script function with the child as the new start. A null reply
    // means that this branch holds no match and the next sibling is tried.
    HANDLER_CALL_FOR(found, kFindCharacterDef, child, iCharacterType);
    if (found.Get()) {
      out = found;
      return;
    }
  }
}

// The visual's cloth nodes are the cloths of its articulated body (the
// node's "physics"). The blend list is rebuilt with the cloth list, so that
// each factor stays beside its cloth node when the sub-systems are built again.
void F::initializeCloth() {
  const EntityRef visual = Visual(*this);
  const EntityRef body = HasNamed(*this, visual, "physics") ? PropertyOf(visual, kPhysicsProperty).Get() : EntityRef();
  // Both lists are edited in place. They are emptied before the test for cloths, so a visual
  // without cloth leaves no references to the nodes of an earlier one.
  const ScriptList<EntityRef> kept = Property(p::kClothList);
  const ScriptList<float> blends = Property(p::kClothBlendList);
  kept.Clear();
  blends.Clear();
  if (!HasNamed(*this, body, "cloths")) return;
  const ScriptList<EntityRef> cloths = PropertyOf(body, kArticulatedBodyCloths);
  for (int32_t i = 0; i < cloths.Size(); ++i) {
    const EntityRef cloth = cloths[i].Get();
    kept.PushBack(cloth);
    // Remembers the factor the node came with as its full value. Cloth() later multiplies it by a
    // ramp from 0 to 1, so a cloth stored at 0.8 reaches 0.4 halfway through the ramp.
    blends.PushBack(PropertyOf(cloth, kClothPhysicsBlendFactor).Get());
  }
}

void F::setClothPhysicsBlendFactor(float nValue) {
  const ScriptList<EntityRef> cloth = Property(p::kClothList);
  // Gives all cloths the same factor and bypasses the stored list, so the next pass of Cloth()
  // that writes the factors replaces it.
  for (int32_t i = 0; i < cloth.Size(); ++i) PropertyOf(cloth[i].Get(), kClothPhysicsBlendFactor) = nValue;
}

void F::blendClothBlendFactor(float nBlendFactor) { HANDLER_CALL(kSetClothPhysicsBlendFactor, nBlendFactor); }

// --- Queries of movement and use triggers.

void F::IsUseTriggerConditionsOK(ScriptReply<bool> out, EntityRef eUseTrigger) {
  const bool known = HasScriptNamed(*this, eUseTrigger, "TriggerConditionVisibility") ||
                     HasScriptNamed(*this, eUseTrigger, "TriggerUse") ||
                     HasScriptNamed(*this, eUseTrigger, "TriggerUseFragment");
  // The two flags exist only on the trigger types tested above. A trigger of another type isn't
  // asked for them and takes the special path.
  const bool special = !known || PropertyOf(eUseTrigger, kTriggerSpecialCombatHandling).Get();
  const bool allowInCombat = !known || PropertyOf(eUseTrigger, kTriggerAllowInCombat).Get();
  if (special) {
    const float y = OwnPos(*this).y;
    // The known enemies are the perception's (the handler's m_ePerception).
    const EntityRef perception = HandlerReference(*this, BehaviorHandlerOf(*this), kHandlerPerception);
    // Without a perception there are no known enemies that could forbid the use.
    if (!perception.Get()) {
      out = true;
      return;
    }
    const ScriptList<EnemyStruct> enemies = PropertyOf(perception, perception::kKnownEnemyStructList).Get();
    for (int32_t i = 0; i < enemies.Size(); ++i) {
      const EntityRef enemy = enemies[i]->eCharacterRoot();
      // Only enemies on about the same level count. With the character at height 0, an enemy at
      // 1.5 m forbids the use, while one on a balcony at 3 m doesn't.
      if (std::fabs(WorldPos(*this, enemy).y - y) < 2.0f) {
        out = false;
        return;
      }
    }
    out = true;
    return;
  }
  if (allowInCombat) {
    out = true;
    return;
  }
  // The ordinary case is stricter than the special one: a single known enemy forbids the use
  // whatever its height.
  bool knownEnemies = false;
  HANDLER_ASK(knownEnemies, WorldLibCombatOrchestrator(), kHasKnownEnemies, SelfRef(*this));
  out = !knownEnemies;
}

// --- Aggression.

void F::SetAggressive() {
  Property(p::kStateOfMind) = 1;
  // Cleared before the allies are asked, since Aggression() calls this function for as long as the
  // request is set.
  Property(p::kSetAggressive) = false;
  const EntityRef brain = Brain(*this);
  // Only a brain that has a faction can be asked for allies. The character itself has become
  // aggressive by now in either case.
  if (!HasNamed(*this, brain, "agentFaction")) return;
  ScriptFunctionLocal<ScriptList<AIAgentInfo>> allies;
  HANDLER_SEND(brain, kGetVisibleAIAllies, allies.Get());
  const ScriptList<AIAgentInfo> list = allies.Get();
  for (int32_t i = 0; i < list.Size(); ++i) {
    const EntityRef node = list[i]->aiagent();
    if (!node.Get()) continue;
    const EntityRef ally = PropertyOf(node, characteraibrain::kCharacterRoot).Get();
    // Allies get the state of mind directly and not a request of their own, so one alarm reaches
    // those this brain can see and doesn't travel on from them.
    if (ally.Get()) PropertyOf(ally, kRootStateOfMindOf) = 1;
  }
}

// --- Health.

EntityRef PromptSprite(const Ctx& c, const char* name) {
  EntityRef sprite;
  const EntityRef physics = Physics(c);
  // The sprites are found by name below the physics node, so they vanish with the root fragment. A
  // place holder gets null.
  if (physics.Get()) c.Ask(sprite, physics, kFindNodeMessage, name);
  return sprite;
}
bool IsCritical(const Ctx& c) {
  // Compares amounts, not fractions, and strictly: a character whose health equals the critical
  // value isn't critical yet.
  return c.PropertyOf(Def(c), kDefCriticalHealth).Get() > c.Property(p::kHealth).Get();
}
void HidePrompts(const Ctx& c) {
  // Writes to all four sprites without testing them. The callers make sure that FastSprite exists
  // before they come here.
  for (const Prompt& prompt : kPrompts) c.PropertyOf(PromptSprite(c, prompt.sprite), kEnabledProperty) = false;
}

void F::DecreaseHealth(ScriptReply<bool> out, float nDamage, EntityRef eInflictor, int32_t iUniqueAttackId, bool tUseHud) {
  out = false;
  // The underboss loses health only down to a floor, the larger of 1 and the bound. With a maximum
  // of 1000, a bound of 0.5 and 520 left, a blow of 100 ends at 500. The reply stays false, so no
  // damage kills it here and no event is sent.
  if (IsUnderboss(*this)) {
    if (Property(p::kDamageState) != 1) {
      const float bound = Property(p::kHealthLowerBound).Get() * MaxHealth(*this);
      Property(p::kHealth) = std::fmax(1.0f, std::fmax(Property(p::kHealth).Get() - nDamage, bound));
    }
    return;
  }
  // Taken before the health changes. The finishing move is offered on the blow that crosses into
  // critical health, and this is the "before" side of that comparison.
  const bool wasCritical = IsCritical(*this);
  if (PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableCharactersInvulnerable).Get() && IsHero(*this)) return;
  if (Property(p::kHealth) <= 0.0f) {
    // A character that is already dead is reported as dead without a second death event.
    out = true;
    return;
  }
  Property(p::kHealth) = Property(p::kHealth).Get() - nDamage;
  bool partner = false;
  HANDLER_CALL_FOR(partner, kIsAIPartner);
  // A hero without a player cannot be killed by damage; a fatal blow leaves it at 1.
  if (partner && Property(p::kHealth) <= 0.0f) Property(p::kHealth) = 1.0f;
  // The regeneration delay counts from this time, so a call with damage of 0 or less doesn't hold
  // up healing.
  if (nDamage > 0.0f) Property(p::kLastHitTime) = WorldLibGameTime();
  const float health = Property(p::kHealth);
  const EntityRef inflictorPlayer = eInflictor.Get() ? PropertyOf(eInflictor, kRootPlayerCtrlOf).Get() : EntityRef();
  // Four conditions meet here: critical now, still alive, not critical before, and hit by a
  // character with a player. Further blows while critical therefore don't draw a new button.
  if (PropertyOf(Def(*this), kDefCriticalHealth).Get() > health && health > 0.0f && !wasCritical && inflictorPlayer.Get()) {
    HANDLER_DO(OfferFinishingMove(inflictorPlayer));
  }
  const EntityRef self = SelfRef(*this);
  if (Property(p::kHealth) <= 0.0f) {
    // The clamp comes before the broadcast, so listeners that read the health see 0. The attack id
    // travels as the event's integer and the damage as its number in both events.
    Property(p::kHealth) = 0.0f;
    HANDLER_SEND(GameEventLibGameEventCtrl(), kBroadcastGameEvent, kEventCharacterDead, self, iUniqueAttackId, nDamage, eInflictor);
  } else {
    HANDLER_SEND(GameEventLibGameEventCtrl(), kBroadcastGameEvent, kEventDamageReceived, self, iUniqueAttackId, nDamage, eInflictor);
    // The screen effect is for a living player only and can be suppressed by the caller:
    // OnGiveDamage passes false when the blow has pose 0.
    if (IsPlayer(*this) && nDamage > 0.0f && tUseHud) HANDLER_SEND(PlayerCtrl(*this), kDoDamageEffect);
  }
  out = Property(p::kHealth) <= 0.0f;
}

// Up to ten seeded draws for a button other than the one the player pressed
// last; when every draw repeats it, that button is kept with its sprite off.
void F::OfferFinishingMove(const EntityRef& player) {
  // Clears the sprites of an earlier offer, so that two buttons aren't shown together after the
  // new draw.
  if (PromptSprite(*this, "FastSprite").Get()) HidePrompts(*this);
  int32_t platform = 0;
  HANDLER_CALL_FOR(platform, kGetPlatformIdBuiltin);
  // Platforms 0 and 1 draw from three buttons and the others from four; the fourth entry of the
  // table, button 23, is the one left out.
  const int32_t choices = platform == 0 || platform == 1 ? 3 : 4;
  const int32_t last = PropertyOf(player, kPlayerLastButtonPressed).Get();
  for (int32_t draw = 0; draw < 10; ++draw) {
    int32_t r = 0;
    HANDLER_CALL_FOR(r, kRandIntegerBuiltin, choices);
    // A draw outside the table falls back to its first entry, button 28, instead of reading past
    // the end.
    const int32_t button = kDrawnButton[r >= 0 && r < 4 ? r : 0];
    Property(p::kFinishMoveButton) = button;
    const char* spriteName = "DodgeBlockSprite";
    for (const Prompt& prompt : kPrompts) {
      if (prompt.button == button) spriteName = prompt.sprite;
    }
    const EntityRef sprite = PromptSprite(*this, spriteName);
    if (sprite.Get()) {
      // The sprite is enabled only if the button differs from the last one pressed, so a repeated
      // button stays hidden while the loop draws again.
      PropertyOf(sprite, kEnabledProperty) = button != last;
      const EntityRef input = PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl).Get();
      const ScriptList<int32_t> devices = PropertyOf(input, inputctrl::kPlayerMetaDevice);
      // The prompt's text depends on the device the player uses, found through the player's input
      // id. The parameters are set on the sprite and what is below it.
      const int32_t device = devices[PropertyOf(player, kPlayerInputId).Get()].Get();
      HANDLER_CALL(projectlib::kRecursiveSetTextSlotParams, sprite, device);
    }
    if (button != last) {
      HANDLER_SEND(SessionLogLibSessionLogCtrl(), kLogFinishingMoveAllowed, SelfRef(*this), button);
      // The first differing button ends the loop. If ten draws all repeat, the function ends
      // without the log message and the last button stays stored.
      return;
    }
  }
}

// A hero that no player controls. DecreaseHealth uses this to keep such a partner at 1 health.
void F::IsAIPartner(ScriptReply<bool> out) { out = IsHero(*this) && !IsPlayer(*this); }

void F::UpdateHealth() {
  const EntityRef def = Def(*this);
  if (!def.Get() || IsUnderboss(*this)) return;
  const bool critical = IsCritical(*this);
  // Ordinary enemies don't heal. They do so only while hanging back or once they are critical,
  // whereas heroes always qualify.
  const bool regenerates = IsHero(*this) || Property(p::kInHangBackMode) || critical;
  if (regenerates && PropertyOf(def, kDefRegenHitDelay).Get() < WorldLibGameTime() - Property(p::kLastHitTime).Get()) {
    const float dt = BuiltinValueOf(kTimePassedValue);
    const float health = Property(p::kHealth), low = PropertyOf(def, kDefLowHealthPoint).Get();
    // Two healing rates meet at the low health point. Below it the result is capped at that point:
    // with a point of 30 and health 29.9, a step of 0.5 gives 30 and not 30.4, and the next frame
    // goes on with the normal rate.
    if (low > health) {
      Property(p::kHealth) = std::fmin(health + dt * PropertyOf(def, kDefHealthRegenLow).Get(), low);
    } else {
      Property(p::kHealth) = std::fmin(health + dt * PropertyOf(def, kDefHealthRegen).Get(), MaxHealth(*this));
    }
  }
  // The rest concerns the finishing-move prompts. A character that has none is done here.
  if (!PromptSprite(*this, "FastSprite").Get()) return;
  // Asked again instead of using the value from above, because the regeneration may just have
  // lifted the health over the critical point.
  if (!IsCritical(*this) || Property(p::kHealth) <= 0.0f) {
    HidePrompts(*this);
    Property(p::kFinishMoveButton) = -1;
  } else if (Property(p::kFinishMoveButton) != -1) {
    HANDLER_SEND(SessionLogLibSessionLogCtrl(), kLogFinishingMoveDeny, SelfRef(*this));
  }
  bool lowViolence = false, prone = false, slave = false;
  HANDLER_CALL_FOR(lowViolence, worldlib::kTestIsLowViolence);
  HANDLER_ASK(prone, SelfRef(*this), kIsProne);
  HANDLER_ASK(slave, AnimCtrl(*this), kIsInSlaveMode);
  // The prompts are hidden during a paired animation, and for a prone character when violence is
  // reduced.
  const bool show = !(slave || (lowViolence && prone));
  for (const Prompt& prompt : kPrompts) {
    const EntityRef sprite = PromptSprite(*this, prompt.sprite);
    // Switches the sprite's first child and not the sprite. The sprite's own flag says which
    // button was drawn, so it survives while the visible part is turned off and on.
    if (sprite.Get()) PropertyOf(PropertyOf(sprite, kFirstLogicalChildProperty).Get(), kEnabledProperty) = show;
  }
}

// Moves the impact point horizontally toward the inflictor so that its
// distance from the inflictor is nOffset less than the character's own.
void F::CalcImpactOffset(ScriptReply<Vector> out, EntityRef eInflictor, Vector vImpactWorldPos, float nOffset) {
  out = Vector(0.0f, 0.0f, 0.0f);
  if (!eInflictor.Get()) return;
  const Vector at = WorldPos(*this, eInflictor), own = OwnPos(*this);
  const Vector v(at.x - vImpactWorldPos.x, 0.0f, at.z - vImpactWorldPos.z);
  const float actual = Vector(at.x - own.x, 0.0f, at.z - own.z).Length();
  const float wished = actual - nOffset;
  const float length = v.Length();
  // An impact point directly above or below the inflictor has no horizontal direction to move
  // along, and the division below would fail.
  if (length == 0.0f) return;
  // With the inflictor at 0, the character at 2, the impact at 1.8 and an offset of 0.5, the
  // wished distance is 1.5. The result is 0.3 toward the inflictor, which puts the point at 1.5.
  out = v * ((length - wished) / length);
}

// --- The values fed to the animation every frame.

void F::UpdateAnimationValues() {
  // Called by the active frame and also by the settling loop of the dead state, so it has to work
  // for a character that no longer moves.
  const EntityRef control = AnimCtrl(*this);
  // Without a max health the fraction is 0, not a division by zero.
  const float maxHealth = MaxHealth(*this);
  const float health = maxHealth > 0.0f ? Property(p::kHealth).Get() / maxHealth : 0.0f;
  HANDLER_CALL(animationlib::kSetAnimationValue, control, kValueHealth, health);
  HANDLER_CALL(kSendAttackDistToAnimationCtrlFn);
  HANDLER_CALL(kSendBullRushDataToAnimationCtrl);
  float blockTime = 0.0f;
  HANDLER_CALL_FOR(blockTime, animationlib::kGetAnimationValue, control, kValueBlockTime);
  // The block time set by a timed block is counted down here and kept at 0 or above. The animation
  // control holds the only copy; the root has no timer of its own for it.
  const float left = blockTime - BuiltinValueOf(kTimePassedValue);
  HANDLER_CALL(animationlib::kSetAnimationValue, control, kValueBlockTime, left > 0.0f ? left : 0.0f);
  const EntityRef weapon = Property(p::kWeapon).Get();
  // A used-up weapon is reported to the root itself, whose handler clears the reference. That is
  // why the weapon is read again below before its type is looked up.
  if (weapon.Get() && PropertyOf(weapon, weaponbase::kDurability).Get() <= 0.0f) {
    HANDLER_SEND(SelfRef(*this), kYourWeaponBroke, weapon);
  }
  const EntityRef held = Property(p::kWeapon).Get();
  const int32_t weaponType = held.Get() ? PropertyOf(held, weaponbase::kWeaponType).Get() : -1;
  // Shifts the weapon types up by one to make room for "none": type 0 becomes 1, type 1 becomes 2,
  // and no weapon or another type becomes 0.
  const int32_t animationType = weaponType == 0 ? 1 : (weaponType == 1 ? 2 : 0);
  HANDLER_CALL(animationlib::kSetAnimationEnum, control, kEnumWeaponAnimationType, animationType);
}

void F::SendAttackDistToAnimationCtrl() {
  const EntityRef self = SelfRef(*this);
  const Vector own = OwnPos(*this);
  // The starting values describe "no target": no movement wanted, and a distance of 1000 that is
  // out of reach of any attack in this code.
  float moveDist = 0.0f, targetDist = 1000.0f, targetHeight = 0.0f;
  const EntityRef target = Property(p::kAttackTarget).Get();
  // Without an attack target the distance is still measured, to the locked entity or else to the
  // orchestrator's choice. The height is filled only for the lock, and the movement distance stays
  // 0 in both cases.
  if (!target.Get()) {
    EntityRef measured = Property(p::kTargetLockEntity).Get();
    if (measured.Get()) {
      targetHeight = WorldPos(*this, measured).y - own.y;
    } else {
      HANDLER_ASK(measured, WorldLibCombatOrchestrator(), kOrchestratorGetTarget, self);
    }
    if (measured.Get()) targetDist = Distance(WorldPos(*this, measured), own);
  } else if (!PropertyOf(target, kRootPlaceHolderOf).Get()) {
    Vector aim = WorldPos(*this, target);
    targetHeight = aim.y - own.y;
    // Where to aim depends on what the target is doing: lying, being hit, or moving freely. Each
    // case predicts a different point, since the origin of the character would be wrong for a body
    // on the ground or one thrown back.
    bool prone = false;
    HANDLER_ASK(prone, target, kIsProne);
    const EntityRef targetControl = PropertyOf(target, kRootAnimationCtrlOf).Get();
    const EntityRef targetLogic = PropertyOf(target, kRootLogicOf).Get();
    const EntityRef targetState = targetLogic.Get() ? PropertyOf(targetLogic, kLogicCurAnimState).Get() : EntityRef();
    if (prone) {
      EntityRef head, spine;
      HANDLER_ASK(head, targetControl, kGetRagdollBone, kBoneHead);
      HANDLER_ASK(spine, targetControl, kGetRagdollBone, kBoneSpine1);
      const Vector headAt = WorldPos(*this, head), spineAt = WorldPos(*this, spine);
      // A lying body stretches over some distance from its origin, so the nearer of head and spine
      // is taken as the point to reach.
      aim = Distance(headAt, own) < Distance(spineAt, own) ? headAt : spineAt;
    } else if (targetState.Get() && PropertyOf(targetState, kAnimStateAnimationType).Get() == kAnimationTypeDamage) {
      Vector delta(0.0f, 0.0f, 0.0f);
      // A target in a damage animation is carried by that animation, so its own motion 0.55 s
      // ahead is used instead of its velocity. The movement comes in the target's local space and
      // is turned into world space through its visual.
      HANDLER_ASK(delta, targetControl, kGetDeltaMovementAtDeltaTime, 0.55f);
      Vector worldDelta = delta;
      HANDLER_ASK(worldDelta, PropertyOf(target, kRootVisualOf).Get(), kConvertDirectionToWorldSpace, delta);
      aim = aim + worldDelta;
    } else {
      const bool spam = SpecialHandling(*this, CurrentLogicState(*this)) == kSpecialSpamSendSpecialAction;
      // The look-ahead in seconds. Against a target running at 4 m/s a player aims 1.2 m ahead, an
      // AI or a spammed special action 0.4 m.
      const float lead = IsPlayer(*this) && !spam ? 0.3f : 0.1f;
      aim = aim + PhysicsVelocityOf(*this, target) * lead;
    }
    moveDist = targetDist = Distance(own, aim);
    // Beyond 4.5 m the attack target is given up and the attacker doesn't travel. The measured
    // distance is still sent as the target distance, so the animation can tell how far away it
    // was.
    if (moveDist > 4.5f) {
      Property(p::kAttackTarget) = EntityRef();
      moveDist = 0.0f;
    }
  }
  // Scales only the travel, not the reported target distance: 3 m becomes 2.1 m.
  if (Property(p::kShortAttackMove)) moveDist *= 0.7f;
  const EntityRef control = AnimCtrl(*this);
  HANDLER_CALL(animationlib::kSetAnimationValue, control, kValueAttackMoveDist, moveDist);
  HANDLER_CALL(animationlib::kSetAnimationValue, control, kValueTargetDist, targetDist);
  HANDLER_CALL(animationlib::kSetAnimationValue, control, kValueVerticalHeightToTarget, targetHeight);
}

void F::SendBullRushDataToAnimationCtrl() {
  // Only a charge needs this value. In other physics states the same animation value belongs to
  // specific animations, and overwriting it each frame would disturb them.
  if (ByName(Physics(*this), characterphysics::kPhysicsState).Get() != kPhysicsCharge) return;
  const EntityRef lock = Property(p::kTargetLockEntity).Get();
  // Without a locked target the end of the charge counts as reached.
  const float distance = lock.Get() ? Distance(OwnPos(*this), WorldPos(*this, lock)) : 0.0f;
  HANDLER_CALL(animationlib::kSetAnimationValue, AnimCtrl(*this), kValueDistanceToEndPos, distance);
}

void F::UptateAnimationDataAnimPartner() {
  const EntityRef control = AnimCtrl(*this);
  const EntityRef partner = control.Get() ? PropertyOf(control, animationctrl::kAnimationPartner).Get() : EntityRef();
  // These are the values for "no partner". They are sent too, so that the data of an earlier
  // partner doesn't linger in the animation control.
  int32_t modelType = 0, weaponType = -1;
  if (partner.Get() && !PropertyOf(partner, kRootPlaceHolderOf).Get()) {
    const EntityRef partnerControl = PropertyOf(partner, kRootAnimationCtrlOf).Get();
    modelType = PropertyOf(PropertyOf(partnerControl, animationctrl::kAnimationClass).Get(), kAnimationClassModelType).Get();
    const EntityRef weapon = PropertyOf(partner, kRootWeaponOf).Get();
    weaponType = weapon.Get() ? PropertyOf(weapon, weaponbase::kWeaponType).Get() : -1;
  }
  HANDLER_CALL(animationlib::kSetAnimationEnum, control, kEnumOpponentModelType, modelType);
  HANDLER_CALL(animationlib::kSetAnimationEnum, control, kEnumOpponentWeaponType, weaponType);
}

// --- The blocks.

struct PlaceholderState;
struct ActiveState;

// The root block: keeps the 72 cells the type-wide handlers share, then
// waits without end. The handlers keep their own values in C++ locals.
struct Root : CR::Block<Root> {
// Each use declares one vector of three numbers, so the 24 uses below make up the 72 cells. The
// argument only gives the members distinct names.
#define CHARACTERROOT_SHARED_CELLS(n) BlockVar<Vector, LAYOUT_LOCAL> shared##n{*this, "vshared"};
  CHARACTERROOT_SHARED_CELLS(0) CHARACTERROOT_SHARED_CELLS(1) CHARACTERROOT_SHARED_CELLS(2)
  CHARACTERROOT_SHARED_CELLS(3) CHARACTERROOT_SHARED_CELLS(4) CHARACTERROOT_SHARED_CELLS(5)
  CHARACTERROOT_SHARED_CELLS(6) CHARACTERROOT_SHARED_CELLS(7) CHARACTERROOT_SHARED_CELLS(8)
  CHARACTERROOT_SHARED_CELLS(9) CHARACTERROOT_SHARED_CELLS(10) CHARACTERROOT_SHARED_CELLS(11)
  CHARACTERROOT_SHARED_CELLS(12) CHARACTERROOT_SHARED_CELLS(13) CHARACTERROOT_SHARED_CELLS(14)
  CHARACTERROOT_SHARED_CELLS(15) CHARACTERROOT_SHARED_CELLS(16) CHARACTERROOT_SHARED_CELLS(17)
  CHARACTERROOT_SHARED_CELLS(18) CHARACTERROOT_SHARED_CELLS(19) CHARACTERROOT_SHARED_CELLS(20)
  CHARACTERROOT_SHARED_CELLS(21) CHARACTERROOT_SHARED_CELLS(22) CHARACTERROOT_SHARED_CELLS(23)
#undef CHARACTERROOT_SHARED_CELLS
  int Body() {
    // The body has no work of its own. It must not end, though, because the handlers of this block
    // answer messages while it waits.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Me() const { return EntityRef(Self()); }

  // --- Life cycle.
  void OnInitializeLocal() {
    // These properties have no default text for the meaning "none", so the sentinels are written
    // here, before the external initialisation and the first frame read them.
    Property(p::kCombatOrchestratorIndex) = -1;
    Property(p::kGroupId) = -1;
    Property(p::kSetAggressive) = false;
    Property(p::kLeftAIMeshTime) = -1.0f;
    Property(p::kOverrideHeadingPos) = kNoOverrideHeadingPos;
  }
  void OnInitializeExternal();
  void OnDeinitialize();
  void OnDelete();
  void OnCharacterActivate() {
    // Only enemies are managed by the level-of-detail control. Heroes enter their active state by
    // themselves during initialisation.
    if (IsHero(*this) || !Def(*this).Get()) return;
    HANDLER_SEND(LodCtrl(*this), kRegisterEnemy, Me());
  }
  void OnCharacterDeactivate() {
    if (IsHero(*this) || !Def(*this).Get()) return;
    HANDLER_SEND(LodCtrl(*this), kUnregisterEnemy, Me());
  }
  // The states answer this message with their own handlers. The root's version deliberately
  // changes nothing when it is the one that is reached.
  void OnSetLodLevel(int32_t) {}
  void OnGetLodLevel(ScriptReply<int32_t> out) { out = Property(p::kLODLevel).Get(); }
  void OnGetCharacterType(ScriptReply<int32_t> out) { out = Property(p::kCharacterType).Get(); }
  void OnGetPlayableType(ScriptReply<int32_t> out) { out = Playable(*this); }
  void OnGameEvent(int32_t iEventId, EntityRef eSender, int32_t, float, EntityRef);
  void OnStopModeBegin() { HANDLER_CALL(kCheckType); }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_CALL_FOR(name, kGetEnumMemberNameFromValueFormattedBuiltin, "CHARACTER_TYPES", Property(p::kCharacterType).Get());
    // The node is renamed after its character type in the editor. CheckType follows, because the
    // type may have just been changed in the property view.
    PropertyOf(Me(), kAutoNameProperty) = name.Get();
    HANDLER_CALL(stringlib::kAutoNameHack, Me());
    HANDLER_CALL(kCheckType);
  }
  void OnGetDebugName(ScriptReply<ScriptText> out) {
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_CALL_FOR(name, kGetEnumMemberNameFromValueFormattedBuiltin, "CHARACTER_TYPES", Property(p::kCharacterType).Get());
    // Type name and entity id together, for example "NAME (42)", so that several characters of one
    // type can be told apart.
    out = ScriptText((std::string(name.Get().CStr()) + " (" + std::to_string(PropertyOf(Me(), kEntityId).Get()) + ")").c_str());
  }
  void OnTest() {
    bool queued = false;
    HANDLER_ASK(queued, SpeakLibSpeakCtrl(), kAddSpeakEvent, 26, DefType(*this), Me());
  }
  void OnButtonSetDebugTarget() { HANDLER_SEND(BehaviorHandlerOf(*this), kButtonSetDebugTarget); }
  // Registered for the debug kill and knock-down buttons, which therefore have a receiver but no
  // effect.
  void OnNothing() {}

  // --- Movement and facing.
  void OnSetMovement(float nMyPrefMoveHeading, float nMyPrefFaceHeading, float nMyPrefMoveSpeed);
  void OnSetFacing(float nPrefFaceHeading) {
    // A heading of -1000 or less means that the caller has no wish, and the last preferred heading
    // stays. The offset is added before wrapping, so the sum stays within half a turn to either
    // side.
    if (nPrefFaceHeading <= kNoHeading || Property(p::kDisableRotationInput)) return;
    float heading = 0.0f;
    HANDLER_CALL_FOR(heading, mathlib::kfmod, nPrefFaceHeading + Property(p::kOffsetFaceHeading).Get(), -kPi, kPi);
    Property(p::kPrefFaceHeading) = heading;
  }
  void OnSetMoveSpeed(float nPrefMoveSpeed) { Property(p::kPrefMoveSpeed) = nPrefMoveSpeed; }
  void OnGetMoveSpeed(ScriptReply<float> out) { out = Property(p::kPrefMoveSpeed).Get(); }
  void OnSetMoveAndFaceHeadingToActualHeading() {
    // Reads the heading back from the physics node. With a reversed logic the body shows its back,
    // so the local backward axis is what counts as forward.
    const Vector local(0.0f, 0.0f, ReverseDirection(*this) ? -1.0f : 1.0f);
    Vector world(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(world, Physics(*this), kConvertDirectionToWorldSpace, local);
    const float heading = Heading(*this, world);
    Property(p::kFaceHeading) = heading;
    Property(p::kPrefFaceHeading) = heading;
    Property(p::kMoveHeading) = heading;
    Property(p::kPrefMoveHeading) = heading;
  }
  void OnHackSetMoveheadingToFaceHeading() {
    // The face heading wins over any pending movement request, and the animation's base is set to
    // it as well. The stick direction relative to the base then starts from 0.
    const float heading = Property(p::kFaceHeading);
    Property(p::kPrefMoveHeading) = heading;
    Property(p::kPrefFaceHeading) = heading;
    Property(p::kMoveHeading) = heading;
    Property(p::kAnimationBaseHeading) = heading;
  }
  void OnForceMovementType(int32_t iMovementType, float nDuration) {
    // The type only chooses the speed factor; type 0 cancels at once, and an unknown type leaves
    // the factor as it is and changes the time alone. ForcedMovement counts the time down and ends
    // it early in combat.
    Property(p::kForcedMovementTime) = nDuration;
    if (iMovementType == 0) {
      Property(p::kForcedSpeedFactor) = 1.0f;
      Property(p::kForcedMovementTime) = 0.0f;
    } else if (iMovementType == 1) {
      Property(p::kForcedSpeedFactor) = Property(p::kForceStandSpeed).Get();
    } else if (iMovementType == 2) {
      Property(p::kForcedSpeedFactor) = Property(p::kForceWalkSpeed).Get();
    } else if (iMovementType == 3) {
      Property(p::kForcedSpeedFactor) = Property(p::kForceJogSpeed).Get();
    }
  }

  // --- Position, orientation and physics.
  void OnSetWorldPositionAndOrient(Vector vPosition, Quat qOrientation);
  // Changes only the headings. The node's orientation follows later in the frame, when
  // PhysicsOrientation writes the face heading to the physics.
  void OnSetWorldOrientation(Quat qOrientation) { SetAllHeadings(*this, HeadingOf(*this, qOrientation)); }
  void OnTeleport(Vector vPos, Quat qOrient);
  void OnAnimationDrivenSetTransform(Vector vGroundPos, Quat qOrient) {
    HANDLER_SEND(Me(), kSetWorldPositionAndOrient, vGroundPos, qOrient);
    // The transform message reduces the orientation to a heading. Writing it to the physics node
    // directly keeps the rest of the rotation.
    PropertyOf(Physics(*this), kWorldOrientProperty) = qOrient;
    if (!IsPlaceHolder(*this)) {
      HANDLER_SEND(Physics(*this), kStateFreeFall);
      HANDLER_SEND(Visual(*this), kStateAnimationDriven);
    }
    // The flag is stored for a place holder too, so the way it moves is already decided when its
    // sub-systems are built.
    Property(p::kRagdollDriven) = false;
  }
  void OnRagdollDriven() {
    if (!IsPlaceHolder(*this)) {
      EntityRef dropped;
      // The weapon is detached before the body goes limp. The reply is required by the message and
      // isn't used.
      HANDLER_ASK(dropped, Me(), kForceDropWeapon);
      HANDLER_SEND(Visual(*this), kStateRagdollDriven);
      HANDLER_SEND(Physics(*this), kStateRagdoll);
      const EntityRef control = AnimCtrl(*this);
      const EntityRef partner = control.Get() ? PropertyOf(control, animationctrl::kAnimationPartner).Get() : EntityRef();
      // A body driven by its ragdoll can no longer be held in a paired animation, so the joint on
      // the partner's side is broken as well.
      if (partner.Get()) HANDLER_SEND(PropertyOf(partner, kRootPhysicsOf).Get(), kBreakJoint);
    }
    Property(p::kRagdollDriven) = true;
  }
  void OnDisablePhysics() {
    if (!IsPlaceHolder(*this)) PropertyOf(Physics(*this), kEnabledProperty) = false;
  }
  void OnEnablePhysics() {
    if (!IsPlaceHolder(*this)) PropertyOf(Physics(*this), kEnabledProperty) = true;
  }
  void OnFollowPivot(EntityRef ePivot, float nRange, bool tAlignToZAxis) {
    if (IsPlaceHolder(*this)) {
      // A place holder has no behaviour handler yet. The request is kept in the three properties
      // until EnableSubSystems passes it on.
      Property(p::kFollowPivot) = ePivot;
      Property(p::kFollowPivotRange) = nRange;
      Property(p::kFollowPivotAlignToZAxis) = tAlignToZAxis;
      return;
    }
    HANDLER_SEND(BehaviorHandlerOf(*this), kSetFollowPivot, ePivot, nRange, tAlignToZAxis);
  }
  EntityRef HeadCtrl() const {
    const EntityRef visual = Visual(*this);
    return visual.Get() ? PropertyOf(visual, charactervisual::kHeadCtrl).Get() : EntityRef();
  }
  void OnLookAtPivotnode(EntityRef ePivotNode, float nDuration) { HANDLER_SEND(HeadCtrl(), kLookAtPivotnode, ePivotNode, nDuration); }
  void OnLookAtPos(Vector vPos, float nDuration) { HANDLER_SEND(HeadCtrl(), kLookAtPos, vPos, nDuration); }
  void OnGetCenterPosition(ScriptReply<Vector> out) {
    // The capsule's node sits higher than the root's origin, since it is placed half its height
    // up. A place holder has only its origin to offer.
    out = IsPlaceHolder(*this) ? OwnPos(*this) : WorldPos(*this, Physics(*this));
  }
  void OnGetPelvisPosition(ScriptReply<Vector> out) {
    if (IsPlaceHolder(*this)) {
      out = OwnPos(*this);
      return;
    }
    Vector pelvis(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(pelvis, Visual(*this), kGetRagdollPelvisPosition);
    out = pelvis;
  }
  void OnGetMoveIntoDuration(ScriptReply<float> out) { out = Property(p::kMoveIntoDuration).Get(); }
  void OnGetMoveIntoAngle(ScriptReply<float> out) { out = Property(p::kMoveIntoAngle).Get(); }

  // --- Queries and small settings.
  void OnIsPlaceHolder(ScriptReply<bool> out) { out = IsPlaceHolder(*this); }
  void OnIsBig(ScriptReply<bool> out) {
    const EntityRef control = AnimCtrl(*this);
    // Model types 4 and 5 count as big. ImpactSlide gives such attackers a longer reach for
    // sliding into their victim.
    const int32_t model = control.Get() ? PropertyOf(PropertyOf(control, animationctrl::kAnimationClass).Get(), kAnimationClassModelType).Get() : 0;
    out = control.Get() && (model == 4 || model == 5);
  }
  void OnIsRagdoll(ScriptReply<bool> out) {
    const EntityRef visual = Visual(*this);
    // Without a visual the answer is true, so a caller waiting for the ragdoll isn't held up by a
    // place holder.
    out = !visual.Get() || ByName(visual, charactervisual::kIsInRagdollMode).Get();
  }
  void OnIsOnSlope(ScriptReply<bool> out) {
    bool slope = false;
    HANDLER_ASK(slope, Physics(*this), kIsOnSlope);
    out = slope;
  }
  void OnIsAtSameHeight(ScriptReply<bool> out, EntityRef eEntity) {
    float h = 0.0f;
    // With an entity the height is measured now. With null the value comes from the last
    // attack-distance calculation, so it is as old as that call. The tolerance is 0.1 m to either
    // side.
    if (eEntity.Get()) {
      h = WorldPos(*this, eEntity).y - OwnPos(*this).y;
    } else {
      HANDLER_CALL_FOR(h, animationlib::kGetAnimationValue, AnimCtrl(*this), kValueVerticalHeightToTarget);
    }
    out = h >= -0.1f && h <= 0.1f;
  }
  void OnIsProne(ScriptReply<bool> out) {
    out = false;
    // The underboss is never reported as prone, whatever its pose, and the checks that depend on
    // this query treat it as standing.
    if (IsUnderboss(*this)) return;
    float headHeight = 0.0f;
    HANDLER_CALL_FOR(headHeight, animationlib::kGetAnimationValue, AnimCtrl(*this), kValueRelativeHeadHeight);
    // Two signs count: the animation puts the head below the reference height, or the physics is
    // in its ragdoll state.
    out = headHeight < 0.0f || ByName(Physics(*this), characterphysics::kPhysicsState).Get() == kPhysicsRagdoll;
  }
  void OnIsOnKnee(ScriptReply<bool> out) {
    int32_t knee = 0;
    HANDLER_CALL_FOR(knee, animationlib::kGetAnimationEnum, AnimCtrl(*this), kEnumKnee);
    out = knee != 0;
  }
  void OnIsInHangBackMode(bool t) { Property(p::kInHangBackMode) = t; }
  void OnIsPickupAllowed(ScriptReply<bool> out) {
    out = false;
    if (Property(p::kIsAttacking)) return;
    const EntityRef state = CurrentLogicState(*this);
    if (state.Get()) {
      const int32_t special = SpecialHandling(*this, state);
      // A state blocks picking up if it is immune, repels AIs, forbids attacks or has special
      // handling other than 0 or the idle-time case. With no current state there is nothing to
      // block it.
      if (PropertyOf(state, kAnimStateImmuneToAttacks).Get() || PropertyOf(state, kAnimStateRepelAIs).Get() ||
          PropertyOf(state, kAnimStateDisallowAttack).Get() || (special != 0 && special != kSpecialSetIdleTime)) {
        return;
      }
    }
    out = true;
  }
  // Gives two answers. The return value tells whether the question makes sense at all, with both
  // nodes enabled and the character built; the conditions themselves arrive through the pointer,
  // which isn't written when the return value is false.
  bool UsableNow(const EntityRef& trigger, bool* conditions) {
    if (!IsEnabledNode(*this, Me()) || !IsEnabledNode(*this, trigger) || IsPlaceHolder(*this)) return false;
    bool ok = false;
    CallFor(ok, kIsUseTriggerConditionsOK, trigger);
    *conditions = ok;
    return true;
  }
  void OnIsUseTriggerAllowed(ScriptReply<bool> out, EntityRef eUseTrigger, bool tCheckCharacterPhysics) {
    out = false;
    if (!eUseTrigger.Get()) return;
    bool allowed = false;
    HANDLER_ASK(allowed, Physics(*this), kIsUseAllowed);
    // The physics is asked in every case, but its answer counts only if the caller wants it
    // checked.
    if (tCheckCharacterPhysics && !allowed) return;
    bool canBeUsed = false;
    HANDLER_ASK(canBeUsed, eUseTrigger, kCanBeUsed, DefType(*this));
    bool conditions = false;
    if (!canBeUsed || !UsableNow(eUseTrigger, &conditions)) return;
    out = conditions;
  }
  void OnShouldBeRemovedFromUseTrigger(ScriptReply<bool> out, EntityRef eUseTrigger) {
    bool conditions = false;
    // The counterpart of the check above with fewer demands: physics and the trigger's own
    // permission aren't considered. A null trigger, a disabled node or a place holder all lead to
    // removal.
    out = !(eUseTrigger.Get() && UsableNow(eUseTrigger, &conditions) && conditions);
  }
  void OnGetSpeakVoice(ScriptReply<int32_t> out) { out = Property(p::kSpeakVoice).Get(); }
  void OnSetSpeakVoice(int32_t iSpeakVoice) { Property(p::kSpeakVoice) = iSpeakVoice; }
  void OnDelay() { HANDLER_SEND(BehaviorHandlerOf(*this), kDelay); }
  void OnSetAIState(int32_t) {}

  // --- Combat commands handed to the logic.
  template <const Msg<void()>* M>
  void ForwardToLogic() {
    // The message is a template argument, so the handlers below need only name what they pass on.
    // A place holder has no logic, and the command is dropped instead of being kept for later.
    if (!IsPlaceHolder(*this)) HANDLER_SEND(Logic(*this), *M);
  }
  void OnAttackFast() { ForwardToLogic<&kAttackFast>(); }
  void OnCounterAttack() { ForwardToLogic<&kCounterAttack>(); }
  void OnForceBeckoning() { ForwardToLogic<&kForceBeckoning>(); }
  void OnAttackSlow() { ForwardToLogic<&kAttackSlow>(); }
  void OnAttackThrow() { ForwardToLogic<&kAttackThrow>(); }
  void OnAttackStepAround() { ForwardToLogic<&kAttackStepAround>(); }
  void OnStep() { ForwardToLogic<&kStep>(); }
  void OnPerformCombo(EntityRef eCombo, float nTimeout) { HANDLER_SEND(Logic(*this), kPerformCombo, eCombo, nTimeout); }
  void OnDodge() {
    if (IsPlaceHolder(*this)) return;
    // For one second OnSetMovement ignores the behaviour's steering, so the dodge isn't redirected
    // halfway. Players keep control of their movement.
    if (!IsPlayer(*this)) Property(p::kIgnoreMovementUntil) = WorldLibGameTime() + 1.0f;
    HANDLER_SEND(Logic(*this), kDodge);
  }
  // The time is stored before the logic is told, so the block starts with its duration known.
  // UpdateAnimationValues counts it down; an untimed block passes 0.
  void Block(float seconds) {
    if (IsPlaceHolder(*this)) return;
    HANDLER_CALL(animationlib::kSetAnimationValue, AnimCtrl(*this), kValueBlockTime, seconds);
    HANDLER_SEND(Logic(*this), kBlock);
  }
  void OnBlock() { Block(0.0f); }
  void OnBlockTimed(float nSeconds) { Block(nSeconds); }
  // The current animation is cut off by forcing combat idle, since a running attack could
  // otherwise hold back the defence. The command then goes through the character's own handler and
  // not straight to the logic, so the extra steps of OnDodge and Block apply too.
  void ForceDefence(EntityRef eTarget, const Msg<void()>& defence) {
    if (IsPlaceHolder(*this)) return;
    HANDLER_SEND(AnimCtrl(*this), kForceAnimAlways, kStateCombatIdle, -1.0f, -1.0f);
    Property(p::kNextAttackTarget) = eTarget;
    HANDLER_SEND(Me(), defence);
  }
  void OnForceBlock(EntityRef eTarget) { ForceDefence(eTarget, kBlock); }
  void OnForceDodge(EntityRef eTarget) { ForceDefence(eTarget, kDodge); }
  void OnForceCounterAttack(EntityRef eTarget) {
    if (IsPlaceHolder(*this)) return;
    // The logic's message carries no target, so the target has to be stored before it is sent.
    Property(p::kNextAttackTarget) = eTarget;
    HANDLER_SEND(Logic(*this), kLogicForceCounterAttack);
  }
  void OnDelayedCounterAttack(float nDelay, EntityRef eTarget) {
    if (IsPlaceHolder(*this)) return;
    // Only noted here. DelayedCounter counts the time down in the active frame and checks slope
    // and height when it fires; a second request before that replaces the first.
    Property(p::kDelayCounterTime) = nDelay;
    Property(p::kDelayCounterTarget) = eTarget;
  }
  void OnBreakOffAttack();
  // The first message asks the character whether it can pay for the attack, the second starts it.
  // Keeping the question in a handler lets the interface ask it without starting anything.
  template <const Msg<bool()>* Ready, const Msg<void()>* Action>
  void SpecialAttack() {
    if (IsPlaceHolder(*this)) return;
    bool ready = false;
    HANDLER_ASK(ready, Me(), *Ready);
    if (ready) HANDLER_SEND(Logic(*this), *Action);
  }
  void OnAttackBullRush() {
    if (IsPlaceHolder(*this)) return;
    bool ready = false;
    HANDLER_ASK(ready, Me(), kAttackBullRushReady);
    if (!ready) return;
    HANDLER_SEND(Logic(*this), kAttackCharge);
    // Sent right after the charge has begun, so the animation has a distance before the next frame
    // would supply one.
    HANDLER_CALL(kSendBullRushDataToAnimationCtrl);
  }
  void OnAttackUberRage() { SpecialAttack<&kAttackUberRageReady, &kUberRage>(); }
  void OnAttackStunGrenade() { SpecialAttack<&kAttackStunGrenadeReady, &kAttackGrenade>(); }
  void OnAttackElectrifyArmor() { SpecialAttack<&kAttackElectrifyArmorReady, &kAttackElectrifyArmor>(); }
  void OnElectrifiedArmorHit(ScriptReply<bool> out, Vector vPos) {
    out = false;
    if (IsPlaceHolder(*this)) return;
    bool hit = false;
    HANDLER_ASK(hit, Logic(*this), kElectrifiedArmorHit, vPos);
    out = hit;
  }

  // --- Readiness and state queries.
  float Special(const ScriptNamedProperty<float>& cost) const { return PropertyOf(SpecialDef(*this), cost).Get(); }
  // The two heroes draw on different stores: rage for bull rush and uber rage, electrify power for
  // the grenade and the armour. The costs come from the special definition, except for uber rage,
  // which always asks for 1.
  void OnAttackBullRushReady(ScriptReply<bool> out) { out = Property(p::kRage) >= Special(kSpecialRageCost); }
  void OnAttackUberRageReady(ScriptReply<bool> out) { out = Property(p::kRage) >= 1.0f; }
  void OnAttackStunGrenadeReady(ScriptReply<bool> out) { out = Property(p::kElectrifyPower) >= Special(kSpecialGrenadeCost); }
  void OnAttackElectrifyArmorReady(ScriptReply<bool> out) { out = Property(p::kElectrifyPower) >= Special(kSpecialArmorCost); }
  void OnIsThrowing(ScriptReply<bool> out) { out = ReverseDirection(*this); }
  // A place holder or a missing state answers false for any of the special cases asked about here.
  bool CurrentSpecial(int32_t special) const {
    return !IsPlaceHolder(*this) && SpecialHandling(*this, CurrentLogicState(*this)) == special;
  }
  void OnIsSteppingAround(ScriptReply<bool> out) { out = CurrentSpecial(kSpecialStepAround); }
  void OnIsDodging(ScriptReply<bool> out) { out = CurrentSpecial(kSpecialDodge); }
  void OnIsBlocking(ScriptReply<bool> out) { out = CurrentSpecial(kSpecialBlock); }
  // A state that resends a punch counts as an attack even if its attack flag isn't set.
  bool IsAttackState(const EntityRef& state) const {
    return state.Get() && (PropertyOf(state, kAnimStateIsAttackState).Get() ||
                           SpecialHandling(*this, state) == kSpecialResendPunch);
  }
  void OnIsAttacking(ScriptReply<bool> out) {
    // Needs a target as well as an attacking state. A character that strikes at nothing is in an
    // attack state without attacking, which the next query reports.
    out = !IsPlaceHolder(*this) && Property(p::kAttackTarget).Get().Get() && IsAttackState(CurrentLogicState(*this));
  }
  void OnIsInAttackState(ScriptReply<bool> out) {
    out = false;
    if (IsPlaceHolder(*this)) return;
    EntityRef state;
    // Takes the state from the animation control, that is the one being played, and not the one
    // the logic has stored.
    HANDLER_ASK(state, AnimCtrl(*this), kGetAnimationStateEntity);
    out = IsAttackState(state);
  }
  void OnIsInCombat(ScriptReply<bool> out) {
    bool combat = false;
    HANDLER_ASK(combat, WorldLibCombatOrchestrator(), kOrchestratorIsInCombat, Me());
    out = combat;
  }
  void OnIsStunned(ScriptReply<bool> out) { out = Property(p::kStunTimeLeft) > 0.0f; }
  void OnIsStunnedOrProne(ScriptReply<bool> out) {
    bool stunned = false, prone = false;
    HANDLER_ASK(stunned, Me(), kIsStunned);
    HANDLER_ASK(prone, Me(), kIsProne);
    out = stunned || prone;
  }
  void OnIsReadyToAttack(ScriptReply<bool> out) {
    bool attacking = false, stunned = false, prone = false, dead = false;
    HANDLER_ASK(attacking, Me(), kIsAttacking);
    HANDLER_ASK(stunned, Me(), kIsStunned);
    HANDLER_ASK(prone, Me(), kIsProne);
    HANDLER_ASK(dead, Me(), kIsDead);
    // Any one of the four answers is enough to refuse. They start out false, so a question that
    // nobody answers doesn't block the attack.
    out = !(attacking || stunned || prone || dead);
  }
  void OnAnimationIsImmuneToAttacks(ScriptReply<bool> out, EntityRef eRequester);
  void OnAnimationRepelsAI(ScriptReply<bool> out) {
    EntityRef state;
    HANDLER_ASK(state, AnimCtrl(*this), kGetAnimationStateEntity);
    out = state.Get() && PropertyOf(state, kAnimStateRepelAIs).Get();
  }
  void OnIsInteractive(ScriptReply<bool> out) {
    out = false;
    const EntityRef player = PlayerCtrl(*this);
    // Only a character whose player currently has input can be interactive. Rage and electrify
    // power change over time under this condition, so both stand still during scenes without
    // control.
    if (!player.Get() || !PropertyOf(player, kPlayerInputActive).Get()) return;
    bool immune = false;
    HANDLER_ASK(immune, Logic(*this), kIsImmune);
    out = !immune;
  }
  void OnMayBeAttacked(ScriptReply<bool> out, EntityRef eRequester) {
    out = false;
    // Without a current logic state the character cannot be attacked, which covers place holders.
    if (!CurrentLogicState(*this).Get()) return;
    bool immune = false;
    HANDLER_ASK(immune, Me(), kAnimationIsImmuneToAttacks, eRequester);
    out = !immune;
  }

  // --- Counters and state changes.
  void OnAddRage(float nRage);
  void OnExtentRageHangtime() {
    // Rage begins to cool down only after this time. OnAddRage sends the message on each gain, so
    // the wait starts anew with it.
    Property(p::kRageHangTime) = WorldLibGameTime() + Special(kSpecialRageHangTime);
  }
  void OnAddElectrifyPower(float nPower) {
    // Limited first from below and then from above. With no ability unlocked the maximum is 0, and
    // the power stays at 0 however much is added.
    const float power = std::fmax(Property(p::kElectrifyPower).Get() + nPower, 0.0f);
    Property(p::kElectrifyPower) = std::fmin(power, Property(p::kMaxElectrifyPower).Get());
  }
  void OnAbilityUnlocked();
  void OnSetStunTime(float nStunTime) {
    // Stun applies only to AI characters other than the underboss. The countdown in Stun() uses
    // the same handler, so the last step may leave a slightly negative value, which reads as not
    // stunned.
    if (!IsUnderboss(*this) && !IsPlayer(*this)) Property(p::kStunTimeLeft) = nStunTime;
  }
  void OnSetPushBackData(Vector vPushBackSpeed, float nPushBackTime) {
    Property(p::kPushBackSpeed) = Vector(vPushBackSpeed.x, 0.0f, vPushBackSpeed.z);
    Property(p::kPushBackTime) = 0.0f;
    Property(p::kPushBackDecay) = 0.0f;
    // Very short pushes are dropped, since the decay is one divided by the time and would grow
    // without limit. A push of 0.5 s gives a decay of 2 per second, so the weight goes from 1 to 0
    // in that half second.
    if (nPushBackTime > 0.01f) {
      Property(p::kPushBackTime) = 1.0f;
      Property(p::kPushBackDecay) = 1.0f / nPushBackTime;
    }
  }
  // Only a request. The active frame carries it out in Aggression(), so the message can be sent
  // from within damage handling at little cost.
  void OnSetAggressiveMessage() { Property(p::kSetAggressive) = true; }
  void OnIWillHitYou(EntityRef eEnemy) {
    const ScriptList<EntityRef> attackers = Property(p::kAttackerList);
    // An attacker is listed once, however often it announces itself. The time is renewed with each
    // announcement.
    if (attackers.Find(eEnemy) < 0) attackers.PushBack(eEnemy);
    Property(p::kEnemyDodgeTime) = WorldLibGameTime();
  }
  void OnIWillDodgeYou(EntityRef eEnemy) {
    // Matters only if the dodging enemy is the one being attacked; otherwise the attack goes on.
    if (!eEnemy.Get() || !Same(Property(p::kAttackTarget).Get(), eEnemy)) return;
    // The target is dropped and remembered as the dodged enemy, and the combo ends, so the next
    // blow isn't still directed at the place the enemy has left.
    Property(p::kAttackTarget) = EntityRef();
    Property(p::kDodgeEnemy) = eEnemy;
    HANDLER_SEND(Logic(*this), kKillCombo);
    bool signedIn = false;
    HANDLER_CALL_FOR(signedIn, characterlib::kIsCharacterTheSignedInPlayer, eEnemy);
    // The achievement goes to the one who dodged, which is the enemy of this character.
    if (signedIn) {
      HANDLER_SEND(PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAchievementCtrl).Get(),
                   kDodgeOrBlockBySignedInPlayer);
    }
  }
  void OnDoRecoil(int32_t iDamagePos) {
    // Recoil moves a player's camera, so characters without a player have nothing to move.
    if (!IsPlayer(*this) || IsPlaceHolder(*this)) return;
    EntityRef camera;
    HANDLER_ASK(camera, PlayerCtrl(*this), kGetCamera);
    HANDLER_SEND(camera, kStartRecoilModifiers, RecoilStrength(iDamagePos));
  }
  void OnSetWeapon(int32_t iWeaponType);
  // Letting go of the weapon doesn't delete it. The weapon gets a velocity to leave with, and the
  // root merely forgets it.
  void DetachWeapon(const Vector& velocity) {
    const EntityRef weapon = Property(p::kWeapon).Get();
    if (!weapon.Get()) return;
    HANDLER_SEND(weapon, kDetach, velocity);
    Property(p::kWeapon) = EntityRef();
  }
  void OnForceDropWeapon(ScriptReply<EntityRef> out) {
    const EntityRef weapon = Property(p::kWeapon).Get();
    // Answered before the reference is cleared, so the caller can go on working with the dropped
    // weapon. Null means the hands were empty.
    out = weapon;
    if (!weapon.Get()) return;
    HANDLER_SEND(weapon, kDetach, Vector(0.0f, 0.0f, 0.0f));
    HANDLER_CALL(worldlib::kSetCollisionGroupForNode, weapon, 5);
    Property(p::kWeapon) = EntityRef();
  }
  void OnYourWeaponBroke(EntityRef eWeapon) {
    // Compared with the weapon in hand, because a message about a weapon given up earlier must not
    // empty the hands.
    if (eWeapon.Get() && Same(Property(p::kWeapon).Get(), eWeapon)) Property(p::kWeapon) = EntityRef();
  }

  // --- Damage and health.
  void OnGiveDamage(ScriptReply<bool> out, CharacterDamageStruct damStruct);
  void HitEffects(CharacterDamageStruct damStruct, bool dead);
  void Killed(CharacterDamageStruct damStruct);
  void Survived(CharacterDamageStruct damStruct);
  void HitReaction(int32_t pose, bool fireOnHead);
  void OnGiveRagdollDamageIncrement(float nDamage, EntityRef eInflictor);
  void OnGiveBlockDamage(EntityRef eInflictor, Vector vPos, Vector vDir);
  void OnHitSoon(EntityRef eInflictor, int32_t iDamagePos, Vector vDir);
  void OnDebugGiveDamage() {
    bool dead = false;
    // Uses no inflictor and the attack id -1, and shows the damage effect. The reply isn't needed,
    // but the function call requires a place for it.
    HANDLER_CALL_FOR(dead, kDecreaseHealth, 10.0f, EntityRef(), -1, true);
  }
  void OnGetHealth(ScriptReply<float> out) { out = Property(p::kHealth).Get(); }
  // Without a max health the fraction is 0, not a division by zero.
  void OnGetHealthFraction(ScriptReply<float> out) {
    const float health = Property(p::kHealth).Get(), maxHealth = MaxHealth(*this);
    out = health == 0.0f || maxHealth == 0.0f ? 0.0f : health / maxHealth;
  }
  void OnIsDead(ScriptReply<bool> out) { out = Property(p::kHealth) <= 0.0f; }
  // Refills the health and nothing else. While the character is in its dead state, that state's
  // own handler answers instead and also starts the rebuild.
  void OnRevive() { Property(p::kHealth) = MaxHealth(*this); }
  void OnSetLowerBound(float nBound) { Property(p::kHealthLowerBound) = nBound; }
  void OnUberkill() { Property(p::kUberKill) = true; }
  void OnYouKilledMe(EntityRef) {
    bool queued = false;
    HANDLER_ASK(queued, SpeakLibSpeakCtrl(), kAddSpeakEvent, kSpeakTauntTargetKilled, DefType(*this), Me());
  }
  void OnGetDamageModifier(ScriptReply<float> out);
  // Answers whether e has rage above 1 (it is in uber rage).
  bool IsUber(const EntityRef& e) const {
    return HasNamed(*this, e, "m_tInRageUberDamageFactor") && PropertyOf(e, kUberFactorOf).Get() > 1.0f;
  }
  // Tolerates inflictors that aren't characters, such as objects, by asking for the property
  // first. Null means no player stands behind the blow.
  EntityRef PlayerOf(const EntityRef& e) const {
    return HasNamed(*this, e, "m_ePlayerCtrl") ? PropertyOf(e, kRootPlayerCtrlOf).Get() : EntityRef();
  }
  // Goes through the receiver's own handler, so the limits, the hang time and the end of uber rage
  // are handled in one place for both attacker and victim.
  void AddRageTo(const EntityRef& e, float rage) { Send(e, kAddRage, rage); }
  EntityRef AchievementCtrl() const {
    return PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAchievementCtrl).Get();
  }
  bool SignedInPlayer(const EntityRef& e) const {
    bool signedIn = false;
    CallFor(signedIn, characterlib::kIsCharacterTheSignedInPlayer, e);
    return signedIn;
  }
  bool SignedInOrSinglePlayer(const EntityRef& e) const {
    bool signedIn = false;
    CallFor(signedIn, characterlib::kIsCharacterTheSignedInPlayerOrSinglePlayer, e);
    return signedIn;
  }
  // A pivot node's world position, else an actor's position.
  Vector CameraPosition(const EntityRef& camera) const {
    if (HasNamed(*this, camera, "worldPos")) return PropertyOf(camera, kWorldPosProperty).Get();
    return HasNamed(*this, camera, "position") ? PropertyOf(camera, kActorPosition).Get() : Vector(0.0f, 0.0f, 0.0f);
  }
  // The multiplier, the flag and the start time belong together. The active frame or the dead
  // state ends the effect after 0.4 s and uses all three to decide whether it is still this
  // character's.
  void StartSlowMotion() {
    HANDLER_CALL(worldlib::kSetTimeMultiplier, Property(p::kSlowMotionMultiplier).Get());
    Property(p::kSlowMotionActive) = true;
    Property(p::kSlowMotionStartTime) = WorldLibSlowMotionTime();
  }

  // --- Animation partner, slave mode, specific animations, play positions.
  bool InSlaveMode() {
    bool slave = false;
    Ask(slave, Me(), kIsInSlaveMode);
    return slave;
  }
  void OnGotoSlaveMode(int32_t iAnimState, EntityRef eTempBlendSrc);
  void OnLeaveSlaveMode(EntityRef eRequester);
  void OnIsInSlaveMode(ScriptReply<bool> out) {
    bool slave = false;
    HANDLER_ASK(slave, AnimCtrl(*this), kIsInSlaveMode);
    out = slave;
  }
  void OnSlaveStopped() { HANDLER_SEND(Physics(*this), kSlaveStopped); }
  void OnRequestMeAsDualAnimationPartner(EntityRef eAnimCtrl);
  void OnUpdateAnimdataPartnerModel() {
    if (!IsPlaceHolder(*this)) HANDLER_CALL(kUptateAnimationDataAnimPartner);
  }
  void OnSendAttackDistToAnimationCtrl() {
    if (!IsPlaceHolder(*this)) HANDLER_CALL(kSendAttackDistToAnimationCtrlFn);
  }
  void OnPlaySpecificAnim(EntityRef eInteract1, EntityRef eInteract2, EntityRef, int32_t iMyAnimState);
  void OnBreakLoop() { HANDLER_CALL(animationlib::kFireAnimationAction, AnimCtrl(*this), kActionBreakLoop); }
  void OnOverridePlayPos(bool tOverride) { PropertyOf(Property(p::kAnimationData).Get(), kAnimDataOverridePlayPos) = tOverride; }
  void OnSetAnimationPlayPos(float nPlayPos) {
    // Written to the animation data and also passed to the control, so both show the same position
    // at once.
    PropertyOf(Property(p::kAnimationData).Get(), kAnimDataPlayPos) = nPlayPos;
    HANDLER_CALL(animationlib::kSetAnimationPlayPos, AnimCtrl(*this), nPlayPos);
  }
  void OnGetPlayPos(ScriptReply<float> out) {
    const EntityRef data = Property(p::kAnimationData).Get();
    // Only these three data types carry a play position; for any other the answer is 0.
    const bool known = HasScriptNamed(*this, data, "AnimationTransition") || HasScriptNamed(*this, data, "AnimationData") ||
                       HasScriptNamed(*this, data, "AnimationEvent");
    out = known ? PropertyOf(data, kAnimDataPlayPos).Get() : 0.0f;
  }
};

// The place-holder state: no sub-systems until the LOD controller asks for
// ACTIVE.
struct PlaceholderState : CR::Block<PlaceholderState> {
  // The level is handed over by whoever enters the state. SetLODLevel receives it in the body,
  // which allows entering with the deleted or the disabled level.
  SCRIPT_ARG(int32_t, iStateLODLevel);
  int Body() {
    SCRIPT_BEGIN;
    {
      // Leaves the library's list of characters before anything is torn down. The braces end the
      // locals ahead of the first script step.
      const ScriptList<EntityRef> characters = CharacterList(*this);
      const int32_t index = characters.Find(EntityRef(Self()));
      if (index >= 0) characters.Erase(index);
    }
    // The flag is set before the event goes out, so a listener that asks already sees a place
    // holder. The nodes are deleted only in the call after that.
    Property(p::kIsPlaceHolder) = true;
    SCRIPT_SEND(GameEventLibGameEventCtrl(), kBroadcastGameEvent, kEventPlaceholdedOut, EntityRef(Self()), 0, 0.0f, EntityRef());
    SCRIPT_CALL(kSetLODLevel, iStateLODLevel.Get());
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnSetLodLevel(int32_t iLODLevel) {
    // A dead character isn't activated, whatever level is asked for; it would have to be revived
    // first. In the other cases the level is only recorded, with the teardown that belongs to it.
    if (Property(p::kHealth) > 0.0f && iLODLevel > kLodDisabled) {
      HANDLER_ENTER_STATE(ActiveState);
      return;
    }
    HANDLER_CALL(kSetLODLevel, iLODLevel);
  }
};

// The active state: every live character runs one pass of its frame per
// frame (steps 1 to 40 below, a check point between them).
struct ActiveState : CR::Block<ActiveState> {
  // Kept from frame to frame.
  SCRIPT_LOCAL(float, nslidefactor);
  // With the previous value FaceAnchoring detects the moment at which ignoring begins and sets the
  // base heading only then, not throughout.
  SCRIPT_LOCAL(bool, tignorefaceheadinglastframe);
  // Compared by identity with the current state. A change means that a new animation state began,
  // and the base heading is taken again.
  SCRIPT_LOCAL(EntityRef, eanimstatelastframe);
  // The wish after last frame's smoothing. FaceInterpolation averages the new wish of an AI
  // character with it.
  SCRIPT_LOCAL(float, npreffaceheadinglastframe);
  // A smoothed trail of the character's position. Brannock's cloth field is derived from how far
  // the body has moved away from it.
  SCRIPT_LOCAL(Vector, vhistoryworldpos);
  // The stick heading when the stick was last pushed to 0.6 or more, together with the real time
  // since then in the next variable.
  SCRIPT_LOCAL(float, nfullheading);
  SCRIPT_LOCAL(float, nunfulltime);
  // Scales an AI character's turning between 0.2 and 1, so that a large turn starts gently.
  SCRIPT_LOCAL(float, nrotatetime);
  SCRIPT_LOCAL(float, nrotatefadeinfactor);
  // A ramp for turning toward an override target. It grows while there is such a target and
  // returns to 0 when there is none.
  SCRIPT_LOCAL(float, _ntimethrowrotating);
  SCRIPT_LOCAL(CharacterDamageStruct, damstruct);
  // Recomputed every frame.
  SCRIPT_LOCAL(EntityRef, estate);
  // Starts as the preferred speed in Walls, is reduced by walls, pushed objects and facing away,
  // and is finally given to the animation in AnimationDrive.
  SCRIPT_LOCAL(float, nmovespeed);
  SCRIPT_LOCAL(bool, twallcollision);
  // Marks an override entity that was set for this frame alone. RagdollAndSpeed removes it again
  // after the facing steps have used it.
  SCRIPT_LOCAL(bool, toverrideheadinghack);
  // A multiplier on the turn speed. TurnFactor chooses it, and TurnSpeed and FaceTarget may
  // replace it before FaceInterpolation applies it, so the order of those steps decides the
  // result.
  SCRIPT_LOCAL(float, nrotatefactor);
  SCRIPT_LOCAL(int32_t, icharactermode);
  SCRIPT_LOCAL(float, nfaceheadingspeed);
  SCRIPT_LOCAL(bool, tignorefaceheading);
  SCRIPT_LOCAL(float, nrelstickheading);
  // Collects the movement of the frame: the animation's velocity first, then impact slide,
  // push-back and step-around spacing. Move hands the result to the physics.
  SCRIPT_LOCAL(Vector, vanimationvelocity);
  SCRIPT_LOCAL(Vector, vlastpos);
  int Body() {
    SCRIPT_BEGIN;
    {
      const ScriptList<EntityRef> characters = CharacterList(*this);
      // Looks before adding, so entering the state again doesn't list the character twice.
      if (characters.Find(EntityRef(Self())) < 0) characters.PushBack(EntityRef(Self()));
    }
    nslidefactor = 0.0f;
    // Cleared ahead of the build, because DropBuild sets it again if the build fails. In the
    // opposite order a failed build would be marked as active.
    Property(p::kIsPlaceHolder) = false;
    SCRIPT_SEND(GameEventLibGameEventCtrl(), kBroadcastGameEvent, kEventPlaceholdedIn, EntityRef(Self()), 0, 0.0f, EntityRef());
    SCRIPT_CALL(kSetLODLevel, kLodActive);
    // Teleports the character to the place where it already stands. The freshly built physics,
    // visual and headings take over the root's transform this way.
    SCRIPT_SEND(EntityRef(Self()), kTeleport, OwnPos(*this), PropertyOf(EntityRef(Self()), kWorldOrientProperty).Get());
    nslidefactor = 0.0f;
    tignorefaceheadinglastframe = false;
    eanimstatelastframe = EntityRef();
    npreffaceheadinglastframe = Property(p::kFaceHeading).Get();
    vhistoryworldpos = OwnPos(*this);
    nfullheading = 0.0f;
    // A stick reversal needs at most 0.2 s since the last full push. Starting at 1 keeps the very
    // first push from being taken for one.
    nunfulltime = 1.0f;
    nrotatetime = 0.0f;
    nrotatefadeinfactor = 5.0f;
    _ntimethrowrotating = 0.0f;
    SCRIPT_CALL(animationlib::kSetAnimationValue, AnimCtrl(*this), kValuePelvisStationary, 1.0f);
    // Gives the last valid position a usable value for a character that starts outside the AI
    // mesh.
    Property(p::kLastValidPosition) = PhysicsPosition();
    while (true) {
      // The order of the frame carries data from step to step: health and death first, then the
      // animation inputs, the facing, the animation itself, the velocity it yields, and the move.
      // A step moved forward would work with values of the previous frame.
      SCRIPT_DO(FallOutKill());
      SCRIPT_DO(LastValidPosition());
      SCRIPT_DO(ForcedMovement());
      SCRIPT_DO(ElectrifyPower());
      SCRIPT_DO(Visibility());
      SCRIPT_DO(BullRush());
      SCRIPT_DO(HealthAndDeath());
      SCRIPT_DO(SlowMotion());
      SCRIPT_CALL(kUpdateAnimationValues);
      SCRIPT_DO(AttackerList());
      SCRIPT_DO(Stun());
      SCRIPT_DO(Walls());
      SCRIPT_DO(TurnFactor());
      SCRIPT_DO(CharacterMode());
      SCRIPT_DO(StickFilter());
      SCRIPT_DO(TurnSpeed());
      SCRIPT_DO(FaceAnchoring());
      // While the animation ignores the face heading, neither a target nor the wish may turn the
      // character. The steps after this block still run.
      if (!tignorefaceheading) {
        SCRIPT_DO(FaceTarget());
        SCRIPT_DO(FaceInterpolation());
      }
      SCRIPT_DO(RelativeStick());
      SCRIPT_DO(DirectionCompensation());
      SCRIPT_DO(RagdollAndSpeed());
      SCRIPT_DO(AnimationDrive());
      SCRIPT_DO(AnimationVelocity());
      SCRIPT_DO(VictimBookkeeping());
      SCRIPT_DO(PushBack());
      // Stored only after VictimBookkeeping has compared it, so the comparison there is with the
      // target of the previous frame.
      SCRIPT_DO(Property(p::kLastAttackTarget) = Property(p::kAttackTarget).Get());
      // The physics runs as part of this frame at a fixed place: after the wanted velocity is
      // known, before slaves are placed and the capsule moves.
      SCRIPT_RUN_TASK(Physics(*this));
      SCRIPT_DO(SlavePlacement());
      SCRIPT_DO(StepAroundSpacing());
      SCRIPT_DO(Move());
      SCRIPT_DO(MeasuredMotion());
      SCRIPT_DO(Rage());
      SCRIPT_DO(Aggression());
      SCRIPT_DO(Cloth());
      SCRIPT_DO(PhysicsOrientation());
      SCRIPT_SEND(Visual(*this), kUpdateAnimPoseAndCloth);
      SCRIPT_DO(Counters());
      SCRIPT_DO(DelayedCounter());
      // Kept at the very end, after all steps that may change the preferred heading.
      npreffaceheadinglastframe = Property(p::kPrefFaceHeading).Get();
      Property(p::kOldFaceHeading) = Property(p::kFaceHeading).Get();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // A slow motion this character started ends with the state, unless the
  // whole task is being torn down.
  void OnExit() {
    if (GetTask()->IsAborting() || !Property(p::kSlowMotionActive)) return;
    const float multiplier = PropertyOf(BuiltinValueOf(kSceneValue), kTimeMultiplierProperty).Get();
    // If the scene's multiplier no longer equals this character's value, someone else has changed
    // it since and it is left alone.
    if (multiplier == Property(p::kSlowMotionMultiplier)) Call(worldlib::kSetTimeMultiplier, 1.0f);
  }
  void OnSetLodLevel(int32_t iLODLevel) {
    if (iLODLevel >= kLodActive) return;
    bool allowed = false;
    // The visual may refuse, and the character then stays active; the request isn't stored, so it
    // has to be made again.
    HANDLER_ASK(allowed, Visual(*this), kIsLodAllowed);
    if (allowed) HANDLER_ENTER_STATE(PlaceholderState, iLODLevel);
  }
  void OnForceAutoAlign(float nDistance, float nTime) {
    Property(p::kAutoAlignTime) = WorldLibGameTime() + nTime;
    Property(p::kAutoAlignDistance) = nDistance;
    // The slide starts again from 0, so that the new alignment distance is approached with a fresh
    // ramp instead of a jump.
    nslidefactor = 0.0f;
  }
  void OnUpdate() {}

  // --- Small reads of the frame.
  EntityRef Me() const { return EntityRef(Self()); }
  float Dt() const { return BuiltinValueOf(kTimePassedValue); }
  float Normalize(float angle) const {
    float out = angle;
    CallFor(out, mathlib::kNormalizeAngle, angle);
    return out;
  }
  Vector Direction(float heading) const {
    Vector out(0.0f, 0.0f, 0.0f);
    CallFor(out, mathlib::kToDirection, heading);
    return out;
  }
  float HeadingOfVector(const Vector& v) const { return Heading(*this, v); }
  // Goes through the message and not the C++ handler; a question without an answer counts as no.
  bool AskSelf(const Msg<bool()>& message) {
    bool answer = false;
    Ask(answer, Me(), message);
    return answer;
  }
  int32_t StateSpecial() const { return SpecialHandling(*this, estate.Get()); }
  bool StateMasters() const { return estate.Get().Get() && PropertyOf(estate.Get(), kStateMasterOf).Get() != 0; }
  bool FaceAway() const { return ReverseDirection(*this); }
  EntityRef Partner() const {
    const EntityRef control = AnimCtrl(*this);
    return control.Get() ? PropertyOf(control, animationctrl::kAnimationPartner).Get() : EntityRef();
  }
  // The physics node's position: a pivot node's world position, an actor's
  // position, else the character's own.
  Vector PhysicsPosition() const {
    const EntityRef physics = Physics(*this);
    if (HasNamed(*this, physics, "worldPos")) return PropertyOf(physics, kWorldPosProperty).Get();
    if (HasNamed(*this, physics, "position")) return PropertyOf(physics, kActorPosition).Get();
    return OwnPos(*this);
  }
  EntityRef FirstActor() const {
    // The capsule's actor carries the velocity and the movement type. A physics node without a
    // separate actor is taken as the actor itself.
    const EntityRef physics = Physics(*this);
    return HasNamed(*this, physics, "actor") ? PropertyOf(physics, kActorProperty).Get() : physics;
  }
  EntityRef Ragdoll() const {
    // The articulated body of the visual, which is something other than the capsule behind
    // Physics().
    const EntityRef visual = Visual(*this);
    return HasNamed(*this, visual, "physics") ? PropertyOf(visual, kPhysicsProperty).Get() : EntityRef();
  }
  float Special(const ScriptNamedProperty<float>& value) const { return PropertyOf(SpecialDef(*this), value).Get(); }

  // --- Steps 1 to 23: upkeep, facing and the animation drive.
  void FallOutKill();
  void LastValidPosition();
  void ForcedMovement();
  void ElectrifyPower();
  void Visibility();
  void BullRush();
  void HealthAndDeath();
  void SlowMotion();
  void AttackerList();
  void Stun();
  void Walls();
  void TurnFactor();
  void CharacterMode();
  void StickFilter();
  void TurnSpeed();
  void FaceAnchoring();
  void FaceTarget();
  void FaceInterpolation();
  void RelativeStick();
  void DirectionCompensation();
  void RagdollAndSpeed();
  void AnimationDrive();
  // --- Steps 24 to 39: movement, rage, cloth and counters.
  void AnimationVelocity();
  void VictimBookkeeping();
  void ImpactSlide();
  void PushBack();
  void SlavePlacement();
  void StepAroundSpacing();
  void Move();
  void MeasuredMotion();
  void Rage();
  void Aggression();
  void Cloth();
  void PhysicsOrientation();
  void Counters();
  void DelayedCounter();
};

// The dead state: announces the death, lets the body settle, then keeps a
// hero lying or dismantles an enemy.
struct DeadState : CR::Block<DeadState> {
  // Set when the level of detail drops below active. The countdown then runs even though the body
  // is still moving.
  SCRIPT_LOCAL(bool, binstadeath);
  // The body has to lie still for these 3 s without a break. The second countdown below is never
  // renewed and ends the loop after 30 s, so a body that keeps twitching cannot hold the state
  // forever.
  SCRIPT_LOCAL(float, ncountdown);
  SCRIPT_LOCAL(bool, tabovekill);
  SCRIPT_LOCAL(float, nubercountdown);
  SCRIPT_LOCAL(float, nragdollvelocity);
  SCRIPT_LOCAL(EntityRef, ehead);
  SCRIPT_LOCAL(EntityRef, eheadanim);
  SCRIPT_LOCAL(EntityRef, eheadchar);
  SCRIPT_LOCAL(EntityRef, echild);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_DO(AnnounceDeath());
    binstadeath = false;
    Property(p::kHealth) = 0.0f;
    // The capsule is switched off for the settling phase; from here the ragdoll's motion is what
    // is observed.
    PropertyOf(Physics(*this), kEnabledProperty) = false;
    if (Property(p::kCombatOrchestratorIndex) > -1) {
      SCRIPT_SEND(WorldLibCombatOrchestrator(), kUnregisterSelf, EntityRef(Self()));
    }
    if (BehaviorHandlerOf(*this).Get()) {
      // Stops the behaviour while the handler still exists. For an enemy the whole fragment is
      // deleted later, for a hero it stays and OnRevive chooses behaviour 0 again.
      SCRIPT_SEND(BehaviorHandlerOf(*this), kSetRootBehavior, -1);
    }
    SCRIPT_DO(DropWeapon());
    SCRIPT_SEND(Visual(*this), kResetCollisionGroup, true);
    if (Property(p::kUberKill)) {
      // An uber kill, such as falling out of the level, shows no slow motion. A running one is
      // ended at once and the start time is moved out of reach.
      Property(p::kSlowMotionStartTime) = WorldLibSlowMotionTime() + 100000.0f;
      Property(p::kSlowMotionActive) = false;
      if (SceneMultiplierIsOurs()) SCRIPT_CALL(worldlib::kSetTimeMultiplier, 1.0f);
    }
    ncountdown = 3.0f;
    tabovekill = AboveKillHeight();
    nubercountdown = 30.0f;
    // Three ways out: the body has settled, the overall limit is reached, or the character became
    // a place holder in the meantime.
    while (ncountdown > 0.0f && nubercountdown > 0.0f && !Property(p::kIsPlaceHolder)) {
      SCRIPT_DO(Settle());
      SCRIPT_WAIT_FRAME();
      // Asked again after the wait, because the body may have fallen below the limit during the
      // frame.
      tabovekill = AboveKillHeight();
    }
    Property(p::kSlowMotionStartTime) = WorldLibSlowMotionTime() + 100000.0f;
    // Ends slow motion that is still running when the loop is left early, again only if the
    // scene's multiplier is this character's.
    if (SceneMultiplierIsOurs() && Property(p::kSlowMotionActive)) {
      Property(p::kSlowMotionActive) = false;
      SCRIPT_CALL(worldlib::kSetTimeMultiplier, 1.0f);
    }
    // A hero is kept as it is, with its sub-systems, until another state is entered; OnRevive does
    // that. The steps below are for enemies.
    if (AnswersHero()) {
      while (true) SCRIPT_WAIT(-1.0f);
    }
    SCRIPT_SEND(Ragdoll(), kSetEnabled, false);
    // Set before the event, as in the place-holder state, so other characters drop their
    // references to this one and see it as no longer available.
    Property(p::kIsPlaceHolder) = true;
    SCRIPT_SEND(GameEventLibGameEventCtrl(), kBroadcastGameEvent, kEventSubsystemsDeleting, EntityRef(Self()), 0, 0.0f, EntityRef());
    ehead = HeadCtrlOf(*this);
    if (ehead.Get().Get()) {
      SCRIPT_SEND(ehead.Get(), kSetAnims);
    }
    // Three frames pass between the message to the head and the moment its animation control is
    // switched off.
    SCRIPT_WAIT_FRAME();
    SCRIPT_WAIT_FRAME();
    SCRIPT_WAIT_FRAME();
    if (ehead.Get().Get()) {
      SCRIPT_ASK(eheadanim, ehead.Get(), kGetAnimationCtrl);
      PropertyOf(eheadanim.Get(), kEnabledProperty) = false;
      // The head's script stops and its character is frozen, so the head keeps its last pose
      // without costing further updates.
      PropertyOf(ehead.Get(), kRunScriptProperty) = false;
      SCRIPT_ASK(eheadchar, ehead.Get(), kGetHeadCharacter);
      PropertyOf(eheadchar.Get(), kFreezeProperty) = true;
    }
    // Deletes physics, brain, behaviour and logic but not the model, so the body remains in the
    // scene.
    SCRIPT_CALL(kDeleteCharacterRootFragment);
    echild = PropertyOf(Property(p::kModelFragment).Get(), kFirstLogicalChildProperty).Get();
    while (echild.Get().Get()) {
      SCRIPT_SEND(echild.Get(), kTerminate);
      // Each child of the model fragment is terminated. After that the visual only stops its
      // script, the head character is left alone because it is already frozen, and the remaining
      // children are disabled. Disabling the first two would make the body or its head disappear.
      if (Same(echild.Get(), Visual(*this))) {
        PropertyOf(echild.Get(), kRunScriptProperty) = false;
      } else if (!Same(echild.Get(), eheadchar.Get())) {
        PropertyOf(echild.Get(), kEnabledProperty) = false;
      }
      echild = PropertyOf(echild.Get(), kNextLogicalSiblingProperty).Get();
    }
    // The level-of-detail control must not send this character further levels, since it has no
    // sub-systems left to switch.
    SCRIPT_SEND(LodCtrl(*this), kUnregisterEnemy, EntityRef(Self()));
    SCRIPT_WAIT(-1.0f);
    SCRIPT_CALL(kDeleteSubSystems);
    Property(p::kIsPlaceHolder) = true;
    SCRIPT_WAIT_FRAME();
    SCRIPT_WAIT_FRAME();
    SCRIPT_WAIT_FRAME();
    SCRIPT_SEND(LodCtrl(*this), kUnregisterEnemy, EntityRef(Self()));
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void AnnounceDeath() {
    bool queued = false;
    Ask(queued, SpeakLibSpeakCtrl(), kAddSpeakEvent, kSpeakDeath, DefType(*this), EntityRef(Self()));
  }
  void DropWeapon() {
    EntityRef dropped;
    Ask(dropped, EntityRef(Self()), kForceDropWeapon);
  }
  bool AnswersHero() {
    int32_t playable = -1;
    // Asked through the message, which replies -1 for an enemy; the same value stands when nobody
    // answers.
    Ask(playable, EntityRef(Self()), kGetPlayableType);
    return playable != -1;
  }
  bool SceneMultiplierIsOurs() const {
    // Exact equality is intended, because the scene's value was set from this very property.
    return PropertyOf(BuiltinValueOf(kSceneValue), kTimeMultiplierProperty).Get() == Property(p::kSlowMotionMultiplier).Get();
  }
  // Above the kill-height node, or above -100 m without one.
  bool AboveKillHeight() const {
    const EntityRef kill = WorldLibKillHeight();
    const float y = OwnPos(*this).y;
    return kill.Get() ? WorldPos(*this, kill).y <= y : y >= -100.0f;
  }
  EntityRef Ragdoll() const {
    const EntityRef visual = Visual(*this);
    return HasNamed(*this, visual, "physics") ? PropertyOf(visual, kPhysicsProperty).Get() : EntityRef();
  }
  // One frame of the settling loop.
  void Settle() {
    const EntityRef self = EntityRef(Self()), visual = Visual(*this);
    // The animation is updated even if it would otherwise be skipped, so the body doesn't freeze
    // in the middle of its fall.
    PropertyOf(AnimCtrl(*this), animationctrl::kForceUpdate) = true;
    // The same 0.4 s rule as in the active frame, repeated here because the active steps no longer
    // run.
    if (WorldLibSlowMotionTime() - Property(p::kSlowMotionStartTime).Get() > 0.4f && SceneMultiplierIsOurs() &&
        Property(p::kSlowMotionActive)) {
      Property(p::kSlowMotionActive) = false;
      Property(p::kSlowMotionStartTime) = WorldLibSlowMotionTime() + 100000.0f;
      HANDLER_CALL(worldlib::kSetTimeMultiplier, 1.0f);
    }
    Vector velocity(0.0f, 0.0f, 0.0f);
    HANDLER_CALL_FOR(velocity, characterlib::kGetRagdollMeanVelocity, Ragdoll());
    nragdollvelocity = velocity.Length();
    // The root's node is carried along with the pelvis, so its position, which also decides about
    // the kill height, stays with the body.
    if (Property(p::kRagdollDriven)) {
      Vector pelvis = OwnPos(*this);
      HANDLER_ASK(pelvis, visual, kGetRagdollPelvisPosition);
      PropertyOf(self, kWorldPosProperty) = pelvis;
    }
    if (!Property(p::kIsPlaceHolder)) {
      HANDLER_CALL(kUpdateAnimationValues);
      HANDLER_SEND(visual, kUpdateAnimation, 0.0f, 0.0f, kModeDead);
    }
    // Below 0.1 m/s the body counts as lying still. Any faster frame sets the countdown back to 3
    // s, unless the level of detail dropped or the body fell below the limit.
    if (nragdollvelocity < 0.1f || binstadeath || !tabovekill) {
      ncountdown = ncountdown - BuiltinValueOf(kTimePassedValue);
    } else {
      ncountdown = 3.0f;
    }
    nubercountdown = nubercountdown - BuiltinValueOf(kTimePassedValue);
  }
  void OnSetLodLevel(int32_t iLODLevel) {
    // A drop in the level of detail doesn't leave the state at once. It only lets the countdown
    // run to its end.
    if (iLODLevel < kLodActive) binstadeath = true;
  }
  void OnRevive() {
    // The health has to come first, since the place-holder state activates only characters with
    // health above 0. Entering it with the deleted level removes what is left, and the next
    // request builds the character anew.
    Property(p::kHealth) = MaxHealth(*this);
    if (BehaviorHandlerOf(*this).Get()) HANDLER_SEND(BehaviorHandlerOf(*this), kSetRootBehavior, 0);
    HANDLER_ENTER_STATE(PlaceholderState, kLodDeleted);
  }
};

// --- The active frame, steps 1 to 23.

// 1. Below the kill-height node the character dies at once.
void ActiveState::FallOutKill() {
  const EntityRef kill = WorldLibKillHeight();
  // Without a kill-height node in the level the character cannot fall out, as far as this step is
  // concerned.
  if (!kill.Get() || WorldPos(*this, kill).y <= OwnPos(*this).y) return;
  ScriptFunctionLocal<CharacterDamageStruct> fresh;
  // Starts from a newly made struct, so inflictor, pose and stun have their default values and
  // nothing of an earlier blow is left.
  damstruct = fresh.Get();
  damstruct->nDamage() = 100000.0f;
  // Sent before the damage, so the dead state already finds the flag when it decides about slow
  // motion.
  HANDLER_SEND(Me(), kUberkill);
  bool taken = false;
  HANDLER_ASK(taken, Me(), kGiveDamage, damstruct.Get());
}

// 2. The last position on the AI mesh, and when it was left.
void ActiveState::LastValidPosition() {
  const EntityRef world = WorldLibAIWorld();
  // Levels without an AI world have no mesh to test, and the position then keeps its starting
  // value.
  if (!world.Get()) return;
  const Vector at = PhysicsPosition();
  bool inside = false;
  HANDLER_ASK(inside, world, kIsInsideMesh, at);
  if (inside) {
    Property(p::kLastValidPosition) = at;
    Property(p::kLeftAIMeshTime) = -1.0f;
  } else if (Property(p::kLeftAIMeshTime) == -1.0f) {
    // Recorded only on the first frame outside, which the -1 in the condition ensures. The
    // difference to the current time thus tells how long the character has been off the mesh.
    Property(p::kLeftAIMeshTime) = WorldLibGameTime();
  }
}

// 3. Forced movement runs out (at once in combat).
void ActiveState::ForcedMovement() {
  Property(p::kForcedMovementTime) = std::fmax(Property(p::kForcedMovementTime).Get() - Dt(), 0.0f);
  // Combat sets the time to 0, and the line after it then restores the factor in the same frame.
  if (AskSelf(kIsInCombat)) Property(p::kForcedMovementTime) = 0.0f;
  if (Property(p::kForcedMovementTime) == 0.0f) Property(p::kForcedSpeedFactor) = 1.0f;
  // Not connected with forced movement; the combo timing simply advances once per frame at this
  // point.
  HANDLER_SEND(Logic(*this), kUpdateComboTiming);
}

// 4. Brannock's electrify power recharges and his shield discharges.
void ActiveState::ElectrifyPower() {
  if (Property(p::kCharacterType) != kTypeBrannock || !AskSelf(kIsInteractive)) return;
  const float recharge = Special(kSpecialRechargeTime), discharge = Special(kSpecialShieldDischargeTime);
  // No recharging while blocking. With a recharge time of 20 s the store gains 0.05 per second, so
  // 1.0 takes the full 20 s. The test for a time above 0 avoids the division by zero.
  if (SpecialHandling(*this, CurrentLogicState(*this)) != kSpecialBlock && recharge > 0.0f) {
    HANDLER_SEND(Me(), kAddElectrifyPower, Dt() / recharge);
  }
  // Works on the shield's own time and runs also while blocking.
  if (discharge > 0.0f) Property(p::kElectrifyTime) = std::fmax(Property(p::kElectrifyTime).Get() - Dt() / discharge, 0.0f);
}

// 5. The visual and the head character show as the root does.
void ActiveState::Visibility() {
  const bool visible = PropertyOf(Me(), kVisible).Get();
  // The flag is copied each frame, so hiding the root is enough to hide the body and a separate
  // head.
  PropertyOf(Visual(*this), kVisible) = visible;
  const EntityRef head = HeadCtrlOf(*this);
  if (!head.Get()) return;
  EntityRef headCharacter;
  HANDLER_ASK(headCharacter, head, kGetHeadCharacter);
  if (headCharacter.Get()) PropertyOf(headCharacter, kVisible) = visible;
}

// 6. An aggressive AI character may charge a target 5 to 12 m away.
void ActiveState::BullRush() {
  const bool bull = SpecialHandling(*this, CurrentLogicState(*this)) == kSpecialBullMove;
  // Players start their charge themselves, and a calm character or one already charging doesn't
  // start another.
  if (IsPlayer(*this) || Property(p::kStateOfMind) != 1 || bull) return;
  if (AskSelf(kIsStunned) || AskSelf(kIsDead) || AskSelf(kIsProne)) return;
  EntityRef target;
  HANDLER_ASK(target, HandlerReference(*this, BehaviorHandlerOf(*this), kHandlerPerception), kPerceptionGetTarget);
  if (!target.Get()) return;
  const float length = Distance(WorldPos(*this, target), OwnPos(*this));
  // Too near leaves no room for a run-up, too far would end before the target. The bounds
  // themselves are excluded.
  if (!(length > 5.0f && length < 12.0f)) return;
  float r = 1.0f;
  HANDLER_CALL_FOR(r, kRandNumberBuiltin);
  // Drawn once per frame. With an even draw between 0 and 1, one frame in fifty starts the charge
  // on average, so the wait depends on the frame rate. The default of 1 means no charge.
  if (r >= 0.02f) return;
  Property(p::kNextAttackTarget) = target;
  HANDLER_SEND(Logic(*this), kAttackCharge);
  HANDLER_CALL(kSendBullRushDataToAnimationCtrl);
}

// 7. A dead character shows dead until its visual is ready, then leaves.
void ActiveState::HealthAndDeath() {
  const EntityRef control = AnimCtrl(*this);
  // Reset in each frame, so a changed playing speed lasts only as long as it is set again.
  PropertyOf(control, animationctrl::kSpeedFactor) = 1.0f;
  if (Property(p::kHealth) > 0.0f) {
    HANDLER_CALL(kUpdateHealth);
    return;
  }
  // Until the visual has switched to its ragdoll, the active frame keeps running and drives the
  // dying animation; the dead state expects the ragdoll to exist.
  PropertyOf(control, animationctrl::kForceUpdate) = true;
  const EntityRef visual = Visual(*this);
  HANDLER_SEND(visual, kUpdateAnimation, 0.0f, 0.0f, kModeDead);
  if (ByName(visual, charactervisual::kIsInRagdollMode).Get()) HANDLER_ENTER_STATE(DeadState);
}

// 8. Hit slow motion ends after 0.4 s of the slow-motion clock.
void ActiveState::SlowMotion() {
  const float now = WorldLibSlowMotionTime();
  const float multiplier = PropertyOf(BuiltinValueOf(kSceneValue), kTimeMultiplierProperty).Get();
  // The three conditions are time, ownership and activity. If another value stands in the scene,
  // this character leaves it and also keeps its flag.
  if (now - Property(p::kSlowMotionStartTime).Get() <= 0.4f || Property(p::kSlowMotionMultiplier) != multiplier ||
      !Property(p::kSlowMotionActive)) {
    return;
  }
  Property(p::kSlowMotionStartTime) = now + 100000.0f;
  Property(p::kSlowMotionActive) = false;
  HANDLER_CALL(worldlib::kSetTimeMultiplier, 1.0f);
}

// 10. Attackers that turned to another target or left are dropped.
void ActiveState::AttackerList() {
  const ScriptList<EntityRef> attackers = Property(p::kAttackerList);
  // Goes from the end to the front, so erasing an entry doesn't shift those still to be visited.
  for (int32_t i = attackers.Size() - 1; i >= 0; --i) {
    const EntityRef attacker = attackers[i];
    if (!Same(PropertyOf(attacker, kRootAttackTargetOf).Get(), Self()) || PropertyOf(attacker, kRootPlaceHolderOf).Get()) {
      attackers.Erase(i);
    }
  }
}

// 11. Stun runs out.
void ActiveState::Stun() {
  // Runs through the character's own message, so the exceptions for players and the underboss hold
  // here as well.
  if (Property(p::kStunTimeLeft) > 0.0f) HANDLER_SEND(Me(), kSetStunTime, Property(p::kStunTimeLeft).Get() - Dt());
}

// 12. A player walking into a wall at more than 135 degrees stops.
void ActiveState::Walls() {
  // The wish is copied and only the copy is reduced, so the character starts walking again on its
  // own once the wall is gone.
  nmovespeed = Property(p::kPrefMoveSpeed).Get();
  twallcollision = false;
  const EntityRef physics = Physics(*this);
  if (IsPlayer(*this) && Property(p::kPrefMoveSpeed) > 0.0f) {
    HANDLER_SEND(physics, kDetectWall, Direction(Property(p::kPrefMoveHeading)));
    bool colliding = false;
    HANDLER_ASK(colliding, physics, kIsWallColliding);
    twallcollision = colliding;
    if (colliding) {
      float angle = 0.0f;
      HANDLER_ASK(angle, physics, kGetWallAngle);
      Property(p::kMoveIntoAngle) = angle;
      // The constant is three quarters of pi, or 135 degrees. At smaller angles the player slides
      // along the wall with the speed unchanged.
      if (angle > 2.35619455575943f) nmovespeed = 0.0f;
    }
    // Pushing a dynamic object or a ragdoll costs 70 percent of the speed, in addition to the wall
    // test.
    if (NamedPropertyRef<bool>(physics.Get(), kPhysicsDynamicCollisionId, true).Get()) nmovespeed = nmovespeed * 0.3f;
  }
  // Counts how long the player has been pressing against the wall without a break and falls to 0
  // with the first free frame.
  Property(p::kMoveIntoDuration) = twallcollision ? Property(p::kMoveIntoDuration).Get() + Dt() : 0.0f;
}

// 13. How fast the face may turn in the current animation.
void ActiveState::TurnFactor() {
  toverrideheadinghack = false;
  nrotatefactor = 1.0f;
  estate = CurrentLogicState(*this);
  if (!estate.Get().Get()) return;
  const EntityRef control = AnimCtrl(*this), partner = Partner();
  // This character leads a paired animation and its partner has died. Before 60 percent of the
  // animation it is cut short to combat idle; later it is allowed to finish. The default play
  // position of 1 means that no answer cuts nothing.
  if (StateMasters() && partner.Get() && PropertyOf(partner, kRootHealthOf).Get() <= 0.0f) {
    float playPos = 1.0f;
    HANDLER_ASK(playPos, control, kGetMainStatePlaypos);
    if (playPos < 0.6f) HANDLER_SEND(control, kForceAnimAlways, kStateCombatIdle, -1.0f, -1.0f);
  }
  const bool player = IsPlayer(*this);
  const int32_t special = StateSpecial();
  if (special == kSpecialDodge) {
    // During a dodge with a locked target a player keeps the present direction, while an AI
    // character turns toward the target at double speed. For this the lock is entered as the
    // override entity for one frame, which the flag records.
    if (Property(p::kTargetLockEntity).Get().Get()) {
      if (player) {
        nrotatefactor = 0.0f;
      } else {
        toverrideheadinghack = true;
        nrotatefactor = 2.0f;
        Property(p::kOverrideHeadingEntity) = Property(p::kTargetLockEntity).Get();
      }
    }
    if (!Property(p::kAttackTarget).Get().Get() && player) nrotatefactor = 0.0f;
    float playPos = 0.0f;
    HANDLER_ASK(playPos, control, kGetMainStatePlaypos);
    // In the later part of a dodge control comes back: a player from 40 percent on, with slow
    // turning, an AI character from 70 percent on, where it also gives up the lock.
    if (playPos > 0.4f) {
      if (player) {
        HANDLER_SEND(PlayerCtrl(*this), kReleaseDodgeLock);
        nrotatefactor = 0.4f;
      } else if (playPos > 0.7f) {
        Property(p::kTargetLockEntity) = EntityRef();
        Property(p::kOverrideHeadingEntity) = EntityRef();
        toverrideheadinghack = false;
      }
    }
  } else if (special == kSpecialBullMove && player) {
    float played = 0.0f;
    HANDLER_ASK(played, control, kGetMainStateTimeplayed);
    // A player can steer a bull rush only during its first quarter of a second and faster than
    // usual; after that the direction is fixed.
    nrotatefactor = played > 0.25f ? 0.0f : 1.5f;
  } else if (special == kSpecialBlock && !player) {
    nrotatefactor = 1.0f;
  }
}

// 14. Combat, non-combat or stunned.
void ActiveState::CharacterMode() {
  icharactermode = kModeNonCombat;
  bool combat = false;
  HANDLER_ASK(combat, WorldLibCombatOrchestrator(), kOrchestratorIsInCombat, Me());
  // Holding a weapon or the forced flag is enough to count as fighting, even if the orchestrator
  // reports no combat.
  const bool armed = combat || Property(p::kWeapon).Get().Get() || Property(p::kForceCombat);
  if (armed && (IsHero(*this) || IsPlayer(*this) || Property(p::kStateOfMind) != 0)) icharactermode = kModeCombat;
  // Stun overrides combat. AnimationDrive can replace the result once more when the character is
  // prone.
  if (Property(p::kStunTimeLeft) > 0.0f) icharactermode = kModeStunned;
}

// 15. A quick stick reversal fires STICK_REVERSE; a stick springing back
// does not turn the character.
void ActiveState::StickFilter() {
  if (Property(p::kDisableRotationInput)) return;
  const float move = Property(p::kPrefMoveHeading);
  // The shortest angle between the present stick direction and the last one at full push, between
  // 0 and pi.
  const float turn = std::fabs(Normalize(move - nfullheading));
  if (Property(p::kPrefMoveSpeed) >= 0.6f) {
    // An example: full push to the right, 0.1 s in the middle, full push to the left. The turn of
    // 180 degrees exceeds 135, so the reversal action fires. The face keeps the old heading for
    // now and leaves the turning to the animation.
    if (nunfulltime <= 0.2f && turn > 2.35619455575943f) {
      HANDLER_CALL(animationlib::kFireAnimationAction, AnimCtrl(*this), kActionStickReverse);
      Property(p::kPrefFaceHeading) = nfullheading.Get();
    }
    nfullheading = move;
    nunfulltime = 0.0f;
    return;
  }
  // Uses real time, since a hand on the stick isn't slowed down by slow motion.
  nunfulltime = nunfulltime + BuiltinValueOf(kRealTimePassedValue);
  // A released stick passes through weak and slightly shifted directions on its way to the middle.
  // For 0.2 s such values within 45 degrees are replaced by the last full heading. With a locked
  // target this doesn't apply.
  if (!Property(p::kTargetLockEntity).Get().Get() && nunfulltime <= 0.2f && turn < 0.7853982f) {
    Property(p::kPrefMoveHeading) = nfullheading.Get();
    Property(p::kPrefFaceHeading) = nfullheading.Get();
  }
}

// 16. Turn speed: 13 rad/s just after a hit, 20 facing away or stepping around.
void ActiveState::TurnSpeed() {
  // The definition's speed is the normal case. The two exceptions below also set the factor to 1,
  // which cancels a restriction chosen by TurnFactor; facing away or stepping around comes last
  // and wins.
  nfaceheadingspeed = PropertyOf(Def(*this), kDefMaxFaceHeadingSpeed).Get();
  if (WorldLibGameTime() - Property(p::kLastAttackedTime).Get() < 0.2f) {
    nfaceheadingspeed = 13.0f;
    nrotatefactor = 1.0f;
  }
  if (FaceAway() || StateSpecial() == kSpecialStepAround) {
    nfaceheadingspeed = 20.0f;
    nrotatefactor = 1.0f;
  }
  // The move heading takes over the wish without smoothing. Limits on turning concern only the
  // face.
  Property(p::kMoveHeading) = Property(p::kPrefMoveHeading).Get();
  const EntityRef state = estate.Get();
  // A state asks to ignore the face only from a certain stick angle on. With a limit of 0.5 rad a
  // stick 0.3 away from the base still turns the character, while one 0.8 away doesn't.
  tignorefaceheading = state.Get() && PropertyOf(state, kStateIgnoreFaceHeading).Get() &&
                       std::fabs(Normalize(Property(p::kMoveHeading).Get() - Property(p::kAnimationBaseHeading).Get())) >=
                           PropertyOf(state, kStateIgnoreFaceHeadingDirection).Get();
}

// 17. The heading the animation is based on, anchored on a new state.
void ActiveState::FaceAnchoring() {
  if (Property(p::kForceIgnoreFaceHeading)) tignorefaceheading = true;
  const bool newState = !Same(estate.Get(), eanimstatelastframe.Get());
  // The base is taken on a new state and at the start of an ignoring phase, and it then stays
  // fixed for the duration of that phase.
  if (newState || (tignorefaceheading && !tignorefaceheadinglastframe)) {
    Property(p::kAnimationBaseHeading) = Property(p::kFaceHeading).Get();
  }
  tignorefaceheadinglastframe = tignorefaceheading.Get();
  eanimstatelastframe = estate.Get();
  if (tignorefaceheading) _ntimethrowrotating = 0.0f;
}

// 18. Facing an entity (1.4 m above it) or a position.
void ActiveState::FaceTarget() {
  const EntityRef entity = Property(p::kOverrideHeadingEntity).Get();
  const Vector own = OwnPos(*this);
  Vector dir(0.0f, 0.0f, 0.0f);
  if (entity.Get()) {
    // The entity has priority over the position. Its direction keeps a vertical part, which yields
    // the angle for the animation below; a position is flattened and gives an angle of 0.
    dir = WorldPos(*this, entity) + Vector(0.0f, 1.4f, 0.0f) - own;
  } else if (!(Property(p::kOverrideHeadingPos).Get() == kNoOverrideHeadingPos)) {
    dir = Property(p::kOverrideHeadingPos).Get() - own;
    dir.y = 0.0f;
  } else {
    _ntimethrowrotating = 0.0f;
    return;
  }
  // A reversed character shows its back to the target, so the direction is turned around.
  if (FaceAway()) dir = -dir;
  float heading = 0.0f;
  HANDLER_CALL_FOR(heading, mathlib::kfmod, HeadingOfVector(dir) + Property(p::kOffsetFaceHeading).Get(), -kPi, kPi);
  Property(p::kPrefFaceHeading) = heading;
  // A target exactly at the character's position has no direction. Zero vectors take the place of
  // a division by a length of 0.
  const Vector unit = dir.LengthSquared() > 0.0f ? dir.GetNormalized() : Vector(0.0f, 0.0f, 0.0f);
  const Vector flat0(unit.x, 0.0f, unit.z);
  const Vector flat = flat0.LengthSquared() > 0.0f ? flat0.GetNormalized() : Vector(0.0f, 0.0f, 0.0f);
  float angle = 0.0f;
  // Rounding can lift the product of two unit vectors slightly above 1, where the arc cosine isn't
  // defined, hence the limits.
  HANDLER_CALL_FOR(angle, kAcosBuiltin, std::fmax(-1.0f, std::fmin(1.0f, flat.Dot(unit))));
  // The ramp rises by 4 per second. After a quarter of a second the factor is 1, after half a
  // second 2, and it is capped at 2 plus the vertical angle.
  _ntimethrowrotating = _ntimethrowrotating + 4.0f * Dt();
  nrotatefactor = std::fmin(_ntimethrowrotating.Get(), std::fabs(angle) + 2.0f);
  HANDLER_CALL(animationlib::kSetAnimationValue, AnimCtrl(*this), kValueVerticalAngleToTarget, angle);
}

// 19. The face heading moves toward the preferred one.
void ActiveState::FaceInterpolation() {
  bool doNormal = true;
  const bool attacking = AskSelf(kIsAttacking);
  const float dt = Dt();
  if (IsPlayer(*this)) {
    // A player's turning isn't faded in and follows the stick with the full rate.
    nrotatetime = 1.0f;
  } else {
    // An AI character's wish is smoothed first. At 30 frames per second a third of the way is
    // taken per frame, two thirds while attacking.
    const float delta = std::fmin(1.0f, (attacking ? 20.0f : 10.0f) * dt);
    // Direction vectors are averaged instead of angles. Headings of 3.1 and -3.1 give a mean near
    // pi this way, whereas the mean of the numbers would be 0, the opposite direction.
    const Vector average = Direction(npreffaceheadinglastframe) * (1.0f - delta) + Direction(Property(p::kPrefFaceHeading)) * delta;
    Property(p::kPrefFaceHeading) = HeadingOfVector(average);
    // The plain difference, not wrapped into (-pi, pi].
    if (std::fabs(Property(p::kPrefFaceHeading).Get() - Property(p::kFaceHeading).Get()) > 0.5f) {
      // A large turn brings the factor up at 5 per second, so from 0.2 to 1 it takes 0.16 s.
      nrotatetime = std::fmin(1.0f, nrotatetime + nrotatefadeinfactor * dt);
    } else {
      // Close to the wish the factor falls again and the face is blended softly. This replaces the
      // damped turn below, so the two never act in the same frame.
      nrotatetime = std::fmax(0.2f, nrotatetime - nrotatefadeinfactor * dt);
      doNormal = false;
      const float blend = std::fmin(1.0f, (attacking ? 15.0f : 5.0f) * dt);
      const Vector mixed = Direction(Property(p::kFaceHeading)) * (1.0f - blend) + Direction(Property(p::kPrefFaceHeading)) * blend;
      Property(p::kFaceHeading) = HeadingOfVector(mixed);
    }
  }
  if (!doNormal) return;
  float heading = Property(p::kFaceHeading);
  // The product is the largest step allowed in this frame. At 13 rad/s, 30 frames per second and
  // factors of 1 it is about 0.43 rad, or 25 degrees.
  HANDLER_CALL_FOR(heading, mathlib::kLinearDampSignedAngle, Property(p::kFaceHeading).Get(), Property(p::kPrefFaceHeading).Get(),
                   nfaceheadingspeed * dt * nrotatefactor * nrotatetime);
  Property(p::kFaceHeading) = Normalize(heading);
}

// 20. The stick direction relative to the body.
void ActiveState::RelativeStick() {
  // The reference changes with the animation state, so a state that ignores the face gets a stick
  // direction that doesn't wander while the body turns.
  const float base = tignorefaceheading ? Property(p::kAnimationBaseHeading).Get() : Property(p::kFaceHeading).Get();
  nrelstickheading = Normalize(Property(p::kMoveHeading).Get() - base);
}

// 21. An animation that holds its blend values turns the face toward the
// stick over its compensation window.
void ActiveState::DirectionCompensation() {
  const EntityRef state = estate.Get();
  // Both flags are needed: the state must freeze its blend values and also want the correction.
  if (!state.Get() || !PropertyOf(state, kStateHoldBlendValues).Get() || !PropertyOf(state, kStateCompensateDirection).Get()) return;
  const EntityRef control = AnimCtrl(*this);
  float playPos = 0.0f, weight = 0.0f;
  HANDLER_CALL_FOR(playPos, animationlib::kGetAnimationPlayPos, control);
  // Turns the play position into a weight over the window the state defines.
  HANDLER_CALL_FOR(weight, mathlib::kMapToInterval, playPos, PropertyOf(state, kStateCompensateStart).Get(),
                   PropertyOf(state, kStateCompensateEnd).Get());
  float held = PropertyOf(state, kStateAssumeDirection).Get();
  // An assumed direction of 0 means that none was set; the direction held by the animation control
  // is then used.
  if (held == 0.0f) HANDLER_CALL_FOR(held, animationlib::kGetHeldAnimationValue, control, kValueDirection);
  const float move = Property(p::kMoveHeading);
  // The heading at which the movement would end if nothing were corrected. While the condition
  // below fails, wish and expectation are equal and the correction is 0.
  float expected = Property(p::kAnimationBaseHeading).Get() + held;
  float wanted = expected;
  const float difference = std::fabs(move - expected) - kPi;
  // Accepts a stick within about 71 degrees of the expected heading, on either side. The second
  // comparison covers the jump at pi: headings 3.0 and -3.0 differ by 6.0, which leaves 2.86 and
  // passes, although they are only 0.28 apart.
  if (weight > 0.0f && (difference < -1.9f || difference > 1.9f)) {
    const Vector current = Direction(Property(p::kFaceHeading));
    float counter = 0.0f;
    HANDLER_ASK(counter, control, kGetDeltaRotationAtPlaypos, 1.0f);
    // The animation itself still turns the body. Its rotation up to the end is applied first, so
    // the correction aims at the final heading and not the present one.
    const Vector projected = TurnAboutUp(counter).Rotate(current);
    expected = HeadingOfVector(projected);
    const Quat delta = Quat::FromRotationArc(projected, Direction(move));
    wanted = HeadingOfVector(delta.Rotate(projected));
  }
  // Only a quarter of the difference is applied per frame, times the weight, so the turn is spread
  // over the window. Face and base are shifted by the same amount, which keeps the relation
  // between them.
  const float deltaHeading = weight * Normalize(wanted - expected) * 0.25f;
  Property(p::kFaceHeading) = Normalize(deltaHeading + Property(p::kFaceHeading).Get());
  Property(p::kAnimationBaseHeading) = Property(p::kAnimationBaseHeading).Get() + deltaHeading;
}

// 22. The ragdoll follows; an AI facing away from where it wants slows down.
void ActiveState::RagdollAndSpeed() {
  // Undoes the override that TurnFactor entered for an AI dodge. It has to stay until here,
  // because FaceTarget reads it in between.
  if (toverrideheadinghack) Property(p::kOverrideHeadingEntity) = EntityRef();
  HANDLER_SEND(Visual(*this), kUpdateRagdoll);
  if (IsPlayer(*this) || nmovespeed <= 0.2f) return;
  // A product below 0.5 means more than 60 degrees between face and wish. The speed is halved but
  // not below 0.2, so the character still moves while it turns.
  if (Direction(Property(p::kPrefFaceHeading)).Dot(Direction(Property(p::kFaceHeading))) < 0.5f) {
    nmovespeed = std::fmax(0.2f, nmovespeed * 0.5f);
  }
}

// 23. The animation is driven with speed, relative stick and mode.
void ActiveState::AnimationDrive() {
  const EntityRef control = AnimCtrl(*this), visual = Visual(*this);
  // Prone replaces the mode chosen earlier, including stunned, and has to be decided before the
  // animation gets it.
  if (AskSelf(kIsProne)) icharactermode = kModeProne;
  EntityRef blend;
  HANDLER_ASK(blend, control, kReturnSlaveNode);
  // A slave node means that this character follows someone else's paired animation. Its partner
  // must still play the same blend source; if it is gone, a place holder or plays something else,
  // slave mode ends, as the character would otherwise hang in half of an animation.
  if (blend.Get()) {
    const EntityRef partner = Partner();
    EntityRef partnerBlend;
    if (partner.Get() && !PropertyOf(partner, kRootPlaceHolderOf).Get()) {
      HANDLER_ASK(partnerBlend, PropertyOf(partner, kRootAnimationCtrlOf).Get(), kGetMainStateMainBlendsource);
    }
    if (!partner.Get() || PropertyOf(partner, kRootPlaceHolderOf).Get() || !Same(partnerBlend, blend.Get())) {
      HANDLER_SEND(control, kLeaveSlaveMode, Me());
    }
  }
  HANDLER_SEND(visual, kUpdateAnimation, nmovespeed.Get(), nrelstickheading.Get(), icharactermode.Get());
  float angular = 0.0f;
  HANDLER_ASK(angular, visual, kGetAngularVelocity);
  // Animations can turn the body by themselves. Their turning rate is added to the face heading
  // after the update, so it takes effect in this frame's orientation.
  Property(p::kFaceHeading) = Normalize(Property(p::kFaceHeading).Get() + angular * Dt());
}

// --- The active frame, steps 24 to 39.

// 24. The velocity the animation asks for, with the external push.
void ActiveState::AnimationVelocity() {
  Vector velocity(0.0f, 0.0f, 0.0f);
  HANDLER_ASK(velocity, Visual(*this), kGetWorldVel);
  vanimationvelocity = velocity + Property(p::kExternalVelocity).Get();
  // Zeroed directly after use. A neighbour that pushes has to write the value anew in each frame.
  Property(p::kExternalVelocity) = Vector(0.0f, 0.0f, 0.0f);
  if (estate.Get().Get() && StateSpecial() != 0) HANDLER_SEND(Logic(*this), kDoSpecialStateHandling, estate.Get());
}

// 25. The victim may dodge away or refuse; the same victim as last frame slides.
void ActiveState::VictimBookkeeping() {
  // Starts as false in each frame and is set again only at the end of ImpactSlide.
  Property(p::kImpactSliding) = false;
  if (!Property(p::kIsAttacking)) return;
  EntityRef victim = Property(p::kAttackTarget).Get();
  // A target without a logic has become a place holder and offers no state to look at in the steps
  // below.
  if (victim.Get() && !PropertyOf(victim, kRootLogicOf).Get().Get()) Property(p::kAttackTarget) = EntityRef();
  victim = Property(p::kAttackTarget).Get();
  if (victim.Get()) {
    const EntityRef victimState = PropertyOf(PropertyOf(victim, kRootLogicOf).Get(), kLogicCurAnimState).Get();
    const int32_t special = SpecialHandling(*this, victimState);
    if (special == kSpecialStepAround || special == kSpecialDodge) {
      float playPos = 1.0f;
      HANDLER_ASK(playPos, PropertyOf(victim, kRootAnimationCtrlOf).Get(), kGetMainStatePlaypos);
      // In the first 70 percent of a dodge or side step the victim gets away and the attacker
      // loses its target. Later the movement is nearly over and the blow may count. The default of
      // 1 means no answer is no escape.
      if (playPos < 0.7f) {
        bool signedIn = false;
        HANDLER_CALL_FOR(signedIn, characterlib::kIsCharacterTheSignedInPlayer, victim);
        if (signedIn) {
          HANDLER_SEND(PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAchievementCtrl).Get(), kDodgeOrBlockBySignedInPlayer);
        }
        Property(p::kAttackTarget) = EntityRef();
      }
    }
  }
  victim = Property(p::kAttackTarget).Get();
  // Only ordinary AI attackers ask whether the victim may be attacked. On refusal the queued
  // attacks are cleared as well as the running one, because the next in the queue would meet the
  // same refusal.
  if (!IsPlayer(*this) && !IsUnderboss(*this) && victim.Get()) {
    bool may = true;
    HANDLER_ASK(may, victim, kMayBeAttacked, Me());
    if (!may) {
      HANDLER_SEND(Logic(*this), kClearAttacks);
      HANDLER_SEND(Me(), kBreakOffAttack);
    }
  }
  victim = Property(p::kAttackTarget).Get();
  // In the first frame with a new target there is no slide; it needs the same target in two frames
  // running.
  if (victim.Get() && Same(victim, Property(p::kLastAttackTarget).Get())) HANDLER_DO(ImpactSlide());
}

// 26. The attacker slides so that the blow lands at the planned distance.
void ActiveState::ImpactSlide() {
  const EntityRef victim = Property(p::kAttackTarget).Get(), control = AnimCtrl(*this);
  const float timeToImpact = Property(p::kImpactTime);
  float played = 0.0f;
  HANDLER_ASK(played, control, kGetMainBlendsourceTime);
  Vector target = WorldPos(*this, victim);
  const Vector own = OwnPos(*this);
  const EntityRef victimState = PropertyOf(PropertyOf(victim, kRootLogicOf).Get(), kLogicCurAnimState).Get();
  const EntityRef victimVisual = PropertyOf(victim, kRootVisualOf).Get();
  bool prone = false;
  // A victim that is being hit but not yet a ragdoll is treated as standing, even if its animation
  // already puts the head low. The prone question isn't asked then.
  if (!(victimState.Get() && PropertyOf(victimState, kAnimStateAnimationType).Get() == kAnimationTypeDamage &&
        !ByName(victimVisual, charactervisual::kIsInRagdollMode).Get())) {
    HANDLER_ASK(prone, victim, kIsProne);
  }
  if (prone) {
    const EntityRef victimControl = PropertyOf(victim, kRootAnimationCtrlOf).Get();
    EntityRef head, pelvis;
    HANDLER_ASK(head, victimControl, kGetRagdollBone, kBoneHead);
    HANDLER_ASK(pelvis, victimControl, kGetRagdollBone, kBoneSpine1);
    const Vector headAt = WorldPos(*this, head), pelvisAt = WorldPos(*this, pelvis);
    target = Distance(headAt, own) < Distance(pelvisAt, own) ? headAt : pelvisAt;
  }
  Vector dist = target - own;
  if (!prone) {
    const Vector velocity = PhysicsVelocityOf(*this, victim);
    // The victim's position is predicted for the remaining time to the impact, at most 0.2 s
    // ahead, so a victim that changes direction isn't missed by much.
    dist = target + velocity * std::fmin(0.2f, timeToImpact - played) - own;
  }
  // The slide stays horizontal; height differences are not its concern.
  dist.y = 0.0f;
  const float length = dist.Length();
  bool big = false;
  HANDLER_ASK(big, Me(), kIsBig);
  const bool player = IsPlayer(*this);
  // AI attackers only slide from close by, big ones from slightly farther away. Players have no
  // such limit at this point, only the one on the offset below.
  if (!player && length >= (big ? 2.2f : 1.9f)) return;
  const float blendInMaxOffset = player ? 1.75f : (big ? 1.3f : 1.1f);
  const EntityRef victimDef = PropertyOf(victim, kRootDefOf).Get();
  const EntityRef logic = Logic(*this);
  const bool head = logic.Get() && PropertyOf(logic, kLogicIsUpper).Get();
  float toEnemyImpact = Distance(target, own);
  // The distance is measured to the body's surface, as given by the victim's definition for head
  // or body blows. For a lying victim the bone itself is the goal.
  if (!prone) toEnemyImpact -= head ? PropertyOf(victimDef, kDefHeadAttackDistance).Get() : PropertyOf(victimDef, kDefBodyAttackDistance).Get();
  const bool aligning = WorldLibGameTime() < Property(p::kAutoAlignTime).Get();
  // A forced alignment replaces the animation's planned distance until its time is over.
  const float toImpactBone = aligning ? Property(p::kAutoAlignDistance).Get() : Property(p::kImpactDist).Get();
  Vector slavePos(0.0f, 0.0f, 0.0f), delta(0.0f, 0.0f, 0.0f);
  HANDLER_ASK(slavePos, control, kGetSlavePosAtTime, timeToImpact);
  HANDLER_ASK(delta, control, kGetDeltaMovementAtTime, timeToImpact);
  // What is left to close after the animation's own movement. With 1.5 m to the victim, a planned
  // distance of 0.9, no slave offset and 0.4 m of animation movement, 0.2 m remain. A negative
  // value means the attacker would end too near.
  const float offset = toEnemyImpact - (toImpactBone - slavePos.Length()) - delta.Length();
  const float timeBeforeHit = prone ? 0.6f : 0.3f;
  const EntityRef state = estate.Get();
  const bool close = blendInMaxOffset > offset || (state.Get() && PropertyOf(state, kStateImpactDistance).Get() <= 0.2f);
  const float left = timeToImpact - played;
  // The slide acts shortly before the impact, in the last 0.3 s or 0.6 s against a lying victim,
  // or throughout a forced alignment. Outside this window the ramp returns to 0.
  if (!(close && timeToImpact >= played && (timeBeforeHit >= left || aligning))) {
    nslidefactor = 0.0f;
    return;
  }
  // Grows by 40 per second up to 8, so full strength is reached after 0.2 s and the slide doesn't
  // begin with a jerk.
  nslidefactor = std::fmin(8.0f, nslidefactor + 40.0f * Dt());
  float use = nslidefactor;
  // Being too near is corrected more strongly, above all when less than 0.1 s is left, as the blow
  // would otherwise pass through the victim.
  if (offset < 0.0f) {
    if (prone) {
      use *= 3.0f;
    } else if (left < 0.1f) {
      use *= 2.0f;
    }
  }
  if (!player || prone) {
    vanimationvelocity = vanimationvelocity.Get() + dist * offset * use;
  } else {
    // A player and a standing victim share the correction: each moves by half, in opposite
    // directions. The victim's part travels through its external velocity, which its own frame
    // adds and clears.
    const Vector move = dist * offset * use * 0.5f;
    PropertyOf(victim, kRootExternalVelocityOf) = -move;
    vanimationvelocity = vanimationvelocity.Get() + move;
  }
  Property(p::kImpactSliding) = true;
}

// 27. Push-back decays.
void ActiveState::PushBack() {
  if (Property(p::kPushBackTime) <= 0.0f) return;
  vanimationvelocity = vanimationvelocity.Get() + Property(p::kPushBackSpeed).Get() * Property(p::kPushBackTime).Get();
  // The weight falls linearly; once it is 0 or less, the first line of this step ends the push.
  Property(p::kPushBackTime) = Property(p::kPushBackTime).Get() - Property(p::kPushBackDecay).Get() * Dt();
}

// 29. A slave of a paired animation is placed by its master.
void ActiveState::SlavePlacement() {
  const EntityRef physics = Physics(*this);
  bool absolute = false;
  HANDLER_ASK(absolute, physics, kIsAbsoluteMode);
  // Only a physics node in absolute mode is placed from outside. In the ordinary case the rest of
  // the step would overwrite the character's own heading.
  if (!absolute) return;
  const EntityRef partner = Partner();
  bool slave = false;
  HANDLER_ASK(slave, AnimCtrl(*this), kIsInSlaveMode);
  if (slave && partner.Get()) {
    const EntityRef partnerControl = PropertyOf(partner, kRootAnimationCtrlOf).Get();
    const EntityRef partnerVisual = PropertyOf(partner, kRootVisualOf).Get();
    Vector moved(0.0f, 0.0f, 0.0f), initial(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(moved, partnerControl, kGetSlavePosOffset);
    HANDLER_ASK(initial, partnerControl, kGetInteractInitialPos);
    // Used when the partner's animation gives no starting position, so the slave isn't placed
    // inside its master.
    if (initial.LengthSquared() == 0.0f) initial = Vector(0.11f, 0.04f, 1.12f);
    Vector target = initial - moved;
    HANDLER_ASK(target, partnerVisual, kConvertToWorldSpaceMessage, initial - moved);
    NamedPropertyRef<Vector>(physics.Get(), kPhysicsTargetWorldPosId, true) = target;
    // A quarter turn about the up axis. The slave's orientation is the master's with this turn
    // applied first.
    const Quat initialOrient(0.0f, std::sin(-0.7853982f), 0.0f, std::cos(-0.7853982f));
    NamedPropertyRef<Quat>(physics.Get(), kPhysicsTargetWorldOrientId, true) =
        PropertyOf(partnerVisual, kWorldOrientProperty).Get() * initialOrient;
    Property(p::kMasterPosition) = WorldPos(*this, PropertyOf(partner, kRootPhysicsOf).Get());
  }
  // Done in absolute mode even without a partner: the headings are taken from the physics, so the
  // steps after this agree with where it has put the body.
  Quat orientation(0.0f, 0.0f, 0.0f, 1.0f);
  HANDLER_ASK(orientation, physics, kGetWorldOrient);
  HANDLER_SEND(Me(), kSetWorldOrientation, orientation);
}

// 30. Stepping around close in keeps the sideways motion only.
void ActiveState::StepAroundSpacing() {
  const EntityRef lock = Property(p::kTargetLockEntity).Get();
  if (StateSpecial() != kSpecialStepAround || !lock.Get()) return;
  const Vector dir = OwnPos(*this) - WorldPos(*this, lock);
  // Farther away than 0.6 m the side step may keep its full movement.
  if (dir.Length() >= 0.6f) return;
  const Vector unit = dir.LengthSquared() > 0.0f ? dir.GetNormalized() : Vector(0.0f, 0.0f, 0.0f);
  Vector projected(0.0f, 0.0f, 0.0f);
  HANDLER_CALL_FOR(projected, mathlib::kProjectVector, vanimationvelocity.Get(), unit);
  // A small outward speed is added to what remains, so the two bodies drift apart instead of
  // rubbing against each other. At distance 0 there is no outward direction, and nothing is added.
  vanimationvelocity = projected + unit * 0.1f;
}

// 31. The capsule moves, or follows the ragdoll's pelvis.
void ActiveState::Move() {
  const EntityRef physics = Physics(*this);
  if (!Property(p::kRagdollDriven)) {
    // The physics decides how much of the wanted movement is possible; the velocity is measured
    // afterwards in MeasuredMotion.
    HANDLER_SEND(physics, kAttemptMove, vanimationvelocity.Get(), Dt());
    return;
  }
  Vector pelvis(0.0f, 0.0f, 0.0f);
  HANDLER_ASK(pelvis, Visual(*this), kGetRagdollPelvisPosition);
  // The capsule's centre is put 45 percent of its height above the pelvis. The root then takes its
  // position from the capsule, so both agree.
  vlastpos = pelvis + Vector(0.0f, 0.45f * PropertyOf(physics, kCapsuleHeight).Get(), 0.0f);
  HANDLER_SEND(physics, kPhysicsTeleport, vlastpos.Get(), Quat(0.0f, 0.0f, 0.0f, 1.0f));
  PropertyOf(Me(), kWorldPosProperty) = PhysicsPosition();
}

// 32. The measured velocity, and the brain's eye and head.
void ActiveState::MeasuredMotion() {
  // Reads what the actor really did after collisions, which can be less than the velocity that was
  // asked for.
  const Vector velocity = PropertyOf(FirstActor(), kLinearVelocityProperty).Get();
  Property(p::kVelocity) = velocity;
  Property(p::kMoveSpeed) = velocity.Length();
  const EntityRef brain = Brain(*this);
  PropertyOf(brain, kBrainHeadDir) = Direction(Property(p::kFaceHeading));
  // Lets the brain see from eye height, 1.6 m above the root's origin, in the direction of the
  // face and not of the movement.
  PropertyOf(brain, kBrainEyePos) = OwnPos(*this) + Vector(0.0f, 1.6f, 0.0f);
  HANDLER_SEND(Physics(*this), kResetCollision);
}

// 33. Rage cools down while the character is under control.
void ActiveState::Rage() {
  const float dt = Dt();
  const float cooldown = Special(kSpecialCooldown);
  if (Property(p::kInRageUberDamageFactor) > 1.0f) {
    // In uber rage the cooling never waits for the hang time. While this character leads a paired
    // animation the separate dual rate applies, so a long animation needn't use up the rage at the
    // usual speed.
    const float factor = StateMasters() ? Special(kSpecialUberCooldownDual) : Special(kSpecialUberCooldown);
    if (AskSelf(kIsInteractive)) HANDLER_SEND(Me(), kAddRage, -factor * dt);
  } else if ((WorldLibGameTime() > Property(p::kRageHangTime).Get() && Property(p::kRage) > 0.0f) || cooldown < 0.0f) {
    // A cooldown below 0 turns into a gain, and the condition above lets it through even during
    // the hang time or at a rage of 0.
    if (AskSelf(kIsInteractive)) HANDLER_SEND(Me(), kAddRage, -cooldown * dt);
  } else if (!AskSelf(kIsInteractive) && WorldLibGameTime() <= Property(p::kRageHangTime).Get()) {
    // While the player has no control the hang time is moved along with the clock, so the
    // remaining wait is the same when control returns.
    Property(p::kRageHangTime) = Property(p::kRageHangTime).Get() + dt;
  }
}

// 34. A pending aggression request.
void ActiveState::Aggression() {
  if (Property(p::kSetAggressive)) HANDLER_CALL(kSetAggressiveFn);
}

// 35. The heroes' cloth blends in, Brannock's also follows a field.
void ActiveState::Cloth() {
  const int32_t type = DefType(*this);
  const float dt = Dt();
  const ScriptList<EntityRef> cloths = Property(p::kClothList);
  const ScriptList<float> blends = Property(p::kClothBlendList);
  if (type == kTypeKorvane) {
    // Korvane's cloth only fades in. When the time is reached the step ends early and leaves the
    // factors at their stored full values.
    if (Property(p::kClothBlendTime) <= Property(p::kClothBlendElapsed)) return;
    Property(p::kClothBlendElapsed) = Property(p::kClothBlendElapsed).Get() + dt;
    const float blend = std::fmin(1.0f, Property(p::kClothBlendElapsed).Get() / Property(p::kClothBlendTime).Get());
    // The stored factor is the goal, the ramp the way there. Both lists have the same length and
    // order because initializeCloth fills them together.
    for (int32_t i = 0; i < cloths.Size(); ++i) PropertyOf(cloths[i].Get(), kPhysicsBlendFactor) = blends[i].Get() * blend;
    return;
  }
  if (type != kTypeBrannock) return;
  float startup = 1.0f;
  if (Property(p::kClothBlendTime) > Property(p::kClothBlendElapsed)) {
    // The same ramp for Brannock, but without an early end, because his cloth needs its field in
    // every frame.
    Property(p::kClothBlendElapsed) = Property(p::kClothBlendElapsed).Get() + dt;
    startup = std::fmin(1.0f, Property(p::kClothBlendElapsed).Get() / Property(p::kClothBlendTime).Get());
  }
  EntityRef spine;
  const EntityRef ragdoll = Ragdoll();
  if (ragdoll.Get()) HANDLER_ASK(spine, ragdoll, kGetActorByName, "Spine2");
  if (spine.Get()) {
    const float spin = std::fmin(12.0f, std::fmax(3.0f, std::fabs(PropertyOf(spine, kAngularVelocityProperty).Get().y)));
    // Fast spinning loosens the hold of the simulation. A spin of 3 or less gives 1, one of 12 or
    // more gives 0.85, and 7.5 gives 0.925.
    const float compensation = 1.0f - (spin - 3.0f) * 0.15f / 9.0f;
    // Pulls the ramp back to that share of its time, so the blend drops while the body spins and
    // recovers by itself afterwards.
    Property(p::kClothBlendElapsed) = std::fmin(Property(p::kClothBlendElapsed).Get(), Property(p::kClothBlendTime).Get() * compensation);
  }
  const Vector own = OwnPos(*this);
  // A quarter of the present position enters the trail per frame. The trail lags behind a moving
  // character and catches up with a standing one.
  vhistoryworldpos = own * 0.25f + vhistoryworldpos.Get() * 0.75f;
  const EntityRef visual = Visual(*this);
  Vector local = vhistoryworldpos.Get();
  HANDLER_ASK(local, visual, kConvertFromWorldSpace, vhistoryworldpos.Get());
  // Seen from the body, the trail lies opposite to the movement. Scaling it sideways and forward
  // by different amounts and fixing the height gives the direction in which the cloth is blown.
  const Vector scaled(local.x * Property(p::kClothFieldSideScale).Get(), Property(p::kClothFieldHeight).Get(),
                      local.z * Property(p::kClothFieldForwardScale).Get());
  Vector field = scaled;
  HANDLER_ASK(field, visual, kConvertToWorldSpaceMessage, scaled);
  Property(p::kOldVelocity) = Property(p::kVelocity).Get();
  for (int32_t i = 0; i < cloths.Size(); ++i) {
    const EntityRef cloth = cloths[i];
    PropertyOf(cloth, kPhysicsBlendFactor) = startup * blends[i].Get();
    bool isCloth = false;
    HANDLER_ASK(isCloth, cloth, kIsOfTypeMessage, "Cloth");
    // The field was turned into a world position; subtracting the character's own position leaves
    // the vector. Nodes in the list that aren't cloth get only the blend factor.
    if (isCloth) HANDLER_SEND(cloth, kSetExternalAcceleration, field - own);
  }
}

// 36. The physics node takes the face heading, through the world joint
// while a dynamic body plays a paired animation.
void ActiveState::PhysicsOrientation() {
  const Quat r = TurnAboutUp(Property(p::kFaceHeading));
  const EntityRef physics = Physics(*this);
  const EntityRef actor = FirstActor();
  // A dynamic actor in a paired animation is held by a joint. Setting its orientation directly
  // would work against that joint, so the joint's frames are changed instead.
  if (PropertyOf(actor, kMovementTypeProperty).Get() == kMovementDynamic && Partner().Get()) {
    const EntityRef node = NamedPropertyRef<EntityRef>(physics.Get(), kPhysicsWorldJointId, true).Get();
    const EntityRef joint = node.Get() ? PropertyOf(node, kJointNodeJoint).Get() : EntityRef();
    if (!joint.Get()) return;
    // The joint is switched off while its limit and frames are changed, since it takes them over
    // when it is enabled again.
    HANDLER_SEND(joint, kSetEnabled, false);
    PropertyOf(joint, kJointSwing1LimitType) = 0;
    PropertyOf(joint, kJointParentSpaceOrient) = r;
    PropertyOf(joint, kJointChildSpaceOrient) = Quat(0.0f, 0.0f, 0.0f, 1.0f);
    HANDLER_SEND(joint, kSetEnabled, true);
    return;
  }
  PropertyOf(physics, kWorldOrientProperty) = r;
  NamedPropertyRef<Vector>(Visual(*this).Get(), kVisualOffsetId, true) = Vector(0.0f, 0.0f, 0.0f);
}

// 38. Counters; the scene's cloth starts once both heroes have updated.
void ActiveState::Counters() {
  // Counts only characters whose physics was updated in this frame.
  if (NamedPropertyRef<bool>(Physics(*this).Get(), kPhysicsUpdatedId, true).Get()) {
    const EntityRef orchestrator = WorldLibCombatOrchestrator();
    ByName(orchestrator, combatorchestrator::kFrameCounter) = ByName(orchestrator, combatorchestrator::kFrameCounter).Get() + 1;
  }
  int32_t playable = -1;
  HANDLER_ASK(playable, Me(), kGetPlayableType);
  if (playable == -1) return;
  // This is a reference to the library's property and not a copy, so the assignments below change
  // the value shared by both heroes.
  auto count = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableUpdateCount);
  count = count.Get() + 1;
  if (count.Get() < 2) return;
  // Reset by the hero that completes the pair, so counting starts from 0 for the next frame.
  count = 0;
  const EntityRef world = WorldLibPhysicsSimulation();
  bool isWorld = false;
  HANDLER_ASK(isWorld, world, kIsOfTypeMessage, "PhysicsWorld");
  if (isWorld) HANDLER_SEND(world, kBeginClothSimulation);
}

// 39. A delayed counter attack fires once when its time runs out.
void ActiveState::DelayedCounter() {
  if (Property(p::kDelayCounterTime) <= 0.0f) return;
  Property(p::kDelayCounterTime) = Property(p::kDelayCounterTime).Get() - Dt();
  // The remaining time is stored even when it falls to 0 or below, and the first line then ends
  // this step in later frames. That is what makes it fire once.
  if (Property(p::kDelayCounterTime) > 0.0f) return;
  const EntityRef target = Property(p::kDelayCounterTarget).Get();
  // The defaults are the unfavourable answers, so a question without a reply prevents the counter
  // attack.
  bool slope = true, sameHeight = false;
  HANDLER_ASK(slope, Me(), kIsOnSlope);
  HANDLER_ASK(sameHeight, Me(), kIsAtSameHeight, target);
  // On a slope or at a different height the counter attack is dropped for good. It isn't tried
  // again, because its time has already run out.
  if (slope || !sameHeight) return;
  HANDLER_SEND(AnimCtrl(*this), kForceAnimAlways, kStateCombatIdle, -1.0f, -1.0f);
  Property(p::kNextAttackTarget) = target;
  HANDLER_SEND(Logic(*this), kLogicForceCounterAttack);
}

// --- Life cycle.

void Root::OnInitializeExternal() {
  // A definition set beforehand is kept. Otherwise the type serves as the index, with the same
  // range test as in CheckType.
  if (!Def(*this).Get()) {
    const ScriptList<EntityRef> defs = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterDefList);
    const int32_t type = Property(p::kCharacterType);
    if (type >= 0 && type < defs.Size()) Property(p::kCharacterDef) = defs[type].Get();
  }
  // Without a definition the root remains a bare node: it joins no group and registers nowhere.
  // OnDeinitialize has the matching exit, so nothing is unregistered that never was registered.
  if (!Def(*this).Get()) {
    Property(p::kIsPlaceHolder) = true;
    return;
  }
  const EntityRef self = Me();
  int32_t group = Property(p::kGroupId);
  HANDLER_ASK(group, AILibGroupManager(), kGroupAdd, self);
  // The present id is the default, so it is kept if the group manager gives no answer.
  Property(p::kGroupId) = group;
  // A disabled node has its group but no health, listeners or state.
  if (!IsEnabledNode(*this, self)) return;
  Property(p::kHealth) = MaxHealth(*this);
  {
    // The character is moved directly under the scene, so the movement of a former parent no
    // longer affects it. Position and orientation are read before and written back after, because
    // changing the parent may change the world transform.
    const Vector position = OwnPos(*this);
    const Quat orientation = PropertyOf(self, kWorldOrientProperty);
    PropertyOf(self, kTransformParent) = BuiltinValueOf(kSceneValue);
    PropertyOf(self, kWorldPosProperty) = position;
    PropertyOf(self, kWorldOrientProperty) = orientation;
  }
  Property(p::kRage) = 0.0f;
  // The headings are taken from the node's orientation, so the character first looks the way it
  // was placed.
  SetAllHeadings(*this, HeadingOf(*this, PropertyOf(self, kWorldOrientProperty).Get()));
  const bool hero = IsHero(*this);
  if (hero) HANDLER_SEND(gamestatelib::GameStateCtrlEntity(), kRegisterGameStateListener, self);
  // Both event types lead to OnGameEvent: one to drop references to vanishing characters, the
  // other to restart the cloth.
  HANDLER_SEND(GameEventLibGameEventCtrl(), kRegisterGameEventListener, kEventSubsystemsDeleting, self);
  HANDLER_SEND(GameEventLibGameEventCtrl(), kRegisterGameEventListener, kEventSceneActivated, self);
  const EntityRef updates = PropertyOf(ScriptUpdateLib::GetLibraryEntity(), scriptupdatelib::kScriptUpdateCtrl).Get();
  HANDLER_SEND(updates, scriptupdatectrl::kRegisterUpdateEventListener, scriptupdatelib::kBucketCharacter, self);
  if (IsUnderboss(*this)) PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kUnderboss) = self;
  if (!hero) {
    // An enemy begins as a place holder and registers with the level-of-detail control, which
    // later asks for the active level. One that doesn't start activated waits for its activation
    // message.
    if (Property(p::kStartActivated)) HANDLER_SEND(self, kCharacterActivate);
    HANDLER_ENTER_STATE(PlaceholderState, kLodDeleted);
    return;
  }
  HANDLER_SEND(updates, scriptupdatectrl::kRegisterManualResume, scriptupdatelib::kBucketDefaultFrame, self);
  const int32_t playable = Playable(*this);
  EntityRef registered;
  HANDLER_CALL_FOR(registered, characterlib::kGetPlayableCharacter, playable);
  // One hero per playable id. A second node of the same hero registers nothing more and enters no
  // state, so it stays passive.
  if (registered.Get()) return;
  HANDLER_CALL(characterlib::kRegisterPlayableCharacter, playable, self);
  // Works out the maximum of rage or electrify power from the unlocked abilities, before the
  // active state begins to use them.
  HANDLER_SEND(self, kAbilityUnlocked);
  HANDLER_ENTER_STATE(ActiveState);
}

void Root::OnDeinitialize() {
  if (!Def(*this).Get()) return;
  const EntityRef self = Me();
  if (IsUnderboss(*this)) PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kUnderboss) = EntityRef();
  const EntityRef updates = PropertyOf(ScriptUpdateLib::GetLibraryEntity(), scriptupdatelib::kScriptUpdateCtrl).Get();
  // Both buckets are cleared. A character in slave mode has moved to the later one, and which of
  // them applies at the moment of removal isn't known here.
  HANDLER_SEND(updates, scriptupdatectrl::kUnregisterManualResume, scriptupdatelib::kBucketDefaultFrame, self);
  HANDLER_SEND(updates, scriptupdatectrl::kUnregisterManualResume, scriptupdatelib::kBucketAfterDefaultFrame, self);
  HANDLER_SEND(updates, scriptupdatectrl::kUnregisterUpdateEventListener, scriptupdatelib::kBucketCharacter, self);
  HANDLER_SEND(GameEventLibGameEventCtrl(), kUnregisterGameEvents, self);
  // The sub-systems are only switched off; deleting them is left to OnDelete.
  HANDLER_CALL(kDisableSubSystems);
  const bool hero = IsHero(*this);
  if (hero) HANDLER_SEND(gamestatelib::GameStateCtrlEntity(), kUnregisterGameStateListener, self);
  if (!IsEnabledNode(*this, self)) return;
  // Empties the hero's slot, so that another node with the same playable id can register
  // afterwards.
  if (hero) HANDLER_CALL(characterlib::kRegisterPlayableCharacter, Playable(*this), EntityRef());
  const ScriptList<EntityRef> characters = CharacterList(*this);
  const int32_t index = characters.Find(self);
  if (index >= 0) characters.Erase(index);
}

void Root::OnDelete() {
  const EntityRef self = Me();
  // Deinitialising has to come before disabling, because its last part, the slot and the character
  // list, runs only for an enabled node.
  HANDLER_SEND(self, kDeinitializeMessage);
  PropertyOf(self, kEnabledProperty) = false;
  HANDLER_CALL(kDeleteSubSystems);
  // These controls keep lists of characters as well. They are told after the sub-systems are gone
  // and as the last steps of the deletion.
  HANDLER_SEND(LodCtrl(*this), kLodDelete, self);
  HANDLER_SEND(AILibGroupManager(), kDeleteGroupEntity, self);
  HANDLER_SEND(SpeakLibSpeakCtrl(), kDeleteCharacter, self);
}

void Root::OnGameEvent(int32_t iEventId, EntityRef eSender, int32_t, float, EntityRef) {
  if (iEventId == kEventSubsystemsDeleting) {
    // The sender is still complete when this arrives, but its nodes are about to be deleted.
    // Targets are dropped even by a place holder, which stops here because it has no handler or
    // physics to inform.
    if (Same(Property(p::kAttackTarget).Get(), eSender)) Property(p::kAttackTarget) = EntityRef();
    if (Same(Property(p::kNextAttackTarget).Get(), eSender)) Property(p::kNextAttackTarget) = EntityRef();
    if (IsPlaceHolder(*this)) return;
    HANDLER_SEND(BehaviorHandlerOf(*this), kPlaceholdingOut, eSender);
    HANDLER_SEND(Physics(*this), kPlaceholdingOut, eSender);
    const EntityRef control = AnimCtrl(*this);
    PropertyRef<EntityRef> partner = PropertyOf(control, animationctrl::kAnimationPartner);
    if (control.Get() && Same(partner.Get(), eSender)) partner = EntityRef();
    const EntityRef logic = Logic(*this);
    // The logic keeps a partner of its own for later use, apart from the one in the animation
    // control. Both have to be cleared.
    if (logic.Get() && Same(PropertyOf(logic, kLogicStoredAnimationPartner).Get(), eSender)) {
      PropertyOf(logic, kLogicStoredAnimationPartner) = EntityRef();
    }
  } else if (iEventId == kEventSceneActivated) {
    // A newly shown scene starts its cloth from the beginning, and the counter shared by the
    // heroes starts at 0.
    Property(p::kClothBlendElapsed) = 0.0f;
    PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableUpdateCount) = 0;
  }
}

// --- Movement.

void Root::OnSetMovement(float nMyPrefMoveHeading, float nMyPrefFaceHeading, float nMyPrefMoveSpeed) {
  // While a dodge of an AI character holds the movement, the whole request is dropped, including
  // the speed.
  if (WorldLibGameTime() < Property(p::kIgnoreMovementUntil)) return;
  float move = nMyPrefMoveHeading, face = nMyPrefFaceHeading, speed = nMyPrefMoveSpeed;
  if (!IsPlayer(*this) && ReverseDirection(*this)) {
    // A reversed AI character walks backward as seen from its body, so both headings are turned by
    // half a circle and the speed is set to full.
    HANDLER_CALL_FOR(move, mathlib::kfmod, move + kPi, -kPi, kPi);
    HANDLER_CALL_FOR(face, mathlib::kfmod, face + kPi, -kPi, kPi);
    speed = 1.0f;
  }
  const bool noRotation = Property(p::kDisableRotationInput);
  // Disabling rotation also blocks the move heading; disabling movement blocks the move heading
  // only and leaves the face free.
  if (move > kNoHeading && !noRotation && !Property(p::kDisableMovementInput)) {
    float heading = 0.0f;
    HANDLER_CALL_FOR(heading, mathlib::kNormalizeAngle, move);
    Property(p::kPrefMoveHeading) = heading;
  }
  if (face > kNoHeading && !noRotation) {
    float heading = 0.0f;
    HANDLER_CALL_FOR(heading, mathlib::kNormalizeAngle, face + Property(p::kOffsetFaceHeading).Get());
    Property(p::kPrefFaceHeading) = heading;
  }
  // Starting and stopping cross 0.1: a speed that stays below it (0 to
  // 0.05) neither starts nor stops the character.
  const float previous = Property(p::kPrefMoveSpeed);
  if ((speed >= 0.1f && previous < 0.1f) || (speed < 0.1f && previous >= 0.1f)) {
    PropertyOf(AnimCtrl(*this), animationctrl::kForceUpdate) = true;
  }
  Property(p::kPrefMoveSpeed) = speed;
}

void Root::OnSetWorldPositionAndOrient(Vector vPosition, Quat qOrientation) {
  const EntityRef self = Me();
  // The distance is taken before the position is written, as it decides at the end whether the
  // player's side has to be informed.
  const Vector moved = vPosition - OwnPos(*this);
  PropertyOf(self, kWorldPosProperty) = vPosition;
  SetAllHeadings(*this, HeadingOf(*this, qOrientation));
  if (IsPlaceHolder(*this)) return;
  // The cloth fades in anew, so it isn't pulled across the distance between the two places.
  Property(p::kClothBlendElapsed) = 0.0f;
  const EntityRef physics = Physics(*this), visual = Visual(*this);
  const float height = PropertyOf(physics, kHeight).Get();
  // The given position is on the ground, while the physics node has its origin in the middle. A
  // capsule of 1.8 m is put 0.9 m higher.
  HANDLER_SEND(physics, kTeleport, vPosition + Vector(0.0f, height * 0.5f, 0.0f), qOrientation);
  EntityRef trigger;
  HANDLER_ASK(trigger, visual, kGetTriggerCollision);
  // The visual's trigger shape is off while the body is moved, so nothing between the two places
  // is triggered. It is enabled again once everything stands at the new place.
  PropertyOf(trigger, kEnabledProperty) = false;
  const EntityRef player = PlayerCtrl(*this);
  HANDLER_SEND(player, kResetUseTrigger);
  const Vector at = WorldPos(*this, physics) + Vector(0.0f, PropertyOf(Def(*this), kDefMagicParameter).Get(), 0.0f);
  // A ragdoll isn't posed by the animation, so the visual's node is set directly. Otherwise the
  // visual gets position and heading, and the ragdoll is then matched to it.
  if (ByName(physics, characterphysics::kPhysicsState).Get() == kPhysicsRagdoll) {
    PropertyOf(visual, kWorldPosProperty) = at;
  } else {
    HANDLER_SEND(visual, kUpdatePosition, at, Property(p::kFaceHeading).Get());
    HANDLER_SEND(visual, kUpdateRagdoll);
  }
  PropertyOf(trigger, kEnabledProperty) = true;
  // Small corrections of up to 2 m are kept from the player's control, and only larger jumps are
  // reported.
  if (player.Get() && moved.Length() > 2.0f) HANDLER_SEND(player, kTeleport, vPosition, qOrientation);
}

void Root::OnTeleport(Vector vPos, Quat qOrient) {
  const bool placeHolder = IsPlaceHolder(*this), underboss = IsUnderboss(*this);
  if (!placeHolder) {
    // A running animation would carry its movement on at the new place, so combat idle is forced
    // first. The visual is told about the beginning and the end, and the behaviour rests in
    // between.
    HANDLER_SEND(AnimCtrl(*this), kForceAnimAlways, kStateCombatIdle, -1.0f, -1.0f);
    HANDLER_SEND(Visual(*this), kTeleportBegin);
    // The underboss keeps its behaviour running; the matching activation below has the same
    // exception, so the two stay paired.
    if (!underboss) HANDLER_SEND(BehaviorHandlerOf(*this), kDeactivateCurrentRootBehavior);
  }
  HANDLER_SEND(Me(), kSetWorldPositionAndOrient, vPos, qOrient);
  if (!placeHolder) {
    HANDLER_SEND(Visual(*this), kTeleportEnd);
    if (!underboss) HANDLER_SEND(BehaviorHandlerOf(*this), kActivateCurrentRootBehavior);
    // Sent last, when position, visual and behaviour are settled.
    HANDLER_SEND(Physics(*this), kJustTeleported);
  }
  HANDLER_SEND(PlayerCtrl(*this), kHideTutorial);
}

// --- Combat.

void Root::OnBreakOffAttack() {
  const EntityRef control = AnimCtrl(*this);
  if (!control.Get()) return;
  EntityRef state;
  HANDLER_ASK(state, control, kGetAnimationStateEntity);
  // Only an attack can be broken off, and some attacks declare themselves unbreakable.
  if (!state.Get() || !PropertyOf(state, kAnimStateIsAttackState).Get() ||
      SpecialHandling(*this, state) == kSpecialImmuneToBreakAttack) {
    return;
  }
  const int32_t pose = PropertyOf(state, kAnimStateDamagePose).Get();
  // The underboss finishes its attacks with the poses 13 to 18, which are the knock-down poses of
  // that range.
  if (IsUnderboss(*this) && pose >= 13 && pose <= 18) return;
  // Other places force combat idle with -1 for the blending. Here 0.3 is given, so that the broken
  // attack fades out.
  HANDLER_SEND(control, kForceAnimAlways, kStateCombatIdle, 0.3f, -1.0f);
}

void Root::OnAnimationIsImmuneToAttacks(ScriptReply<bool> out, EntityRef eRequester) {
  const EntityRef requesterDef = eRequester.Get() ? PropertyOf(eRequester, kRootDefOf).Get() : EntityRef();
  const int32_t requesterType = requesterDef.Get() ? PropertyOf(requesterDef, kDefCharacterType).Get() : -1;
  // With reduced violence the two main characters cannot hit anyone lying on the ground. Other
  // attackers aren't restricted.
  const bool mainCharacter = requesterType == kTypeKorvane || requesterType == kTypeBrannock;
  bool lowViolence = false;
  HANDLER_CALL_FOR(lowViolence, worldlib::kTestIsLowViolence);
  if (lowViolence && mainCharacter) {
    bool prone = false;
    HANDLER_ASK(prone, Me(), kIsProne);
    if (prone) {
      out = true;
      return;
    }
  }
  bool immune = false;
  HANDLER_ASK(immune, Logic(*this), kIsImmune);
  if (!immune && InSlaveMode()) {
    const EntityRef control = AnimCtrl(*this);
    // A slave in a paired animation can be attacked only by its partner; a third character's blow
    // would disturb the pair.
    immune = !Same(control.Get() ? PropertyOf(control, animationctrl::kAnimationPartner).Get() : EntityRef(), eRequester);
  }
  out = immune;
}

void Root::OnAddRage(float nRage) {
  // Limited to 0 from below and to the maximum from above, where a maximum of 0 means that no rage
  // ability is unlocked.
  const float rage = std::fmax(Property(p::kRage).Get() + nRage, 0.0f);
  Property(p::kRage) = std::fmin(rage, Property(p::kMaxRage).Get());
  if (nRage > 0.0f) HANDLER_SEND(Me(), kExtentRageHangtime);
  // The rest is for rage that is used up. Uber rage ends at exactly this point, and the shared
  // library flag is cleared only if it was running.
  if (Property(p::kRage) != 0.0f) return;
  if (Property(p::kInRageUberDamageFactor) > 1.0f) {
    HANDLER_SEND(Logic(*this), kStopUberRage);
    PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kInRageMode) = false;
  }
  Property(p::kInRageUberDamageFactor) = 1.0f;
}

// --- Damage.

void Root::OnGiveDamage(ScriptReply<bool> out, CharacterDamageStruct damStruct) {
  // The announced attacks have now arrived, so the list starts afresh, even if the blow turns out
  // to have no effect.
  Property(p::kAttackerList).Get().Clear();
  out = false;
  if (Property(p::kHealth) <= 0.0f) return;
  out = true;
  // A place holder takes no damage, but the reply is true, so the attacker treats the blow as a
  // hit.
  if (IsPlaceHolder(*this)) return;
  out = false;
  const EntityRef self = Me(), logic = Logic(*this), control = AnimCtrl(*this);
  // A blow during the throw window of a reversed (thrown) character takes no pose.
  if (ReverseDirection(*this)) {
    float playPos = 0.0f;
    HANDLER_CALL_FOR(playPos, animationlib::kGetAnimationPlayPos, control);
    // Pose 0 also suppresses the player's damage effect further down, since the call to
    // DecreaseHealth compares the pose with 0.
    if (playPos > 0.5f && playPos < 0.8f) damStruct.iDamagePos() = 0;
  }
  const EntityRef inflictor = damStruct.eInflictor();
  const bool immune = Property(p::kDamageState) == 1;
  bool dead = false;
  if (!immune) {
    Property(p::kLastAttackedTime) = WorldLibGameTime();
    HANDLER_SEND(logic, kKillCombo);
    // A blow from a character that no player controls counts only a fifth against the underboss:
    // 50 becomes 10. Inflictors that aren't characters keep their full damage.
    if (IsUnderboss(*this) && HasNamed(*this, inflictor, "m_ePlayerCtrl") && !PlayerOf(inflictor).Get()) {
      damStruct.nDamage() = damStruct.nDamage() * 0.2f;
    }
    bool slave = false;
    HANDLER_ASK(slave, control, kIsInSlaveMode);
    const EntityRef partner = control.Get() ? PropertyOf(control, animationctrl::kAnimationPartner).Get() : EntityRef();
    // During a paired animation a slave loses health only through its partner or through itself.
    // The rage and the effects below are not tied to this condition.
    if (!slave || (inflictor.Get() && Same(partner, inflictor)) || Same(inflictor, Self())) {
      HANDLER_CALL_FOR(dead, kDecreaseHealth, damStruct.nDamage(), inflictor, damStruct.iUniqueAttackId(),
                       damStruct.iDamagePos() != 0);
    }
    const float damage = damStruct.nDamage();
    if (damage > 0.0f && damStruct.tRageDamage()) {
      const EntityRef special = SpecialDef(*this);
      if (inflictor.Get()) {
        // An attacker in uber rage has its own factor, which may be negative, so that hits use up
        // rage. The loss per hit is limited to 0.05.
        const float given = IsUber(inflictor) ? std::fmax(PropertyOf(special, kSpecialRageUberGiven).Get() * damage, -0.05f)
                                              : PropertyOf(special, kSpecialRageGiven).Get() * damage;
        HANDLER_DO(AddRageTo(inflictor, given));
      }
      HANDLER_DO(AddRageTo(self, PropertyOf(special, kSpecialRageTaken).Get() * damage));
    }
  }
  HANDLER_DO(HitEffects(damStruct, dead));
  // Immune characters have shown their effects by now. They skip reactions, targeting and
  // aggression, and the reply stays false.
  if (immune) return;
  HANDLER_DO(dead ? Killed(damStruct) : Survived(damStruct));
  // Comes after the stun, push and slow-motion handling, so the reaction animation starts with
  // those values in place.
  HANDLER_DO(HitReaction(damStruct.iDamagePos(), true));
  if (IsPlayer(*this)) {
    HANDLER_SEND(PlayerCtrl(*this), kHitByEntity, inflictor);
  } else if (BehaviorHandlerOf(*this).Get()) {
    HANDLER_SEND(BehaviorHandlerOf(*this), kHitByDamage, damStruct);
  }
  HANDLER_SEND(WorldLibCombatOrchestrator(), kForceLockTarget, self, inflictor);
  // Also sent for a fatal blow; it only sets the request, which the active frame would carry out.
  HANDLER_SEND(self, kSetAggressive);
  out = true;
}

// Effects play also while the character is immune.
void Root::HitEffects(CharacterDamageStruct damStruct, bool dead) {
  const EntityRef def = Def(*this), self = Me(), inflictor = damStruct.eInflictor();
  // Without a sound definition or without damage there is nothing to show, and the ragdoll
  // direction isn't changed either.
  if (!PropertyOf(def, kDefSoundDef).Get().Get() || damStruct.nDamage() <= 0.0f) return;
  if (!IsUnderboss(*this)) HANDLER_SEND(SpeakLibSpeakCtrl(), kStopSpeakAndQuarantine, self);
  if (SignedInPlayer(self)) HANDLER_SEND(AchievementCtrl(), kSignedInPlayerReceivedDamage);
  const bool uber = IsUber(inflictor);
  EntityRef weapon;
  // Effects can depend on the weapon. An inflictor without this property, or a blow that asks for
  // the weapon to be ignored, plays them as for bare hands.
  if (HasNamed(*this, inflictor, "m_eWeapon") && !damStruct.tIgnoreWeapon()) weapon = PropertyOf(inflictor, kRootWeaponOf).Get();
  Vector offset(0.0f, 0.0f, 0.0f);
  if (inflictor.Get()) {
    const EntityRef inflictorLogic = PropertyOf(inflictor, kRootLogicOf).Get();
    const bool upper = inflictorLogic.Get() && PropertyOf(inflictorLogic, kLogicIsUpper).Get();
    // For a head blow only 30 percent of the head distance is used, so the effect is put closer to
    // the victim's centre line than for a body blow.
    const float distance = upper ? PropertyOf(def, kDefHeadAttackDistance).Get() * 0.3f : PropertyOf(def, kDefBodyAttackDistance).Get();
    HANDLER_CALL_FOR(offset, kCalcImpactOffset, inflictor, damStruct.vImpactWorldPos(), distance);
    HANDLER_SEND(PropertyOf(def, kDefEffectDef).Get(), charactereffectdef::kPlayDamageEffect, self, damStruct.iDamagePos(),
                 damStruct.vImpactWorldPos().Get() + offset, damStruct.vImpactWorldDir().Get(), uber, dead, weapon);
  }
  // Stored before Killed or Survived run, because Killed may replace it with a zero vector.
  HANDLER_SEND(Logic(*this), kSetRagdollModifierDirection, damStruct.vImpactWorldDir());
}

void Root::Killed(CharacterDamageStruct damStruct) {
  const EntityRef self = Me(), inflictor = damStruct.eInflictor();
  bool prone = false;
  HANDLER_ASK(prone, self, kIsProne);
  // A body that already lies on the ground isn't thrown again by the fatal blow, so the direction
  // set in HitEffects is taken back.
  if (prone) HANDLER_SEND(Logic(*this), kSetRagdollModifierDirection, Vector(0.0f, 0.0f, 0.0f));
  // Forgets an earlier slow motion of this character, so that the heavy-blow branch below can
  // start a new one with a full 0.4 s.
  Property(p::kSlowMotionActive) = false;
  Property(p::kSlowMotionStartTime) = WorldLibSlowMotionTime() + 100000.0f;
  if (inflictor.Get()) {
    const EntityRef player = PlayerOf(inflictor);
    // Camera effects and slow motion belong to a player's heavy kill. Light final blows and kills
    // by AI characters pass without them.
    if (player.Get() && IsHeavyOrWorsePose(damStruct.iDamagePos())) {
      EntityRef camera;
      HANDLER_ASK(camera, player, kGetCamera);
      HANDLER_SEND(camera, kDoFovEffect, 0.85f, 0.4f);
      camera = EntityRef();
      HANDLER_ASK(camera, player, kGetCamera);
      HANDLER_SEND(camera, kStartShake, 0.5f, 0.04f, 30.0f);
      HANDLER_DO(StartSlowMotion());
    }
    if (SignedInOrSinglePlayer(inflictor)) HANDLER_SEND(AchievementCtrl(), kEnemyKilledBySignedInPlayer);
    HANDLER_SEND(inflictor, kYouKilledMe, self);
  }
  NamedPropertyRef<float>(Visual(*this).Get(), kVisualRagdollMeanSpeedId, true) = 3.5f;
  // The dying body is pushed along the blow at 2.5 times its direction. The push fades over 2 s,
  // for as long as the active frame still runs.
  HANDLER_SEND(self, kSetPushBackData, damStruct.vImpactWorldDir().Get() * 2.5f, 2.0f);
}

void Root::Survived(CharacterDamageStruct damStruct) {
  const EntityRef self = Me(), inflictor = damStruct.eInflictor();
  if (inflictor.Get() && PlayerOf(inflictor).Get()) {
    HANDLER_SEND(inflictor, kDoRecoil, damStruct.iDamagePos());
    // Recoil comes with any blow a player lands; slow motion is kept for the knock-downs.
    if (IsKnockDownPose(damStruct.iDamagePos())) HANDLER_DO(StartSlowMotion());
  }
  // A shorter stun never cuts a longer one: with 2 s left, a blow of 1 s changes nothing and one
  // of 3 s sets it to 3.
  if (Property(p::kStunTimeLeft) < damStruct.nStunDuration()) HANDLER_SEND(self, kSetStunTime, damStruct.nStunDuration());
  if (damStruct.nPushBackTime() > 0.0f) HANDLER_SEND(self, kSetPushBackData, damStruct.vPushBackSpeed(), damStruct.nPushBackTime());
}

// The head reacts first (when it has a control), then the body.
void Root::HitReaction(int32_t pose, bool setBodyPose) {
  const EntityRef head = HeadCtrl();
  EntityRef headControl;
  if (head.Get()) HANDLER_ASK(headControl, head, kGetAnimationCtrl);
  if (headControl.Get()) {
    HANDLER_CALL(animationlib::kFireAnimationAction, headControl, kActionHitTaken);
    HANDLER_CALL(animationlib::kSetAnimationEnum, headControl, kEnumDamagePose, pose);
  }
  const EntityRef control = AnimCtrl(*this);
  // OnHitSoon has set the body's pose already and passes false. The head gets its pose here in
  // both cases.
  if (setBodyPose) HANDLER_CALL(animationlib::kSetAnimationEnum, control, kEnumDamagePose, pose);
  // The actions are fired after the pose, because the animation chooses its reaction by the pose.
  HANDLER_CALL(animationlib::kFireAnimationAction, control, kActionOneFrame);
  HANDLER_CALL(animationlib::kFireAnimationAction, control, kActionHitTaken);
}

void Root::OnGiveRagdollDamageIncrement(float nDamage, EntityRef eInflictor) {
  if (IsPlaceHolder(*this)) return;
  const EntityRef self = Me();
  const EntityRef player = PlayerOf(eInflictor);
  const float now = WorldLibGameTime();
  // A ragdoll reports many small impacts in quick succession. The camera reacts at most every 0.1
  // s, and only for a player's victim.
  if (eInflictor.Get() && now - Property(p::kLastRecoilTime).Get() > 0.1f && player.Get()) {
    Property(p::kLastRecoilTime) = now;
    EntityRef camera;
    HANDLER_ASK(camera, player, kGetCamera);
    const float d = Distance(CameraPosition(camera), OwnPos(*this));
    float r = 0.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    // Weaker with distance: at 7 m the result lies between about 0.43 and 0.57, for a draw from 0
    // to 1. Up to 3 m the divisor is 1.4 and the cap of 1.4 applies.
    HANDLER_SEND(camera, kStartRecoilModifiers, std::fmin((r + 3.0f) / (std::fmax(d - 2.0f, 1.0f) * 1.4f), 1.4f));
  }
  HANDLER_SEND(Logic(*this), kKillCombo);
  if (Property(p::kHealth) > 0.0f) {
    // Players take only 30 percent of the damage their own ragdoll suffers.
    const float factor = IsPlayer(*this) ? 0.3f : 1.0f;
    const float damage = nDamage * factor;
    bool dead = false;
    // The attack id -1 says that this damage belongs to no particular attack.
    HANDLER_CALL_FOR(dead, kDecreaseHealth, damage, eInflictor, -1, true);
    const EntityRef special = SpecialDef(*this);
    if (eInflictor.Get()) {
      const float given = IsUber(eInflictor) ? std::fmax(PropertyOf(special, kSpecialRageUberGiven).Get() * damage, -0.05f)
                                             : PropertyOf(special, kSpecialRageGiven).Get() * damage;
      HANDLER_DO(AddRageTo(eInflictor, given));
    }
    HANDLER_DO(AddRageTo(self, PropertyOf(special, kSpecialRageTaken).Get() * damage));
    // The kill is reported here separately, since this path doesn't go through Killed.
    if (dead && eInflictor.Get() && SignedInOrSinglePlayer(eInflictor)) HANDLER_SEND(AchievementCtrl(), kEnemyKilledBySignedInPlayer);
  }
  if (eInflictor.Get()) {
    if (IsPlayer(*this)) HANDLER_SEND(PlayerCtrl(*this), kHitByEntity, eInflictor);
    HANDLER_SEND(WorldLibCombatOrchestrator(), kForceLockTarget, self, eInflictor);
  }
  HANDLER_SEND(self, kSetAggressive);
}

void Root::OnGiveBlockDamage(EntityRef eInflictor, Vector vPos, Vector vDir) {
  const EntityRef self = Me();
  Vector offset(0.0f, 0.0f, 0.0f);
  // The effect appears 0.5 m in front of the blocking character, at the height of the impact.
  // Without an inflictor there is no direction and the impact point itself is used.
  if (eInflictor.Get()) HANDLER_CALL_FOR(offset, kCalcImpactOffset, eInflictor, vPos, 0.5f);
  HANDLER_SEND(PropertyOf(Def(*this), kDefEffectDef).Get(), charactereffectdef::kPlayBlockEffect, self, vPos + offset, vDir);
  // The remaining effects are those of the electric armour, which only this hero has.
  if (Playable(*this) != kTypeBrannock) return;
  const Quat orientation = PropertyOf(self, kWorldOrientProperty).Get();
  HANDLER_SEND(EffectsLibEffectCtrl(), kFireEffectById, kEffectElectricArmorStop, self, vPos + offset, orientation, self, 0.0f);
  // As long as power is left, the stopping effect is all there is; the fizzle shows that the store
  // is empty.
  if (Property(p::kElectrifyPower) > 0.0f) return;
  // A point at chest height, 1.5 m up and slightly in front, turned with the character's
  // orientation.
  const Vector fizzle = OwnPos(*this) + orientation.Rotate(Vector(0.0f, 1.5f, 0.1f));
  HANDLER_SEND(EffectsLibEffectCtrl(), kFireEffectById, kEffectElectricArmorFizzle, self, fizzle, orientation, self, 0.0f);
}

void Root::OnHitSoon(EntityRef eInflictor, int32_t iDamagePos, Vector vDir) {
  // Announces a blow that has yet to land, so immunity and place holders are sorted out before any
  // reaction begins.
  if (IsPlaceHolder(*this) || Property(p::kDamageState) == 1) return;
  const EntityRef self = Me(), logic = Logic(*this), control = AnimCtrl(*this);
  Vector direction = vDir;
  if (ByName(Physics(*this), characterphysics::kPhysicsState).Get() == kPhysicsRagdoll) {
    // A lying ragdoll is pushed straight up, whatever the direction of the blow; a blow without
    // direction stays without one.
    direction = vDir.LengthSquared() != 0.0f ? Vector(0.0f, 1.0f, 0.0f) : Vector(0.0f, 0.0f, 0.0f);
  }
  HANDLER_SEND(logic, kSetRagdollModifierDirection, direction);
  HANDLER_CALL(animationlib::kSetAnimationEnum, control, kEnumDamagePose, iDamagePos);
  // A blocked blow ends here. The attacker becomes the locked target, so the character turns to
  // it, and there is no hit reaction and no record of an attack.
  if (SpecialHandling(*this, CurrentLogicState(*this)) == kSpecialBlock) {
    if (eInflictor.Get() && !Same(eInflictor, Self())) Property(p::kTargetLockEntity) = eInflictor;
    HANDLER_CALL(animationlib::kFireAnimationAction, control, kActionBlock);
    if (SignedInPlayer(self)) HANDLER_SEND(AchievementCtrl(), kDodgeOrBlockBySignedInPlayer);
    return;
  }
  // The body's pose was set above for the blocking case too, so only the head's pose is left to be
  // set.
  HANDLER_DO(HitReaction(iDamagePos, false));
  if (IsPlayer(*this)) HANDLER_SEND(PlayerCtrl(*this), kHitByEntity, eInflictor);
  const EntityRef handler = BehaviorHandlerOf(*this);
  if (handler.Get()) {
    HANDLER_SEND(handler, kWhenAttacked, eInflictor);
    EntityRef behavior;
    // The running behaviour is made to reconsider at once, instead of at its next regular turn.
    HANDLER_ASK(behavior, handler, kGetBehavior);
    if (behavior.Get()) HANDLER_SEND(behavior, kForceUpdate);
  }
  HANDLER_SEND(WorldLibCombatOrchestrator(), kForceLockTarget, self, eInflictor);
  // For 0.2 s after this TurnSpeed raises the turning rate, so the character can turn to its
  // attacker quickly.
  Property(p::kLastAttackedTime) = WorldLibGameTime();
}

void Root::OnGetDamageModifier(ScriptReply<float> out) {
  // The factor 1 leaves damage unchanged and stands whenever there is no handler or nobody
  // answers.
  out = 1.0f;
  const EntityRef handler = BehaviorHandlerOf(*this);
  if (!handler.Get()) return;
  EntityRef definition = HandlerReference(*this, handler, kHandlerAIDef);
  // The handler's definition has priority; the AI library is asked only if the handler has none.
  if (!definition.Get()) HANDLER_CALL_FOR(definition, ailib::kGetDef, Me());
  float modifier = 1.0f;
  HANDLER_ASK(modifier, definition, kDefGetDamageModifier);
  out = modifier;
}

void Root::OnAbilityUnlocked() {
  const int32_t playable = Playable(*this);
  const EntityRef gameState = gamestatelib::GameStateCtrlEntity();
  // Asks for one ability of this hero. The default is false, so without a reply the ability counts
  // as locked.
  const auto unlocked = [&](int32_t ability) {
    bool on = false;
    Ask(on, gameState, kIsAbilityUnlocked, playable, ability);
    return on;
  };
  // Adds the bonus once for each unlocked ability in the range 16 to 25. With a bonus of 0.1 and
  // three of them unlocked the sum is 0.3.
  const auto pickups = [&](const ScriptNamedProperty<float>& bonus) {
    float sum = 0.0f;
    for (int32_t ability = 16; ability <= 25; ++ability) {
      if (unlocked(ability)) sum += Special(bonus);
    }
    return sum;
  };
  if (playable == kTypeBrannock) {
    const bool any = unlocked(5) || unlocked(6) || unlocked(2);
    // The basic store is 1 and grows by the bonuses, 1.3 in that example. If none of the abilities
    // that use it is unlocked the maximum is 0, which keeps the store empty whatever is added.
    Property(p::kMaxElectrifyPower) = any ? 1.0f + pickups(kSpecialCostUpgradeBonus) : 0.0f;
  } else if (playable == kTypeKorvane) {
    const bool any = unlocked(5) || unlocked(6);
    // Korvane's rage follows the same pattern, with its own bonus and only two abilities that open
    // it.
    Property(p::kMaxRage) = any ? 1.0f + pickups(kSpecialRageUpgradeBonus) : 0.0f;
  }
}

// A weapon held before is detached first, so that no live weapon is left
// behind untracked.
void Root::OnSetWeapon(int32_t iWeaponType) {
  // The type is stored first, and InstantiateSubSystems sends the stored type again after a
  // rebuild, so the character gets its weapon back.
  Property(p::kWeaponType) = iWeaponType;
  if (iWeaponType == -1) {
    DetachWeapon(Vector(1.0f, 1.0f, 1.0f));
    return;
  }
  // Only the types 0 and 1 have a model collection in the definition. Any other type changes
  // neither the weapon in hand nor the model.
  if (iWeaponType != 0 && iWeaponType != 1) return;
  const EntityRef collection = PropertyOf(Def(*this), iWeaponType == 0 ? kDefModelCollBash1H : kDefModelCollBash2H).Get();
  if (!collection.Get()) return;
  EntityRef model;
  HANDLER_ASK(model, collection, kGetModel);
  // The old weapon is released only after a new model has been found, so a failed request doesn't
  // disarm the character.
  if (!model.Get()) return;
  HANDLER_DO(DetachWeapon(Vector(1.0f, 1.0f, 1.0f)));
  const EntityRef self = Me();
  EntityRef weapon;
  // The weapon is a copy of the collection's model, placed under the character. The model itself
  // is handed over as a reference, and the original stays in the collection.
  HANDLER_CALL_FOR(weapon, kCloneNodeBuiltin, model, self);
  Property(p::kWeapon) = weapon;
  if (!weapon.Get()) return;
  PropertyOf(weapon, kEnabledProperty) = true;
  HANDLER_CALL(projectlib::kInitializeHierarchy, weapon);
  HANDLER_SEND(weapon, kSetRefModel, model);
  HANDLER_SEND(weapon, kDoActualPickup, self, 0.0f);
}

// --- Slave mode and the dual-animation partner.

void Root::OnGotoSlaveMode(int32_t iAnimState, EntityRef eTempBlendSrc) {
  // A character already in slave mode ignores the request; its present partner has to release it
  // first.
  if (IsPlaceHolder(*this) || InSlaveMode()) return;
  const EntityRef self = Me();
  const EntityRef updates = PropertyOf(ScriptUpdateLib::GetLibraryEntity(), scriptupdatelib::kScriptUpdateCtrl).Get();
  // A slave is resumed in the later bucket of the frame. OnLeaveSlaveMode takes it out again.
  HANDLER_SEND(updates, scriptupdatectrl::kRegisterManualResume, scriptupdatelib::kBucketAfterDefaultFrame, self);
  const EntityRef control = AnimCtrl(*this);
  // The class's marked state groups per State ID, read through its type by the id it declares them by.
  const ScriptList<ScriptList<EntityRef>> all = ByName(PropertyOf(control, animationctrl::kAnimationClass).Get(), animationclass::kMarkedStateGroupList);
  // The state number indexes a list of groups. A number outside the list gives an empty one and
  // leads to the simple path below, in which the control finds the state itself.
  const ScriptList<EntityRef> groups = iAnimState >= 0 && iAnimState < all.Size() ? all[iAnimState].Get() : ScriptList<EntityRef>();
  if (groups.Size() == 0) {
    HANDLER_SEND(control, kGotoSlaveMode, iAnimState, eTempBlendSrc);
    return;
  }
  ScriptFunctionLocal<ScriptList<EntityRef>> ignore;
  const ScriptList<BankStruct> banks = PropertyOf(control, animationctrl::kBankStructList).Get();
  for (int32_t i = 0; i < groups.Size(); ++i) {
    EntityRef state;
    // The groups are tried in order and the first one with a valid state is used. If none has one,
    // no message is sent and the character doesn't enter slave mode.
    HANDLER_ASK(state, groups[i].Get(), kGetValidState, control, banks[0].Get(), ignore.Get());
    if (!state.Get()) continue;
    HANDLER_SEND(control, kGotoSlaveModeState, state, eTempBlendSrc);
    return;
  }
}

void Root::OnLeaveSlaveMode(EntityRef eRequester) {
  if (IsPlaceHolder(*this)) return;
  const EntityRef self = Me();
  // Concerns a character whose script is resumed by hand. It leaves the later bucket, and a hero
  // returns to the default one, in which it was registered at initialisation.
  if (!PropertyOf(self, kRunScriptProperty).Get()) {
    const EntityRef updates = PropertyOf(ScriptUpdateLib::GetLibraryEntity(), scriptupdatelib::kScriptUpdateCtrl).Get();
    HANDLER_SEND(updates, scriptupdatectrl::kUnregisterManualResume, scriptupdatelib::kBucketAfterDefaultFrame, self);
    if (Def(*this).Get() && IsHero(*this)) {
      HANDLER_SEND(updates, scriptupdatectrl::kRegisterManualResume, scriptupdatelib::kBucketDefaultFrame, self);
    }
  }
  const EntityRef control = AnimCtrl(*this);
  const EntityRef partner = control.Get() ? PropertyOf(control, animationctrl::kAnimationPartner).Get() : EntityRef();
  // Only the partner can end the pairing, so a late message from an earlier partner has no effect
  // on the present one.
  if (!partner.Get() || !Same(partner, eRequester)) return;
  HANDLER_SEND(Physics(*this), kDualEnd);
  // Both physics nodes are told, because the joint or placement of the pair involves them both.
  HANDLER_SEND(PropertyOf(partner, kRootPhysicsOf).Get(), kDualEnd);
  HANDLER_SEND(control, kLeaveSlaveMode, eRequester);
}

void Root::OnRequestMeAsDualAnimationPartner(EntityRef eAnimCtrl) {
  if (IsPlaceHolder(*this) || InSlaveMode()) return;
  const EntityRef control = AnimCtrl(*this);
  const EntityRef current = PropertyOf(control, animationctrl::kAnimationPartner).Get();
  if (current.Get()) {
    bool partnerIsSlave = false;
    HANDLER_ASK(partnerIsSlave, current, kIsInSlaveMode);
    const EntityRef partnerControl = PropertyOf(current, kRootAnimationCtrlOf).Get();
    // Refuses a new partner while the present one is a slave that still names this character as
    // its own partner. A one-sided or finished pairing may be replaced.
    if (partnerIsSlave && partnerControl.Get() && Same(PropertyOf(partnerControl, animationctrl::kAnimationPartner).Get(), Self())) return;
  }
  EntityRef partner;
  // The request comes from an animation control, so its character has to be asked for first.
  HANDLER_ASK(partner, eAnimCtrl, kGetCharacterRoot);
  PropertyOf(control, animationctrl::kAnimationPartner) = partner;
  // The partner's model and weapon type are passed to the animation right away, as they help to
  // choose the fitting paired animation.
  HANDLER_CALL(kUptateAnimationDataAnimPartner);
  Property(p::kPartnerPosition) = WorldPos(*this, PropertyOf(partner, kRootVisualOf).Get());
}

void Root::OnPlaySpecificAnim(EntityRef eInteract1, EntityRef eInteract2, EntityRef, int32_t iMyAnimState) {
  if (IsPlaceHolder(*this)) return;
  int32_t state = iMyAnimState;
  const EntityRef physics = Physics(*this), control = AnimCtrl(*this);
  PropertyOf(physics, characterphysics::kInteractEntity) = eInteract1;
  Vector start(0.0f, 0.0f, 0.0f);
  // With a first entity the physics works toward an absolute place, its position and orientation;
  // without one this mode is switched off.
  if (eInteract1.Get()) {
    ByName(physics, characterphysics::kAbsInteract) = true;
    start = WorldPos(*this, eInteract1);
    PropertyOf(physics, characterphysics::kAbsInteractPos) = start;
    PropertyOf(physics, characterphysics::kAbsInteractOrient) = PropertyOf(eInteract1, kWorldOrientProperty).Get();
    if (state == kStateJumpDownAutoHeight || state == kStateJumpDown1M || state == kStateJumpDown2M ||
        state == kStateLift || state == kStateClimbUp1M) {
      // The character stands on the object's plane where it is.
      Vector local = OwnPos(*this);
      HANDLER_ASK(local, eInteract1, kConvertFromWorldSpace, OwnPos(*this));
      Vector onPlane = start;
      HANDLER_ASK(onPlane, eInteract1, kConvertToWorldSpaceMessage, Vector(local.x, local.y, 0.0f));
      // Keeps the character's sideways and vertical place on the object and drops only the
      // distance to its plane, so the animation starts where the character stands and not at the
      // object's origin.
      start = onPlane;
      PropertyOf(physics, characterphysics::kAbsInteractPos) = start;
    } else if (state == kStateGrapplingHook) {
      // For the grappling hook the character has to look at the second entity, the one the hook is
      // meant for.
      Property(p::kOverrideHeadingEntity) = eInteract2;
    }
  } else {
    ByName(physics, characterphysics::kAbsInteract) = false;
  }
  if (eInteract2.Get()) {
    const Vector end = WorldPos(*this, eInteract2);
    PropertyOf(physics, characterphysics::kAbsEndPos) = end;
    // The distance starts at the first entity if there is one, otherwise at the character's
    // visual.
    const Vector from = eInteract1.Get() ? WorldPos(*this, eInteract1) : WorldPos(*this, Visual(*this));
    HANDLER_CALL(animationlib::kSetAnimationValue, control, kValueDistanceToEndPos, Distance(from, end));
    if (state == kStateGrapplingHookDown) {
      Property(p::kOverrideHeadingEntity) = eInteract2;
      const Vector held = PropertyOf(physics, characterphysics::kAbsInteractPos).Get();
      // Going down the hook is vertical, so the end is put straight below the start and takes only
      // its height from the second entity.
      PropertyOf(physics, characterphysics::kAbsEndPos) = Vector(held.x, end.y, held.z);
    } else if (state == kStateJumpDownAutoHeight) {
      float drop = 0.0f;
      HANDLER_CALL_FOR(drop, animationlib::kGetAnimationValue, control, kValueDistanceToEndPos);
      // The drop selects the animation: 1.2 m takes the 1 m variant, 2.0 m the 2 m variant, and
      // from 2.5 m on the state with automatic height stays.
      if (drop < 1.5f) {
        state = kStateJumpDown1M;
      } else if (drop < 2.5f) {
        state = kStateJumpDown2M;
      }
    }
  } else {
    // Without a second entity the end is where the character is now, with a distance of 0, so no
    // older end point is used by accident.
    PropertyOf(physics, characterphysics::kAbsEndPos) = WorldPos(*this, Visual(*this));
    HANDLER_CALL(animationlib::kSetAnimationValue, control, kValueDistanceToEndPos, 0.0f);
  }
  // Forced last, after the physics has its places and the animation its distance, because the new
  // state may read both from its first moment.
  HANDLER_SEND(control, kForceAnimAlways, state, -1.0f, -1.0f);
}

}  // namespace characterroot

Script* RegisterCharacterRootScript(int moduleIndex) {
  using namespace characterroot;
  using R = Root;
  const int kPrivate = kAccessPrivate;
  // Ties the script's names to the C++ members. Each state block is followed by its own handlers;
  // messages such as the level of detail and revive appear both there and for the root, so the
  // answer depends on the state the character is in. A handler that isn't listed here is never
  // called by a message.
  return RegisterScriptModule<CharacterRoot>(ScriptModuleHeader("CharacterRoot", moduleIndex).Base("PivotNode"), {
      RootBlock<Root>(),
      StateBlock<PlaceholderState>("StatePlaceholder", kPrivate),
      On<&PlaceholderState::OnSetLodLevel>(kSetLodLevel),
      StateBlock<ActiveState>("StateActive", kPrivate),
      On<&ActiveState::OnSetLodLevel>(kSetLodLevel),
      On<&ActiveState::OnForceAutoAlign>(kForceAutoAlign),
      On<&ActiveState::OnUpdate>(kCommandUpdateMessage),
      StateBlock<DeadState>("StateDead", kPrivate),
      On<&DeadState::OnSetLodLevel>(kSetLodLevel),
      On<&DeadState::OnRevive>(kRevive),
      // Functions of the sub-systems and the life cycle.
      Function(kInstantiateSubSystems, kPrivate),
      Function(kEnableSubSystems, kPrivate),
      Function(kDisableSubSystems, kPrivate),
      Function(kDeleteSubSystems, kPrivate),
      Function(kDeleteCharacterRootFragment, kPrivate),
      Function(kDeleteCharacterVisualFragment, kPrivate),
      Function(kSetLODLevel, kPrivate),
      Function(kCheckType, kPrivate),
      Function(kFindCharacterDef, kPrivate),
      Function(kInitializeCloth, kPrivate),
      Function(kSetClothPhysicsBlendFactor, kPrivate),
      Function(kBlendClothBlendFactor, kPrivate),
      // Functions of movement, combat, health and animation.
      Function(kIsUseTriggerConditionsOK, kPrivate),
      Function(kSetAggressiveFn, kPrivate),
      Function(kDecreaseHealth, kPrivate),
      Function(kIsAIPartner, kPrivate),
      Function(kUpdateHealth, kPrivate),
      Function(kCalcImpactOffset, kPrivate),
      Function(kUpdateAnimationValues, kPrivate),
      Function(kUptateAnimationDataAnimPartner, kPrivate),
      Function(kSendAttackDistToAnimationCtrlFn, kPrivate),
      Function(kSendBullRushDataToAnimationCtrl, kPrivate),
      // Movement, facing, position and queries.
      On<&R::OnSetMovement>(kSetMovement),
      On<&R::OnSetFacing>(kSetFacing),
      On<&R::OnSetMoveSpeed>(kSetMoveSpeed),
      On<&R::OnGetMoveSpeed>(kGetMoveSpeed),
      On<&R::OnSetMoveAndFaceHeadingToActualHeading>(kSetMoveAndFaceHeadingToActualHeading),
      On<&R::OnHackSetMoveheadingToFaceHeading>(kHackSetMoveheadingToFaceHeading),
      On<&R::OnForceMovementType>(kForceMovementType),
      On<&R::OnSetWorldPositionAndOrient>(kSetWorldPositionAndOrient),
      On<&R::OnSetWorldOrientation>(kSetWorldOrientation),
      On<&R::OnTeleport>(kTeleport),
      On<&R::OnAnimationDrivenSetTransform>(kAnimationDrivenSetTransform),
      On<&R::OnRagdollDriven>(kRagdollDriven),
      On<&R::OnDisablePhysics>(kDisablePhysics),
      On<&R::OnEnablePhysics>(kEnablePhysics),
      On<&R::OnFollowPivot>(kFollowPivot),
      On<&R::OnLookAtPivotnode>(kLookAtPivotnode),
      On<&R::OnLookAtPos>(kLookAtPos),
      On<&R::OnGetCenterPosition>(kGetCenterPosition),
      On<&R::OnGetPelvisPosition>(kGetPelvisPosition),
      On<&R::OnGetMoveIntoDuration>(kGetMoveIntoDuration),
      On<&R::OnGetMoveIntoAngle>(kGetMoveIntoAngle),
      On<&R::OnIsPlaceHolder>(kIsPlaceHolder),
      On<&R::OnIsBig>(kIsBig),
      On<&R::OnIsRagdoll>(kIsRagdoll),
      On<&R::OnIsOnSlope>(kIsOnSlope),
      On<&R::OnIsAtSameHeight>(kIsAtSameHeight),
      On<&R::OnIsProne>(kIsProne),
      On<&R::OnIsOnKnee>(kIsOnKnee),
      On<&R::OnIsInHangBackMode>(kIsInHangBackMode),
      On<&R::OnIsPickupAllowed>(kIsPickupAllowed),
      On<&R::OnIsUseTriggerAllowed>(kIsUseTriggerAllowed),
      On<&R::OnShouldBeRemovedFromUseTrigger>(kShouldBeRemovedFromUseTrigger),
      On<&R::OnGetSpeakVoice>(kGetSpeakVoice),
      On<&R::OnSetSpeakVoice>(kSetSpeakVoice),
      On<&R::OnDelay>(kDelay),
      On<&R::OnSetAIState>(kSetAIState),
      // Combat commands, rage, electrify power and weapons.
      On<&R::OnAttackFast>(kAttackFast),
      On<&R::OnCounterAttack>(kCounterAttack),
      On<&R::OnForceBeckoning>(kForceBeckoning),
      On<&R::OnAttackSlow>(kAttackSlow),
      On<&R::OnAttackThrow>(kAttackThrow),
      On<&R::OnAttackStepAround>(kAttackStepAround),
      On<&R::OnStep>(kStep),
      On<&R::OnPerformCombo>(kPerformCombo),
      On<&R::OnDodge>(kDodge),
      On<&R::OnBlock>(kBlock),
      On<&R::OnBlockTimed>(kBlockTimed),
      On<&R::OnForceBlock>(kForceBlock),
      On<&R::OnForceDodge>(kForceDodge),
      On<&R::OnForceCounterAttack>(kForceCounterAttack),
      On<&R::OnDelayedCounterAttack>(kDelayedCounterAttack),
      On<&R::OnBreakOffAttack>(kBreakOffAttack),
      On<&R::OnAttackBullRush>(kAttackBullRush),
      On<&R::OnAttackUberRage>(kAttackUberRage),
      On<&R::OnAttackStunGrenade>(kAttackStunGrenade),
      On<&R::OnAttackElectrifyArmor>(kAttackElectrifyArmor),
      On<&R::OnElectrifiedArmorHit>(kElectrifiedArmorHit),
      On<&R::OnAttackBullRushReady>(kAttackBullRushReady),
      On<&R::OnAttackUberRageReady>(kAttackUberRageReady),
      On<&R::OnAttackStunGrenadeReady>(kAttackStunGrenadeReady),
      On<&R::OnAttackElectrifyArmorReady>(kAttackElectrifyArmorReady),
      On<&R::OnIsThrowing>(kIsThrowing),
      On<&R::OnIsSteppingAround>(kIsSteppingAround),
      On<&R::OnIsDodging>(kIsDodging),
      On<&R::OnIsBlocking>(kIsBlocking),
      On<&R::OnIsAttacking>(kIsAttacking),
      On<&R::OnIsInAttackState>(kIsInAttackState),
      On<&R::OnIsInCombat>(kIsInCombat),
      On<&R::OnIsStunned>(kIsStunned),
      On<&R::OnIsStunnedOrProne>(kIsStunnedOrProne),
      On<&R::OnIsReadyToAttack>(kIsReadyToAttack),
      On<&R::OnAnimationIsImmuneToAttacks>(kAnimationIsImmuneToAttacks),
      On<&R::OnAnimationRepelsAI>(kAnimationRepelsAI),
      On<&R::OnIsInteractive>(kIsInteractive),
      On<&R::OnMayBeAttacked>(kMayBeAttacked),
      On<&R::OnAddRage>(kAddRage),
      On<&R::OnExtentRageHangtime>(kExtentRageHangtime),
      On<&R::OnAddElectrifyPower>(kAddElectrifyPower),
      On<&R::OnAbilityUnlocked>(kAbilityUnlocked),
      On<&R::OnSetStunTime>(kSetStunTime),
      On<&R::OnSetPushBackData>(kSetPushBackData),
      On<&R::OnSetAggressiveMessage>(kSetAggressive),
      On<&R::OnIWillHitYou>(kIWillHitYou),
      On<&R::OnIWillDodgeYou>(kIWillDodgeYou),
      On<&R::OnDoRecoil>(kDoRecoil),
      On<&R::OnSetWeapon>(kSetWeapon),
      On<&R::OnForceDropWeapon>(kForceDropWeapon),
      On<&R::OnYourWeaponBroke>(kYourWeaponBroke),
      // Damage and health.
      On<&R::OnGiveDamage>(kGiveDamage),
      On<&R::OnGiveRagdollDamageIncrement>(kGiveRagdollDamageIncrement),
      On<&R::OnGiveBlockDamage>(kGiveBlockDamage),
      On<&R::OnHitSoon>(kHitSoon),
      On<&R::OnDebugGiveDamage>(kDebugGiveDamage),
      On<&R::OnGetHealth>(kGetHealth),
      On<&R::OnGetHealthFraction>(kGetHealthFraction),
      On<&R::OnIsDead>(kIsDead),
      On<&R::OnRevive>(kRevive),
      On<&R::OnSetLowerBound>(kSetLowerBound),
      On<&R::OnUberkill>(kUberkill),
      On<&R::OnYouKilledMe>(kYouKilledMe),
      On<&R::OnGetDamageModifier>(kGetDamageModifier),
      // Animation partner, slave mode, specific animations and play positions.
      On<&R::OnGotoSlaveMode>(kGotoSlaveMode),
      On<&R::OnLeaveSlaveMode>(kLeaveSlaveMode),
      On<&R::OnIsInSlaveMode>(kIsInSlaveMode),
      On<&R::OnSlaveStopped>(kSlaveStopped),
      On<&R::OnRequestMeAsDualAnimationPartner>(kRequestMeAsDualAnimationPartner),
      On<&R::OnUpdateAnimdataPartnerModel>(kUpdateAnimdataPartnerModel),
      On<&R::OnSendAttackDistToAnimationCtrl>(kSendAttackDistToAnimationCtrl),
      On<&R::OnPlaySpecificAnim>(kPlaySpecificAnim),
      On<&R::OnBreakLoop>(kBreakLoop),
      On<&R::OnOverridePlayPos>(kOverridePlayPos),
      On<&R::OnSetAnimationPlayPos>(kSetAnimationPlayPos),
      On<&R::OnGetPlayPos>(kGetPlayPos),
      // Sub-systems and life cycle.
      On<&R::OnInitializeLocal>(kInitializeLocalMessage),
      On<&R::OnInitializeExternal>(kInitializeExternalMessage),
      On<&R::OnDeinitialize>(kDeinitializeMessage),
      On<&R::OnDelete>(kDelete),
      On<&R::OnCharacterActivate>(kCharacterActivate),
      On<&R::OnCharacterDeactivate>(kCharacterDeactivate),
      On<&R::OnSetLodLevel>(kSetLodLevel),
      On<&R::OnGetLodLevel>(kGetLodLevel),
      On<&R::OnGetCharacterType>(kGetCharacterType),
      On<&R::OnGetPlayableType>(kGetPlayableType),
      On<&R::OnGameEvent>(kGameEvent),
      On<&R::OnStopModeBegin>(kStopModeBeginMessage),
      On<&R::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
      On<&R::OnGetDebugName>(kGetDebugName),
      On<&R::OnTest>(kTest),
      On<&R::OnButtonSetDebugTarget>(kButtonSetDebugTarget),
      On<&R::OnNothing>(kDebugKill),
      On<&R::OnNothing>(kDebugKnockdown),
  });
}
