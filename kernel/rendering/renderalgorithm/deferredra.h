#pragma once
// The full render pipe: depth information, deferred lights, shadow maps or
// stencil shadows, material bloom, then the material passes bucket by
// bucket. Each row of its Render draws only when the effect it needs is in
// the effect table.
#include <initializer_list>

#include "kernel/rendering/renderalgorithm/renderpipe.h"
#include "libs/adapter/dx9/gfx.h"

class DeferredLightManager;
class MasterRA;
class RenderEffect;
struct LightEntry;
struct ShadowCasterSet;

class DeferredRA : public RenderPipe {
public:
  // Indices of the effect table the pipe draws with.
  enum {
    EFFECT_DEFERRED_MAIN = 2,
    EFFECT_DEFERRED_TERRAIN = 17,
    EFFECT_SHADOW_MAP = 5,
    EFFECT_SHADOW_VOLUME = 6,
    EFFECT_SCALE_Z_BUFFER = 7,
    EFFECT_BLOOM = 9,
    EFFECT_DEBUG = 10,
    EFFECT_DEPTH = 14,
    EFFECT_DEFERRED_GRASS = 20,
    EFFECT_DEFERRED_DETAIL = 21,
    EFFECT_SKY_BOX = 23,
    EFFECT_PARTICLES = 24,
    EFFECT_LIGHT_LAYER = 32,
    EFFECT_WATER = 33,
  };

  DeferredRA();
  // The light manager goes with the pipe: its tables are textures of the
  // device, which is shut down after the renderer.
  ~DeferredRA() override;

  // The singleton, made on first use (null when the allocation fails).
  static DeferredRA* GetInstance();
  // The singleton when it was made, else null.
  static DeferredRA* GetExisting();
  // Deletes the singleton (before the device goes).
  static void DestroyInstance();
  // Installs GetInstance as the master algorithm's deferred pipe.
  static void InstallGetter();

  void Prepare() override;
  void Render() override;
  Str& GetStatisticsText(Str& out) override;

  // The planar reflection and refraction steps of Prepare, in the order
  // it calls them.
  // Picks the water plane among the reflection proxies and, for planar
  // reflections, the mirrored camera.
  void ChooseReflectionPlane();
  void StartReflectionQuery();
  // Once a frame: the reflected view's candidates, included in reflections.
  void CollectReflectionCandidates();
  // Water, terrain or wet surfaces of this view reflecting by plane.
  void DecideReflection();
  void BuildReflectionLists();
  // The records, terrain and lights not wholly under the water plane.
  void BuildRefractionLists();
  // The passes Render draws first: the mirrored view into entry 9 (when a
  // surface in view reflects by plane) and what lies under the water into
  // entries 7 and 8 (when water is in view).
  void DrawReflection();
  void DrawRefraction();

  DeferredLightManager* GetLightManager() const { return lightManager; }
  bool NeedsReflection() const { return needsReflection != 0; }
  RenderBuckets& GetRefractionLists() { return refractionBuckets; }
  const vec<LightEntry*>& GetRefractionLights() const { return refractionLights; }
  const vec<TerrainRecord*>& GetRefractionTerrain() const { return refractionTerrain; }
  const GfxViewport& GetScaledViewport() const { return scaledViewport; }
  bool HasWater() const { return hasWater != 0; }

private:
  void UpdateLights(MasterRA* master);
  // box: the scissor box set (left, top, right, bottom in the target's
  // pixels) when true.
  bool ScissorRefractionToWater(const Matrix44& viewProjection, int box[4]);
  // The refraction's terrain sectors and records whose screen image can
  // reach the scissor box, for its colour rows; false (the rows draw the
  // full lists) when there is no memory for them.
  bool CollectRefractionColourRows(const Matrix44& viewProjection, const int box[4]);
  void ClearRefractionColourTerrain();
  void DrawShadowMaps();
  void DrawCasterSet(Entity* light, const ShadowCasterSet& set);
  void DrawDepthInfo();
  void DrawDepthLists(RenderEffect& depth, int pass, const vec<TerrainRecord*>& terrain, const RenderBuckets& buckets,
                      std::initializer_list<int> types);
  void CreateScaledZBuffer();
  void DrawStencilShadows();
  void DrawMaterialBloom();
  void DrawLightLayers();
  // Lights wholly beyond the near plane first.
  static void RenderLightsBeyondNearPlaneFirst(RenderEffect& layers, const vec<LightEntry*>& entries);
  void DrawMaterialRows();
  void DrawTerrainRow(int index, const vec<TerrainRecord*>& records, Entity* directional);
  void DrawDecorationRow(int index, int pass, bool setup, bool detail);
  void DrawParticleRows();
  // Steps of the reflection and refraction passes.
  void BeginPassState(int target, int cullMode);
  void EndPassState();
  void TargetPassColour(int target);
  void FinishPassTarget(int target);
  void DrawPassDepth(const char* event, const vec<TerrainRecord*>& terrain, const RenderBuckets& buckets,
                     std::initializer_list<int> types, int extraTarget);
  // entries: null draws none.
  void DrawPassLights(const char* event, int pass, const vec<LightEntry*>* entries, bool beyondNearPlaneFirst);
  void DrawReflectionSky();
  struct MaterialPass {
    int pass;
    std::initializer_list<int> types;
  };
  void DrawPassMaterials(const char* event, const RenderBuckets& buckets, std::initializer_list<MaterialPass> passes);

  int effectMain;
  int effectWetSurface;
  int effectTerrain;
  int effectFalloff;
  DeferredLightManager* lightManager;
  GfxViewport scaledViewport;
  GfxViewport passViewport;  // the reflection's or refraction's target
  uint8_t needsReflection;
  uint8_t hasWater;
  vec<LightEntry*> refractionLights;
  RenderBuckets refractionBuckets;
  vec<TerrainRecord*> refractionTerrain;  // the main view's records
  // The colour rows' share of the two above, owned (terrain) and refilled
  // every frame the rows are scissored.
  vec<TerrainRecord*> refractionColourTerrain;
  RenderBuckets refractionColourBuckets;
};
