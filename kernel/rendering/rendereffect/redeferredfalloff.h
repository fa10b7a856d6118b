#pragma once
// Entry 27 of the effect table: deferred fall-off materials, alpha-tested
// in every pass they know; the fall-off colour, power and gradient follow
// each record's sheet. No render algorithm selects this effect.
#include "kernel/rendering/rendereffect/deferredmaterialeffect.h"

class REDeferredFalloff : public DeferredMaterialEffect {
public:
  static constexpr int kEffectIndex = 27;

  REDeferredFalloff();
  static RenderEffect* Create();

protected:
  const PassStates* StatesOf(int pass) const override;
  void FinishRecord(TextureSheet& sheet) override;
};
