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

// InputLib (14): the input control, its first property (_eInputCtrl).
inline EntityRef InputLibInputCtrl() { return stublibraries::LibraryEntityAtCell(14, 0); }
// MenuLib (18): the holder of the text slots that name buttons, its eighth
// property; the holder's slots are its first three: menus, game pads, keyboard.
inline EntityRef MenuLibTextSlotHolder() { return stublibraries::LibraryEntityAtCell(18, 7); }
inline EntityRef MenuLibTextSlot(int slot) {
  return CellPropertyRef<EntityRef>(MenuLibTextSlotHolder().Get(), slot).Get();
}
// GameStateLib (17): the game state control, its second property (m_eGameStateCtrl).
inline EntityRef GameStateLibGameStateCtrl() { return stublibraries::LibraryEntityAtCell(17, 1); }
// SceneCtrlLib (13): the master scene control, its first property.
inline EntityRef SceneCtrlLibMasterSceneCtrl() { return stublibraries::LibraryEntityAtCell(13, 0); }
// PlayerManager (a module not written yet): its player controls (first
// property) and m_tkorvaneisplayer1 (second).
inline ScriptList<EntityRef> PlayerManagerPlayerControls(EntityRef manager) {
  return CellPropertyRef<ScriptList<EntityRef>>(manager.Get(), 0).Get();
}
inline bool PlayerManagerKorvaneIsPlayer1(EntityRef manager) { return CellPropertyRef<bool>(manager.Get(), 1).Get(); }
// TempRedirect (a developer tool not written yet): the entity the node
// stands for, its first property.
inline CellPropertyRef<EntityRef> TempRedirectTarget(Entity* node) { return CellPropertyRef<EntityRef>(node, 0); }
