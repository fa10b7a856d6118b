#pragma once
// CharacterCameraDef (module 121): the character camera's tuning node, pure
// data: heading and pitch speeds, dead zones, collision and character
// avoidance sizes, the fall-in logic and the catch-up after a collision. The
// character camera reads it through its _eDef; its camera AI reads the
// fall-in settings.
#include "game/gamemodules.h"

struct CharacterCameraDef : ScriptModule<CharacterCameraDef> {};

namespace charactercameradef {

using M = CharacterCameraDef;

extern const M::Property<float> kHeadingMaxSpeed;                // 0 m_nHeadingMaxSpeed
extern const M::Property<float> kHeadingAccelDuration;           // 1
extern const M::Property<float> kHeadingDecelDuration;           // 2
extern const M::Property<float> kHeadingDeadZone;                // 3
extern const M::Property<float> kPitchMaxSpeed;                  // 4
extern const M::Property<float> kPitchAccelDuration;             // 5
extern const M::Property<float> kPitchDecelDuration;             // 6
extern const M::Property<float> kStartPitch;                     // 7
extern const M::Property<float> kPitchDeadZone;                  // 8
extern const M::Property<float> kUsercontrolstickyduration;      // 9
extern const M::Property<float> kCollisionspherediameter;        // 10
extern const M::Property<float> kCharacterAvoidanceRadius;       // 11
extern const M::Property<float> kCharacterAvoidanceRadiusMax;    // 12
extern const M::Property<float> kYheight;                        // 13
extern const M::Property<float> kXOffSetCollisionSphereDiameter;  // 14
extern const M::Property<float> kFallInConvolution;              // 15 m_nFallInConvolution
extern const M::Property<float> kFallInStart;                    // 16 m_nFallInStart (cosine threshold)
extern const M::Property<float> kCornerCollisionMaxSpeed;        // 17
extern const M::Property<bool> kLogDebug;                        // 18
extern const M::Property<bool> kUseFallInLogic;                  // 19 m_tUseFallInLogic
extern const M::Property<bool> kUseCornering;                    // 20
extern const M::Property<bool> kShowcorneringrays;               // 21
extern const M::Property<float> kYOffSetCatchUpPower;            // 22
extern const M::Property<float> kDistanceOutCatchUpPower;        // 23

}  // namespace charactercameradef
