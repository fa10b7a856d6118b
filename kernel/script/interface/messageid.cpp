#include "kernel/script/interface/messageid.h"

#include <cstring>

namespace {

const uint32_t kPolynomial = 0x04C11DB7u;

inline uint32_t FeedMaskedByte(uint32_t reg, uint8_t byte) {
  uint32_t bits = byte & 0xDFu;
  for (int i = 0; i < 8; ++i) {
    uint32_t top = reg >> 31;
    reg = (reg << 1) | (bits & 1u);
    bits >>= 1;
    if (top) reg ^= kPolynomial;
  }
  return reg;
}

}  // namespace

uint32_t Crc32NoCase(const char* text) {
  if (!text || *text == 0) return 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  uint32_t reg = 0;
  do {
    reg = FeedMaskedByte(reg, *p++);
  } while (*p != 0);
  return reg;
}

uint32_t Crc32NoCaseToColon(const char* text) {
  if (!text || *text == 0) return 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  uint32_t reg = 0;
  // The first byte is fed even when it is ':'.
  do {
    reg = FeedMaskedByte(reg, *p++);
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
