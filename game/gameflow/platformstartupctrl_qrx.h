#pragma once
// PlatformStartupCtrl: runs the game's start-up sequence once when the
// game-state control asks: refreshes, the input control's platform set-up,
// the save device, the loads of every save type that may load (with a
// pulsing loading text), the settings re-applied and the console checks;
// then it tells the caller that start-up is complete.
#include "game/gamemodules.h"

struct PlatformStartupCtrl : ScriptModule<PlatformStartupCtrl> {};

namespace platformstartupctrl {
constexpr ScriptMessage<void(EntityRef)> kStartup{"command_startup(eCaller:entity)"};
// The caller hears command_startup_completed when start-up ends (also after
// an early exit); loads end with the game-state control's listener event
// command_load_complete (both in gamestatectrl_qrx.h).
// The warning window asks for the text of the out-of-memory warning.
constexpr ScriptMessage<ScriptText()> kGetStringParameter{"command_get_string_parameter:string"};

// WARNINGS shown here.
const int32_t kWarningOutOfMemory = 4;
const int32_t kWarningLoadedDataNotCreatedByUser = 10;
// Free space kept beyond the save data on PS3, bytes.
const int32_t kSpaceMarginBytes = 52428800;
}  // namespace platformstartupctrl
