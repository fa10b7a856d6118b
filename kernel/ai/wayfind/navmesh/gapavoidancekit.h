#pragma once
// What the two gap dynamic avoidances (gapavoidance.h and gapavoidancev2.h)
// share: vector steps, entity attributes and widths, the world's date, the
// services they need, key readers, and the steps their updates take alike.
// The two cores stay separate classes; the step templates take either one
// and use the members both name the same way (state, reportedState, timer,
// stuckDelay, candidates, current, ...).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CEntityInfoManager;
class CEntityWidth;
class CGapManager;

const float kGapPi = 3.14159265f;
// The least time to impact given to what touches the mover's own zone, so
// that its corridor never reads as blocked from the start.
const float kGapTouchTime = 0.01f;

inline CVector GapMinus(const CVector& a, const CVector& b) { return CVector(a.x - b.x, a.y - b.y, a.z - b.z); }
inline CVector GapPlusScaled(const CVector& a, const CVector& b, float k) {
  return CVector(a.x + b.x * k, a.y + b.y * k, a.z + b.z * k);
}

// The entity's attribute of that class, made when missing; null without an
// entity.
template <class TAttribute>
TAttribute* GapAttributeOf(const CEntity* entity, const CEntityAttributeClass* record) {
  return entity ? static_cast<TAttribute*>(entity->GetAttribute(record, true)) : nullptr;
}

// The world's date; 0 without a time manager.
float GapNow();
// A width attribute's value, OneMeter without one; a width of 0 or less
// would step the rectangle lanes by nothing, so it counts as OneMeter too.
float GapWidthOf(const CEntityWidth* attribute);
// The current world's entity-info manager (null when it has none) and gap
// manager; false without a gap manager.
bool FindGapServices(CEntityInfoManager** infos, CGapManager** gaps);
// A truth key's value; false (the field kept) without a readable one.
bool ReadGapTruth(const char* text, bool* field);
// "MaxCollisionTestsPerFrame": false without a value; a negative count is
// ignored.
bool ReadGapTestsPerFrame(const char* text, int32_t* field);

// A real key of a configuration table: the field it sets, whether it is a
// length (read in OneMeter), and whether 0 is accepted besides the values
// above it.
struct CGapRealKey {
  const char* name;
  float* field;
  bool metres;
  bool inclusive;
};
// The entry named key among count, null when none.
const CGapRealKey* FindGapRealKey(const CGapRealKey* table, size_t count, const char* key);
template <size_t N>
const CGapRealKey* FindGapRealKey(const CGapRealKey (&table)[N], const char* key) {
  return FindGapRealKey(table, N, key);
}
// The key's value in text, times OneMeter for a length.
float GapRealValue(const CGapRealKey& real, const char* text);
// Whether the value is in the key's range (others are ignored).
inline bool GapRealAccepted(const CGapRealKey& real, float value) {
  return real.inclusive ? value >= 0.0f : value > 0.0f;
}

// The candidate list for a diagram of that half width: one cell per
// spacing across it, plus the straight candidate.
template <class TCandidate>
CVarList<TCandidate>* NewGapCandidates(float diagramHalfWidth, float candidateSpacing) {
  const float cells = std::min(2.0f * diagramHalfWidth / candidateSpacing, 65535.0f);
  return new CVarList<TCandidate>(1 + static_cast<uint32_t>(cells));
}

template <class TCandidate>
void EmptyGapCandidates(CVarList<TCandidate>* candidates) {
  if (candidates)
    while (candidates->GetHead()) candidates->Remove(candidates->GetHead());
}

// The state made visible; the callback only hears of a change.
template <class Core>
void ReportGapState(Core& core, int32_t newState) {
  if (newState == core.reportedState) return;
  if (core.stateCallback) core.stateCallback(core.entity, core.reportedState, newState);
  core.reportedState = newState;
}

// The pushing and stuck states' part of an update's first steps: pushing
// ends once its timer runs out; stuck asks for a new path when its delay is
// over, and a changed goal or that delay rebuilds the diagram. False when
// the mover stands this update.
template <class Core>
bool StepPushingOrStuck(Core& core, bool changed) {
  if (core.state == Core::Pushing) {
    if (core.timer < 0.0f) core.state = Core::Free;
  } else if (core.state == Core::Stuck) {
    if (changed || core.timer <= 0.0f) {
      if (core.timer <= 0.0f) core.OwnerNeedsNewPath();
      core.timer = core.stuckDelay;
      core.replan = core.forceRefresh = true;
    } else if (!core.current) {
      return false;
    }
  }
  return true;
}

// Stuck for the stuck delay when no candidate is left to test.
template <class Core>
void StuckWithoutCandidate(Core& core) {
  if (core.current) return;
  core.state = Core::Stuck;
  core.timer = core.stuckDelay;
}

// The candidate under test refused by the mesh: blocked (unless stuck or
// pushing already) and on to the next one.
template <class Core>
void RefuseGapCandidate(Core& core) {
  if (core.state != Core::Stuck && core.state != Core::Pushing) core.state = Core::Blocked;
  core.current = core.current->next;
  StuckWithoutCandidate(core);
}

// A fresh list's first candidate under test, then as many tests as a frame
// allows.
template <class Core>
void TestGapCandidates(Core& core, bool fresh) {
  if (fresh) {
    core.current = core.candidates->GetHead();
    StuckWithoutCandidate(core);
  }
  for (int32_t tests = 0; core.current && tests < core.maxCollisionTestsPerFrame; ++tests) core.TestNextCandidate();
}

// The states the choice does not decide: blocked stays blocked, pushing
// goes at full speed, stuck stands.
template <class Core>
void ReportGapStateAfterChoice(Core& core, float speed) {
  switch (core.state) {
    case Core::Blocked:
      ReportGapState(core, Core::Blocked);
      break;
    case Core::Pushing:
      ReportGapState(core, Core::Pushing);
      core.chosenSpeed = speed;
      break;
    case Core::Stuck:
      ReportGapState(core, Core::Stuck);
      core.chosenSpeed = 0.0f;
      break;
    default:
      break;
  }
}

}  // namespace Nav
