// TriggerActionGameMode (module 361): a filter in an action tree. When fired
// (and enabled) it fires its children and aux action only when the current
// game mode (ProjectLib.GetGameMode) is one of those ticked in
// _iGameModeType (GAME_MODE_DATA bits: first hero only 1, second hero only
// 2, both heroes 4); no mode else, and no tick, passes.
#include "game/gamemodules.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/triggers/triggeractionbase_qrx.h"

namespace triggeractiongamemode {

struct TriggerActionGameMode : ScriptModule<TriggerActionGameMode, TriggerActionBase> {};
using M = TriggerActionGameMode;
using triggeractionbase::FireChain;
using triggeractionbase::kFireAction;
using triggeractionbase::kFireChildActions;

const M::Property<int32_t> kGameModeType{
    "_iGameModeType:integer", nullptr, "control=autoflags|items=GAME_MODE_DATA|caption=Game Modes", 0};  // 5

// GAME_MODES and the GAME_MODE_DATA bit of each.
const struct {
  int32_t mode;
  int32_t bit;
} kModeBits[] = {{1, 1}, {2, 2}, {3, 4}};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnFireAction(EntityRef eActivator) {
    const FireChain chain(Self());
    if (chain.Refused() || !PropertyOf(Self(), kGlobalEnabledProperty).Get()) return;
    int32_t mode = 0;
    HANDLER_CALL_FOR(mode, projectlib::kGetGameMode);
    bool ticked = false;
    for (const auto& m : kModeBits) ticked = ticked || (mode == m.mode && (Property(kGameModeType).Get() & m.bit) != 0);
    if (ticked) HANDLER_SEND(Self(), kFireChildActions, eActivator);
  }
};

}  // namespace triggeractiongamemode

Script* RegisterTriggerActionGameModeScript(int moduleIndex) {
  using namespace triggeractiongamemode;
  return RegisterScriptModule<TriggerActionGameMode>(
      ScriptModuleHeader("TriggerActionGameMode", moduleIndex).Base("Node").Parent("TriggerActionBase"),
      {
          Override(RootBlock<Root>()),                     // 0
          Override(On<&Root::OnFireAction>(kFireAction)),  // 5
      },
      {{"GAME_MODE_DATA", "GAME_MODE_DATA___KORVANE", 1},
       {"GAME_MODE_DATA", "GAME_MODE_DATA___BRANNOCK", 2},
       {"GAME_MODE_DATA", "GAME_MODE_DATA___COOP", 4}});
}
