#pragma once
// The one object through which the platform node reaches the platform's
// services: the save archive, the users, the window, and the achievements
// and gamer-preferences services. It keeps nothing: every call fetches the
// service's instance at the time of the call. Achievements and gamer
// preferences do not exist on this platform; their operations answer as an
// absent service does.
#include <cstdint>

#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

struct SaveListEntry;

class PlatformFacade {
public:
  virtual ~PlatformFacade() {}

  // --- Archive (an absent archive answers inactive, 0, false, empty).
  virtual int32_t GetOperation();
  virtual int32_t GetStatus();
  virtual int32_t GetLastFailCode();
  virtual bool IsReadyForNewOperation();
  virtual void RequestSave(const vec<uint32_t>& data, const char* fileName, const char* displayName);
  virtual void RequestLoad(const char* fileName);
  // Null without an archive.
  virtual const vec<uint32_t>* GetLoadData();
  virtual void RequestDelete(const char* fileName);
  virtual bool IsLastLoadOwnedBySignedInUser();
  virtual bool ShowDeleteFromListUI();
  virtual void RequestSaveDataList(const char* prefix);
  virtual void GetSaveDataList(vec<SaveListEntry>& out);
  virtual bool ShowDeviceSelectorUI(int32_t requestedBytes, bool force);
  virtual bool IsDeviceSelectorUIActive();
  virtual bool IsDeviceSet();
  virtual int32_t GetCurrentSaveDeviceID();
  virtual bool IsSaveDeviceConnected(int32_t deviceId);
  virtual bool SaveDeviceHasChanged();
  virtual int32_t GetNumAvailableDevices();
  virtual int32_t GetTotalSaveGameSize(int32_t dataBytes);
  virtual int32_t GetAvailableMemory();
  virtual void SetTitle(const char* title);
  virtual Str GetTitle();
  virtual void SetTitleIcon(const char* fileName);
  virtual Str GetTitleIcon();
  virtual Str GetTitleDataDir();

  // --- Users.
  virtual Str GetSignedInUser();
  virtual bool SignedInUserHasChanged();
  virtual bool SignInHasChanged();
  virtual bool ShowSignInUI();
  virtual bool IsUserOnline(int32_t controller);
  virtual bool IsUserSignedIn(int32_t controller);
  virtual int32_t GetNumberOfSignedInUsers();
  virtual void SetSignInParameters(bool requireOnlineUsers, int32_t paneCount);
  virtual bool ChooseSignedInUser(int32_t controller);
  virtual bool AddUser(const char* name);
  virtual bool RemoveUser(const char* name);
  virtual void GetListOfUsers(vec<Str>& out);
  virtual void SetSignedInUser(const char* name);
  virtual bool IsKnownUser(const char* name);
  virtual bool CheckPrivilege(int32_t controller, int32_t privilege);
  // Empty for an index outside the controller list.
  virtual Str GetControllerName(int32_t controller);
  virtual bool SetPresenceContext(int32_t contextId, int32_t value, int32_t controller);
  virtual bool UpdatePresenceContext(int32_t contextId, int32_t controller);
  virtual bool SetPresenceProperty(int32_t propertyId, int32_t value, int32_t controller);
  virtual bool AwardGamerPicture(int32_t imageId);

  // --- Window: true while the window is not the active application.
  virtual bool IsConsoleUIActive();

  // --- Achievements and gamer preferences (absent here).
  bool IsAchievementsInitialized() const { return false; }
  void RefreshAchievements() {}
  bool ShowAchievementsUI() { return false; }
  bool HasAchievementResult() const { return false; }
  bool TakeAchievementResult(int32_t* failCode, int32_t* achievementId);
  void SetAchievementEarned(int32_t id);
  bool IsAchievementEarned(int32_t id);
  bool IsGamerPreferencesInitialized() const { return false; }
  void RefreshGamerPreferences() {}
  // The error values of absent preferences: 3, 3, 2, 2, 2, false, false, 10.
  int32_t GetDifficultySetting();
  int32_t GetControllerSensitivity();
  int32_t GetAutoAimSetting();
  int32_t GetAutoCenterSetting();
  int32_t GetMovementControlSetting();
  bool GetYAxisInverseEnabled();
  bool GetControllerVibrationEnabled();
  int32_t GetEnterButtonAssignment();
};
