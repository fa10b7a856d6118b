/*
 * Wraps the shared glass and water drawing in the wet-surface calls of Gfx, so End has to follow
 * Begin, and adds the water's own constants.
 */
#include "kernel/rendering/rendereffect/rewater.h"

#include <cmath>
#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/renderinstanceset.h"

RenderEffect* REWater::Create() { return new (std::nothrow) REWater(); }

void REWater::Begin(int) {
  if (Gfx* gfx = Gfx::GetInstance()) gfx->BeginWetSurfaces();
  BeginGlassWater();
}

void REWater::End() {
  if (Gfx* gfx = Gfx::GetInstance()) gfx->EndWetSurfaces();
}

// Expects a live Gfx and an instance with a texture sheet; neither is checked here.
void REWater::SetInstanceConstants(RenderInstance& instance) {
  Gfx* gfx = Gfx::GetInstance();
  const TextureSheet* sheet = CastToTextureSheet(instance.sheet);
  SetObjectEye(instance);
  SetGlassWaterConstants(instance, lights);
  GfxRenderState& state = gfx->GetPendingState();
  state.SetAlphaBlendEnable(false);
  GfxSamplerState& gradient = state.samplers[5];
  gradient.texture = sheet->GetGradientTexture();
  // Clamped, point filter, no mip filter.
  gradient.state &= ~(0xFFu | (7u << 8) | (1u << 11));
  gfx->MarkDirty();
  const float t = GetFrameClock().scaledTime * sheet->Values().waveSpeed;
  // A 2x2 rotation by t radians: at wave speed 0.1 a full turn takes about 63 seconds.
  const float rotation[4] = {std::cos(t), -std::sin(t), std::sin(t), std::cos(t)};
  gfx->SetPixelShaderConstant(6, rotation);
}
