// SaveHUD (module 295): the saving icon (a fade sprite) fades in when a save
// starts and out once the platform control no longer reports saving and
// the icon has shown for _nMinDuration seconds of real time. While the icon
// is invisible the notice sleeps until the next save starts.
#include "game/common/enginemessages.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/platformctrl_qrx.h"
#include "game/gamemodules.h"
#include "game/menus/screenfadectrl_qrx.h"

namespace savehud {

// Drives the icon, a ScreenFadeCtrl sprite, by messages and watches its visible flag. SaveRoot
// takes the saving-started message, sets the earliest end of the display and wakes the loop in
// StateActive, which asks the platform control each frame whether the save is still running and
// starts the fade-out. The two blocks share no locals, just the module's properties.
// Initialization has to hide the icon before the loop starts, because the loop takes an invisible
// icon to mean that there is nothing to watch.
struct SaveHUD : ScriptModule<SaveHUD> {};
using S = SaveHUD;

const S::Property<EntityRef> kSavingIcon{"_eSavingIcon:entity", nullptr,
                                         "control=entityref|caption=Saving icon|category=Saving", 0};
const S::Property<float> kMinDuration{"_nMinDuration:number", nullptr,
                                      "control=slider|min=0.0|max=3.0|caption=Min duration visible", 0};
// Real time up to which the icon must stay. A save started at 100.0 with a minimum of 1.5 gives
// 101.5, and the fade-out waits for the first frame after that.
const S::Property<float> kEndTime{"_nEndTime:number", nullptr, nullptr, 0};
// Cleared when a save starts and set by NoteSaveEnd; once set it stays so until the next start,
// whatever the platform control answers later.
const S::Property<bool> kIsSavingCompleted{"_tIsSavingCompleted:truth", nullptr, nullptr, 0};
// The icon stays visible while it fades out, so without this flag the loop would send the fade-out
// again every frame.
const S::Property<bool> kIsFadingOut{"_tIsFadingOut:truth", nullptr, nullptr, 0};
const S::Property<float> kFadeInDuration{"_nFadeInDuration:number", nullptr,
                                         "control=slider|min=0.0|max=3.0|caption=Fade in duration", 0};
const S::Property<float> kFadeOutDuration{"_nFadeOutDuration:number", nullptr,
                                          "control=slider|min=0.0|max=3.0|caption=Fade out duration", 0};
const S::Property<bool> kDebugSaveButton{"_t1:truth", nullptr, "control=button|msg=button_debug_save|category=Debug", 0};
const S::Property<bool> kDebugSaveCompletedButton{
    "_t2:truth", nullptr, "control=button|msg=button_debug_save_completed|category=Debug", 0};

namespace {

constexpr ScriptMessage<void()> kLoadingStarted{"command_loading_started"};
constexpr ScriptMessage<void(int32_t)> kLoadComplete{"command_load_complete(iFailCode:integer)"};
constexpr ScriptMessage<void()> kSavingStarted{"command_saving_started"};
constexpr ScriptMessage<void(int32_t)> kSaveComplete{"command_save_complete(iFailCode:integer)"};
constexpr ScriptMessage<void()> kStartupStarted{"command_startup_started"};
constexpr ScriptMessage<void()> kStartupComplete{"command_startup_complete"};
constexpr ScriptMessage<void()> kButtonDebugSave{"button_debug_save"};
constexpr ScriptMessage<void()> kButtonDebugSaveCompleted{"button_debug_save_completed"};

// Looks the variable up on the library entity at each call, by the property's module and index, so
// the callers keep no reference of their own.
EntityRef GameStateLibVariable(const GameStateLib::Property<EntityRef>& variable) {
  return PropertyRef<EntityRef>(GameStateLib::GetLibraryEntity(), variable.GetModule(), variable.GetIndex()).Get();
}

struct SaveFunctions : S::Functions<SaveFunctions> {
  void FadeIn() {
    const EntityRef icon = Property(kSavingIcon).Get();
    PropertyOf(icon, screenfadectrl::kFadeDuration) = Property(kFadeInDuration).Get();
    HANDLER_SEND(icon, screenfadectrl::kFadeIn);
    // Arms the loop's fade-out test again. A save that starts during a fade-out turns the sprite's
    // target back to 1, and its own fade-out must be possible later.
    Property(kIsFadingOut) = false;
  }
  void FadeOut() {
    const EntityRef icon = Property(kSavingIcon).Get();
    PropertyOf(icon, screenfadectrl::kFadeDuration) = Property(kFadeOutDuration).Get();
    HANDLER_SEND(icon, screenfadectrl::kFadeOut);
    Property(kIsFadingOut) = true;
  }
};
constexpr ScriptFunctionRef<&SaveFunctions::FadeIn> kFadeInFunction{"FadeIn()"};
constexpr ScriptFunctionRef<&SaveFunctions::FadeOut> kFadeOutFunction{"FadeOut()"};

struct StateActive : S::Block<StateActive> {
  EntityRef Me() { return EntityRef(Self()); }
  bool IconVisible() { return PropertyOf(Property(kSavingIcon).Get(), kVisibleProperty).Get(); }

  // Polled every frame while the icon shows. The flag starts as false, so a question that leaves
  // it untouched counts as a finished save.
  void NoteSaveEnd() {
    bool saving = false;
    HANDLER_ASK(saving, GameStateLibVariable(gamestatelib::kPlatformCtrl), platformctrl::kIsSaving);
    if (!saving) Property(kIsSavingCompleted) = true;
  }
  int Body() {
    SCRIPT_BEGIN;
    // Paired with the unregistration in OnExit; both pass this entity, so the listener added here
    // is the one taken away.
    SCRIPT_SEND(GameStateLibVariable(gamestatelib::kGameStateCtrl), gamestatectrl::kRegisterGameStateEventListener,
                Me());
    while (true) {
      SCRIPT_DO(NoteSaveEnd());
      // Both conditions must hold: a save shorter than the minimum waits for the end time, and a
      // longer one waits for the platform control.
      if (IconVisible() && Property(kIsSavingCompleted).Get() && !Property(kIsFadingOut).Get() &&
          Property(kEndTime).Get() < BuiltinValueOf(kRealTimeValue)) {
        SCRIPT_CALL(kFadeOutFunction);
      }
      if (!IconVisible()) {
        // Sleeps without a time limit; OnSavingStarted ends the wait with its wake call.
        SCRIPT_WAIT(-1.0f);
        // The icon sprite turns visible in its own frame step, not when the fade-in message
        // arrives. Without this frame the loop would find the icon still invisible and go back to
        // sleep.
        SCRIPT_WAIT_FRAME();
      } else {
        SCRIPT_WAIT_FRAME();
      }
    }
    SCRIPT_END;
  }
  void OnExit() {
    Send(GameStateLibVariable(gamestatelib::kGameStateCtrl), gamestatectrl::kUnregisterGameStateEventListener, Me());
  }
};

struct SaveRoot : S::Block<SaveRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnIgnored() {}
  void OnIgnoredCode(int32_t) {}
  // The end time and the cleared flag are written before the wake, so that the loop does not judge
  // the new save by the values of the previous one. A second start during a save pushes the end
  // time further out.
  void OnSavingStarted() {
    Property(kEndTime) = BuiltinValueOf(kRealTimeValue) + Property(kMinDuration).Get();
    Property(kIsSavingCompleted) = false;
    HANDLER_CALL(kFadeInFunction);
    HANDLER_WAKE_TASK();
  }
  void OnInitializeExternal() {
    const EntityRef icon = Property(kSavingIcon).Get();
    PropertyOf(icon, kEnabledProperty) = true;
    // With the icon invisible and the save marked as completed, the first pass of the loop goes
    // straight to sleep.
    PropertyOf(icon, kVisibleProperty) = false;
    Property(kIsSavingCompleted) = true;
    Property(kIsFadingOut) = false;
    HANDLER_ENTER_STATE(StateActive);
  }
  // Takes the same path as a real save start; with no save running, the icon leaves again after
  // the minimum duration.
  void OnButtonDebugSave() { HANDLER_SEND(EntityRef(Self()), kSavingStarted); }
  // The end of a save is noticed only through the platform control.
  void OnButtonDebugSaveCompleted() { HANDLER_SEND(EntityRef(Self()), kSaveComplete, 0); }
};

}  // namespace

}  // namespace savehud

Script* RegisterSaveHUDScript(int moduleIndex) {
  using namespace savehud;
  return RegisterScriptModule<SaveHUD>(ScriptModuleHeader("SaveHUD", moduleIndex).Base("Node"),
                                       {
                                           RootBlock<SaveRoot>(),                                      // 0
                                           On<&SaveRoot::OnIgnored>(kLoadingStarted),                  // 1
                                           On<&SaveRoot::OnIgnoredCode>(kLoadComplete),                // 2
                                           On<&SaveRoot::OnSavingStarted>(kSavingStarted),             // 3
                                           On<&SaveRoot::OnIgnoredCode>(kSaveComplete),                // 4
                                           On<&SaveRoot::OnIgnored>(kStartupStarted),                  // 5
                                           On<&SaveRoot::OnIgnored>(kStartupComplete),                 // 6
                                           StateBlock<StateActive>("StateActive", kAccessPrivate),     // 7
                                           Function(kFadeInFunction, kAccessPrivate),                  // 8
                                           Function(kFadeOutFunction, kAccessPrivate),                 // 9
                                           On<&SaveRoot::OnInitializeExternal>(kInitializeExternalMessage),  // 10
                                           On<&SaveRoot::OnButtonDebugSave>(kButtonDebugSave),         // 11
                                           On<&SaveRoot::OnButtonDebugSaveCompleted>(kButtonDebugSaveCompleted),  // 12
                                       });
}
