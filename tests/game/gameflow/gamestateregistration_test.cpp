// The registrations of GameStateLib (17) with its six enumerations,
// SettingsState (85) and GameStateCtrl (90) with its load states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/libraries/scriptresource.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace {

// Compares what the game modules have registered with expectation tables written out by hand. Each
// REGISTRATION_TABLE body returns one nested brace list: the class header, then the properties,
// then the rows for the root, handlers, states and functions. The test starts a GameModuleKit,
// calls CheckRegisteredModule once for each table, and passes a separate list of enumeration
// values to CheckEnumValues. A number ties these parts together: it is the macro's argument, the
// second field of the class header and the argument of the check call, so renumbering a class
// means changing all three.
REGISTRATION_TABLE(17) {
  // Of the three class headers, this is the only one with true in its fifth field. Defaults are
  // written as text whatever the property's type, so the integer 1024 appears as "1024" and the
  // truth value as "true"; the Entity properties have nullptr there, as they do for the attribute
  // string that follows. The single row is the root, with an empty cell list. It stops after that
  // list, which leaves the remaining members of the row to the defaults of its type. The module's
  // enumerations have no place in this table and are listed in the test body.
  return {{"GameStateLib", 17, "Node", nullptr, true, false}, {{"m_iSaveTypeCount", "integer", "2", nullptr, 3},
                                     {"m_eGameStateCtrl", "Entity", nullptr, nullptr, 3},
                                     {"m_ePlatformCtrl", "Entity", nullptr, nullptr, 3},
                                     {"m_eSaveDeviceCtrl", "Entity", nullptr, nullptr, 3},
                                     {"m_eSignedInUserChangeCtrl", "Entity", nullptr, nullptr, 3},
                                     {"m_tReservedTruth", "truth", "true", nullptr, 3},
                                     {"m_iReservedSize", "integer", "1024", nullptr, 3}}, {{"_root", EXPECT_ROOT, 3, {}}}};
}

// The root comes first in the row list, at index 0, and that position matters: each of the four
// handlers ends with 0, the index of the row that owns it. A row placed ahead of the root would
// make those zeros point at the wrong owner. The rows here stop at the owner index, while those
// for class 90 go on to give a signature hash and the class number, so both of those stay at the
// row type's defaults for this class.
REGISTRATION_TABLE(85) {
  // Only _tDebugPrint has an attribute string and a last field of 3; the other properties have
  // nullptr and 1. Its msg entry, commmand_debug_print, is spelled exactly like a handler row
  // below, so a rename has to reach both places. Number defaults are written with six decimals, a
  // half being "0.500000", while integers such as "5" have none. The speaker type's default "1" is
  // the same number that the test lists for SETTINGS_SPEAKER_TYPES___STEREO. The root owns one
  // cell, i:integer, and the last handler's cell list holds nothing but its truth result.
  return {{"SettingsState", 85, "Node", nullptr, false, false}, {{"_tDebugPrint", "truth", nullptr,
                                "control=button|name=Print Settings|msg=commmand_debug_print|caption=-|category=Debug", 3},
                               {"m_nScreenBrightness", "number", "0.500000", nullptr, 1},
                               {"m_nContrast", "number", "0.500000", nullptr, 1},
                               {"m_nGamma", "number", "0.500000", nullptr, 1},
                               {"m_nSaturation", "number", "0.500000", nullptr, 1},
                               {"m_iSpeakerType", "integer", "1", nullptr, 1},
                               {"m_nMasterVolume", "number", "1.000000", nullptr, 1},
                               {"m_nSoundEffectsVolume", "number", "1.000000", nullptr, 1},
                               {"m_nVoiceoverVolume", "number", "1.000000", nullptr, 1},
                               {"m_nMusicVolume", "number", "1.000000", nullptr, 1},
                               {"m_tSubtitles", "truth", "false", nullptr, 1},
                               {"m_tkeyboardonly", "truth", "false", nullptr, 1},
                               {"m_iMouseSensitivity", "integer", "5", nullptr, 1},
                               {"m_nModifiedSensitivity", "number", "0.000000", nullptr, 1},
                               {"m_iKeyboardCameraSensitivity", "integer", "5", nullptr, 1},
                               {"m_nModifiedKeyboardCameraSensitivity", "number", "0.000000", nullptr, 1},
                               {"m_sPlayer1ControlProductName", "string", "", nullptr, 1},
                               {"m_sPlayer2ControlProductName", "string", "", nullptr, 1},
                               {"m_iInputMapsList", "list(list(list(list(integer))))", nullptr, nullptr, 1},
                               {"m_iSettingsModified", "integer", nullptr, nullptr, 1},
                               {"m_iHorizontalCamListList", "list(list(integer))", nullptr, nullptr, 1},
                               {"m_iVerticalCamListList", "list(list(integer))", nullptr, nullptr, 1}}, {{"_root", EXPECT_ROOT, 3, {"i:integer"}},
                               {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
                               {"command_set_default_settings", EXPECT_HANDLER, 3, {}, 0},
                               {"commmand_debug_print", EXPECT_HANDLER, 3, {}, 0},
                               {"command_validate_loaded_data", EXPECT_HANDLER, 3, {"<return>:truth"}, 0}}};
}

// Row order is part of the data, because the field after the cell list is the index of the owning
// row. The root, the states and the free functions have -1 there, root handlers have 0, and a
// state's handler has that state's index: command_deleting_completed at 33 names 32, StateDelete.
// Inserting a handler before StateLoad would move it from 26 to 27, so each owner index of 26 or
// more would have to grow by one, along with the trailing index comments. Those comments run from
// 0 to 103, which makes 104 rows.
REGISTRATION_TABLE(90) {
  // A handler's row lists its parameters in order and then <return> if it has a result, so
  // command_scene_complete(integer,integer,truth):truth has four cells. A handler's locals are not
  // in its own row but in the root's, grouped by handler in member order, which is why i:integer
  // recurs there. Giving a handler a new local therefore means adding a root cell at that
  // handler's place, not at the end, and raising the count of 47. States and functions keep their
  // locals in their own rows, as StateLoad does with iloadresult.
  return {{"GameStateCtrl", 90, "Node", nullptr, false, false}, {{"_ePlatformCtrl", "Entity", nullptr, "control=entityref|caption=Platform Ctrl|category=PlatformCtrl", 1},
                 {"_ePlatformStartupCtrl", "Entity", nullptr,
                  "control=entityref|caption=PlatformStartup Ctrl|category=PlatformCtrl", 1},
                 {"_eLevelProgressState", "Entity", nullptr,
                  "control=entityref|caption=Level progress state|category=Game states", 1},
                 {"_eSettingsState", "Entity", nullptr, "control=entityref|caption=Settings state|category=Game states", 1},
                 {"_tIsDirtyList", "list(truth)", nullptr, nullptr, 1},
                 {"_eEventListenerList", "list(Entity)", nullptr, nullptr, 1},
                 {"_eCheckpointList", "list(Entity)", nullptr, nullptr, 1},
                 {"_iCheckpointIdList", "list(integer)", nullptr, nullptr, 1},
                 {"_iCurrentStreamblockId", "integer", nullptr, nullptr, 1},
                 {"_iLastSessionCheckpointId", "integer", nullptr, nullptr, 1},
                 {"_nSaveLoadTimer", "number", nullptr, nullptr, 1},
                 {"_iLastUnlockedAbilityPlayable0", "integer", "-1", nullptr, 3},
                 {"_iLastUnlockedAbilityPlayable1", "integer", "-1", nullptr, 3},
                 {"_nPlayClock", "number", "9999.000000", nullptr, 3},
                 {"_iDebugAbilityPlayable", "integer", nullptr,
                  "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Player", 3},
                 {"_idebugabilityunlock", "integer", nullptr, "control=autodropdown|items=ABILITIES_BRN|caption=Ability", 3},
                 {"_bDebugAbilityUnlock", "truth", nullptr,
                  "control=button|category=Debug|name=Ability unlock|msg=button_ability_unlock|caption= ", 3},
                 {"_bDebugAbilityReset", "truth", nullptr,
                  "control=button|category=Debug|name=Ability reset|msg=button_ability_reset|caption= ", 3}}, {
              // The root's 47 cells, each handler's own in member order.
              {"_root", EXPECT_ROOT, 3,
               {"icount:integer", "i:integer",                                       // initialize_local
                "egameeventctrl:Entity",                                             // initialize_external
                "i:integer",                                                         // FilterExposedProperties
                "i:integer", "i:integer",                                            // (un)register a listener
                "i:integer", "i:integer", "i:integer", "i:integer",                  // the four notifications
                "tissignedin:truth", "tisdeviceset:truth",                           // command_is_loading_allowed
                "i:integer",                                                         // command_reset_gamestate
                "isavedevice:integer", "iplayer:integer", "isavedevice:integer", "iplayer:integer",  // the cameras
                "isavedevice:integer", "iplayer:integer", "isavedevice:integer", "iplayer:integer",
                "isensitivity:integer",                                              // command_get_keyboard_only_ID
                "nconverted:number", "nconverted:number",                            // the sensitivities
                "i:integer", "tseen:truth",                                          // tutorials
                "index:integer", "tchanged:truth", "index:integer",                  // unlock, is unlocked
                "i:integer", "i:integer", "i:integer", "i:integer", "i:integer", "i:integer",  // the counts
                "i:integer",                                                         // debug_cheat_ability_unlock_notify
                "i:integer", "i:integer",                                            // scenes
                "i:integer", "id:integer",                                           // unregister, stream block
                "isavegametype:integer", "elastscene:Entity", "ecurrentscene:Entity", "tlastscene:truth",
                "isavegametype:integer",                                             // command_set_session_cp_to_last_saved
                "i:integer", "i:integer"},                                           // get_checkpoint, restore_checkpoint
               -1, 0, 90},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 90},  // 1
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu, 90},  // 2
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 90},  // 3
              {"button_ability_unlock", EXPECT_HANDLER, 3, {}, 0, 0x083c7e2du, 90},  // 4
              {"button_ability_reset", EXPECT_HANDLER, 3, {}, 0, 0x8e571c1fu, 90},  // 5
              {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3, {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0, 0xeee497d4u, 90},  // 6
              {"command_register_game_state_event_listener(entity)", EXPECT_HANDLER, 3, {"eListener:Entity"}, 0, 0xe8319cc8u, 90},  // 7
              {"command_unregister_game_state_event_listener(entity)", EXPECT_HANDLER, 3, {"eListener:Entity"}, 0, 0x159976bdu, 90},  // 8
              {"command_save(integer)", EXPECT_HANDLER, 3, {"iSaveType:integer"}, 0, 0xa46b58acu, 90},  // 9
              {"command_load(integer)", EXPECT_HANDLER, 3, {"iSaveType:integer"}, 0, 0x4a1c335cu, 90},  // 10
              {"command_platform_startup", EXPECT_HANDLER, 3, {}, 0, 0xbd28fbccu, 90},  // 11
              {"command_startup_completed", EXPECT_HANDLER, 3, {}, 0, 0x5cee201fu, 90},  // 12
              {"command_saving_started", EXPECT_HANDLER, 3, {}, 0, 0x1daa3d9fu, 90},  // 13
              {"command_saving_completed(integer,integer)", EXPECT_HANDLER, 3, {"iFailCode:integer", "iSaveType:integer"}, 0, 0x0b40780au, 90},  // 14
              {"command_is_loading:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xe6de94e1u, 90},  // 15
              {"command_is_saving:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x8f274f0du, 90},  // 16
              {"command_is_loading_allowed(integer):truth", EXPECT_HANDLER, 3, {"iSaveType:integer", "<return>:truth"}, 0, 0x6f58424du, 90},  // 17
              {"command_is_out_of_memory:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xe0ed0216u, 90},  // 18
              {"command_is_loaded_level_progress_owned_by_signed_in_user:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xdc1ef0b1u, 90},  // 19
              {"command_is_dirty(integer):truth", EXPECT_HANDLER, 3, {"iSaveType:integer", "<return>:truth"}, 0, 0xa6f3809fu, 90},  // 20
              {"command_set_dirty(integer)", EXPECT_HANDLER, 3, {"iSaveType:integer"}, 0, 0x1d4cdee1u, 90},  // 21
              {"command_get_total_save_data_bytesize:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0x1a3a91ceu, 90},  // 22
              {"command_get_settings_state:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0x64867466u, 90},  // 23
              {"command_get_level_progress_state:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0xe03f56feu, 90},  // 24
              {"command_reset_gamestate", EXPECT_HANDLER, 3, {}, 0, 0xb8839ccbu, 90},  // 25
              {"StateLoad", EXPECT_STATE, 1, {"iSaveType:integer", "e:Entity", "_forinlistvarindex0_:integer", "_forinlistvarindex1_:integer", "iloadresult:integer"}, -1, 0, 90},  // 26
              {"command_load(integer)", EXPECT_HANDLER, 3, {"iSaveType:integer"}, 26, 0x4a1c335cu, 90},  // 27
              {"StateInternalLoad", EXPECT_STATE, 1, {"iSaveType:integer", "tisloading:truth", "iloadresult:integer", "tretry:truth", "<return>:integer"}, -1, 0, 90},  // 28
              {"command_loading_completed(integer,integer)", EXPECT_HANDLER, 3, {"iFailCode:integer", "iSaveType:integer"}, 28, 0x4a325ebfu, 90},  // 29
              {"WarningState_CorruptFileOrDisc", EXPECT_STATE, 1, {"iSaveType:integer", "tisshowingwarning:truth", "tretryloading:truth", "iwarningtype:integer", "<return>:truth"}, -1, 0, 90},  // 30
              {"command_warning_closed(integer,truth)", EXPECT_HANDLER, 3, {"iWarningId:integer", "tAccept:truth"}, 30, 0xc980288au, 90},  // 31
              {"StateDelete", EXPECT_STATE, 1, {"iSaveType:integer", "tisdeleting:truth", "ideleteresult:integer"}, -1, 0, 90},  // 32
              {"command_deleting_completed(integer,integer)", EXPECT_HANDLER, 3, {"iFailCode:integer", "iSaveType:integer"}, 32, 0xa803738bu, 90},  // 33
              {"command_set_brightness(number)", EXPECT_HANDLER, 3, {"nVal:number"}, 0, 0x917f82ffu, 90},  // 34
              {"command_get_brightness:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0xc61fb887u, 90},  // 35
              {"command_set_contrast(number)", EXPECT_HANDLER, 3, {"nVal:number"}, 0, 0x939bc6cdu, 90},  // 36
              {"command_get_contrast:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0xea26593cu, 90},  // 37
              {"command_set_gamma(number)", EXPECT_HANDLER, 3, {"nVal:number"}, 0, 0x404ef69au, 90},  // 38
              {"command_get_gamma:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0x38ca0cacu, 90},  // 39
              {"command_set_saturation(number)", EXPECT_HANDLER, 3, {"nVal:number"}, 0, 0x231d1e9eu, 90},  // 40
              {"command_get_saturation:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0x9e7457ceu, 90},  // 41
              {"command_set_speakertype(integer)", EXPECT_HANDLER, 3, {"iType:integer"}, 0, 0xd40d32b1u, 90},  // 42
              {"command_get_speakertype:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0x8546bc1du, 90},  // 43
              {"command_set_master_volume(number)", EXPECT_HANDLER, 3, {"nVal:number"}, 0, 0x8bf34e7eu, 90},  // 44
              {"command_get_master_volume:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0x0d44f476u, 90},  // 45
              {"command_set_sound_effects_volume(number)", EXPECT_HANDLER, 3, {"nVal:number"}, 0, 0x50bcf89eu, 90},  // 46
              {"command_get_sound_effects_volume:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0x6940bd30u, 90},  // 47
              {"command_set_voiceover_volume(number)", EXPECT_HANDLER, 3, {"nVal:number"}, 0, 0x3c655739u, 90},  // 48
              {"command_get_voiceover_volume:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0xceb6eb24u, 90},  // 49
              {"command_set_music_volume(number)", EXPECT_HANDLER, 3, {"nVal:number"}, 0, 0x683eb0f3u, 90},  // 50
              {"command_get_music_volume:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0x8af0d900u, 90},  // 51
              {"command_set_subtitles(truth)", EXPECT_HANDLER, 3, {"tSubtitles:truth"}, 0, 0x7731dc75u, 90},  // 52
              {"command_get_subtitles:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xeb8a985eu, 90},  // 53
              {"command_set_horizontal_cam(integer,integer)", EXPECT_HANDLER, 3, {"iMetaDevice:integer", "iVal:integer"}, 0, 0x63b92c44u, 90},  // 54
              {"command_get_horizontal_cam(integer):integer", EXPECT_HANDLER, 3, {"iMetaDevice:integer", "<return>:integer"}, 0, 0xcea5525cu, 90},  // 55
              {"command_set_vertical_cam(integer,integer)", EXPECT_HANDLER, 3, {"iMetaDevice:integer", "iVal:integer"}, 0, 0x62b574abu, 90},  // 56
              {"command_get_vertical_cam(integer):integer", EXPECT_HANDLER, 3, {"iMetaDevice:integer", "<return>:integer"}, 0, 0x3bebf0dau, 90},  // 57
              {"command_set_keyboard_only(truth)", EXPECT_HANDLER, 3, {"tVal:truth"}, 0, 0xf744a16du, 90},  // 58
              {"command_get_keyboard_only:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xfcc76089u, 90},  // 59
              {"command_set_keyboard_only_id(integer)", EXPECT_HANDLER, 3, {"iId:integer"}, 0, 0x4e54ecf8u, 90},  // 60
              {"command_get_keyboard_only_ID:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0x641f72efu, 90},  // 61
              {"command_set_mouse_sensitivity(integer)", EXPECT_HANDLER, 3, {"i:integer"}, 0, 0x1b9acf51u, 90},  // 62
              {"command_get_mouse_sensitivity:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0x59bc6bf2u, 90},  // 63
              {"command_get_modified_sensitivity:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0xab423231u, 90},  // 64
              {"command_set_keyboard_camera_sensitivity(integer)", EXPECT_HANDLER, 3, {"i:integer"}, 0, 0x145e9829u, 90},  // 65
              {"command_get_keyboard_camera_sensitivity:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0xbe6536eau, 90},  // 66
              {"command_get_modified_keyboard_camera_sensitivity:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0xcc489188u, 90},  // 67
              {"command_set_player_1_control_product_name__PC_ONLY(string)", EXPECT_HANDLER, 3, {"sProductName:string"}, 0, 0x1e0fd0d4u, 90},  // 68
              {"command_get_player_1_control_product_name__PC_ONLY:string", EXPECT_HANDLER, 3, {"<return>:string"}, 0, 0x04abab97u, 90},  // 69
              {"command_set_player_2_control_product_name__PC_ONLY(string)", EXPECT_HANDLER, 3, {"sProductName:string"}, 0, 0x86731b05u, 90},  // 70
              {"command_get_player_2_control_product_name__PC_ONLY:string", EXPECT_HANDLER, 3, {"<return>:string"}, 0, 0xc71f825au, 90},  // 71
              {"command_has_any_input_map(integer,integer):truth", EXPECT_HANDLER, 3, {"iSaveDevice:integer", "iPlayer:integer", "<return>:truth"}, 0, 0x1931a07fu, 90},  // 72
              {"command_reapply_settings", EXPECT_HANDLER, 3, {}, 0, 0x8cb6347cu, 90},  // 73
              {"UnlockAbilityFromAbilityIndex", EXPECT_FUNCTION, 1, {"iPlayable:integer", "iAbilityIndex:integer", "tUnlocked:truth", "i:integer", "e:Entity", "_forinlistvarindex0_:integer", "<return>:truth"}, -1, 0, 90},  // 74
              {"UpdateAbilities", EXPECT_FUNCTION, 1, {"iabilityindex:integer", "iplayable:integer"}, -1, 0, 90},  // 75
              {"SetAllAbilitiesState", EXPECT_FUNCTION, 1, {"tUnlocked:truth", "iabilityindex:integer", "iplayable:integer"}, -1, 0, 90},  // 76
              {"command_is_tutorial_seen(integer,integer):truth", EXPECT_HANDLER, 3, {"iPlayable:integer", "iTextslotIndex:integer", "<return>:truth"}, 0, 0x58b73a9bu, 90},  // 77
              {"command_tutorial_seen(integer,integer)", EXPECT_HANDLER, 3, {"iPlayable:integer", "iTextslotIndex:integer"}, 0, 0xa4341823u, 90},  // 78
              {"command_unlock_ability(integer,integer)", EXPECT_HANDLER, 3, {"iPlayable:integer", "iAbility:integer"}, 0, 0xfce22182u, 90},  // 79
              {"command_unlock_all_abilities", EXPECT_HANDLER, 3, {}, 0, 0x459a0d85u, 90},  // 80
              {"command_is_ability_unlocked(integer,integer):truth", EXPECT_HANDLER, 3, {"iPlayable:integer", "iAbility:integer", "<return>:truth"}, 0, 0x2918fd65u, 90},  // 81
              {"command_get_number_of_unlocked_abilities(integer):integer", EXPECT_HANDLER, 3, {"iPlayable:integer", "<return>:integer"}, 0, 0x4aa5ed00u, 90},  // 82
              {"command_get_number_of_unlockable_abilities(integer):integer", EXPECT_HANDLER, 3, {"iPlayable:integer", "<return>:integer"}, 0, 0x30c0023fu, 90},  // 83
              {"command_get_number_of_unlocked_pickups(integer):integer", EXPECT_HANDLER, 3, {"iPlayable:integer", "<return>:integer"}, 0, 0x9a951af4u, 90},  // 84
              {"command_get_number_of_unlockable_pickups(integer):integer", EXPECT_HANDLER, 3, {"iPlayable:integer", "<return>:integer"}, 0, 0xdd659fa0u, 90},  // 85
              {"command_get_number_of_unlocked_pickups_total(integer):integer", EXPECT_HANDLER, 3, {"iPlayable:integer", "<return>:integer"}, 0, 0xf0fca547u, 90},  // 86
              {"command_get_number_of_unlockable_pickups_total(integer):integer", EXPECT_HANDLER, 3, {"iPlayable:integer", "<return>:integer"}, 0, 0x80f52edfu, 90},  // 87
              {"debug_cheat_ability_unlock_notify", EXPECT_HANDLER, 3, {}, 0, 0x2cf6eb4bu, 90},  // 88
              {"command_ability_unlocked", EXPECT_HANDLER, 3, {}, 0, 0x2055ac2cu, 90},  // 89
              {"command_scene_complete(integer,integer,truth):truth", EXPECT_HANDLER, 3, {"iSaveGameType:integer", "iSceneId:integer", "tSave:truth", "<return>:truth"}, 0, 0x3f2dbbd3u, 90},  // 90
              {"command_is_scene_complete(integer,integer):truth", EXPECT_HANDLER, 3, {"iSaveGameType:integer", "iSceneId:integer", "<return>:truth"}, 0, 0x05da4e1bu, 90},  // 91
              {"command_register_checkpoint(integer,entity)", EXPECT_HANDLER, 3, {"iId:integer", "eCheckPoint:Entity"}, 0, 0x5064dd6du, 90},  // 92
              {"command_unregister_checkpoint(integer)", EXPECT_HANDLER, 3, {"iId:integer"}, 0, 0xa49bf0eau, 90},  // 93
              {"command_reset_checkpoints", EXPECT_HANDLER, 3, {}, 0, 0xc8bc87e8u, 90},  // 94
              {"command_is_checkpoint_valid:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xe06ea781u, 90},  // 95
              {"command_current_checkpoint_level:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0x1378ae45u, 90},  // 96
              {"command_set_current_streamblock(entity)", EXPECT_HANDLER, 3, {"eStreamBlock:Entity"}, 0, 0x134867c4u, 90},  // 97
              {"command_game_checkpoint_reached(integer)", EXPECT_HANDLER, 3, {"iCheckpointId:integer"}, 0, 0x86036fe7u, 90},  // 98
              {"command_set_session_cp_to_last_saved", EXPECT_HANDLER, 3, {}, 0, 0xe3ddfcf8u, 90},  // 99
              {"get_checkpoint:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0x5a02c6ffu, 90},  // 100
              {"restore_checkpoint", EXPECT_HANDLER, 3, {}, 0, 0x8ea8828eu, 90},  // 101
              {"command_last_session_checkpoint:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0x060bbe4du, 90},  // 102
              {"command_cheat_restore_underboss_checkpoint", EXPECT_HANDLER, 3, {}, 0, 0x58b51b3fu, 90},  // 103
          }};
}

// Runs all the comparisons in one body, so a single started kit serves the three classes and the
// enumerations. Apart from the start itself, each step is an EXPECT, which records a failure and
// carries on; a mismatch in class 17 therefore does not hide one in class 85 or 90. A new
// REGISTRATION_TABLE in this file also needs its own CheckRegisteredModule call here, since the
// calls name their numbers one by one.
TEST(GameStateRegistrationTest, TypesPropertiesAndEnumerationsAsTheTablesSay) {
  GameModuleKit kit;
  // ASSERT rather than EXPECT, because the checks below are meant to look at a started kit: if
  // Start returns false the test body returns at once, instead of adding a string of follow-on
  // failures that would bury the real cause. The kit is a local object declared first, so it
  // outlives every check and is destroyed on the early return as well as at the normal end.
  ASSERT_TRUE(kit.Start());
  // The expected result of every check below. Comparing with an empty list, rather than testing a
  // bare true or false, lets GoogleTest print the returned strings when a check fails, so the
  // output shows what came back as well as the fact that it was not empty.
  const std::vector<std::string> none;
  // Takes the number of the first table above. This call covers the class with its properties and
  // root row; the enumerations need the separate list built next, because the table has no field
  // for them.
  EXPECT_EQ(none, CheckRegisteredModule(17));
  // One entry per enumeration member: the enumeration's name, the member's full name and its
  // integer value. The member name repeats the enumeration name followed by three underscores, as
  // in SAVETYPE and SAVETYPE___SETTINGS, so renaming an enumeration touches both strings. Within
  // each enumeration the values count up from 0 without gaps. The vector is not const because the
  // slider entries are appended to the twelve written here before the list is checked.
  std::vector<ExpectedEnumValue> enums = {
      {"SAVETYPE", "SAVETYPE___SETTINGS", 0},
      {"SAVETYPE", "SAVETYPE___LEVELPROGRESS", 1},
      {"SETTINGS_SPEAKER_TYPES", "SETTINGS_SPEAKER_TYPES___MONO", 0},
      {"SETTINGS_SPEAKER_TYPES", "SETTINGS_SPEAKER_TYPES___STEREO", 1},
      {"SETTINGS_SPEAKER_TYPES", "SETTINGS_SPEAKER_TYPES___SURROUND_SOUND", 2},
      {"CONTROL_SETUP_TYPES", "CONTROL_SETUP_TYPES___SETUP_A", 0},
      {"CONTROL_SETUP_TYPES", "CONTROL_SETUP_TYPES___SETUP_B", 1},
      {"CONTROL_SETUP_TYPES", "CONTROL_SETUP_TYPES___CUSTOM", 2},
      {"CAMERA_MOVEMENTS", "CAMERA_MOVEMENTS___NORMAL", 0},
      {"CAMERA_MOVEMENTS", "CAMERA_MOVEMENTS___INVERTED", 1},
      {"KEYBOARD_PARAMETERS", "KEYBOARD_PARAMETERS___KEYBOARD_AND_MOUSE", 0},
      {"KEYBOARD_PARAMETERS", "KEYBOARD_PARAMETERS___KEYBOARD_ONLY", 1},
  };
  // The position in this array is the member's value: index 7 holds SLIDER_VALUES___7. The order
  // therefore has to stay ascending with no gaps, or the loop below would pair a name with the
  // wrong number. Being string literals, the names last for the whole program, so a pointer to one
  // stays valid after the loop step that passed it on.
  static const char* const kSliders[] = {"SLIDER_VALUES___0", "SLIDER_VALUES___1", "SLIDER_VALUES___2", "SLIDER_VALUES___3",
                                         "SLIDER_VALUES___4", "SLIDER_VALUES___5", "SLIDER_VALUES___6", "SLIDER_VALUES___7",
                                         "SLIDER_VALUES___8", "SLIDER_VALUES___9", "SLIDER_VALUES___10"};
  // The bound is inclusive, so the loop runs eleven times and uses each name once; the last step
  // appends SLIDER_VALUES, SLIDER_VALUES___10 and 10. Together with the twelve entries above that
  // makes 23. The limit is written as a number and not taken from the array, so the two must
  // change together: a larger limit without a new name would read past the end of kSliders, and a
  // new name without a larger limit would go unchecked.
  for (int v = 0; v <= 10; ++v) enums.push_back({"SLIDER_VALUES", kSliders[v], v});
  // Has to come after the loop, since entries appended later would not be part of this comparison.
  // All the enumerations go in with one call, so a failure here can concern any of them, and the
  // returned strings are what there is to tell them apart.
  EXPECT_EQ(none, CheckEnumValues(enums));
  // Class 85 uses the same check as class 17 but has more to compare: its properties include
  // nested list types, such as the four-level list of m_iInputMapsList, and its rows include
  // handlers owned by the root.
  EXPECT_EQ(none,
            CheckRegisteredModule(85));
  // The largest table, and the only one whose rows spell out hashes. The hash goes with the
  // signature and not with the owner: command_load(integer) occurs at row 10 under the root and at
  // row 27 under StateLoad, with 0x4a1c335c both times. When a handler's name or parameter types
  // change, its hash needs to be looked at along with the signature text. Rows without an owner,
  // meaning the root, the states and the functions, have 0 in that field.
  EXPECT_EQ(none,
            CheckRegisteredModule(90));
}

}  // namespace
