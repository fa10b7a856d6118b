// SignedInUserChangeX360Ctrl: after a change of signed-in profile, the
// warning (once the overlay and any scene activation are gone), then the
// game state reset and the game restarted.
#include "game/common/stublibraries.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/platformctrl_qrx.h"
#include "game/menus/warningwindowctrl_qrx.h"

namespace signedinuserchangex360ctrl {

using warningwindow::kShowWarning;
using warningwindow::kIsVisible;
using warningwindow::kHideWarning;
// Leads the player from a changed profile to a restarted game. Root publishes its entity in
// GameStateLib and enters the warning state when the change is reported. That state's body waits
// for the console overlay and then for scene activation, shows the warning and holds on
// tiswarningdialogopen. The handler for the closed warning clears that flag and sends the reset,
// followed by the restart.
constexpr ScriptMessage<bool()> kIsActivatingScene{"command_is_activating_scene:truth"};
constexpr ScriptMessage<void()> kRestartGame{"command_restart_game"};

struct WarningState_UserChanged : SignedInUserChangeX360Ctrl::Block<WarningState_UserChanged> {
  SCRIPT_LOCAL(bool, tiswarningdialogopen);
  bool Activating() {
    bool activating = false;
    // The question is put again on each pass of the waiting loop, so the body goes on in the first
    // frame that answers false.
    Ask(activating, SceneCtrlLibMasterSceneCtrl(), kIsActivatingScene);
    return activating;
  }
  bool WarningVisible() {
    bool visible = false;
    Ask(visible, MenuLibWarningWindowCtrl(), kIsVisible);
    return visible;
  }
  int Body() {
    SCRIPT_BEGIN;
    while (MenuLibConsoleUiVisible().Get()) SCRIPT_WAIT_FRAME();
    while (Activating()) SCRIPT_WAIT_FRAME();
    // A warning that is already up is hidden first, and one frame passes before the new one is
    // requested.
    if (WarningVisible()) {
      SCRIPT_SEND(MenuLibWarningWindowCtrl(), kHideWarning, EntityRef(Self()));
      SCRIPT_WAIT_FRAME();
    }
    // The flag is set before the warning is requested. Set afterwards, it could overwrite the
    // false of an early close and leave the loop below waiting.
    tiswarningdialogopen = true;
    SCRIPT_SEND(MenuLibWarningWindowCtrl(), kShowWarning, platformctrl::kWarningChangedProfile, EntityRef(Self()));
    while (tiswarningdialogopen) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
  // Both arguments are ignored, so whichever way the warning is closed leads to the reset and the
  // restart.
  void OnWarningClosed(int32_t, bool) {
    tiswarningdialogopen = false;
    HANDLER_SEND(PropertyOf(GameStateLib::GetLibraryEntity(), gamestatelib::kGameStateCtrl),
                 gamestatectrl::kResetGamestate);
    HANDLER_SEND(SceneCtrlLibMasterSceneCtrl(), kRestartGame);
  }
};

struct Root : SignedInUserChangeX360Ctrl::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    PropertyOf(GameStateLib::GetLibraryEntity(), gamestatelib::kSignedInUserChangeCtrl) = EntityRef(Self());
  }
  void OnSignedInUserChanged() { HANDLER_ENTER_STATE(WarningState_UserChanged); }
};

}  // namespace signedinuserchangex360ctrl

Script* RegisterSignedInUserChangeX360CtrlScript(int moduleIndex) {
  using namespace signedinuserchangex360ctrl;
  return RegisterScriptModule<SignedInUserChangeX360Ctrl>(
      ScriptModuleHeader("SignedInUserChangeX360Ctrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnSignedInUserChanged>(kSignedInUserChanged),
          StateBlock<WarningState_UserChanged>("WarningState_UserChanged", kAccessPrivate),
          On<&WarningState_UserChanged::OnWarningClosed>(platformctrl::kWarningClosed),
      });
}
