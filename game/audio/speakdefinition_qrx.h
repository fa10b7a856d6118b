#pragma once
// SpeakDefinition (module 204): one line a speaker type can say (its timing,
// quarantine, probability, which speech it silences); its children are its
// voices (SpeakVoiceDefinition).
#include "game/audio/speaklib_qrx.h"
#include "game/gamemodules.h"

struct SpeakDefinition : ScriptModule<SpeakDefinition> {};

namespace speakdefinition {

extern const SpeakDefinition::Property<int32_t> kSpeak;                                // 0 m_iSpeak
extern const SpeakDefinition::Property<float> kQuarantineTimeMin;                      // 1
extern const SpeakDefinition::Property<float> kQuarantineTimeMax;                      // 2
extern const SpeakDefinition::Property<float> kDelay;                                  // 3
extern const SpeakDefinition::Property<float> kProbability;                            // 4
extern const SpeakDefinition::Property<int32_t> kPriority;                             // 5
extern const SpeakDefinition::Property<bool> kAllowMultipleEvents;                     // 6
extern const SpeakDefinition::Property<bool> kIgnorePlayerSpeakEvents;                 // 7
extern const SpeakDefinition::Property<bool> kIgnoreNonePlayerSpeakEvents;             // 8
extern const SpeakDefinition::Property<ScriptText> kInfo;                              // 10
extern const SpeakDefinition::Property<ScriptList<EntityRef>> kSpeakDefinitionVoiceList;  // 11

// Fills fields 1 to 11 of the given struct in place.
constexpr ScriptMessage<void(SpeakDefStruct)> kFillSpeakDefStruct{"command_fill_speak_def_struct(eTemp:speakdefstruct)"};
constexpr ScriptMessage<void()> kCreateVoice{"commmand_create_voice"};

}  // namespace speakdefinition
