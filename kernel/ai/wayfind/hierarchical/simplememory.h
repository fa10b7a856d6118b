#pragma once
// The reader and allocator a sector's navigation mesh is parsed with inside
// the slot's mesh buffer: CSimpleMemoryReader serves a memory image as a
// data file, CSimpleMemoryAllocator hands out a fixed buffer by bumping its
// top and takes nothing back.
#include <cstdint>

#include "kernel/ai/wayfind/containers/allocator.h"
#include "kernel/ai/wayfind/data/datareader.h"

namespace Nav {

class CSimpleMemoryReader : public CDataReader {
public:
  // The image is size bytes long; reads stop at its end.
  CSimpleMemoryReader(const void* image, uint32_t size) : m_image(static_cast<const uint8_t*>(image)), m_size(size),
                                                          m_position(0) {}

  bool Load(void*, CData*) override { return false; }
  bool Open(CData*) override { return true; }
  // Copies from the current position and advances it; fewer bytes than
  // asked only at the end of the image.
  uint32_t Read(CData* node, void* buffer, uint32_t count) override;
  void Close(CData*) override {}
  uint32_t GetSize(CData*) override { return 0; }
  void* MakeMemoryEntry(void*) override { return nullptr; }

  uint32_t GetPosition() const { return m_position; }

private:
  const uint8_t* m_image;
  uint32_t m_size;
  uint32_t m_position;
};

class CSimpleMemoryAllocator : public CAllocator {
public:
  CSimpleMemoryAllocator(void* buffer, uint32_t size);

  // The old top when the new top stays below the end; otherwise null, and
  // the top has advanced all the same, so every later request fails too.
  // Blocks start at multiples of 8 bytes from the buffer's start.
  void* AllocateLocal(uint32_t size) override;
  void FreeLocal(void*) override {}
  CBaseAllocator* Free(void*) override { return nullptr; }

  uint8_t* GetTop() const { return m_top; }

private:
  static constexpr uintptr_t kSimpleMemoryAlignment = 8;

  uint8_t* m_start;
  uint8_t* m_top;
  uint8_t* m_end;
  bool m_exhausted;
};

}  // namespace Nav
