// CameraCharacterTransition (108): its registration against the tables, the
// blend step on the sender's own camera structs (yaw along the shorter arc
// and wrapped, the eased part with its done flag, the stick gate, the
// convolution of offsets and distance), its start and refresh, and the
// editor hook's single-choice flags and name.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/cameras/cameracharactertransition_qrx.h"
#include "game/common/enginemessages.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/cameras/camerafixture.h"
#include "tests/support/registrationcheck.h"

namespace cameratest {
namespace {

const float kTrPi = 3.14159265358979f;

ExpectedMember TrHandler(const char* name, std::vector<std::string> params) {
  return ExpectedMember{name, EXPECT_HANDLER, 3, std::move(params), 0, 0, 108};
}
ExpectedMember TrFunction(const char* name, std::vector<std::string> params) {
  return ExpectedMember{name, EXPECT_FUNCTION, 1, std::move(params), -1, 0, 108};
}

REGISTRATION_TABLE(108) {
  const char* const kGeneral = "|category=General settings";
  static std::vector<std::string> d;
  d = {std::string("control=slider|min=0.01|max=10.0|caption=TransitionDuration [seconds]") + kGeneral,
       std::string("control=truth|caption=AllowUserInputDuringTransitio") + kGeneral,
       std::string("control=autodropdown|items=CAMERA_CHARACTER_DB|caption=CharacterCamID") + kGeneral};
  const auto flag = [](const char* name, const char* descriptor) {
    return ExpectedProperty{name, "truth", "false", descriptor, 3};
  };
  const auto number = [](const char* name, const char* descriptor) {
    return ExpectedProperty{name, "number", "0.000000", descriptor, 3};
  };
  return {{"CameraCharacterTransition", 108, "Node", nullptr, false, false},
          {number("m_nTransitionDuration", d[0].c_str()),
           flag("m_tAllowUserInputDuringTransition", d[1].c_str()),
           {"m_iCharacterCamID", "integer", "0", d[2].c_str(), 3},
           flag("m_tpitch", "control=truth|caption=m_tPitch|category=Transition flags"),
           flag("m_tpitchworldspace", "control=truth|caption=m_tPitchWorldSpace|category=Transition flags"),
           flag("m_tyawcodehardwiredvalue", "control=truth|caption=m_tYawCodeHardWiredValue|category=Transition flags"),
           flag("m_tyawcombatavoidwall", "control=truth|caption=m_tYawCombatAvoidWall|category=Transition flags"),
           flag("m_tyawcombatonattack", "control=truth|caption=m_tYawCombatOnAttack|category=Transition flags"),
           flag("m_tyawcharacterrelative", "control=truth|caption=m_tYawCharacterRelative|category=Transition flags"),
           flag("m_tyawtwocharacterrelative", "control=truth|caption=m_tYawTwoCharacterRelative|category=Transition flags"),
           flag("m_tyawinsideobjectconehold", "control=truth|caption=m_tYawInsideObjectConeHold|category=Transition flags"),
           number("m_nyawinsideobjectconehold",
                  "control=slider|min=0|max=3.15|caption=YawInsideObjectConeHold [radians]|category=Transition vals"),
           number("m_npitchto", "control=slider|min=-3.15|max=3.15|caption=Pitch [radians]|category=Transition vals"),
           number("m_nyawto", nullptr),
           number("m_nyawcharacterrelativebase",
                  "control=slider|min=-3.15|max=3.15|caption=YawCharacterRel [radians]|category=Transition vals"),
           number("m_nyawtwocharacterrelativebase",
                  "control=slider|min=-3.15|max=3.15|caption=YawTwoCharacterRel [radians]|category=Transition vals"),
           flag("m_tUseConvolutionTransitionsSpartial",
                "control=truth|caption=UseConvolutionTransitionsSpartial|category=Transition type"),
           number("m_nElapsedTime", nullptr),
           flag("m_tTransitionDone", nullptr),
           flag("m_tUserInputDuringTransition", nullptr)},
          {{"_root", EXPECT_ROOT, 3,
            {"ntimepercentage:number", "tdopitch:truth", "tdoyaw:truth", "i:integer", "tallyawflagsenabled:truth",
             "tallpitchflagsenabled:truth"},
            -1, 0, 108},
           TrHandler("command_initialize_transition(entity)", {"eCamDataCollector:Entity"}),
           TrHandler("command_update_transition_values(entity)", {"eCamDataCollector:Entity"}),
           TrHandler("command_is_done", {"<return>:truth"}),
           TrHandler("command_update(number,CameraCharacterState,CameraCharacterState,truth)",
                     {"nDeltaTime:number", "CameraCharacterStateCurrent:CameraCharacterState",
                      "CameraCharacterStateTo:CameraCharacterState", "tStickActive:truth"}),
           TrFunction("UpdateValues", {"eCamDataCollector:Entity"}),
           TrFunction("DoConvolutionTransistion", {"nCurrent:number", "nPrefered:number", "m_nDeltaTime:number",
                                                   "nconvolution:number", "ret_ncurrent:number", "<return>:number"}),
           TrFunction("DoConvolutionTransistionClip",
                      {"nCurrent:number", "nPrefered:number", "m_nDeltaTime:number", "<return>:number"}),
           TrFunction("CalcTransValAngle", {"nFrom:number", "nTo:number", "nTimePercentage:number", "nsignedangle:number",
                                            "nactualto:number", "nhalfbell:number", "<return>:number"}),
           TrFunction("CalcTransValPos",
                      {"nFrom:number", "nTo:number", "nTimePercentage:number", "nhalfbell:number", "<return>:number"}),
           {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0,
            0x286b9e96u, 108}}};
}

// The easing and the angle arithmetic the blend is made of, in doubles.
double TrHalfBell(double t) {
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return (1 - std::cos(kTrPi * t)) * std::sin(kTrPi * t / 2) / 2;
}
double TrWrap(double a) { return a - 2 * kTrPi * std::floor((a + kTrPi) / (2 * kTrPi)); }
double TrPos(double from, double to, double t) { return (1 - TrHalfBell(t)) * from + TrHalfBell(t) * to; }
double TrAngle(double from, double to, double t) {
  const double d = from - to;
  const double nearest = from - (d - 2 * kTrPi * std::floor(d / (2 * kTrPi) + 0.5));
  return TrPos(from, nearest, t);
}

// The camera values a test starts from and blends toward.
struct TrValues {
  float offsetY, offsetX, fov, distance, pitch, yaw, pitchMax, pitchMin;
};
const TrValues kTrFrom = {1.0f, 0.0f, 50.0f, 2.0f, 0.1f, 3.0f, 0.8f, -0.6f};
const TrValues kTrTo = {1.5f, 0.5f, 70.0f, 4.0f, -0.2f, 1.0f, 1.2f, -0.2f};

class CameraTransitionTest : public CameraTest {
protected:
  void SetUp() override {
    CameraTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_transition = Make("CameraCharacterTransition", "transition");
    ASSERT_NE(nullptr, m_transition);
    // The structs once the kit has registered their type; gone before it closes.
    m_structs.reset(new Structs());
    Fill(Cur(), kTrFrom, 7);
    Fill(To(), kTrTo, 3);
    Set(m_transition, "m_nTransitionDuration", 1.0f);
  }
  static void Fill(CameraCharacterState s, const TrValues& v, int32_t priority) {
    s.iPriority() = priority;
    s.nLookAtOffsetY() = v.offsetY;
    s.nLookAtOffsetX() = v.offsetX;
    s.nVerticalFOV() = v.fov;
    s.nDistance() = v.distance;
    s.nPitch() = v.pitch;
    s.nYaw() = v.yaw;
    s.nPitchMax() = v.pitchMax;
    s.nPitchMin() = v.pitchMin;
  }
  // Starts the transition without a collector: the targets it already holds stay.
  void Start() { ASSERT_TRUE(Kit().SendValues(m_transition, "command_initialize_transition(entity)", EntityRef())); }
  void Step(float dt, bool stick = false) {
    ASSERT_TRUE(Kit().SendValues(m_transition, "command_update(number,CameraCharacterState,CameraCharacterState,truth)", dt,
                                 Cur(), To(), stick));
  }
  // What command_is_done answers, checked against the flag it reports.
  bool Done() {
    ValueCell cells[2] = {};
    EXPECT_TRUE(Kit().Send(m_transition, "command_is_done:truth", cells));
    const bool done = GetCellTruth(cells);
    EXPECT_EQ(Get<bool>(m_transition, "m_tTransitionDone"), done);
    return done;
  }
  CameraCharacterState Cur() { return m_structs->current.Get(); }
  CameraCharacterState To() { return m_structs->to.Get(); }

  void TearDown() override {
    m_structs.reset();
    CameraTest::TearDown();
  }

  Entity* m_transition = nullptr;
  // The sender's current and target camera values.
  struct Structs {
    ScriptFunctionLocal<CameraCharacterState> current;
    ScriptFunctionLocal<CameraCharacterState> to;
  };
  std::unique_ptr<Structs> m_structs;
};

TEST_F(CameraTransitionTest, RegistrationMatchesItsTables) { EXPECT_EQ(Lines(), CheckRegisteredModule(108)); }

// From 3.0 to -3.0 the yaw turns up through pi (about 0.283 rad), wrapping
// into [-pi, pi) on the way, and lands on -3.0.
TEST_F(CameraTransitionTest, YawTakesTheShorterArcThroughPiAndWraps) {
  Set(m_transition, "m_tyawcharacterrelative", true);
  Set(m_transition, "m_nyawto", -3.0f);
  Start();
  double expected = 3.0;
  double turned = 0.0;
  for (int k = 1; k <= 4; ++k) {
    const double before = expected;
    expected = TrWrap(TrAngle(expected, -3.0, 0.25 * k));
    turned += std::fabs(TrWrap(expected - before));
    Step(0.25f);
    const float yaw = Cur().nYaw();
    EXPECT_NEAR(expected, yaw, 1e-5) << k;
    EXPECT_GE(std::fabs(yaw), 3.0f - 1e-5f) << "never through 0, step " << k;
    EXPECT_GE(yaw, -kTrPi) << k;
    EXPECT_LT(yaw, kTrPi) << k;
  }
  EXPECT_NEAR(-3.0f, Cur().nYaw(), 1e-5f);
  EXPECT_NEAR(2 * kTrPi - 6.0, turned, 1e-4);
  EXPECT_NEAR(0.283, turned, 1e-3);
}

// Duration 1.0 in 0.25 s steps: each step eases from where the last one
// left off by HalfBell(0.25 k); done after the fourth, every eased value on
// its target; offsets and distance follow the eased form; the priority stays.
TEST_F(CameraTransitionTest, EasedStepsEndOnTargetWhenDone) {
  Set(m_transition, "m_tpitch", true);
  Set(m_transition, "m_npitchto", kTrTo.pitch);
  Set(m_transition, "m_tyawcombatonattack", true);
  Set(m_transition, "m_nyawto", kTrTo.yaw);
  Start();
  TrValues e = kTrFrom;
  for (int k = 1; k <= 4; ++k) {
    const double t = 0.25 * k;
    e = TrValues{float(TrPos(e.offsetY, kTrTo.offsetY, t)), float(TrPos(e.offsetX, kTrTo.offsetX, t)),
                 float(TrPos(e.fov, kTrTo.fov, t)),         float(TrPos(e.distance, kTrTo.distance, t)),
                 float(TrAngle(e.pitch, kTrTo.pitch, t)),   float(TrWrap(TrAngle(e.yaw, kTrTo.yaw, t))),
                 float(TrAngle(e.pitchMax, kTrTo.pitchMax, t)), float(TrAngle(e.pitchMin, kTrTo.pitchMin, t))};
    Step(0.25f);
    const std::string at = "step " + std::to_string(k);
    const CameraCharacterState c = Cur();
    EXPECT_NEAR(e.offsetY, c.nLookAtOffsetY(), 1e-5f) << at;
    EXPECT_NEAR(e.offsetX, c.nLookAtOffsetX(), 1e-5f) << at;
    EXPECT_NEAR(e.fov, c.nVerticalFOV(), 1e-4f) << at;
    EXPECT_NEAR(e.distance, c.nDistance(), 1e-5f) << at;
    EXPECT_NEAR(e.pitch, c.nPitch(), 1e-5f) << at;
    EXPECT_NEAR(e.yaw, c.nYaw(), 1e-5f) << at;
    EXPECT_NEAR(e.pitchMax, c.nPitchMax(), 1e-5f) << at;
    EXPECT_NEAR(e.pitchMin, c.nPitchMin(), 1e-5f) << at;
    EXPECT_EQ(7, c.iPriority()) << at;
    EXPECT_NEAR(0.25f * k, Get<float>(m_transition, "m_nElapsedTime"), 1e-6f) << at;
    EXPECT_EQ(k == 4, Done()) << at;
  }
  const CameraCharacterState c = Cur();
  const float got[] = {c.nLookAtOffsetY(), c.nLookAtOffsetX(), c.nVerticalFOV(), c.nDistance(),
                       c.nPitch(),         c.nYaw(),           c.nPitchMax(),    c.nPitchMin()};
  const float want[] = {kTrTo.offsetY, kTrTo.offsetX, kTrTo.fov, kTrTo.distance,
                        kTrTo.pitch,   kTrTo.yaw,     kTrTo.pitchMax, kTrTo.pitchMin};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(want[i], got[i]) << i;
  // Done: the time stops; offsets and distance keep landing on the targets
  // they are given, the other fields are left alone.
  CameraCharacterState to = To();
  to.nDistance() = 6.0f;
  to.nLookAtOffsetY() = 0.25f;
  to.nVerticalFOV() = 30.0f;
  Step(0.25f);
  EXPECT_FLOAT_EQ(1.0f, Get<float>(m_transition, "m_nElapsedTime"));
  EXPECT_FLOAT_EQ(6.0f, Cur().nDistance());
  EXPECT_FLOAT_EQ(0.25f, Cur().nLookAtOffsetY());
  EXPECT_FLOAT_EQ(kTrTo.fov, Cur().nVerticalFOV());
  // The sender's target struct is never written.
  EXPECT_FLOAT_EQ(6.0f, To().nDistance());
  EXPECT_EQ(3, To().iPriority());
}

// The camera stick in any frame of a transition that allows input leaves
// yaw and pitch to the player for the rest of it; the other values go on.
// Without that permission the stick changes nothing; a new start forgets it.
TEST_F(CameraTransitionTest, StickDuringAnInputAllowingTransitionFreezesYawAndPitchOnly) {
  for (bool allow : {true, false}) {
    const std::string at = allow ? "input allowed" : "input not allowed";
    Fill(Cur(), kTrFrom, 7);
    Set(m_transition, "m_tAllowUserInputDuringTransition", allow);
    Set(m_transition, "m_tpitchworldspace", true);
    Set(m_transition, "m_tyawcodehardwiredvalue", true);
    Set(m_transition, "m_nyawto", kTrTo.yaw);
    Set(m_transition, "m_npitchto", kTrTo.pitch);
    Start();
    EXPECT_FALSE(Get<bool>(m_transition, "m_tUserInputDuringTransition")) << at;
    Step(0.25f);
    const float yaw = Cur().nYaw(), pitch = Cur().nPitch(), fov = Cur().nVerticalFOV();
    EXPECT_NE(kTrFrom.yaw, yaw) << at;
    Step(0.25f, true);
    Step(0.25f);
    EXPECT_TRUE(Get<bool>(m_transition, "m_tUserInputDuringTransition")) << at << ": the flag stays";
    if (allow) {
      EXPECT_EQ(yaw, Cur().nYaw()) << at;
      EXPECT_EQ(pitch, Cur().nPitch()) << at;
    } else {
      EXPECT_NE(yaw, Cur().nYaw()) << at;
      EXPECT_NE(pitch, Cur().nPitch()) << at;
    }
    EXPECT_NE(fov, Cur().nVerticalFOV()) << at;
    Step(0.25f);
    EXPECT_FLOAT_EQ(kTrTo.fov, Cur().nVerticalFOV()) << at;
    EXPECT_FLOAT_EQ(kTrTo.distance, Cur().nDistance()) << at;
    EXPECT_FLOAT_EQ(kTrTo.pitchMax, Cur().nPitchMax()) << at;
    EXPECT_TRUE(Done()) << at;
    if (allow) {
      EXPECT_EQ(yaw, Cur().nYaw()) << at;
    }
  }
}

// With the convolution, offsets and distance move by dt/duration of the gap
// per step, land once within 0.001, and go on after the eased part is done;
// a step as long as the duration (or longer) lands on the target.
TEST_F(CameraTransitionTest, ConvolutionFollowsByTheFractionOfTheStep) {
  Set(m_transition, "m_tUseConvolutionTransitionsSpartial", true);
  Set(m_transition, "m_nTransitionDuration", 0.5f);
  Start();
  double distance = kTrFrom.distance, offsetX = kTrFrom.offsetX;
  bool snapped = false;
  for (int k = 1; k <= 40; ++k) {
    const std::string at = "step " + std::to_string(k);
    const bool landsNext = std::fabs(kTrTo.distance - distance) < 0.001;
    distance = landsNext ? kTrTo.distance : distance + 0.2 * (kTrTo.distance - distance);
    offsetX = std::fabs(kTrTo.offsetX - offsetX) < 0.001 ? kTrTo.offsetX : offsetX + 0.2 * (kTrTo.offsetX - offsetX);
    Step(0.1f);
    EXPECT_NEAR(distance, Cur().nDistance(), 1e-4) << at;
    EXPECT_NEAR(offsetX, Cur().nLookAtOffsetX(), 1e-4) << at;
    if (landsNext && !snapped) {
      snapped = true;
      EXPECT_EQ(kTrTo.distance, Cur().nDistance()) << at << ": exactly on target";
      EXPECT_TRUE(Done()) << at << ": well after the eased part";
    }
  }
  EXPECT_TRUE(snapped);
  // A step longer than the duration: on target, not beyond it.
  CameraCharacterState to = To();
  to.nDistance() = 1.0f;
  Step(2.0f);
  EXPECT_FLOAT_EQ(1.0f, Cur().nDistance());
}

// No yaw flag: the target yaw stays what it was and the yaw does not blend;
// no pitch flag: the pitch does not blend. The targets come from the
// collector only on start or refresh (none here: the values held stay).
TEST_F(CameraTransitionTest, WithoutFlagsYawAndPitchAreLeftAlone) {
  Set(m_transition, "m_nyawto", 2.5f);
  Set(m_transition, "m_npitchto", 0.7f);
  Start();
  for (int k = 0; k < 4; ++k) Step(0.25f);
  EXPECT_FLOAT_EQ(2.5f, Get<float>(m_transition, "m_nyawto"));
  EXPECT_FLOAT_EQ(kTrFrom.yaw, Cur().nYaw());
  EXPECT_FLOAT_EQ(kTrFrom.pitch, Cur().nPitch());
  EXPECT_FLOAT_EQ(kTrTo.fov, Cur().nVerticalFOV());
  EXPECT_TRUE(Done());
}

// A duration of 0 is done at the first step, every value on its target; a
// new start runs the time again; a refresh keeps it.
TEST_F(CameraTransitionTest, ZeroDurationEndsAtOnceAndStartsRestartTheClock) {
  Set(m_transition, "m_nTransitionDuration", 0.0f);
  Set(m_transition, "m_tyawcharacterrelative", true);
  Set(m_transition, "m_nyawto", kTrTo.yaw);
  Start();
  Step(0.25f);
  EXPECT_TRUE(Done());
  EXPECT_FLOAT_EQ(kTrTo.yaw, Cur().nYaw());
  EXPECT_FLOAT_EQ(kTrTo.fov, Cur().nVerticalFOV());
  EXPECT_FLOAT_EQ(kTrTo.distance, Cur().nDistance());
  EXPECT_FALSE(std::isnan(Cur().nPitchMin()));

  Set(m_transition, "m_nTransitionDuration", 1.0f);
  Step(0.5f, true);
  ASSERT_TRUE(Kit().SendValues(m_transition, "command_update_transition_values(entity)", EntityRef()));
  EXPECT_TRUE(Done()) << "a refresh keeps the timing";
  EXPECT_TRUE(Get<bool>(m_transition, "m_tUserInputDuringTransition"));
  Start();
  EXPECT_FALSE(Done());
  EXPECT_EQ(0.0f, Get<float>(m_transition, "m_nElapsedTime"));
  EXPECT_FALSE(Get<bool>(m_transition, "m_tUserInputDuringTransition"));
  Step(0.5f);
  EXPECT_FALSE(Done());
  EXPECT_FLOAT_EQ(0.5f, Get<float>(m_transition, "m_nElapsedTime"));
}

// The editor hook: ticking one yaw flag greys out the other five, ticking
// one pitch flag the other; each value slider follows its flag; the node is
// named after the state it leads into.
TEST_F(CameraTransitionTest, EditorHookMakesTheFlagsSingleChoicesAndNamesTheNode) {
  const char* const kYawFlags[] = {"m_tyawcodehardwiredvalue", "m_tyawcharacterrelative", "m_tyawtwocharacterrelative",
                                   "m_tyawinsideobjectconehold", "m_tyawcombatonattack", "m_tyawcombatavoidwall"};
  const char* const kOthers[] = {"m_tpitch", "m_tpitchworldspace", "m_npitchto", "m_nyawto", "m_nyawcharacterrelativebase",
                                 "m_nyawtwocharacterrelativebase", "m_nyawinsideobjectconehold", "m_nTransitionDuration"};
  // What is shown, as the names of the enabled entries, for a set of ticked flags.
  const auto shown = [&](const std::vector<const char*>& ticked) {
    for (const char* name : kYawFlags) Set(m_transition, name, false);
    Set(m_transition, "m_tpitch", false);
    Set(m_transition, "m_tpitchworldspace", false);
    for (const char* name : ticked) Set(m_transition, name, true);
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    std::vector<const char*> names(std::begin(kYawFlags), std::end(kYawFlags));
    names.insert(names.end(), std::begin(kOthers), std::end(kOthers));
    for (const char* name : names) {
      ScriptFunctionLocal<ScriptPropertyInstance> instance;
      instance.Get().propertyname() = ScriptText(name);
      // m_nyawto and the duration are left as they come.
      instance.Get().enabled() = std::string(name) == "m_nyawto";
      list.Get().PushBack(instance.Get());
    }
    Kit().SendValues(m_transition, "FilterExposedProperties(list(propertyinstance))", list.Get());
    std::string text;
    for (int i = 0; i < list.Get().Size(); ++i) {
      const ScriptPropertyInstance entry = list.Get()[i].Get();
      if (entry.enabled()) text += std::string(text.empty() ? "" : " ") + entry.propertyname().Get().CStr();
    }
    return text;
  };
  const std::string allYaw =
      "m_tyawcodehardwiredvalue m_tyawcharacterrelative m_tyawtwocharacterrelative m_tyawinsideobjectconehold "
      "m_tyawcombatonattack m_tyawcombatavoidwall";
  struct Case {
    std::vector<const char*> ticked;
    std::string shown;
  };
  const Case cases[] = {
      {{}, allYaw + " m_tpitch m_tpitchworldspace m_nyawto"},
      {{"m_tyawcharacterrelative"}, "m_tyawcharacterrelative m_tpitch m_tpitchworldspace m_nyawto m_nyawcharacterrelativebase"},
      {{"m_tyawtwocharacterrelative", "m_tpitch"},
       "m_tyawtwocharacterrelative m_tpitch m_npitchto m_nyawto m_nyawtwocharacterrelativebase"},
      {{"m_tyawinsideobjectconehold", "m_tpitchworldspace"},
       "m_tyawinsideobjectconehold m_tpitchworldspace m_nyawto m_nyawinsideobjectconehold"},
      {{"m_tyawcombatavoidwall", "m_tyawcodehardwiredvalue"},
       "m_tyawcodehardwiredvalue m_tyawcombatavoidwall m_tpitch m_tpitchworldspace m_nyawto"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, shown(c.ticked)) << c.shown;

  for (const auto& named : {std::make_pair(9, "CamTransition_WALK"), std::make_pair(16, "CamTransition_FORCE_BEHIND"),
                            std::make_pair(0, "CamTransition_DEFAULT")}) {
    Set(m_transition, "m_iCharacterCamID", named.first);
    shown({});
    EXPECT_EQ(std::string(named.second), NameOf(m_transition));
  }
}

}  // namespace
}  // namespace cameratest
