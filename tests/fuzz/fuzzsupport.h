#pragma once
// Shared pieces of the libFuzzer programs: a failed invariant ends the run
// with a message (libFuzzer then keeps the input), a byte stream that does
// not know its size, and a check that no input made the memory manager write
// its out-of-memory report.
#include <cstddef>
#include <cstdint>
#include <string>

#include "libs/adapter/streambuffer.h"

// Prints what broke and aborts, so the fuzzer records the input as a crash.
#define FUZZ_CHECK(condition)                                                      \
  do {                                                                             \
    if (!(condition)) FuzzFail(__FILE__, __LINE__, #condition);                    \
  } while (0)

[[noreturn]] void FuzzFail(const char* file, int line, const char* what);

// Moves the process into a fresh empty folder and sets up the engine's
// heaps (once), so that the readers' engine paths and every file a target
// writes stay there.
const std::string& FuzzWorkFolder();

// Writes bytes to a file in the work folder; returns its host path.
std::string FuzzWriteFile(const char* name, const uint8_t* data, size_t size);

// Writes one seed into the folder VELMAR_FUZZ_WRITE_SEEDS names; false when
// it cannot.
bool FuzzWriteSeed(const std::string& folder, const std::string& name, const std::string& bytes);

// Put one on the stack of every input: at its end, a memory report file in
// the work folder means a refused request looked like running out of memory.
class FuzzInputScope {
public:
  FuzzInputScope();
  ~FuzzInputScope();
};

// Reads a block of bytes and nothing else; unlike MemoryStreamBuffer it does
// not tell how many bytes are left, so readers take their unknown-size paths.
class FuzzByteStream : public StreamBuffer {
public:
  FuzzByteStream(const uint8_t* data, size_t size);

  bool Flush() override { return true; }
  int32_t GetChar() override;
  int32_t PeekChar() override;
  bool PutChar(int32_t) override { return false; }
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  int32_t Seek(int32_t position) override;
  bool SeekToStart() override;
  bool SeekToEnd() override;
  int32_t Tell() override { return static_cast<int32_t>(m_position); }
  bool StepBack() override;
  bool IsEOF() override { return m_position >= m_size; }

private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_position;
};
