// The stream blocks: StreamBlock (218), StreamBlockManager (219),
// StreamBlockTrigger (220) and StreamBlockTriggerOneShot (211). Their
// registrations; ids in initialisation order, kept when a block leaves;
// the block where play begins (start block or checkpoint block); the
// scene's end forgetting every block; the trigger's side-of-plane rule
// over real collision nodes (contacts handed to the trigger's node as the
// physics reports them), its player filter in the co-op mode, any body
// with all activators allowed, its single subscription and its editor
// arrows; the one-shot trigger's unload, load and 20-second wait.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/libraries/projectlib_qrx.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/collisionservices.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/registrationcheck.h"

namespace streamblockstest {

using Lines = std::vector<std::string>;

REGISTRATION_TABLE(218) {
  const std::vector<ExpectedProperty> properties = {
      {"m_tIsSceneStartStreamBlock", "truth", nullptr, "control=truth|caption=Scene start streamblock", 3},
      {"_iID", "integer", nullptr, nullptr, 0},
  };
  return {{"StreamBlock", 218, "StreamBlockNode", nullptr, false, false}, properties, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 218},
              {"command_get_ID:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0, 218},
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0, 218},
              {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0, 218},
          }};
}

REGISTRATION_TABLE(219) {
  const std::vector<ExpectedProperty> properties = {{"_eStreamBlockList", "list(Entity)", nullptr, nullptr, 0}};
  return {{"StreamBlockManager", 219, "Node", nullptr, false, false}, properties, {
              {"_root", EXPECT_ROOT, 3,
               {"i:integer", "echeckpoint:Entity", "estreamblock:Entity", "estreamblock:Entity", "_forinlistvarindex0_:integer"},
               -1, 0, 219},
              {"command_register_streamblock(entity):integer", EXPECT_HANDLER, 3,
               {"eStreamBlock:Entity", "<return>:integer"}, 0, 0, 219},
              {"command_unregister_streamblock(entity)", EXPECT_HANDLER, 3, {"eStreamBlock:Entity"}, 0, 0, 219},
              {"command_get_streamblock_for_loading(truth):entity", EXPECT_HANDLER, 3,
               {"tIsACheckpointLoad:truth", "<return>:Entity"}, 0, 0, 219},
              {"command_get_streamblock(integer):entity", EXPECT_HANDLER, 3, {"iID:integer", "<return>:Entity"}, 0, 0, 219},
              {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3,
               {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0, 0, 219},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 219},
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0, 219},
          }};
}

REGISTRATION_TABLE(220) {
  const std::vector<ExpectedProperty> properties = {
      {"m_eStreamBlock", "Entity", "", "control=entityref|caption=Target StreamBlock", 3},
      {"m_tAllowAllActivators", "truth", "false", "control=truth|caption=Allow all activators", 3},
      {"_iLoadState", "integer", "0", nullptr, 0},
      {"_tInitialized", "truth", "false", nullptr, 0},
  };
  return {{"StreamBlockTrigger", 220, "CollisionBoxNode", nullptr, false, false}, properties, {
              {"BeginStreamBlockLoad", EXPECT_FUNCTION, 1, {}, -1, 0, 220},                               // 0
              {"BeginStreamBlockUnload", EXPECT_FUNCTION, 1, {}, -1, 0, 220},                             // 1
              {"IsPlayableCharacter", EXPECT_FUNCTION, 1, {"eActor:Entity", "<return>:truth"}, -1, 0, 220},  // 2
              {"DrawAnnotations", EXPECT_FUNCTION, 1, {}, -1, 0, 220},                                    // 3
              {"_root", EXPECT_ROOT, 3, {"ventrypos:vector", "vexitpos:vector"}, -1, 0, 220},              // 4
              {"command_trigger_enter(physicscontactinfo)", EXPECT_HANDLER, 3, {"info:PhysicsContactInfo"}, 4, 0, 220},
              {"command_trigger_leave(physicscontactinfo)", EXPECT_HANDLER, 3, {"info:PhysicsContactInfo"}, 4, 0, 220},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 4, 0, 220},
              {"start", EXPECT_HANDLER, 3, {}, 4, 0, 220},
              {"StopmodeUpdate", EXPECT_HANDLER, 3, {}, 4, 0, 220},
              {"StateMain", EXPECT_STATE, 1, {}, -1, 0, 220},
          }};
}

REGISTRATION_TABLE(211) {
  const std::vector<ExpectedProperty> properties = {
      {"m_eUnloadStreamBlock", "Entity", "", "control=entityref|caption=Unload StreamBlock", 3},
      {"m_eLoadStreamBlock", "Entity", "", "control=entityref|caption=Load StreamBlock", 3},
      {"_tIsUsed", "truth", nullptr, nullptr, 0},
  };
  return {{"StreamBlockTriggerOneShot", 211, "CollisionBoxNode", nullptr, false, false}, properties, {
              {"IsPlayableCharacter", EXPECT_FUNCTION, 1, {"eActor:Entity", "<return>:truth"}, -1, 0, 211},  // 0
              {"StateStreamBlockHandling", EXPECT_STATE, 1,
               {"tisstreamblockloadingdone:truth", "tresult:truth", "ntimer:number"}, -1, 0, 211},       // 1
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 211},                                                 // 2
              {"command_trigger_enter(physicscontactinfo)", EXPECT_HANDLER, 3, {"info:PhysicsContactInfo"}, 2, 0, 211},
              {"command_trigger_leave(physicscontactinfo)", EXPECT_HANDLER, 3, {"info:PhysicsContactInfo"}, 2, 0, 211},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 2, 0, 211},
              {"callback_streamblock_load_done(truth)", EXPECT_HANDLER, 3, {"result:truth"}, 1, 0, 211},
          }};
}

class StreamBlocksTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseProgramAnnotator();
    ASSERT_TRUE(m_kit->Start());
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    m_events = m_kit->MakeGameEventCtrl("events");
    m_gameState = Make("GameStateCtrl", "gamestate");
    Set(m_kit->Library(17), "m_eGameStateCtrl", m_gameState);
    m_manager = Make("StreamBlockManager", "manager");
    Kit().Send(m_manager, "initialize_local");
    Kit().Send(m_manager, "initialize_external");
    Kit().TapDeliveries({"StreamBlock", "GameStateCtrl"}, [this](const std::string& line) {
      if (line.find("load") != std::string::npos || line.find("current_streamblock") != std::string::npos)
        m_heard.push_back(line);
    });
  }
  void TearDown() override {
    Kit().TapDeliveries({}, nullptr);
    m_physics.reset();
    m_kit.reset();
  }
  GameModuleKit& GameKit() override { return *m_kit; }

  // A stream block, initialised (it registers with the manager).
  Entity* Block(const char* name, bool start = false) {
    Entity* block = Make("StreamBlock", name, "StreamBlockNode");
    Set(block, "m_tIsSceneStartStreamBlock", start);
    Kit().Send(block, "initialize_external");
    return block;
  }
  int32_t Id(Entity* block) {
    ValueCell cells[4] = {};
    EXPECT_TRUE(Kit().Send(block, "command_get_ID:integer", cells));
    return GetCellInt(cells);
  }
  Entity* ById(int32_t id) {
    ValueCell cells[4] = {};
    SetCellInt(cells + 1, id);
    EXPECT_TRUE(Kit().Send(m_manager, "command_get_streamblock(integer):entity", cells));
    return static_cast<Entity*>(GetCellPointer(cells));
  }
  Entity* ForLoading(bool checkpoint) {
    ValueCell cells[4] = {};
    SetCellTruth(cells + 1, checkpoint);
    EXPECT_TRUE(Kit().Send(m_manager, "command_get_streamblock_for_loading(truth):entity", cells));
    return static_cast<Entity*>(GetCellPointer(cells));
  }

  // A trigger box of script at z, its collision node in the physics.
  Entity* Trigger(const char* script, const char* name, float z) {
    Entity* trigger = m_kit->Make(script, name, "CollisionBoxNode", m_kit->Scene());
    m_physics->Keep(trigger);
    CollisionBoxNode* box = static_cast<CollisionBoxNode*>(trigger);
    box->SetWidth(4.0f);
    box->SetHeight(4.0f);
    box->SetDepth(0.0f);
    box->SetPhysicsType(2);
    box->SetNodeCollisionMask(1);
    box->GetTransform().SetWorldPosition(Vector(0.0f, 0.0f, z));
    return trigger;
  }
  // A character root with one capsule at (x, 1, 0); driven by a player
  // controller of the player id when player >= 0.
  Entity* Character(const char* name, int32_t player, float x) {
    Entity* root = m_kit->Make("CharacterRoot", name, "PivotNode", m_kit->Scene());
    CollisionCapsuleNode* shape =
        m_physics->Capsule("CollisionBase", (std::string(name) + " shape").c_str(), CastToNodeClass(root), Vector(x, 1.0f, 0.0f), 1, 2);
    shape->SetNodeCollisionMask(1);
    Set(static_cast<Entity*>(shape), "m_eCollisionOwner", root);
    if (player >= 0) {
      Entity* ctrl = Make("PlayerCtrl", (std::string(name) + " player").c_str());
      Kit().SetPropertyValueWhereDeclared(ctrl, "m_iPlayerId", player);
      Set(root, "m_ePlayerCtrl", ctrl);
    }
    return ActorOf(shape);
  }
  // A loose body without a character.
  Entity* Body(float x) {
    CollisionCapsuleNode* shape = m_physics->Capsule(nullptr, "body", nullptr, Vector(x, 1.0f, 0.0f), 1, 2);
    shape->SetNodeCollisionMask(1);
    return ActorOf(shape);
  }
  static Entity* ActorOf(Entity* node) {
    CollisionNode* collision = CastToCollisionNode(node);
    return collision ? GetSceneCollisionPhysics()->GetActor(collision->GetArticulatedBody(), 0) : nullptr;
  }
  void Contact(Entity* trigger, Entity* actor, bool added) {
    PhysicsContactRecord* record = NewContactRecord();
    ASSERT_NE(nullptr, record);
    record->type = added ? PhysicsContactRecord::POINT_ADDED : PhysicsContactRecord::POINT_REMOVED;
    record->actorA = ActorOf(trigger);
    record->actorB = actor;
    CollisionNode* node = CastToCollisionNode(trigger);
    node->AddContactPointInfo(record);
    node->Update();
  }
  // The trigger moved so that the actor stands on its positive (+1) or
  // negative (-1) side, then the contact.
  void Cross(Entity* trigger, Entity* actor, float side, bool enter) {
    static_cast<PivotNode*>(CastToNodeClass(trigger))->GetTransform().SetWorldPosition(Vector(0.0f, 0.0f, -side));
    Contact(trigger, actor, enter);
  }
  void SetGameMode(int32_t mode) {
    PropertyRef<int32_t>(ProjectLib::GetLibraryEntity(), projectlib::kGameMode.GetModule(), projectlib::kGameMode.GetIndex()) =
        mode;
  }
  Lines TakeHeard() {
    Lines heard;
    heard.swap(m_heard);
    return heard;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_events = nullptr;
  Entity* m_gameState = nullptr;
  Entity* m_manager = nullptr;
  Lines m_heard;
};

TEST_F(StreamBlocksTest, RegisterAsTheirTablesGive) {
  for (int module : {218, 219, 220, 211}) EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(module)) << module;
}

// Ids follow the order of initialisation. A block that leaves keeps every
// other block's id: after A goes, id 2 still answers C (its slot stays,
// empty); the scene's end (event 3) forgets every block and ids start over.
TEST_F(StreamBlocksTest, IdsFollowInitialisationAndSurviveABlockLeaving) {
  EXPECT_EQ(m_manager, Ref(m_kit->Library(24), "g_eStreamBlockManager"));
  EXPECT_EQ((Lines{"3 manager"}), m_kit->GameEventRegistrations(m_events));
  Entity* b = Block("B");
  Entity* a = Block("A", true);
  Entity* c = Block("C", true);
  EXPECT_EQ(0, Id(b));
  EXPECT_EQ(1, Id(a));
  EXPECT_EQ(2, Id(c));
  EXPECT_EQ(a, ForLoading(false));
  Kit().Send(a, "deinitialize");
  const struct {
    int32_t id;
    Entity* block;
  } cases[] = {{0, b}, {1, nullptr}, {2, c}, {3, nullptr}, {-1, nullptr}};
  for (const auto& k : cases) EXPECT_EQ(k.block, ById(k.id)) << k.id;
  EXPECT_EQ(c, ForLoading(false));
  Set(c, "m_tIsSceneStartStreamBlock", false);
  EXPECT_EQ(nullptr, ForLoading(false));

  Kit().SendValues(m_manager, "command_game_event(integer,entity,integer,number,entity)", 2, EntityRef(), 0, 0.0f, EntityRef());
  EXPECT_EQ(b, ById(0));
  Kit().SendValues(m_manager, "command_game_event(integer,entity,integer,number,entity)", 3, EntityRef(), 0, 0.0f, EntityRef());
  EXPECT_EQ(nullptr, ById(0));
  EXPECT_EQ(nullptr, ById(2));
  Entity* d = Block("D");
  EXPECT_EQ(0, Id(d));
}

// A checkpoint load starts in the block of the game state's current
// checkpoint; without a current checkpoint, or a checkpoint without a
// block, there is none.
TEST_F(StreamBlocksTest, ACheckpointLoadStartsInTheCheckpointsBlock) {
  Block("B", true);
  Entity* c = Block("C");
  Entity* checkpoint = Make("TriggerActionCheckpoint", "checkpoint");
  Kit().SetPropertyValueWhereDeclared(checkpoint, "_icheckpointid", 5);
  Kit().SetPropertyValueWhereDeclared(checkpoint, "_eStreamblock", EntityRef(c));
  Kit().Send(checkpoint, "initialize_local");
  EXPECT_EQ(nullptr, ForLoading(true));
  Kit().SetPropertyValueWhereDeclared(m_gameState, "_iLastSessionCheckpointId", 5);
  EXPECT_EQ(c, ForLoading(true));
  Kit().SetPropertyValueWhereDeclared(checkpoint, "_eStreamblock", EntityRef());
  EXPECT_EQ(nullptr, ForLoading(true));
}

// The side rule, from the actor's position in the trigger's own space:
// entering on +z loads and on -z unloads; leaving on +z unloads and on -z
// loads; a repeated action is skipped. The game state hears the block (by
// its id) or none.
TEST_F(StreamBlocksTest, TheTriggerLoadsOrUnloadsByTheSideOfEntryAndExit) {
  Entity* block = Block("target");
  Entity* hero = Character("hero", 0, 0.0f);
  const struct {
    float enter;
    float leave;
    Lines heard;
    int32_t state;
  } cases[] = {
      {+1, -1, {"target: load()", "gamestate: command_set_current_streamblock(target)"}, 1},
      {-1, +1, {"target: unload()", "gamestate: command_set_current_streamblock(null)"}, 2},
      {+1, +1,
       {"target: load()", "gamestate: command_set_current_streamblock(target)", "target: unload()",
        "gamestate: command_set_current_streamblock(null)"},
       2},
      {-1, -1,
       {"target: unload()", "gamestate: command_set_current_streamblock(null)", "target: load()",
        "gamestate: command_set_current_streamblock(target)"},
       1},
  };
  int n = 0;
  for (const auto& c : cases) {
    Entity* trigger = Trigger("StreamBlockTrigger", ("trigger " + std::to_string(n++)).c_str(), 0.0f);
    Set(trigger, "m_eStreamBlock", block);
    Kit().Send(trigger, "start");
    TakeHeard();
    Cross(trigger, hero, c.enter, true);
    Cross(trigger, hero, c.leave, false);
    EXPECT_EQ(c.heard, TakeHeard()) << c.enter << " " << c.leave;
    EXPECT_EQ(c.state, Get<int32_t>(trigger, "_iLoadState")) << c.enter << " " << c.leave;
  }
  // Without a target nothing happens.
  Entity* idle = Trigger("StreamBlockTrigger", "idle", 0.0f);
  Kit().Send(idle, "start");
  Cross(idle, hero, +1, true);
  EXPECT_EQ(Lines(), TakeHeard());
  EXPECT_EQ(0, Get<int32_t>(idle, "_iLoadState"));
}

// In the co-op mode only the first player's character operates the
// trigger, while the one-shot trigger takes either player; a body that is
// no character acts only with all activators allowed. Start re-sends
// initialize_local: the trigger subscribes to its own reports once.
TEST_F(StreamBlocksTest, WhoOperatesTheTriggersAndTheTriggerSubscribesOnce) {
  SetGameMode(3);
  Entity* block = Block("target");
  Entity* first = Character("first", 0, 0.0f);
  Entity* second = Character("second", 1, 3.0f);
  Entity* body = Body(6.0f);
  Entity* trigger = Trigger("StreamBlockTrigger", "trigger", 0.0f);
  Set(trigger, "m_eStreamBlock", block);
  Kit().ClearLog();
  Kit().Send(trigger, "initialize_local");
  Kit().Send(trigger, "start");
  EXPECT_TRUE(Get<bool>(trigger, "_tInitialized"));
  EXPECT_EQ(1, Kit().CountSent(trigger, "SubscribeToCollisionInfo(entity,string,string):nothing"));
  ASSERT_EQ(1, CastToCollisionNode(trigger)->GetSubscribers().Count());
  EXPECT_EQ(trigger, CastToCollisionNode(trigger)->GetSubscribers()[0].receiver.Get());
  TakeHeard();
  const struct {
    Entity* actor;
    bool allowAll;
    int32_t state;
  } cases[] = {{second, false, 0}, {body, false, 0}, {first, false, 1}, {body, true, 2}, {second, true, 1}};
  for (const auto& c : cases) {
    Set(trigger, "m_tAllowAllActivators", c.allowAll);
    Set(trigger, "_iLoadState", 0);
    const float side = c.state == 2 ? -1.0f : 1.0f;
    Cross(trigger, c.actor, side, true);
    EXPECT_EQ(c.state, Get<int32_t>(trigger, "_iLoadState")) << c.actor->GetName() << " " << c.allowAll;
  }
  SetGameMode(1);
  Set(trigger, "m_tAllowAllActivators", false);
  Set(trigger, "_iLoadState", 0);
  Cross(trigger, second, 1.0f, true);
  EXPECT_EQ(1, Get<int32_t>(trigger, "_iLoadState"));

  SetGameMode(3);
  Entity* oneShot = Trigger("StreamBlockTriggerOneShot", "one shot", 0.0f);
  Set(oneShot, "m_eLoadStreamBlock", block);
  Kit().Send(oneShot, "initialize_local");
  TakeHeard();
  Contact(oneShot, body, true);
  m_kit->StepFrames(3, 0.1f);
  EXPECT_EQ(Lines(), TakeHeard());
  Contact(oneShot, second, true);
  m_kit->StepFrames(3, 0.1f);
  EXPECT_EQ((Lines{"gamestate: command_set_current_streamblock(target)", "target: addloadedcallback(one shot,...)",
                   "target: load()"}),
            TakeHeard());
}

// The one-shot trigger unloads one block, a frame later loads the other
// with its callback, and waits for the callback at most 20 real seconds;
// it fires once per initialisation.
TEST_F(StreamBlocksTest, TheOneShotTriggerUnloadsLoadsAndGivesUpAfterTwentySeconds) {
  Entity* old = Block("old");
  Entity* next = Block("next");
  Entity* hero = Character("hero", 0, 0.0f);
  const char* callback = "callback_streamblock_load_done(truth)";
  for (float waited : {10.0f, 21.0f}) {
    Entity* trigger = Trigger("StreamBlockTriggerOneShot", "one shot", 0.0f);
    Set(trigger, "m_eUnloadStreamBlock", old);
    Set(trigger, "m_eLoadStreamBlock", next);
    Kit().Send(trigger, "initialize_local");
    TakeHeard();
    Contact(trigger, hero, true);
    m_kit->Step(0.5f);
    EXPECT_EQ((Lines{"old: unload()", "gamestate: command_set_current_streamblock(null)"}), TakeHeard());
    m_kit->Step(0.5f);
    EXPECT_EQ((Lines{"gamestate: command_set_current_streamblock(next)", "next: addloadedcallback(one shot,...)",
                     "next: load()"}),
              TakeHeard());
    for (float t = 0.0f; t < waited; t += 1.0f) m_kit->Step(1.0f);
    // Still waiting at 10 s (the callback is taken), given up at 21 s.
    EXPECT_EQ(waited < 20.0f, Kit().SendValues(trigger, callback, true)) << waited;
    m_kit->StepFrames(2, 0.5f);
    Contact(trigger, hero, true);
    m_kit->StepFrames(4, 0.5f);
    EXPECT_EQ(Lines(), TakeHeard()) << waited;
    EXPECT_TRUE(Get<bool>(trigger, "_tIsUsed"));
  }
}

// The editor's view: the box kept flat in stop mode, and two arrows of the
// streaming category, green toward local +z and red toward local -z, every
// frame of the main state.
TEST_F(StreamBlocksTest, TheTriggerShowsItsSidesAndStaysFlatInStopMode) {
  Entity* trigger = Trigger("StreamBlockTrigger", "trigger", 2.0f);
  static_cast<CollisionBoxNode*>(trigger)->SetDepth(3.0f);
  Kit().Send(trigger, "StopModeUpdate");
  EXPECT_FLOAT_EQ(0.0f, static_cast<CollisionBoxNode*>(trigger)->GetDepth());
  Kit().Send(trigger, "start");
  m_kit->StepFrames(2, 0.1f);
  std::vector<GameModuleKit::DrawnArrow> arrows = m_kit->DrawnArrows();
  ASSERT_GE(arrows.size(), 2u);
  const struct {
    float tipZ;
    Vector colour;
  } wanted[] = {{3.0f, Vector(0.0f, 1.0f, 0.0f)}, {1.0f, Vector(1.0f, 0.0f, 0.0f)}};
  for (int k = 0; k < 2; ++k) {
    const GameModuleKit::DrawnArrow& arrow = arrows[arrows.size() - 2 + k];
    EXPECT_EQ("Streaming", arrow.channel);
    EXPECT_FLOAT_EQ(0.15f, arrow.diameter);
    EXPECT_FLOAT_EQ(2.0f, arrow.tail.z);
    EXPECT_FLOAT_EQ(wanted[k].tipZ, arrow.tip.z);
    EXPECT_FLOAT_EQ(wanted[k].colour.x, arrow.colour.x);
    EXPECT_FLOAT_EQ(wanted[k].colour.y, arrow.colour.y);
  }
}

}  // namespace streamblockstest
