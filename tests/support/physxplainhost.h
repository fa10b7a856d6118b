#pragma once
// What a program that drives the physics layer by itself hands the SDK: an
// allocator over malloc and an output stream that counts error reports and
// prints nothing. Used by the layer's tests, its fuzz target and benchmarks.
#include <cstdlib>

#include "platform/physx/physx.h"

class MallocAllocator : public NxUserAllocator {
public:
  void* mallocDEBUG(size_t size, const char*, int, const char*, int) override { return std::malloc(size); }
  void* mallocDEBUG(size_t size, const char*, int) override { return std::malloc(size); }
  void* malloc(size_t size, int) override { return std::malloc(size); }
  void* malloc(size_t size) override { return std::malloc(size); }
  void* realloc(void* memory, size_t size) override { return std::realloc(memory, size); }
  void free(void* memory) override { std::free(memory); }
  void checkDEBUG() override {}
};

class SilentOutput : public NxUserOutputStream {
public:
  void reportError(NxErrorCode, const char*, const char*, int) override { ++errors; }
  NxAssertResponse reportAssertViolation(const char*, const char*, int) override { return NX_AR_IGNORE; }
  void print(const char*) override {}
  int errors = 0;
};
