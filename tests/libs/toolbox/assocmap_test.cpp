#include "libs/toolbox/assocmap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "libs/memory/memorymanager.h"
#include "libs/memory/sequentialsuballocator.h"
#include "libs/toolbox/str.h"
#include "tests/support/tempdir.h"

namespace {

// Counts live values, so a node whose value is never destroyed (or destroyed
// twice) shows up.
struct Counted {
  static int s_live;
  Counted() : m_value(0) { ++s_live; }
  explicit Counted(int value) : m_value(value) { ++s_live; }
  Counted(const Counted& other) : m_value(other.m_value) { ++s_live; }
  Counted& operator=(const Counted& other) = default;
  ~Counted() {
    --s_live;
    m_value = -1;
  }
  int m_value;
};
int Counted::s_live = 0;

typedef CategoryStr<40> KeyStr;

template <typename K, typename V>
int CheckSubtree(const typename AssocMap<K, V>::Node* node, const typename AssocMap<K, V>::Node* parent,
                 int* nodes, std::string* error) {
  if (!node) return 1;
  ++*nodes;
  if (node->GetParent() != parent) *error = "parent link does not match";
  if (!node->IsInUse()) *error = "node in the tree is marked free";
  if (!node->IsBlack()) {
    if ((node->GetLeft() && !node->GetLeft()->IsBlack()) || (node->GetRight() && !node->GetRight()->IsBlack())) {
      *error = "red node with a red child";
    }
  }
  const int left = CheckSubtree<K, V>(node->GetLeft(), node, nodes, error);
  const int right = CheckSubtree<K, V>(node->GetRight(), node, nodes, error);
  if (left != right) *error = "black heights differ";
  return left + (node->IsBlack() ? 1 : 0);
}

// Every red-black and bookkeeping invariant of the map.
template <typename K, typename V>
::testing::AssertionResult TreeIsValid(const AssocMap<K, V>& map) {
  typedef typename AssocMap<K, V>::Node Node;
  const Node* root = map.GetRoot();
  if (root && root->GetParent()) return ::testing::AssertionFailure() << "root has a parent";
  if (root && !root->IsBlack()) return ::testing::AssertionFailure() << "root is red";
  int nodes = 0;
  std::string error;
  CheckSubtree<K, V>(root, nullptr, &nodes, &error);
  if (!error.empty()) return ::testing::AssertionFailure() << error;
  if (nodes != map.GetCount())
    return ::testing::AssertionFailure() << nodes << " nodes, count " << map.GetCount();
  int iterated = 0;
  const K* previous = nullptr;
  for (const Node& node : map) {
    if (previous && !(*previous < node.GetKey())) return ::testing::AssertionFailure() << "keys out of order";
    previous = &node.GetKey();
    ++iterated;
  }
  if (iterated != nodes) return ::testing::AssertionFailure() << "iteration visits " << iterated << " nodes";
  if (map.IsPooled()) {
    if (map.GetCapacity() < map.GetCount()) return ::testing::AssertionFailure() << "capacity below count";
    int inUse = 0;
    for (int i = 0; i < map.GetCapacity(); ++i) inUse += map.GetNodeArray()[i].IsInUse() ? 1 : 0;
    if (inUse != map.GetCount()) return ::testing::AssertionFailure() << inUse << " pool nodes in use";
    for (const Node& node : map) {
      if (&node < map.GetNodeArray() || &node >= map.GetNodeArray() + map.GetCapacity())
        return ::testing::AssertionFailure() << "node outside the pool";
    }
  }
  return ::testing::AssertionSuccess();
}

template <typename V>
std::vector<int> Keys(const AssocMap<int, V>& map) {
  std::vector<int> keys;
  for (const auto& node : map) keys.push_back(node.GetKey());
  return keys;
}

// ---------------------------------------------------------------- random runs

struct RunCase {
  bool pooled;
  uint32_t seed;
};

class AssocMapRandomRun : public ::testing::TestWithParam<RunCase> {};

// Random insertions, assignments, removals and lookups against std::map,
// every invariant checked after every step. The run grows the tree, then
// mostly removes, so deletions meet every repair case. Entries that a step
// does not touch must keep their node (pooled maps: unless the pool grew).
TEST_P(AssocMapRandomRun, MatchesStdMapAndKeepsInvariants) {
  typedef AssocMap<int, Counted> Map;
  const RunCase run = GetParam();
  const int kSteps = 5000;
  const int kKeyRange = 400;
  Counted::s_live = 0;
  {
    Map map(40, ALLOCATOR_DEFAULT, run.pooled);
    std::map<int, int> model;
    std::mt19937 rng(run.seed);
    std::vector<std::pair<int, const Map::Node*>> before;  // key, node
    for (int step = 0; step < kSteps; ++step) {
      const int key = static_cast<int>(rng() % kKeyRange);
      const int roll = static_cast<int>(rng() % 100);
      const int insertShare = step < kSteps * 6 / 10 ? 70 : 30;
      before.clear();
      for (const Map::Node& node : map) before.emplace_back(node.GetKey(), &node);
      const int capacityBefore = map.GetCapacity();

      if (roll < insertShare / 2) {
        Counted* value = map.FindOrInsert(key);
        ASSERT_NE(value, nullptr);
        if (model.count(key)) {
          ASSERT_EQ(value->m_value, model[key]) << "FindOrInsert changed an existing value";
        }
        value->m_value = step;
        model[key] = step;
      } else if (roll < insertShare) {
        ASSERT_TRUE(map.InsertOrAssign(key, Counted(step)));
        model[key] = step;
      } else if (roll < 95) {
        ASSERT_EQ(map.Remove(key), model.erase(key) == 1) << "key " << key;
      } else {
        const Counted* found = map.FindValue(key);
        ASSERT_EQ(found != nullptr, model.count(key) == 1);
        if (found) {
          ASSERT_EQ(found->m_value, model[key]);
        }
      }

      ASSERT_TRUE(TreeIsValid(map)) << "step " << step;
      ASSERT_EQ(map.GetCount(), static_cast<int>(model.size()));
      ASSERT_EQ(Counted::s_live, map.GetCount()) << "step " << step;
      auto expected = model.begin();
      size_t old = 0;
      const bool moved = map.GetCapacity() != capacityBefore;
      for (const Map::Node& node : map) {
        ASSERT_EQ(node.GetKey(), expected->first);
        ASSERT_EQ(node.GetValue().m_value, expected->second);
        if (!moved && node.GetKey() != key) {
          while (old < before.size() && before[old].first < node.GetKey()) ++old;
          ASSERT_LT(old, before.size());
          ASSERT_EQ(before[old].second, &node) << "entry " << node.GetKey() << " moved at step " << step;
        }
        ++expected;
      }
    }
    map.Clear();
    EXPECT_EQ(Counted::s_live, 0);
    EXPECT_TRUE(TreeIsValid(map));
  }
  EXPECT_EQ(Counted::s_live, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, AssocMapRandomRun,
                         ::testing::Values(RunCase{false, 1}, RunCase{false, 2}, RunCase{false, 3},
                                           RunCase{true, 1}, RunCase{true, 2}, RunCase{true, 3}),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           return std::string(info.param.pooled ? "Pooled" : "Nodes") +
                                  std::to_string(info.param.seed);
                         });

// Ascending and descending insertions are the worst cases for rotations;
// removing in the same order empties the tree from one side.
TEST(AssocMapOrder, SortedInsertionAndRemovalStayBalanced) {
  for (bool pooled : {false, true}) {
    AssocMap<int, int> map(40, ALLOCATOR_DEFAULT, pooled);
    for (int i = 0; i < 500; ++i) ASSERT_NE(map.FindOrInsert(i), nullptr);
    for (int i = 999; i >= 500; --i) ASSERT_TRUE(map.InsertOrAssign(i, i));
    ASSERT_TRUE(TreeIsValid(map));
    int depth = 0;
    for (auto* node = map.GetRoot(); node; node = node->GetLeft()) ++depth;
    EXPECT_LE(depth, 20);  // a red-black tree of 1000 nodes is at most 2 log2(1001) deep
    for (int i = 0; i < 1000; ++i) {
      ASSERT_TRUE(map.Remove(i));
      ASSERT_TRUE(TreeIsValid(map));
    }
    EXPECT_EQ(map.GetRoot(), nullptr);
  }
}

// ---------------------------------------------------------------- strings

TEST(AssocMapOrder, StringKeysFollowSignedByteOrder) {
  AssocMap<Str, int> map(115, ALLOCATOR_DEFAULT, false);
  const char* inserted[] = {"b", "a", "\xE9t\xE9", "", "ab", "B", "\x7F"};
  for (int i = 0; i < 7; ++i) *map.FindOrInsert(inserted[i]) = i;
  std::vector<std::string> order;
  for (const auto& node : map) order.push_back(node.GetKey().CStr());
  EXPECT_EQ(order, (std::vector<std::string>{"", "\xE9t\xE9", "B", "a", "ab", "b", "\x7F"}));

  int* value = map.FindOrInsert("ab");  // present: the old value, no new entry
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, 4);
  EXPECT_EQ(map.GetCount(), 7);
  EXPECT_EQ(map.FindValue("c"), nullptr);
  EXPECT_TRUE(map.Remove("\xE9t\xE9"));
  EXPECT_FALSE(map.Remove("\xE9t\xE9"));
  EXPECT_EQ(map.GetCount(), 6);
  EXPECT_TRUE(TreeIsValid(map));
}

// ---------------------------------------------------------------- pool

template <typename V>
void CollectPreOrder(const typename AssocMap<int, V>::Node* node, std::vector<int>* out) {
  if (!node) return;
  out->push_back(node->GetKey());
  CollectPreOrder<V>(node->GetLeft(), out);
  CollectPreOrder<V>(node->GetRight(), out);
}

// The pool grows to m + m/2 nodes for m = count + 1. Growth moves every
// entry into a new array in the tree's pre-order (root at index 0); the new
// entry then takes the first free node, right after the moved ones.
TEST(AssocMapPool, GrowthMovesTheTreeIntoANewArrayInPreOrder) {
  typedef AssocMap<int, KeyStr> Map;
  Map map(40, ALLOCATOR_DEFAULT, true);
  EXPECT_EQ(map.GetCapacity(), 0);
  EXPECT_EQ(map.GetNodeArray(), nullptr);
  const int expectedCapacity[] = {1, 3, 3, 6, 6, 6, 10, 10, 10, 10, 16, 16, 16, 16, 16, 16, 25};
  const int keys[] = {50, 20, 80, 10, 30, 70, 90, 5, 15, 25, 35, 65, 75, 85, 95, 1, 2};
  std::map<int, std::string> model;
  int growths = 0;
  for (int i = 0; i < 17; ++i) {
    const Map::Node* array = map.GetNodeArray();
    std::vector<int> preorder;
    CollectPreOrder<KeyStr>(map.GetRoot(), &preorder);
    std::string text = "value number " + std::to_string(keys[i]) + " on the heap";
    ASSERT_TRUE(map.InsertOrAssign(keys[i], KeyStr(text.c_str())));
    model[keys[i]] = text;
    ASSERT_EQ(map.GetCapacity(), expectedCapacity[i]);
    ASSERT_TRUE(TreeIsValid(map));
    if (map.GetNodeArray() != array) {
      ++growths;
      const Map::Node* grown = map.GetNodeArray();
      for (int k = 0; k < i; ++k) {
        EXPECT_TRUE(grown[k].IsInUse());
        EXPECT_EQ(grown[k].GetKey(), preorder[k]) << "index " << k;
      }
      EXPECT_EQ(grown[i].GetKey(), keys[i]);
      for (int k = i + 1; k < map.GetCapacity(); ++k) EXPECT_FALSE(grown[k].IsInUse());
    }
    auto expected = model.begin();
    for (const auto& node : map) {
      ASSERT_EQ(node.GetKey(), expected->first);
      ASSERT_STREQ(node.GetValue().CStr(), expected->second.c_str());
      ++expected;
    }
  }
  EXPECT_EQ(growths, 6);
}

// Removal frees the node in place; insertion takes the first free node from
// the start of the array.
TEST(AssocMapPool, InsertionReusesTheFirstFreeNode) {
  AssocMap<int, int> map(40, ALLOCATOR_DEFAULT, true);
  for (int key : {10, 20, 30, 40, 50, 60}) *map.FindOrInsert(key) = key;
  ASSERT_EQ(map.GetCapacity(), 6);
  const auto* array = map.GetNodeArray();
  const int second = array[1].GetKey();
  const int fourth = array[4].GetKey();
  ASSERT_TRUE(map.Remove(fourth));
  ASSERT_TRUE(map.Remove(second));
  EXPECT_FALSE(array[1].IsInUse());
  EXPECT_FALSE(array[4].IsInUse());
  *map.FindOrInsert(35) = 35;
  EXPECT_EQ(map.Find(35), &array[1]);
  *map.FindOrInsert(36) = 36;
  EXPECT_EQ(map.Find(36), &array[4]);
  EXPECT_EQ(map.GetNodeArray(), array);
  EXPECT_TRUE(TreeIsValid(map));
}

// Through any mix of insertions, removals, growth and clearing, a new entry
// lands on the lowest free node of the array, as a scan from the start finds it.
TEST(AssocMapPool, NewEntriesTakeTheLowestFreeNodeThroughRemovalsAndGrowth) {
  AssocMap<int, int> map(40, ALLOCATOR_DEFAULT, true);
  uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 8) % 300);
  };
  for (int step = 0; step < 3000; ++step) {
    const int key = next();
    if (step % 997 == 996) {
      map.Clear();
    } else if (map.Contains(key) && next() % 3 == 0) {
      ASSERT_TRUE(map.Remove(key));
    } else if (!map.Contains(key)) {
      int lowestFree = -1;
      const bool grows = map.GetCapacity() < map.GetCount() + 1;
      for (int i = 0; !grows && i < map.GetCapacity(); ++i) {
        if (!map.GetNodeArray()[i].IsInUse()) {
          lowestFree = i;
          break;
        }
      }
      *map.FindOrInsert(key) = key;
      const int index = static_cast<int>(map.Find(key) - map.GetNodeArray());
      // Growth packs the old entries at the start; the new one follows them.
      EXPECT_EQ(index, grows ? map.GetCount() - 1 : lowestFree) << step;
    }
  }
  EXPECT_TRUE(TreeIsValid(map));
}

// A key or value that belongs to another entry of a pooled map that must
// grow: it is read before the array moves.
TEST(AssocMapPool, InsertingAnotherEntrysKeyOrValueSurvivesGrowth) {
  typedef AssocMap<KeyStr, KeyStr> Map;
  Map map(40, ALLOCATOR_DEFAULT, true);
  ASSERT_TRUE(map.InsertOrAssign(KeyStr("first key on the heap"), KeyStr("second key on the heap")));
  ASSERT_EQ(map.GetCapacity(), 1);
  KeyStr* value = map.FindOrInsert(*map.FindValue(KeyStr("first key on the heap")));
  ASSERT_NE(value, nullptr);
  *value = "a value long enough for the heap";
  ASSERT_EQ(map.GetCapacity(), 3);
  ASSERT_TRUE(map.InsertOrAssign(KeyStr("third key on the heap"), KeyStr("x")));
  ASSERT_EQ(map.GetCapacity(), map.GetCount());
  ASSERT_TRUE(map.InsertOrAssign(KeyStr("fourth key on the heap"), *map.FindValue(KeyStr("second key on the heap"))));
  EXPECT_EQ(map.GetCapacity(), 6);
  EXPECT_STREQ(map.FindValue(KeyStr("fourth key on the heap"))->CStr(), "a value long enough for the heap");
  EXPECT_STREQ(map.FindValue(KeyStr("second key on the heap"))->CStr(), "a value long enough for the heap");
  EXPECT_EQ(map.GetCount(), 4);
  EXPECT_TRUE(TreeIsValid(map));
}

TEST(AssocMapPool, ValuesAreDestroyedOnceThroughGrowthClearAndDestruction) {
  Counted::s_live = 0;
  {
    AssocMap<int, Counted> map(40, ALLOCATOR_DEFAULT, true);
    for (int i = 0; i < 40; ++i) {
      map.FindOrInsert(i * 7 % 40)->m_value = i;
      ASSERT_EQ(Counted::s_live, i + 1);
    }
    map.Clear();
    EXPECT_EQ(Counted::s_live, 0);
    for (int i = 0; i < 5; ++i) map.FindOrInsert(i);
    EXPECT_EQ(Counted::s_live, 5);
  }
  EXPECT_EQ(Counted::s_live, 0);
}

// ---------------------------------------------------------------- allocation

// A sequential allocator registered under the otherwise empty id
// ALLOCATOR_PHYSICAL, so blocks can be counted and the memory can run out.
// Failed requests write the out-of-memory report into the temporary directory.
class AssocMapAllocation : public ::testing::Test {
protected:
  typedef BasicStr<char, 31, ALLOCATOR_PHYSICAL> SmallStr;

  void Register(int32_t size) {
    ASSERT_EQ(MemoryManager::Get().GetAllocator(ALLOCATOR_PHYSICAL), nullptr);
    ASSERT_TRUE(MemoryManager::Get().RegisterAllocator(&m_heap, ALLOCATOR_PHYSICAL, "ALLOCATOR_PHYSICAL", size));
    m_registered = true;
  }
  void TearDown() override {
    if (m_registered) MemoryManager::Get().UnregisterAllocator(ALLOCATOR_PHYSICAL);
  }
  int32_t Live() { return m_heap.GetLiveAllocationCount(); }

  ScopedTempDir m_dir;
  SequentialSubAllocator m_heap{false};
  bool m_registered = false;
};

TEST_F(AssocMapAllocation, NodesComeFromTheMapsAllocator) {
  Register(4096);
  {
    AssocMap<int, int> nodes(12, ALLOCATOR_PHYSICAL, false);
    for (int i = 0; i < 5; ++i) *nodes.FindOrInsert(i) = i;
    EXPECT_EQ(Live(), 5);
    nodes.Remove(3);
    EXPECT_EQ(Live(), 4);
    EXPECT_EQ(nodes.GetAllocatorId(), ALLOCATOR_PHYSICAL);
    EXPECT_EQ(nodes.GetMemoryCategory(), 12);
    EXPECT_EQ(nodes.GetAllocWord(), static_cast<uint32_t>(ALLOCATOR_PHYSICAL));
    EXPECT_EQ(nodes.GetCountWord(), (12u << 24) | 4u);
  }
  EXPECT_EQ(Live(), 0);
  {
    AssocMap<int, int> pooled(12, ALLOCATOR_PHYSICAL, true);
    for (int i = 0; i < 5; ++i) *pooled.FindOrInsert(i) = i;
    EXPECT_EQ(Live(), 1);  // one array
    EXPECT_EQ(pooled.GetAllocWord(), 0x80000000u | (6u << 8) | ALLOCATOR_PHYSICAL);
    const auto* array = pooled.GetNodeArray();
    pooled.Clear();  // the array stays
    EXPECT_EQ(Live(), 1);
    EXPECT_EQ(pooled.GetNodeArray(), array);
    EXPECT_EQ(pooled.GetCapacity(), 6);
    EXPECT_EQ(pooled.GetCount(), 0);
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(array[i].IsInUse());
    for (int i = 0; i < 6; ++i) *pooled.FindOrInsert(i) = i;
    EXPECT_EQ(pooled.GetNodeArray(), array);
  }
  EXPECT_EQ(Live(), 0);
  EXPECT_FALSE(m_dir.Exists("MemProf-OutOfMemory.txt"));
}

// 256 bytes hold eight 32-byte nodes. Once they are gone insertions fail,
// and the map keeps what it had.
TEST_F(AssocMapAllocation, FailedNodeAllocationLeavesTheMapIntact) {
  Register(256);
  ASSERT_EQ(sizeof(AssocMap<int, int>::Node), 32u);
  AssocMap<int, int> map(12, ALLOCATOR_PHYSICAL, false);
  for (int i = 0; i < 8; ++i) {
    int* value = map.FindOrInsert(i * 3);
    ASSERT_NE(value, nullptr);
    *value = i;
  }
  EXPECT_EQ(map.FindOrInsert(100), nullptr);
  EXPECT_FALSE(map.InsertOrAssign(101, 1));
  EXPECT_TRUE(map.InsertOrAssign(3, 33));  // present: no allocation needed
  EXPECT_EQ(map.GetCount(), 8);
  EXPECT_FALSE(map.Contains(100));
  EXPECT_FALSE(map.Contains(101));
  EXPECT_EQ(*map.FindValue(3), 33);
  EXPECT_TRUE(TreeIsValid(map));
  EXPECT_TRUE(m_dir.Exists("MemProf-OutOfMemory.txt"));
  EXPECT_EQ(Keys(map), (std::vector<int>{0, 3, 6, 9, 12, 15, 18, 21}));
}

// Pool arrays of 1, 3 and 6 nodes: the third growth does not fit in 256
// bytes after the first two, so the fourth insertion fails with the old
// array untouched.
TEST_F(AssocMapAllocation, FailedPoolGrowthLeavesTheMapIntact) {
  Register(256);
  AssocMap<int, int> map(12, ALLOCATOR_PHYSICAL, true);
  for (int key : {5, 1, 9}) ASSERT_NE(map.FindOrInsert(key), nullptr);
  const auto* array = map.GetNodeArray();
  ASSERT_EQ(map.GetCapacity(), 3);
  EXPECT_EQ(map.FindOrInsert(7), nullptr);
  EXPECT_FALSE(map.InsertOrAssign(8, 8));
  EXPECT_NE(map.FindOrInsert(9), nullptr);  // present keys are still found
  EXPECT_EQ(map.GetNodeArray(), array);
  EXPECT_EQ(map.GetCapacity(), 3);
  EXPECT_EQ(Keys(map), (std::vector<int>{1, 5, 9}));
  EXPECT_TRUE(TreeIsValid(map));
  EXPECT_TRUE(map.Remove(5));
  EXPECT_NE(map.FindOrInsert(7), nullptr);  // a freed node needs no growth
  EXPECT_EQ(Keys(map), (std::vector<int>{1, 7, 9}));
}

// A string key whose copy cannot get storage comes out empty; it must not
// enter the map as an empty key.
TEST_F(AssocMapAllocation, KeyThatCannotBeCopiedIsNotInserted) {
  Register(256);
  const std::string text(150, 'k');
  SmallStr key(text.c_str());  // 187 of the 256 bytes
  ASSERT_EQ(key.Length(), 150);
  for (bool pooled : {false, true}) {
    AssocMap<SmallStr, int> map(12, ALLOCATOR_DEFAULT, pooled);
    EXPECT_EQ(map.FindOrInsert(key), nullptr);
    EXPECT_FALSE(map.InsertOrAssign(key, 1));
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.GetRoot(), nullptr);
    EXPECT_FALSE(map.Contains(SmallStr("")));
    ASSERT_NE(map.FindOrInsert(SmallStr("ab")), nullptr);  // inline keys need no storage
    EXPECT_EQ(map.GetCount(), 1);
    EXPECT_TRUE(TreeIsValid(map));
  }
}

}  // namespace
