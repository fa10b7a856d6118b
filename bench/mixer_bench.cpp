// One 441-frame mixer pass of 64 voices (32 mono 3D voices at 22,050 Hz,
// low-pass filtered, into an equalizer stage and a reverb stage; 32 stereo
// voices into the equalizer stage; the master with its down-mix and meter)
// against a plain gain-only mix of the same buffers into six channels.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/ratio.h"
#include "libs/adapter/sound/xaudio2/engineeffects_xaudio2.h"
#include "platform/xaudio2/reverb.h"
#include "platform/xaudio2/xaudio2.h"

namespace {
// Voices of each kind: the scene adds one mono and one stereo voice per step, 64 in all.
const int kVoices = 32;

// The voice graph is built from its end backwards: master, then the two stages, then the sources,
// because each send names a voice that must already exist. The source voices play straight from
// mono and stereo, so those vectors must not be resized once voices are added.
struct Scene {
  XAudio2TestOptions options;
  XAudio2Engine* engine = nullptr;
  std::vector<int16_t> mono;
  std::vector<int16_t> stereo;

  Scene() : mono(22050), stereo(2 * 44100) {
    // A repeatable sawtooth between -10000 and 9999: i = 100 gives 3700 - 10000 = -6300. The
    // subtraction wraps in size_t, and the cast to int16_t restores the negative value.
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
    for (size_t i = 0; i < stereo.size(); ++i) stereo[i] = static_cast<int16_t>((i * 53) % 20000 - 10000);
    options.manualPump = true;
    // The options are in place only while the engine is created and are cleared right after. They
    // are a member, so they outlive the engine.
    XAudio2SetTestOptions(&options);
    XAudio2Create(&engine, 0, 0);
    XAudio2SetTestOptions(nullptr);
    MasterDownMixEffectXAudio2* downMix = new MasterDownMixEffectXAudio2();
    downMix->SetOutputIsStereo(true);
    const XAudio2EffectDescriptor masterEffects[2] = {{downMix, true, 6}, {new XAudio2VolumeMeter(), true, 6}};
    const XAudio2EffectChain masterChain = {2, masterEffects};
    IXAudio2MasteringVoice* master = nullptr;
    engine->CreateMasteringVoice(&master, 6, kXAudio2SampleRate, 0, 0, &masterChain);

    EqualizerEffectXAudio2* eq = new EqualizerEffectXAudio2();
    // The compressor sits in the chain but starts switched off, unlike the equalizer before it.
    const XAudio2EffectDescriptor eqEffects[2] = {{eq, true, 6}, {new CompressorEffectXAudio2(), false, 6}};
    const XAudio2EffectChain eqChain = {2, eqEffects};
    const XAudio2SendDescriptor toMaster = {0, master};
    const XAudio2VoiceSends masterSends = {1, &toMaster};
    IXAudio2SubmixVoice* eqStage = nullptr;
    // Both stages use processing stage 3 and send only to the master, so neither depends on the
    // other's output.
    engine->CreateSubmixVoice(&eqStage, 6, kXAudio2SampleRate, 0, 3, &masterSends, &eqChain);
    const float eqValues[7] = {5000, -6, 1000, 500, -6, 200, -6};
    EqualizerParameters eqBlock;
    ComputeEqualizerParameters(eqValues, kXAudio2SampleRate, eqBlock);
    // Effect 0 is the equalizer's place in eqEffects; reordering that array means changing this
    // index.
    eqStage->SetEffectParameters(0, &eqBlock, sizeof eqBlock);

    const XAudio2EffectDescriptor reverbEffects[1] = {{new XAudio2Reverb(), true, 1}};
    const XAudio2EffectChain reverbChain = {1, reverbEffects};
    IXAudio2SubmixVoice* reverbStage = nullptr;
    engine->CreateSubmixVoice(&reverbStage, 1, kXAudio2SampleRate, 0, 3, &masterSends, &reverbChain);
    const ReverbI3DL2Parameters hall = {100, -1000, -600, 0, 1.8f, 0.7f, -1300, 0.015f, -800, 0.03f, 100, 100, 5000};
    ReverbNativeParameters native;
    ReverbConvertI3DL2ToNative(hall, kXAudio2SampleRate, native);
    reverbStage->SetEffectParameters(0, &native, sizeof native);

    for (int i = 0; i < kVoices; ++i) {
      AddVoice(1, 22050, kXAudio2VoiceUseFilter, eqStage, reverbStage, mono);
      AddVoice(2, 44100, 0, eqStage, nullptr, stereo);
    }
  }
  // The engine goes first, in the destructor body, while the sample vectors its voices read are
  // still alive.
  ~Scene() { engine->Release(); }

  // Adds one endlessly looping source voice. A null wet leaves it with the dry send alone, as for
  // the stereo voices.
  void AddVoice(int channels, int rate, uint32_t flags, IXAudio2Voice* dry, IXAudio2Voice* wet,
                const std::vector<int16_t>& data) {
    XAudio2WaveFormat format = {};
    format.formatTag = kWaveFormatPcm;
    format.channels = static_cast<uint16_t>(channels);
    format.samplesPerSecond = static_cast<uint32_t>(rate);
    // Two bytes per 16-bit sample: mono at 22,050 Hz has 2-byte frames and 44,100 bytes a second,
    // stereo at 44,100 Hz has 4-byte frames and 176,400.
    format.blockAlign = static_cast<uint16_t>(channels * 2);
    format.averageBytesPerSecond = static_cast<uint32_t>(rate * channels * 2);
    format.bitsPerSample = 16;
    XAudio2SendDescriptor sends[2] = {{0, dry}, {0, wet}};
    // With no wet voice the count is 1, so the null second entry is not used.
    const XAudio2VoiceSends voiceSends = {wet ? 2u : 1u, sends};
    IXAudio2SourceVoice* voice = nullptr;
    engine->CreateSourceVoice(&voice, &format, flags, 4.0f, nullptr, &voiceSends, nullptr);
    XAudio2Buffer buffer = {};
    buffer.audioBytes = static_cast<uint32_t>(data.size() * 2);
    buffer.audioData = reinterpret_cast<const uint8_t*>(data.data());
    // The data lasts one second, less than the 500 passes timed in BM_MixerPass; without the loop
    // the voices would run dry and the mixer would have less to do.
    buffer.loopCount = kXAudio2LoopInfinite;
    voice->SubmitSourceBuffer(&buffer);
    // XAudio2 accepts filter parameters only on a voice created with the filter flag.
    if (flags & kXAudio2VoiceUseFilter) {
      const XAudio2FilterParameters filter = {0, 0.5f, 1.0f};
      voice->SetFilterParameters(&filter);
    }
    // One row per output channel, one value per source channel. Stereo reads all twelve, so output
    // 0 is 0.3 left + 0.2 right; mono reads only the first six, the same gains GainOnlyPass uses.
    const float levels[12] = {0.3f, 0.2f, 0.1f, 0.0f, 0.2f, 0.1f, 0.2f, 0.3f, 0.1f, 0.0f, 0.1f, 0.2f};
    voice->SetOutputMatrix(dry, static_cast<uint32_t>(channels), 6, levels);
    if (wet) {
      const float send = 0.5f;
      // A one-by-one matrix, so a voice with a wet send must be mono.
      voice->SetOutputMatrix(wet, 1, 1, &send);
    }
    voice->Start();
  }
};

// The peer: every voice's samples times one gain per channel into six
// channels, no resampling, filtering, stages or effects.
void GainOnlyPass(const std::vector<int16_t>& mono, const std::vector<int16_t>& stereo, std::vector<float>& out,
                  size_t position) {
  // The voices add into out, so it has to start from zero.
  std::fill(out.begin(), out.end(), 0.0f);
  const float gains[6] = {0.3f, 0.2f, 0.1f, 0.0f, 0.2f, 0.1f};
  for (int v = 0; v < kVoices; ++v) {
    for (int f = 0; f < kXAudio2PassFrames; ++f) {
      // The modulo lets position grow without limit: at position 22,000, frame 50 reads sample 0
      // again. The scale maps 16-bit samples to -1 up to just under 1.
      const float x = mono[(position + f) % mono.size()] * (1.0f / 32768.0f);
      for (int k = 0; k < 6; ++k) out[f * 6 + k] += gains[k] * x;
    }
    for (int f = 0; f < kXAudio2PassFrames; ++f) {
      // Wraps by frame, then doubles to reach the left sample, so left and right stay paired.
      const size_t at = 2 * ((position + f) % (stereo.size() / 2));
      const float l = stereo[at] * (1.0f / 32768.0f), r = stereo[at + 1] * (1.0f / 32768.0f);
      // The right channel takes the gains in reverse: output 0 gets 0.3 left + 0.1 right, output 5
      // gets 0.1 left + 0.3 right.
      for (int k = 0; k < 6; ++k) out[f * 6 + k] += gains[k] * l + gains[5 - k] * r;
    }
  }
}

double GainOnlyMicroseconds(const Scene& scene) {
  std::vector<float> out(6 * kXAudio2PassFrames);
  const int passes = 2000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i) {
    GainOnlyPass(scene.mono, scene.stereo, out, static_cast<size_t>(i) * kXAudio2PassFrames);
    benchmark::DoNotOptimize(out.data());
  }
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(end - start).count() / passes;
}

void BM_MixerPass(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) scene.engine->Pump(1);
  const auto start = std::chrono::steady_clock::now();
  const int passes = 500;
  // Timed by hand after the library's loop, so these passes stay out of its own figure and run on
  // an engine that is already warmed up.
  scene.engine->Pump(passes);
  const double perPass =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / passes;
  const double peer = GainOnlyMicroseconds(scene);
  state.counters["us_per_pass"] = perPass;
  // 10 ms is 10,000 us, so a pass of 250 us gives 2.5 percent.
  state.counters["share_of_10ms_pct"] = perPass / 10000.0 * 100.0;
  state.counters["gain_only_us"] = peer;
  state.counters["ratio_to_gain_only"] = perPass / peer;
}
BENCHMARK(BM_MixerPass)->Unit(benchmark::kMicrosecond);

void BM_GainOnlyPass(benchmark::State& state) {
  // Needed only for its sample buffers; the engine is not pumped here.
  Scene scene;
  std::vector<float> out(6 * kXAudio2PassFrames);
  size_t position = 0;
  for (auto _ : state) {
    GainOnlyPass(scene.mono, scene.stereo, out, position);
    position += kXAudio2PassFrames;
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_GainOnlyPass)->Unit(benchmark::kMicrosecond);
}  // namespace

// No peer: the medians of the repetitions only.
BENCH_RATIO_MAIN()
