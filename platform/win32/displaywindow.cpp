#include "platform/win32/displaywindow.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include "platform/win32/sanitizers.h"
#if VELMAR_ASAN
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/sdl/sdl.h"
#include "platform/win32/windowinput.h"

namespace {

// Held while SDL starts the display: it connects to the session bus, whose
// library keeps a buffer for the life of the process that nothing frees,
// which the leak checker of a sanitizer build is told to overlook.
class DisplayStartScope {
public:
#if VELMAR_ASAN
  DisplayStartScope() { __lsan_disable(); }
  ~DisplayStartScope() { __lsan_enable(); }
#else
  DisplayStartScope() {}
  ~DisplayStartScope() {}
#endif
};

struct DisplayWindowEntry {
  HWND handle;
  SDL_Window* window;
  int askedSwapInterval = -1;
  int swapInterval = -1;
  uint32_t swaps = 0;
};

struct DisplayState {
  std::mutex mutex;
  bool tried = false;
  bool open = false;
  bool pumping = false;
  bool controllersTried = false;
  bool controllersOpen = false;
  uint32_t controllerGeneration = 0;
  bool glUnavailableSaid = false;
  bool glLoaded = false;
  pthread_t owner{};
  std::vector<DisplayWindowEntry> windows;
  std::vector<SDL_GLContext> glContexts;
  std::atomic<uint32_t> generation{1};
  std::atomic<uint32_t> messagePumps{0};
};

DisplayState& GetDisplayState() {
  static DisplayState* state = new DisplayState();
  return *state;
}

bool IsForcedHeadless() {
  const char* text = std::getenv("VELMAR_HEADLESS");
  return text != nullptr && std::strcmp(text, "1") == 0;
}

bool NamesADisplay(const char* variable) {
  const char* text = std::getenv(variable);
  return text != nullptr && text[0] != 0;
}

SDL_Window* FindDisplayWindowLocked(DisplayState& state, HWND handle) {
  for (const DisplayWindowEntry& entry : state.windows)
    if (entry.handle == handle) return entry.window;
  return nullptr;
}

DisplayWindowEntry* FindDisplayWindowEntryLocked(DisplayState& state, HWND handle) {
  for (DisplayWindowEntry& entry : state.windows)
    if (entry.handle == handle) return &entry;
  return nullptr;
}

SDL_Window* FindDisplayWindow(HWND handle) {
  DisplayState& state = GetDisplayState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return FindDisplayWindowLocked(state, handle);
}

HWND FindHandleOfDisplayWindow(uint32_t windowId) {
  DisplayState& state = GetDisplayState();
  std::lock_guard<std::mutex> lock(state.mutex);
  for (const DisplayWindowEntry& entry : state.windows)
    if (Sdl().SDL_GetWindowID(entry.window) == windowId) return entry.handle;
  return nullptr;
}

bool WantsFullscreen(uint32_t style) { return (style & WS_POPUP) != 0 && (style & WS_CAPTION) != WS_CAPTION; }

// A full-screen window covers the first display. Its windowed place is the
// display's too: without a window manager nobody applies the full-screen
// state, and the window keeps the place it was made or last put at.
bool GetFullscreenBounds(SDL_Rect* bounds) {
  if (Sdl().SDL_GetDisplayBounds(0, bounds) == 0 && bounds->w > 0 && bounds->h > 0) return true;
  SDL_DisplayMode mode;
  if (Sdl().SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
  *bounds = SDL_Rect{0, 0, mode.w, mode.h};
  return true;
}

LPARAM PackPoint(int x, int y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
}

void NoteWindowPlacement(HWND handle, SDL_Window* window) {
  int x = 0, y = 0, width = 0, height = 0;
  Sdl().SDL_GetWindowPosition(window, &x, &y);
  Sdl().SDL_GetWindowSize(window, &width, &height);
  NoteDisplayWindowRect(handle, x, y, width, height);
}

void HandleDisplayWindowEvent(const SDL_WindowEvent& event) {
  HWND handle = FindHandleOfDisplayWindow(event.windowID);
  SDL_Window* window = Sdl().SDL_GetWindowFromID(event.windowID);
  if (handle == nullptr || window == nullptr) return;
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      // The window manager's close request: the window procedure decides.
      PostMessageA(handle, WM_CLOSE, 0, 0);
      break;
    case SDL_WINDOWEVENT_MOVED:
      NoteWindowPlacement(handle, window);
      SendMessageA(handle, WM_MOVE, 0, PackPoint(event.data1, event.data2));
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      NoteWindowPlacement(handle, window);
      SendMessageA(handle, WM_SIZE, SIZE_RESTORED, PackPoint(event.data1, event.data2));
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      NoteDisplayWindowMinimized(handle, true);
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      NoteDisplayWindowMinimized(handle, false);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      SendMessageA(handle, WM_ACTIVATEAPP, TRUE, 0);
      SendMessageA(handle, WM_ACTIVATE, 1, 0);
      SendMessageA(handle, WM_SETFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // A key held while the focus goes would otherwise stay down.
      ReleaseWindowKeys();
      SendMessageA(handle, WM_KILLFOCUS, 0, 0);
      SendMessageA(handle, WM_ACTIVATE, 0, 0);
      SendMessageA(handle, WM_ACTIVATEAPP, FALSE, 0);
      break;
    default:
      break;
  }
}

// Keys and the mouse reach the engine through the window layer's delivery
// (windowinput.h), as played-back input does.
void HandleDisplayKeyEvent(const SDL_KeyboardEvent& event) {
  const uint8_t key = DirectInputKeyOfScancode(event.keysym.scancode);
  DeliverKeyEvent(FindHandleOfDisplayWindow(event.windowID), key, event.type == SDL_KEYDOWN, event.repeat != 0,
                  event.timestamp);
}

void HandleDisplayMouseEvent(const SDL_Event& event) {
  const uint32_t windowId = event.type == SDL_MOUSEMOTION ? event.motion.windowID
                            : event.type == SDL_MOUSEWHEEL ? event.wheel.windowID
                                                           : event.button.windowID;
  HWND handle = FindHandleOfDisplayWindow(windowId);
  if (handle == nullptr || Sdl().SDL_GetWindowFromID(windowId) == nullptr) return;
  if (event.type == SDL_MOUSEMOTION) {
    DeliverMouseMove(handle, event.motion.x, event.motion.y);
    return;
  }
  if (event.type == SDL_MOUSEWHEEL) {
    DeliverMouseWheel(handle, event.wheel.y);
    return;
  }
  WindowMouseButton button = WINDOW_MOUSE_LEFT;
  switch (event.button.button) {
    case SDL_BUTTON_LEFT: button = WINDOW_MOUSE_LEFT; break;
    case SDL_BUTTON_MIDDLE: button = WINDOW_MOUSE_MIDDLE; break;
    case SDL_BUTTON_RIGHT: button = WINDOW_MOUSE_RIGHT; break;
    default: return;
  }
  DeliverMouseButton(handle, button, event.type == SDL_MOUSEBUTTONDOWN, event.button.x, event.button.y);
}

void HandleDisplayEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT: HandleDisplayWindowEvent(event.window); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: HandleDisplayKeyEvent(event.key); break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL: HandleDisplayMouseEvent(event); break;
    default: break;  // SDL_QUIT follows the last window's close request, which is handled above
  }
}

// SDL's video and the session bus it opened are let go before the process
// ends, so nothing of theirs is left for the leak checker.
void CloseDisplayAtExit() { CloseDisplayForTests(); }

void CloseDisplayAtExitOnce() {
  static bool registered = false;
  if (!registered) registered = std::atexit(CloseDisplayAtExit) == 0;
}

void SayNoDisplayGLOnce(const char* why) {
  DisplayState& state = GetDisplayState();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.glUnavailableSaid) return;
    state.glUnavailableSaid = true;
  }
  std::fprintf(stderr, "no OpenGL context on the display's windows (%s); frames are copied into them\n", why);
}

bool OpenGameControllersLocked(DisplayState& state) {
  if (state.controllersTried) return state.controllersOpen;
  state.controllersTried = true;
  if (IsForcedHeadless()) return false;
  if (LoadLibSdl() == nullptr) {
    std::fprintf(stderr, "game controllers are not available (SDL2 cannot be loaded)\n");
    return false;
  }
  Sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Pads keep reporting while another window has the focus, as XInput does.
  Sdl().SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  const DisplayStartScope startScope;
  if (Sdl().SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "game controllers are not available (%s)\n", Sdl().SDL_GetError());
    return false;
  }
  // The input layers poll the devices; their events would only pile up.
  Sdl().SDL_JoystickEventState(SDL_IGNORE);
  Sdl().SDL_GameControllerEventState(SDL_IGNORE);
  state.controllersOpen = true;
  ++state.controllerGeneration;
  CloseDisplayAtExitOnce();
  return true;
}

}  // namespace

uint32_t GetMessagePumpCount() { return GetDisplayState().messagePumps.load(); }

uint32_t GetGameControllerGeneration() {
  DisplayState& state = GetDisplayState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.controllersOpen ? state.controllerGeneration : 0;
}

bool OpenGameControllers() {
  DisplayState& state = GetDisplayState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return OpenGameControllersLocked(state);
}

bool OpenDisplay() {
  DisplayState& state = GetDisplayState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.tried) return state.open;
  state.tried = true;
  if (IsForcedHeadless() || (!NamesADisplay("DISPLAY") && !NamesADisplay("WAYLAND_DISPLAY"))) return false;
  if (LoadLibSdl() == nullptr) {
    std::fprintf(stderr, "no display could be opened (SDL2 cannot be loaded); the windows stay headless\n");
    return false;
  }
  // SIGINT and SIGTERM stay with the window layer's quit handlers.
  Sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  Sdl().SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // The drawing layer's contexts are EGL's on every display, as its own
  // headless one is; a frame that arrives as pixels goes through the
  // display's own image path, with no renderer of SDL's beside the device.
  Sdl().SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  Sdl().SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  LimitSoftwareRasterizerThreads();
  Sdl().SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");  // the click that activates the window counts
  const DisplayStartScope startScope;
  if (Sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "no display could be opened (%s); the windows stay headless\n", Sdl().SDL_GetError());
    return false;
  }
  // Windows are made to carry the drawing layer's context: core 4.5, double
  // buffered, with no depth or stencil of their own (the device has its own).
  Sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  Sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  Sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  Sdl().SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  Sdl().SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  Sdl().SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  // SDL lets the GL library go with the last window that used it; the
  // drawing layer's context outlives its window (a frame under way when
  // the window closes), so the display holds the library while it is open.
  state.glLoaded = Sdl().SDL_GL_LoadLibrary(nullptr) == 0;
  if (!state.glLoaded) {
    state.glUnavailableSaid = true;
    std::fprintf(stderr, "no OpenGL on the display (%s); frames are copied into its windows\n", Sdl().SDL_GetError());
  }
  state.open = true;
  state.owner = pthread_self();
  OpenGameControllersLocked(state);
  CloseDisplayAtExitOnce();
  return true;
}

bool IsDisplayOpen() {
  DisplayState& state = GetDisplayState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.open;
}

bool PresentToDisplayWindow(HWND handle, const uint8_t* pixels, int width, int height, int pitch) {
  SDL_Window* window = FindDisplayWindow(handle);
  if (window == nullptr || pixels == nullptr || width <= 0 || height <= 0) return false;
  SDL_Surface* target = Sdl().SDL_GetWindowSurface(window);
  // X8R8G8B8 in memory is SDL's RGB888.
  SDL_Surface* source = Sdl().SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pixels), width, height, 32, pitch,
                                                           SDL_PIXELFORMAT_RGB888);
  bool shown = false;
  if (target != nullptr && source != nullptr) {
    Sdl().SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    shown = Sdl().SDL_UpperBlitScaled(source, nullptr, target, nullptr) == 0 &&
            Sdl().SDL_UpdateWindowSurface(window) == 0;
  }
  if (source != nullptr) Sdl().SDL_FreeSurface(source);
  if (!shown) std::fprintf(stderr, "the frame could not be shown in the window: %s\n", Sdl().SDL_GetError());
  return shown;
}

int GetDisplayModeCount() {
  if (!IsDisplayOpen()) return 0;
  const int count = Sdl().SDL_GetNumDisplayModes(0);
  return count > 0 ? count : 0;
}

bool GetDisplayMode(int index, DisplayMode* mode) {
  SDL_DisplayMode found;
  if (mode == nullptr || !IsDisplayOpen() || Sdl().SDL_GetDisplayMode(0, index, &found) != 0) return false;
  *mode = DisplayMode{found.w, found.h, found.refresh_rate};
  return true;
}

bool GetDesktopDisplayMode(DisplayMode* mode) {
  SDL_DisplayMode found;
  if (mode == nullptr || !IsDisplayOpen() || Sdl().SDL_GetDesktopDisplayMode(0, &found) != 0) return false;
  *mode = DisplayMode{found.w, found.h, found.refresh_rate};
  return true;
}

bool CreateDisplayWindow(HWND handle, const char* title, int x, int y, int width, int height, uint32_t style,
                         RECT* placed) {
  if (!IsDisplayOpen()) return false;
  uint32_t flags = SDL_WINDOW_HIDDEN;
  bool withGL = false;
  {
    DisplayState& state = GetDisplayState();
    std::lock_guard<std::mutex> lock(state.mutex);
    withGL = state.glLoaded;
  }
  if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
  int left = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x;
  int top = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y;
  SDL_Rect bounds;
  if (WantsFullscreen(style)) {
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (GetFullscreenBounds(&bounds)) {
      left = bounds.x;
      top = bounds.y;
      width = bounds.w;
      height = bounds.h;
    }
  }
  SDL_Window* window = nullptr;
  if (withGL) {
    const DisplayStartScope startScope;
    window = Sdl().SDL_CreateWindow(title ? title : "", left, top, width, height, flags | SDL_WINDOW_OPENGL);
  }
  if (window == nullptr && withGL) {
    // Without OpenGL on the display the window still shows frames as pixels.
    SayNoDisplayGLOnce(Sdl().SDL_GetError());
    window = Sdl().SDL_CreateWindow(title ? title : "", left, top, width, height, flags);
  }
  if (window == nullptr) {
    std::fprintf(stderr, "the window \"%s\" could not be opened on the display: %s\n", title ? title : "",
                 Sdl().SDL_GetError());
    return false;
  }
  {
    DisplayState& state = GetDisplayState();
    std::lock_guard<std::mutex> lock(state.mutex);
    DisplayWindowEntry entry;
    entry.handle = handle;
    entry.window = window;
    state.windows.push_back(entry);
  }
  if (style & WS_VISIBLE) Sdl().SDL_ShowWindow(window);
  int left2 = 0, top2 = 0, width2 = 0, height2 = 0;
  Sdl().SDL_GetWindowPosition(window, &left2, &top2);
  Sdl().SDL_GetWindowSize(window, &width2, &height2);
  if (placed) *placed = RECT{left2, top2, left2 + width2, top2 + height2};
  return true;
}

void DestroyDisplayWindow(HWND handle) {
  SDL_Window* window = nullptr;
  {
    DisplayState& state = GetDisplayState();
    std::lock_guard<std::mutex> lock(state.mutex);
    for (auto it = state.windows.begin(); it != state.windows.end(); ++it) {
      if (it->handle != handle) continue;
      window = it->window;
      state.windows.erase(it);
      break;
    }
  }
  if (window == nullptr) return;
  // SDL leaves no context current when the window it was current with goes;
  // the drawing layer's context must stay current on its thread.
  SDL_GLContext current = Sdl().SDL_GL_GetCurrentWindow() == window ? Sdl().SDL_GL_GetCurrentContext() : nullptr;
  const DisplayStartScope startScope;
  Sdl().SDL_DestroyWindow(window);
  if (current != nullptr) Sdl().SDL_GL_MakeCurrent(nullptr, current);
}

void SetDisplayWindowTitle(HWND handle, const char* title) {
  if (SDL_Window* window = FindDisplayWindow(handle)) Sdl().SDL_SetWindowTitle(window, title ? title : "");
}

void ShowDisplayWindow(HWND handle, int command) {
  SDL_Window* window = FindDisplayWindow(handle);
  if (window == nullptr) return;
  switch (command) {
    case SW_HIDE: Sdl().SDL_HideWindow(window); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: Sdl().SDL_MinimizeWindow(window); break;
    case SW_SHOWMAXIMIZED: Sdl().SDL_ShowWindow(window); Sdl().SDL_MaximizeWindow(window); break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT: Sdl().SDL_ShowWindow(window); Sdl().SDL_RestoreWindow(window); break;
    default: Sdl().SDL_ShowWindow(window); break;
  }
}

void PlaceDisplayWindow(HWND handle, int x, int y, int width, int height, UINT flags, uint32_t style) {
  SDL_Window* window = FindDisplayWindow(handle);
  if (window == nullptr) return;
  const bool fullscreen = WantsFullscreen(style);
  const uint32_t windowFlags = Sdl().SDL_GetWindowFlags(window);
  const bool isFullscreen = (windowFlags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Rect bounds;
  if (fullscreen && GetFullscreenBounds(&bounds)) {
    // Full screen keeps the display's place whatever size is asked for.
    if (!isFullscreen) {
      Sdl().SDL_SetWindowPosition(window, bounds.x, bounds.y);
      Sdl().SDL_SetWindowSize(window, bounds.w, bounds.h);
      Sdl().SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
  } else {
    if (isFullscreen != fullscreen) Sdl().SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if ((flags & SWP_NOSIZE) == 0 && width > 0 && height > 0) Sdl().SDL_SetWindowSize(window, width, height);
    if ((flags & SWP_NOMOVE) == 0) Sdl().SDL_SetWindowPosition(window, x, y);
  }
  if (flags & SWP_SHOWWINDOW) Sdl().SDL_ShowWindow(window);
  if (flags & SWP_HIDEWINDOW) Sdl().SDL_HideWindow(window);
  NoteWindowPlacement(handle, window);
}

void WarpDisplayCursor(int x, int y) {
  if (IsDisplayOpen()) Sdl().SDL_WarpMouseGlobal(x, y);
}

void ShowDisplayCursor(bool show) {
  if (IsDisplayOpen()) Sdl().SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void PumpDisplayEvents() {
  DisplayState& state = GetDisplayState();
  state.messagePumps.fetch_add(1);
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // A window procedure that pumps again while one of these events is
    // being handled leaves the rest to the outer pump.
    if (!state.open || state.pumping || !pthread_equal(state.owner, pthread_self())) return;
    state.pumping = true;
  }
  SDL_Event event;
  while (Sdl().SDL_PollEvent(&event)) HandleDisplayEvent(event);
  std::lock_guard<std::mutex> lock(state.mutex);
  state.pumping = false;
}

void CloseDisplayForTests() {
  DisplayState& state = GetDisplayState();
  std::vector<DisplayWindowEntry> windows;
  std::vector<SDL_GLContext> contexts;
  bool wasOpen = false;
  bool controllersWereOpen = false;
  bool glWasLoaded = false;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    glWasLoaded = state.glLoaded;
    state.glLoaded = false;
    state.glUnavailableSaid = false;
    windows.swap(state.windows);
    contexts.swap(state.glContexts);
    if (state.open) state.generation.fetch_add(1);
    wasOpen = state.open;
    controllersWereOpen = state.controllersOpen;
    state.tried = false;
    state.open = false;
    state.controllersTried = false;
    state.controllersOpen = false;
  }
  ReleaseWindowKeys();
  const DisplayStartScope startScope;
  for (SDL_GLContext context : contexts) Sdl().SDL_GL_DeleteContext(context);
  for (const DisplayWindowEntry& entry : windows) Sdl().SDL_DestroyWindow(entry.window);
  if (glWasLoaded) Sdl().SDL_GL_UnloadLibrary();
  if (!wasOpen && !controllersWereOpen) return;
  if (controllersWereOpen) Sdl().SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  if (wasOpen) Sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (Sdl().SDL_WasInit(SDL_INIT_EVERYTHING) == 0) Sdl().SDL_Quit();
}


// --- OpenGL on display windows -----------------------------------------------

void LimitSoftwareRasterizerThreads() {
  // A sanitizer build draws on the calling thread, where the leak checker
  // can be told about Mesa; under ThreadSanitizer the driver, which it does
  // not instrument, then has no threads to misread, nor any left running
  // when a test forks.
#if VELMAR_ASAN || VELMAR_TSAN
  setenv("LP_NUM_THREADS", "0", 0);
#else
  setenv("LP_NUM_THREADS", "2", 0);
#endif
}

int UseSoftwareRasterizerThreadPerCore() {
#if !VELMAR_ASAN && !VELMAR_TSAN
  // (The sanitizer builds keep drawing on the calling thread.)
  const int kMostThreads = 16;
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const int usable = sched_getaffinity(0, sizeof(cores), &cores) == 0 ? CPU_COUNT(&cores) : 2;
  const int threads = std::min(std::max(usable, 1), kMostThreads);
  char text[16];
  snprintf(text, sizeof(text), "%d", threads);
  setenv("LP_NUM_THREADS", text, 0);
#endif
  const char* set = getenv("LP_NUM_THREADS");
  return set ? atoi(set) : 0;
}

bool KeepFreedHeapMemory() {
#if VELMAR_ASAN || VELMAR_TSAN
  return false;
#else
  if (getenv("MALLOC_TRIM_THRESHOLD_") || getenv("MALLOC_MMAP_THRESHOLD_")) return false;
  const char* tunables = getenv("GLIBC_TUNABLES");
  if (tunables && strstr(tunables, "glibc.malloc.")) return false;
  // Blocks up to 32 MB come from the heap, and up to 1 GB of its free top
  // stays with the process.
  const int kHeapBlockLimit = 32 << 20, kKeptFreeTop = 1 << 30;
  if (mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit) != 1 || mallopt(M_TRIM_THRESHOLD, kKeptFreeTop) != 1) {
    std::fprintf(stderr, "the heap refused to keep freed memory; it returns it to the system as before\n");
    return false;
  }
  return true;
#endif
}

uint32_t GetDisplayGeneration() { return GetDisplayState().generation.load(); }

void* CreateDisplayGLContext(HWND handle) {
  DisplayState& state = GetDisplayState();
  SDL_Window* window = nullptr;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.open || !pthread_equal(state.owner, pthread_self())) return nullptr;
    window = FindDisplayWindowLocked(state, handle);
  }
  if (window == nullptr || (Sdl().SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) return nullptr;
  SDL_GLContext context = nullptr;
  {
    const DisplayStartScope startScope;
    context = Sdl().SDL_GL_CreateContext(window);
  }
  if (context == nullptr) {
    SayNoDisplayGLOnce(Sdl().SDL_GetError());
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(state.mutex);
  state.glContexts.push_back(context);
  return context;
}

void DeleteDisplayGLContext(void* context) {
  DisplayState& state = GetDisplayState();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = std::find(state.glContexts.begin(), state.glContexts.end(), context);
    if (found == state.glContexts.end()) return;  // the display closed and took it
    state.glContexts.erase(found);
  }
  const DisplayStartScope startScope;
  Sdl().SDL_GL_DeleteContext(context);
}

void* GetDisplayGLProcAddress(const char* name) {
  return IsDisplayOpen() ? Sdl().SDL_GL_GetProcAddress(name) : nullptr;
}

bool BeginDisplayWindowFrame(HWND handle, void* context, int swapInterval, int* width, int* height) {
  DisplayState& state = GetDisplayState();
  SDL_Window* window = nullptr;
  bool intervalChanges = false;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (DisplayWindowEntry* entry = FindDisplayWindowEntryLocked(state, handle)) {
      window = entry->window;
      intervalChanges = entry->askedSwapInterval != swapInterval;
    }
  }
  if (window == nullptr || context == nullptr) return false;
  const DisplayStartScope startScope;
  if (Sdl().SDL_GL_MakeCurrent(window, context) != 0) {
    Sdl().SDL_GL_MakeCurrent(nullptr, context);
    return false;
  }
  if (intervalChanges) {
    // Only 0 and 1 are sure to exist; a driver without longer intervals
    // waits for every blank rather than none.
    if (Sdl().SDL_GL_SetSwapInterval(swapInterval) != 0 && swapInterval > 1) Sdl().SDL_GL_SetSwapInterval(1);
    const int inForce = Sdl().SDL_GL_GetSwapInterval();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (DisplayWindowEntry* entry = FindDisplayWindowEntryLocked(state, handle)) {
      entry->askedSwapInterval = swapInterval;
      entry->swapInterval = inForce;
    }
  }
  Sdl().SDL_GL_GetDrawableSize(window, width, height);
  return true;
}

void SwapDisplayWindow(HWND handle) {
  SDL_Window* window = FindDisplayWindow(handle);
  if (window == nullptr) return;
  {
    const DisplayStartScope startScope;
    Sdl().SDL_GL_SwapWindow(window);
  }
  DisplayState& state = GetDisplayState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (DisplayWindowEntry* entry = FindDisplayWindowEntryLocked(state, handle)) ++entry->swaps;
}

bool GetDisplayWindowSwapState(HWND handle, uint32_t* swaps, int* swapInterval) {
  DisplayState& state = GetDisplayState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const DisplayWindowEntry* entry = FindDisplayWindowEntryLocked(state, handle);
  if (entry == nullptr) return false;
  if (swaps) *swaps = entry->swaps;
  if (swapInterval) *swapInterval = entry->swapInterval;
  return true;
}

