// The lock-pick game's frame loop: the pin chosen under the pick's tip, the
// fall and landing of red and key pins, the set button at the shear line,
// the failure, a set pin that blocks the pick or is forced out, the unlock,
// giving up, the cheat, the keyboard's and the mouse's lift, and a pass
// that can no longer repeat for ever.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/script/interface/datatype.h"
#include "game/weapons/lockpickctrl_qrx.h"
#include "tests/game/weapons/lockpickfixture.h"

namespace weaponstest {
namespace {

// The expected motions below are integrated with this step while Step() is called without an
// argument, so the two steps must stay equal.
const float kPinsDt = 1.0f / 30.0f;

// The last number of a logged delivery ("...,0.7)").
float PinsLastNumber(const std::string& line) {
  // strtof stops at the closing bracket, so "...,0.7)" gives 0.7. A line without a comma gives -1,
  // which no volume clamped to 0..1 can equal.
  const size_t comma = line.rfind(',');
  return comma == std::string::npos ? -1.0f : std::strtof(line.c_str() + comma + 1, nullptr);
}
// The first number of a logged delivery ("...((44,1,2),...").
float PinsFirstNumber(const std::string& line) {
  // Only a vector argument puts two brackets together, so "command_failure()" gives -1, while
  // "((44,1,2),0.7)" gives 44.
  const size_t open = line.find("((");
  return open == std::string::npos ? -1.0f : std::strtof(line.c_str() + open + 2, nullptr);
}
std::vector<std::string> PinsLinesWith(const std::vector<std::string>& log, const std::string& prefix) {
  std::vector<std::string> kept;
  for (const std::string& l : log) {
    // The match is anchored at the start of the line, and a line shorter than the prefix never
    // matches. Log order is kept, which the tests rely on when they compare sequences.
    if (l.compare(0, prefix.size(), prefix) == 0) kept.push_back(l);
  }
  return kept;
}
// This equals sin(pi t / 2) cubed: 0 at t = 0, 1 at t = 1, and clamped outside that range.
float PinsHalfBell(float t) {
  const float pi = 3.14159265f;
  const float c = std::fmin(std::fmax(t, 0.0f), 1.0f);
  return (1.0f - std::cos(pi * c)) * std::sin(pi * c / 2.0f) / 2.0f;
}

class LockpickPinsTest : public LockpickTest {
public:
  // Builds, activates and settles a lock, then empties the log so that a test sees only what it
  // causes itself. A failed ASSERT here returns from Enter alone; the calling test still goes on.
  void Enter(int32_t segments, const std::vector<int32_t>& heights, float dt = kPinsDt) {
    BuildLock();
    Activate(segments, heights);
    ASSERT_TRUE(RunIntoGame(dt));
    // The pins drop from where the set-up left them onto the pick.
    for (int k = 0; k < 30; ++k) Step(dt);
    TakeLog();
  }
  // The stick value is a fraction of the full lift of 6, so a wanted lift L is passed as L / 6. It
  // stays in force until the next call.
  void Lift(float stick) { LockProbeAnswersNow().sticks[1] = Vector(0, stick, 0); }
  void Depth(float stick) { LockProbeAnswersNow().sticks[0] = Vector(stick, 0, 0); }
  bool PinSet(int k) { return Get(lockpickctrl::kPinSetList)[k].Get(); }
  void Press(int32_t button) {
    LockProbeAnswersNow().buttonsPressed.insert(button);
    Step();
  }
  // The pick's origin lies at -1.25 when it is fully down, so this height is 0 at the bottom and
  // comparable with a lift.
  float PickHeight() { return LocalY(m_pick) + 1.25f; }
};

TEST_F(LockpickPinsTest, TheTipSelectsPinsInTurnAndAtTheLargestStepJumpsToTheThird) {
  Enter(4, std::vector<int32_t>(10, 2));
  Depth(1.0f);
  for (int k = 0; k < 30; ++k) Step();
  const std::vector<std::string> clicks = PinsLinesWith(TakeLog(), "soundpin: command_sounddef_playposvolume");
  std::vector<float> at;
  for (const std::string& l : clicks) {
    // A selection click has the fixed volume 0.7, whereas a landing click's volume follows from
    // the pin's speed. The filter keeps the landings of pins released by the moving tip out of the
    // sequence.
    if (std::fabs(PinsLastNumber(l) - 0.7f) < 1e-4f) at.push_back(PinsFirstNumber(l));
  }
  // The key pins of pins 1, 2 and 3 lie at x 44, 48 and 52 in the world.
  EXPECT_EQ((std::vector<float>{44, 48, 52}), at);
  // The pick stands at x -5 for pin 0 and moves by 4 per pin, so the last of four pins is 3 x 4 =
  // 12 further on.
  EXPECT_NEAR(-12.0f - 5.0f, LocalPos(m_pick).x, 0.05f) << "the tip at the last pin";
}

TEST_F(LockpickPinsTest, AtTheLargestFrameStepTheFirstFrameSelectsThePinTwo) {
  Enter(4, std::vector<int32_t>(10, 2), 0.1f);
  Depth(1.0f);
  Step(0.1f);
  const std::vector<std::string> clicks = PinsLinesWith(TakeLog(), "soundpin: command_sounddef_playposvolume");
  // Exactly one click means that pin 1, at x 44, was passed over within the frame and not selected
  // on the way.
  ASSERT_EQ(1u, clicks.size());
  EXPECT_EQ(48.0f, PinsFirstNumber(clicks[0]));
}

TEST_F(LockpickPinsTest, DroppedPinsFallAtTheirGravitiesAndClickByTheirLandingSpeed) {
  Enter(4, std::vector<int32_t>(10, 2));
  // Pin 2 lies beyond the tip: its target is -2, its rest 1 - 2.
  Entity* red = RedPin(2, 1);
  const float rest = -1.0f;
  ASSERT_NEAR(rest, LocalY(red), 1e-5f);
  // With 100 / 30 = 3.33 gained per frame, the drop of 1 lands in frame 4 at 13.33 and sounds at
  // 0.33. The drop of 0.2 lands in frame 2 after entering it at only 3.33, so it is silent. The
  // drop of 5 lands at 30 or more, where the volume is capped at 1.
  const struct {
    float drop;
    bool clicks;
  } cases[] = {{1.0f, true}, {0.2f, false}, {5.0f, true}};
  for (const auto& c : cases) {
    TakeLog();
    Kit().SetPropertyValue(red, "localPos", Vector(0, rest + c.drop, 0));
    float v = 0.0f;
    float y = rest + c.drop;
    float volume = -1.0f;
    for (int k = 0; k < 40 && y > rest; ++k) {
      // The threshold of 6 is tested on the speed before this frame's gravity, while the volume
      // uses the speed after it. Moving this line below the next one would let slower landings
      // count as fast.
      const bool fast = v < -6.0f;
      // Speed is updated before position, so a pin already moves in its first frame. The other
      // order would shift every expected height by a frame.
      v -= 100.0f * kPinsDt;
      y += v * kPinsDt;
      if (y < rest) {
        y = rest;
        if (fast) volume = std::fmin(std::fmax((-v - 10.0f) * 0.1f, 0.0f), 1.0f);
      }
      Step();
      EXPECT_NEAR(y, LocalY(red), 1e-4f) << "drop " << c.drop << " frame " << k;
    }
    const std::vector<std::string> clicks = PinsLinesWith(TakeLog(), "soundpin: command_sounddef_playposvolume");
    if (!c.clicks) {
      EXPECT_TRUE(clicks.empty()) << "a slow landing is silent";
      continue;
    }
    ASSERT_EQ(1u, clicks.size()) << c.drop;
    EXPECT_NEAR(volume, PinsLastNumber(clicks[0]), 1e-4f) << c.drop;
    EXPECT_EQ(48.0f, PinsFirstNumber(clicks[0])) << "at the red pin";
  }
  // A key pin raised falls at 60.
  Entity* key = KeyPin(3);
  const float keyRest = LocalY(key);
  Kit().SetPropertyValue(key, "localPos", Vector(0, keyRest + 2.0f, 0));
  Step();
  // One frame from rest moves the pin by 60 / 900 = 0.067.
  EXPECT_NEAR(keyRest + 2.0f - 60.0f * kPinsDt * kPinsDt, LocalY(key), 1e-4f);
}

// With pin 0 (height 2) under the tip, a lift L settles the red pin at
// 2 - 2.2 + 1.2 L: the shear line (6) at L = 5.1667.
const float kShearLift = 6.2f / 1.2f;

TEST_F(LockpickPinsTest, TheSetButtonAtTheShearLineParksTheKeyPinAndClicks) {
  // Heights are given in half-units: the 4 makes pin 0 the height 2 that kShearLift is worked out
  // for.
  Enter(4, {4, 2, 2, 2, 2, 2, 2, 2, 2, 2});
  Lift(kShearLift / 6.0f);
  for (int k = 0; k < 40; ++k) Step();
  ASSERT_NEAR(6.0f, LocalY(RedPin(0, 3)), 0.3f);
  EXPECT_GT(Kit().Property<float>(m_prompt, "opacity"), 0.0f) << "the prompt pulses";
  EXPECT_EQ(105, Kit().Property<int32_t>(m_prompt, "textSlotIndex"));
  TakeLog();
  Press(25);
  EXPECT_TRUE(PinSet(0));
  EXPECT_FALSE(PinSet(1));
  // The parking place at height 11 is well above the shear line at 6, out of the way of the red
  // pin.
  const Vector parked = LocalPos(KeyPin(0));
  EXPECT_FLOAT_EQ(0.1f, parked.x);
  EXPECT_FLOAT_EQ(11.0f, parked.y);
  EXPECT_FLOAT_EQ(0.5f, parked.z);
  const std::vector<std::string> log = TakeLog();
  EXPECT_EQ(1u, PinsLinesWith(log, "soundlockpin: command_sounddef_playpos((0,0,0))").size());
  EXPECT_EQ(1u, PinsLinesWith(log, "ShakerCtrl: command_pin_in_place()").size());
  EXPECT_TRUE(PinsLinesWith(log, "ShakerCtrl: command_failure").empty());
}

TEST_F(LockpickPinsTest, ASetWithNoPinAtTheShearLineReleasesAllWithTheFailure) {
  Enter(4, {4, 2, 2, 2, 2, 2, 2, 2, 2, 2});
  Lift(kShearLift / 6.0f);
  for (int k = 0; k < 40; ++k) Step();
  Press(25);
  ASSERT_TRUE(PinSet(0));
  // Lowering the pick first takes the red pin away from the shear line, so the second press finds
  // nothing to set.
  Lift(0.0f);
  for (int k = 0; k < 20; ++k) Step();
  TakeLog();
  Press(25);
  EXPECT_FALSE(PinSet(0));
  // A speed of 0 makes the released pin start its fall from rest, not with a speed left from
  // before it was set.
  EXPECT_EQ(0.0f, Get(lockpickctrl::kKeyPinSpeedList)[0].Get());
  const std::vector<std::string> log = TakeLog();
  EXPECT_EQ(1u, PinsLinesWith(log, "soundfailure: command_sounddef_playpos((30,1,2))").size());
  EXPECT_EQ(1u, PinsLinesWith(log, "ShakerCtrl: command_failure()").size());
  // The released key pin falls back under gravity.
  const float before = LocalY(KeyPin(0));
  Step();
  EXPECT_LT(LocalY(KeyPin(0)), before);
}

TEST_F(LockpickPinsTest, ASetPinBlocksASmallPushAndIsForcedOutByALargeOne) {
  // The two cases lie on either side of the push at which a set pin gives way, somewhere between
  // 0.5 and 0.7 above the shear line.
  const struct {
    float rawAbove;  // the raw lift's pin height above the shear line
    bool releases;
  } cases[] = {{0.5f, false}, {0.7f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rawAbove);
    // Each case needs a lock with no pin set, so the fixture is taken down and set up again by
    // hand. The framework's own TearDown then closes the last one.
    TearDown();
    SetUp();
    Enter(4, {4, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    Lift(kShearLift / 6.0f);
    for (int k = 0; k < 40; ++k) Step();
    Press(25);
    ASSERT_TRUE(PinSet(0));
    TakeLog();
    // Raw pin height at the pick's block: 2 - 2.2 + L + 0.2 x 5.1667.
    const float lift = 6.0f + c.rawAbove - (2.0f - 2.2f + 0.2f * kShearLift);
    // For 0.5 the lift is 6.5 - 0.8333 = 5.667, a stick of 0.944; for 0.7 it is 5.867, a stick of
    // 0.978. Both stay below the full stick.
    Lift(lift / 6.0f);
    for (int k = 0; k < 10; ++k) Step();
    const std::vector<std::string> log = TakeLog();
    EXPECT_EQ(!c.releases, PinSet(0));
    EXPECT_EQ(c.releases ? 1u : 0u, PinsLinesWith(log, "ShakerCtrl: command_failure()").size());
    if (!c.releases) {
      // The pick gives way in steps of 0.01, so it may rest up to one step beyond the blocking
      // lift; the extra 0.001 covers rounding.
      EXPECT_LE(PickHeight(), kShearLift + 0.011f) << "held where the set pin blocks it";
      EXPECT_FLOAT_EQ(11.0f, LocalY(KeyPin(0)));
    }
  }
}

TEST_F(LockpickPinsTest, AllPinsSetOpenTheLockWithItsSoundsAndTheTurn) {
  // With a single segment, setting pin 0 completes the lock, and the same press starts the unlock.
  Enter(1, {4, 2, 2, 2, 2, 2, 2, 2, 2, 2});
  Lift(kShearLift / 6.0f);
  for (int k = 0; k < 40; ++k) Step();
  TakeLog();
  const float dt = 0.03f;
  // The button is inserted directly because Press would run its frame at the default step, and the
  // frame count below assumes 0.03 s.
  LockProbeAnswersNow().buttonsPressed.insert(25);
  Step(dt);
  std::vector<std::string> log = TakeLog();
  EXPECT_EQ(1u, PinsLinesWith(log, "soundlockpin: command_sounddef_playpos((0,0,0))").size());
  EXPECT_TRUE(PinsLinesWith(log, "ShakerCtrl: command_pin_in_place").empty()) << "the unlock comes first";
  int openAt = -1;
  int unlockedAt = -1;
  for (int k = 1; k <= 8; ++k) {
    Step(dt);
    log = TakeLog();
    if (!PinsLinesWith(log, "soundopen: command_sounddef_playpos((30,1,2))").empty()) {
      // The -1 checks make a second opening sound or a second unlock message fail the test.
      EXPECT_EQ(-1, openAt);
      openAt = k;
      EXPECT_EQ(1u, PinsLinesWith(log, "soundfailure: command_sounddef_playpos((30,1,2))").size());
    }
    if (!PinsLinesWith(log, "trigger: command_lock_unlocked(hero)").empty()) {
      EXPECT_EQ(-1, unlockedAt);
      unlockedAt = k;
    }
  }
  // 0.2 s passed after 7 turning frames of 0.03 s; the turn passes 1 in the
  // same frame (the first turning frame is the press's or the next).
  EXPECT_GE(openAt, 6);
  EXPECT_LE(openAt, 7);
  EXPECT_EQ(openAt, unlockedAt);
  for (int k = 0; k < 12; ++k) Step();
  EXPECT_FALSE(Enabled(m_lockRoot)) << "the closing steps ran";
  EXPECT_EQ(m_gameCamera, Kit().Property<EntityRef>(Root(), "gameCamera").Get());
}

TEST_F(LockpickPinsTest, TheCheatUnlocksOnlyWhenConfigured) {
  Enter(3, std::vector<int32_t>(10, 2));
  Press(2);
  for (int k = 0; k < 10; ++k) Step();
  EXPECT_TRUE(PinsLinesWith(TakeLog(), "trigger: command_lock_unlocked").empty());
  TearDown();
  SetUp();
  // The setting is made after SetUp and before Enter, so it is in place when the lock is
  // activated.
  m_kit->SetConfig("cheat_unlock", "true");
  Enter(3, std::vector<int32_t>(10, 2));
  Press(2);
  for (int k = 0; k < 10; ++k) Step();
  const std::vector<std::string> log = TakeLog();
  EXPECT_EQ(1u, PinsLinesWith(log, "input: command_eat_button_pressed(2)").size());
  EXPECT_EQ(1u, PinsLinesWith(log, "trigger: command_lock_unlocked(hero)").size());
}

TEST_F(LockpickPinsTest, NoSegmentsOpenAtOnceAndOneIgnoresTheDepth) {
  BuildLock();
  // Enter is not used here because it empties the log after settling, and the unlock message with
  // no pins to set would be lost with it.
  Activate(0, std::vector<int32_t>(10, 2));
  ASSERT_TRUE(RunIntoGame());
  for (int k = 0; k < 10; ++k) Step();
  EXPECT_EQ(1u, PinsLinesWith(TakeLog(), "trigger: command_lock_unlocked(hero)").size());
  TearDown();
  SetUp();
  Enter(1, std::vector<int32_t>(10, 2));
  Depth(1.0f);
  for (int k = 0; k < 10; ++k) Step();
  EXPECT_FLOAT_EQ(-5.0f, LocalPos(m_pick).x);
}

TEST_F(LockpickPinsTest, TheClosestSegmentCentreIsTheClampedPositionOverTheGaps) {
  Enter(4, std::vector<int32_t>(10, 2));
  // Four segments have three gaps, so 0.5 gives 0.1667. A position of 2 is clamped to 1 before the
  // division and gives 0.3333, and -1 is clamped to 0.
  const struct {
    float pos;
    float expected;
  } cases[] = {{0.5f, 0.5f / 3.0f}, {2.0f, 1.0f / 3.0f}, {-1.0f, 0.0f}};
  for (const auto& c : cases) {
    // Cell 0 receives the result and the argument goes into cell 1.
    ValueCell cells[4] = {};
    SetCellFloat(cells + 1, c.pos);
    ASSERT_TRUE(Kit().Send(Ctrl(), "command_get_closest_segment_center_pos(number):number", cells));
    EXPECT_FLOAT_EQ(c.expected, GetCellFloat(cells)) << c.pos;
  }
}

TEST_F(LockpickPinsTest, TheKeyboardLiftSinksByTheHalfBellAndTheMouseSnapsAfterASecond) {
  LockProbeAnswersNow().metaDevice = 2;
  LockProbeAnswersNow().keyboardOnly = true;
  Enter(4, std::vector<int32_t>(10, 2));
  Lift(1.0f);
  for (int k = 0; k < 14; ++k) Step();
  ASSERT_FLOAT_EQ(6.0f, Get(lockpickctrl::kPickLift));
  Lift(0.0f);
  float input = 1.0f;
  float timer = -1.0f;
  for (int k = 0; k < 150; ++k) {
    // -1 stands for a timer not yet started. The first released frame sets it to 0, where the half
    // bell is 0, so the lift does not move in that frame.
    timer = timer == -1.0f ? 0.0f : timer + kPinsDt;
    // The bell is stretched over 4 s and peaks at 20 per second. The input reaches 0 well before
    // the loop's 5 s are over, so the later frames check that it stays there.
    const float speed = 20.0f * PinsHalfBell(std::fmin(timer, 4.0f) * 0.25f);
    input = std::fmax(input - speed * kPinsDt, 0.0f);
    Step();
    ASSERT_NEAR(6.0f * input, Get(lockpickctrl::kPickLift), 1e-3f) << k;
  }
  EXPECT_NEAR(0.3535534f, PinsHalfBell(0.5f), 1e-6f);

  TearDown();
  SetUp();
  // Without keyboardOnly the same device setting takes the mouse's path, which gets more frames
  // here to reach the full lift.
  LockProbeAnswersNow().metaDevice = 2;
  Enter(4, std::vector<int32_t>(10, 2));
  Lift(1.0f);
  for (int k = 0; k < 25; ++k) Step();
  ASSERT_FLOAT_EQ(6.0f, Get(lockpickctrl::kPickLift));
  Lift(0.0f);
  for (int k = 0; k < 15; ++k) Step();
  // 15 frames are 0.5 s, so the input falls by 0.05 and the lift from 6 to 5.7.
  EXPECT_NEAR(6.0f * (1.0f - 15 * 0.1f * kPinsDt), Get(lockpickctrl::kPickLift), 1e-3f) << "sinks at 0.1 per second";
  // 15 + 17 = 32 frames are 1.07 s, just past the second. Sinking alone would still leave the lift
  // above 5.
  for (int k = 0; k < 17; ++k) Step();
  EXPECT_EQ(0.0f, Get(lockpickctrl::kPickLift)) << "snapped to 0 after a second";
}

// A set pin whose height lifts its key pin beyond any pick (17 half-units)
// blocks every pass: the pick sinks to 0 and the frame ends.
TEST_F(LockpickPinsTest, APassThatCannotClearStopsAtTheBottom) {
  Enter(4, {2, 17, 2, 2, 2, 2, 2, 2, 2, 2});
  Lift(0.5f);
  for (int k = 0; k < 10; ++k) Step();
  // The set state is written directly, together with the parked position that the set button would
  // give, because this pin is too tall to be set by play.
  Get(lockpickctrl::kPinSetList)[1] = true;
  Kit().SetPropertyValue(KeyPin(1), "localPos", Vector(0.1f, 11.0f, 0.5f));
  Step();
  EXPECT_LT(PickHeight(), 0.0101f) << "the last pass stops one step of 0.01 above the bottom";
  // The pin must still be set: the pass ended because the pick ran out of height, not because the
  // pin was forced out.
  EXPECT_TRUE(PinSet(1));
}

TEST_F(LockpickPinsTest, WhileAnotherPlayerHoldsTheHeroOnlyThePromptHides) {
  Enter(4, std::vector<int32_t>(10, 2));
  LockProbeAnswersNow().lockedByOther = true;
  Depth(1.0f);
  Lift(1.0f);
  Step();
  EXPECT_FALSE(Enabled(m_prompt));
  // Both sticks are at full, so a lift of 0 shows that input is ignored while the hero is held.
  EXPECT_EQ(0.0f, Get(lockpickctrl::kPickLift));
  LockProbeAnswersNow().lockedByOther = false;
  Step();
  EXPECT_TRUE(Enabled(m_prompt));
  // The stick was never released, so the first free frame takes the pick straight to its full lift
  // of 6.
  EXPECT_EQ(6.0f, Get(lockpickctrl::kPickLift));
}

}  // namespace
}  // namespace weaponstest
