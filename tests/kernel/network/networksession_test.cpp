// The network session: a host and clients on loopback in one process, the
// participant protocol, the relay rules, closing, and a failed socket.
#include "kernel/network/session/networksession.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/network/packets/networkpacket.h"
#include "kernel/network/session/networksessionadvertiser.h"
#include "kernel/network/session/networksessionscanner.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "tests/kernel/network/networkscriptfixture.h"
#include "tests/support/logcapture.h"

namespace {

// Adds sessions to the fixture, each paired with a watcher that journals its callbacks. Host and
// clients share one process, one clock and one scene, so a test makes them with MakeSession or
// Join and then drives them together through Pump.
class NetworkSessionTest : public NetworkScriptFixture {
protected:
  // Sessions go first, while the platform, the watchers and the registered types they use still
  // exist. The scanned address goes after them, since Join gave it to the clients.
  void TearDown() override {
    for (NetworkSession* session : m_sessions) DeleteEntity(session);
    m_sessions.clear();
    delete m_scanned.address;
    NetworkScriptFixture::TearDown();
  }

  // A session whose callbacks reach the watcher of that name.
  NetworkSession* MakeSession(const char* watcherName) {
    NetworkSession* session = static_cast<NetworkSession*>(NetworkSession::s_type->CreateInstance(0));
    session->SetClock(&m_clock);
    Node* watcher = MakeWatcher(watcherName);
    // Both callbacks are in place before the caller can host or join, so the journal starts with
    // the first connection.
    RegisterCallback(session, "RegisterConnectedCallback", watcher, "Connected(netparticipant)");
    RegisterCallback(session, "RegisterDisconnectedCallback", watcher, "Disconnected(netparticipant)");
    m_sessions.push_back(session);
    return session;
  }
  // The address is made on the first call and shared by later ones. The session comes back still
  // joining; it gets further only when the test pumps.
  NetworkSession* Join(const char* watcherName) {
    if (!m_scanned.address) m_scanned.address = m_env->Platform().CreateAddress("127.0.0.1:9001");
    NetworkSession* session = MakeSession(watcherName);
    session->Join(m_scanned);
    return session;
  }
  bool Pump(const std::function<bool()>& done) {
    return PumpUntil(
        [&] {
          for (NetworkSession* session : m_sessions) session->Update();
        },
        [&] {
          // Collected anew on each call, so the list follows the sessions' current hosts.
          std::vector<RDPHost*> hosts;
          for (NetworkSession* session : m_sessions) hosts.push_back(session->GetRDPHost());
          return hosts;
        },
        m_clock, 10, done);
  }
  // Ids keep the order of the session's own list, and the tests compare that order too.
  static std::vector<int32_t> Participants(NetworkSession* session) {
    std::vector<int32_t> ids;
    ListStorage* list = session->GetRemoteParticipants();
    for (int i = 0; i < list->Count(); ++i) ids.push_back(GetCellInt(&(*list)[i]));
    return ids;
  }
  // A property packet for the receivers setting the watcher's level.
  RDPDataRef LevelPacket(Node* watcher, int32_t level, const std::vector<uint32_t>& receivers) {
    NetworkPendingEntityMap map(93, 0, 101);
    NetworkPendingEntity* pending = map.FindOrInsert(watcher);
    pending->entity.Set(watcher);
    pending->propertyIds.PushBack(PropertyId("level"));
    // The packet is built while the watcher holds the wanted level, then the old level is put
    // back. With a level of 0 and a packet for 11, the watcher reads 0 again on return, so a later
    // 11 can only come from applying the packet.
    const int32_t old = Level(watcher);
    SetLevel(watcher, level);
    NetworkPropertyPacket packet(receivers.data(), static_cast<uint32_t>(receivers.size()), 5, map);
    SetLevel(watcher, old);
    return packet.GetData();
  }

  std::vector<NetworkSession*> m_sessions;
  NetworkScannedSession m_scanned{nullptr, 0, 0, nullptr, 0};
};

// Ids are 0xFFFF (65535) for the host and 0, 1 for the clients in order of joining. The sessions
// share the one target node, so its level shows that some session applied a packet, not which one;
// the checks before and after pumping tell these apart.
TEST_F(NetworkSessionTest, HostAndTwoClientsLearnOfEachOtherAndRelay) {
  NetworkSession* host = MakeSession("h");
  host->Host();
  EXPECT_EQ(NetworkSession::kEstablished, host->GetState());
  EXPECT_EQ(0xFFFF, host->GetLocalParticipant());
  NetworkSession* a = Join("a");
  EXPECT_EQ(NetworkSession::kJoining, a->GetState());
  EXPECT_EQ(-1, a->GetLocalParticipant());
  // The first client is fully established before the second joins, which fixes who gets 0 and who
  // gets 1.
  ASSERT_TRUE(Pump([&] { return a->GetState() == NetworkSession::kEstablished; }));
  EXPECT_EQ(0, a->GetLocalParticipant());
  NetworkSession* b = Join("b");
  // The second client being established does not mean the first has heard of it, so both are
  // awaited; the first then lists the host and the newcomer.
  ASSERT_TRUE(Pump([&] { return b->GetState() == NetworkSession::kEstablished && Participants(a).size() == 2; }));
  EXPECT_EQ(1, b->GetLocalParticipant());
  EXPECT_EQ((std::vector<int32_t>{0, 65535}), Participants(b));
  // A client's journal includes its own id, here 1, but its remote participant list does not.
  EXPECT_EQ((std::vector<std::string>{"connected 0", "connected 65535", "connected 1"}), JournalOf("b"));
  EXPECT_EQ((std::vector<int32_t>{65535, 1}), Participants(a));
  EXPECT_EQ((std::vector<std::string>{"connected 65535", "connected 0", "connected 1"}), JournalOf("a"));
  EXPECT_EQ((std::vector<int32_t>{0, 1}), Participants(host));
  EXPECT_EQ((std::vector<std::string>{"connected 0", "connected 1"}), JournalOf("h"));

  // From client 0 to receiver 1: the host relays and does not apply.
  Node* target = MakeWatcher("target", 0x7001);
  target->AddPropertyReplication(static_cast<int32_t>(PropertyId("level")), true, 0xFFFF);
  SetLevel(target, 0);
  ASSERT_EQ(2, host->GetPeerCount());
  RDPPeer* fromA = host->GetPeer(0);
  {
    NetworkPacket* packet = NetworkPacket::Create(LevelPacket(target, 11, {1}));
    ASSERT_NE(nullptr, packet);
    // Handed to the host as if it had just arrived from the first client. The packet stays the
    // test's to delete.
    host->DispatchPacket(fromA, packet, 3);
    delete packet;
  }
  // Read before any pumping: a host that applied the packet itself would already show 11. The 11
  // that follows comes by way of the second client.
  EXPECT_EQ(0, Level(target));
  ASSERT_TRUE(Pump([&] { return Level(target) == 11; }));
  // To the host only: applied at once, sent to nobody.
  {
    NetworkPacket* packet = NetworkPacket::Create(LevelPacket(target, 22, {0xFFFF}));
    ASSERT_NE(nullptr, packet);
    host->DispatchPacket(fromA, packet, 3);
    delete packet;
  }
  EXPECT_EQ(22, Level(target));
  // Back to 0, so that a copy wrongly relayed to a client would show as 22 during the rounds
  // below.
  SetLevel(target, 0);
  int rounds = 0;
  // The predicate only counts its own calls, giving a stray packet 100 chances to arrive; the
  // result of Pump does not matter here.
  Pump([&] { return ++rounds >= 100; });
  EXPECT_EQ(0, Level(target));
  // A packet from a peer that is not the session's is dropped.
  {
    // The capture must exist before the dispatch to catch its log line. Null stands for a peer the
    // session does not have.
    LogCapture capture;
    NetworkPacket* packet = NetworkPacket::Create(LevelPacket(target, 33, {0xFFFF}));
    host->DispatchPacket(nullptr, packet, 3);
    delete packet;
    EXPECT_EQ(0, Level(target));
    EXPECT_NE(std::string::npos, capture.Text().find("not in the session"));
  }

  // Advertising is the host's; a client does nothing.
  ListType* list = static_cast<ListType*>(ResolveDataType("list(integer)"));
  ValueCell data;
  list->InitValue(&data);
  // The same two-element list goes to client and host, so only the role decides who gets an
  // advertiser.
  ASSERT_TRUE(ListType::GetStorage(&data)->Resize(2));
  a->StartAdvertising(ListType::GetStorage(&data));
  EXPECT_EQ(nullptr, a->GetAdvertiser());
  host->StartAdvertising(ListType::GetStorage(&data));
  ASSERT_NE(nullptr, host->GetAdvertiser());
  EXPECT_TRUE(host->GetAdvertiser()->IsAdvertising());
  list->DestroyValue(&data);

  // Closing: a peer that connects now is dropped unlisted; the host ends
  // once its peers are gone, and so do its clients.
  host->Close();
  // Joins after Close but before the next pump, so its connection reaches a host that is already
  // closing.
  NetworkSession* late = Join("late");
  ASSERT_TRUE(Pump([&] {
    return host->GetState() == NetworkSession::kEnded && a->GetState() == NetworkSession::kEnded &&
           b->GetState() == NetworkSession::kEnded && late->GetState() == NetworkSession::kEnded;
  }));
  EXPECT_EQ(nullptr, host->GetAdvertiser());
  EXPECT_TRUE(Participants(host).empty());
  // The two leave in whichever order their disconnections complete.
  std::vector<std::string> hostLines = JournalOf("h");
  // Exactly four lines also shows that the late client left no trace at the host. The assertion
  // must stop the test here, as the sort below starts at the third line.
  ASSERT_EQ(4u, hostLines.size());
  std::sort(hostLines.begin() + 2, hostLines.end());
  EXPECT_EQ((std::vector<std::string>{"connected 0", "connected 1", "disconnected 0", "disconnected 1"}), hostLines);
  EXPECT_TRUE(JournalOf("late").empty());
}

// Covers two socket failures: one in a running session and one at the start of hosting.
TEST_F(NetworkSessionTest, AFailedSocketReportsEveryParticipantGoneAndEnds) {
  NetworkSession* host = MakeSession("h");
  host->Host();
  NetworkSession* a = Join("a");
  ASSERT_TRUE(Pump([&] { return Participants(host).size() == 1 && a->GetState() == NetworkSession::kEstablished; }));
  TestSocket* socket = m_env->Platform().FindSocket(host->GetRDPHost()->GetLocalAddress());
  ASSERT_NE(nullptr, socket);
  // One failed Select is enough: the single Update below has to end the session, drop the peer and
  // report participant 0 as gone, with no pumping.
  socket->failSelects = 1;
  host->Update();
  EXPECT_EQ(NetworkSession::kEnded, host->GetState());
  EXPECT_EQ(0, host->GetPeerCount());
  EXPECT_TRUE(Participants(host).empty());
  EXPECT_EQ((std::vector<std::string>{"connected 0", "disconnected 0"}), JournalOf("h"));

  // Port 9000 taken: the host ends at its first update.
  RecordingRDPCallback blockerCallback;
  // Declared after its callback, so it is destroyed before it. The check that it is open makes
  // sure the port really is held when the second session hosts.
  RDPHost blocker(&blockerCallback, ":9000", &m_clock);
  ASSERT_TRUE(blocker.IsOpen());
  NetworkSession* second = MakeSession("second");
  second->Host();
  second->Update();
  EXPECT_EQ(NetworkSession::kEnded, second->GetState());
}

}  // namespace
