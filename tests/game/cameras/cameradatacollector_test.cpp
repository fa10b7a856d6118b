// CameraDataCollector (106): its registration against the tables, its load
// under the state manager and the character camera, and every yaw it
// answers, from a written character (a CharacterRoot standing in for
// itself), its body (a CharacterPhysics), pivot-node targets, the written
// character camera's pose and last hit normal, and the camera yaw of the
// written state manager's current camera state; without their inputs the
// queries answer that camera yaw.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/cameras/charactercamerafixture.h"
#include "tests/support/registrationcheck.h"

namespace cameratest {
namespace {

const float kCoPi = 3.14159265358979f;
const int kAngleNormalEnemyDirMember = 11;

ExpectedMember CoHandler(const char* name, std::vector<std::string> params) {
  return ExpectedMember{name, EXPECT_HANDLER, 3, std::move(params), 0, 0, 106};
}

REGISTRATION_TABLE(106) {
  return {{"CameraDataCollector", 106, "Node", nullptr, false, false},
          {{"m_nCustomWorldYaw", "number", nullptr, nullptr, 3},
           {"m_nCustomWorldPitch", "number", nullptr, nullptr, 3},
           {"_eStateManager", "Entity", nullptr, nullptr, 3},
           {"_eCharacterRoot", "Entity", nullptr, nullptr, 3},
           {"_eCharacterCamera", "Entity", nullptr, nullptr, 3}},
          {{"_root", EXPECT_ROOT, 3,
            {"vnewdir:vector", "vnewdir:vector", "vnewdir:vector", "vright:vector", "_eestimatednewcamerapos:vector",
             "_eestimatedvectoenemy:vector", "ncharacterheading:number", "ncameraheadingyaw:number",
             "ndiffheading:number", "m_nyawto:number", "ncameraheadingyaw:number", "qinteractorient:quaternion",
             "vconedir:vector", "ntargetheadingdir:number", "ndiffheading:number", "m_nyawto:number",
             "vcharacterworldpos:vector", "venemyworldpos:vector", "ncameraheadingyaw:number", "vdir:vector",
             "ntargetheadingcharrel:number", "ndiffheading:number", "m_nyawto:number"},
            -1, 0, 106},
           CoHandler("initialize_external", {}),
           CoHandler("command_set_character_root(entity)", {"eCharacterRoot:Entity"}),
           CoHandler("command_set_target_yaw(entity)", {"eTarget:Entity"}),
           CoHandler("command_get_custom_world_yaw", {"<return>:number"}),
           CoHandler("command_get_custom_world_pitch", {"<return>:number"}),
           CoHandler("command_get_combat_on_attack_yaw", {"<return>:number"}),
           CoHandler("command_get_combat_avoid_wall_yaw", {"<return>:number"}),
           CoHandler("command_get_yaw_for_character_relative(number)", {"nYawCharacterRelativeBase:number", "<return>:number"}),
           CoHandler("command_yaw_for_move_inside_cone", {"<return>:number"}),
           CoHandler("command_yaw_for_attack_and_character_relative(number)",
                     {"nYawTwoCharacterRelativeBase:number", "<return>:number"}),
           {"AngleNormalEnemyDir", EXPECT_FUNCTION, 1,
            {"vChar:vector", "vEnemy:vector", "vNormal:vector", "vnorm:vector", "vdirchartoenemy:vector", "<return>:number"},
            -1, 0, 106}}};
}

// MathLib.ToHeading: acos of the normalised z of the x/z projection,
// negated for x < 0; pi/2 for no projection.
float CoHeading(const Vector& v) {
  const float length = std::sqrt(v.x * v.x + v.z * v.z);
  if (length == 0.0f) return kCoPi / 2;
  const float a = std::acos(v.z / length);
  return v.x < 0.0f ? -a : a;
}

class CameraDataCollectorTest : public CharacterCameraTest {
protected:
  void SetUp() override {
    CharacterCameraTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_root = Make("CharacterRoot", "root", "PivotNode");
    ASSERT_NE(nullptr, m_root);
    Place(m_root, Vector(0.0f, 0.0f, 0.0f));
    Kit().Send(m_collector, "initialize_external");
    Kit().SendValues(m_collector, "command_set_character_root(entity)", EntityRef(m_root));
    Cs().nYaw() = kCameraYaw;
  }
  void Place(Entity* e, const Vector& at) { Set(e, "worldPos", at); }
  Entity* Pivot(const char* name, const Vector& at) {
    Entity* pivot = m_kit->MakeNode("PivotNode", name);
    Place(pivot, at);
    return pivot;
  }
  void CameraAt(const Vector& at) { Get<CameraData>(m_camera, "_sCameraData").vWorldPos() = at; }
  // A yaw query's answer (with its one argument when it takes one).
  float Yaw(const char* signature, float argument = 0.0f) {
    ValueCell cells[4] = {};
    SetCellFloat(cells + 1, argument);
    EXPECT_TRUE(Kit().Send(m_collector, signature, cells)) << signature;
    return GetCellFloat(cells);
  }
  float CustomYaw(Entity* target) {
    Kit().SendValues(m_collector, "command_set_target_yaw(entity)", EntityRef(target));
    const float yaw = Yaw("command_get_custom_world_yaw:number");
    EXPECT_EQ(Get<float>(m_collector, "m_nCustomWorldYaw"), yaw);
    return yaw;
  }

  static constexpr float kCameraYaw = 1.25f;
  Entity* m_root = nullptr;
};

TEST_F(CameraDataCollectorTest, RegistrationMatchesItsTables) { EXPECT_EQ(Lines(), CheckRegisteredModule(106)); }

// initialize_external: the parent is its state manager, which keeps it as
// its collector, and the parent's parent its character camera; the
// character comes and goes by message.
TEST_F(CameraDataCollectorTest, LoadsUnderTheStateManagerAndTheCamera) {
  EXPECT_EQ(m_stateManager, Ref(m_collector, "_eStateManager"));
  EXPECT_EQ(m_camera, Ref(m_collector, "_eCharacterCamera"));
  Set(m_stateManager, "m_eCamDataCollector", static_cast<Entity*>(nullptr));
  Kit().Send(m_collector, "initialize_external");
  EXPECT_EQ(m_collector, Ref(m_stateManager, "m_eCamDataCollector"));
  EXPECT_EQ(m_root, Ref(m_collector, "_eCharacterRoot"));
  Kit().SendValues(m_collector, "command_set_character_root(entity)", EntityRef());
  EXPECT_EQ(nullptr, Ref(m_collector, "_eCharacterRoot"));
}

// h - base for any camera yaw; without a character, the camera yaw.
TEST_F(CameraDataCollectorTest, CharacterRelativeYawIsTheMoveHeadingLessTheBase) {
  Set(m_root, "m_nMoveHeading", 1.0f);
  for (float camera : {-3.0f, 0.0f, 1.2f, 3.1f}) {
    Cs().nYaw() = camera;
    for (float base : {0.0f, 0.5f, -2.0f}) {
      EXPECT_NEAR(1.0f - base, Yaw("command_get_yaw_for_character_relative(number):number", base), 1e-5f)
          << camera << " " << base;
    }
  }
  Kit().SendValues(m_collector, "command_set_character_root(entity)", EntityRef());
  EXPECT_FLOAT_EQ(3.1f, Yaw("command_get_yaw_for_character_relative(number):number", 0.5f));
}

// From the character's centre toward its attack target's, less the base;
// without an attack target, the camera yaw.
TEST_F(CameraDataCollectorTest, AttackRelativeYawIsTheHeadingToTheAttackTargetLessTheBase) {
  Place(m_root, Vector(1.0f, 0.0f, 1.0f));
  Entity* enemy = Make("CharacterRoot", "enemy", "PivotNode");
  Place(enemy, Vector(-1.0f, 2.0f, 3.0f));
  Set(m_root, "m_eAttackTarget", enemy);
  const char* const kQuery = "command_yaw_for_attack_and_character_relative(number):number";
  EXPECT_NEAR(-kCoPi / 4, Yaw(kQuery, 0.0f), 1e-5f);
  EXPECT_NEAR(-kCoPi / 4 - 0.3f, Yaw(kQuery, 0.3f), 1e-5f);
  Set(m_root, "m_eAttackTarget", static_cast<Entity*>(nullptr));
  EXPECT_FLOAT_EQ(kCameraYaw, Yaw(kQuery, 0.3f));
}

// The object's forward axis: (0, 0, -1) turned by the body's interaction
// orientation (normalised as four numbers), reversed; a body without an
// orientation, or no body, gives the camera yaw.
TEST_F(CameraDataCollectorTest, InsideConeYawIsTheInteractionObjectsForwardAxis) {
  Entity* body = Make("CharacterPhysics", "body", "CollisionCapsuleNode");
  ASSERT_NE(nullptr, body);
  Set(m_root, "m_eCharacterPhysics", body);
  const char* const kQuery = "command_yaw_for_move_inside_cone:number";
  EXPECT_FLOAT_EQ(kCameraYaw, Yaw(kQuery)) << "the body's orientation starts as zero";
  for (float angle : {0.0f, 0.7f, -2.0f, 3.0f}) {
    const Quat unit(0.0f, std::sin(angle / 2), 0.0f, std::cos(angle / 2));
    Set(body, "m_qAbsInteractOrient", unit * 3.0f);
    const Vector forward = unit.Rotate(Vector(0.0f, 0.0f, -1.0f)) * -1.0f;
    EXPECT_NEAR(CoHeading(forward), Yaw(kQuery), 1e-5f) << angle;
    EXPECT_NEAR(std::fabs(angle), std::fabs(Yaw(kQuery)), 1e-5f) << angle;
  }
  Set(m_root, "m_eCharacterPhysics", static_cast<Entity*>(nullptr));
  EXPECT_FLOAT_EQ(kCameraYaw, Yaw(kQuery));
}

// Toward the target from where the camera stands; 0 without a target, the
// camera yaw for a target that has no place; kept until the next call.
TEST_F(CameraDataCollectorTest, CustomWorldYawPointsFromTheCameraAtTheTarget) {
  CameraAt(Vector(2.0f, 1.0f, 2.0f));
  EXPECT_NEAR(3 * kCoPi / 4, CustomYaw(Pivot("target", Vector(3.0f, 4.0f, 1.0f))), 1e-5f);
  EXPECT_NEAR(kCoPi / 2, CustomYaw(Pivot("above", Vector(2.0f, 5.0f, 2.0f))), 1e-5f) << "no projection";
  EXPECT_EQ(0.0f, CustomYaw(nullptr));
  EXPECT_FLOAT_EQ(kCameraYaw, CustomYaw(m_kit->MakeNode("Node", "no place")));
  Set(m_collector, "m_nCustomWorldPitch", -0.4f);
  EXPECT_FLOAT_EQ(-0.4f, Yaw("command_get_custom_world_pitch:number"));
  EXPECT_FLOAT_EQ(kCameraYaw, Yaw("command_get_custom_world_yaw:number"));
}

// From the camera toward the character's camera target (#21), or toward the
// character when it holds none.
TEST_F(CameraDataCollectorTest, OnAttackYawLooksFromTheCameraAtTheCameraTargetOrTheCharacter) {
  CameraAt(Vector(0.0f, 2.0f, -4.0f));
  Place(m_root, Vector(-4.0f, 0.0f, -4.0f));
  const char* const kQuery = "command_get_combat_on_attack_yaw:number";
  EXPECT_NEAR(-kCoPi / 2, Yaw(kQuery), 1e-5f) << "toward the character";
  Set(m_root, "m_eTargetLockEntity", Pivot("target", Vector(3.0f, 0.0f, -1.0f)));
  EXPECT_NEAR(kCoPi / 4, Yaw(kQuery), 1e-5f) << "toward the camera target";
  Kit().SendValues(m_collector, "command_set_character_root(entity)", EntityRef());
  EXPECT_FLOAT_EQ(kCameraYaw, Yaw(kQuery));
}

// Beside the character-to-target line, on the side the wall's normal points
// to: looking back across the character while that line runs within pi/4 of
// the normal, else aiming at the target from the estimated camera place
// (the current state's distance out to the side, its look-at offset along).
TEST_F(CameraDataCollectorTest, AvoidWallYawStandsOnTheOpenSide) {
  Place(m_root, Vector(0.0f, 0.0f, 0.0f));
  Set(m_root, "m_eTargetLockEntity", Pivot("target", Vector(0.0f, 1.5f, 3.0f)));
  Cs().nDistance() = 3.0f;
  Cs().nLookAtOffsetX() = 0.5f;
  struct Case {
    Vector normal;
    float yaw;
  };
  const Case cases[] = {
      {Vector(0.2f, 0.0f, 1.0f), -kCoPi / 2},
      {Vector(-0.2f, 0.3f, 1.0f), kCoPi / 2},
      // Beyond pi/4: from (3, 0, 0.5) or (-3, 0, -0.5) at the target.
      {Vector(0.3f, 0.0f, -1.0f), -std::acos(2.5f / std::sqrt(15.25f))},
      {Vector(-0.3f, 0.0f, -1.0f), std::acos(3.5f / std::sqrt(21.25f))},
      // No hit yet: no side to prefer, the estimated place on the right.
      {Vector(0.0f, 0.0f, 0.0f), -std::acos(2.5f / std::sqrt(15.25f))},
  };
  for (const Case& c : cases) {
    Set(m_camera, "_vLastHitNormal", c.normal);
    EXPECT_NEAR(c.yaw, Yaw("command_get_combat_avoid_wall_yaw:number"), 1e-5f)
        << c.normal.x << "," << c.normal.y << "," << c.normal.z;
  }
  Set(m_root, "m_eTargetLockEntity", static_cast<Entity*>(nullptr));
  EXPECT_FLOAT_EQ(kCameraYaw, Yaw("command_get_combat_avoid_wall_yaw:number")) << "no camera target";
}

// The angle of the flattened normal and the flattened character-to-enemy
// direction: heights ignored, pi/2 for an enemy straight above.
TEST_F(CameraDataCollectorTest, AngleNormalEnemyDirIgnoresHeight) {
  struct Case {
    Vector character, enemy, normal;
    float angle;
  };
  const Case cases[] = {
      {Vector(0, 0, 0), Vector(0, 3, 0), Vector(0, 0, 1), kCoPi / 2},
      {Vector(1, 0, 1), Vector(1, 0, 4), Vector(0, 5, 2), 0.0f},
      {Vector(1, 2, 1), Vector(1, -3, 4), Vector(0, 0, -1), kCoPi},
      {Vector(0, 0, 0), Vector(2, 0, 2), Vector(0, 0, 3), kCoPi / 4},
      {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), kCoPi / 2},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.angle, CallScriptMember<float>(m_collector, kAngleNormalEnemyDirMember, c.character, c.enemy, c.normal), 1e-5f);
  }
}

// A transition takes its yaw target from the first of its yaw flags that
// is set, in the order character-relative, attack-relative, inside the
// cone, custom world yaw, on attack, avoid wall, each asked of the
// collector when the transition starts or is refreshed; its pitch target
// is the collector's world pitch unless it blends to its own.
TEST_F(CameraDataCollectorTest, TransitionTargetsComeFromTheFirstYawFlagThatIsSet) {
  CameraAt(Vector(0.0f, 2.0f, -4.0f));
  Set(m_root, "m_nMoveHeading", 1.0f);
  Entity* enemy = Make("CharacterRoot", "enemy", "PivotNode");
  Place(enemy, Vector(-1.0f, 0.0f, 1.0f));
  Set(m_root, "m_eAttackTarget", enemy);
  Entity* body = Make("CharacterPhysics", "body", "CollisionCapsuleNode");
  Set(m_root, "m_eCharacterPhysics", body);
  Set(body, "m_qAbsInteractOrient", Quat(0.0f, std::sin(1.0f), 0.0f, std::cos(1.0f)));
  Set(m_collector, "m_nCustomWorldYaw", -2.5f);
  Set(m_collector, "m_nCustomWorldPitch", -0.4f);
  Set(m_root, "m_eTargetLockEntity", Pivot("target", Vector(3.0f, 0.0f, -1.0f)));
  Set(m_camera, "_vLastHitNormal", Vector(0.0f, 0.0f, 1.0f));
  Cs().nDistance() = 3.0f;

  Entity* transition = Make("CameraCharacterTransition", "transition", "Node", CastToNodeClass(m_stateManager));
  Set(transition, "m_nyawcharacterrelativebase", 0.5f);
  Set(transition, "m_nyawtwocharacterrelativebase", 0.1f);
  Set(transition, "m_nTransitionDuration", 1.0f);
  struct Source {
    const char* flag;
    float yaw;
  };
  const Source sources[] = {
      {"m_tyawcharacterrelative", Yaw("command_get_yaw_for_character_relative(number):number", 0.5f)},
      {"m_tyawtwocharacterrelative", Yaw("command_yaw_for_attack_and_character_relative(number):number", 0.1f)},
      {"m_tyawinsideobjectconehold", Yaw("command_yaw_for_move_inside_cone:number")},
      {"m_tyawcodehardwiredvalue", -2.5f},
      {"m_tyawcombatonattack", Yaw("command_get_combat_on_attack_yaw:number")},
      {"m_tyawcombatavoidwall", Yaw("command_get_combat_avoid_wall_yaw:number")},
  };
  EXPECT_NEAR(0.5f, sources[0].yaw, 1e-5f);
  EXPECT_NEAR(-kCoPi / 4 - 0.1f, sources[1].yaw, 1e-5f);
  EXPECT_NEAR(2.0f, std::fabs(sources[2].yaw), 1e-5f);
  EXPECT_NEAR(kCoPi / 4, sources[4].yaw, 1e-5f);
  for (int i = 0; i < 6; ++i) {
    for (int j = i + 1; j < 6; ++j) EXPECT_GT(std::fabs(sources[i].yaw - sources[j].yaw), 0.05f) << i << " " << j;
  }
  // No flag: the target yaw stays; then each flag over those after it.
  Set(transition, "m_nyawto", 0.5f);
  Set(transition, "m_npitchto", 0.9f);
  Kit().SendValues(transition, "command_initialize_transition(entity)", EntityRef(m_collector));
  EXPECT_FLOAT_EQ(0.5f, Get<float>(transition, "m_nyawto"));
  EXPECT_FLOAT_EQ(-0.4f, Get<float>(transition, "m_npitchto"));
  for (int i = 5; i >= 0; --i) {
    Set(transition, sources[i].flag, true);
    Kit().SendValues(transition, "command_initialize_transition(entity)", EntityRef(m_collector));
    EXPECT_NEAR(sources[i].yaw, Get<float>(transition, "m_nyawto"), 1e-5f) << sources[i].flag;
  }
  // Its own pitch stays when it blends to it.
  Set(transition, "m_tpitch", true);
  Set(transition, "m_npitchto", 0.9f);
  Kit().SendValues(transition, "command_initialize_transition(entity)", EntityRef(m_collector));
  EXPECT_FLOAT_EQ(0.9f, Get<float>(transition, "m_npitchto"));
  // A refresh asks again and keeps the time.
  ScriptFunctionLocal<CameraCharacterState> to;
  Kit().SendValues(transition, "command_update(number,CameraCharacterState,CameraCharacterState,truth)", 0.25f, Cs(),
                   to.Get(), false);
  Set(m_root, "m_nMoveHeading", -1.0f);
  Kit().SendValues(transition, "command_update_transition_values(entity)", EntityRef(m_collector));
  EXPECT_NEAR(-1.5f, Get<float>(transition, "m_nyawto"), 1e-5f);
  EXPECT_FLOAT_EQ(0.25f, Get<float>(transition, "m_nElapsedTime"));
}

}  // namespace
}  // namespace cameratest
