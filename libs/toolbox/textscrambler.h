#pragma once
#include <cstdint>

// Keyed stream scrambler for NUL-terminated texts: three 32-bit linear
// feedback shift registers in an alternating-step arrangement produce one
// key-stream byte per character. Scrambling is its own inverse, and a
// character is never turned into a NUL, so a scrambled text stays a C string
// of the same length.
class TextScrambler {
public:
  static constexpr int kKeySize = 32;  // key text buffer, terminator included

  TextScrambler();

  // Copies key (at most kKeySize - 1 characters; null counts as empty) and
  // loads the registers from its first 12 bytes. A register that the key
  // leaves 0 takes its initial value, as a zero register would never change.
  void SetKey(const char* key);
  // Combines character with the next key-stream byte. A character equal to
  // its key-stream byte stays as it is, so no result is ever 0; a NUL stays a
  // NUL. Either way the key stream advances by one byte.
  char TransformByte(char character);
  // SetKey(key), then transforms text in place up to its terminator. A null
  // text is left alone.
  void TransformString(const char* key, char* text);

  uint32_t GetRegisterA() const { return m_registerA; }
  uint32_t GetRegisterB() const { return m_registerB; }
  uint32_t GetRegisterC() const { return m_registerC; }
  const char* GetKey() const { return m_key; }

  static constexpr uint32_t kInitialA = 0x12345678u;
  static constexpr uint32_t kInitialB = 0x87654321u;
  static constexpr uint32_t kInitialC = 0xABCDEF01u;

private:
  uint8_t NextKeyStreamByte();

  char m_key[kKeySize];
  uint32_t m_registerA;
  uint32_t m_registerB;
  uint32_t m_registerC;
  uint32_t m_feedbackA;
  uint32_t m_feedbackB;
  uint32_t m_feedbackC;
  uint32_t m_clearA;
  uint32_t m_clearB;
  uint32_t m_clearC;
  uint32_t m_setA;
  uint32_t m_setB;
  uint32_t m_setC;
};
