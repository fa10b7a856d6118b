/*
 * Chooses the sectors a traversal gets graph handles on and has the graph context make and release
 * those handles. The sector strategies fill an id array in StartGraph through CollectBox, and
 * BuildGroup turns those ids into handles, at once or in a later offer or rebuild, so the ids and
 * m_count must stay intact until ReleaseGraphs. Init has to run before StartGraph because it
 * allocates the arrays. Switching to a larger graph goes through OfferLargerGraph,
 * IsLargerGraphReady and TakeLargerGraph, in that order. The flat strategy uses no sectors and
 * clones the path finder's current graph instead.
 */
#include "kernel/ai/wayfind/hierarchical/handlestrategies.h"

#include <algorithm>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"

namespace Nav {

namespace {

// The highest grade of GetLoadPressure.
const int32_t kMaxPressure = 4;

// Null is the normal result for n of 0, so callers must test n together with the pointer to
// recognise a failed allocation. At the 4096 entries ReadParam allows, an int32_t array takes
// 16384 bytes, far from overflowing the 32-bit size.
template <class T>
T* AllocateArray(uint32_t n) {
  return n ? static_cast<T*>(Allocate(static_cast<uint32_t>(sizeof(T) * n))) : nullptr;
}

}  // namespace

bool IHierarchicalTraversalHandleStrategy::Init(CData* node) {
  if (node) {
    for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
      CData* child = node->GetChild(i);
      if (KeysEqual(child->GetKey(), "Class")) continue;
      if (!ReadParam(child)) return false;
    }
  }
  // This also runs for a null node, so a strategy without parameters still gets its arrays.
  return CreateDefaultArrays();
}

// ---------------------------------------------------------------- flat

CHierarchicalFlatHandleStrategy::~CHierarchicalFlatHandleStrategy() { ReleaseGraphs(); }
IHierarchicalTraversalHandleStrategy* CHierarchicalFlatHandleStrategy::Create() {
  return new CHierarchicalFlatHandleStrategy();
}
const IHierarchicalTraversalHandleStrategyClass* CHierarchicalFlatHandleStrategy::GetClass() const {
  return &g_CHierarchicalFlatHandleStrategyRecord;
}

// The box, kind and level are ignored. The old copy is released first because m_copy is about to
// be overwritten and holds the only pointer kept here.
CGraphHandle* CHierarchicalFlatHandleStrategy::StartGraph(const CVector&, const CVector&, int32_t, uint32_t) {
  ReleaseGraphs();
  CGraphHandle* current = m_pathFinder ? m_pathFinder->GetCurrentGraph() : nullptr;
  if (!current || !current->context) return nullptr;
  m_copy = current->context->CloneGraphHandle(current);
  return m_copy;
}

// The handle goes back through its own context, the one that cloned it, and not through m_context.
// Clearing m_copy makes a second call harmless, which matters because StartGraph and the
// destructor both call this.
void CHierarchicalFlatHandleStrategy::ReleaseGraphs() {
  if (m_copy && m_copy->context) m_copy->context->ReleaseGraphHandle(m_copy);
  m_copy = nullptr;
}

// ---------------------------------------------------------------- sectors

CHierarchicalSectorHandleStrategy::CHierarchicalSectorHandleStrategy()
    : m_sectorIds(nullptr), m_count(0), m_maxGraphCount(0), m_minHandleValidity(0.2f), m_current(nullptr) {}

CHierarchicalSectorHandleStrategy::~CHierarchicalSectorHandleStrategy() { Free(m_sectorIds); }

bool CHierarchicalSectorHandleStrategy::ReadParam(CData* child) {
  const char* key = child->GetKey();
  const char* value = child->GetValue();
  if (KeysEqual(key, "MaxGraphCount")) {
    const int32_t n = ParseInteger(value);
    // The count sizes the arrays: negative and absurd counts are refused.
    return value && n >= 0 && n <= kMaxGraphCountLimit && ResizeArrays(static_cast<uint32_t>(n));
  }
  if (KeysEqual(key, "MinHandleValidity")) {
    m_minHandleValidity = static_cast<float>(ParseReal(value));
    return true;
  }
  return false;
}

// Either field being set means a parameter has already sized the arrays. MaxGraphCount 0 leaves
// both empty, so it ends up with the default 16 entries too.
bool CHierarchicalSectorHandleStrategy::CreateDefaultArrays() {
  return m_sectorIds || m_maxGraphCount ? true : ResizeArrays(kDefaultMaxGraphCount);
}

// The new array is allocated before the old one is freed, so a failure leaves the ids and their
// capacity as they were. On success the old ids are gone, hence the reset of m_count.
bool CHierarchicalSectorHandleStrategy::ResizeArrays(uint32_t n) {
  int32_t* ids = AllocateArray<int32_t>(n);
  if (n && !ids) return false;
  Free(m_sectorIds);
  m_sectorIds = ids;
  m_maxGraphCount = n;
  m_count = 0;
  return true;
}

// The count is cleared before the early return, so a failed collection cannot leave ids of an
// earlier box in use. m_maxGraphCount goes along as the capacity of the id array.
bool CHierarchicalSectorHandleStrategy::CollectBox(const CVector& min, const CVector& max, uint32_t level) {
  m_count = 0;
  if (!m_context || !m_sectorIds) return false;
  return m_context->CollectSectorsInBox(min, max, level, m_sectorIds, static_cast<int32_t>(m_maxGraphCount), &m_count,
                                        false);
}

// Sectors for which no handle can be made are skipped without failing the group. The result is the
// last handle made: with three sectors where the second fails, it is the third one's. Each handle
// is created between BeginHandleGroup and EndHandleGroup, so no return may be added inside the
// loop.
CGraphHandle* CHierarchicalSectorHandleStrategy::BuildGroup(const bool* take, int32_t kind) {
  if (!m_context) return nullptr;
  CGraphHandle* head = nullptr;
  m_context->BeginHandleGroup();
  for (int32_t i = 0; i < m_count; ++i) {
    if (take && !take[i]) continue;
    CGraphHandle* made =
        m_context->CreateGraphHandle(static_cast<uint32_t>(m_sectorIds[i]), kind, m_minHandleValidity, false);
    if (made) head = made;
  }
  m_context->EndHandleGroup();
  return head;
}

// Takes the address of the member so that it is nulled together with the release; a stale pointer
// would be released again by the next ReleaseGraphs.
void CHierarchicalSectorHandleStrategy::ReleaseGraph(CGraphHandle** graph) {
  if (*graph && m_context) m_context->ReleaseGraphHandle(*graph);
  *graph = nullptr;
}

// ---------------------------------------------------------------- simple

IHierarchicalTraversalHandleStrategy* CHierarchicalSimpleHandleStrategy::Create() {
  return new CHierarchicalSimpleHandleStrategy();
}
const IHierarchicalTraversalHandleStrategyClass* CHierarchicalSimpleHandleStrategy::GetClass() const {
  return &g_CHierarchicalSimpleHandleStrategyRecord;
}

// CollectBox fails without a context, so m_context may be used after it. Load pressure of 3 or 4
// yields no graph at all, as this strategy has no smaller set to fall back on.
CGraphHandle* CHierarchicalSimpleHandleStrategy::StartGraph(const CVector& min, const CVector& max, int32_t kind,
                                                           uint32_t level) {
  if (m_current) ReleaseGraphs();
  if (!CollectBox(min, max, level)) return nullptr;
  if (m_context->GetLoadPressure(0, static_cast<uint32_t>(m_count)) > 2) return nullptr;
  m_current = BuildGroup(nullptr, kind);
  return m_current;
}

void CHierarchicalSimpleHandleStrategy::ReleaseGraphs() {
  ReleaseGraph(&m_current);
  m_count = 0;
}

// Releases only the handle and not through ReleaseGraphs, which would zero m_count and leave
// BuildGroup with no sectors. The ids of the last box are used again without a new search.
CGraphHandle* CHierarchicalSimpleHandleStrategy::RebuildGraph() {
  ReleaseGraph(&m_current);
  m_current = BuildGroup(nullptr, 2);
  return m_current;
}

// ---------------------------------------------------------------- increasing

CHierarchicalIncreasingHandleStrategy::~CHierarchicalIncreasingHandleStrategy() { ReleaseGraphs(); }
IHierarchicalTraversalHandleStrategy* CHierarchicalIncreasingHandleStrategy::Create() {
  return new CHierarchicalIncreasingHandleStrategy();
}
const IHierarchicalTraversalHandleStrategyClass* CHierarchicalIncreasingHandleStrategy::GetClass() const {
  return &g_CHierarchicalIncreasingHandleStrategyRecord;
}

// The collection's result is not tested because the first graph needs only the centre sector; the
// ids are kept for OfferLargerGraph. A box from x 2 to x 6 gives a centre at x 4. The state moves
// to kCentreGiven only once a handle exists, and the larger-graph calls depend on that.
CGraphHandle* CHierarchicalIncreasingHandleStrategy::StartGraph(const CVector& min, const CVector& max, int32_t kind,
                                                               uint32_t level) {
  if (m_current) ReleaseGraphs();
  CollectBox(min, max, level);
  m_kind = kind;
  if (!m_context) return nullptr;
  const CVector centre((min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f, (min.z + max.z) / 2.0f);
  m_centre = m_context->FindSectorAt(centre, level, false);
  if (m_centre < 0) return nullptr;
  m_current = m_context->CreateGraphHandle(static_cast<uint32_t>(m_centre), kind, m_minHandleValidity, false);
  if (!m_current) return nullptr;
  m_state = kCentreGiven;
  return m_current;
}

// With one sector or none in the box, a group would be no larger than the centre graph. Pressure
// of 3 or more turns the offer down without changing the state, so a later call can try again.
bool CHierarchicalIncreasingHandleStrategy::OfferLargerGraph() {
  if (m_state != kCentreGiven || m_count <= 1) return false;
  if (m_context->GetLoadPressure(0, static_cast<uint32_t>(m_count)) >= 3) return false;
  m_larger = BuildGroup(nullptr, m_kind);
  return m_larger != nullptr;
}

bool CHierarchicalIncreasingHandleStrategy::IsLargerGraphReady() {
  return m_state == kCentreGiven && m_larger && m_context->IsGraphReady(m_larger);
}

// Moving m_larger into m_current and nulling it leaves one owner, so ReleaseGraphs does not
// release the handle twice. The new state ends further offers and makes RebuildGraph cover the
// whole box.
CGraphHandle* CHierarchicalIncreasingHandleStrategy::TakeLargerGraph() {
  ReleaseGraph(&m_current);
  m_state = kLargerTaken;
  m_current = m_larger;
  m_larger = nullptr;
  return m_current;
}

void CHierarchicalIncreasingHandleStrategy::ReleaseGraphs() {
  ReleaseGraph(&m_current);
  ReleaseGraph(&m_larger);
  m_state = kNothing;
  m_count = 0;
}

// The state tells which set the lost graph covered: the centre sector alone, or every collected
// sector. In kNothing there is nothing to rebuild.
CGraphHandle* CHierarchicalIncreasingHandleStrategy::RebuildGraph() {
  if (m_state == kCentreGiven) {
    ReleaseGraph(&m_current);
    m_current = m_context->CreateGraphHandle(static_cast<uint32_t>(m_centre), 2, m_minHandleValidity, false);
    return m_current;
  }
  if (m_state == kLargerTaken) {
    ReleaseGraph(&m_current);
    m_current = BuildGroup(nullptr, 2);
    return m_current;
  }
  return nullptr;
}

// ---------------------------------------------------------------- opportunistic

CHierarchicalOpportunisticHandleStrategy::~CHierarchicalOpportunisticHandleStrategy() {
  ReleaseGraphs();
  FreeFlags();
}
IHierarchicalTraversalHandleStrategy* CHierarchicalOpportunisticHandleStrategy::Create() {
  return new CHierarchicalOpportunisticHandleStrategy();
}
const IHierarchicalTraversalHandleStrategyClass* CHierarchicalOpportunisticHandleStrategy::GetClass() const {
  return &g_CHierarchicalOpportunisticHandleStrategyRecord;
}

void CHierarchicalOpportunisticHandleStrategy::FreeFlags() {
  Free(m_used);
  Free(m_pending);
  Free(m_pressure);
  m_used = m_pending = nullptr;
  m_pressure = nullptr;
}

// Overrides the base version so that MaxGraphCount and the default size also reach the flag and
// pressure arrays. They are indexed in parallel with the ids and must have the same length.
bool CHierarchicalOpportunisticHandleStrategy::ResizeArrays(uint32_t n) {
  bool* used = AllocateArray<bool>(n);
  bool* pending = AllocateArray<bool>(n);
  int32_t* pressure = AllocateArray<int32_t>(n);
  if (n && (!used || !pending || !pressure)) {
    Free(used);
    Free(pending);
    Free(pressure);
    return false;
  }
  if (!CHierarchicalSectorHandleStrategy::ResizeArrays(n)) return false;
  FreeFlags();
  m_used = used;
  m_pending = pending;
  m_pressure = pressure;
  return true;
}

// A box without sectors and a missing context both leave m_count at 0, and testing it first keeps
// the pressure query from using a null context. Only pressure 4 is refused here. Every sector of
// the box is requested, whether or not it enters the first graph.
CGraphHandle* CHierarchicalOpportunisticHandleStrategy::StartGraph(const CVector& min, const CVector& max,
                                                                  int32_t kind, uint32_t level) {
  if (m_current || m_larger) ReleaseGraphs();
  m_kind = kind;
  CollectBox(min, max, level);
  if (m_count <= 0 || m_context->GetLoadPressure(0, static_cast<uint32_t>(m_count)) > 3) return nullptr;
  for (int32_t i = 0; i < m_count; ++i) m_context->RequestSector(static_cast<uint32_t>(m_sectorIds[i]));
  int32_t lowest = kMaxPressure;
  for (int32_t i = 0; i < m_count; ++i) {
    // The query names no sector: every sector records the same grade.
    m_pressure[i] = m_context->GetLoadPressure(0, 1);
    lowest = std::min(lowest, m_pressure[i]);
  }
  // The sectors at the minimum form the first set: if all record 2, lowest becomes 2 and all are
  // used. Old pending flags are cleared because they belong to the previous box.
  for (int32_t i = 0; i < m_count; ++i) {
    m_used[i] = m_pressure[i] == lowest;
    m_pending[i] = false;
  }
  m_current = BuildGroup(m_used, m_kind);
  return m_current;
}

bool CHierarchicalOpportunisticHandleStrategy::OfferLargerGraph() {
  if (m_count <= 0) return false;
  // One above the highest grade serves as a marker: if it is still 5 after the loop, every sector
  // is already used and there is nothing to add.
  int32_t lowest = kMaxPressure + 1;
  for (int32_t i = 0; i < m_count; ++i) {
    if (m_used[i]) continue;
    m_pressure[i] = m_context->GetLoadPressure(0, 1);
    lowest = std::min(lowest, m_pressure[i]);
  }
  if (lowest > kMaxPressure) return false;
  // Used sectors are included again because the larger graph replaces the current one and must not
  // lose ground it covers.
  for (int32_t i = 0; i < m_count; ++i) m_pending[i] = m_used[i] || m_pressure[i] == lowest;
  m_larger = BuildGroup(m_pending, m_kind);
  return true;
}

CGraphHandle* CHierarchicalOpportunisticHandleStrategy::BuildUsedOrPending(int32_t kind) {
  for (int32_t i = 0; i < m_count; ++i) m_pending[i] = m_pending[i] || m_used[i];
  return BuildGroup(m_pending, kind);
}

// A larger graph lost while waiting is replaced here by one of kind 2 on the same sectors, so
// polling this method can itself create handles.
bool CHierarchicalOpportunisticHandleStrategy::IsLargerGraphReady() {
  if (!m_larger) return false;
  if (m_context->IsGraphLost(m_larger)) {
    ReleaseGraph(&m_larger);
    m_larger = BuildUsedOrPending(2);
  }
  return m_larger && m_context->IsGraphReady(m_larger);
}

CGraphHandle* CHierarchicalOpportunisticHandleStrategy::TakeLargerGraph() {
  ReleaseGraph(&m_current);
  m_current = m_larger;
  m_larger = nullptr;
  // Pending sectors join the used ones, so that RebuildGraph covers the enlarged set and the next
  // offer considers only what remains.
  for (int32_t i = 0; i < m_count; ++i) {
    if (m_pending[i]) m_used[i] = true;
    m_pending[i] = false;
  }
  return m_current;
}

CGraphHandle* CHierarchicalOpportunisticHandleStrategy::RebuildGraph() {
  ReleaseGraph(&m_current);
  m_current = BuildGroup(m_used, 2);
  return m_current;
}

void CHierarchicalOpportunisticHandleStrategy::ReleaseGraphs() {
  ReleaseGraph(&m_current);
  ReleaseGraph(&m_larger);
  m_count = 0;
}

}  // namespace Nav
