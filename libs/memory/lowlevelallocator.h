#pragma once
#include <cstddef>

// Source of the regions that sub-allocators manage.
class LowLevelAllocator {
public:
  virtual ~LowLevelAllocator() {}
  // Returns a block of at least size bytes aligned to 64, or null.
  virtual void* Allocate(size_t size) = 0;
  virtual void Free(void* block) = 0;
};

// Regions come from the platform's address-space reservation: a read/write
// mapping whose pages are backed on first touch, so that a large region that
// is never used costs nothing.
class DefaultLowLevelAllocator : public LowLevelAllocator {
public:
  void* Allocate(size_t size) override;
  void Free(void* block) override;
};

// The one DefaultLowLevelAllocator, created on first use.
LowLevelAllocator* GetDefaultLowLevelAllocator();
