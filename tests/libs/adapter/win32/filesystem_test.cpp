/*
 * Checks the path, disk and archive functions of the file layer, from pure text results up to
 * bytes read through FileBuffer. An engine path is first run through the directory mappings, then
 * placed under the project directory unless it already names a host location; reads look into
 * mounted archives before the disk, writes go to the disk. Roots, mappings and mounted archives
 * are global and stay in force between calls, so the fixture resets them around a test, and loops
 * that set up new roots or archives reset them per round.
 */
#include "libs/adapter/win32/filesystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/memory/memoryreportfile.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdata.h"

namespace {

// Copies the text into a std::string, so comparisons and failure messages work on characters and
// the result outlives a temporary Str.
std::string S(const Str& text) { return text.CStr(); }

std::string ReadAll(FileBuffer& file) {
  std::string text;
  for (int32_t ch = file.GetChar(); ch != -1; ch = file.GetChar()) text += static_cast<char>(ch);
  return text;
}

class FileSystemTest : public ::testing::Test {
protected:
  FileSystemTest() { ResetFileSystem(); }
  ~FileSystemTest() override { ResetFileSystem(); }

  // A stream does not create directories, so the parents of a nested name such as "data/f.txt" are
  // made first.
  void Put(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(m_dir.Path() + "/" + name).parent_path());
    std::ofstream out(m_dir.Path() + "/" + name, std::ios::binary);
    out << bytes;
  }
  // Without overwrite_existing, copy_file reports an error when the target is already there.
  void CopyFixture(const std::string& fixture, const std::string& name) {
    std::filesystem::copy_file(TestDataPath() + "/adapter/" + fixture, m_dir.Path() + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  // Resolves symbolic links, so that expected texts still match when the temp dir is reached
  // through a link.
  std::string Real() const { return std::filesystem::canonical(m_dir.Path()).string(); }

  ScopedTempDir m_dir;
};

// ---------------------------------------------------------------- path texts

TEST_F(FileSystemTest, MappingReplacesTheFirstMatchingPrefix) {
  // Order decides: were "/data" added first, it would also catch "/data/engine/shaders/a.sha" and
  // give "c:/other/engine/shaders/a.sha". Trailing slashes on either side do not count.
  ASSERT_TRUE(AddDirectoryMapping("/data/engine/", "c:/eng/"));
  ASSERT_TRUE(AddDirectoryMapping("/data", "c:/other"));
  ASSERT_TRUE(AddDirectoryMapping("/a_b", "c:/ab"));
  // Prefixes match by characters, not by whole names, so "/data/engineX/b" keeps its X and becomes
  // "c:/engX/b". The DEL literal is written in two pieces because the hex escape would otherwise
  // swallow the 'b' as another digit.
  const struct {
    const char* path;
    const char* mapped;
  } cases[] = {
      {"/data/engine/shaders/a.sha", "c:/eng/shaders/a.sha"},
      {"/DATA/Engine/x", "c:/eng/x"},
      {"/data/engine", "c:/eng"},
      {"/data/engineX/b", "c:/engX/b"},
      {"/data/x", "c:/other/x"},
      {"/a_b/y", "c:/ab/y"},
      // Only letters fold: '_' (0x5F) and DEL (0x7F) differ in bit 0x20 too.
      {"/a\x7F" "b/y", "/a\x7F" "b/y"},
      {"/elsewhere", "/elsewhere"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.mapped, S(MapDirectory(c.path))) << c.path;
  // An empty prefix, which would match any path, and a null target are both refused.
  EXPECT_FALSE(AddDirectoryMapping("", "c:/x"));
  EXPECT_FALSE(AddDirectoryMapping("/x", nullptr));
}

TEST_F(FileSystemTest, RootsFollowTheEngineDirectory) {
  const struct {
    const char* project;
    const char* engine;
    const char* build;
    // Without a project, two parts are cut from the engine directory: "c:/a/b/c/d" gives "c:/a/b".
    // A trailing slash uses up one of the cuts, so "c:/a/b/c/d/" gives "c:/a/b/c".
    const char* wantProject;
    const char* wantEngine;
    // The share directory is the project directory with two more parts cut: "c:/a/b" gives "c:".
    // "e:/Proj" has a single slash, too few for two cuts, and stays whole.
    const char* wantShare;
    // An empty or null build directory falls back to the engine directory.
    const char* wantBuild;
  } cases[] = {
      {"", "c:/a/b/c/d", "", "c:/a/b", "c:/a/b/c/d", "c:", "c:/a/b/c/d"},
      {"", "c:/a/b/c/d/", "", "c:/a/b/c", "c:/a/b/c/d", "c:/a", "c:/a/b/c/d"},
      {"", "c:\\a\\b\\c\\d", "d:\\bld\\", "c:/a/b", "c:/a/b/c/d", "c:", "d:/bld"},
      {"e:/Proj/", "c:/a/b/c/d", nullptr, "e:/Proj", "c:/a/b/c/d", "e:/Proj", "c:/a/b/c/d"},
      {"e:/x/Proj", "c:/eng", "", "e:/x/Proj", "c:/eng", "e:", "c:/eng"},
  };
  for (const auto& c : cases) {
    // Clears the roots of the previous row, so that a row's derived directories cannot come from
    // its predecessor.
    ResetFileSystem();
    InitDirectoryRoots(c.project, c.engine, "pc1", c.build);
    EXPECT_EQ(c.wantProject, S(GetProjectDirectory())) << c.engine;
    EXPECT_EQ(c.wantEngine, S(GetEngineDirectory())) << c.engine;
    EXPECT_EQ(c.wantShare, S(GetShareDirectory())) << c.engine;
    EXPECT_EQ(c.wantBuild, S(GetBuildDirectory())) << c.engine;
    EXPECT_EQ("pc1", S(GetPcName()));
    // Setting up the roots also maps "/data/engine" and "/build_dir", with no call to
    // AddDirectoryMapping.
    EXPECT_EQ(std::string(c.wantEngine) + "/t.sha", S(MapDirectory("/data/engine/t.sha")));
    EXPECT_EQ(std::string(c.wantBuild) + "/o.bin", S(MapDirectory("/build_dir/o.bin")));
  }

  // The '$' target lies in the share directory; a second set-up replaces
  // the root mappings of the first.
  ResetFileSystem();
  InitDirectoryRoots(nullptr, "c:/a/b/c/d", nullptr, nullptr);
  ASSERT_TRUE(AddDirectoryMapping("/shared", "$/common/"));
  // The engine directory gives project "c:/a/b" and share "c:", so "$/common/" stands for
  // "c:/common".
  EXPECT_EQ("c:/common/t.txt", S(MapDirectory("/shared/t.txt")));
  // No reset in between: since the first match wins, a mapping left from the first set-up would
  // still give "c:/a/b/c/d/t".
  InitDirectoryRoots(nullptr, "c:/z/y/x", nullptr, nullptr);
  EXPECT_EQ("c:/z/y/x/t", S(MapDirectory("/data/engine/t")));
}

TEST_F(FileSystemTest, EngineDirectoryDefaults) {
  InitDirectoryRoots(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Real(), S(GetEngineDirectory()));
  ResetFileSystem();
  InitDirectoryRoots(nullptr, "exe", nullptr, nullptr);
  char exe[4096];
  // readlink writes no terminator, hence the byte held back here and the zero stored below.
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  ASSERT_GT(length, 0);
  exe[length] = 0;
  const std::string exeDir = std::filesystem::path(exe).parent_path().string();
  EXPECT_EQ(exeDir, S(GetEngineDirectory()));
  EXPECT_EQ(exeDir, S(GetExecutableDirectory()));
}

TEST_F(FileSystemTest, AbsoluteAndProjectRelativePaths) {
  InitDirectoryRoots("c:/proj", "c:/proj/data/engine", nullptr, nullptr);
  EXPECT_EQ("c:/proj/data/a.txt", S(MakeAbsolutePath("/data/a.txt")));
  EXPECT_EQ("d:/x.txt", S(MakeAbsolutePath("d:/x.txt")));
  // An empty path means the project directory itself, and a bare name gets the missing slash.
  EXPECT_EQ("c:/proj", S(MakeAbsolutePath("")));
  EXPECT_EQ("c:/proj/bare.zip", S(MakeAbsolutePath("bare.zip")));
  // ResolveFilePath applies the mappings, MakeAbsolutePath does not; here both would agree, as the
  // engine directory lies at its usual place in the project.
  EXPECT_EQ("c:/proj/data/engine/s.sha", S(ResolveFilePath("/data/engine/s.sha")));
  // The project prefix is found despite other case and backslashes. A path outside the project
  // keeps its drive and just has its slashes turned.
  EXPECT_EQ("/data/x", S(MakeProjectRelativePath("C:\\Proj\\data\\x")));
  EXPECT_EQ("d:/other/x", S(MakeProjectRelativePath("d:\\other\\x")));

  char small[8];
  // "c:/proj/data/a.txt" needs 19 bytes with its terminator. On failure the buffer holds an empty
  // string, never a cut path that could name another file.
  EXPECT_FALSE(ResolveFilePathInto("/data/a.txt", small, sizeof(small)));
  EXPECT_STREQ("", small);
}

// A path is a host path only when it names or lies under the engine
// directory, the build directory, a '$' mapping target or a drive; everything
// else, paths under the project directory included, is an engine path.
TEST_F(FileSystemTest, HostPathsLieUnderAHostRoot) {
  InitDirectoryRoots("/data", "/opt/eng", nullptr, "/var/bld");
  ASSERT_TRUE(AddDirectoryMapping("/data/qrx/production", "/data/qrx/testing"));
  ASSERT_TRUE(AddDirectoryMapping("/shared", "$/common"));
  // "/data" has one slash, so no parts are cut and the share directory equals the project
  // directory; '$' targets therefore lie under "/data".
  EXPECT_EQ("/data", S(GetShareDirectory()));
  const struct {
    const char* path;
    // The path as given, without mappings: "/data/engine/s.sha" is simply put under the project,
    // giving "/data/data/engine/s.sha".
    const char* absolute;
    // Here the mapping comes first and the host test second. "/data/engine/s.sha" becomes
    // "/opt/eng/s.sha", a host path that is kept; the production path becomes
    // "/data/qrx/testing/db.bin", still an engine path, and gets the project in front. Host roots
    // match by whole names, unlike mapping prefixes, so "/opt/engine2/x" is no host path.
    const char* resolved;
  } cases[] = {
      // Under the project directory only: an engine path.
      {"/data/x", "/data/data/x", "/data/data/x"},
      {"/data", "/data/data", "/data/data"},
      // The engine and build directories, named or below, by whole names.
      {"/opt/eng", "/opt/eng", "/opt/eng"},
      {"/opt/eng/s.sha", "/opt/eng/s.sha", "/opt/eng/s.sha"},
      {"/opt/engine2/x", "/data/opt/engine2/x", "/data/opt/engine2/x"},
      {"/var/bld/o.bin", "/var/bld/o.bin", "/var/bld/o.bin"},
      {"/data/engine/s.sha", "/data/data/engine/s.sha", "/opt/eng/s.sha"},
      {"/build_dir/o.bin", "/data/build_dir/o.bin", "/var/bld/o.bin"},
      // A mapping between engine paths stays inside the project.
      {"/data/qrx/production/db.bin", "/data/data/qrx/production/db.bin", "/data/data/qrx/testing/db.bin"},
      // A '$' target is a place on the host.
      {"/shared/t.txt", "/data/shared/t.txt", "/data/common/t.txt"},
      {"/data/common/t.txt", "/data/common/t.txt", "/data/common/t.txt"},
      // A drive names a root; a ':' anywhere else does not.
      {"d:/x.txt", "d:/x.txt", "d:/x.txt"},
      {"/data/a:b", "/data/data/a:b", "/data/data/a:b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.absolute, S(MakeAbsolutePath(c.path))) << c.path;
    EXPECT_EQ(c.resolved, S(ResolveFilePath(c.path))) << c.path;
  }
}

TEST_F(FileSystemTest, ArchivesUnderTheProjectOnlyMountOnce) {
  // The project directory is no host root: mounting must not make the
  // archive's host path absolute a second time.
  CopyFixture("first.zip", "first.zip");
  // The engine directory points elsewhere on purpose: if it covered the temp dir, the archive
  // would count as a host path and the case would prove nothing.
  InitDirectoryRoots(Real().c_str(), "/nonexistent/engine", nullptr, nullptr);
  MountArchiveList("/first.zip");
  // Stops here on a failed mount, since slot 0 is read next.
  ASSERT_EQ(1, GetMountedArchiveCount());
  EXPECT_EQ(Real() + "/first.zip", S(GetArchivePath(0)));
  ASSERT_NE(nullptr, GetArchiveFile(0));
  EXPECT_TRUE(GetArchiveFile(0)->IsOpen());
  EXPECT_TRUE(FileExistsOnDisk("/first.zip"));
}

TEST_F(FileSystemTest, PathTexts) {
  // The dot in "a.b" belongs to a directory and must not start the extension. The directory part
  // keeps its closing slash, and a name without any slash is returned whole as its own directory.
  const struct {
    const char* path;
    const char* name;
    const char* directory;
    const char* stem;
    const char* extension;
  } cases[] = {
      {"/data/a.b/c.txt", "c.txt", "/data/a.b/", "/data/a.b/c", "txt"},
      {"noslash", "noslash", "noslash", "noslash", ""},
      {"", "", "", "", ""},
      {"/dir/", "", "/dir/", "/dir/", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.name, S(PathFileName(c.path))) << c.path;
    EXPECT_EQ(c.directory, S(PathDirectory(c.path))) << c.path;
    EXPECT_EQ(c.stem, S(PathWithoutExtension(c.path))) << c.path;
    EXPECT_EQ(c.extension, S(PathExtension(c.path))) << c.path;
  }
}

// ---------------------------------------------------------------- on disk

TEST_F(FileSystemTest, WithoutRootsTheCurrentDirectoryIsTheProject) {
  EXPECT_EQ(Real() + "/x.txt", S(ResolveFilePath("/x.txt")));
  {
    // The block closes the report before its content is read back from the disk.
    MemoryReportFile report;
    ASSERT_TRUE(report.Open("/MemProf-OutOfMemory.txt"));
    EXPECT_EQ(6, report.WriteString("report"));
  }
  EXPECT_EQ("report", m_dir.ReadFile("MemProf-OutOfMemory.txt"));
}

TEST_F(FileSystemTest, RootsAndMappingsReachTheDisk) {
  const std::string project = Real() + "/proj";
  // The engine directory lies inside the project while the build directory lies beside it, so a
  // build file in the right place proves that the mapping was used.
  const std::string engine = project + "/data/engine";
  // Also creates proj/data, which the first file below needs; opening for writing does not create
  // directories.
  std::filesystem::create_directories(engine);
  std::filesystem::create_directories(Real() + "/bld");
  InitDirectoryRoots(project.c_str(), engine.c_str(), nullptr, (Real() + "/bld").c_str());
  {
    FileBuffer a("/data/a.txt", kFileWrite | kFileBinary);
    ASSERT_TRUE(a.IsOpen());
    a.WriteString("A");
    FileBuffer e("/data/engine/e.txt", kFileWrite | kFileBinary);
    ASSERT_TRUE(e.IsOpen());
    e.WriteString("E");
    FileBuffer b("/build_dir/b.txt", kFileWrite | kFileBinary);
    ASSERT_TRUE(b.IsOpen());
    b.WriteString("B");
    MemoryReportFile report;
    ASSERT_TRUE(report.Open("/MemProf-OutOfMemory.txt"));
  }
  EXPECT_EQ("A", m_dir.ReadFile("proj/data/a.txt"));
  EXPECT_EQ("E", m_dir.ReadFile("proj/data/engine/e.txt"));
  EXPECT_EQ("B", m_dir.ReadFile("bld/b.txt"));
  EXPECT_TRUE(m_dir.Exists("proj/MemProf-OutOfMemory.txt"));
  // The current directory is the project just as long as no roots are set; the report must have
  // followed the new root.
  EXPECT_FALSE(m_dir.Exists("MemProf-OutOfMemory.txt"));
  EXPECT_TRUE(FileExists("/data/engine/e.txt"));
  EXPECT_EQ(engine + "/e.txt", S(ResolveFilePath("/data/engine/e.txt")));
}

TEST_F(FileSystemTest, FileOperations) {
  Put("data/f.txt", "12345");
  EXPECT_TRUE(FileExists("/data/f.txt"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists("/data"));
  EXPECT_TRUE(DirectoryExists("/data"));
  EXPECT_FALSE(DirectoryExists("/data/f.txt"));
  EXPECT_EQ(5, GetFileLength("/data/f.txt"));
  EXPECT_EQ(-1, GetFileLength("/data/none"));
  // The file was written a moment ago; five seconds leave room for coarse time stamps and a slow
  // machine.
  EXPECT_LE(std::llabs(GetFileModificationTime("/data/f.txt") - static_cast<int64_t>(time(nullptr))), 5);
  EXPECT_FALSE(IsFileReadOnly("/data/f.txt"));
  ASSERT_EQ(0, chmod((m_dir.Path() + "/data/f.txt").c_str(), 0444));
  EXPECT_TRUE(IsFileReadOnly("/data/f.txt"));
  EXPECT_FALSE(IsFileReadOnly("/data/none"));

  EXPECT_TRUE(MakeDirectory("/data/sub", false));
  // A directory that already exists counts as success.
  EXPECT_TRUE(MakeDirectory("/data/sub", false));
  // The parent "/none" is missing; the flag in the next call allows it to be created along the
  // way.
  EXPECT_FALSE(MakeDirectory("/none/sub", false));
  EXPECT_TRUE(MakeDirectory("/none/sub", true));
  // Missing parents are created here although the flag is false, unlike in MakeDirectory.
  EXPECT_TRUE(CreateDirectoryTree("/t1/t2/t3/", false));
  EXPECT_TRUE(DirectoryExists("/t1/t2/t3"));
  EXPECT_TRUE(CreateDirectoryTree("", false));

  vec<Str> names;
  // The path needs its closing slash; without it the listing fails even for an existing directory.
  EXPECT_FALSE(ListDirectory("/data", names));
  ASSERT_TRUE(ListDirectory("/data/", names));
  // Directory order is up to the file system, so the names are compared as a set.
  std::set<std::string> listed;
  for (const Str& name : names) listed.insert(name.CStr());
  EXPECT_EQ((std::set<std::string>{".", "..", "f.txt", "sub"}), listed);
  EXPECT_FALSE(ListDirectory("/missing/", names));

  EXPECT_TRUE(RenameFile("/data/f.txt", "/data/g.txt"));
  EXPECT_FALSE(FileExists("/data/f.txt"));
  Put("data/h.txt", "h");
  // An existing target is refused and keeps its content, whereas a plain POSIX rename would
  // silently replace it.
  EXPECT_FALSE(RenameFile("/data/g.txt", "/data/h.txt"));
  EXPECT_EQ("h", m_dir.ReadFile("data/h.txt"));
  EXPECT_TRUE(RemoveFile("/data/g.txt"));
  EXPECT_FALSE(RemoveFile("/data/g.txt"));
  EXPECT_FALSE(RemoveDirectoryPath("/t1/t2/"));  // not empty
  EXPECT_TRUE(RemoveDirectoryPath("/t1/t2/t3/"));
  EXPECT_FALSE(DirectoryExists("/t1/t2/t3"));

  EXPECT_GT(GetFreeDiskSpace(), 0);
  EXPECT_FALSE(IsDiskFull());
}

// ---------------------------------------------------------------- archives

class ArchiveTest : public FileSystemTest {
protected:
  // Runs after the fixture's constructor has reset the file layer. The disk files share names with
  // archive entries but hold other text, so a result shows where it was read from.
  void SetUp() override {
    CopyFixture("first.zip", "first.zip");
    CopyFixture("second.zip", "second.zip");
    Put("data/shadow.txt", "shadow from the disk");
    Put("data/packed.txt", "packed on disk");
  }
  // The marker tells a file that failed to open from one that is open but empty.
  std::string ReadFile(const char* path, uint32_t flags) {
    FileBuffer file(path, flags);
    return file.IsOpen() ? ReadAll(file) : "<closed>";
  }
};

TEST_F(ArchiveTest, StoredEntriesShadowDiskFilesForReading) {
  ASSERT_TRUE(MountArchive("/first.zip"));
  EXPECT_EQ(1, GetMountedArchiveCount());
  {
    FileBuffer file("/data/shadow.txt", kFileRead | kFileBinary);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.IsInArchive());
    EXPECT_EQ(23, file.GetSize());
    EXPECT_EQ("shadow from the archive", ReadAll(file));
    // An entry gets no handle of its own; it reports that of the mounted archive.
    EXPECT_EQ(file.GetHandle(), GetArchiveFile(0)->GetHandle());
  }
  // Writing always goes to the disk.
  {
    FileBuffer out("/data/shadow.txt", kFileWrite | kFileBinary);
    EXPECT_FALSE(out.IsInArchive());
    out.WriteString("rewritten");
  }
  EXPECT_EQ("rewritten", m_dir.ReadFile("data/shadow.txt"));
  // The entry still hides the disk file, so what was just written is not seen by readers while the
  // archive is mounted.
  EXPECT_EQ("shadow from the archive", ReadFile("/data/shadow.txt", kFileRead | kFileBinary));

  // Names are found whatever their case and separators.
  EXPECT_TRUE(FileExists("/data/text.txt"));
  EXPECT_TRUE(FileExists("/DATA/TEXT.TXT"));
  EXPECT_EQ("text from the first archive", ReadFile("/DATA/TEXT.TXT", kFileRead | kFileBinary));
  EXPECT_TRUE(IsFileReadOnly("/data/text.txt"));
  EXPECT_EQ(27, GetFileLength("/data/text.txt"));
  // A stored entry reports the modification time of the archive file on disk.
  EXPECT_EQ(GetFileModificationTime("/first.zip"), GetFileModificationTime("/data/text.txt"));
  // Directory entries are no files.
  EXPECT_FALSE(FileExists("/data/dir/"));
}

TEST_F(ArchiveTest, CompressedEntriesAreNotServedRaw) {
  ASSERT_TRUE(MountArchive("/first.zip"));
  EXPECT_EQ("packed on disk", ReadFile("/data/packed.txt", kFileRead | kFileBinary));
  std::filesystem::remove(m_dir.Path() + "/data/packed.txt");
  // With the disk file gone the name does not exist at all, so a compressed entry is left out of
  // the lookup too, not merely refused on opening.
  EXPECT_FALSE(FileExists("/data/packed.txt"));
}

TEST_F(ArchiveTest, NamesWithTheSameKeyAreToldApart) {
  std::ifstream list(TestDataPath() + "/adapter/collisions.txt");
  std::string first, second;
  // The list holds one name per line without a leading slash, which is added for the lookups.
  std::getline(list, first);
  std::getline(list, second);
  // A missing list leaves both names empty; stopping here gives a clear failure.
  ASSERT_FALSE(second.empty());
  ASSERT_TRUE(MountArchive("/first.zip"));
  // Both names lead to the same key, so a lookup that trusted the key alone would return one
  // entry's text twice.
  EXPECT_EQ("first colliding name", ReadFile(("/" + first).c_str(), kFileRead | kFileBinary));
  EXPECT_EQ("second colliding name", ReadFile(("/" + second).c_str(), kFileRead | kFileBinary));
}

TEST_F(ArchiveTest, TextModeInsideAnArchive) {
  ASSERT_TRUE(MountArchive("/first.zip"));
  // Stored bytes: a LF b CR LF c CR d CR CR e LF CR f.
  EXPECT_EQ("a\nb\nc\nd\n\ne\nf", ReadFile("/data/lines.txt", kFileRead));
  // Small chunks split the CR LF pair between two reads, and 64 takes the 14 bytes at once. No
  // size may exceed the buffer below.
  for (int32_t chunk : {1, 2, 3, 64}) {
    FileBuffer file("/data/lines.txt", kFileRead);
    std::string text;
    char buffer[64];
    for (int32_t got; (got = file.Read(buffer, chunk)) > 0;) text.append(buffer, got);
    EXPECT_EQ("a\nb\nc\nd\n\ne\nf", text) << chunk;
  }
  FileBuffer file("/data/lines.txt", kFileRead);
  EXPECT_EQ('a', file.GetChar());
  EXPECT_EQ('\n', file.GetChar());
  EXPECT_EQ('b', file.GetChar());
  EXPECT_EQ('\n', file.GetChar());
  // Positions count stored bytes from the start of the entry, not of the archive: a 0, LF 1, b 2,
  // CR 3, LF 4. Stepping back over the pair goes from 5 to 3.
  EXPECT_EQ(5, file.Tell());
  EXPECT_TRUE(file.StepBack());
  EXPECT_EQ(3, file.Tell());
  EXPECT_EQ('\n', file.PeekChar());
  int value = 0;
  // After the line end comes 'c', which is no number, so nothing is converted.
  EXPECT_EQ(0, file.Scanf("%d", &value));
  // As on disk, a position past the end is accepted and reads as the end.
  EXPECT_EQ(1000, file.Seek(1000));
  EXPECT_EQ(-1, file.GetChar());
  EXPECT_TRUE(file.IsEOF());
  EXPECT_TRUE(file.SeekToEnd());
  EXPECT_EQ(14, file.Tell());
  EXPECT_FALSE(file.Flush());
  EXPECT_FALSE(file.PutChar('x'));
  EXPECT_STREQ("/data/lines.txt", file.GetName());
}

TEST_F(ArchiveTest, FirstMountedWinsAndTheSixthIsRefused) {
  ASSERT_TRUE(MountArchive("/first.zip"));
  ASSERT_TRUE(MountArchive("/second.zip"));
  EXPECT_EQ("text from the first archive", ReadFile("/data/text.txt", kFileRead | kFileBinary));
  EXPECT_EQ("only in the second archive", ReadFile("/data/only_second.txt", kFileRead | kFileBinary));
  ArchiveEntry entry;
  int slot = -1;
  ASSERT_TRUE(FindInArchives("/data/only_second.txt", &entry, &slot));
  // Slots are numbered from 0 in mounting order, so the second archive has slot 1.
  EXPECT_EQ(1, slot);
  EXPECT_EQ(26, entry.size);
  EXPECT_FALSE(FindInArchives("/data/nothing.txt", &entry, &slot));

  // Two slots are taken, so counting starts at 2. The same archive may be mounted repeatedly,
  // which fills the table without further fixtures.
  for (int i = 2; i < kMaxArchives; ++i) ASSERT_TRUE(MountArchive("/second.zip"));
  EXPECT_FALSE(MountArchive("/first.zip"));
  EXPECT_EQ(kMaxArchives, GetMountedArchiveCount());
  EXPECT_FALSE(MountArchive("/missing.zip"));
}

TEST_F(ArchiveTest, MountListTakesTokensAndCompanions) {
  CopyFixture("second.zip", "_first.zip");
  // Spaces are trimmed, empty tokens skipped, and a missing archive does not disturb the rest.
  // "_first.zip" is not in the list: it is mounted as companion right behind "first.zip", so on
  // equal names it ranks after that one but before "second.zip".
  MountArchiveList(" first.zip,,second.zip , missing.zip");
  ASSERT_EQ(3, GetMountedArchiveCount());
  EXPECT_EQ(Real() + "/first.zip", S(GetArchivePath(0)));
  EXPECT_EQ(Real() + "/_first.zip", S(GetArchivePath(1)));
  EXPECT_EQ(Real() + "/second.zip", S(GetArchivePath(2)));
  MountArchiveList(nullptr);
  MountArchiveList("");
  EXPECT_EQ(3, GetMountedArchiveCount());
}

// Damaged archives: each is refused whole, or the damaged entry is left
// out, and nothing reads outside the file.
TEST_F(ArchiveTest, DamagedArchivesAreChecked) {
  std::ifstream in(TestDataPath() + "/adapter/first.zip", std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(good.size(), 22u);
  // A zip file without a comment ends in a 22-byte end record, so it starts here.
  const size_t end = good.size() - 22;
  // Reads the little-endian directory offset. The bytes pass through uint8_t because a signed char
  // would spread its sign over the higher bits, and the top byte is widened before the shift to
  // stay out of the sign bit of int.
  const uint32_t directory = static_cast<uint8_t>(good[end + 16]) | (static_cast<uint8_t>(good[end + 17]) << 8) |
                             (static_cast<uint8_t>(good[end + 18]) << 16) |
                             (static_cast<uint32_t>(static_cast<uint8_t>(good[end + 19])) << 24);
  auto patch32 = [](std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
  };

  std::string farDirectory = good;
  // Besides lying far outside the file, this offset is so close to the signed 32-bit limit that
  // adding 256 would overflow; a bounds check has to survive that.
  patch32(farDirectory, end + 16, 0x7FFFFF00u);
  std::string longDirectory = good;
  // The directory size now equals the whole file, so a directory that starts after the entries
  // must run past the end.
  patch32(longDirectory, end + 12, static_cast<uint32_t>(good.size()));
  std::string withComment = good;
  // The comment length matches the three bytes appended, but the end record no longer occupies the
  // last 22 bytes, and such an archive is refused.
  withComment[end + 20] = 3;
  withComment += "abc";
  // The first entry (Data\Text.TXT) claims more bytes than the file holds.
  std::string hugeEntry = good;
  // Compressed and full size are changed alike, so the entry still looks stored and fails on its
  // extent, not on a mismatch.
  patch32(hugeEntry, directory + 20, 0x7FFF0000u);
  patch32(hugeEntry, directory + 24, 0x7FFF0000u);
  std::string farLocal = good;
  // The directory stays intact; what points outside the file is the offset of the first entry's
  // local header.
  patch32(farLocal, directory + 42, 0x7FFFFFF0u);

  const struct {
    const char* name;
    const std::string* bytes;
    bool mounts;
  } cases[] = {
      {"short", nullptr, false},        {"far", &farDirectory, false},       {"long", &longDirectory, false},
      {"comment", &withComment, false}, {"huge", &hugeEntry, true},          {"local", &farLocal, true},
  };
  for (const auto& c : cases) {
    // Unmounts the archive of the previous round before its file is overwritten, so the checks
    // below see the new one alone.
    ResetFileSystem();
    // A null pointer marks the truncated case: 10 bytes, fewer than an end record needs.
    Put("bad.zip", c.bytes ? *c.bytes : good.substr(0, 10));
    EXPECT_EQ(c.mounts, MountArchive("/bad.zip")) << c.name;
    // The damaged first entry is never served; the others still are.
    EXPECT_FALSE(FileExists("/data/text.txt")) << c.name;
    // "lines.txt" exists nowhere on the disk, so finding it shows that one damaged entry does not
    // cost the archive its others.
    EXPECT_EQ(c.mounts, FileExists("/data/lines.txt")) << c.name;
  }
}

}  // namespace
