// The reliable datagram protocol against ENet on loopback, both ends in one
// thread, updated in turn until the work is done:
// - throughput: a batch of reliable ordered messages (64 of 1,200 bytes, or
//   8 of 64 KiB) from one host to the other, until the receiver has taken
//   them all;
// - latency: a 1-byte reliable message and its echo; the median and 99th
//   percentile of the round trips of all runs are printed after the ratios.
// ENet (Debian libenet-dev) is a benchmark-only peer installed by
// scripts/setup.
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/ratio.h"
#include "kernel/network/remotedetonationprotocol/rdphost.h"
#include "libs/adapter/network/networkplatform.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

namespace {

// Used for the sends in both RDP benchmarks, echoes included. It matches ENet's reliable packets,
// which also arrive in order within a channel.
const uint32_t kReliableOrdered = RDPCommand::kReliable | RDPCommand::kOrdered;

// Round trips in microseconds, appended by the ping-pong benchmarks and read by main once they
// have run. Nothing clears them between repetitions, so the default 5 repetitions of 2,000
// iterations pool 10,000 samples.
std::vector<double> g_rdpRoundTrips;
std::vector<double> g_enetRoundTrips;

// Turns the host's callbacks into state that the benchmark can poll: the peer once connected, and
// a count of disconnects and network failures.
class QuietCallback : public RDPHost::Callback {
public:
  void PeerConnected(RDPPeer* peer) override { connected = peer; }
  void PeerDisconnected(RDPPeer*) override { ++lost; }
  void NetworkFailed() override { ++lost; }
  RDPPeer* connected = nullptr;
  int lost = 0;
};

// Two connected RDP hosts on the engine's clock.
struct RdpBenchPair {
  RdpBenchPair() {
    // A pair is built for each benchmark run, but the allocators are set up once per process; the
    // local static makes the later constructions skip it.
    static const bool heaps = [] {
      MemoryManager::Get().SetUpAllocators(MemorySettings());
      return true;
    }();
    (void)heaps;
    platform = CreateNetworkPlatform();
    platform->Start();
    // Port 0 lets the system pick a free port, so the address to connect to has to be asked of b
    // afterwards.
    a = new RDPHost(&callbackA, "127.0.0.1:0");
    b = new RDPHost(&callbackB, "127.0.0.1:0");
    // Only a connects; b learns of its peer through its own callback, so the loop waits for both.
    // It has to pump meanwhile, since no other thread updates the hosts.
    a->Connect(platform->CopyAddress(*b->GetLocalAddress()), 1);
    while (!callbackA.connected || !callbackB.connected) Pump();
    peerA = callbackA.connected;
    peerB = callbackB.connected;
  }
  ~RdpBenchPair() {
    // The hosts go first, while the platform and the callback members they were given still exist.
    delete a;
    delete b;
    delete platform;
  }
  void Pump() {
    a->Update();
    b->Update();
  }

  NetworkPlatformManager* platform;
  QuietCallback callbackA, callbackB;
  RDPHost* a;
  RDPHost* b;
  RDPPeer* peerA = nullptr;
  RDPPeer* peerB = nullptr;
};

struct EnetBenchPair {
  EnetBenchPair() {
    // The local static keeps this to one call per process, however many pairs are built.
    static const bool initialised = enet_initialize() == 0;
    (void)initialised;
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    // Room for 4 peers with 1 channel each; the two zeros leave the bandwidth unlimited in both
    // directions.
    server = enet_host_create(&address, 4, 1, 0, 0);
    // The bound port, read back from the socket.
    ENetAddress bound;
    enet_socket_get_address(server->socket, &bound);
    client = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetAddress target;
    enet_address_set_host(&target, "127.0.0.1");
    target.port = bound.port;
    // This only starts the handshake, which completes while the hosts are serviced. Pump sets
    // serverPeer from the server's connect event; the client's side is read from the peer's state,
    // because Pump ignores the client's connect event.
    clientPeer = enet_host_connect(client, &target, 1, 0);
    while (!serverPeer || clientPeer->state != ENET_PEER_STATE_CONNECTED) Pump(nullptr, nullptr);
  }
  ~EnetBenchPair() {
    enet_host_destroy(client);
    enet_host_destroy(server);
  }
  // Services both hosts once; received packets are counted (and, at the
  // server, echoed when echo is set).
  void Pump(int* serverReceived, int* clientReceived, bool echo = false) {
    ENetEvent event;
    // A timeout of 0 polls without waiting. The loop ends only when a service call finds no event,
    // and that call also sends what is queued, so an echo queued below leaves before the client is
    // serviced.
    while (enet_host_service(server, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) serverPeer = event.peer;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        if (serverReceived) ++*serverReceived;
        if (echo) {
          // enet_packet_create copies the bytes here, so the received packet can be destroyed
          // right after. The new packet passes to ENet when the send succeeds.
          enet_peer_send(event.peer, 0, enet_packet_create(event.packet->data, event.packet->dataLength, ENET_PACKET_FLAG_RELIABLE));
        }
        enet_packet_destroy(event.packet);
      }
    }
    while (enet_host_service(client, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        if (clientReceived) ++*clientReceived;
        enet_packet_destroy(event.packet);
      }
    }
  }

  ENetHost* server = nullptr;
  ENetHost* client = nullptr;
  ENetPeer* clientPeer = nullptr;
  ENetPeer* serverPeer = nullptr;
};

// The connection is made outside the timed loop. Each iteration queues a whole batch and then
// pumps until the receiver has taken as many messages, so none carries over into the next
// iteration.
void BM_Rdp_Throughput(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  const int batch = static_cast<int>(state.range(1));
  RdpBenchPair pair;
  std::vector<uint8_t> bytes(size, 0x5A);
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) pair.peerA->SendData(0, RDPDataRef::Copy(bytes.data(), size), kReliableOrdered);
    int taken = 0;
    while (taken < batch) {
      pair.Pump();
      RDPDataRef message;
      uint32_t flags;
      while (pair.peerB->TakeMessage(0, &message, &flags)) ++taken;
    }
  }
  // The cast comes first so that the whole product is 64-bit. One iteration counts 64 x 1,200 =
  // 76,800 bytes or 8 x 65,536 = 524,288.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * batch * size);
  if (pair.callbackA.lost + pair.callbackB.lost > 0) state.SkipWithError("the connection was lost");
}

void BM_Enet_Throughput(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  const int batch = static_cast<int>(state.range(1));
  EnetBenchPair pair;
  std::vector<uint8_t> bytes(size, 0x5A);
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      enet_peer_send(pair.clientPeer, 0, enet_packet_create(bytes.data(), size, ENET_PACKET_FLAG_RELIABLE));
    }
    // Counts whole messages: ENet reassembles the fragments of a 64 KiB packet before it raises
    // one receive event.
    int taken = 0;
    while (taken < batch) pair.Pump(&taken, nullptr);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * batch * size);
}

void BM_Rdp_PingPong(benchmark::State& state) {
  RdpBenchPair pair;
  const uint8_t byte = 1;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pair.peerA->SendData(0, RDPDataRef::Copy(&byte, 1), kReliableOrdered);
    bool echoed = false;
    // Each pass pumps both hosts, sends back whatever B received, then looks for the echo at A.
    // Only one ping is under way at a time.
    while (!echoed) {
      pair.Pump();
      RDPDataRef message;
      uint32_t flags;
      while (pair.peerB->TakeMessage(0, &message, &flags)) pair.peerB->SendData(0, message, kReliableOrdered);
      while (pair.peerA->TakeMessage(0, &message, &flags)) echoed = true;
    }
    // The clock is read before the sample is stored, so a growing vector does not lengthen the
    // sample, though it does count in the benchmark's own time.
    g_rdpRoundTrips.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_Enet_PingPong(benchmark::State& state) {
  EnetBenchPair pair;
  const uint8_t byte = 1;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    enet_peer_send(pair.clientPeer, 0, enet_packet_create(&byte, 1, ENET_PACKET_FLAG_RELIABLE));
    int echoed = 0;
    while (echoed == 0) pair.Pump(nullptr, &echoed, true);
    g_enetRoundTrips.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
}

// The arguments are message size and batch count. They become part of the name, as in "/1200/64",
// which the pairs in main must repeat.
BENCHMARK(BM_Rdp_Throughput)->Args({1200, 64})->Args({65536, 8})->UseRealTime();
BENCHMARK(BM_Enet_Throughput)->Args({1200, 64})->Args({65536, 8})->UseRealTime();
// The fixed count gives both sides equally many samples per run. It also adds "/iterations:2000"
// to the name, which PairName strips so that main can use the bare one.
BENCHMARK(BM_Rdp_PingPong)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_Enet_PingPong)->Iterations(2000)->UseRealTime();

// Takes a fraction from 0 to 1 and rounds the rank down without interpolating: of 10,000 values,
// 0.5 gives index 4999 and 0.99 gives 9899. The vector is passed by value, so sorting leaves the
// caller's samples in order of arrival.
double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (!benchratio::Initialize(argc, argv)) return 1;
  benchratio::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios({{"BM_Rdp_Throughput/1200/64", "BM_Enet_Throughput/1200/64"},
                        {"BM_Rdp_Throughput/65536/8", "BM_Enet_Throughput/65536/8"},
                        {"BM_Rdp_PingPong", "BM_Enet_PingPong"}});
  // These pool single round trips, whereas the ping-pong ratio above compares medians of per-run
  // average times, so the two can differ.
  const double rdp50 = Percentile(g_rdpRoundTrips, 0.5), enet50 = Percentile(g_enetRoundTrips, 0.5);
  const double rdp99 = Percentile(g_rdpRoundTrips, 0.99), enet99 = Percentile(g_enetRoundTrips, 0.99);
  std::printf("\nping-pong round trips over all runs (us): rdp median %.1f p99 %.1f, enet median %.1f p99 %.1f\n", rdp50,
              rdp99, enet50, enet99);
  // Percentile returns 0 when there are no samples, for example when a filter leaves out the ENet
  // ping-pong; the ratios are then skipped instead of dividing by zero.
  if (enet50 > 0 && enet99 > 0) {
    std::printf("ratio rdp/enet ping-pong median = %.2f\nratio rdp/enet ping-pong p99 = %.2f\n", rdp50 / enet50,
                rdp99 / enet99);
  }
  benchmark::Shutdown();
  return 0;
}
