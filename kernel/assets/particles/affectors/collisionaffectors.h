#pragma once
// Collision affectors: particles bounce off the plane of a named pivot node,
// the terrain of a named terrain node, or the physics scene (ray casts).
// Each sends PARTICLECOLLIDE with the record it pushed back.
#include <cstdint>

#include "kernel/assets/particles/affector.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/str.h"

class Node;

// A node found by its name in the current scene, looked up again when the
// name changes or the node dies.
class ParticleNodeReference {
public:
  ParticleNodeReference() : m_found(false) {}
  // The node named name that accept takes, or null.
  Node* Resolve(const char* name, bool (*accept)(Node*));

private:
  Str m_resolvedName;
  EntityRef m_node;
  bool m_found;
};

class ParticleNodeCollisionAffector : public ParticleAffector {
public:
  explicit ParticleNodeCollisionAffector(EntityType* type)
      : ParticleAffector(type), m_radius(0.5f), m_elasticity(0.8f) {}
  float GetRadius() const { return m_radius; }
  void SetRadius(float v) { m_radius = v; }
  float GetElasticity() const { return m_elasticity; }
  void SetElasticity(float v) { m_elasticity = v; }
  const char* GetNodeRef() const { return m_nodeRef.CStr(); }
  void SetNodeRef(const char* name) { m_nodeRef = name ? name : ""; }

protected:
  // Sends PARTICLECOLLIDE for record of typeInstance.
  void SendCollision(ParticleTypeInstance* typeInstance, ParticleRecord* record);

  float m_radius;
  float m_elasticity;
  Str m_nodeRef;
  ParticleNodeReference m_node;
};

class PlaneCollisionAffector : public ParticleNodeCollisionAffector {
public:
  explicit PlaneCollisionAffector(EntityType* type) : ParticleNodeCollisionAffector(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(PlaneCollisionAffector)); }
  void Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) override;
  static EntityType* s_type;
};

class TerrainCollisionAffector : public ParticleNodeCollisionAffector {
public:
  explicit TerrainCollisionAffector(EntityType* type) : ParticleNodeCollisionAffector(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(TerrainCollisionAffector)); }
  void Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) override;
  static EntityType* s_type;
};

// Ray casts through the physics system's closest-hit query; main thread only.
class GeometryCollisionAffector : public ParticleAffector {
public:
  explicit GeometryCollisionAffector(EntityType* type);
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(GeometryCollisionAffector)); }
  bool IsThreadSafe() const override { return false; }
  void Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) override;
  float GetRadius() const { return m_radius; }
  void SetRadius(float v) { m_radius = v < 0.01f ? 0.01f : v; }
  float GetElasticity() const { return m_elasticity; }
  void SetElasticity(float v) { m_elasticity = v < 0.0f ? 0.0f : v; }
  float GetFriction() const { return m_friction; }
  void SetFriction(float v) { m_friction = v < 0.0f ? 0.0f : v; }
  int32_t GetCollisionMask() const { return m_collisionMask; }
  void SetCollisionMask(int32_t v) { m_collisionMask = v; }
  bool GetAlignToCollisionNormal() const { return m_alignToNormal; }
  void SetAlignToCollisionNormal(bool v) { m_alignToNormal = v; }
  float GetSafetyRadius() const { return m_safetyRadius; }
  void SetSafetyRadius(float v) { m_safetyRadius = v < 0.0f ? 0.0f : v; }
  bool GetDieOnImpact() const { return m_dieOnImpact; }
  void SetDieOnImpact(bool v) { m_dieOnImpact = v; }
  static EntityType* s_type;

private:
  // Closest hit of the ray from..to; false without one.
  bool Cast(const Vector& from, const Vector& to, Vector* point, Vector* normal) const;
  // The three probes around hit point h with normal n along ray direction u.
  bool ProbesAgree(const Vector& h, const Vector& n, const Vector& u) const;
  void Respond(ParticleTypeInstance* typeInstance, ParticleRecord& p, const Vector& h, const Vector& n, float dt);

  float m_radius;
  float m_elasticity;
  float m_friction;
  int32_t m_collisionMask;
  bool m_alignToNormal;
  float m_safetyRadius;
  bool m_dieOnImpact;
};

void RegisterParticleCollisionTypes();
void UnregisterParticleCollisionTypes();
