#pragma once
// Entry 26 of the effect table: forward-lit fall-off materials, whose
// colour fades by the angle to the eye through the sheet's fall-off map.
// The material is bound only when the sheet changes between records. The
// sheet's fall-off switches and factors keep the values they are made with.
// No render algorithm selects this effect.
#include "kernel/rendering/rendereffect/forwardmaterialeffect.h"
#include "libs/toolbox/matrix44.h"

struct LightConfiguration;

class REFalloff : public ForwardMaterialEffect {
public:
  static constexpr int kEffectIndex = 26;

  REFalloff() : ForwardMaterialEffect({"FALLOFF"}) {}
  static RenderEffect* Create();

  void Setup() override;
  void Begin(int pass) override { (void)pass; }
  void End() override {}
  void SetTransform(const Matrix44& world) override;

  // The effect's own operations: the cache's light set, the material, the
  // cache's distance, and the cache's Apply.
  virtual void SetLightSet(const LightConfiguration* lightSet);
  virtual void SetMaterial(TextureSheet* sheet);
  virtual void SetDistance(float distance);
  virtual void Commit();

  TextureSheet* GetSheet() const { return sheet; }

protected:
  void StartRecord(TextureSheet&) override {}
  void FinishRecord(const ::RenderRecord& record, TextureSheet& sheet) override;

private:
  TextureSheet* sheet = nullptr;
  Matrix44 world;
};
