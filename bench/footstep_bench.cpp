// AnimationStateVG.AnalyzeFootsteps on a clip of 60 frames (2 s at 30
// frames a second), reported in milliseconds per run: the rig made under the
// scene root with the reference character's model (six bones), each frame
// sampled twice through the character's UpdateAnimation, the five bones
// read, the rig deleted, the old footstep events of the sound-event
// fragment cleared and the new ones made. The feet lift and land four times
// each, so every run deletes and makes 16 events. No peer does this work.
#include <benchmark/benchmark.h>

#include <cmath>

#include "tests/game/animationcontrol/stateanalysisfixture.h"

namespace {

const int kAnalyzeFootsteps = 30;  // AnimationStateVG's member

class FootstepWorld : public StateAnalysisFixture {
public:
  void TestBody() override {}
  // A foot that steps 0.1 forward on four spans of 5 frames, from `start`
  // on, and rests between them.
  static Path Walking(float x, int start) {
    return [x, start](int f) {
      float z = 0.0f;
      for (int i = 0; i < f; ++i) z += ((i - start) % 15 + 15) % 15 < 5 && i >= start ? 0.1f : 0.0f;
      return Vector(x, 0.0f, z);
    };
  }
  bool Prepare() {
    SetUp();
    if (!m_state || !m_slot) return false;
    const bool clip = Clip("/anims/walk.animation", 30.0f, 2.0f,
                           {At(Vector(0.0f, 0.0f, 0.0f)), At(Vector(0.0f, 1.0f, 0.0f)), Walking(-0.2f, 1), Walking(-0.2f, 2),
                            Walking(0.2f, 8), Walking(0.2f, 9)});
    Play("/anims/walk.animation");
    Set(m_state, "m_eAutoFootsteps", m_slot);
    FragmentFile("/QRX/Production/Fragments/GameEssentials/CharacterAnimation/SoundEvents/SE_walk.fragment");
    return clip;
  }
};

void BM_AnalyzeFootsteps(benchmark::State& state) {
  FootstepWorld world;
  if (!world.Prepare()) {
    state.SkipWithError("the footstep world could not be made");
    return;
  }
  OwnedList<EntityRef> affected;
  // One run first: the fragment must hold the 16 steps.
  CallScriptMember<void>(world.m_state, kAnalyzeFootsteps, EntityRef(world.m_slot), affected.Get());
  if (affected.Get().Size() == 0 || world.Children(affected.Elements().back().Get()).size() != 16) {
    state.SkipWithError("the analysis did not place the 16 steps");
    world.TearDown();
    return;
  }
  for (auto _ : state) {
    CallScriptMember<void>(world.m_state, kAnalyzeFootsteps, EntityRef(world.m_slot), affected.Get());
  }
  world.TearDown();
}
BENCHMARK(BM_AnalyzeFootsteps)->Unit(benchmark::kMillisecond);

}  // namespace
