#pragma once
// The kernel's global state, shared by its entry points (wayfind.cpp) and
// its memory entry points (kernelmemory.cpp). Main thread only.
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"

namespace Nav {

class CAllocator;
class CPoolBasedAllocator;

struct CKernelState {
  // Points at the block copy while the kernel is initialised.
  Wayfind::CParamBlock* block;
  CKernelParams params;
  Wayfind::AllocationNotifyCallback allocationNotify;
  Wayfind::FreeNotifyCallback freeNotify;
  bool initialised;
  CVarList<CWorld*>* worlds;
  CVarList<CEntity*>* entities;
  CWorld* currentWorld;
  // Null stands for the basic allocator.
  CAllocator* currentAllocator;
  CBaseAllocator* freeAllocator;
  CPoolBasedAllocator* worldPool;
  void (*freeRoutine)(void* block);
  int32_t nameCounter;
};

CKernelState& GetKernelState();

// The free routines: through the free allocator (the default), or straight
// to the host through the basic allocator while Terminate takes the
// allocators down.
void FreeThroughFreeAllocator(void* block);
void FreeThroughBasicAllocator(void* block);

}  // namespace Nav
