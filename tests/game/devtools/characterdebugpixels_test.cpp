// The character debug print box on the screen: StateMain (entered through
// the kit, since nothing in the game enters it) makes its text box, and the
// 2D pass draws the frame's prints centred on a window asked for at 64 x 64
// (a 64 x 36 back buffer), white when the box shows anew and red once it has
// been shown for pi/8 s of real time. The box draws with the fixture's block
// font, so that every glyph is a square whose place follows from the
// screen's size, the text and the box's text scaling.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/menuscreen.h"

namespace printboxpixeltest {

const int kStateMain = 3;
const float kTextScaling = 2.0f;
const Vector kBlack(0, 0, 0);

class PrintBoxPixelTest : public MenuScreenTest {
protected:
  PrintBoxPixelTest() : MenuScreenTest(64, 64) {}

  // A started print box, drawn with the block font.
  Entity* StartPrintBox() {
    Entity* debug = Make("CharacterDebug", "debug");
    Kit().Send(debug, "initialize_external");
    if (!m_kit->StartState(debug, kStateMain)) return nullptr;
    TextBox* box = CastToTextBox(AsNode(debug)->GetFirstChild());
    if (!box) return nullptr;
    box->SetFont(kBlockFont);
    return debug;
  }
  void Print(Entity* debug, const char* text) { Kit().SendValues(debug, "debug_print(string)", ScriptText(text)); }
  // Where text shows: screen pixels per font pixel are the text scaling
  // times the screen's share of 1280 x 720; the line is centred across the
  // screen and, through the box's offset, down it.
  std::vector<ScreenRect> Inks(const std::string& text, const Vector& colour) const {
    const float scale = kTextScaling * static_cast<float>(ScreenWidth()) / 1280.0f;
    const float width = static_cast<float>(text.size() * kBlockCell) * scale;
    const float height = static_cast<float>(kBlockCell) * scale;
    return BlockInks(text, (static_cast<float>(ScreenWidth()) - width) * 0.5f,
                     (static_cast<float>(ScreenHeight()) - height) * 0.5f, scale, colour, text);
  }
};

TEST_F(PrintBoxPixelTest, TextShowsWhiteAfterAPauseAndRedAfterAnEighthOfPiSeconds) {
  if (!Drawing()) GTEST_SKIP() << "no GL context";
  ASSERT_EQ(64, ScreenWidth());
  ASSERT_EQ(36, ScreenHeight());
  Entity* debug = StartPrintBox();
  ASSERT_NE(nullptr, debug);
  // The game clock at half speed: the pulse follows the real one.
  m_kit->SetTimeMultiplier(0.5f);
  const float frame = static_cast<float>(M_PI) / 32.0f;
  m_kit->Step(frame);
  DrawScreen();
  EXPECT_TRUE(ScreenShows({}, kBlack)) << "nothing printed: nothing drawn";

  // Printed every frame, the box has been shown k frames when it draws the
  // colour (1, 1 - b, 1 - b), b = |sin(4 k frame)|.
  for (int k = 0; k <= 4; ++k) {
    Print(debug, "HI");
    m_kit->Step(frame);
    DrawScreen();
    const float b = std::fabs(std::sin(4.0f * static_cast<float>(k) * frame));
    EXPECT_TRUE(ScreenShows(Inks("HI", Vector(1, 1 - b, 1 - b)), kBlack, 2)) << "shown " << k << " frames";
  }
  // A frame without prints, then the box shows anew: white again.
  m_kit->Step(frame);
  DrawScreen();
  EXPECT_TRUE(ScreenShows({}, kBlack)) << "a frame without prints";
  Print(debug, "A");
  Print(debug, "B");
  m_kit->Step(frame);
  DrawScreen();
  EXPECT_TRUE(ScreenShows(Inks("AB", Vector(1, 1, 1)), kBlack, 2)) << "after the pause";
}

}  // namespace printboxpixeltest
