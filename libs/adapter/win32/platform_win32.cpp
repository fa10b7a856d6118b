/*
 * Runs the Windows side of the program: one window, its message handling, the main loop and the
 * system-wide keyboard settings changed during play. The constructor publishes the object in
 * g_platform, where the static window procedure and the keyboard hook find it. Run calls the
 * service hooks and the frame callback; messages taken by PumpMessages reach WindowProcedure,
 * which updates the minimized and active flags that decide whether the next pass runs a frame.
 * Destroying the window restores the keyboard settings, removes the hook and posts the quit
 * message.
 */
#include "libs/adapter/win32/platform_win32.h"

#include <new>

#include "libs/adapter/asyncfilebuffer.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/adapter/win32/mouse_win32.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

PlatformWin32* g_platform = nullptr;
HHOOK g_keyboardHook = nullptr;
int64_t g_processStartTime = 0;

// True once all three structures below hold settings read from the system; until then nothing may
// be written back from them.
bool g_accessibilitySaved = false;
STICKYKEYS g_savedStickyKeys = {sizeof(STICKYKEYS), 0};
TOGGLEKEYS g_savedToggleKeys = {sizeof(TOGGLEKEYS), 0};
FILTERKEYS g_savedFilterKeys = {sizeof(FILTERKEYS), 0, 0, 0, 0, 0};

// The position is the language index that LanguageFromLocale returns, so the order must not change
// on its own.
const char* const kLanguageNames[PlatformWin32::kLanguageCount] = {"uk", "fr", "it", "de", "es", "dk"};

// Clears the shortcut flags (hot key active, confirm hot key) of a feature
// that is not switched on.
DWORD WithoutShortcut(DWORD flags) { return (flags & 1u) != 0 ? flags : flags & ~(4u | 8u); }

}  // namespace

PlatformWin32::PlatformWin32(const char* name, uint32_t runFlags, int32_t menuId, const char* archiveList,
                             int32_t iconId)
    : m_lowViolence(false),
      m_lowViolenceData(false),
      m_name(name ? name : ""),
      m_window(nullptr),
      m_mainWindow(nullptr),
      m_runFlags(runFlags),
      m_minimized(false),
      m_active(true),
      m_cursorVisible(true),
      m_cursor(nullptr),
      m_quitRequest(false),
      m_windowX(0),
      m_windowY(0),
      m_windowWidth(0),
      m_windowHeight(0),
      m_systemKeysSuppressed(true),
      m_systemLanguage(0),
      m_languageOverride(kLanguageAutomatic),
      m_targetPlatform(kTargetPlatformDefault),
      m_registered(false),
      m_classRegistered(false),
      m_asyncFileManager(nullptr),
      m_archiveUpdate{nullptr, nullptr},
      m_userUpdate{nullptr, nullptr},
      m_controllerUpdate{nullptr, nullptr},
      m_wiiUpdate{nullptr, nullptr},
      m_messageHook(nullptr),
      m_messageContext(nullptr),
      m_activationHooks{},
      m_activationHookCount(0) {
  // The early return leaves m_registered false, so the destructor of a second object does not
  // touch the first one's registration.
  if (g_platform != nullptr) {
    FormLogLine("PlatformWin32: a platform object exists already; the second one is not used\n");
    return;
  }
  // Must come before CreateWindowExA, which sends messages to WindowProcedure before it returns.
  // During those calls m_window is still null, so SetActive stores the flag and leaves the focus
  // alone.
  g_platform = this;
  m_registered = true;
  InstallQuitSignalHandlers();

  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = &PlatformWin32::WindowProcedure;
  windowClass.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(iconId));
  // With a class cursor, Windows would put that shape back on mouse moves; WM_SETCURSOR chooses
  // the cursor instead.
  windowClass.hCursor = nullptr;
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszMenuName = MAKEINTRESOURCEA(menuId);
  windowClass.lpszClassName = m_name.CStr();
  m_classRegistered = RegisterClassExA(&windowClass) != 0;
  if (!m_classRegistered) {
    FormLogLine("PlatformWin32: the window class \"%s\" could not be registered\n", m_name.CStr());
  } else {
    DWORD style = (runFlags & kRunWindowed) ? kWindowedStyle : kFullscreenStyle;
    m_window = CreateWindowExA(WS_EX_APPWINDOW, m_name.CStr(), m_name.CStr(), style, 0, 0, CW_USEDEFAULT,
                               CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    m_mainWindow = m_window;
    if (m_window == nullptr) {
      FormLogLine("PlatformWin32: the window \"%s\" could not be created\n", m_name.CStr());
    } else {
      // Until the window first goes full screen its placement is where it
      // was created.
      StoreWindowRect();
    }
  }

  if (archiveList != nullptr) MountArchiveList(archiveList);

  // The object is built in tracked memory with placement new, so the destructor must end it by
  // hand and release the block with FreeMem, not with delete.
  void* block = TrackedNew(sizeof(AsyncFileManager), AsyncFileManager::kRequestCategory, __FILE__, __LINE__,
                           ALLOCATOR_DEFAULT);
  if (block == nullptr) {
    FormLogLine("PlatformWin32: no memory for the asynchronous file manager\n");
  } else {
    m_asyncFileManager = new (block) AsyncFileManager();
  }

  m_cursor = LoadCursorA(nullptr, IDC_ARROW);
  for (int32_t i = 0; i < kLanguageCount; ++i) m_languages[i] = kLanguageNames[i];
  DetectSystemLanguage();
}

PlatformWin32::~PlatformWin32() {
  if (!m_registered) return;
  // DestroyWindow delivers WM_DESTROY before it returns, and the handler clears m_window through
  // g_platform, so the global is reset only at the end. The window also has to go first because a
  // class with a living window cannot be unregistered.
  if (m_window != nullptr) DestroyWindow(m_window);
  if (m_classRegistered) UnregisterClassA(m_name.CStr(), nullptr);
  if (m_asyncFileManager != nullptr) {
    m_asyncFileManager->~AsyncFileManager();
    FreeMem(m_asyncFileManager);
    m_asyncFileManager = nullptr;
  }
  g_platform = nullptr;
}

PlatformWin32* PlatformWin32::GetInstance() { return g_platform; }

// On a pass with a frame the loop does not pump messages itself; the callback has to call
// PumpMessages and pass on its false result. A quit request made inside a frame lets that pass
// finish, so Run can then return true.
bool PlatformWin32::Run(PlatformFrameCallback frame) {
  if (m_window == nullptr || frame == nullptr) {
    FormLogLine("PlatformWin32::Run: no window or no frame callback\n");
    return false;
  }
  ShowWindow(m_window, SW_SHOW);
  bool result = true;
  while (!m_quitRequest) {
    m_archiveUpdate.Run();
    m_userUpdate.Run();
    // Each condition needs its own flag: a window both inactive and minimized gets frames only
    // with kRunWhileInactive and kRunWhileMinimized set together (2 | 4 = 6).
    bool runFrame = (m_active || (m_runFlags & kRunWhileInactive) != 0) &&
                    (!m_minimized || (m_runFlags & kRunWhileMinimized) != 0);
    if (runFrame) {
      m_controllerUpdate.Run();
      m_wiiUpdate.Run();
      // Under VELMAR_FRAMES the last frame finds the quit message in its pump.
      CountHeadlessFrame();
      result = frame();
    } else {
      // Sleeps until a message arrives, so a suspended game does not spin; the archive and user
      // hooks then run once per wake-up.
      WaitMessage();
      result = PumpMessages();
    }
    if (!result) break;
  }
  return result;
}

bool PlatformWin32::PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    // The quit message is neither shown to the hook nor dispatched.
    if (message.message == WM_QUIT) return false;
    if (m_messageHook != nullptr) m_messageHook(m_messageContext, message.message, message.wParam);
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return true;
}

// Each service has a single slot: a later call replaces the earlier hook, and a null hook switches
// the slot off.
void PlatformWin32::SetArchiveServiceUpdate(PlatformUpdateHook hook, void* context) {
  m_archiveUpdate = UpdateHook{hook, context};
}

void PlatformWin32::SetUserServiceUpdate(PlatformUpdateHook hook, void* context) {
  m_userUpdate = UpdateHook{hook, context};
}

void PlatformWin32::SetGameControllerUpdate(PlatformUpdateHook hook, void* context) {
  m_controllerUpdate = UpdateHook{hook, context};
}

void PlatformWin32::SetWiiControllerUpdate(PlatformUpdateHook hook, void* context) {
  m_wiiUpdate = UpdateHook{hook, context};
}

void PlatformWin32::SetMouseMessageHook(PlatformMessageHook hook, void* context) {
  m_messageHook = hook;
  m_messageContext = context;
}

// Duplicates are accepted: a pair added twice is called twice and needs two removals.
bool PlatformWin32::AddActivationHook(PlatformActivationHook hook, void* context) {
  if (hook == nullptr || m_activationHookCount == kMaxActivationHooks) {
    FormLogLine("PlatformWin32: no room for another activation listener\n");
    return false;
  }
  m_activationHooks[m_activationHookCount++] = ActivationHook{hook, context};
  return true;
}

void PlatformWin32::RemoveActivationHook(PlatformActivationHook hook, void* context) {
  for (int i = 0; i < m_activationHookCount; ++i) {
    if (m_activationHooks[i].hook != hook || m_activationHooks[i].context != context) continue;
    // Closing the gap keeps the calling order: removing the second of four entries moves the third
    // and fourth down one place and leaves a count of 3. An unknown pair changes nothing.
    for (int j = i + 1; j < m_activationHookCount; ++j) m_activationHooks[j - 1] = m_activationHooks[j];
    --m_activationHookCount;
    return;
  }
}

// Voices and the movie follow through the listeners; going inactive also
// gives the player the system cursor back.
void PlatformWin32::OnActivateApp(bool active) {
  // Stored before the listeners run, so one that asks IsInactive gets the new state.
  m_active = active;
  if (active) SetActive(true);
  for (int i = 0; i < m_activationHookCount; ++i) m_activationHooks[i].hook(m_activationHooks[i].context, active);
  if (!active) {
    // The mouse object may not exist, hence the null test.
    if (Mouse* mouse = Mouse::GetInstance()) mouse->ShowCursor();
  }
}

int32_t PlatformWin32::GetLanguage() const {
  // kLanguageAutomatic is 6, one past the last table index, so it cannot be mistaken for a
  // language.
  return m_languageOverride != kLanguageAutomatic ? m_languageOverride : m_systemLanguage;
}

Str PlatformWin32::GetLanguageName(int32_t index) const {
  if (index < 0 || index >= kLanguageCount) return Str();
  return Str(m_languages[index].CStr());
}

Str PlatformWin32::GetCurrentLanguageName() const { return GetLanguageName(GetLanguage()); }

int32_t PlatformWin32::GetTargetPlatform() const {
  return m_targetPlatform == kTargetPlatformDefault ? kTargetPlatformPC : m_targetPlatform;
}

// The low ten bits of a locale id hold the primary language, the bits above them the country
// variant. 0x0C07 is listed and gives 3 ("de"); 0x080A passes the Spanish test, since 0x080A &
// 0x03FF is 0x000A, and gives 4 ("es"); 0x0409 matches nothing and gives 0 ("uk").
int32_t PlatformWin32::LanguageFromLocale(LCID locale) {
  switch (locale) {
    case 0x040C: case 0x080C: case 0x0C0C: case 0x100C: case 0x140C: case 0x180C:
      return 1;
    case 0x0410: case 0x0810:
      return 2;
    case 0x0407: case 0x0807: case 0x0C07: case 0x1007: case 0x1407:
      return 3;
    default:
      break;
  }
  // Spanish: every country variant 0x040A..0x500A in steps of 0x0400.
  if ((locale & 0x03FFu) == 0x000Au && locale >= 0x040Au && locale <= 0x500Au) return 4;
  return 0;
}

void PlatformWin32::DetectSystemLanguage() { m_systemLanguage = LanguageFromLocale(GetSystemDefaultLCID()); }

void PlatformWin32::SetLowViolence(bool on) {
  if (!m_lowViolence || on) m_lowViolence = on;
}

void PlatformWin32::SetSystemKeysSuppressed(bool on) {
  // LowLevelKeyboardHook reads this flag for each Windows-key event, so one call switches both the
  // key blocking and the accessibility shortcuts.
  m_systemKeysSuppressed = on;
  if (on) {
    DisableAccessibilityShortcuts();
  } else {
    RestoreAccessibilitySettings();
  }
}

void PlatformWin32::SetActive(bool active) {
  m_active = active;
  // The flag above is kept even without a usable window; only the focus change is skipped.
  if (m_minimized || m_window == nullptr) return;
  if (active) {
    SetFocus(m_window);
  } else {
    SendMessageA(m_window, WM_KILLFOCUS, 0, 0);
  }
}

void PlatformWin32::StoreWindowRect() {
  RECT rect;
  // When the rectangle cannot be read, the previously stored placement stays.
  if (m_window == nullptr || !GetWindowRect(m_window, &rect)) return;
  m_windowX = rect.left;
  m_windowY = rect.top;
  // The right and bottom edges are exclusive: left 100 and right 740 give a width of 640, window
  // frame included.
  m_windowWidth = rect.right - rect.left;
  m_windowHeight = rect.bottom - rect.top;
}

void PlatformWin32::ApplyWindowRect() {
  if (m_window == nullptr) return;
  // Takes the window out of the topmost group, which the second call cannot do because
  // SWP_NOZORDER makes it ignore the insert-after argument. SWP_NOMOVE makes the zeros here
  // meaningless; the position follows in the second call.
  SetWindowPos(m_window, HWND_NOTOPMOST, 0, 0, m_windowWidth, m_windowHeight, SWP_NOMOVE);
  SetWindowPos(m_window, nullptr, m_windowX, m_windowY, m_windowWidth, m_windowHeight, SWP_NOZORDER);
}

void PlatformWin32::SetWindowSize(int32_t width, int32_t height) {
  if (m_window == nullptr) return;
  SetWindowPos(m_window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
}

LRESULT PlatformWin32::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PlatformWin32* platform = g_platform;
  switch (message) {
    case WM_DESTROY:
      RestoreAccessibilitySettings();
      RemoveKeyboardHook();
      PostQuitMessage(0);
      // Clearing the handles makes IsValid false and keeps the destructor from destroying the
      // window a second time.
      if (platform != nullptr && platform->m_window == window) {
        platform->m_window = nullptr;
        platform->m_mainWindow = nullptr;
      }
      return 0;
    case WM_SIZE:
      // Any other size event, such as restoring or maximizing, clears the flag.
      if (platform != nullptr) platform->m_minimized = wParam == SIZE_MINIMIZED;
      break;
    case WM_ERASEBKGND:
      // Nonzero reports the background as erased, so the black class brush is not painted between
      // frames.
      return 1;
    case WM_ACTIVATEAPP:
      if (platform != nullptr) platform->OnActivateApp(wParam != 0);
      break;
    case WM_SETCURSOR:
      if (platform != nullptr && !platform->m_cursorVisible) {
        SetCursor(nullptr);
        // Returns before DefWindowProcA, which would set a visible shape over the window border.
        return 0;
      }
      if (platform != nullptr) SetCursor(platform->m_cursor);
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT LowLevelKeyboardHook(int code, WPARAM wParam, LPARAM lParam) {
  PlatformWin32* platform = PlatformWin32::GetInstance();
  if (code == HC_ACTION && (wParam == WM_KEYDOWN || wParam == WM_KEYUP) && platform != nullptr && lParam != 0) {
    const KBDLLHOOKSTRUCT* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    bool windowsKey = event->vkCode == VK_LWIN || event->vkCode == VK_RWIN;
    // A nonzero result stops the key from reaching the system; other events must go on to the next
    // hook in the chain.
    if (windowsKey && platform->AreSystemKeysSuppressed() && !platform->IsInactive()) return 1;
  }
  return CallNextHookEx(g_keyboardHook, code, wParam, lParam);
}

bool InstallKeyboardHook() {
  // A second hook would overwrite the first one's handle, which could then no longer be removed.
  if (g_keyboardHook != nullptr) return true;
  // Thread id 0 covers the whole desktop. Windows calls the hook through the message loop of the
  // installing thread, so that thread has to keep pumping.
  g_keyboardHook = SetWindowsHookExA(WH_KEYBOARD_LL, &LowLevelKeyboardHook, nullptr, 0);
  if (g_keyboardHook == nullptr) {
    FormLogLine("the low-level keyboard hook could not be installed\n");
    return false;
  }
  return true;
}

void RemoveKeyboardHook() {
  if (g_keyboardHook == nullptr) return;
  UnhookWindowsHookEx(g_keyboardHook);
  g_keyboardHook = nullptr;
}

void SaveAccessibilitySettings() {
  STICKYKEYS sticky = {sizeof(STICKYKEYS), 0};
  TOGGLEKEYS toggle = {sizeof(TOGGLEKEYS), 0};
  FILTERKEYS filter = {sizeof(FILTERKEYS), 0, 0, 0, 0, 0};
  // The results go to local copies first, so a failure in any of the three reads leaves the saved
  // globals untouched.
  if (!SystemParametersInfoA(SPI_GETSTICKYKEYS, sizeof(sticky), &sticky, 0) ||
      !SystemParametersInfoA(SPI_GETTOGGLEKEYS, sizeof(toggle), &toggle, 0) ||
      !SystemParametersInfoA(SPI_GETFILTERKEYS, sizeof(filter), &filter, 0)) {
    // Nothing saved means nothing is ever written back.
    FormLogLine("the accessibility key settings could not be read\n");
    return;
  }
  g_savedStickyKeys = sticky;
  g_savedToggleKeys = toggle;
  g_savedFilterKeys = filter;
  g_accessibilitySaved = true;
}

void DisableAccessibilityShortcuts() {
  if (!g_accessibilitySaved) SaveAccessibilitySettings();
  if (!g_accessibilitySaved) return;
  // Works from the saved settings, not the current ones, so repeated calls give the same result.
  STICKYKEYS sticky = g_savedStickyKeys;
  TOGGLEKEYS toggle = g_savedToggleKeys;
  FILTERKEYS filter = g_savedFilterKeys;
  // For example, flags 0x0E (feature off) become 0x02, while 0x0F (feature on) stays as it is.
  sticky.dwFlags = WithoutShortcut(sticky.dwFlags);
  toggle.dwFlags = WithoutShortcut(toggle.dwFlags);
  filter.dwFlags = WithoutShortcut(filter.dwFlags);
  // The final 0 changes the running session without writing the user's profile.
  SystemParametersInfoA(SPI_SETSTICKYKEYS, sizeof(sticky), &sticky, 0);
  SystemParametersInfoA(SPI_SETTOGGLEKEYS, sizeof(toggle), &toggle, 0);
  SystemParametersInfoA(SPI_SETFILTERKEYS, sizeof(filter), &filter, 0);
}

void RestoreAccessibilitySettings() {
  // The saved state stays valid afterwards, so this may run more than once, for example on leaving
  // full screen and again at WM_DESTROY.
  if (!g_accessibilitySaved) return;
  STICKYKEYS sticky = g_savedStickyKeys;
  TOGGLEKEYS toggle = g_savedToggleKeys;
  FILTERKEYS filter = g_savedFilterKeys;
  SystemParametersInfoA(SPI_SETSTICKYKEYS, sizeof(sticky), &sticky, 0);
  SystemParametersInfoA(SPI_SETTOGGLEKEYS, sizeof(toggle), &toggle, 0);
  SystemParametersInfoA(SPI_SETFILTERKEYS, sizeof(filter), &filter, 0);
}

int64_t GetProcessStartTime() { return g_processStartTime; }

void SetProcessStartTime(int64_t time) { g_processStartTime = time; }
