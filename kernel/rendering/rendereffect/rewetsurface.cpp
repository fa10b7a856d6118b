/*
 * Brackets a run of wet surfaces with the graphics layer's begin and end calls, hands each sheet's
 * reflection values to the shader inputs as its record starts, and takes the shader level from the
 * record as it finishes.
 */
#include "kernel/rendering/rendereffect/rewetsurface.h"

#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"

RenderEffect* REWetSurface::Create() { return new (std::nothrow) REWetSurface(); }

void REWetSurface::Begin(int newPass) {
  pass = newPass;
  if (Gfx* gfx = Gfx::GetInstance()) gfx->BeginWetSurfaces();
  BlendForPass(pass);
}

void REWetSurface::End() {
  if (Gfx* gfx = Gfx::GetInstance()) gfx->EndWetSurfaces();
}

void REWetSurface::StartRecord(TextureSheet& sheet) {
  cache.SetSheet(&sheet);
  SetWetSurfaceInputs(10, 5, SheetReflection{sheet.Values().fresnelPower, sheet.Values().maxReflection});
}

void REWetSurface::FinishRecord(const ::RenderRecord& record, TextureSheet&) {
  cache.SetShaderLevel(record.lightVariant, record.featureLevel);
}
