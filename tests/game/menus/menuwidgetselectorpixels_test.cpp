// A selector on the screen: the written selector (MenuWidgetSelector 337)
// in a window, its value text right-aligned in its box and its arrows
// placed beside it by the auto layout, drawn by the 2D pass at 320 x 180
// with the block font. Stepping A -> B -> C without wrap: the value's
// squares end at the box's right edge, the right arrow starts there, the
// left arrow ends where the text starts (1 pixel), each 19 x 19 and
// lowered by its height less 2.3 x the text scale; at A the left arrow is
// not drawn, at C the right one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/menuscreen.h"

namespace selectorpixelstest {

const float kFrame = 1.0f / 60.0f;
const Vector kBackdrop(0.1f, 0.15f, 0.35f);
const Vector kWhite(1, 1, 1), kArrow(0.2f, 0.9f, 0.3f);
// The value box: from 0.5 to 0.75 of the width (80 pixels), at 0.3 of the
// height; the label's box at 0.1.
const float kValueLeft = 0.5f, kValueRight = 0.75f, kTop = 0.3f, kLabelLeft = 0.1f;
const float kTextScale = 0.8f * MenuScreenTest::kWidth / 1280.0f;
const float kArrowSize = 19.0f;

class SelectorPixelTest : public MenuScreenTest {};

TEST_F(SelectorPixelTest, ValueAndArrowsSitWhereTheAutoLayoutPutsThem) {
  if (!Drawing()) GTEST_SKIP() << "no GL context";
  MakePanel("backdrop", nullptr, kBackdrop, 0, 0, kWidth, kHeight, 0);
  Entity* texts = MakeTextSlot("/menus/selector.txt", {"MODE"});
  Entity* window = Make("MenuWindow", "window");
  Kit().Send(window, "initialize_local");
  Kit().Send(window, "initialize_external");
  Entity* selector = Make("MenuWidgetSelector", "selector", "Node", AsNode(window));
  Entity* label = MakeText("Name", AsNode(selector), 100, 20);
  Set(label, "textResMode", true);
  Set(label, "textSlot", texts);
  Set(label, "leftAnchor", kLabelLeft);
  Set(label, "topAnchor", kTop);
  Entity* value = MakeText("Value", AsNode(selector), (kValueRight - kValueLeft) * kWidth, 20);
  Set(value, "horizontalAlignment", int32_t(1));
  Set(value, "leftAnchor", kValueLeft);
  Set(value, "rightAnchor", kValueRight);
  Set(value, "topAnchor", kTop);
  MakePanel("ArrowLeft", AsNode(selector), kArrow, 0, 0, 4, 4, 2);
  MakePanel("ArrowRight", AsNode(selector), kArrow, 0, 0, 4, 4, 2);
  Set(selector, "m_iNameTextSlot", int32_t(0));
  Kit().Send(selector, "initialize_local");
  Kit().Send(selector, "initialize_external");
  for (int32_t i = 0; i < 3; ++i) {
    const std::string text(1, static_cast<char>('A' + i));
    Kit().SendValues(selector, "command_add_value_element(integer,string)", i, ScriptText(text.c_str()));
  }
  Kit().SendValues(window, "command_open_window_push(entity)", EntityRef());
  m_kit->Step(kFrame);

  // The text's width in screen pixels (one cell), the arrows' row.
  const float width = kBlockCell * kTextScale;
  const float right = kValueRight * kWidth, top = kTop * kHeight;
  const float arrowTop = top + kArrowSize - kTextScale * 2.3f;
  const ScreenRect rightArrow{right, arrowTop, right + kArrowSize, arrowTop + kArrowSize, kArrow, "right arrow"};
  const ScreenRect leftArrow{right - width - kArrowSize, arrowTop, right - width, arrowTop + kArrowSize, kArrow,
                             "left arrow"};
  const struct {
    const char* value;
    bool left, right;
  } steps[] = {{"A", false, true}, {"B", true, true}, {"C", true, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.value);
    DrawScreen();
    // The selected selector's label is white; its value is right-aligned.
    std::vector<ScreenRect> expected = BlockInks("MODE", kLabelLeft * kWidth, top, kTextScale, kWhite, "label");
    const std::vector<ScreenRect> shown = BlockInks(step.value, right - width, top, kTextScale, kWhite, "value");
    expected.insert(expected.end(), shown.begin(), shown.end());
    if (step.left) expected.push_back(leftArrow);
    if (step.right) expected.push_back(rightArrow);
    EXPECT_TRUE(ScreenShows(expected, kBackdrop));
    Kit().Send(selector, "command_on_select_next");
    m_kit->Step(kFrame);
  }
}

}  // namespace selectorpixelstest
