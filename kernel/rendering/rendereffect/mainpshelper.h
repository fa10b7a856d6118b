#pragma once
// The shader-state cache of the forward-lit effects (forward materials,
// forward terrain and grass, particles): the pixel shader lights the surface
// itself from one directional light and up to two positional lights of the
// instance's light set. The cache holds the inputs of the current draw with
// dirty flags, uploads only what changed, and picks one of seven "MainPS"
// entries by light variant (0 no positional lights, 1 lit by the light set,
// -1 unlit) and feature level (0 parallax, 1 normal and specular, 2 plain):
// entry lightVariant + 2 x featureLevel, entry 6 unlit. The wet-surface
// entries (base "WET_SURFACE") keep pixel register 37 for the reflection and
// read the first positional light alone: only its four registers of the
// block are uploaded.
#include <initializer_list>

#include "kernel/rendering/rendereffect/forwardlights.h"
#include "kernel/rendering/rendereffect/rendereffect.h"
#include "libs/toolbox/matrix44.h"

class Light;
class TextureSheet;
struct LightConfiguration;

class MainPSHelper {
public:
  static constexpr int kEntries = 7;
  static constexpr int kUnlitEntry = 6;

  // base: the effect's defines, first in every entry.
  explicit MainPSHelper(std::initializer_list<const char*> base);
  virtual ~MainPSHelper() {}
  MainPSHelper(const MainPSHelper&) = delete;
  MainPSHelper& operator=(const MainPSHelper&) = delete;

  // Setters: each marks its flag only on a change (force marks the opacity
  // anyway). A sheet of the other isLit value also marks the light set.
  void SetSheet(TextureSheet* value);
  void SetOpacity(float value, bool force);
  // Stores lightVariant and min(featureLevel, 2).
  void SetShaderLevel(int lightVariant, int featureLevel);
  void SetLight(Light* value);
  void SetLightSet(const LightConfiguration* value);
  void SetWorld(const Matrix44* value);
  // The matrix behind the world pointer changed.
  void MarkWorldDirty() { worldDirty = 1; }
  void SetTerrain(Entity* value);
  void SetDistance(float value) { distance = value; }
  void MarkAllDirty() { allDirty = 1; }
  // The particle effect switches the positional lights off in its cache.
  void SetPositionalLightsOn(bool on) { positionalLightsOn = on ? 1 : 0; }

  // Uploads what is dirty and selects the pixel shader.
  void Apply();

  ShaderBuffer* GetPixelShader(int entry) const { return pixelShaders[entry]; }
  int GetLightVariant() const { return lightVariant; }
  int GetFeatureLevel() const { return featureLevel; }
  float GetDistance() const { return distance; }
  bool HasTerrainColouring() const { return hasTerrainColouring != 0; }
  TextureSheet* GetSheet() const { return sheet; }
  const ForwardLightBlock& GetLightBlock() const { return lightBlock; }

private:
  void UpdateTransforms();
  void UpdateMaterial();
  void UpdateOpacity();
  void UpdateReflectionCube();
  void UpdateTerrain();

  ShaderBuffer* pixelShaders[kEntries];
  uint8_t allDirty = 1;
  Light* light = nullptr;
  const LightConfiguration* lightSet = nullptr;
  TextureSheet* sheet = nullptr;
  const Matrix44* world = nullptr;
  Entity* terrain = nullptr;
  float opacity = 1.0f;
  uint8_t lightDirty = 0, sheetDirty = 0, lightSetDirty = 0, worldDirty = 0, terrainDirty = 0, opacityDirty = 0,
          shaderDirty = 0;
  Matrix44 inverseWorld;
  float distance = 0.0f;
  uint8_t hasTerrainColouring = 0;
  uint8_t positionalLightsOn = 1;
  int featureLevel = 0;
  int lightVariant = 0;
  int blockLights = ForwardLightBlock::kLights;
  ForwardLightBlock lightBlock;
};

// The light variant (-1 unlit, 0 no positional light, 1 lit by the set) and
// feature level (0 parallax, 1 normal and specular, 2 plain, 3 beyond both
// fades) of a forward-lit draw, from the sheet's maps, its level-of-detail
// distances scaled by the active GFX effect and that effect's limits.
void SelectForwardShaderLevel(const TextureSheet* sheet, float distance, const LightConfiguration* lightSet,
                              int* lightVariant, int* featureLevel);
