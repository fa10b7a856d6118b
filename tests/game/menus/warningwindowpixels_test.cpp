// A warning on the screen: the written warning window (WarningWindowCtrl
// 80) shows the autosave notice (9) in its menu window, drawn by the 2D pass
// at 320 x 180 with the block font: the description and the accept button
// show the texts of their table's text slots (27 and 3) where the scene put
// their boxes; the cancel button, which the notice does not have, draws
// nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/menuscreen.h"

namespace warningpixelstest {

const float kFrame = 1.0f / 60.0f;
const Vector kBackdrop(0.1f, 0.15f, 0.35f);
const Vector kWhite(1, 1, 1);
const float kTextScale = 0.8f * MenuScreenTest::kWidth / 1280.0f;
const int32_t kAutosaveNotice = 9;

class WarningPixelTest : public MenuScreenTest {
protected:
  // A box of the window at (left, top) of the screen, showing slot index
  // first from texts at the scale kTextScale stands for.
  Entity* Box(Entity* window, const char* name, Entity* texts, float left, float top, int32_t first) {
    Entity* box = MakeText(name, AsNode(window), 280, 20);
    Set(box, "textResMode", true);
    Set(box, "textSlot", texts);
    Set(box, "textSlotIndex", first);
    Set(box, "textScaling", Vector(0.8f, 0.8f, 0.8f));
    Set(box, "leftAnchor", left);
    Set(box, "topAnchor", top);
    return box;
  }
};

TEST_F(WarningPixelTest, TheAutosaveNoticeDrawsItsTextAndAcceptButOnlyThose) {
  if (!Drawing()) GTEST_SKIP() << "no GL context";
  MakePanel("backdrop", nullptr, kBackdrop, 0, 0, kWidth, kHeight, 0);
  // Every slot names itself, so that a wrong slot shows a wrong width.
  std::vector<std::string> pieces;
  for (int i = 0; i < 35; ++i) pieces.push_back("X" + std::to_string(i));
  pieces[3] = "OK";
  pieces[27] = "AUTOSAVE ON";
  Entity* texts = MakeTextSlot("/menus/warnings.txt", pieces);
  Entity* window = Make("MenuWindow", "warning window");
  const float descriptionAt[2] = {0.1f, 0.2f}, acceptAt[2] = {0.6f, 0.7f}, cancelAt[2] = {0.15f, 0.7f};
  Entity* description = Box(window, "Description", texts, descriptionAt[0], descriptionAt[1], 0);
  Entity* accept = Box(window, "Accept", texts, acceptAt[0], acceptAt[1], 0);
  Entity* cancel = Box(window, "Cancel", texts, cancelAt[0], cancelAt[1], 2);
  Entity* ctrl = Make("WarningWindowCtrl", "warnings");
  Set(ctrl, "_eWindow", window);
  Set(ctrl, "_eDescription", description);
  Set(ctrl, "_eRightButton", accept);
  Set(ctrl, "_eLeftButton", cancel);
  Kit().Send(window, "initialize_local");
  Kit().Send(window, "initialize_external");
  Kit().Send(ctrl, "initialize_local");
  Kit().Send(ctrl, "initialize_external");
  DrawScreen();
  EXPECT_TRUE(ScreenShows({}, kBackdrop)) << "nothing before a warning";

  Kit().SendValues(ctrl, "command_show_warning(integer,entity)", kAutosaveNotice, EntityRef());
  m_kit->StepFrames(2, kFrame);
  DrawScreen();
  std::vector<ScreenRect> expected = BlockInks("AUTOSAVE ON", descriptionAt[0] * kWidth, descriptionAt[1] * kHeight,
                                               kTextScale, kWhite, "description");
  const std::vector<ScreenRect> ok =
      BlockInks("OK", acceptAt[0] * kWidth, acceptAt[1] * kHeight, kTextScale, kWhite, "accept");
  expected.insert(expected.end(), ok.begin(), ok.end());
  EXPECT_TRUE(ScreenShows(expected, kBackdrop)) << "no cancel text";
}

}  // namespace warningpixelstest
