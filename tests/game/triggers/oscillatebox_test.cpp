// TriggerOscillateBox (227) over the engine's physics: the collision volume
// hung from the scene where it was, bumps by characters as the volume's
// first contacts, the two signed strengths, the swing's closed form frame by
// frame down to the rest, and the quarantine by character root.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/script/entity/entity.h"
#include "tests/game/effects/swingfixture.h"
#include "tests/support/pivotbookkit.h"
#include "tests/support/registrationcheck.h"

namespace effectstest {
namespace {

REGISTRATION_TABLE(227) {
  const char* const setup = "|category=TriggerBarrelFireEffect|subcategory=Oscillation Setup";
  static const std::string falloff = std::string("control=slider|min=0.0|max=10.0|caption=Falloff X") + setup;
  static const std::string frequency = std::string("control=slider|min=0.0|max=10.0|caption=Frequency X") + setup;
  static const std::string amplitude = std::string("control=slider|min=0.0|max=10.0|caption=Amplitude X") + setup;
  static const std::string falloffZ = std::string("control=slider|min=0.0|max=10.0|caption=Falloff Z") + setup;
  static const std::string frequencyZ = std::string("control=slider|min=0.0|max=10.0|caption=Frequency Z") + setup;
  static const std::string amplitudeZ = std::string("control=slider|min=0.0|max=10.0|caption=Amplitude Z") + setup;
  return {{"TriggerOscillateBox", 227, "Model", nullptr, false, false},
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
           {"m_nFalloffZ", "number", "3.000000", falloffZ.c_str(), 3},
           {"m_nFrequencyZ", "number", "2.000000", frequencyZ.c_str(), 3},
           {"m_nAmplitudeZ", "number", "0.200000", amplitudeZ.c_str(), 3},
           {"m_tDebugPlay", "truth", nullptr,
            "control=button|msg=command_debug|caption=Play|category=TriggerBarrelFireEffect|subcategory=PlayMode Debug", 3},
           {"_eCollisionNode", "Entity", nullptr, nullptr, 0},
           {"_nTimer", "number", "0.000000", nullptr, 0},
           {"m_nOscillationEnvelope", "number", "0.000000", nullptr, 0},
           {"m_nOscillationEnvelopeZ", "number", "0.000000", nullptr, 0},
           {"m_qRestOrientation", "quaternion", nullptr, nullptr, 0},
           {"_vDirection", "vector", "1.000000 0.000000 0.000000", nullptr, 0},
           {"_nImpactForce", "number", "0.000000", nullptr, 0},
           {"_nImpactForceZ", "number", "0.000000", nullptr, 0},
           {"m_eQuarentineNodeList", "list(Entity)", nullptr, nullptr, 0},
           {"m_nQuarentineTimeList", "list(number)", nullptr, nullptr, 0}},
          {{"_root",
            EXPECT_ROOT,
            3,
            {"echaracterroot:Entity", "iindex:integer", "nforce:number", "vvolumepos:vector", "qvolumeorient:quaternion"},
            -1,
            0,
            227},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 227},
           {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0, 227},
           {"command_collision(physicscontactinfo)", EXPECT_HANDLER, 3, {"contactInfo:PhysicsContactInfo"}, 0, 0, 227},
           {"command_reset_oscillation", EXPECT_HANDLER, 3, {}, 0, 0, 227},
           {"command_debug", EXPECT_HANDLER, 3, {}, 0, 0, 227},
           {"Active", EXPECT_STATE, 1, {"vpos:vector", "nangle:number", "nanglez:number"}, -1, 0, 227},
           {"FindCharacterRoot", EXPECT_FUNCTION, 1, {"eFrom:Entity", "<return>:Entity"}, -1, 0, 227}}};
}

const float kBoxDt = 0.05f;
const char* const kBox = "TriggerOscillateBox";

Quat BoxYaw(float radians) { return Quat(0.0f, std::sin(radians * 0.5f), 0.0f, std::cos(radians * 0.5f)); }

// The box's settings and the pose the swing gives t seconds after a bump.
struct BoxSwing {
  float falloff = 3.0f, frequency = 2.0f, amplitude = 0.2f;
  float falloffZ = 3.0f, frequencyZ = 2.0f, amplitudeZ = 0.2f;
  Quat Pose(const Quat& rest, float sx, float sz, float t, bool zFirst = true) const {
    const float ax = -(sx * amplitude * std::pow(2.0f, -falloff * t) * std::sin(6.2831855f * frequency * t));
    const float az = -(sz * amplitudeZ * std::pow(2.0f, -falloffZ * t) * std::sin(6.2831855f * frequencyZ * t));
    const Quat aboutZ(0.0f, 0.0f, std::sin(ax * 0.5f), std::cos(ax * 0.5f));
    const Quat aboutX(std::sin(az * 0.5f), 0.0f, 0.0f, std::cos(az * 0.5f));
    return zFirst ? rest * aboutZ * aboutX : rest * aboutX * aboutZ;
  }
};

float QuatGap(const Quat& a, const Quat& b) {
  return std::max(std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y)), std::max(std::fabs(a.z - b.z), std::fabs(a.w - b.w)));
}

class OscillateBoxTest : public SwingTest {
public:
  Entity* Box(const char* name, const Vector& pos, const Quat& orient, bool withVolume = true) {
    Entity* box = Prop(kBox, name, pos, orient, withVolume);
    if (box) Kit().Send(box, "initialize_local");
    m_kit->Step(kBoxDt);  // the swing's task under way
    return box;
  }
  void Apply(Entity* box, const BoxSwing& s) {
    Kit().SetPropertyValue(box, "m_nFalloff", s.falloff);
    Kit().SetPropertyValue(box, "m_nFrequency", s.frequency);
    Kit().SetPropertyValue(box, "m_nAmplitude", s.amplitude);
    Kit().SetPropertyValue(box, "m_nFalloffZ", s.falloffZ);
    Kit().SetPropertyValue(box, "m_nFrequencyZ", s.frequencyZ);
    Kit().SetPropertyValue(box, "m_nAmplitudeZ", s.amplitudeZ);
  }
  float Number(Entity* e, const char* name) { return Kit().Property<float>(e, name); }
};

// Start: the model stops colliding, keeps its pose as the rest, and its
// volume hangs from the scene where it was (place and turn), static, on the
// character-and-camera sheet, its actor in the world's group. The volume
// stays put while the model swings.
TEST_F(OscillateBoxTest, StartHangsTheVolumeFromTheSceneWhereItWas) {
  const Quat yaw = BoxYaw(0.5f);
  Entity* box = Prop(kBox, "lamp", Vector(2.0f, 3.0f, 4.0f), yaw);
  ASSERT_NE(nullptr, box);
  Entity* volume = CastToNodeClass(box)->GetFirstChild();
  ASSERT_NE(nullptr, volume);
  const Vector volumePos = Kit().Property<Vector>(volume, "worldPos");
  ASSERT_GT((volumePos - Vector(2.0f, 3.0f, 4.0f)).Length(), 0.5f) << "the volume sits off the model's origin";
  Kit().Send(box, "initialize_local");

  EXPECT_EQ(0, Kit().Property<int32_t>(box, "physicsType"));
  EXPECT_EQ(volume, VolumeOf(box));
  EXPECT_EQ(static_cast<Entity*>(m_kit->Scene()), Kit().Property<EntityRef>(volume, "transformParent").Get());
  EXPECT_EQ(0, Kit().Property<int32_t>(volume, "movementType"));
  EXPECT_LT(QuatGap(yaw, Kit().Property<Quat>(box, "m_qRestOrientation")), 1e-6f);
  EXPECT_LT(QuatGap(yaw, Kit().Property<Quat>(volume, "worldOrient")), 1e-5f);
  EXPECT_LT((Kit().Property<Vector>(volume, "worldPos") - volumePos).Length(), 1e-4f);
  EXPECT_EQ(static_cast<Entity*>(PivotBookKit::SheetOf(m_physics->StoneBook(), 1)),
            Kit().Property<EntityRef>(volume, "pivotSheet").Get());
  EXPECT_EQ(0, Kit().Property<int32_t>(ActorOf(volume), "collisionGroup"));

  Kit().Send(box, "command_debug");
  m_kit->StepFrames(5, kBoxDt);
  EXPECT_GT(QuatGap(yaw, LocalOrient(box)), 1e-3f) << "swinging";
  EXPECT_LT((Kit().Property<Vector>(volume, "worldPos") - volumePos).Length(), 1e-4f);
  EXPECT_LT(QuatGap(yaw, Kit().Property<Quat>(volume, "worldOrient")), 1e-5f);
}

// The strengths: the push's horizontal direction against the volume's x and
// z axes, scaled by the force (full at 10000 and above); each bump fires
// the effect at the model's position plus the offset turned with it.
TEST_F(OscillateBoxTest, ThePushGivesTwoSignedStrengths) {
  const Quat yaw = BoxYaw(1.0f);
  const Vector at(1.0f, 2.0f, -3.0f);
  Entity* box = Box("sign", at, yaw);
  ASSERT_NE(nullptr, VolumeOf(box));
  Kit().SetPropertyValue(box, "m_vEffectOffset", Vector(0.0f, 2.0f, 1.0f));
  const Vector localX = yaw.Rotate(Vector(1.0f, 0.0f, 0.0f));
  const Vector localZ = yaw.Rotate(Vector(0.0f, 0.0f, 1.0f));
  struct Case {
    const char* name;
    Vector from;  // where the character stands, from the box
    float force;
    float x, z;
  };
  const Case cases[] = {
      {"along x", localX * -2.0f, 10000.0f, -1.0f, 0.0f},
      {"along x, half", localX * -2.0f + Vector(0.0f, 1.5f, 0.0f), 5000.0f, -0.5f, 0.0f},
      {"against x, above full", localX * 2.0f, 30000.0f, 1.0f, 0.0f},
      {"along z", localZ * -2.0f, 5000.0f, 0.0f, -0.5f},
      {"diagonal", (localX + localZ) * -2.0f, 10000.0f, -0.70710678f, -0.70710678f},
  };
  size_t fires = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entity* actor = Character(c.name, at + c.from);
    ASSERT_NE(nullptr, actor);
    Bump(VolumeOf(box), actor, Vector(0.0f, 0.0f, c.force));
    EXPECT_NEAR(c.x, Number(box, "_nImpactForce"), 1e-5f);
    EXPECT_NEAR(c.z, Number(box, "_nImpactForceZ"), 1e-5f);
    const Vector flat = Kit().Property<Vector>(box, "_vDirection");
    EXPECT_NEAR(0.0f, flat.y, 1e-6f);
    EXPECT_NEAR(1.0f, flat.Length(), 1e-5f);
    EXPECT_EQ(1.0f, Number(box, "m_nOscillationEnvelope"));
    EXPECT_EQ(1.0f, Number(box, "m_nOscillationEnvelopeZ"));
    EXPECT_EQ(0.0f, Number(box, "_nTimer"));
    ASSERT_EQ(++fires, Fires().size());
    const SwingFire& fire = Fires().back();
    EXPECT_LT((fire.pos - (at + yaw.Rotate(Vector(0.0f, 2.0f, 1.0f)))).Length(), 1e-4f);
    EXPECT_LT(QuatGap(yaw, fire.orient), 1e-5f);
    EXPECT_EQ("null", fire.charRoot);
    EXPECT_EQ("null", fire.node);
    EXPECT_EQ(0.0f, fire.weight);
    m_kit->Step(kBoxDt);
  }
}

// Frame by frame the pose is the rest turned about the local z axis by the
// X swing, then about the local x axis by the Z swing, from the closed form
// of the time since the bump; both envelopes must fall below 0.001 (the
// slower X one at about 3.3 s) and the box snaps to rest the frame after.
TEST_F(OscillateBoxTest, TheSwingFollowsItsClosedFormToRest) {
  const Quat yaw = BoxYaw(0.8f);
  const Vector at(0.0f, 0.0f, 0.0f);
  Entity* box = Box("bag", at, yaw);
  BoxSwing swing;
  swing.falloffZ = 6.0f;
  swing.frequencyZ = 1.5f;
  swing.amplitudeZ = 0.3f;
  Apply(box, swing);
  const Vector push = yaw.Rotate(Vector(1.0f, 0.0f, 0.5f));
  Bump(VolumeOf(box), Character("boxer", at - push * 2.0f), Vector(8000.0f, 0.0f, 0.0f));
  const float sx = Number(box, "_nImpactForce");
  const float sz = Number(box, "_nImpactForceZ");
  ASSERT_LT(sx, -0.1f);
  ASSERT_LT(sz, -0.1f);

  float t = 0.0f;
  int belowFrame = 0;
  int restFrame = 0;
  bool orderSeen = false;
  for (int frame = 1; frame <= 100 && !restFrame; ++frame) {
    m_kit->Step(kBoxDt);
    const Quat pose = LocalOrient(box);
    if (belowFrame) {
      EXPECT_EQ(yaw, pose) << "frame " << frame;
      restFrame = frame;
      break;
    }
    EXPECT_LT(QuatGap(swing.Pose(yaw, sx, sz, t), pose), 2e-6f) << "frame " << frame << " t " << t;
    if (QuatGap(swing.Pose(yaw, sx, sz, t, false), swing.Pose(yaw, sx, sz, t)) > 1e-5f) orderSeen = true;
    EXPECT_FLOAT_EQ(std::pow(2.0f, -swing.falloff * t), Number(box, "m_nOscillationEnvelope"));
    EXPECT_FLOAT_EQ(std::pow(2.0f, -swing.falloffZ * t), Number(box, "m_nOscillationEnvelopeZ"));
    if (Number(box, "m_nOscillationEnvelope") < 0.001f && Number(box, "m_nOscillationEnvelopeZ") < 0.001f) belowFrame = frame;
    t += kBoxDt;
  }
  EXPECT_TRUE(orderSeen) << "the two turns do not commute somewhere on the way";
  ASSERT_GT(belowFrame, 0);
  EXPECT_EQ(belowFrame + 1, restFrame);
  EXPECT_NEAR(3.35f, kBoxDt * static_cast<float>(belowFrame - 1), 1e-3f) << "the X envelope ends it, about 3.3 s in";
  m_kit->StepFrames(3, kBoxDt);
  EXPECT_EQ(yaw, LocalOrient(box));
}

// A character is quarantined by its root: a second capsule of it, or itself
// again, is ignored until its time passes 5 s; another character swings the
// box meanwhile; "deinitialize" clears the lists.
TEST_F(OscillateBoxTest, QuarantineIsKeptPerCharacterRoot) {
  Entity* box = Box("lamp", Vector(0.0f, 0.0f, 0.0f), Quat());
  Entity* heroRoot = nullptr;
  Entity* hero = Character("hero", Vector(-2.0f, 0.0f, 0.0f), &heroRoot);
  Entity* heroArm = Limb(heroRoot, "hero arm", Vector(0.0f, 0.0f, -2.0f));
  Entity* other = Character("other", Vector(0.0f, 0.0f, 2.0f));
  ASSERT_NE(nullptr, heroArm);
  const float kQuarantineDt = 0.25f;
  const Vector force(10000.0f, 0.0f, 0.0f);
  Bump(VolumeOf(box), hero, force);
  EXPECT_EQ((std::vector<std::string>{"hero"}), QuarantinedNames(box));
  m_kit->StepFrames(4, kQuarantineDt);
  Bump(VolumeOf(box), heroArm, force);
  EXPECT_EQ(1u, Fires().size()) << "the same root";
  EXPECT_EQ(1.0f, Number(box, "_nTimer")) << "the swing runs on";
  Bump(VolumeOf(box), other, force);
  EXPECT_EQ(2u, Fires().size());
  EXPECT_EQ((std::vector<std::string>{"hero", "other"}), QuarantinedNames(box));
  EXPECT_EQ(0.0f, Number(box, "_nTimer"));
  EXPECT_NEAR(1.0f, Number(box, "_nImpactForceZ"), 1e-5f) << "pushed toward -z by the other";

  m_kit->StepFrames(17, kQuarantineDt);
  EXPECT_EQ(5.25f, Kit().Property<ScriptList<float>>(box, "m_nQuarentineTimeList")[0].Get());
  Bump(VolumeOf(box), hero, force);
  EXPECT_EQ(2u, Fires().size()) << "still held at 5.25 s: the entry leaves on the next frame";
  m_kit->Step(kQuarantineDt);
  EXPECT_EQ((std::vector<std::string>{"other"}), QuarantinedNames(box));
  EXPECT_EQ(1, Kit().Property<ScriptList<float>>(box, "m_nQuarentineTimeList").Size());
  Bump(VolumeOf(box), heroArm, force);
  EXPECT_EQ(3u, Fires().size());
  EXPECT_EQ((std::vector<std::string>{"other", "hero"}), QuarantinedNames(box));

  Kit().Send(box, "deinitialize");
  EXPECT_EQ(std::vector<std::string>{}, QuarantinedNames(box));
  EXPECT_EQ(0, Kit().Property<ScriptList<float>>(box, "m_nQuarentineTimeList").Size());
}

// What does not swing the box: a body of no character; a box without a
// volume, which never runs its swing (its debug button still fires the
// effect and sets the factors).
TEST_F(OscillateBoxTest, NoCharacterOrNoVolumeNoSwing) {
  Entity* box = Box("lamp", Vector(0.0f, 0.0f, 0.0f), Quat());
  Bump(VolumeOf(box), Loose("crate", Vector(-2.0f, 0.0f, 0.0f)), Vector(10000.0f, 0.0f, 0.0f));
  EXPECT_EQ(0u, Fires().size());
  EXPECT_EQ(std::vector<std::string>{}, QuarantinedNames(box));
  EXPECT_EQ(0.0f, Number(box, "m_nOscillationEnvelope"));

  const Quat yaw = BoxYaw(0.3f);
  Entity* bare = Box("bare", Vector(5.0f, 0.0f, 0.0f), yaw, false);
  EXPECT_EQ(nullptr, VolumeOf(bare));
  EXPECT_EQ(0, Kit().Property<int32_t>(bare, "physicsType"));
  Kit().Send(bare, "command_debug");
  EXPECT_EQ(1u, Fires().size());
  EXPECT_EQ(1.0f, Number(bare, "_nImpactForce"));
  EXPECT_EQ(1.0f, Number(bare, "m_nOscillationEnvelope"));
  m_kit->StepFrames(5, kBoxDt);
  EXPECT_EQ(yaw, LocalOrient(bare)) << "no swing runs";
  EXPECT_EQ(0.0f, Number(bare, "_nTimer"));
}

}  // namespace
}  // namespace effectstest
