// Terrain queries and drawing.
// - GetSurfaceHeightAndNormal at 1,000,000 points of a 320 x 320-quad
//   terrain (10 x 10 user sectors of 32 quads), to the same even/odd
//   triangle interpolation over plain float arrays of heights and normals.
// - Camera culling plus DrawDeferred of the same terrain with 4 material
//   layers (a stand-in terrain effect that sets nothing), to the same
//   DrawIndexedRange calls through Gfx in a plain loop; recording-only
//   device with recording off.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/entitybench.h"
#include "kernel/assets/asset.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/terrain/terrainbuilder.h"
#include "kernel/rendering/rendereffect/reterrain.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/toolbox/frustum.h"

namespace {

const int kBenchQuads = 32;
const int kBenchSectors = 10;
// 320 quads a side, hence 321 vertices a side in the peer's arrays.
const int kBenchGrid = kBenchQuads * kBenchSectors;
const int kBenchPoints = 1000000;

class BenchTerrainShape : public TerrainShape {
public:
  float GetHeight(float x, float z) const override { return 2.0f * std::sin(x * 0.11f) + 1.5f * std::cos(z * 0.07f); }
  // Splits x into four bands 80 wide, starting at -160: x = 30 gives 190 / 80, cut to layer 2. The
  // clamp catches x = 160, which would give 4, and anything outside the grid.
  int GetLayer(float x, float) const override {
    const int layer = static_cast<int>((x + kBenchGrid / 2.0f) / (kBenchGrid / 4.0f));
    return layer < 0 ? 0 : (layer > 3 ? 3 : layer);
  }
};

// A terrain effect that only receives the calls.
class SilentTerrainEffect : public RETerrain {
public:
  void Begin(int) override {}
  void SetTransform(const Matrix44&) override {}
  void SetMaterial(TextureSheet*) override {}
  void SetLayer(int) override {}
  void Commit() override {}
};

// One indexed draw, with first as an offset in indices and the count in triangles. The buffers
// belong to the terrain's sectors.
struct BenchDraw {
  VertexBuffer* vertices;
  IndexBuffer* indices;
  int first;
  int triangles;
};

struct TerrainBenchWorld {
  Gfx* gfx = nullptr;
  TerrainAsset* terrain = nullptr;
  SilentTerrainEffect* effect = nullptr;
  Frustum frustum;
  std::vector<float> heights;
  std::vector<float> normals;
  std::vector<float> points;
  std::vector<BenchDraw> draws;

  // Prepares the data of both sides, so that the timed loops hold only queries or draws. The
  // peer's arrays and draw list are taken from the finished terrain, which keeps the two sides on
  // the same input.
  TerrainBenchWorld() {
    StartBenchEntityRegistries();
    RegisterAssetType();
    setenv("VELMAR_GFX", "record", 1);
    gfx = CreateGfx(640, 360, 640, 360, 0);
    D3D9Recorder::Get().SetEnabled(false);
    TerrainAsset::Register();
    terrain = CastToTerrainAsset(TerrainAsset::s_type->CreateAsset(nullptr));
    BenchTerrainShape shape;
    TerrainBuilder::Build(*terrain, {1.0f, kBenchQuads, kBenchSectors, kBenchSectors}, shape, vec<int>());
    // Four layers, to match the 0 to 3 that GetLayer returns.
    for (int layer = 0; layer < 4; ++layer) TerrainBuilder::AddLayer(*terrain, "", 0);
    effect = new SilentTerrainEffect();
    // The whole terrain in view from above its edge.
    frustum.Set(Vector4(0, 40, -200, 1), Quat(), 120.0f, 90.0f, 1000.0f);
    // The peer's arrays: every grid vertex's height and normal.
    const Vector origin = terrain->GetGridOrigin();
    heights.resize((kBenchGrid + 1) * (kBenchGrid + 1));
    normals.resize(3 * heights.size());
    for (int gz = 0; gz <= kBenchGrid; ++gz)
      for (int gx = 0; gx <= kBenchGrid; ++gx) {
        TerrainVertexSample sample;
        // The 0.01 is far below half a quad, so the nearest vertex is still (gx, gz) despite
        // rounding.
        terrain->GetNearestVertex(Vector(origin.x + gx + 0.01f, 0, origin.z + gz + 0.01f), true, &sample);
        // Rows run along x: gx = 2, gz = 1 lands at 323. PlainSurface relies on this layout.
        const size_t at = static_cast<size_t>(gz) * (kBenchGrid + 1) + gx;
        heights[at] = sample.height;
        const Vector n = sample.GetNormal();
        normals[3 * at] = n.x, normals[3 * at + 1] = n.y, normals[3 * at + 2] = n.z;
      }
    // A fixed seed gives the same points on every run.
    uint32_t seed = 7;
    points.resize(2 * kBenchPoints);
    for (float& p : points) {
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits fit a float exactly and give a fraction below 1; the 0.001 keeps points
      // off the far edge, which PlainSurface rejects. Values alternate x and z but all start from
      // origin.x, so the grid's x and z origins must be equal.
      p = origin.x + (static_cast<float>(seed >> 8) / 16777216.0f) * (kBenchGrid - 0.001f);
    }
    // The draws DrawDeferred issues, in its order.
    TerrainRenderOutput visible;
    terrain->CullByCamera(frustum, visible);
    // The order is pass, then layer, then visible sector. A range from 30 to 90 becomes 20
    // triangles.
    for (int pass = 0; pass < 2; ++pass)
      for (int layer = 0; layer < 4; ++layer)
        for (const TerrainVisibleEntry& entry : visible.entries) {
          const TerrainRenderSector* sector = terrain->GetRenderSector(entry);
          const vec<int32_t>& keys = pass == 0 ? sector->GetLayerKeys() : sector->GetSecondKeys();
          const vec<TerrainIndexRange>& ranges = pass == 0 ? sector->GetLayerRanges() : sector->GetSecondRanges();
          for (int i = 0; i < keys.Count(); ++i) {
            if (keys[i] != layer) continue;
            draws.push_back({sector->GetVertexBuffer(), sector->GetIndexBuffer(), ranges[i].first,
                             (ranges[i].end - ranges[i].first) / 3});
            // The second pass takes only the first range of a layer in each sector, while the
            // first pass takes every match.
            if (pass == 1) break;
          }
        }
  }
};

// Built on the first call, which each benchmark makes before its timing loop, and shared by all of
// them afterwards.
TerrainBenchWorld& TheTerrainBenchWorld() {
  static TerrainBenchWorld world;
  return world;
}

// The plain form: the same triangle choice and weights over the arrays.
bool PlainSurface(const TerrainBenchWorld& world, float originX, float originZ, float x, float z, float* height,
                  float* normal) {
  const float fx = x - originX, fz = z - originZ;
  // Written as a negation so that NaN is refused too. The strict upper bounds keep ix and iz at
  // 319 or less, so corner d is at most 103040, the last vertex. On false the outputs are left
  // untouched.
  if (!(fx >= 0 && fz >= 0 && fx < kBenchGrid && fz < kBenchGrid)) return false;
  const int ix = static_cast<int>(fx), iz = static_cast<int>(fz);
  const float u = fx - ix, v = fz - iz;
  const int row = kBenchGrid + 1;
  const int a = iz * row + ix, b = a + 1, c = a + row, d = c + 1;
  int p[3];
  float w[3];
  // The diagonal alternates like a chessboard: quads with an even ix + iz are cut from a to d, odd
  // ones from b to c. In an even quad, u = 0.25 and v = 0.75 give weights c 0.5, d 0.25 and a
  // 0.25.
  if (((ix + iz) & 1) == 0) {
    if (v > u) p[0] = c, p[1] = d, p[2] = a, w[1] = u, w[2] = 1 - v;
    else p[0] = b, p[1] = a, p[2] = d, w[1] = 1 - u, w[2] = v;
  } else if (u < 1 - v) {
    p[0] = a, p[1] = b, p[2] = c, w[1] = u, w[2] = v;
  } else {
    // For u = 0.75 and v = 0.5 the weights are d 0.25, c 0.25 and b 0.5.
    p[0] = d, p[1] = c, p[2] = b, w[1] = 1 - u, w[2] = 1 - v;
  }
  // The first corner is the one off the diagonal. Its weight falls to 0 there, so both triangles
  // agree along the cut.
  w[0] = 1 - w[1] - w[2];
  *height = 0;
  normal[0] = normal[1] = normal[2] = 0;
  for (int k = 0; k < 3; ++k) {
    *height += world.heights[p[k]] * w[k];
    // The blended normal is not scaled back to unit length.
    for (int axis = 0; axis < 3; ++axis) normal[axis] += world.normals[3 * p[k] + axis] * w[k];
  }
  return true;
}

// Height and normal.y both go into the sum, so neither result can be dropped as unused.
void BM_TerrainSurfaceQueries(benchmark::State& state) {
  TerrainBenchWorld& world = TheTerrainBenchWorld();
  for (auto _ : state) {
    float sum = 0;
    for (int i = 0; i < kBenchPoints; ++i) {
      float height = 0;
      Vector normal;
      if (world.terrain->GetSurfaceHeightAndNormal(world.points[2 * i], world.points[2 * i + 1], &height, &normal))
        sum += height + normal.y;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TerrainSurfaceQueries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainHeightArrayQueries(benchmark::State& state) {
  TerrainBenchWorld& world = TheTerrainBenchWorld();
  // Fetched outside the loop, so the peer's time covers only the interpolation.
  const Vector origin = world.terrain->GetGridOrigin();
  for (auto _ : state) {
    float sum = 0;
    for (int i = 0; i < kBenchPoints; ++i) {
      float height = 0, normal[3];
      if (PlainSurface(world, origin.x, origin.z, world.points[2 * i], world.points[2 * i + 1], &height, normal))
        sum += height + normal[1];
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PlainHeightArrayQueries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TerrainCullAndDraw(benchmark::State& state) {
  TerrainBenchWorld& world = TheTerrainBenchWorld();
  TerrainRenderOutput visible;
  for (auto _ : state) {
    // Without the clear, entries could pile up from one iteration to the next.
    visible.Clear();
    world.terrain->CullByCamera(world.frustum, visible);
    world.terrain->DrawDeferred(*world.effect, visible);
  }
  // The count comes from the peer's prepared list, not from the calls DrawDeferred made.
  state.counters["draws"] = static_cast<double>(world.draws.size());
}
BENCHMARK(BM_TerrainCullAndDraw)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Replays the list made in the constructor, so culling and the choice of ranges cost nothing here.
void BM_PlainIndexedDraws(benchmark::State& state) {
  TerrainBenchWorld& world = TheTerrainBenchWorld();
  for (auto _ : state)
    for (const BenchDraw& draw : world.draws)
      world.gfx->DrawIndexedRange(draw.vertices, draw.indices, 0, 0, draw.vertices->GetVertexCount(), draw.first,
                                  draw.triangles);
}
BENCHMARK(BM_PlainIndexedDraws)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// Each pair names the terrain's benchmark first and its plain peer second; the strings must follow
// any renaming of the functions.
BENCH_RATIO_MAIN({"BM_TerrainSurfaceQueries", "BM_PlainHeightArrayQueries"},
                 {"BM_TerrainCullAndDraw", "BM_PlainIndexedDraws"})
