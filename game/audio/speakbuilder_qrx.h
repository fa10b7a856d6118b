#pragma once
// SpeakBuilder (module 202): one speak event, a speaker type saying a speak
// id through a speak definition, with the flags that let its line end the
// current speak group. The speech controller builds one per valid definition
// of every registered character; designers may build speak groups of them.
#include "game/gamemodules.h"

struct SpeakBuilder : ScriptModule<SpeakBuilder> {};

namespace speakbuilder {

extern const SpeakBuilder::Property<int32_t> kSpeaker;                // 0 m_iSpeaker
extern const SpeakBuilder::Property<int32_t> kSpeak;                  // 1 m_iSpeak
extern const SpeakBuilder::Property<bool> kForceReply;                // 2
extern const SpeakBuilder::Property<bool> kTerminateSpeakGroup;       // 3
extern const SpeakBuilder::Property<EntityRef> kTerminateTo;          // 4 m_eterminateto
extern const SpeakBuilder::Property<EntityRef> kRefToSpeakDef;        // 6
extern const SpeakBuilder::Property<bool> kIsReply;                   // 7

constexpr ScriptMessage<void(int32_t, int32_t)> kSetName{"command_set_name(iSpeaker:integer,iSpeakID:integer)"};
constexpr ScriptMessage<void()> kCreateReplyNode{"command_create_reply_node"};

}  // namespace speakbuilder
