#pragma once
// What nodes ask of the current scene: the update set, the play mode, the
// frame clock, the pivot tree and the occluder tree. The scene root installs
// itself as the current scene while it exists; without one the update-set
// operations do nothing and nodes keep no spatial-tree entries.
#include <cstdint>

#include "kernel/scenegraph/spatialtree.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/vec.h"

class Entity;
class Node;
class PivotNode;

// A model's occluder, kept in the scene's second tree: the model's world
// box and matrix as of its last move, and whether the model is disabled.
struct SceneOccluder {
  static constexpr float kViewDistance = 57312.0f;
  int32_t kind = 0;
  Entity* model = nullptr;
  AABB box;
  Matrix44 world;
  int16_t treeIndex = -1;  // -1 not in the tree, -2 outside it
  uint8_t disabled = 0;
  const AABB& GetWorldBounds() const { return box; }
  float GetClampedMaxViewDistance() const { return kViewDistance; }
  int16_t GetSpatialTreeIndex() const { return treeIndex; }
  void SetSpatialTreeIndex(int16_t index) { treeIndex = index; }
  bool CastsShadow() const { return false; }
  bool HasPivotMeshData() const { return false; }
  template <class Query>
  void SubmitRenderInstances(Query&, bool) {}
};

class SceneServices {
public:
  virtual ~SceneServices() {}

  // The scene root node (its transform never applies to its children).
  virtual Node* GetSceneRoot() = 0;
  // Idempotent; adding starts the node's update, removing stops it
  // (Node::StartUpdate / Node::StopUpdate).
  virtual void RegisterNode(Node* node) = 0;
  virtual void UnregisterNode(Node* node) = 0;
  // 0 playing; anything else is stopped or paused.
  virtual int GetPlayMode() const = 0;
  // The frame clock's current time and frame time take the real-time values
  // (true) or the scaled ones (false).
  virtual void UseRealtimeClock(bool realtime) = 0;
  virtual SpatialTree<PivotNode>* GetPivotTree() = 0;
  // Null when the scene keeps no occluders.
  virtual SpatialTree<SceneOccluder>* GetOccluderTree() = 0;
};

SceneServices* GetCurrentScene();
// Returns the previous scene.
SceneServices* SetCurrentScene(SceneServices* scene);

// Entity id paths name a node by the local ids of its ancestors below the
// scene root and of itself, the topmost first; they are how replicated
// values and remote calls name their node on another machine, whose scene
// was loaded from the same files.
void GetEntityIdPath(Node* node, vec<uint32_t>* path);
// Walks the ids from the scene root down, each a child (found without
// entering nested fragment nodes) of the node before; null when a step
// finds nothing or there is no scene root.
Node* ResolveEntityIdPath(const uint32_t* ids, int count);
