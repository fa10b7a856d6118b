// PlatformCtrl: save slots per save type, their saves, loads and deletes
// through the platform node's archive, and the platform's user and overlay
// callbacks.
//
// One archive operation runs at a time: a save, load or delete asked for
// while another is in flight is refused (a refused load or delete is
// answered at once with ACCESS_ERROR, so that the game-state control's wait
// ends), and a completion whose operation is not the one in flight is
// dropped. Every completion carries the save type of its operation. The
// total save size is computed afresh on every request. The out-of-memory
// refusal ends with a successful save, a change of save device or a change
// of signed-in user.
#include "game/gameflow/platformctrl_qrx.h"

#include <string>

#include "game/common/platformnodemessages.h"
#include "game/common/stublibraries.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/settingsstate_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/menus/warningwindowctrl_qrx.h"

namespace platformctrl {

using SaveNodes = ScriptList<SaveNode>;
using Bytes = ScriptList<int32_t>;

// Save type of the operation started last, -1 before the first. The completion messages to the
// game-state control report it, so it must not change while an operation is in flight.
const PlatformCtrl::Property<int32_t> kLastSaveType{"m_ilastsavetype:integer", nullptr, nullptr, 3};
// Set when a save fails with kFailNotEnoughMemory; while it is true StateSave refuses saves of
// every type.
const PlatformCtrl::Property<bool> kOutOfMemory{"m_toutofmemory:truth", nullptr, nullptr, 3};
// Blocks level progress saves only; settings are still saved when it is false. A valid progress
// load sets it to whether the signed-in user owns the loaded data.
const PlatformCtrl::Property<bool> kProgressSaveAllowed{"m_tprogresssaveallowed:truth", nullptr, nullptr, 3};
const PlatformCtrl::Property<int32_t> kLoadedSaveDeviceId{"m_iloadedsavedeviceid:integer", nullptr, nullptr, 3};
// -1 means no user is chosen. On the X360 that counts as an invalid user and ends a save that is
// still waiting for the player.
const PlatformCtrl::Property<int32_t> kChosenGamepad{"_ichosengamepad:integer", nullptr, nullptr, 1};
// Indexed by save type and sized once in BuildSlots.
const PlatformCtrl::Property<SaveNodes> kSaveNodeList{"_esavenodelist:list(savenode)", nullptr, nullptr, 1};
const PlatformCtrl::Property<EntityRef> kGameStateCtrlRef{
    "_egamestatectrl:entity", nullptr, "control=entityref|caption=GameState Ctrl|category=GameStateCtrl", 1};
const PlatformCtrl::Property<EntityRef> kSaveDeviceCtrlRef{
    "_esavedevicex360ctrl:entity", nullptr, "control=entityref|caption=SaveDeviceX360Ctrl|category=GameStateCtrl", 1};
const PlatformCtrl::Property<EntityRef> kTextSlot{
    "_etextslot:entity", nullptr, "control=entityref|caption=Text Slot (display names)|category=GameStateCtrl", 1};
// One buffer serves both saves and loads, which works only because one archive operation runs at a
// time. Each use clears it first.
const PlatformCtrl::Property<Bytes> kSaveDataList{"_isavedatalist:list(integer)", nullptr, nullptr, 1};
// Acts as the lock on the archive: any value but kOperationInactive makes Busy refuse new
// requests. Every path that sets it must lead to a reset, or all later requests are refused.
const PlatformCtrl::Property<int32_t> kCurrentOperation{"_icurrentoperation:integer", nullptr, nullptr, 1};
const PlatformCtrl::Property<int32_t> kPendingSaves{"_ipendingsaves:integer", nullptr, nullptr, 1};
const PlatformCtrl::Property<int32_t> kTotalSaveDataByteSize{"_itotalsavedatabytesize:integer", nullptr, nullptr, 1};
const PlatformCtrl::Property<float> kOperationStartTime{"_noperationstarttime:number", nullptr, nullptr, 1};
const PlatformCtrl::Property<int32_t> kCurrentSaveDeviceId{"_icurrentsavedeviceid:integer", nullptr, nullptr, 1};
const PlatformCtrl::Property<bool> kDebugSigningOut{
    "_bdebugsigningout:truth", nullptr, "control=button|name=Debug Signing out|msg=button_debug|caption= ", 1};
// The two console buttons send the ConsoleUIOn and ConsoleUIOff messages, whose handlers go
// through the same path as a change of the real overlay.
const PlatformCtrl::Property<bool> kConsoleUIOnButton{
    "_bconsoleuion:truth", nullptr, "control=button|name=Console UI on|msg=ConsoleUIOn|caption=Console UI on", 1};
const PlatformCtrl::Property<bool> kConsoleUIOffButton{
    "_bconsoleuioff:truth", nullptr, "control=button|name=Console UI off|msg=ConsoleUIOff|caption=Console UI off", 1};

// Messages to the scene controls.
constexpr ScriptMessage<void(EntityRef)> kRequestPause{"command_request_pause(eRequester:entity)"};
constexpr ScriptMessage<void(EntityRef)> kUnrequestPause{"command_unrequest_pause(eRequester:entity)"};
constexpr ScriptMessage<bool()> kIsActivatingScene{"command_is_activating_scene:truth"};
constexpr ScriptMessage<void()> kShowIngameMenu{"command_show_ingame_menu"};
using warningwindow::kShowWarning;

const int32_t kGameModeNone = 0;
const int32_t kGameModeMainMenu = 4;

int32_t PlatformKind() { return Builtin(kGetPlatformIdBuiltin); }
EntityRef PlatformNodeEntity() { return BuiltinValueOf(kPlatformValue); }
template <typename C>
int32_t SaveTypeCount(C& c) {
  return c.PropertyOf(GameStateLib::GetLibraryEntity(), gamestatelib::kSaveTypeCount).Get();
}

// What the functions, the save state and the handlers share (c is the code's context).
template <typename C>
bool PlatformTruth(C& c, const ScriptMessage<bool()>& message) {
  bool answer = false;
  c.Ask(answer, PlatformNodeEntity(), message);
  return answer;
}
// Checks the library's count and the list's own size, because the list is sized at initialisation.
// Before BuildSlots has run the list is empty and every type is invalid; with two slots, types 0
// and 1 pass while -1 and 2 fail.
template <typename C>
bool ValidSaveType(C& c, int32_t saveType) {
  return saveType >= 0 && saveType < SaveTypeCount(c) && saveType < c.Property(kSaveNodeList).Size();
}
// Only the X360 can report an invalid user; on the other platforms a gamepad of -1 has no effect
// here.
template <typename C>
bool ChosenUserInvalid(C& c) {
  return c.Property(kChosenGamepad) == -1 && PlatformKind() == inputlib::kPlatformX360;
}
// The request text is used only in the log line. A true result means the caller must give up, and
// must answer the game-state control itself if that one waits for a completion.
template <typename C>
bool Busy(C& c, const char* request) {
  if (c.Property(kCurrentOperation) == kOperationInactive) return false;
  FormLogLine("[PlatformCtrl] %s refused, operation %d runs\n", request, c.Property(kCurrentOperation).Get());
  return true;
}

struct Functions : PlatformCtrl::Functions<Functions> {
  // An invalid save type gives a null entity instead of an index out of range.
  void GetSaveNode(ScriptReply<EntityRef> out, int32_t iSaveType) {
    out = ValidSaveType(*this, iSaveType) ? Property(kSaveNodeList)[iSaveType]->eSaveNode().Get() : EntityRef();
  }
  // Deliberately has no effect on the flow: the same fail code still reaches the game-state
  // control through the completion message.
  void UnhandledFailCode(ScriptText, int32_t) {}
  // Indexes the slot list without a check, so the caller must have validated the save type, as
  // StateSave does in Refused.
  void Save(int32_t saveType) {
    Property(kPendingSaves) += 1;
    HANDLER_SEND(PlatformNodeEntity(), platformnode::kRequestSave, Property(kSaveDataList).Get(),
                 Property(kSaveNodeList)[saveType]->sFileName().Get(),
                 Property(kSaveNodeList)[saveType]->sDisplayName().Get());
  }
  // The operation is over before the game-state control hears of it, so that
  // a request it makes at once is taken.
  void LoadingFinished(int32_t iFailCode) {
    // The device is recorded whatever the fail code, so a failed load changes
    // m_iloadedsavedeviceid too. It is -1 if the platform node gives no answer.
    int32_t device = -1;
    Ask(device, PlatformNodeEntity(), platformnode::kGetCurrentSaveDeviceId);
    Property(kCurrentOperation) = kOperationInactive;
    Property(kLoadedSaveDeviceId) = device;
    HANDLER_SEND(Property(kGameStateCtrlRef), gamestatectrl::kLoadingCompleted, iFailCode, Property(kLastSaveType).Get());
  }
  // Like LoadingFinished, it frees the lock before it reports, so that a save or load requested in
  // answer to the message is not refused as busy.
  void SavingFinished(int32_t iFailCode) {
    Property(kCurrentOperation) = kOperationInactive;
    Property(kPendingSaves) = 0;
    HANDLER_SEND(Property(kGameStateCtrlRef), gamestatectrl::kSavingCompleted, iFailCode, Property(kLastSaveType).Get());
  }
  void DeletingFinished(int32_t iFailCode) {
    Property(kCurrentOperation) = kOperationInactive;
    Property(kPendingSaves) = 0;
    HANDLER_SEND(Property(kGameStateCtrlRef), gamestatectrl::kDeletingCompleted, iFailCode,
                 Property(kLastSaveType).Get());
  }
};
constexpr ScriptFunctionRef<&Functions::GetSaveNode> kGetSaveNode{"GetSaveNode(iSaveType:integer):entity"};
constexpr ScriptFunctionRef<&Functions::UnhandledFailCode> kUnhandledFailCode{
    "UnhandledFailCode(prefix:string,iFailCode:integer)"};
constexpr ScriptFunctionRef<&Functions::Save> kSave{"Save(saveType:integer)"};
constexpr ScriptFunctionRef<&Functions::LoadingFinished> kLoadingFinished{"LoadingFinished(iFailCode:integer)"};
constexpr ScriptFunctionRef<&Functions::SavingFinished> kSavingFinished{"SavingFinished(iFailCode:integer)"};
constexpr ScriptFunctionRef<&Functions::DeletingFinished> kDeletingFinished{"DeletingFinished(iFailCode:integer)"};

// A save: the refusals, the console's device checks, then the slot's state
// node serialised and handed to the archive. Every stop leaves the state.
struct StateSave : PlatformCtrl::Block<StateSave> {
  SCRIPT_ARG(int32_t, saveType);
  SCRIPT_LOCAL(bool, tiswarningdialogopen);

  // The order matters: the save type is validated first, and Busy comes after the out-of-memory
  // test, so a save refused for memory logs no busy line. A missing device refuses the save only
  // if the player chose to play without saving; otherwise Body goes on and tests the device again
  // later.
  bool Refused() {
    if (!ValidSaveType(*this, saveType) || !PlatformTruth(*this, platformnode::kHasAUserSignedIn)) return true;
    if (Property(kOutOfMemory) || Busy(*this, "a save")) return true;
    if (saveType == kSaveTypeLevelProgress && !Property(kProgressSaveAllowed)) return true;
    if (PlatformTruth(*this, platformnode::kIsDeviceSet)) return false;
    bool withoutSaving = false;
    Ask(withoutSaving, Property(kSaveDeviceCtrlRef), savedevicex360ctrl::kHasPlayerChosenToPlayWithoutSaving);
    return withoutSaving;
  }
  // Outside the X360 a device never counts as disconnected, so the warning and the selector are
  // skipped there. On the X360 a query left unanswered counts as disconnected.
  bool DeviceDisconnected() {
    if (PlatformKind() != inputlib::kPlatformX360) return false;
    bool connected = false;
    Ask(connected, PlatformNodeEntity(), platformnode::kIsSaveDeviceConnected, Property(kCurrentSaveDeviceId).Get());
    return !connected;
  }
  bool SelectorShowing() {
    bool showing = false;
    Ask(showing, Property(kSaveDeviceCtrlRef), savedevicex360ctrl::kIsShowingDeviceSelector);
    return showing;
  }
  void Stop() { Property(kCurrentOperation) = kOperationInactive; }

  int Body() {
    SCRIPT_BEGIN;
    if (Refused()) SCRIPT_END_BLOCK(StateSave);
    // The lock is taken before the dialog and the selector, which can stay open for many frames,
    // so a load or delete asked for meanwhile is refused. From here every early exit must call
    // Stop.
    Property(kCurrentOperation) = kOperationSaving;
    if (DeviceDisconnected()) {
      // Set before the warning is sent, because OnWarningClosed clears it; set afterwards, it
      // could overwrite an early answer and the loop would wait for a dialog already closed.
      tiswarningdialogopen = true;
      SCRIPT_SEND(MenuLibWarningWindowCtrl(), kShowWarning, kWarningStorageDeviceDisconnected, EntityRef(Self()));
      while (tiswarningdialogopen) {
        // A change of signed-in user resets the chosen gamepad to -1, which ends the wait even if
        // the dialog is never answered.
        if (ChosenUserInvalid(*this)) {
          Stop();
          SCRIPT_END_BLOCK(StateSave);
        }
        SCRIPT_WAIT_FRAME();
      }
      SCRIPT_SEND(Property(kSaveDeviceCtrlRef), savedevicex360ctrl::kShowDeviceSelector, true);
      while (SelectorShowing()) SCRIPT_WAIT_FRAME();
    }
    // Tested again because the user or the device may have changed during the waits. It also
    // catches a save that got past Refused with no device set: on the PC, for example, no selector
    // is shown and the save ends here.
    if (ChosenUserInvalid(*this) || !PlatformTruth(*this, platformnode::kIsDeviceSet)) {
      Stop();
      SCRIPT_END_BLOCK(StateSave);
    }
    // Sent only once nothing can stop the save any more. A save given up earlier sends neither a
    // started nor a completed message.
    SCRIPT_SEND(Property(kGameStateCtrlRef), gamestatectrl::kSavingStarted);
    // The buffer may still hold the bytes of a load or of a failed save, so it is emptied before
    // the state node is serialised into it.
    Property(kSaveDataList).Clear();
    {
      EntityRef node;
      CallFor(node, kGetSaveNode, saveType.Get());
      Send(PlatformNodeEntity(), platformnode::kSerializeHierarchy, node, Property(kSaveDataList).Get(), true);
    }
    // Must be set before the save is handed over, since the completion reports this type.
    Property(kLastSaveType) = saveType.Get();
    Property(kOperationStartTime) = BuiltinValueOf(kRealTimeValue);
    // The block ends after this call but the operation stays on saving; SavingFinished resets it
    // when the archive's completion arrives.
    SCRIPT_CALL(kSave, saveType.Get());
    SCRIPT_END;
  }
  // Both arguments are ignored: whatever the player answers, the wait ends and the device selector
  // follows.
  void OnWarningClosed(int32_t, bool) { tiswarningdialogopen = false; }
};

// Takes the requests from the game and the callbacks from the platform node. Requests start an
// operation and return; the result comes later through OnRequestFinished, which passes it to the
// matching finish function. Saves run in StateSave because they may have to wait for the player.
struct Root : PlatformCtrl::Block<Root> {
  SCRIPT_LOCAL(Bytes, tmp);
  SCRIPT_LOCAL(int32_t, bytesize);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(bool, tissignedin);
  SCRIPT_LOCAL(EntityRef, enode);
  SCRIPT_LOCAL(ScriptText, productcode);
  SCRIPT_LOCAL(int32_t, dummy);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  // Resets the state, sets up the platform node and then builds the slots. BuildSlots must come
  // last because the file names use the product code fetched here.
  void OnInitializeLocal() {
    PropertyOf(GameStateLib::GetLibraryEntity(), gamestatelib::kPlatformCtrl) = EntityRef(Self());
    Property(kLastSaveType) = -1;
    Property(kOutOfMemory) = false;
    Property(kProgressSaveAllowed) = true;
    Property(kLoadedSaveDeviceId) = -1;
    Property(kChosenGamepad) = -1;
    Property(kCurrentOperation) = kOperationInactive;
    Property(kPendingSaves) = 0;
    Property(kTotalSaveDataByteSize) = -1;
    Property(kCurrentSaveDeviceId) = -1;
    const EntityRef platform = PlatformNodeEntity();
    const int32_t kind = PlatformKind();
    HANDLER_SEND(platform, platformnode::kSetTitle, "Vigilor");
    // Stays empty except on the PS3, where it becomes the code plus an underscore: a code of ABCD
    // gives the file name ABCD_SETTINGS, while other platforms use plain SETTINGS.
    productcode = "";
    if (kind == inputlib::kPlatformPS3) {
      HANDLER_SEND(platform, platformnode::kSetTitleIcon, "Vigilor/PS3/ICON0.PNG");
      HANDLER_ASK(productcode, platform, platformnode::kGetProductCode);
      productcode = ScriptText((std::string(productcode.Get().CStr()) + "_").c_str());
    } else if (kind == inputlib::kPlatformX360) {
      HANDLER_SEND(platform, platformnode::kSetTitleIcon, "Vigilor/X360/Thumbnail.PNG");
    } else {
      HANDLER_SEND(platform, platformnode::kSetTitleIcon, "");
    }
    HANDLER_SEND(platform, platformnode::kSubscribeCallbacks, EntityRef(Self()));
    // StateSave refuses to save without a signed-in user, so the PC and the editor get a fixed
    // profile.
    if (inputlib::IsPCOrEditor(kind)) {
      HANDLER_SEND(platform, platformnode::kAddUser, "Profile1");
      HANDLER_SEND(platform, platformnode::kSetSignedInUser, "Profile1");
    }
    BuildSlots();
  }
  void BuildSlots() {
    Property(kSaveNodeList).Clear();
    // A negative count is taken as 0, which leaves the list empty and makes every save type
    // invalid.
    const int32_t count = SaveTypeCount(*this) < 0 ? 0 : SaveTypeCount(*this);
    Property(kSaveNodeList).Resize(count);
    FillSlot(kSaveTypeSettings, gamestatectrl::kGetSettingsState, "SETTINGS", "User Settings", kSettingsDisplayNameText);
    FillSlot(kSaveTypeLevelProgress, gamestatectrl::kGetLevelProgressState, "PROGRESS", "Checkpoint Save Data",
             kProgressDisplayNameText);
  }
  void FillSlot(int32_t saveType, const ScriptMessage<EntityRef()>& stateQuery, const char* file, const char* display,
                int32_t textIndex) {
    // A library count too small for this type leaves the slot out instead of writing past the end
    // of the list.
    if (saveType >= Property(kSaveNodeList).Size()) return;
    enode = EntityRef();
    // The state node is asked for once and kept in the slot, so the game-state control must be
    // able to name it by the time this runs. Without an answer the slot keeps a null entity.
    Ask(enode, Property(kGameStateCtrlRef), stateQuery);
    const auto slot = Property(kSaveNodeList)[saveType];
    slot->eSaveNode() = enode.Get();
    slot->sFileName() = ScriptText((std::string(productcode.Get().CStr()) + file).c_str());
    slot->sDisplayName() = display;
    slot->eDisplayNameTextSlot() = Property(kTextSlot).Get();
    slot->iDisplayNameTextSlotIndex() = textIndex;
  }

  void OnIsLoading(ScriptReply<bool> out) { out = Property(kCurrentOperation) == kOperationLoading; }
  void OnIsSaving(ScriptReply<bool> out) { out = Property(kCurrentOperation) == kOperationSaving; }
  // The checks are made in the state's body, so the requester gets no direct answer to a refused
  // save.
  void OnRequestSave(int32_t saveType) { HANDLER_ENTER_STATE(StateSave, saveType); }
  void OnRequestLoad(int32_t saveType) {
    if (!ValidSaveType(*this, saveType)) return;
    if (Busy(*this, "a load")) {
      // Answers with the refused request's own save type, not m_ilastsavetype, which belongs to
      // the operation still in flight.
      HANDLER_SEND(Property(kGameStateCtrlRef), gamestatectrl::kLoadingCompleted, kFailAccessError, saveType);
      return;
    }
    HANDLER_SEND(PlatformNodeEntity(), platformnode::kRequestLoad, Property(kSaveNodeList)[saveType]->sFileName().Get());
    Property(kLastSaveType) = saveType;
    Property(kCurrentOperation) = kOperationLoading;
    Property(kOperationStartTime) = BuiltinValueOf(kRealTimeValue);
  }
  // An invalid type is answered with an error as well, so the requester does not wait for a delete
  // that was never started.
  void OnRequestDelete(int32_t saveType) {
    if (!ValidSaveType(*this, saveType)) {
      FormLogLine("[PlatformCtrl] delete of save type %d refused\n", saveType);
      HANDLER_SEND(Property(kGameStateCtrlRef), gamestatectrl::kDeletingCompleted, kFailAccessError, saveType);
      return;
    }
    if (Busy(*this, "a delete")) {
      HANDLER_SEND(Property(kGameStateCtrlRef), gamestatectrl::kDeletingCompleted, kFailAccessError, saveType);
      return;
    }
    HANDLER_SEND(PlatformNodeEntity(), platformnode::kRequestDelete, Property(kSaveNodeList)[saveType]->sFileName().Get());
    Property(kLastSaveType) = saveType;
    Property(kCurrentOperation) = kOperationDeleting;
    Property(kOperationStartTime) = BuiltinValueOf(kRealTimeValue);
  }
  void OnGetByteSize(ScriptReply<int32_t> out, int32_t saveType) {
    enode = EntityRef();
    CallFor(enode, kGetSaveNode, saveType);
    // Serialises into a list of its own rather than the shared save buffer, so a size query during
    // a save or load leaves that operation's bytes alone.
    tmp.Get().Clear();
    Send(PlatformNodeEntity(), platformnode::kSerializeHierarchy, enode.Get(), tmp.Get(), true);
    int32_t size = 0;
    Ask(size, PlatformNodeEntity(), platformnode::kGetTotalSaveGameSize, tmp.Get());
    out = size;
  }
  // Computed afresh every time: the state nodes grow as the game goes on.
  void OnGetTotalSaveDataByteSize(ScriptReply<int32_t> out) {
    int32_t total = 0;
    for (int32_t type = 0; type < SaveTypeCount(*this); ++type) {
      bytesize = 0;
      // Goes through the node's own message for each type. Sizes of 1200 and 300, for example,
      // give 1500; with no save types the total is 0.
      Ask(bytesize, EntityRef(Self()), kGetByteSize, type);
      total += bytesize;
    }
    Property(kTotalSaveDataByteSize) = total;
    out = total;
  }
  void OnSetCurrentSaveDeviceId(int32_t id) {
    // Only a different device lifts the out-of-memory refusal; reporting the same id again keeps
    // it.
    if (id != Property(kCurrentSaveDeviceId)) Property(kOutOfMemory) = false;
    Property(kCurrentSaveDeviceId) = id;
  }
  void OnChooseSignedInUser(int32_t iGamePad) {
    Property(kChosenGamepad) = iGamePad;
    bool chosen = false;
    // The platform's answer is not used: the gamepad counts as chosen whether or not the platform
    // accepts it.
    Ask(chosen, PlatformNodeEntity(), platformnode::kChooseSignedInUser, iGamePad);
  }
  void OnHasChosenUserBecomeInvalid(ScriptReply<bool> out) { out = ChosenUserInvalid(*this); }

  void OnRequestFinished(int32_t iOperation, int32_t iFailCode) {
    // Handled before the in-flight test because fetching the save list is not one of the
    // operations this control tracks; the test would drop it.
    if (iOperation == kArchiveGetSaveDataList) {
      if (iFailCode != kFailNotSet) Call(kUnhandledFailCode, "Get Save Data List", iFailCode);
      return;
    }
    if (!CompletesCurrent(iOperation)) {
      FormLogLine("[PlatformCtrl] completion of archive operation %d dropped, operation %d runs\n", iOperation,
                Property(kCurrentOperation).Get());
      return;
    }
    if (iOperation == kArchiveSaving) SaveFinished(iFailCode);
    if (iOperation == kArchiveLoading) LoadFinished(iFailCode);
    if (iOperation == kArchiveDeleting) {
      if (iFailCode != kFailNotSet) Call(kUnhandledFailCode, "Deleting", iFailCode);
      HANDLER_CALL(kDeletingFinished, iFailCode);
    }
  }
  // The archive and this control number their operations separately, so the pairs are spelled out.
  // A saving completion that arrives while a load runs matches no pair and is dropped, and so is
  // any completion while nothing runs.
  bool CompletesCurrent(int32_t iOperation) {
    const int32_t current = Property(kCurrentOperation);
    return (iOperation == kArchiveSaving && current == kOperationSaving) ||
           (iOperation == kArchiveLoading && current == kOperationLoading) ||
           (iOperation == kArchiveDeleting && current == kOperationDeleting);
  }
  void SaveFinished(int32_t iFailCode) {
    if (iFailCode == kFailNotSet) {
      Property(kOutOfMemory) = false;
      Property(kSaveDataList).Clear();
    } else if (iFailCode == kFailNotEnoughMemory) {
      // Later saves are refused from now on, so the archive is not asked again until one of the
      // events that clear the flag.
      Property(kOutOfMemory) = true;
    } else {
      Call(kUnhandledFailCode, "Saving", iFailCode);
    }
    HANDLER_CALL(kSavingFinished, iFailCode);
  }
  // A successful load goes into the slot's state node, which then checks the
  // shape of what it got; a misshapen load takes the corrupt-file path.
  void LoadFinished(int32_t iFailCode) {
    // A copy, because a load the archive calls successful can still become kFailDataInvalid below.
    int32_t code = iFailCode;
    const int32_t saveType = Property(kLastSaveType);
    if (code == kFailNotSet) {
      enode = EntityRef();
      CallFor(enode, kGetSaveNode, saveType);
      if (enode.Get().Get()) {
        Property(kSaveDataList).Clear();
        Send(PlatformNodeEntity(), platformnode::kGetLoadData, Property(kSaveDataList).Get());
        // The data has to be in the state node before the node can check it, so a rejected load
        // has already been written there. The game-state control learns of it from the fail code
        // alone.
        Send(PlatformNodeEntity(), platformnode::kDeserializeHierarchy, enode.Get(), Property(kSaveDataList).Get());
        // Starts as true, so a state node that does not answer the check counts as valid.
        bool valid = true;
        Ask(valid, enode.Get(), settingsstate::kValidateLoadedData);
        if (!valid) code = kFailDataInvalid;
        // Ownership matters for level progress only; a settings load leaves the permission as it
        // was.
        if (valid && saveType == kSaveTypeLevelProgress) {
          Property(kProgressSaveAllowed) = PlatformTruth(*this, platformnode::kIsLastLoadOwnedBySignedInUser);
        }
      }
    } else if (code != kFailFileOrDiscCorrupt && code != kFailFileNotFound) {
      Call(kUnhandledFailCode, "Loading", code);
    }
    HANDLER_CALL(kLoadingFinished, code);
  }

  void OnConsoleUIOn() { HANDLER_SEND(EntityRef(Self()), kConsoleUIChanged, true); }
  void OnConsoleUIOff() { HANDLER_SEND(EntityRef(Self()), kConsoleUIChanged, false); }
  void OnConsoleUIChanged(bool visible) {
    MenuLibConsoleUiVisible() = visible;
    const EntityRef master = SceneCtrlLibMasterSceneCtrl();
    if (!visible) {
      // The pause is withdrawn with the same requester that asked for it. The in-game menu opened
      // below is not closed here.
      HANDLER_SEND(master, kUnrequestPause, EntityRef(Self()));
      return;
    }
    HANDLER_SEND(master, kRequestPause, EntityRef(Self()));
    bool activating = false;
    Ask(activating, master, kIsActivatingScene);
    int32_t mode = kGameModeNone;
    CallFor(mode, projectlib::kGetGameMode);
    // The menu opens only over a running level: not while a scene is being activated, nor in mode
    // 0 (none) or mode 4 (main menu). The pause is requested in all of these cases.
    if (!activating && mode != kGameModeNone && mode != kGameModeMainMenu) {
      HANDLER_SEND(SceneCtrlLibLevelSceneCtrl(), kShowIngameMenu);
    }
  }
  void OnSaveDeviceHasChanged() { Property(kOutOfMemory) = false; }
  void OnSignedInUserHasChanged() {
    Property(kOutOfMemory) = false;
    // Without a chosen gamepad there is no session to end, so the change only lifts the
    // out-of-memory refusal.
    if (Property(kChosenGamepad) < 0) return;
    // Cleared before the change is announced, so that anything asking about the chosen user in
    // response already finds it invalid on the X360.
    Property(kChosenGamepad) = -1;
    Property(kLoadedSaveDeviceId) = -1;
    HANDLER_SEND(PropertyOf(GameStateLib::GetLibraryEntity(), gamestatelib::kSignedInUserChangeCtrl),
                 signedinuserchangex360ctrl::kSignedInUserChanged);
  }
  void OnSignInHasChanged() { HANDLER_CALL(projectlib::kSetRichPresenceData); }
  // Plays through the announcement of a user change without altering the chosen gamepad or the
  // loaded device.
  void OnButtonDebug() {
    bool inGame = false;
    CallFor(inGame, projectlib::kIsInGame);
    if (inGame) HANDLER_SEND(SceneCtrlLibLevelSceneCtrl(), kShowIngameMenu);
    HANDLER_SEND(PropertyOf(GameStateLib::GetLibraryEntity(), gamestatelib::kSignedInUserChangeCtrl),
                 signedinuserchangex360ctrl::kSignedInUserChanged);
  }
};

}  // namespace platformctrl

// kWarningClosed is bound to StateSave, the one block that waits for a dialog. The enumeration
// entries use the same constants as the code, so the script names and the values of the current
// operation cannot drift apart.
Script* RegisterPlatformCtrlScript(int moduleIndex) {
  using namespace platformctrl;
  return RegisterScriptModule<PlatformCtrl>(
      ScriptModuleHeader("PlatformCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnIsLoading>(kIsLoading),
          On<&Root::OnIsSaving>(kIsSaving),
          On<&Root::OnRequestSave>(kRequestSave),
          On<&Root::OnRequestLoad>(kRequestLoad),
          On<&Root::OnRequestDelete>(kRequestDelete),
          On<&Root::OnGetByteSize>(kGetByteSize),
          On<&Root::OnGetTotalSaveDataByteSize>(kGetTotalSaveDataByteSize),
          On<&Root::OnSetCurrentSaveDeviceId>(kSetCurrentSaveDeviceId),
          On<&Root::OnChooseSignedInUser>(kChooseSignedInUser),
          On<&Root::OnHasChosenUserBecomeInvalid>(kHasChosenUserBecomeInvalid),
          On<&Root::OnRequestFinished>(kRequestFinished),
          On<&Root::OnConsoleUIOn>(kConsoleUIOn),
          On<&Root::OnConsoleUIOff>(kConsoleUIOff),
          On<&Root::OnConsoleUIChanged>(kConsoleUIChanged),
          On<&Root::OnSaveDeviceHasChanged>(kSaveDeviceHasChanged),
          On<&Root::OnSignedInUserHasChanged>(kSignedInUserHasChanged),
          On<&Root::OnSignInHasChanged>(kSignInHasChanged),
          On<&Root::OnButtonDebug>(kButtonDebug),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          StateBlock<StateSave>("StateSave", kAccessPrivate),
          On<&StateSave::OnWarningClosed>(kWarningClosed),
          Function(kLoadingFinished, kAccessPrivate),
          Function(kSavingFinished, kAccessPrivate),
          Function(kDeletingFinished, kAccessPrivate),
          Function(kSave, kAccessPrivate),
          Function(kGetSaveNode, kAccessPrivate),
          Function(kUnhandledFailCode, kAccessPrivate),
      },
      {{"OPERATION", "OPERATION___INACTIVE", kOperationInactive},
       {"OPERATION", "OPERATION___SAVING", kOperationSaving},
       {"OPERATION", "OPERATION___LOADING", kOperationLoading},
       {"OPERATION", "OPERATION___DELETING", kOperationDeleting}});
}
