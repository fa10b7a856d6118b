/*
 * Exercises the Win32-style calls CreateFileA, ReadFile, WriteFile and CloseHandle against real
 * files. Each test runs on a new fixture object with its own ScopedTempDir, so short names such as
 * "a.bin" don't clash between tests. Files are mostly opened through Open and prepared through
 * Put. Results are checked either by reading back through the same calls or from outside them,
 * with stat and m_dir.ReadFile, after the handle has been closed.
 */
#include "platform/win32/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/tempdir.h"

namespace {

class FileTest : public ::testing::Test {
protected:
  std::string PathOf(const char* name) const { return m_dir.Path() + "/" + name; }

  // The caller owns the returned handle and must close it. Failure comes back as
  // INVALID_HANDLE_VALUE without failing the test, so tests can expect it.
  HANDLE Open(const char* name, DWORD access, DWORD disposition) {
    return CreateFileA(PathOf(name).c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  }

  // Writes text to name through CREATE_ALWAYS.
  void Put(const char* name, const std::string& text) {
    HANDLE file = Open(name, GENERIC_WRITE, CREATE_ALWAYS);
    // An ASSERT in a helper returns from the helper alone: the failure is recorded, but the
    // calling test carries on.
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    EXPECT_EQ(text.size(), written);
    EXPECT_TRUE(CloseHandle(file));
  }

  ScopedTempDir m_dir;
};

TEST_F(FileTest, WriteThenReadRoundTrip) {
  HANDLE file = Open("a.bin", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  // INVALID_HANDLE_VALUE is not null, so a null handle would pass the check above.
  ASSERT_NE(nullptr, file);
  const char text[] = "hello, file";
  DWORD written = 0;
  // sizeof counts the terminating zero: 11 characters plus 1 make 12 bytes. Since the terminator
  // is stored too, the bytes read back form a complete string.
  ASSERT_TRUE(WriteFile(file, text, sizeof(text), &written, nullptr));
  EXPECT_EQ(sizeof(text), written);
  ASSERT_TRUE(CloseHandle(file));

  file = Open("a.bin", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  char back[64] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(file, back, sizeof(back), &read, nullptr));
  EXPECT_EQ(sizeof(text), read) << "a request past the end reads what is there";
  EXPECT_STREQ(text, back);
  // End of file is a success with a count of 0, not an error, so a read loop has to test the count
  // as well as the result.
  ASSERT_TRUE(ReadFile(file, back, sizeof(back), &read, nullptr));
  EXPECT_EQ(0u, read) << "reading at the end succeeds with nothing";
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FileTest, LargeWriteIsWrittenWhole) {
  std::vector<char> data(8 << 20);
  // i * 31 alone repeats every 256 bytes; the shifted term adds 1 for each 8192 bytes, so blocks
  // written twice or in the wrong order show up. Byte 0 is 0, while byte 8192 is 1.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + (i >> 13));
  HANDLE file = Open("big.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
  EXPECT_EQ(data.size(), written);
  EXPECT_TRUE(CloseHandle(file));

  // stat gives the size independently of the calls under test.
  struct stat info;
  ASSERT_EQ(0, stat(PathOf("big.bin").c_str(), &info));
  EXPECT_EQ(static_cast<off_t>(data.size()), info.st_size);
  std::vector<char> back(data.size());
  file = Open("big.bin", GENERIC_READ, OPEN_EXISTING);
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(file, back.data(), static_cast<DWORD>(back.size()), &read, nullptr));
  EXPECT_EQ(data.size(), read);
  EXPECT_TRUE(back == data);
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FileTest, ReadCollectsPartialReadsUntilTheRequestIsMet) {
  // A pipe hands its data over in pieces as the writer produces it.
  ASSERT_EQ(0, mkfifo(PathOf("pipe").c_str(), 0600));
  // Fifty pieces of 1000 bytes make 50000 in total: the first read takes 30000 and leaves 20000
  // for the second.
  const std::string piece(1000, 'x');
  // Opening one end of a FIFO blocks until the other end is opened, so the two opens need separate
  // threads.
  std::thread writer([&] {
    HANDLE out = Open("pipe", GENERIC_WRITE, OPEN_EXISTING);
    if (out == INVALID_HANDLE_VALUE) return;
    for (int i = 0; i < 50; ++i) {
      DWORD written = 0;
      WriteFile(out, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr);
    }
    CloseHandle(out);
  });
  HANDLE in = Open("pipe", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, in);
  std::vector<char> back(30000);
  DWORD read = 0;
  // The request spans 30 of the writer's pieces, so a ReadFile that returned after the first piece
  // would report far less than 30000.
  EXPECT_TRUE(ReadFile(in, back.data(), static_cast<DWORD>(back.size()), &read, nullptr));
  EXPECT_EQ(30000u, read);
  EXPECT_TRUE(ReadFile(in, back.data(), static_cast<DWORD>(back.size()), &read, nullptr));
  EXPECT_EQ(20000u, read) << "the rest, up to the writer's close";
  // The second read came back short because the writer had closed its end, so this join has no
  // pipe traffic left to wait for.
  writer.join();
  EXPECT_TRUE(CloseHandle(in));
}

TEST_F(FileTest, OpenExistingOnAMissingFileFails) {
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open("missing.txt", GENERIC_READ, OPEN_EXISTING));
  // TRUNCATE_EXISTING needs a file to empty; unlike CREATE_ALWAYS it must not create one, which
  // the Exists check confirms.
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open("missing.txt", GENERIC_WRITE, TRUNCATE_EXISTING));
  EXPECT_FALSE(m_dir.Exists("missing.txt"));
}

TEST_F(FileTest, CreateAlwaysTruncates) {
  Put("t.txt", std::string(100, 'a'));
  // The second text is shorter on purpose: without truncation, 97 of the old 'a' bytes would
  // remain after "bcd".
  Put("t.txt", "bcd");
  EXPECT_EQ("bcd", m_dir.ReadFile("t.txt"));
}

TEST_F(FileTest, CreateNewFailsOnAnExistingFile) {
  HANDLE file = Open("n.txt", GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open("n.txt", GENERIC_WRITE, CREATE_NEW));
}

TEST_F(FileTest, OpenAlwaysCreatesOrKeepsTheContents) {
  // The file is created even though the handle asks for read access alone.
  HANDLE file = Open("o.txt", GENERIC_READ, OPEN_ALWAYS);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_TRUE(m_dir.Exists("o.txt"));

  Put("o.txt", "keep");
  file = Open("o.txt", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  // Four bytes land in a zeroed buffer of eight, which leaves the terminator that EXPECT_STREQ
  // needs.
  char back[8] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, back, sizeof(back), &read, nullptr));
  EXPECT_EQ(4u, read);
  EXPECT_STREQ("keep", back);
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FileTest, TruncateExistingEmptiesTheFile) {
  Put("e.txt", "something");
  HANDLE file = Open("e.txt", GENERIC_WRITE, TRUNCATE_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ("", m_dir.ReadFile("e.txt"));
}

TEST_F(FileTest, WritesFollowEachOther) {
  HANDLE file = Open("w.txt", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
  // An empty write succeeds, resets the count from 3 to 0 and leaves the position alone, so "def"
  // still lands directly after "abc".
  EXPECT_TRUE(WriteFile(file, "", 0, &written, nullptr));
  EXPECT_EQ(0u, written);
  EXPECT_TRUE(WriteFile(file, "def", 3, &written, nullptr));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ("abcdef", m_dir.ReadFile("w.txt"));
}

TEST_F(FileTest, ReadOnlyHandleCannotWrite) {
  Put("r.txt", "data");
  HANDLE file = Open("r.txt", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  // Starting at 99 shows that a failing WriteFile sets the count to 0 instead of leaving it
  // untouched.
  DWORD written = 99;
  EXPECT_FALSE(WriteFile(file, "xx", 2, &written, nullptr));
  EXPECT_EQ(0u, written);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ("data", m_dir.ReadFile("r.txt"));
}

TEST_F(FileTest, DirectoriesAreNotFiles) {
  EXPECT_EQ(INVALID_HANDLE_VALUE,
            CreateFileA(m_dir.Path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

TEST_F(FileTest, InvalidHandlesAreRefused) {
  char buffer[4];
  DWORD count = 0;
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer, sizeof(buffer), &count, nullptr));
  EXPECT_FALSE(WriteFile(nullptr, buffer, sizeof(buffer), &count, nullptr));
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  // 99 is no creation disposition, so the open fails whether or not the file exists.
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open("x.txt", GENERIC_WRITE, 99));
}

TEST_F(FileTest, ClosedHandleIsGone) {
  HANDLE file = Open("c.txt", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  EXPECT_TRUE(CloseHandle(file));
  // The second close has to report failure, so the value must no longer count as an open handle.
  EXPECT_FALSE(CloseHandle(file));
}

}  // namespace
