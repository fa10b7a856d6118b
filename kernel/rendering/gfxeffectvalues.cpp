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
