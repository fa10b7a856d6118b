// Advertisements into a LAN session scanner, its list kept from input to
// input. Each chunk is one advertisement: control bits 0-1 pick one of four
// senders, bit 2 first removes that sender's session (as the network
// manager does with a lost one), bits 3-7 move the clock.
//
// Checks: a sender's session holds exactly the bytes of its last
// advertisement (at most 1472) and its time; updated is set exactly when the
// session is new or its bytes changed; a new session takes the next id, ids
// are never reused; there is at most one session per sender.
//
// VELMAR_FUZZ_WRITE_SEEDS=<folder> writes the seeds and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/network/session/lan/networklansessionadvertiser.h"
#include "kernel/network/session/lan/networklansessionscanner.h"
#include "tests/fuzz/fuzznetwork.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

struct ScannerSetting {
  FuzzNetworkPlatform platform;
  FuzzNetworkClock clock;
  NetworkLanSessionScanner* scanner = nullptr;
  NetworkAddress* senders[4] = {};
  uint32_t highestId = 0;
  bool anyId = false;
};

ScannerSetting* g_scannerFuzz = nullptr;

void TearDownScannerFuzz() {
  if (!g_scannerFuzz) return;
  delete g_scannerFuzz->scanner;
  for (NetworkAddress* address : g_scannerFuzz->senders) delete address;
  delete g_scannerFuzz;
  g_scannerFuzz = nullptr;
}

ScannerSetting& SetUpScannerFuzz() {
  if (g_scannerFuzz) return *g_scannerFuzz;
  FuzzWorkFolder();
  g_scannerFuzz = new ScannerSetting();
  g_scannerFuzz->scanner = new NetworkLanSessionScanner(&g_scannerFuzz->clock);
  for (int i = 0; i < 4; ++i) {
    const std::string text = "192.168.1." + std::to_string(10 + i) + ":" + std::to_string(50000 + i);
    g_scannerFuzz->senders[i] = g_scannerFuzz->platform.CreateAddress(text.c_str());
  }
  std::atexit(TearDownScannerFuzz);
  return *g_scannerFuzz;
}

// The id and session of a sender, or null.
NetworkScannedSession* FindScannedSession(NetworkLanSessionScanner* scanner, const NetworkAddress& address,
                                          uint32_t* id) {
  NetworkScannedSession* found = nullptr;
  int matches = 0;
  for (auto it = scanner->GetSessions().begin(); it != scanner->GetSessions().end(); ++it) {
    if (it->GetValue()->address->Equals(address)) {
      found = it->GetValue();
      *id = it->GetKey();
      ++matches;
    }
  }
  FUZZ_CHECK(matches <= 1);
  return found;
}

void WriteScannerSeeds(const char* folder) {
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = std::string(folder) + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) FuzzFail(__FILE__, __LINE__, "cannot write a seed");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  };
  // What an advertiser sends: its session data, as the datagram it hands
  // the socket (the first 1472 bytes of what it was given).
  auto advertised = [](const std::vector<uint8_t>& data) {
    FuzzNetworkPlatform platform;
    platform.keepSent = true;
    FuzzNetworkClock clock;
    NetworkLanSessionAdvertiser advertiser(&clock);
    advertiser.Start(data.data(), static_cast<uint32_t>(data.size()));
    advertiser.Update();
    return platform.lastSocket->sent.empty() ? std::vector<uint8_t>() : platform.lastSocket->sent[0];
  };
  std::vector<uint8_t> words;
  for (int i = 0; i < 16; ++i) words.push_back(static_cast<uint8_t>(i * 17));
  std::vector<uint8_t> big(2000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> seed;
  AppendFuzzNetworkChunk(&seed, 0x08, advertised(words));
  AppendFuzzNetworkChunk(&seed, 0x08, advertised(words));
  words[3] ^= 0xFF;
  AppendFuzzNetworkChunk(&seed, 0x08, advertised(words));
  AppendFuzzNetworkChunk(&seed, 0x09, advertised({}));
  write("refresh_and_change", seed);
  seed.clear();
  AppendFuzzNetworkChunk(&seed, 0x02, advertised(big));
  AppendFuzzNetworkChunk(&seed, 0xF6, advertised(words));
  AppendFuzzNetworkChunk(&seed, 0x07, advertised(words));
  write("large_and_removed", seed);
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=$PWD/tests/fuzz/seeds/lanscanner build/fuzz/fuzz/fuzz_lanscanner
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    FuzzWorkFolder();
    WriteScannerSeeds(folder);
    std::exit(0);
  }
  SetUpScannerFuzz();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScannerSetting& s = SetUpScannerFuzz();
  FuzzInputScope scope;
  for (const FuzzNetworkChunk& chunk : SplitFuzzNetworkChunks(data, size)) {
    const NetworkAddress& from = *s.senders[chunk.control & 3];
    s.clock.now += static_cast<uint32_t>(chunk.control >> 3) * 100u;
    uint32_t id = 0;
    if ((chunk.control & 4) && FindScannedSession(s.scanner, from, &id)) FUZZ_CHECK(s.scanner->RemoveSession(id));
    for (auto it = s.scanner->GetSessions().begin(); it != s.scanner->GetSessions().end(); ++it) it->GetValue()->updated = 0;

    NetworkScannedSession* before = FindScannedSession(s.scanner, from, &id);
    const std::vector<uint8_t> old = before ? std::vector<uint8_t>(before->data, before->data + before->size)
                                            : std::vector<uint8_t>();
    const uint32_t beforeId = id;
    const uint32_t nextId = s.scanner->GetNextSessionId();
    const uint32_t kept = chunk.size < NetworkLanSessionScanner::kReceiveBufferLength
                              ? chunk.size
                              : NetworkLanSessionScanner::kReceiveBufferLength;
    s.scanner->OnAdvertisement(from, chunk.data, kept, s.clock.now);

    NetworkScannedSession* after = FindScannedSession(s.scanner, from, &id);
    FUZZ_CHECK(after != nullptr);
    FUZZ_CHECK(after->size == kept);
    FUZZ_CHECK(kept == 0 || std::memcmp(after->data, chunk.data, kept) == 0);
    FUZZ_CHECK(after->lastSeen == s.clock.now);
    if (before) {
      FUZZ_CHECK(id == beforeId);
      const bool same = old.size() == kept && (kept == 0 || std::memcmp(old.data(), chunk.data, kept) == 0);
      FUZZ_CHECK(after->updated == (same ? 0 : 1));
    } else {
      FUZZ_CHECK(id == nextId);
      FUZZ_CHECK(after->updated == 1);
      FUZZ_CHECK(!s.anyId || id > s.highestId);
      s.highestId = id;
      s.anyId = true;
      FUZZ_CHECK(s.scanner->GetNextSessionId() == nextId + 1);
    }
    FUZZ_CHECK(s.scanner->GetSessions().GetCount() <= 4);
  }
  return 0;
}
