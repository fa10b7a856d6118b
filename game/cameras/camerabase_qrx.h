#pragma once
// CameraBase (module 104): the script parent of every camera a camera
// controller can show. Its four properties are how the controller sees a
// camera (type, active flag, input lock, output pose); its messages hand out
// the pose and keep the active flag in step with the scene's events.
#include <cmath>

#include "game/gamemodules.h"
#include "libs/toolbox/matrix44.h"

struct CameraBase : ScriptModule<CameraBase> {};

namespace camerabase {

template <typename S>
using Msg = ScriptMessage<S>;

extern const CameraBase::Property<int32_t> kCameraId;       // 0 m_iCameraId (CAMERATYPE)
extern const CameraBase::Property<bool> kIsActive;          // 1 m_tIsActive
extern const CameraBase::Property<bool> kLockInput;         // 2 m_tLockInput
extern const CameraBase::Property<CameraData> kCameraData;  // 3 _sCameraData

// The active flag of a camera or a camera modifier, by its name (both
// families declare it as their second property).
const ScriptNamedProperty<bool> kIsActiveByName{"m_tIsActive:truth"};

// A copy of the camera's pose; the caller owns it.
constexpr Msg<CameraData()> kGetCameraData{"command_get_camera_data:CameraData"};
constexpr Msg<void()> kRegisterAsGameEventSceneListener{"command_register__as_game_event_scene_listener"};
// What a camera is told once a frame while it is active.
constexpr Msg<void()> kUpdateCamera{"command_update_camera"};
// The cinematic cameras' deactivation (their shared body only clears the
// active flag: Root::OnDeactivate).
constexpr Msg<void()> kDeactivate{"command_deactivate"};

// The pose arithmetic the cameras share.
// v scaled to unit length; zero stays zero.
inline Vector UnitOrZero(const Vector& v) {
  const float length = v.Length();
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}
// A camera orientation's view direction, its local +Z (conj(q^) (0,0,1) q^);
// a zero quaternion gives zero.
inline Vector ViewDirectionOf(const Quat& q) {
  if (q.LengthSquared() == 0.0f) return Vector(0.0f, 0.0f, 0.0f);
  return q.Rotate(Vector(0.0f, 0.0f, 1.0f));
}
// The orientation whose matrix rows are right, up and view direction.
inline Quat OrientFromRows(const Vector& right, const Vector& up, const Vector& in) {
  Matrix44 m;
  const Vector rows[3] = {right, up, in};
  for (int r = 0; r < 3; ++r) {
    m.m[4 * r] = rows[r].x;
    m.m[4 * r + 1] = rows[r].y;
    m.m[4 * r + 2] = rows[r].z;
  }
  return Quat::FromMatrix(m);
}
// The look frame of a (not necessarily unit) view direction: right =
// normalise(in.z, 0, -in.x), zero when in is vertical or zero; up = in x right.
inline Quat LookOrient(const Vector& in) {
  const Vector right = UnitOrZero(Vector(in.z, 0.0f, -in.x));
  return OrientFromRows(right, in.Cross(right), in);
}

// The position of a takeover blend at eased progress s: the start point
// drifts on with the shown camera's last per-frame motion, which dies away,
// and blends toward the target.
inline Vector TakeoverPosition(float s, Vector& startPos, Vector& startVelocity, const Vector& target) {
  startVelocity = startVelocity * (1.0f - s);
  startPos = startPos + startVelocity * (1.0f - s);
  return startPos * (1.0f - s) + target * s;
}
// The view of a takeover blend (the cinematic cameras): the view shown last
// frame (b) toward the target view (a, unit) by the linear progress n, not
// normalised, turned by the inherited turning rate that dies away with n.
inline Quat TakeoverOrient(const Vector& shownView, const Vector& targetView, float n, const Quat& startAngularVelocity,
                           Vector& vlookat) {
  vlookat = UnitOrZero(shownView) * (1.0f - n) + targetView * n;
  const Quat qa = Quat::Slerp(startAngularVelocity, Quat::Identity(), n);
  const Quat q = LookOrient(vlookat) * qa;
  const float lengthSquared = q.LengthSquared();
  return lengthSquared >= 0.00001f ? q * (1.0f / std::sqrt(lengthSquared)) : q;
}

// The world position and orientation of a pivot node or a physics actor;
// false (out unchanged) for anything else.
template <typename Ctx>
bool IsPlaced(const Ctx& c, const EntityRef& e) {
  if (!e.Get()) return false;
  bool placed = false;
  for (const char* type : {"PivotNode", "Actor"}) {
    if (!placed) c.Ask(placed, e, kIsOfTypeMessage, type);
  }
  return placed;
}
template <typename Ctx>
bool PlacedWorldPos(const Ctx& c, const EntityRef& e, Vector& out) {
  if (!IsPlaced(c, e)) return false;
  out = c.PropertyOf(e, kWorldPosProperty).Get();
  return true;
}
template <typename Ctx>
bool PlacedWorldOrient(const Ctx& c, const EntityRef& e, Quat& out) {
  if (!IsPlaced(c, e)) return false;
  out = c.PropertyOf(e, kWorldOrientProperty).Get();
  return true;
}

struct Root : CameraBase::Block<Root> {
  int Body();
  void OnGetCameraData(ScriptReply<CameraData> out);
  void OnRegisterAsGameEventSceneListener();
  void OnGameEvent(int32_t iEventId, EntityRef eSender, int32_t iData, float nData, EntityRef eData);
  void OnDeactivate();
};

}  // namespace camerabase
