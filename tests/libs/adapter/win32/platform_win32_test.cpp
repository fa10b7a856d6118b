/*
 * Exercises the Windows platform object on a headless window system: its window, message pump,
 * frame loop and the system settings it changes. Run is given CountingFrame, which logs to
 * g_events and pumps messages itself; the service callbacks registered by Hook log to the same
 * list, so one vector shows the order of a whole frame. CountingFrame takes no arguments, so tests
 * steer it through globals that SetUp puts back. One platform can be valid at a time, and a second
 * can be made once the first is destroyed.
 */
#include "libs/adapter/win32/platform_win32.h"

#include "libs/adapter/asyncfilebuffer.h"
#include "libs/adapter/win32/mouse_win32.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// Shared log of the service callbacks, frames and activation callbacks, in call order.
std::vector<std::string> g_events;
int g_frames = 0;
// Number of frames after which CountingFrame ends the run; 0 means no limit.
int g_frameLimit = 0;
bool g_raiseAtSecondFrame = false;
// Extra looks at the message queue in each frame. SetUp does not touch it, so a test that raises
// it must set it back to 0.
int g_extraPumps = 0;

// The context is the text to log. It is read and not changed, which makes the const_cast at
// registration harmless.
void Record(void* context) { g_events.push_back(static_cast<const char*>(context)); }

// Ends the run by returning false, either when the pump meets a quit message or when the limit is
// reached: with a limit of 4, frames 1 to 3 return true and the fourth false.
bool CountingFrame() {
  ++g_frames;
  g_events.push_back("frame");
  // raise runs the handler before it returns, so the pump below already sees the quit request and
  // the run ends in this same frame.
  if (g_raiseAtSecondFrame && g_frames == 2) raise(SIGTERM);
  if (!PlatformWin32::GetInstance()->PumpMessages()) return false;
  MSG message;
  // The pump has just emptied the queue, so nothing is found, and PM_NOREMOVE would leave a
  // message in place anyway.
  for (int i = 0; i < g_extraPumps; ++i) EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
  return g_frameLimit == 0 || g_frames < g_frameLimit;
}

class PlatformTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetHeadlessWindowState();
    // A frame limit inherited from the environment would end runs early.
    unsetenv("VELMAR_FRAMES");
    g_events.clear();
    g_frames = 0;
    g_frameLimit = 0;
    g_raiseAtSecondFrame = false;
  }
  void TearDown() override {
    unsetenv("VELMAR_FRAMES");
    unsetenv("LC_ALL");
    ResetHeadlessWindowState();
  }
  // The contexts are string literals, which live as long as the program and so outlast the
  // platform that stores the pointers.
  void Hook(PlatformWin32& platform) {
    platform.SetArchiveServiceUpdate(Record, const_cast<char*>("archive"));
    platform.SetUserServiceUpdate(Record, const_cast<char*>("user"));
    platform.SetGameControllerUpdate(Record, const_cast<char*>("controllers"));
    platform.SetWiiControllerUpdate(Record, const_cast<char*>("wii"));
  }
};

// The inner block matters: leaving it destroys the first platform, which clears the instance and
// frees the window class for the fullscreen one.
TEST_F(PlatformTest, ConstructionCreatesTheWindowInItsMode) {
  {
    PlatformWin32 platform("Velmar", PlatformWin32::kRunWindowed, 0, "", 102);
    ASSERT_TRUE(platform.IsValid());
    EXPECT_EQ(PlatformWin32::GetInstance(), &platform);
    EXPECT_EQ(static_cast<uint32_t>(GetWindowLongA(platform.GetWindow(), GWL_STYLE)), PlatformWin32::kWindowedStyle);
    char title[16];
    GetWindowTextA(platform.GetWindow(), title, sizeof(title));
    EXPECT_STREQ(title, "Velmar");
    ASSERT_NE(platform.GetAsyncFileManager(), nullptr);
    EXPECT_TRUE(platform.GetAsyncFileManager()->IsRunning());
    EXPECT_EQ(platform.GetTargetPlatform(), PlatformWin32::kTargetPlatformPC);
    EXPECT_STREQ(platform.GetLanguageName(5).CStr(), "dk");
    // An index without a language gives an empty string.
    EXPECT_STREQ(platform.GetLanguageName(6).CStr(), "");

    // While the first platform lives, a second one comes out invalid and does not take over the
    // instance pointer.
    PlatformWin32 second("Second", 0, 0, nullptr, 102);
    EXPECT_FALSE(second.IsValid());
    EXPECT_EQ(PlatformWin32::GetInstance(), &platform);
  }
  EXPECT_EQ(PlatformWin32::GetInstance(), nullptr);
  PlatformWin32 fullscreen("Velmar", 0, 0, nullptr, 102);  // the class name is free again
  ASSERT_TRUE(fullscreen.IsValid());
  EXPECT_EQ(static_cast<uint32_t>(GetWindowLongA(fullscreen.GetWindow(), GWL_STYLE)),
            PlatformWin32::kFullscreenStyle);
}

// Besides the windowed bit 1, bit 2 lets frames run while inactive and bit 4 while minimized. Each
// bit covers its own condition: flags 3 still stop when minimized and flags 5 still stop when
// inactive.
TEST_F(PlatformTest, RunFlagsGateTheFrame) {
  struct Case {
    uint32_t flags;
    bool inactive;
    bool minimized;
    bool frameRuns;
  } cases[] = {
      {1, false, false, true}, {1, true, false, false}, {1, false, true, false}, {3, true, false, true},
      {3, false, true, false}, {5, false, true, true},  {5, true, false, false}, {7, true, true, true},
  };
  for (const Case& c : cases) {
    // The framework runs SetUp once per test, not per case. Calling it here clears the event log
    // and the headless window state of the case before.
    SetUp();
    PlatformWin32 platform("Velmar", c.flags, 0, nullptr, 102);
    Hook(platform);
    if (c.inactive) SendMessageA(platform.GetWindow(), WM_ACTIVATEAPP, FALSE, 0);
    if (c.minimized) ShowWindow(platform.GetWindow(), SW_MINIMIZE);
    EXPECT_EQ(platform.IsInactive(), c.inactive);
    EXPECT_EQ(platform.IsMinimized(), c.minimized);
    g_frameLimit = 1;
    // A waiting loop pumps and meets the quit message.
    PostQuitMessage(0);
    EXPECT_FALSE(platform.Run(CountingFrame));
    // The archive and user services are updated even when the frame is held back, so saves and
    // sign-in go on behind an inactive window. Controllers wait together with the frame.
    std::vector<std::string> expected = {"archive", "user"};
    if (c.frameRuns) expected.insert(expected.end(), {"controllers", "wii", "frame"});
    EXPECT_EQ(g_events, expected) << "flags " << c.flags << " inactive " << c.inactive << " minimized " << c.minimized;
    // A minimized window still has the visible style, so this holds in the minimized cases too.
    EXPECT_TRUE(IsWindowVisible(platform.GetWindow()));
  }
}

// One platform goes through several runs, so what ended one run must not end the next.
TEST_F(PlatformTest, RunEndsOnFalseFrameQuitRequestSignalAndFrameLimit) {
  PlatformWin32 platform("Velmar", PlatformWin32::kRunWindowed, 0, nullptr, 102);
  g_frameLimit = 4;
  EXPECT_FALSE(platform.Run(CountingFrame));
  EXPECT_EQ(g_frames, 4);

  g_frames = 0;
  g_frameLimit = 0;
  g_raiseAtSecondFrame = true;
  InstallQuitSignalHandlers();  // the constructor's one-shot handler may be spent
  EXPECT_FALSE(platform.Run(CountingFrame));
  EXPECT_EQ(g_frames, 2);

  g_frames = 0;
  g_raiseAtSecondFrame = false;
  setenv("VELMAR_FRAMES", "3", 1);
  // Done after the variable is set, and again before the next run, so that each run starts with
  // its full three frames.
  ResetHeadlessFrameLimit();
  EXPECT_FALSE(platform.Run(CountingFrame));
  EXPECT_EQ(g_frames, 3);

  // Frames are counted, not polls of the queue: extra pumps inside a frame
  // do not shorten the run, and every frame reaches its own pump.
  g_frames = 0;
  // Every frame now looks at the queue at least three times. If looks were counted, the limit of 3
  // would be used up in the first frame.
  g_extraPumps = 2;
  ResetHeadlessFrameLimit();
  EXPECT_FALSE(platform.Run(CountingFrame));
  EXPECT_EQ(g_frames, 3);
  g_extraPumps = 0;

  g_frames = 0;
  // A quit requested beforehand stops Run before any frame, and Run returns true. The endings
  // above returned false, so the result tells the two kinds apart.
  platform.RequestQuit();
  EXPECT_TRUE(platform.Run(CountingFrame));
  EXPECT_EQ(g_frames, 0);
}

std::vector<std::string> g_pumped;
// Logs message and parameter as decimal numbers, the form the expected list uses.
void MouseHook(void*, UINT message, WPARAM wParam) {
  g_pumped.push_back("mouse " + std::to_string(message) + " " + std::to_string(wParam));
}

TEST_F(PlatformTest, PumpGivesEveryMessageToTheMouseThenDispatches) {
  PlatformWin32 platform("Velmar", PlatformWin32::kRunWindowed, 0, nullptr, 102);
  // SetUp does not clear this list.
  g_pumped.clear();
  platform.SetMouseMessageHook(MouseHook, nullptr);
  HWND window = platform.GetWindow();
  PostMessageA(window, WM_LBUTTONDOWN, 1, 0);
  PostMessageA(window, WM_KEYDOWN, 'A', 0);
  // Dispatching reaches the window procedure: a size message minimizes.
  PostMessageA(window, WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_TRUE(platform.PumpMessages());
  // The numbers are WM_LBUTTONDOWN (513), WM_KEYDOWN (256), WM_SIZE (5) and WM_CHAR (258). The
  // last was not posted by the test: translating the key press queues it behind the size message,
  // as a lower-case 'a' (97) because shift is not held.
  EXPECT_EQ(g_pumped, (std::vector<std::string>{"mouse 513 1", "mouse 256 65", "mouse 5 1", "mouse 258 97"}));
  EXPECT_TRUE(platform.IsMinimized());

  g_pumped.clear();
  PostQuitMessage(0);
  PostMessageA(window, WM_USER, 0, 0);
  EXPECT_FALSE(platform.PumpMessages());
  EXPECT_EQ(g_pumped.size(), 1u);
  // A quit is reported by one pump only; the next returns true again. Whoever pumps must therefore
  // act on the false at once.
  EXPECT_TRUE(platform.PumpMessages());
}

void RecordActivation(void* context, bool active) {
  g_events.push_back(std::string(static_cast<const char*>(context)) + (active ? ":active" : ":inactive"));
}

// The system cursor's display counter (the cursor shows while it is >= 0).
int CursorDisplayCount() {
  // ShowCursor can only change the counter and return the new value. One step down and one up
  // leave it as it was, and the second call returns it.
  ShowCursor(FALSE);
  return ShowCursor(TRUE);
}

// Sound and movies both follow the activation; going inactive hands the
// cursor back to the player.
TEST_F(PlatformTest, ActivationReachesEveryListenerAndInactiveShowsTheCursor) {
  PlatformWin32 platform("Velmar", PlatformWin32::kRunWindowed, 0, "", 102);
  ASSERT_TRUE(platform.IsValid());
  Mouse* mouse = CreateMouse();
  mouse->HideCursor();
  // The check further down means something only if the cursor is really hidden first.
  ASSERT_LT(CursorDisplayCount(), 0);
  EXPECT_TRUE(platform.AddActivationHook(RecordActivation, const_cast<char*>("sound")));
  EXPECT_TRUE(platform.AddActivationHook(RecordActivation, const_cast<char*>("movie")));
  SendMessageA(platform.GetWindow(), WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"sound:inactive", "movie:inactive"}));
  EXPECT_TRUE(platform.IsInactive());
  EXPECT_GE(CursorDisplayCount(), 0) << "the cursor shows while the game is inactive";

  g_events.clear();
  // Hidden again, so that the return to active would be caught if it changed the counter.
  mouse->HideCursor();
  SendMessageA(platform.GetWindow(), WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"sound:active", "movie:active"}));
  EXPECT_FALSE(platform.IsInactive());
  EXPECT_LT(CursorDisplayCount(), 0) << "becoming active leaves the cursor to the game";

  g_events.clear();
  // Both hooks use the same function, so the context has to be part of the match: removing "sound"
  // must leave "movie" in place.
  platform.RemoveActivationHook(RecordActivation, const_cast<char*>("sound"));
  SendMessageA(platform.GetWindow(), WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"movie:inactive"}));
  platform.RemoveActivationHook(RecordActivation, const_cast<char*>("movie"));

  // All slots can be filled, which shows that the two removed hooks gave theirs back. The same
  // function and context may be added repeatedly.
  for (int i = 0; i < PlatformWin32::kMaxActivationHooks; ++i) {
    EXPECT_TRUE(platform.AddActivationHook(RecordActivation, const_cast<char*>("spare")));
  }
  EXPECT_FALSE(platform.AddActivationHook(RecordActivation, const_cast<char*>("one too many")));
  EXPECT_FALSE(platform.AddActivationHook(nullptr, nullptr));
  DeleteMouse();
}

// The whole locale id decides, not just its language part: 0x500A and 0x540A share the low byte
// 0x0A, yet the first gives 4 and the second 0. Ids without a match fall back to 0.
TEST_F(PlatformTest, LanguageFromTheSystemLocale) {
  struct Case {
    LCID locale;
    int32_t language;
  } cases[] = {{0x0409, 0}, {0x040C, 1}, {0x180C, 1}, {0x0810, 2}, {0x1407, 3}, {0x040A, 4}, {0x0C0A, 4},
               {0x500A, 4}, {0x540A, 0}, {0x0406, 0}, {0x0413, 0}, {0x0010, 0}};
  for (const Case& c : cases) EXPECT_EQ(PlatformWin32::LanguageFromLocale(c.locale), c.language) << c.locale;

  // Set before construction, because the constructor reads the locale. A later change needs
  // DetectSystemLanguage.
  setenv("LC_ALL", "es_ES.UTF-8", 1);
  PlatformWin32 platform("Velmar", 1, 0, nullptr, 102);
  EXPECT_EQ(platform.GetLanguage(), 4);
  EXPECT_STREQ(platform.GetCurrentLanguageName().CStr(), "es");
  setenv("LC_ALL", "nl_NL.UTF-8", 1);
  platform.DetectSystemLanguage();
  EXPECT_EQ(platform.GetLanguage(), 0);
  EXPECT_STREQ(platform.GetCurrentLanguageName().CStr(), "uk");
}

// The low violence setting latches: once true, setting false has no effect. The data flag beside
// it can be switched both ways.
TEST_F(PlatformTest, LowViolenceIsNeverLowered) {
  PlatformWin32 platform("Velmar", 1, 0, nullptr, 102);
  platform.SetLowViolence(false);
  EXPECT_FALSE(platform.IsLowViolence());
  platform.SetLowViolence(true);
  platform.SetLowViolence(false);
  EXPECT_TRUE(platform.IsLowViolence());
  platform.SetLowViolenceData(true);
  platform.SetLowViolenceData(false);
  EXPECT_FALSE(platform.IsLowViolenceData());
}

TEST_F(PlatformTest, WindowReturnsToItsPlacementBeforeFullscreen) {
  PlatformWin32 platform("Velmar", 1, 0, nullptr, 102);
  HWND window = platform.GetWindow();
  MoveWindow(window, 40, 50, 800, 600, FALSE);
  platform.StoreWindowRect();
  // Plays the part of fullscreen: topmost and covering 1920 by 1080 from the origin.
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 1920, 1080, 0);
  platform.ApplyWindowRect();
  // Changes the size and keeps the restored corner, so the right edge is 40 + 1280 = 1320.
  platform.SetWindowSize(1280, 720);
  RECT rect;
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(rect.left, 40);
  EXPECT_EQ(rect.top, 50);
  EXPECT_EQ(rect.right, 40 + 1280);
  // Restoring has to drop the topmost style too, or the window would go on covering the others.
  EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE) & static_cast<int32_t>(WS_EX_TOPMOST), 0);
}

TEST_F(PlatformTest, WindowsKeysAndAccessibilityShortcutsFollowSuppression) {
  PlatformWin32 platform("Velmar", 1, 0, nullptr, 102);
  ASSERT_TRUE(InstallKeyboardHook());
  SaveAccessibilitySettings();
  // Read before anything is suppressed, as the reference for the later comparisons. The size field
  // has to be filled in for the system call.
  STICKYKEYS original = {sizeof(STICKYKEYS), 0};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETSTICKYKEYS, sizeof(original), &original, 0));

  KBDLLHOOKSTRUCT windowsKey = {VK_LWIN, 0, 0, 0, 0};
  KBDLLHOOKSTRUCT letter = {'A', 0, 0, 0, 0};
  // A result of 1 means the hook swallowed the key. This already happens before
  // SetSystemKeysSuppressed is called; the system key variant and ordinary letters pass with 0.
  EXPECT_EQ(SendLowLevelKeyboardEvent(WM_KEYDOWN, &windowsKey), 1);
  EXPECT_EQ(SendLowLevelKeyboardEvent(WM_SYSKEYDOWN, &windowsKey), 0);
  EXPECT_EQ(SendLowLevelKeyboardEvent(WM_KEYUP, &letter), 0);
  platform.SetSystemKeysSuppressed(true);
  STICKYKEYS sticky = {sizeof(STICKYKEYS), 0};
  SystemParametersInfoA(SPI_GETSTICKYKEYS, sizeof(sticky), &sticky, 0);
  // Just the two shortcut bits are cleared; the player's other sticky key flags stay as they were.
  EXPECT_EQ(sticky.dwFlags, original.dwFlags & ~(SKF_HOTKEYACTIVE | SKF_CONFIRMHOTKEY));
  // An inactive game must leave the Windows keys to the rest of the system, even with suppression
  // switched on.
  SendMessageA(platform.GetWindow(), WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_EQ(SendLowLevelKeyboardEvent(WM_KEYDOWN, &windowsKey), 0);
  SendMessageA(platform.GetWindow(), WM_ACTIVATEAPP, TRUE, 0);
  platform.SetSystemKeysSuppressed(false);
  EXPECT_EQ(SendLowLevelKeyboardEvent(WM_KEYDOWN, &windowsKey), 0);
  SystemParametersInfoA(SPI_GETSTICKYKEYS, sizeof(sticky), &sticky, 0);
  EXPECT_EQ(sticky.dwFlags, original.dwFlags);

  // Destroying the window removes the hook and posts the quit message.
  platform.SetSystemKeysSuppressed(true);
  // Suppression was switched on again so that there is something to undo. The sticky key settings
  // belong to the whole system and would outlast the program if they were not given back here.
  DestroyWindow(platform.GetWindow());
  EXPECT_FALSE(platform.IsValid());
  EXPECT_EQ(SendLowLevelKeyboardEvent(WM_KEYDOWN, &windowsKey), 0);
  SystemParametersInfoA(SPI_GETSTICKYKEYS, sizeof(sticky), &sticky, 0);
  EXPECT_EQ(sticky.dwFlags, original.dwFlags);
  EXPECT_FALSE(platform.PumpMessages());
}

}  // namespace
