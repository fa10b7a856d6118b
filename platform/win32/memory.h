#pragma once
// Address-space reservation, commitment and queries, memory status and
// system information, shaped after the Win32 calls, on mmap and /proc.
#include "platform/win32/win32types.h"

// VirtualAlloc allocation types.
#define MEM_COMMIT 0x00001000u
#define MEM_RESERVE 0x00002000u
// VirtualFree free types.
#define MEM_DECOMMIT 0x00004000u
#define MEM_RELEASE 0x00008000u
// Region states reported by VirtualQuery.
#define MEM_FREE 0x00010000u
// Protections.
#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_EXECUTE 0x10u
#define PAGE_EXECUTE_READ 0x20u
#define PAGE_EXECUTE_READWRITE 0x40u
// Region types reported by VirtualQuery (0 for free regions).
#define MEM_PRIVATE 0x00020000u
#define MEM_MAPPED 0x00040000u

struct MEMORY_BASIC_INFORMATION {
  void* BaseAddress;        // start of the region holding the queried address
  void* AllocationBase;     // start of the mapping (null for free regions)
  DWORD AllocationProtect;
  SIZE_T RegionSize;        // bytes from BaseAddress to the end of the region
  DWORD State;              // MEM_FREE, MEM_RESERVE or MEM_COMMIT
  DWORD Protect;
  DWORD Type;
};

struct MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;       // percentage of physical memory in use, 0-100
  DWORD64 ullTotalPhys;
  DWORD64 ullAvailPhys;
  DWORD64 ullTotalPageFile;
  DWORD64 ullAvailPageFile;
  DWORD64 ullTotalVirtual;
  DWORD64 ullAvailVirtual;
  DWORD64 ullAvailExtendedVirtual;
};

struct SYSTEM_INFO {
  DWORD dwPageSize;
  void* lpMinimumApplicationAddress;
  void* lpMaximumApplicationAddress;
  DWORD dwNumberOfProcessors;
  DWORD dwAllocationGranularity;
};

// MEM_RESERVE maps an inaccessible range; MEM_COMMIT (alone, on a reserved
// range) makes pages read/write; both together map a read/write range whose
// pages the kernel backs on first touch, so a large reservation costs nothing
// until it is used. MEM_COMMIT alone with a null address reserves and commits.
// Reservations start on a multiple of the allocation granularity (65,536)
// and span whole pages. Returns null on failure.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
// MEM_RELEASE with size 0 releases a whole reservation made by VirtualAlloc;
// MEM_DECOMMIT returns the pages of a range and makes it inaccessible.
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
// Describes the region of the address space that holds address: a mapping of
// the process or a free gap between mappings. Allocates nothing, so it can
// run when memory is exhausted. Returns the size of the record written, or 0
// when the address is above the highest application address.
// A mapping is reported from its own start (BaseAddress = the mapping's first
// address, not the queried page), cut at the boundaries of reservations made
// by VirtualAlloc so that neighbouring mappings the kernel merged are told
// apart; a gap is reported from the queried page up to the next mapping (or
// to the end of the application address space). So a walk that advances by
// BaseAddress + RegionSize visits every region once.
SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info, SIZE_T length);
// Calls visit for every free gap of the application address space, lowest
// first: the regions a VirtualQuery walk reports as MEM_FREE, found in one
// pass over the process's mappings instead of one pass per region. Allocates
// nothing, so it can run when memory is exhausted.
void WalkFreeRegions(void (*visit)(void* context, uintptr_t base, uint64_t size), void* context);

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);
void GetSystemInfo(SYSTEM_INFO* info);
