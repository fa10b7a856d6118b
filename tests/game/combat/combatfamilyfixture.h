#pragma once
// The world the partner's fighting behaviours (CombatHelpPartner,
// AttackKillTargetPartner, CrowdControlPartner) are tested in: the hero and
// his partner as written CharacterRoots with written brains, behaviour
// handlers and Perceptions (never started, and their tactical bits never
// refreshed: known enemies, bits, targets and reachability are what the
// test writes), the hero's
// PartnerDef and a written Partner root behaviour that names the partner;
// the combat analyser above the behaviours is the written CombatPartner,
// set up on the hero: the behaviours under test are the children it makes.
// It never combos and always attacks fast (the definition's chances), and
// waits kAttackInterval between attacks. The orchestrator, logic and speech
// are the kit's recording doubles.
#include <string>
#include <vector>

#include "kernel/script/entity/entity.h"
#include "tests/support/enemyaifixture.h"

class CombatFamilyFixture : public EnemyAIFixture {
protected:
  // Binary-exact frames: world times compare exactly.
  static constexpr float kTick = 0.125f;
  // The global idle speed; walk 0.5, full 1.0 and melee 4.5 m are the
  // global defaults, attack distance 3 and minimum distance 1 the
  // definition's.
  static constexpr float kIdleSpeed = 0.125f;
  // The definition's time between attacks (minimum and maximum alike).
  static constexpr float kAttackInterval = 2.5f;

  // Starts the world and makes the heroes, their definitions and the
  // analyser; false when the kit did not start.
  bool StartFamily();
  // A character in play at a position with its own brain, handler and
  // Perception, of character type.
  Entity* Character(const std::string& name, const Vector& at, int32_t type);
  // An enemy of the heroes at a position (type 7).
  Entity* Enemy(const std::string& name, const Vector& at) { return Character(name, at, 7); }
  // The analyser's fighting child of script, named after it.
  Entity* Fighter(const char* script);
  // The analyser's attack pacing: an attack is due (timer 0) or not (far
  // future).
  void AttackDue() { Set(m_analyser, "_nAttackTimer", 0.0f); }
  void NoAttackDue() { Set(m_analyser, "_nAttackTimer", 1.0e9f); }
  // The analyser refuses an enemy that fights the partner (the orchestrator
  // says so) in melee in front of him (the partner's Perception says so);
  // Allow ends the fight with the partner.
  void Refuse(Entity* enemy);
  void Allow(Entity* enemy);
  Entity* PerceptionOf(Entity* character);
  // A known enemy of the character's Perception with its tactical bits.
  void Knows(Entity* character, Entity* enemy, int32_t bits, bool seesMe = false);
  void Forget(Entity* character);
  void SetTarget(Entity* character, Entity* target);
  // The orchestrator's answers: the attackers it lists, whether a lock
  // succeeds, a count.
  void Attackers(const std::vector<Entity*>& attackers);
  void LockAnswer(bool locked);
  // A combo string of items of these kinds.
  Entity* Combo(const char* name, const std::vector<int32_t>& kinds);
  void Frame() { m_kit->Step(kTick); }
  void Frames(int n) { m_kit->StepFrames(n, kTick); }
  // The attack orders the hero's logic got, the speech.
  Lines Orders();
  Lines Said() { return LogContaining("speak: command_add_speak_event_based_on_enum"); }
  // The normal attacks the analyser issued: the attack it registered for a
  // behaviour with the orchestrator, each followed by the fast attack order.
  Lines NormalAttacksIssued();
  std::string Text(Entity* e, const char* name) { return Kit().TextProperty(e, name); }

  Entity* m_heroDef = nullptr;
  Entity* m_def = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_other = nullptr;
  Entity* m_analyser = nullptr;
  Entity* m_root = nullptr;
};
