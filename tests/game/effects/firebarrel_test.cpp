// The fire-barrel and unique-effect triggers over the engine's physics.
// TriggerFireBarrelEffect (255): the collision volume hung from the scene,
// bumps as the volume's first contacts, the quarantine by actor, the
// direction and strength of a bump, the rocking's closed form down to the
// rest and the effect of a reset placed with the barrel's tilt.
// TriggerUniqueEffect (221), over the written collision-effect packages:
// each first contact on it looks up the pair of its own type and the other
// body's (a model's resource type, a terrain's texture type under the
// contact, else the default; a character without a visual as a generic
// ragdoll, a ragdolling visual by the sound group of the bone hit) and
// plays the sound effect found, or fires its advanced effect instead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/characterbody/charactervisual_qrx.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/collisionservices.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/terrainnode.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/effects/effectsfixture.h"
#include "tests/game/effects/swingfixture.h"
#include "tests/support/faketerrains.h"
#include "tests/support/ragdollcharacters.h"
#include "tests/support/registrationcheck.h"

namespace effectstest {
namespace {

REGISTRATION_TABLE(255) {
  const char* const setup = "|category=TriggerBarrelFireEffect|subcategory=Oscillation Setup";
  static const std::string falloff = std::string("control=slider|min=0.0|max=10.0|caption=Falloff") + setup;
  static const std::string frequency = std::string("control=slider|min=0.0|max=10.0|caption=Frequency") + setup;
  static const std::string amplitude = std::string("control=slider|min=0.0|max=10.0|caption=Amplitude") + setup;
  return {{"TriggerFireBarrelEffect", 255, "Model", nullptr, false, false},
          {{"m_eEffect", "Entity", nullptr,
            "control=entityref|caption=Collision Effect|category=TriggerBarrelFireEffect|subcategory=Effect Setup", 3},
           {"m_vEffectOffset", "vector", "0.000000 0.000000 0.000000",
            "control=string|caption=Effect offset|category=TriggerBarrelFireEffect|subcategory=Effect Setup", 3},
           {"m_nEffectQuarentineTime", "number", "5.000000",
            "control=slider|min=0.0|max=10.0|caption=Quarentine per Node|category=TriggerBarrelFireEffect|subcategory=Quarentine",
            3},
           {"m_nFalloff", "number", "3.000000", falloff.c_str(), 3},
           {"m_nFrequency", "number", "2.000000", frequency.c_str(), 3},
           {"m_nAmplitude", "number", "0.200000", amplitude.c_str(), 3},
           {"m_tDebugPlay", "truth", nullptr,
            "control=button|msg=command_debug|caption=Play|category=TriggerBarrelFireEffect|subcategory=PlayMode Debug", 3},
           {"_eCollisionNode", "Entity", nullptr, nullptr, 0},
           {"_nTimer", "number", "0.000000", nullptr, 0},
           {"m_nOscillationEnvelope", "number", "0.000000", nullptr, 0},
           {"m_qRestOrientation", "quaternion", nullptr, nullptr, 0},
           {"_vDirection", "vector", "1.000000 0.000000 0.000000", nullptr, 0},
           {"_nImpactForce", "number", "0.000000", nullptr, 0},
           {"m_eQuarentineNodeList", "list(Entity)", nullptr, nullptr, 0},
           {"m_nQuarentineTimeList", "list(number)", nullptr, nullptr, 0}},
          {{"_root", EXPECT_ROOT, 3, {"iindex:integer", "vpos:vector"}, -1, 0, 255},
           {"command_reset_oscillation", EXPECT_HANDLER, 3, {}, 0, 0, 255},
           {"Active", EXPECT_STATE, 1, {"i:integer", "nangle:number"}, -1, 0, 255},
           {"command_collision(physicscontactinfo)", EXPECT_HANDLER, 3, {"contactInfo:PhysicsContactInfo"}, 0, 0, 255},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 255},
           {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0, 255},
           {"command_debug", EXPECT_HANDLER, 3, {}, 0, 0, 255}}};
}

const float kBarrelDt = 0.05f;
const char* const kBarrel = "TriggerFireBarrelEffect";

Quat BarrelYaw(float radians) { return Quat(0.0f, std::sin(radians * 0.5f), 0.0f, std::cos(radians * 0.5f)); }

float BarrelGap(const Quat& a, const Quat& b) {
  return std::max(std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y)), std::max(std::fabs(a.z - b.z), std::fabs(a.w - b.w)));
}

// The pose the defaults give t seconds after a bump of strength s in the
// horizontal direction d: the rest tilted about x by d.z, then about z by
// -d.x (or the other way round when xFirst is false).
Quat BarrelPose(const Quat& rest, const Vector& d, float s, float t, bool xFirst = true) {
  const float angle = -(s * 0.2f * std::pow(2.0f, -3.0f * t) * std::sin(6.2831855f * 2.0f * t));
  const float ax = d.z * angle;
  const float az = -d.x * angle;
  const Quat rx(std::sin(ax * 0.5f), 0.0f, 0.0f, std::cos(ax * 0.5f));
  const Quat rz(0.0f, 0.0f, std::sin(az * 0.5f), std::cos(az * 0.5f));
  return xFirst ? rest * rx * rz : rest * rz * rx;
}

class FireBarrelTest : public SwingTest {
public:
  Entity* Barrel(const char* name, const Vector& pos, const Quat& orient, bool withVolume = true) {
    Entity* barrel = Prop(kBarrel, name, pos, orient, withVolume);
    if (barrel) Kit().Send(barrel, "initialize_local");
    m_kit->Step(kBarrelDt);  // the wobble's task under way
    return barrel;
  }
  float Number(Entity* e, const char* name) { return Kit().Property<float>(e, name); }
  Quat Pose(Entity* e) { return Kit().Property<Quat>(e, "worldOrient"); }
};

// Start: the model stops colliding and keeps its world orientation as the
// rest; its volume hangs from the scene where it was, static, its actor in
// the world's group. A barrel without a volume never wobbles: its debug
// button still fires the effect.
TEST_F(FireBarrelTest, StartHangsTheVolumeFromTheScene) {
  const Quat yaw = BarrelYaw(0.7f);
  Entity* barrel = Prop(kBarrel, "drum", Vector(3.0f, 0.0f, 1.0f), yaw);
  ASSERT_NE(nullptr, barrel);
  Entity* volume = CastToNodeClass(barrel)->GetFirstChild();
  ASSERT_NE(nullptr, volume);
  const Vector volumePos = Kit().Property<Vector>(volume, "worldPos");
  Kit().Send(barrel, "initialize_local");
  EXPECT_EQ(0, Kit().Property<int32_t>(barrel, "physicsType"));
  EXPECT_EQ(volume, VolumeOf(barrel));
  EXPECT_EQ(static_cast<Entity*>(m_kit->Scene()), Kit().Property<EntityRef>(volume, "transformParent").Get());
  EXPECT_EQ(0, Kit().Property<int32_t>(volume, "movementType"));
  EXPECT_LT((Kit().Property<Vector>(volume, "worldPos") - volumePos).Length(), 1e-4f);
  EXPECT_LT(BarrelGap(yaw, Kit().Property<Quat>(barrel, "m_qRestOrientation")), 1e-6f);
  EXPECT_EQ(0, Kit().Property<int32_t>(ActorOf(volume), "collisionGroup"));
  Kit().Send(barrel, "command_debug");
  m_kit->StepFrames(4, kBarrelDt);
  EXPECT_GT(BarrelGap(yaw, Pose(barrel)), 1e-3f) << "wobbling";
  EXPECT_LT((Kit().Property<Vector>(volume, "worldPos") - volumePos).Length(), 1e-4f) << "the volume stays";

  Entity* bare = Barrel("bare", Vector(-5.0f, 0.0f, 0.0f), yaw, false);
  EXPECT_EQ(nullptr, VolumeOf(bare));
  EXPECT_EQ(0, Kit().Property<int32_t>(bare, "physicsType"));
  const size_t fired = Fires().size();
  Kit().Send(bare, "command_debug");
  EXPECT_EQ(fired + 1, Fires().size());
  m_kit->StepFrames(4, kBarrelDt);
  EXPECT_LT(BarrelGap(yaw, Pose(bare)), 1e-6f) << "no wobble runs";
}

// A bump's direction is the barrel's position less the body's, normalised,
// with its height then dropped (not normalised again); its strength is the
// force's length over 10000, at most 1; the quarantine is per actor (two
// capsules of one character both count), and each bump fires the effect.
TEST_F(FireBarrelTest, DirectionStrengthAndQuarantineByActor) {
  const Vector at(0.0f, 1.0f, 0.0f);
  Entity* barrel = Barrel("drum", at, Quat());
  struct Case {
    const char* name;
    Vector from;
    float force;
    float strength;
    Vector direction;
  };
  const Case cases[] = {
      {"full", Vector(-2.0f, 1.0f, 0.0f), 10000.0f, 1.0f, Vector(1.0f, 0.0f, 0.0f)},
      {"half", Vector(0.0f, 1.0f, 2.0f), 5000.0f, 0.5f, Vector(0.0f, 0.0f, -1.0f)},
      {"above full", Vector(2.0f, 1.0f, 2.0f), 25000.0f, 1.0f, Vector(-0.70710678f, 0.0f, -0.70710678f)},
      {"from below", Vector(-2.0f, -1.0f, 0.0f), 2000.0f, 0.2f, Vector(0.70710678f, 0.0f, 0.0f)},
  };
  const float kHoldDt = 0.25f;  // sums exactly
  Entity* root = nullptr;
  std::vector<Entity*> actors;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entity* actor = actors.empty() ? Character(c.name, c.from, &root) : Limb(root, c.name, c.from);
    ASSERT_NE(nullptr, actor);
    const Vector from = Kit().Property<Vector>(actor, "worldPos");
    ASSERT_LT((from - c.from).Length(), 1e-4f);
    actors.push_back(actor);
    Bump(VolumeOf(barrel), actor, Vector(c.force, 0.0f, 0.0f));
    EXPECT_NEAR(c.strength, Number(barrel, "_nImpactForce"), 1e-6f);
    EXPECT_LT((Kit().Property<Vector>(barrel, "_vDirection") - c.direction).Length(), 1e-5f);
    EXPECT_EQ(actors.size(), Fires().size()) << "every limb of the one character counts";
    EXPECT_EQ(1.0f, Number(barrel, "m_nOscillationEnvelope"));
    EXPECT_EQ(0.0f, Number(barrel, "_nTimer"));
    m_kit->Step(kHoldDt);
  }
  EXPECT_EQ(4, Kit().Property<ScriptList<EntityRef>>(barrel, "m_eQuarentineNodeList").Size());
  EXPECT_EQ(actors[0], Kit().Property<ScriptList<EntityRef>>(barrel, "m_eQuarentineNodeList")[0].Get().Get());

  // The first actor has been held for 1 s; an entry leaves on the frame
  // that finds it above 5 s.
  Bump(VolumeOf(barrel), actors[0], Vector(10000.0f, 0.0f, 0.0f));
  EXPECT_EQ(4u, Fires().size());
  m_kit->StepFrames(17, kHoldDt);
  EXPECT_EQ(5.25f, Kit().Property<ScriptList<float>>(barrel, "m_nQuarentineTimeList")[0].Get());
  Bump(VolumeOf(barrel), actors[0], Vector(10000.0f, 0.0f, 0.0f));
  EXPECT_EQ(4u, Fires().size()) << "still in quarantine at 5.25 s";
  m_kit->Step(kHoldDt);
  EXPECT_EQ(3, Kit().Property<ScriptList<EntityRef>>(barrel, "m_eQuarentineNodeList").Size());
  Bump(VolumeOf(barrel), actors[0], Vector(10000.0f, 0.0f, 0.0f));
  EXPECT_EQ(5u, Fires().size());

  // A body right at the barrel's position pushes in no direction: the
  // strength is kept, the barrel does not tilt.
  Entity* inside = Limb(root, "inside", at);
  Bump(VolumeOf(barrel), inside, Vector(10000.0f, 0.0f, 0.0f));
  EXPECT_EQ(Vector(0.0f, 0.0f, 0.0f), Kit().Property<Vector>(barrel, "_vDirection"));
  EXPECT_EQ(1.0f, Number(barrel, "_nImpactForce"));
  m_kit->StepFrames(3, kBarrelDt);
  EXPECT_LT(BarrelGap(Quat(), Pose(barrel)), 1e-6f);

  Kit().Send(barrel, "deinitialize");
  EXPECT_EQ(0, Kit().Property<ScriptList<EntityRef>>(barrel, "m_eQuarentineNodeList").Size());
  EXPECT_EQ(0, Kit().Property<ScriptList<float>>(barrel, "m_nQuarentineTimeList").Size());
}

// The rocking frame by frame: along +x about z only, along z about x only,
// diagonally about x then z; the envelope dies below 0.001 about 3.3 s in
// and the barrel stands at rest the frame after.
TEST_F(FireBarrelTest, TheRockingFollowsItsClosedFormToRest) {
  struct Case {
    const char* name;
    Vector from;
    bool onlyZ, onlyX;
  };
  const Case cases[] = {
      {"along +x", Vector(-2.0f, 0.0f, 0.0f), true, false},
      {"along z", Vector(0.0f, 0.0f, -2.0f), false, true},
      {"diagonal", Vector(-2.0f, 0.0f, -1.0f), false, false},
  };
  float x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Quat rest = BarrelYaw(0.4f);
    const Vector at(x, 0.0f, 0.0f);
    x += 10.0f;
    Entity* barrel = Barrel(c.name, at, rest);
    Bump(VolumeOf(barrel), Character(c.name, at + c.from), Vector(6000.0f, 0.0f, 0.0f));
    const Vector d = Kit().Property<Vector>(barrel, "_vDirection");
    float t = 0.0f;
    int belowFrame = 0, restFrame = 0;
    bool orderSeen = false;
    for (int frame = 1; frame <= 100; ++frame) {
      m_kit->Step(kBarrelDt);
      const Quat pose = Pose(barrel);
      if (belowFrame) {
        EXPECT_LT(BarrelGap(rest, pose), 1e-6f) << "frame " << frame;
        restFrame = frame;
        break;
      }
      const Quat expected = BarrelPose(rest, d, 0.6f, t);
      ASSERT_LT(BarrelGap(expected, pose), 2e-6f) << "frame " << frame << " t " << t;
      const Quat tilt = rest.GetConjugate() * pose;
      if (c.onlyZ) {
        EXPECT_NEAR(0.0f, tilt.x, 1e-6f) << "frame " << frame;
      }
      if (c.onlyX) {
        EXPECT_NEAR(0.0f, tilt.z, 1e-6f) << "frame " << frame;
      }
      if (BarrelGap(BarrelPose(rest, d, 0.6f, t, false), expected) > 1e-6f) orderSeen = true;
      if (Number(barrel, "m_nOscillationEnvelope") < 0.001f) belowFrame = frame;
      t += kBarrelDt;
    }
    if (!c.onlyX && !c.onlyZ) {
      EXPECT_TRUE(orderSeen) << "the two tilts do not commute on the way";
    }
    ASSERT_GT(belowFrame, 0);
    EXPECT_EQ(belowFrame + 1, restFrame);
    EXPECT_NEAR(3.35f, kBarrelDt * static_cast<float>(belowFrame - 1), 1e-3f);
  }
}

// A reset's effect: at the barrel's position plus the offset turned by the
// barrel's orientation as it is then (tilted mid-wobble), with that
// orientation, no character, no node, weight 0.
TEST_F(FireBarrelTest, TheResetFiresAtTheOffsetTurnedWithTheTilt) {
  const Vector at(1.0f, 0.5f, -2.0f);
  const Quat rest = BarrelYaw(1.2f);
  Entity* barrel = Barrel("drum", at, rest);
  const Vector offset(0.0f, 1.5f, 0.3f);
  Kit().SetPropertyValue(barrel, "m_vEffectOffset", offset);
  Kit().Send(barrel, "command_debug");
  ASSERT_EQ(1u, Fires().size());
  EXPECT_LT((Fires()[0].pos - (at + rest.Rotate(offset))).Length(), 1e-4f);
  m_kit->StepFrames(3, kBarrelDt);
  const Quat tilted = Pose(barrel);
  ASSERT_GT(BarrelGap(rest, tilted), 1e-2f);
  Kit().Send(barrel, "command_debug");
  ASSERT_EQ(2u, Fires().size());
  const SwingFire& fire = Fires()[1];
  EXPECT_LT((fire.pos - (at + tilted.Rotate(offset))).Length(), 1e-4f);
  EXPECT_GT((fire.pos - (at + rest.Rotate(offset))).Length(), 1e-2f) << "the tilt moves it";
  EXPECT_LT(BarrelGap(tilted, fire.orient), 1e-6f);
  EXPECT_EQ("null", fire.charRoot);
  EXPECT_EQ("null", fire.node);
  EXPECT_EQ(0.0f, fire.weight);
}

// --- TriggerUniqueEffect.

REGISTRATION_TABLE(221) {
  return {{"TriggerUniqueEffect", 221, "CollisionNode", nullptr, false, false},
          {{"m_iPlayEffect", "integer", nullptr,
            "control=autodropdown|items=COLLISION_EFFECT_TYPES|category=Effect Setup|caption=Collision Effect Type", 3},
           {"_eQuarentineList", "list(Entity)", nullptr, nullptr, 0}},
          {{"_root",
            EXPECT_ROOT,
            3,
            {"ieffectenum:integer", "enodeb:Entity", "iboneinfoindex:integer", "iragdollbonetype:integer", "esound:Entity",
             "takeahitstruct:TakeAHitStruct"},
            -1,
            0,
            221},
           {"command_point_added(physicscontactinfo)", EXPECT_HANDLER, 3, {"contactInfo:PhysicsContactInfo"}, 0, 0, 221},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 221}}};
}

std::vector<std::string>* g_uniqueFires = nullptr;
const int kUniqueFxIndex = 642;

struct UniqueFxRecorder : ScriptModule<UniqueFxRecorder> {};
struct UniqueFxRecorderRoot : UniqueFxRecorder::Block<UniqueFxRecorderRoot> {
  void OnFire(EntityRef eCharRoot, Vector vPos, Quat qOrient, EntityRef eNode, float nWeigth) {
    if (!g_uniqueFires) return;
    char line[160];
    std::snprintf(line, sizeof(line), "%s at %g,%g,%g q %g,%g,%g,%g root %s weight %g", EffectsTest::NameOf(eNode.Get()).c_str(),
                  vPos.x, vPos.y, vPos.z, qOrient.x, qOrient.y, qOrient.z, qOrient.w,
                  EffectsTest::NameOf(eCharRoot.Get()).c_str(), nWeigth);
    g_uniqueFires->push_back(line);
  }
};
constexpr ScriptMessage<void(EntityRef, Vector, Quat, EntityRef, float)> kUniqueFire{
    "command_fire_effect(eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,nWeigth:number)"};

const char* const kUniqueModel = "/models/unique.model";
// Three bones, each carrying an actor.
const RagdollModelRecipe kUniqueRecipe{kUniqueModel, {"Hip", "Spine", "Head"}, {-1, 0, 1}, {}};
const int32_t kGlassBottle = 20;

class UniqueEffectTest : public EffectsTest {
protected:
  void BeforeStart(GameModuleKit& kit) override {
    kit.UsePhysicsNodeTypes();
    kit.UseCharacterNodeType();
    kit.UseRealPhysicsWorld();
    kit.UseEffectNodeTypes();
  }
  void SetUp() override {
    EffectsTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    g_uniqueFires = &m_fires;
    ASSERT_NE(nullptr, RegisterScriptModule<UniqueFxRecorder>(
                           ScriptModuleHeader("UniqueFxRecorder", kUniqueFxIndex).Base("Node"),
                           {RootBlock<UniqueFxRecorderRoot>(), On<&UniqueFxRecorderRoot::OnFire>(kUniqueFire)}));
    m_ragdolls.reset(new RagdollCharacters(*m_kit));
    ASSERT_TRUE(m_ragdolls->LoadModel(kUniqueRecipe));
    // The glass bottle's sound package: the default surface, the generic
    // ragdoll, the ragdoll's arm group (4), a can (21) and gravel (12) each
    // have a sound.
    Entity* collisions = Make("CollisionEffectCtrl", "collisions");
    Entity* sounds = Make(nullptr, "SoundPackage", collisions);
    m_glass = Make("SoundPackageCtrl", "GLASSBOTTLE", sounds);
    m_default = SoundType("DEFAULT", m_glass, 6, "clink");
    SoundType("GENERIC_RAGDOLL", m_glass, 1, "thump");
    SoundType("arm", m_glass, 4, "knock");
    SoundType("CAN", m_glass, 21, "tink");
    SoundType("GRAVEL", m_glass, 12, "crunch");
    Start(collisions);
    m_unique = Unique("bottle", kGlassBottle);
  }
  void TearDown() override {
    g_uniqueFires = nullptr;
    // The terrains' nodes go with the physics scene, before their stand-in.
    m_ragdolls.reset();
    m_terrains.reset();
    EffectsTest::TearDown();
  }
  Entity* SoundType(const char* name, Entity* package, int32_t type, const char* sound) {
    Entity* e = Make("SoundEffectType", name, package);
    Kit().SetPropertyValue(e, "m_ieffecttypes", type);
    Kit().SetPropertyValue(e, "m_eeffectsoundreference", EntityRef(Sound(sound)));
    return e;
  }
  // A static box of the script at the origin, in group 5 until it starts.
  Entity* Unique(const char* name, int32_t type) {
    Entity* e = m_kit->Make("TriggerUniqueEffect", name, "CollisionBoxNode", m_kit->Scene());
    m_ragdolls->Physics().Keep(e);
    CollisionBoxNode* box = static_cast<CollisionBoxNode*>(e);
    box->SetWidth(1.0f);
    box->SetHeight(1.0f);
    box->SetDepth(1.0f);
    box->SetPhysicsType(1);
    box->SetMovementType(0);
    Kit().SetPropertyValue(ActorOf(e), "collisionGroup", int32_t(5));
    Kit().SetPropertyValue(e, "m_iPlayEffect", type);
    Kit().Send(e, "initialize_local");
    return e;
  }
  static Entity* ActorOf(Entity* node) {
    CollisionNode* collision = CastToCollisionNode(node);
    return collision ? GetSceneCollisionPhysics()->GetActor(collision->GetArticulatedBody(), 0) : nullptr;
  }
  void Touch(Entity* target, Entity* actor, const Vector& point = Vector(0.5f, 0.0f, 0.0f),
             const Vector& motion = Vector(0.0f, 0.0f, 0.0f)) {
    PhysicsContactRecord* record = NewContactRecord();
    ASSERT_NE(nullptr, record);
    record->type = PhysicsContactRecord::POINT_ADDED;
    record->actorA = ActorOf(target);
    record->actorB = actor;
    record->point = point;
    record->motionOrForce = motion;
    CollisionNode* node = CastToCollisionNode(target);
    node->AddContactPointInfo(record);
    node->Update();
  }
  template <typename T>
  PropertyRef<T> Visual(Entity* e, const CharacterVisual::Property<T>& decl) {
    return PropertyRef<T>(e, decl.GetModule(), decl.GetIndex());
  }

  // A terrain node under the root whose surface is the plane y = 0 over
  // |x|, |z| <= 10, every hit on it naming texture.
  Entity* Ground(const char* name, Entity* texture) {
    if (!m_terrains) m_terrains.reset(new FakeTerrains());
    const std::string path = std::string("/terrains/") + name + ".terrain";
    FakeTerrains::Record& record = m_terrains->Add(path.c_str());
    record.bounds = AABB(Vector4(-10, -1, -10, 0), Vector4(10, 1, 10, 0));
    record.surfaceHalfSize = 10.0f;
    record.texture = texture;
    TerrainNode* ground = CastToTerrainNode(m_kit->MakeNode("TerrainNode", name, m_kit->Scene()));
    if (!ground) return nullptr;
    m_ragdolls->Physics().Keep(ground);
    ground->SetTerrainAssetName(path.c_str());
    ground->UpdateWorldTransform();
    return ground;
  }

  std::unique_ptr<RagdollCharacters> m_ragdolls;
  std::unique_ptr<FakeTerrains> m_terrains;
  std::vector<std::string> m_fires;
  Entity* m_unique = nullptr;
  Entity* m_glass = nullptr;
  Entity* m_default = nullptr;
};

// Start: its actor joins the world's group. A body of no known surface is
// the default: the pair's sound plays on the node hit, at every first
// contact (nothing is kept between contacts); a type without a package, or
// a pair without an entry, plays nothing.
TEST_F(UniqueEffectTest, ASurfacePlaysThePairsSoundEveryContact) {
  EXPECT_EQ(0, Kit().Property<int32_t>(ActorOf(m_unique), "collisionGroup"));
  CollisionCapsuleNode* pole = m_ragdolls->Physics().Capsule(nullptr, "pole", nullptr, Vector(2.0f, 0.0f, 0.0f), 1, 2);
  Entity* poleActor = ActorOf(pole);
  // The sound effect is applied with this trigger as the pivot (a contact's
  // hit names no node, so the sound plays on none).
  std::vector<std::string> pivots;
  const uint32_t apply = ScriptMessageId("command_apply_effect(TakeAHitStruct:takeahitstruct,ePivot:entity)");
  Kit().WatchDeliveriesTo(m_default, [&pivots, apply](const ScriptDelivery& d) {
    if (d.messageId == apply) pivots.push_back(NameOf(static_cast<const Entity*>(GetCellPointer(d.cells + 1))));
  });
  Touch(m_unique, poleActor);
  Touch(m_unique, poleActor);
  EXPECT_EQ((FxLines{"clink pivot null", "clink pivot null"}), Plays());
  EXPECT_EQ((std::vector<std::string>{"bottle", "bottle"}), pivots);
  EXPECT_EQ(0, Kit().Property<ScriptList<EntityRef>>(m_unique, "_eQuarentineList").Size()) << "nothing grows";

  Plays().clear();
  Entity* other = Unique("can", 21);
  Touch(other, poleActor);
  EXPECT_EQ(FxLines{}, Plays()) << "no package of its type";
  Kit().SetPropertyValue(m_default, "m_eeffectsoundreference", EntityRef());
  Touch(m_unique, poleActor);
  EXPECT_EQ(FxLines{}, Plays()) << "an entry without a sound";
}

// An entry with an advanced effect fires that effect at the body's actor
// (its position, no turn, the actor as node, weight 0) and plays no sound.
TEST_F(UniqueEffectTest, AnAdvancedEffectIsFiredInsteadOfTheSound) {
  Entity* effect = m_kit->Make("UniqueFxRecorder", "burst", "Node", m_kit->Scene());
  Kit().SetPropertyValue(m_default, "m_eAdvancedEffectReference", EntityRef(effect));
  CollisionCapsuleNode* pole = m_ragdolls->Physics().Capsule(nullptr, "pole", nullptr, Vector(2.0f, 0.0f, 1.0f), 1, 2);
  Entity* actor = ActorOf(pole);
  actor->SetName("pole actor");
  Touch(m_unique, actor);
  EXPECT_EQ(FxLines{}, Plays());
  EXPECT_EQ((std::vector<std::string>{"pole actor at 2,0,1 q 0,0,0,1 root null weight 0"}), m_fires);
}

// Characters: without a visual script a generic ragdoll; a visual only
// while it ragdolls, by the sound group of the bone whose actor was hit (the
// bone info at the actor's index in the body); a bone type no group holds,
// or a visual standing, plays nothing.
TEST_F(UniqueEffectTest, CharactersPlayByTheirRagdollBones) {
  Entity* bare = m_ragdolls->Make(nullptr, "bare", kUniqueModel, Vector(5.0f, 0.0f, 0.0f));
  ASSERT_NE(nullptr, bare);
  const std::vector<Entity*> bareActors = m_ragdolls->Actors(bare);
  ASSERT_EQ(3u, bareActors.size());
  Touch(m_unique, bareActors[2]);
  EXPECT_EQ((FxLines{"thump pivot null"}), Plays());

  Plays().clear();
  Entity* visual = m_ragdolls->Make("CharacterVisual", "visual", kUniqueModel, Vector(-5.0f, 0.0f, 0.0f));
  ASSERT_NE(nullptr, visual);
  const std::vector<Entity*> actors = m_ragdolls->Actors(visual);
  ASSERT_EQ(3u, actors.size());
  // Groups by bone-type mask: head 1, body 2, arm 4, foot 8 (CHARACTER
  // types 2, 3, 4, 5); the bones' types by actor index: 8 (foot), 4 (arm), 16
  // (none).
  const ScriptList<int32_t> groups = Visual(visual, charactervisual::kRagdollCollisionSoundGroupEnumList).Get();
  for (int32_t mask : {1, 2, 4, 8}) groups.PushBack(mask);
  const ScriptList<CharacterRagdollBoneInfoStruct> bones = Visual(visual, charactervisual::kRagdollBoneInfoList).Get();
  bones.Resize(3);
  const int32_t types[] = {8, 4, 16};
  for (int32_t i = 0; i < 3; ++i) bones[i]->AnimRagdollBoneInfoStruct().Get().iBoneType() = types[i];
  ASSERT_EQ(4, bones[1]->AnimRagdollBoneInfoStruct().Get().iBoneType());
  Touch(m_unique, actors[1]);
  EXPECT_EQ(FxLines{}, Plays()) << "standing";
  Visual(visual, charactervisual::kIsInRagdollMode) = true;
  Touch(m_unique, actors[1]);
  EXPECT_EQ((FxLines{"knock pivot null"}), Plays()) << "the arm's group";
  Touch(m_unique, actors[0]);
  EXPECT_EQ((FxLines{"knock pivot null"}), Plays()) << "the foot's group (5) has no entry";
  Touch(m_unique, actors[2]);
  EXPECT_EQ((FxLines{"knock pivot null"}), Plays()) << "no group holds the type";
  bones.Resize(1);
  Touch(m_unique, actors[1]);
  EXPECT_EQ((FxLines{"knock pivot null"}), Plays()) << "an actor past the bone infos names no bone";
}

// What the other body is made of: a model whose resource carries
// ModelEffects gives the resource's type, even one the package has no entry
// for; a model without it, and any other body, fall to the texture, which
// only a terrain hit by the contact's 2-unit ray gives, when the texture
// carries TextureEffects; everything else is the default.
TEST_F(UniqueEffectTest, ModelsAndTexturesNameTheSurface) {
  AssetType* markedModel = static_cast<AssetType*>(GetScriptHandle(42)->CreateEntityType(ModelRes::s_type));
  AssetType* markedTexture = static_cast<AssetType*>(GetScriptHandle(39)->CreateEntityType(Texture::s_type));
  ASSERT_TRUE(markedModel && markedTexture);
  PhysicsScene& physics = m_ragdolls->Physics();
  Model* can = physics.LooseModel("/models/uniquecan.model", Vector(3, 0, 0), Vector(0.2f, 0.2f, 0.2f), 1, markedModel);
  Model* odd = physics.LooseModel("/models/uniqueodd.model", Vector(6, 0, 0), Vector(0.2f, 0.2f, 0.2f), 1, markedModel);
  Model* plain = physics.LooseModel("/models/uniqueplain.model", Vector(9, 0, 0), Vector(0.2f, 0.2f, 0.2f));
  ASSERT_TRUE(can && odd && plain);
  Kit().SetPropertyValue(AssetManager::GetInstance()->FindAsset("/models/uniquecan.model", ModelRes::s_type),
                         "m_iSpecificEffectPackage", int32_t(21));
  Kit().SetPropertyValue(AssetManager::GetInstance()->FindAsset("/models/uniqueodd.model", ModelRes::s_type),
                         "m_iSpecificEffectPackage", int32_t(30));
  Asset* gravel = physics.Assets().MakeAsset(markedTexture, "/textures/uniquegravel.tex");
  Asset* bare = physics.Assets().MakeAsset(Texture::s_type, "/textures/uniquebare.tex");
  ASSERT_TRUE(gravel && bare);
  Kit().SetPropertyValue(gravel, "m_iSpecificEffectPackage", int32_t(12));
  Entity* gravelGround = Ground("gravel", gravel);
  Entity* bareGround = Ground("bare", bare);
  ASSERT_TRUE(gravelGround && bareGround);
  Entity* gravelActor = ActorOf(gravelGround);
  ASSERT_NE(nullptr, gravelActor);
  const Vector down(0.0f, -3.0f, 0.0f), up(0.0f, 5.0f, 0.0f), none(0.0f, 0.0f, 0.0f);
  struct Case {
    const char* what;
    Entity* actor;
    Vector point, motion;
    FxLines plays;
  } cases[] = {
      {"a marked model", ActorOf(can), Vector(3, 0, 0), down, {"tink pivot null"}},
      {"a marked model of a type without an entry", ActorOf(odd), Vector(6, 0, 0), down, {}},
      {"a model without ModelEffects", ActorOf(plain), Vector(9, 0, 0), down, {"clink pivot null"}},
      {"a terrain hit from above", gravelActor, Vector(1, 0, 2), down, {"crunch pivot null"}},
      {"a terrain hit from below (the reverse ray)", gravelActor, Vector(1, 0, 2), up, {"crunch pivot null"}},
      {"a terrain, no direction to cast along", gravelActor, Vector(1, 0, 2), none, {"clink pivot null"}},
      {"a terrain, the ray misses the surface", gravelActor, Vector(15, 0, 0), down, {"clink pivot null"}},
      {"a terrain of a texture without TextureEffects", ActorOf(bareGround), Vector(1, 0, 2), down, {"clink pivot null"}},
  };
  for (const Case& c : cases) {
    ASSERT_NE(nullptr, c.actor) << c.what;
    Plays().clear();
    Touch(m_unique, c.actor, c.point, c.motion);
    EXPECT_EQ(c.plays, Plays()) << c.what;
  }
}

}  // namespace
}  // namespace effectstest
