#pragma once
// GameStateLib: the library through which every script reaches the game
// state control and the platform controllers. GameStateCtrl: the single
// front door for what persists between runs (settings and level progress):
// listeners, dirty flags, save, load and delete through the PlatformCtrl,
// the settings setters and the level progress (abilities, tutorials, scenes,
// checkpoints).
//
// The archive contract with the PlatformCtrl:
// - Completions carry the save type of the operation that finished:
//   kSavingCompleted, kLoadingCompleted and kDeletingCompleted (iFailCode,
//   iSaveType). A completion whose save type is not the one a load or delete
//   waits for is ignored by that wait.
// - One archive operation at a time: the control asks the PlatformCtrl
//   (command_is_loading / command_is_saving) and waits frame by frame while
//   one runs before it requests a load or a delete, and a second
//   command_load while a load runs is refused. A load or delete request the
//   PlatformCtrl refuses is answered at once with its completion
//   (ARCHIVE_FAILCODE___ACCESS_ERROR) so that no wait hangs.
// - After deserialising a slot the PlatformCtrl asks its state node
//   kValidateLoadedData (settingsstate_qrx.h); false means the loaded lists
//   have the wrong shape: the node has been put back to a sound layout and
//   the load completes with ARCHIVE_FAILCODE___DATA_INVALID (the corrupt-file
//   path).
#include "game/common/platformnodemessages.h"
#include "game/gamemodules.h"

struct GameStateLib : ScriptModule<GameStateLib> {};
struct GameStateCtrl : ScriptModule<GameStateCtrl> {};

namespace gamestatelib {

// The seven properties in declaration order, all exposed.
extern const GameStateLib::Property<int32_t> kSaveTypeCount;             // 0 "2"
extern const GameStateLib::Property<EntityRef> kGameStateCtrl;           // 1 set by GameStateCtrl
extern const GameStateLib::Property<EntityRef> kPlatformCtrl;            // 2 set by PlatformCtrl
extern const GameStateLib::Property<EntityRef> kSaveDeviceCtrl;          // 3 set by SaveDeviceX360Ctrl
extern const GameStateLib::Property<EntityRef> kSignedInUserChangeCtrl;  // 4 set by SignedInUserChangeX360Ctrl
extern const GameStateLib::Property<bool> kReservedTruth;                // 5 "true", read by no script
extern const GameStateLib::Property<int32_t> kReservedSize;              // 6 "1024", read by no script

// SAVETYPE.
const int32_t kSaveTypeSettings = 0;
const int32_t kSaveTypeLevelProgress = 1;
// SETTINGS_SPEAKER_TYPES.
const int32_t kSpeakerMono = 0;
const int32_t kSpeakerStereo = 1;
const int32_t kSpeakerSurroundSound = 2;
// SLIDER_VALUES: SLIDER_VALUES___0 0 to SLIDER_VALUES___10 10.
const int32_t kSliderMax = 10;
// CONTROL_SETUP_TYPES.
const int32_t kControlSetupA = 0;
const int32_t kControlSetupB = 1;
const int32_t kControlSetupCustom = 2;
// CAMERA_MOVEMENTS.
const int32_t kCameraNormal = 0;
const int32_t kCameraInverted = 1;
// KEYBOARD_PARAMETERS.
const int32_t kKeyboardAndMouse = 0;
const int32_t kKeyboardOnly = 1;

// ARCHIVE_FAILCODE of the platform node, as the completions carry them.
using platformnode::kFailNotSet;
using platformnode::kFailNotEnoughMemory;
using platformnode::kFailFileOrDiscCorrupt;
using platformnode::kFailFileNotFound;
using platformnode::kFailUserCancelled;
using platformnode::kFailDataInvalid;
using platformnode::kFailAccessError;

// The game state control the library holds (null before it registers).
inline EntityRef GameStateCtrlEntity() {
  return PropertyRef<EntityRef>(GameStateLib::GetLibraryEntity(), kGameStateCtrl.GetModule(), kGameStateCtrl.GetIndex())
      .Get();
}

}  // namespace gamestatelib

namespace gamestatectrl {

// The properties in declaration order (0-10 internal, 11-17 exposed).
extern const GameStateCtrl::Property<EntityRef> kPlatformCtrlRef;            // 0 from the scene
extern const GameStateCtrl::Property<EntityRef> kPlatformStartupCtrlRef;     // 1 from the scene
extern const GameStateCtrl::Property<EntityRef> kLevelProgressStateRef;      // 2 from the scene
extern const GameStateCtrl::Property<EntityRef> kSettingsStateRef;           // 3 from the scene
extern const GameStateCtrl::Property<ScriptList<bool>> kIsDirtyList;         // 4 per save type
extern const GameStateCtrl::Property<ScriptList<EntityRef>> kEventListenerList;  // 5
extern const GameStateCtrl::Property<ScriptList<EntityRef>> kCheckpointList;     // 6 parallel to 7
extern const GameStateCtrl::Property<ScriptList<int32_t>> kCheckpointIdList;     // 7
extern const GameStateCtrl::Property<int32_t> kCurrentStreamblockId;         // 8
extern const GameStateCtrl::Property<int32_t> kLastSessionCheckpointId;      // 9
extern const GameStateCtrl::Property<float> kSaveLoadTimer;                  // 10 read by no script
extern const GameStateCtrl::Property<int32_t> kLastUnlockedAbilityPlayable0;  // 11 "-1"
extern const GameStateCtrl::Property<int32_t> kLastUnlockedAbilityPlayable1;  // 12 "-1"
extern const GameStateCtrl::Property<float> kPlayClock;                      // 13 "9999.000000", the achievements'
extern const GameStateCtrl::Property<int32_t> kDebugAbilityPlayable;         // 14
extern const GameStateCtrl::Property<int32_t> kDebugAbilityUnlock;           // 15
extern const GameStateCtrl::Property<bool> kDebugAbilityUnlockButton;        // 16
extern const GameStateCtrl::Property<bool> kDebugAbilityResetButton;         // 17

// --- Listeners, saves and loads.
constexpr ScriptMessage<void(EntityRef)> kRegisterGameStateEventListener{
    "command_register_game_state_event_listener(eListener:entity)"};
constexpr ScriptMessage<void(EntityRef)> kUnregisterGameStateEventListener{
    "command_unregister_game_state_event_listener(eListener:entity)"};
constexpr ScriptMessage<void(int32_t)> kSave{"command_save(iSaveType:integer)"};
constexpr ScriptMessage<void(int32_t)> kLoad{"command_load(iSaveType:integer)"};
constexpr ScriptMessage<void()> kPlatformStartup{"command_platform_startup"};
constexpr ScriptMessage<void()> kStartupCompleted{"command_startup_completed"};
// Sent by the PlatformCtrl; kSavingStarted also goes on to the listeners.
constexpr ScriptMessage<void()> kSavingStarted{"command_saving_started"};
constexpr ScriptMessage<void(int32_t, int32_t)> kSavingCompleted{
    "command_saving_completed(iFailCode:integer,iSaveType:integer)"};
constexpr ScriptMessage<void(int32_t, int32_t)> kLoadingCompleted{
    "command_loading_completed(iFailCode:integer,iSaveType:integer)"};
constexpr ScriptMessage<void(int32_t, int32_t)> kDeletingCompleted{
    "command_deleting_completed(iFailCode:integer,iSaveType:integer)"};
constexpr ScriptMessage<bool()> kIsLoading{"command_is_loading:truth"};
constexpr ScriptMessage<bool()> kIsSaving{"command_is_saving:truth"};
constexpr ScriptMessage<bool(int32_t)> kIsLoadingAllowed{"command_is_loading_allowed(iSaveType:integer):truth"};
constexpr ScriptMessage<bool()> kIsOutOfMemory{"command_is_out_of_memory:truth"};
constexpr ScriptMessage<bool()> kIsLoadedLevelProgressOwnedBySignedInUser{
    "command_is_loaded_level_progress_owned_by_signed_in_user:truth"};
constexpr ScriptMessage<bool(int32_t)> kIsDirty{"command_is_dirty(iSaveType:integer):truth"};
constexpr ScriptMessage<void(int32_t)> kSetDirty{"command_set_dirty(iSaveType:integer)"};
constexpr ScriptMessage<int32_t()> kGetTotalSaveDataBytesize{"command_get_total_save_data_bytesize:integer"};
constexpr ScriptMessage<EntityRef()> kGetSettingsState{"command_get_settings_state:entity"};
constexpr ScriptMessage<EntityRef()> kGetLevelProgressState{"command_get_level_progress_state:entity"};
constexpr ScriptMessage<void()> kResetGamestate{"command_reset_gamestate"};
constexpr ScriptMessage<void(int32_t, EntityRef, int32_t, float, EntityRef)> kGameEvent{
    "command_game_event(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};
constexpr ScriptMessage<void()> kButtonAbilityUnlock{"button_ability_unlock"};
constexpr ScriptMessage<void()> kButtonAbilityReset{"button_ability_reset"};
// Answered by the warning window's listener while the corrupt-file warning shows.
constexpr ScriptMessage<void(int32_t, bool)> kWarningClosed{"command_warning_closed(iWarningId:integer,tAccept:truth)"};

// --- Told to every game-state event listener.
constexpr ScriptMessage<void()> kStartupStarted{"command_startup_started"};
constexpr ScriptMessage<void()> kStartupComplete{"command_startup_complete"};
constexpr ScriptMessage<void(int32_t)> kSaveComplete{"command_save_complete(iFailCode:integer)"};
constexpr ScriptMessage<void()> kLoadingStarted{"command_loading_started"};
constexpr ScriptMessage<void(int32_t)> kLoadComplete{"command_load_complete(iFailCode:integer)"};
constexpr ScriptMessage<void()> kAbilityUnlocked{"command_ability_unlocked"};

// --- Settings.
constexpr ScriptMessage<void(float)> kSetBrightness{"command_set_brightness(nVal:number)"};
constexpr ScriptMessage<float()> kGetBrightness{"command_get_brightness:number"};
constexpr ScriptMessage<void(float)> kSetContrast{"command_set_contrast(nVal:number)"};
constexpr ScriptMessage<float()> kGetContrast{"command_get_contrast:number"};
constexpr ScriptMessage<void(float)> kSetGamma{"command_set_gamma(nVal:number)"};
constexpr ScriptMessage<float()> kGetGamma{"command_get_gamma:number"};
constexpr ScriptMessage<void(float)> kSetSaturation{"command_set_saturation(nVal:number)"};
constexpr ScriptMessage<float()> kGetSaturation{"command_get_saturation:number"};
constexpr ScriptMessage<void(int32_t)> kSetSpeakerType{"command_set_speakertype(iType:integer)"};
constexpr ScriptMessage<int32_t()> kGetSpeakerType{"command_get_speakertype:integer"};
constexpr ScriptMessage<void(float)> kSetMasterVolume{"command_set_master_volume(nVal:number)"};
constexpr ScriptMessage<float()> kGetMasterVolume{"command_get_master_volume:number"};
constexpr ScriptMessage<void(float)> kSetSoundEffectsVolume{"command_set_sound_effects_volume(nVal:number)"};
constexpr ScriptMessage<float()> kGetSoundEffectsVolume{"command_get_sound_effects_volume:number"};
constexpr ScriptMessage<void(float)> kSetVoiceoverVolume{"command_set_voiceover_volume(nVal:number)"};
constexpr ScriptMessage<float()> kGetVoiceoverVolume{"command_get_voiceover_volume:number"};
constexpr ScriptMessage<void(float)> kSetMusicVolume{"command_set_music_volume(nVal:number)"};
constexpr ScriptMessage<float()> kGetMusicVolume{"command_get_music_volume:number"};
constexpr ScriptMessage<void(bool)> kSetSubtitles{"command_set_subtitles(tSubtitles:truth)"};
constexpr ScriptMessage<bool()> kGetSubtitles{"command_get_subtitles:truth"};
constexpr ScriptMessage<void(int32_t, int32_t)> kSetHorizontalCam{
    "command_set_horizontal_cam(iMetaDevice:integer,iVal:integer)"};
constexpr ScriptMessage<int32_t(int32_t)> kGetHorizontalCam{"command_get_horizontal_cam(iMetaDevice:integer):integer"};
constexpr ScriptMessage<void(int32_t, int32_t)> kSetVerticalCam{"command_set_vertical_cam(iMetaDevice:integer,iVal:integer)"};
constexpr ScriptMessage<int32_t(int32_t)> kGetVerticalCam{"command_get_vertical_cam(iMetaDevice:integer):integer"};
constexpr ScriptMessage<void(bool)> kSetKeyboardOnly{"command_set_keyboard_only(tVal:truth)"};
constexpr ScriptMessage<bool()> kGetKeyboardOnly{"command_get_keyboard_only:truth"};
constexpr ScriptMessage<void(int32_t)> kSetKeyboardOnlyId{"command_set_keyboard_only_id(iId:integer)"};
constexpr ScriptMessage<int32_t()> kGetKeyboardOnlyId{"command_get_keyboard_only_ID:integer"};
constexpr ScriptMessage<void(int32_t)> kSetMouseSensitivity{"command_set_mouse_sensitivity(i:integer)"};
constexpr ScriptMessage<int32_t()> kGetMouseSensitivity{"command_get_mouse_sensitivity:integer"};
constexpr ScriptMessage<float()> kGetModifiedSensitivity{"command_get_modified_sensitivity:number"};
constexpr ScriptMessage<void(int32_t)> kSetKeyboardCameraSensitivity{"command_set_keyboard_camera_sensitivity(i:integer)"};
constexpr ScriptMessage<int32_t()> kGetKeyboardCameraSensitivity{"command_get_keyboard_camera_sensitivity:integer"};
constexpr ScriptMessage<float()> kGetModifiedKeyboardCameraSensitivity{
    "command_get_modified_keyboard_camera_sensitivity:number"};
constexpr ScriptMessage<void(ScriptText)> kSetPlayer1ProductName{
    "command_set_player_1_control_product_name__PC_ONLY(sProductName:string)"};
constexpr ScriptMessage<ScriptText()> kGetPlayer1ProductName{"command_get_player_1_control_product_name__PC_ONLY:string"};
constexpr ScriptMessage<void(ScriptText)> kSetPlayer2ProductName{
    "command_set_player_2_control_product_name__PC_ONLY(sProductName:string)"};
constexpr ScriptMessage<ScriptText()> kGetPlayer2ProductName{"command_get_player_2_control_product_name__PC_ONLY:string"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kHasAnyInputMap{
    "command_has_any_input_map(iSaveDevice:integer,iPlayer:integer):truth"};
constexpr ScriptMessage<void()> kReapplySettings{"command_reapply_settings"};

// --- Level progress.
constexpr ScriptMessage<bool(int32_t, int32_t)> kIsTutorialSeen{
    "command_is_tutorial_seen(iPlayable:integer,iTextslotIndex:integer):truth"};
constexpr ScriptMessage<void(int32_t, int32_t)> kTutorialSeen{"command_tutorial_seen(iPlayable:integer,iTextslotIndex:integer)"};
constexpr ScriptMessage<void(int32_t, int32_t)> kUnlockAbility{"command_unlock_ability(iPlayable:integer,iAbility:integer)"};
constexpr ScriptMessage<void()> kUnlockAllAbilities{"command_unlock_all_abilities"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kIsAbilityUnlocked{
    "command_is_ability_unlocked(iPlayable:integer,iAbility:integer):truth"};
constexpr ScriptMessage<int32_t(int32_t)> kGetNumberOfUnlockedAbilities{
    "command_get_number_of_unlocked_abilities(iPlayable:integer):integer"};
constexpr ScriptMessage<int32_t(int32_t)> kGetNumberOfUnlockableAbilities{
    "command_get_number_of_unlockable_abilities(iPlayable:integer):integer"};
constexpr ScriptMessage<int32_t(int32_t)> kGetNumberOfUnlockedPickups{
    "command_get_number_of_unlocked_pickups(iPlayable:integer):integer"};
constexpr ScriptMessage<int32_t(int32_t)> kGetNumberOfUnlockablePickups{
    "command_get_number_of_unlockable_pickups(iPlayable:integer):integer"};
constexpr ScriptMessage<int32_t(int32_t)> kGetNumberOfUnlockedPickupsTotal{
    "command_get_number_of_unlocked_pickups_total(iPlayable:integer):integer"};
constexpr ScriptMessage<int32_t(int32_t)> kGetNumberOfUnlockablePickupsTotal{
    "command_get_number_of_unlockable_pickups_total(iPlayable:integer):integer"};
constexpr ScriptMessage<void()> kDebugCheatAbilityUnlockNotify{"debug_cheat_ability_unlock_notify"};
constexpr ScriptMessage<bool(int32_t, int32_t, bool)> kSceneComplete{
    "command_scene_complete(iSaveGameType:integer,iSceneId:integer,tSave:truth):truth"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kIsSceneComplete{
    "command_is_scene_complete(iSaveGameType:integer,iSceneId:integer):truth"};
constexpr ScriptMessage<void(int32_t, EntityRef)> kRegisterCheckpoint{
    "command_register_checkpoint(iId:integer,eCheckPoint:entity)"};
constexpr ScriptMessage<void(int32_t)> kUnregisterCheckpoint{"command_unregister_checkpoint(iId:integer)"};
constexpr ScriptMessage<void()> kResetCheckpoints{"command_reset_checkpoints"};
constexpr ScriptMessage<bool()> kIsCheckpointValid{"command_is_checkpoint_valid:truth"};
constexpr ScriptMessage<int32_t()> kCurrentCheckpointLevel{"command_current_checkpoint_level:integer"};
constexpr ScriptMessage<void(EntityRef)> kSetCurrentStreamblock{"command_set_current_streamblock(eStreamBlock:entity)"};
constexpr ScriptMessage<void(int32_t)> kGameCheckpointReached{"command_game_checkpoint_reached(iCheckpointId:integer)"};
constexpr ScriptMessage<void()> kSetSessionCpToLastSaved{"command_set_session_cp_to_last_saved"};
constexpr ScriptMessage<EntityRef()> kGetCheckpoint{"get_checkpoint:entity"};
constexpr ScriptMessage<void()> kRestoreCheckpoint{"restore_checkpoint"};
constexpr ScriptMessage<int32_t()> kLastSessionCheckpoint{"command_last_session_checkpoint:integer"};
constexpr ScriptMessage<void()> kCheatRestoreUnderbossCheckpoint{"command_cheat_restore_underboss_checkpoint"};

}  // namespace gamestatectrl
