// CharacterComboItem: one step of a combo string: the combo item
// (CHARACTER_COMBO_ITEMS) and the enemy status it needs
// (CHARACTER_COMBO_ENEMY_STATUS). The combo string reads its item children
// when it initialises.
#include "game/characters/characterlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"

#include <string>

namespace charactercomboitem {

struct CharacterComboItem : ScriptModule<CharacterComboItem> {};

const CharacterComboItem::Property<int32_t> kComboItem{
    "m_iComboItem:integer", "0", "control=autodropdown|items=CHARACTER_COMBO_ITEMS|caption=Combo Item", 3};
const CharacterComboItem::Property<int32_t> kTargetStatus{
    "m_iTargetStatus:integer", "-1", "control=autodropdown|items=CHARACTER_COMBO_ENEMY_STATUS|caption=Combo Item", 3};

const char* StatusSuffix(int32_t status) {
  return status == 1 ? " vs. Stunned" : status == 2 ? " vs. Prone" : status == 4 ? " vs. Attacking" : "";
}

struct Root : CharacterComboItem::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Editor only: named after its item and status; engine properties shown
  // as the combo editors show them.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    ScriptFunctionLocal<ScriptText> item;
    HANDLER_CALL_FOR(item, kGetEnumMemberNameFromValueBuiltin, "CHARACTER_COMBO_ITEMS", Property(kComboItem).Get());
    const std::string name = std::string(item.Get().CStr()) + StatusSuffix(Property(kTargetStatus));
    PropertyOf(Self(), kAutoNameProperty) = ScriptText(name.c_str());
    HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
    for (int32_t k = 0; k < p.Size(); ++k) {
      const ScriptPropertyInstance instance = p[k];
      if (!instance.engineproperty().Get()) continue;
      bool exposed = false;
      HANDLER_CALL_FOR(exposed, characterlib::kComboEnginePropertyExposed, instance.propertyname().Get());
      instance.enabled() = exposed;
    }
  }
};

}  // namespace charactercomboitem

Script* RegisterCharacterComboItemScript(int moduleIndex) {
  using namespace charactercomboitem;
  return RegisterScriptModule<CharacterComboItem>(ScriptModuleHeader("CharacterComboItem", moduleIndex).Base("Node"), {
      RootBlock<Root>(),
      On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
  });
}
