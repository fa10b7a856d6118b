#include "libs/memory/memorymanager.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <typeinfo>

#include "libs/memory/bestfitsuballocator.h"
#include "libs/memory/blocksuballocator.h"
#include "libs/memory/defragmentingallocator.h"
#include "libs/memory/firstfitsuballocator.h"
#include "libs/memory/indirectionallocator.h"
#include "libs/memory/lowlevelallocator.h"
#include "libs/memory/memoryreportfile.h"
#include "libs/memory/perthreadsuballocator.h"
#include "libs/memory/poolsuballocator.h"
#include "libs/memory/sequentialsuballocator.h"
#include "libs/memory/suballocator.h"
#include "libs/memory/systemsuballocator.h"
#include "libs/toolbox/logsink.h"
#include "platform/win32/memory.h"

namespace {
const int32_t kStartupTempSize = 524288;
// One temporary heap for the first thread and one for each of 13 others.
const int kTempHeapCount = 14;
const double kBytesPerMB = 1048576.0;

// Memory allocated around the manager. Nothing allocates that way in this
// program; the statistics print them so a report shows it.
int32_t g_outsideBytes = 0;
int32_t g_outsideAllocations = 0;

int32_t RaiseAlignment(int32_t alignment) { return alignment < 8 ? 8 : alignment; }

// Formats into a stack buffer and writes it: the report runs when the heap
// may be exhausted.
void WriteFormatted(ReportWriter& stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteFormatted(ReportWriter& stream, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int written = vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (written >= 0) stream.WriteString(buffer);
}

void FormSizeStatistic(const char* label, int64_t bytes) {
  FormLogLine("%s", label);
  if (bytes == -1) {
    FormLogLine("[Memory] Not available for this suballocator.\n");
  } else {
    FormLogLine("[Memory] %lld KB (%lld bytes)\n", static_cast<long long>(bytes / 1024),
                static_cast<long long>(bytes));
  }
}

void FormCountStatistic(const char* label, int32_t count) {
  FormLogLine("%s", label);
  if (count == -1) {
    FormLogLine("[Memory] Not available for this suballocator.\n");
  } else {
    FormLogLine("[Memory] %d\n", count);
  }
}

void AddToHistogram(void* context, uintptr_t base, uint64_t size) {
  static_cast<FreeRegionHistogram*>(context)->Add(base, size);
}
}  // namespace

// The allocators every manager starts with. Their storage comes from malloc,
// not operator new, since operator new itself needs the manager.
struct MemoryManager::CoreAllocators {
  SystemSubAllocator system{true};
  SequentialSubAllocator startupTemp{true};
};

MemoryManager::MemoryManager()
    : m_indirectionCount(0),
      m_regionCount(0),
      m_spanStart(0),
      m_spanSize(0),
      m_tempStart(0),
      m_tempSize(0),
      m_tempHeaps(nullptr),
      m_system(nullptr),
      m_emergencyReserve(nullptr),
      m_core(nullptr),
      m_standard(nullptr),
      m_setUpDone(false),
      m_retired(nullptr),
      m_retiredBlock(nullptr),
      m_retiredSize(0) {
  for (int i = 0; i < kMaxIndirectionAllocators; ++i) m_indirections[i] = nullptr;
  for (int id = 0; id < ALLOCATOR_COUNT; ++id) {
    m_allocators[id] = nullptr;
    m_reserved[id] = nullptr;
    m_registeredSize[id] = 0;
  }
  void* coreStorage = malloc(sizeof(CoreAllocators));
  if (!coreStorage) {
    fprintf(stderr, "MemoryManager: no memory for the default allocator\n");
    abort();
  }
  m_core = new (coreStorage) CoreAllocators();
  // The default allocator owns no region: only its name is set.
  m_core->system.SubAllocator::Init(nullptr, GetAllocatorIdName(ALLOCATOR_DEFAULT), 0);
  m_allocators[ALLOCATOR_DEFAULT] = &m_core->system;
  m_emergencyReserve = malloc(kEmergencyReserveSize);
  RebuildRegionTable();
  RegisterAllocator(&m_core->startupTemp, ALLOCATOR_TEMP, GetAllocatorIdName(ALLOCATOR_TEMP), kStartupTempSize);

  MEMORYSTATUSEX status;
  status.dwLength = sizeof(status);
  double freePhysical = GlobalMemoryStatusEx(&status) ? static_cast<double>(status.ullAvailPhys) : 0.0;
  FormLogLine("free memory at start: %.3fMB\n", freePhysical / kBytesPerMB);
  FormLogLine("free default at start: %.3fMB\n",
              static_cast<double>(m_core->system.GetFreeBytes()) / kBytesPerMB);
}

MemoryManager::~MemoryManager() {
  if (m_emergencyReserve) {
    free(m_emergencyReserve);
    m_emergencyReserve = nullptr;
  }
  // The allocator objects go first, while their regions are still mapped;
  // then every registered region goes back to its low-level allocator.
  LowLevelAllocator* lowLevel[ALLOCATOR_COUNT] = {};
  // The slots empty without a new region table: lookups from here on go
  // through the table, as before the shortcut was taken.
  m_tempSize = 0;
  m_tempHeaps = nullptr;
  m_system = nullptr;
  for (int id = 1; id < ALLOCATOR_COUNT; ++id) {
    if (m_allocators[id]) lowLevel[id] = m_allocators[id]->GetLowLevelAllocator();
    m_allocators[id] = nullptr;
  }
  DestroyStandardAllocators();
  m_core->~CoreAllocators();
  free(m_core);
  m_core = nullptr;
  for (int id = 1; id < ALLOCATOR_COUNT; ++id) {
    if (lowLevel[id]) lowLevel[id]->Free(m_reserved[id]);
    m_reserved[id] = nullptr;
  }
  if (m_retiredBlock) GetDefaultLowLevelAllocator()->Free(m_retiredBlock);
  m_retired = nullptr;
  m_retiredBlock = nullptr;
}

void* MemoryManager::AllocateMem(int32_t size, int allocatorId, int32_t alignment, bool quiet) {
  // The commonest requests, each with one dispatch: a default one (what
  // operator new asks for) straight to malloc, counted; a temporary one
  // straight to the calling thread's heap, as the per-thread allocator would
  // pass it on. Everything else, and the report of a failed request, is out
  // of line so that this path keeps no registers.
  if (alignment == 0) {
    if (allocatorId == ALLOCATOR_DEFAULT && m_system) {
      void* block = m_system->SystemSubAllocator::Allocate(size, "", 0);
      if (__builtin_expect(block != nullptr, 1)) return block;
      return FailedRequest(size, m_system, quiet);
    }
    if (allocatorId == ALLOCATOR_TEMP && m_tempHeaps) {
      void* block = m_tempHeaps->GetCurrentHeap()->Allocate(size, "", 0);
      if (__builtin_expect(block != nullptr, 1)) return block;
      return FailedRequest(size, m_tempHeaps, quiet);
    }
  }
  return AllocateOther(size, allocatorId, alignment, quiet);
}

void* MemoryManager::TryAllocateMem(int32_t size, int allocatorId) {
  SubAllocator* subAllocator = GetAllocator(allocatorId);
  if (!subAllocator) return nullptr;
  SubAllocator* server =
      allocatorId == ALLOCATOR_TEMP && m_tempHeaps ? m_tempHeaps->GetCurrentHeap() : subAllocator;
  return server->Allocate(size, "", 0);
}

void* MemoryManager::FailedRequest(int32_t size, SubAllocator* subAllocator, bool quiet) {
  ReportOutOfMemory(size, 0, subAllocator, "", 0, nullptr, "AllocateMem function", quiet);
  return nullptr;
}

void* MemoryManager::AllocateOther(int32_t size, int allocatorId, int32_t alignment, bool quiet) {
  SubAllocator* subAllocator = GetAllocator(allocatorId);
  const int32_t raised = alignment == 0 ? 0 : RaiseAlignment(alignment);
  if (!subAllocator) {
    // An empty id cannot serve anything: report it like a failed request.
    WriteOutOfMemoryReport(size, raised, nullptr, allocatorId, "", 0, nullptr, "AllocateMem function", quiet);
    return nullptr;
  }
  // The per-thread allocator would pass the request on to this heap.
  SubAllocator* server =
      allocatorId == ALLOCATOR_TEMP && m_tempHeaps ? m_tempHeaps->GetCurrentHeap() : subAllocator;
  void* block = alignment == 0 ? server->Allocate(size, "", 0) : server->AllocateAligned(size, raised, "", 0);
  if (!block) ReportOutOfMemory(size, raised, subAllocator, "", 0, nullptr, "AllocateMem function", quiet);
  return block;
}

void* MemoryManager::ReallocateMem(int, const char* file, int line, void* block, int32_t size, bool quiet) {
  SubAllocator* owner = FindAllocator(block);
  void* result = owner->Reallocate(block, size, file, line);
  if (!result && size != 0) ReportOutOfMemory(size, 0, owner, file, line, nullptr, "ReallocateMem function", quiet);
  return result;
}

void* MemoryManager::PlacementAllocateMem(void* address, int32_t size, int, const char* file, int line,
                                          int32_t alignment) {
  SubAllocator* owner = FindAllocator(address);
  const int32_t raised = alignment == 0 ? 0 : RaiseAlignment(alignment);
  void* block = alignment == 0 ? owner->PlacementAllocate(address, size, file, line)
                               : owner->PlacementAllocateAligned(address, size, file, line, raised);
  if (!block) ReportOutOfMemory(size, raised, owner, nullptr, 0, nullptr, "PlacementAllocateMem function", false);
  return block;
}

void MemoryManager::FreeMem(void* block, bool aligned) {
  // A block outside every region is the default allocator's: what operator
  // delete releases most goes straight to free, counted. Null lies outside
  // every region too, and the system allocator ignores it.
  if (reinterpret_cast<uintptr_t>(block) - m_spanStart >= m_spanSize && m_system && !aligned) {
    m_system->SystemSubAllocator::Free(block);
    return;
  }
  if (!block) return;
  // Every owner reads the header just before the block: start loading it
  // while the owner is looked up.
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(block) - 8));
  // A temporary block goes straight to its heap, as the per-thread
  // allocator would pass it on.
  SubAllocator* owner = m_tempHeaps && reinterpret_cast<uintptr_t>(block) - m_tempStart < m_tempSize
                            ? m_tempHeaps->OwnerOf(block)
                            : FindAllocator(block);
  if (aligned) {
    owner->FreeAligned(block);
  } else {
    owner->Free(block);
  }
}

SubAllocator* MemoryManager::FindAllocator(const void* address) const {
  const uintptr_t value = reinterpret_cast<uintptr_t>(address);
  // The unsigned differences also catch addresses below the starts.
  if (value - m_tempStart < m_tempSize) return m_allocators[ALLOCATOR_TEMP];
  if (value - m_spanStart >= m_spanSize) return m_allocators[ALLOCATOR_DEFAULT];
  // Binary search of the ascending region starts: the last region starting
  // at or below the address, region 0 when none does.
  int low = 0;
  int high = m_regionCount;  // regions [high, count) start above the address
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    if (value < m_regions[middle].start)
      high = middle;
    else
      low = middle;
  }
  const int index = m_regionCount > 0 ? low : -1;
  SubAllocator* owner = index >= 0 ? m_regions[index].owner : nullptr;
  return owner ? owner : m_allocators[ALLOCATOR_DEFAULT];
}

bool MemoryManager::FitsAt(void* header, int32_t size, int32_t alignment) const {
  if (!header) return false;
  return FindAllocator(header)->Fits(header, size, RaiseAlignment(alignment));
}

bool MemoryManager::ResizeInPlace(void* block, int32_t size) const {
  if (size < 1) return true;
  return FindAllocator(block)->ResizeInPlace(block, size);
}

void* MemoryManager::UserToHeader(void* block) const {
  if (!block) return nullptr;
  return FindAllocator(block)->UserToHeader(block);
}

void* MemoryManager::HeaderToUser(void* header) const {
  if (!header) return nullptr;
  return FindAllocator(header)->HeaderToUser(header);
}

IndirectionAllocator* MemoryManager::GetIndirectionAllocator(int allocatorId) const {
  SubAllocator* subAllocator = GetAllocator(allocatorId);
  return subAllocator ? subAllocator->GetIndirectionAllocator() : nullptr;
}

IndirectionAllocator* MemoryManager::FindIndirectionAllocator(const void* entryAddress) const {
  for (int i = 0; i < m_indirectionCount; ++i) {
    if (m_indirections[i]->ContainsEntry(entryAddress)) return m_indirections[i];
  }
  return nullptr;
}

bool MemoryManager::AddIndirectionAllocator(IndirectionAllocator* allocator) {
  if (!allocator) return false;
  if (m_indirectionCount == kMaxIndirectionAllocators) {
    FormLogLine("[Memory] No room for a handle allocator: the list holds %d\n", kMaxIndirectionAllocators);
    return false;
  }
  m_indirections[m_indirectionCount++] = allocator;
  return true;
}

void MemoryManager::RemoveIndirectionAllocator(IndirectionAllocator* allocator) {
  for (int i = 0; i < m_indirectionCount; ++i) {
    if (m_indirections[i] != allocator) continue;
    // Keep the order of the others: lookups go in order of addition.
    for (int j = i + 1; j < m_indirectionCount; ++j) m_indirections[j - 1] = m_indirections[j];
    m_indirections[--m_indirectionCount] = nullptr;
    return;
  }
}

bool MemoryManager::RegisterAllocator(SubAllocator* subAllocator, int allocatorId, const char* name,
                                      int32_t size) {
  if (!name) name = GetAllocatorIdName(allocatorId);
  if (!subAllocator || allocatorId <= ALLOCATOR_DEFAULT || allocatorId >= ALLOCATOR_COUNT) {
    FormLogLine("[Memory] Cannot register %s: allocator id %d is not one of 1-%d\n", name, allocatorId,
                ALLOCATOR_COUNT - 1);
    return false;
  }
  if (m_allocators[allocatorId]) {
    FormLogLine("[Memory] Cannot register %s: allocator id %d is already registered\n", name, allocatorId);
    return false;
  }
  if (size < 1) {
    FormLogLine("[Memory] Cannot register %s: region size %d\n", name, size);
    return false;
  }
  if (!subAllocator->GetLowLevelAllocator()) subAllocator->SetLowLevelAllocator(GetDefaultLowLevelAllocator());
  const size_t reservedSize = (static_cast<size_t>(size) + 63) & ~static_cast<size_t>(63);
  void* block = subAllocator->GetLowLevelAllocator()->Allocate(reservedSize);
  if (!block) {
    FormLogLine("[Memory] Cannot register %s: could not reserve %zu bytes\n", name, reservedSize);
    return false;
  }
  m_allocators[allocatorId] = subAllocator;
  subAllocator->SetId(allocatorId);
  m_reserved[allocatorId] = block;
  m_registeredSize[allocatorId] = size;
  subAllocator->Init(block, name, size);
  if (IndirectionAllocator* indirection = subAllocator->GetIndirectionAllocator()) indirection->Reset(this);
  RebuildRegionTable();
  return true;
}

void MemoryManager::UnregisterAllocator(int allocatorId) {
  if (allocatorId <= ALLOCATOR_DEFAULT || allocatorId >= ALLOCATOR_COUNT) return;
  SubAllocator* subAllocator = m_allocators[allocatorId];
  if (!subAllocator) return;
  subAllocator->GetLowLevelAllocator()->Free(m_reserved[allocatorId]);
  m_allocators[allocatorId] = nullptr;
  m_reserved[allocatorId] = nullptr;
  m_registeredSize[allocatorId] = 0;
  RebuildRegionTable();
}

void MemoryManager::RebuildRegionTable() {
  // Regions in order of start (empty ids count as start 0, ties go to the
  // lower id; a retired region comes after the ids), with a default-allocator
  // entry for every gap of 8 bytes or more and one after the last region, so
  // a lookup never ends on null.
  const int kCandidates = ALLOCATOR_COUNT;  // ids 1-11 and the retired region
  uintptr_t bases[kCandidates];
  uintptr_t sizes[kCandidates];
  SubAllocator* owners[kCandidates];
  int count = 0;
  for (int id = 1; id < ALLOCATOR_COUNT; ++id, ++count) {
    owners[count] = m_allocators[id];
    bases[count] = owners[count] ? reinterpret_cast<uintptr_t>(m_reserved[id]) : 0;
    sizes[count] = owners[count] ? static_cast<uintptr_t>(m_registeredSize[id]) : 0;
  }
  if (m_retired) {
    owners[count] = m_retired;
    bases[count] = reinterpret_cast<uintptr_t>(m_retiredBlock);
    sizes[count] = static_cast<uintptr_t>(m_retiredSize);
    ++count;
  }
  SubAllocator* defaultAllocator = m_allocators[ALLOCATOR_DEFAULT];
  bool taken[kCandidates] = {};
  uintptr_t end = 0;
  m_regionCount = 0;
  for (int round = 0; round < count; ++round) {
    int chosen = -1;
    for (int i = 0; i < count; ++i) {
      if (!taken[i] && (chosen < 0 || bases[i] < bases[chosen])) chosen = i;
    }
    taken[chosen] = true;
    if (bases[chosen] > ((end + 7) & ~static_cast<uintptr_t>(7))) m_regions[m_regionCount++] = {end, defaultAllocator};
    m_regions[m_regionCount++] = {bases[chosen], owners[chosen]};
    end = owners[chosen] ? bases[chosen] + sizes[chosen] : 0;
  }
  m_regions[m_regionCount++] = {end, defaultAllocator};

  m_spanStart = 0;
  m_spanSize = 0;
  m_tempStart = 0;
  m_tempSize = 0;
  bool any = false;
  uintptr_t spanEnd = 0;
  for (int i = 0; i < count; ++i) {
    if (!owners[i]) continue;
    if (!any || bases[i] < m_spanStart) m_spanStart = bases[i];
    if (bases[i] + sizes[i] > spanEnd) spanEnd = bases[i] + sizes[i];
    any = true;
  }
  if (any) m_spanSize = spanEnd - m_spanStart;
  // The span reaches to where the table's default entry after the last
  // region starts; a region that starts within 8 bytes of the previous
  // one's end owns that gap, which the span's inside covers.
  if (m_allocators[ALLOCATOR_TEMP] && m_reserved[ALLOCATOR_TEMP]) {
    m_tempStart = reinterpret_cast<uintptr_t>(m_reserved[ALLOCATOR_TEMP]);
    m_tempSize = static_cast<uintptr_t>(m_registeredSize[ALLOCATOR_TEMP]);
  }
  // Only the per-thread allocator itself: a class derived from it may pass
  // requests on differently.
  SubAllocator* temp = m_allocators[ALLOCATOR_TEMP];
  m_tempHeaps = temp && m_tempSize && typeid(*temp) == typeid(PerThreadSubAllocator)
                    ? static_cast<PerThreadSubAllocator*>(temp)
                    : nullptr;
  m_system = defaultAllocator && typeid(*defaultAllocator) == typeid(SystemSubAllocator)
                 ? static_cast<SystemSubAllocator*>(defaultAllocator)
                 : nullptr;
}

void MemoryManager::RetireAllocator(int allocatorId) {
  m_retired = m_allocators[allocatorId];
  m_retiredBlock = m_reserved[allocatorId];
  m_retiredSize = m_registeredSize[allocatorId];
  m_allocators[allocatorId] = nullptr;
  m_reserved[allocatorId] = nullptr;
  m_registeredSize[allocatorId] = 0;
  RebuildRegionTable();
}

void MemoryManager::ReportOutOfMemory(int32_t size, int32_t alignment, SubAllocator* subAllocator, const char* file,
                                      int line, const char* categoryName, const char* comment, bool quiet) {
  WriteOutOfMemoryReport(size, alignment, subAllocator, subAllocator ? subAllocator->GetId() : -1, file, line,
                         categoryName, comment, quiet);
}

void MemoryManager::WriteOutOfMemoryReport(int32_t size, int32_t alignment, SubAllocator* subAllocator,
                                           int allocatorId, const char* file, int line, const char* categoryName,
                                           const char* comment, bool quiet) {
  if (quiet && subAllocator && !subAllocator->GetReportFlag()) return;
  // Give the report writer some heap to work with.
  if (m_emergencyReserve) {
    free(m_emergencyReserve);
    m_emergencyReserve = nullptr;
  }
  FormLogLine("[Memory] \n\nMemory Manager reports out of memory.\n");
  FormLogLine("[Memory] ----------------------------------------------\n");
  FormLogLine("[Memory] Requested Memory: %d KB (%d bytes)\n",
              static_cast<int>((static_cast<int64_t>(size) + 512) / 1024), size);
  FormLogLine("[Memory] Required Alignment: %d bytes\n", alignment == 0 ? 8 : alignment);
  FormLogLine("[Memory] Caller: %s, Line %d\n", file ? file : "Unknown file", line);
  FormLogLine("[Memory] Memory Category: %s\n", categoryName ? categoryName : "Unknown");
  if (comment) FormLogLine("[Memory] Comment: %s\n", comment);
  FormLogLine("[Memory] \n");
  if (subAllocator) {
    FormLogLine("[Memory] SubAllocator: %s (%s)\n", subAllocator->GetName(), subAllocator->GetClassName());
    const int64_t total = subAllocator->GetTotalSize();
    if (total == 0 || total == -1) {
      FormLogLine("[Memory] \tTotal physical allocator space: Not available for this suballocator\n");
    } else {
      FormLogLine("[Memory] \tTotal physical allocator space: %lld KB (%lld bytes)\n",
                  static_cast<long long>(total / 1024), static_cast<long long>(total));
    }
    FormSizeStatistic("[Memory] \tFree physical allocator space: ", subAllocator->GetFreeBytes());
    FormSizeStatistic("[Memory] \tLargest available block: ", subAllocator->GetLargestFreeBlock());
    FormCountStatistic("[Memory] \tFree blocks: ", subAllocator->GetFreeBlockCount());
    FormCountStatistic("[Memory] \tOccupied blocks: ", subAllocator->GetOccupiedBlockCount());
  } else {
    FormLogLine("[Memory] SubAllocator: %s (not registered)\n", GetAllocatorIdName(allocatorId));
  }
  FormLogLine("[Memory] \n");

  // The file layer's global lock is to be held from here to the close.
  MemoryReportFile reportFile;
  if (!reportFile.Open("/MemProf-OutOfMemory.txt")) {
    FormLogLine("[Memory] Could not open MemProf-OutOfMemory.txt for the memory profile\n");
    return;
  }
  WriteAllocatorStats(reportFile);
  WriteAddressSpaceFragmentation(reportFile);
  FormLogLine("[Memory] Memory profile dumped to file MemProf-OutOfMemory.txt\n");
  reportFile.Close();
}

void MemoryManager::WriteAllocatorStats(ReportWriter& stream) {
  // Runs under the file layer's global lock once that exists.
  stream.WriteString("Allocator stats:\n-------------------\n");
  for (int id = 0; id < ALLOCATOR_COUNT; ++id) {
    SubAllocator* subAllocator = m_allocators[id];
    if (!subAllocator) continue;
    WriteFormatted(stream, "%s: Assigned: %lld, Free: %lld, Largest: %lld, #Freeblocks: %d\n",
                   subAllocator->GetName(), static_cast<long long>(subAllocator->GetTotalSize()),
                   static_cast<long long>(subAllocator->GetFreeBytes()),
                   static_cast<long long>(subAllocator->GetLargestFreeBlock()), subAllocator->GetFreeBlockCount());
  }
  WriteFormatted(stream, "Allocated outside MemoryManager: %d in %d allocations\n\n", g_outsideBytes,
                 g_outsideAllocations);
}

void MemoryManager::WriteAddressSpaceFragmentation(ReportWriter& stream) {
  // Runs under the file layer's global lock once that exists.
  FreeRegionHistogram histogram;
  WalkFreeRegions(AddToHistogram, &histogram);
  WriteFreeRegionHistogram(stream, histogram);
}

FreeRegionHistogram::FreeRegionHistogram() {
  for (int k = 0; k < kPowerRows; ++k) bySize[k] = 0;
  for (int b = 0; b < kSmallBuckets; ++b) {
    small[b] = 0;
    smallAligned[b] = 0;
    smallBytes[b] = 0;
  }
}

void FreeRegionHistogram::Add(uintptr_t base, uint64_t size) {
  if (size == 0) return;
  const int k = 63 - __builtin_clzll(size);
  ++bySize[k];
  if (size < 1048576) {
    const int b = static_cast<int>(size / 65536);
    ++small[b];
    smallBytes[b] += size;
    if (base % 65536 == 0) ++smallAligned[b];
  }
}

void WriteFreeRegionHistogram(ReportWriter& stream, const FreeRegionHistogram& histogram) {
  const char* const dashes = "---------------------------------------------------\n";
  stream.WriteString("Virtual Memory Fragmentation\n");
  stream.WriteString(dashes);
  for (int b = 0; b < FreeRegionHistogram::kSmallBuckets; ++b) {
    WriteFormatted(stream, "[%4dKB - %4dKB[ : %5d (%5d aligned) %3.3fMB\n", 64 * b, 64 * b + 64, histogram.small[b],
                   histogram.smallAligned[b], static_cast<double>(histogram.smallBytes[b]) / kBytesPerMB);
  }
  stream.WriteString(dashes);
  for (int k = 0; k < FreeRegionHistogram::kPowerRows; ++k) {
    // Rows above 2 GB only when something is in them: 64-bit address
    // spaces have free regions far larger than that.
    if (k > 30 && histogram.bySize[k] == 0) continue;
    if (k < 10) {
      WriteFormatted(stream, "[%4dB - %4dB[ : %5d\n", 1 << k, 1 << (k + 1), histogram.bySize[k]);
    } else if (k < 20) {
      WriteFormatted(stream, "[%4dKB - %4dKB[ : %5d\n", 1 << (k - 10), 1 << (k - 9), histogram.bySize[k]);
    } else {
      WriteFormatted(stream, "[%4lldMB - %4lldMB[ : %5d\n", 1LL << (k - 20), 1LL << (k - 19), histogram.bySize[k]);
    }
  }
  stream.WriteString(dashes);
}

// ---------------------------------------------------------------------------
// Allocator set-up

// The allocators the set-up builds, owned by the manager. Their storage
// comes from malloc, not operator new, since operator new needs the manager.
// Members are destroyed in reverse order: the defragmenter before its heap.
struct MemoryManager::StandardAllocators {
  StandardAllocators(MemoryManager& manager, const MemorySettings& settings)
      : defragmenter(&defragmenting, settings.defragmentingTableSize, false, manager) {}

  // The temporary heaps are built with their lock on; the per-thread
  // allocator decides what each needs when they are added. Each starts on a
  // cache line of its own: the heaps sit side by side and every allocation
  // writes its heap's lock and counters, which must not make the threads
  // that own the neighbouring heaps wait for the line.
  struct alignas(64) TempHeap : FirstFitSubAllocator {
    TempHeap() : FirstFitSubAllocator(true) {}
  };

  BestFitSubAllocator moviePlayer{false};
  TempHeap tempHeaps[kTempHeapCount];
  PerThreadSubAllocator perThread;
  BestFitSubAllocator defragmenting{false};
  // Clears the report flag of its heap.
  DefragmentingAllocator defragmenter;
  BestFitSubAllocator physXNormal{true};
  BestFitSubAllocator physXLarge{true};
  BestFitSubAllocator physXCloth{true};
  BestFitSubAllocator wayfind{true};
  BestFitSubAllocator sceneNodes{false};
  BestFitSubAllocator physical{true};
  BlockSubAllocator assetBlocks{true};
  PoolSubAllocator listTypeStructs{12, 4, false};
};

void MemoryManager::SetUpAllocators(const MemorySettings& settings) {
  if (m_setUpDone) return;
  m_setUpDone = true;
  m_settings = settings;
  const size_t alignment = alignof(StandardAllocators);
  void* storage = aligned_alloc(alignment, (sizeof(StandardAllocators) + alignment - 1) / alignment * alignment);
  if (!storage) {
    FormLogLine("[Memory] No memory for the allocators of the set-up\n");
    return;
  }
  m_standard = new (storage) StandardAllocators(*this, settings);
  StandardAllocators& standard = *m_standard;

  // Quiet failures of these are expected and handled by their users (the
  // defragmenting heap's flag is cleared by its defragmenter).
  standard.physXNormal.SetReportFlag(false);
  standard.physXLarge.SetReportFlag(false);
  standard.physXCloth.SetReportFlag(false);

  standard.perThread.AddHeap(&standard.tempHeaps[0], settings.tempBlock);
  for (int i = 1; i < kTempHeapCount; ++i) {
    standard.perThread.AddHeap(&standard.tempHeaps[i], settings.tempThreadBlock);
  }

  const int64_t listTypeStructBytes = static_cast<int64_t>(settings.listTypeStructPoolSize) * 16;
  const struct {
    SubAllocator* subAllocator;
    int id;
    int64_t size;
  } registrations[] = {
      {&standard.moviePlayer, ALLOCATOR_MOVIEPLAYER, settings.moviePlayerBlock},
      {&standard.physical, ALLOCATOR_PHYSICAL, settings.physicalBlock},
      {&standard.defragmenting, ALLOCATOR_DEFRAGMENTING, settings.defragmentingBlock},
      {&standard.physXNormal, ALLOCATOR_PHYSX_NORMAL, settings.physXBlockNormal},
      {&standard.physXLarge, ALLOCATOR_PHYSX_LARGE, settings.physXBlockLarge},
      {&standard.physXCloth, ALLOCATOR_PHYSX_CLOTH, settings.physXBlockCloth},
      {&standard.wayfind, ALLOCATOR_WAYFIND, settings.wayfindBlock},
      {&standard.sceneNodes, ALLOCATOR_SCENENODES, settings.sceneNodeBlock},
      {&standard.listTypeStructs, ALLOCATOR_LISTTYPE_STRUCTS, listTypeStructBytes},
      {&standard.assetBlocks, ALLOCATOR_ASSET_BLOCK, settings.useAssetBlocks ? settings.assetBlock : 0},
  };
  for (const auto& registration : registrations) {
    if (registration.size < 1) continue;
    if (registration.size > INT32_MAX) {
      FormLogLine("[Memory] Cannot register %s: region size %lld is too large\n",
                  GetAllocatorIdName(registration.id), static_cast<long long>(registration.size));
      continue;
    }
    RegisterAllocator(registration.subAllocator, registration.id, GetAllocatorIdName(registration.id),
                      static_cast<int32_t>(registration.size));
  }
  // The per-thread heaps replace the start-up allocator, whose region goes
  // back to the system.
  const int64_t tempTotal = standard.perThread.GetTotalHeapSize();
  if (tempTotal > INT32_MAX) {
    FormLogLine("[Memory] Cannot register ALLOCATOR_TEMP: region size %lld is too large\n",
                static_cast<long long>(tempTotal));
  } else if (tempTotal >= 1) {
    // Blocks the start-up allocator still holds (texts made before the set-up)
    // must stay valid: its region is retired rather than handed back.
    const int32_t stillLive = m_core->startupTemp.GetLiveAllocationCount();
    if (stillLive > 0 && m_allocators[ALLOCATOR_TEMP] == &m_core->startupTemp) {
      FormLogLine("[Memory] ALLOCATOR_TEMP: %d start-up blocks are still live; their region is kept\n", stillLive);
      RetireAllocator(ALLOCATOR_TEMP);
    } else {
      UnregisterAllocator(ALLOCATOR_TEMP);
    }
    const char* name = GetAllocatorIdName(ALLOCATOR_TEMP);
    if (!RegisterAllocator(&standard.perThread, ALLOCATOR_TEMP, name, static_cast<int32_t>(tempTotal))) {
      // Keep an allocator under the id: the start-up one, back from retirement
      // or with a fresh region.
      if (m_retired == &m_core->startupTemp) {
        m_allocators[ALLOCATOR_TEMP] = m_retired;
        m_reserved[ALLOCATOR_TEMP] = m_retiredBlock;
        m_registeredSize[ALLOCATOR_TEMP] = m_retiredSize;
        m_retired = nullptr;
        m_retiredBlock = nullptr;
        RebuildRegionTable();
      } else {
        RegisterAllocator(&m_core->startupTemp, ALLOCATOR_TEMP, name, kStartupTempSize);
      }
    }
  }

  for (int id = 0; id < ALLOCATOR_COUNT; ++id) {
    if (!m_allocators[id]) continue;
    FormLogLine("[%s]:%.2fMB\n", m_allocators[id]->GetName(),
                static_cast<double>(m_allocators[id]->GetFreeBytes()) / kBytesPerMB);
  }
}

void MemoryManager::DestroyStandardAllocators() {
  if (!m_standard) return;
  m_standard->~StandardAllocators();
  free(m_standard);
  m_standard = nullptr;
}

// ---------------------------------------------------------------------------
// Entry points

namespace {
// Requests are 32-bit; a larger size_t request cannot be served.
bool FitsRequestSize(size_t size) {
  if (size <= static_cast<size_t>(INT32_MAX)) return true;
  FormLogLine("[Memory] Request of %zu bytes exceeds the largest allocation size\n", size);
  return false;
}

void* AllocateForNew(size_t size, size_t alignment, bool mayFail) {
  void* block = nullptr;
  if (FitsRequestSize(size) && alignment <= static_cast<size_t>(INT32_MAX)) {
    block = MemoryManager::Get().AllocateMem(static_cast<int32_t>(size), ALLOCATOR_DEFAULT,
                                             static_cast<int32_t>(alignment), mayFail);
  }
  if (!block && !mayFail) {
    // operator new must not return null and our code throws nothing: the
    // report has been written, so end here rather than hand out null.
    fprintf(stderr, "Out of memory: operator new could not allocate %zu bytes; see MemProf-OutOfMemory.txt\n",
            size);
    abort();
  }
  return block;
}
}  // namespace

void* TrackedNew(size_t size, int, const char*, int, int allocatorId) {
  if (!FitsRequestSize(size)) return nullptr;
  return MemoryManager::Get().AllocateMem(static_cast<int32_t>(size), allocatorId, 0, false);
}

void* TrackedAlloc(int, const char*, int, int allocatorId, int32_t size) {
  return MemoryManager::Get().AllocateMem(size, allocatorId, 0, false);
}

void* TrackedAllocAligned(int, const char*, int, int allocatorId, int32_t size, int32_t alignment) {
  return MemoryManager::Get().AllocateMem(size, allocatorId, alignment, false);
}

void* TrackedAllocMayFail(int, const char*, int, int allocatorId, int32_t size) {
  return MemoryManager::Get().AllocateMem(size, allocatorId, 0, true);
}

void* TrackedAllocOrNull(int, const char*, int, int allocatorId, int32_t size) {
  return MemoryManager::Get().TryAllocateMem(size, allocatorId);
}

void* TrackedRealloc(int category, const char* file, int line, void* block, int32_t size) {
  return MemoryManager::Get().ReallocateMem(category, file, line, block, size, false);
}

void* TrackedReallocMayFail(int category, const char* file, int line, void* block, int32_t size) {
  return MemoryManager::Get().ReallocateMem(category, file, line, block, size, true);
}

void* MallocMayFail(size_t size) {
  if (!FitsRequestSize(size)) return nullptr;
  return MemoryManager::Get().AllocateMem(static_cast<int32_t>(size), ALLOCATOR_DEFAULT, 0, true);
}

void* ReallocMayFail(void* block, size_t size) {
  if (!FitsRequestSize(size)) return nullptr;
  return MemoryManager::Get().ReallocateMem(27, "libs/memory/memorymanager", 976, block, static_cast<int32_t>(size),
                                            true);
}

void FreeMem(void* block) { MemoryManager::Get().FreeMem(block, false); }

void FreeAlignedMem(void* block) { MemoryManager::Get().FreeMem(block, true); }

// Every global new and delete goes through the manager (ALLOCATOR_DEFAULT for
// new); delete finds the owner of any block by its address.
void* operator new(size_t size) { return AllocateForNew(size, 0, false); }
void* operator new[](size_t size) { return AllocateForNew(size, 0, false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return AllocateForNew(size, 0, true); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return AllocateForNew(size, 0, true); }
void* operator new(size_t size, std::align_val_t alignment) {
  return AllocateForNew(size, static_cast<size_t>(alignment), false);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return AllocateForNew(size, static_cast<size_t>(alignment), false);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateForNew(size, static_cast<size_t>(alignment), true);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateForNew(size, static_cast<size_t>(alignment), true);
}

void operator delete(void* block) noexcept { FreeMem(block); }
void operator delete[](void* block) noexcept { FreeMem(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { FreeMem(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { FreeMem(block); }
void operator delete(void* block, size_t) noexcept { FreeMem(block); }
void operator delete[](void* block, size_t) noexcept { FreeMem(block); }
void operator delete(void* block, std::align_val_t) noexcept { FreeAlignedMem(block); }
void operator delete[](void* block, std::align_val_t) noexcept { FreeAlignedMem(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { FreeAlignedMem(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { FreeAlignedMem(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { FreeAlignedMem(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { FreeAlignedMem(block); }
