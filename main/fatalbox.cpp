/*
 * Looks up the caption and message for a fatal start-up error in a table indexed by error and then
 * by language, shows them in a message box and ends the process with exit code 1. The language
 * comes from the platform object if one exists, otherwise from the system locale. Out-of-range
 * errors and languages are caught in the lookups, so the table is not read past its ends. The
 * lookups only return pointers to string literals, so callers have nothing to free.
 */
#include "main/fatalbox.h"

#include <cstdio>
#include <cstdlib>

#include "libs/adapter/win32/platform_win32.h"
#include "libs/multithreading/childprocessregistry.h"
#include "libs/toolbox/logsink.h"
#include "platform/win32/messagebox.h"

namespace {

// Column count of both arrays in the table. Raising it without adding strings to each row leaves
// null pointers there, which TextLanguage would then let through.
const int kLanguages = 5;

// One row per error, picked by the enum value, so the rows must stay in the enum's order. Caption
// and text share the same language index.
struct FatalBoxTexts {
  const char* caption[kLanguages];
  const char* text[kLanguages];
};

// English, French, Italian, German, Spanish; Windows-1252 bytes.
const FatalBoxTexts kTexts[FATAL_STARTUP_ERROR_COUNT] = {
    {{"PhysX problem", "Probl\xE8me PhysX", "Problema di PhysX", "PhysX-Problem", "Problema de PhysX"},
     {"VelmarMulti needs PhysX driver version %d.%d.%d installed.\n\nPlease get the latest PhysX drivers from "
      "NVidia's homepage.",
      "VelmarMulti a besoin que la version %d.%d.%d du pilote PhysX soit install\xE9" "e.\n\nVeuillez vous "
      "procurer les derniers pilotes PhysX sur la page d'accueil de NVidia.",
      "VelmarMulti necessita dell'installazione del driver di PhysX, versione %d.%d.%d.\n\nI driver pi\xF9 "
      "recenti di PhysX possono essere scaricati dalla homepage di NVidia.",
      "VelmarMulti ben\xF6tigt PhysX-Treiber in der Version %d.%d.%d.\n\nBitte besorgen Sie sich die "
      "aktuellsten PhysX-Treiber von der Nvidia-Homepage.",
      "VelmarMulti requiere tener instalada la versi\xF3n %d.%d.%d del controlador de PhysX.\n\nVisita la "
      "p\xE1gina principal de NVidia para conseguir los \xFAltimos controladores de PhysX."}},
    {{"Direct3D problem", "Probl\xE8me Direct3D", "Problema di Direct3D", "Direct3D-Problem",
      "Problema de Direct3D"},
     {"Failed to initialize Direct3D.\n\nPlease check your DirectX installation.",
      "\xC9" "chec d'initialisation de Direct3D.\n\nVeuillez v\xE9rifier votre installation de DirectX.",
      "Impossibile inizializzare Direct3D.\n\nControlla l'installazione di DirectX.",
      "Direct3D konnte nicht initialisiert werden.\n\nBitte \xFC" "berpr\xFC" "fen Sie Ihre "
      "DirectX-Installation.",
      "Error al inicializar Direct3D.\n\nComprueba la instalaci\xF3n de DirectX."}},
    {{"Direct3D problem", "Probl\xE8me Direct3D", "Problema di Direct3D", "Direct3D-Problem",
      "Problema de Direct3D"},
     {"VelmarMulti requires ATI2N texture compression format.\n\nThis is not supported by your graphics card.",
      "VelmarMulti n\xE9" "cessite le format de compression de textures ATI2N.\n\nIl n'est pas support\xE9 par "
      "votre carte graphique.",
      "VelmarMulti richiede il formato compresso di texture ATI2N.\n\nChe non \xE8 supportato dalla tua scheda "
      "grafica.",
      "VelmarMulti ben\xF6tigt das Texturkompressionsformat ATI2N.\n\nDieses wird von Ihrer Grafikkarte nicht "
      "unterst\xFCtzt.",
      "VelmarMulti requiere el formato de compresi\xF3n de texturas ATI2N.\n\nTu tarjeta gr\xE1" "fica no es "
      "compatible con esta caracter\xEDstica."}},
    {{"XAudio2 problem", "Probl\xE8me XAudio2", "Problema di XAudio2", "XAudio2-Problem", "Problema de XAudio2"},
     {"Audio could not be initialized.\n\nPlease check that you have a DirectX compatible soundcard and have "
      "installed the correct drivers.",
      "\xC9" "chec d'initialisation audio.\n\nVeuillez v\xE9rifier que vous disposez d'une carte son compatible "
      "avec DirectX et que vous avez install\xE9 les bons pilotes.",
      "Impossibile inizializzare l'audio.\n\nControlla di avere una scheda audio compatibile con DirectX e che "
      "siano stati installati i driver corretti.",
      "Audio konnte nicht initialisiert werden.\n\nBitte stellen Sie sicher, dass Ihre Soundkarte "
      "DirectX-kompatibel ist und die aktuellsten Treiber installiert sind.",
      "El audio no pudo inicializarse.\n\nComprueba que la tarjeta de sonido es compatible con DirectX y que "
      "tiene los controladores correctos instalados."}},
};

// Falls back to column 0, English: 3 stays 3 (German), while -1 and 5 both give 0.
int TextLanguage(int language) { return language >= 0 && language < kLanguages ? language : 0; }

bool IsError(FatalStartupError error) { return error >= 0 && error < FATAL_STARTUP_ERROR_COUNT; }

}  // namespace

// Works before the platform object exists, since a start-up failure can come that early.
int GetFatalBoxLanguage() {
  if (PlatformWin32* platform = PlatformWin32::GetInstance()) return platform->GetLanguage();
  return PlatformWin32::LanguageFromLocale(GetSystemDefaultLCID());
}

// Returns an empty string, not null, for an error outside the table.
const char* GetFatalBoxCaption(FatalStartupError error, int language) {
  return IsError(error) ? kTexts[error].caption[TextLanguage(language)] : "";
}

const char* GetFatalBoxText(FatalStartupError error, int language) {
  return IsError(error) ? kTexts[error].text[TextLanguage(language)] : "";
}

// Does not return. An error outside the table still brings up a box, with empty caption and text,
// and still ends the process.
void ShowFatalStartupBox(FatalStartupError error, int language) {
  char text[1024];
  if (error == FATAL_PHYSX_VERSION) {
    // The table text is itself the format here, so each translation of this error must keep
    // exactly three %d; they become "2.8.1".
    std::snprintf(text, sizeof(text), GetFatalBoxText(error, language), 2, 8, 1);
  } else {
    // Passed through %s so that a percent sign in a translation is printed as it stands. Longer
    // texts are cut to 1023 characters plus the terminator.
    std::snprintf(text, sizeof(text), "%s", GetFatalBoxText(error, language));
  }
  // Comes before the box, which holds this thread until the user closes it.
  FormLogLine("%s: %s\n", GetFatalBoxCaption(error, language), text);
  MessageBoxA(nullptr, text, GetFatalBoxCaption(error, language), MB_OK);
  // The process ends without the shutdown sequence; its child processes end
  // with it.
  SetProgramShuttingDown(true);
  ChildProcessRegistry::TerminateAll();
  // Runs atexit handlers and static destructors, but not the destructors of locals in the calling
  // functions.
  std::exit(1);
}

void ShowFatalStartupBox(FatalStartupError error) { ShowFatalStartupBox(error, GetFatalBoxLanguage()); }
