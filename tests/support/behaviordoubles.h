#pragma once
// The behaviour doubles of the game modules' kit, for the behaviours the
// written modules create while those are not written: the basic children of
// the enemy behaviour BehaviorIdle (340), BehaviorBrainlessAutotarget (354),
// ChaseEnemy (345) and hangback (338); its attack, leader, return and
// follow-pivot children are the written ones. The partner's idle (340) and
// follow-partner (351) children and the combat analyser's three fighting
// children (UseCombatChildDoubles); they also log
// command_init_partner_info. They run from command_got_focus to
// command_lost_focus (or until a test sets their running flag false) and log
// what they are told into characterrootdoubles::Log() as
// "<script>: <message>(<arguments>)". They derive from the written Behavior
// (its member table, its command_init setting the four references) and
// answer command_is_behavior_running and command_is_running from their
// running flag and command_check_preconditions from theirs.
class Entity;
class GameModuleKit;

namespace behaviordoubles {

// Registers the doubles of the enemy's four basic children (none without
// basics), strict, before kit.Start().
void UseEnemyChildDoubles(GameModuleKit& kit, bool basics = true);
// Registers the doubles of the partner's idle and follow-partner children,
// strict, before kit.Start().
void UsePartnerChildDoubles(GameModuleKit& kit);
// An entity the child sends command_lost_focus whenever it is asked
// command_check_preconditions ("behaviorDoubleInterrupt"; none at first).
void SetInterrupt(GameModuleKit& kit, Entity* child, Entity* owner);
// Registers the doubles of the combat analyser's fighting children
// (AttackKillTargetPartner 356, CrowdControlPartner 350, CombatHelpPartner
// 357), strict, before kit.Start().
void UseCombatChildDoubles(GameModuleKit& kit);
// A child's running flag ("behaviorDoubleRunning") and what it was given
// ("behaviorDoubleTarget": the pivot;
// "behaviorDoubleDistance", "behaviorDoubleAlign").
bool IsRunning(GameModuleKit& kit, Entity* child);
void SetRunning(GameModuleKit& kit, Entity* child, bool running);
// What command_check_preconditions answers ("behaviorDoublePreconditions", false at first).
void SetPreconditions(GameModuleKit& kit, Entity* child, bool hold);

}  // namespace behaviordoubles
