#pragma once
// CharacterDef: the tuning of one character type. Readers (CharacterRoot,
// the character logic, the AI definitions) reach a definition through
// characterlib's definition list and read these properties and messages.
#include "game/gamemodules.h"

struct CharacterDef : ScriptModule<CharacterDef> {};

namespace characterdef {

extern const CharacterDef::Property<int32_t> kCharacterType;       // 0
extern const CharacterDef::Property<int32_t> kFaction;             // 1 m_ifaction
extern const CharacterDef::Property<EntityRef> kModelFragment;             // 3
extern const CharacterDef::Property<EntityRef> kOverrideModelCollection;   // 4
extern const CharacterDef::Property<EntityRef> kComboSetup;        // 6
extern const CharacterDef::Property<float> kMaxHealth;             // 11
extern const CharacterDef::Property<int32_t> kPlayableCharacter;   // 17
extern const CharacterDef::Property<EntityRef> kCharacterSoundDef;   // 21
extern const CharacterDef::Property<EntityRef> kCharacterEffectDef;  // 22

constexpr ScriptMessage<float()> kGetDefaultDamageModifier{"command_get_default_damage_modifier:number"};
constexpr ScriptMessage<EntityRef()> kGetOverrideModel{"command_get_override_model:entity"};
constexpr ScriptMessage<EntityRef()> kGetHeadModel{"command_get_head_model:entity"};

}  // namespace characterdef
