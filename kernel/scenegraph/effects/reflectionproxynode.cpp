/*
 * Keeps a list of all live reflection proxies, which are collision boxes of fixed initial height,
 * and hands their data out through a source interface. Each node enters the list in its
 * constructor and leaves it in its destructor. CollectProxies walks the list and copies each
 * node's world matrix, local bounds and culling flag into a record, so a caller gets values as of
 * that moment and not the nodes themselves.
 */
#include "kernel/scenegraph/effects/reflectionproxynode.h"

#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"

EntityType* ReflectionProxyNode::s_type = nullptr;

namespace {

vec<ReflectionProxyNode*>& ProxyList() {
  static vec<ReflectionProxyNode*> list;
  return list;
}

class ReflectionProxyNodeSource : public ReflectionProxySource {
public:
  // Appends without clearing, so entries already in the caller's list stay.
  void CollectProxies(vec<ReflectionProxyInfo>& out) override {
    for (ReflectionProxyNode* proxy : ProxyList()) out.PushBack(proxy->GetInfo());
  }
};

ReflectionProxyNode* AsProxy(void* n) { return static_cast<ReflectionProxyNode*>(n); }
uint8_t GetBackfaceCulledThunk(void* n) { return AsProxy(n)->GetBackfaceCulled() ? 1 : 0; }
void SetBackfaceCulledThunk(void* n, uint8_t v) { AsProxy(n)->SetBackfaceCulled(v != 0); }

Entity* ReflectionProxyNodeFactory(int, EntityType* type) { return new ReflectionProxyNode(type); }

}  // namespace

ReflectionProxyNode::ReflectionProxyNode(EntityType* type) : CollisionBoxNode(type), m_backfaceCulled(false) {
  CreatePhysicsActors();
  SetHeight(kHeight);
  ProxyList().PushBack(this);
}

ReflectionProxyNode::~ReflectionProxyNode() {
  // The source calls GetInfo on each listed pointer, so a destroyed node must not remain here.
  vec<ReflectionProxyNode*>& list = ProxyList();
  for (int i = list.Count() - 1; i >= 0; --i)
    if (list[i] == this) list.Erase(i);
}

// The base class collects its instances first, then this node's height is taken out again. The
// order matters, as there would be nothing to remove before the base call.
void ReflectionProxyNode::CollectPropertyInstances(vec<ValueCell*>& list) {
  CollisionBoxNode::CollectPropertyInstances(list);
  const int id = GetPropertyId("height");
  if (id != -1) RemovePropertyInstances(id, this, list);
}

ReflectionProxyInfo ReflectionProxyNode::GetInfo() const {
  ReflectionProxyInfo info;
  info.world = GetWorldMatrix();
  // The bounds are in the volume's local space and go with the world matrix above. The volume must
  // exist by the time this is called.
  info.localBounds = m_volume->GetLocalBounds();
  info.backfaceCulled = m_backfaceCulled;
  return info;
}

const vec<ReflectionProxyNode*>& ReflectionProxyNode::GetList() { return ProxyList(); }

ReflectionProxyNode* CastToReflectionProxyNode(Entity* entity) {
  if (!entity || !ReflectionProxyNode::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(ReflectionProxyNode::s_type) ? static_cast<ReflectionProxyNode*>(entity)
                                                                   : nullptr;
}

EntityType* RegisterReflectionProxyNodeType() {
  if (ReflectionProxyNode::s_type) return ReflectionProxyNode::s_type;
  // The box type is the parent below, so it must be registered before its s_type is read.
  RegisterCollisionVolumeNodeTypes();
  // Builds the static list before the first node can be created.
  ProxyList();
  EntityType* type = new EntityType("ReflectionProxyNode", CollisionBoxNode::s_type);
  ReflectionProxyNode::s_type = type;
  type->SetFactory(ReflectionProxyNodeFactory);
  type->AddTruthProperty("backfaceCulled", GetBackfaceCulledThunk, "ReflectionProxyNode::GetBackfaceCulled",
                         SetBackfaceCulledThunk, "ReflectionProxyNode::SetBackfaceCulled",
                         "control=truth|category=Culling|caption=Backface culled", "bool");
  type->Finalize();
  return type;
}

void UnregisterReflectionProxyNodeType() {
  delete ReflectionProxyNode::s_type;
  ReflectionProxyNode::s_type = nullptr;
}

// Returns the same static object on each call, so the caller must not delete it.
ReflectionProxySource* GetReflectionProxyNodeSource() {
  static ReflectionProxyNodeSource source;
  return &source;
}
