/*
 * Picks, update after update, a sub-target beside the straight way to the goal and a speed to go
 * there. BeginUpdate lays the forward and lateral axes and may end the update early; otherwise
 * Continue runs the rebuild, the choice and the state, in an order that matters because each reads
 * what the one before left in the members. Obstacles are compared by time to impact, lengths being
 * turned into seconds with inverseSpeed. The goto form also keeps a list of blocked directions,
 * which raises the cost of legs that leave the mover.
 */
#include "kernel/ai/wayfind/navmesh/gapavoidancev2.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/hierarchical/hpfmodifierkit.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/navmesh/avoidancequery.h"
#include "kernel/ai/wayfind/navmesh/gapavoidancekit.h"
#include "kernel/ai/wayfind/navmesh/meshgeometry.h"
#include "kernel/ai/wayfind/pathfinding/pathfinder.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/perception/entityinfomanager.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

// Rectangle rays start this many OneMeter behind the mover and run this
// many along its way.
const float kV2RayBack = 10.0f;
const float kV2RayLength = 30.0f;
// Bounds the rays of one rectangle whatever the configuration says.
const int32_t kV2MaxRays = 4096;

CVector V2FlatNormalized(const CVector& v) { return PointNormalized(CVector(v.x, 0.0f, v.z)); }
float V2Sign(float value) { return value > 0.0f ? 1.0f : -1.0f; }

// The mover's lateral axis for a forward axis.
CVector V2LateralOf(const CVector& forward) { return CVector(-forward.z, 0.0f, forward.x); }

// The heading on the ground (the torso orientation when the entity has
// one); false when it has no horizontal extent.
bool V2GroundAxisOf(const CEntity* other, CVector* axis) {
  const auto* torso = GapAttributeOf<CEntityTorsoOrientation>(other, &g_CEntityTorsoOrientationRecord);
  if (torso) {
    *axis = torso->GetValue();
    return true;
  }
  const CVector& h = other->GetFront();
  if (h.x * h.x + h.z * h.z == 0.0f) return false;
  *axis = V2FlatNormalized(h);
  return true;
}

}  // namespace

// ---- configuration

CGapAvoidanceV2Core::CGapAvoidanceV2Core(CEntity* mover)
    : entityDistMax(20.0f * GetOneMeter()),
      diagramRefreshPeriod(0.1f),
      diagramMaxLength(3.0f * GetOneMeter()),
      diagramHalfWidth(3.0f * GetOneMeter()),
      candidateSpacing(0.1f * GetOneMeter()),
      extraGap(0.1f * GetOneMeter()),
      continuousSpeed(false),
      minSpeed(GetOneMeter()),
      courtesy(1.0f),
      queueingDelay(5.0f),
      pushingDelay(5.0f),
      stuckDelay(1.0f),
      maxCollisionTestsPerFrame(100),
      maxAngularSpeed(360.0f),
      crowdMode(true),
      entityInfoManager(nullptr),
      gapManager(nullptr),
      avoidanceFilter(nullptr),
      entity(mover),
      heightAttribute(nullptr),
      widthAttribute(nullptr),
      lengthAttribute(nullptr),
      width(GetOneMeter()),
      effectiveLength(GetOneMeter()),
      elongated(false),
      reportedState(Free),
      horizon(0.0f),
      verticalTolerance(0.0f),
      goalDistance(0.0f),
      nextDiagramTime(0.0f),
      candidates(nullptr),
      chosenOffset(0.0f),
      chosenOffsetCopy(0.0f),
      chosenScore(0.0f),
      chosenTime(0.0f),
      chosenSpeed(0.0f),
      chosenObstacleSpeed(0.0f),
      current(nullptr),
      forceRefresh(false),
      refreshed(false),
      replan(false),
      timer(0.0f),
      inverseHalfWidth(1.0f / (3.0f * GetOneMeter())),
      inverseSpeed(0.0f),
      halfLengthTime(0.0f),
      courtesyTime(0.0f),
      state(Free),
      stateCallback(nullptr) {}

CGapAvoidanceV2Core::~CGapAvoidanceV2Core() { delete candidates; }

// Two answers are given: handled tells whether the key belongs to this table, the result whether
// the node is accepted. A value out of range returns true and leaves the field alone, while a
// missing text or a size that does not fit the mover's width returns false.
bool CGapAvoidanceV2Core::ReadKey(const CData* node, bool* handled) {
  *handled = true;
  const char* key = node ? node->GetKey() : nullptr;
  const char* text = node ? node->GetValue() : nullptr;
  if (KeysEqual(key, "ContinuousSpeed")) return ReadGapTruth(text, &continuousSpeed);
  if (KeysEqual(key, "CrowdMode")) return ReadGapTruth(text, &crowdMode);
  if (KeysEqual(key, "MaxCollisionTestsPerFrame")) return ReadGapTestsPerFrame(text, &maxCollisionTestsPerFrame);
  const CGapRealKey reals[] = {
      {"EntityDistMax", &entityDistMax, true, false},
      {"DiagramRefreshPeriod", &diagramRefreshPeriod, false, true},
      {"DiagramMaxLength", &diagramMaxLength, true, false},
      {"DiagramHalfWidth", &diagramHalfWidth, true, false},
      {"CandidateSpacing", &candidateSpacing, true, false},
      {"ExtraGap", &extraGap, true, true},
      {"MinSpeed", &minSpeed, true, false},
      {"Courtesy", &courtesy, false, true},
      {"QueueingDelay", &queueingDelay, false, true},
      {"PushingDelay", &pushingDelay, false, true},
      {"StuckDelay", &stuckDelay, false, true},
      {"MaxAngularSpeed", &maxAngularSpeed, false, false},
  };
  const CGapRealKey* real = FindGapRealKey(reals, key);
  if (!real) {
    *handled = false;
    return false;
  }
  if (!text) return false;
  const float value = GapRealValue(*real, text);
  if (!GapRealAccepted(*real, value)) return true;
  if (real->field == &courtesy && value > 1.0f) return true;
  const CEntityWidth* moverWidth = GapAttributeOf<CEntityWidth>(entity, &g_CEntityWidthRecord);
  if (real->field == &entityDistMax && moverWidth && moverWidth->GetValue() >= value) return false;
  if (real->field == &diagramMaxLength || real->field == &diagramHalfWidth) {
    const float widthNow = moverWidth ? moverWidth->GetValue() : GetOneMeter();
    // Twice the value has to exceed the mover's width: a mover 1 m wide refuses a half width of
    // 0.5 m and accepts 0.6 m.
    if (widthNow >= 2.0f * value) return false;
    if (real->field == &diagramHalfWidth) inverseHalfWidth = 1.0f / value;
  }
  *real->field = value;
  return true;
}

bool CGapAvoidanceV2Core::SetUpCore() {
  if (!FindGapServices(&entityInfoManager, &gapManager)) return false;
  widthAttribute = GapAttributeOf<CEntityWidth>(entity, &g_CEntityWidthRecord);
  lengthAttribute = GapAttributeOf<CEntityLength>(entity, &g_CEntityLengthRecord);
  heightAttribute = GapAttributeOf<CEntityHeight>(entity, &g_CEntityHeightRecord);
  delete candidates;
  // Sized from the values in force now, so the keys have to be read first. A half width of 3 m
  // with a spacing of 0.1 m asks for about 61 cells; the widening steps of GenerateSide fill 27
  // for a mover 1 m wide.
  candidates = NewGapCandidates<CCandidate>(diagramHalfWidth, candidateSpacing);
  return true;
}

void CGapAvoidanceV2Core::ResetCore() {
  replan = true;
  // FLT_MAX marks the goal as unset, which IsUnset reads from x alone; the next BeginUpdate that
  // goes on adopts its target as both goal and sub-target.
  goal = subTarget = CVector(FLT_MAX, FLT_MAX, FLT_MAX);
  reportedState = state = Free;
  width = effectiveLength = GetOneMeter();
  nextDiagramTime = 0.0f;
  EmptyCandidates();
  chosenOffset = chosenOffsetCopy = chosenScore = chosenTime = 0.0f;
  current = nullptr;
  refreshed = false;
  timer = 0.0f;
}

void CGapAvoidanceV2Core::UpdateInverseSpeed() {
  const float speed = OwnerSpeed();
  if (speed > 0.0f) inverseSpeed = 1.0f / speed;
}

void CGapAvoidanceV2Core::EmptyCandidates() {
  EmptyGapCandidates(candidates);
  current = nullptr;
}

bool CGapAvoidanceV2Core::IsUnset(const CVector& p) { return p.x == FLT_MAX; }

float CGapAvoidanceV2Core::WidthOf(const CEntity* entity) {
  return GapWidthOf(GapAttributeOf<CEntityWidth>(entity, &g_CEntityWidthRecord));
}

float CGapAvoidanceV2Core::LateralOffsetOf(const CVector& p) const { return DotXZ(GapMinus(p, position), lateralAxis); }

float CGapAvoidanceV2Core::ForwardTimeOf(const CVector& p) const {
  return DotXZ(GapMinus(p, position), forwardAxis) * inverseSpeed;
}

float CGapAvoidanceV2Core::MidSpeed() const {
  const float speed = OwnerSpeed();
  return speed > minSpeed ? 0.5f * (speed + minSpeed) : speed;
}

template <class Visit>
void CGapAvoidanceV2Core::VisitEntities(Visit visit) {
  VisitAvoidedEntities(entityInfoManager, entity, position, entityDistMax, avoidanceFilter, visit);
}

// The separation is measured along upAxis, so on a sloped way an entity farther up the same slope
// stays on the mover's level. Two bodies 2 m tall with an extra gap of 0.1 m part at 1 + 0.1 + 1 =
// 2.1 m.
bool CGapAvoidanceV2Core::IsOnAnotherLevel(CEntity* other, const CVector& delta) const {
  const auto* height = GapAttributeOf<CEntityHeight>(other, &g_CEntityHeightRecord);
  const float halfHeight = height ? 0.5f * height->GetValue() : GetOneMeter();
  return std::fabs(DotProduct(delta, upAxis)) > verticalTolerance + halfHeight;
}

// ---- states

void CGapAvoidanceV2Core::SetState(int32_t newState) { ReportGapState(*this, newState); }

// Three things keep the avoidance going: a visible state other than free, an obstacle expected
// before the horizon, and a sub-target more than half a spacing off the line. Once none holds,
// BeginUpdate heads straight for the target until the next rebuild is due.
bool CGapAvoidanceV2Core::IsAvoiding() const {
  return reportedState != Free || horizon > chosenTime || std::fabs(chosenOffsetCopy) > 0.5f * candidateSpacing;
}

// Queueing and pushing relieve each other: while the way stays blocked, the defaults give 5 s of
// standing, 5 s at full speed, then standing again. A queue starts here, and BeginUpdate ends it
// when the timer runs out.
void CGapAvoidanceV2Core::UpdateState() {
  const float speed = OwnerSpeed();
  switch (state) {
    case Free:
    case Slowing:
      // The obstacle counts as met when it is closer in time than half the mover's length plus the
      // courtesy. For an effective length of 1 m, a courtesy of 1 and 2 m/s that is 0.25 + 0.5 =
      // 0.75 s.
      if (halfLengthTime + courtesyTime > chosenTime) {
        if (minSpeed > chosenObstacleSpeed) {
          if (queueingDelay > 0.0f) {
            chosenSpeed = 0.0f;
            // The timer is armed only on entering the state; arming it at each update would keep
            // the queue from ending.
            if (reportedState != Queueing) timer = queueingDelay;
            SetState(Queueing);
          } else if (pushingDelay > 0.0f) {
            chosenSpeed = speed;
            if (reportedState != Pushing) timer = pushingDelay;
            SetState(Pushing);
          } else {
            SetState(Free);
          }
          return;
        }
        chosenSpeed = std::min(chosenSpeed, chosenObstacleSpeed);
      }
      if (!continuousSpeed) {
        chosenSpeed = speed;
        SetState(Free);
      } else if (speed > chosenSpeed) {
        chosenSpeed = std::max(chosenSpeed, minSpeed);
        SetState(Slowing);
      } else {
        SetState(Free);
      }
      break;
    default:
      ReportGapStateAfterChoice(*this, speed);
      break;
  }
}

// ---- the update

void CGapAvoidanceV2Core::LeaveAvoidance(const CVector& target) {
  chosenOffset = chosenOffsetCopy = 0.0f;
  goal = subTarget = target;
  chosenSpeed = OwnerSpeed();
  EmptyCandidates();
}

void CGapAvoidanceV2Core::ComputeFrame() {
  width = WidthOf(entity);
  const float length = lengthAttribute ? lengthAttribute->GetValue() : 0.0f;
  elongated = length > width;
  // A body longer than it is wide counts with its length plus its width: 3 m by 1 m gives 4 m,
  // while 1 m by 1 m gives just 1 m.
  effectiveLength = elongated ? length + width : width;
  verticalTolerance = extraGap + (heightAttribute ? 0.5f * heightAttribute->GetValue() : GetOneMeter());
}

CGapAvoidanceV2Core::StepResult CGapAvoidanceV2Core::BeginUpdate(const CVector& target) {
  position = entity->GetPosition();
  const float speed = OwnerSpeed();
  // The negated test also stops a mover whose speed is not a number. Past this line the target is
  // known to differ from the position on the ground, which the division by goalDistance relies on.
  if (!(speed > 0.0f) || (position.x == target.x && position.z == target.z)) return kStop;
  // Set for more than a moved goal: a rebuild that is due counts too. It gives a stuck mover
  // another try and has the sub-target measured anew.
  bool changed = false;
  if (IsUnset(goal)) {
    goal = subTarget = target;
    changed = true;
  } else if (GoalMoved(target) || GapNow() >= nextDiagramTime) {
    goal = target;
    changed = true;
  } else if (!IsAvoiding()) {
    LeaveAvoidance(target);
    return kLeave;
  } else if (position.x == goal.x && position.z == goal.z) {
    // The old goal lies under the mover; taking the target, known to lie elsewhere, keeps
    // goalDistance above 0 for the forward axis.
    goal = target;
    changed = true;
  }
  ComputeFrame();
  goalDistance = PointDistance(goal, position);
  forwardAxis = PointDividedByScalar(GapMinus(goal, position), goalDistance);
  lateralAxis = PointNormalized(V2LateralOf(forwardAxis));
  CrossProduct(upAxis, lateralAxis, forwardAxis);
  UpdateInverseSpeed();
  halfLengthTime = inverseSpeed * effectiveLength * 0.5f;
  courtesyTime = inverseSpeed * effectiveLength * courtesy;
  state = reportedState;
  timer -= HpfFrameDuration();
  if (changed) {
    // The sub-target stays in place, but the mover and the axes have changed, so its offset and
    // time are worked out anew. When it is nearer than half a length plus the courtesy, the
    // rebuild no longer waits for its date.
    chosenOffset = chosenOffsetCopy = LateralOffsetOf(subTarget);
    chosenTime = ForwardTimeOf(subTarget);
    if (halfLengthTime + courtesyTime > chosenTime) forceRefresh = true;
  }
  if (state == Queueing) {
    if (timer <= 0.0f) {
      if (pushingDelay > 0.0f) {
        state = Pushing;
        timer = pushingDelay;
      } else {
        state = Free;
        timer = 0.0f;
      }
      // The end of a queue asks for a fresh choice: replan stops the present sub-target from being
      // kept, and forceRefresh skips the date.
      replan = forceRefresh = true;
    }
  } else if (!StepPushingOrStuck(*this, changed)) {
    return kStand;
  }
  return kGoOn;
}

void CGapAvoidanceV2Core::Continue() {
  if (!gapManager || !candidates) return;
  RefreshCollisionDiagram();
  SelectCandidate();
  UpdateState();
}

// ---- the collision diagram

void CGapAvoidanceV2Core::RefreshCollisionDiagram() {
  refreshed = false;
  // A candidate still under test comes from the last diagram; rebuilding waits until that list is
  // settled, even when the tests spread over several updates.
  if (current) return;
  // A sub-target this close is as good as reached; moving it on by one width leaves the mover
  // something to steer to until the next choice.
  if (PointDistance(subTarget, position) < 0.5f * width) subTarget = GapPlusScaled(subTarget, forwardAxis, width);
  const float now = GapNow();
  if (forceRefresh) forceRefresh = false;
  else if (now < nextDiagramTime) return;
  if (!RebuildMayRun(now, nextDiagramTime)) return;
  nextDiagramTime = now + diagramRefreshPeriod;
  refreshed = true;
  // Beyond the goal only half a length of margin matters. With 3 m of diagram at 2 m/s the cap is
  // 1.5 s; for an effective length of 1 m, a goal 1 m away lowers it to 0.5 + 0.25 = 0.75 s.
  horizon = std::min(diagramMaxLength * inverseSpeed, goalDistance * inverseSpeed + halfLengthTime);
  gapManager->Reset(-diagramHalfWidth, diagramHalfWidth, horizon);
  ClearSectors();
  VisitEntities([this](CEntity* other) { AddEntity(other); });
}

// Estimates when the other body's centre is level with the mover's. closing is the other's speed
// along the way minus the mover's, so it is negative while the mover gains. A body 4 m ahead with
// a closing of -2 is met after 2 s, and so is one 4 m behind with a closing of 2.
bool CGapAvoidanceV2Core::DiscTime(const CVector& delta, float w, float ahead, float closing, float* t) const {
  const float speed = OwnerSpeed();
  *t = FLT_MAX;
  if (ahead >= 0.0f) {
    if (ahead < 0.5f * w) {
      *t = 0.0f;
    } else if (closing > -speed && ahead <= speed * 2.0f * diagramRefreshPeriod + w + effectiveLength &&
               std::fabs(DotXZ(lateralAxis, delta)) <= 0.5f * (width + w) + extraGap) {
      // A slow leader close ahead counts where it stands.
      *t = ahead * inverseSpeed;
    }
  }
  if (*t == FLT_MAX) {
    if (ahead < -0.5f * (effectiveLength + w)) {
      // Behind the mover only what catches up counts, when it arrives.
      if (closing <= 0.0f) return false;
      *t = -ahead / closing;
    } else if (ahead < 0.5f * w) {
      *t = 0.0f;
    } else if (closing >= 0.0f) {
      return false;
    } else {
      *t = -ahead / closing;
    }
  }
  // The centre may lie past the horizon by the time it takes to cross the radius, because
  // AddCircleObstacle subtracts that radius and the front edge can still fall inside.
  return *t >= 0.0f && *t <= horizon + 0.5f * w * inverseSpeed;
}

// Looks for the moment the bodies touch, where DiscTime compares centres. The extents are the
// rectangle's projections on the mover's axes: a body 4 m long and 2 m wide standing square across
// the way takes 2 m ahead and 4 m across.
bool CGapAvoidanceV2Core::RectangleTime(const CVector& delta, const CVector& a, float w, float l, float ahead,
                                        float closing, float* t) const {
  CVector b;
  CrossProduct(b, a, CVector(0.0f, 1.0f, 0.0f));
  const float extentAhead = std::fabs(DotXZ(forwardAxis, b)) * w + std::fabs(DotXZ(forwardAxis, a)) * l;
  const float extentAcross = std::fabs(DotXZ(lateralAxis, b)) * w + std::fabs(DotXZ(lateralAxis, a)) * l;
  // The centre distance at which the two bodies touch. Extents of 4 m and 1 m give 2.5 m, so a
  // centre 10 m ahead with a closing of -3 is met after (10 - 2.5) / 3 = 2.5 s.
  const float reach = 0.5f * (extentAhead + effectiveLength);
  *t = FLT_MAX;
  if (elongated) {
    if (ahead < -reach) return false;
    if (ahead < reach) {
      if (ahead < 0.0f) return false;
      *t = 0.0f;
    }
  } else if (std::fabs(DotXZ(a, delta)) <= 0.5f * (l + width) + extraGap &&
             std::fabs(DotXZ(b, delta)) <= 0.5f * (w + width) + extraGap) {
    *t = 0.0f;
  }
  if (*t == FLT_MAX) {
    if (ahead < 0.5f * extentAhead) *t = 0.0f;
    else if (closing < 0.0f) *t = -(ahead - reach) / closing;
    else if (ahead < effectiveLength + reach && std::fabs(DotXZ(lateralAxis, delta)) < 0.5f * (extentAcross + width))
      *t = (ahead - reach) * inverseSpeed;
    else return false;
  }
  return *t >= 0.0f && *t <= extentAhead * inverseSpeed + horizon;
}

void CGapAvoidanceV2Core::AddEntity(CEntity* other) {
  ChargeEntity();
  const CVector delta = GapMinus(other->GetPosition(), position);
  if (IsOnAnotherLevel(other, delta)) return;
  const auto* widthOf = GapAttributeOf<CEntityWidth>(other, &g_CEntityWidthRecord);
  const float w = widthOf ? widthOf->GetValue() : GetOneMeter();
  // The sector is added before the time tests: a body beside the mover that is not going to be met
  // still closes the direction towards it.
  AddSectorOf(other, delta, w);
  const CVector& heading = other->GetFront();
  const float otherSpeed = other->GetSpeed();
  const float speed = OwnerSpeed();
  const float ahead = DotXZ(forwardAxis, delta);
  const CVector relative(heading.x * otherSpeed - forwardAxis.x * speed, 0.0f,
                         heading.z * otherSpeed - forwardAxis.z * speed);
  const float closing = DotXZ(forwardAxis, relative);
  const auto* lengthOf = GapAttributeOf<CEntityLength>(other, &g_CEntityLengthRecord);
  float t = 0.0f;
  if (!lengthOf) {
    if (DiscTime(delta, w, ahead, closing, &t)) AddCircleObstacle(other, w, t);
    return;
  }
  const float l = lengthOf->GetValue();
  CVector a;
  if (!V2GroundAxisOf(other, &a)) return;
  if (!RectangleTime(delta, a, w, l, ahead, closing, &t)) return;
  // The body is moved along its heading to where it will be half a length before the time found: 2
  // s with a half length of 0.25 s shifts it by 1.75 s of its speed. The lower bound of 0 keeps a
  // present contact from being moved backwards.
  const CVector predicted = GapPlusScaled(other->GetPosition(), heading, otherSpeed * std::max(t - halfLengthTime, 0.0f));
  AddRectangleObstacle(predicted, a, w, l, DotXZ(heading, forwardAxis) * otherSpeed);
}

void CGapAvoidanceV2Core::InsertGap(float start, float end, float depth, float speed, bool wide) {
  gapManager->Insert(CGap(start, end, depth, speed, wide));
}

void CGapAvoidanceV2Core::AddCircleObstacle(CEntity* other, float w, float t) {
  const CVector& heading = other->GetFront();
  const float otherSpeed = other->GetSpeed();
  const float tp = std::max(t - halfLengthTime, 0.0f);
  const CVector predicted = GapPlusScaled(other->GetPosition(), heading, otherSpeed * tp);
  const float speed = DotXZ(forwardAxis, heading) * otherSpeed;
  const float c = LateralOffsetOf(predicted);
  float r = 0.5f * w;
  float depth = 0.0f;
  if (t != 0.0f) {
    // From the centre back to the front edge, crossed at the mover's own speed: a disc 1 m wide
    // met at 2 s has a depth of 1.75 s at 2 m/s.
    depth = std::max(t - r * inverseSpeed, 0.0f);
  } else {
    // With a disc 1 m wide whose centre is 0.3 m behind, the half chord is sqrt(0.25 - 0.09) = 0.4
    // m. From half a width behind, 0.01 m is used, which also keeps the root from a negative
    // value.
    const float f = DotXZ(GapMinus(other->GetPosition(), position), forwardAxis);
    // Behind the mover's centre only the chord across its line counts.
    if (f < 0.0f) r = f <= -0.5f * w ? 0.01f : std::sqrt(0.25f * w * w - f * f);
  }
  float left = c - r, right = c + r;
  if (left > diagramHalfWidth || right < -diagramHalfWidth) return;
  left = std::max(left, -diagramHalfWidth);
  right = std::min(right, diagramHalfWidth);
  const float m = width * 0.51f + extraGap;
  const float touch = halfLengthTime + kGapTouchTime;
  // Contact inside the mover's own corridor gets the touch time instead of its true depth. Left at
  // 0, it would make GenerateSide return at once for both sides, and no detour would be proposed.
  if (!(depth < touch && left < m && right > -m)) {
    InsertGap(left, right, depth, speed, false);
    return;
  }
  // Only the part up to the corridor's edge is raised. With m = 0.61 a disc from 0.2 to 1.2
  // becomes 0.2 to 0.61 at the touch time and 0.61 to 1.2 at its own depth, so its own side stays
  // as blocked as it is.
  if (left + right > 0.0f) {
    if (right <= m) {
      InsertGap(left, right, touch, speed, false);
    } else {
      InsertGap(left, m, touch, speed, false);
      InsertGap(m, right, depth, speed, false);
    }
  } else if (left >= -m) {
    InsertGap(left, right, touch, speed, false);
  } else {
    InsertGap(left, -m, depth, speed, false);
    InsertGap(-m, right, touch, speed, false);
  }
}

void CGapAvoidanceV2Core::AddRectangleObstacle(const CVector& p, const CVector& a, float w, float l, float speed) {
  const float oneMeter = GetOneMeter();
  CVector b;
  CrossProduct(b, a, CVector(0.0f, 1.0f, 0.0f));
  CVector corners[4];
  const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  float minAcross = FLT_MAX, maxAcross = -FLT_MAX, nearestAlong = FLT_MAX, nearestAcross = 0.0f;
  for (int k = 0; k < 4; ++k) {
    corners[k] = GapPlusScaled(GapPlusScaled(p, a, signs[k][0] * 0.5f * l), b, signs[k][1] * 0.5f * w);
    const CVector d = GapMinus(corners[k], position);
    const float across = d.z * forwardAxis.x - forwardAxis.z * d.x;
    const float along = DotXZ(d, forwardAxis);
    minAcross = std::min(minAcross, across);
    maxAcross = std::max(maxAcross, across);
    if (along < nearestAlong) {
      nearestAlong = along;
      nearestAcross = across;
    }
  }
  minAcross = std::max(minAcross, -diagramHalfWidth);
  maxAcross = std::min(maxAcross, diagramHalfWidth) + 0.5f * width;
  // Half a width was already added to maxAcross, so an unclipped body counts as wide beyond one
  // and a half mover widths. GenerateSide spares wide bodies its penalty for near obstacles.
  const bool wide = maxAcross - minAcross > 2.0f * width;
  const float step = 0.5f * width;
  const float back = kV2RayBack * oneMeter, length = kV2RayLength * oneMeter;
  const CVector ahead = V2FlatNormalized(forwardAxis);
  const float corridor = width * 0.51f + extraGap;
  const float touch = halfLengthTime + kGapTouchTime;
  for (int32_t ray = 0; ray < kV2MaxRays; ++ray) {
    const float x = minAcross + step * static_cast<float>(ray);
    if (!(x < maxAcross)) break;
    const CVector origin = GapPlusScaled(GapPlusScaled(position, ahead, -back), lateralAxis, x);
    const CVector end = GapPlusScaled(origin, ahead, length);
    float first = FLT_MAX, last = -FLT_MAX;
    for (int k = 0; k < 4; ++k) {
      const float at = SegmentCrossingDistance(origin, end, length, corners[k], corners[(k + 1) % 4]);
      if (at == FLT_MAX) continue;
      first = std::min(first, at);
      last = std::max(last, at);
    }
    if (first == FLT_MAX || last < back) continue;
    // The stretch behind the mover is taken off: with a OneMeter of 1, a first crossing at 13 lies
    // 3 m ahead, 1.5 s at 2 m/s. A ray that enters behind the mover and leaves ahead of it gives
    // 0.
    float depth = (std::max(first, back) - back) * inverseSpeed;
    // A strip reaches one step to each side of its ray, so neighbours overlap by half and leave no
    // slit between them.
    const float start = std::max(x - step, -diagramHalfWidth);
    const float finish = std::min(x + step, diagramHalfWidth);
    if (nearestAlong < 0.0f && depth < touch &&
        ((nearestAcross <= 0.0f && finish >= -corridor) || (nearestAcross > 0.0f && start <= corridor)))
      depth = touch;
    InsertGap(start, finish, depth, speed, wide);
  }
}

// ---- candidates

void CGapAvoidanceV2Core::InsertCandidateByScore(const CCandidate& candidate) {
  // The list runs from low to high so that the best is tested first. An equal score goes ahead of
  // those already there, and a full list drops the newcomer without comparing.
  if (candidates->IsFull()) return;
  CCandidateCell* before = candidates->GetHead();
  while (before && before->value.score < candidate.score) before = before->next;
  candidates->Insert(candidate, before);
}

void CGapAvoidanceV2Core::SelectCandidate() {
  bool fresh = false;
  if (refreshed) {
    refreshed = false;
    // A kept sub-target has become the only candidate, so this single test takes it without asking
    // the mesh.
    if (KeepCurrentCandidate()) {
      TestNextCandidate();
      return;
    }
    GenerateCandidates();
    fresh = true;
  }
  TestGapCandidates(*this, fresh);
}

void CGapAvoidanceV2Core::TestNextCandidate() {
  const CCandidate& candidate = current->value;
  // The straight candidate is taken untested, so candidates with a higher score are not reached
  // once it is in the list. A detour among several has to be free on both legs, to the candidate
  // and from there to the goal.
  const bool untested = candidates->GetCount() == 1 || candidate.offset == 0.0f;
  if (!untested && !(OwnerCanGo(position, candidate.position) && OwnerCanGo(candidate.position, goal))) {
    RefuseGapCandidate(*this);
    return;
  }
  subTarget = candidate.position;
  chosenOffset = chosenOffsetCopy = candidate.offset;
  chosenTime = candidate.time;
  chosenScore = candidate.score;
  chosenSpeed = candidate.speed;
  chosenObstacleSpeed = candidate.obstacleSpeed;
  current = nullptr;
  // A running push outlasts the choice; otherwise UpdateState decides anew from free.
  if (state != Pushing) state = Free;
}

void CGapAvoidanceV2Core::GenerateCandidates() {
  EmptyCandidates();
  const float halfW = HalfCorridor();
  CGapCell* left = gapManager->GetGaps()->GetHead();
  while (left && !(left->value.end > -halfW)) left = left->next;
  if (!left) return;
  float s = horizon;
  CGapCell* right = left;
  for (; right; right = right->next) {
    s = std::min(s, right->value.depth);
    if (right->value.end > halfW) break;
  }
  // A diagram narrower than the mover's corridor has no cell beyond it:
  // the negative side starts from the last cell.
  if (!right) right = gapManager->GetGaps()->GetTail();
  CCandidate straight;
  EvaluateCandidate(straight, 0.0f, left, s, false);
  candidates->Insert(straight);
  // With the corridor free up to the horizon, or blocked only beyond the goal, the straight
  // candidate stays alone.
  if (s == horizon || s > goalDistance * inverseSpeed) return;
  const bool centreBlocked = !(continuousSpeed && OwnerSpeed() > minSpeed && straight.speed >= MidSpeed());
  GenerateSide(left, s, centreBlocked, 1.0f);
  GenerateSide(right, s, centreBlocked, -1.0f);
}

// The positive side walks to next cells, the negative one mirrored to
// previous cells; B never grows, so each candidate is limited by the
// nearest obstacle between the corridor and itself.
void CGapAvoidanceV2Core::GenerateSide(CGapCell* c, float s, bool centreBlocked, float direction) {
  const float limit = diagramHalfWidth - 0.5f * width;
  const float halfWidth = 0.5f * width;
  // The steps widen by a tenth each time: a spacing of 0.1 m gives offsets of 0.1, 0.2, 0.31,
  // 0.431 and so on, fine near the mover and coarse far out. For a half width of 3 m and a mover 1
  // m wide they end below 2.5 m, after 13 per side.
  float u = candidateSpacing, k = 1.0f, depth = s;
  bool near = false;
  while (u < limit) {
    const float lateral = direction * u;
    // The cell moves on until it holds the candidate's outer edge, so the depths met on the way
    // include what the mover's flank would touch.
    while (c && (direction > 0.0f ? c->value.end < u + halfWidth : c->value.start > lateral - halfWidth)) {
      c = direction > 0.0f ? c->next : c->previous;
      if (!c) return;
      if (c->value.depth < depth) {
        depth = c->value.depth;
        // What touches now closes this side: offsets farther out would have to pass through it.
        if (depth == 0.0f) return;
        // near stays set for the rest of the side, as the later offsets lie past the same
        // obstacle.
        if (!c->value.wide && depth < halfLengthTime) near = true;
      }
    }
    if (!c || depth <= 0.0f) return;
    CCandidate candidate;
    EvaluateCandidate(candidate, lateral, c, depth, centreBlocked);
    if (near) candidate.score += 1.0f;
    InsertCandidateByScore(candidate);
    u += candidateSpacing * k;
    k *= 1.1f;
  }
}

// Rates one offset from the cells overlapping a corridor around it. u is the time free of
// obstacles on the way out to this offset, and cell is a place in the diagram from which the walk
// starts in both directions.
void CGapAvoidanceV2Core::EvaluateCandidate(CCandidate& out, float t, CGapCell* cell, float u, bool centreBlocked) {
  out = CCandidate();
  const float speed = OwnerSpeed();
  const float halfW = HalfCorridor();
  const float midSpeed = MidSpeed();
  // The point lies half a corridor short of the obstacle; only a straight way that is free past
  // the goal leads to the goal itself. The minimum of a quarter width keeps the point ahead of the
  // mover.
  float v = t == 0.0f && u > goalDistance * inverseSpeed ? goalDistance : speed * u - halfW;
  v = std::max(v, 0.25f * width);
  out.position = GapPlusScaled(GapPlusScaled(position, lateralAxis, t), forwardAxis, v);
  out.offset = t;
  const CVector heading = entity->GetFront();
  const CVector toCandidate = V2FlatNormalized(GapMinus(out.position, position));
  const float h = heading.x * toCandidate.x + heading.z * toCandidate.z;
  const float turn = 0.5f * (1.0f - h);
  // The cells overlapping the corridor [t - halfW, t + halfW].
  const float lo = t - halfW, hi = t + halfW;
  float centreDepth = horizon, rightDepth = horizon, leftDepth = horizon;
  float centreSpeed = FLT_MAX, rightSpeed = FLT_MAX, leftSpeed = FLT_MAX;
  float rightEdge = diagramHalfWidth, leftEdge = -diagramHalfWidth, sum = 0.0f;
  // Sorts a cell by where it lies from t: over it, at larger offsets (right) or at smaller ones
  // (left). A side's edge is the near end of its soonest obstacle.
  const auto visit = [&](const CGap& g) {
    if (g.start < t && t < g.end) {
      centreDepth = std::min(centreDepth, g.depth);
      centreSpeed = std::min(centreSpeed, g.speed);
    } else if (t < g.start) {
      if (g.depth < rightDepth) rightEdge = g.start;
      rightDepth = std::min(rightDepth, g.depth);
      rightSpeed = std::min(rightSpeed, g.speed);
    } else if (t > g.end) {
      if (g.depth < leftDepth) leftEdge = g.end;
      leftDepth = std::min(leftDepth, g.depth);
      leftSpeed = std::min(leftSpeed, g.speed);
    }
    // Each depth counts with the width it covers: half the corridor at 1.5 s and half at 0.5 s
    // average 1 s.
    sum += (std::min(hi, g.end) - std::max(lo, g.start)) * g.depth;
  };
  for (CGapCell* at = cell; at && !(at->value.start > hi); at = at->next)
    if (!(at->value.end < lo)) visit(at->value);
  for (CGapCell* at = cell ? cell->previous : nullptr; at && !(at->value.end < lo); at = at->previous)
    if (!(at->value.start > hi)) visit(at->value);
  if (centreDepth < halfLengthTime) centreDepth = 0.0f;
  if (rightDepth < halfLengthTime) rightDepth = 0.0f;
  if (leftDepth < halfLengthTime) leftDepth = 0.0f;
  const float average = sum / (2.0f * halfW);
  // Speed: the centre's, blended towards a slower side as the side comes
  // within the corridor.
  float c = SpeedForDepth(speed, centreDepth, centreSpeed);
  const float r = rightEdge - t < halfW ? SpeedForDepth(speed, rightDepth, rightSpeed) : c;
  const float l = t - leftEdge < halfW ? SpeedForDepth(speed, leftDepth, leftSpeed) : c;
  if (c > r && c > l) c = std::max(r, l);
  // A side's speed rules at its edge and fades into the centre's at half a corridor. With 2 in the
  // centre and on the left, 1 on the right and the right edge at half that distance, 1.5 comes
  // out.
  const float rightSpeedAt = r < c ? r + (c - r) * (rightEdge - t) / halfW : c;
  const float leftSpeedAt = l < c ? l + (c - l) * (t - leftEdge) / halfW : c;
  out.speed = std::min(rightSpeedAt, leftSpeedAt);
  if (u < horizon) {
    const float q = 0.25f * (h + 1.0f) * (h + 1.0f);
    const float a = (u * speed - halfLengthTime) * q;
    out.speed = std::min(out.speed, a > 0.0f ? a * maxAngularSpeed * kGapPi / 180.0f : midSpeed * 0.1f);
  }
  const float nearest = std::min(centreDepth, std::min(leftDepth, rightDepth));
  out.time = 0.5f * (nearest + average);
  out.obstacleSpeed = std::min(centreSpeed, std::min(leftSpeed, rightSpeed));
  // The score's terms.
  const bool fromPositiveSide = centreBlocked || (t == 0.0f && (!continuousSpeed || midSpeed > out.speed));
  // With the centre blocked, the lateral cost is measured from a point on the positive side, which
  // makes the mover prefer that side. A width of 1 m and a gap of 0.1 m put it at 1.2 m; for a
  // half width of 3 m, an offset of 1.2 costs 0 and one of -1.2 costs 0.8.
  const float p = fromPositiveSide ? 2.0f * extraGap + width : 0.0f;
  const float lateral = std::fabs(t - p) * inverseHalfWidth;
  const float aPrime = std::max(average - halfLengthTime, 0.0f);
  const float congestion = horizon > aPrime && out.obstacleSpeed <= 0.0f ? (horizon - aPrime) / horizon : 0.0f;
  // The mover also crosses what lies between its line and the candidate, so this depth is taken
  // over the whole stretch, from its own corridor to the candidate's.
  const float stretchLo = t < 0.0f ? t - halfW : -halfW, stretchHi = t > 0.0f ? t + halfW : halfW;
  float e = horizon;
  for (CGapCell* at = gapManager->GetGaps()->GetHead(); at && at->value.start < stretchHi; at = at->next)
    if (at->value.end > stretchLo) e = std::min(e, at->value.depth);
  const float g = std::max(e - halfLengthTime, 0.0f);
  const float corridor = horizon > g ? 1.0f - g / horizon : 0.0f;
  float oncoming = 0.0f;
  if (out.obstacleSpeed <= 0.0f) oncoming = 1.0f;
  else if (out.obstacleSpeed < midSpeed) oncoming = 1.0f - out.obstacleSpeed / midSpeed;
  // The weights add up to 22. With a lateral term of 0.3, a corridor term of 0.5 and the others at
  // 0, the score is (0.3 + 2.5) / 22, about 0.13; the penalties of 0.5 and 1 are large beside
  // that.
  out.score = (3.0f * turn + lateral + 8.0f * congestion + 5.0f * corridor + 5.0f * oncoming) / 22.0f;
  const float sideLimit = 1.1f * candidateSpacing;
  // Outside a crowd, crossing to the other side costs extra once one is clearly taken, which keeps
  // the mover from wavering between two similar gaps.
  if (!crowdMode && ((chosenOffset > sideLimit && t < 0.0f) || (chosenOffset < -sideLimit && t > 0.0f)))
    out.score += 0.5f;
  const float courtesyReach = courtesyTime + halfLengthTime;
  if (crowdMode && out.obstacleSpeed < 0.0f && nearest < courtesyReach)
    out.score += centreDepth < courtesyReach ? 1.0f : 0.5f;
}

float CGapAvoidanceV2Core::SpeedForDepth(float s, float depth, float obstacleSpeed) {
  const float d = depth - halfLengthTime;
  if (d >= horizon || obstacleSpeed >= s) return s;
  // k runs from 0 at the courtesy time to 1 at twice it, and a courtesy of 0 avoids the division.
  // With 0.5 s of courtesy, d = 0.75 gives 0.5: at a speed of 2, an oncoming obstacle allows 2 *
  // 0.5 * 1.5 = 1.5, and one moving on at 1 allows 1 * 0.5 + 2 * 0.5 = 1.5.
  const float k = courtesyTime != 0.0f ? d / courtesyTime - 1.0f : 0.0f;
  if (obstacleSpeed < 0.0f) {
    if (d <= courtesyTime) return 0.0f;
    return d < 2.0f * courtesyTime ? s * k * (2.0f - k) : s;
  }
  if (d <= courtesyTime) return std::max(obstacleSpeed, minSpeed);
  return d < 2.0f * courtesyTime ? obstacleSpeed * (1.0f - k) + s * k : s;
}

// One cell of the corridor from the mover to its sub-target; true when the
// sub-target is not to be kept.
bool CGapAvoidanceV2Core::CorridorBlocks(const CGap& g, float v, float m, float tm, float len, bool* clear) const {
  const float halfW = HalfCorridor();
  const float margin = extraGap + 0.5f * effectiveLength;
  const bool ahead = m > 0.001f;
  const float slope = ahead ? v / m : 999.99994f * v;
  // c and d place the corridor's inner corner, forward and sideways: half a corridor from the
  // mover, at right angles to the line to the sub-target. For v = 1, m = 3 and a half corridor of
  // 0.6 they are 0.19 and -0.57.
  const float c = ahead ? std::fabs(v) * halfW / len : halfW;
  const float d = ahead ? halfW * (v >= 0.0f ? -m : m) / len : 0.0f;
  if (g.start < v && v < g.end && halfLengthTime * (2.0f * courtesy + 1.0f) > g.depth) return true;
  if (margin * inverseSpeed + tm >= g.depth) {
    // The obstacle is met before the sub-target is reached: the way must
    // pass it on the far side.
    *clear = false;
    const float w = OwnerSpeed() * g.depth;
    if (v > 0.0f && d < g.end) {
      const float edge = v > g.end ? g.end : v + d;
      // The corridor's inner edge starts at that corner and climbs with slope; at the obstacle's
      // distance w it has to be past the end. With the numbers above and w = 2, an end at 0 needs
      // 0.31 and the slope of 0.33 is enough, while an end at 0.2 needs 0.42 and blocks.
      return c >= w || slope < (edge - d) / (w - c);
    }
    if (v <= 0.0f && d > g.start) {
      const float edge = v < g.start ? g.start : v + d;
      return c >= w || slope > (edge - d) / (w - c);
    }
    return false;
  }
  if (tm + 1.5f * margin * inverseSpeed > g.depth) *clear = false;
  // A free gap opening between the mover's line and the sub-target.
  else if (*clear && g.end - g.start > 2.0f * halfW) return true;
  return false;
}

bool CGapAvoidanceV2Core::KeepCurrentCandidate() {
  if (replan) {
    replan = false;
    return false;
  }
  // An emptied list means there is no earlier choice to keep, as after LeaveAvoidance.
  if (candidates->GetCount() == 0) return false;
  const CVector r = GapMinus(subTarget, position);
  const float reached = 0.5f * effectiveLength + courtesy * GetOneMeter();
  if (r.x * r.x + r.z * r.z < reached * reached) return false;
  const float m = DotProduct(r, forwardAxis);
  const float tm = m * inverseSpeed;
  if (tm < -halfLengthTime) return false;
  const float v = DotProduct(r, lateralAxis);
  if (std::fabs(v) > diagramHalfWidth) return false;
  const float len = std::sqrt(PointSquaredLength(r));
  const float halfW = HalfCorridor();
  const bool ahead = m > 0.001f;
  const float d = ahead ? halfW * (v >= 0.0f ? -m : m) / len : 0.0f;
  const float lo = v > 0.0f ? d : v - halfW, hi = v < 0.0f ? d : v + halfW;
  bool clear = true;
  CVarList<CGap>* gaps = gapManager->GetGaps();
  // A positive offset is walked from the negative end and a negative one from the positive end, so
  // the cells come from the mover's line outwards. CorridorBlocks depends on this: its clear flag
  // speaks of the cells passed so far.
  for (CGapCell* at = v >= 0.0f ? gaps->GetHead() : gaps->GetTail(); at; at = v >= 0.0f ? at->next : at->previous) {
    const CGap& g = at->value;
    if (g.end < lo || g.start > hi) continue;
    if (CorridorBlocks(g, v, m, tm, len, &clear)) return false;
  }
  EmptyCandidates();
  const float kept = horizon;
  // For this one evaluation the horizon ends just past the sub-target: 2 m ahead, with a width of
  // 1 m, a gap of 0.1 m and 2 m/s, that is 2.6 / 2 = 1.3 s. As the same value is passed for u, the
  // turning limit is not applied.
  horizon = (0.5f * width + m + extraGap) * inverseSpeed;
  CCandidate candidate;
  EvaluateCandidate(candidate, v, gaps->GetHead(), horizon, false);
  // IsAvoiding compares chosenTime with the diagram's own horizon, so it has to be back before the
  // update ends.
  horizon = kept;
  current = candidates->Insert(candidate).GetCell();
  return true;
}

// ---- the path finder's avoidance

CGapDynamicAvoidance_v2::CGapDynamicAvoidance_v2(CPathFinder* pathFinder)
    : CGapAvoidanceV2Core(pathFinder ? pathFinder->GetEntity() : nullptr),
      owner(pathFinder),
      strafeRadius(2.0f * GetOneMeter()),
      strafeAngle(CosDegrees(5.0f)),
      strafing(false) {
  Reset();
}

IDynamicAvoidance* CGapDynamicAvoidance_v2::Create(CPathFinder* owner) { return new CGapDynamicAvoidance_v2(owner); }

const CDynamicAvoidanceClass* CGapDynamicAvoidance_v2::GetClass() const { return &g_CGapDynamicAvoidance_v2Record; }

void CGapDynamicAvoidance_v2::Reset() {
  ResetCore();
  strafing = false;
}

bool CGapDynamicAvoidance_v2::ReadParam(const CData* node) {
  const char* key = node ? node->GetKey() : nullptr;
  const char* text = node ? node->GetValue() : nullptr;
  if (KeysEqual(key, "StrafeRadius")) {
    if (!text) return false;
    const float value = static_cast<float>(ParseReal(text)) * GetOneMeter();
    if (value >= 0.0f) strafeRadius = value;
    return true;
  }
  if (KeysEqual(key, "StrafeAngle")) {
    if (!text) return false;
    const float value = static_cast<float>(ParseReal(text));
    // Kept as a cosine, so IssueMove compares dot products and needs no angle; beyond 180 degrees
    // the old value stays.
    if (std::fabs(value) <= 180.0f) strafeAngle = std::min(1.0f, std::max(-1.0f, CosDegrees(value)));
    return true;
  }
  bool handled = false;
  const bool read = ReadKey(node, &handled);
  return handled && read;
}

float CGapDynamicAvoidance_v2::OwnerSpeed() const { return owner ? owner->GetSpeed() : 0.0f; }

bool CGapDynamicAvoidance_v2::OwnerCanGo(const CVector& from, const CVector& to) {
  return owner && owner->CanGo(from, to);
}

void CGapDynamicAvoidance_v2::OwnerNeedsNewPath() {
  if (owner) owner->ForceReplan();
}

bool CGapDynamicAvoidance_v2::GoalMoved(const CVector& target) {
  const float dx = goal.x - target.x, dz = goal.z - target.z;
  const float least = owner ? owner->distMinNewGoal : 0.0f;
  return dx * dx + dz * dz > least * least;
}

void CGapDynamicAvoidance_v2::MoveTowards(Move& move, float speed, const CVector& point,
                                          const CVector& fallback) const {
  const CVector way = GapMinus(point, position);
  move.speed = speed;
  // On the point itself there is nothing to normalize, so the caller's fallback gives the
  // direction.
  move.direction = PointSquaredLength(way) > 0.0f ? PointNormalized(way) : fallback;
  move.strafe = move.reserved = 0;
}

void CGapDynamicAvoidance_v2::ComputeMove(const CVector& target, Move& move) {
  switch (BeginUpdate(target)) {
    case kStop:
      MoveTowards(move, 0.0f, position, entity->GetFront());
      SetState(Free);
      return;
    case kLeave:
      MoveTowards(move, chosenSpeed, goal, entity->GetFront());
      SetState(Free);
      return;
    case kStand:
      MoveTowards(move, 0.0f, subTarget, forwardAxis);
      return;
    case kGoOn:
      break;
  }
  Continue();
  IssueMove(move);
}

void CGapDynamicAvoidance_v2::IssueMove(Move& move) {
  move.speed = chosenSpeed;
  const float dx = subTarget.x - position.x, dz = subTarget.z - position.z;
  const float d = std::sqrt(dx * dx + dz * dz);
  move.direction = d > 0.0f ? CVector(dx / d, 0.0f, dz / d) : entity->GetFront();
  move.strafe = 0;
  // Near the sub-target the mover steps sideways instead of turning: with 5 degrees (cosine
  // 0.996), a body turned 10 degrees away (0.985) strafes and is oriented along the way to the
  // goal.
  if (d > 0.0f && d < strafeRadius) {
    const auto* torso = GapAttributeOf<CEntityTorsoOrientation>(entity, &g_CEntityTorsoOrientationRecord);
    const CVector h = torso ? torso->GetValue() : entity->GetFront();
    // The torso is turned away from the sub-target by more than the angle.
    if (strafeAngle * d > h.x * dx + h.z * dz) {
      move.strafe = 1;
      DirectionToAngles(forwardAxis, move.orientation);
    }
  }
  strafing = move.strafe != 0;
  move.reserved = 0;
}

// Builds a throwaway diagram along the direct way and asks whether it stayed one undisturbed cell.
// It measures from the position BeginUpdate stored last, and it writes over the world's diagram
// without putting that back.
bool CGapDynamicAvoidance_v2::CanGoStraight(const CVector& target) {
  const float stop = owner ? owner->distStop : 0.0f;
  const auto within = [this, stop](const CVector& p) {
    const float dx = p.x - position.x, dz = p.z - position.z;
    return dx * dx + dz * dz < stop * stop;
  };
  if (within(goal) || within(target)) return true;
  const float distance = PointDistance(target, position);
  if (!gapManager || distance == 0.0f) return true;
  // AddEntity and its helpers read the axes, half width and horizon from the members, so the probe
  // swaps its own in and has to restore them before it returns.
  const float keptDistance = goalDistance, keptHalfWidth = diagramHalfWidth, keptHorizon = horizon;
  const CVector keptGoal = goal, keptLateral = lateralAxis, keptUp = upAxis, keptForward = forwardAxis;
  goal = target;
  goalDistance = distance;
  forwardAxis = PointDividedByScalar(GapMinus(target, position), distance);
  lateralAxis = V2LateralOf(forwardAxis);
  CrossProduct(upAxis, lateralAxis, forwardAxis);
  diagramHalfWidth = HalfCorridor();
  horizon = 2.0f * halfLengthTime;
  gapManager->Reset(-diagramHalfWidth, diagramHalfWidth, horizon);
  VisitEntities([this](CEntity* other) { AddEntity(other); });
  goalDistance = keptDistance;
  diagramHalfWidth = keptHalfWidth;
  horizon = keptHorizon;
  goal = keptGoal;
  lateralAxis = keptLateral;
  upAxis = keptUp;
  forwardAxis = keptForward;
  const CVarList<CGap>* gaps = gapManager->GetGaps();
  return gaps->GetCount() < 2 && gaps->GetHead() && !(gaps->GetHead()->value.depth < gapManager->GetRange());
}

// ---- the hierarchical path finder's goto

const float CGoto_GapDynamicAvoidance_v2::kBlockedCostFactor = 1000.0f;

CGoto_GapDynamicAvoidance_v2::CGoto_GapDynamicAvoidance_v2(CHierarchicalPathFinder* pathFinder, const char* name)
    : CGoto_Trivial(pathFinder, name),
      CGapAvoidanceV2Core(pathFinder && pathFinder->GetBrain() ? pathFinder->GetBrain()->GetEntity() : nullptr),
      estimatedTask(-1),
      nextPolarTime(0.0f),
      sectors(nullptr) {
  // Reset runs ClearSectors, so the initializers have to set sectors to null before it.
  Reset();
  const CTimeManager* time = GetCurrentTimeManager();
  if (time && time->GetEstimatedCount() > 0) estimatedTask = time->FindEstimatedTask("UpdateCollisionDiagram");
}

CGoto_GapDynamicAvoidance_v2::~CGoto_GapDynamicAvoidance_v2() { delete sectors; }

IGoto* CGoto_GapDynamicAvoidance_v2::Create(CHierarchicalPathFinder* owner, const char* name) {
  return new CGoto_GapDynamicAvoidance_v2(owner, name);
}

const CGotoClass* CGoto_GapDynamicAvoidance_v2::GetClass() const { return &g_CGoto_GapDynamicAvoidance_v2Record; }

bool CGoto_GapDynamicAvoidance_v2::ReadParam(const CData* node) {
  bool handled = false;
  const bool read = ReadKey(node, &handled);
  return handled && read;
}

bool CGoto_GapDynamicAvoidance_v2::Init(const CData* node) {
  if (!CHpfModifier::Init(node)) return false;
  // Without a gap manager there is no diagram: the goto stays and steers
  // straight, so that a world without one keeps its path finders.
  SetUp();
  return true;
}

bool CGoto_GapDynamicAvoidance_v2::SetUp() {
  if (!SetUpCore()) return false;
  delete sectors;
  sectors = new CVarList<CPolarDiagramSector>(kSectors);
  return true;
}

void CGoto_GapDynamicAvoidance_v2::Reset() {
  ResetCore();
  nextPolarTime = 0.0f;
  ClearSectors();
}

void CGoto_GapDynamicAvoidance_v2::SetDiagramHalfWidth(float halfWidth) {
  if (!(halfWidth > 0.0f)) return;
  diagramHalfWidth = halfWidth;
  inverseHalfWidth = 1.0f / halfWidth;
}

float CGoto_GapDynamicAvoidance_v2::OwnerSpeed() const { return m_pathFinder ? m_pathFinder->GetSpeed() : 0.0f; }

bool CGoto_GapDynamicAvoidance_v2::OwnerCanGo(const CVector& from, const CVector& to) {
  return m_pathFinder && m_pathFinder->CanGo(from, to);
}

void CGoto_GapDynamicAvoidance_v2::OwnerNeedsNewPath() {
  if (m_pathFinder) m_pathFinder->ForceReplan();
}

bool CGoto_GapDynamicAvoidance_v2::GoalMoved(const CVector& target) {
  IDetectGoalChanged* detector = m_pathFinder ? m_pathFinder->GetModifiers().detectGoalChanged.GetActive() : nullptr;
  // Without an active detector no goal counts as moved; a new target is then taken up when the
  // next rebuild is due.
  return detector && detector->HasGoalChanged(CPointWrapper(goal), CPointWrapper(target));
}

// A rebuild waits for the owner's follow task unless it is 1.5 periods
// late.
bool CGoto_GapDynamicAvoidance_v2::RebuildMayRun(float now, float nextDate) const {
  return now >= nextDate + 1.5f * diagramRefreshPeriod || (m_pathFinder && m_pathFinder->FollowTaskMayRun());
}

void CGoto_GapDynamicAvoidance_v2::ChargeEntity() {
  CTimeManager* time = GetCurrentTimeManager();
  if (estimatedTask >= 0 && time) time->AddEstimatedTime(time->GetEstimation(estimatedTask));
}

bool CGoto_GapDynamicAvoidance_v2::Steer(float targetSpeed, CAction& action) {
  ISteering* steering = m_pathFinder ? m_pathFinder->GetModifiers().steering.GetActive() : nullptr;
  return steering && steering->Steer(entity, OwnerSpeed(), CPointWrapper(subTarget), targetSpeed, 0, action);
}

bool CGoto_GapDynamicAvoidance_v2::IssueMove(CAction& action) { return Steer(chosenSpeed, action); }

bool CGoto_GapDynamicAvoidance_v2::Goto(const CPointWrapper& target, CAction& action) {
  if (!gapManager || !entity) return CGoto_Trivial::Goto(target, action);
  const CVector& point = target.GetPoint();
  switch (BeginUpdate(point)) {
    case kStop:
      SetState(Free);
      LeaveAvoidance(point);
      // LeaveAvoidance sets the owner's speed, so the 0 has to come after it.
      chosenSpeed = 0.0f;
      return Steer(0.0f, action);
    case kLeave:
      return IssueMove(action);
    case kStand:
      return Steer(0.0f, action);
    case kGoOn:
      break;
  }
  Continue();
  return IssueMove(action);
}

// ---- the polar diagram

void CGoto_GapDynamicAvoidance_v2::ClearSectors() {
  if (sectors)
    while (sectors->GetHead()) sectors->Remove(sectors->GetHead());
}

void CGoto_GapDynamicAvoidance_v2::AddSectorOf(CEntity* other, const CVector& delta, float otherWidth) {
  const auto* length = GapAttributeOf<CEntityLength>(other, &g_CEntityLengthRecord);
  if (length) AddRectangleSector(other, delta, otherWidth, length->GetValue());
  else AddCircleSector(other, delta, otherWidth);
}

void CGoto_GapDynamicAvoidance_v2::RefreshPolarDiagram() {
  // Costs can be asked for without a Goto update before them, hence a date of its own. Position
  // and widths are taken again because the sectors are cones seen from where the mover stands.
  const float now = GapNow();
  if (now < nextPolarTime || !RebuildMayRun(now, nextPolarTime)) return;
  nextPolarTime = now + diagramRefreshPeriod;
  ClearSectors();
  position = entity->GetPosition();
  ComputeFrame();
  VisitEntities([this](CEntity* other) {
    const CVector delta = GapMinus(other->GetPosition(), position);
    if (IsOnAnotherLevel(other, delta)) return;
    const auto* widthOf = GapAttributeOf<CEntityWidth>(other, &g_CEntityWidthRecord);
    AddSectorOf(other, delta, widthOf ? widthOf->GetValue() : GetOneMeter());
  });
}

// The cone lies between the tangents from the mover's centre to a circle of both radii plus the
// gap. With r = 1 and d = 1.25 the cosine is sqrt(1 - 0.64) = 0.6, about 53 degrees to each side;
// inside the circle it is 0, a half plane.
void CGoto_GapDynamicAvoidance_v2::AddCircleSector(CEntity*, const CVector& o, float w) {
  if (!sectors || sectors->IsFull()) return;
  const float d2 = o.x * o.x + o.z * o.z;
  const float r = 0.5f * (width + w) + extraGap;
  const float reach = 0.5f * effectiveLength + r;
  if (d2 == 0.0f || d2 > reach * reach) return;
  CPolarDiagramSector sector;
  const float d = std::sqrt(d2);
  sector.direction = CVector(o.x / d, 0.0f, o.z / d);
  sector.cosHalfAngle = d2 <= r * r ? 0.0f : std::sqrt(1.0f - r * r / d2);
  sectors->Insert(sector);
}

void CGoto_GapDynamicAvoidance_v2::AddRectangleSector(CEntity* other, const CVector& o, float w, float l) {
  if (!sectors || sectors->IsFull() || w <= 0.0f || l <= 0.0f) return;
  CVector a;
  if (!V2GroundAxisOf(other, &a)) return;
  CVector b;
  CrossProduct(b, a, CVector(0.0f, 1.0f, 0.0f));
  // The rectangle is grown by half the mover's effective length and the gap on each side, so the
  // mover can be treated as a point in the tests below.
  const float iw = 0.5f * (w + effectiveLength) + extraGap, il = 0.5f * (l + effectiveLength) + extraGap;
  const float along = DotXZ(a, o), across = DotXZ(b, o), reach = 0.5f * effectiveLength;
  if (std::fabs(along) > reach + il || std::fabs(across) > reach + iw) return;
  CPolarDiagramSector sector;
  sector.cosHalfAngle = 0.0f;
  if (std::fabs(along) <= 0.5f * l && std::fabs(across) <= 0.5f * w) {
    sector.direction = V2FlatNormalized(o);
  } else if (std::fabs(along) <= il && std::fabs(across) <= iw) {
    CVector towards;
    if (std::fabs(across) >= 0.5f * w && std::fabs(along) >= 0.5f * l) {
      // The nearest corner, from the mover.
      const CVector corner =
          GapPlusScaled(GapPlusScaled(other->GetPosition(), a, V2Sign(along) * 0.5f * l), b, V2Sign(across) * 0.5f * w);
      towards = GapMinus(corner, position);
    } else if (std::fabs(across) >= 0.5f * w) {
      towards = PointTimesScalar(b, V2Sign(across));
    } else {
      towards = PointTimesScalar(a, V2Sign(along));
    }
    sector.direction = V2FlatNormalized(towards);
  } else {
    // The cone between the inflated rectangle's two outermost corners.
    float bestA = -1.0f, bestB = -1.0f;
    CVector cornerA, cornerB;
    const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (const auto& s : signs) {
      const CVector c = GapPlusScaled(GapPlusScaled(o, a, s[0] * il), b, s[1] * iw);
      const float length2 = c.x * c.x + c.z * c.z;
      if (length2 == 0.0f) continue;
      // The sign tells on which side of the line to the centre a corner lies, and the square over
      // the squared length grows with the angle, so the best of each side bounds the cone.
      const float cross = o.z * c.x - o.x * c.z;
      const float ratio = cross * cross / length2;
      float& best = cross < 0.0f ? bestB : bestA;
      if (ratio <= best) continue;
      best = ratio;
      (cross < 0.0f ? cornerB : cornerA) = CVector(c.x, 0.0f, c.z);
    }
    if (bestA < 0.0f || bestB < 0.0f) return;
    const float lengthB = std::sqrt(PointSquaredLength(cornerB));
    // Both edges get the same length, so that their sum points along the bisector whatever the
    // corners' distances; edges 60 degrees apart give a cosine of 0.87.
    const CVector scaledA = PointTimesScalar(cornerA, lengthB / std::sqrt(PointSquaredLength(cornerA)));
    sector.direction = PointNormalized(PointTimesScalar(CVector(scaledA.x + cornerB.x, 0.0f, scaledA.z + cornerB.z), 0.5f));
    sector.cosHalfAngle = std::max(DotXZ(cornerB, sector.direction) / lengthB, 0.0f);
  }
  sectors->Insert(sector);
}

bool CGoto_GapDynamicAvoidance_v2::GetCost(CEntity* who, const CPointWrapper& from, const CPointWrapper& to,
                                           IConstraint* constraint, float* cost) {
  if (!gapManager || !entity) return IGoto::GetCost(who, from, to, constraint, cost);
  RefreshPolarDiagram();
  const CVector at = (who ? who : entity)->GetPosition();
  const CVector& start = from.GetPoint();
  const CVector& end = to.GetPoint();
  // Sectors hold only for directions from where the mover stands, so other legs keep the base
  // cost. The tolerance is a tenth of the width, 0.1 m for a mover 1 m wide.
  const bool fromMover = PointSquaredDistance(start, at) <= 0.01f * width * width;
  if (!sectors || sectors->GetCount() == 0 || !fromMover || (end.x == at.x && end.z == at.z))
    return IGoto::GetCost(who, from, to, constraint, cost);
  const CVector d = V2FlatNormalized(GapMinus(end, at));
  for (auto it = sectors->Begin(); !it.IsEnd(); ++it) {
    if (!(*it).Blocks(d)) continue;
    const bool answered = IGoto::GetCost(who, from, to, constraint, cost);
    // The first sector hit is enough, and the factor of 1000 is applied once however many overlap.
    if (answered) *cost *= kBlockedCostFactor;
    return answered;
  }
  return IGoto::GetCost(who, from, to, constraint, cost);
}

}  // namespace Nav
