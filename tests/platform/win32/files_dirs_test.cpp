/*
 * Checks the Win32-style calls that go beyond plain reading and writing: file pointers, sizes,
 * times and attributes, directory searches, creating, moving and deleting, and the queries for
 * disk space, current directory, module path and error texts. Test files are written with
 * std::ofstream, so the setup does not depend on the calls under test. Many checks pair a failing
 * call with the error it leaves in GetLastError, which must be read before another call can
 * replace it. The fixture's temporary directory also has to be the process's current directory for
 * the GetCurrentDirectoryA check to hold.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/directory.h"
#include "platform/win32/file.h"
#include "tests/support/tempdir.h"

namespace {

class FilesDirsTest : public ::testing::Test {
protected:
  std::string PathOf(const std::string& name) const { return m_dir.Path() + "/" + name; }

  // The stream closes when it goes out of scope, so the text is in the file before the test opens
  // it again.
  void Put(const std::string& name, const std::string& text) {
    std::ofstream out(PathOf(name), std::ios::binary);
    out << text;
  }

  HANDLE OpenRead(const std::string& name) {
    return CreateFileA(PathOf(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  // Returns the sorted names that match pattern, or an empty list if the search cannot start.
  // FindFirstFileA already delivers the first entry, so the loop stores a name before it asks for
  // the next.
  std::vector<std::string> Find(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      names.push_back(data.cFileName);
    } while (FindNextFileA(search, &data));
    // Running out of entries is the one expected reason for the loop to stop. The error is read
    // before FindClose, which might change it.
    EXPECT_EQ(ERROR_NO_MORE_FILES, GetLastError());
    EXPECT_TRUE(FindClose(search));
    // Directory order is not specified; sorting makes the lists comparable and puts "." and ".."
    // ahead of the letters.
    std::sort(names.begin(), names.end());
    return names;
  }

  ScopedTempDir m_dir;
};

TEST_F(FilesDirsTest, FilePointerMovesAndReportsPositions) {
  Put("f.bin", "0123456789");
  HANDLE file = OpenRead("f.bin");
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  // In a file of 10 bytes the three origins give 7, then 7 - 2 = 5, then 10 - 1 = 9. The read that
  // follows takes the last byte and moves the pointer to 10.
  EXPECT_EQ(7u, SetFilePointer(file, 7, nullptr, FILE_BEGIN));
  EXPECT_EQ(5u, SetFilePointer(file, -2, nullptr, FILE_CURRENT));
  EXPECT_EQ(9u, SetFilePointer(file, -1, nullptr, FILE_END));
  char ch = 0;
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(file, &ch, 1, &got, nullptr));
  EXPECT_EQ('9', ch);

  // Before the start fails and leaves the pointer where it was.
  EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(file, -20, nullptr, FILE_BEGIN));
  EXPECT_EQ(ERROR_NEGATIVE_SEEK, GetLastError());
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER at;
  // Moving by zero from the current position is the way to ask where the pointer is.
  ASSERT_TRUE(SetFilePointerEx(file, zero, &at, FILE_CURRENT));
  EXPECT_EQ(10, at.QuadPart);

  // The high half takes part in the distance and comes back.
  LONG high = 1;
  // With a high half of 1 and a low half of 0 the target is 4294967296, far past the end of the
  // file, which is allowed. The low half is returned and the high half is written back.
  EXPECT_EQ(0u, SetFilePointer(file, 0, &high, FILE_BEGIN));
  EXPECT_EQ(1, high);
  // The low half of a valid position can equal INVALID_SET_FILE_POINTER, so callers tell the cases
  // apart by the last error. A successful move must therefore clear the earlier
  // ERROR_NEGATIVE_SEEK.
  EXPECT_EQ(ERROR_SUCCESS, GetLastError());
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FilesDirsTest, SizesAttributesAndTimes) {
  Put("f.bin", std::string(1234, 'x'));
  HANDLE file = OpenRead("f.bin");
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  // The 99 proves that the high half is really written, even when it is zero.
  DWORD high = 99;
  EXPECT_EQ(1234u, GetFileSize(file, &high));
  EXPECT_EQ(0u, high);
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(1234, size.QuadPart);

  FILETIME created, accessed, written;
  ASSERT_TRUE(GetFileTime(file, &created, &accessed, &written));
  const int64_t units = static_cast<int64_t>((static_cast<uint64_t>(written.dwHighDateTime) << 32) |
                                             written.dwLowDateTime);
  // File times count units of 100 ns, ten million to a second; the subtraction moves them to the
  // epoch that time() uses.
  const int64_t seconds = (units - 116444736000000000LL) / 10000000LL;
  EXPECT_LE(std::llabs(seconds - static_cast<int64_t>(time(nullptr))), 5);
  EXPECT_TRUE(CloseHandle(file));

  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA(PathOf("f.bin").c_str(), GetFileExInfoStandard, &data));
  // FILE_ATTRIBUTE_NORMAL stands alone: it is reported when no other attribute applies, and gives
  // way to READONLY below.
  EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, data.dwFileAttributes);
  EXPECT_EQ(1234u, data.nFileSizeLow);
  // The lookup by path and the one by handle must agree on the write time.
  EXPECT_EQ(written.dwLowDateTime, data.ftLastWriteTime.dwLowDateTime);

  // Mode 0444 takes away the write permission bits, which is what shows up as the read-only
  // attribute.
  ASSERT_EQ(0, chmod(PathOf("f.bin").c_str(), 0444));
  EXPECT_EQ(FILE_ATTRIBUTE_READONLY, GetFileAttributesA(PathOf("f.bin").c_str()));
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(m_dir.Path().c_str()) & FILE_ATTRIBUTE_DIRECTORY);

  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(PathOf("missing").c_str()));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_FALSE(GetFileAttributesExA(PathOf("missing/deeper").c_str(), GetFileExInfoStandard, &data));
}

TEST_F(FilesDirsTest, FindListsMatchingEntriesWithDotEntries) {
  Put("a.txt", "a");
  Put("b.dat", "b");
  Put("noext", "n");
  ASSERT_TRUE(CreateDirectoryA(PathOf("sub").c_str(), nullptr));

  // "*.*" also matches names without a dot, such as "noext" and "sub"; an ordinary glob would skip
  // them.
  EXPECT_EQ((std::vector<std::string>{".", "..", "a.txt", "b.dat", "noext", "sub"}), Find(PathOf("*.*")));
  EXPECT_EQ((std::vector<std::string>{"a.txt"}), Find(PathOf("*.txt")));
  EXPECT_EQ((std::vector<std::string>{"b.dat"}), Find(PathOf("?.da?")));

  WIN32_FIND_DATAA data;
  // Without a wildcard the search finds the directory itself, not what it contains.
  HANDLE search = FindFirstFileA(PathOf("sub").c_str(), &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, search);
  EXPECT_STREQ("sub", data.cFileName);
  EXPECT_NE(0u, data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(FindClose(search));

  // The two errors differ: the directory exists but nothing matches, or the directory to search is
  // missing.
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA(PathOf("*.none").c_str(), &data));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA(PathOf("nodir/*.*").c_str(), &data));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
}

TEST_F(FilesDirsTest, DirectoriesAreCreatedAndRemovedOnly) {
  ASSERT_TRUE(CreateDirectoryA(PathOf("d").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(PathOf("d").c_str(), nullptr));
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  // The parent "x" does not exist, and CreateDirectoryA makes just the last part of a path.
  EXPECT_FALSE(CreateDirectoryA(PathOf("x/y").c_str(), nullptr));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());

  Put("d/inside", "1");
  EXPECT_FALSE(RemoveDirectoryA(PathOf("d").c_str()));
  EXPECT_EQ(ERROR_DIR_NOT_EMPTY, GetLastError());
  // DeleteFileA must leave directories alone; the later steps still need "d" and the file in it.
  EXPECT_FALSE(DeleteFileA(PathOf("d").c_str()));
  EXPECT_TRUE(DeleteFileA(PathOf("d/inside").c_str()));
  EXPECT_FALSE(DeleteFileA(PathOf("d/inside").c_str()));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_TRUE(RemoveDirectoryA(PathOf("d").c_str()));
  EXPECT_FALSE(m_dir.Exists("d"));
}

TEST_F(FilesDirsTest, MoveRefusesToReplace) {
  Put("from", "moved");
  Put("taken", "kept");
  // POSIX rename would silently replace the target. Here both files must survive the refusal,
  // since "from" is moved again below.
  EXPECT_FALSE(MoveFileA(PathOf("from").c_str(), PathOf("taken").c_str()));
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  EXPECT_EQ("kept", m_dir.ReadFile("taken"));
  EXPECT_TRUE(MoveFileA(PathOf("from").c_str(), PathOf("to").c_str()));
  EXPECT_EQ("moved", m_dir.ReadFile("to"));
  EXPECT_FALSE(m_dir.Exists("from"));
}

TEST_F(FilesDirsTest, DiskSpaceCurrentDirectoryAndModule) {
  ULARGE_INTEGER available, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceExA(m_dir.Path().c_str(), &available, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  // The space available to the caller can be less than the free space, for example through a quota
  // or reserved blocks, but not more.
  EXPECT_LE(available.QuadPart, free.QuadPart);
  EXPECT_LE(free.QuadPart, total.QuadPart);
  EXPECT_FALSE(GetDiskFreeSpaceExA(PathOf("missing").c_str(), &available, nullptr, nullptr));

  char current[4096];
  const DWORD length = GetCurrentDirectoryA(sizeof(current), current);
  char real[4096];
  // realpath resolves symbolic links, so the comparison also holds when the temporary directory is
  // reached through one.
  ASSERT_NE(nullptr, realpath(m_dir.Path().c_str(), real));
  EXPECT_STREQ(real, current);
  EXPECT_EQ(strlen(real), length);
  char tiny[2] = {'z', 0};
  // The two results count differently: success returns the length without the terminator, while a
  // buffer that is too small returns the size needed with it. The buffer stays untouched.
  EXPECT_EQ(length + 1, GetCurrentDirectoryA(sizeof(tiny), tiny));
  EXPECT_EQ('z', tiny[0]);

  char module[4096];
  const DWORD moduleLength = GetModuleFileNameA(nullptr, module, sizeof(module));
  char expected[4096];
  const ssize_t expectedLength = readlink("/proc/self/exe", expected, sizeof(expected) - 1);
  ASSERT_GT(expectedLength, 0);
  // readlink does not terminate its result, which is why one byte was held back above.
  expected[expectedLength] = 0;
  EXPECT_STREQ(expected, module);
  EXPECT_EQ(static_cast<DWORD>(expectedLength), moduleLength);
  char cut[4];
  // Unlike GetCurrentDirectoryA, this call truncates: it returns the buffer size of 4, with 3
  // characters and a terminator stored.
  EXPECT_EQ(4u, GetModuleFileNameA(nullptr, cut, sizeof(cut)));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  EXPECT_EQ(std::string(expected, 3), std::string(cut));
}

TEST_F(FilesDirsTest, ErrorTextsEndLikeTheSystemsOwn) {
  char text[256];
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      ERROR_PATH_NOT_FOUND, 0, text, sizeof(text), nullptr);
  // The text ends in a carriage return and line feed, and both count towards the returned length:
  // 42 + 2 = 44.
  EXPECT_STREQ("The system cannot find the path specified.\r\n", text);
  EXPECT_EQ(strlen(text), length);
  char small[8];
  // A text that doesn't fit yields 0 instead of a shortened message.
  EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_PATH_NOT_FOUND, 0, small, sizeof(small),
                               nullptr));
}

}  // namespace
