/*
 * Exercises the memory manager from start-up to process-wide entry points: registering
 * sub-allocators, mapping addresses to owners, reallocating, reporting exhaustion, building the
 * configured allocator table and summarising free address space. Fake low-level allocators place
 * regions at chosen offsets of an aligned buffer, so the region table and owner lookups can be
 * compared with exact addresses. Log capture and temporary directories expose what a failure
 * writes. In many tests the manager and the allocators it refers to have different lifetimes, so
 * the order of declarations and the explicit unregistering matter.
 */
#include "libs/memory/memorymanager.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "libs/memory/defragmentingallocator.h"
#include "libs/memory/firstfitsuballocator.h"
#include "libs/memory/indirectionallocator.h"
#include "libs/memory/lowlevelallocator.h"
#include "libs/memory/perthreadsuballocator.h"
#include "libs/memory/poolsuballocator.h"
#include "libs/memory/sequentialsuballocator.h"
#include "libs/memory/suballocator.h"
#include "libs/memory/systemsuballocator.h"
#include "libs/memory/threadheapslot.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"

namespace {

// Name of the profile the manager writes on a reported failure. Tests look for it in their
// temporary directory both ways: present after a report, absent after a quiet failure or a
// reallocation to size zero.
const char* const kManagerReportFile = "MemProf-OutOfMemory.txt";

// Hands out the addresses queued by the test, in order, so regions can be
// placed exactly; null once the queue is empty. Records what it was asked.
class PlacingLowLevelAllocator : public LowLevelAllocator {
public:
  void Queue(void* address) { m_queue.push_back(address); }
  // The size is recorded before the queue is consulted, so a refused request is counted as well.
  // Each queued address is handed out once; Free does not put it back, which means a test must
  // queue one address per region it expects to be reserved.
  void* Allocate(size_t size) override {
    requests.push_back(size);
    return m_next < m_queue.size() ? m_queue[m_next++] : nullptr;
  }
  // Nothing is released here because the addresses point into an Arena that owns the storage. The
  // record lets tests check that a region was handed back once and with its original start
  // address.
  void Free(void* block) override { freed.push_back(block); }

  std::vector<size_t> requests;
  std::vector<void*> freed;

private:
  std::vector<void*> m_queue;
  size_t m_next = 0;
};

// A 64-aligned buffer that fake regions are placed in.
class Arena {
public:
  // The 64 spare bytes pay for the rounding in At, which can skip up to 63 bytes at the front.
  // With them, offsets from 0 to size stay inside the storage whatever address the vector
  // received.
  explicit Arena(size_t size) : m_storage(size + 64) {}
  uint8_t* At(size_t offset) {
    uintptr_t raw = reinterpret_cast<uintptr_t>(m_storage.data());
    // Adding 63 and clearing the low six bits rounds up to a multiple of 64: 0x1010 becomes
    // 0x1040, while 0x1040 stays as it is. The offset is not checked, so callers must keep it,
    // plus the region placed there, within the arena size. The vector is never resized, so the
    // base stays the same between calls.
    return reinterpret_cast<uint8_t*>((raw + 63) & ~uintptr_t(63)) + offset;
  }

private:
  std::vector<uint8_t> m_storage;
};

class MapKeySource : public MemoryKeySource {
public:
  explicit MapKeySource(std::map<std::string, int32_t> values) : m_values(std::move(values)) {}
  // A missing key returns false and leaves *value untouched. MemorySettings tests depend on this
  // difference between an absent key, whose default stays, and a key present with the value 0,
  // such as PhysicalBlock in PcKeys.
  bool GetSize(const char* key, int32_t* value) const override {
    auto found = m_values.find(key);
    if (found == m_values.end()) return false;
    *value = found->second;
    return true;
  }

private:
  std::map<std::string, int32_t> m_values;
};

// The memory section of the "pc" configuration, sizes in bytes.
MapKeySource PcKeys() {
  // The set-up test repeats these values as plain byte counts, so a change here needs a matching
  // change there: 6300 * 1024 is 6451200 and 25 * 1048576 is 26214400. GfxBlock is left out on
  // purpose of that test, which checks that its default survives.
  return MapKeySource({{"MoviePlayerBlock", 6300 * 1024},
                       {"PhysicalBlock", 0},
                       {"DefragmentingBlock", 7 * 1048576},
                       {"DefragmentingTableSize", 65534},
                       {"PhysXBlockNormal", 12 * 1048576},
                       {"PhysXBlockLarge", 17 * 1048576},
                       {"PhysXBlockCloth", 1 * 1048576},
                       {"WayfindBlock", 12 * 1048576},
                       {"SceneNodeBlock", 25 * 1048576},
                       {"AssetBlock", 512 * 1048576},
                       {"ListTypeStructPoolSize", 128 * 1024},
                       {"TempBlock", 768 * 1024},
                       {"TempThreadBlock", 128 * 1024}});
}

std::vector<std::string> Slice(const std::vector<std::string>& lines, size_t from, size_t count) {
  if (from >= lines.size()) return {};
  count = std::min(count, lines.size() - from);
  return std::vector<std::string>(lines.begin() + static_cast<long>(from), lines.begin() + static_cast<long>(from + count));
}

// True when line is prefix, a number with three decimals and "MB\n".
bool IsMegabyteLine(const std::string& line, const std::string& prefix) {
  const std::string suffix = "MB\n";
  // The 5 is the length of the shortest accepted number, such as "0.125". The check also keeps the
  // unsigned subtraction in the substr call below from wrapping around on a short line.
  if (line.size() < prefix.size() + suffix.size() + 5) return false;
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  if (line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const std::string number = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
  const size_t point = number.find('.');
  // Exactly three decimals means the point is four characters from the end: "12.345" has 6
  // characters and its point at index 2, and 6 - 2 is 4. A point at index 0 is refused so that
  // ".345" does not pass. The loop below exempts just this index, so a second point or a minus
  // sign fails as a non-digit.
  if (point == std::string::npos || point == 0 || number.size() - point != 4) return false;
  for (size_t i = 0; i < number.size(); ++i) {
    if (i != point && (number[i] < '0' || number[i] > '9')) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Construction and registration

TEST(MemoryManagerTest, StartsWithTheDefaultAndTheStartUpTemporaryAllocator) {
  // The capture has to exist before the manager, because the two lines checked at the end are
  // written by the manager's constructor. Their amounts depend on the machine, which is why only
  // the form of the number is tested.
  LogCapture capture;
  MemoryManager manager;
  SubAllocator* defaultAllocator = manager.GetAllocator(ALLOCATOR_DEFAULT);
  ASSERT_NE(defaultAllocator, nullptr);
  EXPECT_STREQ(defaultAllocator->GetName(), "ALLOCATOR_DEFAULT");
  EXPECT_STREQ(defaultAllocator->GetClassName(), "SystemSubAllocator");
  EXPECT_TRUE(defaultAllocator->GetLockFlag());
  EXPECT_EQ(manager.GetReservedBlock(ALLOCATOR_DEFAULT), nullptr);

  SubAllocator* temp = manager.GetAllocator(ALLOCATOR_TEMP);
  ASSERT_NE(temp, nullptr);
  EXPECT_STREQ(temp->GetName(), "ALLOCATOR_TEMP");
  EXPECT_STREQ(temp->GetClassName(), "SequentialSubAllocator");
  EXPECT_TRUE(temp->GetLockFlag());
  EXPECT_EQ(temp->GetRegionSize(), 524288);
  EXPECT_EQ(temp->GetId(), ALLOCATOR_TEMP);
  for (int id : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11}) EXPECT_EQ(manager.GetAllocator(id), nullptr) << id;
  EXPECT_FALSE(manager.IsEmergencyReserveReleased());

  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(IsMegabyteLine(lines[0], "free memory at start: ")) << lines[0];
  EXPECT_TRUE(IsMegabyteLine(lines[1], "free default at start: ")) << lines[1];
}

TEST(MemoryManagerTest, TemporaryBlocksComeFromTheTemporaryRegion) {
  MemoryManager manager;
  SubAllocator* temp = manager.GetAllocator(ALLOCATOR_TEMP);
  void* block = manager.AllocateMem(100, ALLOCATOR_TEMP, 0, false);
  ASSERT_NE(block, nullptr);
  // The first block of a fresh sequential region starts at the first byte of that region, so the
  // block address equals the reserved address. FreeMem is given no id: it has to find the owner
  // from the address, and the live count falling to 0 shows that it reached the temporary
  // allocator.
  EXPECT_EQ(block, manager.GetReservedBlock(ALLOCATOR_TEMP));
  EXPECT_EQ(manager.FindAllocator(block), temp);
  EXPECT_EQ(temp->GetLiveAllocationCount(), 1);
  manager.FreeMem(block, false);
  EXPECT_EQ(temp->GetLiveAllocationCount(), 0);
}

// A per-thread allocator that counts the requests passed through it.
class CountingPerThreadAllocator : public PerThreadSubAllocator {
public:
  // The call is counted before it is forwarded, so a request that the base class cannot serve
  // would count too. The counters are plain integers; that is enough here because the test joins
  // each thread before it starts the next one.
  void* Allocate(int32_t size, const char* file, int line) override {
    ++allocations;
    return PerThreadSubAllocator::Allocate(size, file, line);
  }
  void Free(void* block) override {
    ++releases;
    PerThreadSubAllocator::Free(block);
  }
  int allocations = 0;
  int releases = 0;
};

// The manager serves temporary requests from the calling thread's heap and
// releases temporary blocks to the heap holding them, from any thread, as
// the per-thread allocator does; a class derived from that allocator keeps
// its own handling.
TEST(MemoryManagerTest, TemporaryRequestsReachTheHeapOfTheCallingThread) {
  for (bool derived : {false, true}) {
    SCOPED_TRACE(derived ? "derived per-thread allocator" : "per-thread allocator");
    MemoryManager manager;
    std::vector<std::unique_ptr<FirstFitSubAllocator>> heaps;
    std::unique_ptr<PerThreadSubAllocator> perThread(derived ? new CountingPerThreadAllocator
                                                             : new PerThreadSubAllocator);
    // One heap is added per thread slot, so a slot number can index the heaps vector directly. The
    // heaps are declared before the per-thread allocator and so are destroyed after it.
    for (int i = 0; i < kThreadHeapSlotCount; ++i) {
      heaps.emplace_back(new FirstFitSubAllocator(false));
      ASSERT_TRUE(perThread->AddHeap(heaps.back().get(), 4096));
    }
    // The start-up temporary allocator still holds this id, and registration refuses an id that is
    // taken, so it has to go first.
    manager.UnregisterAllocator(ALLOCATOR_TEMP);
    ASSERT_TRUE(manager.RegisterAllocator(perThread.get(), ALLOCATOR_TEMP, "ALLOCATOR_TEMP",
                                          static_cast<int32_t>(perThread->GetTotalHeapSize())));
    void* block = nullptr;
    int owner = -1;
    // Joining at once makes the threads run one after the other, so block and owner can be read
    // here without a lock. The worker gives up its slot while the block is still live; the block
    // stays in its heap and must remain releasable from elsewhere.
    std::thread([&] {
      owner = AcquireThreadHeapSlot();
      block = manager.AllocateMem(100, ALLOCATOR_TEMP, 0, false);
      ReleaseThreadHeapSlot();
    }).join();
    // This has to be an assertion that stops the test: owner starts at -1, and the lines below use
    // it as an index into heaps. Worker threads are expected to get slots from 1 upwards; slot 0
    // is what the set-up test receives from ClaimMainThreadHeapSlot.
    ASSERT_GE(owner, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(perThread->FindHeap(block), heaps[owner].get());
    EXPECT_EQ(heaps[owner]->GetOccupiedBlockCount(), 1);
    EXPECT_EQ(manager.FindAllocator(block), perThread.get());

    // Another thread, with a heap of its own, releases it.
    std::thread([&] {
      const int other = AcquireThreadHeapSlot();
      EXPECT_GE(other, 1);
      manager.FreeMem(block, false);
      void* own = manager.AllocateMem(24, ALLOCATOR_TEMP, 16, false);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(own) % 16, 0u);
      EXPECT_EQ(perThread->FindHeap(own), heaps[other].get());
      manager.FreeMem(own, false);
      ReleaseThreadHeapSlot();
    }).join();
    EXPECT_EQ(heaps[owner]->GetOccupiedBlockCount(), 0);

    // A thread without a heap is served by the default allocator.
    std::thread([&] {
      // This thread never acquires a slot, so no per-thread heap can serve it. The block must then
      // belong to the default allocator by address as well, or FreeMem would send it to a heap
      // that never handed it out.
      void* plain = manager.AllocateMem(100, ALLOCATOR_TEMP, 0, false);
      EXPECT_NE(plain, nullptr);
      EXPECT_EQ(perThread->FindHeap(plain), nullptr);
      EXPECT_EQ(manager.FindAllocator(plain), manager.GetAllocator(ALLOCATOR_DEFAULT));
      manager.FreeMem(plain, false);
    }).join();
    for (const auto& heap : heaps) EXPECT_EQ(heap->GetOccupiedBlockCount(), 0);

    // Traced through the three threads, Allocate runs for the first 100-byte block and for the
    // slotless thread's request, which gives 2. Free runs for the first block and for the 24-byte
    // aligned one, which also gives 2. Any shortcut in the manager that bypassed the overrides
    // would lower these counts.
    if (derived) {
      const CountingPerThreadAllocator& counting = static_cast<const CountingPerThreadAllocator&>(*perThread);
      EXPECT_EQ(counting.allocations, 2);  // the aligned request is not counted
      EXPECT_EQ(counting.releases, 2);  // the default allocator's block does not reach it
    }
    // The manager is declared first in the loop body and so is destroyed last. Without this call
    // it would still have the per-thread allocator registered after that object is gone.
    manager.UnregisterAllocator(ALLOCATOR_TEMP);
  }
}

TEST(MemoryManagerTest, ReservesWholeCacheLinesButInitialisesWithTheGivenSize) {
  Arena arena(4096);
  PlacingLowLevelAllocator lowLevel;
  lowLevel.Queue(arena.At(0));
  SequentialSubAllocator allocator(false);
  allocator.SetLowLevelAllocator(&lowLevel);
  {
    // The manager gets a scope of its own so that its destructor runs while the allocator, the
    // low-level allocator and the arena still exist. The region it hands back can then be checked
    // after the scope. The request of 1000 bytes is rounded up to 16 lines of 64, which is 1024,
    // yet the allocator is told 1000.
    MemoryManager manager;
    ASSERT_TRUE(manager.RegisterAllocator(&allocator, ALLOCATOR_WAYFIND, "ALLOCATOR_WAYFIND", 1000));
    ASSERT_EQ(lowLevel.requests.size(), 1u);
    EXPECT_EQ(lowLevel.requests[0], 1024u);
    EXPECT_EQ(allocator.GetRegionSize(), 1000);
    EXPECT_EQ(allocator.GetFreeBytes(), 1000);
    EXPECT_EQ(allocator.GetId(), ALLOCATOR_WAYFIND);
    EXPECT_STREQ(allocator.GetName(), "ALLOCATOR_WAYFIND");
    EXPECT_EQ(manager.GetReservedBlock(ALLOCATOR_WAYFIND), arena.At(0));
    EXPECT_EQ(manager.GetAllocator(ALLOCATOR_WAYFIND), &allocator);
  }
  // The destructor hands the region back.
  ASSERT_EQ(lowLevel.freed.size(), 1u);
  EXPECT_EQ(lowLevel.freed[0], arena.At(0));
}

TEST(MemoryManagerTest, UnregisterReturnsTheRegionAndItsAddressesToTheDefaultAllocator) {
  Arena arena(4096);
  PlacingLowLevelAllocator lowLevel;
  lowLevel.Queue(arena.At(64));
  SequentialSubAllocator allocator(false);
  allocator.SetLowLevelAllocator(&lowLevel);
  MemoryManager manager;
  ASSERT_TRUE(manager.RegisterAllocator(&allocator, ALLOCATOR_SCENENODES, "ALLOCATOR_SCENENODES", 512));
  // The region covers offsets 64 to 575, so offset 100 lies inside it. The same address is looked
  // up again after the unregistering, when it must fall to the default allocator because its table
  // entry is gone.
  EXPECT_EQ(manager.FindAllocator(arena.At(100)), &allocator);
  manager.UnregisterAllocator(ALLOCATOR_SCENENODES);
  ASSERT_EQ(lowLevel.freed.size(), 1u);
  EXPECT_EQ(lowLevel.freed[0], arena.At(64));
  EXPECT_EQ(manager.GetAllocator(ALLOCATOR_SCENENODES), nullptr);
  EXPECT_EQ(manager.GetReservedBlock(ALLOCATOR_SCENENODES), nullptr);
  EXPECT_EQ(manager.FindAllocator(arena.At(100)), manager.GetAllocator(ALLOCATOR_DEFAULT));
}

// Regions registered out of address order, with gaps between them: every
// address maps to the region that holds it, any other to the default heap.
TEST(MemoryManagerTest, FindAllocatorMapsEveryAddressToTheRegionHoldingIt) {
  Arena arena(20480);
  // Sorted, the regions start at 1024, 2048, 4096, 8192 and 16384 and are 1024 bytes long. The
  // first two touch, so offset 2047 belongs to one and 2048 to the next, while the others have
  // gaps before them. Registering in a different order makes the manager sort the table itself.
  const size_t offsets[] = {8192, 1024, 16384, 4096, 2048};
  const int ids[] = {ALLOCATOR_WAYFIND, ALLOCATOR_SCENENODES, ALLOCATOR_PHYSICAL, ALLOCATOR_PHYSX_NORMAL, ALLOCATOR_PHYSX_CLOTH};
  PlacingLowLevelAllocator lowLevel;
  for (size_t offset : offsets) lowLevel.Queue(arena.At(offset));
  std::vector<std::unique_ptr<SequentialSubAllocator>> heaps;
  for (int i = 0; i < 5; ++i) heaps.push_back(std::make_unique<SequentialSubAllocator>(false));
  MemoryManager manager;
  for (int i = 0; i < 5; ++i) {
    heaps[i]->SetLowLevelAllocator(&lowLevel);
    ASSERT_TRUE(manager.RegisterAllocator(heaps[i].get(), ids[i], "REGION", 1024));
  }
  SubAllocator* defaultHeap = manager.GetAllocator(ALLOCATOR_DEFAULT);
  // The expected owner comes from a direct range check on the offsets, independent of the
  // manager's table. With regions half-open, the end offset of one region already belongs to
  // whatever follows it.
  for (size_t address = 0; address < 20480; address += 8) {
    SubAllocator* expected = defaultHeap;
    for (int i = 0; i < 5; ++i) {
      if (address >= offsets[i] && address < offsets[i] + 1024) expected = heaps[i].get();
    }
    ASSERT_EQ(manager.FindAllocator(arena.At(address)), expected) << address;
  }
  EXPECT_EQ(manager.FindAllocator(nullptr), defaultHeap);
  for (int i = 0; i < 5; ++i) manager.UnregisterAllocator(ids[i]);
}

TEST(MemoryManagerTest, RefusedRegistrationLeavesTheSlotEmpty) {
  Arena arena(4096);
  PlacingLowLevelAllocator exhausted;  // returns null: the reservation fails
  PlacingLowLevelAllocator placing;
  // The occupant takes the first address. The second stays queued to the end, because the id and
  // size checks refuse the candidate before anything is reserved; the final count of one request
  // confirms that.
  placing.Queue(arena.At(0));
  placing.Queue(arena.At(1024));
  SequentialSubAllocator occupant(false);
  occupant.SetLowLevelAllocator(&placing);
  SequentialSubAllocator candidate(false);
  MemoryManager manager;
  ASSERT_TRUE(manager.RegisterAllocator(&occupant, ALLOCATOR_WAYFIND, "ALLOCATOR_WAYFIND", 256));
  const int regionCount = manager.GetRegionCount();

  struct Case {
    const char* name;
    LowLevelAllocator* lowLevel;
    int id;
    int32_t size;
    const char* logPart;
  };
  const Case cases[] = {
      {"reservation fails", &exhausted, ALLOCATOR_SCENENODES, 256, "could not reserve 256 bytes"},
      {"id above the table", &placing, ALLOCATOR_COUNT, 256, "allocator id 12 is not one of 1-11"},
      {"the default id", &placing, ALLOCATOR_DEFAULT, 256, "allocator id 0 is not one of 1-11"},
      {"id already registered", &placing, ALLOCATOR_WAYFIND, 256, "allocator id 7 is already registered"},
      {"empty region", &placing, ALLOCATOR_SCENENODES, 0, "region size 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture capture;
    candidate.SetLowLevelAllocator(c.lowLevel);
    EXPECT_FALSE(manager.RegisterAllocator(&candidate, c.id, "CANDIDATE", c.size));
    // The slot is inspected just for ids that lie inside the table and should be empty.
    // ALLOCATOR_COUNT is past the end, while the default and wayfind ids keep their existing
    // allocators, which are checked after the loop. That leaves the two scene-node cases.
    if (c.id >= 0 && c.id < ALLOCATOR_COUNT && c.id != ALLOCATOR_WAYFIND && c.id != ALLOCATOR_DEFAULT) {
      EXPECT_EQ(manager.GetAllocator(c.id), nullptr);
      EXPECT_EQ(manager.GetReservedBlock(c.id), nullptr);
    }
    // The region count must not change either: a refused candidate that left an entry behind would
    // keep claiming addresses in later lookups.
    EXPECT_EQ(manager.GetRegionCount(), regionCount);
    const std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[Memory] Cannot register CANDIDATE"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.logPart), std::string::npos) << lines[0];
  }
  EXPECT_EQ(manager.GetAllocator(ALLOCATOR_WAYFIND), &occupant);
  EXPECT_EQ(manager.GetAllocator(ALLOCATOR_DEFAULT)->GetClassName(), std::string("SystemSubAllocator"));
  EXPECT_EQ(placing.requests.size(), 1u);  // only the occupant's region was asked for
  EXPECT_TRUE(placing.freed.empty());
}

// Regions placed at known addresses: id 1 ends 4 bytes before id 4 starts (no
// gap entry between them), then a gap, then id 7.
class RegionTableTest : public testing::Test {
protected:
  RegionTableTest() : m_arena(0x8000), m_movie(false), m_physX(false), m_wayfind(false) {
    // The addresses are handed out in queue order, so these three lines must match the order of
    // the registrations below. The movie region is 0xFFC bytes long and covers offsets 0x1000 to
    // 0x1FFB; the next region starts at 0x2000, the last at 0x4000.
    m_lowLevel.Queue(m_arena.At(0x1000));
    m_lowLevel.Queue(m_arena.At(0x2000));
    m_lowLevel.Queue(m_arena.At(0x4000));
    for (SubAllocator* allocator : {&m_movie, &m_physX, &m_wayfind}) allocator->SetLowLevelAllocator(&m_lowLevel);
    // The start-up temporary region lies somewhere in the address space;
    // take it out so the table holds only the placed regions.
    m_manager.UnregisterAllocator(ALLOCATOR_TEMP);
    EXPECT_TRUE(m_manager.RegisterAllocator(&m_movie, ALLOCATOR_MOVIEPLAYER, "ALLOCATOR_MOVIEPLAYER", 0x1000 - 4));
    EXPECT_TRUE(m_manager.RegisterAllocator(&m_physX, ALLOCATOR_PHYSX_NORMAL, "ALLOCATOR_PHYSX_NORMAL", 0x800));
    EXPECT_TRUE(m_manager.RegisterAllocator(&m_wayfind, ALLOCATOR_WAYFIND, "ALLOCATOR_WAYFIND", 0x800));
  }

  // The manager is declared last and is therefore destroyed first, while the allocators, the
  // low-level allocator and the arena it refers to are still alive. Moving m_manager up would
  // break that.
  Arena m_arena;
  PlacingLowLevelAllocator m_lowLevel;
  SequentialSubAllocator m_movie;
  SequentialSubAllocator m_physX;
  SequentialSubAllocator m_wayfind;
  MemoryManager m_manager;
};

TEST_F(RegionTableTest, TableIsSortedWithDefaultEntriesForGapsOnly) {
  SubAllocator* defaultAllocator = m_manager.GetAllocator(ALLOCATOR_DEFAULT);
  const uintptr_t base = reinterpret_cast<uintptr_t>(m_arena.At(0));
  // Of the 12 ids, one is the default and three are registered, which leaves eight empty entries
  // at start 0. The default entry also starts at 0 but sorts after them, so a lookup that takes
  // the last entry at or below an address finds the default allocator even for null. A gap entry
  // starts where a region ends: 0x2000 + 0x800 is 0x2800.
  const std::vector<MemoryManager::Region> expected = {
      {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr},
      {0, nullptr},  // the eight empty ids
      {0, defaultAllocator},
      {base + 0x1000, &m_movie},
      {base + 0x2000, &m_physX},  // 4 bytes after the previous region: no gap entry
      {base + 0x2800, defaultAllocator},
      {base + 0x4000, &m_wayfind},
      {base + 0x4800, defaultAllocator},
  };
  ASSERT_EQ(m_manager.GetRegionCount(), static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m_manager.GetRegion(static_cast<int>(i)).start, expected[i].start);
    EXPECT_EQ(m_manager.GetRegion(static_cast<int>(i)).owner, expected[i].owner);
  }
}

TEST_F(RegionTableTest, EveryAddressHasAnOwner) {
  SubAllocator* defaultAllocator = m_manager.GetAllocator(ALLOCATOR_DEFAULT);
  struct Case {
    const char* name;
    const void* address;
    SubAllocator* owner;
  };
  // The cases sit on both sides of each boundary. The movie region's last byte is 0x1000 + 0xFFC -
  // 1 = 0x1FFB. Offset 0x1FFE is past its end, but no gap entry separates it from the next region,
  // so the lookup still answers with the movie allocator. At 0x2800 and 0x4800 the default entries
  // take over.
  const Case cases[] = {
      {"null", nullptr, defaultAllocator},
      {"below the first region", m_arena.At(0xFFF), defaultAllocator},
      {"first byte of a region", m_arena.At(0x1000), &m_movie},
      {"last byte of a region", m_arena.At(0x1FFB), &m_movie},
      {"in a gap under 8 bytes", m_arena.At(0x1FFE), &m_movie},
      {"start of the adjacent region", m_arena.At(0x2000), &m_physX},
      {"last byte before a gap", m_arena.At(0x27FF), &m_physX},
      {"in a gap", m_arena.At(0x3000), defaultAllocator},
      {"inside the last region", m_arena.At(0x4400), &m_wayfind},
      {"above the last region", m_arena.At(0x4800), defaultAllocator},
      {"far above", reinterpret_cast<const void*>(~uintptr_t(0)), defaultAllocator},
  };
  for (const Case& c : cases) EXPECT_EQ(m_manager.FindAllocator(c.address), c.owner) << c.name;
}

// The owner by the region table itself: the last entry whose start is at or
// below the address.
SubAllocator* OwnerByTable(const MemoryManager& manager, uintptr_t address) {
  // A plain scan from the top, used as the reference for the manager's faster lookup. In the
  // fixture's table, offset 0x3000 skips the entries at 0x4800 and 0x4000 and stops at 0x2800, the
  // default allocator. The scan stops at index 0 at the latest, so the index never becomes
  // negative.
  int i = manager.GetRegionCount() - 1;
  while (i > 0 && address < manager.GetRegion(i).start) --i;
  return manager.GetRegion(i).owner;
}

// The temporary region is found without the search and addresses outside
// every region without it too: the answers must stay those of the table,
// also next to a region that starts less than 8 bytes after the temporary
// one ends, and after the temporary region goes.
TEST_F(RegionTableTest, ShortcutsGiveTheOwnersOfTheTable) {
  // Both allocators live in the test body, but the fixture's manager outlives it. They must be
  // unregistered before the test ends, which happens in two places below: the temporary id first,
  // the scene-node id in the loop over the remaining ids.
  SequentialSubAllocator temp(false);
  SequentialSubAllocator after(false);
  temp.SetLowLevelAllocator(&m_lowLevel);
  after.SetLowLevelAllocator(&m_lowLevel);
  m_lowLevel.Queue(m_arena.At(0x5000));
  m_lowLevel.Queue(m_arena.At(0x5800));
  // This region is 0x7FC bytes long and ends at 0x57FC, 4 bytes before the next one at 0x5800.
  // That recreates the small gap without a table entry, this time behind the region that has a
  // shortcut of its own.
  ASSERT_TRUE(m_manager.RegisterAllocator(&temp, ALLOCATOR_TEMP, "ALLOCATOR_TEMP", 0x800 - 4));
  ASSERT_TRUE(m_manager.RegisterAllocator(&after, ALLOCATOR_SCENENODES, "ALLOCATOR_SCENENODES", 0x400));
  const uintptr_t base = reinterpret_cast<uintptr_t>(m_arena.At(0));
  // The table is rebuilt by registering and unregistering, so the same sweep runs at three stages
  // and compares the lookup with the table as it stands then. A step of 2 also visits offsets
  // inside the 4-byte gaps, such as 0x1FFE and 0x57FE, which a step of 8 would miss.
  auto checkEveryAddress = [&](const char* stage) {
    SCOPED_TRACE(stage);
    for (uintptr_t offset = 0; offset < 0x8000; offset += 2) {
      const uintptr_t address = base + offset;
      ASSERT_EQ(m_manager.FindAllocator(reinterpret_cast<const void*>(address)), OwnerByTable(m_manager, address))
          << std::hex << offset;
    }
    // These lie outside the arena: null, an address close to it, the one just below the arena and
    // the highest possible one. They test the quick answer for addresses outside the span of the
    // regions, including the case with no region left.
    for (uintptr_t address : {uintptr_t(0), uintptr_t(8), base - 8, ~uintptr_t(0)}) {
      EXPECT_EQ(m_manager.FindAllocator(reinterpret_cast<const void*>(address)), OwnerByTable(m_manager, address));
    }
  };
  checkEveryAddress("with the temporary region");
  EXPECT_EQ(m_manager.FindAllocator(m_arena.At(0x5000)), &temp);
  EXPECT_EQ(m_manager.FindAllocator(m_arena.At(0x57FB)), &temp);
  EXPECT_EQ(m_manager.FindAllocator(m_arena.At(0x57FE)), &temp);  // in the gap under 8 bytes
  EXPECT_EQ(m_manager.FindAllocator(m_arena.At(0x5800)), &after);
  EXPECT_EQ(m_manager.FindAllocator(m_arena.At(0x5C00)), m_manager.GetAllocator(ALLOCATOR_DEFAULT));
  m_manager.UnregisterAllocator(ALLOCATOR_TEMP);
  checkEveryAddress("without it");
  EXPECT_EQ(m_manager.FindAllocator(m_arena.At(0x5000)), m_manager.GetAllocator(ALLOCATOR_DEFAULT));
  for (int id : {ALLOCATOR_MOVIEPLAYER, ALLOCATOR_PHYSX_NORMAL, ALLOCATOR_WAYFIND, ALLOCATOR_SCENENODES})
    m_manager.UnregisterAllocator(id);
  checkEveryAddress("without any region");
  EXPECT_EQ(m_manager.FindAllocator(m_arena.At(0x1000)), m_manager.GetAllocator(ALLOCATOR_DEFAULT));
}

TEST_F(RegionTableTest, BlocksAreReleasedThroughTheirOwner) {
  // The first block lands on the first byte of the wayfind region at 0x4000. None of the releases
  // below names an id, so the live counts show that the owner was found from the address: the
  // wayfind count goes from 2 to 0 and the default count from 1 to 0.
  void* temp = m_manager.AllocateMem(64, ALLOCATOR_WAYFIND, 0, false);
  ASSERT_EQ(temp, m_arena.At(0x4000));
  void* aligned = m_manager.AllocateMem(32, ALLOCATOR_WAYFIND, 64, false);
  EXPECT_EQ(m_wayfind.GetLiveAllocationCount(), 2);
  m_manager.FreeMem(temp, false);
  m_manager.FreeMem(aligned, true);
  EXPECT_EQ(m_wayfind.GetLiveAllocationCount(), 0);
  void* general = m_manager.AllocateMem(64, ALLOCATOR_DEFAULT, 0, false);
  SubAllocator* defaultAllocator = m_manager.GetAllocator(ALLOCATOR_DEFAULT);
  EXPECT_EQ(defaultAllocator->GetLiveAllocationCount(), 1);
  m_manager.FreeMem(general, false);
  EXPECT_EQ(defaultAllocator->GetLiveAllocationCount(), 0);
}

// ---------------------------------------------------------------------------
// Reallocation

TEST(MemoryManagerTest, ReallocateToSizeZeroFreesWithoutAReport) {
  ScopedTempDir dir;
  MemoryManager manager;
  SubAllocator* defaultAllocator = manager.GetAllocator(ALLOCATOR_DEFAULT);
  void* block = manager.AllocateMem(100, ALLOCATOR_DEFAULT, 0, false);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(defaultAllocator->GetLiveAllocationCount(), 1);
  // The capture starts after the allocation so that it sees just the reallocation. A null result
  // here means the block was freed, not that memory ran out, so there must be no log line, no
  // profile file and no release of the emergency reserve.
  LogCapture capture;
  EXPECT_EQ(manager.ReallocateMem(31, "game/caller.cpp", 12, block, 0, false), nullptr);
  EXPECT_EQ(defaultAllocator->GetLiveAllocationCount(), 0);
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_FALSE(dir.Exists(kManagerReportFile));
  EXPECT_FALSE(manager.IsEmergencyReserveReleased());
}

TEST(MemoryManagerTest, ReallocateOfNullAllocatesFromTheDefaultAllocator) {
  MemoryManager manager;
  SubAllocator* defaultAllocator = manager.GetAllocator(ALLOCATOR_DEFAULT);
  char* block = static_cast<char*>(manager.ReallocateMem(31, "game/caller.cpp", 12, nullptr, 40, false));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(defaultAllocator->GetLiveAllocationCount(), 1);
  EXPECT_EQ(manager.FindAllocator(block), defaultAllocator);
  // The text takes 6 of the 40 bytes. Growing to 4000 may move the block, so the returned pointer
  // replaces the old one, and the text must have been carried over. The live count of 0 at the end
  // shows that the old block was not left behind.
  strcpy(block, "grows");
  block = static_cast<char*>(manager.ReallocateMem(31, "game/caller.cpp", 12, block, 4000, false));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "grows");
  manager.FreeMem(block, false);
  EXPECT_EQ(defaultAllocator->GetLiveAllocationCount(), 0);
}

// ---------------------------------------------------------------------------
// Out-of-memory report

// A 4,096-byte sequential allocator registered as the AI middleware id, with
// 3,000 bytes in use: its statistics are known exactly.
class OutOfMemoryTest : public testing::Test {
protected:
  // With 3,000 of 4,096 bytes taken, 1,096 remain, so the tests ask for 1,536, 2,047, 5,000 and
  // similar amounts to fail for certain. The temporary directory is the first member and so is in
  // place before the manager exists.
  OutOfMemoryTest() : m_sequential(false) {
    EXPECT_TRUE(m_manager.RegisterAllocator(&m_sequential, ALLOCATOR_WAYFIND, "ALLOCATOR_WAYFIND", 4096));
    m_used = m_manager.AllocateMem(3000, ALLOCATOR_WAYFIND, 0, false);
    EXPECT_NE(m_used, nullptr);
  }

  ScopedTempDir m_dir;
  SequentialSubAllocator m_sequential;
  MemoryManager m_manager;
  void* m_used;
};

TEST_F(OutOfMemoryTest, ReportFormsEveryLineAndWritesTheProfile) {
  LogCapture capture;
  EXPECT_EQ(m_manager.AllocateMem(1536, ALLOCATOR_WAYFIND, 16, false), nullptr);
  // The KB figures are rounded to the nearest whole number: 1536 bytes are 1.5 KB and print as 2,
  // 1096 bytes are about 1.07 KB and print as 1. A label and its value are logged by separate
  // calls, so each gets its own "[Memory] " prefix and its own entry in the captured list.
  const std::vector<std::string> expected = {
      "[Memory] \n\nMemory Manager reports out of memory.\n",
      "[Memory] ----------------------------------------------\n",
      "[Memory] Requested Memory: 2 KB (1536 bytes)\n",
      "[Memory] Required Alignment: 16 bytes\n",
      "[Memory] Caller: , Line 0\n",
      "[Memory] Memory Category: Unknown\n",
      "[Memory] Comment: AllocateMem function\n",
      "[Memory] \n",
      "[Memory] SubAllocator: ALLOCATOR_WAYFIND (SequentialSubAllocator)\n",
      "[Memory] \tTotal physical allocator space: 4 KB (4096 bytes)\n",
      "[Memory] \tFree physical allocator space: ",
      "[Memory] 1 KB (1096 bytes)\n",
      "[Memory] \tLargest available block: ",
      "[Memory] 1 KB (1096 bytes)\n",
      "[Memory] \tFree blocks: ",
      "[Memory] Not available for this suballocator.\n",
      "[Memory] \tOccupied blocks: ",
      "[Memory] 1\n",
      "[Memory] \n",
      "[Memory] Memory profile dumped to file MemProf-OutOfMemory.txt\n",
  };
  EXPECT_EQ(capture.Lines(), expected);
  EXPECT_TRUE(m_manager.IsEmergencyReserveReleased());

  // The profile must start with the default allocator's line, but its numbers depend on the system
  // heap, so the comparison ends at "Assigned: ". The temporary region is untouched and therefore
  // entirely free. The sequential allocator has 1096 bytes left, and its -1 matches the "Not
  // available" entry in the log.
  const std::string profile = m_dir.ReadFile(kManagerReportFile);
  EXPECT_EQ(profile.rfind("Allocator stats:\n-------------------\nALLOCATOR_DEFAULT: Assigned: ", 0), 0u) << profile;
  EXPECT_NE(profile.find("\nALLOCATOR_TEMP: Assigned: 524288, Free: 524288, Largest: 524288, #Freeblocks: -1\n"
                         "ALLOCATOR_WAYFIND: Assigned: 4096, Free: 1096, Largest: 1096, #Freeblocks: -1\n"
                         "Allocated outside MemoryManager: 0 in 0 allocations\n\n"
                         "Virtual Memory Fragmentation\n"
                         "---------------------------------------------------\n"),
            std::string::npos)
      << profile;
}

TEST_F(OutOfMemoryTest, ReportHeaderNamesTheEntryPointAndTheCaller) {
  struct Case {
    const char* name;
    void* (*call)(MemoryManager& manager, void* block);
    std::vector<std::string> header;  // lines 3 to 7
  };
  // The request sizes show the rounding again: 5000 bytes print as 5 KB and 100 bytes as 0 KB. Of
  // the three entry points, the reallocation's header is the one that carries the file and line
  // passed in. An alignment of 0, or none at all, is reported as 8 bytes.
  const Case cases[] = {
      {"reallocation",
       [](MemoryManager& manager, void* block) {
         return manager.ReallocateMem(31, "game/caller.cpp", 12, block, 5000, false);
       },
       {"[Memory] Requested Memory: 5 KB (5000 bytes)\n", "[Memory] Required Alignment: 8 bytes\n",
        "[Memory] Caller: game/caller.cpp, Line 12\n", "[Memory] Memory Category: Unknown\n",
        "[Memory] Comment: ReallocateMem function\n"}},
      {"placement",
       [](MemoryManager& manager, void* block) {
         return manager.PlacementAllocateMem(block, 100, 31, "game/caller.cpp", 12, 4);
       },
       {"[Memory] Requested Memory: 0 KB (100 bytes)\n", "[Memory] Required Alignment: 8 bytes\n",
        "[Memory] Caller: Unknown file, Line 0\n", "[Memory] Memory Category: Unknown\n",
        "[Memory] Comment: PlacementAllocateMem function\n"}},
      {"allocation without alignment",
       [](MemoryManager& manager, void*) { return manager.AllocateMem(2047, ALLOCATOR_WAYFIND, 0, false); },
       {"[Memory] Requested Memory: 2 KB (2047 bytes)\n", "[Memory] Required Alignment: 8 bytes\n",
        "[Memory] Caller: , Line 0\n", "[Memory] Memory Category: Unknown\n",
        "[Memory] Comment: AllocateMem function\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture capture;
    EXPECT_EQ(c.call(m_manager, m_used), nullptr);
    // Skips the title and the dashed line at indexes 0 and 1 and takes the next five, from the
    // requested size to the comment. The rest of the report is covered by the test above.
    EXPECT_EQ(Slice(capture.Lines(), 2, 5), c.header);
    EXPECT_EQ(m_sequential.GetLiveAllocationCount(), 1);  // the block survives a failed reallocation
  }
}

// The default and temporary requests take a path of their own to malloc and
// to the calling thread's heap; a failure there is reported once, naming the
// allocator of the id, and counts no block.
TEST(MemoryManagerTest, FailedDefaultAndTemporaryRequestsAreReportedOnce) {
  ScopedTempDir dir;
  MemoryManager manager;
  std::vector<std::unique_ptr<FirstFitSubAllocator>> heaps;
  PerThreadSubAllocator perThread;
  for (int i = 0; i < kThreadHeapSlotCount; ++i) {
    heaps.emplace_back(new FirstFitSubAllocator(false));
    ASSERT_TRUE(perThread.AddHeap(heaps.back().get(), 4096));
  }
  manager.UnregisterAllocator(ALLOCATOR_TEMP);
  ASSERT_TRUE(manager.RegisterAllocator(&perThread, ALLOCATOR_TEMP, "ALLOCATOR_TEMP",
                                        static_cast<int32_t>(perThread.GetTotalHeapSize())));
  struct Case {
    int id;
    int32_t size;
    const char* allocatorLine;
  };
  // A size of -1 must be refused by the default allocator, and 8000 bytes cannot fit into a thread
  // heap of 4,096. Both calls use quiet = false and alignment 0, so a report is due for each.
  const Case cases[] = {
      {ALLOCATOR_DEFAULT, -1, "[Memory] SubAllocator: ALLOCATOR_DEFAULT (SystemSubAllocator)\n"},
      {ALLOCATOR_TEMP, 8000, "[Memory] SubAllocator: ALLOCATOR_TEMP (PerThreadSubAllocator)\n"},
  };
  std::thread([&] {
    // The work is done on a thread with a slot so that the temporary request reaches a real heap
    // and fails there, instead of being served by the default allocator as for a thread without
    // one. A failed assertion in here leaves the lambda, not the whole test.
    ASSERT_GE(AcquireThreadHeapSlot(), 1);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.allocatorLine);
      LogCapture capture;
      EXPECT_EQ(manager.AllocateMem(c.size, c.id, 0, false), nullptr);
      const std::vector<std::string> lines = capture.Lines();
      // Counting exact lines catches a report made twice, for example once by the shortcut and
      // again by a general path it falls back to. The allocator line must also name the allocator
      // registered for the id, not the single heap that ran out.
      EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(c.allocatorLine)), 1);
      EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("[Memory] Comment: AllocateMem function\n")), 1);
      EXPECT_EQ(manager.GetAllocator(c.id)->GetLiveAllocationCount() + perThread.GetOccupiedBlockCount(), 0);
    }
    ReleaseThreadHeapSlot();
  }).join();
  // Releasing null must be accepted and must not lower the live count, which would otherwise show
  // -1 below.
  manager.FreeMem(nullptr, false);
  EXPECT_EQ(manager.GetAllocator(ALLOCATOR_DEFAULT)->GetLiveAllocationCount(), 0);
  manager.UnregisterAllocator(ALLOCATOR_TEMP);
}

TEST_F(OutOfMemoryTest, QuietFailureIsSilentOnlyWhenTheReportFlagIsOff) {
  struct Case {
    bool reportFlag;
    bool quiet;
    bool reported;
  };
  // The four combinations come down to one rule: a failure is reported when the allocator's report
  // flag is on or the call is not quiet. Just the last row, with the flag off and a quiet call,
  // stays silent.
  const Case cases[] = {{true, false, true}, {true, true, true}, {false, false, true}, {false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "report flag " << c.reportFlag << ", quiet " << c.quiet);
    // Directory and manager are new for each case. The emergency reserve is released once per
    // manager and the profile file stays on disk, so sharing either would let a reported case
    // decide the result of the silent one.
    ScopedTempDir dir;
    MemoryManager manager;
    SequentialSubAllocator allocator(false);
    ASSERT_TRUE(manager.RegisterAllocator(&allocator, ALLOCATOR_PHYSX_LARGE, "ALLOCATOR_PHYSX_LARGE", 256));
    allocator.SetReportFlag(c.reportFlag);
    LogCapture capture;
    EXPECT_EQ(manager.AllocateMem(1024, ALLOCATOR_PHYSX_LARGE, 0, c.quiet), nullptr);
    EXPECT_EQ(!capture.Lines().empty(), c.reported);
    EXPECT_EQ(dir.Exists(kManagerReportFile), c.reported);
    EXPECT_EQ(manager.IsEmergencyReserveReleased(), c.reported);
    manager.UnregisterAllocator(ALLOCATOR_PHYSX_LARGE);  // before the allocator goes out of scope
  }
}

TEST_F(OutOfMemoryTest, EmergencyReserveIsReleasedOnce) {
  // 5000 bytes exceed the whole 4096-byte region, so both requests fail whatever else is in use.
  // After the second, the last log line shows that a full report is still written when the reserve
  // is already gone.
  EXPECT_EQ(m_manager.AllocateMem(5000, ALLOCATOR_WAYFIND, 0, false), nullptr);
  EXPECT_TRUE(m_manager.IsEmergencyReserveReleased());
  // A second report and the destructor must not release it again (ASan
  // reports a double free).
  LogCapture capture;
  EXPECT_EQ(m_manager.AllocateMem(5000, ALLOCATOR_WAYFIND, 0, false), nullptr);
  EXPECT_TRUE(m_manager.IsEmergencyReserveReleased());
  EXPECT_EQ(capture.Lines().back(), "[Memory] Memory profile dumped to file MemProf-OutOfMemory.txt\n");
}

TEST_F(OutOfMemoryTest, EmptyIdIsReportedAsNotRegistered) {
  // One valid id without an allocator, one just past the table and one negative. The calls are
  // quiet but still reported, since there is no allocator whose report flag could silence them.
  // The valid id keeps its name in the report, the two others become ALLOCATOR_UNKNOWN.
  for (int id : {static_cast<int>(ALLOCATOR_PHYSICAL), static_cast<int>(ALLOCATOR_COUNT), -1}) {
    SCOPED_TRACE(id);
    LogCapture capture;
    EXPECT_EQ(m_manager.AllocateMem(64, id, 0, true), nullptr);
    const std::vector<std::string> lines = capture.Lines();
    const std::string name = id == ALLOCATOR_PHYSICAL ? "ALLOCATOR_PHYSICAL" : "ALLOCATOR_UNKNOWN";
    const std::vector<std::string> tail = {
        "[Memory] \n",
        "[Memory] SubAllocator: " + name + " (not registered)\n",
        "[Memory] \n",
        "[Memory] Memory profile dumped to file MemProf-OutOfMemory.txt\n",
    };
    // The 11 lines are the seven of the header, at indexes 0 to 6, and the four of the tail, at 7
    // to 10. With no allocator there are no space or block statistics in between.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[6], "[Memory] Comment: AllocateMem function\n");
    EXPECT_EQ(Slice(lines, 7, 4), tail);
  }
}

// ---------------------------------------------------------------------------
// Set-up

TEST(MemoryManagerSetUpTest, PcSettingsBuildTheAllocatorTable) {
  MemorySettings settings;
  settings.Read(true, PcKeys());
  EXPECT_EQ(settings.defragmentingTableSize, 65534);
  EXPECT_EQ(settings.gfxBlock, 0);  // not in the section: the default stays
  EXPECT_TRUE(settings.useAssetBlocks);

  ScopedTempDir dir;
  MemoryManager manager;
  // The region address has to be read before the set-up, because afterwards the same id returns
  // the new region. The capture is also created after the manager, so the constructor's two lines
  // are not mixed with the set-up's.
  void* startUpTemp = manager.GetReservedBlock(ALLOCATOR_TEMP);
  LogCapture capture;
  manager.SetUpAllocators(settings);
  EXPECT_EQ(manager.GetSettings().sceneNodeBlock, 26214400);

  struct Expected {
    int id;
    int32_t size;
    const char* className;
    bool lock;
    bool report;
  };
  // Two sizes are not taken straight from the keys. The temporary size is 786432 for the first
  // heap plus 13 times 131072, which gives 2490368. The list-type size is 131072 slots of 16
  // bytes, which gives 2097152, so its key counts slots and not bytes.
  const Expected table[] = {
      {ALLOCATOR_MOVIEPLAYER, 6451200, "Unknown", false, true},
      {ALLOCATOR_TEMP, 2490368, "PerThreadSubAllocator", false, true},
      {ALLOCATOR_DEFRAGMENTING, 7340032, "Unknown", false, false},
      {ALLOCATOR_PHYSX_NORMAL, 12582912, "Unknown", true, false},
      {ALLOCATOR_PHYSX_LARGE, 17825792, "Unknown", true, false},
      {ALLOCATOR_PHYSX_CLOTH, 1048576, "Unknown", true, false},
      {ALLOCATOR_WAYFIND, 12582912, "Unknown", true, true},
      {ALLOCATOR_SCENENODES, 26214400, "Unknown", false, true},
      {ALLOCATOR_LISTTYPE_STRUCTS, 2097152, "PoolSubAllocator", false, true},
      {ALLOCATOR_ASSET_BLOCK, 536870912, "BlockSubAllocator", true, true},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(GetAllocatorIdName(e.id));
    SubAllocator* allocator = manager.GetAllocator(e.id);
    ASSERT_NE(allocator, nullptr);
    EXPECT_STREQ(allocator->GetName(), GetAllocatorIdName(e.id));
    EXPECT_EQ(allocator->GetId(), e.id);
    EXPECT_EQ(allocator->GetRegionSize(), e.size);
    EXPECT_STREQ(allocator->GetClassName(), e.className);
    EXPECT_EQ(allocator->GetLockFlag(), e.lock);
    EXPECT_EQ(allocator->GetReportFlag(), e.report);
    EXPECT_EQ(manager.FindAllocator(manager.GetReservedBlock(e.id)), allocator);
  }
  // PhysicalBlock is 0.
  EXPECT_EQ(manager.GetAllocator(ALLOCATOR_PHYSICAL), nullptr);
  EXPECT_NE(manager.GetReservedBlock(ALLOCATOR_TEMP), startUpTemp);

  // Fourteen first-fit heaps: the first thread's 768 KB, then 13 of 128 KB.
  PerThreadSubAllocator* perThread = static_cast<PerThreadSubAllocator*>(manager.GetAllocator(ALLOCATOR_TEMP));
  ASSERT_EQ(perThread->GetHeapCount(), 14);
  for (int i = 0; i < 14; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(perThread->GetHeap(i)->GetClassName(), "FirstFitSubAllocator");
    EXPECT_EQ(perThread->GetHeap(i)->GetRegionSize(), i == 0 ? 786432 : 131072);
    // Each heap object starts a cache line of its own: the threads that own
    // neighbouring heaps write their locks and counters independently.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(perThread->GetHeap(i)) % 64, 0u);
  }
  EXPECT_EQ(perThread->GetTotalHeapSize(), 2490368);

  // Only the defragmenting heap has a handle allocator, with the configured
  // number of handles, and it is found by its entries' addresses.
  for (int id = 0; id < ALLOCATOR_COUNT; ++id) {
    if (id != ALLOCATOR_DEFRAGMENTING) {
      EXPECT_EQ(manager.GetIndirectionAllocator(id), nullptr) << id;
    }
  }
  IndirectionAllocator* handles = manager.GetIndirectionAllocator(ALLOCATOR_DEFRAGMENTING);
  ASSERT_NE(handles, nullptr);
  EXPECT_NE(dynamic_cast<DefragmentingAllocator*>(handles), nullptr);
  EXPECT_EQ(handles->GetHeap(), manager.GetAllocator(ALLOCATOR_DEFRAGMENTING));
  EXPECT_EQ(handles->GetTableSize(), 65534);
  EXPECT_FALSE(handles->GetLockFlag());
  // The table has 65534 entries, so 65533 is the last valid index, and an entry's address must
  // lead back to the allocator that owns the table. The first handle taken is that same last
  // index, which would differ if an entry were already in use.
  EXPECT_EQ(manager.FindIndirectionAllocator(handles->GetTable() + 65533), handles);
  const uint32_t handle = handles->AllocateHandle(100, 67, "game/caller.cpp", 12, 0, true);
  EXPECT_EQ(handle, 65533u);  // the heap was reset when it was registered
  EXPECT_EQ(manager.FindAllocator(handles->GetBlock(handle)), manager.GetAllocator(ALLOCATOR_DEFRAGMENTING));
  handles->FreeHandle(handle);

  PoolSubAllocator* pool = static_cast<PoolSubAllocator*>(manager.GetAllocator(ALLOCATOR_LISTTYPE_STRUCTS));
  EXPECT_EQ(pool->GetSlotSize(), 16);
  EXPECT_EQ(pool->GetSlotCount(), 131072);

  // One line per registered id, in id order. An allocator with a region of
  // its own reports its free bytes exactly; one backed by the system heap
  // reports the process's free address space at the moment of the line,
  // which anything mapping memory afterwards changes (as this mapping does),
  // so only that line's form is checked.
  void* elsewhere = mmap(nullptr, 64 << 20, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(elsewhere, MAP_FAILED);
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 11u);
  // Id 9 is missing from the list because the physical heap's size is 0 and nothing is registered
  // there. The index into this array is also the index of the log line, so the last line, index
  // 10, belongs to id 11.
  const int order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11};
  int systemBacked = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    SubAllocator* allocator = manager.GetAllocator(order[i]);
    const std::string prefix = std::string("[") + GetAllocatorIdName(order[i]) + "]:";
    // The temporary heap answers for the calling thread's heap, which is the
    // system heap for a thread without a heap slot, like this one.
    PerThreadSubAllocator* perThreadHeap = dynamic_cast<PerThreadSubAllocator*>(allocator);
    SubAllocator* answering = perThreadHeap != nullptr ? perThreadHeap->GetCurrentHeap() : allocator;
    if (dynamic_cast<SystemSubAllocator*>(answering) != nullptr) {
      ++systemBacked;
      double megabytes = 0.0;
      char unit[4] = {};
      int used = 0;
      ASSERT_EQ(lines[i].compare(0, prefix.size(), prefix), 0) << lines[i];
      // The scan set accepts up to three of the characters M, B and newline, which with the
      // terminating null fills unit. %n stores how many characters were read but does not count as
      // a conversion, so success is 2. Comparing used with the line length then proves that
      // nothing follows the newline.
      ASSERT_EQ(sscanf(lines[i].c_str() + prefix.size(), "%lf%3[MB\n]%n", &megabytes, unit, &used), 2) << lines[i];
      EXPECT_STREQ(unit, "MB\n");
      EXPECT_EQ(prefix.size() + static_cast<size_t>(used), lines[i].size()) << lines[i];
      const size_t dot = lines[i].find('.');
      // From the point to the end there are six characters: the point, two decimals and "MB" with
      // its newline. For "12.34MB\n" the point is at index 2 and the length is 8.
      EXPECT_EQ(dot + 6, lines[i].size()) << "two decimals: " << lines[i];
      EXPECT_GT(megabytes, 0.0);
      continue;
    }
    char expected[128];
    // The free bytes are read now but must equal those logged during the set-up. This works
    // because the handle taken from the defragmenting heap above has been freed again; a block
    // left live in one of these heaps could make its line differ.
    snprintf(expected, sizeof(expected), "%s%.2fMB\n", prefix.c_str(),
             static_cast<double>(allocator->GetFreeBytes()) / 1048576.0);
    EXPECT_EQ(lines[i], expected);
  }
  EXPECT_EQ(systemBacked, 2) << "ALLOCATOR_DEFAULT, and ALLOCATOR_TEMP for this thread, are the system heap";
  munmap(elsewhere, 64 << 20);
  // 1.50 MB is half a megabyte less than the 2 MB region, which comes to 4 bytes for each of the
  // 131072 slots.
  EXPECT_EQ(lines[10], "[ALLOCATOR_LISTTYPE_STRUCTS]:1.50MB\n");

  // The temporary heap serves blocks from the calling thread's heap.
  ASSERT_EQ(ClaimMainThreadHeapSlot(), 0);
  void* temp = manager.AllocateMem(1000, ALLOCATOR_TEMP, 0, false);
  ReleaseThreadHeapSlot();
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(manager.FindAllocator(temp), manager.GetAllocator(ALLOCATOR_TEMP));
  EXPECT_EQ(perThread->FindHeap(temp), perThread->GetHeap(0));
  manager.FreeMem(temp, false);

  // A quiet failure of a PhysX heap writes nothing at all.
  capture.Clear();
  // 13 MB cannot fit into the 12 MB region. The PhysX heaps have their report flag off, and the
  // call is quiet, so this is the silent combination. The capture is cleared first because it
  // still holds the set-up lines.
  EXPECT_EQ(manager.AllocateMem(13 * 1048576, ALLOCATOR_PHYSX_NORMAL, 0, true), nullptr);
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_FALSE(dir.Exists(kManagerReportFile));
  EXPECT_FALSE(manager.IsEmergencyReserveReleased());

  // A second set-up changes nothing.
  SubAllocator* movie = manager.GetAllocator(ALLOCATOR_MOVIEPLAYER);
  MemorySettings other;
  other.moviePlayerBlock = 1048576;
  other.physicalBlock = 1048576;
  // The second settings differ in two ways that would show: a smaller movie heap and a physical
  // heap where there was none. The allocator, its size, the empty physical id and the stored
  // settings must all stay as they were, and nothing may be logged.
  manager.SetUpAllocators(other);
  EXPECT_EQ(manager.GetAllocator(ALLOCATOR_MOVIEPLAYER), movie);
  EXPECT_EQ(movie->GetRegionSize(), 6451200);
  EXPECT_EQ(manager.GetAllocator(ALLOCATOR_PHYSICAL), nullptr);
  EXPECT_EQ(manager.GetSettings().moviePlayerBlock, 6451200);
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(MemoryManagerSetUpTest, AssetBlockIdStaysEmptyWithoutAssetBlocks) {
  MemorySettings settings;
  // The keys still contain a 512 MB AssetBlock, so it is the first argument, false here, that
  // keeps the asset heap from being built. The two checks after it show that the other heaps are
  // set up as usual.
  settings.Read(false, PcKeys());
  MemoryManager manager;
  manager.SetUpAllocators(settings);
  EXPECT_EQ(manager.GetAllocator(ALLOCATOR_ASSET_BLOCK), nullptr);
  EXPECT_NE(manager.GetAllocator(ALLOCATOR_SCENENODES), nullptr);
  EXPECT_NE(manager.GetIndirectionAllocator(ALLOCATOR_DEFRAGMENTING), nullptr);
}

TEST(MemoryManagerSetUpTest, StartUpTemporaryBlocksStayValidAcrossTheSetUp) {
  MemorySettings settings;
  settings.Read(false, PcKeys());
  MemoryManager manager;
  SubAllocator* startUp = manager.GetAllocator(ALLOCATOR_TEMP);
  char* early = static_cast<char*>(manager.AllocateMem(64, ALLOCATOR_TEMP, 0, false));
  ASSERT_NE(early, nullptr);
  std::memset(early, 'x', 64);
  // Taken before the set-up, since the id then refers to the new region. Looking up both this
  // start address and the early block shows that the region as a whole is still mapped to the old
  // allocator.
  const uintptr_t regionStart = reinterpret_cast<uintptr_t>(manager.GetReservedBlock(ALLOCATOR_TEMP));

  LogCapture capture;
  manager.SetUpAllocators(settings);

  // The new temporary allocator serves the id, but the early block is still
  // mapped, untouched and owned by the allocator that handed it out.
  EXPECT_NE(manager.GetAllocator(ALLOCATOR_TEMP), startUp);
  EXPECT_EQ(manager.FindAllocator(early), startUp);
  EXPECT_EQ(manager.FindAllocator(reinterpret_cast<void*>(regionStart)), startUp);
  EXPECT_EQ(early[0], 'x');
  EXPECT_EQ(early[63], 'x');
  EXPECT_NE(capture.Text().find("start-up blocks are still live"), std::string::npos);
  // The old temporary region stays in the table beside the new ones although its id now belongs to
  // another allocator. Lookups need the starts in ascending order, so the extra entry must be
  // sorted in like the rest; equal starts are allowed because the empty ids share 0.
  for (int i = 1; i < manager.GetRegionCount(); ++i) {
    EXPECT_LE(manager.GetRegion(i - 1).start, manager.GetRegion(i).start);
  }

  // The block is released after its allocator has lost the id, so it must be routed by address.
  // The count is then read through the old pointer, which requires that the allocator object still
  // exists once its last block is gone.
  manager.FreeMem(early, false);
  EXPECT_EQ(startUp->GetLiveAllocationCount(), 0);
}

TEST(MemoryManagerSetUpTest, StartUpRegionIsHandedBackWhenNothingIsLive) {
  MemorySettings settings;
  settings.Read(false, PcKeys());
  MemoryManager manager;
  SubAllocator* startUp = manager.GetAllocator(ALLOCATOR_TEMP);
  void* regionStart = manager.GetReservedBlock(ALLOCATOR_TEMP);
  manager.SetUpAllocators(settings);
  // Once the region is handed back, its addresses may be used again by one of the new regions. The
  // test therefore rules out the old allocator instead of expecting the default one. The saved
  // pointer is compared but not dereferenced.
  EXPECT_NE(manager.FindAllocator(regionStart), startUp);
}

TEST(MemoryManagerSetUpTest, ReadTakesOnlyTheKeysPresent) {
  MemorySettings settings;
  // Of the three keys, two are known and replace their defaults, and the unknown one has no
  // effect. The values checked further down are the defaults of fields whose keys are absent.
  settings.Read(false, MapKeySource({{"WayfindBlock", 4096}, {"GfxBlock", 8192}, {"unknown", 1}}));
  EXPECT_EQ(settings.wayfindBlock, 4096);
  EXPECT_EQ(settings.gfxBlock, 8192);
  EXPECT_EQ(settings.moviePlayerBlock, 10485760);
  EXPECT_EQ(settings.physXBlockCloth, 870400);
  EXPECT_EQ(settings.listTypeStructPoolSize, 40000);
  EXPECT_EQ(settings.tempBlock, 524288);
  EXPECT_EQ(settings.platformKind, 1);
  EXPECT_FALSE(settings.useAssetBlocks);
}

// ---------------------------------------------------------------------------
// Address-space fragmentation

class StringWriter : public ReportWriter {
public:
  // Collects the pieces in one string, so the tests can search across separate writes and count
  // lines. The return value is the number of characters taken, which means that a write always
  // counts as complete.
  int WriteString(const char* text) override {
    text_ += text;
    return static_cast<int>(strlen(text));
  }
  std::string text_;
};

TEST(FragmentationTest, FreeRegionOf64KBLandsInTheRowsOf64To128KB) {
  FreeRegionHistogram histogram;
  // bySize is indexed by the power of two at or below the size: 65536 is 2^16, 69632 still falls
  // below 2^17, and 1048576 is 2^20. small is indexed by whole units of 64 KB, so the first two
  // regions share index 1. The third would need index 16, one past its 16 rows.
  histogram.Add(0x7f0000010000, 65536);
  histogram.Add(0x7f0000021000, 65536 + 4096);  // same buckets, not on a 64 KB boundary
  histogram.Add(0x7f0000100000, 1048576);       // too large for the 64 KB table
  EXPECT_EQ(histogram.bySize[16], 2);
  EXPECT_EQ(histogram.bySize[20], 1);
  EXPECT_EQ(histogram.small[1], 2);
  // 0x7f0000010000 is a multiple of 0x10000, while 0x7f0000021000 leaves a remainder of 0x1000, so
  // one of the two regions counts as aligned.
  EXPECT_EQ(histogram.smallAligned[1], 1);
  EXPECT_EQ(histogram.smallBytes[1], 65536u * 2 + 4096);

  StringWriter writer;
  WriteFreeRegionHistogram(writer, histogram);
  // The two regions add up to 135168 bytes, which is 0.1289 MB and prints as 0.129. The same size
  // label also appears in the power-of-two table, there without the aligned count and the total,
  // so the two searches cannot match the same row.
  EXPECT_NE(writer.text_.find("[  64KB -  128KB[ :     2 (    1 aligned) 0.129MB\n"), std::string::npos);
  EXPECT_NE(writer.text_.find("[  64KB -  128KB[ :     2\n"), std::string::npos);
  EXPECT_NE(writer.text_.find("[   1MB -    2MB[ :     1\n"), std::string::npos);
}

TEST(FragmentationTest, RowsAbove2GBAppearOnlyWhenCounted) {
  FreeRegionHistogram histogram;
  // 2^45 bytes are 2^25 MB, which gives the 33554432MB label checked below. Rows up to k = 30 are
  // printed even when they are zero; above that a row needs a count, so the 2048MB row is missing
  // although a larger one is present.
  histogram.Add(0x10000, uint64_t(1) << 45);  // a free range of 32 TB
  StringWriter writer;
  WriteFreeRegionHistogram(writer, histogram);
  const std::string& text = writer.text_;
  const std::string dashes = "---------------------------------------------------\n";
  EXPECT_EQ(text.rfind("Virtual Memory Fragmentation\n" + dashes + "[   0KB -   64KB[ :     0 (    0 aligned) 0.000MB\n",
                       0),
            0u);
  EXPECT_NE(text.find("[   1B -    2B[ :     0\n"), std::string::npos);
  EXPECT_NE(text.find("[1024MB - 2048MB[ :     0\n"), std::string::npos);  // k = 30, always printed
  EXPECT_EQ(text.find("[2048MB - 4096MB["), std::string::npos);
  EXPECT_NE(text.find("[33554432MB - 67108864MB[ :     1\n" + dashes), std::string::npos);
  // 16 bucket rows, 31 power rows, the extra row, the title and 3 dashed lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 16 + 31 + 1 + 1 + 3);
}

// ---------------------------------------------------------------------------
// Program-wide entry points

TEST(MemoryEntryPointsTest, TrackedBlocksGoToTheirIdAndBackToTheirOwner) {
  MemoryManager& manager = MemoryManager::Get();
  SubAllocator* temp = manager.GetAllocator(ALLOCATOR_TEMP);
  ASSERT_NE(temp, nullptr);
  // This manager is shared by the whole process, so other code may hold temporary blocks already.
  // The test compares with the count found at the start instead of expecting 0.
  const int32_t tempLive = temp->GetLiveAllocationCount();
  void* block = TrackedAlloc(31, "game/caller.cpp", 12, ALLOCATOR_TEMP, 24);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(manager.FindAllocator(block), temp);
  EXPECT_EQ(temp->GetLiveAllocationCount(), tempLive + 1);
  FreeMem(block);
  EXPECT_EQ(temp->GetLiveAllocationCount(), tempLive);

  void* aligned = TrackedAllocAligned(31, "game/caller.cpp", 12, ALLOCATOR_DEFAULT, 100, 256);
  ASSERT_NE(aligned, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 256, 0u);
  FreeAlignedMem(aligned);

  // One function covers three cases: null with a size allocates, a block with a size grows it and
  // keeps the text, and size 0 frees it and returns null. The last call is thus also the clean-up
  // for this block.
  char* grown = static_cast<char*>(ReallocMayFail(nullptr, 8));
  ASSERT_NE(grown, nullptr);
  strcpy(grown, "seven");
  grown = static_cast<char*>(ReallocMayFail(grown, 1000));
  ASSERT_NE(grown, nullptr);
  EXPECT_STREQ(grown, "seven");
  EXPECT_EQ(ReallocMayFail(grown, 0), nullptr);
}

TEST(MemoryEntryPointsTest, OverAlignedNewIsAlignedAndDeleteMatchesIt) {
  // The alignment is above what plain new guarantees, so the compiler picks the overloads that
  // take an alignment, for new and delete alike. 200 bytes are padded to 256, the next multiple of
  // 128, so the array of three needs 768 bytes, all of which the memset writes.
  struct alignas(128) Wide {
    char bytes[200];
  };
  Wide* one = new Wide;
  Wide* many = new Wide[3];
  EXPECT_EQ(reinterpret_cast<uintptr_t>(one) % 128, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(many) % 128, 0u);
  memset(many, 0, sizeof(Wide) * 3);
  delete one;
  delete[] many;
  Wide* maybe = new (std::nothrow) Wide;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(maybe) % 128, 0u);
  delete maybe;
}

TEST(MemoryEntryPointsTest, RequestsBeyondThirtyTwoBitsFail) {
  // 2^40 does not fit the 32-bit sizes the manager works with. Its low 32 bits are all zero, so a
  // plain truncation would turn it into a request for 0 bytes that might succeed. The size must be
  // refused before it is narrowed.
  const size_t huge = size_t(1) << 40;
  EXPECT_EQ(MallocMayFail(huge), nullptr);
  EXPECT_EQ(TrackedNew(huge, 31, "game/caller.cpp", 12, ALLOCATOR_DEFAULT), nullptr);
  EXPECT_EQ(ReallocMayFail(nullptr, huge), nullptr);
  EXPECT_EQ(operator new[](huge, std::nothrow), nullptr);
}

TEST(MemoryEntryPointsDeathTest, PlainNewEndsTheProcessInsteadOfReturningNull) {
  // The statement runs in a child process, which must end with this text on its error output. If
  // operator new returned at all, even null, the block would finish normally and the test would
  // fail. The number in the message is 2^40, the full size before any narrowing.
  EXPECT_DEATH(
      {
        void* block = operator new(size_t(1) << 40);
        operator delete(block);
      },
      "Out of memory: operator new could not allocate 1099511627776 bytes");
}

}  // namespace
