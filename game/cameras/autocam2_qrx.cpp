// autocam2 (module 235): started, it puts its own node into the scene's
// camera slot additionalCamera2. The slot takes cameras only, so the
// engine refuses a plain node there and the slot keeps what it held.
#include "game/cameras/cameralib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

struct Autocam2 : ScriptModule<Autocam2> {};

namespace autocam2 {
namespace {

using M = Autocam2;

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() { PropertyOf(BuiltinValueOf(kSceneValue), cameralib::kSceneAdditionalCamera2) = EntityRef(Self()); }
};

}  // namespace
}  // namespace autocam2

Script* RegisterAutocam2Script(int moduleIndex) {
  using namespace autocam2;
  return RegisterScriptModule<M>(ScriptModuleHeader("autocam2", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                  // 0
                                     On<&Root::OnStart>(kStartMessage),  // 1
                                 });
}
