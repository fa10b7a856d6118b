// AchievementCtrl (74): id tables, the award gates, the display timer, the
// deed counters in a level progress state, game and level completion and the
// ability awards. The platform's achievement service is a double here (the
// PC's platform node has none: there every award is dropped, as tested
// last); the heroes are test entities with the properties the character
// library reads.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "game/gameflow/achievementctrl_qrx.h"
#include "kernel/scenegraph/input/platformnode.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/datatype.h"
#include "tests/game/gameflow/platformfixture.h"

namespace achievementctrltest {

using Ids = std::vector<int32_t>;
// Platform kinds as the tests pass them to Start and SetPlatformId; the list of service ids built
// by initialize_local depends on them.
const int32_t kPC = 1;
const int32_t kX360 = 2;
const int32_t kPS3 = 3;

// The platform's achievement service.
struct ServiceState {
  // Both service gates start open, so a test closes just the one it is about.
  bool signedIn = true;
  bool initialized = true;
  // The set answers the earned query, while the vector keeps the order of calls and any repeats. A
  // second award of the same id would vanish in the set but show up in the vector.
  std::set<int32_t> earned;
  Ids awarded;
};
// Global because the handlers below have no link to the fixture. Assigning a fresh ServiceState
// forgets earned ids as well as logged awards.
ServiceState g_service;
struct ServiceD : ScriptModule<ServiceD> {};
constexpr ScriptMessage<bool()> kHasAUserSignedIn{"hasausersignedin:truth"};
constexpr ScriptMessage<bool()> kIsAchievementsInitialized{"isachievementsinitialized:truth"};
constexpr ScriptMessage<void(int32_t)> kSetEarned{"setachievementearned(achievementID:integer)"};
constexpr ScriptMessage<bool(int32_t)> kIsEarned{"isachievementearned(achievementID:integer):truth"};
constexpr ScriptMessage<bool()> kShowUI{"showachievementsui:truth"};
struct ServiceRoot : ServiceD::Block<ServiceRoot> {
  void OnSignedIn(ScriptReply<bool> out) { out = g_service.signedIn; }
  void OnInitialized(ScriptReply<bool> out) { out = g_service.initialized; }
  void OnSetEarned(int32_t id) {
    g_service.awarded.push_back(id);
    g_service.earned.insert(id);
  }
  void OnIsEarned(ScriptReply<bool> out, int32_t id) { out = g_service.earned.count(id) > 0; }
  void OnShowUI(ScriptReply<bool> out) { out = true; }
};
Entity* g_service_entity = nullptr;
// Reads the pointer when the value is asked for, so the entity can be set after or before the
// value is registered.
void ServiceValue(BuiltinModule*, ValueCell* out) { SetCellPointer(out, g_service_entity); }

// A hero and its player control, as the character library reads them.
struct HeroD : ScriptModule<HeroD> {};
const HeroD::Property<EntityRef> kHeroPlayerCtrl{"m_ePlayerCtrl:entity", nullptr, nullptr};
struct PlayerD : ScriptModule<PlayerD> {};
const PlayerD::Property<int32_t> kPlayerInputId{"m_iPlayerInputId:integer", "0", nullptr};
const PlayerD::Property<EntityRef> kPlayerRoot{"m_eCharacterRoot:entity", nullptr, nullptr};
const PlayerD::Property<bool> kPlayerInputActive{"m_tIsInputActive:truth", "false", nullptr};
class AchievementCtrlTest : public PlatformRigTest {
protected:
  // The modules must be registered before Make can create their entities. The achievement control
  // is created but not initialised, because its id list depends on the platform kind, which each
  // test picks first.
  void SetUp() override {
    PlatformRigTest::SetUp();
    g_service = ServiceState();
    RegisterScriptModule<ServiceD>(ScriptModuleHeader("AchievementServiceDouble", 624).Base("Node"),
                                   {RootBlock<ServiceRoot>(), On<&ServiceRoot::OnSignedIn>(kHasAUserSignedIn),
                                    On<&ServiceRoot::OnInitialized>(kIsAchievementsInitialized),
                                    On<&ServiceRoot::OnSetEarned>(kSetEarned), On<&ServiceRoot::OnIsEarned>(kIsEarned),
                                    On<&ServiceRoot::OnShowUI>(kShowUI)});
    RegisterScriptModule<HeroD>(ScriptModuleHeader("AchievementHero", 625).Base("Node"), {RootBlock<SharedRoot<HeroD>>()});
    RegisterScriptModule<PlayerD>(ScriptModuleHeader("AchievementPlayer", 626).Base("Node"),
                                  {RootBlock<SharedRoot<PlayerD>>()});
    m_achievements = m_kit->Make("AchievementCtrl", "achievements");
    m_progress = m_kit->Make("LevelProgressState", "levelProgress");
    m_kit->Kit().Send(m_progress, "initialize_local");
    ASSERT_TRUE(m_achievements && m_progress);
  }
  void TearDown() override {
    // The pointer is a global that outlives the fixture; clearing it keeps the next test from
    // being handed an entity of this one.
    g_service_entity = nullptr;
    PlatformRigTest::TearDown();
  }
  // The service double in place of the platform node, and the control
  // initialised on a platform kind.
  void StartWithService(int32_t platform) {
    Start(platform);
    // The double has to exist and stand behind "platform" before the control gets its initialise
    // messages, so that the control meets it from the start.
    g_service_entity = m_kit->Make("AchievementServiceDouble", "service");
    GetBuiltinModule()->AddBuiltinValue(g_entityType, "platform", &ServiceValue, "achievementctrl::service");
    m_kit->Kit().Send(m_achievements, "initialize_local");
    m_kit->Kit().Send(m_achievements, "initialize_external");
    // The deeds are counted in this entity. A test can unlink it again with an empty EntityRef.
    Set(m_achievements, "m_eLevelProgressState", EntityRef(m_progress));
  }
  void Deed(const char* message) { m_kit->Kit().Send(m_achievements, message); }
  // Takes the control's own achievement index, not the service id: on the X360 kind Award(8)
  // reaches the service as 10.
  void Award(int32_t achievement) {
    m_kit->Kit().SendValues(m_achievements, "command_set_achievement_earned(integer)", achievement);
  }
  float Timer() { return Prop<float>(m_achievements, "_nAchievementTimer"); }
  // Copies the script list into a vector so that it can be compared and printed as a whole.
  Ids EngineIds() {
    Ids out;
    const auto list = Prop<ScriptList<int32_t>>(m_achievements, "_iEngineIdList");
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i]);
    return out;
  }
  // Puts a hero into slot playable of the character list, with hero and player control pointing at
  // each other. Calling it again for a slot replaces the hero there, which is how a test changes
  // the input id of a character.
  Entity* Hero(int32_t playable, int32_t inputId) {
    Entity* hero = m_kit->Make("AchievementHero", "hero");
    Entity* player = m_kit->Make("AchievementPlayer", "player");
    Set(hero, "m_ePlayerCtrl", EntityRef(player));
    Set(player, "m_iPlayerInputId", inputId);
    Set(player, "m_eCharacterRoot", EntityRef(hero));
    m_heroes[playable] = hero;
    ScriptFunctionLocal<ScriptList<EntityRef>> heroes;
    // Two slots, so playable must be 0 or 1. The list is rebuilt from m_heroes on each call, which
    // keeps the hero of the other slot in place.
    heroes.Get().Resize(2);
    for (const auto& entry : m_heroes) heroes.Get()[entry.first] = EntityRef(entry.second);
    Set(m_kit->Library(26), "g_ePlayableCharacterList", heroes.Get());
    return hero;
  }

  Entity* m_achievements = nullptr;
  Entity* m_progress = nullptr;
  std::map<int32_t, Entity*> m_heroes;
};

TEST_F(AchievementCtrlTest, EngineIdsFollowThePlatformKind) {
  // The position in ids is the achievement index and the value is the service id. Index 8 becomes
  // 11 on PS3 and 10 on X360; on PC index and id are equal, so the PC tests below can compare
  // indexes directly.
  const struct {
    int32_t platform;
    Ids ids;
  } cases[] = {{kPS3, {0, 1, 2, 3, 4, 5, 6, 7, 11, 8, 9, 10}},
               {kX360, {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15}},
               {kPC, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}};
  for (const auto& c : cases) {
    // Emptied before each pass, so that the ids read back come from this platform kind alone.
    Set(m_achievements, "_iEngineIdList", ScriptFunctionLocal<ScriptList<int32_t>>().Get());
    m_kit->SetPlatformId(c.platform);
    m_kit->Kit().Send(m_achievements, "initialize_local");
    EXPECT_EQ(c.ids, EngineIds()) << c.platform;
  }
  // Initialising also publishes the control in a library global.
  EXPECT_EQ(m_achievements, Prop<EntityRef>(m_kit->Library(23), "g_eAchievementCtrl").Get());
}

// Each gate drops the award without a platform call or a timer change; an
// earned achievement is not awarded again, not even on the timer.
TEST_F(AchievementCtrlTest, AwardsPassEveryGateOnce) {
  // X360 is used because its ids differ from the indexes, which shows that awards go through the
  // id list.
  StartWithService(kX360);
  // One gate is closed at a time with the others open, so each dropped award is down to that gate.
  g_service.signedIn = false;
  Award(8);
  g_service.signedIn = true;
  g_service.initialized = false;
  Award(8);
  g_service.initialized = true;
  RigState().progressOwned = false;
  Award(8);
  RigState().progressOwned = true;
  // The id list has 12 entries, so 12 is one past its last index and -1 one before its first.
  Award(12);
  Award(-1);
  EXPECT_TRUE(g_service.awarded.empty());
  EXPECT_EQ(0.0f, Timer());
  Award(8);
  EXPECT_EQ(Ids{10}, g_service.awarded) << "SHIELD's X360 id";
  EXPECT_EQ(8.0f, Timer());
  Award(8);
  EXPECT_EQ(Ids{10}, g_service.awarded);
  EXPECT_EQ(8.0f, Timer());
  // Cell 0 takes the result and cell 1 carries the argument. Cell 0 starts at zero, so a true
  // answer must have been written by the handler.
  ValueCell cells[2] = {};
  SetCellInt(&cells[1], 8);
  m_kit->Kit().Send(m_achievements, "command_is_achievement_earned(integer):truth", cells);
  EXPECT_TRUE(GetCellTruth(&cells[0]));
  // The timer runs down on real time and stops at 0.
  Frame(0.5f);
  // Read after a first frame, so only the second frame's 0.5 is measured.
  const float before = Timer();
  Frame(0.5f);
  EXPECT_NEAR(before - 0.5f, Timer(), 1e-4f);
  // Twenty frames of 0.5 make 10 seconds, more than is left of the 8, so an exact 0 shows that the
  // timer does not go negative.
  for (int i = 0; i < 20; ++i) Frame(0.5f);
  EXPECT_EQ(0.0f, Timer());
  // The debug button awards _iDebugAchievement (8 by default).
  Set(m_achievements, "_iDebugAchievement", 2);
  Deed("commmand_debug_unlock");
  // Index 2 maps to service id 4; the 10 is still there from the first award.
  EXPECT_EQ((Ids{10, 4}), g_service.awarded);
}

// The deed counters live in the level progress state; a requirement of 0
// awards on the first deed, and without a state the deeds are ignored.
TEST_F(AchievementCtrlTest, DeedsCountInTheLevelProgressState) {
  StartWithService(kPC);
  const struct {
    const char* message;
    const char* requirement;
    const char* counter;
    int32_t achievement;
  } deeds[] = {
      {"command_signed_in_player_has_knocked_over_an_enemy_by_throwing", "m_iNumKnockedDownByThrow",
       "m_iProgressValue1", 9},
      {"command_counter_attack_by_signed_in_player", "m_iNumCounterAttacks", "m_iProgressValue2", 10},
      {"command_finishing_move_by_signed_in_player", "m_iNumFinishingMoves", "m_iProgressValue3", 11},
      {"command_dodge_or_block_by_signed_in_player", "m_iNumDodgesOrBlocks", "m_iProgressValue4", 8},
  };
  for (const auto& d : deeds) {
    SCOPED_TRACE(d.message);
    g_service.awarded.clear();
    // With a requirement of 3, two deeds leave the counter at 2 and award nothing, and the third
    // awards. The fourth still counts, to 4, but brings no second award.
    Set(m_achievements, d.requirement, 3);
    Deed(d.message);
    Deed(d.message);
    EXPECT_EQ(2, Prop<int32_t>(m_progress, d.counter));
    EXPECT_TRUE(g_service.awarded.empty());
    Deed(d.message);
    EXPECT_EQ(Ids{d.achievement}, g_service.awarded);
    Deed(d.message);
    EXPECT_EQ(4, Prop<int32_t>(m_progress, d.counter));
    EXPECT_EQ(Ids{d.achievement}, g_service.awarded) << "already earned";
  }
  // A full reset, because 8 is in the earned set after the loop and would block the award. The
  // counter stands at 4 from the loop and goes back to 0 too.
  g_service = ServiceState();
  Set(m_progress, "m_iProgressValue4", 0);
  Set(m_achievements, "m_iNumDodgesOrBlocks", 0);
  Deed("command_dodge_or_block_by_signed_in_player");
  EXPECT_EQ(Ids{8}, g_service.awarded) << "requirement 0: the first deed";
  // Forgets the award of 8 once more, so that the empty result below comes from the missing state
  // and not from an achievement already earned.
  g_service = ServiceState();
  Set(m_achievements, "m_eLevelProgressState", EntityRef());
  Deed("command_dodge_or_block_by_signed_in_player");
  EXPECT_TRUE(g_service.awarded.empty()) << "no level progress state: ignored";
}

TEST_F(AchievementCtrlTest, CompletionsAwardByGameModeAndUntouchedLevels) {
  StartWithService(kPC);
  const struct {
    int32_t mode;
    Ids awarded;
  } modes[] = {{1, {0}}, {2, {1}}, {3, {2}}, {4, {}}};
  // Modes 1 to 3 award indexes 0 to 2, and mode 4 awards none of these. Each pass starts with
  // nothing earned, so the lists hold the award of one mode.
  for (const auto& m : modes) {
    g_service = ServiceState();
    Set(m_kit->Library(23), "g_iGameMode", m.mode);
    Deed("command_game_completed");
    EXPECT_EQ(m.awarded, g_service.awarded) << m.mode;
  }
  g_service = ServiceState();
  Set(m_achievements, "_tNoDamageTaken", true);
  Deed("command_level_completed");
  EXPECT_EQ(Ids{5}, g_service.awarded);
  // Raised again so that the damage message, and not the completion before it, accounts for the
  // missing award.
  Set(m_achievements, "_tNoDamageTaken", true);
  Deed("command_signed_in_player_received_damage");
  // Without this reset the earned 5 alone would keep the list empty.
  g_service = ServiceState();
  Deed("command_level_completed");
  EXPECT_TRUE(g_service.awarded.empty());
  EXPECT_EQ(0, Prop<int32_t>(m_achievements, "_iLastSceneCompleted")) << "no loaded scene";
}

// THIEF and DETECTIVE need all 25 abilities of the signed-in player's hero.
TEST_F(AchievementCtrlTest, AllAbilitiesOfTheSignedInHero) {
  StartWithService(kPC);
  Hero(0, 0);
  Hero(1, 1);
  // Unlocks are pairs of character slot and ability number. Abilities run from 1 to 25, so this
  // loop stops one short.
  for (int32_t a = 1; a <= 24; ++a) RigState().unlocked.insert({0, a});
  Deed("command_ability_unlocked");
  EXPECT_TRUE(g_service.awarded.empty());
  RigState().unlocked.insert({0, 25});
  Deed("command_ability_unlocked");
  EXPECT_EQ(Ids{3}, g_service.awarded) << "THIEF: Korvane is the signed-in hero";
  // Slot 1 now has the full set, but its player has input id 1, and the signed-in player is the
  // one with input id 0.
  for (int32_t a = 1; a <= 25; ++a) RigState().unlocked.insert({1, a});
  Deed("command_ability_unlocked");
  EXPECT_EQ(Ids{3}, g_service.awarded) << "Brannock is not the signed-in hero";
  // Replaces the hero in slot 1 by one with input id 0; its unlocks are kept by slot and now
  // count. Index 3 is already earned, so only 4 is added.
  Hero(1, 0);
  Deed("command_ability_unlocked");
  EXPECT_EQ((Ids{3, 4}), g_service.awarded);
}

TEST_F(AchievementCtrlTest, GameEventsAreHeardInOrder) {
  StartWithService(kPC);
  // Listener calls pile up over the test, while TakeJournal hands out its entries once; hence the
  // full list but the single journal entry after deinitialize.
  EXPECT_EQ((std::vector<std::string>{"register 4", "register 5", "register 2"}), gameflowdoubles::State().listenerCalls);
  EXPECT_EQ(std::vector<std::string>{"register"}, TakeJournal());
  m_kit->Kit().Send(m_achievements, "deinitialize");
  EXPECT_EQ((std::vector<std::string>{"register 4", "register 5", "register 2", "unregister 4", "unregister 5",
                                      "unregister 2"}),
            gameflowdoubles::State().listenerCalls);
  EXPECT_EQ(std::vector<std::string>{"unregister"}, TakeJournal());
}

// The play clock is the game-state control's _nPlayClock; kills exactly the
// window apart stay in it, a clock equal to the limit earns no TURBO.
TEST_F(AchievementCtrlTest, KillWindowAndPlayClock) {
  StartWithService(kPC);
  Set(m_achievements, "m_nWithinTime", 2.0f);
  Set(m_achievements, "m_iNumEnemiesToKill", 3);
  // Three kills are needed within 2.0. Clocks 10, 11 and 12.5 span 2.5 and miss; 10, 11 and 12
  // span exactly 2.0 and earn index 7.
  const struct {
    float third;
    Ids awarded;
  } windows[] = {{12.5f, {}}, {12.0f, {7}}};
  for (const auto& w : windows) {
    g_service = ServiceState();
    // Kills of the previous pass would otherwise still be in the list and could count towards this
    // one.
    Set(m_achievements, "_nKillTimestampList", ScriptFunctionLocal<ScriptList<float>>().Get());
    for (float clock : {10.0f, 11.0f, w.third}) {
      // The clock is set by hand and no frame runs in between, so the spans are exact.
      Set(m_gameState, "_nPlayClock", clock);
      Deed("command_enemy_killed_by_signed_in_player");
    }
    EXPECT_EQ(w.awarded, g_service.awarded) << w.third;
  }
  EXPECT_EQ(3, Prop<ScriptList<float>>(m_achievements, "_nKillTimestampList").Size());
  // Modes 1 to 3 bring an award of their own on completion; in mode 4 the clock award, index 6,
  // stands alone.
  Set(m_kit->Library(23), "g_iGameMode", 4);
  Set(m_achievements, "m_nTimeToCompleteGame", 100.0f);
  const struct {
    float clock;
    Ids awarded;
  } turbo[] = {{100.0f, {}}, {99.5f, {6}}};
  for (const auto& t : turbo) {
    g_service = ServiceState();
    Set(m_gameState, "_nPlayClock", t.clock);
    Deed("command_game_completed");
    EXPECT_EQ(t.awarded, g_service.awarded) << t.clock;
  }
  // A restore disqualifies the run and empties the window; a restart without
  // a loaded scene leaves the clock alone.
  Set(m_achievements, "_tNoDamageTaken", true);
  m_kit->Kit().SendValues(m_achievements, "command_game_event(integer,entity,integer,number,entity)", 5, EntityRef(),
                          0, 0.0f, EntityRef());
  // Event 5 is the restore. 9999 lies far above the limit of 100 set here, so finishing the run
  // can no longer beat it.
  EXPECT_EQ(9999.0f, Prop<float>(m_gameState, "_nPlayClock"));
  EXPECT_FALSE(Prop<bool>(m_achievements, "_tNoDamageTaken"));
  EXPECT_EQ(0, Prop<ScriptList<float>>(m_achievements, "_nKillTimestampList").Size());
  Set(m_gameState, "_nPlayClock", 42.0f);
  // Set to a value other than 0, so that the 0 read below must come from the restart, event 4.
  Set(m_achievements, "_iLastSceneCompleted", 7);
  m_kit->Kit().SendValues(m_achievements, "command_game_event(integer,entity,integer,number,entity)", 4, EntityRef(),
                          0, 0.0f, EntityRef());
  EXPECT_EQ(42.0f, Prop<float>(m_gameState, "_nPlayClock"));
  EXPECT_TRUE(Prop<bool>(m_achievements, "_tNoDamageTaken"));
  EXPECT_EQ(0, Prop<int32_t>(m_achievements, "_iLastSceneCompleted"));
}

// The clock runs on the game clock while the signed-in hero's input is on.
TEST_F(AchievementCtrlTest, PlayClockRunsOnlyWhileTheHeroHasInput) {
  StartWithService(kPC);
  Entity* hero = Hero(0, 0);
  Entity* player = Prop<EntityRef>(hero, "m_ePlayerCtrl").Get();
  Entity* manager = m_kit->Make("PlayerManager", "manager");
  // The player control is made reachable through the manager's list and the library's manager
  // reference, besides the hero's own link to it.
  ScriptFunctionLocal<ScriptList<EntityRef>> controls;
  controls.Get().PushBack(EntityRef(player));
  Set(manager, "m_ePlayerCtrlList", controls.Get());
  Set(m_kit->Library(16), "m_ePlayerManager", EntityRef(manager));
  Set(m_gameState, "_nPlayClock", 0.0f);
  // Input is off by default in the player double, so the clock must stay at exactly 0 over these
  // frames.
  for (int i = 0; i < 3; ++i) Frame(0.25f);
  EXPECT_EQ(0.0f, Prop<float>(m_gameState, "_nPlayClock")) << "input off";
  Set(player, "m_tIsInputActive", true);
  Frame(0.25f);
  // Taken one frame after the input goes on, so the measure covers just the next two frames, 2 x
  // 0.25 = 0.5.
  const float start = Prop<float>(m_gameState, "_nPlayClock");
  Frame(0.25f);
  Frame(0.25f);
  EXPECT_NEAR(start + 0.5f, Prop<float>(m_gameState, "_nPlayClock"), 1e-5f);
  // A multiplier of 0 stops game time while frames go on. The award timer, in contrast, runs on
  // real time.
  m_kit->SetTimeMultiplier(0.0f);
  Frame(0.25f);
  Frame(0.25f);
  EXPECT_NEAR(start + 0.5f, Prop<float>(m_gameState, "_nPlayClock"), 1e-5f) << "the game clock stands still";
}

// The PC's platform node has no achievement service: nothing is awarded.
TEST_F(AchievementCtrlTest, WithoutAnAchievementServiceNothingIsAwarded) {
  // Start instead of StartWithService leaves the platform value as the fixture provides it,
  // without the double.
  Start(kPC);
  m_kit->Kit().Send(m_achievements, "initialize_local");
  Award(3);
  EXPECT_EQ(0.0f, Timer());
  // Starts non-zero, so a false answer has to be written by the handler and cannot be left over.
  ValueCell cell = 1;
  m_kit->Kit().Send(m_achievements, "command_show_achievement_ui:truth", &cell);
  EXPECT_FALSE(GetCellTruth(&cell));
}

}  // namespace achievementctrltest
