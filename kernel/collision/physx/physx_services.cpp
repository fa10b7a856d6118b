/*
 * Keeps the one installed scene link; setting returns the previous, so callers can restore it.
 */
#include "kernel/collision/physx/physx_services.h"

namespace Physics {

namespace {
SceneLink* g_link = nullptr;
}

SceneLink* GetSceneLink() { return g_link; }

SceneLink* SetSceneLink(SceneLink* link) {
  SceneLink* previous = g_link;
  g_link = link;
  return previous;
}

}  // namespace Physics
