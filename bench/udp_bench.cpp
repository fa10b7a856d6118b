// Loopback UDP: one 1,200-byte datagram sent and received per iteration,
// through the engine's socket layer (WinSock stand-in over POSIX sockets)
// and through raw sendto/recvfrom on the same kind of sockets. The peer is
// the system call pair itself; the ratio of the two per-datagram times is
// the layer's overhead. Aim: within 1.2x.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/ratio.h"
#include "libs/adapter/network/networkplatform.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

namespace {

const int kDatagram = 1200;

void BM_EngineSocketLayer(benchmark::State& state) {
  // The engine's heaps, as after its memory set-up: address texts live on
  // the temporary heap.
  static const bool heaps = [] {
    MemoryManager::Get().SetUpAllocators(MemorySettings());
    return true;
  }();
  (void)heaps;
  NetworkPlatformManager* platform = CreateNetworkPlatform();
  platform->Start();
  NetworkUnreliableSocket* a = platform->CreateUnreliableSocket();
  NetworkUnreliableSocket* b = platform->CreateUnreliableSocket();
  NetworkAddress* addressA = platform->CreateAddress("127.0.0.1:0");
  NetworkAddress* addressB = platform->CreateAddress("127.0.0.1:0");
  a->Bind(addressA);
  b->Bind(addressB);
  NetworkAddress* target = platform->CopyAddress(*b->GetLocalAddress());
  NetworkAddress* from = platform->CreateAddress("0.0.0.0");
  char out[kDatagram], in[2048];
  std::memset(out, 7, sizeof(out));
  NetworkBuffer send = {kDatagram, out};
  NetworkBuffer receive = {sizeof(in), in};
  for (auto _ : state) {
    a->SendTo(*target, &send, 1);
    benchmark::DoNotOptimize(b->ReceiveFrom(from, &receive, 1));
  }
  state.SetItemsProcessed(state.iterations());
  delete from;
  delete target;
  delete a;
  delete b;
  delete platform;
}
BENCHMARK(BM_EngineSocketLayer)->Iterations(100000);

void BM_RawSendtoRecvfrom(benchmark::State& state) {
  const int a = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  const int b = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in any;
  std::memset(&any, 0, sizeof(any));
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = inet_addr("127.0.0.1");
  bind(a, reinterpret_cast<sockaddr*>(&any), sizeof(any));
  bind(b, reinterpret_cast<sockaddr*>(&any), sizeof(any));
  sockaddr_in target;
  socklen_t length = sizeof(target);
  getsockname(b, reinterpret_cast<sockaddr*>(&target), &length);
  char out[kDatagram], in[2048];
  std::memset(out, 7, sizeof(out));
  for (auto _ : state) {
    sendto(a, out, sizeof(out), 0, reinterpret_cast<sockaddr*>(&target), sizeof(target));
    sockaddr_in from;
    socklen_t fromLength = sizeof(from);
    benchmark::DoNotOptimize(recvfrom(b, in, sizeof(in), 0, reinterpret_cast<sockaddr*>(&from), &fromLength));
  }
  state.SetItemsProcessed(state.iterations());
  close(a);
  close(b);
}
BENCHMARK(BM_RawSendtoRecvfrom)->Iterations(100000);

}  // namespace

BENCH_RATIO_MAIN({"BM_EngineSocketLayer", "BM_RawSendtoRecvfrom"})
