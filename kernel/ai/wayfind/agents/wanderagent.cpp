/*
 * Each Think asks the path finder for the next move towards the destination, copies it into the
 * agent's action, and draws a new vertex on arrival or when the path status is 2. Init fetches the
 * path finder first, because drawing and thinking use it without testing for null. The destination
 * point and its vertex change together in SetDestinationVertex, so they stay in step. Reset leaves
 * no vertex, which IsValid takes as the sign to draw one.
 */
#include "kernel/ai/wayfind/agents/wanderagent.h"

#include "kernel/ai/wayfind/agents/agentconventions.h"
#include "kernel/ai/wayfind/agents/gotoagent.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/entities/ipathfinder.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/kernel/random.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"

namespace Nav {

namespace {

const float kWanderDefaultRadiusMetres = 45.0f;
const uint8_t kWanderDefaultCandidates = 5;
const float kWanderDefaultAngleDegrees = 45.0f;
const float kWanderNoAngleYet = 10000.0f;
// Destinations nearer than this (world units squared) are locked.
const float kWanderLockSquaredDistance = 100.0f;

}  // namespace

CWanderAgent::CWanderAgent(CBrain* brain)
    : CAgent(brain),
      m_pathFinder(nullptr),
      m_pointLockManager(nullptr),
      m_graph(nullptr),
      m_nearest(nullptr),
      m_arrived(false),
      m_speed(0.0f),
      m_radius(0.0f),
      m_candidates(kWanderDefaultCandidates),
      m_angle(kWanderDefaultAngleDegrees * kDegreesToRadians) {}

CAgent* CWanderAgent::Create(CBrain* brain) { return new CWanderAgent(brain); }
const CAgentClass* CWanderAgent::GetClass() const { return &g_CWanderAgentRecord; }
CEntity* CWanderAgent::Entity() const { return AgentEntityOf(GetBrain()); }
void CWanderAgent::SetSpeed(float speed) { ApplyAgentSpeed(Entity(), speed, &m_speed); }

void CWanderAgent::SetNextDestAngle(float degrees) {
  if (degrees < 0.0f || degrees > 180.0f) return;
  m_angle = degrees * kDegreesToRadians;
}

// The defaults are stored before CAgent::Init so that they cannot overwrite what is set while it
// runs. The path finder is required, whereas a missing lock manager only means that no destination
// gets locked. The closing Reset drops the vertex but keeps the graph, so the next IsValid draws
// afresh.
bool CWanderAgent::Init(CData* node) {
  m_pathFinder = GetBrain() ? static_cast<IPathFinder*>(GetBrain()->GetService(&g_IPathFinderRecord)) : nullptr;
  if (!m_pathFinder) return false;
  CWorld* world = GetCurrentWorld();
  m_pointLockManager = world ? static_cast<CPointLockManager*>(world->GetService(&g_CPointLockManagerRecord)) : nullptr;
  m_graph = nullptr;
  m_nearest = nullptr;
  m_candidates = kWanderDefaultCandidates;
  m_radius = kWanderDefaultRadiusMetres * GetOneMeter();
  m_angle = kWanderDefaultAngleDegrees * kDegreesToRadians;
  m_speed = AgentDefaultSpeed(Entity());
  if (!CAgent::Init(node) || !HasRequiredServices()) return false;
  Reset();
  return true;
}

bool CWanderAgent::ReadParam(CData* child) {
  const char* key = child->GetKey();
  const char* value = child->GetValue();
  if (KeysEqual(key, "Graph")) {
    CWorld* world = GetCurrentWorld();
    CGraphManager* manager = world ? static_cast<CGraphManager*>(world->GetService(&g_CGraphManagerRecord)) : nullptr;
    CFindNearestData* nearest = nullptr;
    CSpatialGraph* graph = ReadAgentGraph(manager, value, &nearest);
    if (graph) SetGraph(graph, nearest);
    return graph != nullptr;
  }
  const float oneMeter = GetOneMeter();
  if (KeysEqual(key, "Speed")) {
    if (value) SetSpeed(static_cast<float>(ParseReal(value)) * oneMeter);
    return true;
  }
  if (KeysEqual(key, "NextDestRadius")) {
    if (value) SetNextDestRadius(static_cast<float>(ParseReal(value)) * oneMeter);
    return true;
  }
  if (KeysEqual(key, "NextDestNbPoints")) {
    // Only the low 8 bits are kept: 261 gives 5, and 256 gives 0, which turns off the draw around
    // the entity.
    if (value) SetNextDestNbPoints(ParseInteger(value));
    return true;
  }
  if (KeysEqual(key, "NextDestAngle")) {
    if (value) SetNextDestAngle(static_cast<float>(ParseReal(value)));
    return true;
  }
  return CAgent::ReadParam(child);
}

// The wrapper is replaced as a whole, so the vertex info has to be attached to the new one each
// time.
void CWanderAgent::SetDestinationVertex(CVertex* vertex) {
  CEntity* entity = Entity();
  m_destination = CPointWrapper(vertex ? vertex->GetPosition() : entity ? entity->GetPosition() : CVector());
  m_attachedVertex.SetVertex(vertex);
  m_attachedVertex.SetContainerIndex(-1);
  m_destination.AttachPointInfo(&m_attachedVertex);
}

void CWanderAgent::Reset() {
  SetDestinationVertex(nullptr);
  m_arrived = false;
}

void CWanderAgent::SetGraph(CSpatialGraph* graph, CFindNearestData* nearest) {
  m_graph = graph;
  m_nearest = nearest;
  if (graph) ChooseDestination();
  else SetDestinationVertex(nullptr);
}

bool CWanderAgent::IsValid() {
  if (!m_graph) return false;
  if (!GetDestinationVertex()) ChooseDestination();
  return true;
}

// Draws with replacement, so a vertex can come up twice and fewer than m_candidates different ones
// may be compared. A single vertex in the cube offers no choice and gives null, like an empty
// cube.
CVertex* CWanderAgent::ChooseNearbyVertex() {
  CEntity* entity = Entity();
  if (!m_nearest || m_candidates == 0 || !entity) return nullptr;
  const CVector& position = entity->GetPosition();
  const uint32_t* ids = nullptr;
  const uint32_t found = m_nearest->QueryCube(position, m_radius, &ids);
  if (found <= 1 || !ids) return nullptr;
  const uint32_t draws = m_candidates < found ? m_candidates : found;
  CVector heading = entity->GetFront();
  heading.y = 0.0f;
  float best = kWanderNoAngleYet;
  CVertex* chosen = nullptr;
  for (uint32_t i = 0; i < draws; ++i) {
    CVertex* vertex = m_graph->GetVertex(ids[static_cast<uint32_t>(KernelRandom()) % found]);
    if (!vertex) continue;
    CVector direction = vertex->GetPosition();
    direction = CVector(direction.x - position.x, 0.0f, direction.z - position.z);
    float angle = SignedAngle(heading, direction);
    if (angle < 0.0f) angle = -angle;
    // Angles within m_angle count as equal. At 45 degrees, candidates at 10 and 30 both score 45
    // and the first accepted stays, as the test below is strict; one at 120 wins only while
    // nothing better was accepted.
    if (angle < m_angle) angle = m_angle;
    if (!(angle < best)) continue;
    CPointWrapper probe;
    // Asked last, only for a candidate that would win; a refusal leaves the best angle as it was.
    if (!m_pathFinder->FindNearestVertex(vertex->GetPosition(), probe)) continue;
    chosen = vertex;
    best = angle;
  }
  return chosen;
}

void CWanderAgent::ChooseDestination() {
  if (!m_graph) return;
  CVertex* chosen = ChooseNearbyVertex();
  // The count is tested first since it is the divisor of the draw. A vertex drawn here is not
  // tried on the path finder.
  if (!chosen && m_graph->GetVertexCount() > 0) {
    CVertex* drawn = m_graph->GetVertex(static_cast<uint32_t>(KernelRandom()) % m_graph->GetVertexCount());
    if (!drawn) return;
    chosen = drawn;
  }
  if (chosen) SetDestinationVertex(chosen);
}

bool CWanderAgent::Think() {
  CAgent::Think();
  if (!m_graph) return false;
  m_pathFinder->SetSpeed(m_speed);
  CEntity* entity = Entity();
  if (m_pointLockManager && entity &&
      PointSquaredDistance(m_destination.GetPoint(), entity->GetPosition()) < kWanderLockSquaredDistance)
    m_pointLockManager->Lock(entity, m_destination.GetPoint(), 0.0f);
  // Without a next move the agent still returns true, and for any status but 2 it keeps its
  // destination and asks again at the next Think.
  if (!m_pathFinder->FindNextMove(m_destination)) {
    if (m_pathFinder->GetPathStatus() == 2) {
      ChooseDestination();
      m_arrived = false;
    }
    return true;
  }
  if (GetAction() && m_pathFinder->GetOwnAction()) GetAction()->CopyFrom(*m_pathFinder->GetOwnAction());
  m_arrived = m_pathFinder->HasReachedGoal();
  if (m_arrived) {
    // Unlock comes before the new choice, because ChooseDestination replaces m_destination and
    // with it the point to unlock.
    if (m_pointLockManager && entity) m_pointLockManager->Unlock(entity, m_destination.GetPoint());
    ChooseDestination();
  }
  return true;
}

}  // namespace Nav
