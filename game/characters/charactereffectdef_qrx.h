#pragma once
// CharacterEffectDef: the hit and block effects of a character, by hit
// position and kind of hit; CharacterRoot and the character logic send it
// these messages.
#include "game/gamemodules.h"

struct CharacterEffectDef : ScriptModule<CharacterEffectDef> {};

namespace charactereffectdef {
constexpr ScriptMessage<void(EntityRef, Vector, Vector)> kPlayBlockEffect{
    "command_play_block_effect(eCharacterRoot:entity,vPos:vector,vDir:vector)"};
constexpr ScriptMessage<void(EntityRef, int32_t, Vector, Vector, bool, bool, EntityRef)> kPlayDamageEffect{
    "command_play_damage_effect(eReceiver:entity,iDamagePos:integer,vImpactPos:vector,vImpactDir:vector,"
    "tUberDamage:truth,tKill:truth,eWeapon:entity)"};
// Sent by the animation editor panel.
constexpr ScriptMessage<void(int32_t, EntityRef)> kDebugFireEffect{"debug_fire_effect(iDamagePose:integer,eCharDef:entity)"};
}  // namespace charactereffectdef
