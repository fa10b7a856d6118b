// SaveDeviceX360Ctrl: choosing the storage device on X360. The device
// selector is shown until a device is chosen or the player decides to play
// without saving; a device other than the one the last load came from is
// only taken after the overwrite warning.
#include "game/common/platformnodemessages.h"
#include "game/common/stublibraries.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/platformctrl_qrx.h"
#include "game/menus/warningwindowctrl_qrx.h"

namespace savedevicex360ctrl {

// A request to show the selector enters State_ShowDeviceSelector, which repeats rounds of
// selector, device check and possible warning until one of them clears tshowdeviceselector. The
// selector itself runs in StateShowX360DeviceSelector, and the player's answer to a warning comes
// back through OnWarningClosed, which steers the loop by its flags. The decision to play without
// saving is kept in this property, so it can still be asked for after the state has ended.
const SaveDeviceX360Ctrl::Property<bool> kPlayWithoutSaving{"m_tplaywithoutsaving:truth", nullptr, nullptr, 1};

using warningwindow::kShowWarning;

// These helpers are templates because both state blocks, which are separate types, use them.
template <typename C>
EntityRef PlatformCtrlOf(C& c) {
  return c.PropertyOf(GameStateLib::GetLibraryEntity(), gamestatelib::kPlatformCtrl).Get();
}
template <typename C>
bool PlatformTruth(C& c, const ScriptMessage<bool()>& message) {
  bool answer = false;
  c.Ask(answer, BuiltinValueOf(kPlatformValue), message);
  return answer;
}

// Shows the platform's selector and waits while it is up without a device.
struct StateShowX360DeviceSelector : SaveDeviceX360Ctrl::Block<StateShowX360DeviceSelector> {
  SCRIPT_ARG(bool, tForceShowUI);
  SCRIPT_LOCAL(int32_t, totalrequiredbytes);
  bool Waiting() {
    // The wait ends when a device is set or when the selector closes without one. The caller tells
    // the two apart by asking kIsDeviceSet again.
    return !PlatformTruth(*this, platformnode::kIsDeviceSet) &&
           PlatformTruth(*this, platformnode::kIsDeviceSelectorUIActive);
  }
  int Body() {
    SCRIPT_BEGIN;
    totalrequiredbytes = 0;
    // The size is needed before the selector opens, since it is passed along with the request.
    SCRIPT_ASK(totalrequiredbytes, PlatformCtrlOf(*this), platformctrl::kGetTotalSaveDataByteSize);
    {
      bool shown = false;
      Ask(shown, BuiltinValueOf(kPlatformValue), platformnode::kShowDeviceSelectorUI, totalrequiredbytes.Get(),
          tForceShowUI.Get());
    }
    while (Waiting()) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
};

struct State_ShowDeviceSelector : SaveDeviceX360Ctrl::Block<State_ShowDeviceSelector> {
  SCRIPT_ARG(bool, tForceShowUI);
  SCRIPT_LOCAL(int32_t, inumavailabledevices);
  SCRIPT_LOCAL(bool, tiswarningdialogopen);
  SCRIPT_LOCAL(bool, tshowdeviceselector);
  SCRIPT_LOCAL(int32_t, iselectedsavedevice);

  bool ConsoleUiShown() { return MenuLibConsoleUiVisible().Get(); }
  bool ChosenUserInvalid() {
    bool invalid = false;
    Ask(invalid, PlatformCtrlOf(*this), platformctrl::kHasChosenUserBecomeInvalid);
    return invalid;
  }
  int32_t CurrentDevice() {
    int32_t device = -1;
    Ask(device, BuiltinValueOf(kPlatformValue), platformnode::kGetCurrentSaveDeviceId);
    return device;
  }
  bool OverwritesLoadedData() {
    // A negative id means there is no loaded device to protect. With 2 loaded, a current device of
    // 3 gives true and 2 gives false; with -1 loaded the answer is false for either.
    const int32_t loaded = PropertyOf(PlatformCtrlOf(*this), platformctrl::kLoadedSaveDeviceId).Get();
    return loaded >= 0 && loaded != CurrentDevice();
  }

  int Body() {
    SCRIPT_BEGIN;
    // Without a signed-in user the state ends before it changes anything: an earlier decision to
    // play without saving stands and no device id is sent.
    if (!PlatformTruth(*this, platformnode::kHasAUserSignedIn)) SCRIPT_END_BLOCK(State_ShowDeviceSelector);
    while (ConsoleUiShown()) SCRIPT_WAIT_FRAME();
    inumavailabledevices = 0;
    SCRIPT_ASK(inumavailabledevices, BuiltinValueOf(kPlatformValue), platformnode::kGetNumAvailableDevices);
    iselectedsavedevice = -1;
    tshowdeviceselector = true;
    // A new selection cancels an earlier decision to play without saving; only refusing the
    // no-device warning sets it again.
    Property(kPlayWithoutSaving) = false;
    while (tshowdeviceselector) {
      iselectedsavedevice = -1;
      // The selector block runs to its end before the checks below look at the result.
      SCRIPT_CALL_LATENT(StateShowX360DeviceSelector, tForceShowUI.Get());
      if (!PlatformTruth(*this, platformnode::kIsDeviceSet)) {
        // The flag is raised before the message goes out. Raised afterwards, it could overwrite an
        // answer that had already arrived, and the wait below would not end.
        tiswarningdialogopen = true;
        SCRIPT_SEND(MenuLibWarningWindowCtrl(), kShowWarning, platformctrl::kWarningNoDevice, EntityRef(Self()));
      } else if (OverwritesLoadedData()) {
        tiswarningdialogopen = true;
        SCRIPT_SEND(MenuLibWarningWindowCtrl(), kShowWarning, platformctrl::kWarningSaveDataMayBeOverwritten,
                    EntityRef(Self()));
      } else {
        tshowdeviceselector = false;
        iselectedsavedevice = CurrentDevice();
      }
      while (tiswarningdialogopen) {
        // If the chosen user becomes invalid while a warning is up, the state ends without waiting
        // for an answer and without sending a device id.
        if (ChosenUserInvalid()) SCRIPT_END_BLOCK(State_ShowDeviceSelector);
        SCRIPT_WAIT_FRAME();
      }
      // Another round follows, so a frame passes before the selector is requested again.
      if (tshowdeviceselector) SCRIPT_WAIT_FRAME();
    }
    // When the player goes on without saving, the id sent is -1.
    SCRIPT_SEND(PlatformCtrlOf(*this), platformctrl::kSetCurrentSaveDeviceId, iselectedsavedevice.Get());
    SCRIPT_END;
  }
  void OnIsShowingDeviceSelector(ScriptReply<bool> out) { out = true; }
  void OnWarningClosed(int32_t iWarningId, bool tAccept) {
    // This releases the wait in Body, so the flags set below decide whether another round follows.
    // A warning id that matches neither case leaves tshowdeviceselector as it was.
    tiswarningdialogopen = false;
    if (iWarningId == platformctrl::kWarningNoDevice) {
      // Accepting means trying again with the selector; refusing ends the loop and records play
      // without saving.
      tshowdeviceselector = tAccept;
      if (!tAccept) Property(kPlayWithoutSaving) = true;
    } else if (iWarningId == platformctrl::kWarningSaveDataMayBeOverwritten) {
      // The sense is reversed here: accepting ends the loop, refusing brings the selector back.
      tshowdeviceselector = !tAccept;
    }
  }
};

struct Root : SaveDeviceX360Ctrl::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    Property(kPlayWithoutSaving) = false;
    // Other scripts can find this control through the game-state library once this has run.
    PropertyOf(GameStateLib::GetLibraryEntity(), gamestatelib::kSaveDeviceCtrl) = EntityRef(Self());
  }
  // The selection goes on in the state after this handler returns; kIsShowingDeviceSelector tells
  // whether it is still running.
  void OnShowDeviceSelector(bool tForceShowUI) { HANDLER_ENTER_STATE(State_ShowDeviceSelector, tForceShowUI); }
  void OnIsShowingDeviceSelector(ScriptReply<bool> out) { out = false; }
  void OnHasPlayerChosenToPlayWithoutSaving(ScriptReply<bool> out) { out = Property(kPlayWithoutSaving).Get(); }
};

}  // namespace savedevicex360ctrl

Script* RegisterSaveDeviceX360CtrlScript(int moduleIndex) {
  using namespace savedevicex360ctrl;
  // kIsShowingDeviceSelector is bound twice: the root's handler answers false and the selecting
  // state's handler answers true.
  return RegisterScriptModule<SaveDeviceX360Ctrl>(
      ScriptModuleHeader("SaveDeviceX360Ctrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnShowDeviceSelector>(kShowDeviceSelector),
          On<&Root::OnIsShowingDeviceSelector>(kIsShowingDeviceSelector),
          On<&Root::OnHasPlayerChosenToPlayWithoutSaving>(kHasPlayerChosenToPlayWithoutSaving),
          StateBlock<State_ShowDeviceSelector>("State_ShowDeviceSelector", kAccessPrivate),
          On<&State_ShowDeviceSelector::OnIsShowingDeviceSelector>(kIsShowingDeviceSelector),
          On<&State_ShowDeviceSelector::OnWarningClosed>(platformctrl::kWarningClosed),
          StateBlock<StateShowX360DeviceSelector>("StateShowX360DeviceSelector", kAccessPrivate),
      });
}
