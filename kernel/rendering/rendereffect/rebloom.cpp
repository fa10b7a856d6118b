/*
 * Holds two effects: one draws the glow of materials instance by instance, the other refills a
 * smaller depth buffer from a depth texture. For bloom, Begin sets the state shared by the pass,
 * RenderPointer adds the shaders, textures, constants and alpha test of its instance, and End
 * switches off the alpha test that the last instance may have left on. The depth effect does its
 * whole job in Begin with a single quad.
 */
#include "kernel/rendering/rendereffect/rebloom.h"

#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texturemapkinds.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/pivotnode.h"

namespace {

const int kBloomDepthTestAndWrite = 0;
const int kBloomDepthTestOnly = 2;
const int kBloomCompareGreaterEqual = 7;
const int kBloomCompareAlways = 8;
const int kBloomCullNone = 1;
const int kBloomDepthInfoEntry = 3;
const int kBloomScaledDepthEntry = 1;
const int kBloomScaledColourEntry = 6;
const uint32_t kBloomFilterPoint = 0;

}  // namespace

REBloom::REBloom() {
  Gfx* gfx = Gfx::GetInstance();
  bloomPS = gfx ? gfx->GetShader(SHADER_PIXEL, "BloomRenderPS", nullptr, "") : nullptr;
  texturingVS = gfx ? gfx->GetShader(SHADER_VERTEX, "TexturingVS", nullptr, "") : nullptr;
  skinnedTexturingVS = gfx ? gfx->GetShader(SHADER_VERTEX, "TexturingVS", {"SKIN"}, "") : nullptr;
  skyBoxVS = gfx ? gfx->GetShader(SHADER_VERTEX, "SkyBoxVS", nullptr, "") : nullptr;
  addBloomPS = gfx ? gfx->GetShader(SHADER_PIXEL, "AddBloomPS", nullptr, "") : nullptr;
}

RenderEffect* REBloom::Create() { return new (std::nothrow) REBloom(); }

void REBloom::Begin(int) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->RestoreRenderStates();
  static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  gfx->Clear(kBlack, 1);
  GfxRenderState& state = gfx->GetPendingState();
  gfx->GetFixedFunctionState().SetUseFixedFunctionVS(false);
  gfx->GetFixedFunctionState().SetUseFixedFunctionPS(false);
  state.SetDepthMode(kBloomDepthTestOnly);
  state.SetAlphaFunc(kBloomCompareGreaterEqual);
  state.SetPixelShader(bloomPS);
  gfx->MarkDirty();
}

void REBloom::RenderPointers(RenderInstance* const* first, RenderInstance* const* last) {
  for (RenderInstance* const* instance = first; instance != last; ++instance) RenderPointer(*instance);
}

void REBloom::RenderPointer(RenderInstance* instance) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  const TextureSheet* sheet = instance ? CastToTextureSheet(instance->sheet) : nullptr;
  if (!gfx || !master || !sheet) return;
  const TextureSheetValues& values = sheet->Values();
  GfxRenderState& state = gfx->GetPendingState();
  const bool skinned = instance->kind == RENDERINSTANCE_SKINNED_HW;
  if (values.renderType == RENDERTYPE_SKYBOX) {
    state.SetVertexShader(skyBoxVS);
  } else {
    state.SetVertexShader(skinned ? skinnedTexturingVS : texturingVS);
    UploadBones(instance);
  }
  gfx->SetVertexShaderConstant(5, values.uvOffset);
  const float channel[4] = {sheet->GetMapChannelValue(MAPSLOT_DIFFUSE), 0.0f, 0.0f, 0.0f};
  gfx->SetVertexShaderConstant(4, channel);
  TextureBuffer* colour = sheet->GetTextureBuffer(MAPSLOT_DIFFUSE);
  state.samplers[0].texture = colour;
  state.samplers[1].texture = sheet->GetTextureBuffer(MAPKIND_GLOW);
  // Opacity scales the glow, so a fading material loses its bloom with it: opacity 0.5 and bloom
  // power 3 give 1.5, and opacity 0 gives 0.
  const float power[4] = {values.opacity * values.bloomPower, 0.0f, 0.0f, 0.0f};
  gfx->SetPixelShaderConstant(0, power);
  const Matrix44 world = instance->transform ? instance->transform->world : Matrix44();
  gfx->SetVertexShaderMatrix(0, world * master->GetView().viewProjection);
  gfx->SetVertexShaderConstant(6, values.uvOffset);
  // Set on or off for each drawn instance, because the state carries over from the one before. The
  // reference matters only while the test is on; pixels pass with alpha at or above it, the
  // comparison chosen in Begin.
  const bool alphaTest = colour && colour->HasAlpha();
  state.SetAlphaTestEnable(alphaTest);
  if (alphaTest) state.SetAlphaRef(values.alphaThreshold);
  state.SetCullMode(values.twoSided ? kBloomCullNone : GetBaseCullMode());
  if (skinned && values.renderType != RENDERTYPE_SKYBOX) UploadBones(instance);
  gfx->MarkDirty();
  gfx->DrawMesh(instance->mesh);
}

void REBloom::End() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->GetPendingState().SetAlphaTestEnable(false);
  gfx->MarkDirty();
}

REScaleZBuffer::REScaleZBuffer() {
  Gfx* gfx = Gfx::GetInstance();
  outputDepthPS = gfx ? gfx->GetShader(SHADER_PIXEL, "OutputDepthFromTexturePS", nullptr, "ps_3_0") : nullptr;
}

RenderEffect* REScaleZBuffer::Create() { return new (std::nothrow) REScaleZBuffer(); }

void REScaleZBuffer::Begin(int) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master) return;
  const RenderTargetEntry& depth = master->GetTarget(kBloomDepthInfoEntry);
  const RenderTargetEntry& scaledDepth = master->GetTarget(kBloomScaledDepthEntry);
  const RenderTargetEntry& colour = master->GetTarget(kBloomScaledColourEntry);
  // Checked before any state is touched, so a missing target leaves the pending state as it was.
  if (!depth.texture || !scaledDepth.surface || !colour.texture) return;
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.depthStencil = nullptr;
  gfx->GetFixedFunctionState().SetUseFixedFunctionVS(false);
  gfx->GetFixedFunctionState().SetUseFixedFunctionPS(false);
  state.SetVertexShader(GetDummyVertexShader());
  state.SetPixelShader(outputDepthPS);
  state.renderTargets[0] = colour.surface;
  state.depthStencil = scaledDepth.surface;
  gfx->MarkDirty();
  static const float kNoColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  gfx->Clear(kNoColour, 2 | 4);
  state.SetDepthMode(kBloomDepthTestAndWrite);
  // Direct3D 9 needs a colour target beside the depth surface, so one is bound, and the zero mask
  // keeps the quad from changing it.
  state.SetColorWriteMask(0);
  // The quad must replace the stored depth whatever it is. The comparison is set to pass always,
  // rather than the test being switched off, because Direct3D 9 writes no depth while the test is
  // off.
  state.SetDepthFunc(kBloomCompareAlways);
  state.samplers[0].texture = depth.texture;
  state.SetSamplerWrapU(0, false);
  state.SetSamplerWrapV(0, false);
  // Replaces the low byte alone and keeps the sampler's other bits. Point sampling takes one
  // stored depth; blending two across an edge, say 10 and 50, could give 30, where no surface
  // lies.
  state.samplers[0].state = (state.samplers[0].state & ~0xFFu) | kBloomFilterPoint;
  gfx->MarkDirty();
  gfx->SetPixelShaderMatrix(0, master->GetView().projection);
  const int sw = depth.texture->GetWidth(), sh = depth.texture->GetHeight();
  // The quad takes the size of the colour target and the source that of the depth texture, so a
  // 1280 by 720 texture and a 640 by 360 target halve the picture each way.
  DrawViewportQuad(colour.texture->GetWidth(), colour.texture->GetHeight(), sw, sh, sw, sh);
}
