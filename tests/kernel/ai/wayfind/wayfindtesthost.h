#pragma once
// A host for the middleware's tests: memory from malloc with every block
// tracked (a free of a block it did not hand out is counted, not done), an
// alignment answer the test sets, and files kept in memory by path.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "kernel/ai/wayfind/kernel/wayfind.h"

class WayfindTestHost {
public:
  // Blocks handed out and not yet freed.
  static int64_t LiveBlocks();
  static int64_t Allocations();
  static int64_t Frees();
  // Frees of blocks that were not live.
  static int64_t StrayFrees();
  // The next requests allocations succeed, every later one is refused,
  // until AllowAllAllocations.
  static void RefuseAllocationsAfter(int64_t requests);
  static void AllowAllAllocations();
  static void ResetCounts();
  static int s_alignment;

  // Files: contents by path; open handles read and write them.
  static std::map<std::string, std::string>& Files();
  static int64_t OpenFiles();
  // Calls of the read callback since the counts were reset.
  static int64_t ReadCalls();

  // A block filled with every host callback of this host.
  static Wayfind::CParamBlock MakeBlock();
};

// The kernel initialised over the test host, torn down and checked for
// leaks and stray frees after each test.
class WayfindKernelTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  virtual void ChangeBlock(Wayfind::CParamBlock& block) { (void)block; }
};
