/*
 * Keeps an in-process model of Win32 window classes, windows, one message queue, keyboard hooks,
 * cursor and accessibility settings, and mirrors top-level windows to a real display when one
 * opens. A single State behind one mutex holds the model, and functions whose names end in Locked
 * expect that mutex to be held. Window procedures, hook procedures and display calls run with the
 * mutex released, since they can call back into functions that take it. Posted messages wait in
 * the queue until PeekMessageA or GetMessageA, after pumping input and display events, takes them;
 * DispatchMessageA then runs the window's procedure.
 */
#include "platform/win32/window.h"

#include <signal.h>
#include <strings.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/displaywindow.h"
#include "platform/win32/stoprequest.h"
#include "platform/win32/timer.h"
#include "platform/win32/windowinput.h"

namespace {

// The name is an owned copy, so the caller's string need not outlive the registration.
struct WindowClass {
  std::string name;
  UINT style;
  WNDPROC procedure;
  HINSTANCE instance;
  HICON icon;
  HCURSOR cursor;
  HBRUSH background;
};

// The procedure is copied from the class at creation, so a record holds no pointer into the class
// list; className remains so that UnregisterClassA can see that the class is in use. One rectangle
// serves as both window and client area, as no frame is modelled.
struct Window {
  std::string className;
  std::string title;
  WNDPROC procedure;
  uint32_t style;
  uint32_t exStyle;
  int32_t x, y, width, height;
  HWND parent;
  HMENU menu;
};

// The id comes from the same counter as window handles, so a hook and a window never share a
// value.
struct Hook {
  uintptr_t id;
  HOOKPROC procedure;
};

// None of the three defaults carries its feature's "on" flag, so the features start switched off
// with their hotkeys active. The size is filled in so that a structure read with a GET action
// passes the size check of the matching SET.
constexpr STICKYKEYS kDefaultStickyKeys = {sizeof(STICKYKEYS), SKF_AVAILABLE | SKF_HOTKEYACTIVE | SKF_CONFIRMHOTKEY |
                                                                    SKF_HOTKEYSOUND | SKF_INDICATOR};
constexpr TOGGLEKEYS kDefaultToggleKeys = {sizeof(TOGGLEKEYS),
                                           TKF_AVAILABLE | TKF_HOTKEYACTIVE | TKF_CONFIRMHOTKEY | TKF_HOTKEYSOUND};
constexpr FILTERKEYS kDefaultFilterKeys = {
    sizeof(FILTERKEYS), FKF_AVAILABLE | FKF_HOTKEYACTIVE | FKF_CONFIRMHOTKEY | FKF_HOTKEYSOUND | FKF_CLICKON,
    1000, 500, 500, 0};

struct State {
  std::mutex mutex;
  std::condition_variable posted;
  std::vector<WindowClass> classes;
  std::map<uintptr_t, Window> windows;
  // Windows and hooks both draw from this counter in steps of 4. It is not wound back, not even by
  // ResetHeadlessWindowState, so a stale handle does not come to name a later window.
  uintptr_t nextHandle = 0x10000;  // above the integer-resource range
  std::deque<MSG> queue;
  // The quit message is a flag and not a queue entry: it can then yield to queued messages, and
  // DestroyWindow's purge of the queue cannot remove it.
  bool quitPending = false;
  int quitCode = 0;
  std::vector<Hook> hooks;  // in installation order
  HWND focus = nullptr;
  STICKYKEYS stickyKeys = kDefaultStickyKeys;
  TOGGLEKEYS toggleKeys = kDefaultToggleKeys;
  FILTERKEYS filterKeys = kDefaultFilterKeys;
  HCURSOR cursor = nullptr;
  // The cursor is shown while this is 0 or more; see ShowCursor.
  int cursorCount = 0;
  POINT cursorPos = {0, 0};
  // Frame limit from VELMAR_FRAMES: read once, 0 = none.
  bool frameLimitRead = false;
  long frameLimit = 0;
  long framesCounted = 0;
  // Every frame begun, with or without a limit.
  uint32_t framesBegun = 0;
};

// The state is created on first use and never deleted, so threads or destructors that still run
// during process exit find it intact.
State& GetState() {
  static State* state = new State();
  return *state;
}

// Set by the signal handler; turned into the quit message by the pump.
volatile sig_atomic_t g_quitSignalled = 0;

uintptr_t HandleValue(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }
HWND MakeWindowHandle(uintptr_t value) { return reinterpret_cast<HWND>(value); }

// The pointer leads into the map and holds only while the lock is held, because another thread may
// then erase the record.
Window* FindWindowLocked(State& state, HWND window) {
  auto it = state.windows.find(HandleValue(window));
  return it == state.windows.end() ? nullptr : &it->second;
}

// Copies the procedure out so that the caller can run it without the lock. Null means the window
// does not exist.
WNDPROC ProcedureOf(HWND window) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* record = FindWindowLocked(state, window);
  return record ? record->procedure : nullptr;
}

// Integer names are turned away before the comparison, since they are small numbers posing as
// pointers and must not be dereferenced. Names match without regard to case. The result points
// into the class vector and is stale after the next registration or removal.
const WindowClass* FindClassLocked(State& state, LPCSTR name) {
  if (name == nullptr || IS_INTRESOURCE(name)) return nullptr;
  for (const WindowClass& windowClass : state.classes) {
    if (strcasecmp(windowClass.name.c_str(), name) == 0) return &windowClass;
  }
  return nullptr;
}

// Turns a caught signal into a pending quit message. Called with the lock.
void TakeSignalLocked(State& state) {
  // The flag is cleared before the request is handled, so a signal that arrives in between sets it
  // again and is seen on the next pass. The code 0 replaces one left by an earlier PostQuitMessage
  // that has not been taken yet.
  if (g_quitSignalled != 0) {
    g_quitSignalled = 0;
    AnswerStopRequest();
    state.quitPending = true;
    state.quitCode = 0;
  }
}

// Marks the variable as read before parsing it, so a bad value is reported once and not on each
// frame. "120" gives a limit of 120; "120x" stops the parse at the x and is ignored, as are "0"
// and negative numbers.
void ReadFrameLimitLocked(State& state) {
  if (state.frameLimitRead) return;
  state.frameLimitRead = true;
  state.frameLimit = 0;
  const char* text = std::getenv("VELMAR_FRAMES");
  if (text == nullptr || text[0] == 0) return;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != 0 || value <= 0) {
    std::fprintf(stderr, "VELMAR_FRAMES=\"%s\" is not a positive frame count; ignored\n", text);
    return;
  }
  state.frameLimit = value;
}

// Both bounds 0 let every message number through; otherwise the range includes both ends. A window
// filter also shuts out messages posted with a null window.
bool Matches(const MSG& message, HWND window, UINT filterMin, UINT filterMax) {
  if (window != nullptr && message.hwnd != window) return false;
  if (filterMin == 0 && filterMax == 0) return true;
  return message.message >= filterMin && message.message <= filterMax;
}

// There is no window argument because the quit message belongs to no window: a caller that filters
// for one window still receives it.
bool QuitMatches(UINT filterMin, UINT filterMax) {
  return (filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax);
}

// Message times in milliseconds, from the same monotonic clock as GetTickCount, so the two can be
// compared: 2500000000 ns gives 2500.
DWORD TickCount() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<DWORD>(counter.QuadPart / 1000000);
}

// Takes the next matching message (the quit message once no other matching
// message is queued). Called with the lock.
bool TakeMessageLocked(State& state, MSG* message, HWND window, UINT filterMin, UINT filterMax, bool remove) {
  TakeSignalLocked(state);
  // The oldest match wins, and messages that are passed over keep their place. Erasing invalidates
  // the iterator, so the loop is left at once.
  for (auto it = state.queue.begin(); it != state.queue.end(); ++it) {
    if (!Matches(*it, window, filterMin, filterMax)) continue;
    *message = *it;
    if (remove) state.queue.erase(it);
    return true;
  }
  if (state.quitPending && QuitMatches(filterMin, filterMax)) {
    *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(state.quitCode), 0, TickCount(), state.cursorPos};
    // A peek without removal leaves the quit pending, so the next call reports it again.
    if (remove) state.quitPending = false;
    return true;
  }
  return false;
}

// Works on a copy of the record because the procedure must run without the lock. The size is
// packed with the height in the upper 16 bits and the width in the lower: 640 by 480 gives
// 0x01E00280.
void SendSize(HWND window, int kind, const Window& record) {
  WNDPROC procedure = record.procedure;
  LPARAM size = static_cast<LPARAM>((static_cast<uint32_t>(record.height) << 16) |
                                    (static_cast<uint32_t>(record.width) & 0xFFFFu));
  if (procedure) procedure(window, WM_SIZE, static_cast<WPARAM>(kind), size);
}

// Runs in signal context, where taking the mutex or notifying the condition could deadlock, so it
// only notes the signal and raises the flag. The message functions look at the flag through
// TakeSignalLocked.
void OnQuitSignal(int signalNumber) {
  NoteStopSignal(signalNumber);
  g_quitSignalled = 1;
}

bool PlaceWindowRecord(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags,
                       uint32_t* style);

}  // namespace

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
  // The structure size must match exactly, and the name must be a non-empty string, since classes
  // are found by string only. A name already registered, in whatever case, is refused below.
  if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXA) || windowClass->lpfnWndProc == nullptr ||
      windowClass->lpszClassName == nullptr || IS_INTRESOURCE(windowClass->lpszClassName) ||
      windowClass->lpszClassName[0] == 0) {
    return 0;
  }
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (FindClassLocked(state, windowClass->lpszClassName) != nullptr) return 0;
  state.classes.push_back(WindowClass{windowClass->lpszClassName, windowClass->style, windowClass->lpfnWndProc,
                                      windowClass->hInstance, windowClass->hIcon, windowClass->hCursor,
                                      windowClass->hbrBackground});
  // Atoms of registered classes lie in 0xC000..0xFFFF.
  return static_cast<ATOM>(0xC000u + state.classes.size());
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const WindowClass* found = FindClassLocked(state, className);
  if (found == nullptr) return FALSE;
  // A class stays while a window created from it exists; the caller has to destroy those windows
  // first.
  for (const auto& entry : state.windows) {
    if (strcasecmp(entry.second.className.c_str(), found->name.c_str()) == 0) return FALSE;  // still in use
  }
  // Turns the pointer into an index to get an iterator. The erase moves later entries, so found
  // must not be used after it.
  state.classes.erase(state.classes.begin() + (found - state.classes.data()));
  return TRUE;
}

// Works in three steps: the record is stored under the lock, then a display window is made, then
// the procedure gets WM_CREATE. The record has to come first, because both later steps look the
// window up by its handle. An unknown class or parent yields null before anything is stored.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE, LPVOID) {
  State& state = GetState();
  HWND window = nullptr;
  WNDPROC procedure = nullptr;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    const WindowClass* windowClass = FindClassLocked(state, className);
    if (windowClass == nullptr) return nullptr;
    if (parent != nullptr && FindWindowLocked(state, parent) == nullptr) return nullptr;
    Window record;
    record.className = windowClass->name;
    record.title = windowName ? windowName : "";
    record.procedure = windowClass->procedure;
    record.style = style;
    record.exStyle = exStyle;
    // CW_USEDEFAULT in x decides both coordinates, whatever y holds. In the same way a default
    // width selects both default dimensions, while a default height replaces the height alone.
    record.x = x == CW_USEDEFAULT ? 0 : x;
    record.y = x == CW_USEDEFAULT ? 0 : y;
    record.width = width == CW_USEDEFAULT ? HEADLESS_DEFAULT_WIDTH : width;
    record.height = (width == CW_USEDEFAULT || height == CW_USEDEFAULT) ? HEADLESS_DEFAULT_HEIGHT : height;
    record.parent = parent;
    record.menu = menu;
    procedure = record.procedure;
    window = MakeWindowHandle(state.nextHandle);
    state.nextHandle += 4;
    state.windows.emplace(HandleValue(window), record);
  }
  RECT placed;
  // Child windows exist only as records. Without a display the record keeps the requested
  // rectangle; with one, the rectangle actually granted overwrites it, its edges turned into a
  // size: left 10 and right 650 give a width of 640.
  if (parent == nullptr && OpenDisplay() &&
      CreateDisplayWindow(window, windowName, x, y, width == CW_USEDEFAULT ? HEADLESS_DEFAULT_WIDTH : width,
                          (width == CW_USEDEFAULT || height == CW_USEDEFAULT) ? HEADLESS_DEFAULT_HEIGHT : height,
                          style, &placed)) {
    NoteDisplayWindowRect(window, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top);
  }
  // A procedure that answers -1 vetoes the creation. DestroyWindow then undoes it, so the
  // procedure also sees WM_DESTROY before the caller gets null.
  if (procedure(window, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  return window;
}

BOOL DestroyWindow(HWND window) {
  WNDPROC procedure = ProcedureOf(window);
  if (procedure == nullptr) return FALSE;
  // Sent while the record still exists, so the handler can still query its window. Erasing first
  // would make those calls fail.
  procedure(window, WM_DESTROY, 0, 0);
  DestroyDisplayWindow(window);
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.windows.erase(HandleValue(window));
  // Messages still queued for this window are dropped, so the pump does not deliver to a dead
  // handle. The erase returns the next position, which is why the step forward happens only for
  // messages that are kept.
  for (auto it = state.queue.begin(); it != state.queue.end();) {
    it = it->hwnd == window ? state.queue.erase(it) : it + 1;
  }
  if (state.focus == window) state.focus = nullptr;
  return TRUE;
}

BOOL IsWindow(HWND window) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return FindWindowLocked(state, window) != nullptr;
}

// An unknown handle reads as style 0 and so counts as not visible; IsIconic relies on the same.
BOOL IsWindowVisible(HWND window) { return (GetWindowLongA(window, GWL_STYLE) & static_cast<int32_t>(WS_VISIBLE)) != 0; }

BOOL IsIconic(HWND window) { return (GetWindowLongA(window, GWL_STYLE) & static_cast<int32_t>(WS_MINIMIZE)) != 0; }

// Changes the style bits under the lock, then tells the display and the window procedure without
// it. The result is the earlier visibility, not success: FALSE also comes back for an unknown
// window.
BOOL ShowWindow(HWND window, int command) {
  State& state = GetState();
  Window copy;
  bool wasVisible = false;
  // Stays -1 unless the minimized state really changes, so minimizing twice sends WM_SIZE once.
  int sizeKind = -1;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    Window* record = FindWindowLocked(state, window);
    if (record == nullptr) return FALSE;
    wasVisible = (record->style & WS_VISIBLE) != 0;
    bool wasMinimized = (record->style & WS_MINIMIZE) != 0;
    switch (command) {
      case SW_HIDE:
        record->style &= ~WS_VISIBLE;
        break;
      case SW_SHOWMINIMIZED:
      case SW_MINIMIZE:
        record->style |= WS_VISIBLE | WS_MINIMIZE;
        if (!wasMinimized) sizeKind = SIZE_MINIMIZED;
        break;
      case SW_SHOWNORMAL:
      case SW_RESTORE:
      case SW_SHOWDEFAULT:
        // Clears the maximized bit as well, but leaving that state alone sends no WM_SIZE from
        // here.
        record->style = (record->style | WS_VISIBLE) & ~(WS_MINIMIZE | WS_MAXIMIZE);
        if (wasMinimized) sizeKind = SIZE_RESTORED;
        break;
      default:  // SW_SHOW, SW_SHOWNA and the rest show the window as it is
        record->style |= WS_VISIBLE;
        break;
    }
    // The record may be erased by another thread once the lock is released, so the size message is
    // built from this copy.
    copy = *record;
  }
  ShowDisplayWindow(window, command);
  if (sizeKind >= 0) SendSize(window, sizeKind, copy);
  return wasVisible ? TRUE : FALSE;
}

// Sends no paint message; the answer only tells whether the window exists.
BOOL UpdateWindow(HWND window) { return IsWindow(window); }

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  {
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    Window* record = FindWindowLocked(state, window);
    if (record == nullptr) return FALSE;
    record->title = text ? text : "";
  }
  SetDisplayWindowTitle(window, text);
  return TRUE;
}

// Cuts the title to fit and always terminates it once the buffer has room for a character:
// "Window" with a count of 4 gives "Win" and returns 3. An unknown window yields an empty string.
int GetWindowTextA(HWND window, LPSTR text, int count) {
  if (text == nullptr || count <= 0) return 0;
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* record = FindWindowLocked(state, window);
  if (record == nullptr) {
    text[0] = 0;
    return 0;
  }
  size_t length = record->title.size();
  if (length > static_cast<size_t>(count - 1)) length = static_cast<size_t>(count - 1);
  std::memcpy(text, record->title.data(), length);
  text[length] = 0;
  return static_cast<int>(length);
}

int GetWindowTextLengthA(HWND window) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* record = FindWindowLocked(state, window);
  return record ? static_cast<int>(record->title.size()) : 0;
}

// The right and bottom edges lie just outside the window: x 10 and width 640 give right 650.
BOOL GetWindowRect(HWND window, RECT* rect) {
  if (rect == nullptr) return FALSE;
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* record = FindWindowLocked(state, window);
  if (record == nullptr) return FALSE;
  *rect = RECT{record->x, record->y, record->x + record->width, record->y + record->height};
  return TRUE;
}

// The client area is the whole recorded rectangle moved to the origin, which is why ClientToScreen
// and ScreenToClient shift by the record's position alone.
BOOL GetClientRect(HWND window, RECT* rect) {
  if (rect == nullptr) return FALSE;
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* record = FindWindowLocked(state, window);
  if (record == nullptr) return FALSE;
  *rect = RECT{0, 0, record->width, record->height};
  return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
  if (point == nullptr) return FALSE;
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* record = FindWindowLocked(state, window);
  if (record == nullptr) return FALSE;
  point->x += record->x;
  point->y += record->y;
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  if (point == nullptr) return FALSE;
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* record = FindWindowLocked(state, window);
  if (record == nullptr) return FALSE;
  point->x -= record->x;
  point->y -= record->y;
  return TRUE;
}

// The record is updated first, and the resulting style is carried out of the lock for the display
// call. An unknown window stops here before the display is touched. No move or size message is
// sent from this function.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  uint32_t style = 0;
  if (!PlaceWindowRecord(window, insertAfter, x, y, width, height, flags, &style)) return FALSE;
  PlaceDisplayWindow(window, x, y, width, height, flags, style);
  return TRUE;
}

namespace {

// The SWP_NO flags are negative: a set bit keeps the old value. Negative sizes are stored as 0. No
// stacking order is recorded; insertAfter matters only for the two values that set or clear the
// topmost bit.
bool PlaceWindowRecord(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags,
                       uint32_t* style) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* record = FindWindowLocked(state, window);
  if (record == nullptr) return false;
  if ((flags & SWP_NOMOVE) == 0) {
    record->x = x;
    record->y = y;
  }
  if ((flags & SWP_NOSIZE) == 0) {
    record->width = width < 0 ? 0 : width;
    record->height = height < 0 ? 0 : height;
  }
  if ((flags & SWP_NOZORDER) == 0) {
    if (insertAfter == HWND_TOPMOST) record->exStyle |= WS_EX_TOPMOST;
    if (insertAfter == HWND_NOTOPMOST) record->exStyle &= ~WS_EX_TOPMOST;
  }
  // The hide test comes second, so it wins when both flags are given.
  if (flags & SWP_SHOWWINDOW) record->style |= WS_VISIBLE;
  if (flags & SWP_HIDEWINDOW) record->style &= ~WS_VISIBLE;
  *style = record->style;
  return true;
}

}  // namespace

// SWP_NOZORDER makes the null insertAfter irrelevant and leaves the topmost bit alone.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER);
}

// Returns 0 for an unknown window or index, which a caller cannot tell from a style that is 0.
int32_t GetWindowLongA(HWND window, int index) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* record = FindWindowLocked(state, window);
  if (record == nullptr) return 0;
  if (index == GWL_STYLE) return static_cast<int32_t>(record->style);
  if (index == GWL_EXSTYLE) return static_cast<int32_t>(record->exStyle);
  return 0;
}

// Changes the record only; the display is not told. Returns the previous value, with 0 standing
// for failure too.
int32_t SetWindowLongA(HWND window, int index, int32_t value) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* record = FindWindowLocked(state, window);
  if (record == nullptr) return 0;
  uint32_t* field = index == GWL_STYLE ? &record->style : index == GWL_EXSTYLE ? &record->exStyle : nullptr;
  if (field == nullptr) return 0;
  int32_t previous = static_cast<int32_t>(*field);
  *field = static_cast<uint32_t>(value);
  return previous;
}

// Null clears the focus. A null result means either that nothing had the focus or that the window
// is unknown, in which case the focus stays as it was. No focus messages are sent.
HWND SetFocus(HWND window) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (window != nullptr && FindWindowLocked(state, window) == nullptr) return nullptr;
  HWND previous = state.focus;
  state.focus = window;
  return previous;
}

HWND GetFocus() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.focus;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& state = GetState();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (window != nullptr && FindWindowLocked(state, window) == nullptr) return FALSE;
    state.queue.push_back(MSG{window, message, wParam, lParam, TickCount(), state.cursorPos});
  }
  // Notified after the lock is released, so a woken waiter does not block on it straight away. The
  // cursor position and time were fixed at posting, not at retrieval.
  state.posted.notify_all();
  return TRUE;
}

// A second call before the quit is taken replaces the exit code; there is still just one quit
// message.
void PostQuitMessage(int exitCode) {
  State& state = GetState();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.quitPending = true;
    state.quitCode = exitCode;
  }
  state.posted.notify_all();
}

// Runs the procedure directly on the calling thread, past the queue and without the lock, so the
// procedure may itself send, post or destroy windows. An unknown window gives 0.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC procedure = ProcedureOf(window);
  return procedure ? procedure(window, message, wParam, lParam) : 0;
}

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (message == nullptr) return FALSE;
  // Both pumps run before the lock is taken, because functions that report input here, such as
  // PostMessageA and NoteDisplayCursor, take the same mutex. Pumping first lets this call already
  // see what arrived.
  RunInputPump();
  PumpDisplayEvents();
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const bool remove = (removeFlags & PM_REMOVE) != 0;
  return TakeMessageLocked(state, message, window, filterMin, filterMax, remove) ? TRUE : FALSE;
}

// Returns true only for the frame that reaches the limit. With a limit of 3, frames 1 and 2 return
// false, frame 3 requests the quit and returns true, and frame 4 returns false again without a
// second quit.
bool CountHeadlessFrame() {
  State& state = GetState();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    ++state.framesBegun;
    ReadFrameLimitLocked(state);
    if (state.frameLimit <= 0 || state.framesCounted >= state.frameLimit) return false;
    ++state.framesCounted;
    if (state.framesCounted < state.frameLimit) return false;
    state.quitPending = true;
    state.quitCode = 0;
  }
  state.posted.notify_all();
  return true;
}

uint32_t GetFramesBegun() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.framesBegun;
}

// Falls back to the first parentless window when nothing has the focus. The map is ordered by
// handle and handles only grow, so that is the oldest one.
HWND GetInputWindow() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.focus != nullptr) return state.focus;
  for (const auto& entry : state.windows)
    if (entry.second.parent == nullptr) return MakeWindowHandle(entry.first);
  return nullptr;
}

// Blocks until a match arrives and removes it. The result has three values: 0 for the quit
// message, 1 for others and -1 for bad arguments, so a loop that tests only for non-zero would run
// on after an error.
BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
  if (message == nullptr) return -1;
  State& state = GetState();
  std::unique_lock<std::mutex> lock(state.mutex);
  if (window != nullptr && FindWindowLocked(state, window) == nullptr) return -1;
  // The signal handler cannot notify the condition: wake now and then to
  // look at its flag.
  for (;;) {
    // The lock is given up for the pumps and then held from the queue check into the wait, so a
    // message posted between the two cannot be missed. The 20 ms limit also bounds the time until
    // the pumps run again.
    lock.unlock();
    RunInputPump();
    PumpDisplayEvents();
    lock.lock();
    if (TakeMessageLocked(state, message, window, filterMin, filterMax, true)) break;
    state.posted.wait_for(lock, std::chrono::milliseconds(20));
  }
  return message->message == WM_QUIT ? 0 : 1;
}

BOOL WaitMessage() {
  State& state = GetState();
  std::unique_lock<std::mutex> lock(state.mutex);
  for (;;) {
    lock.unlock();
    RunInputPump();
    PumpDisplayEvents();
    lock.lock();
    TakeSignalLocked(state);
    // Nothing is taken out: a message or quit that is already waiting makes the call return at
    // once, for as long as it stays there.
    if (!state.queue.empty() || state.quitPending) return TRUE;
    state.posted.wait_for(lock, std::chrono::milliseconds(20));
  }
}

// Posts a character message for a key press and leaves the key message itself untouched. TRUE
// means only that it was a key message: releases and keys without a character, such as the arrows,
// return TRUE and post nothing.
BOOL TranslateMessage(const MSG* message) {
  if (message == nullptr) return FALSE;
  UINT kind = message->message;
  if (kind != WM_KEYDOWN && kind != WM_KEYUP && kind != WM_SYSKEYDOWN && kind != WM_SYSKEYUP) return FALSE;
  if (kind == WM_KEYUP || kind == WM_SYSKEYUP) return TRUE;
  WPARAM key = message->wParam;
  WPARAM character = 0;
  // Key codes of letters equal the capitals, so 'A' (0x41) becomes 'a' (0x61). No modifier state
  // is consulted.
  if (key >= 'A' && key <= 'Z') {
    character = key - 'A' + 'a';
  } else if ((key >= '0' && key <= '9') || key == VK_SPACE || key == VK_RETURN || key == VK_BACK || key == VK_TAB ||
             key == VK_ESCAPE) {
    character = key;
  }
  if (character != 0) {
    PostMessageA(message->hwnd, kind == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, character, message->lParam);
  }
  return TRUE;
}

// Messages posted without a window reach no procedure; the message loop has to handle them itself.
LRESULT DispatchMessageA(const MSG* message) {
  if (message == nullptr || message->hwnd == nullptr) return 0;
  return SendMessageA(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  // The low four bits of a system command are not part of its number, so 0xF063 still counts as
  // SC_CLOSE (0xF060). The close goes back through the window's own procedure, which can refuse
  // it; only if it passes WM_CLOSE on does the branch above destroy the window.
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0u) == SC_CLOSE) {
    return SendMessageA(window, WM_CLOSE, 0, 0);
  }
  return 0;
}

// Only low-level keyboard hooks are kept. Appending makes the back of the vector the newest hook,
// which is where SendLowLevelKeyboardEvent starts.
HHOOK SetWindowsHookExA(int kind, HOOKPROC procedure, HINSTANCE, DWORD) {
  if (kind != WH_KEYBOARD_LL || procedure == nullptr) return nullptr;
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  uintptr_t id = state.nextHandle;
  state.nextHandle += 4;
  state.hooks.push_back(Hook{id, procedure});
  return reinterpret_cast<HHOOK>(id);
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  for (auto it = state.hooks.begin(); it != state.hooks.end(); ++it) {
    if (it->id == HandleValue(hook)) {
      state.hooks.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  HOOKPROC next = nullptr;
  {
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // The chain runs from the newest hook to the oldest; a hook not (or no
    // longer) installed passes to nothing.
    for (size_t i = state.hooks.size(); i-- > 0;) {
      if (state.hooks[i].id == HandleValue(hook)) {
        // The next hook is the one installed just before. With three hooks, a call from the third
        // runs the second; a call from the first finds nothing and returns 0.
        if (i > 0) next = state.hooks[i - 1].procedure;
        break;
      }
    }
  }
  return next ? next(code, wParam, lParam) : 0;
}

// Calls the newest hook only; older ones run if it passes the event on through CallNextHookEx. The
// lock is released first, because that function takes it again. Without hooks the result is 0.
LRESULT SendLowLevelKeyboardEvent(WPARAM message, const KBDLLHOOKSTRUCT* event) {
  HOOKPROC newest = nullptr;
  {
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.hooks.empty()) newest = state.hooks.back().procedure;
  }
  return newest ? newest(HC_ACTION, message, reinterpret_cast<LPARAM>(event)) : 0;
}

// Reads or replaces the stored settings; the host's own are not touched. The size must be right
// both in the parameter and inside the structure, for reading as well, so callers set cbSize
// before a GET.
BOOL SystemParametersInfoA(UINT action, UINT parameter, LPVOID data, UINT) {
  if (data == nullptr) return FALSE;
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  switch (action) {
    case SPI_GETSTICKYKEYS:
    case SPI_SETSTICKYKEYS: {
      STICKYKEYS* value = static_cast<STICKYKEYS*>(data);
      if (parameter != sizeof(STICKYKEYS) || value->cbSize != sizeof(STICKYKEYS)) return FALSE;
      if (action == SPI_GETSTICKYKEYS) *value = state.stickyKeys;
      else state.stickyKeys = *value;
      return TRUE;
    }
    case SPI_GETTOGGLEKEYS:
    case SPI_SETTOGGLEKEYS: {
      TOGGLEKEYS* value = static_cast<TOGGLEKEYS*>(data);
      if (parameter != sizeof(TOGGLEKEYS) || value->cbSize != sizeof(TOGGLEKEYS)) return FALSE;
      if (action == SPI_GETTOGGLEKEYS) *value = state.toggleKeys;
      else state.toggleKeys = *value;
      return TRUE;
    }
    case SPI_GETFILTERKEYS:
    case SPI_SETFILTERKEYS: {
      FILTERKEYS* value = static_cast<FILTERKEYS*>(data);
      if (parameter != sizeof(FILTERKEYS) || value->cbSize != sizeof(FILTERKEYS)) return FALSE;
      if (action == SPI_GETFILTERKEYS) *value = state.filterKeys;
      else state.filterKeys = *value;
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Only the listed system cursors exist. The handle is a token made from the id and points to
// nothing: 32512 (0x7F00) becomes 0x7F000. LoadIconA sets the lowest bit too, giving 0x7F001, so
// icons and cursors with the same id stay distinct.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (instance != nullptr || !IS_INTRESOURCE(name)) return nullptr;
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  if ((id >= 32512 && id <= 32516) || id == 32649) return reinterpret_cast<HCURSOR>(id << 4);
  return nullptr;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  if (instance != nullptr || !IS_INTRESOURCE(name)) return nullptr;
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  if (id >= 32512 && id <= 32518) return reinterpret_cast<HICON>((id << 4) | 1);
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  HCURSOR previous = state.cursor;
  state.cursor = cursor;
  return previous;
}

HCURSOR GetCursor() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.cursor;
}

// Calls nest: after two hides the count is -2, and two shows are needed before the cursor appears
// again at 0.
int ShowCursor(BOOL show) {
  int count = 0;
  {
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.cursorCount += show ? 1 : -1;
    count = state.cursorCount;
  }
  ShowDisplayCursor(count >= 0);
  return count;
}

BOOL GetCursorPos(POINT* point) {
  if (point == nullptr) return FALSE;
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  *point = state.cursorPos;
  return TRUE;
}

// The new position is recorded before the display is asked to move, so GetCursorPos reports it
// with or without a display.
BOOL SetCursorPos(int x, int y) {
  {
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.cursorPos = POINT{x, y};
  }
  WarpDisplayCursor(x, y);
  return TRUE;
}

void NoteDisplayCursor(int x, int y) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.cursorPos = POINT{x, y};
}

// Takes over what the display reports. It calls neither the display nor the window procedure, so a
// report cannot set off another placement.
void NoteDisplayWindowRect(HWND window, int x, int y, int width, int height) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* record = FindWindowLocked(state, window);
  if (record == nullptr) return;
  record->x = x;
  record->y = y;
  record->width = width;
  record->height = height;
}

void NoteDisplayWindowMinimized(HWND window, bool minimized) {
  Window copy;
  {
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    Window* record = FindWindowLocked(state, window);
    // A state already recorded is ignored. ShowWindow sets the bit before it calls the display, so
    // an echo of that change does not send a second WM_SIZE.
    if (record == nullptr || ((record->style & WS_MINIMIZE) != 0) == minimized) return;
    record->style = minimized ? (record->style | WS_MINIMIZE) : (record->style & ~WS_MINIMIZE);
    copy = *record;
  }
  SendSize(window, minimized ? SIZE_MINIMIZED : SIZE_RESTORED, copy);
}

HGDIOBJ GetStockObject(int kind) {
  if (kind < 0 || kind > 19) return nullptr;
  // The offset keeps kind 0 from becoming a null handle, which would read as failure.
  return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0x100 + kind));
}

// Splits a host locale name into language and country and looks the pair up. "en_GB.UTF-8" gives
// "en" and "GB", so 0x0809. Null, "C" and languages without a row give 0x0409.
LCID LocaleNameToLCID(const char* name) {
  if (name == nullptr) return 0x0409;
  char language[4] = {0, 0, 0, 0};
  char country[4] = {0, 0, 0, 0};
  int i = 0;
  while (i < 3 && name[i] >= 'a' && name[i] <= 'z') {
    language[i] = name[i];
    ++i;
  }
  // The language must end here, so a name with more than three lower-case letters is not matched
  // by its beginning.
  if (name[i] != 0 && name[i] != '_' && name[i] != '-' && name[i] != '.' && name[i] != '@') return 0x0409;
  if (name[i] == '_' || name[i] == '-') {
    const char* region = name + i + 1;
    // Stops at the first character that is not a capital, so "en_gb" leaves the country empty and
    // gets the default for "en".
    for (int j = 0; j < 2 && region[j] >= 'A' && region[j] <= 'Z'; ++j) country[j] = region[j];
  }
  struct Entry {
    const char* language;
    const char* country;  // "" matches any country the table has no row for
    LCID id;
  };
  // For each language the specific countries first, then its default.
  static const Entry kTable[] = {
      {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009}, {"en", "NZ", 0x1409}, {"en", "IE", 0x1809},
      {"en", "", 0x0409},   {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C}, {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C},
      {"fr", "MC", 0x180C}, {"fr", "", 0x040C},   {"it", "CH", 0x0810}, {"it", "", 0x0410},   {"de", "CH", 0x0807},
      {"de", "AT", 0x0C07}, {"de", "LU", 0x1007}, {"de", "LI", 0x1407}, {"de", "", 0x0407},   {"es", "MX", 0x080A},
      {"es", "GT", 0x100A}, {"es", "CR", 0x140A}, {"es", "PA", 0x180A}, {"es", "DO", 0x1C0A}, {"es", "VE", 0x200A},
      {"es", "CO", 0x240A}, {"es", "PE", 0x280A}, {"es", "AR", 0x2C0A}, {"es", "EC", 0x300A}, {"es", "CL", 0x340A},
      {"es", "UY", 0x380A}, {"es", "PY", 0x3C0A}, {"es", "BO", 0x400A}, {"es", "SV", 0x440A}, {"es", "HN", 0x480A},
      {"es", "NI", 0x4C0A}, {"es", "PR", 0x500A}, {"es", "US", 0x540A}, {"es", "", 0x0C0A},   {"da", "", 0x0406},
      {"nl", "BE", 0x0813}, {"nl", "", 0x0413},   {"sv", "FI", 0x081D}, {"sv", "", 0x041D},   {"nb", "", 0x0414},
      {"no", "", 0x0414},   {"nn", "", 0x0814},   {"fi", "", 0x040B},   {"pt", "PT", 0x0816}, {"pt", "", 0x0416},
      {"pl", "", 0x0415},   {"cs", "", 0x0405},   {"hu", "", 0x040E},   {"el", "", 0x0408},   {"tr", "", 0x041F},
      {"ru", "", 0x0419},   {"ja", "", 0x0411},   {"ko", "", 0x0412},   {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04},
      {"zh", "SG", 0x1004}, {"zh", "", 0x0804},
  };
  for (const Entry& entry : kTable) {
    if (std::strcmp(entry.language, language) != 0) continue;
    // The first fitting row wins. A language's empty-country row accepts anything, so a country
    // row placed after it would never be reached: "fr_BE" finds 0x080C, while "fr_FR" falls
    // through to 0x040C.
    if (entry.country[0] == 0 || std::strcmp(entry.country, country) == 0) return entry.id;
  }
  return 0x0409;
}

LCID GetSystemDefaultLCID() {
  const char* name = std::getenv("LC_ALL");
  // An empty LC_ALL counts as unset. If LANG is missing too, the null name gives 0x0409.
  if (name == nullptr || name[0] == 0) name = std::getenv("LANG");
  return LocaleNameToLCID(name);
}

LCID GetUserDefaultLCID() { return GetSystemDefaultLCID(); }

void InstallQuitSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  // Armed before the handlers go in, because OnQuitSignal may call NoteStopSignal as soon as the
  // first one is installed.
  ArmStopRequests();
  if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0) {
    std::fprintf(stderr, "the quit signal handlers could not be installed\n");
  }
}

// Clearing frameLimitRead makes the next CountHeadlessFrame read the environment again, so a
// changed VELMAR_FRAMES takes effect.
void ResetHeadlessFrameLimit() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.frameLimitRead = false;
  state.frameLimit = 0;
  state.framesCounted = 0;
  state.framesBegun = 0;
}

void ResetHeadlessWindowState() {
  // Closed before the lock is taken, like the other display calls. Windows are then dropped
  // without WM_DESTROY, and handle numbering carries on from where it was.
  CloseDisplayForTests();
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.classes.clear();
  state.windows.clear();
  state.queue.clear();
  state.quitPending = false;
  state.quitCode = 0;
  g_quitSignalled = 0;
  ResetStopRequests();
  state.hooks.clear();
  state.focus = nullptr;
  state.stickyKeys = kDefaultStickyKeys;
  state.toggleKeys = kDefaultToggleKeys;
  state.filterKeys = kDefaultFilterKeys;
  state.cursor = nullptr;
  state.cursorCount = 0;
  state.cursorPos = POINT{0, 0};
  state.frameLimitRead = false;
  state.frameLimit = 0;
  state.framesCounted = 0;
  state.framesBegun = 0;
}
