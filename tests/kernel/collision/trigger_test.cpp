/*
 * Checks the search for actors already inside a trigger, which stands in for the enter reports
 * when a trigger is enabled again. A fake trigger and fake bodies are placed in the rigid scene,
 * and shape descriptions are passed straight to Physics::ReportActorsInsideTrigger, so no
 * simulation step is needed. What it finds arrives as contact records on the node owning the
 * trigger, provided that node subscribes.
 */
#include "kernel/collision/physx/physx_trigger.h"

#include <gtest/gtest.h>

#include "kernel/script/entity/entityregistry.h"
#include "tests/kernel/collision/collisionfixture.h"
#include "tests/support/faketrigger.h"
#include "tests/support/logcapture.h"

namespace {

// A shape kind overlap tests do not know (convex meshes and the like).
struct OtherShapeDesc : NxShapeDesc {
  // Type 0 has no overlap test in the search, so this description leads to the warning.
  OtherShapeDesc() : NxShapeDesc(static_cast<NxShapeType>(0)) {}
};

class TriggerReenableTest : public CollisionFixture {
protected:
  void SetUp() override {
    CollisionFixture::SetUp();
    FakeTrigger::RegisterType();
  }
  void TearDown() override {
    // Results are taken before anything is deleted. Entities go in reverse order of creation, and
    // the type is unregistered once its instances are gone.
    if (m_system) m_system->TakeAllResults();
    for (auto it = m_entities.rbegin(); it != m_entities.rend(); ++it) DeleteEntity(*it);
    m_entities.clear();
    FakeTrigger::UnregisterType();
    CollisionFixture::TearDown();
  }
  FakeCollisionNode* Node(bool subscribing) {
    FakeCollisionNode* node = MakeNode();
    node->m_nodeMask = 1;
    node->m_subscribing = subscribing;
    m_scene->AddCollisionNode(node, node);
    return node;
  }
  Physics::Actor* Trigger(FakeCollisionNode* node) {
    Physics::Actor* actor = m_system->CreatePhysicsActor(Physics::kRigidScene, Physics::PHYSICS_TYPE_TRIGGER,
                                                         Physics::MOVEMENT_TYPE_KINEMATIC, node);
    m_entities.push_back(actor);
    Matrix44 matrix;
    matrix.SetTranslation(Vector(0, 5, 0));
    actor->SetWorldMatrix(matrix);
    // The cast is unchecked and relies on SetUp having registered FakeTrigger for the trigger
    // type. Centred at y = 5, these half extents cover x from -2 to 2 and y from 4 to 6.
    static_cast<FakeTrigger*>(actor)->m_halfExtents = NxVec3(2, 1, 2);
    actor->CreatePhysXActor();
    return actor;
  }
};

TEST_F(TriggerReenableTest, DynamicActorsInsideEnterAndStaticOnesDoNot) {
  FakeCollisionNode* triggerNode = Node(true);
  Physics::Actor* trigger = Trigger(triggerNode);
  FakeRigidBody* dynamicBody = MakeBody(Node(false), Physics::MOVEMENT_TYPE_DYNAMIC, 1, 5, 0);
  MakeBody(Node(false), Physics::MOVEMENT_TYPE_STATIC, -1, 5, 0);
  MakeBody(Node(false), Physics::MOVEMENT_TYPE_DYNAMIC, 10, 5, 0);  // outside
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(2, 1, 2);
  NxSphereShapeDesc sphere;
  sphere.radius = 1.5f;
  const NxShapeDesc* descriptions[] = {&box, &sphere};
  // The count of 1 leaves the sphere out.
  Physics::ReportActorsInsideTrigger(trigger, descriptions, 1);
  ASSERT_EQ(triggerNode->m_records.size(), 1u);
  EXPECT_EQ(triggerNode->m_records[0].type, 1);
  EXPECT_EQ(triggerNode->m_records[0].actorA, trigger);
  EXPECT_EQ(triggerNode->m_records[0].actorB, dynamicBody);
  // Each description finds it again (the lists of the two are not merged).
  Physics::ReportActorsInsideTrigger(trigger, descriptions, 2);
  // One record from the first call and two from this one, as the box and the sphere both find the
  // body at x = 1.
  EXPECT_EQ(triggerNode->m_records.size(), 3u);
}

TEST_F(TriggerReenableTest, UnknownShapesWarnAndNodesWithoutSubscribersGetNothing) {
  FakeCollisionNode* triggerNode = Node(false);
  // The name does not reach the warning on this path: the expected text below has two spaces where
  // a name would stand.
  triggerNode->m_name = "gate";
  Physics::Actor* trigger = Trigger(triggerNode);
  MakeBody(Node(false), Physics::MOVEMENT_TYPE_DYNAMIC, 1, 5, 0);
  LogCapture capture;
  OtherShapeDesc other;
  NxCapsuleShapeDesc capsule;
  capsule.radius = 0.5f;
  capsule.height = 1.0f;
  const NxShapeDesc* descriptions[] = {&other, &capsule};
  Physics::ReportActorsInsideTrigger(trigger, descriptions, 2);
  EXPECT_TRUE(triggerNode->m_records.empty());
  // The warning does not depend on subscribers, unlike the records.
  ASSERT_EQ(capture.Warnings().size(), 1u);
  EXPECT_EQ(capture.Warnings()[0].identifier, "TriggerReenabled");
  EXPECT_EQ(capture.Warnings()[0].text, "Trigger  can fail when reenabled, as shape type does not support overlap tests!\n");
  triggerNode->m_subscribing = true;
  Physics::ReportActorsInsideTrigger(trigger, descriptions, 2);
  // The unknown shape comes first in the list, so this record also shows that it is skipped and
  // does not end the search.
  EXPECT_EQ(triggerNode->m_records.size(), 1u);  // the capsule reaches x = 1 +- 0.5
}

}  // namespace
