/*
 * Keeps a text that grows only at its end and one read position that moves over it independently.
 * Nothing here shortens the text, and the moves keep the position between 0 and the length, so
 * bytes written after a reader hits the end become readable from there.
 */
#include "libs/adapter/stringbuffer.h"

#include <cstring>

StringBuffer::StringBuffer(const char* text) : m_text(text), m_position(0) {}

StringBuffer::~StringBuffer() {}

int32_t StringBuffer::GetChar() {
  if (m_position >= m_text.Length()) return -1;
  // Through uint8_t a 0xFF byte comes back as 255, distinct from the -1 that means end of text.
  return static_cast<uint8_t>(m_text[m_position++]);
}

int32_t StringBuffer::PeekChar() {
  if (m_position >= m_text.Length()) return -1;
  return static_cast<uint8_t>(m_text[m_position]);
}

bool StringBuffer::PutChar(int32_t ch) {
  // Success is judged by the length growing by exactly one.
  const int32_t before = m_text.Length();
  m_text += static_cast<char>(ch);
  return m_text.Length() == before + 1;
}

int32_t StringBuffer::Read(void* buffer, int32_t count) {
  int32_t available = m_text.Length() - m_position;
  if (count <= 0 || available <= 0) return 0;
  int32_t taken = count < available ? count : available;
  std::memcpy(buffer, m_text.CStr() + m_position, static_cast<size_t>(taken));
  m_position += taken;
  return taken;
}

int32_t StringBuffer::Write(const void* data, int32_t count) {
  const char* bytes = static_cast<const char*>(data);
  for (int32_t i = 0; i < count; ++i) {
    if (!PutChar(static_cast<uint8_t>(bytes[i]))) {
      SetError();
      // The bytes before the failing one stay appended, and their count is returned.
      return i;
    }
  }
  return count < 0 ? 0 : count;
}

int32_t StringBuffer::Seek(int32_t position) {
  if (position < 0) position = 0;
  if (position > m_text.Length()) position = m_text.Length();
  m_position = position;
  return m_position;
}

bool StringBuffer::SeekToStart() {
  m_position = 0;
  return true;
}

bool StringBuffer::SeekToEnd() {
  m_position = m_text.Length();
  return true;
}

bool StringBuffer::StepBack() {
  // GetChar does not advance at the end, so a step back after its -1 lands on the last byte.
  if (m_position > 0) --m_position;
  return true;
}
