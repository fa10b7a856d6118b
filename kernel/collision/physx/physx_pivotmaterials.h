#pragma once
// The pivot-sheet materials of the physics system: made in the rigid-body
// scene, keyed by the sheets' 64-bit ids in the material registry, reached
// through the registry's index each time (a scene reset makes them anew).
// The physics system installs it while it lives.
#include "kernel/scenegraph/collisionservices.h"

namespace Physics {

class PhysicsSystem;

class PivotSheetMaterials : public ScenePivotMaterials {
public:
  explicit PivotSheetMaterials(PhysicsSystem& system) : m_system(system) {}
  bool CreateMaterial(int64_t id, const PivotMaterialDesc& desc) override;
  bool HasMaterial(int64_t id) const override;
  bool GetMaterialDesc(int64_t id, PivotMaterialDesc* out) const override;
  void SetFriction(int64_t id, float dynamicFriction, float staticFriction) override;
  void SetRestitution(int64_t id, float restitution) override;
  uint16_t GetMaterialIndex(int64_t id) const override;
  bool RekeyMaterial(int64_t oldId, int64_t newId) override;
  void ReleaseMaterial(int64_t id) override;

private:
  NxMaterial* Find(int64_t id) const;

  PhysicsSystem& m_system;
};

}  // namespace Physics
