#pragma once
// The character camera's rig for its tests: a written CameraCtrl with the
// written CharacterCamera under it, the camera's companions (the first child
// a written CharacterCameraAI, the child "manipulator" a written
// CharacterCameraStateManager holding the written CameraDataCollector, a
// written CharacterCameraDef as its definition), the written InputCtrl in
// InputLib, the written game-event control, and a followed hero (a pivot
// node of a test type that answers its health and names its character
// type, its animation controller m_eAnimationCtrl and its velocity
// m_vVelocity, which the test sets). Also:
// the blocks the camera's task runs, a state's locals by name, and calls of
// the camera's private functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/cameras/camerafixture.h"
#include "tests/game/libraries/librarycalls.h"

namespace cameratest {

// Member indices of CharacterCamera.
enum CharacterCameraMember {
  kBaseStateMember = 8,
  kCombatMember = 9,
  kExplorationMember = 15,
  kCapsuleCheckMember = 19,
  kOffsetXCheckMember = 20,
  kLineCheckDistanceCalcMember = 21,
  kLineChecksMember = 22,
  kCheckForCollisionMember = 23,
  kTestCollisionMember = 24,
  kCapsuleCheckHitStructMember = 25,
  kCastRayMember = 26,
  kCastRayHitStructMember = 27,
  kReceiveButtonInputsMember = 32,
  kHandleSpeedMember = 33,
  kGetUserInputMember = 36,
  kClampHeadingSpeedWithinConeMember = 39,
  kApplyModifiersMember = 40,
  kGetLookDirMember = 41,
  kGetLookatWorldposMember = 42,
  kGetYOffSetMember = 43,
  kGetHeadBonePosMember = 44,
  kGetActualOffSetXMember = 45,
  kGetSignMember = 46,
};

class CharacterCameraTest : public CameraTest {
protected:
  void BeforeStart() override;
  void SetUp() override;

  // initialize_local, then initialize_external, as the level start sends them.
  void Load();
  void Activate(int32_t player = 0);
  // The player's meta device (2: keyboard and mouse, which uses the mouse).
  void SetMetaDevice(int32_t device);
  // Frames: the clocks, then the camera's task.
  void Frame(float seconds = 0.25f);
  void Update();

  // The member indices of the blocks on the camera's task, bottom first.
  std::vector<int> Blocks();
  // A local of the running block `block` by its script name (the first of
  // that name, or the later one occurrence counts from 0); false when the
  // block does not run.
  bool LocalCells(int block, const char* name, ValueCell** cells, int occurrence = 0);
  template <typename T>
  T Local(int block, const char* name, int occurrence = 0) {
    ValueCell* cells = nullptr;
    EXPECT_TRUE(LocalCells(block, name, &cells, occurrence)) << name << " " << occurrence;
    return cells ? CellTraits<T>::Read(cells) : T();
  }

  // What reached the companions (the camera's own deliveries left out).
  std::vector<std::string> CompanionLog();
  // From now on the character the written data collector is given (the
  // state manager passes it on) is logged in CameraDoubleLog() as the
  // doubles log theirs: "collector command_set_character_root(<name>)".
  void LogCollectorCharacter();
  template <typename T>
  void SetLocal(int block, const char* name, const T& value) {
    ValueCell* cells = nullptr;
    ASSERT_TRUE(LocalCells(block, name, &cells)) << name;
    CellTraits<T>::Write(cells, value);
  }
  // The state manager's camera state (writable view).
  CameraCharacterState Cs();
  template <typename R, typename... A>
  R Call(int member, const A&... args) {
    return CallScriptMember<R>(m_camera, member, args...);
  }

  Entity* m_ctrl = nullptr;
  Entity* m_camera = nullptr;
  Entity* m_ai = nullptr;
  Entity* m_stateManager = nullptr;
  Entity* m_collector = nullptr;
  Entity* m_def = nullptr;
  Entity* m_input = nullptr;
  Entity* m_hero = nullptr;
};

}  // namespace cameratest
