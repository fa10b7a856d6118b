/*
 * Polls a multicast socket and turns what arrives into a list of sessions, one for each sender
 * address. Update reads a datagram into the shared receive buffer and hands it to OnAdvertisement,
 * which refreshes a known session or inserts a new one. As in the advertiser, failure is scanning
 * without a socket. Stop leaves the found sessions in place; the next Start clears them.
 */
#include "kernel/network/session/lan/networklansessionscanner.h"

#include <cstring>

#include "kernel/network/networkclock.h"
#include "kernel/network/session/lan/networklansessionadvertiser.h"
#include "libs/adapter/network/networkplatform.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

// A copy of the bytes in memory category 43; null for none.
uint8_t* CopyScannedSessionData(const uint8_t* data, uint32_t size) {
  if (size == 0) return nullptr;
  uint8_t* copy = static_cast<uint8_t*>(TrackedNew(size, kNetworkDataMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT));
  if (copy) std::memcpy(copy, data, size);
  return copy;
}

}  // namespace

NetworkLanSessionScanner::NetworkLanSessionScanner(NetworkClock* clock)
    : m_scanning(0),
      m_socket(nullptr),
      m_receiveAddress(nullptr),
      m_noSender(nullptr),
      m_receiveBufferLength(kReceiveBufferLength),
      m_receiveBuffer(static_cast<uint8_t*>(
          TrackedNew(kReceiveBufferLength, kNetworkMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT))),
      m_nextSessionId(0),
      m_clock(clock ? clock : GetEngineNetworkClock()) {
  NetworkPlatformManager* platform = NetworkPlatformManager::GetInstance();
  if (platform) {
    // Two separate objects with the same blank value: ReceiveFrom writes the sender into the
    // first, while the second stays untouched for comparison.
    m_receiveAddress = platform->CreateAddress("");
    m_noSender = platform->CreateAddress("");
  }
}

NetworkLanSessionScanner::~NetworkLanSessionScanner() {
  Stop();
  delete m_receiveAddress;
  delete m_noSender;
  if (m_receiveBuffer) FreeMem(m_receiveBuffer);
}

void NetworkLanSessionScanner::ReleaseSocket() {
  delete m_socket;
  m_socket = nullptr;
}

void NetworkLanSessionScanner::Start() {
  if (m_scanning) return;
  m_scanning = 1;
  NetworkPlatformManager* platform = NetworkPlatformManager::GetInstance();
  if (platform && m_receiveAddress && m_receiveBuffer) {
    m_socket = platform->CreateUnreliableSocket();
    NetworkAddress* group = platform->CreateAddress(kNetworkLanSessionGroup);
    // A socket outside the group would hear no advertisement, so a failed join counts as a failed
    // start.
    if (m_socket && !m_socket->JoinMulticastGroup(*group)) ReleaseSocket();
    delete group;
  }
  // Runs even when no socket could be opened, so results of an earlier scan do not linger. The id
  // counter is not reset, so ids go on counting from one scan to the next.
  ClearSessions();
}

void NetworkLanSessionScanner::Stop() {
  m_scanning = 0;
  ReleaseSocket();
}

void NetworkLanSessionScanner::Update() {
  if (!m_scanning || HasFailed()) return;
  uint32_t flags = NetworkUnreliableSocket::kSelectRead;
  if (m_socket->Select(&flags, 0) != 0) {
    ReleaseSocket();
    return;
  }
  if ((flags & NetworkUnreliableSocket::kSelectRead) == 0) return;
  // Copies only when the last read left a sender behind; a quiet socket costs no allocation here.
  if (!m_receiveAddress->Equals(*m_noSender)) {
    NetworkAddress* fresh = NetworkPlatformManager::GetInstance()->CopyAddress(*m_noSender);
    if (fresh) {
      delete m_receiveAddress;
      m_receiveAddress = fresh;
    }
  }
  NetworkBuffer buffer = {m_receiveBufferLength, reinterpret_cast<char*>(m_receiveBuffer)};
  const int32_t received = m_socket->ReceiveFrom(m_receiveAddress, &buffer, 1);
  if (received < 0) {
    ReleaseSocket();
    return;
  }
  if (received == 0 && m_receiveAddress->Equals(*m_noSender)) return;
  OnAdvertisement(*m_receiveAddress, m_receiveBuffer, static_cast<uint32_t>(received), m_clock->GetTimeMs());
}

NetworkScannedSession* NetworkLanSessionScanner::FindSession(const NetworkAddress& address) {
  for (SessionMap::Iterator it = m_sessions.begin(); it != m_sessions.end(); ++it) {
    if (it->GetValue()->address->Equals(address)) return it->GetValue();
  }
  return nullptr;
}

void NetworkLanSessionScanner::OnAdvertisement(const NetworkAddress& from, const uint8_t* data, uint32_t size,
                                               uint32_t now) {
  if (size > kReceiveBufferLength) size = kReceiveBufferLength;
  if (NetworkScannedSession* session = FindSession(from)) {
    session->lastSeen = now;
    // Equal sizes reuse the stored block. An unchanged advertisement refreshes only lastSeen, so
    // updated marks a real change of content.
    if (size == session->size) {
      if (size > 0 && std::memcmp(session->data, data, size) != 0) {
        std::memcpy(session->data, data, size);
        session->updated = 1;
      }
      return;
    }
    uint8_t* copy = CopyScannedSessionData(data, size);
    // Out of memory: the old data and size stay together as a valid pair, and only lastSeen has
    // moved on.
    if (size > 0 && !copy) return;
    if (session->data) FreeMem(session->data);
    session->data = copy;
    session->size = size;
    session->updated = 1;
    return;
  }
  NetworkPlatformManager* platform = NetworkPlatformManager::GetInstance();
  NetworkAddress* address = platform ? platform->CopyAddress(from) : nullptr;
  uint8_t* copy = CopyScannedSessionData(data, size);
  // Either allocation may have failed alone, so whichever succeeded is released here. A size of 0
  // with no copy is a valid empty advertisement.
  if (!address || (size > 0 && !copy)) {
    delete address;
    if (copy) FreeMem(copy);
    return;
  }
  // The session takes over the address and the copy, and starts out marked as updated.
  NetworkScannedSession* session = new NetworkScannedSession{address, size, 1, copy, now};
  if (!m_sessions.Insert(m_nextSessionId, session)) {
    FreeSession(session);
    return;
  }
  // Advanced only after a successful insert, so a failed one uses up no id.
  ++m_nextSessionId;
}
