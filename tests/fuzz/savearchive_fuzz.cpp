// Save files (.vlm) through the real archive service and its operation
// thread: the input is the file "in.vlm" of the signed-in user. A load ends
// finished or failed with the bad-header code (the file exists); a failed
// load leaves no data, not the data of the load before it; a finished load's
// data are bytes of the file that follow their size word. The save list
// refuses the file exactly when the load refuses its magic, and a finished
// load saved again under another name loads and lists back the same.
#include <cstdint>
#include <cstring>
#include <string>

#include "libs/adapter/win32/archive_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

ArchiveWin32& Service() {
  static ArchiveWin32* archive = [] {
    InitDirectoryRoots(FuzzWorkFolder().c_str(), FuzzWorkFolder().c_str(), nullptr, nullptr);
    CreateArchiveServices();
    Users::GetInstance()->Init();
    if (!Users::GetInstance()->AddUser("fuzz")) FuzzFail(__FILE__, __LINE__, "cannot make the user folder");
    Users::GetInstance()->SetSignedInUser("fuzz");
    return static_cast<ArchiveWin32*>(Archive::GetInstance());
  }();
  return *archive;
}

void WriteSave(const char* name, const uint8_t* data, size_t size) {
  const std::string relative = std::string("SaveData/fuzz/") + name + ".vlm";
  FuzzWriteFile(relative.c_str(), data, size);
}

vec<uint32_t> Load(ArchiveWin32& archive, const char* name) {
  archive.RequestLoad(name);
  archive.WaitForOperation();
  return archive.GetLoadData();
}

// A save with one value, loaded first so that a failed load has stale data
// it could wrongly keep.
void LoadKnownSave(ArchiveWin32& archive) {
  vec<uint32_t> one(47, 0);
  one.PushBack(0xC0FFEEu);
  archive.RequestSave(one, "known", "known");
  archive.WaitForOperation();
  FUZZ_CHECK(archive.GetStatus() == kArchiveFinished);
  FUZZ_CHECK(Load(archive, "known").Count() == 1);
}

// Whether the loaded elements are bytes of the file right after a size word
// that counts them.
bool DataFollowsSizeWord(const vec<uint32_t>& loaded, const uint8_t* data, size_t size) {
  const uint32_t bytes = static_cast<uint32_t>(loaded.Count()) * 4;
  for (size_t at = 0; at + 4 + bytes <= size; ++at) {
    uint32_t word = 0;
    std::memcpy(&word, data + at, 4);
    if (word != bytes) continue;
    if (bytes == 0 || std::memcmp(data + at + 4, &loaded[0], bytes) == 0) return true;
  }
  return false;
}

// The save list entries named name; -1 when the list failed.
int32_t ListEntry(ArchiveWin32& archive, const char* name, SaveListEntry& found) {
  archive.RequestSaveDataList(name);
  archive.WaitForOperation();
  if (archive.GetStatus() != kArchiveFinished) return -1;
  vec<SaveListEntry> list;
  archive.GetSaveDataList(list);
  int32_t count = 0;
  for (const SaveListEntry& entry : list) {
    if (entry.name == name) {
      found = entry;
      ++count;
    }
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  ArchiveWin32& archive = Service();
  LoadKnownSave(archive);
  WriteSave("in", data, size);

  const vec<uint32_t> loaded = Load(archive, "in");
  const int32_t status = archive.GetStatus();
  FUZZ_CHECK(status == kArchiveFinished || status == kArchiveFailed);
  if (status == kArchiveFailed) {
    FUZZ_CHECK(archive.GetLastFailCode() == kArchiveFailBadHeader);
    FUZZ_CHECK(loaded.Count() == 0);
  } else {
    FUZZ_CHECK(archive.GetLastFailCode() == kArchiveFailNone);
    FUZZ_CHECK(DataFollowsSizeWord(loaded, data, size));
  }

  // "in" is the only file with that prefix besides none: the list must
  // take it unless its magic is wrong, which also fails the load.
  SaveListEntry entry;
  const int32_t listed = ListEntry(archive, "in", entry);
  FUZZ_CHECK(listed == -1 || listed == 1);
  if (listed == -1) FUZZ_CHECK(status == kArchiveFailed && archive.GetLastFailCode() == kArchiveFailBadHeader);
  if (status != kArchiveFinished) return 0;
  FUZZ_CHECK(listed == 1);

  archive.RequestSave(loaded, "out", entry.displayName.CStr());
  archive.WaitForOperation();
  if (loaded.Count() == 0) {
    FUZZ_CHECK(archive.GetStatus() == kArchiveFailed && archive.GetLastFailCode() == kArchiveFailNoData);
    return 0;
  }
  FUZZ_CHECK(archive.GetStatus() == kArchiveFinished);
  const vec<uint32_t> again = Load(archive, "out");
  FUZZ_CHECK(archive.GetStatus() == kArchiveFinished);
  FUZZ_CHECK(again.Count() == loaded.Count());
  FUZZ_CHECK(std::memcmp(&again[0], &loaded[0], static_cast<size_t>(loaded.Count()) * 4) == 0);
  SaveListEntry copy;
  FUZZ_CHECK(ListEntry(archive, "out", copy) == 1);
  FUZZ_CHECK(copy.displayName == entry.displayName.CStr());
  return 0;
}
