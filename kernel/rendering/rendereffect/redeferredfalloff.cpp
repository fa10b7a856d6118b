/*
 * Gives the shared deferred material effect its own pass table and its own per-record inputs. The
 * constructor passes the define sets to the base class, StatesOf looks a pass up in the table, and
 * FinishRecord writes the sheet's colour, power and gradient into the pending state.
 */
#include "kernel/rendering/rendereffect/redeferredfalloff.h"

#include <new>

#include "kernel/assets/book/texturesheet.h"

namespace {

const DeferredMaterialEffect::PassStates kDeferredFalloffPasses[] = {
    {RENDERPASS_OPAQUE, 0, D3DCMP_GREATEREQUAL, -1, 1, 4, 0},
    {RENDERPASS_BLENDED, 1, -1, -1, 1, 4, 0},
    {RENDERPASS_REFLECTION_OPAQUE, 0, D3DCMP_GREATEREQUAL, -1, 1, 0, 1},
    {RENDERPASS_REFLECTION_BLENDED, 1, -1, -1, 1, 0, 1},
    {RENDERPASS_REFRACTION_OPAQUE, 0, D3DCMP_GREATEREQUAL, -1, 1, 0, 0}};
const int kDeferredFalloffGradientSampler = 13;

}  // namespace

REDeferredFalloff::REDeferredFalloff()
    : DeferredMaterialEffect({"FALLOFF"}, {{"TANGENTSPACE"}, {"TANGENTSPACE", "SKIN"}}, false) {}

RenderEffect* REDeferredFalloff::Create() { return new (std::nothrow) REDeferredFalloff(); }

const DeferredMaterialEffect::PassStates* REDeferredFalloff::StatesOf(int pass) const {
  // The row count is taken from the array itself, so adding or removing a row needs no change
  // here.
  return FindPassStates(kDeferredFalloffPasses, sizeof(kDeferredFalloffPasses) / sizeof(kDeferredFalloffPasses[0]),
                        pass);
}

void REDeferredFalloff::FinishRecord(TextureSheet& sheet) {
  Gfx* gfx = Gfx::GetInstance();
  const TextureSheetValues& v = sheet.Values();
  const float colour[4] = {v.fallOffColor[0], v.fallOffColor[1], v.fallOffColor[2], 0.0f};
  gfx->SetPixelShaderConstant(19, colour);
  const float power[4] = {v.fallOffPower, 0.0f, 0.0f, 0.0f};
  gfx->SetPixelShaderConstant(20, power);
  GfxSamplerState& gradient = gfx->GetPendingState().samplers[kDeferredFalloffGradientSampler];
  gradient.texture = sheet.GetGradientTexture();
  // No mip filter, clamped.
  gradient.state &= ~((7u << 8) | (1u << 11));
  // The sampler was edited in place through a reference, so the change has to be flagged.
  gfx->MarkDirty();
}
