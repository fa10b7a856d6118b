// GameModeSelector: a node that switches itself on or off by the current
// game mode (ProjectLib.GetGameMode), so that what lies under it exists only
// in the modes ticked in _iGameModeFlags (GAME_MODE_DATA bits: KORVANE 1,
// BRANNOCK 2, COOP 4). It decides at the scene's external initialisation,
// when the editor enters stop mode and when the editor refreshes its
// properties; in modes 0 and 4 (and any other) it stays on.
#include "game/gamemodules.h"
#include "game/libraries/projectlib_qrx.h"

namespace gamemodeselector {

struct GameModeSelector : ScriptModule<GameModeSelector> {};

const GameModeSelector::Property<int32_t> kGameModeFlags{
    "_iGameModeFlags:integer", nullptr, "control=autoflags|items=GAME_MODE_DATA|caption=Game Modes", 1};

const int32_t kGameModeDataKorvane = 1;
const int32_t kGameModeDataBrannock = 2;
const int32_t kGameModeDataCoop = 4;

struct SelectorFunctions : GameModeSelector::Functions<SelectorFunctions> {
  void Update() {
    int32_t icurrgamemode = 0;
    HANDLER_CALL_FOR(icurrgamemode, projectlib::kGetGameMode);
    const int32_t flags = Property(kGameModeFlags);
    PropertyOf(Self(), kEnabledProperty) = true;
    const bool off = (icurrgamemode == 1 && !(flags & kGameModeDataKorvane)) ||
                     (icurrgamemode == 2 && !(flags & kGameModeDataBrannock)) ||
                     (icurrgamemode == 3 && !(flags & kGameModeDataCoop));
    if (off) PropertyOf(Self(), kEnabledProperty) = false;
  }
};
constexpr ScriptFunctionRef<&SelectorFunctions::Update> kUpdate{"Update()"};
const ScriptLocalDecl kUpdateLocals[] = {{"icurrgamemode", "integer"}};

struct Root : GameModeSelector::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeExternal() { HANDLER_CALL(kUpdate); }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) { HANDLER_CALL(kUpdate); }
  void OnStopModeBegin() { HANDLER_CALL(kUpdate); }
};

}  // namespace gamemodeselector

Script* RegisterGameModeSelectorScript(int moduleIndex) {
  using namespace gamemodeselector;
  return RegisterScriptModule<GameModeSelector>(ScriptModuleHeader("GameModeSelector", moduleIndex).Base("Node"),
                                                {
                                                    RootBlock<Root>(),
                                                    Function(kUpdate, kUpdateLocals, kAccessPrivate),
                                                    On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
                                                    On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
                                                    On<&Root::OnStopModeBegin>(kStopModeBeginMessage),
                                                },
                                                {
                                                    {"GAME_MODE_DATA", "GAME_MODE_DATA___BRANNOCK", 2},
                                                    {"GAME_MODE_DATA", "GAME_MODE_DATA___COOP", 4},
                                                    {"GAME_MODE_DATA", "GAME_MODE_DATA___KORVANE", 1},
                                                });
}
