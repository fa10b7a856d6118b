/*
 * Creates, reads, changes and releases rigid-scene materials that callers know by a 64-bit id. The
 * registry maps each id to a PhysX material index, and Find turns that index into the scene's
 * material on every call, so no material pointer is held between calls. Creation makes the
 * material first and registers its index second, while release looks the material up before it
 * drops the id, because the lookup goes through the registry entry.
 */
#include "kernel/collision/physx/physx_pivotmaterials.h"

#include "kernel/collision/physx/physx_physicssystem.h"

namespace Physics {

NxMaterial* PivotSheetMaterials::Find(int64_t id) const {
  NxScene* scene = m_system.GetScene(kRigidScene);
  const uint16_t* index = m_system.GetMaterials().Find(id);
  return scene && index ? scene->getMaterialFromIndex(*index) : nullptr;
}

bool PivotSheetMaterials::CreateMaterial(int64_t id, const PivotMaterialDesc& desc) {
  NxScene* scene = m_system.GetScene(kRigidScene);
  if (!scene || m_system.GetMaterials().Find(id)) return false;
  NxMaterialDesc nx;
  nx.dynamicFriction = desc.dynamicFriction;
  nx.staticFriction = desc.staticFriction;
  nx.restitution = desc.restitution;
  nx.frictionCombineMode = static_cast<NxCombineMode>(desc.frictionCombineMode);
  nx.restitutionCombineMode = static_cast<NxCombineMode>(desc.restitutionCombineMode);
  NxMaterial* material = scene->createMaterial(nx);
  if (!material) return false;
  // If the id cannot be registered, the new material is released again, since no id would lead to
  // it.
  if (m_system.GetMaterials().Register(id, material->getMaterialIndex())) return true;
  scene->releaseMaterial(*material);
  return false;
}

bool PivotSheetMaterials::HasMaterial(int64_t id) const { return Find(id) != nullptr; }

bool PivotSheetMaterials::GetMaterialDesc(int64_t id, PivotMaterialDesc* out) const {
  const NxMaterial* material = Find(id);
  if (!material) return false;
  out->dynamicFriction = material->getDynamicFriction();
  out->staticFriction = material->getStaticFriction();
  out->restitution = material->getRestitution();
  out->frictionCombineMode = material->getFrictionCombineMode();
  out->restitutionCombineMode = material->getRestitutionCombineMode();
  return true;
}

void PivotSheetMaterials::SetFriction(int64_t id, float dynamicFriction, float staticFriction) {
  if (NxMaterial* material = Find(id)) {
    material->setDynamicFriction(dynamicFriction);
    material->setStaticFriction(staticFriction);
  }
}

void PivotSheetMaterials::SetRestitution(int64_t id, float restitution) {
  if (NxMaterial* material = Find(id)) material->setRestitution(restitution);
}

// An id without a material yields 0, which in PhysX is the index of the scene's default material.
uint16_t PivotSheetMaterials::GetMaterialIndex(int64_t id) const {
  const NxMaterial* material = Find(id);
  return material ? material->getMaterialIndex() : 0;
}

bool PivotSheetMaterials::RekeyMaterial(int64_t oldId, int64_t newId) {
  MaterialRegistry& registry = m_system.GetMaterials();
  const uint16_t* index = registry.Find(oldId);
  if (!index || registry.Find(newId)) return false;
  // Copied so that the value does not depend on the pointer staying valid across Register. The new
  // id goes in before the old one is removed, so a failed Register leaves the old id working.
  const uint16_t value = *index;
  if (!registry.Register(newId, value)) return false;
  registry.Remove(oldId);
  return true;
}

void PivotSheetMaterials::ReleaseMaterial(int64_t id) {
  NxMaterial* material = Find(id);
  m_system.GetMaterials().Remove(id);
  if (material) m_system.GetScene(kRigidScene)->releaseMaterial(*material);
}

}  // namespace Physics
