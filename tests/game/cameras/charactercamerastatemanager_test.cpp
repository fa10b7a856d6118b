// The character camera's state machine and its companions:
// CharacterCameraStateManager (120), CharacterCameraDef (121),
// CharacterCameraDBItem (122) and CharacterCameraAI (113). Their
// registrations against the tables; the state table and start-up over a
// database of DEFAULT, IDLE (re-initialised after 2.0 s), WALK, RUN,
// OVER_SHOULDER, two COMBAT states and an override JUMP_DOWN state ended by
// its transition, with transitions into each from DEFAULT; the stick choice
// and its thresholds, priorities, combat, the re-initialisation timer,
// special transitions, camera animation events, the DEFAULT values of
// unchecked flags, the structs handed to the transition by reference, the
// requests that find no state; the editor hook; the fall-in steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/cameras/charactercamerafixture.h"
#include "tests/support/cameradoubles.h"
#include "tests/support/registrationcheck.h"

namespace cameratest {
namespace {

// An animation controller that keeps the listener it is given.
struct MgrAnimCtrl : ScriptModule<MgrAnimCtrl> {};
const MgrAnimCtrl::Property<EntityRef> kMgrListener{"mgrListener:entity", nullptr, nullptr, 3};
constexpr ScriptMessage<void(EntityRef)> kMgrAddListener{"command_add_animation_message_listener(eListener:entity)"};
struct MgrAnimCtrlRoot : MgrAnimCtrl::Block<MgrAnimCtrlRoot> {
  // The last listener given wins. It is kept in a property so that a test can read it back by name
  // once start-up is over.
  void OnAdd(EntityRef e) { Property(kMgrListener) = e; }
};
// An animation event of a kind, answering its camera event type.
struct MgrEvent : ScriptModule<MgrEvent> {};
const MgrEvent::Property<int32_t> kMgrEventKind{"m_iAnimationEvent:integer", "0", nullptr, 3};
const MgrEvent::Property<int32_t> kMgrEventType{"mgrCameraEventType:integer", "0", nullptr, 3};
constexpr ScriptMessage<int32_t()> kMgrGetType{"command_get_camera_event_type:integer"};
struct MgrEventRoot : MgrEvent::Block<MgrEventRoot> {
  // Answers with whatever the test stored last; Event() sets the property before it delivers the
  // event.
  void OnGetType(ScriptReply<int32_t> out) { out = Property(kMgrEventType).Get(); }
};
// Both modules are registered in the same test as the fixture's CamHero, so their numbers stay
// apart from its 611.
const int kMgrAnimCtrlIndex = 613;
const int kMgrEventIndex = 614;

// The transitions' easing of a value toward its target at a share of their
// duration.
float MgrHalfBell(float t) {
  // Shares outside 0 to 1 are clamped, so a time past the end of the transition still gives the
  // full weight instead of swinging back.
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  // The weight is 0 at the start and 1 at the end: for t = 1 it is (1 + 1) * 1 / 2. Between them
  // it rises slowly at first: about 0.056 at a quarter, 0.354 at half and 0.789 at three quarters.
  return (1 - std::cos(3.14159265f * t)) * std::sin(3.14159265f * t / 2) / 2;
}
// A caller that follows a running transition passes the previous frame's result as from, not the
// value the blend began with, because the transition eases in place.
float MgrEase(float from, float to, float t) { return from + MgrHalfBell(t) * (to - from); }
// The fixture's transitions last 1 s.
const float kMgrTransitionSeconds = 1.0f;

// Member indices of the manager's private functions.
const int kForceStateChangeToMember = 6;

// CAMERA_CHARACTER_DB ids.
enum MgrId { kIdDefault = 0, kIdRun = 1, kIdCombat = 2, kIdIdle = 3, kIdOverShoulder = 6, kIdWalk = 9, kIdJumpDown = 14,
             kIdForceBehind = 16, kIdLookAtPartner = 17, kIdHelper = 26 };

// A state's values: look-at y, x, fov, distance, pitch min, pitch max.
struct MgrValues {
  // The braces that fill this struct are positional, and y comes before x. Swapping the two fields
  // would silently swap the offsets of the states built below.
  float y, x, fov, distance, pitchMin, pitchMax;
};
// Each number differs from the property default that table 122 lists for a state node (1.2, 0, 60,
// 2, -0.5 and 1), so values taken from DEFAULT can't be mistaken for those of an untouched node.
const MgrValues kDefaultValues = {1.5f, 0.25f, 55.0f, 3.0f, -0.4f, 0.9f};

ExpectedMember MgrHandler(int module, const char* name, std::vector<std::string> params) {
  return ExpectedMember{name, EXPECT_HANDLER, 3, std::move(params), 0, 0, module};
}
// A function row differs from a handler row in its kind and in two numbers: 1 and -1 here, 3 and 0
// there. The root rows in the tables mix them, with 3 and -1.
ExpectedMember MgrFunction(int module, const char* name, std::vector<std::string> params) {
  return ExpectedMember{name, EXPECT_FUNCTION, 1, std::move(params), -1, 0, module};
}
ExpectedProperty MgrTruth(const char* name, const char* caption, const char* category) {
  // The returned entry is handed a pointer into a kept string, so the strings have to outlive this
  // call and stay where they are.
  static std::vector<std::string> kept;
  // Reserving up front keeps push_back from moving the strings while earlier entries point at
  // them. The list is not cleared between calls, so the 64 covers the sum of them: nine for a
  // build of table 122 and four for one of table 121.
  kept.reserve(64);
  kept.push_back(std::string("control=truth|caption=") + caption + "|category=" + category);
  return {name, "truth", "false", kept.back().c_str(), 3};
}

REGISTRATION_TABLE(120) {
  const char* const kPitchSlider = "control=slider|min=-1.57|max=1.57.0|caption=%s|category=OvershoulderInOut";
  // The table rows receive c_str() pointers to these two strings, so they are static and remain
  // valid after the function returns.
  static std::string in, out;
  char text[128];
  std::snprintf(text, sizeof(text), kPitchSlider, "OverShoulderInPitch");
  in = text;
  // The first caption has been copied out of the buffer by now, so the buffer can be used again
  // for the second.
  std::snprintf(text, sizeof(text), kPitchSlider, "OverShoulderOutPitch");
  out = text;
  const int m = 120;
  return {{"CharacterCameraStateManager", 120, "Node", nullptr, false, false},
          {{"m_lCharacterCamDBTable", "list(list(Entity))", nullptr, nullptr, 3},
           {"m_CameraCharacterStateCurrent", "CameraCharacterState", nullptr, nullptr, 3},
           {"m_nOverShoulderInPitch", "number", "0.000000", in.c_str(), 3},
           {"m_nOverShoulderOutPitch", "number", "0.000000", out.c_str(), 3},
           {"m_eTransition", "Entity", nullptr, nullptr, 3},
           {"m_eCamDataCollector", "Entity", nullptr, nullptr, 3},
           {"_iInputPlayerId", "integer", nullptr, nullptr, 3},
           {"m_eCurrentState", "Entity", nullptr, nullptr, 3},
           {"m_eCharacterCamDB", "Entity", nullptr, "control=entityref|caption=CharacterCamDB", 3},
           {"_eCameraCtrl", "Entity", nullptr, nullptr, 3},
           {"_eCharacterRoot", "Entity", nullptr, nullptr, 3},
           {"m_eDefaultState", "Entity", nullptr, nullptr, 3},
           {"m_CameraCharacterStateTo", "CameraCharacterState", nullptr, nullptr, 3},
           {"m_nReinitializeTimer", "number", nullptr, nullptr, 3}},
          {{"_root", EXPECT_ROOT, 3, {"tstickactive:truth", "ievent:integer", "icameventtype:integer", "etransition:Entity"}, -1, 0, m},
           MgrHandler(m, "command_allow_fall_behind", {"<return>:truth"}),
           MgrHandler(m, "command_update(number)", {"nDeltaTime:number"}),
           MgrHandler(m, "command_animation_event_received(entity,number)", {"eAnimationEvent:Entity", "nBlendedIn:number"}),
           MgrHandler(m, "command_combat_begin", {}),
           MgrHandler(m, "command_combat_end", {}),
           MgrFunction(m, "ForceStateChangeTo", {"iCamCharId:integer"}),
           MgrHandler(m, "command_apply_transition_to_current_state(integer)", {"iTransID:integer"}),
           MgrHandler(m, "command_get_transition(integer)", {"iTransID:integer", "<return>:Entity"}),
           MgrFunction(m, "DoReInitializeStateUpdate", {"nDeltaTime:number", "tStickActive:truth", "<return>:truth"}),
           MgrFunction(m, "InitializeNewState", {"eNewState:Entity"}),
           MgrFunction(m, "SetToCameraCharacterStateStruct", {}),
           MgrFunction(m, "PickSpecificTransition",
                       {"iTransID:integer", "eCurrentState:Entity", "etransition:Entity", "<return>:Entity"}),
           MgrFunction(m, "PickTransition", {"eCurrentState:Entity", "eNewState:Entity", "etransition:Entity", "<return>:Entity"}),
           MgrFunction(m, "EndOverrideState", {"iCharacterCamID:integer"}),
           MgrFunction(m, "PickStateStickBased", {"enewstate:Entity", "nnormspeed:number"}),
           MgrHandler(m, "command_register_camera_data_collector(entity)", {"e:Entity"}),
           MgrHandler(m, "command_initialize(entity,integer,entity,entity)",
                      {"eCharCam:Entity", "iInputPlayerId:integer", "eCharacterRoot:Entity", "eCameraCtrl:Entity"}),
           MgrHandler(m, "command_reset", {}),
           MgrFunction(m, "RegisterCharacterCameraDBItem", {"eCamState:Entity"}),
           MgrFunction(m, "FindDefaultCamera", {"_ecamdbitem:Entity"}),
           MgrFunction(m, "SetDefaultUnCheckedVals", {"eCamState:Entity"}),
           MgrFunction(m, "InitializeDBTable", {"_ecamdbitem:Entity"})}};
}

REGISTRATION_TABLE(122) {
  const char* const kFlags = "Transition flags";
  const char* const kGeneral = "General settings";
  return {{"CharacterCameraDBItem", 122, "Node", nullptr, false, false},
          {MgrTruth("m_tLookAtOffsetY", "LookAtOffsetY", kFlags),
           MgrTruth("m_tLookAtOffsetX", "LookAtOffsetX", kFlags),
           MgrTruth("m_tVerticalFOV", "m_tVerticalFOV", kFlags),
           MgrTruth("m_tDistance", "m_tDistance", kFlags),
           MgrTruth("m_tPitchMin", "PitchMin", kFlags),
           MgrTruth("m_tPitchMax", "PitchMax", kFlags),
           {"m_nlookatoffsety", "number", "1.200000",
            "control=slider|min=0.0|max=2.0|caption=Look At OffsetY [m]|category=Transition vals", 3},
           {"m_nlookatoffsetx", "number", "0.000000",
            "control=slider|min=-3.0|max=3.0|caption=Look At OffsetX [m]|category=Transition vals", 3},
           {"m_nverticalfov", "number", "60.000000",
            "control=slider|min=10.0|max=100.0|caption=FOV vertical|category=Transition vals", 3},
           {"m_ndistance", "number", "2.000000", "control=slider|min=0.1|max=8.0|caption= distance [m]|category=Transition vals", 3},
           {"m_npitchmin", "number", "-0.500000",
            "control=slider|min=-1.57|max=1.57.0|caption=Min pitch [-pi;pi]|category=Pitch settings", 3},
           {"m_npitchmax", "number", "1.000000",
            "control=slider|min=-1.57|max=1.57.0|caption=Max pitch [-pi;pi]|category=Pitch settings", 3},
           {"m_iCharacterCamID", "integer", "0",
            "control=autodropdown|items=CAMERA_CHARACTER_DB|caption=CharacterCamID|category=General settings", 3},
           MgrTruth("m_tAllowFallbehind", "AllowFallbehind", kGeneral),
           MgrTruth("m_tOverRideTerminateAfterTransition", "OverRideTerminateAfterTransition", kGeneral),
           MgrTruth("m_tReinitializeStateCounter", "Use ReinitializeStateCounter", kGeneral),
           {"m_nreinitializestatecounter", "number", "0.000000",
            "control=slider|min=0.0|max=200.0|caption=ReinitializeStateCounter[sec]|category=General settings", 3},
           {"m_tDBItemReserved", "truth", "false", nullptr, 3},
           {"m_iPriority", "integer", "0",
            "control=autodropdown|items=CAMERA_CHARACTER_STATE_PRIORITY|caption=Priority|category=General settings", 3}},
          {{"_root", EXPECT_ROOT, 3, {"i:integer"}, -1, 0, 122},
           MgrHandler(122, "FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"})}};
}

REGISTRATION_TABLE(121) {
  static std::vector<std::string> kept;
  // Clearing lets the table be built again without growing, but it ends the life of the pointers
  // an earlier build handed out. Use one result before asking for the next.
  kept.clear();
  // The rows below add 20 slider strings, which fits in 32, so no push_back moves a string that a
  // former row already points at. Raise the number if the table outgrows it.
  kept.reserve(32);
  // Slider rows differ in name, default, range, caption and category, and share the number type
  // and the trailing 3. Truth rows go through MgrTruth, which keeps its strings in a list of its
  // own.
  const auto slider = [&](const char* name, const char* value, const char* range, const char* caption, const char* category) {
    kept.push_back(std::string("control=slider|") + range + "|caption=" + caption + "|category=" + category);
    return ExpectedProperty{name, "number", value, kept.back().c_str(), 3};
  };
  const char* const kHeading = "Heading settings";
  const char* const kPitch = "Pitch settings";
  const char* const kAvoid = "Character avoidance";
  const char* const kAi = "AI settings";
  const char* const kDebug = "Debug settings";
  const char* const kCatchUp = "Catch up after coll";
  return {{"CharacterCameraDef", 121, "Node", nullptr, false, false},
          {slider("m_nHeadingMaxSpeed", "2.000000", "min=1.0|max=10.0", "Heading max speed[rad/s]", kHeading),
           slider("m_nHeadingAccelDuration", "1.000000", "min=0.0|max=10.0", "Heading accel duration [sec]", kHeading),
           slider("m_nHeadingDecelDuration", "2.000000", "min=0.0|max=10.0", "Heading decel duration [sec]", kHeading),
           slider("m_nHeadingDeadZone", "0.000000", "min=0.0|max=1.0", "HeadingDeadZone", kHeading),
           slider("m_nPitchMaxSpeed", "2.000000", "min=1.0|max=10.0", "Pitch max speed[rad/s]", kPitch),
           slider("m_nPitchAccelDuration", "1.000000", "min=0.0|max=10.0", "Pitch accel duration [sec]", kPitch),
           slider("m_nPitchDecelDuration", "2.000000", "min=0.0|max=10.0", "Pitch decel duration [sec]", kPitch),
           slider("m_nStartPitch", "0.000000", "min=-1.57|max=1.57", "Start pitch", kPitch),
           slider("m_nPitchDeadZone", "0.000000", "min=0.0|max=1.0", "PitchDeadZone", kPitch),
           slider("m_nUsercontrolstickyduration", "1.000000", "min=0.0|max=5.0", "User control sticky duration", "General settings"),
           slider("m_nCollisionspherediameter", "0.400000", "min=0.1|max=1.0", "Collision sphere diameter", "Collision settings"),
           slider("m_nCharacterAvoidanceRadius", "1.500000", "min=0.1|max=10.0", "CharacterAvoidanceRadius[m]", kAvoid),
           slider("m_nCharacterAvoidanceRadiusMax", "0.500000", "min=0.1|max=10.0", "CharacterAvoidanceRadiusMax[m]", kAvoid),
           slider("m_nYheight", "2.100000", "min=0.1|max=3.0", "Yheight [m]", kAvoid),
           slider("m_nXOffSetCollisionSphereDiameter", "0.400000", "min=0.0|max=1.0", "m_nXOffSetCollisionSphereDiameter",
                  "XOffSetCollision"),
           slider("m_nFallInConvolution", "0.000000", "min=0.9|max=0.99", "Fall in convolution [perc]", kAi),
           slider("m_nFallInStart", "0.000000", "min=-1.0|max=1.0", "Fall in start [cos(v)]", kAi),
           slider("m_nCornerCollisionMaxSpeed", "0.000000", "min=0.5|max=3.0", "Corner collision max speed [m/s]", kAi),
           MgrTruth("m_tLogDebug", " Log debug", kDebug),
           MgrTruth("m_tUseFallInLogic", " Use fall in logic", kDebug),
           MgrTruth("m_tUseCornering", " Use cornering", kDebug),
           MgrTruth("m_tShowcorneringrays", " Show cornering rays", kDebug),
           slider("m_nYOffSetCatchUpPower", "100.000000", "min=1.0|max=1000.0", "YOffSetCatchUpPower", kCatchUp),
           slider("m_nDistanceOutCatchUpPower", "10.000000", "min=1.0|max=1000.0", "DistanceOutCatchUpPower", kCatchUp)},
          {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 121}}};
}

REGISTRATION_TABLE(113) {
  return {{"CharacterCameraAI", 113, "Node", nullptr, false, false},
          {{"_eOwner", "Entity", nullptr, nullptr, 3},
           {"_eDef", "Entity", nullptr, nullptr, 3},
           {"_eCharacterRoot", "Entity", nullptr, nullptr, 3},
           {"_eCamera", "Entity", nullptr, nullptr, 3},
           {"m_nFallInTimeRest", "number", "0.000000", nullptr, 3}},
          {{"_root", EXPECT_ROOT, 3, {"vnewcamdir:vector"}, -1, 0, 113},
           MgrHandler(113, "command_reset", {}),
           MgrHandler(113, "command_update(entity,number)", {"eOwner:Entity", "deltatime:number"}),
           MgrFunction(113, "SimulateFallIn",
                       {"nFallIn:number", "nFallInConv:number", "deltatime:number", "vcamdir:vector", "vmovedir:vector",
                        "ndot:number", "vnewcamdir:vector", "t:number", "tmp:number", "<return>:vector"})}};
}

// Adds a small state database to the camera rig and drives the manager by direct messages, not
// through the camera's task. SetUp builds the nodes but sends no command_initialize, so a test may
// alter states or transitions first and then call Initialize() to have the table built from them.
// Sticks() sets the input and Step() makes the manager act on it; Current(), Cs() and To() show
// the outcome.
class StateManagerTest : public CharacterCameraTest {
protected:
  void SetUp() override {
    CharacterCameraTest::SetUp();
    // An ASSERT in the parent's SetUp leaves only that function. Without this check the lines
    // below would work on entities that were not made.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(nullptr, RegisterScriptModule<MgrAnimCtrl>(ScriptModuleHeader("MgrAnimCtrl", kMgrAnimCtrlIndex).Base("Node"),
                                                         {RootBlock<MgrAnimCtrlRoot>(), On<&MgrAnimCtrlRoot::OnAdd>(kMgrAddListener)}));
    ASSERT_NE(nullptr, RegisterScriptModule<MgrEvent>(ScriptModuleHeader("MgrEvent", kMgrEventIndex).Base("Node"),
                                                      {RootBlock<MgrEventRoot>(), On<&MgrEventRoot::OnGetType>(kMgrGetType)}));
    m_animCtrl = Make("MgrAnimCtrl", "anim");
    m_event = Make("MgrEvent", "event");
    // Set before a test calls Initialize(), because start-up is when the manager registers itself
    // as listener with the hero's controller.
    Set(m_hero, "m_eAnimationCtrl", m_animCtrl);
    Set(m_ctrl, "m_tInputEnabled", true);
    // Replaces the -1 of the parent's SetUp. Sticks() writes the keyboard stick properties, which
    // go with the keyboard and mouse device.
    SetMetaDevice(2);
    m_db = m_kit->MakeNode("Node", "db");
    Set(m_stateManager, "m_eCharacterCamDB", m_db);
    // DEFAULT passes no flagged argument, and neither does WALK. For WALK this matters: its own
    // numbers are ignored in favour of DEFAULT's until a test sets one of its flags.
    m_default = State("DEFAULT", kIdDefault, kDefaultValues);
    m_idle = State("IDLE", kIdIdle, {1.1f, 0.1f, 50.0f, 2.5f, -0.3f, 0.8f}, true);
    Set(m_idle, "m_tReinitializeStateCounter", true);
    Set(m_idle, "m_nreinitializestatecounter", 2.0f);
    m_walk = State("WALK", kIdWalk, {1.0f, 0.5f, 65.0f, 2.0f, -0.2f, 0.7f});
    m_run = State("RUN", kIdRun, {0.9f, -0.5f, 70.0f, 4.0f, -0.1f, 0.6f}, true);
    m_shoulder = State("OVER_SHOULDER", kIdOverShoulder, {1.6f, 0.6f, 45.0f, 1.2f, -0.6f, 1.0f}, true);
    m_combatA = State("COMBAT_A", kIdCombat, {1.3f, 0.0f, 58.0f, 5.0f, -0.5f, 0.5f}, true);
    m_combatB = State("COMBAT_B", kIdCombat, {1.4f, 0.0f, 59.0f, 6.0f, -0.5f, 0.5f}, true);
    m_jump = State("JUMP_DOWN", kIdJumpDown, {1.7f, 0.0f, 75.0f, 3.5f, -1.0f, 0.2f}, true);
    // Priority 1 marks the overrides. The remaining states keep the property's default of 0, the
    // level of the stick choices, so a stick can't displace these three while they hold.
    for (Entity* e : {m_combatA, m_combatB, m_jump}) Set(e, "m_iPriority", 1);
    Set(m_jump, "m_tOverRideTerminateAfterTransition", true);
    // The transitions are children of DEFAULT and m_into is indexed by the id they lead to, the
    // highest being 17. The name carries the id as well, so to9 in the log is the transition into
    // WALK. DEFAULT and kIdHelper get none, and tests rely on that.
    for (const MgrId id : {kIdIdle, kIdWalk, kIdRun, kIdOverShoulder, kIdCombat, kIdJumpDown, kIdForceBehind, kIdLookAtPartner}) {
      m_into[id] = Transition(m_default, ("to" + std::to_string(id)).c_str(), id);
    }
    // IDLE gets a transition with an id that DEFAULT also has. This lets a test tell which of the
    // two nodes was searched first.
    m_idleBehind = Transition(m_idle, "idle16", kIdForceBehind);
    // What reaches the states and their transitions, in the doubles' form;
    // the character the collector is given.
    LogCollectorCharacter();
    // The watcher turns a line such as "to9: command_is_done()" into "to9 command_is_done()", so
    // these deliveries and those of the doubles can be compared in one list, in the order they
    // came.
    Kit().WatchDeliveries({"CharacterCameraDBItem", "CameraCharacterTransition"}, [](const ScriptDelivery& delivery) {
      const std::string line = ScriptKit::DescribeDelivery(delivery.target, delivery.messageId, delivery.cells);
      const size_t colon = line.find(": ");
      if (colon != std::string::npos) CameraDoubleLog().push_back(line.substr(0, colon) + " " + line.substr(colon + 2));
    });
    // Drops what the building of the nodes may have logged, so a test starts with an empty list.
    CameraDoubleLog().clear();
  }

  // A state under the database; flagged states set all six values themselves.
  Entity* State(const char* name, int32_t id, const MgrValues& v, bool flagged = false) {
    Entity* e = Make("CharacterCameraDBItem", name, "Node", CastToNodeClass(m_db));
    Set(e, "m_iCharacterCamID", id);
    Set(e, "m_nlookatoffsety", v.y);
    Set(e, "m_nlookatoffsetx", v.x);
    Set(e, "m_nverticalfov", v.fov);
    Set(e, "m_ndistance", v.distance);
    Set(e, "m_npitchmin", v.pitchMin);
    Set(e, "m_npitchmax", v.pitchMax);
    // The flags are written even when false, so a state's behaviour depends on this argument and
    // not on the defaults of the node.
    for (const char* flag : {"m_tLookAtOffsetY", "m_tLookAtOffsetX", "m_tVerticalFOV", "m_tDistance", "m_tPitchMin", "m_tPitchMax"}) {
      Set(e, flag, flagged);
    }
    return e;
  }
  Entity* Transition(Entity* state, const char* name, int32_t id) {
    Entity* e = Make("CameraCharacterTransition", name, "Node", CastToNodeClass(state));
    Set(e, "m_iCharacterCamID", id);
    Set(e, "m_nTransitionDuration", kMgrTransitionSeconds);
    return e;
  }
  void Initialize() {
    // The player is 0, the hero is the followed character. A second call in the same test rebuilds
    // the table and goes back to DEFAULT, which is how tests apply changed ids.
    Kit().SendValues(m_stateManager, "command_initialize(entity,integer,entity,entity)", EntityRef(m_camera), 0,
                     EntityRef(m_hero), EntityRef(m_ctrl));
  }
  void Sticks(float movement, float camera) {
    // Each stick uses a single axis, so its length equals the number passed in, and thresholds on
    // length can be tested with plain values such as 0.0999 and 0.1.
    Set(m_input, "_vKeyboardMovementStick", Vector(movement, 0.0f, 0.0f));
    Set(m_input, "_vKeyboardCameraStick", Vector(0.0f, camera, 0.0f));
  }
  // Goes straight to the manager. Unlike Frame() it neither moves the kit's clocks nor runs the
  // camera's task, so dt is the only time a call passes in.
  void Step(float dt = 0.25f) { Kit().SendValues(m_stateManager, "command_update(number)", dt); }
  // Null until the manager has been initialised.
  Entity* Current() { return Ref(m_stateManager, "m_eCurrentState"); }
  // The struct is a view of the manager's property, not a snapshot: assigning through one of its
  // fields changes what the manager holds.
  CameraCharacterState To() { return Get<CameraCharacterState>(m_stateManager, "m_CameraCharacterStateTo"); }
  int32_t Priority() { return Cs().iPriority(); }
  // The table's entries as state names, by id.
  std::vector<std::vector<std::string>> Table() {
    // The copy into plain strings lets a whole table be compared in one EXPECT_EQ. Ids without a
    // state show up as empty inner lists, so positions still equal ids.
    std::vector<std::vector<std::string>> out;
    const ScriptList<ScriptList<EntityRef>> table = Get<ScriptList<ScriptList<EntityRef>>>(m_stateManager, "m_lCharacterCamDBTable");
    for (int32_t i = 0; i < table.Size(); ++i) {
      out.emplace_back();
      const ScriptList<EntityRef> entry = table[i].Get();
      for (int32_t k = 0; k < entry.Size(); ++k) out.back().push_back(NameOf(entry[k].Get().Get()));
    }
    return out;
  }
  // One event node serves all calls, so its kind and type are set before the message goes out. The
  // tests use kind 18 for events the manager acts on.
  void Event(int32_t kind, int32_t type) {
    Set(m_event, "m_iAnimationEvent", kind);
    Set(m_event, "mgrCameraEventType", type);
    Kit().SendValues(m_stateManager, "command_animation_event_received(entity,number)", EntityRef(m_event), 1.0f);
  }
  // The lines the transitions logged since the last clear.
  Lines TransitionLog() {
    Lines lines;
    for (const std::string& line : CameraDoubleLog()) {
      // The prefixes are case-sensitive, which keeps lines of the states themselves out: "idle16
      // ..." is a transition and passes, "IDLE command_reset()" is a state and doesn't.
      if (line.compare(0, 2, "to") == 0 || line.compare(0, 4, "idle") == 0 || line.compare(0, 4, "walk") == 0) lines.push_back(line);
    }
    return lines;
  }
  // Meant for values that were copied, where a few units in the last place are enough. Blended
  // values drift further and are compared with EXPECT_NEAR instead.
  static void ExpectValues(const MgrValues& v, const CameraCharacterState& s, const std::string& at) {
    EXPECT_FLOAT_EQ(v.y, s.nLookAtOffsetY()) << at;
    EXPECT_FLOAT_EQ(v.x, s.nLookAtOffsetX()) << at;
    EXPECT_FLOAT_EQ(v.fov, s.nVerticalFOV()) << at;
    EXPECT_FLOAT_EQ(v.distance, s.nDistance()) << at;
    EXPECT_FLOAT_EQ(v.pitchMin, s.nPitchMin()) << at;
    EXPECT_FLOAT_EQ(v.pitchMax, s.nPitchMax()) << at;
  }

  Entity* m_animCtrl = nullptr;
  Entity* m_event = nullptr;
  Entity* m_db = nullptr;
  Entity *m_default = nullptr, *m_idle = nullptr, *m_walk = nullptr, *m_run = nullptr, *m_shoulder = nullptr;
  Entity *m_combatA = nullptr, *m_combatB = nullptr, *m_jump = nullptr;
  // Slots without a transition stay null, so comparing against one of them would test for no
  // transition at all.
  Entity* m_into[32] = {};
  Entity* m_idleBehind = nullptr;
};

TEST_F(StateManagerTest, RegistrationsMatchTheirTables) {
  // An empty list means that no difference was found; otherwise the differing lines are printed
  // with the module's number.
  for (int module : {113, 120, 121, 122}) EXPECT_EQ(Lines(), CheckRegisteredModule(module)) << module;
}

// Start-up: DEFAULT aside, the others under their ids in child order, each
// told command_reset; the camera values are DEFAULT's at priority 0; the
// collector and the animation controller are told; a second start-up builds
// the same table.
TEST_F(StateManagerTest, StartUpBuildsTheTableAndTakesTheDefaultValues) {
  Initialize();
  // The list ends at index 14 because JUMP_DOWN has the highest id. Index 0 is empty since DEFAULT
  // is held apart, and the two states with id 2 share one entry in the order they were made.
  const std::vector<std::vector<std::string>> expected = {
      {}, {"RUN"}, {"COMBAT_A", "COMBAT_B"}, {"IDLE"}, {}, {}, {"OVER_SHOULDER"}, {}, {}, {"WALK"}, {}, {}, {}, {}, {"JUMP_DOWN"}};
  EXPECT_EQ(expected, Table());
  EXPECT_EQ(m_default, Ref(m_stateManager, "m_eDefaultState"));
  EXPECT_EQ(m_default, Current());
  EXPECT_EQ(nullptr, Ref(m_stateManager, "m_eTransition")) << "DEFAULT has no transition into itself";
  ExpectValues(kDefaultValues, Cs(), "current");
  ExpectValues(kDefaultValues, To(), "target");
  EXPECT_EQ(0, Priority());
  EXPECT_EQ(m_hero, Ref(m_stateManager, "_eCharacterRoot"));
  EXPECT_EQ(m_ctrl, Ref(m_stateManager, "_eCameraCtrl"));
  EXPECT_EQ(m_stateManager, Ref(m_animCtrl, "mgrListener"));
  const Lines log = CameraDoubleLog();
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "collector command_set_character_root(hero)"));
  for (const char* name : {"RUN", "COMBAT_A", "COMBAT_B", "IDLE", "OVER_SHOULDER", "WALK", "JUMP_DOWN"}) {
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), std::string(name) + " command_reset()")) << name;
  }
  // DEFAULT gets no reset, in line with its absence from the table.
  EXPECT_EQ(log.end(), std::find(log.begin(), log.end(), "DEFAULT command_reset()"));
  // The copy is the manager's own: writing the target leaves it.
  To().nDistance() = 9.0f;
  EXPECT_FLOAT_EQ(kDefaultValues.distance, Cs().nDistance());
  // If the old table were kept, the entry for id 2 would now hold four names instead of two.
  Initialize();
  EXPECT_EQ(expected, Table()) << "built afresh";
  // Reset forgets the character and tells the collector; the rest stays.
  CameraDoubleLog().clear();
  Kit().Send(m_stateManager, "command_reset");
  EXPECT_EQ(nullptr, Ref(m_stateManager, "_eCharacterRoot"));
  // The whole list is compared, so this also shows that a reset sends nothing to the states.
  EXPECT_EQ(Lines({"manipulator command_reset()", "collector command_set_character_root(null)"}), CompanionLog());
  EXPECT_EQ(m_default, Current());
  EXPECT_EQ(expected, Table());
}

// The movement stick's length picks the state at its thresholds; the camera
// stick counts only above 0.1; with input disabled both sticks are still.
TEST_F(StateManagerTest, SticksPickIdleWalkRunAtTheirThresholds) {
  Initialize();
  // The limits belong to the upper state: 0.1 is already WALK and 0.6 already RUN. The last two
  // rows go from RUN to IDLE and back, which shows that WALK needn't lie between them.
  const struct {
    float stick;
    Entity* state;
  } cases[] = {{0.0999f, m_idle}, {0.1f, m_walk}, {0.5999f, m_walk}, {0.6f, m_run}, {0.0f, m_idle}, {1.0f, m_run}};
  for (const auto& c : cases) {
    Sticks(c.stick, 0.0f);
    Step();
    EXPECT_EQ(c.state, Current()) << c.stick;
  }
  // Each change started the transition from DEFAULT into the new state,
  // before the state changed; the running one is updated every frame.
  Sticks(0.0f, 0.0f);
  // Returns to IDLE, so that its transition to3 is the running one when the log is cleared.
  Step();
  CameraDoubleLog().clear();
  Sticks(0.3f, 0.1f);
  Step();
  // The order shows the course of one update: the running transition is asked whether it is done,
  // the newly picked state starts its own, and that new one gets this frame's 0.25 s. The last
  // argument tells whether the camera stick is active.
  EXPECT_EQ(Lines({"to3 command_is_done()", "to9 command_initialize_transition(collector)",
                   "to9 command_update(0.25,...,...,false)"}),
            TransitionLog())
      << "a camera stick of exactly 0.1 is not active";
  ExpectValues(kDefaultValues, To(), "WALK checks no flag: DEFAULT's values");
  // A transition that lets the player take over notes the active stick.
  Set(m_into[kIdWalk], "m_tAllowUserInputDuringTransition", true);
  EXPECT_FALSE(Get<bool>(m_into[kIdWalk], "m_tUserInputDuringTransition"));
  CameraDoubleLog().clear();
  Sticks(0.3f, 0.1001f);
  Step();
  EXPECT_EQ(Lines({"to9 command_is_done()", "to9 command_update(0.25,...,...,true)"}), TransitionLog())
      << "the current state is not entered again";
  EXPECT_TRUE(Get<bool>(m_into[kIdWalk], "m_tUserInputDuringTransition"));
  // Input disabled: IDLE whatever the sticks, and IDLE's timer runs.
  Set(m_ctrl, "m_tInputEnabled", false);
  // Both sticks are at full length, which would give RUN with an active camera stick if the input
  // were still read.
  Sticks(1.0f, 1.0f);
  Step();
  EXPECT_EQ(m_idle, Current());
  // The step that enters IDLE already counts its own 0.25 s.
  EXPECT_FLOAT_EQ(0.25f, Get<float>(m_stateManager, "m_nReinitializeTimer"));
  Step();
  EXPECT_FLOAT_EQ(0.5f, Get<float>(m_stateManager, "m_nReinitializeTimer"));
}

// The camera may fall behind while the current state allows it.
TEST_F(StateManagerTest, FallBehindFollowsTheCurrentState) {
  // The other states keep the property's default of false, which makes WALK the one state to
  // answer yes.
  Set(m_walk, "m_tAllowFallbehind", true);
  const auto allowed = [&]() {
    ValueCell cells[2] = {};
    // The reply starts as true, so a handler that wrote nothing would fail the checks for DEFAULT
    // and RUN.
    CellTraits<bool>::Write(cells, true);
    Kit().Send(m_stateManager, "command_allow_fall_behind:truth", cells);
    return CellTraits<bool>::Read(cells);
  };
  Initialize();
  EXPECT_FALSE(allowed()) << "DEFAULT";
  Sticks(0.3f, 0.0f);
  Step();
  EXPECT_TRUE(allowed()) << "WALK";
  Sticks(0.9f, 0.0f);
  Step();
  EXPECT_FALSE(allowed()) << "RUN";
}

// WALK checks no flag: all six values come from DEFAULT. Flagged states keep
// their own; a mixed state takes each value by its flag.
TEST_F(StateManagerTest, UncheckedValuesComeFromTheDefaultState) {
  Initialize();
  Sticks(0.3f, 0.0f);
  Step();
  ASSERT_EQ(m_walk, Current());
  ExpectValues(kDefaultValues, To(), "walk");
  Sticks(0.9f, 0.0f);
  Step();
  ExpectValues({0.9f, -0.5f, 70.0f, 4.0f, -0.1f, 0.6f}, To(), "run");
  // The flags change while RUN is current, so the next stick choice enters WALK afresh with them
  // in place.
  Set(m_walk, "m_tDistance", true);
  Set(m_walk, "m_tPitchMin", true);
  Sticks(0.3f, 0.0f);
  Step();
  // Distance 2.0 and minimum pitch -0.2 are WALK's own; the other four are DEFAULT's, since WALK's
  // flags for them are still off.
  ExpectValues({1.5f, 0.25f, 55.0f, 2.0f, -0.2f, 0.9f}, To(), "walk with two flags");
}

// The transition gets the manager's own structs: each frame it eases the
// current values in place from where they stand toward the target, over
// its second; the target and the priority stay the manager's, and yaw and
// pitch, which it has no flag for, stay where they are.
TEST_F(StateManagerTest, TheTransitionBlendsTheCurrentValuesInPlace) {
  Initialize();
  // Written after Initialize() so that start-up can't replace them. They are the control values: a
  // blend that touched the whole struct would move them.
  Cs().nYaw() = 1.0f;
  Cs().nPitch() = 0.2f;
  const MgrValues run = {0.9f, -0.5f, 70.0f, 4.0f, -0.1f, 0.6f};
  MgrValues expected = kDefaultValues;
  Sticks(0.9f, 0.0f);
  for (int k = 1; k <= 4; ++k) {
    const std::string at = "frame " + std::to_string(k);
    Step();
    ASSERT_EQ(m_run, Current()) << at;
    EXPECT_EQ(m_into[kIdRun], Ref(m_stateManager, "m_eTransition")) << at;
    const float t = 0.25f * static_cast<float>(k);
    // Each frame starts from the last result, so the steps compound. The fov goes from 55 toward
    // 70: 55 + 0.056 * 15 is about 55.84, then 0.354 of the remaining 14.16 gives 60.85, then
    // 68.06, and the weight of 1 lands on 70.
    expected = {MgrEase(expected.y, run.y, t),      MgrEase(expected.x, run.x, t),
                MgrEase(expected.fov, run.fov, t),  MgrEase(expected.distance, run.distance, t),
                MgrEase(expected.pitchMin, run.pitchMin, t), MgrEase(expected.pitchMax, run.pitchMax, t)};
    const CameraCharacterState cs = Cs();
    EXPECT_NEAR(expected.y, cs.nLookAtOffsetY(), 1e-5f) << at;
    EXPECT_NEAR(expected.x, cs.nLookAtOffsetX(), 1e-5f) << at;
    // The fov is tens of times larger than the other values, so its rounding error is too; hence
    // the wider tolerance.
    EXPECT_NEAR(expected.fov, cs.nVerticalFOV(), 1e-4f) << at;
    EXPECT_NEAR(expected.distance, cs.nDistance(), 1e-5f) << at;
    EXPECT_NEAR(expected.pitchMin, cs.nPitchMin(), 1e-5f) << at;
    EXPECT_NEAR(expected.pitchMax, cs.nPitchMax(), 1e-5f) << at;
    EXPECT_FLOAT_EQ(1.0f, cs.nYaw()) << at;
    EXPECT_FLOAT_EQ(0.2f, cs.nPitch()) << at;
    ExpectValues(run, To(), at + ": the target stays");
    EXPECT_EQ(0, Priority()) << at;
    // Four steps of 0.25 s make up the full second, so the flag turns true on the last one and not
    // before.
    EXPECT_EQ(k == 4, Get<bool>(m_into[kIdRun], "m_tTransitionDone")) << at;
  }
  ExpectValues(run, Cs(), "on target at the end");
}

// An OVERRIDE state holds against BASE choices until it ends; equal
// priorities replace each other; the pick among COMBAT states is random.
TEST_F(StateManagerTest, CombatOverridesTheSticksUntilItEnds) {
  std::set<Entity*> reached;
  // Trying several seeds avoids tying the test to the numbers of one random sequence. The loop
  // stops as soon as both states have been seen, and 16 seeds is the limit before the check below
  // fails.
  for (uint32_t seed = 1; seed <= 16 && reached.size() < 2; ++seed) {
    m_kit->Seed(seed);
    Initialize();
    Kit().Send(m_stateManager, "command_combat_begin");
    reached.insert(Current());
    EXPECT_TRUE(Current() == m_combatA || Current() == m_combatB) << seed;
    EXPECT_EQ(1, Priority());
    // Ends the override before the next round, which starts over with a new seed and a new
    // start-up.
    Kit().Send(m_stateManager, "command_combat_end");
  }
  EXPECT_EQ((std::set<Entity*>{m_combatA, m_combatB}), reached) << "both reached over seeds";

  // The loop may have stopped after any seed, so the rest of the test begins from a known state.
  Initialize();
  Kit().Send(m_stateManager, "command_combat_begin");
  Entity* combat = Current();
  CameraDoubleLog().clear();
  Kit().Send(m_stateManager, "command_combat_begin");
  // Comparing with the remembered state matters here: a new random pick could land on the other
  // COMBAT state. The empty log then shows that the same one wasn't entered again either.
  EXPECT_EQ(combat, Current()) << "already in combat";
  EXPECT_EQ(Lines(), TransitionLog());
  // The three lengths stand for IDLE, WALK and RUN. Their priority of 0 is below the 1 that combat
  // has set.
  for (float stick : {0.0f, 0.3f, 0.9f}) {
    Sticks(stick, 0.0f);
    Step();
    EXPECT_EQ(combat, Current()) << stick;
  }
  // An override of equal priority replaces it: the camera event JUMP_DOWN.
  Event(18, 7);
  EXPECT_EQ(m_jump, Current());
  // JUMP_DOWN is current, so this request finds no COMBAT state to end and the priority stays at
  // 1.
  Kit().Send(m_stateManager, "command_combat_end");
  EXPECT_EQ(1, Priority()) << "combat end ends COMBAT states only";
  // Back in combat: the end lets the next stick choice in.
  Kit().Send(m_stateManager, "command_combat_begin");
  ASSERT_EQ(2, Get<int32_t>(Current(), "m_iCharacterCamID"));
  Kit().Send(m_stateManager, "command_combat_end");
  // Ending combat drops the priority to -1, below the 0 of the stick states, while the state
  // itself stays until a new one is picked. The next Step takes IDLE and raises the priority to 0.
  EXPECT_EQ(-1, Priority());
  Sticks(0.0f, 0.0f);
  Step();
  EXPECT_EQ(m_idle, Current());
  EXPECT_EQ(0, Priority());
}

// JUMP_DOWN ends its override once its transition reports done: the
// second-long transition finishes in the 4th frame's update, which comes
// after that frame's question.
TEST_F(StateManagerTest, AnOverrideEndsWithItsTransition) {
  Initialize();
  Event(18, 7);
  ASSERT_EQ(m_jump, Current());
  // The stick asks for RUN from the first frame on, so the override alone holds it back.
  Sticks(0.9f, 0.0f);
  for (int frame = 1; frame <= 4; ++frame) {
    Step();
    EXPECT_EQ(m_jump, Current()) << "the transition runs, frame " << frame;
  }
  EXPECT_TRUE(Get<bool>(m_into[kIdJumpDown], "m_tTransitionDone"));
  // Frame 4 asked at 0.75 s and got no, then its update completed the second. Frame 5 asks again,
  // gets yes, drops the override and takes the waiting stick choice.
  Step();
  EXPECT_EQ(m_run, Current()) << "ended and replaced in the same frame";
  EXPECT_EQ(0, Priority());
}

// Re-entered on the first still frame past 2.0 s; a camera-stick frame
// resets the sum; a state without the counter leaves the timer alone.
TEST_F(StateManagerTest, TheReinitialisationTimerIsStrictlyGreater) {
  Initialize();
  Sticks(0.0f, 0.0f);
  // A step of no time enters IDLE with the timer still at 0. From there eight steps of 0.25 s,
  // which binary floats hold exactly, add up to exactly 2.0.
  Step(0.0f);
  ASSERT_EQ(m_idle, Current());
  const auto entries = [&]() {
    int n = 0;
    // Starting IDLE's transition is the visible sign of a re-entry, since the current state is
    // IDLE before and after. The comparison adds 1 for a matching line.
    for (const std::string& line : CameraDoubleLog()) n += line == "to3 command_initialize_transition(collector)";
    return n;
  };
  // Removes the line of the first entry, so the count covers re-entries alone.
  CameraDoubleLog().clear();
  for (int frame = 1; frame <= 8; ++frame) Step();
  EXPECT_EQ(0, entries()) << "2.0 is not past 2.0";
  EXPECT_FLOAT_EQ(2.0f, Get<float>(m_stateManager, "m_nReinitializeTimer"));
  // The sum reaches 2.25, which is past 2.0: IDLE is entered again and the timer goes back to 0.
  Step();
  EXPECT_EQ(1, entries()) << "9th frame";
  EXPECT_FLOAT_EQ(0.0f, Get<float>(m_stateManager, "m_nReinitializeTimer"));
  EXPECT_EQ(m_idle, Current());
  // Seven steps bring the timer to 1.75. The eighth has the camera stick at 0.5, above its limit
  // of 0.1, so it clears the sum instead of adding to it. The movement stick is still, so the
  // state remains IDLE.
  for (int frame = 1; frame <= 7; ++frame) Step();
  Sticks(0.0f, 0.5f);
  Step();
  EXPECT_FLOAT_EQ(0.0f, Get<float>(m_stateManager, "m_nReinitializeTimer")) << "the stick resets it";
  Sticks(0.0f, 0.0f);
  // Eight steps reach 2.0 again without a re-entry. Had the 1.75 survived, the second of them
  // would already have caused one.
  for (int frame = 1; frame <= 8; ++frame) Step();
  EXPECT_EQ(1, entries());
  Step();
  EXPECT_EQ(2, entries());
  // RUN has no counter.
  Sticks(0.9f, 0.0f);
  Step();
  // 5.0 is beyond IDLE's limit, so a timer that ran or was checked in RUN would change here.
  Set(m_stateManager, "m_nReinitializeTimer", 5.0f);
  Step();
  EXPECT_FLOAT_EQ(5.0f, Get<float>(m_stateManager, "m_nReinitializeTimer"));
}

// Over-shoulder holds while the pitch is at most the out pitch.
TEST_F(StateManagerTest, OverShoulderHoldsUntilThePitchRisesAboveTheOutPitch) {
  Initialize();
  Set(m_stateManager, "m_nOverShoulderOutPitch", 0.3f);
  // Called by its member index because the function is private. The 6 is its place in table 120,
  // counted from 0 at the root, so it moves when a member is added before it.
  CallScriptMember<void>(m_stateManager, kForceStateChangeToMember, int32_t(kIdOverShoulder));
  ASSERT_EQ(m_shoulder, Current());
  Sticks(0.0f, 0.0f);
  // Cs() is a view, so this writes the pitch the manager compares. Equal to the out pitch still
  // holds; 0.31 below is the first value that releases the state.
  Cs().nPitch() = 0.3f;
  Step();
  EXPECT_EQ(m_shoulder, Current());
  Cs().nPitch() = 0.31f;
  Step();
  EXPECT_EQ(m_idle, Current());
  // OVER_SHOULDER has priority 0 like the stick states, so it is free to replace IDLE again and to
  // be replaced afterwards.
  CallScriptMember<void>(m_stateManager, kForceStateChangeToMember, int32_t(kIdOverShoulder));
  Sticks(0.3f, 0.0f);
  // Far below the out pitch, so the pitch alone would hold the state and the leaving must come
  // from the stick.
  Cs().nPitch() = -1.0f;
  Step();
  EXPECT_EQ(m_walk, Current()) << "a moving stick leaves it";
}

// The current state's child first, then DEFAULT's; none keeps the running
// one. command_get_transition only looks.
TEST_F(StateManagerTest, SpecialTransitionsLookAtTheStateThenTheDefault) {
  Initialize();
  Sticks(0.0f, 0.0f);
  Step();
  ASSERT_EQ(m_idle, Current());
  const auto apply = [&](int32_t id) {
    // A timer of 1.0 makes the reset visible. It is expected for the id without a transition too,
    // so the request clears the timer whether or not something is found.
    Set(m_stateManager, "m_nReinitializeTimer", 1.0f);
    CameraDoubleLog().clear();
    Kit().SendValues(m_stateManager, "command_apply_transition_to_current_state(integer)", id);
    EXPECT_FLOAT_EQ(0.0f, Get<float>(m_stateManager, "m_nReinitializeTimer")) << id;
  };
  const auto ask = [&](int32_t id) {
    // The reply takes the front of the cells and the argument sits one cell behind it, which is
    // why the id is written at cells + 1 and the entity is read from cells.
    ValueCell cells[4] = {};
    CellTraits<int32_t>::Write(cells + 1, id);
    Kit().Send(m_stateManager, "command_get_transition(integer):entity", cells);
    return CellTraits<EntityRef>::Read(cells).Get();
  };
  // IDLE and DEFAULT both have a transition with this id, and IDLE's own is returned. The next id
  // exists under DEFAULT alone and the third under neither, so the three lines cover the whole
  // search.
  EXPECT_EQ(m_idleBehind, ask(kIdForceBehind));
  EXPECT_EQ(m_into[kIdLookAtPartner], ask(kIdLookAtPartner));
  EXPECT_EQ(nullptr, ask(kIdHelper));
  EXPECT_EQ(m_into[kIdIdle], Ref(m_stateManager, "m_eTransition")) << "asking starts nothing";
  apply(kIdForceBehind);
  EXPECT_EQ(m_idleBehind, Ref(m_stateManager, "m_eTransition"));
  EXPECT_EQ(Lines({"idle16 command_initialize_transition(collector)"}), TransitionLog());
  apply(kIdLookAtPartner);
  EXPECT_EQ(m_into[kIdLookAtPartner], Ref(m_stateManager, "m_eTransition"));
  // Nothing is found, so the transition of the former request stays in place and the log remains
  // empty.
  apply(kIdHelper);
  EXPECT_EQ(m_into[kIdLookAtPartner], Ref(m_stateManager, "m_eTransition")) << "none found: it continues";
  EXPECT_EQ(Lines(), TransitionLog());
  EXPECT_EQ(m_idle, Current());
  // From WALK (no children): DEFAULT's.
  Sticks(0.3f, 0.0f);
  Step();
  apply(kIdForceBehind);
  EXPECT_EQ(m_into[kIdForceBehind], Ref(m_stateManager, "m_eTransition"));
  // From DEFAULT itself nothing further is searched.
  Initialize();
  EXPECT_EQ(nullptr, ask(kIdHelper));
}

// Camera events 1-12 map to their states; 0, 13, other kinds and nodes
// without the kind are ignored.
TEST_F(StateManagerTest, CameraEventsForceTheirStates) {
  Initialize();
  // A bare Node has no animation event property, so this covers a sender that can't be asked for
  // its kind.
  Entity* plain = m_kit->MakeNode("Node", "plain");
  Kit().SendValues(m_stateManager, "command_animation_event_received(entity,number)", EntityRef(plain), 0.0f);
  EXPECT_EQ(m_default, Current());
  // 0 and 13 lie just outside the valid types and -1 far below. The pair 9 and 7 has a valid type
  // with the wrong kind, so the kind has to be checked as well.
  for (const auto& ignored : {std::make_pair(18, 0), std::make_pair(18, 13), std::make_pair(9, 7), std::make_pair(18, -1)}) {
    Event(ignored.first, ignored.second);
    EXPECT_EQ(m_default, Current()) << ignored.first << " " << ignored.second;
  }
  // Types whose state the database lacks change nothing.
  for (int32_t type = 1; type <= 12; ++type) {
    // Type 7 leads to id 14, which is JUMP_DOWN and present; the ids behind the other eleven types
    // have no state yet.
    if (type == 7) continue;
    Event(18, type);
    EXPECT_EQ(m_default, Current()) << type;
  }
  Event(18, 7);
  EXPECT_EQ(m_jump, Current());
  // The mapping itself, by a state per id.
  const int32_t states[] = {4, 10, 5, 11, 12, 13, 14, 15, 18, 19, 20, 21};
  for (int32_t type = 1; type <= 12; ++type) {
    // Type 7 adds a second state with id 14 beside JUMP_DOWN. The check below compares ids, not
    // entities, so it holds whichever of the two is picked.
    Entity* state = State(("event" + std::to_string(type)).c_str(), states[type - 1], kDefaultValues);
    // With equal priorities each event can replace the state of the one before it. Left at 0, the
    // new states would be held off once an override was current.
    Set(state, "m_iPriority", 1);
  }
  // The new nodes count only from here on, since the table is built at start-up.
  Initialize();
  for (int32_t type = 1; type <= 12; ++type) {
    Event(18, type);
    EXPECT_EQ(states[type - 1], Get<int32_t>(Current(), "m_iCharacterCamID")) << type;
  }
}

// Requests that find no state, no transition or no COMBAT state are
// dropped; a state without a transition keeps the values where they are.
TEST_F(StateManagerTest, RequestsWithoutAStateOrTransitionAreDropped) {
  Kit().Send(m_stateManager, "command_combat_begin");
  Step();
  EXPECT_EQ(nullptr, Current()) << "nothing before start-up";
  // Moving both states to id 5 leaves entry 2 in the table but empty, because higher ids still
  // stretch the table past it.
  for (Entity* e : {m_combatA, m_combatB}) Set(e, "m_iCharacterCamID", 5);
  // DEFAULT's transition into WALK now carries an id no state has, so WALK itself can be picked
  // while the search for its transition comes up empty.
  Set(m_into[kIdWalk], "m_iCharacterCamID", 98);
  Initialize();
  Kit().Send(m_stateManager, "command_combat_begin");
  EXPECT_EQ(m_default, Current());
  // Two ways to miss: 200 is past the end of the table, and the COMBAT id on the next line is
  // inside it but has no state.
  CallScriptMember<void>(m_stateManager, kForceStateChangeToMember, int32_t(200));
  CallScriptMember<void>(m_stateManager, kForceStateChangeToMember, int32_t(kIdCombat));
  EXPECT_EQ(m_default, Current());
  Sticks(0.3f, 0.0f);
  Step();
  EXPECT_EQ(m_walk, Current());
  EXPECT_EQ(nullptr, Ref(m_stateManager, "m_eTransition"));
  ExpectValues(kDefaultValues, Cs(), "no blend");
  // Without a WALK state the stick choice keeps what runs.
  Set(m_walk, "m_iCharacterCamID", 7);
  Initialize();
  Step();
  EXPECT_EQ(m_default, Current());
  EXPECT_EQ(0, Get<ScriptList<ScriptList<EntityRef>>>(m_stateManager, "m_lCharacterCamDBTable")[kIdWalk].Get().Size());
  // Negative and huge ids are not registered.
  Set(m_walk, "m_iCharacterCamID", -1);
  // If the table grew to fit this id it would have a million entries. The size of 15 below comes
  // from JUMP_DOWN's 14 alone.
  Set(m_run, "m_iCharacterCamID", 1000000);
  Initialize();
  EXPECT_EQ(15, static_cast<int>(Table().size()));
}

// The editor hook enables the value sliders by their flags and names the
// node by its id.
TEST_F(StateManagerTest, TheHookEnablesTheValuesByTheirFlagsAndRenames) {
  // The first seven names pair with the flags by position. The last two have no flag: m_iPriority
  // is a different property, and M_NDISTANCE shows that names are compared with their case.
  const char* const names[] = {"m_nlookatoffsety", "m_nlookatoffsetx", "m_nverticalfov", "m_ndistance", "m_npitchmin",
                               "m_npitchmax", "m_nreinitializestatecounter", "m_iPriority", "M_NDISTANCE"};
  const char* const flags[] = {"m_tLookAtOffsetY", "m_tLookAtOffsetX", "m_tVerticalFOV", "m_tDistance", "m_tPitchMin",
                               "m_tPitchMax", "m_tReinitializeStateCounter"};
  for (int on = 0; on < 7; ++on) {
    // One flag is on at a time, so a slider tied to the wrong flag shows up in two rounds: enabled
    // in one and disabled in the other.
    for (int k = 0; k < 7; ++k) Set(m_walk, flags[k], k == on);
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    for (const char* name : names) {
      ScriptFunctionLocal<ScriptPropertyInstance> instance;
      instance.Get().propertyname() = ScriptText(name);
      // Starting from true, the hook has to switch the unflagged values off itself. Entries it
      // doesn't know keep this true.
      instance.Get().enabled() = true;
      list.Get().PushBack(instance.Get());
    }
    Kit().SendValues(m_walk, "FilterExposedProperties(list(propertyinstance))", list.Get());
    for (int k = 0; k < 9; ++k) {
      // The answers are read from the list that was sent, so the hook works on the entries in
      // place. Entry on must be enabled, and so must the two without a flag.
      EXPECT_EQ(k == on || k >= 7, list.Get()[k]->enabled().Get()) << flags[on] << " " << names[k];
    }
  }
  EXPECT_EQ("CamDbState_WALK", NameOf(m_walk));
  // The name follows the id, not the name the node was made with. The list sent this time is
  // empty, so the renaming doesn't depend on having properties to filter.
  Set(m_walk, "m_iCharacterCamID", int32_t(kIdJumpDown));
  ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> none;
  Kit().SendValues(m_walk, "FilterExposedProperties(list(propertyinstance))", none.Get());
  EXPECT_EQ("CamDbState_JUMP_DOWN", NameOf(m_walk));
}

// The fall-in: three 0.01 s steps for 0.025 s, 0.005 s kept; a slow
// character or one running off the view leaves the yaw.
class CameraAITest : public StateManagerTest {
protected:
  void SetUp() override {
    StateManagerTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    // Initialises the camera itself, which StateManagerTest leaves out. The tests here don't
    // activate it, so its character and state manager are set by hand afterwards.
    Load();
    Set(m_camera, "_eCharacterRoot", m_hero);
    Set(m_camera, "_eStateManager", m_stateManager);
    Set(m_def, "m_tUseFallInLogic", true);
    // The start value is the cosine a movement direction has to exceed against the view, and the
    // convolution is the share of the old direction that one step keeps.
    Set(m_def, "m_nFallInStart", 0.5f);
    Set(m_def, "m_nFallInConvolution", 0.9f);
    // With no rotation the view points along +z, so the dot with a movement direction is simply
    // its normalised z part.
    Set(m_ctrl, "worldOrient", Quat::Identity());
  }
  // Hides the fixture's Update(), which messages the camera; this one goes to the AI node and
  // names the camera as owner.
  void Update(float dt) { Kit().SendValues(m_ai, "command_update(entity,number)", EntityRef(m_camera), dt); }
};

TEST_F(CameraAITest, FallInBlendsInFixedStepsAndKeepsTheRest) {
  // The horizontal speed is 2.0 with direction (0.6, 0.8) in x and z. The 0.3 in y does not enter
  // the expected yaw.
  Set(m_hero, "m_vVelocity", Vector(1.2f, 0.3f, 1.6f));
  // The value is arbitrary. The expected result is computed from the camera's orientation, so the
  // stored yaw must be overwritten and not blended.
  Cs().nYaw() = -2.0f;
  Update(0.025f);
  EXPECT_EQ(m_camera, Ref(m_ai, "_eOwner"));
  EXPECT_EQ(m_def, Ref(m_ai, "_eDef"));
  EXPECT_EQ(m_hero, Ref(m_ai, "_eCharacterRoot"));
  EXPECT_EQ(m_ctrl, Ref(m_ai, "_eCamera"));
  // Three steps keep 0.9^3 = 0.729 of the view and take 0.271 of the movement. That gives x =
  // 0.163 and z = 0.729 + 0.217 = 0.946, an angle of about 0.170.
  const float w = std::pow(0.9f, 3.0f);
  EXPECT_NEAR(std::atan2((1 - w) * 0.6f, w + (1 - w) * 0.8f), Cs().nYaw(), 1e-5f);
  EXPECT_NEAR(0.170f, Cs().nYaw(), 1e-3f);
  // The step count is one more than the whole hundredths in the time: 0.025 holds two, so three
  // steps run, and what lies beyond the two is carried over.
  EXPECT_NEAR(0.005f, Get<float>(m_ai, "m_nFallInTimeRest"), 1e-6f);
  // The rest joins the next frame: 0.005 + 0.006 runs two steps.
  Cs().nYaw() = 0.0f;
  Update(0.006f);
  // 0.011 holds one whole hundredth, so two steps run and 0.9^2 = 0.81 of the view is kept. The
  // remaining 0.001 is carried on.
  const float w2 = 0.81f;
  EXPECT_NEAR(std::atan2((1 - w2) * 0.6f, w2 + (1 - w2) * 0.8f), Cs().nYaw(), 1e-5f);
  EXPECT_NEAR(0.001f, Get<float>(m_ai, "m_nFallInTimeRest"), 1e-6f);
  // Too slow, or too far off the view: the yaw stays.
  Cs().nYaw() = -2.0f;
  // The direction is the same as before, with a dot of 0.8, so the lower speed is the one reason
  // left to hold the yaw.
  Set(m_hero, "m_vVelocity", Vector(0.6f, 0.0f, 0.8f));
  Update(0.025f);
  EXPECT_FLOAT_EQ(-2.0f, Cs().nYaw()) << "1.0 m/s";
  // Fast enough at about 2.06, but the dot is about -0.24, well below the start of 0.5.
  Set(m_hero, "m_vVelocity", Vector(-2.0f, 0.0f, -0.5f));
  Update(0.025f);
  EXPECT_FLOAT_EQ(-2.0f, Cs().nYaw()) << "running toward the camera";
  // The speed is 2.0 again and the dot is 1.2 / 2.0 = 0.6. Setting the start to the same 0.6 shows
  // that the dot has to be greater, not equal.
  Set(m_hero, "m_vVelocity", Vector(1.6f, 0.0f, 1.2f));
  Set(m_def, "m_nFallInStart", 0.6f);
  Update(0.025f);
  EXPECT_FLOAT_EQ(-2.0f, Cs().nYaw()) << "a dot of exactly the start";
  Set(m_def, "m_nFallInStart", 0.55f);
  Update(0.025f);
  // The movement has a positive x part, so a blend away from the straight view gives a positive
  // yaw, which the stored -2.0 can't be confused with.
  EXPECT_LT(0.0f, Cs().nYaw()) << "a dot of 0.6 above 0.55";
  Kit().Send(m_ai, "command_reset");
  EXPECT_EQ(nullptr, Ref(m_ai, "_eCharacterRoot"));
}

}  // namespace
}  // namespace cameratest
