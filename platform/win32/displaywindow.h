#pragma once
// Real windows on a desktop. When a display is present (SDL2's video
// subsystem starts on X11 or Wayland) and the run is not forced headless
// (VELMAR_HEADLESS=1), every top-level window the window layer creates is
// also a window on the display: the message pump turns the display's events
// into the window layer's keys and mouse events (windowinput.h). Without a
// display nothing here runs:
// each call answers false and the window layer stays headless.
//
// The display belongs to the thread that opened it (the engine's main
// thread): only that thread pumps its events.
#include <cstdint>

#include "platform/win32/window.h"

// Opens the display on the first call (false without one, or under
// VELMAR_HEADLESS=1; the reason is said once); later calls answer the same.
bool OpenDisplay();
bool IsDisplayOpen();

// Starts SDL2's game controllers, which the XInput and DirectInput layers
// then read beside their virtual devices. Opening the display starts them;
// a tool or a test may start them without one. Never under
// VELMAR_HEADLESS=1. False when they cannot start (said once).
bool OpenGameControllers();
// Changes each time the game controllers start again, so that the input
// layers drop what they held of the last start; 0 while they are stopped.
uint32_t GetGameControllerGeneration();
// How often the window layer has pumped its messages (PeekMessage,
// GetMessage and WaitMessage, on any thread): the input layers look for new
// devices once a pump, not on every read.
uint32_t GetMessagePumpCount();

// Shows a picture in the window's client area, stretched to it: rows of
// 32-bit pixels in memory order blue, green, red, unused. False when the
// window has no display window. The drawing layer's way when its frames are
// not drawn on a context of the window's own.
bool PresentToDisplayWindow(HWND window, const uint8_t* pixels, int width, int height, int pitch);

// --- OpenGL on display windows (for the drawing layer) -----------------------
// Every display window can carry an OpenGL 4.5 core context (EGL, on X11 and
// Wayland alike). Contexts live on the display's own thread and end when the
// display closes; any context can be current with any display window.
//
// A new context, current on the calling thread with the window's drawable;
// null when the window has no display window, the caller is not the
// display's thread, or the driver makes none (the reason is said once).
void* CreateDisplayGLContext(HWND window);
void DeleteDisplayGLContext(void* context);
void* GetDisplayGLProcAddress(const char* name);
// Changes each time the display closes, which ends every context made on it.
uint32_t GetDisplayGeneration();
// Makes the context current with the window's drawable, with the swap
// interval the frame asks for (0 immediate, N every Nth vertical blank), and
// says the drawable's size in pixels. False when the window has no display
// window (it was closed): the context then stays current without one.
bool BeginDisplayWindowFrame(HWND window, void* context, int swapInterval, int* width, int* height);
// Shows the frame drawn into the window's default framebuffer.
void SwapDisplayWindow(HWND window);
// How the window's frames were shown: buffer swaps so far and the swap
// interval in force (-1 before the first frame); false without a display window.
bool GetDisplayWindowSwapState(HWND window, uint32_t* swaps, int* swapInterval);
// Mesa's software rasterizer starts a thread per core unless told; the
// run, the tests and the display's contexts use few. Before any driver starts.
void LimitSoftwareRasterizerThreads();
// The engine's run draws full-screen passes, which llvmpipe shares out by
// tiles: a rasterizer thread per core it may run on (at most 16), unless
// LP_NUM_THREADS says otherwise. Before any driver starts; the number set.
int UseSoftwareRasterizerThreadPerCore();
// The software rasterizer allocates and frees the blocks of its scenes, tens
// of them a frame, on the process heap. The heap keeps what is freed (glibc
// would otherwise give the heap's free top back to the system each time and
// fault the pages in again for the next scene, flushing the page tables of
// every core the process runs on): true when set. False, changing nothing,
// when the user set the heap's thresholds (MALLOC_TRIM_THRESHOLD_,
// MALLOC_MMAP_THRESHOLD_ or glibc.malloc tunables in GLIBC_TUNABLES), in the
// sanitizer builds, whose allocator is their own, or when glibc refuses
// (with a log line).
bool KeepFreedHeapMemory();

struct DisplayMode {
  int width;
  int height;
  int refreshRate;  // Hz, 0 when the display does not say
};
// The first display's modes (largest first) and its desktop mode.
int GetDisplayModeCount();
bool GetDisplayMode(int index, DisplayMode* mode);
bool GetDesktopDisplayMode(DisplayMode* mode);

// The keyboard table: the DirectInput key code and the virtual key of a
// physical key (an SDL2 scancode, which is the USB usage id); 0 for keys
// the window layer does not know.
uint8_t DirectInputKeyOfScancode(int scancode);
uint8_t VirtualKeyOfScancode(int scancode);
// The same table by DirectInput key code: its virtual key (0 for a code the
// table lacks), and the engine's name of the key ("SPACE", "W", "NUMPAD0",
// ...; null for a code without one), exactly as the engine's key-name
// table spells it. DirectInputKeyOfName is the inverse (0 for an unknown
// name; names compare exactly).
uint8_t VirtualKeyOfDirectInputKey(uint8_t key);
uint8_t DirectInputKeyOfName(const char* name);
const char* NameOfDirectInputKey(uint8_t key);

// --- Between the window layer and the display -------------------------------
// Called by the window layer for top-level windows.
bool CreateDisplayWindow(HWND window, const char* title, int x, int y, int width, int height, uint32_t style,
                         RECT* placed);
void DestroyDisplayWindow(HWND window);
void SetDisplayWindowTitle(HWND window, const char* title);
void ShowDisplayWindow(HWND window, int command);
void PlaceDisplayWindow(HWND window, int x, int y, int width, int height, UINT flags, uint32_t style);
void WarpDisplayCursor(int x, int y);
void ShowDisplayCursor(bool show);
// Turns the display's pending events into window messages; does nothing on
// other threads than the display's own.
void PumpDisplayEvents();
void CloseDisplayForTests();

// Called by the pump: the window layer's record follows the display window.
void NoteDisplayWindowRect(HWND window, int x, int y, int width, int height);
void NoteDisplayWindowMinimized(HWND window, bool minimized);
void NoteDisplayCursor(int x, int y);
