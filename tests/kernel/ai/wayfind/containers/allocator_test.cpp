/*
 * Exercises the pool allocator by the offsets, sizes and owners it reports. A pool takes one block
 * from a parent, serves requests by moving forward through it, and passes on what does not fit.
 * Allocators form a tree: a free starts at any of them and is answered by the one that holds the
 * block. The test host counts frees, sets the alignment and can refuse allocations, which makes
 * the effects on the host visible.
 */
#include "kernel/ai/wayfind/containers/allocator.h"

#include <gtest/gtest.h>

#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "tests/kernel/ai/wayfind/wayfindtesthost.h"

namespace {

using Nav::CPoolBasedAllocator;

class AllocatorTest : public WayfindKernelTest {
protected:
  // Gives a block's distance in bytes from the start of the pool, so placement can be checked
  // without knowing real addresses. It makes sense just for blocks inside the pool.
  int32_t Offset(const CPoolBasedAllocator& pool, void* block) {
    return static_cast<int32_t>(static_cast<char*>(block) - static_cast<char*>(pool.GetBase()));
  }
};

// Sizes are rounded up to 8 here: 10 bytes take 0 to 15 and 1 byte takes 16 to 23, which makes 24
// used. A request for 80 would end at 104, past the 96, and is refused without moving the used
// mark.
TEST_F(AllocatorTest, PoolOf96ServesByBumpingToTheAlignment) {
  CPoolBasedAllocator* pool = new CPoolBasedAllocator(96, &Nav::GetBasicAllocator(), 4);
  ASSERT_NE(nullptr, pool);
  ASSERT_EQ(96u, pool->GetSize());
  void* ten = pool->AllocateLocal(10);
  ASSERT_NE(nullptr, ten);
  EXPECT_EQ(0, Offset(*pool, ten));
  void* one = pool->AllocateLocal(1);
  ASSERT_NE(nullptr, one);
  EXPECT_EQ(16, Offset(*pool, one));
  EXPECT_EQ(nullptr, pool->AllocateLocal(80));
  EXPECT_EQ(24u, pool->GetUsed());
  void* zero = pool->AllocateLocal(0);
  EXPECT_EQ(24, Offset(*pool, zero)) << "0 bytes are served as 1";
  // Rounding this size up would wrap around 32 bits to a small number, so the refusal has to come
  // before such a sum is trusted.
  EXPECT_EQ(nullptr, pool->AllocateLocal(0xFFFFFFFFu));
  delete pool;
}

// The asked size is rounded up to a multiple of the host's alignment: 100 becomes 112 with 16, and
// 1 becomes 32 with 32. The answers 0, 3 and 64 are not used and 8 takes their place, so 100
// becomes 104 in those rows.
TEST_F(AllocatorTest, PoolSizesRiseToTheHostsAlignment) {
  const struct {
    int answer;
    uint32_t asked;
    uint32_t size;
  } cases[] = {{8, 100, 104}, {8, 96, 96}, {16, 100, 112}, {32, 1, 32}, {2, 99, 100},
               {4, 97, 100},  {3, 100, 104}, {64, 100, 104}, {0, 100, 104}};
  for (const auto& c : cases) {
    // The answer has to be set before the pool is made, because the size is settled during
    // construction.
    WayfindTestHost::s_alignment = c.answer;
    CPoolBasedAllocator* pool = new CPoolBasedAllocator(c.asked, &Nav::GetBasicAllocator(), 0);
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(c.size, pool->GetSize()) << "alignment answer " << c.answer << ", " << c.asked << " bytes";
    delete pool;
  }
}

TEST_F(AllocatorTest, AFreeInsideAChildPoolNeverReachesTheHost) {
  Nav::CBasicAllocator& basic = Nav::GetBasicAllocator();
  CPoolBasedAllocator* pool = new CPoolBasedAllocator(256, &basic, 4);
  ASSERT_NE(nullptr, pool);
  EXPECT_EQ(&basic, pool->GetOwner());
  Nav::SetCurrentAllocator(pool);
  void* inside = Nav::Allocate(40);
  // The basic allocator is made current again before the free, so Free has to find the pool
  // through the tree and not through the current allocator.
  Nav::SetCurrentAllocator(&basic);
  ASSERT_NE(nullptr, inside);
  EXPECT_EQ(0, Offset(*pool, inside));
  const int64_t frees = WayfindTestHost::Frees();
  Nav::Free(inside);
  EXPECT_EQ(frees, WayfindTestHost::Frees());
  EXPECT_EQ(pool, basic.Free(inside)) << "the pool answers for its blocks";
  void* outside = Nav::Allocate(8);
  // Null tells the caller that the block does not belong to this pool or its children; the block
  // is still allocated afterwards.
  EXPECT_EQ(nullptr, pool->Free(outside));
  Nav::Free(outside);
  EXPECT_EQ(frees + 1, WayfindTestHost::Frees());
  delete pool;
  EXPECT_FALSE(basic.RemoveChild(pool)) << "the pool left its owner";
}

TEST_F(AllocatorTest, AFullPoolHandsRequestsToItsParent) {
  Nav::CBasicAllocator& basic = Nav::GetBasicAllocator();
  CPoolBasedAllocator* pool = new CPoolBasedAllocator(16, &basic, 0);
  void* block = nullptr;
  // Allocate returns the allocator that served the request and hands the block back through its
  // second argument. The first 16 bytes fill the pool, so the second request is served by the
  // parent.
  EXPECT_EQ(pool, pool->Allocate(16, block));
  EXPECT_EQ(&basic, pool->Allocate(16, block));
  ASSERT_NE(nullptr, block);
  // The block came from the basic allocator, so it is returned there; deleting the pool would not
  // release it.
  basic.FreeLocal(block);
  delete pool;
}

TEST_F(AllocatorTest, ChildPoolsTakeTheirBlockUpTheParentChain) {
  Nav::CBasicAllocator& basic = Nav::GetBasicAllocator();
  CPoolBasedAllocator* outer = new CPoolBasedAllocator(64, &basic, 2);
  // Too big for the outer pool: its parent serves the block and owns it.
  CPoolBasedAllocator* big = new CPoolBasedAllocator(128, outer, 0);
  EXPECT_EQ(&basic, big->GetOwner());
  EXPECT_EQ(128u, big->GetSize());
  CPoolBasedAllocator* small = new CPoolBasedAllocator(32, outer, 0);
  EXPECT_EQ(outer, small->GetOwner());
  void* inSmall = small->AllocateLocal(4);
  EXPECT_EQ(small, basic.Free(inSmall)) << "the basic allocator asks its child, which asks its own";
  // The small pool's memory lies inside the outer pool, so it has to go before the outer one does.
  delete small;
  delete big;
  delete outer;
  EXPECT_FALSE(basic.RemoveChild(outer));
}

TEST_F(AllocatorTest, ChildListsRefuseWhenFullAndRemoveOnlyChildren) {
  Nav::CBasicAllocator& basic = Nav::GetBasicAllocator();
  CPoolBasedAllocator* parent = new CPoolBasedAllocator(64, &basic, 1);
  // These pools work on memory supplied by the caller. The arrays live until the end of the test
  // and so outlast the pools built on them.
  char first[32];
  char second[32];
  CPoolBasedAllocator* a = new CPoolBasedAllocator(first, 32, parent, 0);
  CPoolBasedAllocator* b = new CPoolBasedAllocator(second, 32, parent, 0);
  EXPECT_EQ(a, parent->FindOwner(first));
  EXPECT_EQ(nullptr, parent->FindOwner(second)) << "the list of one was full";
  EXPECT_FALSE(parent->RemoveChild(b));
  EXPECT_TRUE(parent->RemoveChild(a));
  EXPECT_FALSE(parent->RemoveChild(a));
  delete a;
  delete b;
  delete parent;
}

TEST_F(AllocatorTest, APoolWithoutItsBlockRefusesEverything) {
  WayfindTestHost::RefuseAllocationsAfter(1);  // the pool object, not its block
  CPoolBasedAllocator* pool = new CPoolBasedAllocator(64, &Nav::GetBasicAllocator(), 0);
  // Allocations are allowed again before the ASSERT, which could otherwise leave the test with the
  // host still refusing.
  WayfindTestHost::AllowAllAllocations();
  ASSERT_NE(nullptr, pool);
  // A size of 0 is how a pool without its block shows itself: even 1 byte does not fit, and no
  // owner is recorded because nobody supplied memory.
  EXPECT_EQ(0u, pool->GetSize());
  EXPECT_EQ(nullptr, pool->AllocateLocal(1));
  EXPECT_EQ(nullptr, pool->GetOwner());
  delete pool;
}

}  // namespace
