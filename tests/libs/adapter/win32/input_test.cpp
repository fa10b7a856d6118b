// Keyboard and mouse through raw device states and window messages.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "libs/adapter/win32/keyboard_win32.h"
#include "libs/adapter/win32/mouse_win32.h"
#include "platform/win32/window.h"
#include "platform/win32/windowinput.h"

namespace {

// Supplies a virtual keyboard device, attached before the test creates its Keyboard so that the
// Keyboard can find it. The test creates the Keyboard, the fixture deletes it, and that happens
// before the device is detached.
class KeyboardTest : public ::testing::Test {
protected:
  void SetUp() override { device_ = AttachVirtualKeyboard(); }
  void TearDown() override {
    DeleteKeyboard();
    DetachAllVirtualInputDevices();
  }
  // Changes the raw device byte and nothing else: the Keyboard learns of it at its next Update.
  // 0x80 is the bit DirectInput sets for a held key. The code is used as an index unchecked, so it
  // must lie in 0 to 255.
  void Press(int code, bool down) { device_->keys[code] = down ? 0x80 : 0; }

  VirtualInputDevice* device_ = nullptr;
};

// Each edge comes from comparing two successive readings: up then down gives pressed, down then up
// gives released, and an unchanged reading gives neither.
TEST_F(KeyboardTest, EdgesFollowTheDeviceReadings) {
  Keyboard* keyboard = CreateKeyboard();
  ASSERT_EQ(Keyboard::GetInstance(), keyboard);
  EXPECT_FALSE(keyboard->IsPresent());
  EXPECT_EQ(device_->cooperativeFlags, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND) << "no platform: windowed level";

  Press(0x1E, true);
  keyboard->Update();
  EXPECT_EQ(keyboard->GetKeyState(0x1E), kKeyDown | kKeyPressed) << "pressed in the first update";
  keyboard->Update();
  EXPECT_EQ(keyboard->GetKeyState(0x1E), kKeyDown) << "only down in the second";
  Press(0x1E, false);
  keyboard->Update();
  EXPECT_EQ(keyboard->GetKeyState(0x1E), kKeyReleased);
  keyboard->Update();
  EXPECT_EQ(keyboard->GetKeyState(0x1E), 0);

  // Down and up between two updates: never seen.
  Press(0x1F, true);
  // The second call overwrites the byte before it is read, so the tap leaves no trace in a polled
  // device.
  Press(0x1F, false);
  keyboard->Update();
  EXPECT_EQ(keyboard->GetKeyState(0x1F), 0);

  // Keys in one group of four and at the ends of the array.
  Press(0x00, true);
  Press(0x03, true);
  Press(0xFF, true);
  keyboard->Update();
  EXPECT_TRUE(keyboard->IsKeyPressed(0x00));
  EXPECT_TRUE(keyboard->IsKeyPressed(0x03));
  // 0x02 lies between two pressed keys of its group and was not pressed, so bits of its neighbours
  // must not spill into it.
  EXPECT_FALSE(keyboard->IsKeyDown(0x02));
  EXPECT_TRUE(keyboard->IsKeyPressed(0xFF));
}

// The window's keyboard (a display's keys, or played ones): a key pressed
// and released between two updates shows pressed in the first and released
// in the second, as one held across them does; other sequences read as the
// state they leave.
TEST(WindowKeyboardTest, ATapBetweenTwoUpdatesIsPressedThenReleased) {
  enum { kDown, kRepeat, kUp };
  struct Step {
    std::vector<int> events;  // kDown, kRepeat, kUp delivered before the update
    uint8_t state;            // the key's state byte after it
  };
  // In "tap, then held" the first update reads down and pressed, which leaves a release to be
  // shown. The new press arrives before the second update, so that one reads plain down, with
  // neither a release nor a second press.
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"tap in one frame", {{{kDown, kUp}, kKeyDown | kKeyPressed}, {{}, kKeyReleased}, {{}, 0}}},
      {"two taps in one frame", {{{kDown, kUp, kDown, kUp}, kKeyDown | kKeyPressed}, {{}, kKeyReleased}}},
      {"held over frames", {{{kDown}, kKeyDown | kKeyPressed}, {{}, kKeyDown}, {{kUp}, kKeyReleased}}},
      {"held, repeating up to its release",
       {{{kDown}, kKeyDown | kKeyPressed}, {{kRepeat, kRepeat}, kKeyDown}, {{kRepeat, kUp}, kKeyReleased}}},
      {"tap, then held", {{{kDown, kUp}, kKeyDown | kKeyPressed}, {{kDown}, kKeyDown}, {{}, kKeyDown}}},
      {"released and pressed again while held", {{{kDown}, kKeyDown | kKeyPressed}, {{kUp, kDown}, kKeyDown}}},
      {"up without down", {{{kUp}, 0}, {{}, 0}}},
  };
  const uint8_t kSpace = 0x39;
  for (const auto& c : cases) {
    // Cases share process-wide window state, so each starts from a reset. The played keyboard is
    // switched on before the Keyboard exists and off after it is gone.
    ResetHeadlessWindowState();
    SetPlayedKeyboard(true);
    Keyboard* keyboard = CreateKeyboard();
    int frame = 0;
    for (const Step& step : c.steps) {
      ++frame;
      // A repeat is delivered as a down event with the repeat flag set, hence the two separate
      // comparisons.
      for (int event : step.events) DeliverKeyEvent(nullptr, kSpace, event != kUp, event == kRepeat, 0);
      keyboard->Update();
      EXPECT_EQ(keyboard->GetKeyState(kSpace), step.state) << c.what << ", update " << frame;
    }
    DeleteKeyboard();
    // Some cases end with the key held; without this the next one would not start from a key that
    // is up.
    ReleaseWindowKeys();
    SetPlayedKeyboard(false);
  }
  ResetHeadlessWindowState();
}

TEST_F(KeyboardTest, ScanCodesOutsideTheArrayReadAsUp) {
  Keyboard* keyboard = CreateKeyboard();
  // With every real key down, a code that wrapped round would show: 256 cut to a byte would be 0
  // and read as down.
  for (int code = 0; code < 256; ++code) Press(code, true);
  keyboard->Update();
  for (int code : {-1, 256, 100000, -100000}) EXPECT_EQ(keyboard->GetKeyState(code), 0) << code;
}

TEST_F(KeyboardTest, LostDeviceReadsAllUpAndIsAcquiredAgain) {
  Keyboard* keyboard = CreateKeyboard();
  Press(0x10, true);
  keyboard->Update();
  ASSERT_TRUE(keyboard->IsKeyDown(0x10));
  // Creation already acquired the device, so the test counts from here.
  const int acquired = device_->acquireCount;
  device_->lost = true;
  // This update fails to read, clears the keys and acquires again, but does not read a second
  // time. The clearing gives no released edge: the state is 0.
  keyboard->Update();
  EXPECT_EQ(keyboard->GetKeyState(0x10), 0) << "a failed read clears every key";
  EXPECT_EQ(device_->acquireCount, acquired + 1) << "input lost: acquired again";
  EXPECT_TRUE(static_cast<KeyboardWin32*>(keyboard)->IsAcquired());
  keyboard->Update();
  // The key was held all along, but the clearing wiped the earlier reading, so it counts as newly
  // pressed.
  EXPECT_EQ(keyboard->GetKeyState(0x10), kKeyDown | kKeyPressed);

  device_->lost = true;
  // With acquiring refused, the keyboard stays unacquired and later updates keep reading all keys
  // as up.
  device_->refuseAcquire = true;
  keyboard->Update();
  EXPECT_FALSE(static_cast<KeyboardWin32*>(keyboard)->IsAcquired());
  keyboard->Update();
  EXPECT_EQ(keyboard->GetKeyState(0x10), 0) << "not acquired: still all up";
}

// CreateKeyboard returns a usable object even with no device attached, so callers need no special
// path for that case.
TEST(KeyboardWithoutDeviceTest, EveryUpdateReadsAllUp) {
  Keyboard* keyboard = CreateKeyboard();
  keyboard->Update();
  for (int code = 0; code < 256; ++code) ASSERT_EQ(keyboard->GetKeyState(code), 0);
  DeleteKeyboard();
  EXPECT_EQ(Keyboard::GetInstance(), nullptr);
}

TEST(KeyNameTest, Table) {
  struct Case {
    int code;
    const char* name;
  } cases[] = {{0xDB, "LWIN"}, {0xDC, "RWIN"},   {0x01, "ESCAPE"},   {0x0B, "0"},        {0x29, "\xB4"},
               {0x2B, "\\"},  {0x53, "NUMPAD."}, {0x57, "F11"},     {0x66, "F15"},      {0x8D, "NUMPAD="},
               {0x9C, "NUMPADENTER"}, {0xC5, "PAUSE"}, {0xCD, "RIGHT"}, {0xD3, "DELETE"}, {-1, "-none-"},
               {0x54, nullptr}, {300, nullptr}, {0, nullptr}, {0xDD, nullptr}, {-2, nullptr}, {0xCC, nullptr}};
  // A code without a name gives null, which callers have to expect: 0, 300 and -2 do. The value -1
  // is different and has a printable text.
  for (const Case& c : cases) {
    const char* name = GetKeyName(c.code);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr) << c.code;
    } else {
      ASSERT_NE(name, nullptr) << c.code;
      EXPECT_STREQ(name, c.name) << c.code;
    }
  }
}

// Builds a wheel message parameter with the signed step in the high word. Going through uint16_t
// stops the sign from filling the upper bits of a wider WPARAM: -120 becomes 0xFF88 and then
// 0xFF880000.
WPARAM Wheel(int16_t delta) { return static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16; }

// Messages add up until ResetEdges: two wheel steps of 120 give 240. ResetEdges clears the wheel
// and the edges but leaves a held button down.
TEST(MouseTest, ButtonsAndWheelFromWindowMessages) {
  Mouse* mouse = CreateMouse();
  mouse->OnWindowMessage(WM_LBUTTONDOWN, 0);
  mouse->OnWindowMessage(WM_MOUSEWHEEL, Wheel(120));
  mouse->OnWindowMessage(WM_MOUSEWHEEL, Wheel(120));
  EXPECT_EQ(mouse->GetWheel(), 240);
  EXPECT_TRUE(mouse->IsButtonDown(kMouseButtonLeft));
  EXPECT_TRUE(mouse->IsButtonPressed(kMouseButtonLeft));
  mouse->ResetEdges();
  EXPECT_EQ(mouse->GetWheel(), 0);
  EXPECT_EQ(mouse->GetButtonState(kMouseButtonLeft), kMouseDown);
  mouse->OnWindowMessage(WM_LBUTTONUP, 0);
  mouse->OnWindowMessage(WM_RBUTTONDOWN, 0);
  mouse->OnWindowMessage(WM_RBUTTONUP, 0);
  EXPECT_EQ(mouse->GetButtonState(kMouseButtonLeft), kMouseReleased);
  // Both edges are kept when a click fits between two resets, while the down bit is already gone.
  EXPECT_EQ(mouse->GetButtonState(kMouseButtonRight), kMousePressed | kMouseReleased) << "down and up in one frame";
  mouse->OnWindowMessage(WM_MOUSEWHEEL, Wheel(-120));
  EXPECT_EQ(mouse->GetWheel(), -120);
  // Buttons are single bits (1, 2 and 4), so 3 names none of them and reads as 0.
  EXPECT_EQ(mouse->GetButtonState(3), 0u) << "not a button";
  DeleteMouse();
  EXPECT_EQ(Mouse::GetInstance(), nullptr);
}

TEST(MouseTest, LockedToCentreReportsTheMotionAndRecentres) {
  SetCursorPos(40, 50);
  Mouse* mouse = CreateMouse();
  // A new mouse starts from the current cursor position, without an Update.
  EXPECT_EQ(mouse->GetX(), 40);
  SetCursorPos(70, 50);
  mouse->Update();
  EXPECT_EQ(mouse->GetX(), 70);
  EXPECT_EQ(mouse->GetPreviousX(), 40);

  // Without a window the client area is empty: its centre is (0, 0).
  mouse->SetLockedToCenter(true);
  SetCursorPos(15, 0);
  mouse->Update();
  // While locked, the previous position is the centre, so the difference of the two is this
  // frame's motion: 15 - 0 = 15.
  EXPECT_EQ(mouse->GetX(), 15);
  EXPECT_EQ(mouse->GetPreviousX(), 0);
  POINT p;
  mouse->GetCursorScreenPos(&p);
  EXPECT_EQ(p.x, 0) << "put back at the centre";
  // With true as the last argument the previous position follows at once, without an Update.
  mouse->SetCursorScreenPos(5, 6, true);
  EXPECT_EQ(mouse->GetPreviousY(), 6);
  DeleteMouse();
}

// Locking puts the cursor at the centre at once, so that the first locked
// update reads no motion wherever the cursor rested; a lock asked again
// while locked (the game asks every frame) leaves the cursor where it is.
TEST(MouseTest, LockingCentresTheCursorSoWhereItRestedIsNoMotion) {
  SetCursorPos(300, 200);
  Mouse* mouse = CreateMouse();
  mouse->SetLockedToCenter(true);
  POINT p;
  mouse->GetCursorScreenPos(&p);
  EXPECT_EQ(p.x, 0) << "put at the centre on locking";
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(mouse->GetX() - mouse->GetPreviousX(), 0) << "no motion in the frame that locks";
  mouse->Update();
  EXPECT_EQ(mouse->GetX(), 0);
  EXPECT_EQ(mouse->GetY(), 0);
  SetCursorPos(-12, 7);
  // Recentring here would throw away the motion of (-12, 7) before Update could read it.
  mouse->SetLockedToCenter(true);
  mouse->Update();
  EXPECT_EQ(mouse->GetX(), -12) << "a lock asked again moved nothing";
  EXPECT_EQ(mouse->GetY(), 7);
  mouse->SetLockedToCenter(false);
  SetCursorPos(30, 40);
  mouse->Update();
  EXPECT_EQ(mouse->GetX(), 30) << "free again";
  DeleteMouse();
}

// Buttons are named by bit value and axes by index. Unknown numbers give an empty string, unlike
// key names, which give null.
TEST(MouseTest, Names) {
  EXPECT_STREQ(GetMouseButtonName(1), "MOUSE_BUTTON_LEFT");
  EXPECT_STREQ(GetMouseButtonName(2), "MOUSE_BUTTON_MIDDLE");
  EXPECT_STREQ(GetMouseButtonName(4), "MOUSE_BUTTON_RIGHT");
  EXPECT_STREQ(GetMouseButtonName(3), "");
  EXPECT_STREQ(GetMouseAxisName(0), "MOUSE_POSITION_X");
  EXPECT_STREQ(GetMouseAxisName(1), "MOUSE_POSITION_Y");
  EXPECT_STREQ(GetMouseAxisName(2), "");
}

}  // namespace
