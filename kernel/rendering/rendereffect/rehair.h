#pragma once
// Entry 22 of the effect table: hair materials, lit forward by the view's
// directional light and up to two positional lights of each instance's
// light set, with anisotropic highlights along the strands. Every shader
// pair carries SKIN; vertex boolean register 2 switches skinning per draw.
// The effect remembers the sheet, light set and world matrix of the last
// instance and uploads only what changed.
#include "kernel/rendering/rendereffect/forwardlights.h"
#include "kernel/rendering/rendereffect/rendereffect.h"

class Light;
class TextureSheet;
struct LightConfiguration;

class REHair : public RenderEffect {
public:
  static constexpr int kEffectIndex = 22;
  static constexpr int kSkinningBool = 2;

  REHair();

  void Setup() override;
  void SetDirectionalLight(Entity* light, int flag) override;
  void Begin(int pass) override;
  // In pass 8 from the last record to the first.
  void RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) override;
  void RenderPointer(RenderInstance* instance) override;
  void End() override {}

  ShaderBuffer* GetUnlitVertexShader() const { return unlitVS; }
  ShaderBuffer* GetUnlitPixelShader() const { return unlitPS; }
  ShaderBuffer* GetLitVertexShader() const { return litVS; }
  ShaderBuffer* GetLitPixelShader() const { return litPS; }
  const ForwardLightBlock& GetLightBlock() const { return lightBlock; }

  // The effect table's creator of entry 22.
  static RenderEffect* Create();

private:
  void SetSheet(const TextureSheet& sheet, float instanceOpacity);
  void SetLightSet(const LightConfiguration* set);
  void SetWorld(const Matrix44& world);

  ShaderBuffer* unlitVS;
  ShaderBuffer* unlitPS;
  ShaderBuffer* litVS;
  ShaderBuffer* litPS;
  int pass = 0;
  Light* directionalLight = nullptr;
  const LightConfiguration* lastLightSet = nullptr;
  // An instance without a light set matches a null lastLightSet: the shader
  // pair is chosen anew after every Setup and Begin all the same.
  bool shadersChosen = false;
  ForwardLightBlock lightBlock;
  const TextureSheet* lastSheet = nullptr;
  const Matrix44* lastWorld = nullptr;
  Matrix44 inverseWorld;
};
