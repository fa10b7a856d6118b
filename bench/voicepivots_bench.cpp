// 256 looping 3D voices, each following a pivot that moves every frame.
// Ours: the pivots move and KernelSoundSystem::Update carries each voice to
// its pivot's world position before the platform update. The peer moves the
// same pivots and sets the same positions with SetVoicePosition in a plain
// loop before the same platform update; the ratio is what the pivot table
// costs on top. Time per iteration is one frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/entitybench.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/sound/kernelsoundsystem.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/mediastream/mediastream.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

namespace {

const int kFollowedVoices = 256;
const float kFrameSeconds = 1.0f / 60.0f;

struct VoiceWorld {
  XAudio2TestOptions options;
  KernelSoundSystem* system = nullptr;
  SoundData_XAudio2 data;
  std::vector<PivotNode*> pivots;
  std::vector<int> handles;
  float phase = 0.0f;

  VoiceWorld() {
    StartBenchEntityRegistries();
    RegisterSceneGraphTypes();
    new MediaStreamManager();
    // No output thread: the voices stay where the frames put them.
    options.manualPump = true;
    XAudio2SetTestOptions(&options);
    system = new KernelSoundSystem();
    system->Start(SoundSystemSettings());
    std::vector<int16_t> samples(4410, 4096);
    data.SetPcm(samples.data(), 4410, 1, 44100, true, true);
    for (int i = 0; i < kFollowedVoices; ++i) {
      PivotNode* pivot = static_cast<PivotNode*>(PivotNode::s_type->CreateInstance(0));
      pivots.push_back(pivot);
      const int handle = system->PlaySound(&data, SoundPlayParams());
      handles.push_back(handle);
      system->SetVoicePivot(handle, pivot);
    }
  }

  void MovePivots() {
    phase += 0.01f;
    for (size_t i = 0; i < pivots.size(); ++i) {
      const float offset = static_cast<float>(i);
      pivots[i]->GetTransform().SetWorldPosition(Vector(offset + phase, 1.0f, -offset));
    }
  }
};

VoiceWorld& TheVoiceWorld() {
  static VoiceWorld* world = new VoiceWorld();
  return *world;
}

void FollowedVoices(benchmark::State& state) {
  VoiceWorld& world = TheVoiceWorld();
  for (auto _ : state) {
    world.MovePivots();
    world.system->Update(kFrameSeconds, kFrameSeconds);
  }
  state.counters["followed"] = static_cast<double>(world.system->GetFollowedVoiceCount());
}
BENCHMARK(FollowedVoices)->Unit(benchmark::kMicrosecond)->UseRealTime();

void PlainVoicePositions(benchmark::State& state) {
  VoiceWorld& world = TheVoiceWorld();
  for (auto _ : state) {
    world.MovePivots();
    for (size_t i = 0; i < world.pivots.size(); ++i)
      world.system->SetVoicePosition(world.handles[i], Vector4(world.pivots[i]->GetWorldPos(), 1.0f));
    world.system->SoundSystem_XAudio2::Update(kFrameSeconds, kFrameSeconds);
  }
}
BENCHMARK(PlainVoicePositions)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"FollowedVoices", "PlainVoicePositions"})
