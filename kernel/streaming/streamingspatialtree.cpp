/*
 * Finds the stream blocks that touch a sphere, a frustum or three volumes at once, by sorting the
 * blocks into nested nodes by their boxes. Insert, Move and Remove edit a node's item list, keep
 * the block's own node pointer in step with it and carry occupancy bits up the parents; the
 * queries trust those bits to skip subtrees. A block outside the root goes to a separate outside
 * node or makes the tree rebuild over a larger box. Nodes point at blocks without owning them, so
 * a block must leave the tree before it is destroyed.
 */
#include "kernel/streaming/streamingspatialtree.h"

#include <cfloat>
#include <new>

#include "kernel/streaming/streamblock.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

// Bits of the active mask in ProbeWalk: a set bit means that volume may still touch the node being
// walked.
enum { VOLUME_S0 = 1, VOLUME_F = 2, VOLUME_S2 = 4 };

StreamingTreeNode* NewNode(const AABB& box, float minCellSize, StreamingTreeNode* parent, int index) {
  void* memory = TrackedNew(sizeof(StreamingTreeNode), kStreamingTreeMemoryCategory, __FILE__, __LINE__,
                            ALLOCATOR_DEFAULT);
  return memory ? new (memory) StreamingTreeNode(box, minCellSize, parent, index) : nullptr;
}

// Counterpart of NewNode: the object was built by placement new in tracked memory, so it needs the
// explicit destructor call and FreeMem instead of delete.
void DeleteNode(StreamingTreeNode* node) {
  if (!node) return;
  node->~StreamingTreeNode();
  FreeMem(node);
}

bool FrustumTouches(const Frustum& frustum, const AABB& box) {
  return frustum.ClassifyAABB(box) != VolumeClass::Outside;
}

// Reports without testing boxes, so callers must already know that the region holds for the whole
// subtree. The visitor must not change the tree meanwhile, as the walk keeps references to nodes
// and item lists.
void ReportSubtree(const StreamingTreeNode* node, uint32_t region, StreamBlockVisitor& visitor) {
  const vec<StreamBlock*>& items = node->GetItems();
  for (int i = 0; i < items.Count(); ++i) visitor.Visit(items[i], region);
  for (int i = 0; i < 4; ++i) {
    if ((node->GetOccupancy() & (1u << i)) && node->GetChild(i)) ReportSubtree(node->GetChild(i), region, visitor);
  }
}

// The three probe volumes and the walk that drops each volume for subtrees
// it cannot touch.
struct ProbeWalk {
  const Vector4& s0;
  const Frustum& f;
  const Vector4& s2;
  StreamBlockVisitor& visitor;

  // First region among the active volumes that touches box; -1 when none.
  int FirstRegion(const AABB& box, int active) const {
    // The order of the tests decides the region: a block touching both the first sphere and the
    // frustum is reported as 0.
    if ((active & VOLUME_S0) && SphereIntersectsAABB(s0, box)) return 0;
    if ((active & VOLUME_F) && FrustumTouches(f, box)) return 1;
    if ((active & VOLUME_S2) && SphereIntersectsAABB(s2, box)) return 2;
    return -1;
  }

  void ReportItems(const vec<StreamBlock*>& items, int active) const {
    for (int i = 0; i < items.Count(); ++i) {
      const int region = FirstRegion(items[i]->GetBounds(), active);
      if (region >= 0) visitor.Visit(items[i], static_cast<uint32_t>(region));
    }
  }

  // The mask is passed by value, so a volume dropped for one child stays active for its siblings.
  void Walk(const StreamingTreeNode* node, int active) const {
    const AABB& box = node->GetBox();
    if (active & VOLUME_S0) {
      // Region 0 outranks the others, so a node wholly inside this sphere needs no further tests
      // below it.
      if (SphereContainsAABB(s0, box)) return ReportSubtree(node, 0, visitor);
      if (!SphereIntersectsAABB(s0, box)) active &= ~VOLUME_S0;
    }
    if (active & VOLUME_F) {
      const VolumeClass c = f.ClassifyAABB(box);
      if (c == VolumeClass::Outside) {
        // The shortcut waits until the first sphere is dropped. While that sphere still touches
        // the node, some blocks below may belong to region 0, and reporting the subtree as 1 would
        // mislabel them.
        active &= ~VOLUME_F;
      } else if (c == VolumeClass::Inside && !(active & VOLUME_S0)) {
        return ReportSubtree(node, 1, visitor);
      }
    }
    if (active & VOLUME_S2) {
      if (!SphereIntersectsAABB(s2, box)) {
        // The same rule for the last volume: the subtree may be reported as 2 once neither of the
        // earlier volumes is active.
        active &= ~VOLUME_S2;
      } else if (active == VOLUME_S2 && SphereContainsAABB(s2, box)) {
        return ReportSubtree(node, 2, visitor);
      }
    }
    if (active == 0) return;
    // Items held here are tested one by one, since a volume can touch the node's box and still
    // miss a block inside it.
    ReportItems(node->GetItems(), active);
    for (int i = 0; i < 4; ++i) {
      if ((node->GetOccupancy() & (1u << i)) && node->GetChild(i)) Walk(node->GetChild(i), active);
    }
  }
};

void CollectItems(StreamingTreeNode* node, vec<StreamBlock*>& out) {
  if (!node) return;
  for (int i = 0; i < node->GetItems().Count(); ++i) out.PushBack(node->GetItems()[i]);
  for (int i = 0; i < 4; ++i) CollectItems(node->GetChild(i), out);
}

// Follows child pointers, not occupancy bits, so nodes that exist but hold nothing are counted
// too.
int CountNodesBelow(const StreamingTreeNode* node) {
  if (!node) return 0;
  int n = 1;
  for (int i = 0; i < 4; ++i) n += CountNodesBelow(node->GetChild(i));
  return n;
}

int CountItemsBelow(const StreamingTreeNode* node) {
  if (!node) return 0;
  int n = node->GetItems().Count();
  for (int i = 0; i < 4; ++i) n += CountItemsBelow(node->GetChild(i));
  return n;
}

void RemoveAll(vec<StreamBlock*>& items, StreamBlock* block) {
  // Runs backwards so that erasing an item cannot make the loop skip one it has not yet looked at.
  for (int i = items.Count() - 1; i >= 0; --i) {
    if (items[i] == block) items.Erase(i);
  }
}

}  // namespace

// Sums the squared distance from the centre to the box, axis by axis; an axis on which the centre
// lies within the box adds nothing. For a box from 0 to 10 on all axes and a centre at (13, 5, 14)
// the sum is 9 + 0 + 16 = 25, so a radius of 5 just touches.
bool SphereIntersectsAABB(const Vector4& sphere, const AABB& box) {
  float d2 = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float c = sphere[i];
    if (c < box.min[i]) {
      d2 += (box.min[i] - c) * (box.min[i] - c);
    } else if (c > box.max[i]) {
      d2 += (c - box.max[i]) * (c - box.max[i]);
    }
  }
  return d2 <= sphere.w * sphere.w;
}

// ---------------------------------------------------------------- nodes

StreamingTreeNode::StreamingTreeNode(const AABB& box, float minCellSize, StreamingTreeNode* parent,
                                     int indexInParent)
    : m_box(box),
      m_minCellSize(minCellSize),
      m_occupancy(0),
      m_indexInParent(static_cast<uint8_t>(indexInParent)),
      m_depth(static_cast<uint8_t>(parent ? parent->m_depth + 1 : 1)),
      m_canSplit(0),
      m_items(kStreamingTreeMemoryCategory, ALLOCATOR_DEFAULT),
      m_parent(parent) {
  for (int i = 0; i < 4; ++i) m_children[i] = nullptr;
  const Vector4 half = (box.max - box.min) * 0.5f;
  // The depth byte bounds the levels; far below any real split depth.
  m_canSplit = half.x > minCellSize && half.y > 0.0f && half.z > minCellSize && m_depth < 250 ? 1 : 0;
}

StreamingTreeNode::~StreamingTreeNode() {
  for (int i = 0; i < 4; ++i) DeleteNode(m_children[i]);
  // Blocks outlive their nodes here, during a rebuild for example, and must not keep a pointer to
  // freed memory.
  for (int i = 0; i < m_items.Count(); ++i) m_items[i]->SetTreeNode(nullptr);
}

// Bit 0 of the index picks the high x half, bit 1 the low z half. With x and z both from 0 to 40,
// child 2 covers 0 to 20 on both, and child 1 covers 20 to 40 on both.
AABB StreamingTreeNode::GetChildBox(int i) const {
  const Vector4 mid = m_box.min + (m_box.max - m_box.min) * 0.5f;
  AABB child = m_box;
  if (i & 1) {
    child.min.x = mid.x;
  } else {
    child.max.x = mid.x;
  }
  if (i & 2) {
    child.max.z = mid.z;
  } else {
    child.min.z = mid.z;
  }
  return child;
}

StreamingTreeNode* StreamingTreeNode::GetOrMakeChild(int i) {
  if (!m_canSplit) return nullptr;
  if (!m_children[i]) m_children[i] = NewNode(GetChildBox(i), m_minCellSize, this, i);
  return m_children[i];
}

void StreamingTreeNode::PropagateOccupancy() {
  StreamingTreeNode* node = this;
  while (node->m_parent) {
    StreamingTreeNode* parent = node->m_parent;
    const uint8_t bit = static_cast<uint8_t>(1u << node->m_indexInParent);
    const bool want = node->HoldsAnything();
    // When the parent's bit is already right, the parent's own state has not changed, so the
    // levels above are right as well.
    if (want == ((parent->m_occupancy & bit) != 0)) break;
    parent->m_occupancy = static_cast<uint8_t>(want ? (parent->m_occupancy | bit) : (parent->m_occupancy & ~bit));
    node = parent;
  }
}

// ---------------------------------------------------------------- tree

StreamingSpatialTree::StreamingSpatialTree(const AABB& box, float minCellSize)
    : m_outside(NewNode(AABB(), FLT_MAX, nullptr, 0)),
      m_root(NewNode(box, minCellSize, nullptr, 0)),
      m_fixedBounds(0),
      m_minCellSize(minCellSize) {}

StreamingSpatialTree::~StreamingSpatialTree() {
  DeleteNode(m_root);
  DeleteNode(m_outside);
}

// The block must not be in the tree already, because no duplicate check is made. Both node
// pointers are tested since a rebuild that runs out of memory can leave either one null.
bool StreamingSpatialTree::Insert(StreamBlock* block) {
  if (!block || !block->GetBounds().IsValid() || !m_root || !m_outside) return false;
  if (m_root->GetBox().ContainsBox(block->GetBounds())) return InsertIntoNode(m_root, block);
  if (m_fixedBounds) {
    if (!m_outside->GetItems().PushBack(block)) return false;
    block->SetTreeNode(m_outside);
    return true;
  }
  Rebuild(block);
  // Rebuild returns nothing; the block's node pointer tells whether it found a place.
  return block->GetTreeNode() != nullptr;
}

bool StreamingSpatialTree::InsertIntoNode(StreamingTreeNode* node, StreamBlock* block) {
  const AABB& box = block->GetBounds();
  // Goes down one level per pass and stops at a node that cannot split, when no child box contains
  // the block, or when the child could not be allocated. The block then stays in the last node
  // reached.
  for (bool descended = true; descended && node->CanSplit();) {
    descended = false;
    for (int i = 0; i < 4; ++i) {
      if (!node->GetChildBox(i).ContainsBox(box)) continue;
      StreamingTreeNode* child = node->GetOrMakeChild(i);
      if (child) {
        node = child;
        descended = true;
      }
      break;
    }
  }
  if (!node->GetItems().PushBack(block)) {
    FormWarning("StreamingSpatialTree", "No memory to insert stream block %s", block->GetFileName().CStr());
    node->PropagateOccupancy();
    return false;
  }
  block->SetTreeNode(node);
  node->PropagateOccupancy();
  return true;
}

// Grows the root to cover the old box and the new block plus one unit: a root with x from 0 to 100
// and a block reaching 150 give -1 to 151. Blocks are collected first because deleting the nodes
// destroys the lists.
void StreamingSpatialTree::Rebuild(StreamBlock* block) {
  AABB box = m_root->GetBox();
  box.Merge(block->GetBounds());
  const Vector4 spare(1.0f, 1.0f, 1.0f, 0.0f);
  box.min = box.min - spare;
  box.max = box.max + spare;
  vec<StreamBlock*> collected(kStreamingTreeMemoryCategory, ALLOCATOR_DEFAULT);
  CollectItems(m_outside, collected);
  CollectItems(m_root, collected);
  DeleteNode(m_root);
  DeleteNode(m_outside);
  m_root = NewNode(box, m_minCellSize, nullptr, 0);
  m_outside = NewNode(AABB(), FLT_MAX, nullptr, 0);
  if (!m_root || !m_outside) {
    FormWarning("StreamingSpatialTree", "No memory to rebuild the streaming tree");
    return;
  }
  InsertIntoNode(m_root, block);
  // Uses Insert, not InsertIntoNode, because a block from the outside node may lie beyond the new
  // root as well; it then goes outside again or starts a further rebuild.
  for (int i = 0; i < collected.Count(); ++i) Insert(collected[i]);
}

void StreamingSpatialTree::RemoveFromNode(StreamBlock* block) {
  StreamingTreeNode* node = block->GetTreeNode();
  if (!node) return;
  RemoveAll(node->GetItems(), block);
  block->SetTreeNode(nullptr);
  // Must come before the pruning, which relies on up-to-date occupancy in the parents and frees
  // nodes on the way up. The root and the outside node have no parent and so survive when empty.
  node->PropagateOccupancy();
  // Empty leaves go, so the nodes follow the blocks.
  while (node->GetParent() && !node->HoldsAnything()) {
    bool hasChildren = false;
    for (int i = 0; i < 4; ++i) hasChildren = hasChildren || node->GetChild(i) != nullptr;
    if (hasChildren) break;
    StreamingTreeNode* parent = node->GetParent();
    parent->ForgetChild(node->GetIndexInParent());
    DeleteNode(node);
    node = parent;
  }
}

void StreamingSpatialTree::Remove(StreamBlock* block) {
  if (block) RemoveFromNode(block);
}

void StreamingSpatialTree::Move(StreamBlock* block) {
  StreamingTreeNode* node = block ? block->GetTreeNode() : nullptr;
  if (!node) {
    Insert(block);
    return;
  }
  const AABB& box = block->GetBounds();
  if (node != m_outside && node->GetBox().ContainsBox(box)) {
    if (!node->CanSplit()) return;
    for (int i = 0; i < 4; ++i) {
      if (!node->GetChildBox(i).ContainsBox(box)) continue;
      // RemoveFromNode would not do here: it could delete this node once emptied, and the next
      // insertion starts from it.
      RemoveAll(node->GetItems(), block);
      block->SetTreeNode(nullptr);
      InsertIntoNode(node, block);
      return;
    }
    return;
  }
  if (m_root->GetBox().ContainsBox(box)) {
    // Pruning stops below the root, so the root is still valid for the insertion that follows.
    RemoveFromNode(block);
    InsertIntoNode(m_root, block);
    return;
  }
  // A block already held by a node goes to the outside node when it leaves the root, whatever the
  // fixed-bounds setting; growing the root is left to Insert.
  if (node == m_outside) return;
  RemoveFromNode(block);
  if (m_outside->GetItems().PushBack(block)) block->SetTreeNode(m_outside);
}

void StreamingSpatialTree::QueryAll(StreamBlockVisitor& visitor) const {
  if (m_outside) ReportSubtree(m_outside, 0, visitor);
  if (m_root) ReportSubtree(m_root, 0, visitor);
}

void StreamingSpatialTree::QuerySphere(const Vector4& sphere, StreamBlockVisitor& visitor) const {
  // Placeholder to fill the walk's reference; the mask passed below keeps it from being tested.
  const Frustum unused;
  ProbeWalk walk{sphere, unused, sphere, visitor};
  if (m_outside) walk.ReportItems(m_outside->GetItems(), VOLUME_S0);
  if (m_root) walk.Walk(m_root, VOLUME_S0);
}

void StreamingSpatialTree::QueryFrustum(const Frustum& frustum, StreamBlockVisitor& visitor) const {
  const Vector4 unused(0.0f, 0.0f, 0.0f, 0.0f);
  ProbeWalk walk{unused, frustum, unused, visitor};
  if (m_outside) walk.ReportItems(m_outside->GetItems(), VOLUME_F);
  if (m_root) walk.Walk(m_root, VOLUME_F);
}

void StreamingSpatialTree::QueryProbe(const Vector4& sector0, const Frustum& sector1, const Vector4& sector2,
                                      StreamBlockVisitor& visitor) const {
  ProbeWalk walk{sector0, sector1, sector2, visitor};
  const int all = VOLUME_S0 | VOLUME_F | VOLUME_S2;
  // The outside node's box does not describe its blocks, so its items are tested directly instead
  // of through Walk.
  if (m_outside) walk.ReportItems(m_outside->GetItems(), all);
  if (m_root) walk.Walk(m_root, all);
}

int StreamingSpatialTree::CountNodes() const { return CountNodesBelow(m_root) + CountNodesBelow(m_outside); }

int StreamingSpatialTree::CountItems() const { return CountItemsBelow(m_root) + CountItemsBelow(m_outside); }

// Repeats the node constructor's split test by arithmetic, without making nodes; y is not halved
// because children keep the full y range. A root 40 wide in x and z with a cell size of 10 gives
// 2: 20 exceeds 10, but the next half, 10, does not.
int StreamingSpatialTree::GetSplitDepth() const {
  if (!m_root) return 0;
  Vector4 size = m_root->GetBox().max - m_root->GetBox().min;
  int depth = 1;
  while (size.x * 0.5f > m_minCellSize && size.y * 0.5f > 0.0f && size.z * 0.5f > m_minCellSize && depth < 250) {
    size.x *= 0.5f;
    size.z *= 0.5f;
    ++depth;
  }
  return depth;
}
