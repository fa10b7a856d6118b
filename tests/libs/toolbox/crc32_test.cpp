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

// The hash as defined, with a plain arithmetic shift on a signed value.
uint32_t ReferenceHash(const uint8_t* data, int32_t length) {
  uint32_t h = 0;
  for (int32_t i = 0; i < length; ++i) {
    const int64_t c = static_cast<int8_t>(data[i]);
    const int k = (9 * (i + 1)) % 32;
    const uint32_t left = static_cast<uint32_t>(static_cast<uint64_t>(c) << k);
    const uint32_t right = static_cast<uint32_t>(c >> ((32 - k) % 32));
    h ^= left | right;
  }
  return h;
}

TEST(Crc32Test, RunningValueAppendsFourZeroBytes) {
  Crc32 crc;
  crc.AddBytes("abc", 3);
  EXPECT_EQ(0x0B19A653u, crc.GetValue());

  // The running value is the one-shot checksum of the message with four zero bytes.
  const uint8_t padded[] = {'a', 'b', 'c', 0, 0, 0, 0};
  EXPECT_EQ(Crc32Bytes(padded, 7), 0x0B19A653u);

  // A second call feeds four more zero bytes.
  const uint8_t twice[] = {'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Crc32Bytes(twice, 11), crc.GetValue());
}

TEST(Crc32Test, TextsIntegersAndBytesFeedTheSameBits) {
  Crc32 bytes;
  bytes.AddBytes("abcd", 4);
  Crc32 text;
  text.AddString("ab");
  text.AddString("cd");
  Crc32 integer;
  integer.AddInt(0x64636261);
  const uint32_t expected = bytes.GetValue();
  EXPECT_EQ(expected, text.GetValue());
  EXPECT_EQ(expected, integer.GetValue());

  // A negative integer feeds its two's-complement bytes.
  Crc32 negative;
  negative.AddInt(-2);
  Crc32 negativeBytes;
  const uint8_t raw[] = {0xFE, 0xFF, 0xFF, 0xFF};
  negativeBytes.AddBytes(raw, 4);
  EXPECT_EQ(negativeBytes.GetValue(), negative.GetValue());
}

TEST(Crc32Test, EmptyAndNullInputsLeaveTheValueUnchanged) {
  Crc32 fed;
  fed.AddString("abc");
  fed.AddString("");
  fed.AddString(nullptr);
  fed.AddBytes(nullptr, 4);
  fed.AddBytes("xyz", 0);
  fed.AddBytes("xyz", -1);
  EXPECT_EQ(0x0B19A653u, fed.GetValue());
  EXPECT_EQ(0u, Crc32().GetValue());
}

TEST(HashBytesTest, KnownValuesAndTheSignedByteRule) {
  EXPECT_EQ(0x1988C203u, HashBytes("abc", 3));
  EXPECT_EQ(0u, HashBytes("", 0));
  EXPECT_EQ(0u, HashBytes(nullptr, 3));
  // Bytes of 0x80 and above are sign-extended: 0xFF is -1 and every rotation of
  // -1 is all ones.
  const uint8_t high[] = {0xFF};
  EXPECT_EQ(0xFFFFFFFFu, HashBytes(high, 1));

  // Long runs pass shift 0 (at i = 31) and every other shift, with high bytes.
  std::mt19937 random(5);
  std::vector<uint8_t> data(200);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
  for (int32_t length : {1, 31, 32, 33, 64, 200}) {
    EXPECT_EQ(ReferenceHash(data.data(), length), HashBytes(data.data(), length)) << length;
  }
}

}  // namespace
