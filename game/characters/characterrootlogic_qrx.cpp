// CharacterRootLogic (module 177): the combat logic of one character. It
// takes the character's attack and special-action commands, keeps the queue
// of attacks typed ahead and the running combo, starts attacks, throws,
// counter attacks and finishing moves on the animation control, follows the
// animation states the control reports and ages the combo every frame. The
// main state StateCharacterRootLogic sleeps until a handler buffers work.
#include "game/devtools/sessionloglib_qrx.h"
#include "game/animationcontrol/animationclass_qrx.h"
#include "game/animationcontrol/animationstatevg_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"

#include <algorithm>
#include <cmath>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/projectanimationlib_qrx.h"
#include "game/characters/charactercombo_qrx.h"
#include "game/characters/characterdef_qrx.h"
#include "game/characters/charactereffectdef_qrx.h"
#include "game/characters/charactersounddef_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/devtools/characterdebug_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/combat/characteraicombomanager_qrx.h"
#include "game/boss/underbosslib_qrx.h"
#include "game/common/stublibraries.h"
#include "game/weapons/weaponbase_qrx.h"
#include "game/characterbody/characterphysics_qrx.h"
#include "game/characterbody/charactervisual_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/publiclib_qrx.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"

using CRL = CharacterRootLogic;

namespace characterrootlogic {

// Properties in declaration order.
const CRL::Property<ScriptList<int32_t>> kAttackList{"m_iAttackList:list(integer)", nullptr, nullptr, 3};  // 0
// The cursor into the attack list; -1 means no chain has begun. StartAttackState moves it on by
// one when an attack state starts, so between an input and its animation it still points at the
// previous attack. That is why the code reads the coming attack at cursor + 1.
const CRL::Property<int32_t> kCurrentAttackIndex{"m_iCurrentAttackIndex:integer", nullptr, nullptr, 3};  // 1
// The items of the running combo, oldest first. TestCombo puts the requested item at the end just
// to query the database and takes an appended one off again; OnStartAnimationState adds it for
// good once the animation has started.
const CRL::Property<ScriptList<ComboItemStruct>> kComboList{"m_structComboList:list(comboitemstruct)", nullptr, nullptr, 3};  // 2
// A game time, not a duration. Outside attack and combo states OnUpdateComboTiming drops the combo
// once the clock has passed this time; writing -1 puts the limit in the past and so ends the combo
// at the next such update.
const CRL::Property<float> kComboTimeout{"m_nComboTimeout:number", nullptr, nullptr, 3};  // 3
const CRL::Property<float> kStateTimer{"m_nStateTimer:number", nullptr, nullptr, 3};  // 4
const CRL::Property<bool> kPrintAnimationDebug{"m_tPrintAnimationDebug:truth", "false", "control=truth|caption=Print animation debug|category=Character Debug", 3};  // 5
// The partner of a dual animation, taken over when a state with a master value above 0 starts and
// emptied when another state starts. While it is set, the main state holds buffered input back and
// ExecuteAttack does not continue a player's chain.
const CRL::Property<EntityRef> kStoredAnimationPartner{"m_eStoredAnimationPartner:entity", nullptr, nullptr, 3};  // 6
// The state that OnStartAnimationState last accepted; override states do not replace it. The logic
// of another character reads it through LogicStateOf, for example to learn whether this one is
// blocking.
const CRL::Property<EntityRef> kCurAnimState{"m_eCurAnimState:entity", nullptr, nullptr, 3};  // 7
// The id that goes into the damage records of the current attack. InitializeNextAttack draws a new
// one for an attack that has a combo item, and the stun grenade draws one for its blast.
const CRL::Property<int32_t> kUniqueAttackId{"m_iUniqueAttackId:integer", nullptr, nullptr, 3};  // 8
const CRL::Property<EntityRef> kGrapplingGun{"m_eGrapplingGun:entity", nullptr, "control=entityref", 3};  // 9
const CRL::Property<EntityRef> kElectricArmor{"m_eElectricArmor:entity", nullptr, "control=entityref", 3};  // 10
// Whether the blow counts as a high one when the damage pose is chosen. StartAttackState copies it
// from the animation state and switches it off for a big target if the impact height comes out
// below 1.5.
const CRL::Property<bool> kIsUpper{"m_tIsUpper:truth", nullptr, nullptr, 3};  // 11
const CRL::Property<bool> kLowAttack{"m_tLowAttack:truth", nullptr, nullptr, 3};  // 12
// Set when an inverse-control state starts. The REMOVE_INVERSE_DIRECTION event or the end of the
// state clears it.
const CRL::Property<bool> kReverseDirection{"m_tReverseDirection:truth", "false", nullptr, 3};  // 13
const CRL::Property<bool> kBlockHeld{"m_tBlockHeld:truth", nullptr, nullptr, 3};  // 14
const CRL::Property<EntityRef> kCharacterRoot{"_eCharacterRoot:entity", nullptr, nullptr, 1};  // 15
const CRL::Property<EntityRef> kCharacterDef{"_eCharacterDef:entity", nullptr, nullptr, 1};  // 16
const CRL::Property<EntityRef> kAnimationCtrl{"_eAnimationCtrl:entity", nullptr, nullptr, 1};  // 17
const CRL::Property<EntityRef> kCharacterSweepAttack{"_eCharacterSweepAttack:entity", nullptr, nullptr, 1};  // 18
const CRL::Property<EntityRef> kCharacterAIComboManager{"_eCharacterAIComboManager:entity", nullptr, nullptr, 1};  // 19
// Whether the coming blow is expected to connect: EventPreImpact decides it, EventBranch and a new
// chain reset it to false. ExecuteAttack stores it with an input that is queued behind the current
// attack.
const CRL::Property<bool> kAttackConnects{"_tAttackConnects:truth", "false", nullptr, 1};  // 20
// Truths stored as inputs are queued. An entry is true when the input came while the cursor stood
// on the last attack, fewer than three attacks were listed and the current blow was connecting.
const CRL::Property<ScriptList<bool>> kQueuedAfterHitList{"_tQueuedAfterHitList:list(truth)", nullptr, nullptr, 1};  // 21
// When the current attack began, or -2 to open the gate for new input. ExecuteAttack refuses input
// up to one second after this time; with -2 even a clock of 0.0 gives an age of 2.0, which passes.
const CRL::Property<float> kAttackStartTime{"_nAttackStartTime:number", "-2.000000", nullptr, 1};  // 22
// Seconds left before the attack chain is cleared; a negative value means no countdown runs. The
// main state counts it down, and it goes back to sleep only when this is negative and nothing is
// buffered.
const CRL::Property<float> kClearAttackTime{"_nClearAttackTime:number", "-1.000000", nullptr, 1};  // 23
// The last attack state that started. InterruptAttack, the chain step of ExecuteAttack and
// ExecuteSpecialAction need it, so none of them treats a character as mid-chain before its first
// attack animation.
const CRL::Property<EntityRef> kLastAttackState{"_eLastAttackState:entity", "", nullptr, 1};  // 24
// Whether the current state forbids new attacks. It is copied from the animation state at its
// start, and the ALLOW_ATTACKS event can lift it before the state ends. The main state starts
// buffered work only while it is false.
const CRL::Property<bool> kStateDisallowAttack{"_tStateDisallowAttack:truth", "false", nullptr, 1};  // 25
// A special action waiting for its turn, -1 for none. The empty mark has to be -1 because 0 is
// itself a value of CONTROL_ACTION_TYPES.
const CRL::Property<int32_t> kPendingSpecialAction{"_iPendingSpecialAction:integer", "-1", nullptr, 1};  // 26
// A buffered attack input, -1 for none. Zero cannot be the empty mark because it stands for the
// heavy attack.
const CRL::Property<int32_t> kPendingAttack{"_iPendingAttack:integer", "-1", nullptr, 1};  // 27
// When the special action was buffered. OnEndAnimationState still starts the action if it is less
// than half a second old at that moment.
const CRL::Property<float> kPendingSpecialActionTime{"_nPendingSpecialActionTime:number", "-2.000000", nullptr, 1};  // 28
const CRL::Property<float> kPendingAttackTime{"_nPendingAttackTime:number", "-2.000000", nullptr, 1};  // 29
// Opened by the FORCE_ALLOW_COUNTER_ATTACK event and closed when the next state starts. While it
// is set, OnCounterAttack tries the counter before it looks at whether the state forbids attacks.
const CRL::Property<bool> kForceCounterAttack{"_tForceCounterAttack:truth", "false", nullptr, 1};  // 30
// When an attack state last started with a target. Swings without a target leave it alone, so they
// do not feed the one-second rule at the top of ExecuteAttack.
const CRL::Property<float> kLastAttackTime{"_nLastAttackTime:number", nullptr, nullptr, 1};  // 31
// The game time from which an idle state may fire its idle-allowed action; StartOtherState draws
// it at random between the state's two bounds.
const CRL::Property<float> kNextIdleTime{"_nNextIdleTime:number", nullptr, nullptr, 1};  // 32
const CRL::Property<bool> kPendingDodge{"_tPendingDodge:truth", "false", nullptr, 1};  // 33
// Set by the NO_LONGER_IMMUNE_TO_ATTACK event to end a state's immunity early. The next state
// start resets it, so that state's own immunity counts again.
const CRL::Property<bool> kImmunityOverride{"_tImmunityOverride:truth", "false", nullptr, 1};  // 34
// The combo item of the attack or action that has been requested but whose animation has not
// started; -1 for none. OnStartAnimationState moves it into the combo list and resets it.
const CRL::Property<int32_t> kNextRequestedCombo{"_iNextRequestedCombo:integer", "-1", nullptr, 1};  // 35
// Set when an input replaces the attack that has just begun. The new item then overwrites the last
// combo item instead of following it, since the replaced attack must not count as a step of the
// combo.
const CRL::Property<bool> kIsInterruptCombo{"_tIsInterruptCombo:truth", "false", nullptr, 1};  // 36
// Keeps OnUpdateComboTiming from trimming the same attack twice. It goes back to false when the
// next combo item is added.
const CRL::Property<bool> kComboTrimmed{"_tComboTrimmed:truth", nullptr, nullptr, 1};  // 37
// The combo that the trimmed list currently completes, or null. It is emptied at each accepted
// state start and looked up again after the trim; while set, it changes the damage pose and adds
// its damage, stun and push-back to the blow.
const CRL::Property<EntityRef> kCurrentComboString{"_eCurrentComboString:entity", nullptr, nullptr, 1};  // 38
// Base damage of the requested attack. AddAttackToCombo starts it at 5 and replaces it by the
// database's value for the kind of attack and the weapon class.
const CRL::Property<float> kAttackDamage{"_nAttackDamage:number", "5.000000", nullptr, 1};  // 39
const CRL::Property<float> kLastStepAroundTime{"_nLastStepAroundTime:number", "0.000000", nullptr, 1};  // 40
// The special action last fired. A state with the spam-send handling fires it again from
// OnDoSpecialStateHandling, which may first change it if the target's situation has changed.
const CRL::Property<int32_t> kLastSpecialAction{"_iLastSpecialAction:integer", "0", nullptr, 1};  // 41
// Who was attacking this character when it dodged, stepped around or blocked. A counter attack
// forced by a combo picks its victim here; the start of an attack state and the expiry of the
// combo empty the list.
const CRL::Property<ScriptList<EntityRef>> kDodgeCharList{"_eDodgeCharList:list(entity)", nullptr, nullptr, 1};  // 42
// World groups 0 and 5 as bits, 33 in all; the footstep ray uses it to find the ground.
const CRL::Property<int32_t> kWorldCollisionMask{"_iWorldCollisionMask:integer", nullptr, nullptr, 1};  // 43
// Character physics groups 1 and 2 as bits, 6 in all; the stun grenade's sphere query uses it to
// find victims.
const CRL::Property<int32_t> kCharacterCollisionMask{"_iCharacterCollisionMask:integer", nullptr, nullptr, 1};  // 44
const CRL::Property<int32_t> kSpareValue{"_iSpareValue:integer", nullptr, nullptr, 1};  // 45
// The running uber-rage effect. It has to be kept because OnStopUberRage stops exactly this
// instance.
const CRL::Property<EntityRef> kUberRageEffect{"_eUberRageEffect:entity", nullptr, nullptr, 1};  // 46
// The direction of the ragdoll push. The RAGDOLL_MODIFIER event normalises it and scales it by its
// own value, so its length has no influence; a zero vector gives no push.
const CRL::Property<Vector> kRagdollModifierDirection{"_iRagdollModifierDirection:vector", "0.000000 0.000000 0.000000", nullptr, 1};  // 47
// How many seconds before the impact the next input is let through. With an impact at 0.8 s and
// the default of 0.3 the window opens at 0.5 s.
const CRL::Property<float> kComboWindow{"_nComboWindow:number", "0.300000", nullptr, 1};  // 48
// Whether the HUD shows a combo that is still growing. It decides whether the player is later told
// that the combo failed.
const CRL::Property<bool> kComboBuildupShown{"_tComboBuildupShown:truth", "false", nullptr, 1};  // 49
// The size of the combo list at the previous update, kept so that the fade-out is sent once, on
// the update after the list has become empty.
const CRL::Property<int32_t> kLastComboItemCount{"_iLastComboItemCount:integer", "0", nullptr, 1};  // 50
const CRL::Property<bool> kAttackStartEffectsPlayed{"_tAttackStartEffectsPlayed:truth", nullptr, nullptr, 1};  // 51
// Whether the current attack belongs to a combo and so earns rage, or electrify power for
// Brannock, when it lands.
const CRL::Property<bool> kWasComboAttack{"_tWasComboAttack:truth", nullptr, nullptr, 1};  // 52
// Set when the block flash has put other texture sheets on the model; CommonTail puts the override
// model's sheets back at the next state start that is not an attack.
const CRL::Property<bool> kUpdateTextureSheets{"_tUpdateTextureSheets:truth", nullptr, nullptr, 1};  // 53
// Makes the next attack state count as a combo attack even with a short combo list. A resend-punch
// state leaves it set, so it survives the approach that may come before the blow.
const CRL::Property<bool> kForceSpeedUp{"_tForceSpeedUp:truth", "false", nullptr, 1};  // 54

namespace {

// The character root's own interface.
using characterroot::kIsProne;
using characterroot::kIsOnKnee;
using characterroot::kIsStunned;
using characterroot::kIsAttacking;
using characterroot::kIsInSlaveMode;
using characterroot::kUpdateAnimdataPartnerModel;
using characterroot::kSendAttackDistToAnimationCtrl;
using characterroot::kGetDamageModifier;
using characterroot::kIsOnSlope;
using characterroot::kIsAtSameHeight;
using characterroot::kIsRagdoll;
using characterroot::kAnimationIsImmuneToAttacks;
using characterroot::kIsStunnedOrProne;
using characterroot::kIsDodging;
using characterroot::kIsBlocking;
using characterroot::kBlock;
using characterroot::kDodge;
using characterroot::kIWillHitYou;
using characterroot::kIWillDodgeYou;
using characterroot::kSetAggressive;
using characterroot::kIsBig;
using characterroot::kLeaveSlaveMode;
using characterroot::kSetAnimationPlayPos;
using characterroot::kAttackFast;
using characterroot::kAttackSlow;
using characterroot::kAttackStepAround;
using characterroot::kAttackElectrifyArmor;
using characterroot::kStep;
using characterroot::kForceBeckoning;
using characterroot::kCounterAttack;
using characterroot::kPerformCombo;
using characterroot::kElectrifiedArmorHit;

// --- What the logic reads of other types, by name.

// CharacterRoot.
const ScriptNamedProperty<EntityRef> kRootAttackTarget{"m_eAttackTarget:entity"};
const ScriptNamedProperty<EntityRef> kRootTargetLockEntity{"m_eTargetLockEntity:entity"};
const ScriptNamedProperty<EntityRef> kRootPlayerCtrl{"m_ePlayerCtrl:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterDef{"m_eCharacterDef:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterPhysics{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterVisual{"m_eCharacterVisual:entity"};
const ScriptNamedProperty<EntityRef> kRootAnimationCtrl{"m_eAnimationCtrl:entity"};
const ScriptNamedProperty<EntityRef> kRootBehaviorHandler{"m_eBehaviorHandler:entity"};
const ScriptNamedProperty<EntityRef> kRootAIBrain{"m_eAIBrain:entity"};
const ScriptNamedProperty<EntityRef> kRootLogic{"m_eLogic:entity"};
const ScriptNamedProperty<EntityRef> kRootWeapon{"m_eWeapon:entity"};
const ScriptNamedProperty<EntityRef> kRootBoneAttacher{"m_eBoneAttacher:entity"};
// The enemy this character is dodging. TestForCounterAttack accepts a target whose dodge enemy is
// the countering character, even if its attack target is someone else.
const ScriptNamedProperty<EntityRef> kRootDodgeEnemy{"m_eDodgeEnemy:entity"};
const ScriptNamedProperty<EntityRef> kRootOverrideHeadingEntity{"m_eOverrideHeadingEntity:entity"};
const ScriptNamedProperty<ScriptList<EntityRef>> kRootAttackerList{"m_eAttackerList:list(entity)"};
const ScriptNamedProperty<float> kRootElectrifyPower{"m_nElectrifyPower:number"};
// The charge left in the electric armour. Above zero it counts as electrified: throws skip the
// target's defences and blocked blows still deliver damage.
const ScriptNamedProperty<float> kRootElectrifyTime{"m_nElectrifyTime:number"};
const ScriptNamedProperty<float> kRootRage{"m_nRage:number"};
const ScriptNamedProperty<float> kRootHealth{"m_nHealth:number"};
// A number in spite of its prefix: a factor on damage, above 1 during uber rage. A target with a
// factor above 1 answers a blow with a counter attack instead of taking it.
const ScriptNamedProperty<float> kRootUberDamageFactor{"m_tInRageUberDamageFactor:number"};
const ScriptNamedProperty<int32_t> kRootDamageState{"m_iDamageState:integer"};
const ScriptNamedProperty<int32_t> kRootUninterruptible{"m_iUninterruptible:integer"};
const ScriptNamedProperty<bool> kRootIsPlaceHolder{"m_tIsPlaceHolder:truth"};
const ScriptNamedProperty<bool> kRootIsAttacking{"m_tIsAttacking:truth"};
const ScriptNamedProperty<bool> kRootShortAttackMove{"m_tShortAttackMove:truth"};
const ScriptNamedProperty<bool> kRootDisableRotationInput{"m_tDisableRotationInput:truth"};
const ScriptNamedProperty<bool> kRootDisableMovementInput{"m_tDisableMovementInput:truth"};
const ScriptNamedProperty<bool> kRootDisallowAutoAim{"m_tDisallowAutoAim:truth"};
const ScriptNamedProperty<bool> kRootForceIgnoreFaceHeading{"m_tForceIgnoreFaceHeading:truth"};
const ScriptNamedProperty<float> kRootAlignTime{"m_nAlignTime:number"};
const ScriptNamedProperty<float> kRootImpactTime{"m_nImpactTime:number"};
const ScriptNamedProperty<float> kRootImpactDist{"m_nImpactDist:number"};
const ScriptNamedProperty<float> kRootOffsetFaceHeading{"m_nOffsetFaceHeading:number"};
// A point to head for in place of an entity. This logic writes -10000 in all three coordinates
// when no such point applies.
const ScriptNamedProperty<Vector> kRootOverrideHeadingPos{"m_vOverrideHeadingPos:vector"};
// CharacterDef, its AI definition (EnemyDef, UnderbossDef) and the behaviour handler.
const ScriptNamedProperty<int32_t> kDefCharacterType{"m_icharactertype:integer"};
const ScriptNamedProperty<EntityRef> kDefAIDef{"m_eAIDef:entity"};
const ScriptNamedProperty<EntityRef> kHandlerPerception{"m_ePerception:entity"};
const ScriptNamedProperty<float> kAIDefProbBlockThrow{"m_nprobblockthrow:number"};
const ScriptNamedProperty<float> kAIDefProbDodgeThrow{"m_nprobdodgethrow:number"};
// CharacterComboDatabase and CharacterComboString.
const ScriptNamedProperty<float> kDbFastDamage[3] = {
    ScriptNamedProperty<float>{"m_nFastDamageUnarmed:number"}, ScriptNamedProperty<float>{"m_nFastDamage1H:number"},
    ScriptNamedProperty<float>{"m_nFastDamage2H:number"}};
const ScriptNamedProperty<float> kDbHeavyDamage[3] = {
    ScriptNamedProperty<float>{"m_nHeavyDamageUnarmed:number"}, ScriptNamedProperty<float>{"m_nHeavyDamage1H:number"},
    ScriptNamedProperty<float>{"m_nHeavyDamage2H:number"}};
const ScriptNamedProperty<float> kDbCounterAttackDamage{"m_nCounterAttackDamage:number"};
// The OVERRIDE_ATTACK_COMBO value of a combo. InitializeNextAttack acts on it when the combo
// starts, ComboManipulateDamage when the blow lands.
const ScriptNamedProperty<int32_t> kComboForceSpecialAnimation{"m_iForceSpecialAnimation:integer"};
const ScriptNamedProperty<bool> kComboUnInterruptable{"m_tUnInterruptable:truth"};
// PlayerCtrl.
const ScriptNamedProperty<EntityRef> kPlayerTarget{"m_eTarget:entity"};
const ScriptNamedProperty<float> kPlayerStickHeading{"m_nStickHeading:number"};
const ScriptNamedProperty<float> kPlayerStickLength{"m_nStickLength:number"};
const ScriptNamedProperty<float> kPlayerTargetConeAngle{"m_nTargetConeAngle:number"};
// CharacterSoundDef.
const ScriptNamedProperty<EntityRef> kDefSoundDef{"m_echaractersounddef:entity"};
// AnimationStateVG: the fields of an animation state the logic reads.
const ScriptNamedProperty<int32_t> kStateId{"m_iStateID:integer"};
const ScriptNamedProperty<bool> kStateIsOverride{"m_tOverrideState:truth"};
const ScriptNamedProperty<int32_t> kStateMasterOf{"m_iMasterOf:integer"};
const ScriptNamedProperty<float> kStateImpactTime{"m_nImpactTime:number"};
const ScriptNamedProperty<float> kStateImpactDistance{"m_nImpactDistance:number"};
const ScriptNamedProperty<float> kStateAddImpactDist{"m_nAddImpactDist:number"};
const ScriptNamedProperty<Vector> kStateImpactPos{"m_vImpactPos:vector"};
const ScriptNamedProperty<int32_t> kStateBoneId{"m_iboneid:integer"};
const ScriptNamedProperty<bool> kStateAllowSweep{"m_tAllowSweepAtt:truth"};
const ScriptNamedProperty<float> kStateIdleMin{"m_nidleminimumtime:number"};
const ScriptNamedProperty<float> kStateIdleMax{"m_nidlemaximumtime:number"};
const ScriptNamedProperty<bool> kStateComboState{"m_tComboState:truth"};
const ScriptNamedProperty<bool> kStateStunLock{"m_tStunLockState:truth"};
const ScriptNamedProperty<bool> kStateNoComboSpeedup{"m_timmunetocombospeedup:truth"};
const ScriptNamedProperty<bool> kStateAllowUpper{"m_tUpperDamagePose:truth"};
// Physics actors: their velocity.
const ScriptNamedProperty<Vector> kLinearVelocity{"linearVelocity:vector"};

// --- Messages to other types.
template <typename S>
using Msg = ScriptMessage<S>;
// AnimationCtrl and animation states.
using characterrootlogic::kAddAnimationMessageListener;
using characterrootlogic::kRemoveAnimationMessageListener;
using characterrootlogic::kForceAnimAlways;
using characterrootlogic::kGetMainStatePlaypos;
using characterrootlogic::kGetMainStateTimeplayed;
using characterrootlogic::kGetMainStateMainBlendsource;
using characterrootlogic::kGetMainBlendsourceTime;
using characterrootlogic::kGetAnimationStateEntity;
using characterrootlogic::kIsAbsolute;
using characterrootlogic::kGetEventPlaypos;
using characterrootlogic::kGetEventIndex;
using characterrootlogic::kGetDuration;
// Children and equipment.
constexpr Msg<void(EntityRef)> kSweepInit{"init(eCharacterVisual:entity)"};
constexpr Msg<void(EntityRef)> kBeginSweepAttack{"command_begin_sweep_attack(eAnimationState:entity)"};
constexpr Msg<void(EntityRef)> kElectricArmorSetup{"command_electric_armor_setup(eCharacterRoot:entity)"};
using characterrootlogic::kElectricArmorHit;
constexpr Msg<void(EntityRef)> kAttach{"command_attach(eBoneAttacher:entity)"};
// PlayerCtrl and its camera.
using characterrootlogic::kDoingBlockBreaker;
using characterrootlogic::kAttackEnemy;
using characterrootlogic::kReleaseDodgeLock;
using characterrootlogic::kGetCamera;
using characterrootlogic::kVisualizeComboBuildup;
using characterrootlogic::kVisualizeCompletedCombo;
using characterrootlogic::kVisualizeFailedCombo;
using characterrootlogic::kFadeOutCombo;
using characterrootlogic::kSoundComboFinishedSoon;
constexpr Msg<void()> kAnimationStateEnded{"command_animation_state_ended"};
// CombatOrchestrator, AchievementCtrl, SpeakCtrl, EffectCtrl, PhysicsSimulation.
using characterrootlogic::kAttackAnimationStated;
using characterrootlogic::kCharacterInRepelAttacters;
using characterrootlogic::kLockTarget;
constexpr Msg<void()> kFinishingMoveBySignedIn{"command_finishing_move_by_signed_in_player"};
constexpr Msg<void()> kCounterAttackBySignedIn{"command_counter_attack_by_signed_in_player"};
using characterrootlogic::kStopSpeakAndQuarantine;
constexpr Msg<void(EntityRef)> kStopEffect{"command_stop_effect(eEffect:entity)"};
constexpr Msg<void(EntityRef, EntityRef, float)> kSetSafeRagdollCollisionGroups{"command_set_safe_ragdoll_collision_groups(eCharacterSelf:entity,eCharacterTarget:entity,nTimeOut:number)"};
// The target's AI: behaviour handler, perception, brain.
using characterrootlogic::kWhenAttacked;
using characterrootlogic::kUpdateTacticalInfo;
using characterrootlogic::kTacticalQuery;
constexpr Msg<EntityRef(float, float, float, EntityRef)> kGetTargetEmptyIgnore{"command_get_target_empty_ignore(nHeading:number,nConeAngle:number,nConeRange:number,eMustHaveAttackTarget:entity):entity"};
// CharacterPhysics.
using characterrootlogic::kGotoAnimationMode;
using characterrootlogic::kPhysGotoNormalMode;
using characterrootlogic::kStateFreeFall;
using characterrootlogic::kAbsoluteLoop;
using characterrootlogic::kDisableFinishingMoveCollision;
// CharacterSoundDef, the emitter of the attack trail, models.
constexpr Msg<void()> kStopEmitter{"stopEmitter"};
constexpr Msg<Vector(Vector)> kConvertDirectionToWorldSpace{"convertdirectiontoworldspace(vector):vector"};
// SessionLogCtrl (developer logging).
constexpr Msg<void(EntityRef, ScriptText)> kLogAbilityBegin{"command_log_ability_begin(eCharacter:entity,sAbility:string)"};
constexpr Msg<void(EntityRef, ScriptText)> kLogAbilityEnd{"command_log_ability_end(eCharacter:entity,sAbility:string)"};
constexpr Msg<void(EntityRef)> kLogDodge{"command_log_dodge(eCharacter:entity)"};
constexpr Msg<void(EntityRef)> kLogBlock{"command_log_block(eCharacter:entity)"};
constexpr Msg<void(EntityRef, int32_t, int32_t)> kLogStartAttack{"command_log_start_attack(eCharacter:entity,iUniqueAttackId:integer,iComboItem:integer)"};
constexpr Msg<void(EntityRef, int32_t, ScriptList<ComboItemStruct>)> kLogComboUpdated{"command_log_combo_updated(eCharacter:entity,iUniqueAttackId:integer,structComboList:list(comboitemstruct))"};
constexpr Msg<void(EntityRef, int32_t, EntityRef)> kLogComboPerformed{"command_log_combo_performed(eCharacter:entity,iUniqueAttackId:integer,eCombo:entity)"};
constexpr Msg<void(EntityRef, EntityRef, ScriptText)> kLogFinishingMovePerform{"command_log_finishing_move_perform(eCharacter:entity,eEnemy:entity,sAction:string)"};

// --- Messages this type handles.
using characterrootlogic::kInit;
using characterrootlogic::kFinalizeInitialization;
constexpr Msg<bool()> kControllable{"command_controllable:truth"};
using characterrootlogic::kGetCharacterRoot;
using characterrootlogic::kSetRagdollModifierDirection;
using characterrootlogic::kClearAttacks;
using characterrootlogic::kClearPendingAttacks;
constexpr Msg<void(Vector, Quat, float)> kSetNextAbsoluteAnimStartPosOrient{"command_set_next_absolute_anim_start_pos_orient(vPos:vector,qOrient:quaternion,nBlendInTime:number)"};
constexpr Msg<void()> kPartialRagdollDriven{"command_partial_ragdoll_driven"};
using characterrootlogic::kAttackCharge;
using characterrootlogic::kAttackGrenade;
using characterrootlogic::kUberRage;
using characterrootlogic::kStopUberRage;
using characterrootlogic::kForceCounterAttackMsg;
constexpr Msg<void()> kForceFinishingMoveMsg{"command_force_finishing_move"};
using characterrootlogic::kKillCombo;
using characterrootlogic::kSweepTargetDetected;
using characterrootlogic::kIsImmune;
constexpr Msg<void(EntityRef)> kStartAnimationState{"command_start_animation_state(eState:entity)"};
constexpr Msg<void(EntityRef)> kEndAnimationState{"command_end_animation_state(eState:entity)"};
using characterrootlogic::kDoSpecialStateHandling;
constexpr Msg<void(EntityRef)> kAbsoluteAnimationLooped{"command_absolute_animation_looped(eState:entity)"};
using characterrootlogic::kUpdateComboTiming;
constexpr Msg<void(EntityRef, float)> kGotoPhysAbsoluteMode{"command_goto_phys_absolute_mode(eAnimBlendSrc:entity,nBlendInTime:number)"};
constexpr Msg<void()> kGotoPhysNormalMode{"command_goto_phys_normal_mode"};
constexpr Msg<void()> kResetPhysicsState{"command_reset_physics_state"};
constexpr Msg<void(EntityRef, float)> kAnimationEventReceived{"command_animation_event_received(eAnimationEvent:entity,nBlendedIn:number)"};

// --- Values the Parts name.
// ATTACK_TYPES.
const int32_t kAttackHeavy = 0;
const int32_t kAttackLight = 1;
const int32_t kAttackTypeThrow = 2;
// CONTROL_ACTION_TYPES.
const int32_t kActionPunch = 0;
const int32_t kActionNormalAttack = 1;
const int32_t kActionFinishingMove = 3;
const int32_t kActionThrow = 4;
const int32_t kActionThrowGrabFailed = 5;
const int32_t kActionBullMove = 6;
const int32_t kActionHeavyPunch = 7;
const int32_t kActionDodge = 11;
const int32_t kActionCounterAttack = 12;
const int32_t kActionOneFrame = 14;
const int32_t kActionIdleAllowed = 16;
const int32_t kActionThrowGrenade = 17;
const int32_t kActionElectrifyArmor = 18;
const int32_t kActionStepAroundAttack = 19;
const int32_t kActionInitialAttack = 21;
const int32_t kActionInitializeBlock = 22;
const int32_t kActionAfterDashAttack = 25;
const int32_t kActionStep = 26;
const int32_t kActionStartUberRage = 28;
const int32_t kActionKillProneTarget = 29;
const int32_t kActionAttackBlocked = 30;
const int32_t kActionBeckon = 33;
// CHARACTER_COMBO_ITEMS.
const int32_t kItemBullRush = 7;
const int32_t kItemStepAround = 8;
const int32_t kItemGrenade = 9;
const int32_t kItemElectrify = 10;
const int32_t kItemDodge = 11;
const int32_t kItemBlock = 12;
const int32_t kItemCounterAttack = 13;
const int32_t kItemThrow = 14;
const int32_t kItemFinishingMove = 15;
const int32_t kItemKick = 16;
// CHARACTER_COMBO_ENEMY_STATUS.
const int32_t kStatusNone = 0;
const int32_t kStatusStunned = 1;
const int32_t kStatusProne = 2;
const int32_t kStatusAttacking = 4;
const int32_t kStatusKnee = 8;
const int32_t kStatusDefault = 16;
// ANIMATION_SPECIAL_CASE.
const int32_t kSpecialNormal = 0;
const int32_t kSpecialInverseControl = 1;
const int32_t kSpecialResendPunch = 4;
const int32_t kSpecialDodge = 5;
const int32_t kSpecialBullMove = 6;
const int32_t kSpecialSetIdleTime = 7;
const int32_t kSpecialBlock = 8;
const int32_t kSpecialSpamSendAction = 10;
const int32_t kSpecialStepAround = 11;
const int32_t kSpecialImmuneToBreakAttack = 13;
// ANIMATION_TYPE.
const int32_t kTypeLightAttack = 4;
const int32_t kTypeHeavyAttack = 5;
const int32_t kTypeCounterAttack = 8;
const int32_t kTypeFinishingMove = 9;
const int32_t kTypeThrow = 10;
// ANIMATION_STATE, ANIMATION_EVENT, ANIMATION_ENUM, ANIMATION_VALUE.
const int32_t kStateThrownByKorvane = 1;
const int32_t kStateCombatIdle = 9;
const int32_t kStateCounterAttackVictim = 10;
const int32_t kStateKnockdownAnim = 74;
const int32_t kEventImpact = 4;
const int32_t kEventClearDeadzone = 23;
const int32_t kEnumAttackPose = 3;
const int32_t kEnumWeaponAnimationType = 5;
const int32_t kEnumOverrideAttackCombo = 8;
const int32_t kEnumStateChangeOverride = 9;
const int32_t kEnumKnee = 13;
const int32_t kValueAngleToTarget = 12;
const int32_t kValueRelativeHeadHeight = 14;
const int32_t kValueTargetAngleToYou = 16;
// OVERRIDE_ATTACK_COMBO.
const int32_t kOverrideStun = 2;
const int32_t kOverrideHeavyDam = 3;
const int32_t kOverrideFinishingMove = 4;
const int32_t kOverrideCounterAttack = 6;
const int32_t kOverrideKillProneTarget = 7;
// CHARACTER_TYPES, OPPONENT_MODEL_TYPE, CHARACTER_PHYSIC_STATES, TACTICAL_INFO.
const int32_t kTypeKorvane = 0;
const int32_t kTypeBrannock = 1;
const int32_t kTypeUnderboss = 25;
const int32_t kModelTypeUnderboss = 5;
const int32_t kPhysicsCharge = 4;
const int32_t kTacticalPlacementFront = 512;
// COLLISION_GROUP_TYPES: the bits of the two masks.
const int32_t kGroupWorld = 0;
const int32_t kGroupActiveCharPhysics = 1;
const int32_t kGroupInactiveCharPhysics = 2;
const int32_t kGroupDynamicWorld = 5;

// --- What the animation events and the melee damage read and send.
// The event node (AnimationEventVG) and the criteria node.
const ScriptNamedProperty<int32_t> kEventKind{"m_iAnimationEvent:integer"};
const ScriptNamedProperty<int32_t> kEventValue00{"m_ivalue00:integer"};
const ScriptNamedProperty<float> kEventValue{"m_nvalue:number"};
// Indexed by the number in the property's name: entry 2 reads m_nvalue02, entry 9 m_nvalue09.
// Entries 0 and 1 both read the plain m_nvalue, which keeps the numbering in step.
const ScriptNamedProperty<float> kEventValues[10] = {
    ScriptNamedProperty<float>{"m_nvalue:number"},   ScriptNamedProperty<float>{"m_nvalue:number"},
    ScriptNamedProperty<float>{"m_nvalue02:number"}, ScriptNamedProperty<float>{"m_nvalue03:number"},
    ScriptNamedProperty<float>{"m_nvalue04:number"}, ScriptNamedProperty<float>{"m_nvalue05:number"},
    ScriptNamedProperty<float>{"m_nvalue06:number"}, ScriptNamedProperty<float>{"m_nvalue07:number"},
    ScriptNamedProperty<float>{"m_nvalue08:number"}, ScriptNamedProperty<float>{"m_nvalue09:number"}};
const ScriptNamedProperty<bool> kEventTruth1{"m_ttruth1:truth"};
const ScriptNamedProperty<bool> kEventTruth2{"m_ttruth2:truth"};
const ScriptNamedProperty<bool> kEventTruth3{"m_ttruth3:truth"};
const ScriptNamedProperty<Vector> kEventVector1{"m_vvalue1:vector"};
const ScriptNamedProperty<Vector> kEventVector2{"m_vvalue2:vector"};
const ScriptNamedProperty<EntityRef> kEventTarget01{"_etarget01:entity"};
// AnimationStateVG: the impact and the pivot of an attack state.
const ScriptNamedProperty<Vector> kStateImpactDir{"m_vImpactDirection:vector"};
const ScriptNamedProperty<Vector> kStateGamePivotZero{"m_vgamepivotzero:vector"};
const ScriptNamedProperty<bool> kStateIgnoreWeaponSound{"m_tignoreweaponsound:truth"};
// CharacterRoot, further.
const ScriptNamedProperty<EntityRef> kRootImpactLight{"m_eImpactLight:entity"};
const ScriptNamedProperty<EntityRef> kRootNextWeapon{"m_eNextWeapon:entity"};
const ScriptNamedProperty<float> kRootMaxElectrifyPower{"m_nMaxElectrifyPower:number"};
const ScriptNamedProperty<float> kRootMoveHeading{"m_nMoveHeading:number"};
// CharacterSpecialDef.
#define SPECIAL(name, text) const ScriptNamedProperty<float> name{text ":number"};
SPECIAL(kSpecialRagePerComboHit, "m_nragepercombohit")
SPECIAL(kSpecialRagePerComboComplete, "m_nragepercombocomplete")
SPECIAL(kSpecialRagePerFinishMove, "m_nrageperfinishmove")
SPECIAL(kSpecialElectrifyPerComboHit, "m_nelectrifypercombohit")
SPECIAL(kSpecialElectrifyPerComboComplete, "m_nelectrifypercombocomplete")
SPECIAL(kSpecialElectrifyPerFinishMove, "m_nelectrifyperfinishmove")
SPECIAL(kSpecialDamagePerChargeDefence, "m_ndamageperchargedefence")
SPECIAL(kSpecialStunPerChargeDefence, "m_nstunperchargedefence")
SPECIAL(kSpecialDamagePerChargeAttack, "m_ndamageperchargeattack")
SPECIAL(kSpecialStunPerChargeAttack, "m_nstunperchargeattack")
SPECIAL(kSpecialBullRushDamage, "m_nbullrushdamage")
SPECIAL(kSpecialBullRushStun, "m_nbullrushstun")
SPECIAL(kSpecialRageCost, "m_nragecost")
SPECIAL(kSpecialStepAroundStun, "m_nsteparoundstunduration")
SPECIAL(kSpecialArmorCost, "m_narmorcost")
SPECIAL(kSpecialElectrifyBlockCost, "m_nelectrifyblockcost")
SPECIAL(kSpecialGrenadeCost, "m_ngrenadecost")
SPECIAL(kSpecialRageUberDamageFactor, "m_nrageuberdamagefactor")
#undef SPECIAL
// Combo strings and attacks: what a finished combo adds to a blow.
const ScriptNamedProperty<float> kComboDamage{"m_nDamage:number"};
const ScriptNamedProperty<float> kComboStunDuration{"m_nStunDuration:number"};
const ScriptNamedProperty<float> kComboPushBackVel{"m_nPushBackVel:number"};
const ScriptNamedProperty<float> kComboPushBackTime{"m_nPushBackTime:number"};
const ScriptNamedProperty<bool> kComboTerminate{"m_tTerminateCombo:truth"};
// Messages.
using characterroot::kIsDead;
using characterroot::kHitSoon;
using characterroot::kGiveDamage;
using characterroot::kGiveBlockDamage;
using characterroot::kBlockTimed;
using characterroot::kSetPushBackData;
using characterroot::kAddRage;
using characterroot::kAddElectrifyPower;
using characterroot::kDoRecoil;
using characterroot::kDelay;
using characterroot::kForceAutoAlign;
using characterroot::kSetMoveAndFaceHeadingToActualHeading;
using characterroot::kHackSetMoveheadingToFaceHeading;
using characterroot::kForceDropWeapon;
using characterroot::kSetStunTime;
using characterrootlogic::kIsAttackSuccessful;
using gamestatectrl::kIsAbilityUnlocked;
using characterrootlogic::kDoRumbleEffect;
using characterrootlogic::kDoDamageEffect;
using characterrootlogic::kStartRecoilModifiers;
using characterrootlogic::kSendLightningToCharacter;
using characterrootlogic::kElectricArmorCharge;
using characterrootlogic::kGetSoundInPackage;
constexpr Msg<int32_t(Vector)> kSoundDefPlayPos{"command_sounddef_PlayPos(vPos:vector):integer"};
using characterrootlogic::kFlash;
using characterrootlogic::kTakeDurabilityDamage;
constexpr Msg<void(EntityRef, Vector, Quat, EntityRef, float)> kFireEffect{"command_fire_effect(eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,nWeigth:number)"};
using characterrootlogic::kFireEffectById;
constexpr Msg<EntityRef(int32_t, EntityRef, Vector, Quat, EntityRef, float)> kStartEffectById{"command_start_effect_by_id(iEffectId:integer,eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,nWeigth:number):effectinstance"};
using characterrootlogic::kStateCharge;
// Footsteps and the stun grenade: the physics world's queries, the foot's
// ragdoll part and what a surface's sound plays.
constexpr Msg<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t, int32_t, int32_t)> kCastRayAllHitsSorted{"castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):list(PhysicsCastHitInfo)"};
constexpr Msg<ScriptList<EntityRef>(Vector, float, int32_t, int32_t, int32_t)> kCheckSphereOverlap{"checksphereoverlap(position:vector,radius:number,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):list(entity)"};
using characterrootlogic::kGetBoneID;
using characterrootlogic::kGetActorIndexFromPivotIndex;
using characterrootlogic::kFireGivenEffect;
using characterrootlogic::kApplyEffect;
const ScriptNamedProperty<EntityRef> kCharacterBody{"physics:entity"};
const ScriptNamedProperty<ScriptList<EntityRef>> kBodyActors{"actors:list(entity)"};
const ScriptNamedProperty<int32_t> kPhysicsTypeProperty{"physicsType:integer"};
const ScriptNamedProperty<EntityRef> kPivotSheetProperty{"pivotSheet:entity"};
const ScriptNamedProperty<int32_t> kCollisionMaskProperty{"collisionMask:integer"};
const ScriptNamedProperty<int32_t> kRootCharacterType{"_iCharacterType:integer"};
constexpr Msg<void(EntityRef, EntityRef, float)> kSetSafeCharacterCollisionGroups{"command_set_safe_character_physics_collision_groups(eCharacterSelf:entity,eCharacterTarget:entity,nTimeOut:number)"};
using characterrootlogic::kDoActualPickup;
using characterrootlogic::kDetach;
constexpr Msg<EntityRef()> kGetElectricModel{"command_get_electric_model:entity"};
constexpr Msg<EntityRef(float, float, float, EntityRef, ScriptList<EntityRef>)> kGetTarget{"command_get_target(nHeading:number,nConeAngle:number,nConeRange:number,eMustHaveAttackTarget:entity,IgnoreCharacterRootList:list(entity)):entity"};
using characterrootlogic::kGetSoundPosition;
using characterrootlogic::kPlayEventSound;
using characterrootlogic::kPlayEventSoundEntity;
using characterrootlogic::kAddSpeakEvent;
using characterrootlogic::kSetCombatCutData;
using characterrootlogic::kIsCombatSpecialCutsActive;
using characterrootlogic::kCharacterCamSetInVector;
using characterrootlogic::kReturnToCharacterCamera;
using characterrootlogic::kForceRotate;
using characterrootlogic::kLookatTargetTimed;
using characterrootlogic::kGotoGrapplingHook;
constexpr Msg<void()> kEnable{"command_enable"};
constexpr Msg<void()> kDisable{"command_disable"};
using characterrootlogic::kDontMoveWhileAnimationRuns;
using characterrootlogic::kGetBehavior;
using characterrootlogic::kGotUp;
using characterrootlogic::kGetCombatBehaviour;
using characterrootlogic::kGetPhaseBehaviour;
using characterrootlogic::kFlamerStart;
using characterrootlogic::kFlamerStop;
using characterrootlogic::kFlamerDone;
using characterrootlogic::kJumpAnimPartDone;
using characterrootlogic::kRecieveAnimSupportEvent;
constexpr Msg<void()> kStartEmitter{"startEmitter"};
using characterrootlogic::kGetAnimationCtrlOfHead;
const ScriptNamedProperty<int32_t> kAttachedBone{"attachedBone:integer"};
constexpr Msg<int32_t(ScriptText)> kGetBoneIndex{"GetBoneIndex(string):integer"};
constexpr Msg<Vector(int32_t)> kGetBoneAnimModelPos{"GetBoneAnimModelPos(integer):vector"};
constexpr Msg<Vector(Vector)> kConvertToWorldSpace{"converttoworldspace(vector):vector"};
// ANIMATION_EVENT, DAMAGE_POSE and the other values the events use.
enum AnimationEventKind : int32_t {
  kEvImpact = 4, kEvBranch = 5, kEvLeftFootDown = 6, kEvAnimationDriven = 7, kEvSound = 9,
  kEvDisableRotationInput = 11, kEvEnableRotationInput = 12, kEvCanGoToMovement = 13, kEvCharge = 15,
  kEvPreImpact = 16, kEvGrapplingHook = 17, kEvLeaveAbsoluteMode = 19, kEvKillAnimationPartner = 20,
  kEvDisallowAutoAim = 21, kEvAllowAutoAim = 22, kEvClearDeadzone = 23, kEvAllowAttacks = 24,
  kEvDisableCharacterCollision = 25, kEvDropTargetLock = 26, kEvForceAllowCounterAttack = 27,
  kEvAbsoluteGotoTargetPos = 28, kEvFlashGrenade = 29, kEvElectrifyArmor = 30, kEvDischargeArmor = 31,
  kEvCounterAttackWeaponSteal = 32, kEvBullmoveImpact = 33, kEvStepAround = 34, kEvExtendComboTime = 35,
  kEvPickUpWeapon = 36, kEvSpeak = 37, kEvThrowBranchPoint = 38, kEvGotUp = 39, kEvRightFootDown = 40,
  kEvReverseHeading = 41, kEvNoLongerImmuneToAttack = 42, kEvLookAtTarget = 45, kEvGrapgunEnable = 46,
  kEvGrapgunDisable = 47, kEvSetMoveAsFaceheading = 48, kEvNormalHeading = 49, kEvFaceHeadingForceIgnore = 52,
  kEvFaceHeadingRemoveForceIgnore = 53, kEvRotateHeading90Left = 54, kEvRotateHeading90Right = 55,
  kEvImpactEffects = 56, kEvSafeRagdollCollision = 57, kEvDropWeapon = 58, kEvCameraCut = 59,
  kEvStartingUberRage = 60, kEvCameraCutToCharacterCam = 61, kEvSetHeadingsFromAlignement = 62,
  kEvUnderbossStartFlamer = 63, kEvUnderbossStopFlamer = 64, kEvUnderbossFlamerDone = 65,
  kEvTriggerStartInterpolating = 66, kEvTriggerEndInterpolating = 67, kEvUnderbossJumpOffLandDone = 68,
  kEvMakeLightningFlash = 69, kEvThrowModeStoreTarget = 70, kEvUnderbossWobbleDone = 71, kEvKnee = 72,
  kEvRagdollModifier = 73, kEvRemoveInverseDirection = 74, kEvDropWeaponWithAnim = 75, kEvFootDownJump = 76,
  kEvFootDownStop = 77, kEvDoAutoAlign = 80, kEvUnderbossSupportEvent = 81, kEvRumble = 82,
  kEvStartingHurtAnimation = 83, kEvDoBlockFlash = 84, kEvDie = 85, kEvDelayOpponent = 86,
};
const int32_t kPoseLightUpperStraight = 2;
const int32_t kPoseLightUpperBack = 23;
const int32_t kPoseLightMiddleBack = 24;
// The pose a stun grenade's victims are warned of.
const int32_t kPoseGrenadeWarning = 11;
const int32_t kPoseLightMiddleStraight = 5;
const int32_t kPoseKnockdownUpperStraight = 14;
const int32_t kPoseKnockdownMiddleStraight = 17;
const int32_t kActionHitTaken = 2;
const int32_t kActionDropWeapon = 27;
const int32_t kEnumDamagePose = 4;
const int32_t kPackageGenericMetal = 24;
const int32_t kEffectElectricArmorDischarge = 1;
const int32_t kEffectUberRageDamageHigh = 10;
const int32_t kEffectUberRageInitialize = 12;
const int32_t kEffectUberRageActive = 13;
const int32_t kEffectStunGrenade = 8;
// Footsteps: the sheets a foot stands on, the water flag, the trigger
// physics type, and the surface kinds (COLLISION_EFFECT_TYPES).
const int32_t kFootSheetMask = 4128;
const int32_t kSurfaceFlagWater = 0x1000;
const int32_t kPhysicsTypeTrigger = 2;
const int32_t kSurfaceDefault = 6;
// Taken for the floor under water, in place of the lookup by model or texture.
const int32_t kSurfaceDeepWater10cm = 71;
const float kPi = 3.141593f;
const float kHalfPi = 1.570796f;

// --- Small reads shared by handlers, functions and the main state.
using Ctx = ScriptModuleContext<CRL>;

float Now() { return WorldLibGameTime(); }
EntityRef SelfRef(const Ctx& c) { return EntityRef(c.Self()); }
EntityRef Root(const Ctx& c) { return c.Property(kCharacterRoot).Get(); }
EntityRef AnimCtrl(const Ctx& c) { return c.Property(kAnimationCtrl).Get(); }
EntityRef Def(const Ctx& c) { return c.Property(kCharacterDef).Get(); }
EntityRef CurState(const Ctx& c) { return c.Property(kCurAnimState).Get(); }
// Null when the character has no definition or its definition names no combo set-up. Callers test
// this to skip the combo work; the plain attacks are still fired.
EntityRef ComboDb(const Ctx& c) {
  const EntityRef def = Def(c);
  return def.Get() ? c.PropertyOf(def, characterdef::kComboSetup).Get() : EntityRef();
}
EntityRef PlayerCtrl(const Ctx& c) { return c.PropertyOf(Root(c), kRootPlayerCtrl).Get(); }
bool IsPlayer(const Ctx& c) { return PlayerCtrl(c).Get() != nullptr; }
// Null for a character without a player control, so an AI falls through to the targets kept on its
// root.
EntityRef PlayerTarget(const Ctx& c) {
  const EntityRef player = PlayerCtrl(c);
  return player.Get() ? c.PropertyOf(player, kPlayerTarget).Get() : EntityRef();
}
// Asks first whether the entity has the property, which lets the type lookup below work on
// definitions that may not carry it.
bool HasNamed(const Ctx& c, const EntityRef& e, const char* name) {
  bool has = false;
  if (e.Get()) c.Ask(has, e, kHasPropertyMessage, name);
  return has;
}
// A definition's character type; -1 without a definition that has one.
int32_t DefTypeOf(const Ctx& c, const EntityRef& def) {
  return HasNamed(c, def, "m_icharactertype") ? c.PropertyOf(def, kDefCharacterType).Get() : -1;
}
int32_t OwnType(const Ctx& c) { return DefTypeOf(c, Def(c)); }
int32_t CharacterTypeOf(const Ctx& c, const EntityRef& character) {
  return character.Get() ? DefTypeOf(c, c.PropertyOf(character, kRootCharacterDef).Get()) : -1;
}
// Root properties.
#define ROOT_PROP(name, decl) \
  auto name(const Ctx& c) { return c.PropertyOf(Root(c), decl); }
ROOT_PROP(AttackTarget, kRootAttackTarget)
ROOT_PROP(NextAttackTarget, characterroot::kNextAttackTarget)
ROOT_PROP(TargetLock, kRootTargetLockEntity)
ROOT_PROP(Uninterruptible, kRootUninterruptible)
#undef ROOT_PROP
// The animation controller's partner (the partner's character root).
auto AnimPartner(const Ctx& c) { return c.PropertyOf(AnimCtrl(c), animationctrl::kAnimationPartner); }
// AnimationStateVG reads (zero values for a null state).
int32_t SpecialOf(const Ctx& c, const EntityRef& state) {
  // Gives -1, not 0, for a null state: 0 is kSpecialNormal, and a missing state must not pass for
  // a normal one.
  return state.Get() ? c.PropertyOf(state, kAnimStateSpecialHandling).Get() : -1;
}
bool IsAttackState(const Ctx& c, const EntityRef& state) {
  return state.Get() && c.PropertyOf(state, kAnimStateIsAttackState).Get();
}
bool IsComboState(const Ctx& c, const EntityRef& state) {
  return state.Get() && c.PropertyOf(state, kStateComboState).Get();
}
int32_t MasterOf(const Ctx& c, const EntityRef& state) {
  // Above 0 the state leads a dual animation; the value is then compared with state ids such as
  // kStateThrownByKorvane. A null state gives 0, the same as a state without a partner.
  return state.Get() ? c.PropertyOf(state, kStateMasterOf).Get() : 0;
}
int32_t AnimationTypeOf(const Ctx& c, const EntityRef& state) {
  return state.Get() ? c.PropertyOf(state, kAnimStateAnimationType).Get() : 0;
}
int32_t CurSpecial(const Ctx& c) { return SpecialOf(c, CurState(c)); }
bool IsProne(const Ctx& c, const EntityRef& character) {
  bool prone = false;
  if (character.Get()) c.Ask(prone, character, kIsProne);
  return prone;
}
Vector PosOf(const Ctx& c, const EntityRef& e) {
  return e.Get() ? c.PropertyOf(e, kWorldPosProperty).Get() : Vector(0.0f, 0.0f, 0.0f);
}
Vector Normalized(const Vector& v) {
  const float length = v.Length();
  // A zero vector stays zero instead of being divided by its length, as happens when two
  // characters stand on the same spot.
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}
float DotOf(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Heading(const Ctx& c, const Vector& v) {
  float heading = 0.0f;
  c.CallFor(heading, mathlib::kToHeading, v);
  return heading;
}
// The duration in seconds of a blend source or animation slot.
float DurationOf(const Ctx& c, const EntityRef& source) {
  float duration = 0.0f;
  if (source.Get()) c.Ask(duration, source, kGetDuration);
  return duration;
}
// The switches of the CharacterDebug node; a missing node reads both false.
bool DebugSwitch(const Ctx& c, const CharacterDebug::Property<bool>& decl) {
  const EntityRef debug = c.PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterDebugData).Get();
  return debug.Get() && c.PropertyOf(debug, decl).Get();
}
EntityRef PlayLog() { return SessionLogLibSessionLogCtrl(); }
// The engine nodes that carry surface flags of their own (a pivot sheet, an
// AI world node, a geometry collision affector), or derive from one.
bool CarriesOwnSurfaceFlags(const EntityRef& e) {
  // The caches are static, so the three type names are resolved through them across calls.
  // IsOfType also accepts a type that derives from one of the three.
  static ScriptTypeCache caches[3];
  static const char* const kTypes[3] = {"PivotSheet", "AIWorldNode", "GeometryCollisionAffector"};
  EntityType* own = e.Get() ? e.Get()->GetType() : nullptr;
  for (int i = 0; own && i < 3; ++i) {
    DataType* type = ResolveCachedType(caches[i], kTypes[i]);
    if (type && type->GetKind() == DATATYPE_ENTITY && own->IsOfType(static_cast<EntityType*>(type))) return true;
  }
  return false;
}

// --- Reads of the animation events and the melee damage.
const ScriptNamedProperty<int32_t> kNumBones{"numBones:integer"};
float DamageScale(const Ctx& c) { return c.PropertyOf(PublicLib::GetLibraryEntity(), publiclib::kGlobalDamageFactor).Get(); }
float Special(const Ctx& c, const ScriptNamedProperty<float>& decl) {
  const EntityRef special = c.PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterSpecialDef).Get();
  // Without a special definition the costs, gains and damages read as 0, so the formulas that use
  // them still run.
  return special.Get() ? c.PropertyOf(special, decl).Get() : 0.0f;
}
float UberFactorOf(const Ctx& c, const EntityRef& character) {
  // A null character reads as 1, the neutral factor, so damage that is multiplied by it stays as
  // it is.
  return character.Get() ? c.PropertyOf(character, kRootUberDamageFactor).Get() : 1.0f;
}
EntityRef VisualOf(const Ctx& c, const EntityRef& character) {
  return character.Get() ? c.PropertyOf(character, kRootCharacterVisual).Get() : EntityRef();
}
EntityRef HandlerOf(const Ctx& c, const EntityRef& character) {
  return character.Get() ? c.PropertyOf(character, kRootBehaviorHandler).Get() : EntityRef();
}
// The current animation state of a character's logic.
EntityRef LogicStateOf(const Ctx& c, const EntityRef& character) {
  const EntityRef logic = character.Get() ? c.PropertyOf(character, kRootLogic).Get() : EntityRef();
  return logic.Get() ? c.PropertyOf(logic, kCurAnimState).Get() : EntityRef();
}
float HealthOf(const Ctx& c, const EntityRef& character) {
  return character.Get() ? c.PropertyOf(character, kRootHealth).Get() : 0.0f;
}
template <typename T>
T StateValue(const Ctx& c, const EntityRef& state, const ScriptNamedProperty<T>& decl) {
  return state.Get() ? c.PropertyOf(state, decl).Get() : T();
}
// The position of a in the space of b is behind b.
bool IsBehind(Ctx& c, const EntityRef& a, const EntityRef& b) {
  // Turns the vector from b to a into b's own axes. Positive z is forward there, so a negative z
  // means that a stands behind b's back.
  Vector local(0.0f, 0.0f, 0.0f);
  const Vector direction = PosOf(c, a) - PosOf(c, b);
  c.Ask(local, b, kConvertDirectionFromWorldSpaceMessage, direction);
  return local.z < 0.0f;
}
bool IsBrannock(const Ctx& c) { return OwnType(c) == kTypeBrannock; }
// A record of a kill: 100000 points under a new attack id.
void FillKillRecord(Ctx& c, CharacterDamageStruct record) {
  // A fresh id keeps the kill apart from the blow before it. The character itself is entered as
  // the inflictor, even when the record is then given to itself, as the DIE event does.
  int32_t id = 0;
  c.CallFor(id, characterlib::kGetUniqueAttackId);
  record.eInflictor() = Root(c);
  record.nDamage() = 100000.0f;
  record.iUniqueAttackId() = id;
}

}  // namespace

// --- Plain functions.
struct LogicFunctions : CRL::Functions<LogicFunctions> {
  void ClearAttackData();
  void ExecuteAttack(int32_t iAttackType, bool tForceAllow);
  void ExecuteSpecialAction(int32_t iSpecialAction, bool tForceAllow);
  void IsInterruptAttack(ScriptReply<bool> out);
  void DoComboTimingTrim();
  void AddAttackToCombo(int32_t iAttack);
  void AddSpecialAttackToCombo(int32_t iSpecialAttack);
  void GetEnemyFlagsFromTarget(ScriptReply<int32_t> out, EntityRef eTarget);
  void InitializeNextAttack(int32_t iAttackState);
  void FireAttackBasedOnAttackID(int32_t iAttackID);
  void StartUpSpecialAction(int32_t iAction);
  void TestForCounterAttack(ScriptReply<bool> out, int32_t iAttackType);
  void FinishOrStompEnemy(EntityRef eEnemy);
  void SetAngleToTarget();
  void ComboManipulateDamage(ScriptReply<int32_t> out, int32_t iPose);
  void PlayAttackStartEffects();
  void ShouldIDoFinishingMove(ScriptReply<bool> out, int32_t iAttackID);
  void DualAnimBroken(EntityRef eState);
  void SetTextureSheetData(EntityRef eWantedModel);
  void DebugHit(EntityRef eState);
  void SetCloseCombatDamageToTarget(EntityRef eAttackTarget, EntityRef eCurrentState);

  // Helpers of the functions above (not members of the type).
  void Fire(int32_t action) { Call(animationlib::kFireAnimationAction, AnimCtrl(*this), action); }
  void ForceCombatIdle() { Send(AnimCtrl(*this), kForceAnimAlways, kStateCombatIdle, -1.0f, -1.0f); }
  bool InterruptAttack();
  int32_t EnemyFlags(const EntityRef& target);
  EntityRef TestCombo();
  void ThrowAttack();
  void ChooseCounterTarget(int32_t iAttackState);
  void DeliverMeleeDamage(const EntityRef& victim, const EntityRef& state, int32_t pose, const Vector& dirWorld,
                          const Vector& worldPos, bool electrified);
};

using F = LogicFunctions;
constexpr ScriptFunctionRef<&F::ClearAttackData> kClearAttackData{"ClearAttackData()"};
constexpr ScriptFunctionRef<&F::ExecuteAttack> kExecuteAttack{"ExecuteAttack(iAttackType:integer,tForceAllow:truth)"};
constexpr ScriptFunctionRef<&F::ExecuteSpecialAction> kExecuteSpecialAction{"ExecuteSpecialAction(iSpecialAction:integer,tForceAllow:truth)"};
constexpr ScriptFunctionRef<&F::IsInterruptAttack> kIsInterruptAttack{"IsInterruptAttack():truth"};
constexpr ScriptFunctionRef<&F::DoComboTimingTrim> kDoComboTimingTrim{"DoComboTimingTrim()"};
constexpr ScriptFunctionRef<&F::AddAttackToCombo> kAddAttackToCombo{"AddAttackToCombo(iAttack:integer)"};
constexpr ScriptFunctionRef<&F::AddSpecialAttackToCombo> kAddSpecialAttackToCombo{"AddSpecialAttackToCombo(iSpecialAttack:integer)"};
constexpr ScriptFunctionRef<&F::GetEnemyFlagsFromTarget> kGetEnemyFlagsFromTarget{"GetEnemyFlagsFromTarget(eTarget:entity):integer"};
constexpr ScriptFunctionRef<&F::InitializeNextAttack> kInitializeNextAttack{"InitializeNextAttack(iAttackState:integer)"};
constexpr ScriptFunctionRef<&F::FireAttackBasedOnAttackID> kFireAttackBasedOnAttackID{"FireAttackBasedOnAttackID(iAttackID:integer)"};
constexpr ScriptFunctionRef<&F::StartUpSpecialAction> kStartUpSpecialAction{"StartUpSpecialAction(iAction:integer)"};
constexpr ScriptFunctionRef<&F::TestForCounterAttack> kTestForCounterAttack{"TestForCounterAttack(iAttackType:integer):truth"};
constexpr ScriptFunctionRef<&F::FinishOrStompEnemy> kFinishOrStompEnemy{"FinishOrStompEnemy(eEnemy:entity)"};
constexpr ScriptFunctionRef<&F::SetAngleToTarget> kSetAngleToTarget{"SetAngleToTarget()"};
constexpr ScriptFunctionRef<&F::ComboManipulateDamage> kComboManipulateDamage{"ComboManipulateDamage(iPose:integer):integer"};
constexpr ScriptFunctionRef<&F::PlayAttackStartEffects> kPlayAttackStartEffects{"PlayAttackStartEffects()"};
constexpr ScriptFunctionRef<&F::ShouldIDoFinishingMove> kShouldIDoFinishingMove{"ShouldIDoFinishingMove(iAttackID:integer):truth"};
constexpr ScriptFunctionRef<&F::DualAnimBroken> kDualAnimBroken{"DualAnimBroken(eState:entity)"};
constexpr ScriptFunctionRef<&F::SetTextureSheetData> kSetTextureSheetData{"SetTextureSheetData(eWantedModel:entity)"};
constexpr ScriptFunctionRef<&F::DebugHit> kDebugHit{"DebugHit(eState:entity)"};
constexpr ScriptFunctionRef<&F::SetCloseCombatDamageToTarget> kSetCloseCombatDamageToTarget{"SetCloseCombatDamageToTarget(eAttackTarget:entity,eCurrentState:entity)"};
const ScriptLocalDecl kCloseCombatLocals[] = {
    {"idamagepose", "integer"},       {"vimpactpos", "vector"},        {"vimpactdirection", "vector"},
    {"qmodelorient", "quaternion"},   {"vimpactdirworld", "vector"},   {"igamepivot", "integer"},
    {"vgamepivot", "vector"},         {"vimpactmodelpos", "vector"},   {"vimpactworldpos", "vector"},
    {"tiselectrified", "truth"},      {"damstruct", "characterdamagestruct"}, {"tisattackblocked", "truth"},
    {"tunderbossinback", "truth"},    {"esound", "entity"},            {"ndam", "number"},
    {"damstruct", "characterdamagestruct"}, {"twascombofinisher", "truth"}, {"ecomboattack", "entity"}};

// --- The attack queue.

void F::ClearAttackData() {
  NextAttackTarget(*this) = EntityRef();
  AttackTarget(*this) = EntityRef();
  Property(kAttackList).Clear();
  Property(kQueuedAfterHitList).Clear();
  Property(kCurrentAttackIndex) = -1;
  // Reopens the one-second gate of ExecuteAttack, so a cleared chain does not hold back the next
  // input.
  Property(kAttackStartTime) = -2.0f;
}

// True for a player whose attack is still so young that a new input may replace it. The cursor has
// to be above 0, so the first attack of a chain cannot be replaced. With the last attack at 10.0,
// an input at 10.2 passes and one at 10.3 does not.
bool F::InterruptAttack() {
  const float now = Now();
  const int32_t index = Property(kCurrentAttackIndex).Get();
  return now - Property(kLastAttackTime).Get() < 0.3f && now - Property(kAttackStartTime).Get() < 1.0f && index > 0 &&
         Property(kLastAttackState).Get().Get() && index < Property(kAttackList).Size() && IsPlayer(*this);
}

void F::IsInterruptAttack(ScriptReply<bool> out) { out = InterruptAttack(); }

// Takes one attack input and in a fixed order drops it, buffers it, lets it replace the attack
// just begun, continues a player's chain or opens a new one, then perhaps queues it. The order
// matters: the interrupt test must come before the one-second gate, which would otherwise swallow
// the inputs that are meant to interrupt.
void F::ExecuteAttack(int32_t iAttackType, bool tForceAllow) {
  const float now = Now();
  // 1. No target and an attack state started less than a second ago.
  if (!NextAttackTarget(*this).Get().Get() &&
      (now - Property(kLastAttackTime).Get() < 1.0f || Property(kLastAttackTime).Get() > now)) {
    // With the last targeted attack at 10.0, an input without a next target is dropped until 11.0.
    // A stored time ahead of the clock drops it too.
    return;
  }
  Property(kIsInterruptCombo) = false;
  // 3. The current state forbids attacks: buffer a player's input.
  if (Property(kStateDisallowAttack)) {
    // An AI's attack is dropped here rather than kept; the buffer serves players.
    if (!IsPlayer(*this)) return;
    const int32_t special = CurSpecial(*this);
    // During a dodge or a step-around the input is kept at once; in other states only when more
    // than two seconds have passed since the start time and the call is not forced.
    // OnStartAnimationState passes the force flag for an input that has already waited, so its age
    // does not buffer it again.
    if ((!tForceAllow && now - Property(kAttackStartTime).Get() > 2.0f) || special == kSpecialDodge ||
        special == kSpecialStepAround) {
      Property(kPendingAttack) = iAttackType;
      Property(kPendingAttackTime) = now;
      // Zero rather than a negative value, so that the countdown runs: outside an attack the main
      // state's next pass takes it below zero and clears the old chain, while the pending attack
      // keeps the state awake until it can start.
      Property(kClearAttackTime) = 0.0f;
      WakeTask();
    }
    return;
  }
  // 4. Early in the current attack the input replaces it.
  if (InterruptAttack()) {
    const int32_t index = Property(kCurrentAttackIndex).Get();
    // Repeating the attack that has just begun changes nothing, so a quickly pressed button does
    // not restart the animation.
    if (iAttackType == Property(kAttackList)[index].Get()) return;
    // Must be set before InitializeNextAttack below, whose combo test reads it to overwrite the
    // last item instead of adding one.
    if (Property(kComboList).Size() > 0) Property(kIsInterruptCombo) = true;
    Property(kAttackList)[index] = iAttackType;
    HANDLER_CALL(kFireAttackBasedOnAttackID, iAttackType);
    // A throw goes through ThrowAttack, which clears the chain and leaves the cursor at -1. There
    // is then no entry left to start or to step back from.
    if (Property(kCurrentAttackIndex) < 0) return;
    HANDLER_CALL(kInitializeNextAttack, iAttackType);
    // The replacing attack's state start will add one again in StartAttackState. Cursor 1 becomes
    // 0 here and 1 there, so it ends on the same entry.
    Property(kCurrentAttackIndex) -= 1;
    return;
  }
  // 5. Within a second of the last attack start nothing new starts.
  if (now - Property(kAttackStartTime).Get() <= 1.0f) return;
  // Becomes false once step 6 has written the input into the list itself. The latest-punch mode
  // below then leaves, so that the input is not stored a second time.
  bool started = true;
  const EntityRef player = PlayerCtrl(*this);
  if (Property(kClearAttackTime) > 0.0f && Property(kLastAttackState).Get().Get() && player.Get()) {
    // 6. A player's chain continues.
    const EntityRef target = PlayerTarget(*this);
    // A stored partner means a dual animation is running, which a chained punch must not break;
    // without a target there is nobody to continue on.
    if (!Property(kStoredAnimationPartner).Get().Get() && target.Get()) {
      NextAttackTarget(*this) = target;
      AttackTarget(*this) = target;
      // Stops the countdown. If it ran on, the main state would clear the chain that is being
      // continued here.
      Property(kClearAttackTime) = -1.0f;
      const int32_t size = Property(kAttackList).Size();
      // Pulls a cursor that has run past the list back to its last entry, so the next index is at
      // most the size. With two entries and a cursor of 3 it becomes 1, and the input is added as
      // entry 2.
      if (Property(kCurrentAttackIndex) > size - 1) Property(kCurrentAttackIndex) = size - 1;
      const int32_t next = Property(kCurrentAttackIndex) + 1;
      if (next < Property(kAttackList).Size()) {
        // An entry already queued at this place gives way to the new input.
        Property(kAttackList)[next] = iAttackType;
      } else {
        Property(kAttackList).PushBack(iAttackType);
      }
      HANDLER_CALL(kFireAttackBasedOnAttackID, iAttackType);
      HANDLER_CALL(kInitializeNextAttack, iAttackType);
      started = false;
    }
  } else if (Property(kAttackList).Size() == 0 || Property(kCurrentAttackIndex) == -1) {
    // 7. A new chain.
    if (player.Get()) {
      NextAttackTarget(*this) = PlayerTarget(*this);
      AttackTarget(*this) = PlayerTarget(*this);
    }
    // ClearAttackData empties both targets, so the next target is carried across it.
    // FireAttackBasedOnAttackID needs it for an AI, and takes the attack target from it again.
    const EntityRef keep = NextAttackTarget(*this).Get();
    HANDLER_CALL(kClearAttackData);
    NextAttackTarget(*this) = keep;
    Property(kQueuedAfterHitList).Clear();
    Property(kAttackConnects) = false;
    Property(kCurrentAttackIndex) = -1;
    // Fired only when the chain opens from a state that is not an attack.
    if (!IsAttackState(*this, CurState(*this))) HANDLER_DO(Fire(kActionInitialAttack));
    // The attack is fired before it is in the list. Step 8 then stores it as entry 0, and its
    // state start moves the cursor from -1 to 0, where the two meet.
    HANDLER_CALL(kFireAttackBasedOnAttackID, iAttackType);
    HANDLER_CALL(kInitializeNextAttack, iAttackType);
  }
  // 8. Queue the input while the character has a target.
  if (!AttackTarget(*this).Get().Get()) return;
  const int32_t size = Property(kAttackList).Size();
  // With combos switched off in the debug node the list stays at one entry, so nothing is queued
  // behind the first attack.
  if (!DebugSwitch(*this, characterdebug::kEnableCombos) && size > 0) return;
  // Worked out before the input is added. With the cursor on entry 0 of a list of one and the blow
  // connecting, true is stored; for the opening attack of a new chain it is false, because that
  // path has just reset kAttackConnects.
  Property(kQueuedAfterHitList).PushBack(Property(kCurrentAttackIndex) == size - 1 && size < 3 && Property(kAttackConnects));
  if (DebugSwitch(*this, characterdebug::kUseLatestPunch)) {
    if (!started) return;
    const int32_t next = Property(kCurrentAttackIndex) + 1;
    // Drops the entry waiting after the current attack, so that the newest press wins over the
    // earlier one.
    if (next < Property(kAttackList).Size()) Property(kAttackList).Erase(next);
    Property(kAttackList).PushBack(iAttackType);
  } else if (Property(kAttackList).Size() < 3) {
    // At most three attacks are held; a further input is not added.
    Property(kAttackList).PushBack(iAttackType);
  }
}

// Runs before a light or heavy input and empties a player's combo list if the input comes at a bad
// moment. Outside the interrupt window the list survives if no attack is queued beyond the cursor,
// or, in the first second, if it still matches a combo. Inside the window it is emptied unless a
// combo is already complete.
void F::DoComboTimingTrim() {
  if (!IsPlayer(*this)) return;
  const int32_t special = CurSpecial(*this);
  if (Property(kStateDisallowAttack) &&
      (special == kSpecialDodge || special == kSpecialBlock || special == kSpecialStepAround)) {
    return;
  }
  if (!InterruptAttack() || Property(kCurrentComboString).Get().Get()) {
    if (Now() - Property(kAttackStartTime).Get() > 1.0f) {
      // Cursor 1 in a list of two: nothing is waiting after the current attack, so the new input
      // comes in time and the combo goes on.
      if (Property(kAttackList).Size() == Property(kCurrentAttackIndex) + 1) return;
    } else {
      EntityRef combo;
      HANDLER_ASK(combo, ComboDb(*this), charactercombo::kGetLongestValidCombo, Property(kComboList).Get(), false);
      if (combo.Get()) return;
    }
  }
  const int32_t size = Property(kComboList).Size();
  // A list that ends in a kick is kept, so the attack after a kick at a prone enemy still counts
  // towards the same combo.
  if (size > 0 && Property(kComboList)[size - 1]->iComboItem() != kItemKick) Property(kComboList).Clear();
}

// Starts, buffers or drops a special action. A player's action waits if the state forbids attacks
// and the call is not forced. Otherwise it starts at once when no attack runs; during an attack an
// AI's action is dropped, while a player's may cut into the first second of a chain attack and is
// buffered after that.
void F::ExecuteSpecialAction(int32_t iSpecialAction, bool tForceAllow) {
  const bool player = IsPlayer(*this);
  if (Property(kStateDisallowAttack) && !tForceAllow && player) {
    // A block pressed again while blocking is not kept; it would otherwise start a second block as
    // soon as the first one ends.
    if (iSpecialAction == kActionInitializeBlock && CurSpecial(*this) == kSpecialBlock) return;
    Property(kPendingSpecialAction) = iSpecialAction;
  } else {
    if (!PropertyOf(Root(*this), kRootIsAttacking).Get()) {
      HANDLER_CALL(kStartUpSpecialAction, iSpecialAction);
      return;
    }
    if (!player) return;
    if (Now() - Property(kAttackStartTime).Get() < 1.0f && Property(kCurrentAttackIndex) >= 0 &&
        Property(kLastAttackState).Get().Get()) {
      // The action takes the place of the attack it cuts off in the combo list too, and the flag
      // must be set before StartUpSpecialAction runs its combo test.
      if (Property(kComboList).Size() > 0) Property(kIsInterruptCombo) = true;
      HANDLER_CALL(kStartUpSpecialAction, iSpecialAction);
      HANDLER_DO(ForceCombatIdle());
      return;
    }
    Property(kPendingSpecialAction) = iSpecialAction;
  }
  // The time stamp lets OnEndAnimationState judge whether the action is still fresh; the wake-up
  // is needed because the main state may be in its endless wait.
  Property(kPendingSpecialActionTime) = Now();
  WakeTask();
}

// Names the combo item and the base damage of an attack about to start. Light attacks give items 1
// to 3 and heavy ones 4 to 6, by weapon class: a light attack with class 2 gives 1 + 2 = 3, an
// unarmed heavy one 4 + 0 = 4.
void F::AddAttackToCombo(int32_t iAttack) {
  Property(kAttackDamage) = 5.0f;
  Property(kNextRequestedCombo) = -1;
  if (iAttack == kAttackTypeThrow) {
    Property(kNextRequestedCombo) = kItemThrow;
    return;
  }
  if (iAttack != kAttackHeavy && iAttack != kAttackLight) return;
  int32_t weapon = 0;
  HANDLER_CALL_FOR(weapon, animationlib::kGetAnimationEnum, AnimCtrl(*this), kEnumWeaponAnimationType);
  // A weapon class outside 0 to 2 leaves the request at -1, and InitializeNextAttack then skips
  // the combo test. The check also guards the two three-entry damage tables.
  if (weapon >= 0 && weapon <= 2) {
    const EntityRef db = ComboDb(*this);
    const bool fast = iAttack == kAttackLight;
    Property(kNextRequestedCombo) = (fast ? 1 : 4) + weapon;
    Property(kAttackDamage) = PropertyOf(db, fast ? kDbFastDamage[weapon] : kDbHeavyDamage[weapon]).Get();
  }
  int32_t flags = 0;
  HANDLER_CALL_FOR(flags, kGetEnemyFlagsFromTarget, AttackTarget(*this).Get());
  // Comes last so that it wins over the punch item. The damage read above stays, so a kick hits
  // with the value of the button that was pressed.
  if (flags == kStatusProne) Property(kNextRequestedCombo) = kItemKick;
}

// Gives the combo item of a special action, or -1 for an action that takes no part in combos. It
// writes the request in either case, so an item left from an earlier input does not linger.
void F::AddSpecialAttackToCombo(int32_t iSpecialAttack) {
  int32_t item = -1;
  switch (iSpecialAttack) {
    case kActionFinishingMove:
    // A throw asked for as a special action counts as a finishing move here; a throw through the
    // attack queue gets its own item in AddAttackToCombo.
    case kActionThrow: item = kItemFinishingMove; break;
    case kActionBullMove: item = kItemBullRush; break;
    case kActionDodge:
    case kActionStepAroundAttack:
      // A dodge is a combo step only if somebody is attacking; a dodge in empty space leaves the
      // item at -1.
      if (PropertyOf(Root(*this), kRootAttackerList).Get().Size() > 0) item = kItemDodge;
      break;
    case kActionCounterAttack: item = kItemCounterAttack; break;
    case kActionThrowGrenade: item = kItemGrenade; break;
    case kActionElectrifyArmor: item = kItemElectrify; break;
    case kActionInitializeBlock: item = kItemBlock; break;
    default: break;
  }
  Property(kNextRequestedCombo) = item;
}

// Gives one flag, not a sum: the first test that answers yes wins, in the order knee, prone,
// stunned, attacking. A target that is both kneeling and stunned therefore reports 8. No target
// gives 0; a target without an animation controller, or one in none of these conditions, gives 16.
int32_t F::EnemyFlags(const EntityRef& target) {
  if (!target.Get()) return kStatusNone;
  if (!PropertyOf(target, kRootAnimationCtrl).Get().Get()) return kStatusDefault;
  const Msg<bool()>* const tests[] = {&kIsOnKnee, &kIsProne, &kIsStunned, &kIsAttacking};
  const int32_t flags[] = {kStatusKnee, kStatusProne, kStatusStunned, kStatusAttacking};
  for (int i = 0; i < 4; ++i) {
    bool answer = false;
    Ask(answer, target, *tests[i]);
    if (Abandoned()) return kStatusDefault;
    if (answer) return flags[i];
  }
  return kStatusDefault;
}

void F::GetEnemyFlagsFromTarget(ScriptReply<int32_t> out, EntityRef eTarget) { out = EnemyFlags(eTarget); }

// --- Attack execution.

// The combo test of an attack or special action about to start: the combo
// list with the requested item (replacing the last one for an interrupting
// combo) is matched against the database; an appended item goes again.
EntityRef F::TestCombo() {
  // Taken from AddAttackToCombo or AddSpecialAttackToCombo, one of which must have run first to
  // set the request for this input.
  const int32_t item = Property(kNextRequestedCombo).Get();
  const bool replace = Property(kIsInterruptCombo) && Property(kComboList).Size() > 0;
  if (replace) {
    // Only the item changes; the enemy status stored with the replaced attack stays.
    Property(kComboList)[Property(kComboList).Size() - 1]->iComboItem() = item;
  } else {
    const int32_t flags = EnemyFlags(AttackTarget(*this).Get());
    if (Abandoned()) return EntityRef();
    ScriptFunctionLocal<ComboItemStruct> entry;
    entry->iComboItem() = item;
    entry->iEnemyStatusFlags() = flags;
    Property(kComboList).PushBack(entry.Get());
  }
  EntityRef combo;
  // The last argument is true for an AI and false for a player, as in the trimming calls, so both
  // look-ups judge the same list by the same rule.
  Ask(combo, ComboDb(*this), charactercombo::kGetLongestValidCombo, Property(kComboList).Get(), !IsPlayer(*this));
  if (Abandoned()) return EntityRef();
  if (!Property(kIsInterruptCombo) && Property(kComboList).Size() > 0) {
    // Takes the trial item off again, because the animation may never start. A replaced item stays
    // replaced.
    Property(kComboList).Erase(Property(kComboList).Size() - 1);
  }
  return combo;
}

// Starts an attack on the animation control. It names the combo item, draws an attack id and tests
// the combo; a combo may force a finishing move, a kill of a prone target or a counter attack. The
// light or heavy actions are fired at the end either way, since the main state calls this method
// alone for a buffered attack.
void F::InitializeNextAttack(int32_t iAttackState) {
  // Resets what the previous combo forced, so that an attack without a combo plays its normal
  // animation.
  HANDLER_CALL(animationlib::kSetAnimationEnum, AnimCtrl(*this), kEnumOverrideAttackCombo, 0);
  Uninterruptible(*this) = 0;
  if (ComboDb(*this).Get()) {
    HANDLER_CALL(kAddAttackToCombo, iAttackState);
    if (Property(kNextRequestedCombo) > -1) {
      int32_t id = 0;
      HANDLER_CALL_FOR(id, characterlib::kGetUniqueAttackId);
      Property(kUniqueAttackId) = id;
      HANDLER_SEND(PlayLog(), kLogStartAttack, Root(*this), id, Property(kNextRequestedCombo).Get());
      const EntityRef combo = TestCombo();
      // A message sent by the test may have ended this handler's work; without this check the code
      // would go on with a null combo as if none had matched.
      if (Abandoned()) return;
      if (combo.Get()) {
        if (IsPlayer(*this)) HANDLER_SEND(PlayerCtrl(*this), kSoundComboFinishedSoon, combo);
        Uninterruptible(*this) = PropertyOf(combo, kComboUnInterruptable).Get() ? 1 : 0;
        const int32_t force = PropertyOf(combo, kComboForceSpecialAnimation).Get();
        if (force == kOverrideFinishingMove) {
          // The next target becomes both victim and animation partner before the finishing action
          // is fired, because the action plays a dual animation with that partner.
          AttackTarget(*this) = NextAttackTarget(*this).Get();
          AnimPartner(*this) = NextAttackTarget(*this).Get();
          // A buffered attack is dropped so that it does not break into the forced animation; the
          // other two forced cases do the same.
          Property(kPendingAttack) = -1;
          HANDLER_CALL(kFinishOrStompEnemy, AttackTarget(*this).Get());
        } else if (force == kOverrideKillProneTarget) {
          AttackTarget(*this) = NextAttackTarget(*this).Get();
          AnimPartner(*this) = NextAttackTarget(*this).Get();
          Property(kPendingAttack) = -1;
          // Stored now rather than at the state start, so the partner is known as soon as the
          // action has been fired.
          Property(kStoredAnimationPartner) = AnimPartner(*this).Get();
          Property(kLastSpecialAction) = kActionKillProneTarget;
          HANDLER_DO(Fire(kActionKillProneTarget));
        } else if (force == kOverrideCounterAttack) {
          Property(kPendingAttack) = -1;
          HANDLER_DO(ChooseCounterTarget(iAttackState));
        }
        // Set after the three cases, because the forced counter can itself call this method again,
        // which resets the enum to 0.
        HANDLER_CALL(animationlib::kSetAnimationEnum, AnimCtrl(*this), kEnumOverrideAttackCombo, force);
      }
    }
  }
  // Sent once the partner is final, and before the actions that pick an animation for the two.
  HANDLER_SEND(Root(*this), kUpdateAnimdataPartnerModel);
  HANDLER_DO(Fire(kActionOneFrame));
  if (iAttackState == kAttackLight) {
    HANDLER_DO(Fire(kActionNormalAttack));
    HANDLER_DO(Fire(kActionPunch));
  } else if (iAttackState == kAttackHeavy) {
    HANDLER_DO(Fire(kActionNormalAttack));
    HANDLER_DO(Fire(kActionHeavyPunch));
  }
}

// The target of a counter attack a combo forces: the dodged enemy most in
// the stick's direction (a player), the first dodged enemy (the AI).
void F::ChooseCounterTarget(int32_t iAttackState) {
  bool tdoit = false;
  const EntityRef root = Root(*this);
  // Used for the search and for the AI's first entry. A copy of the list's contents is not
  // assumed: the loop below reads the property itself.
  const ScriptList<EntityRef> dodged = Property(kDodgeCharList).Get();
  if (IsPlayer(*this)) {
    const EntityRef player = PlayerCtrl(*this);
    EntityRef next = PlayerTarget(*this);
    // Without a target under the player's aim, the locked one serves as the first candidate.
    if (!next.Get()) next = TargetLock(*this).Get();
    NextAttackTarget(*this) = next;
    // Together with the score below these starting values let the first living enemy in the list
    // win, at a distance below 100000.3.
    float nbestdist = 100000.0f;
    float nbestnorm = -1000.0f;
    Vector stick(0.0f, 0.0f, 0.0f);
    CallFor(stick, mathlib::kToDirection, PropertyOf(player, kPlayerStickHeading).Get());
    const EntityRef visual = PropertyOf(root, kRootCharacterVisual).Get();
    // A stick that is hardly moved gives no usable direction, so the model's forward direction
    // takes its place.
    if (PropertyOf(player, kPlayerStickLength).Get() < 0.2f) {
      Ask(stick, visual, kConvertDirectionToWorldSpace, Vector(0.0f, 0.0f, 1.0f));
    }
    if (Abandoned()) return;
    const Vector own = PosOf(*this, root);
    if (next.Get() && dodged.Find(next) >= 0) {
      tdoit = true;
      const Vector toTarget = PosOf(*this, next) - own;
      // The aimed enemy sets a mild bar: its distance is stretched by 0.7 and its score halved. At
      // 2 m with a score of 0.8 the bar is 2.7 m and 0.4, so an enemy with a score of 0.5 nearer
      // than 3.0 m takes over. The aimed enemy is then scored again in the loop with its real
      // values.
      nbestdist = toTarget.Length() + 0.7f;
      nbestnorm = DotOf(Normalized(toTarget), stick) * 0.5f;
    }
    for (int32_t i = 0; i < Property(kDodgeCharList).Size(); ++i) {
      const EntityRef e = Property(kDodgeCharList)[i].Get();
      // Enemies that died after their attack was dodged are passed over.
      if (!e.Get() || PropertyOf(e, kRootHealth).Get() <= 0.0f) continue;
      const Vector toDodger = PosOf(*this, e) - own;
      const float dist = toDodger.Length();
      const float norm = DotOf(Normalized(toDodger), stick);
      // A better direction alone is not enough: the enemy may be at most 0.3 m farther away than
      // the best one so far, so the stick does not pull the counter across the arena.
      if (nbestnorm < norm && dist < nbestdist + 0.3f) {
        nbestnorm = norm;
        tdoit = true;
        nbestdist = dist;
        NextAttackTarget(*this) = e;
      }
    }
  } else if (dodged.Size() > 0 && dodged[0].Get().Get() && PropertyOf(dodged[0].Get(), kRootHealth).Get() > 0.0f) {
    NextAttackTarget(*this) = dodged[0].Get();
    tdoit = true;
  }
  AttackTarget(*this) = NextAttackTarget(*this).Get();
  // Nobody was dodged or all of them are dead: the attack target has been brought up to date, but
  // no counter starts and the caller goes on with the normal attack.
  if (!tdoit) return;
  HANDLER_SEND(root, kSendAttackDistToAnimationCtrl);
  const EntityRef target = NextAttackTarget(*this).Get();
  // Against an underboss no counter animation is played. The combo and the chain are dropped and a
  // plain attack starts in its place, which kForceSpeedUp lets StartAttackState shorten like a
  // combo attack.
  if (CharacterTypeOf(*this, target) == kTypeUnderboss) {
    HANDLER_DO(ForceCombatIdle());
    HANDLER_SEND(SelfRef(*this), kKillCombo);
    HANDLER_CALL(kClearAttackData);
    // ClearAttackData has just emptied both targets; the animation partner still names the
    // opponent, so they are taken from there.
    NextAttackTarget(*this) = AnimPartner(*this).Get();
    AttackTarget(*this) = NextAttackTarget(*this).Get();
    HANDLER_CALL(kInitializeNextAttack, iAttackState);
    Property(kForceSpeedUp) = true;
    return;
  }
  TargetLock(*this) = target;
  AnimPartner(*this) = target;
  if (IsPlayer(*this)) {
    const EntityRef db = ComboDb(*this);
    // The damage the counter would do. With 20 from the set-up and modifier, global factor and
    // uber factor at 1 it is 20, so a victim with 15 health gets a finishing move and one with 30
    // gets the counter.
    float damage = db.Get() ? PropertyOf(db, kDbCounterAttackDamage).Get() : 20.0f;
    float modifier = 1.0f;
    HANDLER_ASK(modifier, root, kGetDamageModifier);
    damage *= modifier * PropertyOf(PublicLib::GetLibraryEntity(), publiclib::kGlobalDamageFactor).Get() *
              PropertyOf(root, kRootUberDamageFactor).Get();
    if (PropertyOf(AttackTarget(*this).Get(), kRootHealth).Get() <= damage) {
      HANDLER_CALL(kFinishOrStompEnemy, AttackTarget(*this).Get());
      return;
    }
  }
  Property(kLastSpecialAction) = kActionCounterAttack;
  // Fired after the partner and the target lock are in place, since the counter is played together
  // with the partner.
  HANDLER_DO(Fire(kActionCounterAttack));
}

// Kills a prone enemy on the ground and gives a standing one the finishing move. The choice is
// stored so that a spam-send state can fire it again, and switch to the finishing move if the
// enemy gets up meanwhile.
void F::FinishOrStompEnemy(EntityRef eEnemy) {
  const int32_t action = IsProne(*this, eEnemy) ? kActionKillProneTarget : kActionFinishingMove;
  if (Abandoned()) return;
  Property(kLastSpecialAction) = action;
  HANDLER_DO(Fire(action));
  ScriptFunctionLocal<ScriptText> name;
  HANDLER_CALL_FOR(name, kGetEnumMemberNameFromValueBuiltin, "CONTROL_ACTION_TYPES", action);
  HANDLER_SEND(PlayLog(), kLogFinishingMovePerform, Root(*this), eEnemy, name.Get());
}

// Starts a special action at once: settles the target, tests the combo, then tells the animation
// control. ExecuteSpecialAction calls it for a direct start, the main state and
// OnEndAnimationState for a buffered one. Targets and angles have to be set before the action is
// fired, as the animation is chosen from them.
void F::StartUpSpecialAction(int32_t iAction) {
  const EntityRef root = Root(*this);
  bool slave = false;
  HANDLER_ASK(slave, root, kIsInSlaveMode);
  // While another character's animation drives this one, the action is dropped without being
  // buffered.
  if (slave) return;
  AnimPartner(*this) = NextAttackTarget(*this).Get();
  Uninterruptible(*this) = 0;
  int32_t action = iAction;
  HANDLER_CALL(kAddSpecialAttackToCombo, iAction);
  const int32_t special = CurSpecial(*this);
  // During an approach or a repeated action the player's aim may have wandered; those two states
  // keep the targets they began with. An AI keeps the next target its own scripts have chosen.
  if (IsPlayer(*this) && special != kSpecialSpamSendAction && special != kSpecialResendPunch) {
    const EntityRef target = PlayerTarget(*this);
    NextAttackTarget(*this) = target;
    AnimPartner(*this) = target;
    AttackTarget(*this) = target;
    TargetLock(*this) = target;
  }
  if (ComboDb(*this).Get()) {
    const EntityRef combo = TestCombo();
    if (Abandoned()) return;
    if (combo.Get()) {
      HANDLER_SEND(PlayerCtrl(*this), kSoundComboFinishedSoon, combo);
      Uninterruptible(*this) = PropertyOf(combo, kComboUnInterruptable).Get() ? 1 : 0;
      if (Property(kCurrentComboString).Get().Get()) {
        HANDLER_SEND(PlayLog(), kLogComboPerformed, root, Property(kUniqueAttackId).Get(), combo);
      }
      if (PropertyOf(combo, kComboForceSpecialAnimation).Get() == kOverrideFinishingMove) {
        AttackTarget(*this) = NextAttackTarget(*this).Get();
        AnimPartner(*this) = NextAttackTarget(*this).Get();
        const EntityRef target = AttackTarget(*this).Get();
        const bool prone = IsProne(*this, target);
        if (Abandoned()) return;
        // A combo can turn the action into a finishing move. A prone target gets the ground kill,
        // as in FinishOrStompEnemy, but here the choice goes through the common firing below.
        action = target.Get() && prone ? kActionKillProneTarget : kActionFinishingMove;
      }
    }
  }
  HANDLER_CALL(kSetAngleToTarget);
  HANDLER_SEND(root, kUpdateAnimdataPartnerModel);
  HANDLER_SEND(root, kSendAttackDistToAnimationCtrl);
  HANDLER_DO(Fire(kActionOneFrame));
  // The action really fired, which may differ from the one asked for after a combo.
  Property(kLastSpecialAction) = action;
  HANDLER_DO(Fire(action));
}

// Settles the target of a chain attack and fires its actions. It warns the target, points the
// animation partner at it and brings distance, partner model and angles up to date before the
// first action, since those feed the choice of the animation.
void F::FireAttackBasedOnAttackID(int32_t iAttackID) {
  const EntityRef root = Root(*this);
  if (IsPlayer(*this)) {
    const EntityRef current = AttackTarget(*this).Get();
    // During an approach the present victim is kept, so a change of the player's aim does not
    // redirect an attack already under way; otherwise the player's aim decides anew for each
    // attack.
    NextAttackTarget(*this) = CurSpecial(*this) == kSpecialResendPunch && current.Get() ? current : PlayerTarget(*this);
  }
  const EntityRef next = NextAttackTarget(*this).Get();
  if (next.Get()) {
    // A next target without a physics node leaves the attack target as it was.
    if (PropertyOf(next, kRootCharacterPhysics).Get().Get()) {
      if (PropertyOf(next, kRootHealth).Get() > 0.0f) {
        AttackTarget(*this) = next;
        HANDLER_SEND(next, kIWillHitYou, root);
      } else {
        AttackTarget(*this) = EntityRef();
        // A dead enemy is no longer a partner, unless a dual animation is running, which needs its
        // partner until the state ends.
        if (!Property(kStoredAnimationPartner).Get().Get()) AnimPartner(*this) = EntityRef();
      }
    }
  } else {
    NextAttackTarget(*this) = EntityRef();
    AttackTarget(*this) = EntityRef();
  }
  // The stored partner marks a running dual animation; changing the partner during it would tear
  // the pair apart.
  if (!Property(kStoredAnimationPartner).Get().Get()) AnimPartner(*this) = AttackTarget(*this).Get();
  HANDLER_SEND(root, kSendAttackDistToAnimationCtrl);
  HANDLER_SEND(root, kUpdateAnimdataPartnerModel);
  // An attack that starts cancels a special action still waiting, so the two do not follow each
  // other by surprise.
  Property(kPendingSpecialAction) = -1;
  Property(kPendingSpecialActionTime) = -2.0f;
  HANDLER_CALL(kSetAngleToTarget);
  if (iAttackID == kAttackLight || iAttackID == kAttackHeavy) {
    HANDLER_DO(Fire(kActionOneFrame));
    HANDLER_DO(Fire(kActionNormalAttack));
    // The light and the heavy attack differ in this last action; the two before it are the same
    // for both.
    HANDLER_DO(Fire(iAttackID == kAttackLight ? kActionPunch : kActionHeavyPunch));
  } else if (iAttackID == kAttackTypeThrow) {
    HANDLER_DO(ThrowAttack());
  }
}

// The throw: grab checks unless electrified or uninterruptible, then the
// target's defences; a failed throw may make the target block or dodge.
void F::ThrowAttack() {
  // The order of the checks is the order of cost and weight: first conditions that rule a grab
  // out, then the ground, then the target's own random defence. Afterwards one place fires the
  // throw and one the failed grab.
  const EntityRef root = Root(*this);
  const EntityRef kept = AttackTarget(*this).Get();
  // A throw ends the running chain. The target is saved and put back around this call, which would
  // otherwise empty it.
  HANDLER_CALL(kClearAttackData);
  AttackTarget(*this) = kept;
  HANDLER_SEND(PlayerCtrl(*this), kAttackEnemy, kept);
  HANDLER_DO(Fire(kActionOneFrame));
  bool tdoblock = false;
  bool tdododge = false;
  const EntityRef target = kept;
  if (!target.Get()) {
    // Without a target the character still plays the failed grab, so the input has a visible
    // result.
    HANDLER_DO(Fire(kActionThrowGrabFailed));
    return;
  }
  HANDLER_SEND(target, kSetAggressive);
  HANDLER_SEND(SpeakLibSpeakCtrl(), kStopSpeakAndQuarantine, target);
  bool tsuccess = true;
  const EntityRef targetCtrl = PropertyOf(target, kRootAnimationCtrl).Get();
  // An electrified or uninterruptible thrower skips this whole block, and the throw goes through
  // unless the target is an underboss.
  if (PropertyOf(root, kRootElectrifyTime).Get() == 0.0f && Uninterruptible(*this).Get() == 0) {
    float headHeight = 0.0f;
    HANDLER_CALL_FOR(headHeight, animationlib::kGetAnimationValue, targetCtrl, kValueRelativeHeadHeight);
    bool ragdoll = false;
    bool immune = false;
    bool absolute = false;
    // The questions are asked one after another, and a later one is left out once an earlier one
    // has ruled the grab out. A head more than 0.35 below the reference height already settles it
    // without a message.
    if (headHeight >= -0.35f) HANDLER_ASK(ragdoll, target, kIsRagdoll);
    if (headHeight >= -0.35f && !ragdoll) HANDLER_ASK(immune, target, kAnimationIsImmuneToAttacks, root);
    if (headHeight >= -0.35f && !ragdoll && !immune) HANDLER_ASK(absolute, targetCtrl, kIsAbsolute);
    if (headHeight < -0.35f || ragdoll || immune || absolute) {
      // Nobody was caught, so the target is given up before the failed grab plays.
      AttackTarget(*this) = EntityRef();
      HANDLER_DO(Fire(kActionThrowGrabFailed));
      return;
    }
    const EntityRef targetLogic = PropertyOf(target, kRootLogic).Get();
    const EntityRef targetState = targetLogic.Get() ? PropertyOf(targetLogic, kCurAnimState).Get() : EntityRef();
    bool onSlope = false;
    bool sameHeight = true;
    HANDLER_ASK(onSlope, root, kIsOnSlope);
    if (!onSlope) HANDLER_ASK(sameHeight, root, kIsAtSameHeight, target);
    const int32_t targetSpecial = SpecialOf(*this, targetState);
    // On a slope or at different heights the two bodies would not fit together, so the target
    // blocks and the throw counts as failed.
    if (onSlope || !sameHeight) {
      HANDLER_SEND(target, kBlock);
      tsuccess = false;
    } else if (!(Property(kStateDisallowAttack) && targetSpecial != kSpecialDodge && targetSpecial != kSpecialStepAround)) {
      bool stunnedOrProne = false;
      HANDLER_ASK(stunnedOrProne, target, kIsStunnedOrProne);
      if (!stunnedOrProne) {
        const EntityRef handler = PropertyOf(target, kRootBehaviorHandler).Get();
        const EntityRef perception = handler.Get() ? PropertyOf(handler, kHandlerPerception).Get() : EntityRef();
        HANDLER_SEND(perception, kUpdateTacticalInfo);
        bool inFront = false;
        HANDLER_ASK(inFront, perception, kTacticalQuery, root, kTacticalPlacementFront);
        if (inFront) {
          const EntityRef definition = PropertyOf(target, kRootCharacterDef).Get();
          // A place holder has no sub-systems, and with them no behaviour handler, so its AI
          // values come from the character definition.
          const EntityRef aiDef = PropertyOf(target, kRootIsPlaceHolder).Get() ? PropertyOf(definition, kDefAIDef).Get()
                                                                                 : PropertyOf(handler, kDefAIDef).Get();
          if (aiDef.Get()) {
            float r = 0.0f;
            HANDLER_CALL_FOR(r, kRandNumberBuiltin);
            // The first draw decides on a block and a second one, made only if there is no block,
            // on a dodge. With 0.3 and 0.5, a draw of 0.2 blocks; draws of 0.6 and 0.4 dodge;
            // draws of 0.6 and 0.7 let the throw through.
            if (r <= PropertyOf(aiDef, kAIDefProbBlockThrow).Get()) {
              tdoblock = true;
            } else {
              HANDLER_CALL_FOR(r, kRandNumberBuiltin);
              if (r <= PropertyOf(aiDef, kAIDefProbDodgeThrow).Get()) tdododge = true;
            }
            // The reaction itself waits until the failed grab has been fired further down; here it
            // only makes the throw fail.
            if (tdoblock || tdododge) tsuccess = false;
          }
        }
      }
    }
  }
  // An underboss cannot be thrown, whatever the checks said. It does not answer with a block or a
  // dodge either.
  if (CharacterTypeOf(*this, target) == kTypeUnderboss) tsuccess = tdoblock = tdododge = false;
  const EntityRef handler = PropertyOf(target, kRootBehaviorHandler).Get();
  if (tsuccess) {
    Property(kLastSpecialAction) = kActionThrow;
    HANDLER_DO(Fire(kActionThrow));
    HANDLER_SEND(handler, kWhenAttacked, root);
    return;
  }
  HANDLER_DO(Fire(kActionThrowGrabFailed));
  // Recorded so that a state that repeats the last action repeats the failed grab and not the
  // throw.
  Property(kLastSpecialAction) = kActionThrowGrabFailed;
  HANDLER_SEND(target, kSetAggressive);
  HANDLER_SEND(WorldLibCombatOrchestrator(), kLockTarget, target, root);
  HANDLER_SEND(handler, kWhenAttacked, root);
  float headHeight = 0.0f;
  HANDLER_CALL_FOR(headHeight, animationlib::kGetAnimationValue, targetCtrl, kValueRelativeHeadHeight);
  // A target whose head is not above the reference height plays no block or dodge.
  if (headHeight <= 0.0f) return;
  bool dodging = false;
  bool blocking = false;
  HANDLER_ASK(dodging, target, kIsDodging);
  if (!dodging) HANDLER_ASK(blocking, target, kIsBlocking);
  // A target that is already defending itself is left in that animation instead of being started
  // over.
  if (dodging || blocking) tdoblock = tdododge = false;
  if (tdoblock) {
    const EntityRef targetLogic = PropertyOf(target, kRootLogic).Get();
    const EntityRef targetState = targetLogic.Get() ? PropertyOf(targetLogic, kCurAnimState).Get() : EntityRef();
    // Asks the target's own logic for its state once more, since the messages sent since the first
    // look may have changed it.
    if (SpecialOf(*this, targetState) != kSpecialBlock) {
      PropertyOf(target, characterroot::kNextAttackTarget) = root;
      HANDLER_SEND(targetCtrl, kForceAnimAlways, kStateCombatIdle, -1.0f, -1.0f);
      HANDLER_SEND(target, kBlock);
    }
  }
  if (tdododge) {
    PropertyOf(target, characterroot::kNextAttackTarget) = root;
    HANDLER_SEND(targetCtrl, kForceAnimAlways, kStateCombatIdle, -1.0f, -1.0f);
    // The dodge direction has to be chosen before the dodge command below, which starts the
    // animation.
    HANDLER_CALL(ailib::kSetGoodDodgeDir, root, target);
    HANDLER_SEND(target, kDodge);
  }
}

// Tries to counter the enemy that is attacking right now and answers whether it did. The target
// must be after this character and, unless it is still closing in, its blow must be neither too
// near nor its last impact too recent. On success the chain is cleared and the counter is fired
// here, so the caller has nothing more to start.
void F::TestForCounterAttack(ScriptReply<bool> out, int32_t iAttackType) {
  out = false;
  const EntityRef root = Root(*this);
  // The victim of a counter attack cannot counter in turn.
  if (MasterOf(*this, CurState(*this)) == kStateCounterAttackVictim) return;
  bool slave = false;
  HANDLER_ASK(slave, root, kIsInSlaveMode);
  if (slave) return;
  EntityRef target;
  // How long the target's previous impact must be past. The AI's -0.03 s also lets a counter start
  // just before it; a player has to be 0.03 s past it.
  float tolerance = -0.03f;
  if (IsPlayer(*this)) {
    const EntityRef player = PlayerCtrl(*this);
    float heading = PropertyOf(player, kPlayerStickHeading).Get();
    // With the stick at rest the search looks ahead of the model. This changes only the direction
    // of the search; the cone and the 5 m range stay.
    if (PropertyOf(player, kPlayerStickLength).Get() < 0.1f) {
      Vector forward(0.0f, 0.0f, 1.0f);
      HANDLER_ASK(forward, PropertyOf(root, kRootCharacterVisual).Get(), kConvertDirectionToWorldSpace, Vector(0.0f, 0.0f, 1.0f));
      heading = Heading(*this, forward);
    }
    target = PlayerTarget(*this);
    float cone = 0.0f;
    HANDLER_CALL_FOR(cone, mathlib::kDegToRad, PropertyOf(player, kPlayerTargetConeAngle).Get());
    EntityRef brainTarget;
    HANDLER_ASK(brainTarget, PropertyOf(root, kRootAIBrain).Get(), kGetTargetEmptyIgnore, heading, cone, 5.0f, root);
    // The enemy found in the stick's direction goes before the aimed one, which remains the
    // fallback.
    if (brainTarget.Get()) target = brainTarget;
    tolerance = 0.03f;
  } else {
    target = NextAttackTarget(*this).Get();
  }
  if (!target.Get()) return;
  // The target has to be attacking or avoiding this very character; a blow meant for someone else
  // cannot be countered.
  if (PropertyOf(target, kRootDodgeEnemy).Get().Get() != root.Get() &&
      PropertyOf(target, kRootAttackTarget).Get().Get() != root.Get()) {
    return;
  }
  const EntityRef targetCtrl = PropertyOf(target, kRootAnimationCtrl).Get();
  EntityRef targetState;
  HANDLER_ASK(targetState, targetCtrl, kGetAnimationStateEntity);
  // A target still closing in has no impact to time against, so a counter is allowed straight
  // away.
  if (SpecialOf(*this, targetState) != kSpecialResendPunch) {
    float playpos = 0.0f;
    HANDLER_ASK(playpos, targetCtrl, kGetMainStatePlaypos);
    int32_t hitIndex = 0;
    HANDLER_ASK(hitIndex, targetState, kGetEventIndex, kEventImpact, playpos);
    float nextHit = 0.0f;
    float lastHit = 0.0f;
    HANDLER_ASK(nextHit, targetState, kGetEventPlaypos, kEventImpact, hitIndex + 1);
    HANDLER_ASK(lastHit, targetState, kGetEventPlaypos, kEventImpact, hitIndex);
    EntityRef source;
    HANDLER_ASK(source, targetCtrl, kGetMainStateMainBlendsource);
    const float duration = DurationOf(*this, source);
    // Play positions are fractions of the animation, so the duration turns them into seconds. With
    // impacts at 0.2 and 0.6 of a 1.5 s animation and a position of 0.4, the next blow is 0.3 s
    // away and the last one 0.3 s past.
    const float timeToHit = (nextHit - playpos) * duration;
    const float attackingTime = (playpos - lastHit) * duration;
    // The time that must be left before the blow: more against a heavy request than a light one.
    // OnCounterAttack asks with the light type, so the limit in use from there is 0.13 s.
    const float needed = iAttackType == kAttackHeavy ? 0.26f : 0.13f;
    if (!(timeToHit > needed && attackingTime > tolerance)) return;
  }
  // Comes before the targets are written, because it empties both of them.
  HANDLER_CALL(kClearAttackData);
  AttackTarget(*this) = target;
  NextAttackTarget(*this) = target;
  TargetLock(*this) = target;
  AnimPartner(*this) = target;
  Property(kNextRequestedCombo) = kItemCounterAttack;
  HANDLER_CALL(kSetAngleToTarget);
  HANDLER_SEND(root, kUpdateAnimdataPartnerModel);
  HANDLER_DO(Fire(kActionOneFrame));
  Property(kLastSpecialAction) = kActionCounterAttack;
  HANDLER_SEND(root, kSendAttackDistToAnimationCtrl);
  HANDLER_DO(Fire(kActionCounterAttack));
  out = true;
}

// Tells the animation control where the target lies seen from this character, and the same
// direction seen from the target. Callers run it once the attack target is final. Without a target
// both values are written as 0, so no old angle stays behind.
void F::SetAngleToTarget() {
  const EntityRef ctrl = AnimCtrl(*this);
  const EntityRef target = AttackTarget(*this).Get();
  float toTarget = 0.0f;
  float toYou = 0.0f;
  if (target.Get()) {
    const EntityRef root = Root(*this);
    Vector direction = PosOf(*this, target) - PosOf(*this, root);
    // The height is taken out so that a target on a step or a slope does not bend the horizontal
    // angle.
    direction.y = 0.0f;
    direction = Normalized(direction);
    Vector own(0.0f, 0.0f, 0.0f);
    Vector theirs(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(own, root, kConvertDirectionFromWorldSpaceMessage, direction);
    // This is again the direction from the attacker to the target. For a target that faces its
    // attacker it therefore points backwards in the target's own space.
    HANDLER_ASK(theirs, target, kConvertDirectionFromWorldSpaceMessage, direction);
    toTarget = Heading(*this, own);
    toYou = Heading(*this, theirs);
  }
  HANDLER_CALL(animationlib::kSetAnimationValue, ctrl, kValueAngleToTarget, toTarget);
  HANDLER_CALL(animationlib::kSetAnimationValue, ctrl, kValueTargetAngleToYou, toYou);
}

// Makes the damage pose of a blow heavier, or a stunning one, if the completed combo asks for it.
// Without a combo, or with another override, the pose comes back unchanged.
void F::ComboManipulateDamage(ScriptReply<int32_t> out, int32_t iPose) {
  // Written first so that the early returns below hand back the pose they were given.
  out = iPose;
  const EntityRef combo = Property(kCurrentComboString).Get();
  if (!combo.Get()) return;
  const int32_t force = PropertyOf(combo, kComboForceSpecialAnimation).Get();
  int32_t pose = iPose;
  if (force == kOverrideHeavyDam) {
    HANDLER_CALL_FOR(pose, projectanimationlib::kConvertLightToHeavyDam, iPose);
  } else if (force == kOverrideStun) {
    HANDLER_CALL_FOR(pose, projectanimationlib::kConvertPoseToStunDam, iPose);
  }
  out = pose;
}

void F::PlayAttackStartEffects() {
  const EntityRef sound = PropertyOf(Def(*this), kDefSoundDef).Get();
  if (!sound.Get()) return;
  const int32_t index = Property(kCurrentAttackIndex).Get();
  // If the cursor does not point at a list entry, as with a cleared chain, the sound of a light
  // attack is used.
  const int32_t type = index >= 0 && index < Property(kAttackList).Size() ? Property(kAttackList)[index].Get() : kAttackLight;
  HANDLER_SEND(sound, charactersounddef::kPlayAttackStartPos, Root(*this), type);
}

void F::ShouldIDoFinishingMove(ScriptReply<bool> out, int32_t) { out = false; }

// Undoes a dual animation when its leading state ends. Leaving slave mode at the bottom applies to
// each kind; the steps before it handle a throw whose victim is still in the thrown animation and
// would otherwise stay in it alone.
void F::DualAnimBroken(EntityRef eState) {
  const EntityRef partner = Property(kStoredAnimationPartner).Get();
  if (!partner.Get()) return;
  if (MasterOf(*this, eState) == kStateThrownByKorvane) {
    const EntityRef partnerCtrl = PropertyOf(partner, kRootAnimationCtrl).Get();
    EntityRef partnerState;
    HANDLER_ASK(partnerState, partnerCtrl, kGetAnimationStateEntity);
    if (partnerState.Get() && PropertyOf(partnerState, kStateId).Get() == kStateThrownByKorvane) {
      // For half a second the two bodies do not collide as ragdolls, since they still overlap at
      // the moment the throw breaks.
      HANDLER_SEND(WorldLibPhysicsSimulation(), kSetSafeRagdollCollisionGroups, PropertyOf(Root(*this), kRootCharacterVisual).Get(),
                   PropertyOf(partner, kRootCharacterVisual).Get(), 0.5f);
      float playpos = 0.0f;
      HANDLER_ASK(playpos, partnerCtrl, kGetMainStatePlaypos);
      // The point the victim has reached decides. At 0.2 it goes back to idle; at 0.5 the thrower
      // also plays the blocked reaction; from 0.75 on the throw counts as done and both go on.
      if (playpos < 0.75f) {
        HANDLER_SEND(partnerCtrl, kForceAnimAlways, kStateCombatIdle, 0.3f, -1.0f);
        if (playpos > 0.3f) {
          HANDLER_DO(Fire(kActionOneFrame));
          HANDLER_DO(Fire(kActionAttackBlocked));
        }
      }
    }
  }
  HANDLER_SEND(partner, kLeaveSlaveMode, AnimCtrl(*this));
}

// Puts the wanted model's texture sheets on the character's visual, by index: instance 2 of the
// model supplies instance 2 of the visual. The two models therefore need the same order of render
// instances. A null model changes nothing.
void F::SetTextureSheetData(EntityRef eWantedModel) {
  if (!eWantedModel.Get()) return;
  const EntityRef visual = PropertyOf(Root(*this), kRootCharacterVisual).Get();
  int32_t count = 0;
  HANDLER_ASK(count, eWantedModel, kGetNumberOfRenderInstancesMessage);
  for (int32_t i = 0; i < count; ++i) {
    EntityRef sheet;
    HANDLER_ASK(sheet, eWantedModel, kGetTextureSheetFromRenderInstanceMessage, i);
    HANDLER_SEND(visual, kSetTextureSheetOnRenderInstanceMessage, i, sheet);
  }
}

void F::DebugHit(EntityRef) {}

// A landed melee blow: pose, impact point, the armour on either side, the
// block, damage with the running combo's share, rage or power, delivery and
// the weapon's wear.
void F::SetCloseCombatDamageToTarget(EntityRef eAttackTarget, EntityRef eCurrentState) {
  const EntityRef victim = eAttackTarget;
  // A place holder has no sub-systems that could take a blow, so it is ignored.
  if (!victim.Get() || PropertyOf(victim, kRootIsPlaceHolder).Get()) return;
  const EntityRef attacker = Root(*this);
  const EntityRef state = eCurrentState;
  // 1. Damage pose.
  int32_t pose = StateValue(*this, state, kAnimStateDamagePose);
  const Vector impactPos = StateValue(*this, state, kStateImpactPos);
  const Vector impactDir = StateValue(*this, state, kStateImpactDir);
  // Four steps refine the pose, each working on the result of the one before: the combo's
  // override, the side the blow comes from, the victim's size, the height difference.
  // EventPreImpact runs the same chain, so the warning and the blow use the same method.
  HANDLER_CALL_FOR(pose, kComboManipulateDamage, pose);
  HANDLER_CALL_FOR(pose, projectanimationlib::kDirectionManipulateDamage, pose, attacker, victim);
  HANDLER_CALL_FOR(pose, projectanimationlib::kSizeManipulateDamagePose, pose, Property(kIsUpper).Get(), AttackTarget(*this).Get());
  HANDLER_CALL_FOR(pose, projectanimationlib::kHeightManipulateDamagePose, pose, victim, attacker, impactPos.y);
  // 2. Impact frame: the point follows the animation's pivot.
  const EntityRef visual = VisualOf(*this, attacker);
  Vector dirWorld = impactDir;
  HANDLER_ASK(dirWorld, visual, kConvertDirectionToWorldSpace, impactDir);
  int32_t pivot = -1;
  HANDLER_ASK(pivot, visual, kGetBoneIndex, "GamePivot");
  Vector pivotPos(0.0f, 0.0f, 0.0f);
  HANDLER_ASK(pivotPos, visual, kGetBoneAnimModelPos, pivot);
  // The impact point is corrected by how far the GamePivot bone has moved from its zero. With the
  // zero at z 0, the bone at z 0.5 and an impact at z 1.2, the point in the model is at z 0.7.
  const Vector modelPos = impactPos - (pivotPos - StateValue(*this, state, kStateGamePivotZero));
  Vector worldPos = modelPos;
  HANDLER_ASK(worldPos, visual, kConvertToWorldSpace, modelPos);
  const float scale = DamageScale(*this);
  const float factor = UberFactorOf(*this, attacker);
  const bool attackerIsUnderboss = OwnType(*this) == kTypeUnderboss;
  // 3. The victim's armour zaps the attacker.
  bool electrified = false;
  // This test asks the victim; DeliverMeleeDamage later asks the attacker's own armour. Both may
  // discharge in the same blow.
  bool victimArmor = false;
  HANDLER_ASK(victimArmor, victim, kElectrifiedArmorHit, worldPos);
  if (victimArmor) {
    const EntityRef victimLogic = PropertyOf(victim, kRootLogic).Get();
    HANDLER_SEND(victimLogic.Get() ? PropertyOf(victimLogic, kElectricArmor).Get() : EntityRef(), kSendLightningToCharacter, attacker);
    ScriptFunctionLocal<CharacterDamageStruct> shock;
    // The roles are turned round for this record: the victim is the inflictor and the attacker
    // takes the damage.
    shock->eInflictor() = victim;
    if (!attackerIsUnderboss) {
      // Only an attacker other than an underboss is thrown into a hurt pose, and only then is its
      // own blow weakened to a fifth. An underboss takes the shock's damage and strikes on at full
      // strength.
      shock->iDamagePos() = kPoseLightUpperStraight;
      electrified = true;
    }
    shock->nDamage() = scale * Special(*this, kSpecialDamagePerChargeDefence) * factor;
    shock->nStunDuration() = Special(*this, kSpecialStunPerChargeDefence);
    Vector shockPos = PosOf(*this, visual);
    Vector offset(0.0f, 0.3f, 0.4f);
    HANDLER_ASK(offset, visual, kConvertDirectionToWorldSpace, Vector(0.0f, 0.3f, 0.4f));
    // The contact point is placed 0.4 ahead of the attacker's model and 0.3 up, where its arm
    // reaches into the armour.
    shock->vImpactWorldPos() = shockPos + offset;
    bool taken = false;
    HANDLER_ASK(taken, attacker, kGiveDamage, shock.Get());
  }
  // 4. An underboss hit from behind rings metal.
  bool underbossInBack = false;
  if (CharacterTypeOf(*this, victim) == kTypeUnderboss) {
    // The metal sound below plays for a blow from either side. What the side decides is the block
    // test further down, where a hit in the back counts as blocked.
    underbossInBack = IsBehind(*this, attacker, victim);
    if (Abandoned()) return;
    EntityRef sound;
    HANDLER_ASK(sound, EffectsLibCollisionEffectCtrl(), kGetSoundInPackage, kPackageGenericMetal, kPackageGenericMetal);
    if (sound.Get()) {
      int32_t voice = 0;
      HANDLER_ASK(voice, SoundEffectDefinition(sound).Get(), kSoundDefPlayPos, PosOf(*this, victim) + Vector(0.0f, 1.0f, 0.0f));
    }
  }
  // 5. Block: a blocking or break-immune victim, or the underboss's back, above the attacker's head line.
  const int32_t victimSpecial = SpecialOf(*this, LogicStateOf(*this, victim));
  bool deliver = true;
  if (victimSpecial == kSpecialBlock || victimSpecial == kSpecialImmuneToBreakAttack || underbossInBack) {
    float headHeight = 0.0f;
    HANDLER_CALL_FOR(headHeight, animationlib::kGetAnimationValue, PropertyOf(attacker, kRootAnimationCtrl).Get(), kValueRelativeHeadHeight);
    // A blow that goes below the reference height gets past the block.
    if (headHeight > 0.0f) {
      // An attacker already shaken by the victim's armour gets no second reaction here, and the
      // victim is not told of a blocked blow.
      if (!electrified) {
        // A victim whose state cannot be broken takes the blow as blocked, but the attacker is not
        // thrown back by it.
        if (victimSpecial != kSpecialImmuneToBreakAttack) {
          HANDLER_DO(Fire(kActionOneFrame));
          HANDLER_DO(Fire(kActionAttackBlocked));
        }
        HANDLER_SEND(victim, kGiveBlockDamage, attacker, worldPos, dirWorld);
      }
      // A charged armour strikes through the block: the damage is delivered although the block
      // reaction has played.
      deliver = PropertyOf(attacker, kRootElectrifyTime).Get() > 0.0f;
    }
  }
  if (deliver) {
    HANDLER_DO(DeliverMeleeDamage(victim, state, pose, dirWorld, worldPos, electrified));
  }
  // 10. Weapon wear.
  const EntityRef weapon = PropertyOf(attacker, kRootWeapon).Get();
  // The weapon wears on a blocked blow as well. States that ignore the weapon, such as a kick
  // would need, leave it untouched.
  if (weapon.Get() && !StateValue(*this, state, kStateIgnoreWeaponSound)) HANDLER_SEND(weapon, kTakeDurabilityDamage, attacker);
}

// Steps 6 to 9 of a melee blow: the record, the combo's share, the attacker's
// armour, delivery and the impact light.
void F::DeliverMeleeDamage(const EntityRef& victim, const EntityRef& state, int32_t pose, const Vector& dirWorld,
                           const Vector& worldPos, bool electrified) {
  const EntityRef attacker = Root(*this);
  const float scale = DamageScale(*this);
  const float factor = UberFactorOf(*this, attacker);
  float modifier = 1.0f;
  HANDLER_ASK(modifier, attacker, kGetDamageModifier);
  ScriptFunctionLocal<CharacterDamageStruct> record;
  record->eInflictor() = attacker;
  record->iDamagePos() = pose;
  // With an attack damage of 5, an uber factor of 2 and the other factors at 1 the blow does 10;
  // an attacker shocked by the victim's armour does a fifth of that, 2.
  record->nDamage() = scale * (modifier * Property(kAttackDamage).Get()) * factor * (electrified ? 0.2f : 1.0f);
  record->vImpactWorldDir() = dirWorld;
  record->vImpactWorldPos() = worldPos;
  record->iUniqueAttackId() = Property(kUniqueAttackId).Get();
  record->tRageDamage() = true;
  record->tIgnoreWeapon() = StateValue(*this, state, kStateIgnoreWeaponSound);
  // 7. The running combo.
  bool finisher = false;
  if (ComboDb(*this).Get()) {
    // A blow that lands keeps the combo open for another 0.7 s, so the next input may come after
    // the attack animation has ended.
    Property(kComboTimeout) = Now() + 0.7f;
    const EntityRef combo = Property(kCurrentComboString).Get();
    if (combo.Get()) {
      finisher = true;
      // The combo's damage is added on top with its own factors and without the fifth for a
      // shocked attacker. With a combo damage of 10 and an uber factor of 2, the weakened 2
      // becomes 22.
      record->nDamage() = record->nDamage() + modifier * PropertyOf(combo, kComboDamage).Get() * scale * factor;
      record->nStunDuration() = PropertyOf(combo, kComboStunDuration).Get();
      record->vPushBackSpeed() = dirWorld * PropertyOf(combo, kComboPushBackVel).Get();
      record->nPushBackTime() = PropertyOf(combo, kComboPushBackTime).Get();
      // Some combos end here. The list is emptied and its time put in the past, so the next attack
      // begins a new combo.
      if (PropertyOf(combo, kComboTerminate).Get()) {
        Property(kComboList).Clear();
        Property(kComboTimeout) = -1.0f;
      }
    }
  }
  // A single blow earns nothing; the flag was set at the start of the attack state. Brannock gains
  // electrify power and the others rage, with a separate amount for the blow that completes a
  // combo.
  if (Property(kWasComboAttack)) {
    if (IsBrannock(*this)) {
      HANDLER_SEND(attacker, kAddElectrifyPower, Special(*this, finisher ? kSpecialElectrifyPerComboComplete : kSpecialElectrifyPerComboHit));
    } else {
      HANDLER_SEND(attacker, kAddRage, Special(*this, finisher ? kSpecialRagePerComboComplete : kSpecialRagePerComboHit));
    }
  }
  // 8. The attacker's own armour discharges into the victim.
  bool armor = false;
  HANDLER_ASK(armor, attacker, kElectrifiedArmorHit, worldPos);
  if (armor) {
    HANDLER_SEND(Property(kElectricArmor).Get(), kSendLightningToCharacter, victim);
    // Added to what the combo has already put in, so a charged armour and a finished combo both
    // count.
    record->nDamage() = record->nDamage() + scale * Special(*this, kSpecialDamagePerChargeAttack) * factor;
    record->nStunDuration() = record->nStunDuration() + Special(*this, kSpecialStunPerChargeAttack);
  }
  // 9. Delivery and the impact light.
  bool taken = false;
  HANDLER_ASK(taken, victim, kGiveDamage, record.Get());
  HANDLER_SEND(PropertyOf(attacker, kRootImpactLight).Get(), kFlash, 0.3f, worldPos);
}

// --- The blocks.

// The root block: keeps the 148 cells the type-wide handlers share, then
// waits without end. The handlers keep their own values in C++ locals.
struct RootBlock_ : CRL::Block<RootBlock_> {
  // Kept as a block cell because the layout of this block is fixed; some of the cells below are
  // also working storage for the handlers, such as the combo entry and the dead-zone time.
  SCRIPT_LOCAL(bool, tdoit);
  SCRIPT_LOCAL(ComboItemStruct, structthisattack);
  SCRIPT_LOCAL(float, ncleardeadzonetime);
  SCRIPT_LOCAL(EntityRef, eblend);
  SCRIPT_LOCAL(bool, tisblock);
  SCRIPT_LOCAL(int32_t, iattack);
  SCRIPT_LOCAL(Vector, vtargetmovement);
  SCRIPT_LOCAL(bool, tteleport);
  SCRIPT_LOCAL(EntityRef, ecuranimstate);
  SCRIPT_LOCAL(int32_t, iindex);
#define LOGIC_SHARED_CELLS(n) BlockVar<Vector, LAYOUT_LOCAL> shared##n{*this, "vshared"};
  LOGIC_SHARED_CELLS(0) LOGIC_SHARED_CELLS(1) LOGIC_SHARED_CELLS(2) LOGIC_SHARED_CELLS(3) LOGIC_SHARED_CELLS(4)
  LOGIC_SHARED_CELLS(5) LOGIC_SHARED_CELLS(6) LOGIC_SHARED_CELLS(7) LOGIC_SHARED_CELLS(8) LOGIC_SHARED_CELLS(9)
  LOGIC_SHARED_CELLS(10) LOGIC_SHARED_CELLS(11) LOGIC_SHARED_CELLS(12) LOGIC_SHARED_CELLS(13) LOGIC_SHARED_CELLS(14)
  LOGIC_SHARED_CELLS(15) LOGIC_SHARED_CELLS(16) LOGIC_SHARED_CELLS(17) LOGIC_SHARED_CELLS(18) LOGIC_SHARED_CELLS(19)
  LOGIC_SHARED_CELLS(20) LOGIC_SHARED_CELLS(21) LOGIC_SHARED_CELLS(22) LOGIC_SHARED_CELLS(23) LOGIC_SHARED_CELLS(24)
  LOGIC_SHARED_CELLS(25) LOGIC_SHARED_CELLS(26) LOGIC_SHARED_CELLS(27) LOGIC_SHARED_CELLS(28) LOGIC_SHARED_CELLS(29)
  LOGIC_SHARED_CELLS(30) LOGIC_SHARED_CELLS(31) LOGIC_SHARED_CELLS(32) LOGIC_SHARED_CELLS(33) LOGIC_SHARED_CELLS(34)
  LOGIC_SHARED_CELLS(35) LOGIC_SHARED_CELLS(36) LOGIC_SHARED_CELLS(37) LOGIC_SHARED_CELLS(38) LOGIC_SHARED_CELLS(39)
  LOGIC_SHARED_CELLS(40) LOGIC_SHARED_CELLS(41) LOGIC_SHARED_CELLS(42) LOGIC_SHARED_CELLS(43) LOGIC_SHARED_CELLS(44)
#undef LOGIC_SHARED_CELLS
  SCRIPT_LOCAL(int32_t, ispare);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Me() const { return EntityRef(Self()); }
  void Fire(int32_t action) { Call(animationlib::kFireAnimationAction, AnimCtrl(*this), action); }
  void ForceCombatIdle() { Send(AnimCtrl(*this), kForceAnimAlways, kStateCombatIdle, -1.0f, -1.0f); }

  // --- Life cycle and small handlers.
  void OnInit(EntityRef eCharacter, EntityRef eCharacterDef, EntityRef eAnimationCtrl);
  // Runs after the root has its bone attacher, which the gun hangs on. The gun is switched off
  // here; the GRAPGUN_ENABLE event sends it the enable command when an animation needs it.
  void OnFinalizeInitialization() {
    const EntityRef gun = Property(kGrapplingGun).Get();
    if (!gun.Get()) return;
    HANDLER_SEND(gun, kAttach, PropertyOf(Root(*this), kRootBoneAttacher).Get());
    PropertyOf(gun, kEnabledProperty) = false;
  }
  // The counterpart of the registration in OnInit; without it the animation control would keep a
  // listener that no longer exists.
  void OnDeinitialize() { HANDLER_SEND(AnimCtrl(*this), kRemoveAnimationMessageListener, Me()); }
  // The character takes commands as long as its state allows attacks, so the ALLOW_ATTACKS event
  // gives control back before a state has ended.
  void OnControllable(ScriptReply<bool> out) { out = !Property(kStateDisallowAttack).Get(); }
  void OnGetCharacterRoot(ScriptReply<EntityRef> out) { out = Root(*this); }
  void OnElectrifiedArmorHit(ScriptReply<bool> out, Vector vPos) {
    bool hit = false;
    const EntityRef armor = Property(kElectricArmor).Get();
    if (armor.Get()) HANDLER_ASK(hit, armor, kElectricArmorHit, vPos);
    out = hit;
  }
  void OnSetRagdollModifierDirection(Vector vDirection) { Property(kRagdollModifierDirection) = vDirection; }
  void OnClearAttacks() { HANDLER_CALL(kClearAttackData); }
  // Takes back the last queued attack if it lies beyond the cursor, that is, if it has not
  // started. With three entries and the cursor on 0, entry 2 goes; with the cursor on the last
  // entry nothing happens.
  void OnClearPendingAttacks() {
    const int32_t last = Property(kAttackList).Size() - 1;
    if (last < 0 || last <= Property(kCurrentAttackIndex)) return;
    Property(kAttackList).Erase(last);
    Property(kQueuedAfterHitList).Erase(last);
    // The cursor steps back although the erased attack lay beyond it.
    if (Property(kCurrentAttackIndex) > -1) Property(kCurrentAttackIndex) -= 1;
  }
  void OnSetNextAbsoluteAnimStartPosOrient(Vector, Quat, float) {}
  void OnPartialRagdollDriven() {}

  // --- Commands.
  void OnAttackFast() {
    // The trim has to come first: it may empty the combo list, and ExecuteAttack looks at the size
    // of that list to decide whether an input replaces a combo item.
    HANDLER_CALL(kDoComboTimingTrim);
    HANDLER_CALL(kExecuteAttack, kAttackLight, false);
  }
  void OnAttackSlow() {
    HANDLER_CALL(kDoComboTimingTrim);
    HANDLER_CALL(kExecuteAttack, kAttackHeavy, false);
  }
  // No trim comes first here, because a throw clears the chain itself and is not judged by the
  // timing of punches.
  void OnAttackThrow() { HANDLER_CALL(kExecuteAttack, kAttackTypeThrow, false); }
  void OnAttackCharge() {
    const EntityRef physics = PropertyOf(Root(*this), kRootCharacterPhysics).Get();
    // A charge already running, or a counter attack in progress, swallows the command.
    if (ByName(physics, characterphysics::kPhysicsState).Get() == kPhysicsCharge) return;
    if (AnimationTypeOf(*this, CurState(*this)) == kTypeCounterAttack) return;
    HANDLER_CALL(kExecuteSpecialAction, kActionBullMove, false);
  }
  void OnAttackStepAround() {
    const float now = Now();
    const float last = Property(kLastStepAroundTime).Get();
    // Allows one step-around in 0.7 s. The second half lets the command through if the stored time
    // lies ahead of the clock, which would otherwise block it until the clock caught up.
    if (!(now - last > 0.7f || last > now)) return;
    Property(kLastStepAroundTime) = now;
    HANDLER_CALL(kExecuteSpecialAction, kActionStepAroundAttack, false);
  }
  void OnAttackElectrifyArmor() { HANDLER_CALL(kExecuteSpecialAction, kActionElectrifyArmor, false); }
  void OnAttackGrenade() { HANDLER_CALL(kExecuteSpecialAction, kActionThrowGrenade, false); }
  void OnUberRage() {
    // Uber rage needs at least 1 of rage. The effect and the damage factor follow later, with the
    // STARTING_UBER_RAGE event of the animation.
    if (PropertyOf(Root(*this), kRootRage).Get() < 1.0f) return;
    HANDLER_SEND(PlayLog(), kLogAbilityBegin, Root(*this), "UberRage");
    HANDLER_CALL(kExecuteSpecialAction, kActionStartUberRage, false);
  }
  // Ends the rage mode and its effect. The damage factor on the root is not written here.
  void OnStopUberRage() {
    PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kInRageMode) = false;
    HANDLER_SEND(PlayLog(), kLogAbilityEnd, Root(*this), "UberRage");
    HANDLER_SEND(EffectsLibEffectCtrl(), kStopEffect, Property(kUberRageEffect).Get());
  }
  void OnDodge() {
    if (CurSpecial(*this) == kSpecialDodge) {
      float playpos = 0.0f;
      HANDLER_ASK(playpos, AnimCtrl(*this), kGetMainStatePlaypos);
      // A second dodge is taken only in the back half of the running one, so repeated presses do
      // not restart it at its beginning.
      if (playpos <= 0.5f) return;
    }
    HANDLER_CALL(kExecuteSpecialAction, kActionDodge, false);
    HANDLER_SEND(PlayLog(), kLogDodge, Root(*this));
  }
  void OnBlock();
  // Goes straight to the animation control, past the buffer and the combo, as does the beckoning
  // below.
  void OnStep() { HANDLER_DO(Fire(kActionStep)); }
  void OnForceBeckoning() { HANDLER_DO(Fire(kActionBeckon)); }
  // If an event has opened the forced window, the counter is tried whatever the state says.
  // Otherwise a state that forbids attacks lets a player through in the first two seconds after
  // the start time and keeps an AI out. With the window open and the first try failed there is no
  // second one.
  void OnCounterAttack() {
    bool countered = false;
    if (Property(kForceCounterAttack)) {
      HANDLER_CALL_FOR(countered, kTestForCounterAttack, kAttackLight);
      if (countered) return;
    }
    if (Property(kStateDisallowAttack) && (Now() - Property(kAttackStartTime).Get() > 2.0f || !IsPlayer(*this))) return;
    if (!Property(kForceCounterAttack)) HANDLER_CALL_FOR(countered, kTestForCounterAttack, kAttackLight);
  }
  // Counters the next target without the timing test. EventPreImpact and EventImpact of an
  // attacker reach it through CounterBy, after they have set this character's next target.
  void OnForceCounterAttack() {
    const EntityRef root = Root(*this);
    const EntityRef next = NextAttackTarget(*this).Get();
    AttackTarget(*this) = next;
    TargetLock(*this) = next;
    AnimPartner(*this) = next;
    HANDLER_SEND(root, kUpdateAnimdataPartnerModel);
    HANDLER_SEND(root, kSendAttackDistToAnimationCtrl);
    HANDLER_DO(Fire(kActionOneFrame));
    Property(kLastSpecialAction) = kActionCounterAttack;
    HANDLER_DO(Fire(kActionCounterAttack));
  }
  void OnForceFinishingMove() {
    if (Property(kStateDisallowAttack)) return;
    const EntityRef next = NextAttackTarget(*this).Get();
    AttackTarget(*this) = next;
    AnimPartner(*this) = next;
    HANDLER_SEND(Root(*this), kUpdateAnimdataPartnerModel);
    HANDLER_DO(Fire(kActionOneFrame));
    // The choice between the ground kill and the standing finisher is left to the shared function,
    // which also records the action for a repeat.
    HANDLER_CALL(kFinishOrStompEnemy, AttackTarget(*this).Get());
  }
  // Hands the combo to the AI combo manager. A character without a combo database drops the
  // request.
  void OnPerformCombo(EntityRef eCombo, float nTimeout) {
    if (!ComboDb(*this).Get()) return;
    HANDLER_SEND(Property(kCharacterAIComboManager).Get(), characteraicombomanager::kPerformCombo, eCombo, nTimeout);
  }
  // Ends the combo but not the attack chain: the attack list, the cursor and the targets stay. To
  // stop both, ClearAttackData has to be called as well.
  void OnKillCombo() {
    Property(kComboList).Clear();
    Property(kNextRequestedCombo) = -1;
    Property(kComboTimeout) = -1.0f;
    Property(kIsInterruptCombo) = false;
  }
  void OnSweepTargetDetected(EntityRef eTargetCharacterRoot, Vector) {
    // The main target gets its damage from the IMPACT event; leaving it out here keeps a sweeping
    // blow from hitting it twice.
    if (eTargetCharacterRoot.Get() == AttackTarget(*this).Get().Get()) return;
    HANDLER_CALL(kSetCloseCombatDamageToTarget, eTargetCharacterRoot, CurState(*this));
  }
  void OnIsImmune(ScriptReply<bool> out);

  // --- Animation states, combo timing and physics modes.
  void OnStartAnimationState(EntityRef eState);
  void StartAttackState(const EntityRef& eState);
  void StartResendPunchState(const EntityRef& eState);
  void StartOtherState(const EntityRef& eState);
  void CommonTail(const EntityRef& eState);
  void OnEndAnimationState(EntityRef eState);
  void OnDoSpecialStateHandling(EntityRef eState);
  void OnUpdateComboTiming();
  void OnGotoPhysAbsoluteMode(EntityRef eAnimBlendSrc, float nBlendInTime) {
    const EntityRef state = CurState(*this);
    // The truth is passed on for states without special handling; those with one of their own do
    // not ask for it.
    const bool teleport = state.Get() && SpecialOf(*this, state) == kSpecialNormal;
    HANDLER_SEND(PropertyOf(Root(*this), kRootCharacterPhysics).Get(), kGotoAnimationMode, false, false, eAnimBlendSrc,
                 nBlendInTime, teleport);
  }
  void OnGotoPhysNormalMode() { HANDLER_SEND(PropertyOf(Root(*this), kRootCharacterPhysics).Get(), kPhysGotoNormalMode); }
  void OnResetPhysicsState() { HANDLER_SEND(PropertyOf(Root(*this), kRootCharacterPhysics).Get(), kStateFreeFall); }
  void OnAbsoluteAnimationLooped(EntityRef) {
    HANDLER_SEND(PropertyOf(Root(*this), kRootCharacterPhysics).Get(), kAbsoluteLoop);
  }
  // --- Animation events.
  void OnAnimationEventReceived(EntityRef eAnimationEvent, float nBlendedIn);
  void Dispatch(int32_t kind, const EntityRef& ev);
  int32_t EventKindOf(const EntityRef& ev);
  bool IsScriptOf(const EntityRef& e, const char* name);
  bool EventTruth2(const EntityRef& ev);
  bool EventTruth3(const EntityRef& ev);
  EntityRef Visual() { return VisualOf(*this, Root(*this)); }
  void BlowFrame(CharacterDamageStruct record);
  EntityRef AttackEffectNode();
  void EventBranch();
  void EventClearDeadzone();
  void EventPreImpact();
  void CounterBy(const EntityRef& target);
  void EventImpact();
  void EventDualImpact();
  void EventThrowBranchPoint();
  void EventKillAnimationPartner();
  void EventBullmoveImpact();
  void EventImpactEffects(const EntityRef& ev);
  void GainFinish(const ScriptNamedProperty<float>& power, const ScriptNamedProperty<float>& rage);
  void EventStepAround();
  void EventDischargeArmor();
  void EventWeaponSteal();
  void EventPickUpWeapon();
  void EventFlashGrenade();
  void EventFootstep(int32_t kind);
  int32_t SurfaceFlagsOf(const EntityRef& node);
  void EventThrowModeStoreTarget();
  void EventCameraCutToCharacterCam(const EntityRef& ev);
  void EventLookAtTarget(const EntityRef& ev);
  void EventSwitch(int32_t kind, const EntityRef& ev);
  void EventUnderboss(int32_t kind);
  void EffectById(int32_t id, const Vector& pos, float weight);
};

// The main state: sleeps until a handler buffers an attack or a special
// action, then runs once per frame while it has work.
struct MainState : CRL::Block<MainState> {
  // Worked out anew on each pass, since the partner can enter or leave slave mode between two
  // frames.
  SCRIPT_LOCAL(bool, tallowattacks);
  int Body() {
    SCRIPT_BEGIN;
    // One frame goes by first, so the properties set during initialisation are in place before the
    // first pass.
    SCRIPT_WAIT_FRAME();
    while (true) {
      tallowattacks = true;
      SCRIPT_DO(tallowattacks = !PartnerIsSlave());
      // While the partner is being led through a dual animation, buffered input waits; a new
      // attack would pull the pair apart.
      if (!tallowattacks) {
        SCRIPT_WAIT_FRAME();
        continue;
      }
      if (Property(kClearAttackTime) < 0.0f && Property(kPendingSpecialAction) == -1 && Property(kPendingAttack) == -1) {
        // An endless wait. A handler that buffers work while this state sleeps has to call
        // WakeTask, or the input would lie there unnoticed.
        SCRIPT_WAIT(-1.0f);
        continue;
      }
      // A player's buffered dodge may break out of a stun lock even though the state forbids
      // attacks, so this test stands before the general one below.
      if (StunLockDodgeDue()) {
        SCRIPT_CALL(kStartUpSpecialAction, kActionDodge);
        SCRIPT_SEND(AnimCtrl(*this), kForceAnimAlways, kStateCombatIdle, -1.0f, -1.0f);
        // Cleared at once, so that the general part of the same pass does not start the dodge
        // again.
        Property(kPendingSpecialAction) = -1;
      }
      if (Property(kClearAttackTime) >= 0.0f) {
        if (HoldsChain()) {
          // While an attack or an approach runs the countdown is kept at 0.2, so the chain lives
          // for 0.2 s after such a state has ended.
          Property(kClearAttackTime) = 0.2f;
        } else {
          // Counts down by the time of the last frame. Once it is below zero the chain is cleared,
          // and with nothing buffered the next pass goes to sleep.
          Property(kClearAttackTime) -= BuiltinValueOf(kTimePassedValue);
          if (Property(kClearAttackTime) < 0.0f) SCRIPT_CALL(kClearAttackData);
        }
      }
      if (!((Property(kPendingSpecialAction) != -1 || Property(kPendingAttack) != -1) && !Property(kStateDisallowAttack) &&
            !Property(kStoredAnimationPartner).Get().Get())) {
        // Work is waiting but may not start yet: the state forbids attacks or a dual animation
        // runs. One frame later it is tested again.
        SCRIPT_WAIT_FRAME();
        continue;
      }
      // The target is chosen now and not when the button was pressed, as the enemy aimed at may
      // have changed while the input waited.
      ChooseTarget();
      if (Property(kPendingSpecialAction) >= 0) {
        SCRIPT_CALL(kStartUpSpecialAction, Property(kPendingSpecialAction).Get());
        SCRIPT_SEND(AnimCtrl(*this), kForceAnimAlways, kStateCombatIdle, -1.0f, -1.0f);
      }
      // The buffered values are not cleared here. OnStartAnimationState does that when a state
      // starts, so if no animation takes the action, the next frame tries again.
      if (Property(kPendingAttack) >= 0) SCRIPT_CALL(kInitializeNextAttack, Property(kPendingAttack).Get());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Whether the partner of the current master state is the slave of a dual animation.
  bool PartnerIsSlave() {
    // A state that leads nobody, or a missing partner, answers false without a message.
    const EntityRef partner = AnimPartner(*this).Get();
    if (MasterOf(*this, CurState(*this)) <= 0 || !partner.Get()) return false;
    bool slave = false;
    Ask(slave, partner, kIsInSlaveMode);
    return slave;
  }
  bool StunLockDodgeDue() {
    const EntityRef state = CurState(*this);
    if (Property(kPendingSpecialAction) != kActionDodge || !state.Get() || !PropertyOf(state, kStateStunLock).Get() ||
        PropertyOf(state, kStateId).Get() == kStateKnockdownAnim) {
      return false;
    }
    // The stun has to have run for 0.1 s before the dodge, so the hit is seen. A knocked-down
    // character is excluded above.
    float played = 0.0f;
    Ask(played, AnimCtrl(*this), kGetMainStateTimeplayed);
    return played > 0.1f;
  }
  // True while the chain is still in use: in an attack, in the approach to it or while an action
  // is being repeated.
  bool HoldsChain() {
    const EntityRef state = CurState(*this);
    const int32_t special = SpecialOf(*this, state);
    return IsAttackState(*this, state) || special == kSpecialResendPunch || special == kSpecialSpamSendAction;
  }
  void ChooseTarget() {
    const EntityRef player = PlayerCtrl(*this);
    // A player attacks what its control aims at, an AI the target it has locked.
    NextAttackTarget(*this) = player.Get() ? PropertyOf(player, kPlayerTarget).Get() : TargetLock(*this).Get();
    AttackTarget(*this) = NextAttackTarget(*this).Get();
  }
};

// The three references come first, because the later steps read them; ClearAttackData writes both
// targets on the root and would have no root to write to. The sweep and combo manager nodes are
// created as children of this node before the main state can use them.
void RootBlock_::OnInit(EntityRef eCharacter, EntityRef eCharacterDef, EntityRef eAnimationCtrl) {
  Property(kCharacterRoot) = eCharacter;
  Property(kCharacterDef) = eCharacterDef;
  Property(kAnimationCtrl) = eAnimationCtrl;
  EntityRef sweep;
  HANDLER_CALL_FOR(sweep, kCreateNodeBuiltin, "CharacterSweepAttack(node)", Me());
  Property(kCharacterSweepAttack) = sweep;
  HANDLER_SEND(sweep, kSweepInit, PropertyOf(eCharacter, kRootCharacterVisual).Get());
  HANDLER_SEND(eAnimationCtrl, kAddAnimationMessageListener, Me());
  EntityRef comboManager;
  HANDLER_CALL_FOR(comboManager, kCreateNodeBuiltin, "CharacterAIComboManager(node)", Me());
  Property(kCharacterAIComboManager) = comboManager;
  // Group numbers are turned into bits: 2^0 + 2^5 = 33.
  Property(kWorldCollisionMask) = static_cast<int32_t>(std::pow(2.0f, kGroupWorld) + std::pow(2.0f, kGroupDynamicWorld));
  Property(kCharacterCollisionMask) =
      static_cast<int32_t>(std::pow(2.0f, kGroupInactiveCharPhysics) + std::pow(2.0f, kGroupActiveCharPhysics));
  const EntityRef armor = Property(kElectricArmor).Get();
  if (armor.Get()) HANDLER_SEND(armor, kElectricArmorSetup, eCharacter);
  // Brings the cursor to -1 and the start time to -2, which the input code takes for a character
  // without a chain.
  HANDLER_CALL(kClearAttackData);
  HANDLER_ENTER_STATE(MainState);
}

// Handles a block command, which arrives again while the button is held. A running block is
// renewed, an underboss blocks directly, and other characters go through ExecuteSpecialAction.
// Brannock needs electrify power for it.
void RootBlock_::OnBlock() {
  const EntityRef root = Root(*this);
  const bool player = IsPlayer(*this);
  const bool brannock = OwnType(*this) == kTypeBrannock;
  const bool noPower = !(PropertyOf(root, kRootElectrifyPower).Get() > 0.0f);
  const int32_t special = CurSpecial(*this);
  if (special == kSpecialBlock) {
    bool doit = true;
    if (brannock && player) {
      Property(kBlockHeld) = true;
      // Out of power, a player's Brannock does not get the block renewed, so the block animation
      // runs out.
      if (noPower) doit = false;
    }
    if (doit) HANDLER_DO(Fire(kActionInitializeBlock));
    return;
  }
  HANDLER_SEND(PlayLog(), kLogBlock, root);
  const EntityRef animClass = PropertyOf(AnimCtrl(*this), animationctrl::kAnimationClass).Get();
  if (animClass.Get() && PropertyOf(animClass, kAnimationClassModelType).Get() == kModelTypeUnderboss) {
    // An underboss blocks outside the buffer and the combo. It does not do so in a state that
    // cannot be broken or while its damage state is 1.
    if (special != kSpecialImmuneToBreakAttack && PropertyOf(root, kRootDamageState).Get() != 1) {
      HANDLER_DO(ForceCombatIdle());
      HANDLER_DO(Fire(kActionOneFrame));
      HANDLER_DO(Fire(kActionInitializeBlock));
    }
    return;
  }
  bool doit = !Property(kBlockHeld).Get();
  if (brannock && noPower) doit = false;
  if (!doit) return;
  // For an AI the action is fired here as well, before ExecuteSpecialAction, which drops an AI's
  // action while an attack is running.
  if (!player) HANDLER_DO(Fire(kActionInitializeBlock));
  // A player may block out of a state that forbids attacks, which the force argument allows. The
  // exception is a dual animation, whose partner would be left behind; there the block is
  // buffered.
  const bool dual = MasterOf(*this, CurState(*this)) > 0 && Property(kStateDisallowAttack);
  HANDLER_CALL(kExecuteSpecialAction, kActionInitializeBlock, player && !dual);
}

// Says whether a blow can have an effect. A place holder is immune; in low-violence mode so is a
// prone character that is not one of the two heroes; otherwise the animation state decides, until
// the NO_LONGER_IMMUNE event overrides it.
void RootBlock_::OnIsImmune(ScriptReply<bool> out) {
  const EntityRef root = Root(*this);
  if (PropertyOf(root, kRootIsPlaceHolder).Get()) {
    out = true;
    return;
  }
  bool lowViolence = false;
  HANDLER_CALL_FOR(lowViolence, worldlib::kTestIsLowViolence);
  const int32_t type = OwnType(*this);
  if (lowViolence && type != kTypeKorvane && type != kTypeBrannock && PropertyOf(root, kRootCharacterVisual).Get().Get()) {
    bool prone = false;
    HANDLER_ASK(prone, root, kIsProne);
    if (prone) {
      out = true;
      return;
    }
  }
  const EntityRef state = CurState(*this);
  out = state.Get() && PropertyOf(state, kAnimStateImmuneToAttacks).Get() && !Property(kImmunityOverride).Get();
}

// Takes over a new animation state. The order carries meaning: values of the old state are used
// before they are replaced, the buffered attack is dealt with before the new state's attack lock
// is known, and the combo grows before the branch for the kind of state reads its size.
void RootBlock_::OnStartAnimationState(EntityRef eState) {
  // Override states lie over the main state and do not change the combat logic;
  // OnEndAnimationState skips them in the same way.
  if (!eState.Get() || PropertyOf(eState, kStateIsOverride).Get()) return;
  const EntityRef root = Root(*this);
  const int32_t special = SpecialOf(*this, eState);
  const int32_t animType = AnimationTypeOf(*this, eState);
  const bool attackState = IsAttackState(*this, eState);
  const bool comboState = IsComboState(*this, eState);
  const int32_t masterOf = MasterOf(*this, eState);
  // 1. A dodge breaks the combo.
  if (special == kSpecialDodge) {
    const int32_t size = Property(kComboList).Size();
    // A list holding nothing but a dodge is kept, as that dodge may open a combo. A punch followed
    // by anything, or a single punch, is dropped.
    const bool tdoit = size > 1 || (size == 1 && Property(kComboList)[0]->iComboItem() != kItemDodge);
    if (tdoit) HANDLER_SEND(Me(), kKillCombo);
  }
  // 2. Dual animations.
  const EntityRef partner = AnimPartner(*this).Get();
  if (masterOf > 0 && partner.Get()) {
    const EntityRef partnersPartner = PropertyOf(PropertyOf(partner, kRootAnimationCtrl).Get(), animationctrl::kAnimationPartner).Get();
    bool slave = false;
    // The partner already serves someone else's animation. This character goes back to idle, and
    // because the state has not been recorded yet, its properties stay as they were.
    if (partnersPartner.Get() != root.Get()) HANDLER_ASK(slave, partner, kIsInSlaveMode);
    if (slave) {
      HANDLER_DO(ForceCombatIdle());
      return;
    }
    if (animType == kTypeFinishingMove) {
      // Finishing animations push the two bodies into each other, so the victim's collision for
      // them is switched off.
      HANDLER_SEND(PropertyOf(partner, kRootCharacterPhysics).Get(), kDisableFinishingMoveCollision);
    }
  }
  // 3-5.
  PropertyOf(root, kRootShortAttackMove) = false;
  Property(kCurAnimState) = eState;
  Property(kAttackStartEffectsPlayed) = false;
  // 6. Achievements and the end of a combo at a finishing move.
  if (special != kSpecialSpamSendAction) {
    // The spam-send state that comes before the real move carries the same type; leaving it out
    // counts the move once.
    if (animType == kTypeFinishingMove || animType == kTypeCounterAttack) {
      bool signedIn = false;
      HANDLER_CALL_FOR(signedIn, characterlib::kIsCharacterTheSignedInPlayer, root);
      const EntityRef achievements = PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAchievementCtrl).Get();
      if (signedIn) {
        HANDLER_SEND(achievements, animType == kTypeFinishingMove ? kFinishingMoveBySignedIn : kCounterAttackBySignedIn);
      }
      // A finishing move closes the combo, so the next attack begins a new one.
      if (animType == kTypeFinishingMove) HANDLER_SEND(Me(), kKillCombo);
    }
  }
  // 7-8.
  if (special == kSpecialInverseControl) Property(kReverseDirection) = true;
  Property(kImmunityOverride) = false;
  PropertyOf(root, kRootOffsetFaceHeading) = 0.0f;
  PropertyOf(root, kRootIsAttacking) = attackState;
  // Emptied so that the combo completed by the last attack does not add its damage to this one.
  // The trim looks it up again later in the state.
  Property(kCurrentComboString) = EntityRef();
  PropertyOf(root, kRootOverrideHeadingPos) = Vector(-10000.0f, -10000.0f, -10000.0f);
  // 9. The buffered attack.
  if (attackState && Property(kPendingAttack) > -1) {
    // The buffered attack is what has just started. It joins the list now, so the cursor, which
    // StartAttackState moves on, has an entry to point at.
    Property(kAttackList).PushBack(Property(kPendingAttack).Get());
    Property(kQueuedAfterHitList).PushBack(false);
    Property(kPendingAttack) = -1;
  }
  if (Property(kPendingAttack) > -1) {
    // A state that is not an attack has come first, so the input goes through ExecuteAttack again.
    // The attack lock still has the old state's value here; it is replaced further down. The force
    // argument keeps the input from being buffered again for its age.
    HANDLER_CALL(kExecuteAttack, Property(kPendingAttack).Get(), true);
    Property(kPendingAttack) = -1;
  }
  // 10-15.
  if (PropertyOf(eState, kAnimStateRepelAIs).Get()) {
    HANDLER_SEND(WorldLibCombatOrchestrator(), kCharacterInRepelAttacters, root);
  }
  Property(kForceCounterAttack) = false;
  PropertyOf(root, kRootDodgeEnemy) = EntityRef();
  // A special action still waiting is dropped once a state has started. This is also how the main
  // state learns that the action it fired has been taken up.
  Property(kPendingSpecialAction) = -1;
  Property(kStoredAnimationPartner) = masterOf > 0 ? AnimPartner(*this).Get() : EntityRef();
  Property(kStateDisallowAttack) = PropertyOf(eState, kAnimStateDisallowAttack).Get();
  HANDLER_CALL(animationlib::kSetAnimationEnum, AnimCtrl(*this), kEnumAttackPose, 0);
  // The attack trail is stopped unless an attack with a bone of its own starts; for that one the
  // CLEAR_DEADZONE event puts the trail on the right bone.
  if (!attackState || PropertyOf(eState, kStateBoneId).Get() == 0) {
    EntityRef attacher;
    HANDLER_ASK(attacher, PropertyOf(root, kRootCharacterVisual).Get(), kFindNodeMessage, "AttackEffectAttacher");
    const EntityRef emitter = attacher.Get() ? PropertyOf(attacher, kFirstLogicalChildProperty).Get() : EntityRef();
    HANDLER_SEND(emitter, kStopEmitter);
  }
  // 16. The combo grows.
  if ((attackState || comboState) && Property(kNextRequestedCombo) > -1) {
    Property(kComboTrimmed) = false;
    Property(kAttackStartTime) = Now();
    const int32_t size = Property(kComboList).Size();
    if (Property(kIsInterruptCombo) && size > 0) {
      // An interrupting attack takes over the last entry and its enemy status, so the combo keeps
      // its length.
      Property(kComboList)[size - 1]->iComboItem() = Property(kNextRequestedCombo).Get();
    } else {
      int32_t flags = 0;
      // The status is read as the animation starts, since the enemy may have fallen or been
      // stunned since the input.
      HANDLER_CALL_FOR(flags, kGetEnemyFlagsFromTarget, AttackTarget(*this).Get());
      structthisattack->iComboItem() = Property(kNextRequestedCombo).Get();
      structthisattack->iEnemyStatusFlags() = flags;
      Property(kComboList).PushBack(structthisattack.Get());
    }
    Property(kNextRequestedCombo) = -1;
  }
  // 17-19.
  Property(kIsInterruptCombo) = false;
  // Reset before the branches, so that a state that is not an attack leaves it false;
  // StartAttackState sets it again where it applies.
  Property(kWasComboAttack) = false;
  Property(kStateTimer) = 0.0f;
  if (attackState) {
    HANDLER_DO(StartAttackState(eState));
  } else if (special == kSpecialResendPunch) {
    HANDLER_DO(StartResendPunchState(eState));
  } else {
    HANDLER_DO(StartOtherState(eState));
  }
  // The forced speed-up is used up by the first state after it, except for an approach, behind
  // which the attack it was meant for is still to come.
  if (special != kSpecialResendPunch) Property(kForceSpeedUp) = false;
}

void RootBlock_::StartAttackState(const EntityRef& eState) {
  const EntityRef root = Root(*this);
  const float now = Now();
  const int32_t animType = AnimationTypeOf(*this, eState);
  // 1. The combo speed-up.
  Property(kWasComboAttack) = (IsPlayer(*this) && Property(kComboList).Size() > 1) || Property(kForceSpeedUp);
  // A combo attack may skip the beginning of its animation. The start point is found from the
  // CLEAR_DEADZONE event; a state marked as immune to the speed-up plays in full.
  if (Property(kWasComboAttack) && !PropertyOf(eState, kStateNoComboSpeedup).Get()) {
    float deadzone = -1.0f;
    HANDLER_ASK(deadzone, eState, kGetEventPlaypos, kEventClearDeadzone, 1);
    ncleardeadzonetime = deadzone;
    if (ncleardeadzonetime >= 0.0f) {
      EntityRef blend;
      HANDLER_ASK(blend, AnimCtrl(*this), kGetMainStateMainBlendsource);
      eblend = blend;
      const float d = DurationOf(*this, blend);
      if (animType == kTypeLightAttack) {
        // Starts 0.15 s before the event. With the event at 0.5 of a 1.0 s animation playback
        // begins at 0.35; with the event at 0.1 the result is negative and the animation is played
        // from its start.
        ncleardeadzonetime = d > 0.0f ? ncleardeadzonetime - 0.15f / d : -1.0f;
      } else if (animType == kTypeHeavyAttack) {
        // A heavy blow keeps 0.2 s of its wind-up, a little more than a light one.
        ncleardeadzonetime = d > 0.0f ? ncleardeadzonetime - 0.2f / d : -1.0f;
      } else {
        ncleardeadzonetime = -1.0f;
      }
    }
    if (ncleardeadzonetime >= 0.0f) HANDLER_SEND(root, kSetAnimationPlayPos, ncleardeadzonetime.Get());
  }
  // 2-3.
  const EntityRef target = AttackTarget(*this).Get();
  // Swings without a target do not count; see the first test of ExecuteAttack.
  if (target.Get()) Property(kLastAttackTime) = now;
  const Vector impact = PropertyOf(eState, kStateImpactPos).Get();
  Property(kIsUpper) = PropertyOf(eState, kStateAllowUpper).Get();
  Property(kLowAttack) = impact.y < -0.1f;
  if (target.Get()) {
    bool big = false;
    HANDLER_ASK(big, target, kIsBig);
    // An upper hit needs height on a big enemy: below 1.5 the blow is treated as a body hit.
    if (big && PosOf(*this, PropertyOf(root, kRootCharacterVisual).Get()).y + impact.y < 1.5f) Property(kIsUpper) = false;
  }
  // 4-6.
  Property(kDodgeCharList).Clear();
  // A sweeping attack can hit others besides the target; the sweep node reports them back through
  // OnSweepTargetDetected.
  if (PropertyOf(eState, kStateAllowSweep).Get()) HANDLER_SEND(Property(kCharacterSweepAttack).Get(), kBeginSweepAttack, eState);
  // The one place where the cursor moves on. From here it points at the attack that is playing,
  // and cursor + 1 at the one that follows.
  Property(kCurrentAttackIndex) += 1;
  // 7. Uninterruptible.
  const EntityRef weapon = PropertyOf(root, kRootWeapon).Get();
  // The attack cannot be interrupted in uber rage, from the second combo step on, with charged
  // armour, or with a weapon in hand; a throw does not profit from the weapon.
  if (PropertyOf(root, kRootUberDamageFactor).Get() > 1.0f || Property(kComboList).Size() > 1 ||
      PropertyOf(root, kRootElectrifyTime).Get() > 0.0f || (weapon.Get() && animType != kTypeThrow)) {
    Uninterruptible(*this) = 1;
  }
  // 8-11.
  HANDLER_SEND(WorldLibCombatOrchestrator(), kAttackAnimationStated, root, eState);
  Property(kLastAttackState) = eState;
  PropertyOf(root, kRootAlignTime) = 0.0f;
  PropertyOf(root, kRootImpactTime) = PropertyOf(eState, kStateImpactTime).Get();
  // The distance to keep is the state's own reach plus its extra distance.
  PropertyOf(root, kRootImpactDist) = PropertyOf(eState, kStateImpactDistance).Get() + PropertyOf(eState, kStateAddImpactDist).Get();
  const EntityRef player = PlayerCtrl(*this);
  if (player.Get()) {
    HANDLER_SEND(player, kDoingBlockBreaker, true);
    HANDLER_SEND(player, kAttackEnemy, AttackTarget(*this).Get());
  }
  // Closes the gate for new input for a second. OnUpdateComboTiming and the CLEAR_DEADZONE event
  // open it earlier.
  Property(kAttackStartTime) = now;
}

// The tail of the non-attack branches.
void RootBlock_::CommonTail(const EntityRef& eState) {
  // A combo state counts like an attack for the timing, so that the trim and the one-second gate
  // also run from its start.
  if (IsComboState(*this, eState)) Property(kAttackStartTime) = Now();
  // Puts the normal look back after a block flash; attack states do not come through here and
  // leave it for the next state.
  if (!Property(kUpdateTextureSheets)) return;
  EntityRef model;
  HANDLER_ASK(model, Def(*this), characterdef::kGetOverrideModel);
  HANDLER_CALL(kSetTextureSheetData, model);
  Property(kUpdateTextureSheets) = false;
}

// The approach to a target before the blow itself. It fixes the target lock, settles whether the
// attack can be interrupted and sets the attack pose; the blow is fired from
// OnDoSpecialStateHandling while this state runs.
void RootBlock_::StartResendPunchState(const EntityRef& eState) {
  const EntityRef root = Root(*this);
  const EntityRef player = PlayerCtrl(*this);
  if (player.Get()) {
    // From the second step of a combo the way to the target is kept short.
    if (Property(kComboList).Size() > 1) PropertyOf(root, kRootShortAttackMove) = true;
    HANDLER_SEND(player, kDoingBlockBreaker, true);
  }
  TargetLock(*this) = AttackTarget(*this).Get();
  if (PropertyOf(root, kRootUberDamageFactor).Get() > 1.0f || Property(kComboList).Size() > 1 ||
      PropertyOf(root, kRootElectrifyTime).Get() > 0.0f || PropertyOf(root, kRootWeapon).Get().Get()) {
    Uninterruptible(*this) = 1;
  }
  HANDLER_SEND(WorldLibCombatOrchestrator(), kAttackAnimationStated, root, eState);
  HANDLER_CALL(animationlib::kSetAnimationEnum, AnimCtrl(*this), kEnumAttackPose, 1);
  // No attack is waiting beyond the cursor, so this approach has nothing to lead to and the chain
  // is cleared.
  if (Property(kCurrentAttackIndex) >= Property(kAttackList).Size()) HANDLER_CALL(kClearAttackData);
  HANDLER_DO(CommonTail(eState));
}

// Handles states that are neither attacks nor approaches: evading and blocking collect the
// attackers for a counter, inverse control and forbidding states clear the chain, and a state that
// allows attacks gives a player a short time to continue it.
void RootBlock_::StartOtherState(const EntityRef& eState) {
  const EntityRef root = Root(*this);
  const EntityRef player = PlayerCtrl(*this);
  const int32_t special = SpecialOf(*this, eState);
  const float now = Now();
  HANDLER_SEND(player, kDoingBlockBreaker, false);
  tisblock = special == kSpecialBlock;
  if (tisblock) {
    HANDLER_CALL(kAddSpecialAttackToCombo, kActionInitializeBlock);
    // A block enters the combo here, because a block state need be neither an attack nor a combo
    // state, and the general step would then pass it over.
    structthisattack->iComboItem() = Property(kNextRequestedCombo).Get();
    // Any status is accepted: what counts for a block is that it happened, not what the enemy was
    // doing.
    structthisattack->iEnemyStatusFlags() = characterlib::kEnemyStatusAny;
    Property(kComboList).PushBack(structthisattack.Get());
  }
  if (special == kSpecialDodge || special == kSpecialStepAround || tisblock) {
    for (int32_t i = 0; i < PropertyOf(root, kRootAttackerList).Get().Size(); ++i) {
      const EntityRef e = PropertyOf(root, kRootAttackerList).Get()[i].Get();
      // Entries that have become null or turned into place holders cannot be countered and are
      // left out.
      if (!e.Get() || PropertyOf(e, kRootIsPlaceHolder).Get()) continue;
      Property(kDodgeCharList).PushBack(e);
      // The attackers are told of a dodge or a step-around; a block avoids nobody, so the message
      // is not sent for it.
      if (!tisblock) HANDLER_SEND(e, kIWillDodgeYou, root);
    }
    // The attackers have moved to the dodge list. Emptied here, the list fills again with those
    // who attack from now on.
    PropertyOf(root, kRootAttackerList).Get().Clear();
    // Switches the countdown off, since the chain is cleared right here.
    Property(kClearAttackTime) = -2.0f;
    HANDLER_CALL(kClearAttackData);
  } else if (special == kSpecialInverseControl) {
    HANDLER_CALL(kClearAttackData);
    HANDLER_SEND(player, kDoingBlockBreaker, true);
  } else if (special == kSpecialSetIdleTime) {
    float r = 0.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    const float low = PropertyOf(eState, kStateIdleMin).Get();
    // With bounds of 2 and 6 s and a draw of 0.25 the idle action is allowed 3 s from now.
    Property(kNextIdleTime) = now + low + r * (PropertyOf(eState, kStateIdleMax).Get() - low);
  } else if (!Property(kStateDisallowAttack) && player.Get()) {
    if (Property(kClearAttackTime) < 0.0f && Property(kCurrentAttackIndex) > -1) {
      // The attack has ended in a state that allows attacks. The chain is kept for 0.2 s so that
      // the player's next press can still continue it, and the main state is woken to count that
      // time.
      Property(kClearAttackTime) = 0.2f;
      WakeTask();
    }
    // Opens the gate at once, so the press is not held back by the attack that has just ended. A
    // combo state keeps its time.
    if (!IsComboState(*this, eState)) Property(kAttackStartTime) = -2.0f;
  } else {
    HANDLER_CALL(kClearAttackData);
    if (Property(kStateDisallowAttack)) {
      // In a state that forbids attacks the time of its start is noted after the clearing, which
      // has just written -2. OnCounterAttack and the buffering in ExecuteAttack measure two
      // seconds from it.
      Property(kAttackStartTime) = now;
    } else if (!IsComboState(*this, eState)) {
      Property(kAttackStartTime) = -2.0f;
    }
  }
  HANDLER_DO(CommonTail(eState));
}

// Takes back what the events of the ending state switched on, breaks up a dual animation, releases
// the lock of an evading move and starts a fresh buffered action. An event that changes one of
// these switches therefore lasts no longer than its state.
void RootBlock_::OnEndAnimationState(EntityRef eState) {
  if (!eState.Get() || PropertyOf(eState, kStateIsOverride).Get()) return;
  const EntityRef root = Root(*this);
  Property(kReverseDirection) = false;
  PropertyOf(root, kRootDisableRotationInput) = false;
  PropertyOf(root, kRootDisableMovementInput) = false;
  PropertyOf(root, kRootDisallowAutoAim) = false;
  PropertyOf(root, kRootForceIgnoreFaceHeading) = false;
  HANDLER_CALL(animationlib::kSetAnimationEnum, AnimCtrl(*this), kEnumStateChangeOverride, 0);
  // Runs while the stored partner is still that of the ending state; the next state start replaces
  // it.
  if (MasterOf(*this, eState) > 0) HANDLER_CALL(kDualAnimBroken, eState);
  const int32_t special = SpecialOf(*this, eState);
  const EntityRef player = PlayerCtrl(*this);
  // After a dodge, charge, step-around or special throw the heading is free again. A player's
  // control releases its own lock; an AI's target lock is emptied here.
  if (special == kSpecialDodge || special == kSpecialBullMove || special == kSpecialStepAround ||
      (special != kSpecialNormal && AnimationTypeOf(*this, eState) == kTypeThrow)) {
    PropertyOf(root, kRootOverrideHeadingEntity) = EntityRef();
    if (player.Get()) {
      HANDLER_SEND(player, kReleaseDodgeLock);
    } else {
      TargetLock(*this) = EntityRef();
    }
  } else if (Property(kStateDisallowAttack) && Property(kPendingSpecialAction) != -1 &&
             Now() - Property(kPendingSpecialActionTime).Get() < 0.5f) {
    // The state forbade attacks to its end, but the player pressed the action less than 0.5 s ago,
    // so it starts now. An older press is left for the main state or the next state start.
    HANDLER_CALL(kStartUpSpecialAction, Property(kPendingSpecialAction).Get());
  }
  if (player.Get()) {
    EntityRef camera;
    HANDLER_ASK(camera, player, kGetCamera);
    HANDLER_SEND(camera, kAnimationStateEnded);
  }
  HANDLER_CALL(animationlib::kSetAnimationEnum, AnimCtrl(*this), kEnumKnee, 0);
}

// Called while a state with special handling runs. An approach keeps firing the queued attack, an
// idle state allows its idle action once the drawn time has come, and a spam-send state repeats
// the last special action until an animation takes it.
void RootBlock_::OnDoSpecialStateHandling(EntityRef eState) {
  const EntityRef root = Root(*this);
  const int32_t special = SpecialOf(*this, eState);
  if (special == kSpecialResendPunch) {
    const EntityRef target = AttackTarget(*this).Get();
    if (target.Get()) {
      bool immune = false;
      HANDLER_ASK(immune, target, kAnimationIsImmuneToAttacks, root);
      if (immune) {
        // The target can no longer be hit, so the chain ends and the approach breaks off with the
        // blocked reaction.
        HANDLER_CALL(kClearAttackData);
        HANDLER_DO(Fire(kActionAttackBlocked));
      }
    }
    const int32_t next = Property(kCurrentAttackIndex) + 1;
    if (next >= Property(kAttackList).Size()) return;
    iattack = Property(kAttackList)[next].Get();
    float played = 0.0f;
    HANDLER_ASK(played, AnimCtrl(*this), kGetMainStateTimeplayed);
    const EntityRef current = AttackTarget(*this).Get();
    // After 0.4 s of approach the character may turn to a running attack. For an AI the target's
    // speed has to exceed 2 along z; a player gets it without that condition.
    if (played > 0.4f && current.Get()) {
      const EntityRef physics = PropertyOf(current, kRootCharacterPhysics).Get();
      // The velocity is read from the physics node's actor, or from the node itself if it has
      // none.
      EntityRef actor = physics.Get() ? PropertyOf(physics, kActorProperty).Get() : EntityRef();
      if (!actor.Get()) actor = physics;
      vtargetmovement = actor.Get() ? PropertyOf(actor, kLinearVelocity).Get() : Vector(0.0f, 0.0f, 0.0f);
      Vector world(0.0f, 0.0f, 0.0f);
      HANDLER_ASK(world, root, kConvertDirectionToWorldSpace, vtargetmovement.Get());
      if (world.z > 2.0f || IsPlayer(*this)) HANDLER_DO(Fire(kActionAfterDashAttack));
    }
    // Fired again on each call, because the attack starts only when the animation control finds
    // the distance right.
    HANDLER_CALL(kFireAttackBasedOnAttackID, iattack.Get());
  } else if (special == kSpecialSetIdleTime) {
    if (Now() > Property(kNextIdleTime).Get()) HANDLER_DO(Fire(kActionIdleAllowed));
  } else if (special == kSpecialSpamSendAction) {
    EntityRef target = AttackTarget(*this).Get();
    if (target.Get()) {
      bool immune = false;
      HANDLER_ASK(immune, target, kAnimationIsImmuneToAttacks, root);
      if (immune) HANDLER_CALL(kClearAttackData);
    }
    target = AttackTarget(*this).Get();
    // Without a target the repeated action would never find its partner, so the state is left for
    // the combat idle.
    if (!target.Get()) {
      HANDLER_DO(ForceCombatIdle());
      return;
    }
    const int32_t last = Property(kLastSpecialAction).Get();
    if (last == kActionStepAroundAttack) {
      // The waiting time between two step-arounds begins with the last repetition and not with the
      // press of the button.
      Property(kLastStepAroundTime) = Now();
    } else if (last == kActionThrow) {
      const EntityRef targetCtrl = PropertyOf(target, kRootAnimationCtrl).Get();
      float head = 0.0f;
      HANDLER_CALL_FOR(head, animationlib::kGetAnimationValue, targetCtrl, kValueRelativeHeadHeight);
      bool ragdoll = false;
      bool absolute = false;
      HANDLER_ASK(ragdoll, target, kIsRagdoll);
      HANDLER_ASK(absolute, targetCtrl, kIsAbsolute);
      // A target that has gone down, become a ragdoll or entered an absolute animation can no
      // longer be grabbed. The throw turns into the failed grab, and it is the failed grab that is
      // repeated from here.
      if (head < -0.35f || ragdoll || absolute) {
        Property(kLastSpecialAction) = kActionThrowGrabFailed;
        HANDLER_DO(Fire(kActionThrowGrabFailed));
      }
    } else if (last == kActionKillProneTarget) {
      bool prone = false;
      HANDLER_ASK(prone, target, kIsProne);
      // The enemy has got up meanwhile, so the ground kill no longer fits and the standing
      // finisher takes its place.
      if (!prone) Property(kLastSpecialAction) = kActionFinishingMove;
    }
    HANDLER_SEND(root, kUpdateAnimdataPartnerModel);
    HANDLER_DO(Fire(Property(kLastSpecialAction).Get()));
  }
}

// Follows the running combo over time: it opens the input window before an impact, trims the list
// once per attack, keeps a player's HUD up to date and lets the combo expire. The trim comes
// before the HUD and the expiry, which both rely on its result.
void RootBlock_::OnUpdateComboTiming() {
  const EntityRef root = Root(*this);
  const EntityRef state = CurState(*this);
  const EntityRef player = PlayerCtrl(*this);
  const float now = Now();
  // 1. The impact window.
  if (IsAttackState(*this, state)) {
    float time = 0.0f;
    HANDLER_ASK(time, AnimCtrl(*this), kGetMainBlendsourceTime);
    const float impact = PropertyOf(state, kStateImpactTime).Get();
    // With an impact at 0.8 s and a window of 0.3 this holds from 0.5 s up to just before 0.8 s.
    if (impact > time && time >= impact - Property(kComboWindow).Get()) {
      // The attack sound and effects start in the last 0.2 s before the impact. The flag lets them
      // play once although this range spans several updates.
      if (time >= impact - 0.2f && !Property(kAttackStartEffectsPlayed)) {
        Property(kAttackStartEffectsPlayed) = true;
        HANDLER_CALL(kPlayAttackStartEffects);
      }
      // Opens the one-second gate before the impact, so a press in rhythm with the blow is queued.
      // An age reckoned from -2 is also above one second, so the trim below can run in the same
      // update.
      if (AttackTarget(*this).Get().Get()) Property(kAttackStartTime) = -2.0f;
    }
  }
  const EntityRef db = ComboDb(*this);
  if (Property(kComboList).Size() > 0) {
    // 2.1 Trim once per attack.
    if (now - Property(kAttackStartTime).Get() > 1.0f && !Property(kComboTrimmed) && db.Get()) {
      const bool forceValid = !player.Get();
      HANDLER_ASK(Property(kComboList), db, charactercombo::kTrimComboList, Property(kComboList).Get(), forceValid);
      HANDLER_SEND(Property(kCharacterAIComboManager).Get(), characteraicombomanager::kComboTrimmed);
      Property(kComboTrimmed) = true;
      EntityRef combo;
      HANDLER_ASK(combo, db, charactercombo::kGetLongestValidCombo, Property(kComboList).Get(), forceValid);
      // From here the blow knows which combo it completes; the lookup comes after the trim, so
      // items that lead nowhere do not spoil the match.
      Property(kCurrentComboString) = combo;
      HANDLER_SEND(PlayLog(), kLogComboUpdated, root, Property(kUniqueAttackId).Get(), Property(kComboList).Get());
    }
    // 2.2 The HUD of a player character.
    if (player.Get()) {
      const EntityRef combo = Property(kCurrentComboString).Get();
      bool shown = false;
      if (combo.Get()) HANDLER_ASK(shown, combo, charactercombo::kIsShown);
      // A combo marked as shown is presented once with its steps and then as completed, and counts
      // as no longer building up.
      if (combo.Get() && shown) {
        HANDLER_SEND(player, kVisualizeComboBuildup, Property(kComboList).Get());
        HANDLER_SEND(player, kVisualizeCompletedCombo, combo);
        Property(kComboBuildupShown) = false;
      }
      if (!combo.Get() && Property(kComboList).Size() > 1) {
        // No combo is complete yet. The list is cut to what can still become one, and that is what
        // the player sees.
        HANDLER_ASK(Property(kComboList), db, charactercombo::kTrimComboList, Property(kComboList).Get(), false);
        HANDLER_SEND(player, kVisualizeComboBuildup, Property(kComboList).Get());
        Property(kComboBuildupShown) = true;
      }
      // The list has been cut back to one item while a longer one was on show, so the combo is
      // reported as failed.
      if (!combo.Get() && Property(kComboList).Size() == 1 && Property(kComboBuildupShown)) {
        Property(kComboBuildupShown) = false;
        HANDLER_SEND(player, kVisualizeFailedCombo, 1.0f);
      }
    }
    // 2.3 Expiry.
    if (IsAttackState(*this, state) || IsComboState(*this, state)) {
      // During attack and combo states the limit is kept at least 0.15 s ahead, so a long
      // animation cannot outlast its own combo; a later limit, such as the 0.7 s after a hit,
      // stays.
      Property(kComboTimeout) = std::max(Property(kComboTimeout).Get(), now + 0.15f);
    } else if (Property(kComboTimeout) < now) {
      Property(kComboList).Clear();
      HANDLER_SEND(player, kVisualizeFailedCombo, 0.2f);
      Property(kComboBuildupShown) = false;
      // The evaded enemies go with the combo, as a counter forced by a combo is what uses them.
      Property(kDodgeCharList).Clear();
      Property(kCurrentComboString) = EntityRef();
    }
  } else if (Property(kComboBuildupShown)) {
    Property(kComboBuildupShown) = false;
    HANDLER_SEND(player, kVisualizeFailedCombo, 1.0f);
  } else if (player.Get() && Property(kLastComboItemCount) > 0) {
    // Reached once: the list was filled at the previous update and is empty now, and the last line
    // brings the count to 0.
    HANDLER_SEND(player, kFadeOutCombo);
  }
  Property(kLastComboItemCount) = Property(kComboList).Size();
}


// --- Animation events.

bool RootBlock_::IsScriptOf(const EntityRef& e, const char* name) {
  bool is = false;
  if (e.Get()) Ask(is, e, kHasScriptMessage, name);
  return is;
}

// The event kind: a criteria node's or an event node's m_iAnimationEvent;
// any other sender is NONE.
int32_t RootBlock_::EventKindOf(const EntityRef& ev) {
  // The property is read only from the types known to carry it; the four names cover both
  // generations of criteria and event nodes.
  for (const char* type : {"AnimationCriteria", "AnimationCriteriaVG", "AnimationEvent", "AnimationEventVG"}) {
    if (IsScriptOf(ev, type)) return PropertyOf(ev, kEventKind).Get();
  }
  return 0;
}
// m_ttruth2 and m_ttruth3 exist in this form on these types only.
bool RootBlock_::EventTruth2(const EntityRef& ev) {
  for (const char* type : {"AnimationEventVG", "TriggerActionCharacter", "TriggerActionSound"}) {
    if (IsScriptOf(ev, type)) return PropertyOf(ev, kEventTruth2).Get();
  }
  return false;
}
bool RootBlock_::EventTruth3(const EntityRef& ev) {
  for (const char* type : {"AnimationEventVG", "TriggerActionSound"}) {
    if (IsScriptOf(ev, type)) return PropertyOf(ev, kEventTruth3).Get();
  }
  return false;
}

// The entry point for events on the animation's time line. How far the animation is blended in is
// not considered. Most kinds go through Dispatch to a method of their own, and the simple switches
// end in EventSwitch.
void RootBlock_::OnAnimationEventReceived(EntityRef eAnimationEvent, float) {
  const int32_t kind = EventKindOf(eAnimationEvent);
  if (Abandoned()) return;
  HANDLER_DO(Dispatch(kind, eAnimationEvent));
}

// The blow frame of the character: forward out of the model, half a metre
// ahead and 0.3 m up.
void RootBlock_::BlowFrame(CharacterDamageStruct record) {
  // Reads the visual and not the root, so the blow points where the model is turned at that
  // moment.
  const EntityRef visual = Visual();
  Vector forward(0.0f, 0.0f, 1.0f);
  HANDLER_ASK(forward, visual, kConvertDirectionToWorldSpace, Vector(0.0f, 0.0f, 1.0f));
  record.vImpactWorldDir() = forward;
  record.vImpactWorldPos() = PosOf(*this, visual) + forward * 0.5f + Vector(0.0f, 0.3f, 0.0f);
}

EntityRef RootBlock_::AttackEffectNode() {
  EntityRef attacher;
  // Null when the visual has no such node. It carries the attack trail, whose emitter is its first
  // child.
  Ask(attacher, Visual(), kFindNodeMessage, "AttackEffectAttacher");
  return attacher;
}

void RootBlock_::EffectById(int32_t id, const Vector& pos, float weight) {
  const EntityRef root = Root(*this);
  HANDLER_SEND(EffectsLibEffectCtrl(), kFireEffectById, id, root, pos, PropertyOf(root, kWorldOrientProperty).Get(), root, weight);
}

void RootBlock_::GainFinish(const ScriptNamedProperty<float>& power, const ScriptNamedProperty<float>& rage) {
  // Brannock collects electrify power, other characters rage; the caller names the pair of
  // amounts.
  if (IsBrannock(*this)) {
    HANDLER_SEND(Root(*this), kAddElectrifyPower, Special(*this, power));
  } else {
    HANDLER_SEND(Root(*this), kAddRage, Special(*this, rage));
  }
}

void RootBlock_::Dispatch(int32_t kind, const EntityRef& ev) {
  const EntityRef root = Root(*this);
  switch (kind) {
    case kEvBranch: HANDLER_DO(EventBranch()); break;
    case kEvClearDeadzone: HANDLER_DO(EventClearDeadzone()); break;
    case kEvPreImpact: HANDLER_DO(EventPreImpact()); break;
    case kEvImpact: HANDLER_DO(EventImpact()); break;
    // Sets a new limit counted from now, which can also shorten the one in force.
    case kEvExtendComboTime: Property(kComboTimeout) = PropertyOf(ev, kEventValue).Get() + Now(); break;
    case kEvAllowAttacks:
      // Gives control back before the state ends. The start time has to be reset as well, or the
      // one-second gate would go on refusing the input.
      Property(kStateDisallowAttack) = false;
      Property(kAttackStartTime) = -2.0f;
      break;
    case kEvForceAllowCounterAttack: Property(kForceCounterAttack) = true; break;
    case kEvNoLongerImmuneToAttack: Property(kImmunityOverride) = true; break;
    case kEvImpactEffects: HANDLER_DO(EventImpactEffects(ev)); break;
    case kEvKillAnimationPartner: HANDLER_DO(EventKillAnimationPartner()); break;
    case kEvDie: {
      ScriptFunctionLocal<CharacterDamageStruct> record;
      HANDLER_DO(FillKillRecord(*this, record.Get()));
      bool taken = false;
      // The character kills itself with the record that finishing moves use, so it dies through
      // the ordinary damage path.
      HANDLER_ASK(taken, root, kGiveDamage, record.Get());
      break;
    }
    case kEvBullmoveImpact: HANDLER_DO(EventBullmoveImpact()); break;
    case kEvDelayOpponent: HANDLER_SEND(AttackTarget(*this).Get(), kDelay); break;
    case kEvThrowBranchPoint: HANDLER_DO(EventThrowBranchPoint()); break;
    // Special powers, weapons and throws.
    case kEvCharge:
      // A negative amount: the charge is paid for here, when the animation reaches it, and not
      // when the button was pressed.
      HANDLER_SEND(root, kAddRage, -Special(*this, kSpecialRageCost));
      // A player's charge goes where the player steers, so an entity that would hold the heading
      // is let go.
      if (IsPlayer(*this)) PropertyOf(root, kRootOverrideHeadingEntity) = EntityRef();
      HANDLER_SEND(PropertyOf(root, kRootCharacterPhysics).Get(), kStateCharge);
      break;
    case kEvStepAround: HANDLER_DO(EventStepAround()); break;
    case kEvFlashGrenade: HANDLER_DO(EventFlashGrenade()); break;
    case kEvRightFootDown:
    case kEvLeftFootDown:
    case kEvFootDownJump:
    case kEvFootDownStop: HANDLER_DO(EventFootstep(kind)); break;
    case kEvElectrifyArmor: {
      bool unlocked = false;
      HANDLER_ASK(unlocked, gamestatelib::GameStateCtrlEntity(), kIsAbilityUnlocked, 1, 7);
      // The charge is set to the most the character can hold, however much power was left before
      // the cost.
      if (unlocked) PropertyOf(root, kRootElectrifyTime) = PropertyOf(root, kRootMaxElectrifyPower).Get();
      // The power does not go below 0, even if the cost is higher than what is left.
      PropertyOf(root, kRootElectrifyPower) = std::max(0.0f, PropertyOf(root, kRootElectrifyPower).Get() - Special(*this, kSpecialArmorCost));
      HANDLER_SEND(Property(kElectricArmor).Get(), kElectricArmorCharge);
      break;
    }
    case kEvDischargeArmor: HANDLER_DO(EventDischargeArmor()); break;
    case kEvDoBlockFlash: {
      // Notes that the look has to be restored; the next state start that is not an attack does it
      // through CommonTail.
      Property(kUpdateTextureSheets) = true;
      HANDLER_SEND(root, kAddElectrifyPower, Special(*this, kSpecialElectrifyBlockCost));
      EntityRef model;
      HANDLER_ASK(model, SceneCtrlLibLevelSceneCtrl(), kGetElectricModel);
      HANDLER_CALL(kSetTextureSheetData, model);
      break;
    }
    case kEvMakeLightningFlash: {
      if (!AttackTarget(*this).Get().Get() || !Property(kElectricArmor).Get().Get()) break;
      Vector offset(0.0f, 0.4f, 0.4f);
      // The flash sits 0.4 ahead of the model and 0.4 up, and both effects use the same point.
      HANDLER_ASK(offset, Visual(), kConvertDirectionToWorldSpace, Vector(0.0f, 0.4f, 0.4f));
      HANDLER_DO(EffectById(kEffectElectricArmorDischarge, PosOf(*this, root) + offset, 0.0f));
      HANDLER_DO(EffectById(kEffectUberRageDamageHigh, PosOf(*this, root) + offset, 0.0f));
      break;
    }
    case kEvStartingUberRage: {
      const Vector at = PosOf(*this, Visual());
      const Quat orient = PropertyOf(root, kWorldOrientProperty).Get();
      HANDLER_SEND(EffectsLibEffectCtrl(), kFireEffectById, kEffectUberRageInitialize, root, at, orient, root, 1.0f);
      EntityRef effect;
      HANDLER_ASK(effect, EffectsLibEffectCtrl(), kStartEffectById, kEffectUberRageActive, root, at, orient, root, 1.0f);
      // Kept for OnStopUberRage, which can otherwise not name the effect it has to end.
      Property(kUberRageEffect) = effect;
      // From this event on the character's damage is multiplied; the button press alone does not
      // raise the factor.
      PropertyOf(root, kRootUberDamageFactor) = Special(*this, kSpecialRageUberDamageFactor);
      PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kInRageMode) = true;
      break;
    }
    case kEvCounterAttackWeaponSteal: HANDLER_DO(EventWeaponSteal()); break;
    case kEvPickUpWeapon: HANDLER_DO(EventPickUpWeapon()); break;
    case kEvDropWeapon: {
      EntityRef dropped;
      HANDLER_ASK(dropped, root, kForceDropWeapon);
      break;
    }
    case kEvDropWeaponWithAnim:
      // Without a weapon the animation is not started. The drop itself comes with the DROP_WEAPON
      // event.
      if (PropertyOf(root, kRootWeapon).Get().Get()) HANDLER_CALL(animationlib::kFireAnimationAction, PropertyOf(root, kRootAnimationCtrl).Get(), kActionDropWeapon);
      break;
    case kEvThrowModeStoreTarget: HANDLER_DO(EventThrowModeStoreTarget()); break;
    // Sound, speech, rumble, camera.
    case kEvSound: {
      int32_t where = -1;
      HANDLER_ASK(where, ev, kGetSoundPosition);
      // The event says where it sounds: 0 at the character's position, 1 attached to its physics
      // node. Another value plays nothing.
      if (where == 0) HANDLER_SEND(ev, kPlayEventSound, PosOf(*this, root));
      if (where == 1) HANDLER_SEND(ev, kPlayEventSoundEntity, PropertyOf(root, kRootCharacterPhysics).Get());
      break;
    }
    case kEvSpeak:
      // With the first truth set, the character's present speech is cut off before the new line is
      // asked for.
      if (PropertyOf(ev, kEventTruth1).Get()) HANDLER_SEND(SpeakLibSpeakCtrl(), kStopSpeakAndQuarantine, root);
      {
        bool added = false;
        HANDLER_ASK(added, SpeakLibSpeakCtrl(), kAddSpeakEvent, PropertyOf(ev, kEventValue00).Get(), OwnType(*this), root);
      }
      break;
    case kEvRumble:
      HANDLER_SEND(PlayerCtrl(*this), kDoRumbleEffect, PropertyOf(ev, kEventValue).Get(), PropertyOf(ev, kEventValues[2]).Get(),
                   PropertyOf(ev, kEventTruth1).Get());
      break;
    case kEvCameraCut: {
      // Camera cuts belong to a player's own character; an AI playing the same animation leaves
      // the camera alone.
      if (!IsPlayer(*this)) break;
      ScriptFunctionLocal<CombatCutData> cut;
      cut->nTransitionTime() = PropertyOf(ev, kEventValue).Get();
      cut->tLookAtAttackTarget() = PropertyOf(ev, kEventTruth1).Get();
      cut->iLookAtBoneID() = PropertyOf(ev, kEventValue00).Get();
      cut->nLookAtHeightAboveGround() = PropertyOf(ev, kEventValues[9]).Get();
      cut->nDistanceToLookAt() = PropertyOf(ev, kEventValues[2]).Get();
      cut->nHeightAboveGround() = PropertyOf(ev, kEventValues[5]).Get();
      cut->nFov() = PropertyOf(ev, kEventValues[3]).Get();
      cut->nTimeMultiplier() = PropertyOf(ev, kEventValues[4]).Get();
      cut->tKeepPreviousPosition() = EventTruth2(ev);
      cut->nShakeModifierTime() = PropertyOf(ev, kEventValues[6]).Get();
      cut->nShakeTimeFactor() = PropertyOf(ev, kEventValues[7]).Get();
      cut->nShakeSize() = PropertyOf(ev, kEventValues[8]).Get();
      EntityRef camera;
      HANDLER_ASK(camera, PlayerCtrl(*this), kGetCamera);
      // The camera gets the whole cut as one record, so the fields have to be filled before this
      // point.
      HANDLER_SEND(camera, kSetCombatCutData, cut.Get());
      break;
    }
    case kEvCameraCutToCharacterCam: HANDLER_DO(EventCameraCutToCharacterCam(ev)); break;
    case kEvLookAtTarget: HANDLER_DO(EventLookAtTarget(ev)); break;
    case kEvDoAutoAlign: HANDLER_SEND(root, kForceAutoAlign, PropertyOf(ev, kEventValue).Get(), PropertyOf(ev, kEventValues[2]).Get()); break;
    case kEvUnderbossStartFlamer:
    case kEvUnderbossStopFlamer:
    case kEvUnderbossFlamerDone:
    case kEvTriggerStartInterpolating:
    case kEvTriggerEndInterpolating:
    case kEvUnderbossJumpOffLandDone:
    case kEvUnderbossWobbleDone:
    case kEvUnderbossSupportEvent: HANDLER_DO(EventUnderboss(kind)); break;
    default: HANDLER_DO(EventSwitch(kind, ev)); break;
  }
}

// BRANCH: the next queued attack, or the end of the chain.
void RootBlock_::EventBranch() {
  const EntityRef root = Root(*this);
  HANDLER_SEND(PropertyOf(AttackEffectNode(), kFirstLogicalChildProperty).Get(), kStopEmitter);
  Property(kAttackConnects) = false;
  if (IsPlayer(*this)) {
    // A player may change the enemy between two blows of a chain, so the aim is read again here; a
    // dead enemy is not carried on.
    AttackTarget(*this) = PlayerTarget(*this);
    bool dead = false;
    HANDLER_ASK(dead, AttackTarget(*this).Get(), kIsDead);
    if (dead) AttackTarget(*this) = EntityRef();
  }
  if (!AttackTarget(*this).Get().Get()) return;
  const int32_t next = Property(kCurrentAttackIndex) + 1;
  if (next < Property(kAttackList).Size()) {
    HANDLER_CALL(kFireAttackBasedOnAttackID, Property(kAttackList)[next].Get());
    // A throw has cleared the chain and put the cursor at -1, so there is no next entry to
    // initialise.
    if (Property(kCurrentAttackIndex) >= 0) {
      // The cursor has not moved yet; the attack at cursor + 1 is the one just fired.
      HANDLER_CALL(kInitializeNextAttack, Property(kAttackList)[Property(kCurrentAttackIndex) + 1].Get());
    }
    return;
  }
  // Nothing is queued. The chain stays open for another 0.2 s, in which a late press can still
  // continue it.
  Property(kClearAttackTime) = 0.2f;
  AttackTarget(*this) = EntityRef();
  Uninterruptible(*this) = 0;
  AnimPartner(*this) = EntityRef();
  HANDLER_SEND(root, kSendAttackDistToAnimationCtrl);
  HANDLER_SEND(root, kUpdateAnimdataPartnerModel);
}

// CLEAR_DEADZONE: the trail on the attack bone, the blow's start time and the combo trimmed.
void RootBlock_::EventClearDeadzone() {
  const EntityRef root = Root(*this);
  const EntityRef state = CurState(*this);
  // Opens the gate for input, unless the attack has no target.
  float start = -2.0f;
  if (IsAttackState(*this, state)) {
    const EntityRef attacher = AttackEffectNode();
    const int32_t bone = PropertyOf(state, kStateBoneId).Get();
    // Bone 0 stands for no trail here, and an index beyond the model's bones is refused because it
    // comes from the animation data.
    if (attacher.Get() && bone != 0 && bone < PropertyOf(Visual(), kNumBones).Get()) {
      PropertyOf(attacher, kAttachedBone) = bone;
      PropertyOf(attacher, kEnabledProperty) = true;
      HANDLER_SEND(PropertyOf(attacher, kFirstLogicalChildProperty).Get(), kStartEmitter);
    }
    // A blow into the air leaves the gate closed for 0.2 s more: it asks for over a second, of
    // which 0.8 s is given.
    if (!AttackTarget(*this).Get().Get()) start = Now() - 0.8f;
  }
  Property(kAttackStartTime) = start;
  const EntityRef db = ComboDb(*this);
  if (!db.Get()) return;
  const bool forceValid = !IsPlayer(*this);
  ScriptFunctionLocal<ScriptList<ComboItemStruct>> trimmed;
  HANDLER_ASK(trimmed, db, charactercombo::kTrimComboList, Property(kComboList).Get(), forceValid);
  // The shortened list goes through a local first, so that the list being read is not the one
  // being written.
  Property(kComboList) = trimmed.Get();
  HANDLER_SEND(Property(kCharacterAIComboManager).Get(), characteraicombomanager::kComboTrimmed);
  // Tells OnUpdateComboTiming that this attack has been trimmed already.
  Property(kComboTrimmed) = true;
  EntityRef combo;
  HANDLER_ASK(combo, db, charactercombo::kGetLongestValidCombo, Property(kComboList).Get(), forceValid);
  Property(kCurrentComboString) = combo;
  HANDLER_SEND(PlayLog(), kLogComboUpdated, root, Property(kUniqueAttackId).Get(), Property(kComboList).Get());
}

// The target counters: it aims at the attacker and its logic counter attacks.
void RootBlock_::CounterBy(const EntityRef& target) {
  // A target in a dual animation is bound to its partner and does not counter.
  if (MasterOf(*this, LogicStateOf(*this, target)) != 0) return;
  // Has to be written before the message, since OnForceCounterAttack takes its opponent from
  // there.
  PropertyOf(target, characterroot::kNextAttackTarget) = Root(*this);
  HANDLER_SEND(PropertyOf(target, kRootLogic).Get(), kForceCounterAttackMsg);
}

// PRE_IMPACT: whether the coming blow connects; the victim is warned.
void RootBlock_::EventPreImpact() {
  // Comes shortly before the impact. It settles whether the attack still has its target, lets the
  // target defend itself and tells it how it will be hit. On a miss the targets are dropped, so
  // that the IMPACT event finds nobody to hit.
  const EntityRef root = Root(*this);
  const EntityRef target = AttackTarget(*this).Get();
  if (!target.Get()) {
    Property(kAttackConnects) = false;
    return;
  }
  bool successful = true;
  if (!PropertyOf(target, kRootPlayerCtrl).Get().Get()) {
    bool lands = true;
    HANDLER_ASK(lands, HandlerOf(*this, target), kIsAttackSuccessful, root);
    // The target's behaviour has turned the blow down, so the target blocks for a second. The
    // attack goes on and meets that block at the impact.
    if (!lands) HANDLER_SEND(target, kBlockTimed, 1.0f);
  }
  if (!IsPlayer(*this)) {
    bool big = false;
    HANDLER_ASK(big, root, kIsBig);
    // An AI's blow misses if the target has moved out of reach: beyond 1.8 m, or 2.2 m for a big
    // attacker. A player's blow is not tested for distance.
    if ((PosOf(*this, root) - PosOf(*this, target)).Length() > (big ? 2.2f : 1.8f)) successful = false;
  }
  if (!successful) {
    AttackTarget(*this) = EntityRef();
    Uninterruptible(*this) = 0;
    AnimPartner(*this) = EntityRef();
    NextAttackTarget(*this) = EntityRef();
    HANDLER_SEND(root, kUpdateAnimdataPartnerModel);
    return;
  }
  if (UberFactorOf(*this, target) > 1.0f) {
    bool unlocked = false;
    HANDLER_ASK(unlocked, gamestatelib::GameStateCtrlEntity(), kIsAbilityUnlocked, 0, 7);
    if (unlocked && OwnType(*this) != kTypeUnderboss) {
      // In uber rage the victim answers with a counter attack and is not warned. The underboss as
      // an attacker is not countered here.
      HANDLER_DO(CounterBy(target));
      return;
    }
  }
  if (CharacterTypeOf(*this, target) == kTypeUnderboss) {
    const bool behind = IsBehind(*this, root, target);
    // An underboss that is struck from behind gets no warning, and the blow is not noted as
    // connecting.
    if (Abandoned() || behind) return;
  }
  const EntityRef state = CurState(*this);
  int32_t pose = StateValue(*this, state, kAnimStateDamagePose);
  HANDLER_CALL_FOR(pose, kComboManipulateDamage, pose);
  HANDLER_CALL_FOR(pose, projectanimationlib::kDirectionManipulateDamage, pose, root, target);
  HANDLER_CALL_FOR(pose, projectanimationlib::kSizeManipulateDamagePose, pose, Property(kIsUpper).Get(), target);
  HANDLER_CALL_FOR(pose, projectanimationlib::kHeightManipulateDamagePose, pose, target, root, StateValue(*this, state, kStateImpactPos).y);
  // ExecuteAttack reads this when it queues an input behind the current blow.
  Property(kAttackConnects) = true;
  const Vector impactDir = StateValue(*this, state, kStateImpactDir);
  Vector dirWorld = impactDir;
  HANDLER_ASK(dirWorld, Visual(), kConvertDirectionToWorldSpace, impactDir);
  HANDLER_SEND(target, kHitSoon, root, pose, dirWorld);
  if (OwnType(*this) == kTypeUnderboss && StateValue(*this, state, kAnimStateDamagePose) == kPoseKnockdownUpperStraight) {
    const int32_t type = CharacterTypeOf(*this, target);
    if (type != kTypeKorvane && type != kTypeBrannock) return;
    // The underboss's heavy knock sends the heroes flying: Korvane at a speed of 2, Brannock at
    // 0.5, both for a second. Other victims are not pushed.
    HANDLER_SEND(target, kSetPushBackData, dirWorld * (type == kTypeKorvane ? 2.0f : 0.5f), 1.0f);
  }
}

// IMPACT: the blow lands.
void RootBlock_::EventImpact() {
  const EntityRef root = Root(*this);
  if (Property(kCurrentComboString).Get().Get()) {
    HANDLER_SEND(PlayLog(), kLogComboPerformed, root, Property(kUniqueAttackId).Get(), Property(kCurrentComboString).Get());
  }
  const EntityRef state = CurState(*this);
  // In a state that is not an attack the impact belongs to a dual animation, so the animation
  // partner takes the blow and not the attack target.
  if (!IsAttackState(*this, state)) {
    HANDLER_DO(EventDualImpact());
    return;
  }
  // The blow comes outside a chain, for example after it was cleared, and must not count towards
  // the old combo.
  if (Property(kCurrentAttackIndex) < 0 || Property(kAttackList).Size() == 0) {
    Property(kComboList).Clear();
    Property(kComboTimeout) = -1.0f;
  }
  const EntityRef target = AttackTarget(*this).Get();
  // Either nobody is in reach or the chain has been given up since the warning, so the blow does
  // nothing.
  if (!target.Get() || Property(kCurrentAttackIndex) < 0) return;
  if (UberFactorOf(*this, target) > 1.0f) {
    // Here the counter takes the place of the damage: the attacker hits nothing and is countered.
    HANDLER_DO(CounterBy(target));
    return;
  }
  HANDLER_CALL(kSetCloseCombatDamageToTarget, target, state);
}

// IMPACT of a dual animation (a throw or a finisher): the partner takes the blow.
void RootBlock_::EventDualImpact() {
  const EntityRef root = Root(*this);
  const EntityRef partner = AnimPartner(*this).Get();
  if (!partner.Get()) return;
  bool lands = false;
  HANDLER_ASK(lands, HandlerOf(*this, partner), kIsAttackSuccessful, root);
  // The partner's behaviour can turn the blow down; then neither damage nor gain follows.
  if (!lands) return;
  const Vector dir = Normalized(PosOf(*this, VisualOf(*this, partner)) - PosOf(*this, Visual()));
  ScriptFunctionLocal<CharacterDamageStruct> record;
  record->eInflictor() = root;
  record->tRageDamage() = true;
  record->iUniqueAttackId() = Property(kUniqueAttackId).Get();
  // Used for a character without a combo database, which has no counter damage of its own.
  float damage = 20.0f;
  const EntityRef db = ComboDb(*this);
  if (db.Get()) {
    damage = PropertyOf(db, kDbCounterAttackDamage).Get();
    // A throw or a finisher leaves a second for the next step, more than the 0.7 s after a plain
    // blow.
    Property(kComboTimeout) = Now() + 1.0f;
    const EntityRef combo = Property(kCurrentComboString).Get();
    if (combo.Get()) {
      // Added before the factors are applied, so the modifier, the global factor and the uber
      // factor cover the combo's damage too.
      damage += PropertyOf(combo, kComboDamage).Get();
      record->nStunDuration() = PropertyOf(combo, kComboStunDuration).Get();
      record->vPushBackSpeed() = dir * PropertyOf(combo, kComboPushBackVel).Get();
      record->nPushBackTime() = PropertyOf(combo, kComboPushBackTime).Get();
      if (PropertyOf(combo, kComboTerminate).Get()) {
        Property(kComboList).Clear();
        Property(kComboTimeout) = -1.0f;
      }
    }
  }
  float modifier = 1.0f;
  HANDLER_ASK(modifier, root, kGetDamageModifier);
  const float factor = UberFactorOf(*this, root);
  record->nDamage() = damage * modifier * DamageScale(*this) * factor;
  // Blows struck during uber rage are not marked as rage damage.
  if (factor > 1.0f) record->tRageDamage() = false;
  HANDLER_DO(BlowFrame(record.Get()));
  bool taken = false;
  HANDLER_ASK(taken, partner, kGiveDamage, record.Get());
  // A landed dual animation earns as much as a completed combo, even if no combo was running.
  HANDLER_DO(GainFinish(kSpecialElectrifyPerComboComplete, kSpecialRagePerComboComplete));
}

void RootBlock_::EventThrowBranchPoint() {
  const EntityRef root = Root(*this);
  const EntityRef partner = AnimPartner(*this).Get();
  // The last moment at which a throw can be stopped: a blocking partner ends it, unless the
  // thrower's armour is charged. Both are then told of a hit by the other, so both of them react.
  if (PropertyOf(root, kRootElectrifyTime).Get() == 0.0f && partner.Get() &&
      SpecialOf(*this, LogicStateOf(*this, partner)) == kSpecialBlock) {
    HANDLER_DO(Fire(kActionAttackBlocked));
    HANDLER_SEND(root, kHitSoon, partner, 2, Vector(0.0f, 0.0f, 0.0f));
    HANDLER_SEND(partner, kHitSoon, root, 3, Vector(0.0f, 0.0f, 0.0f));
  }
  // Throw or no throw, the chain is over from this point.
  HANDLER_CALL(kClearAttackData);
}

// KILL_ANIMATION_PARTNER: a finishing move ends with the partner's death.
void RootBlock_::EventKillAnimationPartner() {
  const EntityRef root = Root(*this);
  HANDLER_DO(GainFinish(kSpecialElectrifyPerFinishMove, kSpecialRagePerFinishMove));
  Property(kWasComboAttack) = false;
  const EntityRef target = AttackTarget(*this).Get();
  // The ground kill can run without a stored partner. A prone target is then taken as the partner,
  // so that it dies with this event.
  if (target.Get() && !Property(kStoredAnimationPartner).Get().Get()) {
    bool prone = false;
    HANDLER_ASK(prone, target, kIsProne);
    if (prone) Property(kStoredAnimationPartner) = target;
  }
  const EntityRef partner = Property(kStoredAnimationPartner).Get();
  if (!partner.Get()) return;
  // A zero direction makes the victim's RAGDOLL_MODIFIER push zero, so the body falls where the
  // animation has left it.
  HANDLER_SEND(PropertyOf(partner, kRootLogic).Get(), kSetRagdollModifierDirection, Vector(0.0f, 0.0f, 0.0f));
  ScriptFunctionLocal<CharacterDamageStruct> record;
  HANDLER_DO(FillKillRecord(*this, record.Get()));
  bool taken = false;
  HANDLER_ASK(taken, partner, kGiveDamage, record.Get());
  HANDLER_SEND(root, kAddRage, 0.2f);
  // The partner is dead, so the pair is dissolved here and the model data is brought up to date
  // straight after.
  AnimPartner(*this) = EntityRef();
  HANDLER_SEND(root, kUpdateAnimdataPartnerModel);
}

void RootBlock_::EventBullmoveImpact() {
  const EntityRef root = Root(*this);
  const EntityRef partner = Property(kStoredAnimationPartner).Get();
  if (!partner.Get()) return;
  bool lands = false;
  HANDLER_ASK(lands, HandlerOf(*this, partner), kIsAttackSuccessful, root);
  if (!lands) return;
  int32_t id = 0;
  // A charge gets an id of its own, so that it is told apart from the blows of the chain.
  HANDLER_CALL_FOR(id, characterlib::kGetUniqueAttackId);
  ScriptFunctionLocal<CharacterDamageStruct> record;
  record->eInflictor() = root;
  record->nDamage() = DamageScale(*this) * Special(*this, kSpecialBullRushDamage) * UberFactorOf(*this, root);
  record->nStunDuration() = Special(*this, kSpecialBullRushStun);
  record->iUniqueAttackId() = id;
  // If the damage reaches the partner's health, the partner is knocked down and a player's camera
  // shakes. With less, the record's pose stays as it was created.
  if (record->nDamage() >= HealthOf(*this, partner)) {
    record->iDamagePos() = kPoseKnockdownMiddleStraight;
    if (IsPlayer(*this)) {
      EntityRef camera;
      HANDLER_ASK(camera, PlayerCtrl(*this), kGetCamera);
      HANDLER_SEND(camera, kStartRecoilModifiers, 1.4f);
    }
  }
  bool taken = false;
  HANDLER_ASK(taken, partner, kGiveDamage, record.Get());
}

// IMPACT_EFFECTS: the presentation of a landed blow.
void RootBlock_::EventImpactEffects(const EntityRef& ev) {
  const EntityRef root = Root(*this);
  const bool truth1 = PropertyOf(ev, kEventTruth1).Get();
  const int32_t pose = PropertyOf(ev, kEventValue00).Get();
  EntityRef target = AttackTarget(*this).Get();
  // The effects need someone to refer to. Without an attack target the partner serves, then the
  // stored one; in a finisher the attack target may already be gone.
  if (!target.Get()) target = AnimPartner(*this).Get();
  if (!target.Get()) target = Property(kStoredAnimationPartner).Get();
  EntityRef character = root;
  // The one whose effects are shown: the partner, unless the event's first truth asks for the
  // character itself.
  if (AnimPartner(*this).Get().Get() && !truth1) character = AnimPartner(*this).Get();
  bool lands = false;
  HANDLER_ASK(lands, HandlerOf(*this, character), kIsAttackSuccessful, root);
  if (!lands) return;
  if (IsPlayer(*this)) {
    // The rumble follows the weight of the pose in three steps: light poses 0.2, heavier ones 0.35
    // and the knock-downs 0.55. Poses outside these ranges give no rumble.
    if ((pose >= 1 && pose <= 6) || pose == 23 || pose == 24) {
      HANDLER_SEND(PlayerCtrl(*this), kDoRumbleEffect, 0.2f, 0.15f, false);
    } else if ((pose >= 7 && pose <= 12) || (pose >= 19 && pose <= 22) || pose == 25 || pose == 26) {
      HANDLER_SEND(PlayerCtrl(*this), kDoRumbleEffect, 0.35f, 0.2f, true);
    } else if ((pose >= 13 && pose <= 18) || pose == 27 || pose == 28) {
      HANDLER_SEND(PlayerCtrl(*this), kDoRumbleEffect, 0.55f, 0.2f, true);
    }
  }
  const EntityRef visual = Visual();
  Vector at = PropertyOf(ev, kEventVector1).Get();
  HANDLER_ASK(at, visual, kConvertToWorldSpace, PropertyOf(ev, kEventVector1).Get());
  Vector dir = PropertyOf(ev, kEventVector2).Get();
  HANDLER_ASK(dir, visual, kConvertDirectionToWorldSpace, PropertyOf(ev, kEventVector2).Get());
  // The event can leave the weapon out, for instance for a kick by an armed character.
  const EntityRef weapon = EventTruth2(ev) ? EntityRef() : PropertyOf(root, kRootWeapon).Get();
  if (Abandoned()) return;
  const EntityRef definition = character.Get() ? PropertyOf(character, kRootCharacterDef).Get() : EntityRef();
  const EntityRef effects = definition.Get() ? PropertyOf(definition, characterdef::kCharacterEffectDef).Get() : EntityRef();
  HANDLER_SEND(effects, charactereffectdef::kPlayDamageEffect, character, pose, at, dir, UberFactorOf(*this, root) > 1.0f, false, weapon);
  const float electrify = PropertyOf(root, kRootElectrifyTime).Get();
  if (electrify > 0.0f) {
    bool hit = false;
    HANDLER_ASK(hit, Property(kElectricArmor).Get(), kElectricArmorHit, at);
    // Puts the charge back to its value before the question. This hit is for show and must not use
    // the armour up; the blow itself settles that elsewhere.
    PropertyOf(root, kRootElectrifyTime) = electrify;
  }
  if (target.Get()) HANDLER_SEND(HandlerOf(*this, target), kWhenAttacked, root);
  HANDLER_SEND(root, kDoRecoil, pose);
  // When an AI strikes a player's character, that player's screen shows the hit.
  if (!IsPlayer(*this) && character.Get()) {
    const EntityRef victimPlayer = PropertyOf(character, kRootPlayerCtrl).Get();
    if (victimPlayer.Get()) HANDLER_SEND(victimPlayer, kDoDamageEffect);
  }
  if (target.Get()) {
    int32_t targetPose = pose;
    HANDLER_CALL_FOR(targetPose, projectanimationlib::kDirectionManipulateDamage, pose, root, target);
    // With the first truth the target also gets a damage record for its reaction. No amount is
    // entered here, and the id is -1, so it does not pass for the blow with the current attack id.
    if (truth1) {
      ScriptFunctionLocal<CharacterDamageStruct> record;
      record->eInflictor() = root;
      record->iDamagePos() = targetPose;
      record->iUniqueAttackId() = -1;
      record->vImpactWorldDir() = dir;
      record->vImpactWorldPos() = at;
      bool taken = false;
      HANDLER_ASK(taken, target, kGiveDamage, record.Get());
    }
    const EntityRef targetVisual = VisualOf(*this, target);
    const EntityRef head = targetVisual.Get() ? PropertyOf(targetVisual, charactervisual::kHeadCtrl).Get() : EntityRef();
    // The head has an animation control of its own, so the hurt face has to be started separately,
    // with the same pose as the body.
    if (head.Get()) {
      EntityRef headAnim;
      HANDLER_ASK(headAnim, head, kGetAnimationCtrlOfHead);
      HANDLER_CALL(animationlib::kFireAnimationAction, headAnim, kActionHitTaken);
      HANDLER_CALL(animationlib::kSetAnimationEnum, headAnim, kEnumDamagePose, targetPose);
    }
  }
  const EntityRef effect = PropertyOf(ev, kEventTarget01).Get();
  if (EventTruth3(ev) && effect.Get()) {
    Quat orient;
    // The effect is turned so that its z axis lies along the blow.
    HANDLER_CALL_FOR(orient, mathlib::kGetQuaternionForZAxis, Normalized(dir));
    HANDLER_SEND(effect, kFireEffect, target, at, orient, target, 1.0f);
  }
}

void RootBlock_::EventStepAround() {
  const EntityRef root = Root(*this);
  const EntityRef lock = TargetLock(*this).Get();
  const EntityRef lockPhysics = lock.Get() ? PropertyOf(lock, kRootCharacterPhysics).Get() : EntityRef();
  if (!lockPhysics.Get()) return;
  // For 1.2 s the two characters pass through each other, so that the step around the opponent is
  // not stopped by its body.
  HANDLER_SEND(WorldLibPhysicsSimulation(), kSetSafeCharacterCollisionGroups, PropertyOf(root, kRootCharacterPhysics).Get(), lockPhysics, 1.2f);
  // The enemy is stunned long enough to be struck from behind; the underboss as the acting
  // character does not do this.
  if (OwnType(*this) != kTypeUnderboss) HANDLER_SEND(lock, kSetStunTime, Special(*this, kSpecialStepAroundStun));
}

// DISCHARGE_ARMOR: the charged armour discharges into the partner.
void RootBlock_::EventDischargeArmor() {
  const EntityRef root = Root(*this);
  const EntityRef partner = AnimPartner(*this).Get();
  if (!(PropertyOf(root, kRootElectrifyTime).Get() > 0.0f) || !partner.Get()) return;
  bool lands = false;
  HANDLER_ASK(lands, HandlerOf(*this, partner), kIsAttackSuccessful, root);
  if (!lands) return;
  if (IsPlayer(*this)) HANDLER_SEND(PlayerCtrl(*this), kDoRumbleEffect, 0.5f, 0.4f, true);
  // The blow grows with the health of its owner: 90 health gives 100 before the factors.
  const float damage = HealthOf(*this, root) + 10.0f;
  const Vector dir = Normalized(PosOf(*this, VisualOf(*this, partner)) - PosOf(*this, Visual()));
  float modifier = 1.0f;
  HANDLER_ASK(modifier, root, kGetDamageModifier);
  ScriptFunctionLocal<CharacterDamageStruct> record;
  record->eInflictor() = root;
  record->iDamagePos() = kPoseKnockdownUpperStraight;
  record->nDamage() = damage * modifier * DamageScale(*this) * UberFactorOf(*this, root);
  record->nStunDuration() = Special(*this, kSpecialStunPerChargeAttack);
  record->vPushBackSpeed() = dir * 10.0f;
  record->nPushBackTime() = 0.5f;
  HANDLER_DO(BlowFrame(record.Get()));
  HANDLER_SEND(partner, kHitSoon, root, kPoseKnockdownUpperStraight, record->vImpactWorldDir());
  // Both leave the dual animation before the damage is given, so the partner can start its fall
  // from a normal state.
  HANDLER_SEND(PropertyOf(partner, kRootAnimationCtrl).Get(), kForceAnimAlways, kStateCombatIdle, -1.0f, -1.0f);
  bool taken = false;
  HANDLER_ASK(taken, partner, kGiveDamage, record.Get());
  HANDLER_SEND(AnimCtrl(*this), kForceAnimAlways, kStateCombatIdle, -1.0f, -1.0f);
  // The whole charge is spent by one discharge. It is reset after the damage, while the armour
  // still counts as charged for what the blow sets off.
  PropertyOf(root, kRootElectrifyTime) = 0.0f;
  HANDLER_SEND(Property(kElectricArmor).Get(), kSendLightningToCharacter, partner);
  // The same record is used again for the owner: without damage, stun or push, it makes the
  // character play a light recoil.
  record->nDamage() = 0.0f;
  record->nStunDuration() = 0.0f;
  record->tRageDamage() = true;
  record->iDamagePos() = kPoseLightMiddleStraight;
  record->vPushBackSpeed() = Vector(0.0f, 0.0f, 0.0f);
  record->nPushBackTime() = 0.0f;
  record->iUniqueAttackId() = Property(kUniqueAttackId).Get();
  HANDLER_ASK(taken, root, kGiveDamage, record.Get());
  TargetLock(*this) = EntityRef();
}

void RootBlock_::EventWeaponSteal() {
  const EntityRef root = Root(*this);
  const EntityRef partner = AnimPartner(*this).Get();
  if (!partner.Get() || CharacterTypeOf(*this, partner) == kTypeUnderboss) return;
  EntityRef weapon;
  HANDLER_ASK(weapon, partner, kForceDropWeapon);
  if (!weapon.Get()) return;
  // The character lets its own weapon go first, so that it has a free hand for the stolen one.
  if (PropertyOf(root, kRootWeapon).Get().Get()) {
    EntityRef dropped;
    HANDLER_ASK(dropped, root, kForceDropWeapon);
  }
  // Korvane's weapon is struck from his hand but not taken over.
  if (CharacterTypeOf(*this, partner) == kTypeKorvane) return;
  HANDLER_SEND(weapon, kDoActualPickup, root, 0.1f);
  PropertyOf(root, kRootWeapon) = weapon;
}

void RootBlock_::EventPickUpWeapon() {
  const EntityRef root = Root(*this);
  if (OwnType(*this) == kTypeUnderboss) {
    HANDLER_DO(EventUnderboss(kEvPickUpWeapon));
    return;
  }
  const EntityRef next = PropertyOf(root, kRootNextWeapon).Get();
  // A weapon that is already attached has been picked up by someone since it was offered.
  if (!next.Get() || PropertyOf(next, weaponbase::kAttached).Get()) return;
  const EntityRef held = PropertyOf(root, kRootWeapon).Get();
  if (held.Get()) {
    Vector away(0.0f, 0.0f, 0.0f);
    // The old weapon is let go in the direction of movement before the root's weapon is replaced,
    // since afterwards nothing here would refer to it.
    HANDLER_CALL_FOR(away, mathlib::kToDirection, PropertyOf(root, kRootMoveHeading).Get());
    HANDLER_SEND(held, kDetach, away);
  }
  PropertyOf(root, kRootWeapon) = next;
  PropertyOf(root, kRootNextWeapon) = EntityRef();
  // Marked as taken before the pick-up itself, so that the test above refuses it to anyone else
  // who reaches this point.
  PropertyOf(next, weaponbase::kAttached) = true;
  if (IsScriptOf(next, "UnderbossBluntWeapon")) {
    EntityRef dropped;
    HANDLER_ASK(dropped, root, kForceDropWeapon);
    return;
  }
  HANDLER_SEND(next, kDoActualPickup, root, 0.1f);
}

// FLASH_GRENADE: every character but the heroes within 3 m is stunned for
// 3 s without damage, with a light pose by the side the flash comes from.
void RootBlock_::EventFlashGrenade() {
  const EntityRef root = Root(*this);
  // The power pays for the grenade and stops at 0.
  PropertyOf(root, kRootElectrifyPower) = std::max(0.0f, PropertyOf(root, kRootElectrifyPower).Get() - Special(*this, kSpecialGrenadeCost));
  const Vector at = PosOf(*this, root);
  HANDLER_SEND(EffectsLibEffectCtrl(), kFireEffectById, kEffectStunGrenade, root, at, PropertyOf(root, kWorldOrientProperty).Get(), root, 0.0f);
  ScriptFunctionLocal<ScriptList<EntityRef>> affected;
  // The sphere returns physics parts, not characters, which is why the loop has to find the owner
  // and the root for each hit.
  HANDLER_ASK(affected, WorldLibPhysicsSimulation(), kCheckSphereOverlap, at, 3.0f, 2, -1, Property(kCharacterCollisionMask).Get());
  int32_t id = 0;
  HANDLER_CALL_FOR(id, characterlib::kGetUniqueAttackId);
  // One id for the whole blast: all the victims' records carry it.
  Property(kUniqueAttackId) = id;
  HANDLER_SEND(PlayLog(), kLogStartAttack, root, id, kItemGrenade);
  const ScriptList<EntityRef> heroes = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableCharacterList).Get();
  for (int32_t i = 0; i < affected.Get().Size(); ++i) {
    // A physics part's owning node; a part without an owner is its own node.
    const EntityRef part = affected.Get()[i].Get();
    EntityRef node = PropertyOf(part, kOwnerProperty).Get();
    if (!node.Get()) node = part;
    // Parts whose node is not a character's physics, such as scenery, are passed over.
    if (!IsScriptOf(node, "CharacterPhysics")) continue;
    const EntityRef candidate = PropertyOf(node, characterphysics::kCharacterRoot).Get();
    // The heroes are spared by their own grenades.
    if (!candidate.Get() || heroes.Find(candidate) >= 0) continue;
    bool lands = false;
    HANDLER_ASK(lands, HandlerOf(*this, candidate), kIsAttackSuccessful, root);
    if (!lands) continue;
    const bool fromBehind = IsBehind(*this, root, candidate);
    float draw = 0.0f;
    HANDLER_CALL_FOR(draw, kRandNumberBuiltin);
    ScriptFunctionLocal<CharacterDamageStruct> record;
    record->eInflictor() = root;
    record->iUniqueAttackId() = id;
    record->tRageDamage() = true;
    if (fromBehind) {
      // A draw picks one of two light poses for each side, so that a group of victims does not
      // react in step.
      record->iDamagePos() = draw < 0.5f ? kPoseLightMiddleBack : kPoseLightUpperBack;
    } else {
      record->iDamagePos() = draw < 0.5f ? kPoseLightMiddleStraight : kPoseLightUpperStraight;
    }
    float modifier = 1.0f;
    HANDLER_ASK(modifier, root, kGetDamageModifier);
    // Comes out as 0 whatever the factors are. The effect of the grenade lies in the stun time
    // below.
    record->nDamage() = 0.0f * modifier * DamageScale(*this) * UberFactorOf(*this, root);
    record->nStunDuration() = 3.0f;
    HANDLER_DO(BlowFrame(record.Get()));
    HANDLER_SEND(candidate, kHitSoon, root, kPoseGrenadeWarning, record->vImpactWorldDir());
    bool taken = false;
    HANDLER_ASK(taken, candidate, kGiveDamage, record.Get());
  }
}

// The surface flags of a hit's node: a collision node's are its pivot
// sheet's collision mask; a pivot sheet, an AI world node or a geometry
// collision affector carries its own; any other node has none.
int32_t RootBlock_::SurfaceFlagsOf(const EntityRef& node) {
  if (!node.Get()) return 0;
  const EntityRef sheet = PropertyOf(node, kPivotSheetProperty).Get();
  // A collision node's own mask is not asked once it has a pivot sheet; the sheet describes the
  // surface.
  if (sheet.Get()) return PropertyOf(sheet, kCollisionMaskProperty).Get();
  return CarriesOwnSurfaceFlags(node) ? PropertyOf(node, kCollisionMaskProperty).Get() : 0;
}

// Footsteps: the first surface within half a metre below the character picks
// the sound (water over a floor is deep water); the foot's ragdoll part
// places it.
void RootBlock_::EventFootstep(int32_t kind) {
  const EntityRef root = Root(*this);
  const EntityRef visual = Visual();
  int32_t bone = -1;
  // The right-foot event takes one bone, the other three kinds the other, so a jump or a stop
  // sounds at that second foot.
  HANDLER_ASK(bone, visual, kGetBoneID, kind == kEvRightFootDown ? 17 : 11);
  EntityRef foot;
  const EntityRef body = visual.Get() ? PropertyOf(visual, kCharacterBody).Get() : EntityRef();
  if (body.Get()) {
    int32_t index = -1;
    HANDLER_ASK(index, body, kGetActorIndexFromPivotIndex, bone);
    // The actor index is looked up from the bone; -1 means the bone has no ragdoll part, and the
    // foot stays null.
    if (index != -1) foot = PropertyOf(body, kBodyActors).Get()[index].Get();
  }
  const Vector at = PosOf(*this, root);
  const Vector half(0.0f, 0.5f, 0.0f);
  ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> scene;
  // A ray of one metre, from half a metre above the character's position to half a metre below, so
  // a floor slightly above the feet is found as well.
  HANDLER_ASK(scene, WorldLibPhysicsSimulation(), kCastRayAllHitsSorted, at + half, at - half, kFootSheetMask, -1, Property(kWorldCollisionMask).Get());
  ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> water;
  ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> ground;
  for (int32_t i = 0; i < scene.Get().Size(); ++i) {
    const EntityRef node = scene.Get()[i]->node();
    // The hits come sorted along the ray. Water is collected on the way down, triggers are passed
    // over, and the first solid surface ends the search, so water beneath the floor does not
    // count.
    if (SurfaceFlagsOf(node) & kSurfaceFlagWater) {
      water.Get().PushBack(scene.Get()[i].Get());
    } else if (PropertyOf(node, kPhysicsTypeProperty).Get() != kPhysicsTypeTrigger) {
      ground.Get().PushBack(scene.Get()[i].Get());
      break;
    }
  }
  scene.Get().Clear();
  float depth = 0.0f;
  if (water.Get().Size() > 0 && ground.Get().Size() > 0) {
    // The distance between the surface of the water and the floor. With water at height 1.0 and
    // the floor at 0.8 it is 0.2.
    depth = (Vector(water.Get()[0]->vpoint()) - Vector(ground.Get()[0]->vpoint())).Length();
  }
  // Water counts only with a floor found below it and some distance between them. Over water
  // without a floor in reach the step makes no sound.
  const bool inWater = depth != 0.0f && water.Get().Size() > 0;
  if (!inWater && ground.Get().Size() == 0) return;
  ScriptFunctionLocal<PhysicsContactInfo> contact;
  scene.Get().PushBack(inWater ? water.Get()[0].Get() : ground.Get()[0].Get());
  contact->actorb() = scene.Get()[0]->actor();
  contact->vpoint() = scene.Get()[0]->vpoint();
  contact->vnormal() = scene.Get()[0]->vnormal();
  contact->motiondirorcontactforce() = Vector(0.0f, 0.0f, 0.0f);
  int32_t surface = kSurfaceDeepWater10cm;
  if (!inWater) {
    surface = -1;
    // The surface is looked up by the model first, then by the texture, and last the default is
    // taken; -1 marks a lookup without a result.
    HANDLER_CALL_FOR(surface, effectslibcalls::kGetEffectPackageBasedOnModel, contact.Get());
    if (surface == -1) HANDLER_CALL_FOR(surface, effectslibcalls::kGetEffectPackageBasedOnTexture, contact.Get());
    if (surface == -1) surface = kSurfaceDefault;
  }
  // The sound is placed at the foot, so without a ragdoll part there is nowhere to put it.
  if (!foot.Get()) return;
  const int32_t type = PropertyOf(root, kRootCharacterType).Get();
  // The kind of step chooses the column and the character the row. A jump by Brannock reads row 1,
  // column 2, which is package 66; characters other than the two heroes share row 2.
  const int32_t column = kind == kEvFootDownStop ? 1 : kind == kEvFootDownJump ? 2 : 0;
  const int32_t packages[3][3] = {{53, 62, 65}, {54, 63, 66}, {33, 61, 64}};
  const int32_t row = type == kTypeKorvane ? 0 : type == kTypeBrannock ? 1 : 2;
  EntityRef sound;
  HANDLER_ASK(sound, EffectsLibCollisionEffectCtrl(), kGetSoundInPackage, packages[row][column], surface);
  const EntityRef effect = sound.Get() ? SoundEffectEffect(sound).Get() : EntityRef();
  // A sound with an effect of its own is fired at the foot and the work is done; one without goes
  // through the general hit record.
  if (effect.Get()) {
    HANDLER_SEND(EffectsLibEffectCtrl(), kFireGivenEffect, effect, root, PosOf(*this, foot), PropertyOf(root, kWorldOrientProperty).Get(), foot, 0.0f);
    return;
  }
  ScriptFunctionLocal<TakeAHitStruct> hit;
  HANDLER_CALL(effectslibcalls::kAddHitInfoToTakeAHitStruct, hit.Get(), scene.Get()[0].Get());
  HANDLER_SEND(sound, kApplyEffect, hit.Get(), root);
}

// THROW_MODE_STORE_TARGET: whom, or where, the throw goes.
void RootBlock_::EventThrowModeStoreTarget() {
  const EntityRef root = Root(*this);
  const EntityRef player = PlayerCtrl(*this);
  ScriptFunctionLocal<ScriptList<EntityRef>> ignore;
  // The two partners are the ones being thrown and must not be found as the target of their own
  // throw.
  ignore.Get().PushBack(Property(kStoredAnimationPartner).Get());
  ignore.Get().PushBack(AnimPartner(*this).Get());
  bool platformSet = false;
  EntityRef enemy;
  const EntityRef brain = PropertyOf(root, kRootAIBrain).Get();
  const float cone = 60.0f * kPi / 180.0f;
  if (player.Get()) {
    float heading = PropertyOf(player, kPlayerStickHeading).Get();
    const EntityRef platform = UnderbossLibPlatform();
    if (UnderbossLibPlatformActive() && platform.Get()) {
      Vector move(0.0f, 0.0f, 0.0f);
      HANDLER_CALL_FOR(move, mathlib::kToDirection, heading);
      // The throw goes over the shoulder, against the stick, so the direction is turned round
      // before it is compared with the platform's.
      move = move * -1.0f;
      Vector toPlatform = PosOf(*this, platform) - PosOf(*this, root);
      toPlatform.y = 0.0f;
      const float length = toPlatform.Length();
      // The platform is chosen within 60 degrees of the throw, as a dot product above 0.5 means,
      // and nearer than 12 m. It goes before enemies, who are then not searched for.
      if (DotOf(move, Normalized(toPlatform)) > 0.5f && length < 12.0f) {
        PropertyOf(root, kRootOverrideHeadingEntity) = platform;
        enemy = platform;
        platformSet = true;
      }
    }
    if (!platformSet) {
      // Turned by half a circle for the same reason as above. A heading of 1.0 becomes about 4.14,
      // which is brought back into the range from -pi to pi as about -2.14.
      HANDLER_CALL_FOR(heading, mathlib::kfmod, heading + kPi, -kPi, kPi);
      HANDLER_ASK(enemy, brain, kGetTarget, heading, cone, 10.0f, EntityRef(), ignore.Get());
    }
  } else {
    // An AI has no stick, so it looks for a target behind its model.
    Vector back(0.0f, 0.0f, -1.0f);
    HANDLER_ASK(back, Visual(), kConvertDirectionToWorldSpace, Vector(0.0f, 0.0f, -1.0f));
    HANDLER_ASK(enemy, brain, kGetTarget, Heading(*this, back), cone, 10.0f, EntityRef(), ignore.Get());
  }
  if (enemy.Get()) {
    PropertyOf(root, kRootOverrideHeadingEntity) = enemy;
    return;
  }
  if (platformSet) return;
  PropertyOf(root, kRootOverrideHeadingEntity) = EntityRef();
  if (!player.Get()) {
    Vector point(0.0f, 0.0f, -1.0f);
    HANDLER_ASK(point, Visual(), kConvertToWorldSpace, Vector(0.0f, 0.0f, -1.0f));
    // Nobody is there: the AI throws towards a point one metre behind itself.
    PropertyOf(root, kRootOverrideHeadingPos) = point;
    return;
  }
  float heading = 0.0f;
  HANDLER_CALL_FOR(heading, mathlib::kfmod, PropertyOf(player, kPlayerStickHeading).Get() + kPi, -kPi, kPi);
  Vector ahead(0.0f, 0.0f, 0.0f);
  HANDLER_CALL_FOR(ahead, mathlib::kToDirection, heading);
  // With the stick at rest the heading says nothing, and the throw follows the camera's view.
  if (PropertyOf(player, kPlayerStickLength).Get() < 0.1f) {
    EntityRef camera;
    HANDLER_ASK(camera, player, kGetCamera);
    ahead = Vector(0.0f, 0.0f, 1.0f);
    HANDLER_ASK(ahead, camera, kConvertDirectionToWorldSpace, Vector(0.0f, 0.0f, 1.0f));
  }
  // The point lies 10 m out, far enough to give a steady direction during the turn.
  PropertyOf(root, kRootOverrideHeadingPos) = PosOf(*this, root) + ahead * 10.0f;
}

void RootBlock_::EventCameraCutToCharacterCam(const EntityRef& ev) {
  if (!IsPlayer(*this)) return;
  const EntityRef root = Root(*this);
  EntityRef camera;
  HANDLER_ASK(camera, PlayerCtrl(*this), kGetCamera);
  bool cuts = false;
  HANDLER_ASK(cuts, camera, kIsCombatSpecialCutsActive);
  // The camera is given a view only if special cuts are active and the event asks for it.
  // Otherwise it goes back as it is.
  if (cuts && PropertyOf(ev, kEventTruth1).Get()) {
    EntityRef look = AnimPartner(*this).Get();
    // The partners of this moment are tried in turn, since which of them is still set depends on
    // the kind of move.
    if (!look.Get()) look = TargetLock(*this).Get();
    if (!look.Get()) look = AttackTarget(*this).Get();
    if (!look.Get()) look = Property(kStoredAnimationPartner).Get();
    if (look.Get()) {
      Vector dir = PosOf(*this, look) - PosOf(*this, root);
      dir.y = 0.0f;
      dir = Normalized(dir);
      // The direction is flattened, tilted down by 0.3 and normalised again, so the camera looks
      // slightly from above whatever the height difference. A flat (0, 0, 1) becomes about (0,
      // -0.29, 0.96).
      dir.y = -0.3f;
      dir = Normalized(dir);
      // A turn of 0.8 rad about the up axis, in the sense the scripts write it (q v q^-1).
      const Quat turn(0.0f, std::sin(0.4f), 0.0f, std::cos(0.4f));
      // The conjugate turns the vector the other way round, which matches the order of
      // multiplication named above. The target then stands beside the character in the picture and
      // not behind it.
      dir = turn.GetConjugate().Rotate(dir);
      HANDLER_SEND(camera, kCharacterCamSetInVector, dir);
    }
  }
  HANDLER_SEND(camera, kReturnToCharacterCamera, PropertyOf(ev, kEventValue).Get());
}

void RootBlock_::EventLookAtTarget(const EntityRef& ev) {
  if (!IsPlayer(*this)) return;
  const EntityRef root = Root(*this);
  EntityRef target = root;
  // With the first truth set the camera looks at the character itself; otherwise at the first of
  // victim, locked target and partner that is set.
  if (!PropertyOf(ev, kEventTruth1).Get()) {
    target = AttackTarget(*this).Get();
    if (!target.Get()) target = TargetLock(*this).Get();
    if (!target.Get()) target = AnimPartner(*this).Get();
  }
  if (!target.Get()) return;
  const float time = PropertyOf(ev, kEventValue).Get();
  EntityRef camera;
  HANDLER_ASK(camera, PlayerCtrl(*this), kGetCamera);
  // A value of 1 also swings the camera by half a circle, in the same time as the look.
  if (PropertyOf(ev, kEventValue00).Get() == 1) HANDLER_SEND(camera, kForceRotate, kPi, time);
  HANDLER_SEND(camera, kLookatTargetTimed, target, time, PropertyOf(ev, kEventValues[2]).Get());
}

// The boss's events, passed on to its combat behaviour or a phase of it.
void RootBlock_::EventUnderboss(int32_t kind) {
  EntityRef behaviour;
  HANDLER_ASK(behaviour, HandlerOf(*this, Root(*this)), kGetBehavior);
  EntityRef combat;
  HANDLER_ASK(combat, behaviour, kGetCombatBehaviour);
  // Support events go to the combat behaviour as a whole; the others need one of its phases and
  // are sorted below.
  if (kind == kEvUnderbossSupportEvent) {
    HANDLER_SEND(combat, kRecieveAnimSupportEvent);
    return;
  }
  EntityRef phase;
  // A weapon pick-up goes to phase 3, the flamer, jump, wobble and trigger events to phase 4.
  HANDLER_ASK(phase, combat, kGetPhaseBehaviour, kind == kEvPickUpWeapon ? 3 : 4);
  switch (kind) {
    case kEvUnderbossStartFlamer: HANDLER_SEND(phase, kFlamerStart); break;
    case kEvUnderbossStopFlamer: HANDLER_SEND(phase, kFlamerStop); break;
    case kEvUnderbossFlamerDone: HANDLER_SEND(phase, kFlamerDone); break;
    // The remaining kinds share one message, which carries the kind so that the phase can tell
    // them apart.
    default: HANDLER_SEND(phase, kJumpAnimPartDone, kind); break;
  }
}

// The small switches of heading, input, aim, collision and physics.
void RootBlock_::EventSwitch(int32_t kind, const EntityRef& ev) {
  const EntityRef root = Root(*this);
  switch (kind) {
    case kEvAnimationDriven: HANDLER_SEND(Me(), kResetPhysicsState); break;
    case kEvLeaveAbsoluteMode: {
      const EntityRef partner = AnimPartner(*this).Get();
      // The partner's animation control is named as the one that asks for the release, and this
      // comes before the physics returns to normal.
      if (partner.Get()) HANDLER_SEND(root, kLeaveSlaveMode, PropertyOf(partner, kRootAnimationCtrl).Get());
      HANDLER_SEND(Me(), kGotoPhysNormalMode);
      break;
    }
    // Switches the whole physics node off, so the character's body no longer takes part in
    // collisions.
    case kEvDisableCharacterCollision: PropertyOf(PropertyOf(root, kRootCharacterPhysics).Get(), kEnabledProperty) = false; break;
    case kEvSafeRagdollCollision: {
      const EntityRef partner = AnimPartner(*this).Get();
      if (partner.Get()) {
        HANDLER_SEND(WorldLibPhysicsSimulation(), kSetSafeRagdollCollisionGroups, Visual(), VisualOf(*this, partner), PropertyOf(ev, kEventValue).Get());
      }
      break;
    }
    case kEvRagdollModifier:
      // Normalised first, so the event's value alone sets the strength. The zero direction that a
      // finishing move leaves behind stays zero.
      ByName(Visual(), charactervisual::kRagdollImpulse) = Normalized(Property(kRagdollModifierDirection).Get()) * PropertyOf(ev, kEventValue).Get();
      break;
    case kEvAbsoluteGotoTargetPos: ByName(PropertyOf(root, kRootCharacterPhysics).Get(), characterphysics::kAbsTeleport) = true; break;
    case kEvGrapplingHook: HANDLER_SEND(PropertyOf(root, kRootCharacterPhysics).Get(), kGotoGrapplingHook); break;
    case kEvGrapgunEnable: HANDLER_SEND(Property(kGrapplingGun).Get(), kEnable); break;
    case kEvGrapgunDisable: HANDLER_SEND(Property(kGrapplingGun).Get(), kDisable); break;
    case kEvDisableRotationInput: PropertyOf(root, kRootDisableRotationInput) = true; break;
    case kEvEnableRotationInput: PropertyOf(root, kRootDisableRotationInput) = false; break;
    case kEvDisallowAutoAim: PropertyOf(root, kRootDisallowAutoAim) = true; break;
    case kEvAllowAutoAim: PropertyOf(root, kRootDisallowAutoAim) = false; break;
    case kEvDropTargetLock:
      // Target, point and entity are let go together; if one of them stayed, the heading would
      // still be tied to it.
      TargetLock(*this) = EntityRef();
      PropertyOf(root, kRootOverrideHeadingPos) = Vector(-10000.0f, -10000.0f, -10000.0f);
      PropertyOf(root, kRootOverrideHeadingEntity) = EntityRef();
      break;
    // The model faces against its heading. The offset stays until another heading event or the
    // start of the next state sets it.
    case kEvReverseHeading: PropertyOf(root, kRootOffsetFaceHeading) = kPi; break;
    case kEvRotateHeading90Left: PropertyOf(root, kRootOffsetFaceHeading) = kHalfPi; break;
    case kEvRotateHeading90Right: PropertyOf(root, kRootOffsetFaceHeading) = -kHalfPi; break;
    case kEvNormalHeading: PropertyOf(root, kRootOffsetFaceHeading) = 0.0f; break;
    case kEvSetMoveAsFaceheading: HANDLER_SEND(root, kHackSetMoveheadingToFaceHeading); break;
    case kEvFaceHeadingForceIgnore: PropertyOf(root, kRootForceIgnoreFaceHeading) = true; break;
    case kEvFaceHeadingRemoveForceIgnore: PropertyOf(root, kRootForceIgnoreFaceHeading) = false; break;
    case kEvSetHeadingsFromAlignement: HANDLER_SEND(root, kSetMoveAndFaceHeadingToActualHeading); break;
    case kEvRemoveInverseDirection: Property(kReverseDirection) = false; break;
    case kEvCanGoToMovement:
      HANDLER_SEND(PlayerCtrl(*this), kDoingBlockBreaker, false);
      // Lets movement break off the rest of the animation; OnEndAnimationState takes the
      // permission back.
      HANDLER_CALL(animationlib::kSetAnimationEnum, AnimCtrl(*this), kEnumStateChangeOverride, 1);
      break;
    case kEvKnee: HANDLER_CALL(animationlib::kSetAnimationEnum, AnimCtrl(*this), kEnumKnee, PropertyOf(ev, kEventValue00).Get()); break;
    case kEvStartingHurtAnimation: {
      const EntityRef handler = HandlerOf(*this, root);
      if (!handler.Get()) break;
      EntityRef source;
      HANDLER_ASK(source, AnimCtrl(*this), kGetMainStateMainBlendsource);
      // The behaviour is told how long the hurt animation lasts, so that it does not send the
      // character walking during it.
      const float duration = DurationOf(*this, source);
      HANDLER_SEND(handler, kDontMoveWhileAnimationRuns, duration);
      break;
    }
    case kEvGotUp: {
      // A place holder has no behaviour that could be told.
      if (PropertyOf(root, kRootIsPlaceHolder).Get()) break;
      EntityRef behaviour;
      HANDLER_ASK(behaviour, HandlerOf(*this, root), kGetBehavior);
      HANDLER_SEND(behaviour, kGotUp);
      break;
    }
    default: break;  // the ignored kinds
  }
}

}  // namespace characterrootlogic

// Ties the messages to their handlers and the function names to their code. A new handler has to
// be entered here, or its message does not reach it; OnInit enters the main state that is
// registered at the end. The functions are private to this type, so other scripts go through the
// messages.
Script* RegisterCharacterRootLogicScript(int moduleIndex) {
  using namespace characterrootlogic;
  using R = RootBlock_;
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<CharacterRootLogic>(ScriptModuleHeader("CharacterRootLogic", moduleIndex).Base("Node"), {
      RootBlock<R>(),
      On<&R::OnInit>(kInit),
      On<&R::OnFinalizeInitialization>(kFinalizeInitialization),
      On<&R::OnDeinitialize>(kDeinitializeMessage),
      On<&R::OnControllable>(kControllable),
      On<&R::OnGetCharacterRoot>(kGetCharacterRoot),
      On<&R::OnElectrifiedArmorHit>(kElectrifiedArmorHit),
      On<&R::OnSetRagdollModifierDirection>(kSetRagdollModifierDirection),
      On<&R::OnClearAttacks>(kClearAttacks),
      On<&R::OnClearPendingAttacks>(kClearPendingAttacks),
      On<&R::OnSetNextAbsoluteAnimStartPosOrient>(kSetNextAbsoluteAnimStartPosOrient),
      On<&R::OnPartialRagdollDriven>(kPartialRagdollDriven),
      On<&R::OnAttackFast>(kAttackFast),
      On<&R::OnAttackSlow>(kAttackSlow),
      On<&R::OnAttackThrow>(characterroot::kAttackThrow),
      On<&R::OnAttackCharge>(kAttackCharge),
      On<&R::OnAttackStepAround>(kAttackStepAround),
      On<&R::OnAttackElectrifyArmor>(kAttackElectrifyArmor),
      On<&R::OnAttackGrenade>(kAttackGrenade),
      On<&R::OnUberRage>(kUberRage),
      On<&R::OnStopUberRage>(kStopUberRage),
      On<&R::OnDodge>(kDodge),
      On<&R::OnBlock>(kBlock),
      On<&R::OnStep>(kStep),
      On<&R::OnForceBeckoning>(kForceBeckoning),
      On<&R::OnCounterAttack>(kCounterAttack),
      On<&R::OnForceCounterAttack>(kForceCounterAttackMsg),
      On<&R::OnForceFinishingMove>(kForceFinishingMoveMsg),
      On<&R::OnPerformCombo>(kPerformCombo),
      On<&R::OnKillCombo>(kKillCombo),
      On<&R::OnSweepTargetDetected>(kSweepTargetDetected),
      On<&R::OnIsImmune>(kIsImmune),
      On<&R::OnStartAnimationState>(kStartAnimationState),
      On<&R::OnEndAnimationState>(kEndAnimationState),
      On<&R::OnDoSpecialStateHandling>(kDoSpecialStateHandling),
      On<&R::OnAbsoluteAnimationLooped>(kAbsoluteAnimationLooped),
      On<&R::OnUpdateComboTiming>(kUpdateComboTiming),
      On<&R::OnGotoPhysAbsoluteMode>(kGotoPhysAbsoluteMode),
      On<&R::OnGotoPhysNormalMode>(kGotoPhysNormalMode),
      On<&R::OnResetPhysicsState>(kResetPhysicsState),
      On<&R::OnAnimationEventReceived>(kAnimationEventReceived),
      Function(kClearAttackData, kPrivate),
      Function(kExecuteAttack, kPrivate),
      Function(kExecuteSpecialAction, kPrivate),
      Function(kIsInterruptAttack, kPrivate),
      Function(kDoComboTimingTrim, kPrivate),
      Function(kAddAttackToCombo, kPrivate),
      Function(kAddSpecialAttackToCombo, kPrivate),
      Function(kGetEnemyFlagsFromTarget, kPrivate),
      Function(kInitializeNextAttack, kPrivate),
      Function(kFireAttackBasedOnAttackID, kPrivate),
      Function(kStartUpSpecialAction, kPrivate),
      Function(kTestForCounterAttack, kPrivate),
      Function(kFinishOrStompEnemy, kPrivate),
      Function(kSetAngleToTarget, kPrivate),
      Function(kComboManipulateDamage, kPrivate),
      Function(kPlayAttackStartEffects, kPrivate),
      Function(kShouldIDoFinishingMove, kPrivate),
      Function(kDualAnimBroken, kPrivate),
      Function(kSetTextureSheetData, kPrivate),
      Function(kDebugHit, kPrivate),
      Function(kSetCloseCombatDamageToTarget, kCloseCombatLocals, kPrivate),
      StateBlock<MainState>("StateCharacterRootLogic"),
  });
}
