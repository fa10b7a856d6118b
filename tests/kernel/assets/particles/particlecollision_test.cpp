// The collision affectors: a named pivot's plane, a named terrain node's
// surface (through the scene's terrain seam) and the physics scene's rays
// against a real box floor.
#include <cstring>
#include <memory>

#include "kernel/assets/particles/affectors/collisionaffectors.h"
#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/terrainnode.h"
#include "tests/kernel/assets/particles/particlefixture.h"
#include "tests/support/fakecollisionnode.h"
#include "tests/support/fakephysicsscene.h"
#include "tests/support/fakerigidbody.h"
#include "tests/support/faketerrains.h"

namespace {

// Holds one particle type with eight slots. Tests fill records by hand through Live and pass them
// straight to an affector through Apply, so the outcome depends on that affector alone. Nodes made
// by Child hang under m_root, which is also the scene's root, so an affector can find them by
// name.
class ParticleCollisionTest : public ParticleFixture {
protected:
  void SetUp() override {
    ParticleFixture::SetUp();
    m_root = static_cast<Node*>(PivotNode::s_type->CreateInstance(0));
    m_scene->m_root = m_root;
    m_asset = MakeAsset(1);
    m_type = m_asset->GetTypes()[0];
    m_type->SetMaxParticles(8);
    m_node = MakeNode();
    m_ring = MakeInstance(m_asset, m_node)->GetTypeInstances()[0];
  }
  void TearDown() override {
    // The scene must let go of the root before it is deleted, or it would keep a dangling pointer
    // into the base TearDown.
    m_scene->m_root = nullptr;
    DeleteEntity(m_root);
    ParticleFixture::TearDown();
  }
  template <class T>
  T* Add() {
    T* affector = static_cast<T*>(T::s_type->CreateInstance(0));
    m_type->AddAffector(affector);
    return affector;
  }
  template <class T>
  T* Child(EntityType* type, const char* name) {
    T* node = static_cast<T*>(type->CreateInstance(0));
    node->SetName(name);
    node->SetParent(m_root);
    return node;
  }
  // Clears the whole record before filling it, so nothing from an earlier step leaks in. It sets
  // the alive flag but not the ring's range, so a test that calls the ring's own Update must call
  // SetRange first. The reference points into the ring and shows what Apply changed.
  ParticleRecord& Live(int slot, const Vector& position, const Vector& velocity) {
    ParticleRecord& p = m_ring->GetRecords()[slot];
    std::memset(&p, 0, sizeof(p));
    p.position[0] = position.x, p.position[1] = position.y, p.position[2] = position.z;
    p.velocity[0] = velocity.x, p.velocity[1] = velocity.y, p.velocity[2] = velocity.z;
    p.lifeLeft = p.lifeTotal = 5.0f;
    m_ring->GetAlive()[slot] = 1;
    return p;
  }
  // Passes the records from slot 0 on, so count must cover the highest slot a test filled.
  void Apply(ParticleAffector* affector, int count, float dt) {
    affector->Apply(m_ring, m_ring->GetRecords(), count, dt);
  }
  static Vector Position(const ParticleRecord& p) { return ParticleXYZ(p.position); }
  static Vector Velocity(const ParticleRecord& p) { return ParticleXYZ(p.velocity); }

  Node* m_root = nullptr;
  ParticleSystemAsset* m_asset = nullptr;
  ParticleType* m_type = nullptr;
  RecordingParticleNode* m_node = nullptr;
  ParticleTypeInstance* m_ring = nullptr;
};

void ExpectVector(const Vector& actual, const Vector& expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

TEST_F(ParticleCollisionTest, PlaneOfANamedPivot) {
  PlaneCollisionAffector* plane = Add<PlaneCollisionAffector>();
  // The reference says "Floor" while the node is named "floor": the lookup ignores case.
  plane->SetNodeRef("Floor");
  PivotNode* floor = Child<PivotNode>(PivotNode::s_type, "floor");
  ParticleRecord& touching = Live(0, Vector(0, 0.5f, 0), Vector(1, -2, 0));  // e = 0
  // 0.1 inside the radius of 0.5 and moving down, so it is pushed to y = 0.5. The velocity (1, -2,
  // 0) mirrors to (1, 2, 0), and times 0.8 gives (0.8, 1.6, 0).
  ParticleRecord& below = Live(1, Vector(0, 0.4f, 0), Vector(1, -2, 0));
  ParticleRecord& resting = Live(2, Vector(0, 0.0f, 0), Vector());
  Apply(plane, 3, 0.1f);
  ExpectVector(Position(touching), Vector(0, 0.5f, 0), "exactly radius above: untouched");
  ExpectVector(Velocity(touching), Vector(1, -2, 0), "untouched");
  ExpectVector(Position(below), Vector(0, 0.5f, 0), "pushed back to radius");
  ExpectVector(Velocity(below), Vector(0.8f, 1.6f, 0), "reflected with elasticity 0.8");
  ExpectVector(Position(resting), Vector(), "a particle at rest never collides");
  ASSERT_EQ(m_node->events.size(), 1u);
  EXPECT_EQ(m_node->events[0].code, PARTICLECOLLIDE);

  // The node goes: no collisions; a new node of that name is found again.
  DeleteEntity(floor);
  // The first hit moved this particle out to the radius, so it is put back where it would collide
  // again if the deleted node still counted.
  Live(1, Vector(0, 0.4f, 0), Vector(1, -2, 0));
  Apply(plane, 3, 0.1f);
  EXPECT_EQ(m_node->events.size(), 1u);
  PivotNode* tilted = Child<PivotNode>(PivotNode::s_type, "Floor");
  tilted->GetTransform().SetLocalPosition(Vector(0, 1, 0), TRANSFORM_POSITION);
  Apply(plane, 3, 0.1f);  // forgets the dead node
  // The new plane lies at y = 1, so the particle ends at 1 + 0.5 = 1.5. Once there it is exactly
  // the radius away and is left alone, so it does not matter which of the two calls moved it.
  Apply(plane, 3, 0.1f);
  EXPECT_NEAR(m_ring->GetRecords()[1].position[1], 1.5f, 1e-5f);
}

TEST_F(ParticleCollisionTest, TerrainOfANamedTerrainNode) {
  FakeTerrains terrains;
  FakeTerrains::Record& record = terrains.Add("/terrains/flat.terrain");
  record.slope = Vector(0, 1, 0);  // y = 1
  record.surfaceHalfSize = 10.0f;
  TerrainCollisionAffector* collision = Add<TerrainCollisionAffector>();
  collision->SetNodeRef("ground");
  TerrainNode* ground = Child<TerrainNode>(TerrainNode::s_type, "ground");
  ground->SetTerrainAssetName("/terrains/flat.terrain");
  ASSERT_NE(ground->GetTerrainAsset(), nullptr);
  // 1.3 is above the surface at 1 but closer than the radius of 0.5, so this is a hit. At speed
  // 0.9 it comes to rest, while the fast particle at speed 5 bounces with 5 * 0.8 = 4.
  ParticleRecord& slow = Live(0, Vector(0, 1.3f, 0), Vector(0, -0.9f, 0));
  ParticleRecord& fast = Live(1, Vector(2, 1.3f, 0), Vector(0, -5, 0));
  // Unlike the plane affector, this one also corrects a particle without velocity, from y = 0 to 1
  // + 0.5.
  ParticleRecord& still = Live(2, Vector(3, 0.0f, 0), Vector());
  // x = 30 lies beyond the surface's half size of 10, so being below y = 1 means nothing here.
  ParticleRecord& outside = Live(3, Vector(30, 0.0f, 0), Vector(0, -5, 0));
  Apply(collision, 4, 0.1f);
  ExpectVector(Position(slow), Vector(0, 1.5f, 0), "lifted to radius above the surface");
  ExpectVector(Velocity(slow), Vector(), "a slow impact comes to rest");
  ExpectVector(Velocity(fast), Vector(0, 4, 0), "bounced");
  ExpectVector(Position(still), Vector(3, 1.5f, 0), "a resting particle below is lifted");
  ExpectVector(Position(outside), Vector(30, 0, 0), "no surface there");
  EXPECT_EQ(m_node->events.size(), 1u) << "only the fast impact reports";
  // A failed EXPECT does not leave the test, so the index needs this guard. An ASSERT would return
  // early and skip the deletion of the ground node below.
  if (!m_node->events.empty()) {
    EXPECT_EQ(m_node->events[0].position.x, 2.0f);
  }
  // TearDown would be too late, since the local terrains are destroyed when the test body ends.
  DeleteEntity(ground);  // before the terrains it uses
}

// Adds a PhysX scene with one static box, so that ray casts have real geometry to hit.
class ParticleGeometryCollisionTest : public ParticleCollisionTest {
protected:
  void SetUp() override {
    ParticleCollisionTest::SetUp();
    Physics::RegisterActorType();
    FakeRigidBody::RegisterType();
    FakeCollisionNode::RegisterType();
    m_physicsScene.reset(new FakePhysicsScene());
    m_physicsScene->m_playMode = 1;
    m_system = Physics::PhysicsSystem::Create(false, false);
    // A failed ASSERT leaves only SetUp; TearDown still runs, which is why it checks these
    // pointers for null.
    ASSERT_NE(m_system, nullptr);
    // A static box floor: top face y = 0 over |x|, |z| <= 5, sheet mask 1.
    m_floorNode = FakeCollisionNode::Create();
    m_floorNode->m_collisionMask = 1;
    m_physicsScene->AddCollisionNode(m_floorNode, m_floorNode);
    Physics::Actor* actor = m_system->CreatePhysicsActor(Physics::kRigidScene, Physics::PHYSICS_TYPE_RIGIDBODY,
                                                         Physics::MOVEMENT_TYPE_STATIC, m_floorNode);
    m_floor = static_cast<FakeRigidBody*>(actor);
    // Half a height of 0.5 around a centre at y = -0.5 puts the top face at exactly 0.
    m_floor->m_halfExtents = NxVec3(5.0f, 0.5f, 5.0f);
    Matrix44 matrix;
    matrix.SetTranslation(Vector(0, -0.5f, 0));
    m_floor->SetWorldMatrix(matrix);
    m_floor->CreatePhysXActor();
  }
  void TearDown() override {
    // Teardown goes from user to used: results are taken while the actor exists, then the actor,
    // its node, the system and the scene go, and the types are unregistered once no instance of
    // them is left.
    if (m_system) m_system->TakeAllResults();
    if (m_floor) DeleteEntity(m_floor);
    if (m_floorNode) DeleteEntity(m_floorNode);
    delete m_system;
    m_physicsScene.reset();
    FakeCollisionNode::UnregisterType();
    FakeRigidBody::UnregisterType();
    Physics::UnregisterActorType();
    ParticleCollisionTest::TearDown();
  }
  GeometryCollisionAffector* Geometry() {
    GeometryCollisionAffector* geometry = Add<GeometryCollisionAffector>();
    geometry->SetCollisionMask(1);
    return geometry;
  }

  std::unique_ptr<FakePhysicsScene> m_physicsScene;
  Physics::PhysicsSystem* m_system = nullptr;
  FakeCollisionNode* m_floorNode = nullptr;
  FakeRigidBody* m_floor = nullptr;
};

TEST_F(ParticleGeometryCollisionTest, BouncesOffTheFloorThroughRayCasts) {
  GeometryCollisionAffector* geometry = Geometry();
  EXPECT_FALSE(geometry->IsThreadSafe());
  // In 0.1 seconds this particle travels 1 unit down from 0.3 and so crosses the floor. The high
  // one only gets from 5 to 4.
  ParticleRecord& p = Live(0, Vector(0, 0.3f, 0), Vector(1, -10, 0));
  // The floor ends at x = 5, only 0.2 away, so a safety probe on that side finds nothing and the
  // hit is ignored as a whole.
  ParticleRecord& edge = Live(1, Vector(4.8f, 0.3f, 0), Vector(0, -10, 0));
  ParticleRecord& high = Live(2, Vector(0, 5.0f, 0), Vector(0, -10, 0));
  Apply(geometry, 3, 0.1f);
  EXPECT_NEAR(p.position[1], 0.1f - 0.025f, 1e-4f) << "radius less the gap above the hit";
  ExpectVector(Velocity(p), Vector(1, 8, 0), "reflection, tangent kept, normal part times elasticity");
  ExpectVector(Position(edge), Vector(4.8f, 0.3f, 0), "a probe beyond the edge vetoes");
  ExpectVector(Position(high), Vector(0, 5, 0), "the ray does not reach the floor");
  ASSERT_EQ(m_node->events.size(), 1u);
  EXPECT_EQ(m_node->events[0].code, PARTICLECOLLIDE);

  geometry->SetSafetyRadius(0.0f);
  Live(1, Vector(4.8f, 0.3f, 0), Vector(0, -10, 0));
  Apply(geometry, 2, 0.1f);
  EXPECT_GT(m_ring->GetRecords()[1].velocity[1], 0.0f) << "without probes every hit responds";
}

TEST_F(ParticleGeometryCollisionTest, SettersClampAndDieOnImpact) {
  GeometryCollisionAffector* geometry = Geometry();
  // Zero is not a valid radius and becomes 0.01, while the other three settings may be exactly 0.
  geometry->SetRadius(0.0f);
  EXPECT_EQ(geometry->GetRadius(), 0.01f);
  geometry->SetElasticity(-1.0f);
  geometry->SetFriction(-1.0f);
  geometry->SetSafetyRadius(-1.0f);
  EXPECT_EQ(geometry->GetElasticity(), 0.0f);
  EXPECT_EQ(geometry->GetFriction(), 0.0f);
  EXPECT_EQ(geometry->GetSafetyRadius(), 0.0f);

  geometry->SetElasticity(1.0f);
  geometry->SetDieOnImpact(true);
  ParticleRecord& p = Live(0, Vector(0, 0.3f, 0), Vector(0, -10, 0));
  Apply(geometry, 1, 0.1f);
  ExpectVector(Velocity(p), Vector(0, 10, 0), "still responds");
  // The impact only sets the remaining life to 0. The alive flag stays set until the ring's Update
  // retires the particle.
  EXPECT_EQ(p.lifeLeft, 0.0f);
  EXPECT_EQ(m_node->events.size(), 1u) << "and sends";
  EXPECT_EQ(m_ring->GetAlive()[0], 1);
  // With an empty list the next Update only ages the particle. The affector no longer belongs to
  // the type, so the test deletes it at the end.
  m_type->SetAffectors(vec<ParticleAffector*>(kParticleMemoryCategory, ALLOCATOR_DEFAULT));
  m_ring->SetRange(0, 1);
  m_ring->Update(0.01f);
  EXPECT_EQ(m_ring->GetAlive()[0], 0) << "dead at the next update";
  delete geometry;
}

TEST_F(ParticleGeometryCollisionTest, AlignedParticlesFaceAlongTheNormal) {
  GeometryCollisionAffector* geometry = Geometry();
  geometry->SetAlignToCollisionNormal(true);
  geometry->SetElasticity(0.5f);
  ParticleRecord& p = Live(0, Vector(0, 0.3f, 0), Vector(0, -10, 0));
  Apply(geometry, 1, 0.1f);
  ExpectVector(Velocity(p), Vector(0, 5, 0), "along the normal, elasticity times the speed");
  // Direction and up vector are parallel here, so the angles depend on how FromDirection settles
  // that case. Comparing with its own result keeps the test independent of that choice.
  const Vector expected =
      Quat::FromMatrix(Matrix44::FromDirection(Vector(0, 1, 0), Vector(0, 1, 0))).GetEulerAngles();
  ExpectVector(ParticleXYZ(p.rotation), expected, "faces along the normal");
}

}  // namespace
