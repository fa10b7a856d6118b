/*
 * Draws grass in two ways, chosen by the pass that Begin stores: a depth pass with its own shader
 * pair, and a main pass that works through the helper. SetTransform and SetGrassAsset branch on
 * that stored pass, so Begin has to run first. In the main pass SetGrassAsset ends by applying the
 * helper, so terrain and transform should be set before it.
 */
#include "kernel/rendering/rendereffect/redeferredgrass.h"

#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/terrain/grassasset/grassasset.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/rendering/renderalgorithm/masterra.h"

namespace {

const int kGrassCullNone = 1;
const int kGrassWorldRegister = 30;
const int kGrassEyeRegister = 5;

// The render state of the row, alpha blending off and no culling.
GfxRenderState& RestoreGrassState(Gfx& gfx) {
  // The restore has to come first, since it would otherwise undo the two settings below.
  gfx.RestoreRenderStates();
  GfxRenderState& state = gfx.GetPendingState();
  state.SetAlphaBlendEnable(false);
  state.SetCullMode(kGrassCullNone);
  return state;
}

}  // namespace

REDeferredGrass::REDeferredGrass()
    : REDeferredDecoration({SHADER_VERTEX, "GrassDepthVS", {"HARD_ALPHA"}, "vs_3_0"},
                           {SHADER_PIXEL, "DepthPS", {"HARD_ALPHA", "VERTEX_ALPHA"}, "ps_3_0"},
                           {SHADER_VERTEX, "GrassVS", {"NORMAL_TERRAIN", "USE_MAIN_PS", "DEFERRED_MAIN_PS"}, "vs_3_0"},
                           {"GRASS"}, {"TERRAIN_AO_FADEOUT", "TWO_SIDED", "TANGENTSPACE"}, false) {}

RenderEffect* REDeferredGrass::Create() { return new (std::nothrow) REDeferredGrass(); }

void REDeferredGrass::Begin(int pass) {
  // Stored before the device check, so the later setters branch on the right pass even when there
  // is no device.
  this->pass = pass;
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  RestoreGrassState(*gfx);
  gfx->MarkDirty();
  if (pass == RENDERPASS_GRASS_DEPTH) {
    BeginGrassDepthPass(depthVS, depthPS);
    return;
  }
  BeginGrassMainPass(mainVS);
  helper.MarkAllDirty();
  helper.BeginPass(pass);
}

void REDeferredGrass::SetTerrain(Entity* node) {
  terrain = node;
  helper.SetTerrain(node);
}

void REDeferredGrass::SetTransform(const Matrix44& matrix) {
  Gfx* gfx = Gfx::GetInstance();
  world = matrix;
  if (pass == RENDERPASS_GRASS_DEPTH) {
    SetGrassDepthTransform(world);
    return;
  }
  // The helper takes a pointer, so it gets the member copy and not the argument. That address is
  // the same on each call, which is why the new contents are flagged separately.
  helper.SetWorld(&world);
  helper.MarkWorldDirty();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master) return;
  gfx->SetVertexShaderMatrix(0, world * master->GetView().viewProjection);
  gfx->SetVertexShaderMatrix(kGrassWorldRegister, world);
  const Vector4 eye = GrassEyeInObjectSpace(world);
  gfx->SetVertexShaderConstant(kGrassEyeRegister, &eye.x);
}

void REDeferredGrass::SetGrassAsset(GrassAsset* asset) {
  GatherCollisionSpheres(asset);
  grass = asset;
  // A null asset still replaces the stored one, but no constants or textures are set for it.
  if (!asset) return;
  SetGrassConstants(asset, kCellRegister);
  SetGrassCollisionConstants(asset, kCellRegister);
  TextureSheet* sheet = FirstSheetOf(asset->GetTextureAsset());
  if (pass == RENDERPASS_GRASS_DEPTH) {
    // Scales the threshold from 0..255 to 0..1, so 51 becomes 0.2. Without a sheet it is 0.
    const float t = sheet ? sheet->Values().alphaThreshold / 255.0f : 0.0f;
    const float threshold[4] = {t, t, t, t};
    BindDepthAlpha(sheet, threshold);
    return;
  }
  helper.SetSheet(sheet);
  SetAmbientOcclusionConstant(asset->GetAmbientOccHeight(), asset->GetUseConstantAmbientOcc(),
                              helper.HasTerrainColouring());
  helper.Apply();
}

// The deferred pass draws every cell with the one main vertex shader.
void REDeferredGrass::UseMainShader() {
  if (Gfx* gfx = Gfx::GetInstance()) {
    gfx->GetPendingState().SetVertexShader(mainVS);
    gfx->MarkDirty();
  }
}
