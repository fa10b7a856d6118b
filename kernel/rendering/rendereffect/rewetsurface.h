#pragma once
// Entry 28 of the effect table: forward-lit wet surfaces, reflecting the
// planar reflection (sampler 10) through the rain-drop normals (sampler
// 5). The shader level comes from the record's lightVariant and
// featureLevel, which the caller fills. No render algorithm selects this
// effect.
#include "kernel/rendering/rendereffect/forwardmaterialeffect.h"

class REWetSurface : public ForwardMaterialEffect {
public:
  static constexpr int kEffectIndex = 28;

  REWetSurface() : ForwardMaterialEffect({"WET_SURFACE", "TANGENTSPACE"}) {}
  static RenderEffect* Create();

  void Setup() override { SetupMaterialRun(); }
  void Begin(int pass) override;
  void End() override;
  void SetTerrain(Entity* terrain) override { cache.SetTerrain(terrain); }

  int GetPass() const { return pass; }

protected:
  void StartRecord(TextureSheet& sheet) override;
  void FinishRecord(const ::RenderRecord& record, TextureSheet& sheet) override;

private:
  int pass = 0;
};
