// MenuWidgetBase (67) and MenuWidgetButton (330): their registrations (the
// button's inherited properties and members at the base's cells and
// indices); registration with the nearest window; the display rule by
// platform and menu context; the press (sound, extra receiver, owner, and
// the owner skipped once the extra receiver changed the button's state);
// the button's colours, its selected poll (not in the frame it was selected,
// one action per frame), the pending-state stops of deselect and
// deactivate, the dead button, the label set-up and the mouse notice.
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

namespace menuwidgettest {

using Lines = std::vector<std::string>;

// Both registration tables start from this list, so the order here is the expected cell order:
// m_iData first, _iMenuContext thirteenth. Moving or inserting an entry shifts what is expected of
// the base and of the button alike. The static is built on the first call and handed out by const
// reference; the button's table has to copy it before adding to it.
const std::vector<ExpectedProperty>& WidgetBaseProperties() {
  static const std::vector<ExpectedProperty> properties = {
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
  return properties;
}

// The base's members, owned by owner where the button gives them a body.
std::vector<ExpectedMember> WidgetBaseMembers(const std::set<int>& overridden, int owner) {
  // The position in this list is the member index, 0 for _root up to 12 for initialize_external,
  // and the overridden set speaks in these positions. The number after the parameter list is the
  // index of the enclosing member: 0 for handlers inside _root, -1 for what stands at the top
  // level.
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
  // Fills in the owner the entries above leave open. With {0, 1, 2, 3, 4, 5, 6, 11} and 330,
  // position 11 (initialize_local) goes to 330 while position 12 (initialize_external) stays with
  // 67; an empty set leaves the whole list with 67.
  for (size_t i = 0; i < members.size(); ++i) members[i].ownerModule = overridden.count(i) ? owner : 67;
  return members;
}

// The fourth header field is null because this module extends no other widget; the button's table
// below names MenuWidgetBase there.
REGISTRATION_TABLE(67) {
  return {{"MenuWidgetBase", 67, "Node", nullptr, false, false}, WidgetBaseProperties(), WidgetBaseMembers({}, 67)};
}

REGISTRATION_TABLE(330) {
  // A copy, since the shared list is const and the base's own check must not see the button's
  // additions.
  std::vector<ExpectedProperty> properties = WidgetBaseProperties();
  // The button's five own properties go behind the thirteen inherited ones. Putting one in front
  // would move the base's cells, which is the very thing the registration test guards.
  properties.push_back({"m_iToolbarType", "integer", "0", "control=autodropdown|items=TOOLBAR_TYPES|caption=Toolbar type", 0});
  properties.push_back({"m_eNameTextBox", "Entity", nullptr, nullptr, 0});
  properties.push_back({"m_eRootSprite", "Entity", nullptr, nullptr, 0});
  properties.push_back({"_tSelected", "truth", "false", nullptr, 0});
  properties.push_back({"_tShrinkToFit", "truth", "false", "control=truth|caption=Shrink to fit?", 0});
  // The positions the button gives a body of its own: _root, the activate, deactivate, select,
  // deselect, update and alive-state handlers, and initialize_local. The three truth queries,
  // OnButtonTriggered and initialize_external keep the base's body and so stay with 67.
  std::vector<ExpectedMember> members = WidgetBaseMembers({0, 1, 2, 3, 4, 5, 6, 11}, 330);
  // Numbering goes on at 13 because the base takes 0 to 12. The two states sit at 16 and 18, and
  // the handlers inside them name that number as their parent, which is what tells the two
  // command_local_deactivate_widget entries apart. Inserting a member before a state means raising
  // those parent numbers too.
  const std::vector<ExpectedMember> own = {
      {"command_menu_button_triggered(Entity)", EXPECT_HANDLER, 3, {"eSender:Entity"}, 0, 0, 330},  // 13
      {"command_mouse_enter", EXPECT_HANDLER, 3, {}, 0, 0, 330},                                   // 14
      {"command_button_triggered", EXPECT_HANDLER, 3, {}, 0, 0, 330},                              // 15
      {"StateUnselected", EXPECT_STATE, 1, {}, -1, 0, 330},                                        // 16
      {"command_local_deactivate_widget", EXPECT_HANDLER, 3, {}, 16, 0, 330},                      // 17
      {"StateSelected", EXPECT_STATE, 1, {}, -1, 0, 330},                                          // 18
      {"command_local_activate_widget", EXPECT_HANDLER, 3, {}, 18, 0, 330},                        // 19
      {"command_local_deactivate_widget", EXPECT_HANDLER, 3, {}, 18, 0, 330},                      // 20
      {"command_local_deselect_widget", EXPECT_HANDLER, 3, {}, 18, 0, 330},                        // 21
      {"UpdateGfx", EXPECT_FUNCTION, 1, {}, -1, 0, 330},                                           // 22
      {"UpdateSetupValue", EXPECT_FUNCTION, 1, {}, -1, 0, 330},                                    // 23
      {"ResolveReferences", EXPECT_FUNCTION, 1, {}, -1, 0, 330},                                   // 24
      {"stopmode_begin", EXPECT_HANDLER, 3, {}, 0, 0, 330},                                        // 25
      {"FilterExposedProperties(list(PropertyInstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0,
       330},  // 26
  };
  members.insert(members.end(), own.begin(), own.end());
  return {{"MenuWidgetButton", 330, "Node", "MenuWidgetBase", false, false}, properties, members};
}

// --- Doubles. What they were told, in order: "<name> <message> <arguments>".
Lines& MwLog() {
  // One log shared by the recorders of a test, so the order between different receivers can be
  // checked. It outlives the single test, which is why SetUp clears it.
  static Lines log;
  return log;
}
// Turns a reference into loggable text; an empty reference becomes "null" instead of being
// dereferenced.
std::string MwName(const EntityRef& e) { return e.Get() ? std::string(e.Get()->GetName()) : std::string("null"); }
// The logical buttons currently held down. The input double answers from this set, and a button
// stays held over several frames until a test changes the set.
std::set<int32_t>& MwPressed() {
  static std::set<int32_t> pressed;
  return pressed;
}
// Counts the questions put to the input double, pressed or not, so a test can tell "was not asked"
// from "was asked and got no".
int& MwPolls() {
  static int polls = 0;
  return polls;
}
// What the master scene double answers when asked whether the main menu is showing.
bool& MwInMainMenu() {
  static bool inMainMenu = false;
  return inMainMenu;
}

// The toolbar, the pulsate controller, sounds, owners, the master scene
// controller and the input control of the test: each records what reaches it.
struct MwRecorder : ScriptModule<MwRecorder> {};
// The C++ signature and the text describe the same message twice: the parameter types must follow
// the order in the text, and the type after the closing colon is the reply. A changed signature
// has to be changed in both halves.
constexpr ScriptMessage<void(int32_t, EntityRef)> kMwShowToolbar{"command_show_toolbar(iToolbarType:integer,eWindow:entity)"};
constexpr ScriptMessage<void(EntityRef)> kMwStartPulsate{"command_start_pulsate(eTarget:entity)"};
constexpr ScriptMessage<void(EntityRef)> kMwStopPulsate{"command_stop_pulsate(eTarget:entity)"};
constexpr ScriptMessage<void(EntityRef)> kMwTriggered{"command_menu_button_triggered(eSender:entity)"};
constexpr ScriptMessage<int32_t()> kMwPlay{"command_sounddef_Play:integer"};
constexpr ScriptMessage<bool(int32_t)> kMwIsPressed{"command_is_button_pressed(iLogicButton:integer):truth"};
constexpr ScriptMessage<bool()> kMwInMainMenu{"command_in_main_menu:truth"};
constexpr ScriptMessage<void(EntityRef)> kMwSetOwner{"command_set_owner(e:entity)"};
constexpr ScriptMessage<void()> kMwDeactivateWidget{"command_deactivate_widget"};
// Off by default, so a recorder merely reports a press. The press test turns it on for the extra
// receiver to provoke a state change in the middle of a trigger.
const MwRecorder::Property<bool> kMwPushOnTrigger{"push_on_trigger:truth", "false", nullptr, 3};
struct MwRecorderRoot : MwRecorder::Block<MwRecorderRoot> {
  // The loop has no exit, so the body does nothing but wait; whatever the double does happens in
  // its handlers.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // One module plays toolbar, pulse, click, input, master and owner. The entity's name at the
  // start of each line is what tells them apart: "toolbar toolbar 1 window" is the entity toolbar
  // receiving the toolbar message with type 1 for window.
  std::string Me() { return std::string(Self()->GetName()); }
  void OnShowToolbar(int32_t type, EntityRef window) {
    MwLog().push_back(Me() + " toolbar " + std::to_string(type) + " " + MwName(window));
  }
  void OnStart(EntityRef e) { MwLog().push_back(Me() + " start " + MwName(e)); }
  void OnStop(EntityRef e) { MwLog().push_back(Me() + " stop " + MwName(e)); }
  // A receiver that pushes a window over the button's: the button is
  // deactivated while it reports the press.
  void OnTriggered(EntityRef e) {
    // Logged before the deactivation is sent, so this line stands ahead of anything the
    // deactivation might cause to be logged.
    MwLog().push_back(Me() + " triggered " + MwName(e));
    // Sent back to the button from inside its own trigger, so when the handler returns the button
    // is no longer in the state it was pressed in.
    if (Property(kMwPushOnTrigger).Get()) HANDLER_SEND(e, kMwDeactivateWidget);
  }
  // The reply comes in as the first parameter although the message itself takes no argument; 1
  // stands in for the integer result the message declares.
  void OnPlay(ScriptReply<int32_t> out) {
    MwLog().push_back(Me() + " play");
    out = 1;
  }
  // Counts but does not log. Polling happens frame after frame, and log lines for it would upset
  // the exact comparisons the tests make.
  void OnIsPressed(ScriptReply<bool> out, int32_t button) {
    ++MwPolls();
    out = MwPressed().count(button) > 0;
  }
  void OnInMainMenu(ScriptReply<bool> out) { out = MwInMainMenu(); }
  void OnSetOwner(EntityRef e) { MwLog().push_back(Me() + " owner " + MwName(e)); }
};
// Ties each message to its handler under the index it is given. kMwDeactivateWidget is missing
// from the list on purpose of its use: the recorder sends it but does not receive it.
Script* RegisterMwRecorder(int moduleIndex) {
  return RegisterScriptModule<MwRecorder>(ScriptModuleHeader("MwRecorder", moduleIndex).Base("Node"),
                                          {
                                              RootBlock<MwRecorderRoot>(),
                                              On<&MwRecorderRoot::OnShowToolbar>(kMwShowToolbar),
                                              On<&MwRecorderRoot::OnStart>(kMwStartPulsate),
                                              On<&MwRecorderRoot::OnStop>(kMwStopPulsate),
                                              On<&MwRecorderRoot::OnTriggered>(kMwTriggered),
                                              On<&MwRecorderRoot::OnPlay>(kMwPlay),
                                              On<&MwRecorderRoot::OnIsPressed>(kMwIsPressed),
                                              On<&MwRecorderRoot::OnInMainMenu>(kMwInMainMenu),
                                              On<&MwRecorderRoot::OnSetOwner>(kMwSetOwner),
                                          });
}

// The module index the recorder is registered under in place of the usual module, so the tests
// here must not need the module that normally sits at it.
const int kRecorderIndex = 295;
// Two flags give four colours: selected and alive is white, selected and dead grey, unselected and
// alive yellow, unselected and dead dark.
const Vector kWhite(1.0f, 1.0f, 1.0f), kGrey(0.5f, 0.5f, 0.5f), kYellow(1.0f, 0.9f, 0.0f), kDark(0.3f, 0.3f, 0.3f);
const float kFrame = 1.0f / 60.0f;
// The logical button numbers the selected button asks for, used as entries of MwPressed.
const int32_t kUp = 0, kDown = 1, kSelect = 2;

// Gives each test a fresh game kit with one owned MenuWindow and recorders wherever a widget sends
// something. The doubles' statics live outside the kit and are reset separately.
class MenuWidgetTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    // These four are function statics and would otherwise carry lines, held buttons and counts
    // over from the test before.
    MwLog().clear();
    MwPressed().clear();
    MwPolls() = 0;
    MwInMainMenu() = false;
    m_kit.reset(new GameModuleKit());
    // Installed before Start, because the Make calls below already ask for MwRecorder by name.
    m_kit->OverrideModule(kRecorderIndex, &RegisterMwRecorder);
    // A failed assertion leaves SetUp at once, and gtest then skips the test body, so nothing runs
    // against a kit that did not start.
    ASSERT_TRUE(m_kit->Start());
    Entity* menus = m_kit->Library(18);
    Set(menus, "g_eNavigationToolbar", Make("MwRecorder", "toolbar"));
    Set(menus, "g_eButtonPulsate", Make("MwRecorder", "pulse"));
    m_click = Make("MwRecorder", "click");
    // The list is a handle on the library's property: it is resized and written here and not set
    // back, yet a widget later finds the entry in it.
    ScriptList<EntityRef> sounds = Kit().Property<ScriptList<EntityRef>>(menus, "g_eMenuSoundList");
    // Eight entries make index 6 valid. That entry is the one a widget picks as its click sound,
    // as the window registration test checks through _eClickSound.
    sounds.Resize(8);
    sounds[6] = EntityRef(m_click);
    Set(m_kit->Library(14), "_eInputCtrl", Make("MwRecorder", "input"));
    Set(m_kit->Library(13), "g_eMasterSceneCtrl", Make("MwRecorder", "master"));
    m_owner = Make("MwRecorder", "owner");
    m_window = Make("MenuWindow", "window");
    // The owner is the entity that hears of presses on the window's buttons.
    Set(m_window, "m_eOwner", m_owner);
    // Deliberately different from the type 1 that Button() assigns, so a log line shows whether
    // the button's hints or the window's default ones were asked for.
    Set(m_window, "m_iDefaultToolbar", 2);
  }
  // Drops the kit with its world after the test; the entity pointers kept in the fixture are plain
  // pointers and must not be used after this.
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }

  // An unchecked cast, valid for entities that really are scene nodes, such as those made from
  // modules based on Node.
  Node* AsNode(Entity* e) { return static_cast<Node*>(e); }
  // A button below parent (the window when null) with a text-box label
  // "Name", set up as the scene does.
  Entity* Button(const char* name, Entity* parent = nullptr, bool withLabel = true) {
    // The label and the toolbar type have to be in place before the two initialize messages, since
    // initialize_local looks up the "Name" child. Without a label the button ends up as its own
    // label.
    Entity* button = Make("MenuWidgetButton", name, "Node", AsNode(parent ? parent : m_window));
    if (withLabel) m_kit->MakeNode("TextBox", "Name", AsNode(button));
    Set(button, "m_iToolbarType", 1);
    Kit().Send(button, "initialize_local");
    Kit().Send(button, "initialize_external");
    return button;
  }
  // Reads the reference the button resolved for itself, so it is of use only after
  // initialize_local.
  Entity* Label(Entity* button) { return Ref(button, "m_eNameTextBox"); }
  Vector Colour(Entity* button) { return Get<Vector>(Label(button), "textColor"); }
  // Copies the window's list into plain pointers so that one comparison covers members, order and
  // duplicates at once.
  std::vector<Entity*> Widgets(Entity* window) {
    std::vector<Entity*> out;
    const ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(window, "_eWidgetList");
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get().Get());
    return out;
  }
  // Matches a whole line, not a part of one; useful where other lines may be logged as well and
  // the exact log cannot be compared.
  bool Logged(const std::string& line) { return std::find(MwLog().begin(), MwLog().end(), line) != MwLog().end(); }
  // Sends a query and reads its truth reply from the cells. An unanswered message is reported as a
  // failure naming the signature, but the test goes on.
  bool Ask(Entity* e, const char* signature) {
    ValueCell cells[4] = {};
    EXPECT_TRUE(Kit().Send(e, signature, cells)) << signature;
    return GetCellTruth(cells);
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_click = nullptr;
  Entity* m_owner = nullptr;
  Entity* m_window = nullptr;
};

// Compares component by component with float tolerance and names the situation in the failure. The
// label test uses it for text scaling too, since that is also a vector.
void ExpectColour(const Vector& expected, const Vector& actual, const std::string& at) {
  EXPECT_FLOAT_EQ(expected.x, actual.x) << at;
  EXPECT_FLOAT_EQ(expected.y, actual.y) << at;
  EXPECT_FLOAT_EQ(expected.z, actual.z) << at;
}

// The check returns a list of differences from the table, so an empty list means a match. Module
// 330 is compared with the base's lists extended, so a shifted cell or index in the button shows
// up here.
TEST_F(MenuWidgetTest, RegistrationsKeepTheBaseCellsAndIndicesInTheButton) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(67));
  EXPECT_EQ(Lines(), CheckRegisteredModule(330));
}

// The nearest ancestor whose own script is MenuWindow: a plain node and a
// widget between them are passed over; the widget runs on the real clock.
TEST_F(MenuWidgetTest, AWidgetRegistersWithItsNearestWindow) {
  // The chain is window, group, outer, inner. outer has to look past a plain node, inner past a
  // widget and that node, before either meets the window.
  Entity* group = m_kit->MakeNode("Node", "group", AsNode(m_window));
  Entity* outer = Button("outer", group);
  Entity* inner = Button("inner", outer);
  Entity* other = Make("MenuWindow", "other");
  // A second window at the same time shows that a widget takes its own ancestor and not merely
  // some window in the scene.
  Entity* elsewhere = Button("elsewhere", other);
  EXPECT_EQ(m_window, Ref(outer, "_eWindow"));
  EXPECT_EQ(m_window, Ref(inner, "_eWindow"));
  EXPECT_EQ(other, Ref(elsewhere, "_eWindow"));
  // The order is the order of set-up: Button("outer") is initialised before Button("inner"). The
  // order matters because Up and Down move along the window's widgets.
  EXPECT_EQ(std::vector<Entity*>({outer, inner}), Widgets(m_window));
  EXPECT_EQ(std::vector<Entity*>({elsewhere}), Widgets(other));
  EXPECT_TRUE(Get<bool>(inner, "useRealtime"));
  EXPECT_EQ(m_click, Ref(inner, "_eClickSound"));
}

// Three conditions must hold together: the item flag, the platform and the context. Platform 0
// takes any id and 1 takes ids 0 and 1, so 1 on 0 shows and 1 on 3 does not. Context 1 rules out
// the main menu and 2 requires it. The last row has a fitting context but platform 2 on id 1, and
// stays hidden.
TEST_F(MenuWidgetTest, TheDisplayRuleWeighsItemPlatformAndMenuContext) {
  struct Case {
    bool item;
    int32_t platform;    // _iPlatform
    int32_t platformId;  // what getplatformid answers
    int32_t context;     // _iMenuContext
    bool inMainMenu;
    bool shown;
  } cases[] = {
      {true, 0, 1, 0, false, true},  {false, 0, 1, 0, false, false}, {true, 2, 1, 0, false, false},
      {true, 2, 2, 0, false, true},  {true, 1, 1, 0, false, true},   {true, 1, 0, 0, false, true},
      {true, 1, 3, 0, false, false}, {true, 3, 1, 0, false, false},  {true, 0, 1, 1, true, false},
      {true, 0, 1, 1, false, true},  {true, 0, 1, 2, true, true},    {true, 0, 1, 2, false, false},
      {true, 1, 0, 2, true, true},   {true, 2, 1, 2, true, false},
  };
  // One button serves the whole table, which works because each row sets all five inputs again and
  // leaves nothing over from the row before.
  Entity* button = Button("b");
  for (const Case& c : cases) {
    const std::string at = std::to_string(c.platform) + " on " + std::to_string(c.platformId) + ", context " +
                           std::to_string(c.context) + (c.inMainMenu ? " in main menu" : " in game");
    Set(button, "m_tDisplayItem", c.item);
    Set(button, "_iPlatform", c.platform);
    Set(button, "_iMenuContext", c.context);
    m_kit->SetPlatformId(c.platformId);
    MwInMainMenu() = c.inMainMenu;
    EXPECT_EQ(c.shown, Ask(button, "command_is_display:truth")) << at;
    // Whether the widget may be selected follows the same rule as whether it is shown, so both
    // queries are held against the same expected value.
    EXPECT_EQ(c.shown, Ask(button, "command_selectable:truth")) << at;
  }
  // Asked after the last row, which hides the button: being alive is a flag of its own and does
  // not depend on the display rule.
  EXPECT_TRUE(Ask(button, "command_is_alive:truth"));
  Kit().SendValues(button, "command_set_alive_state(truth)", false);
  EXPECT_FALSE(Ask(button, "command_is_alive:truth"));
}

// Activate: yellow; select: white, toolbar hints and pulse; dead while
// selected: grey; deselected while dead: dark.
TEST_F(MenuWidgetTest, TheLabelColourFollowsSelectionAndAliveState) {
  Entity* button = Button("b");
  Kit().Send(button, "command_activate_widget");
  // Activation alone makes the label yellow and leaves _tSelected false; the white comes with the
  // selection.
  ExpectColour(kYellow, Colour(button), "activated");
  EXPECT_FALSE(Get<bool>(button, "_tSelected"));
  Kit().Send(button, "command_select_widget");
  ExpectColour(kWhite, Colour(button), "selected");
  EXPECT_TRUE(Get<bool>(button, "_tSelected"));
  // The log has not been cleared since SetUp, so this also shows that set-up and activation told
  // the doubles nothing. The pulse goes to the label, not to the button.
  EXPECT_EQ(Lines({"toolbar toolbar 1 window", "pulse start Name"}), MwLog());
  // The colour must follow at once, without the button being selected again or a frame being
  // stepped.
  Kit().SendValues(button, "command_set_alive_state(truth)", false);
  ExpectColour(kGrey, Colour(button), "selected, dead");
  Kit().Send(button, "command_deselect_widget");
  ExpectColour(kDark, Colour(button), "unselected, dead");
  Kit().SendValues(button, "command_set_alive_state(truth)", true);
  ExpectColour(kYellow, Colour(button), "unselected, alive");
}

// Deselecting or deactivating the selected button only turns it
// unselected; deselecting one that is not selected stops its pulse and
// shows the window's default hints.
TEST_F(MenuWidgetTest, DeselectingTheSelectedButtonSendsNothingElse) {
  Entity* button = Button("b");
  Kit().Send(button, "command_activate_widget");
  Kit().Send(button, "command_select_widget");
  // Throws away the toolbar and pulse lines of the selection, so the empty log expected next
  // speaks for the deselect alone.
  MwLog().clear();
  Kit().Send(button, "command_deselect_widget");
  EXPECT_EQ(Lines(), MwLog());
  ExpectColour(kYellow, Colour(button), "deselected");
  EXPECT_FALSE(Get<bool>(button, "_tSelected"));
  // The same message, now to a button that is already unselected, takes the other route: the
  // label's pulse stops and the window's toolbar 2 from SetUp is shown.
  Kit().Send(button, "command_deselect_widget");
  EXPECT_EQ(Lines({"pulse stop Name", "toolbar toolbar 2 window"}), MwLog());
  MwLog().clear();
  Kit().Send(button, "command_select_widget");
  // Cleared once more after selecting, so that silence can be checked for deactivation as it was
  // for deselection.
  MwLog().clear();
  Kit().Send(button, "command_deactivate_widget");
  EXPECT_EQ(Lines(), MwLog());
  ExpectColour(kYellow, Colour(button), "deactivated");
  // Deactivating a button that is not selected changes nothing.
  Kit().Send(button, "command_deactivate_widget");
  EXPECT_EQ(Lines(), MwLog());
  EXPECT_FALSE(Get<bool>(button, "_tSelected"));
  // Selecting it again restarts the selected state; once polling, it still answers.
  Kit().Send(button, "command_select_widget");
  // The step lets the restarted selected state run a frame, showing that it stays selected and
  // does not fall back by itself.
  m_kit->Step(kFrame);
  EXPECT_TRUE(Get<bool>(button, "_tSelected"));
}

// Nothing is polled before the first frame after the selection; then Up
// beats Select, Down beats Select, and Select presses.
TEST_F(MenuWidgetTest, TheSelectedButtonPollsOneActionAFrameFromItsNextFrame) {
  // A button alone in a window of its own: Up finds no other widget to move to, so the test can
  // look at the timing of the poll without the selection wandering off.
  Entity* lone = Button("lone", Make("MenuWindow", "lonely"));
  Kit().Send(lone, "command_activate_widget");
  // Held down before the selection, as when the press that opened a menu is still down; without
  // the wait of a frame it would act at once on the new button.
  MwPressed() = {kUp, kSelect};
  Kit().Send(lone, "command_select_widget");
  m_kit->Step(kFrame);  // the frame of the selection
  EXPECT_EQ(0, MwPolls());
  m_kit->Step(kFrame);
  // Just "more than none", because a single poll may ask for several buttons and their number is
  // no concern of this test.
  EXPECT_LT(0, MwPolls());
  EXPECT_TRUE(Get<bool>(lone, "_tSelected"));

  Entity* a = Button("a");
  Entity* b = Button("b");
  Entity* c = Button("c");
  // Released before the window opens, so that neither Up nor Select acts while the starting
  // position is set.
  MwPressed().clear();
  // Opening the window is what selects here: its first widget, a, is selected without a select
  // message from the test.
  Kit().SendValues(m_window, "command_open_window_push(entity)", EntityRef(m_owner));
  EXPECT_TRUE(Get<bool>(a, "_tSelected"));
  // Uses up the frame of the selection, so the first step of the table below is already polled.
  m_kit->Step(kFrame);
  // Traced from a: Up with Select wraps backwards to c and presses nothing; Down with Select wraps
  // forwards to a; Down goes to b; Select alone leaves b selected and presses it. Each row starts
  // from where the last one ended, so the rows cannot be reordered.
  struct PollStep {
    std::set<int32_t> pressed;
    Entity* selected;
    bool triggered;
  } steps[] = {{{kUp, kSelect}, c, false}, {{kDown, kSelect}, a, false}, {{kDown}, b, false}, {{kSelect}, b, true}};
  for (const PollStep& step : steps) {
    MwPressed() = step.pressed;
    MwLog().clear();
    // Exactly one frame per row. The button that gains the selection does not poll in that same
    // frame, or a held Down would run on to the next button.
    m_kit->Step(kFrame);
    EXPECT_TRUE(Get<bool>(step.selected, "_tSelected")) << step.selected->GetName();
    for (Entity* other : {a, b, c}) {
      if (other != step.selected) {
        EXPECT_FALSE(Get<bool>(other, "_tSelected")) << other->GetName();
      }
    }
    // Checked in both directions: in the rows with a direction held as well, the missing owner
    // line proves that Select was not acted on too.
    EXPECT_EQ(step.triggered, Logged(std::string("owner triggered ") + step.selected->GetName())) << step.selected->GetName();
  }
  // The menu input lock and the platform overlay hold the poll off.
  MwPressed() = {kDown};
  MwLog().clear();
  // The lock and the overlay are tried one after the other, one frame each, and the lock is lifted
  // first so that the overlay has to hold the poll off by itself. With Down acting, the selection
  // would have left b.
  Set(m_kit->Library(13), "g_tMenuInputLocked", true);
  m_kit->Step(kFrame);
  Set(m_kit->Library(13), "g_tMenuInputLocked", false);
  Set(m_kit->Library(18), "g_tConsoleUiVisible", true);
  m_kit->Step(kFrame);
  EXPECT_EQ(Lines(), MwLog());
  EXPECT_TRUE(Get<bool>(b, "_tSelected"));
}

// The press: the click, the extra receiver, the owner; a receiver that
// deactivates the selected button (a window pushed over it) cuts the owner
// out; a dead button ignores Select and the trigger message.
TEST_F(MenuWidgetTest, APressReachesTheExtraReceiverThenTheOwnerUnlessTheButtonChanged) {
  Entity* extra = Make("MwRecorder", "extra");
  Entity* button = Button("b");
  Set(button, "_eOnTriggered", extra);
  // Sent straight to a button that was neither activated nor selected: the trigger message does
  // not need the selection that the Select poll depends on.
  Kit().Send(button, "command_button_triggered");
  EXPECT_EQ(Lines({"click play", "extra triggered b", "owner triggered b"}), MwLog());
  MwLog().clear();
  Set(extra, "push_on_trigger", true);
  Kit().Send(button, "command_activate_widget");
  Kit().Send(button, "command_select_widget");
  // Removes the toolbar and pulse lines, leaving the log to the press.
  MwLog().clear();
  MwPressed() = {kSelect};
  // Two frames, because the first is the frame of the selection and the Select poll acts in the
  // second.
  m_kit->StepFrames(2, kFrame);
  // The owner's line is missing, unlike in the log further up: the extra receiver deactivated the
  // button, and the state is looked at again before the owner is told.
  EXPECT_EQ(Lines({"click play", "extra triggered b"}), MwLog());
  EXPECT_FALSE(Get<bool>(button, "_tSelected"));
  // Dead: no sound, no notice, by message or by Select.
  MwLog().clear();
  // Back to merely reporting, so that the missing lines below are due to the dead button and not
  // to the deactivation.
  Set(extra, "push_on_trigger", false);
  Kit().SendValues(button, "command_set_alive_state(truth)", false);
  Kit().Send(button, "command_button_triggered");
  Kit().Send(button, "command_select_widget");
  m_kit->StepFrames(2, kFrame);
  // A dead button can still be selected and shows its hints and pulse. Select is still held over
  // both frames, yet no click and no trigger line follows.
  EXPECT_EQ(Lines({"toolbar toolbar 1 window", "pulse start Name"}), MwLog());
}

// The label: the "Name" child, made to report to the button; its text by
// slot or debug text, its scale, its height from the laid-out box; the
// anchors on "RootSprite"; without a "Name" child the button is its label.
TEST_F(MenuWidgetTest, TheLabelAndRootSpriteTakeTheSetUp) {
  // Built by hand instead of through Button(), because the anchors, text and sizes must be set
  // before initialize_local reads them.
  Entity* button = Make("MenuWidgetButton", "b", "Node", AsNode(m_window));
  Entity* label = m_kit->MakeNode("TextBox", "Name", AsNode(button));
  Entity* group = m_kit->MakeNode("Node", "group", AsNode(button));
  // Placed a level down, under group, to show that the sprite is found below the direct children
  // too.
  Entity* sprite = m_kit->MakeNode("Sprite", "RootSprite", AsNode(group));
  Set(button, "m_nTopAnchor", 0.25f);
  Set(button, "m_nLeftAnchor", 0.75f);
  // A slot of -1 means no text slot, so the label takes m_sDebugText and textResMode goes off.
  Set(button, "m_iNameTextSlot", -1);
  Set(button, "m_sDebugText", ScriptText("Start"));
  Set(button, "m_tSmallText", true);
  // The height of 5 is there to be replaced, while the width of 200 and the depth of 1 must come
  // through unchanged.
  Set(label, "spriteSize", Vector(200.0f, 5.0f, 1.0f));
  Kit().Send(button, "initialize_local");
  EXPECT_EQ(label, Ref(button, "m_eNameTextBox"));
  EXPECT_EQ(sprite, Ref(button, "m_eRootSprite"));
  EXPECT_FLOAT_EQ(0.25f, Get<float>(sprite, "topAnchor"));
  EXPECT_FLOAT_EQ(0.75f, Get<float>(sprite, "leftAnchor"));
  EXPECT_FALSE(Get<bool>(label, "textResMode"));
  EXPECT_EQ("Start", std::string(Get<ScriptText>(label, "text").CStr()));
  ExpectColour(Vector(0.5f, 0.5f, 0.5f), Get<Vector>(label, "textScaling"), "small");
  const Vector size = Get<Vector>(label, "spriteSize");
  EXPECT_FLOAT_EQ(200.0f, size.x);
  // Compared with the label's own measured box and not with a number, since the height depends on
  // how the text is laid out.
  EXPECT_FLOAT_EQ(Get<Vector>(label, "actualBoxSize").y, size.y);
  EXPECT_FLOAT_EQ(1.0f, size.z);
  // Only initialize_local has been sent, so the button joins its window's list already in that
  // step.
  EXPECT_EQ(std::vector<Entity*>({button}), Widgets(m_window));
  Set(button, "m_iNameTextSlot", 3);
  Set(button, "m_tSmallText", false);
  // Applies changed values to a button that is already set up: slot 3 switches textResMode on and
  // passes the index along, and without small text the scale is 0.8 instead of 0.5.
  Kit().Send(button, "command_update_setup_Value");
  EXPECT_TRUE(Get<bool>(label, "textResMode"));
  EXPECT_EQ(3, Get<int32_t>(label, "textSlotIndex"));
  ExpectColour(Vector(0.8f, 0.8f, 0.8f), Get<Vector>(label, "textScaling"), "normal");
  Entity* bare = Button("bare", nullptr, false);
  EXPECT_EQ(bare, Ref(bare, "m_eNameTextBox"));
  // A missing "RootSprite" simply leaves the reference empty; unlike the label, it has no fallback
  // to the button.
  EXPECT_EQ(nullptr, Ref(bare, "m_eRootSprite"));
}

// The label here is a recorder that happens to be called "Name". The button finds it by name, so
// the owner message, which a real text box would not log, becomes visible.
TEST_F(MenuWidgetTest, TheLabelOwnerAndTheMouseEntryReachTheWindow) {
  Entity* button = Make("MenuWidgetButton", "b", "Node", AsNode(m_window));
  Make("MwRecorder", "Name", "Node", AsNode(button));
  Kit().Send(button, "initialize_local");
  Kit().Send(button, "command_mouse_enter");
  // Type 0 because this button was not made by Button() and keeps the default m_iToolbarType.
  // Mouse entry alone selects it, with the same toolbar and pulse lines as a select message.
  EXPECT_EQ(Lines({"Name owner b", "toolbar toolbar 0 window", "pulse start Name"}), MwLog());
  EXPECT_TRUE(Get<bool>(button, "_tSelected"));
}

}  // namespace menuwidgettest
