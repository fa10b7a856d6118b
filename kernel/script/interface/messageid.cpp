#include "kernel/script/interface/messageid.h"

#include <cstring>

namespace {

const uint32_t kPolynomial = 0x04C11DB7u;

// The name hash is the CRC of the bytes with bit 0x20 cleared, fed a byte at
// a time: the byte's bits enter the register at the bottom, bit 0 first, and
// cannot reach bit 31 within eight shifts, so the feedback of a byte depends
// only on the register's top byte. The table holds that feedback for each
// top byte and each byte's masked bits as they land, reversed, in the low
// byte.
struct NoCaseCrcTable {
  uint32_t feedback[256];
  uint8_t entering[256];

  NoCaseCrcTable() {
    for (uint32_t top = 0; top < 256; ++top) {
      uint32_t r = top << 24;
      for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : (r << 1);
      feedback[top] = r;
      const uint32_t masked = top & 0xDFu;
      uint32_t mirror = 0;
      for (int bit = 0; bit < 8; ++bit) mirror |= ((masked >> bit) & 1u) << (7 - bit);
      entering[top] = static_cast<uint8_t>(mirror);
    }
  }
};

const NoCaseCrcTable& NoCaseTable() {
  static const NoCaseCrcTable table;
  return table;
}

inline uint32_t FeedMaskedByte(const NoCaseCrcTable& table, uint32_t reg, uint8_t byte) {
  return ((reg << 8) | table.entering[byte]) ^ table.feedback[reg >> 24];
}

}  // namespace

uint32_t Crc32NoCase(const char* text) {
  if (!text || *text == 0) return 0;
  const NoCaseCrcTable& table = NoCaseTable();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  uint32_t reg = 0;
  do {
    reg = FeedMaskedByte(table, reg, *p++);
  } while (*p != 0);
  return reg;
}

uint32_t Crc32NoCaseToColon(const char* text) {
  if (!text || *text == 0) return 0;
  const NoCaseCrcTable& table = NoCaseTable();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  uint32_t reg = 0;
  // The first byte is fed even when it is ':'.
  do {
    reg = FeedMaskedByte(table, reg, *p++);
  } while (*p != 0 && *p != ':');
  return reg;
}

Str StripParameterNames(const char* text) {
  if (!text) return Str();
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  const char* open = std::strchr(text, '(');
  if (!open) return Str(text);
  // The list closes at the ')' right before the last ':', else at the last ')'.
  const char* lastColon = std::strrchr(text, ':');
  const char* close = nullptr;
  if (lastColon && lastColon > text && lastColon[-1] == ')') {
    close = lastColon - 1;
  } else {
    close = std::strrchr(text, ')');
  }
  if (!close || close < open) return Str(text);

  Str result(text, static_cast<int32_t>(open - text) + 1);
  const char* piece = open + 1;
  while (piece < close) {
    const char* end = piece;
    while (end < close && *end != ',') ++end;
    // A parameter is name:type when it holds a ':' before its end; the name
    // and the colon go.
    const char* colon = piece;
    while (colon < end && *colon != ':') ++colon;
    const char* keep = (colon < end) ? colon + 1 : piece;
    result += Str(keep, static_cast<int32_t>(end - keep));
    if (end < close) result += ',';
    piece = end + 1;
  }
  result += Str(close, static_cast<int32_t>(length - (close - text)));
  return result;
}
