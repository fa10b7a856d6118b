#pragma once
// What the concrete modifiers of the hierarchical path finder share: the
// path finder's entity and world date, the entity measures they fall back
// from, the length keys they read and the straight-move prices they ask
// the active goto for.
#include <cfloat>

#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CData;
class CEntity;
class CHierarchicalPathFinder;

// The entity of the path finder's brain, or null.
CEntity* HpfEntity(CHierarchicalPathFinder* pathFinder);
// The time manager's date at the start of the update (0 without one).
float HpfWorldDate();
// The frame's time step (0 without a time manager).
float HpfFrameDuration();
// Half the value of the entity's measure attribute (width, height,
// length), or fallback when the entity or the attribute is missing.
float HpfHalfMeasure(const CEntity* entity, const CEntityAttributeClass* record, float fallback);
// The measure itself, or fallback.
float HpfMeasure(const CEntity* entity, const CEntityAttributeClass* record, float fallback);
// A length key: false without a value; otherwise true, and *length takes
// value x OneMeter when it passes the sign test (strictly positive, or
// not negative).
bool ReadHpfLength(const CData* node, bool strictlyPositive, float* length);
// The same for a plain number.
bool ReadHpfNumber(const CData* node, bool strictlyPositive, float* number);
// The active goto's price of the straight move for the path finder's
// entity and constraint; false without a goto or when it refuses.
bool HpfMoveCost(CHierarchicalPathFinder* pathFinder, const CPointWrapper& from, const CPointWrapper& to,
                 float* cost);
// The entity's torso orientation attribute, else its front.
CVector HpfFacing(const CEntity* entity);
// dx^2 + dz^2.
inline float HpfFlatSquaredDistance(const CVector& a, const CVector& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}

}  // namespace Nav
