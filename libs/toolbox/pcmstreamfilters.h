#pragma once
// The wave-file source of the audio stream filters: 16-bit frames read from
// the data chunk of a wave file.
#include <cstdint>

#include "libs/toolbox/audiostreamfilter.h"

class FileBuffer;

class WavFileStreamFilter : public AudioStreamFilter {
public:
  // fileName is an engine path. A file that cannot be read gives empty chunks.
  explicit WavFileStreamFilter(const char* fileName);
  ~WavFileStreamFilter() override;

  AudioStreamChunk* Read(int32_t maxBytes, int64_t maxFrames) override;

  int32_t GetFrameCount() const { return m_frameCount; }
  int32_t GetBytesPerFrame() const { return m_bytesPerFrame; }

private:
  FileBuffer* m_file;
  int32_t m_bytesPerFrame;
  int32_t m_frameCount;
  int32_t m_framesDelivered;
};
