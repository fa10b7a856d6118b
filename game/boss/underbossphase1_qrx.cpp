// UnderbossPhase1 (module 333): see underbossphase1_qrx.h. StateActive sets
// the phase up (speech, health, its floor; the weapon pick-up of phase 3),
// then fights every frame: it punishes close throws and finishing moves,
// counts hits into blocks and counter-attacks, turns to whoever hits it,
// prefers heroes over their partners and ends the phase at its health
// threshold with the flight to the next phase's area.
#include "game/boss/underbossphase1_qrx.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/animationstatevg_qrx.h"
#include "game/boss/bossfight.h"
#include "game/boss/underbosscombat_qrx.h"
#include "game/boss/underbossdef_qrx.h"
#include "game/boss/underbosslib_qrx.h"
#include "game/boss/underbossmovement_qrx.h"
#include "game/characterbody/characterphysics_qrx.h"
#include "game/characterbody/physicssimulation_qrx.h"
#include "game/animationcontrol/animationctrlvg_qrx.h"
#include "game/animationcontrol/projectanimationlib_qrx.h"
#include "game/cameras/cameractrl_qrx.h"
#include "game/effects/effectbase_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "libs/toolbox/quat.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "game/common/debugtext.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/enemyai/perception_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "game/weapons/flamethrower_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace underbossphase1 {

using namespace behaviormovement;
using namespace bossfight;

using P = UnderbossPhase1;

// The phase's variables; the game knows most of them by id only.
const P::Property<int32_t> kPhase{"m_iPhase:integer", "1", "control=autodropdown|items=UNDERBOSS_PHASES|caption=phase", 3};  // 4
// With the defaults, 2 here and 3 in kHitsBeforeBlock, OnReactToAttack works out a threshold of 2
// + 3 - 1 = 4. An attacker's first hit only enters it in the list with a count of 0, hits two and
// three raise the count, hits four and five are answered with a timed block, and hit six is
// countered, provided the attacker is not forgotten in between.
const P::Property<int32_t> kHitsBeforeCounter{ScriptPropertyId{0xb13886f5u}, "2", nullptr, 3};              // 5 m_iHitsBeforeCounter
const P::Property<int32_t> kHitsBeforeBlock{"m_iHitsBeforeBlock:integer", "3", nullptr, 3};                  // 6
const P::Property<EntityRef> kCombatBehavior{ScriptPropertyId{0xb82a77f8u}, nullptr, nullptr, 0};           // 7 m_eCombatBehavior
const P::Property<EntityRef> kMovementBehavior{ScriptPropertyId{0x69d83a56u}, nullptr, nullptr, 0};         // 8 m_eMovementBehavior
// This list and kAttackCountList run in parallel: the attacker at an index owns the count at the
// same index. They must be filled and cleared together, or a count would be credited to another
// attacker.
const P::Property<ScriptList<EntityRef>> kAttackerList{ScriptPropertyId{0x261fb6adu}, nullptr, nullptr, 0};  // 9 m_eAttackerList
const P::Property<ScriptList<int32_t>> kAttackCountList{ScriptPropertyId{0x5cbcf2a0u}, nullptr, nullptr, 0};  // 10 m_iAttackCountList
const P::Property<ScriptList<float>> kAttackTimeList{ScriptPropertyId{0x6c1138eau}, nullptr, nullptr, 0};    // 11 m_nAttackTimeList
// A request, not an action: OnReactToAttack sets it and StateActive's loop acts on it once
// kCounterAttackTime has passed. A further counted hit withdraws it, so an attacker who keeps
// hitting is dealt with by the block and counter thresholds instead.
const P::Property<bool> kCounterAttack{ScriptPropertyId{0xf1a93522u}, nullptr, nullptr, 0};                 // 12 m_tCounterAttack
// An absolute game time, not a duration: the counter-attack is held back until the clock has
// passed it. It gates kWasHit as well as kCounterAttack.
const P::Property<float> kCounterAttackTime{ScriptPropertyId{0x658ae3ccu}, nullptr, nullptr, 0};            // 13 m_nCounterAttackTime
// The absolute game time after which StateActive empties the attacker list. Each counted hit
// pushes it ahead of the clock again, so the hits of one flurry add up and isolated ones do not.
const P::Property<float> kForgetAttackersTime{ScriptPropertyId{0xbff6eec1u}, "0.000000", nullptr, 0};       // 14 m_nForgetAttackersTime
const P::Property<float> kSpare1{ScriptPropertyId{0x2720e800u}, nullptr, nullptr, 0};                       // 15 m_nSpare1
// Set when an attacker's combo ends and read as an opening: StateActive then strikes without
// waiting for the combat behaviour's timing, and JustAttacked starts to run its stun time down.
// The attack decision in StateActive clears it.
const P::Property<bool> kAttackerFinishedCombo{ScriptPropertyId{0xca78198fu}, nullptr, nullptr, 0};         // 16 m_tAttackerFinishedCombo
// The last time the boss's attack target was seen prone while the boss was attacking. Ordinary
// attacks on a prone target are held back until this lies more than kProneForgetTime behind.
const P::Property<float> kTargetProneTime{ScriptPropertyId{0xc87fd0efu}, nullptr, nullptr, 0};              // 17 m_nTargetProneTime
const P::Property<EntityRef> kJumpLadder{ScriptPropertyId{0xc21244ffu}, nullptr, nullptr, 0};               // 18 m_eJumpLadder
const P::Property<EntityRef> kStartPos{ScriptPropertyId{0x82b9e1e2u}, nullptr, nullptr, 0};                 // 19 m_eStartPos
const P::Property<EntityRef> kLookatPos{ScriptPropertyId{0xc341c577u}, nullptr, nullptr, 0};                // 20 m_eLookatPos
const P::Property<EntityRef> kPipeWeapon{ScriptPropertyId{0x2bbda37eu}, nullptr, nullptr, 0};               // 21 m_ePipeWeapon
// Compared with the horizontal distance to the victim when the landing shock picks a damage pose.
// At the defaults this radius equals the damage radius of 2.5, so each victim of the shock gets
// the knockdown pose; the heavy pose comes up once the damage radius is set larger than this one.
const P::Property<float> kKnockdownRadius{ScriptPropertyId{0x77080c5bu}, "2.500000",
                                          "control=slider|min=2.0|max=20.0|caption=Knockdown radius", 0};  // 22 m_nKnockdownRadius
const P::Property<float> kDamageRadius{ScriptPropertyId{0x5fef04b6u}, "2.500000",
                                       "control=slider|min=2.0|max=20.0|caption=Damage radius", 0};  // 23 m_nDamageRadius
const P::Property<float> kShockDamage{ScriptPropertyId{0x947d50e2u}, "10.000000",
                                      "control=slider|min=0.0|max=50.0|caption=Shock Damage", 0};  // 24 m_nShockDamage
const P::Property<float> kShockSpread{ScriptPropertyId{0xe5ee8ca1u}, "5.000000",
                                      "control=slider|min=5.0|max=50.0|caption=Shock spread (m/s)", 0};  // 25 m_nShockSpread
const P::Property<EntityRef> kFlameThrower{ScriptPropertyId{0xe8d5a36eu}, nullptr, nullptr, 0};             // 26 m_eFlameThrower
const P::Property<EntityRef> kFlamerPoint{ScriptPropertyId{0xa48ac37au}, nullptr, nullptr, 0};              // 27 m_eFlamerPoint
const P::Property<EntityRef> kPhase4Platform{ScriptPropertyId{0x1129ac23u}, nullptr, nullptr, 0};           // 28 m_ePhase4Platform
const P::Property<EntityRef> kJumpPoint{ScriptPropertyId{0xa1672299u}, nullptr, nullptr, 0};                // 29 m_eJumpPoint
const P::Property<EntityRef> kMinionsRagdollAdmin{ScriptPropertyId{0xabb36fc4u}, nullptr, nullptr, 0};      // 30 m_eMinionsRagdollAdmin
const P::Property<EntityRef> kSidewalls{ScriptPropertyId{0xe66d9ef2u}, nullptr, nullptr, 0};                // 31 m_eSidewalls
const P::Property<EntityRef> kFlamethrowerLight{ScriptPropertyId{0x88d52386u}, nullptr, nullptr, 0};        // 32 m_eFlamethrowerLight
const P::Property<EntityRef> kFlamethrowerMuzzleLight{ScriptPropertyId{0x6f85badeu}, nullptr, nullptr, 0};  // 33 m_eFlamethrowerMuzzleLight
const P::Property<float> kSpare2{ScriptPropertyId{0xef4f8f5bu}, nullptr, nullptr, 0};                       // 34 m_nSpare2
// Counts the jumps off the platform; JumpOnCharacter::ChooseTarget raises it before the jump
// starts. It picks the game events, shortens the flamethrower's cycle and, in StateActive, sets
// both the health a step starts with and the health at which it ends.
const P::Property<int32_t> kPhase4Step{ScriptPropertyId{0x607c6810u}, "0", nullptr, 0};                     // 35 m_iPhase4Step
const P::Property<EntityRef> kResidualLimiter{ScriptPropertyId{0x4ef3f1e0u}, nullptr, nullptr, 0};          // 36 m_eResidualLimiter
const P::Property<EntityRef> kMinionWave{ScriptPropertyId{0x853974ddu}, nullptr, nullptr, 0};               // 37 m_eMinionWave
// The health fraction that ends the phase, written by PhaseSetUp. In phase 4 it is the upper end
// of the range the steps divide, and the steps already taken are subtracted from it wherever the
// current limit is needed.
const P::Property<float> kEndHealthFraction{ScriptPropertyId{0xd0034c81u}, nullptr, nullptr, 0};            // 38 m_nEndHealthFraction
// The game time of the latest delay message. Combo ends reported within kComboIgnoreAfterDelay of
// it are ignored.
const P::Property<float> kDelayTime{ScriptPropertyId{0x9ff31bcdu}, nullptr, nullptr, 0};                    // 39 m_nDelayTime
const P::Property<bool> kDebugRender{"_tDebugRender:truth", nullptr, "control=truth|caption=DebugRender|category=Debug", 0};  // 40
const P::Property<ScriptText> kMovement{"_sMovement:string", nullptr, "control=string", 0};                 // 41
const P::Property<int32_t> kDebugProgress{ScriptPropertyId{0x186d9a5eu}, "0", nullptr, 0};                  // 42 m_iDebugProgress
// Written when JustAttacked is left, so it marks the end of the boss's hurt, not the moment of the
// blow. The window in which the boss may fight an AI partner is measured from it.
const P::Property<float> kLastHitTime{ScriptPropertyId{0xfda4dea7u}, nullptr, nullptr, 0};                  // 43 m_nLastHitTime
// Means that the boss has something to answer: leaving JustAttacked or being in a block sets it,
// while an attack of its own or the start of StateStopAttacker clears it. Together with
// kCounterAttackTime it opens the counter-attack step of StateActive.
const P::Property<bool> kWasHit{ScriptPropertyId{0x1334f9d9u}, "false", nullptr, 0};                        // 44 m_tWasHit

// UNDERBOSS_PHASES.
const int32_t kPhaseFour = 4;
// ANIMATION_STATE, ANIMATION_SPECIAL_CASE, ANIMATION_TYPE.
const int32_t kCombatIdleState = 9;
const int32_t kPickupWeaponState = 54;
const int32_t kDefeatPerLevelState = 73;
const int32_t kSpecialBlock = 8;
const int32_t kSpecialImmuneToBreakAttack = 13;
const int32_t kSpecialFailedThrow = 14;
const int32_t kTypeCounterAttack = 8;
const int32_t kTypeFinishingMove = 9;
const int32_t kTypeThrow = 10;
const int32_t kTypeDamage = 11;
const int32_t kTypeBullMove = 13;
// ANIMATION_ENUM, ANIMATION_VALUE and CONTROL_ACTION_TYPE values.
const int32_t kEnumAttackPose = 3;
const int32_t kEnumOverrideAttackCombo = 8;
const int32_t kValueAttackMoveDist = 4;
const int32_t kActionPunch = 0;
const int32_t kActionNormalAttack = 1;
const int32_t kActionHeavyPunch = 7;
const int32_t kActionOneFrame = 14;
const float kAttackMoveDist = 1.5f;
// SPEAK_ID values.
const int32_t kSpeakTargetSpotted = 4;
const int32_t kSpeakTauntCounterAttackA = 8;
const int32_t kSpeakTauntCounterAttackB = 9;
const int32_t kSpeakTauntSpecialMoveA = 10;
const int32_t kSpeakTauntSpecialMoveB = 11;
const int32_t kSpeakTauntGetUpA = 22;
const int32_t kSpeakTauntGetUpB = 23;
const int32_t kSpeakMeleeStartLight = 33;
const int32_t kSpeakMeleeStartHeavy = 34;
const int32_t kSpeakMeleeOnTargetA = 24;
const int32_t kSpeakMeleeOnTargetB = 25;
const int32_t kSpeakPhase1 = 38;
const int32_t kSpeakPhase2 = 39;
const int32_t kSpeakPhase4 = 41;
// CHARACTER_TYPES.
const int32_t kKorvane = 0;
const int32_t kBrannock = 1;
// GAME_EVENTS: the escapes after phases 1 to 3.
const int32_t kEscapePhase1Event = 709;
// The close-combat distances and times.
const float kCloseAttackerDistance = 4.0f;
const float kAttackDistance = 4.5f;
// For this long after being hurt the boss may stay on an AI-controlled partner. Later it draws a
// player-controlled hero instead, and an AI align target no longer lets it start a normal attack.
const float kPartnerFightTime = 2.1f;
const float kProneForgetTime = 4.0f;
const float kComboIgnoreAfterDelay = 2.0f;
const float kForgetAfterHit = 1.0f;
const float kForgetAfterFirstHit = 3.0f;
const float kCounterAfterFirstHit = 1.5f;
const float kCounterFromBehind = 3.0f;
const float kBlockSeconds = 1.0f;
// The least number of passes StateStopAttacker makes. Without a minimum the state could leave
// before the attack it follows has begun, because the boss would not yet report that it is
// attacking.
const int32_t kStopAttackerFrames = 5;
const float kStunnedTime = 0.8f;
const float kStunnedTimeAfterHit = 0.7f;
const float kSpeechInterval = 1.0f;
const float kSpeechChance = 0.4f;
const float kSpottedSpeechChance = 0.1f;
// The phase-three pick-up and the flight.
const float kHeroHeightWindow = 2.0f;
const float kLookAtTime = 1.5f;
// The longest wait for the defeat animation to report an event. It keeps the flight from hanging
// if that event does not come.
const float kWakeUpTime = 6.0f;
// The ladder part of the flight counts as done once the boss is this much higher than where the
// flight began; the test is on height alone, not on the distance to the ladder.
const float kLadderClimb = 4.0f;
const float kWanderInterval = 1.0f;
const float kStartPosReached = 1.0f;
const Vector kOneMetreUp(0.0f, 1.0f, 0.0f);
// Phase four: animation states, events, speech and game events.
const int32_t kJumpOnPlatformState = 47;
const int32_t kWobbleState = 50;
const int32_t kEquipFlamerState = 52;
const int32_t kUnequipFlamerState = 53;
const int32_t kWobbleLeftState = 58;
const int32_t kEventStartInterpolating = 66;
const int32_t kEventEndInterpolating = 67;
const int32_t kEventJumpOffLandDone = 68;
const int32_t kEventWobbleDone = 71;
const int32_t kSpeakFlamerArrival = 48;
const int32_t kSpeakFlamerFire = 42;
const int32_t kSpeakFlamerStop = 43;
const int32_t kSpeakWobble = 44;
const int32_t kDefeatedEvent = 704;
// The four jump ids do not run in step order: steps 1 to 4 use 705, 707, 708 and 706. They are
// therefore chosen one by one in JumpOnCharacter::Body and cannot be computed by adding the step.
const int32_t kFirstJumpEvent = 705;
const int32_t kFinalJumpEvent = 706;
const int32_t kSecondJumpEvent = 707;
const int32_t kThirdJumpEvent = 708;
// The base of a small range: steps 1 to 3 add their number, giving 713 to 715, and any other step
// uses 712 itself.
const int32_t kPlatformHitEvent = 712;
const int32_t kLandEffect = 15;       // EFFECT___UNDERBOSS_LAND_EFFECT
const int32_t kKnockdownPose = 14;    // DAMAGE_POSE___KNOCKDOWN_UPPER_STRAIGHT
const int32_t kHeavyPose = 8;         // DAMAGE_POSE___HEAVY_UPPER_STRAIGHT
const int32_t kCoopMode = 3;          // GAME_MODE___COOP
const int32_t kFinalJump = 4;
const int32_t kOverlapSheetMask = 2;
// Indexed by a random draw from five in OnFlamerDone, so the number of entries must match the 5
// used there.
const int32_t kFlamerTaunts[] = {kSpeakMeleeStartLight, kSpeakMeleeStartHeavy, kSpeakMeleeOnTargetB, kSpeakMeleeOnTargetA, kSpeakPhase4};
const int32_t kBurstsAtStepZero = 5;  // bursts after the first before re-equipping, less one per step
const float kStuckTime = 0.5f;
const float kJumpPointReached = 1.0f;
const float kTurnRate = 4.0f;
const float kPullBackRate = 8.0f;
const float kMinimumSlerpLength = 0.00001f;
const float kPushBackTime = 0.3f;
const float kPushBackMinDistance = 0.1f;
const float kSafeCollisionTime = 0.6f;
const float kShockStart = 0.5f;
const float kRumbleTime = 0.75f;
const float kShakeTime = 0.5f;
const float kShakeForce = 0.2f;
const float kShakeTimeFactor = 40.0f;
// Inside this distance the landing's rumble and shake no longer grow. With the other two values
// the strength is (10 - d) * 0.15, capped at 1: a player at 3 or nearer gets 1.05 cut to 1, one at
// 6 gets 0.6, and one at 10 or beyond gets 0.
const float kViolenceNear = 3.0f;
const float kViolenceFar = 10.0f;
const float kViolencePerMetre = 0.15f;
// Given in the boss's own space, 1 up and 5 forward, and turned into world space before it is
// written to the weapon's body.
const Vector kDroppedWeaponVelocity(0.0f, 1.0f, 5.0f);
// The starting value of the last position in the walk back. It lies so far off that the first
// frame cannot be mistaken for a frame without movement.
const Vector kFarAway(-100000.0f, -100000.0f, -100000.0f);
// The phase-four arena a jump may land in.
const float kJumpHeightWindow = 5.0f;
const float kArenaNearZ = -4.5f;
const float kArenaFarZ = 18.5f;

const ScriptNamedProperty<EntityRef> kRootAttackTarget{"m_eAttackTarget:entity"};
const ScriptNamedProperty<EntityRef> kRootNextAttackTarget{"m_eNextAttackTarget:entity"};
const ScriptNamedProperty<bool> kRootIsAttacking{"m_tIsAttacking:truth"};
// The attack of the character may not be interrupted (read as a truth).
const ScriptNamedProperty<int32_t> kRootUninterruptible{"m_iUninterruptible:integer"};
const ScriptNamedProperty<EntityRef> kRootPlayerCtrl{"m_ePlayerCtrl:entity"};
const ScriptNamedProperty<bool> kRootPlaceHolder{"m_tIsPlaceHolder:truth"};
// The partner of a two-character animation, on an animation controller.
const ScriptNamedProperty<EntityRef> kCtrlAnimationPartner{"m_eAnimationPartner:entity"};
// The node a pivot follows in its transform.
const ScriptNamedProperty<EntityRef> kTransformParent{"transformParent:entity"};

using Ctx = ScriptModuleContext<UnderbossPhase1>;
// Reads a variable that the Behavior base declares, from this script's own node. The short
// accessors below are built on it, so they give useful nodes once the base's init has run.
EntityRef Inherited(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(c.Self(), p).Get(); }
EntityRef Boss(const Ctx& c) { return Inherited(c, behavior::kCharacterRoot); }
EntityRef OwnPerception(const Ctx& c) { return Inherited(c, behavior::kPerception); }
EntityRef Brain(const Ctx& c) { return Inherited(c, behavior::kAIBrain); }
EntityRef Definition(const Ctx& c) { return Of(c, Inherited(c, behavior::kBehaviorHandler), kHandlerAIDef); }
EntityRef AnimationCtrlOf(const Ctx& c, const EntityRef& character) { return Of(c, character, kRootAnimationCtrl); }
// Reads a tuning value from the boss's definition after checking that the node really is an
// underboss definition. Otherwise it returns the type's zero value, so callers must cope with 0 or
// false; PhaseSetUp, for example, guards its division by the step count.
template <typename T>
T Tuning(const Ctx& c, const UnderbossDef::Property<T>& p) {
  const EntityRef def = Definition(c);
  return IsDefinitionOf(def, {kUnderbossDefIndex}) ? c.PropertyOf(def, p).Get() : T();
}
float Now() { return WorldLibGameTime(); }
float FrameTime() { return BuiltinValueOf(kTimePassedValue); }
// A character counts as AI-controlled when no player controller is attached to it. The answer can
// therefore change for the same character when a player takes it over or leaves it, and callers
// ask again each time.
bool IsAICharacter(const Ctx& c, const EntityRef& character) { return !Of(c, character, kRootPlayerCtrl).Get(); }
// Without a perception node the answer is false, which the movement loops treat like an
// unreachable goal: they fall back to wandering and idle speed.
bool Reachable(const Ctx& c) {
  const EntityRef perceptionNode = OwnPerception(c);
  return perceptionNode.Get() && c.PropertyOf(perceptionNode, perception::kIsWayfindTargetReachable).Get();
}
void SetAgent(const Ctx& c, int32_t agent) {
  const EntityRef brain = Brain(c);
  if (brain.Get()) c.PropertyOf(brain, kBrainAgentType) = agent;
}
// Sets the agent type along with the position, so calling this after SetAgent(kWanderAgent)
// cancels the wandering. That is why the loops which switch to wandering wait a frame before they
// set the goal again.
void SetGoal(const Ctx& c, const Vector& goal) {
  const EntityRef brain = Brain(c);
  if (!brain.Get()) return;
  c.PropertyOf(brain, kBrainAgentType) = kGotoAgent;
  c.PropertyOf(brain, kBrainGotoPos) = goal;
}
// A character's variable written; nothing for a null character.
template <typename T>
void SetOf(const Ctx& c, const EntityRef& e, const ScriptNamedProperty<T>& p, const T& value) {
  if (e.Get()) c.PropertyOf(e, p) = value;
}
void SetHitWarning(const Ctx& c, int32_t flag) {
  const EntityRef boss = Boss(c);
  if (boss.Get()) c.PropertyOf(boss, kRootHitWarning) = flag;
}
void SetHandledEnemy(const Ctx& c, const EntityRef& enemy) {
  const EntityRef boss = Boss(c);
  if (boss.Get()) c.PropertyOf(boss, kRootHandledEnemy) = enemy;
}
void SetEnabled(const Ctx& c, const EntityRef& node, bool enabled) {
  if (node.Get()) c.PropertyOf(node, kEnabledProperty) = enabled;
}
// What a character's current animation state says (nothing without one).
int32_t SpecialHandlingOf(const Ctx& c, const EntityRef& character) {
  const EntityRef state = CurrentAnimStateOf(c, character);
  return state.Get() ? c.ByName(state, animationstatevg::kSpecialHandling).Get() : -1;
}
int32_t AnimationTypeOf(const Ctx& c, const EntityRef& character) {
  const EntityRef state = CurrentAnimStateOf(c, character);
  return state.Get() ? c.ByName(state, animationstatevg::kAnimationType).Get() : -1;
}
bool IsAttackStateOf(const Ctx& c, const EntityRef& character) {
  const EntityRef state = CurrentAnimStateOf(c, character);
  return state.Get() && c.ByName(state, animationstatevg::kIsAttackState).Get();
}
// Drops the height and normalises the rest. A direction that is straight up or zero gives the zero
// vector instead of a division by zero, and FacingOf then turns that into the identity.
Vector FlatUnit(const Vector& v) {
  const Vector flat(v.x, 0.0f, v.z);
  const float length = LengthOf(flat);
  return length > 0.0f ? flat * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}
float FullHealth(const Ctx& c) { return FullHealthOf(c, Boss(c)); }
// The character's physics (CharacterPhysics) and weapon in hand.
const ScriptNamedProperty<EntityRef> kRootCharacterPhysics{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<EntityRef> kRootWeapon{"m_eWeapon:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterVisual{"m_eCharacterVisual:entity"};
// The visual's node at the flamethrower's nozzle.
const ScriptNamedProperty<EntityRef> kVisualFlamerAttach{"m_eFlamerAttach:entity"};
EntityRef PhysicsOf(const Ctx& c, const EntityRef& character) { return Of(c, character, kRootCharacterPhysics); }
// The physics' pose the boss is moved to and its animation-mode flag.
template <typename T>
T PhysicsValue(const Ctx& c, const CharacterPhysics::Property<T>& p) {
  const EntityRef physics = PhysicsOf(c, Boss(c));
  return physics.Get() ? c.PropertyOf(physics, p).Get() : T();
}
// Writes to the boss's physics and does nothing when there is none, which matches PhysicsValue
// returning a zero value in that case.
template <typename T>
void SetPhysicsValue(const Ctx& c, const CharacterPhysics::Property<T>& p, const T& value) {
  const EntityRef physics = PhysicsOf(c, Boss(c));
  if (physics.Get()) c.PropertyOf(physics, p) = value;
}
// The start and end poses written by the phase-four states go with this flag. Most of those states
// set it again on each frame, and StateFlameThrower also tests it to notice that it was cleared
// and that the start pose has to be taken afresh.
void SetAnimationMode(const Ctx& c) { SetPhysicsValue(c, characterphysics::kAbsTeleport, true); }
// The orientation facing a horizontal direction, world up kept (none for a
// zero direction: the identity).
Quat FacingOf(const Vector& dir) {
  if (dir.x == 0.0f && dir.z == 0.0f) return Quat(0.0f, 0.0f, 0.0f, 1.0f);
  // Half the heading angle, as a rotation about the vertical axis needs. For the direction (1, 0,
  // 0) the angle is 90 degrees, which gives y = -0.707 and w = 0.707; the forward-axis formula in
  // StateFlameThrower::Body turns that back into (1, 0, 0), so the minus sign belongs to the
  // convention used there.
  const float half = 0.5f * std::atan2(dir.x, dir.z);
  return Quat(0.0f, -std::sin(half), 0.0f, std::cos(half));
}
// The spherical interpolation, normalised unless it nearly vanishes.
Quat SlerpTo(const Quat& from, const Quat& to, float t) {
  Quat q = Quat::Slerp(from, to, t);
  // A quaternion of almost no length is returned as it is, since normalising it would divide by a
  // value near zero.
  if (q.LengthSquared() >= kMinimumSlerpLength) q.Normalize();
  return q;
}
Vector Lerp(const Vector& a, const Vector& b, float t) { return a * (1.0f - t) + b * t; }
// The first actor of a node's physics; none without.
EntityRef FirstActorOf(const Ctx& c, const EntityRef& node) {
  const EntityRef body = Of(c, node, kPhysicsProperty);
  if (!body.Get()) return EntityRef();
  const ScriptList<EntityRef> actors = c.PropertyOf(body, kActorsProperty).Get();
  return actors.Size() > 0 ? actors[0].Get() : EntityRef();
}
// Playable means being in the character library's list, whether a player or the AI is in control
// at the moment. A null character is answered before the list is searched.
bool IsPlayable(const Ctx& c, const EntityRef& character) {
  if (!character.Get()) return false;
  return c.PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableCharacterList).Get().Find(character) >= 0;
}
// The fraction of the interpolation window a play position has reached; a
// window of no length is passed at once.
float WindowFraction(float playPos, float start, float end) {
  // Written as a negated comparison so that a window of equal or reversed ends also counts as
  // passed and the division below has a positive divisor.
  if (!(end > start)) return 1.0f;
  // For a window from 0.4 to 0.8 a play position of 0.5 gives 0.25. The result is capped at 1 but
  // not at 0, so a position before the window gives a negative fraction; RunBackToFlamePos tests
  // for the start of the window before it gets here.
  const float f = (playPos - start) / (end - start);
  return f < 1.0f ? f : 1.0f;
}
// The perception's known enemies: their count and the character of one.
int32_t KnownCount(const Ctx& c) {
  const EntityRef p = OwnPerception(c);
  return p.Get() ? c.PropertyOf(p, perception::kKnownEnemyStructList).Get().Size() : 0;
}
// Fetches the list anew and checks the index, because the caller's loop can be suspended for
// several frames between two entries while the perception changes the list.
EntityRef KnownAt(const Ctx& c, int32_t i) {
  const EntityRef p = OwnPerception(c);
  if (!p.Get()) return EntityRef();
  const ScriptList<EnemyStruct> known = c.PropertyOf(p, perception::kKnownEnemyStructList).Get();
  return i >= 0 && i < known.Size() ? known[i]->eCharacterRoot().Get() : EntityRef();
}

// --- The plain functions: GetPlayerControlledAttacker (75) and
// ValidJumpTarget (76).
struct Functions : P::Functions<Functions> {
  // A random player-controlled hero, locked onto through the orchestrator;
  // none without one.
  void GetPlayerControlledAttacker(ScriptReply<EntityRef> out) {
    // Gathers the playable characters that have a player controller, draws one at random and has
    // the orchestrator lock the boss onto it. The lock is a side effect that some callers want
    // more than the answer, so this function is not a plain query.
    ScriptFunctionLocal<ScriptList<EntityRef>> epossibletargetlist;
    const ScriptList<EntityRef> playable = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableCharacterList).Get();
    for (int32_t i = 0; i < playable.Size(); ++i) {
      const EntityRef e = playable[i].Get();
      if (e.Get() && !IsAICharacter(*this, e)) epossibletargetlist.Get().PushBack(e);
    }
    // The reply is filled before the early return so that an empty candidate list answers with a
    // null entity.
    out = EntityRef();
    if (epossibletargetlist.Get().Size() == 0) return;
    int32_t draw = 0;
    HANDLER_CALL_FOR(draw, kRandIntegerBuiltin, epossibletargetlist.Get().Size());
    const EntityRef etarget = epossibletargetlist.Get()[draw].Get();
    bool locked = false;
    HANDLER_ASK(locked, WorldLibCombatOrchestrator(), combatorchestrator::kLockTarget, Boss(*this), etarget);
    out = etarget;
  }
  void ValidJumpTarget(ScriptReply<bool> out, EntityRef eTarget);
};
constexpr ScriptFunctionRef<&Functions::GetPlayerControlledAttacker> kGetPlayerControlledAttacker{
    "GetPlayerControlledAttacker():entity"};
constexpr ScriptFunctionRef<&Functions::ValidJumpTarget> kValidJumpTarget{"ValidJumpTarget(eTarget:entity):truth"};
const ScriptLocalDecl kGetPlayerControlledAttackerLocals[] = {
    {"e", "entity"}, {"epossibletargetlist", "list(entity)"}, {"_forinlistvarindex0_", "integer"}, {"etarget", "entity"}};
const ScriptLocalDecl kValidJumpTargetLocals[] = {{"tretval", "truth"}, {"npos", "vector"}};

// A landing point in the platform's arena: near the flamer point's height
// and within the arena's depth.
void Functions::ValidJumpTarget(ScriptReply<bool> out, EntityRef eTarget) {
  const Vector npos = PositionOf(*this, eTarget);
  const float height = PositionOf(*this, Property(kFlamerPoint).Get()).y;
  // The bounds are exclusive. A hero passes when its height differs by less than 5 from the flamer
  // point's and its world z lies between -4.5 and 18.5; x is not checked.
  out = std::fabs(npos.y - height) < kJumpHeightWindow && kArenaNearZ < npos.z && npos.z < kArenaFarZ;
}

// The speech of the boss: an id of SPEAK_ID, the boss definition's character
// type, and the speaker.
template <typename B>
void Speak(B& block, int32_t id, const EntityRef& speaker) {
  // Receives the speech controller's answer, which is not used: a line that is not taken up has no
  // effect on the fight.
  bool queued = false;
  block.Ask(queued, SpeakLibSpeakCtrl(), kAddSpeakEvent, id, CharacterTypeOf(block, Boss(block)), speaker);
}
template <typename B>
void Broadcast(B& block, int32_t event) {
  block.Send(GameEventLibGameEventCtrl(), gameeventctrl::kBroadcastGameEvent, event, Boss(block), 0, 0.0f, EntityRef());
}

// --- The root block: its 15 cells serve the root handlers.
struct Root : P::Block<Root> {
  SCRIPT_LOCAL(ScriptText, prefix);
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(ScriptText, s);
  SCRIPT_LOCAL(EntityRef, estartdir);
  SCRIPT_LOCAL(EntityRef, epipefragment);
  SCRIPT_LOCAL(EntityRef, efrag);
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(Vector, vpos);
  SCRIPT_LOCAL(Quat, q);
  SCRIPT_LOCAL(EntityRef, eunderbossphase4data);

  // Gives the text and orientation cells their starting values and then sleeps in an endless loop.
  // The loop keeps this block, and with it the cells that the root handlers use, alive for the
  // life of the script.
  int Body() {
    SCRIPT_BEGIN;
    prefix = ScriptText("");
    s = ScriptText("");
    q = Quat(0.0f, 0.0f, 0.0f, 1.0f);
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot);
  void OnGotFocus();
  void OnAttackAnimationStated() { HANDLER_SEND(Property(kCombatBehavior).Get(), underbosscombat::kAttackAnimationStated); }
  // One handler serves two messages, the box query and the debug progress query. StateFlameThrower
  // answers the box query with true in its own handler, so this is the answer outside that state.
  void OnFalse(ScriptReply<bool> out) { out = false; }
  void OnHitBy(CharacterDamageStruct damStruct);
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation);

private:
  // Accepts a null starting node and answers null, so that lookups can be chained without a test
  // between them. Callers still check Abandoned() after it, because asking another node may cause
  // a transfer.
  EntityRef Find(const EntityRef& where, const char* name) {
    EntityRef found;
    if (where.Get()) this->Ask(found, where, kFindNodeMessage, name);
    return found;
  }
  void FindPhaseData(const EntityRef& around);
  void SetUpPhaseFour();
  // Text is added by reading the box's whole content and writing it back with the current
  // indentation and the new line. The prefix cell must therefore be set before the first call.
  void Append(const EntityRef& box, const std::string& line) {
    if (!box.Get()) return;
    const std::string text = std::string(PropertyOf(box, kTextBoxText).Get().CStr()) + prefix.Get().CStr() + line;
    PropertyOf(box, kTextBoxText) = ScriptText(text.c_str());
  }
};

struct StateFleeToJumpPoint;
struct StateStopAttacker;
struct JustAttacked;
struct RunBackToFlamePos;
struct UnderBossDeath;

// --- StateActive: the phase set-up, then the combat loop.
struct StateActive : P::Block<StateActive> {
  SCRIPT_LOCAL(float, nspeaktesttime);
  SCRIPT_LOCAL(float, nspeaktestinterval);
  SCRIPT_LOCAL(bool, tweaponreceived);
  SCRIPT_LOCAL(bool, tisattackerbehind);
  SCRIPT_LOCAL(bool, tblockheroai);
  SCRIPT_LOCAL(int32_t, iindex);
  SCRIPT_LOCAL(int32_t, iattacks);
  SCRIPT_LOCAL(int32_t, itype);
  // The script has two variables named iindex in different scopes. C++ members need distinct
  // names, so the second gets a suffix while the string keeps the script's name; the other NAMED
  // cells follow the same scheme.
  SCRIPT_LOCAL_NAMED(int32_t, iindex2, "iindex");
  SCRIPT_LOCAL(float, nhealthfractionperstage);
  SCRIPT_LOCAL(bool, twait);
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(int32_t, _forinlistvarindex0_);
  SCRIPT_LOCAL(Vector, vlookdir);
  SCRIPT_LOCAL(float, nheading);
  SCRIPT_LOCAL(float, ntimer);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, eenemy);
  SCRIPT_LOCAL_NAMED(int32_t, itype2, "itype");
  SCRIPT_LOCAL(int32_t, ispecialhandling);
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(float, ndisttotarget);
  SCRIPT_LOCAL(bool, tdoit);
  SCRIPT_LOCAL(EntityRef, ealigntarget);
  SCRIPT_LOCAL_NAMED(float, ndisttotarget2, "ndisttotarget");
  SCRIPT_LOCAL(bool, tdoattack);
  SCRIPT_LOCAL(bool, tisai);
  SCRIPT_LOCAL(bool, tallownormalattack);
  SCRIPT_LOCAL_NAMED(bool, tdoit2, "tdoit");
  SCRIPT_LOCAL_NAMED(int32_t, itype3, "itype");

  int Body();
  // Undoes what the state set up around the boss: its agent, its handled enemy and the HUD that
  // Body switched on. It runs for each normal way out, also when another block replaces this one,
  // and is skipped when the whole task is being aborted.
  void OnExit() {
    if (GetTask()->IsAborting()) return;
    SetAgent(*this, kIdleAgent);
    SetHandledEnemy(*this, EntityRef());
    Send(playerlib::PlayerManagerEntity(), playermanager::kDisableUnderbossHUD);
  }
  void OnLostFocus() {
    HANDLER_SEND(Boss(*this), characterroot::kSetMoveSpeed, 0.0f);
    HANDLER_END_BLOCK(StateActive);
  }
  void OnIsBehaviorRunning(ScriptReply<bool> out) { out = true; }
  void OnWhenAttacked(EntityRef eAttacker);
  // The hand-over in the phase-three pick-up: at the animation's event the weapon lying in the
  // level is switched off and the boss receives its own, so the two are exchanged in one step.
  void OnRecieveAnimSupportEvent() {
    const EntityRef weapon = Property(kPipeWeapon).Get();
    if (Property(kPhase).Get() != 3 || !weapon.Get()) return;
    SetEnabled(*this, weapon, false);
    HANDLER_SEND(Boss(*this), characterroot::kSetWeapon, 0);
  }
  // Releases Body from its wait for the pick-up animation. The event number is not looked at, so
  // any such event counts, and the task is woken so that it sees the flag without finishing its
  // current wait.
  void OnJumpAnimPartDone(int32_t) {
    tweaponreceived = true;
    HANDLER_WAKE_TASK();
  }
  void OnAttackerFinishedCombo(EntityRef) {
    // A combo end shortly after a delay message is dropped. With a delay at 10.0 s, for instance,
    // a report at 11.5 s is ignored and one at 12.1 s is accepted.
    if (Now() - Property(kDelayTime).Get() > kComboIgnoreAfterDelay) Property(kAttackerFinishedCombo) = true;
  }
  void OnAttackerFailedCombo(EntityRef) {}
  void OnDelay() { Property(kDelayTime) = Now(); }
  void OnReactToAttack(EntityRef eAttacker);

private:
  // The sequences the combat repeats. Each sends in order and stops at the
  // first send after which a transfer is pending.
  void CombatIdle() {
    // Frees the boss from a two-character animation before forcing the combat idle. The order
    // matters because the forced state has to be played by the boss itself and not by a slave of
    // its partner.
    const EntityRef boss = Boss(*this), ctrl = AnimationCtrlOf(*this, Boss(*this));
    Send(ctrl, animationctrl::kLeaveSlaveMode, boss);
    if (Abandoned()) return;
    Send(ctrl, animationctrl::kForceAnimAlways, kCombatIdleState, -1.0f, -1.0f);
  }
  void LockAndRegister(const EntityRef& target) {
    const EntityRef boss = Boss(*this), orchestrator = WorldLibCombatOrchestrator();
    // The next target is written before the attack is registered, so that the orchestrator and the
    // strike sent afterwards find the boss already aimed at it.
    SetOf(*this, boss, kRootNextAttackTarget, target);
    bool locked = false;
    Ask(locked, orchestrator, combatorchestrator::kLockTarget, boss, target);
    if (Abandoned()) return;
    Send(orchestrator, combatorchestrator::kRegisterAttack, boss, EntityRef(Self()));
  }
  void FastStrike(const EntityRef& target, bool withAttackPose) {
    const EntityRef boss = Boss(*this), ctrl = AnimationCtrlOf(*this, boss);
    // Starts the fast attack, then feeds the animation the actions, distance and combo override
    // that belong to it. After each send it stops if the block is being left, so that a strike is
    // not continued for a state that no longer runs.
    Send(boss, characterroot::kAttackFast);
    if (Abandoned()) return;
    const int32_t type = AnimationTypeOf(*this, target);
    // The attack pose is left out while the target plays a counter-attack or a finishing move,
    // even if the caller asked for it.
    if (withAttackPose && type != kTypeCounterAttack && type != kTypeFinishingMove) {
      Call(animationlib::kSetAnimationEnum, ctrl, kEnumAttackPose, 1);
      if (Abandoned()) return;
    }
    for (int32_t action : {kActionNormalAttack, kActionPunch, kActionOneFrame}) {
      Call(animationlib::kFireAnimationAction, ctrl, action);
      if (Abandoned()) return;
    }
    Call(animationlib::kSetAnimationValue, ctrl, kValueAttackMoveDist, kAttackMoveDist);
    if (Abandoned()) return;
    // The fast strike turns the combo override on, while the slow counters and the normal attack
    // in StateActive turn it off again. A new attack path has to set it one way or the other, or
    // it inherits the last attack's value.
    Call(animationlib::kSetAnimationEnum, ctrl, kEnumOverrideAttackCombo, 1);
  }
  // Combat idle, lock and register, fast strike, the handled enemy.
  void Punish(const EntityRef& target, bool withAttackPose) {
    // The common answer to an opening. The handled enemy is written last, once none of the steps
    // has led to a transfer; an abandoned sequence leaves it as it was.
    CombatIdle();
    if (Abandoned()) return;
    LockAndRegister(target);
    if (Abandoned()) return;
    FastStrike(target, withAttackPose);
    if (Abandoned()) return;
    SetHandledEnemy(*this, target);
  }
  // The slow counter of a player-controlled target outside phase 4.
  void SlowCounter(const EntityRef& target) {
    const EntityRef boss = Boss(*this), ctrl = AnimationCtrlOf(*this, boss);
    Send(ctrl, animationctrl::kLeaveSlaveMode, boss);
    if (Abandoned()) return;
    // Both targets are set here, unlike in LockAndRegister: the current attack target has to be
    // right at once because StateActive keeps its distance to that one directly after this call.
    SetOf(*this, boss, kRootNextAttackTarget, target);
    SetOf(*this, boss, kRootAttackTarget, target);
    bool attacking = false;
    Ask(attacking, boss, characterroot::kIsAttacking);
    if (Abandoned()) return;
    // The combat idle is forced only when the boss is not attacking, so that an attack already
    // under way is not cut off by the counter.
    if (!attacking) {
      Send(ctrl, animationctrl::kForceAnimAlways, kCombatIdleState, -1.0f, -1.0f);
      if (Abandoned()) return;
    }
    LockAndRegister(target);
    if (Abandoned()) return;
    Send(boss, characterroot::kAttackSlow);
    if (Abandoned()) return;
    Call(animationlib::kSetAnimationEnum, ctrl, kEnumOverrideAttackCombo, 0);
    if (Abandoned()) return;
    SetHandledEnemy(*this, target);
  }
  // The slow counter of phases 1 and 2 on an attacker who keeps hitting.
  void HeavyCounter(const EntityRef& attacker) {
    const EntityRef boss = Boss(*this), ctrl = AnimationCtrlOf(*this, boss);
    LockAndRegister(attacker);
    if (Abandoned()) return;
    Send(boss, characterroot::kAttackSlow);
    if (Abandoned()) return;
    for (int32_t action : {kActionOneFrame, kActionNormalAttack, kActionHeavyPunch}) {
      Call(animationlib::kFireAnimationAction, ctrl, action);
      if (Abandoned()) return;
    }
    // Takes back the light punch that an earlier FastStrike may have fired, so that it does not
    // compete with the heavy punch fired above.
    Call(animationlib::kUnfireAnimationAction, ctrl, kActionPunch);
    if (Abandoned()) return;
    Call(animationlib::kSetAnimationEnum, ctrl, kEnumOverrideAttackCombo, 0);
    if (Abandoned()) return;
    Call(animationlib::kSetAnimationValue, ctrl, kValueAttackMoveDist, kAttackMoveDist);
    if (Abandoned()) return;
    SetHandledEnemy(*this, attacker);
  }
  // The phase's end of health: phase 4 by its steps, the others by the
  // definition's fraction (or at once when phases complete themselves).
  bool PhaseOver(bool& stepOver, bool& defeated);
  void SpeechTest(const EntityRef& target);
  void PhaseSetUp();
  // Working values of one pass (no wait lies between a write and its read).
  bool m_flag = false;
  bool m_over = false;
  bool m_defeated = false;
  bool m_immune = false;
  bool m_time = false;
  bool m_prone = false;
  float m_speed = 0.0f;
  EntityRef m_entity;
};

// --- StateStopAttacker: holds the boss on one attacker after a strike.
struct StateStopAttacker : P::Block<StateStopAttacker> {
  SCRIPT_ARG(EntityRef, eAttacker);
  SCRIPT_LOCAL(int32_t, i);

  int Body() {
    SCRIPT_BEGIN;
    // Clears the flag at once so that the strike which led here is not followed by another
    // counter-attack for the same hit when StateActive resumes.
    Property(kWasHit) = false;
    if (eAttacker.Get().Get()) SCRIPT_DO(Follow());
    SCRIPT_SEND(AnimationCtrlOf(*this, Boss(*this)), animationctrl::kLeaveSlaveMode, Boss(*this));
    SCRIPT_WAIT_FRAME();
    i = 0;
    while (true) {
      m_attacking = false;
      SCRIPT_ASK(m_attacking, Boss(*this), characterroot::kIsAttacking);
      // Both conditions must hold: the boss has finished attacking and five passes have been made.
      // The counter goes from 0 to 5 with one frame between passes, so a strike that takes a few
      // frames to start is still seen.
      if (!m_attacking && i.Get() >= kStopAttackerFrames) break;
      // The target and the attack pose are written again on each pass, which keeps the boss fixed
      // on this attacker even if something else changes them during the strike.
      SetOf(*this, Boss(*this), kRootAttackTarget, eAttacker.Get());
      SCRIPT_CALL(animationlib::kSetAnimationEnum, AnimationCtrlOf(*this, Boss(*this)), kEnumAttackPose, 1);
      SCRIPT_SEND(AnimationCtrlOf(*this, Boss(*this)), animationctrl::kLeaveSlaveMode, Boss(*this));
      SCRIPT_DO(Follow());
      i = i.Get() + 1;
      SCRIPT_WAIT_FRAME();
    }
    // The answer is kept but not read. What matters is the lock that the function places: after
    // striking an AI partner the boss is turned back to a player-controlled hero.
    if (IsAICharacter(*this, eAttacker.Get())) SCRIPT_CALL_FOR(m_entity, kGetPlayerControlledAttacker);
    SCRIPT_END;
  }
  void OnIsBehaviorRunning(ScriptReply<bool> out) { out = true; }
  // Takes the message and does nothing. While the boss is held on its attacker, a hit does not
  // start JustAttacked as it does in StateActive.
  void OnWhenAttacked(EntityRef) {}

private:
  void Follow() {
    // The returned speed is dropped here; asking is what makes the movement behaviour keep the
    // boss at its distance from the attacker.
    float speed = 0.0f;
    Ask(speed, Property(kMovementBehavior).Get(), underbossmovementmessages::kDefautMovement, eAttacker.Get(),
        DistanceBetween(*this, eAttacker.Get(), Boss(*this)));
  }
  bool m_attacking = false;
  EntityRef m_entity;
};

// --- JustAttacked: the boss turns to whoever hits it while it is hurt.
struct JustAttacked : P::Block<JustAttacked> {
  SCRIPT_ARG(EntityRef, eAttacker);
  SCRIPT_LOCAL(float, nstunnedtime);
  SCRIPT_LOCAL(float, nheadingtotarget);

  int Body() {
    SCRIPT_BEGIN;
    nstunnedtime = kStunnedTime;
    // One frame passes before the first test, so that the damage animation can start. Without it
    // the loop might find another animation type and leave at once.
    SCRIPT_WAIT_FRAME();
    SCRIPT_DO(TurnToAttacker());
    while (true) {
      if (AnimationTypeOf(*this, Boss(*this)) != kTypeDamage) SCRIPT_END_BLOCK(JustAttacked);
      // The stun time runs only after the attacker has finished its combo. From then on the boss
      // is free after 0.8 s at the latest, or 0.7 s after the newest hit, even if the damage
      // animation is still playing; until then only the end of the animation or the health
      // threshold releases it.
      if (Property(kAttackerFinishedCombo).Get()) {
        nstunnedtime = nstunnedtime.Get() - FrameTime();
        if (nstunnedtime.Get() <= 0.0f) SCRIPT_END_BLOCK(JustAttacked);
      }
      SCRIPT_DO(TurnToAttacker());
      m_fraction = 0.0f;
      SCRIPT_ASK(m_fraction, Boss(*this), characterroot::kGetHealthFraction);
      // Once the health has reached the phase's end, turning to the attacker is pointless. Leaving
      // lets StateActive, which waits below, run its own test and end the phase.
      if (Property(kEndHealthFraction).Get() >= m_fraction) SCRIPT_END_BLOCK(JustAttacked);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Leaving: the boss may hit back (not when the whole task is aborted).
  void OnExit() {
    if (GetTask()->IsAborting()) return;
    // Read by StateActive as soon as it runs again, so being hurt leads to a counter-attack when
    // the counter time allows it.
    Property(kWasHit) = true;
    Property(kLastHitTime) = Now();
    float r = 0.0f;
    CallFor(r, kRandNumberBuiltin);
    if (Property(kPhase).Get() == 3 && r < kSpottedSpeechChance) Speak(*this, kSpeakTargetSpotted, Boss(*this));
  }
  // A new hit restarts the stun time at the shorter 0.7 s instead of stacking a second
  // JustAttacked on this one. The attacker the block was entered with stays the one it turns to.
  void OnWhenAttacked(EntityRef) { nstunnedtime = kStunnedTimeAfterHit; }
  // This handler and the delay handler below repeat those of StateActive, because the messages
  // also have to be taken while this block runs on top of it. A change to the rule has to be made
  // in both places.
  void OnAttackerFinishedCombo(EntityRef) {
    if (Now() - Property(kDelayTime).Get() > kComboIgnoreAfterDelay) Property(kAttackerFinishedCombo) = true;
  }
  void OnDelay() { Property(kDelayTime) = Now(); }
  void OnIsBehaviorRunning(ScriptReply<bool> out) { out = true; }

private:
  void TurnToAttacker() {
    const EntityRef boss = Boss(*this);
    float heading = 0.0f;
    // The heading comes from the vector from the boss to the attacker. It is used for both
    // direction arguments with a speed of 0, so the boss turns on the spot.
    CallFor(heading, mathlib::kToHeading, PositionOf(*this, eAttacker.Get()) - PositionOf(*this, boss));
    if (Abandoned()) return;
    nheadingtotarget = heading;
    Send(boss, characterroot::kSetMovement, heading, heading, 0.0f);
  }
  float m_fraction = 0.0f;
};

// --- StateFleeToJumpPoint: the escape to the next phase's area.
struct StateFleeToJumpPoint : P::Block<StateFleeToJumpPoint> {
  SCRIPT_LOCAL(bool, twaitingforwakeup);
  SCRIPT_LOCAL(float, ntimer);
  SCRIPT_LOCAL(float, nstartheight);
  SCRIPT_LOCAL(float, ntimesincewander);
  SCRIPT_LOCAL(float, nheading);
  SCRIPT_LOCAL(float, nspeed);
  SCRIPT_LOCAL_NAMED(float, nheading2, "nheading");
  SCRIPT_LOCAL_NAMED(float, nspeed2, "nspeed");

  int Body() {
    SCRIPT_BEGIN;
    // Raised before the defeat animation is forced, since an event of that animation clears it.
    // Setting it afterwards could wipe out an event that had already come and cost the full six
    // seconds.
    twaitingforwakeup = true;
    SetHitWarning(*this, 1);
    if (Property(kPhase).Get() >= 1 && Property(kPhase).Get() <= 3) {
      // The three escape events are consecutive: phase 1 sends 709, phase 2 sends 710 and phase 3
      // sends 711. The range check above keeps other phases from sending unrelated events.
      SCRIPT_DO(Broadcast(*this, kEscapePhase1Event + Property(kPhase).Get() - 1));
    }
    // Phase 3 skips the defeat animation and goes straight on to its way out; phases 1 and 2 first
    // lie defeated until an animation event or the time limit lets them go.
    if (Property(kPhase).Get() == 1 || Property(kPhase).Get() == 2) {
      SCRIPT_SEND(AnimationCtrlOf(*this, Boss(*this)), animationctrl::kForceAnimAlways, kDefeatPerLevelState, -1.0f, -1.0f);
      ntimer = kWakeUpTime;
      while (twaitingforwakeup.Get() && ntimer.Get() > 0.0f) {
        ntimer = ntimer.Get() - FrameTime();
        SCRIPT_WAIT_FRAME();
      }
    }
    nstartheight = PositionOf(*this, Boss(*this)).y;
    ntimesincewander = 0.0f;
    if (Property(kJumpLadder).Get().Get()) {
      SetEnabled(*this, Property(kJumpLadder).Get(), true);
      SetGoal(*this, PositionOf(*this, Property(kJumpLadder).Get()));
      while (PositionOf(*this, Boss(*this)).y - nstartheight.Get() < kLadderClimb) {
        // An unreachable goal makes the boss wander, at most once per second, and the wait gives
        // the wander agent a frame to act. The goal set after it then takes over again, so the
        // boss keeps trying the ladder between its detours.
        if (!Reachable(*this) && Now() - ntimesincewander.Get() > kWanderInterval) {
          SetAgent(*this, kWanderAgent);
          ntimesincewander = Now();
          SCRIPT_WAIT_FRAME();
        }
        SetGoal(*this, PositionOf(*this, Property(kJumpLadder).Get()));
        SetHandledEnemy(*this, EntityRef());
        // The boss moves by the velocity the brain computed, not straight at the ladder, so path
        // finding is respected. When the goal is unreachable the heading still follows the brain
        // but the speed drops to the idle speed.
        SCRIPT_CALL_FOR(nheading, mathlib::kToHeading, Of(*this, Brain(*this), kBrainVelocity));
        SCRIPT_ASK(nspeed, Definition(*this), Reachable(*this) ? aidef::kGetFullSpeed : aidef::kGetIdleSpeed);
        SCRIPT_SEND(Boss(*this), characterroot::kSetMovement, nheading.Get(), nheading.Get(), nspeed.Get());
        SCRIPT_WAIT_FRAME();
      }
    }
    ntimesincewander = 0.0f;
    if (Property(kStartPos).Get().Get()) {
      SetEnabled(*this, Property(kStartPos).Get(), true);
      SetGoal(*this, PositionOf(*this, Property(kStartPos).Get()));
      // The boss's position is raised by one before the comparison, so the start position is
      // expected about one unit above the point the character is placed by. The walk ends when the
      // two lie within 1 of each other.
      while (DistanceOf(PositionOf(*this, Boss(*this)) + kOneMetreUp, PositionOf(*this, Property(kStartPos).Get())) > kStartPosReached) {
        SCRIPT_WAIT_FRAME();
        if (!Reachable(*this) && Now() - ntimesincewander.Get() > kWanderInterval) {
          SetAgent(*this, kWanderAgent);
          ntimesincewander = Now();
          SCRIPT_WAIT_FRAME();
        }
        SetGoal(*this, PositionOf(*this, Property(kStartPos).Get()));
        SetHandledEnemy(*this, EntityRef());
        SCRIPT_CALL_FOR(nheading2, mathlib::kToHeading, Of(*this, Brain(*this), kBrainVelocity));
        SCRIPT_ASK(nspeed2, Definition(*this), Reachable(*this) ? aidef::kGetWalkSpeed : aidef::kGetIdleSpeed);
        SCRIPT_SEND(Boss(*this), characterroot::kSetMovement, nheading2.Get(), nheading2.Get(), nspeed2.Get());
      }
    }
    SetHitWarning(*this, 0);
    // Ends the flight by the same path as a real loss of focus: the handler below stops the boss,
    // clears the hit warning and closes the block. StateActive, which called this block and waited
    // for it, then ends as well.
    SCRIPT_SEND(EntityRef(Self()), behavior::kLostFocus);
    SCRIPT_END;
  }
  void OnLostFocus() {
    HANDLER_SEND(Boss(*this), characterroot::kSetMoveSpeed, 0.0f);
    SetHitWarning(*this, 0);
    HANDLER_END_BLOCK(StateFleeToJumpPoint);
  }
  void OnReactToAttack(EntityRef) {}
  void OnIsBehaviorRunning(ScriptReply<bool> out) { out = true; }
  // Reports attacks as unsuccessful for the whole flight, which fits the empty reaction to attacks
  // above.
  void OnIsAttackSuccessful(ScriptReply<bool> out, EntityRef) { out = false; }
  void OnJumpAnimPartDone(int32_t) { twaitingforwakeup = false; }
};

// --- The phase-four states.

// The return to the flame position: the walk to the foot of the platform
// (straight at it once the boss has been held back 0.5 s in all), then the
// jump, its start turned towards the flamer point before the interpolation
// window, its end bent onto the flamer point inside it and pinned there after.
struct RunBackToFlamePos : P::Block<RunBackToFlamePos> {
  SCRIPT_LOCAL(bool, tdofinalturn);
  SCRIPT_LOCAL(Vector, vposlastframe);
  SCRIPT_LOCAL(float, nstucktime);
  SCRIPT_LOCAL(float, ntimesincewander);
  SCRIPT_LOCAL(float, nheading);
  SCRIPT_LOCAL(float, nspeed);
  SCRIPT_LOCAL(Vector, vdir);
  SCRIPT_LOCAL(bool, tinitendpointset);
  SCRIPT_LOCAL(Vector, vinitendpoint);
  SCRIPT_LOCAL(float, nstartplaypos);
  SCRIPT_LOCAL(float, nendplaypos);
  SCRIPT_LOCAL(Quat, qstartorient);
  SCRIPT_LOCAL(EntityRef, etmpweapon);
  SCRIPT_LOCAL(float, nplaypos);
  SCRIPT_LOCAL_NAMED(Vector, vdir2, "vdir");
  SCRIPT_LOCAL(Quat, q);
  SCRIPT_LOCAL(Vector, vvel);
  SCRIPT_LOCAL_NAMED(Vector, vdir3, "vdir");
  SCRIPT_LOCAL_NAMED(Quat, q2, "q");
  SCRIPT_LOCAL(float, nfraction);

  int Body();
  void OnIsBehaviorRunning(ScriptReply<bool> out) { out = true; }
  void OnJumpAnimPartDone(int32_t iEvent);
  // A debugging aid that puts the boss on the jump point with that point's orientation. Body's
  // walk loop then finds the distance reached and goes on to the jump by itself.
  void OnDebugTeleportToPhase4() {
    const EntityRef jump = Property(kJumpPoint).Get();
    HANDLER_SEND(PhysicsOf(*this, Boss(*this)), characterphysics::kTeleport, PositionOf(*this, jump),
                 Of(*this, jump, kWorldOrientProperty));
  }

private:
  void Walk();
  void InTheWindow();
  int32_t m_mode = 0;
  EntityRef m_dropped;
};

// The flamethrower on the platform: the boss pinned to the flamer point,
// facing its direction until the equip animation names a target, while the
// flame cycle runs on the animation's messages.
struct StateFlameThrower : P::Block<StateFlameThrower> {
  SCRIPT_LOCAL(bool, thasfired);
  SCRIPT_LOCAL(EntityRef, ealigntarget);
  SCRIPT_LOCAL(int32_t, itaunts);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(float, nheading);
  SCRIPT_LOCAL(Vector, vdir);
  SCRIPT_LOCAL(Quat, q);

  int Body();
  void OnExit() {
    if (GetTask()->IsAborting()) return;
    SetAgent(*this, kIdleAgent);
    SetHandledEnemy(*this, EntityRef());
    SetFlamerFlags(false, EntityRef());
  }
  void OnLostFocus() {
    HANDLER_SEND(Boss(*this), characterroot::kSetMoveSpeed, 0.0f);
    HANDLER_END_BLOCK(StateFlameThrower);
  }
  void OnIsBehaviorRunning(ScriptReply<bool> out) { out = true; }
  // The flamethrower state is where the platform's boxes may be hit; the root answers false. A hit
  // is what ends this state, through OnBoxHit.
  void OnBoxCanBeHit(ScriptReply<bool> out) { out = true; }
  void OnBoxHit(bool tDone, bool tLeft);
  void OnFlamerStart();
  void OnFlamerStop() {
    HANDLER_DO(Speak(*this, kSpeakFlamerStop, Boss(*this)));
    HANDLER_SEND(Property(kFlameThrower).Get(), flamethrower::kStop);
  }
  void OnFlamerDone();
  void OnJumpAnimPartDone(int32_t iEvent);

private:
  // These two values live in the shared underboss library, not in this script, so other scripts
  // can see them. Body switches them on and OnExit must switch them off again, or the flamer would
  // still look active after the boss has left.
  void SetFlamerFlags(bool active, const EntityRef& platform) {
    Entity* lib = UnderbossLib::GetLibraryEntity();
    if (!lib) return;
    PropertyOf(lib, underbosslib::kFlamerActive) = active;
    PropertyOf(lib, underbosslib::kFlamerPlatform) = platform;
  }
};

// Knocked off balance: the boss is pulled back onto the flamer point within
// 1/8 s and held there until the wobble animation is done.
struct UnderBossWobble : P::Block<UnderBossWobble> {
  SCRIPT_ARG(bool, tLeft);
  SCRIPT_LOCAL(int32_t, igameevent);
  SCRIPT_LOCAL(int32_t, ianim);
  SCRIPT_LOCAL(float, ntimer);

  int Body();
  void OnIsBehaviorRunning(ScriptReply<bool> out) { out = true; }
  void OnJumpAnimPartDone(int32_t);
};

// The jump down at a hero: the landing point chosen and followed until the
// interpolation window, the jump bent onto it inside the window, and from
// the landing on the shock wave on every character caught by the landing.
struct JumpOnCharacter : P::Block<JumpOnCharacter> {
  SCRIPT_ARG(EntityRef, eWantedTarget);
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(Vector, vtargetpos);
  SCRIPT_LOCAL(float, nstartplaypos);
  SCRIPT_LOCAL(float, nendplaypos);
  SCRIPT_LOCAL(bool, tmodifyposallowed);
  SCRIPT_LOCAL(Vector, vinitendpoint);
  SCRIPT_LOCAL(bool, tgivingdamage);
  SCRIPT_LOCAL(ScriptList<EntityRef>, eaffectedcharacterlist);
  SCRIPT_LOCAL(Vector, vposition);
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(float, nviolence);
  SCRIPT_LOCAL(int32_t, _forinlistvarindex0_);
  SCRIPT_LOCAL(ScriptList<EntityRef>, evalidtargets);
  SCRIPT_LOCAL_NAMED(EntityRef, e2, "e");
  SCRIPT_LOCAL_NAMED(int32_t, _forinlistvarindex0_2, "_forinlistvarindex0_");
  SCRIPT_LOCAL(EntityRef, ecurrenttarget);
  SCRIPT_LOCAL(int32_t, igameevent);
  SCRIPT_LOCAL(CharacterDamageStruct, damstruct);
  SCRIPT_LOCAL(float, ndamdist);
  SCRIPT_LOCAL(Vector, vdir);
  SCRIPT_LOCAL(Quat, q);
  SCRIPT_LOCAL(float, nplaypos);
  SCRIPT_LOCAL(float, nfraction);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, etempnode);
  SCRIPT_LOCAL(EntityRef, enode);
  SCRIPT_LOCAL(EntityRef, etargetcharacterroot);
  SCRIPT_LOCAL_NAMED(Vector, vdir2, "vdir");
  SCRIPT_LOCAL(float, nlen);

  int Body();
  void OnIsBehaviorRunning(ScriptReply<bool> out) { out = true; }
  void OnJumpAnimPartDone(int32_t iEvent);

private:
  void ChooseTarget();
  void Shock();
  void Landing();
  int32_t m_mode = 0;
  bool m_valid = false;
};

// Defeat: announced, then nothing.
struct UnderBossDeath : P::Block<UnderBossDeath> {
  int Body() {
    SCRIPT_BEGIN;
    // The defeat is sent once, before the endless wait. The block is not left from inside; it goes
    // on reporting a running behaviour and ignores later animation events, so nothing restarts the
    // fight.
    SCRIPT_DO(Broadcast(*this, kDefeatedEvent));
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnIsBehaviorRunning(ScriptReply<bool> out) { out = true; }
  void OnJumpAnimPartDone(int32_t) {}
};

// --- The root handlers.

void Root::OnGotFocus() {
  // Phases 1 to 3 fight at once. Phase 4 begins with the way to the flame position and reaches
  // StateActive later, when the first jump at a hero has landed.
  if (Property(kPhase).Get() != kPhaseFour) {
    HANDLER_ENTER_STATE(StateActive);
    return;
  }
  HANDLER_DO(Speak(*this, kSpeakPhase4, Boss(*this)));
  const EntityRef boss = Boss(*this);
  // Phase 4 starts with the health at which phase 3 ends, whatever the boss had before, so that
  // the steps divide a known amount.
  SetOf(*this, boss, kRootHealth, Tuning(*this, underbossdef::kPhase3HealthFraction) * FullHealth(*this));
  HANDLER_ENTER_STATE(RunBackToFlamePos);
}

// Heroes hitting the boss are taunted by name; anyone else, or an
// inflictor without a character definition, is not.
void Root::OnHitBy(CharacterDamageStruct damStruct) {
  const EntityRef inflictor = damStruct.eInflictor();
  if (!inflictor.Get()) return;
  const int32_t type = CharacterTypeOf(*this, inflictor);
  const int32_t phase = Property(kPhase).Get();
  // Both the character type and the phase are checked before any line is chosen, so the branches
  // below need to tell only two heroes apart.
  if ((type != kKorvane && type != kBrannock) || phase < 1 || phase > kPhaseFour) return;
  int32_t speech = 0;
  // Phases 1 and 3 have one fixed line per hero. Phases 2 and 4 choose between two lines for each
  // hero with an even draw.
  if (phase == 1 || phase == 3) {
    speech = type == kKorvane ? kSpeakTauntGetUpB : kSpeakTauntGetUpA;
  } else {
    float r = 0.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    if (type == kKorvane) {
      speech = r < 0.5f ? kSpeakTauntSpecialMoveB : kSpeakTauntCounterAttackB;
    } else {
      speech = r < 0.5f ? kSpeakTauntSpecialMoveA : kSpeakTauntCounterAttackA;
    }
  }
  // The speaker passed here is this behaviour's own node, unlike the other lines, which pass the
  // boss.
  HANDLER_DO(Speak(*this, speech, EntityRef(Self())));
}

void Root::OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
  HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
  Append(eTextBox, std::string(Self()->GetName() ? Self()->GetName() : "") +
                       FormatDebugText(" PHASE: %i", g_integerType, Property(kPhase).Get()) + "\n");
  // Everything after the heading line is indented by two more spaces. The movement behaviour is
  // given the original indentation plus 2 at the end, so its text lines up below.
  prefix = ScriptText((std::string(prefix.Get().CStr()) + "  ").c_str());
  if (Property(kDebugProgress).Get() == 1) Append(eTextBox, "GOING FOR THE JUMP POINT \n");
  if (Property(kDebugProgress).Get() == 2) Append(eTextBox, "GOING FOR PHASE 2 STARTPOS \n");
  etarget = EntityRef();
  HANDLER_ASK(etarget, OwnPerception(*this), perception::kGetTarget);
  if (!etarget.Get().Get()) {
    Append(eTextBox, "Preconditions for attack kill target not met\n");
    return;
  }
  s = ScriptText("");
  bool stunned = false;
  HANDLER_ASK(stunned, etarget.Get(), characterroot::kIsStunned);
  if (stunned) s = ScriptText("(STUNNED)");
  ScriptFunctionLocal<ScriptText> name;
  HANDLER_ASK(name, etarget.Get(), characterroot::kGetDebugName);
  char health[32];
  std::snprintf(health, sizeof(health), "%.1f", static_cast<double>(Of(*this, etarget.Get(), kRootHealth)));
  Append(eTextBox, FormatDebugText("Current Target: %s - Health: %s %s\n", g_stringType, name.Get().CStr() ? name.Get().CStr() : "",
                                   g_stringType, health, g_stringType, s.Get().CStr()));
  HANDLER_SEND(Property(kMovementBehavior).Get(), behavior::kFillDebugView, eTextBox, iIndentation + 2);
}

// The next phase's data node, its ladder and start position disabled until
// the flight; phase 3's pipe weapon and look-at point.
void Root::FindPhaseData(const EntityRef& around) {
  static const char* const kNextPhaseData[] = {"UnderbossPhase2Data", "UnderbossPhase3Data", "UnderbossPhase4Data"};
  const int32_t phase = Property(kPhase).Get();
  if (phase >= 1 && phase <= 3) {
    // The index is the phase minus one and the names start with phase 2, so phase 1 finds the data
    // of phase 2: each phase looks up where it will have to flee to.
    estartdir = Find(around, kNextPhaseData[phase - 1]);
    if (Abandoned()) return;
    if (estartdir.Get().Get()) {
      Property(kJumpLadder) = Find(estartdir.Get(), "JumpLadder");
      if (Abandoned()) return;
      Property(kStartPos) = Find(estartdir.Get(), "StartPos");
      if (Abandoned()) return;
      // The ladder and the start position stay off during the fight. StateFleeToJumpPoint switches
      // each on just before it heads there.
      SetEnabled(*this, Property(kJumpLadder).Get(), false);
      SetEnabled(*this, Property(kStartPos).Get(), false);
    }
  }
  if (phase != 3) return;
  epipefragment = Find(around, "PipeSetup");
  if (Abandoned()) return;
  if (epipefragment.Get().Get()) {
    // The weapon is searched for from the logical parent of the pipe set-up node, so it may be a
    // sibling of that node rather than its child.
    Property(kPipeWeapon) = Find(Of(*this, epipefragment.Get(), kLogicalParentProperty), "weapon");
    if (Abandoned()) return;
  }
  efrag = Find(around, "UnderbossPhase3Data");
  if (Abandoned()) return;
  if (efrag.Get().Get()) Property(kLookatPos) = Find(efrag.Get(), "LookatPos");
}

// The flamethrower on the boss, the platform with the flamer point moved
// onto its moving part where it stands, and the phase's named nodes.
void Root::SetUpPhaseFour() {
  const EntityRef boss = Boss(*this);
  EntityRef flamer;
  HANDLER_CALL_FOR(flamer, kCreateNodeBuiltin, "pivotnode", boss);
  Property(kFlameThrower) = flamer;
  // The plain pivot node becomes a flamethrower when its script property is set. This has to
  // happen before the init message below, which needs that script to receive it.
  if (flamer.Get()) PropertyOf(flamer, kScriptProperty) = ScriptText("FlameThrower");
  HANDLER_SEND(flamer, flamethrower::kInit, Tuning(*this, underbossdef::kFlamerDamage));
  const EntityRef scene = BuiltinValueOf(kSceneValue);
  Property(kFlamerPoint) = Find(scene, "FlamerPoint");
  if (Abandoned()) return;
  Property(kPhase4Platform) = Find(scene, "UnderbossPhase4Platform");
  if (Abandoned()) return;
  const EntityRef platform = Property(kPhase4Platform).Get();
  if (platform.Get()) {
    HANDLER_SEND(platform, underbossplatform::kRegisterCallbackNode, EntityRef(Self()));
    e = EntityRef();
    HANDLER_ASK(e, platform, underbossplatform::kGetGrabPoint);
    // The platform hands out its grab point, and the grab point names the moving part. The same
    // cell is used for both answers, so after this line it holds the part the flamer point is
    // attached to.
    if (e.Get().Get()) HANDLER_ASK(e, e.Get(), underbossplatform::kGetPlatform);
    const EntityRef point = Property(kFlamerPoint).Get();
    if (e.Get().Get() && point.Get()) {
      // The world pose is saved before the new parent is set and written back afterwards. A
      // transform is relative to its parent, so the point would otherwise jump; this way it stays
      // where it stands and from then on moves with the platform.
      vpos = PropertyOf(point, kWorldPosProperty).Get();
      q = PropertyOf(point, kWorldOrientProperty).Get();
      PropertyOf(point, kTransformParent) = e.Get();
      PropertyOf(point, kWorldPosProperty) = vpos.Get();
      PropertyOf(point, kWorldOrientProperty) = q.Get();
    }
  }
  eunderbossphase4data = Find(scene, "UnderBossPhase4Data");
  if (Abandoned()) return;
  if (eunderbossphase4data.Get().Get()) {
    const EntityRef data = eunderbossphase4data.Get();
    Property(kJumpPoint) = Find(data, "JumpPoint");
    if (Abandoned()) return;
    Property(kSidewalls) = Find(data, "Sidewalls");
    if (Abandoned()) return;
    Property(kFlamethrowerLight) = Find(data, "FlamethrowerLight");
    if (Abandoned()) return;
    Property(kFlamethrowerMuzzleLight) = Find(data, "FlamethrowerMuzzleLight");
    if (Abandoned()) return;
    SetEnabled(*this, Property(kFlamethrowerLight).Get(), false);
  }
  Property(kMinionsRagdollAdmin) = Find(scene, "UnderBossMinionsRagdollsAdmin");
  if (Abandoned()) return;
  Property(kResidualLimiter) = Find(scene, "ResidualLimiterNode");
  if (Abandoned()) return;
  Property(kMinionWave) = Find(scene, "Wave_phase4_001");
}

void Root::OnInit(EntityRef eCharacterRoot) {
  // The base's init goes first because the steps below read what it provides, such as the
  // character root that Boss() returns.
  HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot);
  Property(kCombatBehavior) = Of(*this, EntityRef(Self()), kLogicalParentProperty);
  EntityRef movement;
  // The movement behaviour is created as a child of this script's node and initialised with the
  // same character, so both steer one boss. StateActive and StateStopAttacker ask it for movement
  // while they run.
  HANDLER_CALL_FOR(movement, kCreateNodeBuiltin, "UnderbossMovement(Node)", EntityRef(Self()));
  Property(kMovementBehavior) = movement;
  HANDLER_SEND(movement, behavior::kInit, eCharacterRoot);
  Property(kAttackerList).Get().Clear();
  Property(kAttackCountList).Get().Clear();
  Property(kAttackTimeList).Get().Clear();
  // The search starts at the boss's logical parent, so the data nodes of phases 1 to 3 are looked
  // for around the boss. Phase 4's nodes are searched for in the whole scene.
  HANDLER_DO(FindPhaseData(Of(*this, Boss(*this), kLogicalParentProperty)));
  if (Property(kPhase).Get() == kPhaseFour) HANDLER_DO(SetUpPhaseFour());
}

// --- StateActive.

// Phase 3: the boss waits for a hero near its height, picks its weapon up
// and looks at the look-at point before it fights.
void StateActive::PhaseSetUp() {
  const EntityRef boss = Boss(*this);
  const float full = FullHealth(*this);
  const int32_t phase = Property(kPhase).Get();
  // The value for phase 1, replaced below for the other phases. Each phase starts with the health
  // fraction at which the one before it ends, so skipping directly to a phase gives the same
  // starting health as playing up to it.
  Property(kEndHealthFraction) = Tuning(*this, underbossdef::kPhase1HealthFraction);
  nhealthfractionperstage = 0.0f;
  if (phase == 1) {
    Speak(*this, kSpeakPhase1, boss);
    if (Abandoned()) return;
    SetOf(*this, boss, kRootHealth, full);
  } else if (phase == 2) {
    Speak(*this, kSpeakPhase2, boss);
    if (Abandoned()) return;
    Property(kEndHealthFraction) = Tuning(*this, underbossdef::kPhase2HealthFraction);
    SetOf(*this, boss, kRootHealth, Tuning(*this, underbossdef::kPhase1HealthFraction) * full);
  } else if (phase == 3) {
    Property(kEndHealthFraction) = Tuning(*this, underbossdef::kPhase3HealthFraction);
    SetOf(*this, boss, kRootHealth, Tuning(*this, underbossdef::kPhase2HealthFraction) * full);
  } else if (phase == kPhaseFour) {
    // Steps of 0 would divide by zero: they count as one.
    const int32_t steps = Tuning(*this, underbossdef::kStepsInPhase4) > 0 ? Tuning(*this, underbossdef::kStepsInPhase4) : 1;
    const float p3 = Tuning(*this, underbossdef::kPhase3HealthFraction);
    Property(kEndHealthFraction) = p3;
    // The steps share the health phase 3 left. Shares of the health lost
    // before it (1 - p3) overran it whenever p3 was below a half: phase 3
    // ending at 0.1 of the health made the first of four steps end below
    // nothing, so the phase was over in one.
    nhealthfractionperstage = p3 / static_cast<float>(steps);
    // With a phase-three fraction of 0.4 and four steps, each share is 0.1. Step 1 starts at 0.4
    // and ends at 0.3, step 2 runs from 0.3 to 0.2, and step 4 from 0.1 down to nothing. The step
    // was already raised by the jump, hence the minus one here and the full step in the end value.
    SetOf(*this, boss, kRootHealth, (p3 - nhealthfractionperstage.Get() * static_cast<float>(Property(kPhase4Step).Get() - 1)) * full);
  }
}

bool StateActive::PhaseOver(bool& stepOver, bool& defeated) {
  const EntityRef boss = Boss(*this);
  float fraction = 0.0f;
  Ask(fraction, boss, characterroot::kGetHealthFraction);
  if (Abandoned()) return false;
  // Reset on each call, because the caller's variable keeps its value between frames.
  defeated = false;
  if (Property(kPhase).Get() == kPhaseFour) {
    float health = 0.0f;
    Ask(health, boss, characterroot::kGetHealth);
    if (Abandoned()) return false;
    const float end = Property(kEndHealthFraction).Get() - static_cast<float>(Property(kPhase4Step).Get()) * nhealthfractionperstage.Get();
    // The one per cent of slack allows for rounding: with an end of 0.3 the step is over from a
    // fraction of about 0.303 down. The limit on the health itself covers the last step, whose end
    // is about 0 and would hardly be reached by the fraction test.
    stepOver = end >= 0.99f * fraction || health <= 1.0f;
    if (!stepOver) return false;
    Ask(health, boss, characterroot::kGetHealth);
    defeated = health <= 1.0f;
    return true;
  }
  // With the auto-complete setting on, phases 1 to 3 end at their first test whatever the health
  // is.
  stepOver = Property(kEndHealthFraction).Get() >= fraction || Tuning(*this, underbossdef::kAutoCompletePhases);
  return stepOver;
}

void StateActive::SpeechTest(const EntityRef& target) {
  // The timer is counted down by StateActive and restarted here, so the dice are rolled about once
  // per second of fighting. A roll succeeds four times in ten, and nothing is said while the boss
  // is attacking.
  if (!(nspeaktesttime.Get() < 0.0f)) return;
  nspeaktesttime = nspeaktestinterval.Get();
  float r = 0.0f;
  CallFor(r, kRandNumberBuiltin);
  if (Abandoned() || !(r < kSpeechChance)) return;
  const EntityRef boss = Boss(*this);
  bool attacking = false;
  Ask(attacking, boss, characterroot::kIsAttacking);
  if (Abandoned() || attacking) return;
  if (Property(kPhase).Get() == 3) {
    Speak(*this, kSpeakMeleeStartHeavy, boss);
    return;
  }
  float r2 = 0.0f;
  CallFor(r2, kRandNumberBuiltin);
  if (Abandoned()) return;
  const int32_t type = CharacterTypeOf(*this, target);
  // An even draw decides the kind of line. For Korvane both halves have one; for Brannock the
  // first half stays silent, so he is addressed half as often.
  if (r2 < 0.5f) {
    if (type == kKorvane) Speak(*this, kSpeakMeleeStartLight, boss);
  } else if (type == kKorvane) {
    Speak(*this, kSpeakMeleeOnTargetA, boss);
  } else if (type == kBrannock) {
    Speak(*this, kSpeakMeleeOnTargetB, boss);
  }
}

int StateActive::Body() {
  SCRIPT_BEGIN;
  // A short first interval lets the boss speak early in the fight; later tests use the full
  // interval.
  nspeaktesttime = 0.2f;
  nspeaktestinterval = kSpeechInterval;
  tweaponreceived = false;
  SCRIPT_SEND(playerlib::PlayerManagerEntity(), playermanager::kEnableUnderbossHUD);
  SCRIPT_DO(PhaseSetUp());
  if (Property(kPhase).Get() == 3) {
    // The hit warning stays on during the whole pick-up sequence and is cleared for all phases
    // just before the fight begins.
    SetHitWarning(*this, 1);
    SetEnabled(*this, Of(*this, Property(kPipeWeapon).Get(), kLogicalParentProperty), true);
    twait = true;
    // The check is made at least once and then on each frame until one hero stands within 2 of the
    // boss's height. Horizontal distance does not matter, so arriving on the boss's level is
    // enough to start the phase.
    do {
      {
        const ScriptList<EntityRef> playable = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableCharacterList).Get();
        for (int32_t n = 0; n < playable.Size(); ++n) {
          const EntityRef hero = playable[n].Get();
          // Placeholders and disabled characters are passed over; otherwise one standing at the
          // right height could start the phase with no real hero present.
          if (!hero.Get() || Of(*this, hero, kRootPlaceHolder) || !PropertyOf(hero, kGlobalEnabledProperty).Get()) continue;
          if (std::fabs(PositionOf(*this, hero).y - PositionOf(*this, Boss(*this)).y) < kHeroHeightWindow) twait = false;
        }
      }
      SCRIPT_WAIT_FRAME();
    } while (twait.Get());
    // The animation is played with the weapon as its partner object. Its support event exchanges
    // the weapon and its jump event sets the flag the next loop waits for, so both handlers above
    // belong to this step.
    SCRIPT_SEND(Boss(*this), characterroot::kPlaySpecificAnim, Property(kPipeWeapon).Get(), EntityRef(), Boss(*this),
                kPickupWeaponState);
    while (!tweaponreceived.Get()) SCRIPT_WAIT_FRAME();
    vlookdir = FlatUnit(PositionOf(*this, Property(kLookatPos).Get()) - PositionOf(*this, Boss(*this)));
    SCRIPT_CALL_FOR(nheading, mathlib::kToHeading, vlookdir.Get());
    SCRIPT_SEND(Boss(*this), characterroot::kSetMovement, nheading.Get(), nheading.Get(), 0.0f);
    ntimer = kLookAtTime;
    while (ntimer.Get() > 0.0f) {
      ntimer = ntimer.Get() - FrameTime();
      SCRIPT_WAIT_FRAME();
    }
  }
  SetHitWarning(*this, 0);
  // The same expression as the end value in PhaseOver. The health is kept from falling below the
  // point at which this phase or step ends, so one heavy blow cannot eat into the next one; the
  // two expressions must be changed together.
  SCRIPT_SEND(Boss(*this), characterroot::kSetLowerBound,
              Property(kEndHealthFraction).Get() - static_cast<float>(Property(kPhase4Step).Get()) * nhealthfractionperstage.Get());
  SCRIPT_WAIT_FRAME();
  while (true) {
    // The was-hit flag and the forgetting of attackers.
    if (IsAttackStateOf(*this, Boss(*this))) {
      Property(kWasHit) = false;
    } else if (SpecialHandlingOf(*this, Boss(*this)) == kSpecialBlock) {
      Property(kWasHit) = true;
    }
    // Attackers are kept while the boss is blocking, even if their time is up, so that the count
    // is not lost in the middle of the block it caused.
    if (SpecialHandlingOf(*this, Boss(*this)) != kSpecialBlock && Now() - Property(kForgetAttackersTime).Get() > 0.0f) {
      Property(kAttackerList).Get().Clear();
      Property(kAttackCountList).Get().Clear();
    }
    // The end of the phase or of the phase-four step.
    m_over = false;
    // The test comes before any attack decision, so a boss whose phase is over does not start
    // another strike in the same frame.
    SCRIPT_DO(m_over = PhaseOver(m_flag, m_defeated));
    if (m_over) {
      if (Property(kPhase).Get() == kPhaseFour) {
        // In phase 4 this block is replaced, not left with another above it: defeat leads to the
        // final state and any other step end leads back to the flame position for the next round.
        if (m_defeated) SCRIPT_REPLACE_BLOCK(StateActive, UnderBossDeath);
        SCRIPT_REPLACE_BLOCK(StateActive, RunBackToFlamePos);
      }
      // The flight runs as a nested block and this one waits for it. Only after the boss has
      // arrived does StateActive end and hand over to its owner.
      SCRIPT_CALL_LATENT(StateFleeToJumpPoint);
      SCRIPT_END_BLOCK(StateActive);
    }
    // Close attackers that throw, rush or finish at the boss are struck at once.
    for (i = 0; i.Get() < KnownCount(*this); i = i.Get() + 1) {
      eenemy = KnownAt(*this, i.Get());
      if (!(DistanceBetween(*this, eenemy.Get(), Boss(*this)) < kCloseAttackerDistance)) continue;
      itype2 = AnimationTypeOf(*this, eenemy.Get());
      ispecialhandling = SpecialHandlingOf(*this, eenemy.Get());
      {
        const EntityRef boss = Boss(*this);
        const bool aims = Of(*this, eenemy.Get(), kRootAttackTarget).Get() == boss.Get() ||
                          Of(*this, AnimationCtrlOf(*this, eenemy.Get()), kCtrlAnimationPartner).Get() == boss.Get();
        // A finishing move counts if the boss is either the enemy's attack target or its partner
        // in a two-character animation. Such a move is punished without the facing test below.
        tdoit = itype2.Get() == kTypeFinishingMove && aims;
      }
      if (!tdoit.Get()) {
        if (itype2.Get() != kTypeBullMove && itype2.Get() != kTypeThrow && ispecialhandling.Get() != kSpecialFailedThrow) continue;
        vlookdir = Vector(0.0f, 0.0f, 0.0f);
        // The boss's position in the enemy's own space: a positive z means the boss is in front of
        // the enemy. Throws, rushes and failed throws pointed away from the boss are ignored.
        SCRIPT_ASK(vlookdir, eenemy.Get(), kConvertFromWorldSpaceMessage, PositionOf(*this, Boss(*this)));
        if (!(vlookdir.Get().z > 0.0f)) continue;
      }
      // The strike is followed by StateStopAttacker, which runs to its end before the next enemy
      // is looked at, so two offenders are dealt with one after the other.
      SCRIPT_DO(Punish(eenemy.Get(), true));
      SCRIPT_CALL_LATENT(StateStopAttacker, eenemy.Get());
    }
    // The target.
    SCRIPT_CALL_FOR(etarget, underbosslib::kHandleTarget, Boss(*this));
    if (!etarget.Get().Get()) {
      SCRIPT_SEND(Boss(*this), characterroot::kSetMoveSpeed, 0.0f);
    } else {
      // Counted down only while there is a target, so the boss does not use up its chances to
      // speak when nobody is near.
      nspeaktesttime = nspeaktesttime.Get() - FrameTime();
      tdoit2 = false;  // whether the counter-attack step applies and then keeps the distance
      // Either flag opens this step, but not before the counter time has passed. While the step
      // applies, normal targeting is skipped for the frame, even if the conditions below keep the
      // boss from striking.
      if ((Property(kWasHit).Get() || Property(kCounterAttack).Get()) && Now() - Property(kCounterAttackTime).Get() > 0.0f) {
        Property(kCounterAttack) = false;
        tdoit2 = true;
        // No counter is started while the boss blocks or attacks, or while the target's animation
        // is immune to it. The question to the target is asked last, when the cheaper tests have
        // left it open.
        m_flag = SpecialHandlingOf(*this, Boss(*this)) == kSpecialBlock || Of(*this, Boss(*this), kRootIsAttacking);
        if (!m_flag) SCRIPT_ASK(m_flag, etarget.Get(), characterroot::kAnimationIsImmuneToAttacks, Boss(*this));
        if (!m_flag) {
          // A player outside phase 4 gets the slow counter, which leaves time to react. AI
          // partners, and everyone in phase 4, get the fast strike and are then held by
          // StateStopAttacker.
          if (Property(kPhase).Get() != kPhaseFour && !IsAICharacter(*this, etarget.Get())) {
            SCRIPT_DO(SlowCounter(etarget.Get()));
          } else {
            SCRIPT_DO(Punish(etarget.Get(), false));
            SCRIPT_CALL_LATENT(StateStopAttacker, etarget.Get());
          }
        }
      }
      if (tdoit2.Get()) {
        // Keep the distance to the attack target.
        ndisttotarget2 = 0.0f;
        if (Of(*this, Boss(*this), kRootAttackTarget).Get()) {
          ndisttotarget2 = DistanceBetween(*this, Of(*this, Boss(*this), kRootAttackTarget), Boss(*this));
          SCRIPT_ASK(m_speed, Property(kMovementBehavior).Get(), underbossmovementmessages::kDefautMovement,
                     Of(*this, Boss(*this), kRootAttackTarget), ndisttotarget2.Get());
        }
      } else {
        // Normal targeting: heroes first once the last hit lies 2.1 s back.
        tdoit = IsAICharacter(*this, etarget.Get());
        if (Now() - Property(kLastHitTime).Get() > kPartnerFightTime && tdoit.Get()) {
          SCRIPT_CALL_FOR(etarget, kGetPlayerControlledAttacker);
        }
        // While attacking the boss stays aligned with the character it is hitting, even if
        // targeting has moved on; otherwise it lines up with the new target.
        ealigntarget = Of(*this, Boss(*this), kRootIsAttacking) ? Of(*this, Boss(*this), kRootAttackTarget) : etarget.Get();
        SetHandledEnemy(*this, EntityRef());
        ndisttotarget = ealigntarget.Get().Get() ? DistanceBetween(*this, ealigntarget.Get(), Boss(*this)) : 0.0f;
        SCRIPT_ASK(m_speed, Property(kMovementBehavior).Get(), underbossmovementmessages::kDefautMovement, ealigntarget.Get(),
                   ndisttotarget.Get());
        // The distance is measured to the align target while the attack goes to etarget. A missing
        // align target leaves the distance at 0, so the test for a target is needed as well.
        tdoattack = ndisttotarget.Get() < kAttackDistance && etarget.Get().Get();
        tisai = ealigntarget.Get().Get() && IsAICharacter(*this, ealigntarget.Get());
        // An AI partner is attacked only within 2.1 s of the boss's last hurt. If that ended at
        // 50.0 s, an attack on a partner may still start at 52.0 s but not at 52.2 s.
        tdoattack = tdoattack.Get() && (!tisai.Get() || Now() - Property(kLastHitTime).Get() <= kPartnerFightTime);
        m_flag = false;
        SCRIPT_ASK(m_flag, Boss(*this), characterroot::kIsAttacking);
        if (m_flag) {
          m_flag = false;
          SCRIPT_ASK(m_flag, Of(*this, Boss(*this), kRootAttackTarget), characterroot::kIsProne);
          if (m_flag) Property(kTargetProneTime) = Now();
        }
        // From here the flag carries a chain of conditions, and each question is asked only if the
        // ones before it passed: the target lies in front, is not immune, and it is time to attack
        // or its combo has just ended.
        m_flag = tdoattack.Get();
        if (m_flag) {
          vlookdir = Vector(0.0f, 0.0f, 0.0f);
          SCRIPT_ASK(vlookdir, Boss(*this), kConvertFromWorldSpaceMessage, PositionOf(*this, etarget.Get()));
          m_flag = vlookdir.Get().z > 0.0f;
        }
        if (m_flag) {
          m_immune = false;
          SCRIPT_ASK(m_immune, etarget.Get(), characterroot::kAnimationIsImmuneToAttacks, Boss(*this));
          m_flag = !m_immune;
        }
        if (m_flag) {
          m_time = false;
          SCRIPT_ASK(m_time, Property(kCombatBehavior).Get(), underbosscombat::kTimeToAttack);
          m_flag = m_time || Property(kAttackerFinishedCombo).Get();
        }
        if (m_flag) {
          m_prone = false;
          SCRIPT_ASK(m_prone, etarget.Get(), characterroot::kIsProne);
          // A target on the ground is spared until the last sighting of it prone during an attack
          // lies more than 4 s back. This limits the normal attack and the speech; the answer to a
          // finished combo does not depend on it.
          tallownormalattack = !m_prone || Now() - Property(kTargetProneTime).Get() > kProneForgetTime;
          if (!Property(kAttackerFinishedCombo).Get()) {
            if (tallownormalattack.Get()) {
              SetOf(*this, Boss(*this), kRootNextAttackTarget, etarget.Get());
              tdoit = IsAICharacter(*this, etarget.Get());
              if (Now() - Property(kLastHitTime).Get() > kPartnerFightTime && tdoit.Get()) {
                SCRIPT_CALL_FOR(m_entity, kGetPlayerControlledAttacker);
              }
              SetOf(*this, Boss(*this), kRootNextAttackTarget, etarget.Get());
              SCRIPT_SEND(WorldLibCombatOrchestrator(), combatorchestrator::kRegisterAttack, Boss(*this), EntityRef(Self()));
              SCRIPT_SEND(Boss(*this), characterroot::kAttackFast);
            }
          } else {
            // A finished combo is an opening, so it is answered with the full punishing sequence
            // and the hold on the attacker instead of the ordinary fast attack.
            SCRIPT_DO(Punish(etarget.Get(), true));
            SCRIPT_CALL_LATENT(StateStopAttacker, etarget.Get());
          }
          // After the attack decision.
          Property(kAttackerFinishedCombo) = false;
          if (tallownormalattack.Get()) {
            SCRIPT_CALL(animationlib::kSetAnimationEnum, AnimationCtrlOf(*this, Boss(*this)), kEnumOverrideAttackCombo, 0);
            SCRIPT_DO(SpeechTest(etarget.Get()));
          }
        }
      }
    }
    SCRIPT_WAIT_FRAME();
  }
  SCRIPT_END;
}

// JustAttacked is placed above this state, which stays alive underneath and continues its loop,
// with its cells intact, when the boss has recovered.
void StateActive::OnWhenAttacked(EntityRef eAttacker) { HANDLER_ENTER_STATE_ABOVE(StateActive, JustAttacked, eAttacker); }

// Hits are counted per attacker into blocks and then counter-attacks; a hit
// from behind, or from a hero's attack that cannot be broken, asks for a
// counter-attack later.
void StateActive::OnReactToAttack(EntityRef eAttacker) {
  HANDLER_CALL_FOR(tisattackerbehind, ailib::kIsPosBehind, PositionOf(*this, eAttacker), Boss(*this));
  tblockheroai = IsAICharacter(*this, eAttacker);
  const ScriptList<EntityRef> attackers = Property(kAttackerList).Get();
  if (tisattackerbehind.Get() || (!IsAICharacter(*this, eAttacker) && Of(*this, eAttacker, kRootUninterruptible) != 0)) {
    Property(kCounterAttack) = true;
    // The answer to a hit from behind or an unbreakable attack comes 3 s later, twice as long as
    // after a first ordinary hit. These hits return before the counting below, so they do not lead
    // to a block.
    Property(kCounterAttackTime) = Now() + kCounterFromBehind;
    iindex2 = attackers.Find(eAttacker);
    if (iindex2.Get() >= 0) Property(kAttackTimeList).Get()[iindex2.Get()] = Now();
    return;
  }
  Property(kForgetAttackersTime) = Now() + kForgetAfterHit;
  iindex = attackers.Find(eAttacker);
  if (iindex.Get() < 0) {
    attackers.PushBack(eAttacker);
    // The first hit is entered with a count of 0 and is not counted itself. It schedules a
    // counter-attack 1.5 s ahead, and the attacker is remembered for 3 s instead of 1 s, so a slow
    // second hit still finds its entry.
    Property(kAttackCountList).Get().PushBack(0);
    Property(kAttackTimeList).Get().PushBack(Now());
    iindex = attackers.Find(eAttacker);
    Property(kCounterAttack) = true;
    Property(kForgetAttackersTime) = Now() + kForgetAfterFirstHit;
    Property(kCounterAttackTime) = Now() + kCounterAfterFirstHit;
    return;
  }
  iattacks = Property(kAttackCountList).Get()[iindex.Get()].Get();
  const int32_t block = Property(kHitsBeforeBlock).Get();
  const int32_t threshold = Property(kHitsBeforeCounter).Get() + block - 1;
  if (iattacks.Get() < threshold) {
    Property(kAttackCountList).Get()[iindex.Get()] = iattacks.Get() + 1;
    // A second counted hit withdraws the scheduled counter-attack: from now on the number of hits
    // decides. With the default of 3 hits before a block, the block starts at a stored count of 2.
    Property(kCounterAttack) = false;
    if (iattacks.Get() >= block - 1) HANDLER_SEND(Boss(*this), characterroot::kBlockTimed, kBlockSeconds);
    return;
  }
  // Past the threshold the boss strikes back at once, unless its own animation is immune to being
  // broken; then the stored count stays as it is and the next hit tries again.
  if (tisattackerbehind.Get() || SpecialHandlingOf(*this, Boss(*this)) == kSpecialImmuneToBreakAttack) return;
  Property(kCounterAttack) = false;
  HANDLER_DO(CombatIdle());
  SetOf(*this, Boss(*this), kRootNextAttackTarget, eAttacker);
  // From phase 3 on the counter is the fast strike, before that the slow heavy one, so the early
  // phases leave the player more time.
  if (Property(kPhase).Get() >= 3) {
    HANDLER_DO(LockAndRegister(eAttacker));
    HANDLER_DO(FastStrike(eAttacker, true));
    SetHandledEnemy(*this, eAttacker);
  } else {
    HANDLER_DO(HeavyCounter(eAttacker));
  }
}

// --- RunBackToFlamePos.

// One frame of the walk to the jump point.
void RunBackToFlamePos::Walk() {
  const EntityRef boss = Boss(*this), jump = Property(kJumpPoint).Get();
  SetHandledEnemy(*this, EntityRef());
  const Vector at = PositionOf(*this, boss);
  // Moving less than the frame's duration means going slower than one unit per second: at 30
  // frames a second, less than 0.033 in a frame. The time is added up and not reset when the boss
  // moves again, so several short hold-ups count together.
  if (DistanceOf(at, vposlastframe.Get()) < FrameTime()) nstucktime = nstucktime.Get() + FrameTime();
  float heading = 0.0f, speed = 0.0f;
  if (nstucktime.Get() > kStuckTime) {
    // Stuck for long enough, the boss no longer asks the path finding and heads straight for the
    // jump point at full speed. The choice lasts for the rest of the walk because the stuck time
    // does not shrink.
    vdir = FlatUnit(PositionOf(*this, jump) - at);
    CallFor(heading, mathlib::kToHeading, vdir.Get());
    if (Abandoned()) return;
    Ask(speed, Definition(*this), aidef::kGetFullSpeed);
  } else {
    SetGoal(*this, PositionOf(*this, jump));
    CallFor(heading, mathlib::kToHeading, Of(*this, Brain(*this), kBrainVelocity));
    if (Abandoned()) return;
    Ask(speed, Definition(*this), Reachable(*this) ? aidef::kGetFullSpeed : aidef::kGetIdleSpeed);
  }
  if (Abandoned()) return;
  nheading = heading;
  nspeed = speed;
  Send(boss, characterroot::kSetMovement, heading, heading, speed);
  if (Abandoned()) return;
  vposlastframe = PositionOf(*this, boss);
}

// One frame inside the jump's interpolation window: the weapon let go of
// halfway (thrown forward and up while it lies still), the end of the jump
// moved from where the animation put it onto the flamer point.
void RunBackToFlamePos::InTheWindow() {
  const EntityRef boss = Boss(*this), point = Property(kFlamerPoint).Get();
  const EntityRef weapon = Of(*this, boss, kRootWeapon);
  // The middle of the window: for one from 0.4 to 0.8 the weapon is dropped once the play position
  // passes 0.6. It is remembered first, because after the drop the boss no longer leads to it.
  if (weapon.Get() && nplaypos.Get() > (nstartplaypos.Get() + nendplaypos.Get()) * 0.5f) {
    etmpweapon = weapon;
    Ask(m_dropped, boss, characterroot::kForceDropWeapon);
    if (Abandoned()) return;
  }
  if (etmpweapon.Get().Get()) {
    const EntityRef body = FirstActorOf(*this, etmpweapon.Get());
    vvel = Of(*this, body, kLinearVelocityProperty);
    // The throw is repeated on each frame until the body has a horizontal speed, since a body just
    // let go may not take the velocity at once. Once it moves, it is left to the physics.
    if (body.Get() && vvel.Get().x == 0.0f && vvel.Get().z == 0.0f) {
      Vector throwDir(0.0f, 0.0f, 0.0f);
      Ask(throwDir, boss, kConvertDirectionToWorldSpaceMessage, kDroppedWeaponVelocity);
      if (Abandoned()) return;
      vdir3 = throwDir;
      PropertyOf(body, kLinearVelocityProperty) = throwDir;
    }
  }
  // Done on the first frame of the window. The end point the animation chose must be captured
  // before it is overwritten below, as each frame interpolates from that original point and not
  // from the last result.
  if (!tinitendpointset.Get()) {
    tinitendpointset = true;
    vinitendpoint = PhysicsValue(*this, characterphysics::kWorldEndPos);
    vdir = FlatUnit(PositionOf(*this, point) - PositionOf(*this, boss));
    SetPhysicsValue(*this, characterphysics::kWorldEndOrient, FacingOf(vdir.Get()));
  }
  nfraction = WindowFraction(nplaypos.Get(), nstartplaypos.Get(), nendplaypos.Get());
  SetPhysicsValue(*this, characterphysics::kWorldEndPos, Lerp(vinitendpoint.Get(), PositionOf(*this, point), nfraction.Get()));
}

int RunBackToFlamePos::Body() {
  SCRIPT_BEGIN;
  qstartorient = Quat(0.0f, 0.0f, 0.0f, 1.0f);
  q = Quat(0.0f, 0.0f, 0.0f, 1.0f);
  q2 = Quat(0.0f, 0.0f, 0.0f, 1.0f);
  SCRIPT_CALL_FOR(m_mode, projectlib::kGetGameMode);
  // The minion wave is started for the time the boss spends on and around the platform, but not in
  // co-op. JumpOnCharacter stops it under the same condition.
  if (Property(kMinionWave).Get().Get() && m_mode != kCoopMode) SCRIPT_SEND(Property(kMinionWave).Get(), characterroot::kCharacterActivate);
  SetHitWarning(*this, 1);
  SetGoal(*this, PositionOf(*this, Property(kJumpPoint).Get()));
  // Set before the loop so that the first call of Walk compares against a point far away and adds
  // no stuck time.
  vposlastframe = kFarAway;
  nstucktime = 0.0f;
  ntimesincewander = 0.0f;
  while (DistanceBetween(*this, Boss(*this), Property(kJumpPoint).Get()) > kJumpPointReached) {
    // Wandering is tried only as long as the boss is not considered stuck; after that Walk steers
    // straight and a wander agent would pull it off its line.
    if (!(nstucktime.Get() > kStuckTime) && !Reachable(*this) && Now() - ntimesincewander.Get() > kWanderInterval) {
      SetAgent(*this, kWanderAgent);
      ntimesincewander = Now();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_DO(Walk());
    SCRIPT_WAIT_FRAME();
  }
  SetEnabled(*this, Property(kSidewalls).Get(), false);
  SCRIPT_SEND(AnimationCtrlOf(*this, Boss(*this)), animationctrl::kForceAnimAlways, kJumpOnPlatformState, -1.0f, -1.0f);
  tinitendpointset = false;
  // The window's ends are read from the state that was forced just above, so these questions have
  // to follow that send. They are positions on the animation's own scale, the same one that the
  // loop compares.
  SCRIPT_ASK(nstartplaypos, CurrentAnimStateOf(*this, Boss(*this)), animationstatevg::kGetEventPlaypos, kEventStartInterpolating, 1);
  SCRIPT_ASK(nendplaypos, CurrentAnimStateOf(*this, Boss(*this)), animationstatevg::kGetEventPlaypos, kEventEndInterpolating, 1);
  SetAnimationMode(*this);
  // The orientation at take-off is kept so that the turn below blends from a fixed start; blending
  // from the value written last would make the turn run ahead.
  qstartorient = PhysicsValue(*this, characterphysics::kWorldStartOrient);
  etmpweapon = EntityRef();
  // The loop has no exit of its own. The wobble-done event of the animation replaces this block
  // with StateFlameThrower.
  while (true) {
    nplaypos = 0.0f;
    SCRIPT_ASK(nplaypos, AnimationCtrlOf(*this, Boss(*this)), animationctrlvg::kGetMainStatePlaypos);
    if (nplaypos.Get() < nstartplaypos.Get()) {
      vdir2 = FlatUnit(PositionOf(*this, Property(kFlamerPoint).Get()) - PositionOf(*this, Boss(*this)));
      q = FacingOf(vdir2.Get());
      // The turn is spread over the time before the window: with a window starting at 0.4, a play
      // position of 0.1 gives a quarter of the turn. A window starting at 0 does not get here with
      // a position of 0 or more, and the fallback of 1 keeps the division valid.
      SetPhysicsValue(*this, characterphysics::kWorldStartOrient,
                      SlerpTo(qstartorient.Get(), q.Get(), nstartplaypos.Get() > 0.0f ? nplaypos.Get() / nstartplaypos.Get() : 1.0f));
      SCRIPT_SEND(PhysicsOf(*this, Boss(*this)), characterphysics::kSetWorldStartPosFromNextPosAndOrient);
    } else if (nplaypos.Get() <= nendplaypos.Get()) {
      SCRIPT_DO(InTheWindow());
    } else {
      SetPhysicsValue(*this, characterphysics::kWorldEndPos, PositionOf(*this, Property(kFlamerPoint).Get()));
      // The turn to the flamer point's own orientation waits for the landing event. Each frame
      // covers a fraction of the angle that is left, about 0.067 at 60 frames a second, so it
      // eases in towards the end.
      if (tdofinalturn.Get()) {
        q2 = SlerpTo(PhysicsValue(*this, characterphysics::kWorldEndOrient), Of(*this, Property(kFlamerPoint).Get(), kWorldOrientProperty),
                     kTurnRate * FrameTime());
        SetPhysicsValue(*this, characterphysics::kWorldEndOrient, q2.Get());
      }
    }
    SCRIPT_WAIT_FRAME();
  }
  SCRIPT_END;
}

void RunBackToFlamePos::OnJumpAnimPartDone(int32_t iEvent) {
  if (iEvent == kEventJumpOffLandDone) tdofinalturn = true;
  if (iEvent == kEventWobbleDone) HANDLER_REPLACE_BLOCK(RunBackToFlamePos, StateFlameThrower);
}

// --- StateFlameThrower.

int StateFlameThrower::Body() {
  SCRIPT_BEGIN;
  thasfired = false;
  // While this is null the boss faces the flamer point's direction. The handler below fills it
  // when the equip animation reaches its event, and from then on the loop turns the boss to that
  // target.
  ealigntarget = EntityRef();
  itaunts = 0;
  q = Quat(0.0f, 0.0f, 0.0f, 1.0f);
  SCRIPT_SEND(Property(kPhase4Platform).Get(), underbossplatform::kActivate);
  SetFlamerFlags(true, Property(kPhase4Platform).Get());
  {
    // The flamer point's forward axis (the orientation normalised).
    const Quat f = Of(*this, Property(kFlamerPoint).Get(), kWorldOrientProperty).GetNormalized();
    // Rotates the unit z axis by the quaternion; the identity gives (0, 0, 1). Normalising first
    // matters because the formula is right only for a quaternion of length one.
    vdir = Vector(2.0f * (f.x * f.z - f.w * f.y), 2.0f * (f.y * f.z + f.w * f.x), f.w * f.w - f.x * f.x - f.y * f.y + f.z * f.z);
  }
  SCRIPT_CALL_FOR(nheading, mathlib::kToHeading, vdir.Get());
  SCRIPT_SEND(Boss(*this), characterroot::kSetMovement, nheading.Get(), nheading.Get(), 0.0f);
  // The arrival line belongs to the first visit. Later visits have a step above 0 and announce
  // their bursts instead.
  if (Property(kPhase4Step).Get() == 0) SCRIPT_DO(Speak(*this, kSpeakFlamerArrival, Boss(*this)));
  SCRIPT_SEND(AnimationCtrlOf(*this, Boss(*this)), animationctrl::kForceAnimAlways, kEquipFlamerState, -1.0f, -1.0f);
  while (true) {
    {
      const EntityRef point = Property(kFlamerPoint).Get();
      Quat wanted = Of(*this, point, kWorldOrientProperty);
      if (ealigntarget.Get().Get()) {
        SetAnimationMode(*this);
        vdir = FlatUnit(PositionOf(*this, ealigntarget.Get()) - PositionOf(*this, Boss(*this)));
        q = FacingOf(vdir.Get());
        wanted = q.Get();
      }
      SetPhysicsValue(*this, characterphysics::kWorldEndOrient,
                      SlerpTo(PhysicsValue(*this, characterphysics::kWorldEndOrient), wanted, kTurnRate * FrameTime()));
    }
    // The flag can be found cleared when the physics has left animation mode. The start pose is
    // then taken from where the boss is now before the mode is set again, so the boss does not
    // snap back to an old start.
    if (!PhysicsValue(*this, characterphysics::kAbsTeleport)) {
      SCRIPT_SEND(PhysicsOf(*this, Boss(*this)), characterphysics::kSetWorldStartPosFromNextPosAndOrient);
      SetAnimationMode(*this);
    }
    // Written on each frame because the flamer point is attached to the moving platform; the boss
    // is carried along with it.
    SetPhysicsValue(*this, characterphysics::kWorldEndPos, PositionOf(*this, Property(kFlamerPoint).Get()));
    SCRIPT_WAIT_FRAME();
  }
  SCRIPT_END;
}

void StateFlameThrower::OnJumpAnimPartDone(int32_t iEvent) {
  // The same event that ended the jump onto the platform here marks the flamethrower as ready. It
  // is stopped before it is activated at the visual's nozzle, so a cycle left over from before
  // does not run on.
  if (iEvent == kEventWobbleDone) {
    HANDLER_SEND(Property(kFlameThrower).Get(), flamethrower::kStop);
    HANDLER_SEND(Property(kFlameThrower).Get(), flamethrower::kActivate, Of(*this, Of(*this, Boss(*this), kRootCharacterVisual), kVisualFlamerAttach));
  } else if (iEvent == kEventJumpOffLandDone) {
    EntityRef target;
    HANDLER_ASK(target, OwnPerception(*this), perception::kGetTarget);
    ealigntarget = target;
  }
}

// The first shot of a visit says so; every burst after the first visit's
// is announced.
void StateFlameThrower::OnFlamerStart() {
  // The first argument is true for the first burst of a visit, because the flag is set only after
  // the call and starts at false with each entry into this state.
  HANDLER_SEND(Property(kFlameThrower).Get(), flamethrower::kFire, !thasfired.Get(),
               Of(*this, Of(*this, Boss(*this), kRootCharacterVisual), kVisualFlamerAttach), Property(kFlamethrowerLight).Get(),
               Property(kFlamethrowerMuzzleLight).Get());
  if (Property(kPhase4Step).Get() > 0) HANDLER_DO(Speak(*this, kSpeakFlamerFire, Boss(*this)));
  thasfired = true;
}

// After 6 - step bursts the boss equips again; between them it taunts.
void StateFlameThrower::OnFlamerDone() {
  itaunts = itaunts.Get() + 1;
  // At step 0 the boss equips again after the sixth burst, since 6 is the first count above 5. At
  // step 3 the limit is 2 and the third burst does it, so the cycle gets shorter with each round.
  if (itaunts.Get() > kBurstsAtStepZero - Property(kPhase4Step).Get()) {
    itaunts = 0;
    HANDLER_SEND(AnimationCtrlOf(*this, Boss(*this)), animationctrl::kForceAnimAlways, kEquipFlamerState, -1.0f, -1.0f);
    return;
  }
  HANDLER_CALL_FOR(i, kRandIntegerBuiltin, 5);
  // The range is checked before the table is read; a draw that did not come through simply leaves
  // the boss silent.
  if (i.Get() >= 0 && i.Get() < 5) HANDLER_DO(Speak(*this, kFlamerTaunts[i.Get()], Boss(*this)));
}

void StateFlameThrower::OnBoxHit(bool, bool tLeft) {
  // The flame is stopped before the state is replaced, since the wobble has no handler for the
  // flamethrower's messages. The side of the hit box goes along and picks the wobble animation.
  HANDLER_SEND(Property(kFlameThrower).Get(), flamethrower::kStop);
  HANDLER_REPLACE_BLOCK(StateFlameThrower, UnderBossWobble, tLeft);
}

// --- UnderBossWobble.

int UnderBossWobble::Body() {
  SCRIPT_BEGIN;
  SCRIPT_DO(Speak(*this, kSpeakWobble, Boss(*this)));
  {
    const int32_t step = Property(kPhase4Step).Get();
    igameevent = step >= 1 && step <= 3 ? kPlatformHitEvent + step : kPlatformHitEvent;
  }
  SCRIPT_DO(Broadcast(*this, igameevent.Get()));
  ianim = tLeft.Get() ? kWobbleLeftState : kWobbleState;
  SCRIPT_SEND(AnimationCtrlOf(*this, Boss(*this)), animationctrl::kForceAnimAlways, ianim.Get(), -1.0f, -1.0f);
  // The start pose is reset after the new animation has been forced, so the wobble begins from the
  // boss's present place and not from the start of the earlier jump.
  SCRIPT_SEND(PhysicsOf(*this, Boss(*this)), characterphysics::kResetWorldStartPos);
  ntimer = 0.0f;
  while (true) {
    SetAnimationMode(*this);
    // Grows by 8 per second and stops at 1: at 60 frames a second it gains about 0.133 a frame and
    // is full after eight. The blend starts from the end position written last, so the pull gets
    // stronger quickly, and at 1 the boss is pinned to the moving point.
    ntimer = std::min(1.0f, ntimer.Get() + kPullBackRate * FrameTime());
    SetPhysicsValue(*this, characterphysics::kWorldEndPos,
                    Lerp(PhysicsValue(*this, characterphysics::kWorldEndPos), PositionOf(*this, Property(kFlamerPoint).Get()), ntimer.Get()));
    SCRIPT_WAIT_FRAME();
  }
  SCRIPT_END;
}

// Any event of the wobble animation: the jump, above the wobble.
void UnderBossWobble::OnJumpAnimPartDone(int32_t) {
  // Puts the boss exactly on the flamer point before the jump, so that it starts from there even
  // if the pull-back was not yet complete.
  SetPhysicsValue(*this, characterphysics::kWorldEndPos, PositionOf(*this, Property(kFlamerPoint).Get()));
  EntityRef target;
  HANDLER_ASK(target, OwnPerception(*this), perception::kGetTarget);
  // The perception's current target is passed as the wanted one. It may be null or stand outside
  // the arena; ChooseTarget deals with both.
  HANDLER_ENTER_STATE_ABOVE(UnderBossWobble, JumpOnCharacter, target);
}

// --- JumpOnCharacter.

// The landing target: the wanted hero when valid, else a random valid hero,
// else the jump point; the fourth jump always goes to the jump point.
void JumpOnCharacter::ChooseTarget() {
  etarget = EntityRef();
  if (IsPlayable(*this, eWantedTarget.Get())) {
    m_valid = false;
    CallFor(m_valid, kValidJumpTarget, eWantedTarget.Get());
    if (Abandoned()) return;
    if (m_valid) etarget = eWantedTarget.Get();
  }
  vtargetpos = Vector(0.0f, 0.0f, 0.0f);
  tgivingdamage = false;
  tmodifyposallowed = true;
  // Raised before the comparison, so the fourth jump sees 4 and is the final one. The event chosen
  // in Body and the health set up by StateActive after the landing both rely on the raised value,
  // so ChooseTarget has to run first and once per jump.
  Property(kPhase4Step) = Property(kPhase4Step).Get() + 1;
  if (Property(kPhase4Step).Get() == kFinalJump) {
    etarget = Property(kJumpPoint).Get();
  } else if (!etarget.Get().Get()) {
    const ScriptList<EntityRef> playable = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableCharacterList).Get();
    for (_forinlistvarindex0_ = 0; _forinlistvarindex0_.Get() < playable.Size(); _forinlistvarindex0_ = _forinlistvarindex0_.Get() + 1) {
      e = playable[_forinlistvarindex0_.Get()].Get();
      m_valid = false;
      CallFor(m_valid, kValidJumpTarget, e.Get());
      if (Abandoned()) return;
      if (m_valid) evalidtargets.Get().PushBack(e.Get());
    }
    // The draw is made only when there is a candidate, which keeps it away from an empty list. If
    // none is found the jump point serves as the landing place, so the target is set as long as
    // that node exists.
    if (evalidtargets.Get().Size() > 0) {
      int32_t draw = 0;
      CallFor(draw, kRandIntegerBuiltin, evalidtargets.Get().Size());
      if (Abandoned()) return;
      etarget = evalidtargets.Get()[draw].Get();
    }
    if (!etarget.Get().Get()) etarget = Property(kJumpPoint).Get();
  }
  ecurrenttarget = etarget.Get();
  vtargetpos = PositionOf(*this, ecurrenttarget.Get());
}

// The shock of the landing: every character the landing caught is damaged
// once, as soon as it stands within the damage radius; deleted ones and
// bodies of no character leave the list.
void JumpOnCharacter::Shock() {
  const EntityRef boss = Boss(*this);
  SetPhysicsValue(*this, characterphysics::kWorldEndPos, vtargetpos.Get());
  ndamdist = ndamdist.Get() + Property(kShockSpread).Get() * FrameTime();
  // Runs from the end to the start because entries are erased on the way: removing one shifts only
  // those already visited, so none is skipped.
  for (i = eaffectedcharacterlist.Get().Size() - 1; i.Get() >= 0; i = i.Get() - 1) {
    etempnode = eaffectedcharacterlist.Get()[i.Get()].Get();
    if (!etempnode.Get().Get()) {
      eaffectedcharacterlist.Get().Erase(i.Get());
      continue;
    }
    // The overlap may return a physics body whose owner is the node of interest. The owner is
    // taken when there is one, otherwise the node itself, and it must then turn out to be a
    // character's physics.
    const EntityRef owner = Of(*this, etempnode.Get(), kOwnerProperty);
    enode = owner.Get() ? owner : etempnode.Get();
    bool isPhysics = false;
    Ask(isPhysics, enode.Get(), kHasScriptMessage, "CharacterPhysics");
    if (Abandoned()) return;
    etargetcharacterroot = isPhysics ? PropertyOf(enode.Get(), characterphysics::kCharacterRoot).Get() : EntityRef();
    // The boss is never its own victim, and on the final jump the playable heroes are spared too.
    // Their entries are removed, so they are not looked at again.
    if (!etargetcharacterroot.Get().Get() || etargetcharacterroot.Get().Get() == boss.Get() ||
        (Property(kPhase4Step).Get() == kFinalJump && IsPlayable(*this, etargetcharacterroot.Get()))) {
      eaffectedcharacterlist.Get().Erase(i.Get());
      continue;
    }
    vdir2 = PositionOf(*this, etargetcharacterroot.Get()) - PositionOf(*this, boss);
    vdir2 = Vector(vdir2.Get().x, 0.0f, vdir2.Get().z);
    nlen = LengthOf(vdir2.Get());
    // A character too far away stays in the list and is tested again next frame, so one that comes
    // closer while the boss is still landing is hit then.
    if (!(nlen.Get() < Property(kDamageRadius).Get())) continue;
    int32_t pose = 0;
    // The base pose depends on the distance, and the call adapts it to the direction between the
    // boss and the victim, so the victim falls the right way.
    CallFor(pose, projectanimationlib::kDirectionManipulateDamage, nlen.Get() < Property(kKnockdownRadius).Get() ? kKnockdownPose : kHeavyPose,
            boss, etargetcharacterroot.Get());
    if (Abandoned()) return;
    damstruct.Get().iDamagePos() = pose;
    // The record is shared by the victims: one on top of the boss is not
    // pushed the previous victim's way.
    if (nlen.Get() > kPushBackMinDistance) {
      // A vector of length one, pointing horizontally from the boss to the victim. The division is
      // covered by the minimum distance tested above.
      damstruct.Get().vPushBackSpeed() = vdir2.Get() * (1.0f / nlen.Get());
      damstruct.Get().nPushBackTime() = kPushBackTime;
    } else {
      damstruct.Get().vPushBackSpeed() = Vector(0.0f, 0.0f, 0.0f);
      damstruct.Get().nPushBackTime() = 0.0f;
    }
    if (IsPlayable(*this, etargetcharacterroot.Get())) {
      // Changes the collision between the victim and the boss for 0.6 s, before the damage is
      // given, so that a hero right under the landing boss does not stay wedged against it.
      Send(WorldLibPhysicsSimulation(), physicssimulation::kSetSafeCharacterPhysicsCollisionGroups,
           PhysicsOf(*this, etargetcharacterroot.Get()), PhysicsOf(*this, boss), kSafeCollisionTime);
      if (Abandoned()) return;
    }
    bool taken = false;
    Ask(taken, etargetcharacterroot.Get(), characterroot::kGiveDamage, damstruct.Get());
    if (Abandoned()) return;
    // Erasing the entry is what makes the damage happen once: the shock runs on each frame until
    // the block is replaced.
    eaffectedcharacterlist.Get().Erase(i.Get());
  }
}

int JumpOnCharacter::Body() {
  SCRIPT_BEGIN;
  q = Quat(0.0f, 0.0f, 0.0f, 1.0f);
  ndamdist = kShockStart;
  SCRIPT_CALL_FOR(m_mode, projectlib::kGetGameMode);
  if (Property(kMinionWave).Get().Get() && m_mode != kCoopMode) SCRIPT_SEND(Property(kMinionWave).Get(), characterroot::kCharacterDeactivate);
  // Must come before the event below, as it raises the step from which the event is chosen.
  SCRIPT_DO(ChooseTarget());
  {
    const int32_t step = Property(kPhase4Step).Get();
    igameevent = step == 2 ? kSecondJumpEvent : step == 3 ? kThirdJumpEvent : step == kFinalJump ? kFinalJumpEvent : kFirstJumpEvent;
  }
  SCRIPT_DO(Broadcast(*this, igameevent.Get()));
  SCRIPT_SEND(AnimationCtrlOf(*this, Boss(*this)), animationctrl::kForceAnimAlways, kUnequipFlamerState, -1.0f, -1.0f);
  damstruct.Get().nDamage() = Property(kShockDamage).Get();
  damstruct.Get().eInflictor() = Boss(*this);
  while (true) {
    SetAnimationMode(*this);
    // The jump has three stages told apart by two flags. Until the interpolation event the target
    // is followed, during the window the end point is bent onto the last position seen, and after
    // the landing the shock is dealt. The flags are switched in the animation event handler.
    if (!tgivingdamage.Get() && tmodifyposallowed.Get()) {
      {
        const EntityRef target = ecurrenttarget.Get();
        bool isCharacter = false;
        if (target.Get()) Ask(isCharacter, target, kHasScriptMessage, "CharacterRoot");
        // A character is aimed at one unit above its position, while a plain node such as the jump
        // point is used as it stands. Since this stops with the first stage, a hero can still run
        // out from under the jump during the window.
        vtargetpos = PositionOf(*this, target) + (isCharacter ? kOneMetreUp : Vector(0.0f, 0.0f, 0.0f));
        vdir = FlatUnit(vtargetpos.Get() - PositionOf(*this, Boss(*this)));
        q = FacingOf(vdir.Get());
        SetPhysicsValue(*this, characterphysics::kWorldStartOrient,
                        SlerpTo(PhysicsValue(*this, characterphysics::kWorldStartOrient), q.Get(), kTurnRate * FrameTime()));
      }
      SCRIPT_SEND(PhysicsOf(*this, Boss(*this)), characterphysics::kSetWorldStartPosFromNextPosAndOrient);
    } else if (!tgivingdamage.Get()) {
      nplaypos = 0.0f;
      SCRIPT_ASK(nplaypos, AnimationCtrlOf(*this, Boss(*this)), animationctrlvg::kGetMainStatePlaypos);
      nfraction = WindowFraction(nplaypos.Get(), nstartplaypos.Get(), nendplaypos.Get());
      // Starts from the end point the animation had when the window opened, which was captured by
      // the handler, and reaches the target exactly at the window's end.
      SetPhysicsValue(*this, characterphysics::kWorldEndPos, Lerp(vinitendpoint.Get(), vtargetpos.Get(), nfraction.Get()));
    } else {
      SCRIPT_DO(Shock());
    }
    SCRIPT_WAIT_FRAME();
  }
  SCRIPT_END;
}

// The landing: the characters around the boss taken for the shock, the
// landing effect, and the players' rumble and camera shake by distance.
void JumpOnCharacter::Landing() {
  const EntityRef boss = Boss(*this);
  // Moves Body on to its third stage. The list is filled just below in the same handler, so the
  // shock's first pass already finds the characters that were caught.
  tgivingdamage = true;
  ScriptFunctionLocal<ScriptList<EntityRef>> caught;
  Ask(caught, WorldLibPhysicsSimulation(), kCheckSphereOverlapMessage, PositionOf(*this, PhysicsOf(*this, boss)),
      Property(kDamageRadius).Get(), kOverlapSheetMask, -1, -1);
  eaffectedcharacterlist = caught.Get();
  if (Abandoned()) return;
  vposition = PositionOf(*this, boss);
  ScriptFunctionLocal<EffectInstance> effect;
  Ask(effect, EffectsLibEffectCtrl(), effectctrl::kStartEffectById, kLandEffect, Of(*this, EntityRef(Self()), kLogicalParentProperty),
      vposition.Get(), Of(*this, boss, kWorldOrientProperty), boss, 0.0f);
  if (Abandoned()) return;
  const ScriptList<EntityRef> playable = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableCharacterList).Get();
  for (_forinlistvarindex0_2 = 0; _forinlistvarindex0_2.Get() < playable.Size(); _forinlistvarindex0_2 = _forinlistvarindex0_2.Get() + 1) {
    e2 = playable[_forinlistvarindex0_2.Get()].Get();
    const EntityRef player = Of(*this, e2.Get(), kRootPlayerCtrl);
    // Heroes without a player have no controller to rumble and no camera to shake.
    if (!player.Get()) continue;
    float d = DistanceBetween(*this, e2.Get(), boss);
    d = d < kViolenceNear ? kViolenceNear : (d > kViolenceFar ? kViolenceFar : d);
    // The distance was limited to 3 to 10 above, so the result cannot be negative; a player 8 away
    // gets 0.3. The camera shake uses a fifth of this strength.
    nviolence = std::min(1.0f, (kViolenceFar - d) * kViolencePerMetre);
    Send(player, playerctrl::kDoRumbleEffect, kRumbleTime, nviolence.Get(), true);
    if (Abandoned()) return;
    EntityRef camera;
    Ask(camera, player, playerctrl::kGetCamera);
    if (Abandoned()) return;
    Send(camera, cameractrl::kStartShake, kShakeTime, nviolence.Get() * kShakeForce, kShakeTimeFactor);
    if (Abandoned()) return;
  }
}

void JumpOnCharacter::OnJumpAnimPartDone(int32_t iEvent) {
  const EntityRef state = CurrentAnimStateOf(*this, Boss(*this));
  if (iEvent == kEventStartInterpolating) {
    // Both ends of the window are read at the moment it opens, while the jump is the current
    // state. Following the target stops here and the animation's end point is kept for the blend.
    HANDLER_ASK(nstartplaypos, state, animationstatevg::kGetEventPlaypos, kEventStartInterpolating, 1);
    HANDLER_ASK(nendplaypos, state, animationstatevg::kGetEventPlaypos, kEventEndInterpolating, 1);
    tmodifyposallowed = false;
    vinitendpoint = PhysicsValue(*this, characterphysics::kWorldEndPos);
  } else if (iEvent == kEventEndInterpolating) {
    HANDLER_DO(Landing());
  } else if (iEvent == kEventJumpOffLandDone) {
    // After the landing the boss fights on the ground. StateActive's set-up uses the raised step
    // to give it the health of this step, and the end of that step leads back to the flame
    // position.
    HANDLER_REPLACE_BLOCK(JumpOnCharacter, StateActive);
  }
}

}  // namespace underbossphase1

Script* RegisterUnderbossPhase1Script(int moduleIndex) {
  using namespace underbossphase1;
  using R = Root;
  using A = StateActive;
  using F = StateFleeToJumpPoint;
  using SA = StateStopAttacker;
  using J = JustAttacked;
  using RB = RunBackToFlamePos;
  using FT = StateFlameThrower;
  using W = UnderBossWobble;
  using JC = JumpOnCharacter;
  using D = UnderBossDeath;
  // Each state block is followed by the handlers that serve it, so a handler has to stay in its
  // state's group. The same message can appear in several groups: the box query is answered with
  // false by the root and with true by StateFlameThrower.
  return RegisterScriptModule<UnderbossPhase1>(
      ScriptModuleHeader("UnderbossPhase1", moduleIndex).Base("Node").Parent("Behavior"),
      {
          Override(RootBlock<R>()),                                                       // 0
          Override(On<&R::OnInit>(behavior::kInit)),                                      // 1
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),                              // 3
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),                    // 15
          On<&R::OnAttackAnimationStated>(underbosscombat::kAttackAnimationStated),       // 24
          On<&R::OnFalse>(kBoxCanBeHit),                                                  // 25
          On<&R::OnFalse>(kGetDebugProgress),                                             // 26
          On<&R::OnHitBy>(behaviorhandler::kHitBy),                                       // 27
          StateBlock<F>("StateFleeToJumpPoint", kAccessPrivate),                          // 28
          On<&F::OnLostFocus>(behavior::kLostFocus),                                      // 29
          On<&F::OnReactToAttack>(behavior::kReactToAttack),                              // 30
          On<&F::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),                      // 31
          On<&F::OnIsAttackSuccessful>(behavior::kIsAttackSuccessful),                    // 32
          On<&F::OnJumpAnimPartDone>(characterrootlogic::kJumpAnimPartDone),              // 33
          StateBlock<A>("StateActive", kAccessPrivate),                                   // 34
          On<&A::OnLostFocus>(behavior::kLostFocus),                                      // 35
          On<&A::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),                      // 36
          On<&A::OnWhenAttacked>(behavior::kWhenAttacked),                                // 37
          On<&A::OnRecieveAnimSupportEvent>(characterrootlogic::kRecieveAnimSupportEvent),  // 38
          On<&A::OnJumpAnimPartDone>(characterrootlogic::kJumpAnimPartDone),              // 39
          On<&A::OnAttackerFinishedCombo>(behaviorhandler::kAttackerFinishedCombo),       // 40
          On<&A::OnAttackerFailedCombo>(behaviorhandler::kAttackerFailedCombo),           // 41
          On<&A::OnDelay>(behaviorhandler::kDelay),                                       // 42
          On<&A::OnReactToAttack>(behavior::kReactToAttack),                              // 43
          StateBlock<SA>("StateStopAttacker", kAccessPrivate),                            // 44
          On<&SA::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),                     // 45
          On<&SA::OnWhenAttacked>(behavior::kWhenAttacked),                               // 46
          StateBlock<J>("JustAttacked", kAccessPrivate),                                  // 47
          On<&J::OnAttackerFinishedCombo>(behaviorhandler::kAttackerFinishedCombo),       // 48
          On<&J::OnDelay>(behaviorhandler::kDelay),                                       // 49
          On<&J::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),                      // 50
          On<&J::OnWhenAttacked>(behavior::kWhenAttacked),                                // 51
          StateBlock<RB>("RunBackToFlamePos", kAccessPrivate),                            // 52
          On<&RB::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),                     // 53
          On<&RB::OnJumpAnimPartDone>(characterrootlogic::kJumpAnimPartDone),             // 54
          On<&RB::OnDebugTeleportToPhase4>(underbosscombat::kDebugTeleportToPhase4),      // 55
          StateBlock<FT>("StateFlameThrower", kAccessPrivate),                            // 56
          On<&FT::OnLostFocus>(behavior::kLostFocus),                                     // 57
          On<&FT::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),                     // 58
          On<&FT::OnBoxCanBeHit>(kBoxCanBeHit),                                           // 59
          On<&FT::OnBoxHit>(kBoxHit),                                                     // 60
          On<&FT::OnFlamerStart>(characterrootlogic::kFlamerStart),                       // 61
          On<&FT::OnFlamerStop>(characterrootlogic::kFlamerStop),                         // 62
          On<&FT::OnFlamerDone>(characterrootlogic::kFlamerDone),                         // 63
          On<&FT::OnJumpAnimPartDone>(characterrootlogic::kJumpAnimPartDone),             // 64
          StateBlock<W>("UnderBossWobble", kAccessPrivate),                               // 65
          On<&W::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),                      // 66
          On<&W::OnJumpAnimPartDone>(characterrootlogic::kJumpAnimPartDone),              // 67
          StateBlock<JC>("JumpOnCharacter", kAccessPrivate),                              // 68
          On<&JC::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),                     // 69
          On<&JC::OnJumpAnimPartDone>(characterrootlogic::kJumpAnimPartDone),             // 70
          StateBlock<D>("UnderBossDeath", kAccessPrivate),                                // 71
          On<&D::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),                      // 72
          On<&D::OnJumpAnimPartDone>(characterrootlogic::kJumpAnimPartDone),              // 73
          Function(kGetPlayerControlledAttacker, kGetPlayerControlledAttackerLocals, kAccessPrivate),  // 74
          Function(kValidJumpTarget, kValidJumpTargetLocals, kAccessPrivate),             // 75
      });
}
