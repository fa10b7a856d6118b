// OverrideGameMode: supplies the game mode of a scene started without one
// (a level played straight from the editor): it writes _iGameMode into
// ProjectLib's override game mode when play starts and when the editor
// enters stop mode. A front-end choice still wins (ProjectLib.GetGameMode).
#include "game/gamemodules.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"

#include <string>

namespace overridegamemode {

struct OverrideGameMode : ScriptModule<OverrideGameMode> {};

const OverrideGameMode::Property<int32_t> kGameMode{
    "_iGameMode:integer", "0", "control=autodropdown|items=GAME_MODES|caption=Override game mode", 3};

struct OverrideFunctions : OverrideGameMode::Functions<OverrideFunctions> {
  void Update() { PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kOverrideGameMode) = Property(kGameMode).Get(); }
};
constexpr ScriptFunctionRef<&OverrideFunctions::Update> kUpdate{"Update()"};

struct Root : OverrideGameMode::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() { HANDLER_CALL(kUpdate); }
  void OnStopModeBegin() { HANDLER_CALL(kUpdate); }
  // Editor only: the node is named after the mode it sets.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    HANDLER_CALL(kUpdate);
    ScriptFunctionLocal<ScriptText> mode;
    HANDLER_CALL_FOR(mode, kGetEnumMemberNameFromValueFormattedBuiltin, "GAME_MODES", Property(kGameMode).Get());
    const std::string name = std::string("Mode: ") + mode.Get().CStr();
    PropertyOf(Self(), kAutoNameProperty) = ScriptText(name.c_str());
    HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
  }
};

}  // namespace overridegamemode

Script* RegisterOverrideGameModeScript(int moduleIndex) {
  using namespace overridegamemode;
  return RegisterScriptModule<OverrideGameMode>(ScriptModuleHeader("OverrideGameMode", moduleIndex).Base("Node"), {
      RootBlock<Root>(),
      Function(kUpdate, kAccessPrivate),
      On<&Root::OnStart>(kStartMessage),
      On<&Root::OnStopModeBegin>(kStopModeBeginMessage),
      On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
  });
}
