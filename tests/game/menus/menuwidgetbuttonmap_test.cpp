// MenuWidgetButtonMap (332): its registration (the base's cells and indices
// kept); the device button lists per meta device (against the engine's key
// names); binding with the dirty mark and the owner's three notices; the
// swap of a colliding binding at either priority; mouse buttons at the
// secondary priority and the mouse text; refresh without notices or dirt;
// the colours and the selected poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/input/keyboardnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace menuwidgetbuttonmaptest {

using Lines = std::vector<std::string>;

// The thirteen base properties are written out again, followed by the widget's eight own; a change
// to the base's cells has to be repeated here. The meta device starts at -1, so no device is set
// until command_setup_button_map_widget arrives.
REGISTRATION_TABLE(332) {
  std::vector<ExpectedProperty> properties = {
      {"m_iData", "integer", nullptr, nullptr, 3},
      {"m_tDisplayItem", "truth", "true", "control=truth|caption=Display item?", 3},
      {"m_nTopAnchor", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Top Anchor", 3},
      {"m_nLeftAnchor", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Left Anchor", 3},
      {"m_iNameTextSlot", "integer", nullptr, "control=string|caption=Name textslot index", 3},
      {"m_sDebugText", "string", nullptr, "control=string|caption=Debug Text", 3},
      {"m_tSmallText", "truth", "false", "control=truth|caption=Small text?", 3},
      {"_eWindow", "Entity", nullptr, nullptr, 1},
      {"_eClickSound", "Entity", nullptr, nullptr, 1},
      {"_tWidgetAlive", "truth", "true", nullptr, 1},
      {"_eOnTriggered", "Entity", nullptr, "control=entityref|mode=rel|caption=On Triggered", 1},
      {"_iPlatform", "integer", "0", "control=dropdown|items=ALL:0,PC+EDITOR:1,X360:2,PS3:3|caption=Platform", 1},
      {"_iMenuContext", "integer", "0",
       "control=dropdown|items=BOTH:0,INGAME_ONLY:1,MAINMENU_ONLY:2|caption=Ingame or mainmenu", 1},
      {"m_iToolbarType", "integer", "0", "control=autodropdown|items=TOOLBAR_TYPES|caption=Toolbar type", 0},
      {"_iButtonId", "integer", nullptr, "control=autodropdown|items=LOGICAL_INPUT_BUTTONS|caption=Button id", 0},
      {"m_eNameTextBox", "Entity", nullptr, nullptr, 0},
      {"m_eValueTextBox", "Entity", nullptr, nullptr, 0},
      {"m_eRootSprite", "Entity", nullptr, nullptr, 0},
      {"_eValueMouseTextBox", "Entity", nullptr, nullptr, 0},
      {"_iSupportedButtonList", "list(integer)", nullptr, nullptr, 0},
      {"m_iWidgetMetaDevice", "integer", "-1", nullptr, 0},
  };
  // Positions 0 to 12 mirror the base's members. The root is registered with three integers of its
  // own, which is why its entry differs from a plain root without locals.
  std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {"ioldbutton:integer", "i:integer", "j:integer"}, -1},
      {"command_activate_widget", EXPECT_HANDLER, 3, {}, 0},
      {"command_deactivate_widget", EXPECT_HANDLER, 3, {}, 0},
      {"command_select_widget", EXPECT_HANDLER, 3, {}, 0},
      {"command_deselect_widget", EXPECT_HANDLER, 3, {}, 0},
      {"command_update_setup_Value", EXPECT_HANDLER, 3, {}, 0},
      {"command_set_alive_state(truth)", EXPECT_HANDLER, 3, {"tAlive:truth"}, 0},
      {"command_is_alive:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0},
      {"command_is_display:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0},
      {"command_selectable:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0},
      {"OnButtonTriggered", EXPECT_FUNCTION, 1, {}, -1},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
      {"initialize_external", EXPECT_HANDLER, 3, {}, 0},
  };
  // Positions that have a body in this module. 6, command_set_alive_state, is not among them and
  // stays with 67, as do the truth queries, OnButtonTriggered and initialize_external.
  const std::set<int> overridden = {0, 1, 2, 3, 4, 5, 11};
  for (size_t i = 0; i < members.size(); ++i) members[i].ownerModule = overridden.count(i) ? 332 : 67;
  // Member indices of the two states, used as the parent of the handlers inside them. They follow
  // from the list below: it starts at 13 and StateUnselected is its eleventh entry, so 13 + 10 =
  // 23. A member added ahead of the states moves both numbers.
  const int kUnselected = 23, kSelected = 25;
  // Entries with -1 stand at the top level, those with 0 belong to the root. The strings in braces
  // cover parameters, a reply as "<return>", and for StatePromtButton the state's four local
  // integers.
  const std::vector<ExpectedMember> own = {
      {"command_selction_changed(Entity,integer)", EXPECT_HANDLER, 3, {"eSelector:Entity", "iId:integer"}, 0},  // 13
      {"command_get_supported_buttons:list(integer)", EXPECT_HANDLER, 3, {"<return>:list(integer)"}, 0},       // 14
      {"command_get_meta_device:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0},                          // 15
      {"command_setup_button_map_widget(integer)", EXPECT_HANDLER, 3, {"iMetaDevice:integer"}, 0},              // 16
      {"command_get_selected_button:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0},                      // 17
      {"command_set_selected_button(integer,truth)", EXPECT_HANDLER, 3,
       {"iGameDeviceId:integer", "tNotifyOwner:truth"}, 0},                                                      // 18
      {"command_mouse_enter", EXPECT_HANDLER, 3, {}, 0},                                                         // 19
      {"command_button_triggered", EXPECT_HANDLER, 3, {}, 0},                                                    // 20
      {"command_mapping_changed(integer,integer,integer)", EXPECT_HANDLER, 3,
       {"iLogicButton:integer", "iGameDeviceId:integer", "iSetToGameDeviceId:integer"}, 0},                      // 21
      {"command_refresh_widgets", EXPECT_HANDLER, 3, {}, 0},                                                     // 22
      {"StateUnselected", EXPECT_STATE, 1, {}, -1},                                                              // 23
      {"command_local_deactivate_widget", EXPECT_HANDLER, 3, {}, kUnselected},                                   // 24
      {"StateSelected", EXPECT_STATE, 1, {}, -1},                                                                // 25
      {"command_local_activate_widget", EXPECT_HANDLER, 3, {}, kSelected},                                       // 26
      {"command_local_deactivate_widget", EXPECT_HANDLER, 3, {}, kSelected},                                     // 27
      {"command_local_deselect_widget", EXPECT_HANDLER, 3, {}, kSelected},                                       // 28
      {"StatePromtButton", EXPECT_STATE, 1,
       {"i:integer", "icontrolleridplayer1:integer", "icontrolleridplayer2:integer", "ilistindex:integer"}, -1},  // 29
      {"UpdateSetupValue", EXPECT_FUNCTION, 1, {}, -1},                                                          // 30
      {"ResolveReferences", EXPECT_FUNCTION, 1, {}, -1},                                                         // 31
      {"IsSecondaryInput", EXPECT_FUNCTION, 1, {"iInput:integer", "<return>:truth"}, -1},                       // 32
      {"stopmode_begin", EXPECT_HANDLER, 3, {}, 0},                                                              // 33
      {"FilterExposedProperties(list(PropertyInstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0},   // 34
  };
  // Taken by value because the list is const; the copy gets its owner before it is appended. The
  // order of the list has to survive, as it gives the indices from 13 on.
  for (ExpectedMember member : own) {
    member.ownerModule = 332;
    members.push_back(member);
  }
  return {{"MenuWidgetButtonMap", 332, "Node", "MenuWidgetBase", false, false}, properties, members};
}

// --- Doubles. The input control keeps bindings by (device, logical
// button, priority); everything told is logged "<name> <message> <args>".
Lines& BmLog() {
  // Shared by the doubles of a test so that their lines keep the order in which they came; emptied
  // in SetUp.
  static Lines log;
  return log;
}
// The binding store behind the input double. The key is device, logical button, priority and the
// value a device button id. Tests also write to it directly, to set a starting position without
// any message or log line.
std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t>& BmBindings() {
  static std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> bindings;
  return bindings;
}
// Logical buttons held down, from which the input double answers the poll.
std::set<int32_t>& BmPressed() {
  static std::set<int32_t> pressed;
  return pressed;
}
// The lines the owner passes a mapping change on to, as the settings menu does.
std::vector<Entity*>& BmLines() {
  static std::vector<Entity*> lines;
  return lines;
}
// Looks up without inserting. The map's operator[] would create a missing entry with 0, and 0 is a
// real button id on the pad, whereas -1 means nothing is bound.
int32_t BmBinding(int32_t device, int32_t logic, int32_t priority) {
  const auto found = BmBindings().find(std::make_tuple(device, logic, priority));
  return found == BmBindings().end() ? -1 : found->second;
}

struct BmRecorder : ScriptModule<BmRecorder> {};
// Three plain integers in a row, so the compiler will not notice a mix-up: device, logical button,
// priority. In the set message below the device button comes third and the priority fourth.
constexpr ScriptMessage<int32_t(int32_t, int32_t, int32_t)> kBmGetPrioritized{
    "command_get_prioritized_device_button_id(iMetaDevice:integer,iLogicButton:integer,iPriority:integer):integer"};
constexpr ScriptMessage<void(int32_t, int32_t, int32_t, int32_t)> kBmSetButton{
    "command_set_device_button_id(iMetaDevice:integer,iLogicButton:integer,iDeviceButton:integer,iPriority:integer)"};
// The query without a priority; the double answers it from priority 0.
constexpr ScriptMessage<int32_t(int32_t, int32_t)> kBmGetButton{
    "command_get_device_button_id(iMetaDevice:integer,iLogicButton:integer):integer"};
constexpr ScriptMessage<bool(int32_t)> kBmIsPressed{"command_is_button_pressed(iLogicButton:integer):truth"};
constexpr ScriptMessage<void(int32_t)> kBmSetDirty{"command_set_dirty(iSaveType:integer)"};
constexpr ScriptMessage<void(int32_t, int32_t, int32_t)> kBmMappingChanged{
    "command_mapping_changed(iLogicButton:integer,iGameDeviceId:integer,iSetToGameDeviceId:integer)"};
constexpr ScriptMessage<void()> kBmRefreshWidgets{"command_refresh_widgets"};
constexpr ScriptMessage<void()> kBmRefreshPC{"command_refresh_PC"};
constexpr ScriptMessage<void(EntityRef)> kBmTriggered{"command_menu_button_triggered(eSender:entity)"};
constexpr ScriptMessage<void(int32_t, EntityRef)> kBmShowToolbar{"command_show_toolbar(iToolbarType:integer,eWindow:entity)"};
constexpr ScriptMessage<void(EntityRef)> kBmStartPulsate{"command_start_pulsate(eTarget:entity)"};
constexpr ScriptMessage<void(EntityRef)> kBmStopPulsate{"command_stop_pulsate(eTarget:entity)"};
// Stands in for toolbar, pulse, input control, game state and owner. Only the name at the start of
// a line shows which one was addressed, as in "state dirty 0" or "owner refresh_PC".
struct BmRecorderRoot : BmRecorder::Block<BmRecorderRoot> {
  int Body() {
    // The body waits without end; the double works through its handlers alone.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  std::string Me() { return std::string(Self()->GetName()); }
  // Puts the entity's name in front, which Count and the owner filter in the swap test rely on.
  void Note(const std::string& what) { BmLog().push_back(Me() + " " + what); }
  // Not logged: reading a binding changes nothing, and the tests for silence would otherwise see
  // these lines.
  void OnGetPrioritized(ScriptReply<int32_t> out, int32_t device, int32_t logic, int32_t priority) {
    out = BmBinding(device, logic, priority);
  }
  // Logs the write and carries it out, so a later query gives the new id. A stored -1 is kept as
  // an entry and reads just like a missing one.
  void OnSetButton(int32_t device, int32_t logic, int32_t button, int32_t priority) {
    Note("set " + std::to_string(device) + " " + std::to_string(logic) + " " + std::to_string(button) + " " +
         std::to_string(priority));
    BmBindings()[std::make_tuple(device, logic, priority)] = button;
  }
  void OnGetButton(ScriptReply<int32_t> out, int32_t device, int32_t logic) { out = BmBinding(device, logic, 0); }
  void OnIsPressed(ScriptReply<bool> out, int32_t button) { out = BmPressed().count(button) > 0; }
  void OnSetDirty(int32_t type) { Note("dirty " + std::to_string(type)); }
  // Takes the owner's part in a swap. The change is logged first and then passed to the registered
  // lines, the one that caused it included. The third value is the id the line made the change
  // from, which the line losing its button takes over.
  void OnMappingChanged(int32_t logic, int32_t id, int32_t old) {
    Note("mapping_changed " + std::to_string(logic) + " " + std::to_string(id) + " " + std::to_string(old));
    // Goes through the lines in the order they were made, while the binding message that set this
    // off is still being handled.
    for (Entity* line : BmLines()) HANDLER_SEND(EntityRef(line), kBmMappingChanged, logic, id, old);
  }
  void OnRefreshWidgets() { Note("refresh_widgets"); }
  void OnRefreshPC() { Note("refresh_PC"); }
  void OnTriggered(EntityRef e) { Note("triggered " + std::string(e.Get() ? e.Get()->GetName() : "null")); }
  // The window is left unnamed and unlogged, so toolbar lines here end with the type, as in
  // "toolbar toolbar 4".
  void OnShowToolbar(int32_t type, EntityRef) { Note("toolbar " + std::to_string(type)); }
  void OnStart(EntityRef e) { Note("start " + std::string(e.Get()->GetName())); }
  void OnStop(EntityRef e) { Note("stop " + std::string(e.Get()->GetName())); }
};
// Ties the messages to their handlers. A message the widget sends to a double needs an entry here
// for its effect to reach the log or the store.
Script* RegisterBmRecorder(int moduleIndex) {
  using R = BmRecorderRoot;
  return RegisterScriptModule<BmRecorder>(
      ScriptModuleHeader("BmRecorder", moduleIndex).Base("Node"),
      {RootBlock<R>(), On<&R::OnGetPrioritized>(kBmGetPrioritized), On<&R::OnSetButton>(kBmSetButton),
       On<&R::OnGetButton>(kBmGetButton), On<&R::OnIsPressed>(kBmIsPressed), On<&R::OnSetDirty>(kBmSetDirty),
       On<&R::OnMappingChanged>(kBmMappingChanged), On<&R::OnRefreshWidgets>(kBmRefreshWidgets),
       On<&R::OnRefreshPC>(kBmRefreshPC), On<&R::OnTriggered>(kBmTriggered), On<&R::OnShowToolbar>(kBmShowToolbar),
       On<&R::OnStart>(kBmStartPulsate), On<&R::OnStop>(kBmStopPulsate)});
}

const int kBmRecorderIndex = 295;
// Meta device numbers, as passed to the set-up message and used as the first part of a binding's
// key.
const int32_t kPad0 = 0, kPC = 2;
// Logical button numbers: what a line is for, as opposed to the device ids below, which say what
// is pressed for it.
const int32_t kJump = 14, kAttack = 15;
// Device ids on the PC. Keys and mouse buttons share one number range, so a single id tells the
// widget which of the two priorities it belongs to.
const int32_t kKeyE = 18, kKeyQ = 16, kMouseLeft = 257, kMouseRight = 260;

// Builds a window with an owner that behaves like a settings menu, on top of a fresh kit. Tests
// change bindings through the lines and then look at the store, the log and the text boxes.
class MenuWidgetButtonMapTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    // Statics outlive the kit. BmLines matters most: it holds pointers to entities of the previous
    // test, and the owner would send to them.
    BmLog().clear();
    BmBindings().clear();
    BmPressed().clear();
    BmLines().clear();
    m_kit.reset(new GameModuleKit());
    // Before Start, since the doubles are made by module name right after it.
    m_kit->OverrideModule(kBmRecorderIndex, &RegisterBmRecorder);
    ASSERT_TRUE(m_kit->Start());
    Entity* menus = m_kit->Library(18);
    Set(menus, "g_eNavigationToolbar", Make("BmRecorder", "toolbar"));
    Set(menus, "g_eButtonPulsate", Make("BmRecorder", "pulse"));
    // The real MenuCtrl module and not a double, because the lines take the text slots for their
    // device from it.
    m_menuCtrl = Make("MenuCtrl", "menus");
    m_padSlots = m_kit->MakeNode("TextSlot", "PadSlots", m_kit->Scene());
    m_pcSlots = m_kit->MakeNode("TextSlot", "PCSlots", m_kit->Scene());
    // Two separate nodes, so a test can tell by identity which device's texts a value box was
    // given.
    Set(m_menuCtrl, "m_eGamepadTextSlots", m_padSlots);
    Set(m_menuCtrl, "m_ePCTextSlots", m_pcSlots);
    Set(menus, "g_eMenuCtrl", m_menuCtrl);
    Set(m_kit->Library(14), "_eInputCtrl", Make("BmRecorder", "input"));
    // The entity that is told when settings need saving; its "dirty" lines show whether a change
    // was marked.
    Set(m_kit->Library(17), "m_eGameStateCtrl", Make("BmRecorder", "state"));
    m_owner = Make("BmRecorder", "owner");
    m_window = Make("MenuWindow", "window");
    Set(m_window, "m_eOwner", m_owner);
  }
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }

  Node* AsNode(Entity* e) { return static_cast<Node*>(e); }
  // A line for a logical button, set up for a device, with a value text
  // and (when asked) a mouse text; the owner passes changes on to it.
  Entity* Line(const char* name, int32_t logic, int32_t device, bool withMouse = true) {
    // The order matters: the boxes and the button id must exist before the initialize messages,
    // and the device set-up comes after them because it fills the value boxes found there.
    // Bindings a test wants shown from the start must be in the store before this is called.
    Entity* line = Make("MenuWidgetButtonMap", name, "Node", AsNode(m_window));
    m_kit->MakeNode("TextBox", "Name", AsNode(line));
    m_kit->MakeNode("TextBox", "Value", AsNode(line));
    if (withMouse) m_kit->MakeNode("TextBox", "ValueMouse", AsNode(line));
    Set(line, "_iButtonId", logic);
    Kit().Send(line, "initialize_local");
    Kit().Send(line, "initialize_external");
    Kit().SendValues(line, "command_setup_button_map_widget(integer)", device);
    // Joined last, so the owner passes changes on to lines that are completely set up.
    BmLines().push_back(line);
    return line;
  }
  // These two read the references the line resolved itself, so they also show that the boxes were
  // found by name.
  Entity* Value(Entity* line) { return Ref(line, "m_eValueTextBox"); }
  Entity* Mouse(Entity* line) { return Ref(line, "_eValueMouseTextBox"); }
  // Keeps order and duplicates, since the pad's list contains two ids twice.
  std::vector<int32_t> Supported(Entity* line) {
    std::vector<int32_t> out;
    const ScriptList<int32_t> list = Kit().Property<ScriptList<int32_t>>(line, "_iSupportedButtonList");
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i]);
    return out;
  }
  // Goes through the widget's own message, as a choice by the player would, instead of writing to
  // the store. The flag says whether the owner is to be told.
  void Bind(Entity* line, int32_t id, bool notify) {
    Kit().SendValues(line, "command_set_selected_button(integer,truth)", id, notify);
  }
  // Counts exact lines, so "once" and "not at all" can be checked without fixing the order among
  // the other lines.
  int Count(const std::string& line) { return static_cast<int>(std::count(BmLog().begin(), BmLog().end(), line)); }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_menuCtrl = nullptr;
  Entity* m_padSlots = nullptr;
  Entity* m_pcSlots = nullptr;
  Entity* m_owner = nullptr;
  Entity* m_window = nullptr;
};

// An empty list of differences means the registered module agrees with the table at the top.
TEST_F(MenuWidgetButtonMapTest, RegistrationKeepsTheBaseCellsAndIndices) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(332));
}

// Looks the code up in the engine's own table, so the expected list does not repeat raw numbers.
// An unknown name fails the test but lets it run on; -2 is returned because -1 is a proper entry
// of the list.
int32_t KeyCode(const std::string& name) {
  for (const KeyboardKeyName& key : kKeyboardKeyNames) {
    if (name == key.name) return key.code;
  }
  ADD_FAILURE() << "no key " << name;
  return -2;
}

// The pad offers 17 ids (no special buttons, up and down twice) with the
// pad's text slots; the keyboard and mouse 106, by the engine's key names,
// with the keyboard's text slots on both value texts.
TEST_F(MenuWidgetButtonMapTest, EachDeviceOffersItsListWithItsTextSlots) {
  Entity* pad = Line("pad", kJump, kPad0);
  // Starts with -1 for no button; 4 and 5 are left out, and 0 and 1 come again at the end. That
  // makes 1 + 4 + 10 + 2 = 17 entries.
  EXPECT_EQ(std::vector<int32_t>({-1, 0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1}), Supported(pad));
  EXPECT_EQ(m_padSlots, Ref(Value(pad), "textSlot"));
  // The reply is written into these cells; the line has to answer with the device it was last set
  // up for.
  ValueCell cells[4] = {};
  Kit().Send(pad, "command_get_meta_device:integer", cells);
  EXPECT_EQ(kPad0, GetCellInt(cells));

  // Like the pad's list, the PC list opens with the entry for no button.
  std::vector<int32_t> expected = {-1};
  // In the order the widget offers them, which is not the order of the key codes. The comparison
  // below is by position, so a name moved here fails the test just as a missing one does.
  const char* names[] = {
      "KEY_1", "KEY_2", "KEY_3", "KEY_4", "KEY_5", "KEY_6", "KEY_7", "KEY_8", "KEY_9", "KEY_0", "KEY_A", "KEY_B",
      "KEY_C", "KEY_D", "KEY_E", "KEY_F", "KEY_G", "KEY_H", "KEY_I", "KEY_J", "KEY_K", "KEY_L", "KEY_M", "KEY_N",
      "KEY_O", "KEY_P", "KEY_Q", "KEY_R", "KEY_S", "KEY_T", "KEY_U", "KEY_V", "KEY_W", "KEY_X", "KEY_Y", "KEY_Z",
      "KEY_F1", "KEY_F2", "KEY_F3", "KEY_F4", "KEY_F5", "KEY_F6", "KEY_F7", "KEY_F8", "KEY_F9", "KEY_F10", "KEY_F11",
      "KEY_F12", "KEY_INSERT", "KEY_DELETE", "KEY_HOME", "KEY_END", "KEY_PAGEUP", "KEY_PAGEDOWN", "KEY_APOSTROPHE",
      "KEY_BACKSPACE", "KEY_BACKSLASH", "KEY_CAPSLOCK", "KEY_COMMA", "KEY_EQUALS", "KEY_GRAVE", "KEY_LBRACKET",
      "KEY_MINUS", "KEY_PERIOD", "KEY_RBRACKET", "KEY_RETURN", "KEY_SEMICOLON", "KEY_SLASH", "KEY_SPACE", "KEY_TAB",
      "KEY_DOWN", "KEY_LEFT", "KEY_RIGHT", "KEY_UP", "KEY_LCONTROL", "KEY_LALT", "KEY_LSHIFT", "KEY_RCONTROL",
      "KEY_RALT", "KEY_RSHIFT", "KEY_SCROLLLOCK", "KEY_SYSRQ", "KEY_PAUSE", "KEY_LWIN", "KEY_RWIN", "KEY_APPS",
      "KEY_NUMPAD0", "KEY_NUMPAD1", "KEY_NUMPAD2", "KEY_NUMPAD3", "KEY_NUMPAD4", "KEY_NUMPAD5", "KEY_NUMPAD6",
      "KEY_NUMPAD7", "KEY_NUMPAD8", "KEY_NUMPAD9", "KEY_NUMPADENTER", "KEY_NUMPADMULTIPLY", "KEY_NUMPADADD",
      "KEY_DECIMAL", "KEY_DIVIDE", "KEY_SUBTRACT"};
  for (const char* name : names) expected.push_back(KeyCode(name));
  // The mouse ids follow after the keys; 259 is skipped and not offered.
  for (int32_t mouse : {257, 258, 260}) expected.push_back(mouse);
  Entity* pc = Line("pc", kJump, kPC);
  // One empty entry, 102 keys and 3 mouse buttons. This checks the list written here, so that a
  // slip in it is not taken for a fault of the widget.
  EXPECT_EQ(106u, expected.size());
  EXPECT_EQ(expected, Supported(pc));
  EXPECT_EQ(m_pcSlots, Ref(Value(pc), "textSlot"));
  // The mouse text belongs to the PC line as well and must draw on the same slots as the value
  // text.
  EXPECT_EQ(m_pcSlots, Ref(Mouse(pc), "textSlot"));
  // Set up again for the pad: the list is rebuilt, not added to.
  Kit().SendValues(pc, "command_setup_button_map_widget(integer)", kPad0);
  // Appending would have given 106 + 17 = 123 entries.
  EXPECT_EQ(17u, Supported(pc).size());
}

// KEY_E to Attack while Jump held it and Attack held KEY_Q: the two swap,
// each line marks the settings dirty once, the owner hears the change,
// refresh and refresh-PC in that order.
TEST_F(MenuWidgetButtonMapTest, ACollidingBindingIsSwappedAndTheOwnerTold) {
  // Stored before the lines are made, so that set-up already shows them and no change is reported
  // for them.
  BmBindings()[std::make_tuple(kPC, kJump, 0)] = kKeyE;
  BmBindings()[std::make_tuple(kPC, kAttack, 0)] = kKeyQ;
  Entity* jump = Line("jump", kJump, kPC);
  Entity* attack = Line("attack", kAttack, kPC);
  // The text index is the id plus one: KEY_E is 18 and shows entry 19. That leaves entry 0 for -1,
  // nothing bound.
  EXPECT_EQ(kKeyE + 1, Get<int32_t>(Value(jump), "textSlotIndex"));
  // Set-up may log as well; from here on the lines belong to the swap.
  BmLog().clear();
  // Attack takes 18 and tells the owner "15 18 16": button 15 now has 18 and had 16. The owner
  // passes this on, and Jump, which held 18, takes 16 in exchange.
  Bind(attack, kKeyE, true);
  EXPECT_EQ(kKeyE, BmBinding(kPC, kAttack, 0));
  EXPECT_EQ(kKeyQ, BmBinding(kPC, kJump, 0));
  EXPECT_EQ(2, Count("state dirty 0"));
  // Only the owner's lines are compared in order; how they interleave with the writes and dirty
  // marks is left open. rfind from position 0 tests whether the line starts with "owner ".
  Lines owner;
  for (const std::string& line : BmLog()) {
    if (line.rfind("owner ", 0) == 0) owner.push_back(line);
  }
  EXPECT_EQ(Lines({"owner mapping_changed 15 18 16", "owner refresh_widgets", "owner refresh_PC"}), owner);
  EXPECT_EQ(kKeyE + 1, Get<int32_t>(Value(attack), "textSlotIndex"));
  // Jump's text has changed without a message from the test, so the swap reached it through the
  // owner.
  EXPECT_EQ(kKeyQ + 1, Get<int32_t>(Value(jump), "textSlotIndex"));
  // The same id again: the owner still hears of it, nothing is dirty.
  BmLog().clear();
  // Attack already holds 18, so the old and the new id are equal and nothing is swapped or written
  // as a change. The owner's notices are sent regardless.
  Bind(attack, kKeyE, true);
  EXPECT_EQ(0, Count("state dirty 0"));
  EXPECT_EQ(1, Count("owner mapping_changed 15 18 18"));
  EXPECT_EQ(1, Count("owner refresh_PC"));
}

// Mouse buttons go to the secondary priority and show the mouse text; a
// key on a line without a mouse binding hides it; a mouse button taken
// from another line swaps at the secondary priority.
TEST_F(MenuWidgetButtonMapTest, MouseButtonsBindAtTheSecondaryPriority) {
  // Both lines start without any binding, so neither has a key or a mouse button yet.
  Entity* jump = Line("jump", kJump, kPC);
  Entity* attack = Line("attack", kAttack, kPC);
  // A plain key on a line that has no mouse button: the key is stored and the mouse text is
  // switched off.
  Bind(attack, kKeyQ, true);
  EXPECT_FALSE(Get<bool>(Mouse(attack), "enabled")) << "no mouse button bound";
  Bind(jump, kMouseLeft, true);
  // The id decides the priority: 257 is a mouse button and goes to priority 1, leaving priority 0
  // empty, so a key and a mouse button can serve the same logical button.
  EXPECT_EQ(kMouseLeft, BmBinding(kPC, kJump, 1));
  EXPECT_EQ(-1, BmBinding(kPC, kJump, 0));
  EXPECT_TRUE(Get<bool>(Mouse(jump), "enabled"));
  EXPECT_EQ(kMouseLeft + 1, Get<int32_t>(Mouse(jump), "textSlotIndex"));
  // The key goes to priority 0 beside the mouse button, which neither replaces nor hides it.
  Bind(jump, kKeyE, true);
  EXPECT_TRUE(Get<bool>(Mouse(jump), "enabled")) << "the mouse binding stays";
  EXPECT_EQ(kMouseLeft, BmBinding(kPC, kJump, 1));
  // Gives Attack a mouse button of its own to hand over; this is what Jump gets in the swap that
  // follows.
  Bind(attack, kMouseRight, true);
  BmLog().clear();
  // Jump holds 257 and Attack 260. Attack takes 257, the owner passes on "15 257 260", and Jump
  // ends with 260 at priority 1 and text entry 261.
  Bind(attack, kMouseLeft, true);
  EXPECT_EQ(kMouseLeft, BmBinding(kPC, kAttack, 1));
  EXPECT_EQ(kMouseRight, BmBinding(kPC, kJump, 1));
  EXPECT_EQ(kMouseRight + 1, Get<int32_t>(Mouse(jump), "textSlotIndex"));
  EXPECT_EQ(kKeyE, BmBinding(kPC, kJump, 0)) << "the primary binding is left alone";
  EXPECT_EQ(2, Count("state dirty 0"));
  // Giving up a mouse button for none hides the other line's mouse text.
  BmBindings()[std::make_tuple(kPC, kJump, 1)] = kMouseLeft;
  // Sent to Jump by hand, as if Attack had taken 257 while having nothing to give in return. The
  // -1 must land at priority 1, where 257 was, so the priority follows from the id taken and not
  // from its replacement.
  Kit().SendValues(jump, "command_mapping_changed(integer,integer,integer)", kAttack, kMouseLeft, -1);
  EXPECT_EQ(-1, BmBinding(kPC, kJump, 1));
  EXPECT_FALSE(Get<bool>(Mouse(jump), "enabled"));
}

// Ids the device does not offer change nothing and tell nobody.
TEST_F(MenuWidgetButtonMapTest, UnofferedIdsAreIgnored) {
  Entity* pad = Line("pad", kJump, kPad0);
  Entity* pc = Line("pc", kAttack, kPC);
  // Clears what making the two lines logged, so the log can be required to be completely empty
  // after the seven attempts.
  BmLog().clear();
  // On the pad 4 and 5 are the gaps in the list, 16 lies just past its last id, and 18 is a key
  // that only the PC offers.
  Bind(pad, 5, true);
  Bind(pad, 4, true);
  Bind(pad, 16, true);
  Bind(pad, kKeyE, true);
  Bind(pc, 1, true);   // KEY_ESCAPE
  Bind(pc, 69, true);  // KEY_NUMLOCK
  // Just below the first mouse id, 257, and in neither the key nor the mouse part of the list.
  Bind(pc, 256, true);
  EXPECT_EQ(Lines(), BmLog());
  // The counter-check: an offered id goes through on the same line, so the silence above came from
  // the ids and not from a line that does not respond.
  Bind(pad, 13, true);
  EXPECT_EQ(13, BmBinding(kPad0, kJump, 0));
  EXPECT_EQ(14, Get<int32_t>(Value(pad), "textSlotIndex"));
}

// Refresh re-applies the bindings as they stand: the value texts follow,
// the owner hears nothing and nothing is marked dirty.
TEST_F(MenuWidgetButtonMapTest, RefreshShowsTheBindingsAndTellsNobody) {
  // Made before the bindings are stored, so its texts are out of date until the refresh.
  Entity* line = Line("line", kJump, kPC);
  BmBindings()[std::make_tuple(kPC, kJump, 0)] = kKeyQ;
  BmBindings()[std::make_tuple(kPC, kJump, 1)] = 258;
  BmLog().clear();
  Kit().Send(line, "command_refresh_widgets");
  EXPECT_EQ(kKeyQ + 1, Get<int32_t>(Value(line), "textSlotIndex"));
  EXPECT_EQ(259, Get<int32_t>(Mouse(line), "textSlotIndex"));
  EXPECT_TRUE(Get<bool>(Mouse(line), "enabled"));
  // Other lines are allowed, such as writes to the input control; only the owner's notices and the
  // dirty mark are ruled out.
  for (const std::string& entry : BmLog()) {
    EXPECT_EQ(std::string::npos, entry.find("owner")) << entry;
    EXPECT_EQ(std::string::npos, entry.find("dirty")) << entry;
  }
  // No binding shows entry 0.
  BmBindings().clear();
  Kit().Send(line, "command_refresh_widgets");
  EXPECT_EQ(0, Get<int32_t>(Value(line), "textSlotIndex"));
  ValueCell cells[4] = {};
  // Stored behind the line's back and without a refresh: the answer of 30 shows that the query
  // reads the binding as it stands now and not the text shown last.
  BmBindings()[std::make_tuple(kPC, kJump, 0)] = 30;
  Kit().Send(line, "command_get_selected_button:integer", cells);
  EXPECT_EQ(30, GetCellInt(cells));
}

// Colours by selection; the selected line polls Up, Down and Select from
// its next frame and reports a press to the owner.
TEST_F(MenuWidgetButtonMapTest, SelectionColoursAndThePress) {
  Entity* line = Line("line", kJump, kPC);
  Entity* name = Ref(line, "m_eNameTextBox");
  Kit().Send(line, "command_activate_widget");
  // Unselected lines have the same yellow as an unselected MenuWidgetButton, read here from the
  // name and not from the value.
  const Vector yellow = Get<Vector>(name, "textColor");
  EXPECT_FLOAT_EQ(1.0f, yellow.x);
  EXPECT_FLOAT_EQ(0.9f, yellow.y);
  EXPECT_FLOAT_EQ(0.0f, yellow.z);
  // A type that is not the default, so the toolbar line proves that the line's own property was
  // used.
  Set(line, "m_iToolbarType", 4);
  BmLog().clear();
  Kit().Send(line, "command_select_widget");
  EXPECT_EQ(Lines({"toolbar toolbar 4", "pulse start Name"}), BmLog());
  const Vector white = Get<Vector>(name, "textColor");
  EXPECT_FLOAT_EQ(1.0f, white.x);
  EXPECT_FLOAT_EQ(1.0f, white.y);
  EXPECT_FLOAT_EQ(1.0f, white.z);
  // 2 is the number for Select. It is set after the selection and stays held over both frames.
  BmPressed() = {2};
  m_kit->Step(1.0f / 60.0f);
  EXPECT_EQ(0, Count("owner triggered line")) << "not in the frame of the selection";
  m_kit->Step(1.0f / 60.0f);
  // Once, although the button was held in the first frame too: the frame of the selection does not
  // count.
  EXPECT_EQ(1, Count("owner triggered line"));
  BmLog().clear();
  // The selected line takes the deselect silently and only changes its colour.
  Kit().Send(line, "command_deselect_widget");
  EXPECT_EQ(Lines(), BmLog());
  EXPECT_FLOAT_EQ(0.9f, Get<Vector>(name, "textColor").y);
  // Already unselected, so the pulse on the name is stopped. Unlike in the MenuWidgetButton test,
  // no toolbar line is expected here.
  Kit().Send(line, "command_deselect_widget");
  EXPECT_EQ(Lines({"pulse stop Name"}), BmLog());
}

}  // namespace menuwidgetbuttonmaptest
