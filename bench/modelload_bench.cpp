// Loading a model of 40 pivots with 3 levels of detail (one 17 x 17 grid
// per pivot and level, the lowest level in the header), as the engine does:
// the compressed derived body inflated and read (every mesh buffer's
// descriptor made into device buffers, header meshes filled), then the
// compressed stream data inflated into the buffers through the five
// stream-data steps; against inflating the same two files with zlib alone.
// The ratio includes all that the model does on top of the inflating.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/entitybench.h"
#include "bench/support/derivedfilesbench.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/compressedstreambuffer.h"
#include "libs/adapter/compressingstreambuffer.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

namespace {

const int kModelBenchPivots = 40;
const int kModelBenchLods = 3;
const int kModelBenchGrid = 17;

struct ModelLoadBenchSet : DerivedFilesBench {

  ModelLoadBenchSet() {
    StartBenchEntityRegistries();
    RegisterAssetType();
    new AssetManager(false);
    D3D9Recorder::Get().SetEnabled(false);
    CreateGfx(64, 36, 64, 36, 0);
    Texture::Register();
    ModelRes::Register();
    ModelRes* model = CastToModelRes(ModelRes::s_type->CreateInstance(0));
    model->SetName("/models/bench.model");
    ModelSource source;
    source.maxLodIndex = kModelBenchLods - 1;
    source.pivots.Resize(kModelBenchPivots);
    for (int p = 0; p < kModelBenchPivots; ++p) {
      ModelSourcePivot& pivot = source.pivots[p];
      pivot.id = p + 1;
      pivot.parentId = p;
      pivot.position = Vector4(1.0f, 0.0f, 0.0f, 0.0f);
      for (int lod = 0; lod < kModelBenchLods; ++lod) {
        ModelSourceMesh mesh;
        mesh.materialName = "grid";
        mesh.geometry = MakeGrid(static_cast<float>(p + lod));
        mesh.textureNames.PushBack(Str("/textures/grid.bmp"));
        mesh.lod = lod;
        pivot.meshes.PushBack(mesh);
      }
    }
    model->SetStoreLowestLODInHeader(true);
    model->LoadFromSource(source);
    MemoryStreamBuffer rawBody, rawStream;
    NativeStreamWriter bodyWriter(PLATFORM_PC, &rawBody);
    NativeStreamWriter streamWriter(PLATFORM_PC, &rawStream);
    model->WriteDerived(bodyWriter, &streamWriter);
    bodySize = rawBody.GetSize();
    streamSize = rawStream.GetSize();
    body = Deflate(rawBody);
    streamData = Deflate(rawStream);
    DeleteEntity(model);
  }

  // A grid of triangles as one list, heights from the seed.
  static MeshGeometry* MakeGrid(float seed) {
    MeshGeometry* geometry = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
    geometry->AddVertices(kModelBenchGrid * kModelBenchGrid);
    for (int y = 0; y < kModelBenchGrid; ++y)
      for (int x = 0; x < kModelBenchGrid; ++x)
        geometry->SetVertex(y * kModelBenchGrid + x,
                            Vector4(float(x), float((x * 7 + y * 3) % 5) * 0.1f + seed, float(y), 1.0f),
                            Vector4(0, 1, 0, 0), float(x) / kModelBenchGrid, float(y) / kModelBenchGrid);
    int at = 0;
    for (int y = 0; y + 1 < kModelBenchGrid; ++y)
      for (int x = 0; x + 1 < kModelBenchGrid; ++x) {
        const uint16_t a = static_cast<uint16_t>(y * kModelBenchGrid + x);
        const uint16_t b = static_cast<uint16_t>(a + 1), c = static_cast<uint16_t>(a + kModelBenchGrid);
        const uint16_t d = static_cast<uint16_t>(c + 1);
        for (uint16_t index : {a, c, b, b, c, d}) geometry->SetIndex(at++, index);
      }
    return geometry;
  }
};

ModelLoadBenchSet& ModelSet() {
  static ModelLoadBenchSet set;
  return set;
}

void BM_ModelReadDerivedAndStreamData(benchmark::State& state) {
  ModelLoadBenchSet& set = ModelSet();
  std::string body = set.body, streamData = set.streamData;
  for (auto _ : state) {
    ModelRes* model = CastToModelRes(ModelRes::s_type->CreateInstance(0));
    model->SetName("/models/read.model");
    if (!ReadDerivedFilesInto(model, body, streamData) || model->GetNumPivots() != kModelBenchPivots)
      state.SkipWithError("refused");
    DeleteEntity(model);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(set.bodySize + set.streamSize));
}
BENCHMARK(BM_ModelReadDerivedAndStreamData)->Unit(benchmark::kMillisecond);

void BM_ModelZlibInflateAlone(benchmark::State& state) { InflateDerivedFilesWithZlib(state, ModelSet()); }
BENCHMARK(BM_ModelZlibInflateAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_ModelReadDerivedAndStreamData", "BM_ModelZlibInflateAlone"})
