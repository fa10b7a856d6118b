#pragma once
// Saved games: per-user .vlm files under /SaveData/<user>/. The archive
// service saves, loads and deletes one save at a time and lists the saves of
// the signed-in user; save, load and list run on a thread of their own while
// the game polls the status. The user service keeps the signed-in user and
// manages the user folders.
#include <atomic>
#include <cstdint>

#include "libs/multithreading/thread.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

enum ArchiveOperation {
  kArchiveNone = 0,
  kArchiveLoading = 1,
  kArchiveSaving = 2,
  kArchiveDeleting = 3,
  kArchiveGetSaveDataList = 4,
  kArchiveOperationCount = 5
};

enum ArchiveStatus { kArchiveStatusNone = 0, kArchiveBusy = 1, kArchiveFinished = 2, kArchiveFailed = 3 };

// Fail codes kept with the failed status.
enum ArchiveFailCode {
  kArchiveFailNone = 0,
  kArchiveFailBadHeader = 2,   // not a save file, or a version this build cannot read
  kArchiveFailNoFile = 3,      // could not be opened, created or found
  kArchiveFailNoData = 5       // nothing to save
};

struct SaveListEntry {
  Str name;         // file name without extension
  Str displayName;  // the description stored in the file
};

class Archive {
public:
  virtual ~Archive() {}
  virtual void Init() = 0;
  virtual void Update() {}
  int32_t GetOperation() const { return m_operation.load(std::memory_order_relaxed); }
  // Once this reads finished or failed, the fail code, the loaded data and
  // the save list of that operation are there to read.
  int32_t GetStatus() const { return m_status.load(std::memory_order_acquire); }
  int32_t GetLastFailCode() const { return m_failCode.load(std::memory_order_relaxed); }
  virtual void RequestSave(const vec<uint32_t>& data, const char* name, const char* description) = 0;
  virtual void RequestLoad(const char* name) = 0;
  const vec<uint32_t>& GetLoadData() const { return m_loadedData; }
  virtual void RequestDelete(const char* name) = 0;
  virtual void RequestSaveDataList(const char* prefix) = 0;
  virtual void GetSaveDataList(vec<SaveListEntry>& out) = 0;
  // Free bytes of the project directory's volume, at most 2147483647.
  int32_t GetAvailableMemory() const;
  void SetTitle(const char* title) { m_title = title; }
  const Str& GetTitle() const;
  void SetTitleIcon(const char* fileName);
  const Str& GetTitleIcon() const;
  int32_t GetTitleIconSize() const { return m_titleIconSize; }
  const Str& GetTitleDataDir() const;

  bool IsReadyForNewOperation() const { return !(GetStatus() == kArchiveBusy && GetOperation() != kArchiveNone); }

  // Save devices and the platform's own interfaces.
  virtual bool IsLastLoadOwnedBySignedInUser() const = 0;
  virtual bool ShowDeleteFromListUI() = 0;
  virtual bool ShowDeviceSelectorUI(int32_t requestedBytes, bool force) = 0;
  virtual bool IsDeviceSelectorUIActive() const = 0;
  virtual bool IsDeviceSet() const = 0;
  virtual int32_t GetCurrentSaveDeviceID() const = 0;
  virtual bool IsSaveDeviceConnected(int32_t deviceId) const = 0;
  virtual bool SaveDeviceHasChanged() = 0;
  virtual int32_t GetNumAvailableDevices() const = 0;
  // The bytes a save of dataBytes takes on the device.
  virtual int32_t GetTotalSaveGameSize(int32_t dataBytes) const = 0;

  static Archive* GetInstance();

protected:
  Archive();

  // Ends an operation: the fail code first, then the status that publishes
  // it (and whatever the routine wrote) to the thread that polls.
  void SetResult(int32_t status, int32_t failCode);

  vec<uint32_t> m_saveData;
  vec<uint32_t> m_loadedData;
  // Set by the requesting (main) thread only.
  std::atomic<int32_t> m_operation;
  // Written by the operation thread when it ends, read by the main thread.
  std::atomic<int32_t> m_status;
  std::atomic<int32_t> m_failCode;
  Str m_title;
  Str m_titleIcon;
  int32_t m_titleIconSize;
  Str m_titleDataDir;
};

// Sees the operation thread at work (tests hold an operation or stop a save
// part-way with it). Both calls come on the operation thread.
class ArchiveOperationObserver {
public:
  virtual ~ArchiveOperationObserver() {}
  // Before the routine of operation touches any file.
  virtual void OnRoutineStart(int32_t operation) { (void)operation; }
  // After each piece of a save was handed to the file; bytes counts every
  // byte handed over so far.
  virtual void OnSaveBytesWritten(int64_t bytes) { (void)bytes; }
};

class ArchiveWin32 : public Archive {
public:
  ArchiveWin32();
  ~ArchiveWin32() override;
  void Init() override;
  void RequestSave(const vec<uint32_t>& data, const char* name, const char* description) override;
  void RequestLoad(const char* name) override;
  void RequestDelete(const char* name) override;
  void RequestSaveDataList(const char* prefix) override;
  void GetSaveDataList(vec<SaveListEntry>& out) override;
  // A PC has one save device, always there, and no interfaces of its own
  // for choosing or deleting saves.
  bool IsLastLoadOwnedBySignedInUser() const override { return true; }
  bool ShowDeleteFromListUI() override { return false; }
  bool ShowDeviceSelectorUI(int32_t, bool) override { return false; }
  bool IsDeviceSelectorUIActive() const override { return false; }
  bool IsDeviceSet() const override { return true; }
  int32_t GetCurrentSaveDeviceID() const override { return -1; }
  bool IsSaveDeviceConnected(int32_t) const override { return true; }
  bool SaveDeviceHasChanged() override { return false; }
  int32_t GetNumAvailableDevices() const override { return 1; }
  int32_t GetTotalSaveGameSize(int32_t dataBytes) const override { return dataBytes; }
  // Waits until the running operation's thread has ended.
  void WaitForOperation();
  // Null: none. Set it while no operation runs.
  void SetOperationObserver(ArchiveOperationObserver* observer) { m_observer = observer; }

private:
  void SaveRoutine(ThreadStopFlag* stop);
  void LoadRoutine(ThreadStopFlag* stop);
  void ListRoutine(ThreadStopFlag* stop);
  bool Begin(int32_t operation, const char* refusal);
  void StartThread(void (ArchiveWin32::*routine)(ThreadStopFlag*));
  void NotifyRoutineStart();
  bool WriteSaveFile(const char* path);

  Thread<ArchiveWin32> m_thread;
  ArchiveOperationObserver* m_observer;
};

class Users {
public:
  virtual ~Users() {}
  void Init();
  const Str& GetSignedInUser() const { return m_userName; }
  // The name of game controller index (empty past the controller count).
  Str GetControllerName(int32_t index) const;
  // Returns the changed flag and clears it.
  bool HasSignedInUserChanged();
  bool AddUser(const char* name);
  bool RemoveUser(const char* name);
  void GetListOfUsers(vec<Str>& out) const;
  void SetSignedInUser(const char* name);
  bool UserExists(const char* name) const;
  // True for the empty name or a name in the user list.
  bool IsKnownUser(const char* name) const { return UserExists(name); }

  // Sign-in, presence and privileges: one local user, always signed in,
  // never online.
  virtual bool SignInHasChanged() { return false; }
  virtual bool ShowSignInUI() { return false; }
  virtual bool IsUserOnline(int32_t controller) const { return (void)controller, false; }
  virtual bool IsUserSignedIn(int32_t controller) const { return (void)controller, true; }
  virtual int32_t GetNumberOfSignedInUsers() const { return 1; }
  virtual void SetSignInParameters(bool requireOnlineUsers, int32_t paneCount) { (void)requireOnlineUsers, (void)paneCount; }
  virtual bool ChooseSignedInUser(int32_t controller) { return (void)controller, true; }
  virtual bool CheckPrivilege(int32_t controller, int32_t privilege) const {
    return (void)controller, (void)privilege, false;
  }
  virtual bool SetPresenceContext(int32_t contextId, int32_t value, int32_t controller) {
    return (void)contextId, (void)value, (void)controller, false;
  }
  virtual bool UpdatePresenceContext(int32_t contextId, int32_t controller) {
    return (void)contextId, (void)controller, false;
  }
  virtual bool SetPresenceProperty(int32_t propertyId, int32_t value, int32_t controller) {
    return (void)propertyId, (void)value, (void)controller, false;
  }
  virtual bool AwardGamerPicture(int32_t imageId) { return (void)imageId, false; }

  static Users* GetInstance();

protected:
  Users();
  Str m_userName;
  bool m_changed;
};

class UsersWin32 : public Users {};

// The folder of user name as an engine path, "/SaveData/<name>/" with '/'
// separators: what the file functions take (they resolve it themselves).
Str GetUserFolderPath(const char* name);
// The same folder resolved to the host path it names (for showing it).
Str GetUserFolder(const char* name);
// The engine path of save name of the signed-in user.
Str GetSaveFilePath(const char* name);

// "NONE", "LOADING", "SAVING", "DELETING", "GET_SAVE_DATA_LIST",
// "NUM_OPERATIONS"; "OPERATION_NOT_KNOWN" otherwise.
const char* GetArchiveOperationName(int32_t code);

// Creates the archive and user services (registered as their singletons);
// the destroy call deletes both.
void CreateArchiveServices();
void DestroyArchiveServices();
