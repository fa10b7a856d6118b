// LAN session advertising and scanning: the multicast group on the loopback
// interface (127.0.0.1 is the platform's multicast interface here, so
// nothing leaves the machine), the scanner's list and its failures.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/network/session/lan/networklansessionadvertiser.h"
#include "kernel/network/session/lan/networklansessionscanner.h"
#include "tests/kernel/network/networktestplatform.h"
#include "tests/support/logcapture.h"

namespace {

// Runs the advertiser and the scanner on a hand-set clock and test sockets, so send times,
// last-seen times and socket failures can be checked exactly. Session bytes go into Start, leave
// as datagrams from Update, and become a session with an id when the scanner's own Update reads
// them. One test skips the sockets and calls OnAdvertisement directly; another sends plain
// datagrams to the scanner's port. Payloads follow a pattern that shifts with the seed, so a
// mixed-up payload shows in a comparison.
std::vector<uint8_t> SessionBytes(uint32_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
  return bytes;
}

// Copies exactly size bytes, so comparing the result checks length and content together; a session
// of size 0 gives an empty vector.
std::vector<uint8_t> DataOf(const NetworkScannedSession& session) {
  return std::vector<uint8_t>(session.data, session.data + session.size);
}

class LanSessionTest : public ::testing::Test {
protected:
  // Waits (at most two seconds) until the socket has a datagram to read.
  static bool WaitReadable(TestSocket* socket) {
    // flags carries the wanted event in and is tested again after the call, so a return of 0
    // without the read flag counts as not readable.
    uint32_t flags = NetworkUnreliableSocket::kSelectRead;
    return socket->GetInner()->Select(&flags, 2000) == 0 && (flags & NetworkUnreliableSocket::kSelectRead) != 0;
  }
  // A started scanner, or null when this machine's loopback interface cannot
  // join the group.
  TestSocket* StartScanner(NetworkLanSessionScanner* scanner) {
    // The socket is fetched straight after Start, because GetLastSocket would give another one as
    // soon as an advertiser or sender is created.
    scanner->Start();
    if (scanner->HasFailed()) return nullptr;
    return env.Platform().GetLastSocket();
  }

  NetworkTestEnvironment env;
  // The expected times in the tests count from this start, for example a lastSeen of 10000 after
  // the first Update.
  ManualNetworkClock clock{10000};
};

TEST_F(LanSessionTest, AdvertisingSendsTheFirst1472BytesAfterItsSettings) {
  NetworkLanSessionAdvertiser advertiser(&clock);
  const std::vector<uint8_t> data = SessionBytes(2000, 5);
  LogCapture log;
  advertiser.Start(data.data(), 2000);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"[Network] Session data is not allowed to be more than 1472 bytes."}));
  TestSocket* socket = env.Platform().GetLastSocket();
  ASSERT_NE(socket, nullptr);
  // Start only sets the socket up; sending is left to Update.
  EXPECT_TRUE(socket->sent.empty());
  EXPECT_EQ(socket->calls, (std::vector<std::string>{"SetMulticastLoopback 0", "SetMulticastTTL 1"}))
      << "loopback off and TTL 1, before the first send";

  struct Step {
    uint32_t at;
    bool sends;
  };
  // A send needs more than 500 to have passed since the last one: 10500 - 10000 is exactly 500 and
  // stays quiet, 10501 sends. The interval then counts from 10501, so 11001 is quiet and 11002
  // sends.
  const Step steps[] = {{10000, true}, {10500, false}, {10501, true}, {11001, false}, {11002, true}};
  size_t expected = 0;
  for (const Step& step : steps) {
    clock.Set(step.at);
    advertiser.Update();
    // A running total, checked at each step, so an extra or a missing send is reported at the time
    // it happens.
    expected += step.sends ? 1 : 0;
    ASSERT_EQ(socket->sent.size(), expected) << "at " << step.at;
  }
  EXPECT_EQ(socket->sent[0].to, "234.6.7.8:9001");
  EXPECT_EQ(socket->sent[0].bytes, std::vector<uint8_t>(data.begin(), data.begin() + 1472));
  EXPECT_TRUE(advertiser.IsAdvertising());
  EXPECT_FALSE(advertiser.HasFailed());

  const std::vector<uint8_t> other = SessionBytes(10, 1);
  advertiser.Start(other.data(), 10);
  EXPECT_EQ(advertiser.GetSize(), 1472u) << "already advertising: the data is not taken";
  advertiser.Stop();
  EXPECT_FALSE(advertiser.IsAdvertising());
  EXPECT_FALSE(advertiser.HasFailed());
}

TEST_F(LanSessionTest, ScannerListsAdvertisersOverTheLoopbackInterface) {
  NetworkLanSessionScanner scanner(&clock);
  // The scanner starts before the advertiser sends, since a socket gets only the multicast
  // datagrams that arrive after it has joined the group.
  TestSocket* listening = StartScanner(&scanner);
  if (!listening) GTEST_SKIP() << "the loopback interface cannot join 234.6.7.8 here";

  NetworkLanSessionAdvertiser advertiser(&clock);
  const std::vector<uint8_t> data = SessionBytes(2000, 5);
  advertiser.Start(data.data(), 2000);
  advertiser.Update();
  // Only this first wait may skip the test. Once one datagram has come through, multicast is known
  // to work and the later waits are hard assertions.
  if (!WaitReadable(listening)) GTEST_SKIP() << "the loopback interface does not carry multicast here";
  scanner.Update();
  ASSERT_EQ(scanner.GetSessions().GetCount(), 1);
  NetworkScannedSession* first = *scanner.GetSessions().Find(0);
  EXPECT_EQ(DataOf(*first), std::vector<uint8_t>(data.begin(), data.begin() + 1472));
  EXPECT_EQ(first->updated, 1);
  EXPECT_EQ(first->lastSeen, 10000u);
  // rfind with position 0 tests for a prefix; the sender's port after the colon is left open.
  EXPECT_EQ(std::string(first->address->GetText().CStr()).rfind("127.0.0.1:", 0), 0u) << first->address->GetText().CStr();

  // The same bytes again refresh the time only.
  first->updated = 0;
  clock.Set(10600);
  advertiser.Update();
  ASSERT_TRUE(WaitReadable(listening));
  scanner.Update();
  EXPECT_EQ(first->lastSeen, 10600u);
  EXPECT_EQ(first->updated, 0);

  // A restarted advertiser sends from a new socket and port: a new id.
  advertiser.Stop();
  const std::vector<uint8_t> small = SessionBytes(40, 9);
  advertiser.Start(small.data(), 40);
  clock.Set(11200);
  advertiser.Update();
  ASSERT_TRUE(WaitReadable(listening));
  scanner.Update();
  ASSERT_EQ(scanner.GetSessions().GetCount(), 2);
  ASSERT_NE(scanner.GetSessions().Find(1), nullptr);
  EXPECT_EQ(DataOf(**scanner.GetSessions().Find(1)), small);
  EXPECT_FALSE((*scanner.GetSessions().Find(1))->address->Equals(*first->address));

  // A restarted scanner forgets its sessions; ids go on from where they were.
  scanner.Stop();
  EXPECT_EQ(scanner.GetSessions().GetCount(), 2) << "stopping keeps the list";
  // The new scan listens on a new socket, so the old pointer must be replaced before waiting on
  // it.
  listening = StartScanner(&scanner);
  ASSERT_NE(listening, nullptr);
  EXPECT_EQ(scanner.GetSessions().GetCount(), 0);
  clock.Set(11800);
  advertiser.Update();
  ASSERT_TRUE(WaitReadable(listening));
  scanner.Update();
  ASSERT_EQ(scanner.GetSessions().GetCount(), 1);
  // Ids 0 and 1 were given out before the restart, so the same advertiser now comes back as 2 and
  // the next free id is 3.
  EXPECT_NE(scanner.GetSessions().Find(2), nullptr);
  EXPECT_EQ(scanner.GetNextSessionId(), 3u);
}

TEST_F(LanSessionTest, AnAdvertisementRefreshesOrChangesItsSession) {
  // The scanner is never started here: OnAdvertisement takes the sender, bytes and time directly,
  // so the test needs no multicast and can choose the addresses.
  NetworkLanSessionScanner scanner(&clock);
  NetworkAddress* one = env.Platform().CreateAddress("127.0.0.1:4000");
  NetworkAddress* two = env.Platform().CreateAddress("127.0.0.1:4001");
  const std::vector<uint8_t> a = SessionBytes(8, 1);
  const std::vector<uint8_t> b = SessionBytes(8, 2);
  const std::vector<uint8_t> longer = SessionBytes(20, 3);
  struct Step {
    NetworkAddress* from;
    const std::vector<uint8_t>* data;
    uint32_t id;
    bool updated;
  };
  const std::vector<uint8_t> none;
  // The order matters, as each step is compared with what the one before it left in the session.
  // The sender's address picks the session: one stays id 0 and two stays id 1, whatever the data.
  const Step steps[] = {
      {one, &a, 0, true},        // new
      {one, &a, 0, false},       // same bytes: time only
      {one, &b, 0, true},        // same size, other bytes
      {one, &longer, 0, true},   // other size
      {two, &none, 1, true},     // an empty advertisement is a session too
      {two, &a, 1, true},
  };
  uint32_t now = 20000;
  for (const Step& step : steps) {
    // Clears the flag on all sessions first, so that it tells about this step alone.
    for (auto it = scanner.GetSessions().begin(); it != scanner.GetSessions().end(); ++it) it->GetValue()->updated = 0;
    // Each step gets its own time, 20001 to 20006, so a matching lastSeen proves that this very
    // step refreshed the session.
    scanner.OnAdvertisement(*step.from, step.data->data(), static_cast<uint32_t>(step.data->size()), ++now);
    NetworkScannedSession** session = scanner.GetSessions().Find(step.id);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(DataOf(**session), *step.data);
    EXPECT_EQ((*session)->updated, step.updated ? 1 : 0) << "step at " << now;
    EXPECT_EQ((*session)->lastSeen, now);
  }
  EXPECT_EQ(scanner.GetSessions().GetCount(), 2);
  EXPECT_TRUE(scanner.RemoveSession(0));
  EXPECT_FALSE(scanner.RemoveSession(0));
  delete one;
  delete two;
}

// A datagram too long for the buffer is dropped by the socket; it used to be
// taken as an empty advertisement from whoever sent last.
TEST_F(LanSessionTest, AnOversizedDatagramListsNothing) {
  NetworkLanSessionScanner scanner(&clock);
  TestSocket* listening = StartScanner(&scanner);
  if (!listening) GTEST_SKIP() << "the loopback interface cannot join 234.6.7.8 here";
  NetworkUnreliableSocket* sender = env.Platform().CreateUnreliableSocket();
  // Sending straight to the port on loopback goes around the advertiser, which would have cut the
  // data to 1472 bytes.
  NetworkAddress* port = env.Platform().CreateAddress("127.0.0.1:9001");
  std::vector<uint8_t> big(1500, 7);
  NetworkBuffer piece = {1500, reinterpret_cast<char*>(big.data())};
  // The full 1500 bytes must leave the sender, or the empty list below would prove nothing about
  // receiving.
  ASSERT_EQ(sender->SendTo(*port, &piece, 1), 1500);
  ASSERT_TRUE(WaitReadable(listening));
  scanner.Update();
  EXPECT_EQ(scanner.GetSessions().GetCount(), 0);
  EXPECT_FALSE(scanner.HasFailed());
  // piece still points into big, so only the length changes and the first 10 bytes are sent. This
  // shows that the scanner goes on working after the drop, and that the dropped datagram used up
  // no id: the new session is 0.
  piece.length = 10;
  ASSERT_EQ(sender->SendTo(*port, &piece, 1), 10);
  ASSERT_TRUE(WaitReadable(listening));
  scanner.Update();
  ASSERT_EQ(scanner.GetSessions().GetCount(), 1);
  EXPECT_EQ((*scanner.GetSessions().Find(0))->size, 10u);
  delete port;
  delete sender;
}

// Socket errors release the socket: the object stays started and reports
// the failure until it is stopped.
TEST_F(LanSessionTest, SocketFailuresLeaveThemStartedAndFailed) {
  const uint8_t byte = 1;
  {
    // The hook has to be set before Start, which creates the socket and applies the settings. Each
    // block below replaces it with its own failure.
    env.Platform().onNewSocket = [](TestSocket* s) { s->failTtl = true; };
    NetworkLanSessionAdvertiser advertiser(&clock);
    advertiser.Start(&byte, 1);
    EXPECT_TRUE(advertiser.IsAdvertising());
    EXPECT_TRUE(advertiser.HasFailed()) << "a setting refused";
    advertiser.Stop();
    EXPECT_FALSE(advertiser.HasFailed());
  }
  {
    // Start does not run into a failing Select, so the error appears only at the first Update.
    env.Platform().onNewSocket = [](TestSocket* s) { s->failSelects = 1; };
    NetworkLanSessionAdvertiser advertiser(&clock);
    advertiser.Start(&byte, 1);
    EXPECT_FALSE(advertiser.HasFailed());
    advertiser.Update();
    EXPECT_TRUE(advertiser.HasFailed()) << "a wait error";
  }
  {
    env.Platform().onNewSocket = [](TestSocket* s) { s->failJoin = true; };
    NetworkLanSessionScanner scanner(&clock);
    // Calls Start directly, because a refused join is the expected result here and not a reason to
    // skip.
    scanner.Start();
    EXPECT_TRUE(scanner.IsScanning());
    EXPECT_TRUE(scanner.HasFailed()) << "joining refused";
    scanner.Stop();
    EXPECT_FALSE(scanner.HasFailed());
  }
  {
    env.Platform().onNewSocket = [](TestSocket* s) { s->failSelects = 1; };
    NetworkLanSessionScanner scanner(&clock);
    if (!StartScanner(&scanner)) GTEST_SKIP() << "the loopback interface cannot join 234.6.7.8 here";
    scanner.Update();
    EXPECT_TRUE(scanner.HasFailed()) << "a wait error";
  }
  env.Platform().onNewSocket = nullptr;
}

}  // namespace
