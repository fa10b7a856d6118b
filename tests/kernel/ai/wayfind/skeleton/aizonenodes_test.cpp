// The path-data marker nodes: the AI node types in their registration
// order, the seed point that keeps its position, the three boxes that are
// neither drawn nor collide, the local zone that stays aligned with the
// world axes and keeps its three settings as given.
#include "kernel/ai/wayfind/skeleton/aizonenodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/skeleton/airegistration.h"
#include "kernel/collision/physx/physx_nocollision.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/scenegraph/collisionfixture.h"
#include "tests/support/fakescene.h"
#include "tests/support/scriptkit.h"

namespace {

// The AI node types stand on the scene graph's types, so SetUp registers the scene graph first and
// the AI types last, and TearDown goes the opposite way. RegisterSceneGraphTypes does not bring
// MockupBox here: the AI registration does, which one of the tests below depends on.
class AIZoneNodeTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new ScriptKit());
    RegisterSceneGraphTypes();
    m_scene.reset(new FakeScene());
    RegisterAINodeTypes();
  }
  void TearDown() override {
    // The nodes go newest first, while their types, the scene and the script kit still exist.
    // Moving this below the unregistering would leave live entities whose types are gone.
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) m_kit->DeleteEntity(it->Get());
    m_made.clear();
    UnregisterAINodeTypes();
    m_scene.reset();
    UnregisterSceneGraphTypes();
    m_kit.reset();
  }
  // The cast is unchecked, so typeName must name a type whose native class is T or derives from
  // it. The made entity is remembered for TearDown, so a test must not delete it itself.
  template <class T>
  T* Make(const char* typeName) {
    Entity* made = m_kit->CreateNativeEntity(typeName);
    m_made.push_back(EntityRef(made));
    return static_cast<T*>(made);
  }

  std::unique_ptr<ScriptKit> m_kit;
  std::unique_ptr<FakeScene> m_scene;
  std::vector<EntityRef> m_made;
};

void ExpectIdentity(const Quat& q) {
  EXPECT_NEAR(0.0f, q.x, 1e-6f);
  EXPECT_NEAR(0.0f, q.y, 1e-6f);
  EXPECT_NEAR(0.0f, q.z, 1e-6f);
  // A quaternion and its negative describe the same rotation, so w may be 1 or -1 for no turn at
  // all.
  EXPECT_NEAR(1.0f, std::fabs(q.w), 1e-6f);
}

void ExpectPosition(const Vector& expected, const Vector& actual) {
  EXPECT_NEAR(expected.x, actual.x, 1e-5f);
  EXPECT_NEAR(expected.y, actual.y, 1e-5f);
  EXPECT_NEAR(expected.z, actual.z, 1e-5f);
}

// A quarter turn about the vertical axis.
Quat QuarterTurnY() { return Quat(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)); }

// Rows are compared by index, so a type added, dropped or moved in the registration has to be
// changed here at the same place.
TEST_F(AIZoneNodeTest, TheAINodeTypesRegisterInTheirOrderOnTheirBases) {
  struct Row {
    const char* name;
    const char* base;
  };
  const Row rows[] = {
      {"AIWorldNode", "Node"},
      {"AIBrainNode", "Node"},
      {"AIFakeTarget", "PivotNode"},
      {"AIPathDataSeedPointNode", "PivotNode"},
      {"AIPathDataExplorationAreaNode", "MockupBox"},
      {"AIPathDataLocalZoneNode", "MockupBox"},
      {"AIPathDataExclusionZoneNode", "MockupBox"},
      {"AIStaticPathObjectNode", "PivotNode"},
      {"AIDynamicPathObjectNode", "PivotNode"},
      {"AIStaticPathObjectVertexNode", "PivotNode"},
  };
  const int rowCount = static_cast<int>(sizeof(rows) / sizeof(rows[0]));
  vec<EntityType*> types;
  CollectAINodeTypes(types);
  // Asserted rather than expected, since the loop below indexes types by the number of rows.
  ASSERT_EQ(rowCount, types.Count());
  for (int i = 0; i < rowCount; ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(rows[i].name, types[i]->GetName().CStr());
    // Comparing pointers shows that a lookup by name yields the very type that was collected, not
    // another one of equal name.
    EXPECT_EQ(types[i], FindDataTypeByName(rows[i].name));
    ASSERT_NE(nullptr, types[i]->GetParent());
    EXPECT_STREQ(rows[i].base, types[i]->GetParent()->GetName().CStr());
  }
}

// Covers both owners of the box type. In the first half the AI registration brought MockupBox and
// takes it away again; in the second it finds the box registered and leaves it alone when it goes.
TEST_F(AIZoneNodeTest, TheBoxBaseGoesWithTheAITypesOnlyWhenTheyBroughtIt) {
  ASSERT_NE(nullptr, MockupBox::s_type);
  UnregisterAINodeTypes();
  EXPECT_EQ(nullptr, MockupBox::s_type);
  EXPECT_EQ(nullptr, AIPathDataLocalZoneNode::s_type);
  // Registered before them (as the engine does), it stays.
  EntityType* box = RegisterMockupBoxType();
  RegisterAINodeTypes();
  // The zone's parent is the box registered beforehand, so the AI registration used that type
  // instead of making a second one.
  EXPECT_EQ(box, AIPathDataExclusionZoneNode::s_type->GetParent());
  UnregisterAINodeTypes();
  EXPECT_EQ(box, MockupBox::s_type);
  UnregisterMockupBoxType();
  // TearDown unregisters the AI types once more, so the test puts back the state SetUp left: AI
  // types registered, with the box brought by them.
  RegisterAINodeTypes();
}

TEST_F(AIZoneNodeTest, ASeedPointIsAPivotOfItsOwnSizeThatKeepsItsPosition) {
  // SetUp has registered the type already; calling the function again still returns the type that
  // s_type holds.
  EXPECT_EQ(RegisterAIPathDataSeedPointNodeType(), AIPathDataSeedPointNode::s_type);
  auto* seed = Make<AIPathDataSeedPointNode>("AIPathDataSeedPointNode");
  ASSERT_NE(seed, nullptr);
  EXPECT_EQ(seed->GetType(), AIPathDataSeedPointNode::s_type);
  EXPECT_EQ(seed->GetSize(), static_cast<int32_t>(sizeof(AIPathDataSeedPointNode)));
  EXPECT_TRUE(seed->IsVisible());
  seed->GetTransform().SetWorldPosition(Vector(3, -2, 7));
  ExpectPosition(Vector(3, -2, 7), seed->GetWorldPos());
}

// With the physics system and its bodies: a plain box collides through a
// rigid body, the zones hold only an actor without collision.
class AIZoneBodyTest : public CollisionNodeFixture {
protected:
  void SetUp() override {
    CollisionNodeFixture::SetUp();
    RegisterAINodeTypes();
  }
  // Nodes must be gone before their types are unregistered, and the base fixture comes down last
  // because the AI types were added on top of it.
  void TearDown() override {
    DeleteAllNodes();
    UnregisterAINodeTypes();
    CollisionNodeFixture::TearDown();
  }
  // One helper serves the plain box and the zones, as the zone types all have MockupBox as their
  // base. The world transform is brought up to date before a test looks at the actor.
  MockupBox* MakeBox(EntityType* type) {
    MockupBox* box = Make<MockupBox>(type);
    box->UpdateWorldTransform();
    return box;
  }
};

// The plain box is the control: it gets a rigid body in this same fixture, so a zone without one
// cannot be blamed on missing physics.
TEST_F(AIZoneBodyTest, TheThreeBoxesAreInvisibleWithoutCollisionUnlikeAPlainBox) {
  MockupBox* plain = MakeBox(MockupBox::s_type);
  EXPECT_TRUE(plain->IsVisible());
  EXPECT_NE(0, plain->GetPhysicsType());
  EXPECT_NE(nullptr, Physics::CastToRigidBody(plain->GetActor()));
  struct Row {
    EntityType* type;
    int32_t size;
  };
  const Row rows[] = {
      {AIPathDataExplorationAreaNode::s_type, static_cast<int32_t>(sizeof(AIPathDataExplorationAreaNode))},
      {AIPathDataLocalZoneNode::s_type, static_cast<int32_t>(sizeof(AIPathDataLocalZoneNode))},
      {AIPathDataExclusionZoneNode::s_type, static_cast<int32_t>(sizeof(AIPathDataExclusionZoneNode))},
  };
  for (const Row& row : rows) {
    ASSERT_NE(nullptr, row.type);
    SCOPED_TRACE(row.type->GetName().CStr());
    MockupBox* zone = MakeBox(row.type);
    EXPECT_EQ(row.type, zone->GetType());
    EXPECT_EQ(row.size, zone->GetSize());
    EXPECT_FALSE(zone->IsVisible());
    EXPECT_EQ(0, zone->GetPhysicsType());
    Entity* actor = zone->GetActor();
    // A zone does have an actor, just one of the NoCollision type. Code that only tests the actor
    // for null would therefore take a zone for a colliding box; the cast to a rigid body tells
    // them apart.
    ASSERT_NE(nullptr, actor);
    EXPECT_TRUE(actor->GetType()->IsOfType(Physics::NoCollision::s_type));
    EXPECT_EQ(nullptr, Physics::CastToRigidBody(actor));
    // Still a box: its size is kept and bounds its node.
    zone->SetWidth(4.0f);
    EXPECT_FLOAT_EQ(4.0f, zone->GetWidth());
    // The bounds are centred on the node, so a width of 4 reaches 2 to each side along x.
    EXPECT_FLOAT_EQ(2.0f, zone->GetModelBounds().max.x);
  }
}

// Tries each way a turn can reach the zone: its own world orientation, position and orientation
// together, a turned parent, and its local orientation.
TEST_F(AIZoneNodeTest, ARotatedLocalZoneStaysAlignedWithTheWorldAndKeepsWhereItMoved) {
  auto* zone = Make<AIPathDataLocalZoneNode>("AIPathDataLocalZoneNode");
  auto* box = Make<MockupBox>("MockupBox");
  ASSERT_NE(nullptr, zone);
  // A plain box turns; the zone does not.
  box->GetTransform().SetWorldOrient(QuarterTurnY());
  // Shows that the turn itself works: for a quarter turn about y the quaternion's y is the square
  // root of 0.5, about 0.707. Without this check the zone's identity could come from a turn that
  // does nothing.
  EXPECT_NEAR(std::sqrt(0.5f), box->GetWorldOrient().y, 1e-5f);
  zone->GetTransform().SetWorldOrient(QuarterTurnY());
  ExpectIdentity(zone->GetWorldOrient());
  // Both flags are given, and only the orientation is dropped; the position must still arrive.
  zone->GetTransform().SetWorldPosAndOrient(Vector(5, 1, -3), QuarterTurnY(), TRANSFORM_POSITION | TRANSFORM_ORIENTATION);
  ExpectPosition(Vector(5, 1, -3), zone->GetWorldPos());
  ExpectIdentity(zone->GetWorldOrient());
  // Under a turned parent it still faces the world axes, and its place
  // follows the parent; a node that always hears of its changes ends too.
  auto* parent = Make<PivotNode>("PivotNode");
  zone->SetParent(parent);
  zone->SetAlwaysNotifyTransform(true);
  parent->GetTransform().SetWorldPosAndOrient(Vector(10, 0, 0), QuarterTurnY(),
                                              TRANSFORM_POSITION | TRANSFORM_ORIENTATION);
  ExpectIdentity(zone->GetWorldOrient());
  const Vector local = zone->GetLocalPos();
  // The expected place is worked out from the parent's matrix and the zone's present local
  // position, so the check holds whatever local offset SetParent left.
  ExpectPosition(parent->GetWorldMatrix().TransformPoint(local), zone->GetWorldPos());
  // The parent is still turned here, so facing the world axes means the zone cannot simply keep
  // the local orientation it is given, nor an identity one.
  zone->GetTransform().SetLocalOrient(QuarterTurnY(), TRANSFORM_ORIENTATION);
  ExpectIdentity(zone->GetWorldOrient());
}

TEST_F(AIZoneNodeTest, TheLocalZoneSettingsRegisterWithTheirDescriptorsAndKeepWhatTheyAreGiven) {
  // Both value columns are floats to let one table serve both kinds; the integer row is cast back,
  // which is exact for 64 and 200.
  struct Row {
    const char* name;
    const char* descriptor;
    const char* kind;
    float defaultValue;
    float setValue;  // outside the slider's range
  };
  const char* decimal = "category=PathData LocalZone|control=slider|min=0.1|max=3.0|delta=0.1";
  const Row rows[] = {
      {"localPitch", decimal, "number", 0.35f, 5.0f},
      {"localGraphAccuracy", decimal, "number", 1.0f, 0.01f},
      {"localNBSectors", "category=PathData LocalZone|control=slider|min=8|max=128|delta=1", "integer", 64.0f, 200.0f},
  };
  EntityType* type = AIPathDataLocalZoneNode::s_type;
  ASSERT_NE(nullptr, type);
  // The zone's own three properties come last in the native list, after the inherited ones. The
  // box's property count is therefore the index of the first of them, and row i sits at first + i.
  const int first = type->GetNativePropertyCount() - 3;
  ASSERT_EQ(MockupBox::s_type->GetNativePropertyCount(), first);
  auto* zone = Make<AIPathDataLocalZoneNode>("AIPathDataLocalZoneNode");
  for (int i = 0; i < 3; ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const int32_t id = GetPropertyId(row.name);
    EXPECT_EQ(id, type->GetDescriptor(first + i)->m_globalId);
    EXPECT_STREQ(row.descriptor, type->GetPropertyEditorDescriptor(id));
    const bool isNumber = std::string(row.kind) == "number";
    EXPECT_STREQ(row.kind, type->GetDescriptor(first + i)->m_valueType->GetName().CStr());
    if (isNumber) {
      EXPECT_FLOAT_EQ(row.defaultValue, m_kit->Property<float>(zone, row.name));
      m_kit->SetPropertyValue(zone, row.name, row.setValue);
      EXPECT_FLOAT_EQ(row.setValue, m_kit->Property<float>(zone, row.name));
    } else {
      EXPECT_EQ(static_cast<int32_t>(row.defaultValue), m_kit->Property<int32_t>(zone, row.name));
      m_kit->SetPropertyValue(zone, row.name, static_cast<int32_t>(row.setValue));
      EXPECT_EQ(static_cast<int32_t>(row.setValue), m_kit->Property<int32_t>(zone, row.name));
    }
  }
  // The getters see what was written through the properties, unclamped: 5.0 is above the slider's
  // 3.0, 0.01 below its 0.1 and 200 above 128. The slider range binds the editor descriptor only,
  // so code using these values cannot count on it.
  EXPECT_FLOAT_EQ(5.0f, zone->GetLocalPitch());
  EXPECT_FLOAT_EQ(0.01f, zone->GetLocalGraphAccuracy());
  EXPECT_EQ(200, zone->GetLocalNBSectors());
}

}  // namespace
