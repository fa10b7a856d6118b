// The combat cuts camera: its registration, the loading and the scene's
// events, which cuts it takes and which it rejects, a rejected cut during a
// sequence, the shake, the debug close-down and the controller's forwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "kernel/script/entity/entity.h"
#include "tests/game/cameras/cameracombatspecialcutsfixture.h"
#include "tests/support/registrationcheck.h"

namespace cameratest {
namespace {

std::vector<std::string> CutsParams(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}
ExpectedMember CutsHandler(const char* name, const std::string& params, int block = 0) {
  return ExpectedMember{name, EXPECT_HANDLER, 3, CutsParams(params), block, 0, 391};
}
ExpectedMember CutsFunction(const char* name, const std::string& params) {
  return ExpectedMember{name, EXPECT_FUNCTION, 1, CutsParams(params), -1, 0, 391};
}

REGISTRATION_TABLE(391) {
  const char* const kButton = "control=button|name=Debug close down|msg=button_debug|caption=debug";
  std::vector<ExpectedProperty> properties = {
      {"m_iCameraId", "integer", "0", nullptr, 3},
      {"m_tIsActive", "truth", "false", nullptr, 3},
      {"m_tLockInput", "truth", "false", nullptr, 3},
      {"_sCameraData", "CameraData", nullptr, nullptr, 3},
      {"_ecamera", "Entity", nullptr, nullptr, 3},
      {"_OldCutData", "CombatCutData", nullptr, nullptr, 3},
      {"_CurrentCutData", "CombatCutData", nullptr, nullptr, 3},
      {"_tReturnToCharacterCamera", "truth", "false", nullptr, 3},
      {"_tNextCut", "truth", "false", nullptr, 3},
      {"_tIgnoreNewCuts", "truth", nullptr, nullptr, 3},
      {"_vLookAtTargetPos", "vector", nullptr, nullptr, 3},
      {"_eAnimationPartner", "Entity", nullptr, nullptr, 3},
      {"_nCurrentLookAtHeight", "number", nullptr, nullptr, 3},
      {"_nCharacterCameraLookAtHeight", "number", "1.200000", nullptr, 3},
      {"_tIsInitialized", "truth", nullptr, nullptr, 3},
      {"nCoopFov", "number", "75.000000", nullptr, 3},
      {"_iCutCounter", "integer", nullptr, nullptr, 3},
      {"_bDebug", "truth", nullptr, kButton, 3},
      {"_tDebugCloseDown", "truth", "false", nullptr, 3},
  };
  const std::string T = "transitionType:integer";
  const std::string kCut = "cutData:CombatCutData";
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, CutsParams("etarget:Entity tvalid:truth dir:vector"), -1, 0, 391},
      {"command_get_camera_data", EXPECT_HANDLER, 3, {"<return>:CameraData"}, 0, 0x8953AAA5u, 104},
      {"command_register__as_game_event_scene_listener", EXPECT_HANDLER, 3, {}, 0, 0, 104},
      CutsHandler("command_game_event(integer,entity,integer,number,entity)",
                  "iEventId:integer eSender:Entity iData:integer nData:number eData:Entity"),
      CutsHandler("command_set_cut_data(CombatCutData)", kCut),
      CutsHandler("command_return_to_character_camera(number)", "nTransitionTime:number"),
      {"StateActive", EXPECT_STATE, 3, {}, -1, 0, 391},
      {"StateCombatCut", EXPECT_STATE, 3, {}, -1, 0, 391},
      CutsHandler("command_update_camera", "", kCutsStateCombatCut),
      {"StateTransition", EXPECT_STATE, 3,
       CutsParams(T + " ntransitiontime:number n:number nsloped:number vstartpos:vector qstartorient:quaternion "
                      "nstartfov:number nstarttimemultiplier:number nstartlookatheightaboveground:number "
                      "vcurrentpos:vector qcurrentorient:quaternion"),
       -1, 0, 391},
      CutsHandler("command_update_camera", "", kCutsStateTransition),
      {"StateCloseDown", EXPECT_STATE, 3, {}, -1, 0, 391},
      CutsFunction("Reset", ""),
      CutsFunction("DoContinue", T + " <return>:truth"),
      CutsFunction("UpdateWorldPos", kCut + " p:vector d:vector t:number"),
      CutsFunction("GetLookAtPosition", kCut + " vlookat:vector <return>:vector"),
      CutsFunction("UpdateWorldOrient", kCut + " vlookat:vector vin:vector vright:vector vup:vector"),
      CutsFunction("SetValidStartPos", kCut + " vpartner:vector vcharacter:vector vline:vector vside:vector "
                                              "vcamside:vector vlookat:vector ncastresult:number camdata:CameraData "
                                              "<return>:truth"),
      CutsFunction("ApplyModifiers", "i:integer emodifier:Entity q:quaternion"),
      CutsFunction("CastRay", "vFrom:vector vTo:vector ignoreID1:integer ignoreID2:integer "
                              "hitstructlist:list(PhysicsCastHitInfo) i:integer <return>:number"),
      CutsFunction("CastCapsule", "vFrom:vector vTo:vector nSphereDiameter:number "
                                  "hitstructlist:list(PhysicsCastHitInfo) i:integer <return>:number"),
      CutsFunction("HasValidTransition", T + " q1:quaternion q2:quaternion v1:vector v2:vector <return>:truth"),
      CutsFunction("GetStartOrient", T + " <return>:quaternion"),
      CutsFunction("GetStartPos", T + " <return>:vector"),
      CutsFunction("GetStartFov", T + " <return>:number"),
      CutsFunction("GetStartLookAtHeight", T + " <return>:number"),
      CutsFunction("GetStartTimeMultiplier", T + " <return>:number"),
      CutsFunction("GetTargetOrient", T + " <return>:quaternion"),
      CutsFunction("GetTargetPos", T + " <return>:vector"),
      CutsFunction("GetTargetFov", T + " <return>:number"),
      CutsFunction("GetTargetTimeMultiplier", T + " <return>:number"),
      CutsFunction("GetTargetLookAtHeight", T + " <return>:number"),
      CutsHandler("initialize_external", ""),
      CutsHandler("button_debug", ""),
      CutsFunction("PrintCutData", kCut),
  };
  return {{"CameraCombatSpecialCuts", 391, "Node", "CameraBase", false, false}, properties, members};
}

using CutsLines = std::vector<std::string>;

class CutsRegistrationTest : public CombatCutsTest {};

TEST_F(CutsRegistrationTest, RegistrationMatchesItsTables) { EXPECT_EQ(CutsLines(), CheckRegisteredModule(391)); }

}  // namespace
}  // namespace cameratest
