// The terrain node as a collision node: its height-field actor, the ground
// it makes, and what the editor shows of the collision keys.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/scenegraph/terrainnode.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/scenegraph/collisionfixture.h"
#include "tests/support/faketerrains.h"

namespace {

// The terrain stand-in goes in after the fixture's asset manager, which
// installs the asset system's terrains.
class TerrainPhysicsTest : public CollisionNodeFixture {
protected:
  void SetUp() override {
    CollisionNodeFixture::SetUp();
    m_terrains = std::make_unique<FakeTerrains>();
  }
  void TearDown() override {
    DeleteAllNodes();
    m_terrains.reset();
    CollisionNodeFixture::TearDown();
  }
  TerrainNode* MakeTerrain() { return Make<TerrainNode>(TerrainNode::s_type); }

  std::unique_ptr<FakeTerrains> m_terrains;
};

TEST_F(TerrainPhysicsTest, ATerrainIsAStaticRigidBodyWithABody) {
  TerrainNode* t = MakeTerrain();
  EXPECT_EQ(1, t->GetPhysicsType());
  EXPECT_EQ(0, t->GetMovementType());
  ASSERT_NE(nullptr, t->GetArticulatedBody());
  EXPECT_EQ(t, CastToCollisionNode(t));
  EntityRef body(t->GetArticulatedBody());
  Delete(t);
  EXPECT_EQ(nullptr, body.Get());
}

TEST_F(TerrainPhysicsTest, ALoadedAssetGivesOneHeightFieldActorPerBoundsUpdate) {
  TerrainNode* t = MakeTerrain();
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  t->UpdateWorldTransform();  // no asset: the body is only emptied
  EXPECT_EQ(0, physics->GetActorCount(t->GetArticulatedBody()));

  FakeTerrains::Record& record = m_terrains->Add("/terrains/hills.terrain");
  record.bounds = AABB(Vector4(-50, -5, -50, 0), Vector4(50, 20, 50, 0));
  t->SetTerrainAssetName("/terrains/hills.terrain");
  t->UpdateWorldTransform();
  ASSERT_EQ(1, physics->GetActorCount(t->GetArticulatedBody()));
  Physics::Actor* actor = Physics::CastToActor(physics->GetActor(t->GetArticulatedBody(), 0));
  ASSERT_NE(nullptr, actor);
  EXPECT_EQ(Physics::RigidBody::s_type, actor->GetType());
  EXPECT_EQ(Physics::PHYSICS_TYPE_RIGIDBODY, actor->GetPhysicsType());
  EXPECT_EQ(Physics::MOVEMENT_TYPE_STATIC, actor->GetMovementType());
  EXPECT_NE(0u, actor->GetFlags() & Entity::FLAG_REQUEST_40);
  EXPECT_EQ(t, actor->GetOwner());
  EXPECT_EQ(0, actor->GetUserID());
  EXPECT_FLOAT_EQ(20.0f, t->GetModelBounds().max.y);
  // The rebuild that follows made the actor a live part of the enabled node.
  EXPECT_TRUE(actor->GetEnabled());

  EntityRef first(actor);
  t->UpdateWorldTransform();
  EXPECT_EQ(nullptr, first.Get());
  EXPECT_EQ(1, physics->GetActorCount(t->GetArticulatedBody()));
}

// Rays straight down onto the scene's rigid-body scene: the height of the
// first hit, or NaN without one.
float GroundHeightUnder(float x, float z) {
  NxScene* scene = Physics::PhysicsSystem::Get()->GetScene(Physics::kRigidScene);
  struct Nearest : NxUserRaycastReport {
    bool onHit(const NxRaycastHit& hit) override {
      if (!(hit.worldImpact.y <= height)) height = hit.worldImpact.y;
      return true;
    }
    float height = std::nanf("");
  } report;
  NxRay ray;
  ray.orig = NxVec3(x, 50.0f, z);
  ray.dir = NxVec3(0, -1, 0);
  scene->raycastAllShapes(ray, report, NX_ALL_SHAPES, 0xFFFFFFFF, 100.0f);
  return report.height;
}

TEST_F(TerrainPhysicsTest, TheGroundIsAHeightFieldOverEverySectorThatIsThere) {
  // A 16 m square of 2 x 2 sectors centred on the origin, the surface
  // y = 0.25 x + 1; only the sectors at (x-, z-) and (x+, z+) are there.
  FakeTerrains::Record& record = m_terrains->Add("/terrains/slope.terrain");
  record.layout = {2.0f, 4, 2, 2, 1};
  record.sectors = {0, 3};
  record.slope = Vector(0.25f, 1.0f, 0.0f);
  record.surfaceHalfSize = 8.0f;
  record.bounds = AABB(Vector4(-8, -1, -8, 0), Vector4(8, 3, 8, 0));
  TerrainNode* t = MakeTerrain();
  t->SetTerrainAssetName("/terrains/slope.terrain");
  t->UpdateWorldTransform();
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  ASSERT_EQ(1, physics->GetActorCount(t->GetArticulatedBody()));
  Physics::RigidBody* ground = Physics::CastToRigidBody(physics->GetActor(t->GetArticulatedBody(), 0));
  ASSERT_NE(nullptr, ground);
  EXPECT_FALSE(ground->SupportsNonStaticMovement());
  EXPECT_EQ(2, ground->GetShapeCount());

  struct Case {
    float x, z;
    bool ground;
  };
  const Case cases[] = {{-3.0f, -5.0f, true}, {-7.5f, -0.5f, true}, {3.0f, 5.0f, true},
                        {7.5f, 0.5f, true},   {3.0f, -5.0f, false}, {-3.0f, 5.0f, false}};
  for (const Case& c : cases) {
    const float height = GroundHeightUnder(c.x, c.z);
    if (!c.ground) {
      EXPECT_TRUE(std::isnan(height)) << c.x << " " << c.z;
      continue;
    }
    // Heights are kept 0.025 m over the surface in steps of 0.01 m,
    // truncated towards zero.
    EXPECT_NEAR(0.25f * c.x + 1.0f, height, 0.036f) << c.x << " " << c.z;
  }
}

TEST_F(TerrainPhysicsTest, TheEditorHidesThePhysicsKeys) {
  TerrainNode* t = MakeTerrain();
  PropertyInstanceList list;
  t->CollectPropertyInstances(list);
  for (const char* name : {"physicsType", "movementType", "followTerrain"})
    EXPECT_EQ(nullptr, FindPropertyInstance(GetPropertyId(name), t, list)) << name;
  EXPECT_NE(nullptr, FindPropertyInstance(GetPropertyId("nodeCollisionMask"), t, list));
  EXPECT_NE(nullptr, FindPropertyInstance(GetPropertyId("metersPerQuad"), t, list));
  DeletePropertyInstances(list);
}

}  // namespace
