// dynamic_getup_logic (181): its registration; the eight probes; one step
// per press on the engine's physics (a dynamic box in the capsule is pushed
// and the node steps away from it, a static box beside it moves the node
// away and is not pushed, no bodies no move, no physics world no work).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/characterbody/dynamic_getup_logic_qrx.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/registrationcheck.h"

namespace dynamicgetuplogictest {

using Lines = std::vector<std::string>;

class DynamicGetupLogicTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseWorldLibDouble();
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    ASSERT_TRUE(m_kit->Start());
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
  }
  void TearDown() override {
    m_physics.reset();
    m_kit.reset();
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  // The finder at the position, started (with the scene's physics world
  // named "PhysicsWorld" when asked).
  Entity* Finder(const Vector& at, bool namedWorld = true) {
    if (namedWorld) CastToNodeClass(m_physics->World())->SetName("PhysicsWorld");
    Entity* finder = m_kit->Make("dynamic_getup_logic", "finder", "PivotNode");
    Kit().SetPropertyValue(finder, "worldPos", at);
    Kit().SendValues(finder, "start");
    return finder;
  }
  Vector Pos(Entity* e) { return Kit().Property<Vector>(e, "worldPos"); }
  void Press(Entity* finder) {
    m_physics->Step(1.0f / 60.0f);
    Kit().SendValues(finder, "command_start_getup");
  }
  // A box of the physics and movement types given.
  CollisionBoxNode* Box(const Vector& at, const Vector& half, int movementType) {
    CollisionBoxNode* box = m_physics->Box(at, half);
    box->SetMovementType(movementType);
    return box;
  }
  Entity* ActorOf(Entity* node) { return Kit().Property<EntityRef>(node, "actor").Get(); }
  Vector VelocityOf(Entity* node) {
    Entity* actor = ActorOf(node);
    return actor ? Kit().Property<Vector>(actor, "linearVelocity") : Vector(-99, -99, -99);
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
};

REGISTRATION_TABLE(181) {
  return {{"dynamic_getup_logic", 181, "PivotNode", nullptr, false, false}, {{"bStartGetup", "truth", nullptr, "control=button|msg=command_start_getup", 3, 0x4555ED7Du},
                          {"m_nGoalWidth", "number", "0.800000", "control=slider|min=0.1|max=1.0", 3, 0x35713CD7u},
                          {"m_nGoalHeight", "number", "2.000000", "control=slider|min=0.1|max=1.0", 3, 0xAF41E6F2u},
                          {"m_ePhysicsWorld", "Entity", nullptr, nullptr, 3, 0x1CEAC4C0u}}, {{"_root", EXPECT_ROOT, 3,
                           {"eoverlapentitylist:list(Entity)", "i:integer", "niterationwidth:number",
                            "niterationheight:number", "j:integer"}},
                          {"start", EXPECT_HANDLER, 3, {}, 0, 0x58820C65u},
                          {"command_start_getup", EXPECT_HANDLER, 3, {}, 0, 0xF0F8A3F6u},
                          {"solveStaticObject", EXPECT_FUNCTION, 1,
                           {"eOverlapEntityList:list(Entity)", "nIterationWidth:number", "nIterationHeight:number",
                            "i:integer", "eoverlapentity:Entity", "ncount:integer", "vcenterpoint:vector",
                            "ninitialscanlength:number", "vdirectionscanvector:vector", "vbottomscanposition:vector",
                            "vscanvectorlist:list(vector)", "vscanlist:list(vector)",
                            "collinfolist:list(PhysicsCastHitInfo)", "<return>:vector"}},
                          {"VerifyCharacterLocation", EXPECT_FUNCTION, 1,
                           {"iSearch:integer", "vDirection:vector", "vSearchVectorList:list(vector)", "vvector1:vector",
                            "vvector2:vector", "vvector3:vector", "vvector4:vector", "<return>:truth"}},
                          {"solveDynamicObject", EXPECT_FUNCTION, 1,
                           {"eOverlapEntityList:list(Entity)", "nIterationWidth:number", "nIterationHeight:number",
                            "vcharacterpushdirection:vector", "i:integer", "eoverlapentity:Entity",
                            "vdirection:vector", "ndistance:number", "<return>:vector"}},
                          {"iterationScan", EXPECT_FUNCTION, 1,
                           {"nIterationWidth:number", "nIterationHeight:number", "noverlapwidth:number",
                            "noverlapheight:number", "noverlapradius:number", "vstartposition:vector",
                            "vendposition:vector", "vdistance:vector", "isubdivision:integer", "i:integer",
                            "<return>:list(Entity)"}}}};
}

TEST_F(DynamicGetupLogicTest, RegistersItsFourPropertiesAndSevenMembers) {
  ASSERT_NE(nullptr, m_kit->Make("dynamic_getup_logic", "finder", "PivotNode"));
  EXPECT_EQ(Lines(), CheckRegisteredModule(181));
}

// With identity orientation the axis probes are 0.8 long and the diagonals
// 0.7 x unit; nothing around: no move.
TEST_F(DynamicGetupLogicTest, TheProbesAreTheAxesAndShortDiagonalsAndNothingAroundKeepsThePlace) {
  Entity* finder = Finder(Vector(0, 1, 0));
  OwnedList<Vector> probes;
  EXPECT_TRUE(CallScriptMember<bool>(finder, 4, -1, Vector(0, 0, 0.8f), probes.Get()));
  const float d = 0.7f / std::sqrt(2.0f);
  const std::vector<Vector> expected = {Vector(0, 0, 0.8f), Vector(-0.8f, 0, 0), Vector(0.8f, 0, 0), Vector(0, 0, -0.8f),
                                        Vector(-d, 0, d),   Vector(-d, 0, -d),   Vector(d, 0, -d),   Vector(d, 0, d)};
  const std::vector<Vector> got = probes.Elements();
  ASSERT_EQ(got.size(), expected.size());
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_NEAR(got[k].x, expected[k].x, 1e-4f) << k;
    EXPECT_NEAR(got[k].y, expected[k].y, 1e-4f) << k;
    EXPECT_NEAR(got[k].z, expected[k].z, 1e-4f) << k;
  }
  EXPECT_NEAR(d, 0.495f, 1e-3f);
  Press(finder);
  EXPECT_NEAR(Pos(finder).x, 0.0f, 1e-5f);
  EXPECT_NEAR(Pos(finder).z, 0.0f, 1e-5f);
}

// A dynamic box whose centre is 1 to the side: a unit change of velocity
// along (1, 1, 0)/sqrt(2), and the node steps away from it.
TEST_F(DynamicGetupLogicTest, ADynamicBodyInTheCapsuleIsPushedAndTheNodeStepsAway) {
  CollisionBoxNode* crate = Box(Vector(1, 1, 0), Vector(0.7f, 0.5f, 0.5f), 2);
  m_physics->Step(1.0f / 60.0f);
  Entity* finder = Finder(Vector(0, 1, 0));
  ASSERT_NE(ActorOf(crate), nullptr);
  Kit().SetPropertyValue(ActorOf(crate), "linearVelocity", Vector(0, 0, 0));
  Kit().SendValues(finder, "command_start_getup");
  const Vector v = VelocityOf(crate);
  EXPECT_NEAR(v.x, 1.0f / std::sqrt(2.0f), 1e-3f);
  EXPECT_NEAR(v.y, 1.0f / std::sqrt(2.0f), 1e-3f);
  EXPECT_NEAR(v.z, 0.0f, 1e-4f);
  // 0.0707 away from the crate, then further from the probe the crate blocks.
  EXPECT_LT(Pos(finder).x, -0.0707f + 1e-4f);
  EXPECT_NEAR(Pos(finder).z, 0.0f, 1e-4f);
}

// A static box beside the node (outside the capsule): the ray towards it is
// blocked, the node moves a tenth of the mean of the seven free probes.
TEST_F(DynamicGetupLogicTest, AStaticBoxBesideMovesTheNodeAwayAndIsNotPushed) {
  Box(Vector(0.9f, 1, 0), Vector(0.3f, 1, 1), 0);
  m_physics->Step(1.0f / 60.0f);
  Entity* finder = Finder(Vector(0, 1, 0));
  Kit().SendValues(finder, "command_start_getup");
  EXPECT_NEAR(Pos(finder).x, -0.064f / 7.0f, 1e-4f);
  EXPECT_NEAR(Pos(finder).z, 0.0f, 1e-4f);
  EXPECT_NEAR(Pos(finder).y, 1.0f, 1e-5f);
}

// Without a node named "PhysicsWorld" a press does nothing.
TEST_F(DynamicGetupLogicTest, WithoutAPhysicsWorldAPressDoesNothing) {
  Box(Vector(0.9f, 1, 0), Vector(0.3f, 1, 1), 0);
  m_physics->Step(1.0f / 60.0f);
  Entity* finder = Finder(Vector(0, 1, 0), false);
  EXPECT_EQ(Kit().Property<EntityRef>(finder, "m_ePhysicsWorld").Get(), nullptr);
  Kit().SendValues(finder, "command_start_getup");
  EXPECT_EQ(Pos(finder).x, 0.0f);
}

}  // namespace dynamicgetuplogictest
