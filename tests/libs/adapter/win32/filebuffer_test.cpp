/*
 * Checks FileBuffer against real files by letting one side write and the other read: bytes go in
 * through a plain stream and come out through FileBuffer, or the reverse, so line end translation
 * is seen from outside. Positions, return counts and refused calls are checked along the way.
 * Files being written sit in inner blocks, because their destructor has to run before the disk
 * content is compared. The file layer keeps global state, so the fixture resets it on both sides
 * of a test.
 */
#include "libs/adapter/win32/filebuffer_win32.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "libs/adapter/win32/filesystem.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"

namespace {

// Each test runs in a fresh temp dir, which (with no roots set) is the
// project directory: "/name" is the file name inside it.
class FileBufferTest : public ::testing::Test {
protected:
  // m_dir is a member, so it already exists when this body runs and still exists when the
  // destructor body runs; both resets happen while the temp dir is there.
  FileBufferTest() { ResetFileSystem(); }
  ~FileBufferTest() override { ResetFileSystem(); }

  // Binary mode stores CR and LF exactly as given, and the stream closes on return, so a
  // FileBuffer opened next sees the whole content.
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream out(m_dir.Path() + "/" + name, std::ios::binary);
    out << bytes;
  }

  // The result stays an int32_t until it has been compared with -1; where char is signed, a
  // narrowed byte 0xFF would look like the end.
  std::string ReadAllByGetChar(FileBuffer& file) {
    std::string text;
    for (int32_t ch = file.GetChar(); ch != -1; ch = file.GetChar()) text += static_cast<char>(ch);
    return text;
  }

  // A short read does not end the loop, only zero or less does, since text mode can return fewer
  // characters than the chunk holds.
  std::string ReadAllInChunks(FileBuffer& file, int32_t chunk) {
    std::string text;
    std::vector<char> buffer(chunk);
    for (;;) {
      const int32_t got = file.Read(buffer.data(), chunk);
      if (got <= 0) break;
      text.append(buffer.data(), got);
    }
    return text;
  }

  ScopedTempDir m_dir;
};

TEST_F(FileBufferTest, TextWriteAndReadTranslateLineEnds) {
  {
    FileBuffer out("/t.txt", kFileWrite);
    ASSERT_TRUE(out.IsOpen());
    // Write returns the bytes produced, not the characters passed: the LF of "a\nb" becomes CR LF,
    // so 3 turn into 4.
    EXPECT_EQ(4, out.Write("a\nb", 3));
  }
  EXPECT_EQ("a\r\nb", m_dir.ReadFile("t.txt"));
  {
    FileBuffer in("/t.txt", kFileRead);
    EXPECT_EQ("a\nb", ReadAllByGetChar(in));
  }
  FileBuffer in("/t.txt", kFileRead);
  char buffer[4] = {};
  EXPECT_EQ(3, in.Read(buffer, 4));
  EXPECT_EQ("a\nb", std::string(buffer, 3));
  // Read counted 3 characters after translation, while Tell counts bytes on disk, where the CR
  // takes a place too.
  EXPECT_EQ(4, in.Tell());
}

TEST_F(FileBufferTest, TextWriteDropsCarriageReturns) {
  {
    FileBuffer out("/w.txt", kFileWrite);
    // A dropped CR still counts as success for PutChar, although nothing is stored.
    EXPECT_TRUE(out.PutChar('\r'));
    EXPECT_TRUE(out.PutChar('x'));
    EXPECT_TRUE(out.PutChar('\n'));
    // Of the 4 characters both CRs vanish, the LF becomes two bytes and 'y' one, which makes 3.
    EXPECT_EQ(3, out.Write("\r\ny\r", 4));
    EXPECT_EQ(1, out.WriteString("z\r"));
  }
  EXPECT_EQ("x\r\n\r\nyz", m_dir.ReadFile("w.txt"));
}

// Line ends on disk: CR LF and a lone CR read as LF; a lone LF is kept; the
// byte after a lone CR is never lost. Read in chunks of every size so that
// a CR at the end of a chunk meets its LF in the next one.
TEST_F(FileBufferTest, TextReadLineEndCases) {
  struct Case {
    std::string disk;
    std::string text;
  };
  // In "x\r\r\n\ny" the first CR stands alone, the second pairs with its LF and the next LF is on
  // its own: three line ends between x and y.
  const Case cases[] = {
      {"a\r\nb", "a\nb"},      {"a\rb", "a\nb"},       {"a\nb", "a\nb"},     {"a\r\rb", "a\n\nb"},
      {"a\n\rb", "a\n\nb"},    {"a\r", "a\n"},         {"\r\n\r\n", "\n\n"}, {"x\r\r\n\ny", "x\n\n\ny"},
      {"\rx\r\nz\r", "\nx\nz\n"},
  };
  for (const Case& c : cases) {
    Put("c.txt", c.disk);
    {
      FileBuffer file("/c.txt", kFileRead);
      EXPECT_EQ(c.text, ReadAllByGetChar(file)) << "GetChar on " << testing::PrintToString(c.disk);
      EXPECT_EQ(static_cast<int32_t>(c.disk.size()), file.Tell());
    }
    // The last size is one more than the file holds, so a single request that runs past the end is
    // covered as well.
    for (int32_t chunk = 1; chunk <= static_cast<int32_t>(c.disk.size()) + 1; ++chunk) {
      FileBuffer file("/c.txt", kFileRead);
      EXPECT_EQ(c.text, ReadAllInChunks(file, chunk))
          << "Read(" << chunk << ") on " << testing::PrintToString(c.disk);
    }
  }
}

TEST_F(FileBufferTest, BinaryModeKeepsEveryByte) {
  const std::string bytes("a\r\nb\rc\n", 7);
  Put("b.bin", bytes);
  FileBuffer file("/b.bin", kFileRead | kFileBinary);
  // Chunks of 3 split the 7 bytes into 3, 3 and 1, so the last read is a short one.
  EXPECT_EQ(bytes, ReadAllInChunks(file, 3));
  FileBuffer again("/b.bin", kFileRead | kFileBinary);
  EXPECT_EQ(bytes, ReadAllByGetChar(again));
}

TEST_F(FileBufferTest, LargeReadsGoStraightToTheCaller) {
  std::string bytes(300000, 0);
  // i * 7 alone repeats after 256 bytes, so a read misplaced by a multiple of 256 would go
  // unnoticed; the slow i / 251 term shifts the pattern.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  Put("big.bin", bytes);
  FileBuffer file("/big.bin", kFileRead | kFileBinary);
  EXPECT_EQ(300000, file.GetSize());
  // One byte through the buffer first: the large read must not skip the
  // buffered rest.
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), file.GetChar());
  std::vector<char> out(200000);
  EXPECT_EQ(200000, file.Read(out.data(), 200000));
  EXPECT_EQ(0, memcmp(out.data(), bytes.data() + 1, 200000));
  // 1 + 200000 bytes are gone, so 99999 of the 300000 remain; a short count comes first and zero
  // only on the next call.
  EXPECT_EQ(99999, file.Read(out.data(), 200000));
  EXPECT_EQ(0, memcmp(out.data(), bytes.data() + 200001, 99999));
  EXPECT_EQ(0, file.Read(out.data(), 200000));
  EXPECT_EQ(300000, file.Tell());
  EXPECT_TRUE(file.IsEOF());
}

TEST_F(FileBufferTest, StepBackAtTheBufferStartRereadsFromBefore) {
  std::string bytes(FileBufferImpl::kBufferSize + 100, 0);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 253);
  Put("s.bin", bytes);
  FileBuffer file("/s.bin", kFileRead | kFileBinary);
  std::vector<char> out(FileBufferImpl::kBufferSize);
  ASSERT_EQ(FileBufferImpl::kBufferSize, file.Read(out.data(), FileBufferImpl::kBufferSize));
  const int32_t first = FileBufferImpl::kBufferSize;
  EXPECT_EQ(static_cast<uint8_t>(bytes[first]), file.GetChar());  // refills; current is now past the start
  // This step returns to offset first, the next one to first - 1, which lies before the data just
  // loaded.
  EXPECT_TRUE(file.StepBack());
  EXPECT_TRUE(file.StepBack());  // at the buffer's first byte: refill from 20 before
  EXPECT_EQ(first - 1, file.Tell());
  EXPECT_EQ(static_cast<uint8_t>(bytes[first - 1]), file.GetChar());
  // The position is first again after the GetChar above. 25 steps go further back than 20 bytes,
  // so stepping has to work across another refill.
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(file.StepBack());
  EXPECT_EQ(first - 25, file.Tell());
  EXPECT_EQ(static_cast<uint8_t>(bytes[first - 25]), file.GetChar());

  file.SeekToStart();
  // At offset 0 there is nothing to step over: the call fails and the position stays.
  EXPECT_FALSE(file.StepBack());
  EXPECT_EQ(0, file.Tell());
}

TEST_F(FileBufferTest, TextStepBackTakesCrLfAsOneAndLoneLfAlone) {
  // Offsets on disk: a 0, CR 1, LF 2, b 3, LF 4, c 5. Stepping back over the first line end goes
  // from 3 to 1, over the second from 5 to 4.
  Put("l.txt", "a\r\nb\nc");
  FileBuffer file("/l.txt", kFileRead);
  EXPECT_EQ('a', file.GetChar());
  EXPECT_EQ('\n', file.GetChar());
  EXPECT_EQ(3, file.Tell());
  EXPECT_TRUE(file.StepBack());
  EXPECT_EQ(1, file.Tell());
  // Peeking at the CR already gives the translated LF, yet leaves the position on the CR.
  EXPECT_EQ('\n', file.PeekChar());
  EXPECT_EQ(1, file.Tell());
  EXPECT_EQ('\n', file.GetChar());
  EXPECT_EQ('b', file.GetChar());
  EXPECT_EQ('\n', file.GetChar());
  EXPECT_TRUE(file.StepBack());  // a lone LF: the 'b' before it stays read
  EXPECT_EQ(4, file.Tell());
  EXPECT_EQ('\n', file.GetChar());
  EXPECT_EQ('c', file.GetChar());
  EXPECT_TRUE(file.IsEOF());
}

TEST_F(FileBufferTest, SeekInsideAndOutsideTheBuffer) {
  Put("p.bin", "0123456789");
  FileBuffer file("/p.bin", kFileRead | kFileBinary);
  EXPECT_EQ('0', file.GetChar());
  EXPECT_EQ(7, file.Seek(7));
  EXPECT_EQ('7', file.GetChar());
  EXPECT_EQ(2, file.Seek(2));
  EXPECT_EQ('2', file.GetChar());
  // Seek returns the resulting position; reading '2' left it at 3, and a negative target does not
  // move it.
  EXPECT_EQ(3, file.Seek(-4));  // refused
  EXPECT_TRUE(file.SeekToEnd());
  EXPECT_EQ(10, file.Tell());
  EXPECT_EQ(-1, file.GetChar());
  // A target past the 10 bytes is accepted as it stands, and reading there gives the end value.
  EXPECT_EQ(20, file.Seek(20));
  EXPECT_EQ(-1, file.GetChar());
  EXPECT_TRUE(file.SeekToStart());
  EXPECT_EQ('0', file.PeekChar());
}

TEST_F(FileBufferTest, WriteModesTruncateOrKeep) {
  {
    FileBuffer out("/k.bin", kFileWrite | kFileBinary);
    EXPECT_EQ(3, out.Write("abc", 3));
    EXPECT_EQ(-1, out.GetChar());
  }
  {
    FileBuffer out("/k.bin", kFileWrite | kFileKeepContent | kFileBinary);
    EXPECT_EQ(0, out.Tell());
    // Kept content starts at position 0, so without this seek the 'd' would replace the 'a'
    // instead of following the 'c'.
    EXPECT_TRUE(out.SeekToEnd());
    EXPECT_TRUE(out.PutChar('d'));
    EXPECT_EQ(4, out.GetSize());
  }
  EXPECT_EQ("abcd", m_dir.ReadFile("k.bin"));
  {
    FileBuffer out("/k.bin", kFileWrite | kFileBinary);
    EXPECT_TRUE(out.PutChar('z'));
    EXPECT_TRUE(out.Flush());
  }
  EXPECT_EQ("z", m_dir.ReadFile("k.bin"));
  FileBuffer in("/k.bin", kFileRead | kFileBinary);
  EXPECT_FALSE(in.PutChar('q'));
  EXPECT_EQ(0, in.Write("q", 1));
}

TEST_F(FileBufferTest, LargeWritesAndBufferBoundaries) {
  std::string bytes(FileBufferImpl::kBufferSize * 2 + 17, 0);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 241);
  {
    FileBuffer out("/lw.bin", kFileWrite | kFileBinary);
    EXPECT_EQ(100, out.Write(bytes.data(), 100));
    // 100 bytes were written just before, so this block of a full buffer's size starts at an
    // uneven offset and must land behind them in order.
    EXPECT_EQ(FileBufferImpl::kBufferSize, out.Write(bytes.data() + 100, FileBufferImpl::kBufferSize));
    // The size is 2 * kBufferSize + 17, which leaves kBufferSize - 83 for the third write.
    const int32_t rest = static_cast<int32_t>(bytes.size()) - 100 - FileBufferImpl::kBufferSize;
    EXPECT_EQ(rest, out.Write(bytes.data() + 100 + FileBufferImpl::kBufferSize, rest));
    EXPECT_EQ(static_cast<int32_t>(bytes.size()), out.Tell());
  }
  EXPECT_EQ(bytes, m_dir.ReadFile("lw.bin"));
}

TEST_F(FileBufferTest, FailedOpenForWritingIsReportedWithFlag0x40) {
  LogCapture capture;
  FileBuffer quiet("/nodir/x.txt", kFileWrite);
  EXPECT_FALSE(quiet.IsOpen());
  EXPECT_TRUE(capture.Warnings().empty());
  FileBuffer loud("/nodir/x.txt", kFileWrite | kFileReportWriteFailure);
  EXPECT_FALSE(loud.IsOpen());
  ASSERT_EQ(1u, capture.Warnings().size());
  EXPECT_EQ("FileBuffer#Open_File", capture.Warnings()[0].identifier);
  // The message names the resolved host path, not the engine path. Windows system texts end in CR
  // LF, and one more LF follows.
  EXPECT_EQ("Could not open file '" + std::string(ResolveFilePath("/nodir/x.txt").CStr()) +
                "' for writing: The system cannot find the path specified.\r\n\n",
            capture.Warnings()[0].text);

  // A file that is not open reads as empty and takes no writes.
  EXPECT_EQ(-1, loud.GetChar());
  EXPECT_EQ(0, loud.Write("a", 1));
  EXPECT_TRUE(loud.IsEOF());
  FileBuffer missing("/missing.txt", kFileRead);
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(0, missing.GetSize());
}

TEST_F(FileBufferTest, BuffersAreRecycled) {
  Put("r.txt", "r");
  { FileBuffer warm("/r.txt", kFileRead); }
  // Earlier tests may have left buffers in the pool, so the checks compare with this count instead
  // of a fixed number.
  const int pooled = FileBufferImpl::GetPooledBufferCount();
  ASSERT_GE(pooled, 1);
  {
    FileBuffer file("/r.txt", kFileRead);
    EXPECT_EQ(pooled - 1, FileBufferImpl::GetPooledBufferCount());
  }
  EXPECT_EQ(pooled, FileBufferImpl::GetPooledBufferCount());
}

TEST_F(FileBufferTest, ScanfAndNameOnDisk) {
  Put("n.txt", "12 word\r\n");
  FileBuffer file("/n.txt", kFileRead);
  int value = 0;
  char word[16] = {};
  // %15s leaves room for the terminator in word[16].
  EXPECT_EQ(2, file.Scanf("%d %15s", &value, word));
  EXPECT_EQ(12, value);
  EXPECT_STREQ("word", word);
  EXPECT_STREQ("/n.txt", file.GetName());
  EXPECT_NE(nullptr, file.GetHandle());
}

TEST_F(FileBufferTest, LockIsReentrantAroundFileOperations) {
  Put("re.txt", "x");
  EnterFileLayerLock();
  {
    // The same thread already holds the lock here; a lock that is not reentrant would hang instead
    // of failing an expectation.
    FileLayerLock nested;
    FileBuffer file("/re.txt", kFileRead);
    EXPECT_EQ('x', file.GetChar());
  }
  LeaveFileLayerLock();
}

}  // namespace
