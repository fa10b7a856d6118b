// DebugScriptShortcuts (54), BuildSelector (280), TempFolder (212) and
// TempRedirect (213) against their tables and at work: the editor actions
// and the selection they save and restore (through the kit's record of the
// editor services, whose selection the test sets), the build flags, real
// node deletion, the redirect of the editor's selection.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace {

// In BuildSelector the function Update stands before _root, which makes _root the row with index
// 1, and its handlers end in 1. In the other three modules _root comes first and the handlers end
// in 0. Moving a row means keeping these numbers in step.
const RegistrationTablesEntry kUtilityNodeTables(
    [] {
      // Two modules take the same property list in FilterExposedProperties, so the text for that
      // parameter is written once and used in both tables.
      const std::string list = "p:list(PropertyInstance)";
      return std::vector<RegistrationTable>{
          {{"DebugScriptShortcuts", 54, "Node", nullptr, false, false},
           {{"_eSavedSelection1", "Entity", nullptr, nullptr, 3, 0x35c997bbu}},
           {{"_root", EXPECT_ROOT, 3, {"e:Entity"}},
            {"stopmode_begin", EXPECT_HANDLER, 3, {}, 0},
            {"command_save_fragment", EXPECT_HANDLER, 3, {}, 0},
            {"command_save_selection_1", EXPECT_HANDLER, 3, {}, 0},
            {"command_restore_selection_1", EXPECT_HANDLER, 3, {}, 0}}},
          {{"BuildSelector", 280, "Node", nullptr, false, false},
           {{"_iBuildType", "integer", "1", "control=autoflags|items=BUILD_TYPES|caption=Build type", 0, 0x1b3a322cu}},
           {{"Update", EXPECT_FUNCTION, 1, {}},
            {"_root", EXPECT_ROOT, 3, {}},
            {"initialize_external", EXPECT_HANDLER, 3, {}, 1},
            {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {list}, 1},
            {"stopmode_begin", EXPECT_HANDLER, 3, {}, 1}}},
          {{"TempFolder", 212, "Node", nullptr, false, false},
           {},
           {{"_root", EXPECT_ROOT, 3, {}},
            {"start", EXPECT_HANDLER, 3, {}, 0},
            {"stopmode_begin", EXPECT_HANDLER, 3, {}, 0},
            {"ClearChildren", EXPECT_FUNCTION, 1, {}}}},
          {{"TempRedirect", 213, "Node", nullptr, false, false},
           {{"m_eRedirect", "Entity", nullptr, nullptr, 3, 0xe3e32809u}},
           {{"_root", EXPECT_ROOT, 3, {}}, {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {list}, 0}}},
      };
    },
    {54, 280, 212, 213});

// All four modules have Node as their base, so no extra node type has to be requested before
// Start.
TEST(UtilityNodesRegistrationTest, TheFourModulesMatchTheirTables) {
  GameModuleKit kit;
  ASSERT_TRUE(kit.Start());
  for (int module : {54, 280, 212, 213}) EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(module)) << module;
}

class UtilityNodesTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseProgramAnnotator();
    ASSERT_TRUE(m_kit->Start());
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  Node* Root() { return m_kit->Scene(); }
  // Sends the message by which the editor asks an entity to filter its properties. The list goes
  // in empty and is not looked at afterwards; the tests are after the side effects, a new
  // evaluation in BuildSelector and a changed selection in TempRedirect.
  void ShowProperties(Entity* e) {
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    Kit().SendValues(e, "FilterExposedProperties(list(propertyinstance))", list.Get());
  }
  void Select(Entity* e) { m_kit->SetEditorSelection({e}); }

  std::unique_ptr<GameModuleKit> m_kit;
};

TEST_F(UtilityNodesTest, StopModeMakesTheThreeEditorActionsAndTurnsTheWireframeOff) {
  Entity* shortcuts = m_kit->Make("DebugScriptShortcuts", "shortcuts", "Node", Root());
  Entity* annotator = reinterpret_cast<Entity*>(m_kit->ProgramAnnotator());
  // Starts from a value other than 0, so the 0 checked at the end must have been written by
  // stopmode_begin.
  Kit().SetPropertyValue(annotator, "solidWireframeAlpha", 0.5f);
  Kit().Send(shortcuts, "stopmode_begin");
  // The comparison covers the order as well: each action is followed directly by its hotkey.
  // Saving and restoring the selection share the key 1 and differ only in the first of the two
  // flags.
  EXPECT_EQ((std::vector<std::string>{"action shortcuts command_save_fragment SaveFragment Save fragment",
                                      "hotkey SaveFragment S false false",
                                      "action shortcuts command_save_selection_1 SaveSelection1 Save selection (1)",
                                      "hotkey SaveSelection1 1 true false",
                                      "action shortcuts command_restore_selection_1 RestoreSelection1 Restore selection (1)",
                                      "hotkey RestoreSelection1 1 false false"}),
            GameModuleKit::EditorCalls());
  EXPECT_EQ(0.0f, Kit().Property<float>(annotator, "solidWireframeAlpha"));
}

// The walk goes up from the selection to the first fragment; a scene node
// on the way ends it without a save.
TEST_F(UtilityNodesTest, SavingTheFragmentWalksUpToTheFirstFragmentOrScene) {
  Entity* shortcuts = m_kit->Make("DebugScriptShortcuts", "shortcuts", "Node", Root());
  // The tree has two branches under the fragment: group with leaf, and an inner scene with deep.
  // The node loose hangs beside the fragment, directly under the root.
  Entity* outer = m_kit->MakeNode("FragmentNode", "outer fragment", Root());
  Entity* group = m_kit->MakeNode("Node", "group", CastToNodeClass(outer));
  Entity* leaf = m_kit->MakeNode("Node", "leaf", CastToNodeClass(group));
  Entity* scene = m_kit->MakeNode("SceneNode", "inner scene", CastToNodeClass(outer));
  Entity* deep = m_kit->MakeNode("Node", "deep", CastToNodeClass(scene));
  Entity* loose = m_kit->MakeNode("Node", "loose", Root());
  const struct {
    const char* what;
    Entity* selected;
    int outerSaves;
  } cases[] = {
      {"a node two levels below the fragment", leaf, 1},
      {"the fragment itself", outer, 1},
      {"below a scene below the fragment", deep, 0},
      {"no fragment above it", loose, 0},
      {"nothing selected", nullptr, 0},
  };
  for (const auto& c : cases) {
    Select(c.selected);
    // The count of received messages grows over the cases, since they share one fragment, so each
    // case compares the difference it made.
    const int before = Kit().CountReceived(outer, "Save");
    Kit().Send(shortcuts, "command_save_fragment");
    EXPECT_EQ(c.outerSaves, Kit().CountReceived(outer, "Save") - before) << c.what;
  }
  EXPECT_EQ(0, Kit().CountReceived(scene, "Save"));
}

TEST_F(UtilityNodesTest, TheSelectionIsSavedAndRestored) {
  Entity* shortcuts = m_kit->Make("DebugScriptShortcuts", "shortcuts", "Node", Root());
  Entity* chosen = m_kit->MakeNode("Node", "chosen", Root());
  // Sent before anything was saved, to show that the restore passes on an empty reference instead
  // of skipping the call.
  Kit().Send(shortcuts, "command_restore_selection_1");
  Select(chosen);
  Kit().Send(shortcuts, "command_save_selection_1");
  EXPECT_EQ(chosen, Kit().Property<EntityRef>(shortcuts, "_eSavedSelection1").Get());
  // Clears the selection between save and restore, so the restored node must come from the saved
  // property and not from what was still selected.
  Select(nullptr);
  Kit().Send(shortcuts, "command_restore_selection_1");
  // Two entries for two restores: Select changes the selection without adding to this record.
  EXPECT_EQ((std::vector<std::string>{"null true", "chosen true"}), GameModuleKit::EditorSelections())
      << "before any save the restore passes null";
}

TEST_F(UtilityNodesTest, TheBuildSelectorRunsOnlyInTheBuildsOfItsFlags) {
  const struct {
    // The flags are bits, each for one build; 3 allows the two builds of 1 and 2. The empty build
    // text goes with bit 1, so flags 1 and 3 run there while 2 and 0 do not. With 0 no build
    // matches.
    int32_t flags;
    const char* build;  // the "build_type" configuration text
    bool enabled;
    // The name gets a suffix only when exactly one flag is set, as for 1, 2 and 4. For 0 and for
    // the combination 3 it ends after the underscore.
    const char* autoName;
  } cases[] = {
      {3, "", true, "BuildSelector_"},          {3, "VS_PP5", true, "BuildSelector_"},
      {3, "TolvikDemo", false, "BuildSelector_"}, {0, "", false, "BuildSelector_"},
      {0, "TolvikDemo", false, "BuildSelector_"}, {1, "", true, "BuildSelector_NORMAL"},
      {2, "", false, "BuildSelector_VS_PP5"},     {4, "TolvikDemo", true, "BuildSelector_TOLVIK_DEMO"},
  };
  for (const auto& c : cases) {
    m_kit->SetConfig("build_type", c.build);
    // Made with an empty name, so that the name shown can be checked as the automatic one in
    // braces, and made anew for each case so that no earlier evaluation is left over.
    Entity* selector = m_kit->Make("BuildSelector", "", "Node", Root());
    Entity* crate = m_kit->MakeNode("Node", "crate", CastToNodeClass(selector));
    Kit().SetPropertyValue(selector, "_iBuildType", c.flags);
    Kit().Send(selector, "initialize_external");
    EXPECT_EQ(c.enabled, Kit().Property<bool>(selector, "enabled")) << c.flags << " " << c.build;
    EXPECT_EQ(c.enabled, Kit().Property<bool>(crate, "globalEnabled")) << "its subtree follows";
    EXPECT_EQ(c.autoName, Kit().TextProperty(selector, "autoName")) << c.flags;
    EXPECT_EQ(std::string("{") + c.autoName + "}", Kit().TextProperty(selector, "name")) << "shown while it has no name";
  }
  // The editor's property list and stop mode evaluate it again.
  m_kit->SetConfig("build_type", "");
  Entity* selector = m_kit->Make("BuildSelector", "named", "Node", Root());
  // Flag 4 does not match the empty build text, so the first evaluation must turn the node off;
  // the later one, after the build text changes, must turn the same node on again.
  Kit().SetPropertyValue(selector, "_iBuildType", 4);
  ShowProperties(selector);
  EXPECT_FALSE(Kit().Property<bool>(selector, "enabled"));
  EXPECT_EQ("named", Kit().TextProperty(selector, "name")) << "a name of its own stays";
  m_kit->SetConfig("build_type", "TolvikDemo");
  Kit().Send(selector, "stopmode_begin");
  EXPECT_TRUE(Kit().Property<bool>(selector, "enabled"));
}

TEST_F(UtilityNodesTest, TheTempFolderDeletesItsWholeSubtreeOnStartAndStopMode) {
  Entity* folder = m_kit->Make("TempFolder", "temp", "Node", Root());
  Entity* keep = m_kit->MakeNode("Node", "keep", Root());
  // Holds references and not plain pointers, because a reference to a deleted entity reads as
  // null, while a plain pointer would dangle and could not be checked.
  std::vector<EntityRef> made;
  // Makes three chains of child, grandchild and great-grandchild, nine nodes in all, so that a
  // deletion reaching only the direct children would be noticed. It runs again for each message,
  // because the first one leaves the folder empty.
  const auto fill = [&] {
    made.clear();
    for (int i = 0; i < 3; ++i) {
      Entity* child = m_kit->MakeNode("Node", "child", CastToNodeClass(folder));
      Entity* grandchild = m_kit->MakeNode("Node", "grandchild", CastToNodeClass(child));
      made.push_back(EntityRef(child));
      made.push_back(EntityRef(grandchild));
      made.push_back(EntityRef(m_kit->MakeNode("Node", "great", CastToNodeClass(grandchild))));
    }
  };
  for (const char* message : {"start", "stopmode_begin"}) {
    fill();
    Kit().Send(folder, message);
    EXPECT_EQ(nullptr, CastToNodeClass(folder)->GetFirstChild()) << message;
    for (const EntityRef& e : made) EXPECT_EQ(nullptr, e.Get()) << message << ": deleted";
  }
  // The sibling still hangs under the root, so the deletion stayed inside the folder.
  EXPECT_EQ(CastToNodeClass(keep)->GetParent(), Root()) << "nothing outside it";
  Kit().Send(folder, "start");  // empty: nothing to do
}

// ProjectLib's proxy nodes are redirects; the editor's showing of one selects
// the node it stands for.
TEST_F(UtilityNodesTest, ARedirectHandsTheSelectionOnAndAnEmptyOneDoesNothing) {
  Entity* target = m_kit->MakeNode("Node", "target", Root());
  // The library call leaves its result in these cells, and the next step reads the new proxy's
  // reference out of them.
  ValueCell cells[4] = {};
  ASSERT_TRUE(CallLibraryMember<EntityRef>(cells, 23, 54, ScriptText("Node"), EntityRef(target)));
  Entity* proxy = CellTraits<EntityRef>::Read(cells).Get();
  ASSERT_NE(nullptr, proxy);
  EXPECT_EQ(target, Kit().Property<EntityRef>(proxy, "m_eRedirect").Get());
  Entity* empty = m_kit->Make("TempRedirect", "empty", "Node", Root());
  ShowProperties(empty);
  // An empty redirect makes no selection call at all, unlike the restore of an empty selection
  // above, which passes null. This is checked before the proxy is shown, while the record must
  // still be empty.
  EXPECT_TRUE(GameModuleKit::EditorSelections().empty());
  ShowProperties(proxy);
  EXPECT_EQ(std::vector<std::string>{"target true"}, GameModuleKit::EditorSelections());
  // ProjectLib's temporary folder (with the proxy) goes before the scripts.
  Kit().DeleteEntity(Kit().Property<EntityRef>(proxy, "logicalParent").Get());
}

}  // namespace
