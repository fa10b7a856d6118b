#pragma once
// CameraModifierBase (module 105) and the modifier family's interface: the
// sinus shake (CAMERA_MODIFIER_TYPE 0), the health effect (1) and the recoil
// (2) turn gameplay events into short disturbances of the shown camera. The
// controller starts them; the cameras that honour them compose, each only
// while its m_tIsActive is true, q = shake * q, q = effect(h) * q,
// q = tilt * q and fov = fov * factor.
#include <cmath>

#include "game/gamemodules.h"

struct CameraModifierBase : ScriptModule<CameraModifierBase> {};

namespace cameramodifierbase {

extern const CameraModifierBase::Property<int32_t> kModifierId;  // 0 m_iModifierId (CAMERA_MODIFIER_TYPE)
extern const CameraModifierBase::Property<bool> kIsActive;       // 1 m_tIsActive

}  // namespace cameramodifierbase

namespace cameramodifier {

template <typename S>
using Msg = ScriptMessage<S>;

// Sinus shake: a shake of nModifierTime seconds, amplitude vDirection
// (radians about X, Y, Z), angular frequency nTimeFactor; and its rotation.
constexpr Msg<void(float, Vector, float)> kActivateShake{
    "command_activate_modifier(nModifierTime:number,vDirection:vector,nTimeFactor:number)"};
constexpr Msg<Quat()> kGetShake{"command_get_shake:quaternion"};
constexpr Msg<void()> kDebugAddShake{"command_debug_add_shake_modifier"};
// Health effect: a hit's smack at a health fraction; the roll at one.
constexpr Msg<void(float)> kApplySmack{"command_apply_smack(nHealthFraction:number)"};
constexpr Msg<Quat(float)> kGetEffect{"command_get_effect(nHealthFraction:number):quaternion"};
// Recoil: a kick (tilt about X, field-of-view factor, each with its time),
// the lift of its 0.1 s gate, and its outputs.
constexpr Msg<void(float, float, float, float)> kActivateRecoil{
    "command_activate_modifier(nTiltAngle:number,nTiltTime:number,nFovFactor:number,nFovTime:number)"};
constexpr Msg<void()> kForceAllowNext{"command_force_allow_next"};
constexpr Msg<Quat()> kGetTilt{"command_get_tilt:quaternion"};
constexpr Msg<float()> kGetFovFactor{"command_get_fov_factor:number"};

// Camera scripts normalise a computed quaternion only from this squared length on.
const float kNormalizeThreshold = 0.00001f;
inline Quat NormalizedIfLong(const Quat& q) {
  const float lengthSquared = q.LengthSquared();
  return lengthSquared >= kNormalizeThreshold ? q * (1.0f / std::sqrt(lengthSquared)) : q;
}

}  // namespace cameramodifier
