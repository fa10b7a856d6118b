#pragma once
// The combat cuts camera's rig for its tests: a written CameraCtrl with the
// written CharacterCamera (type 0, not activated: its pose is what the test
// writes into its _sCameraData), the three written modifiers and the
// written CameraCombatSpecialCuts "cuts" under it, loaded and told the
// scene is active; two real CharacterRoots, the hero (the controller's
// character) and the enemy (the partner his animation controller names),
// each with a written CharacterVisual on the kit's Character double and a
// movement body (a static box of the real physics world, their
// m_eCharacterPhysics); the written WorldLib and MasterSceneCtrl, so that
// a multiplier the camera sets scales the kit's next step, and every
// multiplier WorldLib hands on recorded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/game/cameras/camerafixture.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/physicsscene.h"

class CollisionBoxNode;

namespace cameratest {

// Member indices of CameraCombatSpecialCuts.
enum CutsMember {
  kCutsStateActive = 6,
  kCutsStateCombatCut = 7,
  kCutsStateTransition = 9,
  kCutsReset = 12,
  kCutsDoContinue = 13,
  kCutsUpdateWorldPos = 14,
  kCutsGetLookAtPosition = 15,
  kCutsUpdateWorldOrient = 16,
  kCutsSetValidStartPos = 17,
  kCutsApplyModifiers = 18,
  kCutsCastRay = 19,
  kCutsCastCapsule = 20,
  kCutsHasValidTransition = 21,
  kCutsGetStartOrient = 22,
  kCutsGetTargetOrient = 27,
};
// TRANSITION_TYPE.
const int32_t kCutsToCharacter = 1;
const int32_t kCutsFromCharacter = 2;
const int32_t kCutsCutToCut = 3;

// (1 - cos(pi t)) sin(pi t / 2) / 2, t clamped to [0, 1].
float CutsHalfBell(float t);
// The view direction (local +Z) of q: conj(q/|q|) (0, 0, 1, 0) q.
Vector CutsViewDirection(const Quat& q);
// The rotation whose matrix rows are right, up and in for a view along in.
Quat CutsLookAlong(const Vector& in);

// Where a cut of the stage stands.
const Vector kCutsStagePlace(1.0f, 2.0f, -4.0f);

class CombatCutsTest : public CameraTest {
protected:
  void BeforeStart() override;
  void SetUp() override;
  void TearDown() override;

  // The stage of the sequence tests: the hero at the origin, the enemy 2 m
  // along +x, the shown camera on the -z side (so a cut stands at
  // kCutsStagePlace), the character camera at (1, 2, -6) looking along +z
  // with a 60 degree FOV; no multiplier recorded yet.
  void Stage();
  bool Active();
  // Frames until the camera is idle (at most max); their count.
  int RunToIdle(int max = 400);
  // A cut record with the test's defaults: look at the hero's pivot 1.5 m
  // up, 4 m beside the fighters, 2 m up, FOV 40, multiplier 0.5, a 0.5 s
  // blend, no shake.
  CombatCutData NewCut();
  // A cut from the character logic; the camera's task then runs (as in the
  // script update of the same frame), so a sequence it starts is running.
  void Offer(const CombatCutData& cut);
  void Return(float seconds);
  // One frame: the clocks by real seconds, the controller's update of an
  // active camera, then the camera's task.
  void Frame(float seconds = 1.0f / 60.0f);
  // The member indices of the blocks on the camera's task, bottom first.
  std::vector<int> Blocks();
  CombatCutData Cut(const char* which = "_CurrentCutData");
  CameraData Pose();
  // The character camera's pose.
  void SetCharacterPose(const Vector& at, const Quat& orient, float fov);
  // Both fighters (their pivots, visuals and movement bodies) at these places.
  void PlaceFighters(const Vector& hero, const Vector& enemy);
  // The multipliers WorldLib handed on since the last call, then cleared.
  std::vector<float> TakeMultipliers();
  template <typename R, typename... A>
  R Call(int member, const A&... args) {
    return CallScriptMember<R>(m_cuts, member, args...);
  }

  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_ctrl = nullptr;
  Entity* m_characterCamera = nullptr;
  Entity* m_shake = nullptr;
  Entity* m_recoil = nullptr;
  Entity* m_cuts = nullptr;
  Entity* m_master = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_enemy = nullptr;
  Entity* m_heroVisual = nullptr;
  Entity* m_enemyVisual = nullptr;
  Entity* m_animation = nullptr;
  CollisionBoxNode* m_heroBody = nullptr;
  CollisionBoxNode* m_enemyBody = nullptr;
  // The record NewCut fills (it lives while the kit does).
  std::unique_ptr<ScriptFunctionLocal<CombatCutData>> m_cut;
  std::vector<float> m_multipliers;
};

}  // namespace cameratest
