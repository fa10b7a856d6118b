// GamePad: a script type without properties or behaviour, registered so that
// scene data may carry nodes of it; its root waits without end.
#include "game/gamemodules.h"

namespace gamepad {
struct GamePad : ScriptModule<GamePad> {};
}  // namespace gamepad

Script* RegisterGamePadScript(int moduleIndex) {
  using namespace gamepad;
  return RegisterScriptModule<GamePad>(ScriptModuleHeader("GamePad", moduleIndex).Base("Node"),
                                       {RootBlock<SharedRoot<GamePad>>()});
}
