// Address-space reservation on mmap, and queries of the address space and of
// the machine's memory from /proc. Nothing here allocates from the heap: the
// memory manager calls these while building its first allocators and while
// writing its out-of-memory report.
#include "platform/win32/memory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "platform/win32/sanitizers.h"
#if VELMAR_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

const uintptr_t kMinApplicationAddress = 0x10000;
// Highest address of x86-64 user space.
const uintptr_t kMaxApplicationAddress = 0x7FFFFFFFFFFF;
const uintptr_t kAllocationGranularity = 65536;

uintptr_t PageSize() {
  static const uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return pageSize;
}

uintptr_t RoundDown(uintptr_t value, uintptr_t step) { return value & ~(step - 1); }
uintptr_t RoundUp(uintptr_t value, uintptr_t step) { return (value + step - 1) & ~(step - 1); }

// Our heaps poison the free ranges of the regions they manage. A range that
// is unmapped or decommitted must lose that poison, or a later mapping at the
// same address would report false errors. base and size are page multiples.
void Unpoison(uintptr_t base, uintptr_t size) {
#if VELMAR_ASAN
  // ASAN_UNPOISON_MEMORY_REGION writes every shadow byte (one per 8 bytes):
  // for a reservation of gigabytes that takes seconds and commits the shadow.
  // The whole shadow pages of the range are returned to the kernel instead,
  // which reads them back as zero (unpoisoned), as AddressSanitizer does
  // itself for large ranges; only the partial pages at the ends are written.
  size_t scale = 0;
  size_t offset = 0;
  __asan_get_shadow_mapping(&scale, &offset);
  const uintptr_t page = PageSize();
  const uintptr_t shadowBegin = (base >> scale) + offset;
  const uintptr_t shadowEnd = ((base + size) >> scale) + offset;
  const uintptr_t innerBegin = RoundUp(shadowBegin, page);
  const uintptr_t innerEnd = RoundDown(shadowEnd, page);
  if (innerEnd > innerBegin &&
      madvise(reinterpret_cast<void*>(innerBegin), innerEnd - innerBegin, MADV_DONTNEED) == 0) {
    const uintptr_t middleBegin = (innerBegin - offset) << scale;
    const uintptr_t middleEnd = (innerEnd - offset) << scale;
    ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(base), middleBegin - base);
    ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(middleEnd), base + size - middleEnd);
  } else {
    ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(base), size);
  }
#else
  (void)base;
  (void)size;
#endif
}

bool ProtectionFlags(DWORD protect, int* flags) {
  switch (protect) {
    case PAGE_NOACCESS: *flags = PROT_NONE; return true;
    case PAGE_READONLY: *flags = PROT_READ; return true;
    case PAGE_READWRITE: *flags = PROT_READ | PROT_WRITE; return true;
    case PAGE_EXECUTE: *flags = PROT_EXEC; return true;
    case PAGE_EXECUTE_READ: *flags = PROT_READ | PROT_EXEC; return true;
    case PAGE_EXECUTE_READWRITE: *flags = PROT_READ | PROT_WRITE | PROT_EXEC; return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Reservations made by VirtualAlloc: a fixed table, so that recording one
// never allocates.

struct Reservation {
  uintptr_t base;
  uintptr_t size;
  DWORD protect;
};

const int kMaxReservations = 4096;

std::mutex g_reservationLock;
Reservation g_reservations[kMaxReservations];
int g_reservationCount = 0;

// Index of the reservation holding [address, address + size), or -1.
int FindReservation(uintptr_t address, uintptr_t size) {
  for (int i = 0; i < g_reservationCount; ++i) {
    const Reservation& r = g_reservations[i];
    if (address >= r.base && address - r.base < r.size && size <= r.size - (address - r.base)) return i;
  }
  return -1;
}

int FindReservationBase(uintptr_t base) {
  for (int i = 0; i < g_reservationCount; ++i) {
    if (g_reservations[i].base == base) return i;
  }
  return -1;
}

void RemoveReservation(int index) {
  g_reservations[index] = g_reservations[g_reservationCount - 1];
  --g_reservationCount;
}

// Maps a new reservation of size bytes (a multiple of the page size) starting
// on the allocation granularity; at address when it is not null.
void* MapReservation(uintptr_t address, uintptr_t size, int protection) {
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  if (address != 0) {
    void* placed = mmap(reinterpret_cast<void*>(address), size, protection, flags | MAP_FIXED_NOREPLACE, -1, 0);
    if (placed == MAP_FAILED) return nullptr;
    if (reinterpret_cast<uintptr_t>(placed) != address) {  // a kernel that took the address as a hint
      munmap(placed, size);
      return nullptr;
    }
    return placed;
  }
  // Over-map by the granularity and trim both ends to the aligned range.
  const uintptr_t slack = kAllocationGranularity - PageSize();
  if (size > ~uintptr_t(0) - slack) return nullptr;
  void* mapped = mmap(nullptr, size + slack, protection, flags, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = RoundUp(start, kAllocationGranularity);
  if (aligned > start) munmap(mapped, aligned - start);
  const uintptr_t tail = start + size + slack - (aligned + size);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  return reinterpret_cast<void*>(aligned);
}

// ---------------------------------------------------------------------------
// Reading /proc files line by line through a stack buffer.

class LineReader {
public:
  explicit LineReader(const char* path) : m_fd(open(path, O_RDONLY | O_CLOEXEC)), m_pos(0), m_len(0) {}
  ~LineReader() {
    if (m_fd >= 0) close(m_fd);
  }
  bool IsOpen() const { return m_fd >= 0; }

  // Copies the next line (without its newline) into line, keeping at most
  // capacity - 1 characters and dropping the rest. False at the end.
  bool Next(char* line, size_t capacity) {
    size_t used = 0;
    bool any = false;
    for (;;) {
      if (m_pos == m_len && !Fill()) break;
      any = true;
      const char c = m_buffer[m_pos++];
      if (c == '\n') break;
      if (used + 1 < capacity) line[used++] = c;
    }
    line[used] = '\0';
    return any;
  }

private:
  bool Fill() {
    if (m_fd < 0) return false;
    for (;;) {
      const ssize_t got = read(m_fd, m_buffer, sizeof(m_buffer));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      m_pos = 0;
      m_len = static_cast<size_t>(got);
      return true;
    }
  }

  int m_fd;
  size_t m_pos;
  size_t m_len;
  char m_buffer[4096];
};

const char* SkipSpaces(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

const char* ParseHex(const char* p, uintptr_t* value) {
  uintptr_t v = 0;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') v = v * 16 + static_cast<uintptr_t>(c - '0');
    else if (c >= 'a' && c <= 'f') v = v * 16 + static_cast<uintptr_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v = v * 16 + static_cast<uintptr_t>(c - 'A' + 10);
    else break;
  }
  *value = v;
  return p;
}

const char* ParseDecimal(const char* p, uint64_t* value) {
  uint64_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<uint64_t>(*p++ - '0');
  *value = v;
  return p;
}

const char* SkipField(const char* p) {
  p = SkipSpaces(p);
  while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
  return p;
}

// One line of /proc/self/maps.
struct Mapping {
  uintptr_t start;
  uintptr_t end;
  char permissions[5];
  bool fileBacked;
};

class MappingReader {
public:
  MappingReader() : m_lines("/proc/self/maps") {}
  bool IsOpen() const { return m_lines.IsOpen(); }

  bool Next(Mapping* mapping) {
    char line[160];
    while (m_lines.Next(line, sizeof(line))) {
      // "start-end perms offset dev inode path"
      const char* p = ParseHex(line, &mapping->start);
      if (*p != '-') continue;
      p = ParseHex(p + 1, &mapping->end);
      p = SkipSpaces(p);
      int i = 0;
      for (; i < 4 && *p != '\0' && *p != ' '; ++i) mapping->permissions[i] = *p++;
      if (i < 4) continue;
      mapping->permissions[4] = '\0';
      p = SkipField(p);  // offset
      p = SkipField(p);  // device
      uint64_t inode = 0;
      ParseDecimal(SkipSpaces(p), &inode);
      mapping->fileBacked = inode != 0;
      if (mapping->end <= mapping->start) continue;
      return true;
    }
    return false;
  }

private:
  LineReader m_lines;
};

DWORD ProtectOf(const char* permissions) {
  const bool read = permissions[0] == 'r';
  const bool write = permissions[1] == 'w';
  const bool execute = permissions[2] == 'x';
  if (execute) return write ? PAGE_EXECUTE_READWRITE : (read ? PAGE_EXECUTE_READ : PAGE_EXECUTE);
  if (write) return PAGE_READWRITE;
  if (read) return PAGE_READONLY;
  return PAGE_NOACCESS;
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
  if (size == 0 || (allocationType & ~(MEM_RESERVE | MEM_COMMIT)) != 0 || allocationType == 0) return nullptr;
  int protection = 0;
  if (!ProtectionFlags(protect, &protection)) return nullptr;
  const uintptr_t page = PageSize();
  const uintptr_t requested = reinterpret_cast<uintptr_t>(address);
  if (size > ~uintptr_t(0) - page) return nullptr;

  // Commit inside an existing reservation.
  if (allocationType == MEM_COMMIT && address != nullptr) {
    const uintptr_t first = RoundDown(requested, page);
    if (requested > ~uintptr_t(0) - size - page) return nullptr;
    const uintptr_t last = RoundUp(requested + size, page);
    std::lock_guard<std::mutex> guard(g_reservationLock);
    if (FindReservation(first, last - first) < 0) return nullptr;
    if (mprotect(reinterpret_cast<void*>(first), last - first, protection) != 0) return nullptr;
    return reinterpret_cast<void*>(first);
  }

  // A new reservation (MEM_COMMIT alone with no address reserves as well).
  const bool commit = (allocationType & MEM_COMMIT) != 0;
  if (requested > ~uintptr_t(0) - size - page) return nullptr;
  const uintptr_t base = RoundDown(requested, kAllocationGranularity);
  const uintptr_t bytes = RoundUp(requested + size, page) - base;
  std::lock_guard<std::mutex> guard(g_reservationLock);
  if (g_reservationCount == kMaxReservations) return nullptr;
  void* mapped = MapReservation(base, bytes, commit ? protection : PROT_NONE);
  if (mapped == nullptr) return nullptr;
  // Poison left behind by whoever unmapped this range before must not stick.
  Unpoison(reinterpret_cast<uintptr_t>(mapped), bytes);
  Reservation& r = g_reservations[g_reservationCount++];
  r.base = reinterpret_cast<uintptr_t>(mapped);
  r.size = bytes;
  r.protect = protect;
  return mapped;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  std::lock_guard<std::mutex> guard(g_reservationLock);
  if (freeType == MEM_RELEASE) {
    if (size != 0) return FALSE;
    const int index = FindReservationBase(at);
    if (index < 0) return FALSE;
    const Reservation r = g_reservations[index];
    Unpoison(r.base, r.size);
    if (munmap(reinterpret_cast<void*>(r.base), r.size) != 0) return FALSE;
    RemoveReservation(index);
    return TRUE;
  }
  if (freeType == MEM_DECOMMIT) {
    uintptr_t first = 0;
    uintptr_t last = 0;
    if (size == 0) {  // the whole reservation, named by its base
      const int index = FindReservationBase(at);
      if (index < 0) return FALSE;
      first = g_reservations[index].base;
      last = first + g_reservations[index].size;
    } else {
      const uintptr_t page = PageSize();
      if (at > ~uintptr_t(0) - size - page) return FALSE;
      first = RoundDown(at, page);
      last = RoundUp(at + size, page);
      if (FindReservation(first, last - first) < 0) return FALSE;
    }
    void* range = reinterpret_cast<void*>(first);
    Unpoison(first, last - first);
    if (madvise(range, last - first, MADV_DONTNEED) != 0) return FALSE;
    if (mprotect(range, last - first, PROT_NONE) != 0) return FALSE;
    return TRUE;
  }
  return FALSE;
}

SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info, SIZE_T length) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  if (info == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION) || at > kMaxApplicationAddress) return 0;

  MappingReader maps;
  if (!maps.IsOpen()) return 0;
  // The mappings are listed in ascending address order: the first one that
  // ends above the address either holds it or bounds the gap it lies in.
  Mapping mapping;
  bool inside = false;
  uintptr_t gapEnd = kMaxApplicationAddress + 1;
  while (maps.Next(&mapping)) {
    if (mapping.start > kMaxApplicationAddress) break;
    if (mapping.end <= at) continue;
    if (mapping.start <= at) inside = true;
    else gapEnd = mapping.start;
    break;
  }

  std::memset(info, 0, sizeof(*info));
  if (!inside) {
    const uintptr_t base = RoundDown(at, PageSize());
    info->BaseAddress = reinterpret_cast<void*>(base);
    info->AllocationBase = nullptr;
    info->RegionSize = gapEnd - base;
    info->State = MEM_FREE;
    info->Protect = PAGE_NOACCESS;
    return sizeof(MEMORY_BASIC_INFORMATION);
  }

  // The kernel merges neighbouring mappings with equal flags; cut the region
  // at the boundaries of our reservations so that each is told apart.
  uintptr_t start = mapping.start;
  uintptr_t end = mapping.end;
  const DWORD protect = ProtectOf(mapping.permissions);
  uintptr_t allocationBase = 0;
  DWORD allocationProtect = protect;
  {
    std::lock_guard<std::mutex> guard(g_reservationLock);
    for (int i = 0; i < g_reservationCount; ++i) {
      const Reservation& r = g_reservations[i];
      const uintptr_t bounds[2] = {r.base, r.base + r.size};
      for (uintptr_t b : bounds) {
        if (b > start && b <= at) start = b;
        if (b > at && b < end) end = b;
      }
      if (at >= r.base && at - r.base < r.size) {
        allocationBase = r.base;
        allocationProtect = r.protect;
      }
    }
  }
  info->BaseAddress = reinterpret_cast<void*>(start);
  info->AllocationBase = reinterpret_cast<void*>(allocationBase != 0 ? allocationBase : start);
  info->AllocationProtect = allocationProtect;
  info->RegionSize = end - start;
  info->State = protect == PAGE_NOACCESS ? MEM_RESERVE : MEM_COMMIT;
  info->Protect = protect;
  info->Type = mapping.fileBacked ? MEM_MAPPED : MEM_PRIVATE;
  return sizeof(MEMORY_BASIC_INFORMATION);
}

void WalkFreeRegions(void (*visit)(void* context, uintptr_t base, uint64_t size), void* context) {
  MappingReader maps;
  if (!maps.IsOpen()) return;
  uintptr_t next = 0;  // lowest address not yet known to be mapped
  Mapping mapping;
  while (maps.Next(&mapping) && mapping.start <= kMaxApplicationAddress) {
    if (mapping.start > next) visit(context, next, mapping.start - next);
    if (mapping.end > next) next = mapping.end;
  }
  if (next <= kMaxApplicationAddress) visit(context, next, kMaxApplicationAddress + 1 - next);
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
  if (status == nullptr) return FALSE;
  uint64_t totalKb = 0, availableKb = 0, freeKb = 0, buffersKb = 0, cachedKb = 0;
  uint64_t swapTotalKb = 0, swapFreeKb = 0;
  bool haveTotal = false, haveAvailable = false;
  {
    LineReader meminfo("/proc/meminfo");
    if (!meminfo.IsOpen()) return FALSE;
    char line[128];
    while (meminfo.Next(line, sizeof(line))) {
      const char* colon = std::strchr(line, ':');
      if (colon == nullptr) continue;
      const size_t keyLength = static_cast<size_t>(colon - line);
      uint64_t value = 0;
      ParseDecimal(SkipSpaces(colon + 1), &value);
      struct Key {
        const char* name;
        uint64_t* target;
        bool* seen;
      };
      const Key keys[] = {
          {"MemTotal", &totalKb, &haveTotal}, {"MemAvailable", &availableKb, &haveAvailable},
          {"MemFree", &freeKb, nullptr},      {"Buffers", &buffersKb, nullptr},
          {"Cached", &cachedKb, nullptr},     {"SwapTotal", &swapTotalKb, nullptr},
          {"SwapFree", &swapFreeKb, nullptr},
      };
      for (const Key& key : keys) {
        if (std::strlen(key.name) == keyLength && std::strncmp(line, key.name, keyLength) == 0) {
          *key.target = value;
          if (key.seen) *key.seen = true;
        }
      }
    }
  }
  if (!haveTotal || totalKb == 0) return FALSE;
  // Kernels before 3.14 have no MemAvailable: estimate it.
  if (!haveAvailable) availableKb = freeKb + buffersKb + cachedKb;
  if (availableKb > totalKb) availableKb = totalKb;

  // The address space in use: every mapping inside the application range.
  const uint64_t totalVirtual = kMaxApplicationAddress + 1 - kMinApplicationAddress;
  uint64_t mappedBytes = 0;
  {
    MappingReader maps;
    Mapping mapping;
    while (maps.Next(&mapping)) {
      const uintptr_t start = mapping.start < kMinApplicationAddress ? kMinApplicationAddress : mapping.start;
      const uintptr_t end = mapping.end > kMaxApplicationAddress + 1 ? kMaxApplicationAddress + 1 : mapping.end;
      if (end > start) mappedBytes += end - start;
    }
  }

  status->dwLength = sizeof(MEMORYSTATUSEX);
  status->dwMemoryLoad = static_cast<DWORD>(100 - availableKb * 100 / totalKb);
  status->ullTotalPhys = totalKb * 1024;
  status->ullAvailPhys = availableKb * 1024;
  status->ullTotalPageFile = swapTotalKb * 1024;
  status->ullAvailPageFile = swapFreeKb * 1024;
  status->ullTotalVirtual = totalVirtual;
  status->ullAvailVirtual = mappedBytes < totalVirtual ? totalVirtual - mappedBytes : 0;
  status->ullAvailExtendedVirtual = 0;
  return TRUE;
}

void GetSystemInfo(SYSTEM_INFO* info) {
  if (info == nullptr) return;
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  info->dwPageSize = static_cast<DWORD>(PageSize());
  info->lpMinimumApplicationAddress = reinterpret_cast<void*>(kMinApplicationAddress);
  info->lpMaximumApplicationAddress = reinterpret_cast<void*>(kMaxApplicationAddress);
  info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
  info->dwAllocationGranularity = static_cast<DWORD>(kAllocationGranularity);
}
