#pragma once
// SDL2, opened with dlopen when a layer first asks for a display, the game
// controllers or the sound device: a program that never opens a window or
// plays a sound does not load SDL2 and the forty libraries it brings.
#include <SDL2/SDL.h>

// Every SDL2 entry point the platform layers call, by its own name
// (SDL_BlitScaled is a macro that names SDL_UpperBlitScaled).
#define VELMAR_SDL_FUNCTIONS(X)         \
  X(SDL_GetError)                       \
  X(SDL_InitSubSystem)                  \
  X(SDL_QuitSubSystem)                  \
  X(SDL_Quit)                           \
  X(SDL_WasInit)                        \
  X(SDL_SetHint)                        \
  X(SDL_GetTicks64)                     \
  X(SDL_PollEvent)                      \
  X(SDL_CreateWindow)                   \
  X(SDL_DestroyWindow)                  \
  X(SDL_GetWindowFlags)                 \
  X(SDL_GetWindowFromID)                \
  X(SDL_GetWindowID)                    \
  X(SDL_GetWindowPosition)              \
  X(SDL_GetWindowSize)                  \
  X(SDL_GetWindowSurface)               \
  X(SDL_HideWindow)                     \
  X(SDL_MaximizeWindow)                 \
  X(SDL_MinimizeWindow)                 \
  X(SDL_RestoreWindow)                  \
  X(SDL_SetWindowFullscreen)            \
  X(SDL_SetWindowPosition)              \
  X(SDL_SetWindowSize)                  \
  X(SDL_SetWindowTitle)                 \
  X(SDL_ShowWindow)                     \
  X(SDL_UpdateWindowSurface)            \
  X(SDL_ShowCursor)                     \
  X(SDL_WarpMouseGlobal)                \
  X(SDL_GetNumDisplayModes)             \
  X(SDL_GetDisplayMode)                 \
  X(SDL_GetDesktopDisplayMode)          \
  X(SDL_GetDisplayBounds)               \
  X(SDL_CreateRGBSurfaceWithFormatFrom) \
  X(SDL_FreeSurface)                    \
  X(SDL_SetSurfaceBlendMode)            \
  X(SDL_UpperBlitScaled)                \
  X(SDL_GL_CreateContext)               \
  X(SDL_GL_DeleteContext)               \
  X(SDL_GL_GetCurrentContext)           \
  X(SDL_GL_GetCurrentWindow)            \
  X(SDL_GL_GetDrawableSize)             \
  X(SDL_GL_GetProcAddress)              \
  X(SDL_GL_GetSwapInterval)             \
  X(SDL_GL_LoadLibrary)                 \
  X(SDL_GL_MakeCurrent)                 \
  X(SDL_GL_SetAttribute)                \
  X(SDL_GL_SetSwapInterval)             \
  X(SDL_GL_SwapWindow)                  \
  X(SDL_GL_UnloadLibrary)               \
  X(SDL_NumJoysticks)                   \
  X(SDL_IsGameController)               \
  X(SDL_JoystickEventState)             \
  X(SDL_JoystickUpdate)                 \
  X(SDL_JoystickGetDeviceInstanceID)    \
  X(SDL_JoystickNameForIndex)           \
  X(SDL_JoystickOpen)                   \
  X(SDL_JoystickClose)                  \
  X(SDL_JoystickGetAttached)            \
  X(SDL_JoystickNumAxes)                \
  X(SDL_JoystickNumButtons)             \
  X(SDL_JoystickNumHats)                \
  X(SDL_JoystickGetAxis)                \
  X(SDL_JoystickGetButton)              \
  X(SDL_JoystickGetHat)                 \
  X(SDL_GameControllerEventState)       \
  X(SDL_GameControllerUpdate)           \
  X(SDL_GameControllerOpen)             \
  X(SDL_GameControllerClose)            \
  X(SDL_GameControllerGetAttached)      \
  X(SDL_GameControllerGetAxis)          \
  X(SDL_GameControllerGetButton)        \
  X(SDL_GameControllerRumble)           \
  X(SDL_OpenAudioDevice)                \
  X(SDL_CloseAudioDevice)               \
  X(SDL_PauseAudioDevice)

struct LibSdl {
#define VELMAR_SDL_MEMBER(name) decltype(&::name) name = nullptr;
  VELMAR_SDL_FUNCTIONS(VELMAR_SDL_MEMBER)
#undef VELMAR_SDL_MEMBER
};

// Opens file and finds every entry point in it. False when the file cannot
// be opened ("SDL2: <file> cannot be opened: <reason>" on stderr) or lacks an
// entry point ("SDL2: <file> has no <entry point>"); the table is then not
// to be called.
bool OpenLibSdl(const char* file, LibSdl* sdl);

// The SDL2 of the major version the headers were built against, loaded on
// the first call (from any thread) and kept for the life of the process;
// null when it cannot be loaded, which the first call writes to stderr.
const LibSdl* LoadLibSdl();

// The entry points of the SDL2 that LoadLibSdl() has loaded: only for code
// that runs after a LoadLibSdl() that succeeded (a display, the game
// controllers or the sound device that SDL2 opened).
const LibSdl& Sdl();

// The file the first LoadLibSdl() opens instead of the installed SDL2; for
// tests of a process without SDL2. No effect once SDL2 was loaded.
void SetLibSdlFileForTests(const char* file);
