// Inflating 8 MB through CompressedStreamBuffer against zlib's own one-call
// uncompress and libdeflate's whole-buffer zlib decompressor on the same data:
// the stream adds its source reads and (for small reads) its staging copy on
// top of the inflate work. Output buffers come from std::vector (malloc).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "libs/adapter/compressedstreambuffer.h"
#include "bench/ratio.h"
#include "libs/adapter/memorystreambuffer.h"

namespace {

// Text lines mixed with short runs of pseudo-random bytes, like derived data.
std::vector<uint8_t> MakeData(size_t size) {
  // Builds the text with a fixed seed, so every run compresses and inflates identical bytes.
  std::vector<uint8_t> out;
  // The loop may overshoot size by one append. The longest line is under 64 characters, so the
  // extra 64 bytes spare a reallocation.
  out.reserve(size + 64);
  uint32_t x = 12345;
  int line = 0;
  while (out.size() < size) {
    // A linear congruential step modulo 2^31; the unsigned multiply may wrap without harm, because
    // the mask keeps only the low 31 bits.
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    if (x % 7 == 0) {
      for (int i = 0; i < 8; ++i) {
        x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
        // Takes bits 16 to 23, since the low bits of a generator with a power-of-two modulus
        // repeat after short periods.
        out.push_back(static_cast<uint8_t>((x >> 16) & 0xFF));
      }
    } else {
      char text[64];
      int length = std::snprintf(text, sizeof(text), "line %d value %u\n", line, x % 1000);
      out.insert(out.end(), text, text + length);
      ++line;
    }
  }
  // Cuts off the overshoot of the last append, so the result has exactly size bytes.
  out.resize(size);
  return out;
}

// Holds the input and its zlib form. compressBound gives the worst-case size for the buffer;
// compress2 then writes the real length into size, and the second resize drops the unused tail.
struct Fixture {
  std::vector<uint8_t> data;
  std::vector<uint8_t> compressed;
  Fixture() : data(MakeData(8 << 20)) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    compressed.resize(size);
    compress2(compressed.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
    compressed.resize(size);
  }
};

// The local static is built on the first call, which each benchmark makes before its timed loop,
// so compression is never measured.
const Fixture& GetFixture() {
  static Fixture fixture;
  return fixture;
}

void BM_ZlibUncompress(benchmark::State& state) {
  const Fixture& f = GetFixture();
  std::vector<uint8_t> out(f.data.size());
  for (auto _ : state) {
    // size is the capacity going in and the inflated length coming out, so it is set again on each
    // pass.
    uLongf size = static_cast<uLongf>(out.size());
    int result = uncompress(out.data(), &size, f.compressed.data(), static_cast<uLong>(f.compressed.size()));
    if (result != Z_OK || size != f.data.size()) state.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Counts inflated bytes, not compressed ones, in all three benchmarks, so their throughputs
  // compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.data.size()));
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

void BM_LibdeflateZlib(benchmark::State& state) {
  const Fixture& f = GetFixture();
  std::vector<uint8_t> out(f.data.size());
  // One decompressor serves all passes, so its allocation stays outside the timing.
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    size_t size = 0;
    libdeflate_result result = libdeflate_zlib_decompress(decompressor, f.compressed.data(), f.compressed.size(),
                                                          out.data(), out.size(), &size);
    if (result != LIBDEFLATE_SUCCESS || size != f.data.size()) state.SkipWithError("libdeflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(decompressor);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.data.size()));
}
BENCHMARK(BM_LibdeflateZlib)->Unit(benchmark::kMillisecond);

// Reads the whole stream in pieces of state.range(0) bytes.
void BM_CompressedStreamBuffer(benchmark::State& state) {
  const Fixture& f = GetFixture();
  const int32_t piece = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> out(f.data.size());
  for (auto _ : state) {
    // A pass uses up the source, so both it and the stream are built anew each time, and their
    // set-up is part of the measured time.
    MemoryStreamBuffer source(const_cast<uint8_t*>(f.compressed.data()), static_cast<uint32_t>(f.compressed.size()),
                              false);
    CompressedStreamBuffer stream(&source, static_cast<int32_t>(f.compressed.size()));
    size_t total = 0;
    for (;;) {
      // Never asks for more than the space left. With 65536-byte pieces, 8388608 bytes take 128
      // full reads, and then want is 0 and the loop ends.
      int32_t want = static_cast<int32_t>(std::min<size_t>(piece, out.size() - total));
      if (want == 0) break;
      int32_t got = stream.Read(out.data() + total, want);
      total += static_cast<size_t>(got);
      // A short read means the end of the data or an error; the check after the loop catches both
      // by total and HasError.
      if (got < want) break;
    }
    if (total != f.data.size() || stream.HasError()) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.data.size()));
}
// The pieces run from 131072 reads of 64 bytes to a single read of the whole 8 MB.
BENCHMARK(BM_CompressedStreamBuffer)->Arg(64)->Arg(4096)->Arg(65536)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

// The names must match the registered benchmarks, including the /piece suffix that Arg adds.
BENCH_RATIO_MAIN({"BM_CompressedStreamBuffer/65536", "BM_ZlibUncompress"},
                 {"BM_CompressedStreamBuffer/4096", "BM_ZlibUncompress"},
                 {"BM_CompressedStreamBuffer/65536", "BM_LibdeflateZlib"})
