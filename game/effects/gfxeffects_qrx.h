#pragma once
// The GFX half of the collision-effect trees: a package (GFXPackageCtrl,
// module 49) per collision effect type of the thing that causes an effect,
// holding one effect type (GFXEffectType, 50) per type of the thing hit,
// which names the particle effect (GFXParticleEffectType, 48, on a particle
// system slot) and the decal (GFXDecalEffectType, 52, on a decal manager)
// that such a hit plays.
#include "game/gamemodules.h"

struct GFXPackageCtrl : ScriptModule<GFXPackageCtrl> {};
struct GFXEffectType : ScriptModule<GFXEffectType> {};
struct GFXParticleEffectType : ScriptModule<GFXParticleEffectType> {};
struct GFXDecalEffectType : ScriptModule<GFXDecalEffectType> {};

namespace gfxpackagectrl {
template <typename S>
using Msg = ScriptMessage<S>;
extern const GFXPackageCtrl::Property<int32_t> kEffectTypes;                         // 0 m_ieffecttypes
extern const GFXPackageCtrl::Property<EntityRef> kLocalDefault;                      // 1 m_eLocalDefault
extern const GFXPackageCtrl::Property<ScriptList<EntityRef>> kParticleSlots;         // 5 m_eParticleSlotList
extern const GFXPackageCtrl::Property<ScriptList<ScriptText>> kParticleSlotNames;    // 6 m_sParticleSlotList
extern const GFXPackageCtrl::Property<ScriptList<int32_t>> kParticleSlotTypes;       // 7 m_iParticleSlotList
extern const GFXPackageCtrl::Property<ScriptList<int32_t>> kParticleSlotSet;         // 8 m_tParticleSlotSetList
extern const GFXPackageCtrl::Property<ScriptList<EntityRef>> kDecalSlots;            // 9 m_eDecalSlotList
extern const GFXPackageCtrl::Property<ScriptList<int32_t>> kDecalSlotTypes;          // 10 m_iDecalSlotList
extern const GFXPackageCtrl::Property<ScriptList<int32_t>> kDecalSlotSet;            // 11 m_tDecalSlotSetList
constexpr Msg<EntityRef(int32_t)> kGetParticlePackageEffect{"command_get_particle_package_effect(iEffect:integer):entity"};
constexpr Msg<EntityRef(int32_t)> kGetDecalPackageEffect{"command_get_decal_package_effect(iEffect:integer):entity"};
constexpr Msg<void()> kPackageInfo{"command_package_info"};
constexpr Msg<void()> kGenerateAllChildCollisionType{"command_generate_all_child_collision_type"};
constexpr Msg<void()> kGenerateAllCollisionType{"command_generate_all_collision_type"};
}  // namespace gfxpackagectrl

namespace gfxeffecttype {
using gfxpackagectrl::Msg;
extern const GFXEffectType::Property<int32_t> kEffectTypes;                  // 0 m_ieffecttypes
extern const GFXEffectType::Property<EntityRef> kEffectDecalReference;       // 1 m_eEffectDecalReference
extern const GFXEffectType::Property<EntityRef> kEffectParticleReference;    // 2 m_eEffectParticleReference
constexpr Msg<EntityRef()> kGetDecalSlot{"command_get_decal_slot:entity"};
constexpr Msg<EntityRef()> kGetParticleSlot{"command_get_particle_slot:entity"};
constexpr Msg<int32_t()> kGetDecalEffectType{"command_get_decal_effect_type:integer"};
constexpr Msg<int32_t()> kGetParticleEffectType{"command_get_particle_effect_type:integer"};
constexpr Msg<int32_t()> kGetGfxEffectType{"command_get_gfx_effect_type:integer"};
constexpr Msg<EntityRef()> kGetGfxEffect{"command_get_gfx_effect:entity"};
}  // namespace gfxeffecttype

namespace gfxparticleeffecttype {
using gfxpackagectrl::Msg;
extern const GFXParticleEffectType::Property<EntityRef> kParticleSoundReference;  // 0 m_eParticleSoundReference
extern const GFXParticleEffectType::Property<EntityRef> kMasterSoundCtrl;         // 1 eMasterSoundCtrl
extern const GFXParticleEffectType::Property<EntityRef> kParticleSounds;          // 2 eParticleSounds
constexpr Msg<void(TakeAHitStruct, Vector)> kApplyEffect{
    "command_apply_effect(TakeAHitStruct:takeahitstruct,vInHitVector:vector)"};
}  // namespace gfxparticleeffecttype

namespace gfxdecaleffecttype {
using gfxpackagectrl::Msg;
extern const GFXDecalEffectType::Property<float> kDecalScale;  // 0 m_nDecalScale
constexpr Msg<void(TakeAHitStruct)> kApplyEffect{"command_apply_effect(TakeAHitStruct:takeahitstruct)"};
}  // namespace gfxdecaleffecttype
