// warningwindowctrl: the warning window (module 80). A newer warning
// replaces the shown one. Every warning is answered: one that opens no
// window (or that the controller does not know) is declined at once, so
// no sender waits for ever; one closed from outside (a newer warning, the
// scene going) counts as declined when it could be declined, so that no
// overwrite or use of a damaged file is taken as agreed.
#include "game/menus/warningwindowctrl_qrx.h"

#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/levels/scenectrllib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/menus/menulib_qrx.h"
#include "game/menus/menuwindow_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace warningwindow {

// WARNINGS: 0 no profile, 1 no device, 2 storage change without a profile,
// 3 changed profile, 4 out of memory, 5 corrupt settings, 6 corrupt
// progress, 7 storage disconnected, 8 storage reconnected, 9 autosave
// notice, 10 data not made by this user, 11 save data may be overwritten.
const WarningSetup kWarningSetups[kWarningCount] = {
    {false, -1, -1, false, false, -1}, {true, 1, 2, true, true, 17},    {false, -1, -1, false, false, -1},
    {true, 3, -1, true, false, 20},    {false, -1, -1, false, false, -1}, {true, 3, 9, true, true, 24},
    {true, 3, 9, true, true, 25},      {true, 5, -1, true, false, 30},  {false, -1, -1, false, false, -1},
    {true, 3, -1, true, false, 27},    {true, 3, -1, true, false, 33},  {true, 3, 10, true, true, 34},
};

// Shows one warning at a time and tells its listener whether it was accepted. OnShowWarning looks
// the id up in kWarningSetups and enters StateShow with the id and listener as arguments; that
// state fills the window, opens it and polls the buttons. A button press or kHideWarning ends it
// through the HideWarning function, which closes the window and answers the listener, and OnExit
// then gives back what the state had taken. _tAcceptActive and _tCancelActive, set for the current
// warning, decide which buttons count.
struct WarningWindowCtrl : ScriptModule<WarningWindowCtrl> {};
using W = WarningWindowCtrl;

const W::Property<EntityRef> kWindow{"_eWindow:entity", nullptr, "control=entityref", 0};
const W::Property<EntityRef> kRightButton{"_eRightButton:entity", nullptr, "control=entityref", 0};
const W::Property<EntityRef> kLeftButton{"_eLeftButton:entity", nullptr, "control=entityref", 0};
const W::Property<EntityRef> kDescription{"_eDescription:entity", nullptr, "control=entityref", 0};
// Set by SetupWindow along with the left button's enabled flag. Besides gating Back, it decides
// what OnHideWarning reports.
const W::Property<bool> kCancelActive{"_tCancelActive:truth", "false", nullptr, 0};
const W::Property<bool> kAcceptActive{"_tAcceptActive:truth", "false", nullptr, 0};
const W::Property<int32_t> kDebugType{"_iDebugType:integer", nullptr,
                                      "control=autodropdown|items=WARNINGS|category=Debug|caption=Warning", 0};
// The msg entry must match the name in kDebugShow, as the one for Hide must match kDebugHide; that
// is how the button reaches its handler.
const W::Property<bool> kShowButton{"_bShow:truth", nullptr,
                                    "control=button|msg=debug_show|category=Debug|name=Show|caption=", 0};
const W::Property<bool> kHideButton{"_bHide:truth", nullptr,
                                    "control=button|msg=debug_hide|category=Debug|name=Hide|caption=", 0};

namespace {

constexpr ScriptMessage<void()> kDebugShow{"debug_show"};
constexpr ScriptMessage<void()> kDebugHide{"debug_hide"};
constexpr ScriptMessage<void(EntityRef)> kEnterMenu{"command_enter_menu(eCaller:entity)"};
constexpr ScriptMessage<void(EntityRef)> kExitMenu{"command_exit_menu(eCaller:entity)"};
const ScriptNamedProperty<int32_t> kTextSlotIndex{"textSlotIndex:integer"};
// The text box's own message, not to be mixed up with kSetParameterFromString below, which refers
// to this module's function.
constexpr ScriptMessage<void(int32_t, ScriptText)> kSetParameterFromStringMessage{
    "SetParameterFromString(iParameter:integer,sValue:string)"};
const char* const kTextBoxType = "TextBox";
const int32_t kDescriptionParameter = 25;
const int32_t kSceneDeactivating = 2;
const int32_t kFirstPlayer = 0;

// Looks the controller up in InputLib's cell on each call, so no copy is kept here that could go
// stale.
EntityRef InputControl() {
  return CellPropertyRef<EntityRef>(InputLib::GetLibraryEntity(), inputlib::kInputCtrl.GetIndex()).Get();
}
// The set-up of a warning id; null for ids the controller does not show.
const WarningSetup* SetupOf(int32_t id) {
  // The range is tested before the table is indexed, so negative ids and ids from kWarningCount on
  // give null, just as rows marked not shown do.
  if (id < 0 || id >= kWarningCount || !kWarningSetups[id].shown) return nullptr;
  return &kWarningSetups[id];
}

}  // namespace

struct Functions : W::Functions<Functions> {
  // Enabled flag and active flag are set as a pair: Body tests the active flags, so a button that
  // is switched off cannot give an answer either.
  void SetupWindow(bool tShowAccept, bool tShowCancel, int32_t iDescriptIndex) {
    Property(kAcceptActive) = tShowAccept;
    PropertyOf(Property(kRightButton).Get(), kEnabledProperty) = tShowAccept;
    Property(kCancelActive) = tShowCancel;
    PropertyOf(Property(kLeftButton).Get(), kEnabledProperty) = tShowCancel;
    PropertyOf(Property(kDescription).Get(), kTextSlotIndex) = iDescriptIndex;
  }
  void SetRightButtonTextSlotIndex(int32_t iTextslotIndex) {
    PropertyOf(Property(kRightButton).Get(), kTextSlotIndex) = iTextslotIndex;
  }
  void SetLeftButtonTextSlotIndex(int32_t iTextslotIndex) {
    PropertyOf(Property(kLeftButton).Get(), kTextSlotIndex) = iTextslotIndex;
  }
  void SetParameterFromString(ScriptText parameter) {
    const EntityRef description = Property(kDescription).Get();
    bool textBox = false;
    HANDLER_ASK(textBox, description, kIsOfTypeMessage, kTextBoxType);
    if (textBox) HANDLER_SEND(description, kSetParameterFromStringMessage, kDescriptionParameter, parameter);
  }
  // The common end of a warning, called before the state ends so that the id and listener from its
  // arguments are still at hand. The listener is empty for a warning opened by the debug button.
  void HideWarning(bool tAccepted, int32_t iWarningId, EntityRef eListener) {
    HANDLER_SEND(Property(kWindow).Get(), menuwindow::kCloseWindow);
    HANDLER_SEND(eListener, kWarningClosed, iWarningId, tAccepted);
  }
};
constexpr ScriptFunctionRef<&Functions::SetupWindow> kSetupWindow{
    "SetupWindow(tShowAccept:truth,tShowCancel:truth,iDescriptIndex:integer)"};
constexpr ScriptFunctionRef<&Functions::SetRightButtonTextSlotIndex> kSetRightButtonTextSlotIndex{
    "SetRightButtonTextSlotIndex(iTextslotIndex:integer)"};
constexpr ScriptFunctionRef<&Functions::SetLeftButtonTextSlotIndex> kSetLeftButtonTextSlotIndex{
    "SetLeftButtonTextSlotIndex(iTextslotIndex:integer)"};
constexpr ScriptFunctionRef<&Functions::SetParameterFromString> kSetParameterFromString{
    "SetParameterFromString(parameter:string)"};
constexpr ScriptFunctionRef<&Functions::HideWarning> kHideWarningFn{
    "HideWarning(tAccepted:truth,iWarningId:integer,eListener:entity)"};

namespace {

struct StateShow : W::Block<StateShow> {
  SCRIPT_ARG(int32_t, iWarningId);
  SCRIPT_ARG(EntityRef, eListener);
  SCRIPT_LOCAL(ScriptText, stringparameter);
  SCRIPT_LOCAL_NAMED(ScriptText, stringparameter2, "stringparameter");
  int Body() {
    SCRIPT_BEGIN;
    stringparameter = ScriptText("");
    stringparameter2 = ScriptText("");
    SCRIPT_SEND(playerlib::PlayerManagerEntity(), playermanager::kDisableHUDs, EntityRef(Self()));
    SCRIPT_SEND(playerlib::PlayerManagerEntity(), playermanager::kDisableSubs, EntityRef(Self()));
    SCRIPT_SEND(SceneCtrlLibLevelSceneCtrl(), kEnterMenu, EntityRef(Self()));
    {
      // OnShowWarning has already refused ids without a set-up; for a state entered without that
      // test the window would keep its former contents.
      const WarningSetup* setup = SetupOf(iWarningId.Get());
      if (setup) {
        SetUp(*setup);
      }
    }
    // The button names in the texts: those of the first player's device.
    SCRIPT_DO(NameButtonsForFirstPlayer());
    SCRIPT_SEND(Property(kWindow).Get(), menuwindow::kOpenWindowPush, EntityRef(Self()));
    // The first look at the buttons comes a frame after opening, so a press in the frame that
    // brought up the warning is not taken as its answer.
    SCRIPT_WAIT_FRAME();
    // A press counts only while its button is active: Back on a warning without cancel is ignored
    // and the window stays open.
    while (true) {
      // Select before Back: both in one frame accept.
      if (Pressed(inputctrl::kMenuSelect) && Property(kAcceptActive).Get()) {
        SCRIPT_CALL(kHideWarningFn, true, iWarningId.Get(), eListener.Get());
        SCRIPT_END_BLOCK(StateShow);
      } else if (Pressed(inputctrl::kMenuBack) && Property(kCancelActive).Get()) {
        SCRIPT_CALL(kHideWarningFn, false, iWarningId.Get(), eListener.Get());
        SCRIPT_END_BLOCK(StateShow);
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void NameButtonsForFirstPlayer() {
    // This -1 is what the text function receives if the input controller gives no answer.
    int32_t meta = -1;
    Ask(meta, InputControl(), inputctrl::kGetMetaDeviceForPlayer, kFirstPlayer);
    Call(projectlib::kRecursiveSetTextSlotParams, Property(kWindow).Get(), meta);
  }
  void SetUp(const WarningSetup& setup) {
    // A negative slot means no new label: the button keeps the text it had before, which matters
    // only if the set-up enables that button.
    if (setup.rightTextSlot >= 0) Call(kSetRightButtonTextSlotIndex, setup.rightTextSlot);
    if (setup.leftTextSlot >= 0) Call(kSetLeftButtonTextSlotIndex, setup.leftTextSlot);
    Call(kSetupWindow, setup.accept, setup.cancel, setup.description);
  }
  bool Pressed(int32_t button) {
    bool pressed = false;
    Ask(pressed, InputControl(), inputctrl::kIsButtonPressed, button);
    return pressed;
  }
  // Matches the three sends at the top of Body, with the same entity as caller, so HUDs, subs and
  // menu are released whether a button or an outside closing ended the warning.
  void OnExit() {
    Send(playerlib::PlayerManagerEntity(), playermanager::kEnableHUDs, EntityRef(Self()));
    Send(playerlib::PlayerManagerEntity(), playermanager::kEnableSubs, EntityRef(Self()));
    Send(SceneCtrlLibLevelSceneCtrl(), kExitMenu, EntityRef(Self()));
  }
  // Answers in place of Root's false while a warning is up; OnShowWarning and OnGameEvent tell
  // from it whether there is something to close.
  void OnIsVisible(ScriptReply<bool> out) { out = true; }
  // Closed from outside: declined when the warning could be declined.
  void OnHideWarning(EntityRef) {
    // A warning with accept alone reports true here, one with cancel reports false. The call comes
    // before the block ends, as it needs the state's arguments.
    HANDLER_CALL(kHideWarningFn, !Property(kCancelActive).Get(), iWarningId.Get(), eListener.Get());
    HANDLER_END_BLOCK(StateShow);
  }
};

struct Root : W::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnWarningClosed(int32_t, bool) {}
  void OnIsVisible(ScriptReply<bool> out) { out = false; }
  void OnShowWarning(int32_t iWarningId, EntityRef eListener) {
    const EntityRef self(Self());
    // Tested before the visible warning is touched, so an id without a window does not close the
    // one on screen.
    if (!SetupOf(iWarningId)) {
      HANDLER_SEND(eListener, kWarningClosed, iWarningId, false);
      return;
    }
    bool visible = false;
    HANDLER_ASK(visible, self, kIsVisible);
    // Closing the shown one ends its state; the newer one's state follows
    // at once, so that closing is not taken as this handler's end.
    if (visible) Send(self, kHideWarning, self);
    // By now an older warning has been closed with its own id and listener; the new pair becomes
    // the arguments of a fresh StateShow.
    HANDLER_ENTER_STATE(StateShow, iWarningId, eListener);
  }
  void OnInitializeLocal() {
    // Stores the controller in MenuLib; the window is then disabled and stays so until a warning
    // opens it.
    MenuLibVariable(menulib::kWarningWindowCtrl) = EntityRef(Self());
    PropertyOf(Property(kWindow).Get(), kEnabledProperty) = false;
  }
  void OnInitializeExternal() {
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener, kSceneDeactivating,
                 EntityRef(Self()));
  }
  void OnDeinitialize() {
    // Takes back the registration made in OnInitializeExternal, with the same event and entity, so
    // that no event is sent to a controller that is gone.
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kUnregisterGameEventListener, kSceneDeactivating,
                 EntityRef(Self()));
  }
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
    if (iEventId != kSceneDeactivating) return;
    const EntityRef self(Self());
    bool visible = false;
    // kHideWarning has its handler in StateShow, so it is sent only while a warning is up; that
    // handler also answers the waiting listener.
    HANDLER_ASK(visible, self, kIsVisible);
    if (visible) HANDLER_SEND(self, kHideWarning, self);
  }
  // The empty listener means that nobody receives the answer; the chosen type goes through the
  // same id test as a real request.
  void OnDebugShow() { HANDLER_SEND(EntityRef(Self()), kShowWarning, Property(kDebugType).Get(), EntityRef()); }
  void OnDebugHide() { HANDLER_SEND(EntityRef(Self()), kHideWarning, EntityRef(Self())); }
};

}  // namespace

}  // namespace warningwindow

Script* RegisterWarningWindowCtrlScript(int moduleIndex) {
  using namespace warningwindow;
  return RegisterScriptModule<WarningWindowCtrl>(
      ScriptModuleHeader("WarningWindowCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                               // 0
          On<&Root::OnWarningClosed>(kWarningClosed),                      // 1
          On<&Root::OnIsVisible>(kIsVisible),                              // 2
          On<&Root::OnShowWarning>(kShowWarning),                          // 3
          StateBlock<StateShow>("StateShow"),                              // 4
          On<&StateShow::OnIsVisible>(kIsVisible),                         // 5
          On<&StateShow::OnHideWarning>(kHideWarning),                     // 6
          Function(kSetupWindow),                                          // 7
          Function(kSetRightButtonTextSlotIndex),                          // 8
          Function(kSetLeftButtonTextSlotIndex),                           // 9
          Function(kSetParameterFromString),                               // 10
          Function(kHideWarningFn),                                        // 11
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),           // 12
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),     // 13
          On<&Root::OnDeinitialize>(kDeinitializeMessage),                 // 14
          On<&Root::OnGameEvent>(gameeventctrl::kGameEvent),               // 15
          On<&Root::OnDebugShow>(kDebugShow),                              // 16
          On<&Root::OnDebugHide>(kDebugHide),                              // 17
      });
}
