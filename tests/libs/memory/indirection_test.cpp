/*
 * Tests handles that name table entries, which in turn point at blocks of a best-fit heap, so a
 * block can move while its handle stays the same. HandleTest joins a heap, a manager and a handle
 * allocator; registering the heap with the manager attaches the allocator and resets its table.
 * The tests allocate, resize and release through handles, then compare the entries, the heap's
 * counters and the block contents, often ending with CheckBestFit. IndirectProbe objects report
 * moves and destruction to an IndirectRecorder, which shows whether a block was treated as an
 * object or as plain bytes. The last two tests build their own managers to check how allocators
 * are listed and found.
 */
#include "libs/memory/indirectionallocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "libs/memory/bestfitsuballocator.h"
#include "libs/memory/indirectobject.h"
#include "libs/memory/memorymanager.h"
#include "tests/libs/memory/heapcheck.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"

namespace {

using heapcheck::CheckBestFit;

const char* const kReportFile = "MemProf-OutOfMemory.txt";

// What happened to the objects of a test, in order.
struct IndirectRecorder {
  std::vector<std::string> events;
  // Raised by both probe constructors and lowered by the destructor, so a probe that is never
  // destroyed leaves it above 0.
  int live = 0;
};

// An object that records its moves and destruction and can tell whether it
// is the object it claims to be: a byte copy (instead of a move) leaves
// m_self pointing at the old place.
class IndirectProbe : public IndirectObject {
public:
  IndirectProbe(IndirectRecorder* recorder, int id) : m_recorder(recorder), m_id(id), m_self(this) {
    for (int i = 0; i < kWords; ++i) m_words[i] = Word(i);
    ++m_recorder->live;
  }
  ~IndirectProbe() override {
    m_recorder->events.push_back("destroy " + std::to_string(m_id));
    --m_recorder->live;
    m_self = nullptr;
  }
  // Builds a copy at the new address and leaves the old probe alive; its destructor must still be
  // run by the caller. One move thus gives the events "move N" and "destroy N", and live goes from
  // 1 to 2 and back to 1.
  void* MoveTo(void* newAddress) override {
    m_recorder->events.push_back("move " + std::to_string(m_id));
    return new (newAddress) IndirectProbe(*this);
  }
  bool IsIntact() const {
    // The words would survive a byte copy, so this comparison is what tells a copy from a move.
    if (m_self != this) return false;
    for (int i = 0; i < kWords; ++i) {
      if (m_words[i] != Word(i)) return false;
    }
    return true;
  }

private:
  static const int kWords = 10;
  // Private, so probes can be copied only through MoveTo. It sets m_self to the new place instead
  // of copying it.
  IndirectProbe(const IndirectProbe& other) : IndirectObject(other), m_recorder(other.m_recorder), m_id(other.m_id), m_self(this) {
    memcpy(m_words, other.m_words, sizeof(m_words));
    ++m_recorder->live;
  }
  // Unsigned arithmetic wraps instead of overflowing: for id 2 the words start at 1013904226 and
  // rise by one.
  uint32_t Word(int i) const { return static_cast<uint32_t>(m_id) * 2654435761u + static_cast<uint32_t>(i); }

  IndirectRecorder* m_recorder;
  int m_id;
  const IndirectProbe* m_self;
  uint32_t m_words[kWords];
};

// A best-fit heap registered as the defragmenting id of a private manager,
// with a handle allocator over it. The heap is declared first and the
// handle allocator last: the allocator goes first, the manager returns the
// region, then the heap object goes. The heap keeps its report flag, so
// failed requests write the report: into a directory of the test's own.
class HandleTest : public ::testing::Test {
protected:
  // A table of 65534 entries has the indices 0 to 65533. The check in the body is an EXPECT
  // because gtest's ASSERT macros return from the function, which a constructor does not allow.
  explicit HandleTest(int32_t tableSize = 65534, int32_t heapSize = 256 * 1024)
      : m_heap(false), m_handles(&m_heap, tableSize, false, m_manager) {
    EXPECT_TRUE(m_manager.RegisterAllocator(&m_heap, ALLOCATOR_DEFRAGMENTING, "ALLOCATOR_DEFRAGMENTING", heapSize));
  }

  // The last argument marks the block as plain bytes that may be copied raw. Alignment 0 asks for
  // the default of 8.
  uint32_t Raw(int32_t size, int32_t alignment = 0) {
    return m_handles.AllocateHandle(size, 31, "game/caller.cpp", 7, alignment, true);
  }
  uint32_t NewProbe(int id) {
    const uint32_t handle = m_handles.AllocateHandle(sizeof(IndirectProbe), 67, "game/caller.cpp", 8, 0, false);
    // The handle is allocated as an object, so a probe must be built in it before it is moved or
    // released: both call into the object. On failure the handle is 0 and nothing is built.
    if (handle) new (m_handles.GetBlock(handle)) IndirectProbe(&m_recorder, id);
    return handle;
  }
  // The pointer is good only until the block moves, so the tests look it up again after a
  // reallocation.
  IndirectProbe* ProbeOf(uint32_t handle) { return static_cast<IndirectProbe*>(m_handles.GetBlock(handle)); }
  uint8_t* Bytes(uint32_t handle) { return static_cast<uint8_t*>(m_handles.GetBlock(handle)); }
  const IndirectionEntry& Entry(uint32_t handle) { return *m_handles.GetEntry(handle); }
  // With seed 3 the bytes are 3, 10, 17 and so on, wrapping at 256. The count must not exceed the
  // size of the block.
  void Fill(uint32_t handle, int32_t count, uint8_t seed) {
    for (int32_t i = 0; i < count; ++i) Bytes(handle)[i] = static_cast<uint8_t>(seed + i * 7);
  }
  bool Holds(uint32_t handle, int32_t count, uint8_t seed) {
    for (int32_t i = 0; i < count; ++i) {
      if (Bytes(handle)[i] != static_cast<uint8_t>(seed + i * 7)) return false;
    }
    return true;
  }
  // Allocates raw handles of the largest free size until the heap is full.
  std::vector<uint32_t> FillHeap() {
    std::vector<uint32_t> handles;
    // CheckBestFit accepts no block with fewer than 16 user bytes, so a smaller remainder cannot
    // become a block of its own.
    while (m_heap.GetLargestFreeBlock() >= 16) {
      const uint32_t handle = Raw(static_cast<int32_t>(m_heap.GetLargestFreeBlock()));
      // Without this a refused request would repeat forever, since the largest free size would not
      // change.
      if (!handle) break;
      handles.push_back(handle);
    }
    return handles;
  }

  // Declared first and so destroyed last, after everything that could still write a report into
  // it.
  ScopedTempDir m_dir;
  BestFitSubAllocator m_heap;
  MemoryManager m_manager;
  IndirectionAllocator m_handles;
  IndirectRecorder m_recorder;
};

// ---------------------------------------------------------------------------
// Handles and the free list

TEST_F(HandleTest, HighestIndexFirstAndReleasedIndicesReusedLastInFirstOut) {
  // 65534 entries less the reserved entry 0.
  EXPECT_EQ(m_handles.GetFreeCount(), 65533);
  const uint32_t first = Raw(10);
  const uint32_t second = Raw(10);
  EXPECT_EQ(first, 65533u);
  EXPECT_EQ(second, 65532u);
  EXPECT_EQ(m_handles.GetLastIndex(), 65532u);
  EXPECT_EQ(m_handles.GetFreeCount(), 65531);

  m_handles.FreeHandle(second);
  EXPECT_EQ(Raw(10), second);
  // The index released last is on top of the free list: second comes back first, then first, and
  // only then 65531, which was never used.
  m_handles.FreeHandle(first);
  m_handles.FreeHandle(second);
  EXPECT_EQ(Raw(10), second);
  EXPECT_EQ(Raw(10), first);
  EXPECT_EQ(Raw(10), 65531u);
}

TEST_F(HandleTest, HandleZeroIsReservedAndNeverHandedOut) {
  const IndirectionEntry& zero = Entry(0);
  EXPECT_TRUE(zero.IsInUse());
  EXPECT_EQ(zero.GetAddress(), nullptr);
  const int32_t freeCount = m_handles.GetFreeCount();
  // Entry 0 counts as in use but has no block, so the release has to be ignored, not passed on to
  // the heap. Since 0 is also the result of a failed allocation, it must never join the free list.
  m_handles.FreeHandle(0);
  EXPECT_EQ(m_handles.GetFreeCount(), freeCount);
  EXPECT_TRUE(zero.IsInUse());
  EXPECT_FALSE(m_handles.IsRawCopyAllowed(0));
  EXPECT_EQ(m_handles.GetBlock(0), nullptr);
}

TEST_F(HandleTest, ReleasingAHandleTwiceKeepsTheFreeListIntact) {
  const uint32_t a = Raw(10);
  const uint32_t b = Raw(10);
  m_handles.FreeHandle(a);
  const int32_t freeCount = m_handles.GetFreeCount();
  m_handles.FreeHandle(a);  // ignored: pushing it again would loop the list
  EXPECT_EQ(m_handles.GetFreeCount(), freeCount);
  const uint32_t c = Raw(10);
  // The first allocation returns a in either case. Only a second one would show that a was in the
  // list twice.
  const uint32_t d = Raw(10);
  EXPECT_EQ(c, a);
  EXPECT_NE(d, a);
  EXPECT_NE(d, b);
  EXPECT_NE(d, 0u);
}

TEST_F(HandleTest, RegisteringTheHeapResetsItsHandleAllocator) {
  Raw(10);
  Raw(10);
  // Two handles are still taken at this point; registering the heap again drops them and puts
  // their indices back.
  m_manager.UnregisterAllocator(ALLOCATOR_DEFRAGMENTING);
  ASSERT_TRUE(m_manager.RegisterAllocator(&m_heap, ALLOCATOR_DEFRAGMENTING, "ALLOCATOR_DEFRAGMENTING", 4096));
  EXPECT_EQ(m_handles.GetFreeCount(), 65533);
  EXPECT_EQ(m_handles.GetLastIndex(), 0u);
  // The index of the first old handle is given out again, so a handle kept from before the reset
  // would now name somebody else's block.
  EXPECT_EQ(Raw(10), 65533u);
}

// ---------------------------------------------------------------------------
// Entries

TEST_F(HandleTest, EntryRecordsTheBlockAndHowToMoveIt) {
  struct Case {
    int32_t size;
    int32_t alignment;
    bool raw;
  };
  // A size of 0 still gets a handle and a block with an address. The two object cases stay
  // allocated because no object was ever built in them for a destructor to run on.
  const Case cases[] = {
      {0, 0, true}, {1, 0, true}, {100, 16, true}, {300, 256, false}, {40, 4096, true}, {2000, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes at " << c.alignment << (c.raw ? " raw" : " object"));
    const uint32_t handle = m_handles.AllocateHandle(c.size, 31, "game/caller.cpp", 9, c.alignment, c.raw);
    ASSERT_NE(handle, 0u);
    const IndirectionEntry& entry = Entry(handle);
    EXPECT_TRUE(entry.IsInUse());
    EXPECT_EQ(entry.IsRawCopyAllowed(), c.raw);
    EXPECT_EQ(m_handles.IsRawCopyAllowed(handle), c.raw);
    EXPECT_EQ(entry.GetAlignment(), c.alignment);
    EXPECT_EQ(entry.GetSize(), c.size);
    ASSERT_NE(entry.GetAddress(), nullptr);
    // The entry records an alignment of 0 as 0, although the block is aligned to 8.
    const int32_t alignment = c.alignment ? c.alignment : 8;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(entry.GetAddress()) % alignment, 0u);
    EXPECT_EQ(m_manager.FindAllocator(entry.GetAddress()), &m_heap);
    // The raw handles hold bytes only, so releasing them runs no destructor.
    if (c.raw) m_handles.FreeHandle(handle);
  }
  EXPECT_EQ("", CheckBestFit(m_heap));
}

TEST_F(HandleTest, ReleasingAnObjectRunsItsDestructorARawBlockNot) {
  const uint32_t object = NewProbe(1);
  // A probe in a raw handle: releasing it must not treat it as an object.
  const uint32_t raw = Raw(sizeof(IndirectProbe));
  new (m_handles.GetBlock(raw)) IndirectProbe(&m_recorder, 2);
  ASSERT_EQ(m_recorder.live, 2);
  const int32_t used = m_heap.GetOccupiedBlockCount();

  m_handles.FreeHandle(object);
  EXPECT_EQ(m_recorder.events, std::vector<std::string>({"destroy 1"}));
  EXPECT_EQ(m_heap.GetOccupiedBlockCount(), used - 1);
  m_handles.FreeHandle(raw);
  EXPECT_EQ(m_recorder.events, std::vector<std::string>({"destroy 1"}));
  EXPECT_EQ(m_heap.GetOccupiedBlockCount(), used - 2);
  EXPECT_EQ(m_recorder.live, 1);  // the raw one was never destroyed
  // The table entry remains readable after the release; it has lost its address and its in-use
  // mark.
  EXPECT_EQ(Entry(object).GetAddress(), nullptr);
  EXPECT_FALSE(Entry(object).IsInUse());
}

// The 1 MiB rule needs a heap that can hold such blocks.
class LargeHandleTest : public HandleTest {
protected:
  // While a block moves, the old and the new one exist together: for the largest size that is
  // 1200000 + 1204096 = 2404096 bytes, which fits into 4 MiB.
  LargeHandleTest() : HandleTest(1024, 4 * 1024 * 1024) {}
};

TEST_F(LargeHandleTest, BlocksOfAMegabyteAndMoreKeepTheirWholeSize) {
  // One byte below 2^20, exactly 2^20 and well above it.
  for (int32_t size : {1048575, 1048576, 1200000}) {
    SCOPED_TRACE(size);
    const uint32_t handle = Raw(size);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(Entry(handle).GetSize(), size);
    Fill(handle, size, 3);
    // A block right after it makes the growth move the block: every byte of
    // the old size must come along.
    const uint32_t after = Raw(64);
    ASSERT_NE(after, 0u);
    void* before = m_handles.GetBlock(handle);
    ASSERT_EQ(m_handles.ReallocateHandle(handle, 31, "game/caller.cpp", 10, size + 4096), handle);
    EXPECT_NE(m_handles.GetBlock(handle), before);
    EXPECT_EQ(Entry(handle).GetSize(), size + 4096);
    // Only the old size is compared; the 4096 bytes added by the growth were never filled.
    EXPECT_TRUE(Holds(handle, size, 3));
    m_handles.FreeHandle(handle);
    m_handles.FreeHandle(after);
  }
}

// ---------------------------------------------------------------------------
// Exhaustion

class SmallTableTest : public HandleTest {
protected:
  // Four entries leave the indices 3, 2 and 1 to hand out.
  SmallTableTest() : HandleTest(4) {}
};

TEST_F(SmallTableTest, NoFreeIndexReturnsZeroWritesTheReportAndLeaksNothing) {
  EXPECT_EQ(Raw(10), 3u);
  EXPECT_EQ(Raw(10), 2u);
  EXPECT_EQ(Raw(10), 1u);
  EXPECT_EQ(m_handles.GetFreeCount(), 0);
  // Taken before the failing call to show that it leaves no block behind in the heap.
  const int32_t used = m_heap.GetOccupiedBlockCount();
  const int64_t usedBytes = m_heap.GetUsedBytes();

  EXPECT_FALSE(m_dir.Exists(kReportFile));
  LogCapture capture;
  // The heap has plenty of room for 500 bytes, so it is the empty free list that makes this fail.
  EXPECT_EQ(m_handles.AllocateHandle(500, 31, "game/caller.cpp", 77, 0, true), 0u);
  EXPECT_EQ(m_heap.GetOccupiedBlockCount(), used);
  EXPECT_EQ(m_heap.GetUsedBytes(), usedBytes);
  EXPECT_EQ(m_handles.GetFreeCount(), 0);
  EXPECT_EQ(m_handles.GetLastIndex(), 1u);
  // No entry outside the table was written: the reserved entry is intact.
  EXPECT_TRUE(Entry(0).IsInUse());
  EXPECT_EQ(Entry(0).GetAddress(), nullptr);

  const std::vector<std::string> lines = capture.Lines();
  // Stops the test before the fixed positions below could read past the end of the list.
  ASSERT_GE(lines.size(), 9u);
  // The report speaks of the missing index, not of the 500 bytes requested, hence a size of 1
  // byte.
  EXPECT_EQ(lines[2], "[Memory] Requested Memory: 0 KB (1 bytes)\n");
  EXPECT_EQ(lines[3], "[Memory] Required Alignment: 8 bytes\n");
  EXPECT_EQ(lines[4], "[Memory] Caller: game/caller.cpp, Line 77\n");
  EXPECT_EQ(lines[5], "[Memory] Memory Category: Indirections\n");
  EXPECT_EQ(lines[6], "[Memory] Comment: Out of indicies\n");
  EXPECT_EQ(lines[8], "[Memory] SubAllocator: ALLOCATOR_DEFRAGMENTING (Unknown)\n");
  EXPECT_TRUE(m_dir.Exists(kReportFile));

  m_handles.FreeHandle(2);
  EXPECT_EQ(Raw(10), 2u);
  EXPECT_EQ("", CheckBestFit(m_heap));
}

// ---------------------------------------------------------------------------
// Reallocation and resizing

TEST_F(HandleTest, FailedReallocationKeepsTheHandleAndItsBlock) {
  const uint32_t handle = Raw(200);
  Fill(handle, 200, 9);
  const uint32_t neighbour = Raw(64);  // no growth in place
  FillHeap();
  // A copy, not a reference, so that it keeps the old values if the call changes the entry.
  const IndirectionEntry before = Entry(handle);
  const int32_t freeCount = m_handles.GetFreeCount();

  // Growth in place is blocked by the neighbour and FillHeap has used up the free space, so no
  // block of 5000 bytes can be found.
  EXPECT_EQ(m_handles.ReallocateHandle(handle, 31, "game/caller.cpp", 11, 5000), 0u);
  const IndirectionEntry& after = Entry(handle);
  EXPECT_TRUE(after.IsInUse());
  EXPECT_EQ(after.GetAddress(), before.GetAddress());
  EXPECT_EQ(after.GetSize(), 200);
  EXPECT_EQ(after.m_word, before.m_word);
  EXPECT_TRUE(Holds(handle, 200, 9));
  EXPECT_EQ(m_handles.GetFreeCount(), freeCount);
  EXPECT_TRUE(m_heap.IsBlockUsed(m_heap.UserToHeader(after.GetAddress())));
  EXPECT_EQ("", CheckBestFit(m_heap));

  // The handle is still taken: freeing a neighbour and allocating reuses
  // the neighbour's index, never this one.
  m_handles.FreeHandle(neighbour);
  // In the full heap the 64-byte block just released is what makes room for these 16 bytes.
  EXPECT_EQ(Raw(16), neighbour);
}

TEST_F(HandleTest, ReallocationRecordsTheNewSizeAndKeepsTheBytes) {
  const uint32_t handle = Raw(100);
  Fill(handle, 100, 5);
  Raw(16);  // growth has to move the block
  // The handle itself is the success result, even though the block behind it has moved.
  EXPECT_EQ(m_handles.ReallocateHandle(handle, 31, "game/caller.cpp", 12, 3000), handle);
  EXPECT_EQ(Entry(handle).GetSize(), 3000);
  EXPECT_TRUE(Holds(handle, 100, 5));
  EXPECT_EQ(m_handles.ReallocateHandle(handle, 31, "game/caller.cpp", 12, 40), handle);
  EXPECT_EQ(Entry(handle).GetSize(), 40);
  // After the shrink only the first 40 of the 100 filled bytes still belong to the block.
  EXPECT_TRUE(Holds(handle, 40, 5));
  EXPECT_EQ("", CheckBestFit(m_heap));
}

TEST_F(HandleTest, ReallocatingHandleZeroMakesANewHandleAndSizeZeroReleases) {
  // Handle 0 plays the part that a null pointer plays for realloc. The new block is made as raw
  // bytes.
  const uint32_t fresh = m_handles.ReallocateHandle(0, 31, "game/caller.cpp", 13, 64);
  EXPECT_EQ(fresh, 65533u);
  EXPECT_TRUE(m_handles.IsRawCopyAllowed(fresh));
  EXPECT_EQ(Entry(fresh).GetSize(), 64);
  EXPECT_EQ(Entry(0).GetAddress(), nullptr);  // the reserved entry got nothing

  const uint32_t object = NewProbe(4);
  const int32_t used = m_heap.GetOccupiedBlockCount();
  // Returns 0 although the release worked, so a caller can tell this from a failure only by the
  // size it passed.
  EXPECT_EQ(m_handles.ReallocateHandle(object, 67, "game/caller.cpp", 13, 0), 0u);
  EXPECT_EQ(m_recorder.events, std::vector<std::string>({"destroy 4"}));
  EXPECT_FALSE(Entry(object).IsInUse());
  EXPECT_EQ(m_heap.GetOccupiedBlockCount(), used - 1);

  // A negative size and a handle not in use change nothing.
  void* block = m_handles.GetBlock(fresh);
  // The same result 0, but here the handle is still taken and its block stays where it was.
  EXPECT_EQ(m_handles.ReallocateHandle(fresh, 31, "game/caller.cpp", 13, -5), 0u);
  EXPECT_EQ(m_handles.GetBlock(fresh), block);
  EXPECT_EQ(m_handles.ReallocateHandle(object, 31, "game/caller.cpp", 13, 64), 0u);
  EXPECT_FALSE(Entry(object).IsInUse());
}

TEST_F(HandleTest, ObjectsAndAlignedBlocksAreMovedWithoutTheHeapsReallocation) {
  const uint32_t object = NewProbe(6);
  const uint32_t aligned = Raw(100, 256);
  Fill(aligned, 100, 8);
  Raw(16);  // neither can grow in place
  void* oldObject = m_handles.GetBlock(object);

  EXPECT_EQ(m_handles.ReallocateHandle(object, 67, "game/caller.cpp", 14, 4000), object);
  EXPECT_NE(m_handles.GetBlock(object), oldObject);
  // The object was moved by its own MoveTo and the old one destroyed afterwards. A byte copy would
  // leave no events and fail IsIntact.
  EXPECT_EQ(m_recorder.events, std::vector<std::string>({"move 6", "destroy 6"}));
  EXPECT_TRUE(ProbeOf(object)->IsIntact());
  EXPECT_EQ(m_recorder.live, 1);
  EXPECT_FALSE(m_handles.IsRawCopyAllowed(object));

  // The call takes no alignment, so the 256 has to come from the entry.
  EXPECT_EQ(m_handles.ReallocateHandle(aligned, 31, "game/caller.cpp", 14, 5000), aligned);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m_handles.GetBlock(aligned)) % 256, 0u);
  EXPECT_EQ(Entry(aligned).GetAlignment(), 256);
  EXPECT_TRUE(Holds(aligned, 100, 8));
  EXPECT_EQ("", CheckBestFit(m_heap));
}

TEST_F(HandleTest, ResizeInPlaceRecordsTheSizeTheBlockNowHas) {
  const uint32_t handle = Raw(100);
  const uint32_t next = Raw(400);
  // Keeps the block freed next from merging with the large free space behind it. The room for
  // growth is thus about 500 bytes: enough for 400, far too little for 10000.
  Raw(16);
  m_handles.FreeHandle(next);
  void* block = m_handles.GetBlock(handle);

  // Grows into the freed neighbour.
  EXPECT_TRUE(m_handles.ResizeInPlace(handle, 400));
  EXPECT_EQ(m_handles.GetBlock(handle), block);
  EXPECT_EQ(Entry(handle).GetSize(), 400);
  // The heap may round the size up, while the entry records exactly what was asked for.
  EXPECT_GE(m_heap.GetAllocationSize(block), 400);
  // Shrinks: the heap splits the tail off, so the entry must not claim more.
  EXPECT_TRUE(m_handles.ResizeInPlace(handle, 48));
  EXPECT_EQ(Entry(handle).GetSize(), 48);
  EXPECT_LT(m_heap.GetAllocationSize(block), 100);
  // Too large to grow in place but allocatable elsewhere: true, and the
  // block and entry stay as they are.
  EXPECT_TRUE(m_handles.ResizeInPlace(handle, 10000));
  EXPECT_EQ(m_handles.GetBlock(handle), block);
  EXPECT_EQ(Entry(handle).GetSize(), 48);
  // More than the whole 256 KiB heap, so no block anywhere could serve it.
  EXPECT_FALSE(m_handles.ResizeInPlace(handle, 10 * 1024 * 1024));
  EXPECT_FALSE(m_handles.ResizeInPlace(65000, 16));  // not in use
  EXPECT_EQ("", CheckBestFit(m_heap));
}

// ---------------------------------------------------------------------------
// The manager's list of handle allocators

TEST(HandleAllocatorListTest, EntryAddressesFindTheirAllocator) {
  BestFitSubAllocator heapA(false);
  BestFitSubAllocator heapB(false);
  MemoryManager manager;
  // Counts are compared with this starting value, so the test does not depend on the manager's
  // list being empty.
  const int before = manager.GetIndirectionAllocatorCount();
  // An allocator joins the manager's list when it is constructed, before its heap is registered.
  IndirectionAllocator a(&heapA, 10, false, manager);
  IndirectionAllocator b(&heapB, 3, true, manager);
  ASSERT_EQ(manager.GetIndirectionAllocatorCount(), before + 2);
  ASSERT_TRUE(manager.RegisterAllocator(&heapA, ALLOCATOR_DEFRAGMENTING, "ALLOCATOR_DEFRAGMENTING", 4096));
  ASSERT_TRUE(manager.RegisterAllocator(&heapB, ALLOCATOR_SCENENODES, "ALLOCATOR_SCENENODES", 4096));
  EXPECT_EQ(manager.GetIndirectionAllocator(ALLOCATOR_DEFRAGMENTING), &a);
  EXPECT_EQ(manager.GetIndirectionAllocator(ALLOCATOR_SCENENODES), &b);
  EXPECT_EQ(manager.GetIndirectionAllocator(ALLOCATOR_DEFAULT), nullptr);
  EXPECT_EQ(manager.GetIndirectionAllocator(ALLOCATOR_TEMP), nullptr);
  EXPECT_EQ(manager.GetIndirectionAllocator(ALLOCATOR_WAYFIND), nullptr);  // not registered

  const uint8_t* startA = reinterpret_cast<const uint8_t*>(a.GetTable());
  const uint8_t* startB = reinterpret_cast<const uint8_t*>(b.GetTable());
  struct Case {
    const char* what;
    const void* address;
    IndirectionAllocator* expected;
  };
  // An entry takes 16 bytes, so A's 10 entries cover the offsets 0 to 159 and B's 3 entries the
  // offsets 0 to 47. Offsets 160 and 48 are the first ones outside.
  const Case cases[] = {
      {"start of A's table", startA, &a},
      {"inside entry 0 of A", startA + 5, &a},
      {"last byte of A's table", startA + 16 * 10 - 1, &a},
      {"one past A's table", startA + 16 * 10, nullptr},
      {"one before A's table", startA - 1, nullptr},
      {"last entry of B", startB + 16 * 2, &b},
      {"one past B's table", startB + 16 * 3, nullptr},
      {"null", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(manager.FindIndirectionAllocator(c.address), c.expected);
  }

  // Users find the allocator, and the handle, from their entry's address.
  const uint32_t handle = b.AllocateHandle(32, 31, "game/caller.cpp", 15, 0, true);
  // B has 3 entries, so its highest index is 2, and that entry lies 32 bytes into the table.
  ASSERT_EQ(handle, 2u);
  const IndirectionEntry* entry = b.GetEntry(handle);
  EXPECT_EQ(manager.FindIndirectionAllocator(entry), &b);
  EXPECT_EQ(b.GetHandle(entry), handle);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(entry), startB + 16 * handle);
  b.FreeHandle(handle);

  {
    // A second allocator over heapA takes the place of a as the one attached to the heap's id; a
    // stays in the list.
    IndirectionAllocator c(&heapA, 2, false, manager);
    EXPECT_EQ(manager.GetIndirectionAllocatorCount(), before + 3);
    EXPECT_EQ(manager.FindIndirectionAllocator(c.GetTable()), &c);
    EXPECT_EQ(manager.GetIndirectionAllocator(ALLOCATOR_DEFRAGMENTING), &c);
  }
  // A destroyed allocator is neither listed nor attached.
  EXPECT_EQ(manager.GetIndirectionAllocatorCount(), before + 2);
  // Destroying c does not attach a again, though a is still found by the addresses of its table.
  EXPECT_EQ(manager.GetIndirectionAllocator(ALLOCATOR_DEFRAGMENTING), nullptr);
  EXPECT_EQ(manager.FindIndirectionAllocator(startA), &a);
}

TEST(HandleAllocatorListTest, TheListHoldsTwelve) {
  MemoryManager manager;
  BestFitSubAllocator heap(false);
  std::vector<IndirectionAllocator*> allocators;
  // Starts from the number already listed, so the list ends up full whatever it held before. The
  // allocators are created with new so that their addresses stay put while the vector grows.
  for (int i = manager.GetIndirectionAllocatorCount(); i < MemoryManager::kMaxIndirectionAllocators; ++i) {
    allocators.push_back(new IndirectionAllocator(&heap, 2, false, manager));
  }
  EXPECT_EQ(manager.GetIndirectionAllocatorCount(), 12);
  LogCapture capture;
  // Over the limit, the allocator is still constructed but not listed. The capture has to exist
  // before it, since the message is logged during construction.
  IndirectionAllocator extra(&heap, 2, false, manager);
  EXPECT_EQ(manager.GetIndirectionAllocatorCount(), 12);
  EXPECT_EQ(manager.FindIndirectionAllocator(extra.GetTable()), nullptr);
  EXPECT_EQ(capture.Lines(), std::vector<std::string>({"[Memory] No room for a handle allocator: the list holds 12\n"}));
  // In order of addition: the first one's table is found first.
  EXPECT_EQ(manager.FindIndirectionAllocator(allocators.front()->GetTable()), allocators.front());
  for (IndirectionAllocator* allocator : allocators) delete allocator;
  // The extra allocator is still alive here, so a count of 0 also confirms that it was never
  // listed.
  EXPECT_EQ(manager.GetIndirectionAllocatorCount(), 0);
}

}  // namespace
