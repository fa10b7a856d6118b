/*
 * Holds the two process-wide pointers through which device and renderer are reached; each setter
 * returns the pointer it replaced, so a caller can put it back, and deletes nothing.
 */
#include "kernel/scenegraph/sceneoutputs.h"

namespace {
SceneGraphicsDevice* g_device = nullptr;
SceneRenderer* g_renderer = nullptr;
}  // namespace

SceneGraphicsDevice* GetSceneGraphicsDevice() { return g_device; }

SceneGraphicsDevice* SetSceneGraphicsDevice(SceneGraphicsDevice* device) {
  SceneGraphicsDevice* previous = g_device;
  g_device = device;
  return previous;
}

SceneRenderer* GetSceneRenderer() { return g_renderer; }

SceneRenderer* SetSceneRenderer(SceneRenderer* renderer) {
  SceneRenderer* previous = g_renderer;
  g_renderer = renderer;
  return previous;
}
