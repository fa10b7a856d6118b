#pragma once
// Entry 0 of the effect table: forward-lit opaque and blended materials,
// two-sided capable. The shader level comes from the record's lightVariant
// and featureLevel, which the caller fills (SelectForwardShaderLevel). No
// render algorithm selects this effect.
#include "kernel/rendering/rendereffect/forwardmaterialeffect.h"

class REMain : public ForwardMaterialEffect {
public:
  static constexpr int kEffectIndex = 0;

  REMain() : ForwardMaterialEffect({"TWO_SIDED"}) {}
  static RenderEffect* Create();

  void Setup() override { SetupMaterialRun(); }
  void Begin(int pass) override;
  void End() override {}
  void SetTerrain(Entity* terrain) override { cache.SetTerrain(terrain); }

  int GetPass() const { return pass; }

protected:
  void StartRecord(TextureSheet& sheet) override { cache.SetSheet(&sheet); }
  void FinishRecord(const ::RenderRecord& record, TextureSheet& sheet) override;

private:
  int pass = 0;
};
