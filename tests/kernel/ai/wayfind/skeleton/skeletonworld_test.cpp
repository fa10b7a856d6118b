// The middleware's ray tests against a physics scene of collision nodes,
// and its debug drawing through the immediate-mode renderer.
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "libs/adapter/dx9/gfxbuffers.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/dx9/immediatemode.h"
#include "tests/kernel/ai/wayfind/skeleton/aiworldtestkit.h"
#include "tests/support/fakephysicsscene.h"
#include "tests/support/fakerigidbody.h"
#include "tests/support/fakescene.h"
#include "tests/support/testscriptruntime.h"

namespace {

using Nav::CPointWrapper;
using Nav::CVector;

class SkeletonWorldTest : public ::testing::Test {
protected:
  // Types are registered before the first instance of them is made: the script runtime first, then
  // the scene graph's and the character's types, then the actor types ahead of the physics system.
  // The ray-cast masks and debug source belong to WayfindSkel and not to the fixture, so they are
  // set to known values here; -1 has every mask bit set.
  void SetUp() override {
    OpenTestScriptRuntime(&m_types, &m_registry);
    RegisterSceneGraphTypes();
    ASSERT_NE(nullptr, RegisterCharacterType());
    m_scene = new FakeScene();
    m_scene->m_tree.Create(AABB(Vector4(-64, -64, -64, 0), Vector4(64, 64, 64, 0)), 4);
    m_scene->m_occluderTree.Create(AABB(Vector4(-64, -64, -64, 0), Vector4(64, 64, 64, 0)), 4);
    Physics::RegisterActorType();
    FakeRigidBody::RegisterType();
    m_physicsScene = new FakePhysicsScene();
    m_system = Physics::PhysicsSystem::Create(false, false);
    ASSERT_NE(nullptr, m_system);
    WayfindSkel::SetRayCastMasks(-1, -1);
    WayfindSkel::SetRayCastDebugSource(nullptr);
  }
  // Takes things down roughly in reverse: the renderer before the device it draws with, bodies
  // before the nodes that own them, both before the physics system, and each type only after its
  // instances are gone. The drawing part is skipped for tests that never called StartDrawing.
  void TearDown() override {
    WayfindSkel::SetRayCastDebugSource(nullptr);
    WayfindSkel::SetRayCastMasks(-1, -1);
    if (m_drawer) ImmediateModeRA::StaticShutdown();
    if (m_gfx) {
      m_gfx->EndScene();
      delete m_gfx;
    }
    for (Entity* body : m_bodies) DeleteEntity(body);
    for (Entity* node : m_nodes) DeleteEntity(node);
    delete m_system;
    delete m_physicsScene;
    FakeRigidBody::UnregisterType();
    Physics::UnregisterActorType();
    delete m_scene;
    UnregisterCharacterType();
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_registry);
  }

  // A static box of half extents 1 at engine x, owned by a collision node of
  // the physics type (of the node type given, a plain collision node when
  // none).
  CollisionNode* Box(float x, int physicsType, WayfindTestNodeLink* link, EntityType* type = nullptr) {
    // A type handed in must derive from CollisionNode, as the cast is unchecked. The node is
    // listed at once so that TearDown deletes it.
    CollisionNode* node = static_cast<CollisionNode*>((type ? type : CollisionNode::s_type)->CreateInstance(0));
    m_nodes.push_back(node);
    node->SetPhysicsType(physicsType);
    m_physicsScene->AddCollisionNode(node, link);
    Physics::Actor* actor = m_system->CreatePhysicsActor(Physics::kRigidScene, Physics::PHYSICS_TYPE_RIGIDBODY,
                                                         Physics::MOVEMENT_TYPE_STATIC, node);
    FakeRigidBody* body = static_cast<FakeRigidBody*>(actor);
    m_bodies.push_back(body);
    // Size and position are set before the PhysX actor is created, so that it can be built from
    // them. Box(5) thus covers engine x from 4 to 6, and y and z from -1 to 1.
    body->m_halfExtents = NxVec3(1.0f, 1.0f, 1.0f);
    Matrix44 matrix;
    matrix.SetTranslation(Vector(x, 0, 0));
    body->SetWorldMatrix(matrix);
    body->CreatePhysXActor();
    return node;
  }
  // Called only by tests that look at drawn lines. The scene begun here is ended in TearDown. A
  // failed ASSERT returns from this helper alone, not from the test that called it.
  void StartDrawing() {
    D3D9ResetVirtualAdapter();
    D3D9Recorder::Get().SetEnabled(true);
    m_gfx = CreateGfx(640, 360, 640, 360, 0);
    ASSERT_NE(nullptr, m_gfx);
    ImmediateModeRA::StaticInitialize();
    m_drawer = ImmediateModeRA::GetInstance();
    ASSERT_TRUE(m_gfx->BeginScene());
  }
  // The batched line vertices: position, then the packed colour word.
  struct DrawnVertex {
    float x, y, z;
    uint32_t colour;
  };
  // Reads the line buffer's copy in main memory, so lines can be checked before anything is
  // rendered. Vertices pile up between calls: a later result starts with the lines of the earlier
  // one.
  std::vector<DrawnVertex> DrawnVertices() const {
    const VertexBuffer_Dx9* lines = static_cast<const VertexBuffer_Dx9*>(m_drawer->GetLineBuffer());
    const float* v = reinterpret_cast<const float*>(lines->GetCpuCopy());
    std::vector<DrawnVertex> out;
    // Each vertex takes six floats. The position is in the first three and the colour word in the
    // fourth; the other two are not looked at.
    for (int i = 0; i < lines->GetUsedCount(); ++i, v += 6) {
      DrawnVertex vertex = {v[0], v[1], v[2], 0};
      // The colour is a 32-bit word stored among floats. Copying its bytes keeps the bits, where
      // converting the float's value would change them.
      std::memcpy(&vertex.colour, v + 3, 4);
      out.push_back(vertex);
    }
    return out;
  }

  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_registry = nullptr;
  FakeScene* m_scene = nullptr;
  FakePhysicsScene* m_physicsScene = nullptr;
  Physics::PhysicsSystem* m_system = nullptr;
  std::vector<Entity*> m_nodes;
  std::vector<Entity*> m_bodies;
  // These two stay null unless StartDrawing ran, which is how TearDown knows whether there is
  // anything to shut down.
  Gfx* m_gfx = nullptr;
  ImmediateModeRA* m_drawer = nullptr;
};

TEST_F(SkeletonWorldTest, ARigidBoxAtEngineXFiveBlocksAMiddlewareSegmentAtMinusFive) {
  WayfindTestNodeLink link;
  Box(5.0f, Physics::PHYSICS_TYPE_RIGIDBODY, &link);
  // The box's middle lies at engine x = 5, which is x = -5 in the middleware's frame. The third
  // segment ends at z = -3, short of the face at z = -1, and the fourth runs at y = 5, above the
  // top at y = 1.
  const struct {
    CVector from, to;
    bool blocked;
  } cases[] = {
      {CVector(-5, 0, -10), CVector(-5, 0, 10), true},   // through the box, in the middleware's frame
      {CVector(5, 0, -10), CVector(5, 0, 10), false},    // the mirror image misses it
      {CVector(-5, 0, -10), CVector(-5, 0, -3), false},  // stops short of it
      {CVector(-5, 5, -10), CVector(-5, 5, 10), false},  // passes above it
      {CVector(-5, 0, 0), CVector(-5, 0, 0), false},     // equal points are never blocked
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.blocked, WayfindSkel::LineOfSight(CPointWrapper(c.from), CPointWrapper(c.to), 2, 0.5f, nullptr))
        << c.from.x << " " << c.from.y << " " << c.from.z << " -> " << c.to.z;
  }
}

TEST_F(SkeletonWorldTest, OnlyRigidBodyNodesBlockAndTheMasksSelectShapes) {
  WayfindTestNodeLink trigger;
  // The trigger stays in place for the whole test. The rigid box added later fills the same space,
  // so the sight line's change from clear to blocked is due to the node's physics type alone.
  Box(5.0f, Physics::PHYSICS_TYPE_TRIGGER, &trigger);
  const CPointWrapper from(CVector(-5, 0, -10));
  const CPointWrapper to(CVector(-5, 0, 10));
  EXPECT_FALSE(WayfindSkel::LineOfSight(from, to, 0, 0.0f, nullptr)) << "a node that is no rigid body";
  Nav::CPointWrapper hit;
  EXPECT_TRUE(WayfindSkel::RayCast(from, to, 0, 0.0f, &hit, nullptr)) << "the ray cast takes any node";

  WayfindTestNodeLink rigid;
  rigid.m_sheetMask = 0x4;
  rigid.m_nodeMask = 0x10;
  Box(5.0f, Physics::PHYSICS_TYPE_RIGIDBODY, &rigid);
  EXPECT_TRUE(WayfindSkel::LineOfSight(from, to, 0, 0.0f, nullptr));
  // 0x4 & 0x1 and 0x10 & 0x20 are both 0, so the rigid box drops out of the test.
  WayfindSkel::SetRayCastMasks(0x1, 0x20);
  EXPECT_FALSE(WayfindSkel::LineOfSight(from, to, 0, 0.0f, nullptr)) << "neither mask word matches";
  // The first word matches now (0x4 & 0x4) while the second can match nothing: one matching word
  // is enough to select a shape.
  WayfindSkel::SetRayCastMasks(0x4, 0);
  EXPECT_TRUE(WayfindSkel::LineOfSight(from, to, 0, 0.0f, nullptr));
}

// A character's skeleton carries rigid-body actors (its ragdoll's bones,
// kinematic while it is animated), owned by its visual. A sight line aimed
// at a character ends inside his head, one of those bones: his own bones do
// not hide him from the one who looks, nor the one who looks from him, nor
// does a character standing in the way; a plain rigid body still does.
TEST_F(SkeletonWorldTest, ACharactersBonesHideNothing) {
  WayfindTestNodeLink headLink, wallLink;
  // The same rigid box as elsewhere, but its node is of the Character type. That type is the only
  // thing that keeps it from blocking.
  Box(5.0f, Physics::PHYSICS_TYPE_RIGIDBODY, &headLink, Character::s_type);
  const CPointWrapper eyes(CVector(-5, 0, -10));
  // This is the centre of the box, engine (5, 0, 0), so a line to or from it has one end inside
  // the shape.
  const CPointWrapper head(CVector(-5, 0, 0));
  const CPointWrapper beyond(CVector(-5, 0, 10));
  EXPECT_FALSE(WayfindSkel::LineOfSight(eyes, head, 0, 0.0f, nullptr)) << "to the seen character's head";
  EXPECT_FALSE(WayfindSkel::LineOfSight(head, eyes, 0, 0.0f, nullptr)) << "from the looking character's head";
  EXPECT_FALSE(WayfindSkel::LineOfSight(eyes, beyond, 0, 0.0f, nullptr)) << "through a character between";
  // The wall coincides with the character's box, and both are entered at z = -1. The character's
  // hit must therefore be passed over without ending the search, or the wall would go unnoticed.
  Box(5.0f, Physics::PHYSICS_TYPE_RIGIDBODY, &wallLink);
  EXPECT_TRUE(WayfindSkel::LineOfSight(eyes, head, 0, 0.0f, nullptr)) << "a wall at the head";
}

TEST_F(SkeletonWorldTest, HitsComeBackInTheMiddlewaresFrame) {
  WayfindTestNodeLink link;
  Box(5.0f, Physics::PHYSICS_TYPE_RIGIDBODY, &link);
  CPointWrapper hit;
  CVector normal;
  // From the middleware's x = 0 towards -10: the engine's ray goes +x and
  // meets the box's face at engine x = 4.
  ASSERT_TRUE(WayfindSkel::RayCast(CPointWrapper(CVector(0, 0, 0)), CPointWrapper(CVector(-10, 0, 0)), 0, 0.0f,
                                   &hit, &normal));
  // Engine x = 4 comes back as -4. The normal is a direction, yet its x is negated the same way:
  // -1 in the engine becomes +1.
  EXPECT_NEAR(-4.0f, hit.GetPoint().x, 1e-3f);
  EXPECT_NEAR(0.0f, hit.GetPoint().y, 1e-3f);
  EXPECT_NEAR(0.0f, hit.GetPoint().z, 1e-3f);
  EXPECT_NEAR(1.0f, normal.x, 1e-3f) << "the face's engine normal -x, back to +x";
  EXPECT_FALSE(hit.GetAttachResult());
  // Towards the middleware's +10 the engine's ray runs to -10, away from the box.
  EXPECT_FALSE(WayfindSkel::RayCast(CPointWrapper(CVector(0, 0, 0)), CPointWrapper(CVector(10, 0, 0)), 0, 0.0f,
                                    &hit, &normal));
  EXPECT_FALSE(WayfindSkel::RayCast(CPointWrapper(CVector(-6, 0, 0)), CPointWrapper(CVector(-6, 0, 0)), 0, 0.0f,
                                    &hit, &normal))
      << "equal points never hit, even inside the box";
}

TEST_F(SkeletonWorldTest, WithoutAPhysicsSystemNothingIsBlocked) {
  delete m_system;
  // Cleared so that the delete in TearDown does nothing. LineOfSight is handed no system, so it
  // has to find out for itself that there is none and answer that the way is clear.
  m_system = nullptr;
  EXPECT_FALSE(WayfindSkel::LineOfSight(CPointWrapper(CVector(-5, 0, -10)), CPointWrapper(CVector(-5, 0, 10)), 0,
                                        0.0f, nullptr));
}

TEST_F(SkeletonWorldTest, DebugLinesAndPointsGoToTheImmediateRendererInTheEnginesFrame) {
  StartDrawing();
  // Only x changes sign on the way to the renderer: (1, 2, 3) becomes (-1, 2, 3) and (-4, 5, 6)
  // becomes (4, 5, 6).
  WayfindSkel::DrawLine(CVector(1, 2, 3), CVector(-4, 5, 6), 255, 128, 0);
  std::vector<DrawnVertex> drawn = DrawnVertices();
  ASSERT_EQ(2u, drawn.size());
  EXPECT_EQ(-1.0f, drawn[0].x);
  EXPECT_EQ(2.0f, drawn[0].y);
  EXPECT_EQ(3.0f, drawn[0].z);
  EXPECT_EQ(4.0f, drawn[1].x);
  // The first vertex is compared with the renderer's own packing, the second with the literal
  // word: alpha FF, red 255 = FF, green 128 = 80, blue 0 = 00. Together they tie the byte
  // arguments to the packed order.
  EXPECT_EQ(ImmediateModeRA::LineColour(Vector4(1.0f, 128 / 255.0f, 0.0f, 1.0f)), drawn[0].colour);
  EXPECT_EQ(0xFFFF8000u, drawn[1].colour);
  EXPECT_EQ(1, m_drawer->GetQueuedCount()) << "the default state goes first";

  WayfindSkel::DrawPoint(CVector(2, 0, 1), 0, 0, 255);
  // The buffer has not been rendered yet, so the line's two vertices still come first and the
  // point's begin at index 2. Seven segments of two vertices add 14, making 16 in all.
  drawn = DrawnVertices();
  // A hexagon of radius 0.5 around the engine point (-2, 0, 1): its first
  // corner lies at +x of the centre.
  ASSERT_EQ(2u + 2 * 7, drawn.size());
  EXPECT_NEAR(-1.5f, drawn[2].x, 1e-5f);
  EXPECT_NEAR(1.0f, drawn[2].z, 1e-5f);
  for (size_t i = 2; i < drawn.size(); ++i) {
    EXPECT_EQ(0xFF0000FFu, drawn[i].colour);
    // Offsets from the centre at engine (-2, 1) in x and z. Each vertex must lie on the circle of
    // radius 0.5, so the squared distance is 0.25; the first corner is at x = -2 + 0.5 = -1.5.
    const float dx = drawn[i].x + 2.0f, dz = drawn[i].z - 1.0f;
    EXPECT_NEAR(0.25f, dx * dx + dz * dz, 1e-5f) << i;
  }
  EXPECT_EQ(2, m_drawer->GetQueuedCount());
  // Forgets the calls recorded so far, so that only those made by Render are counted below.
  D3D9Recorder::Get().Clear();
  m_drawer->Render();
  int lineDraws = 0;
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls())
    if (call.kind == D3D9_DRAW_PRIMITIVE && call.a == static_cast<uint32_t>(D3DPT_LINELIST)) lineDraws += call.c;
  EXPECT_EQ(8, lineDraws) << "one line and the hexagon's seven, in one batch";
}

// A global because the debug source is handed over as a plain function, which cannot carry state
// of its own. It is still true when the last test ends, but TearDown takes the source away.
bool g_showRayCasts = false;
bool ShowRayCastsForTest() { return g_showRayCasts; }

TEST_F(SkeletonWorldTest, RayTestsDrawTheirSegmentRedWhenBlockedGreenWhenClearWhileTheFlagIsOn) {
  StartDrawing();
  WayfindTestNodeLink link;
  Box(5.0f, Physics::PHYSICS_TYPE_RIGIDBODY, &link);
  const CPointWrapper from(CVector(-5, 0, -10));
  const CPointWrapper through(CVector(-5, 0, 10));
  // The segment slants away from the box. In the engine's frame it runs from (5, 0, -10) to (-5,
  // 0, 10) and has left the box's x range at x = 4 by z = -8, well before the face at z = -1.
  const CPointWrapper past(CVector(5, 0, 10));
  WayfindSkel::LineOfSight(from, through, 0, 0.0f, nullptr);
  EXPECT_TRUE(DrawnVertices().empty()) << "no source: nothing drawn";
  // The source is set once and the flag changed afterwards, so the source has to be asked again at
  // each ray test for the lines to appear.
  WayfindSkel::SetRayCastDebugSource(ShowRayCastsForTest);
  g_showRayCasts = false;
  WayfindSkel::LineOfSight(from, through, 0, 0.0f, nullptr);
  EXPECT_TRUE(DrawnVertices().empty());
  g_showRayCasts = true;
  WayfindSkel::LineOfSight(from, through, 0, 0.0f, nullptr);
  WayfindSkel::LineOfSight(from, past, 0, 0.0f, nullptr);
  // Null is accepted for both the hit and the normal when only the answer, or here the drawn line,
  // is wanted.
  WayfindSkel::RayCast(from, through, 0, 0.0f, nullptr, nullptr);
  WayfindSkel::RayCast(from, past, 0, 0.0f, nullptr, nullptr);
  const std::vector<DrawnVertex> drawn = DrawnVertices();
  // Four ray tests draw one segment each, so 8 vertices. Segment i starts at vertex 2 * i, and the
  // colours follow the order of the calls: blocked, clear, blocked, clear.
  ASSERT_EQ(8u, drawn.size());
  const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u;
  const uint32_t expected[4] = {red, green, red, green};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[i], drawn[2 * i].colour) << i;
  EXPECT_EQ(5.0f, drawn[0].x) << "drawn in the engine's frame";
}

}  // namespace
