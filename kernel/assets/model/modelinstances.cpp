// The render instances a model makes for the pivots of its model nodes.
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/texturesheetmap.h"

namespace {
// Null until a maker is set; until then CreateRenderInstances adds nothing.
ModelRenderInstanceMaker* g_modelInstanceMaker = nullptr;
const int kModelStencilShadows = 1;

// A mesh is drawn only once its colour texture has graphics data.
bool MeshTextureIsReady(Texture* texture) {
  return texture && texture->GetFrameCount() > 0 && texture->GetFrameWord(0, 0) != nullptr;
}

}  // namespace

ModelRenderInstanceMaker* GetModelRenderInstanceMaker() { return g_modelInstanceMaker; }

// Returns the maker it replaces, so that a caller can put it back later.
ModelRenderInstanceMaker* SetModelRenderInstanceMaker(ModelRenderInstanceMaker* maker) {
  ModelRenderInstanceMaker* previous = g_modelInstanceMaker;
  g_modelInstanceMaker = maker;
  return previous;
}

// Adds instances for one pivot at all its levels, each marked with its level. The transform is
// kept by pointer, so it must outlive the instances.
void ModelRes::CreateRenderInstances(RenderInstanceSet* set, Entity* node, const PivotTransform* transform,
                                     float opacity, const TextureSheetMap& sheets, int modelIndex, int pivot) const {
  ModelRenderInstanceMaker* maker = g_modelInstanceMaker;
  if (!maker || !set || pivot < 0 || pivot >= m_pivots.Count()) return;
  const bool streamOk = IsStreamDataLoaded();
  const ModelPivot& p = m_pivots[pivot];
  for (int lod = 0; lod <= m_maxLodIndex && lod < p.lods.Count(); ++lod) {
    bool madeOne = false;
    const vec<ModelMesh*>& meshes = p.lods[lod];
    for (int i = 0; i < meshes.Count(); ++i) {
      const ModelMesh* mesh = meshes[i];
      // Until the stream data are loaded, only meshes whose data came with the body are drawn.
      if (!mesh || mesh->hidden || !mesh->meshBuffer || (!streamOk && !mesh->inHeader)) continue;
      // Just texture 0 of the mesh is tested, and a mesh that isn't ready is skipped for this call
      // only.
      if (!MeshTextureIsReady(GetMeshTexture(pivot, lod, i, 0))) continue;
      RenderInstance* instance;
      if (mesh->skinnedCopy) {
        // Every level draws level 0's copy of mesh i (the animator skins
        // that one); a level whose mesh i level 0 lacks draws its own.
        const ModelMesh* first = i < p.lods[0].Count() ? p.lods[0][i] : nullptr;
        // If level 0 has 2 meshes, mesh 1 of level 2 draws level 0's copy, while mesh 2 draws its
        // own.
        MeshBuffer* copy = first && first->skinnedCopy ? first->skinnedCopy : mesh->skinnedCopy;
        instance = maker->MakeSkinned(copy, mesh->meshBuffer, GetSkinMatrices(), pivot, i);
      } else if (mesh->meshBuffer->GetClothData()) {
        instance = maker->MakeCloth(mesh->meshBuffer, node, pivot, i);
      } else {
        instance = maker->MakeMesh(mesh->meshBuffer, pivot, i);
      }
      if (!instance) continue;
      instance->transform = transform;
      instance->lod = static_cast<uint8_t>(lod);
      instance->opacity = opacity;
      // An instance the set refuses gets no texture sheet and does not count towards madeOne.
      if (!set->AddRenderInstance(instance)) continue;
      set->SetTextureSheet(instance, sheets.GetTextureSheet(modelIndex, pivot, lod, i));
      madeOne = true;
    }
    // A level casts hull shadows only if one of its meshes was added, so a model whose meshes were
    // all skipped leaves no shadow behind.
    if (maker->GetShadowMode() != kModelStencilShadows || !madeOne || !streamOk || lod >= p.shadowHulls.Count())
      continue;
    for (const ModelShadowHull& hull : p.shadowHulls[lod]) {
      // Cloth hulls are passed over here.
      if (hull.cloth || !hull.hull) continue;
      RenderInstance* shadow = maker->MakeMesh(hull.hull, pivot, 0);
      if (!shadow) continue;
      shadow->lod = static_cast<uint8_t>(lod);
      shadow->transform = transform;
      set->AddShadowInstance(shadow);
    }
  }
}
