// AI perception over 500 entities. Radius queries: 10,000 queries of radius
// 10 through the entity-info manager's grid, against a scan of the world's
// entity list with the same distance test. Visibility: one world frame in
// which the budgeted rotation keeps the visibility of 200 x 200 pairs no
// older than its ValidTime (the line of sight asked only for values that
// aged), against asking the line of sight for every pair every frame. The
// line of sight is the same small host test in both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/support/aibenchhost.h"
#include "bench/ratio.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/perception/entityinfomanager.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"

namespace {

// Four benchmarks share one world, which GetPerceptionBench builds on first use and then hands out
// again. The two radius benchmarks walk the same list of seeded centres, one through the manager's
// query calls and one through the world's entity list, and both report hits per iteration so their
// answers can be compared. The two visibility benchmarks share the line-of-sight function: the
// world gets it as a callback in the parameter block, while the all-pairs loop calls it directly.
// Entities are placed once, before they join the world, and nothing here moves them afterwards.
const int kPerceptionBenchEntities = 500;
const int kPerceptionBenchObservers = 200;
const int kPerceptionBenchQueries = 10000;
const float kPerceptionBenchRadius = 10.0f;

Nav::CEntityClass g_perceptionBenchEntityRecord;

// UpdateState changes nothing, so an entity stays where Place put it and adds almost no work of
// its own to a timed world frame.
class PerceptionBenchEntity : public Nav::CEntity {
public:
  PerceptionBenchEntity(const char* name, void* userData) : CEntity(name, userData) {}
  const Nav::CEntityClass* GetClass() const override { return &g_perceptionBenchEntityRecord; }
  bool UpdateState() override { return true; }
  void Place(const Nav::CVector& position) { m_position = position; }
};

// There is a single mark, so every new mark restarts the count for whoever asks next; the elapsed
// time is in seconds.
std::chrono::steady_clock::time_point g_perceptionBenchMark;
void PerceptionBenchTimeMark() { g_perceptionBenchMark = std::chrono::steady_clock::now(); }
float PerceptionBenchElapsed() {
  return std::chrono::duration<float>(std::chrono::steady_clock::now() - g_perceptionBenchMark).count();
}

// The host's test: blocked when the segment passes within 1 unit of one of
// a few pillars (in the horizontal plane).
bool PerceptionBenchBlocked(const Nav::CVector& from, const Nav::CVector& to) {
  static const float pillars[][2] = {{10, 10}, {-25, 5}, {30, -30}, {-5, -40}, {45, 20}, {0, 0}};
  const float dx = to.x - from.x;
  const float dz = to.z - from.z;
  // This is the squared length, which is what the projection below divides by, so no square root
  // is needed.
  const float length = dx * dx + dz * dz;
  for (const auto& pillar : pillars) {
    // t is the place along the segment nearest the pillar. From (5, 10) to (15, 10), pillar (10,
    // 10) gives 5 * 10 / 100 = 0.5, the point (10, 10), so the segment is blocked. A segment of no
    // length takes t = 0 instead of dividing by zero and is tested as a point.
    float t = length > 0 ? ((pillar[0] - from.x) * dx + (pillar[1] - from.z) * dz) / length : 0;
    // Without the clamp a pillar beyond an end would block: from (0, 10) to (5, 10), pillar (10,
    // 10) gives t = 2, cut to 1, and the end point is 5 units clear of it.
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const float ex = from.x + t * dx - pillar[0];
    const float ez = from.z + t * dz - pillar[1];
    // The comparison is strict, so a segment passing at exactly 1 unit is not blocked.
    if (ex * ex + ez * ez < 1.0f) return true;
  }
  return false;
}

// True means blocked, not visible; the all-pairs loop inverts it. The last three arguments play no
// part in the result.
bool PerceptionBenchLineOfSight(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, int, float,
                                Nav::CEntity*) {
  return PerceptionBenchBlocked(from.GetPoint(), to.GetPoint());
}

struct PerceptionBench {
  Nav::CWorld* world = nullptr;
  Nav::CEntityInfoManager* manager = nullptr;
  // Kept in creation order, so the indices below kPerceptionBenchObservers are the entities that
  // carry the profile.
  std::vector<PerceptionBenchEntity*> entities;
};

// The kernel, one world with its perception and 500 entities (the first
// 200 in the profile "Observers"), made once.
PerceptionBench& GetPerceptionBench() {
  static PerceptionBench bench = [] {
    PerceptionBench made;
    Wayfind::CParamBlock block;
    block.maxEntities = kPerceptionBenchEntities;
    block.allocate = AiBenchAllocate;
    block.free = AiBenchFree;
    block.allocatorListCapacity = 4;
    block.elapsedTime = PerceptionBenchElapsed;
    block.timeMark = PerceptionBenchTimeMark;
    block.lineOfSight = PerceptionBenchLineOfSight;
    Wayfind::Initialise(block);
    // The name is the link to the "Class" value of the entity data below; the two must stay equal
    // for CreateEntity to reach this factory.
    g_perceptionBenchEntityRecord.Register(
        "CPerceptionBenchEntity",
        [](const char* name, void* data) -> Nav::CEntity* { return new PerceptionBenchEntity(name, data); }, nullptr);
    // AiBenchChild returns the child it adds, so nested calls build deeper levels. The counts
    // "500" and "200" repeat the constants as text and have to change with them. "Vis",
    // "Observers" and "Perception" each tie several entries together by name.
    Nav::CWorldDefinition* definition = new Nav::CWorldDefinition();
    AiBenchChild(definition, "OneMeter", "1");
    AiBenchChild(definition, "Tpf", "16");
    AiBenchChild(definition, "MaxEntity", "500");
    Nav::CData* task = AiBenchChild(AiBenchChild(definition, "TimeMgt"), "Aperiodic", nullptr,
                                            "CEntityInfoManager::Update");
    AiBenchChild(task, "Tpf", "4");
    Nav::CData* service =
        AiBenchChild(AiBenchChild(definition, "Services"), "Service", nullptr, "Perception");
    AiBenchChild(service, "Class", "CEntityInfoManager");
    Nav::CData* info = AiBenchChild(AiBenchChild(service, "EntityInfos"), "EntityInfo", nullptr, "Vis");
    AiBenchChild(info, "Class", "CVisibilityEntityInfo");
    AiBenchChild(info, "ComputeWith", "Observers");
    AiBenchChild(info, "ValidTime", "1000");
    AiBenchChild(info, "UnsafeTime", "2000");
    Nav::CData* profile = AiBenchChild(AiBenchChild(service, "Profiles"), "Profile", nullptr, "Observers");
    AiBenchChild(profile, "MaxCount", "200");
    AiBenchChild(AiBenchChild(AiBenchChild(profile, "EntityInfos"), "EntityInfo"), "Name", "Vis");
    AiBenchChild(AiBenchChild(definition, "GlobalServices"), "Service", "Perception");
    made.world = Wayfind::CreateWorld(definition, 0);
    // Without a world both pointers stay null, and all four benchmarks skip with an error.
    if (!made.world) return made;
    made.manager =
        static_cast<Nav::CEntityInfoManager*>(made.world->GetService(&Nav::g_CEntityInfoManagerRecord));
    if (!made.manager) return made;
    Nav::CData entity;
    AiBenchChild(&entity, "Class", "CPerceptionBenchEntity");
    std::mt19937 random(500);
    std::uniform_real_distribution<float> coordinate(-100, 100);
    for (int i = 0; i < kPerceptionBenchEntities; ++i) {
      PerceptionBenchEntity* created =
          static_cast<PerceptionBenchEntity*>(Wayfind::CreateEntity(nullptr, &entity, 0, nullptr));
      created->Place(Nav::CVector(coordinate(random), 0, coordinate(random)));
      if (i < kPerceptionBenchObservers) created->SetProfile(made.manager->GetProfile("Observers"));
      Wayfind::AddEntityToWorld(made.world, created);
      made.entities.push_back(created);
    }
    return made;
  }();
  return bench;
}

// The fixed seed gives both radius benchmarks the same centres. With 500 entities on a 200 x 200
// square, a circle of radius 10 holds about 314 / 40000 * 500 = 3.9 of them, fewer near the edges.
std::vector<Nav::CVector> PerceptionBenchCentres() {
  std::mt19937 random(10000);
  std::uniform_real_distribution<float> coordinate(-100, 100);
  std::vector<Nav::CVector> centres;
  for (int i = 0; i < kPerceptionBenchQueries; ++i) centres.emplace_back(coordinate(random), 0, coordinate(random));
  return centres;
}

void BM_PerceptionGridQueries(benchmark::State& state) {
  PerceptionBench& bench = GetPerceptionBench();
  if (!bench.manager) {
    state.SkipWithError("no perception");
    return;
  }
  const std::vector<Nav::CVector> centres = PerceptionBenchCentres();
  int64_t found = 0;
  for (auto _ : state) {
    // NextEntityInQuery takes no argument, so the query's position is kept out of sight; each
    // query is run to its null end before the next begins.
    for (const Nav::CVector& centre : centres)
      for (Nav::CEntity* e = bench.manager->BeginEntityQuery(centre, kPerceptionBenchRadius); e;
           e = bench.manager->NextEntityInQuery())
        ++found;
    benchmark::DoNotOptimize(found);
  }
  // found adds up over all iterations, so the division gives the hits of one pass over the
  // centres.
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PerceptionGridQueries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EntityListScanQueries(benchmark::State& state) {
  PerceptionBench& bench = GetPerceptionBench();
  if (!bench.world) {
    state.SkipWithError("no world");
    return;
  }
  const std::vector<Nav::CVector> centres = PerceptionBenchCentres();
  const float squaredRadius = kPerceptionBenchRadius * kPerceptionBenchRadius;
  const Nav::CVarList<Nav::CEntity*>* list = bench.world->GetEntityList();
  int64_t found = 0;
  for (auto _ : state) {
    // Each comparison adds 0 or 1, and one iteration makes 10,000 * 500 = 5 million of them.
    for (const Nav::CVector& centre : centres)
      for (Nav::CVarList<Nav::CEntity*>::CIterator it = list->Begin(); !it.IsEnd(); ++it)
        found += Nav::PointSquaredDistance((*it)->GetPosition(), centre) < squaredRadius;
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EntityListScanQueries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PerceptionBudgetedFrame(benchmark::State& state) {
  PerceptionBench& bench = GetPerceptionBench();
  if (!bench.manager) {
    state.SkipWithError("no perception");
    return;
  }
  // The world carries over from one iteration to the next, so visibility values go on ageing
  // between timed frames. The time covers the whole world update, not the visibility work alone.
  for (auto _ : state) Wayfind::UpdateWorld(bench.world, 1.0f / 60.0f);
}
BENCHMARK(BM_PerceptionBudgetedFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_AllPairsVisibilityFrame(benchmark::State& state) {
  PerceptionBench& bench = GetPerceptionBench();
  if (!bench.world) {
    state.SkipWithError("no world");
    return;
  }
  std::vector<unsigned char> visible(kPerceptionBenchObservers * kPerceptionBenchObservers);
  for (auto _ : state) {
    // Starting again at 0 makes each frame overwrite the last; otherwise the second iteration
    // would write past the 40,000 entries.
    size_t k = 0;
    for (int a = 0; a < kPerceptionBenchObservers; ++a) {
      Nav::CPointWrapper from(bench.entities[static_cast<size_t>(a)]->GetPosition());
      for (int b = 0; b < kPerceptionBenchObservers; ++b) {
        Nav::CPointWrapper to(bench.entities[static_cast<size_t>(b)]->GetPosition());
        // Pair (a, b) lands at a * 200 + b, so (2, 5) is entry 405. Pairs of an entity with itself
        // are asked too, as segments of no length.
        visible[k++] = PerceptionBenchLineOfSight(from, to, 1, 0.0f, bench.entities[static_cast<size_t>(a)]) ? 0 : 1;
      }
    }
    benchmark::DoNotOptimize(visible.data());
  }
}
BENCHMARK(BM_AllPairsVisibilityFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// Benchmarks are named here by string, so renaming one of the functions means changing its entry
// as well.
BENCH_RATIO_MAIN({"BM_PerceptionGridQueries", "BM_EntityListScanQueries"},
                 {"BM_PerceptionBudgetedFrame", "BM_AllPairsVisibilityFrame"})
