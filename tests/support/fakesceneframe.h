#pragma once
#include <functional>
// Recording stand-ins for the subsystems the scene's tick and render entry
// call (physics, particles, movie, input, animated assets, render passes)
// and injectable clocks. Each installs itself while alive and appends what
// it was asked to one shared journal, so tests can check the order of a
// frame across services.
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/scenegraph/sceneframeservices.h"

class Entity;

typedef std::vector<std::string> FrameJournal;

// The millisecond clock and the performance counter the scene reads.
class FakeSceneClocks {
public:
  FakeSceneClocks();
  ~FakeSceneClocks();
  static uint64_t s_ms;
  static int64_t s_counter;
  // Added to the counter after every reading (0: the counter stands).
  static int64_t s_counterStep;
  // Counter ticks per second.
  static const int64_t kFrequency = 1000000;
};

class FakeScenePhysics : public ScenePhysics {
public:
  explicit FakeScenePhysics(FrameJournal* journal);
  ~FakeScenePhysics() override;
  void TakeAllResults() override { m_journal->push_back("physics:TakeAllResults"); }
  void StartFramePhysics(float realDelta) override {
    m_journal->push_back("physics:StartFramePhysics");
    m_startDeltas.push_back(realDelta);
  }
  void SetWorldBox(const AABB& box) override {
    m_journal->push_back("physics:SetWorldBox");
    m_worldBoxes.push_back(box);
  }
  void RebuildWorld() override { m_journal->push_back("physics:RebuildWorld"); }
  std::vector<float> m_startDeltas;
  std::vector<AABB> m_worldBoxes;

private:
  FrameJournal* m_journal;
  ScenePhysics* m_previous;
};

class FakeSceneParticles : public SceneParticles {
public:
  explicit FakeSceneParticles(FrameJournal* journal);
  ~FakeSceneParticles() override;
  void CollectRenderCameras(const vec<Entity*>& cameras) override;
  void QueueFrameJob() override { m_journal->push_back("particles:Queue"); }
  void WaitFrameJob() override { m_journal->push_back("particles:Wait"); }
  std::vector<std::vector<Entity*>> m_cameraLists;

private:
  FrameJournal* m_journal;
  SceneParticles* m_previous;
};

class FakeSceneMovie : public SceneMovie {
public:
  explicit FakeSceneMovie(FrameJournal* journal);
  ~FakeSceneMovie() override;
  bool IsActive() const override { return m_active; }
  void CheckEnd() override { m_journal->push_back("movie:CheckEnd"); }
  void Draw() override {
    m_journal->push_back("movie:Draw");
    if (m_onDraw) m_onDraw();
  }
  bool m_active = false;
  // What the movie does as it draws (a test's look at the device), if set.
  std::function<void()> m_onDraw;

private:
  FrameJournal* m_journal;
  SceneMovie* m_previous;
};

class FakeSceneInput : public SceneInput {
public:
  explicit FakeSceneInput(FrameJournal* journal);
  ~FakeSceneInput() override;
  void PrepareInput() override { m_journal->push_back("input:Prepare"); }
  bool GetAnnotationDrawing() const override { return m_annotations; }
  void SetAnnotationDrawing(bool on) override {
    m_journal->push_back(on ? "input:Annotations on" : "input:Annotations off");
    m_annotations = on;
  }
  bool m_annotations = true;

private:
  FrameJournal* m_journal;
  SceneInput* m_previous;
};

class FakeSceneAnimatedAssets : public SceneAnimatedAssets {
public:
  explicit FakeSceneAnimatedAssets(FrameJournal* journal);
  ~FakeSceneAnimatedAssets() override;
  void AdvanceModelResources() override { m_journal->push_back("assets:Models"); }
  void AdvanceTextureSheets() override { m_journal->push_back("assets:Sheets"); }

private:
  FrameJournal* m_journal;
  SceneAnimatedAssets* m_previous;
};

class FakeSceneRenderPasses : public SceneRenderPasses {
public:
  explicit FakeSceneRenderPasses(FrameJournal* journal);
  ~FakeSceneRenderPasses() override;
  bool IsLoadScreenActive() const override { return m_loadScreen; }
  Entity* GetForcedCamera() const override { return m_forcedCamera; }
  void SetCurrentCamera(Entity* camera, int index) override;
  void RunWaterPasses() override { m_journal->push_back("render:Water"); }
  void Begin2DFrame() override { m_journal->push_back("render:Begin2D"); }
  void PrepareAndRender() override { m_journal->push_back("render:PrepareAndRender"); }
  void DrawImmediate() override { m_journal->push_back("render:Immediate"); }
  void Draw2D() override { m_journal->push_back("render:Draw2D"); }
  void DrawCursor() override { m_journal->push_back("render:Cursor"); }
  void DrawSafeArea() override { m_journal->push_back("render:SafeArea"); }
  void PostProcessMovie(Entity* camera) override;
  bool m_loadScreen = false;
  Entity* m_forcedCamera = nullptr;
  std::vector<Entity*> m_currentCameras;
  std::vector<Entity*> m_postProcessedCameras;

private:
  FrameJournal* m_journal;
  SceneRenderPasses* m_previous;
};
