#pragma once
// WeaponBase (module 231): a pick-up weapon model. It registers itself in
// WeaponLib's registry while it lies enabled in a level, moves into a
// character's hand on a pick-up and back into the physics world on a
// detach, loses durability on every hit until it breaks, and switches its
// texture sheets between the glowing look (lying around) and the normal
// look (the reference model's), per game mode and, in co-op, per viewport.
#include "game/gamemodules.h"

struct WeaponBase : ScriptModule<WeaponBase> {};

namespace weaponbase {

extern const WeaponBase::Property<int32_t> kWeaponType;             // 0 m_iWeaponType (WEAPON_TYPES)
extern const WeaponBase::Property<int32_t> kEffectType;             // 1 m_iEffectType (WEAPON_EFFECT_TYPES)
extern const WeaponBase::Property<bool> kDisableAtBreak;            // 2 m_tDisableAtBreak
extern const WeaponBase::Property<bool> kPlayerOneHanded;           // 3 m_tPlayerOneHanded
extern const WeaponBase::Property<float> kDurabilityLossPerHit;     // 4 m_nDurabilityLossPerHit
extern const WeaponBase::Property<float> kDurability;               // 5 m_nDurability
extern const WeaponBase::Property<bool> kAttached;                  // 6 m_tAttached
extern const WeaponBase::Property<EntityRef> kHandPivot;            // 7 m_eHandPivot
extern const WeaponBase::Property<bool> kRegistered;                // 8 m_tRegistered
extern const WeaponBase::Property<EntityRef> kBreakEffect;          // 9 m_eBreakEffect
extern const WeaponBase::Property<EntityRef> kGlowingModel;         // 10 m_eGlowingModel
extern const WeaponBase::Property<EntityRef> kRefModel;             // 11 m_eRefModel
extern const WeaponBase::Property<EntityRef> kSheetSourceModel;     // 12 m_eSheetSourceModel

constexpr ScriptMessage<void(EntityRef)> kSetRefModel{"command_set_ref_model(eRefModel:entity)"};
constexpr ScriptMessage<void(EntityRef, float)> kDoActualPickup{"command_do_actual_pickup(eCharacter:entity,nTime:number)"};
constexpr ScriptMessage<void(EntityRef, float)> kDoActualPickupLeftHand{
    "command_do_actual_pickup_left_hand(eCharacter:entity,nTime:number)"};
constexpr ScriptMessage<void(Vector)> kDetach{"command_detach(vVelocity:vector)"};
constexpr ScriptMessage<void(EntityRef)> kTakeDurabilityDamage{"command_take_durability_damage(eOwner:entity)"};
constexpr ScriptMessage<void(int32_t)> kViewportRenderBegin{"command_viewport_render_begin(iViewport:integer)"};

// The attach-time reciprocal used when the pick-up time is 0.01 s or less:
// the move completes on its first frame.
const float kSnapRate = 10000000.0f;

}  // namespace weaponbase
