// The can-go, steering and accident modifiers of the hierarchical path
// finder: straight moves on the two-mesh fixture and by the host's ray
// tests, the biped's turn factor and strafing, the flyer, and accidents
// predicted from the commands given; the quadratic solver.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/hierarchical/movemodifiers.h"
#include "kernel/ai/wayfind/hierarchical/multimeshpointinfo.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/navmesh/aimeshlayermanager.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "tests/kernel/ai/wayfind/hierarchical/hpfmodifierkit.h"
#include "tests/support/aimeshwriter.h"

namespace {

using Nav::CPointWrapper;
using Nav::CVector;

// Shortens the wrapping of coordinates; the result has no point info attached.
CPointWrapper MoveAt(float x, float y, float z) { return CPointWrapper(CVector(x, y, z)); }

// Gives each sector of the 2 x 2 square its own copy of the two-cell mesh. The counter runs on
// from 1, so no two sectors carry the same mesh id.
HierGenDatabase MeshedMoveSquare() {
  HierGenDatabase database = MakeHierSquare(2, 1.3f);
  int32_t id = 1;
  for (HierGenSector& sector : database.sectors) {
    const std::string bytes = AiMeshStream(TwoCellTestMesh(id++, 0.5f), 5);
    sector.hasMesh = true;
    sector.mesh.assign(bytes.begin(), bytes.end());
  }
  return database;
}

// Shared base of the can-go, steering and accident tests. MeshedHost is for tests that need loaded
// meshes; the others call AddMover and Host themselves and run without a database.
class HpfMoveModifierTest : public HpfModifierHostTest {
protected:
  // The meshed square with every sector loaded, and a host on it for an
  // entity of width 0.5 at the position.
  ModifierHostPathFinder* MeshedHost(const CVector& position) {
    Nav::CHierarchicalGraphManagerContext* context =
        MakeReady(MeshedMoveSquare(), "<HandleAIMeshes>yes</HandleAIMeshes>");
    // All four sectors must be loaded before a test asks about the meshes; a null result here is
    // caught by the caller's ASSERT_NE.
    if (!context || !LoadChain(context, {1, 2, 3, 4})) return nullptr;
    m_mover = AddMover("a", position);
    ModifierHostPathFinder* host = Host(m_mover);
    // Host() leaves the context null, so the modifier could not find the meshes through
    // GetHierarchicalGraph without this.
    host->context = context;
    return host;
  }
  PathTestEntity* m_mover = nullptr;
};

// ---- can-go on the meshes

TEST_F(HpfMoveModifierTest, AiMeshCanGoAndTraceLineOnTheTwoMeshFixture) {
  ModifierHostPathFinder* host = MeshedHost(CVector(1, 0, 5));
  ASSERT_NE(nullptr, host);
  auto* canGo = Make<Nav::CCanGo_AiMesh>();
  ASSERT_NE(nullptr, canGo);
  // The pillar covers 4 to 6 in both x and z, so a move along z 5 runs into it while the same move
  // along z 1 passes beside it.
  EXPECT_FALSE(canGo->CanGo(MoveAt(1, 0, 5), MoveAt(8, 0, 5), m_mover)) << "the pillar at x 4-6";
  EXPECT_TRUE(canGo->CanGo(MoveAt(1, 0, 1), MoveAt(8, 0, 1), m_mover));
  EXPECT_TRUE(canGo->CanGo(MoveAt(1, 0, 1), MoveAt(14, 0, 1), m_mover)) << "through the link into B";
  EXPECT_FALSE(canGo->CanGo(MoveAt(12, 0, 2), MoveAt(18, 0, 2), m_mover)) << "B's one-way wall at x 15";
  Nav::CMultiMeshPointInfo info;
  // The starting value lies far from any expected result, so a trace that wrote nothing would fail
  // the checks below.
  CPointWrapper reached(CVector(-9, -9, -9));
  reached.AttachPointInfo(&info);
  canGo->TraceLine(MoveAt(1, 0, 5), MoveAt(8, 0, 5), m_mover, reached);
  EXPECT_LT(reached.GetPoint().x, 4.0f) << "stopped before the pillar";
  EXPECT_GT(reached.GetPoint().x, 3.0f);
  EXPECT_FLOAT_EQ(5.0f, reached.GetPoint().z);
  // A trace that is cut short reports no attach result, yet the attached info is still filled in.
  EXPECT_FALSE(reached.GetAttachResult());
  EXPECT_TRUE(info.IsValid()) << "the info receives where the trace stopped";
  // This overload takes a radius instead of an entity; 0.25 is half the mover's width of 0.5. The
  // way is clear, so the trace ends on the destination itself.
  canGo->TraceLine(MoveAt(1, 0, 1), MoveAt(8, 0, 1), 0.25f, reached);
  EXPECT_NEAR(8.0f, reached.GetPoint().x, 1e-4f);
  EXPECT_TRUE(s_lines.empty()) << "starts inside the meshes ask no host test";
}

// The mesh begins at z 0, so a start at z -2 is off it. The modifier then traces from the
// destination at z 3 back towards the start, leaves the mesh near z 0, and has the host check the
// remaining piece from z -2 to there.
TEST_F(HpfMoveModifierTest, AiMeshCanGoFromOutsideTracesBackAndAsksTheHostForTheRest) {
  ModifierHostPathFinder* host = MeshedHost(CVector(5, 0, -2));
  ASSERT_NE(nullptr, host);
  auto* canGo = Make<Nav::CCanGo_AiMesh>();
  ASSERT_NE(nullptr, canGo);
  EXPECT_TRUE(canGo->CanGo(MoveAt(2, 0, -2), MoveAt(2, 0, 3), m_mover));
  ASSERT_EQ(1u, s_lines.size());
  // This refers to an element of s_lines, and the next CanGo may append and reallocate the vector,
  // so it must not be read after that call.
  const HostLineTest& line = s_lines[0];
  EXPECT_EQ(4, line.mode);
  EXPECT_FLOAT_EQ(0.5f, line.width);
  EXPECT_EQ(m_mover, line.entity);
  EXPECT_FLOAT_EQ(-2.0f, line.from.z) << "from the start outside";
  EXPECT_NEAR(0.0f, line.to.z, 0.3f) << "to where the trace back from the destination left the mesh";
  EXPECT_FLOAT_EQ(2.0f, line.to.x);
  // With the host's part blocked the whole move fails, although the part on the mesh is as clear
  // as before.
  s_lineBlocked = [](const HostLineTest&) { return true; };
  EXPECT_FALSE(canGo->CanGo(MoveAt(2, 0, -2), MoveAt(2, 0, 3), m_mover));
  s_lineBlocked = nullptr;
  // The host's answer is clear again, so the refusal comes from the destination at z 30, from
  // which no trace back over the mesh can begin.
  EXPECT_FALSE(canGo->CanGo(MoveAt(2, 0, -2), MoveAt(2, 0, 30), m_mover)) << "both ends outside";
  CPointWrapper reached(CVector(-9, -9, -9));
  canGo->TraceLine(MoveAt(2, 0, -2), MoveAt(2, 0, 3), m_mover, reached);
  EXPECT_FALSE(Nav::VectorsDiffer(CVector(2, 0, -2), reached.GetPoint())) << "from outside: the start";
}

// Layer keys are matched to the manager's layers without regard to case: "doors" finds "Doors" and
// "CRATES" finds "crates". The found layers keep the order of the keys.
TEST_F(HpfMoveModifierTest, AiMeshLayerKeysTakeTheWorldsLayersByName) {
  // The world is made by hand before AddMover, whose EnsureWorld would otherwise create one
  // without the layer manager.
  m_world = MakeWorld(WorldXml("<Services><Service Name=\"L\"><Class>CAiMeshLayerManager</Class>"
                               "<Layer Name=\"Doors\"><Class>CObstaclesLayer</Class></Layer>"
                               "<Layer Name=\"crates\"><Class>CObstaclesLayer</Class></Layer></Service></Services>"
                               "<GlobalServices><Service>L</Service></GlobalServices>"));
  ASSERT_NE(nullptr, m_world);
  Wayfind::SetCurrentWorld(m_world);
  auto* manager = static_cast<Nav::CAiMeshLayerManager*>(m_world->GetService(&Nav::g_CAiMeshLayerManagerRecord));
  ASSERT_NE(nullptr, manager);
  Host(AddMover("a", CVector()));
  auto* canGo = Make<Nav::CCanGo_AiMesh>("<Layer>doors</Layer><Layer>windows</Layer><Layer>CRATES</Layer>");
  ASSERT_NE(nullptr, canGo);
  ASSERT_NE(nullptr, canGo->GetLayers());
  // Room is reserved for each key, so three keys give a capacity of 3 even though only two names
  // are found.
  EXPECT_EQ(3u, canGo->GetLayers()->GetCapacity());
  ASSERT_EQ(2u, canGo->GetLayers()->GetCount()) << "the unknown name is left out";
  auto it = canGo->GetLayers()->Begin();
  EXPECT_EQ(manager->FindLayer("Doors"), *it);
  ++it;
  EXPECT_EQ(manager->FindLayer("crates"), *it);
  // Make returns null when Init refuses the keys, so this checks that an empty Layer key is an
  // error and not merely an unknown name.
  EXPECT_EQ(nullptr, Make<Nav::CCanGo_AiMesh>("<Layer/>")) << "a layer needs a name";
}

// Covers a world with neither meshes nor layer manager. Keys are still parsed and counted, in
// either spelling, but no layer is resolved.
TEST_F(HpfMoveModifierTest, AiMeshWithoutMeshesCannotGoAndLayerKeysAreAcceptedAndIgnored) {
  PathTestEntity* mover = AddMover("a", CVector());
  Host(mover);
  auto* canGo = Make<Nav::CCanGo_AiMesh>("<Layer>doors</Layer><layer>crates</layer>");
  ASSERT_NE(nullptr, canGo);
  ASSERT_NE(nullptr, canGo->GetLayers());
  EXPECT_EQ(2u, canGo->GetLayers()->GetCapacity());
  EXPECT_EQ(0u, canGo->GetLayers()->GetCount()) << "the world has no layer manager";
  // Without any Layer key no list is made at all, unlike the empty list above.
  EXPECT_EQ(nullptr, Make<Nav::CCanGo_AiMesh>()->GetLayers());
  EXPECT_EQ(nullptr, Make<Nav::CCanGo_AiMesh>("<Layer/>"));
  // A key the class does not know makes Init fail.
  EXPECT_EQ(nullptr, Make<Nav::CCanGo_AiMesh>("<Radius>1</Radius>"));
  // The host has no context here, so there is no mesh to move on: CanGo refuses and TraceLine
  // gives back the start.
  EXPECT_FALSE(canGo->CanGo(MoveAt(0, 0, 0), MoveAt(1, 0, 0), mover));
  CPointWrapper reached(CVector(7, 7, 7));
  canGo->TraceLine(MoveAt(0, 0, 0), MoveAt(1, 0, 0), mover, reached);
  EXPECT_FALSE(Nav::VectorsDiffer(CVector(0, 0, 0), reached.GetPoint()));
}

// The width sent to the host is a full width. The entity form passes the mover's 0.5, and the
// radius form doubles its argument, so 1.0 arrives as 2.0.
TEST_F(HpfMoveModifierTest, RayCastCanGoAsksTheHostWithFlagsTwoAndTwiceTheRadius) {
  PathTestEntity* mover = AddMover("a", CVector());
  Host(mover);
  auto* canGo = Make<Nav::CCanGo_RayCast>();
  ASSERT_NE(nullptr, canGo);
  EXPECT_TRUE(canGo->CanGo(MoveAt(0, 0, 0), MoveAt(3, 0, 0), mover));
  s_lineBlocked = [](const HostLineTest& line) { return line.to.x > 2.0f; };
  EXPECT_FALSE(canGo->CanGo(MoveAt(0, 0, 0), MoveAt(3, 0, 0), mover));
  // The destination at x 1 lies below the callback's limit of 2, so the line is clear while the
  // callback is still set.
  EXPECT_TRUE(canGo->CanGo(MoveAt(0, 0, 0), MoveAt(1, 0, 0), 1.0f));
  // The indices below follow the order of the calls: 0 is the clear entity move, 1 the blocked one
  // and 2 the one by radius.
  ASSERT_EQ(3u, s_lines.size());
  EXPECT_EQ(2, s_lines[0].mode);
  EXPECT_FLOAT_EQ(0.5f, s_lines[0].width);
  EXPECT_FLOAT_EQ(2.0f, s_lines[2].width);
  EXPECT_EQ(mover, s_lines[0].entity);
  // The ray cast writes its hit into reached; a clear ray leaves it.
  CPointWrapper reached(CVector(9, 9, 9));
  canGo->TraceLine(MoveAt(0, 0, 0), MoveAt(1, 0, 0), mover, reached);
  EXPECT_FALSE(Nav::VectorsDiffer(CVector(9, 9, 9), reached.GetPoint()));
  s_rayHit = [](const HostLineTest&, CVector* hit) {
    *hit = CVector(0.5f, 0, 0);
    return true;
  };
  canGo->TraceLine(MoveAt(0, 0, 0), MoveAt(1, 0, 0), mover, reached);
  EXPECT_FALSE(Nav::VectorsDiffer(CVector(0.5f, 0, 0), reached.GetPoint()));
  // The value is the fixed normal that the kit's ray callback writes on every hit.
  EXPECT_FLOAT_EQ(-1.0f, Nav::CCanGo_RayCast::GetHitNormal().z) << "the process-wide hit normal";
  // The ray that hit nothing was recorded too, so index 1 is the trace that hit.
  ASSERT_EQ(2u, s_rays.size());
  EXPECT_EQ(2, s_rays[1].mode);
  EXPECT_FLOAT_EQ(0.5f, s_rays[1].width);
}

// ---- steering

class HpfSteeringTest : public HpfMoveModifierTest {
protected:
  // An action with the given attributes.
  std::unique_ptr<PathTestAction> ActionWith(std::vector<const Nav::CActionAttributeClass*> attributes) {
    // The list is static and has to be in place before the action is constructed. It stays in
    // force for actions made later, until another call or the next SetUp replaces it.
    PathTestAction::s_attributes = std::move(attributes);
    return std::unique_ptr<PathTestAction>(new PathTestAction());
  }
  // The cast is unchecked, so the record passed must be the one that belongs to Attribute.
  template <class Attribute>
  static Attribute* Get(Nav::CAction& action, const Nav::CActionAttributeClass* record) {
    return static_cast<Attribute*>(action.GetAttribute(record, false));
  }
};

// Yaw is measured from +z towards +x, so a target on +x is at 90 degrees. The wanted speed of 2 is
// scaled by a factor that falls with the turn: straight ahead keeps 2, a quarter turn gives 2 x
// 0.7417 = 1.4834 and a half turn 2 x 0.1004 = 0.2008. In the last case the target is 5 m higher
// but straight ahead, so height does not count as a turn.
TEST_F(HpfSteeringTest, BipedSlowsDownWithTheTurn) {
  PathTestEntity* mover = AddMover("a", CVector());
  Host(mover);
  auto* biped = Make<Nav::CSteering_SimpleBiped>();
  ASSERT_NE(nullptr, biped);
  auto action = ActionWith({&Nav::g_CActionRotateRecord, &Nav::g_CActionSpeedRecord});
  const struct {
    CVector target;
    float yaw, factor;
  } cases[] = {{CVector(0, 0, -3), 180.0f, 0.1004f},
               {CVector(3, 0, 0), 90.0f, 0.7417f},
               {CVector(-3, 0, 0), -90.0f, 0.7417f},
               {CVector(0, 5, 3), 0.0f, 1.0f}};
  for (const auto& c : cases) {
    ASSERT_TRUE(biped->Steer(mover, 0.0f, CPointWrapper(c.target), 2.0f, 0, *action));
    EXPECT_NEAR(c.yaw, Get<Nav::CActionRotate>(*action, &Nav::g_CActionRotateRecord)->GetValue(), 1e-3f);
    EXPECT_NEAR(2.0f * c.factor, Get<Nav::CActionSpeed>(*action, &Nav::g_CActionSpeedRecord)->GetValue(), 2e-4f);
  }
  // Clears the values left by the last case; otherwise the speed would still read as set and the
  // check below would prove nothing.
  action->Reset();
  EXPECT_TRUE(biped->Steer(mover, 0.0f, MoveAt(0, 0, 0), 2.0f, 0, *action)) << "on the target";
  EXPECT_FALSE(Get<Nav::CActionSpeed>(*action, &Nav::g_CActionSpeedRecord)->IsSet());
}

// An action with steering and acceleration gets directions instead of amounts: steering is +1
// towards +x and -1 towards -x, and acceleration is the sign of the wanted speed against the
// current one.
TEST_F(HpfSteeringTest, SteeringAndAccelerationCommandsAreUnitSigns) {
  PathTestEntity* mover = AddMover("a", CVector());
  mover->SetCurrentSpeed(1.0f);
  Host(mover);
  auto* biped = Make<Nav::CSteering_SimpleBiped>();
  ASSERT_NE(nullptr, biped);
  auto action = ActionWith({&Nav::g_CActionSteeringRecord, &Nav::g_CActionAccelerationRecord});
  auto* steering = Get<Nav::CActionSteering>(*action, &Nav::g_CActionSteeringRecord);
  auto* acceleration = Get<Nav::CActionAcceleration>(*action, &Nav::g_CActionAccelerationRecord);
  ASSERT_TRUE(biped->Steer(mover, 0.0f, MoveAt(3, 0, 0), 2.0f, 0, *action));
  EXPECT_FLOAT_EQ(1.0f, steering->GetValue());
  EXPECT_FLOAT_EQ(1.0f, acceleration->GetValue()) << "1 m/s is below 0.74 x 2";
  // The target is about 88 degrees to the other side, so the wanted speed is roughly three
  // quarters of 1 m/s. The mover already does 1 m/s and is told to slow down.
  ASSERT_TRUE(biped->Steer(mover, 0.0f, MoveAt(-3, 0, 0.1f), 1.0f, 0, *action));
  EXPECT_FLOAT_EQ(-1.0f, steering->GetValue());
  EXPECT_FLOAT_EQ(-1.0f, acceleration->GetValue());
  // Steer needs one attribute for the direction and one for the speed; each of these two actions
  // lacks one of the pair and is refused.
  auto bare = ActionWith({&Nav::g_CActionSpeedRecord});
  EXPECT_FALSE(biped->Steer(mover, 0.0f, MoveAt(3, 0, 0), 2.0f, 0, *bare)) << "no rotate, no steering";
  auto noSpeed = ActionWith({&Nav::g_CActionRotateRecord});
  EXPECT_FALSE(biped->Steer(mover, 0.0f, MoveAt(3, 0, 0), 2.0f, 0, *noSpeed)) << "no speed, no acceleration";
  // The unit setter keeps its old value for one out of range.
  steering->SetUnitValue(1.5f);
  // The -1 is still the command from the second Steer call.
  EXPECT_FLOAT_EQ(-1.0f, steering->GetValue());
}

// Strafing starts within the radius of 2 m and, once begun, goes on until 2 x 1.1 = 2.2 m. The
// same point at 2.1 m therefore gives opposite answers depending on whether the biped was strafing
// before.
TEST_F(HpfSteeringTest, BipedStrafesNearTheTargetWithHysteresis) {
  PathTestEntity* mover = AddMover("a", CVector());
  ModifierHostPathFinder* host = Host(mover);
  auto* biped = Make<Nav::CSteering_SimpleBiped>();
  ASSERT_NE(nullptr, biped);
  EXPECT_FLOAT_EQ(2.0f, biped->GetStrafeRadius());
  EXPECT_NEAR(std::cos(5.0f * 0.017453292f), biped->GetStrafeCosine(), 1e-6f);
  auto action = ActionWith({&Nav::g_CActionRotateRecord, &Nav::g_CActionSpeedRecord, &Nav::g_CActionTorsoRotateRecord});
  auto* torso = Get<Nav::CActionTorsoRotate>(*action, &Nav::g_CActionTorsoRotateRecord);
  const float rad = 30.0f * 0.017453292f;
  // Both points lie 30 degrees off the heading, well beyond the 5 degree strafe angle, so only
  // their distances of 1.5 m and 2.1 m differ.
  const CPointWrapper near(CVector(1.5f * std::sin(rad), 0, 1.5f * std::cos(rad)));
  const CPointWrapper far(CVector(2.1f * std::sin(rad), 0, 2.1f * std::cos(rad)));
  host->SetTarget(near, true);
  ASSERT_TRUE(biped->Steer(mover, 0.0f, near, 1.0f, 0, *action));
  EXPECT_TRUE(biped->IsStrafing());
  EXPECT_TRUE(torso->IsSet());
  EXPECT_NEAR(30.0f, torso->GetValue().yaw, 1e-3f);
  host->SetTarget(far, true);
  ASSERT_TRUE(biped->Steer(mover, 0.0f, far, 1.0f, 0, *action));
  EXPECT_TRUE(biped->IsStrafing()) << "2.1 m: within the radius widened by a tenth";
  // Drops the strafing state, so the far point is now judged against the plain radius.
  biped->Reset();
  ASSERT_TRUE(biped->Steer(mover, 0.0f, far, 1.0f, 0, *action));
  EXPECT_FALSE(biped->IsStrafing()) << "not strafing before: 2.1 m is beyond 2 m";
  // The bearing is atan(0.05 / 1.5), about 1.9 degrees, which is less than the strafe angle of 5.
  ASSERT_TRUE(biped->Steer(mover, 0.0f, CPointWrapper(CVector(0.05f, 0, 1.5f)), 1.0f, 0, *action));
  EXPECT_FALSE(biped->IsStrafing()) << "within the strafe angle";
  // StrafeAngle outside [-180, 180] keeps the previous angle.
  auto* wide = Make<Nav::CSteering_SimpleBiped>("<StrafeAngle>200</StrafeAngle><StrafeRadius>3</StrafeRadius>");
  ASSERT_NE(nullptr, wide);
  EXPECT_NEAR(std::cos(5.0f * 0.017453292f), wide->GetStrafeCosine(), 1e-6f);
  EXPECT_FLOAT_EQ(3.0f, wide->GetStrafeRadius());
  // An angle of -90 is in range and taken, giving a cosine of 0, while the negative radius is
  // refused and leaves the default of 2.
  auto* right = Make<Nav::CSteering_SimpleBiped>("<StrafeAngle>-90</StrafeAngle><StrafeRadius>-1</StrafeRadius>");
  ASSERT_NE(nullptr, right);
  EXPECT_NEAR(0.0f, right->GetStrafeCosine(), 1e-6f);
  EXPECT_FLOAT_EQ(2.0f, right->GetStrafeRadius());
}

// The flyer needs a can-fly attribute that exists and is true, and an action with rotate, speed
// and vertical speed. If any of these is lacking, Steer returns false.
TEST_F(HpfSteeringTest, FlyerSteersInThreeDimensionsOnlyWhenItCanFly) {
  PathTestEntity* mover = AddMover("a", CVector());
  Host(mover);
  auto* fly = Make<Nav::CSteering_Fly>();
  ASSERT_NE(nullptr, fly);
  auto action =
      ActionWith({&Nav::g_CActionRotateRecord, &Nav::g_CActionSpeedRecord, &Nav::g_CActionVerticalSpeedRecord});
  EXPECT_FALSE(fly->Steer(mover, 0.0f, MoveAt(3, 3, 0), 2.0f, 0, *action)) << "no can-fly attribute";
  auto* canFly = static_cast<Nav::CEntityCanFly*>(mover->CreateAttribute(&Nav::g_CEntityCanFlyRecord));
  ASSERT_NE(nullptr, canFly);
  canFly->SetValue(false);
  EXPECT_FALSE(fly->Steer(mover, 0.0f, MoveAt(3, 3, 0), 2.0f, 0, *action));
  canFly->SetValue(true);
  // The direction to (3, 3, 0) is (0.707, 0.707, 0), so the speed of 2 splits into about 1.414
  // along the ground and 1.414 upwards. The yaw comes from the ground part alone, which points
  // along +x.
  ASSERT_TRUE(fly->Steer(mover, 0.0f, MoveAt(3, 3, 0), 2.0f, 0, *action));
  EXPECT_NEAR(90.0f, Get<Nav::CActionRotate>(*action, &Nav::g_CActionRotateRecord)->GetValue(), 1e-3f);
  EXPECT_NEAR(2.0f * std::sqrt(0.5f), Get<Nav::CActionSpeed>(*action, &Nav::g_CActionSpeedRecord)->GetValue(), 1e-4f);
  EXPECT_NEAR(2.0f * std::sqrt(0.5f),
              Get<Nav::CActionVerticalSpeed>(*action, &Nav::g_CActionVerticalSpeedRecord)->GetValue(), 1e-4f);
  action->Reset();
  // Being on the target counts as success, but no speed is commanded.
  EXPECT_TRUE(fly->Steer(mover, 0.0f, MoveAt(0, 0, 0), 2.0f, 0, *action));
  EXPECT_FALSE(Get<Nav::CActionSpeed>(*action, &Nav::g_CActionSpeedRecord)->IsSet());
  auto partial = ActionWith({&Nav::g_CActionRotateRecord, &Nav::g_CActionSpeedRecord});
  EXPECT_FALSE(fly->Steer(mover, 0.0f, MoveAt(3, 3, 0), 2.0f, 0, *partial)) << "no vertical speed";
  EXPECT_FALSE(fly->SteerEx(mover, 0.0f, MoveAt(3, 3, 0), 2.0f, CVector(), 0.0f, 0.0f, 0, *partial));
}

// ---- accidents

class HpfAccidentTest : public HpfMoveModifierTest {
protected:
  // A mover at the origin whose own action says: 1 m/s ... along +z.
  void SetUpAccident(float speed, const CVector& pathTarget) {
    m_mover = AddMover("a", CVector());
    // Matters when a test calls this twice: Host() constructs the new path finder before the old
    // one is released, so the old one is dropped first.
    m_host.reset();
    ModifierHostPathFinder* host = Host(m_mover);
    host->SetTarget(CPointWrapper(pathTarget), true);
    host->SetPathTargetPoint(pathTarget);
    m_accident = Make<Nav::CDetectAccident_PredictMove>();
    ASSERT_NE(nullptr, m_accident);
    Nav::CAction* action = host->GetOwnAction();
    // Yaw 0 points along +z, where the tests put their path targets.
    static_cast<Nav::CActionRotate*>(action->GetAttribute(&Nav::g_CActionRotateRecord, false))->SetValue(0.0f);
    static_cast<Nav::CActionSpeed*>(action->GetAttribute(&Nav::g_CActionSpeedRecord, false))->SetValue(speed);
    // The frame lasts 1 s, so each recorded move predicts as many metres as the speed has metres
    // per second.
    SetDate(1.0f, 1.0f);
  }
  Nav::CDetectAccident_PredictMove* m_accident = nullptr;
};

// RecordMove predicts where the commands should take the mover, and DetectAccident compares that
// with where it is. Unmoved, it is 2 m from the prediction, more than the allowed 0.5 x 2 = 1 m.
TEST_F(HpfAccidentTest, AnEntityThatStaysBehindItsPredictionHasAnAccident) {
  SetUpAccident(2.0f, CVector(0, 0, 10));
  m_accident->RecordMove();
  EXPECT_FLOAT_EQ(2.0f, m_accident->GetPredictedDistance());
  EXPECT_FLOAT_EQ(2.0f, m_accident->GetPredictedPosition().z);
  EXPECT_TRUE(m_accident->DetectAccident()) << "2 m/s for 1 s, unmoved";
  // The reference is the distance to the path target, 10 m from the mover at the origin, and the
  // accident starts the prediction again from zero.
  EXPECT_FLOAT_EQ(10.0f, m_accident->GetReferenceDistance()) << "a new reference";
  EXPECT_FLOAT_EQ(0.0f, m_accident->GetPredictedDistance());
  m_accident->RecordMove();
  m_mover->Place(CVector(0, 0, 1.5f));
  EXPECT_FALSE(m_accident->DetectAccident()) << "0.5 m from the prediction: within half of 2 m";
  // Without a valid target nothing is checked and nothing changes.
  m_accident->RecordMove();
  m_host->SetTarget(CPointWrapper(CVector(0, 0, 10)), false);
  EXPECT_FALSE(m_accident->DetectAccident());
  EXPECT_FLOAT_EQ(2.0f, m_accident->GetPredictedDistance());
}

// The limit is four times the reference distance plus one metre, here (1 + 1) x 4 = 8 m, and it
// has to be exceeded.
TEST_F(HpfAccidentTest, TravellingFourTimesPastTheReferenceIsAnAccident) {
  // The path target 1 m away when it was taken: after 8 m nothing, after
  // 9 m an accident.
  SetUpAccident(1.0f, CVector(0, 0, 1));
  // The pass at metre 0 only sets the reference, so ten recorded positions make nine steps of 1 m.
  for (int metre = 0; metre <= 9; ++metre) {
    m_mover->Place(CVector(0, 0, static_cast<float>(metre)));
    m_accident->RecordMove();
    if (metre == 0) {
      EXPECT_FLOAT_EQ(1.0f, m_accident->GetReferenceDistance());
    }
  }
  EXPECT_FLOAT_EQ(9.0f, m_accident->GetTravelledDistance());
  EXPECT_TRUE(m_accident->DetectAccident());
  EXPECT_FLOAT_EQ(0.0f, m_accident->GetTravelledDistance());
  m_accident->Reset();
  // Makes a new mover, host and modifier, and points m_accident at the new modifier, so the second
  // run counts from zero.
  SetUpAccident(1.0f, CVector(0, 0, 1));
  for (int metre = 0; metre <= 8; ++metre) {
    m_mover->Place(CVector(0, 0, static_cast<float>(metre)));
    m_accident->RecordMove();
  }
  // The mover keeps up with its commands, so the prediction check has to stay quiet here as well
  // as the distance check.
  EXPECT_FALSE(m_accident->DetectAccident()) << "8 m is not more than (1 + 1) x 4";
}

// With the rotate command cleared there is no yaw to go by, and the vector to the target has
// length zero, so normalising it would divide by zero. The predicted position must stay on the
// mover, while the distance still grows by 2 m/s x 1 s.
TEST_F(HpfAccidentTest, ATargetOnTheEntityPredictsNoMoveInsteadOfNaN) {
  SetUpAccident(2.0f, CVector(0, 0, 0));
  Nav::CAction* action = m_host->GetOwnAction();
  action->GetAttribute(&Nav::g_CActionRotateRecord, false)->Clear();
  m_accident->RecordMove();
  const CVector& predicted = m_accident->GetPredictedPosition();
  EXPECT_TRUE(std::isfinite(predicted.x) && std::isfinite(predicted.y) && std::isfinite(predicted.z));
  EXPECT_FALSE(Nav::VectorsDiffer(CVector(0, 0, 0), predicted));
  EXPECT_FLOAT_EQ(2.0f, m_accident->GetPredictedDistance());
  // No speed set on an action that has the attribute: no step.
  action->GetAttribute(&Nav::g_CActionSpeedRecord, false)->Clear();
  m_accident->RecordMove();
  EXPECT_FLOAT_EQ(2.0f, m_accident->GetPredictedDistance());
  // An unknown key is refused, whereas a ratio of 0 is accepted by Init but not taken, so the
  // default of 0.5 stays.
  EXPECT_EQ(nullptr, Make<Nav::CDetectAccident_PredictMove>("<Ratio>1</Ratio>"));
  auto* strict = Make<Nav::CDetectAccident_PredictMove>("<AccidentRatio>0</AccidentRatio>");
  ASSERT_NE(nullptr, strict);
  EXPECT_FLOAT_EQ(0.5f, strict->GetAccidentRatio());
}

// The first root belongs to the plus sign before the square root, so it is not always the larger:
// for -x^2 + 4 it is 4 / -2 = -2 and the second is 2. With a = 0 the equation is linear, and 2x -
// 4 gives the root 2 twice.
TEST(HpfQuadraticTest, RootsOfEveryForm) {
  const struct {
    float a, b, c;
    bool solved;
    float root1, root2;
  } cases[] = {{1, -3, 2, true, 2, 1},   {1, 2, 1, true, -1, -1}, {1, 0, 1, false, 0, 0},
               {0, 2, -4, true, 2, 2},   {0, 0, 1, false, 0, 0},  {-1, 0, 4, true, -2, 2}};
  for (const auto& c : cases) {
    // The value 99 is no root of any case, so it shows that an unsolved equation leaves both
    // outputs untouched.
    float root1 = 99.0f, root2 = 99.0f;
    EXPECT_EQ(c.solved, Nav::SolveQuadratic(c.a, c.b, c.c, root1, root2)) << c.a << " " << c.b << " " << c.c;
    EXPECT_FLOAT_EQ(c.solved ? c.root1 : 99.0f, root1);
    EXPECT_FLOAT_EQ(c.solved ? c.root2 : 99.0f, root2);
  }
}

}  // namespace
