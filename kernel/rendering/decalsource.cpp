/*
 * Holds the one installed decal source without owning it; replacing it deletes nothing.
 */
#include "kernel/rendering/decalsource.h"

namespace {
DecalSource* g_decalSource = nullptr;
}

DecalSource* GetDecalSource() { return g_decalSource; }

DecalSource* SetDecalSource(DecalSource* source) {
  DecalSource* previous = g_decalSource;
  g_decalSource = source;
  return previous;
}
