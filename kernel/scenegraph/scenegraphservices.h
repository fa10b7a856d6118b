#pragma once
// The scene graph behind the script runtime's NodeServices: entities and the
// entity registry reach real nodes through it. RegisterSceneGraphTypes
// registers the node types and installs the services.
#include "kernel/script/entity/nodeservices.h"

class SceneGraphNodeServices : public NodeServices {
public:
  EntityType* GetNodeType() const override;
  EntityType* GetFolderType() const override;
  // The scene root and fragment node classes, once registered ("SceneNode",
  // "FragmentNode"); null before.
  EntityType* GetSceneNodeType() const override;
  EntityType* GetFragmentNodeType() const override;

  Entity* GetParent(Entity* node) const override;
  Entity* GetFirstChild(Entity* node) const override;
  Entity* GetNextSibling(Entity* node) const override;
  // Links by sibling order: a node of order 0 lands after the children of
  // order 0 already there.
  void SetParent(Entity* node, Entity* parent) override;
  void UpdateSceneRegistration(Entity* node) override;
  Entity* FindFragmentNode(Entity* node) const override;
  bool FindByLocalId(Entity* fragment, uint32_t localId, Entity** out) const override;
  bool FindAppliedLocal(Entity* owner, uint32_t localId, Entity** out) const override;
  // The fragment's path ("" for a node without one) and the fragment node
  // registered under a singleton name hash (null when none).
  Str GetFragmentAssetPath(Entity* fragment) const override;
  Str GetFragmentDisplayName(Entity* fragment) const override;
  Entity* FindSingletonFragment(uint32_t nameHash) const override;
  Entity* GetSceneRoot() const override;
};

// Registers every node type of this library (once) and installs the node
// services; the unregistering counterpart removes both.
void RegisterSceneGraphTypes();
void UnregisterSceneGraphTypes();
