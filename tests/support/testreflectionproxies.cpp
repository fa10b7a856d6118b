/*
 * Registers the reflection proxy type, makes the nodes' own source the active one, and builds
 * proxies that it owns in a list. The destructor deletes the nodes while their type is still
 * registered, then puts the previous source back before the types go.
 */
#include "tests/support/testreflectionproxies.h"

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/effects/reflectionproxynode.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/quat.h"

TestReflectionProxies::TestReflectionProxies() : m_previous(nullptr) {
  RegisterReflectionProxyNodeType();
  m_previous = SetReflectionProxySource(GetReflectionProxyNodeSource());
}

TestReflectionProxies::~TestReflectionProxies() {
  Clear();
  SetReflectionProxySource(m_previous);
  UnregisterReflectionProxyNodeType();
  UnregisterCollisionVolumeNodeTypes();
}

ReflectionProxyNode* TestReflectionProxies::Add(const Vector& position, const Vector& normal, float halfSize,
                                                bool backfaceCulled) {
  ReflectionProxyNode* proxy = CastToReflectionProxyNode(ReflectionProxyNode::s_type->CreateInstance(0));
  // Width and depth are full extents: a halfSize of 3 sets 6.
  proxy->SetWidth(2.0f * halfSize);
  proxy->SetDepth(2.0f * halfSize);
  proxy->SetBackfaceCulled(backfaceCulled);
  // The normal is normalized here, so it may have any length but zero.
  proxy->GetTransform().SetWorldPosAndOrient(
      position, Quat::FromRotationArc(Vector(0.0f, 1.0f, 0.0f), normal.GetNormalized()), 0);
  proxy->UpdateWorldTransform();
  m_proxies.push_back(proxy);
  return proxy;
}

void TestReflectionProxies::Clear() {
  // Pointers handed out by Add are invalid from here on.
  for (ReflectionProxyNode* proxy : m_proxies) DeleteEntity(proxy);
  m_proxies.clear();
}
