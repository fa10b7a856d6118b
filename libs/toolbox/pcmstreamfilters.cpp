/*
 * Serves the sample data of a wave file as a sequence of chunks made of whole frames. The
 * constructor parses the headers, then opens the file itself and leaves it at the first sample;
 * each Read continues from there, so the file position and m_framesDelivered advance together.
 * When setup fails, m_file stays null and Read gives empty chunks.
 */
#include "libs/toolbox/pcmstreamfilters.h"

#include <algorithm>
#include <cstring>

#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/toolbox/wavefilereader.h"

WavFileStreamFilter::WavFileStreamFilter(const char* fileName)
    : m_file(nullptr), m_bytesPerFrame(0), m_frameCount(0), m_framesDelivered(0) {
  FmtChunk fmt;
  DataChunk data;
  RiffChunkSet set(MakeFourCC("WAVE"));
  set.Add(&fmt, false);
  set.Add(&data, true);
  ReadRiffFile(fileName, &set, false);
  if (!fmt.found || !data.found) return;
  // 16 bits and 2 channels give 4 bytes; fewer than 8 bits give 0, rejected below because it later
  // serves as a divisor.
  m_bytesPerFrame = (fmt.bitsPerSample / 8) * fmt.channels;
  if (m_bytesPerFrame <= 0) return;
  m_file = new FileBuffer(fileName, kFileRead | kFileBinary);
  if (!m_file->IsOpen() || m_file->Seek(data.dataOffset) != data.dataOffset) {
    delete m_file;
    m_file = nullptr;
    return;
  }
  m_frameCount = data.size / m_bytesPerFrame;
}

WavFileStreamFilter::~WavFileStreamFilter() { delete m_file; }

AudioStreamChunk* WavFileStreamFilter::Read(int32_t maxBytes, int64_t maxFrames) {
  if (!m_file || m_bytesPerFrame <= 0) return new AudioStreamChunk(0, m_framesDelivered, 0);
  // Rounds down to whole frames: with 4-byte frames a maxBytes of 10 gives 8.
  const int64_t byBytes = static_cast<int64_t>(m_bytesPerFrame) * (std::max(maxBytes, 0) / m_bytesPerFrame);
  const int64_t byFrames =
      static_cast<int64_t>(m_bytesPerFrame) * std::min<int64_t>(std::max<int64_t>(maxFrames, 0), m_frameCount - m_framesDelivered);
  const int32_t bytes = static_cast<int32_t>(std::min(byBytes, byFrames));
  AudioStreamChunk* chunk = new AudioStreamChunk(bytes, m_framesDelivered, bytes / m_bytesPerFrame);
  const int32_t got = chunk->byteCount > 0 ? m_file->Read(chunk->data, chunk->byteCount) : 0;
  if (got < chunk->byteCount) {
    // A file cut short ends the data here.
    const int32_t whole = got > 0 ? got - got % m_bytesPerFrame : 0;
    chunk->byteCount = whole;
    chunk->frameCount = whole / m_bytesPerFrame;
    // Lowering the total to what was delivered makes later reads ask for 0 bytes.
    m_frameCount = m_framesDelivered + chunk->frameCount;
  }
  m_framesDelivered += chunk->frameCount;
  return chunk;
}
