// CameraCharacterCombatManipulator (109): its registration against the
// tables, and its decisions as a table of cases over the written state
// manager (a DEFAULT state holding the transitions 9, 22, 23 and 25), the
// written data collector, the written InputCtrl's keyboard stick, a written
// CharacterRoot (its logic's current animation state an AnimationStateVG,
// its animation controller an AnimationCtrlVG whose main page the test
// places) and a real physics world of static boxes: rooms along z with a
// wall on one side, both sides, none, or walls of ragdoll bones. The
// lengths no physics hit gives come from a scripted world that answers the
// three-argument ray with the test's hits.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/collision/physx/physx_actor.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "tests/game/cameras/charactercamerafixture.h"
#include "tests/support/animationctrldoubles.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"
#include "tests/support/registrationcheck.h"

namespace cameratest {
namespace {

const float kManipPi = 3.14159265358979f;
const int kManipModule = 109;
const int kConeMember = 5;
const int kCornerMember = 6;

ExpectedMember ManipMember(const char* name, ExpectedMemberKind kind, int access, std::vector<std::string> params, int block) {
  return ExpectedMember{name, kind, access, std::move(params), block, 0, kManipModule};
}

REGISTRATION_TABLE(109) {
  return {{"CameraCharacterCombatManipulator", 109, "Node", nullptr, false, false},
          {{"_eStateManager", "Entity", nullptr, nullptr, 3},
           {"_eCharacterRoot", "Entity", nullptr, nullptr, 3},
           {"_eCharacterCam", "Entity", nullptr, nullptr, 3},
           {"_iInputPlayerId", "integer", nullptr, nullptr, 3}},
          {ManipMember("_root", EXPECT_ROOT, 3, {}, -1),
           ManipMember("command_init(entity,entity,entity,integer)", EXPECT_HANDLER, 3,
                       {"eStateManager:Entity", "eCharacterRoot:Entity", "eCharacterCam:Entity", "iInputPlayerId:integer"}, 0),
           ManipMember("command_deinit", EXPECT_HANDLER, 3, {}, 0),
           ManipMember("StateActive", EXPECT_STATE, 3,
                       {"tnewcam:truth", "t:truth", "vcornercheckvec:vector", "vnewdir:vector", "idualstate:integer",
                        "nconeoffset:number", "idualstate:integer", "nplaypos:number", "etrans:Entity"},
                       -1),
           ManipMember("command_update(number,vector)", EXPECT_HANDLER, 3, {"nActualDistance:number", "vLastHitNormal:vector"}, 3),
           ManipMember("IsWithinAcceptableFieldOfViewCone", EXPECT_FUNCTION, 1,
                       {"nretval:number", "vlocalenemypos:vector", "<return>:number"}, -1),
           ManipMember("CharacterInCornerCheck", EXPECT_FUNCTION, 1,
                       {"vLastHitNormal:vector", "vnewdir:vector", "ndistcornercheck:number", "nohitstuct:PhysicsCastHitInfo",
                        "<return>:vector"},
                       -1),
           ManipMember("CastRayHitStruct", EXPECT_FUNCTION, 1,
                       {"vFrom:vector", "vTo:vector", "nohitstuct:PhysicsCastHitInfo",
                        "hitstructlist:list(PhysicsCastHitInfo)", "i:integer", "<return>:PhysicsCastHitInfo"},
                       -1)}};
}

// MathLib.ToHeading of the x/z projection.
float ManipHeading(const Vector& v) {
  const float length = std::sqrt(v.x * v.x + v.z * v.z);
  if (length == 0.0f) return kManipPi / 2;
  const float a = std::acos(v.z / length);
  return v.x < 0.0f ? -a : a;
}

// A physics world whose three-argument closest-hit ray answers the test's
// hits in order (each at half the ray), and records the rays.
struct ManipRayHit {
  Entity* node;
  Vector normal;
};
std::vector<ManipRayHit>& ManipRayHits() {
  static std::vector<ManipRayHit> hits;
  return hits;
}
std::vector<std::pair<Vector, Vector>>& ManipRays() {
  static std::vector<std::pair<Vector, Vector>> rays;
  return rays;
}
struct ManipRaysD : ScriptModule<ManipRaysD> {};
struct ManipRaysRoot : ManipRaysD::Block<ManipRaysRoot> {
  void OnRay(ScriptReply<ScriptList<PhysicsCastHitInfo>> out, Vector from, Vector to, int32_t) {
    ManipRays().push_back({from, to});
    ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> hits;
    for (const ManipRayHit& h : ManipRayHits()) {
      hits.Get().Resize(hits.Get().Size() + 1);
      PhysicsCastHitInfo hit = hits.Get()[hits.Get().Size() - 1].Get();
      hit.node() = EntityRef(h.node);
      hit.vnormal() = h.normal;
      hit.t() = 0.5f;
      hit.vpoint() = from + (to - from) * 0.5f;
    }
    out = hits.Get();
  }
};
constexpr ScriptMessage<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t)> kManipRay{
    "castray_closesthit(from:vector,to:vector,pivotSheetMask:integer):list(PhysicsCastHitInfo)"};
const int kManipRaysIndex = 617;

EntityType* g_manipRagdollBoneType = nullptr;
Entity* MakeManipRagdollBone(int, EntityType* type) { return new Node(type); }
void UnregisterManipRagdollBone() {
  delete g_manipRagdollBoneType;
  g_manipRagdollBoneType = nullptr;
}

// What the manipulator sent the state manager, the transitions and the
// collector, as "<receiver>: <message>(<arguments>)".
std::vector<std::string>& ManipSent() {
  static std::vector<std::string> sent;
  return sent;
}

// Where the character's centre stands: rooms 5 m apart along z, each with
// walls 1.5 m to its sides (or none).
enum ManipSpot { kOpen, kWallRight, kWallsBoth, kWallLeft, kRagdollWalls, kScripted };
const Vector kSpotCentre[] = {Vector(0, 1, 20), Vector(0, 1, 0), Vector(0, 1, 5), Vector(0, 1, 10), Vector(0, 1, 15),
                              Vector(0, 1, 25)};

class CombatManipulatorTest : public CharacterCameraTest {
protected:
  void BeforeStart() override {
    CharacterCameraTest::BeforeStart();
    g_manipRagdollBoneType = new EntityType("RagdollBone", Node::s_type);
    g_manipRagdollBoneType->SetFactory(MakeManipRagdollBone);
    g_manipRagdollBoneType->Finalize();
    m_kit->UnregisterWhenClosing(&UnregisterManipRagdollBone);
  }
  void SetUp() override {
    CharacterCameraTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ManipRayHits().clear();
    ManipRays().clear();
    ASSERT_NE(nullptr, RegisterScriptModule<ManipRaysD>(ScriptModuleHeader("ManipRays", kManipRaysIndex).Base("PhysicsWorld"),
                                                        {RootBlock<ManipRaysRoot>(), On<&ManipRaysRoot::OnRay>(kManipRay)}));
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(1u | 4u);
    Set(m_kit->Library(24), "g_ePhysicsWorld", m_physics->World());
    m_scripted = Make("ManipRays", "rays", "PhysicsWorld");
    ASSERT_NE(nullptr, m_scripted);
    Rooms();
    // The camera: its node at the origin looking along +z, its pose there.
    Set(m_camera, "m_eCamera", m_ctrl);
    Set(m_ctrl, "worldPos", Vector(0, 0, 0));
    Get<CameraData>(m_camera, "_sCameraData").vWorldPos() = Vector(0, 0, 0);
    SetMetaDevice(2);
    Character();
    StateDatabase();
    Kit().Send(m_collector, "initialize_external");
    Kit().SendValues(m_stateManager, "command_initialize(entity,integer,entity,entity)", EntityRef(m_camera), 0,
                     EntityRef(m_root), EntityRef(m_ctrl));
    m_manip = Make("CameraCharacterCombatManipulator", "combat", "Node", CastToNodeClass(m_camera));
    ASSERT_NE(nullptr, m_manip);
    Kit().SendValues(m_manip, "command_init(entity,entity,entity,integer)", EntityRef(m_stateManager), EntityRef(m_root),
                     EntityRef(m_camera), 0);
    m_manip->RunScriptTask();
    ManipSent().clear();
    Kit().WatchDeliveries(
        {"CharacterCameraStateManager", "CameraCharacterTransition", "CameraDataCollector"},
        [this](const ScriptDelivery& d) {
          if (d.sender == m_manip) ManipSent().push_back(ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells));
        },
        true);
  }
  void TearDown() override {
    m_physics.reset();
    CharacterCameraTest::TearDown();
  }

  void Wall(const Vector& at, bool ragdoll = false) {
    CollisionBoxNode* box = m_physics->Box(at, Vector(0.5f, 2.0f, 0.5f));
    ASSERT_NE(nullptr, box);
    if (ragdoll) {
      Physics::Actor* actor = Physics::CastToActor(box->GetActor());
      ASSERT_NE(nullptr, actor);
      actor->SetOwner(m_kit->MakeNode("RagdollBone", "bone"));
    }
  }
  void Rooms() {
    Wall(kSpotCentre[kWallRight] + Vector(2.0f, 0, 0));
    Wall(kSpotCentre[kWallsBoth] + Vector(2.0f, 0, 0));
    Wall(kSpotCentre[kWallsBoth] + Vector(-1.5f, 0, 0));
    Wall(kSpotCentre[kWallLeft] + Vector(-2.0f, 0, 0));
    Wall(kSpotCentre[kRagdollWalls] + Vector(2.0f, 0, 0), true);
    Wall(kSpotCentre[kRagdollWalls] + Vector(-2.0f, 0, 0), true);
    m_physics->Step(1.0f / 60.0f);
  }
  // A written character, out of its place-holder form: its body (whose place
  // is its centre), its logic with the current animation state, its
  // animation controller with a main page in that state, its camera and
  // attack target and the partner of its dual animation.
  void Character() {
    m_root = Make("CharacterRoot", "root", "PivotNode");
    ASSERT_NE(nullptr, m_root);
    Set(m_root, "m_tIsPlaceHolder", false);
    m_body = m_kit->MakeNode("PivotNode", "body");
    Set(m_root, "m_eCharacterPhysics", m_body);
    m_logic = Make("CharacterRootLogic", "logic");
    Set(m_root, "m_eLogic", m_logic);
    m_state = Make("AnimationStateVG", "state");
    ASSERT_NE(nullptr, m_state);
    Set(m_logic, "m_eCurAnimState", m_state);
    m_anim = characterrootdoubles::MakeAnimationCtrl(*m_kit, "anim");
    ASSERT_NE(nullptr, m_anim);
    Set(m_root, "m_eAnimationCtrl", m_anim);
    characterrootdoubles::SetMainPage(m_anim, m_state, 0.0f);
    m_target = m_kit->MakeNode("PivotNode", "target");
    m_partner = m_kit->MakeNode("PivotNode", "partner");
    Set(m_anim, "m_eanimationpartner", m_partner);
  }
  // DEFAULT with its transitions into WALK (9) and the special combat ones.
  void StateDatabase() {
    Entity* db = m_kit->MakeNode("Node", "db");
    Set(m_stateManager, "m_eCharacterCamDB", db);
    Entity* def = Make("CharacterCameraDBItem", "DEFAULT", "Node", CastToNodeClass(db));
    Set(def, "m_iCharacterCamID", 0);
    for (const int32_t id : {9, 22, 23, 25}) {
      Entity* t = Make("CameraCharacterTransition", ("t" + std::to_string(id)).c_str(), "Node", CastToNodeClass(def));
      Set(t, "m_iCharacterCamID", id);
      Set(t, "m_nTransitionDuration", 1.0f);
      m_transitions.push_back(t);
    }
    // The corner transition swings to the collector's custom world yaw.
    Set(Transition(22), "m_tyawcodehardwiredvalue", true);
  }
  Entity* Transition(int32_t id) {
    for (Entity* t : m_transitions) {
      if (Get<int32_t>(t, "m_iCharacterCamID") == id) return t;
    }
    return nullptr;
  }
  void Update(float distance, const Vector& normal) {
    Kit().SendValues(m_manip, "command_update(number,vector)", distance, normal);
  }

  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_scripted = nullptr;
  Entity* m_manip = nullptr;
  Entity* m_root = nullptr;
  Entity* m_body = nullptr;
  Entity* m_logic = nullptr;
  Entity* m_state = nullptr;
  Entity* m_anim = nullptr;
  Entity* m_target = nullptr;
  Entity* m_partner = nullptr;
  std::vector<Entity*> m_transitions;
};

TEST_F(CombatManipulatorTest, RegistrationMatchesItsTables) { EXPECT_EQ(Lines(), CheckRegisteredModule(kManipModule)); }

// The collector's custom world yaw before each case: a value no case writes.
const float kYawUntouched = 9.0f;
// The target where it lies outside the view's central cone, and the
// partner of the dual animation.
const Vector kTargetOutside(3.0f, 0.0f, 1.0f);
const Vector kPartnerAt(-2.0f, 0.0f, -2.0f);

struct ManipCase {
  const char* what;
  float distance;
  Vector normal;      // the camera's last hit normal
  float stickY;       // the movement stick's second component
  bool attackState;   // the current animation state is an attack state
  bool target;        // the character holds a camera (and attack) target
  Vector targetAt;
  int32_t masterOf;   // the current animation state's dual role
  float playPos;      // the main page's play position
  ManipSpot spot;
  int32_t active;     // the active transition's id (-1: none)
  bool activeDone;
  Lines sent;
  float yaw;          // the collector's custom world yaw after the update
};

const Vector kWallBehind(0.0f, 0.0f, 1.0f);

const ManipCase kManipCases[] = {
    // Pressed in: a plain wall, a corner, and what blocks them.
    {"pressed in beside no second wall", 0.5f, kWallBehind, 0.0f, true, true, kTargetOutside, 0, 0.0f, kOpen, 9, false,
     {"manipulator: command_apply_transition_to_current_state(25)"}, kYawUntouched},
    {"distance just below 0.8 is pressed in", 0.7999f, kWallBehind, 0.0f, true, true, kTargetOutside, 0, 0.0f, kOpen, 9, true,
     {"manipulator: command_apply_transition_to_current_state(25)"}, kYawUntouched},
    {"corner on the right: the mean of the normals", 0.5f, kWallBehind, 0.0f, true, true, kTargetOutside, 0, 0.0f, kWallRight, 9,
     false, {"manipulator: command_apply_transition_to_current_state(22)"}, 3 * kManipPi / 4},
    {"corner on the left", 0.5f, kWallBehind, 0.0f, true, true, kTargetOutside, 0, 0.0f, kWallLeft, 9, false,
     {"manipulator: command_apply_transition_to_current_state(22)"}, -3 * kManipPi / 4},
    {"walls both sides: the first side searched wins", 0.5f, kWallBehind, 0.0f, true, true, kTargetOutside, 0, 0.0f, kWallsBoth,
     9, false, {"manipulator: command_apply_transition_to_current_state(22)"}, 3 * kManipPi / 4},
    {"a tilted hit normal counts flattened", 0.5f, Vector(0.0f, 0.6f, 0.8f), 0.0f, true, true, kTargetOutside, 0, 0.0f,
     kWallRight, 9, false, {"manipulator: command_apply_transition_to_current_state(22)"}, 3 * kManipPi / 4},
    {"ragdoll bones make no corner", 0.5f, kWallBehind, 0.0f, true, true, kTargetOutside, 0, 0.0f, kRagdollWalls, 9, false,
     {"manipulator: command_apply_transition_to_current_state(25)"}, kYawUntouched},
    {"stick y exactly 0.5 blocks", 0.5f, kWallBehind, 0.5f, true, true, kTargetOutside, 0, 0.0f, kWallRight, 9, false, {},
     kYawUntouched},
    {"stick y below 0.5 lets through", 0.5f, kWallBehind, 0.4999f, true, true, kTargetOutside, 0, 0.0f, kOpen, 9, false,
     {"manipulator: command_apply_transition_to_current_state(25)"}, kYawUntouched},
    {"pressed in, not attacking", 0.5f, kWallBehind, 0.0f, false, true, kTargetOutside, 0, 0.0f, kWallRight, 9, false, {},
     kYawUntouched},
    {"pressed in, no camera target", 0.5f, kWallBehind, 0.0f, true, false, kTargetOutside, 0, 0.0f, kWallRight, 9, false, {},
     kYawUntouched},
    {"pressed in, no active transition", 0.5f, kWallBehind, 0.0f, true, true, kTargetOutside, 0, 0.0f, kWallRight, -1, false, {},
     kYawUntouched},
    {"a running, unfinished corner transition blocks", 0.5f, kWallBehind, 0.0f, true, true, kTargetOutside, 0, 0.0f, kWallRight,
     22, false, {"t22: command_is_done()"}, kYawUntouched},
    {"a finished corner transition lets a new one start", 0.5f, kWallBehind, 0.0f, true, true, kTargetOutside, 0, 0.0f,
     kWallRight, 22, true, {"t22: command_is_done()", "manipulator: command_apply_transition_to_current_state(22)"},
     3 * kManipPi / 4},
    // Not pressed in: the target attacked outside the view.
    {"distance exactly 0.8 takes the attack branch", 0.8f, kWallBehind, 0.0f, true, true, kTargetOutside, 0, 0.0f, kWallRight, 9,
     true,
     {"collector: command_set_target_yaw(target)", "t9: command_is_done()",
      "manipulator: command_apply_transition_to_current_state(23)"},
     ManipHeading(kTargetOutside)},
    {"an unfinished transition is refreshed, not restarted", 2.0f, kWallBehind, 0.0f, true, true, kTargetOutside, 0, 0.0f, kOpen,
     9, false,
     {"collector: command_set_target_yaw(target)", "t9: command_is_done()", "t9: command_update_transition_values(collector)"},
     ManipHeading(kTargetOutside)},
    {"no transition running: the swing starts", 2.0f, kWallBehind, 0.0f, true, true, Vector(-3.0f, 1.0f, 1.0f), 0, 0.0f, kOpen,
     -1, false, {"collector: command_set_target_yaw(target)", "manipulator: command_apply_transition_to_current_state(23)"},
     ManipHeading(Vector(-3.0f, 1.0f, 1.0f))},
    {"a target inside the cone changes nothing", 2.0f, kWallBehind, 0.0f, true, true, Vector(1.0f, 0.0f, 3.0f), 0, 0.0f, kOpen, 9,
     true, {}, kYawUntouched},
    {"attacking during a throw changes nothing", 2.0f, kWallBehind, 0.0f, true, true, kTargetOutside, 1, 0.9f, kOpen, 9, true, {},
     kYawUntouched},
    // A throw that is no attack: the partner past 55 %.
    {"throw at 0.55 changes nothing", 2.0f, kWallBehind, 0.0f, false, true, kTargetOutside, 1, 0.55f, kOpen, 9, true, {},
     kYawUntouched},
    {"throw at 0.56 turns to the partner", 2.0f, kWallBehind, 0.0f, false, true, kTargetOutside, 1, 0.56f, kOpen, 9, false,
     {"collector: command_set_target_yaw(partner)", "manipulator: command_get_transition(23)",
      "manipulator: command_apply_transition_to_current_state(23)"},
     ManipHeading(kPartnerAt)},
    {"a throw with an unfinished on-attack transition refreshes it", 2.0f, kWallBehind, 0.0f, false, false, kTargetOutside, 1,
     0.8f, kOpen, 23, false,
     {"collector: command_set_target_yaw(partner)", "manipulator: command_get_transition(23)", "t23: command_is_done()",
      "t23: command_update_transition_values(collector)"},
     ManipHeading(kPartnerAt)},
    {"a throw with a finished on-attack transition restarts it", 2.0f, kWallBehind, 0.0f, true, false, kTargetOutside, 1, 0.8f,
     kOpen, 23, true,
     {"collector: command_set_target_yaw(partner)", "manipulator: command_get_transition(23)", "t23: command_is_done()",
      "manipulator: command_apply_transition_to_current_state(23)"},
     ManipHeading(kPartnerAt)},
    {"no throw and no attack changes nothing", 2.0f, kWallBehind, 0.0f, false, true, kTargetOutside, 0, 0.9f, kOpen, 9, true, {},
     kYawUntouched},
};

// Every case from the same rig, set afresh: the character's place, stick,
// state, targets and play position, the active transition and its flag.
TEST_F(CombatManipulatorTest, DecisionsFollowTheThresholdsAndTheBranchOrder) {
  Set(m_partner, "worldPos", kPartnerAt);
  for (const ManipCase& c : kManipCases) {
    Set(m_body, "worldPos", kSpotCentre[c.spot]);
    Set(m_input, "_vKeyboardMovementStick", Vector(0.0f, c.stickY, 0.0f));
    Set(m_state, "m_tisattackstate", c.attackState);
    Set(m_state, "m_iMasterOf", c.masterOf);
    characterrootdoubles::SetMainPlayPos(m_anim, c.playPos);
    Set(m_target, "worldPos", c.targetAt);
    Set(m_root, "m_eTargetLockEntity", c.target ? m_target : nullptr);
    Set(m_root, "m_eAttackTarget", c.target ? m_target : nullptr);
    for (Entity* t : m_transitions) Set(t, "m_tTransitionDone", c.activeDone);
    Set(m_stateManager, "m_eTransition", c.active < 0 ? nullptr : Transition(c.active));
    Set(m_collector, "m_nCustomWorldYaw", kYawUntouched);
    ManipSent().clear();
    Update(c.distance, c.normal);
    EXPECT_EQ(c.sent, ManipSent()) << c.what;
    EXPECT_NEAR(c.yaw, Get<float>(m_collector, "m_nCustomWorldYaw"), 2e-3f) << c.what;
  }
}

// A corner's transition becomes the manager's and swings to the yaw written
// into the collector: the camera looks into the corner.
TEST_F(CombatManipulatorTest, TheCornerTransitionTakesTheMeanNormalsYaw) {
  Set(m_body, "worldPos", kSpotCentre[kWallRight]);
  Set(m_state, "m_tisattackstate", true);
  Set(m_root, "m_eTargetLockEntity", m_target);
  Set(m_root, "m_eAttackTarget", m_target);
  Set(m_stateManager, "m_eTransition", Transition(9));
  Update(0.3f, kWallBehind);
  EXPECT_EQ(Transition(22), Ref(m_stateManager, "m_eTransition"));
  EXPECT_NEAR(3 * kManipPi / 4, Get<float>(Transition(22), "m_nyawto"), 2e-3f);
  EXPECT_FALSE(Get<bool>(Transition(22), "m_tTransitionDone"));
  // Each frame the corner holds and the transition runs, nothing restarts it.
  ManipSent().clear();
  Update(0.3f, kWallBehind);
  EXPECT_EQ(Lines({"t22: command_is_done()"}), ManipSent());
}

// The corner search: along the wall (up x the normal) 2 m from the centre,
// asked anew for each side; hit normals of length 0.1 and below count as no
// corner. Hits come from the scripted world here, in list order, ragdoll
// bones skipped.
TEST_F(CombatManipulatorTest, CornerLengthThresholdAndRayOrder) {
  Set(m_kit->Library(24), "g_ePhysicsWorld", m_scripted);
  Set(m_body, "worldPos", kSpotCentre[kScripted]);
  Set(m_state, "m_tisattackstate", true);
  Set(m_root, "m_eTargetLockEntity", m_target);
  Set(m_root, "m_eAttackTarget", m_target);
  Entity* bone = m_kit->MakeNode("RagdollBone", "scripted bone");
  Entity* wall = m_kit->MakeNode("Node", "scripted wall");
  struct Case {
    std::vector<ManipRayHit> hits;
    int rays;
    const char* transition;
  };
  const Vector exactly(0.0f, 0.0f, -0.1f);
  ASSERT_EQ(0.1f, exactly.Length()) << "the normal's length is exactly the threshold";
  const Case cases[] = {
      {{{wall, exactly}}, 1, "25"},
      {{{wall, Vector(0.0f, 0.0f, -0.1001f)}}, 1, "22"},
      {{{bone, Vector(-1.0f, 0.0f, 0.0f)}}, 2, "25"},
      {{{bone, Vector(-1.0f, 0.0f, 0.0f)}, {wall, Vector(0.0f, 0.0f, -1.0f)}}, 1, "22"},
  };
  Set(m_stateManager, "m_eTransition", Transition(9));
  for (const Case& c : cases) {
    ManipRayHits() = c.hits;
    ManipRays().clear();
    ManipSent().clear();
    Update(0.5f, Vector(-1.0f, 0.0f, 0.0f));
    EXPECT_EQ(Lines({std::string("manipulator: command_apply_transition_to_current_state(") + c.transition + ")"}), ManipSent());
    ASSERT_EQ(static_cast<size_t>(c.rays), ManipRays().size());
    // Along the wall of normal -x (up x n = +z): +z first, then -z.
    const Vector centre = kSpotCentre[kScripted];
    EXPECT_EQ(centre, ManipRays()[0].first);
    EXPECT_EQ(centre + Vector(0.0f, 0.0f, 2.0f), ManipRays()[0].second);
    if (c.rays == 2) {
      EXPECT_EQ(centre, ManipRays()[1].first);
      EXPECT_EQ(centre + Vector(0.0f, 0.0f, -2.0f), ManipRays()[1].second);
    }
    // A corner of the normals (-1, 0, 0) and (0, 0, -1): looking along (1, 0, 1).
    if (std::string(c.transition) == "22") {
      EXPECT_NEAR(ManipHeading(Vector(1.0f, 0.0f, 1.0f)), Get<float>(m_collector, "m_nCustomWorldYaw"), 1e-4f);
    }
    Set(m_stateManager, "m_eTransition", Transition(9));
  }
  // The corner vector is the hit's normal as it came.
  ManipRayHits() = {{wall, Vector(0.0f, 0.0f, -0.1001f)}};
  const Vector corner = CallScriptMember<Vector>(m_manip, kCornerMember, Vector(-1.0f, 0.0f, 0.0f));
  EXPECT_FLOAT_EQ(-0.1001f, corner.z);
  // Without a physics world nothing is cast and there is no corner.
  Set(m_kit->Library(24), "g_ePhysicsWorld", m_kit->MakeNode("Node", "no world"));
  ManipRays().clear();
  const Vector none = CallScriptMember<Vector>(m_manip, kCornerMember, Vector(-1.0f, 0.0f, 0.0f));
  EXPECT_EQ(Vector(0.0f, 0.0f, 0.0f), none);
  EXPECT_TRUE(ManipRays().empty());
}

// The central cone: a normalised local x of exactly 0.4 (either side) is
// inside; beyond it a quarter turn against its side.
TEST_F(CombatManipulatorTest, TheConeEdgeCountsAsInView) {
  Set(m_root, "m_eTargetLockEntity", m_target);
  const float z = std::sqrt(1.0f - 0.4f * 0.4f);
  ASSERT_EQ(1.0f, Vector(0.4f, 0.0f, z).Length()) << "a unit vector: normalising keeps x at 0.4";
  struct Case {
    Vector at;
    float offset;
  };
  const Case cases[] = {
      {Vector(0.4f, 0.0f, z), 0.0f},          {Vector(-0.4f, 0.0f, z), 0.0f},
      {Vector(0.41f, 0.0f, z), -kManipPi / 4}, {Vector(-0.41f, 0.0f, z), kManipPi / 4},
      {Vector(4.0f, 0.0f, -1.0f), -kManipPi / 4}, {Vector(0.0f, 5.0f, 0.1f), 0.0f},
  };
  for (const Case& c : cases) {
    Set(m_target, "worldPos", c.at);
    EXPECT_NEAR(c.offset, CallScriptMember<float>(m_manip, kConeMember), 1e-5f) << c.at.x << "," << c.at.z;
  }
  // The camera node turned half round: what was left is right.
  Set(m_ctrl, "worldOrient", Quat(0.0f, 1.0f, 0.0f, 0.0f));
  Set(m_target, "worldPos", Vector(0.41f, 0.0f, z));
  EXPECT_NEAR(kManipPi / 4, CallScriptMember<float>(m_manip, kConeMember), 1e-5f);
}

// command_init keeps its arguments and starts StateActive, where alone
// command_update is handled; command_deinit clears the entities and the
// state runs on, changing nothing.
TEST_F(CombatManipulatorTest, InitStartsTheStateAndDeinitClears) {
  EXPECT_EQ(m_stateManager, Ref(m_manip, "_eStateManager"));
  EXPECT_EQ(m_root, Ref(m_manip, "_eCharacterRoot"));
  EXPECT_EQ(m_camera, Ref(m_manip, "_eCharacterCam"));
  EXPECT_EQ(0, Get<int32_t>(m_manip, "_iInputPlayerId"));
  Entity* fresh = Make("CameraCharacterCombatManipulator", "fresh", "Node", CastToNodeClass(m_camera));
  Set(m_state, "m_tisattackstate", true);
  Set(m_root, "m_eTargetLockEntity", m_target);
  Set(m_root, "m_eAttackTarget", m_target);
  Set(m_target, "worldPos", kTargetOutside);
  Set(m_stateManager, "m_eTransition", Transition(9));
  // Its properties in place but its state not started: no update is handled.
  Set(fresh, "_eStateManager", m_stateManager);
  Set(fresh, "_eCharacterRoot", m_root);
  Set(fresh, "_eCharacterCam", m_camera);
  Kit().SendValues(fresh, "command_update(number,vector)", 2.0f, kWallBehind);
  EXPECT_EQ(0, Kit().CountSent(fresh, "command_set_target_yaw(entity)")) << "no state, no handler";
  Kit().SendValues(fresh, "command_init(entity,entity,entity,integer)", EntityRef(m_stateManager), EntityRef(m_root),
                   EntityRef(m_camera), 1);
  EXPECT_EQ(1, Get<int32_t>(fresh, "_iInputPlayerId"));
  Kit().SendValues(fresh, "command_update(number,vector)", 2.0f, kWallBehind);
  EXPECT_EQ(1, Kit().CountSent(fresh, "command_set_target_yaw(entity)"));

  Kit().Send(m_manip, "command_deinit");
  EXPECT_EQ(nullptr, Ref(m_manip, "_eStateManager"));
  EXPECT_EQ(nullptr, Ref(m_manip, "_eCharacterRoot"));
  EXPECT_EQ(nullptr, Ref(m_manip, "_eCharacterCam"));
  for (int frame = 0; frame < 3; ++frame) {
    m_kit->Step(0.1f);
    m_manip->RunScriptTask();
    ManipSent().clear();
    for (const float distance : {0.3f, 2.0f}) Update(distance, kWallBehind);
    EXPECT_EQ(Lines(), ManipSent());
  }
  EXPECT_NE(nullptr, Kit().GetTask(m_manip)) << "the state keeps running";
}

}  // namespace
}  // namespace cameratest
