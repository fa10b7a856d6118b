/*
 * Checks that an IndirectObject held by a DefragmentingAllocator handle is relocated through its
 * own MoveTo when the heap is compacted. Counted bumps a shared counter on construction and lowers
 * it on destruction, so a lost or doubled destructor call shows up in the count.
 */
#include "libs/memory/indirectobject.h"

#include <gtest/gtest.h>

#include "libs/memory/bestfitsuballocator.h"
#include "libs/memory/defragmentingallocator.h"
#include "libs/memory/memorymanager.h"

namespace {

class Counted : public IndirectObject {
public:
  Counted(int* live, int value) : m_live(live), m_value(value) { ++*m_live; }
  ~Counted() override { --*m_live; }
  void* MoveTo(void* newAddress) override { return new (newAddress) Counted(m_live, m_value); }
  int GetValue() const { return m_value; }

private:
  int* m_live;
  int m_value;
};

TEST(IndirectObjectTest, NewIndirectObjectConstructsInAHandleThatMovesTheObject) {
  MemoryManager manager;
  BestFitSubAllocator heap(false);
  DefragmentingAllocator handles(&heap, 64, false, manager);
  ASSERT_TRUE(manager.RegisterAllocator(&heap, ALLOCATOR_DEFRAGMENTING, "defrag", 1 << 20));
  int live = 0;
  const uint32_t filler = handles.AllocateHandle(256, 67, __FILE__, __LINE__, 0, true);
  const uint32_t handle = NewIndirectObject<Counted>(handles, 67, __FILE__, __LINE__, &live, 42);
  ASSERT_NE(handle, 0u);
  EXPECT_FALSE(handles.IsRawCopyAllowed(handle));
  Counted* before = GetIndirectObject<Counted>(handles, handle);
  EXPECT_EQ(before->GetValue(), 42);
  EXPECT_EQ(live, 1);
  // Releasing the filler, which was allocated first, leaves a hole that Defragment can move the
  // object into. MoveTo raises the count to 2, so a count of 1 afterwards proves the old copy was
  // destroyed.
  handles.FreeHandle(filler);
  handles.Defragment();
  Counted* after = GetIndirectObject<Counted>(handles, handle);
  EXPECT_NE(after, before);
  EXPECT_EQ(after->GetValue(), 42);
  EXPECT_EQ(live, 1);
  handles.FreeHandle(handle);
  EXPECT_EQ(live, 0);
  EXPECT_EQ(GetIndirectObject<Counted>(handles, handle), nullptr);
  manager.UnregisterAllocator(ALLOCATOR_DEFRAGMENTING);
}

}  // namespace
