#pragma once
// The values the renderer reads of the active GFX-effect node: the first
// enabled and active GFXEffect node of the global list, chosen by the master
// render algorithm for each view. The node class installs the source; while
// none is installed, or it finds no active node, every reader uses its
// built-in defaults.
#include "libs/toolbox/vector.h"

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
};

// A GFX light fade at distance d: 1 without an end; a hard cut when start
// and end coincide; else linear from start to end.
float GetGfxLightFade(float start, float end, float d);

class GfxEffectSource {
public:
  virtual ~GfxEffectSource() {}
  // The active node's values, or null when no node is active.
  virtual const GfxEffectValues* FindActive() = 0;
};

GfxEffectSource* GetGfxEffectSource();
GfxEffectSource* SetGfxEffectSource(GfxEffectSource* source);
