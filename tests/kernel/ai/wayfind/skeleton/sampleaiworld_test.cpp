// The sample level's AI world as the sample scene uses it: the generated
// path data and database under a real AI world node, the four characters'
// brain nodes on the floor, stepped frame by frame with each character's
// volume moved by its AI velocity (what the characters' script does).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/ai/wayfind/skeleton/aipathobjectnodes.h"
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/ai/wayfind/skeleton/wayfindpathobjects.h"
#include "kernel/assets/ai/aiasset.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/script/interface/listtype.h"
#include "libs/adapter/memorystreambuffer.h"
#include "tests/kernel/ai/wayfind/skeleton/aiworldtestkit.h"
#include "tests/support/hierdatabasewriter.h"
#include "tests/support/sampleaiworld.h"

namespace {

const float kFrame = 1.0f / 30.0f;

float FlatDistance(const Vector& a, const Vector& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

// The sight line between the two crosses the wall's line outside the door.
bool WallBetween(const Vector& a, const Vector& b) {
  if ((a.z < kSampleAIWallZ) == (b.z < kSampleAIWallZ)) return false;
  const float x = a.x + (b.x - a.x) * (kSampleAIWallZ - a.z) / (b.z - a.z);
  return x < kSampleAIDoorMinX || x > kSampleAIDoorMaxX;
}

class SampleAIWorldTest : public AISceneTest {
protected:
  SampleAIWorldTest() { m_testBrain = false; }

  void SetUp() override {
    AISceneTest::SetUp();
    // The door's static path object, as the engine's start-up installs it.
    InstallPathObjectFactories();
    ASSERT_NE(nullptr, RegisterSampleAIDoorScript(0));
    HierStreamHost::Files()[kSampleAIDatabasePath] = WriteHierDatabase(SampleAIDatabase());
    m_savedDelta = GetFrameClock().currentDelta;
  }
  void TearDown() override {
    GetFrameClock().currentDelta = m_savedDelta;
    AISceneTest::TearDown();
  }

  AIWorldNode* World() {
    WriteDataFile(kSampleAIAssetPath, SampleAIAssetBytes());
    AIWorldNode* node = static_cast<AIWorldNode*>(Made(m_kit->CreateNativeEntity("AIWorldNode")));
    node->SetAIWorldAssetName(kSampleAIAssetPath);
    MemoryStreamBuffer unused;
    EXPECT_TRUE(node->GetAsset() && node->GetAsset()->LoadSource(unused));
    return node;
  }
  // A character's brain node whose volume stands at its start, raised by
  // that height above the floor.
  AIBrainNode* Character(SampleAINpc npc, float raised) {
    AIBrainNode* node = static_cast<AIBrainNode*>(Made(m_kit->CreateNativeEntity("AIBrainNode")));
    Vector at = SampleAIFloorPoint(kSampleAINpcStarts[npc][0], kSampleAINpcStarts[npc][1]);
    at.y += raised;
    node->SetAIPhysicsVolume(MakeCollisionNode(at));
    return node;
  }
  // One frame: the brain nodes (their reference points), the world node's
  // step, then every character moved by its AI velocity.
  void Frame(AIWorldNode* world, const std::vector<AIBrainNode*>& characters) {
    GetFrameClock().currentDelta = kFrame;
    for (AIBrainNode* node : characters) node->Update();
    world->Update();
    for (AIBrainNode* node : characters) {
      CollisionNode* volume = node->GetAIPhysicsVolume();
      const Vector v = node->GetAILinearVelocity();
      const Vector at = volume->GetWorldPos();
      volume->GetTransform().SetWorldPosition(Vector(at.x + v.x * kFrame, at.y, at.z + v.z * kFrame));
      volume->UpdateWorldTransform();
    }
  }
  static Vector PositionOf(AIBrainNode* node) { return node->GetAIPhysicsVolume()->GetWorldPos(); }
  // The wall either side of the door, blocking sight lines.
  void BuildWall(AIWallScene& walls) {
    const float y = kSampleAIFloorHeight + kSampleAIWallHeight / 2.0f;
    const float left = (kSampleAIDoorMinX - kSampleAIFloorMinX) / 2.0f;
    const float right = (kSampleAIFloorMaxX - kSampleAIDoorMaxX) / 2.0f;
    walls.MakeWall(MakeCollisionNode(Vector(kSampleAIFloorMinX + left, y, kSampleAIWallZ)),
                   Vector(left, kSampleAIWallHeight / 2.0f, kSampleAIWallThickness / 2.0f));
    walls.MakeWall(MakeCollisionNode(Vector(kSampleAIDoorMaxX + right, y, kSampleAIWallZ)),
                   Vector(right, kSampleAIWallHeight / 2.0f, kSampleAIWallThickness / 2.0f));
  }
  // The four characters on their behaviours: the goto character walks to
  // the goal, the follower follows it and the hider hides from it.
  std::vector<AIBrainNode*> Cast(const Vector& goal, float raised) {
    std::vector<AIBrainNode*> characters;
    for (int npc = 0; npc < SAMPLE_AI_NPC_COUNT; ++npc)
      characters.push_back(Character(static_cast<SampleAINpc>(npc), raised));
    AIBrainNode* walker = characters[SAMPLE_AI_GOTO];
    walker->m_agentType = GOTOAGENT;
    walker->m_gotoPos = goal;
    AIBrainNode* follower = characters[SAMPLE_AI_FOLLOWER];
    follower->m_agentType = FOLLOWAGENT;
    follower->m_followTarget.Set(walker);
    follower->m_followDist = kSampleAIFollowDistance;
    characters[SAMPLE_AI_WANDERER]->m_agentType = WANDERAGENT;
    characters[SAMPLE_AI_HIDER]->m_agentType = HIDEAGENT;
    characters[SAMPLE_AI_HIDER]->m_hideTarget.Set(walker);
    return characters;
  }

  float m_savedDelta = 0.0f;
};

TEST_F(SampleAIWorldTest, TheDatabaseLeavesTheWallOutAndPutsTheDoorOnItsCrossingEdges) {
  const HierGenDatabase database = SampleAIDatabase();
  ASSERT_EQ(static_cast<size_t>(kSampleAISectorsPerSide * kSampleAISectorsPerSide), database.sectors.size());
  ASSERT_EQ(1u, database.descriptors.size());
  int doorEdges = 0, nodes = 0;
  for (const HierGenSector& sector : database.sectors) {
    for (const HierGenNode& node : sector.nodes) {
      // Middleware x is the world's negated.
      EXPECT_FALSE(SampleAIInWall(-node.x, node.z)) << node.x << " " << node.z;
      EXPECT_FLOAT_EQ(kSampleAIFloorHeight, node.y);
      EXPECT_GE(node.x, kSampleAIFloorMinX);
      EXPECT_LE(node.z, kSampleAIFloorMaxZ);
      nodes += (node.id & 0x80000000u) ? 0 : 1;
    }
    for (const HierGenEdge& edge : sector.edges) doorEdges += edge.pathObject == database.descriptors[0].id ? 1 : 0;
  }
  // 21 x 21 lattice points, the wall's row without the door's three.
  EXPECT_EQ(21 * 21 - 18, nodes);
  // The door's three points: their edges both ways to the points on either
  // side (12) and between themselves (4).
  EXPECT_EQ(16, doorEdges);
  // Inside the wall and out.
  const float wallTable[][3] = {{-5, kSampleAIWallZ, 1}, {0, kSampleAIWallZ, 0}, {1, kSampleAIWallZ, 0},
                                {2, kSampleAIWallZ, 1}, {-2, kSampleAIWallZ + 0.5f, 0}, {9, kSampleAIWallZ, 1}};
  for (const auto& row : wallTable) EXPECT_EQ(row[2] != 0, SampleAIInWall(row[0], row[1])) << row[0] << " " << row[1];
}

// The four characters on their behaviours, the wall blocking sight and the
// door listed on the world node, open or shut, played for ten seconds.
TEST_F(SampleAIWorldTest, TheGotoCharacterWalksThroughTheOpenDoorTheFollowerKeepsUpAndTheHiderTakesCover) {
  const Vector goal = SampleAIFloorPoint(kSampleAIGotoPos[0], kSampleAIGotoPos[1]);
  for (bool open : {true, false}) {
    SCOPED_TRACE(open ? "open door" : "closed door");
    AIWallScene walls;
    BuildWall(walls);
    AIWorldNode* world = World();
    const std::vector<AIBrainNode*> characters = Cast(goal, 0.0f);
    AIBrainNode* walker = characters[SAMPLE_AI_GOTO];
    AIBrainNode* follower = characters[SAMPLE_AI_FOLLOWER];
    auto* door = static_cast<AIStaticPathObjectNode*>(Made(m_kit->CreateEntity("SampleAIDoor", "AIStaticPathObjectNode")));
    ASSERT_NE(nullptr, door);
    door->SetImpassable(!open);
    vec<Entity*> doors;
    doors.PushBack(door);
    FillEntityList(*world->GetStaticPathObjectsAsProperty(), doors);
    world->OnScenePlay();
    ASSERT_TRUE(world->IsPathDataValid());
    for (AIBrainNode* node : characters) ASSERT_NE(nullptr, node->GetAIEntity());
    bool crossed = false;
    float crossedAt = 0.0f;
    for (int frame = 0; frame < 300; ++frame) {
      const Vector before = PositionOf(walker);
      Frame(world, characters);
      const Vector after = PositionOf(walker);
      if ((before.z < kSampleAIWallZ) != (after.z < kSampleAIWallZ)) {
        crossed = true;
        crossedAt = (before.x + after.x) / 2.0f;
      }
    }
    // The door's node holds the door's static path object.
    EXPECT_NE(nullptr, door->GetWayfindObject());
    const Vector wanderer = PositionOf(characters[SAMPLE_AI_WANDERER]);
    EXPECT_GT(FlatDistance(wanderer, SampleAIFloorPoint(kSampleAINpcStarts[SAMPLE_AI_WANDERER][0],
                                                        kSampleAINpcStarts[SAMPLE_AI_WANDERER][1])),
              0.5f);
    if (!open) {
      // Shut: no way round the wall.
      EXPECT_FALSE(crossed);
      EXPECT_LT(PositionOf(walker).z, kSampleAIWallZ);
    } else {
      ASSERT_TRUE(crossed);
      EXPECT_GT(crossedAt, kSampleAIDoorMinX);
      EXPECT_LT(crossedAt, kSampleAIDoorMaxX);
      EXPECT_LE(FlatDistance(PositionOf(walker), goal), walker->m_endGoalMaxDist);
      EXPECT_LE(FlatDistance(PositionOf(follower), PositionOf(walker)), 5.0f);
      // The hider went through the door to where the wall hides it from the
      // walker.
      AIBrainNode* hider = characters[SAMPLE_AI_HIDER];
      EXPECT_TRUE(WallBetween(PositionOf(walker), PositionOf(hider)))
          << PositionOf(hider).x << " " << PositionOf(hider).z;
      EXPECT_LT(PositionOf(hider).z, kSampleAIWallZ);
      EXPECT_EQ(1, static_cast<int>(hider->m_hideIsHidden));
    }
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) m_kit->DeleteEntity(it->Get());
    m_made.clear();
  }
}

// As the scene stands them, the characters' volumes are their bodies'
// centres, half a body height above the floor. After its first destinations
// the wanderer keeps picking new ones: from ten seconds on, every ten-second
// window takes it well away from where the window began.
TEST_F(SampleAIWorldTest, TheWandererKeepsPickingDestinationsAfterItsFirst) {
  AIWorldNode* world = World();
  const std::vector<AIBrainNode*> characters =
      Cast(SampleAIFloorPoint(kSampleAIGotoPos[0], kSampleAIGotoPos[1]), kSampleAIBodyHeight / 2.0f);
  world->OnScenePlay();
  ASSERT_TRUE(world->IsPathDataValid());
  AIBrainNode* wanderer = characters[SAMPLE_AI_WANDERER];
  const int kWindow = 300;
  for (int window = 0; window < 3; ++window) {
    const Vector start = PositionOf(wanderer);
    float farthest = 0.0f;
    for (int frame = 0; frame < kWindow; ++frame) {
      Frame(world, characters);
      farthest = std::fmax(farthest, FlatDistance(start, PositionOf(wanderer)));
    }
    EXPECT_GT(farthest, 2.0f) << "window " << window;
  }
}

}  // namespace
