/*
 * Drives the two scene nodes that own particle systems, the slot and the emitter node, in the way
 * scripts and the engine do. Script calls go in as messages whose arguments and result share one
 * array of cells, and engine frames go through the particle manager. The effects are read back
 * from the node's instance, its emitters and its rings. Nodes are made through the fixture, which
 * keeps them and deletes them before the base fixture comes down.
 */
#include <cmath>

#include "kernel/assets/particles/particlesystemslot.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/particleemitternode/emitternode.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/assets/particles/particlefixture.h"
#include "tests/support/logcapture.h"

namespace {

class ParticleNodeTest : public ParticleFixture {
protected:
  template <typename T>
  T* Make(EntityType* type) {
    // The cast is unchecked, so type must be the entity type of T. The fixture keeps the node, and
    // a test must not delete it itself.
    T* node = static_cast<T*>(type->CreateInstance(0));
    m_madeNodes.push_back(node);
    return node;
  }
  void TearDown() override {
    // Newest first, and before the base teardown, so that the nodes let go of their instances
    // while the assets and registries they came from still exist.
    for (auto it = m_madeNodes.rbegin(); it != m_madeNodes.rend(); ++it) DeleteEntity(*it);
    m_madeNodes.clear();
    ParticleFixture::TearDown();
  }
  // One engine update of node, then the job.
  void Frame(Node* node, float dt, const vec<Entity*>& cameras) {
    // The order matters: BeginFrame hands over the cameras and dt, Update queues the node's
    // instance if it is not culled, and only what is queued by then goes into the job. After
    // FinishJob the results can be read on this thread.
    ParticleManager* manager = ParticleManager::GetInstance();
    manager->BeginFrame(cameras, dt);
    node->Update();
    manager->SubmitJob();
    manager->FinishJob();
  }
  static uint32_t Message(const char* signature) { return static_cast<uint32_t>(GetMessageId(signature)); }
  std::vector<Entity*> m_madeNodes;
};

// ---------------------------------------------------------------- slot

TEST_F(ParticleNodeTest, SlotMessagesCreateAndDriveEmittersByHandle) {
  ParticleSystemAsset* asset = MakeAsset(1);
  ParticleSystemSlot* slot = Make<ParticleSystemSlot>(ParticleSystemSlot::s_type);
  slot->SetAssetFile(asset->GetAssetName());
  EXPECT_STREQ(slot->GetAssetFile(), asset->GetAssetName());
  // The result takes cell 0 and the arguments follow: the vector in 1 to 3, the quaternion in 4 to
  // 7, the entity in 8 and the truth value in 9.
  ValueCell create[10] = {};
  SetCellVector(&create[1], Vector(1, 2, 3));
  SetCellQuat(&create[4], Quat());
  SetCellPointer(&create[8], asset);  // not a pivot node: unattached
  SetCellTruth(&create[9], false);
  slot->SendMessage(Message("CreateEmitter(vector,quaternion,entity,truth):integer"), create);
  const int32_t handle = GetCellInt(&create[0]);
  ParticleSystemEmitter* emitter = slot->GetInstance()->FindEmitter(handle);
  ASSERT_NE(emitter, nullptr);
  EXPECT_EQ(emitter->GetAttachedNode(), nullptr);
  EXPECT_FLOAT_EQ(emitter->GetPreviousWorldPosition().y, 2.0f) << "started where it was placed";

  // This message has no result, so its argument starts at cell 0. The same cell serves for
  // DeleteEmitter further down.
  ValueCell stop[1] = {};
  SetCellInt(&stop[0], handle);
  slot->SendMessage(Message("StopEmitter(integer)"), stop);
  EXPECT_FALSE(emitter->IsPlaying());
  ValueCell list[1] = {};
  slot->SendMessage(Message("GetEmitterList:list(integer)"), list);
  ListType* listType = static_cast<ListType*>(DataTypeRegistry::GetCurrent()->ResolveDataType("list(integer)"));
  ListStorage* storage = static_cast<ListStorage*>(GetCellPointer(&list[0]));
  ASSERT_NE(storage, nullptr);
  ASSERT_EQ(storage->Count(), 1);
  EXPECT_EQ(GetCellInt(&(*storage)[0]), handle);
  // The list that came back in the cell is the caller's to release, through its data type.
  listType->DestroyValue(list);
  slot->SendMessage(Message("DeleteEmitter(integer)"), stop);
  EXPECT_EQ(slot->GetInstance()->GetEmitters().Count(), 0);
  ValueCell empty[1] = {};
  slot->SendMessage(Message("GetEmitterList:list(integer)"), empty);
  storage = static_cast<ListStorage*>(GetCellPointer(&empty[0]));
  // With no emitters the message still gives a real, empty list and not null, so it has to be
  // released as well.
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(storage->Count(), 0);
  listType->DestroyValue(empty);
}

TEST_F(ParticleNodeTest, SlotMessagesWithUnknownHandlesWarnAndChangeNothing) {
  ParticleSystemAsset* asset = MakeAsset(1);
  ParticleSystemSlot* slot = Make<ParticleSystemSlot>(ParticleSystemSlot::s_type);
  ParticleSystemSlot* other = Make<ParticleSystemSlot>(ParticleSystemSlot::s_type);
  slot->SetAssetFile(asset->GetAssetName());
  // A live handle, but of another slot. That slot has no asset file, which does not stop it from
  // having an emitter.
  const int32_t foreign = other->CreateEmitter(Vector(), Quat(), nullptr, false);
  struct WarningCase {
    const char* signature;
    const char* text;
  } cases[] = {{"StartEmitter(integer)", "cannot start emitter. emitter not found"},
               {"StopEmitter(integer)", "cannot Stop emitter. emitter not found"},
               {"SetEmitterLoop(integer,truth)", "cannot set emitter loop. emitter not found"},
               {"DeleteEmitter(integer)", "cannot delete emitter. emitter not found"}};
  // Three kinds of bad handle: zero, a made-up number and one that is valid elsewhere. Each goes
  // through all four messages.
  for (int32_t bad : {0, 12345, foreign}) {
    for (const WarningCase& c : cases) {
      // A new capture for each message, so exactly one warning can be expected every time.
      LogCapture log;
      ValueCell args[2] = {};
      SetCellInt(&args[0], bad);
      slot->SendMessage(Message(c.signature), args);
      ASSERT_EQ(log.Warnings().size(), 1u) << c.signature;
      EXPECT_EQ(log.Warnings()[0].identifier, "ParticleSystemSlot");
      EXPECT_EQ(log.Warnings()[0].text, c.text);
    }
  }
  EXPECT_EQ(other->GetInstance()->GetEmitters().Count(), 1) << "another slot's emitter is left alone";
  ValueCell get[2] = {};
  // This message has a result, so the handle goes into cell 1. An unknown particle reads as id 0,
  // without an error.
  SetCellInt(&get[1], 0x7FFFFFFF);
  slot->SendMessage(Message("GetParticleID(integer):integer"), get);
  EXPECT_EQ(GetCellInt(&get[0]), 0);
}

TEST_F(ParticleNodeTest, SlotParticleIdsAndDirectSpawns) {
  ParticleSystemAsset* asset = MakeAsset(1);
  ParticleSystemSlot* slot = Make<ParticleSystemSlot>(ParticleSystemSlot::s_type);
  slot->SetAssetFile(asset->GetAssetName());
  // Both integers come first, in cells 0 and 1, and the type index is the second of them. The
  // vectors start at cells 2 and 5 and the number is in cell 8. Cell 0 stays zero.
  ValueCell spawn[9] = {};
  SetCellInt(&spawn[1], 0);
  SetCellVector(&spawn[2], Vector(4, 5, 6));
  SetCellVector(&spawn[5], Vector(0, 1, 0));
  SetCellFloat(&spawn[8], 3.0f);
  slot->SendMessage(Message("SpawnParticle(integer,integer,vector,vector,number)"),
                    spawn);
  ParticleTypeInstance* ring = slot->GetInstance()->GetTypeInstances()[0];
  ParticleRecord* record = &ring->GetRecords()[0];
  ASSERT_EQ(ring->GetAlive()[0], 1);
  EXPECT_EQ(record->position[1], 5.0f);
  // Scripts name a particle by handle, which is made here from the record's place in the ring. The
  // id is a number of the caller's own, kept for that handle.
  const int32_t particle = slot->GetInstance()->GetParticleHandle(record);
  slot->SetParticleId(particle, 42);
  EXPECT_EQ(slot->GetParticleId(particle), 42);
  SetCellInt(&spawn[1], 3);  // no such type: nothing
  slot->SendMessage(Message("SpawnParticle(integer,integer,vector,vector,number)"),
                    spawn);
  int32_t head = 0, tail = 0;
  ring->GetRange(&head, &tail);
  // Still the one slot of the first spawn: the bad type index took nothing from this ring either.
  EXPECT_EQ(tail - head, 1);
}

TEST_F(ParticleNodeTest, ASlotMessageDuringTheJobFinishesItFirst) {
  StartWorkers(2);
  ParticleSystemAsset* asset = MakeAsset(1);
  ParticleSystemSlot* slot = Make<ParticleSystemSlot>(ParticleSystemSlot::s_type);
  slot->SetAssetFile(asset->GetAssetName());
  const int32_t handle = slot->CreateEmitter(Vector(), Quat(), nullptr, false);
  ParticleSystemEmitter* emitter = slot->GetInstance()->FindEmitter(handle);
  ParticleManager* manager = ParticleManager::GetInstance();
  // No cameras at all, yet the slot is updated: the emitter's time moves below.
  vec<Entity*> cameras;
  manager->BeginFrame(cameras, 0.25f);
  slot->Update();
  manager->SubmitJob();
  ValueCell args[2] = {};
  SetCellInt(&args[0], handle);
  SetCellTruth(&args[1], false);
  // The job may be running on a worker at this point, and it uses the same emitter. The message
  // therefore has to finish the job before it changes the loop flag, which is why IsSubmitted is
  // false straight afterwards.
  slot->SendMessage(Message("SetEmitterLoop(integer,truth)"), args);
  EXPECT_FALSE(manager->IsSubmitted());
  EXPECT_FLOAT_EQ(emitter->GetTime(), 0.25f);
  manager->FinishJob();
  EXPECT_FLOAT_EQ(emitter->GetTime(), 0.25f) << "particles do not advance again that frame";
  EXPECT_FALSE(emitter->GetLoop());
}

TEST_F(ParticleNodeTest, NodeBoundsFollowTheParticlesWithHysteresis) {
  ParticleSystemAsset* asset = MakeAsset(1);
  ParticleSystemSlot* slot = Make<ParticleSystemSlot>(ParticleSystemSlot::s_type);
  slot->SetAssetFile(asset->GetAssetName());
  slot->GetTransform().SetWorldPosition(Vector(10, 0, 0));
  vec<Entity*> cameras;
  // All frames here have dt 0, so no particle ages and only the frame counter moves. The first box
  // joins the zero box at the origin with the cube from 9.5 to 10.5.
  Frame(slot, 0.0f, cameras);
  EXPECT_FLOAT_EQ(slot->GetWorldBounds().min.x, 0.0f) << "a new type instance's zero box";
  EXPECT_FLOAT_EQ(slot->GetWorldBounds().max.x, 10.5f) << "the unit cube around the node";
  // With the first frame this makes 27, too few for the re-check. The 4 frames after it make 31,
  // enough wherever in 0..3 the counter began.
  for (int i = 0; i < 26; ++i) Frame(slot, 0.0f, cameras);  // the counter restarts at 0..3
  EXPECT_FLOAT_EQ(slot->GetWorldBounds().min.x, 0.0f) << "kept while it holds the box";
  for (int i = 0; i < 4; ++i) Frame(slot, 0.0f, cameras);
  EXPECT_FLOAT_EQ(slot->GetWorldBounds().min.x, 9.5f) << "re-checked after 30 frames: shrunk";
  // A particle at x = 14 (bounded when drawn) widens the box at once.
  slot->GetInstance()->SpawnParticle(0, Vector(14, 0, 0), Vector(), 100.0f);
  Frame(slot, 0.0f, cameras);
  Frame(slot, 0.0f, cameras);
  EXPECT_FLOAT_EQ(slot->GetWorldBounds().max.x, 15.0f) << "14 grown by the particle size 1";
  EXPECT_FLOAT_EQ(slot->GetWorldBounds().min.x, 9.5f);
  slot->GetInstance()->GetTypeInstances()[0]->Clear();
  // 20 frames fall short of the next re-check and the 12 after them go past it. The box widens at
  // once but shrinks only at a re-check.
  for (int i = 0; i < 20; ++i) Frame(slot, 0.0f, cameras);
  EXPECT_FLOAT_EQ(slot->GetWorldBounds().max.x, 15.0f) << "kept after the particle went";
  for (int i = 0; i < 12; ++i) Frame(slot, 0.0f, cameras);
  EXPECT_FLOAT_EQ(slot->GetWorldBounds().max.x, 10.5f);
}

// ---------------------------------------------------------------- emitter node

class EmitterNodeTest : public ParticleNodeTest {
protected:
  // A camera at the origin and the unit direction it sees along.
  Camera* MakeCamera(Vector* forward) {
    Camera* camera = Make<Camera>(Camera::s_type);
    // Called by hand before the frustum is tested, as no frame has run for this camera.
    camera->OnTransformChanged(0);
    const Vector directions[] = {Vector(0, 0, 1), Vector(0, 0, -1), Vector(1, 0, 0),
                                 Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, -1, 0)};
    // Finds the viewing axis by trial, so the tests do not depend on which way a camera faces by
    // default. A small sphere 30 units out must be seen on one side and not on the opposite one.
    for (const Vector& d : directions) {
      if (camera->GetFrustum().IntersectsSphere(Vector4(d * 30.0f, 0.1f)) &&
          !camera->GetFrustum().IntersectsSphere(Vector4(d * -30.0f, 0.1f))) {
        *forward = d;
        return camera;
      }
    }
    ADD_FAILURE() << "the camera sees no axis";
    return camera;
  }
};

TEST_F(EmitterNodeTest, CullingByDistanceAndCameras) {
  ParticleSystemAsset* asset = MakeAsset(1);
  asset->SetCullingDistance(20.0f);
  EmitterNode* node = Make<EmitterNode>(EmitterNode::s_type);
  node->SetAssetFile(asset->GetAssetName());
  ParticleManager* manager = ParticleManager::GetInstance();
  vec<Entity*> none;
  manager->BeginFrame(none, 0.1f);
  node->Update();
  EXPECT_EQ(manager->GetQueuedCount(), 0) << "no camera, no update";
  Vector forward;
  Camera* camera = MakeCamera(&forward);
  vec<Entity*> cameras;
  cameras.PushBack(camera);
  manager->BeginFrame(cameras, 0.1f);
  // The limit is exclusive: at exactly 20 units the node is already culled.
  struct CullCase {
    float distance;
    bool updated;
  } cases[] = {{19.5f, true}, {20.0f, false}, {25.0f, false}};
  for (const CullCase& c : cases) {
    node->GetTransform().SetWorldPosition(forward * c.distance);
    node->Update();
    EXPECT_EQ(manager->GetQueuedCount(), c.updated ? 1 : 0) << c.distance;
    // Running the job empties the queue, so each case counts from zero although BeginFrame was
    // called once for all three.
    manager->SubmitJob();
    manager->FinishJob();
  }
  node->GetTransform().SetWorldPosition(forward * -45.0f);
  node->Update();
  EXPECT_EQ(manager->GetQueuedCount(), 0) << "behind the camera";
  asset->SetAlwaysUpdate(true);
  // The node is still 45 units behind and there is no camera now, so nothing but alwaysUpdate can
  // queue it.
  manager->BeginFrame(none, 0.1f);
  node->Update();
  EXPECT_EQ(manager->GetQueuedCount(), 1) << "alwaysUpdate skips the culling";
  manager->SubmitJob();
  manager->FinishJob();
}

TEST_F(EmitterNodeTest, SceneStartRestartsOrStopsTheEmitter) {
  ParticleSystemAsset* asset = MakeAsset(1);
  EmitterNode* node = Make<EmitterNode>(EmitterNode::s_type);
  node->SetAssetFile(asset->GetAssetName());
  ParticleSystemEmitter* emitter = node->GetEmitter();
  ASSERT_NE(emitter, nullptr);
  EXPECT_TRUE(emitter->IsPlaying()) << "plays from creation";
  EXPECT_EQ(emitter->GetAttachedNode(), node);
  node->SetAutoStart(false);
  // The emitter has been playing since it was made. With auto start off, the start of the scene
  // stops it and does not merely leave it alone.
  node->OnScenePlay();
  EXPECT_FALSE(emitter->IsPlaying());
  vec<Entity*> none;
  // Without a camera the node would be culled, and the frame below would then say nothing about
  // the emitter.
  asset->SetAlwaysUpdate(true);
  Frame(node, 0.5f, none);
  EXPECT_FALSE(emitter->IsPlaying()) << "stays stopped until startEmitter";
  node->SendMessage(Message("startEmitter"), nullptr);
  EXPECT_TRUE(emitter->IsPlaying());
  node->SendMessage(Message("stopEmitter"), nullptr);
  EXPECT_FALSE(emitter->IsPlaying());
}

TEST_F(EmitterNodeTest, EvolveFramesOnStartRunsTheSystemForward) {
  ParticleSystemAsset* asset = MakeAsset(1);
  // The loop flag is set before SetAssetFile, because the emitter takes it over when it is made.
  // The duration of 5 keeps this emitter, which does not loop, running through the whole evolve.
  asset->SetLooping(false);
  asset->SetDuration(5.0f);
  asset->SetEvolveFramesOnStart(10);
  TestCountSpawner* spawner = AddSpawner(asset->GetTypes()[0], 1);
  EmitterNode* node = Make<EmitterNode>(EmitterNode::s_type);
  node->SetAssetFile(asset->GetAssetName());
  EXPECT_FALSE(node->GetEmitter()->GetLoop()) << "the asset's loop";
  node->OnScenePlay();
  // OnScenePlay runs the 10 steps itself, without a manager frame: 10 * 0.033 = 0.33. The spawner
  // is asked once a step and gives one particle each time.
  EXPECT_NEAR(node->GetEmitter()->GetTime(), 0.33f, 1e-5f);
  EXPECT_EQ(spawner->spawnDts.size(), 10u);
  int32_t head = 0, tail = 0;
  node->GetInstance()->GetTypeInstances()[0]->GetRange(&head, &tail);
  EXPECT_EQ(tail - head, 10);
}

TEST_F(EmitterNodeTest, SpawnAndResetMessages) {
  ParticleSystemAsset* asset = MakeAsset(1);
  EmitterNode* node = Make<EmitterNode>(EmitterNode::s_type);
  node->SetAssetFile(asset->GetAssetName());
  // Unlike the slot's message this one has a single integer, the type index, so the vectors start
  // at cells 1 and 4 and the number is in cell 7.
  ValueCell spawn[8] = {};
  SetCellInt(&spawn[0], 0);
  SetCellVector(&spawn[1], Vector(1, 1, 1));
  SetCellFloat(&spawn[7], 2.0f);
  node->SendMessage(Message("SpawnParticle(integer,vector,vector,number)"),
                    spawn);
  ParticleTypeInstance* ring = node->GetInstance()->GetTypeInstances()[0];
  EXPECT_EQ(ring->GetAlive()[0], 1);
  node->SendMessage(Message("resetEmitter"), nullptr);
  // The ring pointer from before the reset is read again, so the reset has to clear the ring in
  // place.
  EXPECT_EQ(ring->GetAlive()[0], 0);
}

}  // namespace
