#pragma once
// The kernel's global allocate and free entry points and the allocators
// behind them. Every byte the middleware takes goes through Nav::Allocate
// (the current allocator, then the allocation-notify callback) and comes
// back through Nav::Free (the kernel's free routine).
#include <cstdint>

namespace Nav {

class CBaseAllocator;
class CBasicAllocator;

// Null when no allocator in the current allocator's chain can serve size.
void* Allocate(uint32_t size);
// Nothing for null.
void Free(void* block);
// The same, in the shape of an element destructor (the second argument is
// not used).
void Free(void* block, void* unused);
// Seconds from the host's elapsed-time callback (since its last time mark:
// callers use differences only), 0 when the host gave none.
float GetHostClock();

// The allocator new objects come from: the basic allocator until a world
// pool is made current.
CBaseAllocator* GetCurrentAllocator();
void SetCurrentAllocator(CBaseAllocator* allocator);
// The kernel's one basic allocator, over the host's allocate and free
// callbacks (none before Wayfind::Initialise).
CBasicAllocator& GetBasicAllocator();

// The alignment the pool allocators keep: the host's answer when it is 2, 4,
// 8, 16 or 32, else 8.
uint32_t GetAlignment();
// size raised to the next multiple of alignment (unchanged when it is one).
uint32_t AlignUp(uint32_t size, uint32_t alignment);

}  // namespace Nav
