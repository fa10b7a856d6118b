// MenuWidgetSelector (337): its registration (the base's cells and indices
// kept); stepping with and without wrap (the click and the owner's notice
// also at an end, nothing at all for an empty selector); the value handlers;
// the arrows by position; the locked selector (not selectable, its own
// device's Left and Right while unselected, the pulse of a lone value); the
// selected poll; the arrows placed beside the value text; the colours and
// the inactive highlight.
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

namespace menuwidgetselectortest {

using Lines = std::vector<std::string>;

// Rows the selector takes over from its base, kept apart from its own so the table can put them
// first. The own rows are appended behind them, so a property added to the base belongs here and
// not in the selector's list.
std::vector<ExpectedProperty> SelectorBaseProperties() {
  return {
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
  };
}

// Builds the thirteen base members at indices 0 to 12 and marks who implements each one. The
// position in the list is the member's index, so inserting a row in the middle shifts the numbers
// in the overridden set as well as the block indices used by the table below.
std::vector<ExpectedMember> SelectorBaseMembers(const std::set<int>& overridden, int owner) {
  std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {}, -1},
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
  // A member whose index is in the set belongs to the given owner, the others stay with module 67.
  // With the selector's set, index 7 (command_is_alive) stays with 67 while index 9
  // (command_selectable) goes to 337.
  for (size_t i = 0; i < members.size(); ++i) members[i].ownerModule = overridden.count(i) ? owner : 67;
  return members;
}

// Expected registration of module 337: base rows first, then the selector's own, for properties
// and members alike. The registration test at the start of the fixture's tests compares the module
// against it.
REGISTRATION_TABLE(337) {
  std::vector<ExpectedProperty> properties = SelectorBaseProperties();
  const std::vector<ExpectedProperty> own = {
      {"_tWrapValues", "truth", "false", "control=truth|caption=Wrap value sel?", 3},
      {"m_tAutoLayout", "truth", "true", "control=truth|caption=Auto layout?", 3},
      {"m_iToolbarType", "integer", "0", "control=autodropdown|items=TOOLBAR_TYPES|caption=Toolbar type", 0},
      {"m_eRootSprite", "Entity", nullptr, nullptr, 0},
      {"m_eNameTextBox", "Entity", nullptr, nullptr, 0},
      {"m_eValueTextBox", "Entity", nullptr, nullptr, 0},
      {"_eArrowLeft", "Entity", nullptr, nullptr, 0},
      {"_eArrowRight", "Entity", nullptr, nullptr, 0},
      {"_tInactiveHighlight", "truth", nullptr, nullptr, 0},
      {"_SelectorValueList", "list(SelectorValue)", nullptr, nullptr, 0},
      {"_iCurrentIndex", "integer", "0", nullptr, 0},
      {"m_iWidgetMetaDevice", "integer", "-1", nullptr, 0},
  };
  properties.insert(properties.end(), own.begin(), own.end());
  // The indices missing from this set, 7, 8, 10 and 12, are the ones inherited unchanged: the
  // alive and display questions, OnButtonTriggered and initialize_external.
  std::vector<ExpectedMember> members = SelectorBaseMembers({0, 1, 2, 3, 4, 5, 6, 9, 11}, 337);
  // The shared helper leaves the root without parameters. The selector's root declares seven, so
  // they are filled in here at index 0, where the root sits.
  members[0].params = {"newvalue:SelectorValue", "foundvalue:SelectorValue", "i:integer", "j:integer",
                       "k:integer",          "l:integer",               "m:integer"};
  // Member indices of the blocks that enclose the handlers below. They count through the joined
  // list, so the first own row is 13 and StateUnselected, the twenty-second own row, is 34. A row
  // added before a state moves these constants too.
  const int kRoot = 0, kUnselected = 34, kSelected = 37;
  // The trailing numbers are indices in the joined list. A signature may occur twice under
  // different blocks: command_is_selected sits at 33 under the root and again at 41 under
  // StateSelected, which lets the selected state give its own answer. Row 36 stands between the
  // states but belongs to the root.
  const std::vector<ExpectedMember> mine = {
      {"command_selction_changed(Entity,integer,string)", EXPECT_HANDLER, 3,
       {"eSelector:Entity", "iId:integer", "sValue:string"}, kRoot},                                          // 13
      {"command_get_name_textbox:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, kRoot},                    // 14
      {"command_clear_value_elements", EXPECT_HANDLER, 3, {}, kRoot},                                        // 15
      {"command_add_value_element(integer,string)", EXPECT_HANDLER, 3, {"iId:integer", "sValue:string"}, kRoot},
      {"command_add_value_element_textslotindex(integer,integer)", EXPECT_HANDLER, 3,
       {"iId:integer", "iTextSlotIndex:integer"}, kRoot},                                                    // 17
      {"command_add_value_element_textslotindex_and_value(integer,integer,string)", EXPECT_HANDLER, 3,
       {"iId:integer", "iTextSlotIndex:integer", "sValue:string"}, kRoot},                                   // 18
      {"command_remove_value_element(integer)", EXPECT_HANDLER, 3, {"iId:integer"}, kRoot},                  // 19
      {"command_select_value_by_id(integer)", EXPECT_HANDLER, 3, {"iId:integer"}, kRoot},                    // 20
      {"command_has_id(integer):truth", EXPECT_HANDLER, 3, {"iId:integer", "<return>:truth"}, kRoot},        // 21
      {"command_select_value_by_value(string)", EXPECT_HANDLER, 3, {"sValue:string"}, kRoot},                // 22
      {"command_get_current_value:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, kRoot},                 // 23
      {"command_get_selected_id:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, kRoot},                   // 24
      {"command_get_selected_sValue:string", EXPECT_HANDLER, 3, {"<return>:string"}, kRoot},                 // 25
      {"command_get_non_selected_value:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, kRoot},            // 26
      {"command_on_select_next", EXPECT_HANDLER, 3, {}, kRoot},                                              // 27
      {"command_on_select_prev", EXPECT_HANDLER, 3, {}, kRoot},                                              // 28
      {"command_button_triggered", EXPECT_HANDLER, 3, {}, kRoot},                                            // 29
      {"command_mouse_enter", EXPECT_HANDLER, 3, {}, kRoot},                                                 // 30
      {"command_update_value", EXPECT_HANDLER, 3, {}, kRoot},                                                // 31
      {"command_set_inactive_highlight", EXPECT_HANDLER, 3, {}, kRoot},                                      // 32
      {"command_is_selected:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, kRoot},                           // 33
      {"StateUnselected", EXPECT_STATE, 1, {}, -1},                                                          // 34
      {"command_local_deactivate_widget", EXPECT_HANDLER, 3, {}, kUnselected},                               // 35
      {"command_lock_to_meta_device(integer)", EXPECT_HANDLER, 3, {"iMetaDevice:integer"}, kRoot},           // 36
      {"StateSelected", EXPECT_STATE, 1, {}, -1},                                                            // 37
      {"command_local_activate_widget", EXPECT_HANDLER, 3, {}, kSelected},                                   // 38
      {"command_local_deactivate_widget", EXPECT_HANDLER, 3, {}, kSelected},                                 // 39
      {"command_local_deselect_widget", EXPECT_HANDLER, 3, {}, kSelected},                                   // 40
      {"command_is_selected:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, kSelected},                       // 41
      {"OnSelectPrev", EXPECT_FUNCTION, 1, {}, -1},                                                          // 42
      {"OnSelectNext", EXPECT_FUNCTION, 1, {}, -1},                                                          // 43
      {"UpdateValue", EXPECT_FUNCTION, 1, {}, -1},                                                           // 44
      {"OptionalAutoLayout", EXPECT_FUNCTION, 1, {}, -1},                                                    // 45
      {"UpdateSetupValue", EXPECT_FUNCTION, 1, {}, -1},                                                      // 46
      {"ResolveReferences", EXPECT_FUNCTION, 1, {}, -1},                                                     // 47
      {"UpdateGfx", EXPECT_FUNCTION, 1, {}, -1},                                                             // 48
      {"stopmode_begin", EXPECT_HANDLER, 3, {}, kRoot},                                                      // 49
      {"FilterExposedProperties(list(PropertyInstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, kRoot},
  };
  // Each row is taken by copy because the source list is const; the copy gets its owner module
  // before it joins the base members.
  for (ExpectedMember member : mine) {
    member.ownerModule = 337;
    members.push_back(member);
  }
  return {{"MenuWidgetSelector", 337, "Node", "MenuWidgetBase", false, false}, properties, members};
}

// --- Doubles: what they were told, in order, "<name> <message> <arguments>".
Lines& SelLog() {
  // One log shared by the recorder entities, so the order of messages between different doubles
  // can be checked. Being static it outlives a single test, which is why SetUp empties it.
  static Lines log;
  return log;
}
// A null reference is written as the word null, so a message sent with no entity shows up in the
// log instead of crashing the double.
std::string SelName(const EntityRef& e) { return e.Get() ? std::string(e.Get()->GetName()) : std::string("null"); }
// Logical buttons pressed on any device, and per meta device.
std::set<int32_t>& SelPressed() {
  // Buttons that count as held for the question without a device. A button stays pressed until the
  // test changes the set, so it is seen again in each frame that polls it.
  static std::set<int32_t> pressed;
  return pressed;
}
std::set<std::pair<int32_t, int32_t>>& SelDevicePressed() {
  // Pairs of device and button, in that order. This set is independent of the one above: a button
  // pressed there is not pressed for a given device unless its pair is here too.
  static std::set<std::pair<int32_t, int32_t>> pressed;
  return pressed;
}
int& SelPolls() {
  // Counts questions of both kinds, whatever the answer. It tells a selector that did not poll
  // from one that polled and was told no, which the index alone cannot show.
  static int polls = 0;
  return polls;
}

// The toolbar, the pulsate controller, the click sound, the window's owner
// and the input control of the test.
struct SelRecorder : ScriptModule<SelRecorder> {};
// The signatures the doubles answer. One recorder type covers the different roles, and the
// entity's name in the log tells which of them received a message.
constexpr ScriptMessage<void(int32_t, EntityRef)> kSelShowToolbar{"command_show_toolbar(iToolbarType:integer,eWindow:entity)"};
constexpr ScriptMessage<void(EntityRef)> kSelStartPulsate{"command_start_pulsate(eTarget:entity)"};
constexpr ScriptMessage<void(EntityRef)> kSelStopPulsate{"command_stop_pulsate(eTarget:entity)"};
constexpr ScriptMessage<int32_t()> kSelPlay{"command_sounddef_Play:integer"};
constexpr ScriptMessage<bool(int32_t)> kSelIsPressed{"command_is_button_pressed(iLogicButton:integer):truth"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kSelIsDevicePressed{
    "command_is_meta_device_button_pressed(iMetaDevice:integer,iLogicButton:integer):truth"};
// The message name is spelled as in the selector's registration row, and the two have to stay the
// same for the owner's notice to be recorded.
constexpr ScriptMessage<void(EntityRef, int32_t, ScriptText)> kSelChanged{
    "command_selction_changed(eSelector:entity,iId:integer,sValue:string)"};
constexpr ScriptMessage<void(EntityRef)> kSelTriggered{"command_menu_button_triggered(eSender:entity)"};
// Root block of the recorder. Its handlers do the work; they write a log line or answer from the
// static button sets and keep no state of their own.
struct SelRecorderRoot : SelRecorder::Block<SelRecorderRoot> {
  // The body just waits in an endless loop, so the entity stays in its root block and its handlers
  // remain available for the whole test.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Name put in front of each log line. It makes a sound played by the entity named click read as
  // "click play".
  std::string Me() { return std::string(Self()->GetName()); }
  void OnShowToolbar(int32_t type, EntityRef window) {
    SelLog().push_back(Me() + " toolbar " + std::to_string(type) + " " + SelName(window));
  }
  void OnStart(EntityRef e) { SelLog().push_back(Me() + " start " + SelName(e)); }
  void OnStop(EntityRef e) { SelLog().push_back(Me() + " stop " + SelName(e)); }
  // Logs the play and answers with a fixed 1, since the message has an integer reply that must be
  // filled.
  void OnPlay(ScriptReply<int32_t> out) {
    SelLog().push_back(Me() + " play");
    out = 1;
  }
  // The poll is counted before the answer is looked up, so a question about a button that is not
  // pressed counts as well.
  void OnIsPressed(ScriptReply<bool> out, int32_t button) {
    ++SelPolls();
    out = SelPressed().count(button) > 0;
  }
  // Answers for the exact pair: with {1, 6} pressed, button 6 of device 0 is reported as up.
  void OnIsDevicePressed(ScriptReply<bool> out, int32_t device, int32_t button) {
    ++SelPolls();
    out = SelDevicePressed().count({device, button}) > 0;
  }
  // The line holds the selector, the id and the text, for example "owner changed s 11 B" for the
  // second value of a selector named s. The tests compare this format word for word.
  void OnChanged(EntityRef selector, int32_t id, ScriptText value) {
    SelLog().push_back(Me() + " changed " + SelName(selector) + " " + std::to_string(id) + " " + value.CStr());
  }
  void OnTriggered(EntityRef e) { SelLog().push_back(Me() + " triggered " + SelName(e)); }
};
// Ties each signature to its handler under the module index the kit passes in. A new message needs
// its constant, its handler and a row here.
Script* RegisterSelRecorder(int moduleIndex) {
  return RegisterScriptModule<SelRecorder>(ScriptModuleHeader("SelRecorder", moduleIndex).Base("Node"),
                                           {
                                               RootBlock<SelRecorderRoot>(),
                                               On<&SelRecorderRoot::OnShowToolbar>(kSelShowToolbar),
                                               On<&SelRecorderRoot::OnStart>(kSelStartPulsate),
                                               On<&SelRecorderRoot::OnStop>(kSelStopPulsate),
                                               On<&SelRecorderRoot::OnPlay>(kSelPlay),
                                               On<&SelRecorderRoot::OnIsPressed>(kSelIsPressed),
                                               On<&SelRecorderRoot::OnIsDevicePressed>(kSelIsDevicePressed),
                                               On<&SelRecorderRoot::OnChanged>(kSelChanged),
                                               On<&SelRecorderRoot::OnTriggered>(kSelTriggered),
                                           });
}

// Index of the module whose registration SetUp replaces by the recorder's. It applies to the kit
// of this fixture and not to the game's own module list.
const int kSelRecorderIndex = 295;
const float kSelFrame = 1.0f / 60.0f;
// Logical button numbers as the selector asks for them; the pressed sets hold these values. Down
// is polled too, but no test here presses it.
const int32_t kSelUp = 0, kSelLeft = 5, kSelRight = 6, kSelSelect = 2;

// Gives each test a fresh kit with a window, its owner and the doubles for toolbar, pulse, sound
// and input. Tests build their selectors below that window and read the results from properties,
// from questions to the selector and from the shared log.
class MenuWidgetSelectorTest : public ::testing::Test, public KitAccess {
protected:
  // Clears the static state first, then starts the kit with the recorder in place, and finally
  // wires the doubles into the properties through which the menu scripts reach them. The recorder
  // entities can be made only once the override is in and the kit has started.
  void SetUp() override {
    SelLog().clear();
    SelPressed().clear();
    SelDevicePressed().clear();
    SelPolls() = 0;
    m_kit.reset(new GameModuleKit());
    // Must come before Start, so that the recorder is already registered when entities are made
    // from it.
    m_kit->OverrideModule(kSelRecorderIndex, &RegisterSelRecorder);
    ASSERT_TRUE(m_kit->Start());
    Entity* menus = m_kit->Library(18);
    Set(menus, "g_eNavigationToolbar", Make("SelRecorder", "toolbar"));
    Set(menus, "g_eButtonPulsate", Make("SelRecorder", "pulse"));
    m_click = Make("SelRecorder", "click");
    // The list is changed through this local handle and is not written back, so the setup relies
    // on the handle sharing its contents with the property. Eight places make index 6 valid; the
    // sound there is the one the stepping test expects to hear.
    ScriptList<EntityRef> sounds = Kit().Property<ScriptList<EntityRef>>(menus, "g_eMenuSoundList");
    sounds.Resize(8);
    sounds[6] = EntityRef(m_click);
    Set(m_kit->Library(14), "_eInputCtrl", Make("SelRecorder", "input"));
    m_owner = Make("SelRecorder", "owner");
    m_window = Make("MenuWindow", "window");
    // The window's owner is where a selector's notices end up, which is why the tests look for
    // lines that begin with "owner".
    Set(m_window, "m_eOwner", m_owner);
  }
  // Drops the kit together with its world. The entity pointers of the fixture are not deleted
  // separately and must not be used after this.
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }

  // An unchecked cast: the caller must pass an entity that really is a Node, such as the window or
  // a selector.
  Node* AsNode(Entity* e) { return static_cast<Node*>(e); }
  // A selector below the window with its name and value text boxes and two
  // arrow sprites, set up as the scene does, holding the given values.
  Entity* Selector(const char* name, const std::vector<std::string>& values, bool wrap = false) {
    Entity* selector = Make("MenuWidgetSelector", name, "Node", AsNode(m_window));
    m_kit->MakeNode("TextBox", "Name", AsNode(selector));
    Entity* value = m_kit->MakeNode("TextBox", "Value", AsNode(selector));
    Set(value, "text", ScriptText("WWWW"));
    m_kit->MakeNode("Sprite", "ArrowLeft", AsNode(selector));
    m_kit->MakeNode("Sprite", "ArrowRight", AsNode(selector));
    Set(selector, "_tWrapValues", wrap);
    Kit().Send(selector, "initialize_local");
    Kit().Send(selector, "initialize_external");
    for (size_t i = 0; i < values.size(); ++i) {
      // Ids start at 10 so that they differ from indices: in A, B, C the value B has index 1 and
      // id 11. A test that mixed the two up would fail.
      Kit().SendValues(selector, "command_add_value_element(integer,string)", static_cast<int32_t>(10 + i),
                       ScriptText(values[i].c_str()));
    }
    return selector;
  }
  Entity* Part(Entity* selector, const char* property) { return Ref(selector, property); }
  bool On(Entity* selector, const char* arrow) { return Get<bool>(Part(selector, arrow), "enabled"); }
  // Reads the text box and not the selector's list, so it shows what is on screen even when the
  // list has changed since the last redraw.
  std::string Shown(Entity* selector) { return Kit().TextProperty(Part(selector, "m_eValueTextBox"), "text"); }
  // The reply arrives in the first cell. The cells start zeroed, so the check on Send is what
  // separates a real answer of 0 from a message nobody handled.
  int32_t AskInt(Entity* e, const char* signature) {
    ValueCell cells[4] = {};
    EXPECT_TRUE(Kit().Send(e, signature, cells)) << signature;
    return GetCellInt(cells);
  }
  bool AskTruth(Entity* e, const char* signature) {
    ValueCell cells[4] = {};
    EXPECT_TRUE(Kit().Send(e, signature, cells)) << signature;
    return GetCellTruth(cells);
  }
  // The text is copied into a std::string before the cell's value is destroyed, as the pointer
  // belongs to that value. A null text is returned as an empty string.
  std::string AskText(Entity* e, const char* signature) {
    ValueCell cells[4] = {};
    EXPECT_TRUE(Kit().Send(e, signature, cells)) << signature;
    const char* text = CellTraits<ScriptText>::Read(cells).CStr();
    const std::string out = text ? text : "";
    CellTraits<ScriptText>::Type()->DestroyValue(cells);
    return out;
  }
  // Looks for a whole line anywhere in the log, without regard to order or to other lines around
  // it. Tests that care about order compare the complete log instead.
  bool Logged(const std::string& line) {
    return std::find(SelLog().begin(), SelLog().end(), line) != SelLog().end();
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_click = nullptr;
  Entity* m_owner = nullptr;
  Entity* m_window = nullptr;
};

// Compares component by component with gtest's float tolerance; the extra text names the case,
// which matters for the calls made from loops.
void ExpectSelVector(const Vector& expected, const Vector& actual, const std::string& at) {
  EXPECT_FLOAT_EQ(expected.x, actual.x) << at;
  EXPECT_FLOAT_EQ(expected.y, actual.y) << at;
  EXPECT_FLOAT_EQ(expected.z, actual.z) << at;
}

// The check returns its differences as lines, so an empty list means that the registration matches
// the table.
TEST_F(MenuWidgetSelectorTest, RegistrationKeepsTheBaseCellsAndIndices) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(337));
}

// Each step: the click, the index (wrapping or held at the ends), the
// value shown, both arrows, and the owner's notice, also when the index
// did not move.
TEST_F(MenuWidgetSelectorTest, StepsClickMoveOrHoldAndAlwaysNotify) {
  // The start and the expected result are indices, not ids. Without wrap an arrow goes dark at its
  // end of the list; with wrap both stay lit because there is a next value in either direction.
  struct Case {
    bool wrap;
    int32_t start;
    const char* message;
    int32_t index;
    bool left, right;
  } cases[] = {
      {false, 0, "command_on_select_prev", 0, false, true}, {false, 0, "command_on_select_next", 1, true, true},
      {false, 1, "command_on_select_next", 2, true, false}, {false, 2, "command_on_select_next", 2, true, false},
      {true, 0, "command_on_select_prev", 2, true, true},   {true, 2, "command_on_select_next", 0, true, true},
      {true, 1, "command_on_select_prev", 0, true, true},
  };
  const std::vector<std::string> values = {"A", "B", "C"};
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "s" + std::to_string(n++);
    const std::string at = name + (c.wrap ? " wrap " : " ") + std::to_string(c.start) + " " + c.message;
    Entity* selector = Selector(name.c_str(), values, c.wrap);
    // The starting value is set by id, hence the added 10. The log is cleared after it, so the
    // first line recorded belongs to the step itself.
    Kit().SendValues(selector, "command_select_value_by_id(integer)", 10 + c.start);
    SelLog().clear();
    Kit().Send(selector, c.message);
    EXPECT_EQ(c.index, AskInt(selector, "command_get_current_value:integer")) << at;
    EXPECT_EQ(values[c.index], Shown(selector)) << at;
    EXPECT_EQ(c.left, On(selector, "_eArrowLeft")) << at;
    EXPECT_EQ(c.right, On(selector, "_eArrowRight")) << at;
    // Checks the click as the first line and the notice as the last, leaving open what the redraw
    // logs in between. The fourth case steps right from index 2, stays there, and still has to end
    // with "owner changed s3 12 C".
    EXPECT_EQ(SelLog().front(), "click play") << at;
    EXPECT_EQ(SelLog().back(), "owner changed " + name + " " + std::to_string(10 + c.index) + " " + values[c.index]) << at;
  }
}

// Selecting by id or value shows the value and tells nobody; an unknown id
// or text changes nothing.
TEST_F(MenuWidgetSelectorTest, ValueHandlersSelectSilentlyAndAnswer) {
  Entity* s = Selector("s", {"A", "B", "C"});
  SelLog().clear();
  // Id 12 is the last of three values and wrapping is off, so the right arrow must go out although
  // no step was made.
  Kit().SendValues(s, "command_select_value_by_id(integer)", 12);
  EXPECT_EQ("C", Shown(s));
  EXPECT_FALSE(On(s, "_eArrowRight"));
  Kit().SendValues(s, "command_select_value_by_value(string)", ScriptText("B"));
  EXPECT_EQ(1, AskInt(s, "command_get_current_value:integer"));
  // Neither an unknown id nor a lower-case b finds a value, so text is matched with its case, and
  // the selection stays on index 1.
  Kit().SendValues(s, "command_select_value_by_id(integer)", 99);
  Kit().SendValues(s, "command_select_value_by_value(string)", ScriptText("b"));
  EXPECT_EQ(1, AskInt(s, "command_get_current_value:integer"));
  // Only the owner's notice is ruled out. Other lines are allowed, since showing a value may also
  // message the pulse controller.
  for (const std::string& line : SelLog()) EXPECT_EQ(std::string::npos, line.find("changed")) << line;
  EXPECT_EQ(11, AskInt(s, "command_get_selected_id:integer"));
  EXPECT_EQ("B", AskText(s, "command_get_selected_sValue:string"));
  // With B selected the answer is 10, the id of a value other than the current one.
  EXPECT_EQ(10, AskInt(s, "command_get_non_selected_value:integer"));
  ValueCell has[4] = {};
  // The reply takes the first cell, so the argument goes into the second.
  SetCellInt(has + 1, 12);
  Kit().Send(s, "command_has_id(integer):truth", has);
  EXPECT_TRUE(GetCellTruth(has));
  // 13 is one past the last id in use. The first cell still holds the true of the previous
  // question, so a false here proves that the handler wrote its answer.
  SetCellInt(has + 1, 13);
  Kit().Send(s, "command_has_id(integer):truth", has);
  EXPECT_FALSE(GetCellTruth(has));
  // Removing and clearing leave the index where it was; outside the list
  // the answers say so and the shown value stays.
  Kit().SendValues(s, "command_remove_value_element(integer)", 11);
  // Taking out 11 leaves the ids 10 and 12; index 1 now stands for 12 without any new selection.
  // Id 77 is not in the list and removing it changes nothing.
  Kit().SendValues(s, "command_remove_value_element(integer)", 77);
  EXPECT_EQ(1, AskInt(s, "command_get_current_value:integer"));
  EXPECT_EQ(12, AskInt(s, "command_get_selected_id:integer"));
  // The index stays 1 although the list is empty, so the questions about the selected value must
  // notice that it lies outside and give their fallback answers.
  Kit().Send(s, "command_clear_value_elements");
  EXPECT_EQ(1, AskInt(s, "command_get_current_value:integer"));
  EXPECT_EQ(-1, AskInt(s, "command_get_selected_id:integer"));
  EXPECT_EQ("No Selected Value", AskText(s, "command_get_selected_sValue:string"));
  EXPECT_EQ(-1, AskInt(s, "command_get_non_selected_value:integer"));
  // A redraw with the index outside the list leaves the text box alone. It still shows B, from
  // before the removal, because removing a value did not redraw it.
  Kit().Send(s, "command_update_value");
  EXPECT_EQ("B", Shown(s));
  // A value shown from its text slot keeps an empty text.
  Kit().SendValues(s, "command_add_value_element_textslotindex(integer,integer)", 5, 42);
  Kit().SendValues(s, "command_select_value_by_id(integer)", 5);
  Entity* value = Part(s, "m_eValueTextBox");
  EXPECT_TRUE(Get<bool>(value, "textResMode"));
  EXPECT_EQ(42, Get<int32_t>(value, "textSlotIndex"));
  EXPECT_EQ("", AskText(s, "command_get_selected_sValue:string"));
  // This element has both a text slot and a string: the string serves to find it, while the box
  // shows slot 43.
  Kit().SendValues(s, "command_add_value_element_textslotindex_and_value(integer,integer,string)", 6, 43,
                   ScriptText("six"));
  Kit().SendValues(s, "command_select_value_by_value(string)", ScriptText("six"));
  EXPECT_EQ(43, Get<int32_t>(value, "textSlotIndex"));
}

// An empty selector has nothing to step to: no click, no index change, no
// notice; an index left outside by a clear lands on the list again.
TEST_F(MenuWidgetSelectorTest, AnEmptySelectorStepsNowhereAndTellsNobody) {
  // Both modes are tried because an empty list has no last index to wrap to or to stop at.
  for (bool wrap : {false, true}) {
    const char* name = wrap ? "wrapped" : "plain";
    Entity* s = Selector(name, {}, wrap);
    SelLog().clear();
    Kit().Send(s, "command_on_select_next");
    Kit().Send(s, "command_on_select_prev");
    EXPECT_EQ(Lines(), SelLog()) << name;
    EXPECT_EQ(0, AskInt(s, "command_get_current_value:integer")) << name;
  }
  // Leaves index 2 over a list with one value. One step back would be index 1, still outside, so
  // the step has to bring the index to 0, and the notice must carry the new value's id and text.
  Entity* s = Selector("refilled", {"A", "B", "C"});
  Kit().SendValues(s, "command_select_value_by_id(integer)", 12);
  Kit().Send(s, "command_clear_value_elements");
  Kit().SendValues(s, "command_add_value_element(integer,string)", 1, ScriptText("X"));
  SelLog().clear();
  Kit().Send(s, "command_on_select_prev");
  EXPECT_EQ(0, AskInt(s, "command_get_current_value:integer"));
  EXPECT_TRUE(Logged("owner changed refilled 1 X"));
}

// Locked to device 1: never selectable, Left and Right of device 1 step it
// while it is unselected, other devices do not; one value pulses.
TEST_F(MenuWidgetSelectorTest, ALockedSelectorTakesOnlyItsDevicesLeftAndRight) {
  Entity* s = Selector("s", {"A", "B", "C"});
  EXPECT_TRUE(AskTruth(s, "command_selectable:truth"));
  Kit().SendValues(s, "command_lock_to_meta_device(integer)", 1);
  EXPECT_FALSE(AskTruth(s, "command_selectable:truth"));
  // The selector is activated first, so that the missing reaction to the selection below comes
  // from the lock and not from an inactive widget.
  Kit().Send(s, "command_activate_widget");
  SelLog().clear();
  Kit().Send(s, "command_select_widget");
  EXPECT_EQ(Lines(), SelLog()) << "a locked selector ignores selection";
  EXPECT_FALSE(AskTruth(s, "command_is_selected:truth"));
  // Right is held on no particular device and on devices 0 and 2, everything except the locked
  // one. Two frames pass so that an unwanted step would show.
  SelPressed() = {kSelRight};
  SelDevicePressed() = {{0, kSelRight}, {2, kSelRight}};
  m_kit->StepFrames(2, kSelFrame);
  EXPECT_EQ(0, AskInt(s, "command_get_current_value:integer"));
  SelDevicePressed() = {{1, kSelRight}};
  m_kit->Step(kSelFrame);
  EXPECT_EQ(1, AskInt(s, "command_get_current_value:integer"));
  // From index 1, Left alone gives 0, Right alone gives 2, and both in turn would end at 1 again.
  // The result 0 shows that one step is taken and that Left is asked first.
  SelDevicePressed() = {{1, kSelLeft}, {1, kSelRight}};
  m_kit->Step(kSelFrame);
  EXPECT_EQ(0, AskInt(s, "command_get_current_value:integer")) << "Left comes first";
  EXPECT_TRUE(Logged("owner changed s 11 B"));
  // The lock holds off: the menu input lock.
  Set(m_kit->Library(13), "g_tMenuInputLocked", true);
  SelDevicePressed() = {{1, kSelRight}};
  m_kit->Step(kSelFrame);
  EXPECT_EQ(0, AskInt(s, "command_get_current_value:integer"));
  Set(m_kit->Library(13), "g_tMenuInputLocked", false);
  // Deactivated, it stops polling.
  Kit().Send(s, "command_deactivate_widget");
  m_kit->Step(kSelFrame);
  EXPECT_EQ(0, AskInt(s, "command_get_current_value:integer"));

  // The pulse of the value text: locked with one value only.
  Entity* lone = Selector("lone", {"A"});
  SelLog().clear();
  Kit().Send(lone, "command_update_value");
  EXPECT_TRUE(Logged("pulse stop Value"));
  Kit().SendValues(lone, "command_lock_to_meta_device(integer)", 0);
  SelLog().clear();
  Kit().Send(lone, "command_update_value");
  EXPECT_EQ(Lines({"pulse start Value"}), SelLog());
  Kit().SendValues(lone, "command_add_value_element(integer,string)", 2, ScriptText("B"));
  SelLog().clear();
  Kit().Send(lone, "command_update_value");
  EXPECT_EQ(Lines({"pulse stop Value"}), SelLog());
}

// Selected: the toolbar and the label's pulse; no poll in its first frame;
// then Up, Down, Left, Right, Select of any device, the first pressed only.
TEST_F(MenuWidgetSelectorTest, TheSelectedSelectorPollsAnyDeviceOneActionAFrame) {
  Entity* s = Selector("s", {"A", "B", "C"});
  Set(s, "m_iToolbarType", 3);
  Kit().Send(s, "command_activate_widget");
  SelLog().clear();
  Kit().Send(s, "command_select_widget");
  // Compares the complete log, so the order matters as well: the toolbar with its type and window
  // first, then the pulse of the label.
  EXPECT_EQ(Lines({"toolbar toolbar 3 window", "pulse start Name"}), SelLog());
  EXPECT_TRUE(AskTruth(s, "command_is_selected:truth"));
  // Right is already held when the first frame runs. No poll may happen there, so a button still
  // down from the moment of selection does not step the value; the second frame then takes it.
  SelPressed() = {kSelRight};
  SelPolls() = 0;
  m_kit->Step(kSelFrame);
  EXPECT_EQ(0, SelPolls());
  m_kit->Step(kSelFrame);
  EXPECT_EQ(1, AskInt(s, "command_get_current_value:integer"));
  // Three buttons are held at index 1. Left is the first of them to be asked and ends the frame's
  // input, so the index drops to 0 and Select does not reach the owner.
  SelPressed() = {kSelLeft, kSelRight, kSelSelect};
  SelLog().clear();
  m_kit->Step(kSelFrame);
  EXPECT_EQ(0, AskInt(s, "command_get_current_value:integer"));
  EXPECT_FALSE(Logged("owner triggered s"));
  // Select alone now gets through, which shows that the missing notice above came from the order
  // of the buttons.
  SelPressed() = {kSelSelect};
  m_kit->Step(kSelFrame);
  EXPECT_TRUE(Logged("owner triggered s"));
  // Up wins over Right, and moves the window's selection (here to itself).
  SelPressed() = {kSelUp, kSelRight};
  m_kit->Step(kSelFrame);
  EXPECT_EQ(0, AskInt(s, "command_get_current_value:integer"));
  // Deselected, it is unselected and polls no more.
  Kit().Send(s, "command_deselect_widget");
  EXPECT_FALSE(AskTruth(s, "command_is_selected:truth"));
  // Right is held for two frames after the deselection; a selected state that kept running would
  // move the index to 1.
  SelPressed() = {kSelRight};
  m_kit->StepFrames(2, kSelFrame);
  EXPECT_EQ(0, AskInt(s, "command_get_current_value:integer"));
}

// The arrows beside the value text, by its alignment: right-aligned at its
// right anchor (the left arrow a text and an arrow width further left),
// centred about its middle, left-aligned and justified left alone; and in
// height from the text's offset, the arrow's size and the text's scale.
TEST_F(MenuWidgetSelectorTest, AutoLayoutPlacesTheArrowsByTheValueAlignment) {
  // The cases pair each alignment with one text size, 1 and 0 with the normal text, 2 and 3 with
  // the small one, so both sizes meet a moved and an unmoved layout.
  struct Case {
    int32_t alignment;
    bool small;
  } cases[] = {{1, false}, {2, true}, {0, false}, {3, true}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "a" + std::to_string(n++);
    const std::string at = name + " alignment " + std::to_string(c.alignment);
    Entity* s = Selector(name.c_str(), {"A", "B"});
    Entity* value = Part(s, "m_eValueTextBox");
    Entity* left = Part(s, "_eArrowLeft");
    Entity* right = Part(s, "_eArrowRight");
    Set(value, "horizontalAlignment", c.alignment);
    Set(value, "leftAnchor", 0.25f);
    Set(value, "rightAnchor", 0.75f);
    Set(value, "topAnchor", 0.4f);
    Set(value, "spriteOffset", Vector(3.0f, 7.0f, 0.0f));
    // Both arrows get a start position that the layout would not produce for alignments 1 and 2.
    // For 0 and 3 the same numbers must still be there afterwards.
    for (Entity* arrow : {left, right}) {
      Set(arrow, "leftAnchor", 0.1f);
      Set(arrow, "spriteOffset", Vector(-5.0f, 0.0f, 0.0f));
    }
    Set(s, "m_tSmallText", c.small);
    Kit().Send(s, "command_update_setup_Value");
    // Small text uses arrows of 12 with a text scale of 0.5, normal text arrows of 19 with a scale
    // of 0.8.
    const float arrow = c.small ? 12.0f : 19.0f;
    const float scale = c.small ? 0.5f : 0.8f;
    const float width = Get<Vector>(value, "actualBoxSize").x;
    // With a width of zero the text would drop out of the horizontal formulas, and the checks
    // below would pass without testing it.
    ASSERT_GT(width, 0.0f) << at;
    ExpectSelVector(Vector(arrow, arrow, 0.0f), Get<Vector>(left, "spriteSize"), at);
    // The 7 is the text's own vertical offset. Normal text gives 7 + 19 - 0.8 * 2.3 = 24.16 and
    // small text 7 + 12 - 0.5 * 2.3 = 17.85.
    const float y = 7.0f + arrow - scale * 2.3f;
    // These defaults are the values set on the arrows above and hold for alignments 0 and 3, where
    // neither branch below applies.
    float anchor = 0.1f, rightX = -5.0f, leftX = -5.0f;
    if (c.alignment == 1) {
      anchor = 0.75f;
      rightX = 0.0f;
      // The left arrow has to clear the text and its own width: a text 40 wide with an arrow of 19
      // gives -59 from the right anchor, while the right arrow sits at 0.
      leftX = -width - arrow;
    } else if (c.alignment == 2) {
      // The anchor is the middle of 0.25 and 0.75. A text 40 wide with the small arrow of 12 puts
      // the right arrow at 20 and the left one at -32.
      anchor = 0.5f;
      rightX = width / 2.0f;
      leftX = -width / 2.0f - arrow;
    }
    ExpectSelVector(Vector(rightX, y, 0.0f), Get<Vector>(right, "spriteOffset"), at + " right");
    ExpectSelVector(Vector(leftX, y, 0.0f), Get<Vector>(left, "spriteOffset"), at + " left");
    EXPECT_FLOAT_EQ(anchor, Get<float>(right, "leftAnchor")) << at;
    EXPECT_FLOAT_EQ(anchor, Get<float>(left, "leftAnchor")) << at;
    EXPECT_FLOAT_EQ(0.4f, Get<float>(right, "topAnchor")) << at;
  }
  // Without auto layout the arrows stay where the scene put them.
  Entity* fixed = Selector("fixed", {"A"});
  // Turned off before the update message, and position and size are then set to values the layout
  // would replace, so any remaining layout step would show.
  Set(fixed, "m_tAutoLayout", false);
  Entity* arrow = Part(fixed, "_eArrowRight");
  Set(arrow, "spriteOffset", Vector(-5.0f, 1.0f, 0.0f));
  Set(arrow, "spriteSize", Vector(4.0f, 4.0f, 0.0f));
  Kit().Send(fixed, "command_update_setup_Value");
  ExpectSelVector(Vector(-5.0f, 1.0f, 0.0f), Get<Vector>(arrow, "spriteOffset"), "fixed");
  ExpectSelVector(Vector(4.0f, 4.0f, 0.0f), Get<Vector>(arrow, "spriteSize"), "fixed");
}

// The label's colour by selection, alive flag and inactive highlight, and
// the texts' opacity by the alive flag.
TEST_F(MenuWidgetSelectorTest, ColoursFollowSelectionAliveAndInactiveHighlight) {
  Entity* s = Selector("s", {"A", "B"});
  Entity* name = Part(s, "m_eNameTextBox");
  Entity* value = Part(s, "m_eValueTextBox");
  // Activation redraws the label, which gives the first colour to compare. The later steps change
  // one condition at a time and build on the state before them.
  Kit().Send(s, "command_activate_widget");
  ExpectSelVector(Vector(1.0f, 0.9f, 0.0f), Get<Vector>(name, "textColor"), "unselected alive");
  Kit().SendValues(s, "command_set_alive_state(truth)", false);
  ExpectSelVector(Vector(0.3f, 0.3f, 0.3f), Get<Vector>(name, "textColor"), "unselected dead");
  EXPECT_FLOAT_EQ(0.6f, Get<float>(name, "opacity"));
  EXPECT_FLOAT_EQ(0.6f, Get<float>(value, "opacity"));
  // The request sets the flag without touching the colour, so the label stays grey until the next
  // redraw, here caused by the second activation.
  Kit().Send(s, "command_set_inactive_highlight");
  ExpectSelVector(Vector(0.3f, 0.3f, 0.3f), Get<Vector>(name, "textColor"), "flag only, no redraw yet");
  Kit().Send(s, "command_activate_widget");
  ExpectSelVector(Vector(1.0f, 1.0f, 0.0f), Get<Vector>(name, "textColor"), "unselected dead highlighted");
  // Selected and dead gives the plain grey of 0.5 and not the yellow seen just before, so
  // selection decides ahead of the highlight.
  Kit().Send(s, "command_select_widget");
  ExpectSelVector(Vector(0.5f, 0.5f, 0.5f), Get<Vector>(name, "textColor"), "selected dead");
  Kit().SendValues(s, "command_set_alive_state(truth)", true);
  ExpectSelVector(Vector(1.0f, 1.0f, 1.0f), Get<Vector>(name, "textColor"), "selected alive");
  EXPECT_FLOAT_EQ(1.0f, Get<float>(value, "opacity"));
  // A live selector clears the highlight flag.
  Kit().Send(s, "command_set_inactive_highlight");
  EXPECT_FALSE(Get<bool>(s, "_tInactiveHighlight"));
}

}  // namespace menuwidgetselectortest
