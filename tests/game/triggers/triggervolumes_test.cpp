// The character trigger volume and the collision condition on the kit's
// stepper, over real collision nodes: characters are CharacterRoot nodes
// whose capsules (CollisionBase, owned by the root) carry physics actors;
// contacts reach the volumes as the physics reports them, as records handed
// to the volume's collision node, delivered by its update.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/triggers/triggercharacter_qrx.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/collisionservices.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/triggers/triggerfixture.h"
#include "tests/support/physicsscene.h"

namespace triggertest {
namespace {

Lines* g_volumeHeard = nullptr;

void RecordVolumeNotice(const Entity* listener, const char* what, const EntityRef& trigger, const EntityRef& root) {
  if (g_volumeHeard) {
    g_volumeHeard->push_back(TriggerTest::NameOf(listener) + " " + what + " " + TriggerTest::NameOf(trigger.Get()) + " " +
                             TriggerTest::NameOf(root.Get()));
  }
}

// A listener of character volumes: "<listener> enter|leave <trigger> <root>".
struct VolumeListener : ScriptModule<VolumeListener> {};
struct VolumeListenerRoot : VolumeListener::Block<VolumeListenerRoot> {
  void OnEnter(EntityRef eTrigger, EntityRef eRoot) { RecordVolumeNotice(Self(), "enter", eTrigger, eRoot); }
  void OnLeave(EntityRef eTrigger, EntityRef eRoot) { RecordVolumeNotice(Self(), "leave", eTrigger, eRoot); }
};
const int kVolumeListenerIndex = 602;

// A volume derived from TriggerCharacter that hears its own notices and
// enters a state on each, as the use trigger may.
struct HoldingVolume : ScriptModule<HoldingVolume, TriggerCharacter> {};
struct HoldingVolumeState : HoldingVolume::Block<HoldingVolumeState> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};
struct HoldingVolumeRoot : HoldingVolume::Block<HoldingVolumeRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnEnter(EntityRef eTrigger, EntityRef eRoot) {
    RecordVolumeNotice(Self(), "enter", eTrigger, eRoot);
    HANDLER_ENTER_STATE(HoldingVolumeState);
  }
  void OnLeave(EntityRef eTrigger, EntityRef eRoot) {
    RecordVolumeNotice(Self(), "leave", eTrigger, eRoot);
    HANDLER_ENTER_STATE(HoldingVolumeState);
  }
};
const int kHoldingVolumeIndex = 603;

// The combat orchestrator as the collision condition asks it: the roots in
// "testInCombat" have known enemies.
struct TestOrchestrator : ScriptModule<TestOrchestrator> {};
const TestOrchestrator::Property<ScriptList<EntityRef>> kTestInCombat{"testInCombat:list(entity)", nullptr, nullptr, 3};
struct TestOrchestratorRoot : TestOrchestrator::Block<TestOrchestratorRoot> {
  void OnHasKnownEnemies(ScriptReply<bool> out, EntityRef eCharacterRoot) {
    out = Property(kTestInCombat).Find(eCharacterRoot) >= 0;
  }
};
constexpr ScriptMessage<bool(EntityRef)> kTestHasKnownEnemies{"command_has_known_enemies(eCharacterRoot:entity):truth"};
const int kTestOrchestratorIndex = 604;

// A character: its root and the actor of each of its capsules.
struct TestCharacter {
  Entity* root = nullptr;
  std::vector<Entity*> actors;
};

class TriggerVolumeTest : public TriggerTest {
protected:
  void BeforeStart(GameModuleKit& kit) override { kit.UsePhysicsNodeTypes(); }
  void SetUp() override {
    TriggerTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_volumeHeard.clear();
    g_volumeHeard = &m_volumeHeard;
    using triggercharacter::kCharacterCollisionEnter;
    using triggercharacter::kCharacterCollisionLeave;
    ASSERT_NE(nullptr, RegisterScriptModule<VolumeListener>(
                           ScriptModuleHeader("VolumeListener", kVolumeListenerIndex).Base("Node"),
                           {RootBlock<VolumeListenerRoot>(), On<&VolumeListenerRoot::OnEnter>(kCharacterCollisionEnter),
                            On<&VolumeListenerRoot::OnLeave>(kCharacterCollisionLeave)}));
    ASSERT_NE(nullptr, RegisterScriptModule<HoldingVolume>(
                           ScriptModuleHeader("HoldingVolume", kHoldingVolumeIndex).Base("Node").Parent("TriggerCharacter"),
                           {Override(RootBlock<HoldingVolumeRoot>()), On<&HoldingVolumeRoot::OnEnter>(kCharacterCollisionEnter),
                            On<&HoldingVolumeRoot::OnLeave>(kCharacterCollisionLeave),
                            StateBlock<HoldingVolumeState>("StateHold")}));
    ASSERT_NE(nullptr, RegisterScriptModule<TestOrchestrator>(
                           ScriptModuleHeader("TestOrchestrator", kTestOrchestratorIndex).Base("Node"),
                           {RootBlock<TestOrchestratorRoot>(), On<&TestOrchestratorRoot::OnHasKnownEnemies>(kTestHasKnownEnemies)}));
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
  }
  void TearDown() override {
    g_volumeHeard = nullptr;
    m_physics.reset();
    TriggerTest::TearDown();
  }

  // A collision box of script under the scene root, started.
  Entity* Volume(const char* script, const char* name, int32_t activatorType = triggercharacter::kActivatorAnyCharacter) {
    Entity* volume = m_kit->Make(script, name, "CollisionBoxNode", m_kit->Scene());
    m_physics->Keep(volume);
    CollisionBoxNode* box = static_cast<CollisionBoxNode*>(volume);
    box->SetWidth(4.0f);
    box->SetHeight(4.0f);
    box->SetDepth(4.0f);
    box->SetPhysicsType(2);
    box->SetNodeCollisionMask(1);
    Kit().SetPropertyValueWhereDeclared(volume, "_iActivatorType", activatorType);
    Kit().Send(volume, "initialize_local");
    return volume;
  }
  // A character root of the definition with shapes capsules side by side
  // from x (far from the volumes unless moved).
  TestCharacter Character(const char* name, Entity* definition, int shapes = 1, float x = 50.0f) {
    TestCharacter c;
    c.root = m_kit->Make("CharacterRoot", name, "PivotNode", m_kit->Scene());
    Kit().SetPropertyValue(c.root, "m_eCharacterDef", EntityRef(definition));
    for (int k = 0; k < shapes; ++k) {
      const std::string shapeName = std::string(name) + " shape " + std::to_string(k);
      CollisionCapsuleNode* shape =
          m_physics->Capsule("CollisionBase", shapeName.c_str(), CastToNodeClass(c.root), Vector(x + k, 1.0f, 0.0f), 1, 2);
      shape->SetNodeCollisionMask(1);
      Kit().SetPropertyValue(static_cast<Entity*>(shape), "m_eCollisionOwner", EntityRef(c.root));
      c.actors.push_back(ActorOf(shape));
    }
    return c;
  }
  static Entity* ActorOf(Entity* node) {
    CollisionNode* collision = CastToCollisionNode(node);
    return collision ? GetSceneCollisionPhysics()->GetActor(collision->GetArticulatedBody(), 0) : nullptr;
  }
  Entity* Definition(const char* name, int32_t type, int32_t faction) {
    Entity* def = Make("CharacterDef", name);
    Kit().SetPropertyValue(def, "m_icharactertype", type);
    Kit().SetPropertyValue(def, "m_ifaction", faction);
    return def;
  }
  Entity* Switch(const char* name, int32_t faction) {
    Entity* def = Make("OnOffEnemies", name);
    Kit().SetPropertyValue(def, "m_iFaction", faction);
    return def;
  }
  // One contact of actor with the volume added or removed, as the physics
  // reports it (the volume's actor first), delivered by the node's update.
  void Contact(Entity* volume, Entity* actor, bool added) {
    PhysicsContactRecord* record = NewContactRecord();
    ASSERT_NE(nullptr, record);
    record->type = added ? PhysicsContactRecord::POINT_ADDED : PhysicsContactRecord::POINT_REMOVED;
    record->actorA = ActorOf(volume);
    record->actorB = actor;
    CollisionNode* node = CastToCollisionNode(volume);
    node->AddContactPointInfo(record);
    node->Update();
  }
  void Touch(Entity* volume, Entity* actor) { Contact(volume, actor, true); }
  void Part(Entity* volume, Entity* actor) { Contact(volume, actor, false); }
  std::vector<Entity*> Entities(Entity* e, const char* list) {
    std::vector<Entity*> entities;
    const ScriptList<EntityRef> entries = Kit().Property<ScriptList<EntityRef>>(e, list);
    for (int32_t i = 0; i < entries.Size(); ++i) entities.push_back(entries[i].Get().Get());
    return entities;
  }
  std::vector<std::string> Names(Entity* e, const char* list) {
    std::vector<std::string> names;
    for (Entity* entry : Entities(e, list)) names.push_back(NameOf(entry));
    return names;
  }
  void Listen(Entity* volume, Entity* listener) {
    Kit().SendValues(volume, "command_register_collision_listener(entity)", EntityRef(listener));
  }

  Lines m_volumeHeard;
  std::unique_ptr<PhysicsScene> m_physics;
};

// The callbacks are spelled "(PhysicsContactInfo)"; the node compares the
// argument without regard to case, so the volume and the condition are
// subscribed to the ids of the lower-case handlers. A volume on a plain node
// subscribes nowhere.
TEST_F(TriggerVolumeTest, TheCamelCaseCallbacksSubscribeToTheHandlers) {
  Entity* volume = Volume("TriggerCharacter", "volume");
  Entity* condition = Make("TriggerConditionCollision", "condition", volume);
  Start(condition);
  const vec<CollisionNode::Subscription>& subscribers = CastToCollisionNode(volume)->GetSubscribers();
  ASSERT_EQ(2, subscribers.Count());
  const Entity* receivers[] = {volume, condition};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(receivers[i], subscribers[i].receiver.Get());
    EXPECT_EQ(static_cast<int32_t>(ScriptMessageId("command_point_added(physicscontactinfo)")), subscribers[i].addedId);
    EXPECT_EQ(static_cast<int32_t>(ScriptMessageId("command_point_removed(physicscontactinfo)")), subscribers[i].removedId);
  }
  EXPECT_EQ(volume, Kit().Property<EntityRef>(condition, "m_eTriggerEntity").Get()) << "the parent, when unset";
  Entity* plain = Make("TriggerCharacter", "plain");
  Kit().Send(plain, "initialize_local");
  EXPECT_EQ(6, Kit().Property<int32_t>(Volume("TriggerCharacter", "asked", 6), "_iActivatorType"));
  ValueCell cells[1] = {};
  Kit().Send(Volume("TriggerCharacter", "type 3", 3), "command_get_activator_type:integer", cells);
  EXPECT_EQ(3, GetCellInt(cells));
}

// Which characters each activator type records: the definition's type (its
// first property, so an OnOffEnemies node's faction reads as a type), the faction of a CharacterDef or an OnOffEnemies node
// (no other definition has one), player control, anybody, nobody.
TEST_F(TriggerVolumeTest, EachActivatorTypeAcceptsItsCharacters) {
  Entity* group = Group("not a definition");
  Entity* ctrl = Group("player control");
  const std::vector<std::string> all = {"korvane", "brannock", "underboss", "ally", "enemy switch", "ally switch",
                                        "other def", "no def", "driven"};
  const struct {
    int32_t type;
    std::vector<std::string> accepted;
  } cases[] = {
      {0, {"korvane", "ally switch", "driven"}},
      {1, {"brannock", "enemy switch"}},
      {2, {"korvane", "brannock", "ally", "ally switch", "driven"}},
      {3, {"underboss", "enemy switch"}},
      {4, {"driven"}},
      {5, all},
      {6, {"underboss"}},
      {7, {}},
      {-1, {}},
  };
  Entity* defs[] = {Definition("korvane def", 0, 0), Definition("brannock def", 1, 0), Definition("underboss def", 25, 1),
                    Definition("ally def", 7, 0), Switch("enemy switch def", 1), Switch("ally switch def", 0), group,
                    nullptr, nullptr};
  std::vector<TestCharacter> characters;
  for (size_t k = 0; k < all.size(); ++k) characters.push_back(Character(all[k].c_str(), defs[k], 1, 50.0f + 5.0f * k));
  Kit().SetPropertyValue(characters.back().root, "m_eCharacterDef", EntityRef(defs[0]));
  Kit().SetPropertyValue(characters.back().root, "m_ePlayerCtrl", EntityRef(ctrl));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Entity* volume = Volume("TriggerCharacter", ("volume " + std::to_string(c.type)).c_str(), c.type);
    for (const TestCharacter& character : characters) Touch(volume, character.actors[0]);
    EXPECT_EQ(c.accepted, Names(volume, "m_eActivatorList"));
    EXPECT_EQ(c.accepted.size(), Names(volume, "_eActivatorActorList").size());
  }
}

// A character with two actors touching is entered once, with the first
// actor; the other actor's contact ending changes nothing, the first one's
// takes it out though the other still touches, and only a new contact
// brings it in again. Every listener hears each change, in registration
// order, a listener registered twice twice; the root is in the lists while
// they hear it.
TEST_F(TriggerVolumeTest, OneEntryPerCharacterLeavingOnlyThroughTheBringingActor) {
  Entity* volume = Volume("TriggerCharacter", "volume");
  Entity* a = m_kit->Make("VolumeListener", "A", "Node", m_kit->Scene());
  Entity* b = m_kit->Make("VolumeListener", "B", "Node", m_kit->Scene());
  Listen(volume, a);
  Listen(volume, b);
  Listen(volume, a);
  TestCharacter hero = Character("hero", nullptr, 2);
  Touch(volume, hero.actors[0]);
  Touch(volume, hero.actors[1]);
  EXPECT_EQ((Lines{"A enter volume hero", "B enter volume hero", "A enter volume hero"}), m_volumeHeard);
  EXPECT_EQ((std::vector<Entity*>{hero.actors[0]}), Entities(volume, "_eActivatorActorList"));
  m_volumeHeard.clear();
  Part(volume, hero.actors[1]);
  EXPECT_EQ(Lines(), m_volumeHeard) << "not the actor that brought it";
  Kit().SendValues(volume, "command_unregister_collision_listener(entity)", EntityRef(a));
  Kit().SendValues(volume, "command_unregister_collision_listener(entity)", EntityRef(hero.root));  // not registered
  Part(volume, hero.actors[0]);
  EXPECT_EQ((Lines{"B leave volume hero", "A leave volume hero"}), m_volumeHeard);
  EXPECT_EQ(std::vector<std::string>(), Names(volume, "m_eActivatorList"));
  EXPECT_EQ(std::vector<std::string>(), Names(volume, "_eActivatorActorList"));
  m_volumeHeard.clear();
  Touch(volume, hero.actors[1]);
  EXPECT_EQ((Lines{"B enter volume hero", "A enter volume hero"}), m_volumeHeard);
  EXPECT_EQ((std::vector<Entity*>{hero.actors[1]}), Entities(volume, "_eActivatorActorList"));
}

// PLAYER_CONTROLLED ignores a hero the AI drives; once a player controls it,
// it needs a new contact to be recorded.
TEST_F(TriggerVolumeTest, PlayerControlledTakesAHeroAfterControlAndANewContact) {
  Entity* volume = Volume("TriggerCharacter", "volume", triggercharacter::kActivatorPlayerControlled);
  TestCharacter hero = Character("hero", Definition("korvane def", 0, 0));
  Touch(volume, hero.actors[0]);
  EXPECT_EQ(std::vector<std::string>(), Names(volume, "m_eActivatorList"));
  Kit().SetPropertyValue(hero.root, "m_ePlayerCtrl", EntityRef(Group("player control")));
  EXPECT_EQ(std::vector<std::string>(), Names(volume, "m_eActivatorList"));
  Part(volume, hero.actors[0]);
  Touch(volume, hero.actors[0]);
  EXPECT_EQ((std::vector<std::string>{"hero"}), Names(volume, "m_eActivatorList"));
}

// A listener that leaves the trigger a state change ends the notice (the
// later listeners are not told) and, on leaving, the removal: the character
// stays in the lists.
TEST_F(TriggerVolumeTest, APendingStateChangeStopsTheNoticeAndTheRemoval) {
  Entity* volume = Volume("HoldingVolume", "holding");
  Entity* b = m_kit->Make("VolumeListener", "B", "Node", m_kit->Scene());
  Listen(volume, volume);
  Listen(volume, b);
  TestCharacter hero = Character("hero", nullptr);
  Touch(volume, hero.actors[0]);
  EXPECT_EQ((Lines{"holding enter holding hero"}), m_volumeHeard);
  Step(0.1f);
  Part(volume, hero.actors[0]);
  EXPECT_EQ((Lines{"holding enter holding hero", "holding leave holding hero"}), m_volumeHeard);
  EXPECT_EQ((std::vector<std::string>{"hero"}), Names(volume, "m_eActivatorList"));
  EXPECT_EQ((std::vector<Entity*>{hero.actors[0]}), Entities(volume, "_eActivatorActorList"));
}

// A deleted character and a deleted listener leave the lists at the next
// contact: nobody is told of the gone character, the gone listener is not
// messaged, and the character's place is free for others.
TEST_F(TriggerVolumeTest, DeletedCharactersAndListenersAreDropped) {
  Entity* volume = Volume("TriggerCharacter", "volume");
  Entity* a = m_kit->Make("VolumeListener", "A", "Node", m_kit->Scene());
  Entity* b = m_kit->Make("VolumeListener", "B", "Node", m_kit->Scene());
  Listen(volume, a);
  Listen(volume, b);
  TestCharacter gone = Character("gone", nullptr);
  TestCharacter other = Character("other", nullptr, 1, 60.0f);
  Touch(volume, gone.actors[0]);
  m_volumeHeard.clear();
  Kit().DeleteEntity(gone.root);
  Kit().DeleteEntity(a);
  Touch(volume, other.actors[0]);
  EXPECT_EQ((Lines{"B enter volume other"}), m_volumeHeard);
  EXPECT_EQ((std::vector<std::string>{"other"}), Names(volume, "m_eActivatorList"));
  EXPECT_EQ((std::vector<Entity*>{other.actors[0]}), Entities(volume, "_eActivatorActorList"));
  EXPECT_EQ((std::vector<std::string>{"B"}), Names(volume, "_eCollisionListeners"));
}

// The physics itself: a dynamic capsule whose actor is put into the trigger
// box is reported by the physics step, entered by the volume when its node
// updates, and reported leaving once put out again; standing inside adds
// nothing.
TEST_F(TriggerVolumeTest, ThePhysicsStepReportsACharacterWalkingThrough) {
  Entity* volume = Volume("TriggerCharacter", "volume");
  Entity* a = m_kit->Make("VolumeListener", "A", "Node", m_kit->Scene());
  Listen(volume, a);
  TestCharacter hero = Character("hero", nullptr);
  CollisionNode* shape = CastToCollisionNode(CastToNodeClass(hero.root)->GetFirstChild());
  ASSERT_NE(nullptr, shape);
  const float xs[] = {20.0f, 10.0f, 3.0f, 0.0f, 0.0f, 3.0f, 10.0f, 20.0f, 20.0f};
  for (float x : xs) {
    shape->GetTransform().SetWorldPosition(Vector(x, 1.0f, 0.0f));
    shape->PushActorPoses(false);
    m_physics->Step(1.0f / 60.0f);
    CastToCollisionNode(volume)->Update();
  }
  EXPECT_EQ((Lines{"A enter volume hero", "A leave volume hero"}), m_volumeHeard);
}

// --- The collision condition.
class CollisionConditionTest : public TriggerVolumeTest {
protected:
  // A condition of trueOn under a collision volume, with one action.
  Entity* Condition(int32_t trueOn, int32_t activator = 0) {
    m_volume = Volume("CollisionBase", "zone");
    Entity* condition = Make("TriggerConditionCollision", "condition", m_volume);
    Make("TriggerActionBase", "act", condition);
    Kit().SetPropertyValue(condition, "m_itrueon", trueOn);
    Kit().SetPropertyValue(condition, "m_iactivator", activator);
    return condition;
  }
  bool IsTrue(Entity* condition) {
    ValueCell cells[2] = {};
    Kit().Send(condition, "command_condition_true:truth", cells);
    return GetCellTruth(cells);
  }
  Entity* Orchestrator() {
    Entity* orchestrator = Make("TestOrchestrator", "orchestrator");
    Kit().SetPropertyValue(m_kit->Library(24), "g_eCombatOrchestrator", EntityRef(orchestrator));
    return orchestrator;
  }
  void SetInCombat(Entity* orchestrator, Entity* root, bool inCombat) {
    const ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(orchestrator, "testInCombat");
    const int32_t i = list.Find(EntityRef(root));
    if (inCombat && i < 0) list.PushBack(EntityRef(root));
    if (!inCombat && i >= 0) list.Erase(i);
  }
  Entity* m_volume = nullptr;
};

// ENTER, not reactivatable: the first entrant fires once, when the
// condition's task next runs (the contact's delivery over, before the next
// frame), and is taken off the list, which leaves the condition inactive; a
// later entrant is listed and fires nothing.
TEST_F(CollisionConditionTest, EnterFiresOnceForTheFirstEntrantAtTheNextTaskRun) {
  Entity* condition = Condition(0);
  Start(condition);
  TestCharacter first = Character("first", nullptr);
  TestCharacter later = Character("later", nullptr, 1, 60.0f);
  Touch(m_volume, first.actors[0]);
  EXPECT_EQ((Lines{"act(first)"}), Fired());
  EXPECT_EQ((std::vector<int>{0}), FiredFrames());
  EXPECT_EQ(std::vector<std::string>(), Names(condition, "_eIntruderList"));
  EXPECT_FALSE(IsTrue(condition));
  Touch(m_volume, later.actors[0]);
  for (int f = 0; f < 5; ++f) Step(0.1f);
  EXPECT_EQ((Lines{"act(first)"}), Fired());
  EXPECT_EQ((std::vector<std::string>{"later"}), Names(condition, "_eIntruderList")) << "admitted, but triggered";
}

// INSIDE, reactivatable with 3 s: fires once for a character standing in
// it, not again while it stays; one entering 1.5 s later waits in the list
// until the condition re-arms 3 s of game time after the firing; one
// entering once it is armed again fires at once.
TEST_F(CollisionConditionTest, InsideRearmsForAnotherEntrantAfterItsDelay) {
  Entity* condition = Condition(2);
  Kit().SetPropertyValue(condition, "m_tReactivatable", true);
  Kit().SetPropertyValue(condition, "m_treactivationdelay", 3.0f);
  Start(condition);
  TestCharacter stayer = Character("stayer", nullptr);
  TestCharacter early = Character("early", nullptr, 1, 60.0f);
  TestCharacter late = Character("late", nullptr, 1, 70.0f);
  Touch(m_volume, stayer.actors[0]);
  for (int f = 1; f <= 40; ++f) {
    Step(0.25f);
    if (f == 6) Touch(m_volume, early.actors[0]);
    if (f == 30) Touch(m_volume, late.actors[0]);
  }
  EXPECT_EQ((Lines{"act(stayer)", "act(early)", "act(late)"}), Fired());
  EXPECT_EQ((std::vector<int>{0, 12, 30}), FiredFrames());
}

// LEAVE: nothing fires on entering; the first leaver fires with itself;
// the condition is true while somebody is inside and goes inactive (telling
// its parent) with the last.
TEST_F(CollisionConditionTest, LeaveFiresWithTheLeaverAndGoesInactiveWithTheLast) {
  Entity* condition = Condition(1);
  Start(condition);
  TestCharacter a = Character("a", nullptr);
  TestCharacter b = Character("b", nullptr, 1, 60.0f);
  Touch(m_volume, a.actors[0]);
  Touch(m_volume, b.actors[0]);
  Step(0.1f);
  EXPECT_TRUE(Fired().empty());
  EXPECT_TRUE(IsTrue(condition));
  Part(m_volume, b.actors[0]);
  EXPECT_EQ((Lines{"act(b)"}), Fired());
  Step(0.1f);
  EXPECT_TRUE(IsTrue(condition));
  Part(m_volume, a.actors[0]);
  Step(0.1f);
  EXPECT_FALSE(IsTrue(condition));
  EXPECT_EQ((Lines{"act(b)"}), Fired()) << "triggered: the second leaver fires nothing";
}

// ENTER with "Ignore in Combat": a character without known enemies fires at
// the contact itself; one in combat stays in the list and fires in the first
// frame after its enemies are gone.
TEST_F(CollisionConditionTest, IgnoreInCombatFiresAtContactOrOnceTheFightIsOver) {
  Entity* orchestrator = Orchestrator();
  const struct {
    const char* name;
    bool inCombat;
    std::vector<int> frames;
  } cases[] = {{"no enemies", false, {0}}, {"in combat until frame 3", true, {4}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fired().clear();
    FiredFrames().clear();
    Entity* condition = Condition(0);
    Kit().SetPropertyValue(condition, "m_tIgnoreInCombat", true);
    Start(condition);
    TestCharacter hero = Character(c.name, nullptr, 1, 50.0f + Frame());
    SetInCombat(orchestrator, hero.root, c.inCombat);
    Touch(m_volume, hero.actors[0]);
    const int start = Frame();
    for (int f = 1; f <= 6; ++f) {
      Step(0.1f);
      if (f == 3) SetInCombat(orchestrator, hero.root, false);
    }
    for (int& frame : FiredFrames()) frame -= start;
    EXPECT_EQ(c.frames, FiredFrames());
    EXPECT_EQ(Lines(c.frames.size(), std::string("act(") + c.name + ")"), Fired());
  }
}

// Which characters a LEAVE condition lists: type 4 only the chosen root,
// nobody when it is unset; types outside 0 to 4 nobody; 1 the player's
// characters; 2 and 3 by the definition's type.
TEST_F(CollisionConditionTest, ActivatorTypesAdmitTheirCharacters) {
  Entity* korvane = Definition("korvane def", 0, 0);
  Entity* brannock = Definition("brannock def", 1, 0);
  const struct {
    int32_t type;
    bool specific;
    std::vector<std::string> admitted;
  } cases[] = {{0, false, {"k", "b", "driven"}}, {1, false, {"driven"}}, {2, false, {"k"}}, {3, false, {"b", "driven"}},
               {4, false, {}},  {4, true, {"b"}},  {5, false, {}}};
  float x = 50.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Entity* condition = Condition(1, c.type);
    TestCharacter k = Character("k", korvane, 1, x += 3.0f);
    TestCharacter b = Character("b", brannock, 1, x += 3.0f);
    TestCharacter driven = Character("driven", brannock, 1, x += 3.0f);
    Kit().SetPropertyValue(driven.root, "m_ePlayerCtrl", EntityRef(Group("player control")));
    if (c.specific) Kit().SetPropertyValue(condition, "m_eActivatorEntity", EntityRef(b.root));
    Start(condition);
    for (const TestCharacter* t : {&k, &b, &driven}) Touch(m_volume, t->actors[0]);
    EXPECT_EQ(c.admitted, Names(condition, "_eIntruderList"));
  }
}

// One entry per contact: a character touching with two shapes is listed
// twice and gone once both contacts ended; the game event of a character's
// subsystems being deleted removes its entry; the condition leaves the
// game-event control when it goes.
TEST_F(CollisionConditionTest, EveryContactIsAnEntryAndDeletionRemovesOne) {
  Entity* condition = Condition(1);
  Start(condition);
  TestCharacter twin = Character("twin", nullptr, 2);
  TestCharacter doomed = Character("doomed", nullptr, 1, 60.0f);
  Touch(m_volume, twin.actors[0]);
  Touch(m_volume, twin.actors[1]);
  Touch(m_volume, doomed.actors[0]);
  EXPECT_EQ((std::vector<std::string>{"twin", "twin", "doomed"}), Names(condition, "_eIntruderList"));
  Part(m_volume, twin.actors[1]);
  EXPECT_EQ((Lines{"act(twin)"}), Fired()) << "LEAVE: a lost contact is a leaver";
  Part(m_volume, twin.actors[0]);
  EXPECT_EQ((std::vector<std::string>{"doomed"}), Names(condition, "_eIntruderList"));
  Broadcast(207, twin.root);
  EXPECT_EQ((std::vector<std::string>{"doomed"}), Names(condition, "_eIntruderList")) << "not listed: nothing";
  Broadcast(207, doomed.root);
  EXPECT_EQ(std::vector<std::string>(), Names(condition, "_eIntruderList"));
  EXPECT_EQ((Lines{"207 condition"}), m_kit->GameEventRegistrations(m_events));
  Kit().Send(condition, "deinitialize");
  EXPECT_EQ(Lines(), m_kit->GameEventRegistrations(m_events));
}

}  // namespace
}  // namespace triggertest
