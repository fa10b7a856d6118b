// Save archives and users in a temporary project directory, with the real
// operation thread.
#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "libs/adapter/win32/archive_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/support/tempdir.h"

namespace {

std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

class SaveArchiveTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitDirectoryRoots(dir_.Path().c_str(), dir_.Path().c_str(), nullptr, nullptr);
    CreateArchiveServices();
    archive_ = static_cast<ArchiveWin32*>(Archive::GetInstance());
    users_ = Users::GetInstance();
    users_->Init();
    ASSERT_TRUE(users_->AddUser("anna"));
    users_->SetSignedInUser("anna");
  }
  void TearDown() override {
    DestroyArchiveServices();
    ResetFileSystem();
  }
  void WriteFile(const std::string& relative, const std::string& bytes) {
    std::ofstream(dir_.Path() + "/" + relative, std::ios::binary) << bytes;
  }
  void Save(std::initializer_list<uint32_t> values, const char* name, const char* description) {
    vec<uint32_t> data(47, 0);
    for (uint32_t v : values) data.PushBack(v);
    archive_->RequestSave(data, name, description);
    archive_->WaitForOperation();
  }

  ScopedTempDir dir_;
  ArchiveWin32* archive_ = nullptr;
  Users* users_ = nullptr;
};

TEST_F(SaveArchiveTest, SaveWritesTheFileLayoutAndLoadReadsItBack) {
  Save({1, 2, 3}, "game1", "Level 2");
  EXPECT_EQ(archive_->GetStatus(), kArchiveFinished);
  const std::string expected = Bytes({5, 0, 0, 0}) + std::string("VLMF", 5) + Bytes({1, 0, 0, 0, 8, 0, 0, 0}) +
                               std::string("Level 2", 8) + Bytes({12, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
  EXPECT_EQ(dir_.ReadFile("SaveData/anna/game1.vlm"), expected);
  EXPECT_FALSE(dir_.Exists("SaveData/anna/game1.vlm.partial"));

  archive_->RequestLoad("game1");
  archive_->WaitForOperation();
  EXPECT_EQ(archive_->GetOperation(), kArchiveLoading);
  ASSERT_EQ(archive_->GetStatus(), kArchiveFinished);
  ASSERT_EQ(archive_->GetLoadData().Count(), 3);
  EXPECT_EQ(archive_->GetLoadData()[2], 3u);
}

TEST_F(SaveArchiveTest, LoadFailCodes) {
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
  archive_->RequestSave(empty, "game1", "x");
  EXPECT_EQ(archive_->GetStatus(), kArchiveFailed);
  EXPECT_EQ(archive_->GetLastFailCode(), 5);
  EXPECT_FALSE(dir_.Exists("SaveData/anna/game1.vlm"));

  // A running operation refuses the next request (checked while the status
  // says busy, before the operation's thread can finish).
  vec<uint32_t> data(47, 0);
  data.PushBack(7);
  archive_->RequestSave(data, "game1", "first");
  const bool busy = archive_->GetStatus() == kArchiveBusy;
  if (busy) {
    archive_->RequestDelete("game1");
    EXPECT_EQ(archive_->GetOperation(), kArchiveSaving) << "refused: the save goes on";
  }
  archive_->WaitForOperation();
  EXPECT_EQ(archive_->GetStatus(), kArchiveFinished);
}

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
  WriteFile("SaveData/anna/game3.vlm", Bytes({5, 0, 0, 0}) + std::string("VLMF", 5) + Bytes({2, 0, 0, 0}));
  ASSERT_EQ(mkdir((dir_.Path() + "/SaveData/anna/old").c_str(), 0755), 0);
  archive_->RequestSaveDataList("game");
  archive_->WaitForOperation();
  ASSERT_EQ(archive_->GetStatus(), kArchiveFinished);
  vec<SaveListEntry> list(47, 0);
  archive_->GetSaveDataList(list);
  ASSERT_EQ(list.Count(), 3);
  std::string names;
  for (const SaveListEntry& e : list) names += std::string(e.name.CStr()) + "=" + e.displayName.CStr() + ";";
  EXPECT_NE(names.find("game1=First;"), std::string::npos) << names;
  EXPECT_NE(names.find("game2=Second;"), std::string::npos) << names;
  EXPECT_NE(names.find("game3=;"), std::string::npos) << "another version: no display name of its own: " << names;

  archive_->RequestSaveDataList("");
  archive_->WaitForOperation();
  archive_->GetSaveDataList(list);
  EXPECT_EQ(list.Count(), 0) << "an empty prefix matches nothing";

  archive_->RequestDelete("game1");
  EXPECT_EQ(archive_->GetStatus(), kArchiveFinished);
  EXPECT_FALSE(dir_.Exists("SaveData/anna/game1.vlm"));
  archive_->RequestDelete("game1");
  EXPECT_EQ(archive_->GetLastFailCode(), 3);
}

TEST_F(SaveArchiveTest, Users) {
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
  WriteFile("SaveData/bert/a.vlm", "x");
  EXPECT_TRUE(users_->RemoveUser("bert"));
  EXPECT_FALSE(users_->UserExists("bert"));
}

TEST(SaveArchiveNameTest, OperationNames) {
  EXPECT_STREQ(GetArchiveOperationName(0), "NONE");
  EXPECT_STREQ(GetArchiveOperationName(4), "GET_SAVE_DATA_LIST");
  EXPECT_STREQ(GetArchiveOperationName(5), "NUM_OPERATIONS");
  EXPECT_STREQ(GetArchiveOperationName(6), "OPERATION_NOT_KNOWN");
  EXPECT_STREQ(GetArchiveOperationName(-1), "OPERATION_NOT_KNOWN");
}

}  // namespace

TEST_F(SaveArchiveTest, RefusedLoadAfterAGoodOneKeepsNoStaleData) {
  Save({4, 5}, "good", "ok");
  WriteFile("SaveData/anna/badmagic.vlm", Bytes({5, 0, 0, 0}) + std::string("VLMQ", 5) + Bytes({1, 0, 0, 0}));
  WriteFile("SaveData/anna/version2.vlm", Bytes({5, 0, 0, 0}) + std::string("VLMF", 5) + Bytes({2, 0, 0, 0}));
  for (const char* name : {"badmagic", "version2", "missing"}) {
    archive_->RequestLoad("good");
    archive_->WaitForOperation();
    ASSERT_EQ(archive_->GetLoadData().Count(), 2);
    archive_->RequestLoad(name);
    archive_->WaitForOperation();
    EXPECT_EQ(archive_->GetStatus(), kArchiveFailed) << name;
    EXPECT_EQ(archive_->GetLoadData().Count(), 0) << name;
  }
}
