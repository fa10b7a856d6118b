/*
 * Pins down the behaviour that in-memory streams share through the StreamBuffer interface: typed
 * values, counted texts, positioning, line reading and formatted input and output. Most tests get
 * their stream from a table of named factories, so one body runs over several implementations and
 * the trace names the one that failed. The factories hand over a stream filled with the given
 * bytes and ready to be read from the first one. A small forward-only stream defined here covers
 * readers that cannot ask how much data is left. Tests of one concrete class build it directly,
 * mainly where writing differs: one overwrites at its position, the other appends.
 */
#include "libs/adapter/streambuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/stringbuffer.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"

namespace {

struct StreamVec3 {
  float x, y, z;
};
struct Quat4 {
  float x, y, z, w;
};

// Copies by size rather than up to the first zero, so counts and terminators inside the data take
// part in comparisons. The whole content is returned, wherever the stream is positioned.
std::string Bytes(const MemoryStreamBuffer& stream) {
  return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}

std::unique_ptr<StreamBuffer> MakeMemoryStream(const std::string& bytes) {
  auto stream = std::make_unique<MemoryStreamBuffer>();
  stream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  // A memory stream has one position for reading and writing, which the write leaves behind the
  // last byte. Without the rewind every test would start at the end.
  stream->SeekToStart();
  return stream;
}

std::unique_ptr<StreamBuffer> MakeStringStream(const std::string& bytes) {
  // The text is copied as a C text, so build it by writes to keep the bytes whole.
  auto stream = std::make_unique<StringBuffer>(nullptr);
  // No rewind follows because this stream appends its writes and leaves the read position alone,
  // here at the start.
  stream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  return stream;
}

struct StreamKind {
  const char* name;
  std::function<std::unique_ptr<StreamBuffer>(const std::string&)> make;
};

const StreamKind kKinds[] = {{"memory", MakeMemoryStream}, {"string", MakeStringStream}};

// ---------------------------------------------------------------- typed values

TEST(StreamBufferTyped, EveryTypedValueRoundTripsThroughBothInMemoryKinds) {
  for (const StreamKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<StreamBuffer> stream = kind.make("");
    const uint16_t wide[] = {0x41, 0x263A, 0xFFFF, 0};
    const int64_t raw64 = 0x0102030405060708LL;
    Str s("a longer text");
    ASSERT_TRUE(stream->WriteBool(true));
    ASSERT_TRUE(stream->WriteBool(false));
    // Only the low byte is stored: 0x1FF goes in and 0xFF is expected back.
    ASSERT_TRUE(stream->WriteUInt8(0x1FF));
    ASSERT_TRUE(stream->WriteUInt16(0xBEEF));
    ASSERT_TRUE(stream->WriteInt32(-123456789));
    ASSERT_TRUE(stream->WriteInt64(-0x123456789ABCLL));
    ASSERT_TRUE(stream->Write64(&raw64));
    ASSERT_TRUE(stream->WriteVector3(StreamVec3{1.5f, -2.0f, 3.25f}));
    ASSERT_TRUE(stream->WriteQuat(Quat4{0.0f, 0.5f, -0.5f, 1.0f}));
    ASSERT_TRUE(stream->WriteCountedString("abc"));
    ASSERT_TRUE(stream->WriteStr(s));
    ASSERT_TRUE(stream->WriteCountedWideString(wide));
    ASSERT_TRUE(stream->WriteCountedString(nullptr));

    // The reads below must follow the order of the writes above exactly. One read missing or of
    // another width shifts all later values.
    stream->SeekToStart();
    EXPECT_TRUE(stream->ReadBool());
    EXPECT_FALSE(stream->ReadBool());
    EXPECT_EQ(0xFF, stream->ReadUInt8());
    EXPECT_EQ(0xBEEF, stream->ReadUInt16());
    EXPECT_EQ(-123456789, stream->ReadInt32());
    EXPECT_EQ(-0x123456789ABCLL, stream->ReadInt64());
    int64_t back64 = 0;
    EXPECT_EQ(&back64, stream->Read64(&back64));
    EXPECT_EQ(raw64, back64);
    StreamVec3 v{};
    stream->ReadVector3(v);
    EXPECT_EQ(1.5f, v.x);
    EXPECT_EQ(-2.0f, v.y);
    EXPECT_EQ(3.25f, v.z);
    Quat4 q{};
    stream->ReadQuat(q);
    EXPECT_EQ(0.5f, q.y);
    EXPECT_EQ(1.0f, q.w);
    Str text;
    EXPECT_STREQ("abc", stream->ReadString(text).CStr());
    CategoryStr<20> owned;
    stream->ReadStr(owned, ALLOCATOR_DEFAULT);
    EXPECT_STREQ("a longer text", owned.CStr());
    EXPECT_EQ(13, owned.Length());
    uint16_t* wideBack = nullptr;
    ASSERT_NE(nullptr, stream->ReadWideString(&wideBack, 31, ALLOCATOR_DEFAULT));
    // The comparison covers all four units, eight bytes, so it also checks the terminator and that
    // 0xFFFF passes as ordinary text.
    EXPECT_EQ(0, std::memcmp(wide, wideBack, sizeof(wide)));
    // The block filled by ReadWideString belongs to the caller.
    FreeMem(wideBack);
    // A null text was written last and reads back as an empty one. The same Str held "abc" before,
    // so this also shows that old text is replaced.
    EXPECT_STREQ("", stream->ReadString(text).CStr());
    // Being at the end proves that the reads consumed exactly what the writes produced.
    EXPECT_TRUE(stream->IsEOF());
    EXPECT_FALSE(stream->HasError());
  }
}

TEST(StreamBufferTyped, CountedStringLayoutIsCountTextTerminator) {
  MemoryStreamBuffer stream;
  stream.WriteCountedString("abc");
  // The count includes the terminator, so "abc" is stored as 4, low byte first, then four bytes of
  // text. The length 8 is passed because the literal holds zeros, and the literal is split because
  // "\x00abc" would be read as one long hex escape.
  EXPECT_EQ(std::string("\x04\x00\x00\x00"
                        "abc\x00",
                        8),
            Bytes(stream));
}

TEST(StreamBufferTyped, ShortReadSetsErrorZeroesTheRestAndLogs) {
  LogCapture log;
  std::unique_ptr<StreamBuffer> stream = MakeMemoryStream(std::string("\x34\x12", 2));
  // Two of four bytes arrive, 0x34 and 0x12. They fill the low half and the missing upper half
  // counts as zero, giving 0x1234.
  EXPECT_EQ(0x1234, stream->ReadInt32());
  EXPECT_TRUE(stream->HasError());
  EXPECT_NE(std::string::npos, log.Text().find("short read of 2 of 4 bytes"));
  // The error from the short integer must be cleared first, otherwise the next check would pass
  // without the float read having failed.
  stream->ClearError();
  // Nonzero start values make the zeroing visible: no byte is left, so all the floats must be
  // overwritten with 0.
  float f[3] = {7.0f, 7.0f, 7.0f};
  stream->ReadFloat3(f);
  EXPECT_TRUE(stream->HasError());
  EXPECT_EQ(0.0f, f[0]);
  EXPECT_EQ(0.0f, f[2]);
}

TEST(StreamBufferTyped, CorruptCountsAreRefusedAndMissingTerminatorsSupplied) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
    bool error;
  };
  // A count of 16 with two bytes behind it is an error and gives an empty text. A count of 3
  // followed by "xyz" is accepted although no terminator is stored, and the reader adds one. A
  // zero count is a valid empty text.
  const Case cases[] = {
      {"count larger than the data", std::string("\x10\x00\x00\x00" "ab", 6), "", true},
      {"count beyond any stream", std::string("\xFF\xFF\xFF\xFF" "ab", 6), "", true},
      {"stored text without terminator", std::string("\x03\x00\x00\x00" "xyz", 7), "xyz", false},
      {"zero count", std::string("\x00\x00\x00\x00", 4), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    std::unique_ptr<StreamBuffer> stream = MakeMemoryStream(c.bytes);
    // The old content must disappear even when the count is refused, so a caller never mistakes it
    // for data that was read.
    Str text("old");
    EXPECT_STREQ(c.expected, stream->ReadString(text).CStr());
    EXPECT_EQ(c.error, stream->HasError());
    stream->SeekToStart();
    // The second reader starts from the same bytes with a clean error state, so the flag checked
    // after it is its own.
    stream->ClearError();
    CategoryStr<20> owned("old");
    EXPECT_STREQ(c.expected, stream->ReadStr(owned, ALLOCATOR_DEFAULT).CStr());
    EXPECT_EQ(c.error, stream->HasError());
    // One log covers both reads, so the accepted cases must leave it empty after the two of them.
    EXPECT_EQ(c.error, !log.Lines().empty());
  }
}

// Reads a block of bytes without telling how many are left, as a stream over
// a pipe or a compressed medium does.
class UnknownSizeStream : public StreamBuffer {
public:
  explicit UnknownSizeStream(std::string bytes) : m_bytes(std::move(bytes)) {}
  bool Flush() override { return true; }
  // The cast to an unsigned byte keeps 0xFF at 255, apart from the -1 that marks the end.
  int32_t GetChar() override { return m_position < m_bytes.size() ? static_cast<uint8_t>(m_bytes[m_position++]) : -1; }
  int32_t PeekChar() override { return m_position < m_bytes.size() ? static_cast<uint8_t>(m_bytes[m_position]) : -1; }
  bool PutChar(int32_t) override { return false; }
  int32_t Read(void* buffer, int32_t count) override {
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
    // The subtraction cannot wrap because no method moves the position past the end.
    const size_t n = std::min(m_bytes.size() - m_position, static_cast<size_t>(count < 0 ? 0 : count));
    std::memcpy(buffer, m_bytes.data() + m_position, n);
    m_position += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  // Nothing here can move backwards or jump: a seek just reports the current position, and the
  // other positioning calls return false. A test that wants a second pass has to make a new
  // stream.
  int32_t Seek(int32_t) override { return Tell(); }
  bool SeekToStart() override { return false; }
  bool SeekToEnd() override { return false; }
  int32_t Tell() override { return static_cast<int32_t>(m_position); }
  bool StepBack() override { return false; }
  bool IsEOF() override { return m_position >= m_bytes.size(); }

private:
  std::string m_bytes;
  size_t m_position = 0;
};

std::unique_ptr<StreamBuffer> MakeUnknownSizeStream(const std::string& bytes) {
  return std::make_unique<UnknownSizeStream>(bytes);
}

// Streams that know their size and streams that do not.
const StreamKind kSizeKinds[] = {{"memory", MakeMemoryStream}, {"unknown size", MakeUnknownSizeStream}};

// A count far beyond the data must neither allocate for it nor look like
// running out of memory: before, 15 bytes asked the temporary heap for
// 256 MiB, and its failure wrote the memory manager's report file. Streams
// that know their size refuse the count at once; the others grow the block
// only as bytes arrive.
TEST(StreamBufferTyped, HugeCountsAreRefusedWithoutAnOutOfMemoryReport) {
  // The narrow count is 0x0FFFFFFF bytes. The wide one is 0x07FFFFFF units of two bytes, so both
  // ask for just under 256 MiB while eleven bytes follow.
  const std::string narrow = std::string("\xFF\xFF\xFF\x0F", 4) + "eleven byte";
  const std::string wide = std::string("\xFF\xFF\xFF\x07", 4) + "eleven byte";
  for (const StreamKind& kind : kSizeKinds) {
    SCOPED_TRACE(kind.name);
    ScopedTempDir folder;
    LogCapture log;
    std::unique_ptr<StreamBuffer> stream = kind.make(narrow);
    Str text("old");
    EXPECT_STREQ("", stream->ReadString(text).CStr());
    EXPECT_TRUE(stream->HasError());
    stream = kind.make(wide);
    uint16_t* wideText = nullptr;
    EXPECT_EQ(nullptr, stream->ReadWideString(&wideText, 31, ALLOCATOR_DEFAULT));
    EXPECT_TRUE(stream->HasError());
    EXPECT_FALSE(folder.Exists("MemProf-OutOfMemory.txt"));
    EXPECT_EQ(log.Text().find("out of memory"), std::string::npos) << log.Text();
  }
}

TEST(StreamBufferTyped, LongCountedTextsReadWholeOnEveryKind) {
  std::string text(200000, 'a');
  // Every 997th character becomes a letter from 'b' to 'u', for example 'b' at 0 and 's' at 997. A
  // block that is lost, repeated or swapped while the text grows then shows up, which a run of
  // equal letters would hide.
  for (size_t i = 0; i < text.size(); i += 997) text[i] = static_cast<char>('b' + i % 20);
  const uint32_t n = static_cast<uint32_t>(text.size());
  // The count is the bare text length and no terminator is stored, so "tail" follows at once.
  // Reading it afterwards shows that the reader took not one byte more than the count.
  const std::string bytes = std::string(reinterpret_cast<const char*>(&n), 4) + text + "tail";
  for (const StreamKind& kind : kSizeKinds) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<StreamBuffer> stream = kind.make(bytes);
    CategoryStr<20> owned;
    stream->ReadStr(owned, ALLOCATOR_DEFAULT);
    EXPECT_FALSE(stream->HasError());
    ASSERT_EQ(static_cast<int32_t>(text.size()), owned.Length());
    // Compared as a plain condition so that a failure does not print both 200000 character texts.
    EXPECT_TRUE(text == owned.CStr());
    char tail[4];
    EXPECT_EQ(4, stream->Read(tail, 4));
    EXPECT_EQ(0, std::memcmp(tail, "tail", 4));
  }
}

// ---------------------------------------------------------------- bytes

TEST(StreamBufferBytes, ByteFFReadsAs255AndOnlyTheEndAsMinusOne) {
  for (const StreamKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<StreamBuffer> stream = kind.make(std::string("\xFF\x80" "a", 3));
    EXPECT_EQ(0xFF, stream->PeekChar());
    EXPECT_EQ(0xFF, stream->GetChar());
    EXPECT_EQ(0x80, stream->GetChar());
    EXPECT_EQ('a', stream->GetChar());
    EXPECT_EQ(-1, stream->GetChar());
    EXPECT_EQ(-1, stream->PeekChar());
    stream->SeekToStart();
    Str line;
    // A line reader that took 0xFF for the end would stop before the first character, so the
    // length must be 3.
    ASSERT_TRUE(stream->ReadLine(line));
    EXPECT_EQ(3, line.Length());
  }
}

TEST(StreamBufferBytes, PositioningStaysInsideTheData) {
  for (const StreamKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<StreamBuffer> stream = kind.make("0123456789");
    // Seeking past the end stops at the end, and the return value is the position reached.
    EXPECT_EQ(10, stream->Seek(100));
    EXPECT_EQ(10, stream->Tell());
    EXPECT_TRUE(stream->IsEOF());
    EXPECT_EQ(10, stream->MeasureSize());
    stream->SeekToStart();
    // Stepping back at the start succeeds without moving.
    EXPECT_TRUE(stream->StepBack());
    EXPECT_EQ(0, stream->Tell());
    EXPECT_EQ('0', stream->GetChar());
    EXPECT_EQ(4, stream->Seek(4));
    // Measuring must put the position back, here to 4, which is checked next and which the
    // following read of the remaining six bytes relies on.
    EXPECT_EQ(10, stream->MeasureSize());
    EXPECT_EQ(4, stream->Tell());
    char buffer[16];
    EXPECT_EQ(6, stream->Read(buffer, 16));
    EXPECT_EQ(0, stream->Read(buffer, 16));
    EXPECT_TRUE(stream->StepBack());
    EXPECT_EQ('9', stream->GetChar());
  }
}

TEST(StringBufferTest, WritesAppendAndKeepTheReadPosition) {
  StringBuffer stream("abc");
  EXPECT_EQ('a', stream.GetChar());
  EXPECT_EQ('b', stream.GetChar());
  // The position stays at 2 while "de" goes to the end, so the next character is still 'c'.
  EXPECT_EQ(2, stream.Write("de", 2));
  EXPECT_STREQ("abcde", stream.GetText().CStr());
  EXPECT_EQ('c', stream.GetChar());
  EXPECT_TRUE(stream.PutChar('f'));
  char rest[8] = {};
  EXPECT_EQ(3, stream.Read(rest, 8));
  EXPECT_STREQ("def", rest);
  // A negative target is held at 0.
  EXPECT_EQ(0, stream.Seek(-5));
}

TEST(MemoryStreamBufferTest, WritesOverwriteGrowAndExtendTheEnd) {
  MemoryStreamBuffer stream;
  EXPECT_EQ(6, stream.Write("abcdef", 6));
  stream.Seek(2);
  // Six bytes written at 2 replace "cdef" and add two more, so size and capacity both become 8.
  EXPECT_EQ(6, stream.Write("XYZWVU", 6));
  EXPECT_EQ("abXYZWVU", Bytes(stream));
  EXPECT_EQ(8u, stream.GetCapacity());
  EXPECT_TRUE(stream.Reserve(100));
  EXPECT_EQ(100u, stream.GetCapacity());
  EXPECT_EQ(8u, stream.GetSize());
  // Shrinking also pulls the position back, from 8 to the new end at 3.
  EXPECT_TRUE(stream.SetSize(3));
  EXPECT_EQ("abX", Bytes(stream));
  EXPECT_EQ(3, stream.Tell());
}

TEST(MemoryStreamBufferTest, GrowingABorrowedBlockCopiesInsteadOfReallocating) {
  // A stack block: reallocating or freeing it would be caught by ASan.
  char block[4] = {'w', 'x', 'y', 'z'};
  {
    // The last argument leaves ownership with the caller. Writing at the end needs seven bytes, so
    // the stream must move to a block of its own and free only that one.
    MemoryStreamBuffer stream(block, sizeof(block), false);
    stream.SeekToEnd();
    EXPECT_EQ(3, stream.Write("123", 3));
    EXPECT_TRUE(stream.OwnsMemory());
    EXPECT_NE(static_cast<void*>(block), static_cast<void*>(stream.GetData()));
    EXPECT_EQ("wxyz123", Bytes(stream));
  }
  // Checked after the inner scope so that the destructor has run as well.
  EXPECT_EQ(0, std::memcmp(block, "wxyz", 4));
}

// ---------------------------------------------------------------- lines

TEST(StreamBufferReadLine, LineEndsOfEveryKind) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // A CR and LF next to each other, in either order, form one line end, while the same character
  // twice forms two. A line end at the very end of the data does not start another empty line, so
  // "one\rtwo\r" gives two lines.
  const Case cases[] = {
      {"CR LF, LF, LF CR", std::string("ab\r\ncd\n\ref"), {"ab", "cd", "ef"}},
      {"lone CR then CR", std::string("a\r\r"), {"a", ""}},
      {"lone LF twice", std::string("a\n\nb"), {"a", "", "b"}},
      {"lone CR between lines", std::string("one\rtwo\r"), {"one", "two"}},
      {"last line without end", std::string("x\ny"), {"x", "y"}},
      {"empty stream", std::string(), {}},
      {"single line end", std::string("\n"), {""}},
  };
  for (const StreamKind& kind : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
      std::unique_ptr<StreamBuffer> stream = kind.make(c.bytes);
      std::vector<std::string> lines;
      Str line("unchanged");
      while (stream->ReadLine(line)) lines.push_back(line.CStr());
      EXPECT_EQ(c.lines, lines);
      // The read that finds no more data returns false and leaves the text alone. It therefore
      // still holds the last line, or its start value for an empty stream.
      EXPECT_STREQ(c.lines.empty() ? "unchanged" : c.lines.back().c_str(), line.CStr());
    }
  }
}

TEST(StreamBufferReadLine, LongLinesAreReturnedWhole) {
  std::string first(600, 'q');
  // The alphabet repeats every 26 characters, which does not divide 255 or 256, so losing or
  // doubling a piece of that size would break the pattern.
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>('a' + i % 26);
  const std::string second(255, 'z');
  const std::string third(256, 'y');
  // The third line has no line end, so only the end of the data closes it and the read after it
  // must fail.
  std::unique_ptr<StreamBuffer> stream = MakeMemoryStream(first + "\r\n" + second + "\n" + third);
  Str line;
  ASSERT_TRUE(stream->ReadLine(line));
  EXPECT_EQ(first, line.CStr());
  ASSERT_TRUE(stream->ReadLine(line));
  EXPECT_EQ(second, line.CStr());
  ASSERT_TRUE(stream->ReadLine(line));
  EXPECT_EQ(third, line.CStr());
  EXPECT_FALSE(stream->ReadLine(line));
}

// ---------------------------------------------------------------- formatted

TEST(StreamBufferPrintf, TextsOfAnyLengthAreWrittenWhole) {
  for (size_t length : {size_t(0), size_t(5), size_t(1023), size_t(1024), size_t(1025), size_t(5000)}) {
    SCOPED_TRACE(length);
    MemoryStreamBuffer stream;
    std::string text(length, 'k');
    // The result counts the characters written without a terminator: the text plus two brackets,
    // so 1023 gives 1025.
    EXPECT_EQ(static_cast<int32_t>(length + 2), stream.Printf("<%s>", text.c_str()));
    EXPECT_EQ("<" + text + ">", Bytes(stream));
  }
  StringBuffer stream("");
  EXPECT_EQ(9, stream.Printf("%d-%s-%.1f", 42, "ab", 2.5));
  EXPECT_STREQ("42-ab-2.5", stream.GetText().CStr());
}

TEST(StreamBufferScanf, NumbersAndLiterals) {
  struct Case {
    const char* name;
    const char* input;
    const char* format;
    // Counts the values stored, but a conversion that fails makes it -1 even after earlier
    // successes: "12 x" sets a to 12 and still returns -1. A literal that does not match returns
    // the count so far.
    int32_t result;
    int a, b;
    int32_t position;  // stream position afterwards
  };
  // The positions show what a failure consumes. A character refused by a conversion stays in the
  // stream, so "12 x" stops at 3, before the x. A character that fails to match a literal is
  // taken: in "7 - 8" the position is 3, behind the dash. A suppressed conversion uses no
  // argument, so the 2 of "1 2" lands in a.
  const Case cases[] = {
      {"two integers", "12 34", "%d %d", 2, 12, 34, 5},
      {"no number", "x", "%d %d", -1, 0, 0, 0},
      {"second conversion fails", "12 x", "%d %d", -1, 12, 0, 3},
      {"literal separator", "12,34", "%d,%d", 2, 12, 34, 5},
      {"literal after white space", "7  =  8", "%d = %d", 2, 7, 8, 7},
      {"literal mismatch", "7 - 8", "%d = %d", 1, 7, 0, 3},
      {"suppressed conversion consumes", "1 2", "%*d %d", 1, 2, 0, 3},
      {"hex and leading white space", "  ff 10", "%x %o", 2, 255, 8, 7},
      {"percent literal", "%5", "%%%d", 1, 5, 0, 2},
      {"percent mismatch", "5", "%%%d", 0, 0, 0, 1},
      {"end inside a conversion", "5", "%", 0, 0, 0, 0},
      {"end of stream", "", "%d", -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringBuffer stream(c.input);
    // Zero marks an output that was never written, and the table expects it for each conversion
    // that was not reached.
    int a = 0, b = 0;
    EXPECT_EQ(c.result, stream.Scanf(c.format, &a, &b));
    EXPECT_EQ(c.a, a);
    EXPECT_EQ(c.b, b);
    EXPECT_EQ(c.position, stream.Tell());
  }
}

TEST(StreamBufferScanf, FloatsCharactersAndCounts) {
  StringBuffer stream("1.5 -2e3 0.25 z rest");
  float x = 0, y = 0, z = 0;
  char c = 0;
  int consumed = -1;
  // The blank before %c skips the white space that %c itself would take as its character. %n
  // stores a value but is not counted in the result.
  EXPECT_EQ(4, stream.Scanf("%f %f %f %c%n", &x, &y, &z, &c, &consumed));
  EXPECT_EQ(1.5f, x);
  EXPECT_EQ(-2000.0f, y);
  EXPECT_EQ(0.25f, z);
  EXPECT_EQ('z', c);
  EXPECT_EQ(16, consumed);
  double d = 0;
  StringBuffer doubles("3.125");
  // The l is needed because the target is a double; a plain %f stores a float.
  EXPECT_EQ(1, doubles.Scanf("%lf", &d));
  EXPECT_EQ(3.125, d);
  StringBuffer stop("\xFF");
  EXPECT_EQ(-1, stop.Scanf("\xFF"));
}

TEST(StreamBufferScanf, WordsAreBoundedByWidthOrTheDefaultLimit) {
  StringBuffer stream("  abcdef gh");
  char first[4];
  char second[8];
  char third[8];
  std::memset(first, '#', sizeof(first));
  // The width leaves room for the terminator in the four byte array. The cut word continues in the
  // next conversion, so "abcdef" arrives as "abc" and "def".
  EXPECT_EQ(3, stream.Scanf("%3s %s %s", first, second, third));
  EXPECT_STREQ("abc", first);
  EXPECT_STREQ("def", second);
  EXPECT_STREQ("gh", third);
  EXPECT_EQ(-1, stream.Scanf("%s", third));

  const std::string word(400, 'w');
  StringBuffer longWord((word + " next").c_str());
  // The filler behind the limit and its terminator shows whether an unbounded %s wrote too far.
  // The word must be at least seven characters longer than the limit, or the second conversion
  // below would not get its seven letters.
  std::vector<char> buffer(StreamBuffer::kDefaultScanStringWidth + 1 + 64, '#');
  char after[8];
  EXPECT_EQ(2, longWord.Scanf("%s %7s", buffer.data(), after));
  EXPECT_EQ(std::string(StreamBuffer::kDefaultScanStringWidth, 'w'), buffer.data());
  EXPECT_EQ('#', buffer[StreamBuffer::kDefaultScanStringWidth + 1]);
  // The rest of the cut word stays in the stream.
  EXPECT_STREQ("wwwwwww", after);
}

TEST(StreamBufferScanf, WorksOverMemoryStreams) {
  std::unique_ptr<StreamBuffer> stream = MakeMemoryStream("10 20 name");
  int a = 0, b = 0;
  char name[16];
  EXPECT_EQ(3, stream->Scanf("%d %d %15s", &a, &b, name));
  EXPECT_EQ(10, a);
  EXPECT_EQ(20, b);
  EXPECT_STREQ("name", name);
  EXPECT_TRUE(stream->IsEOF());
}

}  // namespace
