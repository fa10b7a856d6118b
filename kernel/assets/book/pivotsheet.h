#pragma once
// A physics material: friction, restitution and a collision mask. Each
// pivot sheet makes one material in the physics system (friction combined
// by multiplying, restitution by averaging) keyed under its unique id; the
// setters change the material and tell the users (codes 3, 4, 5).
//
// A clone carries its source's id: the key is taken, so the clone's own
// material stays under the key it was made with, and lookups by the shared
// id find the source's. A sheet releases only the material it made.
#include <cstdint>

#include "kernel/assets/book/sheet.h"

class PivotSheet : public Sheet {
public:
  explicit PivotSheet(EntityType* type);
  // Releases the material it made.
  ~PivotSheet() override;

  int32_t GetSize() const override;
  // Moves the sheet's material to the new key (refused when the key is
  // taken: the material stays under its old key).
  void OnUniqueIDChanged(int64_t oldId) override;
  // Codes 0, 3, 4 and 5 to node, or to every user when node is null.
  void NotifyUser(Node* node) override;

  float GetFriction() const { return m_friction; }
  void SetFriction(float friction);
  float GetRestitution() const { return m_restitution; }
  void SetRestitution(float restitution);
  uint32_t GetCollisionMask() const { return m_collisionMask; }
  void SetCollisionMask(uint32_t mask);

  // The material keyed under the sheet's unique id.
  bool HasMaterial() const;
  // Its index (the one shapes carry); 0 without a material.
  uint16_t GetMaterialIndex() const;
  // True while the sheet holds a material it made (under MaterialKey).
  bool OwnsMaterial() const { return m_ownsMaterial != 0; }
  int64_t GetMaterialKey() const { return m_materialKey; }

  static EntityType* s_type;
  static Entity* Create(int argument, EntityType* type);
  // "PivotSheet" with base "Sheet": "friction", "restitution",
  // "collisionMask". Registers "Sheet" first when needed.
  static EntityType* Register();
  static void Unregister();

private:
  float m_restitution;
  float m_friction;
  uint32_t m_collisionMask;
  int64_t m_materialKey;
  uint8_t m_ownsMaterial;
};

// The pivot sheet when the entity is one, else null.
PivotSheet* CastToPivotSheet(Entity* entity);
