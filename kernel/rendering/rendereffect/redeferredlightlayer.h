#pragma once
// Entry 32 of the effect table: the light layers of the deferred pipe. Each
// light entry's unit volume model is drawn over the scene's depth; where it
// covers a surface the light writes its index (into light buffer entry 4)
// and its attenuation x cone x shadow factor (into entry 5), each into the
// one colour channel that is its layer. The material passes read both
// buffers and fetch the light's colour and position from the light tables by
// index.
#include "kernel/rendering/rendereffect/rendereffect.h"

class Light;

// The base of the light-layer effects: whether shadows apply and where they
// come from.
class REDeferredRenderLight : public RenderEffect {
public:
  void Begin(int pass) override { (void)pass; }
  void End() override {}
  // 0 the shadow maps, 1 the stencil-shadow buffer.
  void SetShadowSource(int source) override { shadowMapMode = source == 0 ? 1 : 0; }

  // The pipe clears it around the reflection and refraction light passes.
  uint8_t shadowsEnabled = 1;
  // 1 shadow maps, 0 stencil shadows.
  uint8_t shadowMapMode = 1;
};

class REDeferredLightLayer : public REDeferredRenderLight {
public:
  static constexpr int kEffectIndex = 32;
  static constexpr int kKinds = 4;
  static constexpr int kPixelShaderSlots = 24;
  // Slot of the pixel shader for a volume kind (0 point, 1 spot, 2 box,
  // 3 frustum), shadow (0 none, 1 shadow map, 2 stencil) and texture switch.
  static int PixelShaderSlot(int kind, int shadow, int textured) { return kind * 6 + shadow * 2 + textured; }

  REDeferredLightLayer();

  void Begin(int pass) override;
  void End() override {}
  void RenderLight(const LightEntry& entry) override;

  ShaderBuffer* GetVertexShader() const { return vertexShader; }
  ShaderBuffer* GetPixelShader(int slot) const { return pixelShaders[slot]; }
  int GetInvertedCullMode() const { return invertedCullMode; }
  // The pixel-shader slot a light entry draws with (the pending options).
  int ChoosePixelShaderSlot(const LightEntry& entry) const;

  // The effect table's creator of entry 32.
  static RenderEffect* Create();

private:
  void SetLightConstants(const LightEntry& entry, const Matrix44& volumeToWorld);
  void SetLightTexture(Light& light);
  void SetShadowInputs(const LightEntry& entry);

  int pass = 0;
  int invertedCullMode = 3;
  ShaderBuffer* vertexShader;
  ShaderBuffer* pixelShaders[kPixelShaderSlots];
};
