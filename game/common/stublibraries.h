#pragma once
// Library and module properties read at the cell where the library keeps
// the entity, as generated code reaches them: one accessor per library. The
// issue that writes a library replaces its accessor here with the library's
// own property declaration. Each reads null while the library is a stub.
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"
#include "game/levels/scenectrllib_qrx.h"
#include "game/menus/menulib_qrx.h"
#include "kernel/script/runtime/script.h"

namespace stublibraries {
inline EntityRef LibraryEntityAtCell(int moduleIndex, int cell) {
  Entity* library = GetLibraryEntityByModuleIndex(moduleIndex);
  return library ? CellPropertyRef<EntityRef>(library, cell).Get() : EntityRef();
}
}  // namespace stublibraries

// SpeakLib (21): the speak control, its first property.
inline EntityRef SpeakLibSpeakCtrl() { return stublibraries::LibraryEntityAtCell(21, 0); }
// EffectsLib (22): the effect control, its first property.
inline EntityRef EffectsLibEffectCtrl() { return stublibraries::LibraryEntityAtCell(22, 0); }
// EffectsLib (22): the collision-effect control, its tenth property.
inline EntityRef EffectsLibCollisionEffectCtrl() { return stublibraries::LibraryEntityAtCell(22, 9); }
// EffectsLib (22): the dynamic-objects effect control, by its property id.
inline EntityRef EffectsLibDynamicObjectsCtrl() {
  Entity* library = GetLibraryEntityByModuleIndex(22);
  return library ? NamedPropertyRef<EntityRef>(library, 0xB18AF93Du, true).Get() : EntityRef();
}

// EffectsLib (22, game/effects/effectslib_qrx.h) reached by its members'
// signatures, so that callers reach whatever stands at its index (the kit's
// doubles too): the surface kind (COLLISION_EFFECT_TYPES) of a touched model
// or of its texture, -1 for none; a cast hit copied into a hit record.
namespace effectslibcalls {
// The picture settings, each a number as the settings store it (0.5 default).
const ScriptLibraryMember<void(float)> kSetBrightness{22, "SetBrightness(nValue:number)"};
const ScriptLibraryMember<void(float)> kSetContrast{22, "SetContrast(nValue:number)"};
const ScriptLibraryMember<void(float)> kSetGamma{22, "SetGamma(nValue:number)"};
const ScriptLibraryMember<void(float)> kSetSaturation{22, "SetSaturation(nValue:number)"};
const ScriptLibraryMember<int32_t(PhysicsContactInfo)> kGetEffectPackageBasedOnModel{
    22, "GetEffectPackageBasedOnModel(ContactInfo:physicscontactinfo):integer"};
const ScriptLibraryMember<int32_t(PhysicsContactInfo)> kGetEffectPackageBasedOnTexture{
    22, "GetEffectPackageBasedOnTexture(ContactInfo:physicscontactinfo):integer"};
const ScriptLibraryMember<void(TakeAHitStruct, PhysicsCastHitInfo)> kAddHitInfoToTakeAHitStruct{
    22, "AddHitInfoToTakeAHitStruct(TakeAHitStruct:takeahitstruct,HitInfo:physicscasthitinfo)"};
// A physics contact copied into a hit record.
const ScriptLibraryMember<void(TakeAHitStruct, PhysicsContactInfo)> kAddContactInfoToTakeAHitStruct{
    22, "AddContactInfoToTakeAHitStruct(TakeAHitStruct:takeahitstruct,ContactInfo:physicscontactinfo)"};
}  // namespace effectslibcalls

// --- Properties of modules not written yet that CharacterRoot reads and
// writes, one accessor each; the issue that writes a module replaces its
// accessors with the module's own declarations. A property before which
// every property takes one cell is reached at its cell; the others by id or
// by the name the module will give it.
namespace stubmodules {
template <typename T>
CellPropertyRef<T> AtCell(const EntityRef& entity, int cell) {
  return CellPropertyRef<T>(entity.Get(), cell);
}
}  // namespace stubmodules

// Cloth: its physics blend factor.
const ScriptNamedProperty<float> kClothPhysicsBlendFactor{"physicsBlendFactor:number"};

// A sound effect of a sound package: its sound definition (property 1).
inline CellPropertyRef<EntityRef> SoundEffectDefinition(const EntityRef& s) { return stubmodules::AtCell<EntityRef>(s, 1); }
// A sound effect of a sound package: the effect it fires (property 2).
inline CellPropertyRef<EntityRef> SoundEffectEffect(const EntityRef& s) { return stubmodules::AtCell<EntityRef>(s, 2); }

// TriggerConditionVisibility: its use type (USE_TYPES), its first property.
inline CellPropertyRef<int32_t> TriggerConditionVisibilityUseType(const EntityRef& t) {
  return stubmodules::AtCell<int32_t>(t, 0);
}

// EffectsLib (22): the graphics-effect controllers, its sixth property.
inline ScriptList<EntityRef> EffectsLibGfxEffectList() {
  return CellPropertyRef<ScriptList<EntityRef>>(GetLibraryEntityByModuleIndex(22), 5).Get();
}

// TriggerUseFragment (223): whether the object is frozen (its ninth
// property; the eight before it take one cell each).
inline CellPropertyRef<bool> TriggerUseFragmentIsFrozen(const EntityRef& fragment) {
  return stubmodules::AtCell<bool>(fragment, 8);
}
