// The network manager on the test clock: starting and stopping, sessions
// and their callbacks, the scan tick, and the replication flush as a raw
// connection to the hosted session receives it.
#include "kernel/network/networkmanager.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel/network/packets/networkpacket.h"
#include "kernel/network/session/lan/networklansessionscanner.h"
#include "kernel/network/session/networksessionscanner.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "tests/kernel/network/networkscriptfixture.h"
#include "tests/support/logcapture.h"

namespace {

// Drives a NetworkManager through script messages and direct calls, with time taken from the
// fixture's manual clock, so the time limits can be hit to the millisecond. Session callbacks go
// to the watcher "m", and the tests compare its journal with the exact lines they expect; log
// texts are compared through LogCapture. Both callbacks have to be registered before a session can
// be created, which is why MakeStartedManager does it up front. Replication is checked from
// outside: ReplicationProbe joins the hosted session over loopback and records property packets,
// and its PumpWith updates the manager before the probe in every round.
class NetworkManagerTest : public NetworkScriptFixture {
protected:
  // A started manager whose session callbacks reach the watcher "m".
  NetworkManager* MakeStartedManager() {
    NetworkManager* manager = MakeManager();
    EXPECT_TRUE(manager->StartNetwork());
    m_watcher = MakeWatcher("m", 0x900);
    RegisterCallback(manager, "RegisterSessionCreatedCallback", m_watcher, "SessionCreated(entity)");
    RegisterCallback(manager, "RegisterSessionDestroyedCallback", m_watcher, "SessionDestroyed(entity)");
    return manager;
  }
  // Sends the hosting message for id -1 and the joining message, with the id of a scanned session,
  // for others. The return value is that of Send, so a refused session has to be checked through
  // GetSession or the log.
  bool CreateSession(NetworkManager* manager, int32_t id) {
    ValueCell cells[1];
    SetCellInt(cells, id);
    return id == -1 ? m_kit->Send(manager, "CreateSession") : m_kit->Send(manager, "CreateSession(integer)", cells);
  }

  Node* m_watcher = nullptr;
};

// A connection to the hosted session that keeps what arrives instead of
// applying it.
class ReplicationProbe {
public:
  // Port 0 lets the system choose a free port for the probe, so it does not collide with the
  // session hosted on 9000 in the same process.
  ReplicationProbe(ManualNetworkClock& clock, NetworkPlatformManager& platform)
      : m_host(&m_callback, "127.0.0.1:0", &clock), m_clock(clock) {
    m_peer = m_host.Connect(platform.CreateAddress("127.0.0.1:9000"), 1);
  }
  // Updates manager and probe until done.
  bool PumpWith(NetworkManager* manager, const std::function<bool()>& done) {
    return PumpUntil(
        [&] {
          manager->Update();
          m_host.Update();
          // Cleared before Take runs, so that neither Take nor IsConnected goes on using a peer
          // whose connection has been reported as ended.
          if (!m_callback.disconnected.empty()) m_peer = nullptr;
          Take();
        },
        [&] {
          // Built anew whenever the pump asks, because the manager's session, and the host in it,
          // can come and go between rounds.
          std::vector<RDPHost*> hosts{&m_host};
          if (manager->GetSession()) hosts.push_back(manager->GetSession()->GetRDPHost());
          return hosts;
        },
        m_clock, 5, done, 5000);
  }
  void Take() {
    RDPDataRef message;
    uint32_t flags = 0;
    // Drains what has arrived so far; one update can bring in several messages.
    while (m_peer && m_peer->TakeMessage(0, &message, &flags)) {
      NetworkPacket* packet = NetworkPacket::Create(message);
      // Create answers null for a message that does not parse, and other packet kinds also arrive
      // on this connection; both are passed over, and deleting a null packet is harmless.
      if (packet && packet->GetKind() == NETWORK_PACKET_PROPERTY) {
        NetworkPropertyPacket* property = static_cast<NetworkPropertyPacket*>(packet);
        Received received{property->GetTime(), flags, {}};
        // The words of all entities are put into one list, so a single changed integer shows up as
        // two words: property id, then value.
        for (int e = 0; e < property->GetEntityCount(); ++e) {
          for (uint16_t w = 0; w < property->GetWordCount(e); ++w) {
            uint32_t word;
            // Copied bytewise because the words need not be aligned: a one-byte path length and a
            // two-byte word count come before them in the payload.
            std::memcpy(&word, property->GetWords(e) + 4 * w, 4);
            received.words.push_back(word);
          }
        }
        received.flags = flags;
        m_received.push_back(received);
      }
      delete packet;
    }
  }
  bool IsConnected() const { return m_peer && m_peer->GetState() == RDPPeer::kConnected; }

  struct Received {
    uint32_t time;
    uint32_t flags;
    std::vector<uint32_t> words;
  };
  std::vector<Received> m_received;

private:
  // Declared before m_host, whose constructor takes its address: members are built in this order
  // and destroyed in reverse, so the callback outlives the host that calls it.
  RecordingRDPCallback m_callback;
  RDPHost m_host;
  ManualNetworkClock& m_clock;
  RDPPeer* m_peer = nullptr;
};

// Goes through the refusals of CreateSession one by one, removing one obstacle at a time: network
// stopped, callbacks missing, a session already there, an unknown id.
TEST_F(NetworkManagerTest, CreateSessionChecksAndItsTexts) {
  NetworkManager* manager = MakeManager();
  {
    // On a stopped network the scanner's messages only log.
    LogCapture capture;
    EXPECT_TRUE(m_kit->Send(manager, "StartSessionScan"));
    EXPECT_TRUE(m_kit->Send(manager, "StopSessionScan"));
    Node* w = MakeWatcher("early");
    RegisterCallback(manager, "RegisterSessionCreatedCallback", w, "SessionCreated(entity)");
    RegisterCallback(manager, "RegisterSessionDestroyedCallback", w, "SessionDestroyed(entity)");
    CreateSession(manager, 3);
    EXPECT_EQ(nullptr, manager->GetSession());
    // The two scan messages and the refused CreateSession leave three lines together.
    EXPECT_EQ(3u, capture.Lines().size());
    EXPECT_NE(std::string::npos, capture.Text().find("needs a started network"));
    // Both callbacks are taken away again, so that the checks below begin with none registered.
    manager->SetSessionCreatedCallback(nullptr);
    manager->SetSessionDestroyedCallback(nullptr);
  }
  EXPECT_TRUE(manager->StartNetwork());
  const char* kRegisterFirst =
      "[Network] You must register for session connected and session disconnected callback on network manager before "
      "creating a session";
  {
    LogCapture capture;
    CreateSession(manager, -1);
    EXPECT_EQ(kRegisterFirst, capture.Text());
    Node* w = MakeWatcher("m", 0x900);
    RegisterCallback(manager, "RegisterSessionCreatedCallback", w, "SessionCreated(entity)");
    capture.Clear();
    // One of the two callbacks is not enough: the same text appears until the destroyed callback
    // is registered as well.
    CreateSession(manager, -1);
    EXPECT_EQ(kRegisterFirst, capture.Text());
    EXPECT_EQ(nullptr, manager->GetSession());
    RegisterCallback(manager, "RegisterSessionDestroyedCallback", w, "SessionDestroyed(entity)");
  }
  // Hosting calls session-created within the message.
  ASSERT_TRUE(CreateSession(manager, -1));
  ASSERT_NE(nullptr, manager->GetSession());
  EXPECT_EQ(std::vector<std::string>{"created"}, JournalOf("m"));
  const char* kOnlyOne =
      "[Network] Only one network session supported at a time. Please destroy old session before creating a new one.";
  {
    LogCapture capture;
    CreateSession(manager, -1);
    EXPECT_EQ(kOnlyOne, capture.Text());
  }
  // Destroying: closing now, destroyed once ended; one session also while
  // closing.
  ValueCell cells[1];
  SetCellPointer(cells, manager->GetSession());
  ASSERT_TRUE(m_kit->Send(manager, "DestroySession(entity)", cells));
  // The message only begins the closing. The session stays in the manager, and blocks a new one,
  // until the Update below removes it and calls the destroyed callback.
  EXPECT_EQ(NetworkSession::kClosing, manager->GetSession()->GetState());
  EXPECT_EQ(std::vector<std::string>{"created"}, JournalOf("m"));
  {
    LogCapture capture;
    CreateSession(manager, -1);
    EXPECT_EQ(kOnlyOne, capture.Text());
    // The manager is a valid entity but not its session, so the request is refused by identity and
    // not for being null.
    SetCellPointer(cells, manager);
    m_kit->Send(manager, "DestroySession(entity)", cells);
    // The capture still holds the text of the refused CreateSession, so that many characters are
    // cut off the front before comparing.
    EXPECT_EQ("[Network] The session entity provided to DestroySession was incorrect.", capture.Text().substr(
                                                                                            std::string(kOnlyOne).size()));
  }
  manager->Update();
  EXPECT_EQ(nullptr, manager->GetSession());
  EXPECT_EQ((std::vector<std::string>{"created", "destroyed"}), JournalOf("m"));
  {
    LogCapture capture;
    // No advertisement has reached this manager's scanner, so any id is unknown. Both callbacks
    // are still registered and the old session is gone, which leaves the id as the reason for the
    // refusal.
    CreateSession(manager, 42);
    EXPECT_EQ("[Network] Tried to connect to unknown session (id: 42).", capture.Text());
  }
  // Stopping twice: the second only warns.
  {
    LogCapture capture;
    ASSERT_TRUE(m_kit->Send(manager, "StopNetwork"));
    EXPECT_EQ("", capture.Text());
    ASSERT_TRUE(m_kit->Send(manager, "StopNetwork"));
    EXPECT_EQ("[Network] WARNING: StopNetwork called, but the network was already stopped.\n", capture.Text());
  }
}

// The destructor stops a started network quietly and leaves a stopped one
// alone: the "already stopped" warning is for a script's second stop.
TEST_F(NetworkManagerTest, DestroyingTheManagerSaysNothingAboutStopping) {
  for (bool started : {false, true}) {
    NetworkManager* manager = MakeManager();
    if (started) {
      ASSERT_TRUE(manager->StartNetwork());
    }
    ASSERT_EQ(started, manager->IsStarted());
    // Taken off the fixture's list before the delete, so that the list does not keep a pointer to
    // a deleted manager.
    m_made.erase(std::find(m_made.begin(), m_made.end(), manager));
    // Begins after the start, so that the text holds just what the destructor logs.
    LogCapture capture;
    DeleteEntity(manager);
    EXPECT_EQ("", capture.Text()) << (started ? "started" : "stopped");
    EXPECT_FALSE(m_env->Platform().IsStarted()) << (started ? "started" : "stopped");
  }
}

TEST_F(NetworkManagerTest, StartNetworkAnswersTheStartedState) {
  NetworkManager* manager = MakeManager();
  EXPECT_FALSE(manager->IsStarted());
  ValueCell result[1] = {};
  ASSERT_TRUE(m_kit->Send(manager, "StartNetwork:truth", result));
  EXPECT_TRUE(GetCellTruth(result));
  EXPECT_TRUE(m_kit->Property<bool>(manager, "isNetworkStarted"));
  manager->StopNetwork();

  // A platform that does not start: false, and the property agrees.
  class DeadPlatform : public NetworkPlatformManager {
  public:
    // Stays false even after Start has been called, so a manager that answered true merely for
    // having called Start would fail here.
    bool IsStarted() const override { return false; }
    void Start() override {}
    void Stop() override {}
    NetworkAddress* CreateAddress(const char*) override { return nullptr; }
    NetworkAddress* CopyAddress(const NetworkAddress&) override { return nullptr; }
    NetworkUnreliableSocket* CreateUnreliableSocket() override { return nullptr; }
    NetworkAddress* CreateAddressFromSockaddr(const void*) override { return nullptr; }
    bool SetMulticastInterface(const char*) override { return false; }
  };
  DeadPlatform dead;
  // Set to true beforehand, so that the false below must have been written by the message and
  // cannot be a leftover.
  SetCellTruth(result, true);
  ASSERT_TRUE(m_kit->Send(manager, "StartNetwork:truth", result));
  EXPECT_FALSE(GetCellTruth(result));
  EXPECT_FALSE(m_kit->Property<bool>(manager, "isNetworkStarted"));

  // The builtin finds the manager.
  ASSERT_NE(nullptr, GetBuiltinServices().getNetworkManager);
  EXPECT_EQ(manager, GetBuiltinServices().getNetworkManager());
}

// A session is kept while its last advertisement is at most 2000 ms old and is lost at 2001.
TEST_F(NetworkManagerTest, ScanTickPadsDataAndLosesUnseenSessions) {
  NetworkManager* manager = MakeStartedManager();
  RegisterCallback(manager, "RegisterSessionUpdatedCallback", m_watcher, "SessionUpdated(integer,list(integer))");
  RegisterCallback(manager, "RegisterSessionLostCallback", m_watcher, "SessionLost(integer)");
  ASSERT_TRUE(m_kit->Send(manager, "StartSessionScan"));
  NetworkLanSessionScanner* scanner = static_cast<NetworkLanSessionScanner*>(manager->GetScanner());
  ASSERT_TRUE(scanner->IsScanning());
  // The second start lies 500 ms before the largest 32-bit time. Adding 2001 wraps the clock round
  // to 1500, so the age has to be computed as an unsigned difference; comparing the times directly
  // would go wrong.
  for (uint32_t start : {100000u, 0xFFFFFFFFu - 500}) {
    NetWatcherJournal().clear();
    m_clock.Set(start);
    NetworkAddress* from = m_env->Platform().CreateAddress("127.0.0.1:4567");
    // Five bytes are padded with zeros to two integers. The first is 1 + 2*256 + 3*65536 +
    // 4*16777216 = 67305985, low byte first, and the second is 5.
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    scanner->OnAdvertisement(*from, data, 5, m_clock.GetTimeMs());
    delete from;
    // The scanner has just given out an id for the new session, so the next id less one is that
    // session's.
    const uint32_t id = scanner->GetNextSessionId() - 1;
    manager->Update();
    EXPECT_EQ(std::vector<std::string>{"updated " + std::to_string(id) + " 67305985 5"}, JournalOf("m"));
    m_clock.Advance(2000);
    manager->Update();
    // At exactly 2000 ms the session is still there, and without a new advertisement there is no
    // second update callback.
    EXPECT_EQ(1u, JournalOf("m").size());
    m_clock.Advance(1);
    LogCapture capture;
    manager->Update();
    EXPECT_EQ((std::vector<std::string>{"updated " + std::to_string(id) + " 67305985 5", "lost " + std::to_string(id)}),
              JournalOf("m"));
    EXPECT_EQ("[Network] Session lost 127.0.0.1:4567\n", capture.Text());
    EXPECT_EQ(0, scanner->GetSessions().GetCount());
  }
}

TEST_F(NetworkManagerTest, FlushSendsOnTheFrequencyRuleOnlyInASession) {
  NetworkManager* manager = MakeStartedManager();
  Node* node = MakeWatcher("n", 0x501);
  node->AddPropertyReplication(static_cast<int32_t>(PropertyId("level")), true, 0);
  // No session: nothing is queued, and nothing is sent later.
  SetLevel(node, 1);
  EXPECT_EQ(0, manager->GetPendingReceiverCount());
  ASSERT_TRUE(CreateSession(manager, -1));
  ReplicationProbe probe(m_clock, m_env->Platform());
  ASSERT_TRUE(probe.PumpWith(manager, [&] { return probe.IsConnected(); }));
  int rounds = 0;
  // The condition counts its own calls and ends the pump at the hundredth, which gives the value
  // set before the session plenty of rounds to turn up if it had been queued.
  probe.PumpWith(manager, [&] { return ++rounds >= 100; });
  EXPECT_TRUE(probe.m_received.empty());
  const uint32_t level = PropertyId("level");

  // Frequency 0: a change goes out in the same frame's update, reliably.
  SetLevel(node, 5);
  EXPECT_EQ(1, manager->GetPendingReceiverCount());
  // Read before the Update, because the packet is expected to carry the time of the flush, not
  // that of its arrival at the probe.
  const uint32_t sentAt = m_clock.GetTimeMs();
  manager->Update();
  EXPECT_EQ(0, manager->GetPendingReceiverCount());
  ASSERT_TRUE(probe.PumpWith(manager, [&] { return probe.m_received.size() == 1; }));
  EXPECT_EQ(sentAt, probe.m_received[0].time);
  EXPECT_EQ(3u, probe.m_received[0].flags);
  EXPECT_EQ((std::vector<uint32_t>{level, 5}), probe.m_received[0].words);

  // 100 ms: three changes gathered, the value at flush time sent once.
  ValueCell ms[1];
  SetCellInt(ms, 100);
  m_kit->SetProperty(manager, "propertyReplicationFrequencyMs", ms);
  EXPECT_EQ(100, manager->GetPropertyReplicationFrequency());
  manager->Update();  // the flush time
  const uint32_t flushed = m_clock.GetTimeMs();
  // The values are set 0, 30 and 60 ms after the flush and the updates run at 30, 60 and 90, all
  // short of the 100 ms.
  for (int32_t value : {6, 7, 8}) {
    SetLevel(node, value);
    m_clock.Advance(30);
    manager->Update();
  }
  // Three changes to one property leave one pending receiver, since it is receivers that are
  // counted here.
  EXPECT_EQ(1, manager->GetPendingReceiverCount());
  // Exactly 100 ms after the last flush is already enough for the next one.
  m_clock.Set(flushed + 100);
  manager->Update();
  EXPECT_EQ(0, manager->GetPendingReceiverCount());
  ASSERT_TRUE(probe.PumpWith(manager, [&] { return probe.m_received.size() == 2; }));
  EXPECT_EQ((std::vector<uint32_t>{level, 8}), probe.m_received[1].words);

  // Negative: never.
  SetCellInt(ms, -1);
  m_kit->SetProperty(manager, "propertyReplicationFrequencyMs", ms);
  SetLevel(node, 9);
  for (int i = 0; i < 50; ++i) {
    m_clock.Advance(100);
    // The probe gets a turn after each 100 ms step. This keeps the connection up through the 5000
    // ms, so that the missing packet is due to the frequency and not to a lost link.
    probe.PumpWith(manager, [] { return true; });
  }
  // The change is held back but not thrown away.
  EXPECT_EQ(1, manager->GetPendingReceiverCount());
  EXPECT_TRUE(probe.IsConnected());
  EXPECT_EQ(2u, probe.m_received.size());
}

TEST_F(NetworkManagerTest, ReplicationCallbacksHearTheirPropertyWithThePacketTime) {
  NetworkManager* manager = MakeStartedManager();
  Node* node = MakeWatcher("n", 0x601);
  // An entity takes two cells and an id one: the callback entity is in 0 and 1, its message in 2,
  // the property's entity in 3 and 4, the property id in 5.
  ValueCell cells[6] = {};
  SetCellPointer(cells, node);
  SetCellWord(cells + 2, MessageId("Replicated(integer)"));
  SetCellPointer(cells + 3, node);
  SetCellWord(cells + 5, PropertyId("level"));
  const char* add =
      "AddReplicationCallback(callbackEntity:entity,callbackMessage:biginteger,propertyEntity:entity,propertyId:"
      "biginteger)";
  ASSERT_TRUE(m_kit->Send(manager, add, cells));
  // Called directly, without a packet. Only the pair of entity and property that was registered is
  // heard, so the "label" call leaves no line in the journal.
  manager->OnPropertyReplicated(node, PropertyId("level"), 1234);
  manager->OnPropertyReplicated(node, PropertyId("label"), 1);
  EXPECT_EQ(std::vector<std::string>{"replicated 1234"}, JournalOf("n"));
  {
    // A property the entity lacks: no callback kept.
    LogCapture capture;
    SetCellWord(cells + 5, 0x0BADBEEFu);
    m_kit->Send(manager, add, cells);
    EXPECT_EQ("[Network] AddPropertyReplicationCallback failed since the property did not exist on the specified "
              "entity (id " +
                  std::to_string(static_cast<int32_t>(0x0BADBEEFu)) + ").",
              capture.Text());
  }
  ValueCell remove[3] = {};
  SetCellPointer(remove, node);
  SetCellWord(remove + 2, PropertyId("level"));
  ASSERT_TRUE(m_kit->Send(manager, "RemoveReplicationCallback(entity,biginteger)", remove));
  // After the removal the same call that was heard above adds nothing.
  manager->OnPropertyReplicated(node, PropertyId("level"), 99);
  EXPECT_EQ(1u, JournalOf("n").size());
}

TEST_F(NetworkManagerTest, AClientWhoseHostEndsIsDestroyedInThatUpdate) {
  NetworkManager* manager = MakeStartedManager();
  // The host is a session of its own; the manager joins it as a client.
  NetworkSession* host = static_cast<NetworkSession*>(NetworkSession::s_type->CreateInstance(0));
  // Set before Host, so that the session runs on the test clock from the start.
  host->SetClock(&m_clock);
  host->Host();
  NetworkLanSessionScanner* scanner = static_cast<NetworkLanSessionScanner*>(manager->GetScanner());
  NetworkAddress* from = m_env->Platform().CreateAddress("127.0.0.1:4567");
  // The port 4567 is just the one the advertisement came from; a hosted session is reached at
  // 9000, as the probe above does. No data is attached.
  scanner->OnAdvertisement(*from, nullptr, 0, m_clock.GetTimeMs());
  delete from;
  CreateSession(manager, static_cast<int32_t>(scanner->GetNextSessionId() - 1));
  ASSERT_NE(nullptr, manager->GetSession());
  // Unlike hosting, joining does not call session-created within the message: it comes once the
  // connection to the host is established, during the pump below.
  EXPECT_TRUE(JournalOf("m").empty());
  auto pump = [&](const std::function<bool()>& done) {
    return PumpUntil(
        [&] {
          host->Update();
          manager->Update();
        },
        [&] {
          std::vector<RDPHost*> hosts{host->GetRDPHost()};
          // Checked on each call, because the manager lets go of the session during this very
          // pump.
          if (manager->GetSession()) hosts.push_back(manager->GetSession()->GetRDPHost());
          return hosts;
        },
        m_clock, 10, done);
  };
  ASSERT_TRUE(pump([&] { return !JournalOf("m").empty(); }));
  EXPECT_EQ(std::vector<std::string>{"created"}, JournalOf("m"));
  EXPECT_EQ(NetworkSession::kEstablished, manager->GetSession()->GetState());
  host->Close();
  // The pump ends in the round in which the session disappears, so finding "destroyed" in the
  // journal right after shows that the callback ran in that same update.
  ASSERT_TRUE(pump([&] { return manager->GetSession() == nullptr; }));
  EXPECT_EQ((std::vector<std::string>{"created", "destroyed"}), JournalOf("m"));
  // Made here through its type and not by a fixture helper, so the test deletes it itself.
  DeleteEntity(host);
}

}  // namespace
