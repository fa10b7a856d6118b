#include "libs/toolbox/slist.h"

#include <gtest/gtest.h>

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
  EXPECT_FALSE(list.PopFront(&value));  // empty: refused, nothing touched
  EXPECT_EQ(value, 7);
  ASSERT_TRUE(list.PushBack(43));  // the tail was reset, so the new node is the head
  EXPECT_EQ(Values(list), (std::vector<int>{43}));
}

}  // namespace
