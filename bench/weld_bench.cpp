// Welding a flat grid mesh lying in z = 0 through the hull builder: n x n
// vertices, two triangles per cell, every inner vertex shared by six
// triangles. The "per_vertex" counter is the time per grid vertex, so a
// welding map that spreads the positions shows the same figure at every size.
// 250 x 250 is the largest square grid a hull's 16-bit indices hold; the
// ratio line compares the time per vertex at 250 x 250 with that at 100 x 100
// (linear: about 1).
#include <benchmark/benchmark.h>

#include "bench/ratio.h"
#include "libs/toolbox/hullbuilder.h"

namespace {

void WeldFlatGrid(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const float step = 0.25f;
  for (auto _ : state) {
    Hull hull;
    uint16_t out[3];
    for (int y = 0; y + 1 < n; ++y) {
      for (int x = 0; x + 1 < n; ++x) {
        const Vector4 a(x * step, y * step, 0.0f, 1.0f);
        const Vector4 b((x + 1) * step, y * step, 0.0f, 1.0f);
        const Vector4 c((x + 1) * step, (y + 1) * step, 0.0f, 1.0f);
        const Vector4 d(x * step, (y + 1) * step, 0.0f, 1.0f);
        hull.AddTriangle(out, a, b, c, 0, 0, 0);
        hull.AddTriangle(out, a, c, d, 0, 0, 0);
      }
    }
    if (hull.GetVertexCount() != n * n) state.SkipWithError("welding lost or split vertices");
  }
  state.counters["per_vertex"] =
      benchmark::Counter(static_cast<double>(n) * n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(WeldFlatGrid)->Arg(100)->Arg(250)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"WeldFlatGrid/250", "WeldFlatGrid/100", 6.25})
