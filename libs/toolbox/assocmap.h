#pragma once
#include <cstdint>
#include <new>
#include <utility>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/str.h"

// The engine's ordered map: a red-black tree ordered by the key type's
// less-than, smaller keys in left subtrees. Nodes are allocated one by one,
// or, for a pooled map, live in one array owned by the map. The pool grows to
// m + m/2 nodes when m nodes are needed, and growing moves every entry, so
// addresses of keys and values of a pooled map hold only until the next
// insertion. Removal relinks nodes instead of moving entries, so every other
// entry keeps its address.
//
// Header words:
//   m_allocWord: bits 0-7 allocator id, bits 8-30 pool capacity in nodes,
//                bit 31 pooled
//   m_countWord: bits 0-22 number of entries, bits 24-31 memory category
//
// A node's link word holds its parent's address with the colour in bit 0
// (set = black) and the in-use bit in bit 1 (clear for a free pool node);
// nodes are 8-aligned, so the parent's low bits are free.
//
// Insertions that cannot get a node (allocation failure, full count) leave
// the map as it was, form a log line and report the failure through their
// return value.

namespace assocmapdetail {
// Whether a key copy holds the whole key. Strings come out empty when their
// storage cannot be had; such a copy must not enter the tree.
template <typename T>
inline bool CopiedIntact(const T&, const T&) {
  return true;
}
template <typename Char, int Category, int AllocatorId>
inline bool CopiedIntact(const BasicStr<Char, Category, AllocatorId>& copy,
                         const BasicStr<Char, Category, AllocatorId>& source) {
  return copy.Length() == source.Length();
}

// Constructs *target from source and destroys source. Strings trade their
// storage, which allocates nothing and so cannot lose a text while a pool grows.
template <typename T>
inline void Relocate(T* target, T& source) {
  new (target) T(std::move(source));
  source.~T();
}
template <typename Char, int Category, int AllocatorId>
inline void Relocate(BasicStr<Char, Category, AllocatorId>* target, BasicStr<Char, Category, AllocatorId>& source) {
  typedef BasicStr<Char, Category, AllocatorId> S;
  new (target) S();
  S::Swap(*target, source);
  source.~S();
}
}  // namespace assocmapdetail

template <typename K, typename V>
class AssocMap {
public:
  static constexpr int kDefaultCategory = 115;
  static constexpr int kMaxCount = 0x7FFFFF;
  static constexpr int kMaxCapacity = 0x7FFFFF;

  static constexpr uint32_t kAllocatorMask = 0xFFu;
  static constexpr int kCapacityShift = 8;
  static constexpr uint32_t kPooledBit = 1u << 31;
  static constexpr uint32_t kCountMask = 0x7FFFFFu;
  static constexpr int kCategoryShift = 24;

  static constexpr uintptr_t kBlackBit = 1;
  static constexpr uintptr_t kInUseBit = 2;
  static constexpr uintptr_t kFlagBits = kBlackBit | kInUseBit;

  // Key and value sit in raw storage: a free pool node holds neither.
  class Node {
  public:
    const K& GetKey() const { return *std::launder(reinterpret_cast<const K*>(m_key)); }
    V& GetValue() { return *std::launder(reinterpret_cast<V*>(m_value)); }
    const V& GetValue() const { return *std::launder(reinterpret_cast<const V*>(m_value)); }
    Node* GetLeft() const { return m_left; }
    Node* GetRight() const { return m_right; }
    Node* GetParent() const { return reinterpret_cast<Node*>(m_link & ~kFlagBits); }
    bool IsBlack() const { return (m_link & kBlackBit) != 0; }
    bool IsInUse() const { return (m_link & kInUseBit) != 0; }
    uintptr_t GetLinkWord() const { return m_link; }

  private:
    friend class AssocMap;
    K& Key() { return *std::launder(reinterpret_cast<K*>(m_key)); }

    alignas(K) unsigned char m_key[sizeof(K)];
    alignas(V) unsigned char m_value[sizeof(V)];
    Node* m_left;
    Node* m_right;
    uintptr_t m_link;
  };

  // Memory manager blocks are 8-aligned.
  static_assert(alignof(Node) <= 8, "map keys and values must not need more than 8-byte alignment");

  // In ascending key order; dereferences to the node.
  template <typename NodeType>
  class IteratorOf {
  public:
    explicit IteratorOf(NodeType* node) : m_node(node) {}
    NodeType& operator*() const { return *m_node; }
    NodeType* operator->() const { return m_node; }
    IteratorOf& operator++() {
      m_node = AssocMap::Next(m_node);
      return *this;
    }
    bool operator==(const IteratorOf& other) const { return m_node == other.m_node; }
    bool operator!=(const IteratorOf& other) const { return m_node != other.m_node; }
    NodeType* GetNode() const { return m_node; }

  private:
    NodeType* m_node;
  };
  typedef IteratorOf<Node> Iterator;
  typedef IteratorOf<const Node> ConstIterator;

  AssocMap() : AssocMap(kDefaultCategory, ALLOCATOR_DEFAULT, false) {}
  AssocMap(int category, int allocatorId, bool pooled) {
    m_allocWord = (static_cast<uint32_t>(allocatorId) & kAllocatorMask) | (pooled ? kPooledBit : 0u);
    m_countWord = (static_cast<uint32_t>(category) & 0xFFu) << kCategoryShift;
    m_root = nullptr;
    m_nodes = nullptr;
    m_firstFree = 0;
  }
  ~AssocMap() {
    Clear();
    if (m_nodes) FreeMem(m_nodes);
    m_nodes = nullptr;
    SetCapacity(0);
  }

  // Copying would share nodes; copy entries by iterating instead.
  AssocMap(const AssocMap&) = delete;
  AssocMap& operator=(const AssocMap&) = delete;

  Node* Find(const K& key) { return const_cast<Node*>(static_cast<const AssocMap*>(this)->Find(key)); }
  const Node* Find(const K& key) const {
    Node* node = m_root;
    while (node) {
      if (key < node->GetKey()) {
        node = node->m_left;
      } else if (node->GetKey() < key) {
        node = node->m_right;
      } else {
        return node;
      }
    }
    return nullptr;
  }
  V* FindValue(const K& key) {
    Node* node = Find(key);
    return node ? &node->GetValue() : nullptr;
  }
  const V* FindValue(const K& key) const {
    const Node* node = Find(key);
    return node ? &node->GetValue() : nullptr;
  }
  bool Contains(const K& key) const { return Find(key) != nullptr; }

  // The value of key, inserted with a default-constructed value when absent.
  // Null when the entry was absent and could not be inserted.
  V* FindOrInsert(const K& key) {
    Node* parent = nullptr;
    bool left = false;
    if (Node* found = Locate(key, &parent, &left)) return &found->GetValue();
    Node* node = InsertNew(key, parent, left, DefaultValue(), 578);
    return node ? &node->GetValue() : nullptr;
  }

  // Assigns value to the entry of key, inserting it when absent. False when
  // the entry was absent and could not be inserted.
  bool InsertOrAssign(const K& key, const V& value) {
    Node* parent = nullptr;
    bool left = false;
    if (Node* found = Locate(key, &parent, &left)) {
      found->GetValue() = value;
      return true;
    }
    return InsertNew(key, parent, left, CopyValue(value), 599) != nullptr;
  }

  // Removes the entry of key; false (nothing changed) when there is none.
  bool Remove(const K& key) {
    Node* node = Find(key);
    if (!node) return false;
    Unlink(node);
    ReleaseNode(node);
    SetCount(GetCount() - 1);
    return true;
  }

  // Releases every entry, children before parents. A pooled map keeps its array.
  void Clear() {
    Node* node = m_root;
    while (node) {
      if (node->m_left) {
        node = node->m_left;
      } else if (node->m_right) {
        node = node->m_right;
      } else {
        Node* parent = node->GetParent();
        if (parent) {
          if (parent->m_left == node)
            parent->m_left = nullptr;
          else
            parent->m_right = nullptr;
        }
        ReleaseNode(node);
        node = parent;
      }
    }
    m_root = nullptr;
    SetCount(0);
  }

  // The node of the smallest key, null when empty.
  Node* First() const {
    Node* node = m_root;
    if (!node) return nullptr;
    while (node->m_left) node = node->m_left;
    return node;
  }
  // The in-order successor, found through child and parent links.
  template <typename NodeType>
  static NodeType* Next(NodeType* node) {
    if (node->m_right) {
      node = node->m_right;
      while (node->m_left) node = node->m_left;
      return node;
    }
    NodeType* parent = node->GetParent();
    while (parent && node == parent->m_right) {
      node = parent;
      parent = parent->GetParent();
    }
    return parent;
  }

  Iterator begin() { return Iterator(First()); }
  Iterator end() { return Iterator(nullptr); }
  ConstIterator begin() const { return ConstIterator(First()); }
  ConstIterator end() const { return ConstIterator(nullptr); }

  int GetCount() const { return static_cast<int>(m_countWord & kCountMask); }
  bool IsEmpty() const { return GetCount() == 0; }
  int GetCapacity() const { return static_cast<int>((m_allocWord >> kCapacityShift) & kCapacityMaskBits); }
  bool IsPooled() const { return (m_allocWord & kPooledBit) != 0; }
  int GetAllocatorId() const { return static_cast<int>(m_allocWord & kAllocatorMask); }
  int GetMemoryCategory() const { return static_cast<int>(m_countWord >> kCategoryShift); }
  uint32_t GetAllocWord() const { return m_allocWord; }
  uint32_t GetCountWord() const { return m_countWord; }
  Node* GetRoot() const { return m_root; }
  Node* GetNodeArray() const { return m_nodes; }

private:
  static constexpr uint32_t kCapacityMaskBits = 0x7FFFFFu;

  // Value initialisers for InsertNew.
  struct DefaultValue {
    void operator()(void* storage) const { new (storage) V(); }
  };
  struct CopyValue {
    explicit CopyValue(const V& value) : m_source(value) {}
    void operator()(void* storage) const { new (storage) V(m_source); }
    const V& m_source;
  };

  void SetCount(int count) { m_countWord = (m_countWord & ~kCountMask) | static_cast<uint32_t>(count); }
  void SetCapacity(int capacity) {
    m_allocWord = (m_allocWord & ~(kCapacityMaskBits << kCapacityShift)) |
                  (static_cast<uint32_t>(capacity) << kCapacityShift);
  }

  static bool IsRed(const Node* node) { return node && !(node->m_link & kBlackBit); }
  static bool IsBlackOrNull(const Node* node) { return !node || (node->m_link & kBlackBit); }
  static void SetBlack(Node* node) { node->m_link |= kBlackBit; }
  static void SetRed(Node* node) { node->m_link &= ~kBlackBit; }
  static void SetParent(Node* node, Node* parent) {
    node->m_link = reinterpret_cast<uintptr_t>(parent) | (node->m_link & kFlagBits);
  }

  // The node holding key, or null with the leaf to attach a new node below
  // (null for an empty tree) and the side to attach it on.
  Node* Locate(const K& key, Node** parent, bool* left) const {
    Node* node = m_root;
    Node* above = nullptr;
    bool goLeft = false;
    while (node) {
      if (key < node->GetKey()) {
        goLeft = true;
      } else if (node->GetKey() < key) {
        goLeft = false;
      } else {
        return node;
      }
      above = node;
      node = goLeft ? node->m_left : node->m_right;
    }
    *parent = above;
    *left = goLeft;
    return nullptr;
  }

  // Inserts key (known to be absent) below parent; initValue constructs the
  // value. When the pool must grow, the new entry is built in the new array
  // before the tree moves there, so a key or value that belongs to another
  // entry is read while it is still in place. The entry lands where the spare
  // node search would find it: right after the moved nodes.
  template <typename Init>
  Node* InsertNew(const K& key, Node* parent, bool left, const Init& initValue, int line) {
    const int count = GetCount();
    if (count >= kMaxCount) {
      FormLogLine("AssocMap: cannot hold more than %d entries\n", kMaxCount);
      return nullptr;
    }
    Node* node;
    Node* grown = nullptr;
    int grownCapacity = 0;
    if (!IsPooled()) {
      node = static_cast<Node*>(TrackedNew(sizeof(Node), GetMemoryCategory(), "AssocMap.h", line, GetAllocatorId()));
      if (!node) {
        FormLogLine("AssocMap: no memory for a node of %d bytes\n", static_cast<int>(sizeof(Node)));
        return nullptr;
      }
    } else if (GetCapacity() < count + 1) {
      grown = AllocatePool(count + 1, &grownCapacity);
      if (!grown) return nullptr;
      node = &grown[count];
    } else {
      node = TakeFreeNode();
    }
    new (node->m_key) K(key);
    if (!assocmapdetail::CopiedIntact(node->GetKey(), key)) {
      node->Key().~K();
      if (grown)
        FreeMem(grown);
      else if (!IsPooled())
        FreeMem(node);
      FormLogLine("AssocMap: no memory for a copy of the key\n");
      return nullptr;
    }
    initValue(static_cast<void*>(node->m_value));
    if (grown) {
      AdoptPool(grown, grownCapacity);
      Locate(node->GetKey(), &parent, &left);  // the tree has moved
    }
    node->m_left = nullptr;
    node->m_right = nullptr;
    node->m_link = reinterpret_cast<uintptr_t>(parent) | kInUseBit;  // red
    if (!parent)
      m_root = node;
    else if (left)
      parent->m_left = node;
    else
      parent->m_right = node;
    RepairAfterInsert(node);
    SetCount(count + 1);
    return node;
  }

  // First free node of the pool, counted from the start. Every node below
  // m_firstFree is in use, so the search starts there.
  Node* TakeFreeNode() {
    const int capacity = GetCapacity();
    for (int i = m_firstFree; i < capacity; ++i) {
      if (!(m_nodes[i].m_link & kInUseBit)) {
        m_firstFree = i + 1;
        return &m_nodes[i];
      }
    }
    return nullptr;  // not reached: the pool has room for count + 1 nodes
  }

  // Destroys the entry of a node that is out of the tree; a pool node becomes
  // free, any other node goes back to the memory manager.
  void ReleaseNode(Node* node) {
    node->Key().~K();
    node->GetValue().~V();
    if (IsPooled()) {
      node->m_link = 0;
      node->m_left = nullptr;
      node->m_right = nullptr;
      const int index = static_cast<int>(node - m_nodes);
      if (index < m_firstFree) m_firstFree = index;
    } else {
      FreeMem(node);
    }
  }

  // A pool array for needed nodes: needed + needed/2 of them, all free.
  // Null (with a log line) when it cannot be had.
  Node* AllocatePool(int needed, int* capacity) {
    int64_t grown = static_cast<int64_t>(needed) + needed / 2;
    if (grown > kMaxCapacity) grown = kMaxCapacity;
    const int64_t bytes = grown * static_cast<int64_t>(sizeof(Node));
    Node* array = nullptr;
    if (grown >= needed && bytes <= INT32_MAX) {
      array = static_cast<Node*>(TrackedAlloc(GetMemoryCategory(), "AssocMap.h", m_nodes ? 867 : 861,
                                              GetAllocatorId(), static_cast<int32_t>(bytes)));
    }
    if (!array) {
      FormLogLine("AssocMap: no memory to grow the node pool to %lld nodes\n", static_cast<long long>(grown));
      return nullptr;
    }
    for (int64_t i = 0; i < grown; ++i) {
      array[i].m_left = nullptr;
      array[i].m_right = nullptr;
      array[i].m_link = 0;
    }
    *capacity = static_cast<int>(grown);
    return array;
  }

  // Moves the tree into array in pre-order (root at index 0, colours kept)
  // and frees the old array.
  void AdoptPool(Node* array, int capacity) {
    m_firstFree = 0;
    if (m_nodes) {
      int next = 0;
      m_root = MoveSubtree(m_root, nullptr, array, &next);
      FreeMem(m_nodes);
      m_firstFree = next;  // the moved nodes fill the array from its start
    }
    m_nodes = array;
    SetCapacity(capacity);
  }

  // Moves source's subtree into array from index *next on, node before its
  // left subtree before its right subtree; colours stay.
  static Node* MoveSubtree(Node* source, Node* parent, Node* array, int* next) {
    if (!source) return nullptr;
    Node* target = &array[(*next)++];
    assocmapdetail::Relocate(reinterpret_cast<K*>(target->m_key), source->Key());
    assocmapdetail::Relocate(reinterpret_cast<V*>(target->m_value), source->GetValue());
    target->m_link = reinterpret_cast<uintptr_t>(parent) | (source->m_link & kFlagBits);
    target->m_left = MoveSubtree(source->m_left, target, array, next);
    target->m_right = MoveSubtree(source->m_right, target, array, next);
    return target;
  }

  // Puts replacement where node hangs (below node's parent or as the root).
  void ReplaceChild(Node* node, Node* replacement) {
    Node* parent = node->GetParent();
    if (!parent)
      m_root = replacement;
    else if (parent->m_left == node)
      parent->m_left = replacement;
    else
      parent->m_right = replacement;
  }

  void RotateLeft(Node* node) {
    Node* pivot = node->m_right;
    node->m_right = pivot->m_left;
    if (pivot->m_left) SetParent(pivot->m_left, node);
    SetParent(pivot, node->GetParent());
    ReplaceChild(node, pivot);
    pivot->m_left = node;
    SetParent(node, pivot);
  }

  void RotateRight(Node* node) {
    Node* pivot = node->m_left;
    node->m_left = pivot->m_right;
    if (pivot->m_right) SetParent(pivot->m_right, node);
    SetParent(pivot, node->GetParent());
    ReplaceChild(node, pivot);
    pivot->m_right = node;
    SetParent(node, pivot);
  }

  void RepairAfterInsert(Node* node) {
    while (node != m_root && IsRed(node->GetParent())) {
      Node* parent = node->GetParent();
      Node* grandparent = parent->GetParent();  // a red parent is never the root
      if (parent == grandparent->m_left) {
        Node* uncle = grandparent->m_right;
        if (IsRed(uncle)) {
          SetBlack(parent);
          SetBlack(uncle);
          SetRed(grandparent);
          node = grandparent;
          continue;
        }
        if (node == parent->m_right) {
          node = parent;
          RotateLeft(node);
          parent = node->GetParent();
        }
        SetBlack(parent);
        SetRed(grandparent);
        RotateRight(grandparent);
      } else {
        Node* uncle = grandparent->m_left;
        if (IsRed(uncle)) {
          SetBlack(parent);
          SetBlack(uncle);
          SetRed(grandparent);
          node = grandparent;
          continue;
        }
        if (node == parent->m_left) {
          node = parent;
          RotateRight(node);
          parent = node->GetParent();
        }
        SetBlack(parent);
        SetRed(grandparent);
        RotateLeft(grandparent);
      }
    }
    SetBlack(m_root);
  }

  // Takes node out of the tree. A node with two children is replaced by its
  // in-order successor, relinked into its place with its colour, so that no
  // entry moves.
  void Unlink(Node* node) {
    Node* child;        // takes the place of the node leaving its position
    Node* childParent;  // child's parent afterwards (child may be null)
    bool removedBlack;
    if (node->m_left && node->m_right) {
      Node* successor = node->m_right;
      while (successor->m_left) successor = successor->m_left;
      child = successor->m_right;
      removedBlack = successor->IsBlack();
      if (successor == node->m_right) {
        childParent = successor;
      } else {
        childParent = successor->GetParent();
        childParent->m_left = child;
        if (child) SetParent(child, childParent);
        successor->m_right = node->m_right;
        SetParent(node->m_right, successor);
      }
      successor->m_left = node->m_left;
      SetParent(node->m_left, successor);
      ReplaceChild(node, successor);
      successor->m_link = node->m_link;  // node's parent and colour
    } else {
      child = node->m_left ? node->m_left : node->m_right;
      childParent = node->GetParent();
      removedBlack = node->IsBlack();
      if (child) SetParent(child, childParent);
      ReplaceChild(node, child);
    }
    if (removedBlack) RepairAfterRemove(child, childParent);
  }

  // Restores equal black heights after a black node left the path through
  // node (which may be null, below parent).
  void RepairAfterRemove(Node* node, Node* parent) {
    while (node != m_root && IsBlackOrNull(node)) {
      if (node == parent->m_left) {
        Node* sibling = parent->m_right;
        if (IsRed(sibling)) {
          SetBlack(sibling);
          SetRed(parent);
          RotateLeft(parent);
          sibling = parent->m_right;
        }
        if (IsBlackOrNull(sibling->m_left) && IsBlackOrNull(sibling->m_right)) {
          SetRed(sibling);
          node = parent;
          parent = node->GetParent();
          continue;
        }
        if (IsBlackOrNull(sibling->m_right)) {
          SetBlack(sibling->m_left);
          SetRed(sibling);
          RotateRight(sibling);
          sibling = parent->m_right;
        }
        sibling->m_link = (sibling->m_link & ~kBlackBit) | (parent->m_link & kBlackBit);
        SetBlack(parent);
        if (sibling->m_right) SetBlack(sibling->m_right);
        RotateLeft(parent);
      } else {
        Node* sibling = parent->m_left;
        if (IsRed(sibling)) {
          SetBlack(sibling);
          SetRed(parent);
          RotateRight(parent);
          sibling = parent->m_left;
        }
        if (IsBlackOrNull(sibling->m_left) && IsBlackOrNull(sibling->m_right)) {
          SetRed(sibling);
          node = parent;
          parent = node->GetParent();
          continue;
        }
        if (IsBlackOrNull(sibling->m_left)) {
          SetBlack(sibling->m_right);
          SetRed(sibling);
          RotateLeft(sibling);
          sibling = parent->m_left;
        }
        sibling->m_link = (sibling->m_link & ~kBlackBit) | (parent->m_link & kBlackBit);
        SetBlack(parent);
        if (sibling->m_left) SetBlack(sibling->m_left);
        RotateRight(parent);
      }
      node = m_root;
    }
    if (node) SetBlack(node);
  }

  uint32_t m_allocWord;
  uint32_t m_countWord;
  Node* m_root;
  Node* m_nodes;
  int32_t m_firstFree;  // pooled: no node below this index is free
};
