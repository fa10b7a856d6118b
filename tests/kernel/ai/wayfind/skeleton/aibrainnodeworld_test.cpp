// The AI brain node and the fake target with a real AI world: a world node
// whose path-data asset holds a cooked world definition with an
// "AICharacter" (a WayfindNPCEntity) and an "AIFakeTarget" (a
// WayfindPivotEntity), started as play starts.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/ai/wayfind/skeleton/aifaketarget.h"
#include "kernel/ai/wayfind/skeleton/airegistration.h"
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/assets/ai/aiasset.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/toolbox/dialogs.h"
#include "tests/kernel/ai/wayfind/skeleton/aiworldtestkit.h"
#include "tests/support/assetkit.h"
#include "tests/support/hierdatabasewriter.h"
#include "tests/support/ksbigfilewriter.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptkit.h"
#include "tests/support/tempdir.h"

namespace {

typedef KsBigFileWriter W;

const int kPoolSize = AIWorldNode::kEntityPoolSize;

// A world of one hierarchical database and the two entity types the
// engine asks for (either left out on request).
std::string CookedWorld(bool withCharacter, bool withFakeTarget) {
  std::vector<W::Node> entities;
  if (withCharacter) {
    entities.push_back(W::Branch("AICharacter", "Entity",
                                 {W::Leaf("Class", "WayfindNPCEntity"), W::Leaf("ActionClass", "WayfindNPCAction")}));
  }
  if (withFakeTarget) {
    entities.push_back(W::Branch("AIFakeTarget", "Entity", {W::Leaf("Class", "WayfindPivotEntity")}));
  }
  const W::Node hier = W::Branch(
      "Hier", "Service",
      {W::Leaf("Class", "CHierarchicalGraphManager"),
       W::Branch("", "Databases", {W::Branch("", "Database", {W::Leaf("Path", "hier.bin")})})});
  return W::Write(W::Branch("", "World",
                            {W::Leaf("OneMeter", "1"), W::Leaf("Tpf", "10"), W::Leaf("MaxEntity", "64"),
                             W::Branch("", "Services", {hier}),
                             W::Branch("", "GlobalServices", {W::Leaf("Service", "Hier")}),
                             W::Branch("", "Entities", entities)}));
}

std::vector<std::string> g_worldBoxes;
int RecordWorldBox(HWND, LPCSTR text, LPCSTR, UINT) {
  g_worldBoxes.push_back(text ? text : "");
  return IDOK;
}

class AIBrainNodeWorldTest : public AISceneTest {
protected:
  AIBrainNodeWorldTest() { m_testBrain = false; }
  void SetUp() override {
    AISceneTest::SetUp();
    AIFakeTarget::ResetNote();
    g_worldBoxes.clear();
    m_previousBox = SetMessageBoxHandler(RecordWorldBox);
  }
  void TearDown() override {
    SetMessageBoxHandler(m_previousBox);
    AISceneTest::TearDown();
  }

  template <class T>
  T* Make(const char* typeName) {
    Entity* entity = m_kit->CreateNativeEntity(typeName);
    m_made.push_back(EntityRef(entity));
    return static_cast<T*>(entity);
  }
  AIBrainNode* Brain() { return Make<AIBrainNode>("AIBrainNode"); }
  AIFakeTarget* Fake() { return Make<AIFakeTarget>("AIFakeTarget"); }
  CollisionNode* Volume() { return Make<CollisionNode>("CollisionNode"); }
  // A brain node with a physics volume of its own.
  AIBrainNode* BrainWithVolume() {
    AIBrainNode* node = Brain();
    node->SetAIPhysicsVolume(Volume());
    return node;
  }
  // A world node whose world exists: play has started.
  AIWorldNode* StartedWorld(bool withCharacter = true, bool withFakeTarget = true) {
    const std::string host = m_dir->Path() + "/data/levels";
    CreateDirectoryTree(host.c_str(), true);
    const std::string bytes = CookedWorld(withCharacter, withFakeTarget);
    std::ofstream(host + "/ai.aipathdata", std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
    AIWorldNode* node = Make<AIWorldNode>("AIWorldNode");
    node->SetAIWorldAssetName("/levels/ai.aipathdata");
    // The asset's file is read as the editor reads it (no derived form).
    MemoryStreamBuffer unused;
    EXPECT_TRUE(node->GetAsset() && node->GetAsset()->LoadSource(unused));
    node->OnScenePlay();
    return node;
  }
  static bool IsLive(const Nav::CEntity* entity) {
    Nav::CVarList<Nav::CEntity*>* all = Nav::GetGlobalEntityList();
    return all && !all->Find(const_cast<Nav::CEntity*>(entity)).IsEnd();
  }

  MessageBoxHandler m_previousBox = nullptr;
};

TEST_F(AIBrainNodeWorldTest, ANodeTakesThePoolsLastEntityAtPlayStartAndGivesItBackWhenDestroyed) {
  AIBrainNode* early = BrainWithVolume();
  AIWorldNode* world = StartedWorld();
  ASSERT_TRUE(world->IsPathDataValid());
  ASSERT_NE(nullptr, early->GetAIEntity());
  EXPECT_EQ(kPoolSize - 1, world->GetPoolCount());
  EXPECT_STREQ(early->GetAIEntity()->GetName(), early->GetWayfindName());
  EXPECT_EQ(early, static_cast<Entity*>(early->GetAIEntity()->GetUserData()));
  // The isReferencePoint default takes the first channel.
  EXPECT_EQ(15, early->GetReferenceChannel());
  // A second activation serves nobody twice.
  world->Activate();
  EXPECT_EQ(kPoolSize - 1, world->GetPoolCount());
  Nav::CEntity* entity = early->GetAIEntity();
  m_kit->DeleteEntity(early);
  EXPECT_EQ(kPoolSize, world->GetPoolCount());
  EXPECT_EQ(entity, world->GetPoolEntity(world->GetPoolCount() - 1));
  EXPECT_EQ(16, AIBrainNode::GetFreeReferenceChannelCount());
}

// Who gets an entity, and what is logged for those who do not.
TEST_F(AIBrainNodeWorldTest, EntityCreationNeedsAVolumeAFactionInRangeAndBipedAvoidance) {
  AIWorldNode* world = StartedWorld();
  const int pool = world->GetPoolCount();
  LogCapture log;
  // Never assigned: no entity, nothing logged.
  AIBrainNode* never = Brain();
  never->CreateAIEntity();
  EXPECT_EQ(nullptr, never->GetAIEntity());
  EXPECT_EQ("", log.Text());
  // Assigned null: the next attempt says why.
  never->SetAIPhysicsVolume(nullptr);
  never->CreateAIEntity();
  EXPECT_EQ(nullptr, never->GetAIEntity());
  const std::string expected = "No physicsvolume set, couldn't create ai entity for AIBrainNode (name:  , session id: " +
                               std::to_string(never->GetSessionID()) + ")";
  EXPECT_NE(std::string::npos, log.Text().find(expected)) << log.Text();
  log.Clear();
  // Factions outside 0-2 take nothing, silently.
  for (int32_t faction : {3, -1}) {
    AIBrainNode* node = Brain();
    node->m_agentFaction = faction;
    node->SetAIPhysicsVolume(Volume());
    EXPECT_EQ(nullptr, node->GetAIEntity()) << faction;
  }
  EXPECT_EQ("", log.Text());
  EXPECT_EQ(pool, world->GetPoolCount());
  // Vehicle avoidance gives the entity back and says it is not supported;
  // biped again takes one anew.
  AIBrainNode* node = BrainWithVolume();
  ASSERT_NE(nullptr, node->GetAIEntity());
  EXPECT_EQ(pool - 1, world->GetPoolCount());
  node->SetDynamicAvoidanceType(AIBrainNode::AVOIDANCE_VEHICLE);
  EXPECT_EQ(nullptr, node->GetAIEntity());
  EXPECT_STREQ("", node->GetWayfindName());
  EXPECT_EQ(pool, world->GetPoolCount());
  EXPECT_NE(std::string::npos, log.Text().find("Vehicle avoidance not supported yet"));
  node->SetDynamicAvoidanceType(AIBrainNode::AVOIDANCE_BIPED);
  EXPECT_NE(nullptr, node->GetAIEntity());
  EXPECT_EQ(pool - 1, world->GetPoolCount());
}

TEST_F(AIBrainNodeWorldTest, AnEmptyPoolLeavesTheNodeWithoutAnEntity) {
  AIWorldNode* world = StartedWorld();
  for (int i = 0; i < kPoolSize; ++i) ASSERT_NE(nullptr, BrainWithVolume()->GetAIEntity()) << i;
  LogCapture log;
  AIBrainNode* last = BrainWithVolume();
  EXPECT_EQ(nullptr, last->GetAIEntity());
  EXPECT_NE(std::string::npos, log.Text().find("No more entities available"));
  EXPECT_EQ(0, world->GetPoolCount());
}

TEST_F(AIBrainNodeWorldTest, AReachabilityRequestWaitsAloneAndGoesWithTheEntity) {
  StartedWorld();
  AIBrainNode* node = BrainWithVolume();
  ASSERT_NE(nullptr, node->GetAIEntity());
  EXPECT_TRUE(node->IsPosReachable(Vector(1, 2, 3)));
  EXPECT_FALSE(node->IsPosReachable(Vector(7, 8, 9)));
  EXPECT_TRUE(node->m_reachQueryPending);
  EXPECT_FLOAT_EQ(1.0f, node->m_reachQueryPosition.x);
  // Giving the entity back drops the request: a new entity takes new ones.
  node->SetDynamicAvoidanceType(AIBrainNode::AVOIDANCE_VEHICLE);
  EXPECT_FALSE(node->m_reachQueryPending);
  node->SetDynamicAvoidanceType(AIBrainNode::AVOIDANCE_BIPED);
  EXPECT_TRUE(node->IsPosReachable(Vector(7, 8, 9)));
  // The answer goes to the node's script handlers; without one the send
  // does nothing.
  node->SendIsPosReachableResult(true);
}

TEST_F(AIBrainNodeWorldTest, DangerousEntitiesAreCollisionNodesKeptWithDuplicates) {
  StartedWorld();
  AIBrainNode* node = BrainWithVolume();
  WayfindNPCEntity* entity = node->GetAIEntity();
  ASSERT_NE(nullptr, entity);
  CollisionNode* danger = Volume();
  CollisionNode* other = Volume();
  entity->SetDangerousEntitiesChanged(false);
  node->AddDangerousEntity(danger);
  node->AddDangerousEntity(other);
  node->AddDangerousEntity(danger);
  ASSERT_EQ(3, entity->GetDangerousEntities().Count());
  EXPECT_TRUE(entity->DangerousEntitiesChanged());
  entity->SetDangerousEntitiesChanged(false);
  node->RemoveDangerousEntity(danger);
  ASSERT_EQ(1, entity->GetDangerousEntities().Count());
  EXPECT_EQ(other, entity->GetDangerousEntities()[0].Get());
  EXPECT_TRUE(entity->DangerousEntitiesChanged());
  LogCapture log;
  entity->SetDangerousEntitiesChanged(false);
  node->AddDangerousEntity(node);
  node->RemoveDangerousEntity(nullptr);
  EXPECT_FALSE(entity->DangerousEntitiesChanged());
  EXPECT_EQ(1, entity->GetDangerousEntities().Count());
  EXPECT_NE(std::string::npos, log.Text().find("Invalid dangerous entity specified in AddDangerousEntity message handler"));
  EXPECT_NE(std::string::npos,
            log.Text().find("Invalid dangerous entity specified in RemoveDangerousEntity message handler"));
  node->ClearDangerousEntities();
  EXPECT_EQ(0, entity->GetDangerousEntities().Count());
  EXPECT_TRUE(entity->DangerousEntitiesChanged());
}

// With no current world node (another one was current and went) the
// brain node's entity has no pool to go back to: it goes with the node
// instead of being handed to nobody.
TEST_F(AIBrainNodeWorldTest, ABrainNodeReleasedWithoutACurrentWorldNodeDestroysItsEntity) {
  AIWorldNode* world = StartedWorld();
  AIBrainNode* node = BrainWithVolume();
  Nav::CEntity* entity = node->GetAIEntity();
  ASSERT_NE(nullptr, entity);
  AIWorldNode* other = Make<AIWorldNode>("AIWorldNode");
  other->MakeCurrent();
  m_kit->DeleteEntity(other);
  ASSERT_EQ(nullptr, GetCurrentAIWorldNode());
  const int pool = world->GetPoolCount();
  m_kit->DeleteEntity(node);
  EXPECT_FALSE(IsLive(entity));
  EXPECT_EQ(pool, world->GetPoolCount());
  EXPECT_EQ(16, AIBrainNode::GetFreeReferenceChannelCount());
}

TEST_F(AIBrainNodeWorldTest, FakeTargetsGetEntitiesAtActivationInTheWorldWhenEnabled) {
  AIFakeTarget* enabled = Fake();
  AIFakeTarget* disabled = Fake();
  disabled->SetEnabled(false);
  const int before = GlobalEntityCount();
  StartedWorld();
  Nav::CEntity* entity = enabled->GetAIEntityIfAny();
  ASSERT_NE(nullptr, entity);
  EXPECT_TRUE(entity->IsInWorld());
  EXPECT_EQ(enabled, static_cast<Entity*>(entity->GetUserData()));
  EXPECT_EQ(0, std::string(entity->GetName()).find("AIFakeTarget"));
  ASSERT_NE(nullptr, disabled->GetAIEntityIfAny());
  EXPECT_FALSE(disabled->GetAIEntityIfAny()->IsInWorld());
  EXPECT_GT(GlobalEntityCount(), before);
  // A fake target made later has none and shows the note once.
  AIFakeTarget* late = Fake();
  EXPECT_EQ(nullptr, late->GetAIEntity());
  EXPECT_EQ(nullptr, late->GetAIEntity());
  EXPECT_EQ(1u, g_worldBoxes.size());
  // Destroyed, it leaves the world; the kernel keeps the entity.
  m_kit->DeleteEntity(enabled);
  EXPECT_TRUE(IsLive(entity));
  EXPECT_FALSE(entity->IsInWorld());
}

TEST_F(AIBrainNodeWorldTest, AFakeTargetForgetsAnEntityItsWorldDestroyed) {
  AIFakeTarget* fake = Fake();
  AIWorldNode* world = StartedWorld();
  ASSERT_NE(nullptr, fake->GetAIEntityIfAny());
  m_kit->DeleteEntity(world);
  EXPECT_EQ(nullptr, fake->GetAIEntityIfAny());
  // No world: the destructor has nothing to remove.
  m_kit->DeleteEntity(fake);
}

TEST_F(AIBrainNodeWorldTest, WithoutAFakeTargetDefinitionNoFakeTargetGetsAnEntity) {
  AIFakeTarget* fake = Fake();
  StartedWorld(true, false);
  EXPECT_EQ(nullptr, fake->GetAIEntityIfAny());
  EXPECT_TRUE(g_worldBoxes.empty());
}

TEST_F(AIBrainNodeWorldTest, DeactivateAndActivateMoveTheSameEntityOutOfAndIntoTheWorld) {
  StartedWorld();
  AIBrainNode* node = BrainWithVolume();
  AIFakeTarget* fake = Fake();
  fake->SetOwnerAIEntityRef(node);
  fake->CreateAIEntity();
  WayfindNPCEntity* entity = node->GetAIEntity();
  ASSERT_NE(nullptr, entity);
  Nav::CEntity* fakeEntity = fake->GetAIEntityIfAny();
  ASSERT_NE(nullptr, fakeEntity);
  ASSERT_TRUE(fakeEntity->IsInWorld());
  ASSERT_EQ(15, node->GetReferenceChannel());
  ValueCell none[2] = {};
  node->SendMessage(static_cast<uint32_t>(GetMessageId("Deactivate")), none);
  EXPECT_FALSE(entity->IsInWorld());
  EXPECT_FALSE(fakeEntity->IsInWorld());
  EXPECT_EQ(-1, node->GetReferenceChannel());
  EXPECT_EQ(entity, node->GetAIEntity());
  node->SendMessage(static_cast<uint32_t>(GetMessageId("Activate")), none);
  EXPECT_EQ(entity, node->GetAIEntity());
  EXPECT_TRUE(fakeEntity->IsInWorld());
}

}  // namespace
