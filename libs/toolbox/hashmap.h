#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/str.h"

// The engine's chained hash map. Each bucket holds a singly linked chain;
// new nodes go to the head of their chain. Before every insertion the table
// triples when the map holds more than two entries per bucket, so chains
// stay short and growth stays rare.
//
// A hash function object returns an unsigned value that the map takes modulo
// the bucket count.
//
// Insertions that cannot get memory for a node leave the map as it was, form
// a log line and report the failure through their return value. A table that
// cannot grow keeps its buckets (longer chains, same contents).

// Pair of 32-bit words as one key.
struct WordPair {
  uint32_t m_a;
  uint32_t m_b;
  bool operator==(const WordPair& other) const { return m_a == other.m_a && m_b == other.m_b; }
};

// Mesh edge between two 16-bit vertex indices, either way round.
struct EdgeKey {
  uint16_t m_first;
  uint16_t m_second;
  bool operator==(const EdgeKey& other) const {
    return (m_first == other.m_first && m_second == other.m_second) ||
           (m_first == other.m_second && m_second == other.m_first);
  }
};

// Hashes by key type: integers (as unsigned 32-bit values) and pointers hash
// to themselves.
template <typename K, typename Enable = void>
struct HashMapHash;

template <typename K>
struct HashMapHash<K, std::enable_if_t<(std::is_integral<K>::value || std::is_enum<K>::value) && sizeof(K) <= 4>> {
  uint32_t operator()(K key) const { return static_cast<uint32_t>(key); }
};
template <typename K>
struct HashMapHash<K, std::enable_if_t<(std::is_integral<K>::value || std::is_enum<K>::value) && (sizeof(K) > 4)>> {
  uint64_t operator()(K key) const { return static_cast<uint64_t>(key); }
};
template <typename K>
struct HashMapHash<K*> {
  uint64_t operator()(const K* key) const { return reinterpret_cast<uintptr_t>(key); }
};
// The high half of b joined with the low half of a.
template <>
struct HashMapHash<WordPair> {
  uint32_t operator()(const WordPair& key) const { return ((key.m_a ^ key.m_b) & 0xFFFFu) ^ key.m_b; }
};
// The product is the same either way round, as edge equality requires.
template <>
struct HashMapHash<EdgeKey> {
  uint32_t operator()(const EdgeKey& key) const {
    return static_cast<uint32_t>(key.m_first) * static_cast<uint32_t>(key.m_second);
  }
};

template <typename K>
struct HashMapEqual {
  bool operator()(const K& a, const K& b) const { return a == b; }
};

// Welded vertices: any type with float members x, y and z. Vectors within
// 1e-5 of each other are equal. The hash is the wrapping product of
// int(|c * 1000|) over the three coordinates; a coordinate beyond the 32-bit
// range (or NaN) counts as INT32_MIN, as the x86 conversion gives, so such
// keys hash without undefined behaviour.
struct Vector3Hash {
  static uint32_t Grid(float value) {
    const float scaled = std::fabs(value * 1000.0f);
    if (!(scaled < 2147483648.0f)) return 0x80000000u;
    return static_cast<uint32_t>(static_cast<int32_t>(scaled));
  }
  // Mixes the three grid cells so that cells differing in any coordinate
  // spread over the buckets, zero cells included (a flat mesh at z = 0 must
  // not land in one bucket).
  static uint32_t Combine(uint32_t x, uint32_t y, uint32_t z) {
    uint32_t h = x * 0x9E3779B1u;
    h = (h ^ (h >> 15) ^ y) * 0x85EBCA77u;
    h = (h ^ (h >> 13) ^ z) * 0xC2B2AE3Du;
    return h ^ (h >> 16);
  }
  template <typename Vector>
  uint32_t operator()(const Vector& v) const {
    return Combine(Grid(v.x), Grid(v.y), Grid(v.z));
  }
};
struct Vector3Equal {
  template <typename Vector>
  bool operator()(const Vector& a, const Vector& b) const {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz < 1e-10f;
  }
};

namespace hashmapdetail {
// Whether a key copy holds the whole key (strings come out empty when their
// storage cannot be had).
template <typename T>
inline bool CopiedIntact(const T&, const T&) {
  return true;
}
template <typename Char, int Category, int AllocatorId>
inline bool CopiedIntact(const BasicStr<Char, Category, AllocatorId>& copy,
                         const BasicStr<Char, Category, AllocatorId>& source) {
  return copy.Length() == source.Length();
}
// The remainder value % divisor (divisor >= 1) from the divisor's 64-bit
// reciprocal, UINT64_MAX / divisor + 1 (0 for 1): the fractional part of
// value / divisor scaled up, times the divisor. Exact for every 32-bit value
// and divisor, and two multiplications instead of a division.
inline uint64_t RemainderReciprocal(uint32_t divisor) { return UINT64_MAX / divisor + 1; }
inline uint32_t RemainderThroughReciprocal(uint32_t value, uint32_t divisor, uint64_t reciprocal) {
  const uint64_t fraction = reciprocal * value;
  return static_cast<uint32_t>((static_cast<unsigned __int128>(fraction) * divisor) >> 64);
}
}  // namespace hashmapdetail

template <typename K, typename V, typename Hash = HashMapHash<K>, typename Equal = HashMapEqual<K>>
class HashMap {
public:
  class Node {
  public:
    const K& GetKey() const { return m_key; }
    V& GetValue() { return m_value; }
    const V& GetValue() const { return m_value; }
    Node* GetNext() const { return m_next; }

  private:
    friend class HashMap;
    Node(const K& key, const V& value, Node* next) : m_key(key), m_value(value), m_next(next) {}
    explicit Node(const K& key, Node* next) : m_key(key), m_value(), m_next(next) {}

    K m_key;
    V m_value;
    Node* m_next;
  };

  static_assert(alignof(Node) <= 8, "map keys and values must not need more than 8-byte alignment");

  // Walks the chains bucket by bucket, each chain from its head.
  template <typename MapType, typename NodeType>
  class IteratorOf {
  public:
    // The iterator before the first entry; ++ reaches it.
    explicit IteratorOf(MapType* map) : m_map(map), m_bucket(-1), m_node(nullptr) {}
    IteratorOf(MapType* map, int bucket, NodeType* node) : m_map(map), m_bucket(bucket), m_node(node) {}

    NodeType& operator*() const { return *m_node; }
    NodeType* operator->() const { return m_node; }
    IteratorOf& operator++() {
      if (m_node) m_node = m_node->m_next;
      while (!m_node) {
        ++m_bucket;
        if (m_bucket >= static_cast<int>(m_map->m_bucketCount)) {
          m_bucket = static_cast<int>(m_map->m_bucketCount);
          return *this;
        }
        m_node = m_map->m_buckets[m_bucket];
      }
      return *this;
    }
    // Iterators are equal when they stand on the same node (all ends are equal).
    bool operator==(const IteratorOf& other) const { return m_node == other.m_node; }
    bool operator!=(const IteratorOf& other) const { return m_node != other.m_node; }
    NodeType* GetNode() const { return m_node; }
    int GetBucket() const { return m_bucket; }

  private:
    MapType* m_map;
    int m_bucket;
    NodeType* m_node;
  };
  typedef IteratorOf<HashMap, Node> Iterator;
  typedef IteratorOf<const HashMap, const Node> ConstIterator;

  // A bucket count of 0 is taken as 1. When the table cannot be allocated
  // (or its size does not fit a 32-bit request) the map has no buckets:
  // lookups find nothing and insertions fail.
  HashMap(int category, int allocatorId, uint32_t bucketCount, const Hash& hash = Hash(),
          const Equal& equal = Equal())
      : m_bucketCount(0),
        m_buckets(nullptr),
        m_count(0),
        m_hash(hash),
        m_equal(equal),
        m_category(static_cast<uint8_t>(category)),
        m_allocatorId(static_cast<uint8_t>(allocatorId)) {
    if (bucketCount == 0) bucketCount = 1;
    m_buckets = AllocateBuckets(bucketCount, 139);
    if (m_buckets) SetBucketCount(bucketCount);
  }
  ~HashMap() {
    Clear();
    if (m_buckets) FreeMem(m_buckets);
  }

  HashMap(const HashMap&) = delete;
  HashMap& operator=(const HashMap&) = delete;

  // Adds key with value. False when key is present (nothing changes) or no
  // node could be had.
  bool Insert(const K& key, const V& value) {
    GrowIfCrowded();
    if (!m_buckets) return FailNoTable();
    Node** head = &m_buckets[BucketOf(key)];
    if (FindInChain(*head, key)) return false;
    void* memory = AllocateNode(252);
    if (!memory) return false;
    Node* node = new (memory) Node(key, value, *head);
    if (!KeyIntact(node, key)) return false;
    *head = node;
    ++m_count;
    return true;
  }

  // The value of key, created default-constructed when absent; null when it
  // was absent and no node could be had.
  V* FindOrInsert(const K& key) {
    GrowIfCrowded();
    if (!m_buckets) {
      FailNoTable();
      return nullptr;
    }
    Node** head = &m_buckets[BucketOf(key)];
    if (Node* found = FindInChain(*head, key)) return &found->m_value;
    void* memory = AllocateNode(285);
    if (!memory) return nullptr;
    Node* node = new (memory) Node(key, *head);
    if (!KeyIntact(node, key)) return nullptr;
    *head = node;
    ++m_count;
    return &node->m_value;
  }

  V* Find(const K& key) {
    Node* node = FindNode(key);
    return node ? &node->m_value : nullptr;
  }
  const V* Find(const K& key) const {
    const Node* node = FindNode(key);
    return node ? &node->m_value : nullptr;
  }
  bool Contains(const K& key) const { return FindNode(key) != nullptr; }
  // Copies the value of key into *out; false (out untouched) when absent.
  bool TryGet(const K& key, V* out) const {
    const Node* node = FindNode(key);
    if (!node) return false;
    *out = node->m_value;
    return true;
  }

  // Unlinks and frees the node of key; false when absent.
  bool Remove(const K& key) {
    if (!m_buckets) return false;
    Node** link = &m_buckets[BucketOf(key)];
    while (*link) {
      Node* node = *link;
      if (m_equal(node->m_key, key)) {
        *link = node->m_next;
        node->~Node();
        FreeMem(node);
        --m_count;
        return true;
      }
      link = &node->m_next;
    }
    return false;
  }

  // Frees every node; the buckets stay, empty.
  void Clear() {
    for (uint32_t i = 0; i < m_bucketCount; ++i) {
      Node* node = m_buckets[i];
      while (node) {
        Node* next = node->m_next;
        node->~Node();
        FreeMem(node);
        node = next;
      }
      m_buckets[i] = nullptr;
    }
    m_count = 0;
  }

  Iterator begin() { return ++Iterator(this); }
  Iterator end() { return Iterator(this, static_cast<int>(m_bucketCount), nullptr); }
  ConstIterator begin() const { return ++ConstIterator(this); }
  ConstIterator end() const { return ConstIterator(this, static_cast<int>(m_bucketCount), nullptr); }

  int GetCount() const { return static_cast<int>(m_count); }
  bool IsEmpty() const { return m_count == 0; }
  uint32_t GetBucketCount() const { return m_bucketCount; }
  Node* GetBucket(uint32_t index) const { return m_buckets[index]; }
  int GetMemoryCategory() const { return m_category; }
  int GetAllocatorId() const { return m_allocatorId; }

private:
  // The hash modulo the bucket count; a 32-bit hash without a division.
  uint32_t BucketOf(const K& key) const {
    const auto hash = m_hash(key);
    if constexpr (sizeof(hash) <= 4) {
      return hashmapdetail::RemainderThroughReciprocal(static_cast<uint32_t>(hash), m_bucketCount, m_bucketReciprocal);
    } else {
      return static_cast<uint32_t>(hash % m_bucketCount);
    }
  }
  void SetBucketCount(uint32_t count) {
    m_bucketCount = count;
    m_bucketReciprocal = hashmapdetail::RemainderReciprocal(count);
  }

  static Node* FindInChain(Node* node, const K& key, const Equal& equal) {
    while (node && !equal(node->m_key, key)) node = node->m_next;
    return node;
  }
  Node* FindInChain(Node* node, const K& key) const { return FindInChain(node, key, m_equal); }

  Node* FindNode(const K& key) const {
    if (!m_buckets) return nullptr;
    return FindInChain(m_buckets[BucketOf(key)], key);
  }

  // A zeroed table of count buckets; null when the memory manager has none
  // or the size does not fit its 32-bit requests.
  Node** AllocateBuckets(uint64_t count, int line) {
    const uint64_t bytes = count * sizeof(Node*);
    void* table = nullptr;
    if (bytes <= static_cast<uint64_t>(INT32_MAX)) {
      table = TrackedNew(static_cast<size_t>(bytes), m_category, "HashMap.h", line, m_allocatorId);
    }
    if (!table) {
      FormLogLine("HashMap: no memory for a table of %llu buckets\n", static_cast<unsigned long long>(count));
      return nullptr;
    }
    std::memset(table, 0, static_cast<size_t>(bytes));
    return static_cast<Node**>(table);
  }

  void* AllocateNode(int line) {
    void* memory = TrackedNew(sizeof(Node), m_category, "HashMap.h", line, m_allocatorId);
    if (!memory) FormLogLine("HashMap: no memory for a node of %d bytes\n", static_cast<int>(sizeof(Node)));
    return memory;
  }

  // Undoes a node whose key copy came out incomplete.
  bool KeyIntact(Node* node, const K& key) {
    if (hashmapdetail::CopiedIntact(node->m_key, key)) return true;
    node->~Node();
    FreeMem(node);
    FormLogLine("HashMap: no memory for a copy of the key\n");
    return false;
  }

  bool FailNoTable() {
    FormLogLine("HashMap: cannot insert into a map without buckets\n");
    return false;
  }

  // With more than two entries per bucket, triples the table and rehashes
  // every chain, from bucket 0, each node pushed at the head of its new chain.
  void GrowIfCrowded() {
    if (!m_buckets || m_count <= 2ull * m_bucketCount) return;
    const uint64_t grownCount = 3ull * m_bucketCount;
    if (grownCount > UINT32_MAX) return;
    Node** table = AllocateBuckets(grownCount, 205);
    if (!table) return;
    const uint32_t oldCount = m_bucketCount;
    Node** old = m_buckets;
    m_buckets = table;
    SetBucketCount(static_cast<uint32_t>(grownCount));
    for (uint32_t i = 0; i < oldCount; ++i) {
      Node* node = old[i];
      while (node) {
        Node* next = node->m_next;
        Node** head = &m_buckets[BucketOf(node->m_key)];
        node->m_next = *head;
        *head = node;
        node = next;
      }
    }
    FreeMem(old);
  }

  uint32_t m_bucketCount;
  uint64_t m_bucketReciprocal = 0;
  Node** m_buckets;
  uint32_t m_count;
  Hash m_hash;
  Equal m_equal;
  uint8_t m_category;
  uint8_t m_allocatorId;
};
