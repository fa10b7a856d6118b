#pragma once
// CharacterDebug (module 36): the scene's character debug switches. On its
// external initialisation it becomes the character library's debug node,
// through which the character, combat and boss scripts read its switches and
// the AI debug displays find the behaviour handler chosen as debug target.
#include "game/gamemodules.h"

struct CharacterDebug : ScriptModule<CharacterDebug> {};

namespace characterdebug {

extern const CharacterDebug::Property<bool> kShowVelocity;             // 0
extern const CharacterDebug::Property<bool> kShowFaceHeading;          // 1
extern const CharacterDebug::Property<bool> kShowMoveHeading;          // 2
extern const CharacterDebug::Property<bool> kShowElectrify;            // 3
extern const CharacterDebug::Property<bool> kShowTargetSensor;         // 4
extern const CharacterDebug::Property<bool> kShowDistToTarget;         // 5
extern const CharacterDebug::Property<bool> kUseLatestPunch;           // 6
extern const CharacterDebug::Property<bool> kUseSpeedHack;             // 7
extern const CharacterDebug::Property<bool> kEnableCombos;             // 8
extern const CharacterDebug::Property<bool> kReceiveDamage;            // 9
extern const CharacterDebug::Property<bool> kShowBehaviorData;         // 10
// The behaviour handler shown by the AI debug displays, null for none.
extern const CharacterDebug::Property<EntityRef> kDebugBehaviorHandler;  // 11
extern const CharacterDebug::Property<bool> kCheatCheckpoint;          // 12

// Shown in the print box while the box runs; texts of one frame are joined.
constexpr ScriptMessage<void(ScriptText)> kDebugPrint{"debug_print(s:string)"};

}  // namespace characterdebug
