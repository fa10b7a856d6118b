#include "kernel/rendering/rendereffect/redeferredgrass.h"

#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/terrain/grassasset/grassasset.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/rendering/renderalgorithm/masterra.h"

namespace {

const int kDepthInfoTarget = 3;
const int kGrassDepthTestOnly = 2;
const int kGrassCullNone = 1;
const int kGrassCompareLessEqual = 4;
const uint32_t kGrassFilterAnisotropic = 2;
const int kGrassFogRegister = 4;
const int kGrassFogColourRegister = 1;
const int kGrassWorldRegister = 30;
const int kGrassEyeRegister = 5;
const int kGrassDepthEyeRegister = 8;

ShaderBuffer* GrassShader(int kind, const char* name, std::initializer_list<const char*> defines, const char* profile) {
  Gfx* gfx = Gfx::GetInstance();
  return gfx ? gfx->GetShader(kind, name, defines, profile) : nullptr;
}

// The render state of the row, alpha blending off and no culling.
GfxRenderState& RestoreGrassState(Gfx& gfx) {
  gfx.RestoreRenderStates();
  GfxRenderState& state = gfx.GetPendingState();
  state.SetAlphaBlendEnable(false);
  state.SetCullMode(kGrassCullNone);
  return state;
}

}  // namespace

Vector4 GrassEyeInObjectSpace(const Matrix44& world) {
  MasterRA* master = MasterRA::GetInstance();
  if (!master) return Vector4(0, 0, 0, 0);
  const Vector e = world.GetInverse().TransformPoint(master->GetView().eye.GetVector());
  return Vector4(e.x, e.y, e.z, 0.0f);
}

void BeginGrassDepthPass(ShaderBuffer* vertexShader, ShaderBuffer* pixelShader) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx) return;
  GfxRenderState& state = gfx->GetPendingState();
  if (master) state.renderTargets[0] = master->GetTarget(kDepthInfoTarget).surface;
  state.SetVertexShader(vertexShader);
  state.SetPixelShader(pixelShader);
  state.samplers[0].state = (state.samplers[0].state & ~0xFFu) | kGrassFilterAnisotropic;
  gfx->MarkDirty();
}

void BeginGrassMainPass(ShaderBuffer* vertexShader) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  GfxRenderState& state = gfx->GetPendingState();
  state.SetDepthMode(kGrassDepthTestOnly);
  state.SetDepthFunc(kGrassCompareLessEqual);
  state.SetVertexShader(vertexShader);
  gfx->MarkDirty();
  gfx->SetPixelShaderConstant(0, gfx->GetAmbientColour());
  RenderEffect::SetFogConstants(kGrassFogRegister, kGrassFogColourRegister);
}

void SetGrassDepthTransform(const Matrix44& world) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master) return;
  const RenderView& view = master->GetView();
  gfx->SetVertexShaderMatrix(0, world * view.viewProjection);
  gfx->SetVertexShaderMatrix(4, world * view.viewMatrix);
  const Vector4 eye = GrassEyeInObjectSpace(world);
  gfx->SetVertexShaderConstant(kGrassDepthEyeRegister, &eye.x);
}

REDeferredGrass::REDeferredGrass()
    : depthVS(GrassShader(SHADER_VERTEX, "GrassDepthVS", {"HARD_ALPHA"}, "vs_3_0")),
      depthPS(GrassShader(SHADER_PIXEL, "DepthPS", {"HARD_ALPHA", "VERTEX_ALPHA"}, "ps_3_0")),
      mainVS(GrassShader(SHADER_VERTEX, "GrassVS", {"NORMAL_TERRAIN", "USE_MAIN_PS", "DEFERRED_MAIN_PS"}, "vs_3_0")),
      helper({"GRASS"}, {"TERRAIN_AO_FADEOUT", "TWO_SIDED", "TANGENTSPACE"}) {}

RenderEffect* REDeferredGrass::Create() { return new (std::nothrow) REDeferredGrass(); }

void REDeferredGrass::Begin(int pass) {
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

void REDeferredGrass::SetDirectionalLight(Entity* node, int) {
  helper.SetLight(LightOf(node));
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
  if (!asset) return;
  SetGrassConstants(asset, kCellRegister);
  SetGrassCollisionConstants(asset, kCellRegister);
  TextureSheet* sheet = FirstSheetOf(asset->GetTextureAsset());
  Gfx* gfx = Gfx::GetInstance();
  if (pass == RENDERPASS_GRASS_DEPTH) {
    if (!gfx) return;
    gfx->GetPendingState().samplers[0].texture = sheet ? sheet->GetTextureBuffer(0) : nullptr;
    gfx->MarkDirty();
    const float t = sheet ? sheet->Values().alphaThreshold / 255.0f : 0.0f;
    const float threshold[4] = {t, t, t, t};
    gfx->SetPixelShaderConstant(0, threshold);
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
