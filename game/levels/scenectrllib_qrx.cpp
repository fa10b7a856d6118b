// SceneCtrlLib (module 13): the library through which the scene scripts
// find each other: the master scope, the master, level and main-menu scene
// controls, the scene controls warned when a scope unloads, and the menu
// system's two flags. It lives for the whole run, so its entries outlive the
// scenes; each controller writes its own entry. Readers reach the entries by
// name (game/common/stublibraries.h). LockMenuInput sets the menus' input
// lock; the root waits.
#include "game/gamemodules.h"

namespace scenectrllibmodule {

struct SceneCtrlLib : ScriptModule<SceneCtrlLib> {};

// The seven properties in declaration order, one cell each, all public.
const SceneCtrlLib::Property<EntityRef> kMasterScope{"g_eMasterScope:entity", nullptr, nullptr, 3};
const SceneCtrlLib::Property<EntityRef> kMasterSceneCtrl{"g_eMasterSceneCtrl:entity", nullptr, nullptr, 3};
const SceneCtrlLib::Property<EntityRef> kLevelSceneCtrl{"g_eLevelSceneCtrl:entity", "", nullptr, 3};
const SceneCtrlLib::Property<EntityRef> kMainMenuSceneCtrl{"g_eMainMenuSceneCtrl:entity", nullptr, nullptr, 3};
const SceneCtrlLib::Property<ScriptList<EntityRef>> kSceneCtrlList{"g_eSceneCtrlList:list(entity)", nullptr, nullptr, 3};
const SceneCtrlLib::Property<bool> kMenuInputLocked{"g_tMenuInputLocked:truth", "false", nullptr, 3};
const SceneCtrlLib::Property<bool> kIngameMenuOpen{"g_tIngameMenuOpen:truth", "false", nullptr, 3};

struct Functions : SceneCtrlLib::Functions<Functions> {
  void LockMenuInput(bool tLock) { Property(kMenuInputLocked) = tLock; }
};
constexpr ScriptFunctionRef<&Functions::LockMenuInput> kLockMenuInputFn{"LockMenuInput(tLock:truth)"};

}  // namespace scenectrllibmodule

Script* RegisterSceneCtrlLibScript(int moduleIndex) {
  using namespace scenectrllibmodule;
  return RegisterScriptModule<SceneCtrlLib>(ScriptModuleHeader("SceneCtrlLib", moduleIndex).Base("Node").Library(),
                                            {
                                                RootBlock<SharedRoot<SceneCtrlLib>>(),  // 0
                                                Function(kLockMenuInputFn),             // 1
                                            });
}
