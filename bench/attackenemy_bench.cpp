// One frame of the attack behaviour: 50 enemies (written CharacterRoots with
// the written BehaviorHandler, EnemyDef, AttackEnemy and its circling
// child, Perception and CharacterAIBrain; the kit's doubles of the
// orchestrator, logic and speech) stand in a ring about a hero, each with AttackEnemy focused
// and past its start, so that every frame runs its request test, melee
// line, sub-behaviour and role checks, re-check, punish timer and the
// circling's preconditions, movement and goal. The peer is the same work on
// plain structs in a std::vector: the distances, the comparisons, the
// heading and the goal in the ring. The ratio is what the script form of a
// frame costs over the arithmetic ("per_enemy" is one enemy's frame); the
// world without the behaviours focused shows what of it is the kit's frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/animationctrldoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/writtenai.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"

namespace {

const int kEnemies = 50;
const int kFrames = 100;
const float kFrame = 0.03125f;
const float kRing = 2.5f;
const float kPi = 3.14159265f;

using namespace characterrootdoubles;

Vector RingPosition(int i) {
  const float a = 2.0f * kPi * static_cast<float>(i) / kEnemies;
  return Vector(kRing * std::sin(a), 0.0f, kRing * std::cos(a));
}

class AttackWorld : public KitAccess {
public:
  explicit AttackWorld(bool focused) : m_kit(new GameModuleKit()), m_focused(focused) {
    ClearAll();
    UseDoubles(*m_kit);
    UseGameAIDoubles(*m_kit);
    UseWrittenAI(*m_kit);
    m_kit->SetReportStrictFailures(false);
    // Nothing reads the log: the controllers' enumerations are not watched.
    WatchAnimationEnums(false);
    m_ok = m_kit->Start();
    Entity* orchestrator = Make("CombatOrchestrator", "orchestrator");
    Set(m_kit->Library(24), "g_eCombatOrchestrator", orchestrator);
    Set(m_kit->Library(21), "speakLibDoubleCtrl", Make("SpeakCtrl", "speak"));
    Set(m_kit->Library(27), "g_eGlobalAiParameters", Make("GlobalAiParameters", "globals"));
    Entity* def = Make("EnemyDef", "definition");
    Entity* hero = Character("hero", Vector(0.0f, 0.0f, 0.0f), nullptr);
    // Never granted, and the cool-down never over after the first request.
    Answers<float>()["orchestrator.command_get_attack_cool_down_timestamp"] = 0.0f;
    Answers<bool>()["orchestrator.command_has_requested_attack"] = true;
    Entity* state = Make("AnimationStateVG", "state");
    Set(state, "m_tisattackstate", false);
    for (int i = 0; i < kEnemies; ++i) {
      const std::string name = "enemy " + std::to_string(i);
      Entity* handler = Make("BehaviorHandler", (name + " handler").c_str());
      Entity* perception = Make("Perception", "perception", "Node", CastToNodeClass(handler));
      SetPerceptionTarget(perception, hero);
      SetPerceptionFlag(perception, kPerceptionIsPrimaryAttackerId, true);
      SetPerceptionFlag(perception, kPerceptionIsWayfindTargetReachableId, true);
      Set(handler, "m_ePerception", perception);
      Set(handler, "m_eAIDef", def);
      Entity* enemy = Character(name, RingPosition(i), handler);
      Set(handler, "m_eCharacterRoot", enemy);
      Entity* control = MakeAnimationCtrl(*m_kit, (name + " control").c_str());
      SetMainPage(control, state);
      Set(enemy, "m_eAnimationCtrl", control);
      Entity* attack = Make("AttackEnemy", (name + " attack").c_str(), "Node", CastToNodeClass(handler));
      Kit().SendValues(attack, "command_init(entity)", EntityRef(enemy));
      if (focused) Kit().Send(attack, "command_got_focus");
      m_attacks[i] = attack;
    }
    for (int frame = 0; frame < 4; ++frame) Frame();
  }
  ~AttackWorld() { m_kit.reset(); }
  // Every enemy circles with a standing request (focused), or none runs.
  bool Ready() {
    for (Entity* attack : m_attacks) {
      if (!m_focused) {
        if (!attack || Ref(attack, "_eCurrentBehavior")) return false;
        continue;
      }
      if (!attack || !Get<bool>(attack, "_tHaveRequested") || !Ref(attack, "_eCurrentBehavior")) return false;
    }
    return m_ok;
  }
  void Frame() {
    m_kit->Step(kFrame);
    Log().clear();
    Kit().ClearLog();
  }

private:
  Entity* Character(const std::string& name, const Vector& at, Entity* handler) {
    Entity* def = Make("CharacterDef", (name + " def").c_str());
    Set(def, "m_icharactertype", 2);
    Entity* root = Make("CharacterRoot", name.c_str(), "PivotNode");
    Entity* brain = Make("CharacterAIBrain", (name + " brain").c_str(), "AIBrainNode");
    Set(brain, "agentFaction", 1);
    Set(root, "worldPos", at);
    Set(root, "m_tIsPlaceHolder", false);
    Set(root, "m_nHealth", 100.0f);
    Set(root, "m_eCharacterDef", def);
    Set(root, "m_eAIBrain", brain);
    if (handler) Set(root, "m_eBehaviorHandler", handler);
    return root;
  }
  GameModuleKit& GameKit() override { return *m_kit; }
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_attacks[kEnemies] = {};
  bool m_focused;
  bool m_ok = false;
};

// --- The peer: the same frame on plain data.
struct PlainEnemy {
  Vector pos;
  bool requested = false;
  bool meleeSpoken = false;
  bool circling = false;
  bool primary = true;
  float nextCheck = 0.0f;
  float punish = -1.0f;
  float sign = 0.0f;
  float recalc = -1.0f;
  float speed = 0.0f;
  Vector goal;
  float heading = 0.0f;
};
struct PlainTuning {
  float attackDistance = 3.0f;
  float minDistance = 1.0f;
  float punishZone = 1.0f;
  float meleeMax = 4.5f;
  float maxMelee = 4.5f;
  float coolDown = 0.0f;
  float speedChange = 1.0f;
  float runSpeed = 1.0f;
};

float Length(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float Heading(const Vector& v) { return std::atan2(v.x, v.z); }

void PlainFrame(std::vector<PlainEnemy>& enemies, const Vector& target, const PlainTuning& t, float now, int& requests) {
  for (PlainEnemy& e : enemies) {
    // The attack behaviour.
    const Vector vdir = target - e.pos;
    const float nlength = Length(vdir);
    if (nlength < t.attackDistance + 0.1f && !e.requested && now > t.coolDown) {
      e.heading = Heading(vdir);
      e.requested = true;
      e.nextCheck = now + 2.0f;
      ++requests;
    }
    if (nlength < t.meleeMax && !e.meleeSpoken) e.meleeSpoken = true;
    if (!e.circling) e.circling = e.primary;
    if (e.requested && now > e.nextCheck) {
      e.nextCheck = now + 2.0f;
      e.heading = Heading(vdir);
    }
    if (e.requested && e.punish != -1.0f && e.punish < 0.0f) e.punish = 0.5f;
    e.punish = nlength < t.punishZone ? (e.punish == -1.0f ? 0.5f : e.punish - kFrame) : -1.0f;
    // The circling: preconditions, face and move, goal in the ring.
    if (!(nlength <= t.maxMelee)) {
      e.circling = false;
      continue;
    }
    const float facing = Heading(vdir);
    e.speed += std::fmax(-t.speedChange * kFrame, std::fmin(t.runSpeed - e.speed, t.speedChange * kFrame));
    e.heading = facing;
    if (nlength < t.minDistance || nlength > t.attackDistance) continue;
    if (now > e.recalc || e.sign == 0.0f) {
      e.recalc = now + 2.0f;
      e.sign = e.pos.x >= 0.0f ? 1.0f : -1.0f;
    }
    const Vector side(e.sign * std::cos(facing), 0.0f, -e.sign * std::sin(facing));
    e.goal = Vector(target.x + side.x * (t.attackDistance - 0.2f), target.y, target.z + side.z * (t.attackDistance - 0.2f));
  }
}

// The kit world's frame with or without the attack behaviours running.
void WorldFrames(benchmark::State& state, bool focused) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<AttackWorld> world(new AttackWorld(focused));
    if (!world->Ready()) {
      state.SkipWithError("the attack behaviours did not reach their standing requests on the doubles");
      return;
    }
    state.ResumeTiming();
    for (int frame = 0; frame < kFrames; ++frame) world->Frame();
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
  state.counters["per_enemy"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames * kEnemies,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_AttackFrameScript(benchmark::State& state) { WorldFrames(state, true); }
BENCHMARK(BM_AttackFrameScript)->Iterations(1)->Unit(benchmark::kMillisecond);
// The same world with the behaviours made but not focused: what the kit's
// frame costs around them (the characters, the doubles), to be taken off.
void BM_AttackFrameWorldOnly(benchmark::State& state) { WorldFrames(state, false); }
BENCHMARK(BM_AttackFrameWorldOnly)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AttackFramePlain(benchmark::State& state) {
  std::vector<PlainEnemy> enemies(kEnemies);
  for (int i = 0; i < kEnemies; ++i) enemies[static_cast<size_t>(i)].pos = RingPosition(i);
  const PlainTuning tuning;
  int requests = 0;
  for (auto _ : state) {
    for (int frame = 0; frame < kFrames; ++frame)
      PlainFrame(enemies, Vector(0.0f, 0.0f, 0.0f), tuning, kFrame * static_cast<float>(frame + 1), requests);
    benchmark::DoNotOptimize(enemies.data());
  }
  state.counters["requests"] = requests;
  state.counters["per_enemy"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames * kEnemies,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AttackFramePlain)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_AttackFrameScript", "BM_AttackFramePlain"}, {"BM_AttackFrameScript", "BM_AttackFrameWorldOnly"})
