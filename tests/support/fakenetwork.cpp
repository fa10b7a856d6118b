/*
 * Logs replication calls and, while in a session, turns them into queue entries; the queue is a
 * set, so a repeated change adds nothing.
 */
#include "tests/support/fakenetwork.h"

FakeNetwork::FakeNetwork() : m_previous(SetNetworkReplication(this)) {}

FakeNetwork::~FakeNetwork() { SetNetworkReplication(m_previous); }

void FakeNetwork::AddReplication(uint32_t receiverWord, Entity* entity, int32_t propertyId) {
  m_addCalls.emplace_back(receiverWord, entity, propertyId);
  if (m_inSession) m_queue.emplace(receiverWord, entity, propertyId);
}

void FakeNetwork::MarkPropertyChanged(Entity* entity, int32_t propertyId) {
  m_changedCalls.emplace_back(entity, propertyId);
  if (!m_inSession) return;
  int count = 0;
  // One change fans out to an entry for each distinct receiver word.
  const uint32_t* receivers = GetReplicationReceivers(entity, propertyId, &count);
  for (int i = 0; i < count; ++i) m_queue.emplace(receivers[i], entity, propertyId);
}
