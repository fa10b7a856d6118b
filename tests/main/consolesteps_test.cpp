// The graphics console as start-up makes it and its script builtins, which
// reach page 1 only: the configuration key, the page test, boxes and
// prints (printed literally), and the level meter placed from the render
// buffer's corner.
#include "main/consolesteps.h"

#include <gtest/gtest.h>

#include <memory>

#include "kernel/script/builtin/builtinmodule.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/gfxconsole.h"
#include "libs/adapter/outputlevelmeter.h"
#include "libs/toolbox/configsystem.h"
#include "tests/support/scriptkit.h"

namespace {

TEST(ConsoleStepsTest, TheConfigurationKeyDecidesWhetherTheConsoleIsShown) {
  // A missing key means shown, but a key that is present must be "true" or "1": "yes" hides the
  // console just as "false" does.
  const struct {
    const char* value;  // null: no key
    bool shown;
  } cases[] = {{nullptr, true}, {"true", true}, {"1", true}, {"false", false}, {"0", false}, {"yes", false}};
  for (const auto& c : cases) {
    ConfigSystem config;
    if (c.value) config.Set("gfxconsole", c.value);
    // The console is owned by this loop pass and gone before the next one. Get must return the new
    // console each time, so construction also sets the global instance.
    std::unique_ptr<GfxConsole> console(CreateGraphicsConsole(&config));
    EXPECT_EQ(c.shown, console->IsShown()) << (c.value ? c.value : "(none)");
    EXPECT_EQ(0, console->GetCurrentPage());
    EXPECT_EQ(console.get(), GfxConsole::Get());
  }
}

// Gives each test a recording device of 1280 by 720 with an open scene, and a module holding just
// the console's builtins. What a builtin draws is judged by the recorded calls.
class ConsoleBuiltinsTest : public ::testing::Test {
protected:
  void SetUp() override {
    D3D9ResetVirtualAdapter();
    m_gfx = CreateGfx(1280, 720, 1280, 720, 0);
    ASSERT_NE(nullptr, m_gfx);
    ASSERT_TRUE(m_gfx->BeginScene());
    m_module = new BuiltinModule();
    RegisterConsoleBuiltins(m_module);
  }
  // The default font buffer is released while the device still exists, and the device goes last.
  void TearDown() override {
    delete m_module;
    FontBuffer::ReleaseDefault();
    delete m_gfx;
  }
  // Runs a builtin as a script call would: the cells carry the arguments in and the result comes
  // back in the first of them. An unknown signature fails the test here instead of calling through
  // null.
  void Call(const char* signature, ValueCell* cells) {
    const BuiltinFunction* builtin = m_module->FindBuiltin(signature);
    ASSERT_NE(nullptr, builtin) << signature;
    builtin->handler(m_module, cells);
  }
  // Counts the draws recorded since the last Clear; the comparison adds 1 for a matching call and
  // 0 for others.
  static size_t Draws() {
    size_t draws = 0;
    for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) draws += call.kind == D3D9_DRAW_PRIMITIVE_UP;
    return draws;
  }

  ScriptKit m_kit;
  Gfx* m_gfx = nullptr;
  BuiltinModule* m_module = nullptr;
};

TEST_F(ConsoleBuiltinsTest, TheBuiltinsDrawOnPageOneOnly) {
  GfxConsole console(true);
  // Five cells, for the text box's five integers, the longest argument list used here.
  ValueCell cells[5] = {};
  Call("dc_isactive:truth", cells);
  EXPECT_FALSE(GetCellTruth(cells));
  console.SetCurrentPage(1);
  Call("dc_isactive:truth", cells);
  EXPECT_TRUE(GetCellTruth(cells));

  const int box[5] = {-20, -20, 10, 2, 0};
  for (int i = 0; i < 5; ++i) SetCellInt(cells + i, box[i]);
  D3D9Recorder::Get().Clear();
  Call("dc_textbox(integer,integer,integer,integer,integer)", cells);
  EXPECT_EQ(1u, Draws());
  float rect[4];
  console.GetWindowRect(rect);
  // The box is 10 columns wide plus 8 pixels. A left position of -20 counts from the right edge,
  // so the text starts at 1280 - 20 - width + 4; a width of 88 would give 1156.
  const float width = FontBuffer::GetDefault()->GetCharWidth(' ') * 10 + 8;
  EXPECT_NEAR(1280 - 20 - static_cast<int>(width) + 4, rect[0], 1.0f);

  // "%d" is two characters, not a format reading an argument.
  SetCellText(cells, "%d");
  D3D9Recorder::Get().Clear();
  Call("dc_print(string)", cells);
  EXPECT_EQ(2u, Draws());

  console.SetCurrentPage(2);
  D3D9Recorder::Get().Clear();
  // The cells are filled again because the print call put a text in the first one.
  for (int i = 0; i < 5; ++i) SetCellInt(cells + i, box[i]);
  Call("dc_textbox(integer,integer,integer,integer,integer)", cells);
  SetCellText(cells, "x");
  Call("dc_print(string)", cells);
  Call("dc_isactive:truth", cells);
  EXPECT_FALSE(GetCellTruth(cells));
  EXPECT_EQ(0u, Draws());
}

TEST_F(ConsoleBuiltinsTest, TheLevelMeterDrawsOnPageThreeFromTheCorner) {
  GfxConsole console(true);
  D3D9Recorder::Get().Clear();
  // The current page is still 0 here, so asking for the meter on page 1 draws nothing.
  console.DrawLevelMeter(1);
  EXPECT_EQ(0u, Draws());
  console.SetCurrentPage(3);
  console.DrawLevelMeter(3);
  EXPECT_GT(Draws(), 0u);
  // 220 pixels (the meter's 180 and 40) from the right edge, 40 from the
  // bottom.
  ASSERT_NE(nullptr, console.GetLevelMeter());
  // From the 1280 by 720 buffer: 1280 - 220 = 1060 and 720 - 40 = 680.
  EXPECT_EQ(1060.0f, console.GetLevelMeter()->GetX());
  EXPECT_EQ(680.0f, console.GetLevelMeter()->GetY());
  // The page is still 3, so it is the hidden state alone that stops the drawing.
  console.SetShown(false);
  D3D9Recorder::Get().Clear();
  console.DrawLevelMeter(3);
  EXPECT_EQ(0u, Draws());
}

}  // namespace
