#include "platform/physx/cloth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/platform/physx/physxtestscene.h"
#include "tests/support/physxclothgrid.h"

namespace {

const int kGrid = 8;
const float kSpacing = 0.25f;

class ClothLayerTest : public LayerSceneTest {
protected:
  void SetUp() override {
    MakeScene(nullptr, nullptr);
    mesh = MakeClothGridMesh(*sdk, kGrid, kSpacing);
    ASSERT_NE(mesh, nullptr);
  }
  // The grid hung at height y, turned upright (x across, z down to -y) when
  // upright, flat otherwise; positions written into `positions`.
  NxCloth* Cloth(float y, bool upright, uint32_t flags = NX_CLF_GRAVITY) {
    NxClothDesc desc;
    desc.clothMesh = mesh;
    desc.globalPose.t = NxVec3(0, y, 0);
    if (upright) {
      // z of the mesh becomes -y of the world.
      desc.globalPose.M.m[1][2] = -1.0f;
      desc.globalPose.M.m[2][2] = 0.0f;
      desc.globalPose.M.m[2][1] = 1.0f;
      desc.globalPose.M.m[1][1] = 0.0f;
    }
    desc.flags = flags;
    positions.assign(kGrid * kGrid * 3, 0.0f);
    desc.meshData.verticesPosBegin = positions.data();
    desc.meshData.verticesPosByteStride = 12;
    desc.meshData.maxVertices = kGrid * kGrid;
    desc.meshData.numVerticesPtr = &written;
    return scene->createCloth(desc);
  }
  float Y(int vertex) const { return positions[static_cast<size_t>(vertex) * 3 + 1]; }

  NxClothMesh* mesh = nullptr;
  std::vector<float> positions;
  uint32_t written = 0;
};

TEST_F(ClothLayerTest, DescriptionsAreCheckedAndTheRestPoseIsWrittenAtOnce) {
  NxClothDesc bad;
  EXPECT_FALSE(bad.isValid());
  bad.clothMesh = mesh;
  EXPECT_TRUE(bad.isValid());
  bad.density = 0.0f;
  EXPECT_FALSE(bad.isValid());
  bad.density = 1.0f;
  bad.meshData.verticesPosBegin = &written;
  bad.meshData.maxVertices = 3;
  EXPECT_FALSE(bad.isValid());
  EXPECT_EQ(nullptr, scene->createCloth(bad));

  NxCloth* cloth = Cloth(2.0f, true);
  ASSERT_NE(cloth, nullptr);
  EXPECT_EQ(1u, scene->getNbCloths());
  EXPECT_EQ(static_cast<uint32_t>(kGrid * kGrid), cloth->getNumberOfParticles());
  EXPECT_EQ(static_cast<uint32_t>(kGrid * kGrid), written);
  // Vertex r * n + c of the upright grid: (c, -r) x spacing below y 2.
  EXPECT_FLOAT_EQ(2.0f, Y(3));
  EXPECT_FLOAT_EQ(2.0f - 2 * kSpacing, Y(2 * kGrid + 5));
  EXPECT_FLOAT_EQ(5 * kSpacing, positions[(2 * kGrid + 5) * 3]);
  EXPECT_EQ(static_cast<uint32_t>(NX_CLF_GRAVITY), cloth->getFlags());
  scene->releaseCloth(*cloth);
  EXPECT_EQ(0u, scene->getNbCloths());
}

TEST_F(ClothLayerTest, AMeshIsNotReleasedWhileAClothUsesIt) {
  NxCloth* first = Cloth(2.0f, true);
  NxCloth* second = Cloth(4.0f, false);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(2u, mesh->getReferenceCount());
  EXPECT_FALSE(sdk->releaseClothMesh(*mesh));
  EXPECT_EQ(1u, sdk->getNbClothMeshes());
  scene->releaseCloth(*first);
  EXPECT_EQ(1u, mesh->getReferenceCount());
  EXPECT_FALSE(sdk->releaseClothMesh(*mesh));
  scene->releaseCloth(*second);
  EXPECT_EQ(0u, mesh->getReferenceCount());
  EXPECT_TRUE(sdk->releaseClothMesh(*mesh));
  EXPECT_EQ(0u, sdk->getNbClothMeshes());
  mesh = nullptr;
}

TEST_F(ClothLayerTest, PinnedVerticesStayWhileFreeOnesFall) {
  NxCloth* cloth = Cloth(2.0f, true, NX_CLF_GRAVITY | NX_CLF_BENDING | NX_CLF_DAMPING);
  ASSERT_NE(cloth, nullptr);
  cloth->setDampingCoefficient(0.02f);
  for (int c = 0; c < kGrid; ++c) {
    cloth->attachVertexToGlobalPosition(static_cast<uint32_t>(c), NxVec3(c * kSpacing, 2.0f, 0));
  }
  EXPECT_EQ(1, cloth->getVertexAttachmentStatus(0));
  EXPECT_EQ(0, cloth->getVertexAttachmentStatus(kGrid));
  cloth->setVelocities(std::vector<float>(kGrid * kGrid * 3, 0.0f).data());
  // A push sideways so the hanging cloth moves, not only stretches.
  cloth->addForceAtVertex(NxVec3(0, 0, 5), kGrid * kGrid - 1, NX_IMPULSE);
  Run(90);
  for (int c = 0; c < kGrid; ++c) EXPECT_FLOAT_EQ(2.0f, Y(c)) << c;
  // The bottom row hangs about the cloth's height below the top: simulated,
  // not copied from the rest pose (which already had it there), so check it
  // moved sideways from the push.
  const int last = kGrid * kGrid - 1;
  EXPECT_LT(Y(last), 2.0f - (kGrid - 1) * kSpacing * 0.8f);
  EXPECT_GT(Y(last), 2.0f - (kGrid - 1) * kSpacing * 1.5f);
  EXPECT_GT(std::fabs(positions[last * 3 + 2]), 0.01f);

  // Freed, the top row falls too.
  for (int c = 0; c < kGrid; ++c) cloth->freeVertex(static_cast<uint32_t>(c));
  EXPECT_EQ(0, cloth->getVertexAttachmentStatus(0));
  Run(30);
  EXPECT_LT(Y(0), 1.5f);
}

// Link rest lengths are the mesh's: pins placed away from the rest mesh
// before the first step, a flag change and a freed vertex (each a mass
// change, which Bullet would answer by taking the current lengths as rest
// lengths) leave the cloth to pull itself back to its own size.
TEST_F(ClothLayerTest, RestLengthsStayThoseOfTheMesh) {
  NxCloth* cloth = Cloth(2.0f, true, NX_CLF_GRAVITY);
  ASSERT_NE(cloth, nullptr);
  // The top row pinned a metre above where it stands.
  for (int c = 0; c < kGrid; ++c) {
    cloth->attachVertexToGlobalPosition(static_cast<uint32_t>(c), NxVec3(c * kSpacing, 3.0f, 0));
  }
  cloth->setFlags(NX_CLF_GRAVITY | NX_CLF_DAMPING);
  cloth->setDampingCoefficient(0.5f);
  cloth->freeVertex(kGrid * kGrid - 1);
  Run(120);
  // The second row hangs a spacing under the top, not where it was made.
  for (int c = 0; c < kGrid; ++c) EXPECT_NEAR(3.0f - kSpacing, Y(kGrid + c), 0.05f) << c;
  const int last = kGrid * kGrid - 1;
  EXPECT_NEAR(3.0f - (kGrid - 1) * kSpacing, Y(last), 0.2f);
}

TEST_F(ClothLayerTest, GravityFlagAndAccelerationsDriveTheCloth) {
  NxCloth* still = Cloth(5.0f, false, 0);
  std::vector<float> stillPositions = positions;
  uint32_t stillCount = 0;
  // The flat cloth without gravity stays; with an external acceleration up
  // it rises.
  ASSERT_NE(still, nullptr);
  (void)stillCount;
  Run(30);
  EXPECT_NEAR(5.0f, Y(10), 1e-4f);
  still->setExternalAcceleration(NxVec3(0, 4.0f, 0));
  EXPECT_FLOAT_EQ(4.0f, still->getExternalAcceleration().y);
  Run(30);
  EXPECT_GT(Y(10), 5.5f);
  // Gravity back on and the acceleration off: it falls.
  still->setExternalAcceleration(NxVec3(0, 0, 0));
  still->setFlags(still->getFlags() | NX_CLF_GRAVITY);
  std::vector<float> velocities(kGrid * kGrid * 3, 0.0f);
  still->setVelocities(velocities.data());
  const float before = Y(10);
  Run(30);
  EXPECT_LT(Y(10), before - 1.0f);
  still->getVelocities(velocities.data());
  EXPECT_LT(velocities[10 * 3 + 1], -3.0f);
}

TEST_F(ClothLayerTest, PositionsRaysAndShapeAttachments) {
  NxCloth* cloth = Cloth(3.0f, false, 0);
  ASSERT_NE(cloth, nullptr);
  // Moved as a whole by setPositions.
  std::vector<float> moved(kGrid * kGrid * 3);
  cloth->getPositions(moved.data());
  for (size_t i = 1; i < moved.size(); i += 3) moved[i] = 1.0f;
  cloth->setPositions(moved.data());
  Run(1);
  EXPECT_NEAR(1.0f, Y(20), 1e-4f);

  // A ray straight down through the cloth hits near vertex (2, 3).
  NxRay ray;
  ray.orig = NxVec3(3 * kSpacing + 0.02f, 5.0f, 2 * kSpacing + 0.03f);
  ray.dir = NxVec3(0, -1, 0);
  NxVec3 hit;
  uint32_t vertex = 99;
  ASSERT_TRUE(cloth->raycast(ray, hit, vertex));
  EXPECT_NEAR(1.0f, hit.y, 1e-3f);
  EXPECT_EQ(static_cast<uint32_t>(2 * kGrid + 3), vertex);
  ray.orig = NxVec3(-5, 5, -5);
  EXPECT_FALSE(cloth->raycast(ray, hit, vertex));

  // Hung from a kinematic box: a one-way attachment follows the box.
  NxActor* box = Box(NxVec3(0, 1.0f, 0), NxVec3(0.1f, 0.1f, 0.1f), 1);
  ASSERT_NE(box, nullptr);
  cloth->attachVertexToShape(0, box->getShapes()[0], NxVec3(0, 0, 0), 0);
  EXPECT_EQ(2, cloth->getVertexAttachmentStatus(0));
  cloth->setFlags(NX_CLF_GRAVITY);
  // Lifted a metre over ten steps (a teleport would fling the cloth).
  for (int i = 1; i <= 10; ++i) {
    box->moveGlobalPose(PoseAt(0, 1.0f + 0.1f * static_cast<float>(i), 0));
    Run(1);
  }
  Run(20);
  EXPECT_NEAR(2.0f, Y(0), 0.05f);
  EXPECT_LT(Y(kGrid * kGrid - 1), 1.0f);
  // Releasing the box drops the attachment.
  scene->releaseActor(*box);
  EXPECT_EQ(0, cloth->getVertexAttachmentStatus(0));
  Run(5);
}

TEST_F(ClothLayerTest, OperationsWhileSimulatingAreRefused) {
  NxCloth* cloth = Cloth(2.0f, false);
  ASSERT_NE(cloth, nullptr);
  scene->simulate(kTestStep);
  EXPECT_EQ(nullptr, Cloth(4.0f, false));
  scene->releaseCloth(*cloth);
  ASSERT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
  EXPECT_EQ(1u, scene->getNbCloths());
}

}  // namespace

namespace {

// A light box hung from the bottom corner of a cloth pinned along its top:
// two-way, the cloth holds the box up; one-way, the box falls freely and
// drags the vertex along.
TEST_F(ClothLayerTest, TwoWayAttachmentsCarryTheirBodyAndOneWayOnesFollowIt) {
  const int corner = kGrid * kGrid - 1;
  float heights[2] = {0, 0};
  for (int twoWay = 0; twoWay < 2; ++twoWay) {
    NxCloth* cloth = Cloth(4.0f, true, NX_CLF_GRAVITY);
    ASSERT_NE(cloth, nullptr);
    for (int c = 0; c < kGrid; ++c) {
      cloth->attachVertexToGlobalPosition(static_cast<uint32_t>(c), NxVec3(c * kSpacing, 4.0f, 0));
    }
    const float cornerY = Y(corner);
    NxActor* box = Box(NxVec3((kGrid - 1) * kSpacing, cornerY, 0), NxVec3(0.05f, 0.05f, 0.05f), 2);
    ASSERT_NE(box, nullptr);
    cloth->setFlags(NX_CLF_GRAVITY | NX_CLF_DISABLE_COLLISION);
    cloth->attachVertexToShape(corner, box->getShapes()[0], NxVec3(0, 0, 0),
                               twoWay ? NX_CLOTH_ATTACHMENT_TWOWAY : 0);
    Run(60);
    heights[twoWay] = box->getGlobalPosition().y;
    if (!twoWay) {
      EXPECT_NEAR(box->getGlobalPosition().y, Y(corner), 0.02f);
    }
    scene->releaseCloth(*cloth);
    scene->releaseActor(*box);
  }
  const float start = 4.0f - (kGrid - 1) * kSpacing;
  EXPECT_LT(heights[0], start - 3.0f);  // about g / 2 in one second
  EXPECT_GT(heights[1], start - 1.0f);
}

}  // namespace
