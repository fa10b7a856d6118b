#include "libs/memory/suballocator.h"

#include "libs/memory/lowlevelallocator.h"

SubAllocator::SubAllocator(bool lock)
    : m_lowLevel(GetDefaultLowLevelAllocator()), m_report(true), m_lock(lock) {
  InitializeCriticalSection(&m_section);
}

SubAllocator::~SubAllocator() { DeleteCriticalSection(&m_section); }

void SubAllocator::Reset() {}

void SubAllocator::Init(void* base, const char* name, int32_t size) {
  m_base = static_cast<uint8_t*>(base);
  m_name = name ? name : "";
  m_size = size;
}

void* SubAllocator::GetBase() { return m_base; }
int64_t SubAllocator::GetTotalSize() { return m_size; }
int64_t SubAllocator::GetUsedBytes() { return 0; }
int32_t SubAllocator::GetLiveAllocationCount() { return 0; }
const char* SubAllocator::GetClassName() { return "Unknown"; }
int32_t SubAllocator::GetOccupiedBlockCount() { return -1; }
int32_t SubAllocator::GetFreeBlockCount() { return -1; }
int64_t SubAllocator::GetLargestFreeBlock() { return -1; }
int64_t SubAllocator::GetFreeBytes() { return -1; }
void SubAllocator::DumpContents() {}
void* SubAllocator::PlacementAllocate(void*, int32_t, const char*, int) { return nullptr; }
void* SubAllocator::PlacementAllocateAligned(void*, int32_t, const char*, int, int32_t) { return nullptr; }
void* SubAllocator::GetFirstBlock() { return nullptr; }
void* SubAllocator::GetNextBlock(void*) { return nullptr; }
bool SubAllocator::IsBlockUsed(void*) { return false; }
bool SubAllocator::Fits(void*, int32_t, int32_t) { return false; }
void* SubAllocator::HeaderToUser(void*) { return nullptr; }
void* SubAllocator::UserToHeader(void*) { return nullptr; }
bool SubAllocator::ResizeInPlace(void*, int32_t) { return false; }
