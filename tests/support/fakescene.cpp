/*
 * Swaps fakes into the global scene services for the length of their lives. Each constructor keeps
 * the service it displaced and the destructor puts it back, so overlapping fakes must be destroyed
 * in reverse order of construction.
 */
#include "tests/support/fakescene.h"

#include "kernel/scenegraph/node.h"

FakeScene::FakeScene() : m_previous(SetCurrentScene(this)) {}

FakeScene::~FakeScene() { SetCurrentScene(m_previous); }

void FakeScene::RegisterNode(Node* node) {
  m_registerCalls.push_back(node);
  // A duplicate registration is logged, but StartUpdate runs only when the node newly enters the
  // set.
  if (!m_updateSet.insert(node).second) return;
  node->StartUpdate();
}

void FakeScene::UnregisterNode(Node* node) {
  m_unregisterCalls.push_back(node);
  if (m_updateSet.erase(node) == 0) return;
  node->StopUpdate();
}

FakeGraphicsDevice::FakeGraphicsDevice(int width, int height, float aspectRatio)
    : m_width(width), m_height(height), m_aspectRatio(aspectRatio), m_previous(SetSceneGraphicsDevice(this)) {}

FakeGraphicsDevice::~FakeGraphicsDevice() { SetSceneGraphicsDevice(m_previous); }

FakeRenderer::FakeRenderer() : m_previous(SetSceneRenderer(this)) {}

FakeRenderer::~FakeRenderer() { SetSceneRenderer(m_previous); }

FakeStreamingProbes::FakeStreamingProbes() : m_previous(SetSceneStreamingProbes(this)) {}

FakeStreamingProbes::~FakeStreamingProbes() { SetSceneStreamingProbes(m_previous); }
