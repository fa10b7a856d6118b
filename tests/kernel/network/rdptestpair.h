#pragma once
// Two RDP hosts on loopback addresses whose sockets capture what they send:
// the test moves datagrams from one host to the other itself (all, some, in
// another order), on one clock it sets.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/network/remotedetonationprotocol/rdphost.h"
#include "tests/kernel/network/networktestplatform.h"

class RdpTestPair : public ::testing::Test {
public:
  void SetUp() override {
    m_env = new NetworkTestEnvironment();
    Platform().captureNewSockets = true;
    a = new RDPHost(&callbackA, "127.0.0.1:0", &clock);
    b = new RDPHost(&callbackB, "127.0.0.1:0", &clock);
    ASSERT_TRUE(a->GetLocalAddress() && b->GetLocalAddress());
  }
  void TearDown() override {
    delete a;
    delete b;
    delete m_env;
  }

  TestNetworkPlatform& Platform() { return m_env->Platform(); }
  TestSocket& SocketOf(RDPHost* host) { return *Platform().FindSocket(host->GetLocalAddress()); }
  NetworkAddress* AddressOf(RDPHost* host) { return Platform().CopyAddress(*host->GetLocalAddress()); }

  // Both hosts update at the clock's time, then every captured datagram goes
  // across, A's first.
  void Step() {
    a->Update();
    b->Update();
    DeliverCaptured(Platform(), *a, *b);
    DeliverCaptured(Platform(), *b, *a);
  }

  // A connects to B with the given channels; the handshake's steps lie
  // stepMs apart. Leaves both sides connected with nothing in flight.
  void ConnectPair(uint8_t channels = 2, uint32_t stepMs = 20) {
    peerA = a->Connect(AddressOf(b), channels);
    ASSERT_NE(peerA, nullptr);
    for (int i = 0; i < 4 && !(peerB && peerB->GetState() == RDPPeer::kConnected); ++i) {
      Step();
      clock.Advance(stepMs);
      if (!peerB && !callbackB.connected.empty()) peerB = callbackB.connected.back();
    }
    if (!peerB && !callbackB.connected.empty()) peerB = callbackB.connected.back();
    ASSERT_NE(peerB, nullptr);
    ASSERT_EQ(peerA->GetState(), RDPPeer::kConnected);
    ASSERT_EQ(peerB->GetState(), RDPPeer::kConnected);
  }

  // Updates one host and returns what its socket captured.
  std::vector<SentDatagram> UpdateAndTake(RDPHost* host) {
    host->Update();
    return SocketOf(host).TakeCaptured();
  }

  void DeliverTo(RDPHost* to, RDPHost* from, const SentDatagram& datagram) {
    to->ProcessDatagram(datagram.bytes.data(), static_cast<uint32_t>(datagram.bytes.size()), *from->GetLocalAddress());
  }

  static RDPDataRef Message(uint32_t size, uint8_t seed) {
    RDPDataRef message = RDPDataRef::Allocate(size);
    for (uint32_t i = 0; i < size; ++i) message.GetData()[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return message;
  }
  static bool SameBytes(const RDPDataRef& a, const RDPDataRef& b) {
    return a.GetSize() == b.GetSize() && (a.GetSize() == 0 || std::memcmp(a.GetData(), b.GetData(), a.GetSize()) == 0);
  }
  // The first bytes of every message the peer has ready on the channel.
  static std::vector<uint8_t> TakeFirstBytes(RDPPeer* peer, uint8_t channel) {
    std::vector<uint8_t> firsts;
    RDPDataRef message;
    uint32_t flags = 0;
    while (peer->TakeMessage(channel, &message, &flags)) firsts.push_back(message.GetSize() ? message.GetData()[0] : 0);
    return firsts;
  }

  ManualNetworkClock clock{10000};
  RecordingRDPCallback callbackA;
  RecordingRDPCallback callbackB;
  RDPHost* a = nullptr;
  RDPHost* b = nullptr;
  RDPPeer* peerA = nullptr;
  RDPPeer* peerB = nullptr;

private:
  NetworkTestEnvironment* m_env = nullptr;
};
