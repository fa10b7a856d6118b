#pragma once
// Entry 23 of the effect table: the sky-box materials, drawn before the
// other materials with depth test and no depth write, so the sky shows where
// nothing nearer was drawn. Unlit: the picture is the sky's texture.
#include "kernel/rendering/rendereffect/rendereffect.h"

class RESkyBox : public RenderEffect {
public:
  static constexpr int kEffectIndex = 23;

  RESkyBox();

  void Begin(int pass) override;
  void RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) override;
  void RenderPointer(RenderInstance* instance) override;
  void End() override {}

  ShaderBuffer* GetVertexShader() const { return skyBoxVS; }
  ShaderBuffer* GetPixelShader() const { return skyBoxPS; }

  // The effect table's creator of entry 23.
  static RenderEffect* Create();

private:
  ShaderBuffer* skyBoxVS;
  ShaderBuffer* skyBoxPS;
};
