// CompressedStreamBuffer reads: the bytes it hands out are the bytes zlib
// inflates from the same input, whether read in one go or in small pieces,
// and a stream it calls complete is one zlib accepts whole.
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "libs/adapter/compressedstreambuffer.h"
#include "libs/adapter/memorystreambuffer.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// Inflated output is bounded so that a small bomb cannot use up the run.
const size_t kMaxOutput = 8 << 20;

// What zlib itself makes of the input, up to the first fault.
std::vector<uint8_t> Reference(const uint8_t* data, size_t size, bool* complete) {
  std::vector<uint8_t> out;
  z_stream z = {};
  *complete = false;
  if (inflateInit(&z) != Z_OK) return out;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  uint8_t chunk[4096];
  while (out.size() < kMaxOutput) {
    z.next_out = chunk;
    z.avail_out = sizeof(chunk);
    const int result = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof(chunk) - z.avail_out));
    if (result == Z_STREAM_END) {
      *complete = true;
      break;
    }
    if (result != Z_OK) break;
  }
  inflateEnd(&z);
  return out;
}

std::vector<uint8_t> ReadAll(const uint8_t* data, size_t size, int32_t piece, bool* complete) {
  MemoryStreamBuffer source(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  CompressedStreamBuffer stream(&source, -1);
  std::vector<uint8_t> out;
  std::vector<uint8_t> chunk(static_cast<size_t>(piece));
  while (out.size() < kMaxOutput) {
    const int32_t got = stream.Read(chunk.data(), piece);
    FUZZ_CHECK(got <= piece);
    if (got <= 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + got);
  }
  *complete = stream.IsStreamComplete();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  bool referenceComplete = false;
  const std::vector<uint8_t> expected = Reference(data, size, &referenceComplete);
  bool whole = false;
  const std::vector<uint8_t> large = ReadAll(data, size, 65536, &whole);
  bool pieces = false;
  const std::vector<uint8_t> small = ReadAll(data, size, 7, &pieces);
  if (expected.size() < kMaxOutput && large.size() < kMaxOutput) {
    FUZZ_CHECK(large == expected);
    FUZZ_CHECK(small == expected);
    FUZZ_CHECK(whole == referenceComplete);
    FUZZ_CHECK(pieces == referenceComplete);
  }
  return 0;
}
