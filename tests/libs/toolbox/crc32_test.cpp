#include "libs/toolbox/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The checksum bit by bit, as defined: the table version must agree.
uint32_t BitwiseCrc(const uint8_t* data, int32_t length) {
  uint32_t r = 0;
  for (int32_t i = 0; i < length; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      const uint32_t top = r >> 31;
      r = (r << 1) | ((data[i] >> bit) & 1u);
      if (top) r ^= 0x04C11DB7u;
    }
  }
  return r;
}

TEST(Crc32BytesTest, KnownValues) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t expected;
  };
  const Case cases[] = {
      {{'a', 'b', 'c'}, 0x008646C6u},
      {{0x01}, 0x00000080u},
      {{0x80}, 0x00000001u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Crc32Bytes(c.bytes.data(), static_cast<int32_t>(c.bytes.size())));
  }
}

TEST(Crc32BytesTest, LengthZeroHashesNothing) {
  const uint8_t byte = 0xFF;
  EXPECT_EQ(0u, Crc32Bytes(&byte, 0));
  EXPECT_EQ(0u, Crc32Bytes(&byte, -3));
  EXPECT_EQ(0u, Crc32Bytes(nullptr, 5));
}

TEST(Crc32BytesTest, AgreesWithTheBitwiseDefinition) {
  std::mt19937 random(11);
  std::vector<uint8_t> data(1000);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
  for (int32_t length : {1, 2, 3, 4, 5, 31, 257, 1000}) {
    EXPECT_EQ(BitwiseCrc(data.data(), length), Crc32Bytes(data.data(), length)) << length;
  }
}

}  // namespace
