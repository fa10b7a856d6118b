// A body's simulation and its contact reports do not depend on bodies it
// never meets: a box dropped on a ground moves and reports bit for bit the
// same whether the scene also holds a far static box or far boxes resting
// on a floor of their own, made before the ground, between ground and box,
// or after the box.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/platform/physx/physxtestscene.h"

namespace {

struct StartRecord {
  int step;
  NxVec3 normalForce;
  std::vector<NxVec3> points;
  std::vector<float> separations;
};

class StartRecorder : public NxUserContactReport {
public:
  void onContactNotify(NxContactPair& pair, uint32_t events) override {
    if (!(events & NX_NOTIFY_ON_START_TOUCH) || (pair.actors[0] != box && pair.actors[1] != box)) return;
    StartRecord record{step, pair.sumNormalForce, {}, {}};
    NxContactStreamIterator it(pair.stream);
    while (it.goNextPair()) {
      while (it.goNextPatch()) {
        while (it.goNextPoint()) {
          record.points.push_back(it.getPoint());
          record.separations.push_back(it.getSeparation());
        }
      }
    }
    list.push_back(record);
  }
  NxActor* box = nullptr;
  int step = 0;
  std::vector<StartRecord> list;
};

enum Place { kNowhere, kFirst, kAfterGround, kLast };

struct Drop {
  bool tilted;       // lands on an edge, bounces and lands again
  bool bounded;      // the sweep-and-prune broadphase of a bounded scene
  bool restingFar;   // the far bodies are boxes resting on their own floor
  Place place;
};

struct DropTrace {
  std::vector<NxMat34> poses;
  std::vector<NxVec3> velocities;
  std::vector<StartRecord> starts;
};

bool SameBits(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

class IsolationTest : public LayerSceneTest {
protected:
  void SetUp() override { sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator, &output); }

  NxActor* MakeBox(NxScene& into, NxVec3 at, NxVec3 half, bool dynamic, bool tilted = false) {
    NxBoxShapeDesc shape;
    shape.dimensions = half;
    shape.groupsMask = {1, 0, 0, 0};
    NxBodyDesc body;
    NxActorDesc desc;
    desc.shapes.push_back(&shape);
    desc.body = dynamic ? &body : nullptr;
    desc.globalPose = PoseAt(at.x, at.y, at.z);
    if (tilted) {
      // 30 degrees about x.
      desc.globalPose.M.m[1][1] = 0.8660254f;
      desc.globalPose.M.m[1][2] = -0.5f;
      desc.globalPose.M.m[2][1] = 0.5f;
      desc.globalPose.M.m[2][2] = 0.8660254f;
    }
    desc.density = 1.0f;
    return into.createActor(desc);
  }

  void MakeFarBodies(NxScene& into, const Drop& drop) {
    if (!drop.restingFar) {
      MakeBox(into, NxVec3(40, 2, 40), NxVec3(1, 1, 1), false);
      return;
    }
    MakeBox(into, NxVec3(-40, -0.5f, 40), NxVec3(4, 0.5f, 4), false);
    for (int i = 0; i < 3; ++i) MakeBox(into, NxVec3(-42.0f + 2.0f * i, 0.49f, 40), NxVec3(0.5f, 0.5f, 0.5f), true);
  }

  // A scene under gravity reporting every touch and its forces to the
  // report, in the bounded broad phase or not.
  NxScene* MakeWorld(NxUserContactReport* report, bool bounded) {
    NxSceneDesc desc;
    desc.gravity = NxVec3(0, -9.82f, 0);
    desc.maxTimestep = kTestStep;
    desc.userContactReport = report;
    NxBounds3 bounds{NxVec3(-64, -16, -64), NxVec3(64, 48, 64)};
    if (bounded) desc.maxBounds = &bounds;
    NxScene* world = sdk->createScene(desc);
    EXPECT_NE(world, nullptr);
    if (world) world->setActorGroupPairFlags(0, 0, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_FORCES);
    return world;
  }

  DropTrace Run(const Drop& drop) {
    StartRecorder report;
    NxScene* world = MakeWorld(&report, drop.bounded);
    if (!world) return DropTrace();
    if (drop.place == kFirst) MakeFarBodies(*world, drop);
    MakeBox(*world, NxVec3(0, -0.5f, 0), NxVec3(10, 0.5f, 10), false);
    if (drop.place == kAfterGround) MakeFarBodies(*world, drop);
    report.box = MakeBox(*world, NxVec3(0, 4, 0), NxVec3(0.5f, 0.5f, 0.5f), true, drop.tilted);
    if (drop.place == kLast) MakeFarBodies(*world, drop);
    DropTrace trace;
    for (int i = 0; i < 150; ++i) {
      report.step = i;
      world->simulate(kTestStep);
      EXPECT_TRUE(world->fetchResults(NX_RIGID_BODY_FINISHED, true));
      trace.poses.push_back(report.box->getGlobalPose());
      trace.velocities.push_back(report.box->getLinearVelocity());
    }
    trace.starts = report.list;
    sdk->releaseScene(*world);
    return trace;
  }
};

TEST_F(IsolationTest, FarBodiesChangeNeitherTheDroppedBoxsPathNorItsReports) {
  for (bool tilted : {false, true}) {
    for (bool bounded : {false, true}) {
      const DropTrace alone = Run({tilted, bounded, false, kNowhere});
      // The drop itself: it lands (twice when tilted) and comes to rest.
      ASSERT_EQ(alone.starts.size(), tilted ? 2u : 1u);
      EXPECT_NEAR(alone.poses.back().t.y, 0.5f, 0.01f);
      for (bool restingFar : {false, true}) {
        for (Place place : {kFirst, kAfterGround, kLast}) {
          SCOPED_TRACE(::testing::Message() << "tilted " << tilted << ", bounded " << bounded << ", resting far "
                                            << restingFar << ", place " << place);
          const DropTrace with = Run({tilted, bounded, restingFar, place});
          ASSERT_EQ(with.poses.size(), alone.poses.size());
          for (size_t i = 0; i < alone.poses.size(); ++i) {
            ASSERT_TRUE(SameBits(&with.poses[i], &alone.poses[i], sizeof(NxMat34))) << "step " << i;
            ASSERT_TRUE(SameBits(&with.velocities[i], &alone.velocities[i], sizeof(NxVec3))) << "step " << i;
          }
          ASSERT_EQ(with.starts.size(), alone.starts.size());
          for (size_t k = 0; k < alone.starts.size(); ++k) {
            const StartRecord& a = alone.starts[k];
            const StartRecord& b = with.starts[k];
            EXPECT_EQ(b.step, a.step);
            EXPECT_TRUE(SameBits(&b.normalForce, &a.normalForce, sizeof(NxVec3)));
            ASSERT_EQ(b.points.size(), a.points.size());
            for (size_t p = 0; p < a.points.size(); ++p) {
              EXPECT_TRUE(SameBits(&b.points[p], &a.points[p], sizeof(NxVec3))) << "point " << p;
              EXPECT_TRUE(SameBits(&b.separations[p], &a.separations[p], sizeof(float))) << "point " << p;
            }
          }
        }
      }
    }
  }
}

// A box landing on two supports whose tops lie 2 cm apart (a floor slab on
// a wider ground) shares its landing impulse between the two pairs. The share
// each pair reports stays the same bit for bit whatever number of boxes fall
// onto the ground far away at the same time.
class SharedLanding : public NxUserContactReport {
public:
  void onContactNotify(NxContactPair& pair, uint32_t events) override {
    if (!(events & NX_NOTIFY_ON_START_TOUCH) || (pair.actors[0] != box && pair.actors[1] != box)) return;
    NxActor* other = pair.actors[0] == box ? pair.actors[1] : pair.actors[0];
    if (other == slab && !slabSeen) {
      slabSeen = true;
      slabForce = pair.sumNormalForce;
    }
    if (other == ground && !groundSeen) {
      groundSeen = true;
      groundForce = pair.sumNormalForce;
    }
  }
  NxActor* box = nullptr;
  NxActor* slab = nullptr;
  NxActor* ground = nullptr;
  bool slabSeen = false, groundSeen = false;
  NxVec3 slabForce, groundForce;
};

TEST_F(IsolationTest, FarFallingBoxesLeaveTheShareOfALandingBetweenTwoSupports) {
  auto land = [this](int fallers) {
    SharedLanding report;
    NxScene* world = MakeWorld(&report, true);
    if (!world) return report;
    report.slab = MakeBox(*world, NxVec3(0, -0.5f, 0), NxVec3(10, 0.5f, 10), false);
    report.ground = MakeBox(*world, NxVec3(0, -0.48f, 0), NxVec3(30, 0.5f, 30), false);
    report.box = MakeBox(*world, NxVec3(-8, 3, -6), NxVec3(0.25f, 0.25f, 0.25f), true);
    for (int i = 0; i < fallers; ++i) {
      MakeBox(*world, NxVec3(15.0f + 1.5f * (i % 6), 0.6f + 0.3f * i, -10.0f + 1.5f * (i / 6)), NxVec3(0.5f, 0.5f, 0.5f),
              true);
    }
    for (int i = 0; i < 90; ++i) {
      world->simulate(kTestStep);
      EXPECT_TRUE(world->fetchResults(NX_RIGID_BODY_FINISHED, true));
    }
    sdk->releaseScene(*world);
    return report;
  };
  const SharedLanding alone = land(0);
  ASSERT_TRUE(alone.slabSeen);
  ASSERT_TRUE(alone.groundSeen);
  // Both pairs carry the landing, upwards on the box (second) being negative.
  EXPECT_LT(alone.slabForce.y + alone.groundForce.y, 0.0f);
  for (int fallers = 1; fallers < 16; ++fallers) {
    SCOPED_TRACE(::testing::Message() << fallers << " far boxes falling");
    const SharedLanding with = land(fallers);
    ASSERT_TRUE(with.slabSeen && with.groundSeen);
    EXPECT_TRUE(SameBits(&with.slabForce, &alone.slabForce, sizeof(NxVec3)))
        << with.slabForce.y << " on the slab, " << alone.slabForce.y << " alone";
    EXPECT_TRUE(SameBits(&with.groundForce, &alone.groundForce, sizeof(NxVec3)))
        << with.groundForce.y << " on the ground, " << alone.groundForce.y << " alone";
  }
}

}  // namespace
