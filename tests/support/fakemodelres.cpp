#include "tests/support/fakemodelres.h"

FakeModelRes::FakeModelRes() : m_previous(SetSceneModelResources(this)) {}

FakeModelRes::~FakeModelRes() { SetSceneModelResources(m_previous); }

ModelRes* FakeModelRes::Add(int pivots) {
  m_models.emplace_back();
  m_models.back().pivots.resize(static_cast<size_t>(pivots));
  return reinterpret_cast<ModelRes*>(&m_models.back());
}

void FakeModelRes::AddMesh(ModelRes* model, int pivot, int lod, Texture* texture) {
  auto& lods = Get(model).pivots.at(static_cast<size_t>(pivot));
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
  return static_cast<size_t>(lod) < lods.size() ? static_cast<int>(lods[static_cast<size_t>(lod)].size()) : 0;
}

Texture* FakeModelRes::GetMeshTexture(ModelRes* model, int pivot, int lod, int mesh) const {
  m_textureQueries.emplace_back(model, pivot, lod, mesh);
  return Get(model).pivots.at(static_cast<size_t>(pivot)).at(static_cast<size_t>(lod)).at(static_cast<size_t>(mesh));
}

ModelRes* FakeModelRes::Acquire(const char* name, Entity* owner) {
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
  --Get(model).uses;
}

MeshBuffer* FakeModelRes::GetMesh(ModelRes* model, int pivot, int lod, int mesh) const {
  const auto& meshes = Get(model).meshes;
  if (static_cast<size_t>(pivot) >= meshes.size() || static_cast<size_t>(lod) >= meshes[static_cast<size_t>(pivot)].size())
    return nullptr;
  const auto& list = meshes[static_cast<size_t>(pivot)][static_cast<size_t>(lod)];
  return static_cast<size_t>(mesh) < list.size() ? list[static_cast<size_t>(mesh)] : nullptr;
}
