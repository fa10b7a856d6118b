/*
 * Installs itself as the scene frame, and appends the test's cameras to the caller's list,
 * counting requests.
 */
#include "tests/support/fakeanimsceneframe.h"

FakeSceneFrame::FakeSceneFrame() : m_previous(SetSceneFrame(this)) {}

FakeSceneFrame::~FakeSceneFrame() { SetSceneFrame(m_previous); }

void FakeSceneFrame::CollectRenderCameras(vec<PivotNode*>& out) {
  ++m_cameraRequests;
  for (PivotNode* camera : m_cameras) out.PushBack(camera);
}
