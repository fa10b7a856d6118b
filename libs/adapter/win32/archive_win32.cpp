/*
 * Stores saved games as files in a folder per user and runs one archive operation at a time. A
 * save, load or list request passes Begin, sets the status to busy, leaves its arguments in
 * Request() and m_saveData, and starts a routine on m_thread; the routine does the file work and
 * publishes the outcome through SetResult. A delete does all its work in the calling thread.
 * Saving and loading share one layout: magic, version, description, byte count, data. The paths
 * depend on the signed-in user held by the user service, so that service has to outlive the
 * archive.
 */
#include "libs/adapter/win32/archive_win32.h"

#include <cstring>
#include <new>

#include "libs/adapter/gamecontroller.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

const int kArchiveMemoryCategory = 47;
const char kMagic[] = "VLMF";
// Raising this makes LoadRoutine refuse every save written with the old number; ListRoutine would
// still list them, without a description.
const uint32_t kVersion = 1;
// A save's data goes to the file in pieces of this size.
const int32_t kSaveWritePieceBytes = 65536;

Archive* g_archive = nullptr;
Users* g_users = nullptr;

// The request in progress: what the operation thread reads.
struct ArchiveRequest {
  Str saveName;
  Str description;
  Str prefix;
  // The one field that goes the other way: ListRoutine fills it and GetSaveDataList hands it out.
  vec<SaveListEntry> saveList{kArchiveMemoryCategory, ALLOCATOR_DEFAULT};
};

// One request shared by all operations, built on first use. It has no lock: Begin refuses a new
// request while one is busy, and the arguments are written before the thread starts.
ArchiveRequest& Request() {
  static ArchiveRequest request;
  return request;
}

Str SlashPath(const Str& path) {
  Str out(path);
  for (int32_t i = 0; i < out.Length(); ++i) {
    if (out[i] == '\\') out[i] = '/';
  }
  return out;
}

// What a save file's header holds; false when the file is not a save of a
// version this build reads.
struct SaveHeader {
  bool magicOk;
  uint32_t version;
  Str description;
};

// Reads the fields in the order WriteSaveFile writes them, so the two must change together. With a
// good magic and the current version the file is left at the byte count, where LoadRoutine goes on
// reading. With another version the description is not read, as its layout is not known.
SaveHeader ReadHeader(FileBuffer& file) {
  SaveHeader header{false, 0, Str()};
  Str magic;
  file.ReadString(magic);
  header.magicOk = !file.HasError() && magic.Find(kMagic) >= 0;
  if (!header.magicOk) return header;
  header.version = static_cast<uint32_t>(file.ReadInt32());
  if (header.version == kVersion) file.ReadString(header.description);
  return header;
}

}  // namespace

// "Ann" gives "/SaveData/Ann/". Null or an empty name gives "/SaveData//", which GetListOfUsers
// uses as the parent of all user folders.
Str GetUserFolderPath(const char* name) { return SlashPath(Str("/SaveData/") + (name ? name : "") + "/"); }

// Resolved here once, for the eye only: a resolved path handed to a file
// function would be resolved a second time.
Str GetUserFolder(const char* name) { return SlashPath(ResolveFilePath(GetUserFolderPath(name).CStr())); }

// For user "Ann" and save "slot1" this gives "/SaveData/Ann/slot1.vlm". ListRoutine picks out
// saves by the same extension, so both places must agree on it.
Str GetSaveFilePath(const char* name) {
  const Users* users = Users::GetInstance();
  return GetUserFolderPath(users ? users->GetSignedInUser().CStr() : "") + (name ? name : "") + ".vlm";
}

const char* GetArchiveOperationName(int32_t code) {
  static const char* const kNames[] = {"NONE", "LOADING", "SAVING", "DELETING", "GET_SAVE_DATA_LIST",
                                       "NUM_OPERATIONS"};
  // The upper bound is inclusive because the count itself has a name: 5 gives "NUM_OPERATIONS",
  // while 6 and -1 give "OPERATION_NOT_KNOWN".
  return code >= 0 && code <= kArchiveOperationCount ? kNames[code] : "OPERATION_NOT_KNOWN";
}

// The first archive constructed becomes the one GetInstance returns; a later one does not replace
// it.
Archive::Archive()
    : m_saveData(kArchiveMemoryCategory, ALLOCATOR_DEFAULT), m_loadedData(kArchiveMemoryCategory, ALLOCATOR_DEFAULT),
      m_operation(kArchiveNone), m_status(kArchiveStatusNone), m_failCode(kArchiveFailNone), m_titleIconSize(0) {
  if (g_archive == nullptr) g_archive = this;
}

void Archive::SetResult(int32_t status, int32_t failCode) {
  // The release store of the status pairs with the acquire load in GetStatus. In the opposite
  // order a poller could see the operation ended and still read the fail code of the one before.
  m_failCode.store(failCode, std::memory_order_relaxed);
  m_status.store(status, std::memory_order_release);
}

Archive* Archive::GetInstance() { return g_archive; }

int32_t Archive::GetAvailableMemory() const {
  const int64_t free = GetFreeDiskSpace();
  // Clamped before narrowing: 3221225472 free bytes (3 GiB) would turn negative in 32 bits, and
  // are reported as 2147483647.
  return free > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(free);
}

const Str& Archive::GetTitle() const {
  if (m_title.IsEmpty()) FormWarning("Archive", "'Title' has not been set, ensure to set title in Archive before using it.");
  return m_title;
}

const Str& Archive::GetTitleIcon() const {
  if (m_titleIcon.IsEmpty()) {
    FormWarning("Archive", "'TitleIcon' has not been set, ensure to call 'SetTitleIcon' in Archive before using it.");
  }
  return m_titleIcon;
}

const Str& Archive::GetTitleDataDir() const {
  if (m_titleDataDir.IsEmpty()) {
    FormWarning("Archive", "'titleDataDir' has not been set, ensure to set data dir in Archive before using it.");
  }
  return m_titleDataDir;
}

// Looks for the icon under m_titleDataDir, so Init has to run first. The name is kept even when
// the file cannot be opened; the size is then 0.
void Archive::SetTitleIcon(const char* fileName) {
  m_titleIcon = fileName ? fileName : "";
  m_titleIconSize = 0;
  if (m_titleIcon.IsEmpty()) return;
  FileBuffer file((m_titleDataDir + m_titleIcon).CStr(), kFileRead | kFileBinary | kFileReportWriteFailure);
  if (file.IsOpen()) {
    m_titleIconSize = file.GetSize();
    FormLogLine("[archive] Title icon '%s' found! Size %d.\n", m_titleIcon.CStr(), m_titleIconSize);
  } else {
    FormWarning("Archive", "Title icon '%s' not found! Check directory and name.\n", m_titleIcon.CStr());
  }
}

ArchiveWin32::ArchiveWin32() : m_thread(nullptr, 0, 0, 0), m_observer(nullptr) {}

ArchiveWin32::~ArchiveWin32() {
  // The routine works on this object's members, so its thread has to end before they are
  // destroyed.
  m_thread.Stop();
  if (g_archive == this) g_archive = nullptr;
}

void ArchiveWin32::Init() { m_titleDataDir = SlashPath(ResolveFilePath("/data/engine") + "/SaveGameIcons/"); }

void ArchiveWin32::WaitForOperation() { m_thread.Stop(); }

// The refusal text is a format with one %s, filled with the name of the operation still running. A
// refused request changes neither that operation's code nor its status.
bool ArchiveWin32::Begin(int32_t operation, const char* refusal) {
  if (!IsReadyForNewOperation()) {
    FormLogLine(refusal, GetArchiveOperationName(GetOperation()));
    return false;
  }
  m_operation.store(operation, std::memory_order_relaxed);
  return true;
}

void ArchiveWin32::StartThread(void (ArchiveWin32::*routine)(ThreadStopFlag*)) {
  // The previous routine may have published its result, which lets a new request in, while its
  // thread is still returning. Stop waits for it before the thread object is used again.
  m_thread.Stop();
  // Without a thread no routine would ever end the operation, and the busy status would refuse all
  // later requests.
  if (!m_thread.Start(this, routine)) SetResult(kArchiveFailed, kArchiveFailNoFile);
}

void ArchiveWin32::NotifyRoutineStart() {
  if (m_observer) m_observer->OnRoutineStart(GetOperation());
}

void ArchiveWin32::RequestSave(const vec<uint32_t>& data, const char* name, const char* description) {
  if (!Begin(kArchiveSaving,
             "[archive] CLIENT ERROR: Archive SAVE failed: Save called before the currently running operation has "
             "finished: %s!\n")) {
    return;
  }
  // Ends at once, without a thread. Begin has already stored the saving code, so the failure shows
  // up under this operation.
  if (data.Count() == 0) {
    SetResult(kArchiveFailed, kArchiveFailNoData);
    return;
  }
  // Busy must be set before the thread starts: set afterwards, it could overwrite the result of a
  // routine that had already ended.
  SetResult(kArchiveBusy, kArchiveFailNone);
  Request().saveName = name ? name : "";
  Request().description = description ? description : "";
  m_saveData = data;
  StartThread(&ArchiveWin32::SaveRoutine);
}

void ArchiveWin32::RequestLoad(const char* name) {
  if (!Begin(kArchiveLoading, "[archive] ERROR: Archive LOAD failed: Archive already has the running operation: %s!\n")) {
    return;
  }
  SetResult(kArchiveBusy, kArchiveFailNone);
  Request().saveName = name ? name : "";
  StartThread(&ArchiveWin32::LoadRoutine);
}

// No thread is involved, so the final status is there when this returns. A missing file and a
// failed removal give the same fail code.
void ArchiveWin32::RequestDelete(const char* name) {
  if (!Begin(kArchiveDeleting,
             "[archive] ERROR: Archive DELETE failed: Archive already has the running operation: %s!\n")) {
    return;
  }
  SetResult(kArchiveBusy, kArchiveFailNone);
  Request().saveName = name ? name : "";
  const Str path = GetSaveFilePath(Request().saveName.CStr());
  if (FileExists(path.CStr()) && RemoveFile(path.CStr())) {
    SetResult(kArchiveFinished, kArchiveFailNone);
  } else {
    SetResult(kArchiveFailed, kArchiveFailNoFile);
  }
}

void ArchiveWin32::RequestSaveDataList(const char* prefix) {
  if (!Begin(kArchiveGetSaveDataList,
             "[archive] ERROR: Archive REQUEST_SAVE_GAME_LIST failed: Archive already has the running operation: "
             "%s!\n")) {
    return;
  }
  SetResult(kArchiveBusy, kArchiveFailNone);
  Request().prefix = prefix ? prefix : "";
  StartThread(&ArchiveWin32::ListRoutine);
}

// Takes no lock, so call it only once the status shows that the list operation has ended.
void ArchiveWin32::GetSaveDataList(vec<SaveListEntry>& out) { out = Request().saveList; }

// The header, then the data in pieces; false when any byte did not reach the
// file.
bool ArchiveWin32::WriteSaveFile(const char* path) {
  FileBuffer file(path, kFileWrite | kFileBinary | kFileReportWriteFailure);
  if (!file.IsOpen()) return false;
  // An element takes 4 bytes; LoadRoutine divides the stored byte count by 4 to get the element
  // count back.
  const int64_t dataBytes = static_cast<int64_t>(m_saveData.Count()) * 4;
  if (!file.WriteCountedString(kMagic) || !file.WriteInt32(static_cast<int32_t>(kVersion)) ||
      !file.WriteCountedString(Request().description.CStr()) || !file.WriteInt32(static_cast<int32_t>(dataBytes))) {
    return false;
  }
  // Starts at the file position after the header, so the observer's totals include the header
  // bytes.
  int64_t written = file.Tell();
  if (m_observer) m_observer->OnSaveBytesWritten(written);
  const char* data = reinterpret_cast<const char*>(m_saveData.Data());
  // 150000 bytes go out as pieces of 65536, 65536 and 18928. A short write ends the save as
  // failed.
  for (int64_t done = 0; done < dataBytes;) {
    const int32_t piece =
        static_cast<int32_t>(dataBytes - done < kSaveWritePieceBytes ? dataBytes - done : kSaveWritePieceBytes);
    if (file.Write(data + done, piece) != piece) return false;
    done += piece;
    written += piece;
    if (m_observer) m_observer->OnSaveBytesWritten(written);
  }
  // Buffered bytes may fail only when they are flushed, and a true result here lets SaveRoutine
  // replace the good save.
  return file.Flush() && !file.HasError();
}

void ArchiveWin32::SaveRoutine(ThreadStopFlag*) {
  NotifyRoutineStart();
  // The save goes to a file beside the real one, which replaces the real one
  // only when every byte was written: a crash or a full disk never leaves a
  // half-written save in place of the last good one.
  const Str path = GetSaveFilePath(Request().saveName.CStr());
  // "slot1.vlm" becomes "slot1.vlm.partial", whose last extension is not "vlm", so ListRoutine
  // passes over one left behind by a crash.
  const Str partial = path + ".partial";
  if (WriteSaveFile(partial.CStr()) && ReplaceFileWith(partial.CStr(), path.CStr())) {
    SetResult(kArchiveFinished, kArchiveFailNone);
    return;
  }
  RemoveFile(partial.CStr());
  FormLogLine("[archive] ERROR: file save error : %s\n", path.CStr());
  SetResult(kArchiveFailed, kArchiveFailNoFile);
}

void ArchiveWin32::LoadRoutine(ThreadStopFlag*) {
  NotifyRoutineStart();
  // A refused file leaves no data behind, not the data of the load before.
  m_loadedData.Clear();
  const Str path = GetSaveFilePath(Request().saveName.CStr());
  FileBuffer file(path.CStr(), kFileRead | kFileBinary | kFileReportWriteFailure);
  if (!file.IsOpen()) {
    FormLogLine("[archive] ERROR: file load error : %s\n", path.CStr());
    SetResult(kArchiveFailed, kArchiveFailNoFile);
    return;
  }
  const SaveHeader header = ReadHeader(file);
  if (!header.magicOk || header.version != kVersion) {
    SetResult(kArchiveFailed, kArchiveFailBadHeader);
    return;
  }
  const uint32_t size = static_cast<uint32_t>(file.ReadInt32());
  // The comparison is made in 64 bits, so a corrupt count is refused before any memory is sized by
  // it: a stored -4 reads as 4294967292, a multiple of 4 but more than the file holds. A count of
  // 10 fails as 10 % 4 is 2; 12 gives 3 elements.
  const int64_t remaining = static_cast<int64_t>(file.GetSize()) - file.Tell();
  // The stated size must be whole elements that the file really holds.
  if (file.HasError() || size % 4 != 0 || static_cast<int64_t>(size) > remaining ||
      !m_loadedData.Resize(static_cast<int32_t>(size / 4))) {
    m_loadedData.Clear();
    SetResult(kArchiveFailed, kArchiveFailBadHeader);
    return;
  }
  // A count of 0 skips the read, since there is no element 0 to point at, and the load finishes
  // with empty data.
  if (size > 0 && file.Read(&m_loadedData[0], static_cast<int32_t>(size)) != static_cast<int32_t>(size)) {
    m_loadedData.Clear();
    SetResult(kArchiveFailed, kArchiveFailBadHeader);
    return;
  }
  SetResult(kArchiveFinished, kArchiveFailNone);
}

void ArchiveWin32::ListRoutine(ThreadStopFlag*) {
  NotifyRoutineStart();
  const Users* users = Users::GetInstance();
  const char* user = users ? users->GetSignedInUser().CStr() : "";
  const Str folder = GetUserFolderPath(user);
  FormLogLine("[archive] Get save data (CurrentSaveDir: %s)\n", GetUserFolder(user).CStr());
  vec<Str> names(kArchiveMemoryCategory, ALLOCATOR_DEFAULT);
  ListDirectory(folder.CStr(), names);
  // Runs backwards because Erase moves the later names down: those have been checked already, so
  // none is skipped.
  for (int32_t i = names.Count() - 1; i >= 0; --i) {
    const Str full = folder + names[i];
    if (DirectoryExists(full.CStr()) || !(PathExtension(names[i].CStr()) == "vlm")) names.Erase(i);
  }
  ArchiveRequest& request = Request();
  request.saveList.Clear();
  for (const Str& name : names) {
    const Str base = PathWithoutExtension(name.CStr());
    // The text may stand anywhere in the name, so "auto" selects both "autosave" and "myauto". An
    // empty one selects nothing.
    if (request.prefix.IsEmpty() || base.Find(request.prefix.CStr()) < 0) continue;
    FileBuffer file((folder + name).CStr(), kFileRead | kFileBinary | kFileReportWriteFailure);
    if (!file.IsOpen()) {
      SetResult(kArchiveFailed, kArchiveFailNoFile);
      return;
    }
    const SaveHeader header = ReadHeader(file);
    // One selected file with a bad magic ends the whole listing as failed; the entries collected
    // before it stay in the list.
    if (!header.magicOk) {
      FormLogLine("[archive] ERROR: file header invalid: %s\n", name.CStr());
      SetResult(kArchiveFailed, kArchiveFailBadHeader);
      return;
    }
    // A save of another version is listed without a display name.
    SaveListEntry entry;
    entry.name = base;
    if (header.version == kVersion) entry.displayName = header.description;
    request.saveList.PushBack(entry);
  }
  SetResult(kArchiveFinished, kArchiveFailNone);
}

Users::Users() : m_changed(false) {
  if (g_users == nullptr) g_users = this;
}

Users* Users::GetInstance() { return g_users; }

void Users::Init() {
  m_userName = "";
  m_changed = false;
}

Str Users::GetControllerName(int32_t index) const {
  const GameController* controller = GameController::GetController(index);
  return controller ? controller->GetName() : Str();
}

// Reading clears the flag, so one caller sees each change, and two changes between calls are
// reported once.
bool Users::HasSignedInUserChanged() {
  const bool changed = m_changed;
  m_changed = false;
  return changed;
}

// A user exists by having a folder; there is no other record. The signed-in user stays as it is.
bool Users::AddUser(const char* name) { return CreateDirectoryTree(GetUserFolderPath(name).CStr(), true); }

// Deletes the files directly in the folder, then the folder itself. Only the last step decides the
// result; subfolders are logged and left.
bool Users::RemoveUser(const char* name) {
  const Str folder = GetUserFolderPath(name);
  vec<Str> entries(kArchiveMemoryCategory, ALLOCATOR_DEFAULT);
  ListDirectory(folder.CStr(), entries);
  for (const Str& entry : entries) {
    if (entry == "." || entry == "..") continue;
    const Str full = folder + entry;
    if (DirectoryExists(full.CStr())) {
      FormLogLine("[archive] RemoveUser(): skip folder: %s (we are only deleting files)\n", entry.CStr());
      continue;
    }
    RemoveFile(full.CStr());
  }
  return RemoveDirectoryPath(folder.CStr());
}

// Appends to out without clearing it, so pass an empty list to get just the users.
void Users::GetListOfUsers(vec<Str>& out) const {
  const Str folder = GetUserFolderPath("");
  vec<Str> entries(kArchiveMemoryCategory, ALLOCATOR_DEFAULT);
  ListDirectory(folder.CStr(), entries);
  for (const Str& entry : entries) {
    if (entry == "." || entry == "..") continue;
    if (DirectoryExists((folder + entry).CStr())) out.PushBack(entry);
  }
}

bool Users::UserExists(const char* name) const {
  // The empty name stands for no selected user and needs no folder, which lets SetSignedInUser go
  // back to it.
  if (name == nullptr || name[0] == '\0') return true;
  vec<Str> users(kArchiveMemoryCategory, ALLOCATOR_DEFAULT);
  GetListOfUsers(users);
  for (const Str& user : users) {
    if (std::strcmp(user.CStr(), name) == 0) return true;
  }
  return false;
}

void Users::SetSignedInUser(const char* name) {
  if (!UserExists(name)) {
    FormWarning("Users", "UsersWin32::SetSignedInUser('userName'): userName '%s' does not exist!", name ? name : "");
    return;
  }
  // Setting the same user again must not raise the changed flag.
  if (m_userName == (name ? name : "")) return;
  m_userName = name ? name : "";
  m_changed = true;
}

// The constructors register the objects in g_archive and g_users, so the results of new are not
// kept, and a second call creates nothing.
void CreateArchiveServices() {
  if (g_archive == nullptr) {
    void* block = TrackedNew(sizeof(ArchiveWin32), kArchiveMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
    new (block) ArchiveWin32();
  }
  if (g_users == nullptr) {
    void* block = TrackedNew(sizeof(UsersWin32), kArchiveMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
    new (block) UsersWin32();
  }
}

void DestroyArchiveServices() {
  // The archive goes first: its destructor waits for a running routine, which may still ask the
  // user service for the signed-in user.
  delete g_archive;
  g_archive = nullptr;
  Users* users = g_users;
  // Users has no destructor code that clears the pointer, so it is cleared here, before the object
  // goes.
  g_users = nullptr;
  delete users;
}
