/*
 * Keeps the installed frame as a plain pointer that it never deletes, and reads the clock through
 * it at each call.
 */
#include "kernel/scenegraph/sceneframe.h"

namespace {
SceneFrame* g_frame = nullptr;
}  // namespace

SceneFrame* GetSceneFrame() { return g_frame; }

SceneFrame* SetSceneFrame(SceneFrame* frame) {
  SceneFrame* previous = g_frame;
  g_frame = frame;
  return previous;
}

float GetSceneCurrentTime() { return g_frame ? g_frame->GetCurrentTime() : 0.0f; }
float GetSceneCurrentDelta() { return g_frame ? g_frame->GetCurrentDelta() : 0.0f; }
