// Played-back input reaches the engine's layers the way a person's does
// (low-level hooks, the DirectInput keyboard, window messages, the cursor,
// the XInput pads), at the pump before the frame it names; the recorder
// writes what those layers received, stamped the same way, and its file
// plays back as the same events.
#include "platform/input/inputplayback.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dinput/dinput.h"
#include "platform/win32/window.h"
#include "platform/xinput/xinput.h"

namespace {

std::vector<MSG> g_dispatched;

LRESULT RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_KEYDOWN && message <= WM_MOUSEWHEEL) g_dispatched.push_back(MSG{window, message, wParam, lParam, 0, {}});
  return DefWindowProcA(window, message, wParam, lParam);
}

std::vector<std::string> g_hookSaw;
bool g_swallowQ = false;
HHOOK g_hook = nullptr;

LRESULT RecordingHook(int code, WPARAM wParam, LPARAM lParam) {
  const KBDLLHOOKSTRUCT* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  g_hookSaw.push_back(std::to_string(event->scanCode) + ((event->flags & LLKHF_UP) ? " up" : " down"));
  if (g_swallowQ && event->vkCode == 'Q') return 1;
  return CallNextHookEx(g_hook, code, wParam, lParam);
}

std::string WriteTemp(const char* name, const std::string& text) {
  const std::string path = ::testing::TempDir() + "/" + name;
  std::ofstream(path) << text;
  return path;
}

std::string ReadAll(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

class InputPlaybackTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetHeadlessWindowState();
    ResetVirtualPads();
    g_dispatched.clear();
    g_hookSaw.clear();
    g_swallowQ = false;
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = RecordingProcedure;
    windowClass.lpszClassName = "PlaybackTest";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    m_window = CreateWindowExA(0, "PlaybackTest", "play", WS_POPUP, 100, 50, 320, 200, nullptr, nullptr, nullptr,
                               nullptr);
    ASSERT_NE(m_window, nullptr);
    g_hook = SetWindowsHookExA(WH_KEYBOARD_LL, RecordingHook, nullptr, 0);
  }
  void TearDown() override {
    StopInputFiles();
    unsetenv("VELMAR_INPUT");
    unsetenv("VELMAR_INPUT_RECORD");
    UnhookWindowsHookEx(g_hook);
    DetachAllVirtualInputDevices();
    ResetVirtualPads();
    ResetHeadlessWindowState();
  }
  void Start(const std::string& text) {
    setenv("VELMAR_INPUT", WriteTemp("play.input", text).c_str(), 1);
    std::string error;
    ASSERT_TRUE(StartInputFiles(&error)) << error;
  }
  // One frame as the main loop runs it: the frame begins, its pump takes
  // the queue and dispatches.
  void PumpFrame() {
    CountHeadlessFrame();
    Pump();
  }
  void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  uint8_t KeyState(uint8_t key) {
    IDirectInput8A* input = nullptr;
    EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &input, nullptr), DI_OK);
    IDirectInputDevice8A* keyboard = nullptr;
    uint8_t keys[256] = {};
    if (input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr) == DI_OK) {
      keyboard->SetDataFormat(&c_dfDIKeyboard);
      keyboard->SetCooperativeLevel(m_window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
      keyboard->Acquire();
      EXPECT_EQ(keyboard->GetDeviceState(256, keys), DI_OK);
      keyboard->Release();
    } else {
      ADD_FAILURE() << "no system keyboard";
    }
    input->Release();
    return keys[key];
  }
  HWND m_window = nullptr;
};

// The events of frame 3 come with the last pump before frame 3 (the pump
// of frame 2); the keyboard reads them from then on.
TEST_F(InputPlaybackTest, KeysComeThroughTheHooksTheKeyboardAndTheWindowAtThePumpBeforeTheirFrame) {
  Start("3 key SPACE down\n3 key Q down\n5 key SPACE up\n");
  PumpFrame();  // frame 1
  EXPECT_TRUE(g_dispatched.empty());
  EXPECT_EQ(KeyState(0x39), 0);
  PumpFrame();  // frame 2: frame 3's events are due
  ASSERT_EQ(g_dispatched.size(), 4u);  // SPACE and Q down, and their characters
  EXPECT_EQ(g_dispatched[0].message, WM_KEYDOWN);
  EXPECT_EQ(g_dispatched[0].wParam, static_cast<WPARAM>(VK_SPACE));
  EXPECT_EQ((g_dispatched[0].lParam >> 16) & 0xFF, 0x39);
  EXPECT_EQ(KeyState(0x39), 0x80);
  EXPECT_EQ(KeyState(0x10), 0x80);
  EXPECT_EQ(g_hookSaw, (std::vector<std::string>{"57 down", "16 down"}));
  PumpFrame();  // frame 3
  EXPECT_EQ(KeyState(0x39), 0x80);
  PumpFrame();  // frame 4: frame 5's release
  EXPECT_EQ(KeyState(0x39), 0);
  EXPECT_EQ(g_dispatched.back().message, WM_KEYUP);
  EXPECT_EQ(KeyState(0x10), 0x80) << "a key the file never lets go of stays held";
}

// A key or pad button pressed and released in one frame of the file is
// down when that frame's input is read and up at the next read, so the
// engine sees it pressed, then released.
TEST_F(InputPlaybackTest, APressAndReleaseInOneFrameAreReadInThatFrameAndTheNext) {
  Start("2 pad 0 connect\n3 key SPACE down\n3 key SPACE up\n3 pad 0 button A down\n3 pad 0 button A up\n"
        "3 pad 0 button B down\n4 pad 0 button B up\n");
  XINPUT_STATE state = {};
  PumpFrame();  // frame 1: frame 2's events are due
  EXPECT_EQ(KeyState(0x39), 0);
  ASSERT_EQ(XInputGetState(0, &state), 0u);
  EXPECT_EQ(state.Gamepad.wButtons, 0);
  PumpFrame();  // frame 2: frame 3's
  EXPECT_EQ(KeyState(0x39), 0x80) << "read once as down";
  ASSERT_EQ(XInputGetState(0, &state), 0u);
  EXPECT_EQ(state.Gamepad.wButtons, XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_B);
  ASSERT_EQ(g_dispatched.size(), 3u);  // the key's down and up, and its character
  EXPECT_EQ(g_dispatched[0].message, WM_KEYDOWN);
  EXPECT_EQ(g_dispatched[1].message, WM_KEYUP);
  PumpFrame();  // frame 3: frame 4's
  EXPECT_EQ(KeyState(0x39), 0) << "and up at the next read";
  ASSERT_EQ(XInputGetState(0, &state), 0u);
  EXPECT_EQ(state.Gamepad.wButtons, 0) << "A's release a frame later, B's at its own frame";
}

// Recorded in a window, a tap within one frame keeps both its lines at
// that frame, and played back it reads as the window's did.
TEST_F(InputPlaybackTest, ATapWithinOneFrameIsRecordedAndPlaysBackAsItWasRead) {
  const std::string record = ::testing::TempDir() + "/tap.input";
  setenv("VELMAR_INPUT_RECORD", record.c_str(), 1);
  std::string error;
  ASSERT_TRUE(StartInputFiles(&error)) << error;
  SetPlayedKeyboard(true);  // the display's keyboard, as in a window
  CountHeadlessFrame();
  DeliverKeyEvent(m_window, 0x39, true, false, 0);
  DeliverKeyEvent(m_window, 0x39, false, false, 0);
  const uint8_t recorded[2] = {KeyState(0x39), KeyState(0x39)};
  StopInputFiles();
  unsetenv("VELMAR_INPUT_RECORD");
  const std::string text = ReadAll(record);
  EXPECT_EQ(text.substr(text.find('\n') + 1), "2 key SPACE down\n2 key SPACE up\n");
  EXPECT_EQ(recorded[0], 0x80);
  EXPECT_EQ(recorded[1], 0);
  ResetHeadlessWindowState();
  setenv("VELMAR_INPUT", record.c_str(), 1);
  ASSERT_TRUE(StartInputFiles(&error)) << error;
  PumpFrame();  // frame 1: frame 2's events
  EXPECT_EQ(KeyState(0x39), recorded[0]);
  EXPECT_EQ(KeyState(0x39), recorded[1]);
}

TEST_F(InputPlaybackTest, AKeyAHookSwallowsReachesNeitherTheKeyboardNorTheWindow) {
  g_swallowQ = true;
  Start("1 key Q down\n1 key W down\n");
  Pump();
  EXPECT_EQ(KeyState(0x10), 0);
  EXPECT_EQ(KeyState(0x11), 0x80);
  ASSERT_EQ(g_dispatched.size(), 2u);
  EXPECT_EQ(g_dispatched[0].wParam, static_cast<WPARAM>('W'));
}

TEST_F(InputPlaybackTest, TheMouseMovesTheCursorAndPostsItsMessagesInClientPixels) {
  Start("2 mouse move 40 30\n2 mouse button right down\n2 mouse wheel -2\n3 mouse button right up\n");
  PumpFrame();
  POINT cursor = {};
  ASSERT_TRUE(GetCursorPos(&cursor));
  EXPECT_EQ(cursor.x, 140);
  EXPECT_EQ(cursor.y, 80);
  ASSERT_EQ(g_dispatched.size(), 3u);
  EXPECT_EQ(g_dispatched[0].message, WM_MOUSEMOVE);
  EXPECT_EQ(g_dispatched[0].lParam, (30 << 16) | 40);
  EXPECT_EQ(g_dispatched[1].message, WM_RBUTTONDOWN);
  EXPECT_EQ(g_dispatched[1].lParam, (30 << 16) | 40);
  EXPECT_EQ(g_dispatched[2].message, WM_MOUSEWHEEL);
  EXPECT_EQ(static_cast<int16_t>(g_dispatched[2].wParam >> 16), -240);
  PumpFrame();
  EXPECT_EQ(g_dispatched.back().message, WM_RBUTTONUP);
}

// A pad read before frame N (the controllers are polled as each frame
// begins) sees frame N's events.
TEST_F(InputPlaybackTest, PadsFollowTheFileFromTheirFrameOn) {
  Start("2 pad 1 connect\n2 pad 1 button A down\n2 pad 1 stick left 0 1\n3 pad 1 trigger right 1\n"
        "4 pad 1 disconnect\n");
  XINPUT_STATE state = {};
  EXPECT_EQ(XInputGetState(1, &state), ERROR_DEVICE_NOT_CONNECTED);  // before frame 1
  CountHeadlessFrame();                                               // frame 1 under way
  ASSERT_EQ(XInputGetState(1, &state), 0u);                           // before frame 2
  EXPECT_EQ(state.Gamepad.wButtons, XINPUT_GAMEPAD_A);
  EXPECT_EQ(state.Gamepad.sThumbLY, 32767);
  EXPECT_EQ(state.Gamepad.bRightTrigger, 0);
  const DWORD packet = state.dwPacketNumber;
  CountHeadlessFrame();
  ASSERT_EQ(XInputGetState(1, &state), 0u);
  EXPECT_EQ(state.Gamepad.bRightTrigger, 255);
  EXPECT_NE(state.dwPacketNumber, packet);
  CountHeadlessFrame();
  EXPECT_EQ(XInputGetState(1, &state), ERROR_DEVICE_NOT_CONNECTED);
}

// What a recording run received (here: events delivered by hand, as the
// display delivers them, and a pad set by hand) is written with the frame
// whose tick first sees it, at once, and reads back as a file.
TEST_F(InputPlaybackTest, TheRecordHoldsWhatTheLayersReceivedStampedWithTheFrameThatSeesIt) {
  const std::string record = ::testing::TempDir() + "/record.input";
  setenv("VELMAR_INPUT_RECORD", record.c_str(), 1);
  std::string error;
  ASSERT_TRUE(StartInputFiles(&error)) << error;
  DeliverKeyEvent(m_window, 0x11, true, false, 0);  // before the first frame
  CountHeadlessFrame();
  DeliverKeyEvent(m_window, 0x11, true, true, 0);  // a repeat is not written
  DeliverMouseButton(m_window, WINDOW_MOUSE_LEFT, true, 7, 9);
  XINPUT_STATE state = {};
  XInputGetState(2, &state);
  SetVirtualPadConnected(2, true);
  SetVirtualPadState(2, XINPUT_GAMEPAD{XINPUT_GAMEPAD_B, 0, 51, -32768, 0, 0, 0});
  XInputGetState(2, &state);
  CountHeadlessFrame();
  DeliverKeyEvent(m_window, 0x11, false, false, 0);
  DeliverMouseWheel(m_window, 1);
  DeliverKeyEvent(m_window, 0x56, true, false, 0);  // no engine name: not written
  // Read while the recorder still runs: every line is in the file as soon
  // as it happens, whatever ends the run.
  const std::string text = ReadAll(record);
  StopInputFiles();
  unsetenv("VELMAR_INPUT_RECORD");
  EXPECT_EQ(ReadAll(record), text);
  EXPECT_EQ(text.substr(text.find('\n') + 1),
            "1 key W down\n"
            "2 mouse move 7 9\n"
            "2 mouse button left down\n"
            "2 pad 2 connect\n"
            "2 pad 2 button B down\n"
            "2 pad 2 stick left -1 0\n"
            "2 pad 2 trigger right 0.2\n"
            "3 key W up\n"
            "3 mouse wheel 1\n");
  std::vector<InputEvent> events;
  ASSERT_TRUE(ReadInputFile(record.c_str(), &events, &error)) << error;
  EXPECT_EQ(events.size(), 9u);
}

TEST_F(InputPlaybackTest, BadFilesStartNothing) {
  setenv("VELMAR_INPUT", WriteTemp("bad.input", "1 key W down\n2 pad 9 connect\n").c_str(), 1);
  std::string error;
  EXPECT_FALSE(StartInputFiles(&error));
  EXPECT_EQ(error, ::testing::TempDir() + "/bad.input:2: pad \"9\" is not one of 0-3");
  Pump();
  EXPECT_TRUE(g_dispatched.empty());
  EXPECT_FALSE(HasWindowKeyboard());
  setenv("VELMAR_INPUT", "none", 1);
  setenv("VELMAR_INPUT_RECORD", "/nonexistent/folder/record.input", 1);
  EXPECT_FALSE(StartInputFiles(&error));
  EXPECT_EQ(error, "/nonexistent/folder/record.input: cannot be written (No such file or directory)");
  unsetenv("VELMAR_INPUT_RECORD");
  EXPECT_TRUE(StartInputFiles(&error));
  EXPECT_FALSE(HasWindowKeyboard()) << "none plays nothing";
}

}  // namespace
