// CharacterComboDef: the root of an attack tree: one first attack per
// attack type (ATTACK_TYPES: HEAVY 0, LIGHT 1, THROW 2). A path of attack
// types through the tree names one CharacterComboAttack. Slot numbers
// outside 0 to 2 name no slot.
#include "game/characters/charactercombo_qrx.h"

namespace charactercombodef {

struct CharacterComboDef : ScriptModule<CharacterComboDef> {};

using Slots = ScriptList<EntityRef>;
const CharacterComboDef::Property<Slots> kChildAttacks{"m_iChildAttacks:list(entity)", nullptr, "", 3};
// The slots of the definition or of an attack node (the same name in both).
const ScriptNamedProperty<Slots> kChildAttacksOf{"m_iChildAttacks:list(entity)"};

bool IsSlot(int32_t slot) { return slot >= 0 && slot < charactercombo::kAttackTypeCount; }

struct Root : CharacterComboDef::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, eparent);
  SCRIPT_LOCAL(EntityRef, ecomboattack);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnRegisterAttack(int32_t iAttackType, EntityRef eComboAttack) {
    if (IsSlot(iAttackType)) Property(kChildAttacks)[iAttackType] = eComboAttack;
  }
  void OnGetComboAttack(ScriptReply<EntityRef> out, int32_t iAttackIndex, ScriptList<int32_t> iAttackList) {
    out = EntityRef();
    if (iAttackIndex > iAttackList.Size() - 1) return;
    eparent = EntityRef(Self());
    for (i = 0; i <= iAttackIndex; ++i) {
      const int32_t slot = iAttackList[i];
      if (!IsSlot(slot)) return;
      ecomboattack = PropertyOf(eparent, kChildAttacksOf).Get()[slot].Get();
      if (!ecomboattack.Get().Get()) return;
      eparent = ecomboattack.Get();
    }
    out = eparent.Get();
  }
  void OnInitializeLocal() { Property(kChildAttacks).Resize(charactercombo::kAttackTypeCount); }
};

}  // namespace charactercombodef

Script* RegisterCharacterComboDefScript(int moduleIndex) {
  using namespace charactercombodef;
  return RegisterScriptModule<CharacterComboDef>(ScriptModuleHeader("CharacterComboDef", moduleIndex).Base("Node"), {
      RootBlock<Root>(),
      On<&Root::OnRegisterAttack>(charactercombo::kRegisterAttack),
      On<&Root::OnGetComboAttack>(charactercombo::kGetComboAttack),
      On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
  });
}
