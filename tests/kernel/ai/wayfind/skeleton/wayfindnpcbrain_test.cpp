// The NPC brain in a world: the character entity with its brain of two
// path finders (the recording stand-in registered by the path finder's
// name) and the hierarchical agents, driven by a test brain node through
// world updates: the behaviour switch, the stealth constraint's dangers
// and the reachability requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/ai/wayfind/agents/gotoagent.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/scenegraph/collisionnode.h"
#include "tests/kernel/ai/wayfind/skeleton/aiworldtestkit.h"
#include "tests/support/hierarchicaldoubles.h"
#include "tests/support/logcapture.h"

namespace {

// Adds a DynamicObstacle entity of the base class to the kit's NPC world. The danger test looks
// that definition up by name, so the two spellings have to stay equal.
std::string BrainWorldXml() {
  NpcWorldParts parts;
  parts.entities = "<Entity Name=\"DynamicObstacle\"><Class>WayfindBaseEntity</Class></Entity>";
  return NpcBrainWorldXml(parts);
}

class WayfindNPCBrainTest : public AISceneTest {
protected:
  // The doubles are registered before the world and its characters exist, because a brain makes
  // its path finders while it is being built. Resetting the script drops any path status an
  // earlier test left in the shared object.
  void SetUp() override {
    AISceneTest::SetUp();
    RegisterHierarchicalDoubles();
    HierarchicalScript() = HierarchicalDoubleScript();
    // The reader kind outlasts the test, so TearDown puts 0 back.
    WayfindSkel::SetDataReaderKind(1);
    const std::string xml = BrainWorldXml();
    void* file = WayfindSkel::FileOpen("brainworld.xml", "wb");
    ASSERT_NE(nullptr, file);
    WayfindSkel::FileWrite(xml.data(), 1, static_cast<uint32_t>(xml.size()), file);
    WayfindSkel::FileClose(file);
    file = WayfindSkel::FileOpen("brainworld.xml", "rb");
    ASSERT_NE(nullptr, file);
    m_definition = Wayfind::LoadWorldDefinition(file);
    WayfindSkel::FileClose(file);
    m_world = Wayfind::CreateWorld(m_definition, 0);
    ASSERT_NE(nullptr, m_world);
    Wayfind::SetCurrentWorld(m_world);
  }
  void TearDown() override {
    // Brain nodes and collision nodes go first, newest first, while the world still stands. The
    // world follows, then the definition it was made from, and the real path finder is restored
    // once no character is left that uses the double.
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) m_kit->DeleteEntity(it->Get());
    m_made.clear();
    Wayfind::DestroyWorld(m_world);
    Wayfind::DestroyData(reinterpret_cast<Nav::CData*>(m_definition));
    WayfindSkel::SetDataReaderKind(0);
    RestoreHierarchicalPathFinder();
    AISceneTest::TearDown();
  }
  // A character of the world driven by a new brain node whose physics
  // volume stands at the position.
  WayfindNPCEntity* Character(const Vector& position, TestBrainNode** nodeOut) {
    // Returns null when the entity cannot be created, and then nodeOut is left unwritten. Callers
    // therefore assert on the returned entity before they touch the node.
    TestBrainNode* node = MakeBrain();
    node->m_physicsVolume.Set(MakeCollisionNode(position));
    Nav::CEntityDefinition* definition = Wayfind::GetEntityDefinition(m_world, "AICharacter");
    Nav::CEntity* entity = Wayfind::CreateEntity(nullptr, reinterpret_cast<Nav::CData*>(definition), 1, node);
    // The definition handed out by GetEntityDefinition belongs to the caller. It is needed only
    // while the entity is created, and is released before the null check so that a failed creation
    // frees it too.
    Wayfind::DestroyData(reinterpret_cast<Nav::CData*>(definition));
    if (!entity) return nullptr;
    Wayfind::AddEntityToWorld(m_world, entity);
    *nodeOut = node;
    return static_cast<WayfindNPCEntity*>(entity);
  }
  WayfindNPCBrain* BrainOf(WayfindNPCEntity* entity) { return static_cast<WayfindNPCBrain*>(entity->GetBrain()); }
  // One world update of 0.1. The tests count these calls, because the brain acts on changed node
  // fields during an update and not when they are set.
  void Step() { Wayfind::UpdateWorld(m_world, 0.1f); }

  Nav::CWorldDefinition* m_definition = nullptr;
  Nav::CWorld* m_world = nullptr;
};

// Checks the links in both directions between node and entity, and that the brain's two path
// finders are separate objects. The entity must hand out the main one, since the other serves the
// reachability requests.
TEST_F(WayfindNPCBrainTest, TheCharacterJoinsWithItsPathFinderAndReachabilityAgent) {
  TestBrainNode* node = nullptr;
  WayfindNPCEntity* entity = Character(Vector(1, 0, 1), &node);
  ASSERT_NE(nullptr, entity);
  EXPECT_TRUE(entity->IsInWorld());
  EXPECT_EQ(node, entity->GetBrainNode());
  EXPECT_EQ(entity, node->GetNPCEntity());
  WayfindNPCBrain* brain = BrainOf(entity);
  ASSERT_NE(nullptr, brain);
  EXPECT_NE(nullptr, brain->GetPathFinder());
  EXPECT_NE(nullptr, brain->GetReachPathFinder());
  EXPECT_NE(brain->GetPathFinder(), brain->GetReachPathFinder());
  EXPECT_EQ(brain->GetPathFinder(), entity->GetPathFinder());
}

TEST_F(WayfindNPCBrainTest, SwitchingFromFollowToIdleStopsTheCharacter) {
  TestBrainNode* node = nullptr;
  WayfindNPCEntity* entity = Character(Vector(0, 0, 0), &node);
  ASSERT_NE(nullptr, entity);
  TestBrainNode* leaderNode = nullptr;
  ASSERT_NE(nullptr, Character(Vector(5, 0, 0), &leaderNode));
  node->m_agentType = FOLLOWAGENT;
  node->m_followTarget.Set(leaderNode);
  // The odd velocity is a marker: zeros found after the switch to idle must have been written by
  // the brain and cannot be left over from the start.
  node->SetAILinearVelocity(Vector(9, 9, 9));
  Step();
  EXPECT_EQ(FOLLOWAGENT, BrainOf(entity)->GetBehaviour());
  node->m_agentType = IDLEAGENT;
  Step();
  EXPECT_EQ(nullptr, BrainOf(entity)->GetCurrentAgent());
  const Vector v = node->GetAILinearVelocity();
  EXPECT_EQ(0.0f, v.x);
  EXPECT_EQ(0.0f, v.y);
  EXPECT_EQ(0.0f, v.z);
  // Following nobody clears the target and stands still as well.
  node->m_agentType = FOLLOWAGENT;
  node->m_followTarget.Set(nullptr);
  // The marker is set again because the idle step has already zeroed the velocity, which would let
  // this check pass without any work by the brain.
  node->SetAILinearVelocity(Vector(9, 9, 9));
  Step();
  EXPECT_EQ(0.0f, node->GetAILinearVelocity().x);
}

TEST_F(WayfindNPCBrainTest, ConstraintChangesReachThePathFinderOnceAndDangersCountOnlyWithTheirAIEntity) {
  TestBrainNode* node = nullptr;
  WayfindNPCEntity* entity = Character(Vector(0, 0, 0), &node);
  ASSERT_NE(nullptr, entity);
  // These entities are created but not added to the world, so the test keeps them and destroys
  // them itself at the end.
  std::vector<Nav::CEntity*> dangers;
  for (int i = 0; i < 25; ++i) {
    CollisionNode* obstacle = MakeCollisionNode(Vector(static_cast<float>(i), 0, 3));
    Nav::CEntityDefinition* definition = Wayfind::GetEntityDefinition(m_world, "DynamicObstacle");
    Nav::CEntity* ai = Wayfind::CreateEntity(nullptr, reinterpret_cast<Nav::CData*>(definition), 0, obstacle);
    Wayfind::DestroyData(reinterpret_cast<Nav::CData*>(definition));
    ASSERT_NE(nullptr, ai);
    // The base entity links the collision node; the node keeps its entity.
    EXPECT_EQ(obstacle, static_cast<WayfindBaseEntity*>(ai)->GetLinkedNode());
    dangers.push_back(ai);
    // The list takes references to the collision nodes, not to the middleware entities made for
    // them. The constraint has to get from the node to its AI entity, and that step yields null
    // here.
    entity->GetDangerousEntities().PushBack(EntityRef(obstacle));
  }
  // The collision nodes themselves keep no AI entity here: none counts.
  for (int i = 0; i < 25; ++i)
    EXPECT_EQ(nullptr, static_cast<CollisionNode*>(entity->GetDangerousEntities()[i].Get())->GetAIEntity());
  WayfindNPCBrain* brain = BrainOf(entity);
  // Setting the mode does not touch the path finder yet; the next update hands the constraint
  // over. The entity count stays 0 although 25 dangers are listed, as none of their nodes knows an
  // AI entity.
  brain->SetPathFindingConstraint(STEALTH);
  Step();
  EXPECT_EQ(brain->GetStealthConstraint(), brain->GetPathFinder()->GetConstraint());
  EXPECT_EQ(0, brain->GetStealthConstraint()->m_entityCount);
  // Setting the same mode again re-applies nothing.
  brain->GetPathFinder()->SetConstraint(nullptr);
  // The constraint was just removed behind the brain's back. If an unchanged mode were applied
  // again, the path finder would hold the stealth constraint after the step instead of null.
  brain->SetPathFindingConstraint(STEALTH);
  Step();
  EXPECT_EQ(nullptr, brain->GetPathFinder()->GetConstraint());
  brain->SetPathFindingConstraint(SHORTESTPATH);
  Step();
  EXPECT_EQ(brain->GetShortestPathConstraint(), brain->GetPathFinder()->GetConstraint());
  for (Nav::CEntity* danger : dangers) Wayfind::DestroyEntity(danger);
}

TEST_F(WayfindNPCBrainTest, AReachabilityRequestIsAnsweredOnceThePathFinderKnows) {
  TestBrainNode* node = nullptr;
  WayfindNPCEntity* entity = Character(Vector(0, 0, 0), &node);
  ASSERT_NE(nullptr, entity);
  WayfindNPCBrain* brain = BrainOf(entity);
  struct Case {
    int status;
    bool answer;
  };
  // Status 1 is answered with true and status 2 with false, while 0 means the path finder does not
  // know yet. Both cases run on the same character, so the second also shows that a finished
  // request leaves room for a new one.
  const Case cases[] = {{1, true}, {2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    node->answers.clear();
    node->m_reachQueryPending = 1;
    node->m_reachQueryPosition = Vector(4, 0, 2);
    HierarchicalScript().pathStatus = 0;
    // The first step picks the request up and starts the test. The second still finds status 0, so
    // no answer is given and the request stays pending. The third sees the final status, answers
    // exactly once and clears both states.
    Step();
    EXPECT_TRUE(brain->IsReachabilityTestRunning());
    Step();
    EXPECT_TRUE(node->answers.empty());
    EXPECT_EQ(1, node->m_reachQueryPending);
    HierarchicalScript().pathStatus = c.status;
    Step();
    EXPECT_EQ(std::vector<bool>{c.answer}, node->answers);
    EXPECT_EQ(0, node->m_reachQueryPending);
    EXPECT_FALSE(brain->IsReachabilityTestRunning());
  }
}

TEST_F(WayfindNPCBrainTest, ABrainWithoutItsSecondPathFinderOrGotoAgentIsRefused) {
  struct Case {
    const char* what;
    const char* dropped;  // the component left out of the brain
  };
  const Case cases[] = {{"one path finder", "reach"}, {"one goto agent", "reachgoto"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Nav::CEntityDefinition* definition = Wayfind::GetEntityDefinition(m_world, "AICharacter");
    ASSERT_NE(nullptr, definition);
    Nav::CData* brain = reinterpret_cast<Nav::CData*>(definition)->FindChild("Brain");
    ASSERT_NE(nullptr, brain);
    WayfindNPCEntity entity("npc", nullptr);
    WayfindNPCBrain npcBrain(&entity, &Nav::g_WayfindNPCActionRecord);
    Nav::CData trimmed;
    for (uint32_t i = 0; i < brain->GetChildCount(); ++i) {
      Nav::CData* child = brain->GetChild(i);
      // Children without a value are kept, and the null check has to come first because a
      // std::string cannot be built from a null pointer. Every other child is copied unless its
      // value names the dropped component.
      if (!child->GetValue() || std::string(child->GetValue()) != c.dropped) trimmed.AddChildCopy(*child);
    }
    LogCapture log;
    EXPECT_FALSE(npcBrain.Init(&trimmed));
    // An assertion rather than an expectation, as the next lines index the first warning. A find
    // result of 0 means that the text starts with the sentence, so whatever follows it is left
    // open.
    ASSERT_EQ(1u, log.Warnings().size());
    EXPECT_EQ("WayfindDeprecatedPathData", log.Warnings()[0].identifier);
    EXPECT_EQ(0u, log.Warnings()[0].text.find("The ai pathdata for this scene has been deprecated."));
    Wayfind::DestroyData(reinterpret_cast<Nav::CData*>(definition));
  }
}

}  // namespace
