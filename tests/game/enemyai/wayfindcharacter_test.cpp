// WayfindCharacter on a real AI brain node: its registration at module 191,
// and, once started, the node its brain moves (physicsVolume) moving by
// aiVelocity times the injected frame time and turning its +Z axis toward
// the motion; nothing moves before "start", with a zero velocity, or
// without a node.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "game/gamemodules.h"
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/ai/wayfind/skeleton/airegistration.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/scenegraphbuiltins.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/fakescene.h"
#include "tests/support/scriptkit.h"
#include "tests/support/registrationcheck.h"

namespace {

// The registration table below repeats this number as a literal, so the two have to change
// together.
const int kWayfindCharacterModule = 191;

// Every test gets a freshly registered script environment with one brain entity and one collision
// node already assigned to it as physicsVolume. Tests drive the brain through properties, the
// "start" message and the frame clock, then read the result from the node's world pose. Both raw
// pointers are deleted in TearDown, so a test must not delete either of them itself.
class WayfindCharacterTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new ScriptKit());
    RegisterSceneGraphTypes();
    RegisterSceneGraphBuiltins(RegisterBuiltinModule());
    m_scene.reset(new FakeScene());
    // The AI node types have to be registered before CreateEntity below can build an AIBrainNode
    // carrying the script.
    RegisterAINodeTypes();
    ASSERT_NE(nullptr, RegisterWayfindCharacterScript(kWayfindCharacterModule));
    m_brain = m_kit->CreateEntity("WayfindCharacter", "AIBrainNode");
    ASSERT_NE(nullptr, m_brain);
    m_volume = static_cast<CollisionNode*>(m_kit->CreateNativeEntity("CollisionNode"));
    ASSERT_NE(nullptr, m_volume);
    m_kit->SetPropertyValue(m_brain, "physicsVolume", static_cast<Entity*>(m_volume));
  }
  void TearDown() override {
    // The frame clock outlives the fixture, so it is put back to its default state; otherwise the
    // last dt of one test would leak into the next.
    GetFrameClock() = FrameClock();
    // Entities go first, while their scripts and node types are still registered; the
    // registrations are then undone, and the kit that created the entities goes last.
    m_kit->DeleteEntity(m_brain);
    m_kit->DeleteEntity(m_volume);
    ShutdownScripts();
    DestroyBuiltinModule();
    UnregisterAINodeTypes();
    m_scene.reset();
    UnregisterSceneGraphTypes();
    m_kit.reset();
  }

  // Frames of dt seconds: the frame clock's time step, then the scripts.
  void Frames(int count, float dt) {
    for (int i = 0; i < count; ++i) {
      // The time step is written before Step because the script takes its delta from the frame
      // clock while it runs. Step gets the same dt, so both agree on the length of the frame.
      GetFrameClock().scaledDelta = dt;
      m_kit->Step(dt);
    }
  }
  // "start" arrives during a frame of dt seconds: the first motion comes at
  // once, the frame's own script update then finds the task waiting.
  void Start(float dt) {
    // The clock is set before the message because handling "start" already moves the node by one
    // step of this length. No Step happens here: the first Step afterwards adds no motion, so
    // Start followed by Frames(n) gives n moves in total, not n + 1.
    GetFrameClock().scaledDelta = dt;
    m_kit->SendValues(m_brain, "start");
  }
  void Place(const Vector& position, const Quat& orientation) {
    m_volume->GetTransform().SetWorldPosAndOrient(position, orientation, TRANSFORM_POSITION | TRANSFORM_ORIENTATION);
  }
  // World direction of the node's local +Z axis, the axis that is expected to line up with the
  // velocity.
  Vector Forward() const { return m_volume->GetWorldOrient().Rotate(Vector(0, 0, 1)); }

  std::unique_ptr<ScriptKit> m_kit;
  std::unique_ptr<FakeScene> m_scene;
  Entity* m_brain = nullptr;
  CollisionNode* m_volume = nullptr;
};

// Compares each component separately, so the tolerance is per axis and not a distance. A tolerance
// of 0 demands equal values.
void ExpectVector(const Vector& expected, const Vector& actual, float tolerance) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// A turn of angle radians about the vertical axis (-pi/2 faces +x).
Quat TurnY(float angle) { return Quat(0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f)); }

// Expected registration of the script: its base node, then its members in order, with the
// variables of the state. The member names, their order and the id of "start" are checked again in
// the test below, so a change to the script's members touches both places.
REGISTRATION_TABLE(191) {
  return {{"WayfindCharacter", 191, "AIBrainNode", nullptr, false, true},
          {},
          {{"_root", EXPECT_ROOT, 3, {}},
           {"start", EXPECT_HANDLER, 3, {}, 0, 0x58820c65u},
           {"StateActive", EXPECT_STATE, 1, {"vvel:vector", "vforwards:vector", "qrot:quaternion"}}}};
}

TEST_F(WayfindCharacterTest, RegistersAtItsModuleOnTheBrainNodeWithItsThreeMembers) {
  Script* script = GetScriptByModuleIndex(kWayfindCharacterModule);
  ASSERT_NE(nullptr, script);
  EXPECT_STREQ("WayfindCharacter", script->GetName().CStr());
  EXPECT_EQ(AIBrainNode::s_type, script->GetNativeBase());
  EXPECT_EQ(nullptr, script->GetParentScript());
  EXPECT_EQ(Script::kSecondFlag, script->GetFlags());
  // The script adds no properties of its own; physicsVolume and aiVelocity, which the other tests
  // set on the brain, belong to the native node.
  EXPECT_EQ(0, script->GetPropertyCount());
  EXPECT_EQ(0, script->GetRootBlock());
  struct Row {
    const char* name;
    int access;
  };
  const Row rows[] = {{"_root", kAccessPublic}, {"start", kAccessPublic}, {"StateActive", kAccessPrivate}};
  ASSERT_EQ(3, script->GetMemberCount());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(rows[i].name, script->GetMember(i)->GetName().CStr());
    EXPECT_EQ(rows[i].access, script->GetMember(i)->GetAccess());
  }
  // Index 1 is "start", following the order of the rows above.
  EXPECT_EQ(0x58820c65u, script->GetMember(1)->GetMessageId());
}

TEST_F(WayfindCharacterTest, TheVolumeMovesByTheVelocityEachFrameAndFacesTheMotion) {
  struct Case {
    const char* what;
    Vector start;
    Quat orientation;
    Vector velocity;
    float dt;
    int frames;
    Vector forward;  // the expected world direction of the node's +Z
  };
  // Component of the unit vector halfway between +X and +Z: velocity (1, 0, 1) has length sqrt(2),
  // so its direction is about (0.7071, 0, 0.7071).
  const float h = std::sqrt(0.5f);
  // Besides plain turns, the rows cover directions that are awkward for a look-at rotation:
  // straight up, where there is no horizontal heading, and exactly backwards, where the old and
  // new directions are opposite and do not determine a turning axis by themselves.
  const Case cases[] = {
      {"west from facing north", Vector(0, 0, 0), Quat(), Vector(-2, 0, 0), 0.5f, 3, Vector(-1, 0, 0)},
      {"north, already facing it", Vector(1, 2, 3), Quat(), Vector(0, 0, 3), 0.1f, 2, Vector(0, 0, 1)},
      {"north-east from facing east", Vector(5, 0, -5), TurnY(-1.5707964f), Vector(1, 0, 1), 0.25f, 4,
       Vector(h, 0, h)},
      {"climbing", Vector(0, 0, 0), Quat(), Vector(0, 4, 0), 0.05f, 1, Vector(0, 1, 0)},
      {"straight behind turns round", Vector(0, 0, 0), Quat(), Vector(0, 0, -2), 0.5f, 2, Vector(0, 0, -1)},
      {"straight behind when facing east", Vector(0, 1, 0), TurnY(-1.5707964f), Vector(-1, 0, 0), 0.5f, 1,
       Vector(-1, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one brain and one node, so the pose is set anew each time. From the second
    // case on, "start" reaches a brain that was already started, and the number of moves must
    // still equal c.frames.
    Place(c.start, c.orientation);
    m_kit->SetPropertyValue(m_brain, "aiVelocity", c.velocity);
    Start(c.dt);
    Frames(c.frames, c.dt);
    // For the first case this is (-2, 0, 0) * (0.5 * 3) = (-3, 0, 0): one move from Start and two
    // from the three frames.
    ExpectVector(c.start + c.velocity * (c.dt * static_cast<float>(c.frames)), m_volume->GetWorldPos(), 1e-4f);
    ExpectVector(c.forward, Forward(), 1e-4f);
    // The orientation must still be a unit quaternion after the turn, which the direction check
    // alone would not show clearly.
    EXPECT_NEAR(1.0f, m_volume->GetWorldOrient().Length(), 1e-5f);
  }
}

TEST_F(WayfindCharacterTest, WithoutStartOrWithoutVelocityThePoseStays) {
  const Vector start(2, 0, -1);
  const Quat turned = TurnY(0.7f);
  Place(start, turned);
  m_kit->SetPropertyValue(m_brain, "aiVelocity", Vector(3, 0, 0));
  // No "start" has been sent yet, so even a non-zero velocity must leave the position exactly as
  // placed, hence the zero tolerance.
  Frames(5, 0.1f);
  ExpectVector(start, m_volume->GetWorldPos(), 0.0f);
  m_kit->SetPropertyValue(m_brain, "aiVelocity", Vector(0, 0, 0));
  Start(0.1f);
  Frames(5, 0.1f);
  ExpectVector(start, m_volume->GetWorldPos(), 1e-6f);
  // A zero velocity has no direction to face, so the earlier turn has to survive. TurnY only fills
  // y and w, which is why these two are compared.
  EXPECT_NEAR(turned.y, m_volume->GetWorldOrient().y, 1e-5f);
  EXPECT_NEAR(turned.w, m_volume->GetWorldOrient().w, 1e-5f);
  // The velocity is read every frame.
  m_kit->SetPropertyValue(m_brain, "aiVelocity", Vector(0, 0, -1));
  // The task is already running here, so both frames move the node: 2 * 0.5 * (0, 0, -1) = (0, 0,
  // -1), without a second "start".
  Frames(2, 0.5f);
  ExpectVector(start + Vector(0, 0, -1), m_volume->GetWorldPos(), 1e-5f);
}

TEST_F(WayfindCharacterTest, AClearedOrDeletedVolumeStopsTheMotionAndANewOneTakesIt) {
  m_kit->SetPropertyValue(m_brain, "aiVelocity", Vector(1, 0, 0));
  Start(1.0f);
  // Start has already made the one-second move; this frame adds none, so the node stands at x = 1.
  Frames(1, 1.0f);
  ExpectVector(Vector(1, 0, 0), m_volume->GetWorldPos(), 1e-6f);
  // The cast gives the null the Entity* type under which the property is read back on the next
  // line.
  m_kit->SetPropertyValue(m_brain, "physicsVolume", static_cast<Entity*>(nullptr));
  EXPECT_EQ(nullptr, m_kit->Property<Entity*>(m_brain, "physicsVolume"));
  Frames(3, 1.0f);
  ExpectVector(Vector(1, 0, 0), m_volume->GetWorldPos(), 1e-6f);
  // Another node takes the motion on; deleting it leaves the task running.
  auto* other = static_cast<CollisionNode*>(m_kit->CreateNativeEntity("CollisionNode"));
  m_kit->SetPropertyValue(m_brain, "physicsVolume", static_cast<Entity*>(other));
  // The new node is moved by both frames, 2 * 0.5 = 1, with no new "start", which shows that the
  // task kept running while the property was null.
  Frames(2, 0.5f);
  ExpectVector(Vector(1, 0, 0), other->GetWorldPos(), 1e-6f);
  // The property is deliberately not cleared first: the following frames run with a brain whose
  // assigned node has been deleted.
  m_kit->DeleteEntity(other);
  Frames(3, 1.0f);
  EXPECT_NE(nullptr, m_kit->GetTask(m_brain));
  m_kit->SetPropertyValue(m_brain, "physicsVolume", static_cast<Entity*>(m_volume));
  Frames(1, 1.0f);
  // The node continues from x = 1, where it was left, to x = 2; the frames that ran without it are
  // not made up for.
  ExpectVector(Vector(2, 0, 0), m_volume->GetWorldPos(), 1e-6f);
}

}  // namespace
