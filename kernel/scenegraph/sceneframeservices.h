#pragma once
// What the scene's tick and render entry ask of subsystems that sit above
// the scene graph: physics, particles, movies, input, animated assets and
// the render algorithms. Each subsystem installs its implementation when it
// starts; while one is not installed its steps of the frame are skipped.
#include "libs/toolbox/aabb.h"
#include "libs/toolbox/vec.h"

class Entity;

// The physics system's part of the frame. TakeAllResults runs between the
// pre- and post-physics updaters (and in place of the updaters while a
// movie plays); StartFramePhysics runs at the end of the render entry and
// starts the next fixed steps as jobs. The world operations serve the load
// blocks.
class ScenePhysics {
public:
  virtual ~ScenePhysics() {}
  virtual void TakeAllResults() = 0;
  virtual void StartFramePhysics(float realDelta) = 0;
  virtual void SetWorldBox(const AABB& box) = 0;
  virtual void RebuildWorld() = 0;
};

class SceneParticles {
public:
  virtual ~SceneParticles() {}
  // This frame's render cameras (the scene's camera list).
  virtual void CollectRenderCameras(const vec<Entity*>& cameras) = 0;
  virtual void QueueFrameJob() = 0;
  virtual void WaitFrameJob() = 0;
};

// The active movie player.
class SceneMovie {
public:
  virtual ~SceneMovie() {}
  virtual bool IsActive() const = 0;
  virtual void CheckEnd() = 0;
  // The movie frame and its subtitles (the render entry runs the
  // post-processing pass after it).
  virtual void Draw() = 0;
};

// Input preparation before the updaters: the primary game controller and
// the sprites' mouse messages; debug annotation drawing.
class SceneInput {
public:
  virtual ~SceneInput() {}
  virtual void PrepareInput() = 0;
  virtual bool GetAnnotationDrawing() const = 0;
  virtual void SetAnnotationDrawing(bool on) = 0;
};

// The per-frame advance of animated model resources and texture sheets.
class SceneAnimatedAssets {
public:
  virtual ~SceneAnimatedAssets() {}
  virtual void AdvanceModelResources() = 0;
  virtual void AdvanceTextureSheets() = 0;
};

// The render algorithms the render entry drives.
class SceneRenderPasses {
public:
  virtual ~SceneRenderPasses() {}
  virtual bool IsLoadScreenActive() const = 0;
  // The camera the master render algorithm is forced to, or null.
  virtual Entity* GetForcedCamera() const = 0;
  virtual void SetCurrentCamera(Entity* camera, int index) = 0;
  // The water simulation passes (only while the game is not paused).
  virtual void RunWaterPasses() = 0;
  virtual void Begin2DFrame() = 0;
  virtual void PrepareAndRender() = 0;
  virtual void DrawImmediate() = 0;
  virtual void Draw2D() = 0;
  virtual void DrawCursor() = 0;
  virtual void DrawSafeArea() = 0;
  // After a movie frame was drawn: the post-processing pass of the camera
  // (the first of the camera list, or null) over the back buffer, then the
  // frame's pending skinning jobs end.
  virtual void PostProcessMovie(Entity* camera) = 0;
};

ScenePhysics* GetScenePhysics();
ScenePhysics* SetScenePhysics(ScenePhysics* physics);
SceneParticles* GetSceneParticles();
SceneParticles* SetSceneParticles(SceneParticles* particles);
SceneMovie* GetSceneMovie();
SceneMovie* SetSceneMovie(SceneMovie* movie);
SceneInput* GetSceneInput();
SceneInput* SetSceneInput(SceneInput* input);
SceneAnimatedAssets* GetSceneAnimatedAssets();
SceneAnimatedAssets* SetSceneAnimatedAssets(SceneAnimatedAssets* assets);
SceneRenderPasses* GetSceneRenderPasses();
SceneRenderPasses* SetSceneRenderPasses(SceneRenderPasses* passes);
