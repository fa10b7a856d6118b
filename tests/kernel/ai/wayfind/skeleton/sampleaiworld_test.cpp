// The sample level's AI world as the run builds it: the generated path data
// and database under a real AI world node, the four characters' brain nodes
// set up as the sample scene sets them up, their volumes at their bodies'
// centres, and the physics the run's sight lines meet: the ground under the
// floor, the wall either side of the door and each character's body (boxes
// of a capsule's size that follow the volumes). Stepped frame by frame at
// the engine's frame lengths, each character's volume moved by its AI
// velocity (what the characters' script does).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/ai/wayfind/agents/hierarchicalwanderagent.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/random.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/ai/wayfind/skeleton/aipathobjectnodes.h"
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/ai/wayfind/skeleton/wayfindnpc.h"
#include "kernel/ai/wayfind/skeleton/wayfindpathobjects.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/assets/ai/aiasset.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/script/interface/listtype.h"
#include "libs/adapter/memorystreambuffer.h"
#include "tests/kernel/ai/wayfind/skeleton/aiworldtestkit.h"
#include "tests/support/hierdatabasewriter.h"
#include "tests/support/logcapture.h"
#include "tests/support/sampleaiworld.h"
#include "tests/support/sampledata.h"

namespace {

// The engine's frame lengths the level is played at: 30 frames a second,
// and the longest frame the engine's clock lets through.
const float kFrameLengths[] = {1.0f / 30.0f, 0.1f};
// A body's half extents: the capsule's width and height.
const Vector kBodyHalfExtents(kSampleAIBodyWidth / 2.0f, kSampleAIBodyHeight / 2.0f, kSampleAIBodyWidth / 2.0f);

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
    ASSERT_NE(nullptr, RegisterDoorPathObjectScript(0));
    HierStreamHost::Files()[kSampleAIDatabasePath] = WriteHierDatabase(SampleAIDatabase());
    m_savedDelta = GetFrameClock().currentDelta;
    RegisterCollisionVolumeNodeTypes();
    // The wanderers' choices draw on the middleware's one random source:
    // each test replays the draws of a fresh process, whatever ran before.
    Nav::SeedKernelRandom(1);
  }
  void TearDown() override {
    GetFrameClock().currentDelta = m_savedDelta;
    ClearMade();
    UnregisterCollisionVolumeNodeTypes();
    AISceneTest::TearDown();
  }

  AIWorldNode* World(int concreteSlotKb = kSampleAIConcreteSlotKb) {
    WriteDataFile(kSampleAIAssetPath, SampleAIAssetBytes(concreteSlotKb));
    AIWorldNode* node = static_cast<AIWorldNode*>(Made(m_kit->CreateNativeEntity("AIWorldNode")));
    node->SetAIWorldAssetName(kSampleAIAssetPath);
    MemoryStreamBuffer unused;
    EXPECT_TRUE(node->GetAsset() && node->GetAsset()->LoadSource(unused));
    return node;
  }
  // A character's body as the scene makes it: a kinematic capsule.
  CollisionNode* Body(const Vector& at) {
    auto* body = static_cast<CollisionCapsuleNode*>(Made(m_kit->CreateNativeEntity("CollisionCapsuleNode")));
    body->SetHeight(kSampleAIBodyHeight);
    body->SetWidth(kSampleAIBodyWidth);
    body->SetMovementType(1);
    body->GetTransform().SetWorldPosition(at);
    body->UpdateWorldTransform();
    return body;
  }
  // The four characters as the scene makes them: volumes at their bodies'
  // centres on their starts, their behaviours set up by the level.
  std::vector<AIBrainNode*> Cast() {
    AIBrainNode* npcs[SAMPLE_AI_NPC_COUNT] = {};
    for (int npc = 0; npc < SAMPLE_AI_NPC_COUNT; ++npc) {
      npcs[npc] = static_cast<AIBrainNode*>(Made(m_kit->CreateNativeEntity("AIBrainNode")));
      Vector at = SampleAIFloorPoint(kSampleAINpcStarts[npc][0], kSampleAINpcStarts[npc][1]);
      at.y += kSampleAIBodyHeight / 2.0f;
      npcs[npc]->SetAIPhysicsVolume(Body(at));
    }
    SetUpSampleAICharacters(npcs);
    return std::vector<AIBrainNode*>(npcs, npcs + SAMPLE_AI_NPC_COUNT);
  }
  // What the run's sight lines meet: the ground, the wall either side of
  // the door, and the characters' bodies.
  void BuildPhysics(AIWallScene& scene, const std::vector<AIBrainNode*>& characters) {
    const float y = kSampleAIFloorHeight + kSampleAIWallHeight / 2.0f;
    const float left = (kSampleAIDoorMinX - kSampleAIFloorMinX) / 2.0f;
    const float right = (kSampleAIFloorMaxX - kSampleAIDoorMaxX) / 2.0f;
    scene.MakeWall(MakeCollisionNode(Vector(kSampleAIFloorMinX + left, y, kSampleAIWallZ)),
                   Vector(left, kSampleAIWallHeight / 2.0f, kSampleAIWallThickness / 2.0f));
    scene.MakeWall(MakeCollisionNode(Vector(kSampleAIFloorMaxX - right, y, kSampleAIWallZ)),
                   Vector(right, kSampleAIWallHeight / 2.0f, kSampleAIWallThickness / 2.0f));
    const float halfX = (kSampleAIFloorMaxX - kSampleAIFloorMinX) / 2.0f;
    const float halfZ = (kSampleAIFloorMaxZ - kSampleAIFloorMinZ) / 2.0f;
    scene.MakeWall(MakeCollisionNode(Vector(kSampleAIFloorMinX + halfX, kSampleAIFloorHeight - 0.5f,
                                            kSampleAIFloorMinZ + halfZ)),
                   Vector(halfX + 12.0f, 0.5f, halfZ + 12.0f));
    for (AIBrainNode* node : characters) scene.MakeWall(node->GetAIPhysicsVolume(), kBodyHalfExtents);
  }
  // The brain nodes' update (their reference points) and the world node's
  // step.
  static void Think(AIWorldNode* world, const std::vector<AIBrainNode*>& characters, float frame) {
    GetFrameClock().currentDelta = frame;
    for (AIBrainNode* node : characters) node->Update();
    world->Update();
  }
  // One frame: Think, then every character moved by its AI velocity and the
  // bodies after them.
  void Frame(AIWorldNode* world, const std::vector<AIBrainNode*>& characters, float frame, AIWallScene& scene) {
    Think(world, characters, frame);
    for (AIBrainNode* node : characters) {
      CollisionNode* volume = node->GetAIPhysicsVolume();
      const Vector v = node->GetAILinearVelocity();
      const Vector at = volume->GetWorldPos();
      volume->GetTransform().SetWorldPosition(Vector(at.x + v.x * frame, at.y, at.z + v.z * frame));
      volume->UpdateWorldTransform();
    }
    scene.FollowNodes();
  }
  static Vector PositionOf(AIBrainNode* node) { return node->GetAIPhysicsVolume()->GetWorldPos(); }
  // The wanderer's destinations reached so far.
  static uint32_t DestinationsOf(AIBrainNode* node) {
    WayfindNPCEntity* entity = node->GetNPCEntity();
    auto* brain = entity ? static_cast<WayfindNPCBrain*>(entity->GetBrain()) : nullptr;
    auto* agent = brain ? static_cast<Nav::CHierarchicalWanderAgent*>(brain->GetCurrentAgent()) : nullptr;
    return agent ? agent->GetReachedCount() : 0;
  }
  // The door listed on the world node, open or shut.
  AIStaticPathObjectNode* Door(AIWorldNode* world, bool open) {
    // Unlocked: an edge across it costs its length.
    auto* door = static_cast<AIStaticPathObjectNode*>(Made(m_kit->CreateEntity("DoorPathObject", "AIStaticPathObjectNode")));
    if (!door) return nullptr;
    m_kit->SetPropertyValue(door, "tIsDoorLocked", false);
    door->SetImpassable(!open);
    vec<Entity*> doors;
    doors.PushBack(door);
    FillEntityList(*world->GetStaticPathObjectsAsProperty(), doors);
    return door;
  }
  // The level as the run starts playing it: the world, the four characters,
  // what their sight lines meet and the door, open or shut; playing once the
  // world holds valid path data.
  struct Level {
    AIWorldNode* world = nullptr;
    std::vector<AIBrainNode*> characters;
    AIStaticPathObjectNode* door = nullptr;
    bool playing = false;
  };
  Level Play(AIWallScene& scene, bool doorOpen, int concreteSlotKb = kSampleAIConcreteSlotKb) {
    Level level;
    level.world = World(concreteSlotKb);
    level.characters = Cast();
    BuildPhysics(scene, level.characters);
    level.door = Door(level.world, doorOpen);
    if (!level.door) return level;
    level.world->OnScenePlay();
    level.playing = level.world->IsPathDataValid();
    return level;
  }
  void ClearMade() {
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) m_kit->DeleteEntity(it->Get());
    m_made.clear();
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
      EXPECT_FLOAT_EQ(kSampleAILatticeHeight, node.y);
      EXPECT_GE(node.x, kSampleAIFloorMinX);
      EXPECT_LE(node.z, kSampleAIFloorMaxZ);
      nodes += (node.id & 0x80000000u) ? 0 : 1;
    }
    for (const HierGenEdge& edge : sector.edges) doorEdges += edge.pathObject == database.descriptors[0].id ? 1 : 0;
  }
  // The lattice's points, the wall's row without the door's three.
  const int side = kSampleAILatticeSteps + 1;
  EXPECT_EQ(side * side - (side - 3), nodes);
  // The door's three points: their edges both ways to the points on either
  // side (12) and between themselves (4).
  EXPECT_EQ(16, doorEdges);
  // Inside the wall and out.
  const float wallTable[][3] = {{-5, kSampleAIWallZ, 1}, {0, kSampleAIWallZ, 0}, {1, kSampleAIWallZ, 0},
                                {2, kSampleAIWallZ, 1}, {-2, kSampleAIWallZ + 0.5f, 0}, {9, kSampleAIWallZ, 1}};
  for (const auto& row : wallTable) EXPECT_EQ(row[2] != 0, SampleAIInWall(row[0], row[1])) << row[0] << " " << row[1];
}

// The hero's start and the enemies' places lie on the level's mesh, as do
// the floor's far corners; beyond its edges is off the mesh. The reach
// path finder of a character standing where an enemy stands finds a path
// to the hero's start: from a lattice node next to the enemy to the start
// itself, all on their side of the wall.
TEST_F(SampleAIWorldTest, TheHerosStartLiesOnTheMeshAndAPathLeadsThereFromTheEnemies) {
  AIWallScene scene;
  const Level level = Play(scene, true);
  ASSERT_TRUE(level.playing);
  AIWorldNode* world = level.world;
  const std::vector<AIBrainNode*>& characters = level.characters;
  for (int i = 0; i < 5; ++i) Think(world, characters, kFrameLengths[0]);
  const struct {
    Vector at;
    bool inside;
  } places[] = {{kSampleHeroPosition, true},
                {kSampleEnemyPosition, true},
                {kSampleSpawnSlotPosition, true},
                {SampleAIFloorPoint(kSampleAIFloorMaxX - 0.5f, kSampleAIFloorMaxZ - 0.5f), true},
                {SampleAIFloorPoint(kSampleAIFloorMinX + 0.5f, kSampleAIFloorMinZ + 0.5f), true},
                {SampleAIFloorPoint(kSampleAIFloorMinX - 1.0f, kSampleHeroPosition.z), false},
                {SampleAIFloorPoint(kSampleHeroPosition.x, kSampleAIFloorMaxZ + 1.0f), false}};
  for (const auto& place : places)
    EXPECT_EQ(place.inside, world->IsInsideMesh(place.at)) << place.at.x << " " << place.at.z;
  // The Goto character stands in for the enemy.
  AIBrainNode* mover = characters[SAMPLE_AI_GOTO];
  for (const Vector& enemy : {kSampleEnemyPosition, kSampleSpawnSlotPosition}) {
    SCOPED_TRACE(std::to_string(enemy.x) + " " + std::to_string(enemy.z));
    const Vector start(enemy.x, PositionOf(mover).y, enemy.z);
    CollisionNode* body = mover->GetAIPhysicsVolume();
    body->GetTransform().SetWorldPosition(start);
    body->UpdateWorldTransform();
    scene.FollowNodes();
    Think(world, characters, kFrameLengths[0]);
    auto* brain = static_cast<WayfindNPCBrain*>(mover->GetNPCEntity()->GetBrain());
    Nav::CHierarchicalPathFinder* finder = brain->GetReachPathFinder();
    ASSERT_NE(nullptr, finder);
    const Nav::CPointWrapper goal(
        WayfindSkel::ToMiddlewarePoint(SampleAIFloorPoint(kSampleHeroPosition.x, kSampleHeroPosition.z)));
    const Nav::CVector from = WayfindSkel::ToMiddlewarePoint(SampleAIFloorPoint(start.x, start.z));
    // Computation steps, the world streaming between them, until the path
    // is done and wholly refined.
    bool done = false;
    for (int step = 0; step < 200 && !done; ++step) {
      ASSERT_TRUE(finder->ComputePath(from, goal, step == 0)) << "failure " << finder->GetFailureCode();
      const Nav::CHpfPathBuffer& buffer = finder->GetPathBuffer();
      done = finder->GetComputationState() == Nav::CHierarchicalPathFinder::kDoneState &&
             buffer.recordRead >= buffer.recordWrite;
      if (!done) Think(world, characters, kFrameLengths[0]);
    }
    ASSERT_TRUE(done) << "state " << finder->GetComputationState();
    EXPECT_EQ(Nav::CHierarchicalPathFinder::kNoFailure, finder->GetFailureCode());
    const uint32_t count = finder->GetPathNodeCount();
    ASSERT_GT(count, 0u);
    std::vector<Vector> path;
    for (uint32_t i = 0; i < count; ++i) {
      const Nav::CHpfPathNode& node = finder->GetPathNodes()[i];
      path.push_back(WayfindSkel::ToEnginePoint(Nav::CVector(node.position[0], node.position[1], node.position[2])));
      EXPECT_GT(path.back().z, kSampleAIWallZ) << i;
    }
    EXPECT_LE(FlatDistance(path.front(), start), 1.0f) << path.front().x << " " << path.front().z;
    EXPECT_LE(FlatDistance(path.back(), kSampleHeroPosition), 0.01f) << path.back().x << " " << path.back().z;
  }
  ClearMade();
}

// Sight between the characters, with the ground, the wall and the bodies
// of the run: a line between two characters passes their own bodies and
// the body of a third standing between them; a place on the graph (a node
// on the floor) is seen where a body standing there would be, so a line to
// it does not end in the ground; the wall hides what is behind it.
TEST_F(SampleAIWorldTest, SightLinesPassTheirOwnBodiesAndReachPlacesAtBodyHeight) {
  AIWallScene scene;
  const Level level = Play(scene, true);
  ASSERT_TRUE(level.playing);
  AIWorldNode* world = level.world;
  const std::vector<AIBrainNode*>& characters = level.characters;
  AIBrainNode* walker = characters[SAMPLE_AI_GOTO];
  AIBrainNode* hider = characters[SAMPLE_AI_HIDER];
  // The hider in the open on the walker's side of the wall.
  CollisionNode* body = hider->GetAIPhysicsVolume();
  body->GetTransform().SetWorldPosition(Vector(-1.0f, PositionOf(hider).y, -25.0f));
  body->UpdateWorldTransform();
  scene.FollowNodes();
  // One update: the entities take their bodies' positions.
  GetFrameClock().currentDelta = kFrameLengths[0];
  world->Update();
  Nav::CEntity* looking = walker->GetNPCEntity();
  Nav::CEntity* hiding = hider->GetNPCEntity();
  ASSERT_TRUE(looking && hiding);
  Nav::CPointWrapper from(WayfindSkel::ToMiddlewarePoint(PositionOf(walker)));
  Nav::CPointWrapper to(WayfindSkel::ToMiddlewarePoint(PositionOf(hider)));
  Nav::CAttachedEntity fromEntity(looking), toEntity(hiding);
  from.AttachPointInfo(&fromEntity);
  to.AttachPointInfo(&toEntity);
  EXPECT_FALSE(WayfindSkel::LineOfSight(from, to, 1, 0.0f, looking)) << "the two bodies at the ends";
  // Another character halfway between them: characters walk, none is cover.
  CollisionNode* between = characters[SAMPLE_AI_WANDERER]->GetAIPhysicsVolume();
  const Vector a = PositionOf(walker), b = PositionOf(hider);
  between->GetTransform().SetWorldPosition(Vector((a.x + b.x) / 2.0f, a.y, (a.z + b.z) / 2.0f));
  between->UpdateWorldTransform();
  scene.FollowNodes();
  world->Update();
  EXPECT_FALSE(WayfindSkel::LineOfSight(from, to, 1, 0.0f, looking)) << "a third character between them";
  // Places on the graph, the hider's node ids attached.
  struct Place {
    float x, z;
    bool seen;
  };
  // The first place stands behind the third character.
  const Place places[] = {{-1.0f, -25.0f, true}, {2.0f, -27.0f, true}, {-4.0f, -15.0f, false}, {-6.0f, -18.0f, false}};
  int32_t id = 0;
  for (const Place& place : places) {
    SCOPED_TRACE(std::to_string(place.x) + " " + std::to_string(place.z));
    Nav::CPointWrapper node(WayfindSkel::ToMiddlewarePoint(SampleAIFloorPoint(place.x, place.z)));
    Nav::CAttachedUID uid(++id);
    node.AttachPointInfo(&uid);
    EXPECT_EQ(place.seen, Nav::HierarchicalDangerEntitySeesPlace(looking, node, hiding));
  }
  ClearMade();
}

// With slots too small for the floor's one sector the level still plays,
// but the sector never loads: the world node says so once, naming the
// sector, its size and the slots' size. The level's own slots hold it and
// nothing is said.
TEST_F(SampleAIWorldTest, ASectorLargerThanItsSlotsIsLoggedOnce) {
  const std::string prefix = "[AI] Path data db: sector ";
  for (const int slotKb : {kSampleAIConcreteSlotKb, 16}) {
    SCOPED_TRACE(slotKb);
    LogCapture log;
    AIWallScene scene;
    const Level level = Play(scene, true, slotKb);
    ASSERT_TRUE(level.playing);
    for (int i = 0; i < 10; ++i) Think(level.world, level.characters, kFrameLengths[0]);
    std::vector<std::string> reports;
    for (const std::string& line : log.Lines())
      if (line.compare(0, prefix.size(), prefix) == 0) reports.push_back(line);
    if (slotKb == kSampleAIConcreteSlotKb) {
      EXPECT_TRUE(reports.empty()) << reports.front();
      EXPECT_TRUE(level.world->IsInsideMesh(kSampleHeroPosition));
    } else {
      ASSERT_EQ(1u, reports.size());
      unsigned id = 0, level0 = 1, bytes = 0, held = 0;
      ASSERT_EQ(4, std::sscanf(reports[0].c_str() + prefix.size(),
                               "%u (level %u, %u bytes) could not be loaded; its slots hold %u bytes", &id, &level0,
                               &bytes, &held))
          << reports[0];
      EXPECT_EQ(0u, level0);
      EXPECT_EQ(static_cast<unsigned>(slotKb * 1024), held);
      EXPECT_GT(bytes, held);
      EXPECT_FALSE(level.world->IsInsideMesh(kSampleHeroPosition));
    }
    ClearMade();
  }
}

// The level played for 40 seconds at each frame length, the door open: the
// Goto character walks through the door to its goal and the follower keeps
// up; the hider, hidden behind the wall at first, leaves its place once the
// Goto character stands in view on its side and ends hidden behind the wall
// from it again; the wanderer reaches one destination after another, those
// on the floor's edge too.
TEST_F(SampleAIWorldTest, OnTheLevelAsTheRunBuildsItTheCharactersDoTheirParts) {
  const Vector goal = SampleAIFloorPoint(kSampleAIGotoPos[0], kSampleAIGotoPos[1]);
  for (float frame : kFrameLengths) {
    SCOPED_TRACE(frame);
    AIWallScene scene;
    const Level level = Play(scene, true);
    ASSERT_TRUE(level.playing);
    AIWorldNode* world = level.world;
    const std::vector<AIBrainNode*>& characters = level.characters;
    AIStaticPathObjectNode* door = level.door;
    for (AIBrainNode* node : characters) ASSERT_NE(nullptr, node->GetAIEntity());
    AIBrainNode* walker = characters[SAMPLE_AI_GOTO];
    AIBrainNode* hider = characters[SAMPLE_AI_HIDER];
    const Vector hiderStart = PositionOf(hider);
    bool crossed = false, hiderSeen = false, hiddenAtFirst = false;
    float crossedAt = 0.0f, hiderMoved = 0.0f;
    const int frames = static_cast<int>(40.0f / frame);
    for (int i = 0; i < frames; ++i) {
      const Vector before = PositionOf(walker);
      Frame(world, characters, frame, scene);
      const Vector after = PositionOf(walker);
      if ((before.z < kSampleAIWallZ) != (after.z < kSampleAIWallZ)) {
        crossed = true;
        crossedAt = (before.x + after.x) / 2.0f;
      }
      if (i == static_cast<int>(0.5f / frame)) hiddenAtFirst = hider->m_hideIsHidden != 0;
      hiderSeen = hiderSeen || !WallBetween(after, PositionOf(hider));
      hiderMoved = std::fmax(hiderMoved, FlatDistance(hiderStart, PositionOf(hider)));
    }
    EXPECT_NE(nullptr, door->GetWayfindObject());
    ASSERT_TRUE(crossed);
    EXPECT_GT(crossedAt, kSampleAIDoorMinX);
    EXPECT_LT(crossedAt, kSampleAIDoorMaxX);
    EXPECT_LE(FlatDistance(PositionOf(walker), goal), walker->m_endGoalMaxDist);
    EXPECT_LE(FlatDistance(PositionOf(characters[SAMPLE_AI_FOLLOWER]), PositionOf(walker)), 5.0f);
    EXPECT_TRUE(hiddenAtFirst) << "behind the wall from the Goto character's start";
    EXPECT_TRUE(hiderSeen) << "the Goto character came into the hider's view";
    EXPECT_GT(hiderMoved, 2.0f) << "seen, the hider went looking for cover";
    EXPECT_TRUE(WallBetween(PositionOf(walker), PositionOf(hider)))
        << "the hider ends behind the wall from the Goto character, at " << PositionOf(hider).x << " "
        << PositionOf(hider).z;
    EXPECT_NE(0, hider->m_hideIsHidden);
    EXPECT_GE(DestinationsOf(characters[SAMPLE_AI_WANDERER]), 8u);
    ClearMade();
  }
}

// A character standing still on the wanderer's destination: the wanderer
// queues behind it, counts the destination reached there and goes on to
// the next ones.
TEST_F(SampleAIWorldTest, AWandererWhoseDestinationIsTakenGoesOnToTheNext) {
  const float frame = kFrameLengths[0];
  AIWallScene scene;
  const Level level = Play(scene, true);
  ASSERT_TRUE(level.playing);
  AIWorldNode* world = level.world;
  const std::vector<AIBrainNode*>& characters = level.characters;
  AIBrainNode* wanderer = characters[SAMPLE_AI_WANDERER];
  CollisionNode* blocker = characters[SAMPLE_AI_FOLLOWER]->GetAIPhysicsVolume();
  Vector taken;
  bool placed = false;
  uint32_t reachedWhenPlaced = 0;
  for (int i = 0; i < static_cast<int>(40.0f / frame); ++i) {
    Frame(world, characters, frame, scene);
    WayfindNPCEntity* entity = wanderer->GetNPCEntity();
    auto* brain = entity ? static_cast<WayfindNPCBrain*>(entity->GetBrain()) : nullptr;
    auto* agent = brain ? static_cast<Nav::CHierarchicalWanderAgent*>(brain->GetCurrentAgent()) : nullptr;
    if (!placed && i * frame > 1.0f && agent && agent->HasDestination()) {
      taken = WayfindSkel::ToEnginePoint(agent->GetDestination().GetPoint());
      taken.y = PositionOf(wanderer).y;
      reachedWhenPlaced = DestinationsOf(wanderer);
      placed = true;
    }
    if (placed) {
      blocker->GetTransform().SetWorldPosition(taken);
      blocker->UpdateWorldTransform();
      scene.FollowNodes();
    }
  }
  ASSERT_TRUE(placed);
  EXPECT_GE(DestinationsOf(wanderer), reachedWhenPlaced + 3) << "taken destination " << taken.x << " " << taken.z;
  ClearMade();
}

// With the door shut there is no way round the wall: the Goto character
// stays on its side.
TEST_F(SampleAIWorldTest, AShutDoorKeepsTheGotoCharacterOnItsSide) {
  AIWallScene scene;
  const Level level = Play(scene, false);
  ASSERT_TRUE(level.playing);
  AIWorldNode* world = level.world;
  const std::vector<AIBrainNode*>& characters = level.characters;
  AIBrainNode* walker = characters[SAMPLE_AI_GOTO];
  for (int i = 0; i < 150; ++i) {
    Frame(world, characters, kFrameLengths[0], scene);
    ASSERT_LT(PositionOf(walker).z, kSampleAIWallZ) << "frame " << i;
  }
  ClearMade();
}

}  // namespace
