/*
 * Draws detail meshes in a depth pass and a lit pass, choosing the path by the pass that Begin
 * stores. Terrain and transform are handed over first, then the asset: in the lit pass
 * SetDetailMeshAsset ends by applying the helper, so what belongs to the draw must have reached it
 * by then. The depth pass bypasses the helper and sets its constants directly.
 */
#include "kernel/rendering/rendereffect/redeferreddetail.h"

#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/terrain/detailmeshasset/detailmeshasset.h"
#include "kernel/assets/texture/texture.h"

namespace {

const int kDetailCompareGreaterEqual = 7;
const int kDetailAlphaReference = 100;
const int kDetailTerrainRegister = 51;

}  // namespace

REDeferredDetail::REDeferredDetail()
    : REDeferredDecoration({SHADER_VERTEX, "GrassDepthVS", {}, "vs_3_0"}, {SHADER_PIXEL, "DepthPS", {}, "ps_3_0"},
                           {SHADER_VERTEX, "GrassVS", {"NORMAL_COMPLEX", "DEFERRED_MAIN_PS"}, "vs_3_0"}, {}, {},
                           true) {}

RenderEffect* REDeferredDetail::Create() { return new (std::nothrow) REDeferredDetail(); }

void REDeferredDetail::Begin(int pass) {
  this->pass = pass;
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->RestoreRenderStates();
  gfx->MarkDirty();
  if (pass == RENDERPASS_GRASS_DEPTH) {
    BeginGrassDepthPass(depthVS, depthPS);
    return;
  }
  GfxRenderState& state = gfx->GetPendingState();
  state.SetAlphaBlendEnable(false);
  state.SetAlphaTestEnable(true);
  state.SetAlphaFunc(kDetailCompareGreaterEqual);
  // A starting value, which the first asset with a sheet replaces by the sheet's own threshold.
  state.SetAlphaRef(kDetailAlphaReference);
  BeginGrassMainPass(mainVS);
  helper.MarkAllDirty();
  helper.BeginPass(pass);
}

void REDeferredDetail::SetTerrain(Entity* node) {
  terrain = node;
  if (pass == RENDERPASS_DETAIL) helper.SetTerrain(node);
  const float value[4] = {GetMetersPerQuad(), 0.0f, 0.0f, 0.0f};
  if (Gfx* gfx = Gfx::GetInstance()) gfx->SetVertexShaderConstant(kDetailTerrainRegister, value);
}

void REDeferredDetail::SetTransform(const Matrix44& matrix) {
  world = matrix;
  if (pass == RENDERPASS_GRASS_DEPTH) {
    SetGrassDepthTransform(world);
    return;
  }
  // The helper is given the address of the same member each time, so new contents have to be
  // flagged separately.
  helper.SetWorld(&world);
  helper.MarkWorldDirty();
}

void REDeferredDetail::SetDetailMeshAsset(DetailMeshAsset* asset) {
  detail = asset;
  if (!asset) return;
  ModelRes* model = asset->GetModelAsset();
  Texture* texture = model && model->IsLoaded() && model->GetTextureCount() > 0 ? model->GetTexture(0) : nullptr;
  TextureSheet* sheet = FirstSheetOf(texture);
  SetDetailConstants(asset, kCellRegister);
  if (pass == RENDERPASS_GRASS_DEPTH) {
    // The division turns the sheet's 0 to 255 scale into a fraction for the shader: 128 becomes
    // about 0.502. A model that is not loaded or has no texture yields 0. The lit pass uses the
    // unscaled number as its alpha reference.
    const float threshold[4] = {sheet ? sheet->Values().alphaThreshold / 255.0f : 0.0f, 0.0f, 0.0f, 0.0f};
    BindDepthAlpha(sheet, threshold);
    return;
  }
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  if (sheet) {
    gfx->GetPendingState().SetAlphaRef(sheet->Values().alphaThreshold);
    gfx->MarkDirty();
  }
  helper.SetSheet(sheet);
  helper.Apply();
}
