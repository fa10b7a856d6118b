#pragma once
// Nav::IDynamicAvoidance: how a path finder steers round moving obstacles
// on its way to the target. The path finder creates it at Init through the
// dynamic-avoidance registry ("DynamicAvoidanceClass", else the class
// registered as "CGapDynamicAvoidance") with itself as argument, offers it
// the keys it does not know, sets it up after its own set-up, resets it with
// every reset and deletes it.
#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CData;
class CEntity;
class CVector;
struct Move;

// Null avoids every entity met; otherwise another entity is avoided only
// when the filter answers true for (own entity, other entity).
typedef bool (*AvoidanceFilter)(CEntity* self, CEntity* other);

class IDynamicAvoidance : public CObject {
public:
  virtual const CDynamicAvoidanceClass* GetClass() const = 0;
  // A straight move from the entity to the target is not blocked by
  // avoided entities.
  virtual bool CanGoStraight(const CVector& target) = 0;
  // The per-update decision: fills the move towards the target.
  virtual void ComputeMove(const CVector& target, Move& move) = 0;
  // True when the key is recognised.
  virtual bool ReadParam(const CData* node) = 0;
  // After every key was read; false fails the path finder's Init.
  virtual bool SetUp() = 0;
  virtual void Reset() = 0;
  virtual void SetAvoidanceFilter(AvoidanceFilter filter) = 0;
  virtual AvoidanceFilter GetAvoidanceFilter() const = 0;
};

}  // namespace Nav
