#pragma once
// Real reflection proxy nodes for the renderer's tests: registers the
// "ReflectionProxyNode" type (with the collision volume types) over the
// scene-graph types the test brought up, installs the nodes' seam for the
// planar reflection, and makes flat proxies where a test asks. Destroy it
// before the scene-graph types and the script registries go.
#include <vector>

#include "libs/toolbox/vector.h"

class ReflectionProxyNode;
class ReflectionProxySource;

class TestReflectionProxies {
public:
  TestReflectionProxies();
  ~TestReflectionProxies();
  TestReflectionProxies(const TestReflectionProxies&) = delete;
  TestReflectionProxies& operator=(const TestReflectionProxies&) = delete;

  // A proxy whose plane passes through position with its Y axis turned
  // onto normal; its box is 2 halfSize wide and deep.
  ReflectionProxyNode* Add(const Vector& position, const Vector& normal, float halfSize, bool backfaceCulled);
  // Deletes every proxy made.
  void Clear();

private:
  std::vector<ReflectionProxyNode*> m_proxies;
  ReflectionProxySource* m_previous;
};
