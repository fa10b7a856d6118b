#pragma once
// masterscenectrl: the master scene controller (module 293), the one
// controller of the game's scene sequence. It takes scene requests one at a
// time (fade to black, old scene out, new scene in, fade back), arbitrates
// pause requests over the scene root's time multiplier, forwards the black
// screen's fades, advances WorldLib's clocks once a frame and offers the
// debug text and the automatic scene soak. The messages below are what other
// scripts send it.
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"

struct MasterSceneCtrl : ScriptModule<MasterSceneCtrl> {};

namespace masterscenectrl {

const int kModuleIndex = 293;

constexpr ScriptMessage<bool()> kInMainMenu{"command_in_main_menu:truth"};
constexpr ScriptMessage<EntityRef()> kGetEndCreditsMovie{"command_get_end_credits_movie:entity"};
constexpr ScriptMessage<void(ScriptText, bool, ScriptText)> kSetDebugMode{
    "command_set_debug_mode(sMode:string,tEnabled:truth,sComment:string)"};
constexpr ScriptMessage<void(EntityRef)> kRequestPause{"command_request_pause(eRequester:entity)"};
constexpr ScriptMessage<void(EntityRef)> kUnrequestPause{"command_unrequest_pause(eRequester:entity)"};
constexpr ScriptMessage<void(float)> kSetTimeMultiplier{"command_set_time_multiplier(nTimeMultiplier:number)"};
constexpr ScriptMessage<void(float)> kSetTimeMultiplierWithoutStoringValue{
    "command_set_time_multiplier_without_storing_value(nTimeMultiplier:number)"};
constexpr ScriptMessage<bool()> kIsPaused{"command_is_paused:truth"};
constexpr ScriptMessage<void(EntityRef, bool)> kLoadScene{"command_load_scene(eScene:entity,tRestoreCheckpoint:truth)"};
constexpr ScriptMessage<void()> kLoadNextLevel{"command_load_next_level"};
constexpr ScriptMessage<void(bool)> kLoadCurrentLevel{"command_load_current_level(tRestoreCheckpoint:truth)"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kIsScenePlayable{
    "command_is_scene_playable(iSaveGameType:integer,iSceneId:integer):truth"};
constexpr ScriptMessage<EntityRef(int32_t)> kGetLastPlayableScene{
    "command_get_last_playable_scene(iSaveGameType:integer):entity"};
// The name is the one every caller sends (sic).
constexpr ScriptMessage<bool()> kHasRestoredCheckpoint{"command_has_resored_checkpoint:truth"};
constexpr ScriptMessage<void()> kRestartGame{"command_restart_game"};
constexpr ScriptMessage<void(EntityRef)> kScopeUnloading{"command_scope_unloading(eScope:entity)"};
constexpr ScriptMessage<EntityRef()> kGetCurrentScene{"command_get_current_scene:entity"};
constexpr ScriptMessage<void()> kFadeInBlackscreen{"command_fade_in_blackscreen"};
constexpr ScriptMessage<void()> kFadeOutBlackscreen{"command_fade_out_blackscreen"};
constexpr ScriptMessage<bool()> kIsBlackscreenFadedIn{"command_is_blackscreen_faded_in:truth"};
constexpr ScriptMessage<bool()> kIsBlackscreenFadedOut{"command_is_blackscreen_faded_out:truth"};
constexpr ScriptMessage<bool()> kIsActivatingScene{"command_is_activating_scene:truth"};
// The editor's buttons.
constexpr ScriptMessage<void()> kButtonPause{"button_pause"};
constexpr ScriptMessage<void()> kButtonUnpause{"button_unpause"};
constexpr ScriptMessage<void()> kDebugRestart{"debug_restart"};
constexpr ScriptMessage<void()> kDebugRestore{"debug_restore"};
// Answered while the active state runs.
constexpr ScriptMessage<void(int32_t, EntityRef, int32_t, float, EntityRef)> kGameEvent{
    "command_game_event(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};
constexpr ScriptMessage<bool()> kIsLastLevelLoaded{"command_is_last_level_loaded:truth"};
constexpr ScriptMessage<void()> kLastLevelComplete{"command_last_level_complete"};
// The stream block's answer while a scene activates.
constexpr ScriptMessage<void(bool)> kStreamBlockLoadDone{"callback_streamblock_load_done(result:truth)"};

// The game events the controller broadcasts and listens to (GAME_EVENTS).
const int32_t kGameEventSceneActivated = 1;
const int32_t kGameEventSceneDeactivating = 2;
const int32_t kGameEventSceneDeactivated = 3;
const int32_t kGameEventSceneRestarted = 4;
const int32_t kGameEventSceneRestoredFromCp = 5;
const int32_t kGameEventCutsceneDone = 600;

}  // namespace masterscenectrl
