// The enemy behaviour's state choice: 100 enemies (written CharacterRoots
// with the written BehaviorHandler, EnemyDef, Enemy, Perception and
// CharacterAIBrain, the kit's doubles of the orchestrator and children) focused and past their start,
// each evaluating every frame (update interval 0) towards a hero 20 m off;
// reported as the time of one evaluation (the "per_evaluate" counter, in
// seconds): a frame's time over the 100 enemies, the loop pass around each
// evaluation included. No peer: the choice has no C++ counterpart to weigh.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/behaviordoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/writtenai.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"

namespace {

const int kEnemies = 100;
const int kFrames = 100;
const float kFrame = 0.03125f;

using namespace characterrootdoubles;

class EnemyWorld : public KitAccess {
public:
  EnemyWorld() : m_kit(new GameModuleKit()) {
    ClearAll();
    UseDoubles(*m_kit);
    UseGameAIDoubles(*m_kit);
    UseWrittenAI(*m_kit);
    behaviordoubles::UseEnemyChildDoubles(*m_kit);
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start();
    Entity* orchestrator = Make("CombatOrchestrator", "orchestrator");
    Set(m_kit->Library(24), "g_eCombatOrchestrator", orchestrator);
    Set(orchestrator, "m_nEngagementDist", 4.0f);
    Set(m_kit->Library(21), "speakLibDoubleCtrl", Make("SpeakCtrl", "speak"));
    Entity* groups = Make("GroupManager", "groups");
    Set(m_kit->Library(27), "g_eGroupManager", groups);
    Entity* def = Make("EnemyDef", "definition");
    Entity* hero = Character("hero", Vector(0.0f, 0.0f, 20.0f), 0, def);
    Answers<EntityRef>()["orchestrator.command_get_target"] = EntityRef(hero);
    for (int i = 0; i < kEnemies; ++i) {
      const std::string name = "enemy " + std::to_string(i);
      Entity* enemy = Character(name, Vector(static_cast<float>(i % 10), 0.0f, static_cast<float>(i / 10)), 2, def);
      Entity* handler = Make("BehaviorHandler", (name + " handler").c_str());
      Entity* perception = Make("Perception", "perception", "Node", CastToNodeClass(handler));
      SetPerceptionTarget(perception, hero);
      SetPerceptionFlag(perception, kPerceptionIsPrimaryAttackerId, true);
      SetPerceptionFlag(perception, kPerceptionIsWayfindTargetReachableId, true);
      Set(handler, "m_ePerception", perception);
      Set(enemy, "m_eBehaviorHandler", handler);
      Entity* behavior = Make("Enemy", (name + " behavior").c_str(), "Node", CastToNodeClass(handler));
      Kit().SendValues(behavior, "command_init(entity)", EntityRef(enemy));
      Set(behavior, "_nUpdateInterval", 0.0f);
      Kit().Send(behavior, "command_got_focus");
      m_behaviors[i] = behavior;
    }
    // Past the 1.0 s start.
    for (int frame = 0; frame < 40; ++frame) Frame();
  }
  ~EnemyWorld() { m_kit.reset(); }
  bool Ready() { return m_ok && Get<int32_t>(m_behaviors[kEnemies - 1], "_iState") == 2; }
  void Frame() {
    m_kit->Step(kFrame);
    Log().clear();
    Kit().ClearLog();
  }

private:
  Entity* Character(const std::string& name, const Vector& at, int32_t type, Entity* aiDef) {
    Entity* def = Make("CharacterDef", (name + " def").c_str());
    Set(def, "m_icharactertype", type);
    Set(def, "m_eAIDef", aiDef);
    Entity* root = Make("CharacterRoot", name.c_str(), "PivotNode");
    Set(root, "worldPos", at);
    Set(root, "m_tIsPlaceHolder", false);
    Set(root, "m_nHealth", 100.0f);
    Set(root, "m_eCharacterDef", def);
    Set(root, "_iCharacterType", type);
    Set(root, "m_iStateOfMind", 1);
    return root;
  }
  GameModuleKit& GameKit() override { return *m_kit; }
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_behaviors[kEnemies] = {};
  bool m_ok = false;
};

void BM_EnemyEvaluate(benchmark::State& state) {
  EnemyWorld world;
  if (!world.Ready()) {
    state.SkipWithError("the enemies did not reach their chase on the doubles");
    return;
  }
  for (auto _ : state) {
    for (int frame = 0; frame < kFrames; ++frame) world.Frame();
  }
  state.counters["per_evaluate"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames * kEnemies,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EnemyEvaluate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
