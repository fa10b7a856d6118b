/*
 * Serves model queries from plain test data. A ModelRes handle is really a pointer to one of the
 * fake's own Model records: Add hands it out and the queries cast it back through Get, so only
 * handles from this fake may be passed in. Optional data that a test left unset falls back to a
 * default, whereas the mesh and texture lookups check the pivot and throw if it is out of range.
 * Several calls are also logged for the test.
 */
#include "tests/support/fakemodelres.h"

#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/texturesheetmap.h"

FakeModelRes::FakeModelRes() : m_previous(SetSceneModelResources(this)) {}

FakeModelRes::~FakeModelRes() { SetSceneModelResources(m_previous); }

ModelRes* FakeModelRes::Add(int pivots) {
  // A deque leaves existing elements in place when it grows at the end, which keeps earlier
  // handles valid.
  m_models.emplace_back();
  m_models.back().pivots.resize(static_cast<size_t>(pivots));
  for (int i = 0; i < pivots; ++i) m_models.back().pivotNames.push_back("pivot" + std::to_string(i));
  return reinterpret_cast<ModelRes*>(&m_models.back());
}

void FakeModelRes::AddMesh(ModelRes* model, int pivot, int lod, Texture* texture) {
  auto& lods = Get(model).pivots.at(static_cast<size_t>(pivot));
  // Skipped levels are created empty: adding at level 2 to a pivot without levels makes levels 0
  // and 1 with no meshes.
  if (lods.size() <= static_cast<size_t>(lod)) lods.resize(static_cast<size_t>(lod) + 1);
  lods[static_cast<size_t>(lod)].push_back(texture);
}

int FakeModelRes::GetNumPivots(ModelRes* model) const { return static_cast<int>(Get(model).pivots.size()); }

// The resource's level count is the highest level any pivot has, plus one.
int FakeModelRes::GetNumLods(ModelRes* model) const {
  size_t lods = 0;
  for (const auto& pivot : Get(model).pivots)
    if (pivot.size() > lods) lods = pivot.size();
  return static_cast<int>(lods);
}

int FakeModelRes::GetNumMeshes(ModelRes* model, int pivot, int lod) const {
  const auto& lods = Get(model).pivots.at(static_cast<size_t>(pivot));
  // A pivot may have fewer levels than GetNumLods reports for the model; the missing ones count as
  // zero meshes, which CreateRenderInstances relies on.
  return static_cast<size_t>(lod) < lods.size() ? static_cast<int>(lods[static_cast<size_t>(lod)].size()) : 0;
}

Texture* FakeModelRes::GetMeshTexture(ModelRes* model, int pivot, int lod, int mesh) const {
  // Logged before the checked lookup, so a query that throws is still on record.
  m_textureQueries.emplace_back(model, pivot, lod, mesh);
  return Get(model).pivots.at(static_cast<size_t>(pivot)).at(static_cast<size_t>(lod)).at(static_cast<size_t>(mesh));
}

ModelRes* FakeModelRes::Acquire(const char* name, Entity* owner) {
  // Logged even when no model matches. Add sets no name, so a test assigns one through Get first.
  m_acquires.emplace_back(name, owner);
  for (Model& m : m_models) {
    if (m.name == name) {
      ++m.uses;
      return reinterpret_cast<ModelRes*>(&m);
    }
  }
  return nullptr;
}

void FakeModelRes::Release(ModelRes* model, Entity* owner) {
  m_releases.emplace_back(Get(model).name, owner);
  // Only the count changes; a model stays in the fake after its last release.
  --Get(model).uses;
}

MeshBuffer* FakeModelRes::GetMesh(ModelRes* model, int pivot, int lod, int mesh) const {
  const auto& meshes = Get(model).meshes;
  // The mesh buffers are separate from pivots and may be partly or wholly absent. A negative index
  // becomes a huge size_t and so gives null as well.
  if (static_cast<size_t>(pivot) >= meshes.size() || static_cast<size_t>(lod) >= meshes[static_cast<size_t>(pivot)].size())
    return nullptr;
  const auto& list = meshes[static_cast<size_t>(pivot)][static_cast<size_t>(lod)];
  return static_cast<size_t>(mesh) < list.size() ? list[static_cast<size_t>(mesh)] : nullptr;
}

AABB FakeModelRes::GetMeshBounds(ModelRes* model, int pivot, int lod, int mesh) const {
  const auto& boxes = Get(model).meshBounds;
  auto it = boxes.find(std::make_tuple(pivot, lod, mesh));
  return it == boxes.end() ? AABB() : it->second;
}

const char* FakeModelRes::GetPivotName(ModelRes* model, int pivot) const {
  const auto& names = Get(model).pivotNames;
  return static_cast<size_t>(pivot) < names.size() ? names[static_cast<size_t>(pivot)].c_str() : "";
}

int FakeModelRes::GetPivotParent(ModelRes* model, int pivot) const {
  const auto& parents = Get(model).pivotParents;
  // Without a given parent the pivots form a chain: pivot 3 hangs under 2, and pivot 0 gets -1.
  return static_cast<size_t>(pivot) < parents.size() ? parents[static_cast<size_t>(pivot)] : pivot - 1;
}

void FakeModelRes::GetPivotLocalTransform(ModelRes* model, int pivot, Vector* position, Quat* orientation) const {
  // Position and orientation fall back separately, so a test may give just one of them, or only
  // the first few pivots.
  const Model& m = Get(model);
  const size_t p = static_cast<size_t>(pivot);
  *position = p < m.pivotPositions.size() ? m.pivotPositions[p] : Vector(0.0f, 0.0f, 0.0f);
  *orientation = p < m.pivotOrientations.size() ? m.pivotOrientations[p] : Quat();
}

void FakeModelRes::ChooseLods(ModelRes* model, float distance, int pass, int* primary, int* secondary,
                              float* blend) const {
  m_lodChoices.push_back(LodChoice{model, distance, pass});
  const auto& ends = Get(model).lodEnds;
  // With ends 10, 20 and 30, distance 5 gives level 0, exactly 10 gives 1, and both 25 and 100
  // give 2. The last end is never compared, and an empty list gives level 0.
  int level = 0;
  while (static_cast<size_t>(level) + 1 < ends.size() && distance >= ends[static_cast<size_t>(level)]) ++level;
  *primary = level;
  *secondary = -1;
  *blend = 1.0f;
}

void FakeModelRes::CreateRenderInstances(ModelRes* model, int pivot, RenderInstanceSet* set,
                                         const PivotTransform* transform, float opacity,
                                         const TextureSheetMap& sheets) {
  m_instanceRequests.push_back(InstanceRequest{model, pivot, transform, opacity});
  // Covers every level, not just one picked by ChooseLods.
  for (int lod = 0, lods = GetNumLods(model); lod < lods; ++lod) {
    for (int mesh = 0, n = GetNumMeshes(model, pivot, lod); mesh < n; ++mesh) {
      RenderInstance* instance = new RenderInstance;
      // Null when the test gave only textures, since the loop count comes from pivots and the
      // buffer from meshes.
      instance->mesh = GetMesh(model, pivot, lod, mesh);
      instance->transform = transform;
      instance->opacity = opacity;
      // Only the low eight bits are kept: pivot 300 is stored as 44.
      instance->pivotWord = static_cast<uint16_t>(pivot & 0xFF);
      instance->lod = static_cast<uint8_t>(lod);
      instance->bounds = GetMeshBounds(model, pivot, lod, mesh);
      set->AddRenderInstance(instance);
      set->SetTextureSheet(instance, sheets.GetTextureSheet(0, pivot, lod, mesh));
    }
  }
}
