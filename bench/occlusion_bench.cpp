// One frame of software occlusion on one core: 128 occluders of 12
// triangles each (strips of 14 indices over a bent 2 x 7 vertex grid) drawn
// into the four 128 x 128 buffers, merged into the pyramid, then 10,000
// boxes tested against it. No scheduler threads are started, so every job
// runs inline on the benchmark thread. The aim is under 2 ms per frame.
// No maintained library does this job, so no peer is measured.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/ratio.h"
#include "libs/adapter/halffloat.h"
#include "libs/multithreading/occlusionculling.h"

namespace {

struct Occluder {
  uint16_t halves[14][3];
  uint16_t indices[14];
  Matrix44 world;
};

Matrix44 Projection() {
  Matrix44 p;  // 90 degree field of view, near 1, far 500
  p[10] = 500.0f / 499.0f;
  p[11] = 1.0f;
  p[14] = -500.0f / 499.0f;
  p[15] = 0.0f;
  return p;
}

std::vector<Occluder> MakeOccluders() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> position(-60, 60), depth(20, 200), size(2, 12);
  std::vector<Occluder> occluders(128);
  for (Occluder& o : occluders) {
    const float w = size(rng), h = size(rng);
    for (int i = 0; i < 7; ++i) {
      for (int row = 0; row < 2; ++row) {
        const int v = 2 * i + row;
        FloatToHalf(&o.halves[v][0], -w + 2 * w * i / 6.0f);
        FloatToHalf(&o.halves[v][1], row ? h : -h);
        FloatToHalf(&o.halves[v][2], (i % 2) ? 0.5f : 0.0f);
        o.indices[v] = static_cast<uint16_t>(v);
      }
    }
    o.world.MakeTranslation(position(rng), position(rng) * 0.5f, depth(rng));
  }
  return occluders;
}

std::vector<AABB> MakeBoxes() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> position(-80, 80), depth(10, 300), size(0.5f, 4);
  std::vector<AABB> boxes(10000);
  for (AABB& b : boxes) {
    const Vector4 c(position(rng), position(rng) * 0.5f, depth(rng), 0);
    const float s = size(rng);
    b = AABB(c - Vector4(s, s, s, 0), c + Vector4(s, s, s, 0));
  }
  return boxes;
}

void BM_OcclusionFrame(benchmark::State& state) {
  OcclusionCulling* culling = OcclusionCulling::Create();
  const std::vector<Occluder> occluders = MakeOccluders();
  const std::vector<AABB> boxes = MakeBoxes();
  int hidden = 0;
  for (auto _ : state) {
    culling->Reset();
    culling->BeginFrame(Matrix44(), Projection());
    for (const Occluder& o : occluders) culling->AddOccluder(o.world, o.halves, 14, o.indices, 14, 1, 0);
    culling->Kick();
    culling->Wait();
    hidden = 0;
    for (const AABB& b : boxes) hidden += culling->TestAABB(b);
    benchmark::DoNotOptimize(hidden);
  }
  state.counters["hidden_boxes"] = hidden;
  state.counters["per_frame"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_OcclusionFrame)->Unit(benchmark::kMillisecond);

}  // namespace

// No peer: the medians of the repetitions only.
BENCH_RATIO_MAIN()
