#include "tests/support/fakephysicsscene.h"

FakePhysicsScene::FakePhysicsScene() : m_previous(Physics::SetSceneLink(this)) {}

FakePhysicsScene::~FakePhysicsScene() { Physics::SetSceneLink(m_previous); }

Physics::CollisionNodeLink* FakePhysicsScene::CastToCollisionNode(Entity* entity) {
  auto found = m_nodes.find(entity);
  return found == m_nodes.end() ? nullptr : found->second;
}

void FakePhysicsScene::UpdateNodeRegistration(Entity* owner) { m_registrationCalls.push_back(owner); }

int FakePhysicsScene::Count(const char* call) const {
  int count = 0;
  for (const std::string& recorded : m_calls) count += recorded == call ? 1 : 0;
  return count;
}
