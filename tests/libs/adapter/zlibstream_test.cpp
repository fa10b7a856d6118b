/*
 * Checks zlib streams in both directions, with zlib's own calls and python3 as outside judges of
 * the bytes. Generated data goes through Compress into a memory stream, and CompressedStreamBuffer
 * with InflateAll brings it back for a byte-for-byte comparison. A compressed stream is whole once
 * Finish has run or the compressing object has left its scope, so the tests read the target after
 * that point. The failure tests damage or cut the input, or let the target refuse bytes, and then
 * expect a lasting error state, reads or writes that give 0, and a matching log text.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libs/adapter/compressedstreambuffer.h"
#include "libs/adapter/compressingstreambuffer.h"
#include "libs/adapter/memorystreambuffer.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdata.h"

namespace {

// The data of the fixture adapter/mixed600k.zlib: 614400 bytes of text lines
// mixed with short runs of pseudo-random bytes. The fixture was made by
// python3's zlib.compress(data, 6) from this generator:
//
//   def generate(size=614400):
//       out = bytearray(); x = 12345; line = 0
//       while len(out) < size:
//           x = (x * 1103515245 + 12345) & 0x7FFFFFFF
//           if x % 7 == 0:
//               for _ in range(8):
//                   x = (x * 1103515245 + 12345) & 0x7FFFFFFF
//                   out.append((x >> 16) & 0xFF)
//           else:
//               out += b"line %d value %d\n" % (line, x % 1000); line += 1
//       return bytes(out[:size])
std::vector<uint8_t> GenerateMixedData(size_t size = 614400) {
  std::vector<uint8_t> out;
  // The last piece can run past size by less than 64 bytes, so this reserve covers the overshoot
  // and no push reallocates.
  out.reserve(size + 64);
  uint32_t x = 12345;
  int line = 0;
  while (out.size() < size) {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    if (x % 7 == 0) {
      for (int i = 0; i < 8; ++i) {
        x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
        out.push_back(static_cast<uint8_t>((x >> 16) & 0xFF));
      }
    } else {
      char text[64];
      int length = std::snprintf(text, sizeof(text), "line %d value %u\n", line, x % 1000);
      out.insert(out.end(), text, text + length);
      ++line;
    }
  }
  // Cuts the overshoot, so the data may end in the middle of a text line or byte run.
  out.resize(size);
  return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  // A file that can't be opened gives the same empty result as an empty file, so callers assert on
  // the size before they use the bytes.
  if (!file) return bytes;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  return bytes;
}

// Feeds data in writes of at most piece bytes, which must be above 0 or the loop would not
// advance. Nothing calls Finish here: the inner scope ends the compressing stream, and its
// destructor writes the rest of the stream before the target's bytes are copied out. With empty
// data no Write happens at all, and the result is still a complete stream.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, int32_t piece) {
  MemoryStreamBuffer target;
  {
    CompressingStreamBuffer compressing(&target, -1);
    for (size_t at = 0; at < data.size(); at += piece) {
      int32_t count = static_cast<int32_t>(std::min<size_t>(piece, data.size() - at));
      EXPECT_EQ(count, compressing.Write(data.data() + at, count));
    }
  }
  return std::vector<uint8_t>(target.GetData(), target.GetData() + target.GetSize());
}

// Reads everything, cycling through the given piece sizes.
// A copy of `bytes` with the byte at `at` xor-ed with `mask`.
std::vector<uint8_t> FlipBits(const std::vector<uint8_t>& bytes, size_t at, uint8_t mask) {
  std::vector<uint8_t> copy(bytes);
  // A position past the end leaves the copy equal to the input.
  if (at < copy.size()) copy[at] = static_cast<uint8_t>(copy[at] ^ mask);
  return copy;
}

// Reads until a read comes back short, which marks the end or a fault. The limit stops a stream
// that never ends: the loop leaves once more than limit bytes have arrived. With limit equal to
// the expected size, a read still follows after the last expected byte, so surplus output shows up
// in the comparison. No piece may be larger than the 200000-byte buffer.
std::vector<uint8_t> InflateAll(StreamBuffer& stream, const std::vector<int32_t>& pieces, size_t limit) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> buffer(200000);
  for (size_t i = 0; out.size() <= limit; ++i) {
    int32_t piece = pieces[i % pieces.size()];
    int32_t got = stream.Read(buffer.data(), piece);
    out.insert(out.end(), buffer.data(), buffer.data() + got);
    if (got < piece) break;
  }
  return out;
}

// The sizes add up to 239314, so the 614400 bytes of the fixture take two full rounds and part of
// a third, where the read of 65536 gets the last 61997 bytes and ends the loop.
const std::vector<int32_t> kStraddlingPieces = {1000, 40000, 7, 32768, 65536, 3, 100000};

TEST(CompressedStreamBufferTest, PythonMadeFixtureInflatesToTheGeneratedData) {
  const std::vector<uint8_t> expected = GenerateMixedData();
  const std::vector<uint8_t> compressed = ReadFile(TestDataPath() + "/adapter/mixed600k.zlib");
  ASSERT_FALSE(compressed.empty());
  // With -1 the reader gets no end and must find it from the stream itself; with the exact size,
  // foreign bytes follow the stream and must stay unread.
  for (int32_t size : {-1, static_cast<int32_t>(compressed.size())}) {
    SCOPED_TRACE(size);
    // Surrounding bytes: the reader must start at the source's position and
    // stop at the given end.
    MemoryStreamBuffer source;
    source.Write("head", 4);
    source.Write(compressed.data(), static_cast<int32_t>(compressed.size()));
    if (size != -1) source.Write("tail", 4);
    source.Seek(4);
    CompressedStreamBuffer stream(&source, size);
    EXPECT_EQ(expected, InflateAll(stream, kStraddlingPieces, expected.size()));
    EXPECT_TRUE(stream.IsStreamComplete());
    EXPECT_FALSE(stream.HasError());
    char more[8];
    EXPECT_EQ(0, stream.Read(more, 8));
    // The source must stand right behind the compressed bytes, so that a caller can go on reading
    // what follows them.
    EXPECT_EQ(static_cast<int32_t>(4 + compressed.size()), source.Tell());
  }
}

TEST(CompressingStreamBufferTest, RoundTripIsAcceptedByPythonAndReadBackWhole) {
  const std::vector<uint8_t> data = GenerateMixedData(600000);
  // Pieces that straddle the 262144-byte staging.
  const std::vector<uint8_t> compressed = Compress(data, 100003);
  ASSERT_GT(compressed.size(), 2u);
  EXPECT_LT(compressed.size(), data.size());

  MemoryStreamBuffer source(const_cast<uint8_t*>(compressed.data()), static_cast<uint32_t>(compressed.size()), false);
  CompressedStreamBuffer stream(&source, static_cast<int32_t>(compressed.size()));
  EXPECT_EQ(data, InflateAll(stream, kStraddlingPieces, data.size()));
  EXPECT_TRUE(stream.IsStreamComplete());
  EXPECT_FALSE(stream.HasError());

  // The checks above have already run by now; without python3 just the outside check is skipped.
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not available";
  ScopedTempDir dir;
  const std::string path = dir.Path() + "/ours.zlib";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  ASSERT_EQ(compressed.size(), std::fwrite(compressed.data(), 1, compressed.size(), file));
  // Closing flushes the buffered bytes, which must be on disk before python opens the file.
  std::fclose(file);
  const std::string command =
      "python3 -c 'import zlib,sys; d=zlib.decompress(open(sys.argv[1],\"rb\").read()); "
      "print(len(d), zlib.crc32(d))' " +
      path;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  // Zeroed, so that the comparison below sees an empty string if fgets gets nothing.
  char reply[128] = {};
  std::fgets(reply, sizeof(reply), pipe);
  // An exception in zlib.decompress makes python exit with a nonzero status, which pclose returns.
  EXPECT_EQ(0, pclose(pipe));
  const unsigned long crc = crc32(0L, data.data(), static_cast<uInt>(data.size()));
  // The expected reply is the length, a space, the CRC-32 and the newline that print adds and
  // fgets keeps.
  EXPECT_EQ(std::to_string(data.size()) + " " + std::to_string(crc) + "\n", reply);
}

TEST(CompressingStreamBufferTest, SmallAndEmptyStreamsAreComplete) {
  // Nothing, one byte, exactly one full staging buffer, and one byte more, which Compress sends as
  // a second write of a single byte.
  for (size_t size : {size_t(0), size_t(1), size_t(262144), size_t(262145)}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 300);
    const std::vector<uint8_t> compressed = Compress(data, 262144);
    // The 16 spare bytes keep the buffer non-empty for size 0 and let a slightly overlong result
    // come back with Z_OK, to fail in the comparison.
    std::vector<uint8_t> back(size + 16);
    uLongf backSize = static_cast<uLongf>(back.size());
    ASSERT_EQ(Z_OK, uncompress(back.data(), &backSize, compressed.data(), static_cast<uLong>(compressed.size())));
    back.resize(backSize);
    EXPECT_EQ(data, back);
  }
}

TEST(CompressedStreamBufferTest, CorruptAndTruncatedStreamsAreReported) {
  const std::vector<uint8_t> data = GenerateMixedData(200000);
  const std::vector<uint8_t> good = Compress(data, 200000);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* logText;
  };
  const std::vector<uint8_t> flipped = FlipBits(good, good.size() / 2, 0x55);
  // A zlib stream ends with the Adler-32 of the data, so flipping a bit of the last byte leaves
  // the compressed data intact and breaks just the check.
  const std::vector<uint8_t> badCheck = FlipBits(good, good.size() - 1, 0x01);
  std::vector<uint8_t> badHeader = good;
  // The low four bits of the first byte name the compression method, and zlib accepts 8 there, so
  // 0 fails before any output.
  badHeader[0] = 0x00;
  const std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  const Case cases[] = {
      {"flipped byte", flipped, "corrupt compressed data"},
      {"wrong check value", badCheck, "corrupt compressed data"},
      {"bad header", badHeader, "corrupt compressed data"},
      {"truncated", truncated, "compressed data truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    MemoryStreamBuffer source(const_cast<uint8_t*>(c.bytes.data()), static_cast<uint32_t>(c.bytes.size()), false);
    CompressedStreamBuffer stream(&source, -1);
    std::vector<uint8_t> out = InflateAll(stream, {50000}, data.size());
    EXPECT_TRUE(stream.HasError());
    EXPECT_FALSE(stream.IsStreamComplete());
    EXPECT_LE(out.size(), data.size());
    // What was delivered before the fault is the true data.
    if (!out.empty() && std::string(c.name) != "wrong check value") {
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + std::min<size_t>(out.size(), 1000), data.begin()));
    }
    EXPECT_NE(std::string::npos, log.Text().find(c.logText)) << log.Text();
    char more[8];
    // The error lasts: later reads give 0 and do not resume.
    EXPECT_EQ(0, stream.Read(more, 8));
  }
}

// Found by the fuzz target (tests/data/adapter/fuzz_pending_output.zlib, 805
// bytes): when the source ends, zlib may still hold output decoded from input
// it already took (a long match). That output was dropped with the
// truncation; now everything zlib can decode comes out first, as zlib itself
// gives it.
TEST(CompressedStreamBufferTest, TruncatedStreamDeliversEverythingDecodableBeforeTheEnd) {
  const std::vector<uint8_t> input =
      ReadFile(TestDataPath() + "/adapter/fuzz_pending_output.zlib");
  ASSERT_EQ(805u, input.size());
  std::vector<uint8_t> expected(1 << 20);
  // inflateInit reads the allocator and input fields, so they must be zero before the call.
  z_stream z = {};
  ASSERT_EQ(Z_OK, inflateInit(&z));
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = expected.data();
  z.avail_out = static_cast<uInt>(expected.size());
  // One call with 1 MB of room gives the reference output; it must not reach the stream's end, or
  // the input would not be a truncated one.
  EXPECT_NE(Z_STREAM_END, inflate(&z, Z_NO_FLUSH));
  expected.resize(expected.size() - z.avail_out);
  inflateEnd(&z);
  // The case needs more output than one staging buffer holds, so that decoded bytes are still
  // waiting when the source has run out.
  ASSERT_GT(expected.size(), static_cast<size_t>(CompressedStreamBuffer::kStagingSize));
  for (int32_t piece : {7, 50000}) {
    SCOPED_TRACE(piece);
    MemoryStreamBuffer source(const_cast<uint8_t*>(input.data()), static_cast<uint32_t>(input.size()), false);
    CompressedStreamBuffer stream(&source, -1);
    const std::vector<uint8_t> out = InflateAll(stream, {piece}, expected.size() + 1);
    EXPECT_EQ(expected.size(), out.size());
    EXPECT_TRUE(out == expected);
    EXPECT_TRUE(stream.HasError());
    EXPECT_FALSE(stream.IsStreamComplete());
  }
}

// A target that takes at most a fixed number of bytes in all.
class LimitedZlibStream : public MemoryStreamBuffer {
public:
  explicit LimitedZlibStream(int32_t limit) : m_limit(limit) {}
  int32_t Write(const void* data, int32_t count) override {
    // Takes the part that still fits and reports the smaller count: with a limit of 1000 and 990
    // bytes stored, a write of 50 stores 10 and returns 10.
    int32_t room = m_limit - static_cast<int32_t>(GetSize());
    if (count > room) count = room < 0 ? 0 : room;
    return MemoryStreamBuffer::Write(data, count);
  }

private:
  int32_t m_limit;
};

TEST(CompressingStreamBufferTest, RefusingTargetStopsWritesWithZero) {
  const std::vector<uint8_t> data = GenerateMixedData(600000);
  LogCapture log;
  LimitedZlibStream target(1000);
  CompressingStreamBuffer compressing(&target, -1);
  // 300000 bytes exceed the 262144-byte staging, so compressed data reaches the target during this
  // call and overruns its 1000 bytes. The whole write then counts as 0.
  int32_t first = compressing.Write(data.data(), 300000);
  EXPECT_EQ(0, first);
  EXPECT_TRUE(compressing.HasError());
  EXPECT_EQ(0, compressing.Write(data.data(), 10));
  EXPECT_FALSE(compressing.Finish());
  EXPECT_NE(std::string::npos, log.Text().find("the target refused compressed bytes"));

  // Refused only at the end: Finish reports it.
  LimitedZlibStream small(20);
  CompressingStreamBuffer late(&small, 9);
  // 5000 bytes fit in the staging, so Write succeeds and the target's 20-byte limit is first met
  // in Finish.
  EXPECT_EQ(5000, late.Write(data.data(), 5000));
  EXPECT_FALSE(late.Finish());
  EXPECT_TRUE(late.HasError());
}

TEST(CompressingStreamBufferTest, FormattedTextIsCompressed) {
  MemoryStreamBuffer target;
  {
    CompressingStreamBuffer compressing(&target, 1);
    EXPECT_EQ(9, compressing.Printf("%s=%d\n", "value", 42));
    EXPECT_EQ(5, compressing.WriteString("hello"));
    EXPECT_TRUE(compressing.Finish());
    // A finished stream takes no more data.
    EXPECT_EQ(0, compressing.Write("x", 1));
  }
  uint8_t back[64];
  uLongf backSize = sizeof(back);
  ASSERT_EQ(Z_OK, uncompress(back, &backSize, target.GetData(), target.GetSize()));
  // The output has no terminating zero, so its length comes from backSize.
  EXPECT_EQ("value=42\nhello", std::string(reinterpret_cast<char*>(back), backSize));
}

}  // namespace

namespace {

// Single bytes go through both ends: the writers of the asset kinds put
// type bytes with PutChar and the readers take them with GetChar.
TEST(CompressingStreamBufferTest, SingleBytesRoundTripThroughPutAndGetChar) {
  MemoryStreamBuffer target;
  {
    CompressingStreamBuffer deflater(&target, -1);
    EXPECT_TRUE(deflater.PutChar(3));
    EXPECT_EQ(4, deflater.Write("abcd", 4));
    EXPECT_TRUE(deflater.PutChar(0x1FF));  // the low 8 bits
    ASSERT_TRUE(deflater.Finish());
  }
  // Writing left the target's position at its end; the reader starts at the current position.
  target.SeekToStart();
  CompressedStreamBuffer inflater(&target, static_cast<int32_t>(target.GetSize()));
  EXPECT_EQ(3, inflater.PeekChar());
  EXPECT_EQ(3, inflater.GetChar());
  char text[4] = {};
  EXPECT_EQ(4, inflater.Read(text, 4));
  EXPECT_EQ(0, std::memcmp(text, "abcd", 4));
  // The byte 0xFF must come back as 255, distinct from the -1 that marks the end below.
  EXPECT_EQ(0xFF, inflater.PeekChar());
  EXPECT_EQ(0xFF, inflater.GetChar());
  EXPECT_EQ(-1, inflater.PeekChar());
  EXPECT_EQ(-1, inflater.GetChar());
}

}  // namespace
