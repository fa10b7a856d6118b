// Appending a megabyte of text to the engine string, one character at a time
// and in 16-character chunks, against std::string. The string instance takes
// its blocks from the default allocator: the common instance's temporary heap
// is too small for a megabyte.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "bench/ratio.h"
#include "libs/toolbox/str.h"

namespace {

const int kTotalChars = 1000000;
const int kChunk = 16;
const char kChunkText[kChunk + 1] = "0123456789abcdef";

// Keeps megabyte blocks on the malloc heap instead of fresh mappings, so that
// both sides reuse warm memory and the figures show the appending rather than
// the kernel's page faults (which otherwise cost either side about 7 ms a run).
struct WarmHeap {
  WarmHeap() {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  }
} g_warmHeap;

void StrAppendChar(benchmark::State& state) {
  for (auto _ : state) {
    CategoryStr<14> text;
    for (int i = 0; i < kTotalChars; ++i) text.AppendChar(static_cast<char>('a' + (i & 15)));
    benchmark::DoNotOptimize(text.CStr());
  }
  state.SetItemsProcessed(state.iterations() * kTotalChars);
}

void StdStringAppendChar(benchmark::State& state) {
  for (auto _ : state) {
    std::string text;
    for (int i = 0; i < kTotalChars; ++i) text.push_back(static_cast<char>('a' + (i & 15)));
    benchmark::DoNotOptimize(text.c_str());
  }
  state.SetItemsProcessed(state.iterations() * kTotalChars);
}

void StrAppendChunk(benchmark::State& state) {
  for (auto _ : state) {
    CategoryStr<14> text;
    for (int i = 0; i < kTotalChars / kChunk; ++i) text += kChunkText;
    benchmark::DoNotOptimize(text.CStr());
  }
  state.SetItemsProcessed(state.iterations() * kTotalChars);
}

void StdStringAppendChunk(benchmark::State& state) {
  for (auto _ : state) {
    std::string text;
    for (int i = 0; i < kTotalChars / kChunk; ++i) text += kChunkText;
    benchmark::DoNotOptimize(text.c_str());
  }
  state.SetItemsProcessed(state.iterations() * kTotalChars);
}

}  // namespace

BENCHMARK(StrAppendChar)->Unit(benchmark::kMillisecond);
BENCHMARK(StdStringAppendChar)->Unit(benchmark::kMillisecond);
BENCHMARK(StrAppendChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(StdStringAppendChunk)->Unit(benchmark::kMillisecond);

BENCH_RATIO_MAIN({"StrAppendChar", "StdStringAppendChar"}, {"StrAppendChunk", "StdStringAppendChunk"})
