#pragma once
// A recording stand-in for the asset manager's model resources: the test
// builds a model as pivots, each with levels of detail, each with meshes
// given by their texture. Records every mesh-texture query. Installs itself
// while alive.
#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <tuple>
#include <vector>

#include "kernel/scenegraph/sceneassets.h"

class FakeModelRes : public SceneModelResources {
public:
  // pivots[pivot][lod][mesh] is the mesh's texture.
  struct Model {
    std::vector<std::vector<std::vector<Texture*>>> pivots;
    std::string name;
    int uses = 0;
    AABB bounds;
    float lodRangeEnd = 0.0f;
    // meshes[pivot][lod][mesh] when the test gives mesh buffers.
    std::vector<std::vector<std::vector<MeshBuffer*>>> meshes;
  };

  FakeModelRes();
  ~FakeModelRes() override;

  // A fresh model with that many pivots, no levels of detail yet; the
  // handle stays valid while the fake lives.
  ModelRes* Add(int pivots);
  Model& Get(ModelRes* model) const { return *reinterpret_cast<Model*>(model); }
  // Appends a mesh of that texture at (pivot, lod), adding levels as needed.
  void AddMesh(ModelRes* model, int pivot, int lod, Texture* texture);

  // Finds the model added under that name.
  ModelRes* Acquire(const char* name, Entity* owner) override;
  void Release(ModelRes* model, Entity* owner) override;
  const char* GetName(ModelRes* model) const override { return Get(model).name.c_str(); }
  MeshBuffer* GetMesh(ModelRes* model, int pivot, int lod, int mesh) const override;
  AABB GetBounds(ModelRes* model) const override { return Get(model).bounds; }
  float GetLodRangeEnd(ModelRes* model) const override { return Get(model).lodRangeEnd; }
  int GetNumPivots(ModelRes* model) const override;
  int GetNumLods(ModelRes* model) const override;
  int GetNumMeshes(ModelRes* model, int pivot, int lod) const override;
  Texture* GetMeshTexture(ModelRes* model, int pivot, int lod, int mesh) const override;

  mutable std::vector<std::tuple<ModelRes*, int, int, int>> m_textureQueries;
  std::vector<std::pair<std::string, Entity*>> m_acquires;
  std::vector<std::pair<std::string, Entity*>> m_releases;

private:
  std::deque<Model> m_models;
  SceneModelResources* m_previous;
};
