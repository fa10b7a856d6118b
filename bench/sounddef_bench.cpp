// 10,000 plays of a sound definition tree against the same number of plays
// of a sound slot. The tree is the written SoundDef three levels deep, each
// level cyclic over itself and two children (13 definitions): a play walks
// the choice down to the definition that plays, quarantining each chosen
// child on the way, and answers the first voice of the chain. The peer sends
// the engine slot its own "play(group:entity):integer" through the same
// message path. Both start real voices in a kernel sound system whose mixer
// is pumped by hand; the voices are stopped, outside the timing, every 50
// plays. The ratio is what the definition's choice and bookkeeping cost
// over the engine's play:
//   BM_PlayThroughCyclicTree: ms for kPlays plays of the tree's root;
//   BM_PlaySlotDirectly: ms for kPlays plays of one slot.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/ratio.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/game/audio/soundtestworld.h"
#include "tests/support/gamekit.h"

namespace {

const int kPlays = 10000;
const int kPlaysBetweenStops = 50;

class TreeWorld {
public:
  TreeWorld() {
    m_ok = m_world.Begin();
    m_kit.reset(new GameModuleKit());
    m_world.BeforeStart(*m_kit);
    m_kit->SetReportStrictFailures(false);
    m_ok = m_ok && m_kit->Start();
    if (!m_ok) return;
    m_world.AfterStart(*m_kit, 0);
    m_world.MakeTone("/sounds/bench.wav", 440.0, 0.25f, 4410, false);
    m_root = Level(nullptr, "root", 0);
    m_slot = m_world.MakeSlot(nullptr, "slot", nullptr, "/sounds/bench.wav");
  }
  ~TreeWorld() {
    m_world.End();
    m_kit.reset();
    m_world.Close();
  }
  bool Ready() const { return m_ok && m_root && m_slot; }

  int32_t PlayTree() { return audiotest::AskValue<int32_t>(m_kit->Kit(), m_root, "command_sounddef_Play:integer", -1); }
  int32_t PlaySlot() {
    return audiotest::AskValue<int32_t>(m_kit->Kit(), m_slot, "play(group:entity):integer", 0, EntityRef());
  }
  void StopAll() { m_world.StopAll(); }

private:
  // A cyclic definition with two children, down to the third level; each
  // started as the scene starts it (its children before it gathers them).
  Entity* Level(Entity* parent, const std::string& name, int depth) {
    Entity* def = m_world.MakeSlot("SoundDef", name.c_str(), parent, "/sounds/bench.wav");
    if (depth < 2) {
      Level(def, name + "a", depth + 1);
      Level(def, name + "b", depth + 1);
    }
    ScriptKit& k = m_kit->Kit();
    k.Send(def, "initialize_local");
    k.Send(def, "initialize_external");
    k.SetPropertyValue(def, "_iselectionmethod", int32_t(2));
    return def;
  }

  audiotest::SoundTestWorld m_world;
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_root = nullptr;
  Entity* m_slot = nullptr;
  bool m_ok = false;
};

template <typename Play>
void Plays(benchmark::State& state, Play play) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TreeWorld> world(new TreeWorld());
    if (!world->Ready()) {
      state.SkipWithError("the sound world did not start");
      return;
    }
    int started = 0;
    state.ResumeTiming();
    for (int i = 0; i < kPlays; ++i) {
      started += play(*world) > 0;
      if ((i + 1) % kPlaysBetweenStops != 0) continue;
      state.PauseTiming();
      world->StopAll();
      state.ResumeTiming();
    }
    state.PauseTiming();
    state.counters["started"] = started;
    world.reset();
    state.ResumeTiming();
  }
}

void BM_PlayThroughCyclicTree(benchmark::State& state) {
  Plays(state, [](TreeWorld& w) { return w.PlayTree(); });
}
BENCHMARK(BM_PlayThroughCyclicTree)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlaySlotDirectly(benchmark::State& state) {
  Plays(state, [](TreeWorld& w) { return w.PlaySlot(); });
}
BENCHMARK(BM_PlaySlotDirectly)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_PlayThroughCyclicTree", "BM_PlaySlotDirectly"})
