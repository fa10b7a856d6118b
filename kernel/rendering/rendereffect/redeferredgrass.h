#pragma once
// Entry 20 of the effect table: grass in the deferred pipe. Pass 23 writes
// the blades' view depth into the depth-information target (alpha-tested
// against the blade texture's threshold); the grass pass (21) tests depth
// without writing it and lights the blades from the light buffers through
// the "GRASS" deferred main pixel shaders. Every cell is drawn with the
// one main vertex shader, collision or not.
#include "kernel/rendering/rendereffect/redeferreddecoration.h"

class REDeferredGrass : public REDeferredDecoration {
public:
  static constexpr int kEffectIndex = 20;

  REDeferredGrass();
  static RenderEffect* Create();

  void Begin(int pass) override;
  void SetTerrain(Entity* terrain) override;
  void SetTransform(const Matrix44& world) override;

  void SetGrassAsset(GrassAsset* asset) override;
  void SetDetailMeshAsset(DetailMeshAsset*) override {}
  void SetSectorLights(const LightConfiguration*) override {}
  void UseCollisionShader() override { UseMainShader(); }
  void UseStandardShader() override { UseMainShader(); }

private:
  void UseMainShader();
};
