/*
 * Drives physics worlds mostly the way script does, by sending messages with hand-filled value
 * cells, and checks what comes back in the cells, the log and the shared physics system. A message
 * travels from its signature through an id lookup to a handler on the world, which works on the
 * same m_system the tests then inspect. Worlds share one more piece of state, the current world,
 * which decides who receives SimulateDone. Types have to be registered before a world is created
 * and stay registered until the last one is deleted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "kernel/collision/physx/physx_physicsworld.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/collision/collisionfixture.h"
#include "tests/support/fakescene.h"
#include "tests/support/logcapture.h"

namespace {

using Physics::PhysicsWorld;

// Adds the scene graph and world types and a fake scene to the collision fixture. TearDown undoes
// SetUp backwards, so instances are deleted while their types are still registered.
class PhysicsWorldTest : public CollisionFixture {
protected:
  void SetUp() override {
    CollisionFixture::SetUp();
    RegisterSceneGraphTypes();
    Physics::RegisterPhysicsWorldType();
    m_fakeScene = new FakeScene();
  }
  void TearDown() override {
    // Worlds go first and newest first, then outstanding simulation results are collected, and
    // only then are the entities deleted that those results may concern.
    for (auto it = m_worlds.rbegin(); it != m_worlds.rend(); ++it) DeleteEntity(*it);
    if (m_system) m_system->TakeAllResults();
    for (auto it = m_entities.rbegin(); it != m_entities.rend(); ++it) DeleteEntity(*it);
    // Emptied so that nothing running later, the base TearDown included, meets pointers to deleted
    // entities.
    m_entities.clear();
    delete m_fakeScene;
    Physics::UnregisterPhysicsWorldType();
    UnregisterSceneGraphTypes();
    CollisionFixture::TearDown();
  }
  // Records the world in m_worlds so TearDown deletes it even when an assertion ends the test
  // early.
  PhysicsWorld* MakeWorld() {
    PhysicsWorld* world = static_cast<PhysicsWorld*>(PhysicsWorld::s_type->CreateInstance(0));
    m_worlds.push_back(world);
    return world;
  }
  // Takes the world out of m_worlds first, or TearDown would delete it a second time. It must come
  // from MakeWorld and still be listed, because erase needs a real element.
  void DeleteWorld(PhysicsWorld* world) {
    m_worlds.erase(std::find(m_worlds.begin(), m_worlds.end(), world));
    DeleteEntity(world);
  }
  // Lets the tests spell signatures with parameter names, which are stripped before the lookup.
  // The stripped string is a temporary that lives until the end of the full expression, long
  // enough for CStr().
  static uint32_t Id(const char* signature) {
    return static_cast<uint32_t>(GetMessageId(StripParameterNames(signature).CStr()));
  }
  // A vector fills three neighbouring cells, which moves every later argument along by three.
  static void SetVector(ValueCell* cells, float x, float y, float z) {
    SetCellFloat(cells, x);
    SetCellFloat(cells + 1, y);
    SetCellFloat(cells + 2, z);
  }
  // The element count of a result list, and frees it.
  static int TakeListSize(const char* listName, ValueCell* cell) {
    // The cast is unchecked, so listName has to name a list type, and the one the cell really
    // holds.
    const ListType* type = static_cast<const ListType*>(ResolveDataType(listName));
    const int size = type->GetSize(cell);
    // The size is read before this, since the list is gone afterwards. The cell may be passed here
    // again only after another message has put a new list in it.
    type->DestroyValue(cell);
    return size;
  }

  FakeScene* m_fakeScene = nullptr;
  std::vector<PhysicsWorld*> m_worlds;
};

TEST_F(PhysicsWorldTest, ThirtyOneMessagesWithTheirHandlerNamesEachUnderItsOwnId) {
  // Listed in table order, because the loop compares entry by entry. A message added or moved in
  // the table has to be added or moved here too.
  const char* const names[] = {
      "PhysicsWorld::CastRayMSG",
      "PhysicsWorld::CastRay_ClosestHitSimpleFilterMSG",
      "PhysicsWorld::CastRay_ClosestHitMSG",
      "PhysicsWorld::CastRay_AllHitsSimpleFilterNotSortedMSG",
      "PhysicsWorld::CastRay_AllHitsNotSortedMSG",
      "PhysicsWorld::CastRay_AllHitsSimpleFilterSortedMSG",
      "PhysicsWorld::CastRay_AllHitsSortedMSG",
      "PhysicsWorld::CastCapsule_ClosestHitSimpleFilterMSG",
      "PhysicsWorld::CastCapsule_ClosestHitMSG",
      "PhysicsWorld::CastCapsule_AllHitsSimpleFilterSortedMSG",
      "PhysicsWorld::CastCapsule_AllHitsSortedMSG",
      "PhysicsWorld::CastCapsule_AllHitsSimpleFilterNotSortedMSG",
      "PhysicsWorld::CastCapsule_AllHitsNotSortedMSG",
      "PhysicsWorld::CheckSphereOverlapSimpleFilterMSG",
      "PhysicsWorld::CheckSphereOverlapMSG",
      "PhysicsWorld::CheckAABBoxOverlapSimpleFilterMSG",
      "PhysicsWorld::CheckAABBoxOverlapMSG",
      "PhysicsWorld::CheckOBBoxOverlapSimpleFilterMSG",
      "PhysicsWorld::CheckOBBoxOverlapMSG",
      "PhysicsWorld::CheckCapsuleOverlapSimpleFilterMSG",
      "PhysicsWorld::CheckCapsuleOverlapMSG",
      "PhysicsWorld::CheckActorOverlapMSG",
      "PhysicsWorld::SetCollisionGroupFlagMSG",
      "PhysicsWorld::SetActorPairCollisionFlagMSG",
      "PhysicsWorld::GetActorPairCollisionFlagMSG",
      "PhysicsWorld::CreateBatchQueryMSG",
      "PhysicsWorld::CastCapsule_AllHitsNotSortedBatchedMSG",
      "PhysicsWorld::ExecuteBatchQueryMSG",
      "PhysicsWorld::GetBatchQueryResultMSG",
      "PhysicsWorld::BeginClothSimulationMSG",
      "PhysicsWorld::WaitForClothSimulationMSG",
  };
  int count = 0;
  const Physics::WorldMessage* messages = Physics::GetPhysicsWorldMessages(&count);
  // Has to stop the test on a mismatch: the loop indexes names with count, and names has just 31
  // entries.
  ASSERT_EQ(count, 31);
  // A set drops repeats, so it reaches 31 only if no two signatures share an id, not even
  // overloads that differ in their parameters alone.
  std::set<uint32_t> ids;
  for (int i = 0; i < count; ++i) {
    EXPECT_STREQ(messages[i].handlerName, names[i]);
    const uint32_t id = Id(messages[i].signature);
    EXPECT_NE(id, static_cast<uint32_t>(-1)) << messages[i].signature;
    EXPECT_TRUE(PhysicsWorld::s_type->HasMessage(id)) << messages[i].signature;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 31u);  // overloads get ids of their own
  // Spaces after some commas stay as registered.
  EXPECT_NE(std::string(messages[8].signature).find("nodeMask:integer, shapeGroupMask:integer"), std::string::npos);
  // SimulateDone is not among the 31 handlers above. The type only declares it, and a derived type
  // can handle it, as RecordingPhysicsWorld does further down.
  const vec<uint32_t>& declared = PhysicsWorld::s_type->GetDeclaredMessageIds();
  EXPECT_NE(std::find(declared.begin(), declared.end(), Id("SimulateDone")), declared.end());
}

TEST_F(PhysicsWorldTest, EachOverloadReachesItsOwnHandler) {
  FakeCollisionNode* node = MakeNode();
  // Both masks are set before MakeBody creates the body that is to carry them.
  node->m_collisionMask = 1;
  node->m_nodeMask = 2;
  m_scene->AddCollisionNode(node, node);
  MakeBody(node, Physics::MOVEMENT_TYPE_STATIC, 0, 0, 0);
  PhysicsWorld* world = MakeWorld();
  // pivotSheetMask 4 misses word 0; the simple form's nodeMask -1 finds the
  // box by word 3, the full form with nodeMask 4 does not.
  ValueCell simple[8] = {};
  // Cell 0 is kept for the return value, so arguments start at cell 1: position in 1 to 3, radius
  // in 4, pivotSheetMask in 5.
  SetVector(simple + 1, 0, 0, 0);
  SetCellFloat(simple + 4, 1.0f);
  SetCellInt(simple + 5, 4);
  world->SendMessage(Id("checksphereoverlap(position:vector,radius:number,pivotSheetMask:integer):list(entity)"),
                     simple);
  EXPECT_EQ(TakeListSize("list(entity)", simple), 1);
  ValueCell full[8] = {};
  // Cells 1 to 3 stay zeroed for the position. The node's mask is 2, and 2 & 4 is 0, so neither
  // mask matches and the list comes back empty.
  SetCellFloat(full + 4, 1.0f);
  SetCellInt(full + 5, 4);
  SetCellInt(full + 6, 4);
  SetCellInt(full + 7, -1);
  world->SendMessage(Id("checksphereoverlap(position:vector,radius:number,pivotSheetMask:integer,nodeMask:integer,"
                        "shapeGroupMask:integer):list(entity)"),
                     full);
  EXPECT_EQ(TakeListSize("list(entity)", full), 0);

  // Rays: the closest hit of two sorted hits; from equal to to gives none.
  ValueCell ray[10] = {};
  // The same layout with two vectors: from in cells 1 to 3, to in 4 to 6, the mask in 7 and the
  // result in 0.
  SetVector(ray + 1, -10, 0, 0);
  SetVector(ray + 4, 10, 0, 0);
  SetCellInt(ray + 7, 1);
  world->SendMessage(Id("castray(from:vector,to:vector,pivotSheetMask:integer):truth"), ray);
  EXPECT_TRUE(GetCellTruth(ray));
  SetCellInt(ray + 7, 1);
  world->SendMessage(Id("castray_closesthit(from:vector,to:vector,pivotSheetMask:integer):list(PhysicsCastHitInfo)"),
                     ray);
  EXPECT_EQ(TakeListSize("list(PhysicsCastHitInfo)", ray), 1);
  SetVector(ray + 1, 0, 5, 0);
  SetVector(ray + 4, 0, 5, 0);
  world->SendMessage(Id("castray_closesthit(from:vector,to:vector,pivotSheetMask:integer):list(PhysicsCastHitInfo)"),
                     ray);
  EXPECT_EQ(TakeListSize("list(PhysicsCastHitInfo)", ray), 0);

  // Batches through messages: ids from 1, a retired id is unknown.
  LogCapture capture;
  ValueCell batch[1] = {};
  world->SendMessage(Id("CreateBatchQuery:integer"), batch);
  EXPECT_EQ(GetCellInt(batch), 1);
  // CreateBatchQuery left its result in cell 0, and a message without a return value reads its
  // first argument there, so the cell passes the id on unchanged.
  world->SendMessage(Id("ExecuteBatchQuery(batchQueryId:integer)"), batch);
  ValueCell result[2] = {};
  SetCellInt(result + 1, 1);
  world->SendMessage(Id("GetBatchQueryResult(batchQueryId:integer):list(PhysicsCastHitInfo)"), result);
  // Nothing was queued in the batch, so the list is empty but valid. Fetching it also retires id
  // 1, which is why the same request below warns.
  EXPECT_EQ(TakeListSize("list(PhysicsCastHitInfo)", result), 0);
  SetCellInt(result + 1, 1);
  world->SendMessage(Id("GetBatchQueryResult(batchQueryId:integer):list(PhysicsCastHitInfo)"), result);
  EXPECT_EQ(TakeListSize("list(PhysicsCastHitInfo)", result), 0);
  // Exactly one warning shows that the first fetch was quiet and only the repeated one failed.
  ASSERT_EQ(capture.Warnings().size(), 1u);
  EXPECT_EQ(capture.Warnings()[0].text, "GetBatchQueryResult: Cannot find query '1'!\n");
}

TEST_F(PhysicsWorldTest, TheFirstWorldIsCurrentAndOnlyItselfClearsIt) {
  // Set on the system before any world exists, so the -3 read back from the second world can only
  // come from there.
  m_system->SetGravity(Vector4(0, -3, 0, 0));
  PhysicsWorld* first = MakeWorld();
  PhysicsWorld* second = MakeWorld();
  EXPECT_EQ(PhysicsWorld::GetCurrent(), first);
  EXPECT_FLOAT_EQ(second->GetGravity().y, -3.0f);
  EXPECT_EQ(second->GetMaxNumIntegrationSteps(), 8);
  EXPECT_EQ(second->GetIntegrationRateInHz(), 60);
  // Deleting a world that is not current must leave the current one alone.
  DeleteWorld(second);
  EXPECT_EQ(PhysicsWorld::GetCurrent(), first);
  DeleteWorld(first);
  EXPECT_EQ(PhysicsWorld::GetCurrent(), nullptr);
  // With no current world left, the next one created takes the place.
  PhysicsWorld* third = MakeWorld();
  EXPECT_EQ(PhysicsWorld::GetCurrent(), third);
}

// The handler is a plain function without access to the fixture, so it records into a global,
// which the test clears before use.
std::vector<Entity*> g_simulateDone;
void RecordSimulateDone(void* world, ValueCell*) { g_simulateDone.push_back(static_cast<Entity*>(world)); }
Entity* RecordingWorldFactory(int, EntityType* type) { return new PhysicsWorld(type); }

TEST_F(PhysicsWorldTest, OnlyTheCurrentWorldReceivesSimulateDone) {
  // A world type that handles the event natively, as a script type would.
  EntityType* recording = new EntityType("RecordingPhysicsWorld", PhysicsWorld::s_type);
  // Factory and handler are both set before Finalize, and instances are created only after it.
  recording->SetFactory(RecordingWorldFactory);
  recording->AddMessageHandler("SimulateDone", RecordSimulateDone, nullptr, "RecordingPhysicsWorld::SimulateDone");
  recording->Finalize();
  g_simulateDone.clear();
  // Created without MakeWorld, so TearDown does not know these two and the test deletes them
  // itself.
  PhysicsWorld* first = static_cast<PhysicsWorld*>(recording->CreateInstance(0));
  PhysicsWorld* second = static_cast<PhysicsWorld*>(recording->CreateInstance(0));
  Physics::SendSimulateDoneToCurrentWorld();
  ASSERT_EQ(g_simulateDone.size(), 1u);
  EXPECT_EQ(g_simulateDone[0], first);
  DeleteEntity(first);
  // The second world is still alive but does not inherit the role, so the event reaches nobody and
  // the count stays at 1.
  Physics::SendSimulateDoneToCurrentWorld();
  EXPECT_EQ(g_simulateDone.size(), 1u);
  DeleteEntity(second);
  // The type goes last, after both of its instances.
  delete recording;
}

TEST_F(PhysicsWorldTest, TheIntegrationRateSetsTheStepsAndZeroStopsThem) {
  PhysicsWorld* world = MakeWorld();
  m_scene->m_playMode = 0;
  m_system->AccumulateTime(0.1f);
  // 0.1 s at 60 Hz is 6 steps, and at 30 Hz below it is 3. Both stay under the default maximum of
  // 8.
  EXPECT_EQ(m_system->GetStepCount(), 6);
  world->SetIntegrationRateInHz(30);
  // The frame number moves on before each further call, so the three calls count as separate
  // frames.
  ++m_scene->m_frame;
  m_system->AccumulateTime(0.1f);
  EXPECT_EQ(m_system->GetStepCount(), 3);
  world->SetIntegrationRateInHz(0);
  ++m_scene->m_frame;
  m_system->AccumulateTime(0.1f);
  EXPECT_EQ(m_system->GetStepCount(), 0);
  world->SetMaxNumIntegrationSteps(3);
  EXPECT_EQ(m_system->GetMaxIntegrationSteps(), 3);
  world->SetGravity(Vector(0, -1, 0));
  EXPECT_FLOAT_EQ(m_system->GetGravity().y, -1.0f);
}

TEST_F(PhysicsWorldTest, GroupFlagsDuringPlayWarnOncePerFrameAndPairsNeedRigidBodies) {
  PhysicsWorld* world = MakeWorld();
  m_scene->m_playMode = 0;
  LogCapture capture;
  ValueCell args[3] = {};
  // This message returns nothing, so its arguments start at cell 0.
  SetCellInt(args, 1);
  SetCellInt(args + 1, 2);
  SetCellTruth(args + 2, true);
  const uint32_t id = Id("setcollisiongroupflag(group0:integer,group1:integer,allowcollision:truth)");
  world->SendMessage(id, args);
  world->SendMessage(id, args);
  // The warning does not block the change: the flag is set all the same.
  EXPECT_TRUE(m_system->GetScene(Physics::kRigidScene)->getGroupCollisionFlag(1, 2));
  int warnings = 0;
  // Adding the comparison counts the matching lines. The capture is never cleared here, so the
  // later total of 2 includes this first warning.
  for (const std::string& line : capture.Lines()) warnings += line.find("PERFORMANCE WARNING") != std::string::npos;
  EXPECT_EQ(warnings, 1);
  ++m_scene->m_frame;
  world->SendMessage(id, args);
  warnings = 0;
  for (const std::string& line : capture.Lines()) warnings += line.find("PERFORMANCE WARNING") != std::string::npos;
  EXPECT_EQ(warnings, 2);

  FakeCollisionNode* node = MakeNode();
  m_scene->AddCollisionNode(node, node);
  FakeRigidBody* a = MakeBody(node, Physics::MOVEMENT_TYPE_DYNAMIC, 0, 0, 0);
  FakeRigidBody* b = MakeBody(node, Physics::MOVEMENT_TYPE_DYNAMIC, 5, 0, 0);
  const uint32_t get = Id("GetActorPairCollisionFlag(rigidBody0:entity,rigidBody1:entity):truth");
  const uint32_t set = Id("SetActorPairCollisionFlag(rigidBody0:entity,rigidBody1:entity,allowcollision:truth)");
  // The getter returns a truth in cell 0 and takes its bodies from cell 1 on, while the setter
  // returns nothing and takes them from cell 0.
  ValueCell pair[3] = {};
  SetCellPointer(pair + 1, a);
  SetCellPointer(pair + 2, b);
  world->SendMessage(get, pair);
  // A pair that nobody has configured is allowed to collide.
  EXPECT_TRUE(GetCellTruth(pair));
  ValueCell change[3] = {};
  SetCellPointer(change, a);
  SetCellPointer(change + 1, b);
  SetCellTruth(change + 2, false);
  world->SendMessage(set, change);
  SetCellPointer(pair + 1, a);
  world->SendMessage(get, pair);
  EXPECT_FALSE(GetCellTruth(pair));
  // An actor that is no rigid body answers false.
  Physics::Actor* plain = MakeActor();
  SetCellPointer(pair + 1, plain);
  SetCellPointer(pair + 2, b);
  // Preset to true so that the false below must have been written by the handler.
  SetCellTruth(pair, true);
  world->SendMessage(get, pair);
  EXPECT_FALSE(GetCellTruth(pair));
}

}  // namespace
