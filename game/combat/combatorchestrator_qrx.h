/*
 * Declares the typed interface between the combat scripts: records for the combat tables, handles
 * for module properties, and message constants that pair a C++ signature with its script text. The
 * faction tables hold AiInfo slots, which refer to one another by DbIndex and carry the AttackInfo
 * records of attacks aimed at their character. Messages identify characters by root entity
 * instead, and none of them takes or returns a DbIndex. The property handles are only declared
 * here, while the messages are complete constants.
 */
#pragma once
// CombatOrchestrator (module 126): one per level, published in WorldLib's
// g_eCombatOrchestrator. It keeps a table per faction of the characters in
// combat, who has locked whom as a target, and the attacks on each
// character that wait for permission or are under way; once a frame it
// grants the waiting attacks on the heroes one at a time.
// CombatOrchestratorParameters (module 125) pushes the tuning values.
#include "game/common/stublibraries.h"
#include "game/enemyai/perception_qrx.h"
#include "game/gamemodules.h"

// A character inside the orchestrator: (faction, slot); (-1, -1) names none.
struct DbIndex : ScriptStruct<DbIndex> {
  static constexpr const char* kTypeName = "DbIndex";
  // Takes the faction constants below: 0, 1 or 2. Zero is the ally faction, so "none" has to be -1
  // and cannot be tested for as zero.
  SCRIPT_FIELD(int32_t, iFaction);
  // Position within that faction's table, so it means nothing without iFaction: (1, 3) and (0, 3)
  // are different characters.
  SCRIPT_FIELD(int32_t, iIndex);
};
// One attack on a target, waiting or under way.
struct AttackInfo : ScriptStruct<AttackInfo> {
  static constexpr const char* kTypeName = "AttackInfo";
  // The record is stored with the target, so the attacking character has to be named here.
  SCRIPT_FIELD(EntityRef, eAttacker);
  // A separate entity from the attacker: permission and break-off messages go to the attack's
  // behaviour, not to the character.
  SCRIPT_FIELD(EntityRef, eBehavior);
  SCRIPT_FIELD(float, nAnimationStartTime);
  // Kept apart from nAnimationStartTime because being granted an attack and starting its animation
  // are two separate moments.
  SCRIPT_FIELD(float, nGrantedRequestStartTime);
  SCRIPT_FIELD(bool, tIsNormalAttack);
};
// One slot of a faction table.
struct AiInfo : ScriptStruct<AiInfo> {
  static constexpr const char* kTypeName = "AiInfo";
  SCRIPT_FIELD(EntityRef, eCharacterRoot);
  // Not a flag, despite its name: it is the slot of the locked target, or (-1, -1) without one.
  SCRIPT_FIELD(DbIndex, isAttacking);
  SCRIPT_FIELD(float, nActivityTimer);
  SCRIPT_FIELD(float, nTargetLockTimer);
  SCRIPT_FIELD(float, nForceTargetLockTimer);
  // Attacks aimed at this character, not made by it; the same goes for waitingToAttack.
  SCRIPT_FIELD(ScriptList<AttackInfo>, currentAttacks);
  SCRIPT_FIELD(ScriptList<AttackInfo>, waitingToAttack);
  // The reverse of isAttacking, so both sides must change together. If enemy slot 2 locks ally
  // slot 0, the enemy's isAttacking is (0, 0) and the ally's list holds (1, 2). The links are
  // positions, so moving a slot would make them name another character.
  SCRIPT_FIELD(ScriptList<DbIndex>, isAttackedBy);
  SCRIPT_FIELD(float, nAttackCoolDownTimeStamp);
};

// Empty because Property comes from the base; passing the struct to its own base gives each module
// a separate base type.
struct CombatOrchestrator : ScriptModule<CombatOrchestrator> {};
struct CombatOrchestratorParameters : ScriptModule<CombatOrchestratorParameters> {};

namespace combatorchestrator {

const int kModuleIndex = 126;
const int kParametersModuleIndex = 125;

// The properties others read by name.
extern const CombatOrchestrator::Property<bool> kDebug;                     // 0
// The trailing numbers skip 1, so they cannot be worked out by counting the declarations.
extern const CombatOrchestrator::Property<float> kEngagementDist;           // 2
extern const CombatOrchestrator::Property<int32_t> kPrevFrameCounter;       // 3
extern const CombatOrchestrator::Property<int32_t> kFrameCounter;           // 4
extern const CombatOrchestrator::Property<int32_t> kMax2ndaryRunners;       // 5
extern const CombatOrchestrator::Property<float> kAttackCoolDown;           // 6
extern const CombatOrchestrator::Property<int32_t> kMaxNumberOfAttacks;     // 7
extern const CombatOrchestrator::Property<float> kAttackFrequency;          // 8
extern const CombatOrchestrator::Property<float> kIdleTime;                 // 9
extern const CombatOrchestrator::Property<float> kGrantValidityTime;        // 10
// The outer list is by faction and the inner one by slot, so DbIndex (1, 3) means slot 3 of the
// enemy table.
extern const CombatOrchestrator::Property<ScriptList<ScriptList<AiInfo>>> kFactionTables;  // 11

// AIAGENTFACTION.
const int32_t kAllyFaction = 0;
// These values serve both as DbIndex.iFaction and as the iFaction argument of messages, so
// renumbering them affects both.
const int32_t kEnemyFaction = 1;
const int32_t kNeutralFaction = 2;

// The function type and the text state the same signature twice and must be changed together:
// EntityRef is entity, int32_t integer, float number, bool truth, and ScriptList list(...). A
// result follows the colon, so bool(EntityRef) ends in ":truth", while void has no suffix.
template <typename S>
using Msg = ScriptMessage<S>;
// What the orchestrator answers.
constexpr Msg<void(EntityRef)> kSetParameters{"command_set_parameters(e:entity)"};
// Pausing takes no character, so it applies to the orchestrator as a whole.
constexpr Msg<void()> kPauseAttack{"command_pause_attack"};
constexpr Msg<void()> kUnpauseAttack{"command_unpause_attack"};
constexpr Msg<bool()> kIsPausing{"command_is_pausing:truth"};
constexpr Msg<void(EntityRef)> kRegisterSelf{"command_register_self(eCharacterRoot:entity)"};
constexpr Msg<void(EntityRef)> kUnregisterSelf{"command_unregister_self(eCharacterRoot:entity)"};
constexpr Msg<void(EntityRef)> kRemoveIsAttacking{"command_remove_is_attacking(eCharacterRoot:entity)"};
constexpr Msg<void(EntityRef)> kReleaseAttackers{"command_release_attackers(eCharacterRoot:entity)"};
constexpr Msg<bool(EntityRef)> kAcquireTarget{"command_acquire_target(eCharacterRoot:entity):truth"};
constexpr Msg<EntityRef(EntityRef, ScriptList<EnemyStruct>)> kChooseTarget{
    "command_choose_target(eCharacterRoot:entity,KnownEnemyList:list(EnemyStruct)):entity"};
// Same shape as command_lock_target, but a distinct request; AiInfo likewise has a separate timer
// for forced locks.
constexpr Msg<bool(EntityRef, EntityRef)> kForceLockTarget{
    "command_force_lock_target(eCharacterRoot:entity,eTargetCharacterRoot:entity):truth"};
constexpr Msg<bool(EntityRef, EntityRef)> kLockTarget{"command_lock_target(eCharacterRoot:entity,eTargetCharacterRoot:entity):truth"};
constexpr Msg<EntityRef(EntityRef)> kGetTarget{"command_get_target(eCharacterRoot:entity):entity"};
constexpr Msg<bool(EntityRef)> kChangeTarget{"command_change_target(eCharacterRoot:entity):truth"};
// Returns void: the characters are delivered through the list the caller passes in, as with
// command_get_attackers.
constexpr Msg<void(int32_t, ScriptList<EntityRef>)> kGetFaction{"command_get_faction(iFaction:integer,returnList:list(entity))"};
constexpr Msg<void(EntityRef, ScriptList<EntityRef>)> kGetAttackers{
    "command_get_attackers(eCharacterRoot:entity,returnList:list(entity))"};
constexpr Msg<int32_t(EntityRef)> kGetNumberOfAttackers{"command_get_number_of_attackers(eCharacterRoot:entity):integer"};
constexpr Msg<int32_t(EntityRef)> kGetNumberOfActiveAttackers{
    "command_get_number_of_active_attackers(eCharacterRoot:entity):integer"};
constexpr Msg<int32_t(EntityRef)> kGetNumberOfCurrentAttacks{
    "command_get_number_of_current_attacks(eCharacterRoot:entity):integer"};
constexpr Msg<bool(EntityRef)> kIsInEngagementZone{"command_is_in_engagement_zone(eCharacterRoot:entity):truth"};
constexpr Msg<bool(EntityRef)> kIsInMeleeZone{"command_is_in_melee_zone(eCharacterRoot:entity):truth"};
constexpr Msg<bool(EntityRef)> kHasKnownEnemies{"command_has_known_enemies(eCharacterRoot:entity):truth"};
constexpr Msg<bool(EntityRef)> kIsInCombat{"command_is_in_combat(eCharacterRoot:entity):truth"};
constexpr Msg<void(int32_t)> kRegisterLeader{"command_register_leader(iFaction:integer)"};
constexpr Msg<void(int32_t)> kUnregisterLeader{"command_unregister_leader(iFaction:integer)"};
constexpr Msg<bool(int32_t)> kLeaderPresent{"command_leader_present(iFaction:integer):truth"};
constexpr Msg<bool(EntityRef)> kHasRequestedAttack{"command_has_requested_attack(eCharacterRoot:entity):truth"};
// Names the attacker and its behaviour but no target; the target is found in the attacker's
// isAttacking, so a lock matters before a request.
constexpr Msg<void(EntityRef, EntityRef)> kRequestAttack{"command_request_attack(eCharacterRoot:entity,eBehavior:entity)"};
constexpr Msg<void(EntityRef)> kRemoveAttackRequest{"command_remove_attack_request(eCharacterRoot:entity)"};
constexpr Msg<void(EntityRef, EntityRef)> kRegisterAttack{
    "command_register_attack(eAttackerCharacterRoot:entity,eAttackBehavior:entity)"};
constexpr Msg<float(EntityRef)> kGetAttackCoolDownTimestamp{
    "command_get_attack_cool_down_timestamp(eCharacterRoot:entity):number"};
constexpr Msg<void(EntityRef, EntityRef)> kAttackAnimationStated{
    "command_attack_animation_stated(eCharacterRoot:entity,eAnimState:entity)"};
constexpr Msg<void(EntityRef)> kCharacterInRepelAttactersAnimation{
    "command_character_in_repel_attacters_animation(eCharacterRoot:entity)"};
constexpr Msg<bool(EntityRef)> kIsPerformingACombo{"command_is_performing_a_combo(eCharacterRoot:entity):truth"};
constexpr Msg<void(EntityRef)> kRegisterCombo{"command_register_combo(eCharacterRoot:entity)"};
constexpr Msg<void(EntityRef)> kComboChainEnded{"command_combo_chain_ended(eCharacterRoot:entity)"};
// Travels the other way from its neighbours: the orchestrator sends it to an attack's behaviour as
// permission to go ahead.
constexpr Msg<void()> kMayAttack{"command_may_attack"};
constexpr Msg<void(int32_t, EntityRef, int32_t, float, EntityRef)> kGameEvent{
    "command_game_event(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};
constexpr Msg<void(EntityRef, int32_t)> kFillDebugView{"command_fill_debug_view(eTextBox:entity,iIndentation:integer)"};
constexpr Msg<void()> kPrintOrchestrator{"coammand_print_orchestrator"};
// What the orchestrator tells an attack's behaviour beside command_may_attack.
constexpr Msg<void()> kBehaviorAttackAnimationStated{"command_attack_animation_stated"};
// Like the other messages to a behaviour, it has no arguments, since the receiving entity already
// identifies the attack.
constexpr Msg<void()> kBreakOffAttack{"command_break_off_attack"};
constexpr Msg<void()> kTaunt{"command_taunt"};

}  // namespace combatorchestrator

namespace combatorchestratorparameters {
// Several names also exist in the combatorchestrator namespace under other numbers:
// kAttackCoolDown is 3 here but 6 there, and kDebug is 1 here but 0 there. Qualify the names, and
// never carry a number across.
extern const CombatOrchestratorParameters::Property<bool> kTrigFromStart;        // 0
extern const CombatOrchestratorParameters::Property<bool> kDebug;                // 1
extern const CombatOrchestratorParameters::Property<float> kEngagementDist;      // 2
extern const CombatOrchestratorParameters::Property<float> kAttackCoolDown;      // 3
extern const CombatOrchestratorParameters::Property<int32_t> kMaxNumberOfAttacks;  // 4
extern const CombatOrchestratorParameters::Property<float> kAttackFrequency;     // 5
extern const CombatOrchestratorParameters::Property<float> kIdleTime;            // 6
// Carries no tuning values itself; those are held in the properties above.
constexpr ScriptMessage<void()> kTrig{"command_trig"};
}  // namespace combatorchestratorparameters
