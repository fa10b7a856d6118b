#pragma once
// Entry 33 of the effect table: the water surfaces of the deferred pipe.
// Water refracts the refraction image of what lies under its plane, fades
// toward its colour with the depth read from the refraction depth, reflects
// the planar reflection or the nearest cube map, and is lit by the deferred
// light buffers. Its normals come from the water simulations' normal maps
// (entry 20 for waves, entry 18 for rain drops). Everything per surface
// comes from the sheet; fog from the view's active GFX effect.
#include "kernel/rendering/rendereffect/rendereffect.h"

class TextureSheet;

class REDeferredWater : public RenderEffect {
public:
  static constexpr int kEffectIndex = 33;
  // The sheet's waterNormalType that samples the wave normals.
  static constexpr int kWaterNormalWaves = 1;

  REDeferredWater();

  void Begin(int pass) override;
  void RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) override;
  void RenderRecord(const ::RenderRecord& record) override;
  void End() override {}

  ShaderBuffer* GetVertexShader() const { return vertexShader; }
  ShaderBuffer* GetPlainPixelShader() const { return plainPS; }
  ShaderBuffer* GetCubePixelShader() const { return cubePS; }
  ShaderBuffer* GetPlanePixelShader() const { return planePS; }

  // The effect table's creator of entry 33.
  static RenderEffect* Create();

private:
  void SetReflection(const TextureSheet& sheet, int reflectionType, const Matrix44& world);
  void SetTransforms(const Matrix44& world);
  void SetSheetConstants(const TextureSheet& sheet);

  ShaderBuffer* plainPS;
  ShaderBuffer* cubePS;
  ShaderBuffer* planePS;
  ShaderBuffer* vertexShader;
};
