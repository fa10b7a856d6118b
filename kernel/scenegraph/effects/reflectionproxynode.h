#pragma once
// A flat collision box (0.01 high) that stands for a reflecting plane:
// water, a polished floor. Every live proxy is in the global list in
// creation order; the planar reflection takes the nearest suitable one
// (through the ReflectionProxySource seam) and reflects the scene in the
// plane through its world position with its world Y axis as normal. A
// back-face-culled proxy only counts while the camera is above its plane.
// The box's height is fixed: it is neither edited nor saved.
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/rendering/reflectionproxysource.h"
#include "libs/toolbox/vec.h"

class ReflectionProxyNode : public CollisionBoxNode {
public:
  static EntityType* s_type;
  static constexpr float kHeight = 0.01f;

  explicit ReflectionProxyNode(EntityType* type);
  ~ReflectionProxyNode() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ReflectionProxyNode)); }
  // The box's list without its height.
  void CollectPropertyInstances(vec<ValueCell*>& list) override;

  bool GetBackfaceCulled() const { return m_backfaceCulled; }
  void SetBackfaceCulled(bool on) { m_backfaceCulled = on; }
  // World matrix, local box and culling as the planar reflection reads them.
  ReflectionProxyInfo GetInfo() const;

  static const vec<ReflectionProxyNode*>& GetList();

private:
  bool m_backfaceCulled;
};

ReflectionProxyNode* CastToReflectionProxyNode(Entity* entity);

// Registers the collision volume types first.
EntityType* RegisterReflectionProxyNodeType();
void UnregisterReflectionProxyNodeType();

// The planar reflection's view of the list.
ReflectionProxySource* GetReflectionProxyNodeSource();
