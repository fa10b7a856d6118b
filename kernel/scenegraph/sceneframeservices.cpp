/*
 * Keeps one global pointer per subsystem, null until its setter runs. Each setter returns the
 * pointer it replaced, so a caller can put it back later; neither the old nor the new object is
 * deleted here.
 */
#include "kernel/scenegraph/sceneframeservices.h"

namespace {

// Takes the slot by reference so that the global itself changes. The old value is saved before the
// store, or the caller would get the new one back.
template <typename T>
T* Swap(T*& slot, T* value) {
  T* previous = slot;
  slot = value;
  return previous;
}

ScenePhysics* g_physics = nullptr;
SceneParticles* g_particles = nullptr;
SceneMovie* g_movie = nullptr;
SceneInput* g_input = nullptr;
SceneAnimatedAssets* g_assets = nullptr;
SceneRenderPasses* g_passes = nullptr;

}  // namespace

ScenePhysics* GetScenePhysics() { return g_physics; }
ScenePhysics* SetScenePhysics(ScenePhysics* physics) { return Swap(g_physics, physics); }
SceneParticles* GetSceneParticles() { return g_particles; }
SceneParticles* SetSceneParticles(SceneParticles* particles) { return Swap(g_particles, particles); }
SceneMovie* GetSceneMovie() { return g_movie; }
SceneMovie* SetSceneMovie(SceneMovie* movie) { return Swap(g_movie, movie); }
SceneInput* GetSceneInput() { return g_input; }
SceneInput* SetSceneInput(SceneInput* input) { return Swap(g_input, input); }
SceneAnimatedAssets* GetSceneAnimatedAssets() { return g_assets; }
SceneAnimatedAssets* SetSceneAnimatedAssets(SceneAnimatedAssets* assets) { return Swap(g_assets, assets); }
SceneRenderPasses* GetSceneRenderPasses() { return g_passes; }
SceneRenderPasses* SetSceneRenderPasses(SceneRenderPasses* passes) { return Swap(g_passes, passes); }
