#pragma once
// Nav::CSpatialGraph: a navigation graph of vertices (points an agent may
// stand on) joined by directed edges, kept in slot arrays with parallel
// per-vertex and per-edge arrays so that a whole graph can live inside the
// memory image of its file.
//
// The records of the arrays keep the file's layout on every machine: a
// vertex is 20 bytes (id, x, y, z, graph handle), an edge 8 (id, graph
// handle), predecessor and modifier entries are 32-bit words. Records name
// their graph by a handle, predecessors hold an edge id plus one (0: none)
// and modifiers a modifier handle (0: none), so nothing in an image ever
// holds a pointer.
//
// Flags say which optional arrays exist:
//   0x01 search support  per-vertex predecessor, per-edge cost
//   0x02 edge modifiers  per-edge modifier
//   0x04 edge lengths    per-edge length
//   0x08 outgoing        per-vertex first outgoing, per-edge next outgoing
//   0x10 incoming        per-vertex first incoming, per-edge next incoming
//
// Files ("Wayfind Spatial graph", versions 1 to 3) are read through the
// world's data reader and written through the host's file callbacks; every
// counter, id and chain link a file or image carries is checked against the
// arrays before the graph takes it.
#include <cstdint>

#include "kernel/ai/wayfind/kernel/object.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CAction;
class CData;
class CDataReader;
class CEdge;
class CGraphFileReader;
class CPath;
class CEntity;
struct CSearchMemory;
class CSpatialGraph;
class IConstraint;
class IHeuristic;

const uint32_t kInvalidGraphId = 0xFFFFFFFFu;

// The words of the per-vertex and per-edge arrays. An image of a version 2
// file places them at odd offsets, so they are read as unaligned words.
typedef uint32_t CGraphWord __attribute__((aligned(1)));
typedef float CGraphFloat __attribute__((aligned(1)));

// What stands on an edge and prices it in place of the graph's constraint
// (the path objects). While an entity follows a path over the edge, the
// path finder also asks it whether the entity may skip the node the edge
// leads to, lets it drive the entity (1: it wrote the action itself; done
// set once the edge is passed), reads its state (0 holds the entity's
// stop test, replanning and sub-goal choice back; only 1 lets a search
// start) and its accident test.
class CEdgeCostModifier {
public:
  virtual ~CEdgeCostModifier() {}
  virtual bool GetEdgeCost(CEntity* entity, const CEdge* edge, IConstraint* constraint, float* cost) = 0;
  virtual bool MaySkip(CEntity* entity, const CVector& entityPosition, const CVector& nodePosition) = 0;
  virtual uint8_t Drive(CEntity* entity, const CVector& nodePosition, CAction* action, uint8_t* done,
                        CVector* target) = 0;
  virtual uint8_t GetState(CEntity* entity) = 0;
  virtual bool HasAccident(CEntity* entity) = 0;
};

// Handles of the objects graph records name. 0 is no object; a full table
// gives 0.
uint32_t AcquireGraphHandle(CSpatialGraph* graph);
void ReleaseGraphHandle(uint32_t handle);
CSpatialGraph* GraphFromHandle(uint32_t handle);
uint32_t AcquireModifierHandle(CEdgeCostModifier* modifier);
void ReleaseModifierHandle(uint32_t handle);
CEdgeCostModifier* ModifierFromHandle(uint32_t handle);

#pragma pack(push, 1)
class CVertex {
public:
  uint32_t GetId() const { return id; }
  CVector GetPosition() const { return CVector(x, y, z); }
  CSpatialGraph* GetGraph() const { return GraphFromHandle(graph); }

  // The n-th outgoing (incoming) edge, or null: the chain when the graph
  // has it, else the live edges in id order.
  CEdge* GetOutEdge(uint32_t n) const;
  CEdge* GetInEdge(uint32_t n) const;
  uint32_t GetOutEdgeCount() const;
  uint32_t GetInEdgeCount() const;
  // Only with search support.
  void SetPredecessor(const CEdge* edge);
  // The edge the last search reached this vertex through, or null.
  CEdge* GetPredecessor() const;

  uint32_t id;
  float x, y, z;
  uint32_t graph;
};

class CEdge {
public:
  uint32_t GetId() const { return id; }
  CSpatialGraph* GetGraph() const { return GraphFromHandle(graph); }
  CVertex* GetStart() const;
  CVertex* GetEnd() const;

  uint32_t id;
  uint32_t graph;
};
#pragma pack(pop)
static_assert(sizeof(CVertex) == 20, "vertex records are 20 bytes");
static_assert(sizeof(CEdge) == 8, "edge records are 8 bytes");

// Visits every live vertex or edge of a graph in id order, stopping at the
// first visit that answers false.
class CGraphTraversal : public CObject {
public:
  virtual void BeginVertices(CSpatialGraph* graph) { (void)graph; }
  virtual void BeginEdges(CSpatialGraph* graph) { (void)graph; }
  virtual bool VisitVertex(CVertex* vertex) {
    (void)vertex;
    return true;
  }
  virtual bool VisitEdge(CEdge* edge) {
    (void)edge;
    return true;
  }

  bool TraverseVertices(CSpatialGraph* graph);
  bool TraverseEdges(CSpatialGraph* graph);
};

// Visits the outgoing edges of one vertex: the chain in order with outgoing
// adjacency (stopping, with true, at a link that leaves the vertex or the
// slots), else the live edges starting there in id order.
class CVertexTraversal : public CObject {
public:
  virtual void Begin(CVertex* vertex) { (void)vertex; }
  virtual bool VisitEdge(CEdge* edge) = 0;

  bool TraverseOutEdges(CVertex* vertex);
};

class CSpatialGraph : public CObject {
public:
  enum {
    kSearchSupport = 0x01,
    kEdgeModifiers = 0x02,
    kEdgeLengths = 0x04,
    kOutgoing = 0x08,
    kIncoming = 0x10,
    kAllFlags = 0x1F,
  };
  static const uint32_t kMagicLength = 21;

  // Flags 0x1F, coverage distance -1, no arrays.
  CSpatialGraph();
  ~CSpatialGraph() override;

  virtual bool ReadVersion1(CDataReader* reader, CData* node);
  // The file at path read through a temporary XML data reader installed as
  // the world's reader.
  virtual bool ReadFile(const char* path);
  virtual bool Read(CData* node);
  // A whole file image, native byte order; the graph points into it (the
  // image must outlive the graph's use of it). imageSize bytes are checked.
  virtual bool AttachImage(void* image, uint32_t imageSize);
  // swap = 1: every 4-byte word is reversed in place first.
  virtual bool AttachImageSwapped(void* image, uint32_t imageSize, int swap);
  virtual bool WriteVersion1(const char* path);
  virtual bool Write(const char* path, uint32_t flags);
  virtual bool WriteSwapped(const char* path, int swap, uint32_t flags);
  // Frees owned arrays (forgets an image's), zeroes the counters.
  virtual void Clear();

  // The live record in the slot (its id is the slot), or null.
  CVertex* GetVertex(uint32_t index) const {
    if (index == kInvalidGraphId || index >= m_vertexSlotsUsed || !m_vertices) return nullptr;
    return m_vertices[index].id == index ? &m_vertices[index] : nullptr;
  }
  CEdge* GetEdge(uint32_t index) const {
    if (index == kInvalidGraphId || index >= m_edgeSlotsUsed || !m_edges) return nullptr;
    return m_edges[index].id == index ? &m_edges[index] : nullptr;
  }
  void SetFlags(uint32_t flags);
  void Compact();

  // The graph A* (graphastar.cpp). Both bind to the world's graph
  // manager's search memory; a plain search made while a sliced one is
  // pending works in the manager's second memory and leaves the pending
  // search as it was.
  bool ComputePath(CPath* path, CVertex* start, CVertex* goal, CEntity* entity);
  // 0 no path, 1 path built, 2 budget used up (call again).
  int ComputePathInSlices(CPath* path, CVertex* start, CVertex* goal, CEntity* entity, uint32_t* sampleCount,
                          float* meanTime, float* timeDeviation, float deviationFactor, float timeBudget,
                          bool restart);
  bool BuildPath(CPath* path, CVertex* goal);

  uint32_t GetFlags() const { return m_flags; }
  float GetCoverageDistance() const { return m_coverageDistance; }
  void SetCoverageDistance(float distance) { m_coverageDistance = distance; }
  uint32_t GetVertexSlotsUsed() const { return m_vertexSlotsUsed; }
  uint32_t GetVertexCapacity() const { return m_vertexCapacity; }
  uint32_t GetVertexCount() const { return m_vertexCount; }
  uint32_t GetEdgeSlotsUsed() const { return m_edgeSlotsUsed; }
  uint32_t GetEdgeCapacity() const { return m_edgeCapacity; }
  uint32_t GetEdgeCount() const { return m_edgeCount; }
  bool IsImageBacked() const { return m_imageBacked; }
  uint32_t GetHandle() const { return m_handle; }

  IConstraint* GetConstraint() const { return m_constraint; }
  void SetConstraint(IConstraint* constraint) { m_constraint = constraint; }
  IHeuristic* GetHeuristic() const { return m_heuristic; }
  void SetHeuristic(IHeuristic* heuristic) { m_heuristic = heuristic; }

  // The per-edge and per-vertex arrays (null when absent).
  CVertex* GetVertices() const { return m_vertices; }
  CEdge* GetEdges() const { return m_edges; }
  CGraphWord* GetPredecessors() const { return m_predecessor; }
  CGraphWord* GetFirstIncoming() const { return m_firstIncoming; }
  CGraphWord* GetFirstOutgoing() const { return m_firstOutgoing; }
  CGraphWord* GetStartVertices() const { return m_startVertex; }
  CGraphWord* GetEndVertices() const { return m_endVertex; }
  CGraphWord* GetNextIncoming() const { return m_nextIncoming; }
  CGraphWord* GetNextOutgoing() const { return m_nextOutgoing; }
  CGraphFloat* GetLengths() const { return m_length; }
  CGraphFloat* GetCosts() const { return m_cost; }
  CGraphWord* GetModifiers() const { return m_modifier; }

  // True when every counter, id and link agrees with the arrays (what the
  // readers make sure of before they accept a graph).
  bool CheckConsistency() const;

  // Every vertex slot's outgoing edges side by side, in the order a
  // traversal meets them (the chain when the graph has one, else id order),
  // with their end vertices: entries [starts[v], starts[v + 1]) are slot
  // v's. Made when the graph gets its flags, is compacted or joins a graph
  // manager (so that no search allocates them), and otherwise on first use
  // after the graph was read, attached or cleared. An edge record that dies later
  // ends the slot's list when it came from a chain and is skipped
  // otherwise, as a traversal would. False without room for it, or when a
  // chain loops (a vertex would list more edges than the graph has slots):
  // the chains serve then.
  struct COutEntry {
    uint32_t edge;
    uint32_t end;
  };
  bool PrepareOutAdjacency();
  const uint32_t* GetOutAdjacencyStarts() const { return m_adjacencyStarts; }
  const COutEntry* GetOutAdjacency() const { return m_adjacency; }
  bool IsOutAdjacencyFromChains() const { return m_adjacencyFromChains; }
  // Changes with every rebuild of the arrays.
  uint32_t GetRevision() const { return m_revision; }

private:
  CSpatialGraph(const CSpatialGraph&) = delete;
  CSpatialGraph& operator=(const CSpatialGraph&) = delete;

  // The plain search and the path build in a given search memory.
  bool SearchToTheEnd(CSearchMemory& memory, CPath* path, CVertex* start, CVertex* goal, CEntity* entity);
  bool BuildPathIn(CSearchMemory& memory, CPath* path, CVertex* goal);

  bool ReadBody(CGraphFileReader& file, int32_t version);
  bool WriteVersion3(const char* path, int swap, uint32_t flags);
  bool HasArraysFor(uint32_t flags) const;
  void BuildChains(bool outgoing);
  void FreeOutAdjacency();
  bool BuildOutAdjacency();

  uint32_t m_flags;
  float m_coverageDistance;
  uint32_t m_vertexSlotsUsed;
  uint32_t m_vertexCapacity;
  uint32_t m_vertexCount;
  CVertex* m_vertices;
  CGraphWord* m_predecessor;
  CGraphWord* m_firstIncoming;
  CGraphWord* m_firstOutgoing;
  uint32_t m_edgeSlotsUsed;
  uint32_t m_edgeCapacity;
  uint32_t m_edgeCount;
  CEdge* m_edges;
  CGraphWord* m_startVertex;
  CGraphWord* m_endVertex;
  CGraphWord* m_nextIncoming;
  CGraphWord* m_nextOutgoing;
  CGraphFloat* m_length;
  CGraphFloat* m_cost;
  CGraphWord* m_modifier;
  IConstraint* m_constraint;
  IHeuristic* m_heuristic;
  bool m_imageBacked;
  uint32_t m_handle;
  // The outgoing adjacency and the revision it was built at.
  uint32_t m_revision;
  uint32_t m_adjacencyRevision;
  uint8_t m_adjacencyState;
  bool m_adjacencyFromChains;
  uint32_t* m_adjacencyStarts;
  COutEntry* m_adjacency;
};

// A search result: nodes from start to goal, each with the edge leaving it.
class CPath : public CObject {
public:
  CPath();
  ~CPath() override;

  // Frees the arrays and makes n entries (none for 0) unless n is the
  // capacity already; the node count becomes 0.
  bool Reserve(uint32_t n);
  // -1 for an empty path; the first of equal minima.
  int32_t FindNearestNode(const CVector& point) const;
  // The first node exactly at the point, or -1.
  int32_t FindNode(const CVector& point) const;

  CSpatialGraph* graph;
  int32_t nodeCount;
  uint32_t* vertexIds;
  uint32_t* edgeIds;
  CVector* positions;
  CEdgeCostModifier** modifiers;
  // 0 when no node of the path was given an edge object: every entry of
  // modifiers is null and need not be read.
  uint8_t hasModifiers;
  uint32_t capacity;
  uint8_t truncated;
  float remainingCost;

private:
  CPath(const CPath&) = delete;
  CPath& operator=(const CPath&) = delete;
  void FreeArrays();
};

}  // namespace Nav
