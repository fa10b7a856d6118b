#pragma once
// DebugLib (module 10): the library through which scripts print debug lines
// on the screen. The last DebugScreenSpace to start enters itself here;
// while the entry is null a print does nothing.
#include "game/gamemodules.h"

struct DebugLib : ScriptModule<DebugLib> {};

namespace debuglib {

extern const DebugLib::Property<EntityRef> kScreenSpace;  // 0 eScreenSpace

// What the screen-space node takes: a line on a channel.
constexpr ScriptMessage<void(ScriptText, ScriptText)> kScreenPrint{"ssprintf(sChannel:string,sText:string)"};

struct DebugFunctions : DebugLib::Functions<DebugFunctions> {
  void ssprintf(ScriptText sChannel, ScriptText sText);
};
constexpr ScriptFunctionRef<&DebugFunctions::ssprintf> kSsprintf{"ssprintf(sChannel:string,sText:string)"};

}  // namespace debuglib
