// The moving platform of the boss fight's phase four: 10,000 frames of a
// left swing of the written UnderbossPlatformMotion (frequency 2, falloff 0.5,
// a frame of 2 ms, so that the swing lasts about as long as its envelope
// takes to die out), each frame the kit's step of the script update, the
// swing started again when it has ended. The peer is the same damped turn
// in plain C++ on Quat: the envelope, the phase, the three turns on the
// right of the orientation. The ratio is what the script form and the
// kit's frame cost over the arithmetic alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "libs/toolbox/quat.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/gamekit.h"

namespace {

const int kFrames = 10000;
const float kFrame = 0.002f;
const float kFrequency = 2.0f;
const float kFalloff = 0.5f;

Quat Turn(const Vector& axis, float angle) {
  const float s = std::sin(angle * 0.5f);
  return Quat(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

class SwingWorld {
public:
  SwingWorld() : m_kit(new GameModuleKit()) {
    characterrootdoubles::ClearAll();
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start();
    m_load = m_ok ? m_kit->Make("UnderbossPlatformMotion", "Load", "PivotNode", m_kit->Scene()) : nullptr;
    m_ok = m_ok && m_load;
    if (m_ok) m_kit->Kit().SetPropertyValue(m_load, "worldOrient", Quat(0.0f, 0.38268343f, 0.0f, 0.92387953f));
  }
  ~SwingWorld() { m_kit.reset(); }
  // The swing moved the platform, and rests at its start when it is over.
  bool Ready() {
    if (!m_ok) return false;
    const Quat start = Orient();
    m_kit->Step(kFrame);
    Swing();
    m_kit->StepFrames(100, kFrame);
    const bool moved = std::fabs(start.Dot(Orient())) < 1.0f - 1e-6f;
    m_kit->StepFrames(kFrames, kFrame);
    return moved && std::fabs(start.Dot(Orient())) > 1.0f - 1e-6f;
  }
  void Swing() { m_kit->Kit().SendValues(m_load, "command_swing(truth)", true); }
  void Frames() {
    Swing();
    m_kit->StepFrames(kFrames, kFrame);
  }
  Quat Orient() { return m_kit->Kit().Property<Quat>(m_load, "worldOrient"); }

private:
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_load = nullptr;
  bool m_ok = false;
};

void BM_SwingScript(benchmark::State& state) {
  SwingWorld world;
  if (!world.Ready()) {
    state.SkipWithError("the platform did not swing back to its start");
    return;
  }
  for (auto _ : state) {
    world.Frames();
    benchmark::DoNotOptimize(world.Orient());
  }
}
BENCHMARK(BM_SwingScript)->Unit(benchmark::kMillisecond);

// --- The peer: the same swing on Quat.
void BM_SwingPlain(benchmark::State& state) {
  const Quat start(0.0f, 0.38268343f, 0.0f, 0.92387953f);
  Quat orient = start;
  for (auto _ : state) {
    float t = 0.0f;
    for (int frame = 0; frame < kFrames; ++frame) {
      t += kFrame;
      const float envelope = std::pow(2.0f, -kFalloff * t);
      const float turn = -0.5f * envelope * std::cos(kFrequency * t + 1.5707963705062866f);
      orient = start * Turn(Vector(0.0f, 1.0f, 0.0f), turn);
      orient = orient * Turn(Vector(0.0f, 0.0f, 1.0f), 0.1f * turn);
      orient = orient * Turn(Vector(1.0f, 0.0f, 0.0f), 0.1f * turn);
      if (envelope < 0.001f) {
        orient = start;
        t = 0.0f;
      }
      benchmark::DoNotOptimize(orient);
    }
  }
}
BENCHMARK(BM_SwingPlain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_SwingScript", "BM_SwingPlain"})
