/*
 * Tests the headless window layer: classes, windows, the message queue, quit requests from signals
 * and frame limits, locale ids, keyboard hooks and system settings. The fixture resets the layer
 * around each test and registers a class whose procedure notes each message in g_received. Tests
 * then create windows, post or send messages, and compare either that record or what the queue
 * calls hand out. Order matters in several of them: a message is posted before a blocking wait,
 * signal handlers are installed before a signal is raised, and the frame variable is set before
 * the limit is reset.
 */
#include "platform/win32/window.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <vector>

namespace {

struct Received {
  HWND window;
  UINT message;
  WPARAM wParam;
};
std::vector<Received> g_received;
// The procedure's answer to WM_CREATE; a test sets -1 to refuse the window.
LRESULT g_createResult = 0;

// The message is recorded before the default handling, because that may send further messages:
// WM_CLOSE leads to WM_DESTROY, and the record must show them in order of arrival.
LRESULT RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  g_received.push_back(Received{window, message, wParam});
  if (message == WM_CREATE) return g_createResult;
  return DefWindowProcA(window, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetHeadlessWindowState();
    unsetenv("VELMAR_FRAMES");
    g_received.clear();
    g_createResult = 0;
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = RecordingProcedure;
    windowClass.lpszClassName = "TestClass";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
  }
  // Runs even when an ASSERT has ended the test early, so the variable and the windows do not leak
  // into the next test.
  void TearDown() override {
    unsetenv("VELMAR_FRAMES");
    ResetHeadlessWindowState();
  }
  // The window spans x 10 to 310 and y 20 to 220; the rectangle test relies on these numbers.
  HWND Create(DWORD style = WS_VISIBLE) {
    return CreateWindowExA(0, "TestClass", "title", style, 10, 20, 300, 200, nullptr, nullptr, nullptr, nullptr);
  }
};

TEST_F(WindowTest, ClassAndWindowCreationFailuresAreReported) {
  WNDCLASSEXA duplicate = {};
  duplicate.cbSize = sizeof(duplicate);
  duplicate.lpfnWndProc = RecordingProcedure;
  duplicate.lpszClassName = "testclass";  // names ignore case
  EXPECT_EQ(RegisterClassExA(&duplicate), 0);
  // A name not yet in use, so that the null procedure is the only reason left to refuse the class.
  duplicate.lpszClassName = "Other";
  duplicate.lpfnWndProc = nullptr;
  EXPECT_EQ(RegisterClassExA(&duplicate), 0);

  EXPECT_EQ(CreateWindowExA(0, "Unknown", "t", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  g_createResult = -1;
  EXPECT_EQ(Create(), nullptr);
  ASSERT_EQ(g_received.size(), 2u);  // WM_CREATE refused, then destroyed
  EXPECT_EQ(g_received[1].message, WM_DESTROY);
  // Create returned null, so the handle noted during WM_CREATE is the only way to ask about the
  // refused window.
  EXPECT_FALSE(IsWindow(g_received[0].window));
}

TEST_F(WindowTest, WindowKeepsTitleRectangleAndStyles) {
  // Without WS_VISIBLE the window starts hidden, which the visibility checks below depend on.
  HWND window = Create(WS_POPUP);
  ASSERT_NE(window, nullptr);
  // Four bytes take three characters and the terminator, so "title" is cut to "tit" and the
  // returned length is 3.
  char text[4];
  EXPECT_EQ(GetWindowTextA(window, text, sizeof(text)), 3);
  EXPECT_STREQ(text, "tit");
  EXPECT_TRUE(SetWindowTextA(window, "new title"));
  EXPECT_EQ(GetWindowTextLengthA(window), 9);

  RECT rect;
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.bottom, 220);
  // SWP_NOMOVE makes the two zeros count for nothing: left stays 10 and right becomes 10 + 640 =
  // 650.
  EXPECT_TRUE(SetWindowPos(window, HWND_TOPMOST, 0, 0, 640, 480, SWP_NOMOVE));
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.right, 650);
  // The topmost state was asked for through the insert-after argument but is read back as an
  // extended style bit.
  EXPECT_NE(GetWindowLongA(window, GWL_EXSTYLE) & static_cast<int32_t>(WS_EX_TOPMOST), 0);
  // Now the position changes and the zero size is ignored, so the client width below is still 640.
  EXPECT_TRUE(SetWindowPos(window, nullptr, 5, 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  ASSERT_TRUE(GetClientRect(window, &rect));
  EXPECT_EQ(rect.right, 640);
  POINT point = {1, 1};
  ASSERT_TRUE(ClientToScreen(window, &point));
  // The window is at 5, 6, so the client point 1, 1 lands on 6, 7: the client area starts at the
  // window's corner, with no frame between.
  EXPECT_EQ(point.x, 6);
  EXPECT_EQ(point.y, 7);

  EXPECT_FALSE(IsWindowVisible(window));
  // ShowWindow returns whether the window was visible before the call: false for the first, true
  // for the second.
  EXPECT_FALSE(ShowWindow(window, SW_SHOW));
  EXPECT_TRUE(ShowWindow(window, SW_MINIMIZE));
  EXPECT_TRUE(IsIconic(window));
  ShowWindow(window, SW_RESTORE);
  EXPECT_FALSE(IsIconic(window));
  std::vector<WPARAM> sizes;
  for (const Received& received : g_received) {
    if (received.message == WM_SIZE) sizes.push_back(received.wParam);
  }
  // The exact list also demands that neither creation, the resize through SetWindowPos nor SW_SHOW
  // sent a WM_SIZE.
  EXPECT_EQ(sizes, (std::vector<WPARAM>{SIZE_MINIMIZED, SIZE_RESTORED}));
}

TEST_F(WindowTest, QueueKeepsOrderFiltersAndDeliversQuitLast) {
  HWND first = Create();
  HWND second = Create();
  // Requested before anything is posted, to show that quit is held back until the queue is empty.
  PostQuitMessage(7);
  EXPECT_TRUE(PostMessageA(first, WM_USER + 1, 1, 0));
  EXPECT_TRUE(PostMessageA(second, WM_USER + 2, 2, 0));
  EXPECT_TRUE(PostMessageA(nullptr, WM_USER + 3, 3, 0));
  EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x99), WM_USER, 0, 0));

  MSG message;
  // PM_NOREMOVE leaves the message queued, so it turns up again in the final order. The window
  // filter skips the older message of the first window.
  ASSERT_TRUE(PeekMessageA(&message, second, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(message.message, WM_USER + 2);
  // Equal bounds select one message number. It is taken from behind the two others, which is why
  // it is missing from the order below.
  ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(message.wParam, 3u);
  std::vector<UINT> order;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    order.push_back(message.message);
    if (message.message == WM_QUIT) {
      EXPECT_EQ(message.wParam, 7u);
    }
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_QUIT}));
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));  // the quit message is taken once
}

TEST_F(WindowTest, DispatchTranslateAndDestroy) {
  HWND window = Create();
  // Drops the messages from creation, so that the count of one below covers only the dispatched
  // key.
  g_received.clear();
  PostMessageA(window, WM_KEYDOWN, 'Q', 0);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  // Translation queues a separate WM_CHAR. The key code of a letter is its capital, and with no
  // Shift pressed the character is the small one.
  EXPECT_TRUE(TranslateMessage(&message));
  DispatchMessageA(&message);
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_CHAR);
  EXPECT_EQ(message.wParam, static_cast<WPARAM>('q'));
  // WM_CHAR was taken from the queue but not dispatched, so the procedure saw only the key
  // message.
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].message, WM_KEYDOWN);

  // WM_CLOSE reaches DefWindowProc, which destroys the window; its queued
  // messages go with it.
  PostMessageA(window, WM_USER, 0, 0);
  EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(g_received.back().message, WM_DESTROY);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(DestroyWindow(window));
}

TEST_F(WindowTest, GetMessageAndWaitMessageSeeQueuedMessages) {
  PostMessageA(nullptr, WM_USER, 5, 0);
  // The message has to be queued first: on an empty queue this wait would block the test.
  EXPECT_TRUE(WaitMessage());
  MSG message;
  EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 1);
  EXPECT_EQ(message.wParam, 5u);
  PostQuitMessage(0);
  EXPECT_TRUE(WaitMessage());
  EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0);
  // The result has three cases: 1 for a message, 0 for quit and -1 for an error. A loop that tests
  // only for nonzero would take the error for a message.
  EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
}

TEST_F(WindowTest, QuitSignalsPostTheQuitMessage) {
  for (int signalNumber : {SIGTERM, SIGINT}) {
    // Each signal starts from a fresh state, so that a quit request from the first cannot make the
    // second pass.
    ResetHeadlessWindowState();
    // Must come before raise, since the default action of either signal ends the test program.
    InstallQuitSignalHandlers();
    MSG message;
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(raise(signalNumber), 0);
    // No wait is needed: raise returns after the handler has run in this thread.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << signalNumber;
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    // The wait returns for a signal that arrived while nothing was queued.
    InstallQuitSignalHandlers();
    ASSERT_EQ(raise(signalNumber), 0);
    EXPECT_TRUE(WaitMessage());
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0);
  }
}

TEST_F(WindowTest, FrameLimitPostsQuitAsTheLastFrameBegins) {
  // The variable is set first and the limit reset after it, here and in the loop over bad values.
  setenv("VELMAR_FRAMES", "3", 1);
  ResetHeadlessFrameLimit();
  MSG message;
  // Polls of an empty queue are not frames.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(CountHeadlessFrame());
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(CountHeadlessFrame());
  // Queued before the last frame, to show that the quit message does not overtake it.
  PostMessageA(nullptr, WM_USER, 0, 0);
  EXPECT_TRUE(CountHeadlessFrame());  // the third frame
  // Its pump takes the queued message first, then the quit message.
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_USER));
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_FALSE(CountHeadlessFrame());  // posted once only
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));

  for (const char* bad : {"0", "-2", "3x", ""}) {
    setenv("VELMAR_FRAMES", bad, 1);
    ResetHeadlessFrameLimit();
    // Five frames are more than the 3 in "3x", so a parser that stopped at the letter would be
    // caught.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(CountHeadlessFrame()) << bad;
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << bad;
  }
}

TEST_F(WindowTest, LocaleNamesMapToWindowsIds) {
  // An id holds the language in its low ten bits and the region above them: fr_FR is 0x040C and
  // fr_CA is 0x0C0C, both with language 0x0C. Encoding and modifier suffixes do not count, and an
  // unknown name falls back to 0x0409.
  struct Case {
    const char* name;
    LCID id;
  } cases[] = {
      {"en_US.UTF-8", 0x0409}, {"en_GB", 0x0809}, {"fr_FR.UTF-8", 0x040C}, {"fr_CA", 0x0C0C}, {"it_IT", 0x0410},
      {"de_DE@euro", 0x0407},  {"de_AT", 0x0C07}, {"es_ES.UTF-8", 0x0C0A}, {"es_MX", 0x080A}, {"da_DK", 0x0406},
      {"nl_NL", 0x0413},       {"de", 0x0407},    {"C", 0x0409},           {"POSIX", 0x0409}, {"", 0x0409},
      {"xx_YY", 0x0409},
  };
  for (const Case& c : cases) EXPECT_EQ(LocaleNameToLCID(c.name), c.id) << c.name;

  setenv("LC_ALL", "", 1);
  setenv("LANG", "it_CH.UTF-8", 1);
  EXPECT_EQ(GetSystemDefaultLCID(), 0x0810u);
  setenv("LC_ALL", "es_ES.UTF-8", 1);
  // LANG still names it_CH, so 0x0810 here would mean that LC_ALL did not take precedence.
  EXPECT_EQ(GetUserDefaultLCID(), 0x0C0Au);
  unsetenv("LC_ALL");
  unsetenv("LANG");
}

LRESULT g_firstHookSeen = 0;
// The handles are global because a hook has to pass its own to CallNextHookEx and gets no argument
// that carries it.
HHOOK g_firstHook = nullptr;
HHOOK g_secondHook = nullptr;
LRESULT FirstHook(int code, WPARAM wParam, LPARAM lParam) {
  ++g_firstHookSeen;
  return CallNextHookEx(g_firstHook, code, wParam, lParam);
}
// Swallows X by returning 1 without calling the next hook; other keys go down the chain.
LRESULT SecondHook(int code, WPARAM wParam, LPARAM lParam) {
  const KBDLLHOOKSTRUCT* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  if (event->vkCode == 'X') return 1;
  return CallNextHookEx(g_secondHook, code, wParam, lParam);
}

TEST_F(WindowTest, KeyboardHooksChainFromNewestAndSettingsRoundTrip) {
  g_firstHookSeen = 0;
  g_firstHook = SetWindowsHookExA(WH_KEYBOARD_LL, FirstHook, nullptr, 0);
  g_secondHook = SetWindowsHookExA(WH_KEYBOARD_LL, SecondHook, nullptr, 0);
  ASSERT_NE(g_firstHook, nullptr);
  EXPECT_EQ(SetWindowsHookExA(2, FirstHook, nullptr, 0), nullptr);
  KBDLLHOOKSTRUCT event = {'X', 0, 0, 0, 0};
  EXPECT_EQ(SendLowLevelKeyboardEvent(WM_KEYDOWN, &event), 1);
  // The newest hook runs first, and its 1 ended the chain before the older one was reached.
  EXPECT_EQ(g_firstHookSeen, 0);
  event.vkCode = 'Y';
  EXPECT_EQ(SendLowLevelKeyboardEvent(WM_KEYDOWN, &event), 0);
  EXPECT_EQ(g_firstHookSeen, 1);
  EXPECT_TRUE(UnhookWindowsHookEx(g_secondHook));
  EXPECT_FALSE(UnhookWindowsHookEx(g_secondHook));
  event.vkCode = 'X';
  EXPECT_EQ(SendLowLevelKeyboardEvent(WM_KEYDOWN, &event), 0);
  // With the second hook gone nothing swallows X, so it gets through to the first hook.
  EXPECT_EQ(g_firstHookSeen, 2);

  STICKYKEYS sticky = {sizeof(STICKYKEYS), 0};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETSTICKYKEYS, sizeof(sticky), &sticky, 0));
  EXPECT_NE(sticky.dwFlags & SKF_HOTKEYACTIVE, 0u);
  sticky.dwFlags = SKF_AVAILABLE;
  ASSERT_TRUE(SystemParametersInfoA(SPI_SETSTICKYKEYS, sizeof(sticky), &sticky, 0));
  // A fresh structure with zero flags, so the value compared must come from the stored settings.
  STICKYKEYS readBack = {sizeof(STICKYKEYS), 0};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETSTICKYKEYS, sizeof(readBack), &readBack, 0));
  EXPECT_EQ(readBack.dwFlags, SKF_AVAILABLE);
  // The size field is one byte short, and the call must refuse a structure whose stated size is
  // wrong.
  FILTERKEYS filter = {sizeof(FILTERKEYS) - 1, 0, 0, 0, 0, 0};
  EXPECT_FALSE(SystemParametersInfoA(SPI_GETFILTERKEYS, sizeof(FILTERKEYS), &filter, 0));

  EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
  EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(102)), nullptr);
  // ShowCursor changes a display count and returns the new value: 0 to -1, then back to 0.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
}

}  // namespace
