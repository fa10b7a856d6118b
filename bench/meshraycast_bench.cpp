// Ray casts against one mesh buffer of 50,562 triangles (a rippled 160 x 160
// vertex grid): ours walks the triangles of the clusters whose boxes the ray
// hits; the peer is the full walk over every triangle that the clusters
// exist to avoid. 10,000 rays per iteration, each looking for its closest hit.
#include <cmath>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/geometry.h"

namespace {

const int kGrid = 160;
const int kRays = 10000;

struct Scene {
  Gfx* gfx;
  MeshBuffer* mesh;
  std::vector<Vector4> origins;
  std::vector<Vector4> directions;
};

// Built once, on the first call, then handed out by reference, so both benchmarks cast the same
// rays at the same mesh. The allocators are set up before the device, the mesh and the vectors are
// made.
Scene& GetScene() {
  static Scene scene = [] {
    MemoryManager::Get().SetUpAllocators(MemorySettings());
    D3D9Recorder::Get().SetEnabled(false);
    Scene s;
    s.gfx = CreateGfx(640, 360, 640, 360, 0);
    MeshGeometry geometry(MeshGeometry::kTriangleList, false, false, false, false, false);
    for (int z = 0; z < kGrid; ++z)
      for (int x = 0; x < kGrid; ++x)
        geometry.SetVertex(z * kGrid + x,
                           Vector4(static_cast<float>(x), std::sin(x * 0.3f) * std::cos(z * 0.2f) * 3.0f, static_cast<float>(z), 0),
                           Vector4(0, 1, 0, 0), 0, 0);
    int index = 0;
    for (int z = 0; z + 1 < kGrid; ++z)
      for (int x = 0; x + 1 < kGrid; ++x) {
        // The corners of one cell, whose two triangles share the edge b-c. At x = 2, z = 1 they
        // are 162, 163, 322 and 323, giving 162-322-163 and 163-322-323. The largest index is
        // 25,599, which fits 16 bits; a grid side above 256 would not.
        const int a = z * kGrid + x, b = a + 1, c = a + kGrid, d = c + 1;
        for (int v : {a, c, b, b, c, d}) geometry.SetIndex(index++, static_cast<uint16_t>(v));
      }
    s.mesh = new MeshBuffer(0, geometry, 0);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(0.0f, kGrid - 1.0f), tilt(-0.3f, 0.3f);
    for (int r = 0; r < kRays; ++r) {
      // Rays start at y = 20, above ripples that stay within 3 of zero, so they drop 17 to 23
      // units to reach the surface. A tilt of 0.3 moves a ray at most 6.9 units along x or z, so
      // one that starts near the edge can miss.
      s.origins.push_back(Vector4(place(random), 20.0f, place(random), 0));
      s.directions.push_back(Vector4(tilt(random), -1.0f, tilt(random), 0));
    }
    return s;
  }();
  return scene;
}

void BM_ClusteredRayCasts(benchmark::State& state) {
  Scene& s = GetScene();
  const Matrix44 identity;
  int hits = 0;
  for (auto _ : state) {
    for (int r = 0; r < kRays; ++r) {
      RayCast ray(RayCast::kModeClosest, s.origins[r], s.directions[r], 1000.0f, 0, 1);
      ray.SetModelMatrix(&identity, identity);
      s.mesh->RayCast(ray, nullptr);
      hits += ray.hits.Count();
    }
  }
  benchmark::DoNotOptimize(hits);
}

void BM_FullWalkRayCasts(benchmark::State& state) {
  Scene& s = GetScene();
  const Matrix44 identity;
  int hits = 0;
  MeshBuffer& mesh = *s.mesh;
  for (auto _ : state) {
    // One lock covers the whole batch, so its cost is spread over 10,000 rays.
    mesh.Lock(GFX_LOCK_READ);
    for (int r = 0; r < kRays; ++r) {
      RayCast ray(RayCast::kModeClosest, s.origins[r], s.directions[r], 1000.0f, 0, 1);
      ray.SetModelMatrix(&identity, identity);
      // A ray that misses the box of the whole mesh skips the triangle loop.
      if (ray.TestLocalAABB(mesh.GetBounds()))
        for (int t = 0; t < mesh.GetPrimitiveCount(); ++t) {
          Vector4 p[3];
          mesh.GetTrianglePositions(t, p);
          ray.TestTriangle(p[0], p[1], p[2]);
        }
      hits += ray.hits.Count();
    }
    mesh.Unlock();
  }
  benchmark::DoNotOptimize(hits);
}

}  // namespace

BENCHMARK(BM_ClusteredRayCasts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullWalkRayCasts)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCH_RATIO_MAIN({"BM_ClusteredRayCasts", "BM_FullWalkRayCasts"})
