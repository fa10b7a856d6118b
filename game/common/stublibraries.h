#pragma once
// Libraries and modules whose modules are not written yet (stub rows in
// game/libraries/modulestubs.cpp), read at the cell where the library keeps
// the entity, as generated code reaches them: one accessor per library. The
// issue that writes a library replaces its accessor here with the library's
// own property declaration. Each reads null while the library is a stub.
#include "game/gamemodules.h"
#include "kernel/script/runtime/script.h"

namespace stublibraries {
inline EntityRef LibraryEntityAtCell(int moduleIndex, int cell) {
  Entity* library = GetLibraryEntityByModuleIndex(moduleIndex);
  return library ? CellPropertyRef<EntityRef>(library, cell).Get() : EntityRef();
}
}  // namespace stublibraries

// SceneCtrlLib (13): the level scene control of the running level, its third property.
inline EntityRef SceneCtrlLibLevelSceneCtrl() { return stublibraries::LibraryEntityAtCell(13, 2); }
// PlayerLib (16): the player manager, its first property.
inline EntityRef PlayerLibPlayerManager() { return stublibraries::LibraryEntityAtCell(16, 0); }
// SpeakLib (21): the speak control, its first property.
inline EntityRef SpeakLibSpeakCtrl() { return stublibraries::LibraryEntityAtCell(21, 0); }
// EffectsLib (22): the effect control, its first property.
inline EntityRef EffectsLibEffectCtrl() { return stublibraries::LibraryEntityAtCell(22, 0); }

// WeaponBase (a module not written yet): a weapon's effect type
// (WEAPON_EFFECT_TYPES: WOOD 0, STEEL 1, SHARP 2), its second property.
inline int32_t WeaponBaseEffectType(EntityRef weapon) { return CellPropertyRef<int32_t>(weapon.Get(), 1).Get(); }
