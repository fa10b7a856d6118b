/*
 * Implements objects that sit on graph edges and decide whether and how entities pass them. Each
 * object keeps a table of the edges it is linked to; objects sharing an edge form a doubly linked
 * chain through those entries. The manager maps entities to slots, and the blocked and using sets,
 * indexed by slot, tell which path finders must replan when an object opens, closes or leaves an
 * edge. Leaving an edge first unlinks the object from the loaded graph data and then repoints the
 * path steps that used it. The dynamic variant also holds the graph sectors around its position
 * and listens for sectors being added.
 */
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobject.h"

#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hpfmodifier.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobjectmanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"

namespace Nav {

namespace {

// The top bit is ignored, so 0x80000005 and 5 name the same node: their xor is 0x80000000, which
// the mask turns into 0.
bool SameEdgeId(uint32_t a, uint32_t b) { return ((a ^ b) & 0x7FFFFFFFu) == 0; }

}  // namespace

// The object starts without room for edges; SetMaxLinkedEdges must succeed before AddLinkedEdge
// can store anything.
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

// Discards existing entries without closing the chains of neighbouring objects, so size the table
// before linking any edge. A count of 0 leaves it empty and still succeeds.
bool CHierarchicalPathObject::SetMaxLinkedEdges(uint32_t count) {
  Free(m_edges);
  m_edges = nullptr;
  m_maxLinkedEdges = 0;
  if (count == 0) return true;
  m_edges = static_cast<CLinkedEdge*>(Allocate(count * static_cast<uint32_t>(sizeof(CLinkedEdge))));
  if (!m_edges) return false;
  // A sourceId of 0 marks a free entry, a convention the searches and counts below depend on. Node
  // id 0 can therefore not serve as a source.
  for (uint32_t i = 0; i < count; ++i) m_edges[i] = CLinkedEdge{0, 0, nullptr, 0, nullptr, nullptr};
  // Set only once the array exists, so after a failed allocation the loops over the table run zero
  // times.
  m_maxLinkedEdges = count;
  return true;
}

// Counts distinct edges, not references: one edge linked three times counts once.
uint32_t CHierarchicalPathObject::CountLinkedEdges() const {
  uint32_t count = 0;
  for (uint32_t i = 0; i < m_maxLinkedEdges; ++i)
    if (m_edges[i].sourceId != 0) ++count;
  return count;
}

// Looked up on first use and then cached. A failed lookup is not remembered, so an object created
// before its world or manager finds it on a later call.
CHierarchicalPathObjectManager* CHierarchicalPathObject::GetManager() {
  if (!m_manager) {
    CWorld* world = GetCurrentWorld();
    m_manager = world ? static_cast<CHierarchicalPathObjectManager*>(
                            world->GetService(&g_CHierarchicalPathObjectManagerRecord))
                      : nullptr;
  }
  return m_manager;
}

// The default supplies no cost: it returns false and leaves *cost unwritten, so callers must look
// at the result first.
bool CHierarchicalPathObject::GetCost(CEntity*, const CVector&, const CVector&, IConstraint*, float*) { return false; }

bool CHierarchicalPathObject::GetCost(CEntity* entity, const CPointWrapper& from, const CPointWrapper& to,
                                      IConstraint* constraint, float* cost) {
  return GetCost(entity, from.GetPoint(), to.GetPoint(), constraint, cost);
}

bool CHierarchicalPathObject::IsPassageAllowed(CEntity*, int32_t, int32_t) { return true; }

bool CHierarchicalPathObject::IsReplanAllowed(CEntity*, int32_t, int32_t) { return true; }

bool CHierarchicalPathObject::CheckAccident(CEntity*, bool*) { return false; }

// The default gives no movement and returns false. It only reports through done whether the target
// lies within one metre, inclusive, of this object's own position, comparing squared distances.
bool CHierarchicalPathObject::MoveEntity(CEntity*, const CPointWrapper& target, CAction&, bool* done,
                                         CPointWrapper&, int32_t, int32_t) {
  const float reach = GetOneMeter();
  *done = PointSquaredDistance(target.GetPoint(), GetPosition()) <= reach * reach;
  return false;
}

// Without a manager the object counts as blocked for everyone.
bool CHierarchicalPathObject::IsBlockedFor(CEntity* entity) {
  CHierarchicalPathObjectManager* manager = GetManager();
  return !manager || manager->IsBlockedFor(this, entity);
}

namespace {

// Entities without a brain, or whose brain has no hierarchical path finder, are passed over. The
// others are only asked to replan; nothing is recomputed here.
void NotifyPathObjectEntity(CEntity* entity) {
  CBrain* brain = entity ? entity->GetBrain() : nullptr;
  auto* finder =
      brain ? static_cast<CHierarchicalPathFinder*>(brain->GetService(&g_CHierarchicalPathFinderRecord)) : nullptr;
  if (finder) finder->RequestReplan();
}

}  // namespace

// The sets store slot numbers, not entities, and the manager translates them. A slot without an
// entity is harmless, since the helper accepts null.
void CHierarchicalPathObject::NotifySet(const CEntitySet& set) {
  CHierarchicalPathObjectManager* manager = GetManager();
  if (!manager) return;
  for (int32_t slot = 0; slot < CHierarchicalPathObjectManager::kEntitySlots; ++slot)
    if (set.Test(slot)) NotifyPathObjectEntity(manager->GetEntityAtSlot(slot));
}

// With an entity, only that one is told. With null, everyone blocked by this object or using it is
// told, once each even when in both sets. The scan ends at the world's entity count or
// kEntitySlots, whichever is smaller.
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

// Tells the blocked entities, since a way that was closed to them may now be usable. When
// SetOpenFlag answers true, nobody is told.
void CHierarchicalPathObject::Open() {
  CHierarchicalPathObjectManager* manager = GetManager();
  if (!manager || manager->SetOpenFlag(this)) return;
  NotifySet(m_blocked);
}

// The counterpart of Open: it tells the entities using the object, whose present path leads
// through it. A true answer from ClearOpenFlag ends the call without notice.
void CHierarchicalPathObject::Close() {
  CHierarchicalPathObjectManager* manager = GetManager();
  if (!manager || manager->ClearOpenFlag(this)) return;
  NotifySet(m_using);
}

// Context and direction both count: the edge from 5 to 9 is not the edge from 9 to 5, and equal
// ids in another context name another edge. The pointer leads into m_edges and is invalid after
// SetMaxLinkedEdges.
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

// Linking the same edge again raises its reference count instead of using a second entry, so three
// loaded copies give one entry with 3 references. UnlinkEdge must be called as often to free it.
// False means that the table is full.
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

// Null means either that the object is last in the chain or that it is not linked to the edge at
// all.
CHierarchicalPathObject* CHierarchicalPathObject::GetNextOnEdge(uint32_t sourceId, uint32_t targetId,
                                                                const CHierarchicalGraphManagerContext* context) {
  CLinkedEdge* edge = FindLinkedEdge(sourceId, targetId, context);
  return edge ? edge->next : nullptr;
}

// Both objects need an entry for the edge beforehand, made by AddLinkedEdge. True means that the
// other object was already in the chain; false covers both a fresh append and a missing entry, so
// it is not a failure code.
bool CHierarchicalPathObject::AppendToEdgeChain(uint32_t sourceId, uint32_t targetId,
                                                CHierarchicalGraphManagerContext* context,
                                                CHierarchicalPathObject* other) {
  CHierarchicalPathObjectManager* manager = GetManager();
  // A chain longer than the pooled objects is cyclic: stop there.
  uint32_t bound = manager ? manager->CountPooledObjects() + 1 : 1u << 16;
  CHierarchicalPathObject* last = this;
  // Walks to the tail while looking for the other object, so nothing is chained twice. When the
  // loop runs out, last is the object to append to.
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

// Drops one reference and tells the caller what the edge should now refer to: kKeepsObject for no
// change, kNoObject for nothing, otherwise the pointer of the object that moves up. wasHead and
// empty describe this object's place in the chain and whether it has any edges left.
bool CHierarchicalPathObject::UnlinkEdge(uint32_t sourceId, uint32_t targetId,
                                         CHierarchicalGraphManagerContext* context, bool* empty, intptr_t* replacement,
                                         bool* wasHead, bool recursive) {
  CLinkedEdge* edge = FindLinkedEdge(sourceId, targetId, context);
  // The recursive form first takes a reference from the next object, one level deep only because
  // the inner call passes false. In a chain A, B, C with one reference each, A removes B, then
  // itself, and C becomes the replacement.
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
    // Both neighbours are read before the entry is cleared, as the clearing wipes the links.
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
    // Only the head's departure changes what the edge refers to. In a chain A, B, C, removing B
    // joins A to C and answers kKeepsObject, while removing A answers B.
    if (previous) *replacement = kKeepsObject;
    else *replacement = next ? reinterpret_cast<intptr_t>(next) : kNoObject;
  }
  *empty = CountLinkedEdges() == 0;
  return true;
}

// ---- leaving edges

void CHierarchicalPathObject::RepointUsersSteps(uint32_t sourceId, uint32_t targetId,
                                                CHierarchicalPathObject* replacement) {
  CHierarchicalPathObjectManager* manager = GetManager();
  if (!manager) return;
  for (int32_t slot = 0; slot < CHierarchicalPathObjectManager::kEntitySlots; ++slot) {
    if (!m_using.Test(slot)) continue;
    CEntity* entity = manager->GetEntityAtSlot(slot);
    CBrain* brain = entity ? entity->GetBrain() : nullptr;
    auto* finder =
        brain ? static_cast<CHierarchicalPathFinder*>(brain->GetService(&g_CHierarchicalPathFinderRecord)) : nullptr;
    // An empty path is skipped before its first node is read.
    if (!finder || finder->GetPathNodeCount() == 0) continue;
    // A step is a node with the one before it; the first node has none.
    const CHpfPathNode* before = finder->GetPathNodes();
    for (CHpfPathNode* node = finder->GetPathNodeAfter(before); node; node = finder->GetPathNodeAfter(node)) {
      // All three must match, so steps that use this object on another edge, or another object on
      // this edge, stay unchanged. A null replacement turns the step into one without an object.
      if (node->pathObject == this && SameEdgeId(static_cast<uint32_t>(before->nodeId), sourceId) &&
          SameEdgeId(static_cast<uint32_t>(node->nodeId), targetId))
        node->pathObject = replacement;
      before = node;
    }
  }
}

// Removes every reference to one edge, whatever their number. The order matters: remember the
// successor, unlink, tell the blocked entities, and last repoint the users' paths to that
// successor.
void CHierarchicalPathObject::DetachEdge(uint32_t sourceId, uint32_t targetId,
                                         CHierarchicalGraphManagerContext* context) {
  CHierarchicalPathObjectManager* manager = GetManager();
  if (!manager || !FindLinkedEdge(sourceId, targetId, context)) return;
  // Read now, because unlinking clears the entry that holds it.
  CHierarchicalPathObject* next = GetNextOnEdge(sourceId, targetId, context);
  CConcretePool* pool = context ? context->GetConcretePool() : nullptr;
  // Without a header the stride is 0. The scan of loaded slots is then skipped, and the loop after
  // it drops the references.
  const uint32_t stride =
      context && context->GetHeader() ? GraphDatabase::Word(context->GetHeader() + GraphDatabase::kHeaderEdgeStride) : 0;
  // Each loaded copy of the edge holds one reference.
  for (uint32_t s = 0; pool && stride && s < pool->GetSlotCount(); ++s) {
    CBaseSlot* slot = pool->GetSlot(s);
    // Slots that are not ready have no edges to visit here; references left over from them fall to
    // the loop after the scan.
    if (slot->state != CBaseSlot::kReady || !slot->GetEdges()) continue;
    uint8_t* edges = const_cast<uint8_t*>(slot->GetEdges());
    // The search for the entry ends the scan as soon as the last reference is gone, which spares
    // the remaining edges.
    for (uint32_t j = 0; j < slot->GetEdgeCount() && FindLinkedEdge(sourceId, targetId, context); ++j) {
      // Edges are stride bytes apart, and the offset is computed in 64 bits so that a large index
      // cannot wrap.
      uint8_t* edge = edges + static_cast<uint64_t>(j) * stride;
      uint32_t a = 0, b = 0;
      if (context->GetEdgeEndIds(slot, edge, &a, &b) && SameEdgeId(a, sourceId) && SameEdgeId(b, targetId))
        manager->DetachFromEdge(context, slot, edge, static_cast<uint32_t>(m_id));
    }
  }
  // References no loaded edge accounts for go as well.
  for (uint32_t guard = m_maxLinkedEdges + 1; guard > 0 && FindLinkedEdge(sourceId, targetId, context); --guard) {
    // No edge data is left to update, so the three results are discarded. Each pass drops one
    // reference, and the guard limits the passes to m_maxLinkedEdges + 1.
    bool empty = false, wasHead = false;
    intptr_t replacement = kNoObject;
    UnlinkEdge(sourceId, targetId, context, &empty, &replacement, &wasHead, false);
  }
  // The set must be cleared after the notice, since NotifySet reads it to find whom to tell.
  NotifySet(m_blocked);
  m_blocked.Clear();
  RepointUsersSteps(sourceId, targetId, next);
}

void CHierarchicalPathObject::UnlinkAll() {
  for (uint32_t i = 0; i < m_maxLinkedEdges; ++i) {
    // A copy, not a reference: DetachEdge clears this very entry while still using the ids passed
    // to it.
    const CLinkedEdge edge = m_edges[i];
    if (edge.sourceId != 0) DetachEdge(edge.sourceId, edge.targetId, edge.context);
  }
}

// ---- dynamic path objects

namespace {

// A plain function that fits the context's listener signature. The user pointer must be the same
// object given at registration, because add and remove are both called with this pair.
void DynamicPathObjectSectorAdded(CHierarchicalGraphManagerContext* context, CBaseSlot* slot, void* user) {
  static_cast<CHierarchicalDynamicPathObject*>(user)->OnContextSectorAdded(context, slot);
}

}  // namespace

CHierarchicalDynamicPathObject::CHierarchicalDynamicPathObject(const char* name, void* userData)
    : CHierarchicalPathObject(name, userData),
      m_sectorCount(0),
      m_graphManager(nullptr),
      m_context(nullptr),
      m_listening(false),
      m_position(0.0f, 0.0f, 0.0f),
      m_radius(0.0f),
      m_graph(nullptr) {
  for (int32_t& id : m_sectorIds) id = 0;
}

// The listener goes first, so no sector notice can reach an object that is being torn down. The
// context must still be alive here.
CHierarchicalDynamicPathObject::~CHierarchicalDynamicPathObject() {
  if (m_listening && m_context) m_context->RemoveSectorAddedListener(DynamicPathObjectSectorAdded, this);
  ReleaseSectors();
}

bool CHierarchicalDynamicPathObject::UpdateState() {
  UpdateSectors();
  return true;
}

// Only records the placement and binds the mesh link; sectors follow at the next UpdateState. On a
// change of context the old sectors are released before m_context is overwritten, as their handle
// must go back to the context that made it.
void CHierarchicalDynamicPathObject::SetPlacement(const CVector& position, float radius,
                                                  CHierarchicalGraphManagerContext* context) {
  if (context != m_context) ReleaseSectors();
  m_position = position;
  m_radius = radius;
  m_context = context;
  m_graphManager = context ? context->GetManager() : nullptr;
  GetMeshLink().Bind(context ? context->GetMultipleMeshesWrapper() : nullptr);
}

// Brings the held sectors in line with the present position and radius. It does nothing without a
// context, and leaves the handles alone while the sector list is unchanged.
void CHierarchicalDynamicPathObject::UpdateSectors() {
  if (!m_context) return;
  int32_t ids[kMaxSectors];
  int32_t count = 0;
  // Manual mode lists the loaded sectors only.
  const bool manual = m_context->IsManualMode();
  m_context->SetManualMode(true);
  // A failed collection counts as no sectors, so everything held before is released below.
  if (!m_context->CollectSectorsInRadius(m_position, m_radius, 0, ids, kMaxSectors, &count, false)) count = 0;
  // The mode belongs to the shared context, so the earlier value is restored whether or not the
  // collection succeeded.
  m_context->SetManualMode(manual);
  // The comparison depends on order: {3, 7} after {3, 7} changes nothing, while {7, 3} counts as a
  // new list and its handles are made again.
  bool same = count == m_sectorCount;
  for (int32_t k = 0; same && k < count; ++k) same = ids[k] == m_sectorIds[k];
  if (same) return;
  m_context->BeginHandleGroup();
  CGraphHandle* head = nullptr;
  for (int32_t k = 0; k < count; ++k) {
    CGraphHandle* made = m_context->CreateGraphHandle(static_cast<uint32_t>(ids[k]), 1, kSectorHoldTime, false);
    if (!head) head = made;
  }
  m_context->EndHandleGroup();
  // Released only after the new handles exist, so a sector in both lists is held throughout: going
  // from {3, 7} to {7, 9} never leaves 7 without a handle.
  if (m_graph) m_context->ReleaseGraphHandle(m_graph);
  m_graph = head;
  for (int32_t k = 0; k < count; ++k) m_sectorIds[k] = ids[k];
  m_sectorCount = count;
}

// Stale ids stay in m_sectorIds, but a count of 0 makes them meaningless. The next UpdateSectors
// that finds any sector therefore sees a difference and takes new handles.
void CHierarchicalDynamicPathObject::ReleaseSectors() {
  if (m_graph && m_context) m_context->ReleaseGraphHandle(m_graph);
  m_graph = nullptr;
  m_sectorCount = 0;
}

// The flag prevents a second registration and stores whether the first succeeded, so a refused one
// is tried again at the next Activate. OnActivated runs either way.
void CHierarchicalDynamicPathObject::Activate() {
  if (m_context && !m_listening) m_listening = m_context->AddSectorAddedListener(DynamicPathObjectSectorAdded, this);
  OnActivated();
}

// Held sectors are not released here; that happens on a change of context or in the destructor.
// The mesh link is unbound, and SetPlacement is what binds it again.
void CHierarchicalDynamicPathObject::Deactivate() {
  if (m_context && m_listening) m_context->RemoveSectorAddedListener(DynamicPathObjectSectorAdded, this);
  m_listening = false;
  GetMeshLink().Bind(nullptr);
  OnDeactivated();
}

// Passes on only sectors that overlap the cube around the object: position (10, 0, 5) and radius 2
// give corners (8, -2, 3) and (12, 2, 7). A sector touching just a corner of that cube counts too,
// though it lies beyond the radius.
void CHierarchicalDynamicPathObject::OnContextSectorAdded(CHierarchicalGraphManagerContext* context,
                                                         CBaseSlot* slot) {
  if (!context || !slot || !slot->record) return;
  const CVector reach(m_radius, m_radius, m_radius);
  CVector low, high;
  PointSubtract(m_position, reach, low);
  PointAdd(m_position, reach, high);
  if (context->RecordOverlapsBox(*slot->record, low, high))
    OnSectorAdded(context, slot->record->id);
}

}  // namespace Nav
