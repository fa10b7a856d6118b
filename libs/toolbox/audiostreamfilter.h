#pragma once
// A small pull-model pipeline of 16-bit PCM: each filter hands out chunks on
// request and pulls what it needs from the filter before it.
#include <cstdint>

class AudioStreamChunk {
public:
  // A fresh data block of byteCount bytes (memory category 17).
  AudioStreamChunk(int32_t byteCount, int64_t startFrame, int32_t frameCount);
  // Takes over data, a block from the memory manager.
  AudioStreamChunk(uint8_t* data, int32_t byteCount, int64_t startFrame, int32_t frameCount);
  ~AudioStreamChunk();

  int32_t byteCount;
  uint8_t* data;
  int64_t startFrame;  // index of the chunk's first frame in the filter's output
  int32_t frameCount;

private:
  AudioStreamChunk(const AudioStreamChunk&) = delete;
  AudioStreamChunk& operator=(const AudioStreamChunk&) = delete;
};

class AudioStreamFilter {
public:
  // A new chunk of at most maxBytes bytes and maxFrames frames (the encoder
  // reads maxFrames as the granule its chunk must not pass); the caller
  // deletes it. Never null: at the end of the data the chunk is empty.
  virtual AudioStreamChunk* Read(int32_t maxBytes, int64_t maxFrames) = 0;
  virtual ~AudioStreamFilter() {}
};
