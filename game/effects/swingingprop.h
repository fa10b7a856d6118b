#pragma once
// What the props that swing when bumped share (the oscillating box and the
// fire barrel): the collision volume detached from the swinging model, the
// quarantine of bodies that just bumped, the impact strength from a contact
// force and the damped swing in closed form from the time since the impact.
#include <cmath>

#include "game/common/enginemessages.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace swingingprop {

const ScriptNamedProperty<int32_t> kPhysicsTypeOf{"physicsType:integer"};
const ScriptNamedProperty<int32_t> kMovementTypeOf{"movementType:integer"};
const ScriptNamedProperty<EntityRef> kTransformParentOf{"transformParent:entity"};
const ScriptNamedProperty<Quat> kLocalOrientOf{"localOrient:quaternion"};
const ScriptNamedProperty<EntityRef> kNodeOwnerOf{"cNodeOwner:entity"};
constexpr ScriptMessage<bool(ScriptText)> kSetPivotSheet{"SetPivotSheet(string):truth"};

const int32_t kNoCollision = 0;      // PHYSICS_TYPE___NOCOLLISION
const int32_t kMovementStatic = 0;     // MOVEMENT_TYPE___STATIC
const int32_t kMovementKinematic = 1;  // MOVEMENT_TYPE___KINEMATIC
const int32_t kWorldGroup = 0;       // COLLISION_GROUP_TYPE___WORLD
const char* const kVolumeName = "CollisionVolume";
// Contact forces of this length and above swing at full strength.
const float kFullForce = 10000.0f;
// Below this decay the swing is over.
const float kRestEnvelope = 0.001f;
const float kTwoPi = 6.2831855f;

inline Vector NormalisedOrZero(const Vector& v) {
  const float length = v.Length();
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}
// 0 to 1 from the length of a contact's force.
inline float ImpactStrength(const Vector& force) {
  const float s = force.Length() / kFullForce;
  return s < 1.0f ? s : 1.0f;
}
// The decay t seconds after the impact: halved every 1/falloff seconds.
inline float Envelope(float falloff, float t) { return std::pow(2.0f, -falloff * t); }
inline float SwingAngle(float strength, float amplitude, float envelope, float frequency, float t) {
  return -(strength * amplitude * envelope * std::sin(kTwoPi * frequency * t));
}
inline Quat AboutX(float angle) { return Quat(std::sin(angle * 0.5f), 0.0f, 0.0f, std::cos(angle * 0.5f)); }
inline Quat AboutZ(float angle) { return Quat(0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f)); }

// Hangs the volume from the scene root where it is now, so that the model
// can swing without moving it (static again afterwards). The orientation is
// kept too when keepOrient is set.
template <typename M>
void DetachVolume(const ScriptModuleContext<M>& c, const EntityRef& volume, bool keepOrient) {
  c.PropertyOf(volume, kMovementTypeOf) = kMovementKinematic;
  const Vector pos = c.PropertyOf(volume, kWorldPosProperty).Get();
  const Quat orient = c.PropertyOf(volume, kWorldOrientProperty).Get();
  c.PropertyOf(volume, kTransformParentOf) = BuiltinValueOf(kSceneValue);
  c.PropertyOf(volume, kWorldPosProperty) = pos;
  if (keepOrient) c.PropertyOf(volume, kWorldOrientProperty) = orient;
  c.PropertyOf(volume, kMovementTypeOf) = kMovementStatic;
}

// The first actor of the node's articulated body joins the world's group.
template <typename M>
void JoinWorldGroup(const ScriptModuleContext<M>& c, const EntityRef& node) {
  const EntityRef body = c.PropertyOf(node, kPhysicsProperty).Get();
  if (!body.Get()) return;
  const ScriptList<EntityRef> actors = c.PropertyOf(body, kActorsProperty).Get();
  const EntityRef first = actors.Size() > 0 ? actors[0].Get() : EntityRef();
  if (first.Get()) c.PropertyOf(first, kCollisionGroupProperty) = kWorldGroup;
}

// Ages the quarantine by one frame of dt: an entry held longer than limit
// leaves both parallel lists; the others grow older.
template <typename M, typename Nodes, typename Times>
void AgeQuarantine(const ScriptModuleContext<M>& c, const Nodes& nodeList, const Times& timeList, float limit, float dt) {
  const ScriptList<EntityRef> nodes = c.Property(nodeList).Get();
  const ScriptList<float> times = c.Property(timeList).Get();
  int32_t i = 0;
  while (i < nodes.Size() && i < times.Size()) {
    const float held = times[i].Get();
    if (limit < held) {
      nodes.Erase(i);
      times.Erase(i);
    } else {
      times[i] = held + dt;
      ++i;
    }
  }
}

}  // namespace swingingprop
