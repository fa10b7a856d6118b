#pragma once
// The message boxes of start-up failures that end the process: the box in
// the platform's language, then exit code 1.

enum FatalStartupError {
  FATAL_PHYSX_VERSION,      // the PhysX SDK 2.8.1 cannot be created
  FATAL_DIRECT3D,           // Direct3D cannot be initialised
  FATAL_ATI2N_MISSING,      // the graphics card lacks the ATI2N format
  FATAL_XAUDIO2,            // XAudio2 cannot be initialised
  FATAL_STARTUP_ERROR_COUNT
};

// Language indices: 0 English, 1 French, 2 Italian, 3 German, 4 Spanish.
// The platform's language, or the system locale's while there is no platform.
int GetFatalBoxLanguage();

// Caption and text (the PhysX text still holds its %d.%d.%d) of an error in
// a language; any index without its own texts gives English. The texts are
// Windows-1252, as the ANSI message box takes them.
const char* GetFatalBoxCaption(FatalStartupError error, int language);
const char* GetFatalBoxText(FatalStartupError error, int language);

// Shows the box (OK button, no owner) and ends the process with exit code 1.
[[noreturn]] void ShowFatalStartupBox(FatalStartupError error, int language);
[[noreturn]] void ShowFatalStartupBox(FatalStartupError error);
