// autocam3 (module 199): started, it puts its own node into the scene's
// camera slot additionalCamera3. The slot takes cameras only, so the
// engine refuses a plain node there and the slot keeps what it held.
#include "game/cameras/cameralib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

struct Autocam3 : ScriptModule<Autocam3> {};

namespace autocam3 {
namespace {

using M = Autocam3;

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() { PropertyOf(BuiltinValueOf(kSceneValue), cameralib::kSceneAdditionalCamera3) = EntityRef(Self()); }
};

}  // namespace
}  // namespace autocam3

Script* RegisterAutocam3Script(int moduleIndex) {
  using namespace autocam3;
  return RegisterScriptModule<M>(ScriptModuleHeader("autocam3", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                  // 0
                                     On<&Root::OnStart>(kStartMessage),  // 1
                                 });
}
