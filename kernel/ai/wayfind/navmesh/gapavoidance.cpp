/*
 * Steers a mover round other entities by cutting the space ahead of it into lateral strips, each
 * with the time until something blocks it, and heading for the best opening. An update has two
 * halves: BeginUpdate fixes the axes towards the target and steps the waiting states, then
 * FinishUpdate rebuilds the diagram when it is due, picks a sub-target and derives the state.
 * Callers must set position and goalDistance first and need a speed above zero, because the times
 * come from dividing by speed. Candidate tests can last over several updates, and the diagram
 * stays frozen while one is pending. Two adapters share this core: one fills a Move for a path
 * finder, the other hands the sub-target to the steering of a hierarchical path finder.
 */
#include "kernel/ai/wayfind/navmesh/gapavoidance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/navmesh/avoidancequery.h"
#include "kernel/ai/wayfind/navmesh/gapavoidancekit.h"
#include "kernel/ai/wayfind/navmesh/meshgeometry.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/perception/entityinfomanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/hierarchical/hpfmodifierkit.h"
#include "kernel/ai/wayfind/pathfinding/pathfinder.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

// ---- configuration

CGapAvoidanceCore::CGapAvoidanceCore(CEntity* mover)
    : entityDistMax(20.0f * GetOneMeter()),
      ttiMax(3.0f),
      diagramHalfWidth(3.0f * GetOneMeter()),
      diagramRefreshPeriod(0.1f),
      candidateSpacing(0.5f * GetOneMeter()),
      extraGap(0.25f * GetOneMeter()),
      continuousSpeed(false),
      maxSpeedReduction(0.0f),
      courtesy(1.0f),
      queueingDelay(0.5f),
      pushingDelay(0.5f),
      stuckDelay(1.0f),
      maxCollisionTestsPerFrame(1),
      smoothing(false),
      smoothingAngleMax(360.0f),
      strafeDistMin(0.1f * GetOneMeter()),
      strafeDistMax(1.5f * GetOneMeter()),
      entityInfoManager(nullptr),
      gapManager(nullptr),
      avoidanceFilter(nullptr),
      entity(mover),
      heightAttribute(nullptr),
      widthAttribute(nullptr),
      width(GetOneMeter()),
      reportedState(Free),
      state(Free),
      horizon(0.0f),
      verticalTolerance(0.0f),
      goalDistance(0.0f),
      nextDiagramTime(0.0f),
      candidates(nullptr),
      chosenOffset(0.0f),
      chosenTime(0.0f),
      chosenSpeed(0.0f),
      current(nullptr),
      forceRefresh(false),
      refreshed(false),
      replan(false),
      strafing(false),
      timer(0.0f),
      inverseHalfWidth(1.0f / (3.0f * GetOneMeter())),
      inverseCourtesyTime(0.0f),
      inverseSpeed(0.0f),
      stateCallback(nullptr) {}

CGapAvoidanceCore::~CGapAvoidanceCore() { delete candidates; }

// Sets handled to false just for a key that belongs to no setting here, so that a caller can pass
// that key on. The result tells whether a known key was read.
bool CGapAvoidanceCore::ReadGapKey(const CData* node, bool* handled) {
  *handled = true;
  const char* key = node ? node->GetKey() : nullptr;
  const char* text = node ? node->GetValue() : nullptr;
  if (KeysEqual(key, "ContinuousSpeed")) return ReadGapTruth(text, &continuousSpeed);
  if (KeysEqual(key, "Smoothing")) return ReadGapTruth(text, &smoothing);
  if (KeysEqual(key, "MaxCollisionTestsPerFrame")) return ReadGapTestsPerFrame(text, &maxCollisionTestsPerFrame);
  const CGapRealKey reals[] = {
      {"EntityDistMax", &entityDistMax, true, false},
      {"TtiMax", &ttiMax, false, false},
      {"DiagramHalfWidth", &diagramHalfWidth, true, false},
      {"DiagramRefreshPeriod", &diagramRefreshPeriod, false, true},
      {"CandidateSpacing", &candidateSpacing, true, false},
      {"ExtraGap", &extraGap, true, true},
      {"MaxSpeedReduction", &maxSpeedReduction, false, true},
      {"Courtesy", &courtesy, false, true},
      {"QueueingDelay", &queueingDelay, false, true},
      {"PushingDelay", &pushingDelay, false, true},
      {"StuckDelay", &stuckDelay, false, true},
      {"SmoothingAngleMax", &smoothingAngleMax, false, false},
      {"StrafeDistMin", &strafeDistMin, true, false},
      {"StrafeDistMax", &strafeDistMax, true, false},
  };
  const CGapRealKey* real = FindGapRealKey(reals, key);
  if (!real) {
    *handled = false;
    return false;
  }
  if (!text) return false;
  const float value = GapRealValue(*real, text);
  // Courtesy bypasses the common checks because SetCourtesy does its own range test and also keeps
  // the inverse courtesy time in step.
  if (real->field == &courtesy) {
    SetCourtesy(value);
    return true;
  }
  // A value that is not accepted leaves the setting as it was, yet the key still counts as read.
  if (!GapRealAccepted(*real, value)) return true;
  const CEntityWidth* moverWidth = GapAttributeOf<CEntityWidth>(entity, &g_CEntityWidthRecord);
  // The search radius has to exceed the mover's own width.
  if (real->field == &entityDistMax && moverWidth && moverWidth->GetValue() >= value) return false;
  if (real->field == &diagramHalfWidth) {
    // The whole diagram, twice the half width, must be wider than the mover. Otherwise the sweeps
    // in GenerateCandidates, which keep half the mover's width inside the edge, would have no room
    // for a side candidate.
    if (moverWidth && moverWidth->GetValue() >= 2.0f * value) return false;
    // The scores divide lateral distances by the half width through this inverse, so the two must
    // change together.
    inverseHalfWidth = 1.0f / value;
  }
  // A reduction of 1 or more would bring CandidateMinimumSpeed to zero or below, and
  // EvaluateCandidate divides by that speed. Such a value is passed over without an error.
  if (real->field == &maxSpeedReduction && value >= 1.0f) return true;
  *real->field = value;
  return true;
}

// An out-of-range value keeps the old courtesy. The inverse is left alone when courtesy or ttiMax
// is zero, to avoid a division by zero; EvaluateCandidate reads it only with a courtesy other than
// zero.
void CGapAvoidanceCore::SetCourtesy(float value) {
  if (value >= 0.0f && value <= 1.0f) courtesy = value;
  if (courtesy != 0.0f && ttiMax != 0.0f) inverseCourtesyTime = 1.0f / (courtesy * ttiMax);
}

// Must run after the settings are read, since the candidate list is made from the half width and
// the spacing. Until it has succeeded there is no candidate list and FinishUpdate does nothing.
bool CGapAvoidanceCore::SetUpCore() {
  if (!FindGapServices(&entityInfoManager, &gapManager)) return false;
  widthAttribute = GapAttributeOf<CEntityWidth>(entity, &g_CEntityWidthRecord);
  heightAttribute = GapAttributeOf<CEntityHeight>(entity, &g_CEntityHeightRecord);
  delete candidates;
  candidates = NewGapCandidates<CCandidate>(diagramHalfWidth, candidateSpacing);
  // Computed again here because ttiMax may have been read after the courtesy, which would leave
  // the inverse built on the older value.
  if (courtesy != 0.0f && ttiMax != 0.0f) inverseCourtesyTime = 1.0f / (courtesy * ttiMax);
  return true;
}

// Forgets the goal, the choice and the timers but keeps the settings. Raising replan stops
// KeepCurrentCandidate from holding on to the cleared sub-target, and a next diagram time of zero
// lets the next update rebuild.
void CGapAvoidanceCore::ResetCore() {
  replan = true;
  goal = subTarget = CVector();
  reportedState = state = Free;
  width = GetOneMeter();
  nextDiagramTime = 0.0f;
  EmptyGapCandidates(candidates);
  chosenOffset = 0.0f;
  current = nullptr;
  chosenTime = 0.0f;
  refreshed = false;
  strafing = false;
  timer = 0.0f;
}

void CGapAvoidanceCore::SetState(int32_t newState) { ReportGapState(*this, newState); }

float CGapAvoidanceCore::MoverWidth() const { return GapWidthOf(widthAttribute); }

// Signed distance from the line to the goal, positive on the side lateralAxis points to. It is
// meaningful only once BeginUpdate has set the axes for this update.
float CGapAvoidanceCore::LateralOffsetOf(const CVector& p) const { return DotXZ(GapMinus(p, position), lateralAxis); }

// Seconds of travel at the mover's present speed, negative for a point behind. It relies on the
// inverseSpeed of the current update.
float CGapAvoidanceCore::ForwardTimeOf(const CVector& p) const {
  return DotXZ(GapMinus(p, position), forwardAxis) * inverseSpeed;
}

// ---- the update

CGapAvoidanceCore::StepResult CGapAvoidanceCore::BeginUpdate(const CVector& target, bool changed) {
  // The divisions below rely on the callers' early return: they go no further when the speed is
  // not positive or when the target lies at the mover's place or straight above or below it.
  const float speed = OwnerSpeed();
  timer -= HpfFrameDuration();
  goal = target;
  const CVector toTarget = GapMinus(target, position);
  forwardAxis = CVector(toTarget.x / goalDistance, toTarget.y / goalDistance, toTarget.z / goalDistance);
  lateralAxis = PointNormalized(CVector(-forwardAxis.z, 0.0f, forwardAxis.x));
  // The sign of this axis does not matter, since AddEntity takes the absolute value of the height
  // difference.
  CrossProduct(upAxis, lateralAxis, forwardAxis);
  state = reportedState;
  inverseSpeed = 1.0f / speed;
  if (changed) {
    // The old sub-target is measured again in the new axes, which is why the axes and inverseSpeed
    // have to be set before this block.
    chosenOffset = LateralOffsetOf(subTarget);
    chosenTime = ForwardTimeOf(subTarget);
    // A sub-target close in time cannot wait for the next regular rebuild. With the defaults the
    // limit is the larger of 0.15 s and 1.0 * 3.0 s, so anything less than 3 s ahead forces one.
    if (chosenTime < std::max(1.5f * diagramRefreshPeriod, courtesy * ttiMax)) forceRefresh = true;
    replan = true;
  }
  if (state == Queueing) {
    // The mover stands until the queueing delay has run out. After that it pushes for
    // pushingDelay, or goes free when that delay is zero, and in both cases looks at a fresh
    // diagram.
    if (timer > 0.0f) return kStand;
    if (pushingDelay > 0.0f) {
      state = Pushing;
      timer = pushingDelay;
    } else {
      state = Free;
      timer = 0.0f;
    }
    forceRefresh = replan = true;
  } else if (!StepPushingOrStuck(*this, changed)) {
    return kStand;
  }
  width = MoverWidth();
  // Half the mover's height plus the gap; AddEntity adds the other's half height. With neither
  // height known and the default gap, entities more than 0.25 + 1 + 1 = 2.25 m apart vertically
  // are ignored.
  verticalTolerance = extraGap + (heightAttribute ? 0.5f * heightAttribute->GetValue() : GetOneMeter());
  return kGoOn;
}

// The order matters: the refresh raises the flag that SelectCandidate consumes, and UpdateState
// judges the time and speed chosen there.
void CGapAvoidanceCore::FinishUpdate() {
  if (!gapManager || !candidates) return;
  RefreshCollisionDiagram();
  SelectCandidate();
  UpdateState();
}

// ---- the diagram

void CGapAvoidanceCore::RefreshCollisionDiagram() {
  refreshed = false;
  // A candidate still waits for its test and was scored on this diagram, so the diagram stays. A
  // forced refresh is not lost, as its flag is cleared only further down.
  if (current) return;
  // A sub-target that would be reached within one refresh period gives way to the goal, so that
  // the mover does not run out of target before the next rebuild.
  if (PointDistance(position, subTarget) * inverseSpeed < diagramRefreshPeriod) subTarget = goal;
  const float now = GapNow();
  const bool forced = forceRefresh;
  if (forced) forceRefresh = false;
  else if (now < nextDiagramTime) return;
  // A rebuild 1.5 periods late runs whatever the budget says.
  if (!forced && now < nextDiagramTime + 1.5f * diagramRefreshPeriod && !RebuildMayRun()) return;
  nextDiagramTime = now + diagramRefreshPeriod;
  refreshed = true;
  // Nothing matters much beyond the arrival at the goal, so the horizon is the arrival time plus
  // half a second, capped by ttiMax: 3 m at 2 m/s gives 1.5 + 0.5 = 2 s.
  horizon = std::min(ttiMax, goalDistance * inverseSpeed + 0.5f);
  gapManager->Reset(-diagramHalfWidth, diagramHalfWidth, horizon);
  VisitAvoidedEntities(entityInfoManager, entity, position, entityDistMax, avoidanceFilter,
                       [this](CEntity* other) { AddEntity(other); });
}

// Predicts when the mover meets the entity and where the entity will then be, and passes that on
// as a circle when it has no length attribute, else as a rectangle. Entities that are never met
// within the horizon leave no mark.
void CGapAvoidanceCore::AddEntity(CEntity* other) {
  // Charged before the tests below, so entities that are then rejected count towards the cost as
  // well.
  ChargeEntity();
  const float oneMeter = GetOneMeter();
  const float speed = OwnerSpeed();
  const CVector p = other->GetPosition();
  const CVector h = other->GetFront();
  const float v = other->GetSpeed();
  const CVector d = GapMinus(p, position);
  const CEntityHeight* height = GapAttributeOf<CEntityHeight>(other, &g_CEntityHeightRecord);
  const float otherHalfHeight = height ? 0.5f * height->GetValue() : oneMeter;
  if (std::fabs(d.x * upAxis.x + d.y * upAxis.y + d.z * upAxis.z) > verticalTolerance + otherHalfHeight) return;
  const CEntityWidth* widthOf = GapAttributeOf<CEntityWidth>(other, &g_CEntityWidthRecord);
  const float otherWidth = widthOf ? widthOf->GetValue() : oneMeter;
  const float halfWidths = 0.5f * (width + otherWidth);
  const CEntityLength* lengthOf = GapAttributeOf<CEntityLength>(other, &g_CEntityLengthRecord);
  const CEntityTorsoOrientation* torso = GapAttributeOf<CEntityTorsoOrientation>(other, &g_CEntityTorsoOrientationRecord);
  CVector heading;
  if (torso) {
    heading = torso->GetValue();
  } else {
    // A front that is zero or points straight up or down gives no horizontal heading to work with,
    // so the entity is left out.
    if (h.x * h.x + h.z * h.z == 0.0f) return;
    heading = PointNormalized(CVector(h.x, 0.0f, h.z));
  }
  const float ahead = DotXZ(d, forwardAxis);
  // The other's velocity less the mover's. Its part along forwardAxis is negative while the two
  // approach each other.
  const CVector relative(h.x * v - forwardAxis.x * speed, 0.0f, h.z * v - forwardAxis.z * speed);
  const float closing = DotXZ(relative, forwardAxis);
  bool hasTime = false;
  float t = 0.0f;
  // Round entities: one behind the mover is dropped, and one nearer than both half widths plus the
  // gap counts as met now, with t left at zero.
  if (!lengthOf) {
    if (ahead >= 0.0f) {
      const float reach = extraGap + halfWidths;
      const float lateral = DotXZ(d, lateralAxis);
      if (ahead < reach) {
        // Default sizes give a reach of 0.25 + 1 = 1.25 m. At 2 m/s the next case then covers
        // entities up to 2 * (0.1 * 2 + 1.25) = 2.9 m ahead and 2.5 m to either side.
        hasTime = true;
      } else if (closing > -speed && ahead <= 2.0f * (diagramRefreshPeriod * speed + reach) && -2.0f * reach <= lateral &&
                 lateral <= 2.0f * reach) {
        // A slow leader close ahead counts as standing.
        t = ahead * inverseSpeed;
        hasTime = true;
      }
    }
    if (!hasTime) {
      // An entity that keeps its distance or draws away is never met. Otherwise 6 m ahead closing
      // at 3 m/s gives 2 s.
      if (ahead < 0.0f || closing >= 0.0f) return;
      t = -ahead / closing;
    }
    // The time is that of the centre. Half a width of travel is allowed beyond the horizon because
    // the near edge is met earlier.
    if (t < 0.0f || (t > horizon && t > horizon + inverseSpeed * otherWidth * 0.5f)) return;
    // The position is predicted for the moment the mover comes within the extra gap, not for the
    // contact itself.
    AddCircleObstacle(other, otherWidth, std::max(0.0f, t - inverseSpeed * extraGap));
    return;
  }
  const float length = lengthOf->GetValue();
  const float along = DotXZ(d, heading);
  const float across = DotXZ(d, CVector(-heading.z, 0.0f, heading.x));
  // The mover's centre lies inside the rectangle grown by the extra gap, so the meeting is now.
  if (std::fabs(along) <= 0.5f * length + extraGap && std::fabs(across) <= 0.5f * otherWidth + extraGap) {
    hasTime = true;
  } else if (ahead < 0.0f) {
    // Behind the mover, a long obstacle still counts where it stands.
    hasTime = true;
  } else {
    if (closing >= 0.0f) return;
    t = -ahead / closing;
  }
  // 0.707 times the longer side is half the diagonal of a square with that side, so a corner that
  // reaches into the horizon is still counted at any orientation.
  if (t < 0.0f || (t > horizon && t > horizon + inverseSpeed * 0.707f * std::max(otherWidth, length))) return;
  const float moved = v * std::max(0.0f, t - inverseSpeed * extraGap);
  const CVector centre = GapPlusScaled(p, h, moved);
  AddRectangleObstacle(centre, heading, otherWidth, length, DotXZ(h, forwardAxis) * v);
}

void CGapAvoidanceCore::InsertGap(float start, float end, float depth, float speed, bool wide) {
  gapManager->Insert(CGap(start, end, depth, speed, wide));
}

// Marks the strip covered by the circle at its predicted place. Its depth is the time at which the
// near edge is reached, half a width of travel before the centre.
void CGapAvoidanceCore::AddCircleObstacle(CEntity* other, float obstacleWidth, float time) {
  const CVector p = other->GetPosition();
  const CVector h = other->GetFront();
  const float v = other->GetSpeed();
  const CVector q(p.x + h.x * v * time, p.y, p.z + h.z * v * time);
  const float centre = LateralOffsetOf(q);
  const float half = 0.5f * obstacleWidth;
  float lo = centre - half, hi = centre + half;
  if (lo > diagramHalfWidth || hi < -diagramHalfWidth) return;
  const float speed = DotXZ(forwardAxis, h) * v;
  const float reached = std::max(0.0f, time - half * inverseSpeed);
  lo = std::max(lo, -diagramHalfWidth);
  hi = std::min(hi, diagramHalfWidth);
  // What touches the mover's own zone at once is given the least time, so
  // that the zone never reads as blocked from the start.
  const float zone = 0.51f * width + extraGap;
  if (reached < kGapTouchTime && lo <= zone && hi >= -zone) {
    // The circle leans to the positive side. From 0.2 to 1.2 it is split at 0.76: the inner part
    // gets the touch time and the outer part its real time. The other branch mirrors this.
    if (lo + hi > 0.0f) {
      if (hi <= zone) {
        InsertGap(lo, hi, kGapTouchTime, speed, false);
      } else {
        InsertGap(lo, zone, kGapTouchTime, speed, false);
        InsertGap(zone, hi, reached, speed, false);
      }
    } else if (lo >= -zone) {
      InsertGap(lo, hi, kGapTouchTime, speed, false);
    } else {
      InsertGap(lo, -zone, reached, speed, false);
      InsertGap(-zone, hi, kGapTouchTime, speed, false);
    }
    return;
  }
  InsertGap(lo, hi, reached, speed, false);
}

// Samples the rectangle with rays parallel to the way ahead, half a mover's width apart, and
// inserts a strip for each ray that meets it in front. This gives a slanted side a different depth
// in each strip instead of one depth for the whole box.
void CGapAvoidanceCore::AddRectangleObstacle(const CVector& centre, const CVector& heading, float obstacleWidth,
                                             float length, float speed) {
  const float oneMeter = GetOneMeter();
  const CVector l(heading.x * 0.5f * length, heading.y * 0.5f * length, heading.z * 0.5f * length);
  CVector side;
  CrossProduct(side, heading, CVector(0.0f, 1.0f, 0.0f));
  const CVector s(side.x * 0.5f * obstacleWidth, side.y * 0.5f * obstacleWidth, side.z * 0.5f * obstacleWidth);
  // The corners follow the outline, so that each one and the next form a side for the crossing
  // test below.
  const CVector corners[4] = {CVector(centre.x + l.x + s.x, centre.y + l.y + s.y, centre.z + l.z + s.z),
                              CVector(centre.x - l.x + s.x, centre.y - l.y + s.y, centre.z - l.z + s.z),
                              CVector(centre.x - l.x - s.x, centre.y - l.y - s.y, centre.z - l.z - s.z),
                              CVector(centre.x + l.x - s.x, centre.y + l.y - s.y, centre.z + l.z - s.z)};
  float minOffset = FLT_MAX, maxOffset = -FLT_MAX, nearestForward = FLT_MAX, nearestOffset = 0.0f;
  for (const CVector& corner : corners) {
    const CVector d = GapMinus(corner, position);
    const float lateral = d.z * forwardAxis.x - d.x * forwardAxis.z;
    const float forward = DotXZ(d, forwardAxis);
    minOffset = std::min(minOffset, lateral);
    maxOffset = std::max(maxOffset, lateral);
    if (forward < nearestForward) {
      nearestForward = forward;
      nearestOffset = lateral;
    }
  }
  minOffset = std::max(minOffset, -diagramHalfWidth);
  // Half a width more on this side lets the last ray cover the far edge with room for the mover.
  // The near side needs no such margin, as the first strip already starts half a width before its
  // ray.
  maxOffset = std::min(maxOffset, diagramHalfWidth) + 0.5f * width;
  // Rays start 10 m behind the mover and end 20 m ahead of it, so that the near side is found even
  // when the mover already stands beside or inside the obstacle.
  const float back = 10.0f * oneMeter;
  const float rayLength = 30.0f * oneMeter;
  // For a 1 m mover, an obstacle whose sampled span exceeds 2 m is wide, and its strips are not
  // offered as side candidates.
  const bool wide = 2.0f * width < maxOffset - minOffset;
  const float step = 0.5f * width;
  for (float offset = minOffset; offset < maxOffset; offset += step) {
    const CVector origin = GapPlusScaled(GapPlusScaled(position, forwardAxis, -back), lateralAxis, offset);
    const CVector end = GapPlusScaled(origin, forwardAxis, rayLength);
    float first = FLT_MAX, last = -FLT_MAX;
    for (int k = 0; k < 4; ++k) {
      const float at = SegmentCrossingDistance(origin, end, rayLength, corners[k], corners[(k + 1) % 4]);
      if (at == FLT_MAX) continue;
      first = std::min(first, at);
      last = std::max(last, at);
    }
    // The ray misses the rectangle or leaves it behind the mover. A rectangle that reaches past
    // the mover's position counts from there, with time zero.
    if (first == FLT_MAX || last < back) continue;
    first = std::max(first, back);
    float time = (first - back) * inverseSpeed;
    const float start = std::max(offset - step, -diagramHalfWidth);
    const float finish = std::min(offset + step, diagramHalfWidth);
    // When the nearest corner is behind, strips that touch the mover's zone get the touch time
    // instead of zero, as for circles. Strips wholly outside the zone on the obstacle's side stay
    // blocked, which keeps the mover from turning into it.
    if (nearestForward < 0.0f && time < kGapTouchTime &&
        ((nearestOffset <= 0.0f && finish >= -step - extraGap) || (nearestOffset > 0.0f && start <= extraGap + step)))
      time = kGapTouchTime;
    InsertGap(start, finish, time, speed, wide);
  }
}

// ---- candidates

float CGapAvoidanceCore::CandidateMinimumSpeed() const {
  const float speed = OwnerSpeed();
  return continuousSpeed ? speed * (1.0f - maxSpeedReduction) : speed;
}

// Keeps the list in order of rising score.
void CGapAvoidanceCore::InsertCandidateByScore(const CCandidate& candidate) {
  CCandidateCell* before = candidates->GetHead();
  while (before && before->value.score < candidate.score) before = before->next;
  candidates->Insert(candidate, before);
}

// New candidates are made only from a diagram rebuilt in this update. Otherwise the testing goes
// on with those at hand.
void CGapAvoidanceCore::SelectCandidate() {
  bool fresh = false;
  if (refreshed) {
    refreshed = false;
    if (KeepCurrentCandidate()) return;
    GenerateCandidates();
    fresh = true;
  }
  TestGapCandidates(*this, fresh);
}

// Keeps the present sub-target if it is still ahead, not nearly reached and free for long enough,
// so that the mover does not change its mind at each rebuild.
bool CGapAvoidanceCore::KeepCurrentCandidate() {
  // The request for a new choice is used up here, so it holds for one rebuild only.
  if (replan) {
    replan = false;
    return false;
  }
  if (candidates->GetCount() == 0) return false;
  const float speed = OwnerSpeed();
  const CVector d(subTarget.x - position.x, 0.0f, subTarget.z - position.z);
  // Two refresh periods of travel, 0.4 m at 2 m/s: nearer than that, a new sub-target is needed
  // before it is reached.
  const float close = 2.0f * diagramRefreshPeriod * speed;
  if (d.x * d.x + d.z * d.z < close * close) return false;
  const float forward = DotXZ(d, forwardAxis) * inverseSpeed;
  if (forward < -1.0f || std::fabs(chosenOffset) > diagramHalfWidth) return false;
  const float vmin = CandidateMinimumSpeed();
  const float probe = chosenOffset >= 0.0f ? chosenOffset + 0.01f : chosenOffset;
  CVarList<CGap>::CCell* at = gapManager->GetGaps()->GetHead();
  while (at && !(at->value.end > probe)) at = at->next;
  if (!at || at->value.speed < vmin) return false;
  const float keepSpeed = std::min(at->value.speed, speed);
  const float c = 0.5f * width + extraGap;
  // Time to get there and clear the place with the mover's own clearance, plus two periods. One
  // second ahead at 2 m/s with a clearance of 0.75 m needs 0.375 + 1 + 0.2 = 1.575 s, or the
  // horizon if that is shorter.
  const float need = std::min(c * inverseSpeed + forward + 2.0f * diagramRefreshPeriod, horizon);
  // The corridor from the centre to the sub-target, wide cells left out,
  // then the corridor at the sub-target, every cell.
  const float left = std::min(chosenOffset, 0.0f) - c, right = std::max(chosenOffset, 0.0f) + c;
  float t1 = ttiMax, t2 = ttiMax;
  for (CVarList<CGap>::CCell* cell = gapManager->GetGaps()->GetHead(); cell; cell = cell->next) {
    const CGap& g = cell->value;
    if (g.end >= left && g.start <= right && !g.wide) t1 = std::min(t1, g.depth);
    if (g.end >= chosenOffset - c && g.start <= chosenOffset + c) t2 = std::min(t2, g.depth);
  }
  if (t1 < need || t2 < need) return false;
  if (!OwnerCanGo(position, subTarget)) return false;
  while (candidates->GetHead()) candidates->Remove(candidates->GetHead());
  CCandidate kept;
  kept.position = subTarget;
  kept.offset = LateralOffsetOf(subTarget);
  kept.time = t2;
  kept.speed = keepSpeed;
  // As the only entry it passes TestNextCandidate without further path tests; the way to it was
  // just checked. Being current, it also holds off the next rebuild until it has been taken over.
  current = candidates->Insert(kept).GetCell();
  return true;
}

// Offers the straight way first and, if that is obstructed before the goal, side offsets at
// regular spacing. Each sweep carries the shortest time met so far, since the mover has to cross
// those strips to get to the offset.
void CGapAvoidanceCore::GenerateCandidates() {
  while (candidates->GetHead()) candidates->Remove(candidates->GetHead());
  const float speed = OwnerSpeed();
  const float c = 0.5f * width + extraGap;
  float minTime = horizon;
  CVarList<CGap>::CCell* centre = gapManager->GetGaps()->GetHead();
  while (centre && !(centre->value.end >= 0.0f)) centre = centre->next;
  CVarList<CGap>::CCell* leftCell = gapManager->GetGaps()->GetHead();
  while (leftCell && !(leftCell->value.end > -c)) leftCell = leftCell->next;
  CVarList<CGap>::CCell* rightCell = leftCell;
  while (rightCell && !(rightCell->value.end > c)) rightCell = rightCell->next;
  // A diagram narrower than the mover's clearance has no cell beyond it:
  // the sweeps start from the last cell instead of walking off the list.
  if (!rightCell) rightCell = gapManager->GetGaps()->GetTail();
  if (!centre || !leftCell || !rightCell) return;
  // The shortest time over the strips the mover's body and gap would touch going straight on.
  for (CVarList<CGap>::CCell* cell = leftCell; cell; cell = cell->next) {
    minTime = std::min(minTime, cell->value.depth);
    if (cell == rightCell) break;
  }
  const float arrival = goalDistance * inverseSpeed;
  bool bias = false;
  if (!centre->value.wide || arrival < minTime) {
    CCandidate straight;
    EvaluateCandidate(straight, 0.0f, leftCell, minTime, false);
    candidates->Insert(straight);
    // Nothing is in the way within the horizon, or the goal is reached before the obstacle: the
    // straight candidate stays the only one.
    if (minTime == horizon || arrival < minTime) return;
    // The bias towards one side is left out when merely slowing down on the straight way would do.
    bias = !(continuousSpeed && maxSpeedReduction > 0.0f && straight.speed >= speed * (1.0f - maxSpeedReduction));
  }
  // Keeps the mover's body inside the diagram. Half widths of 3 and 0.5 m leave 2.5 m, so a
  // spacing of 0.5 m gives offsets of 0.5 to 2.0 m on either side.
  const float reach = diagramHalfWidth - 0.5f * width;
  CVarList<CGap>::CCell* cell = leftCell;
  float runTime = minTime;
  for (float offset = candidateSpacing; offset < reach && runTime > 0.0f; offset += candidateSpacing) {
    // Moves on to the strip that holds the mover's outer edge at this offset. A time of zero on
    // the way ends the sweep, as nothing beyond a blocked strip can be reached.
    while (cell && cell->value.end < offset + 0.5f * width && runTime > 0.0f) {
      cell = cell->next;
      if (cell) runTime = std::min(runTime, cell->value.depth);
    }
    if (!cell || runTime == 0.0f) break;
    // A wide strip is no place to aim for, but its time stays in runTime and shortens the
    // candidates beyond it.
    if (cell->value.wide) continue;
    CCandidate candidate;
    EvaluateCandidate(candidate, offset, cell, runTime, bias);
    InsertCandidateByScore(candidate);
  }
  // The mirrored sweep starts again from the clear span's time, so obstacles on one side do not
  // count against the other.
  cell = rightCell;
  runTime = minTime;
  for (float offset = -candidateSpacing; offset > -reach && runTime > 0.0f; offset -= candidateSpacing) {
    while (cell && offset - 0.5f * width < cell->value.start && runTime > 0.0f) {
      cell = cell->previous;
      if (cell) runTime = std::min(runTime, cell->value.depth);
    }
    if (!cell || runTime == 0.0f) break;
    if (cell->value.wide) continue;
    CCandidate candidate;
    EvaluateCandidate(candidate, offset, cell, runTime, bias);
    InsertCandidateByScore(candidate);
  }
}

// Fills in place, time, speed and score; a lower score is better. The given time sets how far
// ahead the place lies, while the strips within the mover's clearance of the offset set the free
// time and speed. It reads the last chosenOffset, so it must run before a new choice replaces
// that.
void CGapAvoidanceCore::EvaluateCandidate(CCandidate& out, float offset, CVarList<CGap>::CCell* cell, float time,
                                          bool bias) {
  out = CCandidate();
  const float speed = OwnerSpeed();
  // Stops half a width short of the obstacle: 1.5 s at 2 m/s with a 1 m mover gives 2.5 m. The
  // straight way goes right to the goal if that comes first. The next line keeps at least two
  // refresh periods of travel.
  float forward = offset == 0.0f && goalDistance * inverseSpeed < time ? goalDistance : time * speed - 0.5f * width;
  forward = std::max(forward, 2.0f * diagramRefreshPeriod * speed);
  out.position = GapPlusScaled(GapPlusScaled(position, forwardAxis, forward), lateralAxis, offset);
  out.offset = offset;
  const float c = extraGap + 0.5f * width;
  float minTime = horizon, minSpeed = FLT_MAX;
  for (CVarList<CGap>::CCell* at = cell; at && at->value.start <= offset + c; at = at->next) {
    minTime = std::min(minTime, at->value.depth);
    minSpeed = std::min(minSpeed, at->value.speed);
  }
  for (CVarList<CGap>::CCell* at = cell ? cell->previous : nullptr; at && at->value.end >= offset - c;
       at = at->previous) {
    minTime = std::min(minTime, at->value.depth);
    minSpeed = std::min(minSpeed, at->value.speed);
  }
  out.speed = speed;
  const float courtesyTime = courtesy * ttiMax;
  // Slowing starts once the free time falls under the courtesy time. At 2 m/s with 1.5 of 3 s
  // left, behind an obstacle moving at 1 m/s, the result is (2 * 1.5 + 1.5 * 1) / 3 = 1.5 m/s.
  if (courtesy != 0.0f && courtesyTime > minTime) {
    if (minSpeed > 0.0f) {
      // From the obstacle's speed at once to full speed at the courtesy time.
      out.speed = minSpeed >= speed ? speed
                                    : inverseCourtesyTime * (speed * minTime + (courtesyTime - minTime) * minSpeed);
    } else {
      // For standing or oncoming obstacles the speed follows a parabola from zero at contact to
      // full speed at the courtesy time, braking late: half the time left still gives 2 * 1.5 *
      // 0.5 = 1.5 of 2 m/s.
      const float k = inverseCourtesyTime * minTime;
      out.speed = speed * (2.0f - k) * k;
    }
  }
  if (offset == 0.0f &&
      !(continuousSpeed && maxSpeedReduction > 0.0f && out.speed >= (1.0f - maxSpeedReduction) * speed))
    bias = true;
  out.time = minTime;
  // The bias breaks the tie between equal sides. With the defaults it prefers an offset of 1.5 m,
  // so 1.5 costs nothing here while -1.5 costs 3 / 3 = 1.
  const float preferred = bias ? 2.0f * extraGap + width : 0.0f;
  const float pref = std::fabs(offset - preferred) * inverseHalfWidth;
  const float move = std::fabs(offset - chosenOffset) * inverseHalfWidth;
  const float vmin = CandidateMinimumSpeed();
  const float loss = out.speed < vmin ? 1.0f - out.speed / vmin : 0.0f;
  float crossTime = horizon;
  CVarList<CGap>::CCell* at = gapManager->GetGaps()->GetHead();
  while (at && !(at->value.end > 0.0f)) at = at->next;
  // Finds the shortest time among the strips crossed on the way from the centre to the offset. The
  // last strip is left out when the offset does not get past its middle.
  if (offset == 0.0f) {
    if (at) crossTime = at->value.depth;
  } else if (offset > 0.0f) {
    for (; at && offset >= at->value.start; at = at->next) {
      if (offset < at->value.end && 2.0f * offset < at->value.start + at->value.end) break;
      crossTime = std::min(crossTime, at->value.depth);
    }
  } else {
    for (; at && !(at->value.end < offset); at = at->previous) {
      if (at->value.start < offset && at->value.start + at->value.end < 2.0f * offset) break;
      crossTime = std::min(crossTime, at->value.depth);
    }
  }
  // Runs from 1 for a strip blocked now to 0 at the horizon. With a horizon of 3 s, a crossing
  // time of 1 s gives 2 * (3 / 4 - 0.5) = 0.5.
  const float cross = crossTime < horizon ? 2.0f * (horizon / (crossTime + horizon) - 0.5f) : 0.0f;
  // The weights 1, 1, 5 and 5 add up to 12, so lost speed and blocked crossings outweigh the wish
  // to stay near the last offset.
  out.score = (move + pref + 5.0f * loss + 5.0f * cross) / 12.0f;
  // Switching sides past the mover's clearance costs one whole point.
  if ((chosenOffset > c && offset < 0.0f) || (chosenOffset < -c && offset > 0.0f)) out.score += 1.0f;
}

// Needs a current candidate. The path tests are skipped for the straight way and for a lone
// candidate, where there is nothing else to fall back on.
void CGapAvoidanceCore::TestNextCandidate() {
  const CCandidate& candidate = current->value;
  if (candidates->GetCount() > 1 && candidate.offset != 0.0f &&
      (!OwnerCanGo(position, candidate.position) || !OwnerCanGo(candidate.position, goal))) {
    RefuseGapCandidate(*this);
    return;
  }
  subTarget = candidate.position;
  chosenOffset = candidate.offset;
  chosenTime = candidate.time;
  chosenSpeed = candidate.speed;
  // Clearing this ends the search and lets the diagram be rebuilt again.
  current = nullptr;
  // Pushing lasts until its own timer ends, so a new choice does not cut it short. Other states
  // start from free and are judged again in UpdateState.
  if (state != Pushing) state = Free;
}

void CGapAvoidanceCore::UpdateState() {
  const float speed = OwnerSpeed();
  const float courtesyTime = courtesy * ttiMax;
  const float arrival = goalDistance * inverseSpeed;
  // Queueing comes first, then pushing, and a delay of zero skips that stage. Queueing also sets
  // the speed to zero, so the mover stops in this same update.
  const auto queueOrPush = [this, speed]() {
    if (queueingDelay > 0.0f) {
      chosenSpeed = 0.0f;
      timer = queueingDelay;
      SetState(Queueing);
    } else if (pushingDelay > 0.0f) {
      chosenSpeed = speed;
      timer = pushingDelay;
      SetState(Pushing);
    } else {
      SetState(Free);
    }
  };
  switch (state) {
    case Free:
    case Slowing:
      // With continuous speed the mover slows down first and queues only when the chosen speed has
      // sunk to a quarter of the lowest allowed: 0.5 m/s at a speed of 2 m/s with no reduction.
      if (continuousSpeed) {
        if (courtesy != 0.0f && chosenTime < horizon && chosenTime <= std::min(courtesyTime, arrival) &&
            chosenSpeed <= (1.0f - maxSpeedReduction) * 0.25f * speed)
          queueOrPush();
        else
          SetState(chosenSpeed < speed ? Slowing : Free);
      } else if (chosenTime < std::min(courtesyTime, arrival)) {
        queueOrPush();
      } else {
        SetState(Free);
      }
      break;
    default:
      ReportGapStateAfterChoice(*this, speed);
      break;
  }
}

// ---- output

bool CGapAvoidanceCore::SteerDirection(CVector& direction, bool* turned) const {
  *turned = false;
  const CVector d(subTarget.x - position.x, 0.0f, subTarget.z - position.z);
  const float length = std::sqrt(d.x * d.x + d.z * d.z);
  if (length == 0.0f) return false;
  const CVector u(d.x / length, 0.0f, d.z / length);
  direction = u;
  if (!smoothing) return true;
  const CVector heading = entity->GetFront();
  // Compared unclamped below zero: clamped at 0, every turn of 90 degrees or
  // more would look allowed once the rate reaches 90 degrees per update,
  // and the direction would swing straight round.
  const float cosTurn = std::min(1.0f, std::max(-1.0f, DotXZ(heading, u)));
  // The rate is in degrees per second: 360 over a frame of 1/30 s allows 12 degrees. Long frames
  // count as one second at most, and the angle stops at a half turn.
  const float maxTurn = std::min(kGapPi, smoothingAngleMax * kGapPi / 180.0f * std::min(HpfFrameDuration(), 1.0f));
  if (std::cos(maxTurn) < cosTurn) return true;
  float s = std::sin(maxTurn);
  // The sign of the cross product picks the shorter way round.
  if (heading.x * d.z - heading.z * d.x < 0.0f) s = -s;
  const float c = std::cos(maxTurn);
  direction = CVector(c * heading.x - s * heading.z, heading.y, c * heading.z + s * heading.x);
  *turned = true;
  return true;
}

// Strafes while the sub-target is moderately off the line to the goal. The limits widen once
// strafing has begun, so that it does not flicker: by default it starts between 0.1 and 1.35 m and
// lasts between 0.09 and 1.5 m.
bool CGapAvoidanceCore::DecideStrafing() {
  const CVector d(subTarget.x - position.x, 0.0f, subTarget.z - position.z);
  const float off = std::fabs(d.x * forwardAxis.z - forwardAxis.x * d.z);
  const float low = strafing ? 0.9f * strafeDistMin : strafeDistMin;
  const float high = strafing ? strafeDistMax : 0.9f * strafeDistMax;
  strafing = off > low && off < high;
  return strafing;
}

// ---- the path finder's avoidance

CGapDynamicAvoidance::CGapDynamicAvoidance(CPathFinder* pathFinder)
    : CGapAvoidanceCore(pathFinder ? pathFinder->GetEntity() : nullptr), owner(pathFinder) {
  ResetCore();
}

IDynamicAvoidance* CGapDynamicAvoidance::Create(CPathFinder* owner) { return new CGapDynamicAvoidance(owner); }

const CDynamicAvoidanceClass* CGapDynamicAvoidance::GetClass() const { return &g_CGapDynamicAvoidanceRecord; }

bool CGapDynamicAvoidance::ReadParam(const CData* node) {
  bool handled = false;
  const bool read = ReadGapKey(node, &handled);
  return handled && read;
}

float CGapDynamicAvoidance::OwnerSpeed() const { return owner ? owner->GetSpeed() : 0.0f; }

bool CGapDynamicAvoidance::OwnerCanGo(const CVector& from, const CVector& to) { return owner && owner->CanGo(from, to); }

void CGapDynamicAvoidance::OwnerNeedsNewPath() {
  if (owner) owner->ForceReplan();
}

// Gives a stop facing the present front if there is no speed or the target has no horizontal
// distance. A missing owner reads as speed zero, so the code after this test can use it freely.
void CGapDynamicAvoidance::ComputeMove(const CVector& target, Move& move) {
  position = entity->GetPosition();
  goalDistance = PointDistance(target, position);
  if (!(OwnerSpeed() > 0.0f) || goalDistance <= std::fabs(target.y - position.y)) {
    move.speed = 0.0f;
    move.direction = entity->GetFront();
    move.strafe = move.reserved = 0;
    SetState(Free);
    return;
  }
  const float dx = goal.x - target.x, dz = goal.z - target.z;
  // Has to come before BeginUpdate, which overwrites the goal with the new target. The comparison
  // is therefore with the target of the previous update.
  const bool changed = dx * dx + dz * dz > owner->distMinNewGoal * owner->distMinNewGoal;
  if (BeginUpdate(target, changed) == kStand) {
    move.speed = 0.0f;
    const CVector toSubTarget = GapMinus(subTarget, position);
    // While standing, the mover keeps facing its sub-target, or the goal when it is already on the
    // sub-target.
    move.direction = PointSquaredLength(toSubTarget) > 0.0f ? PointNormalized(toSubTarget) : forwardAxis;
    move.strafe = move.reserved = 0;
    return;
  }
  FinishUpdate();
  IssueMove(move);
}

void CGapDynamicAvoidance::IssueMove(Move& move) {
  move.speed = chosenSpeed;
  bool turned = false;
  if (!SteerDirection(move.direction, &turned)) move.direction = entity->GetFront();
  move.strafe = DecideStrafing() ? 1 : 0;
  // While strafing, the mover faces the goal and moves sideways to the sub-target. The orientation
  // is written only in that case.
  if (move.strafe) DirectionToAngles(forwardAxis, move.orientation);
  move.reserved = 0;
}

// ---- the hierarchical path finder's goto

CGoto_GapDynamicAvoidance::CGoto_GapDynamicAvoidance(CHierarchicalPathFinder* pathFinder, const char* name)
    : IGoto(pathFinder, name),
      CGapAvoidanceCore(pathFinder && pathFinder->GetBrain() ? pathFinder->GetBrain()->GetEntity() : nullptr),
      estimatedTask(-1) {
  const CTimeManager* time = GetCurrentTimeManager();
  // The index stays -1 outside deterministic mode, which turns ChargeEntity off.
  if (time && time->IsDeterministic()) estimatedTask = time->FindEstimatedTask("UpdateCollisionDiagram");
}

IGoto* CGoto_GapDynamicAvoidance::Create(CHierarchicalPathFinder* owner, const char* name) {
  return new CGoto_GapDynamicAvoidance(owner, name);
}

const CGotoClass* CGoto_GapDynamicAvoidance::GetClass() const { return &g_CGoto_GapDynamicAvoidanceRecord; }

bool CGoto_GapDynamicAvoidance::Init(const CData* node) { return CHpfModifier::Init(node) && SetUp(); }

bool CGoto_GapDynamicAvoidance::ReadParam(const CData* node) {
  bool handled = false;
  const bool read = node && node->GetKey() ? ReadGapKey(node, &handled) : false;
  // A key known to the core is not offered to the base class, even if reading it failed.
  return handled ? read : CHpfModifier::ReadParam(node);
}

float CGoto_GapDynamicAvoidance::OwnerSpeed() const { return m_pathFinder ? m_pathFinder->GetSpeed() : 0.0f; }

bool CGoto_GapDynamicAvoidance::OwnerCanGo(const CVector& from, const CVector& to) {
  return m_pathFinder && m_pathFinder->CanGo(from, to);
}

void CGoto_GapDynamicAvoidance::OwnerNeedsNewPath() {
  if (m_pathFinder) m_pathFinder->ForceReplan();
}

bool CGoto_GapDynamicAvoidance::RebuildMayRun() const { return m_pathFinder && m_pathFinder->FollowTaskMayRun(); }

void CGoto_GapDynamicAvoidance::ChargeEntity() {
  CTimeManager* time = GetCurrentTimeManager();
  // Adds the estimated cost once for each entity looked at, so the accounted time grows with the
  // crowd.
  if (estimatedTask >= 0 && time) time->AddEstimatedTime(time->GetEstimation(estimatedTask));
}

bool CGoto_GapDynamicAvoidance::Goto(const CPointWrapper& target, CAction& action) {
  const CVector& point = target.GetPoint();
  position = entity->GetPosition();
  goalDistance = PointDistance(point, position);
  const float speed = OwnerSpeed();
  // Reports success without issuing an action, as there is nowhere to go horizontally. A missing
  // path finder reads as speed zero and also ends here, before it is used below.
  if (!(speed > 0.0f) || goalDistance <= std::fabs(point.y - position.y)) return true;
  IDetectGoalChanged* detector = m_pathFinder->GetModifiers().detectGoalChanged.GetActive();
  // Without an active detector the goal never counts as changed, and the sub-target is then
  // replaced only through the regular rebuilds.
  const bool changed = detector && detector->HasGoalChanged(CPointWrapper(goal), target);
  ISteering* steering = m_pathFinder->GetModifiers().steering.GetActive();
  // Standing still goes through the steering, with a wanted speed of zero. Without an active
  // steering the goto fails.
  if (BeginUpdate(point, changed) == kStand)
    return steering && steering->Steer(entity, speed, CPointWrapper(subTarget), 0.0f, 0, action);
  FinishUpdate();
  return IssueMove(action);
}

bool CGoto_GapDynamicAvoidance::IssueMove(CAction& action) {
  CVector steerTarget = subTarget;
  CVector direction;
  bool turned = false;
  // A turn cut short: the steering target lies along the turned heading.
  if (SteerDirection(direction, &turned) && turned) steerTarget = GapPlusScaled(position, direction, 1.0f);
  CActionTorsoRotate* torso = static_cast<CActionTorsoRotate*>(action.GetAttribute(&g_CActionTorsoRotateRecord, true));
  // Strafing needs an action that can carry a torso rotation: the torso faces the goal while the
  // body steers for the sub-target.
  if (torso && DecideStrafing()) {
    CAngles angles;
    DirectionToAngles(forwardAxis, angles);
    CPitchYaw value;
    value.pitch = angles.pitch;
    value.yaw = angles.yaw;
    torso->SetValue(value);
  } else if (!torso) {
    // Drops the flag so that the wider limits of DecideStrafing do not carry over to a later
    // action that has a torso.
    strafing = false;
  }
  ISteering* steering = m_pathFinder->GetModifiers().steering.GetActive();
  return steering && steering->Steer(entity, OwnerSpeed(), CPointWrapper(steerTarget), chosenSpeed, 0, action);
}

}  // namespace Nav
