#pragma once
// Manual AddressSanitizer poisoning for our own heaps: a heap poisons the
// bytes of its region that nobody may touch (free user areas beyond the
// heap's own bookkeeping), so that a use after free inside the heap is
// reported like one in malloc. Without AddressSanitizer the helpers compile
// to nothing.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define VELMAR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMAR_ASAN 1
#endif
#endif
#ifndef VELMAR_ASAN
#define VELMAR_ASAN 0
#endif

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
