// Datagrams into one RDP host from two addresses, its state kept from input
// to input, as a host on the network keeps it. The host has opened a
// connection to the second address; a CONNECT from either opens one the
// other way. Each chunk is one datagram: control bit 0 picks the sender,
// bits 1-7 how far the clock moves first (37 ms a step), then the host
// updates and every message is taken from every connection.
//
// Checks: the memory the connections hold stays within their receive
// budgets (one window before a handshake ends) and the host's; every
// message handed out was received whole: a short one is the payload of a
// DATA command seen in the inputs, a long one is made of
// FRAGMENT payloads seen at their offsets with its total.
//
// VELMAR_FUZZ_WRITE_SEEDS=<folder> writes the seeds (a second host's real
// datagrams: handshake, messages whole and in fragments, keep-alive,
// disconnect) and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "kernel/network/remotedetonationprotocol/rdphost.h"
#include "tests/fuzz/fuzznetwork.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

const char* const kHostAddress = "127.0.0.1:6000";
const char* const kSenderAddresses[2] = {"127.0.0.1:5000", "127.0.0.1:5001"};
const size_t kMaxSeenPayloads = 200000;

class CountingCallback : public RDPHost::Callback {
public:
  void PeerConnected(RDPPeer*) override { ++connected; }
  void PeerDisconnected(RDPPeer*) override { ++disconnected; }
  void NetworkFailed() override { ++failed; }
  int connected = 0;
  int disconnected = 0;
  int failed = 0;
};

uint64_t HashPayload(const uint8_t* data, uint32_t size) {
  uint64_t hash = 1469598103934665603ull ^ size;
  for (uint32_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  return hash;
}

struct Setting {
  FuzzNetworkPlatform* platform;
  FuzzNetworkClock clock;
  CountingCallback callback;
  RDPHost* host;
  NetworkAddress* senders[2];
  // Payloads seen in the inputs: DATA (size, hash); FRAGMENT (total, offset, hash).
  std::set<std::pair<uint32_t, uint64_t>> data;
  std::set<std::tuple<uint32_t, uint32_t, uint64_t>> fragments;
};

Setting* g_rdpFuzz = nullptr;

void TearDownRdpFuzz() {
  if (!g_rdpFuzz) return;
  delete g_rdpFuzz->host;
  for (NetworkAddress* address : g_rdpFuzz->senders) delete address;
  delete g_rdpFuzz->platform;
  delete g_rdpFuzz;
  g_rdpFuzz = nullptr;
}

Setting& SetUpRdpFuzz() {
  if (g_rdpFuzz) return *g_rdpFuzz;
  FuzzWorkFolder();
  g_rdpFuzz = new Setting();
  g_rdpFuzz->platform = new FuzzNetworkPlatform();
  g_rdpFuzz->host = new RDPHost(&g_rdpFuzz->callback, kHostAddress, &g_rdpFuzz->clock);
  for (int i = 0; i < 2; ++i) g_rdpFuzz->senders[i] = g_rdpFuzz->platform->CreateAddress(kSenderAddresses[i]);
  std::atexit(TearDownRdpFuzz);
  return *g_rdpFuzz;
}

bool HasPeerAt(RDPHost* host, const NetworkAddress& address) {
  for (uint32_t i = 0; i < host->GetSlotCount(); ++i) {
    if (host->GetPeer(i) && host->GetPeer(i)->GetAddress().Equals(address)) return true;
  }
  return false;
}

// Notes the payloads the datagram's commands carry, read as the host reads
// them (but keeping everything, valid or not).
void NotePayloads(Setting& s, const uint8_t* data, uint32_t size) {
  if (size < RDPHeader::kSize) return;
  const RDPHeader header = RDPHeader::Read(data);
  uint32_t offset = RDPHeader::kSize;
  for (uint32_t i = 0; i < header.commandCount && size - offset >= RDPCommand::kSize; ++i) {
    const RDPCommand command = RDPCommand::Read(data + offset);
    const uint32_t length = command.GetLength();
    if (length < RDPCommand::kSize || length > size - offset) return;
    const uint8_t* bytes = data + offset;
    if (command.GetType() == RDPCommand::DATA) {
      s.data.insert({length - 8, HashPayload(bytes + 8, length - 8)});
    } else if (command.GetType() == RDPCommand::FRAGMENT && length >= RDPCommand::kFragmentHeaderSize) {
      const RDPFragmentBody body = RDPFragmentBody::Read(bytes);
      s.fragments.insert(std::make_tuple(body.total, body.offset, HashPayload(bytes + 24, length - 24)));
    }
    offset += length;
  }
}

void CheckMessage(Setting& s, const RDPDataRef& message, uint32_t mtu) {
  const uint32_t size = message.GetSize();
  if (s.data.count({size, HashPayload(message.GetData(), size)})) return;
  const uint32_t chunk = RDPFragmentChunk(mtu);
  FUZZ_CHECK(size > 0);
  for (uint32_t offset = 0; offset < size; offset += chunk) {
    const uint32_t piece = size - offset < chunk ? size - offset : chunk;
    FUZZ_CHECK(s.fragments.count(std::make_tuple(size, offset, HashPayload(message.GetData() + offset, piece))) == 1);
  }
}

void TakeAndCheckMessages(Setting& s) {
  uint64_t held = 0;
  uint32_t peers = 0;
  for (uint32_t slot = 0; slot < s.host->GetSlotCount(); ++slot) {
    RDPPeer* peer = s.host->GetPeer(slot);
    if (!peer) continue;
    ++peers;
    for (uint32_t channel = 0; channel < peer->GetChannelCount(); ++channel) {
      RDPDataRef message;
      uint32_t flags = 0;
      while (peer->TakeMessage(static_cast<uint8_t>(channel), &message, &flags)) CheckMessage(s, message, peer->GetMtu());
    }
    // A connection holds its budget and at most one message (the one that
    // closes a gap) beyond it.
    FUZZ_CHECK(peer->GetReceivedBytes() <= RDPPeer::kReceiveBudget + kRDPMaxMessageSize + 16384);
    // Before its handshake ends, one window.
    if (peer->IsHandshaking()) FUZZ_CHECK(peer->GetReceivedBytes() <= RDPPeer::kHandshakeReceiveBudget);
    held += peer->GetReceivedBytes();
    FUZZ_CHECK(peer->GetPendingAckCount() == 0);
  }
  FUZZ_CHECK(peers <= 2);
  FUZZ_CHECK(held == s.host->GetReceivedBytes());
  FUZZ_CHECK(held <= RDPHost::kReceiveBudget);
}

// ---- seeds

std::vector<uint8_t> SeedChunkFor(int sender, uint8_t steps, const std::vector<uint8_t>& datagram) {
  std::vector<uint8_t> chunk;
  AppendFuzzNetworkChunk(&chunk, static_cast<uint8_t>((steps << 1) | sender), datagram);
  return chunk;
}

// A fresh fuzzed host and a second host at the first sender address: the
// second connects, then runs the script; every datagram it sends becomes a
// chunk, the fuzzed host's answers go back to it.
std::vector<uint8_t> RecordSeed(const std::function<void(RDPHost*, RDPPeer*)>& script) {
  FuzzNetworkPlatform platform;
  platform.keepSent = true;
  FuzzNetworkClock clock;
  CountingCallback targetCallback, senderCallback;
  RDPHost target(&targetCallback, kHostAddress, &clock);
  FuzzNetworkSocket* targetSocket = platform.lastSocket;
  RDPHost sender(&senderCallback, kSenderAddresses[0], &clock);
  FuzzNetworkSocket* senderSocket = platform.lastSocket;
  NetworkAddress* targetAddress = platform.CreateAddress(kHostAddress);
  target.Connect(platform.CreateAddress(kSenderAddresses[1]), 2);
  RDPPeer* peer = sender.Connect(platform.CopyAddress(*targetAddress), 2);
  std::vector<uint8_t> seed;
  auto exchange = [&](uint8_t steps) {
    clock.now += steps * 37u;
    sender.Update();
    target.Update();
    targetSocket->sent.clear();
    for (const std::vector<uint8_t>& datagram : senderSocket->sent) {
      const std::vector<uint8_t> chunk = SeedChunkFor(0, steps, datagram);
      seed.insert(seed.end(), chunk.begin(), chunk.end());
      target.ProcessDatagram(datagram.data(), static_cast<uint32_t>(datagram.size()), *sender.GetLocalAddress());
      steps = 0;
    }
    senderSocket->sent.clear();
    target.Update();
    for (const std::vector<uint8_t>& datagram : targetSocket->sent) {
      sender.ProcessDatagram(datagram.data(), static_cast<uint32_t>(datagram.size()), *targetAddress);
    }
    targetSocket->sent.clear();
  };
  for (int i = 0; i < 3; ++i) exchange(1);
  script(&sender, peer);
  for (int i = 0; i < 4; ++i) exchange(1);
  delete targetAddress;
  return seed;
}

RDPDataRef SeedMessage(uint32_t size) {
  RDPDataRef message = RDPDataRef::Allocate(size);
  for (uint32_t i = 0; i < size; ++i) message.GetData()[i] = static_cast<uint8_t>(i * 31 + 7);
  return message;
}

void WriteRdpSeed(const char* folder, const char* name, const std::vector<uint8_t>& bytes) {
  const std::string path = std::string(folder) + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) FuzzFail(__FILE__, __LINE__, "cannot write a seed");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void WriteRdpSeeds(const char* folder) {
  const uint32_t ordered = RDPCommand::kReliable | RDPCommand::kOrdered;
  WriteRdpSeed(folder, "handshake", RecordSeed([](RDPHost*, RDPPeer*) {}));
  WriteRdpSeed(folder, "small_messages", RecordSeed([&](RDPHost*, RDPPeer* peer) {
                 peer->SendData(0, SeedMessage(10), ordered);
                 peer->SendData(1, SeedMessage(0), RDPCommand::kReliable);
                 peer->SendData(1, SeedMessage(30), RDPCommand::kSequenced);
               }));
  WriteRdpSeed(folder, "fragments", RecordSeed([&](RDPHost*, RDPPeer* peer) {
                 peer->SendData(0, SeedMessage(1457), ordered);
                 peer->SendData(1, SeedMessage(3000), 0);
               }));
  WriteRdpSeed(folder, "large_message", RecordSeed([&](RDPHost*, RDPPeer* peer) {
                 peer->SendData(0, SeedMessage(20000), ordered);
               }));
  WriteRdpSeed(folder, "disconnect", RecordSeed([&](RDPHost* host, RDPPeer* peer) {
                 peer->SendData(0, SeedMessage(100), ordered);
                 host->Disconnect(peer);
               }));
  std::vector<uint8_t> garbage;
  AppendFuzzNetworkChunk(&garbage, 3, {0xFF, 0xFF, 0x00, 0x01, 0, 0, 0, 0, 0x10, 0x01, 0x4F, 0xF2});
  AppendFuzzNetworkChunk(&garbage, 0, {0x00, 0x01, 0xFF, 0xFF, 0, 0, 0, 0, 0x30, 0x00, 0x40, 0x06, 0, 0, 0, 1});
  WriteRdpSeed(folder, "malformed", garbage);
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=$PWD/tests/fuzz/seeds/rdphost build/fuzz/fuzz/fuzz_rdphost
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    FuzzWorkFolder();
    WriteRdpSeeds(folder);
    std::exit(0);
  }
  SetUpRdpFuzz();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setting& s = SetUpRdpFuzz();
  FuzzInputScope scope;
  if (s.data.size() + s.fragments.size() > kMaxSeenPayloads) {
    // A fresh host, so that every message it can still hand out was noted.
    delete s.host;
    s.host = new RDPHost(&s.callback, kHostAddress, &s.clock);
    s.data.clear();
    s.fragments.clear();
  }
  if (!HasPeerAt(s.host, *s.senders[1])) s.host->Connect(s.platform->CopyAddress(*s.senders[1]), 2);
  for (const FuzzNetworkChunk& chunk : SplitFuzzNetworkChunks(data, size)) {
    s.clock.now += static_cast<uint32_t>(chunk.control >> 1) * 37u;
    s.host->Update();
    NotePayloads(s, chunk.data, chunk.size);
    s.host->ProcessDatagram(chunk.data, chunk.size, *s.senders[chunk.control & 1]);
    s.host->Update();
    TakeAndCheckMessages(s);
  }
  FUZZ_CHECK(s.callback.failed == 0);
  return 0;
}
