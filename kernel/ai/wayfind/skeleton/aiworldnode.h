#pragma once
// The scene node that brings one AI world into a scene. It names the AI
// path-data asset, whose world is made when play starts; it steps that
// world in the engine update's second pass (also while stopped or paused),
// keeps a pool of 34 ready middleware entities ("AICharacter<n>") that it
// lends to the brain nodes, and answers the scripts' path-data queries
// (CanGo, TraceLine, IsInsideMesh) on the first hierarchical database's
// navigation meshes.
//
// The most recently activated world node is the current one: brain nodes,
// fake targets and the middleware's ray tests (its collision masks) read
// it. Nodes that need a middleware entity register in the AI node registry
// and get their entity when a world node activates. While a world node is
// current, the scene graph's SceneAIWorld reaches the middleware through it.
#include <cstdint>

#include "kernel/assets/ai/aiasset.h"
#include "kernel/assets/assetref.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/interface/listtype.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

namespace Nav {
class CEntity;
class CMultipleMeshesWrapper;
class CWorld;
}  // namespace Nav

class AIWorldNode : public Node, public AIAssetWorldNode {
public:
  static constexpr int kEntityPoolSize = 34;
  static constexpr int kMemoryCategory = 74;

  explicit AIWorldNode(EntityType* type);
  // Destroys the pool, stops being current, releases the world, empties the
  // AI node registry.
  ~AIWorldNode() override;

  // --- Entity, Node.
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(AIWorldNode)); }
  bool UpdatesAfterMidFrame() const override { return true; }
  // Steps the asset's world by the node's frame time.
  void Update() override;
  bool WantsUpdate() const override { return true; }
  bool UpdatesWhenStopped() const override { return true; }
  // Has the asset create its world, then activates.
  void OnScenePlay() override;
  void OnNotify(Entity*, int) override {}

  // --- AIAssetWorldNode: the asset's world exists / is about to go.
  void CreateAIEntities() override { Activate(); }
  void RemoveAIEntities() override { DestroyEntityPool(); }

  // ---- the world
  Nav::CWorld* GetWorld() const;
  AIAsset* GetAsset() const { return m_asset.Get(); }
  // Becomes current; with a world, fills the pool and gives every
  // registered node its entity.
  void Activate();
  void MakeCurrent();
  void CreateEntityPool();
  void DestroyEntityPool();
  // Pops the last pooled entity for node and adds it to the world; null
  // (and "No more entities available") when the pool is empty.
  Nav::CEntity* AcquireAIEntity(Entity* node);
  // Takes the entity out of the world and back into the pool.
  void ReleaseAIEntity(Nav::CEntity* entity);
  int GetPoolCount() const { return m_entityPool.Count(); }
  Nav::CEntity* GetPoolEntity(int index) const { return m_entityPool[index]; }

  // The static path object node of a 1-based id; null (with a log line)
  // outside the list.
  Entity* GetStaticPathObject(int32_t id) const;

  // ---- path-data queries, engine frame
  bool CanGo(const Vector& from, const Vector& to, float number) const;
  Vector TraceLine(const Vector& from, const Vector& to, float number) const;
  bool IsInsideMesh(const Vector& point) const;
  bool IsPathDataValid() const;

  // ---- properties
  const char* GetAIWorldAssetName() const;
  // An empty name changes nothing.
  void SetAIWorldAssetName(const char* name);
  int32_t GetCollisionMask() const { return m_collisionMask; }
  void SetCollisionMask(int32_t mask);
  int32_t GetNodeCollisionMask() const { return m_nodeCollisionMask; }
  void SetNodeCollisionMask(int32_t mask);
  ListStorage* GetStaticPathObjectsAsProperty() { return &m_staticPathObjects; }
  // Copies the list's entities (the list stays the caller's).
  void SetStaticPathObjectsAsProperty(const ListStorage* list);

  static EntityType* s_type;

  // The path-data generation parameters, in property order.
  int32_t m_collisionMask;
  int32_t m_nodeCollisionMask;
  uint8_t m_useCollisionMasksForMapBuilder;
  float m_groundSlopeMax;
  float m_groundSlopeMin;
  float m_holeMax;
  float m_entityHeight;
  float m_entityRadius;
  float m_pitch;
  float m_stepMax;
  float m_stepLength;
  float m_graphAccuracy;
  int32_t m_nbSectors;
  float m_distEdgeMax;

private:
  // The first hierarchical database's meshes; null without.
  Nav::CMultipleMeshesWrapper* GetMeshes() const;
  // Logs each sector of the hierarchical databases that could not be
  // loaded, once: its floor has no paths.
  void ReportFailedSectors();

  AssetRef<AIAsset> m_asset;
  ListStorage m_staticPathObjects;
  vec<Nav::CEntity*> m_entityPool;
  // The sectors reported: database index in the high word, record index in
  // the low one.
  vec<uint64_t> m_reportedSectors;
};

AIWorldNode* CastToAIWorldNode(Entity* entity);

// The current AI world node; null when none.
AIWorldNode* GetCurrentAIWorldNode();

// The AI node registry: nodes that take a middleware entity when a world
// node activates (brain nodes, fake targets, dynamic-obstacle collision
// nodes). Emptied when any world node is destroyed.
void RegisterAINode(Entity* node);
int GetAINodeRegistryCount();

// How an activating world node gives a registered node of a kind its
// entity; the brain-node and fake-target registrations install theirs (the
// type test walks the script type's bases).
enum AINodeKind { AI_NODE_BRAIN = 0, AI_NODE_FAKE_TARGET = 1, AI_NODE_KIND_COUNT = 2 };
typedef void (*AINodeEntityMaker)(Entity* node);
void SetAINodeKind(AINodeKind kind, EntityType* type, AINodeEntityMaker maker);
// True when the entity's script type is the kind's or derives from it.
bool IsAINodeOfKind(Entity* entity, AINodeKind kind);

// Registers the "AIWorldNode" type (once); RegisterAINodeTypes
// (airegistration.h) registers it in its place.
EntityType* RegisterAIWorldNodeType();
void UnregisterAIWorldNodeType();

namespace WayfindSkel {
// Every AI world node's asset releases its world, then the kernel ends.
void ShutdownAI();
}  // namespace WayfindSkel
