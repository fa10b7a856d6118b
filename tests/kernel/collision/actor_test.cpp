/*
 * Checks physics actors against a fake scene, fake collision nodes and a fake rigid body that
 * records the calls made on it. Properties and messages go in by id with their values packed in
 * cells, and the outcome is read from getters, result cells or the recorded calls. Poses are
 * followed from the engine's row matrix into a PhysX actor and back, where the rotation is
 * transposed or conjugated on the way. The remaining tests cover shape masks, casts, the editor's
 * property list and the type's registration.
 */
#include "kernel/collision/physx/physx_actor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/collision/collisionfixture.h"

namespace {

using Physics::Actor;

// A quaternion holds half the angle, so (0, kHalf, 0, kHalf) is a turn of 90 degrees about Y.
const float kHalf = 0.70710678f;  // sin and cos of 45 degrees

class ActorTest : public CollisionFixture {
protected:
  // Sends a message by signature (without parameter names) with argument
  // cells after the result cells.
  void Send(Entity* entity, const char* signature, ValueCell* cells) {
    // An unknown signature gives -1, which the cast below would turn into a huge id, so the
    // assertion has to stop it first.
    const int id = GetMessageId(signature);
    ASSERT_NE(id, -1) << signature;
    entity->SendMessage(static_cast<uint32_t>(id), cells);
  }
  Vector SendVector(Entity* entity, const char* signature, const Vector& argument) {
    // Cells 0 to 2 receive the resulting vector and cells 3 to 5 carry the argument, so the answer
    // is read from the front of the array.
    ValueCell cells[6] = {};
    SetCellFloat(cells + 3, argument.x);
    SetCellFloat(cells + 4, argument.y);
    SetCellFloat(cells + 5, argument.z);
    Send(entity, signature, cells);
    return GetCellVector(cells);
  }
  // Sets the value through the property id and a cell, which exercises the registered property and
  // not just the C++ setter.
  void SetInteger(Entity* entity, const char* name, int32_t value) {
    ValueCell cell = 0;
    SetCellInt(&cell, value);
    entity->SetProperty(GetPropertyId(name), &cell);
  }
  void SetTruth(Entity* entity, const char* name, bool value) {
    ValueCell cell = 0;
    SetCellTruth(&cell, value);
    entity->SetProperty(GetPropertyId(name), &cell);
  }
};

// Compares with a tolerance because kHalf is rounded, so products that should give exactly 0 or 1
// may be slightly off.
void ExpectVector(const Vector& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST_F(ActorTest, AnUnchangedMovementTypeCallsNothingAndTellsNoOne) {
  FakeCollisionNode* node = MakeNode();
  // The second argument is the physics type and the third the movement type, so this body starts
  // out with movement type 2.
  FakeRigidBody* body = static_cast<FakeRigidBody*>(m_system->CreatePhysicsActor(0, 1, 2, node));
  m_entities.push_back(body);
  // Drops what creation itself recorded, so the checks below see only the effect of the property
  // changes.
  body->m_calls.clear();
  m_scene->m_registrationCalls.clear();
  SetInteger(body, "movementType", 2);
  EXPECT_TRUE(body->m_calls.empty());
  EXPECT_TRUE(m_scene->m_registrationCalls.empty());
  // A real change, from 2 to 1, reaches the virtual setter once and makes one registration call to
  // the scene, for the owning node.
  SetInteger(body, "movementType", 1);
  EXPECT_EQ(body->Count("VirtualSetMovementType"), 1);
  ASSERT_EQ(m_scene->m_registrationCalls.size(), 1u);
  EXPECT_EQ(m_scene->m_registrationCalls[0], node);
  EXPECT_EQ(body->GetMovementType(), 1);
  // The base stores nothing: its subclasses do.
  Actor* plain = MakeActor();
  plain->SetMovementType(2);
  EXPECT_EQ(plain->GetMovementType(), 0);
}

TEST_F(ActorTest, DisablingTwiceDisablesOnce) {
  FakeRigidBody* body = static_cast<FakeRigidBody*>(m_system->CreatePhysicsActor(0, 1, 2, nullptr));
  m_entities.push_back(body);
  body->m_calls.clear();
  SetTruth(body, "enabled", false);
  SetTruth(body, "enabled", false);
  EXPECT_EQ(body->Count("Disable"), 1);
  EXPECT_FALSE(body->GetEnabled());
  ValueCell argument = 0;
  SetCellTruth(&argument, true);
  // This message has no result, so its argument sits in cell 0 instead of after any result cells.
  Send(body, "SetEnabled(truth)", &argument);
  Send(body, "SetEnabled(truth)", &argument);
  EXPECT_EQ(body->Count("Enable"), 1);
  EXPECT_TRUE(body->GetEnabled());
  // Once enabled again, the body must have a PhysX actor.
  EXPECT_NE(body->GetPhysXActor(), nullptr);
}

TEST_F(ActorTest, SpaceConversionsFollowTheWorldMatrixRows) {
  Actor* actor = MakeActor();
  // 90 degrees about Y, at (1, 2, 3).
  ValueCell cells[7] = {};
  // Position x, y, z, then the quaternion x, y, z, w, in the order of the message's two arguments.
  const float pose[7] = {1, 2, 3, 0, kHalf, 0, kHalf};
  for (int i = 0; i < 7; ++i) SetCellFloat(cells + i, pose[i]);
  Send(actor, "SetWorldPosAndOrient(vector,quaternion)", cells);
  const Matrix44& m = actor->GetWorldMatrix();
  // Rows 0 to 2 are the images of the x, y and z axes, and the last row is the position.
  const float expected[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 2, 3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6f) << i;

  // The origin lands on the actor's position, while a direction ignores the position and stays
  // zero.
  ExpectVector(SendVector(actor, "ConvertToWorldSpace(vector):vector", Vector(0, 0, 0)), 1, 2, 3);
  ExpectVector(SendVector(actor, "ConvertDirectionToWorldSpace(vector):vector", Vector(0, 0, 0)), 0, 0, 0);
  // x maps to row 0: (0, 0, 1).
  ExpectVector(SendVector(actor, "ConvertToWorldSpace(vector):vector", Vector(1, 0, 0)), 1, 2, 4);
  // Twice row 2, which is (-1, 0, 0).
  ExpectVector(SendVector(actor, "ConvertDirectionToWorldSpace(vector):vector", Vector(0, 0, 2)), -2, 0, 0);
  // Taking the position (1, 2, 3) off leaves (0, 0, 1), which is row 0 and so the local x axis.
  ExpectVector(SendVector(actor, "ConvertFromWorldSpace(vector):vector", Vector(1, 2, 4)), 1, 0, 0);
  ExpectVector(SendVector(actor, "ConvertDirectionFromWorldSpace(vector):vector", Vector(-2, 0, 0)), 0, 0, 2);
  const Vector4 position = actor->GetWorldPos();
  EXPECT_EQ(position.w, 1.0f);
  const Quat q = actor->GetWorldOrient();
  // The y part is positive again: the engine's own orientation comes back, not the conjugate that
  // PhysX uses.
  EXPECT_NEAR(q.y, kHalf, 1e-6f);
  EXPECT_NEAR(q.w, kHalf, 1e-6f);
}

TEST_F(ActorTest, PosesReachTheRuntimeTransposedAndComeBackConjugated) {
  const Matrix44 world = Physics::MatrixFromPosAndOrient(Vector(1, 2, 3), Quat(0, kHalf, 0, kHalf));
  const NxMat34 pose = Physics::MatrixToPhysXPose(world);
  // The engine's rows become columns here: row 0, (0, 0, 1), is now the first column. PhysX
  // multiplies a matrix by a column vector, the engine a row vector by a matrix.
  const float rows[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pose.M.m[r][c], rows[r][c], 1e-6f) << r << c;
  }
  EXPECT_EQ(pose.t.x, 1.0f);
  EXPECT_EQ(pose.t.z, 3.0f);
  const Matrix44 back = Physics::PhysXPoseToMatrix(pose);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(back[i], world[i], 1e-6f) << i;

  // Through a real runtime actor: its quaternion is the conjugate.
  FakeRigidBody* body = static_cast<FakeRigidBody*>(m_system->CreatePhysicsActor(0, 1, 0, nullptr));
  m_entities.push_back(body);
  // The matrix is set before the PhysX actor is created, so that the actor starts at this pose.
  body->SetWorldMatrix(world);
  body->CreatePhysXActor();
  ASSERT_NE(body->GetPhysXActor(), nullptr);
  const NxQuat runtime = body->GetPhysXActor()->getGlobalOrientationQuat();
  EXPECT_NEAR(runtime.y, -kHalf, 1e-5f);
  EXPECT_NEAR(runtime.w, kHalf, 1e-5f);
  Vector4 position;
  Quat orientation;
  // Reading the simulated pose undoes the conjugation, so y is positive again.
  ASSERT_TRUE(body->GetSimulatedPosAndOrient(position, orientation));
  EXPECT_NEAR(orientation.y, kHalf, 1e-5f);
  EXPECT_NEAR(orientation.w, kHalf, 1e-5f);
  EXPECT_NEAR(position.y, 2.0f, 1e-5f);
  // A point of the actor lands where the engine's matrix puts it.
  const NxMat34 global = body->GetPhysXActor()->getGlobalPose();
  // Matrix times (1, 0, 0) plus the translation: column 0 is (0, 0, 1), which gives x = 0 + 1 = 1
  // and z = 1 + 3 = 4, the same as ConvertToWorldSpace.
  const float px = global.M.m[0][0] * 1 + global.M.m[0][1] * 0 + global.M.m[0][2] * 0 + global.t.x;
  const float pz = global.M.m[2][0] * 1 + global.M.m[2][1] * 0 + global.M.m[2][2] * 0 + global.t.z;
  const Vector expected = body->ConvertToWorldSpace(Vector(1, 0, 0));
  EXPECT_NEAR(px, expected.x, 1e-5f);
  EXPECT_NEAR(pz, expected.z, 1e-5f);
  const NxQuat there = Physics::QuatToPhysX(Quat(0, kHalf, 0, kHalf));
  EXPECT_NEAR(there.y, -kHalf, 1e-6f);
}

TEST_F(ActorTest, TheShapeMaskNeedsACollisionNode) {
  Actor* actor = MakeActor();
  // Filled with 7s, so that a refused call can be seen to leave the mask as it was.
  NxGroupsMask mask = {7, 7, 7, 7};
  EXPECT_FALSE(actor->GetShapeGroupsMask(mask));
  EXPECT_EQ(mask.bits0, 7u);
  Entity* other = MakeNode();
  actor->SetOwner(other);  // not declared a collision node
  EXPECT_FALSE(actor->GetShapeGroupsMask(mask));
  EXPECT_EQ(actor->GetCNodeOwnerAsEntity(), nullptr);
  EXPECT_EQ(actor->GetOwner(), other);

  FakeCollisionNode* node = MakeNode();
  node->m_collisionMask = 0x30;
  node->m_nodeMask = 0x5;
  // The scene has to know the node as a collision node; being set as owner was not enough for the
  // one above.
  m_scene->AddCollisionNode(node, node);
  FakeRigidBody* body = static_cast<FakeRigidBody*>(m_system->CreatePhysicsActor(0, 1, 0, node));
  m_entities.push_back(body);
  ASSERT_TRUE(body->GetShapeGroupsMask(mask));
  // The node supplies the first and last words, its collision mask and its node mask. The second
  // word is a single bit chosen by the physics type.
  EXPECT_EQ(mask.bits0, 0x30u);
  EXPECT_EQ(mask.bits1, 2u);  // 1 << physics type 1
  EXPECT_EQ(mask.bits2, 0u);
  EXPECT_EQ(mask.bits3, 0x5u);
  EXPECT_EQ(body->GetCNodeOwnerAsEntity(), node);
}

TEST_F(ActorTest, TheEditorListLeavesOutTheEntityKeys) {
  Actor* actor = MakeActor();
  PropertyInstanceList list(kPropertyInstanceMemoryCategory, ALLOCATOR_DEFAULT);
  actor->CollectPropertyInstances(list);
  for (const char* signature : {"name:string", "script:string", "userealtime:truth", "recordInSavepoints:truth"}) {
    const int id = GetPropertyId(signature);
    // The id must exist, or the lookup below would find nothing whether or not the key was left
    // out.
    ASSERT_NE(id, -1) << signature;
    EXPECT_EQ(FindPropertyInstance(id, actor, list), nullptr) << signature;
  }
  // Shows that the list was really filled, so the missing keys above are not due to an empty list.
  EXPECT_NE(FindPropertyInstance(GetPropertyId("movementType"), actor, list), nullptr);
  // The collected instances belong to the caller, who has to delete them.
  DeletePropertyInstances(list);
}

TEST_F(ActorTest, CastToActorWalksTheTypeChain) {
  Actor* actor = MakeActor();
  FakeRigidBody* body = static_cast<FakeRigidBody*>(m_system->CreatePhysicsActor(0, 1, 0, nullptr));
  m_entities.push_back(body);
  Entity* node = MakeNode();
  EXPECT_EQ(Physics::CastToActor(actor), actor);
  // The rigid body is of a derived type, so the cast succeeds only by following the chain up to
  // Actor.
  EXPECT_EQ(Physics::CastToActor(body), body);
  EXPECT_EQ(Physics::CastToActor(node), nullptr);
  EXPECT_EQ(Physics::CastToActor(nullptr), nullptr);
  EXPECT_EQ(Physics::ActorFromUserData(body), body);
}

TEST_F(ActorTest, TheTypeRegistersItsEnumerationsAndHiddenProperties) {
  EntityType* type = Actor::s_type;
  ASSERT_NE(type, nullptr);
  EXPECT_STREQ(GetEnumValueName("MOVEMENT_TYPES", 2), "MOVEMENT_TYPE___DYNAMIC");
  EXPECT_STREQ(GetEnumValueName("PHYSICS_TYPES", 4), "PHYSICS_TYPE___CHARACTER_CONTROLLER");
  EXPECT_STREQ(GetEnumValueName("PHYSICS_TYPES", 0), "PHYSICS_TYPE___NOCOLLISION");
  // Hidden does not mean locked: collisionGroup is still set through its property further down.
  EXPECT_TRUE(type->IsPropertyHidden(GetPropertyId("collisionGroup")));
  EXPECT_TRUE(type->IsPropertyHidden(GetPropertyId("enabled")));
  EXPECT_FALSE(type->IsPropertyHidden(GetPropertyId("movementType")));
  for (const char* name : {"owner", "cNodeOwner", "worldOrient", "worldPos", "userID"}) {
    EXPECT_TRUE(type->IsPropertyReadOnly(GetPropertyId(name))) << name;
  }
  Actor* actor = MakeActor();
  SetInteger(actor, "collisionGroup", 12);
  EXPECT_EQ(actor->GetCollisionGroup(), 12);
  // Read-only applies to the property. The C++ setter still changes the value, and the property
  // then reports it.
  actor->SetUserID(44);
  ValueCell cell = 0;
  actor->GetProperty(GetPropertyId("userID"), &cell);
  EXPECT_EQ(GetCellInt(&cell), 44);
}

}  // namespace
