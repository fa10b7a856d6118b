#pragma once
// Entry 6 of the effect table: the stencil shadows. Per light layer
// (passes 16-19) the shadow hulls of that layer's lights are extruded away
// from their light in the vertex shader and counted in the stencil buffer
// by the depth-fail rule; End writes the shadow value into the layer's
// channel of the stencil-shadow buffer (entry 6) wherever a count is left,
// and zeroes the stencil for the next layer. BlurShadowBuffer then blurs
// the buffer with depth-aware Gaussian taps. Pass 15 draws the volumes in a
// fixed colour for inspection.
#include "kernel/rendering/rendereffect/rendereffect.h"
#include "libs/toolbox/vec.h"

class Light;

class REShadowVolume : public RenderEffect {
public:
  static constexpr int kEffectIndex = 6;
  static constexpr int kVisualisationPass = 15;
  static constexpr int kFilterSizes = 3;
  static constexpr int kBlurTaps[kFilterSizes] = {3, 5, 7};
  static constexpr float kBlurScale = 2.5f;

  REShadowVolume();

  void Setup() override;
  void Begin(int pass) override;
  void RenderPointers(RenderInstance* const* first, RenderInstance* const* last) override;
  void RenderPointer(RenderInstance* hull) override;
  void End() override;
  void SetTransform(const Matrix44& world) override;
  void SetDirectionalLight(Entity* light, int flag) override;
  // Blurs entry 6 through the temporary target (entry 15 with scaled
  // buffers, else 10); nothing when the blur power is 0.
  void BlurShadowBuffer();

  // The tap tables of filter size index q (LOW 0, MEDIUM 1, HIGH 2) as the
  // last blur filled them: 2n entries each, horizontal and vertical.
  const vec<Vector4>& GetHorizontalTable(int q) const { return horizontalTaps[q]; }
  const vec<Vector4>& GetVerticalTable(int q) const { return verticalTaps[q]; }
  // Fills both tables of filter size index q for a source of w x h texels
  // and blur power B.
  void FillTapTables(int q, int width, int height, float power);

  static RenderEffect* Create();

private:
  void BlurPass(TextureBuffer* source, TextureBuffer* destination, SurfaceBuffer* destinationSurface,
                const vec<Vector4>& taps);

  enum { VS_DIRECTIONAL, VS_DIRECTIONAL_SKIN, VS_POINT, VS_POINT_SKIN, VS_SPOT, VS_SPOT_SKIN, VS_COUNT };

  int pass = 0;
  int drawCount = 0;
  // False from Setup's clear until a channel is written: the buffer then
  // holds 1 everywhere, which the blur leaves as it is.
  bool shadowWritten = true;
  Light* light = nullptr;
  ShaderBuffer* vertexShaders[VS_COUNT];
  ShaderBuffer* currentPixelShader = nullptr;
  ShaderBuffer* fixedColorPS;
  ShaderBuffer* filterShaders[kFilterSizes];
  vec<Vector4> horizontalTaps[kFilterSizes];
  vec<Vector4> verticalTaps[kFilterSizes];
};
