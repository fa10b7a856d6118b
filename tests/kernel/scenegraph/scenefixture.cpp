/*
 * Starts the script runtime, then the scene-graph types, then a fake scene with its two spatial
 * trees, and takes them down in the reverse order once the nodes still listed in m_roots are
 * deleted.
 */
#include "tests/kernel/scenegraph/scenefixture.h"

#include <algorithm>

#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "tests/support/testscriptruntime.h"

void SceneFixture::SetUp() {
  OpenTestScriptRuntime(&m_types, &m_registry);
  RegisterSceneGraphTypes();
  m_scene = new FakeScene();
  m_scene->m_tree.Create(AABB(Vector4(-640, -200, -640, 0), Vector4(640, 200, 640, 0)), 7);
  m_scene->m_occluderTree.Create(AABB(Vector4(-640, -200, -640, 0), Vector4(640, 200, 640, 0)), 6);
}

void SceneFixture::Delete(Node* node) {
  // The pointer leaves m_roots before the entity dies, or teardown would reach it again.
  m_roots.erase(std::remove(m_roots.begin(), m_roots.end(), node), m_roots.end());
  DeleteEntity(node);
}

void SceneFixture::TearDown() {
  DeleteAllNodes();
  delete m_scene;
  UnregisterSceneGraphTypes();
  CloseTestScriptRuntime(&m_types, &m_registry);
}

void SceneFixture::DeleteAllNodes() {
  // Newest roots go first, and the vector is cleared only after the walk.
  for (auto it = m_roots.rbegin(); it != m_roots.rend(); ++it) {
    // A root may have been given a parent since; its parent deletes it.
    if (!(*it)->GetParent()) DeleteEntity(*it);
  }
  m_roots.clear();
}
