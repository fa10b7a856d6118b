#pragma once
// The values the renderer reads of the active GFX-effect node: the first
// enabled and active GFXEffect node of the global list, chosen by the master
// render algorithm for each view. The node class installs the source; while
// none is installed, or it finds no active node, every reader uses its
// built-in defaults.
#include "libs/toolbox/vector.h"

class Entity;
class TextureBuffer;

struct GfxEffectValues {
  bool fog;
  float fogBegin, fogEnd;
  Vector4 fogColor;
  float waterTileScale;
  float waterMaxDisplacement;
  // Light fades by distance from the eye, main view and reflection view.
  float globalLightFadeStart, globalLightFadeEnd;
  float reflectionLightFadeStart, reflectionLightFadeEnd;
  // Material bloom into the scaled target is biased towards the eye.
  float bloomSlopeBias, bloomDepthBias;
  // Scale of every model's reach and level-of-detail distances, and the
  // level-of-detail mode the models choose with.
  float globalGeometryLodFactor;
  int geometryLodMode;
  // Stencil shadows reach this far beyond a light's radius.
  float shadowMaxRange;
  // Post-processing: colour filters, edge-detect anti-aliasing, depth of
  // field, bloom and film noise. The defaults leave the picture as drawn.
  bool enableFilters = false;
  bool enableAA = false;
  float edgeDetectGradient = 0.0f;
  int edgeDetectCutoff = 0;
  bool edgeDetectVisualize = false;
  bool enableDOF = false;
  float focalDist = 0.0f, focalNearFallOff = 0.0f, focalFarFallOff = 0.0f, maxFocalBlur = 0.0f;
  float skyBoxBlur = 0.0f;
  float bloomWeight = 0.0f, bloomContrast = 0.0f, bloomBrightness = 0.0f;
  float brightness = 0.0f, saturation = 0.0f, contrast = 0.0f;
  Vector4 tintColor = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
  float tintPower = 0.0f;
  float gamma = 1.0f;
  // The noise texture's colour texture; null while it is not loaded.
  TextureBuffer* noiseTexture = nullptr;
  float noiseIntensity = 0.0f;
  // Scales every material's own shadow power.
  float globalShadowPower = 1.0f;
  // Shadow-map depth bias (slope-scaled and constant) and the stencil-shadow
  // blur's reach (x 2.5 texels; 0 leaves the buffer unblurred).
  float shadowSlopeBias = 1.0f;
  float shadowDepthBias = 0.00005f;
  float shadowBlurPower = 1.0f;
  // Forward materials: the lowest and highest level-of-detail level they
  // may take, and the factor on the distance they choose it by.
  int minMaterialLodLevel = 0;
  int maxMaterialLodLevel = 3;
  float globalMaterialLodFactor = 1.0f;
  // Planar reflection: the level-of-detail factor of the reflected models,
  // the reflected view's far distance, and whether proxies are compared by
  // distance in their plane alone (the height above it not counting).
  float globalReflectionLodFactor = 1.0f;
  float reflectionFarClipPlane = 1000.0f;
  bool compareReflectionProxiesIn2D = false;
  // The rain-drop simulation: its switch, steps a frame, drops a second,
  // damping, normal scale and the drop texture's colour texture (null while
  // not loaded).
  bool waterSimulationEnabled = false;
  int simulationStepsPerFrame = 2;
  int dropsPerSecond = 50;
  float viscosity = 0.25f;
  float waterNormalScale = 0.4f;
  TextureBuffer* waterDropTexture = nullptr;
  // The wave water: the wave texture's colour texture (null while not
  // loaded) and the three wave trains' shape.
  TextureBuffer* waterWaveTexture = nullptr;
  float waterWaveSpeed = 1.0f;
  float waterWaveSpeedVariance = 0.75f;
  float waterWaveDirectionSpread = 0.66f;
  float waterWaveSharpness = 0.2f;
  float waterWavePower = 1.0f;
  float waterWaveNormalScale = 1.0f;
};

// A GFX light fade at distance d: 1 without an end; a hard cut when start
// and end coincide; else linear from start to end.
float GetGfxLightFade(float start, float end, float d);

class GfxEffectSource {
public:
  virtual ~GfxEffectSource() {}
  // The active node's values, or null when no node is active.
  virtual const GfxEffectValues* FindActive() = 0;
  // The values of the given GFX-effect node (a camera's choice), or null
  // when it is no such node or not enabled and active.
  virtual const GfxEffectValues* FindNode(Entity* node) {
    (void)node;
    return nullptr;
  }
};

GfxEffectSource* GetGfxEffectSource();
GfxEffectSource* SetGfxEffectSource(GfxEffectSource* source);
