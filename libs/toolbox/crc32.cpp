#include "libs/toolbox/crc32.h"

namespace {

const uint32_t kPolynomial = 0x04C11DB7u;

// Eight shifts of a byte through the register: the message bits enter at the
// bottom and cannot reach bit 31 within eight steps, so the feedback depends
// only on the register's top byte. The table holds that feedback for each
// top byte; the entering byte lands bit-reversed in the low byte.
struct Crc32Table {
  uint32_t feedback[256];
  uint8_t reversed[256];

  Crc32Table() {
    for (uint32_t top = 0; top < 256; ++top) {
      uint32_t r = top << 24;
      for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : (r << 1);
      feedback[top] = r;
      uint32_t mirror = 0;
      for (int bit = 0; bit < 8; ++bit) mirror |= ((top >> bit) & 1u) << (7 - bit);
      reversed[top] = static_cast<uint8_t>(mirror);
    }
  }
};

const Crc32Table& Table() {
  static const Crc32Table table;
  return table;
}

}  // namespace

uint32_t Crc32Bytes(const void* data, int32_t length) {
  if (data == nullptr || length <= 0) return 0;
  const Crc32Table& table = Table();
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t r = 0;
  for (int32_t i = 0; i < length; ++i) {
    r = ((r << 8) | table.reversed[bytes[i]]) ^ table.feedback[r >> 24];
  }
  return r;
}
