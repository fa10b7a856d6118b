/*
 * Tests the physics system against real SDK scenes, then the allocator and error stream it hands
 * to the SDK. The fixture tests change settings through m_system and read them back from the
 * NxScene, or step frames and look at where bodies end up. Setting m_playMode to 0 starts play,
 * which lets frames simulate and turns on the performance warnings. The creation and allocator
 * tests work without the fixture and set up the memory heaps themselves before using them.
 */
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_reports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "libs/memory/memorymanager.h"
#include "libs/memory/suballocator.h"
#include "tests/kernel/collision/collisionfixture.h"
#include "tests/support/logcapture.h"

namespace {

using Physics::PhysicsSystem;

// Matches a substring, so the caller can leave out a line's prefix, variable tail or line end.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Counts lines, not occurrences: a line that holds the text twice still adds one.
int CountContaining(const std::vector<std::string>& lines, const std::string& text) {
  int count = 0;
  for (const std::string& line : lines) count += line.find(text) != std::string::npos ? 1 : 0;
  return count;
}

class PhysicsSystemTest : public CollisionFixture {
protected:
  // Runs the rigid scene for a second of 1/60 s frames while playing.
  void RunSecond() {
    // Play mode stays on after this returns, so later calls in the same test run as if during
    // play.
    m_scene->m_playMode = 0;
    // 61 frames of 1/60 s feed in 61/60 = 1.017 s, just over the second the height checks rely on.
    for (int i = 0; i < 61; ++i) Frame(1.0f / 60.0f);
    // A job can still be in flight when Frame returns, so its results are taken before the caller
    // reads a pose.
    m_system->TakeAllResults();
  }
};

TEST_F(PhysicsSystemTest, DefaultsAndSceneSetUp) {
  const Vector4& gravity = m_system->GetGravity();
  EXPECT_EQ(gravity.x, 0.0f);
  EXPECT_EQ(gravity.y, -9.82f);
  EXPECT_EQ(gravity.z, 0.0f);
  EXPECT_EQ(gravity.w, 0.0f);
  EXPECT_EQ(m_system->GetIntegrationRate(), 60);
  EXPECT_EQ(m_system->GetMaxIntegrationSteps(), 8);
  // The step length is one over the integration rate: 1/60 as a float.
  EXPECT_EQ(m_system->GetStepLength(), 0.016666668f);
  EXPECT_EQ(m_system->GetAccumulator(), 0.0f);
  EXPECT_TRUE(m_system->IsActive());
  EXPECT_EQ(m_system->GetMaterials().GetBucketCount(), 31u);
  EXPECT_EQ(m_system->GetMaterials().GetCount(), 0);
  for (Physics::MeshRegistry* registry :
       {&m_system->GetTriangleMeshes(), &m_system->GetConvexMeshes(), &m_system->GetClothMeshes()}) {
    EXPECT_EQ(registry->GetBucketCount(), 101u);
    EXPECT_EQ(registry->GetCount(), 0);
  }
  EXPECT_EQ(m_system->GetHeightFields().GetBucketCount(), 101u);
  EXPECT_EQ(m_system->GetHeightFields().GetCount(), 0);
  EXPECT_EQ(m_system->GetSDK()->getParameter(NX_SKIN_WIDTH), 0.025f);
  for (int index = 0; index < Physics::kSceneCount; ++index) {
    NxScene* scene = m_system->GetScene(index);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->getFlags(), 0x58u);
    // The settings are read back from the live scene, which shows that they reached the SDK and
    // not just the system's own fields.
    NxSceneDesc desc;
    scene->saveToDesc(desc);
    // With fixed stepping, these two values limit one simulate call to 8 steps of 1/60 s, about
    // 0.133 s.
    EXPECT_EQ(desc.maxTimestep, 0.016666668f);
    EXPECT_EQ(desc.maxIter, 8u);
    EXPECT_EQ(desc.timeStepMethod, NX_TIMESTEP_FIXED);
    EXPECT_EQ(desc.customScheduler, &m_system->GetScheduler(index));
    // Contacts, triggers and broken joints report on the rigid scene.
    const bool rigid = index == Physics::kRigidScene;
    EXPECT_EQ(desc.userContactReport, rigid ? &Physics::GetContactReport() : nullptr);
    EXPECT_EQ(desc.userTriggerReport, rigid ? &Physics::GetTriggerReport() : nullptr);
    EXPECT_EQ(desc.userNotify, rigid ? &Physics::GetUserReport() : nullptr);
    EXPECT_FALSE(scene->hasBoundedBroadPhase());
    // With AND in all three places, two shapes pass the mask filter when some bit is set in both
    // masks and in both constants. A zero word in a constant therefore takes that word out of the
    // decision, as word 1 is here.
    NxFilterOp ops[3];
    scene->getFilterOps(ops[0], ops[1], ops[2]);
    for (NxFilterOp op : ops) EXPECT_EQ(op, NX_FILTEROP_AND);
    EXPECT_TRUE(scene->getFilterBool());
    const NxGroupsMask k = scene->getFilterConstant1();
    EXPECT_EQ(k.bits0, 0xFFFFFFFFu);
    EXPECT_EQ(k.bits1, 0u);
    EXPECT_EQ(k.bits3, 0xFFFFFFFFu);
    // A group starts out colliding with itself and with no other group, so the expected matrix is
    // true just on its diagonal.
    for (uint16_t i = 0; i < 32; ++i) {
      for (uint16_t j = 0; j < 32; ++j) ASSERT_EQ(scene->getGroupCollisionFlag(i, j), i == j) << i << " " << j;
    }
    // Pair flags follow that matrix: 3 with 3 collides and carries flags, while 3 with 4 does not
    // and has none.
    EXPECT_EQ(scene->getActorGroupPairFlags(3, 3), 0x86u);
    EXPECT_EQ(scene->getActorGroupPairFlags(3, 4), 0u);
  }
}

TEST(PhysicsSystemCreationTest, LogsTheVersionAndBoundsTheRigidSceneWithAssetBlocks) {
  // The SDK takes its memory from these heaps, so they have to exist before Create.
  MemoryManager::Get().SetUpAllocators(MemorySettings());
  LogCapture capture;
  PhysicsSystem* system = PhysicsSystem::Create(true, true);
  ASSERT_NE(system, nullptr);
  // A second Create hands back the live instance and ignores its arguments: the checks below still
  // see the hardware and bounds settings of the first call.
  EXPECT_EQ(PhysicsSystem::Create(false, false), system);
  EXPECT_TRUE(Contains(capture.Lines(), "[PhysX] Using PhysX version: 2.8.1"));
  EXPECT_TRUE(system->UsesHardware());
  EXPECT_TRUE(system->GetScene(0)->hasBoundedBroadPhase());
  EXPECT_FALSE(system->GetScene(1)->hasBoundedBroadPhase());
  NxSceneDesc desc;
  system->GetScene(0)->saveToDesc(desc);
  EXPECT_EQ(desc.simType, NX_SIMULATION_HW);
  EXPECT_EQ(desc.upAxis, 1u);
  EXPECT_EQ(desc.nbGridCellsX, 8u);
  // Deleting the system also clears the pointer that Get returns, so a later test can create a new
  // one with other settings. The allocation count of zero shows that the SDK gave back its blocks
  // too.
  delete system;
  EXPECT_EQ(PhysicsSystem::Get(), nullptr);
  EXPECT_EQ(NxGetLiveAllocationCount(), 0);
}

// Layer filtering through the engine's set-up, with real bodies: a box
// dropped on a static floor rests on it or passes through.
TEST_F(PhysicsSystemTest, GroupsMasksAndActorPairsFilterRealBodies) {
  struct Case {
    const char* name;
    int floorGroup, boxGroup;
    uint32_t floorSheet, floorNodeMask;  // words 0 and 3 of the floor's mask
    uint32_t boxSheet, boxNodeMask;
    bool allow;        // SetGroupCollisionFlag(floor, box, true) first
    bool ignorePair;   // SetActorPairCollision(false)
    bool collides;
  };
  // The mask rows isolate one word at a time. In "only word 1 shared", word 0 gives 1 & 2 = 0 and
  // word 3 gives 0 & 0 = 0, so the box falls through although both bodies hold 2 in word 1. In
  // "word 3 shared", word 0 gives 0 but word 3 gives 4 & 4 = 4, which is enough to collide. The
  // two rows for groups 3 and 4 differ just in the allow flag.
  const Case cases[] = {
      {"groups 3 and 3", 3, 3, 1, 1, 1, 1, false, false, true},
      {"groups 3 and 4", 3, 4, 1, 1, 1, 1, false, false, false},
      {"groups 3 and 4 allowed", 3, 4, 1, 1, 1, 1, true, false, true},
      {"only word 1 shared", 3, 3, 1, 0, 2, 0, false, false, false},
      {"word 0 shared", 3, 3, 1, 0, 1, 0, false, false, true},
      {"word 3 shared", 3, 3, 0, 4, 0, 4, false, false, true},
      {"ignored pair", 3, 3, 1, 1, 1, 1, false, true, false},
  };
  for (const Case& c : cases) {
    FakeCollisionNode* floorNode = MakeNode();
    // The masks and groups are set before CreatePhysXActor, so the runtime shapes are built with
    // them.
    floorNode->m_collisionMask = c.floorSheet;
    floorNode->m_nodeMask = c.floorNodeMask;
    m_scene->AddCollisionNode(floorNode, floorNode);
    FakeCollisionNode* boxNode = MakeNode();
    boxNode->m_collisionMask = c.boxSheet;
    boxNode->m_nodeMask = c.boxNodeMask;
    m_scene->AddCollisionNode(boxNode, boxNode);

    // Physics type 1 is the rigid body, made here as a FakeRigidBody, which is what the cast below
    // relies on. The same 1 gives the mask bit 1 << 1 = 2 checked further down.
    Physics::Actor* floorActor = m_system->CreatePhysicsActor(0, 1, Physics::MOVEMENT_TYPE_STATIC, floorNode);
    FakeRigidBody* floor = static_cast<FakeRigidBody*>(floorActor);
    m_entities.push_back(floor);
    floor->m_halfExtents = NxVec3(10, 0.5f, 10);
    floor->SetCollisionGroup(c.floorGroup);
    Matrix44 at;
    // The floor's centre at -0.5 plus its half height of 0.5 puts its top face at y = 0.
    at.SetTranslation(Vector(0, -0.5f, 0));
    floor->SetWorldMatrix(at);
    floor->CreatePhysXActor();
    FakeRigidBody* box = static_cast<FakeRigidBody*>(
        m_system->CreatePhysicsActor(0, 1, Physics::MOVEMENT_TYPE_DYNAMIC, boxNode));
    m_entities.push_back(box);
    box->SetCollisionGroup(c.boxGroup);
    // The box starts with its centre at 1.0. It comes to rest at 0.5, so it first drops half a
    // unit.
    at.SetTranslation(Vector(0, 1.0f, 0));
    box->SetWorldMatrix(at);
    box->CreatePhysXActor();
    ASSERT_TRUE(floor->GetPhysXActor() && box->GetPhysXActor()) << c.name;
    // Word 1 holds the physics type's bit: both are rigid bodies.
    EXPECT_EQ(box->GetPhysXActor()->getShapes()[0]->getGroupsMask().bits1, 2u);

    // The group flag and the ignored pair are applied after both bodies exist, so the scene has to
    // honour a change made to live actors.
    if (c.allow) {
      m_system->SetGroupCollisionFlag(0, c.floorGroup, c.boxGroup, true);
      EXPECT_EQ(m_system->GetScene(0)->getActorGroupPairFlags(c.floorGroup, c.boxGroup), 0x86u);
    }
    if (c.ignorePair) {
      m_system->SetActorPairCollision(0, floor, box, false);
      EXPECT_FALSE(m_system->GetActorPairCollision(0, floor, box));
    } else {
      EXPECT_TRUE(m_system->GetActorPairCollision(0, floor, box));
    }
    RunSecond();
    const float y = box->GetPhysXActor()->getGlobalPosition().y;
    // A box that is stopped rests at 0.5. One that passes through falls about 0.5 * 9.82 * 1 * 1 =
    // 4.91 in a second, from 1.0 to about -3.9, well below the -2 limit.
    if (c.collides) {
      EXPECT_NEAR(y, 0.5f, 0.1f) << c.name;
    } else {
      EXPECT_LT(y, -2.0f) << c.name;
    }
    // The wrappers stay in m_entities until tear-down, so their runtime actors are released here.
    // Otherwise this floor would still be in the scene to catch the next case's box.
    box->ReleasePhysXActor();
    floor->ReleasePhysXActor();
    // Groups 3 and 4 go back to not colliding, so the change does not carry over into the rows
    // that follow.
    if (c.allow) m_system->SetGroupCollisionFlag(0, c.floorGroup, c.boxGroup, false);
  }
}

TEST_F(PhysicsSystemTest, AllowingAPairSetsTheNotificationFlagsAndForbiddingClearsThem) {
  m_system->SetGroupCollisionFlag(0, 3, 4, true);
  // The flag was set as (3, 4) and is read as (4, 3): the order of the groups does not matter.
  // Scene 1 must stay as it was.
  EXPECT_TRUE(m_system->GetScene(0)->getGroupCollisionFlag(4, 3));
  EXPECT_EQ(m_system->GetScene(0)->getActorGroupPairFlags(4, 3), 0x86u);
  EXPECT_EQ(m_system->GetScene(1)->getActorGroupPairFlags(4, 3), 0u);
  m_system->SetGroupCollisionFlag(0, 3, 3, false);
  EXPECT_FALSE(m_system->GetScene(0)->getGroupCollisionFlag(3, 3));
  EXPECT_EQ(m_system->GetScene(0)->getActorGroupPairFlags(3, 3), 0u);
  // Outside 0-31 nothing changes.
  m_system->SetGroupCollisionFlag(0, 32, 3, true);
  m_system->SetGroupCollisionFlag(0, -1, 3, true);
  // The scene starts with 32 pairs, one for each group with itself. Allowing 3 and 4 makes 33,
  // forbidding 3 and 3 brings it back to 32, and the two calls with a group out of range add
  // nothing.
  EXPECT_EQ(m_system->GetScene(0)->getNbActorGroupPairs(), 32u);
}

TEST_F(PhysicsSystemTest, PairPerformanceWarningsComeOncePerFrameWhilePlaying) {
  LogCapture capture;
  const char* warning = "PERFORMANCE WARNING: Collision group flags(group0: ";
  m_system->SetGroupCollisionFlag(0, 1, 2, true);  // stopped: no warning
  EXPECT_EQ(CountContaining(capture.Lines(), warning), 0);
  m_scene->m_playMode = 0;
  m_system->SetGroupCollisionFlag(0, 1, 2, true);
  // This is a different pair and the opposite change, but the same frame, so it adds no second
  // warning.
  m_system->SetGroupCollisionFlag(0, 5, 6, false);
  EXPECT_EQ(CountContaining(capture.Lines(), warning), 1);
  EXPECT_TRUE(Contains(capture.Lines(),
                       "PERFORMANCE WARNING: Collision group flags(group0: 1, group1: 2, allowCollision: 1) should not "
                       "be modified during runtime - performance penalty on PhysX"));
  // Moving the frame number on is enough to let the next change warn again.
  ++m_scene->m_frame;
  m_system->SetGroupCollisionFlag(0, 5, 6, false);
  EXPECT_EQ(CountContaining(capture.Lines(), warning), 2);
  // The group warning has already come in this frame, yet this one still appears, so the two kinds
  // are limited separately. The two calls here share a single warning.
  m_system->SetFilterConstants(0, {1, 0, 1, 1});
  m_system->SetFilterConstants(1, {1, 0, 1, 1});
  EXPECT_EQ(CountContaining(capture.Lines(), "PERFORMANCE WARNING: Filter constants should not be modified during "
                                             "runtime - performance penalty on PhysX"),
            1);
  // Holding back a warning does not hold back the change itself.
  EXPECT_EQ(m_system->GetScene(1)->getFilterConstant0().bits0, 1u);
}

TEST_F(PhysicsSystemTest, ResetScenesKeepsPairSettingsAndMaterials) {
  m_system->SetGroupCollisionFlag(0, 3, 4, true);
  m_system->SetGroupCollisionFlag(0, 7, 7, false);
  // This goes straight to the SDK scene, past the system. It can survive the reset just if the
  // pairs are read from the old scene before it goes.
  m_system->GetScene(0)->setActorGroupPairFlags(9, 2, NX_NOTIFY_ON_TOUCH);
  m_system->SetGroupCollisionFlag(1, 10, 11, true);
  NxScene* scene = m_system->GetScene(0);
  NxMaterialDesc first;
  first.restitution = 0.5f;
  NxMaterialDesc second;
  second.dynamicFriction = 0.9f;
  scene->createMaterial(NxMaterialDesc());  // unregistered: gone after the reset
  const uint16_t a = scene->createMaterial(first)->getMaterialIndex();
  const uint16_t b = scene->createMaterial(second)->getMaterialIndex();
  ASSERT_TRUE(m_system->GetMaterials().Register(0xAAAA, a));
  ASSERT_TRUE(m_system->GetMaterials().Register(0xBBBB, b));
  // A key that is already registered is refused, so 0xBBBB keeps pointing at b.
  EXPECT_FALSE(m_system->GetMaterials().Register(0xBBBB, a));
  m_scene->m_playMode = 0;
  Frame(0.05f);  // a job in flight and time in the accumulator
  ASSERT_TRUE(m_system->IsRunning(0));

  m_system->ResetScenes();

  EXPECT_FALSE(m_system->IsRunning(0));
  NxScene* rebuilt = m_system->GetScene(0);
  // A start frame of -1 goes with no job running.
  EXPECT_EQ(m_system->GetStartFrame(0), -1);
  EXPECT_EQ(m_system->GetAccumulator(), 0.0f);
  EXPECT_TRUE(rebuilt->getGroupCollisionFlag(3, 4));
  EXPECT_FALSE(rebuilt->getGroupCollisionFlag(7, 7));
  EXPECT_TRUE(rebuilt->getGroupCollisionFlag(8, 8));
  EXPECT_EQ(rebuilt->getActorGroupPairFlags(3, 4), 0x86u);
  EXPECT_EQ(rebuilt->getActorGroupPairFlags(2, 9), static_cast<uint32_t>(NX_NOTIFY_ON_TOUCH));
  EXPECT_EQ(rebuilt->getActorGroupPairFlags(7, 7), 0u);
  EXPECT_TRUE(m_system->GetScene(1)->getGroupCollisionFlag(11, 10));
  EXPECT_EQ(m_system->GetMaterials().GetCount(), 2);
  // Material indices belong to a scene, so after the rebuild they are looked up again by key; a
  // and b are stale from here on. Index 0 is the SDK's default material, hence the checks for more
  // than 0.
  const int32_t newA = m_system->GetMaterials().FindIndex(0xAAAA);
  const int32_t newB = m_system->GetMaterials().FindIndex(0xBBBB);
  ASSERT_GT(newA, 0);
  ASSERT_GT(newB, 0);
  EXPECT_FLOAT_EQ(rebuilt->getMaterialFromIndex(static_cast<uint16_t>(newA))->getRestitution(), 0.5f);
  EXPECT_FLOAT_EQ(rebuilt->getMaterialFromIndex(static_cast<uint16_t>(newB))->getDynamicFriction(), 0.9f);
  // The default plus the two registered materials make 3. There were 4 before the reset, and the
  // unregistered one is gone.
  EXPECT_EQ(rebuilt->getNbMaterials(), 3u);
  // The order matters: the running job is finished first, then the nodes let go of their
  // resources, and their transforms are brought up to date last.
  ASSERT_EQ(m_scene->m_calls.size(), 3u);
  EXPECT_EQ(m_scene->m_calls[0], "SimulateDone");
  EXPECT_EQ(m_scene->m_calls[1], "ReleaseNodeResources");
  EXPECT_EQ(m_scene->m_calls[2], "UpdateCollisionNodeTransforms");
}

TEST_F(PhysicsSystemTest, CreatePhysicsActorMakesTheTypeThePhysicsTypeNames) {
  FakeCollisionNode* node = MakeNode();
  m_scene->AddCollisionNode(node, node);
  Physics::Actor* actor = m_system->CreatePhysicsActor(1, Physics::PHYSICS_TYPE_RIGIDBODY,
                                                       Physics::MOVEMENT_TYPE_KINEMATIC, node);
  ASSERT_NE(actor, nullptr);
  m_entities.push_back(actor);
  EXPECT_EQ(actor->GetType(), FakeRigidBody::s_type);
  EXPECT_EQ(actor->GetOwner(), node);
  EXPECT_EQ(actor->GetCollisionNode(), node);
  EXPECT_EQ(actor->GetMovementType(), Physics::MOVEMENT_TYPE_KINEMATIC);
  EXPECT_EQ(actor->GetSceneIndex(), 1);
  EXPECT_EQ(actor->GetPhysicsType(), Physics::PHYSICS_TYPE_RIGIDBODY);
  const uint32_t actorsBefore = m_system->GetScene(0)->getNbActors();
  // A physics type outside the known range gives null instead of an actor, as does a valid type
  // whose class is not registered. The count below shows that a failed call leaves nothing behind
  // in the scene.
  EXPECT_EQ(m_system->CreatePhysicsActor(0, 5, 2, node), nullptr);
  EXPECT_EQ(m_system->CreatePhysicsActor(0, -1, 2, node), nullptr);
  // "Trigger" is not registered in this build.
  EXPECT_EQ(m_system->CreatePhysicsActor(0, Physics::PHYSICS_TYPE_TRIGGER, 2, node), nullptr);
  EXPECT_EQ(m_system->GetScene(0)->getNbActors(), actorsBefore);
}

TEST_F(PhysicsSystemTest, GravityReachesBothScenes) {
  // The system keeps four components, but the scenes take three, so w is dropped on the way.
  m_system->SetGravity(Vector4(1, -2, 3, 0));
  for (int i = 0; i < 2; ++i) {
    NxVec3 g;
    m_system->GetScene(i)->getGravity(g);
    EXPECT_EQ(g.x, 1.0f);
    EXPECT_EQ(g.y, -2.0f);
    EXPECT_EQ(g.z, 3.0f);
  }
  EXPECT_EQ(m_system->GetGravity().y, -2.0f);
}

TEST_F(PhysicsSystemTest, TheRuntimesOwnBlocksComeFromThePhysXHeaps) {
  SubAllocator* normal = MemoryManager::Get().GetAllocator(ALLOCATOR_PHYSX_NORMAL);
  SubAllocator* large = MemoryManager::Get().GetAllocator(ALLOCATOR_PHYSX_LARGE);
  ASSERT_TRUE(normal && large);
  // The two heaps are added together because a block's size decides which one it lands in, and the
  // test does not depend on that.
  const int32_t before = normal->GetLiveAllocationCount() + large->GetLiveAllocationCount();
  EXPECT_GT(NxGetLiveAllocationCount(), 0);
  MakeBody(nullptr, Physics::MOVEMENT_TYPE_DYNAMIC, 0, 5, 0);
  EXPECT_GT(normal->GetLiveAllocationCount() + large->GetLiveAllocationCount(), before);
}

// ---- allocator

TEST(PhysicsAllocatorTest, RequestsGoToTheHeapTheirSizeAndTypeName) {
  MemoryManager& manager = MemoryManager::Get();
  manager.SetUpAllocators(MemorySettings());
  struct Case {
    size_t size;
    int type;
    int allocatorId;
  };
  // The first two rows sit on either side of the limit: 10239 bytes is still normal and 10240 is
  // large. The cloth type overrides size, so 20000 bytes of cloth stay in the cloth heap, while an
  // untyped request is sorted by size.
  const Case cases[] = {{10239, 0, ALLOCATOR_PHYSX_NORMAL},
                        {10240, 0, ALLOCATOR_PHYSX_LARGE},
                        {16, Physics::kPhysXClothMemoryType, ALLOCATOR_PHYSX_CLOTH},
                        {20000, Physics::kPhysXClothMemoryType, ALLOCATOR_PHYSX_CLOTH},
                        {64, Physics::kPhysXUntypedMemoryType, ALLOCATOR_PHYSX_NORMAL}};
  Physics::Allocator allocator;
  for (const Case& c : cases) {
    EXPECT_EQ(Physics::Allocator::GetAllocatorIdFor(c.size, c.type), c.allocatorId);
    void* block = allocator.malloc(c.size, c.type);
    ASSERT_NE(block, nullptr);
    // Asking which heap owns the block checks where it really went, not just the id worked out
    // above.
    EXPECT_EQ(manager.FindAllocator(block), manager.GetAllocator(c.allocatorId)) << c.size << " " << c.type;
    allocator.free(block);
  }
  // This call carries no memory type, so size alone decides: 20000 is at least 10240 and goes to
  // the large heap.
  void* untyped = allocator.mallocDEBUG(20000, "file", 1);
  EXPECT_EQ(manager.FindAllocator(untyped), manager.GetAllocator(ALLOCATOR_PHYSX_LARGE));
  allocator.free(untyped);
  EXPECT_EQ(allocator.GetSpillCount(), 0);
}

TEST(PhysicsAllocatorTest, AFullHeapSpillsToTheDefaultAndCounts) {
  MemoryManager& manager = MemoryManager::Get();
  manager.SetUpAllocators(MemorySettings());
  Physics::Allocator allocator;
  // More than the whole large heap.
  const size_t size = static_cast<size_t>(manager.GetSettings().physXBlockLarge) + 4096;
  void* block = allocator.malloc(size, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(manager.FindAllocator(block), manager.GetAllocator(ALLOCATOR_DEFAULT));
  EXPECT_EQ(allocator.GetSpillCount(), 1);
  // The block came from the default heap, but it is still freed through the same allocator.
  allocator.free(block);
}

TEST(PhysicsAllocatorTest, AReallocationThatSpillsKeepsTheContents) {
  MemoryManager& manager = MemoryManager::Get();
  manager.SetUpAllocators(MemorySettings());
  Physics::Allocator allocator;
  char* block = static_cast<char*>(allocator.malloc(64, 0));
  ASSERT_NE(block, nullptr);
  // The text is 31 characters long, so copying 32 bytes takes in the terminating zero.
  std::memcpy(block, "physics blocks keep their bytes", 32);
  LogCapture capture;
  // Growing past the size of the normal heap forces the block to move to another heap, which is
  // where its contents could get lost.
  const size_t size = static_cast<size_t>(manager.GetSettings().physXBlockNormal) + 4096;
  char* moved = static_cast<char*>(allocator.realloc(block, size));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(manager.FindAllocator(moved), manager.GetAllocator(ALLOCATOR_DEFAULT));
  EXPECT_EQ(std::memcmp(moved, "physics blocks keep their bytes", 32), 0);
  EXPECT_TRUE(Contains(capture.Lines(), "Failed to allocate memory on PhysX allocator - spilling into "
                                        "ALLOCATOR_DEFAULT (tried to allocate"));
  EXPECT_EQ(allocator.GetSpillCount(), 1);
  allocator.free(moved);
  // A null block makes realloc allocate afresh, by the same size rule as malloc. A new size of 0
  // returns null, so nothing is left to free.
  void* fresh = allocator.realloc(nullptr, 32);
  EXPECT_EQ(manager.FindAllocator(fresh), manager.GetAllocator(ALLOCATOR_PHYSX_NORMAL));
  EXPECT_EQ(allocator.realloc(fresh, 0), nullptr);
}

// ---- error stream

TEST(PhysicsErrorStreamTest, KindTextsAndLines) {
  struct Case {
    int code;
    const char* text;
  };
  // Codes right next to the known ones, such as 4 and 207, check that the fallback text starts
  // exactly where the named kinds end.
  const Case cases[] = {{1, "invalid parameter"}, {2, "invalid operation"}, {3, "out of memory"},
                        {205, "info"},            {206, "warning"},           {4, "unknown error"},
                        {0, "unknown error"},     {207, "unknown error"}};
  for (const Case& c : cases) EXPECT_STREQ(Physics::ErrorStream::GetKindText(c.code), c.text);
  LogCapture capture;
  Physics::ErrorStream stream;
  stream.reportError(NXE_INVALID_OPERATION, "no scene", "scene.cpp", 12);
  // print passes its text through unchanged, without the prefix, file and kind that reportError
  // adds.
  stream.print("plain text\n");
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[PhysX]scene.cpp (12) :invalid operation : no scene\n");
  EXPECT_EQ(lines[1], "plain text\n");
}

TEST(PhysicsErrorStreamTest, AnAssertionOnAWorkerIsLoggedAndIgnoredWithoutAPrompt) {
  LogCapture capture;
  Physics::ErrorStream stream;
  // It starts as a value the test does not expect, so the check fails if the worker's call does
  // not return NX_AR_IGNORE.
  NxAssertResponse response = NX_AR_BREAKPOINT;
  std::thread worker([&] { response = stream.reportAssertViolation("bad pose", "actor.cpp", 7); });
  // The join comes before response and the log are read, so the worker has finished writing both.
  worker.join();
  EXPECT_EQ(response, NX_AR_IGNORE);
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[PhysX]Access violation : bad pose (actor.cpp line 7)\n");
}

TEST(PhysicsErrorStreamTest, AnAssertionOnTheMainThreadAsksWithThePrompt) {
  LogCapture capture;
  Physics::ErrorStream stream;
  ::testing::internal::CaptureStderr();
  // The headless prompt answers with its default button, Ignore.
  EXPECT_EQ(stream.reportAssertViolation("bad shape", "shape.cpp", 9), NX_AR_IGNORE);
  // This also ends the capture, so later output goes to stderr again.
  const std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("AssertViolation. See console for details.: bad shape"), std::string::npos) << shown;
  // The prompt comes in addition to the log line, not in place of it.
  EXPECT_TRUE(Contains(capture.Lines(), "[PhysX]Access violation : bad shape (shape.cpp line 9)\n"));
}

}  // namespace
