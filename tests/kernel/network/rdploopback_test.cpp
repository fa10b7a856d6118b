// Two RDP hosts over real loopback sockets, behind a seeded wrapper that
// drops, duplicates and holds back datagrams.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/network/remotedetonationprotocol/rdphost.h"
#include "tests/kernel/network/networktestplatform.h"

namespace {

// The same size and seed give the same bytes. Each byte is the top eight bits of the state, since
// the low bits of such a generator repeat after short periods.
RDPDataRef LoopbackMessage(uint32_t size, uint32_t seed) {
  RDPDataRef message = RDPDataRef::Allocate(size);
  uint32_t state = seed * 2654435761u + 1;
  for (uint32_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    message.GetData()[i] = static_cast<uint8_t>(state >> 24);
  }
  return message;
}

class RdpLoopbackTest : public ::testing::Test {
protected:
  void SetUp() override {
    a = new RDPHost(&callbackA, "127.0.0.1:0", &clock);
    b = new RDPHost(&callbackB, "127.0.0.1:0", &clock);
    ASSERT_TRUE(a->IsOpen() && b->IsOpen());
  }
  // The pointers are not cleared, so a test that calls this by hand must call SetUp again before
  // it ends, or the fixture would delete the hosts twice.
  void TearDown() override {
    delete a;
    delete b;
  }
  TestSocket& SocketOf(RDPHost* host) { return *env.Platform().FindSocket(host->GetLocalAddress()); }

  NetworkTestEnvironment env;
  ManualNetworkClock clock{50000};
  RecordingRDPCallback callbackA;
  RecordingRDPCallback callbackB;
  RDPHost* a = nullptr;
  RDPHost* b = nullptr;
};

TEST_F(RdpLoopbackTest, ReliableOrderedMessagesArriveWholeInOrderOnceThroughLoss) {
  LossModel loss;
  loss.drop = 0.2;
  loss.duplicate = 0.1;
  loss.holdBack = 0.1;
  for (uint32_t seed : {11u, 23u, 37u}) {
    loss.seed = seed;
    SocketOf(b).SetLossModel(loss);
    // The two directions get different seeds, so they don't lose the same datagrams in step.
    loss.seed = seed + 1;
    SocketOf(a).SetLossModel(loss);

    RDPPeer* peerA = a->Connect(env.Platform().CopyAddress(*b->GetLocalAddress()), 2);
    ASSERT_TRUE(PumpHostsUntil({a, b}, clock, 5, [&] { return !callbackB.connected.empty(); })) << "seed " << seed;
    RDPPeer* peerB = callbackB.connected.back();

    // 1456 bytes are the most one DATA holds, 1457 need two fragments and 100000 need 70, at 1440
    // bytes each.
    const uint32_t sizes[] = {10, 1456, 1457, 100000};
    std::vector<RDPDataRef> sent;
    for (uint32_t i = 0; i < 4; ++i) {
      sent.push_back(LoopbackMessage(sizes[i], seed * 10 + i));
      ASSERT_TRUE(peerA->SendData(1, sent.back(), RDPCommand::kReliable | RDPCommand::kOrdered));
    }
    std::vector<RDPDataRef> taken;
    auto takeAll = [&] {
      RDPDataRef message;
      uint32_t flags = 0;
      while (peerB->TakeMessage(1, &message, &flags)) {
        EXPECT_EQ(flags, static_cast<uint32_t>(RDPCommand::kReliable | RDPCommand::kOrdered));
        taken.push_back(message);
      }
    };
    // Waiting for A's queue and flight to empty means every message is acknowledged, so only stale
    // copies can still arrive. The >= lets a surplus message reach the exact check below.
    ASSERT_TRUE(PumpHostsUntil({a, b}, clock, 5, [&] {
      takeAll();
      return taken.size() >= 4 && peerA->GetInFlightCount() == 0 && peerA->GetQueuedCount() == 0;
    })) << "seed " << seed << ": " << taken.size() << " taken";
    ASSERT_EQ(taken.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(taken[i].GetSize(), sent[i].GetSize()) << i;
      EXPECT_EQ(std::vector<uint8_t>(taken[i].GetData(), taken[i].GetData() + taken[i].GetSize()),
                std::vector<uint8_t>(sent[i].GetData(), sent[i].GetData() + sent[i].GetSize()))
          << "message " << i << " seed " << seed;
    }
    // Late duplicates deliver nothing more.
    SocketOf(a).FlushHeld();
    SocketOf(b).FlushHeld();
    // Twenty rounds let both hosts read the datagrams just released.
    for (int i = 0; i < 20; ++i) {
      a->Update();
      b->Update();
      clock.Advance(5);
    }
    takeAll();
    EXPECT_EQ(taken.size(), 4u);
    EXPECT_EQ(callbackA.disconnected.size() + callbackB.disconnected.size(), 0u);

    // The next seed on fresh hosts: a late datagram of this connection must
    // not meet the next one.
    TearDown();
    // Without fresh recordings the next wait would end at once on the old connection, and peerB
    // would be a deleted peer.
    callbackA = RecordingRDPCallback();
    callbackB = RecordingRDPCallback();
    SetUp();
  }
}

TEST_F(RdpLoopbackTest, ALostConnectIsResent) {
  // The first datagram A sends is its CONNECT, so that is the one lost.
  SocketOf(a).dropSends = 1;
  a->Connect(env.Platform().CopyAddress(*b->GetLocalAddress()), 1);
  ASSERT_TRUE(PumpHostsUntil({a, b}, clock, 50, [&] { return !callbackA.connected.empty() && !callbackB.connected.empty(); }));
  int connects = 0;
  for (const SentDatagram& d : SocketOf(a).sent) {
    // Looks only at the first command, right behind the 8-byte header.
    connects += d.bytes.size() >= 12 && RDPCommand::Read(&d.bytes[8]).word == RDPCommand::kConnectWord ? 1 : 0;
  }
  EXPECT_GE(connects, 2);
}

}  // namespace
