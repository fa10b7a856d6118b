#pragma once
// Entry 15 of the effect table: forward-lit terrain. Two forward material
// caches light the layers themselves from the directional light and the
// positional lights of each sector's light set, one for ordinary sheets
// and one for wet-surface sheets; every sector picks its light variant and
// feature level from its sheet, distance and light set, and the vertex
// stage with positional shadow casters when the set holds a light. No
// render algorithm selects this effect.
#include "kernel/rendering/rendereffect/mainpshelper.h"
#include "kernel/rendering/rendereffect/reterrain.h"
#include "libs/toolbox/matrix44.h"

class REAdvTerrain : public RETerrain {
public:
  static constexpr int kEffectIndex = 15;

  REAdvTerrain();
  static RenderEffect* Create();

  void Setup() override;
  void Begin(int pass) override;
  void SetTransform(const Matrix44& world) override;
  void SetDirectionalLight(Entity* light, int flag) override;
  void SetTerrain(Entity* terrain) override;

  void SetMaterial(TextureSheet* sheet) override;
  void SetLayer(int layer) override;
  void Commit() override;
  void SetDistance(float distance) override;
  void SetLightSet(const LightConfiguration* lights, float distance) override;

  MainPSHelper& GetCacheA() { return cacheA; }
  MainPSHelper& GetCacheB() { return cacheB; }
  MainPSHelper* GetCurrent() const { return current; }
  ShaderBuffer* GetPlainVertexShader() const { return plainVertexShader; }
  ShaderBuffer* GetLitVertexShader() const { return litVertexShader; }
  int GetLightVariant() const { return lightVariant; }
  int GetFeatureLevel() const { return featureLevel; }

private:
  int lightVariant;
  int featureLevel;
  MainPSHelper cacheA;
  MainPSHelper cacheB;
  MainPSHelper* current;
  ShaderBuffer* plainVertexShader;
  ShaderBuffer* litVertexShader;
  Matrix44 world;
};
