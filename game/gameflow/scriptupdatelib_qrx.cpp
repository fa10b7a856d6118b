// ScriptUpdateLib: the first library (module 0). It holds the active
// ScriptUpdateCtrl and grows bucket lists with ListLib's routine.
#include "game/gameflow/scriptupdatelib_qrx.h"

#include "game/libraries/listlib_qrx.h"

namespace scriptupdatelib {

const ScriptUpdateLib::Property<EntityRef> kScriptUpdateCtrl{"m_eScriptUpdateCtrl:entity", nullptr, nullptr, 3};

// ListLib's routine, under this library's parameter names.
void ScriptUpdateFunctions::EntityListListExpand(ScriptList<ScriptList<EntityRef>> eEntityList, int32_t iMinSize) {
  HANDLER_CALL(listlib::kEntityListListExpand, eEntityList, iMinSize);
}

const ScriptLocalDecl kEntityListListExpandLocals[] = {{"iexpand", "integer"}, {"dummylist", "list(entity)"}};

}  // namespace scriptupdatelib

Script* RegisterScriptUpdateLibScript(int moduleIndex) {
  using namespace scriptupdatelib;
  return RegisterScriptModule<ScriptUpdateLib>(ScriptModuleHeader("ScriptUpdateLib", moduleIndex).Base("Node").Library(),
                                               {
                                                   Function(kEntityListListExpand, kEntityListListExpandLocals),
                                                   RootBlock<SharedRoot<ScriptUpdateLib>>(),
                                               });
}
