// LevelSceneCtrl (296): its registration; the libraries' entries and the
// event and listener registrations; Start and Abilities polled in play and
// refused while input is held, in the main menu or with a menu entered; the
// menus entered and exited; game over from a hero's death with time and
// sound slowed to a stop; the level end with its save, black screen and end
// movie, then the level-end menu or, after the last level, the final
// cutscene, also from the written end trigger on the underboss's defeat;
// the override models.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/menudoubles.h"
#include "tests/support/registrationcheck.h"

namespace levelscenectrltest {

namespace md = menudoubles;
using Lines = std::vector<std::string>;

REGISTRATION_TABLE(296) {
  const std::vector<ExpectedProperty> properties = {
      {"_tInIngameMenu", "truth", "false", nullptr, 0},
      {"_tInGameOverMenu", "truth", "false", nullptr, 0},
      {"_eModelBRN", "Entity", nullptr, "control=entityref|caption=BRN model", 0},
      {"_eModelBRNElectric", "Entity", nullptr, "control=entityref|caption=BRN model (electric)", 0},
      {"_eModelKRV", "Entity", nullptr, "control=entityref|caption=KRV model", 0},
      {"_eModelBRNHead", "Entity", nullptr, "control=entityref|caption=BRN head model", 0},
      {"_tdummy", "truth", nullptr, "control=button|msg=debug_game_over|name=Game over|caption=", 0},
      {"_tdummy2", "truth", nullptr, "control=button|msg=debug_level_end|name=level end|caption=", 0},
  };
  const std::vector<std::string> event = {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number",
                                          "eData:Entity"};
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {}, -1},
      {"command_in_ingame_menu:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0},
      {"command_in_gameover_menu:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0},
      {"command_get_override_model(integer):Entity", EXPECT_HANDLER, 3, {"iCharacterType:integer", "<return>:Entity"}, 0},
      {"command_get_electric_model:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0},
      {"command_get_head_model(integer):Entity", EXPECT_HANDLER, 3, {"iCharacterType:integer", "<return>:Entity"}, 0},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
      {"initialize_external", EXPECT_HANDLER, 3, {}, 0},
      {"deinitialize", EXPECT_HANDLER, 3, {}, 0},
      {"debug_game_over", EXPECT_HANDLER, 3, {}, 0},
      {"debug_level_end", EXPECT_HANDLER, 3, {}, 0},
      {"StateActive", EXPECT_STATE, 1, {"iindex:integer", "iplayable:integer"}, -1},
      {"command_game_event(integer,Entity,integer,number,Entity)", EXPECT_HANDLER, 3, event, 11},
      {"command_show_ingame_menu", EXPECT_HANDLER, 3, {}, 11},
      {"command_show_abilities_menu", EXPECT_HANDLER, 3, {}, 11},
      {"command_enter_menu(Entity)", EXPECT_HANDLER, 3, {"eMenuCtrl:Entity"}, 11},
      {"StateInMenu", EXPECT_STATE, 1, {"eMenuCtrl:Entity", "emenulist:list(Entity)", "iindex:integer"}, -1},
      {"command_exit_menu(Entity)", EXPECT_HANDLER, 3, {"eMenuCtrl:Entity"}, 16},
      {"command_enter_menu(Entity)", EXPECT_HANDLER, 3, {"eMenuCtrl:Entity"}, 16},
      {"StateGameOver", EXPECT_STATE, 1, {}, -1},
      {"FadeTime", EXPECT_STATE, 1, {"nDuration:number", "nval:number", "nmastervol:number", "noneoverdur:number"}, -1},
      {"StateEndMovie", EXPECT_STATE, 1,
       {"isavegametype:integer", "tsaving:truth", "ecutscenemovie:Entity", "egfxnode:Entity", "i:integer", "i:integer"}, -1},
      {"StateLevelEnd", EXPECT_STATE, 1, {}, -1},
  };
  return {{"LevelSceneCtrl", 296, "Node", nullptr, false, false}, properties, members};
}

const float kFrame = 1.0f / 60.0f;

// The expected lines appear in the log in this order (other lines between).
void ExpectInOrder(const Lines& log, const Lines& expected) {
  size_t at = 0;
  for (const std::string& line : log)
    if (at < expected.size() && line == expected[at]) ++at;
  EXPECT_EQ(expected.size(), at) << "missing or out of order: " << (at < expected.size() ? expected[at] : "");
}

class LevelSceneCtrlTest : public ::testing::Test, public KitAccess {
public:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    ASSERT_TRUE(m_kit->Start());
    m_w = md::Wire(*m_kit);
    m_events = m_kit->MakeGameEventCtrl("events");
    for (const char* name : {"ingame", "abilities", "achievements", "gfx"}) {
      m_watched.push_back(m_kit->MakeNode("Node", name, m_kit->Scene()));
      md::Watch(*m_kit, m_watched.back());
    }
    Set(m_kit->Library(18), "g_eIngameMenuCtrl", m_watched[0]);
    Set(m_kit->Library(18), "g_eAbilityMenuCtrl", m_watched[1]);
    Set(m_kit->Library(23), "g_eAchievementCtrl", m_watched[2]);
    Get<ScriptList<EntityRef>>(m_kit->Library(22), "g_eGfxNodeList").PushBack(EntityRef(m_watched[3]));
    m_hero = m_kit->MakeNode("Node", "hero", m_kit->Scene());
    Get<ScriptList<EntityRef>>(m_kit->Library(26), "g_ePlayableCharacterList").PushBack(EntityRef(m_hero));
    m_level = Make("LevelSceneCtrl", "level");
    Entity* group = m_kit->MakeNode("Node", "group", CastToNodeClass(m_level));
    m_kill = m_kit->MakeNode("Node", "KillNode", CastToNodeClass(group));
    Kit().Send(m_level, "initialize_local");
    Kit().Send(m_level, "initialize_external");
    Frame();
    md::Log().clear();
  }
  GameModuleKit& GameKit() override { return *m_kit; }

  void Frame() { m_kit->Step(kFrame); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  bool Truth(const char* signature) {
    ValueCell cells[2] = {};
    Kit().Send(m_level, signature, cells);
    return GetCellTruth(cells);
  }
  void Event(int32_t id, Entity* sender) {
    Kit().SendValues(m_events, "command_broadcast_gameevent(integer,entity,integer,number,entity)", id, EntityRef(sender), 0,
                     0.0f, EntityRef());
  }
  void Press(int32_t button) {
    md::State().pressed = {button};
    Frame();
    md::State().pressed.clear();
  }
  Lines MenuLines() {
    Lines lines;
    for (const std::string& line : md::Log())
      if (line.compare(0, 7, "ingame:") == 0 || line.compare(0, 10, "abilities:") == 0) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  md::Wired m_w;
  Entity* m_events = nullptr;
  std::vector<Entity*> m_watched;
  Entity* m_hero = nullptr;
  Entity* m_level = nullptr;
  Entity* m_kill = nullptr;
};

// The controller enters itself and the kill node in the libraries,
// listens to level end, death and game over and to the game state, and
// takes all of it back when it goes.
TEST_F(LevelSceneCtrlTest, ItRegistersAndUnregistersItself) {
  EXPECT_EQ(m_level, Ref(m_kit->Library(13), "g_eLevelSceneCtrl"));
  EXPECT_EQ(m_kill, Ref(m_kit->Library(24), "g_eKillNode")) << "a descendant at any depth";
  Kit().Send(m_events, "command_flush");
  EXPECT_EQ(Lines({"101 level", "201 level", "102 level"}), m_kit->GameEventRegistrations(m_events));
  Kit().Send(m_level, "deinitialize");
  EXPECT_EQ(Lines({"gamestate: command_unregister_game_state_event_listener(level)"}), md::Log());
  EXPECT_EQ(Lines(), m_kit->GameEventRegistrations(m_events));
  EXPECT_EQ(nullptr, Ref(m_kit->Library(13), "g_eLevelSceneCtrl"));
  EXPECT_EQ(nullptr, Ref(m_kit->Library(24), "g_eKillNode"));
}

TEST_F(LevelSceneCtrlTest, ItListensToTheGameStateWhenItStarts) {
  Entity* other = Make("LevelSceneCtrl", "other");
  Kit().Send(other, "initialize_local");
  Kit().Send(other, "initialize_external");
  EXPECT_EQ(Lines({"gamestate: command_register_game_state_event_listener(other)"}), md::LogWith("gamestate:"));
  EXPECT_EQ(nullptr, Ref(m_kit->Library(24), "g_eKillNode")) << "it has none";
}

// Start opens the in-game menu and Abilities the ability menu of the hero
// whose player pressed, or the menu itself; nothing opens while menu input
// is locked, the platform's overlay shows, the main menu is current or a
// menu is entered.
TEST_F(LevelSceneCtrlTest, StartAndAbilitiesOpenTheMenusOnlyInPlay) {
  Press(4);
  md::State().lastPlayablePressed = 1;
  Press(7);
  md::State().lastPlayablePressed = -1;
  Press(7);
  EXPECT_EQ(Lines({"ingame: command_activate_ingame_menu()", "abilities: command_activate_specific(1)",
                   "abilities: command_activate()"}),
            MenuLines());
  const struct {
    const char* what;
    void (*hold)(LevelSceneCtrlTest& t, bool on);
  } holds[] = {
      {"menu input locked", [](LevelSceneCtrlTest& t, bool on) { t.Set(t.m_kit->Library(13), "g_tMenuInputLocked", on); }},
      {"overlay", [](LevelSceneCtrlTest& t, bool on) { t.Set(t.m_kit->Library(18), "g_tConsoleUiVisible", on); }},
      {"main menu", [](LevelSceneCtrlTest&, bool on) { md::State().inMainMenu = on; }},
      {"menu entered",
       [](LevelSceneCtrlTest& t, bool on) {
         t.Kit().SendValues(t.m_level, on ? "command_enter_menu(entity)" : "command_exit_menu(entity)", EntityRef(t.m_hero));
       }},
  };
  for (const auto& h : holds) {
    md::Log().clear();
    h.hold(*this, true);
    Press(4);
    Press(7);
    EXPECT_EQ(Lines(), MenuLines()) << h.what;
    h.hold(*this, false);
    Frame();
    Press(4);
    EXPECT_EQ(Lines({"ingame: command_activate_ingame_menu()"}), MenuLines()) << h.what << " released";
  }
}

// Two menus entered and one exited: still in a menu; the second exit
// returns to play. An exit of a menu that never entered changes nothing.
TEST_F(LevelSceneCtrlTest, EveryEnteredMenuMustExit) {
  Entity* a = m_watched[0];
  Entity* b = m_watched[1];
  EXPECT_FALSE(Truth("command_in_ingame_menu:truth"));
  Kit().SendValues(m_level, "command_exit_menu(entity)", EntityRef(a));
  EXPECT_FALSE(Truth("command_in_ingame_menu:truth")) << "nothing to exit in play";
  Kit().SendValues(m_level, "command_enter_menu(entity)", EntityRef(a));
  Kit().SendValues(m_level, "command_enter_menu(entity)", EntityRef(b));
  EXPECT_TRUE(Truth("command_in_ingame_menu:truth"));
  Kit().SendValues(m_level, "command_exit_menu(entity)", EntityRef(a));
  Kit().SendValues(m_level, "command_exit_menu(entity)", EntityRef(m_hero));
  EXPECT_TRUE(Truth("command_in_ingame_menu:truth")) << "b is still open";
  Event(102, m_events);
  Frames(3);
  EXPECT_TRUE(md::State().timeMultipliers.empty()) << "game events wait while a menu is entered";
  Kit().SendValues(m_level, "command_exit_menu(entity)", EntityRef(b));
  EXPECT_FALSE(Truth("command_in_ingame_menu:truth"));
  Frame();
  Press(4);
  EXPECT_EQ(Lines({"ingame: command_activate_ingame_menu()"}), MenuLines()) << "back in play";
}

// A hero's death is game over: time and sound slow linearly to a stop over
// two real seconds, the sound level comes back, then the game-over menu.
// Another character's death ends nothing.
TEST_F(LevelSceneCtrlTest, AHerosDeathSlowsTimeToAStopThenOpensTheGameOverMenu) {
  Entity* thug = m_kit->MakeNode("Node", "thug", m_kit->Scene());
  Event(201, thug);
  Frames(2);
  EXPECT_TRUE(md::State().timeMultipliers.empty());
  md::State().soundMasterVolume = 0.8f;
  Event(201, m_hero);
  EXPECT_TRUE(Truth("command_in_gameover_menu:truth"));
  int frames = 0;
  while (MenuLines().empty() && frames < 400) {
    Frame();
    ++frames;
  }
  const std::vector<float>& multipliers = md::State().timeMultipliers;
  ASSERT_GE(multipliers.size(), 60u);
  EXPECT_NEAR(0.5f, multipliers[59], 1e-4f) << "half way after one real second";
  EXPECT_NEAR(120, static_cast<int>(multipliers.size()), 1);
  EXPECT_EQ(0.0f, multipliers.back());
  for (size_t i = 1; i < multipliers.size(); ++i) EXPECT_LE(multipliers[i], multipliers[i - 1]);
  const std::vector<float>& volumes = md::State().masterVolumes;
  ASSERT_EQ(multipliers.size() + 1, volumes.size());
  EXPECT_NEAR(0.4f, volumes[59], 1e-4f);
  EXPECT_FLOAT_EQ(0.8f, volumes.back()) << "the sound level is back";
  EXPECT_EQ(Lines({"ingame: command_activate_gameover_menu()"}), MenuLines());
  EXPECT_EQ(3, Kit().CountReceived(m_level, "command_game_event(integer,entity,integer,number,entity)"))
      << "the two deaths and the one game over";
}

// The level end: the scene saved complete, the black screen faded in, the
// end movie with the effects off under a pause, then the level-end menu
// after a short fade; after the last level the final cutscene instead.
TEST_F(LevelSceneCtrlTest, TheLevelEndSavesPlaysTheEndMovieAndMovesOn) {
  Entity* scene = Make("SceneScope", "level three");
  Set(scene, "m_iSceneId", 3);
  Entity* movie = Make("MoviePlayerCtrl", "end movie", "MoviePlayer");
  Set(movie, "useRealtime", true);
  Kit().Send(movie, "initialize_local");
  Set(scene, "m_eEndCutsceneMovie", movie);
  md::State().currentScene = scene;
  md::State().blackscreenFadedIn = false;
  Set(m_kit->Library(23), "g_iGameMode", 2);
  Event(101, m_events);
  Frames(3);
  ExpectInOrder(md::Log(), {"master: command_get_current_scene()", "gamestate: command_scene_complete(1,3,true)",
                            "master: command_fade_in_blackscreen()", "master: command_is_blackscreen_faded_in()"});
  EXPECT_EQ(0, Kit().CountReceived(movie, "command_play")) << "the black screen first";
  md::State().blackscreenFadedIn = true;
  Frame();
  EXPECT_EQ(1, Kit().CountReceived(movie, "command_play"));
  EXPECT_FALSE(Get<bool>(m_watched[3], "enabled")) << "the effects are off during the movie";
  int frames = 0;
  while (MenuLines().empty() && frames < 100) {
    Frame();
    ++frames;
  }
  ExpectInOrder(md::Log(), {"master: command_request_pause(level)", "master: command_unrequest_pause(level)",
                            "master: command_set_time_multiplier(1)", "achievements: command_level_completed()",
                            "master: command_is_last_level_loaded()", "ingame: command_activate_levelend_menu()"});
  EXPECT_TRUE(Get<bool>(m_watched[3], "enabled")) << "the effects are on again";
  EXPECT_FALSE(Truth("command_in_gameover_menu:truth"));
  ASSERT_GT(md::State().timeMultipliers.size(), 2u);
  EXPECT_EQ(0.0f, md::State().timeMultipliers.back()) << "the short fade after the movie";
  EXPECT_NEAR(13, static_cast<int>(md::State().timeMultipliers.size()), 1) << "0.2 s at 60 frames a second, after the 1";

  // The last level.
  Entity* last = Make("LevelSceneCtrl", "last");
  Kit().Send(last, "initialize_external");
  md::State().lastLevelLoaded = true;
  md::Log().clear();
  Set(scene, "m_eEndCutsceneMovie", EntityRef());
  Kit().Send(last, "debug_level_end");
  Frames(5);
  ExpectInOrder(md::Log(), {"achievements: command_level_completed()", "achievements: command_game_completed()",
                            "master: command_last_level_complete()"});
  EXPECT_EQ(Lines(), MenuLines()) << "no level-end menu";
}

// A level's end trigger as the written triggers make it: a game-event
// condition on UNDERBOSS_DEFEATED (704) whose game-event action announces
// LEVEL_END (101). The boss's defeat then ends the last level: the scene
// saved complete behind the black screen, the achievements told and the
// final cutscene handed to the master scene control, once however often
// the boss's event comes; another of the boss's events ends nothing. The
// master scene control, the menus and the game state are the doubles.
TEST_F(LevelSceneCtrlTest, TheUnderbossDefeatThroughTheLevelsEndTriggerEndsTheLastLevel) {
  Entity* scene = Make("SceneScope", "level one");
  Set(scene, "m_iSceneId", 1);
  md::State().currentScene = scene;
  md::State().blackscreenFadedIn = true;
  md::State().lastLevelLoaded = true;
  Entity* triggers = Make("Node", "triggers");
  Entity* defeated = Make("TriggerConditionGameEvent", "underboss defeated", "Node", CastToNodeClass(triggers));
  Entity* end = Make("TriggerActionGameEvent", "level end", "Node", CastToNodeClass(defeated));
  Set(defeated, "m_itrueon", 704);
  Set(end, "m_iactioneventtype", 101);
  for (const char* message : {"initialize_local", "initialize_external"}) {
    for (Entity* e : {triggers, defeated, end}) Kit().Send(e, message);
  }
  Frame();
  md::Log().clear();
  const auto levelEnds = [&]() {
    int count = 0;
    for (const std::string& line : md::Log()) count += line == "master: command_last_level_complete()" ? 1 : 0;
    return count;
  };
  // The boss's escape (710) is not its defeat.
  Event(710, m_events);
  Frames(5);
  EXPECT_EQ(0, levelEnds());
  EXPECT_EQ(0, Kit().CountReceived(m_level, "command_game_event(integer,entity,integer,number,entity)"));
  Event(704, m_events);
  Frames(5);
  ExpectInOrder(md::Log(), {"gamestate: command_scene_complete(0,1,true)", "master: command_fade_in_blackscreen()",
                            "achievements: command_level_completed()", "master: command_is_last_level_loaded()",
                            "achievements: command_game_completed()", "master: command_last_level_complete()"});
  EXPECT_EQ(1, levelEnds());
  EXPECT_EQ(Lines(), MenuLines()) << "no level-end menu after the last level";
  Event(704, m_events);
  Frames(5);
  EXPECT_EQ(1, levelEnds()) << "the level ends once";
}

TEST_F(LevelSceneCtrlTest, TheOverrideModelsByCharacterType) {
  Entity* models[4] = {};
  const char* props[] = {"_eModelKRV", "_eModelBRN", "_eModelBRNElectric", "_eModelBRNHead"};
  for (int i = 0; i < 4; ++i) {
    models[i] = m_kit->MakeNode("Node", props[i], m_kit->Scene());
    Set(m_level, props[i], models[i]);
  }
  auto ask = [&](const char* signature, int32_t type) {
    ValueCell cells[3] = {};
    CellTraits<EntityRef>::Write(cells, EntityRef(m_hero));
    SetCellInt(cells + 1, type);
    Kit().Send(m_level, signature, cells);
    return CellTraits<EntityRef>::Read(cells).Get();
  };
  EXPECT_EQ(models[0], ask("command_get_override_model(integer):entity", 0));
  EXPECT_EQ(models[1], ask("command_get_override_model(integer):entity", 1));
  EXPECT_EQ(nullptr, ask("command_get_override_model(integer):entity", 2));
  EXPECT_EQ(nullptr, ask("command_get_override_model(integer):entity", -1));
  EXPECT_EQ(models[2], ask("command_get_electric_model:entity", 0));
  EXPECT_EQ(models[3], ask("command_get_head_model(integer):entity", 0));
  EXPECT_EQ(models[3], ask("command_get_head_model(integer):entity", 7)) << "whatever the type";
}

}  // namespace levelscenectrltest
