#pragma once
// The render instances of a pivot node: the model classes build a set and
// hand it to the node, which owns it from then on, forwards queries to it
// and deletes it with itself. The set owns its instances.
//
// Flags word: bit 0 the owner is a character; bit 1 an instance of kind 5
// (one with bounds of its own) was added; bits 2-9 the lowest LOD byte of
// the instances added so far (all ones while empty). Bits 10-31 stay set.
#include <cstdint>

#include "libs/toolbox/aabb.h"
#include "libs/toolbox/vec.h"

class Entity;
class MeshBuffer;
class PivotNode;
class RayCast;
struct PivotTransform;

// What the scene graph reads and writes of one render instance; the
// rendering derives its instance classes from it (MeshRI and its family,
// ParticleRI) and fills in the rest of its life.
struct RenderInstance {
  RenderInstance() = default;
  RenderInstance(const RenderInstance&) = delete;
  RenderInstance& operator=(const RenderInstance&) = delete;
  virtual ~RenderInstance() {}

  static constexpr int32_t kKindOwnBounds = 5;
  // Set by no operation of the engine; the helper effect highlights such
  // instances.
  static constexpr uint32_t kFlagMarker = 1u << 24;
  static constexpr uint32_t kFlagConstantAmbient = 1u << 25;
  static constexpr uint32_t kFlagColorTextureBit0 = 1u << 26;
  static constexpr uint32_t kMaterialHidden = 1u << 3;

  int32_t kind = 0;
  MeshBuffer* mesh = nullptr;
  Entity* sheet = nullptr;
  const PivotTransform* transform = nullptr;
  float opacity = 1.0f;
  float terrainAOGradient = 0.0f;
  uint32_t flags = 0;
  uint32_t materialFlags[2] = {0, 0};
  uint16_t pivotWord = 0;  // the pivot index in the low byte
  uint8_t lod = 0;
  AABB bounds;  // used for kind 5 only

  int GetPivotIndex() const { return pivotWord & 0xFF; }
  bool IsHidden() const { return ((materialFlags[0] | materialFlags[1]) & kMaterialHidden) != 0; }
};

class RenderInstanceSet {
public:
  static constexpr int kInstancesCategory = 88;
  static constexpr uint32_t kFlagCharacter = 1u << 0;
  static constexpr uint32_t kFlagOwnBounds = 1u << 1;
  static constexpr int kLodShift = 2;

  explicit RenderInstanceSet(PivotNode* owner = nullptr, bool character = false);
  virtual ~RenderInstanceSet();
  RenderInstanceSet(const RenderInstanceSet&) = delete;
  RenderInstanceSet& operator=(const RenderInstanceSet&) = delete;

  virtual int GetCount() const { return m_instances.Count(); }
  // index is within [0, GetCount()).
  virtual Entity* GetTextureSheet(int index) const { return m_instances[index]->sheet; }
  virtual void SetTextureSheet(int index, Entity* sheet) { SetTextureSheet(m_instances[index], sheet); }
  // Tests every instance the query may hit against it.
  virtual void Submit(RayCast& query, bool force) { SubmitRenderInstances(query, force); }

  // Takes ownership; false (and the instance deleted) when the list cannot
  // grow.
  bool AddRenderInstance(RenderInstance* instance);
  bool AddShadowInstance(RenderInstance* instance);
  // List C: the particle instances of the node's particle system. Their
  // type instances own them; the set never deletes them.
  bool AddParticleInstance(RenderInstance* instance);
  // Removes one entry of list C (the particle system leaving the node).
  void RemoveParticleInstance(RenderInstance* instance);
  // Every instance of lists A and B follows that transform.
  void SetWorldMatrix(const PivotTransform* transform);
  bool IsEmpty() const;
  void SetTextureSheet(RenderInstance* instance, Entity* sheet);
  void SubmitRenderInstances(RayCast& query, bool force);
  // Hands the owner the union of its instances' boxes in model space.
  void UpdateBoundsFromRenderInstances();

  PivotNode* GetOwner() const { return m_owner; }
  RenderInstance* GetInstance(int index) const { return m_instances[index]; }
  RenderInstance* const* GetInstances() const { return m_instances.begin(); }
  int GetInstanceCount() const { return m_instances.Count(); }
  int GetShadowCount() const { return m_shadowInstances.Count(); }
  RenderInstance* GetShadowInstance(int index) const { return m_shadowInstances[index]; }
  int GetParticleCount() const { return m_particleInstances.Count(); }
  RenderInstance* GetParticleInstance(int index) const { return m_particleInstances[index]; }
  uint32_t GetFlags() const { return m_flags; }
  int GetLowestLod() const { return static_cast<int>((m_flags >> kLodShift) & 0xFFu); }
  int16_t GetId() const { return m_id; }

private:
  PivotNode* m_owner;
  int16_t m_id;
  uint32_t m_flags;
  vec<RenderInstance*> m_instances;
  vec<RenderInstance*> m_shadowInstances;
  vec<RenderInstance*> m_particleInstances;
};
