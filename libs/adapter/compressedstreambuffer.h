#pragma once
#include <cstdint>

#include <zlib.h>

#include "libs/adapter/streambuffer.h"

// Reads a zlib stream (zlib header, deflate data, Adler-32 trailer) from a
// source stream and hands out the inflated bytes. Only Read, GetChar,
// PeekChar and GetName have effect; the stream cannot be positioned or
// written.
//
// A corrupt or truncated compressed stream yields the bytes inflated before
// the fault, then sets the error flag, forms a log line and reads nothing
// more.
class CompressedStreamBuffer : public StreamBuffer {
public:
  static constexpr int32_t kInputBlockSize = 32768;
  static constexpr int32_t kStagingSize = 32768;

  // The compressed data starts at the source's position and is
  // compressedSize bytes long; -1 means it runs to the end of the source.
  // The source must outlive this stream.
  CompressedStreamBuffer(StreamBuffer* source, int32_t compressedSize);
  ~CompressedStreamBuffer() override;

  CompressedStreamBuffer(const CompressedStreamBuffer&) = delete;
  CompressedStreamBuffer& operator=(const CompressedStreamBuffer&) = delete;

  bool Flush() override { return false; }
  int32_t Printf(const char*, ...) override { return 0; }
  int32_t Scanf(const char*, ...) override { return 0; }
  int32_t VPrintf(const char*, va_list) override { return 0; }
  int32_t VScanf(const char*, va_list) override { return 0; }
  int32_t GetChar() override;
  int32_t PeekChar() override;
  bool PutChar(int32_t) override { return false; }
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  int32_t WriteString(const char*) override { return 0; }
  int32_t Seek(int32_t) override { return 0; }
  bool SeekToStart() override { return false; }
  bool SeekToEnd() override { return false; }
  int32_t Tell() override { return 0; }
  bool StepBack() override { return false; }
  bool IsEOF() override { return false; }
  const char* GetName() override;

  // True once the zlib stream's end (with a correct check value) was read.
  bool IsStreamComplete() const { return m_streamEnded; }

private:
  // Inflates into out (up to capacity bytes); returns the count produced.
  int32_t Inflate(uint8_t* out, int32_t capacity);
  // Refills the staging data; false when it produced nothing.
  bool Refill();
  void Fail(const char* reason, int zlibResult);
  void ReleaseInflate();

  StreamBuffer* m_source;
  int32_t m_endPosition;
  z_stream m_zlib;
  uint8_t* m_input;
  uint8_t* m_staging;
  int32_t m_stagingSize;
  int32_t m_stagingPosition;
  bool m_inflateLive;
  bool m_streamEnded;
};
