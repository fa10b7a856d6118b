// TriggerConditionGameMode (module 366): decided once, when it starts, from
// the current game mode (ProjectLib.GetGameMode): true when the mode is one
// of those ticked in _iGameModeType (GAME_MODE_DATA bits: first hero only 1,
// second hero only 2, both heroes 4); then it tells its parent and fires its
// actions with itself as activator. It never fires twice.
#include "game/gamemodules.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/triggers/triggerconditionbase_qrx.h"

namespace triggerconditiongamemode {

struct TriggerConditionGameMode : ScriptModule<TriggerConditionGameMode, TriggerConditionBase> {};
using M = TriggerConditionGameMode;
using triggerconditionbase::kConditionTrue;
using triggerconditionbase::kChildConditionChanged;
using triggerconditionbase::kFireActionFn;
using triggerconditionbase::DisableReactivationProperties;
using triggeractionbase::ParentOf;

const M::Property<int32_t> kGameModeType{
    "_iGameModeType:integer", nullptr, "control=autoflags|items=GAME_MODE_DATA|caption=Game Modes", 0};  // 5
const M::Property<bool> kIsTrue{"_tistrue:truth", "false", nullptr, 0};                                   // 6

// GAME_MODES and the GAME_MODE_DATA bit of each.
const struct {
  int32_t mode;
  int32_t bit;
} kModeBits[] = {{1, 1}, {2, 2}, {3, 4}};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(EntityRef, e);  // the base root's
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeExternal() {
    int32_t mode = 0;
    HANDLER_CALL_FOR(mode, projectlib::kGetGameMode);
    for (const auto& m : kModeBits) {
      if (mode == m.mode && (Property(kGameModeType).Get() & m.bit) != 0) Property(kIsTrue) = true;
    }
    if (!Property(kIsTrue)) return;
    HANDLER_SEND(ParentOf(*this, EntityRef(Self())), kChildConditionChanged);
    HANDLER_CALL(kFireActionFn, EntityRef(Self()));
  }
  void OnConditionTrue(ScriptReply<bool> out) { out = Property(kIsTrue).Get(); }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> list) {
    DisableReactivationProperties(list);
  }
};

}  // namespace triggerconditiongamemode

Script* RegisterTriggerConditionGameModeScript(int moduleIndex) {
  using namespace triggerconditiongamemode;
  return RegisterScriptModule<TriggerConditionGameMode>(
      ScriptModuleHeader("TriggerConditionGameMode", moduleIndex).Base("Node").Parent("TriggerConditionBase"),
      {
          Override(RootBlock<Root>()),                                             // 0
          Override(On<&Root::OnInitializeExternal>(kInitializeExternalMessage)),   // 2
          Override(On<&Root::OnConditionTrue>(kConditionTrue)),                    // 3
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),   // 6
      },
      {{"GAME_MODE_DATA", "GAME_MODE_DATA___KORVANE", 1},
       {"GAME_MODE_DATA", "GAME_MODE_DATA___BRANNOCK", 2},
       {"GAME_MODE_DATA", "GAME_MODE_DATA___COOP", 4}});
}
