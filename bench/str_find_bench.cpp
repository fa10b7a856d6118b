// Character and substring searches in a megabyte of text: the engine string's
// FindChar, FindLastChar and Find against std::string's find, rfind and find
// on the same text (std::string uses memchr/memrchr-like scans). The searched
// character sits at the very end (or start, for the backward search), so both
// sides scan the whole text. Both strings live on the default heap.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/ratio.h"
#include "libs/toolbox/str.h"

namespace {

const int kLength = 1 << 20;

const std::string& Text() {
  static const std::string text = [] {
    std::string out(kLength, 'a');
    for (int i = 0; i < kLength; ++i) out[i] = static_cast<char>('a' + (i * 7) % 23);
    out[kLength - 1] = '#';
    out[0] = '!';
    return out;
  }();
  return text;
}

typedef CategoryStr<31> Text1M;

void StrFindChar(benchmark::State& state) {
  const Text1M text(Text().c_str());
  for (auto _ : state) benchmark::DoNotOptimize(text.FindChar('#'));
}

void StdStringFind(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) benchmark::DoNotOptimize(text.find('#'));
}

void StrFindLastChar(benchmark::State& state) {
  const Text1M text(Text().c_str());
  for (auto _ : state) benchmark::DoNotOptimize(text.FindLastChar('!'));
}

void StdStringRfind(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) benchmark::DoNotOptimize(text.rfind('!'));
}

// A needle whose first character is rare: the search jumps between its hits.
void StrFindText(benchmark::State& state) {
  const Text1M text(Text().c_str());
  for (auto _ : state) benchmark::DoNotOptimize(text.Find("#"));
}

void StdStringFindText(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) benchmark::DoNotOptimize(text.find("#"));
}

BENCHMARK(StrFindChar)->Unit(benchmark::kMicrosecond);
BENCHMARK(StdStringFind)->Unit(benchmark::kMicrosecond);
BENCHMARK(StrFindLastChar)->Unit(benchmark::kMicrosecond);
BENCHMARK(StdStringRfind)->Unit(benchmark::kMicrosecond);
BENCHMARK(StrFindText)->Unit(benchmark::kMicrosecond);
BENCHMARK(StdStringFindText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"StrFindChar", "StdStringFind"}, {"StrFindLastChar", "StdStringRfind"},
                 {"StrFindText", "StdStringFindText"})
