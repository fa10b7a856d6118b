#pragma once
// AchievementCtrl: the game's one achievement tracker. It watches the deeds
// of the signed-in player's hero, keeps the conditions that span a level or
// the game, and awards the ACHIEVEMENTS through the platform node. Senders
// reach it through ProjectLib's g_eAchievementCtrl.
#include "game/gamemodules.h"

struct AchievementCtrl : ScriptModule<AchievementCtrl> {};

namespace achievementctrl {

extern const AchievementCtrl::Property<ScriptList<int32_t>> kEngineIdList;  // 0 _iEngineIdList
extern const AchievementCtrl::Property<EntityRef> kLevelProgressState;      // 1 m_eLevelProgressState
extern const AchievementCtrl::Property<float> kTimeToCompleteGame;          // 2 m_nTimeToCompleteGame
extern const AchievementCtrl::Property<int32_t> kNumEnemiesToKill;          // 3 m_iNumEnemiesToKill
extern const AchievementCtrl::Property<float> kWithinTime;                  // 4 m_nWithinTime
extern const AchievementCtrl::Property<int32_t> kNumKnockedDownByThrow;     // 5
extern const AchievementCtrl::Property<int32_t> kNumCounterAttacks;         // 6
extern const AchievementCtrl::Property<int32_t> kNumFinishingMoves;         // 7
extern const AchievementCtrl::Property<int32_t> kNumDodgesOrBlocks;         // 8
extern const AchievementCtrl::Property<bool> kNoDamageTaken;                // 9 _tNoDamageTaken
extern const AchievementCtrl::Property<ScriptList<float>> kKillTimestampList;  // 10 _nKillTimestampList
extern const AchievementCtrl::Property<int32_t> kDebugAchievement;          // 12 _iDebugAchievement
extern const AchievementCtrl::Property<float> kAchievementTimer;            // 13 _nAchievementTimer
extern const AchievementCtrl::Property<int32_t> kLastSceneCompleted;        // 14 _iLastSceneCompleted

constexpr ScriptMessage<float()> kGetAchievementTimer{"command_get_achievement_timer:number"};
constexpr ScriptMessage<void(int32_t)> kSetAchievementEarned{"command_set_achievement_earned(achievement:integer)"};
constexpr ScriptMessage<bool(int32_t)> kIsAchievementEarned{
    "command_is_achievement_earned(achievement:integer):truth"};
constexpr ScriptMessage<bool()> kShowAchievementUI{"command_show_achievement_ui:truth"};
// Deeds of the signed-in player's hero.
constexpr ScriptMessage<void()> kSignedInPlayerReceivedDamage{"command_signed_in_player_received_damage"};
constexpr ScriptMessage<void()> kEnemyKilledBySignedInPlayer{"command_enemy_killed_by_signed_in_player"};
constexpr ScriptMessage<void()> kFinishingMoveBySignedInPlayer{"command_finishing_move_by_signed_in_player"};
constexpr ScriptMessage<void()> kCounterAttackBySignedInPlayer{"command_counter_attack_by_signed_in_player"};
constexpr ScriptMessage<void()> kDodgeOrBlockBySignedInPlayer{"command_dodge_or_block_by_signed_in_player"};
constexpr ScriptMessage<void()> kSignedInPlayerHasKnockedOverAnEnemyByThrowing{
    "command_signed_in_player_has_knocked_over_an_enemy_by_throwing"};
// Level and game progress.
constexpr ScriptMessage<void()> kGameCompleted{"command_game_completed"};
constexpr ScriptMessage<void()> kLevelCompleted{"command_level_completed"};
constexpr ScriptMessage<void(int32_t, EntityRef, int32_t, float, EntityRef)> kGameEvent{
    "command_game_event(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};
constexpr ScriptMessage<void()> kAbilityUnlocked{"command_ability_unlocked"};
// The editor button.
constexpr ScriptMessage<void()> kDebugUnlock{"commmand_debug_unlock"};

// ACHIEVEMENTS (registered by ProjectLib).
const int32_t kPsycho = 0;
const int32_t kHero = 1;
const int32_t kTeamwork = 2;
const int32_t kThief = 3;
const int32_t kDetective = 4;
const int32_t kUntouchable = 5;
const int32_t kTurbo = 6;
const int32_t kVigilante = 7;
const int32_t kShield = 8;
const int32_t kStrongArm = 9;
const int32_t kRetaliator = 10;
const int32_t kExterminator = 11;

// Display time added per award passed to the platform, seconds.
const float kAwardDisplaySeconds = 8.0f;
// The play clock of a run that no longer qualifies for TURBO.
const float kDisqualifiedPlayClock = 9999.0f;

}  // namespace achievementctrl
