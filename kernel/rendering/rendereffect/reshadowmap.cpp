/*
 * Draws the casters of one light into the depth surface of that light's shadow map record and
 * resolves the result into the record's depth texture. The light set by SetDirectionalLight
 * selects the record for Setup and End and the matrix for SetTransform, so it must be set first
 * and stay the same until End. Begin chooses a pair of vertex shaders for the pass, and
 * RenderPointer takes the plain or skinned one for each instance.
 */
#include "kernel/rendering/rendereffect/reshadowmap.h"

#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/pivotnode.h"

namespace {

const int kMapCullNone = 1;

// The map record of the light, or null when it has none.
const ShadowMapRecord* MapMapOf(const Light* light) {
  MasterRA* master = MasterRA::GetInstance();
  if (!master || !light) return nullptr;
  // An index that is negative or past the map count means the light has no map, and the callers
  // then skip their work on the record.
  const int index = light->shadowMapIndex;
  return index >= 0 && index < master->GetShadowMapCount() ? &master->GetShadowMap(index) : nullptr;
}

}  // namespace

REShadowMap::REShadowMap() {
  Gfx* gfx = Gfx::GetInstance();
  solidPair.plain = gfx ? gfx->GetShader(SHADER_VERTEX, "ShadowMapVS", nullptr, "") : nullptr;
  solidPair.skinned = gfx ? gfx->GetShader(SHADER_VERTEX, "ShadowMapVS", {"SKIN"}, "") : nullptr;
  hardAlphaPair.plain = gfx ? gfx->GetShader(SHADER_VERTEX, "ShadowMapVS", {"HARD_ALPHA"}, "") : nullptr;
  hardAlphaPair.skinned = gfx ? gfx->GetShader(SHADER_VERTEX, "ShadowMapVS", {"SKIN", "HARD_ALPHA"}, "") : nullptr;
  pixelShader = gfx ? gfx->GetShader(SHADER_PIXEL, "ShadowMapPS", nullptr, "") : nullptr;
  hardAlphaPixelShader = gfx ? gfx->GetShader(SHADER_PIXEL, "ShadowMapPS", {"HARD_ALPHA"}, "") : nullptr;
  vertexShaderPair = solidPair;
}

RenderEffect* REShadowMap::Create() { return new (std::nothrow) REShadowMap(); }

// The cast is unchecked, so the node has to be a Light or null.
void REShadowMap::SetDirectionalLight(Entity* node, int) { light = static_cast<Light*>(node); }

void REShadowMap::Setup() {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx) return;
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  const GfxEffectValues* values = master ? master->GetGfxEffect() : nullptr;
  // Both biases push the stored depth away from the caster so that a lit surface does not shadow
  // itself. The defaults apply when no GFX effect is active.
  state.SetSlopeScaleDepthBias(values ? values->shadowSlopeBias : kDefaultSlopeBias);
  state.SetDepthBias(values ? values->shadowDepthBias : kDefaultDepthBias);
  if (const ShadowMapRecord* record = MapMapOf(light)) {
    state.depthStencil = record->depthSurface;
    state.renderTargets[0] = record->colour ? record->colour->GetSurface() : nullptr;
  }
  // Colour writes are off for the whole map, so a colour surface bound above receives nothing from
  // the casters.
  state.SetColorWriteMask(0);
  gfx->MarkDirty();
  static const float kNoColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  gfx->Clear(kNoColour, 2 | 4);
}

void REShadowMap::Begin(int newPass) {
  pass = newPass;
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  GfxRenderState& state = gfx->GetPendingState();
  switch (newPass) {
    case RENDERPASS_TERRAIN_OPAQUE:
      vertexShaderPair = solidPair;
      // The vertex shader is bound here because terrain draws its own sectors and does not pass
      // through RenderPointer, which binds it for the other casters.
      state.SetVertexShader(solidPair.plain);
      state.SetPixelShader(nullptr);
      break;
    case RENDERPASS_OPAQUE:
      vertexShaderPair = solidPair;
      state.SetPixelShader(nullptr);
      break;
    case RENDERPASS_SHADOW_CASTERS_2:
      vertexShaderPair = hardAlphaPair;
      state.SetPixelShader(hardAlphaPixelShader);
      break;
    default:
      break;
  }
  gfx->MarkDirty();
}

void REShadowMap::RenderPointers(RenderInstance* const* first, RenderInstance* const* last) {
  for (RenderInstance* const* item = first; item != last; ++item) RenderPointer(*item);
}

void REShadowMap::SetTransform(const Matrix44& world) {
  // Vectors are rows, so the world matrix comes first and the light's matrix second. Without a
  // light the world matrix is used alone.
  if (Gfx* gfx = Gfx::GetInstance()) gfx->SetVertexShaderMatrix(0, world * (light ? light->shadowMatrix : Matrix44()));
}

void REShadowMap::RenderPointer(RenderInstance* instance) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !instance) return;
  GfxRenderState& state = gfx->GetPendingState();
  const bool skinned = instance->kind == RENDERINSTANCE_SKINNED_HW;
  state.SetVertexShader(skinned ? vertexShaderPair.skinned : vertexShaderPair.plain);
  SetTransform(instance->transform ? instance->transform->world : Matrix44());
  const TextureSheet* sheet = CastToTextureSheet(instance->sheet);
  if (pass == RENDERPASS_SHADOW_CASTERS_2 && sheet) {
    state.samplers[0].texture = sheet->GetTextureBuffer(MAPSLOT_DIFFUSE);
    // The sheet holds the threshold as a byte value, and the shader gets it as a fraction: 128
    // becomes about 0.502.
    const float threshold[4] = {static_cast<float>(sheet->Values().alphaThreshold) / 255.0f, 0.0f, 0.0f, 0.0f};
    gfx->SetPixelShaderConstant(0, threshold);
    const float channel[4] = {sheet->GetMapChannelValue(MAPSLOT_DIFFUSE), 0.0f, 0.0f, 0.0f};
    gfx->SetVertexShaderConstant(4, channel);
    gfx->SetVertexShaderConstant(5, sheet->Values().uvOffset);
  }
  UploadBones(instance);
  // Chosen anew for each instance, since a two-sided sheet would otherwise leave culling off for
  // the next caster.
  state.SetCullMode(sheet && sheet->Values().twoSided ? kMapCullNone : GetBaseCullMode());
  gfx->MarkDirty();
  gfx->DrawMesh(instance->mesh);
}

void REShadowMap::End() {
  Gfx* gfx = Gfx::GetInstance();
  const ShadowMapRecord* record = MapMapOf(light);
  if (gfx && record) gfx->ResolveToTexture(record->depth, 0, nullptr, false);
}
