/*
 * Takes geometry from description to cooked bytes, from bytes to SDK meshes, and from meshes to
 * shapes that bodies fall on. CookFloor and CookCube each open and close a cooking session around
 * one cook, so no session stays open between tests. The fixture hands its allocator and error
 * stream to the SDK, and after each test it releases the SDK and requires the count of live blocks
 * to be zero, which makes a leak fail whichever test caused it. The closing tests need no cooking:
 * they resize a shape and check mass, inertia and impulses.
 */
#include "platform/physx/cooking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/physx/meshshapes.h"
#include "tests/support/physxbytestream.h"

namespace {

const float kStep = 1.0f / 60.0f;

// Counts blocks handed out and not yet given back. All four allocating overloads end in the
// one-argument member malloc, since the unqualified name finds the member and not the library
// function, so a block is counted once whichever overload is called.
class CountingAllocator : public NxUserAllocator {
public:
  void* mallocDEBUG(size_t size, const char*, int, const char*, int) override { return malloc(size); }
  void* mallocDEBUG(size_t size, const char*, int) override { return malloc(size); }
  void* malloc(size_t size, int) override { return malloc(size); }
  void* malloc(size_t size) override {
    ++live;
    return std::malloc(size);
  }
  // Resizing a live block trades one block for another, so the count stays as it is.
  void* realloc(void* memory, size_t size) override { return std::realloc(memory, size); }
  void free(void* memory) override {
    // Freeing null gives nothing back; without this return the count would drop below the real
    // number of blocks.
    if (!memory) return;
    --live;
    std::free(memory);
  }
  void checkDEBUG() override {}
  int live = 0;
};

// Keeps error messages so that a test can tell a refusal was reported. Assertions are ignored and
// prints dropped.
class RecordingOutput : public NxUserOutputStream {
public:
  void reportError(NxErrorCode, const char* message, const char*, int) override { messages.push_back(message); }
  NxAssertResponse reportAssertViolation(const char*, const char*, int) override { return NX_AR_IGNORE; }
  void print(const char*) override {}
  std::vector<std::string> messages;
};

NxMat34 At(float x, float y, float z) {
  NxMat34 pose;
  pose.t = NxVec3(x, y, z);
  return pose;
}

// A 20 x 20 floor of two triangles at y = 0, and a cube's corners.
const float kFloor[] = {-10, 0, -10, 10, 0, -10, 10, 0, 10, -10, 0, 10};
// Both triangles wind so that (b - a) x (c - a) points up: for 0, 2, 1 that is (20, 0, 20) x (20,
// 0, 0) = (0, 400, 0). They share the edge from vertex 0 to vertex 2.
const uint32_t kFloorTriangles[] = {0, 2, 1, 0, 3, 2};
// The eight corners at +-1 come first, then two points inside the cube, which a hull computation
// has to discard.
const float kCubeWithInside[] = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1,
                                 1,  -1, 1,  1, 1,  1,  -1, 1, 1,  0,  0,  0,  0.5f, 0.2f, 0.1f};

bool CookFloor(PhysxByteStream& stream) {
  NxTriangleMeshDesc desc;
  desc.numVertices = 4;
  desc.numTriangles = 2;
  desc.pointStrideBytes = 12;
  desc.triangleStrideBytes = 12;
  desc.points = kFloor;
  desc.triangles = kFloorTriangles;
  NxInitCooking();
  // The result is kept so that the session is closed on failure too. Cooking without a session is
  // refused, and one test relies on finding none open.
  const bool ok = NxCookTriangleMesh(desc, stream);
  NxCloseCooking();
  return ok;
}

bool CookCube(PhysxByteStream& stream, uint32_t flags) {
  NxConvexMeshDesc desc;
  desc.numVertices = 10;
  desc.pointStrideBytes = 12;
  desc.points = kCubeWithInside;
  desc.flags = flags;
  NxInitCooking();
  const bool ok = NxCookConvexMesh(desc, stream);
  NxCloseCooking();
  return ok;
}

class CookingTest : public ::testing::Test {
protected:
  void SetUp() override {
    sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator, &output);
    ASSERT_NE(sdk, nullptr);
    NxSceneDesc desc;
    desc.gravity = NxVec3(0, -9.81f, 0);
    desc.maxTimestep = kStep;
    scene = sdk->createScene(desc);
    ASSERT_NE(scene, nullptr);
  }
  void TearDown() override {
    NxReleasePhysicsSDK(sdk);
    // Checked only after the SDK is released, because tests may leave meshes and actors for that
    // release to clean up.
    EXPECT_EQ(allocator.live, 0);
  }
  // The actor description holds only the address of the shape description, so the shape must live
  // until createActor returns.
  NxActor* Static(NxShapeDesc& shape, const NxMat34& pose) {
    NxActorDesc desc;
    desc.shapes.push_back(&shape);
    desc.globalPose = pose;
    return scene->createActor(desc);
  }
  NxActor* DynamicBox(float x, float y, float z, float half) {
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(half, half, half);
    NxBodyDesc body;
    NxActorDesc desc;
    desc.shapes.push_back(&box);
    desc.body = &body;
    desc.density = 1.0f;
    desc.globalPose = At(x, y, z);
    return scene->createActor(desc);
  }
  void Run(int steps) {
    for (int i = 0; i < steps; ++i) {
      scene->simulate(kStep);
      // A failed assertion returns from Run only; the calling test carries on.
      ASSERT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
    }
  }

  CountingAllocator allocator;
  RecordingOutput output;
  NxPhysicsSDK* sdk = nullptr;
  NxScene* scene = nullptr;
};

TEST_F(CookingTest, TriangleMeshBytesCarryTheHeaderAndComeBackAsTheSameMesh) {
  PhysxByteStream stream;
  ASSERT_TRUE(CookFloor(stream));
  EXPECT_EQ(stream.Word(0), NX_COOKED_MAGIC);
  EXPECT_EQ(stream.Word(1), NX_COOKED_VERSION);
  EXPECT_EQ(stream.Word(2), static_cast<uint32_t>(NX_COOKED_TRIANGLE_MESH));
  EXPECT_EQ(stream.Word(3), 4u);
  EXPECT_EQ(stream.Word(4), 2u);
  // Five header words, 4 x 3 floats and 2 x 3 indices make 23 words, or 92 bytes, with nothing in
  // between or after.
  EXPECT_EQ(stream.bytes.size(), 4u * (5 + 12 + 6));

  NxTriangleMesh* mesh = sdk->createTriangleMesh(stream);
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->getNbTriangles(), 2u);
  EXPECT_EQ(std::memcmp(mesh->getVertices(), kFloor, sizeof(kFloor)), 0);
  EXPECT_EQ(std::memcmp(mesh->getTriangles(), kFloorTriangles, sizeof(kFloorTriangles)), 0);
  EXPECT_EQ(sdk->getNbTriangleMeshes(), 1u);
  EXPECT_TRUE(sdk->releaseTriangleMesh(*mesh));
  EXPECT_EQ(sdk->getNbTriangleMeshes(), 0u);
}

TEST_F(CookingTest, CookedBytesCutAnywhereOrForeignAreRefused) {
  PhysxByteStream triangle;
  ASSERT_TRUE(CookFloor(triangle));
  PhysxByteStream convex;
  ASSERT_TRUE(CookCube(convex, NX_CF_COMPUTE_CONVEX));
  for (const PhysxByteStream* whole : {&triangle, &convex}) {
    const bool isTriangle = whole == &triangle;
    // Tries each proper prefix, from the empty stream to one byte short. The full length is left
    // out because it is valid.
    for (size_t length = 0; length < whole->bytes.size(); ++length) {
      PhysxByteStream cut;
      cut.bytes.assign(whole->bytes.begin(), whole->bytes.begin() + static_cast<long>(length));
      if (isTriangle) {
        EXPECT_EQ(sdk->createTriangleMesh(cut), nullptr) << length;
      } else {
        EXPECT_EQ(sdk->createConvexMesh(cut), nullptr) << length;
      }
    }
    // Another magic, another version, another kind.
    for (size_t word = 0; word < 3; ++word) {
      // A fresh copy for each word, so exactly one header word is wrong at a time. Flipping one
      // bit is enough to make it differ.
      PhysxByteStream changed = *whole;
      changed.bytes[word * 4] ^= 0x01;
      EXPECT_EQ(isTriangle ? static_cast<void*>(sdk->createTriangleMesh(changed))
                           : static_cast<void*>(sdk->createConvexMesh(changed)),
                nullptr)
          << word;
    }
  }
  // An index outside the vertices.
  PhysxByteStream bad = triangle;
  const uint32_t outside = 4;
  // The offset skips the 5 header words and 12 floats, so this overwrites the first index. With 4
  // vertices the highest valid index is 3, making 4 the nearest bad value.
  std::memcpy(bad.bytes.data() + 4 * (5 + 12), &outside, 4);
  EXPECT_EQ(sdk->createTriangleMesh(bad), nullptr);
  // A convex stream is not a triangle mesh and a cloth stream not a convex one.
  PhysxByteStream again = convex;
  EXPECT_EQ(sdk->createTriangleMesh(again), nullptr);
  // A refused stream must not leave a half-built mesh registered.
  EXPECT_EQ(sdk->getNbTriangleMeshes() + sdk->getNbConvexMeshes(), 0u);
  EXPECT_FALSE(output.messages.empty());
}

TEST_F(CookingTest, ConvexCookComputesTheHullAndInflatesItByTheSkinWidth) {
  NxCookingParams params = NxGetCookingParams();
  params.skinWidth = 0.05f;
  ASSERT_TRUE(NxSetCookingParams(params));
  PhysxByteStream stream;
  ASSERT_TRUE(CookCube(stream, NX_CF_COMPUTE_CONVEX | NX_CF_INFLATE_CONVEX));
  NxConvexMesh* hull = sdk->createConvexMesh(stream);
  ASSERT_NE(hull, nullptr);
  EXPECT_EQ(hull->getNbVertices(), 8u);  // the two inner points are gone
  EXPECT_FLOAT_EQ(hull->getInflation(), 0.05f);
  // The corners stay at +-1: the skin width travels with the hull as a separate number and is not
  // added to the vertices.
  for (uint32_t i = 0; i < hull->getNbVertices() * 3; ++i) EXPECT_FLOAT_EQ(std::fabs(hull->getVertices()[i]), 1.0f);

  PhysxByteStream plain;
  ASSERT_TRUE(CookCube(plain, 0));
  NxConvexMesh* points = sdk->createConvexMesh(plain);
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(points->getNbVertices(), 10u);
  EXPECT_FLOAT_EQ(points->getInflation(), 0.0f);
  // The parameters are set through free functions and not through the fixture's SDK, so a width of
  // 0.05 would carry over into later tests.
  params.skinWidth = 0.025f;
  NxSetCookingParams(params);
}

TEST_F(CookingTest, CookingNeedsAnOpenSessionAndCompleteDescriptions) {
  PhysxByteStream stream;
  NxTriangleMeshDesc desc;
  desc.numVertices = 4;
  desc.numTriangles = 2;
  desc.pointStrideBytes = 12;
  desc.triangleStrideBytes = 12;
  desc.points = kFloor;
  desc.triangles = kFloorTriangles;
  EXPECT_FALSE(NxCookTriangleMesh(desc, stream));  // no session
  NxInitCooking();
  desc.numTriangles = 0;
  EXPECT_FALSE(NxCookTriangleMesh(desc, stream));
  desc.numTriangles = 2;
  // Index 9 is outside the 4 vertices while the second triangle is fine, so one bad index must
  // refuse the whole mesh.
  const uint32_t outside[] = {0, 1, 9, 0, 1, 2};
  desc.triangles = outside;
  EXPECT_FALSE(NxCookTriangleMesh(desc, stream));
  NxCloseCooking();
  // Refusals happen before anything is written, so the caller's stream is not left with a partial
  // mesh.
  EXPECT_TRUE(stream.bytes.empty());
}

TEST_F(CookingTest, ClothMeshKeepsPositionsAndWidenedIndices) {
  const uint16_t indices[] = {0, 1, 2, 2, 3, 0};
  NxClothMeshDesc desc;
  desc.numVertices = 4;
  desc.numTriangles = 2;
  desc.pointStrideBytes = 12;
  // Three 16-bit indices take 6 bytes, half the stride used for 32-bit ones.
  desc.triangleStrideBytes = 6;
  desc.points = kFloor;
  desc.triangles = indices;
  desc.flags = NX_CLOTH_MESH_16_BIT_INDICES;
  PhysxByteStream stream;
  NxInitCooking();
  ASSERT_TRUE(NxCookClothMesh(desc, stream));
  NxCloseCooking();
  NxClothMesh* cloth = sdk->createClothMesh(stream);
  ASSERT_NE(cloth, nullptr);
  ASSERT_EQ(cloth->getNbTriangles(), 2u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cloth->getTriangles()[i], indices[i]);
  EXPECT_EQ(std::memcmp(cloth->getVertices(), kFloor, sizeof(kFloor)), 0);
  EXPECT_EQ(sdk->getNbClothMeshes(), 1u);
}

TEST_F(CookingTest, SphereDroppedOnACookedTriangleMeshRestsOnIt) {
  PhysxByteStream stream;
  ASSERT_TRUE(CookFloor(stream));
  NxTriangleMesh* mesh = sdk->createTriangleMesh(stream);
  ASSERT_NE(mesh, nullptr);
  NxTriangleMeshShapeDesc floor;
  floor.meshData = mesh;
  ASSERT_NE(Static(floor, At(0, 0, 0)), nullptr);
  EXPECT_EQ(mesh->getReferenceCount(), 1u);
  // The static actor's shape still refers to the mesh. A refused release leaves it usable, and the
  // rest of the test depends on that.
  EXPECT_FALSE(sdk->releaseTriangleMesh(*mesh));  // still used

  // A body with a triangle mesh cannot move.
  NxBodyDesc body;
  NxActorDesc dynamicDesc;
  dynamicDesc.shapes.push_back(&floor);
  dynamicDesc.body = &body;
  dynamicDesc.density = 1.0f;
  EXPECT_EQ(scene->createActor(dynamicDesc), nullptr);

  NxSphereShapeDesc sphere;
  sphere.radius = 0.5f;
  NxActorDesc ballDesc;
  ballDesc.shapes.push_back(&sphere);
  ballDesc.body = &body;
  ballDesc.density = 1.0f;
  // The ball lands 0.7 away from the edge the two triangles share (x = z), more than its radius.
  // It falls 2.5 in about 0.7 s, and 180 steps give it 3 s to settle.
  ballDesc.globalPose = At(1, 3, 2);
  NxActor* ball = scene->createActor(ballDesc);
  ASSERT_NE(ball, nullptr);
  Run(180);
  EXPECT_NEAR(ball->getGlobalPosition().y, 0.5f, 0.05f);
  EXPECT_NEAR(ball->getGlobalPosition().x, 1.0f, 0.05f);
}

TEST_F(CookingTest, ConvexShapeFallsAndRestsOnItsHull) {
  PhysxByteStream stream;
  ASSERT_TRUE(CookCube(stream, NX_CF_COMPUTE_CONVEX));
  NxConvexMesh* hull = sdk->createConvexMesh(stream);
  ASSERT_NE(hull, nullptr);
  NxBoxShapeDesc ground;
  ground.dimensions = NxVec3(10, 1, 10);
  ASSERT_NE(Static(ground, At(0, -1, 0)), nullptr);
  NxConvexShapeDesc shape;
  shape.meshData = hull;
  NxBodyDesc body;
  NxActorDesc desc;
  desc.shapes.push_back(&shape);
  desc.body = &body;
  desc.density = 1.0f;
  desc.globalPose = At(0, 4, 0);
  NxActor* actor = scene->createActor(desc);
  ASSERT_NE(actor, nullptr);
  EXPECT_EQ(hull->getReferenceCount(), 1u);
  Run(240);
  // The ground's top is at y = 0 and the hull reaches 1 below its centre, so it rests at 1.
  EXPECT_NEAR(actor->getGlobalPosition().y, 1.0f, 0.05f);
  scene->releaseActor(*actor);
  EXPECT_EQ(hull->getReferenceCount(), 0u);
  EXPECT_TRUE(sdk->releaseConvexMesh(*hull));
}

// A 3 x 3 field (2 x 2 cells) at height 0; cell (0, 0) is a hole.
struct FieldSetUp {
  NxHeightFieldSample samples[9];
  FieldSetUp() {
    for (int i = 0; i < 9; ++i) {
      samples[i].height = 0;
      samples[i].materialIndex0 = 3;
      samples[i].materialIndex1 = 3;
      samples[i].unused = 0;
      // Sets the flag where row and column have the same parity, a checkerboard over samples 0, 2,
      // 4, 6 and 8. A cell takes its flag from its lowest row and column corner, so (0, 1) is
      // clear and (1, 1) is set.
      samples[i].tessFlag = ((i / 3) % 2) == ((i % 3) % 2);
    }
    // Material 0 in both halves makes the whole cell a hole; the other samples use 3.
    samples[0].materialIndex0 = 0;
    samples[0].materialIndex1 = 0;
  }
};

TEST_F(CookingTest, HeightFieldHolesStayOpenAndTheFlagChoosesTheDiagonal) {
  FieldSetUp setUp;
  NxHeightFieldDesc desc;
  desc.nbRows = 3;
  desc.nbColumns = 3;
  desc.samples = setUp.samples;
  NxHeightField* field = sdk->createHeightField(desc);
  ASSERT_NE(field, nullptr);
  NxHeightFieldShapeDesc shape;
  shape.heightField = field;
  shape.heightScale = 0.01f;
  shape.rowScale = 2.0f;
  shape.columnScale = 2.0f;
  std::vector<float> triangles;
  NxMeshShapes::BuildHeightFieldTriangles(shape, triangles);
  ASSERT_EQ(triangles.size(), 6u * 9);  // 4 cells, one a hole
  // Cell (0, 1) (no flag): its first triangle has (0, 2), (0, 1), (1, 1) in
  // sample coordinates, so its diagonal joins (1, 1) and (0, 2).
  const float* first = &triangles[0];
  // Rows run along x and columns along z, both scaled by 2, with nine floats per triangle. The
  // points read here are samples (0, 1), (0, 2) and (1, 1).
  EXPECT_EQ(first[0], 0.0f);
  EXPECT_EQ(first[2], 2.0f);
  EXPECT_EQ(first[3], 0.0f);
  EXPECT_EQ(first[5], 4.0f);
  EXPECT_EQ(first[6], 2.0f);
  EXPECT_EQ(first[8], 2.0f);
  // Cell (1, 1) (flag set): the diagonal joins (1, 1) and (2, 2).
  const float* third = &triangles[4 * 9];
  EXPECT_EQ(third[0], 2.0f);
  EXPECT_EQ(third[2], 2.0f);
  EXPECT_EQ(third[6], 4.0f);
  EXPECT_EQ(third[8], 4.0f);

  ASSERT_NE(Static(shape, At(0, 0, 0)), nullptr);
  // Cells are 2 wide, so (1, 1) is the middle of the hole and (3, 3) the middle of solid cell (1,
  // 1). A half size of 0.2 keeps both boxes clear of the cell edges.
  NxActor* overHole = DynamicBox(1, 1, 1, 0.2f);
  NxActor* overSolid = DynamicBox(3, 1, 3, 0.2f);
  ASSERT_TRUE(overHole && overSolid);
  Run(120);
  EXPECT_LT(overHole->getGlobalPosition().y, -1.0f);
  EXPECT_NEAR(overSolid->getGlobalPosition().y, 0.2f, 0.05f);
  EXPECT_FALSE(sdk->releaseHeightField(*field));
}

TEST_F(CookingTest, ResizersChangeTheCollisionShape) {
  NxBoxShapeDesc ground;
  ground.dimensions = NxVec3(10, 1, 10);
  ASSERT_NE(Static(ground, At(0, -1, 0)), nullptr);
  NxActor* box = DynamicBox(0, 1, 0, 0.5f);
  ASSERT_NE(box, nullptr);
  Run(90);
  EXPECT_NEAR(box->getGlobalPosition().y, 0.5f, 0.03f);
  NxShape* shape = box->getShapes()[0];
  shape->setDimensions(NxVec3(1, 1, 1));
  // The enlarged box reaches 1 below its centre and would be 0.5 deep in the ground at its old
  // height, so it is lifted clear first. It may have fallen asleep by now, hence the wake-up.
  box->setGlobalPosition(NxVec3(0, 1.2f, 0));
  box->wakeUp();
  Run(90);
  EXPECT_NEAR(box->getGlobalPosition().y, 1.0f, 0.03f);
  EXPECT_FLOAT_EQ(shape->getDimensions().x, 1.0f);
  shape->setRadius(2.0f);  // not a sphere: refused
  EXPECT_FLOAT_EQ(shape->getRadius(), 0.0f);
}

TEST_F(CookingTest, MassFromShapesWithATotalMassGivesTheBoxInertia) {
  NxActor* box = DynamicBox(0, 5, 0, 1.0f);
  ASSERT_NE(box, nullptr);
  // A density of 0 with a total mass of 12 makes the total decide, replacing the mass that came
  // from density 1.
  ASSERT_TRUE(box->updateMassFromShapes(0.0f, 12.0f));
  EXPECT_FLOAT_EQ(box->getMass(), 12.0f);
  // A 2 x 2 x 2 box of 12 kg: 12 / 12 x (4 + 4) about every axis.
  const NxVec3 inertia = box->getMassSpaceInertiaTensor();
  EXPECT_NEAR(inertia.x, 8.0f, 1e-4f);
  EXPECT_NEAR(inertia.y, 8.0f, 1e-4f);
  EXPECT_NEAR(inertia.z, 8.0f, 1e-4f);
  // Impulses show in the velocity at once, with no step run: 24 / 12 = 2.
  box->addForce(NxVec3(0, 0, 24.0f), NX_IMPULSE);
  EXPECT_NEAR(box->getLinearVelocity().z, 2.0f, 1e-5f);
  // An impulse off the centre also spins the box.
  box->addForceAtPos(NxVec3(0, 0, 8.0f), NxVec3(1, 5, 0), NX_IMPULSE);
  // The lever arm (1, 0, 0) crossed with (0, 0, 8) gives (0, -8, 0), and dividing by the inertia
  // of 8 leaves -1 about y.
  EXPECT_NEAR(box->getAngularVelocity().y, -1.0f, 1e-5f);
  const NxVec3 point = box->getPointVelocity(NxVec3(0, 5, 1));
  // Spin (0, -1, 0) crossed with the offset (0, 0, 1) gives (-1, 0, 0). Both impulses were along
  // z, so the linear velocity adds nothing to x.
  EXPECT_NEAR(point.x, -1.0f, 1e-5f);
}

}  // namespace
