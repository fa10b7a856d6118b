// CharacterGroup (166): its registration, membership, the zone messages to
// the members' behaviour handlers, the all-dead action on the game clock,
// and the combat zone the editor button builds (real collision box, the
// kit's trigger doubles), which a CharacterSpawner above the group finds;
// on the written character body and the written enemy AI modules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/characters/charactergroup_qrx.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/writtenai.h"

namespace charactergrouptest {

using namespace characterrootdoubles;
using Lines = std::vector<std::string>;

const ExpectedType kGroupType = {"CharacterGroup", 166, "Node", nullptr, false, false};

std::vector<ExpectedProperty> GroupProperties() {
  return {
      {"m_ezonetrigger", "Entity", nullptr, "control=entityref|caption=Combat Zone|category=Combat Zones", 3},
      {"m_vreturnposition", "vector", nullptr, "control=vector|caption=Zone Return Position|category=Combat Zones", 3},
      {"m_inumalive", "integer", nullptr, "control=static|caption=Num Alive|category=Group Information (Play mode only)", 3},
      {"m_inumdead", "integer", nullptr, "control=static|caption=Num Dead|category=Group Information (Play mode only)", 3},
      {"_tdummy", "truth", nullptr, "control=button|msg=command_create_zones|caption=Create Combat Zone|category=Combat Zones", 1},
      {"_ereturnpoint", "Entity", nullptr, "control=entityref|caption=Return Point|category=Combat Zones", 1},
      {"_ealldeadaction", "Entity", nullptr, "control=entityref|caption=All dead action", 1},
      {"_talldeadactionsfired", "truth", "false", nullptr, 1},
      {"_echaracterrootlist", "list(Entity)", nullptr, nullptr, 1},
      {"_iworldcollisiongroup", "integer", nullptr, nullptr, 1},
  };
}

std::vector<ExpectedMember> GroupMembers() {
  return {
      {"_root", EXPECT_ROOT, 3,
       {"_ezonetrigger:Entity", "_ezoneleavecondition:Entity", "_ezoneleaveaction:Entity", "_ezoneentercondition:Entity",
        "_ezoneenteraction:Entity", "e:Entity", "e:Entity", "i:integer", "e:Entity", "i:integer"}},
      {"command_create_zones", EXPECT_HANDLER, 3, {}, 0},
      {"command_leaving_zone(entity)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity"}, 0},
      {"command_entering_zone(entity)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity"}, 0},
      {"command_add_character_to_group(entity)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity", "<return>:truth"}, 0},
      {"command_remove_character_from_group(entity)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity", "<return>:truth"}, 0},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
      {"initialize_external", EXPECT_HANDLER, 3, {}, 0},
      {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0},
      {"StateActive", EXPECT_STATE, 1, {"talldead:truth", "echaracterroot:Entity", "_forinlistvarindex0_:integer"}},
      {"FireDeadActions", EXPECT_FUNCTION, 1, {"eActivator:Entity"}},
      {"SetHeightAboveGround", EXPECT_FUNCTION, 1, {"e:Entity", "nHeight:number", "collinfolist:list(PhysicsCastHitInfo)"}},
      {"SetPhysicsWorld", EXPECT_FUNCTION, 1, {"<return>:truth"}},
      {"GetCharacter", EXPECT_FUNCTION, 1, {"e:Entity", "i:integer", "<return>:Entity"}},
      {"RecursiveFindChildCharacters", EXPECT_FUNCTION, 1, {"eNode:Entity", "echild:Entity"}},
  };
}

class CharacterGroupTest : public ::testing::Test, protected KitAccess {
protected:
  void SetUp() override {
    ClearAll();
    m_kit.reset(new GameModuleKit());
    // The written character body (with the engine's physics node types,
    // the collision boxes among them) and the written enemy AI modules.
    UseDoubles(*m_kit);
    UseWrittenBrain(*m_kit);
    UseWrittenPerception(*m_kit);
    UseWrittenGroups(*m_kit);
    m_kit->UseWrittenModule(232);
    UseTriggerDoubles(*m_kit);
    AddDoubles();
    ASSERT_TRUE(m_kit->Start());
    m_group = Make("CharacterGroup", "group", "Node", m_kit->Scene());
  }
  // The zone box goes while its type lives, then the kit with the type.
  void TearDown() override {
    if (Entity* box = Get<EntityRef>(m_group, "m_ezonetrigger").Get()) DeleteEntity(box);
    m_kit.reset();
  }

  virtual void AddDoubles() {}
  // A member placed under parent, with its behaviour handler.
  Entity* Member(const char* name, Node* parent, float health, const Vector& at = Vector(0.0f, 0.0f, 0.0f)) {
    Entity* member = Make("CharacterRoot", name, "PivotNode", parent);
    Set(member, "m_nHealth", health);
    Set(member, "m_tIsPlaceHolder", false);
    Set(member, "worldPos", at);
    Set(member, "m_eBehaviorHandler", Make("BehaviorHandler", (std::string(name) + " handler").c_str(), "Node", m_kit->Scene()));
    return member;
  }
  Node* GroupNode() { return CastToNodeClass(m_group); }
  bool Ask(const char* signature, Entity* argument) {
    ValueCell cells[2] = {};
    CellTraits<EntityRef>::Write(cells + 1, EntityRef(argument));
    Kit().Send(m_group, signature, cells);
    return CellTraits<bool>::Read(cells);
  }
  bool Add(Entity* e) { return Ask("command_add_character_to_group(entity):truth", e); }
  bool Remove(Entity* e) { return Ask("command_remove_character_from_group(entity):truth", e); }
  std::vector<Entity*> Members() {
    std::vector<Entity*> out;
    const ScriptList<EntityRef> members = Get<ScriptList<EntityRef>>(m_group, "_echaracterrootlist");
    for (int32_t i = 0; i < members.Size(); ++i) out.push_back(members[i].Get().Get());
    return out;
  }
  std::vector<Entity*> Children(Entity* e) {
    std::vector<Entity*> out;
    for (Node* child = CastToNodeClass(e)->GetFirstChild(); child; child = child->GetNextSibling()) out.push_back(child);
    return out;
  }

  GameModuleKit& GameKit() override { return *m_kit; }
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_group = nullptr;
};

REGISTRATION_TABLE(166) { return {kGroupType, GroupProperties(), GroupMembers()}; }

TEST_F(CharacterGroupTest, RegistersTheWholeType) {
  const std::vector<std::string> diff = CheckRegisteredModule(166);
  std::string all;
  for (const std::string& d : diff) all += d + "\n";
  EXPECT_TRUE(diff.empty()) << all;
}

// Added twice is refused, as is a node that is no character; removing
// takes the first match; discovery lists what it finds every time.
TEST_F(CharacterGroupTest, Membership) {
  Entity* a = Member("a", GroupNode(), 10.0f);
  Entity* b = Member("b", CastToNodeClass(a), 10.0f);
  Entity* plain = Make("CharacterGroup", "not a character", "Node", m_kit->Scene());
  EXPECT_TRUE(Add(a));
  EXPECT_FALSE(Add(a));
  EXPECT_FALSE(Add(plain));
  EXPECT_EQ(Members(), (std::vector<Entity*>{a}));
  EXPECT_TRUE(Remove(a));
  EXPECT_FALSE(Remove(a));
  EXPECT_TRUE(Members().empty());
  Kit().Send(m_group, "initialize_external");
  Kit().Send(m_group, "initialize_external");
  EXPECT_EQ(Members(), (std::vector<Entity*>{a, b, a, b}));
  // The return position: the first member's, 0.5 up.
  const Vector back = Get<Vector>(m_group, "m_vreturnposition");
  EXPECT_NEAR((back - Vector(0.0f, 0.5f, 0.0f)).Length(), 0.0f, 1e-5f);
}

// Zone messages reach the behaviour handlers of members that are not place
// holders; strangers and place holders get nothing.
TEST_F(CharacterGroupTest, ZoneMessagesGoToMembersOnly) {
  Entity* member = Member("member", GroupNode(), 10.0f);
  Entity* holder = Member("holder", GroupNode(), 10.0f);
  Set(holder, "m_tIsPlaceHolder", true);
  Entity* stranger = Member("stranger", m_kit->Scene(), 10.0f);
  Add(member);
  Add(holder);
  for (Entity* e : {member, holder, stranger}) {
    Kit().SendValues(m_group, "command_leaving_zone(entity)", EntityRef(e));
    Kit().SendValues(m_group, "command_entering_zone(entity)", EntityRef(e));
  }
  for (Entity* e : {member, holder, stranger}) {
    const int expected = e == member ? 1 : 0;
    Entity* handler = Get<EntityRef>(e, "m_eBehaviorHandler").Get();
    EXPECT_EQ(expected, Kit().CountReceived(handler, "command_leaving_combat_zone")) << e->GetName();
    EXPECT_EQ(expected, Kit().CountReceived(handler, "command_entering_combat_zone")) << e->GetName();
  }
}

// All dead: the action fires 1.5 s of game time after the first frame in
// which no member had health, once, though one revives in between.
TEST_F(CharacterGroupTest, TheAllDeadActionFiresOnce) {
  Entity* a = Member("a", GroupNode(), 10.0f);
  Entity* b = Member("b", GroupNode(), 10.0f);
  Entity* action = Make("TriggerActionBase", "all dead", "Node", m_kit->Scene());
  Set(m_group, "_ealldeadaction", action);
  Kit().Send(m_group, "initialize_local");
  Kit().Send(m_group, "initialize_external");
  m_kit->StepFrames(3, 0.1f);
  Set(a, "m_nHealth", 0.0f);
  m_kit->StepFrames(3, 0.1f);
  EXPECT_TRUE(LogOf({"command_fire_action"}).empty());
  Set(b, "m_nHealth", 0.0f);
  m_kit->Step(0.1f);  // the first frame with all dead
  m_kit->StepFrames(5, 0.1f);
  Set(b, "m_nHealth", 50.0f);
  m_kit->StepFrames(8, 0.1f);  // 1.3 s on
  EXPECT_TRUE(LogOf({"command_fire_action"}).empty());
  m_kit->StepFrames(3, 0.1f);  // 1.6 s on
  EXPECT_EQ(LogOf({"command_fire_action"}), (Lines{"all dead: command_fire_action(group)"}));
  EXPECT_TRUE(Get<bool>(m_group, "_talldeadactionsfired"));
  Set(b, "m_nHealth", 0.0f);
  m_kit->StepFrames(30, 0.1f);
  EXPECT_EQ(LogOf({"command_fire_action"}).size(), 1u);
}

TEST_F(CharacterGroupTest, NoZoneWithoutCharacters) {
  Kit().Send(m_group, "command_create_zones");
  EXPECT_TRUE(Children(m_group).empty());
  EXPECT_EQ(Get<EntityRef>(m_group, "m_ezonetrigger").Get(), nullptr);
}

// The zone: a trigger box at the first character (the ground ray through
// the scene finds nothing, so the box keeps that height), its two
// conditions and their actions, all named as a spawner looks them up.
TEST_F(CharacterGroupTest, TheCombatZone) {
  Entity* spawner = Make("CharacterSpawner", "spawner", "Folder", m_kit->Scene());
  CastToNodeClass(m_group)->SetParent(CastToNodeClass(spawner));
  Member("first", GroupNode(), 10.0f, Vector(2.0f, 3.0f, 4.0f));
  Kit().Send(m_group, "command_create_zones");
  const std::vector<Entity*> children = Children(m_group);
  ASSERT_EQ(children.size(), 2u);
  Entity* box = children[1];
  EXPECT_EQ(std::string(box->GetType()->GetName().CStr()), "CollisionBoxNode");
  EXPECT_EQ(std::string(box->GetName()), "Combat Zone Trigger");
  EXPECT_EQ(Get<EntityRef>(m_group, "m_ezonetrigger").Get(), box);
  EXPECT_EQ(Get<int32_t>(box, "physicsType"), 2);
  // The kit has no pivot book to hold a "Trigger" sheet: the request is what shows.
  EXPECT_EQ(Kit().CountReceived(box, "SetPivotSheet(string):truth"), 1);
  EXPECT_NEAR((Get<Vector>(box, "worldPos") - Vector(2.0f, 3.0f, 4.0f)).Length(), 0.0f, 1e-5f);
  const std::vector<Entity*> conditions = Children(box);
  ASSERT_EQ(conditions.size(), 2u);
  struct Expected {
    const char* name;
    int32_t trueOn;
    int32_t action;
  };
  const Expected expected[] = {{"Leaving Zone Condition", 1, 11}, {"Entering Zone Condition", 0, 12}};
  for (int k = 0; k < 2; ++k) {
    Entity* condition = conditions[k];
    EXPECT_EQ(std::string(condition->GetName()), expected[k].name);
    EXPECT_STREQ(condition->GetType()->GetName().CStr(), "TriggerConditionCollision(Node)");
    EXPECT_EQ(Get<int32_t>(condition, "m_itrueon"), expected[k].trueOn);
    EXPECT_TRUE(Get<bool>(condition, "m_tReactivatable"));
    EXPECT_FLOAT_EQ(Get<float>(condition, "m_treactivationdelay"), 0.0f);
    EXPECT_EQ(Get<int32_t>(condition, "m_iactivator"), 0);
    const std::vector<Entity*> actions = Children(condition);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_STREQ(actions[0]->GetType()->GetName().CStr(), "TriggerActionCharacter(Node)");
    EXPECT_EQ(Get<int32_t>(actions[0], "m_iactiontype"), expected[k].action);
    EXPECT_EQ(Get<EntityRef>(actions[0], "m_etarget1").Get(), m_group);
  }
  Kit().Send(spawner, "initialize_local");
  EXPECT_EQ(Get<EntityRef>(spawner, "_ecombatzonetrigger").Get(), box);
  EXPECT_EQ(Get<EntityRef>(spawner, "_eleavezonecondition").Get(), conditions[0]);
  EXPECT_EQ(Get<EntityRef>(spawner, "_eenteringzonecondition").Get(), conditions[1]);
  // A group that holds its zone box finds it again at the level start.
  Set(m_group, "m_ezonetrigger", static_cast<Entity*>(nullptr));
  Kit().Send(m_group, "initialize_local");
  EXPECT_EQ(Get<EntityRef>(m_group, "m_ezonetrigger").Get(), box);
}

// --- The ground below the zone box, in a real physics scene: the engine's
// static collision boxes queried through the physics world WorldLib holds.
class CharacterGroupGroundTest : public CharacterGroupTest {
protected:
  // The real physics world takes the place of the kit's PhysicsWorld double.
  void AddDoubles() override { m_kit->UseRealPhysicsWorld(); }
  void SetUp() override {
    CharacterGroupTest::SetUp();
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    // The stone book's first sheet is ground (512); a second one is not.
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(0x200u);
    Sheet* other = m_physics->StoneBook()->GetBook()->AddSheet("other", false);
    ASSERT_NE(other, nullptr);
    PivotBookKit::SheetOf(m_physics->StoneBook(), 1)->SetCollisionMask(0x100u);
    Set(m_kit->Library(24), "g_ePhysicsWorld", m_physics->World());
    m_kit->AllowUnhandled("start");
  }
  void TearDown() override {
    if (Entity* box = Get<EntityRef>(m_group, "m_ezonetrigger").Get()) DeleteEntity(box);
    Set(m_group, "m_ezonetrigger", static_cast<Entity*>(nullptr));
    m_physics.reset();
    CharacterGroupTest::TearDown();
  }
  // A static box whose top lies at top over the 4 x 4 m around (2, 4), on
  // the stone book's sheet of the index, its actor in a shape group.
  void Ground(const char* name, float top, int sheet, int32_t group) {
    Entity* e = m_kit->MakeNode("CollisionBoxNode", name, m_kit->Scene());
    ASSERT_NE(e, nullptr);
    m_physics->Keep(e);
    CollisionBoxNode* box = static_cast<CollisionBoxNode*>(e);
    ASSERT_TRUE(box->SetPivotSheetID(PivotBookKit::SheetIdOf(m_physics->StoneBook(), sheet)));
    box->SetWidth(4.0f);
    box->SetHeight(0.1f);
    box->SetDepth(4.0f);
    box->SetPhysicsType(1);
    box->SetMovementType(0);
    Entity* actor = Get<EntityRef>(box, "actor").Get();
    ASSERT_NE(actor, nullptr);
    Set(actor, "collisionGroup", group);
    box->GetTransform().SetWorldPosition(Vector(2.0f, top - 0.05f, 4.0f));
    box->UpdateWorldTransform();
  }
  // The box dropped again (the editor's property list does it).
  float Dropped(Entity* box, const Vector& from) {
    Set(box, "worldPos", from);
    Kit().Send(m_group, "FilterExposedProperties(list(propertyinstance))");
    return Get<Vector>(box, "worldPos").y;
  }

  std::unique_ptr<PhysicsScene> m_physics;
};

// Stopped, the ray goes through the scene, which holds no ground: the box
// keeps its height. Playing, it goes through the physics world: the box
// stands half its height above the nearest ground of the world's shape group
// on a ground sheet (512), over a ledge of another shape group and a plate
// on other sheets; where no ground is below, it keeps its height.
TEST_F(CharacterGroupGroundTest, TheZoneBoxStandsOnTheGround) {
  Ground("floor", 1.0f, 0, 0);
  Ground("ledge of another group", 2.0f, 0, 1);
  Ground("plate on another sheet", 2.5f, 1, 0);
  Member("first", GroupNode(), 10.0f, Vector(2.0f, 3.0f, 4.0f));
  Kit().Send(m_group, "command_create_zones");
  Entity* box = Get<EntityRef>(m_group, "m_ezonetrigger").Get();
  ASSERT_NE(box, nullptr);
  EXPECT_FLOAT_EQ(Get<Vector>(box, "worldPos").y, 3.0f);
  m_kit->Scene()->StartPlay();
  const float half = Get<float>(box, "height") * 0.5f;
  // The ray meets the floor within its box shape's collision margin (0.025) of its top.
  const float margin = 0.03f;
  EXPECT_NEAR(Dropped(box, Vector(2.0f, 3.0f, 4.0f)), 1.0f + half, margin);
  EXPECT_EQ(Get<int32_t>(m_group, "_iworldcollisiongroup"), 1);
  // The ray starts 0.3 above the box and reaches 200 below.
  EXPECT_NEAR(Dropped(box, Vector(2.0f, 0.75f, 4.0f)), 1.0f + half, margin);
  EXPECT_NEAR(Dropped(box, Vector(2.0f, 150.0f, 4.0f)), 1.0f + half, margin);
  EXPECT_FLOAT_EQ(Dropped(box, Vector(2.0f, 250.0f, 4.0f)), 250.0f);
  EXPECT_FLOAT_EQ(Dropped(box, Vector(20.0f, 3.0f, 4.0f)), 3.0f);
}

}  // namespace charactergrouptest
