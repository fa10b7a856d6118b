// The graph context's node queries: the spatial node search over the
// per-axis orders of concrete nodes, the budgeted search for a node an
// entity can reach, the edge search by box, and the navigation cursor of a
// head handle with its edge iteration.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"

#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobject.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobjectmanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

using namespace GraphDatabase;

// Caps the neighbour list and the distinct sources CountPredecessors gathers; edges past it are
// left out.
constexpr uint32_t kMaxNeighbours = 512;
// Sizes the sort table, the border id list and the candidate buffer. An unsorted CollectNodes
// writes straight to the caller's array and is not held to it.
constexpr uint32_t kMaxCollected = 4096;
// A search context block is words: 0 its size in bytes, set before the call, 4 state (0 empty, 1
// candidates listed), 8 cursor, 12 candidate count, then one node reference per candidate from
// byte 16.
constexpr uint32_t kSearchContextHeader = 16;
// The header plus room for one candidate reference.
constexpr uint32_t kSmallestSearchContext = 20;
// Stands for "no cost": entries that are not below it are dropped after the sort.
constexpr float kUnsetCost = 3.4028235e38f;

// Process-wide: every query runs on the main thread and a list is valid
// until the next query that fills it.
struct CGraphScratch {
  // The slot goes with the edge because the edge's source and target are node indices within that
  // slot only.
  struct Neighbour {
    CBaseSlot* slot;
    const uint8_t* edge;
  };
  struct Entry {
    const uint8_t* node;
    uint32_t id;
    float cost;
  };
  Neighbour neighbours[kMaxNeighbours];
  // Parallel to neighbours: the target's raw id word, bit 31 included. Readers mask it before
  // handing it out.
  uint32_t neighbourIds[kMaxNeighbours];
  uint32_t neighbourCount;
  uint32_t neighbourCursor;
  Entry table[kMaxCollected];
  // Ids with bit 31 set that the running CollectNodes call has already reported. Copies of one
  // node in several sectors share the id, so this keeps them to one result.
  uint32_t borderIds[kMaxCollected];
  uint32_t borderCount;
  // Output buffer of SearchNodeCanGo's own CollectNodes call. It has to be apart from table, which
  // that same call sorts through.
  CCollectedNode candidates[kMaxCollected];
  int32_t meshStamp;
};

CGraphScratch& GraphScratch() {
  static CGraphScratch scratch;
  return scratch;
}

// Concrete records (kind 1) have a stride set by the stream header, since extensions follow their
// fixed part; abstract ones have a fixed size.
uint32_t NodeStrideOf(const CBaseSlot* slot) {
  return slot->GetKind() == 1 ? Word(slot->GetHeader() + kHeaderNodeStride) : kAbstractNodeBytes;
}
uint32_t EdgeStrideOf(const CBaseSlot* slot) {
  return slot->GetKind() == 1 ? Word(slot->GetHeader() + kHeaderEdgeStride) : kAbstractEdgeBytes;
}
uint32_t TwinOffsetOf(const CBaseSlot* slot) { return slot->GetKind() == 1 ? kConcreteTwin : kAbstractTwin; }
uint32_t FirstEdgeOffsetOf(const CBaseSlot* slot) {
  return slot->GetKind() == 1 ? kConcreteFirstEdge : kAbstractFirstEdge;
}
// Does no range check: i must be below the slot's node count. The product is widened to 64 bits so
// a large index cannot wrap.
const uint8_t* NodeAtIndex(const CBaseSlot* slot, uint32_t i) {
  return slot->GetNodes() + static_cast<uint64_t>(i) * NodeStrideOf(slot);
}
// Inverse of NodeAtIndex. The node must lie in this slot's own node array, or the division gives a
// meaningless index.
uint32_t NodeIndexOf(const CBaseSlot* slot, const uint8_t* node) {
  return static_cast<uint32_t>((node - slot->GetNodes()) / NodeStrideOf(slot));
}
CVector NodePosition(const uint8_t* node) {
  return CVector(Real(node + kNodePosition), Real(node + kNodePosition + 4), Real(node + kNodePosition + 8));
}
float AxisOf(const CVector& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Gate for reading a slot's nodes: it must have finished loading and have both its record and its
// node array.
bool NodeSlotReady(const CBaseSlot* slot) {
  return slot && slot->state == CBaseSlot::kReady && slot->record && slot->GetNodes();
}

// Calls visit(edge) for each outgoing edge of node in its slot (edges are
// grouped by source in node order).
template <class Visit>
void ForEachOutgoingEdge(const CBaseSlot* slot, const uint8_t* node, Visit visit) {
  // The first-edge word is the index plus one, so 0 can mean "no outgoing edges"; a word of 6
  // starts the walk at edge 5.
  const uint32_t first = Word(node + FirstEdgeOffsetOf(slot));
  if (first == 0 || !slot->GetEdges()) return;
  const uint32_t index = NodeIndexOf(slot, node);
  const uint32_t stride = EdgeStrideOf(slot);
  for (uint32_t j = first - 1; j < slot->GetEdgeCount(); ++j) {
    const uint8_t* edge = slot->GetEdges() + static_cast<uint64_t>(j) * stride;
    // The grouping by source means the first edge with another source ends this node's run, so no
    // edge count per node is needed.
    if (Word(edge + kEdgeSource) != index) break;
    // The visitor returns false to stop the walk early, true to go on.
    if (!visit(edge)) return;
  }
}

}  // namespace

// Increments before returning, so the first stamp after a reset is 1 and 0 is not handed out by
// it.
int32_t NextHierarchicalMeshStamp() { return ++GraphScratch().meshStamp; }

// Clearing the counts is enough to empty the lists; the old entries stay in memory but lie beyond
// the counts.
void ResetHierarchicalGraphScratch() {
  CGraphScratch& scratch = GraphScratch();
  scratch.meshStamp = 0;
  scratch.neighbourCount = scratch.neighbourCursor = 0;
  scratch.borderCount = 0;
}

// Looks through the four header entries for the spatial index kind and returns its byte offset
// from the start of a node: 28 plus the entry's offset, so an entry offset of 4 gives 32. A found
// index is at least 28, which leaves 0 free to mean that the stream has none.
uint64_t CHierarchicalGraphManagerContext::SpatialIndexOffset() const {
  for (uint32_t k = 0; k < kExtensionCount; ++k) {
    const uint8_t* entry = m_header + kHeaderNodeExtensions + k * kExtensionBytes;
    if (Word(entry) == kSpatialIndexKind) return kConcreteFixedBytes + static_cast<uint64_t>(Word(entry + 4));
  }
  return 0;
}

// Maps a node or edge address back to the slot whose buffer holds it, by walking the chain. Null
// means that no ready slot of this chain holds the address, and other methods use that as their
// test for "in this chain".
CBaseSlot* CHierarchicalGraphManagerContext::FindHandleOfAddress(const CGraphHandle* graph,
                                                                 const uint8_t* address) const {
  for (const CGraphHandle* h = graph; h && address; h = h->next) {
    CBaseSlot* slot = h->slot;
    if (!slot || slot->state != CBaseSlot::kReady || !slot->GetBuffer()) continue;
    if (address >= slot->GetBuffer() && address <= slot->GetBuffer() + slot->GetCapacity()) return slot;
  }
  return nullptr;
}

float CHierarchicalGraphManagerContext::GetMaxEdgeLength(const CGraphHandle* graph) const {
  // Negative tells the caller that the format has no edge lengths, which differs from the 0
  // returned when no concrete sector is ready.
  if (GetVersion() < 1.2f) return -1.0f;
  float longest = 0.0f;
  for (const CGraphHandle* h = graph; h; h = h->next)
    if (NodeSlotReady(h->slot) && h->slot->GetKind() == 1)
      longest = std::max(longest, static_cast<const CConcreteSlot*>(h->slot)->maxEdgeLength);
  return longest;
}

// ---- spatial search

bool CHierarchicalGraphManagerContext::CollectInSector(CBaseSlot* slot, uint64_t spatial, const CVector& min,
                                                       const CVector& max, CCollectedNode* out, int32_t* count,
                                                       int32_t maxCount) {
  // Needs n above 0, since n - 1 below would wrap; CollectNodes skips empty sectors before
  // calling.
  const uint32_t n = slot->GetNodeCount();
  const uint8_t* const nodes = slot->GetNodes();
  const uint64_t stride = NodeStrideOf(slot);
  // The three u16 in the record at position rank do not describe that node: they name the node
  // that comes at that rank along x, y and z. The node array thus also stores three sorted orders,
  // and position() must be given an index that came out of order().
  auto order = [&](uint32_t rank, int axis) { return Half(nodes + rank * stride + spatial + 2 * axis); };
  auto position = [&](uint32_t index, int axis) { return Real(nodes + index * stride + kNodePosition + 4 * axis); };
  // A box outside the nodes' extent on any axis finds nothing; one that
  // spans it on an axis takes every node on that axis.
  float first[3], last[3];
  for (int axis = 0; axis < 3; ++axis) {
    first[axis] = position(order(0, axis), axis);
    last[axis] = position(order(n - 1, axis), axis);
    // True here means "nothing in this sector, go on to the next"; false is kept for a full output
    // array.
    if (AxisOf(max, axis) < first[axis] || AxisOf(min, axis) > last[axis]) return true;
  }
  uint32_t low[3], high[3];
  int best = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const float lo = AxisOf(min, axis);
    const float hi = AxisOf(max, axis);
    if (lo <= first[axis] && hi >= last[axis]) {
      low[axis] = 0;
      high[axis] = n;
      // best becomes the axis with the fewest ranks in range, so the final scan visits as few
      // nodes as possible. Axis 0 first compares with itself, so low and high of best are set
      // before they are read.
      if (high[axis] - low[axis] < high[best] - low[best]) best = axis;
      continue;
    }
    // First rank whose position is not below lo. With positions 1, 3, 3, 7 and both lo and hi at
    // 3, this gives 1 and the second search gives 3, so ranks 1 and 2 are taken.
    uint32_t a = 0, b = n;
    while (a < b) {
      const uint32_t mid = a + (b - a) / 2;
      if (position(order(mid, axis), axis) < lo) a = mid + 1;
      else b = mid;
    }
    low[axis] = a;
    // Starts from the lower bound already in a, and finds the first rank whose position is above
    // hi; high is therefore exclusive.
    b = n;
    while (a < b) {
      const uint32_t mid = a + (b - a) / 2;
      if (position(order(mid, axis), axis) <= hi) a = mid + 1;
      else b = mid;
    }
    high[axis] = a;
    if (high[axis] - low[axis] < high[best] - low[best]) best = axis;
  }
  // The other two axes bound the nodes strictly.
  const int one = best == 0 ? 1 : 0, other = best == 2 ? 1 : 2;
  const float oneMin = AxisOf(min, one), oneMax = AxisOf(max, one);
  const float otherMin = AxisOf(min, other), otherMax = AxisOf(max, other);
  CGraphScratch& scratch = GraphScratch();
  for (uint32_t rank = low[best]; rank < high[best]; ++rank) {
    const uint32_t index = order(rank, best);
    const uint8_t* node = nodes + index * stride;
    const float p = position(index, one), q = position(index, other);
    // Testing for "not inside" rather than "outside" also rejects a node whose coordinate is NaN.
    if (!(p > oneMin && p < oneMax && q > otherMin && q < otherMax)) continue;
    const uint32_t id = Word(node + kNodeId);
    // Bit 31 of the id word marks nodes that can turn up again in another sector. Only these pay
    // for the linear lookup; other nodes are reported without a check.
    if (id & 0x80000000u) {
      uint32_t* end = scratch.borderIds + scratch.borderCount;
      if (std::find(scratch.borderIds, end, id) != end) continue;
      if (scratch.borderCount < kMaxCollected) scratch.borderIds[scratch.borderCount++] = id;
    }
    out[(*count)++] = CCollectedNode{node, id & 0x7FFFFFFFu};
    // False tells CollectNodes that the output is full, so it stops walking the chain.
    if (*count >= maxCount) return false;
  }
  return true;
}

// Gathers the concrete nodes inside the box over the whole chain, then optionally orders them by
// the callback's cost or by squared distance from the box centre. maxCount cuts the gathering
// before the sort: if 10 nodes lie in the box and maxCount is 4, the result is the first 4 found
// in chain order, sorted, and not the 4 nearest.
int32_t CHierarchicalGraphManagerContext::CollectNodes(CGraphHandle* graph, const CVector& min, const CVector& max,
                                                       bool pointers, CCollectedNode* out, int32_t maxCount, bool sort,
                                                       NodeCostCallback cost, void* user) {
  if (!graph || !out || maxCount <= 0) return 0;
  CTimeManager* time = GetCurrentTimeManager();
  if (time) time->AddEstimatedTaskCost(graph->collectNodeTask, 1);
  const uint64_t spatial = SpatialIndexOffset();
  if (spatial == 0) return 0;
  // Sorting goes through scratch.table, so the count must not exceed that table.
  if (sort && maxCount > static_cast<int32_t>(kMaxCollected)) maxCount = kMaxCollected;
  CGraphScratch& scratch = GraphScratch();
  // The border list belongs to one call. Left over ids would hide nodes that this query has not
  // yet reported.
  scratch.borderCount = 0;
  int32_t count = 0;
  for (CGraphHandle* h = graph; h && count < maxCount; h = h->next) {
    CBaseSlot* slot = h->slot;
    if (!NodeSlotReady(slot) || slot->GetKind() != 1 || slot->GetNodeCount() == 0) continue;
    if (!CollectInSector(slot, spatial, min, max, out, &count, maxCount)) break;
  }
  if (sort) {
    const CVector centre((min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2);
    const CPointWrapper centreWrapper(centre);
    for (int32_t i = 0; i < count; ++i) {
      CGraphScratch::Entry& entry = scratch.table[i];
      entry.node = out[i].node;
      entry.id = out[i].id;
      const CVector position = NodePosition(out[i].node);
      if (cost) {
        CPointWrapper nodeWrapper(position);
        // The callback can learn the node's id only through this attached info, so uid must stay
        // alive until cost has returned.
        CAttachedUID uid(static_cast<int32_t>(out[i].id));
        nodeWrapper.AttachPointInfo(&uid);
        // A callback that returns false vetoes the node: it gets the unset cost and is dropped
        // below.
        if (!cost(centreWrapper, nodeWrapper, &entry.cost, user)) entry.cost = kUnsetCost;
      } else {
        entry.cost = PointSquaredDistance(centre, position);
      }
    }
    // Stable, so nodes of equal cost keep the order in which the chain gave them.
    std::stable_sort(scratch.table, scratch.table + count,
                     [](const CGraphScratch::Entry& a, const CGraphScratch::Entry& b) { return a.cost < b.cost; });
    // Packs the kept entries to the front of out. Reading from the table means that overwriting
    // out on the way loses nothing.
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
      if (scratch.table[i].cost < kUnsetCost) out[kept++] = CCollectedNode{scratch.table[i].node, scratch.table[i].id};
    count = kept;
  }
  // Done last, because the sort above reads positions through these pointers.
  if (!pointers)
    for (int32_t i = 0; i < count; ++i) out[i].node = nullptr;
  return count;
}

// Finds the nearest or cheapest node the entity can reach, over several calls if need be.
// Returning 1 means unfinished: call again with the same block and restart false. Returning 0
// means finished, with the id or -1 in *nodeId. Refusals for a null graph, a missing or too small
// block, or a stream without a spatial index also return 0 but leave *nodeId as it was.
int32_t CHierarchicalGraphManagerContext::SearchNodeCanGo(CGraphHandle* graph, const CVector& position, int32_t mode,
                                                          int32_t* nodeId, CHierarchicalPathFinder* pathFinder,
                                                          bool fromPosition, uint8_t* searchContext, bool restart,
                                                          int32_t maxTests, NodeCostCallback cost, void* user) {
  const bool own = searchContext != nullptr;
  uint8_t* block = own ? searchContext : CHierarchicalGraphManager::GetDefaultSearchContext();
  if (!block || !graph) return 0;
  const uint32_t size = Word(block);
  if (size < kSmallestSearchContext) return 0;
  // The default block is shared between callers, so what an earlier search left in it is never
  // resumed.
  if (restart || !own) SetWord(block + 4, 0);
  uint32_t state = Word(block + 4);
  uint8_t* words = block + kSearchContextHeader;
  if (state == 0) {
    // Sectors below format 1.2 carry no edge length: the searcher's setting
    // stands in for it.
    float radius = GetMaxEdgeLength(graph);
    // Without a path finder to ask, the radius is ten metres.
    if (radius < 0.0f) radius = pathFinder ? pathFinder->GetMaxEdgeLength() : 10.0f * GetOneMeter();
    if (SpatialIndexOffset() == 0) return 0;
    // As many references as fit after the header: a block of 4112 bytes holds (4112 - 16) / 4 =
    // 1024, and the smallest block holds one.
    uint32_t capacity = (size - kSearchContextHeader) / 4;
    if (capacity > kMaxCollected) capacity = kMaxCollected;
    CCollectedNode* candidates = GraphScratch().candidates;
    // The box is centred on position, so CollectNodes' distance from the box centre is the
    // distance from position, and candidates come out nearest first when there is no cost
    // callback.
    const CVector low(position.x - radius, position.y - radius, position.z - radius);
    const CVector high(position.x + radius, position.y + radius, position.z + radius);
    const int32_t found =
        CollectNodes(graph, low, high, true, candidates, static_cast<int32_t>(capacity), true, cost, user);
    if (nodeId) *nodeId = -1;
    if (found <= 0) return 0;
    // Kept as reference words and not addresses, because a resumed search reads them in a later
    // call. The test loop passes over those that ResolveRef answers with null.
    for (int32_t i = 0; i < found; ++i)
      SetWord(words + 4 * i, RefOf(FindHandleOfAddress(graph, candidates[i].node), candidates[i].node));
    SetWord(block + 4, 1);
    SetWord(block + 8, 0);
    SetWord(block + 12, static_cast<uint32_t>(found));
    state = 1;
  }
  const uint32_t count = Word(block + 12);
  uint32_t cursor = Word(block + 8);
  // On a resumed call the count comes from the caller's block, so it is checked against the
  // block's size before it bounds any read. A count that does not fit empties the context, and the
  // next call collects afresh.
  if (count > (size - kSearchContextHeader) / 4) {
    SetWord(block + 4, 0);
    return 0;
  }
  // Mode 0 takes the candidate at the cursor, the first one on a new search, without asking
  // whether it can be reached, and ends the search.
  if (mode == 0) {
    const uint8_t* node = cursor < count ? ResolveRef(Word(words + 4 * cursor)) : nullptr;
    if (nodeId) *nodeId = node ? static_cast<int32_t>(Word(node + kNodeId) & 0x7FFFFFFFu) : -1;
    SetWord(block + 4, 0);
    return 0;
  }
  CTimeManager* time = GetCurrentTimeManager();
  CBrain* brain = pathFinder ? pathFinder->GetBrain() : nullptr;
  CEntity* entity = brain ? brain->GetEntity() : nullptr;
  int32_t tests = 0;
  while (cursor < count) {
    // Only a search with its own context can be put off by the time manager, since only that one
    // can be resumed. The candidate at the cursor has not been tested yet and is the first one
    // tried next time.
    if (own && m_searchNodeCanGoTask >= 0 && time && !time->TryBeginAperiodicTaskForEntity(m_searchNodeCanGoTask, entity)) {
      SetWord(block + 8, cursor);
      return 1;
    }
    const uint8_t* node = ResolveRef(Word(words + 4 * cursor));
    if (node) {
      const CPointWrapper at(position);
      const CPointWrapper there(NodePosition(node));
      // fromPosition chooses the direction of travel, which matters because CanGo may differ
      // between the two ways. With no path finder the first candidate that resolves is accepted.
      const bool reachable = !pathFinder || (fromPosition ? pathFinder->CanGo(at, there) : pathFinder->CanGo(there, at));
      if (reachable) {
        if (nodeId) *nodeId = static_cast<int32_t>(Word(node + kNodeId) & 0x7FFFFFFFu);
        SetWord(block + 4, 0);
        return 0;
      }
    }
    ++cursor;
    ++tests;
    // A maxTests of -1 means no budget, and unresolvable candidates count as tests too. The check
    // on cursor lets the last candidate fall through to a final answer: 5 candidates with maxTests
    // 2 take three calls, testing 2, 2 and 1, and the third returns 0.
    if (maxTests != -1 && tests >= maxTests && cursor < count) {
      SetWord(block + 8, cursor);
      return 1;
    }
  }
  if (nodeId) *nodeId = -1;
  SetWord(block + 4, 0);
  return 0;
}

// In exact mode an edge counts when both its ends lie in the box as given; otherwise when its
// segment crosses the box grown by r. There is no index over edges, so the edges of a sector that
// overlaps the box are tested one by one until out is full.
int32_t CHierarchicalGraphManagerContext::CollectEdgesInBox(CGraphHandle* graph, const CVector& min, const CVector& max,
                                                            bool pointers, CCollectedEdge* out, int32_t maxCount,
                                                            float radius, bool exact) {
  if (!graph || !out || maxCount <= 0) return 0;
  // The larger of the two lengths wins: radius 2 with a longest edge of 5 grows the box by 5 on
  // each side. The -1 of older formats loses to any radius that is not negative.
  const float r = exact ? 0.0f : std::max(radius, GetMaxEdgeLength(graph));
  const CVector low(min.x - r, min.y - r, min.z - r);
  const CVector high(max.x + r, max.y + r, max.z + r);
  int32_t count = 0;
  for (CGraphHandle* h = graph; h && count < maxCount; h = h->next) {
    CBaseSlot* slot = h->slot;
    if (!NodeSlotReady(slot) || slot->GetKind() != 1 || !RecordOverlapsBox(*slot->record, low, high)) continue;
    const uint32_t stride = EdgeStrideOf(slot);
    for (uint32_t j = 0; j < slot->GetEdgeCount() && count < maxCount; ++j) {
      const uint8_t* edge = slot->GetEdges() + static_cast<uint64_t>(j) * stride;
      const uint8_t* source = NodeAtIndex(slot, Word(edge + kEdgeSource));
      const uint8_t* target = NodeAtIndex(slot, Word(edge + kEdgeTarget));
      const CVector a = NodePosition(source);
      const CVector b = NodePosition(target);
      const bool candidate = exact ? PointInBox(a, low, high) && PointInBox(b, low, high)
                                   : SegmentIntersectsBox(a, b, low, high);
      if (!candidate) continue;
      const uint32_t sourceId = Word(source + kNodeId);
      const uint32_t targetId = Word(target + kNodeId);
      const uint32_t s = sourceId & 0x7FFFFFFFu;
      const uint32_t t = targetId & 0x7FFFFFFFu;
      // Edges touching a node with bit 31 set may be stored in more than one sector, so they are
      // compared by masked end ids with what is already in out. Other edges skip this scan.
      if (((sourceId | targetId) & 0x80000000u) != 0) {
        bool listed = false;
        for (int32_t k = 0; k < count && !listed; ++k) listed = out[k].sourceId == s && out[k].targetId == t;
        if (listed) continue;
      }
      out[count++] = CCollectedEdge{edge, source, target, s, t};
    }
  }
  if (!pointers)
    for (int32_t i = 0; i < count; ++i) out[i].edge = out[i].source = out[i].target = nullptr;
  return count;
}

// ---- the navigation cursor

bool CHierarchicalGraphManagerContext::CurrentNode(CGraphHandle* graph, const uint8_t** node, CBaseSlot** slot) {
  if (!graph || !graph->currentNode) return false;
  // The slot may be unset while the node is set. It is then found from the address and cached in
  // the handle, which is why the queries built on this take a handle they can modify.
  if (!graph->currentNodeSlot) graph->currentNodeSlot = FindHandleOfAddress(graph, graph->currentNode);
  if (!graph->currentNodeSlot) return false;
  *node = graph->currentNode;
  *slot = graph->currentNodeSlot;
  return true;
}

// The first ready sector in chain order that holds the id wins, whatever its kind. On failure the
// cursor stays where it was; the current edge is not touched in either case.
bool CHierarchicalGraphManagerContext::SelectNodeById(CGraphHandle* graph, uint32_t id) {
  for (CGraphHandle* h = graph; h; h = h->next) {
    if (!NodeSlotReady(h->slot)) continue;
    const uint8_t* node = FindNodeById(h->slot, id);
    if (!node) continue;
    graph->currentNode = node;
    graph->currentNodeSlot = h->slot;
    return true;
  }
  return false;
}

int32_t CHierarchicalGraphManagerContext::GetCurrentNodeId(const CGraphHandle* graph) const {
  return graph && graph->currentNode ? static_cast<int32_t>(Word(graph->currentNode + kNodeId) & 0x7FFFFFFFu) : -1;
}

int32_t CHierarchicalGraphManagerContext::GetParentNodeId(const CGraphHandle* graph) const {
  if (!graph || !graph->currentNode) return -1;
  const uint32_t parent = Word(graph->currentNode + kNodeParent);
  const uint8_t* resolved = ResolveRef(parent);
  // When ResolveRef yields no node, the id is taken from the word itself: an unresolved 0x80000007
  // gives 7.
  return static_cast<int32_t>((resolved ? Word(resolved + kNodeId) : parent) & 0x7FFFFFFFu);
}

int32_t CHierarchicalGraphManagerContext::GetCurrentNodeSectorId(CGraphHandle* graph) {
  const uint8_t* node = nullptr;
  CBaseSlot* slot = nullptr;
  return CurrentNode(graph, &node, &slot) ? static_cast<int32_t>(slot->record->id) : -1;
}

int32_t CHierarchicalGraphManagerContext::GetCurrentNodeLevel(CGraphHandle* graph) {
  const uint8_t* node = nullptr;
  CBaseSlot* slot = nullptr;
  return CurrentNode(graph, &node, &slot) ? static_cast<int32_t>(slot->record->level) : -1;
}

// Only an abstract node has a child word. The child may resolve to a copy in a sector outside this
// chain, so its twins are followed until one lies inside; -1 means that none does.
int32_t CHierarchicalGraphManagerContext::GetChildNode(CGraphHandle* graph) {
  const uint8_t* node = nullptr;
  CBaseSlot* slot = nullptr;
  if (!CurrentNode(graph, &node, &slot) || slot->GetKind() != 0) return -1;
  CBaseSlot* childSlot = nullptr;
  const uint8_t* child = ResolveRef(Word(node + kAbstractChild), &childSlot);
  if (!child) return -1;
  const uint8_t* copy = child;
  CBaseSlot* copySlot = childSlot;
  // Twin links normally lead back to the start, which ends the loop. The step limit covers a ring
  // that closes without passing through the start again.
  for (uint32_t step = 0; copy && step < (1u << 20); ++step) {
    if (FindHandleOfAddress(graph, copy)) return static_cast<int32_t>(Word(copy + kNodeId) & 0x7FFFFFFFu);
    copy = ResolveRef(Word(copy + TwinOffsetOf(copySlot)), &copySlot);
    if (copy == child) break;
  }
  return -1;
}

// The node and its twin copies that lie in sectors of the chain, then the
// outgoing edges of each into the neighbour list (distinct targets only
// when asked), up to its 512 entries.
int32_t CHierarchicalGraphManagerContext::FillNeighbours(CGraphHandle* graph, bool distinct) {
  CGraphScratch& scratch = GraphScratch();
  // Cleared before the cursor is checked, so a failed call leaves an empty list and not the
  // previous node's. It also rewinds NextNeighbour.
  scratch.neighbourCount = scratch.neighbourCursor = 0;
  const uint8_t* node = nullptr;
  CBaseSlot* slot = nullptr;
  if (!CurrentNode(graph, &node, &slot)) return 0;
  const uint8_t* copy = node;
  CBaseSlot* copySlot = slot;
  for (uint32_t step = 0; copy && step < (1u << 20); ++step) {
    // A copy outside the chain adds no edges, but the walk still goes on through its twin link to
    // copies further along.
    if (FindHandleOfAddress(graph, copy) == copySlot) {
      ForEachOutgoingEdge(copySlot, copy, [&](const uint8_t* edge) {
        if (scratch.neighbourCount >= kMaxNeighbours) return false;
        // The target index counts within copySlot, so the lookup must use that copy's slot and not
        // the slot of the starting node.
        const uint32_t target = Word(NodeAtIndex(copySlot, Word(edge + kEdgeTarget)) + kNodeId);
        uint32_t* end = scratch.neighbourIds + scratch.neighbourCount;
        // Returning true skips this edge but keeps the walk going; the first edge found to a
        // target is the one kept.
        if (distinct && std::find(scratch.neighbourIds, end, target) != end) return true;
        scratch.neighbours[scratch.neighbourCount] = CGraphScratch::Neighbour{copySlot, edge};
        scratch.neighbourIds[scratch.neighbourCount++] = target;
        return true;
      });
    }
    // Read while copySlot still names this copy's slot: the twin's offset depends on its kind, and
    // the next line replaces it.
    const uint32_t twin = Word(copy + TwinOffsetOf(copySlot));
    copy = ResolveRef(twin, &copySlot);
    if (copy == node) break;
  }
  return static_cast<int32_t>(scratch.neighbourCount);
}

// Refills the shared neighbour list as a side effect, which ends any NextNeighbour iteration in
// progress.
int32_t CHierarchicalGraphManagerContext::CountSuccessors(CGraphHandle* graph) { return FillNeighbours(graph, true); }

// k counts in the same order as CountSuccessors, since both rebuild the distinct list. Moves only
// the current edge; the current node stays.
bool CHierarchicalGraphManagerContext::SelectSuccessor(CGraphHandle* graph, int32_t k) {
  const int32_t count = FillNeighbours(graph, true);
  if (k < 0 || k >= count) return false;
  const CGraphScratch& scratch = GraphScratch();
  graph->currentEdge = scratch.neighbours[k].edge;
  graph->currentEdgeSlot = scratch.neighbours[k].slot;
  return true;
}

// Borrows the node cursor to list nodeId's edges and puts it back on success and failure alike, so
// only the current edge can change. Duplicates need no filtering, as the first edge that reaches
// targetId ends the search.
bool CHierarchicalGraphManagerContext::SelectEdgeTo(CGraphHandle* graph, uint32_t nodeId, uint32_t targetId) {
  if (!graph) return false;
  const uint8_t* keptNode = graph->currentNode;
  CBaseSlot* keptSlot = graph->currentNodeSlot;
  bool found = false;
  if (SelectNodeById(graph, nodeId)) {
    const int32_t count = FillNeighbours(graph, false);
    const CGraphScratch& scratch = GraphScratch();
    for (int32_t k = 0; k < count && !found; ++k) {
      if ((scratch.neighbourIds[k] & 0x7FFFFFFFu) != (targetId & 0x7FFFFFFFu)) continue;
      graph->currentEdge = scratch.neighbours[k].edge;
      graph->currentEdgeSlot = scratch.neighbours[k].slot;
      found = true;
    }
  }
  graph->currentNode = keptNode;
  graph->currentNodeSlot = keptSlot;
  return found;
}

// For a concrete node the answer is only 0 or 1, as the first incoming edge settles it. For an
// abstract node it is the number of distinct source ids, up to 512.
int32_t CHierarchicalGraphManagerContext::CountPredecessors(CGraphHandle* graph, CEntity* entity) {
  (void)entity;
  const uint8_t* node = nullptr;
  CBaseSlot* slot = nullptr;
  if (!CurrentNode(graph, &node, &slot)) return 0;
  const bool concrete = slot->GetKind() == 1;
  uint32_t sources[kMaxNeighbours];
  uint32_t sourceCount = 0;
  const uint8_t* copy = node;
  CBaseSlot* copySlot = slot;
  for (uint32_t step = 0; copy && step < (1u << 20); ++step) {
    if (FindHandleOfAddress(graph, copy) == copySlot) {
      const uint32_t index = NodeIndexOf(copySlot, copy);
      const uint32_t stride = EdgeStrideOf(copySlot);
      // Edges are grouped by source, so finding those that arrive at a node takes a pass over the
      // slot's whole edge array.
      for (uint32_t j = 0; j < copySlot->GetEdgeCount(); ++j) {
        const uint8_t* edge = copySlot->GetEdges() + static_cast<uint64_t>(j) * stride;
        if (Word(edge + kEdgeTarget) != index) continue;
        // Without a path object manager no path object blocks an edge.
        if (concrete) return 1;
        const uint32_t source = Word(NodeAtIndex(copySlot, Word(edge + kEdgeSource)) + kNodeId);
        if (std::find(sources, sources + sourceCount, source) == sources + sourceCount && sourceCount < kMaxNeighbours)
          sources[sourceCount++] = source;
      }
    }
    copy = ResolveRef(Word(copy + TwinOffsetOf(copySlot)), &copySlot);
    if (copy == node) break;
  }
  return concrete ? 0 : static_cast<int32_t>(sourceCount);
}

int32_t CHierarchicalGraphManagerContext::CollectNeighbours(CGraphHandle* graph) { return FillNeighbours(graph, true); }

// Sets the current edge to the first neighbour but does not advance the list, so the first
// NextNeighbour after it returns that same neighbour again. Concrete nodes only; -1 also when
// there are no neighbours.
int32_t CHierarchicalGraphManagerContext::BeginNeighbours(CGraphHandle* graph) {
  const uint8_t* node = nullptr;
  CBaseSlot* slot = nullptr;
  if (!CurrentNode(graph, &node, &slot) || slot->GetKind() != 1) return -1;
  if (FillNeighbours(graph, true) == 0) return -1;
  const CGraphScratch& scratch = GraphScratch();
  graph->currentEdge = scratch.neighbours[0].edge;
  graph->currentEdgeSlot = scratch.neighbours[0].slot;
  return static_cast<int32_t>(scratch.neighbourIds[0] & 0x7FFFFFFFu);
}

// Steps through the shared list that FillNeighbours last built, not one owned by the cursor. Any
// neighbour query made between two calls replaces the list and starts it over. At the end it
// returns -1 and leaves the cursor as it was.
int32_t CHierarchicalGraphManagerContext::NextNeighbour(CNeighbourCursor* cursor) {
  CGraphScratch& scratch = GraphScratch();
  if (!cursor || scratch.neighbourCursor >= scratch.neighbourCount) return -1;
  const CGraphScratch::Neighbour& next = scratch.neighbours[scratch.neighbourCursor];
  cursor->edge = next.edge;
  cursor->edgeSlot = next.slot;
  cursor->target = NodeAtIndex(next.slot, Word(next.edge + kEdgeTarget));
  cursor->targetSlot = next.slot;
  return static_cast<int32_t>(scratch.neighbourIds[scratch.neighbourCursor++] & 0x7FFFFFFFu);
}

int32_t CHierarchicalGraphManagerContext::GetNeighbourTargetId(const CNeighbourCursor* cursor) const {
  if (!cursor || !cursor->edge || !cursor->edgeSlot) return -1;
  return static_cast<int32_t>(Word(NodeAtIndex(cursor->edgeSlot, Word(cursor->edge + kEdgeTarget)) + kNodeId) &
                              0x7FFFFFFFu);
}

bool CHierarchicalGraphManagerContext::ResolveNeighbour(CNeighbourCursor* cursor) {
  if (!cursor || !cursor->edge || !cursor->edgeSlot) return false;
  cursor->target = NodeAtIndex(cursor->edgeSlot, Word(cursor->edge + kEdgeSource));
  cursor->targetSlot = cursor->edgeSlot;
  return true;
}

int32_t CHierarchicalGraphManagerContext::GetEdgeSourceId(CGraphHandle* graph) {
  if (!graph || !graph->currentEdge) return -1;
  // SelectSuccessor and its like store the slot with the edge; when it is missing, it is found
  // from the edge's address and cached.
  CBaseSlot* slot = graph->currentEdgeSlot ? graph->currentEdgeSlot : FindHandleOfAddress(graph, graph->currentEdge);
  if (!slot) return -1;
  graph->currentEdgeSlot = slot;
  return static_cast<int32_t>(Word(NodeAtIndex(slot, Word(graph->currentEdge + kEdgeSource)) + kNodeId) &
                              0x7FFFFFFFu);
}

const float* CHierarchicalGraphManagerContext::GetEdgeTargetPosition(CGraphHandle* graph) {
  if (!graph || !graph->currentEdge) return nullptr;
  CBaseSlot* slot = graph->currentEdgeSlot ? graph->currentEdgeSlot : FindHandleOfAddress(graph, graph->currentEdge);
  if (!slot) return nullptr;
  graph->currentEdgeSlot = slot;
  // Points at the three floats inside the sector's image and copies nothing, so it must not be
  // kept past the sector's stay in memory.
  return reinterpret_cast<const float*>(NodeAtIndex(slot, Word(graph->currentEdge + kEdgeTarget)) + kNodePosition);
}

int32_t CHierarchicalGraphManagerContext::GetSubPathNodeIds(CGraphHandle* graph, uint32_t* out, int32_t max) {
  if (!graph || !graph->currentEdge || !out || max <= 0) return 0;
  CBaseSlot* slot = graph->currentEdgeSlot ? graph->currentEdgeSlot : FindHandleOfAddress(graph, graph->currentEdge);
  if (!slot || slot->GetKind() != 0) return 0;
  const uint32_t word = Word(graph->currentEdge + kAbstractSubPath);
  // With bit 31 set the word is itself a sub-path of one node; otherwise it is an index plus one
  // into the slot's table, and 0 means no sub-path.
  if (word & 0x80000000u) {
    out[0] = word & 0x7FFFFFFFu;
    return 1;
  }
  const uint8_t* table = static_cast<const CAbstractSlot*>(slot)->subPaths;
  const uint64_t tableAt = static_cast<uint64_t>(table - slot->GetBuffer());
  // Words left between the table's start and the end of the sector's data; it bounds both the
  // first index and the run. With 1000 bytes of data and the table at 900, that is 25.
  const uint64_t words = slot->record->dataSize > tableAt ? (slot->record->dataSize - tableAt) / 4 : 0;
  if (word == 0 || word > words) return 0;
  // Runs carry no length: neighbouring runs differ in bit 31, and a run ends where that bit
  // changes. A word of 3 over entries from index 2 of 0x80000005, 0x80000009, 0x00000004 yields 5
  // and 9.
  const uint32_t mark = Word(table + 4 * (word - 1)) & 0x80000000u;
  int32_t count = 0;
  for (uint64_t i = word - 1; i < words && count < max; ++i) {
    const uint32_t entry = Word(table + 4 * i);
    if ((entry & 0x80000000u) != mark) break;
    out[count++] = entry & 0x7FFFFFFFu;
  }
  return count;
}

// Checks both indices against the node count before reading, and writes the outputs only when it
// returns true. The ids keep bit 31, unlike those of the cursor queries.
bool CHierarchicalGraphManagerContext::GetEdgeEndIds(const CBaseSlot* slot, const uint8_t* edge, uint32_t* sourceId,
                                                     uint32_t* targetId) const {
  if (!slot || !edge || slot->GetKind() != 1) return false;
  const uint32_t count = slot->GetNodeCount();
  const uint32_t source = Word(edge + kEdgeSource), target = Word(edge + kEdgeTarget);
  if (source >= count || target >= count) return false;
  *sourceId = Word(NodeAtIndex(slot, source) + kNodeId);
  *targetId = Word(NodeAtIndex(slot, target) + kNodeId);
  return true;
}

// Hands the edge's first word, which carries the path-object field, to the manager. Null for an
// abstract edge or when there is no manager.
CObject* CHierarchicalGraphManagerContext::GetEdgePathObject(CGraphHandle* graph) {
  if (!graph || !graph->currentEdge) return nullptr;
  CBaseSlot* slot = graph->currentEdgeSlot ? graph->currentEdgeSlot : FindHandleOfAddress(graph, graph->currentEdge);
  CHierarchicalPathObjectManager* objects = PathObjectManager();
  if (!slot || slot->GetKind() != 1 || !objects) return nullptr;
  return objects->GetEdgeObject(this, Word(graph->currentEdge + kEdgeWord));
}

// True says that a concrete edge is current, not that a use was recorded: without a manager there
// is nothing to mark and the answer is the same.
bool CHierarchicalGraphManagerContext::MarkEdgeUsedBy(CGraphHandle* graph, CEntity* entity) {
  if (!graph || !graph->currentEdge) return false;
  CBaseSlot* slot = graph->currentEdgeSlot ? graph->currentEdgeSlot : FindHandleOfAddress(graph, graph->currentEdge);
  if (!slot || slot->GetKind() != 1) return false;
  CHierarchicalPathObjectManager* objects = PathObjectManager();
  if (objects) objects->MarkEdgeUser(this, slot, graph->currentEdge, entity);
  return true;
}

bool CHierarchicalGraphManagerContext::IsEdgeUsableFor(CGraphHandle* graph, CEntity* entity, bool record) {
  if (!graph || !graph->currentEdge) return false;
  CBaseSlot* slot = graph->currentEdgeSlot ? graph->currentEdgeSlot : FindHandleOfAddress(graph, graph->currentEdge);
  if (!slot || slot->GetKind() != 1) return false;
  // A concrete edge is blocked only by its path objects.
  CHierarchicalPathObjectManager* objects = PathObjectManager();
  // With no manager, a concrete edge is usable by anyone. No current edge, or an abstract one, has
  // already given false above.
  return !objects || !objects->IsEdgeBlocked(this, slot, graph->currentEdge, entity, record);
}

}  // namespace Nav
