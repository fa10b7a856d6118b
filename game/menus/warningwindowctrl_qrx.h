#pragma once
// warningwindowctrl: the warning window controller of a scene (module 80),
// reached through the menu library. It shows one warning about profiles,
// saves or storage at a time, answered with Select (accept) or Back
// (cancel), and reports the answer to the script that asked.
#include "game/gamemodules.h"

namespace warningwindow {

const int kModuleIndex = 80;

// What senders send it, and what their listener hears back.
constexpr ScriptMessage<void(int32_t, EntityRef)> kShowWarning{"command_show_warning(iWarningId:integer,eListener:entity)"};
constexpr ScriptMessage<bool()> kIsVisible{"command_is_visible:truth"};
constexpr ScriptMessage<void(EntityRef)> kHideWarning{"command_hide_warning(eCaller:entity)"};
constexpr ScriptMessage<void(int32_t, bool)> kWarningClosed{"command_warning_closed(iWarningId:integer,tAccept:truth)"};

// How each warning is shown: the button text slots (-1: not set), which
// buttons answer, the description's text slot; a row not shown opens no
// window and is answered declined at once.
struct WarningSetup {
  bool shown;
  int32_t rightTextSlot;
  int32_t leftTextSlot;
  bool accept;
  bool cancel;
  int32_t description;
};
const int kWarningCount = 12;
extern const WarningSetup kWarningSetups[kWarningCount];

}  // namespace warningwindow
