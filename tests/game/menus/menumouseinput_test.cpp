// MenuMouseInput (63) and MenuNavigationToolBarCtrl (64): their
// registrations; pointer events from the sprite layer (a fake mouse over a
// 2D sprite): the hover notice before the highlight, the colours, the click
// with its shrink acting once after 0.2 s while a second click is ignored,
// the click without shrink acting at once, the action table; the toolbar
// owning its hints, showing nothing on request, and switching its five
// nodes off when the scene is deactivated.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/fakemouse.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace menumouseinputtest {

using Lines = std::vector<std::string>;

// The rows are compared with what the module really registers in RegistrationsMatchTheirTables. A
// changed name, type or default there has to be changed here as well, and the strings are matched
// as they stand, captions included.
REGISTRATION_TABLE(63) {
  const std::vector<ExpectedProperty> properties = {
      {"m_iMouseClickAction", "integer", nullptr,
       "control=autodropdown|items=MENU_MOUSE_CLICK_ACTIONS|caption=Mouse Click Action", 3},
      {"m_tClickEffectSize", "truth", "false", nullptr, 3},
      {"m_tUseSpriteHighlight", "truth", "false", "control=truth|caption=Use SPRITE highlight", 3},
      {"m_vHighlightColor", "vector", nullptr, "control=colorrgb|caption=Highligth Color", 3},
      {"m_vNormalColor", "vector", nullptr, "control=colorrgb|caption=Normal Color", 3},
      {"_vOriginalSize", "vector", nullptr, nullptr, 0},
      {"_vOriginalPos", "vector", nullptr, nullptr, 0},
      {"_tMouseClickDone", "truth", "true", nullptr, 0},
      {"_tIsTextbox", "truth", "false", "control=truth|caption=Is textbox", 0},
      {"_eOwner", "Entity", nullptr, nullptr, 0},
  };
  // The number after the argument list is the position in this list of the block that owns a
  // handler, and blocks themselves carry -1. StateActive is row 3, counted from 0, so the three
  // OnMouse handlers carry 3, while the handlers of _root carry 0. A row put in before StateActive
  // shifts that 3.
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {}, -1, 0, 63},
      {"command_set_owner(Entity)", EXPECT_HANDLER, 3, {"e:Entity"}, 0, 0, 63},
      {"command_set_mouse_action(integer)", EXPECT_HANDLER, 3, {"iAction:integer"}, 0, 0, 63},
      {"StateActive", EXPECT_STATE, 3, {"eowner:Entity", "esprite:Entity"}, -1, 0, 63},
      {"OnMouseEnter", EXPECT_HANDLER, 3, {}, 3, 0, 63},
      {"OnMouseExit", EXPECT_HANDLER, 3, {}, 3, 0, 63},
      {"OnMouseClicked", EXPECT_HANDLER, 3, {}, 3, 0, 63},
      {"StateClick", EXPECT_STATE, 3, {}, -1, 0, 63},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 63},
  };
  return {{"MenuMouseInput", 63, "Sprite", nullptr, false, false}, properties, members};
}

REGISTRATION_TABLE(64) {
  const std::vector<ExpectedProperty> properties = {
      {"_eToolbarRoot", "Entity", nullptr, "control=entityref", 0},
      {"_eTextBoxFirst", "Entity", nullptr, "control=entityref", 0},
      {"_eTextBoxSecond", "Entity", nullptr, "control=entityref", 0},
      {"_eTextBoxThird", "Entity", nullptr, "control=entityref", 0},
      {"_eTextBoxFourth", "Entity", nullptr, "control=entityref", 0},
  };
  // All handlers here belong to _root, row 0, so the toolbar answers the same messages for as long
  // as it lives and has no states to leave.
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {"elist:list(Entity)"}, -1, 0, 64},
      {"command_show_toolbar(integer,Entity)", EXPECT_HANDLER, 3, {"iToolbarType:integer", "eWindow:Entity"}, 0, 0, 64},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 64},
      {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0, 64},
      {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0, 64},
      {"command_game_event(integer,Entity,integer,number,Entity)", EXPECT_HANDLER, 3,
       {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0, 0, 64},
  };
  return {{"MenuNavigationToolBarCtrl", 64, "Node", nullptr, false, false}, properties, members};
}

// What the owners of the test were told: "<name> <message>".
Lines& MouseLog() {
  // One log is shared by all owners of a test, since the kit builds their script blocks and these
  // hold no pointer to the fixture. SetUp empties it, otherwise lines of an earlier test would
  // show up in the next one.
  static Lines log;
  return log;
}

// A script with no behaviour of its own. It listens to the messages that MenuMouseInput can send
// and writes each down, so the tests read effects from the log in the order they happened.
struct MouseOwner : ScriptModule<MouseOwner> {};
const ScriptNamedProperty<Vector> kCorner1{"color1RGB:vector"};
constexpr ScriptMessage<void()> kMoTriggered{"command_button_triggered"};
constexpr ScriptMessage<void()> kMoEnter{"command_mouse_enter"};
constexpr ScriptMessage<void()> kMoPrev{"command_on_select_prev"};
constexpr ScriptMessage<void()> kMoNext{"command_on_select_next"};
constexpr ScriptMessage<bool()> kMoUp{"command_select_widget_up:truth"};
constexpr ScriptMessage<bool()> kMoDown{"command_select_widget_down:truth"};
constexpr ScriptMessage<void()> kMoBack{"command_menu_button_back"};
constexpr ScriptMessage<void()> kMoStart{"command_mouse_click_start"};
struct MouseOwnerRoot : MouseOwner::Block<MouseOwnerRoot> {
  // The body never returns: whenever the wait ends it waits again. All work of the owner is done
  // in the handlers.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The entity's name comes first so that two owners can be told apart: "owner triggered" comes
  // from the sprite's owner, "mainmenu start" from the second one made for action 0.
  void Log(const char* what) { MouseLog().push_back(std::string(Self()->GetName()) + " " + what); }
  void OnTriggered() { Log("triggered"); }
  // A label's owner: the colours must not be set yet when it hears of the hover.
  void OnEnter() {
    // Reads the sprite while the message is being handled. The hover test starts with x = 0.2 and
    // highlights with x = 1, so "enter (lit)" would appear if the colour had been set before the
    // notice.
    const Vector colour = PropertyOf(m_sprite, kCorner1).Get();
    Log(colour.x == 1.0f ? "enter (lit)" : "enter");
  }
  void OnPrev() { Log("prev"); }
  void OnNext() { Log("next"); }
  // The up and down messages expect an answer, so these two handlers also fill in the reply,
  // unlike the others, which only log.
  void OnUp(ScriptReply<bool> out) {
    Log("up");
    out = true;
  }
  void OnDown(ScriptReply<bool> out) {
    Log("down");
    out = true;
  }
  void OnBack() { Log("back"); }
  void OnStart() { Log("start"); }
  static EntityRef m_sprite;
};
// Static because the block is built by the kit and the test has no other way to hand it the
// sprite. It stays null unless a test sets it, so a test with a label must set it before the first
// hover.
EntityRef MouseOwnerRoot::m_sprite;
// Pairs each message with the method that logs it. A message without a line here would leave no
// trace in the log, so a new action needs its constant, its method and its line.
Script* RegisterMouseOwner(int moduleIndex) {
  return RegisterScriptModule<MouseOwner>(ScriptModuleHeader("MouseOwner", moduleIndex).Base("Node"),
                                          {
                                              RootBlock<MouseOwnerRoot>(),
                                              On<&MouseOwnerRoot::OnTriggered>(kMoTriggered),
                                              On<&MouseOwnerRoot::OnEnter>(kMoEnter),
                                              On<&MouseOwnerRoot::OnPrev>(kMoPrev),
                                              On<&MouseOwnerRoot::OnNext>(kMoNext),
                                              On<&MouseOwnerRoot::OnUp>(kMoUp),
                                              On<&MouseOwnerRoot::OnDown>(kMoDown),
                                              On<&MouseOwnerRoot::OnBack>(kMoBack),
                                              On<&MouseOwnerRoot::OnStart>(kMoStart),
                                          });
}

const float kMouseFrame = 1.0f / 60.0f;

// Each test gets a fresh kit with one owner entity. The usual path is MouseSprite to build the
// sprite, MoveTo to put the cursor on it, Click to press, and then steps of the kit where time has
// to pass.
class MenuMouseInputTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    MouseLog().clear();
    m_kit.reset(new GameModuleKit());
    // The override is given before Start, so the kit comes up with the test's MouseOwner at index
    // 297 and Make can use that name right after.
    m_kit->OverrideModule(297, &RegisterMouseOwner);
    ASSERT_TRUE(m_kit->Start());
    m_owner = Make("MouseOwner", "owner");
  }
  void TearDown() override {
    // The static reference is cleared before the kit goes, so that it does not outlive the sprite
    // it names.
    MouseOwnerRoot::m_sprite = EntityRef();
    m_kit.reset();
  }
  GameModuleKit& GameKit() override { return *m_kit; }

  // A 64 x 64 pixel sprite at the top left of the screen, set up.
  Entity* MouseSprite(const char* base = "Sprite", int32_t action = 1) {
    // The owner and the action are in place before initialize_local runs. Action 1 is the default
    // because it sends command_button_triggered to the owner, the plainest effect to look for.
    Entity* sprite = Make("MenuMouseInput", "sprite", base);
    Set(sprite, "is3D", false);
    Set(sprite, "spriteSize", Vector(64.0f, 64.0f, 0.0f));
    Set(sprite, "m_iMouseClickAction", action);
    Kit().SendValues(sprite, "command_set_owner(entity)", EntityRef(m_owner));
    Kit().Send(sprite, "initialize_local");
    return sprite;
  }
  // The sprites are updated between press and release only, so what a test sees after Click comes
  // from the press. ResetEdges then clears the mouse's edges, and the next Click starts from a
  // fresh press. The cursor is not moved, so MoveTo has to come first.
  void Click() {
    m_mouse.OnWindowMessage(WM_LBUTTONDOWN, 0);
    Sprite::UpdateMouseInput();
    m_mouse.OnWindowMessage(WM_LBUTTONUP, 0);
    m_mouse.ResetEdges();
  }
  // With the 64 x 64 sprite at the top left, (10, 10) lies on it and (100, 100) beside it. The
  // update is what turns the new position into an enter or exit.
  void MoveTo(int32_t x, int32_t y) {
    m_mouse.SetCursorClientPos(x, y, false);
    Sprite::UpdateMouseInput();
  }

  FakeMouse m_mouse;
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_owner = nullptr;
};

TEST_F(MenuMouseInputTest, RegistrationsMatchTheirTables) {
  // The check returns its findings as lines, so comparing with an empty list prints the
  // differences themselves when the test fails.
  EXPECT_EQ(Lines(), CheckRegisteredModule(63));
  EXPECT_EQ(Lines(), CheckRegisteredModule(64));
}

// Shrunk by 2 in x and y at once, the action 0.2 s later, once, however
// often the sprite is clicked meanwhile; the size comes back.
TEST_F(MenuMouseInputTest, AClickWithShrinkActsOnceAfterTheShrink) {
  Entity* sprite = MouseSprite();
  EXPECT_TRUE(Get<bool>(sprite, "enableMouseInput"));
  Set(sprite, "m_tClickEffectSize", true);
  MoveTo(10, 10);
  Click();
  const Vector shrunk = Get<Vector>(sprite, "spriteSize");
  EXPECT_FLOAT_EQ(62.0f, shrunk.x);
  EXPECT_FLOAT_EQ(62.0f, shrunk.y);
  EXPECT_FALSE(Get<bool>(sprite, "_tMouseClickDone"));
  EXPECT_FLOAT_EQ(64.0f, Get<Vector>(sprite, "_vOriginalSize").x);
  // The times add up to 0.1 s at the second click, 0.15 s where the log must still be empty, and
  // 0.21 s after the next step, just past the 0.2 s. One more frame then lets the action and the
  // restored size arrive.
  m_kit->Step(0.1f);
  Click();
  m_kit->Step(0.05f);
  EXPECT_EQ(Lines(), MouseLog());
  m_kit->Step(0.06f);
  m_kit->Step(kMouseFrame);
  EXPECT_EQ(Lines({"owner triggered"}), MouseLog());
  EXPECT_FLOAT_EQ(64.0f, Get<Vector>(sprite, "spriteSize").x);
  EXPECT_FLOAT_EQ(64.0f, Get<Vector>(sprite, "spriteSize").y);
  EXPECT_TRUE(Get<bool>(sprite, "_tMouseClickDone"));
  // Twenty frames are a third of a second, longer than the 0.2 s delay, so a second click that had
  // merely been queued would show up here.
  m_kit->StepFrames(20, kMouseFrame);
  EXPECT_EQ(Lines({"owner triggered"}), MouseLog());
  // Accepting clicks again.
  Click();
  m_kit->StepFrames(20, kMouseFrame);
  EXPECT_EQ(Lines({"owner triggered", "owner triggered"}), MouseLog());
}

// Without the shrink the action happens in the click's frame; each action
// value sends its own message; none only records the size.
TEST_F(MenuMouseInputTest, EachActionSendsItsMessageAtOnceWithoutShrink) {
  // Action 0 goes to the controller stored in g_eMainMenuSceneCtrl and not to the sprite's owner,
  // so it gets an entity with another name.
  Entity* start = Make("MouseOwner", "mainmenu");
  Set(m_kit->Library(13), "g_eMainMenuSceneCtrl", start);
  // The values 0 to 6 each have a message. The last two rows, -1 and 7, lie just outside on either
  // side and must send nothing, yet still record the size.
  const struct {
    int32_t action;
    const char* line;
  } cases[] = {{0, "mainmenu start"}, {1, "owner triggered"}, {2, "owner prev"}, {3, "owner next"},
               {4, "owner up"},       {5, "owner down"},      {6, "owner back"}, {-1, nullptr}, {7, nullptr}};
  Entity* sprite = MouseSprite();
  MoveTo(10, 10);
  for (const auto& c : cases) {
    MouseLog().clear();
    Kit().SendValues(sprite, "command_set_mouse_action(integer)", c.action);
    Set(sprite, "spriteSize", Vector(64.0f, 48.0f, 0.0f));
    Click();
    // No step of the kit runs between the click and this check, which is what proves that the
    // action happens at once.
    EXPECT_EQ(c.line ? Lines({c.line}) : Lines(), MouseLog()) << c.action;
    EXPECT_FLOAT_EQ(48.0f, Get<Vector>(sprite, "_vOriginalSize").y) << c.action;
    EXPECT_TRUE(Get<bool>(sprite, "_tMouseClickDone")) << c.action;
    Set(sprite, "spriteSize", Vector(0.0f, 0.0f, 0.0f));
  }
}

// A label: its owner hears of the hover before any colour changes; the
// four corners take the highlight, then the normal colour.
TEST_F(MenuMouseInputTest, HoverTellsTheOwnerThenHighlights) {
  Entity* label = MouseSprite();
  MouseOwnerRoot::m_sprite = EntityRef(label);
  Set(label, "_tIsTextbox", true);
  Set(label, "m_tUseSpriteHighlight", true);
  Set(label, "m_vHighlightColor", Vector(1.0f, 0.5f, 0.25f));
  Set(label, "m_vNormalColor", Vector(0.0f, 0.5f, 1.0f));
  // The blue values tell the three stages apart: 0.2 at the start, 0.25 highlighted, 1 for the
  // normal colour.
  Set(label, "color1RGB", Vector(0.2f, 0.2f, 0.2f));
  MoveTo(10, 10);
  EXPECT_EQ(Lines({"owner enter"}), MouseLog());
  const char* corners[] = {"color1RGB", "color2RGB", "color3RGB", "color4RGB"};
  for (const char* corner : corners) EXPECT_FLOAT_EQ(0.25f, Get<Vector>(label, corner).z) << corner;
  MoveTo(100, 100);
  for (const char* corner : corners) EXPECT_FLOAT_EQ(1.0f, Get<Vector>(label, corner).z) << corner;
  EXPECT_EQ(Lines({"owner enter"}), MouseLog()) << "the exit is not told";
  // Without the highlight: the owner is told, no colour changes.
  Set(label, "m_tUseSpriteHighlight", false);
  MoveTo(10, 10);
  EXPECT_EQ(Lines({"owner enter", "owner enter"}), MouseLog());
  // The 1 is left over from the exit before. A highlight would have brought 0.25 back.
  EXPECT_FLOAT_EQ(1.0f, Get<Vector>(label, "color1RGB").z);
}

TEST_F(MenuMouseInputTest, TheToolbarOwnsItsHintsAndSwitchesOffWithTheScene) {
  Entity* events = m_kit->MakeGameEventCtrl("events");
  Entity* toolbar = Make("MenuNavigationToolBarCtrl", "toolbar");
  const char* slots[] = {"_eToolbarRoot", "_eTextBoxFirst", "_eTextBoxSecond", "_eTextBoxThird", "_eTextBoxFourth"};
  std::vector<Entity*> nodes;
  for (int i = 0; i < 5; ++i) {
    // The root is a plain node; the four hints are mouse sprites because only they have _eOwner.
    // MouseSprite first gives them to m_owner, so the toolbar taking them over is a visible
    // change.
    nodes.push_back(i == 0 ? m_kit->MakeNode("Node", "root") : MouseSprite());
    Set(toolbar, slots[i], nodes.back());
  }
  Kit().Send(toolbar, "initialize_local");
  Kit().Send(toolbar, "initialize_external");
  EXPECT_EQ(toolbar, Ref(m_kit->Library(18), "g_eNavigationToolbar"));
  for (int i = 1; i < 5; ++i) EXPECT_EQ(toolbar, Ref(nodes[i], "_eOwner")) << i;
  EXPECT_EQ(Lines({"2 toolbar"}), m_kit->GameEventRegistrations(events));
  // Showing hints changes nothing; other events are ignored.
  for (int i = 1; i < 5; ++i) Kit().SendValues(nodes[i], "command_set_owner(entity)", EntityRef(m_owner));
  Kit().SendValues(toolbar, "command_show_toolbar(integer,entity)", 3, EntityRef(m_owner));
  Kit().SendValues(toolbar, "command_game_event(integer,entity,integer,number,entity)", 3, EntityRef(), 0, 0.0f,
                   EntityRef());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Get<bool>(nodes[i], "enabled")) << i;
  for (int i = 1; i < 5; ++i) EXPECT_EQ(m_owner, Ref(nodes[i], "_eOwner")) << i;
  // Event 2 is the one the toolbar registered for. It switches the root and all four hints off and
  // makes the toolbar their owner once more.
  Kit().SendValues(toolbar, "command_game_event(integer,entity,integer,number,entity)", 2, EntityRef(), 0, 0.0f,
                   EntityRef());
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(Get<bool>(nodes[i], "enabled")) << i;
  for (int i = 1; i < 5; ++i) EXPECT_EQ(toolbar, Ref(nodes[i], "_eOwner")) << i;
  Kit().Send(toolbar, "deinitialize");
  EXPECT_EQ(Lines(), m_kit->GameEventRegistrations(events));
}

}  // namespace menumouseinputtest
