#pragma once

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
