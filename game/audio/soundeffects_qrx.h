#pragma once
// The sound half of the collision-effect trees: a sound package
// (SoundPackageCtrl, module 46) per collision effect type of the thing that
// causes a sound, holding one sound effect type (SoundEffectType, 47) per
// type of the thing hit, which names the sound definition that such a hit
// plays (or an effect that the character code fires instead).
#include "game/gamemodules.h"

struct SoundPackageCtrl : ScriptModule<SoundPackageCtrl> {};
struct SoundEffectType : ScriptModule<SoundEffectType> {};

namespace soundpackagectrl {
template <typename S>
using Msg = ScriptMessage<S>;
extern const SoundPackageCtrl::Property<int32_t> kEffectTypes;                     // 0 m_ieffecttypes
extern const SoundPackageCtrl::Property<EntityRef> kLocalDefault;                  // 1 m_eLocalDefault
extern const SoundPackageCtrl::Property<ScriptList<EntityRef>> kSoundSlots;        // 5 m_eSoundSlotList
extern const SoundPackageCtrl::Property<ScriptList<ScriptText>> kSoundSlotNames;   // 6 m_sSoundSlotList
extern const SoundPackageCtrl::Property<ScriptList<int32_t>> kSoundSlotTypes;      // 7 m_iSoundSlotList
extern const SoundPackageCtrl::Property<ScriptList<int32_t>> kSoundSlotSet;        // 8 m_tSoundSlotSetList
constexpr Msg<EntityRef(int32_t)> kGetSoundPackageEffect{"command_get_sound_package_effect(iEffect:integer):entity"};
}  // namespace soundpackagectrl

namespace soundeffecttype {
using soundpackagectrl::Msg;
extern const SoundEffectType::Property<int32_t> kEffectTypes;                // 0 m_ieffecttypes
extern const SoundEffectType::Property<EntityRef> kEffectSoundReference;     // 1 m_eeffectsoundreference
extern const SoundEffectType::Property<EntityRef> kAdvancedEffectReference;  // 2 m_eAdvancedEffectReference
constexpr Msg<EntityRef()> kGetSoundSlot{"command_get_sound_slot:entity"};
constexpr Msg<int32_t()> kGetSoundEffectType{"command_get_sound_effect_type:integer"};
constexpr Msg<void(TakeAHitStruct, EntityRef)> kApplyEffect{
    "command_apply_effect(TakeAHitStruct:takeahitstruct,ePivot:entity)"};
}  // namespace soundeffecttype
