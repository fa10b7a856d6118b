// Save archives and users in a temporary project directory, with the real
// operation thread.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libs/adapter/win32/archive_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/support/archivehold.h"
#include "tests/support/tempdir.h"

namespace {

// Takes ints so that values such as 0xFC need no cast, and appends them one by one so that zero
// bytes are kept.
std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// Gives each test its own project folder with the user "anna" signed in, so saves land in
// SaveData/anna. Services are created after the directory roots are set and destroyed before they
// are reset, since both steps work on paths below those roots.
class SaveArchiveTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitDirectoryRoots(dir_.Path().c_str(), dir_.Path().c_str(), nullptr, nullptr);
    CreateArchiveServices();
    archive_ = static_cast<ArchiveWin32*>(Archive::GetInstance());
    users_ = Users::GetInstance();
    users_->Init();
    // Must come before signing in: a name without a folder is not accepted as the signed-in user.
    ASSERT_TRUE(users_->AddUser("anna"));
    users_->SetSignedInUser("anna");
  }
  void TearDown() override {
    DestroyArchiveServices();
    ResetFileSystem();
  }
  // Puts raw bytes past the archive code, for files it would not write itself. The folder must
  // exist already, as ofstream does not create one.
  void WriteFile(const std::string& relative, const std::string& bytes) {
    std::ofstream(dir_.Path() + "/" + relative, std::ios::binary) << bytes;
  }
  // Returns when the operation has ended, well or badly; tests read the outcome from the status.
  // The vector starts empty despite its constructor arguments, so three values make 12 bytes of
  // data.
  void Save(std::initializer_list<uint32_t> values, const char* name, const char* description) {
    vec<uint32_t> data(47, 0);
    for (uint32_t v : values) data.PushBack(v);
    archive_->RequestSave(data, name, description);
    archive_->WaitForOperation();
  }

  ScopedTempDir dir_;
  // Not owned: both pointers are good until the services are destroyed in TearDown.
  ArchiveWin32* archive_ = nullptr;
  Users* users_ = nullptr;
};

TEST_F(SaveArchiveTest, SaveWritesTheFileLayoutAndLoadReadsItBack) {
  Save({1, 2, 3}, "game1", "Level 2");
  EXPECT_EQ(archive_->GetStatus(), kArchiveFinished);
  // Strings carry a length that counts their closing zero: 5 for "VLMF", 8 for "Level 2". The
  // version 1 stands between them, and the data follows its size in bytes, 12 for three values.
  // Numbers are 32 bits, low byte first, which makes 41 bytes in all.
  const std::string expected = Bytes({5, 0, 0, 0}) + std::string("VLMF", 5) + Bytes({1, 0, 0, 0, 8, 0, 0, 0}) +
                               std::string("Level 2", 8) + Bytes({12, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
  EXPECT_EQ(dir_.ReadFile("SaveData/anna/game1.vlm"), expected);
  // The temporary file must be gone once the save has finished.
  EXPECT_FALSE(dir_.Exists("SaveData/anna/game1.vlm.partial"));

  archive_->RequestLoad("game1");
  archive_->WaitForOperation();
  EXPECT_EQ(archive_->GetOperation(), kArchiveLoading);
  // Checked before the data is read, because a failed load leaves none.
  ASSERT_EQ(archive_->GetStatus(), kArchiveFinished);
  ASSERT_EQ(archive_->GetLoadData().Count(), 3);
  EXPECT_EQ(archive_->GetLoadData()[2], 3u);
}

// Fail code 2 stands for a file whose contents are refused and 3 for one that is not there. A load
// that succeeds sets the code back to 0.
TEST_F(SaveArchiveTest, LoadFailCodes) {
  // "contained" passes because the magic may sit inside a longer string. "short" announces 256
  // bytes of data and holds 2. "huge" announces 0x7FFFFFFC bytes and holds none, so an announced
  // size must not be believed before it is checked against the file.
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    int failCode;
  } cases[] = {
      {"contained", Bytes({7, 0, 0, 0}) + std::string("XXVLMF", 7) + Bytes({1, 0, 0, 0, 1, 0, 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0}),
       kArchiveFinished, 0},
      {"badmagic", Bytes({5, 0, 0, 0}) + std::string("VLMQ", 5) + Bytes({1, 0, 0, 0}), kArchiveFailed, 2},
      {"version2", Bytes({5, 0, 0, 0}) + std::string("VLMF", 5) + Bytes({2, 0, 0, 0}), kArchiveFailed, 2},
      {"short", Bytes({5, 0, 0, 0}) + std::string("VLMF", 5) + Bytes({1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 2}),
       kArchiveFailed, 2},
      {"huge", Bytes({5, 0, 0, 0}) + std::string("VLMF", 5) + Bytes({1, 0, 0, 0, 1, 0, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0x7F}),
       kArchiveFailed, 2},
  };
  for (const Case& c : cases) {
    WriteFile(std::string("SaveData/anna/") + c.name + ".vlm", c.bytes);
    archive_->RequestLoad(c.name);
    archive_->WaitForOperation();
    EXPECT_EQ(archive_->GetStatus(), c.status) << c.name;
    EXPECT_EQ(archive_->GetLastFailCode(), c.failCode) << c.name;
  }
  EXPECT_EQ(archive_->GetLoadData().Count(), 0) << "a failed load leaves no data";
  archive_->RequestLoad("missing");
  archive_->WaitForOperation();
  EXPECT_EQ(archive_->GetLastFailCode(), 3);
}

TEST_F(SaveArchiveTest, EmptySaveFailsAtOnceAndBusyServiceRefuses) {
  vec<uint32_t> empty(47, 0);
  // No wait is needed: an empty save fails inside the request, before any file is touched.
  archive_->RequestSave(empty, "game1", "x");
  EXPECT_EQ(archive_->GetStatus(), kArchiveFailed);
  EXPECT_EQ(archive_->GetLastFailCode(), 5);
  EXPECT_FALSE(dir_.Exists("SaveData/anna/game1.vlm"));

  Save({1}, "game1", "old");
  const std::string old = dir_.ReadFile("SaveData/anna/game1.vlm");
  // The save is held before it writes: every request meanwhile is refused
  // and changes nothing.
  HeldArchiveOperation held;
  // Set before the request, so that the operation thread meets the observer from its start. It is
  // taken off again below while the object still exists, since it lives on this stack.
  archive_->SetOperationObserver(&held);
  vec<uint32_t> data(47, 0);
  data.PushBack(7);
  archive_->RequestSave(data, "game1", "first");
  // Without this wait the requests below could arrive before the save has reached the point where
  // it is held.
  held.WaitUntilStarted();
  archive_->RequestDelete("game1");
  archive_->RequestLoad("game1");
  archive_->RequestSaveDataList("game");
  archive_->RequestSave(data, "game2", "second");
  // The refused requests leave no mark: operation and status still describe the first save.
  EXPECT_EQ(archive_->GetOperation(), kArchiveSaving);
  EXPECT_EQ(archive_->GetStatus(), kArchiveBusy);
  EXPECT_FALSE(archive_->IsReadyForNewOperation());
  EXPECT_EQ(dir_.ReadFile("SaveData/anna/game1.vlm"), old) << "the refused delete deleted nothing";
  // Has to come before the wait, which would otherwise never end.
  held.Release();
  archive_->WaitForOperation();
  archive_->SetOperationObserver(nullptr);
  EXPECT_EQ(archive_->GetStatus(), kArchiveFinished);
  EXPECT_FALSE(dir_.Exists("SaveData/anna/game2.vlm"));
  archive_->RequestLoad("game1");
  archive_->WaitForOperation();
  ASSERT_EQ(archive_->GetLoadData().Count(), 1);
  EXPECT_EQ(archive_->GetLoadData()[0], 7u) << "the save that was let through went on";
}

// The status hands the loaded data over: the main thread polls it, as the
// game does, and reads the data without waiting for the thread to end.
TEST_F(SaveArchiveTest, PolledStatusHandsOverTheLoadedData) {
  Save({11, 12, 13}, "game1", "x");
  // Repeated to give a wrong hand-over between the threads several chances to show. Each round's
  // request follows a finished status with no wait in between, and it must be accepted.
  for (int round = 0; round < 20; ++round) {
    archive_->RequestLoad("game1");
    // Limits the polling, so that a load that hangs fails the test instead of blocking it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (archive_->GetStatus() == kArchiveBusy && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_EQ(archive_->GetStatus(), kArchiveFinished);
    EXPECT_EQ(archive_->GetLastFailCode(), 0);
    ASSERT_EQ(archive_->GetLoadData().Count(), 3);
    EXPECT_EQ(archive_->GetLoadData()[2], 13u);
  }
  // A finished status does not mean that the thread has ended, so it is waited for before TearDown
  // destroys the services.
  archive_->WaitForOperation();
}

// Ends the process that runs it once a save has handed over the given
// number of bytes, as a crash in the middle of writing would.
class KillAtByte : public ArchiveOperationObserver {
public:
  // Different from the 0 the child returns when the save runs to its end, so the parent can tell
  // the two apart.
  static constexpr int kExitCode = 42;
  explicit KillAtByte(int64_t byte) : m_byte(byte) {}
  // The count is a running total and may step over the exact byte, hence the >=. _exit skips
  // destructors and stream flushing, so bytes still in a buffer are lost, as in a crash.
  void OnSaveBytesWritten(int64_t bytes) override {
    if (bytes >= m_byte) _exit(kExitCode);
  }

private:
  int64_t m_byte;
};

TEST_F(SaveArchiveTest, SaveKilledMidWriteKeepsThePreviousSave) {
  Save({1, 2, 3}, "keep", "old");
  const std::string old = dir_.ReadFile("SaveData/anna/keep.vlm");
  ASSERT_FALSE(old.empty());
  // 400,000 bytes of data: the child dies half-way through them, after the
  // file buffer has sent its first 128 KiB to the disk.
  const int kElements = 100000;
  // 25 bytes of header and text plus 400,000 of data, 400,025 in all.
  const int64_t kFullSize = 4 + 5 + 4 + 4 + 4 + 4 + 4 * kElements;  // "new" and its zero: 4 bytes
  // Only the calling thread exists in the child after a fork. Save has waited for its operation,
  // so none is cut off here.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child must leave through _exit on every path. Returning would let it carry on with the
  // test run as a second copy.
  if (child == 0) {
    KillAtByte killer(200000);
    archive_->SetOperationObserver(&killer);
    vec<uint32_t> data(47, 0);
    for (int i = 0; i < kElements; ++i) data.PushBack(static_cast<uint32_t>(i));
    archive_->RequestSave(data, "keep", "new");
    // The operation thread's _exit ends the whole child process, so this wait does not return when
    // the kill works.
    archive_->WaitForOperation();
    _exit(0);  // the save ran to its end: the child was not killed mid-write
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), KillAtByte::kExitCode) << "the child must die while writing";

  // The size limits prove that the child died in the middle: something reached the disk, but less
  // than the full file.
  const std::string torn = dir_.ReadFile("SaveData/anna/keep.vlm.partial");
  EXPECT_GT(torn.size(), 0u) << "the child really wrote part of the new save";
  EXPECT_LT(static_cast<int64_t>(torn.size()), kFullSize);
  EXPECT_EQ(dir_.ReadFile("SaveData/anna/keep.vlm"), old) << "the previous save is intact";
  archive_->RequestLoad("keep");
  archive_->WaitForOperation();
  ASSERT_EQ(archive_->GetStatus(), kArchiveFinished);
  ASSERT_EQ(archive_->GetLoadData().Count(), 3);
  EXPECT_EQ(archive_->GetLoadData()[2], 3u);

  // The next save writes over the torn file and replaces the old save.
  Save({9}, "keep", "next");
  EXPECT_EQ(archive_->GetStatus(), kArchiveFinished);
  EXPECT_FALSE(dir_.Exists("SaveData/anna/keep.vlm.partial"));
  archive_->RequestLoad("keep");
  archive_->WaitForOperation();
  ASSERT_EQ(archive_->GetLoadData().Count(), 1);
  EXPECT_EQ(archive_->GetLoadData()[0], 9u);
}

// The save fails when its temporary file cannot be opened, before the old file is touched. The
// code is 3, the same as for loading a missing file.
TEST_F(SaveArchiveTest, UncreatableSaveIsNotWrittenAndKeepsTheOldSave) {
  Save({1}, "keep", "old");
  const std::string old = dir_.ReadFile("SaveData/anna/keep.vlm");
  // A directory where the temporary file would go makes the save fail.
  ASSERT_EQ(mkdir((dir_.Path() + "/SaveData/anna/keep.vlm.partial").c_str(), 0755), 0);
  Save({2, 3}, "keep", "new");
  EXPECT_EQ(archive_->GetStatus(), kArchiveFailed);
  EXPECT_EQ(archive_->GetLastFailCode(), 3);
  EXPECT_EQ(dir_.ReadFile("SaveData/anna/keep.vlm"), old) << "the previous save is intact";
}

TEST_F(SaveArchiveTest, DeleteAndList) {
  Save({1}, "game1", "First");
  Save({2}, "game2", "Second");
  WriteFile("SaveData/anna/other.txt", "x");
  // A readable magic with version 2 and nothing after it: the file is still listed by its file
  // name, but no description can be taken from it.
  WriteFile("SaveData/anna/game3.vlm", Bytes({5, 0, 0, 0}) + std::string("VLMF", 5) + Bytes({2, 0, 0, 0}));
  ASSERT_EQ(mkdir((dir_.Path() + "/SaveData/anna/old").c_str(), 0755), 0);
  archive_->RequestSaveDataList("game");
  archive_->WaitForOperation();
  ASSERT_EQ(archive_->GetStatus(), kArchiveFinished);
  vec<SaveListEntry> list(47, 0);
  archive_->GetSaveDataList(list);
  ASSERT_EQ(list.Count(), 3);
  std::string names;
  // Entries are joined and searched by name because a directory listing has no fixed order.
  for (const SaveListEntry& e : list) names += std::string(e.name.CStr()) + "=" + e.displayName.CStr() + ";";
  EXPECT_NE(names.find("game1=First;"), std::string::npos) << names;
  EXPECT_NE(names.find("game2=Second;"), std::string::npos) << names;
  EXPECT_NE(names.find("game3=;"), std::string::npos) << "another version: no display name of its own: " << names;

  archive_->RequestSaveDataList("");
  archive_->WaitForOperation();
  // The list still holds three entries from before, so the call has to replace the contents and
  // not add to them.
  archive_->GetSaveDataList(list);
  EXPECT_EQ(list.Count(), 0) << "an empty prefix matches nothing";

  // A delete is carried out inside the request; the status can be read without waiting.
  archive_->RequestDelete("game1");
  EXPECT_EQ(archive_->GetStatus(), kArchiveFinished);
  EXPECT_FALSE(dir_.Exists("SaveData/anna/game1.vlm"));
  // Deleting a file that is already gone is a failure, not a silent success.
  archive_->RequestDelete("game1");
  EXPECT_EQ(archive_->GetLastFailCode(), 3);
}

TEST_F(SaveArchiveTest, Users) {
  // Asking clears the flag: the first call reports the sign-in from SetUp, the second finds
  // nothing new.
  EXPECT_TRUE(users_->HasSignedInUserChanged());
  EXPECT_FALSE(users_->HasSignedInUserChanged());
  users_->SetSignedInUser("nobody");
  EXPECT_STREQ(users_->GetSignedInUser().CStr(), "anna") << "a name without a folder changes nothing";
  EXPECT_TRUE(users_->UserExists(""));
  EXPECT_FALSE(users_->UserExists("Anna")) << "case-sensitive";
  ASSERT_TRUE(users_->AddUser("bert"));
  vec<Str> list(47, 0);
  users_->GetListOfUsers(list);
  EXPECT_EQ(list.Count(), 2);
  // Makes the folder non-empty, so that removing the user has to delete its contents as well.
  WriteFile("SaveData/bert/a.vlm", "x");
  EXPECT_TRUE(users_->RemoveUser("bert"));
  EXPECT_FALSE(users_->UserExists("bert"));
}

// Every file named name under root, at any depth.
std::vector<std::string> FindSaveFiles(const std::string& root, const std::string& name) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().filename() == name) found.push_back(entry.path().string());
  }
  return found;
}

// Saves, lists, loads and deletes land in the project's /SaveData/ folder
// however the engine and project folders lie: apart (an engine folder
// beside the data), the engine inside the project (the project derived
// from it), a project given relative to the current directory (the README's
// command) and one folder for both (the run command).
TEST(SaveArchiveLayoutTest, SavesLandInTheProjectFolderWhereverTheEngineLies) {
  struct Layout {
    const char* name;
    const char* engineDir;   // relative to the temporary folder; null: the current directory
    const char* projectDir;  // null: derived from the engine folder
    bool projectRelative;    // the project folder is given as a relative path
    const char* projectFolder;  // where the project lies, relative to the temporary folder
  } layouts[] = {
      {"apart", "build/release", "data", false, "data"},
      {"engine inside the project", "game/bin/engine", nullptr, false, "game"},
      {"relative project", nullptr, "data", true, "data"},
      {"one folder", "data", "data", false, "data"},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    ScopedTempDir dir;
    const std::string root = dir.Path();
    // An empty string stands for "not given" and is passed on as null when the roots are set.
    const std::string engine = layout.engineDir ? root + "/" + layout.engineDir : std::string();
    const std::string project =
        layout.projectDir ? (layout.projectRelative ? std::string(layout.projectDir) : root + "/" + layout.projectDir)
                          : std::string();
    // The folders are made before the roots are set, so the layout is complete when paths are
    // worked out.
    std::filesystem::create_directories(root + "/" + layout.projectFolder);
    if (!engine.empty()) std::filesystem::create_directories(engine);
    InitDirectoryRoots(project.empty() ? nullptr : project.c_str(), engine.empty() ? nullptr : engine.c_str(),
                       nullptr, nullptr);
    CreateArchiveServices();
    ArchiveWin32* archive = static_cast<ArchiveWin32*>(Archive::GetInstance());
    Users* users = Users::GetInstance();
    users->Init();
    ASSERT_TRUE(users->AddUser("anna"));
    users->SetSignedInUser("anna");
    EXPECT_STREQ(users->GetSignedInUser().CStr(), "anna") << "the user's folder is found again";

    vec<uint32_t> data(47, 0);
    data.PushBack(5);
    archive->RequestSave(data, "game1", "Level 2");
    archive->WaitForOperation();
    EXPECT_EQ(archive->GetStatus(), kArchiveFinished);
    const std::string expected = root + "/" + layout.projectFolder + "/SaveData/anna/game1.vlm";
    // Compares the full list of matches, so a second copy in the engine folder would fail as well
    // as a missing file.
    EXPECT_EQ(FindSaveFiles(root, "game1.vlm"), std::vector<std::string>{expected});
    // A relative project yields a relative user folder, "data/SaveData/anna/". It leads to the
    // temporary folder only while that is the current directory.
    EXPECT_EQ(std::string(GetUserFolder("anna").CStr()), (layout.projectRelative ? std::string(layout.projectFolder)
                                                                                  : root + "/" + layout.projectFolder) +
                                                             "/SaveData/anna/");

    archive->RequestSaveDataList("game");
    archive->WaitForOperation();
    vec<SaveListEntry> list(47, 0);
    archive->GetSaveDataList(list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_STREQ(list[0].displayName.CStr(), "Level 2");
    archive->RequestLoad("game1");
    archive->WaitForOperation();
    ASSERT_EQ(archive->GetLoadData().Count(), 1);
    EXPECT_EQ(archive->GetLoadData()[0], 5u);
    archive->RequestDelete("game1");
    EXPECT_EQ(archive->GetStatus(), kArchiveFinished);
    // The delete must hit the same file the save wrote, wherever the folders lie.
    EXPECT_TRUE(FindSaveFiles(root, "game1.vlm").empty());
    EXPECT_TRUE(users->RemoveUser("anna"));
    EXPECT_FALSE(std::filesystem::exists(root + "/" + layout.projectFolder + "/SaveData/anna"));

    // There is no fixture here, so each layout tears down its services and roots itself before the
    // next sets new ones.
    DestroyArchiveServices();
    ResetFileSystem();
  }
}

// 0 to 4 name operations, and 5, their count, has a name of its own. Numbers outside that range
// share one fallback text.
TEST(SaveArchiveNameTest, OperationNames) {
  EXPECT_STREQ(GetArchiveOperationName(0), "NONE");
  EXPECT_STREQ(GetArchiveOperationName(4), "GET_SAVE_DATA_LIST");
  EXPECT_STREQ(GetArchiveOperationName(5), "NUM_OPERATIONS");
  EXPECT_STREQ(GetArchiveOperationName(6), "OPERATION_NOT_KNOWN");
  EXPECT_STREQ(GetArchiveOperationName(-1), "OPERATION_NOT_KNOWN");
}

}  // namespace

// A load that fails must also empty the data of an earlier good one, or a caller could take old
// values for the new file's.
TEST_F(SaveArchiveTest, RefusedLoadAfterAGoodOneKeepsNoStaleData) {
  Save({4, 5}, "good", "ok");
  WriteFile("SaveData/anna/badmagic.vlm", Bytes({5, 0, 0, 0}) + std::string("VLMQ", 5) + Bytes({1, 0, 0, 0}));
  WriteFile("SaveData/anna/version2.vlm", Bytes({5, 0, 0, 0}) + std::string("VLMF", 5) + Bytes({2, 0, 0, 0}));
  for (const char* name : {"badmagic", "version2", "missing"}) {
    // Loaded afresh in each round, so that there are two elements to go stale; after a failed load
    // the list would already be empty.
    archive_->RequestLoad("good");
    archive_->WaitForOperation();
    ASSERT_EQ(archive_->GetLoadData().Count(), 2);
    archive_->RequestLoad(name);
    archive_->WaitForOperation();
    EXPECT_EQ(archive_->GetStatus(), kArchiveFailed) << name;
    EXPECT_EQ(archive_->GetLoadData().Count(), 0) << name;
  }
}
