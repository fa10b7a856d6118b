// CharPhysics (188) on a real controller capsule over the physics system,
// chasing the node "Enemy", and physicsTimepassed (183) writing the scene's
// time multiplier.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/characterbody/charphysics_qrx.h"
#include "game/characterbody/physicstimepassed_qrx.h"
#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"
#include "tests/support/registrationcheck.h"

namespace capsulefollowertest {

const float kFrame = 1.0f / 60.0f;
const uint32_t kSheetMask = 1u | 32u | 512u;

class CapsuleFollowerTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseWorldLibDouble();
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    ASSERT_TRUE(m_kit->Start());
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(kSheetMask);
    m_physics->World();
  }
  void TearDown() override {
    m_physics.reset();
    m_kit.reset();
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  Node* Root() { return CastToNodeClass(reinterpret_cast<Entity*>(m_kit->Scene())); }
  Entity* Follower(const Vector& at) {
    return m_physics->Capsule("CharPhysics", "follower", nullptr, at, 4, 1);
  }
  Entity* Enemy(const Vector& at) {
    Entity* enemy = m_kit->MakeNode("PivotNode", "Enemy", Root());
    Kit().SetPropertyValue(enemy, "worldPos", at);
    return enemy;
  }
  void Frame() {
    m_physics->Step(kFrame);
    m_kit->Step(kFrame);
  }
  Vector Pos(Entity* e) { return Kit().Property<Vector>(e, "worldPos"); }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
};

REGISTRATION_TABLE(188) {
  return {{"CharPhysics", 188, "CollisionCapsuleNode", nullptr, false, false},
          {{"m_eEnemy", "Entity", nullptr, nullptr, 3}, {"imask", "integer", nullptr, nullptr, 3}},
          {{"_root", EXPECT_ROOT, 3, {}},
           {"start", EXPECT_HANDLER, 3, {}, 0, 0x58820c65u},
           {"stateMain", EXPECT_STATE, 1, {}},
           {"init", EXPECT_HANDLER, 3, {}, 0, 0x9272922au}}};
}
REGISTRATION_TABLE(183) {
  return {{"physicsTimepassed", 183, "Node", nullptr, false, false},
          {{"m_nTimeMultiplier", "number", "1.0", "control=slider|min=0.0|max=1.0", 3, 0x9b3343edu}},
          {{"_root", EXPECT_ROOT, 3, {}}, {"start", EXPECT_HANDLER, 3, {}, 0, 0x58820c65u}, {"Main", EXPECT_STATE, 1, {}}}};
}

TEST_F(CapsuleFollowerTest, RegistersBothTables) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(188));
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(183));
}

// One sweep per frame by the whole offset to half a unit below the enemy:
// after the first frame the capsule stands there (a displacement scaled by
// the frame time would have moved it a sixtieth of the way), and stays.
TEST_F(CapsuleFollowerTest, SweepsTheWholeOffsetOnceAFrame) {
  Entity* enemy = Enemy(Vector(1.0f, 3.0f, 2.0f));
  Entity* follower = Follower(Vector(0.0f, 1.0f, 0.0f));
  Kit().SendValues(follower, "start");
  EXPECT_EQ(enemy, Kit().Property<EntityRef>(follower, "m_eEnemy").Get());
  EXPECT_EQ(static_cast<int32_t>(kSheetMask), Kit().Property<int32_t>(follower, "imask"));
  EXPECT_EQ((std::vector<std::string>{"SetCollisionGroupForNode(Enemy,30)", "SetCollisionGroupForNode(follower,31)"}),
            worldlibdouble::Calls());
  Frame();
  const Vector wanted(1.0f, 2.5f, 2.0f);
  EXPECT_NEAR(wanted.x, Pos(follower).x, 0.02f);
  EXPECT_NEAR(wanted.y, Pos(follower).y, 0.02f);
  EXPECT_NEAR(wanted.z, Pos(follower).z, 0.02f);
  Kit().SetPropertyValue(enemy, "worldPos", Vector(1.0f, 3.0f, 3.0f));
  Frame();
  EXPECT_NEAR(3.0f, Pos(follower).z, 0.02f);
}

// Without a node "Enemy" nothing is grouped and the capsule does not move.
TEST_F(CapsuleFollowerTest, WithoutAnEnemyNeitherGroupsNorSweeps) {
  Entity* follower = Follower(Vector(0.0f, 1.0f, 0.0f));
  Kit().SendValues(follower, "start");
  Frame();
  Frame();
  EXPECT_EQ(nullptr, Kit().Property<EntityRef>(follower, "m_eEnemy").Get());
  EXPECT_TRUE(worldlibdouble::Calls().empty());
  EXPECT_NEAR(0.0f, (Pos(follower) - Vector(0.0f, 1.0f, 0.0f)).Length(), 1e-4f);
}

// The slider's value overrides any other writer every frame, and the game
// clock then runs at that rate; a new value takes effect a frame later.
TEST_F(CapsuleFollowerTest, TheMultiplierNodeOverridesEveryFrame) {
  Entity* node = m_kit->Make("physicsTimepassed", "slowdown");
  EXPECT_FLOAT_EQ(1.0f, Kit().Property<float>(node, "m_nTimeMultiplier"));
  Kit().SetPropertyValue(node, "m_nTimeMultiplier", 0.5f);
  Kit().SendValues(node, "start");
  m_kit->Step(kFrame);
  EXPECT_FLOAT_EQ(0.5f, m_kit->GetTimeMultiplier());
  m_kit->SetTimeMultiplier(0.8f);
  m_kit->Step(0.1f);
  EXPECT_FLOAT_EQ(0.5f, m_kit->GetTimeMultiplier());
  const float before = WorldLibGameClock();
  m_kit->Step(0.1f);
  EXPECT_NEAR(0.05f, WorldLibGameClock() - before, 1e-5f);
  Kit().SetPropertyValue(node, "m_nTimeMultiplier", 0.0f);
  m_kit->Step(0.1f);
  const float stopped = WorldLibGameClock();
  m_kit->Step(0.1f);
  EXPECT_FLOAT_EQ(stopped, WorldLibGameClock());
}

}  // namespace capsulefollowertest
