#pragma once
// Entry 1 of the effect table: deferred opaque and blended materials, also
// in the planar reflection (basic level, mirrored eye) and the refraction.
// No render algorithm selects this effect: the deferred pipe draws these
// roles with the combined effect.
#include "kernel/rendering/rendereffect/deferredmaterialeffect.h"

class REDeferredMain : public DeferredMaterialEffect {
public:
  static constexpr int kEffectIndex = 1;

  REDeferredMain();
  static RenderEffect* Create();

protected:
  const PassStates* StatesOf(int pass) const override;
};
