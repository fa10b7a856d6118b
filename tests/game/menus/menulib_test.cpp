// MenuLib (module 18): its registration (variables, functions, the four
// enumerations); the selector set-ups; the sound look-up; the window stack
// clean-up; the opacity walk over a node tree; the toolbar clean-up.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "game/menus/menulib_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace menulibtest {

using Lines = std::vector<std::string>;
// Picks both the library entity in the fixture and the module that Call runs functions on, so it
// must stay the same number as the registration table below.
const int kMenuLibIndex = 18;
// The values are member indices passed to CallLibraryMember, so their order must follow the member
// table below: ExitWindowCleanUp is 0 and SetupSelectorDebugNeg1to1 is 9. A function inserted in
// that table has to be inserted here at the same place, or Call would run its neighbour.
enum MenuMember {
  kExitWindowCleanUpMember,
  kRecursiveSetOpacityMember,
  kGetMenuSoundMember,
  kClearAllWindowsMember,
  kActionKeysMember,
  kZeroToOneMember,
  kZeroToTenMember,
  kDebug0to1Member,
  kDebug0to2Member,
  kDebugNeg1to1Member,
};

REGISTRATION_TABLE(18) {
  // The third column is the default as text, nullptr where none is expected. The defaults "8" and
  // "12" are read back as integers in the registration test.
  const std::vector<ExpectedProperty> properties = {
      {"g_eWindowStackList", "list(Entity)", nullptr, nullptr, 3},
      {"g_eIngameMenuCtrl", "Entity", nullptr, nullptr, 3},
      {"g_eSettingsMenuCtrl", "Entity", nullptr, nullptr, 3},
      {"g_eSpareMenuSlot", "integer", nullptr, nullptr, 3},
      {"g_eNavigationToolbar", "Entity", nullptr, nullptr, 3},
      {"g_eAbilityMenuCtrl", "Entity", nullptr, nullptr, 3},
      {"g_eButtonPulsate", "Entity", nullptr, nullptr, 3},
      {"g_eMenuCtrl", "Entity", nullptr, nullptr, 3},
      {"g_tFirstMainMenuStart", "truth", "true", nullptr, 3},
      {"g_tConsoleUiVisible", "truth", "false", nullptr, 3},
      {"g_eMenuSoundList", "list(Entity)", nullptr, nullptr, 3},
      {"g_iMenuSoundCount", "integer", "8", nullptr, 3},
      {"g_iWarningCount", "integer", "12", nullptr, 3},
      {"g_eWarningWindowCtrl", "Entity", nullptr, nullptr, 3},
  };
  // The braces hold more than the arguments a caller passes: RecursiveSetOpacity is called with a
  // node and a number yet lists echild too, and ClearAllMenuWindows is called with nothing yet
  // lists i. The one function that hands back a value also has a "<return>" entry.
  const std::vector<ExpectedMember> members = {
      {"ExitWindowCleanUp", EXPECT_FUNCTION, 3, {"eCurrWindow:Entity"}, -1, 0, 18},
      {"RecursiveSetOpacity", EXPECT_FUNCTION, 3, {"eNode:Entity", "nOpacity:number", "echild:Entity"}, -1, 0, 18},
      {"GetMenuSoundFromEnum", EXPECT_FUNCTION, 3, {"iSoundType:integer", "ereturnsound:Entity", "<return>:Entity"}, -1,
       0, 18},
      {"ClearAllMenuWindows", EXPECT_FUNCTION, 3, {"i:integer"}, -1, 0, 18},
      {"SetupSelectorActionKeys", EXPECT_FUNCTION, 3, {"eSelector:Entity"}, -1, 0, 18},
      {"SetupSelector0To1", EXPECT_FUNCTION, 3, {"eSelector:Entity"}, -1, 0, 18},
      {"SetupSelector0To10", EXPECT_FUNCTION, 3, {"eSelector:Entity"}, -1, 0, 18},
      {"SetupSelectorDebug0to1", EXPECT_FUNCTION, 3, {"eSelector:Entity"}, -1, 0, 18},
      {"SetupSelectorDebug0to2", EXPECT_FUNCTION, 3, {"eSelector:Entity"}, -1, 0, 18},
      {"SetupSelectorDebugNeg1to1", EXPECT_FUNCTION, 3, {"eSelector:Entity"}, -1, 0, 18},
      {"_root", EXPECT_ROOT, 3, {}, -1, 0, 18},
  };
  return {{"MenuLib", 18, "Node", nullptr, true, false}, properties, members};
}

// What the menu probes were told, in order: "<probe name> <message> <arguments>".
std::vector<std::string>& MenuProbeLog() {
  // One log for the whole test program, shared by all probes, so the order between different
  // receivers can be compared. It outlives a single test, which is why SetUp clears it.
  static std::vector<std::string> log;
  return log;
}
// A null entity becomes the word "null", so a message sent with an empty reference still leaves a
// line that can be compared.
std::string MenuProbeName(Entity* e) { return e ? e->GetName() : "null"; }

// A selector, the toolbar and the master scene control of the test: each
// records what the library sends it.
struct MenuProbe : ScriptModule<MenuProbe> {};
// Declared here by its text signature, while the other three messages the probe handles are taken
// from the menulib namespace.
constexpr ScriptMessage<void(EntityRef)> kProbeUnrequestPause{"command_unrequest_pause(eRequester:entity)"};
// One probe type plays several parts; the entity's name at the start of each line tells them
// apart. The body only waits, so what a test sees comes from the handlers alone.
struct MenuProbeRoot : MenuProbe::Block<MenuProbeRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  std::string Me() { return MenuProbeName(Self()); }
  void OnClear() { MenuProbeLog().push_back(Me() + " clear"); }
  // For a selector named "sel" the line reads "sel add 7 0.07". The selector test cuts the id out
  // at a fixed offset, so a change of this format must be carried over there.
  void OnAdd(int32_t id, ScriptText text) {
    MenuProbeLog().push_back(Me() + " add " + std::to_string(id) + " " + text.CStr());
  }
  void OnShowToolbar(int32_t type, EntityRef window) {
    MenuProbeLog().push_back(Me() + " toolbar " + std::to_string(type) + " " + MenuProbeName(window.Get()));
  }
  void OnUnrequestPause(EntityRef requester) {
    MenuProbeLog().push_back(Me() + " unrequest " + MenuProbeName(requester.Get()));
  }
};
Script* RegisterMenuProbe(int moduleIndex) {
  return RegisterScriptModule<MenuProbe>(
      ScriptModuleHeader("MenuProbe", moduleIndex).Base("Node"),
      {
          RootBlock<MenuProbeRoot>(),
          On<&MenuProbeRoot::OnClear>(menulib::kClearValueElements),
          On<&MenuProbeRoot::OnAdd>(menulib::kAddValueElement),
          On<&MenuProbeRoot::OnShowToolbar>(menulib::kShowToolbar),
          On<&MenuProbeRoot::OnUnrequestPause>(kProbeUnrequestPause),
      });
}

// A menu window: "command_deactivate_window" is local to its active state,
// which it leaves for the inactive one.
struct WindowProbe : ScriptModule<WindowProbe> {};
// Counts deactivations that were handled, not those that arrived. A window outside StateActive can
// receive the message and still show 0 here.
const WindowProbe::Property<int32_t> kWindowDeactivations{"deactivations:integer", "0", nullptr, 3};
constexpr ScriptMessage<void()> kProbeActivate{"probe_activate"};
// Needed ahead of its definition because the handler of WindowActive names it as the state to
// enter.
struct WindowInactive;
struct WindowActive : WindowProbe::Block<WindowActive> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The count goes up before the state changes. WindowInactive has no handler for this message, so
  // a window that has left its active state does not count a second one.
  void OnDeactivate() {
    ++Property(kWindowDeactivations);
    HANDLER_ENTER_STATE(WindowInactive);
  }
};
struct WindowInactive : WindowProbe::Block<WindowInactive> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};
// A window that was just made is in neither state; it needs probe_activate to enter StateActive
// and so to react to a deactivation.
struct WindowRoot : WindowProbe::Block<WindowRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnActivate() { HANDLER_ENTER_STATE(WindowActive); }
};
// Each handler is listed after the block it is a member of: OnActivate after the root,
// OnDeactivate after StateActive. Keep that grouping when adding one.
Script* RegisterWindowProbe(int moduleIndex) {
  return RegisterScriptModule<WindowProbe>(ScriptModuleHeader("WindowProbe", moduleIndex).Base("Node"),
                                           {
                                               RootBlock<WindowRoot>(),
                                               On<&WindowRoot::OnActivate>(kProbeActivate),
                                               StateBlock<WindowActive>("StateActive"),
                                               On<&WindowActive::OnDeactivate>(menulib::kDeactivateWindow),
                                               StateBlock<WindowInactive>("StateInactive"),
                                           });
}

// A node with an "opacity" of its own, as sprites and text boxes have.
struct FadeProbe : ScriptModule<FadeProbe> {};
// The default of 1.0 differs from the values the test passes (0.25 and 0.5), so an untouched node
// can be told from one that was reached.
const FadeProbe::Property<float> kFadeOpacity{"opacity:number", "1.0", nullptr, 3};
Script* RegisterFadeProbe(int moduleIndex) {
  return RegisterScriptModule<FadeProbe>(ScriptModuleHeader("FadeProbe", moduleIndex).Base("Node"),
                                         {RootBlock<SharedRoot<FadeProbe>>()});
}

// Each test gets its own kit with the probe modules in place of three of its modules, and drives
// the library through Call and through variables set by name. Entities belong to the kit's world,
// so pointers to them must not be used after TearDown.
class MenuLibTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    MenuProbeLog().clear();
    m_kit.reset(new GameModuleKit());
    // The overrides come before Start, so that the probe modules are in place when the kit starts
    // and Make can find them by name.
    m_kit->OverrideModule(295, &RegisterMenuProbe);
    m_kit->OverrideModule(296, &RegisterWindowProbe);
    m_kit->OverrideModule(297, &RegisterFadeProbe);
    // A failed ASSERT in SetUp keeps the test body from running, so no test works with a kit that
    // did not start or with a null library.
    ASSERT_TRUE(m_kit->Start());
    m_library = m_kit->Library(kMenuLibIndex);
    ASSERT_NE(nullptr, m_library);
  }
  void TearDown() override { m_kit.reset(); }
  // Valid only between SetUp and TearDown, since it dereferences m_kit without a check.
  GameModuleKit& GameKit() override { return *m_kit; }

  // Runs one library function by its member index and reads the result from the start of the cell
  // block. With R void nothing is read, as the return is compiled out.
  template <typename R, typename... A>
  R Call(int member, const A&... args) {
    // Zeroed first, because a failed call is only recorded by the EXPECT and the read below still
    // takes place; it then reads zeros rather than stray memory.
    ValueCell cells[32] = {};
    EXPECT_TRUE(CallLibraryMember<R>(cells, kMenuLibIndex, member, args...)) << member;
    if constexpr (!std::is_void<R>::value) return CellTraits<R>::Read(cells);
  }
  // The list comes back by value but acts as a handle on the library's own list: entries the tests
  // add through it are seen by the functions called afterwards.
  ScriptList<EntityRef> LibraryList(const char* name) { return Kit().Property<ScriptList<EntityRef>>(m_library, name); }
  // The "add" lines the selector got, after its one "clear" line.
  Lines SelectorLines(int member) {
    // Cleared before the call so that only this set-up's lines remain. The log is returned whole,
    // as a copy, with the "sel clear" line at index 0 and the values from index 1 on.
    MenuProbeLog().clear();
    Entity* selector = Make("MenuProbe", "sel");
    Call<void>(member, EntityRef(selector));
    return MenuProbeLog();
  }

  std::unique_ptr<GameModuleKit> m_kit;
  // Borrowed from the kit, not owned by the fixture.
  Entity* m_library = nullptr;
};

TEST_F(MenuLibTest, RegistersItsVariablesFunctionsAndEnumerations) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(kMenuLibIndex));
  // The ten functions take the indices 0 to 9, which puts the root block at 10. Adding a function
  // to the library moves this number.
  EXPECT_EQ(10, GetScriptHandle(kMenuLibIndex)->GetRootBlock());
  EXPECT_EQ(Lines(), CheckEnumValues({
                         {"TOOLBAR_TYPES", "TOOLBAR_TYPES___NONE", 0},
                         {"TOOLBAR_TYPES", "TOOLBAR_TYPES___SELECT", 1},
                         {"TOOLBAR_TYPES", "TOOLBAR_TYPES___SELECT_BACK", 2},
                         {"TOOLBAR_TYPES", "TOOLBAR_TYPES___NAVIGATE_VALUES", 3},
                         {"TOOLBAR_TYPES", "TOOLBAR_TYPES___BACK", 4},
                         {"MENU_SOUNDS", "MENU_SOUNDS___SILENCE", 0},
                         {"MENU_SOUNDS", "MENU_SOUNDS___CLICK", 6},
                         {"MENU_SOUNDS", "MENU_SOUNDS___CHANGE_SELECTION", 7},
                         {"MENU_MOUSE_CLICK_ACTIONS", "MM_CLICK_ACTIONS___NONE", -1},
                         {"MENU_MOUSE_CLICK_ACTIONS", "MM_CLICK_ACTIONS___PRESS_START", 0},
                         {"MENU_MOUSE_CLICK_ACTIONS", "MM_CLICK_ACTIONS___SELECT", 1},
                         {"MENU_MOUSE_CLICK_ACTIONS", "MM_CLICK_ACTIONS___VALUE_LEFT", 2},
                         {"MENU_MOUSE_CLICK_ACTIONS", "MM_CLICK_ACTIONS___VALUE_RIGHT", 3},
                         {"MENU_MOUSE_CLICK_ACTIONS", "MM_CLICK_ACTIONS___SCROLL_UP", 4},
                         {"MENU_MOUSE_CLICK_ACTIONS", "MM_CLICK_ACTIONS___SCROLL_DOWN", 5},
                         {"MENU_MOUSE_CLICK_ACTIONS", "MM_CLICK_ACTIONS___BACK", 6},
                         {"WARNINGS", "WARNING___NO_PROFILE", 0},
                         {"WARNINGS", "WARNING___NO_DEVICE", 1},
                         {"WARNINGS", "WARNING___CHANGE_STORAGE_WITH_NO_PROFILE", 2},
                         {"WARNINGS", "WARNING___CHANGED_PROFILE", 3},
                         {"WARNINGS", "WARNING___OUT_OF_MEMORY", 4},
                         {"WARNINGS", "WARNING___CORRUPT_SETTINGS_FILE", 5},
                         {"WARNINGS", "WARNING___CORRUPT_PROGRESS_FILE", 6},
                         {"WARNINGS", "WARNING___STORAGE_DEVICE_DISCONNECTED", 7},
                         {"WARNINGS", "WARNING___STORAGE_DEVICE_RECONNECTED", 8},
                         {"WARNINGS", "WARNING___AUTOSAVE_NOTIFICATION", 9},
                         {"WARNINGS", "WARNING___LOADED_DATA_NOT_CREATED_BY_USER", 10},
                         {"WARNINGS", "WARNING___SAVEDATA_MAY_BE_OVERWRITTEN", 11},
                     }));
  // The defaults, and the readers of other modules find the variables at their cells.
  EXPECT_TRUE(MenuLibFirstMainMenuStart().Get());
  EXPECT_FALSE(MenuLibConsoleUiVisible().Get());
  // The counts go with the enumerations above: MENU_SOUNDS ends at 7, giving 8 slots, and WARNINGS
  // runs from 0 to 11, giving 12.
  EXPECT_EQ(8, Get<int32_t>(m_library, "g_iMenuSoundCount"));
  EXPECT_EQ(12, Get<int32_t>(m_library, "g_iWarningCount"));
  Entity* warnings = Make("MenuProbe", "warnings");
  Set(m_library, "g_eWarningWindowCtrl", warnings);
  // Written by name and read back through the typed accessor below. The value is the opposite of
  // the default checked before, so the accessor cannot pass by returning the default.
  Set(m_library, "g_tConsoleUiVisible", true);
  EXPECT_EQ(warnings, MenuLibWarningWindowCtrl().Get());
  EXPECT_TRUE(MenuLibConsoleUiVisible().Get());
}

// Each table: how many values, the first and last lines, and chosen values.
TEST_F(MenuLibTest, SelectorSetUpsClearThenAddEveryValueInIdOrder) {
  // The count leaves out the clear line. The picks are matched as whole lines, text included.
  struct Case {
    int member;
    int count;
    std::vector<std::string> picks;  // "add <id> <text>" lines that must be there
  };
  // In the debug tables the text is the id divided by 100, so 7 gives 0.07 and -9 gives -0.09. The
  // picks cover the places where the format changes: the last entry has one decimal (1.0 or 2.0),
  // though 100 in the middle of the 0 to 2 table is 1.00, and zero is 0.0 in the signed table but
  // 0.00 in the others.
  const Case cases[] = {
      {kDebugNeg1to1Member, 201,
       {"add -100 -1.00", "add -9 -0.09", "add -5 -0.05", "add -1 -0.01", "add 0 0.0", "add 1 0.01", "add 99 0.99",
        "add 100 1.0"}},
      {kDebug0to2Member, 201, {"add 0 0.00", "add 7 0.07", "add 100 1.00", "add 199 1.99", "add 200 2.0"}},
      {kDebug0to1Member, 101, {"add 0 0.00", "add 99 0.99", "add 100 1.0"}},
      {kZeroToOneMember, 11, {"add 0 0.0", "add 7 0.7", "add 10 1.0"}},
      {kZeroToTenMember, 11, {"add 0 0", "add 10 10"}},
      {kActionKeysMember, 12, {"add 0 A", "add 3 X", "add 4 DPAD LEFT", "add 11 RIGHT TRIGGER"}},
  };
  for (const Case& c : cases) {
    const Lines lines = SelectorLines(c.member);
    // One more than the count, for the clear line. This is an ASSERT because lines[0] is read
    // next, which an empty log would not have.
    ASSERT_EQ(static_cast<size_t>(c.count + 1), lines.size()) << c.member;
    EXPECT_EQ("sel clear", lines[0]);
    // A marker for "no id yet", well below the lowest id in use, -100.
    int previous = -1000;
    for (size_t i = 1; i < lines.size(); ++i) {
      // The prefix "sel add " is 8 characters long, so the number starts at offset 8; stoi stops
      // at the space before the text.
      const int id = std::stoi(lines[i].substr(8));
      // The first id is taken as it is and each later one must be one higher, so -100 is followed
      // by -99. The start is pinned by the picks: 201 consecutive ids that include both -100 and
      // 100 can only run from -100 to 100.
      EXPECT_EQ(previous == -1000 ? id : previous + 1, id) << lines[i];
      previous = id;
    }
    for (const std::string& pick : c.picks) {
      EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "sel " + pick)) << c.member << " " << pick;
    }
  }
}

TEST_F(MenuLibTest, MenuSoundsAreLookedUpInsideTheListOnly) {
  Entity* silence = Make("MenuProbe", "silence");
  Entity* click = Make("MenuProbe", "click");
  Entity* change = Make("MenuProbe", "change");
  ScriptList<EntityRef> sounds = LibraryList("g_eMenuSoundList");
  // Slots 1 to 5 are left unset, so index 3 lies inside the list and still yields null.
  sounds.Resize(8);
  sounds[0] = EntityRef(silence);
  sounds[6] = EntityRef(click);
  sounds[7] = EntityRef(change);
  // With 8 entries, 7 is the last valid index and 8 the first one past the end; -1 and 100 lie
  // outside on either side and must give null instead of reading beyond the list.
  const struct {
    int32_t index;
    Entity* expected;
  } cases[] = {{0, silence}, {6, click}, {7, change}, {3, nullptr}, {8, nullptr}, {-1, nullptr}, {100, nullptr}};
  for (const auto& c : cases) EXPECT_EQ(c.expected, Call<EntityRef>(kGetMenuSoundMember, c.index).Get()) << c.index;
}

// [A inactive, B active]: both told, only B leaves its active state, both
// pause requests withdrawn, the stack dropped, neither re-activated.
TEST_F(MenuLibTest, ClearAllMenuWindowsDeactivatesUnrequestsAndDropsTheStack) {
  Entity* master = Make("MenuProbe", "master");
  // The pause requests go to an entity held by library 13, not by the menu library, so it has to
  // be set there for the withdrawals to be logged.
  Set(m_kit->Library(13), "g_eMasterSceneCtrl", master);
  Entity* a = Make("WindowProbe", "A");
  Entity* b = Make("WindowProbe", "B");
  // Only B enters StateActive, so only B has a handler for the deactivation that follows.
  Kit().Send(b, "probe_activate");
  ScriptList<EntityRef> stack = LibraryList("g_eWindowStackList");
  stack.PushBack(EntityRef(a));
  stack.PushBack(EntityRef(b));
  Call<void>(kClearAllWindowsMember);
  EXPECT_EQ(1, Kit().CountReceived(a, "command_deactivate_window"));
  EXPECT_EQ(1, Kit().CountReceived(b, "command_deactivate_window"));
  // Together with the received counts above this separates sending from handling: A was sent the
  // message once but handled none.
  EXPECT_EQ(0, Get<int32_t>(a, "deactivations"));
  EXPECT_EQ(1, Get<int32_t>(b, "deactivations"));
  // The window probes write nothing to this log, so it holds the master's lines alone, in the
  // order the windows were pushed.
  EXPECT_EQ(Lines({"master unrequest A", "master unrequest B"}), MenuProbeLog());
  EXPECT_EQ(0, LibraryList("g_eWindowStackList").Size());
  EXPECT_EQ(0, Kit().CountReceived(a, "probe_activate"));
  // The one activation is the test's own, sent before the call; a 2 would mean the library had
  // activated B again.
  EXPECT_EQ(1, Kit().CountReceived(b, "probe_activate"));
  // An empty stack only stays empty.
  MenuProbeLog().clear();
  // With the list already dropped there is no window left to withdraw a request for, so the master
  // must hear nothing.
  Call<void>(kClearAllWindowsMember);
  EXPECT_EQ(Lines(), MenuProbeLog());
}

// A group without "opacity" above sprites and fading nodes: every node with
// the property below it, at any depth, takes the value; others are passed over.
TEST_F(MenuLibTest, RecursiveSetOpacityReachesEveryNodeWithOpacityBelowTheRoot) {
  // The tree is group over inner and top, inner over deep and sprite, deep over deeper. The walk
  // must therefore go on through a node without the property (inner) as well as below one that has
  // it (deep).
  Entity* group = Make("MenuProbe", "group");
  Entity* inner = Make("MenuProbe", "inner", "Node", static_cast<Node*>(group));
  Entity* top = Make("FadeProbe", "top", "Node", static_cast<Node*>(group));
  Entity* deep = Make("FadeProbe", "deep", "Node", static_cast<Node*>(inner));
  Entity* deeper = Make("FadeProbe", "deeper", "Node", static_cast<Node*>(deep));
  Entity* sprite = m_kit->MakeNode("Sprite", "sprite", static_cast<Node*>(inner));
  ASSERT_NE(nullptr, sprite);
  // Made without a parent, so it is not part of the group's tree and must keep its default of 1.0.
  Entity* outside = Make("FadeProbe", "outside");
  Call<void>(kRecursiveSetOpacityMember, EntityRef(group), 0.25f);
  for (Entity* e : {top, deep, deeper, sprite}) EXPECT_FLOAT_EQ(0.25f, Get<float>(e, "opacity")) << e->GetName();
  EXPECT_FLOAT_EQ(1.0f, Get<float>(outside, "opacity"));
  // A null node does nothing.
  Call<void>(kRecursiveSetOpacityMember, EntityRef(), 0.5f);
  // The nodes keep 0.25 from the first call; 0.5 here would mean the null call had reached the
  // tree.
  EXPECT_FLOAT_EQ(0.25f, Get<float>(top, "opacity"));
}

TEST_F(MenuLibTest, ExitWindowCleanUpTellsTheToolbarToShowNothingForTheWindow) {
  Set(m_library, "g_eNavigationToolbar", Make("MenuProbe", "toolbar"));
  Entity* window = Make("WindowProbe", "W");
  Call<void>(kExitWindowCleanUpMember, EntityRef(window));
  Call<void>(kExitWindowCleanUpMember, EntityRef());
  // In each line the first "toolbar" is the probe's name and the second the message. The 0 is
  // TOOLBAR_TYPES___NONE, and the second line shows that a null window is still passed on to the
  // toolbar rather than dropped.
  EXPECT_EQ(Lines({"toolbar toolbar 0 W", "toolbar toolbar 0 null"}), MenuProbeLog());
}

}  // namespace menulibtest
