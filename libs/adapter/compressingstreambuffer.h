#pragma once
#include <cstdint>

#include <zlib.h>

#include "libs/adapter/streambuffer.h"

// Deflates what is written to it into a target stream as one zlib stream
// (zlib header, deflate data, Adler-32 trailer). Write, PutChar, WriteString,
// Printf and VPrintf have effect. The stream is completed by Finish or, at the
// latest, by the destructor; the target must still be alive then.
//
// A target that refuses bytes, or a zlib failure, sets the error flag, forms
// a log line and makes every later write return 0.
class CompressingStreamBuffer : public StreamBuffer {
public:
  static constexpr int32_t kStagingSize = 262144;
  static constexpr int32_t kOutputBlockSize = 262144;

  // level: zlib's compression level, -1 for its default.
  CompressingStreamBuffer(StreamBuffer* target, int level);
  ~CompressingStreamBuffer() override;

  CompressingStreamBuffer(const CompressingStreamBuffer&) = delete;
  CompressingStreamBuffer& operator=(const CompressingStreamBuffer&) = delete;

  // Compresses what is staged, ends the zlib stream and hands it to the
  // target; true when the target took all of it. Later writes return 0.
  bool Finish();

  bool Flush() override { return false; }
  int32_t Scanf(const char*, ...) override { return 0; }
  int32_t VScanf(const char*, va_list) override { return 0; }
  int32_t GetChar() override { return 0; }
  int32_t PeekChar() override { return 0; }
  bool PutChar(int32_t ch) override;
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* data, int32_t count) override;
  int32_t Seek(int32_t) override { return 0; }
  bool SeekToStart() override { return false; }
  bool SeekToEnd() override { return false; }
  int32_t Tell() override { return 0; }
  bool StepBack() override { return false; }
  bool IsEOF() override { return false; }
  const char* GetName() override;

private:
  bool Compress(bool finish);
  void Fail(const char* reason, int zlibResult);

  StreamBuffer* m_target;
  z_stream m_zlib;
  uint8_t* m_staging;
  int32_t m_stagingPosition;
  uint8_t* m_output;
  bool m_deflateLive;
  bool m_finished;
};
