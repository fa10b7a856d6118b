#pragma once
// What the scene nodes read of the graphics device and of the renderer. The
// device and the rendering install their implementation when they start;
// until then the current one is null and the nodes take their defaults.
#include "libs/toolbox/matrix44.h"

class SceneGraphicsDevice {
public:
  virtual ~SceneGraphicsDevice() {}
  virtual int GetBackBufferWidth() const = 0;
  virtual int GetBackBufferHeight() const = 0;
  // Resolution width / height unless the screen aspect ratio was set.
  virtual float GetAspectRatio() const = 0;
};

class SceneRenderer {
public:
  virtual ~SceneRenderer() {}
  // The view-projection matrix of the view being rendered.
  virtual Matrix44 GetViewProjection() const = 0;
  // The view matrix of the current camera and its vertical field of view
  // in degrees.
  virtual Matrix44 GetViewMatrix() const = 0;
  virtual float GetFieldOfView() const = 0;
};

SceneGraphicsDevice* GetSceneGraphicsDevice();
SceneGraphicsDevice* SetSceneGraphicsDevice(SceneGraphicsDevice* device);
SceneRenderer* GetSceneRenderer();
SceneRenderer* SetSceneRenderer(SceneRenderer* renderer);
