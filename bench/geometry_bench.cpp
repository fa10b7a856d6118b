// Hot geometry paths, 1,000,000 calls per iteration on precomputed random
// inputs: one-sided ray-triangle tests, frustum-box classification, and
// quaternion-vector rotation (the optimised Quat::RotateUnit against the
// plain conj(q) v q Hamilton-product sandwich and against v * R(q)).
// The "per_call" counter is the time of one call (printed with an SI
// prefix: "20n" is 20 ns).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/ratio.h"
#include "libs/toolbox/geometry.h"
#include "libs/toolbox/mathvalues.h"

namespace {

// Sets both the length of each input array and the call count SetPerCall divides by, so the
// per-call time stays right when it changes.
const int kCalls = 1000000;

struct Triangle {
  Vector a, b, c;
};

// The fixed seed gives every run of the program the same triangles, so timings can be compared
// from one run to the next.
std::vector<Triangle> MakeTriangles() {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(-10, 10), small(-2, 2);
  std::vector<Triangle> tris(kCalls);
  for (Triangle& t : tris) {
    t.a = Vector(d(rng), d(rng), d(rng));
    // Each corner lies within 2 units of t.a on every axis, so the triangles are small beside the
    // 20-unit cube they fill. The ray in BM_RayTriangle crosses that cube near its middle: after
    // 50 steps from z = -50 it is at (0.5, 1, 0).
    t.b = t.a + Vector(small(rng), small(rng), small(rng));
    t.c = t.a + Vector(small(rng), small(rng), small(rng));
  }
  return tris;
}

std::vector<AABB> MakeBoxes() {
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> d(-1200, 1200), size(0.5f, 40);
  std::vector<AABB> boxes(kCalls);
  for (AABB& b : boxes) {
    // Halving and shifting z puts the centres between 0 and 1200 on that axis, while x and y run
    // from -1200 to 1200.
    const Vector c(d(rng), d(rng), d(rng) * 0.5f + 600);
    // The half extents are at least 0.5, which keeps the minimum corner c - e below the maximum
    // corner c + e on every axis.
    const Vector e(size(rng), size(rng), size(rng));
    b = AABB(Vector4(c - e, 0), Vector4(c + e, 0));
  }
  return boxes;
}

struct Rotation {
  Quat q;
  Vector v;
};

std::vector<Rotation> MakeRotations() {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<Rotation> r(kCalls);
  for (Rotation& x : r) {
    // The rotations need unit length: only then is the conjugate also the inverse, and the
    // sandwich product free of scaling.
    x.q = Quat(d(rng), d(rng), d(rng), d(rng)).GetNormalized();
    x.v = Vector(d(rng) * 10, d(rng) * 10, d(rng) * 10);
  }
  return r;
}

// The rate flag multiplies kCalls by the iterations and divides by the time; the invert flag turns
// calls per second into seconds per call. An iteration of 20 ms gives 0.02 s / 1,000,000 = 20 ns.
void SetPerCall(benchmark::State& state) {
  state.counters["per_call"] =
      benchmark::Counter(kCalls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RayTriangle(benchmark::State& state) {
  const std::vector<Triangle> tris = MakeTriangles();
  const Vector origin(0, 0, -50), direction(0.01f, 0.02f, 1);
  for (auto _ : state) {
    int hits = 0;
    // A negative result counts as a miss. Adding up the hits uses every result, so the compiler
    // cannot drop the calls.
    for (const Triangle& t : tris) hits += IntersectRayTriangle(origin, direction, t.a, t.b, t.c) >= 0.0f;
    benchmark::DoNotOptimize(hits);
  }
  SetPerCall(state);
}
BENCHMARK(BM_RayTriangle)->Unit(benchmark::kMillisecond);

void BM_FrustumClassifyAABB(benchmark::State& state) {
  const std::vector<AABB> boxes = MakeBoxes();
  Frustum f;
  f.Set(Vector4(0, 0, 0, 0), Quat(0.1f, 0.05f, 0, 1).GetNormalized(), 70, 50, 1000);
  for (auto _ : state) {
    int sum = 0;
    // The sum of the class values has no meaning of its own; it keeps each classification in use.
    for (const AABB& b : boxes) sum += static_cast<int>(f.ClassifyAABB(b));
    benchmark::DoNotOptimize(sum);
  }
  SetPerCall(state);
}
BENCHMARK(BM_FrustumClassifyAABB)->Unit(benchmark::kMillisecond);

void BM_QuatRotateUnit(benchmark::State& state) {
  // All three rotation benchmarks build this same list from the same seed, so they rotate
  // identical pairs.
  const std::vector<Rotation> r = MakeRotations();
  for (auto _ : state) {
    Vector sum;
    for (const Rotation& x : r) sum += x.q.RotateUnit(x.v);
    benchmark::DoNotOptimize(sum);
  }
  SetPerCall(state);
}
BENCHMARK(BM_QuatRotateUnit)->Unit(benchmark::kMillisecond);

// The reference: conj(q) * (v, 0) * q with two full Hamilton products.
void BM_QuatRotateReferenceSandwich(benchmark::State& state) {
  const std::vector<Rotation> r = MakeRotations();
  for (auto _ : state) {
    Vector sum;
    for (const Rotation& x : r) {
      // The product of a pure quaternion between conj(q) and q has a zero w apart from rounding,
      // so only x, y and z are kept.
      const Quat p = x.q.GetConjugate() * Quat(x.v.x, x.v.y, x.v.z, 0.0f) * x.q;
      sum += Vector(p.x, p.y, p.z);
    }
    benchmark::DoNotOptimize(sum);
  }
  SetPerCall(state);
}
BENCHMARK(BM_QuatRotateReferenceSandwich)->Unit(benchmark::kMillisecond);

// v * R(q), building the matrix for every call.
void BM_QuatRotateViaMatrix(benchmark::State& state) {
  const std::vector<Rotation> r = MakeRotations();
  for (auto _ : state) {
    Vector sum;
    for (const Rotation& x : r) {
      Matrix44 m;
      m.MakeRotationQuat(x.q);
      sum += m.TransformDirection(x.v);
    }
    benchmark::DoNotOptimize(sum);
  }
  SetPerCall(state);
}
BENCHMARK(BM_QuatRotateViaMatrix)->Unit(benchmark::kMillisecond);

}  // namespace

// The strings repeat the names of the registered functions, so a renamed benchmark must be renamed
// here too.
BENCH_RATIO_MAIN({"BM_QuatRotateUnit", "BM_QuatRotateReferenceSandwich"},
                 {"BM_QuatRotateUnit", "BM_QuatRotateViaMatrix"})
