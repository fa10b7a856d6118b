#pragma once
// CameraDataCollector (module 106): the child of the character camera's
// state manager that answers, on demand, where a camera transition should
// swing the camera: the yaw of the character's move heading, of the line
// to its attack target, of the object it interacts with, of a custom world
// target, of the camera's line to the character's camera target, or of a
// side position away from the wall the camera last hit. Every answer is a
// heading in radians (MathLib.ToHeading's convention); without the inputs a
// query needs, it answers the camera's present yaw.
#include "game/gamemodules.h"

struct CameraDataCollector : ScriptModule<CameraDataCollector> {};

namespace cameradatacollector {

template <typename S>
using Msg = ScriptMessage<S>;
using M = CameraDataCollector;

extern const M::Property<float> kCustomWorldYaw;        // 0 m_nCustomWorldYaw
extern const M::Property<float> kCustomWorldPitch;      // 1 m_nCustomWorldPitch
extern const M::Property<EntityRef> kStateManager;      // 2 _eStateManager
extern const M::Property<EntityRef> kCharacterRoot;     // 3 _eCharacterRoot
extern const M::Property<EntityRef> kCharacterCamera;   // 4 _eCharacterCamera

constexpr Msg<void(EntityRef)> kSetCharacterRoot{"command_set_character_root(eCharacterRoot:entity)"};
constexpr Msg<void(EntityRef)> kSetTargetYaw{"command_set_target_yaw(eTarget:entity)"};
constexpr Msg<float()> kGetCustomWorldYaw{"command_get_custom_world_yaw:number"};
constexpr Msg<float()> kGetCustomWorldPitch{"command_get_custom_world_pitch:number"};
constexpr Msg<float()> kGetCombatOnAttackYaw{"command_get_combat_on_attack_yaw:number"};
constexpr Msg<float()> kGetCombatAvoidWallYaw{"command_get_combat_avoid_wall_yaw:number"};
constexpr Msg<float(float)> kGetYawForCharacterRelative{
    "command_get_yaw_for_character_relative(nYawCharacterRelativeBase:number):number"};
constexpr Msg<float()> kYawForMoveInsideCone{"command_yaw_for_move_inside_cone:number"};
constexpr Msg<float(float)> kYawForAttackAndCharacterRelative{
    "command_yaw_for_attack_and_character_relative(nYawTwoCharacterRelativeBase:number):number"};

}  // namespace cameradatacollector
