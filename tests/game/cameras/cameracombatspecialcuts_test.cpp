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

// Splits on whitespace, so a whole parameter list fits in one string: "vFrom:vector i:integer"
// gives two entries, and "" gives an empty list for members without parameters. An entry must
// therefore hold no space itself; "hitstructlist:list(PhysicsCastHitInfo)" stays whole.
std::vector<std::string> CutsParams(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}
// Fills in what the handlers of module 391 share. The block defaults to 0; a handler inside a
// state must pass that state's block instead, since two entries may otherwise have the same name.
// The inherited entries can't be built here because they carry module 104.
ExpectedMember CutsHandler(const char* name, const std::string& params, int block = 0) {
  return ExpectedMember{name, EXPECT_HANDLER, 3, CutsParams(params), block, 0, 391};
}
// Functions differ from handlers in two fixed fields: 1 where handlers have 3, and block -1, so
// there is no block parameter to pass.
ExpectedMember CutsFunction(const char* name, const std::string& params) {
  return ExpectedMember{name, EXPECT_FUNCTION, 1, CutsParams(params), -1, 0, 391};
}

// The expected registration of module 391, written out by hand so that a renamed, retyped,
// reordered or re-defaulted member shows up as a difference. Change it together with the script
// module.
REGISTRATION_TABLE(391) {
  // Attribute text expected on _bDebug alone. Its msg part names button_debug, the handler listed
  // near the end of the members.
  const char* const kButton = "control=button|name=Debug close down|msg=button_debug|caption=debug";
  // The first four rows are the ones the other CameraBase cameras also expect; the rest belong to
  // this camera. A nullptr default is not the same as "false" or "0": _tIgnoreNewCuts has no
  // default text while _tNextCut has one.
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
  // Shared spelling of the parameter that starts the list of DoContinue, HasValidTransition and
  // the GetStart and GetTarget functions.
  const std::string T = "transitionType:integer";
  const std::string kCut = "cutData:CombatCutData";
  // command_update_camera is listed twice, once for each state that handles it, and only the block
  // number tells the two apart. command_game_event carries 391 rather than 104, because this
  // camera has a handler of its own for it.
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

// Adds nothing to the fixture; it gives the table check its own suite, which runs without the
// Stage() call of the acceptance tests.
class CutsRegistrationTest : public CombatCutsTest {};

// The check yields lines of text and none are expected, so a failure prints the lines themselves.
TEST_F(CutsRegistrationTest, RegistrationMatchesItsTables) { EXPECT_EQ(CutsLines(), CheckRegisteredModule(391)); }

class CutsAcceptTest : public CombatCutsTest {
protected:
  void SetUp() override {
    CombatCutsTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check Stage()
    // would go on with entities that may not exist.
    ASSERT_FALSE(HasFatalFailure());
    Stage();
  }
};

// Loading registers the camera at type 5 of its controller; the scene's
// activation lets cuts in; its deactivation ends a sequence through the
// exit steps and shuts them out.
TEST_F(CutsAcceptTest, LoadingAndTheScenesEvents) {
  EXPECT_EQ(5, Get<int32_t>(m_cuts, "m_iCameraId"));
  EXPECT_EQ(m_ctrl, Ref(m_cuts, "_ecamera"));
  // The camera's id is also its index in the controller's list, so id 5 must be found at element
  // 5.
  EXPECT_EQ(m_cuts, Get<ScriptList<EntityRef>>(m_ctrl, "m_eCamerasList")[5].Get().Get());
  EXPECT_TRUE(Get<bool>(m_cuts, "_tIsInitialized"));
  Offer(NewCut());
  EXPECT_TRUE(Active());
  Frame();
  // Result dropped on purpose: this empties the record, so that the count of 2 below covers only
  // what the deactivation sends.
  TakeMultipliers();
  // Event id 2 is the scene's deactivation, and id 1 further down its activation. The sender and
  // data arguments are left empty. The sequence is checked only after the next frame.
  Kit().SendValues(m_cuts, "command_game_event(integer,entity,integer,number,entity)", 2, EntityRef(), 0, 0.0f, EntityRef());
  Frame();
  EXPECT_FALSE(Active());
  EXPECT_FALSE(Get<bool>(m_cuts, "_tIsInitialized"));
  const std::vector<float> multipliers = TakeMultipliers();
  // Must be fatal, since back() on an empty vector is undefined.
  ASSERT_FALSE(multipliers.empty());
  EXPECT_EQ(1.0f, multipliers.back()) << "the exit steps and Reset restore 1";
  EXPECT_EQ(2u, multipliers.size()) << "exit steps, then Reset";
  EXPECT_EQ(nullptr, Ref(m_cuts, "_eAnimationPartner"));
  EXPECT_EQ(nullptr, Cut().eLookAtTarget().Get().Get());
  Offer(NewCut());
  EXPECT_FALSE(Active()) << "no scene";
  // Activated again: Reset restores 1 again.
  Kit().SendValues(m_cuts, "command_game_event(integer,entity,integer,number,entity)", 1, EntityRef(), 0, 0.0f, EntityRef());
  EXPECT_EQ(std::vector<float>({1.0f}), TakeMultipliers());
  Offer(NewCut());
  EXPECT_TRUE(Active());
}

// Cuts that are dropped without a trace, and cuts that are rejected.
TEST_F(CutsAcceptTest, WhichCutsAreTaken) {
  // No character.
  Set(m_ctrl, "m_eCharacterRoot", static_cast<Entity*>(nullptr));
  CombatCutData cut = NewCut();
  // 33 serves as a marker: if the current record does not show it afterwards, the cut was never
  // copied.
  cut.nFov() = 33.0f;
  Offer(cut);
  EXPECT_FALSE(Active());
  EXPECT_NE(33.0f, Cut().nFov().Get()) << "dropped before it was copied";
  Set(m_ctrl, "m_eCharacterRoot", m_hero);
  // Looking at a derived script type: rejected while idle (the record stays).
  Entity* variant = Make("CharacterRootVariant", "variant", "PivotNode");
  ASSERT_NE(nullptr, variant);
  // The variant gets a valid visual, so a missing visual can't be the reason for the rejection;
  // only its script type is left.
  Set(variant, "m_eCharacterVisual", m_enemyVisual);
  Set(m_animation, "m_eanimationpartner", variant);
  cut = NewCut();
  // Makes the cut look at the animation partner instead of the hero, which brings the variant into
  // play.
  cut.tLookAtAttackTarget() = true;
  Offer(cut);
  EXPECT_FALSE(Active());
  EXPECT_EQ(nullptr, Cut().eLookAtTarget().Get().Get());
  // The partner is stored even though the cut is rejected, while the look-at target stays empty.
  EXPECT_EQ(variant, Ref(m_cuts, "_eAnimationPartner"));
  // Without a partner, even a cut that looks at the hero.
  Set(m_animation, "m_eanimationpartner", static_cast<Entity*>(nullptr));
  Offer(NewCut());
  EXPECT_FALSE(Active());
  // The look-at target was already resolved to the hero, so it is the missing partner that rejects
  // this cut.
  EXPECT_EQ(m_hero, Cut().eLookAtTarget().Get().Get());
  // A hero without a visual.
  Set(m_animation, "m_eanimationpartner", m_enemy);
  // The partner is back to the enemy at this point, leaving the hero's visual as the only thing
  // missing.
  Set(m_hero, "m_eCharacterVisual", static_cast<Entity*>(nullptr));
  Offer(NewCut());
  EXPECT_FALSE(Active());
  Set(m_hero, "m_eCharacterVisual", m_heroVisual);
  // The incoming record's look-at is always overwritten.
  cut = NewCut();
  cut.eLookAtTarget() = EntityRef(m_enemy);
  Offer(cut);
  ASSERT_TRUE(Active());
  EXPECT_EQ(m_hero, Cut().eLookAtTarget().Get().Get());
  EXPECT_EQ(m_enemy, Ref(m_cuts, "_eAnimationPartner"));
  // While a return is pending nothing is taken.
  Return(0.0f);
  cut = NewCut();
  // Another marker value. No frame runs between the return request and this offer, so the return
  // is still pending when the cut arrives.
  cut.nFov() = 21.0f;
  Offer(cut);
  EXPECT_NE(21.0f, Cut().nFov().Get());
  EXPECT_EQ(0, Get<int32_t>(m_cuts, "_iCutCounter"));
}

// A cut rejected during a sequence: the cut before comes back, the camera
// returns at once and ignores cuts until a return request from outside;
// that request (ignored itself) clears the ignoring.
TEST_F(CutsAcceptTest, ARejectedCutDuringASequence) {
  Offer(NewCut());
  for (int i = 0; i < 3; ++i) Frame();
  // Kept to recognise the first cut later: the rejected one carries 12, so the two can't be
  // confused.
  const float fov = Cut().nFov().Get();
  CombatCutData cut = NewCut();
  cut.tLookAtAttackTarget() = true;
  cut.nFov() = 12.0f;
  // The second cut looks at the enemy, so taking away the enemy's visual is what gets it rejected.
  Set(m_enemy, "m_eCharacterVisual", static_cast<Entity*>(nullptr));
  Offer(cut);
  EXPECT_EQ(fov, Cut().nFov().Get()) << "the old cut back";
  EXPECT_EQ(m_hero, Cut().eLookAtTarget().Get().Get());
  // The restored cut does not keep its own transition time; it is set to 0, which makes the return
  // immediate.
  EXPECT_EQ(0.0f, Cut().nTransitionTime().Get());
  EXPECT_TRUE(Get<bool>(m_cuts, "_tReturnToCharacterCamera"));
  EXPECT_TRUE(Get<bool>(m_cuts, "_tIgnoreNewCuts"));
  EXPECT_LE(RunToIdle(), 2) << "at once";
  // With the visual back the next cut would be acceptable, so only the ignore flag can keep it
  // out.
  Set(m_enemy, "m_eCharacterVisual", m_enemyVisual);
  Offer(NewCut());
  EXPECT_FALSE(Active()) << "ignored";
  Return(0.3f);
  EXPECT_FALSE(Get<bool>(m_cuts, "_tIgnoreNewCuts"));
  Offer(NewCut());
  EXPECT_TRUE(Active());
}

// The shake: a random unit direction times the size to the shake modifier
// for each accepted cut that asks for it; none for one that does not.
TEST_F(CutsAcceptTest, ShakesStartOnTheShakeModifier) {
  CutsLines shakes;
  Kit().WatchDeliveries({"CameraModifierSinusShake"}, [&shakes](const ScriptDelivery& d) {
    shakes.push_back(ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells));
  });
  CombatCutData cut = NewCut();
  // A shake time of 0 means no shake, so the list must still be empty after this cut.
  cut.nShakeModifierTime() = 0.0f;
  Offer(cut);
  EXPECT_EQ(CutsLines(), shakes);
  // Starts at zero, so the first comparison passes for any shake of length 0.2; only the second
  // and third cuts really compare two directions.
  Vector previous(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 3; ++i) {
    cut = NewCut();
    cut.tKeepPreviousPosition() = true;
    cut.nShakeModifierTime() = 0.4f;
    cut.nShakeSize() = 0.2f;
    cut.nShakeTimeFactor() = 30.0f;
    Offer(cut);
    // One delivery for each cut, neither more nor less: 1 after the first pass, 3 after the last.
    ASSERT_EQ(static_cast<size_t>(i + 1), shakes.size());
    float t = 0.0f, x = 0.0f, y = 0.0f, z = 0.0f, f = 0.0f;
    // The delivery is read back from its text form: time, then the vector in brackets, then the
    // time factor. All five must parse, or the checks below would compare the zeros set above.
    ASSERT_EQ(5, std::sscanf(shakes.back().c_str(), "shake: command_activate_modifier(%f,(%f,%f,%f),%f)", &t, &x, &y, &z, &f))
        << shakes.back();
    EXPECT_EQ(0.4f, t);
    EXPECT_EQ(30.0f, f);
    const Vector d(x, y, z);
    // A unit direction times nShakeSize has length 0.2 whatever the direction; the tolerance
    // covers rounding and the trip through text.
    EXPECT_NEAR(0.2f, d.Length(), 1e-4f);
    EXPECT_GT((d - previous).Length(), 1e-3f) << "random for each cut";
    previous = d;
    Frame();
  }
}

// The debug button: the next cut during a sequence ends it; while idle a
// cut is dropped; the flag goes with the sequence or with Reset.
TEST_F(CutsAcceptTest, TheDebugButtonClosesDownAtTheNextCut) {
  Kit().Send(m_cuts, "button_debug");
  EXPECT_TRUE(Get<bool>(m_cuts, "_tDebugCloseDown"));
  Offer(NewCut());
  EXPECT_FALSE(Active()) << "dropped while idle";
  // No sequence ran that could clear the flag at its end, so Reset is called directly.
  Call<void>(kCutsReset);
  EXPECT_FALSE(Get<bool>(m_cuts, "_tDebugCloseDown"));
  Offer(NewCut());
  ASSERT_TRUE(Active());
  Frame();
  Kit().Send(m_cuts, "button_debug");
  // This frame runs with the flag already set, showing that the button alone does not end the
  // sequence.
  Frame();
  EXPECT_TRUE(Active()) << "until the next cut";
  Offer(NewCut());
  EXPECT_TRUE(Get<bool>(m_cuts, "_tReturnToCharacterCamera"));
  EXPECT_LE(RunToIdle(), 2);
  EXPECT_FALSE(Get<bool>(m_cuts, "_tDebugCloseDown"));
}

// The controller hands the character logic's cuts and returns on.
TEST_F(CutsAcceptTest, TheControllerForwardsCutsAndReturns) {
  CombatCutData cut = NewCut();
  cut.nTransitionTime() = 0.0f;
  Kit().SendValues(m_ctrl, "command_set_combat_cut_data(CombatCutData)", cut);
  // The cut went through the controller and not through Offer, so the test runs the camera's
  // script task itself before it checks the state.
  m_cuts->RunScriptTask();
  EXPECT_TRUE(Active());
  Kit().SendValues(m_ctrl, "command_return_to_character_camera(number)", 0.0f);
  // The request shows in the flag at once, but the camera goes idle only in the following frame.
  EXPECT_TRUE(Get<bool>(m_cuts, "_tReturnToCharacterCamera"));
  Frame();
  EXPECT_FALSE(Active());
}

}  // namespace
}  // namespace cameratest
