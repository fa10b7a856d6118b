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
