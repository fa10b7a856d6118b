#pragma once
// Nav::IDynamicAvoidance: how a path finder steers round moving obstacles
// on its way to the target. The path finder creates it at Init through the
// dynamic-avoidance registry ("DynamicAvoidanceClass", else the record
// "CGapDynamicAvoidance") with itself as argument, offers it the keys it
// does not know, and deletes it.
#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CData;
class CVector;
struct Move;

class IDynamicAvoidance : public CObject {
public:
  virtual const CDynamicAvoidanceClass* GetClass() const = 0;
  // No obstacle stands at the point.
  virtual bool IsFreePoint(const CVector& point) = 0;
  // Fills the move's speed and direction towards the target.
  virtual bool ComputeAvoidanceMove(const CVector& target, Move& move) = 0;
  // 1 when the key is handled.
  virtual int ReadParam(CData* child) = 0;
  virtual bool Init() = 0;
  virtual void Reset() = 0;
};

}  // namespace Nav
