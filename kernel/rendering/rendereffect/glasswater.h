#pragma once
// What the forward water and glass effects share: one shader pair
// ("GlassWaterVS", "GlassWaterPS"; glass adds "GLASS"), a list of
// directional lights filled between Begin and the draws, and the constant
// routine that feeds the shaders. Both draw render instances, one at a time.
//
// Each light takes three pixel registers from 13 upward, so the list holds
// at most kMaxLights: the last light's third register stays below the depth
// fade's register (20; the viewport texel is 21), which a third light would
// overwrite. Lights beyond that are dropped with a log line.
#include "kernel/rendering/rendereffect/rendereffect.h"
#include "libs/toolbox/vec.h"

class Light;

class GlassWaterEffect : public RenderEffect {
public:
  static constexpr int kFirstLightRegister = 13;
  static constexpr int kDepthFadeRegister = 20;
  static constexpr int kViewportTexelRegister = 21;
  static constexpr int kMaxLights = (kDepthFadeRegister - kFirstLightRegister) / 3;

  void SetDirectionalLight(Entity* light, int flag) override;
  void RenderPointer(RenderInstance* instance) override;

  ShaderBuffer* GetVertexShader() const { return vertexShader; }
  ShaderBuffer* GetSkinnedVertexShader() const { return skinnedVertexShader; }
  ShaderBuffer* GetPixelShader() const { return pixelShader; }
  const vec<Light*>& GetLights() const { return lights; }

protected:
  explicit GlassWaterEffect(bool glass);
  // The part of Begin both share: restored state, the pixel shader, fog
  // (vertex 8, pixel 11 and 12) and an empty light list.
  void BeginGlassWater();
  // The effect's own constants and states of one instance, around the
  // shared constants.
  virtual void SetInstanceConstants(RenderInstance& instance) = 0;
  // Vertex register 9: the eye in the instance's object space.
  static void SetObjectEye(const RenderInstance& instance);

  ShaderBuffer* vertexShader;
  ShaderBuffer* skinnedVertexShader;
  ShaderBuffer* pixelShader;
  vec<Light*> lights;
};

// Samplers, transforms, texel constants, the sheet's glass and water values
// and the lights (up to GlassWaterEffect::kMaxLights of them) of one
// instance with a texture sheet.
void SetGlassWaterConstants(const RenderInstance& instance, const vec<Light*>& lights);
