// Hostile peers against a real session host on loopback. Each attack is
// sent the way another program would send it, and the host's state is
// checked after it: its participants, the type registry, its entities and
// their properties, what its connections hold and whether its data flows.
// Engine packets go over a real connection from a second RDP host object;
// datagrams no honest host sends go from raw sockets. Every wait is bounded
// in rounds or real time, and timeouts run on the test's clock.
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel/network/packets/networkpacket.h"
#include "kernel/network/session/timesyncprotocol.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/replication.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/network/networkscriptfixture.h"
#include "tests/support/logcapture.h"

// Named: the test sources are compiled together, and the other files'
// helpers have the same names.
namespace hostilepeer {

typedef std::vector<uint8_t> Bytes;

void PutWord(Bytes* bytes, uint32_t word) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&word);
  bytes->insert(bytes->end(), p, p + 4);
}

uint32_t WordAt(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// An engine packet to the session host: header, the one receiver, payload.
Bytes ToHost(uint32_t kind, const Bytes& payload) {
  Bytes bytes;
  PutWord(&bytes, kind | (static_cast<uint32_t>(payload.size()) << 2) | (1u << 24));
  PutWord(&bytes, kNetworkHostParticipant);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// A variable payload of one variable, its type named as the sender likes.
Bytes OneVariable(const std::string& typeName, const char* name, const std::vector<uint32_t>& cells) {
  Bytes payload;
  PutWord(&payload, 1);
  payload.insert(payload.end(), typeName.begin(), typeName.end());
  payload.push_back(0);
  payload.insert(payload.end(), name, name + std::strlen(name) + 1);
  PutWord(&payload, static_cast<uint32_t>(cells.size()));
  for (uint32_t cell : cells) PutWord(&payload, cell);
  return payload;
}

struct PropertyEntity {
  std::vector<uint32_t> path;
  std::vector<uint32_t> words;
};

Bytes PropertyPayload(uint32_t time, const std::vector<PropertyEntity>& entities) {
  Bytes payload;
  PutWord(&payload, time);
  PutWord(&payload, static_cast<uint32_t>(entities.size()));
  for (const PropertyEntity& entity : entities) {
    payload.push_back(static_cast<uint8_t>(entity.path.size()));
    for (uint32_t id : entity.path) PutWord(&payload, id);
    payload.push_back(static_cast<uint8_t>(entity.words.size()));
    payload.push_back(static_cast<uint8_t>(entity.words.size() >> 8));
    for (uint32_t word : entity.words) PutWord(&payload, word);
  }
  return payload;
}

// The stream words of one value of a type.
std::vector<uint32_t> StreamWords(DataType* type, const ValueCell* value) {
  std::vector<uint32_t> words(static_cast<size_t>(type->CountStreamCells(value, nullptr, -1, nullptr)) + 1);
  words.resize(static_cast<size_t>(type->WriteToStream(value, words.data(), nullptr, -1, nullptr)));
  return words;
}

// RDP commands as an attacker writes them.
Bytes Command(uint32_t type, uint8_t channel, uint32_t flags, uint32_t sequence, const Bytes& body) {
  Bytes bytes(RDPCommand::kSize);
  RDPCommand{RDPCommand::MakeWord(type, channel, RDPCommand::kSize + static_cast<uint32_t>(body.size()), flags),
             sequence}
      .Write(bytes.data());
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

Bytes ConnectCommand(uint32_t window) {
  Bytes bytes(RDPCommand::kConnectSize);
  RDPCommand{RDPCommand::kConnectWord, 1}.Write(bytes.data());
  RDPConnectBody{0, static_cast<uint16_t>(kRDPMtu), 1, window}.Write(bytes.data());
  return bytes;
}

Bytes AckCommand(uint8_t channel, uint32_t sequence, uint32_t echoedTime) {
  Bytes time(4);
  RDPWrite32(time.data(), echoedTime);
  return Command(RDPCommand::ACK, channel, 0, sequence, time);
}

// Fragment 0 of a reliable ordered message of total bytes.
Bytes FirstFragment(uint32_t sequence, uint32_t total) {
  const uint32_t chunk = RDPFragmentChunk(kRDPMtu);
  Bytes bytes(RDPCommand::kFragmentHeaderSize + chunk, 0x5A);
  RDPCommand{RDPCommand::MakeWord(RDPCommand::FRAGMENT, 0, RDPCommand::kFragmentHeaderSize + chunk,
                                  RDPCommand::kReliable | RDPCommand::kOrdered),
             sequence}
      .Write(bytes.data());
  RDPFragmentBody{static_cast<uint16_t>(RDPFragmentCount(total, kRDPMtu)), 0, total, 0}.Write(bytes.data());
  return bytes;
}

// A raw UDP socket on loopback that speaks to the session host's port.
class RawAttacker {
public:
  explicit RawAttacker(TestNetworkPlatform& platform) {
    m_socket = platform.CreateUnreliableSocket();
    NetworkAddress* bindTo = platform.CreateAddress("127.0.0.1:0");
    m_socket->Bind(bindTo);
    delete bindTo;
    m_host = platform.CreateAddress("127.0.0.1:9000");
    m_from = platform.CreateAddress("");
  }
  ~RawAttacker() {
    delete m_from;
    delete m_host;
    delete m_socket;
  }

  void Send(uint16_t peerId, uint32_t sendTime, const std::vector<Bytes>& commands) {
    Bytes datagram(RDPHeader::kSize);
    RDPHeader{peerId, static_cast<uint16_t>(commands.size()), sendTime}.Write(datagram.data());
    for (const Bytes& command : commands) datagram.insert(datagram.end(), command.begin(), command.end());
    const NetworkBuffer piece = {static_cast<uint32_t>(datagram.size()), reinterpret_cast<char*>(datagram.data())};
    EXPECT_EQ(static_cast<int32_t>(datagram.size()), m_socket->SendTo(*m_host, &piece, 1));
  }
  // Reads what has arrived and notes the host's ACCEPT and DATA commands.
  void Poll() {
    uint8_t buffer[1600];
    for (int i = 0; i < 256; ++i) {
      uint32_t flags = NetworkUnreliableSocket::kSelectRead;
      if (m_socket->Select(&flags, 0) != 0 || !(flags & NetworkUnreliableSocket::kSelectRead)) return;
      NetworkBuffer in = {sizeof(buffer), reinterpret_cast<char*>(buffer)};
      const int32_t got = m_socket->ReceiveFrom(m_from, &in, 1);
      if (got < static_cast<int32_t>(RDPHeader::kSize)) continue;
      const RDPHeader header = RDPHeader::Read(buffer);
      std::vector<Bytes> acks;
      for (uint32_t at = RDPHeader::kSize, n = 0; n < header.commandCount && at + RDPCommand::kSize <= static_cast<uint32_t>(got);
           ++n) {
        const RDPCommand command = RDPCommand::Read(buffer + at);
        if (command.GetType() == RDPCommand::ACCEPT && !accepted) {
          accepted = true;
          const RDPConnectBody body = RDPConnectBody::Read(buffer + at);
          slot = body.slot;
          acceptWindow = body.window;
          acceptSequence = command.sequence;
          acceptTime = header.sendTime;
        }
        if (command.GetType() == RDPCommand::DATA && command.GetChannel() == 0) ++dataCommands;
        if (connected && command.IsReliable()) acks.push_back(AckCommand(command.GetChannel(), command.sequence, header.sendTime));
        if (command.GetLength() < RDPCommand::kSize) break;
        at += command.GetLength();
      }
      // Connected, it acknowledges what the host sends, to stay connected.
      if (!acks.empty()) Send(slot, header.sendTime, acks);
    }
  }
  // The ACK of the host's ACCEPT: the handshake's last step.
  void AckAccept() {
    Send(slot, acceptTime, {AckCommand(RDPCommand::kControlChannel, acceptSequence, acceptTime)});
    connected = true;
  }

  bool accepted = false;
  bool connected = false;
  uint16_t slot = 0xFFFF;
  uint32_t acceptWindow = 0;
  uint32_t acceptSequence = 0;
  uint32_t acceptTime = 0;
  int dataCommands = 0;

private:
  NetworkUnreliableSocket* m_socket;
  NetworkAddress* m_host;
  NetworkAddress* m_from;
};

class HostilePeerTest : public NetworkScriptFixture {
protected:
  void TearDown() override {
    m_raw.clear();
    delete m_attacker;
    m_attacker = nullptr;
    if (m_host) DeleteEntity(m_host);
    m_host = nullptr;
    NetworkScriptFixture::TearDown();
  }

  NetworkSession* MakeHost() {
    m_host = static_cast<NetworkSession*>(NetworkSession::s_type->CreateInstance(0));
    m_host->SetClock(&m_clock);
    Node* watcher = MakeWatcher("h");
    RegisterCallback(m_host, "RegisterConnectedCallback", watcher, "Connected(netparticipant)");
    RegisterCallback(m_host, "RegisterDisconnectedCallback", watcher, "Disconnected(netparticipant)");
    m_host->Host();
    return m_host;
  }
  bool Pump(const std::function<bool()>& done, int deadlineMs = 20000) {
    return PumpUntil(
        [&] {
          m_host->Update();
          if (m_attacker) m_attacker->Update();
          for (RawAttacker* raw : m_raw) raw->Poll();
        },
        [&] { return std::vector<RDPHost*>{m_host->GetRDPHost(), m_attacker}; }, m_clock, 10, done, deadlineMs);
  }
  void PumpRounds(int rounds) {
    int round = 0;
    Pump([&] { return ++round >= rounds; });
  }

  // A second RDP host connected to the session host as one more program
  // would be; its connection's first message (the participant list) taken.
  RDPPeer* ConnectAttacker() {
    m_attacker = new RDPHost(&m_attackerCallback, "127.0.0.1:0", &m_clock);
    RDPPeer* link = m_attacker->Connect(m_env->Platform().CreateAddress("127.0.0.1:9000"), 1);
    EXPECT_TRUE(Pump([&] { return link->GetState() == RDPPeer::kConnected && TakeAnnouncements(link) > 0; }));
    return link;
  }
  // Sends an engine packet reliably and in order; pumps until the host has
  // acknowledged everything (so its session has handled it).
  bool SendAll(RDPPeer* link, const std::vector<Bytes>& packets) {
    for (const Bytes& packet : packets) {
      link->SendData(0, RDPDataRef::Copy(packet.data(), static_cast<uint32_t>(packet.size())), 3);
    }
    return Pump([&] { return link->GetQueuedCount() == 0 && link->GetInFlightCount() == 0; });
  }
  // Takes the variable packets that arrived on the link; counts those that
  // announce a participant ("type" 1), noting every announced id.
  int TakeAnnouncements(RDPPeer* link) {
    RDPDataRef message;
    uint32_t flags = 0;
    int count = 0;
    while (link->TakeMessage(0, &message, &flags)) {
      NetworkPacket* packet = NetworkPacket::Create(message);
      message.Release();
      if (!packet || packet->GetKind() != NETWORK_PACKET_VARIABLES) {
        delete packet;
        continue;
      }
      const NetworkVariablePacket* variables = static_cast<const NetworkVariablePacket*>(packet);
      const NetworkReceivedVariable* type = variables->FindVariable("type");
      const NetworkReceivedVariable* id = variables->FindVariable("id");
      if (type && GetCellInt(type->value) == 1) {
        ++count;
        if (id && id->type == g_integerType) m_announced.push_back(GetCellInt(id->value));
      }
      delete packet;
    }
    return count;
  }
  static Bytes JoinPacket() { return ToHost(NETWORK_PACKET_VARIABLES, OneVariable("integer", "type", {0})); }
  std::vector<int32_t> Participants() const {
    std::vector<int32_t> ids;
    ListStorage* list = m_host->GetRemoteParticipants();
    for (int i = 0; i < list->Count(); ++i) ids.push_back(GetCellInt(&(*list)[i]));
    return ids;
  }
  static int EntityCount() {
    int count = 0;
    EntityRegistry* registry = EntityRegistry::GetInstance();
    for (Entity* entity = registry->GetFirstEntity(); entity; entity = registry->GetNextEntity(entity)) ++count;
    return count;
  }
  static std::vector<uint32_t> ReceiversOf(Entity* entity, const char* property) {
    int count = 0;
    const uint32_t* receivers = GetReplicationReceivers(entity, static_cast<int32_t>(PropertyId(property)), &count);
    return receivers ? std::vector<uint32_t>(receivers, receivers + count) : std::vector<uint32_t>();
  }
  // Raw attackers in their handshake with the host: CONNECT sent and the
  // ACCEPT read (its slot known), nothing acknowledged.
  std::vector<std::unique_ptr<RawAttacker>> HalfOpen(int count, uint32_t window = kRDPWindow) {
    std::vector<std::unique_ptr<RawAttacker>> attackers;
    m_raw.clear();
    for (int i = 0; i < count; ++i) {
      attackers.emplace_back(new RawAttacker(m_env->Platform()));
      m_raw.push_back(attackers.back().get());
      attackers.back()->Send(0xFFFF, m_clock.GetTimeMs(), {ConnectCommand(window)});
    }
    EXPECT_TRUE(Pump([&] {
      bool all = true;
      for (const std::unique_ptr<RawAttacker>& attacker : attackers) {
        attacker->Poll();
        all = all && attacker->accepted;
      }
      return all;
    }));
    return attackers;
  }

  NetworkSession* m_host = nullptr;
  RDPHost* m_attacker = nullptr;
  RecordingRDPCallback m_attackerCallback;
  // Raw attackers read (and, once connected, acknowledge) at every round.
  std::vector<RawAttacker*> m_raw;
  std::vector<int32_t> m_announced;
};

// A peer that announces itself fifty times more is listed once, announced
// once, and gone with its connection.
TEST_F(HostilePeerTest, ARepeatedJoinListsThePeerOnce) {
  MakeHost();
  RDPPeer* link = ConnectAttacker();
  const int32_t slot = link->GetRemoteIndex();
  m_announced.clear();
  LogCapture capture;
  ASSERT_TRUE(SendAll(link, std::vector<Bytes>(51, JoinPacket())));
  // The host's announcements leave in its next updates.
  PumpRounds(20);
  TakeAnnouncements(link);
  EXPECT_EQ(std::vector<int32_t>{slot}, Participants());
  EXPECT_EQ(std::vector<std::string>{"connected " + std::to_string(slot)}, JournalOf("h"));
  EXPECT_EQ(std::vector<int32_t>{slot}, m_announced) << "the join goes out once, to the one participant";
  size_t warnings = 0;
  for (const std::string& line : capture.Lines()) warnings += line.find("announced itself again") != std::string::npos;
  EXPECT_EQ(50u, warnings);

  m_attacker->Disconnect(link);
  ASSERT_TRUE(Pump([&] { return m_host->GetPeerCount() == 0; }));
  EXPECT_TRUE(Participants().empty());
  EXPECT_EQ((std::vector<std::string>{"connected " + std::to_string(slot), "disconnected " + std::to_string(slot)}),
            JournalOf("h"));
}

// Forty packets naming nested types that nobody registered leave the type
// registry as it was; a packet naming a type that exists still works.
TEST_F(HostilePeerTest, RemoteTypeNamesDoNotGrowTheTypeRegistry) {
  MakeHost();
  RDPPeer* link = ConnectAttacker();
  const char* const elements[] = {"integer", "string", "number", "truth", "vector", "entity", "netparticipant",
                                  "biginteger"};
  std::vector<Bytes> packets;
  for (int depth = 2; depth <= 6; ++depth) {
    for (const char* element : elements) {
      std::string name = element;
      for (int i = 0; i < depth; ++i) name = (i % 2 ? "dict(" : "list(") + name + ")";
      packets.push_back(ToHost(NETWORK_PACKET_VARIABLES, OneVariable(name, "id", {0})));
    }
  }
  ASSERT_EQ(40u, packets.size());
  DataTypeRegistry* registry = DataTypeRegistry::GetCurrent();
  const int types = registry->GetCount();
  ASSERT_EQ(nullptr, FindDataTypeByName("dict(list(integer))"));
  LogCapture capture;
  ASSERT_TRUE(SendAll(link, packets));
  EXPECT_EQ(types, registry->GetCount());
  EXPECT_EQ(nullptr, FindDataTypeByName("dict(list(integer))"));
  size_t dropped = 0;
  for (const std::string& line : capture.Lines()) dropped += line.find("has the unknown type") != std::string::npos;
  EXPECT_EQ(40u, dropped);
  // A script name that no script has is no type either.
  ASSERT_TRUE(SendAll(link, {ToHost(NETWORK_PACKET_VARIABLES, OneVariable("NoSuchScript(Node)", "id", {0}))}));
  EXPECT_EQ(types, registry->GetCount());
  EXPECT_TRUE(Participants().empty());
  ASSERT_TRUE(SendAll(link, {JoinPacket()}));
  EXPECT_EQ(std::vector<int32_t>{link->GetRemoteIndex()}, Participants());
}

// Remote calls to a replicated node run its script's messages only: thirty
// "CloneSelf" calls make no entity, and the replication messages every
// entity has do not rewire what the node replicates.
TEST_F(HostilePeerTest, RemoteCallsRunOnlyTheNodesScriptMessages) {
  MakeHost();
  Node* node = MakeWatcher("w", 0x7101);
  node->AddPropertyReplication(static_cast<int32_t>(PropertyId("level")), true, 0);
  RDPPeer* link = ConnectAttacker();
  const uint32_t path[] = {0x7101};
  auto call = [&](const char* signature, const std::vector<uint32_t>& words) {
    NetworkRpcPacket rpc(&kNetworkHostParticipant, 1, path, 1, MessageId(signature), words.data(),
                         static_cast<uint32_t>(words.size()));
    EXPECT_TRUE(rpc.IsValid()) << signature;
    const RDPDataRef& data = rpc.GetData();
    return Bytes(data.GetData(), data.GetData() + data.GetSize());
  };
  ValueCell id[2] = {};
  SetCellWord(id, PropertyId("label"));
  ValueCell yes[1] = {};
  SetCellTruth(yes, true);
  ValueCell who[1] = {};
  SetCellInt(who, 5);
  std::vector<uint32_t> addWords = StreamWords(FindDataTypeByName("biginteger"), id);
  for (uint32_t word : StreamWords(FindDataTypeByName("truth"), yes)) addWords.push_back(word);
  for (uint32_t word : StreamWords(FindDataTypeByName("netparticipant"), who)) addWords.push_back(word);
  ValueCell text[1];
  SetCellText(text, "hi");
  std::vector<uint32_t> pokeWords = {5};
  for (uint32_t word : StreamWords(g_stringType, text)) pokeWords.push_back(word);

  std::vector<Bytes> packets(30, call("CloneSelf:entity", {}));
  packets.push_back(call("AddPropertyReplication(biginteger,truth,netparticipant)", addWords));
  packets.push_back(call("ClearPropertyReplication", {}));
  packets.push_back(call("Poke(integer,string)", pokeWords));
  const int entities = EntityCount();
  LogCapture capture;
  ASSERT_TRUE(SendAll(link, packets));
  EXPECT_EQ(entities, EntityCount()) << "no clones";
  EXPECT_EQ(std::vector<uint32_t>{kReliableReceiverBit | 0u}, ReceiversOf(node, "level"));
  EXPECT_TRUE(ReceiversOf(node, "label").empty());
  EXPECT_EQ(std::vector<std::string>{"poke 5 hi"}, JournalOf("w")) << "the script's own message runs";
  size_t dropped = 0;
  for (const std::string& line : capture.Lines()) dropped += line.find("its script does not handle") != std::string::npos;
  EXPECT_EQ(32u, dropped);
}

// A property packet sets only what a node's replication names: not a node
// that replicates nothing, not a property its replication leaves out.
TEST_F(HostilePeerTest, PropertyPacketsSetOnlyReplicatedProperties) {
  MakeHost();
  Node* open = MakeWatcher("open", 0x7201);
  open->AddPropertyReplication(static_cast<int32_t>(PropertyId("level")), true, 0);
  Node* quiet = MakeWatcher("quiet", 0x7202);
  ValueCell text[1];
  SetCellText(text, "pwned");
  std::vector<uint32_t> openWords = {PropertyId("label")};
  for (uint32_t word : StreamWords(g_stringType, text)) openWords.push_back(word);
  openWords.push_back(PropertyId("level"));
  openWords.push_back(7);
  RDPPeer* link = ConnectAttacker();
  LogCapture capture;
  ASSERT_TRUE(SendAll(link, {ToHost(NETWORK_PACKET_PROPERTY,
                                    PropertyPayload(1, {{{0x7202}, {PropertyId("level"), 4242}}, {{0x7201}, openWords}}))}));
  EXPECT_EQ(0, Level(quiet)) << "a node that replicates nothing";
  EXPECT_EQ("", m_kit->TextProperty(open, "label")) << "a property the replication leaves out";
  EXPECT_EQ(7, Level(open)) << "what the replication names";
  EXPECT_NE(std::string::npos, capture.Text().find("which is not registered for replication"));
  EXPECT_NE(std::string::npos, capture.Text().find("which does not replicate it"));
}

// Six source ports in their handshake hold one window each at most, and
// lose their slots when the handshake's time is up; six connected ones hold
// no more than the host's bound together.
TEST_F(HostilePeerTest, ReceivedMemoryIsBoundedPerHandshakeAndPerHost) {
  MakeHost();
  RDPHost* rdp = m_host->GetRDPHost();
  const uint32_t total = 4u * 1024u * 1024u;
  std::vector<std::unique_ptr<RawAttacker>> attackers = HalfOpen(6);
  const uint32_t createdAt = m_clock.GetTimeMs();
  for (const std::unique_ptr<RawAttacker>& attacker : attackers) {
    // A 4 MiB message begun, then 30 small ones: before its handshake ends a
    // peer is held to one window.
    attacker->Send(attacker->slot, m_clock.GetTimeMs(), {FirstFragment(1, total)});
    for (uint32_t s = 2; s <= 31; ++s) {
      attacker->Send(attacker->slot, m_clock.GetTimeMs(),
                     {Command(RDPCommand::DATA, 0, RDPCommand::kReliable | RDPCommand::kOrdered, s, Bytes(1400, 1))});
    }
    PumpRounds(5);
  }
  for (const std::unique_ptr<RawAttacker>& attacker : attackers) {
    RDPPeer* peer = rdp->GetPeer(attacker->slot);
    ASSERT_NE(nullptr, peer);
    EXPECT_EQ(RDPPeer::kAccepting, peer->GetState());
    EXPECT_GT(peer->GetReceivedBytes(), 16u * 1024u) << "small messages are held";
    EXPECT_LE(peer->GetReceivedBytes(), RDPPeer::kHandshakeReceiveBudget);
  }
  EXPECT_LE(rdp->GetReceivedBytes(), 6 * RDPPeer::kHandshakeReceiveBudget);

  // The handshake's time runs out: every slot is freed with what it held.
  m_clock.Set(createdAt + RDPPeer::kHandshakeTimeoutMs + 1);
  m_host->Update();
  for (const std::unique_ptr<RawAttacker>& attacker : attackers) EXPECT_EQ(nullptr, rdp->GetPeer(attacker->slot));
  EXPECT_EQ(0u, rdp->GetReceivedBytes());

  // Connected, each begins five 4 MiB messages after a gap.
  attackers = HalfOpen(6);
  for (const std::unique_ptr<RawAttacker>& attacker : attackers) attacker->AckAccept();
  ASSERT_TRUE(Pump([&] { return m_host->GetPeerCount() == 6; }));
  for (const std::unique_ptr<RawAttacker>& attacker : attackers) {
    for (uint32_t m = 0; m < 5; ++m) attacker->Send(attacker->slot, m_clock.GetTimeMs(), {FirstFragment(2 + 3000 * m, total)});
    PumpRounds(5);
  }
  uint32_t held = 0;
  for (const std::unique_ptr<RawAttacker>& attacker : attackers) {
    RDPPeer* peer = rdp->GetPeer(attacker->slot);
    ASSERT_NE(nullptr, peer);
    EXPECT_LE(peer->GetReceivedBytes(), RDPPeer::kReceiveBudget);
    held += peer->GetReceivedBytes();
  }
  EXPECT_EQ(held, rdp->GetReceivedBytes());
  EXPECT_LE(rdp->GetReceivedBytes(), RDPHost::kReceiveBudget);
  EXPECT_GE(rdp->GetReceivedBytes(), 15 * total) << "the bound is what stops them";
  EXPECT_LT(rdp->GetPeer(attackers.back()->slot)->GetReceivedBytes(),
            rdp->GetPeer(attackers.front()->slot)->GetReceivedBytes())
      << "the newest are refused";
}

// A peer that asks for a window of 0 bytes still gets its data: the host
// holds the window at one datagram.
TEST_F(HostilePeerTest, AZeroWindowStillLetsDataThrough) {
  MakeHost();
  std::vector<std::unique_ptr<RawAttacker>> attackers = HalfOpen(1, 0);
  RawAttacker& attacker = *attackers[0];
  EXPECT_EQ(kRDPMinWindow, attacker.acceptWindow);
  attacker.AckAccept();
  // Connected: the host sends its participant list, a DATA on channel 0.
  EXPECT_TRUE(Pump([&] {
    attacker.Poll();
    return attacker.dataCommands > 0;
  }));
  RDPPeer* peer = m_host->GetRDPHost()->GetPeer(attacker.slot);
  ASSERT_NE(nullptr, peer);
  EXPECT_EQ(RDPPeer::kConnected, peer->GetState());
  EXPECT_EQ(kRDPMinWindow, peer->GetWindow());
}

// A clock client takes only its server's answer to the probe it sent: a
// third party's replies, old-style or with the right stamp, and the
// server's late answer to an earlier probe are all dropped.
TEST_F(HostilePeerTest, TheClockClientTakesOnlyItsServersAnswerToItsProbe) {
  TestNetworkPlatform& platform = m_env->Platform();
  NetworkUnreliableSocket* server = platform.CreateUnreliableSocket();
  NetworkUnreliableSocket* forger = platform.CreateUnreliableSocket();
  for (NetworkUnreliableSocket* socket : {server, forger}) {
    NetworkAddress* bindTo = platform.CreateAddress("127.0.0.1:0");
    ASSERT_TRUE(socket->Bind(bindTo));
    delete bindTo;
  }
  ManualNetworkClock clientClock(5000);
  const uint32_t serverTime = 5000 + 123456;
  const uint32_t probes = 3;
  TimeSyncProtocol client(probes, 5000, &clientClock);
  ASSERT_TRUE(client.Start(false, platform.CopyAddress(*server->GetLocalAddress())));
  NetworkAddress* from = platform.CreateAddress("");
  auto reply = [&](NetworkUnreliableSocket* socket, uint32_t time, int64_t stamp) {
    Bytes bytes;
    PutWord(&bytes, TimeSyncProtocol::kProbeMagic);
    PutWord(&bytes, time);
    if (stamp >= 0) PutWord(&bytes, static_cast<uint32_t>(stamp));
    const NetworkBuffer piece = {static_cast<uint32_t>(bytes.size()), reinterpret_cast<char*>(bytes.data())};
    EXPECT_EQ(static_cast<int32_t>(bytes.size()), socket->SendTo(*from, &piece, 1));
  };
  for (uint32_t i = 0; i < probes; ++i) {
    uint32_t flags = NetworkUnreliableSocket::kSelectRead;
    ASSERT_EQ(0, server->Select(&flags, 5000));
    ASSERT_TRUE(flags & NetworkUnreliableSocket::kSelectRead) << "probe " << i;
    uint8_t probe[16] = {};
    NetworkBuffer in = {sizeof(probe), reinterpret_cast<char*>(probe)};
    ASSERT_EQ(12, server->ReceiveFrom(from, &in, 1)) << "a stamped probe";
    const uint32_t stamp = WordAt(probe + 8);
    reply(forger, 999999, -1);
    reply(forger, 888888, stamp);
    reply(server, 777777, static_cast<int64_t>(stamp) - 1);
    reply(server, serverTime, stamp);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (client.GetBurstCount() < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  client.Stop();
  EXPECT_EQ(1u, client.GetBurstCount());
  EXPECT_EQ(123456, client.GetClockOffset());
  delete from;
  delete forger;
  delete server;
}

}  // namespace hostilepeer
