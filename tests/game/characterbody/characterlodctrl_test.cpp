// CharacterLodCtrl (163): its registration, the queues served one change a
// frame (removals first), the levels by rank in distance to the nearest
// player every frame, the game events and deletion.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/characterbody/characterlodctrl_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/writtenai.h"
#include "tests/support/gamedoubles.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/registrationcheck.h"

namespace characterlodctrltest {

using namespace characterrootdoubles;
using Lines = std::vector<std::string>;

// An enemy's character root: it keeps the last level it was sent and logs
// each one.
struct EnemyD : ScriptModule<EnemyD> {};
// The default -1 is none of the levels 0, 1 and 2 that the tests look for, so an enemy that was
// sent nothing can be told from one that was sent a level.
const EnemyD::Property<int32_t> kLevel{"enemyDoubleLevel:integer", "-1", nullptr};
// Counts messages rather than changes of level, so a test can tell the same level sent again from
// no message at all.
const EnemyD::Property<int32_t> kLevels{"enemyDoubleLevels:integer", "0", nullptr};
struct EnemyRoot : EnemyD::Block<EnemyRoot> {
  void OnSetLodLevel(int32_t level) {
    Property(kLevel) = level;
    Property(kLevels) = Property(kLevels) + 1;
    // Only level 0 goes to the log. Levels 1 and 2 arrive again every frame, and logging them
    // would break the tests that compare the whole log with a single removal or with nothing.
    if (level == 0) Log().push_back(std::string(Self()->GetName()) + ": lod 0");
  }
};
// The PivotNode base gives the double the worldPos that Enemy() sets. SetUp puts this function in
// slot 246, after which Make() finds the script by the name "EnemyDouble".
Script* RegisterEnemy(int index) {
  return RegisterScriptModule<EnemyD>(ScriptModuleHeader("EnemyDouble", index).Base("PivotNode"), {
      RootBlock<EnemyRoot>(), On<&EnemyRoot::OnSetLodLevel>(characterroot::kSetLodLevel)});
}

// Runs the controller against logging doubles. A test queues enemies with Send(), lets Frame()
// serve the queues, then reads the controller's own lists through Managed(), Size() and
// Distances(), and what the enemies received through Level() and Log().
class CharacterLodCtrlTest : public ::testing::Test {
protected:
  // The modules are chosen before Start(). The event controller is made before the controller
  // under test is initialized, because the four subscriptions are sent to it.
  void SetUp() override {
    ClearAll();
    m_kit.reset(new GameModuleKit());
    UseDoubles(*m_kit);
    UseWrittenAI(*m_kit);
    m_kit->UseWrittenModule(163);
    m_kit->UseWrittenModule(311);
    m_kit->OverrideModule(246, &RegisterEnemy);
    ASSERT_TRUE(m_kit->Start());
    m_events = m_kit->MakeGameEventCtrl("events");
    m_lod = Make("CharacterLodCtrl", "lod");
    Kit().Send(m_lod, "initialize_local");
    Kit().Send(m_lod, "initialize_external");
    // The subscriptions are kept aside before the log is cleared, so the registration test can
    // still check them while the other tests begin with an empty log.
    m_subscriptions = Log();
    ClearAll();
    Frame();  // StateActive's first pass
  }
  void TearDown() override { m_kit.reset(); }
  ScriptKit& Kit() { return m_kit->Kit(); }
  Entity* Make(const char* script, const char* name, const char* base = "Node") {
    return m_kit->Make(script, name, base, m_kit->Scene());
  }
  // Only creates and places the node. The controller doesn't know the enemy until the test sends
  // kRegisterEnemy and a frame has served it.
  Entity* Enemy(const std::string& name, float x) {
    Entity* e = Make("EnemyDouble", name.c_str(), "PivotNode");
    Kit().SetPropertyValue(e, "worldPos", Vector(x, 0.0f, 0.0f));
    return e;
  }
  // A player control whose character stands at x, announced by event 300.
  Entity* Player(const std::string& name, float x) {
    Entity* character = m_kit->MakeNode("PivotNode", (name + "Character").c_str(), m_kit->Scene());
    Kit().SetPropertyValue(character, "worldPos", Vector(x, 0.0f, 0.0f));
    Entity* control = Make("PlayerCtrl", name.c_str());
    // The character is set before event 300 goes out, because the event carries only the control
    // as its sender and the character can be reached only through it.
    Kit().SetPropertyValue(control, "m_eCharacterRoot", EntityRef(character));
    Event(300, control);
    return control;
  }
  // The tests vary only the id and the sender; the remaining arguments are fixed at zero or no
  // entity. Event 2 is sent without a sender, 300 and 301 with the player control.
  void Event(int32_t id, Entity* sender = nullptr) {
    Kit().SendValues(m_lod, "command_game_event(integer,entity,integer,number,entity)", id, EntityRef(sender), 0, 0.0f,
                     EntityRef());
  }
  // One helper serves the register, unregister, spawn and delete messages, since all of them take
  // a single entity.
  void Send(const ScriptMessage<void(EntityRef)>& message, Entity* enemy) {
    Kit().SendValues(m_lod, message.GetSignature(), EntityRef(enemy));
  }
  // As the controller serves one queue entry a frame, count is also the number of queued changes a
  // test allows to go through.
  void Frame(int count = 1) { m_kit->StepFrames(count, 1.0f / 30.0f); }
  // Keeps the order of the script list, so comparing the result with an expected vector checks the
  // registration order as well as the members.
  std::vector<Entity*> Managed() {
    const ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(m_lod, "_eEnemyCharacterList");
    std::vector<Entity*> out;
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(static_cast<EntityRef>(list[i]).Get());
    return out;
  }
  int32_t Size(const char* name) { return Kit().Property<ScriptList<EntityRef>>(m_lod, name).Size(); }
  // The distance list is registered by its table id, which no name hashes to.
  int32_t Distances() { return NamedPropertyRef<ScriptList<float>>(m_lod, 0x5DF0B58Du, true).Get().Size(); }
  int32_t Level(Entity* e) { return Kit().Property<int32_t>(e, "enemyDoubleLevel"); }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_events = nullptr;
  Entity* m_lod = nullptr;
  Lines m_subscriptions;
};

// Expected registration of module 163, compared by CheckRegisteredModule(163). The id at the end
// of the _nEnemyDistanceSqrList row is the one Distances() uses to find that list.
REGISTRATION_TABLE(163) {
  const ExpectedType type = {"CharacterLodCtrl", 163, "Node", nullptr, false, false};
  const std::vector<ExpectedProperty> properties = {
      {"tUseCharacterInFieldOfView", "truth", "false", "control=truth|caption=CharacterInFieldOfView|category=LODenablers", 3},
      {"tUseCharacterWithinDist", "truth", "false", "control=truth|caption=CharacterWithinDist|category=LODenablers", 3},
      {"tUseCharacterLineOfSight", "truth", "false", "control=truth|caption=CharacterLineOfSight|category=LODenablers", 3},
      {"nWithinDist", "number", "30.000000", "control=slider|min=0.0|max=100.0", 3, 0x52BD9E35u},
      {"nFieldOfViewAngle", "number", "60.000000", "control=string", 3, 0x412061F2u},
      {"_iMaxEnemyCount", "integer", "18", "control=string", 3},
      {"_eEnemySpawnList", "list(Entity)", nullptr, nullptr, 3},
      {"_eEnemyCharacterList", "list(Entity)", nullptr, nullptr, 3},
      {"_nEnemyDistanceSqrList", "list(number)", nullptr, nullptr, 3, 0x5DF0B58Du},
      {"_ePlayerCharacterList", "list(Entity)", nullptr, nullptr, 3},
      {"_eIncommingList", "list(Entity)", nullptr, nullptr, 3},
      {"_eOutgoingList", "list(Entity)", nullptr, nullptr, 3},
      {"_eReferenceNode", "Entity", nullptr, "control=entityref", 3, 0x45045810u},
      {"_tShowDebug", "truth", nullptr, "control=truth", 3},
  };
  // The position of a row is its member index, repeated in the trailing comments.
  // CharacterLodSelectionTest calls members 7 to 10 by these numbers, so a row inserted before
  // them means changing its constants too.
  return {type, properties, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 163},  // 0
              {"command_register_enemy_spawn(entity)", EXPECT_HANDLER, 3, {"eSpawn:Entity"}, 0, 0xe201d841u, 163},  // 1
              {"command_register_enemy(entity)", EXPECT_HANDLER, 3, {"eEnemyChar:Entity"}, 0, 0xf4218c2fu, 163},  // 2
              {"command_unregister_enemy(entity)", EXPECT_HANDLER, 3, {"eEnemyChar:Entity"}, 0, 0x7affb503u, 163},  // 3
              {"command_delete(entity)", EXPECT_HANDLER, 3, {"eEnemyChar:Entity"}, 0, 0xbbba97b2u, 163},  // 4
              {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3, {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0, 0xeee497d4u, 163},  // 5
              {"StateActive", EXPECT_STATE, 1, {"eoutgoing:Entity", "i:integer", "eincomming:Entity", "i:integer", "i:integer", "nmindistsqr:number", "j:integer", "ndistsqr:number", "sortedindex:list(integer)", "tinserted:truth", "isorted:integer", "nsorteddist:number", "iactivecount:integer", "inotactivecount:integer", "eenemy:Entity"}, -1, 0, 163},  // 6
              {"DoEnableCharacter", EXPECT_FUNCTION, 1, {"eEnemy:Entity", "ePlayer:Entity", "<return>:truth"}, -1, 0, 163},  // 7
              {"CharacterWithinDist", EXPECT_FUNCTION, 1, {"eEnemy:Entity", "ePlayer:Entity", "<return>:truth"}, -1, 0, 163},  // 8
              {"CharacterWithInFieldOfView", EXPECT_FUNCTION, 1, {"eEnemy:Entity", "ePlayer:Entity", "<return>:truth"}, -1, 0, 163},  // 9
              {"CharacterLineOfSight", EXPECT_FUNCTION, 1, {"eEnemy:Entity", "ePlayer:Entity", "<return>:truth"}, -1, 0, 163},  // 10
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 163},  // 11
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu, 163},  // 12
          }};
}

TEST_F(CharacterLodCtrlTest, RegistersItsPropertiesAndListensForFourEvents) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(163));
  // Beyond its properties, the controller has to publish itself in library 26, where this global
  // must hold the very entity made in SetUp.
  EXPECT_EQ(Kit().Property<EntityRef>(m_kit->Library(26), "g_eCharacterLodCtrl").Get(), m_lod);
  EXPECT_EQ((Lines{"events: command_register_gameevent_listener(1,lod)", "events: command_register_gameevent_listener(2,lod)",
                   "events: command_register_gameevent_listener(300,lod)",
                   "events: command_register_gameevent_listener(301,lod)"}),
            m_subscriptions);
}

// One change a frame, removals first; a second registration is kept once.
TEST_F(CharacterLodCtrlTest, TheQueuesAreServedOneChangeAFrameRemovalsFirst) {
  Entity* a = Enemy("a", 1.0f);
  Entity* b = Enemy("b", 2.0f);
  Send(characterlodctrl::kRegisterEnemy, a);
  Send(characterlodctrl::kRegisterEnemy, b);
  Send(characterlodctrl::kRegisterEnemy, a);
  Frame();
  EXPECT_EQ(std::vector<Entity*>({a}), Managed());
  // Two frames, one for b and one for the repeated registration of a, should that still be
  // waiting. Either way the list must end as a, b.
  Frame(2);
  EXPECT_EQ(std::vector<Entity*>({a, b}), Managed());
  // The distance list runs parallel to the managed list, so its size has to match the number of
  // managed enemies.
  EXPECT_EQ(2, Distances());
  // Both queues hold an entry: the removal goes first.
  Entity* c = Enemy("c", 3.0f);
  Send(characterlodctrl::kRegisterEnemy, c);
  Send(characterlodctrl::kUnregisterEnemy, a);
  Frame();
  EXPECT_EQ(std::vector<Entity*>({b}), Managed());
  // Being taken out of management sends the enemy a final level 0. The log check that follows
  // shows that it came once and that no other enemy got one.
  EXPECT_EQ(0, Level(a));
  EXPECT_EQ(Lines({"a: lod 0"}), Log());
  Frame();
  EXPECT_EQ(std::vector<Entity*>({b, c}), Managed());
  // An unregistration served before its registration finds nothing; the
  // registration then adds the enemy (kept as it is).
  Entity* d = Enemy("d", 4.0f);
  Send(characterlodctrl::kUnregisterEnemy, d);
  Send(characterlodctrl::kRegisterEnemy, d);
  Frame(2);
  EXPECT_EQ(std::vector<Entity*>({b, c, d}), Managed());
  // The log still holds only the line for a: an unregistration that finds no managed enemy sends
  // no level 0.
  EXPECT_EQ(Lines({"a: lod 0"}), Log());
}

// The nearest 18 get level 2 and the rest 1, every frame; equal distances
// keep registration order.
TEST_F(CharacterLodCtrlTest, TheNearestEighteenAreActive) {
  Player("player", 0.0f);
  std::vector<Entity*> enemies;
  // Registered from far to near: x 20 .. 2, the last two both at 2.
  for (int k = 0; k < 20; ++k) {
    // For k = 0 the enemy stands at 20, for k = 17 at 3 and for k = 18 at 2; k = 19 would give 1
    // and is moved to 2 to make the tie. With the player at 0, x is also the distance.
    const float x = k == 19 ? 2.0f : static_cast<float>(20 - k);
    enemies.push_back(Enemy("e" + std::to_string(k), x));
    Send(characterlodctrl::kRegisterEnemy, enemies.back());
  }
  // Twenty registrations at one a frame need twenty frames before all are managed.
  Frame(20);
  ASSERT_EQ(20u, Managed().size());
  // x 20 and 19 are the two farthest.
  EXPECT_EQ(1, Level(enemies[0]));
  EXPECT_EQ(1, Level(enemies[1]));
  for (int k = 2; k < 20; ++k) EXPECT_EQ(2, Level(enemies[static_cast<size_t>(k)])) << k;
  const int32_t before = Kit().Property<int32_t>(enemies[5], "enemyDoubleLevels");
  Frame(3);
  // Exactly three more messages in three frames, although the level stayed at 2: it is sent again
  // each frame, not just when it changes.
  EXPECT_EQ(before + 3, Kit().Property<int32_t>(enemies[5], "enemyDoubleLevels"));
  // One active place left for two at the same distance: the first registered
  // of them keeps it.
  Kit().SetPropertyValue(m_lod, "_iMaxEnemyCount", 2);
  // The limit is read anew while running, so the next frame applies it without registering anyone
  // again. With two places, both enemies at distance 2 fit.
  Frame();
  EXPECT_EQ(2, Level(enemies[18]));
  EXPECT_EQ(2, Level(enemies[19]));
  Kit().SetPropertyValue(m_lod, "_iMaxEnemyCount", 1);
  Frame();
  EXPECT_EQ(2, Level(enemies[18]));
  EXPECT_EQ(1, Level(enemies[19]));
  // A nearer player reorders them.
  Player("second", 18.9f);
  Frame();
  EXPECT_EQ(2, Level(enemies[1]));  // x 19, a tenth of a metre from the second player
  // The nearest player counts for each enemy. Enemy 18 is still 2 from the first player, but enemy
  // 1 is now 0.1 from the second, so the single active place goes to enemy 1.
  EXPECT_EQ(1, Level(enemies[18]));
}

// Event 2 empties every list; 301 forgets the player of that control.
TEST_F(CharacterLodCtrlTest, SceneDeactivationEmptiesTheLists) {
  Entity* control = Player("player", 0.0f);
  Entity* a = Enemy("a", 1.0f);
  Send(characterlodctrl::kRegisterEnemySpawn, a);
  Send(characterlodctrl::kRegisterEnemy, a);
  Frame();
  Send(characterlodctrl::kRegisterEnemy, a);
  // No frame runs between these two messages and event 2, so whatever they queued is still waiting
  // when the lists are emptied.
  Send(characterlodctrl::kUnregisterEnemy, a);
  EXPECT_EQ(1, Size("_ePlayerCharacterList"));
  Event(301, control);
  EXPECT_EQ(0, Size("_ePlayerCharacterList"));
  // Event 301 has just emptied the player list. Without a new player the check after event 2 would
  // pass for that list even if the event left it alone.
  Player("player2", 0.0f);
  Event(2);
  for (const char* list : {"_eEnemySpawnList", "_eEnemyCharacterList", "_ePlayerCharacterList", "_eIncommingList",
                           "_eOutgoingList"}) {
    EXPECT_EQ(0, Size(list)) << list;
  }
  EXPECT_EQ(0, Distances());
  Frame(2);  // still running, with nothing to do
  EXPECT_EQ(0, Size("_eEnemyCharacterList"));
}

// A deleted enemy leaves the managed list with its distance, the outgoing
// queue without a level 0, and the incoming queue too, so nothing is sent
// to it afterwards.
TEST_F(CharacterLodCtrlTest, ADeletedEnemyLeavesEveryList) {
  Player("player", 0.0f);
  Entity* a = Enemy("a", 1.0f);
  Entity* b = Enemy("b", 2.0f);
  Send(characterlodctrl::kRegisterEnemy, a);
  Send(characterlodctrl::kRegisterEnemy, b);
  Frame(2);
  Send(characterlodctrl::kUnregisterEnemy, a);
  Send(characterlodctrl::kDelete, a);
  // Checked without a frame in between: deletion acts at once, unlike registration and
  // unregistration, which wait in their queues.
  EXPECT_EQ(std::vector<Entity*>({b}), Managed());
  EXPECT_EQ(1, Distances());
  EXPECT_EQ(0, Size("_eOutgoingList"));
  Entity* c = Enemy("c", 3.0f);
  Send(characterlodctrl::kRegisterEnemy, c);
  Send(characterlodctrl::kDelete, c);
  EXPECT_EQ(0, Size("_eIncommingList"));
  // Compares the count of messages, not the level, so that even a repeated level sent to c after
  // its deletion would show.
  const int32_t levels = Kit().Property<int32_t>(c, "enemyDoubleLevels");
  Frame(3);
  EXPECT_EQ(levels, Kit().Property<int32_t>(c, "enemyDoubleLevels"));
  EXPECT_EQ(std::vector<Entity*>({b}), Managed());
  // An empty log proves that the unregistration queued for a was dropped by the deletion; had it
  // been served, a would have logged its level 0.
  EXPECT_EQ(Lines(), Log());
}


// The selection tests (members 7-10) on the engine's physics: distance,
// field of view about the player's facing, line of sight through the world
// that only character capsules do not block, and their combination.
class CharacterLodSelectionTest : public ::testing::Test {
protected:
  // No initialize messages are sent here, as the tests call the members directly. The player is a
  // real CharacterRoot because the field of view follows its m_nFaceHeading, while the enemy needs
  // only a position.
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseWorldLibDouble();
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    ASSERT_TRUE(m_kit->Start());
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    Kit().SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", EntityRef(m_physics->World()));
    m_lod = m_kit->Make("CharacterLodCtrl", "lod");
    m_player = m_kit->Make("CharacterRoot", "player", "PivotNode");
    Kit().SetPropertyValue(m_player, "worldPos", Vector(0, 0, 0));
    m_enemy = m_kit->MakeNode("PivotNode", "enemy", nullptr);
  }
  // The physics scene was built on the kit, so it is released first.
  void TearDown() override {
    m_physics.reset();
    m_kit.reset();
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  void EnemyAt(const Vector& at) { Kit().SetPropertyValue(m_enemy, "worldPos", at); }
  // The argument order is enemy, then player, as in the parameter lists of members 7 to 10.
  // Swapped, the facing would be looked for on the enemy, a plain pivot node.
  bool Ask(int member) { return CallScriptMember<bool>(m_lod, member, EntityRef(m_enemy), EntityRef(m_player)); }

  static const int kDoEnable = 7;
  static const int kWithinDist = 8;
  static const int kInFieldOfView = 9;
  static const int kLineOfSight = 10;
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_lod = nullptr;
  Entity* m_player = nullptr;
  Entity* m_enemy = nullptr;
};

TEST_F(CharacterLodSelectionTest, DistanceAndFieldOfViewAreStrictAndInclusive) {
  struct Row {
    Vector at;
    bool within;
    bool inView;
  };
  const float kDeg = 3.14159265f / 180.0f;
  // Within 30 m strictly; within 60 degrees of the facing (heading 0: +z) inclusively.
  const Row kRows[] = {
      {Vector(0, 0, 29.9f), true, true},
      {Vector(0, 0, 30.0f), false, true},
      {Vector(10.0f * std::sin(59.0f * kDeg), 0, 10.0f * std::cos(59.0f * kDeg)), true, true},
      {Vector(10.0f * std::sin(61.0f * kDeg), 0, 10.0f * std::cos(61.0f * kDeg)), true, false},
      {Vector(-10.0f * std::sin(59.0f * kDeg), 0, 10.0f * std::cos(59.0f * kDeg)), true, true},
      {Vector(0, 0, -5), true, false},
      {Vector(0, 0, 0), true, false},  // no direction: 90 degrees
  };
  for (const Row& row : kRows) {
    EnemyAt(row.at);
    EXPECT_EQ(row.within, Ask(kWithinDist)) << row.at.x << "," << row.at.z;
    EXPECT_EQ(row.inView, Ask(kInFieldOfView)) << row.at.x << "," << row.at.z;
  }
  // The facing turns the field: heading pi/2 looks along +x.
  Kit().SetPropertyValue(m_player, "m_nFaceHeading", 3.14159265f / 2.0f);
  EnemyAt(Vector(10, 0, 0));
  EXPECT_TRUE(Ask(kInFieldOfView));
  // With the heading at pi/2, +z lies 90 degrees off the facing, outside the 60 allowed, though it
  // was straight ahead at heading 0.
  EnemyAt(Vector(0, 0, 10));
  EXPECT_FALSE(Ask(kInFieldOfView));
}

TEST_F(CharacterLodSelectionTest, OnlyCharacterCapsulesLeaveTheSightFree) {
  EnemyAt(Vector(0, 0, 10));
  EXPECT_TRUE(Ask(kLineOfSight)) << "nothing between";
  m_physics->Capsule("CharacterPhysics", "MovementPhysics", nullptr, Vector(0, 1, 5), 4, 1);
  m_physics->Step(1.0f / 60.0f);
  EXPECT_TRUE(Ask(kLineOfSight)) << "a character capsule between";
  // The capsule at z 5 stays in place, so the only thing that can turn the answer to false is this
  // box at z 7, between the player at 0 and the enemy at 10.
  m_physics->Box(Vector(0, 1, 7), Vector(2, 2, 0.2f));
  m_physics->Step(1.0f / 60.0f);
  EXPECT_FALSE(Ask(kLineOfSight)) << "a wall between";
  EnemyAt(Vector(0, 0, -10));
  EXPECT_TRUE(Ask(kLineOfSight)) << "the wall is behind";
}

TEST_F(CharacterLodSelectionTest, EnablingAsksOnlyTheSwitchedTestsInOrder) {
  m_physics->Box(Vector(0, 1, 7), Vector(2, 2, 0.2f));
  m_physics->Step(1.0f / 60.0f);
  struct Row {
    bool dist, view, sight;
    Vector at;
    bool enabled;
  };
  // The enemy at (3, 0, 4) passes all three tests: it is 5 m away, about 37 degrees off the facing
  // (the tangent is 3/4), and at z 4 it stands nearer than the wall at z 7. The one at (0, 0, 10)
  // passes the first two and fails only on sight.
  const Row kRows[] = {
      {false, false, false, Vector(0, 0, 100), true},  // nothing switched on
      {true, false, false, Vector(0, 0, 100), false},
      {true, false, false, Vector(0, 0, 10), true},
      {true, true, false, Vector(0, 0, -10), false},
      {true, true, true, Vector(0, 0, 10), false},    // behind the wall
      {true, true, true, Vector(3, 0, 4), true},      // beside it
      {false, false, true, Vector(0, 0, 10), false},
  };
  for (const Row& row : kRows) {
    // All three switches are written for every row, because the same controller is used throughout
    // and would otherwise keep those of the row before.
    Kit().SetPropertyValue(m_lod, "tUseCharacterWithinDist", row.dist);
    Kit().SetPropertyValue(m_lod, "tUseCharacterInFieldOfView", row.view);
    Kit().SetPropertyValue(m_lod, "tUseCharacterLineOfSight", row.sight);
    EnemyAt(row.at);
    EXPECT_EQ(row.enabled, Ask(kDoEnable)) << row.dist << row.view << row.sight << " at " << row.at.x << "," << row.at.z;
  }
}

}  // namespace characterlodctrltest
