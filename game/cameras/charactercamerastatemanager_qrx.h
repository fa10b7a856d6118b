#pragma once
// CharacterCameraStateManager (module 120): the character camera's state
// machine, the camera's child "manipulator". It builds a table of the camera
// states (CharacterCameraDBItem) under its database node, keeps the DEFAULT
// state aside, and decides each frame which state is current: by the sticks
// (idle, walk, run), by camera animation events, by combat begin and end, by
// special transition requests and by a state's re-initialisation timer,
// obeying the states' priorities. Entering a state starts the transition
// that leads into it, which blends the manager's current camera values in
// place toward the state's values; the camera reads the current values.
#include "game/cameras/charactercamera_qrx.h"
#include "game/gamemodules.h"

struct CharacterCameraStateManager : ScriptModule<CharacterCameraStateManager> {};

namespace charactercamerastatemanager {

template <typename S>
using Msg = ScriptMessage<S>;
using M = CharacterCameraStateManager;

extern const M::Property<ScriptList<ScriptList<EntityRef>>> kCharacterCamDBTable;  // 0 m_lCharacterCamDBTable
extern const M::Property<CameraCharacterState> kStateCurrent;                     // 1 m_CameraCharacterStateCurrent
extern const M::Property<float> kOverShoulderInPitch;                             // 2
extern const M::Property<float> kOverShoulderOutPitch;                            // 3
extern const M::Property<EntityRef> kTransition;                                  // 4 m_eTransition
extern const M::Property<EntityRef> kCamDataCollector;                            // 5 m_eCamDataCollector
extern const M::Property<int32_t> kInputPlayerId;                                 // 6 _iInputPlayerId
extern const M::Property<EntityRef> kCurrentState;                                // 7 m_eCurrentState
extern const M::Property<EntityRef> kCharacterCamDB;                              // 8 m_eCharacterCamDB
extern const M::Property<EntityRef> kCameraCtrl;                                  // 9 _eCameraCtrl
extern const M::Property<EntityRef> kCharacterRoot;                               // 10 _eCharacterRoot
extern const M::Property<EntityRef> kDefaultState;                                // 11 m_eDefaultState
extern const M::Property<CameraCharacterState> kStateTo;                          // 12 m_CameraCharacterStateTo
extern const M::Property<float> kReinitializeTimer;                               // 13 m_nReinitializeTimer

// Its messages besides those the character camera declares (command_initialize,
// command_update, command_reset, command_combat_end,
// command_apply_transition_to_current_state).
constexpr Msg<bool()> kAllowFallBehind{"command_allow_fall_behind:truth"};
constexpr Msg<void()> kCombatBegin{"command_combat_begin"};
constexpr Msg<EntityRef(int32_t)> kGetTransition{"command_get_transition(iTransID:integer):entity"};
constexpr Msg<void(EntityRef)> kRegisterCameraDataCollector{"command_register_camera_data_collector(e:entity)"};

// The id a transition leads into, or the special transition it implements,
// read by name on whatever child of a state is met.
const ScriptNamedProperty<int32_t> kCharacterCamIDOf{"m_iCharacterCamID:integer"};

// CAMERA_CHARACTER_DB ids the manager chooses itself.
const int32_t kDbDefault = 0;
const int32_t kDbRun = 1;
const int32_t kDbCombat = 2;
const int32_t kDbIdle = 3;
const int32_t kDbOverShoulder = 6;
const int32_t kDbWalk = 9;
// CAMERA_CHARACTER_STATE_PRIORITY, and the priority an ended override leaves.
const int32_t kPriorityBase = 0;
const int32_t kPriorityOverride = 1;
const int32_t kPriorityEnded = -1;
// The sticks: a camera stick longer than this is active; the movement
// stick's length picks idle below the walk threshold, walk below the run
// threshold, else run.
const float kCameraStickActive = 0.1f;
const float kWalkThreshold = 0.1f;
const float kRunThreshold = 0.6f;
// ANIMATION_EVENT___CAMERA.
const int32_t kCameraAnimationEvent = 18;

}  // namespace charactercamerastatemanager
