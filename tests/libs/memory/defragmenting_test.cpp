#include "libs/memory/defragmentingallocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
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

struct Event {
  enum Kind { kMove, kDestroy };
  Kind kind;
  int id;
  const void* at;
  const void* to;  // moves only
};

// What happened to the objects of a test, in order.
struct Recorder {
  std::vector<Event> events;
  int live = 0;
  std::vector<Event> For(int id) const {
    std::vector<Event> result;
    for (const Event& event : events) {
      if (event.id == id) result.push_back(event);
    }
    return result;
  }
};

// An object that records its moves and destruction and can tell whether it
// is the object it claims to be: a byte copy (instead of a move) leaves
// m_self pointing at the old place.
class Probe : public IndirectObject {
public:
  Probe(Recorder* recorder, int id) : m_recorder(recorder), m_id(id), m_self(this) {
    for (int i = 0; i < kWords; ++i) m_words[i] = Word(i);
    ++m_recorder->live;
  }
  ~Probe() override {
    m_recorder->events.push_back({Event::kDestroy, m_id, this, nullptr});
    --m_recorder->live;
    m_self = nullptr;
  }
  void* MoveTo(void* newAddress) override {
    // The old copy must still be whole when it is asked to move.
    EXPECT_TRUE(IsIntact()) << "object " << m_id << " moved after its destruction";
    m_recorder->events.push_back({Event::kMove, m_id, this, newAddress});
    return new (newAddress) Probe(*this);
  }
  bool IsIntact() const {
    if (m_self != this) return false;
    for (int i = 0; i < kWords; ++i) {
      if (m_words[i] != Word(i)) return false;
    }
    return true;
  }

private:
  static const int kWords = 10;
  Probe(const Probe& other) : IndirectObject(other), m_recorder(other.m_recorder), m_id(other.m_id), m_self(this) {
    memcpy(m_words, other.m_words, sizeof(m_words));
    ++m_recorder->live;
  }
  uint32_t Word(int i) const { return static_cast<uint32_t>(m_id) * 2654435761u + static_cast<uint32_t>(i); }

  Recorder* m_recorder;
  int m_id;
  const Probe* m_self;
  uint32_t m_words[kWords];
};

// An object that cannot move: it keeps the base's MoveTo.
class Anchored : public IndirectObject {
public:
  explicit Anchored(bool* destroyed) : m_destroyed(destroyed) {}
  ~Anchored() override { *m_destroyed = true; }

private:
  bool* m_destroyed;
};

struct FakeClock {
  uint64_t now = 0;
  static uint64_t Read(void* context) { return static_cast<FakeClock*>(context)->now; }
};

// The defragmenter's pass hook forms a line, so the order of the hook and
// the pass's own lines can be checked.
class HookedDefragmenter : public DefragmentingAllocator {
public:
  using DefragmentingAllocator::DefragmentingAllocator;
  void OnDefragmentPass() override { FormLogLine("hook\n"); }
};

uint8_t PatternByte(uint8_t seed, int32_t i) { return static_cast<uint8_t>(seed + i * 13 + (i >> 9)); }

// A best-fit heap registered as the defragmenting id of a private manager,
// with its defragmenter on a fake clock. The heap is declared first and the
// defragmenter last: the defragmenter goes first, the manager returns the
// region, then the heap object goes.
class DefragTest : public ::testing::Test {
protected:
  explicit DefragTest(int32_t heapSize = 8192, int32_t tableSize = 256)
      : m_heap(false), m_handles(&m_heap, tableSize, false, m_manager) {
    EXPECT_TRUE(m_manager.RegisterAllocator(&m_heap, ALLOCATOR_DEFRAGMENTING, "ALLOCATOR_DEFRAGMENTING", heapSize));
    m_handles.SetTimeSource(&FakeClock::Read, &m_clock);
  }
  // Spilled blocks live in the general-purpose heap: release every handle.
  ~DefragTest() override {
    for (int32_t handle = 1; handle < m_handles.GetTableSize(); ++handle) {
      if (m_handles.GetEntry(handle)->IsInUse()) m_handles.FreeHandle(handle);
    }
  }

  uint32_t Raw(int32_t size, uint8_t seed = 1, int32_t alignment = 0) {
    const uint32_t handle = m_handles.AllocateHandle(size, 31, "game/caller.cpp", 20, alignment, true);
    if (handle) {
      for (int32_t i = 0; i < size; ++i) Bytes(handle)[i] = PatternByte(seed, i);
    }
    return handle;
  }
  uint32_t Object(int id, int32_t size = sizeof(Probe)) {
    const uint32_t handle = m_handles.AllocateHandle(size, 67, "game/caller.cpp", 21, 0, false);
    if (handle) new (Block(handle)) Probe(&m_recorder, id);
    return handle;
  }
  void* Block(uint32_t handle) { return m_handles.GetBlock(handle); }
  uint8_t* Bytes(uint32_t handle) { return static_cast<uint8_t*>(Block(handle)); }
  Probe* ProbeOf(uint32_t handle) { return static_cast<Probe*>(Block(handle)); }
  bool Holds(uint32_t handle, int32_t size, uint8_t seed = 1) {
    for (int32_t i = 0; i < size; ++i) {
      if (Bytes(handle)[i] != PatternByte(seed, i)) return false;
    }
    return true;
  }
  bool InHeap(const void* address) { return m_manager.FindAllocator(address) == &m_heap; }
  bool InDefault(const void* address) {
    return m_manager.FindAllocator(address) == m_manager.GetAllocator(ALLOCATOR_DEFAULT);
  }
  // Raw handles of the largest free size until the heap is full.
  std::vector<uint32_t> FillHeap(uint8_t seed) {
    std::vector<uint32_t> handles;
    while (m_heap.GetLargestFreeBlock() >= 16) {
      const uint32_t handle = Raw(static_cast<int32_t>(m_heap.GetLargestFreeBlock()), seed++);
      if (!handle || !InHeap(Block(handle))) break;
      handles.push_back(handle);
    }
    return handles;
  }
  int32_t DefaultLive() { return m_manager.GetAllocator(ALLOCATOR_DEFAULT)->GetLiveAllocationCount(); }

  ScopedTempDir m_dir;  // for a report nobody expects
  BestFitSubAllocator m_heap;
  MemoryManager m_manager;
  HookedDefragmenter m_handles;
  FakeClock m_clock;
  Recorder m_recorder;
};

// ---------------------------------------------------------------------------
// Spilling

TEST_F(DefragTest, FullHeapSpillsQuietlyAndASpilledBlockCountsOnce) {
  EXPECT_FALSE(m_heap.GetReportFlag());
  FillHeap(1);
  LogCapture capture;
  const uint32_t raw = Raw(100, 7);
  ASSERT_NE(raw, 0u);
  EXPECT_TRUE(InDefault(Block(raw)));
  EXPECT_EQ(m_handles.GetSpilledCount(), 1);

  // Reallocated in the default allocator it stays one spilled block.
  EXPECT_EQ(m_handles.ReallocateHandle(raw, 31, "game/caller.cpp", 30, 5000), raw);
  EXPECT_TRUE(InDefault(Block(raw)));
  EXPECT_TRUE(Holds(raw, 100, 7));
  EXPECT_EQ(m_handles.GetSpilledCount(), 1);

  const uint32_t object = Object(1);
  const uint32_t aligned = Raw(100, 8, 256);
  EXPECT_TRUE(InDefault(Block(object)));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Block(aligned)) % 256, 0u);
  EXPECT_EQ(m_handles.GetSpilledCount(), 3);

  m_handles.FreeHandle(raw);
  m_handles.FreeHandle(object);
  m_handles.FreeHandle(aligned);  // released as an aligned block of the default allocator
  EXPECT_EQ(m_handles.GetSpilledCount(), 0);
  EXPECT_EQ(m_recorder.live, 0);
  // Spilling is not an error: no report, no file.
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_FALSE(m_dir.Exists("MemProf-OutOfMemory.txt"));
}

TEST_F(DefragTest, ReallocationThatLeavesTheHeapMovesObjectsAndKeepsTheirKind) {
  const uint32_t object = Object(1, 200);
  const uint32_t aligned = Raw(100, 4, 64);
  FillHeap(10);
  void* oldObject = Block(object);

  const uint32_t movedObject = m_handles.ReallocateHandle(object, 67, "game/caller.cpp", 31, 3000);
  ASSERT_NE(movedObject, 0u);
  EXPECT_NE(movedObject, object);
  EXPECT_TRUE(InDefault(Block(movedObject)));
  EXPECT_FALSE(m_handles.IsRawCopyAllowed(movedObject));
  EXPECT_EQ(m_handles.GetEntry(movedObject)->GetSize(), 3000);
  ASSERT_EQ(m_recorder.events.size(), 2u);
  EXPECT_EQ(m_recorder.events[0].kind, Event::kMove);
  EXPECT_EQ(m_recorder.events[0].at, oldObject);
  EXPECT_EQ(m_recorder.events[0].to, Block(movedObject));
  EXPECT_EQ(m_recorder.events[1].kind, Event::kDestroy);
  EXPECT_EQ(m_recorder.events[1].at, oldObject);
  EXPECT_TRUE(ProbeOf(movedObject)->IsIntact());
  EXPECT_EQ(m_recorder.live, 1);
  EXPECT_FALSE(m_handles.GetEntry(object)->IsInUse());
  EXPECT_EQ(m_handles.GetSpilledCount(), 1);

  const uint32_t movedAligned = m_handles.ReallocateHandle(aligned, 31, "game/caller.cpp", 32, 4000);
  ASSERT_NE(movedAligned, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Block(movedAligned)) % 64, 0u);
  EXPECT_EQ(m_handles.GetEntry(movedAligned)->GetAlignment(), 64);
  EXPECT_TRUE(m_handles.IsRawCopyAllowed(movedAligned));
  EXPECT_TRUE(Holds(movedAligned, 100, 4));
  EXPECT_EQ(m_handles.GetSpilledCount(), 2);

  // The object is destroyed once more, where it now lives, when released.
  m_handles.FreeHandle(movedObject);
  m_handles.FreeHandle(movedAligned);
  EXPECT_EQ(m_recorder.live, 0);
  EXPECT_EQ(m_recorder.events.back().at, m_recorder.events[0].to);
  EXPECT_EQ(m_handles.GetSpilledCount(), 0);
  EXPECT_EQ("", CheckBestFit(m_heap));
}

class SmallTableDefragTest : public DefragTest {
protected:
  SmallTableDefragTest() : DefragTest(8192, 3) {}
};

TEST_F(SmallTableDefragTest, ReallocationWithoutAFreeIndexKeepsTheHandle) {
  const uint32_t a = Raw(100, 3);
  const uint32_t b = Raw(static_cast<int32_t>(m_heap.GetLargestFreeBlock()), 4);
  ASSERT_NE(b, 0u);
  void* block = Block(a);
  LogCapture capture;
  EXPECT_EQ(m_handles.ReallocateHandle(a, 31, "game/caller.cpp", 33, 1000), 0u);
  EXPECT_EQ(Block(a), block);
  EXPECT_EQ(m_handles.GetEntry(a)->GetSize(), 100);
  EXPECT_TRUE(Holds(a, 100, 3));
  EXPECT_EQ(m_handles.GetSpilledCount(), 0);
  const std::vector<std::string> lines = capture.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[Memory] Comment: Out of indicies\n"), lines.end());
  // Nothing was allocated for the request.
  EXPECT_EQ(m_heap.GetOccupiedBlockCount(), 2);
}

// ---------------------------------------------------------------------------
// The tick

TEST_F(DefragTest, TickRunsAPassOnlyWithSpilledBlocksAndAfterTenSeconds) {
  // Fragmented but nothing spilled: never a pass.
  const uint32_t first = Raw(64);
  const uint32_t gap = Raw(300);
  const uint32_t second = Raw(64);
  m_handles.FreeHandle(gap);
  void* secondBlock = Block(second);
  LogCapture capture;
  m_clock.now = 1000000;
  m_handles.Tick();
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_EQ(Block(second), secondBlock);

  // A block larger than the heap stays spilled through every pass.
  m_clock.now = 0;
  m_handles.FreeHandle(second);
  const uint32_t huge = Raw(20000);
  ASSERT_TRUE(InDefault(Block(huge)));
  const int largest = static_cast<int>(m_heap.GetLargestFreeBlock());
  const int freeBytes = static_cast<int>(m_heap.GetFreeBytes());

  m_clock.now = 10000;
  m_handles.Tick();
  EXPECT_TRUE(capture.Lines().empty());

  m_clock.now = 10001;
  m_handles.Tick();
  char before[128];
  char after[128];
  snprintf(before, sizeof(before), "Before: Largest block: %d, Free mem: %d, Spilled allocs: 1\n", largest, freeBytes);
  snprintf(after, sizeof(after), "After: Largest block: %d, Free mem: %d, Spilled allocs: 1\n", largest, freeBytes);
  EXPECT_EQ(capture.Lines(), std::vector<std::string>({"hook\n", "Defragmenting memory...\n", before, "Phase 1\n",
                                                       "Phase 1.1\n", "Phase 1.2\n", "Phase 2\n", after, "hook\n"}));
  EXPECT_EQ(m_handles.GetLastPassTime(), 10001u);
  EXPECT_EQ(Block(first), m_heap.HeaderToUser(m_heap.GetFirstBlock()));

  // The next pass waits for more than ten seconds after this one started.
  capture.Clear();
  m_clock.now = 20001;
  m_handles.Tick();
  EXPECT_TRUE(capture.Lines().empty());
  m_clock.now = 20002;
  m_handles.Tick();
  EXPECT_FALSE(capture.Lines().empty());
  EXPECT_EQ(m_handles.GetLastPassTime(), 20002u);
}

// ---------------------------------------------------------------------------
// Compaction

TEST_F(DefragTest, PassMovesBlocksDownAndBringsSpilledBlocksBack) {
  // Two blocks before the first gap, then raw blocks and objects with gaps
  // between them, the rest of the heap full.
  const uint32_t keepRaw = Raw(200, 1);
  const uint32_t keepObject = Object(1);
  const uint32_t gap1 = Raw(300);
  const uint32_t raw1 = Raw(500, 2);
  const uint32_t gap2 = Raw(400);
  const uint32_t object2 = Object(2, 120);
  const uint32_t gap3 = Raw(100);
  const uint32_t raw3 = Raw(1000, 3);
  const uint32_t object4 = Object(4);
  const std::vector<uint32_t> fillers = FillHeap(20);
  ASSERT_FALSE(fillers.empty());
  m_handles.FreeHandle(gap1);
  m_handles.FreeHandle(gap2);
  m_handles.FreeHandle(gap3);
  // Larger than any gap: spilled.
  const uint32_t spilled = Raw(700, 5);
  ASSERT_TRUE(InDefault(Block(spilled)));
  ASSERT_EQ(m_handles.GetSpilledCount(), 1);
  const int64_t freeBefore = m_heap.GetFreeBytes() + 8 * (m_heap.GetFreeBlockCount() - 1);

  struct Tracked {
    uint32_t handle;
    int32_t size;  // raw bytes to check, 0 for objects
    uint8_t seed;
    void* before;
  };
  std::vector<Tracked> tracked = {{raw1, 500, 2, nullptr}, {object2, 0, 0, nullptr}, {raw3, 1000, 3, nullptr},
                                  {object4, 0, 0, nullptr}, {spilled, 700, 5, nullptr}};
  for (size_t i = 0; i < fillers.size(); ++i) {
    tracked.push_back({fillers[i], m_handles.GetEntry(fillers[i])->GetSize(), static_cast<uint8_t>(20 + i), nullptr});
  }
  for (Tracked& t : tracked) t.before = Block(t.handle);
  void* keepRawBlock = Block(keepRaw);
  void* keepObjectBlock = Block(keepObject);
  const int live = m_recorder.live;

  m_clock.now = 10001;
  m_handles.Tick();

  // Below the first free block nothing moves.
  EXPECT_EQ(Block(keepRaw), keepRawBlock);
  EXPECT_EQ(Block(keepObject), keepObjectBlock);
  EXPECT_TRUE(m_recorder.For(1).empty());
  EXPECT_TRUE(Holds(keepRaw, 200, 1));
  // Everything above it moved down, the spilled block came back.
  for (const Tracked& t : tracked) {
    SCOPED_TRACE(t.handle);
    EXPECT_NE(Block(t.handle), t.before);
    EXPECT_TRUE(InHeap(Block(t.handle)));
    if (InHeap(t.before)) {
      EXPECT_LT(Block(t.handle), t.before);
    }
    if (t.size) {
      EXPECT_TRUE(Holds(t.handle, t.size, t.seed));
    } else {
      EXPECT_TRUE(ProbeOf(t.handle)->IsIntact());
    }
  }
  EXPECT_EQ(m_handles.GetSpilledCount(), 0);
  EXPECT_EQ(m_recorder.live, live);
  // Every object was asked to move before its old copy was destroyed, and
  // ended where its last move took it.
  for (int id : {2, 4}) {
    SCOPED_TRACE(id);
    const std::vector<Event> events = m_recorder.For(id);
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events.size() % 2, 0u);
    for (size_t i = 0; i < events.size(); i += 2) {
      EXPECT_EQ(events[i].kind, Event::kMove);
      EXPECT_EQ(events[i + 1].kind, Event::kDestroy);
      EXPECT_EQ(events[i + 1].at, events[i].at);
    }
    EXPECT_EQ(events.back().at, events[events.size() - 2].at);
    EXPECT_EQ(events[events.size() - 2].to, Block(id == 2 ? object2 : object4));
  }
  // What is left of the free space is one block at the end.
  EXPECT_EQ("", CheckBestFit(m_heap));
  EXPECT_EQ(m_heap.GetFreeBlockCount(), 1);
  void* last = m_heap.GetFirstBlock();
  while (m_heap.GetNextBlock(last)) last = m_heap.GetNextBlock(last);
  EXPECT_FALSE(m_heap.IsBlockUsed(last));
  EXPECT_EQ(m_heap.GetFreeBytes(), freeBefore - m_heap.GetAllocationSize(Block(spilled)) - 8);
}

TEST_F(DefragTest, MakingRoomSpillsABlockTheHeapHasNoPlaceFor) {
  // [free 512][object B, 1024][raw C, the rest]; H spilled.
  const uint32_t gap = Raw(512);
  const uint32_t objectB = Object(7, 1024);
  const int32_t sizeC = static_cast<int32_t>(m_heap.GetLargestFreeBlock());
  const uint32_t rawC = Raw(sizeC, 9);
  m_handles.FreeHandle(gap);
  const uint32_t rawH = Raw(1200, 11);
  ASSERT_TRUE(InDefault(Block(rawH)));
  void* firstFree = m_heap.GetFirstBlock();
  const int32_t defaultLive = DefaultLive();

  m_handles.Defragment();

  // B lay right after the free block and had no other place in the heap:
  // it went to the default allocator, then came down into the merged space.
  const std::vector<Event> events = m_recorder.For(7);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, Event::kMove);
  EXPECT_TRUE(InDefault(events[0].to));
  EXPECT_EQ(events[1].kind, Event::kDestroy);
  EXPECT_EQ(events[2].kind, Event::kMove);
  EXPECT_EQ(events[2].at, events[0].to);
  EXPECT_EQ(events[2].to, m_heap.HeaderToUser(firstFree));
  EXPECT_EQ(events[3].kind, Event::kDestroy);
  EXPECT_EQ(events[3].at, events[0].to);
  EXPECT_EQ(Block(objectB), m_heap.HeaderToUser(firstFree));
  EXPECT_TRUE(ProbeOf(objectB)->IsIntact());
  EXPECT_TRUE(InHeap(Block(rawC)));
  EXPECT_TRUE(Holds(rawC, sizeC, 9));
  // H does not fit the 512 bytes left at the end: it stays spilled, and only it.
  EXPECT_TRUE(InDefault(Block(rawH)));
  EXPECT_TRUE(Holds(rawH, 1200, 11));
  EXPECT_EQ(m_handles.GetSpilledCount(), 1);
  EXPECT_EQ(DefaultLive(), defaultLive);
  EXPECT_EQ("", CheckBestFit(m_heap));
}

TEST_F(DefragTest, BlocksThatBelongToNoHandleStayAndThePassGoesOn) {
  const uint32_t first = Raw(64, 1);
  const uint32_t gap = Raw(100);
  // A block of the heap's id allocated directly: nothing knows its users.
  uint8_t* direct = static_cast<uint8_t*>(m_manager.AllocateMem(256, ALLOCATOR_DEFRAGMENTING, 0, false));
  ASSERT_NE(direct, nullptr);
  for (int i = 0; i < 256; ++i) direct[i] = PatternByte(42, i);
  const uint32_t large = Raw(400, 2);  // does not fit the gap
  const uint32_t small = Raw(40, 3);   // fits the gap
  m_handles.FreeHandle(gap);
  void* firstBlock = Block(first);
  void* largeBlock = Block(large);
  void* smallBlock = Block(small);
  const int32_t used = m_heap.GetOccupiedBlockCount();

  m_handles.Defragment();

  EXPECT_TRUE(m_heap.IsBlockUsed(m_heap.UserToHeader(direct)));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(direct[i], PatternByte(42, i)) << i;
  EXPECT_EQ(Block(first), firstBlock);
  EXPECT_EQ(Block(large), largeBlock);  // making room would have to move the direct block
  EXPECT_TRUE(Holds(large, 400, 2));
  EXPECT_LT(Block(small), smallBlock);  // the pass went on and placed it in the gap
  EXPECT_LT(Block(small), static_cast<void*>(direct));
  EXPECT_TRUE(Holds(small, 40, 3));
  EXPECT_EQ(m_heap.GetOccupiedBlockCount(), used);
  EXPECT_EQ("", CheckBestFit(m_heap));
  m_manager.FreeMem(direct, false);
}

TEST_F(DefragTest, ObjectThatCannotMoveStaysWhereItIs) {
  struct Case {
    const char* what;
    int32_t objectSize;
  };
  // Small enough for the gap (placed there, then the move fails), and too
  // large for it (making room would have to move the object itself).
  const Case cases[] = {{"fits the gap", 32}, {"larger than the gap", 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t gap = Raw(200);
    const uint32_t anchored = m_handles.AllocateHandle(c.objectSize, 67, "game/caller.cpp", 40, 0, false);
    bool destroyed = false;
    new (Block(anchored)) Anchored(&destroyed);
    const uint32_t after = Raw(100, 6);
    m_handles.FreeHandle(gap);
    void* anchoredBlock = Block(anchored);
    const int32_t used = m_heap.GetOccupiedBlockCount();
    const int32_t defaultLive = DefaultLive();

    m_handles.Defragment();

    EXPECT_EQ(Block(anchored), anchoredBlock);
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(Holds(after, 100, 6));
    EXPECT_EQ(m_heap.GetOccupiedBlockCount(), used);
    EXPECT_EQ(DefaultLive(), defaultLive);
    EXPECT_EQ(m_handles.GetSpilledCount(), 0);
    EXPECT_EQ("", CheckBestFit(m_heap));
    m_handles.FreeHandle(anchored);
    EXPECT_TRUE(destroyed);
    m_handles.FreeHandle(after);
  }
}

class LargeDefragTest : public DefragTest {
protected:
  LargeDefragTest() : DefragTest(4 * 1024 * 1024, 64) {}
};

TEST_F(LargeDefragTest, BlockOfMoreThanAMegabyteMovesWhole) {
  const uint32_t small = Raw(64);
  const uint32_t big = Raw(1200000, 17);
  m_handles.FreeHandle(small);
  void* before = Block(big);
  m_handles.Defragment();
  EXPECT_LT(Block(big), before);
  EXPECT_EQ(m_handles.GetEntry(big)->GetSize(), 1200000);
  EXPECT_TRUE(Holds(big, 1200000, 17));
}

// ---------------------------------------------------------------------------
// Stress: random handle traffic with a full pass after every operation

class DefragStressTest : public DefragTest {
protected:
  DefragStressTest() : DefragTest(32 * 1024, 512) {}
};

TEST_F(DefragStressTest, ContentsSurviveAPassAfterEveryOperation) {
  struct Live {
    uint32_t handle;
    bool object;
    int id;          // objects
    int32_t size;    // raw bytes written
    uint8_t seed;    // raw
    int32_t alignment;
  };
  std::vector<Live> live;
  std::mt19937 random(1234);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  const int32_t alignments[] = {0, 0, 0, 16, 64};
  const int32_t defaultLive = DefaultLive();
  int nextId = 100;
  int passes = 0;

  auto check = [&](int step) -> bool {
    int spilled = 0;
    for (const Live& l : live) {
      void* block = Block(l.handle);
      if (!block) {
        ADD_FAILURE() << "step " << step << ": handle " << l.handle << " lost its block";
        return false;
      }
      if (InDefault(block)) ++spilled;
      const int32_t alignment = l.alignment ? l.alignment : 8;
      if (reinterpret_cast<uintptr_t>(block) % alignment != 0) {
        ADD_FAILURE() << "step " << step << ": handle " << l.handle << " lost its alignment";
        return false;
      }
      if (l.object ? !ProbeOf(l.handle)->IsIntact() : !Holds(l.handle, l.size, l.seed)) {
        ADD_FAILURE() << "step " << step << ": contents of handle " << l.handle << " damaged";
        return false;
      }
    }
    int objects = 0;
    for (const Live& l : live) objects += l.object ? 1 : 0;
    EXPECT_EQ(m_recorder.live, objects) << "step " << step;
    EXPECT_EQ(m_handles.GetSpilledCount(), spilled) << "step " << step;
    return m_recorder.live == objects && m_handles.GetSpilledCount() == spilled;
  };

  for (int step = 0; step < 1500; ++step) {
    const int op = live.empty() ? 0 : pick(20);
    if (op < 7) {
      // Allocate: mostly small, sometimes larger than any gap.
      const bool object = pick(3) == 0;
      const int32_t size = pick(8) == 0 ? 2000 + pick(6000) : pick(600);
      if (object) {
        const int id = nextId++;
        const uint32_t handle = Object(id, static_cast<int32_t>(sizeof(Probe)) + size / 4);
        ASSERT_NE(handle, 0u);
        live.push_back({handle, true, id, 0, 0, 0});
      } else {
        const uint8_t seed = static_cast<uint8_t>(pick(256));
        const int32_t alignment = alignments[pick(5)];
        const uint32_t handle = Raw(size, seed, alignment);
        ASSERT_NE(handle, 0u);
        live.push_back({handle, false, 0, size, seed, alignment});
      }
    } else if (op < 14) {
      const int index = pick(static_cast<int>(live.size()));
      m_handles.FreeHandle(live[index].handle);
      live.erase(live.begin() + index);
    } else {
      // Reallocate: the handle may change; raw blocks keep their leading bytes.
      Live& l = live[pick(static_cast<int>(live.size()))];
      const int32_t size = l.object ? static_cast<int32_t>(sizeof(Probe)) + pick(3000)
                                     : (pick(6) == 0 ? 2000 + pick(8000) : 1 + pick(1200));
      const uint32_t handle = m_handles.ReallocateHandle(l.handle, 31, "game/caller.cpp", 50, size);
      ASSERT_NE(handle, 0u) << "step " << step;
      l.handle = handle;
      EXPECT_EQ(m_handles.GetEntry(handle)->GetSize(), size);
      if (!l.object) {
        const int32_t kept = std::min(l.size, size);
        ASSERT_TRUE(Holds(handle, kept, l.seed)) << "step " << step;
        for (int32_t i = 0; i < size; ++i) Bytes(handle)[i] = PatternByte(l.seed, i);
        l.size = size;
      }
    }
    // A full pass after every operation; the tick runs one too whenever its
    // clock and the spilled blocks allow.
    m_handles.Defragment();
    ++passes;
    m_clock.now += 5001;
    m_handles.Tick();
    ASSERT_TRUE(check(step));
    if (step % 50 == 0) {
      ASSERT_EQ("", CheckBestFit(m_heap)) << "step " << step;
    }
  }
  EXPECT_GT(passes, 0);

  for (const Live& l : live) m_handles.FreeHandle(l.handle);
  EXPECT_EQ(m_recorder.live, 0);
  EXPECT_EQ(m_handles.GetSpilledCount(), 0);
  EXPECT_EQ(m_heap.GetOccupiedBlockCount(), 0);
  EXPECT_EQ(m_heap.GetFreeBlockCount(), 1);
  EXPECT_EQ(DefaultLive(), defaultLive);
  EXPECT_EQ(m_handles.GetFreeCount(), 511);
  EXPECT_EQ("", CheckBestFit(m_heap));
}

}  // namespace
