// TempFolder (module 212): throws away whatever tools put below it: every
// child (with its subtree) is deleted on "start" and on "stopmode_begin".
#include "game/common/enginemessages.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace tempfolder {

struct TempFolder : ScriptModule<TempFolder> {};
using M = TempFolder;

struct Functions : M::Functions<Functions> {
  // Each child's next sibling is taken before the child goes, so the walk
  // ends whether or not the deletion unlinked it (a runtime without the
  // builtin deletes nothing, and would otherwise ask for the same child for
  // ever).
  void ClearChildren() {
    EntityRef next;
    for (EntityRef child = PropertyOf(Self(), kFirstLogicalChildProperty).Get(); child.Get(); child = next) {
      next = PropertyOf(child, kNextLogicalSiblingProperty).Get();
      HANDLER_CALL(kDeleteNodeBuiltin, child);
    }
  }
};
constexpr ScriptFunctionRef<&Functions::ClearChildren> kClearChildren{"ClearChildren()"};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() { HANDLER_CALL(kClearChildren); }
  void OnStopModeBegin() { HANDLER_CALL(kClearChildren); }
};

}  // namespace tempfolder

Script* RegisterTempFolderScript(int moduleIndex) {
  using namespace tempfolder;
  return RegisterScriptModule<M>(ScriptModuleHeader("TempFolder", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                                  // 0
                                     On<&Root::OnStart>(kStartMessage),                  // 1
                                     On<&Root::OnStopModeBegin>(kStopModeBeginMessage),  // 2
                                     Function(kClearChildren, kAccessPrivate),           // 3
                                 });
}
