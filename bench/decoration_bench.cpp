// The terrain decoration and effect draws of one frame on a recording-only
// device with recording off:
// - grass over 1,000 cells: the deferred grass effect's pass (Begin, the
//   identity transform, the grass asset's fade, wind and sway constants)
//   and per cell the one nine-register cell write and its blade draw, the
//   cell constants invalidated after the sector, as the terrain drives it;
// - detail meshes over the same 1,000 cells through the deferred detail
//   effect, one indexed range per cell;
// - 200 particle type instances of 64 billboards each through the soft
//   particle effect (pass 0);
// - one water surface through the deferred water effect.
// Each peer issues the same draws with the same per-draw constant writes
// straight through Gfx in a plain loop; each ratio is what an effect's
// path costs on top of its draws.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/renderbench.h"
#include "kernel/assets/asset.h"
#include "kernel/assets/terrain/detailmeshasset/detailmeshasset.h"
#include "kernel/assets/terrain/grassasset/grassasset.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "kernel/rendering/rendereffect/redeferreddetail.h"
#include "kernel/rendering/rendereffect/redeferredgrass.h"
#include "kernel/rendering/rendereffect/redeferredwater.h"
#include "kernel/rendering/rendereffect/reparticles.h"
#include "kernel/rendering/renderinstance/particletypesource.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/pivotnode.h"
#include "libs/adapter/halffloat.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/multithreading/particlejobs.h"

namespace {

// Measures four kinds of draws in pairs, one benchmark going through a render effect and its peer
// issuing the draws directly on Gfx. All of them share one DecorationWorld, built on first use,
// which holds the effects, buffers, cells and render instances. Grass and detail meshes run
// through DrawCells on the effect side and RunPlainCells on the peer side, with the actual draw
// passed in as a callable. The peer's cell registers are recorded from the effect's own writes
// while the world is built, so the recorder has to be off again before any timing.
const int kCellsPerSide = 32;
const int kCells = 1000;
const int kParticleInstances = 200;
const int kParticlesPerInstance = 64;
const int kDetailVertices = 24;
const int kDetailTriangles = 12;

// One drawn cell: its four corners and the blade range the terrain picks.
struct BenchCell {
  TerrainVertex corners[4];
  int firstBlade;
};

// The result depends on x and z alone, so neighbouring cells get identical values at the corners
// they share.
TerrainVertex BenchCorner(int x, int z) {
  TerrainVertex v = {};
  v.position[0] = static_cast<float>(x);
  // Gives heights from 0 to 0.4 in steps of 0.1, so the cells are not all flat: x = 1, z = 0 gives
  // 7 % 5 = 2 and a height of 0.2.
  v.position[1] = 0.1f * static_cast<float>((x * 7 + z * 3) % 5);
  v.position[2] = static_cast<float>(z);
  // Only the y component is set; the others stay zero from the initialiser, so the normal points
  // straight up. Normals are stored as half floats.
  FloatToHalf(&v.normal[1], 1.0f);
  // Opaque alpha with x in the red byte and z in the blue one: x = 3, z = 2 gives 24 and 16, so
  // 0xFF180010.
  v.colour = 0xFF000000u | static_cast<uint32_t>(x * 8) << 16 | static_cast<uint32_t>(z * 8);
  return v;
}

// Each particle render instance's draw settings, as the particle types hand
// them to the effect; no ring, no occlusion.
class BenchParticleTypes : public ParticleTypeSource {
public:
  // Installs this object as the global source and keeps the one it replaces, which the destructor
  // puts back. The settings map is declared before m_previous, so it already exists when the
  // object is installed.
  BenchParticleTypes() : m_previous(SetParticleTypeSource(this)) {}
  ~BenchParticleTypes() override { SetParticleTypeSource(m_previous); }
  float GetBloomFactor(const ParticleRI& instance) override {
    const auto found = settings.find(&instance);
    return found == settings.end() ? 0.0f : found->second.bloomFactor;
  }
  bool GetOcclusion(const ParticleRI&, int32_t*) override { return false; }
  bool GetDrawSettings(const ParticleRI& instance, ParticleDrawSettings* out) override {
    const auto found = settings.find(&instance);
    // An instance without an entry is reported as false and leaves *out untouched.
    if (found == settings.end()) return false;
    *out = found->second;
    return true;
  }
  JobParticleInstance* GetParticleRing(const ParticleRI&) override { return nullptr; }
  void ResetBounds(const ParticleRI&) override {}

  // Keyed by address, so an instance must not move once it is entered. The world holds each one
  // through its own unique_ptr, and growth of that vector leaves the instances where they are.
  std::map<const ParticleRI*, ParticleDrawSettings> settings;

private:
  ParticleTypeSource* m_previous;
};

struct DecorationWorld {
  Gfx* gfx = nullptr;
  std::unique_ptr<REDeferredGrass> grassEffect;
  std::unique_ptr<REDeferredDetail> detailEffect;
  std::unique_ptr<REParticles> particles;
  std::unique_ptr<REDeferredWater> water;
  GrassAsset* grass = nullptr;
  DetailMeshAsset* detail = nullptr;
  VertexBuffer* detailVertices = nullptr;
  IndexBuffer* detailIndices = nullptr;
  std::vector<BenchCell> cells;
  // Four floats per register, cell after cell in the order of cells; RunPlainCells computes its
  // offsets from this layout.
  std::vector<float> cellRegisters;  // the peer's nine registers per cell
  BenchParticleTypes types;
  VertexBuffer* quad = nullptr;
  IndexBuffer* quadIndices = nullptr;
  std::vector<std::unique_ptr<ParticleRI>> particleInstances;
  // The same instances as particleInstances, without ownership, as the contiguous array of base
  // pointers that RenderParticles takes.
  std::vector<RenderInstance*> particlePointers;
  PivotTransform waterTransform;
  MeshBuffer* waterMesh = nullptr;
  std::unique_ptr<MeshRI> waterInstance;
  RenderRecord waterRecord = {};

  DecorationWorld() {
    // The order matters: the Make functions create their buffers through gfx, and the asset types
    // are registered before MakeGrass and MakeDetail create assets through them.
    gfx = StartRenderBench();
    RegisterAssetType();
    GrassAsset::Register();
    DetailMeshAsset::Register();
    MasterRA* master = CreateMasterRA(SHADOWMODE_STENCIL, false);
    RenderView& view = master->GetView();
    // The plain particle and water benchmarks read this same view back through
    // MasterRA::GetInstance(), so both sides of a pair use the same matrices.
    view.SetView(Matrix44::Identity());
    view.SetProjection(MatrixPerspectiveFovLH(60.0f, 0.5f, 500.0f, 16.0f / 9.0f));
    MakeGrass();
    MakeDetail();
    MakeParticles();
    MakeWater();
  }

  void MakeGrass() {
    grassEffect.reset(static_cast<REDeferredGrass*>(REDeferredGrass::Create()));
    grass = CastToGrassAsset(GrassAsset::s_type->CreateAsset(nullptr));
    grass->GenerateBlades();
    const int density = grass->GetDensity();
    for (int k = 0; k < kCells; ++k) {
      const int x = k % kCellsPerSide, z = k / kCellsPerSide;
      // The second member is the first vertex of the cell's draw. Each variation takes 12 *
      // density vertices in two halves of 6 * density, and the checkerboard of x + z picks the
      // half. With density d and four variations, cell 5 (x = 5, z = 0) has variation 1 and an odd
      // sum, so it starts at 12d; cell 0 has an even sum and starts at 6d.
      BenchCell cell = {{BenchCorner(x, z), BenchCorner(x + 1, z), BenchCorner(x, z + 1), BenchCorner(x + 1, z + 1)},
                        (k % grass->GetNumVariations()) * density * 12 + ((x + z) % 2 == 0 ? 6 * density : 0)};
      cells.push_back(cell);
    }
    // The peer's registers: what the cell writes send, recorded once.
    D3D9Recorder::Get().SetEnabled(true);
    // Drops whatever was recorded earlier, so that only the cell writes below are collected.
    D3D9Recorder::Get().Clear();
    for (const BenchCell& cell : cells)
      grassEffect->SetCellConstants(cell.corners[0], cell.corners[1], cell.corners[2], cell.corners[3]);
    // Keeps only vertex constant writes that start at the cell register; other recorded calls
    // would shift the offsets of the cells after them.
    for (const D3D9Call& call : D3D9Recorder::Get().GetCalls())
      if (call.kind == D3D9_SET_VERTEX_CONSTANTS && call.a == REGrass::kCellRegister)
        cellRegisters.insert(cellRegisters.end(), call.floats.begin(), call.floats.end());
    D3D9Recorder::Get().Clear();
    // Left on, the recorder would add its own work to the draws being timed.
    D3D9Recorder::Get().SetEnabled(false);
  }

  void MakeDetail() {
    detailEffect.reset(static_cast<REDeferredDetail*>(REDeferredDetail::Create()));
    detail = CastToDetailMeshAsset(DetailMeshAsset::s_type->CreateAsset(nullptr));
    detailVertices = gfx->CreateVertexBuffer(0, 1, kDetailVertices, 0);
    detailVertices->Create();
    detailIndices = gfx->CreateIndexBuffer(0, 3 * kDetailTriangles, GFX_TRIANGLE_LIST, 0);
    detailIndices->Create();
    uint16_t* indices = static_cast<uint16_t*>(detailIndices->Lock(0, 0, 0));
    // Wraps round the 24 vertices: indices 0 to 23 use each vertex once, and 24 to 35 reuse 0 to
    // 11. All of them stay inside the vertex count passed to DrawIndexedRange.
    for (int i = 0; i < 3 * kDetailTriangles; ++i) indices[i] = static_cast<uint16_t>(i % kDetailVertices);
    detailIndices->Unlock();
  }

  void MakeParticles() {
    particles.reset(new REParticles(true));
    quad = gfx->CreateVertexBuffer(0, 1, 4, 0);
    quad->Create();
    quadIndices = gfx->CreateIndexBuffer(0, 6, GFX_TRIANGLE_LIST, 0);
    quadIndices->Create();
    std::vector<ParticleRenderRecord> records(kParticlesPerInstance);
    for (int i = 0; i < kParticlesPerInstance; ++i) {
      records[i] = {};
      // Lays the 64 particles out as an 8 x 8 grid starting 10 units along z; particle 13 lands at
      // x = 5, z = 11.
      records[i].position[0] = static_cast<float>(i % 8);
      records[i].position[2] = 10.0f + static_cast<float>(i / 8);
      records[i].colour = 0xFFFFFFFFu;
      records[i].sizeX = records[i].sizeY = 0.2f;
    }
    for (int k = 0; k < kParticleInstances; ++k) {
      particleInstances.emplace_back(new ParticleRI());
      ParticleRI* instance = particleInstances.back().get();
      instance->instanceCount = kParticlesPerInstance;
      // The quad and its indices are shared by all instances; only the instance buffer is created
      // for each one.
      instance->quadBuffer = quad;
      instance->quadIndices = quadIndices;
      instance->instanceBuffer = gfx->CreateVertexBuffer(0, ParticleRI::kVertexFormat, kParticlesPerInstance, 0);
      instance->instanceBuffer->Create();
      // A raw byte copy, so the layout of ParticleRenderRecord has to match
      // ParticleRI::kVertexFormat.
      std::memcpy(instance->instanceBuffer->Lock(0, 0, 0), records.data(), records.size() * sizeof(records[0]));
      instance->instanceBuffer->Unlock();
      ParticleDrawSettings settings;
      // Alignment, blend mode and depth all follow from k % 4, so there are four combinations and
      // neighbouring instances never share one. For k = 5 they are alignment 2, blend mode 1 and
      // depth 0.
      settings.alignment = 1 + k % 4;
      settings.blendMode = k % 4;
      settings.particleDepth = k % 2 == 0 ? 0.5f : 0.0f;
      types.settings[instance] = settings;
      particlePointers.push_back(instance);
    }
  }

  // The peer sends what the effect sent; without it the pair means nothing.
  bool PeerMatches() const { return cellRegisters.size() == cells.size() * 4 * REGrass::kCellRegisters; }

  void MakeWater() {
    water.reset(static_cast<REDeferredWater*>(REDeferredWater::Create()));
    waterMesh = MakeSheetMesh();
    Entity* sheet = TextureSheet::s_type->CreateInstance(0);
    CastToTextureSheet(sheet)->SetRenderType(RENDERTYPE_WATER);
    // The view matrix is the identity and the projection left-handed, so this puts the sheet 8
    // units ahead of the camera and 1 below it.
    waterTransform.world.MakeTranslation(0.0f, -1.0f, 8.0f);
    waterInstance.reset(new MeshRI(waterMesh, 0, 0));
    waterInstance->sheet = sheet;
    waterInstance->transform = &waterTransform;
    // The record only points at the instance, which waterInstance owns and which in turn points at
    // waterTransform; all three live as long as the world.
    waterRecord.instance = waterInstance.get();
  }

  // A 4 x 4 m sheet facing up.
  static MeshBuffer* MakeSheetMesh() {
    MeshGeometry geometry(MeshGeometry::kTriangleList, false, false, false, false, false);
    const float corners[4][2] = {{-2, -2}, {-2, 2}, {2, 2}, {2, -2}};
    for (int v = 0; v < 4; ++v)
      geometry.SetVertex(v, Vector4(corners[v][0], 0, corners[v][1], 1), Vector4(0, 1, 0, 0), 0, 0);
    // Splits the square along the diagonal from corner 0 to corner 2, with both triangles wound
    // the same way.
    const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) geometry.SetIndex(i, order[i]);
    return new MeshBuffer(0, geometry, 0);
  }
};

// One scene round all frames of a benchmark: the device's scene begin and
// end cost far more than the draws of one effect and stay out of the pairs.
struct SceneScope {
  explicit SceneScope(Gfx& device) : gfx(device) { gfx.BeginScene(); }
  ~SceneScope() { gfx.EndScene(); }
  Gfx& gfx;
};

DecorationWorld& TheDecorationWorld() {
  // Built by the first benchmark that asks and never deleted, so the buffers and the installed
  // particle source last until the process ends. Each benchmark fetches it before its loop, which
  // keeps the building out of the timings.
  static DecorationWorld* world = new DecorationWorld();
  return *world;
}

// The per-cell protocol the terrain runs over a sector: cell write, draw;
// the cell registers invalidated after it.
template <typename Draw>
void DrawCells(REGrass& effect, const std::vector<BenchCell>& cells, Draw draw) {
  effect.SetSectorLights(nullptr);
  for (const BenchCell& cell : cells) {
    effect.SetCellConstants(cell.corners[0], cell.corners[1], cell.corners[2], cell.corners[3]);
    // Has to follow the cell write, since the draw uses the registers as they stand at that
    // moment.
    draw(cell);
  }
  effect.InvalidateCellConstants();
}

// The peer of DrawCells, timed: the same registers and draws, straight
// through Gfx.
template <typename Draw>
void RunPlainCells(benchmark::State& state, DecorationWorld& w, Draw draw) {
  // Without this check a short recording would let the loop below index past the end of
  // cellRegisters.
  if (!w.PeerMatches()) {
    state.SkipWithError("the cell writes were not recorded");
    return;
  }
  const int registers = REGrass::kCellRegisters;
  const SceneScope scene(*w.gfx);
  for (auto _ : state) {
    for (size_t k = 0; k < w.cells.size(); ++k) {
      // Cell k starts at k * 4 * registers floats: with nine registers, cell 2 starts at float 72.
      w.gfx->SendVertexShaderConstantsUncached(REGrass::kCellRegister, &w.cellRegisters[k * 4 * registers], registers);
      draw(w.cells[k]);
    }
    // The counterpart of InvalidateCellConstants in DrawCells, likewise done once after all cells
    // and inside the timing.
    w.gfx->FillVertexConstantCache(REGrass::kCellRegister, registers, 0xCD);
  }
}

void BM_GrassCells(benchmark::State& state) {
  DecorationWorld& w = TheDecorationWorld();
  // The vertices of one half variation, matching the 6 * density step in firstBlade; the draw
  // divides by 3 to get 2 * density triangles.
  const int count = 6 * w.grass->GetDensity();
  const SceneScope scene(*w.gfx);
  for (auto _ : state) {
    // The pass setup from Begin to SetGrassAsset runs once per iteration, so its cost is spread
    // over the 1,000 cells. The plain peer has no such step, and the ratio therefore includes it.
    w.grassEffect->Begin(RENDERPASS_GRASS);
    w.grassEffect->SetTransform(Matrix44::Identity());
    w.grassEffect->SetGrassAsset(w.grass);
    DrawCells(*w.grassEffect, w.cells, [&](const BenchCell& cell) {
      w.gfx->DrawPrimitives(w.grass->GetBladeBuffer(), GFX_TRIANGLE_LIST, cell.firstBlade, count / 3);
    });
    w.grassEffect->End();
  }
}
BENCHMARK(BM_GrassCells)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainGrassDraws(benchmark::State& state) {
  DecorationWorld& w = TheDecorationWorld();
  const int count = 6 * w.grass->GetDensity();
  RunPlainCells(state, w, [&](const BenchCell& cell) {
    w.gfx->DrawPrimitives(w.grass->GetBladeBuffer(), GFX_TRIANGLE_LIST, cell.firstBlade, count / 3);
  });
}
BENCHMARK(BM_PlainGrassDraws)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DetailCells(benchmark::State& state) {
  DecorationWorld& w = TheDecorationWorld();
  const SceneScope scene(*w.gfx);
  for (auto _ : state) {
    w.detailEffect->Begin(RENDERPASS_DETAIL);
    w.detailEffect->SetTransform(Matrix44::Identity());
    w.detailEffect->SetDetailMeshAsset(w.detail);
    DrawCells(*w.detailEffect, w.cells, [&](const BenchCell&) {
      // The cell is ignored here: each draw uses the same 24 vertices and 12 triangles, and only
      // the cell registers differ.
      w.gfx->DrawIndexedRange(w.detailVertices, w.detailIndices, 0, 0, kDetailVertices, 0, kDetailTriangles);
    });
    w.detailEffect->End();
  }
}
BENCHMARK(BM_DetailCells)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainDetailDraws(benchmark::State& state) {
  DecorationWorld& w = TheDecorationWorld();
  RunPlainCells(state, w, [&](const BenchCell&) {
    w.gfx->DrawIndexedRange(w.detailVertices, w.detailIndices, 0, 0, kDetailVertices, 0, kDetailTriangles);
  });
}
BENCHMARK(BM_PlainDetailDraws)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ParticleInstances(benchmark::State& state) {
  DecorationWorld& w = TheDecorationWorld();
  RenderInstance* const* first = w.particlePointers.data();
  const SceneScope scene(*w.gfx);
  for (auto _ : state) {
    w.particles->Begin(RENDERPASS_OPAQUE);
    // Takes a half-open range of pointers. The effect's questions about an instance are answered
    // by BenchParticleTypes from its settings map.
    w.particles->RenderParticles(first, first + w.particlePointers.size());
    w.particles->End();
  }
}
BENCHMARK(BM_ParticleInstances)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainParticleDraws(benchmark::State& state) {
  DecorationWorld& w = TheDecorationWorld();
  const RenderView& view = MasterRA::GetInstance()->GetView();
  const SceneScope scene(*w.gfx);
  for (auto _ : state) {
    for (const auto& instance : w.particleInstances) {
      // Both matrices are the same for every instance but are set again before each draw, so that
      // the peer has constant writes per draw and not per frame. A matrix fills four registers,
      // hence 0 and 4.
      w.gfx->SetVertexShaderMatrix(0, view.viewProjection);
      w.gfx->SetVertexShaderMatrix(4, view.viewMatrix);
      w.gfx->DrawInstanced(instance->instanceBuffer, instance->quadBuffer, instance->quadIndices,
                           instance->instanceCount, ParticleRI::kVertexFormat);
    }
  }
}
BENCHMARK(BM_PlainParticleDraws)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_WaterSurface(benchmark::State& state) {
  DecorationWorld& w = TheDecorationWorld();
  const SceneScope scene(*w.gfx);
  for (auto _ : state) {
    w.water->Begin(RENDERPASS_OPAQUE);
    // A range of exactly one record.
    w.water->RenderRecords(&w.waterRecord, &w.waterRecord + 1);
    w.water->End();
  }
}
BENCHMARK(BM_WaterSurface)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainWaterDraw(benchmark::State& state) {
  DecorationWorld& w = TheDecorationWorld();
  const RenderView& view = MasterRA::GetInstance()->GetView();
  const Matrix44& world = w.waterTransform.world;
  // A reference taken before the loop, so looking up the sheet is not timed.
  const TextureSheetValues& v = CastToTextureSheet(w.waterInstance->sheet)->Values();
  const SceneScope scene(*w.gfx);
  for (auto _ : state) {
    // The record's transforms and sheet constants, then its mesh.
    w.gfx->SetVertexShaderMatrix(0, world * view.viewProjection);
    // The world matrix stands on the left, as row vectors need. The products are computed inside
    // the loop, so their cost is part of the peer's time.
    w.gfx->SetVertexShaderMatrix(4, world * view.viewMatrix);
    w.gfx->SetVertexShaderMatrix(8, world);
    w.gfx->SetPixelShaderMatrix(13, world);
    w.gfx->SetVertexShaderConstant(16, v.uvOffset);
    w.gfx->SetPixelShaderConstant(3, v.materialColor);
    w.gfx->DrawMesh(w.waterMesh);
  }
}
BENCHMARK(BM_PlainWaterDraw)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// Each pair names the effect's benchmark first and its plain peer second, by the function names
// registered above.
BENCH_RATIO_MAIN({"BM_GrassCells", "BM_PlainGrassDraws"}, {"BM_DetailCells", "BM_PlainDetailDraws"},
                 {"BM_ParticleInstances", "BM_PlainParticleDraws"}, {"BM_WaterSurface", "BM_PlainWaterDraw"})
