/*
 * Keeps middleware entities in step with the engine nodes they stand for, and turns middleware
 * answers back into engine terms. UpdateState copies pose and footprint inward, and for an NPC the
 * brain node's tuning as well; the query methods go the other way and return engine nodes, plain
 * numbers or engine-frame vectors. The perception infos, the path finder and the goto modifier are
 * looked up in OnAddedToWorld and cached, so before that the queries give their "unknown" answers.
 * Nodes are held through EntityRef links and cast again on use, so callers have to expect null.
 */
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"

#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/hierarchical/pathnodemodifiers.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/navmesh/gapavoidancev2.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "kernel/ai/wayfind/navmesh/repulsoravoidance.h"
#include "kernel/ai/wayfind/perception/concreteinfos.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/ai/wayfind/skeleton/wayfindnpc.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/frameclock.h"
#include "libs/toolbox/logsink.h"

namespace {

// Below this speed UpdateState reports 0 and leaves the heading alone. The unit is distance moved
// over the frame clock's delta.
const float kStandingSpeed = 0.00001f;
// Perception queries accept unsafe values; one-entity infos compute within
// the frame's budget, two-entity infos to completion.
const int32_t kQueryLevel = 1;
const int32_t kBudgetedMode = 1;
const int32_t kCompleteMode = 2;

// The record picks the info and the cast is unchecked, so Info must be the record's class or a
// base of it. An entity without a profile yields null, which the query helpers below take as "no
// answer".
template <class Info>
Info* FindInfoOf(Nav::CEntity* entity, const Nav::CEntityInfoClass* record) {
  Nav::CEntityProfile* profile = entity->GetProfile();
  return profile ? static_cast<Info*>(profile->FindInfo(record)) : nullptr;
}

// Runs from constructor initialiser lists, so it may rely on the CEntity base but not on members
// set later. Record and Attribute must name the same class, since the cast is unchecked.
template <class Attribute>
Attribute* MakeAttribute(Nav::CEntity* entity, const Nav::CEntityAttributeClass* record) {
  return static_cast<Attribute*>(entity->CreateAttribute(record));
}

// Goes through IsA, so a class derived from the record's passes too, unlike the exact matches in
// AsGapGoto and AsRepulsorGoto.
bool IsOfClass(Nav::CEntity* entity, const Nav::CEntityClass* record) {
  return entity && entity->GetClass() && entity->GetClass()->IsA(record);
}

// False means "no" as well as "not known": a missing info, a missing other entity or an answer
// below kQueryLevel all end there. The info must be a two-entity info with a byte value, because
// the cast can't check it.
bool AskTwoEntityTruth(Nav::CEntityInfo* info, Nav::CEntity* self, Nav::CEntity* other) {
  if (!info || !other) return false;
  unsigned char value = 0;
  auto* two = static_cast<Nav::CTwoEntityInfo<unsigned char>*>(info);
  return two->QueryValue(self, other, value, kQueryLevel, kCompleteMode) >= kQueryLevel && value != 0;
}

// Maps the entity found back to its engine node through the user data. Null covers a missing info,
// an answer below kQueryLevel and a query that found nobody, so callers can't tell these apart.
Entity* AskNearestNode(Nav::CEntityInfo* info, Nav::CEntity* self) {
  if (!info) return nullptr;
  Nav::CEntity* nearest = nullptr;
  auto* one = static_cast<Nav::COneEntityInfo<Nav::CEntity*>*>(info);
  if (one->QueryValue(self, nearest, kQueryLevel, kBudgetedMode) < kQueryLevel || !nearest) return nullptr;
  return static_cast<Entity*>(nearest->GetUserData());
}

// Another entity counts as an obstacle unless it stands for a fake target
// or is a static path object.
bool AcceptsAsObstacle(Nav::CEntity*, Nav::CEntity* other) {
  // The unnamed first parameter is there to fit the avoidanceFilter signature; the decision rests
  // on the other entity alone.
  if (!other) return false;
  if (IsOfClass(other, &Nav::g_WayfindStaticPathObjectRecord)) return false;
  return !IsAINodeOfKind(static_cast<Entity*>(other->GetUserData()), AI_NODE_FAKE_TARGET);
}

// Compares the record's address, so a class derived from the gap modifier gives null. As a
// modifier has one class record, at most one of AsGapGoto and AsRepulsorGoto succeeds, and callers
// use the null to choose their branch.
Nav::CGoto_GapDynamicAvoidance_v2* AsGapGoto(Nav::IGoto* modifier) {
  return modifier && modifier->GetClass() == &Nav::g_CGoto_GapDynamicAvoidance_v2Record
             ? static_cast<Nav::CGoto_GapDynamicAvoidance_v2*>(modifier)
             : nullptr;
}

Nav::CGoto_RepulsorDynamicAvoidance* AsRepulsorGoto(Nav::IGoto* modifier) {
  return modifier && modifier->GetClass() == &Nav::g_CGoto_RepulsorDynamicAvoidanceRecord
             ? static_cast<Nav::CGoto_RepulsorDynamicAvoidance*>(modifier)
             : nullptr;
}

}  // namespace

// Appends without clearing. The vector receives pointers to string literals, so nobody has to free
// them.
void AddCharacterProfileNames(vec<const char*>& names) { names.PushBack("AICharacterProfile"); }

void AddObjectProfileNames(vec<const char*>& names) {
  names.PushBack("DynamicObstacleProfile");
  names.PushBack("AIVisibleObjectProfile");
}

// ---------------------------------------------------------------- pivot entity

WayfindPivotEntity::WayfindPivotEntity(const char* name, void* node) : CEntity(name, node) {
  // Faces +z until the first UpdateState derives the front from the angles.
  m_front = Nav::CVector(0.0f, 0.0f, 1.0f);
}

Nav::CEntity* WayfindPivotEntity::Create(const char* name, void* node) { return new WayfindPivotEntity(name, node); }

const Nav::CEntityClass* WayfindPivotEntity::GetClass() const { return &Nav::g_WayfindPivotEntityRecord; }

// Here the angles are the input and m_front the result, the reverse of
// WayfindBaseEntity::UpdateState. If the engine node is not a pivot node, the position stays as it
// was and the update still counts as done.
bool WayfindPivotEntity::UpdateState() {
  PivotNode* pivot = CastToPivotNode(static_cast<Entity*>(GetUserData()));
  if (pivot) m_position = WayfindSkel::ToMiddlewarePoint(pivot->GetWorldPos());
  m_speed = 0.0f;
  Nav::AnglesToDirection(m_angles, m_front);
  return true;
}

// ---------------------------------------------------------------- base entity

WayfindBaseEntity::WayfindBaseEntity(const char* name, void* node)
    : CEntity(name, node),
      m_width(MakeAttribute<Nav::CEntityWidth>(this, &Nav::g_CEntityWidthRecord)),
      m_length(MakeAttribute<Nav::CEntityLength>(this, &Nav::g_CEntityLengthRecord)),
      m_visibilityInfo(nullptr),
      m_distanceInfo(nullptr),
      m_nearestVisibleInfo(nullptr),
      m_flags(0) {
  m_speed = 0.0f;
  m_front = Nav::CVector(0.0f, 0.0f, 1.0f);
  // Needs the user data, which the CEntity constructor has already received. Linking this early
  // lets GetLinkedNode work before the entity enters the world.
  LinkNode();
}

WayfindBaseEntity::~WayfindBaseEntity() {
  CollisionNode* linked = GetLinkedNode();
  // The node's back reference is cleared only while it still names this entity, so an entity that
  // has since taken over the node keeps its link. The inner static_cast matters: the reference is
  // compared as a CEntity address.
  if (linked && linked->GetAIEntity() == reinterpret_cast<AIEntity*>(static_cast<Nav::CEntity*>(this)))
    linked->ClearAIEntity();
  m_nodeLink.Set(nullptr);
}

Nav::CEntity* WayfindBaseEntity::Create(const char* name, void* node) { return new WayfindBaseEntity(name, node); }

const Nav::CEntityClass* WayfindBaseEntity::GetClass() const { return &Nav::g_WayfindBaseEntityRecord; }

CollisionNode* WayfindBaseEntity::GetLinkedNode() const { return CastToCollisionNode(m_nodeLink.Get()); }

// The class test has to come before the static_cast, since a pivot entity is a CEntity but not a
// WayfindBaseEntity.
CollisionNode* WayfindBodyOf(Nav::CEntity* entity) {
  if (!IsOfClass(entity, &Nav::g_WayfindBaseEntityRecord)) return nullptr;
  return static_cast<WayfindBaseEntity*>(entity)->GetLinkedNode();
}

void WayfindBaseEntity::LinkNode() {
  Entity* node = GetEngineNode();
  if (CollisionNode* collision = CastToCollisionNode(node)) {
    m_nodeLink.Set(collision);
  } else if (WayfindNPCNode* brain = CastToWayfindNPCNode(node)) {
    // A brain node may have no physics volume. The link is then empty and UpdateState keeps the
    // last pose.
    m_nodeLink.Set(brain->GetPhysicsVolumeNode());
  } else {
    m_nodeLink.Set(nullptr);
  }
}

float WayfindBaseEntity::GetNodeFrameTime() { return GetFrameClock().currentDelta; }

// Speed is measured, not read from the node: the distance moved since the last update divided by
// the frame time. For example 0.5 units over a delta of 0.1 gives 5.
bool WayfindBaseEntity::UpdateState() {
  CollisionNode* node = GetLinkedNode();
  // A node whose physics volume was cleared keeps its last pose.
  if (!node) return true;
  const Vector position = node->GetWorldPos();
  m_position = WayfindSkel::ToMiddlewarePoint(position);
  const float frameTime = GetNodeFrameTime();
  float speed = 0.0f;
  // A delta of zero can't be divided by; the speed stays 0 and the entity counts as standing for
  // this update.
  if (frameTime > 0.0f) {
    const Vector moved(position.x - m_previousPosition.x, position.y - m_previousPosition.y,
                       position.z - m_previousPosition.z);
    speed = moved.Length() / frameTime;
  }
  // Stored before the standing test returns, so the next difference spans exactly one update, even
  // after a frame without movement.
  m_previousPosition = position;
  // The footprint is the extent of an axis-aligned box: width runs along world x and length along
  // world z, whichever way the body faces. A box from x = -1 to x = 1 gives a width of 2.
  const AABB& bounds = node->GetWorldBounds();
  if (m_width) m_width->SetNonNegative(bounds.max.x - bounds.min.x);
  if (m_length) m_length->SetNonNegative(bounds.max.z - bounds.min.z);
  // A standing entity keeps its last front and angles, so turning on the spot does not reach the
  // middleware until the body moves.
  if (speed < kStandingSpeed) {
    m_speed = 0.0f;
    return true;
  }
  m_speed = speed;
  // The heading is the node's own +z axis turned into world space, not the direction of travel, so
  // a body moving backwards still faces forwards. The angles are derived from m_front and must
  // follow it.
  m_front = WayfindSkel::ToMiddlewarePoint(node->GetWorldOrient().Rotate(Vector(0.0f, 0.0f, 1.0f)));
  Nav::DirectionToAngles(m_front, m_angles);
  return true;
}

void WayfindBaseEntity::OnAddedToWorld() {
  CEntity::OnAddedToWorld();
  // For a collision node the link equals the engine node and is kept. For a brain node the link is
  // its volume, so the two differ and the link is resolved again, which picks up a volume set
  // after construction.
  if (m_nodeLink.Get() != GetEngineNode()) {
    CollisionNode* old = GetLinkedNode();
    if (old && old->GetAIEntity() == reinterpret_cast<AIEntity*>(static_cast<Nav::CEntity*>(this)))
      old->ClearAIEntity();
    LinkNode();
  }
  if (CollisionNode* node = GetLinkedNode()) {
    // The bounds are read right after this, so a pending transform is carried out first; otherwise
    // the footprint could come from the pose before it.
    if (node->GetNodeFlags() & Node::NODEFLAG_TRANSFORM_PENDING) node->UpdateWorldTransform();
    const AABB& bounds = node->GetWorldBounds();
    if (m_width) m_width->SetNonNegative(bounds.max.x - bounds.min.x);
    if (m_length) m_length->SetNonNegative(bounds.max.z - bounds.min.z);
  }
  // Looked up on each entry into the world. An info that is missing stays null, and the matching
  // query then answers false, -1 or null.
  m_visibilityInfo = FindInfoOf<Nav::CEntityInfo>(this, &Nav::g_CVisibilityEntityInfoRecord);
  m_distanceInfo = FindInfoOf<Nav::CEntityInfo>(this, &Nav::g_CDistanceEntityInfoRecord);
  m_nearestVisibleInfo = FindInfoOf<Nav::CEntityInfo>(this, &Nav::g_CNearestVisibleEntityEntityInfoRecord);
  m_flags |= FLAG_IN_WORLD;
}

void WayfindBaseEntity::OnRemovedFromWorld() {
  CEntity::OnRemovedFromWorld();
  // Clears just the flag; the cached infos stay until the next OnAddedToWorld looks them up again.
  m_flags &= ~FLAG_IN_WORLD;
}

bool WayfindBaseEntity::IsVisible(Nav::CEntity* other) const {
  return AskTwoEntityTruth(m_visibilityInfo, const_cast<WayfindBaseEntity*>(this), other);
}

// An answer below kQueryLevel gives -1 whatever the query may have written into value. Test for a
// negative result before comparing distances, or "unknown" will look nearest.
float WayfindBaseEntity::GetDistance(Nav::CEntity* other) const {
  if (!m_distanceInfo || !other) return -1.0f;
  float value = -1.0f;
  auto* info = static_cast<Nav::CTwoEntityInfo<float>*>(m_distanceInfo);
  if (info->QueryValue(const_cast<WayfindBaseEntity*>(this), other, value, kQueryLevel, kCompleteMode) < kQueryLevel)
    return -1.0f;
  return value;
}

Entity* WayfindBaseEntity::GetNearestVisibleEntityNode() const {
  return AskNearestNode(m_nearestVisibleInfo, const_cast<WayfindBaseEntity*>(this));
}

// ---------------------------------------------------------------- NPC entity

WayfindNPCEntity::WayfindNPCEntity(const char* name, void* node)
    : WayfindBaseEntity(name, node),
      m_maxSpeed(MakeAttribute<Nav::CEntityMaxSpeed>(this, &Nav::g_CEntityMaxSpeedRecord)),
      m_eyePosition(MakeAttribute<Nav::CEntityEyePosition>(this, &Nav::g_CEntityEyePositionRecord)),
      m_headDirection(MakeAttribute<Nav::CEntityHeadDirection>(this, &Nav::g_CEntityHeadDirectionRecord)),
      m_visualAcuteness(MakeAttribute<Nav::CEntityVisualAcuteness>(this, &Nav::g_CEntityVisualAcutenessRecord)),
      m_teamSide(MakeAttribute<Nav::CEntityTeamSide>(this, &Nav::g_CEntityTeamSideRecord)),
      m_sightInfo(nullptr),
      m_hostilityInfo(nullptr),
      m_nearestInfo(nullptr),
      m_nearestVisibleEnemyInfo(nullptr),
      m_nearestSeenInfo(nullptr),
      m_nearestSeenEnemyInfo(nullptr),
      m_nearestReachableVertexInfo(nullptr),
      m_pathFinder(nullptr),
      m_gotoModifier(nullptr),
      m_dangerousEntities(AIWorldNode::kMemoryCategory, ALLOCATOR_DEFAULT),
      m_dangerousEntitiesChanged(0) {}

// The node has to be told before the reference is dropped, as GetBrainNode reads that reference.
// After ClearBrainNode there is no node left to tell. The base destructor runs next and releases
// the body.
WayfindNPCEntity::~WayfindNPCEntity() {
  if (WayfindNPCNode* node = GetBrainNode()) node->SetAIEntity(nullptr);
  m_brainNode.Set(nullptr);
  m_dangerousEntities.Clear();
}

WayfindNPCNode* WayfindNPCEntity::GetBrainNode() const { return CastToWayfindNPCNode(m_brainNode.Get()); }

Nav::CEntity* WayfindNPCEntity::Create(const char* name, void* node) { return new WayfindNPCEntity(name, node); }

const Nav::CEntityClass* WayfindNPCEntity::GetClass() const { return &Nav::g_WayfindNPCEntityRecord; }

int32_t WayfindNPCEntity::TeamSideOfFaction(int32_t faction) {
  if (faction == ALLYFACTION) return 0;
  if (faction == ENEMYFACTION) return 1;
  return -1;
}

// The order matters: the base links the body, then come the brain node, the infos, the path finder
// and its modifier, and last the filter and tuning, which write through all of these.
void WayfindNPCEntity::OnAddedToWorld() {
  WayfindBaseEntity::OnAddedToWorld();
  WayfindNPCNode* brainNode = CastToWayfindNPCNode(GetEngineNode());
  m_brainNode.Set(brainNode);
  if (brainNode) brainNode->SetAIEntity(this);
  m_sightInfo = FindInfoOf<Nav::CEntityInfo>(this, &Nav::g_CSightEntityInfoRecord);
  m_hostilityInfo = FindInfoOf<Nav::CEntityInfo>(this, &Nav::g_CHostilityEntityInfoRecord);
  m_nearestInfo = FindInfoOf<Nav::CEntityInfo>(this, &Nav::g_CNearestEntityEntityInfoRecord);
  m_nearestVisibleEnemyInfo = FindInfoOf<Nav::CEntityInfo>(this, &Nav::g_CNearestVisibleEnemyEntityInfoRecord);
  m_nearestSeenInfo = FindInfoOf<Nav::CEntityInfo>(this, &Nav::g_CNearestSeenEntityEntityInfoRecord);
  m_nearestSeenEnemyInfo = FindInfoOf<Nav::CEntityInfo>(this, &Nav::g_CNearestSeenEnemyEntityInfoRecord);
  m_nearestReachableVertexInfo =
      FindInfoOf<Nav::CEntityInfo>(this, &Nav::g_CNearestReachableVertexEntityInfoRecord);
  // A missing brain and a brain without the service end the same way, with a null path finder.
  Nav::CBrain* brain = GetBrain();
  Nav::CBrainService* service = brain ? brain->GetService(&Nav::g_CHierarchicalPathFinderRecord) : nullptr;
  m_pathFinder = static_cast<Nav::CHierarchicalPathFinder*>(service);
  if (!m_pathFinder) {
    m_gotoModifier = nullptr;
    FormLogLine(
        "No pathfinder service exists on the ai entity for AIBrainNode with session id %d, this ai entity has "
        "been disabled",
        brainNode ? brainNode->GetSessionID() : -1);
    // An NPC that can't find paths takes itself out of the world again. The return must stay,
    // because the steps below dereference m_pathFinder.
    if (GetWorld()) Wayfind::RemoveEntityFromWorld(GetWorld(), this);
    return;
  }
  // The active goto modifier is cached at this point; the filter, the tuning and the avoidance
  // queries all use this pointer and don't ask again.
  m_gotoModifier = m_pathFinder->GetModifiers().gotoFamily.GetActive();
  InstallAvoidanceFilter();
  CopyNodeTuning();
}

// At most one branch applies. A goto modifier of another class is left without this filter.
void WayfindNPCEntity::InstallAvoidanceFilter() {
  if (Nav::CGoto_GapDynamicAvoidance_v2* gap = AsGapGoto(m_gotoModifier)) gap->avoidanceFilter = AcceptsAsObstacle;
  if (Nav::CGoto_RepulsorDynamicAvoidance* repulsor = AsRepulsorGoto(m_gotoModifier))
    repulsor->avoidanceFilter = AcceptsAsObstacle;
}

bool WayfindNPCEntity::UpdateState() {
  WayfindBaseEntity::UpdateState();
  CopyNodeTuning();
  return true;
}

// Each attribute is checked on its own, so a missing one skips just its value. Without a path
// finder the copying ends after the attributes.
void WayfindNPCEntity::CopyNodeTuning() {
  const WayfindNPCNode* node = GetBrainNode();
  if (!node) return;
  if (m_maxSpeed) m_maxSpeed->SetNonNegative(node->m_maxSpeed);
  if (m_eyePosition) m_eyePosition->SetValue(WayfindSkel::ToMiddlewarePoint(node->m_eyePos));
  if (m_headDirection) m_headDirection->SetValue(WayfindSkel::ToMiddlewarePoint(node->m_headDir));
  // One attribute carries both parts of the view: the half angle in degrees and the range.
  if (m_visualAcuteness) {
    m_visualAcuteness->SetAngle(node->m_maxVisibilityHalfAngleDeg);
    m_visualAcuteness->SetNonNegative(node->m_maxVisibilityDistance);
  }
  if (m_teamSide) m_teamSide->SetValue(TeamSideOfFaction(node->m_agentFaction));
  if (!m_pathFinder) return;
  m_pathFinder->SetGoalDistances(node->m_endGoalMinDist, node->m_endGoalMaxDist);
  // Asked for afresh on every copy, unlike the goto modifier. The exact class test guards the
  // cast; with another detector active, m_subGoalMinDist is not passed on.
  Nav::IDetectPathNodeReached* reached = m_pathFinder->GetModifiers().detectPathNodeReached.GetActive();
  if (reached && reached->GetClass() == &Nav::g_CDetectPathNodeReached_Distance2D5Record)
    static_cast<Nav::CDetectPathNodeReached_Distance2D5*>(reached)->SetMaxDist(node->m_subGoalMinDist);
  m_pathFinder->SetFlatSearchRadius(node->m_pathSearchRadius);
  Nav::CGoto_GapDynamicAvoidance_v2* gap = AsGapGoto(m_gotoModifier);
  // The node's avoidance type and the modifier's real class must agree before anything is written.
  // If they differ, the modifier keeps the values it has.
  if (node->m_dynamicAvoidanceType == 0 && gap) {
    gap->entityDistMax = node->m_bipedLookAheadDistance;
    gap->diagramMaxLength = node->m_bipedLookAheadDistance;
    // The node stores the full width and the modifier wants half: 4.0 becomes 2.0.
    gap->SetDiagramHalfWidth(node->m_bipedLookAheadWidth * 0.5f);
    gap->extraGap = node->m_bipedPassingDistance;
    gap->maxAngularSpeed = node->m_bipedMaxDegreeRotationPerSec;
    gap->diagramRefreshPeriod = node->m_bipedUpdateFrequencyInSeconds;
  }
  Nav::CGoto_RepulsorDynamicAvoidance* repulsor = AsRepulsorGoto(m_gotoModifier);
  if (node->m_dynamicAvoidanceType == 1 && repulsor) {
    repulsor->detectionRadius = node->m_vehicleMaxEntityDistance;
    repulsor->dynDelayTime = node->m_vehicleMinAvoidanceTime;
    repulsor->dynRatioAttrRep = node->m_vehicleAggression;
    repulsor->timeMinTrigger = node->m_vehicleTooLateCutoffTime;
    repulsor->timeMaxTrigger = node->m_vehicleTooSoonCutoffTime;
  }
}

bool WayfindNPCEntity::CanSee(Nav::CEntity* other) const {
  return AskTwoEntityTruth(m_sightInfo, const_cast<WayfindNPCEntity*>(this), other);
}

bool WayfindNPCEntity::GetHostility(Nav::CEntity* other) const {
  return AskTwoEntityTruth(m_hostilityInfo, const_cast<WayfindNPCEntity*>(this), other);
}

Entity* WayfindNPCEntity::GetNearestEntityNode() const {
  return AskNearestNode(m_nearestInfo, const_cast<WayfindNPCEntity*>(this));
}

// The answer -1 covers a missing info, a result below kQueryLevel and no vertex found.
int32_t WayfindNPCEntity::GetNearestReachableVertex() const {
  if (!m_nearestReachableVertexInfo) return -1;
  const Nav::CVertex* vertex = nullptr;
  auto* info = static_cast<Nav::COneEntityInfo<const Nav::CVertex*>*>(m_nearestReachableVertexInfo);
  if (info->QueryValue(const_cast<WayfindNPCEntity*>(this), vertex, kQueryLevel, kBudgetedMode) < kQueryLevel ||
      !vertex)
    return -1;
  return static_cast<int32_t>(vertex->GetId());
}

bool WayfindNPCEntity::IsAvoiding() const {
  if (const Nav::CGoto_GapDynamicAvoidance_v2* gap = AsGapGoto(m_gotoModifier)) return gap->IsAvoiding();
  if (const Nav::CGoto_RepulsorDynamicAvoidance* repulsor = AsRepulsorGoto(m_gotoModifier)) return repulsor->avoiding;
  return false;
}

// The two branches return different kinds of vector. The gap case gives the offset from the entity
// to the sub-target, not normalised: from (1, 0, 2) to (4, 0, 6) it is (3, 0, 4), of length 5. The
// repulsor case passes on the modifier's own direction. Normalise before using the result as a
// pure direction.
Vector WayfindNPCEntity::GetAvoidanceDirection() const {
  if (const Nav::CGoto_GapDynamicAvoidance_v2* gap = AsGapGoto(m_gotoModifier)) {
    const Vector target = WayfindSkel::ToEnginePoint(gap->GetSubTarget());
    const Vector own = WayfindSkel::ToEnginePoint(m_position);
    return Vector(target.x - own.x, target.y - own.y, target.z - own.z);
  }
  if (const Nav::CGoto_RepulsorDynamicAvoidance* repulsor = AsRepulsorGoto(m_gotoModifier))
    return WayfindSkel::ToEnginePoint(repulsor->avoidDirection);
  return Vector();
}

void WayfindNPCEntity::GetCurrentPath(vec<Vector>& points) const {
  if (!m_pathFinder) return;
  const Nav::CHpfPathNode* nodes = m_pathFinder->GetPathNodes();
  const uint32_t count = m_pathFinder->GetPathNodeCount();
  // A null node array ends the loop at once, whatever the count says, so points is left as it was.
  for (uint32_t i = 0; nodes && i < count; ++i) {
    const Nav::CVector point(nodes[i].position[0], nodes[i].position[1], nodes[i].position[2]);
    points.PushBack(WayfindSkel::ToEnginePoint(point));
  }
}
