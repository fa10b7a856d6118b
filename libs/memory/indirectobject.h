#pragma once
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "libs/memory/indirectionallocator.h"

// Base of objects kept in the defragmenting pool. Such an object is reached
// only through a handle of an IndirectionAllocator whose entry holds its
// current address, and it knows how to move itself: the allocator calls
// MoveTo with a new block, then destroys the old copy without releasing its
// memory (an explicit call of the virtual destructor), then releases the old
// block itself.
//
// The object must start at the beginning of its block: IndirectObject is the
// first (primary) base of every class kept in a handle.
class IndirectObject {
public:
  IndirectObject() {}
  // Destruction alone never releases the block: handle memory goes back
  // through the handle allocator.
  virtual ~IndirectObject() {}

  // Builds the object anew at newAddress (a block at least as large as the
  // object) from this one and returns it there. The old copy stays valid
  // until its destructor runs. Null means the object cannot move: the
  // allocator then keeps it where it is. The base cannot move anything.
  virtual void* MoveTo(void* newAddress) {
    (void)newAddress;
    return nullptr;
  }

protected:
  // For the move constructors of derived classes that MoveTo uses; a copy
  // made from outside would leave two objects behind one handle.
  IndirectObject(const IndirectObject&) = default;
  IndirectObject& operator=(const IndirectObject&) = default;
};

// Creates a T (an IndirectObject) in a new handle of allocator: a block of
// sizeof(T) bytes that the allocator may not copy raw (so it moves the object
// with MoveTo), constructed in place with args. Returns the handle, 0 when
// the allocator has no room or no free handle. FreeHandle destroys the object
// and releases the block.
template <typename T, typename... A>
uint32_t NewIndirectObject(IndirectionAllocator& allocator, int category, const char* file, int line, A&&... args) {
  static_assert(std::is_base_of<IndirectObject, T>::value, "handle objects derive from IndirectObject");
  const uint32_t handle =
      allocator.AllocateHandle(static_cast<int32_t>(sizeof(T)), category, file, line, 0, false);
  if (handle == 0) return 0;
  new (allocator.GetBlock(handle)) T(std::forward<A>(args)...);
  return handle;
}

// The object of a handle at its current address; null for a handle not in use.
template <typename T>
T* GetIndirectObject(const IndirectionAllocator& allocator, uint32_t handle) {
  return static_cast<T*>(static_cast<IndirectObject*>(allocator.GetBlock(handle)));
}
