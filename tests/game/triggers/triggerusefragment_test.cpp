// TriggerUseFragment (223): finding its use trigger by name (letter case
// ignored, the fragment node first, then depth first; searched again while
// none is found), the ten pin heights whatever the segment count, the start
// action fired with the fragment as activator, the grapple end pivot handed
// to the grapple action at start, and the editor's filter by the inner
// trigger's use type.
#include <gtest/gtest.h>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/triggers/triggerfixture.h"
#include "tests/support/registrationcheck.h"

namespace triggertest {
namespace {

// Drives a TriggerUseFragment through script messages and property writes, then reads back its
// answers, its properties and the fired action lines. The tests build a fragment under the scene,
// hang visibility conditions below it as inner triggers where needed, and send it commands or run
// the editor filter on it. Order matters while building: sibling order decides which trigger is
// found, and a value handed over at start must be set before initialize_local is sent. The
// registration table at the end pins the names, types and defaults those messages and writes
// depend on.
class UseFragmentTest : public TriggerTest {
public:
  Entity* Fragment(const char* name) { return m_kit->Make("TriggerUseFragment", name, "FragmentNode", m_kit->Scene()); }
  // A visibility condition (its use type is its first property) under parent.
  Entity* InnerTrigger(Entity* parent, const char* name, int32_t useType) {
    Entity* e = m_kit->Make("TriggerConditionVisibility", name, "PivotNode", CastToNodeClass(parent));
    Kit().SetPropertyValue(e, "m_iusetype", useType);
    return e;
  }
  Entity* FindTrigger(Entity* fragment) {
    // The answer comes back in the first cell, so a message without arguments needs no further
    // setup.
    ValueCell cells[2] = {};
    Kit().Send(fragment, "command_find_trigger:entity", cells);
    return static_cast<Entity*>(GetCellPointer(cells));
  }
};

TEST_F(UseFragmentTest, FindsItsTriggerByNameIgnoringCaseAndSearchesAgainWhileThereIsNone) {
  Entity* lock = Fragment("lock");
  // Made before the second trigger, so the holder is the earlier child and the search goes down
  // into it first.
  Entity* holder = Group("holder", lock);
  Entity* deep = InnerTrigger(holder, "TRIGGERUSE", 0);
  InnerTrigger(lock, "triggeruse", 0);  // a later sibling of the holder: depth first finds deep first
  EXPECT_EQ(deep, FindTrigger(lock));
  // The hit is also stored in the fragment's own property, which is what lets a later request skip
  // the search.
  EXPECT_EQ(deep, Kit().Property<EntityRef>(lock, "_eTrigger").Get());

  Entity* empty = Fragment("empty");
  // A near miss: the name has a space in it and the node is a plain group, so the search must
  // still come back empty.
  Group("Trigger Use", empty);
  EXPECT_EQ(nullptr, FindTrigger(empty));
  Entity* late = InnerTrigger(empty, "TriggerUse", 0);
  EXPECT_EQ(late, FindTrigger(empty)) << "searched again at each request while none was found";
  // After the rename no child bears the wanted name, so a fresh search would give null; getting
  // late back shows that the stored reference is used.
  Kit().SetPropertyValue(late, "name", "renamed");
  EXPECT_EQ(late, FindTrigger(empty)) << "kept once found";
}

TEST_F(UseFragmentTest, AnswersAllTenPinHeightsAndFiresItsStartActionAsActivator) {
  Entity* lock = Fragment("lock");
  Kit().SetPropertyValue(lock, "m_ilocksegmentcount", 3);
  // Gives neighbouring pins different heights within 1 to 8: pin 1 gets 2, pin 7 gets 8, pin 8
  // wraps to 1 and pin 10 gets 3. A swapped or left out pin therefore shows up in the comparison.
  for (int pin = 1; pin <= 10; ++pin) Kit().SetPropertyValue(lock, ("_ipinheight" + std::to_string(pin)).c_str(), pin % 8 + 1);
  ValueCell cells[4] = {};
  // Asserted rather than expected, because the code below reads a list out of the cells and must
  // not do so if nothing was delivered.
  ASSERT_TRUE(Kit().Send(lock, "command_return_height_list:list(integer)", cells));
  std::vector<int32_t> heights;
  {
    const ScriptList<int32_t> list = CellTraits<ScriptList<int32_t>>::Read(cells);
    for (int32_t i = 0; i < list.Size(); ++i) heights.push_back(list[i]);
  }
  // The returned list stays in the raw cells, which do not clean up after themselves, so the test
  // destroys it through its type.
  CellTraits<ScriptList<int32_t>>::Type()->DestroyValue(cells);
  EXPECT_EQ((std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 1, 2, 3}), heights) << "all ten, with 3 segments";

  Kit().Send(lock, "command_fire_start_action");
  EXPECT_EQ(Lines(), Fired()) << "no start action";
  Entity* start = Make("TriggerActionBase", "start");
  Kit().SetPropertyValue(lock, "m_estartaction", EntityRef(start));
  Kit().Send(lock, "command_fire_start_action");
  // A fired line is the action's name with the activator in brackets, so this proves that the
  // fragment passes itself.
  EXPECT_EQ(Lines{"start(lock)"}, Fired());
}

TEST_F(UseFragmentTest, AGrappleFragmentHandsItsEndPivotToTheGrappleActionAtStart) {
  struct Case {
    int32_t useType;
    const char* actionName;
    bool linked;
  };
  // Use types 6 and 12 link, and the second row also varies the letter case of the action's name.
  // The last two rows each break one condition: the use type, then the name.
  const Case cases[] = {{6, "GrappleDownAnimAction", true},
                        {12, "grappledownanimaction", true},
                        {7, "GrappleDownAnimAction", false},
                        {6, "GrappleDownAction", false}};
  for (const Case& c : cases) {
    Entity* fragment = Fragment("grapple");
    InnerTrigger(fragment, "TriggerUse", c.useType);
    // A particle action stands under the grapple name, so the link depends on the name and not on
    // the action's class.
    Entity* action = Make("TriggerActionParticle", c.actionName, fragment);
    Entity* pivot = m_kit->MakeNode("PivotNode", "end", CastToNodeClass(fragment));
    // Must be set before initialize_local, since that message is what copies the pivot into the
    // action's m_etarget2.
    Kit().SetPropertyValue(fragment, "m_egrappleendpivot", EntityRef(pivot));
    Kit().Send(fragment, "initialize_local");
    EXPECT_EQ(c.linked ? pivot : nullptr, Kit().Property<EntityRef>(action, "m_etarget2").Get())
        << c.useType << " " << c.actionName;
  }
}

TEST_F(UseFragmentTest, TheEditorShowsWhatTheInnerTriggersUseTypeNeeds) {
  // Pins 3 and 4 lie on either side of the segment count of 3 used below, so the list covers the
  // last shown pin and the first hidden one.
  const std::vector<std::string> names = {"name", "enabled", "m_iactivatortype", "m_ilocksegmentcount", "m_eactivatedaction",
                                          "m_ereleasedaction", "m_epartnertriggerfragment", "m_esequence",
                                          "m_egrappleendpivot", "m_estartaction", "m_tisfrozen", "m_tallowincombat",
                                          "m_tspecialcombathandling", "_ipinheight1", "_ipinheight3", "_ipinheight4",
                                          "_ipinheight10", "_eActivatedAction", "_eTrigger"};
  // The shown script properties per use type (engine properties are always shown).
  struct Case {
    int32_t useType;  // -2: no inner trigger
    Lines shown;
  };
  const Lines common = {"m_tisfrozen", "m_tallowincombat", "m_tspecialcombathandling"};
  // Takes the list by value, so the common entries are appended to a copy. They land at the end,
  // which is not their place in names; the expected list is reordered below.
  auto with = [&common](Lines more) {
    more.insert(more.end(), common.begin(), common.end());
    return more;
  };
  const Case cases[] = {
      {0, with({"m_ilocksegmentcount", "m_eactivatedaction 'Unlock action'", "m_estartaction", "_ipinheight1", "_ipinheight3"})},
      {5, with({"m_iactivatortype", "m_eactivatedaction", "m_ereleasedaction", "m_epartnertriggerfragment", "m_esequence"})},
      {9, with({"m_iactivatortype", "m_eactivatedaction", "m_ereleasedaction", "m_epartnertriggerfragment", "m_esequence"})},
      {6, with({"m_egrappleendpivot"})},
      {12, with({"m_egrappleendpivot"})},
      {8, with({"m_eactivatedaction"})},
      {11, with({"m_eactivatedaction"})},
      {3, with({"m_iactivatortype", "m_eactivatedaction"})},
      {-2, common},
  };
  for (const Case& c : cases) {
    Entity* fragment = Fragment("fragment");
    Kit().SetPropertyValue(fragment, "m_ilocksegmentcount", 3);
    if (c.useType != -2) InnerTrigger(fragment, "TriggerUse", c.useType);
    Lines shown;
    for (const std::string& line : Filter(fragment, names)) {
      // The filter marks a hidden property with " hidden" after its name; a replaced caption
      // follows the name in quotes and is kept for the comparison.
      if (line.find(" hidden") != std::string::npos || line == "name" || line == "enabled") continue;
      shown.push_back(line);
    }
    Lines expected;
    // Walks names on the outside to put the expected entries in filter order. For use type 0,
    // m_tisfrozen comes before _ipinheight1, although the case lists it after.
    for (const std::string& name : names) {
      for (const std::string& s : c.shown) {
        // Matches the bare name or the name followed by a space, so "m_eactivatedaction 'Unlock
        // action'" belongs to m_eactivatedaction, while "_ipinheight10" is not taken for
        // "_ipinheight1".
        if (s == name || s.rfind(name + " ", 0) == 0) expected.push_back(s);
      }
    }
    EXPECT_EQ(expected, shown) << c.useType;
    for (const std::string& line : Filter(fragment, names)) {
      if (line == "name" || line == "enabled") continue;
      // Leaves _eActivatedAction and _eTrigger no way to pass except by being hidden, whatever the
      // use type.
      EXPECT_TRUE(line.find(" hidden") != std::string::npos || line.find("m_") == 0 || line.find("_ipin") == 0) << line;
    }
  }
}

const char* const kFragmentEntity = "Entity";
std::vector<ExpectedProperty> FragmentProperties() {
  const char* const E = kFragmentEntity;
  std::vector<ExpectedProperty> p = {
      {"m_iactivatortype", "integer", nullptr, "control=autodropdown|items=TRIGGER_ACTIVATOR|caption=User", 3},
      {"m_ilocksegmentcount", "integer", "4", "control=slider|min=1|max=10|caption=Lock segment count", 3},
      {"m_eactivatedaction", E, nullptr, "control=entityref|caption=Activate action", 3},
      {"m_ereleasedaction", E, nullptr, "control=entityref|caption=Release action", 3},
      {"m_epartnertriggerfragment", E, nullptr, "control=entityref|caption=Partner trigger fragment", 3},
      {"m_esequence", E, nullptr, "control=entityref|caption=Sequence", 3},
      {"m_egrappleendpivot", E, nullptr, "control=entityref|caption=Grapple end pivot", 3},
      {"m_estartaction", E, nullptr, "control=entityref|caption=Minigame start action", 3},
      {"m_tisfrozen", "truth", "false", "control=truth|caption=Is frozen", 3},
      {"m_tallowincombat", "truth", "false", "control=truth|caption=Allow in combat", 3},
      {"m_tspecialcombathandling", "truth", "false", "control=truth|caption=Special combat handling", 3},
      {"_eTrigger", E, nullptr, nullptr, 0}};
  // Names and captions are written out as literals, which live for the whole run, so an entry that
  // keeps only the pointer stays valid. Strings built in the loop would not.
  static const char* const kPins[] = {"_ipinheight1", "_ipinheight2", "_ipinheight3", "_ipinheight4", "_ipinheight5",
                                      "_ipinheight6", "_ipinheight7", "_ipinheight8", "_ipinheight9", "_ipinheight10"};
  static const char* const kCaptions[] = {
      "control=slider|min=1|max=8|caption=Pin 1 height", "control=slider|min=1|max=8|caption=Pin 2 height",
      "control=slider|min=1|max=8|caption=Pin 3 height", "control=slider|min=1|max=8|caption=Pin 4 height",
      "control=slider|min=1|max=8|caption=Pin 5 height", "control=slider|min=1|max=8|caption=Pin 6 height",
      "control=slider|min=1|max=8|caption=Pin 7 height", "control=slider|min=1|max=8|caption=Pin 8 height",
      "control=slider|min=1|max=8|caption=Pin 9 height", "control=slider|min=1|max=8|caption=Pin 10 height"};
  // Both arrays are read with the same index, so their order must agree: index 0 pairs
  // _ipinheight1 with the caption of pin 1.
  for (int i = 0; i < 10; ++i) p.push_back({kPins[i], "integer", "4", kCaptions[i], 0});
  p.push_back({"_eActivatedAction", E, nullptr, "control=entityref", 0});
  p.push_back({"_eSpareRef", E, nullptr, nullptr, 0});
  return p;
}

REGISTRATION_TABLE(223) {
  // In the script rows the number after the parameter list is the index of the enclosing row: the
  // handlers carry 0 for _root, while _root and FindTrigger carry -1. FindTrigger lists no return
  // value, in keeping with the hit being left in _eTrigger.
  return {{"TriggerUseFragment", 223, "FragmentNode", nullptr, false, false},
          FragmentProperties(),
          {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 223},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 223},
           {"command_find_trigger", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0, 223},
           {"command_fire_start_action", EXPECT_HANDLER, 3, {}, 0, 0, 223},
           {"command_return_height_list", EXPECT_HANDLER, 3, {"<return>:list(integer)"}, 0, 0, 223},
           {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0, 223},
           {"FindTrigger", EXPECT_FUNCTION, 1, {}, -1, 0, 223}}};
}

}  // namespace
}  // namespace triggertest
