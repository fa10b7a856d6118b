// One pass of the music intensity controller over 50 watched agents, each
// fighting (it knows an enemy) and locked by 4 attackers, one in each zone
// and one beyond (attack 1 m, melee 3 m, engagement 6 m, out at 20 m):
// per agent the orchestrator's known-enemy answer, a copy of its attacker
// list, the places of attacker and agent, the distance, the agent's AI
// definition and the zone limits, then the level rules. The written
// MusicIntensityCtrl runs as the game runs it (the kit's frame step runs
// `StateActive` once) over the written CombatOrchestrator, AILib and AiDef.
// The peer is the same counts and rules in plain C++ on std::vector copies.
//   BM_IntensityPassScript: one frame with the controller's pass;
//   BM_IntensityPassWorldOnly: the same world with the controller idle (what
//     the kit's frame costs around the pass);
//   BM_IntensityPassPlain: the pass over plain records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "game/enemyai/perception_qrx.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/combat/combatorchestratorfixture.h"

namespace {

const int kAgents = 50;
const int kAttackersPerAgent = 4;
const float kAttackDistance = 2.0f;
const float kMeleeMax = 4.0f;
const float kEngagement = 8.0f;
const float kAttackerDistances[kAttackersPerAgent] = {1.0f, 3.0f, 6.0f, 20.0f};
const float kFrame = 1.0f / 30.0f;
// One attacker in the melee zone lifts the level to 3.
const int32_t kExpectedLevel = 3;
const int32_t kWatchedFaction = 0;
const int32_t kAttackerFaction = 1;

using combatorchestratortest::Actor;

// The orchestrator fixture's world, outside a test.
class IntensityWorld : public combatorchestratortest::OrchestratorTest {
public:
  explicit IntensityWorld(bool active) {
    SetUp();
    if (!m_kit || !m_orchestrator) return;
    Build();
    if (active) {
      Kit().SendValues(m_ctrl, "command_game_event(integer,entity,integer,number,entity)", 1, EntityRef(), 0, 0.0f, EntityRef());
      m_kit->StepFrames(20, kFrame);
    }
    m_ok = Locked() && (!active || Level() == kExpectedLevel);
  }
  ~IntensityWorld() override { TearDown(); }
  void TestBody() override {}
  bool Ready() const { return m_ok; }
  // The kit's record of the frame's messages is dropped, so that it does
  // not grow from pass to pass.
  void Pass() {
    m_kit->Step(kFrame);
    Kit().ClearLog();
  }
  int32_t Level() {
    ValueCell cells[2] = {};
    SetCellInt(cells, -99);
    Kit().Send(m_ctrl, "commmand_get_intensity_level:integer", cells);
    return CellTraits<int32_t>::Read(cells);
  }

private:
  void Build() {
    Kit().SetPropertyValue(m_orchestrator, "m_nEngagementDist", kEngagement);
    Entity* parameters = m_kit->Make("GlobalAiParameters", "parameters");
    Kit().SetPropertyValue(parameters, "m_nMeleeMaxDistance", kMeleeMax);
    Kit().SetPropertyValue(m_kit->Library(27), "g_eGlobalAiParameters", EntityRef(parameters));
    const Actor enemy = Character("enemy", kAttackerFaction, Vector(-500.0f, 0.0f, 0.0f));
    for (int a = 0; a < kAgents; ++a) {
      const Vector at(100.0f * static_cast<float>(a), 0.0f, 0.0f);
      const Actor agent = Character("agent " + std::to_string(a), kWatchedFaction, at);
      Register(agent);
      if (a == 0) {
        // Every agent is of character type 0: this is the AI definition of all.
        Kit().SetPropertyValue(agent.def, "m_nAttackDistance", kAttackDistance);
        ScriptList<EntityRef> defs = Kit().Property<ScriptList<EntityRef>>(m_kit->Library(27), "g_eAiDefList");
        defs.Clear();
        defs.PushBack(EntityRef(agent.def));
      }
      PropertyRef<float>(agent.perception, perception::kClosestEnemyHeightDiff.GetModule(),
                         perception::kClosestEnemyHeightDiff.GetIndex()) = 0.0f;
      SetKnownEnemies(agent, {&enemy});
      for (int k = 0; k < kAttackersPerAgent; ++k) {
        const Actor attacker = Character("attacker " + std::to_string(a) + "." + std::to_string(k), kAttackerFaction,
                                         at + Vector(kAttackerDistances[k], 0.0f, 0.0f));
        Register(attacker);
        m_locked += Lock(attacker, agent) ? 1 : 0;
      }
      m_agents.push_back(agent);
    }
    m_ctrl = m_kit->Make("MusicIntensityCtrl", "intensity");
    Kit().SetPropertyValue(m_ctrl, "m_iWatchedFaction", kWatchedFaction);
    Kit().Send(m_ctrl, "initialize_external");
  }
  bool Locked() {
    if (m_locked != kAgents * kAttackersPerAgent) return false;
    for (const Actor& agent : m_agents) {
      if (Attackers(agent).size() != static_cast<size_t>(kAttackersPerAgent)) return false;
    }
    return true;
  }

  std::vector<Actor> m_agents;
  Entity* m_ctrl = nullptr;
  int m_locked = 0;
  bool m_ok = false;
};

void WorldPass(benchmark::State& state, bool active) {
  std::unique_ptr<IntensityWorld> world(new IntensityWorld(active));
  if (!world->Ready()) {
    state.SkipWithError("the agents are not locked by their attackers, or the level is wrong");
    return;
  }
  for (auto _ : state) world->Pass();
  if (active && world->Level() != kExpectedLevel) state.SkipWithError("the level changed");
}
void BM_IntensityPassScript(benchmark::State& state) { WorldPass(state, true); }
BENCHMARK(BM_IntensityPassScript)->Unit(benchmark::kMicrosecond);
void BM_IntensityPassWorldOnly(benchmark::State& state) { WorldPass(state, false); }
BENCHMARK(BM_IntensityPassWorldOnly)->Unit(benchmark::kMicrosecond);

// --- The peer: the same counts and rules on plain records.
struct PlainPlace {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};
struct PlainAgent {
  PlainPlace at;
  float closestEnemyHeightDiff = 0.0f;
  std::vector<int> knownEnemies;
  std::vector<int> attackers;
  int def = 0;
};
struct PlainIntensity {
  std::vector<PlainAgent> agents;
  std::vector<PlainPlace> attackers;
  std::vector<float> attackDistance;
  std::vector<int> watched;
  float engagement = kEngagement;
  float meleeMax = kMeleeMax;
  int32_t level = 0;
  int32_t published = 0;

  static float Distance(const PlainPlace& a, const PlainPlace& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  void Pass() {
    level = 0;
    const std::vector<int> faction = watched;
    for (int a : faction) Measure(agents[static_cast<size_t>(a)]);
    if (level == 0 && published != 0) published = 0;
  }
  void Measure(const PlainAgent& agent) {
    // The orchestrator's known-enemy answer.
    if (agent.closestEnemyHeightDiff == -1.0f || agent.knownEnemies.empty() || !(agent.closestEnemyHeightDiff < 1.5f)) return;
    level = std::max(level, 1);
    const std::vector<int> list = agent.attackers;
    int attack = 0, melee = 0, engage = 0;
    for (int i : list) {
      const float d = Distance(attackers[static_cast<size_t>(i)], agent.at);
      if (!(d < engagement)) continue;
      if (agent.def < 0) continue;
      if (d < meleeMax) {
        if (d < attackDistance[static_cast<size_t>(agent.def)]) ++attack;
        else ++melee;
      } else {
        ++engage;
      }
    }
    int32_t next = level;
    if (attack >= 4) next = std::max(next, 5);
    else if (attack >= 2 || melee >= 2) next = std::max(next, 4);
    else if (engage >= 2 || melee >= 1) next = std::max(next, 3);
    else if (engage >= 1) next = std::max(next, 2);
    next = std::max(next, published);
    if (list.size() < 4 && next > 3) next = std::max(published, 3);
    level = next;
    published = next;
  }
};

void BM_IntensityPassPlain(benchmark::State& state) {
  PlainIntensity p;
  p.attackDistance.push_back(kAttackDistance);
  for (int a = 0; a < kAgents; ++a) {
    PlainAgent agent;
    agent.at.x = 100.0f * static_cast<float>(a);
    agent.knownEnemies.push_back(0);
    for (int k = 0; k < kAttackersPerAgent; ++k) {
      PlainPlace place = agent.at;
      place.x += kAttackerDistances[k];
      agent.attackers.push_back(static_cast<int>(p.attackers.size()));
      p.attackers.push_back(place);
    }
    p.agents.push_back(agent);
    p.watched.push_back(a);
  }
  for (auto _ : state) {
    p.Pass();
    benchmark::DoNotOptimize(p.published);
  }
  if (p.published != kExpectedLevel) state.SkipWithError("the plain pass gave another level");
}
BENCHMARK(BM_IntensityPassPlain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_IntensityPassScript", "BM_IntensityPassPlain"},
                 {"BM_IntensityPassScript", "BM_IntensityPassWorldOnly"})
