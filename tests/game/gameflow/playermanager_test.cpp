// PlayerManager (269) and PlayerLib (16) on the input rig: the written input
// control stamps the last input, the WorldLib double keeps the level clock,
// the kit's PlayerCtrl double records what the manager tells each
// controller, and characterlib (26) keeps the heroes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "platform/xinput/xinput.h"
#include "tests/game/gameflow/inputfixture.h"
#include "tests/support/registrationcheck.h"

namespace {

using gameflowdoubles::State;
using Calls = std::vector<std::string>;

// The five parameters are filled by position, so Event has to pass id, sender, integer data,
// number data and entity data in just this order. The text has to match the handler's row in the
// member table of module 269.
const char kGameEvent[] = "command_game_event(integer,entity,integer,number,entity)";
const int32_t kSceneActivated = 1;
const int32_t kSceneDeactivating = 2;
// The script-side number of the button, which differs from the XINPUT_GAMEPAD_A bit that the
// inactivity test sets on the pad. That test presses one and asks for the other, so the two have
// to mean the same button.
const int32_t kManagerPadA = 10;

// Tests drive the manager through script messages and then read what the doubles recorded. The
// controller index in a record such as "playerCtrl1 disable_HUD" follows the hero: controller 0
// carries Korvane and controller 1 Brannock, whichever player is steering them.
class PlayerManagerTest : public InputRigTest {
protected:
  void SetUp() override {
    InputRigTest::SetUp();
    PlugPads({0});
    Start(1);
    m_manager = m_wired.manager;
    m_korvane = m_kit->MakeNode("Node", "korvane");
    m_brannock = m_kit->MakeNode("Node", "brannock");
    // The manager has to find this node by itself, since nothing here assigns it: the first test
    // expects _eunderbosshud to hold it. Keep the name and the place under the scene.
    m_bossHud = m_kit->MakeNode("Node", "UnderBossHUD", m_kit->Scene());
    m_subtitles = m_kit->MakeNode("Node", "subtitles");
    ASSERT_TRUE(m_korvane && m_brannock && m_bossHud && m_subtitles);
    // m_eSpareEntity is the entity that the subtitle switches turn on and off, so the subtitle
    // test can read their effect from the enabled flag of m_subtitles.
    m_kit->Kit().SetPropertyValue(m_kit->Library(16), "m_eSpareEntity", EntityRef(m_subtitles));
    // The PlayerLib the rig wired is cleared: the manager enters itself.
    m_kit->Kit().SetPropertyValue(m_kit->Library(16), "m_ePlayerManager", EntityRef());
    // Sent after the library reference was emptied, so a manager found there later was entered by
    // this message and is not left over from the rig.
    m_kit->Kit().Send(m_manager, "initialize_local");
    // Drops what the start-up recorded, so that the first TakeCalls of a test sees that test's
    // calls alone.
    State().playerCtrlCalls.clear();
  }
  // The order is the playable index: Korvane at 0, Brannock at 1. A null brannock gives a list of
  // one entry, not a list with an empty second entry; a null korvane would still be pushed as an
  // empty reference.
  void SetHeroes(Entity* korvane, Entity* brannock) {
    ScriptFunctionLocal<ScriptList<EntityRef>> heroes;
    heroes.Get().PushBack(EntityRef(korvane));
    if (brannock) heroes.Get().PushBack(EntityRef(brannock));
    m_kit->Kit().SetPropertyValue(m_kit->Library(26), "g_ePlayableCharacterList", heroes.Get());
  }
  // The tests tell events apart by id alone; sender and data are sent as null and zero.
  void Event(int32_t id) {
    m_kit->Kit().SendValues(m_manager, kGameEvent, id, EntityRef(), 0, 0.0f, EntityRef());
  }
  // Works for the messages whose one parameter is the requesting entity, which covers the subtitle
  // switches, the all-HUD switch and the two hero HUD switches. The boss HUD messages take no
  // parameter and are sent directly.
  void Requester(const char* message, Entity* requester) {
    m_kit->Kit().SendValues(m_manager, message, EntityRef(requester));
  }
  // Gives each controller a character, as an activation does.
  void GiveCharacters() {
    // The HUD switches skip a controller whose m_eCharacterRoot is empty, so without this step the
    // HUD test would record nothing.
    m_kit->Kit().SetPropertyValue(m_wired.playerCtrl[0], "m_eCharacterRoot", EntityRef(m_korvane));
    m_kit->Kit().SetPropertyValue(m_wired.playerCtrl[1], "m_eCharacterRoot", EntityRef(m_brannock));
  }
  // Cell 0 takes the return value and the argument goes into cell 1. The preset -12345 is neither
  // a player id nor the -1 that means "none", so a handler that writes no answer fails the
  // comparison instead of passing by chance.
  int32_t AskInt(const char* signature, int32_t a) {
    ValueCell cells[4] = {};
    SetCellInt(&cells[0], -12345);
    SetCellInt(&cells[1], a);
    m_kit->Kit().Send(m_manager, signature, cells);
    return GetCellInt(&cells[0]);
  }
  // Same cell layout as AskInt, but with no marker value: the cells start zeroed, so cell 0 stays
  // zero unless the handler writes to it.
  Entity* AskEntity(const char* signature, int32_t a) {
    ValueCell cells[4] = {};
    SetCellInt(&cells[1], a);
    m_kit->Kit().Send(m_manager, signature, cells);
    return static_cast<Entity*>(GetCellPointer(&cells[0]));
  }
  bool Enabled(Entity* node) { return m_kit->Kit().Property<bool>(node, "enabled"); }
  // Copies the record before clearing it, so each expectation covers just the calls since the
  // previous take. A step whose calls don't matter must still be followed by a take, or they show
  // up in the next comparison.
  Calls TakeCalls() {
    Calls calls = State().playerCtrlCalls;
    State().playerCtrlCalls.clear();
    return calls;
  }

  Entity* m_manager = nullptr;
  Entity* m_korvane = nullptr;
  Entity* m_brannock = nullptr;
  Entity* m_bossHud = nullptr;
  Entity* m_subtitles = nullptr;
};

// The expected registration of module 269, compared by CheckRegisteredModule(269) in the first
// test. A property or member that is added, renamed or retyped in the module needs the same change
// here.
REGISTRATION_TABLE(269) {
  const ExpectedType type{"PlayerManager", 269, "Node", nullptr, false, false};
  const std::vector<ExpectedProperty> properties = {
      {"m_ePlayerCtrlList", "list(Entity)", nullptr, nullptr, 3},
      {"m_tkorvaneisplayer1", "truth", nullptr, nullptr, 3},
      {"_evisibilityconditionlist", "list(Entity)", nullptr, nullptr, 1},
      {"_eunused", "Entity", nullptr, nullptr, 1},
      {"_tunderbosshud", "truth", "false", nullptr, 1},
      {"_eunderbosshud", "Entity", nullptr, nullptr, 1},
      {"_ehuddisablelist", "list(Entity)", nullptr, nullptr, 1},
      {"_esubdisablelist", "list(Entity)", nullptr, nullptr, 1},
      {"_ehudkorvanedisablelist", "list(Entity)", nullptr, nullptr, 1},
      {"_ehudbrannockdisablelist", "list(Entity)", nullptr, nullptr, 1},
      {"_bdebugcontrol", "truth", nullptr,
       "control=button|category=Debug|name=Take control|msg=command_character_take_control|caption= ", 1},
  };
  // Signatures carry the parameter types in brackets and a result type after the colon; where
  // there is a result, the name list ends with "<return>". The trailing numbers count the rows
  // from 0, so the last one, 28, means 29 members.
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {"eplayerctrl:Entity", "i:integer", "igamemode:integer", "ekorvane:Entity", "ebrannock:Entity", "ekorvanecoop:Entity", "ebrannockcoop:Entity", "ikorvanecontrolledby:integer", "ibrannockcontrolledby:integer", "iindex:integer", "iindex:integer", "iindex:integer", "iindex:integer", "echaracter:Entity"}, -1, 0, 269},  // 0
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 269},  // 1
      {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu, 269},  // 2
      {"stopmode_begin", EXPECT_HANDLER, 3, {}, 0, 0x7326f072u, 269},  // 3
      {"command_lock_all_players(entity)", EXPECT_HANDLER, 3, {"eKey:Entity"}, 0, 0xa53fe057u, 269},  // 4
      {"command_unlock_all_players(entity)", EXPECT_HANDLER, 3, {"eKey:Entity"}, 0, 0x5c142fd8u, 269},  // 5
      {"command_lock_playable(integer,entity)", EXPECT_HANDLER, 3, {"iPlayableId:integer", "eKey:Entity"}, 0, 0x0e79806bu, 269},  // 6
      {"command_unlock_playable(integer,entity)", EXPECT_HANDLER, 3, {"iPlayableId:integer", "eKey:Entity"}, 0, 0x50b82269u, 269},  // 7
      {"command_reset(truth)", EXPECT_HANDLER, 3, {"tIsSceneDeactivating:truth"}, 0, 0x905a5bc1u, 269},  // 8
      {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3, {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0, 0xeee497d4u, 269},  // 9
      {"command_get_playable_character(integer):Entity", EXPECT_HANDLER, 3, {"iPlayableId:integer", "<return>:Entity"}, 0, 0xc3e2f005u, 269},  // 10
      {"command_get_camera_by_playerid(integer):Entity", EXPECT_HANDLER, 3, {"iPlayer:integer", "<return>:Entity"}, 0, 0xffbe141eu, 269},  // 11
      {"command_get_playerctrl_by_playerid(integer):Entity", EXPECT_HANDLER, 3, {"iPlayer:integer", "<return>:Entity"}, 0, 0xf93f17c6u, 269},  // 12
      {"command_get_playerid_by_playableid(integer):integer", EXPECT_HANDLER, 3, {"iPlayableId:integer", "<return>:integer"}, 0, 0xab90fa0du, 269},  // 13
      {"command_reset_HUDs", EXPECT_HANDLER, 3, {}, 0, 0xfba135c0u, 269},  // 14
      {"command_enable_subs(entity)", EXPECT_HANDLER, 3, {"eRequester:Entity"}, 0, 0x065da340u, 269},  // 15
      {"command_disable_subs(entity)", EXPECT_HANDLER, 3, {"eRequester:Entity"}, 0, 0xaf8b205au, 269},  // 16
      {"command_enable_HUDs(entity)", EXPECT_HANDLER, 3, {"eRequester:Entity"}, 0, 0x002eb2afu, 269},  // 17
      {"command_disable_HUDs(entity)", EXPECT_HANDLER, 3, {"eRequester:Entity"}, 0, 0xa9f831b5u, 269},  // 18
      {"command_enable_HUD_korvane(entity)", EXPECT_HANDLER, 3, {"eRequester:Entity"}, 0, 0x3efd83a4u, 269},  // 19
      {"command_disable_HUD_korvane(entity)", EXPECT_HANDLER, 3, {"eRequester:Entity"}, 0, 0x1aff7304u, 269},  // 20
      {"command_enable_HUD_brannock(entity)", EXPECT_HANDLER, 3, {"eRequester:Entity"}, 0, 0xaf9d8bceu, 269},  // 21
      {"command_disable_HUD_brannock(entity)", EXPECT_HANDLER, 3, {"eRequester:Entity"}, 0, 0x264aebf2u, 269},  // 22
      {"command_enable_underboss_HUD", EXPECT_HANDLER, 3, {}, 0, 0xdffbb78du, 269},  // 23
      {"command_disable_underboss_HUD", EXPECT_HANDLER, 3, {}, 0, 0xda9e0b8cu, 269},  // 24
      {"debug_localization_tool_HUD_reset", EXPECT_HANDLER, 3, {}, 0, 0x9e5be60fu, 269},  // 25
      {"command_character_take_control", EXPECT_HANDLER, 3, {}, 0, 0xedc72fa7u, 269},  // 26
      {"GetPlayableCharacter", EXPECT_FUNCTION, 1, {"iId:integer", "echaracter:Entity", "<return>:Entity"}, -1, 0, 269},  // 27
      {"StateActive", EXPECT_STATE, 3, {"twasinactive:truth", "eviscond:Entity", "eplayerctrl:Entity", "i:integer", "j:integer", "tinactive:truth"}, -1, 0, 269},  // 28
  };
  return {type, properties, members};
}

// PlayerLib registers nothing but its root and three entity references. The fixture writes
// m_eSpareEntity and m_ePlayerManager by these names, so renaming one breaks SetUp as well as this
// table.
REGISTRATION_TABLE(16) {
  const std::vector<ExpectedProperty> library = {
      {"m_ePlayerManager", "Entity", nullptr, nullptr, 3},
      {"m_eMasterCameraCtrl", "Entity", nullptr, nullptr, 3},
      {"m_eSpareEntity", "Entity", nullptr, nullptr, 3},
  };
  return {{"PlayerLib", 16, "Node", nullptr, true, false}, library, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 16},  // 0
          }};
}

TEST_F(PlayerManagerTest, RegistersAsTheLibrarysManagerWithPublicListAndPrivateSwitches) {
  EXPECT_EQ(m_manager, m_kit->Kit().Property<EntityRef>(m_kit->Library(16), "m_ePlayerManager").Get());
  // The numbers 1 and 2 equal kSceneActivated and kSceneDeactivating. The whole list is compared,
  // so listening twice, or to a further event, would fail too.
  EXPECT_EQ((Calls{"1 manager", "2 manager"}), State().listeners);
  EXPECT_EQ(m_bossHud, m_kit->Kit().Property<EntityRef>(m_manager, "_eunderbosshud").Get());
  EXPECT_FALSE(m_kit->Kit().Property<bool>(m_manager, "m_tkorvaneisplayer1"));

  // The check returns a list of text lines, and an empty one is a match. Comparing with an empty
  // vector, rather than testing for emptiness, makes gtest print the lines on a mismatch.
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(269));
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(16));
}

// In each call the controller number follows the hero, and the number after "activate" follows the
// player. Mode 2 thus gives "playerCtrl1 activate 0": Brannock's controller, driven by player 0.
// In co-op, m_tkorvaneisplayer1 decides who gets 0: true gives Korvane 0 and Brannock 1, false the
// reverse. The listener value depends on the mode alone, so it is recorded even when no hero is
// handed out.
TEST_F(PlayerManagerTest, SceneActivationHandsTheHeroesOutByGameMode) {
  const struct {
    int32_t mode;
    bool korvaneIsPlayer1;
    bool brannockThere;
    Calls calls;
    std::vector<int32_t> listeners;
  } cases[] = {
      {1, false, true, {"playerCtrl0 activate 0 single korvane"}, {1}},
      {2, true, true, {"playerCtrl1 activate 0 single brannock"}, {1}},
      {3, true, true, {"playerCtrl0 activate 0 coop korvane", "playerCtrl1 activate 1 coop brannock"}, {2}},
      {3, false, true, {"playerCtrl0 activate 1 coop korvane", "playerCtrl1 activate 0 coop brannock"}, {2}},
      {3, true, false, {}, {2}},   // co-op: both heroes or none
      {2, false, false, {}, {1}},  // Brannock's mode without Brannock
      {4, false, true, {}, {}},    // the main menu hands out nobody
  };
  // The same manager goes through every row, so mode, hero list and player flag are all written
  // again before the event; a value left from the previous row would change the result.
  for (const auto& c : cases) {
    SetGameMode(c.mode);
    SetHeroes(m_korvane, c.brannockThere ? m_brannock : nullptr);
    m_kit->Kit().SetPropertyValue(m_manager, "m_tkorvaneisplayer1", c.korvaneIsPlayer1);
    // TakeCalls does not touch the sound listener record, so it is cleared by hand for each row.
    State().soundListeners.clear();
    Event(kSceneActivated);
    EXPECT_EQ(c.calls, TakeCalls()) << "mode " << c.mode << " korvane is player 1 " << c.korvaneIsPlayer1;
    EXPECT_EQ(c.listeners, State().soundListeners) << "mode " << c.mode;
  }
  // Scene deactivation resets every controller; other events are ignored.
  Event(kSceneDeactivating);
  // Both controllers are told although the last row, the main menu, handed out nobody: the reset
  // does not depend on who was activated last.
  EXPECT_EQ((Calls{"playerCtrl0 deactivate scene", "playerCtrl1 deactivate scene"}), TakeCalls());
  Event(300);
  EXPECT_EQ(Calls{}, TakeCalls());
}

// The requesters form a list: [a], then [a, b]. The stranger is not in it and changes nothing, a's
// leaving gives [b] and the subtitles stay hidden, and b's leaving empties the list and shows
// them.
TEST_F(PlayerManagerTest, SubtitlesComeBackOnlyWhenTheLastRequesterLeaves) {
  Entity* a = m_kit->MakeNode("Node", "a");
  Entity* b = m_kit->MakeNode("Node", "b");
  Entity* stranger = m_kit->MakeNode("Node", "stranger");
  Requester("command_disable_subs(entity)", a);
  EXPECT_FALSE(Enabled(m_subtitles));
  Requester("command_disable_subs(entity)", b);
  Requester("command_enable_subs(entity)", stranger);
  Requester("command_enable_subs(entity)", a);
  EXPECT_FALSE(Enabled(m_subtitles));
  Requester("command_enable_subs(entity)", b);
  EXPECT_TRUE(Enabled(m_subtitles));
  // Reset empties the lists without showing anything; a later enable finds nothing.
  Requester("command_disable_subs(entity)", a);
  m_kit->Kit().Send(m_manager, "command_reset_HUDs");
  EXPECT_FALSE(Enabled(m_subtitles));
  // The list is already empty here, yet nothing is shown. What brings the subtitles back is the
  // removal that empties the list, not the list being empty when an enable arrives.
  Requester("command_enable_subs(entity)", a);
  EXPECT_FALSE(Enabled(m_subtitles));
}

// Three requester lists are at work: a shared one and one for each hero. They differ on
// duplicates: an enable takes a single entry of the requester out of the shared list, but every
// entry of that requester out of Korvane's list. A change that makes both work alike breaks one
// half of this test.
TEST_F(PlayerManagerTest, HeroHudsFollowTheirOwnAndTheSharedRequesters) {
  GiveCharacters();
  Entity* menu = m_kit->MakeNode("Node", "menu");
  Entity* cutscene = m_kit->MakeNode("Node", "cutscene");
  // The all-HUD switch hides both heroes' HUDs and the boss HUD at its first requester.
  m_kit->Kit().Send(m_manager, "command_enable_underboss_HUD");
  EXPECT_TRUE(Enabled(m_bossHud));
  // The shared list goes from [] to [menu] and then to [menu, menu]. Just the first step, from
  // empty to one entry, sends disable_HUD, so the two requests leave a single pair of calls.
  Requester("command_disable_HUDs(entity)", menu);
  Requester("command_disable_HUDs(entity)", menu);
  EXPECT_EQ((Calls{"playerCtrl0 disable_HUD", "playerCtrl1 disable_HUD"}), TakeCalls());
  EXPECT_FALSE(Enabled(m_bossHud));
  // Korvane's own requester: its enable shows Korvane's HUD even while the all-HUD one stays.
  Requester("command_disable_HUD_korvane(entity)", cutscene);
  Requester("command_disable_HUD_korvane(entity)", cutscene);
  EXPECT_EQ((Calls{"playerCtrl0 disable_HUD"}), TakeCalls()) << "sent at the switch's own first requester";
  // The all-HUD enable removes one of the two entries of the same requester.
  Requester("command_enable_HUDs(entity)", menu);
  EXPECT_EQ(Calls{}, TakeCalls());
  // The last all-HUD requester leaves: Brannock only, Korvane has his own requester.
  Requester("command_enable_HUDs(entity)", menu);
  EXPECT_EQ((Calls{"playerCtrl1 enable_HUD"}), TakeCalls());
  // The boss HUD returns because its own switch was turned on at the start of the test and the
  // shared list had merely covered it.
  EXPECT_TRUE(Enabled(m_bossHud));
  // One Korvane enable removes both entries of the requester.
  Requester("command_enable_HUD_korvane(entity)", cutscene);
  EXPECT_EQ((Calls{"playerCtrl0 enable_HUD"}), TakeCalls());
  // The previous enable already emptied Korvane's list, so this one removes nothing and must not
  // send a second enable_HUD.
  Requester("command_enable_HUD_korvane(entity)", cutscene);
  EXPECT_EQ(Calls{}, TakeCalls());
  // A hero's switch shows its HUD while an all-HUD requester is active; a
  // controller without a character is not told.
  Requester("command_disable_HUDs(entity)", menu);
  // Discards the pair of disable calls that menu's new request has just caused; they were checked
  // earlier.
  TakeCalls();
  Requester("command_disable_HUD_brannock(entity)", cutscene);
  Requester("command_enable_HUD_brannock(entity)", cutscene);
  EXPECT_EQ((Calls{"playerCtrl1 disable_HUD", "playerCtrl1 enable_HUD"}), TakeCalls());
  m_kit->Kit().SetPropertyValue(m_wired.playerCtrl[0], "m_eCharacterRoot", EntityRef());
  Requester("command_enable_HUDs(entity)", menu);
  EXPECT_EQ((Calls{"playerCtrl1 enable_HUD"}), TakeCalls());
  m_kit->Kit().Send(m_manager, "command_disable_underboss_HUD");
  EXPECT_FALSE(Enabled(m_bossHud));
}

// A playable index is a position in m_ePlayerCtrlList. An index that leads to no controller must
// be harmless: null for an entity question, -1 for a player id, and no call at all for lock and
// unlock.
TEST_F(PlayerManagerTest, PlayableIndicesNameOnlyRegisteredControllers) {
  GiveCharacters();
  Entity* key = m_kit->MakeNode("Node", "key");
  ScriptKit& kit = m_kit->Kit();
  // The list holds a controller at 0 only.
  ScriptFunctionLocal<ScriptList<EntityRef>> controls;
  controls.Get().PushBack(EntityRef(m_wired.playerCtrl[0]));
  // An empty entry instead of a shorter list, so that index 1 is within the bounds and still has
  // no controller.
  controls.Get().PushBack(EntityRef());
  kit.SetPropertyValue(m_manager, "m_ePlayerCtrlList", controls.Get());
  // With two entries in the list these are the four ways to miss: below the range, the empty
  // entry, the first index past the end and one far past it.
  for (int32_t index : {-1, 1, 2, 7}) {
    kit.SendValues(m_manager, "command_lock_playable(integer,entity)", index, EntityRef(key));
    kit.SendValues(m_manager, "command_unlock_playable(integer,entity)", index, EntityRef(key));
    EXPECT_EQ(nullptr, AskEntity("command_get_playable_character(integer):entity", index));
    EXPECT_EQ(-1, AskInt("command_get_playerid_by_playableid(integer):integer", index));
  }
  EXPECT_EQ(Calls{}, TakeCalls());
  kit.SendValues(m_manager, "command_lock_playable(integer,entity)", 0, EntityRef(key));
  // Unlocking all players walks the same list and passes over the empty entry: one unlock call is
  // recorded, for controller 0.
  kit.SendValues(m_manager, "command_unlock_all_players(entity)", EntityRef(key));
  EXPECT_EQ((Calls{"playerCtrl0 lock key", "playerCtrl0 unlock key"}), TakeCalls());
  // The member table writes this signature with ":Entity" while the question uses ":entity". It is
  // still answered, so the case of the type name does not matter here.
  EXPECT_EQ(m_korvane, AskEntity("command_get_playable_character(integer):entity", 0));
  // Here 0 is a real player id. "Nobody" is -1, so a caller must not test the answer for truth.
  EXPECT_EQ(0, AskInt("command_get_playerid_by_playableid(integer):integer", 0));
  // Lookups by player: the camera of the controller player 0 drives; none for player 1.
  Entity* camera = m_kit->MakeNode("Node", "camera");
  kit.SetPropertyValue(m_wired.playerCtrl[0], "m_eCamera", EntityRef(camera));
  EXPECT_EQ(camera, AskEntity("command_get_camera_by_playerid(integer):entity", 0));
  EXPECT_EQ(nullptr, AskEntity("command_get_camera_by_playerid(integer):entity", 1));
  EXPECT_EQ(nullptr, AskEntity("command_get_playerctrl_by_playerid(integer):entity", 1));
}

TEST_F(PlayerManagerTest, InactivityTogglesOnceAt180SecondsAndBackOnFreshInput) {
  State().signedInPads = {0};
  Entity* condition = m_kit->MakeNode("Node", "condition");
  ScriptFunctionLocal<ScriptList<EntityRef>> conditions;
  conditions.Get().PushBack(EntityRef(condition));
  m_kit->Kit().SetPropertyValue(m_manager, "_evisibilityconditionlist", conditions.Get());
  // Disabled so that the first frame can show the difference: the visibility condition reaches
  // controller 0 and not this one.
  m_kit->Kit().SetPropertyValue(m_wired.playerCtrl[1], "enabled", false);
  // Sent after the condition list and the enabled flag are in place, so that the first frame
  // already works with them.
  m_kit->Kit().Send(m_manager, "initialize_external");
  Frame(1.0f);
  // Each frame the condition goes to the enabled controllers only.
  EXPECT_EQ((Calls{"playerCtrl0 visibility condition"}), TakeCalls());
  // Counts the "update 2 0" entries over the whole record. Nothing in this test clears that
  // record, so the count can only grow, and a repeated report would show as 2.
  auto inactive = [] {
    int count = 0;
    for (const std::string& call : State().presence) count += call == "update 2 0";
    return count;
  };
  // No input since the clock started: inactive once the level clock passes 180 s.
  while (m_kit->Kit().Property<float>(m_kit->Library(24), "worldLibDoubleRealClock") + 1.0f < 180.0f) Frame(1.0f);
  EXPECT_EQ(0, inactive());
  Frame(1.0f);
  EXPECT_EQ(1, inactive());
  const size_t before = State().presence.size();
  // Five seconds beyond the limit the player is still inactive. The size of the whole record is
  // compared, so any other presence update in these frames would be noticed too.
  for (int i = 0; i < 5; ++i) Frame(1.0f);
  EXPECT_EQ(before, State().presence.size()) << "once, not every frame";
  // A button that a query finds down stamps the input: the presence data
  // comes back at the next frame.
  Pad(0, XINPUT_GAMEPAD_A);
  Frame(0.1f);
  // This question is part of the scenario as well as a check. The pressed button alone changed
  // nothing in the frame before; the query that finds it down records the time of the input.
  EXPECT_TRUE(Truth("command_is_device_button_down(integer,integer):truth", 0, kManagerPadA));
  // Still the old size: the query stamps the input but does not update the presence itself. The
  // manager notices it in the next frame.
  EXPECT_EQ(before, State().presence.size());
  Frame(0.1f);
  EXPECT_GT(State().presence.size(), before);
  const size_t back = State().presence.size();
  // The return to activity is reported once, just like the inactivity, so a further frame adds
  // nothing.
  Frame(0.1f);
  EXPECT_EQ(back, State().presence.size());
  EXPECT_EQ(1, inactive());
}

}  // namespace
