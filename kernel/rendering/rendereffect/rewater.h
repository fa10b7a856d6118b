#pragma once
// Entry 11 of the effect table: forward-lit water surfaces. The refraction
// comes from the scene copy, faded towards the material colour by the depth
// information; the normal map turns with the game clock. No render
// algorithm selects this effect.
#include "kernel/rendering/rendereffect/glasswater.h"

class REWater : public GlassWaterEffect {
public:
  static constexpr int kEffectIndex = 11;

  REWater() : GlassWaterEffect(false) {}
  static RenderEffect* Create();

  void Begin(int pass) override;
  void End() override;

protected:
  void SetInstanceConstants(RenderInstance& instance) override;
};
