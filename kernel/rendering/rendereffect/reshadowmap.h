#pragma once
// Entry 5 of the effect table (made only when the device has depth
// textures): renders one light's shadow casters into that light's shadow
// map, depth only. Protocol per light: SetDirectionalLight, Setup, Begin 5
// with the solid casters, Begin 6 with the alpha-tested ones, Begin 2 with
// the terrain nodes drawing their own casting sectors through this effect,
// End.
#include "kernel/rendering/rendereffect/rendereffect.h"
#include "kernel/scenegraph/sceneassets.h"

class Light;

class REShadowMap : public RenderEffect, public TerrainRenderEffect {
public:
  static constexpr int kEffectIndex = 5;
  static constexpr float kDefaultSlopeBias = 1.0f;
  static constexpr float kDefaultDepthBias = 0.00005f;

  REShadowMap();

  void Setup() override;
  void Begin(int pass) override;
  void RenderPointers(RenderInstance* const* first, RenderInstance* const* last) override;
  void RenderPointer(RenderInstance* instance) override;
  void End() override;
  // VS c0-c3 = world x the light's shadowMatrix (terrain casters).
  void SetTransform(const Matrix44& world) override;
  void SetDirectionalLight(Entity* light, int flag) override;
  // Terrain casters draw with the light of the map.
  void SetLightConfiguration(Entity* node) override { (void)node; }

  static RenderEffect* Create();

private:
  struct ShaderPair {
    ShaderBuffer* plain;
    ShaderBuffer* skinned;
  };

  Light* light = nullptr;
  ShaderPair solidPair;
  ShaderPair hardAlphaPair;
  ShaderBuffer* pixelShader;
  ShaderBuffer* hardAlphaPixelShader;
  int pass = 0;
  ShaderPair vertexShaderPair;
};
