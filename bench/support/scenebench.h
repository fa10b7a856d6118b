#pragma once
// The current scene of a benchmark: a root node to find nodes under, no
// update set, no spatial trees.
#include "kernel/scenegraph/scene.h"

class BenchScene : public SceneServices {
public:
  Node* GetSceneRoot() override { return root; }
  void RegisterNode(Node*) override {}
  void UnregisterNode(Node*) override {}
  int GetPlayMode() const override { return 1; }
  void UseRealtimeClock(bool) override {}
  SpatialTree<PivotNode>* GetPivotTree() override { return nullptr; }
  SpatialTree<SceneOccluder>* GetOccluderTree() override { return nullptr; }
  Node* root = nullptr;
};
