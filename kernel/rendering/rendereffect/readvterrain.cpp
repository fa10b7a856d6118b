/*
 * Drives forward-lit terrain through two shader-state caches, one of them current at a time. The
 * world matrix, directional light and terrain go to both caches, while the sheet, light set and
 * distance reach just the current one. SetMaterial therefore has to come before SetDistance and
 * SetLightSet, since it decides which cache they write to and which sheet the shader level is
 * picked from. Commit uploads what changed in the current cache, so it comes last for a draw.
 */
#include "kernel/rendering/rendereffect/readvterrain.h"

#include <cstring>
#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/lighting/lightconfiguration.h"
#include "kernel/scenegraph/light.h"

namespace {

const int kAdvTerrainDepthWrite = 0;
const int kAdvTerrainDepthTestOnly = 2;
const int kAdvTerrainWetSurface = 11;
const int kAdvTerrainWetSamplerA = 10;
const int kAdvTerrainWetSamplerB = 5;

ShaderBuffer* AdvTerrainVertexShader(bool lit) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return nullptr;
  if (lit) return gfx->GetShader(SHADER_VERTEX, "MainVS", {"TANGENTSPACE", "TERRAIN", "NUM_SHADOW_CASTING_LIGHTS 3"}, "vs_3_0");
  return gfx->GetShader(SHADER_VERTEX, "MainVS", {"TANGENTSPACE", "TERRAIN"}, "vs_3_0");
}

}  // namespace

REAdvTerrain::REAdvTerrain()
    : lightVariant(0),
      featureLevel(0),
      cacheA({}),
      cacheB({"WET_SURFACE", "TANGENTSPACE"}),
      current(&cacheA),
      plainVertexShader(AdvTerrainVertexShader(false)),
      litVertexShader(AdvTerrainVertexShader(true)) {}

RenderEffect* REAdvTerrain::Create() { return new (std::nothrow) REAdvTerrain(); }

void REAdvTerrain::Setup() {
  if (Gfx* gfx = Gfx::GetInstance()) {
    gfx->RestoreRenderStates();
    gfx->SetPixelShaderConstant(0, gfx->GetAmbientColour());
    static const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    gfx->SetPixelShaderConstant(23, kZero);
    SetFogConstants(36, 1);
  }
  // Other effects may have written the same registers since these caches last uploaded, so neither
  // can rely on its record of what is already set.
  cacheA.MarkAllDirty();
  cacheB.MarkAllDirty();
  current = &cacheA;
}

void REAdvTerrain::Begin(int pass) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  GfxRenderState& state = gfx->GetPendingState();
  const bool blend = pass != RENDERPASS_TERRAIN_OPAQUE;
  if (blend) {
    state.SetSlopeScaleDepthBias(0.0f);
    state.SetDepthBias(0.0f);
    state.SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    state.SetBlendOp(D3DBLENDOP_ADD);
  }
  state.SetAlphaBlendEnable(blend);
  state.SetDepthMode(blend ? kAdvTerrainDepthTestOnly : kAdvTerrainDepthWrite);
  gfx->MarkDirty();
}

void REAdvTerrain::SetTransform(const Matrix44& matrix) {
  // The comparison must come before the copy. Both caches hold the address of the member, which
  // stays the same from call to call, so a new matrix would go unnoticed without the explicit
  // mark.
  const bool changed = std::memcmp(world.m, matrix.m, sizeof(world.m)) != 0;
  world = matrix;
  for (MainPSHelper* cache : {&cacheA, &cacheB}) {
    cache->SetWorld(&world);
    if (changed) cache->MarkWorldDirty();
  }
}

void REAdvTerrain::SetDirectionalLight(Entity* node, int) {
  Light* light = LightOf(node);
  cacheA.SetLight(light);
  cacheB.SetLight(light);
}

void REAdvTerrain::SetTerrain(Entity* terrain) {
  cacheA.SetTerrain(terrain);
  cacheB.SetTerrain(terrain);
}

void REAdvTerrain::SetMaterial(TextureSheet* sheet) {
  MainPSHelper* previous = current;
  if (sheet && sheet->Values().renderType == kAdvTerrainWetSurface) {
    current = &cacheB;
    cacheB.SetSheet(sheet);
    const TextureSheetValues& v = sheet->Values();
    SetWetSurfaceInputs(kAdvTerrainWetSamplerA, kAdvTerrainWetSamplerB, SheetReflection{v.fresnelPower, v.maxReflection});
  } else {
    current = &cacheA;
    cacheA.SetSheet(sheet);
  }
  // The setters compare with the cache's own last values, not with the registers, which the other
  // cache may have written meanwhile. After a switch from A to B and back, even an unchanged sheet
  // has to be uploaded again.
  if (current != previous) current->MarkAllDirty();
}

void REAdvTerrain::SetLayer(int layer) { SetLayerRegister(layer); }

void REAdvTerrain::Commit() { current->Apply(); }

void REAdvTerrain::SetDistance(float distance) { current->SetDistance(distance); }

void REAdvTerrain::SetLightSet(const LightConfiguration* lights, float distance) {
  current->SetLightSet(lights);
  if (Gfx* gfx = Gfx::GetInstance()) {
    // A null set and an empty set both take the plain vertex shader.
    const bool lit = lights && lights->count > 0;
    gfx->GetPendingState().SetVertexShader(lit ? litVertexShader : plainVertexShader);
    gfx->MarkDirty();
  }
  SelectForwardShaderLevel(current->GetSheet(), distance, lights, &lightVariant, &featureLevel);
  current->SetShaderLevel(lightVariant, featureLevel);
}
