#pragma once
// SoundCtrl (module 208): the script on the scene's one sound system node and
// the game's sound service. It finds the standard groups, applies the
// player's volume settings times a factor per category, damps effects and
// music while mission speech runs, lends pooled SoundControllers for fades,
// stops, pauses and cross-fades. Every script reaches it through SoundLib's
// first property (soundlib_qrx.h).
#include "game/gamemodules.h"

// One pooled controller: the SoundController child and whether it is lent.
struct SoundCtrlStruct : ScriptStruct<SoundCtrlStruct> {
  static constexpr const char* kTypeName = "SoundCtrlStruct";
  SCRIPT_FIELD(EntityRef, eSoundCtrl);
  SCRIPT_FIELD(bool, tLocked);
};

struct SoundCtrl : ScriptModule<SoundCtrl> {};

namespace soundctrl {

template <typename S>
using Msg = ScriptMessage<S>;

// Groups and the effect node.
constexpr Msg<void(EntityRef)> kRegisterGroup{"command_register_group(entity)"};
constexpr Msg<void(EntityRef)> kRegisterSoundStreamPlayer{"command_register_sound_stream_player(entity)"};
constexpr Msg<void(EntityRef)> kRegisterSoundEffectNode{"command_register_sound_effect_node(entity)"};
constexpr Msg<EntityRef()> kGetSoundEffectNode{"command_get_sound_effect_node:entity"};
constexpr Msg<EntityRef()> kGetEnvironmentEffect{"command_get_environment_effect:entity"};
constexpr Msg<EntityRef()> kGetDefaultGroup{"command_get_deafult_group:entity"};
constexpr Msg<EntityRef()> kGetMasterGroup{"command_get_master_group:entity"};
constexpr Msg<EntityRef()> kGetVoiceGroup{"command_get_voice_group:entity"};
constexpr Msg<EntityRef()> kGetMenuVoiceGroup{"command_get_menu_voice_group:entity"};
constexpr Msg<EntityRef()> kGetMusicGroup{"command_get_music_group:entity"};
constexpr Msg<EntityRef()> kGetMenuMusicGroup{"command_get_menu_music_group:entity"};

// Volume factors per category.
constexpr Msg<void(float)> kSetMasterVolume{"command_set_master_volume(number)"};
constexpr Msg<float()> kGetMasterVolume{"command_get_master_volume:number"};
constexpr Msg<void(float)> kSetEffectsVolume{"command_set_effects_volume(number)"};
constexpr Msg<void(float)> kSetMusicVolume{"command_set_music_volume(number)"};
constexpr Msg<void(float)> kSetVoiceVolume{"command_set_voice_volume(number)"};

constexpr Msg<void()> kDebugCreateTextbox{"debug_create_textbox"};

// The track state the music plays now, or null.
extern const SoundCtrl::Property<EntityRef> kMusicTrackState;  // 23

// Music set-up (filled in by the music modules).
constexpr Msg<void(EntityRef, bool)> kRegisterMusicSetup{"command_register_music_setup(entity,truth)"};
constexpr Msg<void()> kUnregisterMusicSetup{"command_unregister_music_setup"};
constexpr Msg<void()> kStartMusicSetup{"command_start_music_setup"};
constexpr Msg<void()> kStopMusicSetup{"command_stop_music_setup"};
constexpr Msg<void(EntityRef, float, bool, bool)> kSetMusicTrackStateFromReference{
    "command_set_music_track_state_from_reference(entity,number,truth,truth)"};
constexpr Msg<void(EntityRef)> kSetNextDefaultMusicTrackStateFromReference{
    "command_set_next_default_music_track_state_from_reference(entity)"};
constexpr Msg<void(EntityRef)> kSetMusicSetupFromReference{"command_set_music_setup_from_reference(entity)"};
constexpr Msg<void(EntityRef)> kSetMusicIntensityDefinitionFromReference{
    "command_set_music_intensity_definition_from_reference(entity)"};
constexpr Msg<bool()> kIsMusicPlaying{"command_is_music_playing:truth"};

// The controller pool (StateActive).
constexpr Msg<EntityRef()> kRequestSoundCtrl{"command_request_sound_ctrl:entity"};
constexpr Msg<void(EntityRef)> kReleaseSoundCtrl{"command_release_sound_ctrl(entity)"};

// Groups, menu pause, cross-fade, stops, damping (StateActive).
constexpr Msg<void(EntityRef, float, float)> kSetGroupVolume{"command_set_group_volume(entity,number,number)"};
constexpr Msg<void(EntityRef)> kGroupPause{"command_group_pause(entity)"};
constexpr Msg<void(EntityRef)> kGroupUnpause{"command_group_unpause(entity)"};
constexpr Msg<void(bool)> kToggleMenuPause{"command_toggle_menu_pause(truth)"};
constexpr Msg<void(EntityRef, EntityRef, EntityRef, bool, int32_t, float, EntityRef)> kCrossFade{
    "command_cross_fade(entity,entity,entity,truth,integer,number,entity)"};
constexpr Msg<void(EntityRef, float)> kStop{"command_stop(entity,number)"};
constexpr Msg<void(float)> kStopAll{"command_stop_all(number)"};
constexpr Msg<void(EntityRef)> kStopEntity{"command_stop_entity(entity)"};
constexpr Msg<void()> kDamp{"command_damp"};

}  // namespace soundctrl
