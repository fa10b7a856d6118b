/*
 * Gives a chunk its data block, newly allocated or adopted, and frees it with the chunk.
 */
#include "libs/toolbox/audiostreamfilter.h"

#include "libs/memory/memorymanager.h"

AudioStreamChunk::AudioStreamChunk(int32_t bytes, int64_t start, int32_t frames)
    : byteCount(bytes > 0 ? bytes : 0), data(nullptr), startFrame(start), frameCount(frames) {
  // An empty chunk still requests one byte, so null here means failure.
  data = static_cast<uint8_t*>(TrackedAlloc(17, __FILE__, __LINE__, ALLOCATOR_DEFAULT, byteCount > 0 ? byteCount : 1));
  if (!data) {
    // Without a block the chunk must read as empty.
    byteCount = 0;
    frameCount = 0;
  }
}

AudioStreamChunk::AudioStreamChunk(uint8_t* block, int32_t bytes, int64_t start, int32_t frames)
    : byteCount(bytes), data(block), startFrame(start), frameCount(frames) {}

AudioStreamChunk::~AudioStreamChunk() {
  if (data) FreeMem(data);
}
