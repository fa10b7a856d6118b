// The rotators: FxRotateBase (29) and its model, mock-up box and sprite
// variants (378, 379, 377), and rotatePivotNode (283): continuous turns,
// swings with rests at the ends, new amplitudes per period, the backward
// stop, the product orders, texture and opacity cycling.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "libs/toolbox/randomnumbers.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/registrationcheck.h"

namespace {

const char* const kRotEnt = "Entity";

std::vector<ExpectedProperty> RotBaseProperties() {
  return {{"Dummy1", "truth", nullptr, "control=drawline|name=ROTATE VERTICAL:", 3},
          {"_tRotateYActive", "truth", "false", "control=truth|caption=Rotate active", 3},
          {"_tRotateYLocalSpace", "truth", "false", "control=truth|caption=Rotate Local Space", 3},
          {"_nRotateYSpeed", "number", "0.200000", "control=slider|min=-10.0|max=10.0|caption=Rotate Speed", 3},
          {"_nRotateYAngleOffset", "number", "0.000000", "control=slider|min= -3.0|max=3.0|caption=Angle Offset", 3},
          {"_nRotateYAngleMax", "number", "0.000000", "control=slider|min=0.0|max=4.0|caption=Angle Max", 3},
          {"_nRotateYAngleMaxVariation", "number", "0.000000",
           "control=slider|min=0.0|max=1.0|caption=Angle Max Variation", 3},
          {"_nRotateYAngleMaxPause", "number", "0.000000", "control=slider|min=0.0|max=10.0|caption=Angle Max Pause", 3},
          {"_iRotateaxis", "integer", "0", "control=dropdown|items=Y-axis:0,X-axis:1,Z-axis:2|caption=Rotate axis", 3},
          {"_tRotateYInitOk", "truth", "true", nullptr, 1},
          {"_nRotateYAngleMaxCurrent", "number", "0.000000", nullptr, 1},
          {"_nRotateYTimer", "number", "0.000000", nullptr, 1},
          {"_nRotateYPauseTimer", "number", "0.000000", nullptr, 1},
          {"_qRotateYStartOrient", "quaternion", nullptr, nullptr, 1}};
}
std::vector<ExpectedProperty> RotPlus(std::vector<ExpectedProperty> more) {
  std::vector<ExpectedProperty> all = RotBaseProperties();
  all.insert(all.end(), more.begin(), more.end());
  return all;
}
// The base's members, with the ones at the indices in own owned by ownModule.
std::vector<ExpectedMember> RotMembers(int ownModule, const std::vector<int>& own) {
  std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {}, -1, 0, 29},
      {"start", EXPECT_HANDLER, 3, {}, 0, 0, 29},
      {"StateActive", EXPECT_STATE, 3, {}, -1, 0, 29},
      {"CalcRotateY", EXPECT_FUNCTION, 3,
       {"RotNode:Entity", "was_rotateytimer:number", "selfnode_orient:quaternion", "rotateangle:number",
        "rotatequat:quaternion"},
       -1, 0, 29},
      {"Init", EXPECT_FUNCTION, 3, {"<return>:truth"}, -1, 0, 29}};
  for (int i : own) members[i].ownerModule = ownModule;
  return members;
}

REGISTRATION_TABLE(29) { return {{"FxRotateBase", 29, "PivotNode", nullptr, false, false}, RotBaseProperties(), RotMembers(29, {})}; }

REGISTRATION_TABLE(378) {
  return {{"FxRotateModel", 378, "Model", "FxRotateBase", false, false}, RotBaseProperties(), RotMembers(378, {4})};
}

REGISTRATION_TABLE(379) {
  std::vector<ExpectedMember> members = RotMembers(379, {0, 1, 2, 4});
  members.push_back({"GetNextTexture", EXPECT_FUNCTION, 3, {}, -1, 0, 379});
  return {{"FxRotateMockupbox", 379, "MockupBox", "FxRotateBase", false, false},
          RotPlus({{"Dummy2", "truth", nullptr, "control=drawline|name=CYCLE TEXTURES", 3},
                   {"_tCycleTextures", "truth", "false", "control=truth|caption=Cycle Textures", 3},
                   {"_nTextureStayTimer", "number", "0.000000", "control=slider|min=1.0|max=50.0|caption=Texture Stay Timer", 3},
                   {"_iTextureIndex", "integer", "0", nullptr, 3},
                   {"_eTextureList", "list(Entity)", nullptr, nullptr, 3},
                   {"_nStayTimer", "number", "0.000000", nullptr, 0}}),
          members};
}

REGISTRATION_TABLE(377) {
  std::vector<ExpectedMember> members = RotMembers(377, {2, 4});
  members.push_back({"CalcOpacity", EXPECT_FUNCTION, 3, {}, -1, 0, 377});
  return {{"FxRotateSprite", 377, "Sprite", "FxRotateBase", false, false},
          RotPlus({{"Dummy2", "truth", nullptr, "control=drawline|name=OPACITY", 3},
                   {"_tCycleOpacity", "truth", "false", "control=truth", 3},
                   {"_nMinOpacity", "number", "0.000000", "control=slider|min=0.0|max=1.0", 3},
                   {"_nMaxOpacity", "number", "0.000000", "control=slider|min=0.0|max=1.0", 3},
                   {"_nOpacityCycleTime", "number", "0.000000", "control=slider|min=1.0|max=50.0", 3},
                   {"_tOpacityRising", "truth", "true", nullptr, 3},
                   {"_nOpacity", "number", "0.000000", nullptr, 3}}),
          members};
}

REGISTRATION_TABLE(283) {
  return {{"rotatePivotNode", 283, "PivotNode", nullptr, false, false},
          {{"m_nRotateX", "number", "0.000000", "control=slider|min=-2.0|max=2.0|caption=RotateX[Hz]", 3},
           {"m_nRotateY", "number", "0.000000", "control=slider|min=-2.0|max=2.0|caption=RotateY[Hz]", 3},
           {"m_nRotateZ", "number", "0.000000", "control=slider|min=-2.0|max=2.0|caption=RotateZ[Hz]", 3},
           {"_nDegToRad", "number", nullptr, nullptr, 3},
           {"_nOriginalOrientation", "quaternion", nullptr, nullptr, 3}},
          {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 283},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 283},
           {"main", EXPECT_STATE, 1, {"ntimerx:number", "ntimery:number", "ntimerz:number", "q:quaternion"}, -1, 0, 283}}};
}

const float kRotPi = 3.14159265f;

// The rotation by angle about the unit axis (x, y, z) with sin(-angle/2)
// in the vector part, as the rotators build it.
Quat RotAbout(const Vector& axis, float angle) {
  const float s = std::sin(-angle * 0.5f);
  return Quat(axis.x * s, axis.y * s, axis.z * s, std::cos(-angle * 0.5f));
}
// Equal as rotations (q and -q are the same).
::testing::AssertionResult SameRotation(const Quat& expected, const Quat& actual, float tolerance = 2e-4f) {
  const float dot = std::fabs(expected.GetNormalized().Dot(actual.GetNormalized()));
  if (1.0f - dot <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected (" << expected.x << ", " << expected.y << ", " << expected.z << ", "
                                       << expected.w << ") got (" << actual.x << ", " << actual.y << ", " << actual.z
                                       << ", " << actual.w << ")";
}
// The swing angle about Y of an orientation without tilt.
float AngleAboutY(const Quat& q) { return -2.0f * std::atan2(q.y, q.w); }

class RotatorsTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseMockupBoxType();
    m_kit->UseEffectNodeTypes();
    ASSERT_TRUE(m_kit->Start());
  }
  void TearDown() override {
    m_physics.reset();
    m_kit.reset();
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  struct Setting {
    const char* name;
    float value;
  };
  // A rotator of script on base, active about axis, with the settings given; started.
  Entity* Rotator(const char* script, const char* base, int32_t axis, std::initializer_list<Setting> settings,
                  bool start = true) {
    Entity* e = m_kit->Make(script, script, base, m_kit->Scene());
    Kit().SetPropertyValue(e, "_tRotateYActive", true);
    Kit().SetPropertyValue(e, "_iRotateaxis", axis);
    for (const Setting& s : settings) Kit().SetPropertyValue(e, s.name, s.value);
    if (start) Kit().Send(e, "start");
    return e;
  }
  Quat Local(Entity* e) { return Kit().Property<Quat>(e, "localOrient"); }
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
};

// Speed 0.2 without a maximum turns at 0.2 pi rad/s about the chosen axis,
// for each axis; a phase past a full turn wraps.
TEST_F(RotatorsTest, AContinuousTurnRunsAtPiTimesTheSpeed) {
  const Vector axes[] = {Vector(0, 1, 0), Vector(1, 0, 0), Vector(0, 0, 1)};
  std::vector<Entity*> rotators;
  for (int32_t axis = 0; axis < 3; ++axis) rotators.push_back(Rotator("FxRotateBase", "PivotNode", axis, {}));
  for (int frame = 1; frame <= 120; ++frame) {
    m_kit->Step(0.1f);
    if (frame % 20 != 0) continue;
    const float angle = 0.2f * kRotPi * 0.1f * static_cast<float>(frame - 1);
    for (int32_t axis = 0; axis < 3; ++axis) {
      EXPECT_TRUE(SameRotation(RotAbout(axes[axis], angle), Local(rotators[axis]))) << "axis " << axis << " frame " << frame;
    }
  }
  EXPECT_LT(Kit().Property<float>(rotators[0], "_nRotateYTimer"), 2.0f * kRotPi) << "the phase wraps after a turn";
}

// The tilt about X combines with the turn: R x O in local space, else
// O x R, with non-trivial angles (the two orders differ); an axis beyond
// 2 leaves only the tilt.
TEST_F(RotatorsTest, TheTiltCombinesInTheOrderOfTheSpace) {
  Entity* world = Rotator("FxRotateBase", "PivotNode", 2, {{"_nRotateYAngleOffset", 0.7f}, {"_nRotateYSpeed", 1.0f}});
  Entity* local = Rotator("FxRotateBase", "PivotNode", 2, {{"_nRotateYAngleOffset", 0.7f}, {"_nRotateYSpeed", 1.0f}});
  Kit().SetPropertyValue(local, "_tRotateYLocalSpace", true);
  Entity* none = Rotator("FxRotateBase", "PivotNode", 3, {{"_nRotateYAngleOffset", 0.7f}});
  for (int frame = 0; frame < 5; ++frame) m_kit->Step(0.1f);
  const float angle = kRotPi * 0.4f;
  const Quat r = RotAbout(Vector(0, 0, 1), angle);
  const Quat o = RotAbout(Vector(1, 0, 0), 0.7f);
  EXPECT_TRUE(SameRotation(o * r, Local(world)));
  EXPECT_TRUE(SameRotation(r * o, Local(local)));
  EXPECT_FALSE(SameRotation(r * o, o * r)) << "the orders must differ for the test to tell them apart";
  EXPECT_TRUE(SameRotation(o, Local(none)));
  EXPECT_NEAR(1.0f, Local(world).LengthSquared(), 1e-5f);
}

// Maximum 1 at speed 1 swings between +1 and -1 rad in 2 s; with a pause
// of 0.5 s it rests at each extreme, so a period takes 3 s.
TEST_F(RotatorsTest, ASwingRestsAtItsExtremes) {
  Entity* swing = Rotator("FxRotateBase", "PivotNode", 0, {{"_nRotateYSpeed", 1.0f}, {"_nRotateYAngleMax", 1.0f}});
  Entity* rests = Rotator("FxRotateBase", "PivotNode", 0,
                          {{"_nRotateYSpeed", 1.0f}, {"_nRotateYAngleMax", 1.0f}, {"_nRotateYAngleMaxPause", 0.5f}});
  EXPECT_EQ(1.0f, Kit().Property<float>(swing, "_nRotateYAngleMaxCurrent")) << "drawn at start without variation";
  float low = 0.0f;
  float high = 0.0f;
  int atTop = 0;
  int atBottom = 0;
  for (int frame = 1; frame <= 60; ++frame) {
    m_kit->Step(0.05f);
    const float a = AngleAboutY(Local(swing));
    const float t = 0.05f * static_cast<float>(frame - 1);
    EXPECT_NEAR(std::sin(kRotPi * t), a, 2e-3f) << t;
    low = std::min(low, a);
    high = std::max(high, a);
    const float b = AngleAboutY(Local(rests));
    if (b > 0.99f) ++atTop;
    if (b < -0.99f) ++atBottom;
  }
  EXPECT_NEAR(1.0f, high, 1e-3f);
  EXPECT_NEAR(-1.0f, low, 1e-3f);
  // 0.5 s of rest is 10 frames, plus the few frames a plain swing spends
  // that near the top.
  EXPECT_GE(atTop, 11);
  EXPECT_LE(atTop, 14);
  EXPECT_GE(atBottom, 11);
  EXPECT_LE(atBottom, 14);
  EXPECT_NEAR(std::sin(kRotPi * 2.95f), AngleAboutY(Local(swing)), 2e-3f);
}

// A variant does not draw its amplitude at start: with maximum 0 and a
// variation it turns continuously for one turn, then swings within the
// drawn amplitude; the draw goes through the seeded generator.
TEST_F(RotatorsTest, AVariationSwingsAfterTheFirstTurn) {
  Entity* model = Rotator("FxRotateModel", "Model", 0, {{"_nRotateYSpeed", 1.0f}, {"_nRotateYAngleMaxVariation", 0.5f}});
  for (int frame = 1; frame <= 30; ++frame) m_kit->Step(0.05f);
  EXPECT_TRUE(SameRotation(RotAbout(Vector(0, 1, 0), 1.45f * kRotPi), Local(model))) << "continuous during the first turn";
  EXPECT_EQ(0.0f, Kit().Property<float>(model, "_nRotateYAngleMaxCurrent"));
  m_kit->Step(0.2f);
  m_kit->Step(0.2f);
  // The wrap draws from the builtin generator: its next number, seeded.
  GetBuiltinModule()->ReseedRandom(11);
  const float r = GetBuiltinModule()->GetRandom().RandomNumber();
  m_kit->Seed(11);
  m_kit->Step(0.2f);
  const float amplitude = Kit().Property<float>(model, "_nRotateYAngleMaxCurrent");
  EXPECT_FLOAT_EQ(0.5f * r, amplitude);
  ASSERT_GT(amplitude, 0.0f);
  EXPECT_NEAR(std::sin(0.05f * kRotPi) * amplitude, AngleAboutY(Local(model)), 1e-4f) << "swinging from the wrap on";
  for (int frame = 0; frame < 30; ++frame) {
    m_kit->Step(0.05f);
    EXPECT_LE(std::fabs(AngleAboutY(Local(model))), amplitude + 1e-4f) << frame;
  }
}

// Turning backwards with a pause set stops after one full backward turn
// and stays where it stopped; without a pause it goes on.
TEST_F(RotatorsTest, ABackwardTurnWithAPauseStopsAfterOneTurn) {
  Entity* stops = Rotator("FxRotateBase", "PivotNode", 0, {{"_nRotateYSpeed", -1.0f}, {"_nRotateYAngleMaxPause", 0.5f}});
  Entity* goes = Rotator("FxRotateBase", "PivotNode", 0, {{"_nRotateYSpeed", -1.0f}});
  for (int frame = 1; frame <= 40; ++frame) m_kit->Step(0.05f);
  EXPECT_TRUE(Kit().Property<bool>(stops, "_tRotateYActive")) << "1.95 s: not a full turn yet";
  m_kit->Step(0.1f);
  EXPECT_FALSE(Kit().Property<bool>(stops, "_tRotateYActive"));
  const Quat stopped = Local(stops);
  const Quat moving = Local(goes);
  for (int frame = 0; frame < 10; ++frame) m_kit->Step(0.05f);
  EXPECT_EQ(stopped, Local(stops));
  EXPECT_FALSE(SameRotation(moving, Local(goes)));
  EXPECT_TRUE(Kit().Property<bool>(goes, "_tRotateYActive"));
}

// A runaway speed cannot hang the frame: the phase folds at once.
TEST_F(RotatorsTest, ARunawaySpeedFoldsThePhase) {
  Entity* e = Rotator("FxRotateBase", "PivotNode", 0, {{"_nRotateYSpeed", 1e30f}});
  m_kit->Step(0.1f);
  const float phase = Kit().Property<float>(e, "_nRotateYTimer");
  EXPECT_LE(std::fabs(phase), 2.0f * kRotPi + 1e-3f);
  EXPECT_NEAR(1.0f, Local(e).LengthSquared(), 1e-4f);
}

// The sprite runs its opacity between the limits at 1/T per second; a
// cycle time of 0 flips between them every frame.
TEST_F(RotatorsTest, ASpriteCyclesItsOpacity) {
  Entity* sprite = Rotator("FxRotateSprite", "Sprite", 0,
                           {{"_nMinOpacity", 0.2f}, {"_nMaxOpacity", 0.6f}, {"_nOpacityCycleTime", 2.0f}}, false);
  Kit().SetPropertyValue(sprite, "_tCycleOpacity", true);
  Kit().SetPropertyValue(sprite, "opacity", 1.0f);
  Kit().Send(sprite, "start");
  std::vector<float> seen;
  for (int frame = 0; frame < 40; ++frame) {
    m_kit->Step(0.1f);
    seen.push_back(Kit().Property<float>(sprite, "opacity"));
  }
  // Up by 0.05 a frame to 0.6, then down to 0.2 in eight frames, up again.
  size_t top = seen.size();
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_GE(seen[i], -1e-5f) << i;
    EXPECT_LE(seen[i], 0.6f + 1e-5f) << i;
    if (i > 0) {
      EXPECT_NEAR(0.05f, std::fabs(seen[i] - seen[i - 1]), 1e-4f) << i;
    }
    if (top == seen.size() && seen[i] > 0.6f - 1e-4f) top = i;
  }
  ASSERT_LT(top + 9, seen.size());
  EXPECT_NEAR(0.2f, seen[top + 8], 1e-4f);
  EXPECT_NEAR(0.25f, seen[top + 9], 1e-4f) << "rising again";

  Entity* flip = Rotator("FxRotateSprite", "Sprite", 0, {{"_nMinOpacity", 0.25f}, {"_nMaxOpacity", 0.75f}}, false);
  Kit().SetPropertyValue(flip, "_tCycleOpacity", true);
  Kit().Send(flip, "start");
  std::vector<float> flips;
  for (int frame = 0; frame < 4; ++frame) {
    m_kit->Step(0.1f);
    flips.push_back(Kit().Property<float>(flip, "opacity"));
  }
  EXPECT_EQ((std::vector<float>{0.75f, 0.25f, 0.75f, 0.25f}), flips);
}

// The box shows its children's textures in turn, each for the stay time;
// cycling without children leaves the box as it was, not even turning.
TEST_F(RotatorsTest, AMockupBoxCyclesItsChildrensTextures) {
  m_physics.reset(new PhysicsScene(*m_kit));
  const char* const paths[] = {"/textures/rota.tex", "/textures/rotb.tex", "/textures/rotc.tex"};
  for (const char* path : paths) ASSERT_NE(nullptr, m_physics->Assets().MakeAsset(Texture::s_type, path));
  Entity* box = Rotator("FxRotateMockupbox", "MockupBox", 0, {{"_nTextureStayTimer", 0.25f}}, false);
  m_physics->Keep(box);
  Kit().SetPropertyValue(box, "_tCycleTextures", true);
  std::vector<std::string> names;
  for (const char* path : paths) {
    MockupBox* child = static_cast<MockupBox*>(m_kit->MakeNode("MockupBox", path + 10, static_cast<Node*>(box)));
    m_physics->Keep(child);
    child->SetTexture(path);
    names.push_back(child->GetTexture());
    ASSERT_FALSE(names.back().empty());
  }
  Kit().Send(box, "start");
  EXPECT_TRUE(Kit().Property<bool>(box, "_tRotateYInitOk"));
  std::vector<std::string> shown;
  for (int frame = 0; frame < 20; ++frame) {
    m_kit->Step(0.1f);
    const std::string now = Kit().Property<ScriptText>(box, "texture").CStr();
    if (shown.empty() || shown.back() != now) shown.push_back(now);
  }
  // Each texture stays four frames: 0.25 s counted down, then a change.
  EXPECT_EQ((std::vector<std::string>{"", names[0], names[1], names[2], names[0]}), shown);
  EXPECT_FALSE(SameRotation(Quat(), Local(box))) << "it turns meanwhile";

  Entity* bare = Rotator("FxRotateMockupbox", "MockupBox", 0, {}, false);
  m_physics->Keep(bare);
  Kit().SetPropertyValue(bare, "_tCycleTextures", true);
  const Quat tilted = RotAbout(Vector(1, 0, 0), 0.3f);
  Kit().SetPropertyValue(bare, "localOrient", tilted);
  Kit().Send(bare, "start");
  for (int frame = 0; frame < 5; ++frame) m_kit->Step(0.1f);
  EXPECT_FALSE(Kit().Property<bool>(bare, "_tRotateYInitOk"));
  EXPECT_TRUE(SameRotation(tilted, Local(bare)));
  EXPECT_EQ(0.0f, Kit().Property<float>(bare, "_nRotateYTimer"));
}

// rotatePivotNode: 0.5 turns per second about Y is one turn in 2 s, on the
// left of the start orientation; rates of 0 keep their axes.
TEST_F(RotatorsTest, APivotSpinsFromItsStartOrientation) {
  Entity* pivot = m_kit->Make("rotatePivotNode", "spin", "PivotNode", m_kit->Scene());
  const Quat start = RotAbout(Vector(1, 0, 0), 0.4f);
  Kit().SetPropertyValue(pivot, "worldOrient", start);
  Kit().SetPropertyValue(pivot, "m_nRotateY", 0.5f);
  Entity* both = m_kit->Make("rotatePivotNode", "both", "PivotNode", m_kit->Scene());
  Kit().SetPropertyValue(both, "m_nRotateX", 0.25f);
  Kit().SetPropertyValue(both, "m_nRotateZ", -0.5f);
  Kit().Send(pivot, "initialize_local");
  Kit().Send(both, "initialize_local");
  EXPECT_FLOAT_EQ(57.2958f, Kit().Property<float>(pivot, "_nDegToRad"));
  for (int frame = 1; frame <= 40; ++frame) {
    m_kit->Step(0.05f);
    // The first pass shows the start orientation.
    const float t = 0.05f * static_cast<float>(frame > 1 ? frame - 2 : 0);
    EXPECT_TRUE(SameRotation(RotAbout(Vector(0, 1, 0), t * kRotPi) * start, Kit().Property<Quat>(pivot, "worldOrient")))
        << t;
    const Quat expected = RotAbout(Vector(0, 0, 1), -t * kRotPi) * RotAbout(Vector(1, 0, 0), t * 0.5f * kRotPi);
    EXPECT_TRUE(SameRotation(expected, Kit().Property<Quat>(both, "worldOrient"))) << t;
  }
  EXPECT_EQ(0.0f, Kit().Property<float>(pivot, "_nDegToRad") - 57.2958f);
}

}  // namespace
