// The terrain node as a collision node: its height-field actor and what the
// editor shows of the collision keys.
#include <string>
#include <vector>

#include "kernel/collision/physx/physx_nocollision.h"
#include "kernel/scenegraph/terrainnode.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/scenegraph/collisionfixture.h"
#include "tests/support/faketerrains.h"

namespace {

class TerrainPhysicsTest : public CollisionNodeFixture {
protected:
  TerrainNode* MakeTerrain() { return Make<TerrainNode>(TerrainNode::s_type); }

  FakeTerrains m_terrains;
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

  FakeTerrains::Record& record = m_terrains.Add("/terrains/hills.terrain");
  record.bounds = AABB(Vector4(-50, -5, -50, 0), Vector4(50, 20, 50, 0));
  t->SetTerrainAssetName("/terrains/hills.terrain");
  t->UpdateWorldTransform();
  ASSERT_EQ(1, physics->GetActorCount(t->GetArticulatedBody()));
  Physics::Actor* actor = Physics::CastToActor(physics->GetActor(t->GetArticulatedBody(), 0));
  ASSERT_NE(nullptr, actor);
  EXPECT_EQ(Physics::NoCollision::s_type, actor->GetType());
  EXPECT_EQ(Physics::PHYSICS_TYPE_NOCOLLISION, actor->GetPhysicsType());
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
