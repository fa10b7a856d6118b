#pragma once
// A playing scene with one game camera at (0, 0, -20) looking along +z, the
// annotator type and its program-wide node set up on the current graphics
// device (made here, recording, when none exists). Clocks are set through
// the script kit.
#include <memory>

#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/periphery/annotator.h"
#include "kernel/scenegraph/scenenode.h"
#include "libs/adapter/dx9/gfx.h"
#include "tests/support/fakescene.h"
#include "tests/support/scriptkit.h"

class AnnotatorWorld {
public:
  AnnotatorWorld();
  ~AnnotatorWorld();

  // Both clocks (seconds).
  void SetClocks(float realSeconds, float gameSeconds);
  // The view-projection of the camera into the device's transforms, as the
  // renderer sets it before its passes.
  void ApplyCameraView();

  ScriptKit kit;
  FakeGraphicsDevice display{64, 64, 1.0f};
  Gfx* ownDevice = nullptr;
  SceneNode* scene = nullptr;
  Camera* camera = nullptr;
  Annotator* annotator = nullptr;
};
