// The volumes that watch their own contacts and the damage box: GameArea
// (38), PlayerLookatTrigger (312), Subscribetocollision (196), TriggerKill
// (226) and DamageBox (189), against their tables and at work. Contacts are
// records of real physics actors handed to the volume's collision node
// (CollisionNode::AddContactPointInfo) and delivered by its update; the
// characters are a recording CharacterRoot stand-in whose bodies are the
// written CharacterPhysics, CharacterVisual and CollisionBase nodes; the play
// log is the written SessionLogCtrl, read back from its file; the player controllers are the
// written PlayerCtrl; the damage box casts into the engine's physics world.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kernel/collision/physx/physx_actor.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/input/controlsetup.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/periphery/annotator.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/win32/keyboard_win32.h"
#include "platform/dinput/dinput.h"
#include "game/common/enginemessages.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/registrationcheck.h"

namespace {

using AreaLines = std::vector<std::string>;

// --- Registration tables.
const char* const kAreaEntity = "Entity";
// Builds a handler row for the tables below. All handler rows share the same flags here; a handler
// without arguments keeps the empty default list, so AreaHandler("start") expects no parameters.
ExpectedMember AreaHandler(const char* name, std::vector<std::string> params = {}) {
  return ExpectedMember{name, EXPECT_HANDLER, 3, std::move(params), 0};
}
// Function rows carry 1 where handler rows carry 3. A function with a result lists it as a last
// "<return>" parameter, as GetCharacterRoot does below; Kill has none because it returns nothing.
ExpectedMember AreaPrivateFunction(const char* name, std::vector<std::string> params) {
  return ExpectedMember{name, EXPECT_FUNCTION, 1, std::move(params)};
}
const std::string kContactParam = "contactInfo:PhysicsContactInfo";

// Each table is read as header, then properties, then members. The root row names its pair of
// locals twice, and the repeats belong to the expected list, so do not merge them.
REGISTRATION_TABLE(38) {
  return {{"GameArea", 38, "CollisionNode", nullptr, false, false},
          {},
          {{"_root", EXPECT_ROOT, 3, {"echaracterroot:Entity", "iplayabletype:integer", "echaracterroot:Entity", "iplayabletype:integer"}},
           AreaHandler("initialize_local"),
           AreaHandler("CollisionContactAdded(physicscontactinfo)", {kContactParam}),
           AreaHandler("CollisionContactRemoved(physicscontactinfo)", {kContactParam}),
           AreaPrivateFunction("GetCharacterRoot", {kContactParam, "<return>:Entity"})}};
}

REGISTRATION_TABLE(312) {
  return {{"PlayerLookatTrigger", 312, "CollisionNode", nullptr, false, false},
          {{"m_eLookAtTarget", kAreaEntity, nullptr, "control=entityref|caption=Look at target", 3}},
          {{"_root", EXPECT_ROOT, 3, {"eplayerctrl:Entity", "eplayerctrl:Entity"}},
           AreaHandler("initialize_local"),
           AreaHandler("CollisionContactAdded(physicscontactinfo)", {kContactParam}),
           AreaHandler("CollisionContactRemoved(physicscontactinfo)", {kContactParam}),
           AreaPrivateFunction("GetPlayerCtrl", {kContactParam, "<return>:Entity"})}};
}

REGISTRATION_TABLE(196) {
  return {{"Subscribetocollision", 196, "Node", nullptr, false, false},
          {},
          {{"_root", EXPECT_ROOT, 3, {}}, AreaHandler("start"), AreaHandler("collision(physicscontactinfo)", {kContactParam})}};
}

// This volume listens to "command_point_added" rather than to the CollisionContactAdded message of
// the two zones above, and has no row for removed contacts. The kill test relies on that when it
// sends ends and expects no further records.
REGISTRATION_TABLE(226) {
  return {{"TriggerKill", 226, "CollisionNode", nullptr, false, false},
          {{"_tUberKill", "truth", "false", "control=truth|caption=UberKill", 0}},
          {{"_root", EXPECT_ROOT, 3, {"eactor:Entity", "echaracterroot:Entity", "eowner:Entity"}},
           AreaHandler("initialize_local"),
           AreaHandler("command_point_added(physicscontactinfo)", {kContactParam}),
           AreaPrivateFunction("Kill", {"eCharacterRoot:Entity", "tUberKill:truth", "damStruct:CharacterDamageStruct"})}};
}

// The state "main" has lhits as its single local. The cast test reads that list from the start of
// the task's frame locals, so a local placed before it would break that read as well as this
// table.
REGISTRATION_TABLE(189) {
  return {{"DamageBox", 189, "MockupBox", nullptr, false, false},
          {{"m_nLength", "number", "2.000000", "control=slider|min=0.0|max=10.0|caption=Ray Length|category=General", 3},
           {"m_nImpulse", "number", "100.000000", "control=slider|min=0.0|max=1000.0|caption=Impulse|category=General", 3},
           {"_ePhysicsworld", kAreaEntity, nullptr, nullptr, 3},
           {"_eControlsetup", kAreaEntity, nullptr, nullptr, 3},
           {"_iFireId", "integer", nullptr, nullptr, 3},
           {"_eObject", kAreaEntity, nullptr, nullptr, 3},
           {"_eCharacter", kAreaEntity, nullptr, "control=entityref|caption=Character|category=General", 3}},
          {{"_root", EXPECT_ROOT, 3, {}},
           AreaHandler("start"),
           AreaPrivateFunction("init", {}),
           {"main", EXPECT_STATE, 1, {"lhits:list(PhysicsCastHitInfo)"}}}};
}

// The physics node types and MockupBox have to be announced before Start, as the five modules name
// them as bases. An empty line list from the check means a match; otherwise the lines appear in
// the failure together with the module number.
TEST(TriggerAreasRegistrationTest, TheFiveModulesMatchTheirTables) {
  GameModuleKit kit;
  kit.UsePhysicsNodeTypes();
  kit.UseMockupBoxType();
  ASSERT_TRUE(kit.Start());
  for (int module : {38, 312, 196, 226, 189}) EXPECT_EQ(AreaLines(), CheckRegisteredModule(module)) << module;
}

// --- The recording character: answers its playable type (-1: no hero) and
// records what it is told, as "<name> uberkill" and "<name> damage <amount>".
AreaLines* g_areaRecords = nullptr;
struct AreaRootDouble : ScriptModule<AreaRootDouble> {};
const AreaRootDouble::Property<EntityRef> kAreaPlayerCtrl{"m_ePlayerCtrl:entity", nullptr, nullptr, 3};
// The default is "-1", so a character whose type is never set counts as no hero. Zero is a valid
// hero type.
const AreaRootDouble::Property<int32_t> kAreaPlayable{"areaTestPlayable:integer", "-1", nullptr, 3};
constexpr ScriptMessage<int32_t()> kAreaGetPlayable{"command_get_playable_type:integer"};
constexpr ScriptMessage<void()> kAreaUberkill{"command_uberkill"};
constexpr ScriptMessage<bool(CharacterDamageStruct)> kAreaGiveDamage{
    "command_give_damage(damStruct:CharacterDamageStruct):truth"};
struct AreaRootBlock : AreaRootDouble::Block<AreaRootBlock> {
  // The list is reached through a global because script blocks are created by the kit and have no
  // link to the fixture. The null test drops messages that arrive when no test is listening.
  void Note(const std::string& what) {
    if (g_areaRecords) g_areaRecords->push_back(std::string(Self()->GetName()) + " " + what);
  }
  void OnGetPlayable(ScriptReply<int32_t> out) { out = Property(kAreaPlayable).Get(); }
  void OnUberkill() { Note("uberkill"); }
  // The amount is printed with %g, which keeps six significant digits: 100000 becomes "100000",
  // but 1000000 would become "1e+06". Expected lines have to be written in that form.
  void OnGiveDamage(ScriptReply<bool> out, CharacterDamageStruct damage) {
    char amount[32];
    std::snprintf(amount, sizeof(amount), "%g", static_cast<double>(damage.nDamage().Get()));
    Note(std::string("damage ") + amount);
    out = true;
  }
};
Script* RegisterAreaRootDouble(int index) {
  using B = AreaRootBlock;
  return RegisterScriptModule<AreaRootDouble>(ScriptModuleHeader("CharacterRoot", index).Base("PivotNode"),
                                              {RootBlock<B>(), On<&B::OnGetPlayable>(kAreaGetPlayable),
                                               On<&B::OnUberkill>(kAreaUberkill), On<&B::OnGiveDamage>(kAreaGiveDamage)});
}
// A collision part derived from CollisionBase.
struct AreaPartDouble : ScriptModule<AreaPartDouble> {};
// The module has its own name and no handlers, and is tied to CollisionBase only as its parent. It
// shows whether a volume recognises a part by descent rather than by an exact module name.
Script* RegisterAreaPartDouble(int index) {
  return RegisterScriptModule<AreaPartDouble>(
      ScriptModuleHeader("AreaTestCollisionPart", index).Base("CollisionBoxNode").Parent("CollisionBase"), {});
}
const int kAreaPartIndex = 640;

// Shared setup for the volumes at work. A test builds a chain with Character, Part and Actor, then
// Touch sends a contact that the volume has to trace back along it: actor, owner node, character.
// Character records and PlayerCtrl deliveries land in the same list, so their relative order can
// be checked too.
class TriggerAreasTest : public ::testing::Test {
protected:
  // The order matters: the record list is in place before anything can send, node types and the
  // override are chosen before Start, and the physics scene, session log and delivery watch need a
  // started kit.
  void SetUp() override {
    m_records.clear();
    g_areaRecords = &m_records;
    m_kit.reset(new GameModuleKit());
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    m_kit->UseMockupBoxType();
    m_kit->UseInputNodes();
    m_kit->UseCharacterNodeDouble();
    m_kit->UseProgramAnnotator();
    m_kit->OverrideWithStrictDouble(179, &RegisterAreaRootDouble, "nothing (CharacterRoot is written; a recording stand-in)");
    // This state is global and outlives a test, so it is replaced here to keep calls from an
    // earlier test out of this one.
    gameflowdoubles::State() = gameflowdoubles::GameFlowState();
    ASSERT_TRUE(m_kit->Start());
    // Registered after Start because it names CollisionBase as its parent, a module of the started
    // kit.
    ASSERT_NE(nullptr, RegisterAreaPartDouble(kAreaPartIndex));
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    m_kit->StartSessionLog();
    m_kit->Kit().WatchDeliveries({"PlayerCtrl"}, [this](const ScriptDelivery& d) {
      m_records.push_back(ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells));
    });
  }
  // Undoes SetUp in reverse. The physics scene was built on the kit and goes first; the global
  // record pointer is cleared last, so messages sent while the kit shuts down still find a list.
  // Resetting an empty pointer does nothing, so this also works after a SetUp that stopped early.
  void TearDown() override {
    // Only the damage box test creates a keyboard. The keyboard and the virtual devices live
    // outside the kit, so they must be removed here or they would reach the next test.
    if (m_keyboard) {
      DeleteKeyboard();
      DetachAllVirtualInputDevices();
    }
    m_physics.reset();
    m_kit.reset();
    g_areaRecords = nullptr;
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  Node* Root() { return static_cast<Node*>(m_kit->Scene()); }

  // Without a playerCtrl the character holds an empty reference, which is how the tests make a
  // hero that no player steers.
  Entity* Character(const char* name, int32_t playable, Entity* playerCtrl = nullptr) {
    Entity* c = m_kit->Make("CharacterRoot", name, "PivotNode", Root());
    Kit().SetPropertyValue(c, "areaTestPlayable", playable);
    Kit().SetPropertyValue(c, "m_ePlayerCtrl", EntityRef(playerCtrl));
    return c;
  }
  // A body part of a script (null: the plain node type) on a collision box,
  // owned by character through its m_eCollisionOwner when it has one.
  Entity* Part(const char* script, const char* name, Entity* character, const char* base = "CollisionBoxNode") {
    Entity* part = script ? m_kit->Make(script, name, base, Root()) : m_kit->MakeNode(base, name, Root());
    if (character && Kit().Declares(part, "m_eCollisionOwner"))
      Kit().SetPropertyValue(part, "m_eCollisionOwner", EntityRef(character));
    // Some scripts name their character through this property instead. Asking Declares first lets
    // one helper serve both kinds as well as plain nodes, which have neither property.
    if (character && Kit().Declares(part, "m_eCharacterRoot")) Kit().SetPropertyValue(part, "m_eCharacterRoot", EntityRef(character));
    m_physics->Keep(part);
    return part;
  }
  // A physics actor of the engine type ("RigidBody", "CharacterController")
  // attached to owner.
  Entity* Actor(const char* type, Entity* owner) {
    // CastToActor gives null when the type is no physics actor, and the helper then returns null.
    Entity* actor = Kit().CreateNativeEntity(type);
    Physics::Actor* physical = Physics::CastToActor(actor);
    if (!physical) return nullptr;
    // The owner is the link a volume follows from the touching actor to the body part, and from
    // there to the character.
    physical->SetOwner(owner);
    m_physics->Keep(actor);
    return actor;
  }
  // One contact of actor with the volume (added or removed), delivered by the
  // volume's collision node.
  void Touch(Entity* volume, Entity* actor, bool added, const Vector& at = Vector(1.0f, 2.0f, 3.0f)) {
    // The assertion leaves only this helper, not the calling test, which goes on and then fails on
    // its missing records.
    CollisionNode* node = CastToCollisionNode(volume);
    ASSERT_NE(nullptr, node);
    PhysicsContactRecord* record = NewContactRecord();
    record->type = added ? PhysicsContactRecord::POINT_ADDED : PhysicsContactRecord::POINT_REMOVED;
    // The touching body goes in as actorB. It may be null, which one kill volume case uses to send
    // a contact without an actor.
    record->actorB = actor;
    record->point = at;
    // Adding the record only queues it; Update delivers it before Touch returns, so a test can
    // read the results on the next line.
    node->AddContactPointInfo(record);
    node->Update();
  }
  // Empties the list as it is read, so each expectation covers just what happened since the
  // previous call.
  AreaLines TakeRecords() {
    AreaLines lines = m_records;
    m_records.clear();
    return lines;
  }
  AreaLines TakeLog() {
    AreaLines lines = gameflowdoubles::State().calls;
    gameflowdoubles::State().calls.clear();
    return lines;
  }

  // Declared before m_physics, so that even without TearDown the scene would be destroyed ahead of
  // the kit it refers to.
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  AreaLines m_records;
  // Not owned through this pointer; a value other than null tells TearDown that there is a
  // keyboard to delete.
  Keyboard* m_keyboard = nullptr;
};

TEST_F(TriggerAreasTest, AGameAreaLogsEachShapeOfAHeroAndNobodyElse) {
  Entity* area = m_kit->Make("GameArea", "area", "CollisionNode", Root());
  ASSERT_NE(nullptr, area);
  // The volume subscribes to contacts in this handler. Without it the node would not report any,
  // which the next assertion rules out as a cause of the empty logs below.
  Kit().Send(area, "initialize_local");
  ASSERT_TRUE(CastToCollisionNode(area)->IsSubscribingToCollisionInfo());

  // The hero has type 0 on purpose: a volume that tested the type for being non-zero would miss
  // him.
  Entity* hero = Character("korvane", 0);
  Entity* enemy = Character("thug", -1);
  Entity* heroCapsule = Actor("RigidBody", Part("CharacterPhysics", "korvane capsule", hero, "CollisionCapsuleNode"));
  Entity* heroShield = Actor("RigidBody", Part("CollisionBase", "korvane shield", hero));
  Entity* enemyCapsule = Actor("RigidBody", Part("CharacterPhysics", "thug capsule", enemy, "CollisionCapsuleNode"));
  Entity* ownerless = Actor("RigidBody", Part("CollisionBase", "loose part", nullptr));
  Entity* crate = Actor("RigidBody", Part(nullptr, "crate", nullptr));
  // This part does have an owner, but the owner is a plain node that cannot answer for a playable
  // type.
  Entity* door = Actor("RigidBody", Part("CollisionBase", "door part", m_kit->MakeNode("Node", "door", Root())));
  ASSERT_TRUE(heroCapsule && heroShield && enemyCapsule && ownerless && crate && door);

  // An enemy, a part without an owner, a part of something that is no
  // character and a plain box are not reported.
  for (Entity* other : {enemyCapsule, ownerless, door, crate}) {
    Touch(area, other, true);
    Touch(area, other, false);
  }
  EXPECT_EQ(AreaLines(), m_kit->SessionLogRecords());
  // A hero touching with two shapes is reported once per shape.
  Touch(area, heroCapsule, true);
  Touch(area, heroShield, true);
  Touch(area, heroCapsule, false);
  // The id is that of the character, not of the part or the actor, so capsule and shield produce
  // identical lines.
  const std::string id = std::to_string(hero->GetSessionID());
  // Three touches give three lines: capsule in, shield in, capsule out. The hero still touches
  // with the shield when the leave line is written, so contacts are not counted per hero.
  const AreaLines reported = {"<EnterArea Id=\"" + id + "\" Area=\"area\" />", "<EnterArea Id=\"" + id + "\" Area=\"area\" />",
                              "<LeaveArea Id=\"" + id + "\" Area=\"area\" />"};
  // SessionLogRecords is not emptied by reading, so the last check of this test compares against
  // the same three lines.
  EXPECT_EQ(reported, m_kit->SessionLogRecords());
  // Without a play log nothing is sent.
  Kit().SetPropertyValue(m_kit->Library(15), "g_eSessionLogCtrl", EntityRef());
  // The shield's end would add a fourth line if the log were still reachable.
  Touch(area, heroShield, false);
  EXPECT_EQ(reported, m_kit->SessionLogRecords());
}

TEST_F(TriggerAreasTest, ALookAtZoneTellsTheHerosOwnPlayerController) {
  Entity* zone = m_kit->Make("PlayerLookatTrigger", "zone", "CollisionNode", Root());
  ASSERT_NE(nullptr, zone);
  Kit().Send(zone, "initialize_local");
  Entity* player0 = m_kit->Make("PlayerCtrl", "player0");
  Entity* player1 = m_kit->Make("PlayerCtrl", "player1");
  // The two heroes differ in actor type and in part script, so the zone has to find the character
  // by both routes.
  Entity* korvane = Actor("RigidBody", Part("CollisionBase", "korvane body", Character("korvane", 0, player0)));
  Entity* brannock =
      Actor("CharacterController", Part("CharacterPhysics", "brannock capsule", Character("brannock", 1, player1), "CollisionCapsuleNode"));
  // A hero by type but without a controller, so there is nobody to tell when it enters or leaves.
  Entity* aiHero = Actor("RigidBody", Part("CollisionBase", "ai body", Character("ai hero", 1)));
  Entity* crate = Actor("RigidBody", Part(nullptr, "crate", nullptr));
  Entity* door = Actor("RigidBody", Part("CollisionBase", "door part", m_kit->MakeNode("Node", "door", Root())));

  // The second player enters first. The expected order, player1 then player0, therefore follows
  // the contacts and not the order in which the players were made.
  Touch(zone, brannock, true);
  Touch(zone, korvane, true);
  Touch(zone, aiHero, true);
  Touch(zone, crate, true);
  Touch(zone, door, true);
  EXPECT_EQ((AreaLines{"player1: command_enter_lookat_trigger(zone)", "player0: command_enter_lookat_trigger(zone)"}), TakeRecords());
  EXPECT_EQ(zone, Kit().Property<EntityRef>(player1, "m_eLookatTrigger").Get());
  Touch(zone, brannock, false);
  Touch(zone, aiHero, false);
  EXPECT_EQ((AreaLines{"player1: command_leave_lookat_trigger(zone)"}), TakeRecords());
  EXPECT_EQ(nullptr, Kit().Property<EntityRef>(player1, "m_eLookatTrigger").Get());
  // Leaving is handled per player: player1 has lost the zone while player0, who never left, still
  // holds it.
  EXPECT_EQ(zone, Kit().Property<EntityRef>(player0, "m_eLookatTrigger").Get());
}

TEST_F(TriggerAreasTest, TheDeveloperAidMarksAContactItIsSentWithAGreenSphere) {
  Entity* aid = m_kit->Make("Subscribetocollision", "aid", "Node", Root());
  ASSERT_NE(nullptr, aid);
  Kit().Send(aid, "start");  // on a plain node: no subscription, no effect
  Entity* annotator = m_kit->ProgramAnnotator();
  ASSERT_NE(nullptr, annotator);
  // Sphere(channel, pos, radius, duration, color): no result cells.
  const uint32_t sphere = ScriptMessageId(kSphereMessage.GetSignature());
  Kit().WatchDeliveriesTo(annotator, [this, sphere](const ScriptDelivery& d) {
    if (d.messageId != sphere) return;
    // The arguments lie one after another, a vector taking three cells: channel in 0, position in
    // 1 to 3, radius in 4, duration in 5, colour in 6 to 8.
    const char* channel = GetCellText(d.cells);
    const Vector pos = GetCellVector(d.cells + 1);
    const Vector colour = GetCellVector(d.cells + 6);
    char line[160];
    std::snprintf(line, sizeof(line), "%s (%g,%g,%g) %g %g (%g,%g,%g)", channel ? channel : "null", pos.x, pos.y, pos.z,
                  GetCellFloat(d.cells + 4), GetCellFloat(d.cells + 5), colour.x, colour.y, colour.z);
    m_records.push_back(line);
  });
  ScriptFunctionLocal<PhysicsContactInfo> contact;
  contact.Get().vpoint() = Vector(1.5f, -2.0f, 4.0f);
  Kit().SendValues(aid, "collision(physicscontactinfo)", contact.Get());
  EXPECT_EQ((AreaLines{"BJ (1.5,-2,4) 0.2 0.5 (0,1,0)"}), TakeRecords());
}

// The kill volume: a hero survives without UberKill; with it it gets
// "command_uberkill" then the damage; others die always, twice with UberKill.
TEST_F(TriggerAreasTest, TheKillVolumeSparesHeroesUnlessUberKill) {
  Entity* pit = m_kit->Make("TriggerKill", "pit", "CollisionBoxNode", Root());
  ASSERT_NE(nullptr, pit);
  m_physics->Keep(pit);
  const ScriptList<EntityRef> actors = Kit().Property<ScriptList<EntityRef>>(Kit().Property<EntityRef>(pit, "physics").Get(), "actors");
  ASSERT_LT(0, actors.Size());
  Entity* first = actors[0].Get().Get();
  // Any value other than 0 would do; it makes the change to group 0 visible.
  Kit().SetPropertyValue(first, "collisionGroup", 9);
  Kit().Send(pit, "initialize_local");
  EXPECT_EQ(0, Kit().Property<int32_t>(first, "collisionGroup")) << "group 0 on the volume's first actor";

  Entity* hero = Actor("RigidBody", Part("CharacterPhysics", "hero capsule", Character("hero", 0), "CollisionCapsuleNode"));
  Entity* thug = Actor("RigidBody", Part("CollisionBase", "thug part", Character("thug", -1)));
  // The cases run in order on the same volume. With UberKill the thug gets the uberkill, its
  // damage, and then the ordinary damage on top; the hero gets only the first two.
  struct Case {
    bool uberKill;
    Entity* actor;
    AreaLines expected;
  } cases[] = {
      {false, hero, {}},
      {false, thug, {"thug damage 100000"}},
      {true, hero, {"hero uberkill", "hero damage 100000"}},
      {true, thug, {"thug uberkill", "thug damage 100000", "thug damage 100000"}},
  };
  for (const Case& c : cases) {
    // Set after the volume was initialized and changed between cases, so the flag has to be read
    // at each contact.
    Kit().SetPropertyValue(pit, "_tUberKill", c.uberKill);
    Touch(pit, c.actor, true);
    Touch(pit, c.actor, false);  // ends are not handled
    EXPECT_EQ(c.expected, TakeRecords()) << c.uberKill << " " << c.actor->GetName();
  }
}

// Follows each route from an actor to the entity that takes the damage, including the routes that
// end nowhere. The plain box comes after a successful kill, so a character left over from the
// previous contact would show up as a second "walker damage" line.
TEST_F(TriggerAreasTest, TheKillVolumeFindsTheCharacterOfEveryKindOfBody) {
  Entity* pit = m_kit->Make("TriggerKill", "pit", "CollisionBoxNode", Root());
  m_physics->Keep(pit);
  Kit().Send(pit, "initialize_local");
  Entity* visual = Part("CharacterVisual", "visual", Character("seen", -1), "Character");
  Entity* derived = Part("AreaTestCollisionPart", "barrel", nullptr);
  Entity* plain = Part(nullptr, "crate", nullptr);
  Entity* capsule = Part("CharacterPhysics", "walker capsule", Character("walker", -1), "CollisionCapsuleNode");
  struct Case {
    const char* what;
    Entity* actor;
    AreaLines expected;
  } cases[] = {
      {"a rigid body of a character visual", Actor("RigidBody", visual), {"seen damage 100000"}},
      {"a rigid body of another collision part: the part itself", Actor("RigidBody", derived), {}},
      {"a character controller, through the character library", Actor("CharacterController", capsule), {"walker damage 100000"}},
      {"a rigid body of a plain node: nobody, not the last one killed", Actor("RigidBody", plain), {}},
      {"no actor at all", nullptr, {}},
  };
  for (const Case& c : cases) {
    const int before = Kit().CountReceived(derived, "command_give_damage(characterdamagestruct)");
    Touch(pit, c.actor, true);
    EXPECT_EQ(c.expected, TakeRecords()) << c.what;
    // The null test comes first because the last case has no actor to cast. Just one case has the
    // derived part as owner, so the count rises by one there and stays put elsewhere.
    const bool ownPart = c.actor && Physics::CastToActor(c.actor)->GetOwner() == derived;
    EXPECT_EQ(before + (ownPart ? 1 : 0), Kit().CountReceived(derived, "command_give_damage(characterdamagestruct)")) << c.what;
  }
}

// The damage box casts only while "Fire" is pressed, from its position along
// its own z axis, into the physics world, and hits what lies there.
TEST_F(TriggerAreasTest, TheDamageBoxCastsAlongItsOwnZWhileFireIsPressed) {
  VirtualInputDevice* keys = AttachVirtualKeyboard();
  Keyboard* keyboard = m_keyboard = CreateKeyboard();
  Entity* world = m_physics->World();
  ASSERT_NE(nullptr, world);
  world->SetName("Physicsworld");
  Entity* setup = m_kit->MakeNode("ControlSetup", "ControlSetup", Root());
  // The first and only control below the setup, which is why the box is expected to store 0 as its
  // fire id.
  Entity* fire = m_kit->MakeNode("Control", "Fire", CastToNodeClass(setup));
  Kit().SetPropertyValue<ScriptText>(fire, "keyStr", ScriptText("SPACE"));
  // Rebuilt after the key text is set, so that the control setup takes in the new control and its
  // key.
  CastToControlSetup(setup)->Rebuild();
  // A quarter turn about y.
  Entity* box = m_kit->Make("DamageBox", "damage box", "MockupBox", Root());
  m_physics->Keep(box);
  Node* boxNode = CastToNodeClass(box);
  static_cast<PivotNode*>(boxNode)->GetTransform().SetWorldPosition(Vector(0.0f, 5.0f, 0.0f));
  // A turn of 90 degrees uses the sine and cosine of half the angle, 45 degrees, both about
  // 0.7071. The direction in which a negative y turns depends on the engine's convention, so the
  // assertion below settles it before the cast is judged.
  static_cast<PivotNode*>(boxNode)->GetTransform().SetWorldOrient(Quat(0.0f, -0.70710678f, 0.0f, 0.70710678f));
  static_cast<PivotNode*>(boxNode)->UpdateWorldTransform();
  // Cells 0 to 2 take the resulting vector and cells 3 to 5 hold the argument, so the input is
  // written at offset 3.
  ValueCell turned[6] = {};
  SetCellVector(turned + 3, Vector(0.0f, 0.0f, 1.0f));
  ASSERT_TRUE(Kit().Send(box, "convertdirectiontoworldspace(vector):vector", turned));
  ASSERT_NEAR(1.0f, GetCellVector(turned).x, 1e-5f) << "the box's own z axis is the world's x axis";
  // Centred at x 1.5 with half size 0.25, the target reaches from 1.25 to 1.75, within the ray
  // from 0 to 2.
  CollisionBoxNode* target = m_physics->Box(Vector(1.5f, 5.0f, 0.0f), Vector(0.25f, 0.25f, 0.25f));
  m_physics->Box(Vector(0.0f, 5.0f, 1.5f), Vector(0.25f, 0.25f, 0.25f));  // along the world's z: missed
  m_physics->Step(1.0f / 60.0f);
  // Each cast's from, to and mask (after the result cell).
  struct Cast {
    Vector from, to;
    int32_t mask;
  };
  std::vector<Cast> casts;
  const uint32_t cast = ScriptMessageId(kCastRayClosestHitMessage.GetSignature());
  // Cell 0 is the result; from takes cells 1 to 3, to takes 4 to 6, and the mask is in 7.
  Kit().WatchDeliveriesTo(world, [&casts, cast](const ScriptDelivery& d) {
    if (d.messageId == cast) casts.push_back(Cast{GetCellVector(d.cells + 1), GetCellVector(d.cells + 4), GetCellInt(d.cells + 7)});
  });

  Kit().Send(box, "start");
  EXPECT_EQ(world, Kit().Property<EntityRef>(box, "_ePhysicsworld").Get());
  EXPECT_EQ(setup, Kit().Property<EntityRef>(box, "_eControlsetup").Get());
  EXPECT_EQ(0, Kit().Property<int32_t>(box, "_iFireId"));
  // A frame with the key up shows that starting the box does not cast by itself.
  m_kit->Step(1.0f / 60.0f);
  EXPECT_EQ(0u, casts.size()) << "no cast before Fire is pressed";

  // 57 is the DirectInput scan code of the space bar, the key bound to "Fire", and the high bit
  // 0x80 marks it as down. The keyboard must be updated before the step, or the box would still
  // see the old state.
  keys->keys[57] = 0x80;
  keyboard->Update();
  m_kit->Step(1.0f / 60.0f);
  ASSERT_EQ(1u, casts.size());
  EXPECT_LT((casts[0].from - Vector(0.0f, 5.0f, 0.0f)).Length(), 1e-5f);
  EXPECT_LT((casts[0].to - Vector(2.0f, 5.0f, 0.0f)).Length(), 1e-5f) << "m_nLength 2 along the box's own z";
  // As a signed integer, -1 has all bits set, so the mask excludes no group.
  EXPECT_EQ(-1, casts[0].mask);
  // Read before the next step, while the frame still holds the list from this cast.
  const ScriptList<PhysicsCastHitInfo> hits =
      CellTraits<ScriptList<PhysicsCastHitInfo>>::Read(Kit().GetTask(box)->GetFrameLocals());
  ASSERT_EQ(1, hits.Size());
  EXPECT_EQ(static_cast<Entity*>(target), hits[0]->node().Get().Get());
  // The near face is at 1.5 - 0.25 = 1.25 along x. A hit on the decoy along the world's z would
  // give an x close to 0.
  EXPECT_NEAR(1.25f, hits[0]->vpoint().Get().x, 0.05f) << "the near face of the box on the ray (within the collision margin)";

  keys->keys[57] = 0;
  keyboard->Update();
  m_kit->Step(1.0f / 60.0f);
  EXPECT_EQ(1u, casts.size()) << "released: no further cast";
}

}  // namespace
