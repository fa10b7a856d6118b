// SampleCharacters (the sample's game objects): the main menu's selector,
// given its values by the objects once a second while they have not found
// it, shows the value at its current index whether its window opened it
// before the values came (a return from a level opens the main window as
// the scene starts) or only after them (the title screen comes first).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/gamemodules.h"
#include "game/menus/menuwidgetselector_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/logcapture.h"
#include "tests/support/samplemenus.h"

namespace samplecharacterstest {

const float kFrame = 0.05f;
// The module index the engine registers the game objects at.
const int kSampleCharactersModule = 415;

// The parameter: whether the window opens the selector before the values come.
class SampleSelectorTest : public ::testing::TestWithParam<bool>, public KitAccess {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    // The game objects are a group; their module comes after the baked ones,
    // as the engine registers it.
    RegisterOrganisingNodeTypes();
    m_kit->UnregisterWhenClosing(&UnregisterOrganisingNodeTypes);
    ASSERT_TRUE(m_kit->Start());
    ASSERT_NE(nullptr, RegisterSampleCharactersScript(kSampleCharactersModule));
    m_window = Make("MenuWindow", "main window");
  }
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }

  Node* AsNode(Entity* e) { return static_cast<Node*>(e); }
  // The main window's selector as the scene holds it: its name and value
  // text boxes and its two arrows, set up, with no values yet.
  Entity* Selector() {
    Entity* selector = Make("MenuWidgetSelector", kSampleSelectorName, "Node", AsNode(m_window));
    m_kit->MakeNode("TextBox", "Name", AsNode(selector));
    m_kit->MakeNode("TextBox", "Value", AsNode(selector));
    m_kit->MakeNode("Sprite", "ArrowLeft", AsNode(selector));
    m_kit->MakeNode("Sprite", "ArrowRight", AsNode(selector));
    Kit().Send(selector, "initialize_local");
    Kit().Send(selector, "initialize_external");
    return selector;
  }
  Entity* Part(Entity* selector, const char* property) { return Ref(selector, property); }
  std::string Shown(Entity* selector) { return Kit().TextProperty(Part(selector, "m_eValueTextBox"), "text"); }
  bool On(Entity* selector, const char* arrow) { return Get<bool>(Part(selector, arrow), "enabled"); }
  int32_t Values(Entity* selector) { return Get<ScriptList<SelectorValue>>(selector, "_SelectorValueList").Size(); }
  // The game objects, started, stepped for seconds of 50 ms frames.
  void RunObjects(float seconds) {
    if (!m_objects) {
      m_objects = Make("SampleCharacters", "game objects", "Group");
      ASSERT_NE(nullptr, m_objects);
      ASSERT_TRUE(Kit().Send(m_objects, "start"));
    }
    for (float t = 0.0f; t < seconds; t += kFrame) m_kit->Step(kFrame);
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_window = nullptr;
  Entity* m_objects = nullptr;
};

TEST_P(SampleSelectorTest, TheValuesGivenShowTheFirstWhetherTheWindowOpenedTheSelectorBeforeOrAfter) {
  const bool openedFirst = GetParam();
  LogCapture lines;
  Entity* selector = Selector();
  if (openedFirst) Kit().Send(selector, "command_activate_widget");
  EXPECT_EQ("", Shown(selector));
  // Within two seconds the objects find the selector and give it its values.
  RunObjects(2.0f);
  ASSERT_EQ(kSampleSelectorValueCount, Values(selector)) << "the values given";
  std::string values;
  for (int i = 0; i < kSampleSelectorValueCount; ++i) values += std::string(i ? ", " : "") + kSampleSelectorValues[i];
  EXPECT_NE(std::string::npos,
            lines.Text().find("[Sample] Selector " + std::string(kSampleSelectorName) + ": values " + values + " at frame "))
      << "the values logged";
  if (!openedFirst) Kit().Send(selector, "command_activate_widget");
  // The first value (index 0): no step to the left, one to the right.
  EXPECT_EQ(kSampleSelectorValues[0], Shown(selector));
  EXPECT_FALSE(On(selector, "_eArrowLeft"));
  EXPECT_TRUE(On(selector, "_eArrowRight"));
  // A step to the right shows the next value.
  Kit().Send(selector, "command_on_select_next");
  EXPECT_EQ(kSampleSelectorValues[1], Shown(selector));
  EXPECT_TRUE(On(selector, "_eArrowLeft"));
}

INSTANTIATE_TEST_SUITE_P(Opening, SampleSelectorTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "OpenedBeforeTheValues" : "OpenedAfterTheValues");
                         });

}  // namespace samplecharacterstest
