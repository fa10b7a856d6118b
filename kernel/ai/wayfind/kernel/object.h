#pragma once
// The root of every middleware object. Its memory comes from the kernel's
// current allocator (the allocation-notify callback hears of each block) and
// goes back through the kernel's free routine, so the whole middleware lives
// in the memory the host handed over at Wayfind::Initialise.
//
// Allocation never throws: a request the allocators cannot serve gives null
// and the object is not constructed. Callers test the result of new.
#include <cstddef>

namespace Nav {

class CObject {
public:
  virtual ~CObject() {}

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;
  // Objects built inside storage a container owns.
  static void* operator new(size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}
};

}  // namespace Nav
