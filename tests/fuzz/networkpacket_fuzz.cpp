// Engine packets as a session receives them: the input is one message.
// NetworkPacket::Create checks it; a property packet is then applied and a
// remote call executed on a small scene (a root, a node below it and a
// replicated node below that, whose type has two harmless messages). What
// is checked: a packet that parses fits its length to the byte (the payload
// formula of its kind); what the builders make of the parsed values parses
// back to the same bytes; applying and executing leave the scene as it was
// built (the same nodes at the same paths); the type names of variable
// packets add no nested list or dict type to the registry.
//
// VELMAR_FUZZ_WRITE_SEEDS=<folder> writes the seeds (the builders' packets:
// the participant list, a property packet of the scene's nodes, remote
// calls) and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/network/packets/networkpacket.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/registries.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "tests/fuzz/fuzznetwork.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

const uint32_t kPacketFuzzIds[3] = {0x101, 0x202, 0x303};

// The scene root the packets' paths start from.
class PacketFuzzScene : public SceneServices {
public:
  Node* GetSceneRoot() override { return root; }
  void RegisterNode(Node*) override {}
  void UnregisterNode(Node*) override {}
  int GetPlayMode() const override { return 1; }
  void UseRealtimeClock(bool) override {}
  SpatialTree<PivotNode>* GetPivotTree() override { return nullptr; }
  SpatialTree<SceneOccluder>* GetOccluderTree() override { return nullptr; }
  Node* root = nullptr;
};

struct PacketFuzzSetting {
  PacketFuzzScene scene;
  FuzzTypeRegistryWatch types;
  Node* nodes[3] = {};
  EntityType* replicaType = nullptr;
  int pokes = 0;
};

PacketFuzzSetting* g_packetFuzz = nullptr;

void PokeHandler(void*, ValueCell*) { ++g_packetFuzz->pokes; }
void AskHandler(void*, ValueCell* args) { SetCellTruth(args, true); }
Entity* ReplicaFactory(int, EntityType* type) { return new Node(type); }

void TearDownPacketFuzz() {
  if (!g_packetFuzz) return;
  SetCurrentScene(nullptr);
  DeleteEntity(g_packetFuzz->scene.root);
}

PacketFuzzSetting& SetUpPacketFuzz() {
  if (g_packetFuzz) return *g_packetFuzz;
  FuzzWorkFolder();
  MemoryManager::Get().SetUpAllocators(MemorySettings());
  InitPropertyRegistry();
  InitMessageRegistry();
  DataTypeRegistry* types = new DataTypeRegistry();
  types->CreateBuiltinDataTypes();
  new EntityRegistry();
  RegisterEntityType();
  RegisterSceneGraphTypes();
  g_packetFuzz = new PacketFuzzSetting();
  PacketFuzzSetting& s = *g_packetFuzz;
  s.replicaType = new EntityType("PacketFuzzReplica", Node::s_type);
  s.replicaType->SetFactory(ReplicaFactory);
  s.replicaType->AddMessageHandler("Poke(value:integer,text:string,list:list(integer))", PokeHandler, "",
                                   "PacketFuzzReplica::Poke");
  s.replicaType->AddMessageHandler("Ask(value:integer):truth", AskHandler, "", "PacketFuzzReplica::Ask");
  s.replicaType->Finalize();
  s.scene.root = static_cast<Node*>(Node::s_type->CreateInstance(0));
  SetCurrentScene(&s.scene);
  Node* parent = s.scene.root;
  for (int i = 0; i < 3; ++i) {
    EntityType* type = i == 2 ? s.replicaType : Node::s_type;
    s.nodes[i] = static_cast<Node*>(type->CreateInstance(0));
    s.nodes[i]->SetFragmentID(kPacketFuzzIds[i]);
    s.nodes[i]->SetParent(parent);
    parent = s.nodes[i];
  }
  s.nodes[2]->AddPropertyReplication(GetPropertyId("visible"), true, 0);
  ResolveDataType("list(integer)");  // the participant list's type, as a session has it
  s.types.Start();
  std::atexit(TearDownPacketFuzz);
  return s;
}

std::vector<uint8_t> PacketBytesOf(const NetworkPacket& packet) {
  const RDPDataRef& data = packet.GetData();
  return std::vector<uint8_t>(data.GetData(), data.GetData() + data.GetSize());
}

// Builds a packet from the parsed variables and checks that it parses back
// to itself, byte for byte.
void CheckVariables(const NetworkVariablePacket& packet) {
  std::vector<NetworkVariable*> variables;
  std::vector<const NetworkVariable*> pointers;
  for (int i = 0; i < packet.GetVariableCount(); ++i) {
    const NetworkReceivedVariable& received = packet.GetVariable(i);
    FUZZ_CHECK(received.type != nullptr);
    variables.push_back(new NetworkVariable(received.name, received.type, received.value));
    pointers.push_back(variables.back());
  }
  std::vector<uint32_t> receivers;
  for (uint32_t i = 0; i < packet.GetReceiverCount(); ++i) receivers.push_back(packet.GetReceiver(i));
  NetworkVariablePacket built(receivers.data(), static_cast<uint32_t>(receivers.size()), pointers.data(),
                              static_cast<uint32_t>(pointers.size()));
  if (built.IsValid()) {
    NetworkPacket* again = NetworkPacket::Create(built.GetData());
    FUZZ_CHECK(again != nullptr);
    FUZZ_CHECK(PacketBytesOf(*again) == PacketBytesOf(built));
    FUZZ_CHECK(static_cast<NetworkVariablePacket*>(again)->GetVariableCount() == packet.GetVariableCount());
    delete again;
  }
  for (NetworkVariable* variable : variables) delete variable;
}

void CheckProperty(PacketFuzzSetting& s, NetworkPropertyPacket& packet) {
  uint64_t payload = 8;
  for (int i = 0; i < packet.GetEntityCount(); ++i) payload += 4ull * (packet.GetPath(i).Count() + packet.GetWordCount(i)) + 3;
  FUZZ_CHECK(payload == packet.GetPayloadSize());
  packet.Apply(nullptr);
  // The scene's own values, built into a packet, parse back byte for byte.
  NetworkPendingEntityMap map(93, 0, 101);
  const uint32_t visible = static_cast<uint32_t>(GetPropertyId("visible"));
  const uint32_t enabled = static_cast<uint32_t>(GetPropertyId("enabled"));
  for (Node* node : s.nodes) {
    NetworkPendingEntity* pending = map.FindOrInsert(node);
    pending->entity.Set(node);
    pending->propertyIds.PushBack(visible);
    pending->propertyIds.PushBack(enabled);
  }
  const uint32_t receiver = 0;
  NetworkPropertyPacket built(&receiver, 1, packet.GetTime(), map);
  FUZZ_CHECK(built.IsValid() && built.GetEntityCount() == 3);
  NetworkPacket* again = NetworkPacket::Create(built.GetData());
  FUZZ_CHECK(again != nullptr && PacketBytesOf(*again) == PacketBytesOf(built));
  delete again;
}

void CheckRpc(NetworkRpcPacket& packet) {
  FUZZ_CHECK(packet.GetPayloadSize() == 1 + 4u * packet.GetPath().Count() + 4 + 2 + 4u * packet.GetArgumentWordCount() + 4);
  packet.Execute();
}

void CheckScene(PacketFuzzSetting& s) {
  vec<uint32_t> path;
  GetEntityIdPath(s.nodes[2], &path);
  FUZZ_CHECK(path.Count() == 3 && ResolveEntityIdPath(path.Data(), path.Count()) == s.nodes[2]);
}

void WritePacketSeed(const char* folder, const char* name, const NetworkPacket& packet) {
  const std::string path = std::string(folder) + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  std::fwrite(packet.GetData().GetData(), 1, packet.GetData().GetSize(), file);
  std::fclose(file);
}

void WritePacketBytes(const char* folder, const char* name, const std::vector<uint8_t>& bytes) {
  const std::string path = std::string(folder) + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void WritePacketSeeds(const char* folder) {
  PacketFuzzSetting& s = SetUpPacketFuzz();
  ListType* list = static_cast<ListType*>(ResolveDataType("list(integer)"));
  ValueCell ids;
  list->InitValue(&ids);
  ListStorage* storage = ListType::GetStorage(&ids);
  storage->Resize(2);
  SetCellInt(&(*storage)[0], 0);
  SetCellInt(&(*storage)[1], 0xFFFF);
  NetworkVariable type("type", 1);
  NetworkVariable id("id", list, &ids);
  const NetworkVariable* variables[] = {&type, &id};
  const uint32_t receiver = 1;
  WritePacketSeed(folder, "participants", NetworkVariablePacket(&receiver, 1, variables, 2));
  list->DestroyValue(&ids);
  // A client's join, as a hostile one repeats it.
  NetworkVariable join("type", 0);
  const NetworkVariable* joinVariables[] = {&join};
  const uint32_t toHost = kNetworkHostParticipant;
  WritePacketSeed(folder, "repeat_join", NetworkVariablePacket(&toHost, 1, joinVariables, 1));
  // Type names a peer may not make: nested lists and dicts, an unknown
  // script; and one it may, a list of an element type that exists.
  WritePacketBytes(folder, "type_names",
                   FuzzNamedTypesPacket({"list(list(integer))", "dict(list(string))", "list(dict(list(truth)))",
                                     "NoSuchScript(Node)"}));
  WritePacketBytes(folder, "type_name_allowed", FuzzNamedTypesPacket({"list(netparticipant)"}));

  NetworkPendingEntityMap map(93, 0, 101);
  for (Node* node : s.nodes) {
    NetworkPendingEntity* pending = map.FindOrInsert(node);
    pending->entity.Set(node);
    pending->propertyIds.PushBack(static_cast<uint32_t>(GetPropertyId("visible")));
  }
  const uint32_t host = kNetworkHostParticipant;
  WritePacketSeed(folder, "property", NetworkPropertyPacket(&host, 1, 1234, map));

  const uint32_t ask[] = {7};
  WritePacketSeed(folder, "rpc_ask",
                  NetworkRpcPacket(&host, 1, kPacketFuzzIds, 3, static_cast<uint32_t>(GetMessageId("Ask(integer)")),
                                   ask, 1));
  const uint32_t poke[] = {5, 1, 0x6968, 2, 3, 4};
  WritePacketSeed(folder, "rpc_poke",
                  NetworkRpcPacket(&host, 1, kPacketFuzzIds, 3,
                                   static_cast<uint32_t>(GetMessageId("Poke(integer,string,list(integer))")), poke, 6));
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=$PWD/tests/fuzz/seeds/networkpacket build/fuzz/fuzz/fuzz_networkpacket
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WritePacketSeeds(folder);
    std::exit(0);
  }
  SetUpPacketFuzz();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PacketFuzzSetting& s = SetUpPacketFuzz();
  FuzzInputScope scope;
  NetworkPacket* packet = NetworkPacket::Create(RDPDataRef::Copy(data, static_cast<uint32_t>(size)));
  if (packet) {
    FUZZ_CHECK(packet->GetData().GetSize() == size);
    FUZZ_CHECK(4 + 4 * packet->GetReceiverCount() + packet->GetPayloadSize() == size);
    switch (packet->GetKind()) {
      case NETWORK_PACKET_PROPERTY:
        CheckProperty(s, *static_cast<NetworkPropertyPacket*>(packet));
        break;
      case NETWORK_PACKET_RPC:
        CheckRpc(*static_cast<NetworkRpcPacket*>(packet));
        break;
      case NETWORK_PACKET_VARIABLES:
        CheckVariables(*static_cast<NetworkVariablePacket*>(packet));
        break;
      default:
        FUZZ_CHECK(false);
    }
    delete packet;
  }
  CheckScene(s);
  FUZZ_CHECK(s.types.Holds());
  return 0;
}
