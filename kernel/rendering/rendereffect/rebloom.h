#pragma once
// Entry 9 of the effect table: the glowing parts of materials into the
// bloom target the pipe binds (each instance's glow map times its opacity
// and bloom power), which the pipe then down-samples and blurs into entry
// 11 for post-processing. Sky boxes bloom through the sky-box vertex stage.
#include "kernel/rendering/rendereffect/rendereffect.h"

class REBloom : public RenderEffect {
public:
  static constexpr int kEffectIndex = 9;

  REBloom();

  void Begin(int pass) override;
  void RenderPointers(RenderInstance* const* first, RenderInstance* const* last) override;
  void RenderPointer(RenderInstance* instance) override;
  void End() override;

  static RenderEffect* Create();

private:
  ShaderBuffer* bloomPS;
  ShaderBuffer* texturingVS;
  ShaderBuffer* skinnedTexturingVS;
  ShaderBuffer* skyBoxVS;
  // Made with the effect; no pass binds it.
  ShaderBuffer* addBloomPS;
};

// Entry 7 of the effect table: the linear depth of entry 3 re-projected
// into the half-size depth-stencil (entry 1), so the scaled passes can
// depth-test against the scene. No colour is written.
class REScaleZBuffer : public RenderEffect {
public:
  static constexpr int kEffectIndex = 7;

  REScaleZBuffer();

  void Begin(int pass) override;
  void End() override {}

  static RenderEffect* Create();

private:
  ShaderBuffer* outputDepthPS;
};
