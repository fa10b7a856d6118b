/*
 * Draws terrain layers with one vertex shader and two material caches, of which Commit applies the
 * current one. World, light and terrain go to both caches, so a change of sheet finds them in
 * place. The sheet goes only to the cache it selects, and the cube map only to the cache current
 * at that moment, so SetMaterial has to run before SetCubeMap and Commit. Setup goes first: it
 * restores the states that Begin then adjusts for the pass.
 */
#include "kernel/rendering/rendereffect/redeferredterrain.h"

#include <cstring>
#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/scenegraph/light.h"

namespace {

const int kDeferredTerrainDepthWrite = 0;
const int kDeferredTerrainDepthTestOnly = 2;
const int kDeferredTerrainWetSurface = 11;
const int kDeferredTerrainWetSamplerA = 13;
const int kDeferredTerrainWetSamplerB = 5;
// The highest cache levels: ordinary and wet layers in the layer passes;
// every sheet in the overlay pass.
const int kDeferredTerrainLayerLevel = 1;
const int kDeferredTerrainWetLayerLevel = 3;
const int kDeferredTerrainOverlayLevel = 4;

// The removal list is made before the caches ask for their shaders.
ShaderBuffer* DeferredTerrainVertexShader() {
  Gfx* gfx = Gfx::GetInstance();
  return gfx ? gfx->GetShader(SHADER_VERTEX, "DeferredMainVS", {"TERRAIN", "VERTEX_COLORS"}, "vs_3_0") : nullptr;
}

void DeferredTerrainBlend(GfxRenderState& state, bool blend) {
  state.SetAlphaBlendEnable(blend);
  if (blend) {
    state.SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    state.SetBlendOp(D3DBLENDOP_ADD);
  }
  state.SetDepthMode(blend ? kDeferredTerrainDepthTestOnly : kDeferredTerrainDepthWrite);
}

}  // namespace

REDeferredTerrain::REDeferredTerrain()
    : cacheA({}, {"TERRAIN_AO_FADEOUT"}),
      cacheB({"WET_SURFACE", "TANGENTSPACE"}, {"TERRAIN_AO_FADEOUT"}),
      current(&cacheA),
      vertexShader(DeferredTerrainVertexShader()) {}

RenderEffect* REDeferredTerrain::Create() { return new (std::nothrow) REDeferredTerrain(); }

void REDeferredTerrain::Setup() {
  Gfx* gfx = Gfx::GetInstance();
  if (gfx) {
    gfx->RestoreRenderStates();
    gfx->GetPendingState().SetVertexShader(vertexShader);
    gfx->MarkDirty();
    gfx->SetPixelShaderConstant(0, gfx->GetAmbientColour());
    SetFogConstants(36, 1);
  }
  cacheA.MarkAllDirty();
  cacheB.MarkAllDirty();
  current = &cacheA;
}

void REDeferredTerrain::Begin(int pass) {
  const bool layers = pass == RENDERPASS_TERRAIN_OPAQUE || pass == RENDERPASS_TERRAIN_BLENDED;
  cacheA.SetMaxLevel(layers ? kDeferredTerrainLayerLevel : kDeferredTerrainOverlayLevel);
  cacheB.SetMaxLevel(layers ? kDeferredTerrainWetLayerLevel : kDeferredTerrainOverlayLevel);
  if (Gfx* gfx = Gfx::GetInstance()) {
    GfxRenderState& state = gfx->GetPendingState();
    if (pass != RENDERPASS_TERRAIN_OPAQUE) {
      state.SetSlopeScaleDepthBias(0.0f);
      state.SetDepthBias(0.0f);
    }
    DeferredTerrainBlend(state, pass != RENDERPASS_TERRAIN_OPAQUE);
    gfx->MarkDirty();
  }
  current->BeginPass(pass);
}

// Both caches get the address of the member, so the caller's matrix need not outlive the call.
// That address is the same every time, hence the separate dirty mark when the bytes differ.
void REDeferredTerrain::SetTransform(const Matrix44& matrix) {
  const bool changed = std::memcmp(world.m, matrix.m, sizeof(world.m)) != 0;
  world = matrix;
  for (DeferredMainHelper* cache : {&cacheA, &cacheB}) {
    cache->SetWorld(&world);
    if (changed) cache->MarkWorldDirty();
  }
}

void REDeferredTerrain::SetDirectionalLight(Entity* node, int) {
  Light* light = LightOf(node);
  cacheA.SetLight(light);
  cacheB.SetLight(light);
}

void REDeferredTerrain::SetTerrain(Entity* terrain) {
  cacheA.SetTerrain(terrain);
  cacheB.SetTerrain(terrain);
}

void REDeferredTerrain::SetMaterial(TextureSheet* sheet) {
  DeferredMainHelper* previous = current;
  if (sheet && sheet->Values().renderType == kDeferredTerrainWetSurface) {
    current = &cacheB;
    cacheB.SetSheet(sheet);
    const TextureSheetValues& v = sheet->Values();
    SetWetSurfaceInputs(kDeferredTerrainWetSamplerA, kDeferredTerrainWetSamplerB,
                        SheetReflection{v.fresnelPower, v.maxReflection});
  } else {
    current = &cacheA;
    cacheA.SetSheet(sheet);
  }
  // Both caches write to the same device state, so what the incoming one uploaded earlier may have
  // been overwritten. With sheets ordinary, wet, ordinary, the third call marks cacheA dirty even
  // if its sheet is unchanged.
  if (current != previous) current->MarkAllDirty();
}

void REDeferredTerrain::SetLayer(int layer) { SetLayerRegister(layer); }

void REDeferredTerrain::SetCubeMap(TextureBuffer* cubeMap) { current->SetCubeMap(cubeMap); }

void REDeferredTerrain::Commit() {
  current->Apply();
  // Comes after Apply, so that it has the last word on alpha testing whatever the sheet asked for.
  DisableAlphaTest();
}
