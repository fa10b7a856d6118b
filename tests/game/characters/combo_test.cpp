// The combo types: CharacterComboDatabase (114) with CharacterComboString
// (169) and CharacterComboItem (170) children, initialised through
// ProjectLib.InitializeHierarchy as the level does it, and the attack tree
// of CharacterComboDef (142) and CharacterComboAttack (115).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace combotest {

// CallLibraryMember needs both numbers to reach InitializeHierarchy, and kProjectLibIndex is used
// again with Library() to read g_eAbilityListList. If the library's members are renumbered, every
// test that calls Initialize ends up calling something else.
const int kProjectLibIndex = 23;
const int kInitializeHierarchyMember = 33;
// CHARACTER_COMBO_ITEMS used as A, B, C, D and X.
const int32_t kA = 1, kB = 4, kC = 11, kD = 14, kX = 16;
// The same number as kX, but it goes into iEnemyStatusFlags and never into iComboItem. A combo
// item whose status is 0 is stored as -1, which has every bit set, this one included.
const int32_t kStatusDefault = 16;

// The five combo types' tables.
const char* const kFilter = "FilterExposedProperties(p:list(propertyinstance))";
// The caption at index i belongs to the i-th number property below, so captions and rows must keep
// the same order.
REGISTRATION_TABLE(114) {
  const char* const slider = "control=slider|min=0.0|max=50.0|caption=";
  static const std::string captions[] = {"fast Damage (unarmed)", "fast Damage (1h weap)", "fast Damage (2h weap)",
                                         "heavy Damage (unarmed)", "heavy Damage (1h weap)", "heavy Damage (2h weap)",
                                         "counter atck dam", "Throw dam"};
  // The rows keep only the c_str() pointers, so the strings must outlive this call. As plain
  // locals they would be destroyed on return and leave the table with dangling pointers.
  static std::string descriptors[8];
  // Joins the shared slider prefix to each caption; index 0 becomes
  // "control=slider|min=0.0|max=50.0|caption=fast Damage (unarmed)".
  for (int i = 0; i < 8; ++i) descriptors[i] = slider + captions[i];
  const char* const combos = "structComboList:list(ComboItemStruct)";
  return {{"CharacterComboDatabase", 114, "Node", nullptr, false, false},
          {{"m_eComboStrings", "list(Entity)", nullptr, nullptr, 3},
           {"m_eComboSizeList", "list(integer)", nullptr, nullptr, 3},
           {"m_nFastDamageUnarmed", "number", "5.000000", descriptors[0].c_str(), 3},
           {"m_nFastDamage1H", "number", "15.000000", descriptors[1].c_str(), 3},
           {"m_nFastDamage2H", "number", "25.000000", descriptors[2].c_str(), 3},
           {"m_nHeavyDamageUnarmed", "number", "12.000000", descriptors[3].c_str(), 3},
           {"m_nHeavyDamage1H", "number", "25.000000", descriptors[4].c_str(), 3},
           {"m_nHeavyDamage2H", "number", "35.000000", descriptors[5].c_str(), 3},
           {"m_nCounterAttackDamage", "number", "20.000000", descriptors[6].c_str(), 3},
           {"m_nThrowDamage", "number", "15.000000", descriptors[7].c_str(), 3}},
          {{"_root", EXPECT_ROOT, 3,
            {"imycombosize:integer", "iindex:integer", "tmpcombolist:list(ComboItemStruct)", "tcombofit:truth",
             "lretval:list(ComboItemStruct)", "iindex:integer", "tbreakearly:truth", "icombolistindex:integer",
             "tequal:truth", "i:integer"}},
           {"command_register_combo_string(eComboString:entity)", EXPECT_HANDLER, 3, {"eComboString:Entity"}, 0},
           {"command_get_longest_valid_combo(structComboList:list(comboitemstruct),tForceValid:truth):entity",
            EXPECT_HANDLER, 3, {combos, "tForceValid:truth", "<return>:Entity"}, 0},
           {"command_trim_combo_list(structComboList:list(comboitemstruct),tForceValid:truth):list(comboitemstruct)",
            EXPECT_HANDLER, 3, {combos, "tForceValid:truth", "<return>:list(ComboItemStruct)"}, 0},
           {"IsComboUnlocked", EXPECT_FUNCTION, 1, {"iIndex:integer", "<return>:truth"}},
           {"SortComboList", EXPECT_FUNCTION, 1, {}},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
           {"initialize_external", EXPECT_HANDLER, 3, {}, 0},
           {kFilter, EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0}}};
}
// The tests lean on three of these defaults. _tRegisterAsCombo is true, so a combo registers
// unless a test clears it; _iability is -1, so it adds no ability; _tAvailableFromStart is true,
// so an ability starts out open.
REGISTRATION_TABLE(169) {
  return {{"CharacterComboString", 169, "Node", nullptr, false, false},
          {{"m_nDamage", "number", "5.000000", "control=string|caption=Extra Damage", 3},
           {"m_nStunDuration", "number", "0.000000", "control=string|caption=Stun duration", 3},
           {"m_nPushBackVel", "number", "0.000000", "control=string|caption=Push back velocity", 3},
           {"m_nPushBackTime", "number", "0.250000", "control=string|caption=Push back time", 3},
           {"m_iForceSpecialAnimation", "integer", nullptr,
            "control=autodropdown|items=OVERRIDE_ATTACK_COMBO|Caption=Force special animation", 3},
           {"m_tTerminateCombo", "truth", nullptr, "control=truth|caption=Terminate Combo", 3},
           {"m_tUnInterruptable", "truth", nullptr, "control=truth|caption=Un-Interruptable", 3},
           {"m_ComboItemStructList", "list(ComboItemStruct)", nullptr, nullptr, 3},
           {"_tRegisterAsCombo", "truth", "true", "control=truth|caption=Register as combo", 1},
           {"_iPlayable", "integer", nullptr, "control=autodropdown|items=PLAYABLE_CHARACTERS|category=Ability|caption=Player", 1},
           {"_iability", "integer", "-1", "control=autodropdown|items=ABILITIES_BRN|category=Ability|caption=Ability Req", 1},
           {"_iEffectTextSlotIndex", "integer", nullptr, "control=string|category=Ability|caption=Effect text slot", 1},
           {"_tAvailableFromStart", "truth", "true", "control=truth|category=Ability|caption=Available at start", 1},
           {"m_ifoundin", "integer", "-1", "control=autodropdown|items=SCENE_ID|caption=Found in", 3},
           {"_bTestCombo", "truth", nullptr,
            "control=button|category=Debug|name=Test on main char|msg=button_test_on_main_char|caption= test on main char", 3}},
          {{"_root", EXPECT_ROOT, 3,
            {"e:Entity", "structa:ComboItemStruct", "elogicbuttonlist:list(integer)", "combostruct:ComboItemStruct",
             "ilogicbutton:integer", "e:Entity", "sextra:string", "sresult:string", "i:integer", "eanimctrl:Entity"}},
           {"command_set_ability_state(tEnabled:truth)", EXPECT_HANDLER, 3, {"tEnabled:truth"}, 0},
           {"command_is_shown:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0},
           {"command_get_text_slot_index:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0},
           {"MapCharacterComboItemToLogicalInputButton", EXPECT_FUNCTION, 1, {"iComboItem:integer", "<return>:integer"}},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
           {"initialize_external", EXPECT_HANDLER, 3, {}, 0},
           {kFilter, EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0},
           {"button_test_on_main_char", EXPECT_HANDLER, 3, {}, 0},
           {"debug_match_ability(iPlayable:integer,iAbility:integer):truth", EXPECT_HANDLER, 3,
            {"iPlayable:integer", "iAbility:integer", "<return>:truth"}, 0}}};
}
// The Combo helper overwrites both properties on each item it makes, so the defaults 0 and -1 are
// checked by the registration test alone.
REGISTRATION_TABLE(170) {
  return {{"CharacterComboItem", 170, "Node", nullptr, false, false},
          {{"m_iComboItem", "integer", "0", "control=autodropdown|items=CHARACTER_COMBO_ITEMS|caption=Combo Item", 3},
           {"m_iTargetStatus", "integer", "-1", "control=autodropdown|items=CHARACTER_COMBO_ENEMY_STATUS|caption=Combo Item", 3}},
          {{"_root", EXPECT_ROOT, 3, {}}, {kFilter, EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0}}};
}
// Both the root of the attack tree and the attacks themselves handle this message, so an attack
// can be linked under either kind of parent. The text is shared so that the two tables cannot
// drift apart.
const char* const kRegisterAttack = "command_register_attack(iAttackType:integer,eComboAttack:entity)";
REGISTRATION_TABLE(142) {
  return {{"CharacterComboDef", 142, "Node", nullptr, false, false},
          {{"m_iChildAttacks", "list(Entity)", nullptr, nullptr, 3}},
          {{"_root", EXPECT_ROOT, 3, {"i:integer", "eparent:Entity", "ecomboattack:Entity"}},
           {kRegisterAttack, EXPECT_HANDLER, 3, {"iAttackType:integer", "eComboAttack:Entity"}, 0},
           {"command_get_combo_attack(iAttackIndex:integer,iAttackList:list(integer)):entity", EXPECT_HANDLER, 3,
            {"iAttackIndex:integer", "iAttackList:list(integer)", "<return>:Entity"}, 0},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0}}};
}
REGISTRATION_TABLE(115) {
  return {{"CharacterComboAttack", 115, "Node", nullptr, false, false},
          {{"m_iAttackType", "integer", nullptr, "control=autodropdown|items=ATTACK_TYPES|caption=Attack Type", 3},
           {"m_iChildAttacks", "list(Entity)", nullptr, nullptr, 3},
           {"m_nDamage", "number", "5.000000", "control=string|caption=Damage", 3},
           {"m_nStunDuration", "number", "0.000000", "control=string|caption=Stun duration", 3},
           {"m_nPushBackVel", "number", "0.000000", "control=string|caption=Push back velocity", 3},
           {"m_nPushBackTime", "number", "0.250000", "control=string|caption=Push back time", 3},
           {"m_tCauseKnockDown", "truth", "false", "control=truth|caption=Cause knock down", 3}},
          {{"_root", EXPECT_ROOT, 3, {}},
           {kRegisterAttack, EXPECT_HANDLER, 3, {"iAttackType:integer", "eComboAttack:Entity"}, 0},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
           {kFilter, EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0}}};
}


// Each test builds a small node tree with the helpers, runs Initialize on its root, and then reads
// properties or sends messages. Nothing is registered or sorted before Initialize, so children
// must be in place by then.
class ComboTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    // A fatal failure here keeps the test body from running, so the helpers may use m_kit without
    // checking it.
    ASSERT_TRUE(m_kit->Start());
  }
  Node* NodeOf(Entity* e) { return CastToNodeClass(e); }
  // May be called more than once in a test. All databases carry the same name, so they are told
  // apart by pointer only.
  Entity* Database() { return m_kit->Make("CharacterComboDatabase", "combos"); }
  // A combo string of items (status 0 on every item child) under parent.
  Entity* Combo(Entity* parent, const char* name, const std::vector<int32_t>& items) {
    // This only builds nodes, one child per item in the given order. The combo's
    // m_ComboItemStructList is filled from those children during Initialize.
    Entity* combo = m_kit->Make("CharacterComboString", name, "Node", NodeOf(parent));
    for (int32_t item : items) {
      Entity* child = m_kit->Make("CharacterComboItem", "item", "Node", NodeOf(combo));
      m_kit->Kit().SetPropertyValue(child, "m_iComboItem", item);
      // Overrides the default of -1 so that the conversion of status 0 is exercised as well.
      m_kit->Kit().SetPropertyValue(child, "m_iTargetStatus", 0);
    }
    return combo;
  }
  void Initialize(Entity* root) {
    ValueCell cells[4] = {};
    // A failed assertion here returns from this helper only; the calling test carries on and
    // reports its own mismatches too.
    ASSERT_TRUE(CallLibraryMember<void>(cells, kProjectLibIndex, kInitializeHierarchyMember, EntityRef(root)));
  }
  // Joins the two parallel lists of the database into readable entries: entry i of the size list
  // is the length of combo i, so a three-item combo named abc reads "abc:3".
  std::vector<std::string> Sorted(Entity* db) {
    std::vector<std::string> names;
    const ScriptList<EntityRef> combos = m_kit->Kit().Property<ScriptList<EntityRef>>(db, "m_eComboStrings");
    const ScriptList<int32_t> sizes = m_kit->Kit().Property<ScriptList<int32_t>>(db, "m_eComboSizeList");
    EXPECT_EQ(combos.Size(), sizes.Size());
    for (int32_t i = 0; i < combos.Size(); ++i)
      names.push_back(std::string(combos[i].Get().Get()->GetName()) + ":" + std::to_string(sizes[i].Get()));
    return names;
  }
  // A performed list: each item against the default status.
  static void Fill(ScriptList<ComboItemStruct> list, const std::vector<int32_t>& items) {
    // The list is passed by value, yet the items arrive in the caller's list, because the handle
    // refers to shared storage. Trim relies on this when it checks the size of its own list after
    // the send.
    for (int32_t item : items) {
      ScriptFunctionLocal<ComboItemStruct> entry;
      entry->iComboItem() = item;
      entry->iEnemyStatusFlags() = kStatusDefault;
      list.PushBack(entry.Get());
    }
  }
  // Sends the performed items to the database and returns the item numbers of the list it answers
  // with. The statuses of the result are dropped.
  std::vector<int32_t> Trim(Entity* db, const std::vector<int32_t>& performed, bool force) {
    ScriptFunctionLocal<ScriptList<ComboItemStruct>> list;
    Fill(list.Get(), performed);
    ValueCell cells[4] = {};
    // Cell 0 is reserved for the result, so the arguments start at cell 1. The list travels as a
    // pointer to its storage, and the local that owns it has to live until the send is over.
    SetCellPointer(cells + 1, list.Get().GetStorage());
    SetCellTruth(cells + 2, force);
    m_kit->Kit().Send(db, "command_trim_combo_list(list(comboitemstruct),truth)", cells);
    std::vector<int32_t> out;
    const ScriptList<ComboItemStruct> trimmed = CellTraits<ScriptList<ComboItemStruct>>::Read(cells);
    // The items are copied out before the returned list is destroyed below; reading trimmed after
    // that would touch released storage.
    for (int32_t i = 0; i < trimmed.Size(); ++i) out.push_back(static_cast<ComboItemStruct>(trimmed[i]).iComboItem());
    // The list returned in cell 0 belongs to the sender, who must destroy it. A zero cell means
    // there is nothing to release.
    if (cells[0]) ScriptList<ComboItemStruct>::Type()->DestroyValue(cells);
    EXPECT_EQ(static_cast<int32_t>(performed.size()), list.Get().Size()) << "the sender's list stays";
    return out;
  }
  // Uses the same cell layout as Trim, but the answer is a plain entity pointer, so there is
  // nothing to destroy. The result is null when no combo matches, and the zeroed cells give null
  // as well if nothing is written.
  Entity* Longest(Entity* db, const std::vector<int32_t>& performed, bool force) {
    ScriptFunctionLocal<ScriptList<ComboItemStruct>> list;
    Fill(list.Get(), performed);
    ValueCell cells[4] = {};
    SetCellPointer(cells + 1, list.Get().GetStorage());
    SetCellTruth(cells + 2, force);
    m_kit->Kit().Send(db, "command_get_longest_valid_combo(list(comboitemstruct),truth)", cells);
    return static_cast<Entity*>(GetCellPointer(cells));
  }
  // Owns the kit for one test. The entities made through it are handled as raw pointers that no
  // test deletes.
  std::unique_ptr<GameModuleKit> m_kit;
};

using Names = std::vector<std::string>;
using Items = std::vector<int32_t>;

// The same three combos are added in two orders and must end up the same, which shows that the
// result depends on length first and on child order only between equals.
TEST_F(ComboTest, StringsSortLongestFirstInEitherOrderAndStably) {
  Entity* first = Database();
  Combo(first, "abc", {kA, kB, kC});
  Combo(first, "ab", {kA, kB});
  Combo(first, "cd", {kC, kD});
  Initialize(first);
  EXPECT_EQ((Names{"abc:3", "ab:2", "cd:2"}), Sorted(first));
  // Here the longest combo comes last, so it has to move past both two-item combos while "ab"
  // stays ahead of "cd".
  Entity* second = Database();
  Combo(second, "ab", {kA, kB});
  Combo(second, "cd", {kC, kD});
  Combo(second, "abc", {kA, kB, kC});
  Initialize(second);
  EXPECT_EQ((Names{"abc:3", "ab:2", "cd:2"}), Sorted(second));
}

TEST_F(ComboTest, ItemsComeFromTheChildrenAndRegisterWithTheFirstHandlingAncestor) {
  Entity* db = Database();
  // A plain node between combo and database does not handle the registration message, so the combo
  // has to look further up than its direct parent.
  Entity* folder = m_kit->MakeNode("Node", "folder", NodeOf(db));
  Entity* combo = Combo(folder, "nested", {kA, kB});
  // A child of another type is not skipped: it adds an entry with item 0 and status 0. That is why
  // the combo counts three items and not two.
  m_kit->MakeNode("Node", "not an item", NodeOf(combo));
  Entity* loose = Combo(db, "loose", {kC});
  // Initialised like the others, but it must not show up in the database's list.
  m_kit->Kit().SetPropertyValue(loose, "_tRegisterAsCombo", false);
  Initialize(db);
  EXPECT_EQ(Names{"nested:3"}, Sorted(db));
  const ScriptList<ComboItemStruct> items =
      m_kit->Kit().Property<ScriptList<ComboItemStruct>>(combo, "m_ComboItemStructList");
  // Fatal, because the lines below index up to entry 2.
  ASSERT_EQ(3, items.Size());
  const ComboItemStruct first = items[0], other = items[2];
  EXPECT_EQ(kA, first.iComboItem().Get());
  EXPECT_EQ(-1, first.iEnemyStatusFlags().Get());  // status 0 is ANY
  EXPECT_EQ(0, other.iComboItem().Get());
  EXPECT_EQ(0, other.iEnemyStatusFlags().Get());
}

// A tail of the performed list is kept when it equals a combo or the beginning of one, and the
// longest such tail wins.
TEST_F(ComboTest, TrimKeepsTheLongestTailThatStartsAUsableCombo) {
  Entity* db = Database();
  Combo(db, "abc", {kA, kB, kC});
  Combo(db, "ab", {kA, kB});
  Initialize(db);
  // X, A, B begins no combo, so X is dropped; A, B is a whole combo and also the start of "abc".
  EXPECT_EQ((Items{kA, kB}), Trim(db, {kX, kA, kB}, false));
  EXPECT_EQ((Items{kA, kB, kC}), Trim(db, {kA, kB, kC}, false));
  // C, A begins nothing, but A alone opens both combos.
  EXPECT_EQ(Items{kA}, Trim(db, {kC, kA}, false));
  EXPECT_EQ(Items{}, Trim(db, {}, false));
  Entity* single = Database();
  Combo(single, "abc", {kA, kB, kC});
  Initialize(single);
  // The tails A B C D, B C D, C D and D all fail to begin "abc". A complete combo in the middle
  // does not count, because the tail must reach the last performed item.
  EXPECT_EQ(Items{}, Trim(single, {kA, kB, kC, kD}, false));
  EXPECT_EQ(Items{}, Trim(Database(), {kA}, false));  // no combos
}

// Unlike trimming, this wants a complete combo at the end of the performed list, not just the
// beginning of one.
TEST_F(ComboTest, TheLongestValidComboSkipsLockedOnesUnlessForced) {
  Entity* db = Database();
  Entity* abc = Combo(db, "abc", {kA, kB, kC});
  Entity* bc = Combo(db, "bc", {kB, kC});
  Initialize(db);
  // The list ends in both "abc" and "bc", and the longer one is chosen.
  EXPECT_EQ(abc, Longest(db, {kX, kA, kB, kC}, false));
  EXPECT_EQ(bc, Longest(db, {kB, kC}, false));
  // A, B is only the start of "abc", which trimming would keep but which completes nothing.
  EXPECT_EQ(nullptr, Longest(db, {kA, kB}, false));
  // Locking a combo clears its "enabled" property; the combo stays registered, and the next search
  // passes over it.
  m_kit->Kit().SendValues(abc, "command_set_ability_state(truth)", false);
  EXPECT_FALSE(m_kit->Kit().Property<bool>(abc, "enabled"));
  EXPECT_EQ(bc, Longest(db, {kX, kA, kB, kC}, false));
  // The last argument makes the search ignore the lock.
  EXPECT_EQ(abc, Longest(db, {kX, kA, kB, kC}, true));
  // Every ability unlocked counts the locked one in again; trim too.
  EXPECT_EQ((Items{kB, kC}), Trim(db, {kA, kB, kC}, false));
  // The flag lives in a library and not in the database, so it affects the search and the trim
  // alike without the force argument. The combo itself stays disabled.
  m_kit->Kit().SetPropertyValue(m_kit->Library(26), "g_tAllAbilitiesUnlocked", true);
  EXPECT_EQ(abc, Longest(db, {kX, kA, kB, kC}, false));
  EXPECT_EQ((Items{kA, kB, kC}), Trim(db, {kA, kB, kC}, false));
  // Forcing lifts locks but cannot produce a result from an empty database.
  EXPECT_EQ(nullptr, Longest(Database(), {kA}, true));
}

// Covers three cases: an ability that starts locked, one that starts open, and a combo without an
// ability.
TEST_F(ComboTest, AbilitiesRegisterWithTheItemsButtons) {
  Entity* db = Database();
  Entity* locked = Combo(db, "locked", {kA, kB, kC, 7, 10, 14, 16});
  m_kit->Kit().SetPropertyValue(locked, "_iPlayable", 1);
  m_kit->Kit().SetPropertyValue(locked, "_iability", 3);
  // This puts the combo's node into the ability's eAbilityNodeList; the open ability below has an
  // empty list.
  m_kit->Kit().SetPropertyValue(locked, "_tAvailableFromStart", false);
  m_kit->Kit().SetPropertyValue(locked, "_iEffectTextSlotIndex", 12);
  Entity* open = Combo(db, "open", {kA});
  m_kit->Kit().SetPropertyValue(open, "_iPlayable", 0);
  m_kit->Kit().SetPropertyValue(open, "_iability", 5);
  Combo(db, "none", {kA});  // _iability -1: no ability
  Initialize(db);
  const ScriptList<ScriptList<Ability>> table =
      m_kit->Kit().Property<ScriptList<ScriptList<Ability>>>(m_kit->Library(kProjectLibIndex), "g_eAbilityListList");
  // The outer list is indexed by _iPlayable, so the players 0 and 1 used above give two rows.
  ASSERT_EQ(2, table.Size());
  ASSERT_EQ(1, table[1].Get().Size());
  const Ability brannock = table[1].Get()[0];
  EXPECT_EQ(3, brannock.iAbility().Get());
  EXPECT_EQ(12, brannock.iEffectTextSlotIndex().Get());
  ASSERT_EQ(1, brannock.eAbilityNodeList().Get().Size());
  EXPECT_EQ(locked, brannock.eAbilityNodeList().Get()[0].Get().Get());
  std::vector<int32_t> buttons;
  for (int32_t i = 0; i < brannock.eLogicButtonList().Get().Size(); ++i) buttons.push_back(brannock.eLogicButtonList().Get()[i]);
  // One button per item in the same order: 1 gives 21, 4 gives 22, 11 gives 28, 7 gives 25, 10
  // gives 27 and 14 gives 23. Item 16 has no button and yields -1 rather than being left out.
  EXPECT_EQ((Items{21, 22, 28, 25, 27, 23, -1}), buttons);
  // A single entry, although two combos use player 0: the one without an ability adds nothing.
  ASSERT_EQ(1, table[0].Get().Size());
  const Ability korvane = table[0].Get()[0];
  EXPECT_EQ(5, korvane.iAbility().Get());
  EXPECT_EQ(0, korvane.eAbilityNodeList().Get().Size());
  // Shown with a text slot and at least two items.
  ValueCell cells[2] = {};
  m_kit->Kit().Send(locked, "command_is_shown:truth", cells);
  EXPECT_TRUE(GetCellTruth(cells));
  // The same cells are used again, so they are cleared to keep the earlier true from being read as
  // the next answer.
  ClearCells(cells, 2);
  m_kit->Kit().Send(open, "command_is_shown:truth", cells);
  EXPECT_FALSE(GetCellTruth(cells));
  ClearCells(cells, 2);
  m_kit->Kit().Send(locked, "command_get_text_slot_index:integer", cells);
  EXPECT_EQ(12, GetCellInt(cells));
  // The ability stays at 3 while the player changes, so the second pair shows that a matching
  // ability alone is not enough.
  for (const auto& c : {std::make_pair(1, true), std::make_pair(0, false)}) {
    ValueCell match[4] = {};
    SetCellInt(match + 1, c.first);
    SetCellInt(match + 2, 3);
    m_kit->Kit().Send(locked, "debug_match_ability(integer,integer):truth", match);
    EXPECT_EQ(c.second, GetCellTruth(match)) << c.first;
  }
}

// The tree is the root, then "heavy" in slot 0, then "light" in slot 1 of "heavy". A path lists
// the attack types to follow downwards.
TEST_F(ComboTest, TheAttackTreeFollowsAPathOfAttackTypes) {
  Entity* def = m_kit->Make("CharacterComboDef", "tree");
  Entity* heavy = m_kit->Make("CharacterComboAttack", "heavy", "Node", NodeOf(def));
  Entity* light = m_kit->Make("CharacterComboAttack", "light", "Node", NodeOf(heavy));
  m_kit->Kit().SetPropertyValue(light, "m_iAttackType", 1);
  Entity* stray = m_kit->Make("CharacterComboAttack", "stray", "Node", NodeOf(heavy));
  m_kit->Kit().SetPropertyValue(stray, "m_iAttackType", 7);  // no such slot: not linked
  Initialize(def);
  // index is the position of the last path entry to follow, so index 0 takes one step and index 1
  // takes two.
  auto attack = [&](int32_t index, const std::vector<int32_t>& path) {
    OwnedList<int32_t> list(path);
    ValueCell cells[4] = {};
    SetCellInt(cells + 1, index);
    SetCellPointer(cells + 2, list.Get().GetStorage());
    m_kit->Kit().Send(def, "command_get_combo_attack(integer,list(integer)):entity", cells);
    return static_cast<Entity*>(GetCellPointer(cells));
  };
  EXPECT_EQ(heavy, attack(0, {0}));
  // Slot 0 of the root leads to "heavy", and slot 1 of "heavy" leads to "light".
  EXPECT_EQ(light, attack(1, {0, 1}));
  // Index 2 lies beyond the two entries of the path, so the answer is null instead of the last
  // attack reached.
  EXPECT_EQ(nullptr, attack(2, {0, 1}));
  // The first step succeeds, but slot 2 of "heavy" is empty; a broken path does not fall back to
  // the attack above it.
  EXPECT_EQ(nullptr, attack(1, {0, 2}));
  // Types outside the slots, too high here and negative below, give null.
  EXPECT_EQ(nullptr, attack(0, {5}));
  EXPECT_EQ(nullptr, attack(0, {-1}));
  // This counts slots and not linked children: "heavy" has one linked attack, yet the list holds
  // three entries.
  EXPECT_EQ(3, m_kit->Kit().Property<ScriptList<EntityRef>>(heavy, "m_iChildAttacks").Size());
}

TEST_F(ComboTest, TheFiveTypesRegisterAsTheirTablesSay) {
  // An empty list means that the registered module and its table agree; the index is printed to
  // show which type differs.
  for (int index : {114, 169, 170, 142, 115}) EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(index)) << index;
}

}  // namespace combotest
