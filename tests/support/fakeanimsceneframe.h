#pragma once
// A stand-in for the scene root's frame clock and render-camera list: the
// test sets the current time, the frame time and the cameras; the frame
// records how often the cameras were asked for. Installs itself while alive.
#include <vector>

#include "kernel/scenegraph/sceneframe.h"

class FakeSceneFrame : public SceneFrame {
public:
  FakeSceneFrame();
  ~FakeSceneFrame() override;

  float GetCurrentTime() const override { return m_time; }
  float GetCurrentDelta() const override { return m_delta; }
  void CollectRenderCameras(vec<PivotNode*>& out) override;

  // Advances the time by delta and makes it the frame time.
  void Step(float delta) {
    m_delta = delta;
    m_time += delta;
  }

  float m_time = 0.0f;
  float m_delta = 0.0f;
  std::vector<PivotNode*> m_cameras;
  int m_cameraRequests = 0;

private:
  SceneFrame* m_previous;
};
