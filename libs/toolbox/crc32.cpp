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

uint32_t Feed(uint32_t r, const uint8_t* bytes, int32_t length) {
  const Crc32Table& table = Table();
  for (int32_t i = 0; i < length; ++i) {
    r = ((r << 8) | table.reversed[bytes[i]]) ^ table.feedback[r >> 24];
  }
  return r;
}

}  // namespace

uint32_t Crc32Bytes(const void* data, int32_t length) {
  if (data == nullptr || length <= 0) return 0;
  return Feed(0, static_cast<const uint8_t*>(data), length);
}

void Crc32::AddBytes(const void* data, int32_t length) {
  if (data == nullptr || length <= 0) return;
  m_value = Feed(m_value, static_cast<const uint8_t*>(data), length);
}

void Crc32::AddString(const char* text) {
  if (text == nullptr) return;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  // Fed in one pass: the text's length is not needed first.
  const Crc32Table& table = Table();
  for (; *bytes != 0; ++bytes) {
    m_value = ((m_value << 8) | table.reversed[*bytes]) ^ table.feedback[m_value >> 24];
  }
}

void Crc32::AddInt(int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                            static_cast<uint8_t>(v >> 24)};
  m_value = Feed(m_value, bytes, 4);
}

uint32_t Crc32::GetValue() {
  const uint8_t zeros[4] = {0, 0, 0, 0};
  m_value = Feed(m_value, zeros, 4);
  return m_value;
}

uint32_t HashBytes(const void* data, int32_t length) {
  if (data == nullptr || length <= 0) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t h = 0;
  for (int32_t i = 0; i < length; ++i) {
    // The byte as a signed value, sign-extended to 32 bits.
    const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes[i])));
    const uint32_t fill = (c & 0x80000000u) ? 0xFFFFFFFFu : 0u;
    const uint32_t k = static_cast<uint32_t>((9 * (static_cast<int64_t>(i) + 1)) % 32);
    const uint32_t s = (32 - k) % 32;
    // Arithmetic right shift by s, written out so it does not rest on the
    // compiler's treatment of signed shifts.
    const uint32_t right = s == 0 ? c : (c >> s) | (fill << (32 - s));
    h ^= (c << k) | right;
  }
  return h;
}
