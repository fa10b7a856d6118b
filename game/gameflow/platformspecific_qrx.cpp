// PlatformSpecific: a node that exists on one platform kind only (or on
// every kind with -1): it switches itself off elsewhere.
#include "game/gameflow/platformctrl_qrx.h"

namespace platformspecific {

// Compares one node property with the platform's id while the node initialises locally and writes
// the result into its enabled flag; nothing is tested again after that.
const PlatformSpecific::Property<int32_t> kPlatform{
    "m_iplatform:integer", "-1",
    "control=dropdown|items=ALL_PLATFORMS:-1,EDITOR_ONLY:0,PC_ONLY:1,X360_ONLY:2,PS3_ONLY:3|caption=Platform specific?", 3};

struct Root : PlatformSpecific::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    const int32_t platform = Property(kPlatform);
    // A negative value short-circuits the test, so -1 gives true without asking for the platform
    // id. With 2 the node ends up enabled where the id is 2 and disabled elsewhere. The flag is
    // written in both cases, replacing what was set before.
    PropertyOf(Self(), kEnabledProperty) = platform < 0 || Builtin(kGetPlatformIdBuiltin) == platform;
  }
};

}  // namespace platformspecific

Script* RegisterPlatformSpecificScript(int moduleIndex) {
  using namespace platformspecific;
  return RegisterScriptModule<PlatformSpecific>(ScriptModuleHeader("PlatformSpecific", moduleIndex).Base("Node"),
                                                {
                                                    RootBlock<Root>(),
                                                    On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                                });
}
