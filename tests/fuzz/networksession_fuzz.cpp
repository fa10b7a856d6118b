// Engine packets into a hosting network session from two connected clients,
// the session kept from input to input as a host keeps it. Each chunk is one
// message: control bit 0 picks the client, bits 1-7 how far the clock moves
// first (37 ms a step). The message goes to the session's RDP host as the
// client's next reliable ordered DATA (or FRAGMENTs), then the session
// updates and dispatches it. The clients acknowledge whatever the host sends
// them, and a client whose connection ended connects again.
//
// Checks: a participant is listed once and only while its connection is the
// session's; packets add no nested list or dict type to the registry; the
// host holds no more received bytes than its bound.
//
// VELMAR_FUZZ_WRITE_SEEDS=<folder> writes the seeds (joins, one repeated,
// the participant list, type names a peer may and may not use) and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/network/packets/networkpacket.h"
#include "kernel/network/session/networksession.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/registries.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "tests/fuzz/fuzznetwork.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

const char* const kClientAddresses[2] = {"127.0.0.1:5000", "127.0.0.1:5001"};

// One client's side of its connection: the sequence numbers it uses.
struct FuzzClient {
  NetworkAddress* address = nullptr;
  uint32_t nextReliable = 0;
  uint32_t nextControl = 0;
};

struct SessionFuzzSetting {
  FuzzNetworkPlatform* platform = nullptr;
  FuzzNetworkClock clock;
  NetworkSession* session = nullptr;
  FuzzNetworkSocket* hostSocket = nullptr;
  FuzzClient clients[2];
  FuzzTypeRegistryWatch types;
};

SessionFuzzSetting* g_sessionFuzz = nullptr;

void TearDownSessionFuzz() {
  if (!g_sessionFuzz) return;
  DeleteEntity(g_sessionFuzz->session);
  for (FuzzClient& client : g_sessionFuzz->clients) delete client.address;
  delete g_sessionFuzz->platform;
  delete g_sessionFuzz;
  g_sessionFuzz = nullptr;
}

uint8_t* Append(std::vector<uint8_t>* datagram, uint32_t size) {
  datagram->resize(datagram->size() + size);
  return datagram->data() + datagram->size() - size;
}

std::vector<uint8_t> Datagram(uint16_t peerId, uint32_t now) {
  std::vector<uint8_t> datagram(RDPHeader::kSize);
  RDPHeader{peerId, 0, now}.Write(datagram.data());
  return datagram;
}

// Counts the command in the datagram's header.
void Counted(std::vector<uint8_t>* datagram) {
  RDPHeader header = RDPHeader::Read(datagram->data());
  ++header.commandCount;
  header.Write(datagram->data());
}

RDPPeer* PeerOf(SessionFuzzSetting& s, int client) {
  RDPHost* host = s.session->GetRDPHost();
  for (uint32_t slot = 0; slot < host->GetSlotCount(); ++slot) {
    RDPPeer* peer = host->GetPeer(slot);
    if (peer && peer->GetAddress().Equals(*s.clients[client].address)) return peer;
  }
  return nullptr;
}

void Deliver(SessionFuzzSetting& s, int client, const std::vector<uint8_t>& datagram) {
  s.session->GetRDPHost()->ProcessDatagram(datagram.data(), static_cast<uint32_t>(datagram.size()),
                                           *s.clients[client].address);
}

// Acknowledges every reliable command the host sent since the last call;
// the datagram's peer id (the slot the client gave in its CONNECT) names
// the client.
void AcknowledgeSent(SessionFuzzSetting& s) {
  std::vector<std::vector<uint8_t>> sent;
  sent.swap(s.hostSocket->sent);
  for (const std::vector<uint8_t>& datagram : sent) {
    if (datagram.size() < RDPHeader::kSize) continue;
    const RDPHeader header = RDPHeader::Read(datagram.data());
    if (header.peerId > 1) continue;
    RDPPeer* peer = PeerOf(s, header.peerId);
    if (!peer) continue;
    std::vector<uint8_t> acks = Datagram(peer->GetLocalIndex(), s.clock.now);
    for (uint32_t at = RDPHeader::kSize, n = 0; n < header.commandCount && at + RDPCommand::kSize <= datagram.size(); ++n) {
      const RDPCommand command = RDPCommand::Read(datagram.data() + at);
      if (command.GetLength() < RDPCommand::kSize) break;
      if (command.IsReliable()) {
        uint8_t* ack = Append(&acks, RDPCommand::kAckSize);
        RDPCommand{RDPCommand::MakeWord(RDPCommand::ACK, command.GetChannel(), RDPCommand::kAckSize, 0), command.sequence}
            .Write(ack);
        RDPWrite32(ack + 8, header.sendTime);
        Counted(&acks);
      }
      at += command.GetLength();
    }
    if (RDPHeader::Read(acks.data()).commandCount > 0) Deliver(s, header.peerId, acks);
  }
}

void Update(SessionFuzzSetting& s) {
  s.session->Update();
  AcknowledgeSent(s);
}

// Connects the client unless it is connected: CONNECT, the host's ACCEPT,
// the client's ACK of it.
void EnsureConnected(SessionFuzzSetting& s, int client) {
  RDPPeer* peer = PeerOf(s, client);
  if (peer && peer->GetState() == RDPPeer::kConnected) return;
  FuzzClient& c = s.clients[client];
  c.nextReliable = 0;
  c.nextControl = 0;
  std::vector<uint8_t> connect = Datagram(RDPHeader::kNoPeer, s.clock.now);
  uint8_t* command = Append(&connect, RDPCommand::kConnectSize);
  RDPCommand{RDPCommand::kConnectWord, ++c.nextControl}.Write(command);
  RDPConnectBody{static_cast<uint16_t>(client), static_cast<uint16_t>(kRDPMtu), 1, kRDPWindow}.Write(command);
  Counted(&connect);
  Deliver(s, client, connect);
  // Sends the ACCEPT, which the client acknowledges.
  Update(s);
  Update(s);
}

// The message as the client's next reliable ordered DATA, or FRAGMENTs.
void SendMessage(SessionFuzzSetting& s, int client, const uint8_t* data, uint32_t size) {
  RDPPeer* peer = PeerOf(s, client);
  if (!peer) return;
  FuzzClient& c = s.clients[client];
  const uint32_t flags = RDPCommand::kReliable | RDPCommand::kOrdered;
  const uint32_t count = RDPFitsOneData(size, kRDPMtu) ? 0 : RDPFragmentCount(size, kRDPMtu);
  const uint32_t chunk = RDPFragmentChunk(kRDPMtu);
  for (uint32_t i = 0, offset = 0; i == 0 || i < count; ++i) {
    std::vector<uint8_t> datagram = Datagram(peer->GetLocalIndex(), s.clock.now);
    const uint32_t piece = count == 0 ? size : (size - offset < chunk ? size - offset : chunk);
    const uint32_t head = count == 0 ? RDPCommand::kSize : RDPCommand::kFragmentHeaderSize;
    uint8_t* command = Append(&datagram, head + piece);
    RDPCommand{RDPCommand::MakeWord(count == 0 ? RDPCommand::DATA : RDPCommand::FRAGMENT, 0, head + piece, flags),
               ++c.nextReliable}
        .Write(command);
    if (count > 0) RDPFragmentBody{static_cast<uint16_t>(count), static_cast<uint16_t>(i), size, offset}.Write(command);
    if (piece) std::memcpy(command + head, data + offset, piece);
    Counted(&datagram);
    Deliver(s, client, datagram);
    offset += piece;
  }
}

void CheckParticipants(SessionFuzzSetting& s) {
  ListStorage* list = s.session->GetRemoteParticipants();
  for (int i = 0; i < list->Count(); ++i) {
    const int32_t id = GetCellInt(&(*list)[i]);
    for (int j = i + 1; j < list->Count(); ++j) FUZZ_CHECK(GetCellInt(&(*list)[j]) != id);
    bool connected = false;
    for (int p = 0; p < s.session->GetPeerCount(); ++p) connected |= s.session->GetPeer(p)->GetLocalIndex() == id;
    FUZZ_CHECK(connected);
  }
}

SessionFuzzSetting& SetUpSessionFuzz() {
  if (g_sessionFuzz) return *g_sessionFuzz;
  FuzzWorkFolder();
  MemoryManager::Get().SetUpAllocators(MemorySettings());
  InitPropertyRegistry();
  InitMessageRegistry();
  DataTypeRegistry* types = new DataTypeRegistry();
  types->CreateBuiltinDataTypes();
  new EntityRegistry();
  RegisterEntityType();
  RegisterSceneGraphTypes();
  RegisterNetworkSessionType();
  g_sessionFuzz = new SessionFuzzSetting();
  SessionFuzzSetting& s = *g_sessionFuzz;
  s.platform = new FuzzNetworkPlatform();
  s.platform->keepSent = true;
  for (int i = 0; i < 2; ++i) s.clients[i].address = s.platform->CreateAddress(kClientAddresses[i]);
  s.session = static_cast<NetworkSession*>(NetworkSession::s_type->CreateInstance(0));
  s.session->SetClock(&s.clock);
  s.session->Host();
  s.hostSocket = s.platform->lastSocket;  // the RDP host's (the advertiser makes none yet)
  ResolveDataType("list(integer)");  // the participant list's type, made as the host sends it
  s.types.Start();
  std::atexit(TearDownSessionFuzz);
  return s;
}

// ---- seeds

void WriteSessionSeed(const char* folder, const char* name, const std::vector<uint8_t>& bytes) {
  const std::string path = std::string(folder) + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) FuzzFail(__FILE__, __LINE__, "cannot write a seed");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::vector<uint8_t> PacketBytes(const NetworkPacket& packet) {
  const RDPDataRef& data = packet.GetData();
  return std::vector<uint8_t>(data.GetData(), data.GetData() + data.GetSize());
}

std::vector<uint8_t> JoinPacket() {
  NetworkVariable join("type", 0);
  const NetworkVariable* variables[] = {&join};
  const uint32_t host = kNetworkHostParticipant;
  return PacketBytes(NetworkVariablePacket(&host, 1, variables, 1));
}

void WriteSessionSeeds(const char* folder) {
  std::vector<uint8_t> seed;
  for (int i = 0; i < 20; ++i) AppendFuzzNetworkChunk(&seed, 0, JoinPacket());
  AppendFuzzNetworkChunk(&seed, 1, JoinPacket());
  WriteSessionSeed(folder, "repeat_join", seed);

  seed.clear();
  for (const char* name : {"list(list(integer))", "dict(list(string))", "list(dict(list(truth)))",
                           "NoSuchScript(Node)", "list(netparticipant)", "integer"}) {
    AppendFuzzNetworkChunk(&seed, 2, FuzzNamedTypesPacket({name}));
  }
  AppendFuzzNetworkChunk(&seed, 0, JoinPacket());
  WriteSessionSeed(folder, "type_names", seed);

  // What a host sends a client, sent to the host by a client instead.
  ListType* list = static_cast<ListType*>(ResolveDataType("list(integer)"));
  ValueCell ids;
  list->InitValue(&ids);
  ListType::GetStorage(&ids)->Resize(2);
  SetCellInt(&(*ListType::GetStorage(&ids))[0], 1);
  SetCellInt(&(*ListType::GetStorage(&ids))[1], 0xFFFF);
  NetworkVariable type("type", 1);
  NetworkVariable id("id", list, &ids);
  const NetworkVariable* variables[] = {&type, &id};
  const uint32_t host = kNetworkHostParticipant;
  seed.clear();
  AppendFuzzNetworkChunk(&seed, 1, JoinPacket());
  AppendFuzzNetworkChunk(&seed, 0, PacketBytes(NetworkVariablePacket(&host, 1, variables, 2)));
  NetworkVariable leave("type", 2);
  NetworkVariable who("id", 1);
  const NetworkVariable* leaving[] = {&leave, &who};
  AppendFuzzNetworkChunk(&seed, 0, PacketBytes(NetworkVariablePacket(&host, 1, leaving, 2)));
  WriteSessionSeed(folder, "participant_list", seed);
  list->DestroyValue(&ids);
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=$PWD/tests/fuzz/seeds/networksession build/fuzz/fuzz/fuzz_networksession
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SessionFuzzSetting& s = SetUpSessionFuzz();
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteSessionSeeds(folder);
    std::exit(0);
  }
  (void)s;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SessionFuzzSetting& s = SetUpSessionFuzz();
  FuzzInputScope scope;
  for (const FuzzNetworkChunk& chunk : SplitFuzzNetworkChunks(data, size)) {
    const int client = chunk.control & 1;
    s.clock.now += (chunk.control >> 1) * 37u;
    EnsureConnected(s, client);
    SendMessage(s, client, chunk.data, chunk.size);
    Update(s);
    CheckParticipants(s);
    FUZZ_CHECK(s.types.Holds());
    FUZZ_CHECK(s.session->GetRDPHost()->GetReceivedBytes() <= RDPHost::kReceiveBudget);
  }
  return 0;
}
