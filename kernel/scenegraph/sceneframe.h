#pragma once
// What animation and sequence nodes read of the scene's frame: the frame
// clock's current time and frame time (the scaled pair, or the real pair
// while a real-time node is updated) and the cameras the frame renders. The
// scene root installs its implementation while it exists; without one the
// time stands at 0, the frame time is 0 and there are no render cameras.
#include "libs/toolbox/vec.h"

class PivotNode;

class SceneFrame {
public:
  virtual ~SceneFrame() {}
  // Seconds.
  virtual float GetCurrentTime() const = 0;
  virtual float GetCurrentDelta() const = 0;
  // The current camera first, then the enabled additional cameras.
  virtual void CollectRenderCameras(vec<PivotNode*>& out) = 0;
};

SceneFrame* GetSceneFrame();
// Returns the previous one.
SceneFrame* SetSceneFrame(SceneFrame* frame);

// The frame clock's values through the installed frame, 0 without one.
float GetSceneCurrentTime();
float GetSceneCurrentDelta();
