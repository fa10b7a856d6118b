/*
 * Checks that nested blocking sections count as one: hooks and time stamps act at the outermost
 * level, and a second handler does not displace the registered one.
 */
#include <gtest/gtest.h>

#include "libs/adapter/win32/blockingmodehandler_pc.h"

namespace {

class CountingBlockingHandler : public BlockingModeHandler {
public:
  int m_enters = 0;
  int m_leaves = 0;

protected:
  void OnEnterBlockingMode() override { ++m_enters; }
  void OnLeaveBlockingMode() override { ++m_leaves; }
};

TEST(BlockingModeTest, HooksRunOnlyAtTheOutermostLevel) {
  CountingBlockingHandler handler;
  EXPECT_EQ(BlockingModeHandler::GetInstance(), &handler);
  int64_t constructed = handler.GetLeaveTime();
  EXPECT_GT(constructed, 0);
  handler.Enter();
  int64_t entered = handler.GetEnterTime();
  EXPECT_GE(entered, constructed);
  handler.Enter();
  EXPECT_EQ(handler.GetEnterTime(), entered);
  EXPECT_EQ(handler.m_enters, 1);
  handler.Leave();
  EXPECT_EQ(handler.m_leaves, 0);
  // The inner Leave takes the nesting from 2 to 1, so the leave time is still the one from
  // construction.
  EXPECT_EQ(handler.GetLeaveTime(), constructed);
  handler.Leave();
  EXPECT_EQ(handler.m_leaves, 1);
  EXPECT_GE(handler.GetLeaveTime(), entered);
  EXPECT_EQ(handler.GetNestingCount(), 0);
  handler.Leave();  // unbalanced: ignored
  EXPECT_EQ(handler.GetNestingCount(), 0);
  EXPECT_EQ(handler.m_leaves, 1);
}

TEST(BlockingModeTest, PcHandlerRegistersOnce) {
  BlockingModeHandlerPC handler;
  // Constructed while the first handler is alive, so GetInstance must go on returning the first.
  BlockingModeHandlerPC second;
  EXPECT_EQ(BlockingModeHandler::GetInstance(), &handler);
  handler.Enter();
  EXPECT_EQ(handler.GetNestingCount(), 1);
  handler.Leave();
}

}  // namespace
