#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorysettings.h"

class SubAllocator;
class IndirectionAllocator;
class PerThreadSubAllocator;
class SystemSubAllocator;

// Text output of the memory reports: the file layer's streams and the
// out-of-memory report file implement it.
class ReportWriter {
public:
  virtual ~ReportWriter() {}
  // Writes the characters of text without its terminator; returns the count written.
  virtual int WriteString(const char* text) = 0;
};

// The process-wide owner of every allocator id. Each registered id owns one
// region; the owner of any address is found through a region table sorted by
// start address, so a block can be released without knowing its allocator.
class MemoryManager {
public:
  static const int kMaxRegions = 26;
  static const int kEmergencyReserveSize = 16384;
  static const int kMaxIndirectionAllocators = 12;

  struct Region {
    uintptr_t start;
    SubAllocator* owner;
  };

  // Builds the default allocator (id 0) and the start-up sequential
  // allocator of 524,288 bytes (id 2). Tests make private managers; the
  // program uses the one returned by Get.
  MemoryManager();
  // Releases the emergency reserve (unless a report did) and returns the
  // region of every registered id 1-11 to its low-level allocator.
  ~MemoryManager();

  // The process-wide manager, constructed on first use and never destroyed,
  // so that blocks released by late static destructors still find their owner.
  static MemoryManager& Get() {
    alignas(MemoryManager) static unsigned char storage[sizeof(MemoryManager)];
    static MemoryManager* instance = new (storage) MemoryManager();
    return *instance;
  }

  void* AllocateMem(int32_t size, int allocatorId, int32_t alignment, bool quiet);
  // A request whose failure the caller answers itself: no report is written.
  void* TryAllocateMem(int32_t size, int allocatorId);
  void* ReallocateMem(int category, const char* file, int line, void* block, int32_t size, bool quiet);
  void* PlacementAllocateMem(void* address, int32_t size, int category, const char* file, int line,
                             int32_t alignment);
  void FreeMem(void* block, bool aligned);

  SubAllocator* FindAllocator(const void* address) const;
  SubAllocator* GetAllocator(int allocatorId) const {
    return allocatorId < 0 || allocatorId >= ALLOCATOR_COUNT ? nullptr : m_allocators[allocatorId];
  }
  bool FitsAt(void* header, int32_t size, int32_t alignment) const;
  bool ResizeInPlace(void* block, int32_t size) const;
  void* UserToHeader(void* block) const;
  void* HeaderToUser(void* header) const;

  // The handle allocator attached to the sub-allocator of an id, null for
  // ids without one.
  IndirectionAllocator* GetIndirectionAllocator(int allocatorId) const;
  // The handle allocator whose table holds the entry address, searched in
  // the order the allocators were added; null when none does.
  IndirectionAllocator* FindIndirectionAllocator(const void* entryAddress) const;
  // Every handle allocator adds itself when it is constructed and removes
  // itself when it is destroyed. False, with a log line, when the list of
  // 12 is full: the allocator then works but is not found by entry address.
  bool AddIndirectionAllocator(IndirectionAllocator* allocator);
  void RemoveIndirectionAllocator(IndirectionAllocator* allocator);
  int GetIndirectionAllocatorCount() const { return m_indirectionCount; }

  // Returns false, registering nothing, when the region cannot be reserved.
  // Resets the handle allocator attached to the sub-allocator, if any.
  bool RegisterAllocator(SubAllocator* subAllocator, int allocatorId, const char* name, int32_t size);
  void UnregisterAllocator(int allocatorId);
  // Builds the allocators of every id from the settings; a second call does nothing.
  void SetUpAllocators(const MemorySettings& settings);

  void ReportOutOfMemory(int32_t size, int32_t alignment, SubAllocator* subAllocator, const char* file,
                         int line, const char* categoryName, const char* comment, bool quiet);
  void WriteAllocatorStats(ReportWriter& stream);
  void WriteAddressSpaceFragmentation(ReportWriter& stream);

  const MemorySettings& GetSettings() const { return m_settings; }
  int GetRegionCount() const { return m_regionCount; }
  const Region& GetRegion(int index) const { return m_regions[index]; }
  void* GetReservedBlock(int allocatorId) const { return m_reserved[allocatorId]; }
  bool IsEmergencyReserveReleased() const { return m_emergencyReserve == nullptr; }

private:
  struct CoreAllocators;
  struct StandardAllocators;

  // AllocateMem's requests other than its two commonest, and the report of
  // a failed common one (which returns null).
  __attribute__((noinline)) void* AllocateOther(int32_t size, int allocatorId, int32_t alignment, bool quiet);
  __attribute__((noinline, cold)) void* FailedRequest(int32_t size, SubAllocator* subAllocator, bool quiet);
  void RebuildRegionTable();
  // Takes the id's allocator out of the table but keeps its region as a
  // retired region (see m_retired).
  void RetireAllocator(int allocatorId);
  void DestroyStandardAllocators();
  // The report of ReportOutOfMemory; allocatorId names the id when no
  // sub-allocator is registered under it.
  void WriteOutOfMemoryReport(int32_t size, int32_t alignment, SubAllocator* subAllocator, int allocatorId,
                              const char* file, int line, const char* categoryName, const char* comment,
                              bool quiet);

  IndirectionAllocator* m_indirections[kMaxIndirectionAllocators];
  int m_indirectionCount;
  MemorySettings m_settings;
  SubAllocator* m_allocators[ALLOCATOR_COUNT];
  void* m_reserved[ALLOCATOR_COUNT];
  int32_t m_registeredSize[ALLOCATOR_COUNT];  // size given at registration
  Region m_regions[kMaxRegions];
  int m_regionCount;
  // Our own, kept with the region table: the span from the lowest start of
  // a registered region to the highest end (every address outside it is the
  // default allocator's), and the temporary allocator's region, whose blocks
  // are released most often; each is found without the search.
  uintptr_t m_spanStart;
  uintptr_t m_spanSize;
  uintptr_t m_tempStart;
  uintptr_t m_tempSize;
  // The temporary allocator when it is the per-thread allocator: temporary
  // requests then go straight to the calling thread's heap and releases in
  // its region to the heap holding the block, with one dispatch as on the
  // default path rather than one to the per-thread allocator and one more
  // to the heap. Null otherwise.
  PerThreadSubAllocator* m_tempHeaps;
  // The default allocator when it is the system allocator itself: default
  // requests and releases outside every region then reach malloc and free
  // without a dispatch. Null otherwise.
  SystemSubAllocator* m_system;
  void* m_emergencyReserve;
  CoreAllocators* m_core;          // the default and start-up temporary allocators
  StandardAllocators* m_standard;  // built by the first SetUpAllocators
  bool m_setUpDone;
  // The start-up temporary allocator after the set-up replaced it while some
  // of its blocks were still live: its region stays mapped and in the region
  // table, so those blocks stay valid and their release still reaches it.
  SubAllocator* m_retired;
  void* m_retiredBlock;
  int32_t m_retiredSize;
};

// Free regions of the address space counted by size for the fragmentation
// report: by power of two (2^k <= size < 2^(k+1)) and, below 1 MB, in 64 KB
// buckets with their byte sums and the number starting on a 64 KB boundary.
struct FreeRegionHistogram {
  static const int kPowerRows = 64;
  static const int kSmallBuckets = 16;

  int32_t bySize[kPowerRows];
  int32_t small[kSmallBuckets];
  int32_t smallAligned[kSmallBuckets];
  uint64_t smallBytes[kSmallBuckets];

  FreeRegionHistogram();
  void Add(uintptr_t base, uint64_t size);
};

// Writes the tables of the fragmentation report (from the title on).
void WriteFreeRegionHistogram(ReportWriter& stream, const FreeRegionHistogram& histogram);

// Allocation entry points of the whole program. The category (a statistics
// number) and the caller's file and line do not reach the sub-allocators.
void* TrackedNew(size_t size, int category, const char* file, int line, int allocatorId);
void* TrackedAlloc(int category, const char* file, int line, int allocatorId, int32_t size);
void* TrackedAllocAligned(int category, const char* file, int line, int allocatorId, int32_t size,
                          int32_t alignment);
void* TrackedAllocMayFail(int category, const char* file, int line, int allocatorId, int32_t size);
// Null without an out-of-memory report, for callers with a way around a full heap.
void* TrackedAllocOrNull(int category, const char* file, int line, int allocatorId, int32_t size);
void* TrackedRealloc(int category, const char* file, int line, void* block, int32_t size);
void* TrackedReallocMayFail(int category, const char* file, int line, void* block, int32_t size);
void* MallocMayFail(size_t size);
void* ReallocMayFail(void* block, size_t size);
// Releases a block from any allocator (what operator delete does).
void FreeMem(void* block);
void FreeAlignedMem(void* block);
