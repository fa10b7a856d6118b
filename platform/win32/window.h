#pragma once
// Windows. Window classes, windows (title, rectangle, styles, visibility),
// the message queue, low-level keyboard hooks, the accessibility key settings
// and the cursor are kept in memory. One queue serves the process (the
// engine pumps on its main thread only); other threads may post to it.
//
// When a display is present (see displaywindow.h) a top-level window is also
// a real window on it, whose events the pump turns into messages; otherwise
// (no display, or VELMAR_HEADLESS=1) the windows are headless and nothing is
// drawn.
//
// A run ends by itself: SIGINT and SIGTERM (once InstallQuitSignalHandlers
// has run) post the quit message, and VELMAR_FRAMES=N posts it as the Nth
// frame of the main loop begins (CountHeadlessFrame), so that frame's own
// message pump takes it and the loop ends after exactly N frames. Polls of
// the queue are not frames: a frame may pump any number of times, and a
// loop that waits for messages runs no frame.
#include "platform/win32/messagebox.h"
#include "platform/win32/win32types.h"

struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
struct HICON__;
typedef HICON__* HICON;
struct HCURSOR__;
typedef HCURSOR__* HCURSOR;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;
struct HMENU__;
typedef HMENU__* HMENU;
struct HHOOK__;
typedef HHOOK__* HHOOK;
typedef void* HGDIOBJ;

typedef uint16_t ATOM;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef DWORD LCID;
typedef char* LPSTR;

typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
typedef LRESULT (*HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);

struct POINT {
  int32_t x;
  int32_t y;
};

struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};

// Integer resource ids passed where a name is expected.
#define MAKEINTRESOURCEA(id) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<uint16_t>(id))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<uintptr_t>(p) >> 16) == 0)

// Messages.
#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_MOVE 0x0003u
#define WM_SIZE 0x0005u
#define WM_ACTIVATE 0x0006u
#define WM_SETFOCUS 0x0007u
#define WM_KILLFOCUS 0x0008u
#define WM_SETTEXT 0x000Cu
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_ERASEBKGND 0x0014u
#define WM_SHOWWINDOW 0x0018u
#define WM_ACTIVATEAPP 0x001Cu
#define WM_SETCURSOR 0x0020u
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_SYSKEYDOWN 0x0104u
#define WM_SYSKEYUP 0x0105u
#define WM_SYSCHAR 0x0106u
#define WM_COMMAND 0x0111u
#define WM_SYSCOMMAND 0x0112u
#define WM_MOUSEMOVE 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONUP 0x0202u
#define WM_RBUTTONDOWN 0x0204u
#define WM_RBUTTONUP 0x0205u
#define WM_MBUTTONDOWN 0x0207u
#define WM_MBUTTONUP 0x0208u
#define WM_MOUSEWHEEL 0x020Au
#define WM_USER 0x0400u

// WM_SIZE kinds.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

#define SC_CLOSE 0xF060u

// PeekMessage removal.
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

// Class styles.
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u

// Window styles.
#define WS_OVERLAPPED 0x00000000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_THICKFRAME 0x00040000u
#define WS_SYSMENU 0x00080000u
#define WS_BORDER 0x00800000u
#define WS_CAPTION 0x00C00000u
#define WS_MAXIMIZE 0x01000000u
#define WS_VISIBLE 0x10000000u
#define WS_MINIMIZE 0x20000000u
#define WS_POPUP 0x80000000u
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_APPWINDOW 0x00040000u

#define CW_USEDEFAULT (static_cast<int>(0x80000000u))
// Size of a window created with CW_USEDEFAULT.
#define HEADLESS_DEFAULT_WIDTH 1024
#define HEADLESS_DEFAULT_HEIGHT 768

// GetWindowLong indices.
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// SetWindowPos.
#define HWND_TOP (reinterpret_cast<HWND>(static_cast<intptr_t>(0)))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<intptr_t>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-2)))
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOACTIVATE 0x0010u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u

// Stock objects.
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4

// Standard cursors and icons.
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_HAND MAKEINTRESOURCEA(32649)
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)

// Keyboard hooks.
#define WH_KEYBOARD_LL 13
#define HC_ACTION 0
#define LLKHF_EXTENDED 0x00000001u
#define LLKHF_INJECTED 0x00000010u
#define LLKHF_ALTDOWN 0x00000020u
#define LLKHF_UP 0x00000080u

struct KBDLLHOOKSTRUCT {
  DWORD vkCode;
  DWORD scanCode;
  DWORD flags;
  DWORD time;
  uintptr_t dwExtraInfo;
};

// Virtual keys used by the engine.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C

// Accessibility keys.
#define SPI_GETFILTERKEYS 0x0032u
#define SPI_SETFILTERKEYS 0x0033u
#define SPI_GETTOGGLEKEYS 0x0034u
#define SPI_SETTOGGLEKEYS 0x0035u
#define SPI_GETSTICKYKEYS 0x003Au
#define SPI_SETSTICKYKEYS 0x003Bu

#define SKF_STICKYKEYSON 0x00000001u
#define SKF_AVAILABLE 0x00000002u
#define SKF_HOTKEYACTIVE 0x00000004u
#define SKF_CONFIRMHOTKEY 0x00000008u
#define SKF_HOTKEYSOUND 0x00000010u
#define SKF_INDICATOR 0x00000020u
#define TKF_TOGGLEKEYSON 0x00000001u
#define TKF_AVAILABLE 0x00000002u
#define TKF_HOTKEYACTIVE 0x00000004u
#define TKF_CONFIRMHOTKEY 0x00000008u
#define TKF_HOTKEYSOUND 0x00000010u
#define FKF_FILTERKEYSON 0x00000001u
#define FKF_AVAILABLE 0x00000002u
#define FKF_HOTKEYACTIVE 0x00000004u
#define FKF_CONFIRMHOTKEY 0x00000008u
#define FKF_HOTKEYSOUND 0x00000010u
#define FKF_INDICATOR 0x00000020u
#define FKF_CLICKON 0x00000040u

struct STICKYKEYS {
  UINT cbSize;
  DWORD dwFlags;
};

struct TOGGLEKEYS {
  UINT cbSize;
  DWORD dwFlags;
};

struct FILTERKEYS {
  UINT cbSize;
  DWORD dwFlags;
  DWORD iWaitMSec;
  DWORD iDelayMSec;
  DWORD iRepeatMSec;
  DWORD iBounceMSec;
};

// Window classes. RegisterClassExA fails (0) for a missing structure, a
// wrong cbSize, no window procedure, no class name or a name already
// registered (names compare without regard to case).
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);

// Creates a window of a registered class and sends it WM_CREATE; null when
// the class is unknown, the parent is not a window or WM_CREATE returns -1.
// CW_USEDEFAULT for x gives 0, for the width or height the headless default.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY, then forgets the window and drops its queued messages.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
// Returns whether the window was visible before. Minimizing sends
// WM_SIZE(SIZE_MINIMIZED), restoring or showing a minimized window
// WM_SIZE(SIZE_RESTORED).
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);

BOOL SetWindowTextA(HWND window, LPCSTR text);
// Copies at most count - 1 characters plus the terminator; returns the
// characters copied (0 for an unknown window).
int GetWindowTextA(HWND window, LPSTR text, int count);
int GetWindowTextLengthA(HWND window);

// The headless window has no frame: the client area covers the window.
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// GWL_STYLE and GWL_EXSTYLE; Set returns the previous value (0 on failure).
int32_t GetWindowLongA(HWND window, int index);
int32_t SetWindowLongA(HWND window, int index, int32_t value);

HWND SetFocus(HWND window);
HWND GetFocus();

// Messages. Posting needs a window that exists, or null for a message to
// the thread. The quit message is kept apart and is retrieved once every
// other matching message has been.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Calls the window procedure at once.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Filters: a window (null: any) and a message range (0, 0: any).
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Waits for a matching message; 0 for the quit message, -1 for a bad
// argument, otherwise nonzero.
BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax);
// Waits until the queue holds a message (or the quit message is pending).
BOOL WaitMessage();
// Key-down messages of characters post WM_CHAR (WM_SYSCHAR); nonzero for
// every key message.
BOOL TranslateMessage(const MSG* message);
// Calls the procedure of the message's window; 0 for thread messages.
LRESULT DispatchMessageA(const MSG* message);
// WM_CLOSE destroys the window; WM_SYSCOMMAND(SC_CLOSE) sends WM_CLOSE;
// everything else is answered with 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Low-level keyboard hooks: the most recently installed hook is called
// first and passes events on with CallNextHookEx.
HHOOK SetWindowsHookExA(int kind, HOOKPROC procedure, HINSTANCE instance, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// Runs a keyboard event through the installed low-level hooks, as the
// system would for a key pressed on the desktop. Nonzero when a hook
// swallowed it.
LRESULT SendLowLevelKeyboardEvent(WPARAM message, const KBDLLHOOKSTRUCT* event);

// Sticky, toggle and filter keys (get and set of the structures above, with
// their cbSize as the first parameter); other actions fail.
BOOL SystemParametersInfoA(UINT action, UINT parameter, LPVOID data, UINT winIni);

// Cursors and icons: the standard ids (null instance) give handles; the
// headless executable has no resources, so other ids give null.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The display counter (starts at 0; the cursor shows while it is >= 0).
int ShowCursor(BOOL show);
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
HGDIOBJ GetStockObject(int kind);

// Locale ids from LC_ALL, or LANG when LC_ALL is unset or empty ("es_ES.UTF-8"
// gives 0x0C0A). Unknown, "C" and "POSIX" locales give 0x0409.
LCID GetSystemDefaultLCID();
LCID GetUserDefaultLCID();
// The mapping itself, for a locale name such as "fr_CA" or "de".
LCID LocaleNameToLCID(const char* name);

// Makes SIGINT and SIGTERM post the quit message at the next PeekMessageA,
// GetMessageA or WaitMessage. A second signal ends the process the default
// way, and a request no pump takes within 10 s ends it with exit code 1
// (stoprequest.h); calling this again readies the next request.
void InstallQuitSignalHandlers();

// The main loop calls this as each frame begins. It counts the frame against
// VELMAR_FRAMES (read at the first call; unset, empty or not a positive
// number: no limit) and posts the quit message at the Nth. True when it did.
bool CountHeadlessFrame();

// Test hooks. ResetHeadlessFrameLimit zeroes the frame count and reads
// VELMAR_FRAMES again at the next CountHeadlessFrame. ResetHeadlessWindowState
// forgets every class, window, queued message, pending quit and signal,
// hook and cursor state, restores the default accessibility settings and
// resets the frame limit.
void ResetHeadlessFrameLimit();
void ResetHeadlessWindowState();
