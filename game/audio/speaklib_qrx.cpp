// SpeakLib: the speech controller's entry, the speech enumerations and the
// category of a speak definition: speech silences others (an ignore flag)
// and may not run twice at once; a grunt or combat sound allows multiple
// events and silences nobody; anything else is invalid and never played.
#include "game/audio/speaklib_qrx.h"

#include <vector>

#include "game/audio/speakdefinition_qrx.h"

namespace speaklib {

// Sorts speak definitions into sound categories and supplies the tables and counts the speech code
// shares. A definition entity goes through DetermineSoundCategory, which has it fill a struct and
// passes that to DetermineSoundCategoryStruct; the decision itself is made in SoundCategoryOf,
// from three flags. A caller that already holds a filled struct can enter at the second step.
// Registration hands the enumeration table over together with the functions and properties.
const SpeakLib::Property<EntityRef> kSpeakCtrl{"m_eSpeakCtrl:entity", nullptr, nullptr, 3};
// This is the highest speaker type plus one, not the number of names: the types run from 0 to 12
// with 3 left out, so 12 names need a count of 13.
const SpeakLib::Property<int32_t> kSpeakerTypeCount{"m_iSpeakerTypeCount:integer", "13", nullptr, 3};
const SpeakLib::Property<int32_t> kSpeakGroupTypeCount{"m_iSpeakGroupTypeCount:integer", "2", nullptr, 3};
// The default is text and separate from kSpeakIdValues, which sizes the name table; a new speak id
// needs both changed.
const SpeakLib::Property<int32_t> kSpeakIdCount{"m_iSpeakIdCount:integer", "50", nullptr, 3};

// The two ignore flags count as one, and exactly one of that result and allowMultiple must be set
// for a valid category. Multiple alone gives 2, an ignore flag alone gives 1, and both together or
// neither give 0.
int32_t SoundCategoryOf(bool allowMultiple, bool ignorePlayer, bool ignoreNonePlayer) {
  const bool silencesOthers = ignorePlayer || ignoreNonePlayer;
  if (allowMultiple) return silencesOthers ? kActorSoundInvalid : kActorSoundGruntOrCombat;
  return silencesOthers ? kActorSoundSpeak : kActorSoundInvalid;
}

void Functions::DetermineSoundCategory(ScriptReply<int32_t> out, EntityRef eRefToSpeakDef) {
  // Set before the null check, so that an empty reference is answered with the invalid category.
  out = kActorSoundInvalid;
  if (!eRefToSpeakDef.Get()) return;
  ScriptFunctionLocal<SpeakDefStruct> filled;
  // The definition writes its values into this local struct, so this has to come before the
  // classification, which reads the flags from it.
  HANDLER_SEND(eRefToSpeakDef, speakdefinition::kFillSpeakDefStruct, filled.Get());
  int32_t category = kActorSoundInvalid;
  HANDLER_CALL_FOR(category, kDetermineSoundCategoryStruct, filled.Get());
  out = category;
}

// Reads just the three flags, so the timing, priority and voice fields of the struct have no
// influence on the category.
void Functions::DetermineSoundCategoryStruct(ScriptReply<int32_t> out, SpeakDefStruct sSpeakDefStruct) {
  out = SoundCategoryOf(sSpeakDefStruct.m_tAllowMultipleEvents(), sSpeakDefStruct.m_tIgnorePlayerSpeakEvents(),
                        sSpeakDefStruct.m_tIgnoreNonePlayerSpeakEvents());
}

// A null result has two causes: there is no library entity, or its controller property is still
// empty. Callers have to test for it.
EntityRef SpeakCtrlEntity() {
  Entity* library = SpeakLib::GetLibraryEntity();
  return library ? PropertyRef<EntityRef>(library, kSpeakCtrl.GetModule(), kSpeakCtrl.GetIndex()).Get() : EntityRef();
}

// SPEAK_ID, by value.
const char* const kSpeakIdNames[kSpeakIdValues] = {
    "SPEAK_ID___NOTHING",
    "SPEAK_ID___TAUNT",
    "SPEAK_ID___TAUNT_TARGET_KILLED",
    "SPEAK_ID___TARGET_SPOTTED",
    "SPEAK_ID___TARGET_SPOTTED_COMMUNICATE_TO_GROUP",
    "SPEAK_ID___ENGAGEMENT",
    "SPEAK_ID___MELEE",
    "SPEAK_ID___NOT_USED_03",
    "SPEAK_ID___TAUNT_COUNTER_ATTACK_A",
    "SPEAK_ID___TAUNT_COUNTER_ATTACK_B",
    "SPEAK_ID___TAUNT_SPECIAL_MOVE_A",
    "SPEAK_ID___TAUNT_SPECIAL_MOVE_B",
    "SPEAK_ID___TAUNT_FINISHING_MOVE",
    "SPEAK_ID___NOT_USED_02",
    "SPEAK_ID___TAUNT_TARGET_STUNNED",
    "SPEAK_ID___TAUNT_TARGET_THROWN",
    "SPEAK_ID___NOT_USED_01",
    "SPEAK_ID___HELP_COMMUNICATE_TO_GROUP",
    "SPEAK_ID___TARGET_A_SPOTTED_COMMUNICATE_TO_GROUP",
    "SPEAK_ID___TARGET_B_SPOTTED_COMMUNICATE_TO_GROUP",
    "SPEAK_ID___TAUNT_TARGET_A_SPOTTED",
    "SPEAK_ID___TAUNT_TARGET_B_SPOTTED",
    "SPEAK_ID___TAUNT_GET_UP_TO_TARGET_A",
    "SPEAK_ID___TAUNT_GET_UP_TO_TARGET_B",
    "SPEAK_ID___MELEE_ON_TARGET_A",
    "SPEAK_ID___MELEE_ON_TARGET_B",
    "SPEAK_ID___DAMAGED_HEAVY_FACE",
    "SPEAK_ID___DAMAGED_HEAVY_MIDDLE",
    "SPEAK_ID___DAMAGED_HEAVY_KNOCKDOWN",
    "SPEAK_ID___DAMAGED_LIGHT_FACE",
    "SPEAK_ID___DAMAGED_LIGHT_MIDDLE",
    "SPEAK_ID___DAMAGED_LIGHT_KNOCKDOWN",
    "SPEAK_ID___DEATH",
    "SPEAK_ID___MELEE_START_LIGHT",
    "SPEAK_ID___MELEE_START_HEAVY",
    "SPEAK_ID___DAMAGED_LIGHT_STUN",
    "SPEAK_ID___DAMAGED_GRENADE",
    "SPEAK_ID___DAMAGED_ELECTRIFY",
    "SPEAK_ID___SPECIAL_GROUP_1",
    "SPEAK_ID___SPECIAL_GROUP_2",
    "SPEAK_ID___SPECIAL_GROUP_3",
    "SPEAK_ID___SPECIAL_GROUP_4",
    "SPEAK_ID___SPECIAL_GROUP_5",
    "SPEAK_ID___SPECIAL_GROUP_6",
    "SPEAK_ID___SPECIAL_GROUP_7",
    "SPEAK_ID___SPECIAL_GROUP_8",
    "SPEAK_ID___SPECIAL_GROUP_9",
    "SPEAK_ID___SPECIAL_GROUP_10",
    "SPEAK_ID___SPECIAL_GROUP_11",
    "SPEAK_ID___SPECIAL_GROUP_12",
};

// Builds 74 entries: 24 written out here and 50 speak ids added from the name table.
std::vector<ScriptEnumEntry> Enumerations() {
  // The numbers are given explicitly, so the gap at speaker type 3 stays open and the later types
  // keep their values. Priorities rise from E at 0 to A at 4.
  std::vector<ScriptEnumEntry> values = {
      {"ACTOR_SOUND_TYPE", "ACTOR_SOUND_TYPE___INVALID", kActorSoundInvalid},
      {"ACTOR_SOUND_TYPE", "ACTOR_SOUND_TYPE___SPEAK", kActorSoundSpeak},
      {"ACTOR_SOUND_TYPE", "ACTOR_SOUND_TYPE___GRUNT_OR_COMBAT_SOUND", kActorSoundGruntOrCombat},
      {"SPEAKER_TYPE", "SPEAKER_TYPE___KORVANE", 0},
      {"SPEAKER_TYPE", "SPEAKER_TYPE___BRANNOCK", 1},
      {"SPEAKER_TYPE", "SPEAKER_TYPE___BIKER", 2},
      {"SPEAKER_TYPE", "SPEAKER_TYPE___BIKER_LEADER", 4},
      {"SPEAKER_TYPE", "SPEAKER_TYPE___PRISONER", 5},
      {"SPEAKER_TYPE", "SPEAKER_TYPE___PRISONER_LEADER", 6},
      {"SPEAKER_TYPE", "SPEAKER_TYPE___THUGS", 7},
      {"SPEAKER_TYPE", "SPEAKER_TYPE___THUGS_LEADER", 8},
      {"SPEAKER_TYPE", "SPEAKER_TYPE___MERCENARY", 9},
      {"SPEAKER_TYPE", "SPEAKER_TYPE___MERCENARY_LEADER", 10},
      {"SPEAKER_TYPE", "SPEAKER_TYPE___MINION", 11},
      {"SPEAKER_TYPE", "SPEAKER_TYPE___MINION_LEADER", 12},
      {"SPEAK_PRIORITY", "SPEAK_PRIORITY___E", 0},
      {"SPEAK_PRIORITY", "SPEAK_PRIORITY___D", 1},
      {"SPEAK_PRIORITY", "SPEAK_PRIORITY___C", 2},
      {"SPEAK_PRIORITY", "SPEAK_PRIORITY___B", 3},
      {"SPEAK_PRIORITY", "SPEAK_PRIORITY___A", 4},
      {"SPEAK_GROUP_TYPE", "SPEAK_GROUP_TYPE___NORMAL", kSpeakGroupNormal},
      {"SPEAK_GROUP_TYPE", "SPEAK_GROUP_TYPE___SHOUT", kSpeakGroupShout},
      {"SPEAK_SELECTOR_TYPE", "SPEAK_SELECTOR_TYPE___FIRST_CHILD", 0},
      {"SPEAK_SELECTOR_TYPE", "SPEAK_SELECTOR_TYPE___FIRST_EVENT", 1},
  };
  // The position in kSpeakIdNames is the value: SPEAK_ID___TAUNT is 1 and
  // SPEAK_ID___SPECIAL_GROUP_12 is 49. A name inserted in the middle renumbers those after it, and
  // one removed without lowering kSpeakIdValues leaves a null pointer at the end.
  for (int32_t i = 0; i < kSpeakIdValues; ++i) values.push_back({"SPEAK_ID", kSpeakIdNames[i], i});
  return values;
}

}  // namespace speaklib

Script* RegisterSpeakLibScript(int moduleIndex) {
  using namespace speaklib;
  // Static because parts takes a raw pointer into this vector; a local one would leave that
  // pointer dangling after the return. It is built once, on the first call.
  static const std::vector<ScriptEnumEntry> enumerations = Enumerations();
  static const ScriptMemberEntry members[] = {
      Function(kDetermineSoundCategory),          // 0
      Function(kDetermineSoundCategoryStruct),    // 1
      RootBlock<SharedRoot<SpeakLib>>(),          // 2
  };
  // The literal 3 is the length of members and has to change with it, while the enumeration count
  // follows the vector by itself.
  ScriptModuleParts parts{ScriptModule<SpeakLib>::Anchor(),
                          ScriptModule<SpeakLib>::Properties().first,
                          members,
                          3,
                          enumerations.data(),
                          static_cast<int>(enumerations.size()),
                          RootBlock<DefaultRootOf<SpeakLib>>(),
                          &ScriptModule<SpeakLib>::SetModuleIndex,
                          SpeakLib::ParentAnchor()};
  return RegisterScriptModuleParts(ScriptModuleHeader("SpeakLib", moduleIndex).Base("Node").Library(), parts);
}
