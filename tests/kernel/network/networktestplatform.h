#pragma once
// Test seams of the network tests: a clock the test sets, a callback that
// records, and a network platform that wraps the real WinSock one. Its
// sockets are real (loopback only) but record every call and every datagram
// sent, and can instead capture sends (nothing leaves: the test hands the
// datagrams on itself), drop, duplicate and hold back datagrams by a seeded
// random choice, or fail on request.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernel/network/networkclock.h"
#include "kernel/network/remotedetonationprotocol/rdphost.h"
#include "libs/adapter/network/networkplatform.h"

class ManualNetworkClock : public NetworkClock {
public:
  explicit ManualNetworkClock(uint32_t now = 10000) : m_now(now) {}
  uint32_t GetTimeMs() override { return m_now.load(); }
  void Set(uint32_t now) { m_now.store(now); }
  void Advance(uint32_t ms) { m_now.fetch_add(ms); }

private:
  std::atomic<uint32_t> m_now;
};

class RecordingRDPCallback : public RDPHost::Callback {
public:
  void PeerConnected(RDPPeer* peer) override {
    connected.push_back(peer);
    events.push_back("connected " + std::to_string(peer->GetLocalIndex()));
  }
  void PeerDisconnected(RDPPeer* peer) override {
    disconnected.push_back(peer);
    events.push_back("disconnected " + std::to_string(peer->GetLocalIndex()));
  }
  void NetworkFailed() override {
    ++failures;
    events.push_back("failed");
  }

  std::vector<RDPPeer*> connected;
  std::vector<RDPPeer*> disconnected;
  std::vector<std::string> events;
  int failures = 0;
};

struct SentDatagram {
  std::string to;
  std::vector<uint8_t> bytes;
};

// How a wrapped socket treats what it sends.
struct LossModel {
  uint32_t seed = 1;
  double drop = 0.0;       // not sent at all
  double duplicate = 0.0;  // sent twice
  double holdBack = 0.0;   // sent after the next datagram
};

class TestNetworkPlatform;

class TestSocket : public NetworkUnreliableSocket {
public:
  TestSocket(TestNetworkPlatform* platform, NetworkUnreliableSocket* inner);
  ~TestSocket() override;

  bool Bind(NetworkAddress*& address) override;
  int32_t Select(uint32_t* flags, int32_t timeoutMs) override;
  int32_t SendTo(const NetworkAddress& to, const NetworkBuffer* buffers, int32_t count) override;
  int32_t ReceiveFrom(NetworkAddress* from, const NetworkBuffer* buffers, int32_t count) override;
  bool SetReceiveBufferSize(int32_t bytes) override;
  int32_t GetReceiveBufferSize() override { return m_inner->GetReceiveBufferSize(); }
  bool SetSendBufferSize(int32_t bytes) override { return m_inner->SetSendBufferSize(bytes); }
  int32_t GetSendBufferSize() override { return m_inner->GetSendBufferSize(); }
  bool JoinMulticastGroup(const NetworkAddress& group) override;
  bool SetMulticastLoopback(bool on) override;
  bool SetMulticastTTL(int32_t hops) override;

  NetworkUnreliableSocket* GetInner() const { return m_inner; }
  // Sends not captured are sent after the loss model's choice.
  void SetLossModel(const LossModel& model);
  // Sends any held-back datagram now.
  void FlushHeld();
  // Takes the captured datagrams (oldest first).
  std::vector<SentDatagram> TakeCaptured();

  std::vector<std::string> calls;  // "SetMulticastTTL 1", "SendTo 1472", ...
  std::vector<SentDatagram> sent;  // everything handed to SendTo
  bool capture = false;            // keep sends instead of sending them
  int failSelects = 0;             // that many Select calls fail
  int unwritableSelects = 0;       // that many Select calls report no room
  int failSends = 0;               // that many SendTo calls fail
  int dropSends = 0;               // that many SendTo calls send nothing (succeeding)
  bool failJoin = false;
  bool failTtl = false;

private:
  void SendRaw(const NetworkAddress& to, const std::vector<uint8_t>& bytes);
  void CopyLocalAddress();

  TestNetworkPlatform* m_platform;
  NetworkUnreliableSocket* m_inner;
  std::vector<SentDatagram> m_captured;
  LossModel m_loss;
  std::mt19937 m_random;
  bool m_lossy = false;
  std::vector<std::pair<NetworkAddress*, std::vector<uint8_t>>> m_held;
};

// Installs itself as the network platform over a started WinSock platform
// whose multicast goes through 127.0.0.1.
class TestNetworkPlatform : public NetworkPlatformManager {
public:
  explicit TestNetworkPlatform(NetworkPlatformManager* real);
  ~TestNetworkPlatform() override;

  bool IsStarted() const override { return m_real->IsStarted(); }
  void Start() override { m_real->Start(); }
  void Stop() override { m_real->Stop(); }
  NetworkAddress* CreateAddress(const char* text) override { return m_real->CreateAddress(text); }
  NetworkAddress* CopyAddress(const NetworkAddress& address) override { return m_real->CopyAddress(address); }
  NetworkUnreliableSocket* CreateUnreliableSocket() override;
  NetworkAddress* CreateAddressFromSockaddr(const void* systemAddress) override {
    return m_real->CreateAddressFromSockaddr(systemAddress);
  }
  bool SetMulticastInterface(const char* dottedAddress) override {
    return m_real->SetMulticastInterface(dottedAddress);
  }

  // Sockets in creation order, as long as they live.
  const std::vector<TestSocket*>& GetSockets() const { return m_sockets; }
  TestSocket* GetLastSocket() const { return m_sockets.empty() ? nullptr : m_sockets.back(); }
  // The socket bound to the address, null when none.
  TestSocket* FindSocket(const NetworkAddress* local) const;
  // Datagrams handed to the real sockets so far.
  uint64_t GetRealSendCount() const { return m_realSends.load(); }
  // Options the next created socket gets.
  bool captureNewSockets = false;
  bool failNextBind = false;
  // Called with every socket made, before it is handed out.
  std::function<void(TestSocket*)> onNewSocket;

private:
  friend class TestSocket;
  NetworkPlatformManager* m_real;
  std::vector<TestSocket*> m_sockets;
  std::atomic<uint64_t> m_realSends{0};  // sockets may send from other threads
};

// A real WinSock platform (started, multicast through 127.0.0.1) with the
// test platform installed over it, for a test fixture's lifetime.
class NetworkTestEnvironment {
public:
  NetworkTestEnvironment();
  ~NetworkTestEnvironment();
  TestNetworkPlatform& Platform() { return *m_platform; }

private:
  NetworkPlatformManager* m_real;
  TestNetworkPlatform* m_platform;
};

// Hands every datagram the host's socket captured to the other host, from
// the first host's address. Returns how many.
int DeliverCaptured(TestNetworkPlatform& platform, RDPHost& from, RDPHost& to);

// Updates the hosts until done holds, for at most deadlineMs of real time.
// After a round that put datagrams on the wire it waits (at most 10 ms) for
// one of the sockets to become readable; when none is, it advances the clock
// by stepMs, so timers run.
bool PumpHostsUntil(const std::vector<RDPHost*>& hosts, ManualNetworkClock& clock, uint32_t stepMs,
                    const std::function<bool()>& done, int deadlineMs = 20000);

// The bytes of a datagram as a text of hex pairs, for failure messages.
std::string HexBytes(const std::vector<uint8_t>& bytes, size_t max = 64);
