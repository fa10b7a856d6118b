/*
 * Tests the Win32-style virtual memory calls: reserving, committing, decommitting and releasing
 * with VirtualAlloc and VirtualFree, and the picture that VirtualQuery, WalkFreeRegions,
 * GlobalMemoryStatusEx and GetSystemInfo give of the address space. The usual pattern is to change
 * a reservation and then ask through Query how its pages are now reported. Pages move between
 * free, reserved and committed, and a region in a report covers neighbouring pages of one
 * allocation in the same state. Sizes are mostly written as multiples of Page(), so the tests
 * don't assume one page size. Two more tests are built when VELMAR_ASAN is set and check that
 * freed ranges lose their AddressSanitizer poison.
 */
#include "platform/win32/memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/win32/sanitizers.h"
#if VELMAR_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Lowest and highest application address that GetSystemInfo must report. kMax is inclusive: kMax +
// 1 is 2^47, the first address that VirtualQuery refuses.
const uintptr_t kMin = 0x10000;
const uintptr_t kMax = 0x7FFFFFFFFFFF;

uintptr_t Page() { return static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)); }

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

char* At(void* base, uintptr_t offset) { return static_cast<char*>(base) + offset; }

// Queries one address and expects success; tests of failing queries call VirtualQuery directly.
// The record is filled with 0xCD first, so a field that VirtualQuery leaves unset shows up as
// garbage and not as a plausible zero.
MEMORY_BASIC_INFORMATION Query(const void* address) {
  MEMORY_BASIC_INFORMATION info;
  std::memset(&info, 0xCD, sizeof(info));
  EXPECT_EQ(sizeof(info), VirtualQuery(address, &info, sizeof(info)));
  return info;
}

TEST(VirtualAlloc, ReservedAndCommittedRangeCanBeWrittenAndRead) {
  const SIZE_T size = 1 << 20;
  char* block = static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(0u, Address(block) % 65536) << "reservations start on the allocation granularity";
  // Sampling every 997th byte touches each page and different offsets within the pages, without a
  // million separate checks.
  for (SIZE_T i = 0; i < size; i += 997) EXPECT_EQ(0, block[i]) << "fresh pages read as zero";
  // The factor 7 is odd, so the pattern runs through all 256 byte values before it repeats.
  for (SIZE_T i = 0; i < size; ++i) block[i] = static_cast<char>(i * 7 + 3);
  for (SIZE_T i = 0; i < size; ++i) {
    // Stops at the first wrong byte; an EXPECT here could print a million failures.
    if (block[i] != static_cast<char>(i * 7 + 3)) FAIL() << "byte " << i;
  }
  EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
}

TEST(VirtualAlloc, ReserveThenCommitMakesPagesWritable) {
  const uintptr_t page = Page();
  void* base = VirtualAlloc(nullptr, 16 * page, MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(nullptr, base);

  MEMORY_BASIC_INFORMATION info = Query(base);
  EXPECT_EQ(base, info.BaseAddress);
  EXPECT_EQ(16 * page, info.RegionSize);
  EXPECT_EQ(MEM_RESERVE, info.State);
  // Protect describes the pages as they are now. Until they are committed they are inaccessible,
  // whatever protection the reservation asked for.
  EXPECT_EQ(PAGE_NOACCESS, info.Protect);

  // Commit pages 4-7 through an address inside page 4: the start rounds down.
  void* committed = VirtualAlloc(At(base, 4 * page + 100), 4 * page - 100, MEM_COMMIT, PAGE_READWRITE);
  // With pages of 4096 bytes the request runs from 16484 for 16284 bytes and ends at 32768,
  // exactly the end of page 7. The result is the rounded start of page 4, not the address passed
  // in.
  ASSERT_EQ(At(base, 4 * page), committed);
  std::memset(committed, 0x5A, 4 * page);
  EXPECT_EQ(0x5A, *At(base, 8 * page - 1));

  // Asking about page 5 reports the region from page 4: the base goes back to where the run of
  // equal pages starts.
  info = Query(At(base, 5 * page));
  EXPECT_EQ(At(base, 4 * page), info.BaseAddress);
  EXPECT_EQ(4 * page, info.RegionSize);
  EXPECT_EQ(MEM_COMMIT, info.State);
  EXPECT_EQ(PAGE_READWRITE, info.Protect);
  EXPECT_EQ(base, info.AllocationBase);
  EXPECT_EQ(MEM_PRIVATE, info.Type);

  // The commit has split the reservation into three regions: pages 0-3 reserved, 4-7 committed and
  // 8-15 reserved. AllocationBase still names the start of the whole reservation.
  info = Query(base);
  EXPECT_EQ(base, info.BaseAddress);
  EXPECT_EQ(4 * page, info.RegionSize);
  EXPECT_EQ(MEM_RESERVE, info.State);

  info = Query(At(base, 8 * page));
  EXPECT_EQ(At(base, 8 * page), info.BaseAddress);
  EXPECT_EQ(8 * page, info.RegionSize);
  EXPECT_EQ(MEM_RESERVE, info.State);
  EXPECT_EQ(base, info.AllocationBase);

  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(VirtualAllocDeathTest, ReservedPagesAreInaccessible) {
  // In this style the child process starts the test program afresh and runs this test up to the
  // fatal statement, which avoids forking a process that may have several threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char* base = static_cast<char*>(VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(nullptr, base);
  // volatile keeps the compiler from dropping a write whose result nobody uses.
  EXPECT_DEATH(*reinterpret_cast<volatile char*>(base) = 1, "");
  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(VirtualAlloc, CommitAloneWithoutAddressReservesAndCommits) {
  char* block = static_cast<char*>(VirtualAlloc(nullptr, 3 * Page(), MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(nullptr, block);
  block[0] = 1;
  // The last byte of the third page shows that the whole size was committed, not just the first
  // page.
  block[3 * Page() - 1] = 2;
  EXPECT_EQ(MEM_COMMIT, Query(block).State);
  EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
}

TEST(VirtualAlloc, CommitOutsideAnyReservationFails) {
  char local[64];
  // Stack memory is mapped but was not reserved through VirtualAlloc, so there is nothing to
  // commit into.
  EXPECT_EQ(nullptr, VirtualAlloc(local, sizeof(local), MEM_COMMIT, PAGE_READWRITE));
}

TEST(VirtualAlloc, CommitPastTheEndOfTheReservationFails) {
  const uintptr_t page = Page();
  void* base = VirtualAlloc(nullptr, 4 * page, MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(nullptr, base);
  // The request covers pages 2-5 of a reservation that ends after page 3. It fails as a whole:
  // pages 2 and 3 must not end up committed.
  EXPECT_EQ(nullptr, VirtualAlloc(At(base, 2 * page), 4 * page, MEM_COMMIT, PAGE_READWRITE));
  EXPECT_EQ(MEM_RESERVE, Query(At(base, 2 * page)).State);
  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(VirtualAlloc, RejectsZeroSizeAndUnknownRequests) {
  EXPECT_EQ(nullptr, VirtualAlloc(nullptr, 0, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  EXPECT_EQ(nullptr, VirtualAlloc(nullptr, 4096, 0, PAGE_READWRITE));
  // The size and the allocation type are valid here, so the unknown protection value is the sole
  // reason to refuse.
  EXPECT_EQ(nullptr, VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, 0x12345u));
}

TEST(VirtualAlloc, ReservationAtAGivenAddress) {
  // Find a free address by reserving and releasing, then ask for it again.
  void* probe = VirtualAlloc(nullptr, 1 << 20, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(nullptr, probe);
  ASSERT_TRUE(VirtualFree(probe, 0, MEM_RELEASE));
  char* again = static_cast<char*>(VirtualAlloc(probe, 1 << 20, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  // A given address is a demand, not a hint: the block must start exactly there.
  ASSERT_EQ(probe, again);
  again[12345] = 7;
  // The range is taken now: a second reservation there fails.
  EXPECT_EQ(nullptr, VirtualAlloc(probe, 65536, MEM_RESERVE, PAGE_READWRITE));
  // Releasing through again also shows that the refused second reservation left the first one
  // intact.
  EXPECT_TRUE(VirtualFree(again, 0, MEM_RELEASE));
}

TEST(VirtualFree, ReleaseNeedsTheBaseAndSizeZero) {
  char* block = static_cast<char*>(VirtualAlloc(nullptr, 8 * Page(), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(nullptr, block);
  // Even the exact size is refused: MEM_RELEASE gives back a whole reservation, named by its base
  // and size 0.
  EXPECT_FALSE(VirtualFree(block, 8 * Page(), MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(block + Page(), 0, MEM_RELEASE));
  // Release and decommit exclude each other in one call.
  EXPECT_FALSE(VirtualFree(block, 0, MEM_RELEASE | MEM_DECOMMIT));
  EXPECT_EQ(MEM_COMMIT, Query(block).State) << "failed calls leave the mapping alone";
  EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(block, 0, MEM_RELEASE)) << "a reservation is released once";
}

TEST(VirtualFree, DecommitReturnsPagesThatReadAsZeroWhenCommittedAgain) {
  const uintptr_t page = Page();
  char* block = static_cast<char*>(VirtualAlloc(nullptr, 8 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(nullptr, block);
  std::memset(block, 0x77, 8 * page);

  // Takes pages 2-4 out of eight committed ones.
  ASSERT_TRUE(VirtualFree(block + 2 * page, 3 * page, MEM_DECOMMIT));
  MEMORY_BASIC_INFORMATION info = Query(block + 3 * page);
  EXPECT_EQ(block + 2 * page, info.BaseAddress);
  EXPECT_EQ(3 * page, info.RegionSize);
  EXPECT_EQ(MEM_RESERVE, info.State);
  // The last byte of page 1 and the first byte of page 5 are the direct neighbours of the range,
  // where a rounding mistake would show first.
  EXPECT_EQ(0x77, block[2 * page - 1]) << "pages outside the range keep their contents";
  EXPECT_EQ(0x77, block[5 * page]);

  // Committing again must not bring back the 0x77 bytes: a caller may rely on newly committed
  // pages being zero.
  ASSERT_EQ(block + 2 * page, VirtualAlloc(block + 2 * page, 3 * page, MEM_COMMIT, PAGE_READWRITE));
  for (uintptr_t i = 2 * page; i < 5 * page; ++i) {
    if (block[i] != 0) FAIL() << "byte " << i << " kept its old contents";
  }

  // Size 0 with the base decommits the whole reservation.
  ASSERT_TRUE(VirtualFree(block, 0, MEM_DECOMMIT));
  info = Query(block);
  EXPECT_EQ(MEM_RESERVE, info.State);
  // The regions have merged again: all eight pages are reserved, so one report covers them.
  EXPECT_EQ(8 * page, info.RegionSize);
  EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
}

TEST(VirtualQuery, ReportsAMappingAndThenTheFreeRangeAfterRelease) {
  const uintptr_t page = Page();
  const SIZE_T size = 5 * page + 1;  // rounds up to 6 pages
  char* block = static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(nullptr, block);

  // An unaligned address inside page 3 is enough to find the block; the report still starts at its
  // base.
  MEMORY_BASIC_INFORMATION info = Query(block + 3 * page + 17);
  EXPECT_EQ(block, info.BaseAddress);
  EXPECT_EQ(block, info.AllocationBase);
  EXPECT_EQ(6 * page, info.RegionSize);
  EXPECT_EQ(MEM_COMMIT, info.State);
  EXPECT_EQ(PAGE_READWRITE, info.Protect);
  EXPECT_EQ(PAGE_READWRITE, info.AllocationProtect);

  ASSERT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
  info = Query(block + page + 5);
  EXPECT_EQ(MEM_FREE, info.State);
  // A committed region is reported from its start, but a free one begins at the page asked about,
  // even though page 0 is free too.
  EXPECT_EQ(block + page, info.BaseAddress) << "a free region starts at the queried page";
  EXPECT_EQ(nullptr, info.AllocationBase);
  // Pages 1-5 of the released block remain from here on. The region may be larger, because free
  // space next to the block counts as well.
  EXPECT_GE(info.RegionSize, 5 * page);
}

TEST(VirtualQuery, TellsNeighbouringReservationsApart) {
  // Neighbouring read/write mappings are usually merged by the kernel; each
  // reservation is still reported on its own.
  const int kCount = 8;
  void* blocks[kCount];
  for (int i = 0; i < kCount; ++i) {
    blocks[i] = VirtualAlloc(nullptr, 65536, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(nullptr, blocks[i]);
  }
  for (int i = 0; i < kCount; ++i) {
    // Asks inside each block instead of at its base, so a merged mapping would show as a wrong
    // base or a size above 65536.
    MEMORY_BASIC_INFORMATION info = Query(At(blocks[i], 4096));
    EXPECT_EQ(blocks[i], info.BaseAddress);
    EXPECT_EQ(65536u, info.RegionSize);
    EXPECT_EQ(blocks[i], info.AllocationBase);
  }
  for (int i = 0; i < kCount; ++i) EXPECT_TRUE(VirtualFree(blocks[i], 0, MEM_RELEASE));
}

TEST(VirtualQuery, LowAddressesAreFreeAndHighAddressesFail) {
  MEMORY_BASIC_INFORMATION info = Query(nullptr);
  EXPECT_EQ(MEM_FREE, info.State);
  // Address 0 can be queried although it lies below the lowest application address.
  EXPECT_EQ(nullptr, info.BaseAddress);
  EXPECT_GT(info.RegionSize, 0u);

  EXPECT_EQ(0u, VirtualQuery(reinterpret_cast<void*>(kMax + 1), &info, sizeof(info)));
  EXPECT_EQ(0u, VirtualQuery(reinterpret_cast<void*>(~uintptr_t(0)), &info, sizeof(info)));
  EXPECT_EQ(0u, VirtualQuery(&info, &info, sizeof(info) - 1)) << "a short record is refused";
  // A null record is refused with 0, in the same way as one that is too short.
  EXPECT_EQ(0u, VirtualQuery(&info, nullptr, sizeof(info)));

  info = Query(reinterpret_cast<void*>(kMax));
  // The region that holds the highest address must end exactly at the limit, so a walk lands on
  // kMax + 1 and stops there.
  EXPECT_EQ(kMax + 1, Address(info.BaseAddress) + info.RegionSize);
}

TEST(VirtualQuery, ReportsTheStackAndCodeAsCommitted) {
  int local = 0;
  MEMORY_BASIC_INFORMATION info = Query(&local);
  EXPECT_EQ(MEM_COMMIT, info.State);
  EXPECT_EQ(PAGE_READWRITE, info.Protect);
  EXPECT_LE(Address(info.BaseAddress), Address(&local));
  EXPECT_GT(Address(info.BaseAddress) + info.RegionSize, Address(&local));

  // The address of a function lies in the program's code, which is mapped from the executable
  // file; hence MEM_MAPPED and not MEM_PRIVATE.
  info = Query(reinterpret_cast<const void*>(&Query));
  EXPECT_EQ(MEM_COMMIT, info.State);
  EXPECT_EQ(PAGE_EXECUTE_READ, info.Protect);
  EXPECT_EQ(MEM_MAPPED, info.Type);
}

TEST(VirtualQuery, WalkOfTheAddressSpaceCoversItWithoutGapsAndFindsOurMapping) {
  const SIZE_T size = 3 * 65536;
  void* block = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(nullptr, block);

  SYSTEM_INFO system;
  GetSystemInfo(&system);
  uintptr_t address = Address(system.lpMinimumApplicationAddress);
  const uintptr_t last = Address(system.lpMaximumApplicationAddress);
  int regions = 0;
  int free = 0;
  bool found = false;
  MEMORY_BASIC_INFORMATION info;
  // The walk steps from region to region and ends when VirtualQuery returns 0 for the first
  // address past the application range.
  while (VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof(info)) != 0) {
    // Holds for free regions too, since the step before ended exactly where this one begins.
    ASSERT_EQ(address, Address(info.BaseAddress)) << "regions follow each other without gaps or overlaps";
    ASSERT_GT(info.RegionSize, 0u);
    ASSERT_EQ(0u, info.RegionSize % system.dwPageSize);
    if (info.State == MEM_FREE) ++free;
    if (info.BaseAddress == block) {
      found = true;
      EXPECT_EQ(size, info.RegionSize);
      EXPECT_EQ(MEM_COMMIT, info.State);
    }
    address += info.RegionSize;
    // A guard against an endless loop, should the reported regions stop leading to the end.
    ASSERT_LT(++regions, 1000000) << "the walk terminates";
  }
  EXPECT_EQ(last + 1, address) << "the walk ends exactly past the highest application address";
  EXPECT_TRUE(found);
  EXPECT_GT(free, 0);
  // Some regions must be in use: at least the block reserved above.
  EXPECT_GT(regions, free);
  EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
}

// Free regions in the order they were reported, with base[i] and size[i] belonging together. The
// arrays are fixed so that adding an entry does not allocate memory and change the address space
// being listed.
struct FreeRegionList {
  static constexpr int kCapacity = 8192;
  uintptr_t base[kCapacity];
  uint64_t size[kCapacity];
  int count = 0;
};

// Callback for WalkFreeRegions, also called directly by the test; context is the FreeRegionList to
// fill. Regions beyond the capacity are dropped silently, so a full list may be incomplete.
void AddRegion(void* context, uintptr_t base, uint64_t size) {
  FreeRegionList* list = static_cast<FreeRegionList*>(context);
  if (list->count == FreeRegionList::kCapacity) return;
  list->base[list->count] = base;
  list->size[list->count++] = size;
}

TEST(WalkFreeRegions, ReportsTheFreeRegionsOfAVirtualQueryWalkInOnePass) {
  void* block = VirtualAlloc(nullptr, 65536, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(nullptr, block);
  // Both lists are filled without allocating, so the mappings stay put between the walks.
  static FreeRegionList walked;
  static FreeRegionList queried;
  // Static lists keep their contents if the test is repeated in the same process, so the counts
  // start over here.
  walked.count = queried.count = 0;
  WalkFreeRegions(AddRegion, &walked);
  // Starts at 0 and not at the lowest application address, because WalkFreeRegions is expected to
  // report the free range down there as well.
  uintptr_t address = 0;
  MEMORY_BASIC_INFORMATION info;
  while (VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof(info)) != 0) {
    if (info.State == MEM_FREE) AddRegion(&queried, Address(info.BaseAddress), info.RegionSize);
    address = Address(info.BaseAddress) + info.RegionSize;
  }
  ASSERT_GT(walked.count, 1);
  // A list filled to its capacity could have lost regions, which would make the comparison below
  // meaningless.
  ASSERT_LT(walked.count, FreeRegionList::kCapacity);
  ASSERT_EQ(queried.count, walked.count);
  for (int i = 0; i < walked.count; ++i) {
    EXPECT_EQ(queried.base[i], walked.base[i]) << i;
    EXPECT_EQ(queried.size[i], walked.size[i]) << i;
  }
  EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
}

#if VELMAR_ASAN
TEST(VirtualFree, ReleaseAndDecommitClearAddressSanitizerPoison) {
  const SIZE_T size = 1 << 20;
  char* block = static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(nullptr, block);
  // A heap poisons the free ranges of its region.
  ASAN_POISON_MEMORY_REGION(block, size);
  // Makes sure the poison is in place; otherwise the checks after the release would prove nothing.
  ASSERT_TRUE(__asan_address_is_poisoned(block + 4096));
  ASSERT_TRUE(VirtualFree(block, 0, MEM_RELEASE));

  // The same address is needed because the shadow belongs to the address: leftover poison would
  // hit whoever gets the range next.
  char* again = static_cast<char*>(VirtualAlloc(block, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_EQ(block, again);
  // __asan_region_is_poisoned returns the first poisoned address in the range, or null if there is
  // none.
  EXPECT_EQ(nullptr, __asan_region_is_poisoned(again, size));
  again[4096] = 1;  // would be reported if the poison had stayed

  // Decommit of pages that do not start or end on a whole shadow page:
  // exactly the decommitted range loses its poison.
  const SIZE_T page = Page();
  ASAN_POISON_MEMORY_REGION(again, size);
  // One shadow byte covers 8 bytes. With pages of 4096 bytes the range starts 1536 bytes into a
  // shadow page, and its 37 pages take 18944 shadow bytes, about 4.6 shadow pages, so both ends
  // share a shadow page with memory that stays poisoned.
  char* first = again + 3 * page;
  const SIZE_T length = 37 * page;
  ASSERT_TRUE(VirtualFree(first, length, MEM_DECOMMIT));
  EXPECT_EQ(nullptr, __asan_region_is_poisoned(first, length));
  // The bytes directly before and after the range must stay poisoned, or the clearing has spilled
  // over into its neighbours.
  EXPECT_TRUE(__asan_address_is_poisoned(first - 1));
  EXPECT_TRUE(__asan_address_is_poisoned(first + length));
  EXPECT_TRUE(__asan_address_is_poisoned(again + size - 1));
  ASAN_UNPOISON_MEMORY_REGION(again, size);
  EXPECT_TRUE(VirtualFree(again, 0, MEM_RELEASE));
}

TEST(VirtualFree, ReleaseOfAHugePoisonedReservationIsQuick) {
  // 64 GB of address space: writing its shadow byte by byte would take
  // minutes and commit 8 GB; the release must not.
  const SIZE_T size = SIZE_T(1) << 36;
  char* block = static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(nullptr, block);
  // Poisoning 1 MB at each end writes just 128 KB of shadow apiece, so the setup stays cheap while
  // both ends of the huge range can be checked.
  ASAN_POISON_MEMORY_REGION(block, 1 << 20);
  ASAN_POISON_MEMORY_REGION(block + size - (1 << 20), 1 << 20);
  ASSERT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
  char* again = static_cast<char*>(VirtualAlloc(block, size, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_EQ(block, again);
  EXPECT_FALSE(__asan_address_is_poisoned(again));
  EXPECT_FALSE(__asan_address_is_poisoned(again + size - 1));
  EXPECT_EQ(nullptr, __asan_region_is_poisoned(again, 1 << 20));
  EXPECT_EQ(nullptr, __asan_region_is_poisoned(again + size - (1 << 20), 1 << 20));
  EXPECT_TRUE(VirtualFree(again, 0, MEM_RELEASE));
}
#endif

TEST(GlobalMemoryStatusEx, DescribesPhysicalMemoryAndTheAddressSpace) {
  MEMORYSTATUSEX status;
  std::memset(&status, 0, sizeof(status));
  // The caller states the size of the record before the call.
  status.dwLength = sizeof(status);
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  EXPECT_EQ(sizeof(status), status.dwLength);
  EXPECT_GT(status.ullTotalPhys, 0u);
  EXPECT_EQ(0u, status.ullTotalPhys % 1024);
  EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
  EXPECT_LE(status.dwMemoryLoad, 100u);
  // The load is 100 minus the whole percentage that is available. With 3 of 8 GB available, 300 /
  // 8 gives 37 and the load is 63. The order of the operations matters, because integer division
  // rounds down.
  EXPECT_EQ(100 - status.ullAvailPhys * 100 / status.ullTotalPhys, status.dwMemoryLoad);
  EXPECT_LE(status.ullAvailPageFile, status.ullTotalPageFile);
  // Both limits are inclusive, so the total is kMax + 1 - kMin, or 2^47 - 65536 bytes.
  EXPECT_EQ(kMax + 1 - kMin, status.ullTotalVirtual);
  EXPECT_LT(status.ullAvailVirtual, status.ullTotalVirtual) << "this process has mappings";
  EXPECT_GT(status.ullAvailVirtual, 0u);
}

TEST(GlobalMemoryStatusEx, AvailableAddressSpaceShrinksByAReservation) {
  MEMORYSTATUSEX before, after;
  before.dwLength = after.dwLength = sizeof(MEMORYSTATUSEX);
  const SIZE_T size = SIZE_T(1) << 34;  // 16 GB of address space, no memory
  ASSERT_TRUE(GlobalMemoryStatusEx(&before));
  // Reserving without committing uses up address space but no memory, so 16 GB works on a small
  // machine too.
  void* block = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(nullptr, block);
  ASSERT_TRUE(GlobalMemoryStatusEx(&after));
  EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
  // Other mappings may come and go meanwhile; allow them 1 GB.
  const int64_t shrink = static_cast<int64_t>(before.ullAvailVirtual - after.ullAvailVirtual);
  // The difference was made signed, so a space that grew in the meantime appears as a negative
  // number and not as a huge one.
  EXPECT_NEAR(static_cast<double>(size), static_cast<double>(shrink), double(1 << 30));
}

TEST(GlobalMemoryStatusEx, RejectsNull) { EXPECT_FALSE(GlobalMemoryStatusEx(nullptr)); }

TEST(GetSystemInfo, DescribesTheMachine) {
  SYSTEM_INFO info;
  std::memset(&info, 0, sizeof(info));
  GetSystemInfo(&info);
  EXPECT_EQ(Page(), info.dwPageSize);
  EXPECT_EQ(kMin, Address(info.lpMinimumApplicationAddress));
  EXPECT_EQ(kMax, Address(info.lpMaximumApplicationAddress));
  // Counts the processors that are online, not those configured.
  EXPECT_EQ(static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)), info.dwNumberOfProcessors);
  EXPECT_EQ(65536u, info.dwAllocationGranularity);
}

}  // namespace
