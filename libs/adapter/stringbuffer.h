#pragma once
#include <cstdint>

#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/str.h"

// A stream over a private copy of a text. Reads move the read position;
// writes append to the end of the text whatever the position is and leave
// the position where it was.
class StringBuffer : public StreamBuffer {
public:
  // A null text gives an empty text that can be written.
  explicit StringBuffer(const char* text);
  ~StringBuffer() override;

  bool Flush() override { return true; }
  int32_t GetChar() override;
  int32_t PeekChar() override;
  bool PutChar(int32_t ch) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* data, int32_t count) override;
  // Clamps to 0..length; returns the position reached.
  int32_t Seek(int32_t position) override;
  bool SeekToStart() override;
  bool SeekToEnd() override;
  int32_t Tell() override { return m_position; }
  // Moves back one byte unless the position is 0.
  bool StepBack() override;
  bool IsEOF() override { return m_position >= m_text.Length(); }

  const Str& GetText() const { return m_text; }

private:
  Str m_text;
  int32_t m_position;
};
