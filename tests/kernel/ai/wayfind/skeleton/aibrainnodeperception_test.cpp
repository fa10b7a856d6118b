// The brain node's perception lists, reference channels and stealth
// dangers with characters of full agents: the real brain node and the NPC
// brain with its hierarchical path finders and agents, in a world of the
// character profile's perception (distances measured, sight lines blocked
// by rigid walls of the physics scene).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/ai/wayfind/skeleton/aifaketarget.h"
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"
#include "kernel/scenegraph/collisionnode.h"
#include "tests/kernel/ai/wayfind/skeleton/aiworldtestkit.h"
#include "tests/support/logcapture.h"

namespace {

// Builds the perception service's XML. Each entity info is declared once in the manager and then
// named again in the profile, so Dist must be added to both strings together. Leaving it out gives
// a world where sight is computed but distances stay unknown.
std::string CharacterPerception(bool withDistance) {
  const std::string computeWith = "<ComputeWith>AICharacterProfile</ComputeWith>";
  std::string infos = "<EntityInfo Name=\"Vis\"><Class>CVisibilityEntityInfo</Class>" + computeWith + "</EntityInfo>";
  std::string references = "<EntityInfo><Name>Vis</Name></EntityInfo>";
  if (withDistance) {
    infos += "<EntityInfo Name=\"Dist\"><Class>CDistanceEntityInfo</Class>" + computeWith + "</EntityInfo>";
    references += "<EntityInfo><Name>Dist</Name></EntityInfo>";
  }
  return "<Service Name=\"Perception\"><Class>CEntityInfoManager</Class><EntityInfos>" + infos +
         "</EntityInfos><Profiles><Profile Name=\"AICharacterProfile\"><MaxCount>40</MaxCount><EntityInfos>" +
         references + "</EntityInfos></Profile></Profiles></Service>";
}

// A world description with the perception service above added to the global services and its
// profile assigned to the characters.
std::string PerceptionWorldXml(bool withDistance) {
  NpcWorldParts parts;
  parts.tpf = "10";
  // Flat path buffers: 34 characters of two path finders fit the heap.
  parts.pathFinderKeys = "<DataMode>Flat</DataMode>";
  parts.tasks = "<Aperiodic Name=\"CEntityInfoManager::Update\"><Tpf>5</Tpf><MaxCall>50</MaxCall></Aperiodic>";
  parts.services = CharacterPerception(withDistance);
  parts.globalServices = "<Service>Perception</Service>";
  parts.characterKeys = "<Profile>AICharacterProfile</Profile>";
  // Entity definitions for the two kinds of non-character from which the tests below expect an AI
  // entity: fake targets and dynamic obstacles.
  parts.entities =
      "<Entity Name=\"AIFakeTarget\"><Class>WayfindPivotEntity</Class></Entity>"
      "<Entity Name=\"DynamicObstacle\"><Class>WayfindBaseEntity</Class></Entity>";
  return NpcBrainWorldXml(parts);
}

// Runs brain nodes in a playing world. A test starts the world, places characters, lets some
// frames pass so that perception is computed, and then reads the agent lists.
class AIBrainPerceptionTest : public AISceneTest {
protected:
  // Set in the constructor so that it already holds when the base SetUp runs.
  AIBrainPerceptionTest() { m_testBrain = false; }
  void SetUp() override {
    AISceneTest::SetUp();
    m_walls.reset(new AIWallScene());
    m_log.reset(new LogCapture());
  }
  // The log is checked and closed first, so messages from the deletions below don't count. The
  // nodes then go in reverse order of creation, while the walls and the base fixture's world kit
  // are still there.
  void TearDown() override {
    // Characters with full agents are large: the middleware's heap must
    // have held them all.
    EXPECT_EQ(std::string::npos, m_log->Text().find("out of memory"));
    m_log.reset();
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) m_kit->DeleteEntity(it->Get());
    m_made.clear();
    m_walls.reset();
    AISceneTest::TearDown();
  }
  // Has to run before Character and Frames: the first expects an entity in the running world and
  // the second uses m_world.
  AIWorldNode* StartedWorld(bool withDistance = true) {
    AIWorldNode* node = PlayWorldNode("/levels/npc.aipathdata", PerceptionWorldXml(withDistance));
    // An EXPECT, because a fatal ASSERT returns without a value and can't be used in a function
    // that returns one.
    EXPECT_TRUE(node->IsPathDataValid());
    m_world = node;
    return node;
  }
  // A brain node of that faction whose physics volume stands at the
  // position, its eyes 1.5 m above; it holds a character in the world.
  AIBrainNode* Character(const Vector& position, int32_t faction) {
    AIBrainNode* node = static_cast<AIBrainNode*>(Made(m_kit->CreateNativeEntity("AIBrainNode")));
    node->m_agentFaction = faction;
    // The eyes are given in world coordinates, not relative to the volume: a character at (3, 0,
    // 0) has them at (3, 1.5, 0).
    node->m_eyePos = Vector(position.x, position.y + 1.5f, position.z);
    node->SetAIPhysicsVolume(MakeCollisionNode(position));
    EXPECT_NE(nullptr, node->GetAIEntityInWorld());
    return node;
  }
  // Has no owner yet, so it stands in for nobody until a test calls SetOwnerAIEntityRef. It may be
  // made before the world starts.
  AIFakeTarget* FakeTarget(const Vector& position) {
    AIFakeTarget* fake = static_cast<AIFakeTarget*>(Made(m_kit->CreateNativeEntity("AIFakeTarget")));
    fake->GetTransform().SetWorldPosition(position);
    fake->UpdateWorldTransform();
    return fake;
  }
  // Perception is refreshed by the world's update, so a list read right after a change would still
  // show the old state.
  void Frames(int count) {
    for (int i = 0; i < count; ++i) m_world->Update();
  }
  // Copies the engine's list into a std::vector, which the tests can compare and keep. The
  // distance matters for LIST_NEARBY.
  static std::vector<AIBrainNode::AgentInfo> Agents(AIBrainNode* node, AIBrainNode::AgentListKind kind,
                                                    float nearDistance = 0.0f) {
    vec<AIBrainNode::AgentInfo> list(WayfindSkel::kWayfindMemoryCategory, ALLOCATOR_DEFAULT);
    node->CollectAgents(kind, nearDistance, list);
    std::vector<AIBrainNode::AgentInfo> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
    return out;
  }
  // Keeps the order, so comparisons with its result check the sequence of the agents as well as
  // who is listed.
  static std::vector<AIBrainNode*> AgentsOf(const std::vector<AIBrainNode::AgentInfo>& infos) {
    std::vector<AIBrainNode*> out;
    for (const AIBrainNode::AgentInfo& info : infos) out.push_back(info.agent);
    return out;
  }

  AIWorldNode* m_world = nullptr;
  std::unique_ptr<AIWallScene> m_walls;
  std::unique_ptr<LogCapture> m_log;
};

TEST_F(AIBrainPerceptionTest, ANeutralObserverCountsBothSidesAsEnemiesAndHasNoAllies) {
  StartedWorld();
  AIBrainNode* observer = Character(Vector(0, 0, 0), NEUTRALFACTION);
  AIBrainNode* ally = Character(Vector(3, 0, 0), ALLYFACTION);
  AIBrainNode* enemy = Character(Vector(-3, 0, 0), ENEMYFACTION);
  AIBrainNode* neutral = Character(Vector(0, 0, 3), NEUTRALFACTION);
  Frames(3);
  // The order expected is that of creation. The ally and the enemy stand at 90 degrees to the
  // default head direction, outside the default half angle of 70, and are listed all the same:
  // visible here means a free sight line, not the cone of vision.
  EXPECT_EQ((std::vector<AIBrainNode*>{ally, enemy, neutral}), AgentsOf(Agents(observer, AIBrainNode::LIST_VISIBLE)));
  EXPECT_EQ((std::vector<AIBrainNode*>{ally, enemy}), AgentsOf(Agents(observer, AIBrainNode::LIST_VISIBLE_ENEMIES)));
  EXPECT_TRUE(Agents(observer, AIBrainNode::LIST_VISIBLE_ALLIES).empty());
  // A side's enemies are the other side only; its allies would be its own
  // side (none here), never the neutral one.
  EXPECT_EQ((std::vector<AIBrainNode*>{enemy}), AgentsOf(Agents(ally, AIBrainNode::LIST_VISIBLE_ENEMIES)));
  EXPECT_TRUE(Agents(ally, AIBrainNode::LIST_VISIBLE_ALLIES).empty());
  const std::vector<AIBrainNode::AgentInfo> all = Agents(observer, AIBrainNode::LIST_ALL);
  ASSERT_EQ(3u, all.size());
  EXPECT_EQ(ALLYFACTION, all[0].faction);
  EXPECT_NEAR(3.0f, all[0].dist, 1e-3f);
  EXPECT_TRUE(all[0].isVisible);
  EXPECT_EQ(nullptr, all[0].fakeTarget);
}

TEST_F(AIBrainPerceptionTest, ATargetBehindAWallIsVisibleThroughItsFakeTarget) {
  // Placed so that the wall misses it: the line from the observer at the origin to (2, 0, 4) is at
  // x = 1 when it reaches the wall's depth, z = 2, and the wall is 0.5 along x. The target at (0,
  // 0, 4) lies straight behind the wall.
  AIFakeTarget* fake = FakeTarget(Vector(2, 0, 4));
  StartedWorld();
  AIBrainNode* observer = Character(Vector(0, 0, 0), ALLYFACTION);
  AIBrainNode* target = Character(Vector(0, 0, 4), ENEMYFACTION);
  // Tall enough for the eyes; the line to the fake target passes beside it.
  m_walls->MakeWall(MakeCollisionNode(Vector(0, 0, 2)), Vector(0.5f, 3.0f, 0.25f));
  Frames(3);
  // Shows that the wall really blocks the direct line; without this the later result could come
  // from the target itself.
  EXPECT_TRUE(Agents(observer, AIBrainNode::LIST_VISIBLE).empty());
  fake->SetOwnerAIEntityRef(target);
  ASSERT_NE(nullptr, fake->GetAIEntityIfAny());
  // More frames, so that perception takes in the fake target's new entity.
  Frames(3);
  const std::vector<AIBrainNode::AgentInfo> visible = Agents(observer, AIBrainNode::LIST_VISIBLE_ENEMIES);
  ASSERT_EQ(1u, visible.size());
  // The entry names the real target as the agent; the fake target appears just in its own field,
  // as the means by which it was seen.
  EXPECT_EQ(target, visible[0].agent);
  EXPECT_TRUE(visible[0].isVisible);
  EXPECT_EQ(fake, visible[0].fakeTarget);
  // In the full list the fake target is reported by the visible test.
  const std::vector<AIBrainNode::AgentInfo> all = Agents(observer, AIBrainNode::LIST_ALL);
  ASSERT_EQ(1u, all.size());
  EXPECT_TRUE(all[0].isVisible);
  EXPECT_EQ(fake, all[0].fakeTarget);
}

TEST_F(AIBrainPerceptionTest, NearbyAgentsWithinZeroAreThoseOfUnknownDistance) {
  struct Case {
    const char* what;
    bool withDistance;
    size_t withinZero;
    size_t withinTwo;
  };
  // The other agents stand 1 and 6 away. With distances measured, none is within 0 and one is
  // within 2. Without them each distance is -1, which is below either limit, so both agents pass
  // both times.
  const Case cases[] = {{"distances measured", true, 0u, 1u}, {"no distance info", false, 2u, 2u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartedWorld(c.withDistance);
    AIBrainNode* observer = Character(Vector(0, 0, 0), ALLYFACTION);
    Character(Vector(1, 0, 0), ALLYFACTION);
    Character(Vector(6, 0, 0), ENEMYFACTION);
    Frames(3);
    const std::vector<AIBrainNode::AgentInfo> zero = Agents(observer, AIBrainNode::LIST_NEARBY, 0.0f);
    EXPECT_EQ(c.withinZero, zero.size());
    for (const AIBrainNode::AgentInfo& info : zero) EXPECT_EQ(-1.0f, info.dist);
    EXPECT_EQ(c.withinTwo, Agents(observer, AIBrainNode::LIST_NEARBY, 2.0f).size());
    // The characters belong to this case's world, so they are deleted before the next case starts
    // another.
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) m_kit->DeleteEntity(it->Get());
    m_made.clear();
  }
}

TEST_F(AIBrainPerceptionTest, TheDatabasesRefuseChannelZeroSoItsRegistrationIsRetried) {
  StartedWorld();
  // Nodes without a character hold channels 15 down to 1.
  std::vector<AIBrainNode*> holders;
  // Channels go out from 15 down, so fifteen holders leave just channel 0 for the next node.
  for (int i = 0; i < 15; ++i) {
    holders.push_back(static_cast<AIBrainNode*>(Made(m_kit->CreateNativeEntity("AIBrainNode"))));
    holders.back()->AcquireReferenceChannel();
  }
  AIBrainNode* last = Character(Vector(0, 0, 0), ALLYFACTION);
  last->SetIsReferencePoint(true);
  ASSERT_EQ(0, last->GetReferenceChannel());
  // The front holder has channel 15, so that is the one freed for the second character.
  holders.front()->ReleaseReferenceChannel();
  AIBrainNode* first = Character(Vector(2, 0, 0), ALLYFACTION);
  first->SetIsReferencePoint(true);
  ASSERT_EQ(15, first->GetReferenceChannel());
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    last->Update();
    first->Update();
    // Channel 0 is refused in every frame and its registration stays due, while channel 15 is
    // accepted at the first Update and is not asked for again. The loop shows that neither state
    // changes with time.
    EXPECT_TRUE(last->IsReferenceRegistrationPending());
    EXPECT_FALSE(first->IsReferenceRegistrationPending());
  }
}

TEST_F(AIBrainPerceptionTest, StealthWithTwentyFiveDangersKeepsTwenty) {
  StartedWorld();
  AIBrainNode* node = Character(Vector(0, 0, 0), ALLYFACTION);
  for (int i = 0; i < 25; ++i) {
    // A grid of five by five: x runs from 0 to 8 in steps of 2, and z from 5 to 9 by integer
    // division. For i = 7 the danger is at (4, 0, 6).
    CollisionNode* danger = MakeCollisionNode(Vector(static_cast<float>(i % 5) * 2.0f, 0, 5.0f + (i / 5)));
    danger->SetMovementType(2);
    danger->SetDynamicObstacle(true);
    // Each danger must have an AI entity of its own, so that the count of 20 at the end comes from
    // the limit and not from nodes that had none.
    ASSERT_NE(nullptr, danger->GetAIEntity());
    node->AddDangerousEntity(danger);
  }
  // The character holds an entity, so unlike on a node without one, the constraint is kept.
  node->SetPathFindingConstraint(STEALTH);
  Frames(2);
  WayfindNPCBrain* brain = static_cast<WayfindNPCBrain*>(node->GetNPCEntity()->GetBrain());
  ASSERT_NE(nullptr, brain);
  // The middleware's own path finder, not a stand-in of its name.
  EXPECT_EQ(&Nav::g_CHierarchicalPathFinderRecord, brain->GetPathFinder()->GetClass());
  // Checks that the path finder really uses the stealth constraint, not just that the brain owns
  // one.
  EXPECT_EQ(brain->GetStealthConstraint(), brain->GetPathFinder()->GetConstraint());
  // 25 dangers were added, but the constraint has room for 20, so five are left out without an
  // error.
  EXPECT_EQ(20, brain->GetStealthConstraint()->m_entityCount);
}

}  // namespace
