#pragma once
// Entry 29 of the effect table: deferred wet surfaces, reflecting the
// planar reflection (sampler 13) through the rain-drop normals (sampler 5);
// alpha-tested and unblended in every pass. No render algorithm selects
// this effect.
#include "kernel/rendering/rendereffect/deferredmaterialeffect.h"

class REDeferredWetSurface : public DeferredMaterialEffect {
public:
  static constexpr int kEffectIndex = 29;

  REDeferredWetSurface();
  static RenderEffect* Create();

protected:
  const PassStates* StatesOf(int pass) const override;
  void StartRecord(TextureSheet& sheet) override;

private:
  // The states of every pass; its pass number is not read.
  PassStates everyPass;
};
