/*
 * Holds the installed effect source without owning it, and computes the light fade.
 */
#include "kernel/rendering/gfxeffectvalues.h"

namespace {
GfxEffectSource* g_gfxEffectSource = nullptr;
}  // namespace

GfxEffectSource* GetGfxEffectSource() { return g_gfxEffectSource; }

GfxEffectSource* SetGfxEffectSource(GfxEffectSource* source) {
  GfxEffectSource* previous = g_gfxEffectSource;
  g_gfxEffectSource = source;
  return previous;
}

float GetGfxLightFade(float start, float end, float d) {
  if (end <= 0.0f) return 1.0f;
  if (end == start) return d <= start ? 1.0f : 0.0f;
  // Equal ends were handled above, as they would divide by zero. From 10 to 30, a d of 15 gives
  // 0.75.
  const float clamped = d < start ? start : (d > end ? end : d);
  return 1.0f - (clamped - start) / (end - start);
}
