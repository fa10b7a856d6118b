#pragma once
// Entry 4 of the effect table: materials lit per vertex from the ambient
// colour and one directional light (the SimpleLight shaders), the skinned
// vertex stage for hardware-skinned instances. Held in the table; no
// render algorithm draws with it.
#include "kernel/rendering/rendereffect/rendereffect.h"

class Light;

class RESimple : public RenderEffect {
public:
  static constexpr int kEffectIndex = 4;

  RESimple();
  static RenderEffect* Create();

  void Setup() override;
  void SetDirectionalLight(Entity* light, int flag) override;
  void Begin(int pass) override;
  void RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) override;
  void RenderRecord(const ::RenderRecord& record) override;
  void End() override {}

  ShaderBuffer* GetVertexShader() const { return vertexShader; }
  ShaderBuffer* GetSkinnedVertexShader() const { return skinnedVertexShader; }
  ShaderBuffer* GetPixelShader() const { return pixelShader; }
  Light* GetLight() const { return light; }

private:
  ShaderBuffer* vertexShader;
  ShaderBuffer* skinnedVertexShader;
  ShaderBuffer* pixelShader;
  Light* light;
};
