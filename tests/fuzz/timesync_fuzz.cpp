// Clock probes, both sides. The first 8 bytes are the client's send and
// arrival times (little-endian); the rest is the datagram, taken as a probe
// the server answers and as a reply the client reads.
//
// Checks: the server answers exactly the datagrams of at least 4 bytes that
// start with the magic, and its answer is the magic and its time, 12 bytes
// with the stamp untouched for a stamped probe, else 8; the client, whose
// probe's stamp is its send time here, takes exactly whole 12-byte replies
// with the magic and that stamp, and their sample is the server's time less
// the send time (signed) plus half the round trip (by the one-day rule),
// finite; offsets of such samples lie between the smallest and largest
// sample (rounded).
//
// VELMAR_FUZZ_WRITE_SEEDS=<folder> writes the seeds and exits.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/network/session/timesyncprotocol.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

uint32_t ReadFuzzWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void WriteTimeSyncSeeds(const char* folder) {
  auto write = [&](const char* name, std::vector<uint32_t> words, size_t cut) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    bytes.resize(cut);
    const std::string path = std::string(folder) + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) FuzzFail(__FILE__, __LINE__, "cannot write a seed");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  };
  // A probe as the client sends it (stamped with its send time), answered
  // as the server answers it.
  uint8_t probe[12] = {};
  std::memcpy(probe, "\x0D\xF0\xAD\xBA", 4);
  std::memcpy(probe + 8, "\x40\x9C\x00\x00", 4);
  TimeSyncProtocol::AnswerProbe(probe, 12, 100000);
  write("reply", {40000, 40020, ReadFuzzWord(probe), ReadFuzzWord(probe + 4), ReadFuzzWord(probe + 8)}, 20);
  write("wrapping_times", {0xFFFFFF00u, 0x10u, TimeSyncProtocol::kProbeMagic, 0x36ED80u, 0xFFFFFF00u}, 20);
  write("bad_magic", {1000, 1010, 0xDEADBEEFu, 5, 1000}, 20);
  write("half_probe", {1000, 1010, TimeSyncProtocol::kProbeMagic}, 12);
  // Replies the client must not take: an unstamped one, and one answering
  // another probe.
  write("unstamped_reply", {40000, 40020, TimeSyncProtocol::kProbeMagic, 100000}, 16);
  write("other_stamp", {40000, 40020, TimeSyncProtocol::kProbeMagic, 100000, 39999}, 20);
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=$PWD/tests/fuzz/seeds/timesync build/fuzz/fuzz/fuzz_timesync
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteTimeSyncSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const uint32_t t0 = ReadFuzzWord(data);
  const uint32_t now = ReadFuzzWord(data + 4);
  const uint8_t* datagram = data + 8;
  const int32_t received = static_cast<int32_t>(size - 8 < 64 ? size - 8 : 64);

  uint8_t probe[64] = {};
  std::memcpy(probe, datagram, static_cast<size_t>(received));
  const bool magic = received >= 4 && ReadFuzzWord(datagram) == TimeSyncProtocol::kProbeMagic;
  const int32_t answered = TimeSyncProtocol::AnswerProbe(probe, received, now);
  FUZZ_CHECK((answered != 0) == magic);
  if (answered) {
    FUZZ_CHECK(answered == (received >= 12 ? 12 : 8));
    FUZZ_CHECK(ReadFuzzWord(probe) == TimeSyncProtocol::kProbeMagic);
    FUZZ_CHECK(ReadFuzzWord(probe + 4) == now);
    if (received >= 12) FUZZ_CHECK(std::memcmp(probe + 8, datagram + 8, 4) == 0);
  }

  double sample = 0.0;
  const bool taken = TimeSyncProtocol::ReadReply(datagram, received, t0, t0, now, &sample);
  FUZZ_CHECK(taken == (magic && received == 12 && ReadFuzzWord(datagram + 8) == t0));
  if (taken) {
    FUZZ_CHECK(std::isfinite(sample));
    const int32_t ahead = static_cast<int32_t>(ReadFuzzWord(datagram + 4) - t0);
    // The round trip by the one-day rule: t0 - now when under a day, else
    // now - t0.
    const uint32_t backward = t0 - now;
    const uint32_t trip = backward < 86400000u ? backward : now - t0;
    FUZZ_CHECK(sample - ahead == trip * 0.5);
    double samples[3] = {sample, sample + 1.0, sample - 1.0};
    const int32_t offset = TimeSyncProtocol::ComputeOffset(samples, 3, 3);
    // Within the samples' range, held to what an int32 offset can be.
    auto held = [](double value) { return std::fmin(std::fmax(value, -2147483648.0), 2147483647.0); };
    const double low = held(std::floor(sample - 1.0) - 1.0);
    const double high = held(std::ceil(sample + 1.0) + 1.0);
    FUZZ_CHECK(offset >= low && offset <= high);
  }
  return 0;
}
