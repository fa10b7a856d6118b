#pragma once
// CharacterCameraAI (module 113): the character camera's fall-in logic.
// While the camera may fall behind, its owner sends it command_update each
// frame; it blends the camera's flat view direction toward the direction the
// character runs in fixed 0.01 s steps and sets the yaw of the owner's
// state manager to the result's heading.
#include "game/gamemodules.h"

struct CharacterCameraAI : ScriptModule<CharacterCameraAI> {};

namespace charactercameraai {

using M = CharacterCameraAI;

extern const M::Property<EntityRef> kOwner;          // 0 _eOwner (the CharacterCamera)
extern const M::Property<EntityRef> kDef;            // 1 _eDef (the owner's CharacterCameraDef)
extern const M::Property<EntityRef> kCharacterRoot;  // 2 _eCharacterRoot
extern const M::Property<EntityRef> kCamera;         // 3 _eCamera (the owner's m_eCamera)
extern const M::Property<float> kFallInTimeRest;     // 4 m_nFallInTimeRest (below one step)

constexpr ScriptMessage<void(EntityRef, float)> kUpdate{"command_update(eOwner:entity,deltatime:number)"};
// command_reset: charactercamera::kReset.

// The simulation's fixed step (s) and the speed (m/s) the character must
// exceed before the camera falls in behind it.
const float kFallInStep = 0.01f;
const float kFallInMinSpeed = 1.0f;

}  // namespace charactercameraai
