#pragma once
// menusettingsctrl: the settings menu controller (module 65), one per scene,
// reached through the menu library. The main menu and the in-game menu
// activate it; it walks the player through its pages (how to play,
// settings, video, audio, controller set-up, the developer graphics page),
// writes every change to the game state at once and saves the settings
// when the menu closes.
#include "game/gamemodules.h"

// The developer graphics page's values as first shown, as selector ids.
struct GFXnodeDefaultMenuValues : ScriptStruct<GFXnodeDefaultMenuValues> {
  static constexpr const char* kTypeName = "GFXnodeDefaultMenuValues";
  SCRIPT_FIELD(int32_t, iDebugBrightness);
  SCRIPT_FIELD(int32_t, iDebugContrast);
  SCRIPT_FIELD(int32_t, iDebugSaturation);
  SCRIPT_FIELD(int32_t, iDebugTintPower);
  SCRIPT_FIELD(int32_t, iDebugBloomWeight);
  SCRIPT_FIELD(int32_t, iDebugBloomContrast);
  SCRIPT_FIELD(int32_t, iDebugBloomBrightness);
  SCRIPT_FIELD(int32_t, iDebugGamma);
  SCRIPT_FIELD(int32_t, iDebugAmbientBrightness);
};

// One preview of the audio page: the handle of the sound playing (-1:
// none), its fade factor (1 when not fading), the slot that plays it and
// the group it plays into.
struct AudioSettingsSoundStruct : ScriptStruct<AudioSettingsSoundStruct> {
  static constexpr const char* kTypeName = "AudioSettingsSoundStruct";
  SCRIPT_FIELD(int32_t, iPlaying);
  SCRIPT_FIELD(float, nFactor);
  SCRIPT_FIELD(EntityRef, eSlot);
  SCRIPT_FIELD(EntityRef, eGroup);
};

struct MenuSettingsCtrl : ScriptModule<MenuSettingsCtrl> {};

namespace menusettingsctrl {

const int kModuleIndex = 65;

// Selector ids from stored values and back: the product in single
// precision, truncated toward zero (a stored 0.7 times 10 gives 7).
int32_t IdFromValue(float value, float scale);

}  // namespace menusettingsctrl
