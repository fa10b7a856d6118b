#include "kernel/scenegraph/scene.h"

namespace {
SceneServices* g_currentScene = nullptr;
}

SceneServices* GetCurrentScene() { return g_currentScene; }

SceneServices* SetCurrentScene(SceneServices* scene) {
  SceneServices* previous = g_currentScene;
  g_currentScene = scene;
  return previous;
}
