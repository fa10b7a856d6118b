#pragma once
// Stands in for the reflection proxy nodes until they exist: the proxies a
// test lists, handed out in that order; counts how often the list was read.
// Installs itself for its lifetime.
#include <vector>

#include "kernel/rendering/reflectionproxysource.h"

class FakeReflectionProxies : public ReflectionProxySource {
public:
  FakeReflectionProxies();
  ~FakeReflectionProxies() override;
  void CollectProxies(vec<ReflectionProxyInfo>& out) override;
  // A proxy whose plane passes through position with the world Y axis
  // turned onto normal; local box +-halfSize in x and z, flat in y.
  void Add(const Vector& position, const Vector& normal, float halfSize, bool backfaceCulled);

  std::vector<ReflectionProxyInfo> proxies;
  int reads = 0;

private:
  ReflectionProxySource* m_previous;
};
