#pragma once
// What nodes ask of the current scene: the update set, the play mode, the
// frame clock and the pivot tree. The scene root installs itself as the
// current scene while it exists; without one the update-set operations do
// nothing and nodes keep no spatial-tree entries.
#include "kernel/scenegraph/spatialtree.h"

class Node;
class PivotNode;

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
};

SceneServices* GetCurrentScene();
// Returns the previous scene.
SceneServices* SetCurrentScene(SceneServices* scene);
