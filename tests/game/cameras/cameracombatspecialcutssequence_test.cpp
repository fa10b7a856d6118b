// The combat cuts camera's sequence: the hard first cut and the hold that
// re-aims, the first blend on the step its own multiplier scales, blends
// and hard cuts between cuts, the multiplier's floor, the return to the
// live character camera, and co-op.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/game/cameras/cameracombatspecialcutsfixture.h"

namespace cameratest {
namespace {

void CutsNearV(const Vector& expected, const Vector& got, const std::string& at, float tolerance = 1e-4f) {
  EXPECT_NEAR(expected.x, got.x, tolerance) << at;
  EXPECT_NEAR(expected.y, got.y, tolerance) << at;
  EXPECT_NEAR(expected.z, got.z, tolerance) << at;
}
// Same rotation (either sign).
void CutsNearQ(const Quat& expected, const Quat& got, const std::string& at, float tolerance = 1e-4f) {
  EXPECT_NEAR(1.0f, std::fabs(expected.GetNormalized().Dot(got.GetNormalized())), tolerance) << at;
}
Vector CutsHeroLookAt(float height) { return Vector(0.0f, height, 0.0f); }

class CutsSequenceTest : public CombatCutsTest {
protected:
  void SetUp() override {
    CombatCutsTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    Stage();
  }
};

// A first cut with no blend time: pose, FOV and multiplier at once, then
// the hold, with no frame of blending; the hold re-aims at a moving hero.
TEST_F(CutsSequenceTest, AHardFirstCutAndAHoldThatFollowsTheHero) {
  CombatCutData cut = NewCut();
  cut.nTransitionTime() = 0.0f;
  Offer(cut);
  ASSERT_TRUE(Active());
  EXPECT_EQ(std::vector<float>({0.5f}), TakeMultipliers());
  CutsNearV(kCutsStagePlace, Pose().vWorldPos(), "at once");
  EXPECT_EQ(40.0f, Pose().nFov().Get());
  EXPECT_EQ(1.5f, Get<float>(m_cuts, "_nCurrentLookAtHeight"));
  EXPECT_EQ(std::vector<int>({0, kCutsStateActive, kCutsStateCombatCut}), Blocks()) << "holding";
  for (int i = 1; i <= 5; ++i) {
    const Vector hero(0.2f * static_cast<float>(i), 0.0f, 0.5f * static_cast<float>(i));
    Set(m_hero, "worldPos", hero);
    Frame();
    EXPECT_EQ(std::vector<int>({0, kCutsStateActive, kCutsStateCombatCut}), Blocks()) << i;
    CutsNearV(kCutsStagePlace, Pose().vWorldPos(), "the hold does not move");
    CutsNearV((hero + Vector(0.0f, 1.5f, 0.0f) - kCutsStagePlace).GetNormalized(), CutsViewDirection(Pose().qWorldOrient()),
              "re-aimed at the hero");
  }
  EXPECT_TRUE(TakeMultipliers().empty()) << "the hold leaves the multiplier";
  Return(0.0f);
  Frame();
  EXPECT_FALSE(Active());
  EXPECT_EQ(std::vector<float>({0.5f, 1.0f}), TakeMultipliers()) << "the hard return, then the exit steps";
}

// A FROM blend of 0.5 s into a cut at multiplier 0.5: the multiplier each
// frame sets scales the next frame's step, so n <- n + step * m / 0.5 with
// m the multiplier of the frame before; pose, FOV and multiplier follow
// HalfBell(n); the blend ends on the frame n reaches 1.
TEST_F(CutsSequenceTest, TheFirstBlendRunsOnTheStepItScales) {
  const float step = 1.0f / 60.0f;
  const Vector start(1.0f, 2.0f, -6.0f);
  Offer(NewCut());
  ASSERT_TRUE(Active());
  EXPECT_TRUE(TakeMultipliers().empty()) << "the blend starts on the next update";
  CutsNearV((CutsHeroLookAt(0.0f) - kCutsStagePlace).GetNormalized(), CutsViewDirection(Cut().qWorldOrient()),
            "aimed when accepted, at the look-at height then");
  float n = 0.0f;
  float m = 1.0f;
  int frames = 0;
  while (true) {
    ASSERT_LT(frames, 200);
    n = std::min(1.0f, n + step * m / 0.5f);
    const float s = CutsHalfBell(n);
    Frame(step);
    ++frames;
    const std::vector<float> multipliers = TakeMultipliers();
    ASSERT_EQ(1u, multipliers.size()) << frames;
    m = std::max(0.01f, 1.0f + (0.5f - 1.0f) * s);
    EXPECT_NEAR(m, multipliers[0], 1e-4f) << frames;
    CutsNearV(start + (kCutsStagePlace - start) * s, Pose().vWorldPos(), "position " + std::to_string(frames), 1e-3f);
    EXPECT_NEAR(60.0f + (40.0f - 60.0f) * s, Pose().nFov().Get(), 1e-3f) << frames;
    EXPECT_NEAR(1.2f + (1.5f - 1.2f) * s, Get<float>(m_cuts, "_nCurrentLookAtHeight"), 1e-4f) << frames;
    if (s >= 1.0f) break;
    EXPECT_EQ(kCutsStateTransition, Blocks().back()) << frames;
  }
  EXPECT_GT(frames, 31) << "slowed by its own multiplier";
  CutsNearQ(Cut().qWorldOrient(), Pose().qWorldOrient(), "ends on the cut");
  EXPECT_EQ(std::vector<int>({0, kCutsStateActive, kCutsStateCombatCut}), Blocks()) << "the hold";
  Frame(step);
  EXPECT_TRUE(TakeMultipliers().empty());
}

// A further cut blends from the shown cut (CUT_TO_CUT); a further cut
// with no time replaces the held one on the hold's next update; a cut
// that turns more than 90 degrees is a hard cut.
TEST_F(CutsSequenceTest, FurtherCutsBlendOrCutHard) {
  CombatCutData cut = NewCut();
  cut.nTransitionTime() = 0.0f;
  Offer(cut);
  Frame();
  cut = NewCut();
  cut.nTransitionTime() = 0.25f;
  cut.nTimeMultiplier() = 2.0f;
  cut.nFov() = 50.0f;
  cut.tKeepPreviousPosition() = true;
  cut.nLookAtHeightAboveGround() = 1.0f;
  Offer(cut);
  EXPECT_EQ(1, Get<int32_t>(m_cuts, "_iCutCounter"));
  EXPECT_TRUE(Get<bool>(m_cuts, "_tNextCut"));
  TakeMultipliers();
  Frame();
  EXPECT_EQ(kCutsStateTransition, Blocks().back()) << "the hold ended for the new cut";
  EXPECT_FALSE(Get<bool>(m_cuts, "_tNextCut"));
  int frames = 0;
  while (Blocks().back() == kCutsStateTransition && frames < 100) {
    Frame();
    ++frames;
  }
  EXPECT_GT(frames, 3);
  EXPECT_EQ(2.0f, TakeMultipliers().back()) << "from 0.5 to 2";
  EXPECT_EQ(50.0f, Pose().nFov().Get());
  CutsNearV(kCutsStagePlace, Pose().vWorldPos(), "kept the place");
  // Time 0: replaced on the next update.
  cut = NewCut();
  cut.nTransitionTime() = 0.0f;
  cut.nFov() = 30.0f;
  cut.nTimeMultiplier() = 0.75f;
  cut.tLookAtAttackTarget() = true;
  Offer(cut);
  Frame();
  EXPECT_EQ(30.0f, Pose().nFov().Get());
  EXPECT_EQ(std::vector<float>({0.75f}), TakeMultipliers());
  EXPECT_EQ(kCutsStateCombatCut, Blocks().back());
  // Turning the shown view by more than 90 degrees: hard.
  Pose().qWorldOrient() = CutsLookAlong(Vector(0.0f, 0.0f, -1.0f));
  cut = NewCut();
  cut.nTransitionTime() = 1.0f;
  Offer(cut);
  EXPECT_EQ(0.0f, Cut().nTransitionTime().Get());
}

// Multipliers of 0 or less never reach WorldLib: 0.01 at the least, also
// on the way through a blend.
TEST_F(CutsSequenceTest, TheMultiplierNeverFallsBelowTheFloor) {
  CombatCutData cut = NewCut();
  cut.nTransitionTime() = 0.0f;
  cut.nTimeMultiplier() = 0.0f;
  Offer(cut);
  EXPECT_EQ(std::vector<float>({0.01f}), TakeMultipliers());
  cut = NewCut();
  cut.nTransitionTime() = 0.1f;
  cut.nTimeMultiplier() = -1.0f;
  cut.tKeepPreviousPosition() = true;
  Offer(cut);
  for (int i = 0; i < 20; ++i) Frame(0.1f);
  const std::vector<float> taken = TakeMultipliers();
  ASSERT_FALSE(taken.empty());
  for (float m : taken) EXPECT_GE(m, 0.01f);
  EXPECT_GT(m_kit->GetTimeMultiplier(), 0.0f);
}

// The return: with a positive time it blends to the live character camera
// and ends on its pose; a second request is ignored; a return whose
// look-at character lost its visual is hard.
TEST_F(CutsSequenceTest, TheReturnBlendsToTheLiveCharacterCamera) {
  CombatCutData cut = NewCut();
  cut.nTransitionTime() = 0.0f;
  cut.nTimeMultiplier() = 1.0f;
  Offer(cut);
  Frame();
  TakeMultipliers();
  Return(0.5f);
  EXPECT_EQ(0.5f, Cut().nTransitionTime().Get());
  Return(0.1f);
  EXPECT_EQ(0.5f, Cut().nTransitionTime().Get()) << "a second return is ignored";
  int frames = 0;
  while (Active() && frames < 200) {
    const float k = static_cast<float>(frames);
    SetCharacterPose(Vector(1.0f + 0.05f * k, 2.0f, -6.0f), CutsLookAlong(Vector(0.1f * k, 0.0f, 1.0f)), 60.0f + k);
    Frame();
    ++frames;
  }
  EXPECT_GE(frames, 25) << "a real blend";
  const CameraData character = Get<CameraData>(m_characterCamera, "_sCameraData");
  CutsNearV(character.vWorldPos(), Pose().vWorldPos(), "on the character camera's place");
  CutsNearQ(character.qWorldOrient(), Pose().qWorldOrient(), "and its turn");
  EXPECT_NEAR(character.nFov().Get(), Pose().nFov().Get(), 1e-4f);
  EXPECT_EQ(1.0f, TakeMultipliers().back());
  EXPECT_EQ(nullptr, Ref(m_cuts, "_eAnimationPartner"));
  EXPECT_FALSE(Get<bool>(m_cuts, "_tReturnToCharacterCamera"));
  // The look-at character without a visual: the return is hard.
  Offer(cut);
  ASSERT_TRUE(Active());
  Set(m_hero, "m_eCharacterVisual", static_cast<Entity*>(nullptr));
  Return(0.5f);
  EXPECT_EQ(0.0f, Cut().nTransitionTime().Get());
  Frame();
  EXPECT_FALSE(Active());
}

// Co-op: FOV 75 but at the return's start and target; the recoil
// modifier off for the sequence and on after; WorldLib applies only 1.
TEST_F(CutsSequenceTest, CoopShowsTheCoopFovAndSwitchesRecoilOff) {
  SetGameMode(3);
  Offer(NewCut());
  ASSERT_TRUE(Active());
  EXPECT_FALSE(Get<bool>(m_recoil, "enabled"));
  for (int i = 0; i < 3; ++i) {
    Frame();
    EXPECT_EQ(75.0f, Pose().nFov().Get()) << i;
  }
  int frames = 0;
  while (Blocks().back() == kCutsStateTransition && frames < 100) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(75.0f, Pose().nFov().Get()) << "the hold";
  EXPECT_EQ(1.0f, m_kit->GetTimeMultiplier()) << "no slow motion in co-op";
  SetCharacterPose(Vector(1.0f, 2.0f, -6.0f), Quat::Identity(), 60.0f);
  Return(0.5f);
  Frame();
  EXPECT_EQ(kCutsStateTransition, Blocks().back()) << "the hold ended for the return";
  Frame();
  const float first = Pose().nFov().Get();
  EXPECT_LT(first, 75.0f) << "the return starts from the cut's own FOV";
  EXPECT_GT(first, 39.9f);
  RunToIdle();
  EXPECT_NEAR(60.0f, Pose().nFov().Get(), 1e-4f) << "and ends on the character camera's";
  EXPECT_TRUE(Get<bool>(m_recoil, "enabled"));
}


// The start and target of each kind of blend: the character camera (read
// anew), the previous cut or the current one; co-op's FOV but for the
// return; neutral values for no transition.
TEST_F(CutsSequenceTest, TheGettersOfEachTransition) {
  const Quat qc = CutsLookAlong(Vector(0.0f, 0.0f, 1.0f));
  const Quat qo = CutsLookAlong(Vector(1.0f, 0.0f, 0.0f));
  const Quat qn = CutsLookAlong(Vector(-1.0f, 0.0f, 0.0f));
  SetCharacterPose(Vector(1.0f, 1.0f, 1.0f), qc, 61.0f);
  CombatCutData old = Cut("_OldCutData");
  old.vWorldPos() = Vector(2.0f, 2.0f, 2.0f);
  old.qWorldOrient() = qo;
  old.nFov() = 42.0f;
  old.nLookAtHeightAboveGround() = 0.8f;
  old.nTimeMultiplier() = 0.3f;
  CombatCutData cur = Cut();
  cur.vWorldPos() = Vector(3.0f, 3.0f, 3.0f);
  cur.qWorldOrient() = qn;
  cur.nFov() = 43.0f;
  cur.nLookAtHeightAboveGround() = 0.9f;
  cur.nTimeMultiplier() = 0.4f;
  struct Row {
    int32_t type;
    Vector startPos, targetPos;
    Quat startOrient, targetOrient;
    float startFov, targetFov, coopStartFov, coopTargetFov;
    float startHeight, targetHeight, startMultiplier, targetMultiplier;
  };
  const Vector c(1.0f, 1.0f, 1.0f), o(2.0f, 2.0f, 2.0f), n(3.0f, 3.0f, 3.0f), zero(0.0f, 0.0f, 0.0f);
  const Row rows[] = {
      {kCutsFromCharacter, c, n, qc, qn, 61.0f, 43.0f, 75.0f, 75.0f, 1.2f, 0.9f, 1.0f, 0.4f},
      {kCutsCutToCut, o, n, qo, qn, 42.0f, 43.0f, 75.0f, 75.0f, 0.8f, 0.9f, 0.3f, 0.4f},
      {kCutsToCharacter, n, c, qn, qc, 43.0f, 61.0f, 43.0f, 61.0f, 0.9f, 1.2f, 0.4f, 1.0f},
      {0, zero, zero, Quat::Identity(), Quat::Identity(), 55.0f, 55.0f, 75.0f, 75.0f, 1.2f, 1.2f, 1.0f, 1.0f},
  };
  for (const Row& r : rows) {
    const std::string at = "type " + std::to_string(r.type);
    CutsNearV(r.startPos, Call<Vector>(23, r.type), at + " start");
    CutsNearV(r.targetPos, Call<Vector>(28, r.type), at + " target");
    EXPECT_EQ(r.startOrient, Call<Quat>(22, r.type)) << at;
    EXPECT_EQ(r.targetOrient, Call<Quat>(27, r.type)) << at;
    EXPECT_EQ(r.startHeight, Call<float>(25, r.type)) << at;
    EXPECT_EQ(r.targetHeight, Call<float>(31, r.type)) << at;
    EXPECT_EQ(r.startMultiplier, Call<float>(26, r.type)) << at;
    EXPECT_EQ(r.targetMultiplier, Call<float>(30, r.type)) << at;
    SetGameMode(1);
    EXPECT_EQ(r.startFov, Call<float>(24, r.type)) << at;
    EXPECT_EQ(r.targetFov, Call<float>(29, r.type)) << at;
    SetGameMode(3);
    EXPECT_EQ(r.coopStartFov, Call<float>(24, r.type)) << at << " co-op";
    EXPECT_EQ(r.coopTargetFov, Call<float>(29, r.type)) << at << " co-op";
  }
  // The character camera is read anew.
  SetCharacterPose(Vector(5.0f, 5.0f, 5.0f), qo, 62.0f);
  CutsNearV(Vector(5.0f, 5.0f, 5.0f), Call<Vector>(28, kCutsToCharacter), "moved");
}
}  // namespace
}  // namespace cameratest
