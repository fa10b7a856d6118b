/*
 * Wraps a real network platform so that tests can observe and steer its traffic. The platform
 * wraps each new real socket in a TestSocket, which enters itself in the platform's list and
 * leaves it on destruction, so the platform must outlive its sockets. A send is recorded first,
 * then may be failed, dropped, captured or put through the loss model before it reaches the real
 * socket. DeliverCaptured moves captured datagrams by hand, while PumpHostsUntil uses the count of
 * real sends to choose between waiting and advancing the clock.
 */
#include "tests/kernel/network/networktestplatform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

TestSocket::TestSocket(TestNetworkPlatform* platform, NetworkUnreliableSocket* inner)
    : m_platform(platform), m_inner(inner), m_random(1) {
  // Appending keeps creation order, which GetLastSocket relies on.
  m_platform->m_sockets.push_back(this);
}

// Datagrams still held back are freed without being sent. The wrapper owns the inner socket and
// deletes it.
TestSocket::~TestSocket() {
  for (auto& held : m_held) delete held.first;
  auto& sockets = m_platform->m_sockets;
  sockets.erase(std::remove(sockets.begin(), sockets.end(), this), sockets.end());
  delete m_inner;
}

// FindSocket compares the wrapper's own address, so this must run after each call that may change
// the inner one, as Bind and JoinMulticastGroup do.
void TestSocket::CopyLocalAddress() {
  delete m_localAddress;
  m_localAddress = m_inner->GetLocalAddress() ? m_platform->CopyAddress(*m_inner->GetLocalAddress()) : nullptr;
}

bool TestSocket::Bind(NetworkAddress*& address) {
  calls.push_back(std::string("Bind ") + (address ? address->GetText().CStr() : "?"));
  // The flag belongs to the platform, so whichever socket binds next uses it up. The address is
  // deleted and set to null for the caller, and the attempt is already in the call record.
  if (m_platform->failNextBind) {
    m_platform->failNextBind = false;
    delete address;
    address = nullptr;
    return false;
  }
  const bool bound = m_inner->Bind(address);
  CopyLocalAddress();
  return bound;
}

int32_t TestSocket::Select(uint32_t* flags, int32_t timeoutMs) {
  if (failSelects > 0) {
    --failSelects;
    return -1;
  }
  // Only calls that ask for write use up the count. Read and write together still ask the inner
  // socket about read; write alone returns 0 at once, without waiting for the timeout.
  if (unwritableSelects > 0 && (*flags & kSelectWrite)) {
    --unwritableSelects;
    *flags &= ~static_cast<uint32_t>(kSelectWrite);
    if (*flags == 0) return 0;
  }
  return m_inner->Select(flags, timeoutMs);
}

void TestSocket::SendRaw(const NetworkAddress& to, const std::vector<uint8_t>& bytes) {
  NetworkBuffer piece = {static_cast<uint32_t>(bytes.size()), reinterpret_cast<char*>(const_cast<uint8_t*>(bytes.data()))};
  ++m_platform->m_realSends;
  m_inner->SendTo(to, &piece, 1);
}

// Joins the buffers into one datagram: pieces of 10 and 20 bytes are recorded as "SendTo 30".
// Failed and dropped sends are recorded in the same way.
int32_t TestSocket::SendTo(const NetworkAddress& to, const NetworkBuffer* buffers, int32_t count) {
  SentDatagram datagram;
  datagram.to = to.GetText().CStr();
  for (int32_t i = 0; i < count; ++i) {
    datagram.bytes.insert(datagram.bytes.end(), buffers[i].data, buffers[i].data + buffers[i].length);
  }
  calls.push_back("SendTo " + std::to_string(datagram.bytes.size()));
  sent.push_back(datagram);
  const int32_t length = static_cast<int32_t>(datagram.bytes.size());
  // The order matters when several options are set: with failSends and dropSends both 1, the first
  // send returns -1, the second claims success but sends nothing, and the third goes on to the
  // checks below.
  if (failSends > 0) {
    --failSends;
    return -1;
  }
  if (dropSends > 0) {
    --dropSends;
    return length;
  }
  if (capture) {
    m_captured.push_back(datagram);
    return length;
  }
  if (!m_lossy) {
    ++m_platform->m_realSends;
    return m_inner->SendTo(to, buffers, count);
  }
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  // Draws come from the seeded generator, so the same seed and the same sends give the same
  // choices. A dropped datagram uses one draw, a held one two and a sent one three.
  if (chance(m_random) < m_loss.drop) return length;
  if (chance(m_random) < m_loss.holdBack) {
    // The address is copied because the caller's may be gone by the time the datagram is sent.
    m_held.push_back({m_platform->CopyAddress(to), datagram.bytes});
    return length;
  }
  SendRaw(to, datagram.bytes);
  if (chance(m_random) < m_loss.duplicate) SendRaw(to, datagram.bytes);
  // Held datagrams follow the one just sent: if 1 and 2 are held and 3 is sent, the order is 3, 1,
  // 2. A dropped datagram does not release them, so after the last send a test may need to call
  // FlushHeld itself.
  FlushHeld();
  return length;
}

void TestSocket::FlushHeld() {
  for (auto& held : m_held) {
    SendRaw(*held.first, held.second);
    delete held.first;
  }
  m_held.clear();
}

int32_t TestSocket::ReceiveFrom(NetworkAddress* from, const NetworkBuffer* buffers, int32_t count) {
  const int32_t received = m_inner->ReceiveFrom(from, buffers, count);
  calls.push_back("ReceiveFrom " + std::to_string(received));
  return received;
}

bool TestSocket::SetReceiveBufferSize(int32_t bytes) {
  calls.push_back("SetReceiveBufferSize " + std::to_string(bytes));
  return m_inner->SetReceiveBufferSize(bytes);
}

bool TestSocket::JoinMulticastGroup(const NetworkAddress& group) {
  calls.push_back(std::string("JoinMulticastGroup ") + group.GetText().CStr());
  // Unlike the counters, this flag stays set until the test clears it.
  if (failJoin) return false;
  const bool joined = m_inner->JoinMulticastGroup(group);
  CopyLocalAddress();
  return joined;
}

bool TestSocket::SetMulticastLoopback(bool on) {
  calls.push_back(std::string("SetMulticastLoopback ") + (on ? "1" : "0"));
  return m_inner->SetMulticastLoopback(on);
}

bool TestSocket::SetMulticastTTL(int32_t hops) {
  calls.push_back("SetMulticastTTL " + std::to_string(hops));
  if (failTtl) return false;
  return m_inner->SetMulticastTTL(hops);
}

void TestSocket::SetLossModel(const LossModel& model) {
  m_loss = model;
  // Reseeding restarts the sequence of choices, even when the same model is set again.
  m_random.seed(model.seed);
  m_lossy = true;
}

std::vector<SentDatagram> TestSocket::TakeCaptured() {
  std::vector<SentDatagram> out;
  // Swapping empties the store, so the next call returns only what was captured since.
  out.swap(m_captured);
  return out;
}

TestNetworkPlatform::TestNetworkPlatform(NetworkPlatformManager* real) : m_real(real) {}

TestNetworkPlatform::~TestNetworkPlatform() {
  // Sockets still alive belong to objects the test leaked; they go with it.
}

NetworkUnreliableSocket* TestNetworkPlatform::CreateUnreliableSocket() {
  TestSocket* socket = new TestSocket(this, m_real->CreateUnreliableSocket());
  // Set before the hook runs, so the hook can still change it for this one socket.
  socket->capture = captureNewSockets;
  if (onNewSocket) onNewSocket(socket);
  return socket;
}

TestSocket* TestNetworkPlatform::FindSocket(const NetworkAddress* local) const {
  if (!local) return nullptr;
  for (TestSocket* socket : m_sockets) {
    if (socket->GetLocalAddress() && socket->GetLocalAddress()->Equals(*local)) return socket;
  }
  return nullptr;
}

NetworkTestEnvironment::NetworkTestEnvironment() {
  m_real = CreateNetworkPlatform();
  m_real->Start();
  // No test datagram to a group may take the default route off the machine.
  m_real->SetMulticastInterface("127.0.0.1");
  m_platform = new TestNetworkPlatform(m_real);
}

NetworkTestEnvironment::~NetworkTestEnvironment() {
  // The wrapper forwards to the real platform, so it goes first.
  delete m_platform;
  delete m_real;
}

int DeliverCaptured(TestNetworkPlatform& platform, RDPHost& from, RDPHost& to) {
  TestSocket* socket = platform.FindSocket(from.GetLocalAddress());
  if (!socket) return 0;
  int count = 0;
  // The list is taken out before delivery, so anything captured during the loop waits for the next
  // call. Datagrams go straight to the other host, whatever address they were sent to.
  for (const SentDatagram& datagram : socket->TakeCaptured()) {
    to.ProcessDatagram(datagram.bytes.data(), static_cast<uint32_t>(datagram.bytes.size()), *from.GetLocalAddress());
    ++count;
  }
  return count;
}

bool PumpHostsUntil(const std::vector<RDPHost*>& hosts, ManualNetworkClock& clock, uint32_t stepMs,
                    const std::function<bool()>& done, int deadlineMs) {
  // The cast requires that the installed platform is the test one.
  TestNetworkPlatform* platform = static_cast<TestNetworkPlatform*>(NetworkPlatformManager::GetInstance());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const uint64_t sendsBefore = platform->GetRealSendCount();
    for (RDPHost* host : hosts) host->Update();
    if (done()) return true;
    // Something went out: wait, boundedly, until it can be read.
    const int32_t wait = platform->GetRealSendCount() != sendsBefore ? 10 : 0;
    bool readable = false;
    for (RDPHost* host : hosts) {
      TestSocket* socket = platform->FindSocket(host->GetLocalAddress());
      if (!socket) continue;
      uint32_t flags = NetworkUnreliableSocket::kSelectRead;
      // Asks the inner socket, so waiting here does not use up failSelects or unwritableSelects.
      // Once one socket is readable, the rest are only polled.
      if (socket->GetInner()->Select(&flags, readable ? 0 : wait) == 0 && (flags & NetworkUnreliableSocket::kSelectRead)) {
        readable = true;
      }
    }
    // Time stands still while data is ready to read, so timers do not run out ahead of datagrams
    // that have already arrived.
    if (!readable) clock.Advance(stepMs);
  }
  return done();
}

// For example, bytes 0a ff 01 with a max of 2 give "0aff...".
std::string HexBytes(const std::vector<uint8_t>& bytes, size_t max) {
  std::string out;
  char pair[4];
  for (size_t i = 0; i < bytes.size() && i < max; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    out += pair;
  }
  if (bytes.size() > max) out += "...";
  return out;
}
