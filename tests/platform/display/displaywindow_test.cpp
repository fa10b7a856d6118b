// Real windows under a private Xvfb: the window opens at the asked size, the
// device's frames appear in it pixel for pixel, keys and mouse events
// injected through XTEST reach the DirectInput keyboard and the window
// messages, and the window manager's close request ends the message loop.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/dinput/dinput.h"
#include "platform/win32/displaywindow.h"
#include "platform/win32/sanitizers.h"
#include "platform/win32/window.h"
#include "tests/platform/display/xvfbserver.h"

// Xlib last: its macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// The tests find the X window by this title, so other windows opened beside it need titles of
// their own.
const char kDisplayTestTitle[] = "Velmar display test";
const int kDisplayTestWidth = 160;
const int kDisplayTestHeight = 120;

// One message as the window procedure received it, kept so that tests can look at it after
// pumping.
struct DisplayTestMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
// Filled by the window procedure. Tests clear it just before injecting input, so that a match can
// only come from that input.
std::vector<DisplayTestMessage> g_displayMessages;
// Filled by the keyboard hook and cleared in SetUp but not between keys, so the newest event is at
// the back.
std::vector<KBDLLHOOKSTRUCT> g_hookedKeys;
// Null while no hook is installed; TearDown relies on that to know whether there is one to remove.
HHOOK g_displayTestHook = nullptr;

// Records the message before default handling runs. WM_CLOSE leads to WM_DESTROY inside
// DefWindowProcA, so recording afterwards would list the two in reverse. WM_DESTROY posts the quit
// message that ends a GetMessageA loop.
LRESULT DisplayTestProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  g_displayMessages.push_back(DisplayTestMessage{message, wParam, lParam});
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(window, message, wParam, lParam);
}

// Stores a copy of the key data, because lParam only points at it for the length of the call.
// Passing the event on lets it continue to the window and the keyboard device.
LRESULT DisplayTestHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) g_hookedKeys.push_back(*reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam));
  return CallNextHookEx(g_displayTestHook, code, wParam, lParam);
}

// Dispatches what is waiting and returns without blocking. PM_REMOVE has already taken a WM_QUIT
// out of the queue, so it is posted again; the return right after matters, because the loop would
// otherwise meet its own message forever.
void PumpDisplayTestMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));  // left for the test that waits for it
      return;
    }
    DispatchMessageA(&message);
  }
}

// Pumps until the condition holds; the X server answers within a few
// milliseconds, the bound only keeps a broken run from hanging.
template <typename Condition>
bool PumpUntil(Condition condition) {
  // The condition is checked after each pump, so it sees the effects of messages just dispatched.
  // 500 rounds with 10 ms of sleep give up after about five seconds.
  for (int i = 0; i < 500; ++i) {
    PumpDisplayTestMessages();
    if (condition()) return true;
    usleep(10000);
  }
  return false;
}

// Matches wParam exactly and ignores lParam, so positions and repeat counts do not matter but key
// codes, button states and wheel steps do.
bool SawMessage(UINT message, WPARAM wParam) {
  for (const DisplayTestMessage& seen : g_displayMessages)
    if (seen.message == message && seen.wParam == wParam) return true;
  return false;
}

// Opens one visible window on the private X server for each test and waits until it can take
// input. The window is known by two handles: the HWND used with the window layer, and the X id
// used on the test's own connection to inject events and read pixels.
class DisplayWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string why;
    server = XvfbServer::Get(&why);
    // A skip here leaves out the test body but TearDown still runs, so TearDown must cope with a
    // window that was not made.
    if (server == nullptr) GTEST_SKIP() << why;
    // The variable and the old window state have to go before the window is created, so that
    // creation opens the X display; IsDisplayOpen confirms it below.
    unsetenv("VELMAR_HEADLESS");
    ResetHeadlessWindowState();
    g_displayMessages.clear();
    g_hookedKeys.clear();
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DisplayTestProcedure;
    windowClass.lpszClassName = "VelmarDisplayTest";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    window = CreateWindowExA(0, "VelmarDisplayTest", kDisplayTestTitle, WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 0, 0,
                             kDisplayTestWidth, kDisplayTestHeight, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(IsDisplayOpen());
    Display* x = server->GetDisplay();
    // The condition also stores the id it finds. The window is looked up through another
    // connection than the one that made it, so it may take a few tries to appear.
    ASSERT_TRUE(PumpUntil([&] { return (xWindow = server->FindWindowByTitle(kDisplayTestTitle)) != 0; }));
    XWindowAttributes attributes;
    // Waits for the window to be viewable, since X refuses the input focus to a window that is
    // not, and its pixels cannot be read back reliably before.
    ASSERT_TRUE(PumpUntil([&] {
      return XGetWindowAttributes(x, xWindow, &attributes) && attributes.map_state == IsViewable;
    }));
  }
  void TearDown() override {
    // The handle is set to null as well, so that the next test does not try to remove the same
    // hook.
    if (g_displayTestHook) UnhookWindowsHookEx(g_displayTestHook);
    g_displayTestHook = nullptr;
    ResetHeadlessWindowState();
    DetachAllVirtualInputDevices();
  }
  // Gives the window the keyboard, as a click on it would.
  void FocusWindow() {
    XSetInputFocus(server->GetDisplay(), xWindow, RevertToParent, CurrentTime);
    XSync(server->GetDisplay(), False);
    ASSERT_TRUE(PumpUntil([] { return SawMessage(WM_ACTIVATEAPP, TRUE); }));
  }

  XvfbServer* server = nullptr;
  HWND window = nullptr;
  // The same window as the server knows it, zero until SetUp finds it by title.
  XWindowId xWindow = 0;
};

// Follows a frame from Clear through Present into the X window, comparing the back buffer and the
// window with the expected colours, and checks that the presentation interval reaches the swap.
TEST_F(DisplayWindowTest, OpensAtTheAskedSizeAndShowsThePresentedBackBuffer) {
  Display* x = server->GetDisplay();
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(x, xWindow, &attributes));
  // The size asked for is the client size even though the style has a caption; no frame is
  // subtracted from it.
  EXPECT_EQ(attributes.width, kDisplayTestWidth);
  EXPECT_EQ(attributes.height, kDisplayTestHeight);
  RECT client;
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.right, kDisplayTestWidth);
  EXPECT_EQ(client.bottom, kDisplayTestHeight);

  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS parameters = {};
  parameters.BackBufferWidth = kDisplayTestWidth;
  parameters.BackBufferHeight = kDisplayTestHeight;
  parameters.Windowed = TRUE;
  parameters.hDeviceWindow = window;
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device),
            D3D_OK);
  uint32_t swaps = 0;
  int swapInterval = 0;
  ASSERT_TRUE(GetDisplayWindowSwapState(window, &swaps, &swapInterval));
  // Before the first Present nothing has been swapped and the interval reads -1, as none has been
  // set yet.
  EXPECT_EQ(swaps, 0u);
  EXPECT_EQ(swapInterval, -1);
  // Three frames, each a different background with a block in its top-left
  // quarter; the window must show the last.
  uint32_t background = 0, block = 0;
  for (uint32_t frame = 0; frame < 3; ++frame) {
    // The colours change with each frame so that a stale one is noticed. The last frame, 2, has
    // the background (160, 100, 90) or 0xA0645A and the block (250, 70, 150) or 0xFA4696.
    background = ((40 + 60 * frame) << 16) | ((200 - 50 * frame) << 8) | 90u;
    block = (250u << 16) | ((30 + 20 * frame) << 8) | (10 + 70 * frame);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0), D3D_OK);
    // The right and bottom edges are exclusive, so the block covers x 0 to 79 and y 0 to 59.
    const RECT quarter = {0, 0, kDisplayTestWidth / 2, kDisplayTestHeight / 2};
    ASSERT_EQ(device->Clear(1, &quarter, D3DCLEAR_TARGET, block, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    PumpDisplayTestMessages();
  }
  struct Probe {
    int x, y;
    uint32_t expected;
  };
  // The probes sit on both sides of the block's edge: (79, 59) is its last pixel and x = 80 is the
  // first column of background. The bottom corners show whether the picture is cut off, shifted or
  // upside down.
  const Probe probes[] = {{5, 5, block},
                          {kDisplayTestWidth / 2 - 1, kDisplayTestHeight / 2 - 1, block},
                          {kDisplayTestWidth / 2, 5, background},
                          {5, kDisplayTestHeight - 1, background},
                          {kDisplayTestWidth - 1, kDisplayTestHeight - 1, background}};
  // The device drew on the window's own context: each frame was swapped
  // into the window, waiting for one blank as the interval asked.
  ASSERT_TRUE(GetDisplayWindowSwapState(window, &swaps, &swapInterval));
  EXPECT_EQ(swaps, 3u);
  EXPECT_EQ(swapInterval, 1);
  // The server may still be putting the last frame into the window once
  // the swap returned (a loaded machine): its round trips are waited
  // through, a bounded number of them, until the last frame's block shows.
  auto withinOne = [](uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1) return false;
    return true;
  };
  XSync(x, False);
  // Pixel (5, 5) tells the last frame from the one before it, whose block was (250, 50, 80). If
  // the bound runs out, the probes below report the mismatch.
  for (int trip = 0; trip < 100000 && !withinOne(server->ReadPixel(xWindow, 5, 5), block); ++trip) XSync(x, False);
  IDirect3DSurface9* backBuffer = device->GetBackBufferSurface();
  // The back buffer must match exactly once its alpha byte is masked off, while the window may
  // differ by one step per channel. Reading the back buffer after Present also requires that its
  // content is kept.
  for (const Probe& probe : probes) {
    const uint32_t shown = server->ReadPixel(xWindow, probe.x, probe.y);
    const uint32_t presented = backBuffer->GetPixel(probe.x, probe.y) & 0x00FFFFFFu;
    EXPECT_EQ(presented, probe.expected) << probe.x << "," << probe.y;
    for (int shift = 0; shift < 24; shift += 8) {
      const int a = static_cast<int>((shown >> shift) & 0xFF), b = static_cast<int>((presented >> shift) & 0xFF);
      EXPECT_LE(std::abs(a - b), 1) << "pixel " << probe.x << "," << probe.y << std::hex << " window " << shown
                                    << " back buffer " << presented;
    }
  }
  // An immediate interval swaps without waiting.
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  // Reset applies the new interval. The swap count belongs to the window and goes on from 3, so
  // the next Present makes it 4.
  ASSERT_EQ(device->Reset(&parameters), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00102030u, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ASSERT_TRUE(GetDisplayWindowSwapState(window, &swaps, &swapInterval));
  EXPECT_EQ(swaps, 4u);
  EXPECT_EQ(swapInterval, 0);
  // Without a blank to wait for, the server may put the frame into the
  // window after the swap has returned: its round trips are waited through,
  // a bounded number of them.
  uint32_t shown = 0;
  // The top right corner held the old background, so this value can only come from the new frame.
  for (int trip = 0; trip < 100000 && shown != 0x00102030u; ++trip) {
    XSync(x, False);
    shown = server->ReadPixel(xWindow, kDisplayTestWidth - 1, 0);
  }
  EXPECT_EQ(shown, 0x00102030u);
  device->Release();
  d3d->Release();
}

// Full screen without a window manager (the tests' Xvfb runs none, so
// nobody applies the full-screen state): the window covers the display
// whatever size it was made or put at, and a back buffer of the display's
// size (what the engine draws for in full screen) fills it to its last
// pixel.
TEST_F(DisplayWindowTest, AFullScreenWindowCoversTheDisplayWithoutAWindowManager) {
  // The expected size is read from the server, so the test does not depend on the size Xvfb was
  // started with.
  Display* x = server->GetDisplay();
  const int screenWidth = DisplayWidth(x, DefaultScreen(x)), screenHeight = DisplayHeight(x, DefaultScreen(x));
  // The fixture's window is open at the same time, so this one needs its own title to be found.
  const char kTitle[] = "Velmar full screen test";
  // Uses the window class SetUp registered. The popup asks for half the display in each direction,
  // a size it must not keep.
  HWND full = CreateWindowExA(0, "VelmarDisplayTest", kTitle, WS_POPUP | WS_VISIBLE, 0, 0, screenWidth / 2,
                              screenHeight / 2, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(full, nullptr);
  XWindowId xFull = 0;
  XWindowAttributes attributes;
  // The lookup comes first in the condition, so attributes are asked only of a window that exists.
  ASSERT_TRUE(PumpUntil([&] {
    return (xFull = server->FindWindowByTitle(kTitle)) != 0 && XGetWindowAttributes(x, xFull, &attributes) &&
           attributes.map_state == IsViewable;
  }));
  // Checks the place and size on the server as well as the client rectangle the window layer
  // reports. The sync and the pump come first so that both sides have taken in the latest change.
  auto expectCoversTheDisplay = [&](const char* when) {
    XSync(x, False);
    PumpDisplayTestMessages();
    ASSERT_TRUE(XGetWindowAttributes(x, xFull, &attributes)) << when;
    // The -1 start values keep a failed translation from passing as the corner at 0, 0.
    // Translating to root coordinates is needed because a window's own position is relative to its
    // parent.
    int left = -1, top = -1;
    XWindowId child = 0;
    XTranslateCoordinates(x, xFull, DefaultRootWindow(x), 0, 0, &left, &top, &child);
    EXPECT_EQ(left, 0) << when;
    EXPECT_EQ(top, 0) << when;
    EXPECT_EQ(attributes.width, screenWidth) << when;
    EXPECT_EQ(attributes.height, screenHeight) << when;
    RECT client;
    ASSERT_TRUE(GetClientRect(full, &client));
    EXPECT_EQ(client.right, screenWidth) << when;
    EXPECT_EQ(client.bottom, screenHeight) << when;
  };
  expectCoversTheDisplay("made at half the display's size");
  // Asks for an offset of 20, 10 and a smaller size; the window has to stay at the origin and keep
  // covering the display.
  ASSERT_TRUE(SetWindowPos(full, nullptr, 20, 10, screenWidth / 2, screenHeight / 3, SWP_NOZORDER | SWP_SHOWWINDOW));
  expectCoversTheDisplay("put at a third of its height");

  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS parameters = {};
  parameters.BackBufferWidth = static_cast<uint32_t>(screenWidth);
  parameters.BackBufferHeight = static_cast<uint32_t>(screenHeight);
  parameters.Windowed = FALSE;
  parameters.hDeviceWindow = full;
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, full, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device),
            D3D_OK);
  const uint32_t background = 0x00305070u, corner = 0x00E0A020u;
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0), D3D_OK);
  // A 16x16 block in the last corner. Its first pixel is at width - 16 and height - 16, and the
  // probes at -17 and -16 check that its edge falls there, which a scaled or shifted picture would
  // miss.
  const RECT bottomRight = {screenWidth - 16, screenHeight - 16, screenWidth, screenHeight};
  ASSERT_EQ(device->Clear(1, &bottomRight, D3DCLEAR_TARGET, corner, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  XSync(x, False);
  const struct {
    int x, y;
    uint32_t expected;
  } probes[] = {{0, 0, background},
                {screenWidth - 17, screenHeight - 17, background},
                {screenWidth - 16, screenHeight - 16, corner},
                {screenWidth - 1, screenHeight - 1, corner}};
  for (const auto& probe : probes) {
    const uint32_t shown = server->ReadPixel(xFull, probe.x, probe.y);
    for (int shift = 0; shift < 24; shift += 8) {
      // As for the windowed frame, each channel may be off by one step.
      const int a = static_cast<int>((shown >> shift) & 0xFF), b = static_cast<int>((probe.expected >> shift) & 0xFF);
      EXPECT_LE(std::abs(a - b), 1) << "pixel " << probe.x << "," << probe.y << std::hex << " window " << shown
                                    << " presented " << probe.expected;
    }
  }
  // The device draws into this window, so it is released before the window is destroyed.
  device->Release();
  d3d->Release();
  DestroyWindow(full);
}

TEST_F(DisplayWindowTest, TheAdapterTakesTheDisplaysModesAndMonitor) {
  // The reset is made while the display is open, so the adapter describes the X screen instead of
  // its built-in defaults.
  D3D9ResetVirtualAdapter();
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  Display* x = server->GetDisplay();
  const int screenWidth = DisplayWidth(x, DefaultScreen(x)), screenHeight = DisplayHeight(x, DefaultScreen(x));
  D3DDISPLAYMODE mode;
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  EXPECT_EQ(static_cast<int>(mode.Width), screenWidth);
  EXPECT_EQ(static_cast<int>(mode.Height), screenHeight);
  bool listed = false;
  // The display's own mode may stand anywhere in the list, so matches are gathered over the whole
  // loop. The check against 1920 holds as long as the X screen itself offers no mode of that
  // width.
  for (uint32_t i = 0; i < d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8); ++i) {
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode), D3D_OK);
    listed |= static_cast<int>(mode.Width) == screenWidth && static_cast<int>(mode.Height) == screenHeight;
    EXPECT_NE(mode.Width, 1920u) << "the virtual adapter's list is not used";
  }
  EXPECT_TRUE(listed);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  // The monitor's rectangle starts at the origin here, so its right and bottom edges equal the
  // screen's width and height.
  ASSERT_TRUE(GetMonitorInfoA(d3d->GetAdapterMonitor(0), &monitor));
  EXPECT_EQ(monitor.rcMonitor.right, screenWidth);
  EXPECT_EQ(monitor.rcMonitor.bottom, screenHeight);
  d3d->Release();
  // The order matters: the window state goes first so that the adapter reset no longer finds an
  // open display. TearDown resets the window state once more, so that call has to bear repetition.
  ResetHeadlessWindowState();
  D3D9ResetVirtualAdapter();  // headless again: the virtual adapter's list
}

// One key under its three names: the X symbol to inject, the index in the DirectInput state array,
// and the virtual key carried by the window messages.
struct InjectedKey {
  KeySym symbol;
  uint8_t directInputKey;
  WPARAM virtualKey;
};

TEST_F(DisplayWindowTest, InjectedKeysReachTheKeyboardDeviceByPhysicalKey) {
  // Installed before any key is injected, so that the hook sees the first one too; TearDown
  // removes it.
  g_displayTestHook = SetWindowsHookExA(WH_KEYBOARD_LL, DisplayTestHook, nullptr, 0);
  FocusWindow();
  IDirectInput8A* input = nullptr;
  ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &input, nullptr), DI_OK);
  IDirectInputDevice8A* keyboard = nullptr;
  ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
  ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  ASSERT_EQ(keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);

  // The arrow keys have the top bit set in their DirectInput code, which marks extended keys: Up
  // is 0x48 + 0x80 = 0xC8.
  const InjectedKey keys[] = {
      {XK_a, 0x1E, 'A'},          {XK_z, 0x2C, 'Z'},         {XK_1, 0x02, '1'},
      {XK_0, 0x0B, '0'},          {XK_Up, 0xC8, 0x26},       {XK_Left, 0xCB, 0x25},
      {XK_Down, 0xD0, 0x28},      {XK_Right, 0xCD, 0x27},    {XK_space, 0x39, VK_SPACE},
      {XK_Return, 0x1C, VK_RETURN}, {XK_Escape, 0x01, VK_ESCAPE}, {XK_F1, 0x3B, 0x70},
      {XK_Shift_L, 0x2A, 0x10},   {XK_Control_L, 0x1D, 0x11},
  };
  Display* x = server->GetDisplay();
  for (const InjectedKey& key : keys) {
    // XTEST presses key codes, not symbols, so the symbol is looked up in the server's keyboard
    // map. Zero means that no key carries it.
    const KeyCode code = XKeysymToKeycode(x, key.symbol);
    ASSERT_NE(code, 0) << XKeysymToString(key.symbol);
    g_displayMessages.clear();
    uint8_t state[256];
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XSync(x, False);
    // The condition fills state as it polls, and the count below uses the last snapshot, taken
    // while the key is held.
    EXPECT_TRUE(PumpUntil([&] {
      return keyboard->GetDeviceState(sizeof(state), state) == DI_OK && (state[key.directInputKey] & 0x80) != 0;
    })) << XKeysymToString(key.symbol);
    int down = 0;
    for (int i = 0; i < 256; ++i) down += (state[i] & 0x80) ? 1 : 0;
    // Exactly one key down shows that the press did not set a second entry and that the key before
    // it was let go.
    EXPECT_EQ(down, 1) << XKeysymToString(key.symbol);
    EXPECT_TRUE(SawMessage(WM_KEYDOWN, key.virtualKey)) << XKeysymToString(key.symbol);
    ASSERT_FALSE(g_hookedKeys.empty());
    // The hook reports the scan code without the extended bit, so Up comes as 0xC8 & 0x7F = 0x48.
    // The key is still held here, so the newest hooked event belongs to it.
    EXPECT_EQ(g_hookedKeys.back().scanCode, static_cast<DWORD>(key.directInputKey & 0x7F));
    // The release is waited for before the loop goes on; a key still down would break the count
    // for the next one.
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    XSync(x, False);
    EXPECT_TRUE(PumpUntil([&] {
      return keyboard->GetDeviceState(sizeof(state), state) == DI_OK && (state[key.directInputKey] & 0x80) == 0;
    })) << XKeysymToString(key.symbol);
    EXPECT_TRUE(SawMessage(WM_KEYUP, key.virtualKey)) << XKeysymToString(key.symbol);
  }
  keyboard->Release();
  input->Release();
}

TEST_F(DisplayWindowTest, InjectedMouseMovesTheCursorAndSendsButtonAndWheelMessages) {
  FocusWindow();
  Display* x = server->GetDisplay();
  RECT placed;
  ASSERT_TRUE(GetWindowRect(window, &placed));
  // XTEST moves the pointer in root coordinates, so the window's position is added to the point
  // wanted inside it.
  const int screenX = placed.left + 37, screenY = placed.top + 21;
  XTestFakeMotionEvent(x, DefaultScreen(x), screenX, screenY, CurrentTime);
  XSync(x, False);
  POINT cursor = {0, 0};
  // The cursor position is only updated by pumping, hence the wait. The last position read is
  // printed if it does not arrive.
  EXPECT_TRUE(PumpUntil([&] { return GetCursorPos(&cursor) && cursor.x == screenX && cursor.y == screenY; }))
      << cursor.x << "," << cursor.y;
  POINT inClient = cursor;
  ASSERT_TRUE(ScreenToClient(window, &inClient));
  // The client area starts at the window's own corner, so the offsets come back unchanged as 37
  // and 21.
  EXPECT_EQ(inClient.x, 37);
  EXPECT_EQ(inClient.y, 21);

  struct Click {
    unsigned int button;
    UINT downMessage, upMessage;
  };
  // X numbers the buttons left, middle, right as 1, 2, 3.
  for (const Click& click : {Click{1, WM_LBUTTONDOWN, WM_LBUTTONUP}, Click{2, WM_MBUTTONDOWN, WM_MBUTTONUP},
                             Click{3, WM_RBUTTONDOWN, WM_RBUTTONUP}}) {
    g_displayMessages.clear();
    XTestFakeButtonEvent(x, click.button, True, CurrentTime);
    XTestFakeButtonEvent(x, click.button, False, CurrentTime);
    XSync(x, False);
    // Both events are sent before pumping and arrive in order, so once the release is seen the
    // press must be recorded already.
    EXPECT_TRUE(PumpUntil([&] { return SawMessage(click.upMessage, 0); })) << click.button;
    EXPECT_TRUE(SawMessage(click.downMessage, 0)) << click.button;
  }
  g_displayMessages.clear();
  XTestFakeButtonEvent(x, 4, True, CurrentTime);  // wheel away from the user
  XTestFakeButtonEvent(x, 4, False, CurrentTime);
  XSync(x, False);
  // X reports a wheel step as a click of button 4. It becomes one notch of 120 in the high word of
  // wParam, with no keys or buttons in the low word: 120 << 16 = 0x780000.
  EXPECT_TRUE(PumpUntil([] { return SawMessage(WM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16); }));
}

TEST_F(DisplayWindowTest, TheWindowManagersCloseRequestEndsTheMessageLoop) {
  Display* x = server->GetDisplay();
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS parameters = {};
  parameters.BackBufferWidth = 8;
  parameters.BackBufferHeight = 8;
  parameters.Windowed = TRUE;
  parameters.hDeviceWindow = window;
  IDirect3DDevice9* device = nullptr;
  // The device is bound to the window so that the end of the test can draw with it after the
  // window is gone.
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device),
            D3D_OK);
  // Builds the message a window manager sends when the user closes a window: type WM_PROTOCOLS
  // with the WM_DELETE_WINDOW atom as the first item. Format 32 makes the server read the data as
  // the l array.
  XEvent close = {};
  close.xclient.type = ClientMessage;
  close.xclient.window = xWindow;
  close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, xWindow, False, NoEventMask, &close);
  XSync(x, False);
  MSG message;
  int result = -1;
  // GetMessageA pumps the display while it waits.
  while ((result = GetMessageA(&message, nullptr, 0, 0)) > 0) DispatchMessageA(&message);
  // GetMessageA returns 0 for WM_QUIT and a negative value for an error. Both end the loop, so
  // this tells a proper quit from a failure.
  EXPECT_EQ(result, 0);
  // The exit code the window procedure passed to PostQuitMessage on WM_DESTROY.
  EXPECT_EQ(message.wParam, 0u);
  EXPECT_FALSE(IsWindow(window));
  // Keeps just the two closing messages, so that others arriving between them do not matter. Each
  // must come once, with the close first.
  std::vector<UINT> order;
  for (const DisplayTestMessage& seen : g_displayMessages)
    if (seen.message == WM_CLOSE || seen.message == WM_DESTROY) order.push_back(seen.message);
  EXPECT_EQ(order, (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
  // The window layer destroyed it on a connection of its own, which the
  // server may take after ours.
  EXPECT_TRUE(PumpUntil([&] { return server->FindWindowByTitle(kDisplayTestTitle) == 0; }));
  // The frame that was under way when the window went ends normally.
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00336699u, 1.0f, 0), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  device->Release();
  d3d->Release();
}

}  // namespace

// The heap keeps what is freed, unless the user set its thresholds or the
// build's sanitizer brings its own allocator: a block freed at the top of
// the heap stays with the process.
TEST(SoftwareRasterizerHeapTest, TheHeapKeepsFreedMemoryUnlessTheUserSetItsThresholds) {
  // Each of these counts as the user's own heap setting. All are unset first, so that the
  // environment the tests were started with cannot decide the outcome.
  const char* const names[] = {"MALLOC_TRIM_THRESHOLD_", "MALLOC_MMAP_THRESHOLD_", "GLIBC_TUNABLES"};
  std::vector<std::pair<std::string, bool>> saved;
  for (const char* name : names) {
    const char* value = getenv(name);
    // The flag tells a variable set to an empty string from one that was not set, which restoring
    // must respect.
    saved.emplace_back(value ? value : "", value != nullptr);
    unsetenv(name);
  }
  // Each setting is tried alone. The last one puts the heap tunable second in a colon-separated
  // list, so looking at the start of the string is not enough.
  const struct {
    const char* name;
    const char* value;
  } users[] = {{"MALLOC_TRIM_THRESHOLD_", "131072"},
               {"MALLOC_MMAP_THRESHOLD_", "131072"},
               {"GLIBC_TUNABLES", "glibc.malloc.trim_threshold=131072"},
               {"GLIBC_TUNABLES", "glibc.rtld.nns=4:glibc.malloc.mmap_threshold=131072"}};
  for (const auto& user : users) {
    setenv(user.name, user.value, 1);
    EXPECT_FALSE(KeepFreedHeapMemory()) << user.name << "=" << user.value;
    unsetenv(user.name);
  }
  // A tunable of something else is not a heap setting.
  setenv("GLIBC_TUNABLES", "glibc.rtld.nns=4", 1);
#if VELMAR_ASAN || VELMAR_TSAN
  EXPECT_FALSE(KeepFreedHeapMemory());
#else
  ASSERT_TRUE(KeepFreedHeapMemory());
  const size_t kBlock = 8u << 20;
  // 8 MiB is far above glibc's default mmap threshold of 128 KiB. With the defaults such a block
  // would be mapped on its own and returned to the system when freed.
  char* block = static_cast<char*>(malloc(kBlock));
  ASSERT_NE(nullptr, block);
  memset(block, 1, kBlock);
  free(block);
  // keepcost is the free space at the top of the heap that trimming could give back. Once the
  // freed block has joined it, it is at least the block's 8 MiB.
  EXPECT_LE(kBlock, mallinfo2().keepcost);
#endif
  for (size_t i = 0; i < saved.size(); ++i) {
    if (saved[i].second) {
      setenv(names[i], saved[i].first.c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

// The run's rasterizer threads: one per core this process may run on (at
// most 16) in builds that draw on threads, none set by the sanitizer
// builds; a value the user set is kept.
TEST(SoftwareRasterizerThreadsTest, OnePerUsableCoreUnlessTheUserSaysOtherwise) {
  // The value is copied because changing the environment can invalidate the pointer getenv
  // returned. Later the pointer only serves to tell whether the variable was set.
  const char* before = getenv("LP_NUM_THREADS");
  const std::string saved = before ? before : "";
  unsetenv("LP_NUM_THREADS");
  const int threads = UseSoftwareRasterizerThreadPerCore();
#if VELMAR_ASAN || VELMAR_TSAN
  EXPECT_EQ(0, threads);
#else
  // The affinity mask counts the cores this process may use, which can be fewer than the machine
  // has. A mask of 4 cores gives 4 threads, one of 32 gives 16.
  cpu_set_t cores;
  CPU_ZERO(&cores);
  ASSERT_EQ(0, sched_getaffinity(0, sizeof(cores), &cores));
  EXPECT_EQ(std::min(CPU_COUNT(&cores), 16), threads);
#endif
  // A value set beforehand is returned as the thread count and stays in the environment, even
  // where it differs from the number of cores.
  setenv("LP_NUM_THREADS", "3", 1);
  EXPECT_EQ(3, UseSoftwareRasterizerThreadPerCore());
  EXPECT_STREQ("3", getenv("LP_NUM_THREADS"));
  if (before) {
    setenv("LP_NUM_THREADS", saved.c_str(), 1);
  } else {
    unsetenv("LP_NUM_THREADS");
  }
}
