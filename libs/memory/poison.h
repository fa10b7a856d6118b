#pragma once
// Manual AddressSanitizer poisoning for our own heaps: a heap poisons the
// bytes of its region that nobody may touch (free user areas beyond the
// heap's own bookkeeping), so that a use after free inside the heap is
// reported like one in malloc. Without AddressSanitizer the helpers compile
// to nothing.
#include <cstddef>

#include "platform/win32/sanitizers.h"

#if VELMAR_ASAN
#include <sanitizer/asan_interface.h>
#endif

// Marks [address, address + size) as not addressable. AddressSanitizer works
// in 8-byte granules: a range that does not start on one may be poisoned
// only in part.
inline void PoisonRange(const void* address, size_t size) {
#if VELMAR_ASAN
  if (size) ASAN_POISON_MEMORY_REGION(address, size);
#else
  (void)address;
  (void)size;
#endif
}

// Marks [address, address + size) as addressable again.
inline void UnpoisonRange(const void* address, size_t size) {
#if VELMAR_ASAN
  if (size) ASAN_UNPOISON_MEMORY_REGION(address, size);
#else
  (void)address;
  (void)size;
#endif
}
