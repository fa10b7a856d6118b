/*
 * Specialises the shared deferred material effect for wet surfaces by supplying shader defines,
 * pass states and, per record, the sheet with its wet inputs.
 */
#include "kernel/rendering/rendereffect/redeferredwetsurface.h"

#include <new>

#include "kernel/assets/book/texturesheet.h"

REDeferredWetSurface::REDeferredWetSurface()
    : DeferredMaterialEffect({"WET_SURFACE", "TANGENTSPACE"}, {{"TANGENTSPACE"}, {"TANGENTSPACE", "SKIN"}}, false),
      everyPass{0, 0, D3DCMP_GREATEREQUAL, -1, 1, -1, -1} {}

RenderEffect* REDeferredWetSurface::Create() { return new (std::nothrow) REDeferredWetSurface(); }

// Points at a member, so the states stay valid as long as the effect.
const DeferredMaterialEffect::PassStates* REDeferredWetSurface::StatesOf(int) const { return &everyPass; }

void REDeferredWetSurface::StartRecord(TextureSheet& sheet) {
  cache.SetSheet(&sheet);
  SetWetSurfaceInputs(13, 5, SheetReflection{sheet.Values().fresnelPower, sheet.Values().maxReflection});
}
