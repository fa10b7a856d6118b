// TempRedirect: when the editor shows the node's properties, the node it
// stands for is selected instead (an editor service: nothing in play).
#include "game/devtools/tempredirect_qrx.h"

#include "game/common/enginemessages.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace tempredirect {

const TempRedirect::Property<EntityRef> kRedirect{"m_eRedirect:entity", nullptr, nullptr, 3};

struct Root : TempRedirect::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    const EntityRef redirect = Property(kRedirect).Get();
    if (redirect.Get()) HANDLER_CALL(kEditorSelectNodeBuiltin, redirect, true);
  }
};

}  // namespace tempredirect

Script* RegisterTempRedirectScript(int moduleIndex) {
  using namespace tempredirect;
  return RegisterScriptModule<TempRedirect>(ScriptModuleHeader("TempRedirect", moduleIndex).Base("Node"),
                                            {
                                                RootBlock<Root>(),                                                  // 0
                                                On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 1
                                            });
}
