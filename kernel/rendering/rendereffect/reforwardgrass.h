#pragma once
// Entries 18 and 19 of the effect table (one object): grass and detail
// meshes lit forward, each render sector's lights sent once per sector.
// The table holds it like every effect, but no pipe draws with it. Pass 21
// draws grass, any other pass detail meshes; detail meshes of the complex
// light model go through the forward material pixel shaders instead of
// "GrassPS".
//
// Vertex registers beyond the grass base's: c6 the directional light's
// shadow fade, c7 its shadow power, c8-c11 its shadow-map matrix, c12, c16,
// c20 the positional lights' shadow-map matrices, c26 the light's direction
// and c27 its colour in object space, c64-c71 the positional light block.
// Pixel registers: c0 ambient, c1 fog colour, c2 the directional colour,
// c3 and c4 the positional lights' colours (c5 zero: a light set holds two).
#include "kernel/rendering/rendereffect/forwardlights.h"
#include "kernel/rendering/rendereffect/mainpshelper.h"
#include "kernel/rendering/rendereffect/regrass.h"
#include "libs/toolbox/matrix44.h"

class Light;

class REForwardGrass : public REGrass {
public:
  static constexpr int kEffectIndex = 18;
  static constexpr int kLightCounts = 3;
  static constexpr int kShaderCount = 6 * kLightCounts;
  static constexpr int kDefineCategory = 115;
  // The table's rows, each with kLightCounts entries (n = 0, 1, 2).
  enum { SHADERS_GRASS, SHADERS_GRASS_COLLISION, SHADERS_TERRAIN_NORMAL, SHADERS_MESH_NORMAL, SHADERS_COMPLEX,
         SHADERS_PIXEL };

  REForwardGrass();
  static RenderEffect* Create();

  void Setup() override;
  void Begin(int pass) override;
  void End() override {}
  void SetDirectionalLight(Entity* light, int flag) override;
  void SetTerrain(Entity* terrain) override;
  void SetTransform(const Matrix44& world) override;

  void SetGrassAsset(GrassAsset* asset) override;
  void SetDetailMeshAsset(DetailMeshAsset* asset) override;
  void SetSectorLights(const LightConfiguration* lights) override;
  void UseCollisionShader() override;
  void UseStandardShader() override;

  ShaderBuffer* GetShader(int row, int lights) const { return shaders[row * kLightCounts + lights]; }
  MainPSHelper& GetHelper() { return helper; }

private:
  // min(light count of the sector, 2), 0 without a light set.
  int SectorLightCount() const;
  // The sheet the draw takes its colour texture from.
  TextureSheet* CurrentSheet() const;
  void SetupForwardCells();
  void SetupComplexDetail();
  void SetSunConstants(TextureSheet* sheet);
  void SetSectorLightConstants();

  Light* directionalLight;
  Matrix44 world;
  Matrix44 worldViewProjection;
  Matrix44 inverseWorld;
  ShaderBuffer* shaders[kShaderCount];
  MainPSHelper helper;
  const LightConfiguration* sectorLights;
  int lightVariant;
  int featureLevel;
  ForwardLightBlock lightBlock;
  vec<ShaderBuffer::Text> defines;
  // The colouring flag the last terrain set-up left.
  bool terrainAO;
};
