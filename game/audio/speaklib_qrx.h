#pragma once
// SpeakLib (module 21, a library): the speech system's library. It holds the
// speech controller (its first property, written by the controller), the
// number of speak ids the definition tools walk, the speech enumerations
// and the classification of a speak definition as speech, grunt or invalid.
#include "game/gamemodules.h"

// A private copy of one speak definition (field 0 is the requesting speaker
// type; the definition fills the rest).
struct SpeakDefStruct : ScriptStruct<SpeakDefStruct> {
  static constexpr const char* kTypeName = "SpeakDefStruct";
  SCRIPT_FIELD(int32_t, m_iSpeaker);
  SCRIPT_FIELD(int32_t, m_iSpeak);
  SCRIPT_FIELD(float, m_nQuarantineTimeMin);
  SCRIPT_FIELD(float, m_nQuarantineTimeMax);
  SCRIPT_FIELD(float, m_nDelay);
  SCRIPT_FIELD(float, m_nRandomnessOfSpeak);
  SCRIPT_FIELD(int32_t, m_iPriority);
  SCRIPT_FIELD(bool, m_tAllowMultipleEvents);
  SCRIPT_FIELD(bool, m_tIgnorePlayerSpeakEvents);
  SCRIPT_FIELD(bool, m_tIgnoreNonePlayerSpeakEvents);
  SCRIPT_FIELD(ScriptList<ScriptList<EntityRef>>, m_eVoiceSpeakListList);
  SCRIPT_FIELD(ScriptList<ScriptList<int32_t>>, m_iVoiceSpeakGroupTypeListList);
};

struct SpeakLib : ScriptModule<SpeakLib> {};

namespace speaklib {

extern const SpeakLib::Property<EntityRef> kSpeakCtrl;          // 0 m_eSpeakCtrl
extern const SpeakLib::Property<int32_t> kSpeakerTypeCount;     // 1
extern const SpeakLib::Property<int32_t> kSpeakGroupTypeCount;  // 2
extern const SpeakLib::Property<int32_t> kSpeakIdCount;         // 3 m_iSpeakIdCount (50)

// ACTOR_SOUND_TYPE
const int32_t kActorSoundInvalid = 0;
const int32_t kActorSoundSpeak = 1;
const int32_t kActorSoundGruntOrCombat = 2;
// SPEAK_GROUP_TYPE
const int32_t kSpeakGroupNormal = 0;
const int32_t kSpeakGroupShout = 1;
// The number of SPEAK_ID values.
const int32_t kSpeakIdValues = 50;

struct Functions : SpeakLib::Functions<Functions> {
  void DetermineSoundCategory(ScriptReply<int32_t> out, EntityRef eRefToSpeakDef);
  void DetermineSoundCategoryStruct(ScriptReply<int32_t> out, SpeakDefStruct sSpeakDefStruct);
};
constexpr ScriptFunctionRef<&Functions::DetermineSoundCategory> kDetermineSoundCategory{
    "DetermineSoundCategory(eRefToSpeakDef:entity):integer"};
constexpr ScriptFunctionRef<&Functions::DetermineSoundCategoryStruct> kDetermineSoundCategoryStruct{
    "DetermineSoundCategoryStruct(sSpeakDefStruct:speakdefstruct):integer"};

// The category from a definition's three flags.
int32_t SoundCategoryOf(bool allowMultiple, bool ignorePlayer, bool ignoreNonePlayer);
// The speech controller in the first entry (null before one has started).
EntityRef SpeakCtrlEntity();

}  // namespace speaklib
