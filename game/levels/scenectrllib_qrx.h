#pragma once
// scenectrllib: the scene library (module 13), through which the scene
// scripts find each other: the master scope, the master, level and
// main-menu scene controls, the scene controls warned when a scope unloads,
// and the menu system's two flags. It lives for the whole run, so its
// entries outlive the scenes; each controller writes its own entry.
#include "game/gamemodules.h"

struct SceneCtrlLib : ScriptModule<SceneCtrlLib> {};

namespace scenectrllib {

const int kModuleIndex = 13;

// The variables, in their cell order (scripts address them by it).
extern const SceneCtrlLib::Property<EntityRef> kMasterScope;                // 0 g_eMasterScope
extern const SceneCtrlLib::Property<EntityRef> kMasterSceneCtrl;            // 1 g_eMasterSceneCtrl
extern const SceneCtrlLib::Property<EntityRef> kLevelSceneCtrl;             // 2 g_eLevelSceneCtrl
extern const SceneCtrlLib::Property<EntityRef> kMainMenuSceneCtrl;          // 3 g_eMainMenuSceneCtrl
extern const SceneCtrlLib::Property<ScriptList<EntityRef>> kSceneCtrlList;  // 4 g_eSceneCtrlList
extern const SceneCtrlLib::Property<bool> kMenuInputLocked;                 // 5 g_tMenuInputLocked
extern const SceneCtrlLib::Property<bool> kIngameMenuOpen;                  // 6 g_tIngameMenuOpen

struct Functions : SceneCtrlLib::Functions<Functions> {
  void LockMenuInput(bool tLock) { Property(kMenuInputLocked) = tLock; }
};
constexpr ScriptFunctionRef<&Functions::LockMenuInput> kLockMenuInput{"LockMenuInput(tLock:truth)"};

}  // namespace scenectrllib

// A variable of the one library instance at module 13, at its cell (each
// variable takes one); reads nothing while no library is registered there.
template <typename T>
CellPropertyRef<T> SceneCtrlLibVariable(const SceneCtrlLib::Property<T>& decl) {
  return CellPropertyRef<T>(GetLibraryEntityByModuleIndex(scenectrllib::kModuleIndex), decl.GetIndex());
}

// The readers other modules use.
inline EntityRef SceneCtrlLibMasterSceneCtrl() { return SceneCtrlLibVariable(scenectrllib::kMasterSceneCtrl).Get(); }
inline EntityRef SceneCtrlLibLevelSceneCtrl() { return SceneCtrlLibVariable(scenectrllib::kLevelSceneCtrl).Get(); }
inline EntityRef SceneCtrlLibMasterScope() { return SceneCtrlLibVariable(scenectrllib::kMasterScope).Get(); }
inline bool SceneCtrlLibIngameMenuOpen() { return SceneCtrlLibVariable(scenectrllib::kIngameMenuOpen).Get(); }
