/*
 * Answers scene queries from the entities a test declared as collision nodes, and logs what it is
 * asked to do.
 */
#include "tests/support/fakephysicsscene.h"

#include "tests/support/fakecollisionnode.h"

FakePhysicsScene::FakePhysicsScene() : m_previous(Physics::SetSceneLink(this)) {}

FakePhysicsScene::~FakePhysicsScene() { Physics::SetSceneLink(m_previous); }

Physics::CollisionNodeLink* FakePhysicsScene::CastToCollisionNode(Entity* entity) {
  auto found = m_nodes.find(entity);
  return found == m_nodes.end() ? nullptr : found->second;
}

void FakePhysicsScene::UpdateNodeRegistration(Entity* owner) { m_registrationCalls.push_back(owner); }

int FakePhysicsScene::Count(const char* call) const {
  int count = 0;
  // Compares the text, so the whole recorded string must match.
  for (const std::string& recorded : m_calls) count += recorded == call ? 1 : 0;
  return count;
}

bool FakePhysicsScene::GetCapsuleNode(Entity* entity, float& width, float& height, Vector& worldPosition) {
  auto found = m_nodes.find(entity);
  if (found == m_nodes.end()) return false;
  // A declared node may be another kind of link, so the cast can give null; the outputs are
  // written only once all checks pass.
  FakeCollisionNode* node = dynamic_cast<FakeCollisionNode*>(found->second);
  if (!node || !node->m_capsule) return false;
  width = node->m_width;
  height = node->m_height;
  worldPosition = node->m_position;
  return true;
}
