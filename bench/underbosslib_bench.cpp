// The boss's target rule: UnderbossLib.HandleTarget with 32 enemies known
// to the boss's perception. The boss does not attack, its target is valid
// and the check interval has passed, so ShouldGetNewTarget walks the list
// for an enemy within the engagement distance (only the last one stands
// within it), and the boss then takes the first other enemy. The written
// library is called through Task::CallFunction on its entity, on written
// characters, handler, perception and definition; the peer is the same rule
// as a loop over plain characters in a std::vector. The ratio is what the
// script form costs over the plain one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "game/boss/underbosslib_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/writtenai.h"

namespace {

const int kEnemies = 32;
const float kEngagement = 5.0f;

using namespace characterrootdoubles;

class TargetWorld : public KitAccess {
public:
  TargetWorld() : m_kit(new GameModuleKit()) {
    ClearAll();
    UseDoubles(*m_kit);
    UseWrittenAI(*m_kit);
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start();
    m_lib = m_kit->Library(28);
    Entity* def = Make("UnderbossDef", "boss def");
    Set(def, "m_nEnemyEngagementDist", kEngagement);
    Entity* handler = Make("BehaviorHandler", "boss handler");
    Entity* perception = Make("Perception", "perception", "Node", CastToNodeClass(handler));
    Set(handler, "m_ePerception", perception);
    Set(handler, "m_eAIDef", def);
    m_boss = Character("boss", Vector(0.0f, 0.0f, 0.0f));
    Set(m_boss, "m_eBehaviorHandler", handler);
    const ScriptList<EnemyStruct> known = Get<ScriptList<EnemyStruct>>(perception, "m_KnownEnemyStructList");
    for (int i = 0; i < kEnemies; ++i) {
      // Only the last enemy stands within the engagement distance.
      const float distance = i == kEnemies - 1 ? 3.0f : 10.0f + static_cast<float>(i);
      Entity* enemy = Character("enemy " + std::to_string(i), Vector(distance, 0.0f, 0.0f));
      known.Resize(i + 1);
      known[i]->eCharacterRoot() = EntityRef(enemy);
      m_enemies.push_back(enemy);
    }
    SetPerceptionTarget(perception, m_enemies[0]);
    for (int i = 0; m_ok && i < m_lib->GetType()->GetScript()->GetMemberCount(); ++i) {
      const ScriptMember* member = m_lib->GetType()->GetScript()->GetMember(i);
      if (member->GetFunction() && std::string(member->GetName().CStr()) == "HandleTarget") m_handleTarget = member;
    }
  }
  ~TargetWorld() { m_kit.reset(); }
  bool Ready() { return m_ok && m_handleTarget && HandleTarget() == m_enemies[1]; }
  // One decision, the check interval passed again.
  Entity* HandleTarget() {
    PropertyRef<float>(m_lib, underbosslib::kNextTargetCheckTime.GetModule(), underbosslib::kNextTargetCheckTime.GetIndex()) = -1.0f;
    ValueCell cells[4] = {};
    CellTraits<EntityRef>::Write(cells + 1, EntityRef(m_boss));
    Script* script = const_cast<Script*>(m_lib->GetType()->GetScript());
    Task::CallFunction(nullptr, m_handleTarget->GetFunction(), cells, m_lib, script);
    return static_cast<Entity*>(GetCellPointer(cells));
  }

private:
  Entity* Character(const std::string& name, const Vector& at) {
    Entity* root = Make("CharacterRoot", name.c_str(), "PivotNode", m_kit->Scene());
    Set(root, "worldPos", at);
    Set(root, "m_tIsPlaceHolder", false);
    Set(root, "m_nHealth", 100.0f);
    return root;
  }
  GameModuleKit& GameKit() override { return *m_kit; }
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_lib = nullptr;
  Entity* m_boss = nullptr;
  std::vector<Entity*> m_enemies;
  const ScriptMember* m_handleTarget = nullptr;
  bool m_ok = false;
};

void BM_HandleTargetScript(benchmark::State& state) {
  TargetWorld world;
  if (!world.Ready()) {
    state.SkipWithError("the boss did not take the first other enemy");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(world.HandleTarget());
}
BENCHMARK(BM_HandleTargetScript)->Unit(benchmark::kMicrosecond);

// --- The peer: the same rule on plain characters.
struct PlainCharacter {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float health = 100.0f;
  bool removed = false;
  bool active = true;
  bool attacking = false;
  bool inAttackState = false;
  int attackTarget = -1;
  int lockTarget = -1;
};
struct PlainBoss {
  PlainCharacter self;
  int target = 0;
  std::vector<int> known;
  float nextCheck = -1.0f;
  float interval = 6.0f;
  float engagement = kEngagement;
};

bool PlainValid(const std::vector<PlainCharacter>& all, int i) {
  return i >= 0 && !all[static_cast<size_t>(i)].removed && all[static_cast<size_t>(i)].health > 0.0f && all[static_cast<size_t>(i)].active;
}
bool PlainShouldSwitch(PlainBoss& boss, const std::vector<PlainCharacter>& all, int target, float now) {
  if (!PlainValid(all, target)) return true;
  if (boss.self.attacking) return false;
  const PlainCharacter& t = all[static_cast<size_t>(target)];
  const int targetsTarget = t.attackTarget >= 0 ? t.attackTarget : t.lockTarget;
  if (t.attacking && targetsTarget == -2) return false;  // -2: the boss
  if (!(boss.nextCheck < now)) return false;
  boss.nextCheck = now + boss.interval;
  for (int e : boss.known) {
    if (e == target) continue;
    const PlainCharacter& c = all[static_cast<size_t>(e)];
    const float dx = c.x - boss.self.x, dy = c.y - boss.self.y, dz = c.z - boss.self.z;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) < boss.engagement) return true;
  }
  return false;
}
int PlainHandleTarget(PlainBoss& boss, const std::vector<PlainCharacter>& all, float now) {
  if (boss.self.inAttackState) return boss.self.attackTarget;
  int chosen = boss.target;
  if (PlainShouldSwitch(boss, all, boss.target, now)) {
    for (int e : boss.known) {
      if (e == boss.target) continue;
      chosen = e;
      boss.nextCheck = now + boss.interval;
      break;
    }
  }
  return chosen;
}

void BM_HandleTargetPlain(benchmark::State& state) {
  std::vector<PlainCharacter> all(kEnemies);
  PlainBoss boss;
  for (int i = 0; i < kEnemies; ++i) {
    all[static_cast<size_t>(i)].x = i == kEnemies - 1 ? 3.0f : 10.0f + static_cast<float>(i);
    boss.known.push_back(i);
  }
  for (auto _ : state) {
    boss.nextCheck = -1.0f;
    benchmark::DoNotOptimize(PlainHandleTarget(boss, all, 0.0f));
  }
  if (PlainHandleTarget(boss, all, 100.0f) != 1) state.SkipWithError("the plain rule did not take the first other enemy");
}
BENCHMARK(BM_HandleTargetPlain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_HandleTargetScript", "BM_HandleTargetPlain"})
