// One frame of a scene of 10,000 nodes: half are pivots that move every
// update (each has a box, so the pivot tree re-files it), half stand still;
// the scene ticks (clock, updaters, script update, camera choice) and
// renders through the recording Direct3D layer. The peer moves the same
// pivots in a plain loop, the least a frame must do; the ratio is what the
// frame's machinery costs on top. Time per iteration is one frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/ratio.h"
#include "bench/support/entitybench.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

namespace {

const int kNodes = 10000;
const float kStep = 0.01f;

// A pivot that moves along x by a step per update.
class Mover : public PivotNode {
public:
  explicit Mover(EntityType* type) : PivotNode(type) {}
  bool WantsUpdate() const override { return true; }
  void Update() override { Step(); }
  void Step() {
    Vector p = GetLocalPos();
    p.x += m_direction * kStep;
    if (p.x > 150.0f || p.x < -150.0f) m_direction = -m_direction;
    GetTransform().SetLocalPosition(p, TRANSFORM_POSITION);
  }
  float m_direction = 1.0f;
};

Entity* MoverFactory(int, EntityType* type) { return new Mover(type); }

uint64_t g_ms = 0;
uint64_t ReadMs() { return g_ms += 16; }

struct World {
  SceneNode* scene = nullptr;
  Gfx* gfx = nullptr;
  EntityType* moverType = nullptr;
  std::vector<Mover*> movers;

  World() {
    StartBenchEntityRegistries();
    RegisterSceneGraphTypes();
    moverType = new EntityType("BenchMover", PivotNode::s_type);
    moverType->SetFactory(MoverFactory);
    moverType->Finalize();
    gfx = CreateGfx(640, 360, 640, 360, 0);
    SetSceneClocks(ReadMs, nullptr, 0);
    scene = CastToSceneNode(SceneNode::s_type->CreateInstance(0));
    const AABB box(Vector4(-0.5f, -0.5f, -0.5f, 0.0f), Vector4(0.5f, 0.5f, 0.5f, 0.0f));
    for (int i = 0; i < kNodes; ++i) {
      const bool moving = i % 2 == 0;
      PivotNode* node = static_cast<PivotNode*>((moving ? moverType : PivotNode::s_type)->CreateInstance(0));
      node->SetParent(scene);
      node->GetTransform().SetLocalPosition(
          Vector(static_cast<float>(i % 100) * 3.0f - 150.0f, 0.0f, static_cast<float>(i / 100) * 3.0f - 150.0f),
          TRANSFORM_POSITION);
      node->SetModelSpaceAABB(box);
      if (moving) movers.push_back(static_cast<Mover*>(node));
    }
    scene->StartPlay();
  }
};

World& TheWorld() {
  static World* world = new World();
  return *world;
}

void SceneFrame(benchmark::State& state) {
  World& world = TheWorld();
  for (auto _ : state) {
    world.scene->Tick();
    world.scene->Render();
  }
  state.counters["updaters"] = static_cast<double>(world.scene->GetUpdateSetCount());
}
BENCHMARK(SceneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlainMoves(benchmark::State& state) {
  World& world = TheWorld();
  for (auto _ : state) {
    for (Mover* mover : world.movers) mover->Step();
  }
}
BENCHMARK(PlainMoves)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"SceneFrame", "PlainMoves"})
