#pragma once
// The reflection proxy nodes as the planar reflection sees them: each
// proxy's world matrix (its plane passes through the world position with
// the world Y axis as normal), its local bounding box and whether its back
// face is culled. The node class installs the source; while none is
// installed there are no proxies.
#include "libs/toolbox/aabb.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/vec.h"

struct ReflectionProxyInfo {
  Matrix44 world;
  AABB localBounds;
  bool backfaceCulled;
};

class ReflectionProxySource {
public:
  virtual ~ReflectionProxySource() {}
  // Appends every live proxy, in the order of the global list.
  virtual void CollectProxies(vec<ReflectionProxyInfo>& out) = 0;
};

ReflectionProxySource* GetReflectionProxySource();
ReflectionProxySource* SetReflectionProxySource(ReflectionProxySource* source);
