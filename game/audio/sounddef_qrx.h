#pragma once
// SoundDef (module 209): the script on an engine SoundSlot that chooses which
// slot of its subtree plays (SELECTION_METHODS), joins a sound group, plays at
// a position, on a pivot or through a controller, remembers the voice it
// started, fades through a pooled controller and, for speech and trigger
// sounds, watches the sound in `Active` until it ends.
#include "game/gamemodules.h"

// The voice ids one play call started, first the chain's first voice.
struct SoundDefInstance : ScriptStruct<SoundDefInstance> {
  static constexpr const char* kTypeName = "SoundDefInstance";
  SCRIPT_FIELD(ScriptList<int32_t>, iSoundIdList);
};

struct SoundDef : ScriptModule<SoundDef> {};

namespace sounddef {

template <typename S>
using Msg = ScriptMessage<S>;

// The properties other modules read.
extern const SoundDef::Property<EntityRef> kSoundgroup;  // 0 m_eSoundgroup: the sound group it plays into
extern const SoundDef::Property<bool> kMissionSpeak;  // 1 m_tMissionSpeak: the subtitle box's mission-speech flag

// SELECTION_METHODS
const int32_t kSelectionMethodRandom = 0;
const int32_t kSelectionMethodSemiRandom = 1;
const int32_t kSelectionMethodCyclic = 2;
const int32_t kSelectionMethodSelf = 3;
const int32_t kSelectionMethodAll = 4;

constexpr Msg<void(EntityRef, EntityRef, EntityRef, Vector, float, float, float, SoundDefInstance, bool)> kPlayAll{
    "command_sounddef_play_all(entity,entity,entity,vector,number,number,number,sounddefinstance,truth)"};
constexpr Msg<int32_t()> kPlay{"command_sounddef_Play:integer"};
// The localisation tool plays a definition for the tester and stops it.
constexpr Msg<void()> kLocalizationPlay{"debug_localization_tool_play_this"};
constexpr Msg<void()> kLocalizationStop{"debug_localization_tool_stop_this"};
constexpr Msg<int32_t(float)> kPlayFade{"command_sounddef_playfade(number):integer"};
constexpr Msg<int32_t(Vector, float)> kPlayPosVolume{"command_sounddef_PlayPosVolume(vector,number):integer"};
constexpr Msg<int32_t(Vector)> kPlayPos{"command_sounddef_PlayPos(vector):integer"};
constexpr Msg<int32_t(EntityRef)> kPlayPivot{"command_sounddef_PlayPivot(entity):integer"};
constexpr Msg<int32_t(EntityRef)> kPlaySpeak{"command_sounddef_play_speak(entity):integer"};
constexpr Msg<int32_t(EntityRef)> kPlayController{"command_sounddef_PlayController(entity):integer"};
constexpr Msg<bool()> kIsPlaying{"command_is_playing:truth"};
constexpr Msg<int32_t(EntityRef, bool, int32_t, float, EntityRef)> kPlayActivator{
    "command_play_activator(entity,truth,integer,number,entity):integer"};
constexpr Msg<void(float)> kStop{"command_stop(number)"};
constexpr Msg<void()> kQuarantine{"command_quarantine"};
constexpr Msg<bool()> kIsQuarantined{"command_is_quarantined:truth"};
constexpr Msg<bool()> kIsSoundRunning{"command_is_sound_running:truth"};
constexpr Msg<void(EntityRef)> kCancelCallback{"command_cancel_callback(entity)"};
constexpr Msg<void()> kHierarcalGetChildSounds{"command_hierarcal_get_child_sounds"};
// What a callback entity receives when a watched sound ends.
constexpr Msg<void()> kSoundDone{"command_sound_done"};

}  // namespace sounddef
