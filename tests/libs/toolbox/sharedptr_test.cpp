/*
 * Checks a reference-counted pointer: when the count rises and falls, and that the object is
 * disposed of exactly once, by the last owner. Item counts its live instances, and ReturnToPool
 * replaces plain deletion while logging the order of returns. The fixture resets both records
 * before a test and checks for leftover items after it.
 */
#include "libs/toolbox/sharedptr.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Item {
  static int s_live;
  explicit Item(int id) : m_id(id) { ++s_live; }
  ~Item() { --s_live; }
  int m_id;
};
int Item::s_live = 0;

// Stands in for a pool: records what it is handed and deletes it.
std::vector<int> g_returned;
struct ReturnToPool {
  void operator()(Item* item) const {
    g_returned.push_back(item->m_id);
    delete item;
  }
};

class SharedPtrTest : public ::testing::Test {
protected:
  void SetUp() override {
    Item::s_live = 0;
    g_returned.clear();
  }
  // Runs after the test body's locals are gone, so handles left to their destructors are covered
  // too.
  void TearDown() override { EXPECT_EQ(Item::s_live, 0); }
};

TEST_F(SharedPtrTest, LastReleaseFreesObjectAndRecord) {
  SharedPtr<Item> first(new Item(1));
  EXPECT_EQ(first.GetCount(), 1);
  SharedPtr<Item> second(first);
  EXPECT_EQ(first.GetCount(), 2);
  EXPECT_EQ(second.Get(), first.Get());

  first.Release();
  EXPECT_EQ(first.Get(), nullptr);
  EXPECT_EQ(second.GetCount(), 1);
  EXPECT_EQ(Item::s_live, 1);
  EXPECT_EQ(second->m_id, 1);

  second.Release();
  EXPECT_EQ(second.Get(), nullptr);
  EXPECT_EQ(Item::s_live, 0);  // the record itself is checked by the leak sanitizer
  // Release has already cleared the handle, so a second call must not lower a count again.
  second.Release();
}

TEST_F(SharedPtrTest, AssignmentMovesReferences) {
  SharedPtr<Item, ReturnToPool> a(new Item(1));
  SharedPtr<Item, ReturnToPool> b(new Item(2));
  // Items 1 and 2 now have two owners and one.
  SharedPtr<Item, ReturnToPool> c(a);
  c = b;  // a keeps item 1, item 2 now has two owners
  EXPECT_EQ(a.GetCount(), 1);
  EXPECT_EQ(b.GetCount(), 2);
  c = static_cast<const decltype(c)&>(c);  // assignment to itself
  EXPECT_EQ(c.GetCount(), 2);
  // Item 2 loses b but stays alive through c, so nothing has been returned yet.
  b = a;
  EXPECT_EQ(a.GetCount(), 2);
  EXPECT_EQ(c.GetCount(), 1);
  EXPECT_TRUE(g_returned.empty());
  // c was the last owner of item 2, so assigning an empty handle returns it.
  c = SharedPtr<Item, ReturnToPool>();
  EXPECT_EQ(g_returned, std::vector<int>{2});
  a.Release();
  b.Release();
  EXPECT_EQ(g_returned, (std::vector<int>{2, 1}));
}

TEST_F(SharedPtrTest, NullDoesNothing) {
  SharedPtr<Item, ReturnToPool> null;
  SharedPtr<Item, ReturnToPool> copy(null);
  SharedPtr<Item, ReturnToPool> fromNullObject(nullptr);
  EXPECT_EQ(copy.GetCount(), 0);
  EXPECT_FALSE(fromNullObject);
  copy.Release();
  null = copy;
  EXPECT_TRUE(g_returned.empty());
}

}  // namespace
