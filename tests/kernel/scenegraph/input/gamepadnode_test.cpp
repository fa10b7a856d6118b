/*
 * Drives GamepadNode through its script properties and messages, with virtual pads behind it. A
 * test sets the state of a pad, PadFrame makes it the current one, and the messages then read it
 * at call time, without an update of the node. Events work differently: they are sent from the
 * node's Update, and just for scripted types, so the last test uses a scripted watcher that writes
 * what it gets into a shared journal.
 */
#include "kernel/scenegraph/input/gamepadnode.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "libs/adapter/gamecontroller.h"
#include "tests/kernel/scenegraph/input/inputfixture.h"
#include "tests/kernel/scenegraph/input/inputwatcher_qrx.h"
#include "libs/multithreading/thread.h"
#include "libs/toolbox/log.h"
#include "libs/toolbox/logchannelsystem.h"
#include "tests/support/logcapture.h"

namespace {

class GamepadNodeTest : public InputNodeFixture {
protected:
  GamepadNode* MakePad() { return static_cast<GamepadNode*>(MakeNode(GamepadNode::s_type)); }
};

// One step of a stick is 1/32767, about 0.00003, so the tolerance covers the rounding of the
// 16-bit values.
void ExpectVectorNear(const Vector& v, float x, float y, float z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-4f) << what;
  EXPECT_NEAR(v.y, y, 1e-4f) << what;
  EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

TEST_F(GamepadNodeTest, DefaultsAndControllerIdOutsideTheListIsRefused) {
  CreatePads({0, 1});
  GamepadNode* pad = MakePad();
  EXPECT_EQ(m_kit->Property<int32_t>(pad, "controllerID"), 0);
  EXPECT_FLOAT_EQ(m_kit->Property<float>(pad, "stickZoneMin"), 0.1f);
  EXPECT_FLOAT_EQ(m_kit->Property<float>(pad, "stickZoneMax"), 0.9f);
  EXPECT_EQ(m_kit->TextProperty(pad, "productName"), "") << "no assignment yet";
  ExpectVectorNear(CallVector(pad, "GetTriggerThresholds:vector"), 0.1f, 0.08f, 0.0f, "thresholds");

  // The product name is filled by assigning the ID, which is why the default ID of 0 came without
  // one.
  m_kit->SetPropertyValue<int32_t>(pad, "controllerID", 1);
  EXPECT_EQ(pad->GetControllerID(), 1);
  EXPECT_EQ(m_kit->TextProperty(pad, "productName"), "Xbox 360 Controller 2");
  const int32_t count = GameController::GetControllerCount();
  // The two values just outside the list. The old ID stays but the name is cleared, so after a
  // refusal the two no longer match.
  for (int32_t id : {-1, count}) {
    m_kit->SetPropertyValue<int32_t>(pad, "controllerID", id);
    EXPECT_EQ(pad->GetControllerID(), 1) << id;
    EXPECT_EQ(m_kit->TextProperty(pad, "productName"), "") << id;
  }
}

TEST_F(GamepadNodeTest, StickZonesStayOrdered) {
  GamepadNode* pad = MakePad();
  // Above the maximum of 0.9, so it is refused as a whole and not clamped.
  m_kit->SetPropertyValue<float>(pad, "stickZoneMin", 0.95f);
  EXPECT_FLOAT_EQ(pad->GetStickZoneMin(), 0.1f);
  // Equal to the minimum, and refused too: the maximum has to be strictly larger.
  m_kit->SetPropertyValue<float>(pad, "stickZoneMax", 0.1f);
  EXPECT_FLOAT_EQ(pad->GetStickZoneMax(), 0.9f);
  // The order counts: 0.3 is checked against the old maximum of 0.9, then 0.31 against the new
  // minimum.
  m_kit->SetPropertyValue<float>(pad, "stickZoneMin", 0.3f);
  m_kit->SetPropertyValue<float>(pad, "stickZoneMax", 0.31f);
  EXPECT_FLOAT_EQ(pad->GetStickZoneMin(), 0.3f);
  EXPECT_FLOAT_EQ(pad->GetStickZoneMax(), 0.31f);
}

TEST_F(GamepadNodeTest, StickMappingsReadThePadAtCallTime) {
  CreatePads({0});
  GamepadNode* pad = MakePad();
  struct Case {
    int16_t lx, ly;  // XInput: y up is positive
    // Polar holds the angle in x, clockwise from straight up, and the length in y. The dead zone
    // takes away the length but not the angle: 1638 / 32767 is 0.05, below the 0.1 minimum, so
    // polar gives pi/2 with length 0. The diagonal has length 1, with about 0.707 on each axis;
    // square stretches that to the corner (1, 1).
    float circle[3], polar[3], square[3];
  } cases[] = {
      {0, 32767, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}},                                  // fully up
      {32767, 0, {1, 0, 0}, {1.5707964f, 1, 0}, {1, 0, 0}},                       // right
      {0, -32767, {0, -1, 0}, {3.1415927f, 1, 0}, {0, -1, 0}},                   // down
      {-32767, 0, {-1, 0, 0}, {-1.5707964f, 1, 0}, {-1, 0, 0}},                   // left
      {1638, 0, {0, 0, 0}, {1.5707964f, 0, 0}, {0, 0, 0}},                        // 0.05: dead zone
      {23170, 23170, {0.70709f, 0.70709f, 0}, {0.7853982f, 1, 0}, {1, 1, 0}},      // diagonal
      {0, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},                                      // centred
  };
  for (const Case& c : cases) {
    SetPad(0, 0, c.lx, c.ly);
    PadFrame();
    const std::string what = std::to_string(c.lx) + "," + std::to_string(c.ly);
    ExpectVectorNear(CallVector(pad, "GetStickCircle(stick:integer):vector", 0), c.circle[0], c.circle[1],
                     c.circle[2], (what + " circle").c_str());
    ExpectVectorNear(CallVector(pad, "GetStickPolar(stick:integer):vector", 0), c.polar[0], c.polar[1], c.polar[2],
                     (what + " polar").c_str());
    ExpectVectorNear(CallVector(pad, "GetStickSquare(stick:integer):vector", 0), c.square[0], c.square[1],
                     c.square[2], (what + " square").c_str());
  }
  // The same push gives +1 in circle, so the mappings flip the y axis that the raw reading leaves
  // alone.
  SetPad(0, 0, 0, 32767);
  PadFrame();
  const Vector raw = CallVector(pad, "GetStickRaw(stick:integer):vector", 0);
  EXPECT_NEAR(raw.y, -1.0f, 1e-4f) << "raw y grows downward";
  // The sticks are numbered 0 to 2, the D-pad being the last; both neighbours give a zero vector.
  for (int32_t stick : {-1, 3}) {
    ExpectVectorNear(CallVector(pad, "GetStickPolar(stick:integer):vector", stick), 0, 0, 0, "bad stick");
  }
}

TEST_F(GamepadNodeTest, AngleFollowsTheSingleFloatRules) {
  // The arguments are x and y with y up, and the angle runs from straight up, positive to the
  // right.
  EXPECT_EQ(GamepadStickAngle(0.0f, 1.0f), 0.0f);
  EXPECT_EQ(GamepadStickAngle(1.0f, 0.0f), 1.5707964f);
  EXPECT_EQ(GamepadStickAngle(0.0f, -1.0f), 3.1415927f) << "straight down is pi, not -pi";
  EXPECT_EQ(GamepadStickAngle(-1.0f, 0.0f), -1.5707964f);
  // Without the dead spot this direction, right and down in equal parts, would give 3/4 pi, about
  // 2.356.
  EXPECT_EQ(GamepadStickAngle(0.000005f, -0.000005f), 0.0f) << "inside the angle's dead spot";
  // Left and down in equal parts: -3/4 pi.
  EXPECT_NEAR(GamepadStickAngle(-1.0f, -1.0f), -2.3561945f, 1e-6f);
}

TEST_F(GamepadNodeTest, ButtonsEdgesPressureAndIndicesOutsideTheRange) {
  CreatePads({0});
  GamepadNode* pad = MakePad();
  SetPad(0, XINPUT_GAMEPAD_A);
  PadFrame();
  EXPECT_TRUE(CallTruth(pad, "IsButtonPressed(button:integer):truth", 10));
  EXPECT_TRUE(CallTruth(pad, "IsButtonDown(button:integer):truth", 10));
  EXPECT_FLOAT_EQ(CallNumber(pad, "GetButtonPressure(button:integer):number", 10), 1.0f);
  // The same state again for a second frame: the edge is over while the button is still down.
  PadFrame();
  EXPECT_FALSE(CallTruth(pad, "IsButtonPressed(button:integer):truth", 10)) << "held: pressed in its first frame";
  EXPECT_TRUE(CallTruth(pad, "IsButtonDown(button:integer):truth", 10));
  EXPECT_FALSE(CallTruth(pad, "IsButtonReleased(button:integer):truth", 10));
  SetPad(0, 0);
  PadFrame();
  EXPECT_TRUE(CallTruth(pad, "IsButtonReleased(button:integer):truth", 10));
  EXPECT_FALSE(CallTruth(pad, "IsButtonDown(button:integer):truth", 10));
  // Buttons run from 0 to 15, so -1 and 16 are the nearest misses on each side.
  for (int32_t button : {-1, 16, 1000}) {
    EXPECT_FALSE(CallTruth(pad, "IsButtonDown(button:integer):truth", button)) << button;
    EXPECT_EQ(CallNumber(pad, "GetButtonPressure(button:integer):number", button), 0.0f) << button;
  }
  EXPECT_TRUE(CallTruth(pad, "IsPresent:truth", 0));
}

TEST_F(GamepadNodeTest, VibrationAndThresholdsGoThroughTheController) {
  CreatePads({0});
  GamepadNode* pad = MakePad();
  ValueCell args[2] = {};
  SetCellInt(&args[0], 0);
  // Power is clamped to the range 0 to 1: 1.5 becomes 1 here, and -0.2 becomes 0 on the second
  // motor.
  SetCellFloat(&args[1], 1.5f);
  CallNothing(pad, "SetVibration(motor:integer, power:number):nothing", args);
  EXPECT_EQ(CallNumber(pad, "GetVibration(motor:integer):number", 0), 1.0f);
  SetCellInt(&args[0], 1);
  SetCellFloat(&args[1], -0.2f);
  CallNothing(pad, "SetVibration(motor:integer, power:number):nothing", args);
  EXPECT_EQ(CallNumber(pad, "GetVibration(motor:integer):number", 1), 0.0f);
  SetCellInt(&args[0], 2);
  SetCellFloat(&args[1], 0.5f);
  CallNothing(pad, "SetVibration(motor:integer, power:number):nothing", args);
  EXPECT_EQ(CallNumber(pad, "GetVibration(motor:integer):number", 2), 0.0f) << "no third motor";

  // The first cell held a motor number until now and has to be rewritten as a float for this
  // message. Both values are clamped, 2 to 1 and -1 to 0.
  SetCellFloat(&args[0], 2.0f);
  SetCellFloat(&args[1], -1.0f);
  CallNothing(pad, "SetTriggerThresholds(pressed:number, released:number):nothing", args);
  ExpectVectorNear(CallVector(pad, "GetTriggerThresholds:vector"), 1, 0, 0, "clamped");
  RegisterMainThread();
  ASSERT_NE(LogChannelSystem::GetInstance(), nullptr);
  LogCapture capture;
  // Output is on for the one call that should warn, which keeps the captured text short.
  LogOutputOn();
  // Each value is in range, but pressed is below released. The pair is refused as a whole, so the
  // 1 and 0 from before stay.
  SetCellFloat(&args[0], 0.2f);
  SetCellFloat(&args[1], 0.3f);
  CallNothing(pad, "SetTriggerThresholds(pressed:number, released:number):nothing", args);
  LogOutputOff();
  ExpectVectorNear(CallVector(pad, "GetTriggerThresholds:vector"), 1, 0, 0, "refused");
  // Searched for inside the text, since the capture may hold more. The two literals join without a
  // space, just as the message reads.
  EXPECT_NE(capture.Text().find("[warning] GameController::SetTriggerThresholds(): Ensure 'pressed' > 'released'!!!"
                                "(given: pressed=0.200000, released=0.300000)\n"),
            std::string::npos)
      << capture.Text();
}

TEST_F(GamepadNodeTest, ToStringNamesTheEnumerations) {
  GamepadNode* pad = MakePad();
  EXPECT_EQ(CallText(pad, "ToStringButton(button:integer):string", 4), "GAMEPAD_SPECIAL_RIGHT");
  EXPECT_EQ(CallText(pad, "ToStringButton(button:integer):string", 0), "GAMEPAD_DPAD_UP");
  EXPECT_EQ(CallText(pad, "ToStringButton(button:integer):string", 15), "GAMEPAD_RIGHT_TRIGGER");
  EXPECT_EQ(CallText(pad, "ToStringButton(button:integer):string", 16), "<null>");
  EXPECT_EQ(CallText(pad, "ToStringStick(stick:integer):string", 2), "GAMEPAD_DPAD_AS_STICK");
  // Index 2 is the count at the end of the enumeration. It has a name though it is no motor, and 3
  // is the first value without one.
  EXPECT_EQ(CallText(pad, "ToStringVibration(motor:integer):string", 2), "GAMEPAD_NUM_VIBRATION_MOTORS");
  EXPECT_EQ(CallText(pad, "ToStringVibration(motor:integer):string", 3), "<null>");
}

TEST_F(GamepadNodeTest, EventsReachScriptedTypesOnly) {
  CreatePads({0});
  Entity* watcher = MakeScripted("PadWatcher(GamepadNode)");
  // Checked before the cast, which is valid because the watcher's type is based on GamepadNode.
  ASSERT_NE(watcher, nullptr);
  GamepadNode* scripted = static_cast<GamepadNode*>(watcher);
  GamepadNode* plain = MakePad();
  SetPad(0, XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_START);
  PadFrame();
  scripted->Update();
  plain->Update();
  // Start is button 4 and A is button 10, so presses arrive by rising index, and the insertion
  // follows them. The plain node was updated too and added nothing.
  EXPECT_EQ(InputWatcherJournal(),
            (std::vector<std::string>{"pad:pressed 4", "pad:pressed 10", "pad:inserted 0"}));
  EXPECT_FALSE(plain->GetLastConnected()) << "a plain node keeps no state";
  // The journal is shared, so it is emptied to leave just what the next update sends.
  InputWatcherJournal().clear();
  PadFrame();
  scripted->Update();
  EXPECT_TRUE(InputWatcherJournal().empty()) << "held buttons send nothing";
  SetVirtualPadConnected(0, false);
  PadFrame();
  scripted->Update();
  // A second update in the same pad frame: the node has already noted the loss and must not report
  // it again.
  scripted->Update();
  const std::vector<std::string>& journal = InputWatcherJournal();
  // Counted rather than compared as a whole, so other entries, such as releases of the held
  // buttons, do not matter.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "pad:removed 0"), 1) << "removed once";
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "pad:inserted 0"), 0);
}

}  // namespace
