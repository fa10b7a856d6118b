/*
 * Serves the kernel's memory through one shared state record. Allocate asks the current allocator,
 * or the basic allocator while none is set, and Free hands the block to the installed free
 * routine, or to FreeThroughFreeAllocator while none is installed. CObject's operator new and
 * delete end in these two functions, so objects and raw blocks take the same path and the host's
 * notify callbacks hear of both.
 */
#include "kernel/ai/wayfind/kernel/kernelmemory.h"

#include <new>

#include "kernel/ai/wayfind/containers/allocator.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"

namespace Nav {

CKernelState& GetKernelState() {
  static CKernelState state = {};
  return state;
}

// Never destroyed: at the exit of a process that did not terminate the
// kernel, its child list would be freed through allocators already gone.
CBasicAllocator& GetBasicAllocator() {
  alignas(CBasicAllocator) static unsigned char storage[sizeof(CBasicAllocator)];
  static CBasicAllocator* basic = new (storage) CBasicAllocator(0, nullptr, nullptr);
  return *basic;
}

CBaseAllocator* GetCurrentAllocator() {
  CKernelState& kernel = GetKernelState();
  return kernel.currentAllocator ? static_cast<CBaseAllocator*>(kernel.currentAllocator) : &GetBasicAllocator();
}

void SetCurrentAllocator(CBaseAllocator* allocator) {
  // The downcast is unchecked, so the argument must really be a CAllocator, or null to go back to
  // the basic allocator.
  GetKernelState().currentAllocator = static_cast<CAllocator*>(allocator);
}

void* Allocate(uint32_t size) {
  CKernelState& kernel = GetKernelState();
  CAllocator* current = kernel.currentAllocator ? kernel.currentAllocator : &GetBasicAllocator();
  void* block = nullptr;
  CAllocator* served = current->Allocate(size, block);
  // The callback gets the allocator that Allocate returned, which need not be the current one when
  // the request went along its chain.
  if (block && kernel.allocationNotify) kernel.allocationNotify(block, size, served);
  return block;
}

void Free(void* block) {
  if (!block) return;
  CKernelState& kernel = GetKernelState();
  if (kernel.freeRoutine) kernel.freeRoutine(block);
  else FreeThroughFreeAllocator(block);
}

void Free(void* block, void* unused) {
  (void)unused;
  Free(block);
}

float GetHostClock() {
  const Wayfind::ElapsedTimeCallback clock = GetKernelState().params.elapsedTime;
  return clock ? clock() : 0.0f;
}

void FreeThroughFreeAllocator(void* block) {
  CKernelState& kernel = GetKernelState();
  CBaseAllocator* allocator = kernel.freeAllocator ? kernel.freeAllocator : &GetBasicAllocator();
  CBaseAllocator* owner = allocator->Free(block);
  // The block is already released here: the callback may use the pointer as an identity but must
  // not read through it.
  if (kernel.freeNotify) kernel.freeNotify(block, owner);
}

void FreeThroughBasicAllocator(void* block) {
  CKernelState& kernel = GetKernelState();
  GetBasicAllocator().FreeLocal(block);
  if (kernel.freeNotify) kernel.freeNotify(block, &GetBasicAllocator());
}

uint32_t GetAlignment() {
  const Wayfind::AlignmentCallback callback = GetKernelState().params.alignment;
  const int answer = callback ? callback() : 8;
  return answer == 2 || answer == 4 || answer == 8 || answer == 16 || answer == 32 ? static_cast<uint32_t>(answer)
                                                                                     : 8u;
}

uint32_t AlignUp(uint32_t size, uint32_t alignment) {
  // The sum is taken in 64 bits so that a size near the top of the range does not wrap: 13 with
  // alignment 8 gives 20 / 8 * 8 = 16, and 0xFFFFFFFF gives 0x100000000, which the next line
  // brings down to 0xFFFFFFF8. The alignment must not be 0.
  const uint64_t raised = (static_cast<uint64_t>(size) + alignment - 1) / alignment * alignment;
  // Past 32 bits: the largest multiple, which no allocator serves anyway.
  return raised > 0xFFFFFFFFu ? 0xFFFFFFFFu / alignment * alignment : static_cast<uint32_t>(raised);
}

void* CObject::operator new(size_t size) noexcept {
  // The cast below would cut a larger size to its low 32 bits and return a block too small for the
  // object.
  if (size > 0xFFFFFFFFu) return nullptr;
  return Allocate(static_cast<uint32_t>(size));
}

void CObject::operator delete(void* block) noexcept { Free(block); }

}  // namespace Nav
