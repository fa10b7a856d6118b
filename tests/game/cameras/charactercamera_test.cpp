// CharacterCamera (365): its registration against the tables, the load
// (defaults, masks, mode entries, listener, inversion), activation and
// deactivation with their companions, the mode loop of BaseState and its
// ending rule, the combat block's handlers, the speed ramps on the frame's
// game step, the input and look functions and the modifiers, over the
// written state manager, camera AI, definition, data collector and
// transitions, the kit's doubles of the other companions, the written
// InputCtrl and test modifiers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "game/cameras/cameramodifierbase_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/messageid.h"
#include "tests/game/cameras/charactercamerafixture.h"
#include "tests/support/cameradoubles.h"
#include "tests/support/registrationcheck.h"

namespace cameratest {
namespace {

// A modifier that answers what the test sets: a quaternion per kind, the
// field-of-view factor, and the health fraction it was last given.
struct CamTestModifier : ScriptModule<CamTestModifier, CameraModifierBase> {};
// The getters below all answer from these script properties, so a test steers the modifier with
// plain Set calls, and a modifier left untouched gives a field-of-view factor of 1.
const CamTestModifier::Property<Quat> kCamTestQuat{"camTestQuat:quaternion", nullptr, nullptr, 3};
const CamTestModifier::Property<float> kCamTestFactor{"camTestFactor:number", "1", nullptr, 3};
const CamTestModifier::Property<float> kCamTestHealth{"camTestHealth:number", "-1", nullptr, 3};
struct CamTestModifierRoot : CamTestModifier::Block<CamTestModifierRoot> {
  void OnShake(ScriptReply<Quat> out) { out = Property(kCamTestQuat).Get(); }
  // The health argument is stored before answering, because the test has no other way to see what
  // the camera passed in. The default of -1 shows that the handler has not run yet.
  void OnEffect(ScriptReply<Quat> out, float h) {
    Property(kCamTestHealth) = h;
    out = Property(kCamTestQuat).Get();
  }
  void OnTilt(ScriptReply<Quat> out) { out = Property(kCamTestQuat).Get(); }
  void OnFov(ScriptReply<float> out) { out = Property(kCamTestFactor).Get(); }
};
const int kCamTestModifierIndex = 612;

// Builds the rotation as (axis * sin(angle / 2), cos(angle / 2)). The axis is normalised first, so
// callers may pass something like (0, 1, 1) and still get a unit quaternion.
Quat AxisQuat(const Vector& axis, float angle) {
  const Vector a = axis.GetNormalized() * std::sin(angle / 2);
  return Quat(a.x, a.y, a.z, std::cos(angle / 2));
}
// Clamps t to 0..1 and then eases from 0 to 1, staying low for longer than the symmetric curve: at
// t = 0.5 it gives (1 - 0) * sin(pi / 4) / 2 = 0.3536 instead of 0.5. It is the reference for the
// lift over the character.
float HalfBell(float t) {
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return (1 - std::cos(3.14159265f * t)) * std::sin(3.14159265f * t / 2) / 2;
}
// The plain cosine S-curve: 0 at 0, 0.146447 at 0.25, 0.5 at 0.5, 0.853553 at 0.75 and 1 at 1. The
// speed ramp test takes its expected values from it.
float SymmetricHalfBell(float t) {
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return (1 - std::cos(3.14159265f * t)) / 2;
}
// Compares component by component, so a failure names the axis that is off, while the text in "at"
// tells which case of a loop failed.
void ExpectVector(const Vector& expected, const Vector& got, const std::string& at, float tolerance = 1e-4f) {
  EXPECT_NEAR(expected.x, got.x, tolerance) << at;
  EXPECT_NEAR(expected.y, got.y, tolerance) << at;
  EXPECT_NEAR(expected.z, got.z, tolerance) << at;
}
// The comparison is by component, not by rotation: q and -q turn a vector the same way, yet one
// would fail against the other. The expected value must therefore come from the same order of
// products as the camera's.
void ExpectQuatNear(const Quat& expected, const Quat& got, const std::string& at) {
  EXPECT_NEAR(expected.x, got.x, 1e-4f) << at;
  EXPECT_NEAR(expected.y, got.y, 1e-4f) << at;
  EXPECT_NEAR(expected.z, got.z, 1e-4f) << at;
  EXPECT_NEAR(expected.w, got.w, 1e-4f) << at;
}

// "name:type name:type ..." as a parameter list.
std::vector<std::string> CamParams(const std::string& text) {
  // Order and repeated names are kept, which matters for the local lists below, where names such
  // as ndelta occur several times. An empty text gives an empty list, and two blanks in a row
  // would give an empty entry.
  std::vector<std::string> params;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find(' ', at);
    params.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    // The last entry has no blank after it. Without this break, npos + 1 would wrap round to 0 and
    // the loop would start over from the first entry without end.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return params;
}
// The block defaults to 0, the place of _root in the member list. Handlers inside one of the two
// camera states must pass that state's member index instead, since names such as
// command_update_camera occur in both states and only the block tells them apart.
ExpectedMember CamHandler(const char* name, const std::string& params, int block = 0, int owner = 365) {
  return ExpectedMember{name, EXPECT_HANDLER, 3, params.empty() ? std::vector<std::string>() : CamParams(params), block, 0, owner};
}
// Functions stand outside the blocks, so they carry -1 like the root and the states do. Their
// third field is 1, where handlers have 3.
ExpectedMember CamFunction(const char* name, const std::string& params) {
  return ExpectedMember{name, EXPECT_FUNCTION, 1, params.empty() ? std::vector<std::string>() : CamParams(params), -1, 0, 365};
}
// The locals of the combat state as "name:type" entries, cut up by CamParams. The string pieces
// are joined by the compiler, so each piece but the last has to end in a blank, or two entries
// would fuse into one. A repeated name is an entry of its own and must not be merged.
const char* const kCombatLocals =
    "tReset:truth campropstruct:CameraModeProperties qtempquat:quaternion vpos:vector voldcameraposition:vector "
    "qoldcameraorient:quaternion naveragetimepassed:number vlookatpos:vector vinitialpos:vector qinitialorient:quaternion "
    "ninitialblendpos:number nfovtimer:number navoidcharacterfloorlift:number vin:vector vright:vector vup:vector "
    "nactualrotatepos:number nactualtiltpos:number ncurmindist:number npulltime:number npullrighttime:number "
    "npulllefttime:number nwanteddiminish:number nforcediminishtime:number tquarantineleft:truth tquarantineright:truth "
    "eoverridelookat:Entity noverridetime:number nfovfactor:number nwantedfovfactor:number nlastfovfactor:number "
    "npredictingturncurrentrate:number nangletoforceturn:number nangletoforcetimer:number nlastanglepos:number "
    "nangletoforcetimefactor:number nphysicsremainingtimelastframe:number ipausehackcounter:integer nphysframetime:number "
    "vuserinput:vector tpulling:truth npullfactor:number ndelta:number vin:vector voldpos:vector nveryclosefactor:number "
    "nverycloseraisecam:number ndelta:number vinterpolatedcharacterpos:vector ndelta:number vinzeroed:vector "
    "voverridezeroed:vector qrotation:quaternion qnormal:quaternion tpredicting:truth vmovedir:vector vsoonpos:vector "
    "hitstruct:PhysicsCastHitInfo vlocaldir:vector nfactor:number nfactor:number tdoit:truth etarget:Entity "
    "vtargetdir:vector vlocaldir:vector nfactor:number nfactor:number nfactor:number nfactor:number nforcedrotation:number "
    "nanglepos:number ndeltaanglepos:number vavoidcharacterdirection:vector navoidcharacteroverlapwidth:number "
    "navoidcharacteroverlapradius:number vavoidcharacterstartposition:vector vavoidcharacterendposition:vector "
    "vavoidcharacterdistance:vector isubdivision:integer j:integer eavoidcharacteroverlaplist:list(Entity) "
    "iindex:integer i:integer v0:vector v1:vector v2:vector navoidcharacterdistanceperpendicular:number nfloorlift:number "
    "vhorizontaldist:vector ndist:number noffset:number ncatchuplength:number vcammovedir:vector noffset:number "
    "ndelta:number ncatchuplength:number vcammovedir:vector hitstruct:PhysicsCastHitInfo volddir:vector nlen:number "
    "vhitpos:vector nmissinglength:number vvec:vector vvec:vector npushfactor:number hitstruct:PhysicsCastHitInfo "
    "vreversedir:vector vfoundnormal:vector tcanstillsee:truth vdir:vector nlen:number vright:vector vup:vector "
    "qorient:quaternion nsamplefrequencyhz:number nsampletime:number nfixedsampletime:number vnewlookatpos:vector "
    "voffset:vector vin:vector vcurrentalignment:vector ncurrentlen:number vright:vector vup:vector";
// The same form for the exploration state. The names are in lower case here, and the tests look
// locals up with that spelling, for example nusercontroltimeleft.
const char* const kExplorationLocals =
    "tReset:truth hd:DecelerationData pd:DecelerationData ha:AccelerationData pa:AccelerationData "
    "nusercontroltimeleft:number qinitialorient:quaternion vinitialpos:vector ninitialfov:number ninitialblendpos:number "
    "vin:vector ipausehackcounter:integer vuserinput:vector taicontrolled:truth tupdate:truth "
    "nprefearedheadspeed:number nprefpitchspeed:number vlookdir:vector vright:vector vup:vector qtempquat:quaternion "
    "vlookatpos:vector vcharworldpos:vector vtestpos:vector tcolldetected:truth ndist:number vworldpos:vector "
    "qorient:quaternion ndelta:number niny:number nyaw:number npitch:number vright:vector vup:vector qorient:quaternion "
    "vworldpos:vector vin:vector";

// Supplies what module 365 should have registered: the header with its base and parent, the
// properties and the members. A change to the camera's properties, handlers, functions or state
// locals has to be mirrored here.
REGISTRATION_TABLE(365) {
  const std::string E = "Entity";
  const char* const kPos = "Position and Fov";
  const char* const kSlug = "Camera Sluggishness";
  const char* const kInput = "Input Sluggishness";
  const char* const kAvoid = "Avoid Characters";
  // The combat settings' descriptors share their category.
  static std::vector<std::string> descriptors;
  // The vector is static so that the c_str() pointers taken from it stay valid after the table is
  // returned. It therefore has to be emptied on entry, or a second call would append to the
  // strings of the first. Pointers from an earlier call end here.
  descriptors.clear();
  // Growing the vector would move its strings and could leave earlier c_str() pointers dangling.
  // The 27 sliders and 2 truth entries below take 29 of the 32 places, so raise this number before
  // adding more than three.
  descriptors.reserve(32);
  // Puts the descriptor together from its parts. _nWantedHeight, for instance, gets
  // "control=slider|min=0.0|max=5.0|caption=Wanted Height|category=Combat Cam
  // Settings|subcategory=Position and Fov". The range text must bring its own bar between min and
  // max.
  const auto slider = [&](const char* name, const char* value, const char* range, const char* caption,
                          const char* sub) {
    descriptors.push_back(std::string("control=slider|") + range + "|caption=" + caption +
                          "|category=Combat Cam Settings|subcategory=" + sub);
    // The pointer is taken from the string just stored in the vector, not from a temporary, which
    // would be gone at the end of the statement.
    return ExpectedProperty{name, "number", value, descriptors.back().c_str(), 3};
  };
  // As slider, but without a range and with the subcategory fixed, because both switches belong to
  // the character avoidance group.
  const auto truth = [&](const char* name, const char* value, const char* caption) {
    descriptors.push_back(std::string("control=truth|caption=") + caption +
                          "|category=Combat Cam Settings|subcategory=Avoid Characters");
    return ExpectedProperty{name, "truth", value, descriptors.back().c_str(), 3};
  };
  std::vector<ExpectedProperty> properties = {
      {"m_iCameraId", "integer", "0", nullptr, 3},
      {"m_tIsActive", "truth", "false", nullptr, 3},
      {"m_tLockInput", "truth", "false", nullptr, 3},
      {"_sCameraData", "CameraData", nullptr, nullptr, 3},
      {"m_eCamera", "Entity", nullptr, nullptr, 3},
      {"_eDef", "Entity", nullptr, "control=entityref|caption=Camera ctrl def", 3},
      {"_eCharacterRoot", "Entity", nullptr, nullptr, 3},
      {"_nCurrentHeadingSpeed", "number", nullptr, nullptr, 3},
      {"_nCurrentPitchSpeed", "number", nullptr, nullptr, 3},
      {"_eStateManager", "Entity", nullptr, nullptr, 3},
      {"m_nInvertedFactorVertical", "number", nullptr, nullptr, 3},
      {"m_nInvertedFactorHorizontal", "number", nullptr, nullptr, 3},
      {"_vLastHitNormal", "vector", nullptr, nullptr, 3},
      {"_nActualDistance", "number", nullptr, nullptr, 3},
      {"m_nTimeAverageFactor", "number", "0.050000", "control=slider|min=0.0|max=1.0", 3},
      {"m_iCameraMode", "integer", "1", nullptr, 3},
      slider("_nWantedHeight", "2.500000", "min=0.0|max=5.0", "Wanted Height", kPos),
      slider("_nMaxHeight", "3.000000", "min=0.0|max=5.0", "Max Height", kPos),
      slider("_nWantedLookatHeight", "1.200000", "min=0.0|max=3.0", "Lookat Height ", kPos),
      slider("_nMinimumFloorLift", "0.500000", "min=-2.0|max=2.0", "Min Floor Height", kPos),
      slider("_nDefaultFov", "55.000000", "min=20.0|max=90.0", "FOV (vertical)", kPos),
      slider("_nMaxDist", "4.500000", "min=1.0|max=10.0", "max. distance", kPos),
      slider("_nMinDist", "3.000000", "min=0.5|max=10.0", "min. distance", kPos),
      slider("_nCollisionMinDist", "0.800000", "min=0.5|max=2.0", "min. dist. (collision)", kPos),
      slider("_nLookatSluggishFactor", "6.000000", "min=1.0|max=30.0", "Rotate factor", kSlug),
      slider("_nCatchUpSluggishFactor", "8.000000", "min=1.0|max=30.0", "chase target factor", kSlug),
      slider("_nGetAwaySluggishFactor", "20.000000", "min=1.0|max=30.0", "flee target factor", kSlug),
      slider("_nCollisionClipInFactor", "8.000000", "min=1.0|max=30.0", "collision factor", kSlug),
      slider("_nBlendToMinDistFactor", "20.000000", "min=1.0|max=30.0", "to-min-dist factor", kSlug),
      slider("_nBlendFromMinDistFactor", "1.000000", "min=1.0|max=30.0", "from-min-dist factor", kSlug),
      slider("_nFovBlendInTime", "0.650000", "min=1.0|max=5.0", "FOV blend in time", kSlug),
      slider("_nFovBlendOutTime", "2.200000", "min=1.0|max=5.0", "FOV blend out time", kSlug),
      slider("_nPredictingTurnMaxRate", "0.750000", "min=0.0|max=2.0", "Cornering max rate", kSlug),
      slider("_nPredictingTurnModification", "1.200000", "min=0.0|max=2.0", "Cornering magic factor", kSlug),
      slider("_nRotateSpeed", "3.000000", "min=0.0|max=5.0", "Rotate Speed (rad/sec)", kInput),
      slider("_nTiltSpeed", "5.000000", "min=0.0|max=10.0", "Tilt Speed (m/sec)", kInput),
      slider("_nRotateAccelSluggishFactor", "4.000000", "min=0.0|max=20.0", "Rotate Accel factor", kInput),
      slider("_nRotateDecelSluggishFactor", "10.000000", "min=0.0|max=20.0", "Rotate Decel factor", kInput),
      slider("_nTiltAccelSluggishFactor", "5.000000", "min=0.0|max=20.0", "Tilt Accel factor", kInput),
      slider("_nTiltDecelSluggishFactor", "10.000000", "min=0.0|max=20.0", "Tilt Decel factor", kInput),
      truth("_tAvoidCharacterTilt", "true", "Avoid Character Tilt"),
      truth("_tAvoidCharacterTiltDebug", "false", "Debug Avoid Character Tilt"),
      slider("_nAvoidCharacterScanLength", "0.600000", "min=0.1|max=1.0", "Scan Length", kAvoid),
      slider("_nAvoidCharacterScanWidth", "0.650000", "min=0.1|max=1.0", "Scan Width", kAvoid),
      slider("_nAvoidCharacterFloorLiftScale", "2.500000", "min=0.1|max=1.0", "Tilt Scale", kAvoid),
      {"m_nAvoidCharacterBaseHeight", "number", nullptr, nullptr, 3},
      {"m_tAvoidCharacterLiftActive", "truth", "false", nullptr, 3},
      {"_nConvolutionLookatWaypoint", "number", "2.000000",
       "control=slider|min=0.0|max=3.0|caption=Convolution|category=LookAtWaypoint", 3},
      {"_iInputPlayerId", "integer", nullptr, nullptr, 3},
      {"_eAI", "Entity", nullptr, nullptr, 3},
      {"_nInitialBlendInTime", "number", "0.400000", nullptr, 3},
      {"_nInitialBlendInTimeExploration", "number", "0.700000", nullptr, 3},
      {"m_CollisionCameraData", "CameraData", nullptr, nullptr, 3},
      {"m_nLastDistance", "number", nullptr, nullptr, 3},
      {"m_eCombatManipulator", "Entity", nullptr, nullptr, 3},
      {"_vLastCameraStick", "vector", nullptr, nullptr, 3},
      {"m_iActiveStateMode", "integer", "0", nullptr, 3},
      {"m_iCastRayShapeGroupMask", "integer", nullptr, nullptr, 3},
      {"m_iAvoidCharacterShapeGroupMask", "integer", nullptr, nullptr, 3},
      {"_CameraProperties", "list(CameraModeProperties)", nullptr, nullptr, 3},
      {"m_CatchUpData", "CatchUpData", nullptr, nullptr, 3},
      {"_vMouseSpeed", "vector", nullptr, nullptr, 3},
  };
  // The two end points shared by the signatures of the collision casts. The parts appended to it
  // start with a blank, which CamParams needs as separator.
  const std::string V2 = "vFrom:vector vTo:vector";
  // The order matters: handlers refer to the block that holds them by its position in this list,
  // so an entry put in before a state shifts the index that state's handlers must carry. The first
  // two handlers are listed with owner 104, the rest with 365.
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {}, -1, 0, 365},
      {"command_get_camera_data", EXPECT_HANDLER, 3, {"<return>:CameraData"}, 0, 0x8953AAA5u, 104},
      {"command_register__as_game_event_scene_listener", EXPECT_HANDLER, 3, {}, 0, 0, 104},
      CamHandler("command_game_event(integer,entity,integer,number,entity)",
                 "iEventId:integer eSender:Entity iData:integer nData:number eData:Entity"),
      CamHandler("command_combat_begin(entity,truth)", "eTarget:Entity tAllowCut:truth"),
      CamHandler("command_combat_end", ""),
      CamHandler("command_change_camera_mode(integer)", "iCameraMode:integer"),
      CamHandler("command_should_change_state", "<return>:truth"),
      {"BaseState", EXPECT_STATE, 3, {}, -1, 0, 365},
      {"StateActiveCombat", EXPECT_STATE, 3, CamParams(kCombatLocals), -1, 0, 365},
      CamHandler("command_update_camera", "", kCombatMember),
      CamHandler("command_lookat_target_timed(entity,number,number)",
                 "eMyOverrideLookat:Entity nMyTime:number nMyFovFactor:number", kCombatMember),
      CamHandler("command_force_rotate(number,number)", "nAngle:number nTime:number", kCombatMember),
      CamHandler("command_player_teleported(quaternion)", "qOrient:quaternion", kCombatMember),
      CamHandler("command_set_in_vector(vector)", "vVector:vector", kCombatMember),
      {"StateActiveExploration", EXPECT_STATE, 3, CamParams(kExplorationLocals), -1, 0, 365},
      CamHandler("command_update_camera", "", kExplorationMember),
      CamHandler("command_set_in_vector(vector)", "vVector:vector", kExplorationMember),
      CamHandler("command_player_teleported(quaternion)", "qOrient:quaternion", kExplorationMember),
      CamFunction("CapsuleCheck", "vCharWorldPos:vector vTestPos:vector <return>:number"),
      CamFunction("OffsetXCheck", "vCharWorldPos:vector vTestPos:vector <return>:number"),
      CamFunction("LineCheckDistanceCalc",
                  "vHitPoint:vector vHitNormal:vector vTestPos:vector nDistCharToCam:number <return>:number"),
      CamFunction("LineChecks", "vChar:vector vTestPos:vector <return>:number"),
      CamFunction("CheckForCollision", V2 + " nSphereDiameter:number <return>:number"),
      CamFunction("TestCollision", V2 + " nSphereDiameter:number <return>:vector"),
      CamFunction("CapsuleCheckHitStruct", V2 + " nSphereDiameter:number <return>:PhysicsCastHitInfo"),
      CamFunction("CastRay", V2 + " <return>:number"),
      CamFunction("CastRayHitStruct", V2 + " <return>:PhysicsCastHitInfo"),
      CamFunction("SetCollisionData", "s:CameraData"),
      CamFunction("InitCatchUp", ""),
      CamFunction("CatchUpTransition",
                  "nDeltaTime:number nCurrent:number nPrefered:number CatchUpDataStruct:CatchUpData <return>:number"),
      CamFunction("EvalDistanceCatchUp", ""),
      CamFunction("ReceiveButtonInputs", ""),
      CamFunction("HandleSpeed",
                  "nPrefSpeed:number nCurrentSpeed:number dataDeA:DecelerationData nMaxDurationDeA:number "
                  "dataA:AccelerationData nMaxDurationA:number <return>:number"),
      CamFunction("HandleAcceleration",
                  "nPrefSpeed:number nCurrentSpeed:number data:AccelerationData nMaxDuration:number <return>:number"),
      CamFunction("HandleDeceleration",
                  "nPrefSpeed:number nCurrentSpeed:number data:DecelerationData nMaxDuration:number <return>:number"),
      CamFunction("GetUserInput", "<return>:vector"),
      CamFunction("GetInvertedFactVer", "<return>:number"),
      CamFunction("GetInvertedFactHor", "<return>:number"),
      CamFunction("ClampHeadingSpeedWithinCone", "nSpeed:number <return>:number"),
      CamFunction("ApplyModifiers", ""),
      CamFunction("GetLookDir", "<return>:vector"),
      CamFunction("GetLookatWorldpos", "<return>:vector"),
      CamFunction("GetYOffSet", "vTestPos:vector <return>:number"),
      CamFunction("GetHeadBonePos", "<return>:vector"),
      CamFunction("GetActualOffSetX", "<return>:number"),
      CamFunction("GetSign", "value:number <return>:number"),
      CamFunction("InitializeCameraProperties", ""),
      CamFunction("Cornering", "<return>:truth"),
      CamHandler("initialize_local", ""),
      CamHandler("initialize_external", ""),
      CamHandler("command_activate(integer,entity)", "iInputPlayerId:integer eCharacterRoot:" + E),
      CamHandler("command_deactivate", ""),
      CamHandler("command_get_look_at_entity", "<return>:Entity"),
      CamHandler("FilterExposedProperties(list(propertyinstance))", "p:list(PropertyInstance)"),
  };
  return {{"CharacterCamera", 365, "Node", "CameraBase", false, false}, properties, members};
}

// Adds nothing to the shared fixture and only gives these tests a suite name of their own.
// Googletest builds a new fixture object for each test, so every test that needs the camera calls
// Load itself.
class CharacterCameraLifeTest : public CharacterCameraTest {};

TEST_F(CharacterCameraLifeTest, RegistrationMatchesItsTables) {
  // The check answers with a list of lines, and an empty list means agreement. Comparing lists
  // rather than a truth value makes a failure print the lines themselves.
  EXPECT_EQ(Lines(), CheckRegisteredModule(365));
}

// After load: registered with its controller as type 0, the wanted mode
// combat, the running mode exploration, 3.5 m, the two masks, the catch-up
// from the definition, the two mode entries from the properties, the
// listener of event 610 and the inversion factors of an unset player.
TEST_F(CharacterCameraLifeTest, LoadTakesItsDefaultsAndBuildsTheModeEntries) {
  // The expectations that follow hold before any activation: the camera has its data but no
  // character and no running camera state.
  Load();
  EXPECT_EQ(0, Get<int32_t>(m_camera, "m_iCameraId"));
  EXPECT_EQ(m_ctrl, Ref(m_camera, "m_eCamera"));
  // The camera's id is also its place in the controller's list, so id 0 has to lead back to this
  // camera at index 0.
  EXPECT_EQ(m_camera, Get<ScriptList<EntityRef>>(m_ctrl, "m_eCamerasList")[0].Get().Get());
  // The wanted mode and the running mode differ on purpose at this point. That is why the first
  // activation enters combat although exploration is what the camera settles in.
  EXPECT_EQ(1, Get<int32_t>(m_camera, "m_iCameraMode"));
  EXPECT_EQ(0, Get<int32_t>(m_camera, "m_iActiveStateMode"));
  EXPECT_FLOAT_EQ(3.5f, Get<float>(m_camera, "_nActualDistance"));
  EXPECT_EQ(33, Get<int32_t>(m_camera, "m_iCastRayShapeGroupMask"));
  EXPECT_EQ(2, Get<int32_t>(m_camera, "m_iAvoidCharacterShapeGroupMask"));
  const CatchUpData catchUp = Get<CatchUpData>(m_camera, "m_CatchUpData");
  EXPECT_FLOAT_EQ(10.0f, catchUp.nFactor());
  EXPECT_FLOAT_EQ(0.0f, catchUp.nAccTime());
  EXPECT_FALSE(catchUp.tAllowed());
  EXPECT_FLOAT_EQ(1.0f, Get<float>(m_camera, "m_nInvertedFactorVertical"));
  EXPECT_FLOAT_EQ(1.0f, Get<float>(m_camera, "m_nInvertedFactorHorizontal"));
  // A registration is logged as the event's number and the listener's name. The list is searched
  // rather than compared whole, so further registrations do not disturb the test.
  const Lines registrations = m_kit->GameEventRegistrations(m_events);
  EXPECT_NE(registrations.end(), std::find(registrations.begin(), registrations.end(), "610 cam"));

  // Each field of both entries against the property it is filled from.
  struct Field {
    const char* property;
    // Reads one field out of an entry by its typed accessor, so that a single loop can compare
    // fields which have no common index.
    std::function<float(const CameraModeProperties&)> read;
  };
  // The 26 fields that both modes fill from the same property. The initial blend-in time is left
  // out because each mode takes it from a different property, and it is compared separately below.
  // _nMaxHeight and the two avoidance switches have no row either.
  const std::vector<Field> fields = {
      {"_nWantedHeight", [](const CameraModeProperties& e) { return e.nWantedHeight().Get(); }},
      {"_nWantedLookatHeight", [](const CameraModeProperties& e) { return e.nWantedLookatHeight().Get(); }},
      {"_nMinimumFloorLift", [](const CameraModeProperties& e) { return e.nMinimumFloorLift().Get(); }},
      {"_nDefaultFov", [](const CameraModeProperties& e) { return e.nDefaultFov().Get(); }},
      {"_nMaxDist", [](const CameraModeProperties& e) { return e.nMaxDist().Get(); }},
      {"_nMinDist", [](const CameraModeProperties& e) { return e.nMinDist().Get(); }},
      {"_nCollisionMinDist", [](const CameraModeProperties& e) { return e.nCollisionMinDist().Get(); }},
      {"_nLookatSluggishFactor", [](const CameraModeProperties& e) { return e.nLookatSluggishFactor().Get(); }},
      {"_nCatchUpSluggishFactor", [](const CameraModeProperties& e) { return e.nCatchUpSluggishFactor().Get(); }},
      {"_nGetAwaySluggishFactor", [](const CameraModeProperties& e) { return e.nGetAwaySluggishFactor().Get(); }},
      {"_nCollisionClipInFactor", [](const CameraModeProperties& e) { return e.nCollisionClipInFactor().Get(); }},
      {"_nBlendToMinDistFactor", [](const CameraModeProperties& e) { return e.nBlendToMinDistFactor().Get(); }},
      {"_nBlendFromMinDistFactor", [](const CameraModeProperties& e) { return e.nBlendFromMinDistFactor().Get(); }},
      {"_nFovBlendInTime", [](const CameraModeProperties& e) { return e.nFovBlendInTime().Get(); }},
      {"_nFovBlendOutTime", [](const CameraModeProperties& e) { return e.nFovBlendOutTime().Get(); }},
      {"_nPredictingTurnMaxRate", [](const CameraModeProperties& e) { return e.nPredictingTurnMaxRate().Get(); }},
      {"_nPredictingTurnModification", [](const CameraModeProperties& e) { return e.nPredictingTurnModification().Get(); }},
      {"_nRotateSpeed", [](const CameraModeProperties& e) { return e.nRotateSpeed().Get(); }},
      {"_nTiltSpeed", [](const CameraModeProperties& e) { return e.nTiltSpeed().Get(); }},
      {"_nRotateAccelSluggishFactor", [](const CameraModeProperties& e) { return e.nRotateAccelSluggishFactor().Get(); }},
      {"_nRotateDecelSluggishFactor", [](const CameraModeProperties& e) { return e.nRotateDecelSluggishFactor().Get(); }},
      {"_nTiltAccelSluggishFactor", [](const CameraModeProperties& e) { return e.nTiltAccelSluggishFactor().Get(); }},
      {"_nTiltDecelSluggishFactor", [](const CameraModeProperties& e) { return e.nTiltDecelSluggishFactor().Get(); }},
      {"_nAvoidCharacterScanLength", [](const CameraModeProperties& e) { return e.nAvoidCharacterScanLength().Get(); }},
      {"_nAvoidCharacterScanWidth", [](const CameraModeProperties& e) { return e.nAvoidCharacterScanWidth().Get(); }},
      {"_nAvoidCharacterFloorLiftScale", [](const CameraModeProperties& e) { return e.nAvoidCharacterFloorLiftScale().Get(); }},
  };
  // Compares with the properties as they are at the time of the call, not with fixed numbers, so
  // the same check serves after the load and after the edits.
  const auto expectEntries = [&](const std::string& at) {
    const ScriptList<CameraModeProperties> entries = Get<ScriptList<CameraModeProperties>>(m_camera, "_CameraProperties");
    // Keeps the loop from indexing into a list that is too short. The failed assertion leaves just
    // this lambda, and the test body goes on after the call.
    ASSERT_EQ(2, entries.Size()) << at;
    for (int mode = 0; mode < 2; ++mode) {
      const CameraModeProperties entry = entries[mode].Get();
      for (const Field& f : fields) EXPECT_FLOAT_EQ(Get<float>(m_camera, f.property), f.read(entry)) << at << f.property;
    }
    // Index 0 is exploration and takes 0.7 s by default, index 1 is combat and takes 0.4 s.
    // Swapping the two sources would pass the loop above and is caught here.
    EXPECT_FLOAT_EQ(Get<float>(m_camera, "_nInitialBlendInTimeExploration"), entries[0]->nInitialBlendInTime()) << at;
    EXPECT_FLOAT_EQ(Get<float>(m_camera, "_nInitialBlendInTime"), entries[1]->nInitialBlendInTime()) << at;
  };
  expectEntries("load");
  // Fixed numbers back up the comparison with the properties, which would also hold if both sides
  // were wrong. The 0.65 here and the 2.5 on the next line lie outside their sliders' ranges of
  // 1.0 to 5.0 and 0.1 to 1.0, so the load must take the value as it is and not clamp it.
  EXPECT_FLOAT_EQ(0.65f, Get<ScriptList<CameraModeProperties>>(m_camera, "_CameraProperties")[1]->nFovBlendInTime());
  EXPECT_FLOAT_EQ(2.5f, Get<ScriptList<CameraModeProperties>>(m_camera, "_CameraProperties")[1]->nAvoidCharacterFloorLiftScale());
  EXPECT_FLOAT_EQ(0.7f, Get<ScriptList<CameraModeProperties>>(m_camera, "_CameraProperties")[0]->nInitialBlendInTime());
  // The editor's edits reach the entries when the properties are shown.
  Set(m_camera, "_nWantedHeight", 4.25f);
  Set(m_camera, "_nInitialBlendInTime", 0.9f);
  Set(m_camera, "_nAvoidCharacterScanWidth", 0.3f);
  // Set writes just the camera's property. After this message the entries must carry the three new
  // values as well.
  Kit().Send(m_camera, "FilterExposedProperties(list(propertyinstance))");
  expectEntries("edited");
  // The height was set once, and the exploration entry has to show it too, since both modes share
  // that property.
  EXPECT_FLOAT_EQ(4.25f, Get<ScriptList<CameraModeProperties>>(m_camera, "_CameraProperties")[0]->nWantedHeight());
}

// Activation in its order: the state manager initialised, the manipulator
// created and initialised, the node enabled, event 400 broadcast, then
// BaseState runs the combat state once with tReset; its first update ends
// it and exploration follows. The controller's pose stays the camera's own.
TEST_F(CharacterCameraLifeTest, ActivationRunsItsStepsThenTheCombatEntryThenExploration) {
  Load();
  Kit().WatchDeliveries({"GameEventCtrl"}, [](const ScriptDelivery& d) {
    const std::string line = ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells);
    if (line.find("broadcast") != std::string::npos) CameraDoubleLog().push_back(line);
  });
  // The data collector's call is added to the same log as the other doubles and the broadcast.
  // With everything in one list, the comparison below checks the order across companions and not
  // merely that the calls happened.
  LogCollectorCharacter();
  // Switched off beforehand, so that finding it enabled after the activation proves that the
  // activation did it.
  Set(m_camera, "enabled", false);
  // Drops what the load has logged, which would otherwise stand in front of the activation's own
  // lines.
  CameraDoubleLog().clear();
  Activate(0);
  Entity* manipulator = Ref(m_camera, "m_eCombatManipulator");
  // The next lines read through this pointer, so the test has to stop here when no manipulator was
  // created.
  ASSERT_NE(nullptr, manipulator);
  EXPECT_EQ("CameraCharacterCombatManipulator", std::string(manipulator->GetType()->GetScript()->GetName().CStr()));
  EXPECT_EQ(m_camera, CastToNodeClass(manipulator)->GetParent());
  // The created entity may have no name, and the log then writes "null" for it. The expected text
  // is built to match either case.
  const std::string manipulatorName = NameOf(manipulator);
  // Two different manipulators appear here. The one logged as "manipulator" is the state manager's
  // companion, and the other is the combat manipulator made during this activation, logged under
  // its own name. The second gets the first as an argument, so the state manager has to be
  // initialised before it.
  EXPECT_EQ(Lines({"manipulator command_initialize(cam,0,hero,ctrl)", "collector command_set_character_root(hero)",
                   (manipulatorName.empty() ? "null" : manipulatorName) + " command_init(manipulator,hero,cam,0)",
                   "events: command_broadcast_gameevent(400,cam,0,0,null)"}),
            CompanionLog());
  EXPECT_TRUE(Get<bool>(m_camera, "enabled"));
  EXPECT_EQ(m_hero, Ref(m_camera, "_eCharacterRoot"));
  EXPECT_EQ(m_ai, Ref(m_camera, "_eAI"));
  EXPECT_EQ(m_stateManager, Ref(m_camera, "_eStateManager"));
  EXPECT_EQ(m_hero, Ref(m_stateManager, "_eCharacterRoot")) << "the state manager took the character";
  EXPECT_EQ(m_ctrl, Ref(m_stateManager, "_eCameraCtrl"));
  Frame();
  // Blocks lists the member indices of the running blocks from the root inwards. Activation has
  // only set the loop up, and it takes this frame for BaseState to enter the combat state.
  EXPECT_EQ((std::vector<int>{0, kBaseStateMember, kCombatMember}), Blocks());
  EXPECT_TRUE(Local<bool>(kCombatMember, "tReset"));
  // Entering by reset has already put the wanted mode back to exploration, while the running mode
  // is now combat. This difference is what makes the next update end the state.
  EXPECT_EQ(0, Get<int32_t>(m_camera, "m_iCameraMode"));
  EXPECT_EQ(1, Get<int32_t>(m_camera, "m_iActiveStateMode"));
  EXPECT_TRUE(Get<bool>(m_camera, "m_tIsActive")) << "so that the controller's update ends it";
  Frame();
  EXPECT_EQ((std::vector<int>{0, kBaseStateMember, kCombatMember}), Blocks()) << "waits for its update";
  // Frames alone do not end a camera state. The update lets the state see that another mode is
  // wanted, and the frame after it gives BaseState its turn to start the next one.
  Update();
  Frame();
  EXPECT_EQ((std::vector<int>{0, kBaseStateMember, kExplorationMember}), Blocks());
  EXPECT_FALSE(Local<bool>(kExplorationMember, "tReset"));
  EXPECT_EQ(0, Get<int32_t>(m_camera, "m_iActiveStateMode"));
  // A value of -1 is what a fresh entry leaves in this local. The mode test uses this later to
  // recognise a restart.
  EXPECT_FLOAT_EQ(-1.0f, Local<float>(kExplorationMember, "nusercontroltimeleft"));
  // A second activation restarts the loop with the combat entry.
  Activate(0);
  Frame();
  EXPECT_EQ((std::vector<int>{0, kBaseStateMember, kCombatMember}), Blocks());
  EXPECT_TRUE(Local<bool>(kCombatMember, "tReset"));
}

// The inversion factors follow the player's camera settings: read at load
// and again on event 610 only; the base's handling of the event comes first.
TEST_F(CharacterCameraLifeTest, InversionFollowsThePlayersSettings) {
  // The inversion is read through the game state controller in library 17 and on to its settings.
  // This chain has to be in place before Load, because the load already reads the factors.
  m_kit->SetPlatformId(1);
  Entity* settings = Make("SettingsState", "settings");
  Entity* gameState = Make("GameStateCtrl", "gameState");
  Set(gameState, "_eSettingsState", settings);
  Set(m_kit->Library(17), "m_eGameStateCtrl", gameState);
  Kit().Send(settings, "initialize_local");
  SetMetaDevice(2);
  // Inverts the vertical axis for device 2, the device the player was just given. An inverted axis
  // shows as a factor of -1, a normal one as 1.
  Kit().SendValues(gameState, "command_set_vertical_cam(integer,integer)", 2, 1);
  Load();
  EXPECT_FLOAT_EQ(-1.0f, Get<float>(m_camera, "m_nInvertedFactorVertical"));
  EXPECT_FLOAT_EQ(1.0f, Get<float>(m_camera, "m_nInvertedFactorHorizontal"));
  // Both axes are changed to the opposite of what was loaded, so a reading taken at the wrong
  // moment, or of one axis alone, cannot go unnoticed.
  Kit().SendValues(gameState, "command_set_vertical_cam(integer,integer)", 2, 0);
  Kit().SendValues(gameState, "command_set_horizontal_cam(integer,integer)", 2, 1);
  const auto event = [&](int32_t id) {
    Kit().SendValues(m_camera, "command_game_event(integer,entity,integer,number,entity)", id, EntityRef(), 0, 0.0f, EntityRef());
  };
  event(611);
  EXPECT_FLOAT_EQ(-1.0f, Get<float>(m_camera, "m_nInvertedFactorVertical")) << "other events read nothing";
  // The flag is raised before event 610 to show that rereading the settings leaves it alone. Event
  // 2 then lowers it, which shows that the base's handling is still reached through the override.
  Set(m_camera, "m_tIsActive", true);
  event(610);
  EXPECT_FLOAT_EQ(1.0f, Get<float>(m_camera, "m_nInvertedFactorVertical"));
  EXPECT_FLOAT_EQ(-1.0f, Get<float>(m_camera, "m_nInvertedFactorHorizontal"));
  EXPECT_TRUE(Get<bool>(m_camera, "m_tIsActive"));
  event(2);
  EXPECT_FALSE(Get<bool>(m_camera, "m_tIsActive")) << "the scene's deactivation, by the base";
}

// Combat begin and end move the wanted mode; the running state ends on its
// next update and BaseState runs the state of the wanted mode, except that a
// mouse player is always given exploration. A mode with no state waits.
TEST_F(CharacterCameraLifeTest, ModeMessagesSwitchStatesAndTheMouseForcesExploration) {
  Load();
  // The way into exploration: the activation starts the combat entry in the first frame, the
  // update ends it, and the second frame starts exploration. The tests that need exploration
  // repeat these steps and assert the blocks before they go on.
  Activate(0);
  Frame();
  Update();
  Frame();
  ASSERT_EQ((std::vector<int>{0, kBaseStateMember, kExplorationMember}), Blocks());
  Kit().SendValues(m_camera, "command_combat_begin(entity,truth)", EntityRef(m_hero), true);
  EXPECT_EQ(1, Get<int32_t>(m_camera, "m_iCameraMode"));
  Frame();
  EXPECT_EQ((std::vector<int>{0, kBaseStateMember, kExplorationMember}), Blocks()) << "only its update ends a state";
  Update();
  Frame();
  EXPECT_EQ((std::vector<int>{0, kBaseStateMember, kCombatMember}), Blocks());
  // Combat entered by a message is not a reset. The flag separates this entry from the one after
  // an activation, where the wanted mode is put back to exploration at once.
  EXPECT_FALSE(Local<bool>(kCombatMember, "tReset"));
  EXPECT_EQ(1, Get<int32_t>(m_camera, "m_iActiveStateMode"));
  CameraDoubleLog().clear();
  Kit().Send(m_camera, "command_combat_end");
  EXPECT_EQ(Lines({"manipulator command_combat_end()"}), CompanionLog());
  // The message moves the wanted mode in addition to telling the manipulator. The change of state
  // still needs the update and the frame that follow.
  EXPECT_EQ(0, Get<int32_t>(m_camera, "m_iCameraMode"));
  Update();
  Frame();
  EXPECT_EQ((std::vector<int>{0, kBaseStateMember, kExplorationMember}), Blocks());

  // With the mouse, a combat begin restarts exploration.
  SetMetaDevice(2);
  // Exploration to exploration looks the same in Blocks, so the local is marked with 5. If the
  // state were simply kept, the mark would survive, while a new entry sets -1 again.
  ValueCell* timeLeft = nullptr;
  ASSERT_TRUE(LocalCells(kExplorationMember, "nusercontroltimeleft", &timeLeft));
  SetCellFloat(timeLeft, 5.0f);
  Kit().SendValues(m_camera, "command_combat_begin(entity,truth)", EntityRef(m_hero), false);
  Update();
  Frame();
  EXPECT_EQ((std::vector<int>{0, kBaseStateMember, kExplorationMember}), Blocks());
  // The combat begin had set the wanted mode to 1, and BaseState has overwritten it with 0.
  // Otherwise the new exploration state would see a difference again at its next update and end
  // once more.
  EXPECT_EQ(0, Get<int32_t>(m_camera, "m_iCameraMode"));
  EXPECT_EQ(0, Get<int32_t>(m_camera, "m_iActiveStateMode"));
  EXPECT_FLOAT_EQ(-1.0f, Local<float>(kExplorationMember, "nusercontroltimeleft")) << "a fresh entry";

  // A mode of neither kind: BaseState looks again every frame.
  SetMetaDevice(-1);
  // The mouse player was taken away first, since the mouse rule would otherwise decide which mode
  // runs. Mode 2 then reaches BaseState unchanged and matches neither state.
  Kit().SendValues(m_camera, "command_change_camera_mode(integer)", 2);
  Update();
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ((std::vector<int>{0, kBaseStateMember}), Blocks());
  // No update is needed this time: no camera state is running that would have to end first, so
  // BaseState picks up the new mode on its next look.
  Kit().SendValues(m_camera, "command_change_camera_mode(integer)", 1);
  Frame();
  EXPECT_EQ((std::vector<int>{0, kBaseStateMember, kCombatMember}), Blocks());
}

// Each exploration update steps the state manager by the frame's game time;
// while paused (a step of 0) only the first update does.
TEST_F(CharacterCameraLifeTest, ExplorationStepsTheStateManagerOncePerPause) {
  Load();
  Activate(0);
  Frame();
  Update();
  Frame();
  ASSERT_EQ((std::vector<int>{0, kBaseStateMember, kExplorationMember}), Blocks());
  // Takes the state manager's steps out of the log and empties it, so each call reports what has
  // happened since the one before.
  const auto steps = [&]() {
    Lines lines;
    for (const std::string& line : CompanionLog()) {
      // The 27 is the length of the prefix with its bracket: 11 letters, a blank and the 15
      // characters of "command_update(". Change both together.
      if (line.compare(0, 27, "manipulator command_update(") == 0) lines.push_back(line);
    }
    CameraDoubleLog().clear();
    return lines;
  };
  CameraDoubleLog().clear();
  // The step is a property of the frame, so two updates within one frame both pass the full 0.25.
  // Nothing divides the time between them.
  Frame(0.25f);
  Update();
  Update();
  EXPECT_EQ(Lines({"manipulator command_update(0.25)", "manipulator command_update(0.25)"}), steps());
  // A step of 0 is how the pause shows. The first update still goes through with 0, and the next
  // two are held back.
  Frame(0.0f);
  Update();
  Update();
  Update();
  EXPECT_EQ(Lines({"manipulator command_update(0)"}), steps());
  // A frame with game time ends the pause and rearms the single step, so the following frame of 0
  // is let through once again. If the count were not reset, the second line would be missing here.
  Frame(0.5f);
  Update();
  Frame(0.0f);
  Update();
  EXPECT_EQ(Lines({"manipulator command_update(0.5)", "manipulator command_update(0)"}), steps()) << "a new pause";
  // An update that ends the state does not step the manager.
  Kit().SendValues(m_camera, "command_change_camera_mode(integer)", 1);
  Frame(0.25f);
  Update();
  // The change of mode is tested before the manager is stepped. The last update of a state
  // therefore leaves the character state as it was.
  EXPECT_EQ(Lines(), steps());
}

// Deactivation releases the companions it has, once (the state manager
// passes the release on to its data collector); sends to companions that
// do not exist are skipped.
TEST_F(CharacterCameraLifeTest, DeactivationAndCombatEndSkipMissingCompanions) {
  Load();
  LogCollectorCharacter();
  // Sent before any activation, so there is neither a combat manipulator nor a state manager or AI
  // to tell. The handlers must pass over the empty references.
  Kit().Send(m_camera, "command_combat_end");
  Kit().Send(m_camera, "command_deactivate");
  EXPECT_EQ(Lines(), CompanionLog());
  // Even without a manipulator the wanted mode moves from its default of 1 to 0, so skipping the
  // send must not skip the rest of the handler.
  EXPECT_EQ(0, Get<int32_t>(m_camera, "m_iCameraMode"));
  Activate(0);
  Frame();
  // An EntityRef and not a bare pointer, because the deactivation deletes the entity. The
  // reference then reads as null, where a pointer would dangle.
  EntityRef manipulator(Ref(m_camera, "m_eCombatManipulator"));
  // The name has to be fetched now, while the entity still exists to be asked.
  const std::string name = NameOf(manipulator.Get()).empty() ? "null" : NameOf(manipulator.Get());
  CameraDoubleLog().clear();
  Kit().Send(m_camera, "command_deactivate");
  // The order is part of the check: the combat manipulator is released first, then the state
  // manager with its own companions, and the AI last.
  EXPECT_EQ(Lines({name + " command_deinit()", "manipulator command_reset()", "collector command_set_character_root(null)",
                   "ai command_reset()"}),
            CompanionLog());
  EXPECT_EQ(nullptr, manipulator.Get()) << "deleted";
  EXPECT_EQ(nullptr, Ref(m_camera, "m_eCombatManipulator"));
  EXPECT_EQ(nullptr, Ref(m_camera, "_eCharacterRoot"));
  EXPECT_EQ((std::vector<int>{0, kBaseStateMember, kCombatMember}), Blocks()) << "the state machine is kept";
  CameraDoubleLog().clear();
  // The manipulator is gone, so its command_deinit must not appear again. The state manager and
  // the AI are still referenced and are reset a second time.
  Kit().Send(m_camera, "command_deactivate");
  EXPECT_EQ(Lines({"manipulator command_reset()", "collector command_set_character_root(null)", "ai command_reset()"}),
            CompanionLog());
}

// The combat block's handlers write its locals; a teleport moves the look-at
// point with the character and aims along the new facing, slightly down.
TEST_F(CharacterCameraLifeTest, CombatHandlersWriteTheStateLocals) {
  Load();
  Activate(0);
  Frame();
  ASSERT_EQ((std::vector<int>{0, kBaseStateMember, kCombatMember}), Blocks());
  // The factor is the reciprocal of the time: 2 s gives 0.5 and 0.25 s gives 4. A time of 0 must
  // not be divided by and gives 1.
  const struct {
    float time;
    float factor;
  } rotations[] = {{0.0f, 1.0f}, {2.0f, 0.5f}, {0.25f, 4.0f}};
  for (const auto& r : rotations) {
    Kit().SendValues(m_camera, "command_force_rotate(number,number)", 1.5f, r.time);
    EXPECT_FLOAT_EQ(r.factor, Local<float>(kCombatMember, "nangletoforcetimefactor")) << r.time;
    EXPECT_FLOAT_EQ(1.5f, Local<float>(kCombatMember, "nangletoforceturn"));
    // Each request sets the timer to 1 and the last angle to 0, so a new forced turn starts from
    // its beginning even if one was under way.
    EXPECT_FLOAT_EQ(1.0f, Local<float>(kCombatMember, "nangletoforcetimer"));
    EXPECT_FLOAT_EQ(0.0f, Local<float>(kCombatMember, "nlastanglepos"));
  }
  Kit().SendValues(m_camera, "command_lookat_target_timed(entity,number,number)", EntityRef(m_ctrl), 0.5f, 1.2f);
  EXPECT_EQ(m_ctrl, Local<EntityRef>(kCombatMember, "eoverridelookat").Get());
  EXPECT_FLOAT_EQ(0.5f, Local<float>(kCombatMember, "noverridetime"));
  EXPECT_FLOAT_EQ(1.2f, Local<float>(kCombatMember, "nwantedfovfactor"));
  EXPECT_FLOAT_EQ(1.0f, Local<float>(kCombatMember, "nfovtimer"));
  // The present factor is kept as the starting point of the change towards the wanted 1.2, with
  // the timer again at 1.
  EXPECT_FLOAT_EQ(Local<float>(kCombatMember, "nfovfactor"), Local<float>(kCombatMember, "nlastfovfactor"));

  // The watch below holds a reference to this list and goes on filling it during later sends, so
  // the list has to be declared before the watch and outlive those sends.
  Lines inVectors;
  Kit().WatchDeliveries(
      {"CharacterCamera"},
      [&inVectors](const ScriptDelivery& d) {
        const std::string line = ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells);
        if (line.find("set_in_vector") != std::string::npos) inVectors.push_back(line);
      },
      true);
  // The camera starts 1.8 above and 4 behind the look-at point, a distance of sqrt(1.8 * 1.8 + 16)
  // = 4.386. The teleport has to keep this length although the direction changes.
  SetLocal(kCombatMember, "vpos", Vector(0.0f, 3.0f, -4.0f));
  SetLocal(kCombatMember, "vlookatpos", Vector(0.0f, 1.2f, 0.0f));
  Set(m_hero, "worldPos", Vector(2.0f, 0.0f, 1.0f));
  Kit().SendValues(m_camera, "command_player_teleported(quaternion)", Quat::Identity());
  // The identity faces along +z. With 0.2 downwards the vector is (0, -0.2, 1), its length is
  // sqrt(1.04) = 1.0198, and dividing by that gives the two numbers. The camera sends the vector
  // to itself, so the handler of the running state takes it in.
  EXPECT_EQ(Lines({"cam: command_set_in_vector((0,-0.196116,0.980581))"}), inVectors);
  const Vector lookat = Local<Vector>(kCombatMember, "vlookatpos");
  ExpectVector(Vector(2.0f, 1.2f, 1.0f), lookat, "the look-at point follows the character");
  const Vector in = Vector(0.0f, -0.2f, 1.0f).GetNormalized();
  const Vector pos = Local<Vector>(kCombatMember, "vpos");
  // Stepping back 4.386 along the new direction from (2, 1.2, 1) puts the camera at about (2,
  // 2.06, -3.30).
  EXPECT_NEAR(std::sqrt(1.8f * 1.8f + 16.0f), (lookat - pos).Length(), 1e-4f) << "at the distance it had";
  ExpectVector(pos, Local<Vector>(kCombatMember, "voldcameraposition"), "the new pose is the last written one");
  ExpectVector(in, (lookat - pos).GetNormalized(), "looks along the facing");
  // The orientation is checked by what it does to +z, the axis the camera looks along, which
  // leaves its sign as a quaternion open.
  ExpectVector(in, Local<Quat>(kCombatMember, "qoldcameraorient").Rotate(Vector(0, 0, 1)), "its orientation");
  // A zero orientation has no facing: the zero vector.
  inVectors.clear();
  Kit().SendValues(m_camera, "command_player_teleported(quaternion)", Quat(0, 0, 0, 0));
  // Normalising a vector of length 0 must not produce invalid numbers, so the message carries
  // plain zeros.
  EXPECT_EQ(Lines({"cam: command_set_in_vector((0,0,0))"}), inVectors);
}

// The ramps, on the frame's game step: an S-curve up over the acceleration
// time, held until release (whatever the deflection), then down from the
// speed reached; a deceleration that ends exactly on 0 still ends; a
// duration of 0 never runs.
TEST_F(CharacterCameraLifeTest, SpeedRampsFollowTheHalfBellOnTheGameStep) {
  Load();
  // The two records hold the progress of a ramp from one call to the next. They live outside the
  // step function because each call continues where the last one stopped.
  ScriptFunctionLocal<DecelerationData> hd;
  ScriptFunctionLocal<AccelerationData> ha;
  // Puts -1 into the fields of both records, the mark for no ramp running. The cases below call it
  // first, or they would inherit a ramp from the case before.
  const auto idle = [&] {
    for (auto f : {hd.Get().nDuration(), hd.Get().nTimeLeft(), hd.Get().nStartSpeed()}) f = -1.0f;
    for (auto f : {ha.Get().nDuration(), ha.Get().nTimeLeft(), ha.Get().nTargetSpeed()}) f = -1.0f;
  };
  float speed = 0.0f;
  // Feeds the returned speed back in as the current speed, as the camera does from frame to frame.
  // Mind the order: the function takes the deceleration and its duration before the acceleration,
  // while this helper takes the acceleration time first.
  const auto step = [&](float pref, float accel = 1.0f, float decel = 2.0f) {
    speed = Call<float>(kHandleSpeedMember, pref, speed, hd.Get(), decel, ha.Get(), accel);
    return speed;
  };
  // Sets the game step that the following calls read. Nothing else moves the clock, so each call
  // counts as another 0.25 s.
  m_kit->Step(0.25f);
  for (float deflection : {1.0f, 0.5f}) {
    idle();
    speed = 0.0f;
    // A call returns the value for the time before its own step is counted. The first call
    // therefore gives 0, and the fourth gives the curve at 0.75 and not at 1.
    const float ramp[] = {0.0f, 0.25f, 0.5f, 0.75f};
    for (float n : ramp) EXPECT_NEAR(deflection * SymmetricHalfBell(n), step(deflection), 1e-4f) << deflection << " " << n;
    const float reached = speed;
    // With quarter-second steps the ramp of one second ends after this value, so the speed is held
    // at 0.8536 of the deflection and never gets to the full deflection.
    EXPECT_NEAR(deflection * 0.853553f, reached, 1e-4f);
    EXPECT_FLOAT_EQ(reached, step(deflection)) << "held";
    EXPECT_FLOAT_EQ(reached, step(deflection * 0.5f)) << "held at a smaller deflection";
    // Release: two seconds down from the speed reached, in 0.25 s steps that
    // divide it; then the residual starts another ramp.
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(reached * (1 - SymmetricHalfBell(k / 8.0f)), step(0.0f), 1e-4f) << k;
    // The last of the eight values is taken at 7/8 of the way down: 0.03806 of the speed reached,
    // which is 0.0325 at full and 0.0162 at half deflection. Both are above the 0.01 asserted
    // next.
    const float residual = speed;
    ASSERT_GT(residual, 0.01f);
    // The first call of a new ramp returns its starting speed, as above. The second multiplies it
    // by 1 - 0.03806 = 0.96194.
    EXPECT_FLOAT_EQ(residual, step(0.0f));
    EXPECT_NEAR(residual * (1 - SymmetricHalfBell(0.125f)), step(0.0f), 1e-5f) << "the residual decays";
  }
  // Released during the acceleration: down from the speed reached.
  idle();
  speed = 0.0f;
  step(1.0f);
  // Two steps into the acceleration the curve is at 0.25, hence 0.146447. The deceleration must
  // start from this speed and not from the target of 1.
  const float reached = step(1.0f);
  EXPECT_NEAR(0.146447f, reached, 1e-4f);
  EXPECT_FLOAT_EQ(reached, step(0.0f));
  EXPECT_NEAR(reached * (1 - SymmetricHalfBell(0.125f)), step(0.0f), 1e-5f);
  // At 30 Hz the last value of a one-second ramp is e(29/30), then held.
  m_kit->Step(1.0f / 30.0f);
  idle();
  speed = 0.0f;
  for (int k = 0; k < 30; ++k) step(1.0f);
  EXPECT_NEAR(SymmetricHalfBell(29.0f / 30.0f), speed, 1e-4f);
  // The 31st call comes after the ramp has ended. It keeps (1 + cos(pi / 30)) / 2 = 0.99726 and
  // does not jump to 1.
  EXPECT_NEAR(0.9973f, step(1.0f), 1e-4f);
  // No game time (paused): the ramp does not advance.
  m_kit->SetTimeMultiplier(0.0f);
  m_kit->Step(0.25f);
  idle();
  speed = 0.0f;
  // The first call returns 0 in any case. The second is the telling one, since with time passing
  // it would give 0.146447.
  step(1.0f);
  EXPECT_FLOAT_EQ(0.0f, step(1.0f));
  m_kit->SetTimeMultiplier(1.0f);
  // A duration of 0 never runs: the speed stays.
  m_kit->Step(0.25f);
  idle();
  // Starts from a speed that is neither 0 nor the preferred 1, so that both a reset and a jump to
  // the target would show.
  speed = 0.3f;
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(0.3f, step(1.0f, 0.0f)) << k;
}

// The look direction from yaw and pitch (pitch kept off the vertical), the
// sideways offset scaled to the present distance, the lift over the
// character near it, the sign, and the two-pass look-at point.
TEST_F(CharacterCameraLifeTest, LookDirectionOffsetsLiftAndLookAtPoint) {
  Load();
  Activate(0);
  // Used as a live view of the character state: values written through it are what the camera's
  // functions read in the calls below.
  CameraCharacterState cs = Cs();
  // The expected direction is (sin yaw, -tan pitch, cos yaw), normalised. A positive pitch looks
  // down, and at yaw pi the camera looks along -z.
  const struct {
    float yaw, pitch;
    Vector expected;
  } looks[] = {{0.0f, 0.0f, Vector(0, 0, 1)},
               {1.5707964f, 0.0f, Vector(1, 0, 0)},
               {0.0f, 0.1f, Vector(0, -std::tan(0.1f), 1).GetNormalized()},
               {3.14159265f, -0.3f, Vector(0, std::tan(0.3f), -1).GetNormalized()}};
  for (const auto& l : looks) {
    cs.nYaw() = l.yaw;
    cs.nPitch() = l.pitch;
    ExpectVector(l.expected, Call<Vector>(kGetLookDirMember), "yaw " + std::to_string(l.yaw) + " pitch " + std::to_string(l.pitch));
  }
  cs.nYaw() = 0.0f;
  // The tangent has no bound at a quarter turn. The result must stay finite and keep a little of
  // its forward part, or the heading would be lost when looking straight down.
  cs.nPitch() = 1.5707964f;
  const Vector steep = Call<Vector>(kGetLookDirMember);
  EXPECT_TRUE(std::isfinite(steep.y) && steep.y < -0.99f && steep.z > 0.0f) << steep.y;

  // The offset is scaled by the actual distance of 3.5 over the wanted one: 1 * 3.5 / 2 = 1.75.
  // Offsets of 5 and -5 would give 8.75 either way and are limited to 3.5, the distance itself. A
  // wanted distance of 0 gives 0 instead of a division.
  const struct {
    float offsetX, distance, expected;
  } offsets[] = {{1.0f, 2.0f, 1.75f}, {5.0f, 2.0f, 3.5f}, {-5.0f, 2.0f, -3.5f}, {1.0f, 0.0f, 0.0f}};
  for (const auto& o : offsets) {
    cs.nLookAtOffsetX() = o.offsetX;
    cs.nDistance() = o.distance;
    EXPECT_NEAR(o.expected, Call<float>(kGetActualOffSetXMember), 1e-5f) << o.offsetX << " " << o.distance;
  }

  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 0.0f));
  cs.nLookAtOffsetY() = 0.0f;
  // Within 0.5 of the character the lift is the full 2.1, from 1.5 outwards it is 0, and between
  // them HalfBell eases it: at 1.0 the share is (1.5 - 1.0) / 1 = 0.5, so 2.1 * 0.3536 = 0.742. In
  // the last row the camera is at height 3, already above 2.1, and is not lifted.
  const struct {
    float x, y, expected;
  } lifts[] = {{2.0f, 0.0f, 0.0f}, {1.5f, 0.0f, 0.0f}, {0.5f, 0.0f, 2.1f}, {0.2f, 0.0f, 2.1f},
               {1.0f, 0.0f, 2.1f * HalfBell(0.5f)}, {0.2f, 3.0f, 0.0f}};
  for (const auto& l : lifts) {
    EXPECT_NEAR(l.expected, Call<float>(kGetYOffSetMember, Vector(l.x, l.y, 0.0f)), 1e-4f) << l.x << " " << l.y;
  }
  cs.nLookAtOffsetY() = 1.0f;
  // Outside the radius the answer is the plain look-at offset, and near the character the lift
  // comes on top of it.
  EXPECT_NEAR(1.0f, Call<float>(kGetYOffSetMember, Vector(3.0f, 0.0f, 0.0f)), 1e-5f);
  EXPECT_NEAR(1.0f + 2.1f, Call<float>(kGetYOffSetMember, Vector(0.1f, 0.0f, 0.0f)), 1e-4f);
  // Equal radii: the full lift anywhere inside.
  Set(m_def, "m_nCharacterAvoidanceRadiusMax", 1.5f);
  cs.nLookAtOffsetY() = 0.0f;
  // At 1.2 the eased curve would give a partial lift. With no width between the radii there is
  // nothing to divide by, and the full lift applies.
  EXPECT_NEAR(2.1f, Call<float>(kGetYOffSetMember, Vector(1.2f, 0.0f, 0.0f)), 1e-4f);
  // Back to the inner radius the look-at cases further down count on, where the formula divides by
  // 1.5 - 0.5 = 1.
  Set(m_def, "m_nCharacterAvoidanceRadiusMax", 0.5f);

  // Zero counts as positive, so the function never returns 0 and is usable as a factor.
  for (float v : {0.0f, 2.0f}) EXPECT_FLOAT_EQ(1.0f, Call<float>(kGetSignMember, v));
  EXPECT_FLOAT_EQ(-1.0f, Call<float>(kGetSignMember, -0.5f));

  // The look-at point: the lift is found at the camera position that the
  // sideways offset gives, then applied to the character's point.
  Set(m_hero, "worldPos", Vector(1.0f, 0.0f, 2.0f));
  cs.nYaw() = 0.0f;
  cs.nPitch() = 0.0f;
  cs.nLookAtOffsetY() = 1.2f;
  cs.nLookAtOffsetX() = 1.0f;
  cs.nDistance() = 2.0f;
  // One distance per branch. At 3.5 the camera is 3.91 away in the plane and gets no lift. At 1.0
  // it is sqrt(0.25 + 1) = 1.118 away, HalfBell(0.382) is 0.180, and the height becomes 0.82 * 1.2
  // + 0.18 * 2.1 = 1.362.
  for (float actual : {3.5f, 1.0f}) {
    Set(m_camera, "_nActualDistance", actual);
    // The sideways offset of 1 over the wanted distance of 2 leaves half the actual distance. At
    // yaw 0 a positive offset goes towards -x.
    const float x = actual * 0.5f;
    const Vector side(-1.0f, 0.0f, 0.0f);
    // The camera position used to find the lift: the look-at point at its unlifted height, moved
    // sideways and then back along the look direction by the actual distance.
    const Vector test = Vector(1.0f, 1.2f, 2.0f) + side * x - Vector(0, 0, 1) * actual;
    const float flat = std::sqrt((test.x - 1.0f) * (test.x - 1.0f) + (test.z - 2.0f) * (test.z - 2.0f));
    float y = 1.2f;
    if (flat < 1.5f) {
      const float h = HalfBell((1.5f - flat) / 1.0f);
      const float height = (1 - h) * 1.2f + 2.1f * h;
      // The lift is the blended height minus the test position's 1.2, and the look-at offset of
      // 1.2 is added again. The two cancel because both heights are equal in this setup.
      if (1.2f < height) y = height - 1.2f + 1.2f;
    }
    ExpectVector(Vector(1.0f, 0.0f, 2.0f) + Vector(0, y, 0) + side * x, Call<Vector>(kGetLookatWorldposMember),
                 "actual " + std::to_string(actual));
  }
}

// Turning away from the transition's held heading slows down to a stop at
// the cone's edge; turning back, or without such a transition, is free.
TEST_F(CharacterCameraLifeTest, TheConeSlowsTurningAwayOnly) {
  Load();
  Activate(0);
  Entity* transition = Make("CameraCharacterTransition", "transition");
  Set(transition, "m_tyawinsideobjectconehold", true);
  Set(transition, "m_nyawinsideobjectconehold", -1.0f);
  Set(transition, "m_nyawto", 0.2f);
  CameraCharacterState cs = Cs();
  // The speed is scaled by 1 - |yaw - 0.2|, not below 0, when it leads away from the heading of
  // 0.2. At 0.7 that leaves half of 1.0, at -0.3 half of -0.8, and at 1.7 nothing. A speed leading
  // back is passed on unchanged.
  const struct {
    float yaw, speed, expected;
    bool withTransition;
  } cases[] = {{0.7f, 1.0f, 0.5f, true},  {0.7f, -1.0f, -1.0f, true}, {-0.3f, -0.8f, -0.4f, true},
               {-0.3f, 0.8f, 0.8f, true}, {1.7f, 1.0f, 0.0f, true},   {0.7f, 1.0f, 1.0f, false}};
  for (const auto& c : cases) {
    Set(m_stateManager, "m_eTransition", c.withTransition ? transition : nullptr);
    cs.nYaw() = c.yaw;
    EXPECT_NEAR(c.expected, Call<float>(kClampHeadingSpeedWithinConeMember, c.speed), 1e-5f) << c.yaw << " " << c.speed;
  }
  // The last case of the table ran without a transition, so it is put back. The free speed below
  // then comes from the hold being off and not from a missing transition.
  Set(m_stateManager, "m_eTransition", transition);
  Set(transition, "m_tyawinsideobjectconehold", false);
  cs.nYaw() = 0.7f;
  EXPECT_FLOAT_EQ(1.0f, Call<float>(kClampHeadingSpeedWithinConeMember, 1.0f)) << "the cone hold is off";
}

// The stick and the mouse through the written input control: the stick
// only while input is enabled, the mouse speed only for a mouse player, and
// a log entry for each change of the stick.
TEST_F(CharacterCameraLifeTest, UserInputComesThroughTheInputControl) {
  Load();
  Activate(0);
  Entity* log = Make("SessionLogCtrl", "log");
  // The camera finds the log through this library property, so the entries checked below depend on
  // it being set before the first input is read.
  Set(m_kit->Library(15), "g_eSessionLogCtrl", log);
  SetMetaDevice(2);
  Set(m_input, "_vKeyboardCameraStick", Vector(0.5f, 0.25f, 0.0f));
  Set(m_input, "_vMouseSpeed", Vector(0.1f, -0.2f, 0.0f));
  CameraDoubleLog().clear();
  ExpectVector(Vector(0.5f, 0.25f, 0.0f), Call<Vector>(kGetUserInputMember), "stick");
  ExpectVector(Vector(0.1f, -0.2f, 0.0f), Get<Vector>(m_camera, "_vMouseSpeed"), "mouse");
  // The same stick again must add no entry. The log is compared after both calls, so a second line
  // would show.
  ExpectVector(Vector(0.5f, 0.25f, 0.0f), Call<Vector>(kGetUserInputMember), "again");
  EXPECT_EQ(Lines({"log command_log_camera_move(hero,(0.5,0.25,0),(0.5,0.25,0))"}), CompanionLog()) << "one entry";
  // Input disabled: no stick, no mouse.
  Set(m_ctrl, "m_tInputEnabled", false);
  // A new mouse speed is supplied so that the old one, still stored in the camera, proves that
  // nothing was read while input was off.
  Set(m_input, "_vMouseSpeed", Vector(0.7f, 0.7f, 0.0f));
  CameraDoubleLog().clear();
  ExpectVector(Vector(0, 0, 0), Call<Vector>(kGetUserInputMember), "disabled");
  // The entry holds the change and then the new stick. Disabling input counts as letting go of the
  // stick, hence the negative change down to zero.
  EXPECT_EQ(Lines({"log command_log_camera_move(hero,(-0.5,-0.25,0),(0,0,0))"}), CompanionLog());
  ExpectVector(Vector(0.1f, -0.2f, 0.0f), Get<Vector>(m_camera, "_vMouseSpeed"), "disabled");
  // Not a mouse player: the mouse speed is left as it was.
  Set(m_ctrl, "m_tInputEnabled", true);
  SetMetaDevice(-1);
  // Called for its effect on the stored mouse speed. The control still offers (0.7, 0.7), which
  // must not arrive without a mouse player.
  Call<Vector>(kGetUserInputMember);
  ExpectVector(Vector(0.1f, -0.2f, 0.0f), Get<Vector>(m_camera, "_vMouseSpeed"), "no mouse");
}

// The active modifiers turn the pose in list order, each on the left; the
// recoil also scales the field of view; inactive ones change nothing.
TEST_F(CharacterCameraLifeTest, ModifiersTurnThePoseInListOrder) {
  // The type is registered before Load and before the Make calls that create it by name. One root
  // block answers all four getters, so the same type can fill every place in the controller's
  // list.
  ASSERT_NE(nullptr, RegisterScriptModule<CamTestModifier>(
                         ScriptModuleHeader("CamTestModifier", kCamTestModifierIndex).Base("Node").Parent("CameraModifierBase"),
                         {Override(RootBlock<CamTestModifierRoot>()), On<&CamTestModifierRoot::OnShake>(cameramodifier::kGetShake),
                          On<&CamTestModifierRoot::OnEffect>(cameramodifier::kGetEffect),
                          On<&CamTestModifierRoot::OnTilt>(cameramodifier::kGetTilt),
                          On<&CamTestModifierRoot::OnFov>(cameramodifier::kGetFovFactor)}));
  Load();
  Activate(0);
  // Three different axes, because turns about different axes give another result when their order
  // changes. With a single axis a wrong order would pass.
  const Quat turns[] = {AxisQuat(Vector(1, 0, 0), 0.3f), AxisQuat(Vector(0, 0, 1), -0.2f), AxisQuat(Vector(0, 1, 0), 0.5f)};
  // The list is a handle to the controller's own, so pushing here is enough and nothing is written
  // back.
  ScriptList<EntityRef> modifiers = Get<ScriptList<EntityRef>>(m_ctrl, "m_eModifierList");
  Entity* made[3] = {};
  for (int i = 0; i < 3; ++i) {
    made[i] = Make("CamTestModifier", ("mod" + std::to_string(i)).c_str());
    Set(made[i], "camTestQuat", turns[i]);
    modifiers.PushBack(EntityRef(made[i]));
  }
  Set(made[2], "camTestFactor", 0.8f);
  Set(m_hero, "camHeroHealth", 0.4f);
  const Quat start = AxisQuat(Vector(0, 1, 1), 0.7f);
  // Applying the modifiers changes the pose in place, so the pose has to be reset before a new
  // case or the turns would pile up.
  const auto pose = [&](const Quat& q) {
    CameraData data = Get<CameraData>(m_camera, "_sCameraData");
    data.vWorldPos() = Vector(1, 2, 3);
    data.qWorldOrient() = q;
    data.nFov() = 50.0f;
  };
  pose(start);
  Call<void>(kApplyModifiersMember);
  // This handle stays on the camera's data. The checks after the later calls read the new results
  // through it without fetching it again.
  CameraData data = Get<CameraData>(m_camera, "_sCameraData");
  ExpectQuatNear(start, data.qWorldOrient(), "all inactive");
  EXPECT_FLOAT_EQ(50.0f, data.nFov());
  for (Entity* m : made) Set(m, "m_tIsActive", true);
  Call<void>(kApplyModifiersMember);
  // The innermost product is the first modifier's turn, applied to the starting pose, and later
  // ones are multiplied on the left of the result.
  ExpectQuatNear(turns[2] * (turns[1] * (turns[0] * start)), data.qWorldOrient(), "all active");
  // 50 * 0.8 = 40, from the third modifier alone.
  EXPECT_FLOAT_EQ(40.0f, data.nFov());
  EXPECT_FLOAT_EQ(0.4f, Get<float>(made[1], "camTestHealth")) << "the effect gets the hero's health";
  ExpectVector(Vector(1, 2, 3), data.vWorldPos(), "the position stays");
  pose(start);
  // With the first and third switched off, the middle one must still work from the untouched pose,
  // so an inactive entry is passed over and does not end the loop.
  Set(made[0], "m_tIsActive", false);
  Set(made[2], "m_tIsActive", false);
  Call<void>(kApplyModifiersMember);
  ExpectQuatNear(turns[1] * start, data.qWorldOrient(), "the effect alone");
  // The third modifier still holds its factor of 0.8, but being inactive it is not asked for it.
  EXPECT_FLOAT_EQ(50.0f, data.nFov());
}

}  // namespace
}  // namespace cameratest
