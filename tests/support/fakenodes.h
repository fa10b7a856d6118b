#pragma once
// A recording stand-in for the scene-graph services entities call. It keeps
// real tree links (parent, children in order, local ids through the
// entities themselves) and the class type objects a test registers; it
// records every SetParent and scene-registration call. Installs itself while
// alive.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kernel/script/entity/nodeservices.h"

class FakeNodes : public NodeServices {
public:
  FakeNodes();
  ~FakeNodes() override;

  // Class types the test registered (null: the class does not exist).
  EntityType* m_nodeType = nullptr;
  EntityType* m_folderType = nullptr;
  EntityType* m_sceneNodeType = nullptr;
  EntityType* m_fragmentNodeType = nullptr;
  // The scene's outermost node (null: no scene).
  Entity* m_sceneRoot = nullptr;

  EntityType* GetNodeType() const override { return m_nodeType; }
  EntityType* GetFolderType() const override { return m_folderType; }
  EntityType* GetSceneNodeType() const override { return m_sceneNodeType; }
  EntityType* GetFragmentNodeType() const override { return m_fragmentNodeType; }

  Entity* GetParent(Entity* node) const override;
  Entity* GetFirstChild(Entity* node) const override;
  Entity* GetNextSibling(Entity* node) const override;
  void SetParent(Entity* node, Entity* parent) override;
  void UpdateSceneRegistration(Entity* node) override;
  Entity* FindFragmentNode(Entity* node) const override;
  bool FindByLocalId(Entity* fragment, uint32_t localId, Entity** out) const override;
  Str GetFragmentAssetPath(Entity* fragment) const override;
  Entity* FindSingletonFragment(uint32_t nameHash) const override;
  Entity* GetSceneRoot() const override { return m_sceneRoot; }

  // Test set-up.
  void SetFragmentAssetPath(Entity* fragment, const char* path) { m_fragmentPaths[fragment] = path; }
  void AddSingleton(uint32_t nameHash, Entity* fragment) { m_singletons[nameHash] = fragment; }
  // Drops every link of an entity about to be deleted.
  void Forget(Entity* entity);
  // The flags word of a node (bit 3: created by the node-creating builtins).
  uint32_t GetNodeFlags(Entity* node) const;
  void SetNodeFlags(Entity* node, uint32_t flags) { m_nodeFlags[node] = flags; }

  // What was asked.
  std::vector<std::pair<Entity*, Entity*>> m_setParentCalls;
  std::vector<Entity*> m_registrationCalls;

private:
  bool IsFragment(Entity* entity) const;
  bool SearchBelow(Entity* node, uint32_t localId, Entity** out) const;

  std::map<Entity*, Entity*> m_parents;
  std::map<Entity*, std::vector<Entity*>> m_children;
  std::map<Entity*, std::string> m_fragmentPaths;
  std::map<uint32_t, Entity*> m_singletons;
  std::map<Entity*, uint32_t> m_nodeFlags;
  NodeServices* m_previous;
};
