/*
 * Drives an agent that closes in on a target, looks for a spot with a clear line of fire and
 * shoots without putting allies at too much risk. IsValid refreshes the target's distance and
 * visibility and the gun position, and Think works from those values, so it needs IsValid to run
 * before it. In Think, UpdateState aims, renews the fire verdict at intervals and picks the state,
 * then Act carries that state out. FindAlliesInLineOfFire fills m_allies, which both the fire
 * verdict and the side step search read. Line of fire checks and side step tests are spread over
 * time through the time manager's aperiodic tasks.
 */
#include "kernel/ai/wayfind/agents/shootagent.h"

#include <cmath>

#include "kernel/ai/wayfind/agents/agentconventions.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/entities/ipathfinder.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/kernel/random.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/agentgeometry.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "kernel/ai/wayfind/perception/concreteinfos.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/perception/entityinfomanager.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

// The largest share of the danger cone's cross-section that an ally may cover, as AllyRisk
// measures it.
const float kShootDefaultRisk = 0.35f;
const float kShootDefaultCheckInterval = 0.2f;
const float kShootWaitingDuration = 1.0f;
const float kShootSideStepTimeLimit = 0.5f;
const float kShootDefaultGunRangeMetres = 30.0f;
const float kShootDefaultSideStepMetres = 1.5f;
// Serves both as the number of side steps to try and as the number of allies to hold.
const uint8_t kShootDefaultCount = 20;
// Inside this share of the gun range an approaching agent starts shooting.
const float kShootApproachShare = 0.75f;
// Steering and facing dead zone, degrees.
const float kShootTurnDeadZone = 3.0f;
const float kShootPi = 3.1415927f;
// An ally's half height and half width without the attributes.
const float kShootAllyHalfHeight = 0.85f;
const float kShootAllyHalfWidth = 0.35f;

template <class T>
T* ShootActionAttribute(CAction* action, const CActionAttributeClass* record) {
  return action ? static_cast<T*>(action->GetAttribute(record, true)) : nullptr;
}

template <class T>
const T* ShootEntityAttribute(const CEntity* entity, const CEntityAttributeClass* record) {
  return entity ? static_cast<const T*>(entity->GetAttribute(record, true)) : nullptr;
}

// Accepts null because Reset can run through SetTargetEntity before Init has created the lists.
template <class T>
void EmptyShootList(CVarList<T>* list) {
  if (!list) return;
  while (list->GetHead()) list->Remove(list->GetHead());
}

float ShootTanDegrees(float degrees) { return std::tan(degrees * kDegreesToRadians); }

// The pair's value through the entity's two-entity info: its stored value
// (mode 2) when it covers the pair outside immediate mode, else its
// measurement; false when it gives no answer.
template <class T, class TInfo>
bool ShootInfoValue(TInfo* info, CEntity* a, CEntity* b, int32_t level, T* value) {
  // A profile may lack this info. The caller then gets false and falls back on its own
  // measurement.
  if (!info || !a || !b) return false;
  T found = T();
  if (info->QueryValue(a, b, found, level, 2) == CEntityInfo::kStatusOutdated) return false;
  *value = found;
  return true;
}

}  // namespace

CShootAgent::CShootAgent(CBrain* brain)
    : CAgent(brain),
      m_state(kWaiting),
      m_canFire(false),
      m_targetVisible(false),
      m_speed(0.0f),
      m_maxRisk(kShootDefaultRisk),
      m_tooManyAllies(false),
      m_target(nullptr),
      m_targetDistance(0.0f),
      m_aimDirection(0.0f, 0.0f, 1.0f),
      m_aimYaw(0.0f),
      m_pathFinder(nullptr),
      m_pointLockManager(nullptr),
      m_entityInfoManager(nullptr),
      m_visibility(nullptr),
      m_distance(nullptr),
      m_hostility(nullptr),
      m_rotate(nullptr),
      m_steering(nullptr),
      m_shoot(nullptr),
      m_torsoRotate(nullptr),
      m_teamSide(nullptr),
      m_gunAttribute(nullptr),
      m_canFireTask(-1),
      m_sideStepTask(-1),
      m_checkInterval(kShootDefaultCheckInterval),
      m_waitingDuration(kShootWaitingDuration),
      m_sideStepTimeLimit(kShootSideStepTimeLimit),
      m_nextLineOfFireCheck(-1.0f),
      m_endOfWaiting(-1.0f),
      m_sideStepEndTime(-1.0f),
      m_halfSize(0.0f),
      m_coneAngle(0.0f),
      m_gunRange(0.0f),
      m_maxInaccuracy(0.0f),
      m_sideStepSize(0.0f),
      m_numSideSteps(kShootDefaultCount),
      m_maxAllies(kShootDefaultCount),
      m_allies(nullptr),
      m_candidates(nullptr),
      m_tested(0),
      m_candidatesComputed(false),
      m_sideStepFound(false) {}

CShootAgent::~CShootAgent() {
  delete m_allies;
  delete m_candidates;
}

CAgent* CShootAgent::Create(CBrain* brain) { return new CShootAgent(brain); }
const CAgentClass* CShootAgent::GetClass() const { return &g_CShootAgentRecord; }
CEntity* CShootAgent::Entity() const { return AgentEntityOf(GetBrain()); }
void CShootAgent::SetSpeed(float speed) { ApplyAgentSpeed(Entity(), speed, &m_speed); }

void CShootAgent::SetMaxAcceptableFriendlyFireRisk(float risk) {
  // A value outside 0 to 1, or one that is not a number, leaves the previous limit in force.
  if (risk >= 0.0f && risk <= 1.0f) m_maxRisk = risk;
}

// Torso rotation is optional and so not asked for here; Face uses it when it is there.
bool CShootAgent::HasRequiredAttributes() { return (m_rotate || m_steering) && m_shoot; }

bool CShootAgent::Init(CData* node) {
  CEntity* entity = Entity();
  CBrain* brain = GetBrain();
  CWorld* world = GetCurrentWorld();
  m_pathFinder = brain ? static_cast<IPathFinder*>(brain->GetService(&g_IPathFinderRecord)) : nullptr;
  m_pointLockManager = world ? static_cast<CPointLockManager*>(world->GetService(&g_CPointLockManagerRecord)) : nullptr;
  m_entityInfoManager =
      world ? static_cast<CEntityInfoManager*>(world->GetService(&g_CEntityInfoManagerRecord)) : nullptr;
  CEntityProfile* profile = entity ? entity->GetProfile() : nullptr;
  m_visibility = profile ? static_cast<CVisibilityEntityInfo*>(profile->FindInfo(&g_CVisibilityEntityInfoRecord)) : nullptr;
  m_distance = profile ? static_cast<CDistanceEntityInfo*>(profile->FindInfo(&g_CDistanceEntityInfoRecord)) : nullptr;
  m_hostility = profile ? static_cast<CHostilityEntityInfo*>(profile->FindInfo(&g_CHostilityEntityInfoRecord)) : nullptr;
  m_teamSide = const_cast<CEntityTeamSide*>(ShootEntityAttribute<CEntityTeamSide>(entity, &g_CEntityTeamSideRecord));
  m_gunAttribute =
      const_cast<CEntityGunPosition*>(ShootEntityAttribute<CEntityGunPosition>(entity, &g_CEntityGunPositionRecord));
  CTimeManager* time = GetCurrentTimeManager();
  m_canFireTask = time ? time->FindAperiodicTask("CShootAgent::CanFire") : -1;
  m_sideStepTask = time ? time->FindAperiodicTask("CShootAgent::FindValidSideStep") : -1;
  m_aimDirection = CVector(0.0f, 0.0f, 1.0f);
  m_moveDestination = CVector();
  if (!node) return false;
  const float oneMeter = GetOneMeter();
  // Defaults are restored before the base Init receives the node, so parameters overwrite them and
  // a repeated Init does not inherit earlier settings.
  m_speed = AgentDefaultSpeed(entity);
  m_maxRisk = kShootDefaultRisk;
  m_checkInterval = kShootDefaultCheckInterval;
  m_coneAngle = 0.0f;
  m_gunRange = kShootDefaultGunRangeMetres * oneMeter;
  m_maxInaccuracy = 0.0f;
  m_sideStepSize = kShootDefaultSideStepMetres * oneMeter;
  m_numSideSteps = kShootDefaultCount;
  m_maxAllies = kShootDefaultCount;
  const CEntityWidth* width = ShootEntityAttribute<CEntityWidth>(entity, &g_CEntityWidthRecord);
  const CEntityHeight* height = ShootEntityAttribute<CEntityHeight>(entity, &g_CEntityHeightRecord);
  // Width is preferred, then height, then one metre: a width of 0.6 gives a half size of 0.3. This
  // value scales the goal distances and the lock query around a side step.
  m_halfSize = 0.5f * (width ? width->GetValue() : height ? height->GetValue() : oneMeter);
  if (!CAgent::Init(node)) return false;
  CAction* action = GetAction();
  m_rotate = ShootActionAttribute<CActionRotate>(action, &g_CActionRotateRecord);
  m_steering = ShootActionAttribute<CActionSteering>(action, &g_CActionSteeringRecord);
  m_shoot = ShootActionAttribute<CActionShoot>(action, &g_CActionShootRecord);
  m_torsoRotate = ShootActionAttribute<CActionTorsoRotate>(action, &g_CActionTorsoRotateRecord);
  if (!HasRequiredServices() || !HasRequiredAttributes() || !HasRequiredTasks()) return false;
  // The lists take their capacity from NumTestedSideSteps and MaxHandledAllies, so they are built
  // after the parameters are known. Those of an earlier Init are released first.
  delete m_candidates;
  delete m_allies;
  m_candidates = new CVarList<CVector>(m_numSideSteps);
  m_allies = new CVarList<CEntity*>(m_maxAllies);
  if (!m_candidates || !m_allies) return false;
  Reset();
  return true;
}

bool CShootAgent::ReadParam(CData* child) {
  const char* key = child->GetKey();
  const char* value = child->GetValue();
  const float oneMeter = GetOneMeter();
  if (KeysEqual(key, "Speed")) {
    if (value) SetSpeed(static_cast<float>(ParseReal(value)) * oneMeter);
    return true;
  }
  if (KeysEqual(key, "MaxAcceptableFriendlyFireRisk")) {
    if (value) SetMaxAcceptableFriendlyFireRisk(static_cast<float>(ParseReal(value)));
    return true;
  }
  // These keys are refused without a value, while Speed and MaxAcceptableFriendlyFireRisk are
  // accepted without one and keep their setting.
  const bool known = KeysEqual(key, "DangerousConeAngle") || KeysEqual(key, "TargetEntity") ||
                     KeysEqual(key, "GunRange") || KeysEqual(key, "MaxInaccuracy") ||
                     KeysEqual(key, "LineOfFireCheckInterval") || KeysEqual(key, "SideStepSize") ||
                     KeysEqual(key, "NumTestedSideSteps") || KeysEqual(key, "MaxHandledAllies");
  if (!known) return CAgent::ReadParam(child);
  if (!value) return false;
  const float number = static_cast<float>(ParseReal(value));
  if (KeysEqual(key, "DangerousConeAngle")) m_coneAngle = number;
  else if (KeysEqual(key, "GunRange")) m_gunRange = number * oneMeter;
  else if (KeysEqual(key, "MaxInaccuracy")) m_maxInaccuracy = number;
  else if (KeysEqual(key, "LineOfFireCheckInterval")) m_checkInterval = number;
  else if (KeysEqual(key, "SideStepSize")) m_sideStepSize = number * oneMeter;
  else if (KeysEqual(key, "NumTestedSideSteps")) m_numSideSteps = static_cast<uint8_t>(ParseInteger(value));
  else if (KeysEqual(key, "MaxHandledAllies")) m_maxAllies = static_cast<uint8_t>(ParseInteger(value));
  else {
    // TargetEntity is the one known key left at this point. A name the world does not hold refuses
    // the parameter.
    CWorld* world = GetCurrentWorld();
    m_target = world ? world->GetEntityByName(value) : nullptr;
    return m_target != nullptr;
  }
  return true;
}

void CShootAgent::Reset() {
  m_state = kWaiting;
  m_target = nullptr;
  m_targetDistance = 0.0f;
  ClearSideSteps();
  // With a clock that starts at 0, an end of waiting at -1 is already past, so the first update
  // goes straight on to choosing. The line of fire check at -1 is likewise overdue and, with the
  // default interval, runs without waiting for a task slot.
  m_endOfWaiting = -1.0f;
  m_nextLineOfFireCheck = -1.0f;
  m_sideStepEndTime = -1.0f;
}

void CShootAgent::SetTargetEntity(CEntity* target) {
  // Setting the same target again must not restart the state machine or throw away a side step
  // under way.
  if (target == m_target) return;
  // Reset clears m_target, so the new target is stored after it.
  Reset();
  m_target = target;
}

void CShootAgent::ClearSideSteps() {
  EmptyShootList(m_allies);
  EmptyShootList(m_candidates);
  // This makes the next ActChoosing gather allies and compute candidates afresh.
  m_candidatesComputed = false;
}

void CShootAgent::StartWaiting() {
  m_state = kWaiting;
  m_endOfWaiting = AgentNow() + m_waitingDuration;
}

void CShootAgent::RefreshGunPosition() {
  CEntity* entity = Entity();
  // The gun attribute gives the muzzle; an agent without it shoots from its own position.
  m_gunPosition = m_gunAttribute ? m_gunAttribute->GetValue() : entity ? entity->GetPosition() : CVector();
}

// Besides validating, this caches what the next Think decides on. Distance and visibility are
// refreshed even when the gun range then fails the test.
bool CShootAgent::IsValid() {
  if (!m_target) return false;
  m_targetDistance = DistanceTo(m_target);
  m_targetVisible = IsVisible(m_target);
  if (m_gunRange <= 0.0f) return false;
  RefreshGunPosition();
  return true;
}

bool CShootAgent::LineBlocked(const CVector& from, CEntity* fromEntity, const CVector& to, CEntity* toEntity) {
  const Wayfind::LineOfSightCallback lineOfSight = GetKernelParams().lineOfSight;
  // Without a callback no line counts as blocked.
  if (!lineOfSight) return false;
  CPointWrapper start(from);
  CPointWrapper end(to);
  CAttachedEntity startEntity(fromEntity);
  CAttachedEntity endEntity(toEntity);
  // An end without an entity stays a bare point, as the gun's end does when CanFire asks.
  if (fromEntity) start.AttachPointInfo(&startEntity);
  if (toEntity) end.AttachPointInfo(&endEntity);
  return lineOfSight(start, end, 1, 0.0f, Entity());
}

float CShootAgent::DistanceTo(CEntity* other) {
  CEntity* entity = Entity();
  float value = 0.0f;
  // The straight distance between the two positions stands in when the info is missing or
  // outdated.
  if (ShootInfoValue(m_distance, entity, other, 1, &value)) return value;
  return entity && other ? PointDistance(entity->GetPosition(), other->GetPosition()) : 0.0f;
}

bool CShootAgent::IsVisible(CEntity* other) {
  CEntity* entity = Entity();
  unsigned char value = 0;
  if (ShootInfoValue(m_visibility, entity, other, 1, &value)) return value != 0;
  if (!entity || !other) return false;
  return !LineBlocked(entity->GetPosition(), entity, other->GetPosition(), other);
}

bool CShootAgent::IsEnemy(CEntity* other) {
  CEntity* entity = Entity();
  unsigned char value = 0;
  if (ShootInfoValue(m_hostility, entity, other, 2, &value)) return value != 0;
  const CEntityTeamSide* mine = ShootEntityAttribute<CEntityTeamSide>(entity, &g_CEntityTeamSideRecord);
  const CEntityTeamSide* theirs = ShootEntityAttribute<CEntityTeamSide>(other, &g_CEntityTeamSideRecord);
  // A side of -1 means no side, so sides 1 and 2 are enemies while 1 and -1 are not. Whoever is
  // not an enemy is handled as an ally in the line of fire search.
  return mine && theirs && mine->GetValue() != -1 && theirs->GetValue() != -1 && mine->GetValue() != theirs->GetValue();
}

// Aims from the gun, not from the entity's position. Recomputing the direction also discards the
// random error Fire left in m_aimDirection, so errors do not add up from shot to shot.
void CShootAgent::Aim() {
  if (!m_target) return;
  const CVector& target = m_target->GetPosition();
  CAngles angles;
  DirectionToAngles(CVector(target.x - m_gunPosition.x, target.y - m_gunPosition.y, target.z - m_gunPosition.z),
                    angles);
  angles.yaw = WrapAngle180(angles.yaw);
  m_aimYaw = angles.yaw;
  AnglesToDirection(angles, m_aimDirection);
}

// Gathers allies for the present line of fire and for the side steps too, so the search is wider
// than the cone. Its callers narrow the list with IsBoxInCone.
bool CShootAgent::FindAlliesInLineOfFire() {
  EmptyShootList(m_allies);
  m_tooManyAllies = false;
  CEntity* entity = Entity();
  // An agent without a team side has no allies to spare. The list stays empty and the result is
  // still true, so choosing a side step can go on.
  if (!m_teamSide || m_teamSide->GetValue() == -1 || !entity || !m_entityInfoManager || !m_allies) return true;
  // This is the offset of the farthest side step: 20 steps of 1.5 metres reach 10 * 1.5 = 15
  // metres to either side.
  const float lateral = std::ceil(m_numSideSteps / 2.0f) * m_sideStepSize;
  float reach = ShootTanDegrees(m_coneAngle) * m_gunRange;
  // The cone's radius at full range is used unless the side steps go farther. With a cone angle of
  // 5 degrees and a range of 30 metres that radius is about 2.6, less than 15, so the reach
  // becomes the larger of 30 and 15, which is 30.
  if (reach < lateral) reach = m_gunRange > lateral ? m_gunRange : lateral;
  // The segment starts behind the gun by four half sizes, so allies right beside or just behind
  // the agent are found as well.
  const float back = 4.0f * m_halfSize;
  // With a cone the danger runs to the full gun range, even past the target. Without one it ends
  // at the target.
  const float forward = m_coneAngle != 0.0f ? m_gunRange
                        : m_target       ? PointDistance(m_gunPosition, m_target->GetPosition())
                                         : 0.0f;
  const CVector& d = m_aimDirection;
  const CVector start(m_gunPosition.x - back * d.x, m_gunPosition.y - back * d.y, m_gunPosition.z - back * d.z);
  const CVector end(m_gunPosition.x + forward * d.x, m_gunPosition.y + forward * d.y, m_gunPosition.z + forward * d.z);
  for (CEntity* other = m_entityInfoManager->BeginEntityQuery(entity->GetPosition(), reach); other;
       other = m_entityInfoManager->NextEntityInQuery()) {
    if (other == entity || other == m_target) continue;
    if (IsEnemy(other) || !IsVisible(other)) continue;
    float distance = 0.0f;
    CVector closest;
    if (!ClosestPointOnSegment(start, end, other->GetPosition(), &distance, &closest) || !(distance < reach)) continue;
    // The flag is raised when an insert fails and also when the last slot has just been taken, so
    // with room for 20 the 20th ally ends the search.
    if (m_allies->Insert(other).IsEnd() || m_allies->IsFull()) {
      m_tooManyAllies = true;
      break;
    }
  }
  return true;
}

// Gives the share of the cone's cross-section that the ally covers, at the point of the line of
// fire nearest to the ally. A result of 1 is full risk.
float CShootAgent::AllyRisk(CEntity* ally, const CVector& direction) {
  // A cone without width is a plain line, and an ally on it counts as fully at risk. This also
  // avoids dividing by a zero area below.
  if (m_coneAngle == 0.0f) return 1.0f;
  const CEntityHeight* height = ShootEntityAttribute<CEntityHeight>(ally, &g_CEntityHeightRecord);
  const CEntityWidth* width = ShootEntityAttribute<CEntityWidth>(ally, &g_CEntityWidthRecord);
  const float halfHeight = height ? 0.5f * height->GetValue() : kShootAllyHalfHeight;
  const float halfWidth = width ? 0.5f * width->GetValue() : kShootAllyHalfWidth;
  // The ally is treated as a disc with the larger of its two half extents, which errs towards
  // caution: 0.85 and 0.35 give a radius of 0.85.
  const float allyRadius = halfHeight > halfWidth ? halfHeight : halfWidth;
  const CVector end(m_gunPosition.x + direction.x * m_gunRange, m_gunPosition.y + direction.y * m_gunRange,
                    m_gunPosition.z + direction.z * m_gunRange);
  float distance = 0.0f;
  CVector closest;
  if (!ClosestPointOnSegment(m_gunPosition, end, ally->GetPosition(), &distance, &closest)) return 1.0f;
  const float coneRadius = ShootTanDegrees(m_coneAngle) * PointDistance(m_gunPosition, closest);
  // An ally beside the muzzle: the cone has no width there to share.
  if (!(coneRadius > 0.0f)) return 1.0f;
  // For an ally of radius 0.85 centred on the line with a 5 degree cone, the cone's radius 20
  // metres away is about 1.75 and the share about 0.24, below the default limit of 0.35. At 10
  // metres the radius is about 0.87 and the share about 0.94, so the shot is refused.
  return DiscOverlapArea(distance, coneRadius, allyRadius) / (kShootPi * coneRadius * coneRadius);
}

bool CShootAgent::CanFire(const CVector& direction) {
  CEntity* entity = Entity();
  if (!m_target || !entity) return false;
  // Both tests must pass: this line starts at the gun, while m_targetVisible comes from IsValid
  // and concerns the entity itself.
  if (LineBlocked(m_gunPosition, nullptr, m_target->GetPosition(), m_target) || !m_targetVisible) return false;
  if (!m_teamSide || !m_allies) return true;
  float risk = 0.0f;
  for (CVarList<CEntity*>::CIterator it = m_allies->Begin(); !it.IsEnd(); ++it) {
    CEntity* ally = *it;
    // Only entities with the lowest bit of their user value set are counted.
    if (ally == entity || ally == m_target || (ally->GetUserValue() & 1) == 0) continue;
    // The list was gathered for the side steps as well, so each ally is tested again against the
    // cone along this direction.
    if (!IsBoxInCone(ally, m_gunPosition, direction, m_coneAngle, m_gunRange)) continue;
    if (IsEnemy(ally) || !IsVisible(ally)) continue;
    const float allyRisk = AllyRisk(ally, direction);
    // The worst single ally decides; risks are not added up.
    if (allyRisk > risk) risk = allyRisk;
    if (risk >= m_maxRisk) break;
  }
  // A limit of 0 never risks an ally, but with none at risk the line is clear.
  return risk <= 0.0f || m_maxRisk > risk;
}

// Lays out points to both sides of the agent, across the line to the target, for FindValidSideStep
// to test in order.
bool CShootAgent::ComputeSideStepCandidates() {
  EmptyShootList(m_candidates);
  // The time limit starts when the candidates are computed, so the search uses up part of the time
  // left for the move.
  m_sideStepEndTime = AgentNow() + m_sideStepTimeLimit;
  CEntity* entity = Entity();
  if (!entity || !m_target || !m_candidates) return false;
  const CVector& here = entity->GetPosition();
  const CVector& there = m_target->GetPosition();
  // With both at the same point there is no sideways direction. ActChoosing answers the failure by
  // waiting.
  if (PointsEqual(here, there)) return false;
  // (here - there) x (0, 1, 0)
  const CVector side = PointNormalized(CVector(-(here.z - there.z), 0.0f, here.x - there.x));
  for (uint32_t i = 0; i < m_numSideSteps; ++i) {
    // Offsets alternate sides and grow outwards, so near points are tested first: with a step of
    // 1.5 they run 1.5, -1.5, 3, -3 and so on.
    const float s = static_cast<float>(i / 2 + 1) * m_sideStepSize * (i % 2 == 0 ? 1.0f : -1.0f);
    m_candidates->Insert(CVector(here.x + s * side.x, here.y + s * side.y, here.z + s * side.z));
  }
  m_tested = 0;
  m_candidatesComputed = true;
  return true;
}

bool CShootAgent::SideStepRejected(const CVector& candidate) {
  CEntity* entity = Entity();
  // The gun is imagined at the candidate, at the same height above it as it now has above the
  // entity.
  const CVector gun(candidate.x, candidate.y + (m_gunPosition.y - entity->GetPosition().y), candidate.z);
  const CVector& target = m_target->GetPosition();
  const CVector direction = PointNormalized(CVector(target.x - gun.x, target.y - gun.y, target.z - gun.z));
  // Stricter than CanFire: one ally in the cone rejects the point, however small its share of the
  // cone would be.
  for (CVarList<CEntity*>::CIterator it = m_allies->Begin(); !it.IsEnd(); ++it)
    if (IsBoxInCone(*it, gun, direction, m_coneAngle, m_gunRange)) return true;
  if (LineBlocked(gun, entity, target, m_target)) return true;
  // The way must be open in both directions, so the agent can also come back from the point.
  if (!m_pathFinder->CanGo(entity->GetPosition(), candidate) || !m_pathFinder->CanGo(candidate, entity->GetPosition()))
    return true;
  // A point locked within the agent's half size of the candidate rejects it, which keeps agents
  // from picking the same spot.
  return m_pointLockManager && m_pointLockManager->BeginQuery(candidate, m_halfSize) != nullptr;
}

// Tests at most one candidate per call. True means the search is over, with m_sideStepFound
// telling whether it succeeded; false means it must be called again on a later Think.
bool CShootAgent::FindValidSideStep() {
  m_sideStepFound = false;
  CTimeManager* time = GetCurrentTimeManager();
  CEntity* entity = Entity();
  // Without these there is nothing to search. Reporting the end without a find sends ActChoosing
  // into waiting.
  if (!time || !entity || !m_target || !m_candidates || !m_allies) return true;
  time->StampEntityTask(m_sideStepTask, entity);
  if (!time->CanRunAperiodicTaskForEntity(m_sideStepTask, entity)) {
    // A refused turn raises the entity's priority for the next one, and a granted turn resets it
    // below. No candidate is used up by a refusal.
    time->AccumulateEntityTaskPriority(m_sideStepTask, entity);
    return false;
  }
  time->ResetEntityTaskPriority(m_sideStepTask, entity);
  // Each return from here on must end the task first, or its slot would stay taken.
  time->BeginAperiodicTaskForEntity(m_sideStepTask, entity);
  if (m_tested >= m_candidates->GetCount()) {
    time->EndAperiodicTaskForEntity(m_sideStepTask, entity);
    return true;
  }
  CVarList<CVector>::CIterator it = m_candidates->Begin();
  // The list is walked from its head, so m_tested steps lead to the first candidate not yet tried.
  for (uint8_t i = 0; i < m_tested; ++i) ++it;
  const CVector candidate = *it;
  ++m_tested;
  if (SideStepRejected(candidate)) {
    time->EndAperiodicTaskForEntity(m_sideStepTask, entity);
    // Rejecting the last candidate ends the search in this same call, without another turn just to
    // find the list exhausted.
    return m_tested >= m_candidates->GetCount();
  }
  // Locked at once, so the lock query of other agents sees the point while this one is still on
  // its way.
  if (m_pointLockManager) m_pointLockManager->Lock(entity, candidate, 0.0f);
  m_chosenSideStep = candidate;
  m_moveDestination = candidate;
  m_sideStepFound = true;
  time->EndAperiodicTaskForEntity(m_sideStepTask, entity);
  return true;
}

void CShootAgent::Fire() {
  if (!m_shoot || !m_target) return;
  m_shoot->Clear();
  CAngles angles;
  DirectionToAngles(m_aimDirection, angles);
  // Maps the random number onto an error between minus and plus m_maxInaccuracy degrees: with 2
  // degrees, 0 gives -2, half the maximum gives 0 and the maximum gives 2.
  const float scale = 2.0f * m_maxInaccuracy / static_cast<float>(kKernelRandomMax);
  angles.yaw += static_cast<float>(KernelRandom()) * scale - m_maxInaccuracy;
  angles.pitch += static_cast<float>(KernelRandom()) * scale - m_maxInaccuracy;
  AnglesToDirection(angles, m_aimDirection);
  CShootOrder order;
  order.direction = m_aimDirection;
  // The aimed point stays the target's true position; only the direction carries the error.
  order.aimedPoint = m_target->GetPosition();
  order.fire = true;
  m_shoot->SetValue(order);
}

void CShootAgent::Face() {
  CEntity* entity = Entity();
  if (!entity || !m_target) return;
  // While waiting the agent only keeps its weapon on the target, with an order that does not fire.
  if (m_state == kWaiting) {
    if (!m_shoot) return;
    CShootOrder order;
    order.direction = m_aimDirection;
    order.aimedPoint = m_target->GetPosition();
    order.fire = false;
    m_shoot->SetValue(order);
    return;
  }
  const CVector& here = entity->GetPosition();
  const CVector& there = m_target->GetPosition();
  const CVector toTarget(there.x - here.x, there.y - here.y, there.z - here.z);
  // At the target's own position there is no direction to turn to.
  if (PointSquaredLength(toTarget) == 0.0f) return;
  CAngles angles;
  DirectionToAngles(toTarget, angles);
  // A torso that turns by itself leaves the body to the movement, so it can face the target during
  // a side step as well as while shooting.
  if (m_torsoRotate) {
    CPitchYaw turn;
    turn.pitch = angles.pitch;
    turn.yaw = angles.yaw;
    m_torsoRotate->SetValue(turn);
    return;
  }
  // Without a torso the whole body has to turn, which would spoil the move copied from the path
  // finder. It is done only while shooting.
  if (m_state != kShooting) return;
  if (m_rotate) {
    m_rotate->SetValue(angles.yaw);
  } else if (m_steering) {
    m_steering->SetUnitValue(angles.yaw < -kShootTurnDeadZone ? -1.0f : angles.yaw > kShootTurnDeadZone ? 1.0f : 0.0f);
  }
  CActionSpeed* speed = ShootActionAttribute<CActionSpeed>(GetAction(), &g_CActionSpeedRecord);
  // The entity stands still while its body turns.
  if (speed) speed->SetValue(0.0f);
}

// Old candidates are dropped because both agent and target may have moved since they were
// computed.
void CShootAgent::GoChoosing() {
  ClearSideSteps();
  m_state = kChoosing;
}

// Renews m_canFire at most once per check interval; between checks the last verdict stands.
void CShootAgent::CheckLineOfFire(float now) {
  if (!(now > m_nextLineOfFireCheck)) return;
  CTimeManager* time = GetCurrentTimeManager();
  CEntity* entity = Entity();
  // A check overdue by more than two intervals runs without a task slot, so a busy time manager
  // cannot put it off for good. With an interval of 0.2, one due at 10.0 waits for a slot until
  // 10.4 and then runs anyway.
  const bool late = now - m_nextLineOfFireCheck > 2.0f * m_checkInterval;
  if (!late && !(time && time->TryBeginAperiodicTaskForEntity(m_canFireTask, entity))) return;
  m_nextLineOfFireCheck = now + m_checkInterval;
  // CanFire reads m_allies, so the list is refreshed just before it.
  FindAlliesInLineOfFire();
  m_canFire = CanFire(m_aimDirection);
  // Only a check that was granted a slot has one to give back.
  if (!late) time->EndAperiodicTaskForEntity(m_canFireTask, entity);
}

void CShootAgent::UpdateState(float now) {
  const bool inRange = m_target && m_targetDistance < m_gunRange;
  // Aiming comes before the check because the check judges m_aimDirection.
  if (inRange) {
    Aim();
    CheckLineOfFire(now);
  } else if (m_state != kApproaching) {
    m_moveDestination = m_target->GetPosition();
    // Leaving the gun range overrides the other states.
    m_state = kApproaching;
  }
  switch (m_state) {
    case kWaiting:
      if (now > m_endOfWaiting) GoChoosing();
      break;
    case kShooting:
      if (!m_canFire) {
        // A visible target may be hit from a spot nearby, so a side step is sought; an unseen one
        // must be approached.
        if (m_targetVisible) GoChoosing();
        else m_state = kApproaching;
      }
      break;
    case kMovingToSideStep:
      // Until the time limit the side step is carried through. After it the tests for choosing
      // apply, and if neither changes the state the agent keeps moving.
      if (now < m_sideStepEndTime) break;
      [[fallthrough]];
    case kChoosing:
      if (!m_targetVisible) m_state = kApproaching;
      else if (m_canFire) m_state = kShooting;
      break;
    case kApproaching:
      // Approaching starts at the full range but ends only well inside it, at 22.5 of 30 metres,
      // so a target near the limit does not make the agent flip between states.
      if (m_targetDistance < kShootApproachShare * m_gunRange) {
        if (m_targetVisible) GoChoosing();
        else if (m_canFire) m_state = kShooting;
      }
      break;
    default:
      break;
  }
}

void CShootAgent::MoveTo(const CVector& point, bool face) {
  m_pathFinder->SetSpeed(m_speed);
  // Without a next move the action is left as it was, and the agent does not turn.
  if (!m_pathFinder->FindNextMove(point)) return;
  if (GetAction() && m_pathFinder->GetOwnAction()) GetAction()->CopyFrom(*m_pathFinder->GetOwnAction());
  // Facing comes after the copy, which could otherwise overwrite it.
  if (face) Face();
}

void CShootAgent::ActChoosing() {
  // Done once per round of choosing. Allies come first because SideStepRejected reads m_allies for
  // each candidate.
  if (!m_candidatesComputed && !(FindAlliesInLineOfFire() && ComputeSideStepCandidates())) {
    StartWaiting();
    return;
  }
  // The search is not over yet; the next Think goes on with the next candidate.
  if (!FindValidSideStep()) return;
  if (m_sideStepFound) m_state = kMovingToSideStep;
  else StartWaiting();
}

// The path finder serves the whole brain, so its goal distances are saved, replaced for this move
// and put back at the end.
void CShootAgent::ActMovingToSideStep() {
  CEntity* entity = Entity();
  if (m_pointLockManager && entity) m_pointLockManager->Lock(entity, m_chosenSideStep, 0.0f);
  const float goal = m_pathFinder->GetGoalDistance();
  const float exit = m_pathFinder->GetGoalExitDistance();
  // Arrival is judged by the agent's size: a half size of 0.3 gives a goal distance of 0.6 and an
  // exit distance of 1.2.
  m_pathFinder->SetGoalDistances(2.0f * m_halfSize, 4.0f * m_halfSize);
  MoveTo(m_chosenSideStep, true);
  // Asked before the old goal distances return, so that it is judged by those set for this move.
  if (m_pathFinder->HasReachedGoal()) {
    m_state = kShooting;
    // Makes the check due on the next Think, so the line of fire is judged from the new spot
    // before the first shot.
    m_nextLineOfFireCheck = 0.0f;
  }
  m_pathFinder->SetGoalDistances(goal, exit);
}

void CShootAgent::Act() {
  CEntity* entity = Entity();
  switch (m_state) {
    case kWaiting:
      Face();
      break;
    case kShooting:
      if (m_pointLockManager && entity) {
        // The agent now holds the place it stands on, so the side step point is freed for others.
        m_pointLockManager->Unlock(entity, m_chosenSideStep);
        m_pointLockManager->Lock(entity, entity->GetPosition(), 0.0f);
      }
      if (entity) m_moveDestination = entity->GetPosition();
      Face();
      Fire();
      break;
    case kChoosing:
      ActChoosing();
      break;
    case kMovingToSideStep:
      ActMovingToSideStep();
      break;
    case kApproaching:
      m_moveDestination = m_target->GetPosition();
      // On approach the agent looks where it walks and does not face the target.
      MoveTo(m_moveDestination, false);
      break;
    default:
      break;
  }
}

bool CShootAgent::Think() {
  CAgent::Think();
  // UpdateState and Act use the target and the path finder without testing them, and rely on this
  // line.
  if (!m_target || !m_pathFinder) return true;
  const float now = AgentNow();
  // The state is settled before acting, so a shot uses this Think's aim and the latest verdict.
  UpdateState(now);
  Act();
  return true;
}

}  // namespace Nav
