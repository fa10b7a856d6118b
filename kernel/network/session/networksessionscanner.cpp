/*
 * Keeps the found sessions, each a heap object whose address and data buffer are released with it,
 * in a map of raw pointers keyed by id.
 */
#include "kernel/network/session/networksessionscanner.h"

#include "kernel/network/networkclock.h"
#include "libs/adapter/network/networkplatform.h"
#include "libs/memory/memorymanager.h"

namespace {
const uint32_t kScannedSessionBuckets = 101;
}  // namespace

NetworkSessionScanner::NetworkSessionScanner()
    : m_sessions(kNetworkMemoryCategory, ALLOCATOR_DEFAULT, kScannedSessionBuckets) {}

NetworkSessionScanner::~NetworkSessionScanner() { ClearSessions(); }

void NetworkSessionScanner::FreeSession(NetworkScannedSession* session) {
  delete session->address;
  if (session->data) FreeMem(session->data);
  delete session;
}

void NetworkSessionScanner::ClearSessions() {
  // The sessions are freed through the map's own pointers, so the map can be emptied only
  // afterwards.
  for (SessionMap::Iterator it = m_sessions.begin(); it != m_sessions.end(); ++it) FreeSession(it->GetValue());
  m_sessions.Clear();
}

bool NetworkSessionScanner::RemoveSession(uint32_t id) {
  NetworkScannedSession* session = nullptr;
  if (!m_sessions.TryGet(id, &session)) return false;
  // Unlinked before it is freed, so the map never holds a dangling pointer.
  m_sessions.Remove(id);
  FreeSession(session);
  return true;
}
