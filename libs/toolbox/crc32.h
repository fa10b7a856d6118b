#pragma once
#include <cstdint>

// One-shot checksum over bytes: a CRC with the generator 0x04C11DB7 whose
// register shifts towards its top bit while each byte's bits enter at the
// bottom, bit 0 first; the register starts at 0 and is returned as it stands
// (nothing appended, nothing inverted). Stored data depends on these exact
// values. A length of 0 (or less) hashes nothing and gives 0.
uint32_t Crc32Bytes(const void* data, int32_t length);

// The same checksum kept running: bytes, texts and integers are fed one after
// another, and GetValue appends 32 zero bits, which makes the result the
// remainder of the whole message times x^32.
class Crc32 {
public:
  Crc32() : m_value(0) {}

  // Feeds length bytes; a length of 0 or less, or null data, feeds nothing.
  void AddBytes(const void* data, int32_t length);
  // Feeds the characters of a NUL-terminated text without the terminator; a
  // null text feeds nothing.
  void AddString(const char* text);
  // Feeds the four bytes of value, least significant first.
  void AddInt(int32_t value);
  // Feeds four zero bytes and returns the register. Each call feeds four more
  // zero bytes, so call it once, at the end.
  uint32_t GetValue();

private:
  uint32_t m_value;
};

// Rotate-and-xor hash of bytes: byte i, taken as a signed 8-bit value and
// sign-extended, is rotated left by 9 * (i + 1) mod 32 (the right-shifted part
// filling with the sign) and xor-ed in. An empty run (or null data) gives 0.
uint32_t HashBytes(const void* data, int32_t length);
