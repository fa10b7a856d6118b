#include "libs/toolbox/textscrambler.h"

#include <cstring>

TextScrambler::TextScrambler()
    : m_registerA(kInitialA),
      m_registerB(kInitialB),
      m_registerC(kInitialC),
      m_feedbackA(0x80000062u),
      m_feedbackB(0x40000020u),
      m_feedbackC(0x10000002u),
      m_clearA(0x7FFFFFFFu),
      m_clearB(0x3FFFFFFFu),
      m_clearC(0x0FFFFFFFu),
      m_setA(0x80000000u),
      m_setB(0xC0000000u),
      m_setC(0xF0000000u) {
  std::memset(m_key, 0, sizeof(m_key));
}

void TextScrambler::SetKey(const char* key) {
  // A longer key is cut so it cannot run past the buffer; only its first 12
  // bytes feed the registers anyway.
  std::memset(m_key, 0, sizeof(m_key));
  if (key) {
    size_t length = std::strlen(key);
    if (length > kKeySize - 1) length = kKeySize - 1;
    std::memcpy(m_key, key, length);
  }
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(m_key);
  for (int i = 0; i < 4; ++i) {
    m_registerA = (m_registerA << 8) | bytes[i];
    m_registerB = (m_registerB << 8) | bytes[4 + i];
    m_registerC = (m_registerC << 8) | bytes[8 + i];
  }
  if (m_registerA == 0) m_registerA = kInitialA;
  if (m_registerB == 0) m_registerB = kInitialB;
  if (m_registerC == 0) m_registerC = kInitialC;
}

uint8_t TextScrambler::NextKeyStreamByte() {
  // b and c are the bits last shifted out of C and B; before any step of this
  // byte they are the registers' current lowest bits.
  uint32_t b = m_registerC & 1u;
  uint32_t c = m_registerB & 1u;
  uint32_t out = 0;
  for (int i = 0; i < 8; ++i) {
    if (m_registerA & 1u) {
      m_registerA = ((m_registerA ^ m_feedbackA) >> 1) | m_setA;
      if (m_registerB & 1u) {
        m_registerB = ((m_registerB ^ m_feedbackB) >> 1) | m_setB;
        c = 1;
      } else {
        m_registerB = (m_registerB >> 1) & m_clearB;
        c = 0;
      }
    } else {
      m_registerA = (m_registerA >> 1) & m_clearA;
      if (m_registerC & 1u) {
        m_registerC = ((m_registerC ^ m_feedbackC) >> 1) | m_setC;
        b = 1;
      } else {
        m_registerC = (m_registerC >> 1) & m_clearC;
        b = 0;
      }
    }
    out = (out << 1) | (b ^ c);
  }
  return static_cast<uint8_t>(out);
}

char TextScrambler::TransformByte(char character) {
  const uint8_t value = static_cast<uint8_t>(character);
  const uint8_t result = static_cast<uint8_t>(value ^ NextKeyStreamByte());
  // A NUL is a terminator and stays one (it would otherwise become a
  // character that the second pass cannot turn back); the key stream still
  // advances so the positions after it keep their bytes.
  if (value == 0 || result == 0) return character;
  return static_cast<char>(result);
}

void TextScrambler::TransformString(const char* key, char* text) {
  SetKey(key);
  if (!text) return;
  for (char* p = text; *p != 0; ++p) *p = TransformByte(*p);
}
