// CharacterVisual's per-frame animation update on the game modules' doubles
// kit: 50 activated visuals, each with its started controller, for 200
// frames, reported as the time of one character-frame
// ("per_character_frame", in seconds);
//   BM_VisualUpdates: command_update_animation to every visual (the control
//   values written through AnimationLib, the target and head checks, then
//   the controller ticked by its "ResumeScript");
//   BM_ControllerTicks: the same 50 controllers ticked directly, nothing fed.
// The ratio is what the visual's feeding of the controller costs over the
// controller's own frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/animationctrldoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/writtenai.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"

namespace {

// Two benchmarks each build their own VisualWorld before timing starts, then drive its 50
// characters through 200 frames. Each frame pairs one driving call, Update or Tick, with the same
// Step, so the kit's frame and the clearing of the logs are part of both timings. Report turns the
// total time into a time per character-frame, which makes the two results comparable.
const int kCharacters = 50;
const int kFrames = 200;

using namespace characterrootdoubles;

class VisualWorld : public KitAccess {
public:
  VisualWorld() : m_kit(new GameModuleKit()) {
    ClearAll();
    WatchAnimationEnums(false);
    UseDoubles(*m_kit);
    UseWrittenAI(*m_kit);
    m_kit->UseWrittenModule(151);
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start();
    // The bone names are set before the first visual is made, and the simulation is stored in
    // library 24 before it gets its own initialize_local.
    SetCharacterNodeDoubleBones({"Root", "Pelvis", "Head", "GamePivot"});
    MakeCharacterWorld();
    Entity* simulation = Make("PhysicsSimulation", "simulation", "PhysicsWorld");
    Set(m_kit->Library(24), "g_ePhysicsWorld", simulation);
    m_kit->Kit().Send(simulation, "initialize_local");
    Entity* def = Make("CharacterDef", "def");
    Set(def, "m_icharactertype", 2);
    for (int i = 0; i < kCharacters; ++i) {
      const std::string n = std::to_string(i);
      Entity* root = Make("CharacterRoot", ("root " + n).c_str(), "PivotNode");
      Set(root, "m_eCharacterDef", def);
      Set(root, "m_nForcedSpeedFactor", 1.0f);
      Entity* visual = Make("CharacterVisual", ("visual " + n).c_str(), "Character");
      Entity* control = MakeAnimationCtrl(*m_kit, ("control " + n).c_str(), CastToNodeClass(visual));
      Set(visual, "m_eAnimationCtrl", control);
      // Activation comes last for each character, once the root has its definition and speed
      // factor and the visual holds its controller.
      m_kit->Kit().SendValues(visual, "command_activate_model(entity)", root);
      // Both lists grow together, so index i names the same character in each.
      m_visuals.push_back(visual);
      m_controls.push_back(control);
    }
    // One frame runs after all activations, outside either timed loop.
    m_kit->Step(0.016f);
  }
  // The constructor carries on after a failed Start, so callers must ask here before driving the
  // world.
  bool Ready() const { return m_ok && m_visuals.size() == static_cast<size_t>(kCharacters); }
  // Clears both logs every frame so that they don't grow over the run.
  void Step() {
    m_kit->Step(0.016f);
    Log().clear();
    m_kit->Kit().ClearLog();
  }
  // Gives neighbouring visuals different inputs that change every frame: speed runs from 0 to 0.9
  // and dir from -1.2 to 1.2. Frame 3 with i = 4 gives speed 0.7 and, from 25 % 13 = 12, dir 1.2.
  void Update(int frame) {
    for (size_t i = 0; i < m_visuals.size(); ++i) {
      const float speed = static_cast<float>((frame + static_cast<int>(i)) % 10) * 0.1f;
      const float dir = static_cast<float>((frame * 7 + static_cast<int>(i)) % 13) * 0.2f - 1.2f;
      m_kit->Kit().SendValues(m_visuals[i], "command_update_animation(number,number,integer)", speed, dir, 1);
    }
  }
  void Tick() {
    for (Entity* control : m_controls) control->RunScriptTask();
  }

private:
  GameModuleKit& GameKit() override { return *m_kit; }
  std::unique_ptr<GameModuleKit> m_kit;
  std::vector<Entity*> m_visuals;
  std::vector<Entity*> m_controls;
  bool m_ok = false;
};

// A rate divided by time and then inverted is time per item: one iteration counts 1 * 200 * 50 =
// 10000 character-frames, so a 50 ms run reports 5 microseconds.
void Report(benchmark::State& state) {
  state.counters["per_character_frame"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFrames * kCharacters, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_VisualUpdates(benchmark::State& state) {
  VisualWorld world;
  if (!world.Ready()) {
    state.SkipWithError("the visuals were not set up on the doubles");
    return;
  }
  for (auto _ : state) {
    for (int frame = 0; frame < kFrames; ++frame) {
      world.Update(frame);
      world.Step();
    }
  }
  Report(state);
}
// One iteration already holds all 200 frames; UseRealTime bases the counter on wall-clock time.
BENCHMARK(BM_VisualUpdates)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ControllerTicks(benchmark::State& state) {
  VisualWorld world;
  if (!world.Ready()) {
    state.SkipWithError("the visuals were not set up on the doubles");
    return;
  }
  for (auto _ : state) {
    for (int frame = 0; frame < kFrames; ++frame) {
      world.Tick();
      world.Step();
    }
  }
  Report(state);
}
BENCHMARK(BM_ControllerTicks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_VisualUpdates", "BM_ControllerTicks"})
