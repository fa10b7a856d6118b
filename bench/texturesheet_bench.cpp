// Looking up the texture sheet of every mesh of a 2,000-mesh model (20
// pivots, 4 levels of detail, 25 meshes each) in a model node's sheet map
// (a StaticMap: sorted key array, binary search) against std::map and
// std::unordered_map holding the same keys and sheets. Each iteration looks
// up all 2,000 keys in one shuffled order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench/ratio.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/texturesheetmap.h"
#include "libs/memory/memorymanager.h"

namespace {

// The product 20 * 4 * 25 = 2000 is the number of keys. SheetMapGet refuses to run unless the
// built map holds exactly that many, and both lookup loops report it as items per iteration.
const int kPivots = 20;
const int kLods = 4;
const int kMeshes = 25;
// Fewer textures than meshes, so sheets repeat within a level: meshes 0 and 16 both draw texture
// 0.
const int kTextures = 16;

// A model whose every pivot has the same levels and meshes; mesh m draws
// texture m % kTextures, whose single sheet is its own address.
class BenchTextures : public SceneTextures {
public:
  // One char per texture is enough, since only the element addresses are used. The vector keeps
  // its size after construction, so the handles stay valid.
  BenchTextures() : m_textures(kTextures) {}
  Texture* Get(int index) const {
    // The element's address poses as a Texture pointer: distinct per index and non-null, but never
    // to be dereferenced as a Texture.
    return reinterpret_cast<Texture*>(const_cast<char*>(&m_textures[static_cast<size_t>(index)]));
  }
  Texture* Acquire(const char*, Entity*) override { return nullptr; }
  void Release(Texture*, Entity*) override {}
  const char* GetPath(Texture*) const override { return "t"; }
  bool IsLoaded(Texture*) const override { return true; }
  void GetFrameSize(Texture*, int* width, int* height) const override { *width = *height = 0; }
  // The id is the texture's own address, and FindSheetById turns an id straight back into a
  // pointer. Looking up a texture's first sheet therefore yields the same address, with no table
  // between.
  uint64_t GetFirstSheetId(Texture* texture) const override { return reinterpret_cast<uintptr_t>(texture); }
  Entity* FindSheetById(Texture*, uint64_t id) const override { return reinterpret_cast<Entity*>(id); }
  void* GetSheetTextureBuffer(Entity*, int) const override { return nullptr; }
  const char* GetName(Texture*) const override { return "t"; }
  uint64_t GetSheetId(Entity* sheet) const override { return reinterpret_cast<uintptr_t>(sheet); }
  uint32_t GetSheetColorTextureFlags(Entity*) const override { return 0; }
  int GetSheetRenderType(Entity*) const override { return 0; }
  Entity* GetSheetTexture(Entity*) const override { return nullptr; }
  bool GetSheetDrawValues(Entity*, SheetDrawValues*) const override { return false; }

private:
  std::vector<char> m_textures;
};

class BenchModels : public SceneModelResources {
public:
  // Keeps a reference, so the textures must outlive this object.
  explicit BenchModels(const BenchTextures& textures) : m_textures(textures) {}
  ModelRes* Acquire(const char*, Entity*) override { return nullptr; }
  void Release(ModelRes*, Entity*) override {}
  const char* GetName(ModelRes*) const override { return "m"; }
  MeshBuffer* GetMesh(ModelRes*, int, int, int) const override { return nullptr; }
  AABB GetBounds(ModelRes*) const override { return AABB(); }
  float GetLodRangeEnd(ModelRes*) const override { return 0.0f; }
  // The counts ignore the model handle and the indices, so a placeholder or null ModelRes pointer
  // works here.
  int GetNumPivots(ModelRes*) const override { return kPivots; }
  int GetNumLods(ModelRes*) const override { return kLods; }
  int GetNumMeshes(ModelRes*, int, int) const override { return kMeshes; }
  // Pivot and level play no part: mesh 17 gives texture 17 % 16 = 1 everywhere.
  Texture* GetMeshTexture(ModelRes*, int, int, int mesh) const override { return m_textures.Get(mesh % kTextures); }
  // The map lookups measured here read nothing else of the model.
  bool IsLoaded(ModelRes*) const override { return true; }
  bool HasMeshData(ModelRes*) const override { return true; }
  AABB GetMeshBounds(ModelRes*, int, int, int) const override { return AABB(); }
  const char* GetPivotName(ModelRes*, int) const override { return "p"; }
  int GetPivotParent(ModelRes*, int) const override { return 0; }
  void GetPivotLocalTransform(ModelRes*, int, Vector*, Quat*) const override {}
  bool IsSinglePivot(ModelRes*) const override { return false; }
  PivotBook* GetPivotBook(ModelRes*) const override { return nullptr; }
  bool HasOccluder(ModelRes*) const override { return false; }
  void ChooseLods(ModelRes*, float, int, int*, int*, float*) const override {}
  void CreateRenderInstances(ModelRes*, int, RenderInstanceSet*, const PivotTransform*, float,
                             const TextureSheetMap&) override {}

private:
  const BenchTextures& m_textures;
};

// Members are initialised in declaration order, so textures must stay ahead of models, which binds
// a reference to it.
struct BenchAssets {
  BenchTextures textures;
  BenchModels models{textures};
};

struct Keys {
  std::vector<uint32_t> shuffled;
  Keys() {
    // Model index 0 matches the single entry that SheetMapGet passes to its map.
    for (int p = 0; p < kPivots; ++p)
      for (int l = 0; l < kLods; ++l)
        for (int m = 0; m < kMeshes; ++m) shuffled.push_back(TextureSheetMap::MakeSheetKey(0, p, l, m));
    // A fixed seed keeps the order the same for all three benchmarks, and shuffling stops
    // neighbouring keys from being looked up one after another.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(26));
  }
};

const Keys& GetKeys() {
  static Keys keys;
  return keys;
}

BenchAssets& Assets() {
  // The static's initialiser runs the allocator set-up once, however many benchmarks call this,
  // and ahead of the assets below.
  static bool memory = [] {
    MemoryManager::Get().SetUpAllocators(MemorySettings());
    return true;
  }();
  (void)memory;
  static BenchAssets assets;
  SetSceneModelResources(&assets.models);
  SetSceneTextures(&assets.textures);
  return assets;
}

void SheetMapGet(benchmark::State& state) {
  Assets();
  // Any non-null address will do as the model handle, because BenchModels never reads through it.
  ModelRes* entries[1] = {reinterpret_cast<ModelRes*>(&state)};
  TextureSheetMap map;
  // A wrong count stops the benchmark before timing, so lookups in an empty or partial map are not
  // reported as a result.
  if (!map.RebuildSheetMap(SheetModels{entries, 1}) || map.GetMap().GetCount() != kPivots * kLods * kMeshes) {
    state.SkipWithError("map not built");
    return;
  }
  for (auto _ : state) {
    // Adding up the returned addresses makes every lookup's result count, so the compiler can't
    // drop the calls.
    uintptr_t sum = 0;
    for (uint32_t key : GetKeys().shuffled) {
      int model, pivot, lod, mesh;
      TextureSheetMap::SplitSheetKey(key, &model, &pivot, &lod, &mesh);
      sum += reinterpret_cast<uintptr_t>(map.GetTextureSheet(model, pivot, lod, mesh));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPivots * kLods * kMeshes);
}

// Fills Map with the sheets the fakes give for the same keys, then times find on it.
template <typename Map>
void PeerGet(benchmark::State& state) {
  BenchAssets& assets = Assets();
  Map map;
  for (uint32_t key : GetKeys().shuffled) {
    int model, pivot, lod, mesh;
    TextureSheetMap::SplitSheetKey(key, &model, &pivot, &lod, &mesh);
    // The null model is fine because GetMeshTexture ignores it.
    Texture* texture = assets.models.GetMeshTexture(nullptr, pivot, lod, mesh);
    map[key] = assets.textures.FindSheetById(texture, assets.textures.GetFirstSheetId(texture));
  }
  for (auto _ : state) {
    uintptr_t sum = 0;
    for (uint32_t key : GetKeys().shuffled) {
      int model, pivot, lod, mesh;
      TextureSheetMap::SplitSheetKey(key, &model, &pivot, &lod, &mesh);
      // The key is split and rebuilt so that the peer, too, starts each lookup from four indices.
      auto it = map.find(TextureSheetMap::MakeSheetKey(model, pivot, lod, mesh));
      // A missing key would add 0; find, unlike operator[], inserts nothing while being timed.
      sum += reinterpret_cast<uintptr_t>(it == map.end() ? nullptr : it->second);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPivots * kLods * kMeshes);
}

void StdMapGet(benchmark::State& state) { PeerGet<std::map<uint32_t, Entity*>>(state); }
void StdUnorderedMapGet(benchmark::State& state) { PeerGet<std::unordered_map<uint32_t, Entity*>>(state); }

BENCHMARK(SheetMapGet)->Unit(benchmark::kMicrosecond);
BENCHMARK(StdMapGet)->Unit(benchmark::kMicrosecond);
BENCHMARK(StdUnorderedMapGet)->Unit(benchmark::kMicrosecond);

}  // namespace

// The names must match the functions registered above; the sheet map is paired with each standard
// container in turn.
BENCH_RATIO_MAIN({"SheetMapGet", "StdMapGet"}, {"SheetMapGet", "StdUnorderedMapGet"})
