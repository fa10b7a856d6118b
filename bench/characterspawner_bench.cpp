// CharacterSpawner's cycle on the game modules' doubles kit: 30 slots and 36
// kept bodies against the scene's two cameras, one slot killed per frame, so
// that every cycle runs the bodies pass, the slots pass, one spawn (a real
// CharacterRoot made, initialised and activated) and the bodies cleanup,
// which asks both cameras about the bodies' visuals (the bodies stand where
// only additional camera 1 sees them); reported as the time of one cycle
// (the "per_cycle" counter, in seconds);
//   BM_SpawnerCycles: the written module;
//   BM_PlainCycles: the same cycle's work in plain C++ over the same camera
//   nodes (30 health tests, the frustum tests of the bodies, one body
//   replaced), with no character made.
// The ratio is what the script form, the character's creation and its
// message traffic cost over the bare bookkeeping.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/writtenai.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"

namespace {

const int kSlots = 30;
const int kBodies = 36;
const int kCycles = 200;

using namespace characterrootdoubles;

class SpawnerWorld : public KitAccess {
public:
  SpawnerWorld() : m_kit(new GameModuleKit()) {
    ClearAll();
    WatchAnimationEnums(false);
    UseDoubles(*m_kit);
    UseWrittenAI(*m_kit);
    UseTriggerDoubles(*m_kit);
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start();
    MakeCharacterWorld();
    Entity* def = Make("CharacterDef", "enemy def");
    Set(def, "m_icharactertype", 2);
    Set(def, "m_nmaxhealth", 100.0f);
    const ScriptList<EntityRef> defs = m_kit->Kit().Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_eCharacterDefList");
    defs.Resize(3);
    defs[2] = EntityRef(def);
    m_gameCamera = m_kit->MakeNode("Camera", "game camera", m_kit->Scene());
    m_extraCamera = m_kit->MakeNode("Camera", "additional camera", m_kit->Scene());
    Set(m_extraCamera, "worldPos", Vector(100.0f, 0.0f, 0.0f));
    m_kit->Scene()->SetGameCamera(m_gameCamera);
    m_kit->Scene()->SetAdditionalCamera(1, m_extraCamera);
    m_spawner = Make("CharacterSpawner", "spawner", "Folder");
    Node* group = CastToNodeClass(m_kit->Make("CharacterGroup", "group", "Node", CastToNodeClass(m_spawner)));
    for (int i = 0; i < kSlots; ++i) {
      Entity* slot = m_kit->Make("CharacterRoot", ("slot " + std::to_string(i)).c_str(), "PivotNode", group);
      Set(slot, "_iCharacterType", 2);
      Set(slot, "m_nHealth", 100.0f);
      Set(slot, "worldPos", Vector(static_cast<float>(i), 0.0f, 5.0f));
      Set(slot, "m_eCharacterVisual", Visual(i));
    }
    Set(m_spawner, "_tactive", true);
    Set(m_spawner, "_imaxnumofspawn", -1);
    m_kit->Kit().Send(m_spawner, "initialize_local");
    m_kit->Kit().Send(m_spawner, "initialize_external");
    const ScriptList<DeadEnemiesStruct> dead = m_kit->Kit().Property<ScriptList<DeadEnemiesStruct>>(m_spawner, "_deadenemieslist");
    dead.Resize(kBodies);
    for (int i = 0; i < kBodies; ++i) {
      Entity* body = Make("CharacterRoot", ("body " + std::to_string(i)).c_str(), "PivotNode");
      Set(body, "m_eCharacterVisual", Visual(kSlots + i));
      dead[i]->eCharacterRoot() = EntityRef(body);
      dead[i]->tHasBeenDeactivated() = true;
    }
    m_kit->StepFrames(2, 0.016f);
  }
  ~SpawnerWorld() { m_kit.reset(); }
  bool Ready() const { return m_ok && m_kit->Kit().Property<int32_t>(m_spawner, "_inumspawned") == 0; }
  int32_t Spawned() const { return m_kit->Kit().Property<int32_t>(m_spawner, "_inumspawned"); }
  // Kills one slot's character; the next frame's cycle replaces it.
  void Cycle(int k) {
    const ScriptList<EntityRef> slots = m_kit->Kit().Property<ScriptList<EntityRef>>(m_spawner, "_echaracterrootlist");
    Set(slots[k % kSlots].Get().Get(), "m_nHealth", 0.0f);
    m_kit->Step(0.016f);
    Log().clear();
    m_kit->Kit().ClearLog();
  }
  Entity* GameCamera() const { return m_gameCamera; }
  Entity* ExtraCamera() const { return m_extraCamera; }
  // A visual only additional camera 1 sees.
  Entity* Visual(int i) {
    Entity* visual = m_kit->MakeNode("PivotNode", "visual", m_kit->Scene());
    Set(visual, "worldPos", Vector(100.0f, 0.0f, 10.0f + static_cast<float>(i)));
    static_cast<PivotNode*>(CastToNodeClass(visual))->SetModelSpaceAABB(AABB(Vector4(-0.5f, 0.0f, -0.5f, 1.0f), Vector4(0.5f, 2.0f, 0.5f, 1.0f)));
    return visual;
  }

private:

  GameModuleKit& GameKit() override { return *m_kit; }
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_gameCamera = nullptr;
  Entity* m_extraCamera = nullptr;
  Entity* m_spawner = nullptr;
  bool m_ok = false;
};

void BM_SpawnerCycles(benchmark::State& state) {
  SpawnerWorld world;
  if (!world.Ready()) {
    state.SkipWithError("the spawner did not start on the doubles");
    return;
  }
  int k = 0;
  for (auto _ : state) {
    for (int cycle = 0; cycle < kCycles; ++cycle) world.Cycle(k++);
  }
  if (world.Spawned() != k) state.SkipWithError("a cycle spawned no character");
  state.counters["per_cycle"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCycles,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpawnerCycles)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cycle's bookkeeping: slots by health, bodies by their visuals, both
// cameras asked directly.
struct PlainBody {
  Entity* visual;
  bool deactivated;
};

void BM_PlainCycles(benchmark::State& state) {
  SpawnerWorld world;
  Camera* game = CastToCamera(world.GameCamera());
  Camera* extra = CastToCamera(world.ExtraCamera());
  std::vector<float> health(kSlots, 100.0f);
  std::vector<PlainBody> bodies;
  for (int i = 0; i < kBodies; ++i) bodies.push_back({world.Visual(i), true});
  int k = 0;
  int spawned = 0;
  for (auto _ : state) {
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      health[k++ % kSlots] = 0.0f;
      for (PlainBody& body : bodies) body.deactivated = true;
      for (int i = 0; i < kSlots; ++i) {
        if (health[i] > 0.0f) continue;
        ++spawned;
        health[i] = 100.0f;
        bodies.push_back({bodies[bodies.size() - 1].visual, false});
        for (size_t j = 0; bodies.size() > 30 && j + 1 < bodies.size(); ++j) {
          if (game->InFrustum(bodies[j].visual) || extra->InFrustum(bodies[j].visual)) continue;
          bodies.erase(bodies.begin() + static_cast<long>(j));
        }
        if (bodies.size() > 35) bodies.erase(bodies.begin());
      }
    }
    benchmark::DoNotOptimize(bodies.data());
  }
  benchmark::DoNotOptimize(spawned);
  state.counters["per_cycle"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCycles,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainCycles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_SpawnerCycles", "BM_PlainCycles"})
