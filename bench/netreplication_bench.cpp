// One replication flush of 1,000 node properties (100 nodes of 10 integer
// properties) host to client on loopback, both ends in one thread: the
// property packet is built from the nodes' values, sent reliably and in
// order, parsed on arrival and applied to the nodes its paths name. Ours
// sends it over the reliable datagram protocol; the peer sends the same
// bytes over an ENet reliable channel and parses and applies them the same
// way. ENet (Debian libenet-dev) is a benchmark-only peer installed by
// scripts/setup.
#include <enet/enet.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/scenebench.h"
#include "kernel/network/packets/networkpacket.h"
#include "kernel/network/remotedetonationprotocol/rdphost.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/network/networkplatform.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

namespace {

// Compares two transports carrying the same replication packet, with building and applying shared
// so that only the sending differs. Replicas makes one scene for both benchmarks; BuildFlush
// writes new values into its nodes and packs them, a transport carries the bytes, and ApplyFlush
// parses them and writes into those same nodes. Host and client therefore share their state, and
// one flush must be applied before the next is built. Both ends are polled in turn from one
// thread, so neither side moves on unless its update call is reached.
const int kReplicaNodes = 100;
const int kReplicaValues = 10;
const uint32_t kReliableOrderedFlags = RDPCommand::kReliable | RDPCommand::kOrdered;

class ReplicaNode : public Node {
public:
  explicit ReplicaNode(EntityType* type) : Node(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ReplicaNode)); }
  int32_t values[kReplicaValues] = {};
};

// Getter for property I, as one instance per index. The untyped pointer is taken as an Entity
// pointer and only then cast down, so the caller must pass the address of the Entity part.
template <int I>
uint32_t GetReplicaValue(void* node) {
  return static_cast<uint32_t>(static_cast<ReplicaNode*>(static_cast<Entity*>(node))->values[I]);
}
// Counterpart of the getter with the same casts; the unsigned value is turned back into the signed
// one, so -1 survives the round trip.
template <int I>
void SetReplicaValue(void* node, uint32_t value) {
  static_cast<ReplicaNode*>(static_cast<Entity*>(node))->values[I] = static_cast<int32_t>(value);
}
Entity* ReplicaFactory(int, EntityType* type) { return new ReplicaNode(type); }

// The fold over the comma operator registers the properties in index order, pairing names[I] with
// the accessors for I. The list of names must have at least kReplicaValues entries, so both have
// to grow together.
template <int... I>
void AddReplicaValues(EntityType* type, std::integer_sequence<int, I...>) {
  const char* names[] = {"benchValue0", "benchValue1", "benchValue2", "benchValue3", "benchValue4",
                         "benchValue5", "benchValue6", "benchValue7", "benchValue8", "benchValue9"};
  (type->AddIntegerProperty(names[I], GetReplicaValue<I>, "ReplicaNode::Get", SetReplicaValue<I>, "ReplicaNode::Set",
                            "", "int"),
   ...);
}

// The scene of replicated nodes and the pending map of one flush, made once.
struct ReplicaSetting {
  BenchScene scene;
  std::vector<ReplicaNode*> nodes;
  NetworkPendingEntityMap* pending = nullptr;
  int32_t round = 0;
};

// The static's initialiser runs on the first call only, whichever benchmark makes it. The setting
// is not deleted, so its nodes stay valid for the rest of the program. Registries come before the
// types that use them, and the ReplicaNode type gets its factory and properties before Finalize
// and its first instance.
ReplicaSetting& Replicas() {
  static ReplicaSetting* setting = [] {
    MemoryManager::Get().SetUpAllocators(MemorySettings());
    InitPropertyRegistry();
    InitMessageRegistry();
    (new DataTypeRegistry())->CreateBuiltinDataTypes();
    new EntityRegistry();
    RegisterEntityType();
    RegisterSceneGraphTypes();
    EntityType* type = new EntityType("ReplicaNode", Node::s_type);
    type->SetFactory(ReplicaFactory);
    AddReplicaValues(type, std::make_integer_sequence<int, kReplicaValues>());
    type->Finalize();
    ReplicaSetting* s = new ReplicaSetting();
    s->scene.root = static_cast<Node*>(Node::s_type->CreateInstance(0));
    SetCurrentScene(&s->scene);
    s->pending = new NetworkPendingEntityMap(93, 0, 101);
    for (int i = 0; i < kReplicaNodes; ++i) {
      ReplicaNode* node = static_cast<ReplicaNode*>(type->CreateInstance(0));
      // Gives each node an ID of its own, from 0x1000 to 0x1063 for the 100 nodes.
      node->SetFragmentID(0x1000u + static_cast<uint32_t>(i));
      node->SetParent(s->scene.root);
      s->nodes.push_back(node);
      // One entry per node with ten property IDs each makes up the 1,000 properties of a flush.
      NetworkPendingEntity* entry = s->pending->FindOrInsert(node);
      entry->entity.Set(node);
      for (int v = 0; v < kReplicaValues; ++v) {
        // Looked up by name, so the text built here must match the names registered in
        // AddReplicaValues.
        const int32_t id = GetPropertyId(("benchValue" + std::to_string(v)).c_str());
        entry->propertyIds.PushBack(static_cast<uint32_t>(id));
        // The client's node takes only the values its replication names.
        node->AddPropertyReplication(id, true, 0xFFFF);
      }
    }
    return s;
  }();
  return *setting;
}

// New values on the host's side, and the packet of the flush.
RDPDataRef BuildFlush(ReplicaSetting& s) {
  // Raised before use and shared by both benchmarks, so each flush carries values that differ from
  // the last. Round 5 gives every node the values 5 to 14.
  ++s.round;
  for (ReplicaNode* node : s.nodes) {
    for (int v = 0; v < kReplicaValues; ++v) node->values[v] = s.round + v;
  }
  const uint32_t receiver = 0;
  NetworkPropertyPacket packet(&receiver, 1, static_cast<uint32_t>(s.round), *s.pending);
  return packet.GetData();
}

// What the client does with an arriving message; the values are cleared
// first so that the apply has something to write.
bool ApplyFlush(ReplicaSetting& s, const RDPDataRef& message) {
  for (ReplicaNode* node : s.nodes) node->values[0] = -1;
  NetworkPacket* packet = NetworkPacket::Create(message);
  if (!packet || packet->GetKind() != NETWORK_PACKET_PROPERTY) {
    delete packet;
    return false;
  }
  static_cast<NetworkPropertyPacket*>(packet)->Apply(nullptr);
  delete packet;
  return s.nodes.back()->values[0] == s.round;
}

// Records what the host reports during Update: the connected peer, which the benchmark sends and
// receives through, and a count of disconnects and network failures.
class ReplicaRdpCallback : public RDPHost::Callback {
public:
  void PeerConnected(RDPPeer* peer) override { connected = peer; }
  void PeerDisconnected(RDPPeer*) override { ++lost; }
  void NetworkFailed() override { ++lost; }
  RDPPeer* connected = nullptr;
  int lost = 0;
};

void BM_Rdp_ReplicationFlush(benchmark::State& state) {
  ReplicaSetting& s = Replicas();
  NetworkPlatformManager* platform = CreateNetworkPlatform();
  platform->Start();
  ReplicaRdpCallback callbackA, callbackB;
  // Port 0 lets the system pick a free port, which is why the connect below asks b for its real
  // address.
  RDPHost a(&callbackA, "127.0.0.1:0");
  RDPHost b(&callbackB, "127.0.0.1:0");
  a.Connect(platform->CopyAddress(*b.GetLocalAddress()), 1);
  // Both hosts must be updated in turn, since the handshake needs answers from each side.
  while (!callbackA.connected || !callbackB.connected) {
    a.Update();
    b.Update();
  }
  bool applied = true;
  for (auto _ : state) {
    callbackA.connected->SendData(0, BuildFlush(s), kReliableOrderedFlags);
    bool arrived = false;
    // Polls until this flush has arrived, so an iteration times one complete trip and flushes do
    // not overlap.
    while (!arrived) {
      a.Update();
      b.Update();
      RDPDataRef message;
      uint32_t flags;
      while (callbackB.connected->TakeMessage(0, &message, &flags)) {
        // ApplyFlush stands on the left of && so that it still runs after an earlier failure; the
        // other way round the work would be skipped.
        applied = ApplyFlush(s, message) && applied;
        arrived = true;
      }
    }
  }
  // Checked before the hosts are closed, so that a disconnect caused by closing is not counted as
  // a loss.
  if (!applied || callbackA.lost + callbackB.lost > 0) state.SkipWithError("a flush was not applied");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kReplicaNodes * kReplicaValues);
  a.Close();
  b.Close();
  delete platform;
}

void BM_Enet_ReplicationFlush(benchmark::State& state) {
  ReplicaSetting& s = Replicas();
  // A static, so ENet is initialised once even when the benchmark function is entered several
  // times.
  static const bool initialised = enet_initialize() == 0;
  (void)initialised;
  ENetAddress address;
  enet_address_set_host(&address, "127.0.0.1");
  address.port = 0;
  ENetHost* server = enet_host_create(&address, 4, 1, 0, 0);
  ENetAddress bound;
  // The server was bound to port 0, so the port really given is read back from its socket for the
  // client to connect to.
  enet_socket_get_address(server->socket, &bound);
  ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
  ENetAddress target;
  enet_address_set_host(&target, "127.0.0.1");
  target.port = bound.port;
  ENetPeer* host = enet_host_connect(client, &target, 1, 0);
  ENetEvent event;
  bool serverConnected = false;
  // The server's side is known from its connect event, the client's from the peer state, so the
  // client's events can be dropped. The empty loop still matters: servicing is what sends and
  // receives.
  while (!serverConnected || host->state != ENET_PEER_STATE_CONNECTED) {
    while (enet_host_service(server, &event, 0) > 0) serverConnected |= event.type == ENET_EVENT_TYPE_CONNECT;
    while (enet_host_service(client, &event, 0) > 0) {
    }
  }
  bool applied = true;
  for (auto _ : state) {
    const RDPDataRef bytes = BuildFlush(s);
    // Without a no-allocate flag enet_packet_create copies the bytes, so they need not outlive
    // this iteration. A packet sent successfully belongs to ENet.
    enet_peer_send(host, 0, enet_packet_create(bytes.GetData(), bytes.GetSize(), ENET_PACKET_FLAG_RELIABLE));
    bool arrived = false;
    while (!arrived) {
      // Servicing the client sends the queued packet and handles the acknowledgements; its events
      // are not needed.
      while (enet_host_service(client, &event, 0) > 0) {
      }
      while (enet_host_service(server, &event, 0) > 0) {
        // Only receive events carry a packet to apply and destroy.
        if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
        // The bytes are copied into a reference of their own, as ApplyFlush expects, and the
        // received ENet packet is then destroyed by its receiver.
        applied = ApplyFlush(s, RDPDataRef::Copy(event.packet->data, static_cast<uint32_t>(event.packet->dataLength))) &&
                  applied;
        enet_packet_destroy(event.packet);
        arrived = true;
      }
    }
  }
  if (!applied) state.SkipWithError("a flush was not applied");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kReplicaNodes * kReplicaValues);
  enet_host_destroy(client);
  enet_host_destroy(server);
}

// Rates are taken from wall-clock time, so time spent waiting for the loopback counts too.
BENCHMARK(BM_Rdp_ReplicationFlush)->UseRealTime();
BENCHMARK(BM_Enet_ReplicationFlush)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!benchratio::Initialize(argc, argv)) return 1;
  benchratio::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Comes after the run, when the reporter has seen the results; the two names must match the
  // registered benchmarks.
  reporter.PrintRatios({{"BM_Rdp_ReplicationFlush", "BM_Enet_ReplicationFlush"}});
  benchmark::Shutdown();
  return 0;
}
