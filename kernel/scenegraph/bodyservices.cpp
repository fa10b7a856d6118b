/*
 * Holds the single installed physics service pointer, null until one is set; the setter hands back
 * the previous pointer.
 */
#include "kernel/scenegraph/bodyservices.h"

namespace {
SceneBodyPhysics* g_bodies = nullptr;
}  // namespace

SceneBodyPhysics* GetSceneBodyPhysics() { return g_bodies; }

SceneBodyPhysics* SetSceneBodyPhysics(SceneBodyPhysics* physics) {
  SceneBodyPhysics* previous = g_bodies;
  g_bodies = physics;
  return previous;
}
