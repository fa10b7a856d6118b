#pragma once
// Entry 20 of the effect table: grass in the deferred pipe. Pass 23 writes
// the blades' view depth into the depth-information target (alpha-tested
// against the blade texture's threshold); the grass pass (21) tests depth
// without writing it and lights the blades from the light buffers through
// the "GRASS" deferred main pixel shaders. Every cell is drawn with the
// one main vertex shader, collision or not.
#include "kernel/rendering/rendereffect/deferredmainhelper.h"
#include "kernel/rendering/rendereffect/regrass.h"
#include "libs/toolbox/matrix44.h"

class REDeferredGrass : public REGrass {
public:
  static constexpr int kEffectIndex = 20;

  REDeferredGrass();
  static RenderEffect* Create();

  void Setup() override {}
  void Begin(int pass) override;
  void End() override {}
  void SetDirectionalLight(Entity* light, int flag) override;
  void SetTerrain(Entity* terrain) override;
  void SetTransform(const Matrix44& world) override;

  void SetGrassAsset(GrassAsset* asset) override;
  void SetDetailMeshAsset(DetailMeshAsset*) override {}
  void SetSectorLights(const LightConfiguration*) override {}
  void UseCollisionShader() override { UseMainShader(); }
  void UseStandardShader() override { UseMainShader(); }

  ShaderBuffer* GetDepthVertexShader() const { return depthVS; }
  ShaderBuffer* GetDepthPixelShader() const { return depthPS; }
  ShaderBuffer* GetMainVertexShader() const { return mainVS; }
  DeferredMainHelper& GetHelper() { return helper; }

private:
  void UseMainShader();

  ShaderBuffer* depthVS;
  ShaderBuffer* depthPS;
  ShaderBuffer* mainVS;
  DeferredMainHelper helper;
  Matrix44 world;
};

// The pieces the grass and detail effects share.
// The depth pass: colour target 0 the depth-information target, stage 0
// anisotropic, the depth shaders.
void BeginGrassDepthPass(ShaderBuffer* vertexShader, ShaderBuffer* pixelShader);
// The main passes: depth test without writing, the main vertex shader,
// the ambient colour in PS c0 and the fog registers.
void BeginGrassMainPass(ShaderBuffer* vertexShader);
// VS c0-c3 world x view-projection, c4-c7 world x view, c8 the eye in
// object space.
void SetGrassDepthTransform(const Matrix44& world);
// The eye in the world's object space (w 0).
Vector4 GrassEyeInObjectSpace(const Matrix44& world);
