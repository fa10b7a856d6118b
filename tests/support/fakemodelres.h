#pragma once
// A recording stand-in for the asset manager's model resources: the test
// builds a model as pivots, each with levels of detail, each with meshes
// given by their texture. Records every mesh-texture query. Installs itself
// while alive.
#include <cstddef>
#include <deque>
#include <map>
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
    // The box of each mesh, keyed (pivot, lod, mesh); empty when not given.
    std::map<std::tuple<int, int, int>, AABB> meshBounds;
    bool loaded = true;
    bool meshData = true;
    bool singlePivot = false;
    bool occluder = false;
    PivotBook* pivotBook = nullptr;
    // Per pivot; names start as "pivot<i>", parents default to i - 1.
    std::vector<std::string> pivotNames;
    std::vector<int> pivotParents;
    std::vector<Vector> pivotPositions;
    std::vector<Quat> pivotOrientations;
    // Level i is chosen while the distance is below lodEnds[i]; the last
    // level beyond.
    std::vector<float> lodEnds;
  };

  struct LodChoice {
    ModelRes* model;
    float distance;
    int pass;
  };
  struct InstanceRequest {
    ModelRes* model;
    int pivot;
    const PivotTransform* transform;
    float opacity;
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
  bool IsLoaded(ModelRes* model) const override { return Get(model).loaded; }
  bool HasMeshData(ModelRes* model) const override { return Get(model).meshData; }
  AABB GetMeshBounds(ModelRes* model, int pivot, int lod, int mesh) const override;
  const char* GetPivotName(ModelRes* model, int pivot) const override;
  int GetPivotParent(ModelRes* model, int pivot) const override;
  void GetPivotLocalTransform(ModelRes* model, int pivot, Vector* position, Quat* orientation) const override;
  bool IsSinglePivot(ModelRes* model) const override { return Get(model).singlePivot; }
  bool HasOccluder(ModelRes* model) const override { return Get(model).occluder; }
  PivotBook* GetPivotBook(ModelRes* model) const override { return Get(model).pivotBook; }
  void ChooseLods(ModelRes* model, float distance, int pass, int* primary, int* secondary,
                  float* blend) const override;
  // One instance per mesh and level of the pivot: its mesh buffer, the
  // sheet the map holds, the transform and opacity given.
  void CreateRenderInstances(ModelRes* model, int pivot, RenderInstanceSet* set, const PivotTransform* transform,
                             float opacity, const TextureSheetMap& sheets) override;

  mutable std::vector<std::tuple<ModelRes*, int, int, int>> m_textureQueries;
  mutable std::vector<LodChoice> m_lodChoices;
  std::vector<InstanceRequest> m_instanceRequests;
  std::vector<std::pair<std::string, Entity*>> m_acquires;
  std::vector<std::pair<std::string, Entity*>> m_releases;

private:
  std::deque<Model> m_models;
  SceneModelResources* m_previous;
};
