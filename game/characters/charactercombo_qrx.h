#pragma once
// The combo types' shared messages: the attack tree (CharacterComboDef and
// CharacterComboAttack), the combo database and the combo strings.
#include "game/gamemodules.h"

namespace charactercombo {

// ATTACK_TYPES (ProjectAnimationLib): the three slots of an attack node.
const int32_t kAttackTypeCount = 3;

// CharacterComboDef and CharacterComboAttack: slot iAttackType := eComboAttack.
constexpr ScriptMessage<void(int32_t, EntityRef)> kRegisterAttack{
    "command_register_attack(iAttackType:integer,eComboAttack:entity)"};
// CharacterComboDef: the attack reached by following iAttackList[0] ... iAttackList[iAttackIndex].
constexpr ScriptMessage<EntityRef(int32_t, ScriptList<int32_t>)> kGetComboAttack{
    "command_get_combo_attack(iAttackIndex:integer,iAttackList:list(integer)):entity"};

// CharacterComboDatabase.
constexpr ScriptMessage<void(EntityRef)> kRegisterComboString{"command_register_combo_string(eComboString:entity)"};
constexpr ScriptMessage<EntityRef(ScriptList<ComboItemStruct>, bool)> kGetLongestValidCombo{
    "command_get_longest_valid_combo(structComboList:list(comboitemstruct),tForceValid:truth):entity"};
constexpr ScriptMessage<ScriptList<ComboItemStruct>(ScriptList<ComboItemStruct>, bool)> kTrimComboList{
    "command_trim_combo_list(structComboList:list(comboitemstruct),tForceValid:truth):list(comboitemstruct)"};

// CharacterComboString.
constexpr ScriptMessage<void(bool)> kSetAbilityState{"command_set_ability_state(tEnabled:truth)"};
constexpr ScriptMessage<bool()> kIsShown{"command_is_shown:truth"};
constexpr ScriptMessage<int32_t()> kGetTextSlotIndex{"command_get_text_slot_index:integer"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kDebugMatchAbility{
    "debug_match_ability(iPlayable:integer,iAbility:integer):truth"};

}  // namespace charactercombo

// CharacterComboString: the module and its combo items (built from its
// children at initialisation), read by the combo database.
struct CharacterComboString : ScriptModule<CharacterComboString> {};
namespace charactercombostring {
extern const CharacterComboString::Property<ScriptList<ComboItemStruct>> kComboItemStructList;  // 7
// The scene (SCENE_ID) the ability's pick-up lies in, which the ability menu
// names for a locked ability.
extern const CharacterComboString::Property<int32_t> kFoundIn;  // 13
}  // namespace charactercombostring
