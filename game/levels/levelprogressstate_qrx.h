#pragma once
// levelprogressstate: the player's persistent progress (module 91), owned
// and saved by the game state control: the completed scenes and the last
// checkpoint per save-game type, the tutorials seen per hero, two counters
// the achievements keep, and the ability unlock tables. LevelSceneCtrl (296)
// and CheckpointState (89) share this folder.
#include "game/gamemodules.h"

struct LevelProgressState : ScriptModule<LevelProgressState> {};

namespace levelprogressstate {

const int kModuleIndex = 91;

// The properties, in their cell order (the game state control reads and
// writes 1, 2 and 7 directly).
extern const LevelProgressState::Property<bool> kDebugPrintButton;                                   // 0 _tDebugPrint
extern const LevelProgressState::Property<ScriptList<ScriptList<int32_t>>> kLevelCompleteList;       // 1 m_bLevelCompleteList
extern const LevelProgressState::Property<ScriptList<int32_t>> kLastCheckpoint;                      // 2 m_iLastCheckpoint
extern const LevelProgressState::Property<int32_t> kProgressValue1;                                  // 3 m_iProgressValue1
extern const LevelProgressState::Property<int32_t> kProgressValue2;                                  // 4 m_iProgressValue2
extern const LevelProgressState::Property<int32_t> kProgressValue3;                                  // 5 m_iProgressValue3
extern const LevelProgressState::Property<int32_t> kProgressValue4;                                  // 6 m_iProgressValue4
extern const LevelProgressState::Property<ScriptList<ScriptList<int32_t>>> kTutorialsSeenListList;   // 7 m_iTutorialsSeenListList
extern const LevelProgressState::Property<ScriptList<ScriptList<bool>>> kAbilityUnlockedListList;    // 8 player 1's heroes
extern const LevelProgressState::Property<ScriptList<ScriptList<bool>>> kAbilityUnlockedPartnerListList;  // 9 the partner's

// Each table holds one list per playable character of this many flags.
const int32_t kPlayableCount = 2;
const int32_t kAbilityCount = 42;

constexpr ScriptMessage<bool(int32_t, int32_t)> kIsAbilityUnlocked{
    "command_is_ability_unlocked(iPlayable:integer,iAbilityIndex:integer):truth"};
constexpr ScriptMessage<void(int32_t, int32_t, bool)> kUnlockAbility{
    "command_unlock_ability(iPlayable:integer,iAbilityIndex:integer,tUnlocked:truth)"};
constexpr ScriptMessage<void()> kResetLevelProgress{"command_reset_levelprogress"};
// The name is the one the editor button sends (sic).
constexpr ScriptMessage<void()> kDebugPrint{"commmand_debug_print"};

}  // namespace levelprogressstate

// The achievements' deed counters: properties 3 to 6 (deed 0 to 3: throw
// knock-overs, counter attacks, finishing moves, dodges or blocks).
PropertyRef<int32_t> LevelProgressStateDeedCounter(const EntityRef& state, int deed);
