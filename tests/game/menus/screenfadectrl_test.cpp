// ScreenFadeCtrl (module 266): its registration; the commands answered only
// once initialize_local has made it active; fades over their share of the
// duration in real frames (whatever the game clock), with the opacity and
// visibility shown each step and the questions answered only at exactly 1
// and 0; the jump that ends a fade; the hiding while an in-game menu is
// open; the rate fixed on entry; a duration of 0 or less; the editor buttons.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace screenfadectrltest {

const int kScreenFadeCtrl = 266;

REGISTRATION_TABLE(266) {
  const std::vector<ExpectedProperty> properties = {
      {"m_nFadeDuration", "number", "0.500000", "control=string", 3},
      {"m_tHideInIngameMenu", "truth", "true", "control=truth", 3},
      {"_nCurrentValue", "number", "0.000000", nullptr, 0},
      {"_nTargetValue", "number", "0.000000", nullptr, 0},
      {"_bActivate", "truth", nullptr, "control=button|name=Activate|msg=debug_command_fade_in|caption= ", 0},
      {"_bDeactivate", "truth", nullptr, "control=button|name=Deactivate|msg=debug_command_fade_out|caption= ", 0},
  };
  return {{"ScreenFadeCtrl", 266, "Sprite", nullptr, false, false}, properties, {
              {"StateActive", EXPECT_STATE, 3, {"noneoverdur:number"}, -1, 0, 266},                 // 0
              {"command_fade_in", EXPECT_HANDLER, 3, {}, 0, 0, 266},                                 // 1
              {"command_fade_out", EXPECT_HANDLER, 3, {}, 0, 0, 266},                                // 2
              {"command_is_faded_in:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0, 266},       // 3
              {"command_is_faded_out:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0, 266},      // 4
              {"command_set_value(number)", EXPECT_HANDLER, 3, {"nVal:number"}, 0, 0, 266},          // 5
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 266},                                             // 6
              {"initialize_local", EXPECT_HANDLER, 3, {}, 6, 0, 266},                                // 7
              {"debug_command_fade_in", EXPECT_HANDLER, 3, {}, 6, 0, 266},                           // 8
              {"debug_command_fade_out", EXPECT_HANDLER, 3, {}, 6, 0, 266},                          // 9
          }};
}

const float kSixtieth = 1.0f / 60.0f;

class ScreenFadeCtrlTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    ASSERT_TRUE(m_kit->Start());
  }
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }

  // A fade sprite of that duration, made active (the frame in which it
  // enters its active state run).
  Entity* Fade(float duration = 0.5f) {
    Entity* fade = Make("ScreenFadeCtrl", "fade", "Sprite");
    Set(fade, "m_nFadeDuration", duration);
    Kit().Send(fade, "initialize_local");
    m_kit->Step(kSixtieth);
    return fade;
  }
  bool Ask(Entity* fade, const char* signature) {
    ValueCell cells[4] = {};
    EXPECT_TRUE(Kit().Send(fade, signature, cells)) << signature;
    return GetCellTruth(cells);
  }
  bool FadedIn(Entity* fade) { return Ask(fade, "command_is_faded_in:truth"); }
  bool FadedOut(Entity* fade) { return Ask(fade, "command_is_faded_out:truth"); }
  float Value(Entity* fade) { return Get<float>(fade, "_nCurrentValue"); }
  void SetValue(Entity* fade, float value) { Kit().SendValues(fade, "command_set_value(number)", value); }
  void MenuOpen(bool open) { Set(m_kit->Library(13), "g_tIngameMenuOpen", open); }
  // The sprite shows the value: its opacity, and visible while not 0.
  void ExpectShown(Entity* fade, const std::string& at) {
    EXPECT_EQ(Value(fade), Get<float>(fade, "opacity")) << at;
    EXPECT_EQ(Value(fade) != 0.0f, Get<bool>(fade, "visible")) << at;
  }

  std::unique_ptr<GameModuleKit> m_kit;
};

TEST_F(ScreenFadeCtrlTest, RegistersAsItsTableGives) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(kScreenFadeCtrl));
}

// Until initialize_local the commands go unanswered.
TEST_F(ScreenFadeCtrlTest, TheCommandsAnswerOnlyOnceActive) {
  Entity* fade = Make("ScreenFadeCtrl", "fade", "Sprite");
  ValueCell cells[4] = {};
  EXPECT_FALSE(Kit().Send(fade, "command_fade_in", cells));
  EXPECT_FALSE(Kit().Send(fade, "command_is_faded_in:truth", cells));
  Kit().Send(fade, "initialize_local");
  EXPECT_TRUE(Kit().Send(fade, "command_fade_in", cells));
}

// A fade over the whole range lasts the duration, a partial one its share,
// in real frames whatever the game clock's multiplier; every step is shown
// and the end is reached exactly (the last step clamped); the questions
// answer true only at exactly 1 or 0.
TEST_F(ScreenFadeCtrlTest, AFadeTakesItsShareOfTheDurationInRealFrames) {
  struct Case {
    float from;
    bool in;
    float multiplier;
    int frames;
  };
  const Case cases[] = {{0.0f, true, 1.0f, 30}, {0.5f, true, 1.0f, 15}, {1.0f, false, 1.0f, 30}, {0.0f, true, 0.25f, 30}};
  for (const Case& c : cases) {
    const std::string at = std::to_string(c.from) + (c.in ? " in x" : " out x") + std::to_string(c.multiplier);
    m_kit->SetTimeMultiplier(c.multiplier);
    Entity* fade = Fade(0.5f);
    SetValue(fade, c.from);
    Kit().Send(fade, c.in ? "command_fade_in" : "command_fade_out");
    const float target = c.in ? 1.0f : 0.0f;
    int frames = 0;
    float before = Value(fade);
    while (Value(fade) != target && frames < 100) {
      m_kit->Step(kSixtieth);
      ++frames;
      EXPECT_TRUE(c.in ? Value(fade) > before : Value(fade) < before) << at << " frame " << frames;
      before = Value(fade);
      ExpectShown(fade, at);
      EXPECT_EQ(Value(fade) == 1.0f, FadedIn(fade)) << at;
      EXPECT_EQ(Value(fade) == 0.0f, FadedOut(fade)) << at;
    }
    EXPECT_EQ(c.frames, frames) << at;
    EXPECT_EQ(target, Value(fade)) << at;
    EXPECT_EQ(target, Get<float>(fade, "_nTargetValue")) << at;
    m_kit->StepFrames(3, kSixtieth);
    EXPECT_EQ(target, Value(fade)) << at << ": it stays";
  }
}

// The jump ends a fade under way where it lands.
TEST_F(ScreenFadeCtrlTest, SetValueMidFadeEndsTheFadeThere) {
  Entity* fade = Fade(0.5f);
  Kit().Send(fade, "command_fade_in");
  m_kit->StepFrames(10, kSixtieth);
  ASSERT_GT(Value(fade), 0.0f);
  ASSERT_LT(Value(fade), 1.0f);
  SetValue(fade, 0.3f);
  ExpectShown(fade, "at once");
  m_kit->StepFrames(20, kSixtieth);
  EXPECT_EQ(0.3f, Value(fade));
  EXPECT_EQ(0.3f, Get<float>(fade, "_nTargetValue"));
  EXPECT_FALSE(FadedIn(fade));
  EXPECT_FALSE(FadedOut(fade));
  SetValue(fade, 0.0f);
  ExpectShown(fade, "jumped to 0");
  EXPECT_FALSE(Get<bool>(fade, "visible"));
  EXPECT_TRUE(FadedOut(fade));
}

// While an in-game menu is open the sprite hides every frame and its value
// stands; after, the fade goes on from where it stood. Told not to hide, it
// fades and shows on.
TEST_F(ScreenFadeCtrlTest, AnOpenIngameMenuHidesTheFadeAndHoldsIt) {
  for (bool hide : {true, false}) {
    Entity* fade = Fade(0.5f);
    Set(fade, "m_tHideInIngameMenu", hide);
    Kit().Send(fade, "command_fade_in");
    m_kit->StepFrames(10, kSixtieth);
    const float stood = Value(fade);
    MenuOpen(true);
    for (int i = 0; i < 10; ++i) {
      m_kit->Step(kSixtieth);
      if (hide) {
        EXPECT_FALSE(Get<bool>(fade, "visible")) << i;
        EXPECT_EQ(stood, Value(fade)) << i;
      } else {
        ExpectShown(fade, "not hiding");
      }
    }
    MenuOpen(false);
    int frames = 0;
    while (!FadedIn(fade) && frames < 100) {
      m_kit->Step(kSixtieth);
      ++frames;
      ExpectShown(fade, "after the menu");
    }
    EXPECT_EQ(hide ? 20 : 10, frames) << "the rest of the fade, hide " << hide;
  }
}

// With value and target equal the menu's hiding outlasts it: nothing shows
// the sprite again until the value changes.
TEST_F(ScreenFadeCtrlTest, AStillFadeStaysHiddenUntilItsValueChanges) {
  Entity* fade = Fade(0.5f);
  SetValue(fade, 1.0f);
  MenuOpen(true);
  m_kit->Step(kSixtieth);
  EXPECT_FALSE(Get<bool>(fade, "visible"));
  MenuOpen(false);
  m_kit->StepFrames(3, kSixtieth);
  EXPECT_FALSE(Get<bool>(fade, "visible"));
  Kit().Send(fade, "command_fade_out");
  m_kit->Step(kSixtieth);
  EXPECT_TRUE(Get<bool>(fade, "visible"));
}

// The rate is taken when the fade becomes active; later durations do not
// change it.
TEST_F(ScreenFadeCtrlTest, TheRateIsFixedOnEntry) {
  Entity* fade = Fade(0.5f);
  Set(fade, "m_nFadeDuration", 5.0f);
  Kit().Send(fade, "command_fade_in");
  int frames = 0;
  while (!FadedIn(fade) && frames < 400) {
    m_kit->Step(kSixtieth);
    ++frames;
  }
  EXPECT_EQ(30, frames);
}

// A duration of 0 or less has no rate: the fade completes in its next step,
// a frame of no time included, and every wait on it ends.
TEST_F(ScreenFadeCtrlTest, ADurationOfZeroOrLessJumpsToTheTarget) {
  for (float duration : {0.0f, -0.5f}) {
    for (float frame : {0.0f, kSixtieth}) {
      const std::string at = std::to_string(duration) + " frame " + std::to_string(frame);
      Entity* fade = Fade(duration);
      Set(fade, "useRealtime", true);  // it runs in a frame of no time
      Kit().Send(fade, "command_fade_in");
      m_kit->Step(frame);
      EXPECT_EQ(1.0f, Value(fade)) << at;
      EXPECT_TRUE(FadedIn(fade)) << at;
      ExpectShown(fade, at);
      Kit().Send(fade, "command_fade_out");
      m_kit->Step(frame);
      EXPECT_EQ(0.0f, Value(fade)) << at;
      EXPECT_TRUE(FadedOut(fade)) << at;
    }
  }
}

// The editor's buttons fade in and out.
TEST_F(ScreenFadeCtrlTest, TheEditorButtonsFadeInAndOut) {
  Entity* fade = Fade(0.0f);
  Kit().Send(fade, "debug_command_fade_in");
  EXPECT_EQ(1.0f, Get<float>(fade, "_nTargetValue"));
  m_kit->Step(kSixtieth);
  EXPECT_TRUE(FadedIn(fade));
  Kit().Send(fade, "debug_command_fade_out");
  EXPECT_EQ(0.0f, Get<float>(fade, "_nTargetValue"));
}

}  // namespace screenfadectrltest
