// CharacterSpawner (174): its registration, the slots it finds, spawning
// real CharacterRoots into them under its CharacterGroup, the spawn limit,
// and the bodies cleanup against real cameras: a body's visual is a pivot
// node with a box, seen or not by the scene's game camera and additional
// camera 1, which both look down +z (horizontal field 86 degrees, vertical
// 70, far 1000).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/characters/characterspawner_qrx.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/writtenai.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace characterspawnertest {

using namespace characterrootdoubles;
using Lines = std::vector<std::string>;

const ExpectedType kSpawnerType = {"CharacterSpawner", 174, "Folder", nullptr, false, false};

std::vector<ExpectedProperty> SpawnerProperties() {
  const char* const kDebug = "control=static|caption=Debug Info|category=Runtime Functionality";
  return {
      {"_echaracterrootlist", "list(Entity)", nullptr, nullptr, 1},
      {"_deadenemieslist", "list(DeadEnemiesStruct)", nullptr, nullptr, 1},
      {"_vcharacterstartposlist", "list(vector)", nullptr, nullptr, 1},
      {"_qcharacterstartorient", "list(quaternion)", nullptr, nullptr, 1},
      {"_sdebuginfo", "string", "none", kDebug, 1},
      {"_sdebuginfo2", "string", "none", kDebug, 1},
      {"_tactivatepausebutton", "truth", nullptr,
       "control=button|caption=Activate/Pause Spawn|name=Play/Pause|msg=command_activate_pause|category=Runtime Functionality", 1},
      {"_tactive", "truth", "false", "control=truth|caption=Activate from start|category=Setup", 1},
      {"_imaxnumofspawn", "integer", "50", "control=string|caption=Max num of spawn|category=Setup", 1},
      {"_inumspawned", "integer", "0", nullptr, 1},
      {"_imaxnumofdeadvisible", "integer", "30", "control=string|caption=Max num of dead visible|category=Setup", 1},
      {"_echaractergroup", "Entity", nullptr, nullptr, 1},
      {"_ecombatzonetrigger", "Entity", nullptr, nullptr, 1},
      {"_eenteringzonecondition", "Entity", nullptr, nullptr, 1},
      {"_eleavezonecondition", "Entity", nullptr, nullptr, 1},
  };
}

std::vector<ExpectedMember> SpawnerMembers() {
  return {
      {"_root", EXPECT_ROOT, 3,
       {"i:integer", "etemplist:list(DeadEnemiesStruct)", "i:integer", "e:Entity", "s:string", "iactive:integer",
        "ideactive:integer", "i:integer"}},
      {"command_character_activate", EXPECT_HANDLER, 3, {}, 0},
      {"command_character_deactivate", EXPECT_HANDLER, 3, {}, 0},
      {"command_activate_pause", EXPECT_HANDLER, 3, {}, 0},
      {"command_activate", EXPECT_HANDLER, 3, {}, 0},
      {"command_deactivate", EXPECT_HANDLER, 3, {}, 0},
      {"command_is_running", EXPECT_HANDLER, 3, {"<return>:truth"}, 0},
      {"command_remove_enemies(entity)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity"}, 0},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
      {"initialize_external", EXPECT_HANDLER, 3, {}, 0},
      {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0},
      {"StateActive", EXPECT_STATE, 1,
       {"i:integer", "enode:Entity", "ecreateparent:Entity", "tstillactivedeadenemies:truth", "s:DeadEnemiesStruct",
        "j:integer", "ecorpse:Entity"}},
      {"command_is_running", EXPECT_HANDLER, 3, {"<return>:truth"}, 11},
      {"Kill", EXPECT_FUNCTION, 1, {"eCharacterRoot:Entity", "tUberKill:truth", "damstruct:CharacterDamageStruct"}},
      {"EraseBody", EXPECT_FUNCTION, 1, {"_iBodyNumber:integer", "ecorpse:Entity"}},
      {"RecursiveFindChildCharacters", EXPECT_FUNCTION, 1, {"eNode:Entity", "echild:Entity"}},
  };
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

class CharacterSpawnerTest : public ::testing::Test, protected KitAccess {
protected:
  void SetUp() override {
    ClearAll();
    m_kit.reset(new GameModuleKit());
    UseDoubles(*m_kit);
    UseWrittenAI(*m_kit);
    UseWrittenCharacterBody(*m_kit);
    // What reaches the written group manager is logged beside the body's.
    LogDeliveriesTo(*m_kit, {"CharacterPhysics", "CharacterVisual", "AnimationCtrlVG", "GroupManager"});
    UseTriggerDoubles(*m_kit);
    ASSERT_TRUE(m_kit->Start());
    MakeCharacterWorld();
    Set(m_kit->Library(17), "m_eGameStateCtrl", Make("GameStateCtrl", "gamestate"));
    Set(m_kit->Library(21), "m_eSpeakCtrl", Make("SpeakCtrl", "speak"));
    // An enemy definition for character type 2 (100 health).
    Entity* def = Make("CharacterDef", "enemy def");
    Set(def, "m_icharactertype", 2);
    Set(def, "m_iplayablecharacter", -1);
    Set(def, "m_nmaxhealth", 100.0f);
    const ScriptList<EntityRef> defs = Kit().Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_eCharacterDefList");
    defs.Resize(3);
    defs[2] = EntityRef(def);
    m_gameCamera = Camera("game camera", Vector(0.0f, 0.0f, 0.0f));
    m_extraCamera = Camera("additional camera", Vector(100.0f, 0.0f, 0.0f));
    m_kit->Scene()->SetGameCamera(m_gameCamera);
    m_spawner = Make("CharacterSpawner", "spawner", "Folder");
    m_group = m_kit->Make("CharacterGroup", "group", "Node", CastToNodeClass(m_spawner));
  }
  void TearDown() override { m_kit.reset(); }

  Entity* Camera(const char* name, const Vector& at) {
    Entity* camera = m_kit->MakeNode("Camera", name, m_kit->Scene());
    Set(camera, "worldPos", at);
    return camera;
  }
  // A slot character under the spawner: type 2, state of mind 1.
  Entity* Slot(const char* name, const Vector& at, const Quat& orient, float health) {
    Entity* slot = m_kit->Make("CharacterRoot", name, "PivotNode", CastToNodeClass(m_spawner));
    Set(slot, "_iCharacterType", 2);
    Set(slot, "m_iStateOfMind", 1);
    Set(slot, "m_nHealth", health);
    Set(slot, "worldPos", at);
    Set(slot, "worldOrient", orient);
    return slot;
  }
  // A body whose visual (a pivot node with a unit box) stands at.
  Entity* Body(const std::string& name, const Vector& at) {
    Entity* body = Make("CharacterRoot", name.c_str(), "PivotNode");
    Entity* visual = m_kit->MakeNode("PivotNode", (name + " visual").c_str(), m_kit->Scene());
    Set(visual, "worldPos", at);
    static_cast<PivotNode*>(CastToNodeClass(visual))->SetModelSpaceAABB(AABB(Vector4(-0.5f, 0.0f, -0.5f, 1.0f), Vector4(0.5f, 2.0f, 0.5f, 1.0f)));
    Set(body, "m_eCharacterVisual", visual);
    return body;
  }
  // Bodies already kept by the spawner (deactivated), oldest first.
  void KeepBodies(const std::vector<Entity*>& bodies) {
    const ScriptList<DeadEnemiesStruct> dead = Kit().Property<ScriptList<DeadEnemiesStruct>>(m_spawner, "_deadenemieslist");
    for (Entity* body : bodies) {
      const int32_t n = dead.Size();
      dead.Resize(n + 1);
      dead[n]->eCharacterRoot() = EntityRef(body);
      dead[n]->tHasBeenDeactivated() = true;
    }
  }
  std::vector<Entity*> Bodies() {
    std::vector<Entity*> out;
    const ScriptList<DeadEnemiesStruct> dead = Kit().Property<ScriptList<DeadEnemiesStruct>>(m_spawner, "_deadenemieslist");
    for (int32_t i = 0; i < dead.Size(); ++i) out.push_back(static_cast<DeadEnemiesStruct>(dead[i]).eCharacterRoot().Get().Get());
    return out;
  }
  std::vector<Entity*> Slots() {
    std::vector<Entity*> out;
    const ScriptList<EntityRef> slots = Kit().Property<ScriptList<EntityRef>>(m_spawner, "_echaracterrootlist");
    for (int32_t i = 0; i < slots.Size(); ++i) out.push_back(slots[i].Get().Get());
    return out;
  }
  std::vector<Entity*> Members() {
    std::vector<Entity*> out;
    const ScriptList<EntityRef> members = Kit().Property<ScriptList<EntityRef>>(m_group, "_echaracterrootlist");
    for (int32_t i = 0; i < members.Size(); ++i) out.push_back(members[i].Get().Get());
    return out;
  }
  // The level start: both passes over the spawner and its group.
  void Start(bool active, int32_t maxSpawns = 50) {
    Set(m_spawner, "_tactive", active);
    Set(m_spawner, "_imaxnumofspawn", maxSpawns);
    Kit().Send(m_spawner, "initialize_local");
    Kit().Send(m_group, "initialize_local");
    Kit().Send(m_spawner, "initialize_external");
    Kit().Send(m_group, "initialize_external");
  }
  // The state's two frames of entry, then cycles.
  void Frames(int count) { m_kit->StepFrames(count, 0.1f); }
  bool Running() {
    ValueCell cells[2] = {};
    Kit().Send(m_spawner, "command_is_running:truth", cells);
    return CellTraits<bool>::Read(cells);
  }
  bool AddToGroup(Entity* member) {
    ValueCell cells[2] = {};
    CellTraits<EntityRef>::Write(cells + 1, EntityRef(member));
    Kit().Send(m_group, "command_add_character_to_group(entity):truth", cells);
    return CellTraits<bool>::Read(cells);
  }
  int32_t Spawned() { return Get<int32_t>(m_spawner, "_inumspawned"); }

  GameModuleKit& GameKit() override { return *m_kit; }
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_gameCamera = nullptr;
  Entity* m_extraCamera = nullptr;
  Entity* m_spawner = nullptr;
  Entity* m_group = nullptr;
};

REGISTRATION_TABLE(174) { return {kSpawnerType, SpawnerProperties(), SpawnerMembers()}; }

TEST_F(CharacterSpawnerTest, RegistersTheWholeType) {
  const std::vector<std::string> diff =
      CheckRegisteredModule(174);
  EXPECT_TRUE(diff.empty()) << Joined(diff);
}

// A dead slot gets a new character of its type and state of mind, at its
// start transform, under the group and in it; a live slot never does; the
// new character's health is its definition's, its weapon its own.
TEST_F(CharacterSpawnerTest, ADeadSlotRespawnsAndALiveOneNever) {
  const Quat turned(0.0f, 0.38268343f, 0.0f, 0.92387953f);
  Entity* dead = Slot("dead", Vector(1.0f, 0.0f, 2.0f), turned, 0.0f);
  Entity* alive = Slot("alive", Vector(-3.0f, 0.0f, 5.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), 100.0f);
  Start(true);
  EXPECT_EQ(Slots(), (std::vector<Entity*>{dead, alive}));
  EXPECT_EQ(Get<int32_t>(dead, "_iWeaponType"), -1);
  Set(dead, "_iWeaponType", 3);
  Set(dead, "m_iStateOfMind", 0);
  EXPECT_EQ(Get<EntityRef>(m_spawner, "_echaractergroup").Get(), m_group);
  Frames(1);
  EXPECT_EQ(Spawned(), 0);
  EXPECT_TRUE(Running());
  Frames(2);
  ASSERT_EQ(Spawned(), 1);
  Entity* made = Slots()[0];
  ASSERT_NE(made, dead);
  EXPECT_EQ(Slots()[1], alive);
  EXPECT_EQ(CastToNodeClass(made)->GetParent(), CastToNodeClass(m_group));
  EXPECT_EQ(Get<int32_t>(made, "_iCharacterType"), 2);
  EXPECT_EQ(Get<int32_t>(made, "m_iStateOfMind"), 0);
  EXPECT_EQ(Get<int32_t>(made, "_iWeaponType"), -1);
  EXPECT_FLOAT_EQ(Get<float>(made, "m_nHealth"), 100.0f);
  const Vector at = Get<Vector>(made, "worldPos");
  EXPECT_NEAR((at - Vector(1.0f, 0.0f, 2.0f)).Length(), 0.0f, 1e-5f);
  const Quat orient = Get<Quat>(made, "worldOrient");
  EXPECT_NEAR(std::abs(orient.x * turned.x + orient.y * turned.y + orient.z * turned.z + orient.w * turned.w), 1.0f, 1e-5f);
  EXPECT_EQ(Bodies(), (std::vector<Entity*>{dead}));
  EXPECT_EQ(Members(), (std::vector<Entity*>{made}));
  // The body has no logic: the next cycle deactivates it.
  Frames(1);
  EXPECT_TRUE(Kit().Property<ScriptList<DeadEnemiesStruct>>(m_spawner, "_deadenemieslist")[0]->tHasBeenDeactivated());
  Frames(5);
  EXPECT_EQ(Spawned(), 1);
  // The new character dies in its turn.
  Set(made, "m_nHealth", 0.0f);
  Frames(1);
  EXPECT_EQ(Spawned(), 2);
  EXPECT_EQ(Bodies(), (std::vector<Entity*>{dead, made}));
  EXPECT_EQ(Members().size(), 2u);
}

// Paused, the state runs on and spawns nothing; the editor button starts it.
TEST_F(CharacterSpawnerTest, InactiveItKeepsRunningAndSpawnsNothing) {
  Slot("dead", Vector(1.0f, 0.0f, 2.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), 0.0f);
  EXPECT_FALSE(Running());
  Start(false);
  Frames(6);
  EXPECT_TRUE(Running());
  EXPECT_EQ(Spawned(), 0);
  Kit().Send(m_spawner, "command_activate_pause");
  EXPECT_TRUE(Get<bool>(m_spawner, "_tactive"));
  Frames(1);
  EXPECT_EQ(Spawned(), 1);
  Kit().Send(m_spawner, "command_activate_pause");
  EXPECT_FALSE(Get<bool>(m_spawner, "_tactive"));
}

// A limit of 0 ends the state once the bodies are deactivated (a body with
// logic holds it); -1 never ends it.
TEST_F(CharacterSpawnerTest, TheSpawnLimit) {
  Entity* dead = Slot("dead", Vector(1.0f, 0.0f, 2.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), 0.0f);
  Entity* logic = Make("CharacterRootLogic", "logic");
  Set(dead, "m_eLogic", logic);
  Start(true, 1);
  Frames(3);
  ASSERT_EQ(Spawned(), 1);
  Frames(3);
  EXPECT_TRUE(Running());
  EXPECT_EQ(Slots().size(), 1u);
  Set(dead, "m_eLogic", static_cast<Entity*>(nullptr));
  Frames(1);
  EXPECT_FALSE(Running());
  EXPECT_FALSE(Get<bool>(m_spawner, "_tactive"));
  EXPECT_TRUE(Slots().empty());
  EXPECT_TRUE(Bodies().empty());
}

TEST_F(CharacterSpawnerTest, NoLimitNeverEnds) {
  Slot("dead", Vector(1.0f, 0.0f, 2.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), 0.0f);
  Start(true, -1);
  Frames(3);
  for (int k = 0; k < 60; ++k) {
    Set(Slots()[0], "m_nHealth", 0.0f);
    Frames(1);
  }
  EXPECT_EQ(Spawned(), 61);
  EXPECT_TRUE(Running());
}

TEST_F(CharacterSpawnerTest, ALimitOfZeroEndsAtOnce) {
  Slot("dead", Vector(1.0f, 0.0f, 2.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), 0.0f);
  Start(true, 0);
  Frames(3);
  EXPECT_EQ(Spawned(), 0);
  EXPECT_FALSE(Running());
  EXPECT_TRUE(Slots().empty());
}

TEST_F(CharacterSpawnerTest, DeactivateEmptiesBothLists) {
  Slot("dead", Vector(1.0f, 0.0f, 2.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), 0.0f);
  Slot("alive", Vector(0.0f, 0.0f, 2.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), 100.0f);
  Start(true);
  Frames(3);
  ASSERT_EQ(Bodies().size(), 1u);
  Kit().Send(m_spawner, "command_deactivate");
  EXPECT_TRUE(Slots().empty());
  EXPECT_TRUE(Bodies().empty());
  EXPECT_FALSE(Get<bool>(m_spawner, "_tactive"));
  Kit().Send(m_spawner, "command_activate_pause");
  Frames(3);
  EXPECT_EQ(Spawned(), 1);
}

// A slot character with no transform of its own (neither a pivot node nor
// an actor) would respawn at whatever the lists held: it is no slot.
TEST_F(CharacterSpawnerTest, ACharacterWithoutATransformIsNoSlot) {
  Entity* first = Slot("first", Vector(1.0f, 0.0f, 2.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), 0.0f);
  // A character root lives on a pivot node: a child node without a
  // transform stands for one.
  ASSERT_NE(nullptr, m_kit->MakeNode("Node", "plain", CastToNodeClass(m_spawner)));
  Entity* last = Slot("last", Vector(4.0f, 0.0f, 6.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), 0.0f);
  Start(true);
  EXPECT_EQ(Slots(), (std::vector<Entity*>{first, last}));
  EXPECT_EQ(Kit().Property<ScriptList<Vector>>(m_spawner, "_vcharacterstartposlist").Size(), 2);
  Frames(3);
  ASSERT_EQ(Spawned(), 2);
  EXPECT_NEAR((Get<Vector>(Slots()[1], "worldPos") - Vector(4.0f, 0.0f, 6.0f)).Length(), 0.0f, 1e-5f);
}

// 31 kept bodies and one spawn: bodies seen by the game camera (in front
// of it) or by additional camera 1 stay; the first unseen one goes, and
// the unseen body that slides into its place waits for a later pass. The
// erase tells the group, both zone conditions, then the body, then deletes
// it.
TEST_F(CharacterSpawnerTest, CleanupKeepsSeenBodies) {
  m_kit->Scene()->SetAdditionalCamera(1, m_extraCamera);
  Entity* trigger = m_kit->MakeNode("PivotNode", "Combat Zone Trigger", CastToNodeClass(m_group));
  m_kit->Make("TriggerConditionCollision", "Entering Zone Condition", "Node", CastToNodeClass(trigger));
  m_kit->Make("TriggerConditionCollision", "Leaving Zone Condition", "Node", CastToNodeClass(trigger));
  std::vector<Entity*> kept;
  kept.push_back(Body("seen", Vector(0.0f, 0.0f, 10.0f)));
  kept.push_back(Body("seen by the other", Vector(100.0f, 0.0f, 10.0f)));
  kept.push_back(Body("unseen", Vector(0.0f, 0.0f, -10.0f)));
  kept.push_back(Body("unseen too", Vector(0.0f, 0.0f, -12.0f)));
  for (int k = 4; k < 31; ++k) kept.push_back(Body("front " + std::to_string(k), Vector(0.0f, 0.0f, 10.0f + k)));
  Entity* dead = Slot("dead", Vector(1.0f, 0.0f, 2.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), 0.0f);
  Start(true);
  KeepBodies(kept);
  AddToGroup(kept[2]);
  AddToGroup(kept[3]);
  EntityRef erased(kept[2]);
  Log().clear();
  Frames(3);
  ASSERT_EQ(Spawned(), 1);
  std::vector<Entity*> expected = kept;
  expected.erase(expected.begin() + 2);
  expected.push_back(dead);
  EXPECT_EQ(Bodies(), expected);
  EXPECT_EQ(erased.Get(), nullptr);
  EXPECT_EQ(Members(), (std::vector<Entity*>{kept[3], Slots()[0]}));
  EXPECT_EQ(LogOf({"command_remove_character", "command_delete_group_entity"}),
            (Lines{"Entering Zone Condition: command_remove_character(unseen)",
                   "Leaving Zone Condition: command_remove_character(unseen)", "groups: command_delete_group_entity(unseen)"}));
}

// 36 bodies: past the visible number + 5 the oldest goes though it is seen.
TEST_F(CharacterSpawnerTest, PastFiveMoreTheOldestGoesEvenWhenSeen) {
  std::vector<Entity*> kept;
  for (int k = 0; k < 35; ++k) kept.push_back(Body("front " + std::to_string(k), Vector(0.0f, 0.0f, 10.0f + k)));
  Entity* dead = Slot("dead", Vector(1.0f, 0.0f, 2.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), 0.0f);
  Start(true);
  KeepBodies(kept);
  EntityRef oldest(kept[0]);
  Frames(3);
  ASSERT_EQ(Spawned(), 1);
  std::vector<Entity*> expected(kept.begin() + 1, kept.end());
  expected.push_back(dead);
  EXPECT_EQ(Bodies(), expected);
  EXPECT_EQ(oldest.Get(), nullptr);
}

// command_remove_enemies keeps the bodies whose visual still runs its
// script and disables the others' visuals.
TEST_F(CharacterSpawnerTest, RemoveEnemiesDropsBodiesWhoseVisualStopped) {
  Entity* running = Body("running", Vector(0.0f, 0.0f, 10.0f));
  Entity* stopped = Body("stopped", Vector(0.0f, 0.0f, 10.0f));
  Entity* runningVisual = Make("CharacterVisual", "running visual", "Character");
  Entity* stoppedVisual = Make("CharacterVisual", "stopped visual", "Character");
  Set(running, "m_eCharacterVisual", runningVisual);
  Set(stopped, "m_eCharacterVisual", stoppedVisual);
  Set(runningVisual, "runScript", true);
  Set(stoppedVisual, "runScript", false);
  KeepBodies({stopped, running});
  Kit().SendValues(m_spawner, "command_remove_enemies(entity)", EntityRef());
  EXPECT_EQ(Bodies(), (std::vector<Entity*>{running}));
  EXPECT_FALSE(Get<bool>(stoppedVisual, "enabled"));
  EXPECT_TRUE(Get<bool>(runningVisual, "enabled"));
}

// The editor's lines: the automatic name and both debug texts.
TEST_F(CharacterSpawnerTest, DebugLines) {
  Slot("dead", Vector(1.0f, 0.0f, 2.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f), 0.0f);
  Entity* logic = Make("CharacterRootLogic", "logic");
  Set(m_spawner, "_imaxnumofspawn", 7);
  Kit().Send(m_spawner, "FilterExposedProperties(list(propertyinstance))");
  EXPECT_EQ(std::string(Get<ScriptText>(m_spawner, "_sdebuginfo").CStr()), "Not Running- Paused\t0 out of 7");
  EXPECT_EQ(Kit().TextProperty(m_spawner, "autoName"), "ContinuesSpawner");
  Start(true, 7);
  Set(Slots()[0], "m_eLogic", logic);
  Frames(3);
  KeepBodies({Body("old", Vector(0.0f, 0.0f, 10.0f))});
  Kit().Send(m_spawner, "FilterExposedProperties(list(propertyinstance))");
  EXPECT_EQ(std::string(Get<ScriptText>(m_spawner, "_sdebuginfo").CStr()), "Running\t1 out of 7");
  EXPECT_EQ(std::string(Get<ScriptText>(m_spawner, "_sdebuginfo2").CStr()), "Dead: #Active: 1, #Deactivated: 1");
}

}  // namespace characterspawnertest
