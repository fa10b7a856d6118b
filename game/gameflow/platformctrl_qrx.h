#pragma once
// PlatformCtrl: the game's one user of the platform node's archive and user
// services. It keeps a save slot per save type, turns the game-state
// control's save and load requests into serialisations of the slot's state
// node and archive requests, and reports their completion back. Beside it:
// SaveDeviceX360Ctrl (choosing the storage device), SignedInUserChangeX360Ctrl
// (the warning and restart after a profile change), PlatformSpecific (nodes
// of one platform kind) and the editor button SaveFragment. Their exposed
// properties and messages, for the scripts that talk to them.
#include "game/common/platformnodemessages.h"
#include "game/gamemodules.h"

struct PlatformCtrl : ScriptModule<PlatformCtrl> {};
struct SaveDeviceX360Ctrl : ScriptModule<SaveDeviceX360Ctrl> {};
struct SignedInUserChangeX360Ctrl : ScriptModule<SignedInUserChangeX360Ctrl> {};
struct PlatformSpecific : ScriptModule<PlatformSpecific> {};
struct SaveFragment : ScriptModule<SaveFragment> {};

// A save slot: the state node serialised for a save type, its file and
// display names and the text slot that holds the localised display name.
struct SaveNode : ScriptStruct<SaveNode> {
  static constexpr const char* kTypeName = "SaveNode";
  SCRIPT_FIELD(EntityRef, eSaveNode);
  SCRIPT_FIELD(ScriptText, sFileName);
  SCRIPT_FIELD(ScriptText, sDisplayName);
  SCRIPT_FIELD(EntityRef, eDisplayNameTextSlot);
  SCRIPT_FIELD(int32_t, iDisplayNameTextSlotIndex);
};

namespace platformctrl {

// The public properties (0-3) and what the sample and tests read of the
// private ones.
extern const PlatformCtrl::Property<int32_t> kLastSaveType;         // 0 m_ilastsavetype, -1 none
extern const PlatformCtrl::Property<bool> kOutOfMemory;             // 1 m_toutofmemory
extern const PlatformCtrl::Property<bool> kProgressSaveAllowed;     // 2 m_tprogresssaveallowed
extern const PlatformCtrl::Property<int32_t> kLoadedSaveDeviceId;   // 3 m_iloadedsavedeviceid, -1 none
extern const PlatformCtrl::Property<ScriptList<SaveNode>> kSaveNodeList;  // 5 _esavenodelist, by save type
extern const PlatformCtrl::Property<int32_t> kCurrentOperation;     // 10 _icurrentoperation (OPERATION)

// OPERATION, registered by PlatformCtrl.
const int32_t kOperationInactive = 0;
const int32_t kOperationSaving = 1;
const int32_t kOperationLoading = 2;
const int32_t kOperationDeleting = 3;

// Save types (SAVETYPE).
const int32_t kSaveTypeSettings = 0;
const int32_t kSaveTypeLevelProgress = 1;

// The platform node's ARCHIVE_OPERATION and ARCHIVE_FAILCODE.
const int32_t kArchiveNone = 0;
const int32_t kArchiveLoading = 1;
const int32_t kArchiveSaving = 2;
const int32_t kArchiveDeleting = 3;
const int32_t kArchiveGetSaveDataList = 4;

// Text indices of the display names in the display-name text slot.
const int32_t kSettingsDisplayNameText = 222;
const int32_t kProgressDisplayNameText = 223;

// Requests of the game-state control.
constexpr ScriptMessage<bool()> kIsLoading{"command_is_loading:truth"};
constexpr ScriptMessage<bool()> kIsSaving{"command_is_saving:truth"};
constexpr ScriptMessage<void(int32_t)> kRequestSave{"command_request_save(saveType:integer)"};
constexpr ScriptMessage<void(int32_t)> kRequestLoad{"command_request_load(saveType:integer)"};
constexpr ScriptMessage<void(int32_t)> kRequestDelete{"command_request_delete(saveType:integer)"};
constexpr ScriptMessage<int32_t(int32_t)> kGetByteSize{"command_get_bytesize(saveType:integer):integer"};
constexpr ScriptMessage<int32_t()> kGetTotalSaveDataByteSize{"command_get_total_savedata_bytesize:integer"};
constexpr ScriptMessage<void(int32_t)> kSetCurrentSaveDeviceId{"command_set_current_save_device_id(id:integer)"};
constexpr ScriptMessage<void(int32_t)> kChooseSignedInUser{"command_choose_signed_in_user(iGamePad:integer)"};
constexpr ScriptMessage<bool()> kHasChosenUserBecomeInvalid{"command_has_chosen_user_become_invalid:truth"};
// The platform node's callbacks.
using platformnode::kRequestFinished;
using platformnode::kConsoleUIChanged;
using platformnode::kSaveDeviceHasChanged;
using platformnode::kSignedInUserHasChanged;
using platformnode::kFailNotSet;
using platformnode::kFailNotEnoughMemory;
using platformnode::kFailFileOrDiscCorrupt;
using platformnode::kFailFileNotFound;
using platformnode::kFailUserCancelled;
using platformnode::kFailDataInvalid;
using platformnode::kFailNoData;
using platformnode::kFailAccessError;
using platformnode::kFailDeviceNotConnected;
using platformnode::kFailNoUserSignedIn;
using platformnode::kFailUnnamedFailure;
constexpr ScriptMessage<void()> kSignInHasChanged{"SignInHasChanged"};
// Editor buttons.
constexpr ScriptMessage<void()> kConsoleUIOn{"ConsoleUIOn"};
constexpr ScriptMessage<void()> kConsoleUIOff{"ConsoleUIOff"};
constexpr ScriptMessage<void()> kButtonDebug{"button_debug"};

// The warning window's answer to a listener (state-local handlers here).
constexpr ScriptMessage<void(int32_t, bool)> kWarningClosed{"command_warning_closed(iWarningId:integer,tAccept:truth)"};

// WARNINGS shown by these controls.
const int32_t kWarningNoDevice = 1;
const int32_t kWarningChangedProfile = 3;
const int32_t kWarningStorageDeviceDisconnected = 7;
const int32_t kWarningSaveDataMayBeOverwritten = 11;

}  // namespace platformctrl

namespace savedevicex360ctrl {
extern const SaveDeviceX360Ctrl::Property<bool> kPlayWithoutSaving;  // 0 m_tplaywithoutsaving
constexpr ScriptMessage<void(bool)> kShowDeviceSelector{"command_show_device_selector(tForceShowUI:truth)"};
constexpr ScriptMessage<bool()> kIsShowingDeviceSelector{"command_is_showing_device_selector:truth"};
constexpr ScriptMessage<bool()> kHasPlayerChosenToPlayWithoutSaving{
    "command_has_player_chosen_to_play_without_saving:truth"};
}  // namespace savedevicex360ctrl

namespace signedinuserchangex360ctrl {
constexpr ScriptMessage<void()> kSignedInUserChanged{"command_signedin_user_changed"};
}  // namespace signedinuserchangex360ctrl

namespace platformspecific {
extern const PlatformSpecific::Property<int32_t> kPlatform;  // 0 m_iplatform, -1 every platform
}  // namespace platformspecific

namespace savefragment {
constexpr ScriptMessage<void()> kSaveFragment{"command_save_fragment"};
}  // namespace savefragment
