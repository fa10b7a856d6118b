/*
 * Keeps its own copy of the session data and multicasts it from Update whenever the interval has
 * passed and the socket can take a datagram. Start makes the copy and opens the socket; Stop
 * closes the socket but leaves the copy for the next Start or the destructor to free. Failure has
 * no flag of its own: it is the state of advertising without a socket, so an error path only has
 * to release the socket.
 */
#include "kernel/network/session/lan/networklansessionadvertiser.h"

#include <cstring>

#include "kernel/network/networkclock.h"
#include "libs/adapter/network/networkplatform.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

const char* const kNetworkLanSessionGroup = "234.6.7.8:9001";

NetworkLanSessionAdvertiser::NetworkLanSessionAdvertiser(NetworkClock* clock)
    : m_advertising(0),
      m_socket(nullptr),
      m_groupAddress(nullptr),
      m_lastSendTime(0),
      m_data(nullptr),
      m_size(0),
      m_clock(clock ? clock : GetEngineNetworkClock()) {}

NetworkLanSessionAdvertiser::~NetworkLanSessionAdvertiser() {
  Stop();
  if (m_data) FreeMem(m_data);
}

void NetworkLanSessionAdvertiser::ReleaseSocket() {
  delete m_socket;
  m_socket = nullptr;
}

void NetworkLanSessionAdvertiser::Start(const void* data, uint32_t size) {
  // Ignored while advertising, even after a failure: new data or a retry needs Stop first.
  if (m_advertising) return;
  if (size > kMaxSessionData) {
    FormLogLine("[Network] Session data is not allowed to be more than %d bytes.", static_cast<int>(kMaxSessionData));
    size = kMaxSessionData;
  }
  m_advertising = 1;
  if (m_data) FreeMem(m_data);
  m_data = nullptr;
  m_size = size;
  if (size > 0) {
    m_data = static_cast<uint8_t*>(TrackedNew(size, kNetworkMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT));
    if (m_data) {
      std::memcpy(m_data, data, size);
    } else {
      // Keeps the size in step with the null pointer, so the advertisement goes out empty.
      m_size = 0;
    }
  }
  NetworkPlatformManager* platform = NetworkPlatformManager::GetInstance();
  if (!platform) return;
  m_socket = platform->CreateUnreliableSocket();
  // Both before the first send: the advertisement stays on the local
  // network and does not come back to this host.
  if (m_socket && (!m_socket->SetMulticastLoopback(false) || !m_socket->SetMulticastTTL(1))) ReleaseSocket();
  m_groupAddress = platform->CreateAddress(kNetworkLanSessionGroup);
}

void NetworkLanSessionAdvertiser::Update() {
  if (!m_advertising || HasFailed()) return;
  const uint32_t now = m_clock->GetTimeMs();
  // A distance of exactly 500 still waits; 501 goes on.
  if (NetworkTimeDistance(now, m_lastSendTime) <= kAdvertiseIntervalMs) return;
  uint32_t flags = NetworkUnreliableSocket::kSelectWrite;
  if (m_socket->Select(&flags, 0) != 0) {
    ReleaseSocket();
    return;
  }
  if ((flags & NetworkUnreliableSocket::kSelectWrite) == 0) return;
  // Set only once the socket is writable, so a busy socket is tried again on the next Update
  // instead of an interval later.
  m_lastSendTime = now;
  NetworkBuffer piece = {m_size, reinterpret_cast<char*>(m_data)};
  if (m_socket->SendTo(*m_groupAddress, &piece, 1) < 0) ReleaseSocket();
}

void NetworkLanSessionAdvertiser::Stop() {
  m_advertising = 0;
  ReleaseSocket();
  delete m_groupAddress;
  m_groupAddress = nullptr;
}
