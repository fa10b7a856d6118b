/*
 * Drives capsule controllers through small scenes of boxes and ramps and checks where they stop,
 * climb or pass through. The fixture lays a ground box with its top at y = 0, Make stands a
 * controller on it, and Walk pushes that controller along +X with a slight downward pull. Contacts
 * come back through one shared recorder, which the tests read once the walk is over. Positions are
 * read straight after the moves, with no simulation step in between.
 */
#include "platform/physx/controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/platform/physx/physxtestscene.h"

namespace {

// Keeps a copy of each reported contact for the test to inspect after its moves. Nothing clears
// the lists, but gtest builds a new fixture per test, so they start empty.
class RecordingHits : public NxUserControllerHitReport {
public:
  NxControllerAction onShapeHit(const NxControllerShapeHit& hit) override {
    hits.push_back(hit);
    return NX_ACTION_PUSH;
  }
  NxControllerAction onControllerHit(const NxControllersHit& hit) override {
    controllerHits.push_back(hit);
    return NX_ACTION_PUSH;
  }
  std::vector<NxControllerShapeHit> hits;
  std::vector<NxControllersHit> controllerHits;
};

const float kRadius = 0.3f;
const float kHeight = 1.0f;
// Centre height of a capsule standing on y = 0 with its skin.
const float kStanding = kRadius + kHeight * 0.5f + 0.025f;

class ControllerTest : public LayerSceneTest {
protected:
  void SetUp() override {
    MakeScene(nullptr, nullptr);
    ground = Box(NxVec3(0, -0.5f, 0), NxVec3(50, 0.5f, 50), 0);
  }
  void TearDown() override {
    // Controllers were given a pointer to hits and were created in the scene, so they go before
    // the base class tears down and before the fixture's members are destroyed.
    manager.purgeControllers();
    LayerSceneTest::TearDown();
  }
  NxController* Make(float stepOffset = 0.5f, float slopeDegrees = 45.0f, double x = 0) {
    NxCapsuleControllerDesc desc;
    // The centre starts at 0.3 + 0.5 + 0.025 = 0.825, so the capsule's bottom is one skin width
    // above the ground from the first move.
    desc.position = NxExtendedVec3(x, kStanding, 0);
    desc.radius = kRadius;
    desc.height = kHeight;
    desc.skinWidth = 0.025f;
    desc.stepOffset = stepOffset;
    // The limit is a cosine, not an angle: 45 degrees gives about 0.707. A 30 degree ramp has a
    // normal with y 0.866 and a 60 degree one 0.5, on either side of it.
    desc.slopeLimit = std::cos(slopeDegrees * 0.017453292f);
    desc.callback = &hits;
    desc.interactionFlag = NXIF_INTERACTION_USE_FILTER;
    return manager.createController(scene, desc);
  }
  // A ramp rising along +X from x = 2 at the angle.
  NxActor* Ramp(float degrees) {
    const float a = degrees * 0.017453292f, c = std::cos(a), s = std::sin(a);
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(10, 0.5f, 10);
    box.groupsMask = {1, 0, 0, 0};
    NxActorDesc desc;
    desc.shapes.push_back(&box);
    desc.globalPose.M.m[0][0] = c;
    desc.globalPose.M.m[0][1] = -s;
    desc.globalPose.M.m[1][0] = s;
    desc.globalPose.M.m[1][1] = c;
    // Puts the lower end of the top face at (2, 0) for any angle: that edge is (-10, 0.5) in the
    // box, which rotates to (-10c - 0.5s, -10s + 0.5c), and adding this translation leaves (2, 0).
    // The ramp therefore meets the ground without a lip.
    desc.globalPose.t = NxVec3(2 + 10 * c + 0.5f * s, 10 * s - 0.5f * c, 0);
    return scene->createActor(desc);
  }
  void Walk(NxController* controller, int moves, float minDist = 0.0001f) {
    uint32_t flags = 0;
    // An unhindered move gains 0.1, so 40 moves cover 4 units; tests pick their counts to ask for
    // more than the obstacle allows. The downward part keeps the capsule on the ground.
    for (int i = 0; i < moves; ++i) controller->move(NxVec3(0.1f, -0.05f, 0), 0xFFFFFFFF, minDist, flags);
  }

  NxControllerManager manager;
  RecordingHits hits;
  NxActor* ground = nullptr;
};

TEST_F(ControllerTest, AWallStopsTheControllerAndItsShapeIsReported) {
  NxActor* wall = Box(NxVec3(3, 2, 0), NxVec3(0.5f, 2, 5), 0);
  NxController* controller = Make();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(manager.getNbControllers(), 1u);
  Walk(controller, 40);
  // The wall's near face is at 3 - 0.5 = 2.5, so the centre stops at 2.5 - 0.3 - 0.025 = 2.175,
  // although the walk asks for 4.
  EXPECT_NEAR(controller->getPosition().x, 2.5 - kRadius - 0.025, 0.03);
  EXPECT_NEAR(controller->getPosition().y, kStanding, 0.03);
  bool wallHit = false;
  for (const NxControllerShapeHit& hit : hits.hits) {
    // Ground contacts land in the same list, so only those with the wall's shape are checked.
    if (hit.shape != wall->getShapes()[0]) continue;
    wallHit = true;
    EXPECT_EQ(hit.controller, controller);
    EXPECT_NEAR(hit.worldNormal.x, -1.0f, 1e-2f);
    EXPECT_NEAR(hit.dir.x, 1.0f, 1e-3f);
    EXPECT_NEAR(hit.worldPos.x, 2.5, 0.01);
  }
  EXPECT_TRUE(wallHit);
  // The controller's kinematic actor follows it.
  EXPECT_NEAR(controller->getActor()->getGlobalPosition().x, controller->getPosition().x, 1e-4);
  EXPECT_TRUE(controller->getActor()->readBodyFlag(NX_BF_KINEMATIC));
}

// A trigger volume in the way is walked through and never reported; the
// wall behind it still stops the controller.
TEST_F(ControllerTest, TriggerVolumesNeitherStopNorTouchTheController) {
  NxBoxShapeDesc volume;
  volume.dimensions = NxVec3(0.5f, 2, 5);
  volume.groupsMask = {1, 0, 0, 0};
  volume.shapeFlags = NX_TRIGGER_ENABLE;
  NxActorDesc desc;
  desc.shapes.push_back(&volume);
  desc.globalPose = PoseAt(1.5f, 2, 0);
  NxActor* trigger = scene->createActor(desc);
  ASSERT_NE(trigger, nullptr);
  NxActor* wall = Box(NxVec3(4, 2, 0), NxVec3(0.5f, 2, 5), 0);
  NxController* controller = Make();
  Walk(controller, 60);
  // The trigger spans x from 1 to 2 and the wall starts at 3.5. Ending at 3.175 shows that the
  // controller crossed the whole volume.
  EXPECT_NEAR(controller->getPosition().x, 3.5 - kRadius - 0.025, 0.03);
  bool wallHit = false;
  for (const NxControllerShapeHit& hit : hits.hits) {
    EXPECT_NE(hit.shape, trigger->getShapes()[0]);
    wallHit = wallHit || hit.shape == wall->getShapes()[0];
  }
  EXPECT_TRUE(wallHit);
}

TEST_F(ControllerTest, AnotherControllerStopsTheWalkerAndIsReportedAsAControllerHit) {
  NxController* walker = Make();
  NxController* standing = Make(0.5f, 45.0f, 3.0);
  ASSERT_NE(standing, nullptr);
  Walk(walker, 40);
  // Two radii of 0.3 keep the centres at least 0.6 apart, so the walker must stay short of 2.4;
  // the 0.01 is tolerance.
  EXPECT_LT(walker->getPosition().x, 3.0 - 2 * kRadius + 0.01);
  ASSERT_FALSE(hits.controllerHits.empty());
  for (const NxControllersHit& hit : hits.controllerHits) {
    EXPECT_EQ(hit.controller, walker);
    EXPECT_EQ(hit.other, standing);
  }
  // The other capsule is never reported as a plain shape; the ground is.
  for (const NxControllerShapeHit& hit : hits.hits) EXPECT_EQ(hit.shape, ground->getShapes()[0]);
  EXPECT_FALSE(hits.hits.empty());
}

TEST_F(ControllerTest, StepsUpToTheStepOffsetAreClimbed) {
  struct Case {
    float step;
    bool climbs;
  };
  for (const Case& c : {Case{0.3f, true}, Case{0.7f, false}}) {
    // The step's front face is at x = 2 and its top at c.step. With an offset of 0.5, the 0.3 step
    // is climbed and the 0.7 one acts as a wall.
    NxActor* step = Box(NxVec3(5, c.step * 0.5f, 0), NxVec3(3, c.step * 0.5f, 5), 0);
    NxController* controller = Make(0.5f);
    Walk(controller, 50);
    if (c.climbs) {
      EXPECT_GT(controller->getPosition().x, 3.0) << c.step;
      EXPECT_NEAR(controller->getPosition().y, kStanding + c.step, 0.03) << c.step;
    } else {
      EXPECT_LT(controller->getPosition().x, 2.0) << c.step;
      EXPECT_NEAR(controller->getPosition().y, kStanding, 0.03) << c.step;
    }
    // Both go before the next case, or its walker would also meet the old step.
    manager.releaseController(*controller);
    scene->releaseActor(*step);
  }
}

TEST_F(ControllerTest, SlopesBelowTheLimitAreWalkedUpAndSteeperOnesNot) {
  struct Case {
    float degrees;
    bool climbs;
  };
  for (const Case& c : {Case{30.0f, true}, Case{60.0f, false}}) {
    NxActor* ramp = Ramp(c.degrees);
    NxController* controller = Make(0.5f, 45.0f);
    Walk(controller, 60);
    const double x = controller->getPosition().x;
    const double y = controller->getPosition().y;
    if (c.climbs) {
      EXPECT_GT(x, 4.0) << c.degrees;
      EXPECT_GT(y, kStanding + 1.0) << c.degrees;
    } else {
      EXPECT_LT(x, 2.5) << c.degrees;
      EXPECT_LT(y, kStanding + 0.5) << c.degrees;
    }
    manager.releaseController(*controller);
    scene->releaseActor(*ramp);
  }
}

TEST_F(ControllerTest, TeleportsSetThePositionAndTheStepOffsetCanChange) {
  NxController* controller = Make(0.5f);
  EXPECT_TRUE(controller->setPosition(NxExtendedVec3(10.5, 3.25, -2)));
  EXPECT_DOUBLE_EQ(controller->getPosition().x, 10.5);
  EXPECT_NEAR(controller->getActor()->getGlobalPosition().y, 3.25f, 1e-5f);
  // Falling onto the ground stops at the skin width above it.
  uint32_t flags = 0;
  // One long move, not many short ones: it asks for 10 down from 3.25 and must be cut off at
  // 0.825.
  controller->move(NxVec3(0, -10, 0), 0xFFFFFFFF, 0.0001f, flags);
  EXPECT_TRUE(flags & NXCC_COLLISION_DOWN);
  EXPECT_NEAR(controller->getPosition().y, kStanding, 0.01);
  controller->setStepOffset(0.8f);
  // The top is at 0.7, above the old offset of 0.5 and below the new 0.8, so only the changed
  // offset lets it be climbed. Twenty moves lead from x = 10.5 to 12.5, the middle of the box.
  NxActor* step = Box(NxVec3(12.5f, 0.35f, -2), NxVec3(1, 0.35f, 1), 0);
  (void)step;
  for (int i = 0; i < 20; ++i) controller->move(NxVec3(0.1f, -0.05f, 0), 0xFFFFFFFF, 0.0001f, flags);
  EXPECT_NEAR(controller->getPosition().y, kStanding + 0.7f, 0.03);
  controller->reportSceneChanged();
  EXPECT_EQ(controller->GetSceneChangeReportCount(), 1);
}

TEST_F(ControllerTest, GroupsAndMasksChooseWhatStopsTheController) {
  Box(NxVec3(3, 2, 0), NxVec3(0.5f, 2, 5), 0, 4, {2, 0, 0, 0});
  NxController* controller = Make();
  uint32_t flags = 0;
  const NxGroupsMask missing = {1, 0, 0xFFFFFFFFu, 0};
  // The ground (word 0 bit 1) still carries it; the wall (bit 2) is not seen.
  for (int i = 0; i < 40; ++i) controller->move(NxVec3(0.1f, -0.05f, 0), 0xFFFFFFFF, 0.0001f, flags, 1.0f, &missing);
  // The wall fills x from 2.5 to 3.5, so a centre beyond 3.5 has gone right through it.
  EXPECT_GT(controller->getPosition().x, 3.5);
  EXPECT_NEAR(controller->getPosition().y, kStanding, 0.03);
  // Back in front of the wall, so that the second walk has to pass it again, this time with no
  // mask given.
  controller->setPosition(NxExtendedVec3(0, kStanding, 0));
  // Group 4 not active: not seen either.
  for (int i = 0; i < 40; ++i) controller->move(NxVec3(0.1f, -0.05f, 0), ~(1u << 4), 0.0001f, flags);
  EXPECT_GT(controller->getPosition().x, 3.5);
  EXPECT_EQ(manager.createController(scene, NxCapsuleControllerDesc()), nullptr);
}

}  // namespace
