// The tutorial notice (PlayerTutotialHUD, 292) and the save notice (SaveHUD,
// 295): their registrations; the tutorial's fade in, minimum stay and fade
// out on the game clock, a second show changing the text only, the two
// ways a reset leaves it, transparency kept while inactive; the save icon
// kept for its minimum real time, fading in again for a new save, the
// notice asleep while the icon is invisible.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace hudnoticestest {

using Lines = std::vector<std::string>;

REGISTRATION_TABLE(292) {
  return {{"PlayerTutotialHUD", 292, "Node", nullptr, false, false},
          {
              {"_eRootSprite", "Entity", nullptr, "control=entityref|caption=Root sprite", 0},
              {"_eTextBox", "Entity", nullptr, "control=entityref|caption=Text box", 0},
              {"_nFadeSpeed", "number", "3.000000", "control=slider|min=0.0|max=20.0|caption=Fade speed", 0},
              {"_nMinStayTime", "number", "5.000000", "control=string|caption=Minimum stay time", 0},
              {"_nOpacity", "number", "0.000000", nullptr, 0},
              {"_tShow", "truth", "false", nullptr, 0},
              {"_iPlayer", "integer", "0", nullptr, 0},
              {"_bButton1", "truth", nullptr, "control=button|name=Show|msg=debug_show|caption=", 0},
              {"_bButton2", "truth", nullptr, "control=button|name=Hide|msg=command_hide|caption=", 0},
          },
          {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 292},                                                          // 0
              {"command_hide", EXPECT_HANDLER, 3, {}, 0, 0, 292},                                                 // 1
              {"command_show(integer)", EXPECT_HANDLER, 3, {"iTextIndex:integer"}, 0, 0, 292},                    // 2
              {"StateInactive", EXPECT_STATE, 1, {}, -1, 0, 292},                                                 // 3
              {"command_show(integer,integer)", EXPECT_HANDLER, 3, {"iTextIndex:integer", "iPlayer:integer"}, 3, 0,
               292},                                                                                              // 4
              {"StateActive", EXPECT_STATE, 1, {"nhangtime:number", "imetadevice:integer"}, -1, 0, 292},           // 5
              {"command_show(integer,integer)", EXPECT_HANDLER, 3, {"iTextIndex:integer", "iPlayer:integer"}, 5, 0,
               292},                                                                                              // 6
              {"command_disableroot", EXPECT_HANDLER, 3, {}, 5, 0, 292},                                          // 7
              {"command_enableroot", EXPECT_HANDLER, 3, {}, 5, 0, 292},                                           // 8
              {"command_reset", EXPECT_HANDLER, 3, {}, 5, 0, 292},                                                // 9
              {"RecursiveOpacity", EXPECT_FUNCTION, 1, {"eNode:Entity", "nOpasity:number", "echild:Entity"}, -1, 0,
               292},                                                                                              // 10
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 292},                                             // 11
              {"debug_show", EXPECT_HANDLER, 3, {}, 0, 0, 292},                                                   // 12
          }};
}

REGISTRATION_TABLE(295) {
  return {{"SaveHUD", 295, "Node", nullptr, false, false},
          {
              {"_eSavingIcon", "Entity", nullptr, "control=entityref|caption=Saving icon|category=Saving", 0},
              {"_nMinDuration", "number", nullptr, "control=slider|min=0.0|max=3.0|caption=Min duration visible", 0},
              {"_nEndTime", "number", nullptr, nullptr, 0},
              {"_tIsSavingCompleted", "truth", nullptr, nullptr, 0},
              {"_tIsFadingOut", "truth", nullptr, nullptr, 0},
              {"_nFadeInDuration", "number", nullptr, "control=slider|min=0.0|max=3.0|caption=Fade in duration", 0},
              {"_nFadeOutDuration", "number", nullptr, "control=slider|min=0.0|max=3.0|caption=Fade out duration", 0},
              {"_t1", "truth", nullptr, "control=button|msg=button_debug_save|category=Debug", 0},
              {"_t2", "truth", nullptr, "control=button|msg=button_debug_save_completed|category=Debug", 0},
          },
          {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 295},                                              // 0
              {"command_loading_started", EXPECT_HANDLER, 3, {}, 0, 0, 295},                          // 1
              {"command_load_complete(integer)", EXPECT_HANDLER, 3, {"iFailCode:integer"}, 0, 0, 295},  // 2
              {"command_saving_started", EXPECT_HANDLER, 3, {}, 0, 0, 295},                           // 3
              {"command_save_complete(integer)", EXPECT_HANDLER, 3, {"iFailCode:integer"}, 0, 0, 295},  // 4
              {"command_startup_started", EXPECT_HANDLER, 3, {}, 0, 0, 295},                          // 5
              {"command_startup_complete", EXPECT_HANDLER, 3, {}, 0, 0, 295},                         // 6
              {"StateActive", EXPECT_STATE, 1, {}, -1, 0, 295},                                       // 7
              {"FadeIn", EXPECT_FUNCTION, 1, {}, -1, 0, 295},                                         // 8
              {"FadeOut", EXPECT_FUNCTION, 1, {}, -1, 0, 295},                                        // 9
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0, 295},                              // 10
              {"button_debug_save", EXPECT_HANDLER, 3, {}, 0, 0, 295},                                // 11
              {"button_debug_save_completed", EXPECT_HANDLER, 3, {}, 0, 0, 295},                      // 12
          }};
}

// Frames of 1/16 s: the stay of 5 s is 80 of them.
const float kFrame = 0.0625f;

class NoticeTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    gameflowdoubles::UseGameStateStandIn(*m_kit);
    ASSERT_TRUE(m_kit->Start());
    gameflowdoubles::State() = gameflowdoubles::GameFlowState();
  }
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }

  // A notice with a root sprite and a text box under it (and one more
  // sprite under the text), initialised and stepped once.
  Entity* MakeTutorial() {
    Entity* notice = Make("PlayerTutotialHUD", "notice");
    m_root = m_kit->MakeNode("Sprite", "root", CastToNodeClass(notice));
    m_text = m_kit->MakeNode("TextBox", "text", CastToNodeClass(m_root));
    m_inner = m_kit->MakeNode("Sprite", "inner", CastToNodeClass(m_text));
    Set(notice, "_eRootSprite", m_root);
    Set(notice, "_eTextBox", m_text);
    Kit().Send(notice, "initialize_local");
    m_kit->Step(kFrame);
    return notice;
  }
  void Show(Entity* notice, int32_t slot, int32_t player) {
    Kit().SendValues(notice, "command_show(integer,integer)", slot, player);
  }
  // Every node of the notice at one opacity.
  void ExpectOpacity(float opacity, const std::string& at) {
    for (Entity* e : {m_root, m_text, m_inner}) EXPECT_NEAR(opacity, Get<float>(e, "opacity"), 1e-4f) << at;
  }
  // Whether the active state runs (it alone takes command_enableroot).
  bool Active(Entity* notice) { return Kit().Send(notice, "command_enableroot"); }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_root = nullptr;
  Entity* m_text = nullptr;
  Entity* m_inner = nullptr;
};

TEST_F(NoticeTest, RegistrationsMatchTheirTables) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(292));
  EXPECT_EQ(Lines(), CheckRegisteredModule(295));
}

// Inactive: the root stays enabled and everything transparent, every frame.
TEST_F(NoticeTest, TheInactiveNoticeIsTransparentButEnabled) {
  Entity* notice = MakeTutorial();
  ExpectOpacity(0.0f, "at start");
  Set(m_text, "opacity", 0.7f);
  Set(m_root, "enabled", false);
  m_kit->Step(kFrame);
  ExpectOpacity(0.0f, "a frame later");
  EXPECT_TRUE(Get<bool>(m_root, "enabled"));
  EXPECT_FALSE(Active(notice));
}

// Shown and hidden at once: in over 1/3 s (fade speed 3), kept until 5 s
// after the show, out over 1/3 s, then inactive; the text slot is set; the
// game clock runs it (at half speed it takes twice the real time).
TEST_F(NoticeTest, AShownTextStaysItsMinimumTimeOnTheGameClock) {
  for (const float multiplier : {1.0f, 0.5f}) {
    const std::string at = "x" + std::to_string(multiplier);
    m_kit->SetTimeMultiplier(multiplier);
    Entity* notice = MakeTutorial();
    Show(notice, 42, 0);
    Kit().Send(notice, "command_hide");
    EXPECT_EQ(42, CastToTextBox(m_text)->GetTextSlotIndex()) << at;
    const float dt = kFrame * multiplier;
    int frames = 0;
    float gameTime = 0.0f;
    while (gameTime < 5.0f - 1e-4f) {
      m_kit->Step(kFrame);
      ++frames;
      gameTime += dt;
      const float expected = gameTime * 3.0f < 1.0f ? gameTime * 3.0f : 1.0f;
      ExpectOpacity(expected, at + " at " + std::to_string(gameTime));
      ASSERT_TRUE(Active(notice)) << at;
    }
    int out = 0;
    while (Active(notice) && out < 100) {
      m_kit->Step(kFrame);
      ++out;
    }
    EXPECT_NEAR(1.0f / 3.0f, (out - 1) * dt, dt) << at << ": the fade out";
    ExpectOpacity(0.0f, at + " faded");
    EXPECT_TRUE(Get<bool>(m_root, "enabled")) << at;
    DeleteEntity(notice);
  }
}

// A second show while shown changes the text at once, neither fading nor
// restarting the stay; a show while fading out fades in again from there.
TEST_F(NoticeTest, ASecondShowChangesTheTextOnly) {
  Entity* notice = MakeTutorial();
  Show(notice, 1, 0);
  m_kit->StepFrames(40, kFrame);
  Show(notice, 2, 1);
  Kit().Send(notice, "command_hide");
  EXPECT_EQ(2, CastToTextBox(m_text)->GetTextSlotIndex());
  EXPECT_EQ(1, Get<int32_t>(notice, "_iPlayer"));
  m_kit->Step(kFrame);
  ExpectOpacity(1.0f, "no fade");
  m_kit->StepFrames(39, kFrame);
  ExpectOpacity(1.0f, "at 5 s");
  m_kit->StepFrames(3, kFrame);
  const float fading = 1.0f - 3 * 3.0f * kFrame;
  ExpectOpacity(fading, "fading out: the 5 s ran from the first show");
  Show(notice, 3, 0);
  m_kit->Step(kFrame);
  ExpectOpacity(fading + 3.0f * kFrame, "fading in again from there");
}

// A reset after a show with a player leaves the notice inactive (and so
// transparent again); after a show without one it rests in the root at its
// opacity. debug_show shows text 0.
TEST_F(NoticeTest, AResetEndsTheShowByHowItBegan) {
  Entity* notice = MakeTutorial();
  Show(notice, 5, 0);
  m_kit->StepFrames(4, kFrame);
  ExpectOpacity(0.75f, "shown");
  Kit().Send(notice, "command_reset");
  EXPECT_FALSE(Active(notice));
  m_kit->Step(kFrame);
  ExpectOpacity(0.0f, "inactive again");
  Kit().Send(notice, "debug_show");
  EXPECT_EQ(0, CastToTextBox(m_text)->GetTextSlotIndex());
  m_kit->StepFrames(2, kFrame);
  ExpectOpacity(0.375f, "shown without a player");
  Kit().Send(notice, "command_reset");
  m_kit->StepFrames(3, kFrame);
  ExpectOpacity(0.375f, "resting in the root");
  EXPECT_FALSE(Active(notice));
  Show(notice, 6, 0);
  EXPECT_NE(6, CastToTextBox(m_text)->GetTextSlotIndex()) << "the root takes no show with a player";
}

class SaveNoticeTest : public NoticeTest {
protected:
  // The stand-in game state control is also the platform control here; the
  // icon a fade sprite of duration 0.25 s.
  Entity* MakeSaveNotice(float minDuration) {
    Entity* gameState = Make("GameStateCtrl", "gamestate");
    Set(m_kit->Library(17), "m_eGameStateCtrl", gameState);
    Set(m_kit->Library(17), "m_ePlatformCtrl", gameState);
    m_icon = Make("ScreenFadeCtrl", "icon", "Sprite");
    Set(m_icon, "m_nFadeDuration", 0.25f);
    Kit().Send(m_icon, "initialize_local");
    Entity* notice = Make("SaveHUD", "save");
    Set(notice, "_eSavingIcon", m_icon);
    Set(notice, "_nMinDuration", minDuration);
    Set(notice, "_nFadeInDuration", 0.25f);
    Set(notice, "_nFadeOutDuration", 0.25f);
    Kit().Send(notice, "initialize_external");
    m_kit->Step(kFrame);
    return notice;
  }
  float Icon() { return Get<float>(m_icon, "_nCurrentValue"); }
  float Target() { return Get<float>(m_icon, "_nTargetValue"); }

  Entity* m_icon = nullptr;
};

// Registered as a game-state listener; asleep while the icon is invisible
// (the save's end is then not looked at); a short save keeps the icon until
// the minimum time of real time has passed (whatever the game clock), a
// long one until the platform control stops reporting it.
TEST_F(SaveNoticeTest, ASaveKeepsTheIconForItsMinimumRealTime) {
  Entity* notice = MakeSaveNotice(1.0f);
  EXPECT_EQ(Lines{"register save"}, gameflowdoubles::State().gameStateListenerCalls);
  EXPECT_FALSE(Get<bool>(m_icon, "visible"));
  EXPECT_TRUE(Get<bool>(notice, "_tIsSavingCompleted"));
  m_kit->SetTimeMultiplier(0.25f);
  gameflowdoubles::State().saving = true;
  Kit().Send(notice, "command_saving_started");
  EXPECT_FLOAT_EQ(1.0f, Target()) << "faded in";
  // A 0.2 s save.
  int frame = 0;
  for (; frame < 3; ++frame) m_kit->Step(kFrame);
  gameflowdoubles::State().saving = false;
  float realTime = 4 * kFrame;
  while (realTime <= 1.0f + 1e-4f) {
    m_kit->Step(kFrame);
    realTime += kFrame;
    EXPECT_FLOAT_EQ(1.0f, Target()) << "kept at " << realTime;
  }
  m_kit->Step(kFrame);
  EXPECT_FLOAT_EQ(0.0f, Target()) << "faded out after the minimum time";
  EXPECT_TRUE(Get<bool>(notice, "_tIsFadingOut"));
  // A long save: kept until the platform control stops reporting it.
  m_kit->StepFrames(8, kFrame);
  EXPECT_FALSE(Get<bool>(m_icon, "visible"));
  gameflowdoubles::State().saving = true;
  Kit().Send(notice, "command_saving_started");
  m_kit->StepFrames(40, kFrame);
  EXPECT_FLOAT_EQ(1.0f, Target()) << "still saving";
  gameflowdoubles::State().saving = false;
  m_kit->Step(kFrame);
  EXPECT_FLOAT_EQ(0.0f, Target()) << "in the first frame it no longer saves";
}

// A new save while the icon fades out fades it in again and restarts the
// minimum time; the other listener messages change nothing, the end of a
// save is only seen through the platform control.
TEST_F(SaveNoticeTest, ANewSaveDuringTheFadeOutFadesInAgain) {
  Entity* notice = MakeSaveNotice(0.5f);
  Kit().Send(notice, "command_saving_started");
  m_kit->StepFrames(10, kFrame);
  ASSERT_FLOAT_EQ(0.0f, Target());
  m_kit->Step(kFrame);
  ASSERT_GT(Icon(), 0.0f);
  ASSERT_LT(Icon(), 1.0f);
  Kit().Send(notice, "command_saving_started");
  EXPECT_FLOAT_EQ(1.0f, Target());
  EXPECT_FALSE(Get<bool>(notice, "_tIsFadingOut"));
  for (int i = 0; i < 7; ++i) {
    m_kit->Step(kFrame);
    EXPECT_FLOAT_EQ(1.0f, Target()) << "the minimum time again, frame " << i;
  }
  m_kit->StepFrames(2, kFrame);
  EXPECT_FLOAT_EQ(0.0f, Target());
  Kit().SendValues(notice, "command_save_complete(integer)", 0);
  Kit().Send(notice, "command_loading_started");
  Kit().Send(notice, "button_debug_save_completed");
  EXPECT_FLOAT_EQ(0.0f, Target());
  Kit().Send(notice, "button_debug_save");
  EXPECT_FLOAT_EQ(1.0f, Target()) << "the editor button starts a save's notice";
}

}  // namespace hudnoticestest
