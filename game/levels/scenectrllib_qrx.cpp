// SceneCtrlLib (module 13): the scene library's seven variables and its one
// function; LockMenuInput sets the menus' input lock; the root waits.
#include "game/levels/scenectrllib_qrx.h"

namespace scenectrllib {

// The seven properties in declaration order, one cell each, all public.
const SceneCtrlLib::Property<EntityRef> kMasterScope{"g_eMasterScope:entity", nullptr, nullptr, 3};
const SceneCtrlLib::Property<EntityRef> kMasterSceneCtrl{"g_eMasterSceneCtrl:entity", nullptr, nullptr, 3};
const SceneCtrlLib::Property<EntityRef> kLevelSceneCtrl{"g_eLevelSceneCtrl:entity", "", nullptr, 3};
const SceneCtrlLib::Property<EntityRef> kMainMenuSceneCtrl{"g_eMainMenuSceneCtrl:entity", nullptr, nullptr, 3};
const SceneCtrlLib::Property<ScriptList<EntityRef>> kSceneCtrlList{"g_eSceneCtrlList:list(entity)", nullptr, nullptr, 3};
const SceneCtrlLib::Property<bool> kMenuInputLocked{"g_tMenuInputLocked:truth", "false", nullptr, 3};
const SceneCtrlLib::Property<bool> kIngameMenuOpen{"g_tIngameMenuOpen:truth", "false", nullptr, 3};

}  // namespace scenectrllib

Script* RegisterSceneCtrlLibScript(int moduleIndex) {
  using namespace scenectrllib;
  return RegisterScriptModule<SceneCtrlLib>(ScriptModuleHeader("SceneCtrlLib", moduleIndex).Base("Node").Library(),
                                            {
                                                RootBlock<SharedRoot<SceneCtrlLib>>(),  // 0
                                                Function(kLockMenuInput),               // 1
                                            });
}
