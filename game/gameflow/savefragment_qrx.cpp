// SaveFragment: the editor button that saves the fragment a fragment node
// holds. Saving fragments is the editor's service; the game has no editor,
// so the press is only logged.
#include "game/gameflow/platformctrl_qrx.h"
#include "kernel/script/entity/entity.h"

namespace savefragment {

const SaveFragment::Property<bool> kSave{"tSave:truth", nullptr,
                                         "control=button|name=Save|msg=command_save_fragment|caption= ", 3};

struct Root : SaveFragment::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnSaveFragment() {
    bool fragment = false;
    Ask(fragment, Self(), kIsOfTypeMessage, "FragmentNode");
    if (fragment) FormLogLine("[SaveFragment] %s: fragments are saved by the editor, which this build has not\n",
                              Self()->GetName() ? Self()->GetName() : "");
  }
};

}  // namespace savefragment

Script* RegisterSaveFragmentScript(int moduleIndex) {
  using namespace savefragment;
  return RegisterScriptModule<SaveFragment>(ScriptModuleHeader("SaveFragment", moduleIndex).Base("FragmentNode"),
                                            {
                                                RootBlock<Root>(),
                                                On<&Root::OnSaveFragment>(kSaveFragment),
                                            });
}
