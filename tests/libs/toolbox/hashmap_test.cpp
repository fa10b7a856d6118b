#include <algorithm>
#include "libs/toolbox/hashmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "libs/memory/memorymanager.h"
#include "libs/memory/sequentialsuballocator.h"
#include "libs/toolbox/str.h"
#include "tests/support/tempdir.h"

namespace {

typedef HashMap<uint32_t, int> IntMap;

template <typename Map>
std::vector<uint32_t> IterationOrder(const Map& map) {
  std::vector<uint32_t> keys;
  for (const auto& node : map) keys.push_back(node.GetKey());
  return keys;
}

// Every node sits in the bucket its hash names, and the count matches.
template <typename Map>
::testing::AssertionResult ChainsAreConsistent(const Map& map) {
  int nodes = 0;
  for (uint32_t bucket = 0; bucket < map.GetBucketCount(); ++bucket) {
    for (auto* node = map.GetBucket(bucket); node; node = node->GetNext()) {
      if (HashMapHash<uint32_t>()(node->GetKey()) % map.GetBucketCount() != bucket)
        return ::testing::AssertionFailure() << "key " << node->GetKey() << " in bucket " << bucket;
      ++nodes;
    }
  }
  if (nodes != map.GetCount()) return ::testing::AssertionFailure() << nodes << " nodes, count " << map.GetCount();
  return ::testing::AssertionSuccess();
}

// The bucket of a 32-bit hash comes from the count's reciprocal: the same
// remainder as the division for edge and seeded values and divisors.
TEST(HashMapBuckets, RemainderThroughTheReciprocalIsTheDivisionsRemainder) {
  std::vector<uint32_t> values = {0, 1, 2, 3, 100, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  std::vector<uint32_t> divisors = {1, 2, 3, 7, 101, 139, 303, 909, 65536, 1000003, 0x7FFFFFFFu, 0x80000000u,
                                    0xFFFFFFFEu, 0xFFFFFFFFu};
  std::mt19937 random(134);
  for (int i = 0; i < 200; ++i) {
    values.push_back(static_cast<uint32_t>(random()));
    divisors.push_back(static_cast<uint32_t>(random()) | 1u);
    divisors.push_back(1 + static_cast<uint32_t>(random() % 5000));
  }
  for (uint32_t divisor : divisors) {
    const uint64_t reciprocal = hashmapdetail::RemainderReciprocal(divisor);
    for (uint32_t value : values) {
      ASSERT_EQ(hashmapdetail::RemainderThroughReciprocal(value, divisor, reciprocal), value % divisor)
          << value << " % " << divisor;
    }
    for (uint32_t value = divisor - 3; value != divisor + 3; ++value) {
      ASSERT_EQ(hashmapdetail::RemainderThroughReciprocal(value, divisor, reciprocal), value % divisor)
          << value << " % " << divisor;
    }
  }
}

// ---------------------------------------------------------------- growth

// 101 buckets hold up to 202 entries; the insertion that finds 203 triples
// the table, and the one that finds 607 triples it again.
TEST(HashMapGrowth, TriplesWhenAnInsertionFindsMoreThanTwoPerBucket) {
  for (bool findOrInsert : {false, true}) {
    IntMap map(20, ALLOCATOR_DEFAULT, 101);
    for (uint32_t i = 0; i < 1000; ++i) {
      const uint32_t found = i;  // entries the insertion finds
      if (findOrInsert) {
        ASSERT_NE(map.FindOrInsert(i * 7919u), nullptr);
      } else {
        ASSERT_TRUE(map.Insert(i * 7919u, static_cast<int>(i)));
      }
      const uint32_t expected = found <= 202 ? 101 : (found <= 606 ? 303 : 909);
      ASSERT_EQ(map.GetBucketCount(), expected) << "after finding " << found << " entries";
    }
    EXPECT_TRUE(ChainsAreConsistent(map));
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_TRUE(map.Contains(i * 7919u));
  }
}

// Growth is checked before every insertion, even one whose key is present.
TEST(HashMapGrowth, InsertOfAPresentKeyStillGrowsACrowdedTable) {
  IntMap map(20, ALLOCATOR_DEFAULT, 1);
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(map.Insert(i, 0));
  ASSERT_EQ(map.GetBucketCount(), 1u);
  EXPECT_FALSE(map.Insert(0, 5));  // present: false, value kept
  EXPECT_EQ(map.GetBucketCount(), 3u);
  EXPECT_EQ(*map.Find(0), 0);
  EXPECT_EQ(map.GetCount(), 3);
}

// Chains are walked from bucket 0, each node pushed at the head of its new
// chain, so two nodes that stay together come out in reverse order.
TEST(HashMapGrowth, RehashPushesEachNodeAtTheHeadOfItsNewChain) {
  IntMap map(20, ALLOCATOR_DEFAULT, 3);
  for (uint32_t key : {0u, 9u, 1u, 4u, 2u, 5u, 8u}) ASSERT_TRUE(map.Insert(key, 0));
  // Buckets of 3: [9 0] [4 1] [8 5 2]
  EXPECT_EQ(IterationOrder(map), (std::vector<uint32_t>{9, 0, 4, 1, 8, 5, 2}));
  ASSERT_TRUE(map.Insert(3, 0));  // finds 7 > 6 entries: 9 buckets first
  ASSERT_EQ(map.GetBucketCount(), 9u);
  // From [9 0]: 9 then 0 pushed into bucket 0 -> [0 9]; 3 lands in bucket 3.
  EXPECT_EQ(IterationOrder(map), (std::vector<uint32_t>{0, 9, 1, 2, 3, 4, 5, 8}));
}

// ---------------------------------------------------------------- model

// Random operations against std::unordered_map, starting from one bucket so
// the table grows many times.
TEST(HashMapModel, MatchesStdUnorderedMap) {
  for (uint32_t seed : {7u, 8u}) {
    IntMap map(20, ALLOCATOR_DEFAULT, 1);
    std::unordered_map<uint32_t, int> model;
    std::mt19937 rng(seed);
    for (int step = 0; step < 6000; ++step) {
      const uint32_t key = rng() % 1500;
      const int roll = static_cast<int>(rng() % 100);
      const int insertShare = step < 4000 ? 60 : 25;
      if (roll < insertShare / 2) {
        ASSERT_EQ(map.Insert(key, step), model.emplace(key, step).second);
      } else if (roll < insertShare) {
        int* value = map.FindOrInsert(key);
        ASSERT_NE(value, nullptr);
        ASSERT_EQ(*value, model[key]);  // a new entry is default-constructed: 0
        *value = step;
        model[key] = step;
      } else if (roll < 85) {
        ASSERT_EQ(map.Remove(key), model.erase(key) == 1);
      } else {
        int out = -7;
        const bool present = model.count(key) == 1;
        ASSERT_EQ(map.TryGet(key, &out), present);
        ASSERT_EQ(out, present ? model[key] : -7);
        ASSERT_EQ(map.Contains(key), present);
        ASSERT_EQ(map.Find(key) != nullptr, present);
      }
      ASSERT_EQ(map.GetCount(), static_cast<int>(model.size()));
      if (step % 250 == 0 || step == 5999) {
        ASSERT_TRUE(ChainsAreConsistent(map));
        std::map<uint32_t, int> seen;
        for (const auto& node : map) ASSERT_TRUE(seen.emplace(node.GetKey(), node.GetValue()).second);
        ASSERT_EQ(seen, (std::map<uint32_t, int>(model.begin(), model.end())));
      }
    }
    map.Clear();
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.begin(), map.end());
    EXPECT_TRUE(map.Insert(3, 3));  // the buckets stay usable
  }
}

TEST(HashMapModel, StringKeysAndValuesAreReleased) {
  typedef CategoryStr<20> Text;
  struct Hash {
    uint32_t operator()(const Text& key) const { return static_cast<uint32_t>(key.Length()); }
  };
  HashMap<Text, Text, Hash> map(20, ALLOCATOR_DEFAULT, 2);
  for (int i = 0; i < 50; ++i) {
    std::string key = "key number " + std::to_string(i);
    ASSERT_TRUE(map.Insert(Text(key.c_str()), Text(("value of " + key).c_str())));
  }
  EXPECT_STREQ(map.Find(Text("key number 17"))->CStr(), "value of key number 17");
  EXPECT_TRUE(map.Remove(Text("key number 17")));
  EXPECT_FALSE(map.Remove(Text("key number 17")));
  EXPECT_EQ(map.GetCount(), 49);
  // The rest is released by the destructor (checked by the leak sanitizer).
}

// ---------------------------------------------------------------- hashes

TEST(HashMapHashes, KeyTypesHashAsDescribed) {
  EXPECT_EQ(HashMapHash<uint32_t>()(123456u), 123456u);
  EXPECT_EQ(HashMapHash<int>()(-1), 0xFFFFFFFFu);  // unsigned
  int object;
  EXPECT_EQ(HashMapHash<int*>()(&object), reinterpret_cast<uintptr_t>(&object));
  // The high half of b joined with the low half of a.
  EXPECT_EQ(HashMapHash<WordPair>()(WordPair{0x12345678u, 0x9ABCDEF0u}), 0x9ABC5678u);
  EXPECT_EQ(HashMapHash<EdgeKey>()(EdgeKey{3, 7}), 21u);
  EXPECT_EQ(HashMapHash<EdgeKey>()(EdgeKey{65535, 65535}), 65535u * 65535u);

  struct Vector {
    float x, y, z;
  };
  // Vectors hash their 1/1000 grid cells: |v x 1000| truncated toward zero.
  struct Case {
    Vector v;
    uint32_t cells[3];
  } cases[] = {
      {{1.5f, 2.25f, -3.0f}, {1500u, 2250u, 3000u}},
      {{0.0019f, -0.0019f, 1.0f}, {1u, 1u, 1000u}},  // 1.9 truncates to 1
      {{0.0004f, 5.0f, 5.0f}, {0u, 5000u, 5000u}},
      // Beyond the 32-bit range (and NaN): INT32_MIN, as the x86 conversion gives.
      {{1e30f, 0.0015f, 0.0015f}, {0x80000000u, 1u, 1u}},
      {{std::nanf(""), -0.0015f, 0.0015f}, {0x80000000u, 1u, 1u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v.x);
    EXPECT_EQ(Vector3Hash::Grid(c.v.x), c.cells[0]);
    EXPECT_EQ(Vector3Hash::Grid(c.v.y), c.cells[1]);
    EXPECT_EQ(Vector3Hash::Grid(c.v.z), c.cells[2]);
    EXPECT_EQ(Vector3Hash()(c.v), Vector3Hash::Combine(c.cells[0], c.cells[1], c.cells[2]));
  }
  // Positions in one cell share a hash.
  EXPECT_EQ(Vector3Hash()(Vector{1.0001f, 2.0f, 0.0f}), Vector3Hash()(Vector{1.0004f, 2.0f, 0.0f}));

  // A flat grid at z = 0 (and one through the origin on two axes) spreads
  // over the buckets: no bucket of 1031 holds more than a few of 10000 points.
  const uint32_t bucketCount = 1031;
  for (int flatAxes = 1; flatAxes <= 2; ++flatAxes) {
    SCOPED_TRACE(flatAxes);
    std::vector<int> perBucket(bucketCount, 0);
    for (int i = 0; i < 100; ++i) {
      for (int j = 0; j < 100; ++j) {
        const Vector v = flatAxes == 1 ? Vector{i * 0.1f, j * 0.1f, 0.0f} : Vector{(i * 100 + j) * 0.1f, 0.0f, 0.0f};
        ++perBucket[Vector3Hash()(v) % bucketCount];
      }
    }
    EXPECT_LE(*std::max_element(perBucket.begin(), perBucket.end()), 30);
  }
}

TEST(HashMapHashes, EdgesMatchEitherWayRoundAndVectorsWithinTolerance) {
  HashMap<EdgeKey, int> edges(20, ALLOCATOR_DEFAULT, 17);
  ASSERT_TRUE(edges.Insert(EdgeKey{3, 7}, 1));
  EXPECT_FALSE(edges.Insert(EdgeKey{7, 3}, 2));
  EXPECT_EQ(*edges.Find(EdgeKey{7, 3}), 1);
  EXPECT_FALSE(edges.Contains(EdgeKey{3, 8}));

  struct Vector {
    float x, y, z;
  };
  HashMap<Vector, int, Vector3Hash, Vector3Equal> vertices(20, ALLOCATOR_DEFAULT, 31);
  ASSERT_TRUE(vertices.Insert(Vector{1.0f, 2.0f, 3.0f}, 0));
  EXPECT_FALSE(vertices.Insert(Vector{1.0f, 2.0f, 3.000001f}, 1));  // welded
  EXPECT_TRUE(vertices.Insert(Vector{1.0f, 2.0f, 3.01f}, 2));
  EXPECT_EQ(vertices.GetCount(), 2);
  EXPECT_EQ(*vertices.Find(Vector{1.0000005f, 2.0f, 3.0f}), 0);
}

// ---------------------------------------------------------------- allocation

TEST(HashMapAllocation, ImpossibleTableGivesAnEmptyMapThatRefusesInsertions) {
  IntMap map(20, ALLOCATOR_DEFAULT, 0x40000000u);
  EXPECT_EQ(map.GetBucketCount(), 0u);
  EXPECT_FALSE(map.Insert(1, 1));
  EXPECT_EQ(map.FindOrInsert(1), nullptr);
  EXPECT_EQ(map.Find(1), nullptr);
  EXPECT_FALSE(map.Remove(1));
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_EQ(map.begin(), map.end());
  map.Clear();

  IntMap one(20, ALLOCATOR_DEFAULT, 0);  // no buckets asked for: one
  EXPECT_EQ(one.GetBucketCount(), 1u);
  EXPECT_TRUE(one.Insert(5, 5));
}

// A 256-byte sequential allocator under the empty id ALLOCATOR_PHYSICAL.
class HashMapFailure : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(MemoryManager::Get().GetAllocator(ALLOCATOR_PHYSICAL), nullptr);
    ASSERT_TRUE(MemoryManager::Get().RegisterAllocator(&m_heap, ALLOCATOR_PHYSICAL, "ALLOCATOR_PHYSICAL", 256));
  }
  void TearDown() override { MemoryManager::Get().UnregisterAllocator(ALLOCATOR_PHYSICAL); }

  ScopedTempDir m_dir;  // the out-of-memory report is written to the current directory
  SequentialSubAllocator m_heap{false};
};

// A 4-bucket table (32 bytes) and 16-byte nodes: growing to 12 buckets
// (96 bytes) no longer fits once 9 nodes are in, so the table stays and the
// insertions go on until the 14th node fills the region.
TEST_F(HashMapFailure, FailedGrowthKeepsTheTableAndFailedNodesChangeNothing) {
  ASSERT_EQ(sizeof(IntMap::Node), 16u);
  IntMap map(20, ALLOCATOR_PHYSICAL, 4);
  for (uint32_t i = 0; i < 14; ++i) ASSERT_TRUE(map.Insert(i, static_cast<int>(i))) << i;
  EXPECT_EQ(map.GetBucketCount(), 4u);
  EXPECT_TRUE(m_dir.Exists("MemProf-OutOfMemory.txt"));
  EXPECT_FALSE(map.Insert(14, 14));
  EXPECT_EQ(map.GetCount(), 14);
  EXPECT_FALSE(map.Contains(14));
  for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(*map.Find(i), static_cast<int>(i));
  EXPECT_TRUE(ChainsAreConsistent(map));
}

TEST_F(HashMapFailure, TableThatCannotBeAllocatedGivesAnEmptyMap) {
  IntMap map(20, ALLOCATOR_PHYSICAL, 101);  // 808 bytes
  EXPECT_EQ(map.GetBucketCount(), 0u);
  EXPECT_FALSE(map.Insert(1, 1));
  EXPECT_EQ(map.Find(1), nullptr);
  EXPECT_TRUE(m_dir.Exists("MemProf-OutOfMemory.txt"));
}

TEST_F(HashMapFailure, KeyThatCannotBeCopiedIsNotInserted) {
  typedef BasicStr<char, 31, ALLOCATOR_PHYSICAL> SmallStr;
  struct Hash {
    uint32_t operator()(const SmallStr& key) const { return static_cast<uint32_t>(key.Length()); }
  };
  const std::string text(150, 'k');
  SmallStr key(text.c_str());  // 187 of the 256 bytes
  ASSERT_EQ(key.Length(), 150);
  HashMap<SmallStr, int, Hash> map(20, ALLOCATOR_DEFAULT, 5);
  EXPECT_FALSE(map.Insert(key, 1));
  EXPECT_EQ(map.FindOrInsert(key), nullptr);
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_FALSE(map.Contains(SmallStr("")));
  EXPECT_EQ(map.begin(), map.end());
}

}  // namespace
