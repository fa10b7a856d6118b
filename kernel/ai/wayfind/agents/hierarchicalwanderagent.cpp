/*
 * Moves an entity around the graph in a cycle of searching, walking and starting over. Each Think
 * starts or continues a search on a borrowed traversal, or asks the path finder for the next move
 * towards the destination. A UID of -1 in m_destinationUID means there is no destination, which
 * sends Think back to searching. Think and Update share m_thought, through which a pause in
 * thinking ends the search and drops the destination.
 */
#include "kernel/ai/wayfind/agents/hierarchicalwanderagent.h"

#include "kernel/ai/wayfind/agents/agentconventions.h"
#include "kernel/ai/wayfind/agents/gotoagent.h"
#include "kernel/ai/wayfind/agents/hierarchicalsearch.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

const float kHierarchicalWanderDefaultSpeedMetres = 8.0f;
// The search box's half size in wander distances.
const float kHierarchicalWanderBoxScale = 1.15f;

}  // namespace

// Configuration, task and speed use -1 for not set. The wrapper is attached to m_destinationUID,
// so a result written through m_destination can be read there as a node id.
CHierarchicalWanderAgent::CHierarchicalWanderAgent(CBrain* brain)
    : CAgent(brain),
      m_traversalConfig(-1),
      m_graphManager(nullptr),
      m_graph(nullptr),
      m_pathFinder(nullptr),
      m_traversal(nullptr),
      m_wanderTask(-1),
      m_directional(true),
      m_speed(-1.0f),
      m_thought(false),
      m_reachedCount(0) {
  m_destination.AttachPointInfo(&m_destinationUID);
}

// Runs while m_bias still exists, as members are destroyed after the destructor body.
CHierarchicalWanderAgent::~CHierarchicalWanderAgent() { GiveBackTraversal(); }

CAgent* CHierarchicalWanderAgent::Create(CBrain* brain) { return new CHierarchicalWanderAgent(brain); }
const CAgentClass* CHierarchicalWanderAgent::GetClass() const { return &g_CHierarchicalWanderAgentRecord; }
CEntity* CHierarchicalWanderAgent::Entity() const { return AgentEntityOf(GetBrain()); }
void CHierarchicalWanderAgent::SetSpeed(float speed) { ApplyAgentSpeed(Entity(), speed, &m_speed); }

// ReadParam refuses TraversalConfig without m_graphManager, so the services are stored before the
// base Init.
bool CHierarchicalWanderAgent::Init(CData* node) {
  CHierarchicalAgentServices services;
  FindHierarchicalAgentServices(GetBrain(), &services);
  m_pathFinder = services.pathFinder;
  m_graphManager = services.graphManager;
  if (!m_pathFinder || !m_graphManager) return false;
  if (!CAgent::Init(node)) return false;
  // Applied last, so the default fills in only when no speed was configured; with 100 units to a
  // metre it is 800.
  if (m_speed < 0.0f) SetSpeed(kHierarchicalWanderDefaultSpeedMetres * GetOneMeter());
  return true;
}

bool CHierarchicalWanderAgent::ReadParam(CData* child) {
  const char* key = child->GetKey();
  const char* value = child->GetValue();
  if (KeysEqual(key, "TraversalConfig"))
    return m_graphManager && (m_traversalConfig = m_graphManager->FindTraversalData(value)) != -1;
  if (KeysEqual(key, "Speed")) return ReadAgentSpeed(child, Entity(), &m_speed);
  if (KeysEqual(key, "AperiodicTask")) return ReadHierarchicalTask(value, &m_wanderTask);
  return CAgent::ReadParam(child);
}

bool CHierarchicalWanderAgent::IsValid() {
  if (!m_pathFinder) return false;
  if (!m_graph) m_graph = m_pathFinder->GetHierarchicalGraph();
  return m_graph != nullptr;
}

void CHierarchicalWanderAgent::GiveBackTraversal() {
  GiveBackHierarchicalTraversal(m_graphManager, m_traversal);
  m_traversal = nullptr;
}

void CHierarchicalWanderAgent::DropDestination() {
  m_destinationUID.SetUID(-1);
  m_destination.AttachPointInfo(&m_destinationUID);
}

void CHierarchicalWanderAgent::Reset() {
  GiveBackTraversal();
  DropDestination();
}

// Think sets m_thought and Update clears it. In the sequence Think, Update, Update the first
// Update keeps everything and the second drops search and destination.
void CHierarchicalWanderAgent::Update() {
  if (!m_thought) {
    GiveBackTraversal();
    DropDestination();
  }
  m_thought = false;
}

// The configured pool must hold wander traversals for the cast to be valid. A wander distance of
// 20 gives a box half size of 23.
float CHierarchicalWanderAgent::ConfigureTraversal(CHierarchicalAstarTraversal* traversal, CAgent* agent) {
  CHierarchicalWanderAgent* self = static_cast<CHierarchicalWanderAgent*>(agent);
  CHierarchicalWanderTraversal* wander = static_cast<CHierarchicalWanderTraversal*>(traversal);
  wander->SetBias(&self->m_bias);
  self->m_bias.SetTraversal(wander);
  wander->SetDirectional(self->m_directional);
  return kHierarchicalWanderBoxScale * wander->GetWanderDistance();
}

void CHierarchicalWanderAgent::StartSearch() {
  if (!m_graph) m_graph = m_pathFinder ? m_pathFinder->GetHierarchicalGraph() : nullptr;
  m_traversal = static_cast<CHierarchicalWanderTraversal*>(StartHierarchicalSearch(
      m_graphManager, m_traversalConfig, m_pathFinder, m_graph, this, nullptr, m_wanderTask, ConfigureTraversal,
      true));
  // ConfigureTraversal may have linked the bias before Start refused, so the link is cut here.
  if (!m_traversal) m_bias.SetTraversal(nullptr);
}

// The path is copied to the path finder before the traversal goes back. Without a complete path
// the next search is not directional. The priority gathered while no traversal was idle is reset
// on either outcome.
void CHierarchicalWanderAgent::TakeSearchResult() {
  int32_t count = 0;
  const bool found = m_traversal->GetResult(m_destination);
  if (found && PathToHierarchicalPlaceComplete(m_traversal, m_destinationUID.GetUID(), &count)) {
    m_directional = true;
    HandHierarchicalPath(m_traversal, m_pathFinder, count);
  } else {
    m_directional = false;
    DropDestination();
  }
  GiveBackTraversal();
  m_bias.SetTraversal(nullptr);
  CTimeManager* time = GetCurrentTimeManager();
  if (time && m_wanderTask != -1) time->ResetEntityTaskPriority(m_wanderTask, Entity());
}

bool CHierarchicalWanderAgent::Think() {
  m_thought = true;
  // Clears the last move, so an entity that is still searching is not left with a stale one.
  if (GetAction()) GetAction()->Reset();
  if (!m_traversal && !HasDestination()) StartSearch();
  if (!m_traversal) {
    if (!HasDestination()) return true;
  } else if (!HasDestination()) {
    // Run answers true once the search is finished; if that gave a destination, walking begins in
    // this same call.
    if (m_traversal->Run()) TakeSearchResult();
    if (!HasDestination()) return true;
  }
  m_pathFinder->SetSpeed(m_speed);
  // A failed move with path status 2 gives up the destination, so the next Think searches again;
  // any other status keeps it for another try.
  if (m_pathFinder->FindNextMove(m_destination)) {
    if (GetAction() && m_pathFinder->GetOwnAction()) GetAction()->CopyFrom(*m_pathFinder->GetOwnAction());
  } else if (m_pathFinder->GetPathStatus() == 2) {
    DropDestination();
  }
  if (m_pathFinder->HasReachedGoal()) {
    ++m_reachedCount;
    DropDestination();
  }
  return true;
}

}  // namespace Nav
