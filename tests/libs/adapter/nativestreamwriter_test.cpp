/*
 * Runs each write operation of NativeStreamWriter into a memory stream and compares the resulting
 * bytes, as hex text, with hand-written expectations for both byte orders. One table, kOperations,
 * supplies the calls and expected bytes to the byte-order test, the short-stream test and the
 * read-back test. The read-back test replays the table into one stream and then reads it in the
 * same sequence, so table and reads must change together. Separate tests cover platform names,
 * byte swapping and half-float unpacking.
 */
#include "libs/adapter/nativestreamwriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "libs/adapter/halffloat.h"
#include "libs/adapter/memorystreambuffer.h"

namespace {

struct Vec3 {
  float x, y, z;
};
struct Vec4 {
  float x, y, z, w;
};

// Gives two uppercase digits per byte with single spaces between, so {0x0A, 0xFF} becomes "0A FF"
// and a size of zero gives an empty text. Four chars in part are exactly enough for a space, two
// digits and the terminator.
std::string Hex(const uint8_t* data, uint32_t size) {
  std::string text;
  char part[4];
  for (uint32_t i = 0; i < size; ++i) {
    std::snprintf(part, sizeof(part), i ? " %02X" : "%02X", data[i]);
    text += part;
  }
  return text;
}

std::string Hex(const MemoryStreamBuffer& stream) { return Hex(stream.GetData(), stream.GetSize()); }

// A stream that takes at most a fixed number of bytes in all.
class LimitedStream : public MemoryStreamBuffer {
public:
  explicit LimitedStream(int32_t limit) : m_limit(limit) {}
  // Cuts the count to the room left before passing it on, so the caller sees a short write. With a
  // limit of 1, a four-byte write to an empty stream stores one byte, and later writes store none.
  int32_t Write(const void* data, int32_t count) override {
    int32_t room = m_limit - static_cast<int32_t>(GetSize());
    if (count > room) count = room < 0 ? 0 : room;
    return MemoryStreamBuffer::Write(data, count);
  }

private:
  int32_t m_limit;
};

// All eight bytes differ, so a wrong swap of any width changes the expected text.
const int64_t kRaw64 = 0x1122334455667788LL;
// The closing zero is part of the data: the expected count is 3, and the read-back compares all
// six bytes.
const uint16_t kWide[] = {0x0041, 0x263A, 0};
const uint32_t kArray32[] = {0x01020304u, 0xAABBCCDDu};
const uint16_t kArray16[] = {0x0102, 0xA0B0, 0x0003};
// These floats are exact in binary, so the tests can compare their bytes without a tolerance.
const float kColor[4] = {0.25f, 1.0f, 2.0f, 3.0f};
const float kTwo[2] = {1.0f, -2.0f};
const float kThree[3] = {3.0f, 2.0f, 1.0f};
const float kFour[4] = {4.0f, 3.0f, 2.0f, 1.0f};

// One write call with the bytes it must produce in each order. The callback returns the writer's
// own success flag, which the short-stream test expects to be false.
struct Operation {
  int number;
  std::function<bool(NativeStreamWriter&)> write;
  const char* little;
  const char* big;
};

// The sequence matters, because the reader test consumes these entries one after another from a
// single stream; a new entry needs a matching read at the same place. Text entries start with a
// 32-bit count that includes the terminator, so "hi" has count 3, while the array entries carry no
// count. Vectors are swapped float by float, not as one block.
const Operation kOperations[] = {
    {0, [](NativeStreamWriter& w) { return w.WriteInt16(-2); }, "FE FF", "FF FE"},
    {1, [](NativeStreamWriter& w) { return w.WriteUInt16(0x1234); }, "34 12", "12 34"},
    {2, [](NativeStreamWriter& w) { return w.WriteInt32(0x01020304); }, "04 03 02 01", "01 02 03 04"},
    {3, [](NativeStreamWriter& w) { return w.WriteUInt32(0xA1B2C3D4u); }, "D4 C3 B2 A1", "A1 B2 C3 D4"},
    {4, [](NativeStreamWriter& w) { return w.WriteInt64(0x0102030405060708LL); }, "08 07 06 05 04 03 02 01",
     "01 02 03 04 05 06 07 08"},
    {5, [](NativeStreamWriter& w) { return w.WriteUInt64(0xF0E0D0C0B0A09080ULL); }, "80 90 A0 B0 C0 D0 E0 F0",
     "F0 E0 D0 C0 B0 A0 90 80"},
    {6, [](NativeStreamWriter& w) { return w.WriteFloat(1.0f); }, "00 00 80 3F", "3F 80 00 00"},
    {7, [](NativeStreamWriter& w) { return w.WriteVector(Vec3{1.0f, 2.0f, 3.0f}); },
     "00 00 80 3F 00 00 00 40 00 00 40 40", "3F 80 00 00 40 00 00 00 40 40 00 00"},
    {8, [](NativeStreamWriter& w) { return w.WriteQuat(Vec4{1.0f, 2.0f, 3.0f, 4.0f}); },
     "00 00 80 3F 00 00 00 40 00 00 40 40 00 00 80 40", "3F 80 00 00 40 00 00 00 40 40 00 00 40 80 00 00"},
    {9, [](NativeStreamWriter& w) { return w.WriteVector4(Vec4{-1.0f, 0.5f, 0.0f, 2.0f}); },
     "00 00 80 BF 00 00 00 3F 00 00 00 00 00 00 00 40", "BF 80 00 00 3F 00 00 00 00 00 00 00 40 00 00 00"},
    {10, [](NativeStreamWriter& w) { return w.WriteColor(kColor); },
     "00 00 80 3E 00 00 80 3F 00 00 00 40 00 00 40 40", "3E 80 00 00 3F 80 00 00 40 00 00 00 40 40 00 00"},
    {11, [](NativeStreamWriter& w) { return w.WriteFloat2(kTwo); }, "00 00 80 3F 00 00 00 C0",
     "3F 80 00 00 C0 00 00 00"},
    {12, [](NativeStreamWriter& w) { return w.WriteFloat3(kThree); }, "00 00 40 40 00 00 00 40 00 00 80 3F",
     "40 40 00 00 40 00 00 00 3F 80 00 00"},
    {13, [](NativeStreamWriter& w) { return w.WriteFloat4(kFour); },
     "00 00 80 40 00 00 40 40 00 00 00 40 00 00 80 3F", "40 80 00 00 40 40 00 00 40 00 00 00 3F 80 00 00"},
    {14, [](NativeStreamWriter& w) { return w.Write64(&kRaw64); }, "88 77 66 55 44 33 22 11",
     "11 22 33 44 55 66 77 88"},
    {15, [](NativeStreamWriter& w) { return w.WriteStr(Str("hi")); }, "03 00 00 00 68 69 00",
     "00 00 00 03 68 69 00"},
    {16, [](NativeStreamWriter& w) { return w.WriteCString("abc"); }, "04 00 00 00 61 62 63 00",
     "00 00 00 04 61 62 63 00"},
    {17, [](NativeStreamWriter& w) { return w.WriteWideString(kWide); }, "03 00 00 00 41 00 3A 26 00 00",
     "00 00 00 03 00 41 26 3A 00 00"},
    {18, [](NativeStreamWriter& w) { return w.WriteArray32(kArray32, 2); }, "04 03 02 01 DD CC BB AA",
     "01 02 03 04 AA BB CC DD"},
    {19, [](NativeStreamWriter& w) { return w.WriteArray16(kArray16, 3); }, "02 01 B0 A0 03 00",
     "01 02 A0 B0 00 03"},
};

TEST(NativeStreamWriterTest, EveryOperationIsByteExactInBothOrders) {
  struct Kind {
    int kind;
    bool big;
  };
  // Kind 7 is no named platform, and the writer is expected to fall back to little-endian for it,
  // although GetPlatformByteOrder reports a separate value for unknown kinds.
  const Kind kinds[] = {{PLATFORM_EDITOR, false}, {PLATFORM_PC, false}, {PLATFORM_X360, true},
                        {PLATFORM_PS3, true},     {PLATFORM_MAXPLUGIN, false}, {7, false}};
  for (const Kind& kind : kinds) {
    for (const Operation& op : kOperations) {
      SCOPED_TRACE("kind " + std::to_string(kind.kind) + ", operation " + std::to_string(op.number));
      // A new stream for each operation keeps the comparison to that operation's bytes alone.
      MemoryStreamBuffer stream;
      NativeStreamWriter writer(kind.kind, &stream);
      EXPECT_EQ(kind.big, writer.IsBigEndian());
      EXPECT_TRUE(op.write(writer));
      EXPECT_EQ(kind.big ? op.big : op.little, Hex(stream));
    }
  }
}

TEST(NativeStreamWriterTest, EmptyArraysAndTextsWriteOnlyTheirCounts) {
  for (int kind : {PLATFORM_PC, PLATFORM_PS3}) {
    MemoryStreamBuffer stream;
    NativeStreamWriter writer(kind, &stream);
    // With a count of zero the null pointer is accepted, the call succeeds and nothing reaches the
    // stream.
    EXPECT_TRUE(writer.WriteArray16(nullptr, 0));
    EXPECT_TRUE(writer.WriteArray32(nullptr, 0));
    EXPECT_EQ(0u, stream.GetSize());
    // A null text is written like an empty one: a count of 1 and then the terminator, five bytes
    // in all.
    EXPECT_TRUE(writer.WriteCString(nullptr));
    EXPECT_EQ(kind == PLATFORM_PS3 ? "00 00 00 01 00" : "01 00 00 00 00", Hex(stream)) << kind;
  }
}

TEST(NativeStreamWriterTest, LargeSwappedArraysAreWholeAndRefusalsReported) {
  // More than one swap block of values.
  std::vector<uint32_t> values(40000);
  // The product wraps modulo 2^32, and the odd multiplier keeps all values distinct (0,
  // 2654435761, 1013904226, ...), so a block that is repeated, skipped or misplaced shows up.
  for (uint32_t i = 0; i < values.size(); ++i) values[i] = i * 2654435761u;
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_X360, &stream);
  ASSERT_TRUE(writer.WriteArray32(values.data(), static_cast<uint32_t>(values.size())));
  // Must hold before the loop below, which indexes the stream's data by the number of values.
  ASSERT_EQ(values.size() * 4, stream.GetSize());
  for (uint32_t i = 0; i < values.size(); ++i) {
    const uint8_t* b = stream.GetData() + 4 * i;
    // Rebuilds the value from single bytes, so the check depends neither on the host's byte order
    // nor on the swap code under test.
    uint32_t back = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    ASSERT_EQ(values[i], back) << i;
  }

  for (int kind : {PLATFORM_PC, PLATFORM_PS3}) {
    for (const Operation& op : kOperations) {
      SCOPED_TRACE("kind " + std::to_string(kind) + ", operation " + std::to_string(op.number));
      // The smallest operation writes two bytes, so a limit of 1 cuts every entry short, and each
      // must report it in both byte orders.
      LimitedStream limited(1);
      NativeStreamWriter limitedWriter(kind, &limited);
      EXPECT_FALSE(op.write(limitedWriter));
    }
  }
}

TEST(NativeStreamReaderTest, ReadsBackEveryOperationOfTheLittleEndianWriter) {
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  for (const Operation& op : kOperations) ASSERT_TRUE(op.write(writer));
  // Reading has to begin at the first operation's bytes.
  stream.SeekToStart();

  NativeStreamReader reader(&stream);
  EXPECT_EQ(-2, reader.ReadInt16());
  EXPECT_EQ(0x1234, reader.ReadUInt16());
  EXPECT_EQ(0x01020304, reader.ReadInt32());
  EXPECT_EQ(0xA1B2C3D4u, reader.ReadUInt32());
  EXPECT_EQ(0x0102030405060708LL, reader.ReadInt64());
  EXPECT_EQ(0xF0E0D0C0B0A09080ULL, reader.ReadUInt64());
  EXPECT_EQ(1.0f, reader.ReadFloat());
  Vec3 v{};
  reader.ReadVector(v);
  EXPECT_EQ(3.0f, v.z);
  Vec4 q{};
  reader.ReadQuat(q);
  EXPECT_EQ(4.0f, q.w);
  // Reuses q, whose x and y still hold 1 and 2 from the quaternion, so the values checked next can
  // only come from this read.
  reader.ReadVector4(q);
  EXPECT_EQ(-1.0f, q.x);
  EXPECT_EQ(0.5f, q.y);
  float f[4] = {};
  reader.ReadColor(f);
  // The compared sizes are four bytes per float: 16, 8, 12 and 16 for four, two, three and four
  // floats.
  EXPECT_EQ(0, std::memcmp(kColor, f, 16));
  reader.ReadFloat2(f);
  EXPECT_EQ(0, std::memcmp(kTwo, f, 8));
  reader.ReadFloat3(f);
  EXPECT_EQ(0, std::memcmp(kThree, f, 12));
  reader.ReadFloat4(f);
  EXPECT_EQ(0, std::memcmp(kFour, f, 16));
  int64_t raw = 0;
  reader.Read64(&raw);
  EXPECT_EQ(kRaw64, raw);
  Str text;
  EXPECT_STREQ("hi", reader.ReadStr(text).CStr());
  EXPECT_STREQ("abc", reader.ReadCString(text).CStr());
  // The same Str takes both texts, so the second read has to replace "hi". Its length leaves out
  // the terminator that the stored count of 4 includes.
  EXPECT_EQ(3, text.Length());
  uint16_t* wide = nullptr;
  // The reader allocates the buffer and hands it over through the pointer; the caller releases it
  // with FreeMem.
  ASSERT_NE(nullptr, reader.ReadWideString(&wide));
  EXPECT_EQ(0, std::memcmp(kWide, wide, sizeof(kWide)));
  FreeMem(wide);
  uint32_t a32[2] = {};
  EXPECT_TRUE(reader.ReadArray32(a32, 2));
  EXPECT_EQ(0, std::memcmp(kArray32, a32, sizeof(a32)));
  uint16_t a16[3] = {};
  EXPECT_TRUE(reader.ReadArray16(a16, 3));
  EXPECT_EQ(0, std::memcmp(kArray16, a16, sizeof(a16)));
  // Being exactly at the end shows that the reads took as many bytes as the writes produced.
  // Reaching the end is not yet an error; only reading beyond it is.
  EXPECT_TRUE(stream.IsEOF());
  EXPECT_FALSE(stream.HasError());

  // Past the end: zeros and an error, never stale bytes.
  a16[0] = 7;
  EXPECT_FALSE(reader.ReadArray16(a16, 1));
  EXPECT_EQ(0, a16[0]);
  EXPECT_EQ(0u, reader.ReadUInt32());
  EXPECT_TRUE(stream.HasError());
}

// The order is 0 for little-endian, 1 for big-endian and 2 for an unknown kind. The cases 5 and -1
// lie just outside the known range on either side.
TEST(PlatformKindTest, NamesAndByteOrders) {
  struct Case {
    int kind;
    const char* name;
    int order;
  };
  const Case cases[] = {{0, "Editor", 0}, {1, "PC", 0},       {2, "X360", 1},   {3, "PS3", 1},
                        {4, "MaxPlugin", 0}, {5, "Unknown", 2}, {-1, "Unknown", 2}};
  for (const Case& c : cases) {
    EXPECT_STREQ(c.name, GetPlatformName(c.kind)) << c.kind;
    EXPECT_EQ(c.order, GetPlatformByteOrder(c.kind)) << c.kind;
  }
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SwapBytes64(bytes);
  EXPECT_EQ("08 07 06 05 04 03 02 01", Hex(bytes, 8));
  // Works on the first four bytes only: 08 07 06 05 turns back into 05 06 07 08 and the rest stays
  // as the 64-bit swap left it.
  SwapBytes32(bytes);
  EXPECT_EQ("05 06 07 08 04 03 02 01", Hex(bytes, 8));
}

TEST(HalfFloatTest, UnpacksNormalSubnormalAndSpecialValues) {
  struct Case {
    uint16_t half;
    float value;
  };
  // Covers the edges of the format: 0x0400 is the smallest normal value, 2^-14, 0x0001 the
  // smallest subnormal, 2^-24, and 0x03FF the largest subnormal, 1023 * 2^-24. Infinity (0x7C00)
  // and NaN (0xFE00) are expected to become 0 here, not their float counterparts.
  const Case cases[] = {
      {0x3C00, 1.0f},           {0xC000, -2.0f},          {0x0000, 0.0f},          {0x7BFF, 65504.0f},
      {0x0400, 6.103515625e-05f}, {0x0001, 5.9604644775390625e-08f}, {0x03FF, 6.097555160522461e-05f},
      {0x8200, -3.0517578125e-05f}, {0x7C00, 0.0f},       {0xFE00, 0.0f},          {0x3555, 0.333251953125f},
  };
  // Every finite half has an exact float, so plain equality is right.
  for (const Case& c : cases) EXPECT_EQ(c.value, HalfToFloat(c.half)) << std::hex << c.half;
  // Three little-endian halves: 00 3C is 0x3C00, or 1; 00 C0 is -2; 00 7C is infinity, which
  // unpacks to 0.
  const uint8_t packed[6] = {0x00, 0x3C, 0x00, 0xC0, 0x00, 0x7C};
  // Starts at 9 so that the zero expected in z has to be written by the call.
  Vec3 out{9, 9, 9};
  EXPECT_EQ(&out, UnpackHalfVector3(packed, &out));
  EXPECT_EQ(1.0f, out.x);
  EXPECT_EQ(-2.0f, out.y);
  EXPECT_EQ(0.0f, out.z);
}

}  // namespace
