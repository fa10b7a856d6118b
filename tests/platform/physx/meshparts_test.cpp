// Actors made of several shapes, some of them triangle meshes or height
// fields: every ray, overlap, sweep and contact names the shape it met.
// Bullet numbers the parts of a mesh or height field by triangle, and that
// number is not the shape's.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/physx/cooking.h"
#include "platform/physx/meshshapes.h"
#include "tests/platform/physx/physxtestscene.h"
#include "tests/support/physxbytestream.h"

namespace {

// An 8 x 8 floor at y = 0 of 4 x 4 cells, two triangles each: 32 triangles,
// far more than the actor has shapes.
class GridFloor {
public:
  GridFloor() {
    for (int z = 0; z <= 4; ++z) {
      for (int x = 0; x <= 4; ++x) {
        points.insert(points.end(), {-4.0f + 2.0f * x, 0.0f, -4.0f + 2.0f * z});
      }
    }
    for (uint32_t z = 0; z < 4; ++z) {
      for (uint32_t x = 0; x < 4; ++x) {
        const uint32_t a = z * 5 + x, b = a + 1, c = a + 5, d = c + 1;
        triangles.insert(triangles.end(), {a, c, b, b, c, d});
      }
    }
  }
  std::vector<float> points;
  std::vector<uint32_t> triangles;
};

class MeshPartRays : public NxUserRaycastReport {
public:
  bool onHit(const NxRaycastHit& hit) override {
    shapes.push_back(hit.shape);
    return true;
  }
  std::vector<NxShape*> shapes;
};

class MeshPartSweeps : public NxUserEntityReport<NxSweepQueryHit> {
public:
  bool onEvent(uint32_t count, NxSweepQueryHit* hits) override {
    for (uint32_t i = 0; i < count; ++i) shapes.push_back(hits[i].hitShape);
    return true;
  }
  std::vector<NxShape*> shapes;
};

class RecordingOverlaps : public NxUserEntityReport<NxShape*> {
public:
  bool onEvent(uint32_t count, NxShape** hits) override {
    shapes.insert(shapes.end(), hits, hits + count);
    return true;
  }
  std::vector<NxShape*> shapes;
};

// The shapes of the multi-shape actor that each started contact names.
class RecordingContactShapes : public NxUserContactReport {
public:
  void onContactNotify(NxContactPair& pair, uint32_t events) override {
    if (!(events & NX_NOTIFY_ON_START_TOUCH)) return;
    NxContactStreamIterator it(pair.stream);
    while (it.goNextPair()) {
      for (int side = 0; side < 2; ++side) {
        if (&it.getShape(side)->getActor() == multi) shapes.push_back(it.getShape(side));
      }
    }
  }
  const NxActor* multi = nullptr;
  std::vector<NxShape*> shapes;
};

// A static actor of three shapes: a box 50 m away (shape 0), a floor mesh
// at the origin (shape 1) and the same floor 20 m along X (shape 2).
class MeshPartsTest : public LayerSceneTest {
protected:
  void SetUp() override {
    MakeScene(&contacts, nullptr);
    scene->setActorGroupPairFlags(0, 0, NX_NOTIFY_ON_START_TOUCH);
    GridFloor floor;
    NxTriangleMeshDesc desc;
    desc.numVertices = static_cast<uint32_t>(floor.points.size() / 3);
    desc.numTriangles = static_cast<uint32_t>(floor.triangles.size() / 3);
    desc.pointStrideBytes = 12;
    desc.triangleStrideBytes = 12;
    desc.points = floor.points.data();
    desc.triangles = floor.triangles.data();
    PhysxByteStream stream;
    NxInitCooking();
    ASSERT_TRUE(NxCookTriangleMesh(desc, stream));
    NxCloseCooking();
    mesh = sdk->createTriangleMesh(stream);
    ASSERT_NE(mesh, nullptr);

    NxBoxShapeDesc box;
    box.dimensions = NxVec3(1, 1, 1);
    box.localPose.t = NxVec3(50, 0, 0);
    NxTriangleMeshShapeDesc near, far;
    near.meshData = mesh;
    far.meshData = mesh;
    far.localPose.t = NxVec3(20, 0, 0);
    for (NxShapeDesc* shape : {static_cast<NxShapeDesc*>(&box), static_cast<NxShapeDesc*>(&near),
                               static_cast<NxShapeDesc*>(&far)}) {
      shape->groupsMask = {1, 0, 0, 0};
    }
    NxActorDesc actorDesc;
    actorDesc.shapes = {&box, &near, &far};
    multi = scene->createActor(actorDesc);
    ASSERT_NE(multi, nullptr);
    contacts.multi = multi;
  }

  // Where each shape lies: a point on its top and the shape's index.
  struct Spot {
    float x, z;
    uint32_t shape;
  };
  const std::vector<Spot> spots = {{-3.1f, -2.3f, 1}, {1.7f, 3.2f, 1}, {0.3f, 0.9f, 1}, {16.5f, -3.7f, 2},
                                   {21.2f, 2.6f, 2},  {23.8f, 0.4f, 2}, {50.2f, 0.3f, 0}};
  float Top(const Spot& spot) const { return spot.shape == 0 ? 1.0f : 0.0f; }
  NxShape* Shape(uint32_t index) const { return multi->getShapes()[index]; }

  RecordingContactShapes contacts;
  NxTriangleMesh* mesh = nullptr;
  NxActor* multi = nullptr;
};

TEST_F(MeshPartsTest, RaysNameTheShapeTheyHit) {
  for (const Spot& spot : spots) {
    NxRay ray;
    ray.orig = NxVec3(spot.x, 5, spot.z);
    ray.dir = NxVec3(0, -1, 0);
    MeshPartRays report;
    scene->raycastAllShapes(ray, report, NX_ALL_SHAPES, 0xFFFFFFFF, 10.0f);
    ASSERT_EQ(report.shapes.size(), 1u) << spot.x;
    EXPECT_EQ(report.shapes[0], Shape(spot.shape)) << spot.x;
  }
}

TEST_F(MeshPartsTest, OverlapsNameTheShapeTheyTouch) {
  for (const Spot& spot : spots) {
    NxSphere sphere;
    sphere.center = NxVec3(spot.x, Top(spot) + 0.1f, spot.z);
    sphere.radius = 0.3f;
    RecordingOverlaps report;
    scene->overlapSphereShapes(sphere, NX_ALL_SHAPES, 0, nullptr, &report);
    ASSERT_EQ(report.shapes.size(), 1u) << spot.x;
    EXPECT_EQ(report.shapes[0], Shape(spot.shape)) << spot.x;
  }
}

TEST_F(MeshPartsTest, SweepsNameTheShapeTheyMeet) {
  for (const Spot& spot : spots) {
    NxCapsule capsule;
    capsule.p0 = NxVec3(spot.x, 3, spot.z);
    capsule.p1 = NxVec3(spot.x, 3.5f, spot.z);
    capsule.radius = 0.2f;
    MeshPartSweeps report;
    const uint32_t hits = scene->linearCapsuleSweep(capsule, NxVec3(0, -5, 0), NX_SF_STATICS | NX_SF_ALL_HITS,
                                                    nullptr, 0, nullptr, &report);
    ASSERT_EQ(hits, 1u) << spot.x;
    EXPECT_EQ(report.shapes[0], Shape(spot.shape)) << spot.x;
  }
}

TEST_F(MeshPartsTest, ContactsNameTheShapeTheBodyLandsOn) {
  for (const Spot& spot : spots) {
    contacts.shapes.clear();
    NxActor* body = Box(NxVec3(spot.x, Top(spot) + 0.4f, spot.z), NxVec3(0.25f, 0.25f, 0.25f), 2);
    ASSERT_NE(body, nullptr);
    Run(30);
    ASSERT_FALSE(contacts.shapes.empty()) << spot.x;
    for (NxShape* shape : contacts.shapes) EXPECT_EQ(shape, Shape(spot.shape)) << spot.x;
    scene->releaseActor(*body);
  }
}

TEST_F(MeshPartsTest, ContactsOnAMeshTakeTheShapesMaterials) {
  // Friction nowhere: a box pushed across one triangle of the near floor
  // keeps its speed (with the default friction it stops within 0.5 s).
  NxMaterialDesc ice;
  ice.dynamicFriction = 0.0f;
  ice.staticFriction = 0.0f;
  const uint16_t slippery = scene->createMaterial(ice)->getMaterialIndex();
  Shape(1)->setMaterial(slippery);
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(0.25f, 0.25f, 0.25f);
  box.groupsMask = {1, 0, 0, 0};
  box.materialIndex = slippery;
  NxBodyDesc body;
  NxActorDesc desc;
  desc.shapes.push_back(&box);
  desc.body = &body;
  desc.density = 1.0f;
  desc.globalPose = PoseAt(-3.7f, 0.26f, -3.5f);
  NxActor* slider = scene->createActor(desc);
  ASSERT_NE(slider, nullptr);
  Run(5);
  slider->setLinearVelocity(NxVec3(1, 0, 0));
  Run(30);
  EXPECT_NEAR(slider->getLinearVelocity().x, 1.0f, 0.02f);
}

}  // namespace
