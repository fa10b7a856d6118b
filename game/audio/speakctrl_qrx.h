#pragma once
// SpeakCtrl (module 203): the level's one speech controller. Callers ask it
// for a line (speaker type X says speak id Y, spoken by an entity); it
// decides whether the line may be said, queues it, starts it when its delay
// has run out and its speaker is free, watches it until the sound ends and
// then rests it in quarantine. It builds its speak events from the registered
// character definitions at scene start. Every caller reaches it through
// SpeakLib's first property (speaklib_qrx.h).
#include "game/audio/speaklib_qrx.h"
#include "game/gamemodules.h"

// One accepted request, playing line or resting line.
struct SpeakEventStruct : ScriptStruct<SpeakEventStruct> {
  static constexpr const char* kTypeName = "SpeakEventStruct";
  SCRIPT_FIELD(SpeakDefStruct, eventSpeakDefStruct);
  SCRIPT_FIELD(EntityRef, eSpeaker);
  SCRIPT_FIELD(EntityRef, eSpeakerTarget);
  SCRIPT_FIELD(float, nDelayTimer);
  SCRIPT_FIELD(float, nQuarantineValue);
  SCRIPT_FIELD(float, nQuarantineTimer);
  SCRIPT_FIELD(int32_t, iSoundID);
  SCRIPT_FIELD(bool, tForceReply);
  SCRIPT_FIELD(bool, tTerminate);
  SCRIPT_FIELD(EntityRef, eTerminateTo);
  SCRIPT_FIELD(bool, tPauseEvent);
  SCRIPT_FIELD(bool, tChainSpeak);
  SCRIPT_FIELD(int32_t, iTypeOfSound);
};

struct SpeakCtrl : ScriptModule<SpeakCtrl> {};

namespace speakctrl {

template <typename S>
using Msg = ScriptMessage<S>;

// Requests.
constexpr Msg<bool(int32_t, int32_t, EntityRef)> kAddSpeakEventBasedOnEnum{
    "command_add_speak_event_based_on_enum(iSpeak:integer,iSpeaker:integer,eSpeaker:entity):truth"};
constexpr Msg<EntityRef(int32_t, int32_t, EntityRef)> kIsSpeakEventReady{
    "command_is_speak_event_ready(iSpeak:integer,iSpeaker:integer,eSpeaker:entity):entity"};
constexpr Msg<void(EntityRef)> kStopSpeakAndQuarantine{"command_stop_speak_and_quarantine(eSpeaker:entity)"};
constexpr Msg<void(EntityRef)> kDeleteCharacter{"command_delete_character(eCharacter:entity)"};
constexpr Msg<void()> kPause{"command_pause"};
constexpr Msg<void()> kUnpause{"command_unpause"};
// Set-up and lifecycle.
constexpr Msg<void()> kInitialization{"command_initialization"};
constexpr Msg<void()> kDeinitialization{"command_deinitialization"};
constexpr Msg<bool(EntityRef)> kRegisterCharacterSpeak{"commmand_register_character_speak(eCharacterSpeak:entity):truth"};
constexpr Msg<bool(EntityRef)> kUnregisterCharacterSpeak{"commmand_unregister_character_speak(eCharacterSpeak:entity):truth"};
constexpr Msg<void()> kDebugPlay{"commmand_debug_play"};
constexpr Msg<void()> kDebugForceStop{"commmand_debug_force_stop"};
// What the speaker's character visual is told when a line starts and ends.
constexpr Msg<void()> kStartSpeak{"command_start_speak"};
constexpr Msg<void()> kStopSpeak{"command_stop_speak"};

}  // namespace speakctrl
