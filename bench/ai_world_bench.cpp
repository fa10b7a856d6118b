// One AI world update with 34 characters on Goto in the sample AI level (a
// 30 x 30 m floor split by a wall with a 3 m door), per entity.
// Ours: the AI world node's second-pass update (the middleware world
// stepped by the frame time: every character's WayfindNPCBrain thinks with
// its hierarchical goto agent and path finder and hands its velocity to
// its AIBrainNode), each character's physics volume then moved by that
// velocity as the character script does. The 34 brain nodes took the world
// node's 34 pooled entities at play start of a scene built from the
// sample's cooked path data and database.
// DetourCrowd's: dtCrowd::update with 34 agents of the same radius and top
// speed, the same starts and goals, on Recast's mesh of the same level
// (eroded by the radius), every steering flag on and the high-quality
// adaptive velocity sampling.
// Each character walks to and fro between a point south of the wall and
// one north of it, turning back within kWorldArrival of its goal, so the
// crowd keeps crossing the door; one benchmark iteration is one update of
// all 34 (30 Hz), the arrival checks included on both sides. The counters
// tell the time per entity and how many goals were reached, so a side whose
// characters stand still shows it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/aidetourcrowd.h"
#include "bench/support/aifloor.h"
#include "bench/support/aifloordetour.h"
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/scenenode.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "tests/support/aiscenekit.h"
#include "tests/support/hierdatabasewriter.h"
#include "tests/support/sampleaiworld.h"

namespace {

const int kWorldAgents = AIWorldNode::kEntityPoolSize;
const float kWorldStep = 1.0f / 30.0f;
const uint64_t kWorldStepMs = 33;
const float kWorldSpeed = 2.0f;
// The characters' radius: the AI world node's entity radius.
const float kWorldRadius = 0.35f;
const float kWorldArrival = 1.0f;
// Updates before timing: the paths are planned and the crowd under way.
const int kWorldWarmUp = 30;

// The two ends of each character's walk, world coordinates: 17 columns 1 m
// apart; the first row starts south of the wall heading north, the second
// starts north heading south.
struct WorldWalk {
  Vector from, to;
};

std::vector<WorldWalk> WorldWalks() {
  std::vector<WorldWalk> walks;
  const int columns = kWorldAgents / 2;
  for (int k = 0; k < kWorldAgents; ++k) {
    const int row = k / columns;
    const float x = -8.0f + static_cast<float>(k % columns);
    const Vector south = SampleAIFloorPoint(x, -30.0f + 3.0f * row), north = SampleAIFloorPoint(x, -14.0f - 3.0f * row);
    walks.push_back(row == 0 ? WorldWalk{south, north} : WorldWalk{north, south});
  }
  return walks;
}

float FlatDistance(const Vector& a, float x, float z) { return std::hypot(a.x - x, a.z - z); }

// Where each character heads now and how many goals were reached.
struct WorldGoals {
  std::vector<WorldWalk> walks = WorldWalks();
  std::vector<bool> returning = std::vector<bool>(static_cast<size_t>(kWorldAgents), false);
  long arrivals = 0;

  const Vector& Goal(int agent) const {
    const WorldWalk& walk = walks[static_cast<size_t>(agent)];
    return returning[static_cast<size_t>(agent)] ? walk.from : walk.to;
  }
  // True when the character at (x, z) reached its goal: it turns back.
  bool Arrive(int agent, float x, float z) {
    if (FlatDistance(Goal(agent), x, z) > kWorldArrival) return false;
    returning[static_cast<size_t>(agent)] = !returning[static_cast<size_t>(agent)];
    ++arrivals;
    return true;
  }
};

void ReportWorld(benchmark::State& state, long arrivals) {
  state.SetItemsProcessed(state.iterations() * kWorldAgents);
  state.counters["per_entity"] =
      benchmark::Counter(kWorldAgents, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["arrivals"] = static_cast<double>(arrivals);
  // Goals reached per simulated minute: a crowd jammed in the door reaches
  // few.
  const double minutes = static_cast<double>(state.iterations()) * kWorldStep / 60.0;
  state.counters["goals_per_min"] = minutes > 0.0 ? static_cast<double>(arrivals) / minutes : 0.0;
}

const aifloor::WalledFloor& SampleFloor() {
  static const aifloor::WalledFloor floor = {kSampleAIFloorMinX, kSampleAIFloorMaxX,  kSampleAIFloorMinZ,
                                             kSampleAIFloorMaxZ, kSampleAIFloorHeight, kSampleAIWallZ,
                                             kSampleAIWallThickness, kSampleAIWallHeight, kSampleAIDoorMinX,
                                             kSampleAIDoorMaxX};
  return floor;
}

// The side's world, made and warmed up once; the program ends when it
// cannot be made.
template <class World>
World& Started(World* (*make)(), void (*step)(World&), const char* failure) {
  static World* world = nullptr;
  if (world) return *world;
  world = make();
  if (!world) {
    std::fprintf(stderr, "ai_world_bench: %s\n", failure);
    std::exit(1);
  }
  for (int update = 0; update < kWorldWarmUp; ++update) step(*world);
  return *world;
}

template <class World>
void RunWorld(benchmark::State& state, World& world, void (*step)(World&)) {
  const long before = world.goals.arrivals;
  for (auto _ : state) step(world);
  ReportWorld(state, world.goals.arrivals - before);
}

// ---- ours

struct OurWorld {
  AISceneKit* kit = nullptr;
  AIWorldNode* node = nullptr;
  std::vector<AIBrainNode*> brains;
  WorldGoals goals;
};

// The sample level played: the world node over its path data, 34 brain
// nodes on Goto at their starts; null when a step failed.
OurWorld* MakeOurWorld() {
  MemoryManager::Get().SetUpAllocators(MemorySettings());
  OurWorld* world = new OurWorld();
  world->kit = new AISceneKit();
  AISceneKit& kit = *world->kit;
  if (!kit.IsStarted()) return nullptr;
  kit.AddDatabase(kSampleAIDatabasePath, WriteHierDatabase(SampleAIDatabase()));
  const std::string bytes = SampleAIAssetBytes();
  if (!kit.MakeAsset(kSampleAIAssetPath, bytes.data(), bytes.size())) return nullptr;
  world->node = static_cast<AIWorldNode*>(kit.MakeNode("AIWorldNode"));
  if (!world->node) return nullptr;
  world->node->SetAIWorldAssetName(kSampleAIAssetPath);
  for (int k = 0; k < kWorldAgents; ++k) {
    AIBrainNode* brain = AIBrainNode::Cast(kit.MakeNode("AIBrainNode"));
    if (!brain) return nullptr;
    brain->SetAIPhysicsVolume(kit.MakeVolume(world->goals.walks[static_cast<size_t>(k)].from));
    brain->SetAgentType(GOTOAGENT);
    brain->m_maxSpeed = kWorldSpeed;
    brain->m_gotoPos = world->goals.Goal(k);
    world->brains.push_back(brain);
  }
  kit.Scene()->StartPlay();
  // The scene's first frame registers the brain nodes' reference points.
  kit.Tick(kWorldStepMs);
  for (AIBrainNode* brain : world->brains)
    if (!brain->GetAIEntity()) return nullptr;
  GetFrameClock().currentDelta = kWorldStep;
  return world;
}

void StepOurWorld(OurWorld& world) {
  world.node->Update();
  for (int k = 0; k < kWorldAgents; ++k) {
    AIBrainNode* brain = world.brains[static_cast<size_t>(k)];
    MoveByAIVelocity(brain, kWorldStep);
    const Vector at = brain->GetAIPhysicsVolume()->GetWorldPos();
    if (world.goals.Arrive(k, at.x, at.z)) brain->m_gotoPos = world.goals.Goal(k);
  }
}

void BM_AIWorldNodeUpdate(benchmark::State& state) {
  RunWorld(state, Started(MakeOurWorld, StepOurWorld, "the sample AI level did not start with its 34 characters"),
           StepOurWorld);
}
BENCHMARK(BM_AIWorldNodeUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- DetourCrowd

struct DetourWorld {
  dtNavMesh* mesh = nullptr;
  dtNavMeshQuery* query = nullptr;
  dtCrowd* crowd = nullptr;
  WorldGoals goals;
};

bool RequestGoal(DetourWorld& world, int agent) {
  const Vector& goal = world.goals.Goal(agent);
  const float to[3] = {goal.x, goal.y, goal.z};
  return aifloor::RequestDetourMoveTarget(world.crowd, world.query, agent, to);
}

// The same level, starts and goals as a crowd; null when a step failed.
DetourWorld* MakeDetourWorld() {
  DetourWorld* world = new DetourWorld();
  if (!aifloor::BuildDetourMesh(aifloor::WalledFloorGeometry(SampleFloor()), kWorldRadius, &world->mesh,
                                &world->query))
    return nullptr;
  world->crowd = aifloor::MakeDetourCrowd(kWorldAgents, kWorldRadius, world->mesh);
  if (!world->crowd) return nullptr;
  const dtCrowdAgentParams params = aifloor::DetourCrowdAgentParams(kWorldRadius, kWorldSpeed);
  for (int k = 0; k < kWorldAgents; ++k) {
    const Vector& from = world->goals.walks[static_cast<size_t>(k)].from;
    const float at[3] = {from.x, from.y, from.z};
    if (world->crowd->addAgent(at, &params) != k || !RequestGoal(*world, k)) return nullptr;
  }
  return world;
}

void StepDetourWorld(DetourWorld& world) {
  world.crowd->update(kWorldStep, nullptr);
  for (int k = 0; k < kWorldAgents; ++k) {
    const float* at = world.crowd->getAgent(k)->npos;
    if (world.goals.Arrive(k, at[0], at[2])) RequestGoal(world, k);
  }
}

void BM_DetourCrowdWorldUpdate(benchmark::State& state) {
  RunWorld(state,
           Started(MakeDetourWorld, StepDetourWorld, "Recast's mesh of the sample AI level or the crowd was refused"),
           StepDetourWorld);
}
BENCHMARK(BM_DetourCrowdWorldUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_AIWorldNodeUpdate", "BM_DetourCrowdWorldUpdate"})
