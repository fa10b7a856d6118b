// The character visual's companion types and the ragdoll test types:
// registrations, the model collection's least-used choice, its head-model
// lookup and its empty case, ragdollBlendBug's four-second toggle and
// ragdollTest's pinned actors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/characterbody/charactermodelcollection_qrx.h"
#include "game/characterbody/ragdolltest_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/writtenai.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace charactercompanionstest {

using Lines = std::vector<std::string>;

// A ragdoll: an articulated body with its actors (pivot nodes with a
// movement type).
struct ArticulatedD : ScriptModule<ArticulatedD> {};
// The list RagdollTestPinsItsActors fills and ragdollTest reaches through its physics property.
const ArticulatedD::Property<ScriptList<EntityRef>> kActors{"actors:list(entity)", nullptr, nullptr};
Script* RegisterArticulated(int index) {
  return RegisterScriptModule<ArticulatedD>(ScriptModuleHeader("ArticulatedDouble", index).Base("Node"),
                                            {RootBlock<SharedRoot<ArticulatedD>>()});
}
// Built on PivotNode, which gives the actor its worldPos; the movement type is all that this
// double adds.
struct ActorD : ScriptModule<ActorD> {};
// Starts at 0, which is neither of the values the tests look for (1 kinematic, 2 dynamic), so a 1
// or 2 found later must have been written.
const ActorD::Property<int32_t> kMovementType{"movementType:integer", "0", nullptr};
Script* RegisterActor(int index) {
  return RegisterScriptModule<ActorD>(ScriptModuleHeader("ActorDouble", index).Base("PivotNode"),
                                      {RootBlock<SharedRoot<ActorD>>()});
}

class CharacterCompanionsTest : public ::testing::Test, public KitAccess {
protected:
  // The doubles' state lies outside the kit and would outlast a test, so it is cleared first.
  // Doubles and overrides are then put in place before Start, so that the kit comes up with them
  // instead of modules 244 and 246.
  void SetUp() override {
    characterrootdoubles::ClearAll();
    m_kit.reset(new GameModuleKit());
    characterrootdoubles::UseDoubles(*m_kit);
    characterrootdoubles::UseWrittenAI(*m_kit);
    m_kit->OverrideModule(244, &RegisterArticulated);
    m_kit->OverrideModule(246, &RegisterActor);
    ASSERT_TRUE(m_kit->Start());
  }
  void TearDown() override { m_kit.reset(); }
  // Hands this fixture's kit to KitAccess, whose helpers the tests use to make entities and to
  // read and write properties.
  GameModuleKit& GameKit() override { return *m_kit; }

  // A collection with its children made first, then set up.
  Entity* Collection(const std::vector<std::pair<const char*, const char*>>& children) {
    Entity* collection = Make("CharacterModelCollection", "collection");
    for (const auto& child : children) {
      Make(child.first, child.second, "Character", CastToNodeClass(collection));
    }
    // This message gathers the children into _eCharacterModelList, in the order they were made,
    // and gives each a count of 0. It therefore has to come after the loop.
    Kit().Send(collection, "initialize_local");
    return collection;
  }
  // Not a plain query: a successful request also raises the count of the model it returns by one.
  Entity* GetModel(Entity* collection) {
    return AskEntity(collection, "command_get_model:entity");
  }
  // The answer comes back in cell 0 and the argument goes in cell 1. No more than one argument
  // cell is copied, so a message with several parameters needs its own cells.
  Entity* AskEntity(Entity* e, const char* signature, ValueCell* args = nullptr) {
    ValueCell cells[4] = {};
    if (args) cells[1] = args[0];
    Kit().Send(e, signature, cells);
    return static_cast<Entity*>(GetCellPointer(cells));
  }
  // Copies the counts to a plain vector so that a whole list can be compared at once; entry i
  // belongs to model i of _eCharacterModelList.
  std::vector<int32_t> Counts(Entity* collection) {
    const ScriptList<int32_t> counts = Get<ScriptList<int32_t>>(collection, "_iModelInstanceCount");
    std::vector<int32_t> out;
    for (int32_t i = 0; i < counts.Size(); ++i) out.push_back(counts[i]);
    return out;
  }
  // Makes an entity of the type, named after its script, just to get at the script and its module
  // index. The base must be the node type the script is built on.
  Script* ScriptOf(const char* script, const char* base) { return Make(script, script, base)->GetType()->GetScript(); }

  std::unique_ptr<GameModuleKit> m_kit;
};

REGISTRATION_TABLE(150) {
  // The rows keep bare pointers into these strings, so the strings are static; as locals they
  // would be gone once the table is returned.
  static const char* const slider = "control=slider|min=0.0|max=5000.0|category=CharacterVisualDef|subcategory=";
  // Prefix shared by six captions. The first comes out as the slider text, then "Ragdoll Impact
  // Variables|caption=Force Decrease/Sec".
  static const std::string impact = std::string(slider) + "Ragdoll Impact Variables|caption=";
  static const std::string force = impact + "Force Decrease/Sec";
  static const std::string trigger = impact + "Ragdoll Trigger Force";
  static const std::string animation = impact + "Animation Trigger Force";
  static const std::string ignore = impact + "Ignore Trigger Force";
  static const std::string transfer = impact + "Transfer Force Scale";
  static const std::string height = impact + "Height Mask";
  // Starts from slider and not from impact because it belongs to another subcategory.
  static const std::string sound = std::string(slider) + "Ragdoll Sound Variables|caption=Sound Threshold Force";
  return {{"CharacterVisualDef", 150, "Node", nullptr, false, false},
          {{"m_nForceDecreasePerSec", "number", "1250.000000", force.c_str(), 3, 0x0AA9DBB3u},
           {"m_nRagdollTriggerForce", "number", "9000.000000", trigger.c_str(), 3, 0x50E2B3B2u},
           {"m_nAnimationTriggerForce", "number", "5000.000000", animation.c_str(), 3, 0x1FB33E43u},
           {"m_nIgnoreTriggerForce", "number", "2000.000000", ignore.c_str(), 3, 0xBF21883Cu},
           {"m_nTransferForceScale", "number", "1.200000", transfer.c_str(), 3, 0x0999A767u},
           {"m_nHeightMask", "number", "0.400000", height.c_str(), 3, 0x8F908641u},
           {"m_nSoundThresholdForce", "number", "300.000000", sound.c_str(), 3, 0xCCB9B231u}},
          {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 150},  // 0
          }};
}
REGISTRATION_TABLE(149) {
  return {{"CharacterVisualFragment", 149, "FragmentNode", nullptr, false, false},
          {{"m_eImpactLight", "Entity", nullptr, "control=entityref|mode=rel|caption=ImpactLight", 3, 0x71740797u}},
          {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 149},  // 0
          }};
}
// The handler rows spell out parameter names, as in iIndex:integer, while the tests send the form
// with types alone, as in command_get_model_by_id(integer):entity.
REGISTRATION_TABLE(162) {
  return {{"CharacterModelCollection", 162, "Node", nullptr, false, false},
                                       {{"_eCharacterModelList", "list(Entity)", nullptr, nullptr, 3},
                                        {"_iModelInstanceCount", "list(integer)", nullptr, nullptr, 3},
                                        {"_eHeadModelCollection", "Entity", nullptr, "control=entityref|caption=Head Model Collection", 3}},
                                       {{"_root", EXPECT_ROOT, 3, {}},
                                        {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
                                        {"command_get_model", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0},
                                        {"command_get_model_by_id(iIndex:integer)", EXPECT_HANDLER, 3, {"iIndex:integer", "<return>:Entity"}, 0},
                                        {"command_decrease_model_ref(eModel:entity)", EXPECT_HANDLER, 3, {"eModel:Entity"}, 0},
                                        {"command_get_head_model", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0}}};
}
// Has no m_iHeadModelType; the lookup test uses this type as the child that must be passed over.
REGISTRATION_TABLE(81) {
  return {{"MultiskinCharacter", 81, "Character", nullptr, false, false},
                                       {{"_eModel00", "Entity", nullptr, "control=entityref|caption=Model00", 3}}, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 81},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 81},  // 1
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 81},  // 2
          }};
}
// The property has no default text here, and a new model reads as type 0, which is how the lookup
// test finds its child "zero".
REGISTRATION_TABLE(164) {
  return {{"CharacterHeadModel", 164, "Character", nullptr, false, false},
                                       {{"m_iHeadModelType", "integer", nullptr,
                                         "control=autodropdown|items=ANIMATION_HEAD_MODEL|caption=Head Model", 3}}, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 164},  // 0
          }};
}
REGISTRATION_TABLE(185) {
  return {{"ragdollTest", 185, "Character", nullptr, false, false},
                                       {{"m_tZeroPositions", "truth", "false", "control=truth", 3, 0x066FF847u},
                                        {"m_tKinematic", "truth", "false", "control=truth", 3, 0x228E97AAu},
                                        {"m_vPosList", "list(vector)", nullptr, nullptr, 3}},
                                       {{"_root", EXPECT_ROOT, 3, {}}, {"start", EXPECT_HANDLER, 3, {}, 0}, {"main", EXPECT_STATE, 1, {}}}};
}
// There are no properties, and the timer and trigger are locals of the state. The test can follow
// them just by their effects: the movement type and the recorded transfers.
REGISTRATION_TABLE(184) {
  return {{"ragdollBlendBug", 184, "Character", nullptr, false, false}, {},
                                       {{"_root", EXPECT_ROOT, 3, {}},
                                        {"start", EXPECT_HANDLER, 3, {}, 0},
                                        {"Main", EXPECT_STATE, 1,
                                         {"ntimer:number", "ttrigger:truth", "_ntimetocharactertransfertoragdollcontrolcallback:number"}}}};
}

TEST_F(CharacterCompanionsTest, RegistrationsMatchTheirTables) {
  const std::pair<const char*, const char*> modules[] = {
      {"CharacterVisualDef", "Node"},      {"CharacterVisualFragment", "FragmentNode"}, {"CharacterModelCollection", "Node"},
      {"MultiskinCharacter", "Character"}, {"CharacterHeadModel", "Character"},        {"ragdollTest", "Character"},
      {"ragdollBlendBug", "Character"}};
  // The module index is taken from the script that was made, so the list needs names and bases but
  // no numbers.
  for (const auto& [module, base] : modules) {
    EXPECT_EQ(Lines(), CheckRegisteredModule(ScriptOf(module, base)->GetModuleIndex())) << module;
  }
}

// Two models, three requests: the first, the second, the first again; a
// model given back is the least used and comes next.
TEST_F(CharacterCompanionsTest, TheCollectionHandsOutTheLeastUsedModelFirst) {
  Entity* collection = Collection({{"CharacterHeadModel", "a"}, {"CharacterHeadModel", "b"}});
  const ScriptList<EntityRef> models = Get<ScriptList<EntityRef>>(collection, "_eCharacterModelList");
  ASSERT_EQ(2, models.Size());
  Entity* first = static_cast<EntityRef>(models[0]).Get();
  Entity* second = static_cast<EntityRef>(models[1]).Get();
  EXPECT_STREQ("a", first->GetName());
  EXPECT_STREQ("b", second->GetName());
  EXPECT_EQ((std::vector<int32_t>{0, 0}), Counts(collection));
  // Equal counts go to the earlier model. From {0, 0} the first is chosen, from {1, 0} the second,
  // and from {1, 1} the first again, which leaves {2, 1}.
  EXPECT_EQ(first, GetModel(collection));
  EXPECT_EQ(second, GetModel(collection));
  EXPECT_EQ(first, GetModel(collection));
  EXPECT_EQ((std::vector<int32_t>{2, 1}), Counts(collection));
  // Two given back from the first: it is below the second now.
  Kit().SendValues(collection, "command_decrease_model_ref(entity)", EntityRef(first));
  Kit().SendValues(collection, "command_decrease_model_ref(entity)", EntityRef(first));
  // Two returns took the first model from 2 to 0, below the second's 1, so the next request must
  // choose it and bring the counts to {1, 1}.
  EXPECT_EQ((std::vector<int32_t>{0, 1}), Counts(collection));
  EXPECT_EQ(first, GetModel(collection));
  // A model the collection does not hold changes nothing.
  Kit().SendValues(collection, "command_decrease_model_ref(entity)", EntityRef(collection));
  // The entity passed was the collection itself, a valid entity that is not in its own model list.
  EXPECT_EQ((std::vector<int32_t>{1, 1}), Counts(collection));
}

// An empty collection answers none and counts nothing.
TEST_F(CharacterCompanionsTest, AnEmptyCollectionHasNoModel) {
  Entity* collection = Collection({});
  Entity* sentinel = Make("CharacterHeadModel", "sentinel", "Character");
  ValueCell cells[2] = {};
  // The answer cell starts with a real pointer, so the null found afterwards must have been
  // written by the handler. From a zeroed cell the test would pass even if nothing were answered.
  // The sentinel is no child of the collection, which stays empty.
  SetCellPointer(cells, sentinel);
  Kit().Send(collection, "command_get_model:entity", cells);
  EXPECT_EQ(nullptr, GetCellPointer(cells));
  EXPECT_TRUE(Counts(collection).empty());
}

// By id: the first child with the head-model property and that value;
// children without it are passed over; none when nothing matches.
TEST_F(CharacterCompanionsTest, AHeadModelIsFoundByItsModelType) {
  Entity* collection = Collection({{"MultiskinCharacter", "skin"}, {"CharacterHeadModel", "three"}, {"CharacterHeadModel", "zero"},
                                   {"CharacterHeadModel", "also three"}});
  const ScriptList<EntityRef> models = Get<ScriptList<EntityRef>>(collection, "_eCharacterModelList");
  ASSERT_EQ(4, models.Size());
  // Indexes 1 and 3 are "three" and "also three", following the order of the children above. Two
  // models of the same type show that the earlier one wins.
  Set(static_cast<EntityRef>(models[1]).Get(), "m_iHeadModelType", 3);
  Set(static_cast<EntityRef>(models[3]).Get(), "m_iHeadModelType", 3);
  const struct {
    int32_t id;
    const char* name;
  } cases[] = {{3, "three"}, {0, "zero"}, {5, nullptr}};
  // Id 3 passes "skin" and stops at "three" before reaching "also three". Id 0 must give "zero"
  // and not "skin", so a missing property does not count as type 0. Id 5 matches no child and
  // gives null.
  for (const auto& c : cases) {
    ValueCell cells[2] = {};
    // The id goes in cell 1; cell 0 is left for the answer read after the send.
    SetCellInt(cells + 1, c.id);
    Kit().Send(collection, "command_get_model_by_id(integer):entity", cells);
    Entity* found = static_cast<Entity*>(GetCellPointer(cells));
    if (c.name) {
      ASSERT_NE(nullptr, found) << c.id;
      EXPECT_STREQ(c.name, found->GetName()) << c.id;
    } else {
      EXPECT_EQ(nullptr, found) << c.id;
    }
  }
  Entity* heads = Make("CharacterModelCollection", "heads");
  Set(collection, "_eHeadModelCollection", heads);
  // The answer is the linked collection itself, not a model chosen from it.
  EXPECT_EQ(heads, AskEntity(collection, "command_get_head_model:entity"));
}

// Every 4 s the trigger fires: the kinematic node turns dynamic and the
// ragdoll takes over at once; the next time the animation takes back over
// 0.5 s and the node turns kinematic when that countdown has run out.
TEST_F(CharacterCompanionsTest, RagdollBlendBugTogglesEveryFourSeconds) {
  Entity* body = m_kit->MakeNode("PivotNode", "body");
  Entity* bug = Make("ragdollBlendBug", "bug", "Character");
  Set(bug, "physics", body);
  // Switched off beforehand so that the check after start shows the message turning it on.
  Set(body, "enabled", false);
  Kit().Send(bug, "start");
  EXPECT_TRUE(Get<bool>(body, "enabled"));
  EXPECT_EQ(1, Get<int32_t>(bug, "movementType"));
  std::vector<std::string>& transfers = CharacterNodeDoubleTransfers();
  // Drops whatever start recorded, so that the lists below hold just the transfers made by the
  // state's toggles.
  transfers.clear();
  // The state's first pass ran at start; from the second frame on the timer
  // grows 0.5 a frame and reaches 4 after eight, the next frame toggles.
  m_kit->StepFrames(9, 0.5f);
  // Nine frames have passed: one of waiting and eight of 0.5, which bring the timer to exactly 4.
  // The toggle belongs to the frame after that.
  EXPECT_EQ(Lines(), transfers);
  m_kit->Step(0.5f);
  EXPECT_EQ(Lines{"TransferToRagdollControl(0)"}, transfers);
  EXPECT_EQ(2, Get<int32_t>(bug, "movementType"));
  transfers.clear();
  // Every toggle is a trigger: the next one hands the body back.
  m_kit->StepFrames(8, 0.5f);
  // The timer began again at the toggle, so eight more frames take it back to 4 without a
  // transfer. At this step size the toggles lie nine frames apart.
  EXPECT_EQ(Lines(), transfers);
  m_kit->Step(0.5f);
  EXPECT_EQ(Lines{"TransferToAnimationControl(0.5)"}, transfers);
  // The animation already has control, but the node stays dynamic until the blend countdown is
  // over.
  EXPECT_EQ(2, Get<int32_t>(bug, "movementType"));
  // The countdown (0.5, less this frame's 0.5 = 0) falls below 0 a frame later.
  m_kit->Step(0.5f);
  EXPECT_EQ(1, Get<int32_t>(bug, "movementType"));
  transfers.clear();
  // Seven and not eight, because the frame that ended the countdown also counted towards the
  // timer: 1 + 7 frames of 0.5 make 4.
  m_kit->StepFrames(7, 0.5f);
  EXPECT_EQ(Lines(), transfers);
  m_kit->Step(0.5f);
  EXPECT_EQ(Lines{"TransferToRagdollControl(0)"}, transfers);
}

// After start: the blend weight 1, dynamic; every frame each actor goes
// back to where it started (or to the origin), kinematic when asked.
TEST_F(CharacterCompanionsTest, RagdollTestPinsItsActors) {
  Entity* ragdoll = Make("ArticulatedDouble", "ragdoll");
  Entity* test = Make("ragdollTest", "test", "Character");
  Set(test, "physics", ragdoll);
  const Vector starts[2] = {Vector(1, 2, 3), Vector(-1, 0, 4)};
  std::vector<Entity*> actors;
  for (const Vector& at : starts) {
    Entity* actor = Make("ActorDouble", "actor", "PivotNode");
    // Placed before start, because the position an actor has at that moment is the one it is later
    // returned to.
    Set(actor, "worldPos", at);
    // The list that Get returns refers to the ragdoll's own storage, so adding to this temporary
    // changes the property.
    Get<ScriptList<EntityRef>>(ragdoll, "actors").PushBack(EntityRef(actor));
    actors.push_back(actor);
  }
  Kit().Send(test, "start");
  EXPECT_FLOAT_EQ(1.0f, Get<float>(test, "ragdollBlendWeight"));
  EXPECT_EQ(2, Get<int32_t>(test, "movementType"));
  // Moves the actors away from both their starts and the origin, so that finding them in place
  // again is the work of the state.
  for (Entity* actor : actors) Set(actor, "worldPos", Vector(9, 9, 9));
  m_kit->StepFrames(2, 0.1f);  // the state's first pass ran at start; it waits a frame
  for (size_t i = 0; i < actors.size(); ++i) {
    // The two starts differ, so this also shows that each actor gets its own position back and not
    // its neighbour's.
    EXPECT_EQ(starts[i], Get<Vector>(actors[i], "worldPos")) << i;
    EXPECT_EQ(2, Get<int32_t>(actors[i], "movementType")) << i;
  }
  // These two flags are reached through the module's own property declarations instead of by name.
  // They are changed while the state is running, and the single frame that follows must already
  // obey them.
  PropertyRef<bool>(test, ragdolltest::kKinematic.GetModule(), ragdolltest::kKinematic.GetIndex()) = true;
  PropertyRef<bool>(test, ragdolltest::kZeroPositions.GetModule(), ragdolltest::kZeroPositions.GetIndex()) = true;
  m_kit->Step(0.1f);
  for (Entity* actor : actors) {
    // The origin now takes the place of the remembered starts, and the movement type goes from 2
    // to 1 in the same frame.
    EXPECT_EQ(Vector(0, 0, 0), Get<Vector>(actor, "worldPos"));
    EXPECT_EQ(1, Get<int32_t>(actor, "movementType"));
  }
}

}  // namespace charactercompanionstest
