#pragma once
// The quad tree of automatic stream blocks over the x/z plane. Every node
// keeps the parent's full y range and splits x and z in four:
//   child 0: low x, high z    child 1: high x, high z
//   child 2: low x, low z     child 3: high x, low z
// A node may split while its half size in x and z exceeds the minimum cell
// size (and its y range is not flat). A block sits in the deepest node whose
// box contains its box; a block straddling two children stays in the parent.
//
// Children are made only when a block goes down into them, so the memory
// follows the blocks, not the area: the root may grow to cover a block far
// away (inserting outside the root rebuilds the tree over both, with one unit
// to spare on every side) without building the cells of the empty area.
// Queries never allocate. Occupancy bit i of a node is set while child i or
// anything below it holds a block, so queries skip empty subtrees.
#include <cstdint>

#include "libs/toolbox/aabb.h"
#include "libs/toolbox/frustum.h"
#include "libs/toolbox/vec.h"

class StreamBlock;

// Memory category of the tree's nodes and item lists.
const int kStreamingTreeMemoryCategory = 30;

class StreamingTreeNode {
public:
  StreamingTreeNode(const AABB& box, float minCellSize, StreamingTreeNode* parent, int indexInParent);
  // Deletes the children; clears the tree node of every block it holds.
  ~StreamingTreeNode();

  const AABB& GetBox() const { return m_box; }
  bool CanSplit() const { return m_canSplit != 0; }
  StreamingTreeNode* GetChild(int i) const { return m_children[i]; }
  AABB GetChildBox(int i) const;
  // The child, made now when it does not exist yet (null when the node
  // cannot split or memory ran out).
  StreamingTreeNode* GetOrMakeChild(int i);
  // Drops the child pointer (the caller deletes the emptied child).
  void ForgetChild(int i) { m_children[i] = nullptr; }
  uint8_t GetOccupancy() const { return m_occupancy; }
  int GetIndexInParent() const { return m_indexInParent; }
  int GetDepth() const { return m_depth; }
  StreamingTreeNode* GetParent() const { return m_parent; }
  vec<StreamBlock*>& GetItems() { return m_items; }
  const vec<StreamBlock*>& GetItems() const { return m_items; }
  bool HoldsAnything() const { return m_occupancy != 0 || m_items.Count() != 0; }
  // Sets this node's bit in its parent from HoldsAnything and carries the
  // change upwards until a level does not change.
  void PropagateOccupancy();

private:
  StreamingTreeNode(const StreamingTreeNode&) = delete;
  StreamingTreeNode& operator=(const StreamingTreeNode&) = delete;

  AABB m_box;
  float m_minCellSize;
  StreamingTreeNode* m_children[4];
  uint8_t m_occupancy;
  uint8_t m_indexInParent;
  uint8_t m_depth;
  uint8_t m_canSplit;
  vec<StreamBlock*> m_items;
  StreamingTreeNode* m_parent;
};

// Receives the blocks a query reports, with the region (0-2) that found them.
class StreamBlockVisitor {
public:
  virtual ~StreamBlockVisitor() {}
  virtual void Visit(StreamBlock* block, uint32_t region) = 0;
};

class StreamingSpatialTree {
public:
  StreamingSpatialTree(const AABB& box, float minCellSize);
  ~StreamingSpatialTree();

  // Blocks with an invalid box are refused (false); a failed allocation is
  // reported and leaves the block out of the tree (false).
  bool Insert(StreamBlock* block);
  void Remove(StreamBlock* block);
  // The block's box changed.
  void Move(StreamBlock* block);

  // Every block, outside node first, then the tree (a node's items before
  // its children's).
  void QueryAll(StreamBlockVisitor& visitor) const;
  // Blocks whose box touches the sphere (centre, radius in w): region 0.
  void QuerySphere(const Vector4& sphere, StreamBlockVisitor& visitor) const;
  // Blocks whose box the frustum does not classify as outside: region 1.
  void QueryFrustum(const Frustum& frustum, StreamBlockVisitor& visitor) const;
  // Each block touching any of the three volumes once, with the first
  // region (0 near sphere, 1 frustum, 2 far sphere) that touches it.
  void QueryProbe(const Vector4& sector0, const Frustum& sector1, const Vector4& sector2,
                  StreamBlockVisitor& visitor) const;

  const StreamingTreeNode* GetRoot() const { return m_root; }
  const StreamingTreeNode* GetOutsideNode() const { return m_outside; }
  float GetMinCellSize() const { return m_minCellSize; }
  // Nodes that exist now (root and outside node included) and blocks held.
  int CountNodes() const;
  int CountItems() const;
  // The number of levels a fully split root would have.
  int GetSplitDepth() const;
  bool GetFixedBounds() const { return m_fixedBounds != 0; }
  void SetFixedBounds(bool on) { m_fixedBounds = on ? 1 : 0; }

private:
  StreamingSpatialTree(const StreamingSpatialTree&) = delete;
  StreamingSpatialTree& operator=(const StreamingSpatialTree&) = delete;

  bool InsertIntoNode(StreamingTreeNode* node, StreamBlock* block);
  void Rebuild(StreamBlock* block);
  void RemoveFromNode(StreamBlock* block);

  StreamingTreeNode* m_outside;
  StreamingTreeNode* m_root;
  uint8_t m_fixedBounds;
  float m_minCellSize;
};

// 1 when the sphere (centre, radius in w) touches the box.
bool SphereIntersectsAABB(const Vector4& sphere, const AABB& box);
