// A frame of 1,000 rotators on the game modules' kit: written FxRotateBase
// pivots (half of them swinging with rests at the ends, half turning on,
// over the three axes, in local and in parent space, tilted) run by the
// kit's frame step, each pass the rotation routine and the local-orientation
// write of its node;
//   BM_RotatorsFrame: the script form, one frame;
//   BM_PlainRotatorsFrame: the same phases, rests, wraps, quaternion
//   products and PivotNode local-orientation writes in plain C++ over plain
//   records and 1,000 pivot nodes.
// Before timing, both run the same 200 frames and must agree on every
// node's orientation. The ratio is the script form's cost over the plain one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"

namespace {

const int kRotators = 1000;
const int kCheckedFrames = 200;
const float kStep = 1.0f / 60.0f;
const float kPi = 3.14159265f;
const float kTwoPi = 6.28318531f;

// The settings of rotator i.
struct Setting {
  int32_t axis;
  bool local;
  float speed;
  float offset;
  float max;
  float pause;
};
Setting SettingOf(int i) {
  Setting s;
  s.axis = i % 3;
  s.local = (i / 3) % 2 == 0;
  s.speed = 0.2f + 0.01f * static_cast<float>(i % 17) - (i % 5 == 0 ? 0.6f : 0.0f);
  s.offset = 0.05f * static_cast<float>(i % 7);
  s.max = i % 2 == 0 ? 0.5f + 0.1f * static_cast<float>(i % 4) : 0.0f;
  s.pause = i % 4 == 0 ? 0.25f : 0.0f;
  return s;
}

class RotatorWorld {
public:
  RotatorWorld() : m_kit(new GameModuleKit()) {
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start();
    if (!m_ok) return;
    m_kit->Scene()->StartPlay();
    ScriptKit& kit = m_kit->Kit();
    for (int i = 0; i < kRotators && m_ok; ++i) {
      const Setting s = SettingOf(i);
      Entity* e = m_kit->Make("FxRotateBase", "rotator", "PivotNode", m_kit->Scene());
      m_ok = e != nullptr;
      if (!m_ok) break;
      kit.SetPropertyValue(e, "_tRotateYActive", true);
      kit.SetPropertyValue(e, "_iRotateaxis", s.axis);
      kit.SetPropertyValue(e, "_tRotateYLocalSpace", s.local);
      kit.SetPropertyValue(e, "_nRotateYSpeed", s.speed);
      kit.SetPropertyValue(e, "_nRotateYAngleOffset", s.offset);
      kit.SetPropertyValue(e, "_nRotateYAngleMax", s.max);
      kit.SetPropertyValue(e, "_nRotateYAngleMaxPause", s.pause);
      kit.Send(e, "start");
      m_nodes.push_back(static_cast<PivotNode*>(CastToNodeClass(e)));
    }
  }
  bool Ok() const { return m_ok; }
  void Frame() { m_kit->Step(kStep); }
  Quat Orient(int i) const { return m_nodes[static_cast<size_t>(i)]->GetTransform().localOrientation; }
  GameModuleKit& Kit() { return *m_kit; }

private:
  std::unique_ptr<GameModuleKit> m_kit;
  std::vector<PivotNode*> m_nodes;
  bool m_ok = false;
};

// --- The same frame in plain C++.
struct PlainRotator {
  Setting s;
  float timer = 0.0f;
  float pauseTimer = 0.0f;
  float amplitude = 0.0f;
  bool active = true;
  PivotNode* node = nullptr;
};

Quat PlainAbout(int32_t axis, float angle) {
  const float h = -angle * 0.5f;
  const float sn = std::sin(h), cs = std::cos(h);
  if (axis == 0) return Quat(0.0f, sn, 0.0f, cs);
  if (axis == 1) return Quat(sn, 0.0f, 0.0f, cs);
  if (axis == 2) return Quat(0.0f, 0.0f, sn, cs);
  return Quat(0.0f, 0.0f, 0.0f, 1.0f);
}

void PlainFrame(std::vector<PlainRotator>& rotators, float dt) {
  for (PlainRotator& r : rotators) {
    if (!r.active) continue;
    if (r.pauseTimer > 0.0f) {
      r.pauseTimer = r.pauseTimer - dt > 0.0f ? r.pauseTimer - dt : 0.0f;
    } else {
      const float was = r.timer;
      r.timer = was + kPi * r.s.speed * dt;
      if (r.amplitude > 0.0f && r.s.pause > 0.0f &&
          ((was < kPi * 0.5f && kPi * 0.5f < r.timer) || (was < kPi * 1.5f && kPi * 1.5f < r.timer)))
        r.pauseTimer = r.s.pause;
    }
    while (r.timer > kTwoPi) {
      r.timer -= kTwoPi;
      r.amplitude = r.s.max;
    }
    while (r.timer < -kTwoPi) {
      r.timer += kTwoPi;
      r.amplitude = r.s.max;
      if (r.s.pause > 0.0f) {
        r.active = false;
        r.pauseTimer = r.s.pause;
      }
    }
    const float angle = r.amplitude > 0.0f ? std::sin(r.timer) * r.amplitude : r.timer;
    const Quat turn = PlainAbout(r.s.axis, angle);
    const Quat tilt = PlainAbout(1, r.s.offset);
    Quat q = r.s.local ? turn * tilt : tilt * turn;
    if (q.LengthSquared() >= 0.00001f) q.Normalize();
    r.node->GetTransform().SetLocalOrient(q, TRANSFORM_ORIENTATION);
  }
}

// Plain records over pivot nodes of the world's kit.
std::vector<PlainRotator> PlainRotators(GameModuleKit& kit) {
  std::vector<PlainRotator> rotators(kRotators);
  for (int i = 0; i < kRotators; ++i) {
    PlainRotator& r = rotators[static_cast<size_t>(i)];
    r.s = SettingOf(i);
    r.amplitude = r.s.max;  // the start-up draw with no variation
    r.node = static_cast<PivotNode*>(CastToNodeClass(kit.MakeNode("PivotNode", "plain", kit.Scene())));
  }
  return rotators;
}

bool SameRotation(const Quat& a, const Quat& b) {
  return std::fabs(std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) - 1.0f) < 1e-4f;
}

void BM_RotatorsFrame(benchmark::State& state) {
  {
    RotatorWorld checked;
    if (!checked.Ok()) {
      state.SkipWithError("the rotators did not start");
      return;
    }
    std::vector<PlainRotator> plain = PlainRotators(checked.Kit());
    for (int frame = 0; frame < kCheckedFrames; ++frame) {
      checked.Frame();
      PlainFrame(plain, kStep);
    }
    for (int i = 0; i < kRotators; ++i) {
      const Quat ours = checked.Orient(i);
      const Quat theirs = plain[static_cast<size_t>(i)].node->GetTransform().localOrientation;
      if (!SameRotation(ours, theirs)) {
        std::fprintf(stderr, "rotator %d: ours (%g %g %g %g), plain (%g %g %g %g)\n", i, ours.x, ours.y, ours.z, ours.w,
                     theirs.x, theirs.y, theirs.z, theirs.w);
        state.SkipWithError("the script form and the plain form disagree");
        return;
      }
    }
  }
  RotatorWorld world;
  for (auto _ : state) world.Frame();
  state.counters["per_rotator"] =
      benchmark::Counter(kRotators, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RotatorsFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainRotatorsFrame(benchmark::State& state) {
  RotatorWorld world;  // the kit the nodes live in
  std::vector<PlainRotator> plain = PlainRotators(world.Kit());
  for (auto _ : state) {
    PlainFrame(plain, kStep);
    benchmark::ClobberMemory();
  }
  state.counters["per_rotator"] =
      benchmark::Counter(kRotators, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainRotatorsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_RotatorsFrame", "BM_PlainRotatorsFrame"})
