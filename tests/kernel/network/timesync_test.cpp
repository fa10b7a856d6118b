// Clock synchronisation: the sample and offset arithmetic, and a server and
// client on their threads over loopback, each on a clock of its own.
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/network/session/timesyncprotocol.h"
#include "tests/kernel/network/networktestplatform.h"

namespace {

// A probe of 8 bytes, or of 12 with a stamp.
std::vector<uint8_t> MakeProbe(uint32_t magic, uint32_t time, int64_t stamp = -1) {
  std::vector<uint8_t> bytes(stamp < 0 ? 8 : 12);
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>(magic >> (8 * i));
    bytes[4 + i] = static_cast<uint8_t>(time >> (8 * i));
    if (stamp >= 0) bytes[8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(stamp) >> (8 * i));
  }
  return bytes;
}

uint32_t ProbeWordOf(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Waits (bounded) until the condition holds, yielding to the other threads.
template <typename Condition>
bool WaitFor(Condition condition, int deadlineMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

bool WaitProbeReadable(NetworkUnreliableSocket* socket, int32_t ms = 5000) {
  uint32_t flags = NetworkUnreliableSocket::kSelectRead;
  return socket->Select(&flags, ms) == 0 && (flags & NetworkUnreliableSocket::kSelectRead) != 0;
}

TEST(TimeSyncArithmetic, SamplesAndOffsets) {
  EXPECT_EQ(TimeSyncProtocol::ComputeSample(40000, 40020, 100000), 60010.0) << "20 ms round trip";
  // Past 2^24 ms a float loses milliseconds; the signed difference does not.
  EXPECT_EQ(TimeSyncProtocol::ComputeSample(3000000000u, 3000000003u, 3000012345u), 12346.5);
  EXPECT_EQ(TimeSyncProtocol::ComputeSample(0xFFFFFF00u, 0x00000010u, 0x0036ED80u), 3600000.0 + 136.0)
      << "times that wrap";
  EXPECT_EQ(TimeSyncProtocol::ComputeSample(5000, 5000, 4000), -1000.0) << "a server behind";

  struct Case {
    std::vector<double> samples;
    uint32_t valid;
    int32_t offset;
  };
  const Case cases[] = {
      {{60010, 0, 60012, 0, 0, 60008, 0, 60010, 0, 0}, 4, 60010},  // four answers, six timeouts
      {{-2.7}, 1, -2},                                              // toward zero: -2.2 -> -2
      {{100.4, 100.6}, 2, 101},
      {{3600000.0}, 1, 3600000},
      {{3.0e9}, 1, INT32_MAX},  // clocks 35 days apart: the offset saturates
      {{-3.0e9}, 1, INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeSyncProtocol::ComputeOffset(c.samples.data(), static_cast<uint32_t>(c.samples.size()), c.valid),
              c.offset);
  }
}

TEST(TimeSyncArithmetic, ProbesAndReplies) {
  std::vector<uint8_t> probe = MakeProbe(TimeSyncProtocol::kProbeMagic, 7);
  EXPECT_TRUE(TimeSyncProtocol::AnswerProbe(probe.data(), 8, 123456));
  EXPECT_EQ(ProbeWordOf(&probe[0]), TimeSyncProtocol::kProbeMagic);
  EXPECT_EQ(ProbeWordOf(&probe[4]), 123456u);
  std::vector<uint8_t> bad = MakeProbe(0xBAADF00E, 7);
  EXPECT_FALSE(TimeSyncProtocol::AnswerProbe(bad.data(), 8, 1));
  EXPECT_FALSE(TimeSyncProtocol::AnswerProbe(probe.data(), 3, 1)) << "shorter than the magic";
  EXPECT_FALSE(TimeSyncProtocol::AnswerProbe(probe.data(), 0, 1));

  // A stamped probe is answered whole, its stamp echoed.
  std::vector<uint8_t> stamped = MakeProbe(TimeSyncProtocol::kProbeMagic, 7, 0x5157);
  EXPECT_EQ(12, TimeSyncProtocol::AnswerProbe(stamped.data(), 12, 4242));
  EXPECT_EQ(ProbeWordOf(&stamped[4]), 4242u);
  EXPECT_EQ(ProbeWordOf(&stamped[8]), 0x5157u);
  EXPECT_EQ(8, TimeSyncProtocol::AnswerProbe(stamped.data(), 11, 4242)) << "a stamp cut short is no stamp";

  double sample = 0;
  const std::vector<uint8_t> reply = MakeProbe(TimeSyncProtocol::kProbeMagic, 100000, 3);
  EXPECT_TRUE(TimeSyncProtocol::ReadReply(reply.data(), 12, 3, 40000, 40020, &sample));
  EXPECT_EQ(sample, 60010.0);
  EXPECT_FALSE(TimeSyncProtocol::ReadReply(reply.data(), 12, 2, 40000, 40020, &sample)) << "another probe's answer";
  EXPECT_FALSE(TimeSyncProtocol::ReadReply(reply.data(), 8, 3, 40000, 40020, &sample)) << "no stamp";
  EXPECT_FALSE(TimeSyncProtocol::ReadReply(reply.data(), 4, 3, 40000, 40020, &sample)) << "a part of a reply";
  const std::vector<uint8_t> badReply = MakeProbe(0xBAADF00E, 100000, 3);
  EXPECT_FALSE(TimeSyncProtocol::ReadReply(badReply.data(), 12, 3, 40000, 40020, &sample));
}

class TimeSyncTest : public ::testing::Test {
protected:
  NetworkTestEnvironment env;
  ManualNetworkClock serverClock{0};
  ManualNetworkClock clientClock{0};
};

// Both clocks stand still during the burst: every sample is exactly the
// difference of the two clocks.
TEST_F(TimeSyncTest, AClientLearnsTheServersOffset) {
  clientClock.Set(123456);
  serverClock.Set(123456 + 3600000);
  TimeSyncProtocol server(10, 5000, &serverClock);
  ASSERT_TRUE(server.Start(true, env.Platform().CreateAddress("127.0.0.1:0")));
  TimeSyncProtocol client(10, 5000, &clientClock);
  ASSERT_TRUE(client.Start(false, env.Platform().CopyAddress(*server.GetLocalAddress())));
  ASSERT_TRUE(WaitFor([&] { return client.GetBurstCount() >= 1; }));
  EXPECT_EQ(client.GetClockOffset(), 3600000);
  client.Stop();
  server.Stop();
  EXPECT_EQ(client.GetBurstCount(), 1u) << "the next burst waits out the interval";
}

TEST_F(TimeSyncTest, AProbeWithoutTheMagicGetsNoReply) {
  serverClock.Set(777);
  TimeSyncProtocol server(10, 5000, &serverClock);
  ASSERT_TRUE(server.Start(true, env.Platform().CreateAddress("127.0.0.1:0")));
  NetworkUnreliableSocket* asker = env.Platform().CreateUnreliableSocket();
  for (uint32_t magic : {0xDEADBEEFu, TimeSyncProtocol::kProbeMagic}) {
    std::vector<uint8_t> probe = MakeProbe(magic, 1);
    NetworkBuffer piece = {8, reinterpret_cast<char*>(probe.data())};
    ASSERT_EQ(asker->SendTo(*server.GetLocalAddress(), &piece, 1), 8);
  }
  // The server reads in order: the reply to the second means the first was
  // handled, without one.
  ASSERT_TRUE(WaitProbeReadable(asker));
  uint8_t buffer[16] = {};
  NetworkBuffer in = {sizeof(buffer), reinterpret_cast<char*>(buffer)};
  NetworkAddress* from = env.Platform().CreateAddress("");
  ASSERT_EQ(asker->ReceiveFrom(from, &in, 1), 8);
  EXPECT_EQ(ProbeWordOf(buffer), TimeSyncProtocol::kProbeMagic);
  EXPECT_EQ(ProbeWordOf(buffer + 4), 777u);
  EXPECT_FALSE(WaitProbeReadable(asker, 0)) << "one reply only";
  server.Stop();
  delete from;
  delete asker;
}

// A server that never answers: the client waits in its first probe when it
// is stopped, and ends there instead of going through the burst.
TEST_F(TimeSyncTest, StopDuringAProbeWaitEndsTheThread) {
  NetworkUnreliableSocket* silent = env.Platform().CreateUnreliableSocket();
  NetworkAddress* bindTo = env.Platform().CreateAddress("127.0.0.1:0");
  ASSERT_TRUE(silent->Bind(bindTo));
  TimeSyncProtocol client(10, 5000, &clientClock);
  ASSERT_TRUE(client.Start(false, env.Platform().CopyAddress(*silent->GetLocalAddress())));
  ASSERT_TRUE(WaitProbeReadable(silent)) << "the first probe came";
  client.Stop();
  int probes = 0;
  uint8_t buffer[16];
  NetworkBuffer in = {sizeof(buffer), reinterpret_cast<char*>(buffer)};
  NetworkAddress* from = env.Platform().CreateAddress("");
  while (WaitProbeReadable(silent, 0) && silent->ReceiveFrom(from, &in, 1) > 0) ++probes;
  EXPECT_LE(probes, 2) << "not the burst's ten";
  EXPECT_EQ(client.GetBurstCount(), 0u);
  delete from;
  delete silent;
}

// A stray datagram read into the probe buffer used to stay there: every
// later request went out without the magic, and no server answered again.
TEST_F(TimeSyncTest, AStrayReplyDoesNotSpoilLaterProbes) {
  NetworkUnreliableSocket* fake = env.Platform().CreateUnreliableSocket();
  NetworkAddress* bindTo = env.Platform().CreateAddress("127.0.0.1:0");
  ASSERT_TRUE(fake->Bind(bindTo));
  TimeSyncProtocol client(2, 5000, &clientClock);
  ASSERT_TRUE(client.Start(false, env.Platform().CopyAddress(*fake->GetLocalAddress())));
  uint8_t buffer[16];
  NetworkBuffer in = {sizeof(buffer), reinterpret_cast<char*>(buffer)};
  NetworkAddress* from = env.Platform().CreateAddress("");
  ASSERT_TRUE(WaitProbeReadable(fake));
  ASSERT_EQ(fake->ReceiveFrom(from, &in, 1), 12);
  std::vector<uint8_t> stray = MakeProbe(0x12345678, 99, 1);
  NetworkBuffer out = {12, reinterpret_cast<char*>(stray.data())};
  ASSERT_EQ(fake->SendTo(*from, &out, 1), 12);
  ASSERT_TRUE(WaitProbeReadable(fake));
  ASSERT_EQ(fake->ReceiveFrom(from, &in, 1), 12);
  EXPECT_EQ(ProbeWordOf(buffer), TimeSyncProtocol::kProbeMagic) << "the second request";
  client.Stop();
  EXPECT_EQ(client.GetClockOffset(), 0) << "no answer, no offset";
  delete from;
  delete fake;
}

}  // namespace
