// One frame of the boss's close combat: the written UnderbossPhase1 in
// phase 1, past its set-up, fighting with 16 enemies known to its perception
// (the close-attacker scan walks them all; none throws or stands within
// 4 m), its target a player-controlled hero at 2 m, on written characters,
// behaviour handler, perception, brain, movement behaviour and definition.
// The frame is the kit's step of the script update. No peer does the same
// work; the world without a focused phase shows what of the frame is the
// kit's own, and the difference is the combat loop's cost.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "game/enemyai/perception_qrx.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/animationctrldoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/writtenai.h"

namespace {

const int kEnemies = 16;
const float kFrame = 0.03125f;

using namespace characterrootdoubles;

class PhaseWorld : public KitAccess {
public:
  explicit PhaseWorld(bool fighting) : m_kit(new GameModuleKit()) {
    ClearAll();
    WatchAnimationEnums(false);
    UseDoubles(*m_kit);
    UseWrittenAI(*m_kit);
    UseBossPhaseFourDoubles(*m_kit);
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start();
    Entity* orchestrator = Make("CombatOrchestrator", "orchestrator");
    Set(m_kit->Library(24), "g_eCombatOrchestrator", orchestrator);
    Entity* def = Make("UnderbossDef", "boss def");
    Set(def, "m_nPhase1HealthFraction", 0.1f);
    Set(def, "m_nEnemyEngagementDist", 0.5f);
    Entity* characterDef = Make("CharacterDef", "boss character def");
    Set(characterDef, "m_icharactertype", 25);
    Set(characterDef, "m_nmaxhealth", 100.0f);
    Entity* handler = Make("BehaviorHandler", "boss handler");
    Entity* perception = Make("Perception", "perception", "Node", CastToNodeClass(handler));
    SetPerceptionFlag(perception, kPerceptionIsWayfindTargetReachableId, true);
    Set(handler, "m_ePerception", perception);
    Set(handler, "m_eAIDef", def);
    m_boss = Character("boss", Vector(0.0f, 0.0f, 0.0f));
    Set(m_boss, "m_eBehaviorHandler", handler);
    Set(m_boss, "m_eCharacterDef", characterDef);
    Set(m_boss, "m_eAnimationCtrl", MakeAnimationCtrl(*m_kit, "boss anim"));
    Entity* hero = Character("hero", Vector(0.0f, 0.0f, 2.0f));
    Set(hero, "m_ePlayerCtrl", Make("PlayerCtrl", "hero player"));
    SetPerceptionTarget(perception, hero);
    const ScriptList<EnemyStruct> known = Get<ScriptList<EnemyStruct>>(perception, "m_KnownEnemyStructList");
    for (int i = 0; i < kEnemies; ++i) {
      Entity* enemy = Character("enemy " + std::to_string(i), Vector(6.0f + static_cast<float>(i), 0.0f, 0.0f));
      known.Resize(i + 1);
      known[i]->eCharacterRoot() = EntityRef(enemy);
    }
    Entity* combat = Make("UnderbossCombat", "combat");
    m_phase = Make("UnderbossPhase1", "phase", "Node", CastToNodeClass(combat));
    Set(m_phase, "m_iPhase", 1);
    Kit().SendValues(m_phase, "command_init(entity)", EntityRef(m_boss));
    if (fighting) Kit().Send(m_phase, "command_got_focus");
    for (int frame = 0; frame < 4; ++frame) Frame();
  }
  ~PhaseWorld() { m_kit.reset(); }
  bool Ready(bool fighting) {
    ValueCell cells[2] = {};
    Kit().Send(m_phase, "command_is_behavior_running:truth", cells);
    return m_ok && CellTraits<bool>::Read(cells) == fighting;
  }
  void Frame() {
    m_kit->Step(kFrame);
    Log().clear();
    Kit().ClearLog();
  }

private:
  Entity* Character(const std::string& name, const Vector& at) {
    Entity* root = Make("CharacterRoot", name.c_str(), "PivotNode");
    Entity* brain = Make("CharacterAIBrain", (name + " brain").c_str(), "AIBrainNode");
    Set(root, "worldPos", at);
    Set(root, "m_tIsPlaceHolder", false);
    Set(root, "m_nHealth", 100.0f);
    Set(root, "m_eAIBrain", brain);
    return root;
  }
  GameModuleKit& GameKit() override { return *m_kit; }
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_boss = nullptr;
  Entity* m_phase = nullptr;
  bool m_ok = false;
};

void Frames(benchmark::State& state, bool fighting) {
  PhaseWorld world(fighting);
  if (!world.Ready(fighting)) {
    state.SkipWithError("the phase is not in the state the benchmark needs");
    return;
  }
  for (auto _ : state) world.Frame();
}
void BM_CombatLoopFrame(benchmark::State& state) { Frames(state, true); }
BENCHMARK(BM_CombatLoopFrame)->Unit(benchmark::kMicrosecond);
// The same world with the phase idle: the kit's frame around the loop.
void BM_IdlePhaseFrame(benchmark::State& state) { Frames(state, false); }
BENCHMARK(BM_IdlePhaseFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
