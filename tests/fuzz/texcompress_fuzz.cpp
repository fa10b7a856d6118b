// The texture compressor on outside bytes. The first byte picks the mode.
// Decoding: bytes 1..4 are the width and height (1..64), byte 5 picks a
// block format of 3..15, the rest is the block data; data shorter than the
// format needs is refused as a bad source, otherwise the blocks decode to
// ARGB8, ARGB16 and RGBA32F with floats in 0..1 that the integer forms
// round to, the source bytes unchanged and an encode of the decoded pixels
// accepted. Descriptors: every field of both descriptors comes from the
// input, each data size being the length of the buffer really given; the
// result is one of the documented ones, an accepted pair had data covering
// both formats, and neither descriptor nor the source bytes change.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzzsupport.h"
#include "texcompress/texconvert.h"

namespace {

class Input {
public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size), m_at(0) {}
  uint32_t Take(int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(m_at < m_size ? m_data[m_at++] : 0) << (8 * i);
    return value;
  }
  const uint8_t* Rest() const { return m_data + (m_at < m_size ? m_at : m_size); }
  size_t RestSize() const { return m_at < m_size ? m_size - m_at : 0; }

private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at;
};

TextureDesc Desc(uint32_t width, uint32_t height, int32_t format, std::vector<uint8_t>& bytes) {
  TextureDesc desc{kTextureDescSize, width, height, 0, format, static_cast<uint32_t>(bytes.size()),
                   bytes.empty() ? nullptr : bytes.data()};
  return desc;
}

void CheckDecode(Input& in) {
  const uint32_t width = in.Take(2) % 64 + 1;
  const uint32_t height = in.Take(2) % 64 + 1;
  const int32_t format = static_cast<int32_t>(3 + in.Take(1) % 13);
  std::vector<uint8_t> blocks(in.Rest(), in.Rest() + in.RestSize());
  const std::vector<uint8_t> original = blocks;
  const uint64_t needed = TexFormatDataSize(format, width, height, 0);
  FUZZ_CHECK(needed > 0);

  std::vector<uint8_t> floats(static_cast<size_t>(width) * height * 16);
  std::vector<uint8_t> bytes8(static_cast<size_t>(width) * height * 4);
  std::vector<uint8_t> bytes16(static_cast<size_t>(width) * height * 8);
  const TextureDesc source = Desc(width, height, format, blocks);
  const TextureDesc toFloat = Desc(width, height, TEXFMT_RGBA32F, floats);
  const TextureDesc to8 = Desc(width, height, TEXFMT_ARGB8, bytes8);
  const TextureDesc to16 = Desc(width, height, TEXFMT_ARGB16, bytes16);
  const int result = ConvertTexture(&source, &toFloat, nullptr, nullptr, 0, 0);
  if (blocks.size() < needed) {
    FUZZ_CHECK(result == CONVERT_BAD_SOURCE);
    return;
  }
  FUZZ_CHECK(result == CONVERT_OK);
  FUZZ_CHECK(ConvertTexture(&source, &to8, nullptr, nullptr, 0, 0) == CONVERT_OK);
  FUZZ_CHECK(ConvertTexture(&source, &to16, nullptr, nullptr, 0, 0) == CONVERT_OK);
  FUZZ_CHECK(blocks == original);

  for (size_t pixel = 0; pixel < static_cast<size_t>(width) * height; ++pixel) {
    float rgba[4];
    std::memcpy(rgba, &floats[pixel * 16], 16);
    uint16_t wide[4];
    std::memcpy(wide, &bytes16[pixel * 8], 8);
    const uint8_t* bgra = &bytes8[pixel * 4];
    const uint8_t narrow[4] = {bgra[2], bgra[1], bgra[0], bgra[3]};
    for (int c = 0; c < 4; ++c) {
      FUZZ_CHECK(std::isfinite(rgba[c]) && rgba[c] >= 0.0f && rgba[c] <= 1.0f);
      FUZZ_CHECK(std::fabs(narrow[c] / 255.0f - rgba[c]) <= 1.0f / 255.0f);
      FUZZ_CHECK(std::fabs(wide[c] / 65535.0f - rgba[c]) <= 2.0f / 65535.0f);
    }
  }

  // The decoded pixels encode again into the same format's block size.
  std::vector<uint8_t> again(static_cast<size_t>(needed));
  const TextureDesc back = Desc(width, height, format, again);
  FUZZ_CHECK(ConvertTexture(&to8, &back, nullptr, nullptr, 0, 0) == CONVERT_OK);
}

bool StopAtHalf(float percent, uint32_t, uint32_t) { return percent >= 50.0f; }

// One descriptor from the input; its data is a buffer of the length the
// input gives (at most 4 KiB), or none.
TextureDesc FuzzedDesc(Input& in, std::vector<uint8_t>& buffer) {
  TextureDesc desc;
  const uint32_t sizeChoice = in.Take(1);
  desc.size = sizeChoice < 240 ? kTextureDescSize : sizeChoice;
  desc.width = in.Take(1) < 200 ? in.Take(1) % 33 : in.Take(4);
  desc.height = in.Take(1) < 200 ? in.Take(1) % 33 : in.Take(4);
  desc.pitch = in.Take(1) < 128 ? 0 : in.Take(4);
  desc.format = static_cast<int32_t>(in.Take(1) < 240 ? in.Take(1) % 16 : in.Take(4));
  const uint32_t length = in.Take(2) % 4097;
  buffer.assign(length, 0);
  for (uint32_t i = 0; i < length && in.RestSize() > 0; ++i) buffer[i] = static_cast<uint8_t>(in.Take(1));
  desc.dataSize = length;
  desc.data = length > 0 ? buffer.data() : nullptr;
  return desc;
}

bool SameDesc(const TextureDesc& a, const TextureDesc& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

void CheckDescriptors(Input& in) {
  std::vector<uint8_t> sourceBytes;
  std::vector<uint8_t> destinationBytes;
  const TextureDesc source = FuzzedDesc(in, sourceBytes);
  const TextureDesc destination = FuzzedDesc(in, destinationBytes);
  const bool stop = in.Take(1) & 1;
  const TextureDesc sourceBefore = source;
  const TextureDesc destinationBefore = destination;
  const std::vector<uint8_t> sourceCopy = sourceBytes;
  const int result = ConvertTexture(&source, &destination, nullptr, stop ? &StopAtHalf : nullptr, 1, 2);
  FUZZ_CHECK(result >= CONVERT_OK && result <= CONVERT_FAILED);
  FUZZ_CHECK(SameDesc(source, sourceBefore) && SameDesc(destination, destinationBefore));
  FUZZ_CHECK(sourceBytes == sourceCopy);
  if (result == CONVERT_OK || result == CONVERT_ABORTED) {
    FUZZ_CHECK(source.width == destination.width && source.height == destination.height);
    FUZZ_CHECK(source.dataSize >= TexFormatDataSize(source.format, source.width, source.height, source.pitch));
    FUZZ_CHECK(destination.dataSize >=
               TexFormatDataSize(destination.format, destination.width, destination.height, destination.pitch));
  }
  if (source.size != kTextureDescSize || source.width == 0 || source.height == 0) {
    FUZZ_CHECK(result == CONVERT_BAD_SOURCE);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 1) return 0;
  Input in(data + 1, size - 1);
  if (data[0] & 1) {
    CheckDescriptors(in);
  } else {
    CheckDecode(in);
  }
  return 0;
}
