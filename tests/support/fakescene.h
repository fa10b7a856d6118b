#pragma once
// Recording stand-ins for what scene nodes call outside the node classes:
// the current scene (update set, play mode, frame clock, pivot tree), the
// graphics device and the renderer. Each installs itself while alive and
// answers what the test set; it records what it was asked.
#include <set>
#include <utility>
#include <vector>

#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/sceneoutputs.h"

class FakeScene : public SceneServices {
public:
  FakeScene();
  ~FakeScene() override;

  Node* GetSceneRoot() override { return m_root; }
  void RegisterNode(Node* node) override;
  void UnregisterNode(Node* node) override;
  int GetPlayMode() const override { return m_playMode; }
  void UseRealtimeClock(bool realtime) override { m_clockCalls.push_back(realtime); }
  SpatialTree<PivotNode>* GetPivotTree() override { return m_hasTree ? &m_tree : nullptr; }
  SpatialTree<SceneOccluder>* GetOccluderTree() override { return m_hasTree ? &m_occluderTree : nullptr; }

  bool IsRegistered(Node* node) const { return m_updateSet.count(node) != 0; }

  Node* m_root = nullptr;
  int m_playMode = 1;
  bool m_hasTree = true;
  SpatialTree<PivotNode> m_tree;
  SpatialTree<SceneOccluder> m_occluderTree;
  std::set<Node*> m_updateSet;
  std::vector<Node*> m_registerCalls;
  std::vector<Node*> m_unregisterCalls;
  std::vector<bool> m_clockCalls;

private:
  SceneServices* m_previous;
};

class FakeGraphicsDevice : public SceneGraphicsDevice {
public:
  FakeGraphicsDevice(int width, int height, float aspectRatio);
  ~FakeGraphicsDevice() override;

  int GetBackBufferWidth() const override { return m_width; }
  int GetBackBufferHeight() const override { return m_height; }
  float GetAspectRatio() const override { return m_aspectRatio; }

  int m_width;
  int m_height;
  float m_aspectRatio;

private:
  SceneGraphicsDevice* m_previous;
};

class FakeRenderer : public SceneRenderer {
public:
  FakeRenderer();
  ~FakeRenderer() override;

  Matrix44 GetViewProjection() const override {
    ++m_viewProjectionReads;
    return m_viewProjection;
  }

  Matrix44 GetViewMatrix() const override { return m_view; }
  float GetFieldOfView() const override { return m_fieldOfView; }

  Matrix44 m_viewProjection;
  mutable int m_viewProjectionReads = 0;
  Matrix44 m_view;
  float m_fieldOfView = 60.0f;

private:
  SceneRenderer* m_previous;
};

// Records what cameras set on the streaming probes they drive.
class FakeStreamingProbes : public SceneStreamingProbes {
public:
  FakeStreamingProbes();
  ~FakeStreamingProbes() override;

  void SetSector1FarClip(Entity* probe, float farClip) override { m_farClips.emplace_back(probe, farClip); }
  void SetSector1FOV(Entity* probe, float fov) override { m_fovs.emplace_back(probe, fov); }

  std::vector<std::pair<Entity*, float>> m_farClips;
  std::vector<std::pair<Entity*, float>> m_fovs;

private:
  SceneStreamingProbes* m_previous;
};
