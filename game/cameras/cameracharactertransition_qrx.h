#pragma once
// CameraCharacterTransition (module 108): how the character camera blends
// into a camera state. A transition is a child of a camera state and leads
// into the state its m_iCharacterCamID names (or is one of the special
// transitions). When the state manager starts it, it fixes its yaw and pitch
// targets from the camera data collector; each frame it blends the manager's
// current camera values in place toward the target values: yaw and pitch
// eased to its own targets (unless the player took the camera stick during a
// transition that allows it), field of view and pitch limits eased, look-at
// offsets and distance eased or followed by a convolution.
#include "game/gamemodules.h"

struct CameraCharacterTransition : ScriptModule<CameraCharacterTransition> {};

namespace cameracharactertransition {

template <typename S>
using Msg = ScriptMessage<S>;
using M = CameraCharacterTransition;

extern const M::Property<float> kTransitionDuration;              // 0 m_nTransitionDuration
extern const M::Property<bool> kAllowUserInputDuringTransition;   // 1 m_tAllowUserInputDuringTransition
extern const M::Property<int32_t> kCharacterCamID;                // 2 m_iCharacterCamID (CAMERA_CHARACTER_DB)
extern const M::Property<bool> kPitch;                            // 3 m_tpitch
extern const M::Property<bool> kPitchWorldSpace;                  // 4 m_tpitchworldspace
extern const M::Property<bool> kYawCodeHardWiredValue;            // 5 m_tyawcodehardwiredvalue
extern const M::Property<bool> kYawCombatAvoidWall;               // 6 m_tyawcombatavoidwall
extern const M::Property<bool> kYawCombatOnAttack;                // 7 m_tyawcombatonattack
extern const M::Property<bool> kYawCharacterRelative;             // 8 m_tyawcharacterrelative
extern const M::Property<bool> kYawTwoCharacterRelative;          // 9 m_tyawtwocharacterrelative
extern const M::Property<bool> kYawInsideObjectConeHold;          // 10 m_tyawinsideobjectconehold
extern const M::Property<float> kYawInsideObjectConeHoldAngle;    // 11 m_nyawinsideobjectconehold
extern const M::Property<float> kPitchTo;                         // 12 m_npitchto
extern const M::Property<float> kYawTo;                           // 13 m_nyawto
extern const M::Property<float> kYawCharacterRelativeBase;        // 14 m_nyawcharacterrelativebase
extern const M::Property<float> kYawTwoCharacterRelativeBase;     // 15 m_nyawtwocharacterrelativebase
extern const M::Property<bool> kUseConvolutionTransitionsSpartial;  // 16 m_tUseConvolutionTransitionsSpartial
extern const M::Property<float> kElapsedTime;                     // 17 m_nElapsedTime
extern const M::Property<bool> kTransitionDone;                   // 18 m_tTransitionDone
extern const M::Property<bool> kUserInputDuringTransition;        // 19 m_tUserInputDuringTransition

// What the state manager (and the combat manipulator) send a transition.
constexpr Msg<void(EntityRef)> kInitializeTransition{"command_initialize_transition(eCamDataCollector:entity)"};
constexpr Msg<void(EntityRef)> kUpdateTransitionValues{"command_update_transition_values(eCamDataCollector:entity)"};
constexpr Msg<bool()> kIsDone{"command_is_done:truth"};
// One blend step of Current toward To; both structs are the sender's own
// (passed by reference); only Current changes.
constexpr Msg<void(float, CameraCharacterState, CameraCharacterState, bool)> kUpdate{
    "command_update(nDeltaTime:number,CameraCharacterStateCurrent:CameraCharacterState,"
    "CameraCharacterStateTo:CameraCharacterState,tStickActive:truth)"};

// Below this distance a convolution lands on its target.
const float kConvolutionSnap = 0.001f;
// The editor name's prefix.
const char* const kNamePrefix = "CamTransition_";

}  // namespace cameracharactertransition
