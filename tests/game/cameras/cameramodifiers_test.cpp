// The camera modifiers (105, 394, 395, 396): their registrations against the
// tables; the recoil's curves on the real step, its 0.1 s gate on the scene
// clock, the lift of the gate and the node's enabled flag; the sinus shake's
// decaying oscillation (also while the scene is paused) and its rotation;
// the health roll, the smack and the roll's direction.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "game/libraries/scriptresource.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/cameras/camerafixture.h"
#include "tests/support/registrationcheck.h"

namespace cameratest {
namespace {

// Drives the camera modifier scripts through the same messages the game would send, then compares
// the properties and quaternions they leave behind with formulas written out again here. The
// tables near the top state what each module must register, and one test walks through them. The
// behaviour tests create a modifier, kick it with a command, step the kit and read the script's
// own lists back. A kick or shake carries its own clock, so the tests take the value from before a
// step as the input of the pass that ran in it. Steps are mostly binary fractions, which lets
// clocks be compared exactly.
const char* const kBaseRoot = "_root";

class CameraModifiersTest : public CameraTest {
protected:
  // Sends initialize_local right after creation, so a test starts from an initialised modifier. No
  // step is run here; a test that needs the scene clock to have moved must step by itself.
  Entity* Modifier(const char* script, const char* name) {
    Entity* m = Make(script, name);
    Kit().Send(m, "initialize_local");
    return m;
  }
  // The four floats are matched by position only: tilt angle, tilt time, fov factor, fov time.
  // Swapping two of them still compiles and still finds the handler.
  void Recoil(Entity* recoil, float tilt, float tiltTime, float factor, float fovTime) {
    Kit().SendValues(recoil, "command_activate_modifier(number,number,number,number)", tilt, tiltTime, factor, fovTime);
  }
  int Pending(Entity* recoil) { return Get<ScriptList<CameraRecoilStruct>>(recoil, "_CameraRecoilStructList").Size(); }
  // The quaternion comes back in cells 0 to 3, so the argument has to go behind it, in cell 4.
  // Placed in cell 0 it would sit in the space of the return value.
  Quat AskQuat(Entity* e, const char* signature, float argument) {
    ValueCell cells[16] = {};
    SetCellFloat(&cells[4], argument);
    EXPECT_TRUE(Kit().Send(e, signature, cells));
    return Quat(GetCellFloat(&cells[0]), GetCellFloat(&cells[1]), GetCellFloat(&cells[2]), GetCellFloat(&cells[3]));
  }
  // A send that fails is recorded but does not stop the test; the zeroed cells would then come
  // back as Quat(0, 0, 0, 0), which is no rotation at all.
  Quat AskQuat(Entity* e, const char* signature) {
    ValueCell cells[16] = {};
    EXPECT_TRUE(Kit().Send(e, signature, cells));
    return Quat(GetCellFloat(&cells[0]), GetCellFloat(&cells[1]), GetCellFloat(&cells[2]), GetCellFloat(&cells[3]));
  }
  // Two mirrored power curves that meet at (0.5, 0.5): 0.25 gives 0.5^1.5 / 2 = 0.177 and 0.75
  // gives 1 - 0.177 = 0.823. The clamp comes first because pow of a negative base with exponent
  // 1.5 is NaN.
  static float PowerSmooth(float x) {
    const float c = x < 0 ? 0 : (x > 1 ? 1 : x);
    return c <= 0.5f ? std::pow(2 * c, 1.5f) * 0.5f : 1 - std::pow(2 - 2 * c, 1.5f) * 0.5f;
  }
};

// The base's properties, which every modifier registers first.
std::vector<ExpectedProperty> ModifierBaseProperties() {
  return {{"m_iModifierId", "integer", "0", nullptr, 3}, {"m_tIsActive", "truth", "false", nullptr, 3}};
}
// Puts the base's rows ahead of the modifier's own, so a change to the base is made once and
// reaches 394, 395 and 396; 105 uses the base's rows alone.
std::vector<ExpectedProperty> WithModifierBase(const std::vector<ExpectedProperty>& own) {
  std::vector<ExpectedProperty> all = ModifierBaseProperties();
  all.insert(all.end(), own.begin(), own.end());
  return all;
}
// Fills in the values the handlers share. Roots, states and functions are written out in full in
// the tables because they carry -1 where a handler has 0.
ExpectedMember ModifierHandler(int module, const char* name, std::vector<std::string> params) {
  return ExpectedMember{name, EXPECT_HANDLER, 3, std::move(params), 0, 0, module};
}

REGISTRATION_TABLE(105) {
  return {{"CameraModifierBase", 105, "Node", nullptr, false, false},
          ModifierBaseProperties(),
          {{kBaseRoot, EXPECT_ROOT, 3, {}, -1, 0, 105}}};
}

// HealthRollAndSmack leans on these defaults: the two 0.9 thresholds and the maximum health roll
// of 1. The start time of -9999 is what it expects to find as long as no smack was accepted.
REGISTRATION_TABLE(394) {
  return {{"CameraModifierHealthEffect", 394, "Node", "CameraModifierBase", false, false},
          WithModifierBase({{"_nMaxHealthRoll", "number", "1.000000",
                             "control=slider|min=0.0|max=1.57|caption= Max health roll [rad]|category=Health", 3},
                            {"_nMinHealthRoll", "number", "0.000000",
                             "control=slider|min=0.0|max=1.0|caption= Min health roll [rad]|category=Health", 3},
                            {"_nStartRollOnHealthfraction", "number", "0.900000",
                             "control=slider|min=0.0|max=1.0|caption= Start roll on healthfraction|category=Health", 3},
                            {"_nMaxSmackValue", "number", nullptr,
                             "control=slider|min=0.0|max=1.57|caption= Max smack roll [rad]|category=Smack", 3},
                            {"_nSmackDuration", "number", nullptr,
                             "control=slider|min=0.0|max=1.57|caption= Smack duration [s]|category=Smack", 3},
                            {"_nStartSmackOnHealthfraction", "number", "0.900000",
                             "control=slider|min=0.0|max=1.0|caption= Start smack on healthfraction|category=Smack", 3},
                            {"_nCurrentSmackValue", "number", nullptr, nullptr, 3},
                            {"_nSmackStartTime", "number", "-9999.000000", nullptr, 3},
                            {"_nMaxRoll", "number", "1.000000",
                             "control=slider|min=0.0|max=1.57|caption= Max roll [radians]", 3},
                            {"_nCurrentRoll", "number", "0.000000", nullptr, 3},
                            {"_qT", "quaternion", nullptr, nullptr, 3},
                            {"_nSign", "number", nullptr, nullptr, 3}}),
          {{kBaseRoot, EXPECT_ROOT, 3, {"tfirst:truth", "healthfrac:number", "frac:number"}, -1, 0, 394},
           ModifierHandler(394, "initialize_local", {}),
           ModifierHandler(394, "command_apply_smack(number)", {"nHealthFraction:number"}),
           ModifierHandler(394, "command_get_effect(number)", {"nHealthFraction:number", "<return>:quaternion"}),
           {"SmoothFunc", EXPECT_FUNCTION, 1, {"nFraction:number", "value:number", "<return>:number"}, -1, 0, 394}}};
}

// _nBlendin is negative because a kick's clock starts there and counts up: the kick swells until 0
// and fades after it.
REGISTRATION_TABLE(395) {
  return {{"CameraModifierRecoil", 395, "Node", "CameraModifierBase", false, false},
          WithModifierBase({{"_nBlendin", "number", "-0.100000", nullptr, 3},
                            {"_nLastRecoilTime", "number", "0.000000", nullptr, 3},
                            {"_CameraRecoilStructList", "list(CameraRecoilStruct)", nullptr, nullptr, 3},
                            {"_nTilt", "number", "0.000000", nullptr, 3},
                            {"_nFovFactor", "number", "1.000000", nullptr, 3}}),
          {{kBaseRoot, EXPECT_ROOT, 3, {"camerarecoil:CameraRecoilStruct", "q:quaternion"}, -1, 0, 395},
           ModifierHandler(395, "initialize_local", {}),
           ModifierHandler(395, "command_force_allow_next", {}),
           ModifierHandler(395, "command_activate_modifier(number,number,number,number)",
                           {"nTiltAngle:number", "nTiltTime:number", "nFovFactor:number", "nFovTime:number"}),
           ModifierHandler(395, "command_get_tilt", {"<return>:quaternion"}),
           ModifierHandler(395, "command_get_fov_factor", {"<return>:number"}),
           {"StateActive", EXPECT_STATE, 3, {"i:integer"}, -1, 0, 395},
           {"CamRecoil", EXPECT_FUNCTION, 1,
            {"recoilStruct:CameraRecoilStruct", "tfinished:truth", "ndelta:number", "ndelta:number", "<return>:truth"},
            -1, 0, 395}}};
}

REGISTRATION_TABLE(396) {
  return {{"CameraModifierSinusShake", 396, "Node", "CameraModifierBase", false, false},
          WithModifierBase({{"_tDebug", "truth", nullptr,
                             "control=button|msg=command_debug_add_shake_modifier|caption=Debug add modifier|name=Add", 3},
                            {"_nDebugTime", "number", nullptr, "control=slider|min=0.0|max=5.0|caption=debug time", 3},
                            {"_nDebugTimeFactor", "number", nullptr,
                             "control=slider|min=0.0|max=100.0|caption=debug time factor", 3},
                            {"_nDebugSize", "number", nullptr, "control=slider|min=0.0|max=1.0|caption=debug size", 3},
                            {"_iDebugCount", "integer", "1", nullptr, 3},
                            {"_vShake", "vector", nullptr, nullptr, 3},
                            {"_SinusShakeStructList", "list(SinusShakeStruct)", nullptr, nullptr, 3}}),
          {{kBaseRoot, EXPECT_ROOT, 3,
            {"sinusshakestruct:SinusShakeStruct", "qrecoilorientation:quaternion", "i:integer", "dir:vector"}, -1, 0, 396},
           ModifierHandler(396, "initialize_local", {}),
           ModifierHandler(396, "command_activate_modifier(number,vector,number)",
                           {"nModifierTime:number", "vDirection:vector", "nTimeFactor:number"}),
           ModifierHandler(396, "command_get_shake", {"<return>:quaternion"}),
           {"StateActive", EXPECT_STATE, 3, {"i:integer"}, -1, 0, 396},
           {"SinusShake", EXPECT_FUNCTION, 1, {"i:integer", "nshake:number", "<return>:truth"}, -1, 0, 396},
           ModifierHandler(396, "command_debug_add_shake_modifier", {})}};
}

TEST_F(CameraModifiersTest, RegistrationsMatchTheirTables) {
  // The expected value is an empty Lines(), so a mismatch prints what the check returned, along
  // with the module's number.
  for (int index : {105, 394, 395, 396}) EXPECT_EQ(Lines(), CheckRegisteredModule(index)) << "module " << index;
}

TEST_F(CameraModifiersTest, RecoilRampsInAndEasesBackOnTheRealStep) {
  Entity* recoil = Modifier("CameraModifierRecoil", "recoil");
  EXPECT_FALSE(Get<bool>(recoil, "m_tIsActive"));
  // With the default of -0.1 no step of 1/8 s would land on 0, and the exact comparisons with
  // -0.125 and 0 below would never match.
  Set(recoil, "_nBlendin", -0.125f);  // whole steps of 1/8 s land on the curve's ends
  // Two steps bring the scene clock to 0.25 s, past the 0.1 s gate as counted from a last recoil
  // time of 0.
  m_kit->Step(0.125f);
  m_kit->Step(0.125f);
  // A pass runs whenever the state does (also right when a kick restarts
  // it): each one uses the kick's clock as it stood, then moves it on.
  std::vector<float> seen;
  // The clock value that the next pass will use; it starts at the blend-in time set above.
  float before = -0.125f;
  // Recognises a pass by the kick's clock having moved, and checks the results against the value
  // before the move. It may be called when no pass ran, or after the kick is gone, and then does
  // nothing.
  auto check = [&]() {
    if (Pending(recoil) == 0) return;
    const float now = Get<ScriptList<CameraRecoilStruct>>(recoil, "_CameraRecoilStructList")[0].Get().nCurrentTime();
    if (now == before) return;
    const float t = before;
    before = now;
    seen.push_back(t);
    // p is the share of the rest position: 1 at the start, 0 at the peak, 1 again at the end. At t
    // = 0.125 the argument is 0.417 and p is 0.380, so the tilt is 0.1 * 0.620 = 0.062 and the
    // factor 0.380 + 0.8 * 0.620 = 0.876.
    const float p = PowerSmooth(t < 0 ? t / -0.125f : t / 0.3f);
    EXPECT_NEAR(0.1f * (1 - p), Get<float>(recoil, "_nTilt"), 1e-6f) << t;
    EXPECT_NEAR(p + 0.8f * (1 - p), Get<float>(recoil, "_nFovFactor"), 1e-6f) << t;
    EXPECT_TRUE(Get<bool>(recoil, "m_tIsActive"));
    // p is exactly 1 here, so the first pass must leave the neutral values without any rounding
    // error.
    if (t == -0.125f) {
      EXPECT_EQ(0.0f, Get<float>(recoil, "_nTilt"));
      EXPECT_EQ(1.0f, Get<float>(recoil, "_nFovFactor"));
    }
    if (t == 0.0f) {
      EXPECT_NEAR(0.1f, Get<float>(recoil, "_nTilt"), 1e-7f);
      EXPECT_NEAR(0.8f, Get<float>(recoil, "_nFovFactor"), 1e-7f);
      const Quat tilt = AskQuat(recoil, "command_get_tilt:quaternion");
      // A rotation of 0.1 rad about x has the half angle 0.05 in its quaternion.
      EXPECT_NEAR(std::sin(0.05f), tilt.x, 1e-6f);
      EXPECT_NEAR(std::cos(0.05f), tilt.w, 1e-6f);
    }
  };
  Recoil(recoil, 0.1f, 0.3f, 0.8f, 0.3f);
  ASSERT_EQ(1, Pending(recoil));
  // Called before the first step as well, since the kick itself may already have run a pass;
  // without this, that pass and the next would be taken for one.
  check();
  // The limit of 8 frames ends the loop even if the kick is never removed; the checks below then
  // fail instead of the test hanging.
  for (int frame = 0; frame < 8 && Pending(recoil) > 0; ++frame) {
    m_kit->Step(0.125f);
    check();
  }
  // The clock after 0.25 is 0.375, beyond the 0.3 s of the kick, so there is no fifth entry. Exact
  // comparison works because these are all multiples of 1/8.
  EXPECT_EQ((std::vector<float>{-0.125f, 0.0f, 0.125f, 0.25f}), seen);
  // The pass that removes it contributes nothing; the state ends when it
  // next finds the list empty.
  EXPECT_EQ(0, Pending(recoil));
  EXPECT_EQ(0.0f, Get<float>(recoil, "_nTilt"));
  EXPECT_EQ(1.0f, Get<float>(recoil, "_nFovFactor"));
  m_kit->Step(0.125f);
  EXPECT_FALSE(Get<bool>(recoil, "m_tIsActive"));
  EXPECT_EQ(0.0f, Get<float>(recoil, "_nTilt"));
  EXPECT_EQ(1.0f, Get<float>(recoil, "_nFovFactor"));
}

TEST_F(CameraModifiersTest, RecoilGateOnTheSceneClock) {
  // Each case sends two kicks 0.05 s apart; pending is the length of the list after both.
  struct Case {
    const char* name;
    bool allowBetween;
    bool disabled;
    int pending;
  };
  const Case cases[] = {{"0.05 s later: dropped", false, false, 1},
                        {"lifted in between: taken", true, false, 2},
                        {"disabled node: nothing", false, true, 0}};
  for (const Case& c : cases) {
    // A new entity for each case, so that neither the gate's last time nor the kicks of one case
    // carry over to the next.
    Entity* recoil = Modifier("CameraModifierRecoil", c.name);
    if (c.disabled) Set(recoil, "enabled", false);
    m_kit->Step(0.125f);
    Recoil(recoil, 0.1f, 0.3f, 0.9f, 0.3f);
    // Shorter than the 0.1 s gate, and also much shorter than a kick lasts, so the first kick is
    // still in the list when the second is counted.
    m_kit->Step(0.05f);
    if (c.allowBetween) Kit().Send(recoil, "command_force_allow_next");
    Recoil(recoil, 0.1f, 0.3f, 0.9f, 0.3f);
    EXPECT_EQ(c.pending, Pending(recoil)) << c.name;
  }
  // Two at once: tilts add, factors multiply.
  Entity* one = Modifier("CameraModifierRecoil", "one");
  Entity* two = Modifier("CameraModifierRecoil", "two");
  m_kit->Step(0.125f);
  Recoil(one, 0.1f, 0.3f, 0.9f, 0.3f);
  Recoil(two, 0.1f, 0.3f, 0.9f, 0.3f);
  // Both kicks come at the same scene time, so the gate has to be lifted or the second would be
  // dropped.
  Kit().Send(two, "command_force_allow_next");
  Recoil(two, 0.1f, 0.3f, 0.9f, 0.3f);
  ASSERT_EQ(2, Pending(two));
  auto times = [&]() {
    std::vector<float> t;
    const ScriptList<CameraRecoilStruct> list = Get<ScriptList<CameraRecoilStruct>>(two, "_CameraRecoilStructList");
    for (int32_t i = 0; i < list.Size(); ++i) t.push_back(list[i].Get().nCurrentTime());
    return t;
  };
  int passes = 0;
  for (int frame = 0; frame < 3; ++frame) {
    // Taken before the step, because a pass computes with the clocks as they stood and only then
    // advances them.
    const std::vector<float> before = times();
    m_kit->Step(0.0625f);
    if (times() == before) continue;
    ++passes;
    float tilt = 0.0f;
    float factor = 1.0f;
    for (float t : before) {
      // Divides by -0.1 since this test keeps the default blend-in. With both kicks at their peak
      // the sums would be a tilt of 0.2 and a factor of 0.9 * 0.9 = 0.81.
      const float p = PowerSmooth(t < 0 ? t / -0.1f : t / 0.3f);
      tilt += 0.1f * (1 - p);
      factor *= p + 0.9f * (1 - p);
    }
    EXPECT_NEAR(tilt, Get<float>(two, "_nTilt"), 1e-6f) << frame;
    EXPECT_NEAR(factor, Get<float>(two, "_nFovFactor"), 1e-6f) << frame;
  }
  // Frames without a pass are skipped above, so this makes sure the comparison really took place
  // more than once.
  EXPECT_GT(passes, 1);
  EXPECT_GT(Get<float>(one, "_nTilt"), 0.0f);
  ValueCell cells[kMaxValueCells] = {};
  ASSERT_TRUE(Kit().Send(two, "command_get_fov_factor:number", cells));
  EXPECT_EQ(Get<float>(two, "_nFovFactor"), GetCellFloat(cells));
}

TEST_F(CameraModifiersTest, ShakeDecaysOnTheRealStepEvenWhilePaused) {
  Entity* shake = Modifier("CameraModifierSinusShake", "shake");
  EXPECT_FALSE(Get<bool>(shake, "m_tIsActive"));
  Kit().SendValues(shake, "command_activate_modifier(number,vector,number)", 0.25f, Vector(0.02f, 0, 0), 40.0f);
  EXPECT_TRUE(Get<bool>(shake, "m_tIsActive"));
  // 1/32 is exact in binary, so the clock can be compared with EXPECT_EQ and reaches 0.25 after
  // exactly eight passes.
  const float dt = 1.0f / 32.0f;
  std::vector<float> seen;
  float before = 0.0f;
  int pausedPasses = 0;
  for (int frame = 0; frame < 20; ++frame) {
    // Odd frames run with game time stopped. The shake's clock must still advance by the full dt
    // in them.
    m_kit->SetTimeMultiplier(frame % 2 ? 0.0f : 1.0f);
    m_kit->Step(dt);
    const ScriptList<SinusShakeStruct> list = Get<ScriptList<SinusShakeStruct>>(shake, "_SinusShakeStructList");
    if (list.Size() == 0) break;
    const float now = list[0].Get().nTime();
    if (now == before) continue;
    EXPECT_EQ(before + dt, now) << frame;  // one real step a pass
    if (frame % 2) ++pausedPasses;
    const float t = before;
    before = now;
    seen.push_back(t);
    // The amplitude falls linearly to 0 over the shake's 0.25 s while the sine runs at the time
    // factor of 40. At t = 1/32 that is 0.02 * 0.875 * sin(1.25) = 0.0166.
    EXPECT_NEAR(0.02f * (0.25f - t) / 0.25f * std::sin(40 * t), Get<Vector>(shake, "_vShake").x, 1e-6f) << t;
    EXPECT_EQ(0.0f, Get<Vector>(shake, "_vShake").y);
  }
  EXPECT_EQ(8u, seen.size());  // t = 0 ... 7/32; at 8/32 = 0.25 it is removed
  EXPECT_GE(pausedPasses, 3);
  m_kit->SetTimeMultiplier(1.0f);
  // One more step lets the state find its list empty, after which it goes inactive and the shake
  // is zero.
  m_kit->Step(dt);
  EXPECT_FALSE(Get<bool>(shake, "m_tIsActive"));
  EXPECT_EQ(Vector(0, 0, 0), Get<Vector>(shake, "_vShake"));
}

TEST_F(CameraModifiersTest, ShakeRotationIsTheProductWrittenOut) {
  Entity* shake = Modifier("CameraModifierSinusShake", "shake");
  const Quat identity = AskQuat(shake, "command_get_shake:quaternion");
  EXPECT_EQ(Quat(0, 0, 0, 1), identity);
  const float x = 0.3f, y = -0.2f, z = 0.5f;
  // Written straight into the property. No shake is pending and no step follows, so no pass
  // replaces it before the getter reads it.
  Set(shake, "_vShake", Vector(x, y, z));
  const Quat got = AskQuat(shake, "command_get_shake:quaternion");
  // qZ(-z) (x) qX(-x) (x) qY(-y), Hamilton products of (x, y, z, w).
  const float sz = std::sin(-z / 2), cz = std::cos(-z / 2), sx = std::sin(-x / 2), cx = std::cos(-x / 2);
  // Half angles, negated like those of z and x. The three angles differ in size and one in sign,
  // so a changed order of the factors or a lost sign would show up in the result.
  const float sy = std::sin(-y / 2), cy = std::cos(-y / 2);
  // a = qZ (x) qX = (cz sx, sz sx, sz cx, cz cx)
  const float ax = cz * sx, ay = sz * sx, az = sz * cx, aw = cz * cx;
  // a (x) qY, qY = (0, sy, 0, cy)
  const Quat expected(ax * cy - az * sy, aw * sy + ay * cy, az * cy + ax * sy, aw * cy - ay * sy);
  // Comparing component by component also fixes the overall sign: -q is the same rotation but
  // would fail.
  EXPECT_NEAR(expected.x, got.x, 1e-6f);
  EXPECT_NEAR(expected.y, got.y, 1e-6f);
  EXPECT_NEAR(expected.z, got.z, 1e-6f);
  EXPECT_NEAR(expected.w, got.w, 1e-6f);
  // The debug button adds its count of shakes of the debug size.
  Set(shake, "_iDebugCount", 3);
  Set(shake, "_nDebugTime", 1.0f);
  Set(shake, "_nDebugSize", 0.5f);
  Kit().Send(shake, "command_debug_add_shake_modifier");
  const ScriptList<SinusShakeStruct> list = Get<ScriptList<SinusShakeStruct>>(shake, "_SinusShakeStructList");
  ASSERT_EQ(3, list.Size());
  // Only the length of each direction is checked, against the debug size; the direction itself is
  // left open.
  for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(0.5f, std::sqrt(Vector(list[i].Get().vDirection()).LengthSquared()), 1e-5f);
}

TEST_F(CameraModifiersTest, HealthRollAndSmack) {
  Entity* health = Modifier("CameraModifierHealthEffect", "health");
  EXPECT_TRUE(Get<bool>(health, "m_tIsActive"));
  const char* const kEffect = "command_get_effect(number):quaternion";
  // Gets the angle back from the half angle in z and w. The absolute value drops the direction of
  // the roll, which is drawn at random and has its own test below.
  auto roll = [&](float h) {
    const Quat q = AskQuat(health, kEffect, h);
    return 2.0f * std::atan2(std::fabs(q.z), q.w);
  };
  // Pairs of health fraction and expected roll, (0.9 - h) / 0.9 below the threshold: 0.45 gives
  // 0.5 and 0.675 gives 0.25. From 0.9 upwards there is no roll.
  const float rolls[][2] = {{0.45f, 0.5f}, {0.9f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {0.675f, 0.25f}};
  for (const auto& r : rolls) {
    EXPECT_NEAR(r[1], roll(r[0]), 1e-5f) << r[0];
    // _nCurrentRoll is set by the request for the effect, so it is read only after roll() has been
    // called with this health.
    EXPECT_NEAR(r[1], Get<float>(health, "_nCurrentRoll"), 1e-5f) << r[0];
  }
  EXPECT_EQ(Quat(0, 0, 0, 1), AskQuat(health, kEffect, 0.95f));
  // A smack: strictly below the threshold, on the scene clock.
  Set(health, "_nMaxRoll", 1.57f);
  Set(health, "_nMaxSmackValue", 0.5f);
  Set(health, "_nSmackDuration", 1.0f);
  // Moves the scene clock off 0, so that the start time of an accepted smack can be told from 0
  // below.
  m_kit->Step(0.5f);
  // Exactly at the threshold, which does not count as below it: the start time must keep its
  // initial value.
  Kit().SendValues(health, "command_apply_smack(number)", 0.9f);
  EXPECT_EQ(-9999.0f, Get<float>(health, "_nSmackStartTime"));
  Kit().SendValues(health, "command_apply_smack(number)", 0.6f);
  const float start = Get<float>(health, "_nSmackStartTime");
  EXPECT_GT(start, 0.0f);
  const float healthRoll = (0.9f - 0.6f) / 0.9f;
  // A smack fills part of what the health roll leaves free up to 1. At its start that is 1/3 + 2/3
  // * 0.5 = 0.667.
  EXPECT_NEAR(healthRoll + (1 - healthRoll) * 0.5f, roll(0.6f), 1e-5f);
  m_kit->Step(0.5f);
  const float elapsed = 0.5f;
  // Halfway through the duration of 1 s the smack has faded to 1 - sin(pi / 4) = 0.293 of its
  // size, so the roll is 1/3 + 2/3 * 0.293 * 0.5 = 0.431.
  EXPECT_NEAR(healthRoll + (1 - healthRoll) * (1 - std::sin(3.1415927f * elapsed / 2)) * 0.5f, roll(0.6f), 1e-4f);
  // At health 0 the smack adds nothing to the health roll.
  Kit().SendValues(health, "command_apply_smack(number)", 0.0f);
  // The health roll is already 1 here, so the share left for the smack is 1 - 1 = 0.
  EXPECT_NEAR(1.0f, roll(0.0f), 1e-5f);
}

TEST_F(CameraModifiersTest, RollSignIsDrawnOnlyFromRest) {
  Entity* health = Modifier("CameraModifierHealthEffect", "health");
  const char* const kEffect = "command_get_effect(number):quaternion";
  std::set<float> signs;
  // Were both signs equally likely, 24 draws would all agree about once in 8 million runs.
  for (int round = 0; round < 24; ++round) {
    // The roll is at rest before this request, so this is the one that may draw a new sign.
    AskQuat(health, kEffect, 0.45f);
    const float sign = Get<float>(health, "_nSign");
    for (int again = 0; again < 4; ++again) {
      // Health runs from 0.3 to 0.6, all below the threshold. The roll changes but never returns
      // to rest, so the sign has to stay.
      const Quat q = AskQuat(health, kEffect, 0.3f + 0.1f * again);
      EXPECT_EQ(sign, Get<float>(health, "_nSign"));
      EXPECT_EQ(sign > 0, q.z < 0) << round;  // a = sign * roll, q.z = sin(-a / 2)
    }
    signs.insert(sign);
    // Full health brings the roll to 0; without it the sign of the first round would be kept and
    // the set below would hold a single value.
    AskQuat(health, kEffect, 1.0f);  // back to rest
  }
  EXPECT_EQ((std::set<float>{-1.0f, 1.0f}), signs);
}

}  // namespace
}  // namespace cameratest
