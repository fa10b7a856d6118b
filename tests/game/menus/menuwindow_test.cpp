// MenuWindow (78) and MenuCtrl (71): their registrations; the scrolling
// layout of a long list (rows, spacing, arrows, "Back"), the column mode and
// the editor's layout over the widgets found below the window; the
// selection (first qualifying on activation, wrap, nothing qualifying, no
// widgets); the stack (push, close, replace, the owner cleared first, the
// pause requests the master holds, the closed broadcast, a top window
// leaving the scene); Back and Start; the controller's listeners.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace menuwindowtest {

using Lines = std::vector<std::string>;

// The expected shape of module 78: its properties and members are written out by hand and compared
// with what the module registers when the registration test calls CheckRegisteredModule(78). A
// renamed, added or reordered entry in MenuWindow has to be carried over here too.
REGISTRATION_TABLE(78) {
  // The layout tests lean on these defaults without setting them: 5 rows shown, left 0.4, top
  // 0.48, spacing 0.08 and column size 0, which keeps a list in one column. Changing one shifts
  // the anchors they expect. The msg= value of each button row names a handler that must also
  // stand in the member table.
  const std::vector<ExpectedProperty> properties = {
      {"m_tAutoAlignWidgets", "truth", "true", "control=truth|caption=Auto align widgets", 3},
      {"m_iMaxDisplayedWidgets", "integer", "5", "control=slider|min=1|max=10|caption=Max displayed widgets", 3},
      {"m_nColumnSize", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Column size (or 0)", 3},
      {"m_nLeftWidgetOffset", "number", "0.400000", "control=slider|min=0.0|max=1.0|caption=Left Widget OffSet", 3},
      {"m_nTopWidgetOffset", "number", "0.480000", "control=slider|min=0.0|max=1.0|caption=Top Widget OffSet", 3},
      {"m_nWidgetVerticalSpacing", "number", "0.080000",
       "control=slider|min=0.0|max=1.0|caption=Widget vertical spacing", 3},
      {"m_eOwner", "Entity", nullptr, nullptr, 3},
      {"m_tWideLayoutMenu", "truth", "true", "control=truth|caption=Wide layout menu?", 3},
      {"m_iDefaultToolbar", "integer", "0", "control=autodropdown|items=TOOLBAR_TYPES|caption=Default toolbar", 3},
      {"_eWidgetList", "list(Entity)", nullptr, nullptr, 0},
      {"_eOnActivated", "Entity", nullptr, "control=entityref|mode=rel|caption=On Activated", 0},
      {"_eOnDeactivated", "Entity", nullptr, "control=entityref|mode=rel|caption=On Deactivated", 0},
      {"_eClickSound", "Entity", nullptr, nullptr, 0},
      {"_iSelectedIndex", "integer", "0", nullptr, 0},
      {"_iPreviousSelectedIndex", "integer", "-1", nullptr, 0},
      {"_iFirstDisplayedIndex", "integer", "0", nullptr, 0},
      {"_eArrowUp", "Entity", nullptr, nullptr, 0},
      {"_eArrowDown", "Entity", nullptr, nullptr, 0},
      {"tDebugLayoutButton", "truth", nullptr, "control=button|msg=debug_layout|name=Layout", 0},
      {"tDebugOpenPushButton", "truth", nullptr, "control=button|msg=debug_open_push|name=Open push|category=Debug", 0},
      {"tDebugOpenReplaceButton", "truth", nullptr,
       "control=button|msg=debug_open_replace|name=Open replace|category=Debug", 0},
      {"tCloseWindowButton", "truth", nullptr, "control=button|msg=command_close_window|name=Close|category=Debug", 0},
  };
  // Only _root has locals of its own. The handler rows below list their parameters instead, and a
  // handler that answers shows its reply as "<return>".
  const std::vector<std::string> rootLocals = {
      "itoppush:integer", "itopreplace:integer", "itopclose:integer", "i:integer",     "ifound:integer",
      "elayoutwidgets:list(Entity)", "nx:number",  "ny:number",        "tsmall:truth", "iindex:integer",
      "pemptylist:list(PropertyInstance)"};
  // The fifth value of a row ties a handler to its block by the block's position in this list,
  // counted from 0: 0 is _root and 21 is StateActive. The root, the states and the functions carry
  // -1. Adding a member ahead of StateActive therefore means raising the 21 in the two handlers
  // that belong to it.
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, rootLocals, -1, 0, 78},
      {"command_register_widget(Entity)", EXPECT_HANDLER, 3, {"eWidget:Entity"}, 0, 0, 78},
      {"command_clear_registered_widgets", EXPECT_HANDLER, 3, {}, 0, 0, 78},
      {"command_open_window_push(Entity)", EXPECT_HANDLER, 3, {"eOwner:Entity"}, 0, 0, 78},
      {"command_open_window_replace(Entity)", EXPECT_HANDLER, 3, {"eOwner:Entity"}, 0, 0, 78},
      {"command_close_window", EXPECT_HANDLER, 3, {}, 0, 0, 78},
      {"command_activate_window(Entity)", EXPECT_HANDLER, 3, {"eOwner:Entity"}, 0, 0, 78},
      {"command_get_selected_widget:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0, 78},
      {"command_select_widget_down:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0, 78},
      {"command_select_widget_up:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0, 78},
      {"command_set_selected_widget_by_entity(Entity)", EXPECT_HANDLER, 3, {"e:Entity"}, 0, 0, 78},
      {"command_menu_window_activated(Entity)", EXPECT_HANDLER, 3, {"eSender:Entity"}, 0, 0, 78},
      {"command_menu_window_deactivated(Entity)", EXPECT_HANDLER, 3, {"eSender:Entity"}, 0, 0, 78},
      {"command_menu_widget_selected(Entity)", EXPECT_HANDLER, 3, {"eSender:Entity"}, 0, 0, 78},
      {"command_menu_widget_deselected(Entity)", EXPECT_HANDLER, 3, {"eSender:Entity"}, 0, 0, 78},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 78},
      {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0, 78},
      {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0, 78},
      {"debug_layout", EXPECT_HANDLER, 3, {}, 0, 0, 78},
      {"debug_open_push", EXPECT_HANDLER, 3, {}, 0, 0, 78},
      {"debug_open_replace", EXPECT_HANDLER, 3, {}, 0, 0, 78},
      {"StateActive", EXPECT_STATE, 3, {}, -1, 0, 78},
      {"command_deactivate_window", EXPECT_HANDLER, 3, {}, 21, 0, 78},
      {"command_update_displayed", EXPECT_HANDLER, 3, {}, 21, 0, 78},
      {"StateInactive", EXPECT_STATE, 3, {}, -1, 0, 78},
      {"OnWindowActivated", EXPECT_FUNCTION, 1, {}, -1, 0, 78},
      {"OnWindowDeactivated", EXPECT_FUNCTION, 1, {}, -1, 0, 78},
      {"ChangeSelected", EXPECT_FUNCTION, 1, {"iWantedIndex:integer", "iDirection:integer"}, -1, 0, 78},
      {"UpdateDisplaydEntries", EXPECT_FUNCTION, 1, {}, -1, 0, 78},
      {"FindWidgets", EXPECT_FUNCTION, 1, {"e:Entity", "eList:list(Entity)"}, -1, 0, 78},
  };
  return {{"MenuWindow", 78, "Node", nullptr, false, false}, properties, members};
}

// The controller has the same kind of table. Its two broadcast messages are what a window's
// opening and closing go through; listeners receive them as command_menu_window_opened and
// command_menu_window_closed, which the controller handles itself as well.
REGISTRATION_TABLE(71) {
  const std::vector<ExpectedProperty> properties = {
      {"m_eMenuTextSlots", "Entity", nullptr, "control=entityref", 3},
      {"m_eGamepadTextSlots", "Entity", nullptr, "control=entityref", 3},
      {"m_ePCTextSlots", "Entity", nullptr, "control=entityref", 3},
      {"m_eButtonPromptWindow", "Entity", nullptr, "control=entityref", 3},
      {"_eListenerList", "list(Entity)", nullptr, nullptr, 0},
  };
  // All handlers here hang on _root, hence the 0 in the fifth place. The second argument of the
  // closed messages tells whether the window stack is empty after the close.
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {}, -1, 0, 71},
      {"command_register_menu_event_listener(Entity)", EXPECT_HANDLER, 3, {"eListener:Entity"}, 0, 0, 71},
      {"command_unregister_menu_event_listener(Entity)", EXPECT_HANDLER, 3, {"eListener:Entity"}, 0, 0, 71},
      {"command_broadcast_menu_opened(Entity)", EXPECT_HANDLER, 3, {"eWindow:Entity"}, 0, 0, 71},
      {"command_broadcast_menu_closed(Entity,truth)", EXPECT_HANDLER, 3, {"eWindow:Entity", "tStackEmpty:truth"}, 0, 0,
       71},
      {"command_menu_window_opened(Entity)", EXPECT_HANDLER, 3, {"eWindow:Entity"}, 0, 0, 71},
      {"command_menu_window_closed(Entity,truth)", EXPECT_HANDLER, 3, {"eWindow:Entity", "tStackEmpty:truth"}, 0, 0, 71},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 71},
  };
  return {{"MenuCtrl", 71, "Node", nullptr, false, false}, properties, members};
}

// --- Doubles: owners, listeners, sounds and the input control of the
// test; each records what reaches it as "<name> <message> <argument>".
Lines& WinLog() {
  // One log for all recorders, so the order of lines across different entities can be checked as
  // well. It outlives a single test, which is why SetUp clears it.
  static Lines log;
  return log;
}
std::set<int32_t>& WinPressed() {
  // The logic buttons held down at the moment. A test assigns the set, and the recorder standing
  // in for the input control answers polls from it; nothing is released until the test changes the
  // set.
  static std::set<int32_t> pressed;
  return pressed;
}
// A null reference becomes the word "null", because GetName must not be called through a null
// pointer.
std::string WinName(const EntityRef& e) { return e.Get() ? std::string(e.Get()->GetName()) : std::string("null"); }

// One module plays every double: owner, listener, click sound, arrow and input control. The
// entity's name tells them apart in the log, so two recorders in one test need different names.
struct WinRecorder : ScriptModule<WinRecorder> {};
// Together these two let a recorder enlarge the listener list in the middle of a broadcast. Both
// must be set, since the first names the entity to add and the second the controller to add it to.
const WinRecorder::Property<EntityRef> kWinAddOnOpen{"add_on_open:entity", nullptr, nullptr, 3};
const WinRecorder::Property<EntityRef> kWinCtrl{"ctrl:entity", nullptr, nullptr, 3};
constexpr ScriptMessage<void(EntityRef)> kWinActivated{"command_menu_window_activated(eSender:entity)"};
constexpr ScriptMessage<void(EntityRef)> kWinDeactivated{"command_menu_window_deactivated(eSender:entity)"};
constexpr ScriptMessage<void(EntityRef)> kWinSelected{"command_menu_widget_selected(eSender:entity)"};
constexpr ScriptMessage<void(EntityRef)> kWinDeselected{"command_menu_widget_deselected(eSender:entity)"};
constexpr ScriptMessage<void()> kWinBack{"command_menu_button_back"};
constexpr ScriptMessage<void()> kWinExit{"command_menu_button_exit_menu"};
constexpr ScriptMessage<void(EntityRef)> kWinOpened{"command_menu_window_opened(eWindow:entity)"};
constexpr ScriptMessage<void(EntityRef, bool)> kWinClosed{"command_menu_window_closed(eWindow:entity,tStackEmpty:truth)"};
constexpr ScriptMessage<int32_t()> kWinPlay{"command_sounddef_Play:integer"};
constexpr ScriptMessage<bool(int32_t)> kWinIsPressed{"command_is_button_pressed(iLogicButton:integer):truth"};
constexpr ScriptMessage<void(EntityRef)> kWinRegisterListener{"command_register_menu_event_listener(eListener:entity)"};
constexpr ScriptMessage<void(EntityRef)> kWinSetOwner{"command_set_owner(e:entity)"};
// The body does nothing but wait, so every line a recorder logs comes from a message it received
// and stepping frames adds nothing by itself.
struct WinRecorderRoot : WinRecorder::Block<WinRecorderRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void Log(const std::string& what) { WinLog().push_back(std::string(Self()->GetName()) + " " + what); }
  void OnActivated(EntityRef e) { Log("activated " + WinName(e)); }
  void OnDeactivated(EntityRef e) { Log("deactivated " + WinName(e)); }
  void OnSelected(EntityRef e) { Log("selected " + WinName(e)); }
  void OnDeselected(EntityRef e) { Log("deselected " + WinName(e)); }
  void OnBack() { Log("back"); }
  void OnExit() { Log("exit"); }
  // A listener that registers another on its first notice.
  void OnOpened(EntityRef e) {
    // The notice is logged before the new listener is registered, so this recorder's line always
    // precedes anything the registration may cause.
    Log("opened " + WinName(e));
    const EntityRef added = Property(kWinAddOnOpen).Get();
    if (!added.Get()) return;
    // The reference is emptied before the send, so a second opened notice finds nothing to add and
    // the registration happens once.
    Property(kWinAddOnOpen) = EntityRef();
    HANDLER_SEND(Property(kWinCtrl).Get(), kWinRegisterListener, added);
  }
  // The flag becomes a word in the log: "closed B left" means other windows remain on the stack,
  // "closed A empty" that none do.
  void OnClosed(EntityRef e, bool empty) { Log("closed " + WinName(e) + (empty ? " empty" : " left")); }
  void OnPlay(ScriptReply<int32_t> out) {
    Log("play");
    out = 1;
  }
  // Polls are answered but not logged; otherwise every frame would add lines and the exact
  // comparisons of the log would fail.
  void OnIsPressed(ScriptReply<bool> out, int32_t button) { out = WinPressed().count(button) > 0; }
  void OnSetOwner(EntityRef e) { Log("owner " + WinName(e)); }
};
// A message reaches its handler only through an entry in this list. kWinRegisterListener has none
// because a recorder sends it and never receives it. The Sprite base supplies what the arrows
// need, such as "enabled" and the anchors.
Script* RegisterWinRecorder(int moduleIndex) {
  return RegisterScriptModule<WinRecorder>(ScriptModuleHeader("WinRecorder", moduleIndex).Base("Sprite"),
                                           {
                                               RootBlock<WinRecorderRoot>(),
                                               On<&WinRecorderRoot::OnActivated>(kWinActivated),
                                               On<&WinRecorderRoot::OnDeactivated>(kWinDeactivated),
                                               On<&WinRecorderRoot::OnSelected>(kWinSelected),
                                               On<&WinRecorderRoot::OnDeselected>(kWinDeselected),
                                               On<&WinRecorderRoot::OnBack>(kWinBack),
                                               On<&WinRecorderRoot::OnExit>(kWinExit),
                                               On<&WinRecorderRoot::OnOpened>(kWinOpened),
                                               On<&WinRecorderRoot::OnClosed>(kWinClosed),
                                               On<&WinRecorderRoot::OnPlay>(kWinPlay),
                                               On<&WinRecorderRoot::OnIsPressed>(kWinIsPressed),
                                               On<&WinRecorderRoot::OnSetOwner>(kWinSetOwner),
                                           });
}

const int kWinRecorderIndex = 296;
const float kWinFrame = 1.0f / 60.0f;
// The button numbers the active window polls for; they have to match those the window asks about,
// since the double only looks them up in WinPressed.
const int32_t kBack = 3, kStart = 4;

// Builds a small menu world for each test: real windows, buttons, controller and master, with
// recorders around them. Tests drive it by messages and read the results from properties, from the
// lists of the menu library and the master, and from the log.
class MenuWindowTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    // Log and pressed set are static and would carry lines or held buttons over from the previous
    // test.
    WinLog().clear();
    WinPressed().clear();
    m_kit.reset(new GameModuleKit());
    // The override comes before Start, so that the kit starts with the recorder already in place
    // under that module index.
    m_kit->OverrideModule(kWinRecorderIndex, &RegisterWinRecorder);
    ASSERT_TRUE(m_kit->Start());
    m_menus = m_kit->Library(18);
    m_click = Make("WinRecorder", "click", "Sprite");
    ScriptList<EntityRef> sounds = Kit().Property<ScriptList<EntityRef>>(m_menus, "g_eMenuSoundList");
    sounds.Resize(8);
    // Slot 6 is the one the windows take their click sound from: each step of the selection shows
    // up as "click play". The list is first made long enough to hold that slot.
    sounds[6] = EntityRef(m_click);
    Set(m_kit->Library(14), "_eInputCtrl", Make("WinRecorder", "input", "Sprite"));
    // The master is the real module, not a double, because the tests read its list of pause
    // requesters.
    m_master = Make("MasterSceneCtrl", "master");
    Set(m_kit->Library(13), "g_eMasterSceneCtrl", m_master);
    m_ctrl = Make("MenuCtrl", "menus");
    // This message makes the controller enter itself in the menu library as g_eMenuCtrl, which the
    // last test checks.
    Kit().Send(m_ctrl, "initialize_local");
    m_listener = Make("WinRecorder", "listener", "Sprite");
    // Registered here, this recorder is the first listener in every test, ahead of those a test
    // adds later.
    Kit().SendValues(m_ctrl, "command_register_menu_event_listener(entity)", EntityRef(m_listener));
  }
  // Ends the kit before the fixture goes; the entity pointers below are not used after this.
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }

  Node* AsNode(Entity* e) { return static_cast<Node*>(e); }
  // For windows without arrows. A window that has them must get them as children before these two
  // messages, as the long list test does.
  Entity* Window(const char* name) {
    Entity* window = Make("MenuWindow", name);
    Kit().Send(window, "initialize_local");
    Kit().Send(window, "initialize_external");
    return window;
  }
  // No test registers a widget by hand: a button enters its window's list through its own set-up.
  // The order of the calls is thus the order of the rows, and the first button made has index 0.
  Entity* Button(Entity* window, const std::string& name, Node* parent = nullptr) {
    Entity* button = Make("MenuWidgetButton", name.c_str(), "Node", parent ? parent : AsNode(window));
    Kit().Send(button, "initialize_local");
    Kit().Send(button, "initialize_external");
    return button;
  }
  // A null owner is allowed; the window then opens with no one to notify.
  void Push(Entity* window, Entity* owner) {
    Kit().SendValues(window, "command_open_window_push(entity)", EntityRef(owner));
  }
  // Checks that the message was taken and returns the handler's own answer, which is read from the
  // cells. The two are separate: a window with nothing to select still answers true.
  bool Down(Entity* window) {
    ValueCell cells[4] = {};
    EXPECT_TRUE(Kit().Send(window, "command_select_widget_down:truth", cells));
    return GetCellTruth(cells);
  }
  // Copies a script list into plain pointers so that order and length can be compared in one
  // expectation. A null reference stays in as nullptr instead of being dropped.
  std::vector<Entity*> EntityList(Entity* holder, const char* name) {
    std::vector<Entity*> out;
    const ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(holder, name);
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get().Get());
    return out;
  }
  std::vector<Entity*> Stack() { return EntityList(m_menus, "g_eWindowStackList"); }
  std::vector<Entity*> PauseRequesters() { return EntityList(m_master, "_ePauseRequesterList"); }
  // The space is part of the comparison, so only the whole name matches: asking for "a" would not
  // return the lines of "a0". The lines keep the order in which they were logged.
  Lines LogOf(const std::string& who) {
    Lines out;
    for (const std::string& line : WinLog())
      if (line.compare(0, who.size() + 1, who + " ") == 0) out.push_back(line);
    return out;
  }
  int Selected(Entity* window) { return Get<int32_t>(window, "_iSelectedIndex"); }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_menus = nullptr;
  Entity* m_click = nullptr;
  Entity* m_master = nullptr;
  Entity* m_ctrl = nullptr;
  Entity* m_listener = nullptr;
};

TEST_F(MenuWindowTest, RegistrationsMatchTheirTables) {
  // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
  // differences themselves.
  EXPECT_EQ(Lines(), CheckRegisteredModule(78));
  EXPECT_EQ(Lines(), CheckRegisteredModule(71));
}

// Eight buttons, five shown, two arrows: the first row is selected on
// activation; five steps down scroll by one; the rows keep 7/8 of the
// spacing, small rows 5/8 with an eighth more after a normal row.
TEST_F(MenuWindowTest, ALongListScrollsAndLaysOutItsRows) {
  Entity* window = Make("MenuWindow", "window");
  // The arrows are made before the window is initialized because it looks for its children by
  // these names at that point. The Window helper would initialize too early.
  Entity* up = Make("WinRecorder", "MenuArrowUp", "Sprite", AsNode(window));
  Entity* down = Make("WinRecorder", "MenuArrowDown", "Sprite", AsNode(window));
  Kit().Send(window, "initialize_local");
  Kit().Send(window, "initialize_external");
  EXPECT_TRUE(Get<bool>(window, "useRealtime"));
  EXPECT_EQ(up, Ref(window, "_eArrowUp"));
  EXPECT_EQ(down, Ref(window, "_eArrowDown"));
  std::vector<Entity*> rows;
  for (int i = 0; i < 8; ++i) rows.push_back(Button(window, "row" + std::to_string(i)));
  Set(rows[3], "m_tSmallText", true);
  Set(rows[4], "m_tSmallText", true);
  Entity* owner = Make("WinRecorder", "owner", "Sprite");
  Push(window, owner);
  EXPECT_EQ(0, Selected(window));
  EXPECT_TRUE(Get<bool>(rows[0], "_tSelected"));
  // Each arrow is told its owner exactly once.
  EXPECT_EQ(Lines({"MenuArrowUp owner window"}), LogOf("MenuArrowUp"));
  EXPECT_EQ(Lines({"MenuArrowDown owner window"}), LogOf("MenuArrowDown"));
  // At the top of the list there is nothing above, so the up arrow is off; three more rows lie
  // below, so the down arrow is on.
  EXPECT_FALSE(Get<bool>(up, "enabled"));
  EXPECT_TRUE(Get<bool>(down, "enabled"));
  // Four steps stay within rows 0 to 4. The fifth reaches row 5, just below the shown ones, and
  // scrolls the list to 5 - 5 + 1 = 1.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Down(window));
  EXPECT_EQ(5, Selected(window));
  EXPECT_EQ(4, Get<int32_t>(window, "_iPreviousSelectedIndex"));
  EXPECT_EQ(1, Get<int32_t>(window, "_iFirstDisplayedIndex"));
  // Five sounds for five steps: the selection made on activation is silent.
  EXPECT_EQ(5, static_cast<int>(LogOf("click").size()));
  const bool shown[8] = {false, true, true, true, true, true, false, false};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(shown[i], Get<bool>(rows[i], "enabled")) << i;
  // With a spacing of 0.08 a normal row takes 0.07 and a small one 0.05. Row 1 starts at 0.48 and
  // row 2 at 0.55; row 3 is small after a normal row and gets 0.01 more, 0.63; then 0.68 and 0.73.
  // The height of a row decides where the next one starts.
  const float tops[5] = {0.48f, 0.55f, 0.63f, 0.68f, 0.73f};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(tops[i], Get<float>(rows[i + 1], "m_nTopAnchor"), 1e-6) << i + 1;
    EXPECT_NEAR(0.4f, Get<float>(rows[i + 1], "m_nLeftAnchor"), 1e-6) << i + 1;
  }
  EXPECT_TRUE(Get<bool>(up, "enabled"));
  EXPECT_TRUE(Get<bool>(down, "enabled"));
  // The down arrow follows the last shown row, 0.09 below its top at 0.73, while the up arrow
  // shares the top of the first shown row.
  EXPECT_NEAR(0.82f, Get<float>(down, "topAnchor"), 1e-6);
  EXPECT_NEAR(0.48f, Get<float>(up, "topAnchor"), 1e-6);
  EXPECT_NEAR(0.4f, Get<float>(down, "leftAnchor"), 1e-6);
  // Down from the last row wraps to the first; the arrows follow.
  Down(window);
  Down(window);
  EXPECT_EQ(7, Selected(window));
  // The last five rows are 3 to 7, since 7 - 5 + 1 = 3. Nothing is left below them, so the down
  // arrow goes off.
  EXPECT_EQ(3, Get<int32_t>(window, "_iFirstDisplayedIndex"));
  EXPECT_FALSE(Get<bool>(down, "enabled"));
  Down(window);
  EXPECT_EQ(0, Selected(window));
  EXPECT_EQ(0, Get<int32_t>(window, "_iFirstDisplayedIndex"));
  EXPECT_FALSE(Get<bool>(up, "enabled"));
}

// "Back" is neither moved nor hidden below the shown rows; a row that is
// not displayed is skipped and counted as hidden when scrolling.
TEST_F(MenuWindowTest, BackKeepsItsPlaceAndHiddenRowsAreSkipped) {
  Entity* window = Window("window");
  std::vector<Entity*> rows;
  for (int i = 0; i < 7; ++i) rows.push_back(Button(window, i == 6 ? "Back" : "row" + std::to_string(i)));
  // Anchors the row layout would not produce, so any attempt to move "Back" would show.
  Set(rows[6], "m_nTopAnchor", 0.9f);
  Set(rows[6], "m_nLeftAnchor", 0.1f);
  // Set before the push, because opening the window is what lays the rows out and picks the first
  // selection.
  Set(rows[1], "m_tDisplayItem", false);
  Push(window, nullptr);
  EXPECT_FALSE(Get<bool>(rows[1], "enabled"));
  for (int i = 0; i < 5; ++i) Down(window);
  // Rows 0, 2, 3, 4, 5 were shown; 5 down steps skip row 1: index 6 ("Back").
  EXPECT_EQ(6, Selected(window));
  // Without the hidden row the list would start at 6 - 5 + 1 = 2. Row 1 takes no place on the
  // screen and is counted in addition, which gives 1; from there the five rows that can be
  // displayed are 2 to 6.
  EXPECT_EQ(1, Get<int32_t>(window, "_iFirstDisplayedIndex"));
  EXPECT_FALSE(Get<bool>(rows[0], "enabled"));
  EXPECT_TRUE(Get<bool>(rows[6], "enabled"));
  EXPECT_FLOAT_EQ(0.9f, Get<float>(rows[6], "m_nTopAnchor"));
  EXPECT_FLOAT_EQ(0.1f, Get<float>(rows[6], "m_nLeftAnchor"));
  // Scrolled back to the top, "Back" lies below the shown rows and stays on.
  Down(window);
  EXPECT_EQ(0, Selected(window));
  EXPECT_TRUE(Get<bool>(rows[6], "enabled"));
  EXPECT_FLOAT_EQ(0.9f, Get<float>(rows[6], "m_nTopAnchor"));
}

TEST_F(MenuWindowTest, ColumnsAndTheEditorLayoutPlaceRowsSideBySide) {
  Entity* window = Window("window");
  Set(window, "m_nColumnSize", 0.25f);
  Set(window, "m_iMaxDisplayedWidgets", 2);
  std::vector<Entity*> rows;
  for (int i = 0; i < 3; ++i) rows.push_back(Button(window, "row" + std::to_string(i)));
  Push(window, nullptr);
  // With a column size set, the limit of 2 is the length of a column and no longer hides rows: row
  // 2 goes to the top of a second column at 0.4 + 0.25 = 0.65. The rows are of normal size, so the
  // second one sits at 0.48 + 0.07 = 0.55.
  const float xs[3] = {0.4f, 0.4f, 0.65f}, ys[3] = {0.48f, 0.55f, 0.48f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(xs[i], Get<float>(rows[i], "m_nLeftAnchor"), 1e-6) << i;
    EXPECT_NEAR(ys[i], Get<float>(rows[i], "m_nTopAnchor"), 1e-6) << i;
    EXPECT_TRUE(Get<bool>(rows[i], "enabled")) << i;
  }
  // The editor's layout finds widgets anywhere below the window (depth
  // first, a widget's own children too) and leaves "enabled" alone.
  Entity* other = Window("other");
  Set(other, "m_nColumnSize", 0.25f);
  Set(other, "m_iMaxDisplayedWidgets", 2);
  Entity* group = m_kit->MakeNode("Node", "group", AsNode(other));
  // These buttons are never initialized and so never entered in the window's list; only a walk
  // through the nodes can find them.
  Entity* first = Make("MenuWidgetButton", "first", "Node", AsNode(group));
  Entity* inner = Make("MenuWidgetButton", "inner", "Node", AsNode(first));
  Entity* last = Make("MenuWidgetButton", "last", "Node", AsNode(other));
  // Turned off beforehand to show both that a disabled widget is still placed and that the
  // editor's layout does not switch it on.
  Set(inner, "enabled", false);
  Kit().Send(other, "debug_layout");
  // The order of the walk: down through the group to "first", then its child, then the window's
  // next child. The expected positions are those of the three rows above.
  const std::vector<Entity*> found = {first, inner, last};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(xs[i], Get<float>(found[i], "m_nLeftAnchor"), 1e-6) << i;
    EXPECT_NEAR(ys[i], Get<float>(found[i], "m_nTopAnchor"), 1e-6) << i;
    EXPECT_EQ(1, Kit().CountReceived(found[i], "FilterExposedProperties(list(propertyinstance))")) << i;
  }
  EXPECT_FALSE(Get<bool>(inner, "enabled"));
  EXPECT_EQ(0, Kit().CountReceived(first, "command_update_setup_Value"));
}

// Nothing qualifies: no select or deselect is sent and the index stays;
// no widgets: the click still sounds and the answer is true.
TEST_F(MenuWindowTest, MovingTheSelectionWithNothingToSelect) {
  Entity* window = Window("window");
  Entity* a = Button(window, "a");
  Entity* b = Button(window, "b");
  // Both buttons are dead before the window opens, so neither the activation nor the step down has
  // a row to choose.
  Kit().SendValues(a, "command_set_alive_state(truth)", false);
  Kit().SendValues(b, "command_set_alive_state(truth)", false);
  Entity* owner = Make("WinRecorder", "owner", "Sprite");
  Push(window, owner);
  EXPECT_TRUE(Down(window));
  EXPECT_EQ(0, Selected(window));
  for (Entity* e : {a, b}) {
    EXPECT_EQ(0, Kit().CountReceived(e, "command_select_widget")) << e->GetName();
    EXPECT_EQ(0, Kit().CountReceived(e, "command_deselect_widget")) << e->GetName();
  }
  // There is no "selected" line for the owner, yet the step down has already sounded the click.
  EXPECT_EQ(Lines({"owner activated window"}), LogOf("owner"));
  EXPECT_EQ(Lines({"click play"}), LogOf("click"));
  // The one alive button is found from either side.
  Kit().SendValues(b, "command_set_alive_state(truth)", true);
  EXPECT_TRUE(Down(window));
  EXPECT_EQ(1, Selected(window));
  Entity* empty = Window("empty");
  Push(empty, owner);
  // Clears the lines from opening the window, so what remains comes from the step alone.
  WinLog().clear();
  EXPECT_TRUE(Down(empty));
  EXPECT_EQ(Lines({"click play"}), WinLog());
  ValueCell cells[4] = {};
  Kit().Send(empty, "command_get_selected_widget:entity", cells);
  EXPECT_EQ(nullptr, GetCellEntity(cells));
}

// Push B over A, close B: A's owner hears it was covered then activated,
// B's owner hears nothing of the close, the master holds A's request only,
// A starts again at its first row; the closed broadcasts say whether the
// stack is empty.
TEST_F(MenuWindowTest, PushAndCloseHandTheActivationBack) {
  Entity* a = Window("A");
  Entity* a0 = Button(a, "a0");
  Entity* a1 = Button(a, "a1");
  Entity* b = Window("B");
  Button(b, "b0");
  Entity* oa = Make("WinRecorder", "oa", "Sprite");
  Entity* ob = Make("WinRecorder", "ob", "Sprite");
  Push(a, oa);
  // Moves off the first row, so that finding index 0 after the close proves a fresh start and not
  // an untouched index.
  Down(a);
  EXPECT_EQ(1, Selected(a));
  EXPECT_EQ(std::vector<Entity*>({a}), PauseRequesters());
  Push(b, ob);
  EXPECT_EQ(std::vector<Entity*>({a, b}), Stack());
  // The covered window gives up its pause request when the new one is activated, so the master
  // holds one request although two windows are on the stack.
  EXPECT_EQ(std::vector<Entity*>({b}), PauseRequesters());
  EXPECT_FALSE(Get<bool>(a, "enabled"));
  // Being covered also deselects the current row, which is why the selection is made anew when the
  // window returns.
  EXPECT_FALSE(Get<bool>(a1, "_tSelected"));
  WinLog().clear();
  Kit().Send(b, "command_close_window");
  EXPECT_EQ(Lines({"oa activated A", "oa selected a0"}), LogOf("oa"));
  EXPECT_EQ(Lines(), LogOf("ob"));
  EXPECT_EQ(nullptr, Ref(b, "m_eOwner"));
  EXPECT_EQ(oa, Ref(a, "m_eOwner"));
  EXPECT_EQ(std::vector<Entity*>({a}), Stack());
  EXPECT_EQ(std::vector<Entity*>({a}), PauseRequesters());
  EXPECT_EQ(0, Selected(a));
  EXPECT_TRUE(Get<bool>(a0, "_tSelected"));
  EXPECT_TRUE(Get<bool>(a, "enabled"));
  EXPECT_FALSE(Get<bool>(b, "enabled"));
  // The window below is activated, and reported as opened, before the close of the upper one is
  // broadcast. "left" says the stack still holds a window.
  EXPECT_EQ(Lines({"listener opened A", "listener closed B left"}), LogOf("listener"));
  // Closing a window that is not on top only clears its owner.
  Set(b, "m_eOwner", ob);
  Kit().Send(b, "command_close_window");
  EXPECT_EQ(nullptr, Ref(b, "m_eOwner"));
  EXPECT_EQ(std::vector<Entity*>({a}), Stack());
  WinLog().clear();
  Kit().Send(a, "command_close_window");
  // With no window below there is no activation, so the closed notice stands alone and the
  // master's list ends up empty.
  EXPECT_EQ(Lines({"listener closed A empty"}), LogOf("listener"));
  EXPECT_EQ(Lines(), LogOf("oa"));
  EXPECT_TRUE(PauseRequesters().empty());
}

// Replace on [A]: A is closed without a word to its owner, then B is pushed.
TEST_F(MenuWindowTest, ReplaceClosesTheTopWithoutTellingItsOwner) {
  Entity* a = Window("A");
  Entity* b = Window("B");
  Entity* oa = Make("WinRecorder", "oa", "Sprite");
  Entity* ob = Make("WinRecorder", "ob", "Sprite");
  Push(a, oa);
  WinLog().clear();
  Kit().SendValues(b, "command_open_window_replace(entity)", EntityRef(ob));
  EXPECT_EQ(Lines(), LogOf("oa"));
  EXPECT_EQ(Lines({"ob activated B"}), LogOf("ob"));
  EXPECT_EQ(std::vector<Entity*>({b}), Stack());
  EXPECT_EQ(std::vector<Entity*>({b}), PauseRequesters());
  // The old window is gone before the new one is pushed, so its close is reported with an empty
  // stack even though another window opens at once. A listener must not take "empty" to mean that
  // the menus stay closed.
  EXPECT_EQ(Lines({"listener closed A empty", "listener opened B"}), LogOf("listener"));
}

// A top window that leaves the scene hands the activation to the one below.
TEST_F(MenuWindowTest, ATopWindowLeavingTheSceneActivatesTheWindowBelow) {
  Entity* a = Window("A");
  Entity* b = Window("B");
  Entity* oa = Make("WinRecorder", "oa", "Sprite");
  Push(a, oa);
  Push(b, nullptr);
  WinLog().clear();
  // Sent directly in place of removing the node. The result is that of a normal close: the stack
  // shrinks, the window below wakes and the notices come in the same order.
  Kit().Send(b, "deinitialize");
  EXPECT_EQ(std::vector<Entity*>({a}), Stack());
  EXPECT_EQ(Lines({"oa activated A"}), LogOf("oa"));
  EXPECT_EQ(std::vector<Entity*>({a}), PauseRequesters());
  EXPECT_EQ(Lines({"listener opened A", "listener closed B left"}), LogOf("listener"));
  // A window below the top leaves without waking anyone.
  Push(b, nullptr);
  WinLog().clear();
  Kit().Send(a, "deinitialize");
  // The window on top stays active; only the entry beneath it disappears from the stack.
  EXPECT_EQ(std::vector<Entity*>({b}), Stack());
  EXPECT_EQ(Lines(), LogOf("oa"));
}

// From the frame after activation: Back before Start, one per frame; none
// while the menu input is locked; a window that is not active polls nothing.
TEST_F(MenuWindowTest, BackBeatsStartAndTheLockHoldsBoth) {
  Entity* a = Window("A");
  Entity* owner = Make("WinRecorder", "owner", "Sprite");
  // Both buttons are held before the window opens, so a poll in the frame of the activation would
  // already show in the log.
  WinPressed() = {kBack, kStart};
  Push(a, owner);
  m_kit->Step(kWinFrame);  // the frame of the activation
  EXPECT_EQ(Lines({"owner activated A"}), LogOf("owner"));
  // The first frame that polls. Both buttons are down, but only "back" is logged; Start gets its
  // turn once Back is released.
  m_kit->Step(kWinFrame);
  WinPressed() = {kStart};
  m_kit->Step(kWinFrame);
  // Start stays held from here on, so each further step would add an "exit" line if the lock, the
  // visible console or the closed window did not prevent it.
  Set(m_kit->Library(13), "g_tMenuInputLocked", true);
  m_kit->Step(kWinFrame);
  Set(m_kit->Library(13), "g_tMenuInputLocked", false);
  Set(m_menus, "g_tConsoleUiVisible", true);
  m_kit->Step(kWinFrame);
  Set(m_menus, "g_tConsoleUiVisible", false);
  Kit().Send(a, "command_close_window");
  m_kit->Step(kWinFrame);
  // Checked once at the end, this list also shows that the last three steps added nothing.
  EXPECT_EQ(Lines({"owner activated A", "owner back", "owner exit"}), LogOf("owner"));
}

// Each listener once, in order; one added during a broadcast hears it too;
// removing one that is not there changes nothing.
TEST_F(MenuWindowTest, TheControllerKeepsEachListenerOnce) {
  EXPECT_EQ(m_ctrl, Ref(m_menus, "g_eMenuCtrl"));
  Entity* second = Make("WinRecorder", "second", "Sprite");
  Entity* late = Make("WinRecorder", "late", "Sprite");
  Entity* stranger = Make("WinRecorder", "stranger", "Sprite");
  Kit().SendValues(m_ctrl, "command_register_menu_event_listener(entity)", EntityRef(second));
  // The listener from SetUp is registered a second time; it must keep its first place and not
  // appear twice.
  Kit().SendValues(m_ctrl, "command_register_menu_event_listener(entity)", EntityRef(m_listener));
  Kit().SendValues(m_ctrl, "command_unregister_menu_event_listener(entity)", EntityRef(stranger));
  EXPECT_EQ(std::vector<Entity*>({m_listener, second}), EntityList(m_ctrl, "_eListenerList"));
  // "second" is last in the list when the broadcast starts and adds "late" behind itself, so
  // "late" is heard only if the broadcast looks at the list's length again as it goes.
  Set(second, "add_on_open", late);
  Set(second, "ctrl", m_ctrl);
  Kit().SendValues(m_ctrl, "command_broadcast_menu_opened(entity)", EntityRef(stranger));
  EXPECT_EQ(Lines({"listener opened stranger", "second opened stranger", "late opened stranger"}), WinLog());
  WinLog().clear();
  Kit().SendValues(m_ctrl, "command_unregister_menu_event_listener(entity)", EntityRef(m_listener));
  Kit().SendValues(m_ctrl, "command_broadcast_menu_closed(entity,truth)", EntityRef(stranger), true);
  // The remaining listeners keep their order after the first is removed, and "late" is still
  // registered from the earlier broadcast.
  EXPECT_EQ(Lines({"second closed stranger empty", "late closed stranger empty"}), WinLog());
}

}  // namespace menuwindowtest
