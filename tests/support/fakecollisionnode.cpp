/*
 * Registers a fake entity type on demand and records the calls made on its nodes. Create goes
 * through RegisterType, so the type exists before the first instance is made. The recording
 * methods append to vectors that a test reads afterwards.
 */
#include "tests/support/fakecollisionnode.h"

#include "kernel/script/entity/entitytype.h"
#include "platform/win32/thread.h"

EntityType* FakeCollisionNode::s_type = nullptr;

namespace {
Entity* FakeCollisionNodeFactory(int, EntityType* type) { return new FakeCollisionNode(type); }
}  // namespace

EntityType* FakeCollisionNode::RegisterType() {
  if (s_type) return s_type;
  s_type = new EntityType("FakeCollisionNode", g_entityType);
  s_type->SetFactory(FakeCollisionNodeFactory);
  s_type->Finalize();
  return s_type;
}

void FakeCollisionNode::UnregisterType() {
  delete s_type;
  s_type = nullptr;
}

FakeCollisionNode* FakeCollisionNode::Create() {
  return static_cast<FakeCollisionNode*>(RegisterType()->CreateInstance(0));
}

void FakeCollisionNode::SyncTransformFromPhysics() {
  // Nothing here updates m_lastSyncFrame, so two calls without SetLastSyncFrame between them
  // record the same frame, -1 at first.
  m_syncFramesBefore.push_back(m_lastSyncFrame);
  m_syncThreads.push_back(GetCurrentThreadId());
}

void FakeCollisionNode::AddContactPointInfo(const Physics::ContactInfo& info) {
  m_records.push_back(info);
  m_recordThreads.push_back(GetCurrentThreadId());
}

void FakeCollisionNode::SetWorldPosAndOrient(const Vector& position, const Quat& orientation, int flags) {
  m_placements.push_back({position, orientation, flags});
  m_position = position;
}
