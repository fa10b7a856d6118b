// The sound system's voice pass: 1,000 older voices that stay (3D loops kept
// virtual) and N newer ones that are removed (one-shots refused a platform
// voice: soft and hard real-voice limits of 0, so each play leaves a stopped
// voice behind), walked by one pass that deletes the N. The peer walks a
// std::map of the same entries, erasing the N newer ones and freeing a block
// of the voice's size with each. A pass that searched the table again from
// its start after each removal would step over the 1,000 older voices N
// times.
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

const int kStaying = 1000;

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
  SoundData_XAudio2 loop;
  loop.SetPcm(samples.data(), 1000, 1, 44100, true, true);
  SoundData_XAudio2 oneShot;
  oneShot.SetPcm(samples.data(), 1000, 1, 44100, false, false);
  SoundPlayParams params;
  params.priority = 0;
  for (int i = 0; i < kStaying; ++i) system.PlaySound(&loop, params);
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < count; ++i) system.PlaySound(&oneShot, params);
    if (system.GetVoiceCount() != kStaying + count) state.SkipWithError("voices missing");
    state.ResumeTiming();
    system.UpdateVoices(0.0f, false);
  }
  if (system.GetVoiceCount() != kStaying) state.SkipWithError("stopped voices left or staying ones gone");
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
  for (int i = 0; i < kStaying; ++i) table.emplace(i + 1, std::malloc(sizeof(Voice_XAudio2)));
  int next = kStaying + 1;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < count; ++i) table.emplace(next++, std::malloc(sizeof(Voice_XAudio2)));
    state.ResumeTiming();
    for (auto it = table.begin(); it != table.end();) {
      if (it->first <= kStaying) {
        ++it;
        continue;
      }
      std::free(it->second);
      it = table.erase(it);
    }
  }
  for (auto& entry : table) std::free(entry.second);
  state.counters["per_voice"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_StdMapErasingWalk)->Arg(1000)->Arg(8000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_VoicePass/1000", "BM_StdMapErasingWalk/1000"}, {"BM_VoicePass/8000", "BM_StdMapErasingWalk/8000"})
