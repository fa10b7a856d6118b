/*
 * Steers a mover round entities it is about to touch. A step predicts contact times with nearby
 * entities, sums pushes away from the threats and blends a sidestep with the way to the target.
 * CRepulsorCore holds this work and its state; the path finder's form and the goto supply the
 * speed and turn the result into a move or a steering action. Order matters: speed, DetectThreats,
 * ComputeAvoidDirection if triggered, then output. A chosen direction is kept until dynDelayTime
 * passes without a new trigger; then plain movement resumes.
 */
#include "kernel/ai/wayfind/navmesh/repulsoravoidance.h"

#include <cmath>
#include <limits>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/hierarchical/movemodifiers.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/navmesh/avoidancequery.h"
#include "kernel/ai/wayfind/navmesh/meshgeometry.h"
#include "kernel/ai/wayfind/pathfinding/pathfinder.h"
#include "kernel/ai/wayfind/pathfinding/pathfinderstrategies.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

CVector Scaled(const CVector& v, float k) { return CVector(v.x * k, v.y * k, v.z * k); }

CVector Minus(const CVector& a, const CVector& b) {
  CVector out;
  PointSubtract(a, b, out);
  return out;
}

CVector Plus(const CVector& a, const CVector& b) {
  CVector out;
  PointAdd(a, b, out);
  return out;
}

float WidthOf(const CEntity* entity) {
  const auto* attribute =
      entity ? static_cast<const CEntityWidth*>(entity->GetAttribute(&g_CEntityWidthRecord, true)) : nullptr;
  return attribute ? attribute->GetValue() : GetOneMeter();
}

bool CanFly(const CEntity* entity) {
  const auto* attribute =
      entity ? static_cast<const CEntityCanFly*>(entity->GetAttribute(&g_CEntityCanFlyRecord, true)) : nullptr;
  return attribute && attribute->GetValue();
}

// The part of the repulsion across the way to the target, for a mover
// free in three dimensions.
CVector FlyingSidestep(const CVector& toTarget, const CVector& repulsion) {
  CVector across;
  CrossProduct(across, toTarget, repulsion);
  CVector side;
  // Crossing twice leaves the part of the repulsion perpendicular to toTarget, with unit length
  // when toTarget has it.
  if (PointSquaredLength(across) != 0.0f) return CrossProduct(side, PointNormalized(across), toTarget);
  // The repulsion is zero or lies along the way, so it names no side. Crossing with the vertical
  // gives a level sidestep; for a target straight above or below that product would be zero too,
  // hence the z axis.
  const bool horizontal = toTarget.x != 0.0f || toTarget.z != 0.0f;
  CrossProduct(side, toTarget, horizontal ? CVector(0, 1, 0) : CVector(0, 0, 1));
  return PointNormalized(side);
}

// A horizontal sidestep towards the side the repulsion points to.
CVector WalkingSidestep(const CVector& toTarget, const CVector& repulsion) {
  // The sign tells on which side of the way the repulsion lies: toTarget (0,0,1) with repulsion
  // (1,0,0) gives 1 and the sidestep (1,0,0). A repulsion straight along the way gives 0 and still
  // yields a sidestep. The result is as long as the horizontal part of toTarget, so it weakens on
  // steep ways.
  const float side = toTarget.z * repulsion.x - toTarget.x * repulsion.z;
  return side >= 0.0f ? CVector(toTarget.z, 0.0f, -toTarget.x) : CVector(-toTarget.z, 0.0f, toTarget.x);
}

}  // namespace

// A null mover is accepted: the width becomes one meter, and DetectThreats then finds nothing, so
// no avoidance starts.
CRepulsorCore::CRepulsorCore(CEntity* mover)
    : dynDelayTime(0.1f),
      dynRatioAttrRep(0.5f),
      timeMinTrigger(-1.0f),
      timeMaxTrigger(10.0f),
      slowSpeedFactor(0.5f),
      verySlowSpeedFactor(0.25f),
      detectionRadius(10.0f * GetOneMeter()),
      avoidanceFilter(nullptr),
      entity(mover),
      entityInfoManager(nullptr),
      width(WidthOf(mover)),
      speed(0.0f),
      triggered(false),
      earliestContact(std::numeric_limits<float>::infinity()),
      threats{},
      threatCount(0),
      avoidDirection(0.0f, 0.0f, 0.0f),
      avoiding(false),
      avoidUntil(0.0f) {
  // A width of 0 (or less) would make every contact sphere a point.
  if (!(width > 0.0f)) width = GetOneMeter();
  // Looked up once and kept, so the world has to be current when the object is built.
  CWorld* world = GetCurrentWorld();
  entityInfoManager =
      world ? static_cast<CEntityInfoManager*>(world->GetService(&g_CEntityInfoManagerRecord)) : nullptr;
}

// handled separates an unknown key from a known key without a value; both return false.
bool CRepulsorCore::ReadRepulsorKey(const CData* node, bool* handled) {
  const char* key = node ? node->GetKey() : nullptr;
  const struct {
    const char* name;
    float* field;
  } reals[] = {
      {"DynDelayTime", &dynDelayTime},       {"DynRatioAttrRep", &dynRatioAttrRep},
      {"TimeMinTrigger", &timeMinTrigger},   {"TimeMaxTrigger", &timeMaxTrigger},
      {"SlowSpeedFactor", &slowSpeedFactor}, {"VerySlowSpeedFactor", &verySlowSpeedFactor},
      {"DetectionDistanceRatio", &detectionRadius},
  };
  for (const auto& real : reals) {
    if (!KeysEqual(key, real.name)) continue;
    *handled = true;
    const char* text = node->GetValue();
    if (!text) return false;
    const float value = static_cast<float>(ParseReal(text));
    *real.field = real.field == &detectionRadius ? value * width : value;
    return true;
  }
  *handled = false;
  return false;
}

float CRepulsorCore::Now() const {
  const CTimeManager* time = GetCurrentTimeManager();
  return time ? time->GetDate() : 0.0f;
}

void CRepulsorCore::DetectThreats(const CVector& target) {
  triggered = false;
  earliestContact = std::numeric_limits<float>::infinity();
  threatCount = 0;
  if (!entity) return;
  VisitAvoidedEntities(entityInfoManager, entity, entity->GetPosition(), detectionRadius, avoidanceFilter,
                       [this, &target](CEntity* other) { EvaluateThreat(other, target); });
}

// Solves |d + v*t| = reach for t, where d is the other's relative position and v its relative
// velocity, and takes the earlier root. With reach 2, distance 10 and closing speed 4 the roots
// are 2 and 3, so contact is 2. Spheres that already overlap give a negative earlier root.
bool CRepulsorCore::SolveContactTime(const CVector& d, const CVector& v, float combinedRadius, float* contact) {
  const float reach = kContactSphere * combinedRadius;
  float t1 = 0.0f, t2 = 0.0f;
  if (!SolveQuadratic(DotProduct(v, v), 2.0f * DotProduct(v, d), DotProduct(d, d) - reach * reach, t1, t2))
    return false;
  *contact = std::fmin(t1, t2);
  return true;
}

void CRepulsorCore::EvaluateThreat(CEntity* other, const CVector& target) {
  const CVector& here = entity->GetPosition();
  const CVector d = Minus(other->GetPosition(), here);
  const float distance = std::sqrt(PointSquaredLength(d));
  const CVector n = distance > 0.0f ? Scaled(d, 1.0f / distance) : CVector();
  // Entities beside or behind the mover are ignored unless they are closer than its width.
  if (DotProduct(entity->GetFront(), n) <= 0.0f && !(distance < width)) return;
  const CVector v =
      Minus(Scaled(other->GetFront(), other->GetSpeed()), Scaled(entity->GetFront(), entity->GetSpeed()));
  // A standing mover has no arrival time; the constant stands in and avoids a division by zero.
  const float timeToTarget =
      entity->GetSpeed() != 0.0f ? PointDistance(here, target) / entity->GetSpeed() : kStandingTimeToTarget;
  float contact = 0.0f;
  if (!SolveContactTime(d, v, 0.5f * (width + WidthOf(other)), &contact)) return;
  // A contact later than the arrival at the target does not matter: 6 away at speed 2 means
  // arrival at 3, so a contact at 4 is dropped. The default lower bound of -1 lets recent overlaps
  // through, such as a contact at -0.5.
  if (!(timeMinTrigger < contact && contact < timeMaxTrigger && contact < timeToTarget)) return;
  // Once the array is full, further threats add no push but can still set the trigger and the
  // earliest contact.
  if (threatCount < kMaxThreats) threats[threatCount++] = other;
  if (contact < earliestContact) {
    earliestContact = contact;
    triggered = true;
  }
}

void CRepulsorCore::ComputeAvoidDirection(const CVector& target) {
  if (!entity) return;
  const CVector& here = entity->GetPosition();
  CVector repulsion(0.0f, 0.0f, 0.0f);
  for (int32_t i = 0; i < threatCount; ++i) {
    const CVector away = Minus(here, threats[i]->GetPosition());
    const float squared = PointSquaredLength(away);
    // Dividing by the squared distance gives a push of 1/distance: 0.5 at distance 2, 0.25 at 4. A
    // threat at the mover's own position has no direction and is skipped.
    if (squared > 0.0f) repulsion = Plus(repulsion, Scaled(away, 1.0f / squared));
  }
  repulsion = PointNormalized(repulsion);
  const CVector toTarget = PointNormalized(Minus(target, here));
  const CVector side = CanFly(entity) ? FlyingSidestep(toTarget, repulsion) : WalkingSidestep(toTarget, repulsion);
  // dynRatioAttrRep weighs attraction against repulsion: 1 heads straight for the target, 0 is the
  // pure sidestep.
  avoidDirection = PointNormalized(Plus(Scaled(toTarget, dynRatioAttrRep), Scaled(side, 1.0f - dynRatioAttrRep)));
}

// A sharp turn is taken slowed down, more so when contact is near: speed 4 with the default
// factors becomes 2, or 1 if urgent. A slight turn is taken at full speed when urgent; otherwise
// the mover slows and keeps heading for the target, which straight reports.
CRepulsorCore::COutput CRepulsorCore::ComputeOutput(const CVector& target) const {
  const bool urgent = earliestContact < kUrgentTime;
  const float turn = entity ? DotProduct(entity->GetFront(), avoidDirection) : 0.0f;
  if (turn <= kSharpTurnCosine)
    return COutput{avoidDirection, speed * (urgent ? verySlowSpeedFactor : slowSpeedFactor), false};
  if (urgent) return COutput{avoidDirection, speed, false};
  const CVector toTarget = entity ? PointNormalized(Minus(target, entity->GetPosition())) : CVector();
  return COutput{toTarget, speed * slowSpeedFactor, true};
}

// ---- the spatial-graph path finder's form

CRepulsorDynamicAvoidance::CRepulsorDynamicAvoidance(CPathFinder* pathFinder)
    : CRepulsorCore(pathFinder ? pathFinder->GetEntity() : nullptr), owner(pathFinder) {}

IDynamicAvoidance* CRepulsorDynamicAvoidance::Create(CPathFinder* owner) {
  return new CRepulsorDynamicAvoidance(owner);
}

const CDynamicAvoidanceClass* CRepulsorDynamicAvoidance::GetClass() const {
  return &g_CRepulsorDynamicAvoidanceRecord;
}

bool CRepulsorDynamicAvoidance::ReadParam(const CData* node) {
  bool handled = false;
  const bool read = ReadRepulsorKey(node, &handled);
  return handled && read;
}

void CRepulsorDynamicAvoidance::Output(const CVector& target, Move& move) const {
  const COutput output = ComputeOutput(target);
  move.direction = output.direction;
  move.speed = output.speed;
}

void CRepulsorDynamicAvoidance::ComputeMove(const CVector& target, Move& move) {
  speed = owner ? owner->GetSpeed() : 0.0f;
  DetectThreats(target);
  if (triggered) {
    ComputeAvoidDirection(target);
    Output(target, move);
    avoiding = true;
    avoidUntil = Now() + dynDelayTime;
    return;
  }
  // No threat was found this time, but the last avoidDirection still holds. DetectThreats has put
  // earliestContact back to infinity, so ComputeOutput no longer counts the contact as urgent. The
  // step that notices the expiry still avoids; the next one moves normally.
  if (avoiding) {
    Output(target, move);
    if (Now() > avoidUntil) avoiding = false;
    return;
  }
  if (owner) VisibleMove(owner, move, target);
}

// ---- the hierarchical path finder's goto

CGoto_RepulsorDynamicAvoidance::CGoto_RepulsorDynamicAvoidance(CHierarchicalPathFinder* pathFinder, const char* name)
    : CGoto_Trivial(pathFinder, name),
      CRepulsorCore(pathFinder && pathFinder->GetBrain() ? pathFinder->GetBrain()->GetEntity() : nullptr) {}

IGoto* CGoto_RepulsorDynamicAvoidance::Create(CHierarchicalPathFinder* owner, const char* name) {
  return new CGoto_RepulsorDynamicAvoidance(owner, name);
}

const CGotoClass* CGoto_RepulsorDynamicAvoidance::GetClass() const { return &g_CGoto_RepulsorDynamicAvoidanceRecord; }

bool CGoto_RepulsorDynamicAvoidance::ReadParam(const CData* node) {
  bool handled = false;
  const bool read = ReadRepulsorKey(node, &handled);
  // Only keys the core does not know go on to the base; a known key without a value fails here.
  return handled ? read : CHpfModifier::ReadParam(node);
}

// Ends a running avoidance at once. avoidDirection may stay stale, since it is read only while
// avoiding and recomputed on the next trigger.
void CGoto_RepulsorDynamicAvoidance::Reset() {
  avoiding = false;
  threatCount = 0;
}

bool CGoto_RepulsorDynamicAvoidance::Output(const CPointWrapper& target, CAction& action) const {
  ISteering* steering = m_pathFinder ? m_pathFinder->GetModifiers().steering.GetActive() : nullptr;
  if (!steering || !entity) return false;
  const COutput output = ComputeOutput(target.GetPoint());
  // Steering takes a point, not a direction, so the aim is set one avoidDirection ahead of the
  // mover.
  const CPointWrapper aim(output.straight ? target.GetPoint() : Plus(entity->GetPosition(), avoidDirection));
  return steering->Steer(entity, m_pathFinder->GetSpeed(), aim, output.speed, 0, action);
}

bool CGoto_RepulsorDynamicAvoidance::Goto(const CPointWrapper& target, CAction& action) {
  speed = m_pathFinder ? m_pathFinder->GetSpeed() : 0.0f;
  DetectThreats(target.GetPoint());
  if (triggered) {
    ComputeAvoidDirection(target.GetPoint());
    Output(target, action);
    avoiding = true;
    avoidUntil = Now() + dynDelayTime;
  }
  // Reached with avoiding set either by this call's trigger or by an earlier one whose delay is
  // still running.
  if (!avoiding) return CGoto_Trivial::Goto(target, action);
  Output(target, action);
  if (Now() > avoidUntil) avoiding = false;
  return true;
}

}  // namespace Nav
