#pragma once
// Entry 12 of the effect table: forward-lit glass, blended over the scene
// it refracts. No render algorithm selects this effect.
#include "kernel/rendering/rendereffect/glasswater.h"

class REGlass : public GlassWaterEffect {
public:
  static constexpr int kEffectIndex = 12;

  REGlass() : GlassWaterEffect(true) {}
  static RenderEffect* Create();

  void Begin(int pass) override;
  void End() override {}

protected:
  void SetInstanceConstants(RenderInstance& instance) override;
};
