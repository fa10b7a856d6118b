// The combat orchestrator's grant pass: 2 heroes, each locked by 12 of 24
// enemies that all wait to attack, with the default tuning (3 attacks at a
// time, 0.2 s between grants, grants valid 0.5 s). Every frame the written
// CombatOrchestrator (its scheduling state on the kit's frame) checks each
// hero (activity, taunt, immunity), grants the first waiting attack whose
// grant is due and sorts the waiting list by grant time; grants lapse and
// come again. The peer is the same scheduling on plain structs in
// std::vector, sorted with std::stable_sort. The ratio is what the script
// form of the pass costs over the plain one ("per_hero" is one hero's pass);
// the world without registered characters shows what of it is the kit's
// frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/writtenai.h"

namespace {

const int kHeroes = 2;
const int kEnemies = 24;
const int kFrames = 100;
const float kFrame = 0.03125f;
// The parameters node's defaults.
const int32_t kMaxAttacks = 3;
const float kAttackFrequency = 0.2f;
const float kAttackCoolDown = 2.0f;
const float kIdleTime = 1.0f;
const float kGrantValidity = 0.5f;

using namespace characterrootdoubles;

class OrchestratorWorld : public KitAccess {
public:
  explicit OrchestratorWorld(bool registered) : m_kit(new GameModuleKit()) {
    ClearAll();
    UseDoubles(*m_kit);
    UseGameAIDoubles(*m_kit);
    UseWrittenAI(*m_kit);
    m_kit->UseWrittenModule(combatorchestrator::kModuleIndex);
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start();
    m_orchestrator = Make("CombatOrchestrator", "orchestrator");
    Kit().Send(m_orchestrator, "initialize_local");
    Set(m_orchestrator, "_iMaxNumberOfAttacks", kMaxAttacks);
    Set(m_orchestrator, "_nAttackFrequency", kAttackFrequency);
    Set(m_orchestrator, "_nAttackCoolDown", kAttackCoolDown);
    Set(m_orchestrator, "_nIdleTime", kIdleTime);
    if (!registered) return;
    Entity* heroes[kHeroes] = {};
    for (int h = 0; h < kHeroes; ++h) heroes[h] = Character("hero " + std::to_string(h), combatorchestrator::kAllyFaction, false);
    for (int i = 0; i < kEnemies; ++i) {
      Entity* enemy = Character("enemy " + std::to_string(i), combatorchestrator::kEnemyFaction, true);
      Entity* behavior = m_kit->MakeNode("Node", ("attack " + std::to_string(i)).c_str(), m_kit->Scene());
      ValueCell cells[4] = {};
      CellTraits<EntityRef>::Write(cells + 1, EntityRef(enemy));
      CellTraits<EntityRef>::Write(cells + 2, EntityRef(heroes[i % kHeroes]));
      Kit().Send(m_orchestrator, "command_lock_target(entity,entity):truth", cells);
      m_ok = m_ok && CellTraits<bool>::Read(cells);
      Kit().SendValues(m_orchestrator, "command_request_attack(entity,entity)", EntityRef(enemy), EntityRef(behavior));
    }
    for (int h = 0; h < kHeroes; ++h) m_heroes.push_back(heroes[h]);
  }
  ~OrchestratorWorld() { m_kit.reset(); }
  // Every enemy waits on its hero.
  bool Ready() {
    if (!m_ok) return false;
    int waiting = 0;
    const ScriptList<ScriptList<AiInfo>> tables =
        Get<ScriptList<ScriptList<AiInfo>>>(m_orchestrator, "_lFactionTables");
    for (int32_t i = 0; tables.Size() > 0 && i < tables[0].Get().Size(); ++i)
      waiting += tables[0].Get()[i].Get().waitingToAttack().Get().Size();
    return waiting == (m_heroes.empty() ? 0 : kEnemies);
  }
  void Frame() {
    m_kit->Step(kFrame);
    for (const RecordedMessage& m : Kit().GetLog()) m_grants += m.messageId == combatorchestrator::kMayAttack.GetId() ? 1 : 0;
    Log().clear();
    Kit().ClearLog();
  }
  // The grants the behaviours received.
  int Grants() const { return m_grants; }

private:
  Entity* Character(const std::string& name, int32_t faction, bool enemy) {
    Entity* root = Make("CharacterRoot", name.c_str(), "PivotNode");
    Entity* brain = m_kit->MakeNode("AIBrainNode", (name + " brain").c_str(), m_kit->Scene());
    Set(brain, "agentFaction", faction);
    Set(root, "m_tIsPlaceHolder", false);
    Set(root, "m_nHealth", 100.0f);
    Set(root, "m_eAIBrain", brain);
    if (enemy) {
      // The enemy stands in attack position: its perception says so.
      Entity* handler = Make("BehaviorHandler", (name + " handler").c_str());
      Entity* perception = Make("Perception", "perception", "Node", CastToNodeClass(handler));
      SetPerceptionFlag(perception, kPerceptionIsPrimaryAttackerId, true);
      Set(handler, "m_ePerception", perception);
      Set(root, "m_eBehaviorHandler", handler);
    }
    Kit().SendValues(m_orchestrator, "command_register_self(entity)", EntityRef(root));
    return root;
  }
  GameModuleKit& GameKit() override { return *m_kit; }
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_orchestrator = nullptr;
  std::vector<Entity*> m_heroes;
  bool m_ok = false;
  int m_grants = 0;
};

// --- The peer: the same scheduling on plain data.
struct PlainAttack {
  int attacker = -1;
  float animationStart = -1.0f;
  float granted = 0.0f;
  bool normal = true;
};
struct PlainEnemy {
  float health = 100.0f;
  bool inPosition = true;
  int mayAttack = 0;
  std::vector<PlainAttack> current;
};
struct PlainHero {
  float health = 100.0f;
  bool attacking = false;
  bool stunned = false;
  bool prone = false;
  bool immune = false;
  float activity = 0.0f;
  std::vector<PlainAttack> current;
  std::vector<PlainAttack> waiting;
};

void PlainGrant(PlainHero& hero, std::vector<PlainEnemy>& enemies, float now) {
  const int n = static_cast<int>(hero.current.size());
  if (n >= kMaxAttacks || (n > 0 && hero.current[0].animationStart + kAttackFrequency > now)) return;
  for (const PlainAttack& a : hero.waiting) {
    if (a.granted > 0.0f && now < a.granted + kAttackFrequency) return;
  }
  size_t i = 0;
  bool sort = false;
  while (!sort && i < hero.waiting.size()) {
    PlainAttack& a = hero.waiting[i];
    if (enemies[static_cast<size_t>(a.attacker)].health <= 0.0f) {
      hero.waiting.erase(hero.waiting.begin() + static_cast<long>(i));
      continue;
    }
    sort = true;
    if (a.granted != 0.0f && a.granted + kGrantValidity >= now) continue;
    a.granted = 0.0f;
    if (!enemies[static_cast<size_t>(a.attacker)].inPosition) {
      sort = false;
      ++i;
      continue;
    }
    a.granted = now;
    ++enemies[static_cast<size_t>(a.attacker)].mayAttack;
  }
  if (sort) {
    std::stable_sort(hero.waiting.begin(), hero.waiting.end(),
                     [](const PlainAttack& a, const PlainAttack& b) { return a.granted < b.granted; });
  }
}

void PlainPass(std::vector<PlainHero>& heroes, std::vector<PlainEnemy>& enemies, float now) {
  for (PlainHero& hero : heroes) {
    // Started attacks live out their cool-down (a combo 30 s).
    for (size_t i = hero.current.size(); i-- > 0;) {
      const PlainAttack& a = hero.current[i];
      const float life = a.normal ? kAttackCoolDown : 30.0f;
      if (a.animationStart > 0.0f && a.animationStart + life < now) hero.current.erase(hero.current.begin() + static_cast<long>(i));
    }
    if (hero.attacking || hero.stunned || hero.prone) hero.activity = now;
    if (hero.health <= 0.0f) {
      hero.waiting.clear();
      hero.current.clear();
      continue;
    }
    if (hero.immune) {
      hero.current.clear();
      continue;
    }
    PlainGrant(hero, enemies, now);
  }
  // Started normal attacks on the enemies live out their cool-down too.
  for (PlainEnemy& enemy : enemies) {
    for (size_t i = enemy.current.size(); i-- > 0;) {
      const PlainAttack& a = enemy.current[i];
      if (a.normal && a.animationStart > 0.0f && a.animationStart + kAttackCoolDown < now)
        enemy.current.erase(enemy.current.begin() + static_cast<long>(i));
    }
  }
}

// The kit world's frames with or without the characters registered.
void WorldFrames(benchmark::State& state, bool registered) {
  int grants = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<OrchestratorWorld> world(new OrchestratorWorld(registered));
    if (!world->Ready()) {
      state.SkipWithError("the enemies did not lock their heroes and wait on them");
      return;
    }
    state.ResumeTiming();
    for (int frame = 0; frame < kFrames; ++frame) world->Frame();
    state.PauseTiming();
    grants += world->Grants();
    world.reset();
    state.ResumeTiming();
  }
  // Grants per run of the frames: the plain pass makes as many.
  state.counters["grants"] = benchmark::Counter(grants, benchmark::Counter::kAvgIterations);
  state.counters["per_hero"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames * kHeroes,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_GrantPassScript(benchmark::State& state) { WorldFrames(state, true); }
BENCHMARK(BM_GrantPassScript)->Iterations(1)->Unit(benchmark::kMillisecond);
// The same world with nobody registered: what the kit's frame costs around the pass.
void BM_GrantPassWorldOnly(benchmark::State& state) { WorldFrames(state, false); }
BENCHMARK(BM_GrantPassWorldOnly)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GrantPassPlain(benchmark::State& state) {
  int grants = 0;
  for (auto _ : state) {
    std::vector<PlainEnemy> enemies(kEnemies);
    std::vector<PlainHero> heroes(kHeroes);
    for (int i = 0; i < kEnemies; ++i) {
      PlainAttack a;
      a.attacker = i;
      heroes[static_cast<size_t>(i % kHeroes)].waiting.push_back(a);
    }
    for (int frame = 0; frame < kFrames; ++frame) PlainPass(heroes, enemies, 10.0f + kFrame * static_cast<float>(frame + 1));
    for (const PlainEnemy& e : enemies) grants += e.mayAttack;
    benchmark::DoNotOptimize(heroes.data());
  }
  state.counters["grants"] = benchmark::Counter(grants, benchmark::Counter::kAvgIterations);
  state.counters["per_hero"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames * kHeroes,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GrantPassPlain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_GrantPassScript", "BM_GrantPassPlain"}, {"BM_GrantPassScript", "BM_GrantPassWorldOnly"})
