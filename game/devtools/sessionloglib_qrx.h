#pragma once
// SessionLogLib (module 15): the library through which every game script
// finds the session logger. The last SessionLogCtrl whose initialize_local
// ran enters itself here, whether or not logging is enabled; senders send to
// it regardless, and a disabled logger writes nothing.
#include "game/gamemodules.h"

struct SessionLogLib : ScriptModule<SessionLogLib> {};

namespace sessionloglib {

extern const SessionLogLib::Property<EntityRef> kSessionLogCtrl;  // 0 g_eSessionLogCtrl

}  // namespace sessionloglib

// The logger the library holds, null before one has started.
EntityRef SessionLogLibSessionLogCtrl();
