// 100,000 lines printed through DebugLib.ssprintf into a started
// DebugScreenSpace that keeps its last ten, against a std::deque<std::string>
// keeping the last ten of the same lines:
//   BM_ScreenSpacePrint: ms for 100,000 calls of the written library member;
//   BM_DequeLastTen: ms for 100,000 pushes with the oldest dropped.
// The lines are made before the timing; both keep channel and text.
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/gamekit.h"

namespace {

const int kLines = 100000;
const int kKept = 10;
const int kDebugLib = 10;
const int kSsprintfMember = 0;

std::vector<std::string> Texts() {
  std::vector<std::string> texts;
  texts.reserve(kLines);
  for (int i = 0; i < kLines; ++i) texts.push_back("line " + std::to_string(i));
  return texts;
}

void BM_ScreenSpacePrint(benchmark::State& state) {
  std::unique_ptr<GameModuleKit> kit(new GameModuleKit());
  kit->SetReportStrictFailures(false);
  if (!kit->Start()) {
    state.SkipWithError("the kit did not start");
    return;
  }
  Entity* screen = kit->Make("DebugScreenSpace", "screen", "Node", kit->Scene());
  kit->Kit().Send(screen, "start");
  kit->Step(0.05f);
  const std::vector<std::string> texts = Texts();
  std::vector<ScriptText> lines;
  lines.reserve(texts.size());
  for (const std::string& t : texts) lines.push_back(ScriptText(t.c_str()));
  const ScriptText channel("bench");
  for (auto _ : state) {
    for (int i = 0; i < kLines; ++i) {
      ValueCell cells[4] = {};
      CallLibraryMember<void>(cells, kDebugLib, kSsprintfMember, channel, lines[i]);
    }
  }
  state.counters["kept"] = kit->Kit().Property<ScriptList<ScriptText>>(screen, ScriptPropertyId{0x8dede7b0u}).Size();
}

void BM_DequeLastTen(benchmark::State& state) {
  const std::vector<std::string> texts = Texts();
  const std::string channel("bench");
  std::deque<std::string> kept, channels;
  for (auto _ : state) {
    for (int i = 0; i < kLines; ++i) {
      kept.push_back(texts[i]);
      channels.push_back(channel);
      if (static_cast<int>(kept.size()) > kKept) {
        kept.pop_front();
        channels.pop_front();
      }
    }
    benchmark::DoNotOptimize(kept.back().data());
  }
  state.counters["kept"] = static_cast<double>(kept.size());
}

BENCHMARK(BM_ScreenSpacePrint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DequeLastTen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_ScreenSpacePrint", "BM_DequeLastTen"})
