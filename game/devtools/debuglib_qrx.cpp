// DebugLib: one variable, the screen-space node, and the print that
// forwards to it.
#include "game/devtools/debuglib_qrx.h"

namespace debuglib {

// Registered under an id of its own, not its name's hash.
const DebugLib::Property<EntityRef> kScreenSpace{ScriptPropertyId{0xc9775795u}, nullptr, nullptr, 3};  // eScreenSpace

void DebugFunctions::ssprintf(ScriptText sChannel, ScriptText sText) {
  const EntityRef screen = Property(kScreenSpace).Get();
  if (screen.Get()) HANDLER_SEND(screen, kScreenPrint, sChannel, sText);
}

}  // namespace debuglib

Script* RegisterDebugLibScript(int moduleIndex) {
  using namespace debuglib;
  return RegisterScriptModule<DebugLib>(ScriptModuleHeader("DebugLib", moduleIndex).Base("Node").Library(),
                                        {
                                            Function(kSsprintf),                    // 0
                                            RootBlock<SharedRoot<DebugLib>>(),      // 1
                                        });
}
