// WeaponLib: the weapon registry and the closest-weapon search.
#include "game/weapons/weaponlib_qrx.h"

#include "game/weapons/weaponbase_qrx.h"

namespace weaponlib {

// m_eWeaponList
const WeaponLib::Property<ScriptList<EntityRef>> kWeaponList{ScriptPropertyId{0xafba393au}, nullptr, nullptr, 3};

// Appends without looking for an existing entry; WeaponBase's kRegistered flag keeps a weapon from
// being added twice.
void WeaponFunctions::RegisterAsPickupableWeapon(EntityRef e) { Property(kWeaponList).PushBack(e); }

void WeaponFunctions::UnregisterAsPickupableWeapon(EntityRef e) {
  // Find gives -1 for a weapon that is not listed, and the call then does nothing.
  const int32_t i = Property(kWeaponList).Find(e);
  if (i != -1) Property(kWeaponList).Erase(i);
}

// Weapons in a hand or broken are skipped; a tie keeps the earlier entry.
void WeaponFunctions::GetClosestWeapon(ScriptReply<EntityRef> out, Vector vWorldPos) {
  const ScriptList<EntityRef> weapons = Property(kWeaponList).Get();
  // Doubles as the search limit: a weapon at this squared distance or beyond is not chosen.
  float best = kFarthestSquaredDistance;
  EntityRef closest;
  for (int32_t i = 0; i < weapons.Size(); ++i) {
    const EntityRef w = weapons[i].Get();
    if (!w.Get()) continue;
    // Writing the durability test as a negated comparison also skips a value that is not a number.
    if (PropertyOf(w, weaponbase::kAttached).Get() || !(PropertyOf(w, weaponbase::kDurability).Get() > 0.0f)) continue;
    const Vector d = vWorldPos - PropertyOf(w, kWorldPosProperty).Get();
    // Squared distances order the same way as real ones and need no root: an offset of (3, 4, 0)
    // gives 25 and beats (0, 0, 6) with 36.
    const float distance = d.Dot(d);
    if (distance < best) {
      best = distance;
      closest = w;
    }
  }
  // Null when the list is empty or no entry qualifies.
  out = closest;
}

}  // namespace weaponlib

// The melee constants registered here must agree with the numbers WeaponBase stores: its
// kBashOneHanded is 0, the one-handed value.
Script* RegisterWeaponLibScript(int moduleIndex) {
  using namespace weaponlib;
  static const ScriptLocalDecl kUnregisterLocals[] = {{"i", "integer"}};
  static const ScriptLocalDecl kClosestLocals[] = {
      {"i", "integer"}, {"eclosestweapon", "entity"}, {"ndistance", "number"}, {"temp_dist", "number"}};
  return RegisterScriptModule<WeaponLib>(ScriptModuleHeader("WeaponLib", moduleIndex).Base("Node").Library(),
                                         {
                                             Function(kRegisterAsPickupableWeapon),
                                             Function(kUnregisterAsPickupableWeapon, kUnregisterLocals),
                                             Function(kGetClosestWeapon, kClosestLocals),
                                             RootBlock<SharedRoot<WeaponLib>>(),
                                         },
                                         {{"WEAPON_TYPE", "WEAPON_TYPE___MELEE_ONE_HAND", 0},
                                          {"WEAPON_TYPE", "WEAPON_TYPE___MELEE_TWO_HAND", 1}});
}
