#pragma once
// Entry 10 of the effect table: the debug meshes the pipes draw on the back
// buffer after the picture (their debug lists and the occluders), in a
// fixed colour or the debug colouring, pulled towards the eye by a small
// depth offset (VS c10.x). Every pass starts from the restored render state
// in its own Begin; Setup, RenderRecords and End do nothing.
#include "kernel/rendering/rendereffect/rendereffect.h"

class REDebug : public RenderEffect {
public:
  static constexpr int kEffectIndex = 10;

  REDebug();
  static RenderEffect* Create();

  void Begin(int pass) override;
  void RenderPointers(RenderInstance* const* first, RenderInstance* const* last) override;
  void RenderPointer(RenderInstance* instance) override;
  void End() override {}

  int GetPass() const { return pass; }
  ShaderBuffer* GetVertexShader() const { return debugVS; }
  ShaderBuffer* GetFixedColourShader() const { return fixedColorPS; }
  ShaderBuffer* GetDebugShader() const { return debugPS; }

private:
  int pass;
  ShaderBuffer* debugVS;
  ShaderBuffer* fixedColorPS;
  ShaderBuffer* debugPS;
};
