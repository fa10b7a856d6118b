#pragma once
// UnderbossDef (module 358): the boss's tuning, an AI definition derived
// from AiDef. It registers itself with the AI library under its character
// type; the boss behaviours read its values through the behaviour handler's
// AI definition. Its editor hook keeps related values consistent and hides
// the settings that do not apply.
#include "game/enemyai/aidef_qrx.h"

struct UnderbossDef : ScriptModule<UnderbossDef, AiDef> {};

namespace underbossdef {

// What the boss behaviours read (AiDef's 19 come first).
extern const UnderbossDef::Property<float> kProbOfComboAtt;           // 19
extern const UnderbossDef::Property<float> kProbOfFastAtt;            // 20
extern const UnderbossDef::Property<float> kProbOfSlowAtt;            // 21
extern const UnderbossDef::Property<int32_t> kStartPhase;             // 30
extern const UnderbossDef::Property<bool> kAutoCompletePhases;        // 31
extern const UnderbossDef::Property<float> kDistanceWhenSurrounded;   // 32
extern const UnderbossDef::Property<float> kMinDistWhenFleeing;       // 33
extern const UnderbossDef::Property<float> kMaxDistWhenFleeing;       // 34
extern const UnderbossDef::Property<float> kMinDistVertical;          // 35
extern const UnderbossDef::Property<int32_t> kCircularFleePoints;     // 36
extern const UnderbossDef::Property<int32_t> kMaxTauntIndex;          // 37
extern const UnderbossDef::Property<float> kPhase1HealthFraction;     // 38
extern const UnderbossDef::Property<float> kEnemyEngagementDist;      // 39
extern const UnderbossDef::Property<float> kPhase2HealthFraction;     // 40
extern const UnderbossDef::Property<float> kPhase3HealthFraction;     // 41
extern const UnderbossDef::Property<float> kFlamerDamage;             // 42
extern const UnderbossDef::Property<int32_t> kStepsInPhase4;          // 43

constexpr ScriptMessage<float()> kGetHangBackTime{"command_get_hang_back_time:number"};

// UNDERBOSS_PHASES: the flight, then the four fighting phases.
const int32_t kPhaseFlee = 0;
const int32_t kPhaseCount = 5;

}  // namespace underbossdef
