/*
 * Builds small worlds for the agent tests and records what the agents ask of the host. The
 * parameter block hands the kernel plain functions, which have no fixture object to write to, so
 * the ray-cast count and the draw calls live in static members that SetUp empties before each
 * test. A test makes its world first and then adds entities to it. Each entity's brain thinks with
 * the one agent in its `active` member and passes that agent's action on as its own.
 */
#include "tests/kernel/ai/wayfind/agents/agenttestkit.h"

#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"

namespace {

// AgentTestBrain::GetClass hands out the address of this record, so it has static lifetime and
// outlives the brains of all tests.
Nav::CBrainClass g_agentTestBrainRecord;

Nav::CBrain* MakeAgentTestBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass) {
  return new AgentTestBrain(entity, actionClass);
}

// Would write its hit point: the agents must never call it.
bool AgentTestRayCast(const Nav::CPointWrapper&, const Nav::CPointWrapper&, int, float, Nav::CPointWrapper* hit,
                      Nav::CVector*) {
  ++AgentWorldTest::s_rayCasts;
  if (hit) hit->SetPoint(Nav::CVector(-1, -1, -1));
  return true;
}

void AgentTestDebugPoint(const Nav::CVector& point, int red, int green, int blue) {
  AgentWorldTest::s_points.push_back({point, point, red, green, blue});
}

void AgentTestDebugLine(const Nav::CVector& from, const Nav::CVector& to, int red, int green, int blue) {
  AgentWorldTest::s_lines.push_back({from, to, red, green, blue});
}

}  // namespace

int AgentWorldTest::s_rayCasts = 0;
std::vector<AgentWorldTest::DrawCall> AgentWorldTest::s_points;
std::vector<AgentWorldTest::DrawCall> AgentWorldTest::s_lines;

const Nav::CBrainClass* AgentTestBrain::GetClass() const { return &g_agentTestBrainRecord; }

int32_t AgentTestBrain::Think() {
  // Returns before the counter and both flags are touched, so lastValid and lastAnswer keep the
  // values of the last think that really ran.
  if (!active || skipThink) return 0;
  ++thinks;
  lastValid = active->IsValid();
  // The short circuit keeps Think from running on an agent that is not valid; lastAnswer is then
  // false.
  lastAnswer = lastValid && active->Think();
  // Comes before the early return, so that a failed think does not leave the previous frame's
  // action standing.
  GetAction()->Reset();
  if (!lastAnswer) return 0;
  if (active->GetAction()) GetAction()->CopyFrom(*active->GetAction());
  return 1;
}

std::string AgentTask(const std::string& name, int maxCall) {
  return "<Aperiodic Name=\"" + name + "\"><Priority>1</Priority><MaxCall>" + std::to_string(maxCall) +
         "</MaxCall></Aperiodic>";
}

void AgentWorldTest::SetUp() {
  PathWorldTest::SetUp();
  g_agentTestBrainRecord.Register("CAgentTestBrain", MakeAgentTestBrain, nullptr, false, false);
  s_rayCasts = 0;
  s_points.clear();
  s_lines.clear();
}

void AgentWorldTest::ChangeBlock(Wayfind::CParamBlock& block) {
  // The base class fills the block first; the three callbacks set after it replace whatever it put
  // in those places.
  PathWorldTest::ChangeBlock(block);
  block.rayCast = AgentTestRayCast;
  block.debugLine = AgentTestDebugLine;
  block.debugPoint = AgentTestDebugPoint;
}

Nav::CWorld* AgentWorldTest::MakeAgentWorld(const SpatialGraphFixture& grid, const std::string& traversals,
                                            const std::string& tasks, const char* tpf) {
  // The XML below names this file as the graph's raw data, so it is put in place before the world
  // is made.
  PutFile("agentgrid.bin", SpatialGraphVersion1(grid));
  const std::string xml = WorldXml(
      "<Services><Service Name=\"Graphs\"><Class>CGraphManager</Class><AstarMemory>4096</AstarMemory>"
      "<Graph>grid<RawData>agentgrid.bin</RawData></Graph>" +
          traversals +
          "</Service><Service Name=\"Locks\"><Class>CPointLockManager</Class></Service></Services>"
          "<GlobalServices><Service>Graphs</Service><Service>Locks</Service></GlobalServices>"
          "<TimeMgt><Aperiodic Name=\"CPathFinder::FindNextMove::ASTAR\"/>"
          "<Periodic Name=\"CPathFinder::FindNextMove::NewSubGoal\"><Period>0</Period></Periodic>"
          "<Periodic Name=\"CPathFinder::FindNextMove::Goto\"><Period>0</Period></Periodic>" +
          tasks + "</TimeMgt>",
      tpf, "32", "1");
  m_world = MakeWorld(xml);
  if (m_world) Wayfind::SetCurrentWorld(m_world);
  return m_world;
}

PathTestEntity* AgentWorldTest::AddAgentEntity(const char* name, const Nav::CVector& position,
                                               const std::string& agentsXml) {
  const std::string xml =
      "<Entity><Class>CPathTestEntity</Class><ActionClass>CPathTestAction</ActionClass><Brain><Class>"
      "CAgentTestBrain</Class><Service><Class>CPathFinder</Class><Graph>grid</Graph><DisableDA>yes</DisableDA>"
      "</Service>" +
      agentsXml + "</Brain></Entity>";
  Nav::CData* definition = LoadDefinition(xml);
  // CreateEntity is given no world, so the current one is set right before it.
  Wayfind::SetCurrentWorld(m_world);
  Nav::CEntity* entity = Wayfind::CreateEntity(name, definition, 1, nullptr);
  if (!entity) return nullptr;
  PathTestEntity* mover = static_cast<PathTestEntity*>(entity);
  mover->Place(position);
  mover->goal = position;
  if (!Wayfind::AddEntityToWorld(m_world, entity)) return nullptr;
  AgentTestBrain* brain = BrainOf(entity);
  brain->active = brain->GetAgentAt(0);
  return mover;
}

uint32_t AgentWorldTest::IdleTraversals(const char* pool) const {
  // A negative index counts as no such pool and ends in 0, the same answer as for a pool whose
  // instances are all lent out.
  const int32_t index = Manager()->FindTraversalData(pool);
  Nav::CGraphManager::TraversalData* data = index >= 0 ? Manager()->GetTraversalPool(static_cast<uint32_t>(index))
                                                       : nullptr;
  return data ? data->instances.GetCount() : 0;
}
