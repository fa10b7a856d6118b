#pragma once
// WeaponLib (module 19, a library): the registry of the pick-up weapons
// lying around, in registration order, and the search for the closest one
// a character can take. Weapons register themselves when they start.
#include "game/gamemodules.h"

struct WeaponLib : ScriptModule<WeaponLib> {};

namespace weaponlib {

extern const WeaponLib::Property<ScriptList<EntityRef>> kWeaponList;  // 0 m_eWeaponList

// Squared distances at or beyond this are never a match (about 3162 units).
const float kFarthestSquaredDistance = 10000000.0f;

struct WeaponFunctions : WeaponLib::Functions<WeaponFunctions> {
  void RegisterAsPickupableWeapon(EntityRef e);
  void UnregisterAsPickupableWeapon(EntityRef e);
  void GetClosestWeapon(ScriptReply<EntityRef> out, Vector vWorldPos);
};

using F = WeaponFunctions;
constexpr ScriptFunctionRef<&F::RegisterAsPickupableWeapon> kRegisterAsPickupableWeapon{
    "RegisterAsPickupableWeapon(e:entity)"};
constexpr ScriptFunctionRef<&F::UnregisterAsPickupableWeapon> kUnregisterAsPickupableWeapon{
    "UnregisterAsPickupableWeapon(e:entity)"};
constexpr ScriptFunctionRef<&F::GetClosestWeapon> kGetClosestWeapon{"GetClosestWeapon(vWorldPos:vector):entity"};

}  // namespace weaponlib
