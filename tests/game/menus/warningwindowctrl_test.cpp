// WarningWindowCtrl (80): its registration; every row of the warning table
// (buttons, flags, description; the ids that open no window answered
// declined at once); answering with Select and Back from the frame after
// the opening; a newer warning replacing the shown one, which is reported
// declined when it could be; the scene going away; the HUD, subtitle and
// level-menu pairs around a shown warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "game/menus/warningwindowctrl_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace warningwindowtest {

using Lines = std::vector<std::string>;

// The members are listed in registration order, and the last number of a handler is the position
// of the block that owns it, 0 for the root and 4 for StateShow; the root, the state and the
// functions carry -1. That is why command_is_visible appears twice, once for the root and once for
// the state. Inserting a member before StateShow shifts that 4.
REGISTRATION_TABLE(80) {
  const std::vector<ExpectedProperty> properties = {
      {"_eWindow", "Entity", nullptr, "control=entityref", 0},
      {"_eRightButton", "Entity", nullptr, "control=entityref", 0},
      {"_eLeftButton", "Entity", nullptr, "control=entityref", 0},
      {"_eDescription", "Entity", nullptr, "control=entityref", 0},
      {"_tCancelActive", "truth", "false", nullptr, 0},
      {"_tAcceptActive", "truth", "false", nullptr, 0},
      {"_iDebugType", "integer", nullptr, "control=autodropdown|items=WARNINGS|category=Debug|caption=Warning", 0},
      {"_bShow", "truth", nullptr, "control=button|msg=debug_show|category=Debug|name=Show|caption=", 0},
      {"_bHide", "truth", nullptr, "control=button|msg=debug_hide|category=Debug|name=Hide|caption=", 0},
  };
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {}, -1},
      {"command_warning_closed(integer,truth)", EXPECT_HANDLER, 3, {"iWarningId:integer", "tAccept:truth"}, 0},
      {"command_is_visible:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0},
      {"command_show_warning(integer,Entity)", EXPECT_HANDLER, 3, {"iWarningId:integer", "eListener:Entity"}, 0},
      {"StateShow", EXPECT_STATE, 3,
       {"iWarningId:integer", "eListener:Entity", "stringparameter:string", "stringparameter:string"}, -1},
      {"command_is_visible:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 4},
      {"command_hide_warning(Entity)", EXPECT_HANDLER, 3, {"eCaller:Entity"}, 4},
      {"SetupWindow", EXPECT_FUNCTION, 3, {"tShowAccept:truth", "tShowCancel:truth", "iDescriptIndex:integer"}, -1},
      {"SetRightButtonTextSlotIndex", EXPECT_FUNCTION, 3, {"iTextslotIndex:integer"}, -1},
      {"SetLeftButtonTextSlotIndex", EXPECT_FUNCTION, 3, {"iTextslotIndex:integer"}, -1},
      {"SetParameterFromString", EXPECT_FUNCTION, 3, {"parameter:string"}, -1},
      {"HideWarning", EXPECT_FUNCTION, 3, {"tAccepted:truth", "iWarningId:integer", "eListener:Entity"}, -1},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
      {"initialize_external", EXPECT_HANDLER, 3, {}, 0},
      {"deinitialize", EXPECT_HANDLER, 3, {}, 0},
      {"command_game_event(integer,Entity,integer,number,Entity)", EXPECT_HANDLER, 3,
       {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0},
      {"debug_show", EXPECT_HANDLER, 3, {}, 0},
      {"debug_hide", EXPECT_HANDLER, 3, {}, 0},
  };
  return {{"WarningWindowCtrl", 80, "Node", nullptr, false, false}, properties, members};
}

// --- Doubles: the input control, player manager, level scene controller,
// game-event control and listeners, each logging "<name> <message> <args>".
Lines& WwLog() {
  // One log serves all the recorders, so the order of calls across different doubles can be
  // compared as well. It outlives a single test, which is why SetUp clears it.
  static Lines log;
  return log;
}
std::set<int32_t>& WwPressed() {
  // Holds the buttons that are down, not presses: a button stays down over any number of frames
  // until a test changes the set.
  static std::set<int32_t> pressed;
  return pressed;
}
// The module has no fields of its own; one type plays every double, and only the entity's name
// tells the roles apart in the log.
struct WwRecorder : ScriptModule<WwRecorder> {};
constexpr ScriptMessage<bool(int32_t)> kWwIsPressed{"command_is_button_pressed(iLogicButton:integer):truth"};
constexpr ScriptMessage<int32_t(int32_t)> kWwMetaDevice{"command_get_meta_device_for_player(iPlayer:integer):integer"};
constexpr ScriptMessage<void(EntityRef)> kWwDisableHUDs{"command_disable_HUDs(eRequester:entity)"};
constexpr ScriptMessage<void(EntityRef)> kWwEnableHUDs{"command_enable_HUDs(eRequester:entity)"};
constexpr ScriptMessage<void(EntityRef)> kWwDisableSubs{"command_disable_subs(eRequester:entity)"};
constexpr ScriptMessage<void(EntityRef)> kWwEnableSubs{"command_enable_subs(eRequester:entity)"};
constexpr ScriptMessage<void(EntityRef)> kWwEnterMenu{"command_enter_menu(eCaller:entity)"};
constexpr ScriptMessage<void(EntityRef)> kWwExitMenu{"command_exit_menu(eCaller:entity)"};
constexpr ScriptMessage<void(int32_t, EntityRef)> kWwRegister{
    "command_register_gameevent_listener(iGameEvent:integer,eListener:entity)"};
constexpr ScriptMessage<void(int32_t, EntityRef)> kWwUnregister{
    "command_unregister_gameevent_listener(iGameEvent:integer,eListener:entity)"};
constexpr ScriptMessage<void(int32_t, bool)> kWwClosed{"command_warning_closed(iWarningId:integer,tAccept:truth)"};
struct WwRecorderRoot : WwRecorder::Block<WwRecorderRoot> {
  int Body() {
    // The body does no work; whenever a wait ends the loop starts another, so the recorder acts
    // only through its message handlers.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The name comes first, followed by one space; Heard filters on exactly that prefix.
  void Note(const std::string& what) { WwLog().push_back(std::string(Self()->GetName()) + " " + what); }
  // Not logged, since polling the buttons would otherwise add lines to the logs that the tests
  // compare as a whole.
  void OnIsPressed(ScriptReply<bool> out, int32_t button) { out = WwPressed().count(button) > 0; }
  // Every player gets the same answer, and the question leaves no trace in the log.
  void OnMetaDevice(ScriptReply<int32_t> out, int32_t) { out = 2; }
  // The requester is dropped here and in the handlers below, so the log proves that a call came
  // and in which order, but not whom it named.
  void OnDisableHUDs(EntityRef) { Note("hud off"); }
  void OnEnableHUDs(EntityRef) { Note("hud on"); }
  void OnDisableSubs(EntityRef) { Note("subs off"); }
  void OnEnableSubs(EntityRef) { Note("subs on"); }
  void OnEnterMenu(EntityRef) { Note("enter"); }
  void OnExitMenu(EntityRef) { Note("exit"); }
  void OnRegister(int32_t id, EntityRef) { Note("register " + std::to_string(id)); }
  void OnUnregister(int32_t id, EntityRef) { Note("unregister " + std::to_string(id)); }
  // For the entity named "listener", id 9 with a true answer becomes "listener closed 9 yes".
  void OnClosed(int32_t id, bool accept) { Note("closed " + std::to_string(id) + (accept ? " yes" : " no")); }
};
Script* RegisterWwRecorder(int moduleIndex) {
  using R = WwRecorderRoot;
  return RegisterScriptModule<WwRecorder>(
      ScriptModuleHeader("WwRecorder", moduleIndex).Base("Node"),
      {RootBlock<R>(), On<&R::OnIsPressed>(kWwIsPressed), On<&R::OnMetaDevice>(kWwMetaDevice),
       On<&R::OnDisableHUDs>(kWwDisableHUDs), On<&R::OnEnableHUDs>(kWwEnableHUDs),
       On<&R::OnDisableSubs>(kWwDisableSubs), On<&R::OnEnableSubs>(kWwEnableSubs), On<&R::OnEnterMenu>(kWwEnterMenu),
       On<&R::OnExitMenu>(kWwExitMenu), On<&R::OnRegister>(kWwRegister), On<&R::OnUnregister>(kWwUnregister),
       On<&R::OnClosed>(kWwClosed)});
}

const int kWwRecorderIndex = 295;
// These must be the button numbers the controller asks for, because OnIsPressed answers false for
// a number that is not in the set.
const int32_t kWwSelect = 2, kWwBack = 3;
const float kWwFrame = 1.0f / 60.0f;

class WarningWindowTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    WwLog().clear();
    WwPressed().clear();
    m_kit.reset(new GameModuleKit());
    // The override has to be in place before Start, and the recorder entities can be made only
    // after it.
    m_kit->OverrideModule(kWwRecorderIndex, &RegisterWwRecorder);
    ASSERT_TRUE(m_kit->Start());
    // The four libraries get their doubles before the controller is initialised, because it
    // already registers with the game-event control during initialisation.
    Set(m_kit->Library(14), "_eInputCtrl", Make("WwRecorder", "input"));
    Set(m_kit->Library(16), "m_ePlayerManager", Make("WwRecorder", "players"));
    Set(m_kit->Library(13), "g_eLevelSceneCtrl", Make("WwRecorder", "level"));
    Set(m_kit->Library(5), "g_eGameEventCtrl", Make("WwRecorder", "events"));
    m_listener = Make("WwRecorder", "listener");
    m_window = Make("MenuWindow", "window");
    m_description = m_kit->MakeNode("TextBox", "Description", AsNode(m_window));
    m_accept = m_kit->MakeNode("TextBox", "Accept", AsNode(m_window));
    m_cancel = m_kit->MakeNode("TextBox", "Cancel", AsNode(m_window));
    m_ctrl = Make("WarningWindowCtrl", "warnings");
    Set(m_ctrl, "_eWindow", m_window);
    // The right button is the accept box and the left one the cancel box; the right and left
    // columns of the row table rely on this pairing.
    Set(m_ctrl, "_eRightButton", m_accept);
    Set(m_ctrl, "_eLeftButton", m_cancel);
    Set(m_ctrl, "_eDescription", m_description);
    Kit().Send(m_window, "initialize_local");
    Kit().Send(m_ctrl, "initialize_local");
    // The log is not cleared after this, so every test starts with the controller's "events
    // register 2" line in it.
    Kit().Send(m_ctrl, "initialize_external");
  }
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }
  // An unchecked cast: pass only entities whose class derives from Node.
  Node* AsNode(Entity* e) { return static_cast<Node*>(e); }

  void Show(int32_t id, Entity* listener = nullptr) {
    // A null listener is replaced by m_listener, so this helper cannot send a warning without one;
    // the debug buttons cover that case.
    Kit().SendValues(m_ctrl, "command_show_warning(integer,entity)", id, EntityRef(listener ? listener : m_listener));
  }
  bool Visible() {
    // The reply comes back in the first cell.
    ValueCell cells[2] = {};
    Kit().Send(m_ctrl, "command_is_visible:truth", cells);
    return GetCellTruth(cells);
  }
  Lines Heard(const std::string& who) {
    Lines out;
    for (const std::string& line : WwLog()) {
      // Searching backwards from position 0 can match only at the start of the line, and the added
      // space keeps a name from matching a longer one that begins with it.
      if (line.rfind(who + " ", 0) == 0) out.push_back(line);
    }
    return out;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_listener = nullptr;
  Entity* m_window = nullptr;
  Entity* m_description = nullptr;
  Entity* m_accept = nullptr;
  Entity* m_cancel = nullptr;
  Entity* m_ctrl = nullptr;
};

// The check returns its differences as lines, so an empty list means that the module agrees with
// the table above.
TEST_F(WarningWindowTest, RegistrationMatchesTheTables) { EXPECT_EQ(Lines(), CheckRegisteredModule(80)); }

// Every id: whether a window opens, its buttons and flags, its texts; the
// ids that open none (and unknown ones) answered declined at once.
TEST_F(WarningWindowTest, EveryWarningIdShowsItsRowOrIsDeclinedAtOnce) {
  // Rows with shown false never have their other columns read. Row 3, for example, expects accept
  // text 3, an untouched cancel text, only the accept flag set and description 20.
  struct Row {
    int32_t id;
    bool shown;
    int32_t right, left;  // button text slots, -1: left as it was
    bool accept, cancel;
    int32_t description;
  } rows[] = {
      {0, false, -1, -1, false, false, -1}, {1, true, 1, 2, true, true, 17},    {2, false, -1, -1, false, false, -1},
      {3, true, 3, -1, true, false, 20},    {4, false, -1, -1, false, false, -1}, {5, true, 3, 9, true, true, 24},
      {6, true, 3, 9, true, true, 25},      {7, true, 5, -1, true, false, 30},  {8, false, -1, -1, false, false, -1},
      {9, true, 3, -1, true, false, 27},    {10, true, 3, -1, true, false, 33}, {11, true, 3, 10, true, true, 34},
      {12, false, -1, -1, false, false, -1}, {-1, false, -1, -1, false, false, -1},
  };
  // All rows run on the same controller, so each shown one must be closed again; otherwise the
  // next Show would replace it and log an extra answer.
  for (const Row& r : rows) {
    const std::string at = "warning " + std::to_string(r.id);
    // 77 occurs nowhere in the table, so a button the controller left alone can be told from one
    // it set. It is written anew for each row because the row before may have changed it.
    Set(m_accept, "textSlotIndex", 77);
    Set(m_cancel, "textSlotIndex", 77);
    WwLog().clear();
    Show(r.id);
    // No frame has been stepped yet: the window must open, or the refusal arrive, within the Show
    // call itself.
    EXPECT_EQ(r.shown, Visible()) << at;
    EXPECT_EQ(r.shown, Get<bool>(m_window, "enabled")) << at;
    if (!r.shown) {
      // The whole log is compared, so a declined id must also leave the HUDs, the subtitles and
      // the level menu alone.
      EXPECT_EQ(Lines({"listener closed " + std::to_string(r.id) + " no"}), WwLog()) << at;
      continue;
    }
    EXPECT_EQ(Lines({"players hud off", "players subs off", "level enter"}), WwLog()) << at;
    EXPECT_EQ(r.right, Get<int32_t>(m_accept, "textSlotIndex")) << at;
    EXPECT_EQ(r.left < 0 ? 77 : r.left, Get<int32_t>(m_cancel, "textSlotIndex")) << at;
    EXPECT_EQ(r.accept, Get<bool>(m_ctrl, "_tAcceptActive")) << at;
    EXPECT_EQ(r.cancel, Get<bool>(m_ctrl, "_tCancelActive")) << at;
    EXPECT_EQ(r.cancel, Get<bool>(m_cancel, "enabled")) << at;
    EXPECT_TRUE(Get<bool>(m_accept, "enabled")) << at;
    EXPECT_EQ(r.description, Get<int32_t>(m_description, "textSlotIndex")) << at;
    // Close it by Select for the next row.
    WwPressed() = {kWwSelect};
    // Two frames are needed: the press does not count in the opening frame and is taken in the
    // second.
    m_kit->StepFrames(2, kWwFrame);
    WwPressed().clear();
    EXPECT_FALSE(Visible()) << at;
    EXPECT_EQ("listener closed " + std::to_string(r.id) + " yes", Heard("listener").back()) << at;
    // The log was cleared just before Show, so these complete lists prove that each switch-off is
    // matched by exactly one switch-on.
    EXPECT_EQ(Lines({"players hud off", "players subs off", "players hud on", "players subs on"}), Heard("players")) << at;
    EXPECT_EQ(Lines({"level enter", "level exit"}), Heard("level")) << at;
    EXPECT_FALSE(Get<bool>(m_window, "enabled")) << at;
  }
}

// One button: Select accepts, Back does nothing; two buttons: Back
// declines, both together accept; nothing pressed in the opening frame
// counts.
TEST_F(WarningWindowTest, SelectAndBackAnswerFromTheFrameAfterTheOpening) {
  Show(9);
  WwPressed() = {kWwBack};
  // Three frames go well past the opening one, so Back is ignored for want of a cancel button and
  // not because of the timing.
  m_kit->StepFrames(3, kWwFrame);
  EXPECT_TRUE(Visible()) << "no cancel button";
  EXPECT_TRUE(Heard("listener").empty());
  WwPressed() = {kWwSelect};
  // One frame is enough here, since the window has been open for three already.
  m_kit->Step(kWwFrame);
  EXPECT_EQ(Lines({"listener closed 9 yes"}), Heard("listener"));

  WwLog().clear();
  Show(6);
  WwPressed() = {kWwBack};
  m_kit->Step(kWwFrame);
  EXPECT_TRUE(Visible()) << "not in the frame it opened";
  // Back has been held since before the first step and still answers now, so what counts is the
  // button being down, not a new press.
  m_kit->Step(kWwFrame);
  EXPECT_EQ(Lines({"listener closed 6 no"}), Heard("listener"));

  WwLog().clear();
  WwPressed().clear();
  Show(5);
  // Uses up the opening frame with nothing pressed, so that the next step alone decides between
  // the two buttons.
  m_kit->Step(kWwFrame);
  WwPressed() = {kWwBack, kWwSelect};
  m_kit->Step(kWwFrame);
  EXPECT_EQ(Lines({"listener closed 5 yes"}), Heard("listener"));
}

// A newer warning replaces the shown one, which is declined when it had a
// cancel button (accepted when it had only accept); the scene going away
// closes it the same way; a null listener hears nothing but the window
// closes.
TEST_F(WarningWindowTest, WarningsClosedFromOutsideAreDeclinedWhenTheyCouldBe) {
  // A second listener shows that each answer goes to the one who asked for that warning, not to
  // the one whose warning replaces it.
  Entity* other = Make("WwRecorder", "other");
  Show(11);
  Show(9, other);
  // No frame passes between the two calls: 11 has a cancel button and is declined as soon as 9
  // arrives.
  EXPECT_EQ(Lines({"listener closed 11 no"}), Heard("listener"));
  EXPECT_TRUE(Visible());
  // Warning 11 had set this flag, so opening 9 must reset it and not merely leave it alone.
  EXPECT_FALSE(Get<bool>(m_ctrl, "_tCancelActive")) << "the newer warning's set-up";
  Show(5);
  // 9 offers only accept, so being replaced counts as accepted.
  EXPECT_EQ(Lines({"other closed 9 yes"}), Heard("other"));
  WwLog().clear();
  Kit().SendValues(m_ctrl, "command_game_event(integer,entity,integer,number,entity)", 3, EntityRef(), 0, 0.0f,
                   EntityRef());
  EXPECT_TRUE(Visible()) << "only the scene deactivation closes it";
  // 2 is the event the controller registers for; the same message with 3 just before left the
  // window open.
  Kit().SendValues(m_ctrl, "command_game_event(integer,entity,integer,number,entity)", 2, EntityRef(), 0, 0.0f,
                   EntityRef());
  EXPECT_FALSE(Visible());
  EXPECT_EQ(Lines({"listener closed 5 no"}), Heard("listener"));
  // The log was cleared while 5 was showing, so only the switching back on remains.
  EXPECT_EQ(Lines({"players hud on", "players subs on"}), Heard("players"));
  // The debug buttons: a warning without listener, hidden again.
  WwLog().clear();
  Set(m_ctrl, "_iDebugType", 3);
  Kit().Send(m_ctrl, "debug_show");
  EXPECT_TRUE(Visible());
  Kit().Send(m_ctrl, "debug_hide");
  EXPECT_FALSE(Visible());
  EXPECT_FALSE(Get<bool>(m_window, "enabled"));
  EXPECT_TRUE(Heard("listener").empty());
}

// The controller registers in the menu library and for the scene's
// deactivation, and gives that up when it goes.
TEST_F(WarningWindowTest, ItRegistersInTheLibraryAndForTheSceneEvent) {
  EXPECT_EQ(m_ctrl, Ref(m_kit->Library(18), "g_eWarningWindowCtrl"));
  // This line dates from SetUp; the log is not cleared in this test, so the later check sees both
  // the registration and its withdrawal.
  EXPECT_EQ(Lines({"events register 2"}), Heard("events"));
  Kit().Send(m_ctrl, "deinitialize");
  EXPECT_EQ(Lines({"events register 2", "events unregister 2"}), Heard("events"));
}

}  // namespace warningwindowtest
