/*
 * Checks a singly linked list through its links, count and tail together, since an edit can leave
 * one of them out of step. Values walks from the head, so it shows the chain itself rather than
 * the stored count. Several tests append after a removal, because a stale tail would go unnoticed
 * until then.
 */
#include "libs/toolbox/slist.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::vector<int> Values(const Slist<int>& list) {
  std::vector<int> values;
  for (auto* node = list.GetHead(); node; node = node->GetNext()) values.push_back(node->GetValue());
  return values;
}

TEST(Slist, PushBackAppendsAndPopFrontTakesTheHead) {
  Slist<int> list;
  for (int value : {4, 8, 15}) ASSERT_TRUE(list.PushBack(value));
  EXPECT_EQ(Values(list), (std::vector<int>{4, 8, 15}));
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetTail()->GetValue(), 15);
  int value = 0;
  ASSERT_TRUE(list.PopFront(&value));
  EXPECT_EQ(value, 4);
  ASSERT_TRUE(list.PushBack(16));
  EXPECT_EQ(Values(list), (std::vector<int>{8, 15, 16}));
  EXPECT_EQ(list.GetTail()->GetValue(), 16);
}

TEST(Slist, PoppingTheOnlyElementLeavesHeadAndTailNull) {
  Slist<int> list;
  ASSERT_TRUE(list.PushBack(42));
  EXPECT_EQ(list.GetHead(), list.GetTail());
  ASSERT_TRUE(list.PopFront());
  EXPECT_EQ(list.GetHead(), nullptr);
  EXPECT_EQ(list.GetTail(), nullptr);
  EXPECT_EQ(list.GetCount(), 0);
  int value = 7;
  // The false result is the sign of an empty list; the output argument keeps its old value.
  EXPECT_FALSE(list.PopFront(&value));  // empty: refused, nothing touched
  EXPECT_EQ(value, 7);
  ASSERT_TRUE(list.PushBack(43));  // the tail was reset, so the new node is the head
  EXPECT_EQ(Values(list), (std::vector<int>{43}));
}

TEST(Slist, RemoveUnlinksAtHeadMiddleAndTail) {
  struct Case {
    int removed;
    std::vector<int> left;
    int tail;
  };
  // Each row gives the value removed, the values left and the new tail. Only removing 3 moves the
  // tail, back to 2.
  const Case cases[] = {{1, {2, 3}, 3}, {2, {1, 3}, 3}, {3, {1, 2}, 2}};
  for (const Case& c : cases) {
    Slist<int> list;
    for (int value : {1, 2, 3}) ASSERT_TRUE(list.PushBack(value));
    // Nodes have no backward link, so Remove is told the predecessor; null means the node is the
    // head.
    Slist<int>::Node* previous = nullptr;
    Slist<int>::Node* node = list.GetHead();
    while (node->GetValue() != c.removed) {
      previous = node;
      node = node->GetNext();
    }
    Slist<int>::Node* next = list.Remove(node, previous);
    // Remove returns the node after the removed one, so a walk can continue from it. 0 stands for
    // null here, as after removing 3.
    EXPECT_EQ(next ? next->GetValue() : 0, c.removed == 3 ? 0 : c.removed + 1);
    EXPECT_EQ(Values(list), c.left) << "removing " << c.removed;
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetTail()->GetValue(), c.tail);
    ASSERT_TRUE(list.PushBack(9));
    EXPECT_EQ(list.GetTail()->GetValue(), 9) << "the tail link stayed right";
  }
  Slist<int> single;
  ASSERT_TRUE(single.PushBack(5));
  // Removing the only node has to reset head and tail together.
  EXPECT_EQ(single.Remove(single.GetHead(), nullptr), nullptr);
  EXPECT_EQ(single.GetHead(), nullptr);
  EXPECT_EQ(single.GetTail(), nullptr);
}

// Values are destroyed with their nodes, so counted handles keep their counts.
TEST(Slist, ValuesAreDestroyedWithTheirNodes) {
  auto counter = std::make_shared<int>(0);
  {
    Slist<std::shared_ptr<int>> list;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(list.PushBack(counter));
    // Three copies in the list and the local handle make 4.
    EXPECT_EQ(counter.use_count(), 4);
    ASSERT_TRUE(list.PopFront());
    EXPECT_EQ(counter.use_count(), 3);
    // Removes the second of the two nodes left, so both ways of removing are shown to destroy the
    // value.
    list.Remove(list.GetHead()->GetNext(), list.GetHead());
    EXPECT_EQ(counter.use_count(), 2);
  }
  EXPECT_EQ(counter.use_count(), 1) << "the list's destructor released the rest";
}

}  // namespace
