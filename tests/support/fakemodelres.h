#pragma once
// A recording stand-in for the asset manager's model resources: the test
// builds a model as pivots, each with levels of detail, each with meshes
// given by their texture. Records every mesh-texture query. Installs itself
// while alive.
#include <cstddef>
#include <deque>
#include <tuple>
#include <vector>

#include "kernel/scenegraph/sceneassets.h"

class FakeModelRes : public SceneModelResources {
public:
  // pivots[pivot][lod][mesh] is the mesh's texture.
  struct Model {
    std::vector<std::vector<std::vector<Texture*>>> pivots;
  };

  FakeModelRes();
  ~FakeModelRes() override;

  // A fresh model with that many pivots, no levels of detail yet; the
  // handle stays valid while the fake lives.
  ModelRes* Add(int pivots);
  Model& Get(ModelRes* model) const { return *reinterpret_cast<Model*>(model); }
  // Appends a mesh of that texture at (pivot, lod), adding levels as needed.
  void AddMesh(ModelRes* model, int pivot, int lod, Texture* texture);

  int GetNumPivots(ModelRes* model) const override;
  int GetNumLods(ModelRes* model) const override;
  int GetNumMeshes(ModelRes* model, int pivot, int lod) const override;
  Texture* GetMeshTexture(ModelRes* model, int pivot, int lod, int mesh) const override;

  mutable std::vector<std::tuple<ModelRes*, int, int, int>> m_textureQueries;

private:
  std::deque<Model> m_models;
  SceneModelResources* m_previous;
};
