#pragma once
// Entry 21 of the effect table: detail meshes in the deferred pipe. Pass
// 23 writes their view depth into the depth-information target; the
// detail pass (22) alpha-tests against the mesh sheet's threshold, tests
// depth without writing it and lights the meshes through the deferred
// main pixel shaders. It sets no terrain ambient-occlusion constant.
#include "kernel/rendering/rendereffect/redeferreddecoration.h"

class REDeferredDetail : public REDeferredDecoration {
public:
  static constexpr int kEffectIndex = 21;

  REDeferredDetail();
  static RenderEffect* Create();

  void Begin(int pass) override;
  void SetTerrain(Entity* terrain) override;
  void SetTransform(const Matrix44& world) override;

  void SetGrassAsset(GrassAsset*) override {}
  void SetDetailMeshAsset(DetailMeshAsset* asset) override;
  void SetSectorLights(const LightConfiguration*) override {}
  void UseCollisionShader() override {}
  void UseStandardShader() override {}
};
