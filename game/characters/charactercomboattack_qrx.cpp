// CharacterComboAttack: one attack of an attack tree: its type, its three
// follow-ups by attack type, and the damage, stun and push-back it gives.
// At initialisation it registers in its parent's slot of its own type (the
// parent is a CharacterComboDef or another attack), then makes its own three
// slots.
#include "game/characters/charactercombo_qrx.h"
#include "game/libraries/stringlib_qrx.h"

namespace charactercomboattack {

struct CharacterComboAttack : ScriptModule<CharacterComboAttack> {};

const CharacterComboAttack::Property<int32_t> kAttackType{
    "m_iAttackType:integer", nullptr, "control=autodropdown|items=ATTACK_TYPES|caption=Attack Type", 3};
const CharacterComboAttack::Property<ScriptList<EntityRef>> kChildAttacks{"m_iChildAttacks:list(entity)", nullptr, "", 3};
const CharacterComboAttack::Property<float> kDamage{"m_nDamage:number", "5.000000", "control=string|caption=Damage", 3};
const CharacterComboAttack::Property<float> kStunDuration{"m_nStunDuration:number", "0.000000",
                                                          "control=string|caption=Stun duration", 3};
const CharacterComboAttack::Property<float> kPushBackVel{"m_nPushBackVel:number", "0.000000",
                                                         "control=string|caption=Push back velocity", 3};
const CharacterComboAttack::Property<float> kPushBackTime{"m_nPushBackTime:number", "0.250000",
                                                          "control=string|caption=Push back time", 3};
const CharacterComboAttack::Property<bool> kCauseKnockDown{"m_tCauseKnockDown:truth", "false",
                                                           "control=truth|caption=Cause knock down", 3};

struct Root : CharacterComboAttack::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnRegisterAttack(int32_t iAttackType, EntityRef eComboAttack) {
    if (iAttackType >= 0 && iAttackType < charactercombo::kAttackTypeCount)
      Property(kChildAttacks)[iAttackType] = eComboAttack;
  }
  void OnInitializeLocal() {
    HANDLER_SEND(PropertyOf(Self(), kLogicalParentProperty), charactercombo::kRegisterAttack, Property(kAttackType).Get(),
                 EntityRef(Self()));
    Property(kChildAttacks).Resize(charactercombo::kAttackTypeCount);
  }
  // Editor only: named after its attack type.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    ScriptFunctionLocal<ScriptText> type;
    HANDLER_CALL_FOR(type, kGetEnumMemberNameFromValueBuiltin, "ATTACK_TYPES", Property(kAttackType).Get());
    PropertyOf(Self(), kAutoNameProperty) = type.Get();
    HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
  }
};

}  // namespace charactercomboattack

Script* RegisterCharacterComboAttackScript(int moduleIndex) {
  using namespace charactercomboattack;
  return RegisterScriptModule<CharacterComboAttack>(
      ScriptModuleHeader("CharacterComboAttack", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnRegisterAttack>(charactercombo::kRegisterAttack),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
      });
}
