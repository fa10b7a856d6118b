/*
 * Exercises a growable byte stream that keeps its data in a linked chain of parts: how writes fill
 * the parts, how the position crosses their boundaries, and how the chain is saved and loaded.
 * Many tests start from the same 600 bytes, split 256, 256 and 88, which puts the boundaries at
 * 256 and 512. Reads and writes share one position, so data just written can be read only after
 * seeking back. The saved form is a part count followed by each part's size and bytes, and a
 * loaded buffer is in read mode at its start.
 */
#include "libs/toolbox/multipartbuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/memory/allocatorids.h"

namespace {

const int kCategory = 77;

std::vector<uint8_t> BytePattern(int n, int seed = 0) {
  std::vector<uint8_t> bytes(n);
  // Multiplying by 7 alone repeats every 256 bytes, which is the part size used below. Adding i /
  // 251 breaks that: bytes 0, 256 and 512 are 0, 1 and 2, so data taken from the wrong part does
  // not match.
  for (int i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed + i / 251);
  return bytes;
}

struct PartShape {
  int32_t size;
  int32_t capacity;
  bool operator==(const PartShape& o) const { return size == o.size && capacity == o.capacity; }
};

// GoogleTest picks this up to print a mismatch as size/capacity, for example 88/256.
std::ostream& operator<<(std::ostream& out, const PartShape& p) { return out << p.size << "/" << p.capacity; }

std::vector<PartShape> Shape(const MultipartBuffer& buffer) {
  std::vector<PartShape> shape;
  for (const MultipartBuffer::Part* p = buffer.GetHead(); p; p = p->next) shape.push_back({p->size, p->capacity});
  return shape;
}

// Rewinds first and leaves the position behind the bytes it read, so callers must not rely on the
// old position. It returns at most 4096 bytes, well above the 601 of the longest buffer here.
std::vector<uint8_t> ReadAll(MultipartBuffer& buffer) {
  buffer.SeekToStart();
  std::vector<uint8_t> out(4096);
  out.resize(static_cast<size_t>(buffer.Read(out.data(), static_cast<int32_t>(out.size()))));
  return out;
}

// One 600-byte write into parts of at least 256 bytes.
struct Filled {
  Filled() : buffer(256, kCategory, ALLOCATOR_DEFAULT), data(BytePattern(600)) {
    // A fatal ASSERT cannot be used in a constructor, so this is an EXPECT. The write leaves the
    // position at 600, and tests seek before they read.
    EXPECT_EQ(600, buffer.Write(data.data(), 600));
  }
  MultipartBuffer buffer;
  std::vector<uint8_t> data;
};

TEST(MultipartBufferTest, OneLargeWriteFillsPartsOfTheMinimumSize) {
  Filled f;
  EXPECT_EQ((std::vector<PartShape>{{256, 256}, {256, 256}, {88, 256}}), Shape(f.buffer));
  EXPECT_EQ(600, f.buffer.Tell());
  EXPECT_EQ(f.data, ReadAll(f.buffer));
  // Memory is counted by capacity and not by use: the last part adds 256 bytes although it holds
  // 88.
  EXPECT_EQ(static_cast<int32_t>(sizeof(MultipartBuffer) + 3 * sizeof(MultipartBuffer::Part) + 3 * 256),
            f.buffer.GetMemoryUsage());
}

TEST(MultipartBufferTest, SmallWritesAppendWithoutMovingEarlierBytes) {
  MultipartBuffer buffer(8, kCategory, ALLOCATOR_DEFAULT);
  const std::vector<uint8_t> data = BytePattern(30);
  ASSERT_EQ(5, buffer.Write(data.data(), 5));
  const uint8_t* first = buffer.GetHead()->data;
  // Of these 20 bytes 3 top up the first part, 16 fill two more and 1 opens a fourth. The five
  // single bytes that follow bring the fourth to 6.
  ASSERT_EQ(20, buffer.Write(data.data() + 5, 20));
  for (int i = 25; i < 30; ++i) ASSERT_TRUE(buffer.PutChar(data[i]));
  EXPECT_EQ(first, buffer.GetHead()->data);
  // The first part is filled up before the next one is added.
  EXPECT_EQ((std::vector<PartShape>{{8, 8}, {8, 8}, {8, 8}, {6, 8}}), Shape(buffer));
  EXPECT_EQ(data, ReadAll(buffer));
}

TEST(MultipartBufferTest, ReadsAndSeeksAcrossParts) {
  Filled f;
  MultipartBuffer& b = f.buffer;
  // A read across a boundary returns the bytes of both parts in order.
  EXPECT_EQ(250, b.Seek(250));
  std::vector<uint8_t> out(20);
  // Six bytes come from the first part and fourteen from the second.
  ASSERT_EQ(20, b.Read(out.data(), 20));
  EXPECT_EQ(std::vector<uint8_t>(f.data.begin() + 250, f.data.begin() + 270), out);
  EXPECT_EQ(270, b.Tell());

  // A read that outruns the chain returns what there was.
  b.Seek(590);
  EXPECT_EQ(10, b.Read(out.data(), 20));
  EXPECT_TRUE(b.IsEOF());
  EXPECT_EQ(-1, b.GetChar());

  // A seek beyond the end stops there and reports the length.
  EXPECT_EQ(600, b.Seek(5000));
  EXPECT_EQ(600, b.Tell());
  // A negative target is clamped to the start.
  EXPECT_EQ(0, b.Seek(-3));

  // Position 512 is exactly the first byte of the third part. Peeking there must find that byte
  // without moving, and only GetChar advances to 513.
  EXPECT_EQ(512, b.Seek(512));
  EXPECT_EQ(f.data[512], b.PeekChar());
  EXPECT_EQ(f.data[512], b.GetChar());
  EXPECT_EQ(513, b.Tell());
  EXPECT_TRUE(b.SeekToEnd());
  EXPECT_EQ(600, b.Tell());
}

TEST(MultipartBufferTest, StepsBackIntoThePreviousPart) {
  Filled f;
  MultipartBuffer& b = f.buffer;
  // Reading up to the boundary leaves the position at the start of the
  // second part; stepping back lands on the first part's last byte.
  b.Seek(256);
  ASSERT_EQ(f.data[256], b.PeekChar());
  ASSERT_TRUE(b.StepBack());
  EXPECT_EQ(255, b.Tell());
  EXPECT_EQ(f.data[255], b.GetChar());
  // GetChar moved from 255 to 256, so the first of these two steps crosses the boundary again and
  // the second reaches 254.
  EXPECT_TRUE(b.StepBack());
  EXPECT_TRUE(b.StepBack());
  EXPECT_EQ(f.data[254], b.GetChar());

  b.SeekToStart();
  EXPECT_FALSE(b.StepBack());
  EXPECT_EQ(0, b.Tell());
}

TEST(MultipartBufferTest, GetContiguousAndSkipWalkPartsInPlace) {
  Filled f;
  MultipartBuffer& b = f.buffer;
  b.SeekToStart();
  EXPECT_EQ(100, b.Skip(100));
  const uint8_t* p = nullptr;
  // Only the rest of the current part is offered, 256 - 100 = 156 bytes, even though more data
  // follows in the next part.
  ASSERT_EQ(156, b.GetContiguous(&p));
  EXPECT_EQ(f.data[100], p[0]);
  EXPECT_EQ(100, b.Tell()) << "GetContiguous consumes nothing";
  EXPECT_EQ(156, b.Skip(156));
  ASSERT_EQ(256, b.GetContiguous(&p));
  EXPECT_EQ(f.data[256], p[0]);
  // From 256 there are 600 - 256 = 344 bytes left, and Skip reports what it really passed over.
  EXPECT_EQ(344, b.Skip(1000));
  EXPECT_EQ(0, b.GetContiguous(&p));
  EXPECT_EQ(nullptr, p);
}

TEST(MultipartBufferTest, FormattedOutputGoesThroughTheParts) {
  MultipartBuffer buffer(4, kCategory, ALLOCATOR_DEFAULT);
  // The text has 2 + 1 + 8 = 11 characters, more than one 4-byte part holds. The returned count
  // leaves out a terminator, and none is stored: the string written next follows directly.
  EXPECT_EQ(11, buffer.Printf("%d-%s", 42, "abcdefgh"));
  EXPECT_EQ(3, buffer.WriteString("xyz"));
  const std::vector<uint8_t> all = ReadAll(buffer);
  EXPECT_EQ("42-abcdefghxyz", std::string(all.begin(), all.end()));
}

TEST(MultipartBufferTest, ClearAndReadModeEmptyTheChain) {
  Filled f;
  MultipartBuffer& b = f.buffer;
  // Turning read mode on rewinds and keeps the parts. Turning it off again throws the contents
  // away and leaves a single part without storage, so anything still needed has to be read before
  // that.
  b.SetReadMode(true);
  EXPECT_TRUE(b.GetReadMode());
  EXPECT_EQ(0, b.Tell());
  EXPECT_EQ(3, b.GetPartCount());
  b.SetReadMode(false);
  EXPECT_EQ(1, b.GetPartCount());
  EXPECT_EQ(nullptr, b.GetHead()->data);
  EXPECT_TRUE(b.IsEOF());
  EXPECT_EQ(0, b.Seek(10));
  // The emptied buffer takes writes again.
  ASSERT_EQ(3, b.Write("abc", 3));
  // Storage comes back with the first write, again at the minimum part size.
  EXPECT_EQ((std::vector<PartShape>{{3, 256}}), Shape(b));
}

// Writing after a seek back overwrites in place and continues into the
// following parts: a part's size never passes its capacity and the chain
// behind the position stays intact.
TEST(MultipartBufferTest, WritingInsideTheDataOverwritesInPlace) {
  Filled f;
  MultipartBuffer& b = f.buffer;
  // The seed makes every patch byte differ from the byte it replaces, so a byte that was not
  // overwritten shows up.
  const std::vector<uint8_t> patch = BytePattern(300, 99);
  b.Seek(200);
  // The patch covers bytes 200 to 499: 56 in the first part and 244 in the second, ending short of
  // the boundary at 512.
  ASSERT_EQ(300, b.Write(patch.data(), 300));
  EXPECT_EQ(500, b.Tell());
  std::vector<uint8_t> expected = f.data;
  std::copy(patch.begin(), patch.end(), expected.begin() + 200);
  b.Seek(599);
  // The first of these overwrites the last byte, the second appends one. The third part therefore
  // grows only from 88 to 89 and the total to 601.
  ASSERT_TRUE(b.PutChar(0xEE));
  ASSERT_TRUE(b.PutChar(0xEF));
  expected[599] = 0xEE;
  expected.push_back(0xEF);
  EXPECT_EQ((std::vector<PartShape>{{256, 256}, {256, 256}, {89, 256}}), Shape(b));
  EXPECT_EQ(expected, ReadAll(b));
}

TEST(MultipartBufferTest, MinimumPartSizeBelowOneStillMakesProgress) {
  MultipartBuffer buffer(0, kCategory, ALLOCATOR_DEFAULT);
  // A minimum of 0 is raised to 1, because a part without room could never take a byte and a write
  // would not get any further.
  EXPECT_EQ(1, buffer.GetMinPartSize());
  ASSERT_EQ(3, buffer.Write("abc", 3));
  const std::vector<uint8_t> all = ReadAll(buffer);
  EXPECT_EQ("abc", std::string(all.begin(), all.end()));
}

TEST(MultipartBufferTest, SerialisesInTheTargetByteOrderAndReadsBackPartByPart) {
  Filled f;
  const struct {
    int kind;
    uint8_t countBytes[4];
    uint8_t lastSizeBytes[4];
  } cases[] = {{PLATFORM_PC, {3, 0, 0, 0}, {88, 0, 0, 0}}, {PLATFORM_X360, {0, 0, 0, 3}, {0, 0, 0, 88}}};
  for (const auto& c : cases) {
    MemoryStreamBuffer stream;
    NativeStreamWriter writer(c.kind, &stream);
    // The position still stands at 600 from filling the buffer, and both passes write the whole
    // chain: saving does not depend on the position.
    ASSERT_TRUE(f.buffer.Serialize(writer));
    ASSERT_EQ(4u + 3 * 4 + 600, stream.GetSize());
    EXPECT_EQ(0, std::memcmp(c.countBytes, stream.GetData(), 4));
    // The two full parts take 4 + 256 = 260 bytes each after the 4-byte count, so the last size is
    // at offset 524.
    EXPECT_EQ(0, std::memcmp(c.lastSizeBytes, stream.GetData() + 4 + 2 * 260, 4));
  }

  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  ASSERT_TRUE(f.buffer.Serialize(writer));
  stream.SeekToStart();
  MultipartBuffer copy(16, kCategory, ALLOCATOR_DEFAULT);
  // Old contents are put in first, to show that loading replaces them rather than adding to them.
  ASSERT_EQ(2, copy.Write("old", 2));
  ASSERT_TRUE(copy.Deserialize(&stream));
  EXPECT_TRUE(copy.GetReadMode());
  EXPECT_EQ(0, copy.Tell());
  // Loaded parts get exactly their stored size as capacity, hence 88/88, and the minimum of 16
  // given to this buffer plays no part.
  EXPECT_EQ((std::vector<PartShape>{{256, 256}, {256, 256}, {88, 88}}), Shape(copy));

  // GetContiguous walks the same bytes part by part.
  std::vector<uint8_t> walked;
  std::vector<int32_t> pieces;
  const uint8_t* p = nullptr;
  for (int32_t n; (n = copy.GetContiguous(&p)) > 0;) {
    walked.insert(walked.end(), p, p + n);
    pieces.push_back(n);
    // GetContiguous does not advance, so without this Skip the loop would see the first part for
    // ever.
    copy.Skip(n);
  }
  EXPECT_EQ((std::vector<int32_t>{256, 256, 88}), pieces);
  EXPECT_EQ(f.data, walked);
}

TEST(MultipartBufferTest, AFreshBufferSerialisesAsACountOfZero) {
  // A fresh buffer already has one part, but with no data in it. It is saved as a count of zero,
  // and loading that count gives the same single empty part again.
  MultipartBuffer empty(64, kCategory, ALLOCATOR_DEFAULT);
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  ASSERT_TRUE(empty.Serialize(writer));
  ASSERT_EQ(4u, stream.GetSize());
  EXPECT_EQ(0, std::memcmp("\0\0\0\0", stream.GetData(), 4));
  stream.SeekToStart();
  MultipartBuffer copy(64, kCategory, ALLOCATOR_DEFAULT);
  ASSERT_TRUE(copy.Deserialize(&stream));
  EXPECT_EQ(1, copy.GetPartCount());
  EXPECT_TRUE(copy.IsEOF());
}

// Counts and sizes are checked against the bytes the stream holds: a corrupt
// header neither allocates for data that is not there nor reads past it, and
// the buffer is left empty.
TEST(MultipartBufferTest, DeserializeRefusesCountsAndSizesTheStreamCannotHold) {
  // In the last case the first part is complete and only the second is missing, so a part that was
  // already loaded must be discarded too. The counts and sizes with the top bit set would be
  // negative as signed 32-bit numbers and could slip past a plain upper limit.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty stream", {}},
      {"short count", {1, 0}},
      {"part count beyond the data", {200, 0, 0, 0, 1, 0, 0, 0, 'a'}},
      {"part count of 2^32 - 1", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"part size beyond the data", {1, 0, 0, 0, 5, 0, 0, 0, 'a', 'b'}},
      {"part size of 2^31", {1, 0, 0, 0, 0, 0, 0, 0x80, 'a'}},
      {"second part missing", {2, 0, 0, 0, 1, 0, 0, 0, 'a'}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = c.bytes;
    MemoryStreamBuffer stream(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
    // The buffer starts with three parts, so finding one part at its end shows that the failed
    // load cleared it. One is the count of an empty buffer, not zero.
    Filled f;
    EXPECT_FALSE(f.buffer.Deserialize(&stream)) << c.name;
    EXPECT_EQ(1, f.buffer.GetPartCount()) << c.name;
    EXPECT_TRUE(f.buffer.IsEOF()) << c.name;
  }
}

}  // namespace
