// A menu window on the screen: four buttons laid out by the written window
// (MenuWindow 78) from its offsets and spacing, drawn by the 2D pass at
// 320 x 180 with the block font. Each label lies at the anchors the layout
// gives its row (a small row shorter and pushed down by an eighth of the
// spacing); the selected button (the first that is alive) is white at the
// opacity the written pulse (MenuButtonPulsate 70) gives it this frame,
// over the backdrop; the others are (1, 0.9, 0), the dead one
// (0.3, 0.3, 0.3); nothing else shows but the backdrop.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/menuscreen.h"

namespace menuwindowpixelstest {

const float kFrame = 1.0f / 60.0f;
const Vector kBackdrop(0.1f, 0.15f, 0.35f);
const Vector kWhite(1, 1, 1), kYellow(1, 0.9f, 0), kDark(0.3f, 0.3f, 0.3f);
// The window's layout, in fractions of the screen.
const float kLeft = 0.1f, kTop = 0.1f, kSpacing = 0.2f;
// The text scale on this screen: the labels' 0.8 (0.5 small) of 320 / 1280.
const float kScreenScale = static_cast<float>(MenuScreenTest::kWidth) / 1280.0f;

class MenuWindowPixelTest : public MenuScreenTest {
protected:
  // A button below the window: its "RootSprite" (placed by the anchors,
  // itself not drawn) holding its "Name" label.
  Entity* Button(Entity* window, const char* name, const char* text, bool small) {
    Entity* button = Make("MenuWidgetButton", name, "Node", AsNode(window));
    Entity* root = MakePanel("RootSprite", AsNode(button), kWhite, 0, 0, 120, 20, 1);
    Set(root, "opacity", 0.0f);
    MakeText("Name", AsNode(root), 120, 20);
    Set(button, "m_iNameTextSlot", int32_t(-1));
    Set(button, "m_sDebugText", ScriptText(text));
    Set(button, "m_tSmallText", small);
    Kit().Send(button, "initialize_local");
    Kit().Send(button, "initialize_external");
    return button;
  }
};

TEST_F(MenuWindowPixelTest, LabelsSitAtTheirAnchorsInTheirColoursAndTheSelectedOnePulses) {
  if (!Drawing()) GTEST_SKIP() << "no GL context";
  MakePanel("backdrop", nullptr, kBackdrop, 0, 0, kWidth, kHeight, 0);
  Entity* pulse = Make("MenuButtonPulsate", "pulse");
  Set(pulse, "useRealtime", true);  // as the scene data sets it for menus
  Kit().Send(pulse, "initialize_local");
  Entity* window = Make("MenuWindow", "window");
  Set(window, "m_nLeftWidgetOffset", kLeft);
  Set(window, "m_nTopWidgetOffset", kTop);
  Set(window, "m_nWidgetVerticalSpacing", kSpacing);
  Kit().Send(window, "initialize_local");
  Kit().Send(window, "initialize_external");
  struct Row {
    const char* name;
    const char* text;
    bool small;
    bool alive;
  } rows[] = {{"dead", "DEAD", false, false}, {"play", "PLAY", false, true}, {"load", "LOAD", false, true},
              {"quit", "QUIT", true, true}};
  for (const Row& r : rows) {
    Entity* button = Button(window, r.name, r.text, r.small);
    if (!r.alive) Kit().SendValues(button, "command_set_alive_state(truth)", false);
  }
  Kit().SendValues(window, "command_open_window_push(entity)", EntityRef());
  // The pulse sums the real time of the frames it runs, the frame in which
  // it started adding none of its own.
  const int frames = 12;
  m_kit->StepFrames(frames, kFrame);
  const float t = (frames - 1) * kFrame;
  const float opacity = std::cos(8.0f * t) * 0.3f + 0.7f;
  DrawScreen();

  // Rows from the top offset: a normal row takes 0.875 of the spacing, a
  // small one 0.625, and a small row after a normal one starts an eighth
  // of the spacing lower.
  const Vector colours[] = {kDark, Over(kWhite, kBackdrop, opacity), kYellow, kYellow};
  std::vector<ScreenRect> expected;
  float y = kTop;
  bool previousSmall = true;
  for (size_t i = 0; i < 4; ++i) {
    const Row& r = rows[i];
    if (r.small && !previousSmall) y += kSpacing * 0.125f;
    const float scale = kScreenScale * (r.small ? 0.5f : 0.8f);
    const std::vector<ScreenRect> label =
        BlockInks(r.text, kLeft * kWidth, y * kHeight, scale, colours[i], std::string(r.name) + " label");
    expected.insert(expected.end(), label.begin(), label.end());
    y += kSpacing * (r.small ? 0.625f : 0.875f);
    previousSmall = r.small;
  }
  EXPECT_TRUE(ScreenShows(expected, kBackdrop)) << "pulse opacity " << opacity;
}

}  // namespace menuwindowpixelstest
