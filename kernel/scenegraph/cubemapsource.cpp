/*
 * Holds the installed cube-map source and forwards nearest-map queries to it; SetCubeMapSource
 * returns the displaced source and deletes nothing.
 */
#include "kernel/scenegraph/cubemapsource.h"

namespace {
CubeMapSource* g_cubeMapSource = nullptr;
}

CubeMapSource* GetCubeMapSource() { return g_cubeMapSource; }

CubeMapSource* SetCubeMapSource(CubeMapSource* source) {
  CubeMapSource* previous = g_cubeMapSource;
  g_cubeMapSource = source;
  return previous;
}

TextureBuffer* FindNearestCubeMap(const Vector& position) {
  return g_cubeMapSource ? g_cubeMapSource->FindNearest(position) : nullptr;
}
