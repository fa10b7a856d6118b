// autocam (module 197): started, it puts its own node into the scene's
// camera slot additionalCamera1. The slot takes cameras only, so the
// engine refuses a plain node there and the slot keeps what it held.
#include "game/cameras/cameralib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

struct Autocam : ScriptModule<Autocam> {};

namespace autocam {
namespace {

using M = Autocam;

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() { PropertyOf(BuiltinValueOf(kSceneValue), cameralib::kSceneAdditionalCamera1) = EntityRef(Self()); }
};

}  // namespace
}  // namespace autocam

Script* RegisterAutocamScript(int moduleIndex) {
  using namespace autocam;
  return RegisterScriptModule<M>(ScriptModuleHeader("autocam", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                  // 0
                                     On<&Root::OnStart>(kStartMessage),  // 1
                                 });
}
