/*
 * Supplies modifiers that take an entity along a computed path: whether a path node is reached,
 * whether the node after it may be headed for instead, which point to walk to, and which graph
 * nodes stand for the two ends of a path. They get the entity, the path nodes, move costs and
 * straight-move tests through their path finder. The queue and shortcut modifiers may return a
 * point other than the path target, and then drop the result attached to the moved point. The
 * candidate and shortcut modifiers also keep state between calls, timed by the world date, which
 * Reset starts over.
 */
#include "kernel/ai/wayfind/hierarchical/pathnodemodifiers.h"

#include <cfloat>
#include <cmath>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/hierarchical/hpfmodifierkit.h"
#include "kernel/ai/wayfind/hierarchical/multimeshpointinfo.h"
#include "kernel/ai/wayfind/hierarchical/planetests.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "kernel/ai/wayfind/perception/entityinfomanager.h"

namespace Nav {

namespace {

CVector PathNodePosition(const CHpfPathNode& node) {
  return CVector(node.position[0], node.position[1], node.position[2]);
}

float QueueDot(const CVector& a, const CVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

CVector QueueOffset(const CVector& point, const CVector& direction, float scale) {
  return CVector(point.x + direction.x * scale, point.y + direction.y * scale, point.z + direction.z * scale);
}

}  // namespace

// ---- path node reached

CDetectPathNodeReached_Distance2D5::CDetectPathNodeReached_Distance2D5(CHierarchicalPathFinder* pathFinder,
                                                                       const char* name)
    : IDetectPathNodeReached(pathFinder, name),
      m_maxDist(0.5f * GetOneMeter()),
      m_maxDeltaHeight(0.85f * GetOneMeter()) {}

IDetectPathNodeReached* CDetectPathNodeReached_Distance2D5::Create(CHierarchicalPathFinder* pathFinder,
                                                                   const char* name) {
  return new CDetectPathNodeReached_Distance2D5(pathFinder, name);
}

const CDetectPathNodeReachedClass* CDetectPathNodeReached_Distance2D5::GetClass() const {
  return &g_CDetectPathNodeReached_Distance2D5Record;
}

bool CDetectPathNodeReached_Distance2D5::Init(const CData* node) {
  m_maxDist = 0.5f * GetOneMeter();
  // The default depends on the entity, which the constructor does not ask for: its half height,
  // with 0.85 m as the fallback. It is set ahead of the base Init so that a MaxDeltaHeight stored
  // by ReadParam is not overwritten.
  m_maxDeltaHeight = HpfHalfMeasure(HpfEntity(GetPathFinder()), &g_CEntityHeightRecord, 0.85f * GetOneMeter());
  return CHpfModifier::Init(node);
}

bool CDetectPathNodeReached_Distance2D5::ReadParam(const CData* node) {
  if (KeysEqual(node->GetKey(), "MaxDist")) return ReadHpfLength(node, true, &m_maxDist);
  if (KeysEqual(node->GetKey(), "MaxDeltaHeight")) return ReadHpfLength(node, true, &m_maxDeltaHeight);
  return CHpfModifier::ReadParam(node);
}

bool CDetectPathNodeReached_Distance2D5::IsPathNodeReached(const CPointWrapper& position, const CHpfPathNode& node) {
  const CVector& a = position.GetPoint();
  const CVector b = PathNodePosition(node);
  return HpfFlatSquaredDistance(a, b) < m_maxDist * m_maxDist && std::fabs(a.y - b.y) < m_maxDeltaHeight;
}

CDetectPathNodeReached_Distance3D::CDetectPathNodeReached_Distance3D(CHierarchicalPathFinder* pathFinder,
                                                                     const char* name)
    : IDetectPathNodeReached(pathFinder, name), m_maxDist(0.5f * GetOneMeter()) {}

IDetectPathNodeReached* CDetectPathNodeReached_Distance3D::Create(CHierarchicalPathFinder* pathFinder,
                                                                  const char* name) {
  return new CDetectPathNodeReached_Distance3D(pathFinder, name);
}

const CDetectPathNodeReachedClass* CDetectPathNodeReached_Distance3D::GetClass() const {
  return &g_CDetectPathNodeReached_Distance3DRecord;
}

bool CDetectPathNodeReached_Distance3D::Init(const CData* node) {
  m_maxDist = 0.5f * GetOneMeter();
  return CHpfModifier::Init(node);
}

bool CDetectPathNodeReached_Distance3D::ReadParam(const CData* node) {
  if (KeysEqual(node->GetKey(), "MaxDist")) return ReadHpfLength(node, true, &m_maxDist);
  return CHpfModifier::ReadParam(node);
}

bool CDetectPathNodeReached_Distance3D::IsPathNodeReached(const CPointWrapper& position, const CHpfPathNode& node) {
  // One sphere covers height as well: a node 0.4 across and 0.4 up gives 0.32, which is not below
  // 0.25 for a limit of 0.5, so it is not reached.
  return PointSquaredDistance(position.GetPoint(), PathNodePosition(node)) < m_maxDist * m_maxDist;
}

// ---- candidates

CSelectPathNodeCandidate_NextPathNode::CSelectPathNodeCandidate_NextPathNode(CHierarchicalPathFinder* pathFinder,
                                                                             const char* name)
    : ISelectPathNodeCandidate(pathFinder, name),
      m_maxDistPathNode(50.0f * GetOneMeter()),
      m_maxCandidatePerFrame(2),
      m_countedDate(FLT_MAX),
      m_candidateCount(0) {}

ISelectPathNodeCandidate* CSelectPathNodeCandidate_NextPathNode::Create(CHierarchicalPathFinder* pathFinder,
                                                                        const char* name) {
  return new CSelectPathNodeCandidate_NextPathNode(pathFinder, name);
}

const CSelectPathNodeCandidateClass* CSelectPathNodeCandidate_NextPathNode::GetClass() const {
  return &g_CSelectPathNodeCandidate_NextPathNodeRecord;
}

bool CSelectPathNodeCandidate_NextPathNode::Init(const CData* node) {
  m_maxDistPathNode = 50.0f * GetOneMeter();
  m_maxCandidatePerFrame = 2;
  Reset();
  return CHpfModifier::Init(node);
}

bool CSelectPathNodeCandidate_NextPathNode::ReadParam(const CData* node) {
  if (KeysEqual(node->GetKey(), "MaxDistPathNode")) return ReadHpfLength(node, false, &m_maxDistPathNode);
  if (KeysEqual(node->GetKey(), "MaxCandidatePerFrame")) {
    if (!node->GetValue()) return false;
    m_maxCandidatePerFrame = ParseInteger(node->GetValue());
    return true;
  }
  return CHpfModifier::ReadParam(node);
}

void CSelectPathNodeCandidate_NextPathNode::Reset() {
  // No ordinary world date equals FLT_MAX, so the next GetNextCandidate sees a new date and starts
  // counting from zero.
  m_countedDate = FLT_MAX;
  m_candidateCount = 0;
}

CHpfPathNode* CSelectPathNodeCandidate_NextPathNode::GetNextCandidate(CHpfPathBuffer& path, CHpfPathNode* node) {
  const float date = HpfWorldDate();
  // The budget belongs to one world date. With the default of 2, two calls on the same date can
  // yield a candidate, the third gets null, and the count starts again once the date changes.
  if (date != m_countedDate) {
    m_countedDate = date;
    m_candidateCount = 0;
  }
  if (m_candidateCount >= m_maxCandidatePerFrame || !node) return nullptr;
  const CEntity* entity = HpfEntity(GetPathFinder());
  const CVector at = entity ? entity->GetPosition() : CVector();
  // The distance is taken from the entity to the given node, not to the candidate after it, so the
  // candidate itself may lie beyond the limit.
  if (PointSquaredDistance(PathNodePosition(*node), at) > m_maxDistPathNode * m_maxDistPathNode) return nullptr;
  // The call is charged before the bounds test below, so asking at the last node of the path also
  // uses up a part of the budget.
  ++m_candidateCount;
  // The node array ends at the buffer's node end.
  const uint8_t* nodes = path.GetBlock(CHpfPathBuffer::kNodeArray);
  // firstNode and nodeEnd are byte offsets into the node block, hence the byte pointers. The whole
  // following node must fit before nodeEnd, otherwise node was the last one and there is no
  // candidate.
  const uint8_t* after = reinterpret_cast<const uint8_t*>(node + 1);
  if (!nodes || after < nodes + path.firstNode || after + sizeof(CHpfPathNode) > nodes + path.nodeEnd) return nullptr;
  return node + 1;
}

bool CSelectPathNodeCandidate_NextPathNode::IsCandidateCostAcceptable(const CPointWrapper& position,
                                                                      CHpfPathNode* node, CHpfPathNode* candidate) {
  if (!node || !candidate) return false;
  CHierarchicalPathFinder* pathFinder = GetPathFinder();
  const CPointWrapper b(PathNodePosition(*node));
  const CPointWrapper c(PathNodePosition(*candidate));
  float ab = 0.0f, bc = 0.0f, ac = 0.0f;
  // A cost that cannot be computed for any of the three legs refuses the candidate.
  if (!HpfMoveCost(pathFinder, position, b, &ab) || !HpfMoveCost(pathFinder, b, c, &bc) ||
      !HpfMoveCost(pathFinder, position, c, &ac))
    return false;
  // Skipping the node must not cost more than passing through it. Legs of 3 and 4 against a direct
  // 5 are accepted (7 >= 5), while 5 and 4 against a direct 10 are refused, as when the straight
  // way crosses costly ground. Equal costs are accepted.
  return ab + bc >= ac;
}

bool CSelectPathNodeCandidate_NextPathNode::IsCandidateReachable(const CPointWrapper& position, CHpfPathNode* node,
                                                                 CHpfPathNode* candidate) {
  (void)node;
  CHierarchicalPathFinder* pathFinder = GetPathFinder();
  // Without an active can-go modifier nothing counts as reachable, and the entity stays with the
  // node it has.
  ICanGo* canGo = pathFinder ? pathFinder->GetModifiers().canGo.GetActive() : nullptr;
  return candidate && canGo && canGo->CanGo(position, CPointWrapper(PathNodePosition(*candidate)), HpfEntity(pathFinder));
}

// ---- trivial target

IComputeTargetPoint* CComputeTargetPoint_Trivial::Create(CHierarchicalPathFinder* pathFinder, const char* name) {
  return new CComputeTargetPoint_Trivial(pathFinder, name);
}

const CComputeTargetPointClass* CComputeTargetPoint_Trivial::GetClass() const {
  return &g_CComputeTargetPoint_TrivialRecord;
}

bool CComputeTargetPoint_Trivial::ComputeTargetPoint(const CPointWrapper& pathTarget, CPointWrapper& target) {
  target = pathTarget;
  return true;
}

// ---- queue

CComputeTargetPoint_Queue::CComputeTargetPoint_Queue(CHierarchicalPathFinder* pathFinder, const char* name)
    : IComputeTargetPoint(pathFinder, name),
      m_filter(nullptr),
      m_maxDist(10.0f * GetOneMeter()),
      m_maxDeltaHeightRatio(1.0f),
      m_maxEntityDist(2.5f * GetOneMeter()),
      m_extraGap(0.25f * GetOneMeter()),
      m_entityInfoManager(nullptr),
      m_ownEntity(nullptr) {}

IComputeTargetPoint* CComputeTargetPoint_Queue::Create(CHierarchicalPathFinder* pathFinder, const char* name) {
  return new CComputeTargetPoint_Queue(pathFinder, name);
}

const CComputeTargetPointClass* CComputeTargetPoint_Queue::GetClass() const {
  return &g_CComputeTargetPoint_QueueRecord;
}

bool CComputeTargetPoint_Queue::Init(const CData* node) {
  const float oneMeter = GetOneMeter();
  m_maxDist = 10.0f * oneMeter;
  m_extraGap = 0.25f * oneMeter;
  m_maxDeltaHeightRatio = 1.0f;
  m_maxEntityDist = 2.5f * oneMeter;
  // The manager is looked up once here and kept. When the world has no such service, FindBlocker
  // walks the world's whole entity list instead.
  CWorld* world = GetCurrentWorld();
  m_entityInfoManager =
      world ? static_cast<CEntityInfoManager*>(world->GetService(&g_CEntityInfoManagerRecord)) : nullptr;
  return CHpfModifier::Init(node);
}

bool CComputeTargetPoint_Queue::ReadParam(const CData* node) {
  const char* key = node->GetKey();
  if (KeysEqual(key, "MaxDist")) return ReadHpfLength(node, false, &m_maxDist);
  if (KeysEqual(key, "ExtraGap")) return ReadHpfLength(node, false, &m_extraGap);
  if (KeysEqual(key, "MaxDeltaHeightRatio")) return ReadHpfNumber(node, false, &m_maxDeltaHeightRatio);
  if (KeysEqual(key, "MaxEntityDist")) return ReadHpfLength(node, false, &m_maxEntityDist);
  return CHpfModifier::ReadParam(node);
}

// Queueing applies only on the last stretch: the path target must be the refined goal itself, and
// the entity must be within m_maxDist of it. Intermediate path targets are passed on unchanged.
bool CComputeTargetPoint_Queue::IsOutsideQueueRange(const CPointWrapper& pathTarget) {
  CHierarchicalPathFinder* pathFinder = GetPathFinder();
  const CVector& goal = pathFinder->GetRefinedGoal().GetPoint();
  if (VectorsDiffer(pathTarget.GetPoint(), goal)) return true;
  const CEntity* entity = HpfEntity(pathFinder);
  const CVector at = entity ? entity->GetPosition() : CVector();
  return PointSquaredDistance(goal, at) > m_maxDist * m_maxDist;
}

// Starts from the path target and pulls it back towards the entity until FindBlocker finds nobody
// standing on it. The result is always true; out of range, without an entity or when already at
// the target, the path target is returned as it came. m_ownEntity, m_origin and m_verticalAxis are
// set here for FindBlocker and BlocksTarget, which must not be called before that.
bool CComputeTargetPoint_Queue::ComputeTargetPoint(const CPointWrapper& pathTarget, CPointWrapper& target) {
  target = pathTarget;
  if (IsOutsideQueueRange(pathTarget)) return true;
  m_ownEntity = HpfEntity(GetPathFinder());
  if (!m_ownEntity) return true;
  m_origin = m_ownEntity->GetPosition();
  CVector v;
  PointSubtract(pathTarget.GetPoint(), m_origin, v);
  const float length = std::sqrt(PointSquaredLength(v));
  // The direction below divides by this length, and an entity already at the target has nowhere to
  // back off to.
  if (length == 0.0f) return true;
  const CVector dir = PointDividedByScalar(v, length);
  // Perpendicular to dir within the vertical plane of travel, so that heights are compared
  // relative to the slope. Level travel gives (0, 1, 0); for dir (0.6, 0.8, 0) it is (-0.48, 0.36,
  // 0), whose dot product with dir is 0.
  m_verticalAxis = CVector(-dir.x * dir.y, dir.x * dir.x + dir.z * dir.z, -dir.y * dir.z);
  CVector point = pathTarget.GetPoint();
  CVector offset;
  PointSubtract(point, m_origin, offset);
  float along = QueueDot(dir, offset);
  CWorld* world = GetCurrentWorld();
  CVarList<CEntity*>* entities = world ? world->GetEntityList() : nullptr;
  // Each pass ignores the blocker of the pass before and backs the point
  // off by at least one step; the world's entity count bounds the passes.
  int32_t passes = entities ? static_cast<int32_t>(entities->GetCount()) : 0;
  CEntity* ignored = nullptr;
  while (passes > 0) {
    CVector moved = point;
    CEntity* blocker = FindBlocker(moved, ignored);
    if (!blocker) break;
    PointSubtract(moved, m_origin, offset);
    float movedAlong = QueueDot(dir, offset);
    // The blocker moved the point back by less than one step, or even forward, so a full step is
    // forced to guarantee progress. When a step would lead to or behind the entity, the point
    // becomes the entity's own position, which means waiting in place.
    if (movedAlong > along - kBackOffStep) {
      if (movedAlong < 0.0f || along <= kBackOffStep) {
        moved = m_origin;
        movedAlong = 0.0f;
      } else {
        moved = QueueOffset(point, dir, -kBackOffStep);
        movedAlong = along - kBackOffStep;
      }
    }
    ForgetPointInfos(target);
    point = moved;
    if (PointsEqual(point, m_origin)) break;
    if (--passes < 1) break;
    along = movedAlong;
    ignored = blocker;
  }
  // The wrapper is touched only if the point really moved; an unblocked path target keeps what is
  // attached to it.
  if (VectorsDiffer(point, target.GetPoint())) {
    target.SetPoint(point);
    target.SetAttachResult(false);
  }
  return true;
}

// Returns the first entity found to block the target, in query or list order and not by nearness,
// with target already moved clear of it. On null the target is unchanged. Since only one blocker
// is treated per call, ComputeTargetPoint calls again with the moved point.
CEntity* CComputeTargetPoint_Queue::FindBlocker(CVector& target, CEntity* ignored) {
  CVector offset;
  PointSubtract(target, m_origin, offset);
  const float distance = std::sqrt(PointSquaredLength(offset));
  if (distance == 0.0f) return nullptr;
  const CVector unit = PointDividedByScalar(offset, distance);
  const float oneMeter = GetOneMeter();
  const float halfWidth = HpfHalfMeasure(m_ownEntity, &g_CEntityWidthRecord, 0.5f * oneMeter);
  const float halfHeight = HpfHalfMeasure(m_ownEntity, &g_CEntityHeightRecord, oneMeter);
  // The query covers entities around m_origin, within m_maxEntityDist of the walking entity and
  // not of the target. The fallback over the world's list has no such limit.
  if (m_entityInfoManager) {
    for (CEntity* other = m_entityInfoManager->BeginEntityQuery(m_origin, m_maxEntityDist); other;
         other = m_entityInfoManager->NextEntityInQuery())
      if (BlocksTarget(other, ignored, target, unit, distance, halfWidth, halfHeight)) return other;
    return nullptr;
  }
  CWorld* world = GetCurrentWorld();
  CVarList<CEntity*>* entities = world ? world->GetEntityList() : nullptr;
  if (!entities) return nullptr;
  for (CVarList<CEntity*>::CIterator it = entities->Begin(); !it.IsEnd(); ++it)
    if (BlocksTarget(*it, ignored, target, unit, distance, halfWidth, halfHeight)) return *it;
  return nullptr;
}

// Tests whether target lies in the space taken by other, widened by the walker's half width and
// the extra gap, and if so moves target out of it. Target is written only when the answer is true.
bool CComputeTargetPoint_Queue::BlocksTarget(CEntity* other, CEntity* ignored, CVector& target, const CVector& unit,
                                             float distance, float halfWidth, float halfHeight) {
  if (!other || other == m_ownEntity || other == ignored) return false;
  const float oneMeter = GetOneMeter();
  const float otherHalfHeight = HpfHalfMeasure(other, &g_CEntityHeightRecord, oneMeter);
  CVector offset;
  PointSubtract(other->GetPosition(), m_origin, offset);
  // Someone on another floor does not block. With both half heights 0.9 and a ratio of 1, an
  // offset of more than 1.8 along the axis rules the entity out; a larger ratio makes the queue
  // take in greater height differences.
  if (std::fabs(QueueDot(m_verticalAxis, offset)) > (halfHeight + otherHalfHeight) * m_maxDeltaHeightRatio)
    return false;
  // An installed filter can exempt an entity by answering false; with no filter everyone counts.
  if (m_filter && !m_filter(m_ownEntity, other)) return false;
  const CVector& at = other->GetPosition();
  const CVector centre(at.x, at.y + halfHeight - otherHalfHeight, at.z);
  const float otherHalfWidth = HpfHalfMeasure(other, &g_CEntityWidthRecord, 0.5f * oneMeter);
  // FLT_MAX is the fallback and serves as the mark for an entity without a length, which is then
  // treated as equally deep and wide.
  const float length = HpfMeasure(other, &g_CEntityLengthRecord, FLT_MAX);
  if (length == FLT_MAX) {
    // A disc: a square of side 2R around the centre, seen along the travel.
    const float reach = halfWidth + otherHalfWidth + m_extraGap;
    const CVector q(target.x - centre.x, target.y - centre.y, target.z - centre.z);
    const float along = unit.x * q.x + unit.z * q.z;
    const float across = q.z * unit.x - q.x * unit.z;
    if (along < -reach || along >= reach || across < -reach || across >= reach) return false;
    // Moves the target to the near side of the square. With half widths of 0.3 each and a gap of
    // 0.25, reach is 0.85; a target 0.15 past the centre on level ground goes back by 1.0 and ends
    // 0.85 before it. The cap at distance keeps it from passing behind the entity.
    target = QueueOffset(target, unit, -std::fmin(distance, reach + along));
    return true;
  }
  // A rectangle along the other's facing.
  const CVector front = HpfFacing(other);
  const CVector side = PointNormalized(CVector(front.z, 0.0f, -front.x));
  // Half extents of the rectangle, front to back and side to side. A length of 4, a half width of
  // 0.9 for the other, 0.3 for the walker and a gap of 0.25 give a = 2.55 and b = 1.45.
  const float a = m_extraGap + halfWidth + 0.5f * length;
  const float b = otherHalfWidth + halfWidth + m_extraGap;
  const CVector q(target.x - at.x, target.y - at.y, target.z - at.z);
  if (std::fabs(QueueDot(front, q)) > a || std::fabs(QueueDot(side, q)) > b) return false;
  const CVector frontA = PointTimesScalar(front, a);
  const CVector sideB = PointTimesScalar(side, b);
  // The corners go round the rectangle in order, so each one and its successor span a side; the
  // index mask below joins the last corner to the first.
  const CVector corners[4] = {
      CVector(centre.x + frontA.x + sideB.x, centre.y + frontA.y + sideB.y, centre.z + frontA.z + sideB.z),
      CVector(centre.x + frontA.x - sideB.x, centre.y + frontA.y - sideB.y, centre.z + frontA.z - sideB.z),
      CVector(centre.x - frontA.x - sideB.x, centre.y - frontA.y - sideB.y, centre.z - frontA.z - sideB.z),
      CVector(centre.x - frontA.x + sideB.x, centre.y - frontA.y + sideB.y, centre.z - frontA.z + sideB.z)};
  for (int i = 0; i < 4; ++i) {
    CVector crossing;
    // The target is inside, so a walker coming from outside crosses a side on the way; that
    // crossing becomes the new target.
    if (IntersectSegments2D(m_origin, target, corners[i], corners[(i + 1) & 3], &crossing)) {
      target = crossing;
      return true;
    }
  }
  // No side lies between the two points, so the walker is already within the rectangle and is told
  // to stay where it is.
  target = m_origin;
  return true;
}

// ---- shortcut

CComputeTargetPoint_ShortCut::CComputeTargetPoint_ShortCut(CHierarchicalPathFinder* pathFinder, const char* name)
    : IComputeTargetPoint(pathFinder, name),
      m_samplingStep(1.5f * GetOneMeter()),
      m_maxDistSquared(0.25f * GetOneMeter() * GetOneMeter()),
      m_maxDeltaHeight(FLT_MAX),
      m_segmentStart(FLT_MAX, FLT_MAX, FLT_MAX),
      m_segmentEnd(FLT_MAX, FLT_MAX, FLT_MAX),
      m_sampledLength(0.0f),
      m_updatePeriod(0.5f),
      m_lastUpdateDate(-FLT_MAX) {}

IComputeTargetPoint* CComputeTargetPoint_ShortCut::Create(CHierarchicalPathFinder* pathFinder, const char* name) {
  return new CComputeTargetPoint_ShortCut(pathFinder, name);
}

const CComputeTargetPointClass* CComputeTargetPoint_ShortCut::GetClass() const {
  return &g_CComputeTargetPoint_ShortCutRecord;
}

bool CComputeTargetPoint_ShortCut::Init(const CData* node) {
  const float oneMeter = GetOneMeter();
  m_samplingStep = 1.5f * oneMeter;
  m_updatePeriod = 0.5f;
  m_maxDistSquared = 0.25f * oneMeter * oneMeter;
  m_maxDeltaHeight = FLT_MAX;
  Reset();
  return CHpfModifier::Init(node);
}

bool CComputeTargetPoint_ShortCut::ReadParam(const CData* node) {
  const char* key = node->GetKey();
  if (KeysEqual(key, "SamplingStep")) return ReadHpfLength(node, true, &m_samplingStep);
  if (KeysEqual(key, "UpdatePeriod")) return ReadHpfNumber(node, false, &m_updatePeriod);
  if (KeysEqual(key, "MaxDeltaHeight")) return ReadHpfLength(node, true, &m_maxDeltaHeight);
  if (KeysEqual(key, "MaxDist")) {
    // Only a positive value replaces the default, and it is stored squared to match the comparison
    // in CanShortCut: 0.8 becomes 0.64. Zero or a negative number is accepted but changes nothing.
    float maxDist = -1.0f;
    if (!ReadHpfLength(node, true, &maxDist)) return false;
    if (maxDist > 0.0f) m_maxDistSquared = maxDist * maxDist;
    return true;
  }
  return CHpfModifier::ReadParam(node);
}

// The last date of -FLT_MAX makes the next ComputeTargetPoint sample at once, and the FLT_MAX end
// points match no real segment, so an old shortcut target is not reused.
void CComputeTargetPoint_ShortCut::Reset() {
  m_segmentStart = CVector(FLT_MAX, FLT_MAX, FLT_MAX);
  m_segmentEnd = CVector(FLT_MAX, FLT_MAX, FLT_MAX);
  m_sampledLength = 0.0f;
  m_lastUpdateDate = -FLT_MAX;
}

// Slides a target along the segment from the current path node to the next one, one step per
// sampling, as far as the entity can go there directly. Between samplings the last accepted target
// is returned. False comes back only when there is no segment to slide along and the direct move
// to a displaced path target is refused.
bool CComputeTargetPoint_ShortCut::ComputeTargetPoint(const CPointWrapper& pathTarget, CPointWrapper& target) {
  CHierarchicalPathFinder* pathFinder = GetPathFinder();
  const CHpfPathNode* node = pathFinder->GetCurrentPathNode();
  const CHpfPathNode* next = pathFinder->GetNextPathNode();
  if (!node || !next) {
    // A path target that is not the node's own position is not vouched for by the path, so the
    // straight move to it is tested first.
    if (node && VectorsDiffer(pathTarget.GetPoint(), PathNodePosition(*node))) {
      const CEntity* entity = HpfEntity(pathFinder);
      if (!pathFinder->CanGo(CPointWrapper(entity ? entity->GetPosition() : CVector()), pathTarget)) return false;
    }
    target = pathTarget;
    return true;
  }
  // When the next node has a path object the corner is not cut, and the entity keeps to the path
  // target.
  if (next->pathObject) {
    target = pathTarget;
    return true;
  }
  const CVector start = PathNodePosition(*node);
  const CVector end = PathNodePosition(*next);
  const float date = HpfWorldDate();
  const float elapsed = date - m_lastUpdateDate;
  // Sampling waits for the path finder's leave after one period but is forced after two. With the
  // default of 0.5, an elapsed 0.6 samples only if the follow task may run, and 1.1 samples
  // regardless.
  const bool sample =
      elapsed > 2.0f * m_updatePeriod || (elapsed > m_updatePeriod && pathFinder->FollowTaskMayRun());
  if (!sample) {
    // The stored shortcut is valid only for the segment it was sampled on; on another one the
    // plain path target is used until the next sampling.
    target = !VectorsDiffer(m_segmentStart, start) && !VectorsDiffer(m_segmentEnd, end) ? m_shortCutTarget
                                                                                          : pathTarget;
    return true;
  }
  m_lastUpdateDate = date;
  // On a new segment nothing is sampled yet, and the path target stands in as the shortcut until a
  // sample is accepted.
  if (VectorsDiffer(m_segmentStart, start) || VectorsDiffer(m_segmentEnd, end)) {
    m_segmentStart = pathTarget.GetPoint();
    m_segmentEnd = end;
    m_sampledLength = 0.0f;
    m_shortCutTarget = pathTarget;
  }
  const float length = PointDistance(end, start);
  // Both nodes lie at the same place; there is nothing to sample, and the division by length below
  // must be avoided.
  if (length == 0.0f) {
    target = pathTarget;
    m_shortCutTarget = target;
    return true;
  }
  if (m_sampledLength <= length) {
    // The last step is cut at the segment's end. A length of 4 and a step of 1.5 give samples at
    // 1.5, 3 and 4, so t is 0.375, 0.75 and 1. A refused sample does not advance m_sampledLength,
    // so the same spot is tried again at the next sampling.
    const float sampled = std::fmin(m_sampledLength + m_samplingStep, length);
    const float t = sampled / length;
    const CVector q(start.x + (end.x - start.x) * t, start.y + (end.y - start.y) * t,
                    start.z + (end.z - start.z) * t);
    if (CanShortCut(pathTarget, q)) {
      m_shortCutTarget.SetPoint(q);
      m_shortCutTarget.SetAttachResult(false);
      m_sampledLength = sampled;
    }
  }
  target = m_shortCutTarget;
  return true;
}

bool CComputeTargetPoint_ShortCut::CanShortCut(const CPointWrapper& pathTarget, const CVector& sample) {
  CHierarchicalPathFinder* pathFinder = GetPathFinder();
  const CEntity* entity = HpfEntity(pathFinder);
  const CVector at = entity ? entity->GetPosition() : CVector();
  const CVector& current = m_shortCutTarget.GetPoint();
  // The entity has practically arrived at the current shortcut target, so the next sample is taken
  // without cost or can-go tests; otherwise it would halt there whenever they refuse. The height
  // limit has no effect while it is FLT_MAX, the default.
  if (HpfFlatSquaredDistance(at, current) <= m_maxDistSquared && std::fabs(current.y - at.y) <= m_maxDeltaHeight)
    return true;
  const CPointWrapper from(at);
  const CPointWrapper to(sample);
  float direct = 0.0f, toTarget = 0.0f, onward = 0.0f;
  if (!HpfMoveCost(pathFinder, from, to, &direct)) return false;
  // The direct way must not cost more than the way through the path target. If either leg of that
  // detour has no cost, the comparison is dropped and the can-go test alone decides.
  if (HpfMoveCost(pathFinder, from, pathTarget, &toTarget) && HpfMoveCost(pathFinder, pathTarget, to, &onward) &&
      direct > toTarget + onward)
    return false;
  return pathFinder->CanGo(from, to);
}

// ---- nodes of the positions

namespace {

// What the candidate filter of a node search knows.
struct CNearestReachableSearch {
  CFindNodesFromPositions_NearestReachable* modifier;
  CHierarchicalGraphManagerContext* context;
  CGraphHandle* graph;
  // True while the node for the start is searched, false for the destination; it selects which
  // edges NearestReachableCandidate checks.
  bool startMode;
};

// Refuses graph nodes that lead nowhere, then prices the move from the query point. A start node
// needs a way out and a destination node a way in. A candidate without an attached id, or whose id
// cannot be selected, skips the edge checks and is judged by its cost alone.
bool NearestReachableCandidate(const CPointWrapper& query, const CPointWrapper& candidate, float* cost, void* user) {
  auto* search = static_cast<CNearestReachableSearch*>(user);
  CHierarchicalPathFinder* pathFinder = search->modifier->GetPathFinder();
  CEntity* entity = HpfEntity(pathFinder);
  const auto* attached = static_cast<const CAttachedUID*>(candidate.GetPointInfo(&g_CAttachedUIDRecord));
  if (attached && search->context->SelectNodeById(search->graph, static_cast<uint32_t>(attached->GetUID()))) {
    if (search->startMode) {
      const int32_t successors = search->context->CountSuccessors(search->graph);
      if (successors == 0 || successors == -1) return false;
      CWorld* world = GetCurrentWorld();
      // With a path object manager present, having successors is not enough: at least one edge
      // must be usable for this entity, and the loop stops at the first that is.
      if (world && world->GetService(&g_CPathObjectManagerRecord)) {
        bool usable = false;
        for (int32_t k = 0; k < successors && !usable; ++k) {
          // The cursor moves to the successor's edge; the node stays
          // selected for the next one.
          search->context->SelectNodeById(search->graph, static_cast<uint32_t>(attached->GetUID()));
          usable = search->context->SelectSuccessor(search->graph, k) &&
                   search->context->IsEdgeUsableFor(search->graph, entity, false);
        }
        if (!usable) return false;
      }
    } else if (search->context->CountPredecessors(search->graph, entity) == 0) {
      return false;
    }
  }
  return HpfMoveCost(pathFinder, query, candidate, cost);
}

}  // namespace

IFindNodesFromPositions* CFindNodesFromPositions_NearestReachable::Create(CHierarchicalPathFinder* pathFinder,
                                                                          const char* name) {
  return new CFindNodesFromPositions_NearestReachable(pathFinder, name);
}

const CFindNodesFromPositionsClass* CFindNodesFromPositions_NearestReachable::GetClass() const {
  return &g_CFindNodesFromPositions_NearestReachableRecord;
}

// Fills in the graph nodes for both positions. A fromNode other than -1 on entry is kept and not
// searched. True does not mean that nodes were found, only that no search failed, so the caller
// must still check both for -1.
bool CFindNodesFromPositions_NearestReachable::FindNodes(const CPointWrapper& from, const CPointWrapper& to,
                                                         CHierarchicalGraph* graph, uint8_t* searchContext,
                                                         int32_t* fromNode, int32_t* toNode) {
  CHierarchicalPathFinder* pathFinder = GetPathFinder();
  auto* context = static_cast<CHierarchicalGraphManagerContext*>(graph);
  CGraphHandle* handle = pathFinder ? pathFinder->GetCurrentGraph() : nullptr;
  if (!context || !handle) return true;
  const int32_t maxTests = pathFinder->GetMaxTypeCheckedCandidates();
  CNearestReachableSearch search = {this, context, handle, true};
  if (*fromNode == -1) {
    if (context->SearchNodeCanGo(handle, from.GetPoint(), 1, fromNode, pathFinder, true, searchContext, false,
                                 maxTests, NearestReachableCandidate, &search) != 0)
      return false;
    // Without a start node no path can begin, so the destination search is spared and toNode stays
    // as it was.
    if (*fromNode == -1) return true;
  }
  // A destination that already carries a node id is taken at once, without a search and without
  // the check for predecessors.
  const auto* attached = static_cast<const CAttachedUID*>(to.GetPointInfo(&g_CAttachedUIDRecord));
  if (attached) {
    *toNode = attached->GetUID();
    return true;
  }
  // Both searches share this structure, so the mode must be switched before the second one;
  // otherwise destination nodes would be judged by their outgoing edges.
  search.startMode = false;
  return context->SearchNodeCanGo(handle, to.GetPoint(), 1, toNode, pathFinder, false, searchContext, false,
                                  maxTests, NearestReachableCandidate, &search) == 0;
}

}  // namespace Nav
