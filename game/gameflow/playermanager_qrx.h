#pragma once
// PlayerManager (module 269): the one object per scene that hands the heroes
// to the player controllers by game mode, keeps the requester switches of the
// HUDs and subtitles, forwards input locks and answers lookups between
// playable character, player, controller, character and camera. Scripts reach
// it through PlayerLib.
#include "game/gamemodules.h"

struct PlayerManager : ScriptModule<PlayerManager> {};

namespace playermanager {

// The public properties (0, 1).
extern const PlayerManager::Property<ScriptList<EntityRef>> kPlayerCtrlList;  // 0 PlayerCtrl by playable character
extern const PlayerManager::Property<bool> kKorvaneIsPlayer1;                  // 1 co-op: player 0 drives Korvane

template <typename S>
using Msg = ScriptMessage<S>;

// Input locks, forwarded to the controllers.
constexpr Msg<void(EntityRef)> kLockAllPlayers{"command_lock_all_players(eKey:entity)"};
constexpr Msg<void(EntityRef)> kUnlockAllPlayers{"command_unlock_all_players(eKey:entity)"};
constexpr Msg<void(int32_t, EntityRef)> kLockPlayable{"command_lock_playable(iPlayableId:integer,eKey:entity)"};
constexpr Msg<void(int32_t, EntityRef)> kUnlockPlayable{"command_unlock_playable(iPlayableId:integer,eKey:entity)"};
// Every controller deactivates.
constexpr Msg<void(bool)> kReset{"command_reset(tIsSceneDeactivating:truth)"};
constexpr Msg<void(int32_t, EntityRef, int32_t, float, EntityRef)> kGameEvent{
    "command_game_event(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};
// Lookups.
constexpr Msg<EntityRef(int32_t)> kGetPlayableCharacter{"command_get_playable_character(iPlayableId:integer):entity"};
constexpr Msg<EntityRef(int32_t)> kGetCameraByPlayerId{"command_get_camera_by_playerid(iPlayer:integer):entity"};
constexpr Msg<EntityRef(int32_t)> kGetPlayerCtrlByPlayerId{"command_get_playerctrl_by_playerid(iPlayer:integer):entity"};
constexpr Msg<int32_t(int32_t)> kGetPlayerIdByPlayableId{
    "command_get_playerid_by_playableid(iPlayableId:integer):integer"};
// Requester switches.
constexpr Msg<void()> kResetHUDs{"command_reset_HUDs"};
constexpr Msg<void(EntityRef)> kEnableSubs{"command_enable_subs(eRequester:entity)"};
constexpr Msg<void(EntityRef)> kDisableSubs{"command_disable_subs(eRequester:entity)"};
constexpr Msg<void(EntityRef)> kEnableHUDs{"command_enable_HUDs(eRequester:entity)"};
constexpr Msg<void(EntityRef)> kDisableHUDs{"command_disable_HUDs(eRequester:entity)"};
constexpr Msg<void(EntityRef)> kEnableHUDKorvane{"command_enable_HUD_korvane(eRequester:entity)"};
constexpr Msg<void(EntityRef)> kDisableHUDKorvane{"command_disable_HUD_korvane(eRequester:entity)"};
constexpr Msg<void(EntityRef)> kEnableHUDBrannock{"command_enable_HUD_brannock(eRequester:entity)"};
constexpr Msg<void(EntityRef)> kDisableHUDBrannock{"command_disable_HUD_brannock(eRequester:entity)"};
constexpr Msg<void()> kEnableUnderbossHUD{"command_enable_underboss_HUD"};
constexpr Msg<void()> kDisableUnderbossHUD{"command_disable_underboss_HUD"};
// Debug.
constexpr Msg<void()> kDebugLocalizationToolHUDReset{"debug_localization_tool_HUD_reset"};
constexpr Msg<void()> kCharacterTakeControl{"command_character_take_control"};

// PLAYABLE_CHARACTERS.
const int32_t kPlayableKorvane = 0;
const int32_t kPlayableBrannock = 1;
const int32_t kPlayableBoth = 2;
// GAME_MODES.
const int32_t kGameModeNone = 0;
const int32_t kGameModeKorvane = 1;
const int32_t kGameModeBrannock = 2;
const int32_t kGameModeCoop = 3;
const int32_t kGameModeMainMenu = 4;
// The game events the manager listens to.
const int32_t kGameEventSceneActivated = 1;
const int32_t kGameEventSceneDeactivating = 2;
// Seconds of the level clock without input after which the player counts as inactive.
const float kInactivitySeconds = 180.0f;

}  // namespace playermanager
