#pragma once
// The shader-state cache of the separate deferred material effects, the
// deferred terrain effect and the deferred grass and detail effects. The
// effect fills the inputs of each record (directional light, sheet, world
// matrix, terrain node, opacity, cube override); each input has a dirty
// flag, and Apply uploads only what changed and picks one of six
// "DeferredMainPS" levels:
//   0 basic, 1 full, 2 cube, 3 planar, 4 planar full, 5 unlit
// (5 is made but never chosen). The lighting itself comes from the deferred
// light buffers, which the pixel shader samples in screen space.
#include <initializer_list>

#include "kernel/assets/assetref.h"
#include "kernel/rendering/rendereffect/rendereffect.h"
#include "libs/toolbox/matrix44.h"

class Light;
struct RenderInstance;
class Texture;
class TextureSheet;

class DeferredMainHelper {
public:
  static constexpr int kLevels = 6;
  enum { LEVEL_BASIC, LEVEL_FULL, LEVEL_CUBE, LEVEL_PLANAR, LEVEL_PLANAR_FULL, LEVEL_UNLIT };

  // base: the effect's defines B; removed: the defines R taken out of every
  // level but the unlit one (every equal copy).
  DeferredMainHelper(std::initializer_list<const char*> base, std::initializer_list<const char*> removed);
  virtual ~DeferredMainHelper();
  DeferredMainHelper(const DeferredMainHelper&) = delete;
  DeferredMainHelper& operator=(const DeferredMainHelper&) = delete;

  // Input setters: each marks its flag only when the value changes (force
  // marks the opacity anyway).
  void SetSheet(TextureSheet* value);
  void SetOpacity(float value, bool force);
  void SetLight(Light* value);
  void SetWorld(const Matrix44* value);
  void SetTerrain(Entity* value);
  void SetMaxLevel(int value);
  // The cube texture for sheets with a cube reflection; null for the
  // nearest cube-map node's.
  void SetCubeMap(TextureBuffer* cubeMap);
  void MarkAllDirty() { allDirty = 1; }
  // The matrix behind the world pointer changed in place.
  void MarkWorldDirty() { worldDirty = 1; }
  // Planar-reflection passes flip the eye register's fourth component.
  void SetReflectionPass(bool on) { reflectionPass = on ? 1 : 0; }

  // Per-pass bindings; the effects call it at the end of their Begin.
  void BeginPass(int pass);
  // Uploads what is dirty and selects the pixel shader; once per record
  // before drawing.
  void Apply();

  ShaderBuffer* GetPixelShader(int level) const { return pixelShaders[level]; }
  int GetLevel() const { return level; }
  int GetMaxLevel() const { return maxLevel; }
  TextureSheet* GetSheet() const { return sheet; }
  bool HasTerrainColouring() const { return hasTerrainColouring != 0; }

private:
  void UpdateTransforms();
  void UpdateDirectionalLight();
  void UpdateMaterial();
  void UpdateOpacity();
  void UpdateReflectionCube();
  void UpdateTerrain();
  void SelectPixelShader();

  ShaderBuffer* pixelShaders[kLevels];
  int maxLevel = 4;
  int level = 3;
  Light* light = nullptr;
  TextureSheet* sheet = nullptr;
  const Matrix44* world = nullptr;
  Entity* terrain = nullptr;
  float opacity = 1.0f;
  TextureBuffer* cubeOverride = nullptr;
  uint8_t allDirty = 1;
  uint8_t lightDirty = 0;
  uint8_t sheetDirty = 0;
  uint8_t worldDirty = 0;
  uint8_t terrainDirty = 0;
  uint8_t opacityDirty = 0;
  uint8_t shaderDirty = 0;
  uint8_t cubeChanged = 0;
  Matrix44 inverseWorld;
  Matrix44 inverseWorldT;
  uint8_t hasTerrainColouring = 0;
  int pass = 0;
  uint8_t reflectionPass = 0;
};

// The shared pieces of the deferred material effects.
// The colour-blend inputs of a sheet for ApplySheetBlend.
SheetBlend SheetBlendOf(const TextureSheet& sheet);
// The cull mode of the device's base state (RenderEffect::GetBaseCullMode).
int BaseCullModeOf(Gfx& gfx);
// The terrain step of both material caches: sampler 14 the default texture;
// for a terrain node with a terrain and a colouring asset sampler 15 its
// height texture, VS c35 the height-texture mapping and, when the colouring
// is used, sampler 14 the colouring texture. The shaders learn whether the
// colouring is bound from pixel boolean register 2. True when it is.
bool BindTerrainInputs(Entity* terrainNode);
// The light inputs of the shaders that light from the side tables: samplers
// 8 and 9 the light buffers (entries 4 and 5), 10 the light position table
// and 11 the light colour table of the deferred light manager (none without
// the deferred pipe); point filter, no mip filter, clamped.
void BindLightBuffersAndSideTables();
// The terrain ambient-occlusion fade of a material draw into PS c23.x:
// 1000 (no fade) without the terrain colouring or without a positive
// terrainAOGradient, else 0.0001 for constant ambient, else 1 / gradient.
// Returns the value.
float SetTerrainAOFade(bool hasTerrainColouring, const RenderInstance& instance);
