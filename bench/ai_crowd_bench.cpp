// Two crowds crossing head-on: 2 x 25 agents (discs of 0.25 m walking at
// 2 m/s), each crowd a 5 x 5 block at one end of a corridor 30 m long and
// 10 m wide, every agent heading for the start of its mirror in the other
// crowd; 900 updates at 30 Hz (30 s).
// Ours: each agent a hierarchical path finder in flat mode over one sector
// of a 1 m lattice carrying the corridor's navigation mesh, driven by a
// goto agent through the world update, the entities integrating the applied
// rotation and speed; the goto is either the path finder's default, the
// second gap dynamic avoidance (neighbours from the entity-info manager,
// the diagram in the gap manager), or the repulsor's goto.
// DetourCrowd's: dtCrowd::update on Recast's mesh of the same corridor
// (eroded by the radius), agents of the same radius, top speed and goals,
// every steering flag on and the high-quality adaptive velocity sampling.
// Every run has the same agents and updates, so the ratio of the run times
// is the ratio per agent-update. Each of our runs takes a fresh world whose
// date starts at 0: the avoidances' timers and the diagram's refresh pacing
// compare against that float date, and the crossing (so the counters, not
// the time per update) comes out differently for a crowd started later in
// a world's life.
// Counters of the last run: overlapping agent-frames (an agent whose disc
// overlaps another's by more than 1 mm in a frame), the agents that came
// within 0.5 m of their goal and their mean time to get there.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/aibenchhost.h"
#include "bench/support/aidetourcrowd.h"
#include "bench/support/aifloor.h"
#include "bench/support/aifloordetour.h"
#include "bench/support/aiwalkers.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "tests/support/hierdatabasewriter.h"

namespace {

const int kCrowdRows = 5;
const int kCrowdAgents = 2 * kCrowdRows * kCrowdRows;
const int kCrowdUpdates = 900;
const float kCrowdStep = 1.0f / 30.0f;
const float kCrowdSpeed = 2.0f;
const float kCrowdRadius = 0.25f;
const float kCrowdArrival = 0.5f;
const float kCrowdOverlapSlack = 0.001f;

// The western block at x 1.5 to 7.5 and z 1 to 9, 1.5 m by 2 m apart; the
// eastern block its mirror across the corridor's middle; each agent heads
// for the start of its mirror.
std::vector<AiBenchWalk> CrowdWalks() {
  std::vector<AiBenchWalk> walks;
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < kCrowdRows; ++i)
      for (int j = 0; j < kCrowdRows; ++j) {
        const float x = 1.5f + 1.5f * i, z = 1.0f + 2.0f * j;
        const Nav::CVector west(x, 0, z), east(aifloor::kCorridorLength - x, 0, z);
        walks.push_back(side == 0 ? AiBenchWalk{west, east} : AiBenchWalk{east, west});
      }
  return walks;
}

// The flat positions of every agent after every update.
class CrowdTrace {
public:
  CrowdTrace() : m_xz(static_cast<size_t>(2 * kCrowdAgents * kCrowdUpdates), 0.0f) {}
  void Record(int update, int agent, float x, float z) {
    float* at = &m_xz[static_cast<size_t>(2 * (update * kCrowdAgents + agent))];
    at[0] = x;
    at[1] = z;
  }
  // An agent in an update whose disc overlaps another's.
  int OverlappingAgentFrames() const {
    const float limit = 2.0f * kCrowdRadius - kCrowdOverlapSlack;
    int count = 0;
    for (int update = 0; update < kCrowdUpdates; ++update)
      for (int a = 0; a < kCrowdAgents; ++a) {
        bool overlaps = false;
        for (int b = 0; b < kCrowdAgents && !overlaps; ++b)
          overlaps = b != a && Distance(update, a, b) < limit;
        count += overlaps;
      }
    return count;
  }
  // The seconds each agent took to come within the arrival distance of its
  // goal, negative for one that never did.
  std::vector<float> TimesToGoal(const std::vector<AiBenchWalk>& walks) const {
    std::vector<float> times(static_cast<size_t>(kCrowdAgents), -1.0f);
    for (int a = 0; a < kCrowdAgents; ++a) {
      const Nav::CVector& goal = walks[static_cast<size_t>(a)].to;
      for (int update = 0; update < kCrowdUpdates && times[static_cast<size_t>(a)] < 0.0f; ++update) {
        const float* at = Position(update, a);
        if (std::hypot(at[0] - goal.x, at[1] - goal.z) <= kCrowdArrival)
          times[static_cast<size_t>(a)] = static_cast<float>(update + 1) * kCrowdStep;
      }
    }
    return times;
  }

private:
  const float* Position(int update, int agent) const {
    return &m_xz[static_cast<size_t>(2 * (update * kCrowdAgents + agent))];
  }
  float Distance(int update, int a, int b) const {
    const float *p = Position(update, a), *q = Position(update, b);
    return std::hypot(p[0] - q[0], p[1] - q[1]);
  }

  std::vector<float> m_xz;
};

void ReportCrowd(benchmark::State& state, const CrowdTrace& trace, const std::vector<AiBenchWalk>& walks) {
  const std::vector<float> times = trace.TimesToGoal(walks);
  int arrived = 0;
  double total = 0.0;
  for (float t : times)
    if (t >= 0.0f) {
      ++arrived;
      total += t;
    }
  state.SetItemsProcessed(state.iterations() * kCrowdAgents * kCrowdUpdates);
  state.counters["per_agent_update"] = benchmark::Counter(
      kCrowdAgents * kCrowdUpdates, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["overlap_frames"] = trace.OverlappingAgentFrames();
  state.counters["arrived"] = arrived;
  state.counters["mean_goal_s"] = arrived > 0 ? total / arrived : 0.0;
}

// ---- ours

bool OutsideCorridor(float x, float z) {
  return x < 0.5f || z < 0.5f || x > aifloor::kCorridorLength - 0.5f || z > aifloor::kCorridorWidth - 0.5f;
}

// A walker definition and the goto class its path finder must end up with.
struct CrowdGoto {
  Nav::CData definition;
  const Nav::CGotoClass* record = nullptr;
};

struct OurCrowd {
  HierGenDatabase level;
  Nav::CWorld* world = nullptr;
  CrowdGoto gap;
  CrowdGoto repulsor;
  std::vector<AiBenchWalker*> walkers;
  std::vector<AiBenchWalk> walks;
};

OurCrowd& Ours() {
  static OurCrowd* crowd = nullptr;
  if (crowd) return *crowd;
  crowd = new OurCrowd();
  crowd->walks = CrowdWalks();
  crowd->level = AiBenchMeshedSector(aifloor::kCorridorLength, OutsideCorridor, aifloor::CorridorMesh(1));
  if (!StartAiBenchKernel(HierStreamHost::Install, 4 * kCrowdAgents)) {
    std::fprintf(stderr, "ai_crowd_bench: the middleware did not start\n");
    std::exit(1);
  }
  Nav::RegisterClassRecords();
  RegisterAiBenchWalkers();
  AiBenchWalker::s_step = kCrowdStep;
  AiBenchWalkerDefinition(&crowd->gap.definition, nullptr, kCrowdSpeed);
  crowd->gap.record = &Nav::g_CGoto_GapDynamicAvoidance_v2Record;
  AiBenchWalkerDefinition(&crowd->repulsor.definition, "CGoto_RepulsorDynamicAvoidance", kCrowdSpeed);
  crowd->repulsor.record = &Nav::g_CGoto_RepulsorDynamicAvoidanceRecord;
  return *crowd;
}

// A fresh world (its date from 0, the avoidance's timers compare against
// it) with fresh walkers from the definition at their starts, heading for
// their goals; false unless each came with the expected goto.
bool FreshCrowd(OurCrowd& crowd, CrowdGoto& kind) {
  for (AiBenchWalker* walker : crowd.walkers) {
    Wayfind::RemoveEntityFromWorld(crowd.world, walker);
    Wayfind::DestroyEntity(walker);
  }
  crowd.walkers.clear();
  Wayfind::DestroyWorld(crowd.world);
  crowd.world = MakeAiBenchHierWorld(crowd.level, 2 * kCrowdAgents, true);
  if (!crowd.world) return false;
  for (const AiBenchWalk& walk : crowd.walks) {
    Nav::CEntity* entity = Wayfind::CreateEntity(nullptr, &kind.definition, 0, nullptr);
    if (!entity || !entity->GetBrain() || !AiBenchFinderOf(entity) || !AiBenchAgentOf(entity)) return false;
    Nav::IGoto* active = AiBenchFinderOf(entity)->GetModifiers().gotoFamily.GetActive();
    if (!active || active->GetClass() != kind.record) return false;
    auto* walker = static_cast<AiBenchWalker*>(entity);
    walker->Place(walk.from);
    if (!Wayfind::AddEntityToWorld(crowd.world, entity)) return false;
    AiBenchFinderOf(walker)->UseLocalGraph(walk.from);
    AiBenchAgentOf(walker)->SetDestination(walk.to);
    crowd.walkers.push_back(walker);
  }
  return true;
}

void RunOurs(benchmark::State& state, CrowdGoto OurCrowd::*kind) {
  OurCrowd& crowd = Ours();
  CrowdTrace trace;
  for (auto _ : state) {
    state.PauseTiming();
    const bool placed = FreshCrowd(crowd, crowd.*kind);
    state.ResumeTiming();
    if (!placed) {
      state.SkipWithError("the world or its walkers with their goto could not be made");
      return;
    }
    for (int update = 0; update < kCrowdUpdates; ++update) {
      HierStreamHost::Pump();
      Wayfind::UpdateWorld(crowd.world, kCrowdStep);
      for (int a = 0; a < kCrowdAgents; ++a) {
        const Nav::CVector& at = crowd.walkers[static_cast<size_t>(a)]->GetPosition();
        trace.Record(update, a, at.x, at.z);
      }
    }
  }
  ReportCrowd(state, trace, crowd.walks);
}

void BM_WayfindCrowdGapAvoidanceV2(benchmark::State& state) {
  RunOurs(state, &OurCrowd::gap);
}
BENCHMARK(BM_WayfindCrowdGapAvoidanceV2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WayfindCrowdRepulsor(benchmark::State& state) {
  RunOurs(state, &OurCrowd::repulsor);
}
BENCHMARK(BM_WayfindCrowdRepulsor)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- DetourCrowd

struct DetourLevel {
  dtNavMesh* mesh = nullptr;
  dtNavMeshQuery* query = nullptr;
  std::vector<AiBenchWalk> walks;
};

DetourLevel& Detour() {
  static DetourLevel* level = nullptr;
  if (level) return *level;
  level = new DetourLevel();
  level->walks = CrowdWalks();
  if (!aifloor::BuildDetourMesh(aifloor::CorridorGeometry(), kCrowdRadius, &level->mesh, &level->query)) {
    std::fprintf(stderr, "ai_crowd_bench: Recast's corridor could not be built\n");
    std::exit(1);
  }
  return *level;
}

// A crowd with every agent at its start, its move target requested; null
// when a step failed.
dtCrowd* MakeDetourCrowd(const DetourLevel& level) {
  dtCrowd* crowd = aifloor::MakeDetourCrowd(kCrowdAgents, kCrowdRadius, level.mesh);
  if (!crowd) return nullptr;
  const dtCrowdAgentParams params = aifloor::DetourCrowdAgentParams(kCrowdRadius, kCrowdSpeed);
  for (const AiBenchWalk& walk : level.walks) {
    const float from[3] = {walk.from.x, walk.from.y, walk.from.z}, to[3] = {walk.to.x, walk.to.y, walk.to.z};
    const int index = crowd->addAgent(from, &params);
    if (index < 0 || !aifloor::RequestDetourMoveTarget(crowd, level.query, index, to)) {
      dtFreeCrowd(crowd);
      return nullptr;
    }
  }
  return crowd;
}

void BM_DetourCrowdUpdate(benchmark::State& state) {
  const DetourLevel& level = Detour();
  CrowdTrace trace;
  for (auto _ : state) {
    state.PauseTiming();
    dtCrowd* crowd = MakeDetourCrowd(level);
    state.ResumeTiming();
    if (!crowd) {
      state.SkipWithError("the crowd could not be made");
      return;
    }
    for (int update = 0; update < kCrowdUpdates; ++update) {
      crowd->update(kCrowdStep, nullptr);
      for (int a = 0; a < kCrowdAgents; ++a) {
        const float* at = crowd->getAgent(a)->npos;
        trace.Record(update, a, at[0], at[2]);
      }
    }
    state.PauseTiming();
    dtFreeCrowd(crowd);
    state.ResumeTiming();
  }
  ReportCrowd(state, trace, level.walks);
}
BENCHMARK(BM_DetourCrowdUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_WayfindCrowdGapAvoidanceV2", "BM_DetourCrowdUpdate"},
                 {"BM_WayfindCrowdRepulsor", "BM_DetourCrowdUpdate"})
