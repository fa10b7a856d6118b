#include "libs/memory/lowlevelallocator.h"

#include <new>

#include "platform/win32/memory.h"

void* DefaultLowLevelAllocator::Allocate(size_t size) {
  if (size == 0) return nullptr;
  // Reserve and commit in one step: the pages are backed on first touch, so
  // a region that is never used costs address space only.
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void DefaultLowLevelAllocator::Free(void* block) {
  if (block) VirtualFree(block, 0, MEM_RELEASE);
}

LowLevelAllocator* GetDefaultLowLevelAllocator() {
  // Static storage that is never destroyed: regions may be released by the
  // memory manager after other static objects are gone.
  alignas(DefaultLowLevelAllocator) static unsigned char storage[sizeof(DefaultLowLevelAllocator)];
  static LowLevelAllocator* instance = new (storage) DefaultLowLevelAllocator();
  return instance;
}
