#pragma once
// SpeakVoiceDefinition (module 216): one voice of a speak definition (one
// actor's take), listing up to three sound definitions, one per speak group
// type; the list stops at the first empty reference.
#include "game/gamemodules.h"

struct SpeakVoiceDefinition : ScriptModule<SpeakVoiceDefinition> {};

namespace speakvoicedefinition {

extern const SpeakVoiceDefinition::Property<ScriptList<EntityRef>> kSpeakList;       // 0 m_eSpeakList
extern const SpeakVoiceDefinition::Property<ScriptList<int32_t>> kSpeakGroupTypeList;  // 1
extern const SpeakVoiceDefinition::Property<int32_t> kSpeakType0;                    // 3
extern const SpeakVoiceDefinition::Property<EntityRef> kSpeakTypeRef0;               // 4
extern const SpeakVoiceDefinition::Property<int32_t> kSpeakType1;                    // 5
extern const SpeakVoiceDefinition::Property<EntityRef> kSpeakTypeRef1;               // 6
extern const SpeakVoiceDefinition::Property<int32_t> kSpeakType2;                    // 7
extern const SpeakVoiceDefinition::Property<EntityRef> kSpeakTypeRef2;               // 8

constexpr ScriptMessage<void()> kFindAllSpeaks{"command_find_all_speaks"};
constexpr ScriptMessage<void()> kPlayVoice{"command_play_voice"};

}  // namespace speakvoicedefinition
