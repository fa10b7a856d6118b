/*
 * Draws glass through the shared glass and water base, turning on alpha blending and setting the
 * eye for each instance.
 */
#include "kernel/rendering/rendereffect/reglass.h"

#include <new>

RenderEffect* REGlass::Create() { return new (std::nothrow) REGlass(); }

void REGlass::Begin(int) { BeginGlassWater(); }

void REGlass::SetInstanceConstants(RenderInstance& instance) {
  Gfx* gfx = Gfx::GetInstance();
  SetGlassWaterConstants(instance, lights);
  gfx->GetPendingState().SetAlphaBlendEnable(true);
  gfx->MarkDirty();
  SetObjectEye(instance);
}
