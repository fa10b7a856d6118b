// The lock-pick controller in its lock scene: the lists built at start-up,
// an attempt's scene change in and out (fades, cameras, HUD, input, the
// locked hero), the red pins chosen by the set-up heights, the unlock, the
// reset, the menu freeze and the pause, and the refusals of what would
// strand the player or overrun the pin lists.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/libraries/projectlib_qrx.h"
#include "game/weapons/lockpickctrl_qrx.h"
#include "tests/game/weapons/lockpickfixture.h"

namespace weaponstest {
namespace {

const float kLockDt = 1.0f / 30.0f;

// Keeps the log lines that start with one of the prefixes, in log order. The tests compare whole
// sequences, so the order of steps is checked as well as their presence. The break stops a line
// that matches two prefixes from being kept twice.
std::vector<std::string> Only(const std::vector<std::string>& log, const std::vector<std::string>& prefixes) {
  std::vector<std::string> kept;
  for (const std::string& l : log) {
    for (const std::string& p : prefixes) {
      if (l.compare(0, p.size(), p) == 0) {
        kept.push_back(l);
        break;
      }
    }
  }
  return kept;
}

// Nothing is activated here: what is checked is the work of the initialize messages that BuildLock
// sends.
TEST_F(LockpickTest, StartUpBuildsThePinListsAndRegistersTheController) {
  BuildLock();
  EXPECT_EQ(Ctrl(), P(ProjectLib::GetLibraryEntity(), projectlib::kLockpickCtrl).Get().Get());
  const ScriptList<EntityRef> pins = Get(lockpickctrl::kPinList);
  const ScriptList<EntityRef> springs = Get(lockpickctrl::kSpringList);
  const ScriptList<EntityRef> segments = Get(lockpickctrl::kCylinderSegmentList);
  ASSERT_EQ(10, pins.Size());
  ASSERT_EQ(10, springs.Size());
  ASSERT_EQ(12, segments.Size());
  EXPECT_EQ("cam_start", NameOf(segments[0].Get().Get()));
  EXPECT_EQ("cam_end", NameOf(segments[11].Get().Get()));
  const ScriptList<ScriptList<EntityRef>> parts = Get(lockpickctrl::kPinPartsList);
  ASSERT_EQ(10, parts.Size());
  // The start-up heights are in the halved units of the list, where a set-up height of 4 is stored
  // as 2. So the 4.5 of the last five slots corresponds to a set-up height of 9.
  const std::vector<float> heights = {2, 3, 4, 1.5f, 4, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f};
  const ScriptList<float> h = Get(lockpickctrl::kPinHeightList);
  ASSERT_EQ(10, h.Size());
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(m_pins[k], pins[k].Get().Get()) << k;
    // The segment list begins with cam_start, so the segment of pin k sits at k + 1 and cam_end
    // closes the list at 11.
    EXPECT_EQ(Segment(k), segments[k + 1].Get().Get()) << k;
    ASSERT_EQ(2, parts[k].Get().Size()) << k;
    EXPECT_EQ(KeyPin(k), parts[k][0].Get().Get()) << k;
    // The second part is the slot of the red pin. It stays null until an attempt chooses one from
    // its heights.
    EXPECT_EQ(nullptr, parts[k][1].Get().Get()) << k;
    EXPECT_EQ(KeyPin(k), Kit().Property<EntityRef>(m_springs[k], "transformParent").Get()) << k;
    // BuildLock places each spring at (1, 2, 3) under "Springs", so a zero position shows that
    // start-up both moved it to its new parent and cleared its offset.
    const Vector at = LocalPos(m_springs[k]);
    EXPECT_EQ(0.0f, at.x + std::fabs(at.y) + std::fabs(at.z)) << "spring " << k << " sits on its pin_start";
    EXPECT_EQ(heights[k], h[k].Get()) << k;
    EXPECT_FALSE(Get(lockpickctrl::kPinSetList)[k].Get()) << k;
  }
  EXPECT_EQ(m_shaker, Get(lockpickctrl::kShakerCtrl).Get());
  EXPECT_EQ(m_background, Get(lockpickctrl::kBackground).Get());
  EXPECT_EQ(640.0f, Get(lockpickctrl::kBackgroundWidth));
  EXPECT_EQ(m_prompt, Get(lockpickctrl::kSetPinButton).Get());
  EXPECT_EQ(m_helpButton, Get(lockpickctrl::kHelpButton).Get());
  EXPECT_FALSE(Enabled(m_lockRoot));
  EXPECT_EQ(m_gfx, Kit().Property<EntityRef>(m_camera, "gfxNode").Get());
  EXPECT_EQ(m_gfx, Kit().Property<EntityRef>(m_cameraCoop, "gfxNode").Get());
}

// Follows one attempt from activation to the back button. The two expected lists fix the order of
// the messages, so moving a step in the controller fails here even when the end state is the same.
TEST_F(LockpickTest, AnAttemptOpensWithTheChosenRedPinsAndClosesByGivingUp) {
  BuildLock();
  // Segment 1 gets height 4 and the others 2, so the first two segments must end with different
  // red pins and a mix-up between them would show.
  std::vector<int32_t> heights(10, 2);
  heights[0] = 4;
  Activate(3, heights);
  // The opening runs to the nested game: three polls per fade.
  ASSERT_TRUE(RunIntoGame());
  const ScriptList<float> h = Get(lockpickctrl::kPinHeightList);
  // Heights are stored halved: 4 gives 2.0 and 2 gives 1.0. All ten slots are filled although the
  // attempt uses three segments.
  EXPECT_EQ(2.0f, h[0].Get());
  EXPECT_EQ(1.0f, h[1].Get());
  EXPECT_EQ(1.0f, h[9].Get());
  for (int r = 0; r < 9; ++r) {
    // The whole set-up height, less one, is the index of the red pin: 4 shows index 3 and 2 shows
    // index 1. The other eight of the segment stay dark.
    EXPECT_EQ(r == 3, Enabled(RedPin(0, r))) << "segment 1, red pin " << r + 1;
    EXPECT_EQ(r == 1, Enabled(RedPin(1, r))) << "segment 2, red pin " << r + 1;
  }
  const ScriptList<ScriptList<EntityRef>> parts = Get(lockpickctrl::kPinPartsList);
  EXPECT_EQ(RedPin(0, 3), parts[0][1].Get().Get());
  EXPECT_EQ(RedPin(1, 1), parts[1][1].Get().Get());
  // With three segments, pins and springs 0 to 2 are shown and 3 to 9 are hidden.
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(k < 3, Enabled(m_pins[k])) << k;
    EXPECT_EQ(k < 3, Enabled(m_springs[k])) << k;
  }
  // 30 and 1 are the x and y that BuildLock gives the pin root, so the cylinder's back is placed
  // relative to the pins and not to its own old position.
  EXPECT_FLOAT_EQ(30.0f - 14.0f, LocalPos(m_back).x);
  EXPECT_EQ(1.0f, LocalPos(m_back).y);
  EXPECT_TRUE(Enabled(m_lockRoot));
  EXPECT_TRUE(Enabled(m_gfx));
  EXPECT_EQ(m_camera, Kit().Property<EntityRef>(Root(), "gameCamera").Get());
  EXPECT_EQ(m_camera, P(ProjectLib::GetLibraryEntity(), projectlib::kLockpickCamera).Get().Get());
  EXPECT_EQ(640.0f, Kit().Property<Vector>(m_background, "spriteSize").x);
  EXPECT_EQ(-282.0f, Kit().Property<Vector>(m_background, "spriteOffset").x);
  EXPECT_FLOAT_EQ(0.075f, Kit().Property<float>(m_helpButton, "leftAnchor"));

  // Taking the log here also empties it, so the closing list below starts clean. The longer
  // prefixes leave out the button and stick polls, which would otherwise drown the steps.
  const std::vector<std::string> opening = Only(
      TakeLog(), {"hero:", "playerctrl: command_lock", "playerctrl: command_unlock", "input: command_set_input", "players:",
                  "fade:"});
  // Input is switched off before the fade starts, and the HUD and camera steps fall between the
  // end of one fade and the start of the next. Input comes back as the last step, once the second
  // fade is done; RunIntoGame waits for that line.
  const std::vector<std::string> expectedOpening = {
      "hero: command_play_specific_anim(trigger,null,null,21)",
      "input: command_set_input_enabled_for_player(0,false)",
      "playerctrl: command_lock_player(lockpick)",
      "fade: command_fade_in()",
      "fade: command_is_faded_in()",
      "fade: command_is_faded_in()",
      "fade: command_is_faded_in()",
      "players: command_disable_hud_korvane(lockpick)",
      "players: command_get_camera_by_playerid(0)",
      "fade: command_fade_out()",
      "fade: command_is_faded_out()",
      "fade: command_is_faded_out()",
      "fade: command_is_faded_out()",
      "input: command_set_input_enabled_for_player(0,true)"};
  EXPECT_EQ(expectedOpening, opening);

  // The back button: the trigger may be used again, the closing steps run.
  LockProbeAnswersNow().buttonsPressed.insert(3);
  // The press counts for this one frame, as Step clears it afterwards.
  Step();
  // Twelve more frames leave room for two fades of three polls each and the steps around them.
  for (int k = 0; k < 12; ++k) Step();
  const std::vector<std::string> closing =
      Only(TakeLog(), {"hero:", "playerctrl: command_lock", "playerctrl: command_unlock", "input: command_set_input",
                       "input: command_eat", "players:", "fade:", "fadecoop:", "trigger:"});
  // The trigger is given back before the first fade, while the player's lock and input are
  // released after the second. The HUD returns between the two fades, mirroring the opening.
  const std::vector<std::string> expectedClosing = {
      "input: command_eat_button_pressed(3)",
      "trigger: command_reactivate()",
      "hero: command_play_specific_anim(trigger,null,null,22)",
      "input: command_set_input_enabled_for_player(0,false)",
      "fade: command_fade_in()",
      "fade: command_is_faded_in()",
      "fade: command_is_faded_in()",
      "fade: command_is_faded_in()",
      "players: command_enable_hud_korvane(lockpick)",
      "fade: command_fade_out()",
      "fade: command_is_faded_out()",
      "fade: command_is_faded_out()",
      "fade: command_is_faded_out()",
      "playerctrl: command_unlock_player(lockpick)",
      "input: command_set_input_enabled_for_player(0,true)",
      // StateInactive's entry gives both back once more.
      "playerctrl: command_unlock_player(lockpick)",
      "input: command_set_input_enabled_for_player(0,true)",
      "fadecoop: command_set_value(0)",
      "fade: command_set_value(0)"};
  EXPECT_EQ(expectedClosing, closing);
  // The camera put back is the one the scene root had before the attempt. It is a different node
  // from the player camera that the manager probe answers, so the two can't be confused here.
  EXPECT_EQ(m_gameCamera, Kit().Property<EntityRef>(Root(), "gameCamera").Get());
  EXPECT_EQ(nullptr, P(ProjectLib::GetLibraryEntity(), projectlib::kLockpickCamera).Get().Get());
  EXPECT_FALSE(Enabled(m_lockRoot));
  EXPECT_FALSE(Enabled(m_gfx));
  // The player's input id and the activator are cleared too, so nothing of this attempt is left
  // for the next one.
  EXPECT_EQ(-1, Get(lockpickctrl::kPlayerInputId));
  EXPECT_EQ(nullptr, Get(lockpickctrl::kCurrentActivator).Get());
}

TEST_F(LockpickTest, CoopPicksTheCoopCameraFadeAndAnchor) {
  // The mode is set before the scene is built, so both start-up and the attempt run in it. Mode 3
  // selects the second camera, the second fade and an anchor of 0.15 in place of 0.075.
  SetGameMode(3);
  BuildLock();
  Activate(2, std::vector<int32_t>(10, 2));
  ASSERT_TRUE(RunIntoGame());
  EXPECT_EQ(m_cameraCoop, Kit().Property<EntityRef>(Root(), "gameCamera").Get());
  EXPECT_FLOAT_EQ(0.15f, Kit().Property<float>(m_helpButton, "leftAnchor"));
  // Three polls belong to the first fade, as the probe answers true on each third one. The colon
  // and space in the next prefix keep "fadecoop:" lines out of that count.
  EXPECT_EQ(3, LogCount("fadecoop: command_is_faded_in"));
  EXPECT_EQ(0, LogCount("fade: "));
}

// A scene without the fade controller of its game mode: each fade counts as
// done at once, so the attempt opens and closes in a few frames with every
// other step in its place, and no fade is sent anything.
TEST_F(LockpickTest, AMissingFadeControllerCountsAsDone) {
  // One row per game mode: the fade property to empty and the log prefix that must then be absent.
  struct Case {
    int32_t gameMode;
    // Points at the property's declaration, so that the same loop can clear either fade through
    // Set.
    const ModuleProperty<LockpickCtrl, EntityRef>* fade;
    const char* fadeLog;
  };
  const Case cases[] = {{1, &lockpickctrl::kScreenFade, "fade: "}, {3, &lockpickctrl::kScreenFadeCoop, "fadecoop: "}};
  BuildLock();
  // Both cases share one lock, so the second also depends on the first attempt having closed
  // completely.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fadeLog);
    SetGameMode(c.gameMode);
    Set(*c.fade, EntityRef());
    // Drops the lines of the case before. Its closing includes the input line that the loop below
    // waits for, which would end the wait at once.
    TakeLog();
    Activate(3, std::vector<int32_t>(10, 2));
    // Counts the frames by hand where RunIntoGame would give just a yes or no. The limit of 40
    // keeps a stuck opening from hanging the test.
    int frames = 0;
    while (!LogHas("input: command_set_input_enabled_for_player(0,true)") && frames < 40) {
      Step();
      ++frames;
    }
    EXPECT_LE(frames, 3) << "the opening waits for no fade";
    Entity* lockCamera = c.gameMode == 3 ? m_cameraCoop : m_camera;
    EXPECT_EQ(lockCamera, Kit().Property<EntityRef>(Root(), "gameCamera").Get());
    const std::vector<std::string> opening = TakeLog();
    // A complete message used as the prefix counts that message: the HUD is hidden exactly once
    // even though no fade separates the steps.
    EXPECT_EQ(1u, Only(opening, {"players: command_disable_hud_korvane(lockpick)"}).size());
    EXPECT_TRUE(Only(opening, {c.fadeLog}).empty());
    LockProbeAnswersNow().buttonsPressed.insert(3);
    // Four frames are enough here, against thirteen with fades, because no step waits for a poll.
    for (int k = 0; k < 4; ++k) Step();
    const std::vector<std::string> log = TakeLog();
    const std::vector<std::string> closing =
        Only(log, {"trigger:", "players:", "playerctrl: command_unlock", "input: command_set_input"});
    // The unlock and the input line come twice, as in the normal closing: once from the closing
    // steps and once from the entry of the inactive state.
    EXPECT_EQ((std::vector<std::string>{"trigger: command_reactivate()", "input: command_set_input_enabled_for_player(0,false)",
                                        "players: command_enable_hud_korvane(lockpick)", "playerctrl: command_unlock_player(lockpick)",
                                        "input: command_set_input_enabled_for_player(0,true)",
                                        "playerctrl: command_unlock_player(lockpick)",
                                        "input: command_set_input_enabled_for_player(0,true)"}),
              closing);
    EXPECT_TRUE(Only(log, {c.fadeLog}).empty());
    EXPECT_EQ(m_gameCamera, Kit().Property<EntityRef>(Root(), "gameCamera").Get());
    EXPECT_EQ(nullptr, Get(lockpickctrl::kCurrentActivator).Get());
    EXPECT_FALSE(Enabled(m_lockRoot));
  }
}

// Guards the lookup of a red pin by height when the model has fewer than the height asks for.
TEST_F(LockpickTest, ARedPinModelThatDoesNotExistLeavesTheSegmentDark) {
  BuildLock(10, 3);
  std::vector<int32_t> heights(10, 2);
  heights[0] = 8;  // a fourth red pin, of three
  Activate(2, heights);
  ASSERT_TRUE(RunIntoGame());
  // Height 8 leads to index 7, past the three red pins built, so none of the segment's models is
  // shown.
  for (int r = 0; r < 3; ++r) EXPECT_FALSE(Enabled(RedPin(0, r))) << r;
  // The part slot is still filled, with the segment's first red pin, so code that reads it finds
  // an entity and not null even though that pin is hidden.
  EXPECT_EQ(RedPin(0, 0), Get(lockpickctrl::kPinPartsList)[0][1].Get().Get());
}

// The use trigger's own pin set-up (a TriggerUseFragment) answers its ten
// heights, the slots it was not given at their default of 4: the heights
// halved, the red pin of each segment the height's own.
TEST_F(LockpickTest, TheUseFragmentsPinSetUpGivesTheHeightsOfAnAttempt) {
  BuildLock();
  // A real fragment takes the place of the set-up probe, so the heights come from its properties
  // and not from LockProbeAnswers.
  Entity* setup = Make("TriggerUseFragment", "pin setup", "FragmentNode");
  ASSERT_NE(nullptr, setup);
  Kit().SetPropertyValue(setup, "m_ilocksegmentcount", int32_t(3));
  // Three different heights tell the slots apart: 4, 2 and 3 are stored as 2.0, 1.0 and 1.5 and
  // show the red pins at index 3, 1 and 2.
  const int32_t given[3] = {4, 2, 3};
  // The property names count from 1, so pin 0 is written to _ipinheight1.
  for (int pin = 0; pin < 3; ++pin) Kit().SetPropertyValue(setup, ("_ipinheight" + std::to_string(pin + 1)).c_str(), given[pin]);
  // Sent by hand because Activate would pass the probe as the set-up entity.
  Kit().SendValues(m_ctrl, "command_activate_lockpick(integer,entity,entity,entity,entity)", int32_t(3), EntityRef(m_trigger),
                   EntityRef(setup), EntityRef(m_hero), EntityRef(m_trigger));
  ASSERT_TRUE(RunIntoGame());
  const ScriptList<float> h = Get(lockpickctrl::kPinHeightList);
  ASSERT_EQ(10, h.Size());
  // Slots 3 to 9 were not given, so the fragment's 4 arrives as 2.0 and replaces the controller's
  // own start-up value.
  for (int k = 0; k < 10; ++k) EXPECT_EQ((k < 3 ? given[k] : 4) * 0.5f, h[k].Get()) << k;
  const ScriptList<ScriptList<EntityRef>> parts = Get(lockpickctrl::kPinPartsList);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(RedPin(k, given[k] - 1), parts[k][1].Get().Get()) << "segment " << k + 1;
    for (int r = 0; r < 9; ++r) EXPECT_EQ(r == given[k] - 1, Enabled(RedPin(k, r))) << "segment " << k + 1 << ", red pin " << r + 1;
  }
}

// The obvious faults of the set-up: a short height list keeps the defaults
// of the slots it leaves out; a count beyond the pins present is clamped.
TEST_F(LockpickTest, AShortHeightListKeepsDefaultsAndTooManySegmentsAreClamped) {
  BuildLock(6);
  // Twelve segments are asked for with six pins built, and five heights are given for ten slots.
  Activate(12, {6, 6, 6, 6, 6});
  ASSERT_TRUE(RunIntoGame());
  const ScriptList<float> h = Get(lockpickctrl::kPinHeightList);
  ASSERT_EQ(10, h.Size());
  // Each given 6 becomes 3.0. The start-up values of these five slots are 2, 3, 4, 1.5 and 4, so
  // 3.0 throughout shows that they were replaced.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(3.0f, h[k].Get()) << k;
  for (int k = 5; k < 10; ++k) EXPECT_EQ(4.5f, h[k].Get()) << "default kept at " << k;
  EXPECT_EQ(6, Get(lockpickctrl::kCurrentSegmentCount));
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(Enabled(m_pins[k])) << k;
  // A few frames of play after the opening, to show that the clamped count also holds while the
  // game walks its lists.
  for (int k = 0; k < 5; ++k) Step();
  EXPECT_TRUE(Enabled(m_lockRoot)) << "the game runs over the six pins present";
}

TEST_F(LockpickTest, AHeroWithoutPlayerControllerIsRefused) {
  BuildLock();
  // Cleared after the lock is built, so the controller meets the gap when the attempt starts and
  // not during start-up.
  Kit().SetPropertyValue(m_hero, "m_ePlayerCtrl", EntityRef());
  Activate(3, std::vector<int32_t>(10, 2));
  // Ten frames are more than an opening needs to send its first fade, so the zero counts below
  // mean a refusal and not a delay.
  for (int k = 0; k < 10; ++k) Step();
  // The trigger is given back even on a refusal; otherwise it could not be used again. Nothing
  // else may have been touched, since there is no player controller to lock or release.
  EXPECT_TRUE(LogHas("trigger: command_reactivate()"));
  EXPECT_EQ(0, LogCount("fade: command_fade_in"));
  EXPECT_EQ(0, LogCount("input: command_set_input_enabled_for_player"));
  EXPECT_FALSE(Enabled(m_lockRoot));
  EXPECT_EQ(m_gameCamera, Kit().Property<EntityRef>(Root(), "gameCamera").Get());
}

TEST_F(LockpickTest, AResetMidAttemptGivesBackInputCameraAndHud) {
  BuildLock();
  Activate(3, std::vector<int32_t>(10, 2));
  ASSERT_TRUE(RunIntoGame());
  TakeLog();
  // The reset arrives in the middle of play, with the player locked, the HUD hidden and the lock
  // camera in use.
  Kit().Send(Ctrl(), "command_reset");
  Step();
  // Taken before the second attempt for a reason: the reset has just logged the input line that
  // RunIntoGame looks for, and leaving it there would make that call return at once.
  const std::vector<std::string> log = TakeLog();
  EXPECT_EQ(m_gameCamera, Kit().Property<EntityRef>(Root(), "gameCamera").Get());
  const std::vector<std::string> back = Only(log, {"players:", "playerctrl: command_unlock", "input: command_set"});
  // One frame is enough and each step appears once, with no fade to wait for.
  EXPECT_EQ((std::vector<std::string>{"players: command_enable_hud_korvane(lockpick)",
                                      "playerctrl: command_unlock_player(lockpick)",
                                      "input: command_set_input_enabled_for_player(0,true)"}),
            back);
  EXPECT_FALSE(Enabled(m_lockRoot));
  EXPECT_EQ(nullptr, P(ProjectLib::GetLibraryEntity(), projectlib::kLockpickCamera).Get().Get());
  // A second attempt starts as the first.
  Activate(2, std::vector<int32_t>(10, 2));
  ASSERT_TRUE(RunIntoGame());
  EXPECT_EQ(m_camera, Kit().Property<EntityRef>(Root(), "gameCamera").Get());
}

// Two conditions hide the HUD, an open menu and the pause, and it is visible when neither holds.
// The steps below lift them in both orders. Script running depends on the menus.
TEST_F(LockpickTest, MenusFreezeTheGameAndPauseHidesTheHud) {
  BuildLock();
  Activate(3, std::vector<int32_t>(10, 2));
  ASSERT_TRUE(RunIntoGame());
  Step();
  EXPECT_TRUE(Enabled(m_hud));
  Kit().SendValues(Ctrl(), "command_menu_window_opened(entity)", EntityRef());
  EXPECT_FALSE(Kit().Property<bool>(Ctrl(), "runScript"));
  EXPECT_FALSE(Enabled(m_hud));
  // The truth argument tells whether this was the last window. With false the controller stays
  // frozen.
  Kit().SendValues(Ctrl(), "command_menu_window_closed(entity,truth)", EntityRef(), false);
  EXPECT_FALSE(Kit().Property<bool>(Ctrl(), "runScript")) << "windows remain open";
  Kit().Send(Ctrl(), "command_unpause_lockpick");
  EXPECT_FALSE(Enabled(m_hud)) << "a menu is open";
  // Pausing while the menu is open sets up the other order: closing the last window restarts the
  // script, but the HUD has to wait for the unpause.
  Kit().Send(Ctrl(), "command_pause_lockpick");
  Kit().SendValues(Ctrl(), "command_menu_window_closed(entity,truth)", EntityRef(), true);
  EXPECT_TRUE(Kit().Property<bool>(Ctrl(), "runScript"));
  EXPECT_FALSE(Enabled(m_hud)) << "still paused";
  Kit().Send(Ctrl(), "command_unpause_lockpick");
  EXPECT_TRUE(Enabled(m_hud));
}

TEST_F(LockpickTest, TheSceneDeactivatingEventResets) {
  BuildLock();
  Activate(3, std::vector<int32_t>(10, 2));
  ASSERT_TRUE(RunIntoGame());
  // The first argument is the event number. Event 5 must leave the attempt running, while event 2
  // below ends it as a reset does.
  Kit().SendValues(Ctrl(), "command_game_event(integer,entity,integer,number,entity)", 5, EntityRef(), 0, 0.0f, EntityRef());
  Step();
  EXPECT_TRUE(Enabled(m_lockRoot)) << "other events are ignored";
  Kit().SendValues(Ctrl(), "command_game_event(integer,entity,integer,number,entity)", 2, EntityRef(), 0, 0.0f, EntityRef());
  Step();
  EXPECT_FALSE(Enabled(m_lockRoot));
  EXPECT_EQ(m_gameCamera, Kit().Property<EntityRef>(Root(), "gameCamera").Get());
}

// Drives the shaker directly, without an attempt, since the segment list already exists after
// start-up.
TEST_F(LockpickTest, TheShakerTurnsEveryCylinderSegmentAndLeavesThemAtZero) {
  BuildLock();
  Kit().Send(m_shaker, "command_pin_in_place");
  Step(1.0f / 16.0f);
  Step(1.0f / 16.0f);
  const ScriptList<EntityRef> segments = Get(lockpickctrl::kCylinderSegmentList);
  // The click turns every segment about x by minus its angle (0 to 0.08).
  const Quat first = Kit().Property<Quat>(segments[0].Get().Get(), "localOrient");
  // The angle runs from 0 to -0.08, and a quaternion holds the sine of half the angle, so x lies
  // between sin(-0.04) and 0. It must be below 0, or the click did not turn anything.
  EXPECT_LT(first.x, 0.0f);
  EXPECT_GE(first.x, std::sin(-0.04f) - 1e-6f);
  // With y and z at zero, x and w alone must make a unit quaternion, which is a pure turn about x.
  EXPECT_NEAR(1.0f, first.x * first.x + first.w * first.w, 1e-5f);
  for (int32_t s = 0; s < segments.Size(); ++s) {
    const Quat q = Kit().Property<Quat>(segments[s].Get().Get(), "localOrient");
    // Compared exactly and not within a tolerance: the segments must share one rotation, or the
    // cylinder would visibly twist.
    EXPECT_EQ(first.x, q.x) << s;
    EXPECT_EQ(0.0f, q.y) << s;
    EXPECT_EQ(0.0f, q.z) << s;
    EXPECT_EQ(first.w, q.w) << s;
  }
  // Eight more frames bring the total to 10/16 of a second, by which time the shake is over and
  // every segment must be back at exactly zero.
  for (int k = 0; k < 8; ++k) Step(1.0f / 16.0f);
  for (int32_t s = 0; s < segments.Size(); ++s) {
    EXPECT_EQ(0.0f, Kit().Property<Quat>(segments[s].Get().Get(), "localOrient").x) << s;
  }
}

}  // namespace
}  // namespace weaponstest
