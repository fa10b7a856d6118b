// The combat cuts camera's placement and aiming against a real physics
// world: the side of the fighters' line the cut camera takes, the line of
// sight from the look-at point with the fighters' movement bodies looked
// through, the kept position, the look-at point of a bone or of the pivot,
// the look-at frame, and the judgement of a transition's turn.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "tests/game/cameras/cameracombatspecialcutsfixture.h"

namespace cameratest {
namespace {

void CutsNear(const Vector& expected, const Vector& got, const std::string& at, float tolerance = 1e-4f) {
  EXPECT_NEAR(expected.x, got.x, tolerance) << at;
  EXPECT_NEAR(expected.y, got.y, tolerance) << at;
  EXPECT_NEAR(expected.z, got.z, tolerance) << at;
}
const float kCutsDegree = 3.14159265f / 180.0f;

class CutsPlacementTest : public CombatCutsTest {
protected:
  // The current cut as the camera keeps it, prepared for a direct call.
  CombatCutData Prepare(bool keepPrevious = false, int bone = 18) {
    CombatCutData cut = Cut();
    cut.nDistanceToLookAt() = 4.0f;
    cut.nHeightAboveGround() = 2.0f;
    cut.tKeepPreviousPosition() = keepPrevious;
    cut.iLookAtBoneID() = bone;
    cut.eLookAtTarget() = EntityRef(m_hero);
    return cut;
  }
  bool Place() { return Call<bool>(kCutsSetValidStartPos, Cut()); }
  void Partner(Entity* partner) { Set(m_cuts, "_eAnimationPartner", partner); }
  // The controller node (the camera now shown) stands here.
  void Shown(const Vector& at) { Set(m_ctrl, "worldPos", at); }

  // A body of the fighter standing at (2, 0, 0) lies on the line from the
  // look-at point to the first candidate: its movement body is looked
  // through; another node of the same shape there blocks, and the camera
  // goes to the second side.
  void CheckBodyOnTheLine(bool heroOnTheLine) {
    const Vector there(2.0f, 0.0f, 0.0f);
    const Vector here(0.0f, 0.0f, 0.0f);
    PlaceFighters(heroOnTheLine ? there : here, heroOnTheLine ? here : there);
    Partner(m_enemy);
    Shown(Vector(1.0f, 2.0f, 10.0f));
    const Vector first(1.0f, 2.0f, 4.0f);
    const Vector second(1.0f, 2.0f, -4.0f);
    // The look-at point: beyond the body's centre, seen from the first candidate.
    const Vector centre(2.0f, 0.9f, 0.0f);
    const Vector lookAt = centre + (centre - first) * 0.5f;
    Set(m_heroVisual, "worldPos", lookAt - Vector(0.0f, 1.0f, 0.0f));
    Prepare(false, 5);
    ASSERT_TRUE(Place());
    CutsNear(first, Cut().vWorldPos(), "the movement body is looked through");
    EXPECT_GE(Call<float>(kCutsCastRay, lookAt, first, -1, -1), 0.0f) << "it is on the line";
    m_physics->Box(centre, Vector(0.3f, 0.9f, 0.3f));
    m_physics->Step(1.0f / 60.0f);
    ASSERT_TRUE(Place());
    CutsNear(second, Cut().vWorldPos(), "another node blocks");
  }
};

// The side of the fighters' line where the shown camera is; a tie goes to
// the other side; fighters at one spot put the camera straight above them.
TEST_F(CutsPlacementTest, TheCutCameraTakesTheSideOfTheShownCamera) {
  const Vector hero(0.0f, 0.0f, 0.0f);
  const Vector enemy(2.0f, 0.0f, 0.0f);
  PlaceFighters(hero, enemy);
  Partner(m_enemy);
  Set(m_cuts, "_nCurrentLookAtHeight", 1.5f);
  struct Case {
    Vector shown;
    Vector expected;
    const char* what;
  };
  // The fighters' line runs along x; s = (0, 0, 1).
  const Case cases[] = {{Vector(1.0f, 2.0f, 10.0f), Vector(1.0f, 2.0f, 4.0f), "on the +s side"},
                        {Vector(-3.0f, 5.0f, -0.5f), Vector(1.0f, 2.0f, -4.0f), "on the -s side"},
                        {Vector(5.0f, 2.0f, 0.0f), Vector(1.0f, 2.0f, -4.0f), "on the line: -s"},
                        {Vector(1.0f, 9.0f, 0.0f), Vector(1.0f, 2.0f, -4.0f), "above the middle: -s"}};
  for (const Case& c : cases) {
    Prepare();
    Shown(c.shown);
    EXPECT_TRUE(Place()) << c.what;
    CutsNear(c.expected, Cut().vWorldPos(), c.what);
  }
  // Turned about the midpoint: the line along z, s = (-1, 0, 0).
  Set(m_enemy, "worldPos", Vector(0.0f, 0.0f, 2.0f));
  Prepare();
  Shown(Vector(-8.0f, 0.0f, 1.0f));
  EXPECT_TRUE(Place());
  CutsNear(Vector(-4.0f, 2.0f, 1.0f), Cut().vWorldPos(), "the line along z");
  // Both at one spot: no side at all.
  Set(m_enemy, "worldPos", hero);
  Prepare();
  Shown(Vector(1.0f, 2.0f, 10.0f));
  EXPECT_TRUE(Place());
  CutsNear(Vector(0.0f, 2.0f, 0.0f), Cut().vWorldPos(), "straight above");
}

// A box between the look-at point and the first candidate: the second;
// both blocked: false, and the second stays in the cut.
TEST_F(CutsPlacementTest, ABlockedSideGivesWayToTheOther) {
  PlaceFighters(Vector(0.0f, 0.0f, 0.0f), Vector(2.0f, 0.0f, 0.0f));
  Partner(m_enemy);
  Set(m_cuts, "_nCurrentLookAtHeight", 1.5f);
  Shown(Vector(1.0f, 2.0f, 10.0f));
  Prepare();
  ASSERT_TRUE(Place());
  CutsNear(Vector(1.0f, 2.0f, 4.0f), Cut().vWorldPos(), "free");
  m_physics->Box(Vector(0.5f, 1.75f, 2.0f), Vector(1.0f, 1.0f, 0.2f));
  m_physics->Step(1.0f / 60.0f);
  Prepare();
  EXPECT_TRUE(Place());
  CutsNear(Vector(1.0f, 2.0f, -4.0f), Cut().vWorldPos(), "the second side");
  m_physics->Box(Vector(0.5f, 1.75f, -2.0f), Vector(1.0f, 1.0f, 0.2f));
  m_physics->Step(1.0f / 60.0f);
  Prepare();
  EXPECT_FALSE(Place());
  CutsNear(Vector(1.0f, 2.0f, -4.0f), Cut().vWorldPos(), "both blocked: the second is kept");
}

TEST_F(CutsPlacementTest, TheEnemysMovementBodyIsLookedThroughButNotItsOtherNodes) { CheckBodyOnTheLine(false); }
TEST_F(CutsPlacementTest, TheHerosMovementBodyIsLookedThroughButNotItsOtherNodes) { CheckBodyOnTheLine(true); }

// A kept position: the previous cut's, or the character camera's when the
// previous one stood at exactly (0, 0, 0); without a partner nothing is
// placed and the character camera's position is left in the cut.
TEST_F(CutsPlacementTest, KeptPositionsAndTheMissingPartner) {
  PlaceFighters(Vector(0.0f, 0.0f, 0.0f), Vector(2.0f, 0.0f, 0.0f));
  SetCharacterPose(Vector(3.0f, 1.5f, -5.0f), Quat::Identity(), 60.0f);
  Cut("_OldCutData").vWorldPos() = Vector(0.0f, 0.0f, 0.0f);
  Prepare(true);
  EXPECT_TRUE(Place());
  CutsNear(Vector(3.0f, 1.5f, -5.0f), Cut().vWorldPos(), "the character camera's");
  Cut("_OldCutData").vWorldPos() = Vector(0.0f, 0.0f, 0.001f);
  Prepare(true);
  EXPECT_TRUE(Place()) << "no partner is needed";
  CutsNear(Vector(0.0f, 0.0f, 0.001f), Cut().vWorldPos(), "the previous cut's");
  Prepare(false);
  Cut().vWorldPos() = Vector(7.0f, 7.0f, 7.0f);
  EXPECT_FALSE(Place()) << "no partner";
  CutsNear(Vector(3.0f, 1.5f, -5.0f), Cut().vWorldPos(), "the character camera's");
}

// The look-at point: a bone through the look-at character's visual, or the
// pivot raised by the current look-at height; the frame looks at it.
TEST_F(CutsPlacementTest, TheCutLooksAtABoneOrAboveThePivot) {
  PlaceFighters(Vector(1.0f, 0.0f, 2.0f), Vector(3.0f, 0.0f, 2.0f));
  Set(m_heroVisual, "worldPos", Vector(1.0f, 0.5f, 2.5f));
  Set(m_cuts, "_nCurrentLookAtHeight", 1.25f);
  Prepare(false, 18);
  CutsNear(Vector(1.0f, 1.25f, 2.0f), Call<Vector>(kCutsGetLookAtPosition, Cut()), "the pivot");
  Prepare(false, 7);
  CutsNear(Vector(1.0f, 1.5f, 2.5f), Call<Vector>(kCutsGetLookAtPosition, Cut()), "the visual's bone");
  struct Case {
    Vector from;
    int bone;
  };
  const Case cases[] = {{Vector(-3.0f, 4.0f, -1.0f), 7}, {Vector(6.0f, 0.2f, 2.0f), 18}, {Vector(1.0f, 1.25f, -6.0f), 18}};
  for (const Case& c : cases) {
    Prepare(false, c.bone);
    Cut().vWorldPos() = c.from;
    Call<void>(kCutsUpdateWorldOrient, Cut());
    const Vector target = Call<Vector>(kCutsGetLookAtPosition, Cut());
    const Quat q = Cut().qWorldOrient();
    EXPECT_NEAR(1.0f, q.Length(), 1e-4f);
    CutsNear((target - c.from).GetNormalized(), CutsViewDirection(q), "looks at the target");
    const Quat up = q.GetConjugate() * Quat(0.0f, 1.0f, 0.0f, 0.0f) * q;
    EXPECT_GT(up.y, 0.0f) << "upright";
    const Quat right = q.GetConjugate() * Quat(1.0f, 0.0f, 0.0f, 0.0f) * q;
    EXPECT_NEAR(0.0f, right.y, 1e-5f) << "level";
  }
  // Straight above: a degenerate frame, no failure.
  Prepare(false, 18);
  Cut().vWorldPos() = Vector(1.0f, 9.0f, 2.0f);
  Call<void>(kCutsUpdateWorldOrient, Cut());
}

// The turn of a transition: at most 90 degrees across the ground. The
// blend from the character camera is judged against the new cut's aim
// (which the check computes first), not the pose the camera last showed.
TEST_F(CutsPlacementTest, ATransitionTurnsNinetyDegreesAtMost) {
  PlaceFighters(Vector(0.0f, 0.0f, 0.0f), Vector(2.0f, 0.0f, 0.0f));
  Set(m_cuts, "_nCurrentLookAtHeight", 1.5f);
  Prepare();
  // The cut looks along +x, level.
  Cut().vWorldPos() = Vector(-4.0f, 1.5f, 0.0f);
  Pose().qWorldOrient() = CutsLookAlong(Vector(-1.0f, 0.0f, 0.0f));
  struct Case {
    float degrees;
    bool valid;
  };
  const Case cases[] = {{0.0f, true}, {89.0f, true}, {90.0f, true}, {91.0f, false}, {180.0f, false}, {-91.0f, false}};
  for (const Case& c : cases) {
    const float a = c.degrees * kCutsDegree;
    const Quat along = c.degrees == 90.0f ? Quat::Identity() : CutsLookAlong(Vector(std::cos(a), -0.3f, std::sin(a)));
    SetCharacterPose(Vector(0.0f, 2.0f, -6.0f), along, 60.0f);
    Cut().qWorldOrient() = Quat(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(c.valid, Call<bool>(kCutsHasValidTransition, kCutsFromCharacter)) << "from " << c.degrees;
    CutsNear(Vector(1.0f, 0.0f, 0.0f), CutsViewDirection(Cut().qWorldOrient()), "aimed first");
    // The way back compares the shown pose with the character camera.
    Pose().qWorldOrient() = CutsLookAlong(Vector(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(c.valid, Call<bool>(kCutsHasValidTransition, kCutsToCharacter)) << "back " << c.degrees;
    Pose().qWorldOrient() = CutsLookAlong(Vector(-1.0f, 0.0f, 0.0f));
  }
  // From cut to cut: the shown pose against the new cut.
  Pose().qWorldOrient() = CutsLookAlong(Vector(std::cos(91.0f * kCutsDegree), 0.0f, std::sin(91.0f * kCutsDegree)));
  EXPECT_FALSE(Call<bool>(kCutsHasValidTransition, kCutsCutToCut));
  Pose().qWorldOrient() = CutsLookAlong(Vector(std::cos(80.0f * kCutsDegree), 0.0f, std::sin(80.0f * kCutsDegree)));
  EXPECT_TRUE(Call<bool>(kCutsHasValidTransition, kCutsCutToCut));
  // A vertical or missing direction, or no transition at all, never turns too far.
  Pose().qWorldOrient() = Quat(0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(Call<bool>(kCutsHasValidTransition, kCutsCutToCut));
  Pose().qWorldOrient() = CutsLookAlong(Vector(-1.0f, 0.0f, 0.0f));
  EXPECT_TRUE(Call<bool>(kCutsHasValidTransition, 0));
}

// The casts: the nearest hit that is not on an ignored node; the capsule's
// first hit; nothing without a physics world.
TEST_F(CutsPlacementTest, CastsSkipTheIgnoredNodesAndNeedAPhysicsWorld) {
  CollisionBoxNode* near = m_physics->Box(Vector(0.0f, 1.0f, 2.0f), Vector(1.0f, 1.0f, 0.2f));
  m_physics->Box(Vector(0.0f, 1.0f, 4.0f), Vector(1.0f, 1.0f, 0.2f));
  m_physics->Step(1.0f / 60.0f);
  const Vector from(0.0f, 1.0f, 0.0f);
  const Vector to(0.0f, 1.0f, 6.0f);
  const int32_t nearId = Get<int32_t>(near, "id");
  const float first = Call<float>(kCutsCastRay, from, to, -1, -1);
  const float second = Call<float>(kCutsCastRay, from, to, nearId, -1);
  EXPECT_GE(first, 0.0f);
  EXPECT_GT(second, first) << "the far box";
  EXPECT_EQ(second, Call<float>(kCutsCastRay, from, to, -1, nearId)) << "either id";
  EXPECT_EQ(-1.0f, Call<float>(kCutsCastRay, from, Vector(0.0f, 1.0f, 1.0f), -1, -1)) << "short of the boxes";
  EXPECT_GE(Call<float>(kCutsCastCapsule, from, to, 0.3f), 0.0f);
  EXPECT_EQ(-1.0f, Call<float>(kCutsCastCapsule, Vector(5.0f, 1.0f, 0.0f), Vector(5.0f, 1.0f, 6.0f), 0.3f));
  Set(m_kit->Library(24), "g_ePhysicsWorld", static_cast<Entity*>(nullptr));
  EXPECT_EQ(-1.0f, Call<float>(kCutsCastRay, from, to, -1, -1));
  EXPECT_EQ(-1.0f, Call<float>(kCutsCastCapsule, from, to, 0.3f));
}

}  // namespace
}  // namespace cameratest
