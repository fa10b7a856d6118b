#pragma once
// Entry 13 of the effect table: helper objects drawn straight onto the back
// buffer, unlit, with a reflection of the nearest cube map on the sheets of
// cube reflection. A marked instance (RenderInstance::kFlagMarker) shows
// highlighted.
#include "kernel/rendering/rendereffect/rendereffect.h"

class REHelper : public RenderEffect {
public:
  static constexpr int kEffectIndex = 13;

  REHelper();

  void Begin(int pass) override;
  void RenderPointers(RenderInstance* const* first, RenderInstance* const* last) override;
  void RenderPointer(RenderInstance* instance) override;
  void End() override;

  ShaderBuffer* GetVertexShader() const { return helperVS; }
  ShaderBuffer* GetPixelShader() const { return helperPS; }

  // The effect table's creator of entry 13.
  static RenderEffect* Create();

private:
  ShaderBuffer* helperVS;
  ShaderBuffer* helperPS;
};
