#pragma once
// A real scene root over the script-type test kit: the registries, the
// scene-graph types, the FrameWatcher script, recording frame services and
// injected clocks. Nodes made with MakeNode hang below the scene and go
// with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "tests/support/fakesceneframe.h"
#include "tests/kernel/scenegraph/framewatcher_qrx.h"
#include "tests/support/scriptkit.h"

// A node that wants updates and writes "<name>:update" (with the frame time
// it saw) into the journal.
class FrameTestNode : public Node {
public:
  explicit FrameTestNode(EntityType* type) : Node(type) {}
  ~FrameTestNode() override;
  bool WantsUpdate() const override { return true; }
  bool UpdatesAfterMidFrame() const override { return m_afterMidFrame; }
  bool UpdatesWhenStopped() const override { return m_whenStopped; }
  void Update() override;
  void OnUpdateStart() override;
  void OnUpdateStop() override;
  void OnScenePlay() override;

  bool m_afterMidFrame = true;
  bool m_whenStopped = false;
  std::vector<float> m_deltas;
  // Disabled by this node's next update (null: none).
  Node* m_disableOnUpdate = nullptr;
  static FrameJournal* s_journal;
  static EntityType* s_type;
};

class SceneRootFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // A FrameWatcher node named name below parent (the scene when null).
  Node* MakeWatcher(const char* name, Node* parent = nullptr);
  FrameTestNode* MakeUpdater(const char* name, bool afterMidFrame, bool whenStopped, Node* parent = nullptr);
  // Advances the millisecond clock, then ticks.
  void TickAfter(uint64_t ms);
  // Journal entries that start with prefix, in order.
  std::vector<std::string> Entries(const std::string& prefix) const;
  void ClearJournal() { m_journal.clear(); }

  ScriptKit* m_kit = nullptr;
  SceneNode* m_scene = nullptr;
  // One journal for the fakes and the scripts, in call order.
  FrameJournal& m_journal = FrameWatcherJournal();
  FakeSceneClocks* m_clocks = nullptr;
  FakeScenePhysics* m_physics = nullptr;
  FakeSceneParticles* m_particles = nullptr;
  FakeSceneMovie* m_movie = nullptr;
  FakeSceneInput* m_input = nullptr;
  FakeSceneAnimatedAssets* m_assets = nullptr;
};
