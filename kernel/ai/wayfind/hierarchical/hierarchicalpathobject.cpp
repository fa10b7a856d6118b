#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobject.h"

#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobjectmanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"

namespace Nav {

namespace {

bool SameEdgeId(uint32_t a, uint32_t b) { return ((a ^ b) & 0x7FFFFFFFu) == 0; }

}  // namespace

CHierarchicalPathObject::CHierarchicalPathObject(const char* name, void* userData)
    : CEntity(name, userData),
      m_id(-1),
      m_active(false),
      m_edges(nullptr),
      m_maxLinkedEdges(0),
      m_manager(nullptr) {
  m_blocked.Clear();
  m_using.Clear();
}

CHierarchicalPathObject::~CHierarchicalPathObject() { Free(m_edges); }

bool CHierarchicalPathObject::SetMaxLinkedEdges(uint32_t count) {
  Free(m_edges);
  m_edges = nullptr;
  m_maxLinkedEdges = 0;
  if (count == 0) return true;
  m_edges = static_cast<CLinkedEdge*>(Allocate(count * static_cast<uint32_t>(sizeof(CLinkedEdge))));
  if (!m_edges) return false;
  for (uint32_t i = 0; i < count; ++i) m_edges[i] = CLinkedEdge{0, 0, nullptr, 0, nullptr, nullptr};
  m_maxLinkedEdges = count;
  return true;
}

uint32_t CHierarchicalPathObject::CountLinkedEdges() const {
  uint32_t count = 0;
  for (uint32_t i = 0; i < m_maxLinkedEdges; ++i)
    if (m_edges[i].sourceId != 0) ++count;
  return count;
}

CHierarchicalPathObjectManager* CHierarchicalPathObject::GetManager() {
  if (!m_manager) {
    CWorld* world = GetCurrentWorld();
    m_manager = world ? static_cast<CHierarchicalPathObjectManager*>(
                            world->GetService(&g_CHierarchicalPathObjectManagerRecord))
                      : nullptr;
  }
  return m_manager;
}

bool CHierarchicalPathObject::GetCost(CEntity*, const CVector&, const CVector&, IConstraint*, float*) { return false; }

bool CHierarchicalPathObject::GetCost(CEntity* entity, const CPointWrapper& from, const CPointWrapper& to,
                                      IConstraint* constraint, float* cost) {
  return GetCost(entity, from.GetPoint(), to.GetPoint(), constraint, cost);
}

bool CHierarchicalPathObject::IsBlockedFor(CEntity* entity) {
  CHierarchicalPathObjectManager* manager = GetManager();
  return !manager || manager->IsBlockedFor(this, entity);
}

namespace {

void NotifyPathObjectEntity(CEntity* entity) {
  CBrain* brain = entity ? entity->GetBrain() : nullptr;
  auto* finder =
      brain ? static_cast<CHierarchicalPathFinder*>(brain->GetService(&g_CHierarchicalPathFinderRecord)) : nullptr;
  if (finder) finder->RequestReplan();
}

}  // namespace

void CHierarchicalPathObject::NotifySet(const CEntitySet& set) {
  CHierarchicalPathObjectManager* manager = GetManager();
  if (!manager) return;
  for (int32_t slot = 0; slot < CHierarchicalPathObjectManager::kEntitySlots; ++slot)
    if (set.Test(slot)) NotifyPathObjectEntity(manager->GetEntityAtSlot(slot));
}

void CHierarchicalPathObject::NotifyEntities(CEntity* entity) {
  if (entity) {
    NotifyPathObjectEntity(entity);
    return;
  }
  CHierarchicalPathObjectManager* manager = GetManager();
  CWorld* world = GetCurrentWorld();
  CVarList<CEntity*>* entities = world ? world->GetEntityList() : nullptr;
  const int32_t count = entities ? static_cast<int32_t>(entities->GetCount()) : 0;
  for (int32_t slot = 0; manager && slot < count && slot < CHierarchicalPathObjectManager::kEntitySlots; ++slot)
    if (m_blocked.Test(slot) || m_using.Test(slot)) NotifyPathObjectEntity(manager->GetEntityAtSlot(slot));
}

void CHierarchicalPathObject::Open() {
  CHierarchicalPathObjectManager* manager = GetManager();
  if (!manager || manager->SetOpenFlag(this)) return;
  NotifySet(m_blocked);
}

void CHierarchicalPathObject::Close() {
  CHierarchicalPathObjectManager* manager = GetManager();
  if (!manager || manager->ClearOpenFlag(this)) return;
  NotifySet(m_using);
}

CHierarchicalPathObject::CLinkedEdge* CHierarchicalPathObject::FindLinkedEdge(
    uint32_t sourceId, uint32_t targetId, const CHierarchicalGraphManagerContext* context) {
  for (uint32_t i = 0; i < m_maxLinkedEdges; ++i) {
    CLinkedEdge& edge = m_edges[i];
    if (edge.sourceId != 0 && edge.context == context && SameEdgeId(edge.sourceId, sourceId) &&
        SameEdgeId(edge.targetId, targetId))
      return &edge;
  }
  return nullptr;
}

bool CHierarchicalPathObject::AddLinkedEdge(uint32_t sourceId, uint32_t targetId,
                                            CHierarchicalGraphManagerContext* context) {
  CLinkedEdge* existing = FindLinkedEdge(sourceId, targetId, context);
  if (existing) {
    ++existing->references;
    return true;
  }
  for (uint32_t i = 0; i < m_maxLinkedEdges; ++i) {
    if (m_edges[i].sourceId != 0) continue;
    m_edges[i] = CLinkedEdge{sourceId, targetId, context, 1, nullptr, nullptr};
    return true;
  }
  return false;
}

CHierarchicalPathObject* CHierarchicalPathObject::GetNextOnEdge(uint32_t sourceId, uint32_t targetId,
                                                                const CHierarchicalGraphManagerContext* context) {
  CLinkedEdge* edge = FindLinkedEdge(sourceId, targetId, context);
  return edge ? edge->next : nullptr;
}

bool CHierarchicalPathObject::AppendToEdgeChain(uint32_t sourceId, uint32_t targetId,
                                                CHierarchicalGraphManagerContext* context,
                                                CHierarchicalPathObject* other) {
  CHierarchicalPathObjectManager* manager = GetManager();
  // A chain longer than the pooled objects is cyclic: stop there.
  uint32_t bound = manager ? manager->CountPooledObjects() + 1 : 1u << 16;
  CHierarchicalPathObject* last = this;
  for (CHierarchicalPathObject* at = this; at && bound-- > 0;) {
    if (at == other) return true;
    last = at;
    at = at->GetNextOnEdge(sourceId, targetId, context);
  }
  CLinkedEdge* lastEdge = last->FindLinkedEdge(sourceId, targetId, context);
  CLinkedEdge* otherEdge = other ? other->FindLinkedEdge(sourceId, targetId, context) : nullptr;
  if (!lastEdge || !otherEdge) return false;
  lastEdge->next = other;
  otherEdge->previous = last;
  return false;
}

bool CHierarchicalPathObject::UnlinkEdge(uint32_t sourceId, uint32_t targetId,
                                         CHierarchicalGraphManagerContext* context, bool* empty, intptr_t* replacement,
                                         bool* wasHead, bool recursive) {
  CLinkedEdge* edge = FindLinkedEdge(sourceId, targetId, context);
  if (recursive && edge && edge->next && edge->next != this) {
    bool nextEmpty = false, nextHead = false;
    intptr_t nextReplacement = kKeepsObject;
    edge->next->UnlinkEdge(sourceId, targetId, context, &nextEmpty, &nextReplacement, &nextHead, false);
    edge = FindLinkedEdge(sourceId, targetId, context);
  }
  *wasHead = !edge || edge->previous == nullptr;
  if (!edge) {
    *replacement = kNoObject;
    *empty = CountLinkedEdges() == 0;
    return true;
  }
  if (edge->references > 1) {
    // Still linked: the edge keeps this object where it stands.
    --edge->references;
    *replacement = kKeepsObject;
  } else {
    CHierarchicalPathObject* previous = edge->previous;
    CHierarchicalPathObject* next = edge->next;
    // The chain closes over this object.
    if (previous) {
      CLinkedEdge* before = previous->FindLinkedEdge(sourceId, targetId, context);
      if (before) before->next = next;
    }
    if (next) {
      CLinkedEdge* after = next->FindLinkedEdge(sourceId, targetId, context);
      if (after) after->previous = previous;
    }
    *edge = CLinkedEdge{0, 0, nullptr, 0, nullptr, nullptr};
    if (previous) *replacement = kKeepsObject;
    else *replacement = next ? reinterpret_cast<intptr_t>(next) : kNoObject;
  }
  *empty = CountLinkedEdges() == 0;
  return true;
}

}  // namespace Nav
