// Welding a flat grid mesh lying in z = 0 through the hull builder: n x n
// vertices, two triangles per cell, every inner vertex shared by six
// triangles. The "per_vertex" counter is the time per grid vertex, so a
// welding map that spreads the positions shows the same figure at every size.
// 250 x 250 is the largest square grid a hull's 16-bit indices hold; the
// ratio line compares the time per vertex at 250 x 250 with that at 100 x 100
// (linear: about 1).
//
// The program runs the pair twice, each time 5 repetitions in random
// interleaved order:
//   1. with the C library's default heap policy, as the engine runs: a
//      250 x 250 hull's arrays (4 MB of data, about 7 MB of heap at their
//      peak while they grow) go back to the kernel when the hull is freed, so
//      every such hull faults its pages in afresh, while the 100 x 100 hull's
//      arrays stay on the heap;
//   2. with a warm heap (blocks up to 32 MB on the heap, nothing trimmed below
//      64 MB), where both sizes reuse memory and the ratio shows the welding.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <vector>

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

void RunPass(const char* title, const std::vector<benchratio::Pair>& pairs) {
  std::printf("\n== %s\n", title);
  std::fflush(stdout);
  benchratio::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(pairs);
}

}  // namespace

int main(int argc, char** argv) {
  if (!benchratio::Initialize(argc, argv)) return 1;
  const std::vector<benchratio::Pair> pairs = {{"WeldFlatGrid/250", "WeldFlatGrid/100", 6.25}};
  RunPass("default heap policy (large freed blocks go back to the kernel)", pairs);
  // Fixed thresholds also turn off the C library's adjustment of them, for
  // the rest of the process.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  RunPass("warm heap (freed blocks stay on the heap)", pairs);
  benchmark::Shutdown();
  return 0;
}
