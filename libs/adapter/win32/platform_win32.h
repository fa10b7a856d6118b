#pragma once
// The platform object: the main window and its procedure, the message pump,
// the main loop that calls the engine's frame callback, the language and
// platform-kind queries, the low-violence switches, the low-level keyboard
// hook that keeps the Windows keys from leaving a fullscreen game, and the
// accessibility-shortcut handling. One instance, registered in a global.
#include <cstdint>

#include "libs/toolbox/str.h"
#include "platform/win32/window.h"

class AsyncFileManager;

// The engine's frame: true keeps the main loop running.
typedef bool (*PlatformFrameCallback)();

// Per-pass work of services that register with the platform (save archives,
// users, game controllers, Wii controllers) and the mouse's view of every
// pumped message. Unset hooks do nothing.
typedef void (*PlatformUpdateHook)(void* context);
typedef void (*PlatformMessageHook)(void* context, UINT message, WPARAM wParam);
typedef void (*PlatformActivationHook)(void* context, bool active);

class PlatformWin32 {
public:
  static constexpr int32_t kLanguageCount = 6;
  static constexpr int32_t kLanguageAutomatic = 6;
  static constexpr int32_t kTargetPlatformDefault = 5;
  static constexpr int32_t kTargetPlatformPC = 1;

  // Run flags.
  static constexpr uint32_t kRunWindowed = 1u;
  static constexpr uint32_t kRunWhileInactive = 2u;
  static constexpr uint32_t kRunWhileMinimized = 4u;

  // Window styles of the two modes.
  static constexpr uint32_t kWindowedStyle = 0x10C80000u;
  static constexpr uint32_t kFullscreenStyle = 0x90000008u;

  // Registers the window class and creates the window, mounts the archive
  // list, starts the asynchronous file manager, loads the arrow cursor, fills
  // the language table and detects the system language. A second platform
  // object or a failed window creation is reported with a log line; IsValid
  // then answers false.
  PlatformWin32(const char* name, uint32_t runFlags, int32_t menuId, const char* archiveList, int32_t iconId);
  ~PlatformWin32();

  // The registered platform, or null.
  static PlatformWin32* GetInstance();

  // The window exists.
  bool IsValid() const { return m_window != nullptr; }

  // Runs frames until the quit request, a false frame result or the quit
  // message; returns the last result.
  bool Run(PlatformFrameCallback frame);
  // Removes and handles every queued message; false at the quit message.
  bool PumpMessages();

  // Hooks run by the main loop: the archive and user services on every pass,
  // the game and Wii controllers before each frame; the message hook sees
  // every pumped message before it is dispatched.
  void SetArchiveServiceUpdate(PlatformUpdateHook hook, void* context);
  void SetUserServiceUpdate(PlatformUpdateHook hook, void* context);
  void SetGameControllerUpdate(PlatformUpdateHook hook, void* context);
  void SetWiiControllerUpdate(PlatformUpdateHook hook, void* context);
  void SetMouseMessageHook(PlatformMessageHook hook, void* context);
  // Listeners told, in the order they were added, when the application
  // becomes active (true) or inactive (false), so that sound and movies can
  // follow (the window procedure shows the cursor itself). At most
  // kMaxActivationHooks; false (logged) beyond, or for a null hook. Removing
  // takes off the entry with that hook and context.
  static constexpr int kMaxActivationHooks = 4;
  bool AddActivationHook(PlatformActivationHook hook, void* context);
  void RemoveActivationHook(PlatformActivationHook hook, void* context);

  int32_t GetLanguage() const;
  // A copy of a language table entry; empty for an index outside the table.
  Str GetLanguageName(int32_t index) const;
  Str GetCurrentLanguageName() const;
  int32_t GetTargetPlatform() const;
  // The platform kind the game reads (EDITOR 0, PC 1, X360 2, PS3 3); tests
  // switch it to run the console branches.
  void SetTargetPlatform(int32_t platform) { m_targetPlatform = platform; }
  // Reads the system locale again and stores the language it gives.
  void DetectSystemLanguage();
  // The language index of a Windows locale id (0 for every locale without
  // a language of its own in the table).
  static int32_t LanguageFromLocale(LCID locale);

  // Raised by a true argument, never lowered.
  void SetLowViolence(bool on);
  bool IsLowViolence() const { return m_lowViolence; }
  // Selects the low-violence derived-data directories.
  void SetLowViolenceData(bool on) { m_lowViolenceData = on; }
  bool IsLowViolenceData() const { return m_lowViolenceData; }

  // Ends the main loop before the next pass.
  void RequestQuit() { m_quitRequest = true; }
  bool IsQuitRequested() const { return m_quitRequest; }

  // Follows the graphics device's fullscreen state: on switches off the
  // accessibility shortcuts, off restores the settings saved at start-up.
  void SetSystemKeysSuppressed(bool on);
  bool AreSystemKeysSuppressed() const { return m_systemKeysSuppressed; }

  void SetActive(bool active);
  bool IsInactive() const { return !m_active; }
  bool IsMinimized() const { return m_minimized; }
  void SetCursorVisible(bool visible) { m_cursorVisible = visible; }

  // Remembers the window's placement before it goes full screen;
  // ApplyWindowRect puts it back there.
  void StoreWindowRect();
  void ApplyWindowRect();
  void SetWindowSize(int32_t width, int32_t height);

  HWND GetWindow() const { return m_window; }
  uint32_t GetRunFlags() const { return m_runFlags; }
  AsyncFileManager* GetAsyncFileManager() const { return m_asyncFileManager; }

  static LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
  PlatformWin32(const PlatformWin32&) = delete;
  PlatformWin32& operator=(const PlatformWin32&) = delete;

  struct UpdateHook {
    PlatformUpdateHook hook;
    void* context;
    void Run() const {
      if (hook) hook(context);
    }
  };
  struct ActivationHook {
    PlatformActivationHook hook;
    void* context;
  };

  void OnActivateApp(bool active);

  bool m_lowViolence;
  bool m_lowViolenceData;
  CategoryStr<31> m_name;
  HWND m_window;
  HWND m_mainWindow;
  uint32_t m_runFlags;
  bool m_minimized;
  bool m_active;
  bool m_cursorVisible;
  HCURSOR m_cursor;
  bool m_quitRequest;
  int32_t m_windowX, m_windowY, m_windowWidth, m_windowHeight;
  bool m_systemKeysSuppressed;
  int32_t m_systemLanguage;
  int32_t m_languageOverride;
  int32_t m_targetPlatform;
  CategoryStr<31> m_languages[kLanguageCount];
  bool m_registered;
  bool m_classRegistered;
  AsyncFileManager* m_asyncFileManager;
  UpdateHook m_archiveUpdate;
  UpdateHook m_userUpdate;
  UpdateHook m_controllerUpdate;
  UpdateHook m_wiiUpdate;
  PlatformMessageHook m_messageHook;
  void* m_messageContext;
  ActivationHook m_activationHooks[kMaxActivationHooks];
  int m_activationHookCount;
};

// Low-level keyboard hook: swallows key-down and key-up of the Windows keys
// while the platform's window is active and system keys are suppressed.
LRESULT LowLevelKeyboardHook(int code, WPARAM wParam, LPARAM lParam);
// Installs it for the desktop (false when that fails) and removes it.
bool InstallKeyboardHook();
void RemoveKeyboardHook();

// The sticky-, toggle- and filter-key settings as they were at start-up.
void SaveAccessibilitySettings();
// Switches off the shortcut keys of every feature that is not on.
void DisableAccessibilityShortcuts();
// Writes the saved settings back unchanged.
void RestoreAccessibilitySettings();

// The process start time on the performance counter.
int64_t GetProcessStartTime();
void SetProcessStartTime(int64_t time);
