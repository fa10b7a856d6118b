// Texture-sheet texts of a model node: the first byte picks the sheets
// description (even) or the legacy text (odd), the rest is the text. It is
// applied to a small two-entry model; the map then holds exactly one key per
// mesh, each with a sheet of that mesh's own texture (or none), and the
// description written from it applies back to the same map.
#include <cstdint>
#include <string>

#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/texturesheetmap.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// Three textures with books: rock (ids 5, 7, 2^64 - 16), wood (id 1), moss
// (no sheets). A sheet is the address of its slot in kSheets.
struct Book {
  const char* name;
  uint64_t ids[3];
  int count;
};
const Book kBooks[] = {{"rock", {5, 7, 0xFFFFFFFFFFFFFFF0ull}, 3}, {"wood", {1, 0, 0}, 1}, {"moss", {0, 0, 0}, 0}};
char g_sheets[3][3];

Texture* TextureOf(int book) { return reinterpret_cast<Texture*>(const_cast<Book*>(&kBooks[book])); }
const Book& BookOf(Texture* texture) { return *reinterpret_cast<const Book*>(texture); }
Entity* SheetOf(int book, int index) { return reinterpret_cast<Entity*>(&g_sheets[book][index]); }
int BookIndex(Texture* texture) { return static_cast<int>(&BookOf(texture) - kBooks); }

class FuzzTextures : public SceneTextures {
public:
  Texture* Acquire(const char*, Entity*) override { return nullptr; }
  void Release(Texture*, Entity*) override {}
  const char* GetPath(Texture* texture) const override { return BookOf(texture).name; }
  bool IsLoaded(Texture*) const override { return true; }
  void GetFrameSize(Texture*, int* width, int* height) const override { *width = *height = 0; }
  uint64_t GetFirstSheetId(Texture* texture) const override { return BookOf(texture).ids[0]; }
  Entity* FindSheetById(Texture* texture, uint64_t id) const override {
    const Book& book = BookOf(texture);
    for (int i = 0; i < book.count; ++i)
      if (book.ids[i] == id) return SheetOf(BookIndex(texture), i);
    return nullptr;
  }
  void* GetSheetTextureBuffer(Entity*, int) const override { return nullptr; }
  uint32_t GetSheetColorTextureFlags(Entity*) const override { return 0; }
  const char* GetName(Texture* texture) const override { return BookOf(texture).name; }
  uint64_t GetSheetId(Entity* sheet) const override {
    const ptrdiff_t slot = reinterpret_cast<char*>(sheet) - &g_sheets[0][0];
    return kBooks[slot / 3].ids[slot % 3];
  }
  int GetSheetRenderType(Entity*) const override { return 0; }
  Entity* GetSheetTexture(Entity*) const override { return nullptr; }
  bool GetSheetDrawValues(Entity*, SheetDrawValues*) const override { return false; }
};

// Pivots 0-2, levels 0-1; within one pivot and level every mesh has its own
// texture (-1: none).
const int kLayout[3][2][3] = {{{0, 1, -1}, {0, -1, -1}}, {{2, -1, -1}, {-1, -1, -1}}, {{1, 2, 0}, {1, -1, -1}}};
const int kMeshCounts[3][2] = {{3, 1}, {1, 0}, {3, 1}};

class FuzzModels : public SceneModelResources {
public:
  ModelRes* Acquire(const char*, Entity*) override { return nullptr; }
  void Release(ModelRes*, Entity*) override {}
  const char* GetName(ModelRes*) const override { return "fuzz.model"; }
  MeshBuffer* GetMesh(ModelRes*, int, int, int) const override { return nullptr; }
  AABB GetBounds(ModelRes*) const override { return AABB(); }
  float GetLodRangeEnd(ModelRes*) const override { return 0.0f; }
  int GetNumPivots(ModelRes*) const override { return 3; }
  int GetNumLods(ModelRes*) const override { return 2; }
  int GetNumMeshes(ModelRes*, int pivot, int lod) const override { return kMeshCounts[pivot][lod]; }
  Texture* GetMeshTexture(ModelRes*, int pivot, int lod, int mesh) const override {
    const int book = kLayout[pivot][lod][mesh];
    return book < 0 ? nullptr : TextureOf(book);
  }
  bool IsLoaded(ModelRes*) const override { return true; }
  bool HasMeshData(ModelRes*) const override { return true; }
  AABB GetMeshBounds(ModelRes*, int, int, int) const override { return AABB(); }
  const char* GetPivotName(ModelRes*, int) const override { return ""; }
  int GetPivotParent(ModelRes*, int pivot) const override { return pivot - 1; }
  void GetPivotLocalTransform(ModelRes*, int, Vector*, Quat*) const override {}
  bool IsSinglePivot(ModelRes*) const override { return false; }
  PivotBook* GetPivotBook(ModelRes*) const override { return nullptr; }
  bool HasOccluder(ModelRes*) const override { return false; }
  void ChooseLods(ModelRes*, float, int, int*, int*, float*) const override {}
  void CreateRenderInstances(ModelRes*, int, RenderInstanceSet*, const PivotTransform*, float,
                             const TextureSheetMap&) override {}
};

// Every mesh of the two entries has its key; its sheet is one of its own
// texture's book, none for a mesh without texture or sheets.
void CheckMap(const TextureSheetMap& map, const FuzzModels& models) {
  int meshes = 0;
  for (int d = 0; d < 2; ++d)
    for (int p = 0; p < 3; ++p)
      for (int l = 0; l < 2; ++l)
        for (int m = 0; m < models.GetNumMeshes(nullptr, p, l); ++m) {
          ++meshes;
          const uint32_t key = TextureSheetMap::MakeSheetKey(d, p, l, m);
          Entity* const* value = map.GetMap().Find(key);
          FUZZ_CHECK(value != nullptr);
          const int book = kLayout[p][l][m];
          if (book < 0 || kBooks[book].count == 0) {
            FUZZ_CHECK(*value == nullptr);
            continue;
          }
          const char* sheet = reinterpret_cast<const char*>(*value);
          FUZZ_CHECK(sheet >= &g_sheets[book][0] && sheet < &g_sheets[book][0] + kBooks[book].count);
        }
  FUZZ_CHECK(map.GetMap().GetCount() == meshes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzWorkFolder();
  FuzzInputScope scope;
  static FuzzTextures textures;
  static FuzzModels models;
  SetSceneTextures(&textures);
  SetSceneModelResources(&models);
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  ModelRes* entries[3] = {reinterpret_cast<ModelRes*>(&models), reinterpret_cast<ModelRes*>(&textures), nullptr};
  const SheetModels list{entries, 3};

  TextureSheetMap map;
  if (data[0] & 1)
    map.SetLegacyText(text.c_str());
  else
    map.SetDescription(text.c_str());
  FUZZ_CHECK(map.RebuildSheetMap(list));
  CheckMap(map, models);

  // Rewriting a sheet with itself drops the stored text; the description
  // written from the map is then a version 2 text ending in ",", and it
  // applies back to the same sheets.
  FUZZ_CHECK(map.SetTextureSheet(0, 0, 0, 0, map.GetTextureSheet(0, 0, 0, 0)));
  const std::string canonical = map.GetTextureSheetsDescription(list).CStr();
  FUZZ_CHECK(canonical.compare(0, 2, "2,") == 0);
  FUZZ_CHECK(canonical.back() == ',');
  TextureSheetMap again;
  again.SetDescription(canonical.c_str());
  FUZZ_CHECK(again.RebuildSheetMap(list));
  CheckMap(again, models);
  for (int i = 0; i < map.GetMap().GetCount(); ++i) {
    Entity* const* value = again.GetMap().Find(map.GetMap().GetKey(i));
    FUZZ_CHECK(value && *value == map.GetMap().GetValue(i));
  }

  // Rewriting one existing key clears the description; a missing one is
  // refused.
  FUZZ_CHECK(map.SetTextureSheet(1, 2, 1, 0, SheetOf(1, 0)));
  FUZZ_CHECK(!map.SetTextureSheet(0, 1, 1, 0, SheetOf(1, 0)));
  FUZZ_CHECK(map.GetTextureSheet(1, 2, 1, 0) == SheetOf(1, 0));
  return 0;
}
