#pragma once
// Brings up the registries, the "Entity" type and the scene-graph types with
// a fake current scene, and tears them down again.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/nodeservices.h"
#include "tests/support/fakescene.h"

class DataTypeRegistry;
class EntityRegistry;

class SceneFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Creates through the type's factory; deleted at teardown unless deleted
  // before (with Delete) or owned by a parent that is.
  template <typename T>
  T* Make(EntityType* type, Node* parent = nullptr) {
    T* node = static_cast<T*>(type->CreateInstance(0));
    if (parent) node->SetParent(parent);
    else m_roots.push_back(node);
    return node;
  }
  void Delete(Node* node);
  // Deletes every node made (derived test types go after this, before
  // the scene-graph types).
  void DeleteAllNodes();

  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_registry = nullptr;
  FakeScene* m_scene = nullptr;
  std::vector<Node*> m_roots;
};
