/*
 * Keeps a list of proxies a test builds from a plane and a size, and appends them to the caller's
 * list on request.
 */
#include "tests/support/fakereflectionproxies.h"

#include <cmath>

FakeReflectionProxies::FakeReflectionProxies() : m_previous(SetReflectionProxySource(this)) {}

FakeReflectionProxies::~FakeReflectionProxies() { SetReflectionProxySource(m_previous); }

void FakeReflectionProxies::CollectProxies(vec<ReflectionProxyInfo>& out) {
  ++reads;
  for (const ReflectionProxyInfo& proxy : proxies) out.PushBack(proxy);
}

void FakeReflectionProxies::Add(const Vector& position, const Vector& normal, float halfSize, bool backfaceCulled) {
  ReflectionProxyInfo proxy;
  // The look direction must not be parallel to the normal: (0, 0, 1) gives 1 > 0.9 and takes X,
  // while (0, 1, 0) takes Z.
  const Vector look = std::fabs(normal.z) > 0.9f * normal.Length() ? Vector(1, 0, 0) : Vector(0, 0, 1);
  proxy.world.MakeLookDirection(look, normal);
  proxy.world.SetTranslation(position);
  proxy.localBounds = AABB(Vector4(-halfSize, 0, -halfSize, 0), Vector4(halfSize, 0, halfSize, 0));
  proxy.backfaceCulled = backfaceCulled;
  proxies.push_back(proxy);
}
