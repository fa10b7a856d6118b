// CharacterComboString: one combo: the combo items of its CharacterComboItem
// children (a status of 0 stored as -1, ANY), the bonus it gives when
// completed, and the ability it belongs to. At initialisation it builds its
// items and registers with the first ancestor that handles
// "command_register_combo_string(entity)" (the combo database); at external
// initialisation it registers its ability with ProjectLib, with the logical
// input button of each item. The node's enabled flag is its unlock state.
#include <string>

#include "game/characters/charactercombo_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"

namespace charactercombostring {

using Cs = CharacterComboString;
// The bonus fields count as set by value, not by a flag: BonusSummary names damage, stun and
// push-back when they are above 0, so 0 switches a bonus off in the name.
const Cs::Property<float> kDamage{"m_nDamage:number", "5.000000", "control=string|caption=Extra Damage", 3};
const Cs::Property<float> kStunDuration{"m_nStunDuration:number", "0.000000", "control=string|caption=Stun duration", 3};
const Cs::Property<float> kPushBackVel{"m_nPushBackVel:number", "0.000000", "control=string|caption=Push back velocity", 3};
const Cs::Property<float> kPushBackTime{"m_nPushBackTime:number", "0.250000", "control=string|caption=Push back time", 3};
// 0 stands for no forced animation; for another value BonusSummary asks for the enum member's
// name.
const Cs::Property<int32_t> kForceSpecialAnimation{"m_iForceSpecialAnimation:integer", nullptr, "control=autodropdown|items=OVERRIDE_ATTACK_COMBO|Caption=Force special animation", 3};
const Cs::Property<bool> kTerminateCombo{"m_tTerminateCombo:truth", nullptr, "control=truth|caption=Terminate Combo", 3};
const Cs::Property<bool> kUnInterruptable{"m_tUnInterruptable:truth", nullptr, "control=truth|caption=Un-Interruptable", 3};
// Rebuilt from the children in OnInitializeLocal. The combo database reads its size when sorting
// at external initialisation, so it has to be filled before then.
const Cs::Property<ScriptList<ComboItemStruct>> kComboItemStructList{"m_ComboItemStructList:list(comboitemstruct)", nullptr, "", 3};
// False keeps the combo out of the database, yet its items are still built and its ability is
// still registered.
const Cs::Property<bool> kRegisterAsCombo{"_tRegisterAsCombo:truth", "true", "control=truth|caption=Register as combo", 1};
const Cs::Property<int32_t> kPlayable{"_iPlayable:integer", nullptr, "control=autodropdown|items=PLAYABLE_CHARACTERS|category=Ability|caption=Player", 1};
// -1 means the combo belongs to no ability, and OnInitializeExternal then registers nothing with
// ProjectLib.
const Cs::Property<int32_t> kAbility{"_iability:integer", "-1", "control=autodropdown|items=ABILITIES_BRN|category=Ability|caption=Ability Req", 1};
const Cs::Property<int32_t> kEffectTextSlotIndex{"_iEffectTextSlotIndex:integer", nullptr, "control=string|category=Ability|caption=Effect text slot", 1};
const Cs::Property<bool> kAvailableFromStart{"_tAvailableFromStart:truth", "true", "control=truth|category=Ability|caption=Available at start", 1};
const Cs::Property<int32_t> kFoundIn{"m_ifoundin:integer", "-1", "control=autodropdown|items=SCENE_ID|caption=Found in", 3};
const Cs::Property<bool> kTestCombo{"_bTestCombo:truth", nullptr, "control=button|category=Debug|name=Test on main char|msg=button_test_on_main_char|caption= test on main char", 3};

// A CharacterComboItem child, by its property names.
const ScriptNamedProperty<int32_t> kComboItemOf{"m_iComboItem:integer"};
const ScriptNamedProperty<int32_t> kTargetStatusOf{"m_iTargetStatus:integer"};
// This name has to match the msg= entry in the control text of kTestCombo.
constexpr ScriptMessage<void()> kButtonTestOnMainChar{"button_test_on_main_char"};
// Parameter types without parameter names, unlike the text of kRegisterComboString. It is used to
// ask whether a node handles the message; the send itself uses kRegisterComboString, so a change
// to one needs the same change in the other.
const char* const kRegisterSignature = "command_register_combo_string(entity)";
const int32_t kPlatformPC = 1;

// LOGICAL_INPUT_BUTTONS of the combo items.
int32_t LogicalButtonOf(int32_t item) {
  // Items fall into ranges that share a button: item 5 gives 22, item 9 gives 25. Numbers that no
  // test names, such as 0, 8 and 13, fall through to -1.
  if (item >= 1 && item <= 3) return 21;   // PLAYER_ATTACK_0
  if (item >= 4 && item <= 6) return 22;   // PLAYER_ATTACK_1
  if (item == 7 || item == 9) return 25;   // PLAYER_SPECIAL_ATTACK_1
  if (item == 10) return 27;               // PLAYER_SPECIAL_ATTACK_2
  if (item == 11 || item == 12) return 28;  // PLAYER_DEFEND
  if (item == 14) return 23;               // PLAYER_ATTACK_2
  return -1;
}

struct StringFunctions : Cs::Functions<StringFunctions> {
  void MapCharacterComboItemToLogicalInputButton(ScriptReply<int32_t> out, int32_t iComboItem) {
    out = LogicalButtonOf(iComboItem);
  }
};
constexpr ScriptFunctionRef<&StringFunctions::MapCharacterComboItemToLogicalInputButton> kMapItemToButton{
    "MapCharacterComboItemToLogicalInputButton(iComboItem:integer):integer"};

struct Root : Cs::Block<Root> {
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(ComboItemStruct, structa);
  SCRIPT_LOCAL(ScriptList<int32_t>, elogicbuttonlist);
  SCRIPT_LOCAL(ComboItemStruct, combostruct);
  SCRIPT_LOCAL(int32_t, ilogicbutton);
  // Written out by hand because the script name "e" is already taken by the member above; the C++
  // name has to differ while the script name stays the same.
  BlockVar<EntityRef, LAYOUT_LOCAL> eAncestor{*this, "e"};
  SCRIPT_LOCAL(ScriptText, sextra);
  SCRIPT_LOCAL(ScriptText, sresult);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, eanimctrl);

  // Does no work of its own and just keeps waiting; the module acts through its message handlers.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The database reads this flag at each unforced query, so a change takes effect there without
  // registering or sorting again.
  void OnSetAbilityState(bool tEnabled) { PropertyOf(Self(), kEnabledProperty) = tEnabled; }
  void OnIsShown(ScriptReply<bool> out) {
    // Both conditions must hold: a text slot of 0 or more and at least two items. A one-item combo
    // is therefore not shown, even with a valid slot.
    out = Property(kEffectTextSlotIndex) >= 0 && Property(kComboItemStructList).Size() >= 2;
  }
  void OnGetTextSlotIndex(ScriptReply<int32_t> out) { out = Property(kEffectTextSlotIndex).Get(); }

  // Stores the status exactly as given; turning 0 into ANY is left to the caller.
  void AppendItem(int32_t item, int32_t status) {
    ScriptFunctionLocal<ComboItemStruct> entry;
    entry->iComboItem() = item;
    entry->iEnemyStatusFlags() = status;
    Property(kComboItemStructList).PushBack(entry.Get());
  }
  void OnInitializeLocal() {
    // Without this, a second initialisation would append the same children again and double the
    // combo's length.
    Property(kComboItemStructList).Clear();
    for (e = PropertyOf(Self(), kFirstLogicalChildProperty).Get(); e.Get().Get(); e = PropertyOf(e, kNextLogicalSiblingProperty).Get()) {
      bool isItem = false;
      HANDLER_ASK(isItem, e, kHasPropertyMessage, "m_iComboItem");
      if (!isItem) {
        // A child without the item property still takes a place, with item 0 and status 0, so it
        // counts towards the length by which the database sorts and matches.
        AppendItem(0, 0);
        continue;
      }
      const int32_t status = PropertyOf(e, kTargetStatusOf);
      AppendItem(PropertyOf(e, kComboItemOf), status == 0 ? characterlib::kEnemyStatusAny : status);
    }
    // Placed after the loop so that an unregistered combo still has its items for OnIsShown and
    // OnInitializeExternal.
    if (!Property(kRegisterAsCombo)) return;
    // Climbs parent by parent, so grouping nodes may lie between the combo and its database. The
    // first ancestor that handles the message gets it, and if none does the combo stays
    // unregistered.
    for (eAncestor = PropertyOf(Self(), kLogicalParentProperty).Get(); eAncestor.Get().Get();
         eAncestor = PropertyOf(eAncestor, kLogicalParentProperty).Get()) {
      bool handles = false;
      HANDLER_ASK(handles, eAncestor, kHasMessageMessage, kRegisterSignature);
      if (!handles) continue;
      // The database empties its list in its own OnInitializeLocal, so a registration that arrived
      // before that would be lost.
      HANDLER_SEND(eAncestor, charactercombo::kRegisterComboString, EntityRef(Self()));
      return;
    }
  }
  // Relies on the item list from OnInitializeLocal.
  void OnInitializeExternal() {
    if (Property(kAbility) == -1) return;
    elogicbuttonlist.Clear();
    for (i = 0; i < Property(kComboItemStructList).Size(); ++i) {
      const ComboItemStruct item = Property(kComboItemStructList)[i];
      HANDLER_CALL_FOR(ilogicbutton, kMapItemToButton, item.iComboItem().Get());
      // An item without a button adds -1 rather than being skipped, so the button list keeps the
      // length and order of the items: items 1, 8, 10 give 21, -1, 27.
      elogicbuttonlist.PushBack(ilogicbutton.Get());
    }
    // A null node goes with an ability available from the start; otherwise this node is passed,
    // whose enabled flag holds the unlock state.
    const EntityRef node = Property(kAvailableFromStart) ? EntityRef() : EntityRef(Self());
    HANDLER_CALL(projectlib::kRegisterAbility, Property(kPlayable).Get(), Property(kAbility).Get(), node,
                 Property(kEffectTextSlotIndex).Get(), elogicbuttonlist.Get(), Property(kFoundIn).Get());
  }

  // Editor only: the name lists the items and the bonus; the ability
  // dropdown follows the hero; "Found in" shows only for a combo that is
  // not available from the start.
  std::string BonusSummary() {
    std::string summary;
    auto add = [&summary](const std::string& part) { summary += (summary.empty() ? "" : " + ") + part; };
    if (Property(kDamage) > 0.0f) add("dam");
    if (Property(kStunDuration) > 0.0f) add("stun");
    // Push-back needs both a speed and a time: the defaults, 0 and 0.25, add nothing.
    if (Property(kPushBackVel) > 0.0f && Property(kPushBackTime) > 0.0f) add("push");
    if (Property(kForceSpecialAnimation) != 0) {
      ScriptFunctionLocal<ScriptText> name;
      CallFor(name, kGetEnumMemberNameFromValueBuiltin, "OVERRIDE_ATTACK_COMBO", Property(kForceSpecialAnimation).Get());
      add(name.Get().CStr());
    }
    if (Property(kUnInterruptable)) add("(No-Int)");
    // Joined by a space instead of " + ": damage 5 with termination alone gives "dam TERMINATE".
    if (Property(kTerminateCombo)) summary += std::string(summary.empty() ? "" : " ") + "TERMINATE";
    return summary;
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    std::string name;
    // Reads the children directly, not the stored list, so the name does not depend on
    // initialisation having run. Children that are not items are left out here.
    for (e = PropertyOf(Self(), kFirstLogicalChildProperty).Get(); e.Get().Get(); e = PropertyOf(e, kNextLogicalSiblingProperty).Get()) {
      bool isItem = false;
      HANDLER_ASK(isItem, e, kHasPropertyMessage, "m_iComboItem");
      if (!isItem) continue;
      const int32_t status = PropertyOf(e, kTargetStatusOf);
      // Statuses other than 1, 2 and 4 add no suffix.
      sextra = status == 1 ? " vs. stun" : status == 2 ? " vs. prone" : status == 4 ? " vs. atck" : "";
      HANDLER_CALL_FOR(sresult, characterlib::kComboItem2ShortText, PropertyOf(e, kComboItemOf).Get(), sextra.Get());
      name += std::string(sresult.Get().CStr()) + " ";
    }
    const std::string summary = BonusSummary();
    // Each item text already ends in a space, so two items A and B with a damage bonus read "A B
    // => dam".
    if (!summary.empty()) name += " => " + summary;
    PropertyOf(Self(), kAutoNameProperty) = ScriptText(name.c_str());
    HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
    for (i = 0; i < p.Size(); ++i) {
      const ScriptPropertyInstance instance = p[i];
      const ScriptText property = instance.propertyname();
      if (instance.engineproperty()) {
        bool exposed = false;
        HANDLER_CALL_FOR(exposed, projectlib::kEnginePropertyExposed, property);
        instance.enabled() = exposed;
      }
      // Any hero other than 0 or 1 keeps the list named in the property's declaration.
      if (property == "_iability" && Property(kPlayable) == 0) instance.items() = "ABILITIES_KRV";
      if (property == "_iability" && Property(kPlayable) == 1) instance.items() = "ABILITIES_BRN";
      if (property == "m_ifoundin") {
        instance.enabled() = !Property(kAvailableFromStart).Get();
        // Clears a scene chosen earlier, so that a hidden field does not pass an old value on to
        // ProjectLib.
        if (Property(kAvailableFromStart)) Property(kFoundIn) = -1;
      }
    }
  }
  // Editor only: plays the combo on the character the animation view shows.
  // The PC build has no such view; on the consoles the view's control sits
  // in AnimationLib, whose module is not written yet.
  void OnButtonTestOnMainChar() {
    int32_t platform = kPlatformPC;
    HANDLER_CALL_FOR(platform, kGetPlatformIdBuiltin);
    if (platform == kPlatformPC) return;
    FormLogLine("[CharacterComboString] No animation view to test the combo on\n");
  }
  void OnDebugMatchAbility(ScriptReply<bool> out, int32_t iPlayable, int32_t iAbility) {
    // Both numbers must match; a combo without an ability matches only when asked for -1.
    out = Property(kPlayable) == iPlayable && Property(kAbility) == iAbility;
  }
};

}  // namespace charactercombostring

Script* RegisterCharacterComboStringScript(int moduleIndex) {
  using namespace charactercombostring;
  // Ties each handler of Root to its message; a new handler needs its own entry here. The button
  // mapping is listed as a private function because OnInitializeExternal calls it through its
  // function reference.
  return RegisterScriptModule<CharacterComboString>(
      ScriptModuleHeader("CharacterComboString", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnSetAbilityState>(charactercombo::kSetAbilityState),
          On<&Root::OnIsShown>(charactercombo::kIsShown),
          On<&Root::OnGetTextSlotIndex>(charactercombo::kGetTextSlotIndex),
          Function(kMapItemToButton, kAccessPrivate),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
          On<&Root::OnButtonTestOnMainChar>(kButtonTestOnMainChar),
          On<&Root::OnDebugMatchAbility>(charactercombo::kDebugMatchAbility),
      });
}
