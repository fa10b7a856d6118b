/*
 * Checks how a grass collision node drops spheres along its path and hands them to the terrains.
 * Frame advances the global game clock, moves the node and updates it; the tests then read the
 * node's ring of spheres and the calls that FakeTerrains recorded, where "+" marks an added sphere
 * and "-" a removed one. Drop times and speeds come from the clock and from the previous frame's
 * position, so the order and length of the frames matter in each test.
 */
#include "kernel/scenegraph/grasscollisionnode.h"

#include <string>
#include <vector>

#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/terrainnode.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/immediatemode.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "tests/support/faketerrains.h"
#include "tests/support/logcapture.h"

namespace {

// The expected values below rest on these three: 0.5 s between drops, a lifetime of 2 s and a fade
// factor of 0.25.
const GrassCollisionNode::Settings kSettings = {0.5f, 2.0f, 0.25f};

class GrassCollisionNodeTest : public SceneFixture {
protected:
  void SetUp() override {
    SceneFixture::SetUp();
    // The clock is global. Starting it at zero lets the tests state drop times as plain sums of
    // their frame steps.
    GetFrameClock() = FrameClock();
    m_terrains.Add("/terrains/a.terrain");
    m_terrains.Add("/terrains/b.terrain");
    m_terrainA = Make<TerrainNode>(TerrainNode::s_type);
    m_terrainA->SetTerrainAssetName("/terrains/a.terrain");
    // Needs no member: the tests reach this second terrain by name, to show that a sphere goes to
    // both.
    TerrainNode* b = Make<TerrainNode>(TerrainNode::s_type);
    b->SetTerrainAssetName("/terrains/b.terrain");
  }
  void TearDown() override {
    GetFrameClock() = FrameClock();
    SceneFixture::TearDown();
  }
  GrassCollisionNode* MakeGrass() { return Make<GrassCollisionNode>(GrassCollisionNode::s_type); }
  // One frame of dt seconds on the game clock, the node at position.
  static void Frame(GrassCollisionNode* node, float dt, const Vector& position) {
    FrameClock& clock = GetFrameClock();
    clock.scaledDelta = dt;
    // Time moves on before the update, so a sphere dropped in a first frame of 1 s is stamped at
    // about 1 s, not 0.
    clock.scaledTime += dt;
    node->GetTransform().SetLocalPosition(position, TRANSFORM_POSITION);
    node->Update(kSettings);
  }
  // Add doubles as the lookup: for a name already added in SetUp it gives back the existing record
  // with its calls.
  std::vector<std::string> Calls(const char* name) { return m_terrains.Add(name).grassCalls; }
  size_t Held(const char* name) { return m_terrains.Add(name).grassSpheres.size(); }

  FakeTerrains m_terrains;
  TerrainNode* m_terrainA = nullptr;
};

TEST(GrassFalloffTest, TheCurveRisesAndFallsBack) {
  struct Case {
    // The curve is read in steps of 1/128. The halves aim at the middle of a row: 99.5/128 is row
    // 99 and 127.5/128 is row 127, the last. Inputs of -1 and 2 lie outside the range and give the
    // values of its two ends, 0.01 and 0.
    float value, expected;
  } cases[] = {{-1.0f, 0.01f},       {0.0f, 0.01f},  {0.5f, 0.72f},         {0.75f, 1.0f}, {99.5f / 128.0f, 0.92f},
               {127.5f / 128.0f, 0.0f}, {1.0f, 0.0f}, {2.0f, 0.0f},        {0.7f, 0.99f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.expected, GrassCollisionNode::GetFalloff(c.value)) << c.value;
}

TEST_F(GrassCollisionNodeTest, ANewNodeHasTenZeroedSpheresAndAnswersTheLimit) {
  GrassCollisionNode* node = MakeGrass();
  EXPECT_EQ(10, node->GetNumberOfCollisionSpheres());
  ASSERT_EQ(10, node->GetSpheres().Count());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(0.0f, node->GetSpheres()[i].strength);
  EXPECT_FLOAT_EQ(1.0f, node->GetClampCharacterSpeed());
  EXPECT_TRUE(node->WantsUpdate());
  ValueCell cell = 0;
  ASSERT_TRUE(node->GetType()->DispatchMessage(node, static_cast<uint32_t>(GetMessageId("GetMaxNumberOfSpheres(integer)")),
                                               &cell));
  EXPECT_EQ(30, GetCellInt(&cell));
  // A node enters the static list when it is made and leaves it when it is deleted, so a node left
  // over from another test would break this count.
  EXPECT_EQ(1, GrassCollisionNode::GetAll().Count());
  Delete(node);
  EXPECT_EQ(0, GrassCollisionNode::GetAll().Count());
}

TEST_F(GrassCollisionNodeTest, ACountOfZeroDoesNothing) {
  GrassCollisionNode* node = MakeGrass();
  node->SetNumberOfCollisionSpheres(0);
  node->SetDrawDebugSpheres(true);
  // A step of 1 s is longer than the drop interval and the node moves, so the count of zero alone
  // keeps the drop from happening.
  Frame(node, 1.0f, Vector(3, 0, 0));
  EXPECT_TRUE(Calls("/terrains/a.terrain").empty());
  EXPECT_EQ(0.0f, node->GetLastDropTime());
  // A negative count is taken as zero.
  node->SetNumberOfCollisionSpheres(-4);
  EXPECT_EQ(0, node->GetSpheres().Count());
}

TEST_F(GrassCollisionNodeTest, StandingStillDropsSpheresOfTheLowestStrength) {
  GrassCollisionNode* node = MakeGrass();
  // This does not count as a move: the node compares with the position of its own last update,
  // still the origin. The first frame therefore sees a squared move of 4 + 1 = 5 over 0.6 s, about
  // 8.3, which is clamped to 1.
  node->GetTransform().SetLocalPosition(Vector(2, 0, 1), TRANSFORM_POSITION);
  Frame(node, 0.6f, Vector(2, 0, 1));  // the first frame moves from the origin: speed clamped to 1
  Frame(node, 0.6f, Vector(2, 0, 1));
  ASSERT_EQ(2, node->GetNextIndex());
  const GrassCollisionNode::Sphere& still = node->GetSpheres()[1];
  EXPECT_EQ(0.0f, still.speedFactor);
  // A speed factor of 0 makes the fade value 0, and the curve starts at 0.01 there, so the sphere
  // is weak but not gone.
  EXPECT_FLOAT_EQ(0.01f, still.strength);
  // The stamp lies a hair before the clock's 1.2 s, so the sphere's age is already above zero in
  // the frame that drops it.
  EXPECT_FLOAT_EQ(1.2f - 0.00001f, still.dropTime);
  EXPECT_FLOAT_EQ(1.0f, node->GetSpheres()[0].speedFactor);
  // fade 0.25 x (lifetime 2 - age 0.6) x 1 = 0.35: row 44.
  EXPECT_FLOAT_EQ(0.50f, node->GetSpheres()[0].strength);
  EXPECT_EQ((std::vector<std::string>{"+2,0,1,1", "+2,0,1,1"}), Calls("/terrains/a.terrain"));
  EXPECT_EQ(2u, Held("/terrains/b.terrain"));
}

TEST_F(GrassCollisionNodeTest, SpeedIsTheSquaredMoveOverTheStepAndZeroWithoutTime) {
  GrassCollisionNode* node = MakeGrass();
  // The default clamp of 1 would hide the speed of 4 that is expected below.
  node->SetClampCharacterSpeed(5.0f);
  // A frame without time drops nothing but still records the position, so the next frame sees no
  // move.
  Frame(node, 0.0f, Vector(1, 0, 0));
  Frame(node, 1.0f, Vector(1, 0, 0));  // drops: the speed of this frame is 0
  EXPECT_EQ(0.0f, node->GetSpheres()[0].speedFactor);
  Frame(node, 1.0f, Vector(1, 0, 2));
  // The move is 2 along z: 2 x 2 / 1 s = 4, below the clamp of 5.
  EXPECT_FLOAT_EQ(4.0f, node->GetSpheres()[1].speedFactor);
  Frame(node, 0.0f, Vector(9, 0, 2));  // no time: no drop, no division
  EXPECT_EQ(2, node->GetNextIndex());
  // The jump of 8 was taken up by the frame without time; otherwise its 64 would be clamped to 5
  // here.
  Frame(node, 1.0f, Vector(9, 0, 2));
  EXPECT_EQ(0.0f, node->GetSpheres()[2].speedFactor);
}

TEST_F(GrassCollisionNodeTest, TheRingRemovesTheOldestWithTheKeyItWasAddedWith) {
  GrassCollisionNode* node = MakeGrass();
  node->SetNumberOfCollisionSpheres(2);
  // Three drops into two slots: the third returns to slot 0, so sphere 1 is removed before sphere
  // 3 is added, and the next index ends at 1.
  for (int i = 1; i <= 3; ++i) Frame(node, 1.0f, Vector(static_cast<float>(i), 0, 0));
  EXPECT_EQ((std::vector<std::string>{"+1,0,0,1", "+2,0,0,1", "-1,0,0,1", "+3,0,0,1"}),
            Calls("/terrains/a.terrain"));
  EXPECT_EQ(2u, Held("/terrains/a.terrain"));
  EXPECT_EQ(1, node->GetNextIndex());
  // Resizing takes the spheres out of the grass before it discards them.
  node->SetNumberOfCollisionSpheres(4);
  EXPECT_EQ(0u, Held("/terrains/a.terrain"));
  EXPECT_EQ(0u, Held("/terrains/b.terrain"));
  EXPECT_EQ(0, node->GetNextIndex());
  EXPECT_EQ(4, node->GetSpheres().Count());
}

TEST_F(GrassCollisionNodeTest, ASphereAtTheOriginIsNeverAnnounced) {
  GrassCollisionNode* node = MakeGrass();
  node->SetNumberOfCollisionSpheres(1);
  Frame(node, 1.0f, Vector(0, 0, 0));
  // The offset is stored as given but is small enough to count as the origin. Neither its add nor
  // its removal, when the next frame reuses the single slot, reaches the terrain.
  Frame(node, 1.0f, Vector(0, 0.005f, 0));
  EXPECT_EQ(0.005f, node->GetSpheres()[0].y);
  Frame(node, 1.0f, Vector(0, 0, 0));
  EXPECT_TRUE(Calls("/terrains/a.terrain").empty());
}

TEST_F(GrassCollisionNodeTest, ALaterDropTimeIsPulledBackToNow) {
  GrassCollisionNode* node = MakeGrass();
  Frame(node, 3.0f, Vector(1, 0, 0));
  EXPECT_FLOAT_EQ(3.0f, node->GetLastDropTime());
  // The last drop now lies 3 s ahead of the clock. Without the pull-back the node would drop
  // nothing until the clock had passed that time again.
  GetFrameClock().scaledTime = 0.0f;  // the game clock was reset
  Frame(node, 0.25f, Vector(1, 0, 0));
  EXPECT_FLOAT_EQ(0.25f, node->GetLastDropTime());
  // The pull-back itself drops no sphere; the interval simply starts again from 0.25 s.
  EXPECT_EQ(1, node->GetNextIndex());
  Frame(node, 0.3f, Vector(1, 0, 0));
  EXPECT_EQ(1, node->GetNextIndex());  // 0.3 s is within the interval
}

TEST_F(GrassCollisionNodeTest, MoreThanThirtySpheresFormTheWarningAndStillWork) {
  LogCapture log;
  GrassCollisionNode* a = MakeGrass();
  GrassCollisionNode* b = MakeGrass();
  GrassCollisionNode* c = MakeGrass();
  // Three nodes of ten spheres reach the limit of 30 exactly, which is still allowed. The first
  // resize to 11 makes it 31.
  EXPECT_TRUE(log.Warnings().empty());
  for (GrassCollisionNode* n : {a, b, c}) n->SetNumberOfCollisionSpheres(11);
  ASSERT_FALSE(log.Warnings().empty());
  EXPECT_EQ("GrassCollisionNodeResizeSpheresArray", log.Warnings().back().identifier);
  EXPECT_EQ("Maximum number of grass collision spheres exceeded", log.Warnings().back().text);
  Frame(c, 1.0f, Vector(4, 0, 0));
  EXPECT_EQ(11, c->GetSpheres().Count());
  EXPECT_EQ(1, c->GetNextIndex());
}

TEST_F(GrassCollisionNodeTest, DebugSpheresAreDrawnThroughTheImmediateModeDrawer) {
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  ASSERT_NE(nullptr, gfx);
  ImmediateModeRA::StaticInitialize();
  ImmediateModeRA* drawer = ImmediateModeRA::GetInstance();
  ASSERT_TRUE(gfx->BeginScene());
  GrassCollisionNode* node = MakeGrass();
  node->SetNumberOfCollisionSpheres(1);
  Frame(node, 1.0f, Vector(1, 0, 0));
  EXPECT_EQ(0, drawer->GetQueuedCount());
  EXPECT_EQ(0, drawer->GetLineBuffer()->GetUsedCount());
  // The sum has to be 2 + 51 = 53, wherever the lines went. The line buffer counts vertices, two
  // to a line, hence the division by 2.
  node->SetDrawDebugSpheres(true);
  Frame(node, 1.0f, Vector(1, 0, 0));
  // The state and matrix commands, then 3 x 17 circle lines (batched or
  // queued).
  EXPECT_EQ(2 + 3 * 17, drawer->GetQueuedCount() + drawer->GetLineBuffer()->GetUsedCount() / 2);
  ImmediateModeRA::StaticShutdown();
  gfx->EndScene();
  delete gfx;
}

}  // namespace
