#pragma once
#include <cstdint>

#include "libs/memory/sequentialsuballocator.h"

// A sequential allocator with a stack of frames: everything allocated after
// a frame was pushed is given back at once when the frame is popped.
//
// Frame records live in the region itself. The bottom record sits at the
// base, in the first kBottomFrameReserve bytes; every other record is an
// allocation of the frame below it and stays until that frame pops.
class FrameBasedSubAllocator : public SequentialSubAllocator {
public:
  // Room kept at the base for the bottom frame record. The record holds two
  // pointers and a count (24 bytes on a 64-bit machine), so it fits, aligned
  // to 8, whatever the base's alignment.
  static const int32_t kBottomFrameReserve = 48;

  struct FrameRecord {
    int32_t liveAllocations;  // allocations made in the frame (bookkeeping only)
    uint8_t* start;           // the top when the frame was pushed
    FrameRecord* next;        // the next older frame, null for the bottom one
  };

  explicit FrameBasedSubAllocator(bool lock);

  void Reset() override;
  // Alignment 8.
  void* Allocate(int32_t size, const char* file, int line) override;
  void* AllocateAligned(int32_t size, int32_t alignment, const char* file, int line) override;
  void Free(void* block) override;
  void FreeAligned(void* block) override;
  void Init(void* base, const char* name, int32_t size) override;
  const char* GetClassName() override;
  // Places the bottom frame record at the top (the base after Init or Reset)
  // and moves the top past the room kept for it.
  void FrameHook() override;

  // Unlinks the newest frame and moves the top back to where it was when
  // that frame was pushed. A pop without a matching push is ignored.
  virtual void PopFrame();
  // Starts a frame at the current top. When there is no room for its record
  // the push is counted as failed and the matching pop does nothing, so that
  // it cannot pop the enclosing frame.
  virtual void PushFrame();

  // Inspection for tests and reports.
  const FrameRecord* GetCurrentFrame() const { return m_currentFrame; }
  uint8_t* GetTop() const { return m_top; }
  int GetFrameDepth() const;

protected:
  // Poisons the free part of the region, from the top to the end.
  void PoisonAboveTop();

  FrameRecord* m_currentFrame = nullptr;  // the newest frame, null without a usable region
  int32_t m_failedPushes = 0;             // pushes without a record still waiting for their pop
};
