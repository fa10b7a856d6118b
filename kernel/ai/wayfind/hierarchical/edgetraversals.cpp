/*
 * Spreads through a graph edge by edge, and on top of that looks for a pair of points that all
 * dangers judge in opposite ways, one seen and one hidden. A single record array is both queue and
 * history: records before m_next have been taken, those from m_next up to m_count wait. StepEdge
 * takes the record at m_next, queues the edges leaving its far end and makes its own edge current;
 * EvaluateEdge then judges that current edge. Both work through the context's graph handle, whose
 * current node and edge change with each selection.
 */
#include "kernel/ai/wayfind/hierarchical/edgetraversals.h"

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/graphdatabase.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"

namespace Nav {

namespace {

CVector NodePositionAt(const uint8_t* node) {
  const uint8_t* at = node + GraphDatabase::kNodePosition;
  return CVector(GraphDatabase::Real(at), GraphDatabase::Real(at + 4), GraphDatabase::Real(at + 8));
}

template <class T>
bool ReplaceArray(T** array, uint32_t* capacity, uint32_t n) {
  // The new array is obtained before the old one is freed, so a failure leaves both array and
  // capacity untouched. Old contents are not carried over and the new ones are uninitialised, so
  // callers must reset their counts. With n at 0 the array becomes null.
  T* made = n ? static_cast<T*>(Allocate(static_cast<uint32_t>(sizeof(T) * n))) : nullptr;
  if (n && !made) return false;
  Free(*array);
  *array = made;
  *capacity = n;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- propagation

CHierarchicalEdgesPropagationGraphTraversal::CHierarchicalEdgesPropagationGraphTraversal()
    : m_records(nullptr), m_maxEdgeCount(0), m_count(0), m_next(0), m_ownsRecords(true), m_maxDistance(3.4028235e38f),
      m_oneSideOnly(false) {}

CHierarchicalEdgesPropagationGraphTraversal::~CHierarchicalEdgesPropagationGraphTraversal() {
  if (m_ownsRecords) Free(m_records);
}

bool CHierarchicalEdgesPropagationGraphTraversal::ReadParam(CData* child) {
  const char* key = child->GetKey();
  const char* value = child->GetValue();
  if (KeysEqual(key, "MaxEdgeCount")) {
    const int32_t n = ParseInteger(value);
    // The range test comes before the cast, as -1 would otherwise turn into 4294967295 edges.
    return value && n >= 0 && n <= kMaxEdgeCountLimit && SetMaxEdgeCount(static_cast<uint32_t>(n));
  }
  if (KeysEqual(key, "MaxDistance")) {
    const float distance = static_cast<float>(ParseReal(value));
    // The value is given in metres and scaled to host units. A negative one keeps the present
    // limit, yet the key still counts as read.
    if (distance >= 0.0f) m_maxDistance = distance * GetOneMeter();
    return true;
  }
  if (KeysEqual(key, "OneSideOnly")) return ParseTruth(value, m_oneSideOnly);
  return CHierarchicalGraphTraversal::ReadParam(child);
}

bool CHierarchicalEdgesPropagationGraphTraversal::SetMaxEdgeCount(uint32_t n) {
  // A borrowed array is forgotten first, so that ReplaceArray does not free memory this object
  // does not own.
  if (!m_ownsRecords) m_records = nullptr;
  if (!ReplaceArray(&m_records, &m_maxEdgeCount, n)) return false;
  m_ownsRecords = true;
  m_next = m_count = 0;
  return true;
}

bool CHierarchicalEdgesPropagationGraphTraversal::HasEdge(int32_t from, int32_t to) const {
  // The scan starts at 0 and not at m_next, so edges already taken count too. Without that, a
  // cycle in the graph would queue the same edges again. Unless m_oneSideOnly is set, a record 3
  // to 7 also blocks 7 to 3.
  for (uint32_t i = 0; i < m_count; ++i) {
    const CHierarchicalEdgeRecord& r = m_records[i];
    if (r.from == from && r.to == to) return true;
    if (!m_oneSideOnly && r.from == to && r.to == from) return true;
  }
  return false;
}

bool CHierarchicalEdgesPropagationGraphTraversal::AddEdge(int32_t from, int32_t to, float cost) {
  if (m_count >= m_maxEdgeCount || HasEdge(from, to)) return false;
  uint32_t at = m_count;
  // Looks backwards for the last waiting record that is strictly cheaper and inserts after it:
  // among waiting costs 1, 2 and 4, a new 3 lands between 2 and 4, and a new 2 goes ahead of the
  // old 2. The scan stops at m_next, so taken records never move, and while records wait the slot
  // m_next itself is never the insertion point.
  for (uint32_t i = m_count; i-- > m_next;) {
    if (m_records[i].cost < cost) {
      at = i + 1;
      break;
    }
  }
  // Shifting from the end copies each record before it is overwritten. The capacity test above
  // guarantees the extra slot.
  for (uint32_t i = m_count; i > at; --i) m_records[i] = m_records[i - 1];
  m_records[at] = {from, to, cost, false};
  ++m_count;
  return true;
}

// The low 16 bits of the edge word hold the cost in sixteenths: 40 gives 2.5, and the largest,
// 65535, gives 4095.9375. Without a current edge the cost is 0 and the answer is still true.
bool CHierarchicalEdgesPropagationGraphTraversal::GetEdgeCost(float* cost) {
  CGraphHandle* graph = GetGraph();
  *cost = graph && graph->currentEdge
              ? static_cast<float>(GraphDatabase::Word(graph->currentEdge + GraphDatabase::kEdgeWord) & 0xFFFFu) / 16.0f
              : 0.0f;
  return true;
}

// Finds the edge again from its two node ids. StepEdge needs this because walking the neighbours
// leaves the handle on the last edge visited. The edge and its slot are set together, and of
// several edges to the same target the first is taken.
bool CHierarchicalEdgesPropagationGraphTraversal::SelectEdge(int32_t from, int32_t to) {
  CHierarchicalGraphManagerContext* context = GetContext();
  CGraphHandle* graph = GetGraph();
  if (!context->SelectNodeById(graph, static_cast<uint32_t>(from)) || context->BeginNeighbours(graph) < 0) return false;
  CNeighbourCursor cursor;
  while (context->NextNeighbour(&cursor) >= 0) {
    if (context->GetNeighbourTargetId(&cursor) != to) continue;
    graph->currentEdge = cursor.edge;
    graph->currentEdgeSlot = cursor.edgeSlot;
    return true;
  }
  return false;
}

bool CHierarchicalEdgesPropagationGraphTraversal::StepEdge() {
  CHierarchicalGraphManagerContext* context = GetContext();
  CGraphHandle* graph = GetGraph();
  if (m_maxEdgeCount == 0 || !context || !graph) return false;
  while (m_next < m_count) {
    // Successors cost at least as much as the record, so it keeps its place.
    const CHierarchicalEdgeRecord record = m_records[m_next];
    if (context->SelectNodeById(graph, static_cast<uint32_t>(record.to)) && context->BeginNeighbours(graph) >= 0) {
      CNeighbourCursor cursor;
      while (context->NextNeighbour(&cursor) >= 0) {
        // GetEdgeCost reads the handle's current edge, so the handle must point at this neighbour
        // before the call.
        graph->currentEdge = cursor.edge;
        graph->currentEdgeSlot = cursor.edgeSlot;
        float w = 0.0f;
        // Costs add up along the way: a record at 2.5 with an edge of 1.5 queues its successor at
        // 4. The answer is ignored, so a known edge or a full array just means that nothing is
        // queued.
        if (GetEdgeCost(&w)) AddEdge(record.to, context->GetNeighbourTargetId(&cursor), record.cost + w);
      }
    }
    CHierarchicalEdgeRecord& current = m_records[m_next];
    // The record counts as taken even if its edge cannot be selected below; the loop then tries
    // the next one instead of meeting it again.
    ++m_next;
    if (!current.expanded && SelectEdge(current.from, current.to)) {
      current.expanded = true;
      return true;
    }
  }
  return false;
}

void CHierarchicalEdgesPropagationGraphTraversal::Stop() {
  CHierarchicalGraphTraversal::Stop();
  // Only the counts are cleared. The array stays allocated for the next run.
  m_next = m_count = 0;
}

void CHierarchicalEdgesPropagationGraphTraversal::DrawDebug() {
  const CKernelParams& params = GetKernelParams();
  CHierarchicalGraphManagerContext* context = GetContext();
  CGraphHandle* graph = GetGraph();
  if (!context || !graph || !params.debugLine) return;
  for (uint32_t i = 0; i < m_count; ++i) {
    // Selecting nodes moves the graph handle, so drawing does not preserve the current node.
    if (!context->SelectNodeById(graph, static_cast<uint32_t>(m_records[i].from))) continue;
    const CVector from = NodePositionAt(graph->currentNode);
    if (!context->SelectNodeById(graph, static_cast<uint32_t>(m_records[i].to))) continue;
    const CVector to = NodePositionAt(graph->currentNode);
    // Green marks records already taken, red those still waiting.
    if (i < m_next) params.debugLine(from, to, 0, 255, 0);
    else params.debugLine(from, to, 255, 0, 0);
  }
}

// ---------------------------------------------------------------- hide and shoot

bool HideAndShootPointSeesPoint(const CVector& danger, const CVector& candidate, CEntity* user) {
  return HierarchicalLineIsClear(CPointWrapper(danger), CPointWrapper(candidate), user, user);
}

bool HideAndShootEntitySeesPoint(CEntity* danger, const CVector& candidate, CEntity* user) {
  // A null danger sees everything. It gives the same answer for both points of an edge, so while
  // one is stored this default test lets no pair through.
  if (!danger) return true;
  CPointWrapper from(danger->GetPosition());
  CAttachedEntity attached(danger);
  from.AttachPointInfo(&attached);
  return HierarchicalLineIsClear(from, CPointWrapper(candidate), user, user);
}

// A count of -1 means that no capacity has been chosen yet, which differs from 0, an array ready
// but empty. Init relies on the difference.
CHierarchicalHideAndShootTraversal::CHierarchicalHideAndShootTraversal()
    : pointSeesPoint(HideAndShootPointSeesPoint), entitySeesPoint(HideAndShootEntitySeesPoint),
      m_hidePosition(0.0f, 0.0f, 0.0f), m_hideNode(-1), m_shootPosition(0.0f, 0.0f, 0.0f), m_shootNode(-1),
      m_user(nullptr), m_points(nullptr), m_pointCapacity(0), m_pointCount(-1), m_entities(nullptr),
      m_entityCapacity(0), m_entityCount(-1) {}

CHierarchicalHideAndShootTraversal::~CHierarchicalHideAndShootTraversal() {
  Free(m_points);
  Free(m_entities);
}

CHierarchicalGraphTraversal* CHierarchicalHideAndShootTraversal::Create() {
  return new CHierarchicalHideAndShootTraversal();
}
const CHierarchicalTraversalClass* CHierarchicalHideAndShootTraversal::GetClass() const {
  return &g_CHierarchicalHideAndShootTraversalRecord;
}

bool CHierarchicalHideAndShootTraversal::SetPointCapacity(uint32_t n, bool forced) {
  // An unforced request can only grow the array, and one that already fits keeps the stored
  // points. With a capacity of 8, asking for 4 changes nothing, while forcing 4 reallocates and
  // empties the list.
  if (!forced && n <= m_pointCapacity) return true;
  if (!ReplaceArray(&m_points, &m_pointCapacity, n)) return false;
  m_pointCount = 0;
  return true;
}

bool CHierarchicalHideAndShootTraversal::SetEntityCapacity(uint32_t n, bool forced) {
  if (!forced && n <= m_entityCapacity) return true;
  if (!ReplaceArray(&m_entities, &m_entityCapacity, n)) return false;
  m_entityCount = 0;
  return true;
}

bool CHierarchicalHideAndShootTraversal::Init(CData* node) {
  if (!CHierarchicalEdgesPropagationGraphTraversal::Init(node)) return false;
  // A capacity set earlier, for instance through ReadParam, has already moved the count to 0, so
  // the default does not overwrite it.
  if (m_pointCount < 0 && !SetPointCapacity(kDefaultDangerCapacity, true)) return false;
  return m_entityCount >= 0 || SetEntityCapacity(kDefaultDangerCapacity, true);
}

bool CHierarchicalHideAndShootTraversal::ReadParam(CData* child) {
  const char* key = child->GetKey();
  const char* value = child->GetValue();
  const bool points = KeysEqual(key, "MaxDangerousPoints");
  if (value && (points || KeysEqual(key, "MaxDangerousEntities"))) {
    const int32_t n = ParseInteger(value);
    if (n < 0 || n > kMaxDangerCapacity) return false;
    return points ? SetPointCapacity(static_cast<uint32_t>(n), true) : SetEntityCapacity(static_cast<uint32_t>(n), true);
  }
  return CHierarchicalEdgesPropagationGraphTraversal::ReadParam(child);
}

bool CHierarchicalHideAndShootTraversal::AddDangerousPoint(const CVector& point) {
  if (m_pointCount < 0 || static_cast<uint32_t>(m_pointCount) >= m_pointCapacity) return false;
  m_points[m_pointCount++] = point;
  return true;
}

bool CHierarchicalHideAndShootTraversal::AddDangerousEntity(CEntity* entity) {
  if (m_entityCount < 0 || static_cast<uint32_t>(m_entityCount) >= m_entityCapacity) return false;
  m_entities[m_entityCount++] = entity;
  return true;
}

void CHierarchicalHideAndShootTraversal::ClearDangers() {
  // A count of -1 is left alone, so that Init can still tell that no capacity was chosen.
  // Resetting the nodes below lets EvaluateEdge search again.
  if (m_pointCount > 0) m_pointCount = 0;
  if (m_entityCount > 0) m_entityCount = 0;
  m_hideNode = m_shootNode = -1;
}

int32_t CHierarchicalHideAndShootTraversal::SeenByAll(const CVector& point) const {
  // Starts at -2, no danger asked yet. The result is 1 when all see the point, 0 when none does
  // and -1 at the first disagreement: answers 1, 1, 0 stop at the third. Without dangers it is 0.
  int32_t answer = -2;
  for (int32_t i = 0; i < m_entityCount; ++i) {
    const int32_t seen = entitySeesPoint(m_entities[i], point, m_user) ? 1 : 0;
    if (answer != -2 && seen != answer) return -1;
    answer = seen;
  }
  for (int32_t i = 0; i < m_pointCount; ++i) {
    const int32_t seen = pointSeesPoint(m_points[i], point, m_user) ? 1 : 0;
    if (answer != -2 && seen != answer) return -1;
    answer = seen;
  }
  return answer == -2 ? 0 : answer;
}

// True passes over this edge and leaves the search open; false means that a pair is stored, by
// this call or an earlier one. With no dangers at all, nothing can object, so the first edge that
// resolves is accepted.
bool CHierarchicalHideAndShootTraversal::EvaluateEdge() {
  if (m_hideNode != -1) return false;
  CHierarchicalGraphManagerContext* context = GetContext();
  CGraphHandle* graph = GetGraph();
  CNeighbourCursor cursor = {graph->currentEdge, nullptr, graph->currentEdgeSlot, nullptr};
  const int32_t b = context->GetNeighbourTargetId(&cursor);
  const int32_t a = context->GetEdgeSourceId(graph);
  const float* target = context->GetEdgeTargetPosition(graph);
  if (a < 0 || b < 0 || !target || !context->ResolveNeighbour(&cursor) || !cursor.target) return true;
  const CVector pa = NodePositionAt(cursor.target);
  const CVector pb(target[0], target[1], target[2]);
  if (!context->SelectEdgeTo(graph, static_cast<uint32_t>(b), static_cast<uint32_t>(a))) return true;
  const int32_t s = SeenByAll(pa);
  // Dangers that disagree about the first point rule the edge out before the second is tested.
  if (s < 0) return true;
  // Every danger must judge B the other way.
  for (int32_t i = 0; i < m_entityCount; ++i)
    if ((entitySeesPoint(m_entities[i], pb, m_user) ? 1 : 0) == s) return true;
  for (int32_t i = 0; i < m_pointCount; ++i)
    if ((pointSeesPoint(m_points[i], pb, m_user) ? 1 : 0) == s) return true;
  // With s at 1 the dangers see pa and not pb, so b is for hiding and a for shooting; with s at 0
  // the roles swap.
  m_hideNode = s == 1 ? b : a;
  m_hidePosition = s == 1 ? pb : pa;
  m_shootNode = s == 1 ? a : b;
  m_shootPosition = s == 1 ? pa : pb;
  return false;
}

void CHierarchicalHideAndShootTraversal::DrawDebug() {
  CHierarchicalEdgesPropagationGraphTraversal::DrawDebug();
  const CKernelParams& params = GetKernelParams();
  if (!params.debugPoint || !params.debugLine) return;
  for (int32_t i = 0; i < m_pointCount; ++i) params.debugPoint(m_points[i], 255, 0, 255);
  // The dangerous points are drawn even before a pair is found; the hide and shoot markers need
  // one.
  if (m_hideNode == -1) return;
  params.debugPoint(m_hidePosition, 0, 255, 0);
  params.debugPoint(m_shootPosition, 255, 150, 0);
  params.debugLine(m_hidePosition, m_shootPosition, 0, 150, 255);
}

}  // namespace Nav
