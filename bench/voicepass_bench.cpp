// The sound system's voice pass removing every voice of the table: N voices
// that were refused a platform voice (soft and hard real-voice limits of 0,
// so each play leaves a stopped voice behind) are deleted by one pass. The
// peer erases the same number of entries from a std::map while walking it,
// freeing a block of the voice's size with each. The pass should cost the
// same per voice at 1,000 and 8,000 voices (the "/8000 / /1000 x 8" ratio
// near 1); a pass that searched the table again after each removal would
// grow with the square of the count.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "bench/ratio.h"

#include "libs/adapter/sound/xaudio2/soundsystem_xaudio2.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/adapter/sound/xaudio2/voice_xaudio2.h"

namespace {

void BM_VoicePass(benchmark::State& state) {
  XAudio2TestOptions options;
  options.manualPump = true;
  XAudio2SetTestOptions(&options);
  SoundSystem_XAudio2 system;
  SoundSystemSettings settings;
  settings.softRealVoiceLimit = 0;
  settings.hardRealVoiceLimit = 0;
  if (!system.Start(settings)) {
    state.SkipWithError("no sound system");
    return;
  }
  std::vector<int16_t> samples(1000, 100);
  SoundData_XAudio2 data;
  data.SetPcm(samples.data(), 1000, 1, 44100, false, false);
  SoundPlayParams params;
  params.priority = 0;
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < count; ++i) system.PlaySound(&data, params);
    if (system.GetVoiceCount() != count) state.SkipWithError("voices missing");
    state.ResumeTiming();
    system.UpdateVoices(0.0f, false);
  }
  if (system.GetVoiceCount() != 0) state.SkipWithError("voices left");
  system.Stop();
  XAudio2SetTestOptions(nullptr);
  state.counters["per_voice"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_VoicePass)->Arg(1000)->Arg(8000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StdMapErasingWalk(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::map<int, void*> table;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < count; ++i) table.emplace(i + 1, std::malloc(sizeof(Voice_XAudio2)));
    state.ResumeTiming();
    for (auto it = table.begin(); it != table.end();) {
      std::free(it->second);
      it = table.erase(it);
    }
  }
  state.counters["per_voice"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_StdMapErasingWalk)->Arg(1000)->Arg(8000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_VoicePass/1000", "BM_StdMapErasingWalk/1000"}, {"BM_VoicePass/8000", "BM_StdMapErasingWalk/8000"},
                 {"BM_VoicePass/8000", "BM_VoicePass/1000", 8.0})
