/*
 * Passes each archive and user call on to its service and substitutes a fixed neutral answer when
 * the service is null. Queries then report 0, false, -1 or an empty string, while requests without
 * a return value are dropped silently, so a caller cannot learn from them that nothing happened.
 * PlatformNode::Update polls several of these queries, and their neutral answers keep it from
 * sending change messages. Achievements and gamer preferences have no service to ask: their
 * functions here return constants, most of them after writing a log line.
 */
#include "kernel/scenegraph/input/platformfacade.h"

#include "libs/adapter/gamecontroller.h"
#include "libs/adapter/win32/archive_win32.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/toolbox/log.h"

namespace {

// The one-line forms below call this twice, once to test and once to use, so the instance has to
// stay in place for the length of an expression.
Archive* FacadeArchive() { return Archive::GetInstance(); }
Users* FacadeUsers() { return Users::GetInstance(); }

void LogPreferencesAbsent() { LogPrintf("GamerPreferences are not initialized!\n"); }

}  // namespace

int32_t PlatformFacade::GetOperation() { return FacadeArchive() ? FacadeArchive()->GetOperation() : kArchiveNone; }
int32_t PlatformFacade::GetStatus() { return FacadeArchive() ? FacadeArchive()->GetStatus() : kArchiveStatusNone; }
// PlatformNode also reports 0 for a request that finished without failure, so 0 alone does not
// tell success from a missing archive.
int32_t PlatformFacade::GetLastFailCode() { return FacadeArchive() ? FacadeArchive()->GetLastFailCode() : 0; }
// Without an archive this stays false, so a caller that waits for readiness never starts a request
// that would be dropped.
bool PlatformFacade::IsReadyForNewOperation() { return FacadeArchive() && FacadeArchive()->IsReadyForNewOperation(); }

// Without an archive the data is not saved and no fail code is produced.
void PlatformFacade::RequestSave(const vec<uint32_t>& data, const char* fileName, const char* displayName) {
  if (Archive* archive = FacadeArchive()) archive->RequestSave(data, fileName, displayName);
}
void PlatformFacade::RequestLoad(const char* fileName) {
  if (Archive* archive = FacadeArchive()) archive->RequestLoad(fileName);
}
// Points at the archive's own list, not at a copy, so the caller must not free it. Null means no
// archive, which differs from an empty list.
const vec<uint32_t>* PlatformFacade::GetLoadData() { return FacadeArchive() ? &FacadeArchive()->GetLoadData() : nullptr; }
void PlatformFacade::RequestDelete(const char* fileName) {
  if (Archive* archive = FacadeArchive()) archive->RequestDelete(fileName);
}
bool PlatformFacade::IsLastLoadOwnedBySignedInUser() {
  return FacadeArchive() && FacadeArchive()->IsLastLoadOwnedBySignedInUser();
}
bool PlatformFacade::ShowDeleteFromListUI() { return FacadeArchive() && FacadeArchive()->ShowDeleteFromListUI(); }
void PlatformFacade::RequestSaveDataList(const char* prefix) {
  if (Archive* archive = FacadeArchive()) archive->RequestSaveDataList(prefix);
}
// Without an archive, out is left exactly as it was passed in, so hand in an empty list if old
// entries must not show through.
void PlatformFacade::GetSaveDataList(vec<SaveListEntry>& out) {
  if (Archive* archive = FacadeArchive()) archive->GetSaveDataList(out);
}
// False covers both a missing archive and an archive that answered false; the caller cannot tell
// them apart.
bool PlatformFacade::ShowDeviceSelectorUI(int32_t requestedBytes, bool force) {
  return FacadeArchive() && FacadeArchive()->ShowDeviceSelectorUI(requestedBytes, force);
}
bool PlatformFacade::IsDeviceSelectorUIActive() { return FacadeArchive() && FacadeArchive()->IsDeviceSelectorUIActive(); }
bool PlatformFacade::IsDeviceSet() { return FacadeArchive() && FacadeArchive()->IsDeviceSet(); }
// Uses -1 for a missing archive, so that the answer cannot be confused with an id of 0.
int32_t PlatformFacade::GetCurrentSaveDeviceID() {
  return FacadeArchive() ? FacadeArchive()->GetCurrentSaveDeviceID() : -1;
}
bool PlatformFacade::IsSaveDeviceConnected(int32_t deviceId) {
  return FacadeArchive() && FacadeArchive()->IsSaveDeviceConnected(deviceId);
}
bool PlatformFacade::SaveDeviceHasChanged() { return FacadeArchive() && FacadeArchive()->SaveDeviceHasChanged(); }
int32_t PlatformFacade::GetNumAvailableDevices() { return FacadeArchive() ? FacadeArchive()->GetNumAvailableDevices() : 0; }
// Without an archive the payload size comes back unchanged, 4096 for 4096, so a space calculation
// still counts the data itself instead of 0.
int32_t PlatformFacade::GetTotalSaveGameSize(int32_t dataBytes) {
  return FacadeArchive() ? FacadeArchive()->GetTotalSaveGameSize(dataBytes) : dataBytes;
}
int32_t PlatformFacade::GetAvailableMemory() { return FacadeArchive() ? FacadeArchive()->GetAvailableMemory() : 0; }
void PlatformFacade::SetTitle(const char* title) {
  if (Archive* archive = FacadeArchive()) archive->SetTitle(title);
}
// An empty string stands for the missing archive here and in the two getters below, so callers
// need no null check.
Str PlatformFacade::GetTitle() { return FacadeArchive() ? Str(FacadeArchive()->GetTitle()) : Str(); }
void PlatformFacade::SetTitleIcon(const char* fileName) {
  if (Archive* archive = FacadeArchive()) archive->SetTitleIcon(fileName);
}
Str PlatformFacade::GetTitleIcon() { return FacadeArchive() ? Str(FacadeArchive()->GetTitleIcon()) : Str(); }
Str PlatformFacade::GetTitleDataDir() { return FacadeArchive() ? Str(FacadeArchive()->GetTitleDataDir()) : Str(); }

Str PlatformFacade::GetSignedInUser() { return FacadeUsers() ? Str(FacadeUsers()->GetSignedInUser()) : Str(); }
// False without the users service, so PlatformNode::Update sends no message. This and
// SignInHasChanged are separate questions, and each has its own message there.
bool PlatformFacade::SignedInUserHasChanged() { return FacadeUsers() && FacadeUsers()->HasSignedInUserChanged(); }
bool PlatformFacade::SignInHasChanged() { return FacadeUsers() && FacadeUsers()->SignInHasChanged(); }
bool PlatformFacade::ShowSignInUI() { return FacadeUsers() && FacadeUsers()->ShowSignInUI(); }
bool PlatformFacade::IsUserOnline(int32_t controller) { return FacadeUsers() && FacadeUsers()->IsUserOnline(controller); }
bool PlatformFacade::IsUserSignedIn(int32_t controller) {
  return FacadeUsers() && FacadeUsers()->IsUserSignedIn(controller);
}
int32_t PlatformFacade::GetNumberOfSignedInUsers() {
  return FacadeUsers() ? FacadeUsers()->GetNumberOfSignedInUsers() : 0;
}
void PlatformFacade::SetSignInParameters(bool requireOnlineUsers, int32_t paneCount) {
  if (Users* users = FacadeUsers()) users->SetSignInParameters(requireOnlineUsers, paneCount);
}
bool PlatformFacade::ChooseSignedInUser(int32_t controller) {
  return FacadeUsers() && FacadeUsers()->ChooseSignedInUser(controller);
}
bool PlatformFacade::AddUser(const char* name) { return FacadeUsers() && FacadeUsers()->AddUser(name); }
bool PlatformFacade::RemoveUser(const char* name) { return FacadeUsers() && FacadeUsers()->RemoveUser(name); }
// As with the save list, out is not cleared when the service is missing.
void PlatformFacade::GetListOfUsers(vec<Str>& out) {
  if (Users* users = FacadeUsers()) users->GetListOfUsers(out);
}
void PlatformFacade::SetSignedInUser(const char* name) {
  if (Users* users = FacadeUsers()) users->SetSignedInUser(name);
}
bool PlatformFacade::IsKnownUser(const char* name) { return FacadeUsers() && FacadeUsers()->IsKnownUser(name); }
// A missing users service refuses every privilege instead of granting it.
bool PlatformFacade::CheckPrivilege(int32_t controller, int32_t privilege) {
  return FacadeUsers() && FacadeUsers()->CheckPrivilege(controller, privilege);
}
Str PlatformFacade::GetControllerName(int32_t controller) {
  // Valid indices run from 0 to the controller count minus 1: with four controllers, 3 is passed
  // on and 4 gives an empty string. The index is checked before the users service is asked.
  if (controller < 0 || controller >= GameController::GetControllerCount() || !FacadeUsers()) return Str();
  return FacadeUsers()->GetControllerName(controller);
}
bool PlatformFacade::SetPresenceContext(int32_t contextId, int32_t value, int32_t controller) {
  return FacadeUsers() && FacadeUsers()->SetPresenceContext(contextId, value, controller);
}
bool PlatformFacade::UpdatePresenceContext(int32_t contextId, int32_t controller) {
  return FacadeUsers() && FacadeUsers()->UpdatePresenceContext(contextId, controller);
}
bool PlatformFacade::SetPresenceProperty(int32_t propertyId, int32_t value, int32_t controller) {
  return FacadeUsers() && FacadeUsers()->SetPresenceProperty(propertyId, value, controller);
}
bool PlatformFacade::AwardGamerPicture(int32_t imageId) {
  return FacadeUsers() && FacadeUsers()->AwardGamerPicture(imageId);
}

// A missing platform object counts as an active window. PlatformNode::Update compares this answer
// with the one from its previous pass to detect a change.
bool PlatformFacade::IsConsoleUIActive() {
  const PlatformWin32* platform = PlatformWin32::GetInstance();
  return platform && platform->IsInactive();
}

// Both outputs are written without a null check, so both pointers must be valid. The zeros matter
// because PlatformNode::Update ignores the return value and looks only at failCode, where 0 means
// that no listener is called.
bool PlatformFacade::TakeAchievementResult(int32_t* failCode, int32_t* achievementId) {
  *failCode = 0;
  *achievementId = 0;
  return false;
}

// The id is unnamed because it is not used: nothing is stored, and IsAchievementEarned keeps
// answering false afterwards.
void PlatformFacade::SetAchievementEarned(int32_t) { LogPrintf("Achievements are not initialized!\n"); }

bool PlatformFacade::IsAchievementEarned(int32_t) {
  LogPrintf("Achievements are not initialized!\n");
  return false;
}

// The comma operator logs first and then yields the constant on its right. Each call logs again,
// so polling these getters every frame would fill the log. The constants must stay in step with
// the list in the header.
int32_t PlatformFacade::GetDifficultySetting() { return LogPreferencesAbsent(), 3; }
int32_t PlatformFacade::GetControllerSensitivity() { return LogPreferencesAbsent(), 3; }
int32_t PlatformFacade::GetAutoAimSetting() { return LogPreferencesAbsent(), 2; }
int32_t PlatformFacade::GetAutoCenterSetting() { return LogPreferencesAbsent(), 2; }
int32_t PlatformFacade::GetMovementControlSetting() { return LogPreferencesAbsent(), 2; }
bool PlatformFacade::GetYAxisInverseEnabled() { return LogPreferencesAbsent(), false; }
bool PlatformFacade::GetControllerVibrationEnabled() { return LogPreferencesAbsent(), false; }
int32_t PlatformFacade::GetEnterButtonAssignment() { return LogPreferencesAbsent(), 10; }
