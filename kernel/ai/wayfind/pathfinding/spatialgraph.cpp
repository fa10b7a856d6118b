/*
 * Holds a spatial graph as parallel arrays indexed by vertex and edge id, and moves it between
 * memory, files and in-place images. Optional arrays (chains, lengths, costs, predecessors,
 * modifiers) come and go with the flag bits, and a packed out-edge table is rebuilt when the
 * revision number has moved on. Vertex and edge records name their graph by a small handle instead
 * of a pointer, so loading must stamp the current handle into them. Both readers and the image
 * attach start from Clear and pass what they load through CheckConsistency, except for a version 1
 * file without vertices or edges. Writing renumbers the graph first through Compact. A separate
 * path type at the end owns the per-node arrays of a found route.
 */
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"

#include <cmath>
#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/datareader.h"
#include "kernel/ai/wayfind/data/xmldatareader.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/graphmemory.h"

namespace Nav {

namespace {

// Compared over kMagicLength bytes at the head of files and images before anything else in them is
// interpreted.
const char kSpatialGraphMagic[] = "Wayfind Spatial graph";
// The marker bytes stand between the version word and the flags in version 3; version 2 has the
// same layout without them.
const uint32_t kSpatialGraphMarkerCount = 11;
const uint8_t kSpatialGraphMarker = 0xAA;
// Version 1 is read through stack buffers of this many records. 800 vertices of 5 words take 16000
// bytes, and 2048 edges of 2 words take 16384.
const uint32_t kVersion1VertexBlock = 800;
const uint32_t kVersion1EdgeBlock = 2048;

// One table of objects graph records name; handle = slot + 1.
template <class T>
class CGraphHandleTable {
public:
  // The table's size limits how many objects can hold a handle at the same time; past that Acquire
  // gives 0.
  static const uint32_t kSlots = 4096;

  // Hands out the first free slot at or after m_next, wrapping round. Because the search goes on
  // from the last slot given, a released handle is not reused until the others after it have been
  // tried, so a stale handle tends to find null and not a newer object. With m_next at 4095 and
  // that slot free, the handle is 4096 and m_next becomes 0.
  uint32_t Acquire(T* object) {
    // 0 is the handle for no object; Find and Release both accept it and do nothing with the
    // table.
    if (!object) return 0;
    for (uint32_t i = 0; i < kSlots; ++i) {
      const uint32_t slot = (m_next + i) % kSlots;
      if (!m_objects[slot]) {
        m_objects[slot] = object;
        m_next = (slot + 1) % kSlots;
        return slot + 1;
      }
    }
    // The table is full. The caller gets the same 0 as for a null object, so records stamped with
    // it find no graph.
    return 0;
  }
  // Clears the slot without checking who holds it, so a handle must be released once, by its
  // owner. A second release after the slot was given out again would drop the new holder.
  void Release(uint32_t handle) {
    if (handle >= 1 && handle <= kSlots) m_objects[handle - 1] = nullptr;
  }
  T* Find(uint32_t handle) const { return handle >= 1 && handle <= kSlots ? m_objects[handle - 1] : nullptr; }

private:
  T* m_objects[kSlots];
  // Where the next search starts, kept below kSlots by the modulo in Acquire.
  uint32_t m_next;
};

// Zero-initialised before any code runs: no guard on the search's path.
CGraphHandleTable<CSpatialGraph> g_graphHandles;
// A table of its own, so the same number can name a graph and a modifier at once; a handle must go
// back to the table it came from.
CGraphHandleTable<CEdgeCostModifier> g_modifierHandles;

CGraphHandleTable<CSpatialGraph>& GraphHandles() { return g_graphHandles; }
CGraphHandleTable<CEdgeCostModifier>& ModifierHandles() { return g_modifierHandles; }

}  // namespace

uint32_t AcquireGraphHandle(CSpatialGraph* graph) { return GraphHandles().Acquire(graph); }
void ReleaseGraphHandle(uint32_t handle) { GraphHandles().Release(handle); }
CSpatialGraph* GraphFromHandle(uint32_t handle) { return GraphHandles().Find(handle); }
uint32_t AcquireModifierHandle(CEdgeCostModifier* modifier) { return ModifierHandles().Acquire(modifier); }
void ReleaseModifierHandle(uint32_t handle) { ModifierHandles().Release(handle); }
CEdgeCostModifier* ModifierFromHandle(uint32_t handle) { return ModifierHandles().Find(handle); }

// ---- vertices and edges

CEdge* CVertex::GetOutEdge(uint32_t n) const {
  // With chains this takes n links from the head, otherwise it scans the edge slots, so looping
  // over n repeats the work each time. TraverseOutEdges gets through the same edges in one pass.
  CSpatialGraph* owner = GetGraph();
  if (!owner) return nullptr;
  if (owner->GetFirstOutgoing()) {
    uint32_t e = owner->GetFirstOutgoing()[id];
    for (uint32_t step = 0; step < n && e != kInvalidGraphId; ++step) {
      // The edge is looked up before its link is read, since a bad id would index outside the link
      // array.
      if (!owner->GetEdge(e)) return nullptr;
      e = owner->GetNextOutgoing()[e];
    }
    // When the chain is shorter than n, e is kInvalidGraphId here and the lookup is relied on to
    // give null for it.
    return owner->GetEdge(e);
  }
  uint32_t seen = 0;
  // seen moves only for live edges of this vertex, because the tests before it short-circuit. If
  // edges 3 and 7 leave the vertex and n is 1, edge 3 compares 0 with 1 and edge 7 compares 1 with
  // 1 and is returned.
  for (uint32_t e = 0; e < owner->GetEdgeSlotsUsed(); ++e)
    if (owner->GetEdge(e) && owner->GetStartVertices()[e] == id && seen++ == n) return owner->GetEdge(e);
  return nullptr;
}

// The mirror of GetOutEdge, over the incoming chains and the end vertices.
CEdge* CVertex::GetInEdge(uint32_t n) const {
  CSpatialGraph* owner = GetGraph();
  if (!owner) return nullptr;
  if (owner->GetFirstIncoming()) {
    uint32_t e = owner->GetFirstIncoming()[id];
    for (uint32_t step = 0; step < n && e != kInvalidGraphId; ++step) {
      if (!owner->GetEdge(e)) return nullptr;
      e = owner->GetNextIncoming()[e];
    }
    return owner->GetEdge(e);
  }
  uint32_t seen = 0;
  for (uint32_t e = 0; e < owner->GetEdgeSlotsUsed(); ++e)
    if (owner->GetEdge(e) && owner->GetEndVertices()[e] == id && seen++ == n) return owner->GetEdge(e);
  return nullptr;
}

// Counts by walking the chain or, without chains, by scanning the edge slots; nothing is cached,
// so the cost is paid on each call.
uint32_t CVertex::GetOutEdgeCount() const {
  CSpatialGraph* owner = GetGraph();
  if (!owner) return 0;
  uint32_t count = 0;
  if (owner->GetFirstOutgoing()) {
    // At most every edge slot: a chain never holds more.
    for (uint32_t e = owner->GetFirstOutgoing()[id]; owner->GetEdge(e) && count <= owner->GetEdgeSlotsUsed();
         e = owner->GetNextOutgoing()[e])
      ++count;
    return count;
  }
  for (uint32_t e = 0; e < owner->GetEdgeSlotsUsed(); ++e)
    if (owner->GetEdge(e) && owner->GetStartVertices()[e] == id) ++count;
  return count;
}

uint32_t CVertex::GetInEdgeCount() const {
  CSpatialGraph* owner = GetGraph();
  if (!owner) return 0;
  uint32_t count = 0;
  if (owner->GetFirstIncoming()) {
    for (uint32_t e = owner->GetFirstIncoming()[id]; owner->GetEdge(e) && count <= owner->GetEdgeSlotsUsed();
         e = owner->GetNextIncoming()[e])
      ++count;
    return count;
  }
  for (uint32_t e = 0; e < owner->GetEdgeSlotsUsed(); ++e)
    if (owner->GetEdge(e) && owner->GetEndVertices()[e] == id) ++count;
  return count;
}

// Stores the edge id plus one, which leaves 0 free to mean no predecessor. Edge 0 is kept as 1,
// and zeroing the array forgets all predecessors at once. Without the predecessor array the call
// does nothing.
void CVertex::SetPredecessor(const CEdge* edge) {
  CSpatialGraph* owner = GetGraph();
  if (owner && owner->GetPredecessors()) owner->GetPredecessors()[id] = edge ? edge->id + 1 : 0;
}

// Undoes the shift by one made in SetPredecessor. Null can mean no predecessor, no array or no
// graph.
CEdge* CVertex::GetPredecessor() const {
  CSpatialGraph* owner = GetGraph();
  if (!owner || !owner->GetPredecessors()) return nullptr;
  const uint32_t word = owner->GetPredecessors()[id];
  return word ? owner->GetEdge(word - 1) : nullptr;
}

// The end points live in the graph's arrays and not in the edge record, so an edge can answer only
// while its graph can be found.
CVertex* CEdge::GetStart() const {
  CSpatialGraph* owner = GetGraph();
  return owner ? owner->GetVertex(owner->GetStartVertices()[id]) : nullptr;
}

CVertex* CEdge::GetEnd() const {
  CSpatialGraph* owner = GetGraph();
  return owner ? owner->GetVertex(owner->GetEndVertices()[id]) : nullptr;
}

// ---- visiting

bool CGraphTraversal::TraverseVertices(CSpatialGraph* graph) {
  // Begin runs even for an empty graph. Free slots are skipped, and the first refusal ends the
  // walk with false, so true means each live vertex was visited.
  BeginVertices(graph);
  for (uint32_t i = 0; i < graph->GetVertexSlotsUsed(); ++i) {
    CVertex* vertex = graph->GetVertex(i);
    if (vertex && !VisitVertex(vertex)) return false;
  }
  return true;
}

bool CGraphTraversal::TraverseEdges(CSpatialGraph* graph) {
  BeginEdges(graph);
  for (uint32_t i = 0; i < graph->GetEdgeSlotsUsed(); ++i) {
    CEdge* edge = graph->GetEdge(i);
    if (edge && !VisitEdge(edge)) return false;
  }
  return true;
}

// Visits the edges leaving one vertex, in chain order when the graph has outgoing chains and in id
// order otherwise. False means that the visitor stopped; a vertex without a graph or without edges
// gives true.
bool CVertexTraversal::TraverseOutEdges(CVertex* vertex) {
  Begin(vertex);
  CSpatialGraph* graph = vertex->GetGraph();
  if (!graph) return true;
  if (graph->GetFirstOutgoing()) {
    uint32_t e = graph->GetFirstOutgoing()[vertex->id];
    // A chain visits each edge slot at most once.
    for (uint32_t step = 0; step <= graph->GetEdgeSlotsUsed(); ++step) {
      CEdge* edge = graph->GetEdge(e);
      // An edge that starts elsewhere ends the walk as if the chain were finished, so a visitor is
      // not given another vertex's edge.
      if (!edge || graph->GetStartVertices()[e] != vertex->id) return true;
      if (!VisitEdge(edge)) return false;
      // The link is read after the visit, so a visitor that changes this edge's link changes where
      // the walk goes next.
      e = graph->GetNextOutgoing()[e];
    }
    return true;
  }
  for (uint32_t e = 0; e < graph->GetEdgeSlotsUsed(); ++e) {
    CEdge* edge = graph->GetEdge(e);
    if (edge && graph->GetStartVertices()[e] == vertex->id && !VisitEdge(edge)) return false;
  }
  return true;
}

// ---- the graph

CSpatialGraph::CSpatialGraph()
    : m_flags(kAllFlags),
      m_coverageDistance(-1.0f),
      m_vertexSlotsUsed(0),
      m_vertexCapacity(0),
      m_vertexCount(0),
      m_vertices(nullptr),
      m_predecessor(nullptr),
      m_firstIncoming(nullptr),
      m_firstOutgoing(nullptr),
      m_edgeSlotsUsed(0),
      m_edgeCapacity(0),
      m_edgeCount(0),
      m_edges(nullptr),
      m_startVertex(nullptr),
      m_endVertex(nullptr),
      m_nextIncoming(nullptr),
      m_nextOutgoing(nullptr),
      m_length(nullptr),
      m_cost(nullptr),
      m_modifier(nullptr),
      m_constraint(nullptr),
      m_heuristic(nullptr),
      m_imageBacked(false),
      m_handle(AcquireGraphHandle(this)),
      m_revision(1),
      m_adjacencyRevision(0),
      m_adjacencyState(0),
      m_adjacencyFromChains(false),
      m_adjacencyStarts(nullptr),
      m_adjacency(nullptr) {}

CSpatialGraph::~CSpatialGraph() {
  // Storage goes first and the handle last; once the slot is empty, looking the handle up gives
  // null instead of a dead graph.
  Clear();
  ReleaseGraphHandle(m_handle);
}

// Drops vertices, edges and the out-edge table. The flags, the coverage distance and the handle
// stay, and the version 1 reader relies on the flags staying to know which optional arrays to
// build.
void CSpatialGraph::Clear() {
  ++m_revision;
  FreeOutAdjacency();
  // The arrays of an attached image point into memory that the graph does not own, so they are
  // only forgotten. Freeing them would hand the allocator addresses from the middle of the
  // caller's block. The out-edge table above is allocated by the graph in both cases.
  if (m_imageBacked) {
    m_vertices = nullptr;
    m_predecessor = m_firstIncoming = m_firstOutgoing = nullptr;
    m_edges = nullptr;
    m_startVertex = m_endVertex = m_nextIncoming = m_nextOutgoing = m_modifier = nullptr;
    m_length = m_cost = nullptr;
    m_imageBacked = false;
  } else {
    FreeGraphArray(m_vertices);
    FreeGraphArray(m_predecessor);
    FreeGraphArray(m_firstIncoming);
    FreeGraphArray(m_firstOutgoing);
    FreeGraphArray(m_edges);
    FreeGraphArray(m_startVertex);
    FreeGraphArray(m_endVertex);
    FreeGraphArray(m_nextIncoming);
    FreeGraphArray(m_nextOutgoing);
    FreeGraphArray(m_length);
    FreeGraphArray(m_cost);
    FreeGraphArray(m_modifier);
  }
  m_vertexSlotsUsed = m_vertexCapacity = m_vertexCount = 0;
  m_edgeSlotsUsed = m_edgeCapacity = m_edgeCount = 0;
}

// Builds one singly linked list of edges per vertex: heads gives the first edge of a vertex and
// links the edge after it. If edges 0 and 2 start at vertex 5, edge 2 is pushed first and edge 0
// second, giving heads[5] = 0, links[0] = 2 and links[2] = kInvalidGraphId.
void CSpatialGraph::BuildChains(bool outgoing) {
  CGraphWord*& heads = outgoing ? m_firstOutgoing : m_firstIncoming;
  CGraphWord*& links = outgoing ? m_nextOutgoing : m_nextIncoming;
  const CGraphWord* keys = outgoing ? m_startVertex : m_endVertex;
  heads = AllocateGraphArrayOf<CGraphWord>(m_vertexCapacity);
  links = AllocateGraphArrayOf<CGraphWord>(m_edgeCapacity);
  for (uint32_t i = 0; heads && i < m_vertexCapacity; ++i) heads[i] = kInvalidGraphId;
  for (uint32_t i = 0; links && i < m_edgeCapacity; ++i) links[i] = kInvalidGraphId;
  // One array may exist without the other after a failed allocation. SetFlags treats that as
  // having no chains and builds both again when next asked.
  if (!heads || !links) return;
  // Pushing from the last edge down leaves every chain in increasing id
  // order.
  for (uint32_t e = m_edgeSlotsUsed; e-- > 0;) {
    if (!GetEdge(e)) continue;
    const uint32_t key = keys[e];
    // A key outside the vertex array would write past heads, so such an edge stays out of the
    // chains.
    if (key >= m_vertexCapacity) continue;
    links[e] = heads[key];
    heads[key] = e;
  }
}

// Makes the optional arrays match the flag bits: a missing array is created for a set bit, one
// that exists is kept with its contents, and a cleared bit frees it. Passing the present flags
// again therefore fills in only what is missing.
void CSpatialGraph::SetFlags(uint32_t flags) {
  // The arrays of an image cannot be freed or added to one by one, so its flags are fixed.
  if (m_imageBacked) return;
  ++m_revision;
  m_flags = flags;
  if (flags & kSearchSupport) {
    if (!m_predecessor) m_predecessor = AllocateGraphArrayOf<CGraphWord>(m_vertexCapacity);
    if (!m_cost) m_cost = AllocateGraphArrayOf<CGraphFloat>(m_edgeCapacity);
  } else {
    FreeGraphArray(m_predecessor);
    FreeGraphArray(m_cost);
  }
  if (flags & kEdgeModifiers) {
    if (!m_modifier) m_modifier = AllocateGraphArrayOf<CGraphWord>(m_edgeCapacity);
  } else {
    FreeGraphArray(m_modifier);
  }
  if (flags & kEdgeLengths) {
    if (!m_length) {
      m_length = AllocateGraphArrayOf<CGraphFloat>(m_edgeCapacity);
      // Lengths are filled in only when the array is new, as the straight distance between the end
      // points. An existing array is not recomputed, even if vertices have moved since.
      for (uint32_t e = 0; m_length && e < m_edgeSlotsUsed; ++e) {
        CEdge* edge = GetEdge(e);
        CVertex* start = edge ? edge->GetStart() : nullptr;
        CVertex* end = edge ? edge->GetEnd() : nullptr;
        if (start && end) m_length[e] = PointDistance(start->GetPosition(), end->GetPosition());
      }
    }
  } else {
    FreeGraphArray(m_length);
  }
  if (flags & kOutgoing) {
    if (!m_firstOutgoing || !m_nextOutgoing) {
      FreeGraphArray(m_firstOutgoing);
      FreeGraphArray(m_nextOutgoing);
      BuildChains(true);
    }
  } else {
    FreeGraphArray(m_firstOutgoing);
    FreeGraphArray(m_nextOutgoing);
  }
  if (flags & kIncoming) {
    if (!m_firstIncoming || !m_nextIncoming) {
      FreeGraphArray(m_firstIncoming);
      FreeGraphArray(m_nextIncoming);
      BuildChains(false);
    }
  } else {
    FreeGraphArray(m_firstIncoming);
    FreeGraphArray(m_nextIncoming);
  }
  // The revision was raised above, so this builds the out-edge table now, in the order of the
  // chains just set up, and later calls with the same revision only compare numbers.
  PrepareOutAdjacency();
}

// Closes the gaps left by free slots and renumbers vertices and edges in their old order. Ids held
// outside the graph are stale afterwards. An image-backed graph is left as it is, and so is one
// for which the two maps cannot be allocated.
void CSpatialGraph::Compact() {
  if (m_imageBacked) return;
  ++m_revision;
  CGraphWord* vertexMap = AllocateGraphArrayOf<CGraphWord>(m_vertexSlotsUsed);
  CGraphWord* edgeMap = AllocateGraphArrayOf<CGraphWord>(m_edgeSlotsUsed);
  // An empty table may get a null map without that being a failure, hence the test on the slot
  // counts.
  if ((m_vertexSlotsUsed && !vertexMap) || (m_edgeSlotsUsed && !edgeMap)) {
    FreeGraphArray(vertexMap);
    FreeGraphArray(edgeMap);
    return;
  }
  uint32_t next = 0;
  // Maps old ids to new ones. With slots 0, 2 and 3 live and 1 free, the map reads 0,
  // kInvalidGraphId, 1, 2. Both maps must be complete before anything moves, because vertex heads
  // refer to edges and edges refer to vertices.
  for (uint32_t v = 0; v < m_vertexSlotsUsed; ++v) vertexMap[v] = GetVertex(v) ? next++ : kInvalidGraphId;
  next = 0;
  for (uint32_t e = 0; e < m_edgeSlotsUsed; ++e) edgeMap[e] = GetEdge(e) ? next++ : kInvalidGraphId;
  // The range test lets the end-of-chain value through unchanged, where indexing the map with it
  // would run off the array.
  const auto mapEdge = [&](uint32_t e) { return e < m_edgeSlotsUsed ? edgeMap[e] : kInvalidGraphId; };
  const auto mapVertex = [&](uint32_t v) { return v < m_vertexSlotsUsed ? vertexMap[v] : kInvalidGraphId; };
  // New positions never pass old ones, so moving forward in place is safe.
  for (uint32_t v = 0; v < m_vertexSlotsUsed; ++v) {
    const uint32_t to = vertexMap[v];
    if (to == kInvalidGraphId) continue;
    m_vertices[to] = m_vertices[v];
    m_vertices[to].id = to;
    if (m_firstIncoming) m_firstIncoming[to] = mapEdge(m_firstIncoming[v]);
    if (m_firstOutgoing) m_firstOutgoing[to] = mapEdge(m_firstOutgoing[v]);
    if (m_predecessor) m_predecessor[to] = m_predecessor[v];
  }
  for (uint32_t e = 0; e < m_edgeSlotsUsed; ++e) {
    const uint32_t to = edgeMap[e];
    if (to == kInvalidGraphId) continue;
    m_edges[to] = m_edges[e];
    m_edges[to].id = to;
    m_startVertex[to] = mapVertex(m_startVertex[e]);
    m_endVertex[to] = mapVertex(m_endVertex[e]);
    if (m_nextIncoming) m_nextIncoming[to] = mapEdge(m_nextIncoming[e]);
    if (m_nextOutgoing) m_nextOutgoing[to] = mapEdge(m_nextOutgoing[e]);
    if (m_length) m_length[to] = m_length[e];
    if (m_cost) m_cost[to] = m_cost[e];
    if (m_modifier) m_modifier[to] = m_modifier[e];
  }
  m_vertexSlotsUsed = m_vertexCount;
  m_edgeSlotsUsed = m_edgeCount;
  for (uint32_t v = m_vertexSlotsUsed; v < m_vertexCapacity; ++v) m_vertices[v].id = v;
  for (uint32_t e = m_edgeSlotsUsed; e < m_edgeCapacity; ++e) m_edges[e].id = e;
  FreeGraphArray(vertexMap);
  FreeGraphArray(edgeMap);
  PrepareOutAdjacency();
}

// State 0 goes with the revision number: callers raise the revision as well, or
// PrepareOutAdjacency would take the table as already dealt with.
void CSpatialGraph::FreeOutAdjacency() {
  FreeGraphArray(m_adjacencyStarts);
  FreeGraphArray(m_adjacency);
  m_adjacencyState = 0;
}

// Makes the packed out-edge table fit the current revision and tells whether it can be used. A
// change to the graph must raise m_revision to be noticed here. The first call always builds,
// since the constructor sets the two revisions to 1 and 0.
bool CSpatialGraph::PrepareOutAdjacency() {
  // 0 not built, 1 built, 2 refused for this revision.
  if (m_adjacencyRevision != m_revision) {
    FreeOutAdjacency();
    m_adjacencyRevision = m_revision;
    // A refusal is remembered too, so a graph that cannot have the table does not try to build it
    // again until it changes.
    m_adjacencyState = BuildOutAdjacency() ? 1 : 2;
    // A build that stopped half way leaves arrays behind; they are freed so that partial contents
    // cannot be read.
    if (m_adjacencyState == 2) {
      FreeGraphArray(m_adjacencyStarts);
      FreeGraphArray(m_adjacency);
    }
  }
  return m_adjacencyState == 1;
}

// Lays the out-edges of all vertices end to end in m_adjacency. Those of vertex v stand from
// m_adjacencyStarts[v] up to, but not including, m_adjacencyStarts[v + 1], which is why there is
// one start more than there are vertices.
bool CSpatialGraph::BuildOutAdjacency() {
  const uint32_t vertices = m_vertexSlotsUsed, edges = m_edgeSlotsUsed;
  if (!m_vertices || !m_edges || !m_startVertex || !m_endVertex) return false;
  m_adjacencyStarts = AllocateGraphArrayOf<uint32_t>(static_cast<uint64_t>(vertices) + 1);
  // At least one entry is requested, so a null pointer means failure and not a graph without
  // edges.
  m_adjacency = AllocateGraphArrayOf<COutEntry>(edges > 0 ? edges : 1);
  if (!m_adjacencyStarts || !m_adjacency) return false;
  if (m_firstOutgoing && m_nextOutgoing) {
    // Each vertex's chain as the traversal walks it; more entries than the
    // graph has edge slots means a chain loops.
    class CCollect : public CVertexTraversal {
    public:
      CCollect(const CSpatialGraph& graph, COutEntry* out, uint32_t room) : m_graph(graph), m_out(out), m_room(room) {}
      bool VisitEdge(CEdge* edge) override {
        // Full and yet another edge: the false travels through TraverseOutEdges and makes the
        // build fail. With 3 edge slots, a looping chain is caught at its fourth visit.
        if (count == m_room) return false;
        m_out[count++] = {edge->id, m_graph.m_endVertex[edge->id]};
        return true;
      }
      uint32_t count = 0;

    private:
      const CSpatialGraph& m_graph;
      COutEntry* m_out;
      uint32_t m_room;
    } collect(*this, m_adjacency, edges);
    for (uint32_t v = 0; v < vertices; ++v) {
      // The start is written before the vertex is looked up, so a free slot gets an empty range
      // and the ranges stay contiguous.
      m_adjacencyStarts[v] = collect.count;
      CVertex* vertex = GetVertex(v);
      if (vertex && !collect.TraverseOutEdges(vertex)) return false;
    }
    m_adjacencyStarts[vertices] = collect.count;
    // Records which order the entries have: that of the chains here, ascending edge id in the
    // branch below.
    m_adjacencyFromChains = true;
    return true;
  }
  m_adjacencyFromChains = false;
  // Without chains: the live edges of each vertex in id order, by
  // counting them per start vertex first.
  for (uint32_t v = 0; v <= vertices; ++v) m_adjacencyStarts[v] = 0;
  for (uint32_t e = 0; e < edges; ++e) {
    const uint32_t v = m_startVertex[e];
    // Counting one place further along makes the running sum below turn counts into starts. Take
    // three vertices and edges 0, 1, 2 starting at 0, 2, 0: the counts are 0, 2, 0, 1 and the sums
    // 0, 2, 2, 3.
    if (GetEdge(e) && v < vertices) ++m_adjacencyStarts[v + 1];
  }
  for (uint32_t v = 0; v < vertices; ++v) m_adjacencyStarts[v + 1] += m_adjacencyStarts[v];
  for (uint32_t e = 0; e < edges; ++e) {
    const uint32_t v = m_startVertex[e];
    // Each start serves as the write position of its vertex and moves as entries go in. In the
    // same example the starts end as 2, 2, 3, 3, and the shift below brings back 0, 2, 2, 3.
    if (GetEdge(e) && v < vertices) m_adjacency[m_adjacencyStarts[v]++] = {e, m_endVertex[e]};
  }
  // Each start moved to its vertex's end, which is the next vertex's start.
  for (uint32_t v = vertices; v > 0; --v) m_adjacencyStarts[v] = m_adjacencyStarts[v - 1];
  m_adjacencyStarts[0] = 0;
  return true;
}

// Tells whether the arrays can be walked without leaving their bounds. The order matters:
// capacities and pointers are checked before records, and records before chains, since each stage
// indexes by what the one before has established.
bool CSpatialGraph::CheckConsistency() const {
  if (m_vertexSlotsUsed > m_vertexCapacity || m_vertexCount > m_vertexSlotsUsed) return false;
  if (m_edgeSlotsUsed > m_edgeCapacity || m_edgeCount > m_edgeSlotsUsed) return false;
  if ((m_vertexCapacity && !m_vertices) || (m_edgeCapacity && (!m_edges || !m_startVertex || !m_endVertex)))
    return false;
  uint32_t live = 0;
  for (uint32_t v = 0; v < m_vertexSlotsUsed; ++v) {
    // A record in use is either live, with its own index as id, or free, with kInvalidGraphId.
    // Another value would make the record answer for the wrong slot.
    const uint32_t id = m_vertices[v].id;
    if (id == v) ++live;
    else if (id != kInvalidGraphId) return false;
  }
  if (live != m_vertexCount) return false;
  live = 0;
  for (uint32_t e = 0; e < m_edgeSlotsUsed; ++e) {
    const uint32_t id = m_edges[e].id;
    if (id != e) {
      if (id != kInvalidGraphId) return false;
      continue;
    }
    ++live;
    // Both ends must be live vertices, not merely within range.
    if (!GetVertex(m_startVertex[e]) || !GetVertex(m_endVertex[e])) return false;
    // A negative price would let a search improve a vertex for ever; one
    // that is not a number never improves anything.
    if (m_length && m_length[e] < 0.0f) return false;
    if (m_cost && m_cost[e] < 0.0f) return false;
  }
  if (live != m_edgeCount) return false;
  // Every chain holds exactly the live edges of its vertex, each once.
  for (int direction = 0; direction < 2; ++direction) {
    const CGraphWord* heads = direction ? m_firstOutgoing : m_firstIncoming;
    const CGraphWord* links = direction ? m_nextOutgoing : m_nextIncoming;
    const CGraphWord* keys = direction ? m_startVertex : m_endVertex;
    // Heads without links, or links without heads, cannot be walked; having neither is allowed.
    if (!heads != !links) return false;
    if (!heads) continue;
    uint32_t chained = 0;
    for (uint32_t v = 0; v < m_vertexSlotsUsed; ++v) {
      if (!GetVertex(v)) continue;
      for (uint32_t e = heads[v]; e != kInvalidGraphId; e = links[e]) {
        // The tests run in this order because keys[e] and links[e] may be read only for a real
        // edge. The running total stops loops and edges found twice: with 3 live edges, a fourth
        // step fails. The key test keeps an edge out of another vertex's chain.
        if (!GetEdge(e) || keys[e] != v || ++chained > m_edgeCount) return false;
      }
    }
    // Too few steps means that some live edge is in no chain.
    if (chained != m_edgeCount) return false;
  }
  return true;
}

// ---- reading

bool CSpatialGraph::ReadFile(const char* path) {
  // The lambda captures nothing; the graph travels beside it as the void pointer and is cast back
  // to its own type.
  return ReadFileThroughRawData(
      path, [](void* graph, CData* node) { return static_cast<CSpatialGraph*>(graph)->Read(node); }, this);
}

// Replaces the graph with the one in the node. Clear comes before the first check, so a wrong
// magic or an unknown version also costs the old contents, and a failed read leaves an empty
// graph.
bool CSpatialGraph::Read(CData* node) {
  Clear();
  CDataReader* reader = CurrentDataReader();
  CGraphFileReader file(reader, node);
  if (!file.IsOpen()) return false;
  char magic[kMagicLength];
  int32_t version = 0;
  if (!file.Bytes(magic, kMagicLength) || !file.Bytes(&version, 4) ||
      !SameGraphMagic(magic, kSpatialGraphMagic, kMagicLength))
    return false;
  if (version == 1) {
    // ReadVersion1 closes the node when it fails; on success it is closed
    // here.
    file.Release();
    // Releasing the node first keeps this reader from closing it while ReadVersion1 adopts it.
    if (!ReadVersion1(reader, node)) {
      Clear();
      return false;
    }
    reader->Close(node);
    return true;
  }
  if (version != 2 && version != 3) return false;
  if (!ReadBody(file, version)) {
    Clear();
    return false;
  }
  return true;
}

// Reads versions 2 and 3 after the version word: flags, vertex header, vertex records and arrays,
// then edge header, edge records and arrays. The flags decide which arrays are present, so
// skipping or adding one shifts everything after it. On false the caller must Clear, as arrays may
// be half filled.
bool CSpatialGraph::ReadBody(CGraphFileReader& file, int32_t version) {
  if (version == 3) {
    for (uint32_t i = 0; i < kSpatialGraphMarkerCount; ++i) {
      uint8_t marker = 0;
      if (!file.Bytes(&marker, 1) || marker != kSpatialGraphMarker) return false;
    }
  }
  uint32_t header[5];
  if (!file.Words(header, 5)) return false;
  m_flags = header[0];
  // The header is read as whole words; copying the bits keeps the float, where an assignment would
  // convert the integer.
  std::memcpy(&m_coverageDistance, &header[1], 4);
  m_vertexSlotsUsed = header[2];
  m_vertexCapacity = header[3];
  m_vertexCount = header[4];
  // Records V and up are free slots; a count past the capacity cannot be.
  if (m_vertexCount > m_vertexCapacity || m_vertexSlotsUsed > m_vertexCapacity) return false;
  m_vertices = AllocateGraphArrayOf<CVertex>(m_vertexCapacity);
  if (m_vertexCapacity && !m_vertices) return false;
  // Marks the whole capacity as free first, since the file supplies records for the first
  // m_vertexCount slots alone. With a capacity of 12 and a count of 8, slots 8 to 11 keep this
  // mark.
  for (uint32_t v = 0; v < m_vertexCapacity; ++v) m_vertices[v].id = kInvalidGraphId;
  if (!file.Words(m_vertices, 5ull * m_vertexCount)) return false;
  // The stored graph word belongs to whoever wrote the file; this graph's own handle replaces it.
  for (uint32_t v = 0; v < m_vertexCount; ++v) m_vertices[v].graph = m_handle;
  const struct {
    uint32_t flag;
    CGraphWord** array;
  } vertexArrays[] = {{kSearchSupport, &m_predecessor}, {kIncoming, &m_firstIncoming}, {kOutgoing, &m_firstOutgoing}};
  for (const auto& entry : vertexArrays) {
    if (!(m_flags & entry.flag)) continue;
    *entry.array = AllocateGraphArrayOf<CGraphWord>(m_vertexCapacity);
    // These arrays are stored for the full capacity, unlike the vertex records, which stop at the
    // count.
    if ((m_vertexCapacity && !*entry.array) || !file.Words(*entry.array, m_vertexCapacity)) return false;
  }
  // Predecessors are left over from a search, so they start again at 0, which means none.
  for (uint32_t v = 0; m_predecessor && v < m_vertexCount; ++v) m_predecessor[v] = 0;
  if (!file.Words(header, 3)) return false;
  m_edgeSlotsUsed = header[0];
  m_edgeCapacity = header[1];
  m_edgeCount = header[2];
  // The per-edge arrays hold E entries: no live edge may lie beyond them.
  if (m_edgeCount > m_edgeCapacity || m_edgeSlotsUsed > m_edgeCount) return false;
  m_edges = AllocateGraphArrayOf<CEdge>(m_edgeCapacity);
  if (m_edgeCapacity && !m_edges) return false;
  for (uint32_t e = 0; e < m_edgeCapacity; ++e) m_edges[e].id = kInvalidGraphId;
  // Edge records are stored for the full capacity, while the per-edge arrays that follow hold just
  // the count.
  if (!file.Words(m_edges, 2ull * m_edgeCapacity)) return false;
  for (uint32_t e = 0; e < m_edgeCapacity; ++e) m_edges[e].graph = m_handle;
  const struct {
    uint32_t flag;
    CGraphWord** array;
  } edgeArrays[] = {{0, &m_startVertex},
                    {0, &m_endVertex},
                    {kIncoming, &m_nextIncoming},
                    {kOutgoing, &m_nextOutgoing},
                    {kEdgeLengths, reinterpret_cast<CGraphWord**>(&m_length)},
                    {kSearchSupport, reinterpret_cast<CGraphWord**>(&m_cost)},
                    {kEdgeModifiers, &m_modifier}};
  for (const auto& entry : edgeArrays) {
    // A flag of 0 marks the start and end vertices, which are present whatever the flags say.
    if (entry.flag && !(m_flags & entry.flag)) continue;
    *entry.array = AllocateGraphArrayOf<CGraphWord>(m_edgeCapacity);
    if ((m_edgeCapacity && !*entry.array) || !file.Words(*entry.array, m_edgeCount)) return false;
  }
  for (uint32_t e = 0; m_modifier && e < m_edgeCount; ++e) m_modifier[e] = 0;
  file.Close();
  return CheckConsistency();
}

// Reads the oldest layout: coverage, then vertices, then edges as plain pairs of ids. It has no
// flags, ids or chains, so ids come from the position in the file and the optional arrays are
// built at the end.
bool CSpatialGraph::ReadVersion1(CDataReader* reader, CData* node) {
  ++m_revision;
  CGraphFileReader file(reader, node, CGraphFileReader::CAdopt());
  if (!file.IsOpen()) return false;
  float coverage = 0.0f;
  uint32_t count = 0;
  if (!file.Float(coverage) || !file.Word32(count)) return false;
  m_coverageDistance = coverage;
  // Nothing follows that is needed: a graph without vertices can have no edges.
  if (count == 0) {
    file.Release();
    return true;
  }
  m_vertices = AllocateGraphArrayOf<CVertex>(count);
  if (!m_vertices) return false;
  m_vertexCapacity = m_vertexSlotsUsed = m_vertexCount = count;
  float record[5 * kVersion1VertexBlock];
  for (uint32_t done = 0; done < count;) {
    // Full blocks and then the rest: 2000 vertices are read as 800, 800 and 400.
    const uint32_t block = count - done < kVersion1VertexBlock ? count - done : kVersion1VertexBlock;
    if (!file.Words(record, 5ull * block)) return false;
    for (uint32_t i = 0; i < block; ++i) {
      CVertex& vertex = m_vertices[done + i];
      vertex.id = done + i;
      // The last two of the five words are passed over; WriteVersion1 puts the in and out edge
      // counts there, and these can be counted again from the edges.
      vertex.x = record[5 * i];
      vertex.y = record[5 * i + 1];
      vertex.z = record[5 * i + 2];
      vertex.graph = m_handle;
    }
    done += block;
  }
  if (!file.Word32(count)) return false;
  if (count == 0) {
    file.Release();
    return true;
  }
  m_edges = AllocateGraphArrayOf<CEdge>(count);
  m_startVertex = AllocateGraphArrayOf<CGraphWord>(count);
  m_endVertex = AllocateGraphArrayOf<CGraphWord>(count);
  if (!m_edges || !m_startVertex || !m_endVertex) return false;
  m_edgeCapacity = m_edgeSlotsUsed = m_edgeCount = count;
  uint32_t pair[2 * kVersion1EdgeBlock];
  for (uint32_t done = 0; done < count;) {
    const uint32_t block = count - done < kVersion1EdgeBlock ? count - done : kVersion1EdgeBlock;
    if (!file.Words(pair, 2ull * block)) return false;
    for (uint32_t i = 0; i < block; ++i) {
      m_edges[done + i].id = done + i;
      m_edges[done + i].graph = m_handle;
      m_startVertex[done + i] = pair[2 * i];
      m_endVertex[done + i] = pair[2 * i + 1];
    }
    done += block;
  }
  // End points out of range would send SetFlags' chains out of the arrays.
  if (!CheckConsistency()) return false;
  file.Release();
  // The file states no flags, so the ones the graph already had decide what is built here: chains,
  // lengths and the rest.
  SetFlags(m_flags);
  return true;
}

// ---- images

namespace {

// Walks an image word by word, reversing each in place when asked.
class CSpatialGraphImageCursor {
public:
  // The offset must not be greater than the size, because Take subtracts the two as unsigned
  // numbers. AttachImageSwapped checks this before it makes a cursor.
  CSpatialGraphImageCursor(uint8_t* image, uint32_t size, uint32_t offset, int swap)
      : m_image(image), m_size(size), m_offset(offset), m_swap(swap) {}

  // count words starting here, swapped; null when they do not fit.
  uint8_t* Take(uint64_t count) {
    // Worked out in 64 bits, so a large count from the image cannot wrap round to a small size and
    // appear to fit.
    const uint64_t bytes = count * 4u;
    if (count > 0xFFFFFFFFu || bytes > m_size - m_offset) {
      // The failure stays set and the offset does not move, so a caller can take several arrays in
      // a row and ask Failed once before using them.
      m_failed = true;
      return nullptr;
    }
    uint8_t* start = m_image + m_offset;
    // The words are reversed in the image itself. The same bytes must not be taken twice with
    // swapping on, or they would be turned back.
    if (m_swap == 1)
      for (uint64_t i = 0; i < count; ++i) ReadWord32(start + 4 * i, start + 4 * i, 1);
    m_offset += static_cast<uint32_t>(bytes);
    return start;
  }
  uint32_t Word() {
    const uint8_t* word = Take(1);
    uint32_t value = 0;
    if (word) std::memcpy(&value, word, 4);
    return value;
  }
  bool Failed() const { return m_failed; }

private:
  uint8_t* m_image;
  uint32_t m_size;
  uint32_t m_offset;
  int m_swap;
  bool m_failed = false;
};

}  // namespace

bool CSpatialGraph::AttachImage(void* image, uint32_t imageSize) { return AttachImageSwapped(image, imageSize, 0); }

// Uses the image as the graph's storage instead of copying it. The memory must be writable and
// must outlive the graph's use of it, since handles are stamped into the records and the arrays
// point inside. On false the graph is empty, but the image may already be partly swapped.
bool CSpatialGraph::AttachImageSwapped(void* image, uint32_t imageSize, int swap) {
  Clear();
  // Set before any pointer into the image is stored: if the check at the end fails, Clear must
  // forget those pointers and not free them.
  m_imageBacked = true;
  uint8_t* bytes = static_cast<uint8_t*>(image);
  if (!bytes || imageSize < kMagicLength + 4 || !SameGraphMagic(reinterpret_cast<char*>(bytes), kSpatialGraphMagic,
                                                                 kMagicLength))
    return false;
  CSpatialGraphImageCursor cursor(bytes, imageSize, kMagicLength, swap);
  const int32_t version = static_cast<int32_t>(cursor.Word());
  if (version < 2) return false;
  uint32_t offset = kMagicLength + 4;
  if (version == 3) {
    if (imageSize < offset + kSpatialGraphMarkerCount) return false;
    for (uint32_t i = 0; i < kSpatialGraphMarkerCount; ++i)
      if (bytes[offset + i] != kSpatialGraphMarker) return false;
    offset += kSpatialGraphMarkerCount;
  }
  // A fresh cursor starts after the markers, which are bytes and must not be swapped as words. The
  // version word lies before it, so it is not swapped a second time.
  cursor = CSpatialGraphImageCursor(bytes, imageSize, offset, swap);
  const uint32_t flags = cursor.Word();
  const uint32_t coverage = cursor.Word();
  const uint32_t vertexSlotsUsed = cursor.Word();
  const uint32_t vertexCapacity = cursor.Word();
  const uint32_t vertexCount = cursor.Word();
  // An image holds only V records: every slot in use must be one of them.
  if (cursor.Failed() || vertexCount > vertexCapacity || vertexSlotsUsed > vertexCount) return false;
  CVertex* vertices = reinterpret_cast<CVertex*>(cursor.Take(5ull * vertexCount));
  CGraphWord* vertexWords[3] = {nullptr, nullptr, nullptr};
  const uint32_t vertexFlags[3] = {kSearchSupport, kIncoming, kOutgoing};
  for (int i = 0; i < 3; ++i)
    if (flags & vertexFlags[i]) vertexWords[i] = reinterpret_cast<CGraphWord*>(cursor.Take(vertexCapacity));
  const uint32_t edgeSlotsUsed = cursor.Word();
  const uint32_t edgeCapacity = cursor.Word();
  const uint32_t edgeCount = cursor.Word();
  if (cursor.Failed() || edgeCount > edgeCapacity || edgeSlotsUsed > edgeCount) return false;
  // Taken for the capacity, as the image stores that many records, though the arrays after it have
  // just edgeCount entries.
  CEdge* edges = reinterpret_cast<CEdge*>(cursor.Take(2ull * edgeCapacity));
  CGraphWord* edgeWords[7] = {};
  const uint32_t edgeFlags[7] = {0, 0, kIncoming, kOutgoing, kEdgeLengths, kSearchSupport, kEdgeModifiers};
  for (int i = 0; i < 7; ++i)
    if (!edgeFlags[i] || (flags & edgeFlags[i])) edgeWords[i] = reinterpret_cast<CGraphWord*>(cursor.Take(edgeCount));
  // One question covers all the arrays taken since the edge header. Nothing has been stored in the
  // graph yet, so leaving here keeps it as Clear left it.
  if (cursor.Failed()) return false;

  m_flags = flags;
  std::memcpy(&m_coverageDistance, &coverage, 4);
  m_vertexSlotsUsed = vertexSlotsUsed;
  m_vertexCapacity = vertexCount;
  m_vertexCount = vertexCount;
  m_vertices = vertexCount ? vertices : nullptr;
  m_predecessor = vertexWords[0];
  m_firstIncoming = vertexWords[1];
  m_firstOutgoing = vertexWords[2];
  m_edgeSlotsUsed = edgeSlotsUsed;
  m_edgeCapacity = edgeCount;
  m_edgeCount = edgeCount;
  m_edges = edgeCapacity ? edges : nullptr;
  m_startVertex = edgeWords[0];
  m_endVertex = edgeWords[1];
  m_nextIncoming = edgeWords[2];
  m_nextOutgoing = edgeWords[3];
  m_length = reinterpret_cast<CGraphFloat*>(edgeWords[4]);
  m_cost = reinterpret_cast<CGraphFloat*>(edgeWords[5]);
  m_modifier = edgeWords[6];
  // Overwrites the graph word in the image's own records, so two graphs cannot share one image:
  // the later attach would take over the records of the earlier.
  for (uint32_t v = 0; v < vertexCount; ++v) m_vertices[v].graph = m_handle;
  for (uint32_t e = 0; e < edgeCapacity; ++e) edges[e].graph = m_handle;
  for (uint32_t v = 0; m_predecessor && v < vertexCount; ++v) m_predecessor[v] = 0;
  for (uint32_t e = 0; m_modifier && e < edgeCount; ++e) m_modifier[e] = 0;
  // The arrays are counted as the image holds them: V vertex records and E
  // entries per edge array (the capacities a file states beyond that have
  // no place in it).
  if (!CheckConsistency()) {
    Clear();
    return false;
  }
  return true;
}

// ---- writing

bool CSpatialGraph::WriteVersion1(const char* path) {
  CGraphFileWriter file(path);
  if (!file.IsOpen()) return false;
  // The layout stores no ids, so a vertex is known by its place among the records. Compacting
  // makes ids and places agree, at the price of renumbering the graph in memory.
  Compact();
  if (!file.Bytes(kSpatialGraphMagic, kMagicLength) || !file.Word32(1, 0)) return false;
  file.Float(m_coverageDistance, 0);
  file.Word32(m_vertexCount, 0);
  for (uint32_t v = 0; v < m_vertexSlotsUsed; ++v) {
    const CVertex* vertex = GetVertex(v);
    if (!vertex) continue;
    file.Float(vertex->x, 0);
    file.Float(vertex->y, 0);
    file.Float(vertex->z, 0);
    // The edge counts complete the five-word record; ReadVersion1 steps over them.
    file.Word32(vertex->GetInEdgeCount(), 0);
    file.Word32(vertex->GetOutEdgeCount(), 0);
  }
  file.Word32(m_edgeCount, 0);
  for (uint32_t e = 0; e < m_edgeSlotsUsed; ++e) {
    if (!GetEdge(e)) continue;
    file.Word32(m_startVertex[e], 0);
    file.Word32(m_endVertex[e], 0);
  }
  return true;
}

// Asks whether what the flags promise can be written. Empty tables need no arrays, except chains,
// whose heads and links must exist even then. The cost array is not asked for, since WriteVersion3
// writes 0 for one that is missing.
bool CSpatialGraph::HasArraysFor(uint32_t flags) const {
  if ((flags & kSearchSupport) && m_vertexCount && !m_predecessor) return false;
  if ((flags & kEdgeModifiers) && m_edgeCount && !m_modifier) return false;
  if ((flags & kEdgeLengths) && m_edgeCount && !m_length) return false;
  if ((flags & kOutgoing) && (!m_firstOutgoing || !m_nextOutgoing)) return false;
  if ((flags & kIncoming) && (!m_firstIncoming || !m_nextIncoming)) return false;
  return true;
}

bool CSpatialGraph::Write(const char* path, uint32_t flags) { return WriteVersion3(path, 0, flags); }

bool CSpatialGraph::WriteSwapped(const char* path, int swap, uint32_t flags) {
  return WriteVersion3(path, swap, flags);
}

// Writes the layout that ReadBody and AttachImageSwapped expect, with the caller's flags and not
// the graph's, so a file can carry fewer arrays than the graph holds. Ids in memory change through
// Compact.
bool CSpatialGraph::WriteVersion3(const char* path, int swap, uint32_t flags) {
  // Checked before Compact and before the file is opened, so a refusal changes neither the graph
  // nor the file.
  if (!HasArraysFor(flags)) return false;
  Compact();
  CGraphFileWriter file(path);
  if (!file.IsOpen()) return false;
  uint8_t markers[kSpatialGraphMarkerCount];
  std::memset(markers, kSpatialGraphMarker, sizeof(markers));
  // Each write depends on the success of those before it, and ok carries this through the loops
  // below, so the first failure ends the output.
  bool ok = file.Bytes(kSpatialGraphMagic, kMagicLength) && file.Word32(3, swap) &&
            file.Bytes(markers, sizeof(markers)) && file.Word32(flags, swap) && file.Float(m_coverageDistance, swap);
  // Slots used, capacity and count are the same number once the gaps are closed; spare capacity is
  // not written.
  for (int i = 0; i < 3; ++i) ok = ok && file.Word32(m_vertexCount, swap);
  for (uint32_t v = 0; ok && v < m_vertexSlotsUsed; ++v) {
    const CVertex* vertex = GetVertex(v);
    if (!vertex)
      continue;
    // The fifth word is the place of the graph handle. It is written as 0 because the reader puts
    // in its own.
    ok = file.Word32(vertex->id, swap) && file.Float(vertex->x, swap) && file.Float(vertex->y, swap) &&
         file.Float(vertex->z, swap) && file.Word32(0, swap);
  }
  const struct {
    uint32_t flag;
    // A null array stands for zeros: predecessors, like the modifiers below, are not kept in the
    // file, but their room must be there for the arrays after them to be found.
    const CGraphWord* array;
  } vertexArrays[] = {{kSearchSupport, nullptr}, {kIncoming, m_firstIncoming}, {kOutgoing, m_firstOutgoing}};
  for (const auto& entry : vertexArrays) {
    if (!(flags & entry.flag)) continue;
    for (uint32_t v = 0; ok && v < m_vertexSlotsUsed; ++v)
      if (GetVertex(v)) ok = file.Word32(entry.array ? entry.array[v] : 0, swap);
  }
  for (int i = 0; i < 3; ++i) ok = ok && file.Word32(m_edgeCount, swap);
  for (uint32_t e = 0; ok && e < m_edgeSlotsUsed; ++e)
    if (GetEdge(e)) ok = file.Word32(e, swap) && file.Word32(0, swap);
  const struct {
    uint32_t flag;
    const CGraphWord* array;
  } edgeArrays[] = {{0, m_startVertex},
                    {0, m_endVertex},
                    {kIncoming, m_nextIncoming},
                    {kOutgoing, m_nextOutgoing},
                    {kEdgeLengths, reinterpret_cast<const CGraphWord*>(m_length)},
                    {kSearchSupport, reinterpret_cast<const CGraphWord*>(m_cost)},
                    {kEdgeModifiers, nullptr}};
  for (const auto& entry : edgeArrays) {
    if (entry.flag && !(flags & entry.flag)) continue;
    for (uint32_t e = 0; ok && e < m_edgeSlotsUsed; ++e)
      if (GetEdge(e)) ok = file.Word32(entry.array ? entry.array[e] : 0, swap);
  }
  return ok;
}

// ---- paths

CPath::CPath()
    : graph(nullptr),
      nodeCount(0),
      vertexIds(nullptr),
      edgeIds(nullptr),
      positions(nullptr),
      modifiers(nullptr),
      hasModifiers(0),
      capacity(0),
      truncated(0),
      remainingCost(0.0f) {}

CPath::~CPath() { FreeArrays(); }

// Frees the arrays but leaves capacity and nodeCount as they were, so Reserve resets these itself.
// Of the modifiers just the array of pointers goes, not what they point to.
void CPath::FreeArrays() {
  FreeGraphArray(vertexIds);
  FreeGraphArray(edgeIds);
  FreeGraphArray(positions);
  FreeGraphArray(modifiers);
}

// Makes room for exactly n nodes. The present size is kept with its contents and node count;
// another size, larger or smaller, discards the old path and does not copy it.
bool CPath::Reserve(uint32_t n) {
  if (n == capacity) return true;
  FreeArrays();
  capacity = n;
  nodeCount = 0;
  hasModifiers = 0;
  if (n == 0) return true;
  vertexIds = AllocateGraphArrayOf<uint32_t>(n);
  edgeIds = AllocateGraphArrayOf<uint32_t>(n);
  positions = AllocateGraphArrayOf<CVector>(n);
  modifiers = AllocateGraphArrayOf<CEdgeCostModifier*>(n);
  if (vertexIds && edgeIds && positions && modifiers) return true;
  // The four arrays stand or fall together. With capacity back at 0, a later call for the same n
  // tries again instead of returning early.
  FreeArrays();
  capacity = 0;
  return false;
}

// Compares squared distances, which order the nodes as the distances would and need no root. Of
// equally near nodes the first wins, because a later one must be strictly closer. An empty path
// gives -1.
int32_t CPath::FindNearestNode(const CVector& point) const {
  int32_t best = -1;
  float bestDistance = 0.0f;
  for (int32_t i = 0; i < nodeCount; ++i) {
    const float distance = PointSquaredDistance(positions[i], point);
    if (best < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
      // No later node can come closer than the point itself.
      if (distance == 0.0f) break;
    }
  }
  return best;
}

// Finds the first node whose coordinates are exactly equal, without tolerance, so a point worked
// out again with different rounding may not be found. FindNearestNode suits such points better.
int32_t CPath::FindNode(const CVector& point) const {
  for (int32_t i = 0; i < nodeCount; ++i)
    if (positions[i].x == point.x && positions[i].y == point.y && positions[i].z == point.z) return i;
  return -1;
}

}  // namespace Nav
