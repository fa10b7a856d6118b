#pragma once
// Entry 17 of the effect table: terrain drawn into the deferred pipe's
// refraction image. Two deferred material caches light the layers from the
// light buffers, one for ordinary sheets and one for wet-surface sheets;
// a switch between them re-uploads everything of the new one at the next
// Commit. The first layer pass writes depth and allows ordinary layers
// level 1 (no reflection shaders) and wet ones level 3 (planar reflection);
// the blended second pass and the overlay pass test depth only, the overlay
// pass allowing level 4. A vertex's weight for the layer being drawn (1
// where its colour's top byte is the layer, else 0) leaves the shaders as
// alpha, so the terrain never alpha-tests.
#include "kernel/rendering/rendereffect/deferredmainhelper.h"
#include "kernel/rendering/rendereffect/reterrain.h"
#include "libs/toolbox/matrix44.h"

class REDeferredTerrain : public RETerrain {
public:
  static constexpr int kEffectIndex = 17;

  REDeferredTerrain();
  static RenderEffect* Create();

  void Setup() override;
  void Begin(int pass) override;
  void SetTransform(const Matrix44& world) override;
  void SetDirectionalLight(Entity* light, int flag) override;
  void SetTerrain(Entity* terrain) override;

  void SetMaterial(TextureSheet* sheet) override;
  void SetLayer(int layer) override;
  void SetCubeMap(TextureBuffer* cubeMap) override;
  void Commit() override;

  DeferredMainHelper& GetCacheA() { return cacheA; }
  DeferredMainHelper& GetCacheB() { return cacheB; }
  DeferredMainHelper* GetCurrent() const { return current; }
  ShaderBuffer* GetVertexShader() const { return vertexShader; }

private:
  DeferredMainHelper cacheA;
  DeferredMainHelper cacheB;
  DeferredMainHelper* current;
  ShaderBuffer* vertexShader;
  Matrix44 world;
};
