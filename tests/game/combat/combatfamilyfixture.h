#pragma once
// The world the partner's fighting behaviours (CombatHelpPartner,
// AttackKillTargetPartner, CrowdControlPartner) are tested in: the hero and
// his partner as written CharacterRoots with written brains, behaviour
// handlers and Perceptions (never started, and their tactical bits never
// refreshed: known enemies, bits, targets and reachability are what the
// test writes), the hero's
// PartnerDef and a written Partner root behaviour that names the partner;
// the combat analyser above the behaviour is the kit's CombatPartner double
// (its "_nAttackTimer" and refused list), the orchestrator, logic and speech
// the kit's recording doubles.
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

  // Starts the world and makes the heroes, their definitions and the
  // analyser; false when the kit did not start.
  bool StartFamily();
  // A character in play at a position with its own brain, handler and
  // Perception, of character type.
  Entity* Character(const std::string& name, const Vector& at, int32_t type);
  // An enemy of the heroes at a position (type 7).
  Entity* Enemy(const std::string& name, const Vector& at) { return Character(name, at, 7); }
  // The fighting behaviour of script, below the analyser, told the hero.
  Entity* Fighter(const char* script);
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
  // The attack orders the hero's logic got, the speech, the analyser's log.
  Lines Orders();
  Lines Said() { return LogContaining("speak: command_add_speak_event_based_on_enum"); }
  Lines ToAnalyser(const std::string& message) { return LogContaining("CombatPartner: " + message); }
  std::string Text(Entity* e, const char* name) { return Kit().TextProperty(e, name); }

  Entity* m_heroDef = nullptr;
  Entity* m_def = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_other = nullptr;
  Entity* m_analyser = nullptr;
  Entity* m_root = nullptr;
};
