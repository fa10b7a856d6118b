#pragma once
// AiDef: the tuning of one kind of AI character, the base of every AI
// definition (EnemyDef, the partner and boss definitions inherit its
// variables and bodies). Behaviours ask the definition in use for speeds,
// the melee distance, the attack interval and the damage modifier.
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"

struct AiDef : ScriptModule<AiDef> {};

namespace aidef {

extern const AiDef::Property<int32_t> kAiType;                 // 0
extern const AiDef::Property<int32_t> kAgentBaseType;          // 1
extern const AiDef::Property<ScriptText> kMainBehavior;        // 2
extern const AiDef::Property<ScriptText> kSecondaryBehavior;   // 3
extern const AiDef::Property<float> kMaxTurnDeg;               // 4
extern const AiDef::Property<EntityRef> kCharacterDef;         // 5
extern const AiDef::Property<float> kVisualRange;              // 6
extern const AiDef::Property<float> kMinRunSpeed;              // 7
extern const AiDef::Property<float> kMaxRunSpeed;              // 8
extern const AiDef::Property<float> kDamageModifier;           // 9
extern const AiDef::Property<float> kMaxHealth;                // 10
extern const AiDef::Property<float> kRegenHitDelay;            // 11
extern const AiDef::Property<float> kLowHealthPoint;           // 12
extern const AiDef::Property<float> kHealthRegenLow;           // 13
extern const AiDef::Property<float> kHealthRegen;              // 14
extern const AiDef::Property<float> kAttackDistance;           // 15
extern const AiDef::Property<float> kMinDistanceToTarget;      // 16
extern const AiDef::Property<float> kMaxTimeBetweenAtt;        // 17
extern const AiDef::Property<float> kMinTimeBetweenAtt;        // 18

constexpr ScriptMessage<float()> kGetTimeBetweenAttacks{"command_get_time_between_attacks:number"};
constexpr ScriptMessage<void()> kSetType{"command_set_type"};
constexpr ScriptMessage<float()> kGetIdleSpeed{"command_get_idle_speed:number"};
constexpr ScriptMessage<float()> kGetWalkSpeed{"command_get_walk_speed:number"};
constexpr ScriptMessage<float()> kGetFullSpeed{"command_get_full_speed:number"};
constexpr ScriptMessage<float()> kGetMaxMeleeDistance{"command_get_max_melee_distance:number"};
constexpr ScriptMessage<float()> kGetDamageModifier{"command_get_damage_modifier:number"};

// Whether e is a definition or character definition the health copies and
// tuning reads take by name: EnemyDef, UnderbossDef, PartnerDef, AiDef (in
// this order), then CharacterDef when withCharacterDef.
bool IsDefinitionSource(const EntityRef& e, bool withCharacterDef);

// The health copy (the character definition's default damage modifier and
// its five health values, read by name) on the definition the running code
// is for: GetHealthProperties after its set-up step, and the JustifyHealth
// of EnemyDef and the boss definition.
void CopyHealth(const ScriptContext& running);

// The combat zones kept within the global AI parameters' melee distance on
// the definition the running code is for (the JustifyZones of EnemyDef and
// the boss definition): the attack distance at most the melee distance, the
// minimum distance at most the attack distance. The parameters are those the
// character definition holds, else a GlobalAiParameters grandparent; without
// either nothing changes.
void LimitZones(const ScriptContext& running);

// The reaction shares of a definition (counter-attack, dodge and block, in
// this order) and the values they had when last justified, all of module M.
template <typename M>
struct ReactionShares {
  const typename M::template Property<float>& counter;
  const typename M::template Property<float>& dodge;
  const typename M::template Property<float>& block;
  const typename M::template Property<float>& lastCounter;
  const typename M::template Property<float>& lastDodge;
  const typename M::template Property<float>& lastBlock;
};
// Which share absorbs the correction when neither counter nor dodge changed:
// counter when block is unchanged too (a change of block alone is not
// compensated), or counter when block changed (none when nothing changed).
enum class UnchangedCounterAndDodge { kCounterWhenBlockUnchanged, kCounterWhenBlockChanged };

// The shares clamped to [0, 1] on the definition the running code is for,
// then held at a sum of 1: when the sum is off 1 by more than epsilon, the
// difference goes to dodge when counter changed, else to block when dodge
// changed, else as rule says; with clampAfter the corrected shares are
// clamped again. The shares become the last seen values.
template <typename M>
void JustifyReactionShares(const ScriptContext& running, const ReactionShares<M>& shares, float epsilon,
                           UnchangedCounterAndDodge rule, bool clampAfter) {
  const ScriptModuleContext<M> c(running.GetTask(), running.Self());
  const auto clamp01 = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
  float value[3] = {clamp01(c.Property(shares.counter).Get()), clamp01(c.Property(shares.dodge).Get()),
                    clamp01(c.Property(shares.block).Get())};
  const float sum = value[0] + value[1] + value[2];
  const float correction = sum > 1.0f + epsilon || sum < 1.0f - epsilon ? 1.0f - sum : 0.0f;
  const bool blockChanged = value[2] != c.Property(shares.lastBlock).Get();
  if (value[0] != c.Property(shares.lastCounter).Get()) {
    value[1] += correction;
  } else if (value[1] != c.Property(shares.lastDodge).Get()) {
    value[2] += correction;
  } else if (blockChanged == (rule == UnchangedCounterAndDodge::kCounterWhenBlockChanged)) {
    value[0] += correction;
  }
  if (clampAfter) {
    for (float& v : value) v = clamp01(v);
  }
  c.Property(shares.counter) = value[0];
  c.Property(shares.dodge) = value[1];
  c.Property(shares.block) = value[2];
  c.Property(shares.lastCounter) = value[0];
  c.Property(shares.lastDodge) = value[1];
  c.Property(shares.lastBlock) = value[2];
}

// The private functions, called by the derived definitions on themselves.
struct AiDefFunctions : AiDef::Functions<AiDefFunctions> {
  void GetHealthProperties();
  void JustifyRunSpeeds(ScriptList<ScriptPropertyInstance> p);
  void JustifyTimeBetweenAtt();
};
constexpr ScriptFunctionRef<&AiDefFunctions::GetHealthProperties> kGetHealthProperties{"GetHealthProperties()"};
constexpr ScriptFunctionRef<&AiDefFunctions::JustifyRunSpeeds> kJustifyRunSpeeds{"JustifyRunSpeeds(p:list(propertyinstance))"};
constexpr ScriptFunctionRef<&AiDefFunctions::JustifyTimeBetweenAtt> kJustifyTimeBetweenAtt{"JustifyTimeBetweenAtt()"};

}  // namespace aidef
