#include "libs/memory/framebasedsuballocator.h"

#include <new>

#include "libs/memory/poison.h"
#include "libs/toolbox/logsink.h"

// The bottom record fits the reserved room wherever the base lies.
static_assert(sizeof(FrameBasedSubAllocator::FrameRecord) + alignof(FrameBasedSubAllocator::FrameRecord) - 1 <=
                  static_cast<size_t>(FrameBasedSubAllocator::kBottomFrameReserve),
              "the bottom frame record must fit the reserved room");

FrameBasedSubAllocator::FrameBasedSubAllocator(bool lock) : SequentialSubAllocator(lock) {}

void FrameBasedSubAllocator::FrameHook() {
  m_currentFrame = nullptr;
  m_failedPushes = 0;
  // A region too small for the bottom record gives an allocator that serves
  // nothing.
  if (!m_top || m_end - m_top < kBottomFrameReserve) return;
  const uintptr_t at = (reinterpret_cast<uintptr_t>(m_top) + alignof(FrameRecord) - 1) &
                       ~static_cast<uintptr_t>(alignof(FrameRecord) - 1);
  UnpoisonRange(m_top, kBottomFrameReserve);
  m_top += kBottomFrameReserve;
  m_firstAllocation = m_top;
  m_currentFrame = new (reinterpret_cast<void*>(at)) FrameRecord{0, m_top, nullptr};
}

void FrameBasedSubAllocator::PoisonAboveTop() {
  if (m_top && m_end > m_top) PoisonRange(m_top, static_cast<size_t>(m_end - m_top));
}

void FrameBasedSubAllocator::Init(void* base, const char* name, int32_t size) {
  ScopedLock lock(this);
  SequentialSubAllocator::Init(base, name, size);
  PoisonAboveTop();
}

void FrameBasedSubAllocator::Reset() {
  ScopedLock lock(this);
  // The records of pushed frames lie in the region; dropping the links is
  // all it takes to release them.
  const uint8_t* oldTop = m_top;
  SequentialSubAllocator::Reset();
  if (m_top && oldTop > m_top) PoisonRange(m_top, static_cast<size_t>(oldTop - m_top));
}

void* FrameBasedSubAllocator::Allocate(int32_t size, const char* file, int line) {
  return AllocateAligned(size, 8, file, line);
}

void* FrameBasedSubAllocator::AllocateAligned(int32_t size, int32_t alignment, const char* file, int line) {
  ScopedLock lock(this);
  if (!m_currentFrame) return nullptr;
  uint8_t* const topBefore = m_top;
  void* block = SequentialSubAllocator::AllocateAligned(size, alignment, file, line);
  if (!block) return nullptr;
  // A frame with nothing in it yet starts after the padding its first block
  // needed, so popping it keeps the top aligned the way that block wanted.
  if (m_currentFrame->start == topBefore) m_currentFrame->start = static_cast<uint8_t*>(block);
  ++m_currentFrame->liveAllocations;
  UnpoisonRange(block, static_cast<size_t>(m_top - static_cast<uint8_t*>(block)));
  return block;
}

void FrameBasedSubAllocator::Free(void* block) {
  if (!block) return;
  ScopedLock lock(this);
  uint8_t* const address = static_cast<uint8_t*>(block);
  // Only addresses this allocator can have handed out count: anything else
  // would take a live block off the count and could reset the allocator
  // under blocks still in use.
  if (!m_currentFrame || address < m_base + kBottomFrameReserve || address > m_end) {
    FormLogLine("[Memory] %s: release of %p, which is not one of its blocks, ignored\n", m_name, block);
    return;
  }
  FrameRecord* frame = m_currentFrame;
  while (frame->next && address < frame->start) frame = frame->next;
  --frame->liveAllocations;
  SequentialSubAllocator::Free(block);
}

void FrameBasedSubAllocator::FreeAligned(void* block) { Free(block); }

const char* FrameBasedSubAllocator::GetClassName() { return "FrameBasedSubAllocator"; }

void FrameBasedSubAllocator::PushFrame() {
  ScopedLock lock(this);
  if (!m_currentFrame) return;
  void* memory = Allocate(static_cast<int32_t>(sizeof(FrameRecord)), "libs/memory/framebasedsuballocator", 217);
  if (!memory) {
    ++m_failedPushes;
    FormLogLine("[Memory] %s: no room for a frame record, frame not pushed\n", m_name);
    return;
  }
  m_currentFrame = new (memory) FrameRecord{0, m_top, m_currentFrame};
}

void FrameBasedSubAllocator::PopFrame() {
  ScopedLock lock(this);
  if (m_failedPushes > 0) {
    --m_failedPushes;
    return;
  }
  if (!m_currentFrame || !m_currentFrame->next) {
    FormLogLine("[Memory] %s: frame popped without a matching push, ignored\n", m_name);
    return;
  }
  FrameRecord* popped = m_currentFrame;
  uint8_t* const start = popped->start;
  m_currentFrame = popped->next;
  // The record counts against the frame that is now the newest; releasing
  // it may empty and reset the whole allocator.
  Free(popped);
  if (m_top == m_firstAllocation) return;
  uint8_t* const oldTop = m_top;
  m_top = start;
  if (oldTop > m_top) PoisonRange(m_top, static_cast<size_t>(oldTop - m_top));
  PoisonRange(popped, sizeof(FrameRecord));
}

int FrameBasedSubAllocator::GetFrameDepth() const {
  int depth = 0;
  for (const FrameRecord* frame = m_currentFrame; frame && frame->next; frame = frame->next) ++depth;
  return depth;
}
