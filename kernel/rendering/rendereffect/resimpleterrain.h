#pragma once
// Entry 16 of the effect table: the simple pipe's terrain. One shader pair
// lights every layer per vertex from the ambient colour and one directional
// light; the layer being drawn reaches the shaders only through VS c6, and
// a vertex whose colour's top byte is that layer gets weight 1 (else 0),
// which the pixel stage returns as alpha for the blended second pass.
#include "kernel/rendering/rendereffect/reterrain.h"

class Light;

class RESimpleTerrain : public RETerrain {
public:
  static constexpr int kEffectIndex = 16;

  RESimpleTerrain();
  static RenderEffect* Create();

  void Setup() override;
  void Begin(int pass) override;
  void SetTransform(const Matrix44& world) override;
  void SetDirectionalLight(Entity* light, int flag) override;

  void SetMaterial(TextureSheet* sheet) override;
  void SetLayer(int layer) override;
  void Commit() override;

  ShaderBuffer* GetVertexShader() const { return vertexShader; }
  ShaderBuffer* GetPixelShader() const { return pixelShader; }

private:
  ShaderBuffer* vertexShader;
  ShaderBuffer* pixelShader;
  Light* light;
};
