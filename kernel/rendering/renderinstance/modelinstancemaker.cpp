/*
 * Gives model code its render instances through one shared, stateless maker, which allocates a new
 * instance on each call.
 */
#include "kernel/rendering/renderinstance/modelinstancemaker.h"

#include "kernel/assets/model/modelres.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderinstance/renderinstances.h"

namespace {

class RendererModelInstanceMaker : public ModelRenderInstanceMaker {
public:
  RenderInstance* MakeSkinned(MeshBuffer* copy, MeshBuffer* source, const vec<Matrix44>* palette, int pivot,
                              int mesh) override {
    // The instance keeps the palette's address, not a copy, so the palette must outlive it.
    return new SkinnedRI(copy, source, palette, pivot, mesh);
  }
  RenderInstance* MakeCloth(MeshBuffer* source, Entity* owner, int pivot, int mesh) override {
    return new ClothRI(source, owner, pivot, mesh);
  }
  RenderInstance* MakeMesh(MeshBuffer* buffer, int pivot, int mesh) override { return new MeshRI(buffer, pivot, mesh); }
  int GetShadowMode() const override {
    MasterRA* master = MasterRA::GetInstance();
    // Stencil is the answer while no master render algorithm exists.
    return master ? master->GetShadowMode() : SHADOWMODE_STENCIL;
  }
};

RendererModelInstanceMaker g_rendererModelInstanceMaker;

}  // namespace

// The maker is a static object, so callers must not delete it.
ModelRenderInstanceMaker* GetRendererModelInstanceMaker() { return &g_rendererModelInstanceMaker; }
