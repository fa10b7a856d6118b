// The terrain node as a collision node: its height-field actor and what the
// editor shows of the collision keys.
#include <string>
#include <vector>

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
  FakeArticulatedBody* BodyOf(TerrainNode* t) { return FakeArticulatedBodies::Body(t->GetArticulatedBody()); }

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
  t->UpdateWorldTransform();  // no asset: the body is only emptied
  EXPECT_EQ(1, BodyOf(t)->Count("ClearActors"));
  EXPECT_TRUE(BodyOf(t)->m_actors.empty());

  FakeTerrains::Record& record = m_terrains.Add("/terrains/hills.terrain");
  record.bounds = AABB(Vector4(-50, -5, -50, 0), Vector4(50, 20, 50, 0));
  t->SetTerrainAssetName("/terrains/hills.terrain");
  t->UpdateWorldTransform();
  ASSERT_EQ(1u, BodyOf(t)->m_actors.size());
  Physics::Actor* actor = BodyOf(t)->m_actors[0];
  EXPECT_EQ(0, m_bodies->m_created.back().second);
  EXPECT_EQ(m_noCollisionType, actor->GetType());
  EXPECT_NE(0u, actor->GetFlags() & Entity::FLAG_REQUEST_40);
  EXPECT_EQ(t, actor->GetOwner());
  ASSERT_EQ(1u, m_bodies->m_heightFields.size());
  EXPECT_EQ(actor, m_bodies->m_heightFields[0].first);
  EXPECT_EQ(t->GetTerrainAsset(), m_bodies->m_heightFields[0].second);
  EXPECT_FLOAT_EQ(20.0f, t->GetModelBounds().max.y);
  // The rebuild that follows creates the runtime actor.
  EXPECT_EQ(1, BodyOf(t)->Count("CreatePhysXActors"));

  EntityRef first(actor);
  t->UpdateWorldTransform();
  EXPECT_EQ(nullptr, first.Get());
  EXPECT_EQ(1u, BodyOf(t)->m_actors.size());
  EXPECT_EQ(2u, m_bodies->m_heightFields.size());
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
