#pragma once
// CharacterSoundDef: a character's speak reference and attack-start effects;
// the character logic sends it the attack starts.
#include "game/gamemodules.h"

struct CharacterSoundDef : ScriptModule<CharacterSoundDef> {};

namespace charactersounddef {
// Property 0, the character's speak reference (a CharacterSpeakDefinitionUpdate).
extern const CharacterSoundDef::Property<EntityRef> kSpeakRef;
constexpr ScriptMessage<void(EntityRef, int32_t)> kPlayAttackStartPos{
    "command_play_attack_start_pos(eCharacterRoot:entity,iAttackType:integer)"};
}  // namespace charactersounddef
