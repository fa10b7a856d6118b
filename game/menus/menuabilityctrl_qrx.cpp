// MenuAbilityCtrl (module 131): the ability menu, a character select window
// and the ability view of one hero (its abilities, which are unlocked, the
// button combination of each unlocked one and an explanation of the
// selected one). It is opened on top of the caller's window; moving between
// its two windows replaces the window.
//
// The ability view needs a device to name the buttons: the hero's player's,
// else player 0's. With neither the view has nothing to show; since leaving
// StateWaiting already took the HUDs away and entered the menu, it goes
// back to StateWaiting, which gives them back.
#include <string>

#include "game/gamemodules.h"

#include "game/characters/charactercombo_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/levels/levelscenectrl_qrx.h"
#include "game/levels/masterscenectrl_qrx.h"
#include "game/levels/scenectrllib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/menus/menuctrlcommon.h"
#include "game/menus/menuingamectrl_qrx.h"
#include "game/menus/menulib_qrx.h"
#include "game/menus/menuwidgetbase_qrx.h"
#include "game/menus/menuwindow_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace menuabilityctrl {

// Runs the menu as three states: one that idles, one for choosing a hero and one that shows a
// hero's abilities. An activation is handled only while idling and leads straight to the ability
// view, or to the choice when the hero is not settled. The ability view gathers the buttons its
// window offers, fills them one by one through messages to itself, opens the window and from then
// on fades the explanation after the selection. A push flag handed from state to state records
// whether the view was opened directly, which decides where Back leads.
struct MenuAbilityCtrl : ScriptModule<MenuAbilityCtrl> {};
using A = MenuAbilityCtrl;

const A::Property<EntityRef> kCharSelectWindow{"_eCharSelectWindow:entity", nullptr,
                                               "control=entityref|caption=Char select Window", 0};
const A::Property<EntityRef> kAbilityViewWindow{"_eAbilityViewWindow:entity", nullptr,
                                                "control=entityref|caption=Ability view Window", 0};
const A::Property<EntityRef> kKorvaneExplainPanel{"_eKorvaneExplainPanel:entity", nullptr, "control=entityref", 0};
const A::Property<EntityRef> kBrannockExplainPanel{"_eBrannockExplainPanel:entity", nullptr, "control=entityref", 0};
const A::Property<EntityRef> kAbilityTitleText{"_eAbilityTitleText:entity", nullptr, "control=entityref", 0};

namespace {

// Modes that settle the hero: 1 opens the view of hero 0 and 2 that of hero 1. OnActivate treats
// another value as a choice left to the player.
const int32_t kModeKorvane = 1;
const int32_t kModeBrannock = 2;
const int32_t kNoDevice = -1;
// Text slots of the menu texts.
const int32_t kTitleKorvane = 217;
const int32_t kTitleBrannock = 218;
const int32_t kOverviewName = 158;
const int32_t kOverviewButtons = 219;
const int32_t kOverviewExplanation = 2;
const int32_t kExplanationOfAbility = 50;  // + the ability's value
const float kExplanationFadeRate = 10.0f;   // opacity per real second

constexpr ScriptMessage<void(EntityRef)> kMenuButtonTriggered{"command_menu_button_triggered(eButton:entity)"};
// iAbility is a position in the hero's ability list, or -1 for the overview entry; it is not the
// ability's own value.
constexpr ScriptMessage<void(bool, int32_t)> kAddButton{"command_add_button(tUnlocked:truth,iAbility:integer)"};
constexpr ScriptMessage<void(int32_t, ScriptText)> kSetParameterFromString{
    "SetParameterFromString(iParameter:integer,sValue:string)"};
constexpr ScriptMessage<int32_t()> kGetPlayerId{"command_get_player_id:integer"};
const ScriptNamedProperty<int32_t> kTextSlotIndex{"textSlotIndex:integer"};
const ScriptNamedProperty<float> kOpacity{"opacity:number"};

EntityRef InputControl() {
  return CellPropertyRef<EntityRef>(InputLib::GetLibraryEntity(), inputlib::kInputCtrl.GetIndex()).Get();
}
EntityRef Players() { return playerlib::PlayerManagerEntity(); }

template <typename B>
struct Common : menuctrlcommon::PageCommon<B> {
  // The hero's ability table entry at an index of its list.
  static auto AbilityAt(B& b, int32_t hero, int32_t index) {
    // No range check here: callers loop below AbilityCount or test the index against it first. The
    // entry's iAbility() is the ability's own value and need not equal the index.
    return b.PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAbilityListList)[hero][index];
  }
  static int32_t AbilityCount(B& b, int32_t hero) {
    return b.PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAbilityListList)[hero].Size();
  }
  // The game state's value of the ability each hero unlocked last.
  static auto LastUnlocked(B& b, int32_t hero) {
    return b.PropertyOf(gamestatelib::GameStateCtrlEntity(), hero == 0 ? gamestatectrl::kLastUnlockedAbilityPlayable0
                                                                       : gamestatectrl::kLastUnlockedAbilityPlayable1);
  }
};

struct StateCharacterSelect;
struct StateAbilityView;

// The idle state. Entering it gives back the HUDs and subs and tells the level scene that the menu
// is left; OnExit does the reverse, so the two stay paired whichever state follows.
struct StateWaiting : A::Block<StateWaiting> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_SEND(Players(), playermanager::kEnableHUDs, EntityRef(Self()));
    SCRIPT_SEND(Players(), playermanager::kEnableSubs, EntityRef(Self()));
    if (SceneCtrlLibLevelSceneCtrl().Get())
      SCRIPT_SEND(SceneCtrlLibLevelSceneCtrl(), levelscenectrl::kExitMenu, EntityRef(Self()));
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnExit() {
    Send(Players(), playermanager::kDisableHUDs, EntityRef(Self()));
    Send(Players(), playermanager::kDisableSubs, EntityRef(Self()));
    if (SceneCtrlLibLevelSceneCtrl().Get())
      Send(SceneCtrlLibLevelSceneCtrl(), levelscenectrl::kEnterMenu, EntityRef(Self()));
  }
  void OnActivate();
  void OnActivateSpecific(int32_t iPlayable);
};

struct StateCharacterSelect : A::Block<StateCharacterSelect> {
  using X = Common<StateCharacterSelect>;
  SCRIPT_ARG(bool, tPush);
  SCRIPT_LOCAL(EntityRef, ewindow);
  int Body() {
    SCRIPT_BEGIN;
    ewindow = Property(kCharSelectWindow).Get();
    SCRIPT_DO(X::Open(*this, ewindow.Get(), tPush.Get()));
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnButtonTriggered(EntityRef eButton);
  // One close is enough even after visits to the ability view, since the two windows replace each
  // other instead of stacking up.
  void OnBack() {
    HANDLER_CALL(menulib::kExitWindowCleanUp, ewindow.Get());
    HANDLER_SEND(ewindow.Get(), menuwindow::kCloseWindow);
    HANDLER_ENTER_STATE(StateWaiting);
  }
};

struct StateAbilityView : A::Block<StateAbilityView> {
  using X = Common<StateAbilityView>;
  // Used as an index into the ability lists and the player control list, so it has to be 0 or 1;
  // the title and the panel take any value but 0 as the second hero.
  SCRIPT_ARG(int32_t, iPlayableCharacter);
  // True when the view was opened directly, false when it came from the character select; OnBack
  // chooses by it.
  SCRIPT_ARG(bool, tPush);
  SCRIPT_LOCAL(EntityRef, ewindow);
  SCRIPT_LOCAL(ScriptList<EntityRef>, eabilitybuttonlist);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(ScriptText, s);
  SCRIPT_LOCAL(EntityRef, ebutton);
  SCRIPT_LOCAL(int32_t, iplayernumber);
  SCRIPT_LOCAL(EntityRef, eplayerctrl);
  SCRIPT_LOCAL(int32_t, imetadevice);
  SCRIPT_LOCAL(EntityRef, edevicetextslot);
  // Set by OnAddButton when an entry is the ability unlocked last; it stays empty if none matches,
  // and no button is preselected then.
  SCRIPT_LOCAL(EntityRef, edefaultbutton);
  SCRIPT_LOCAL(int32_t, ilastunlock);
  SCRIPT_LOCAL(int32_t, ibutton);
  SCRIPT_LOCAL(EntityRef, ebuttonsbox);
  SCRIPT_LOCAL(EntityRef, eexplainbox);
  SCRIPT_LOCAL(float, nopacity);
  SCRIPT_LOCAL(EntityRef, eshown);
  SCRIPT_LOCAL(EntityRef, eselected);
  int Body() {
    SCRIPT_BEGIN;
    ewindow = Property(kAbilityViewWindow).Get();
    eabilitybuttonlist.Get().Clear();
    SCRIPT_DO(SetTitle());
    SCRIPT_DO(CollectButtons());
    SCRIPT_DO(FindDevice());
    if (imetadevice.Get() == kNoDevice) SCRIPT_ENTER_STATE(StateWaiting);
    SCRIPT_CALL_FOR(edevicetextslot, projectlib::kGetMetaDeviceTextSlot, imetadevice.Get());
    edefaultbutton = EntityRef();
    // Has to be read before the entries are added, because OnAddButton compares each ability with
    // it, and before it is set to -1 further down.
    ilastunlock = X::LastUnlocked(*this, Hero()).Get();
    ibutton = 0;
    // The overview goes first and so takes the button Ability1; abilities follow from Ability2 in
    // list order.
    SCRIPT_SEND(EntityRef(Self()), kAddButton, true, -1);
    for (i = 0; i < X::AbilityCount(*this, Hero()); i += 1) {
      // An ability without a name text gets no button, so button numbers and list indices can
      // drift apart: if entry 1 is skipped, entry 0 is on Ability2 and entry 2 on Ability3. The
      // list index therefore travels with the message.
      if (X::AbilityAt(*this, Hero(), i.Get())->iEffectTextSlotIndex().Get() < 0) continue;
      SCRIPT_SEND(EntityRef(Self()), kAddButton, Unlocked(X::AbilityAt(*this, Hero(), i.Get())->iAbility().Get()), i.Get());
    }
    SCRIPT_DO(ShowPanelOfHero());
    SceneCtrlLibVariable(scenectrllib::kIngameMenuOpen) = true;
    SCRIPT_DO(X::Open(*this, ewindow.Get(), tPush.Get()));
    // The add messages must have been handled by now, or edefaultbutton would still be empty.
    if (edefaultbutton.Get().Get())
      SCRIPT_SEND(ewindow.Get(), menuwidgetbase::kSetSelectedWidgetByEntity, edefaultbutton.Get());
    // Clears the mark, so that the ability is preselected on one visit only, until another is
    // unlocked.
    X::LastUnlocked(*this, Hero()) = -1;
    eshown = EntityRef();
    // Starting transparent with nothing shown makes the first step with a selected widget fetch
    // its text at once instead of fading out first.
    nopacity = 0.0f;
    while (true) {
      SCRIPT_ASK(eselected, ewindow.Get(), menuwindow::kGetSelectedWidget);
      SCRIPT_DO(StepExplanation());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void OnExit() {
    SceneCtrlLibVariable(scenectrllib::kIngameMenuOpen) = false;
    eabilitybuttonlist.Get().Clear();
    s = ScriptText("");
  }
  int32_t Hero() { return iPlayableCharacter.Get(); }
  bool Unlocked(int32_t ability) {
    bool unlocked = false;
    Ask(unlocked, gamestatelib::GameStateCtrlEntity(), gamestatectrl::kIsAbilityUnlocked, Hero(), ability);
    return unlocked;
  }
  void SetTitle() {
    const EntityRef title = Property(kAbilityTitleText).Get();
    PropertyOf(title, kTextSlotIndex) = Hero() == 0 ? kTitleKorvane : kTitleBrannock;
    bool textBox = false;
    if (title.Get()) HANDLER_ASK(textBox, title, kIsOfTypeMessage, "TextBox");
    // Only a TextBox gets the two counts: parameter 0 the unlocked pick-ups and parameter 1 all
    // that can be unlocked, so 3 of 12 sends "3" and "12".
    if (!textBox) return;
    int32_t unlocked = 0;
    int32_t unlockable = 0;
    HANDLER_ASK(unlocked, gamestatelib::GameStateCtrlEntity(), gamestatectrl::kGetNumberOfUnlockedPickupsTotal, Hero());
    HANDLER_ASK(unlockable, gamestatelib::GameStateCtrlEntity(), gamestatectrl::kGetNumberOfUnlockablePickupsTotal, Hero());
    HANDLER_SEND(title, kSetParameterFromString, 0, ScriptText(std::to_string(unlocked).c_str()));
    HANDLER_SEND(title, kSetParameterFromString, 1, ScriptText(std::to_string(unlockable).c_str()));
  }
  // "Ability1", "Ability2" ... until the first name the window lacks.
  void CollectButtons() {
    // The names must run without a gap: a window with Ability1, Ability2 and Ability4 yields two
    // buttons.
    for (i = 0;; i += 1) {
      s = ScriptText(("Ability" + std::to_string(i.Get() + 1)).c_str());
      ebutton = X::Find(*this, ewindow.Get(), s.Get().CStr());
      if (Abandoned() || !ebutton.Get().Get()) return;
      // Each button starts disabled and OnAddButton enables the ones it fills, so surplus buttons
      // stay disabled.
      PropertyOf(ebutton.Get(), kEnabledProperty) = false;
      eabilitybuttonlist.Get().PushBack(ebutton.Get());
    }
  }
  // The meta device of the hero's player (a hero without one: player 0's);
  // none when neither has a device.
  void FindDevice() {
    iplayernumber = -1;
    eplayerctrl = PropertyOf(Players(), playermanager::kPlayerCtrlList)[Hero()].Get();
    int32_t player = -1;
    if (eplayerctrl.Get().Get()) HANDLER_ASK(player, eplayerctrl.Get(), kGetPlayerId);
    iplayernumber = player == -1 ? 0 : player;
    int32_t device = kNoDevice;
    HANDLER_ASK(device, InputControl(), inputctrl::kGetMetaDeviceForPlayer, iplayernumber.Get());
    // Second try for a hero whose own player has no device: if player 1 has none, player 0 is
    // asked. If that fails too, imetadevice is kNoDevice and Body goes back to StateWaiting.
    if (device == kNoDevice) HANDLER_ASK(device, InputControl(), inputctrl::kGetMetaDeviceForPlayer, 0);
    imetadevice = device;
  }
  void ShowPanelOfHero() {
    PropertyOf(Property(kKorvaneExplainPanel).Get(), kEnabledProperty) = false;
    PropertyOf(Property(kBrannockExplainPanel).Get(), kEnabledProperty) = false;
    const EntityRef panel = Hero() == 0 ? Property(kKorvaneExplainPanel).Get() : Property(kBrannockExplainPanel).Get();
    PropertyOf(panel, kEnabledProperty) = true;
    // The explanation text is the panel's first logical child; another child put ahead of it would
    // get the text and the fade instead.
    eexplainbox = PropertyOf(panel, kFirstLogicalChildProperty).Get();
  }
  // The explanation fades out when the selection moves, changes its text
  // while it is transparent and fades in again, at 10 a second each way.
  void StepExplanation() {
    // At 60 frames a second the step is about 0.167, so a change takes some six frames out and six
    // in. If the selection returns to eshown before the text is gone, the opacity climbs again and
    // the text is left as it was.
    const float step = kExplanationFadeRate * BuiltinValueOf(kRealTimePassedValue);
    if (eselected.Get().Get() == eshown.Get().Get()) {
      nopacity = nopacity.Get() + step > 1.0f ? 1.0f : nopacity.Get() + step;
    } else {
      nopacity = nopacity.Get() - step;
      if (nopacity.Get() <= 0.0f) {
        nopacity = 0.0f;
        eshown = eselected.Get();
        const int32_t d = PropertyOf(eshown.Get(), menuwidgetbase::kData).Get();
        int32_t slot = -1;
        // The widget's data is a list index. Index 2 holding ability value 7 gives slot 7 + 50 =
        // 57; -1, as set on the overview button, gives the overview text, and an index past the
        // end leaves slot -1.
        if (d >= 0 && d < X::AbilityCount(*this, Hero())) {
          slot = X::AbilityAt(*this, Hero(), d)->iAbility().Get() + kExplanationOfAbility;
        } else if (d == -1 || d == -2) {
          slot = kOverviewExplanation;
        }
        PropertyOf(eexplainbox.Get(), kTextSlotIndex) = slot;
        HANDLER_CALL(projectlib::kSetTextSlotParams, eexplainbox.Get(), imetadevice.Get());
      }
    }
    PropertyOf(eexplainbox.Get(), kOpacity) = nopacity.Get();
  }
  void OnButtonTriggered(EntityRef eButton) {
    // Passed on as the back message, so that the button and that message end in the same OnBack.
    if (X::Named(*this, eButton, "Back")) HANDLER_SEND(EntityRef(Self()), menuwindow::kMenuButtonBack);
  }
  void OnBack() {
    HANDLER_CALL(menulib::kExitWindowCleanUp, ewindow.Get());
    if (tPush.Get()) {
      HANDLER_SEND(ewindow.Get(), menuwindow::kCloseWindow);
      HANDLER_ENTER_STATE(StateWaiting);
    } else {
      // Came from the character select: it takes this window's place, without a push, and its own
      // Back then closes it.
      HANDLER_ENTER_STATE(StateCharacterSelect, false);
    }
  }
  void OnAddButton(bool tUnlocked, int32_t iAbility) {
    // More entries than buttons: the rest is dropped. With 8 buttons the overview and the first 7
    // named abilities are shown.
    if (ibutton.Get() >= eabilitybuttonlist.Size()) return;
    ebutton = eabilitybuttonlist.Get()[ibutton.Get()].Get();
    ibutton = ibutton.Get() + 1;
    const EntityRef button = ebutton.Get();
    const bool ability = iAbility >= 0 && iAbility < X::AbilityCount(*this, Hero());
    if (ability && X::AbilityAt(*this, Hero(), iAbility)->iAbility().Get() == ilastunlock.Get()) edefaultbutton = button;
    ebuttonsbox = X::Find(*this, button, "Buttons");
    PropertyOf(button, kEnabledProperty) = true;
    if (tUnlocked && iAbility == -1) {
      PropertyOf(button, menuwidgetbase::kNameTextSlot) = kOverviewName;
      PropertyOf(button, menuwidgetbase::kData) = -1;
      HANDLER_SEND(button, menuwidgetbase::kSetAliveState, true);
      PropertyOf(ebuttonsbox.Get(), kTextSlotIndex) = kOverviewButtons;
      HANDLER_CALL(projectlib::kSetTextSlotParams, ebuttonsbox.Get(), imetadevice.Get());
    } else if (ability && tUnlocked) {
      PropertyOf(button, menuwidgetbase::kNameTextSlot) = X::AbilityAt(*this, Hero(), iAbility)->iEffectTextSlotIndex().Get();
      // The list index, so that StepExplanation can look the entry up again when this button is
      // selected.
      PropertyOf(button, menuwidgetbase::kData) = iAbility;
      HANDLER_CALL(projectlib::kSetTextBoxToAbilityButtons, ebuttonsbox.Get(), Hero(), iAbility, false);
      HANDLER_SEND(button, menuwidgetbase::kSetAliveState, true);
    } else if (ability) {
      // Locked: named after the level where its pick-up lies.
      const auto entry = X::AbilityAt(*this, Hero(), iAbility);
      int32_t name = entry->iEffectTextSlotIndex().Get();
      // With no node to tell the level, the ability's own name stays.
      if (entry->eAbilityNodeList().Size() > 0) {
        const int32_t scene = PropertyOf(entry->eAbilityNodeList()[0].Get(), charactercombostring::kFoundIn).Get();
        HANDLER_CALL_FOR(name, projectlib::kTextslotIndexFromSceneId, scene);
      }
      PropertyOf(button, menuwidgetbase::kNameTextSlot) = name;
      PropertyOf(button, menuwidgetbase::kData) = iAbility;
      HANDLER_SEND(button, menuwidgetbase::kSetAliveState, false);
      // Both heroes use the same buttons, so the box may hold a combination from an earlier visit
      // and its text slot has to be overwritten.
      PropertyOf(ebuttonsbox.Get(), kTextSlotIndex) = -1;
    }
    HANDLER_SEND(button, menuwidgetbase::kUpdateSetupValue);
  }
};

void StateWaiting::OnActivate() {
  bool inMainMenu = false;
  HANDLER_ASK(inMainMenu, SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kInMainMenu);
  const int32_t mode = PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kGameMode).Get();
  // In the main menu the mode is ignored and the choice of hero is offered. In a level, mode 2
  // opens the view of hero 1 at once.
  if (!inMainMenu && mode == kModeKorvane) {
    HANDLER_ENTER_STATE(StateAbilityView, 0, true);
  } else if (!inMainMenu && mode == kModeBrannock) {
    HANDLER_ENTER_STATE(StateAbilityView, 1, true);
  } else {
    HANDLER_ENTER_STATE(StateCharacterSelect, true);
  }
}

void StateWaiting::OnActivateSpecific(int32_t iPlayable) { HANDLER_ENTER_STATE(StateAbilityView, iPlayable, true); }

void StateCharacterSelect::OnButtonTriggered(EntityRef eButton) {
  if (X::Named(*this, eButton, "Korvane")) {
    HANDLER_ENTER_STATE(StateAbilityView, 0, false);
  } else if (X::Named(*this, eButton, "Brannock")) {
    HANDLER_ENTER_STATE(StateAbilityView, 1, false);
  } else if (X::Named(*this, eButton, "Back")) {
    HANDLER_SEND(EntityRef(Self()), menuwindow::kMenuButtonBack);
  }
}

struct Root : menuctrlcommon::CtrlRoot<Root, A, menulib::kAbilityMenuCtrl, StateWaiting> {};

}  // namespace

}  // namespace menuabilityctrl

Script* RegisterMenuAbilityCtrlScript(int moduleIndex) {
  using namespace menuabilityctrl;
  using menuwindow::kMenuButtonBack;
  // Button and back messages are registered for both window states, so the current state decides
  // what they do. Activation belongs to StateWaiting alone and has no handler in the window
  // states.
  return RegisterScriptModule<MenuAbilityCtrl>(
      ScriptModuleHeader("MenuAbilityCtrl", moduleIndex).Base("Node"),
      {
          StateBlock<StateWaiting>("StateWaiting", kAccessPrivate),                     // 0
          On<&StateWaiting::OnActivate>(menuactivation::kActivate),                     // 1
          On<&StateWaiting::OnActivateSpecific>(menuactivation::kActivateSpecific),     // 2
          StateBlock<StateCharacterSelect>("StateCharacterSelect", kAccessPrivate),     // 3
          On<&StateCharacterSelect::OnButtonTriggered>(kMenuButtonTriggered),           // 4
          On<&StateCharacterSelect::OnBack>(kMenuButtonBack),                           // 5
          StateBlock<StateAbilityView>("StateAbilityView", kAccessPrivate),             // 6
          On<&StateAbilityView::OnButtonTriggered>(kMenuButtonTriggered),               // 7
          On<&StateAbilityView::OnBack>(kMenuButtonBack),                               // 8
          On<&StateAbilityView::OnAddButton>(kAddButton),                               // 9
          RootBlock<Root>(),                                                            // 10
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                        // 11
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),                  // 12
          On<&Root::OnDeinitialize>(kDeinitializeMessage),                              // 13
          On<&Root::OnGameEvent>(gameeventctrl::kGameEvent),                            // 14
      });
}
