#pragma once
// CombatPartner (module 349): the combat analyser of the partner hero, the
// child of Partner that has the focus in combat. It creates three fighting
// behaviours (attack-kill, crowd control, help) as its own children and
// keeps one of them in focus, chosen by the kill-versus-crowd-control
// tuning, the attackers on both heroes and a re-choice timer; the partner
// in trouble always gets help. It owns the hero's target and the pacing of
// his attacks: the children ask it whether an attack is due, whether they
// may attack a target and have it issue the normal attacks. Incoming attacks
// become a counter-attack, a dodge or a block.
#include "game/enemyai/behavior_qrx.h"

struct CombatPartner : ScriptModule<CombatPartner, Behavior> {};

namespace combatpartner {

const int kModuleIndex = 349;

extern const CombatPartner::Property<EntityRef> kPartner;                   // 6
extern const CombatPartner::Property<EntityRef> kPartnerPerception;         // 7
extern const CombatPartner::Property<EntityRef> kCurrentBehavior;           // 8
extern const CombatPartner::Property<EntityRef> kAttackKillTargetBehavior;  // 9
extern const CombatPartner::Property<EntityRef> kCrowdControlBehavior;      // 10
extern const CombatPartner::Property<EntityRef> kCombatHelpBehavior;        // 11
extern const CombatPartner::Property<float> kAttackTimer;                   // 12
extern const CombatPartner::Property<float> kSwitchTimer;                   // 13
extern const CombatPartner::Property<float> kSwitch;                        // 14
extern const CombatPartner::Property<bool> kForceBlock;                     // 15
extern const CombatPartner::Property<float> kForceBlockTime;                // 16

// What the fighting children ask of their analyser.
template <typename S>
using Msg = ScriptMessage<S>;
constexpr Msg<bool()> kTimeToAttack{"command_time_to_attack:truth"};
constexpr Msg<void(EntityRef)> kIssueNormalAttack{"command_issue_normal_attack(eRegistratorBehavior:entity)"};
constexpr Msg<void()> kAttackAnimationStated{"command_attack_animation_stated"};
constexpr Msg<bool()> kSelectNewTarget{"command_select_new_target:truth"};
constexpr Msg<bool(EntityRef)> kMayAttackPartnersTarget{"command_may_attack_partners_target(eTarget:entity):truth"};
constexpr Msg<void()> kDebugTacticalInformation{"command_debug_tactical_information"};
constexpr Msg<void()> kForceBlockMessage{"command_force_block"};
constexpr Msg<void(Vector, EntityRef)> kNearbyViolence{"command_nearby_violence(vPos:vector,eAttacker:entity)"};

// How long a block holds once the reaction chose it.
const float kForceBlockSeconds = 2.0f;

}  // namespace combatpartner
