// PlatformStartupCtrl: the start-up sequence, run once per request: the
// platform's refreshes, the input control's set-up around the loads of every
// save type that may load (a pulsing text while a load takes long), the
// settings re-applied, the console checks, and the caller told at the end,
// also after an early exit. On PS3 the out-of-memory warning holds start-up
// until it is closed.
#include "game/gameflow/platformstartupctrl_qrx.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "game/common/platformnodemessages.h"
#include "game/common/stublibraries.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/platformctrl_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/menus/warningwindowctrl_qrx.h"

namespace platformstartupctrl {

// Root stores the caller and enters StateStartup, whose task sends its requests in a fixed order
// and waits frame by frame for what takes longer. A finished load arrives as a listener event that
// sets a flag the task polls. The console steps are nested states called latently, so the sequence
// goes on only after each of them has ended. Leaving StateStartup hides the loading text, clears
// the stored caller and then reports completion to it.
const PlatformStartupCtrl::Property<EntityRef> kPlatformCtrlRef{
    "_eplatformctrl:entity", nullptr, "control=entityref|caption=Platform Ctrl|category=PlatformCtrl", 1};
const PlatformStartupCtrl::Property<EntityRef> kLoadingTextBox{
    "_eloadingtextbox:entity", nullptr, "control=entityref|caption=Loading textbox", 1};
const PlatformStartupCtrl::Property<EntityRef> kCaller{"_ecaller:entity", nullptr, nullptr, 1};

using warningwindow::kShowWarning;
const ScriptNamedProperty<float> kOpacityProperty{"opacity:number"};
// The loading text's clock runs 1.7 times real time.
const float kLoadClockRate = 1.7f;
const int32_t kBytesPerMegabyte = 1048576;

template <typename C>
EntityRef GameStateCtrlOf(C& c) {
  return c.PropertyOf(GameStateLib::GetLibraryEntity(), gamestatelib::kGameStateCtrl).Get();
}
template <typename C>
EntityRef InputCtrlOf(C& c) {
  return c.PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl).Get();
}

struct Functions : PlatformStartupCtrl::Functions<Functions> {
  // Each level hands its children the cube of its own opacity, so deeper nodes fade faster than
  // the box: 0.5 at the top gives 0.125 for a child and about 0.002 for a grandchild. The values 0
  // and 1 map to themselves, so the whole tree is fully hidden or shown together.
  void SetOpacityRecursive(EntityRef eNode, float nOpac) {
    if (!eNode.Get()) return;
    PropertyOf(eNode, kOpacityProperty) = nOpac;
    for (EntityRef child = PropertyOf(eNode, kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
      HANDLER_CALL(kSetOpacityRecursiveRef, child, nOpac * nOpac * nOpac);
    }
  }
  // Declared inside the struct because the body above calls itself through this reference; the
  // definition with the script signature has to follow the struct.
  static const ScriptFunctionRef<&Functions::SetOpacityRecursive> kSetOpacityRecursiveRef;
};
constexpr ScriptFunctionRef<&Functions::SetOpacityRecursive> Functions::kSetOpacityRecursiveRef{
    "SetOpacityRecursive(eNode:entity,nOpac:number)"};
constexpr const ScriptFunctionRef<&Functions::SetOpacityRecursive>& kSetOpacityRecursive =
    Functions::kSetOpacityRecursiveRef;

// X360: the save device is chosen before anything loads.
struct State_CheckDeviceX360 : PlatformStartupCtrl::Block<State_CheckDeviceX360> {
  SCRIPT_LOCAL(bool, tforceshow);
  EntityRef SaveDeviceCtrl() { return PropertyOf(GameStateLib::GetLibraryEntity(), gamestatelib::kSaveDeviceCtrl).Get(); }
  bool Showing() {
    // Starts as false so that an ask that leaves it untouched ends the caller's wait instead of
    // holding start-up.
    bool showing = false;
    Ask(showing, SaveDeviceCtrl(), savedevicex360ctrl::kIsShowingDeviceSelector);
    return showing;
  }
  int Body() {
    SCRIPT_BEGIN;
    tforceshow = false;
    SCRIPT_SEND(SaveDeviceCtrl(), savedevicex360ctrl::kShowDeviceSelector, tforceshow.Get());
    while (Showing()) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
};

// PS3: the save data and a margin must fit; else the shortfall is shown in
// whole megabytes and start-up stops there: closing the warning does not
// end the wait (the player has to make room and start again).
struct State_CheckDevicePS3 : PlatformStartupCtrl::Block<State_CheckDevicePS3> {
  // These values are script locals because the task's body is left and entered again at waits,
  // which a plain C++ local would not survive.
  SCRIPT_LOCAL(int32_t, totalrequiredbytes);
  SCRIPT_LOCAL(int32_t, iavailmemory);
  SCRIPT_LOCAL(int32_t, bytesneeded);
  SCRIPT_LOCAL(int32_t, imbneeded);
  SCRIPT_LOCAL(ScriptText, stringparameter);
  int Body() {
    SCRIPT_BEGIN;
    totalrequiredbytes = 0;
    SCRIPT_ASK(totalrequiredbytes, Property(kPlatformCtrlRef), platformctrl::kGetTotalSaveDataByteSize);
    // The sum is formed in 64 bits and then capped. A total of 2147000000 plus the margin of
    // 52428800 would be 2199428800, beyond a 32-bit integer, and becomes 2147483647 instead of
    // wrapping to a negative requirement that always fits.
    totalrequiredbytes = static_cast<int32_t>(
        std::min<int64_t>(INT32_MAX, static_cast<int64_t>(totalrequiredbytes.Get()) + kSpaceMarginBytes));
    iavailmemory = 0;
    SCRIPT_ASK(iavailmemory, BuiltinValueOf(kPlatformValue), platformnode::kGetAvailableMemory);
    // Exactly enough space passes. Beyond this line the shortfall is therefore at least one byte.
    if (iavailmemory >= totalrequiredbytes) SCRIPT_END_BLOCK(State_CheckDevicePS3);
    bytesneeded = totalrequiredbytes - iavailmemory;
    // Adding one byte less than a megabyte before the division rounds up: 1 byte short gives 1,
    // 1048576 bytes give 1 and 1572864 bytes give 2.
    imbneeded = static_cast<int32_t>(
        static_cast<float>((static_cast<int64_t>(bytesneeded.Get()) + kBytesPerMegabyte - 1)) / kBytesPerMegabyte);
    // The text must be ready before the warning is sent, because the window fetches it from this
    // state through OnGetStringParameter.
    stringparameter = ScriptText((std::to_string(imbneeded.Get()) + " MB").c_str());
    SCRIPT_SEND(MenuLibWarningWindowCtrl(), kShowWarning, kWarningOutOfMemory, EntityRef(Self()));
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Closing the warning changes nothing here.
  void OnWarningClosed(int32_t, bool) {}
  void OnGetStringParameter(ScriptReply<ScriptText> out) { out = stringparameter.Get(); }
};

// PS3: progress that another user created is announced before play.
struct State_CheckLoadedDataPS3 : PlatformStartupCtrl::Block<State_CheckLoadedDataPS3> {
  int Body() {
    SCRIPT_BEGIN;
    // Reads the flag after the load loop, since StateStartup calls this state only then. When
    // saving progress is allowed there is nothing to announce and the state ends at once.
    if (PropertyOf(Property(kPlatformCtrlRef), platformctrl::kProgressSaveAllowed).Get()) {
      SCRIPT_END_BLOCK(State_CheckLoadedDataPS3);
    }
    SCRIPT_SEND(MenuLibWarningWindowCtrl(), kShowWarning, kWarningLoadedDataNotCreatedByUser, EntityRef(Self()));
    // Until the warning closes: its handler ends the wait.
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Waking the task lets the body run past its endless wait to its end, which returns control to
  // StateStartup. The accept answer makes no difference.
  void OnWarningClosed(int32_t, bool) { HANDLER_WAKE_TASK(); }
};

struct StateStartup : PlatformStartupCtrl::Block<StateStartup> {
  // Shared between the task, which clears it before each request, and OnLoadComplete, which sets
  // it.
  SCRIPT_LOCAL(bool, tloadcomplete);
  // Runs on across all save types and is not reset per load, so several short loads together can
  // bring up the text.
  SCRIPT_LOCAL(float, nloadtime);
  // A script local rather than a loop variable because it has to survive the waits and
  // LoadingAllowed reads it as the save type in question.
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(float, nloadnumber);

  bool PlatformTruth(const ScriptMessage<bool()>& message) {
    bool answer = false;
    Ask(answer, BuiltinValueOf(kPlatformValue), message);
    return answer;
  }
  bool LoadingAllowed() {
    bool allowed = false;
    Ask(allowed, GameStateCtrlOf(*this), gamestatectrl::kIsLoadingAllowed, i.Get());
    return allowed;
  }
  bool ChosenUserInvalid() {
    bool invalid = false;
    Ask(invalid, Property(kPlatformCtrlRef), platformctrl::kHasChosenUserBecomeInvalid);
    return invalid;
  }
  int32_t SaveTypeCount() { return PropertyOf(GameStateLib::GetLibraryEntity(), gamestatelib::kSaveTypeCount).Get(); }
  void SetTextBoxEnabled(bool enabled) {
    if (Property(kLoadingTextBox).Get().Get()) PropertyOf(Property(kLoadingTextBox), kEnabledProperty) = enabled;
  }
  // Advances the clock and shows the text only once it has passed 1, about 0.59 seconds of real
  // time at the rate of 1.7.
  void Pulse() {
    nloadtime += BuiltinValueOf(kRealTimePassedValue) * kLoadClockRate;
    if (nloadtime <= 1.0f || !Property(kLoadingTextBox).Get().Get()) return;
    SetTextBoxEnabled(true);
    // With the clock wrapped into 1 to 3, the cosine below gives opacity 0 at 1, full opacity at 2
    // and 0 again at 3. The text thus fades in from nothing when it first appears, and a full
    // pulse takes 2 clock units, about 1.18 real seconds.
    CallFor(nloadnumber, mathlib::kfmod, nloadtime.Get(), 1.0f, 3.0f);
    const float opacity = (std::cos((nloadnumber - 2.0f) * BuiltinValueOf(kPiValue)) + 1.0f) * 0.5f;
    Call(kSetOpacityRecursive, Property(kLoadingTextBox).Get(), opacity);
  }

  int Body() {
    SCRIPT_BEGIN;
    tloadcomplete = false;
    if (PlatformTruth(platformnode::kHasAUserSignedIn)) {
      SCRIPT_SEND(BuiltinValueOf(kPlatformValue), platformnode::kRefreshAchievements);
      SCRIPT_SEND(BuiltinValueOf(kPlatformValue), platformnode::kRefreshGamerPreferences);
    }
    SCRIPT_SEND(InputCtrlOf(*this), inputctrl::kPreLoadPlatformSpecificSetup);
    if (Builtin(kGetPlatformIdBuiltin) == inputlib::kPlatformX360) {
      SCRIPT_CALL_LATENT(State_CheckDeviceX360);
      SCRIPT_WAIT_FRAME();
    }
    // This exit comes before the listener is registered, so nothing has to be undone. It skips the
    // loads, the settings and the post-load set-up, but OnExit still answers the caller.
    if (ChosenUserInvalid()) SCRIPT_END_BLOCK(StateStartup);
    // Registered before the first request, otherwise the completion of a load could go unheard and
    // the loop below would wait for it without end.
    SCRIPT_SEND(GameStateCtrlOf(*this), gamestatectrl::kRegisterGameStateEventListener, EntityRef(Self()));
    nloadtime = 0.0f;
    for (i = 0; i < SaveTypeCount(); i += 1) {
      if (LoadingAllowed()) {
        // Cleared before the request is sent: a load that completes during the send sets the flag,
        // and clearing it afterwards would lose that.
        tloadcomplete = false;
        SCRIPT_SEND(GameStateCtrlOf(*this), gamestatectrl::kLoad, i.Get());
        while (!tloadcomplete) {
          SCRIPT_WAIT_FRAME();
          // The flag is tested again after the wait so that the text is not pulsed once more for a
          // load that has just finished.
          if (!tloadcomplete) Pulse();
        }
      }
    }
    SetTextBoxEnabled(false);
    SCRIPT_SEND(GameStateCtrlOf(*this), gamestatectrl::kReapplySettings);
    SCRIPT_SEND(GameStateCtrlOf(*this), gamestatectrl::kUnregisterGameStateEventListener, EntityRef(Self()));
    if (Builtin(kGetPlatformIdBuiltin) == inputlib::kPlatformPS3) {
      // Free space is checked first; when it is short, that state does not end, so neither the
      // notice about the loaded data nor the post-load set-up is reached.
      SCRIPT_CALL_LATENT(State_CheckDevicePS3);
      SCRIPT_CALL_LATENT(State_CheckLoadedDataPS3);
    }
    SCRIPT_SEND(InputCtrlOf(*this), inputctrl::kPostLoadPlatformSpecificSetup);
    SCRIPT_END;
  }
  // The caller is copied and the property cleared before the message goes out. The send comes
  // last, so a new request made in answer to it can store its own caller without this handler
  // erasing it.
  void OnExit() {
    const EntityRef caller = Property(kCaller);
    Property(kCaller) = EntityRef();
    SetTextBoxEnabled(false);
    Send(caller, gamestatectrl::kStartupCompleted);
  }
  // The save type is ignored: loads are requested one after another, so a completion is taken as
  // that of the current one. Waking the task makes it test the flag without waiting out the frame.
  void OnLoadComplete(int32_t) {
    tloadcomplete = true;
    HANDLER_WAKE_TASK();
  }
};

struct Root : PlatformStartupCtrl::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStartup(EntityRef eCaller) {
    // Stored before the state is entered, because even an immediate end of StateStartup needs it
    // in OnExit.
    Property(kCaller) = eCaller;
    HANDLER_ENTER_STATE(StateStartup);
  }
};

}  // namespace platformstartupctrl

Script* RegisterPlatformStartupCtrlScript(int moduleIndex) {
  using namespace platformstartupctrl;
  return RegisterScriptModule<PlatformStartupCtrl>(
      ScriptModuleHeader("PlatformStartupCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnStartup>(kStartup),
          StateBlock<StateStartup>("StateStartup", kAccessPrivate),
          On<&StateStartup::OnLoadComplete>(gamestatectrl::kLoadComplete),
          StateBlock<State_CheckDeviceX360>("State_CheckDeviceX360", kAccessPrivate),
          StateBlock<State_CheckLoadedDataPS3>("State_CheckLoadedDataPS3", kAccessPrivate),
          On<&State_CheckLoadedDataPS3::OnWarningClosed>(platformctrl::kWarningClosed),
          StateBlock<State_CheckDevicePS3>("State_CheckDevicePS3", kAccessPrivate),
          On<&State_CheckDevicePS3::OnWarningClosed>(platformctrl::kWarningClosed),
          On<&State_CheckDevicePS3::OnGetStringParameter>(kGetStringParameter),
          Function(kSetOpacityRecursive, kAccessPrivate),
      });
}
