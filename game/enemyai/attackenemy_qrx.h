#pragma once
// AttackEnemy (module 344): what an enemy runs while it fights its target.
// Its combo-list routine is shared: the partner's fighting behaviours
// register the same body under their own types.
#include "game/enemyai/behavior_qrx.h"

struct AttackEnemy : ScriptModule<AttackEnemy, Behavior> {};

namespace attackenemy {

struct ComboListFunctions : AttackEnemy::Functions<ComboListFunctions> {
  // eCombo added iMultiplum times to eList when every attack item of its
  // m_ComboItemStructList suits weapon class iWeapon.
  void TryAddComboToList(EntityRef eCombo, int32_t iMultiplum, int32_t iWeapon, ScriptList<EntityRef> eList);
};
constexpr ScriptFunctionRef<&ComboListFunctions::TryAddComboToList> kTryAddComboToList{
    "TryAddComboToList(eCombo:entity,iMultiplum:integer,iWeapon:integer,eList:list(entity))"};
// Its locals, for every type that registers the body.
extern const ScriptLocalDecl kTryAddComboToListLocals[2];

// The weapon class a combo item needs (WEAPON_ANIMATION_TYPE: 0 unarmed,
// 1 one-handed, 2 two-handed); -1 for an item that is no attack.
int32_t WeaponTypeOfItem(int32_t kind);

}  // namespace attackenemy
