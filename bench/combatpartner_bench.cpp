// One frame of the partner's combat analyser with 12 known enemies: the
// written CombatPartner (the combat child of a written Partner) focused on a
// hero without a target, whose 12 known enemies all fight his partner, so
// that every frame's precondition walks the whole selection (each candidate
// usable, engaged with the partner, the partner's tactical bits refreshed for
// all 12 and the melee test made, the lock refused by the orchestrator
// double) and finds none; beside it one kill-versus-crowd-control choice over
// the partner's 12 known enemies, their bits refreshed. Written CharacterRoots,
// BehaviorHandlers, Perceptions (never started, tactical bits refreshed at
// every call), PartnerDefs and Partner; the kit's doubles of the orchestrator,
// logic, speech and the fighting children. The peer is the same selection
// loops in plain C++ on std::vector: usability, engagement, the 12 tactical
// bit sets per candidate (distance, melee, front or rear), the melee test
// and the choice's counts over freshly refreshed bits. The ratio is what the script form of
// the analyser's frame costs over those loops; the world without the
// analyser focused shows what of it is the kit's frame:
//   BM_AnalyserFrameScript: ms for kFrames frames;
//   BM_AnalyserFramePlain: ms for kFrames frames of the loops;
//   BM_AnalyserFrameWorldOnly: the same kit frames with the analyser idle.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "game/enemyai/perception_qrx.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/scriptbuiltins.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/behaviordoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/writtenai.h"

namespace {

const int kEnemies = 12;
const int kFrames = 100;
const float kFrame = 1.0f / 60.0f;
const float kPi = 3.14159265f;
const float kMelee = 4.5f;  // the default melee reach
const Vector kHeroAt(0.0f, 0.0f, 0.0f);
const Vector kPartnerAt(0.0f, 0.0f, 8.0f);
const int kBehaviorSwitchMember = 34;

using namespace characterrootdoubles;

// The enemies in a ring of 3 m about the partner: half in front of him,
// half behind, all within his melee reach.
Vector EnemyPosition(int i) {
  const float a = 2.0f * kPi * static_cast<float>(i) / kEnemies;
  return kPartnerAt + Vector(3.0f * std::sin(a), 0.0f, 3.0f * std::cos(a));
}

class AnalyserWorld : public KitAccess {
public:
  explicit AnalyserWorld(bool focused) : m_kit(new GameModuleKit()) {
    ClearAll();
    UseDoubles(*m_kit);
    UseWrittenAI(*m_kit);
    behaviordoubles::UsePartnerChildDoubles(*m_kit);
    behaviordoubles::UseCombatChildDoubles(*m_kit);
    m_kit->SetReportStrictFailures(false);
    WatchAnimationEnums(false);
    m_ok = m_kit->Start();
    Entity* orchestrator = Make("CombatOrchestrator", "orchestrator");
    Set(m_kit->Library(24), "g_eCombatOrchestrator", orchestrator);
    Set(orchestrator, "m_nEngagementDist", 20.0f);
    Set(m_kit->Library(21), "speakLibDoubleCtrl", Make("SpeakCtrl", "speak"));
    Entity* otherHandler = Make("BehaviorHandler", "other handler");
    Entity* otherPerception = Perception(otherHandler);
    Set(otherHandler, "m_eAIDef", Definition("other"));
    Entity* other = Character("other", kPartnerAt, otherHandler, otherPerception);
    Entity* handler = Make("BehaviorHandler", "handler");
    Entity* perception = Perception(handler);
    Entity* def = Definition("hero");
    Entity* hero = Character("hero", kHeroAt, handler, perception);
    Entity* partner = Make("Partner", "partner ai", "Node", CastToNodeClass(handler));
    Kit().SendValues(partner, "command_init(entity)", EntityRef(hero));
    Set(handler, "m_eAIDef", def);
    Set(handler, "m_eCharacterRoot", hero);
    Set(handler, "_eActiveRootBehavior", partner);
    Set(partner, "_ePartnerCharacterRoot", other);
    m_combat = Ref(partner, "_eCombatPartnerBehavior");
    if (!m_combat) return;
    Kit().Send(m_combat, "command_init_partner_info");
    // The 12 enemies, known to both heroes, each fighting the partner.
    std::vector<Entity*> enemies;
    for (int i = 0; i < kEnemies; ++i) {
      const std::string name = "enemy " + std::to_string(i);
      Entity* enemy = Character(name, EnemyPosition(i), nullptr, nullptr);
      enemies.push_back(enemy);
      Answers<EntityRef>()["orchestrator.command_get_target(" + name + ")"] = EntityRef(other);
    }
    Known(perception, enemies);
    Known(otherPerception, enemies);
    Answers<bool>()["orchestrator.command_lock_target"] = false;
    Answers<int32_t>()["orchestrator.command_get_number_of_attackers"] = kEnemies / 2;
    if (focused) Kit().Send(m_combat, "command_got_focus");
    for (int frame = 0; frame < 4; ++frame) Frame();
  }
  ~AnalyserWorld() { m_kit.reset(); }
  bool Ready() { return m_ok && m_combat && Ref(m_combat, "_ePartnerPerception"); }
  void Frame(bool choose = false) {
    m_kit->Step(kFrame);
    if (choose) CallScriptMember<void>(m_combat, kBehaviorSwitchMember);
    Log().clear();
    Kit().ClearLog();
  }

private:
  Entity* Perception(Entity* handler) {
    Entity* perception = Make("Perception", "perception", "Node", CastToNodeClass(handler));
    Set(handler, "m_ePerception", perception);
    // Refreshed at every call.
    PropertyRef<float> interval(perception, perception::kTacticalUpdateTime.GetModule(),
                                perception::kTacticalUpdateTime.GetIndex());
    interval = 0.0f;
    return perception;
  }
  Entity* Definition(const std::string& name) {
    Entity* characterDef = Make("CharacterDef", (name + " character def").c_str());
    Set(characterDef, "m_icharactertype", 1);
    Set(characterDef, "m_nlowhealthpoint", 30.0f);
    Entity* def = Make("PartnerDef", (name + " def").c_str(), "Node", CastToNodeClass(characterDef));
    Set(def, "m_eCharacterDef", characterDef);
    return def;
  }
  Entity* Character(const std::string& name, const Vector& at, Entity* handler, Entity* perception) {
    Entity* root = Make("CharacterRoot", name.c_str(), "PivotNode");
    Entity* brain = Make("CharacterAIBrain", (name + " brain").c_str(), "AIBrainNode");
    Set(root, "worldPos", at);
    Set(root, "m_tIsPlaceHolder", false);
    Set(root, "m_nHealth", 100.0f);
    Set(root, "m_eAIBrain", brain);
    Set(root, "m_nFaceHeading", 0.0f);
    if (handler) Set(root, "m_eBehaviorHandler", handler);
    if (perception) Set(perception, "_eCharacterRoot", root);
    return root;
  }
  void Known(Entity* perception, const std::vector<Entity*>& enemies) {
    const ScriptList<EnemyStruct> known = Get<ScriptList<EnemyStruct>>(perception, "m_KnownEnemyStructList");
    known.Resize(static_cast<int32_t>(enemies.size()));
    for (int32_t k = 0; k < known.Size(); ++k) {
      known[k]->eCharacterRoot() = EntityRef(enemies[static_cast<size_t>(k)]);
      known[k]->vPosition() = Get<Vector>(enemies[static_cast<size_t>(k)], "worldPos");
      known[k]->tSeesMe() = true;
    }
  }
  GameModuleKit& GameKit() override { return *m_kit; }
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_combat = nullptr;
  bool m_ok = false;
};

// --- The peer: the same loops on plain data.
struct PlainEnemy {
  Vector pos;
  float health = 100.0f;
  bool placeholder = false;
  bool fightsPartner = true;
  int32_t bits = 0;
};
struct PlainHero {
  Vector pos;
  float faceHeading = 0.0f;
};

float Length(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The partner's tactical bits of every enemy: attacking him, melee, front or rear.
void PlainTacticalBits(std::vector<PlainEnemy>& enemies, const PlainHero& partner) {
  const Vector face(std::sin(partner.faceHeading), 0.0f, std::cos(partner.faceHeading));
  for (PlainEnemy& e : enemies) {
    const Vector to = e.pos - partner.pos;
    const float d = Length(to);
    int32_t bits = e.fightsPartner ? 1 : 0;
    bits += d < kMelee ? 2 : 4;
    const float dot = d > 0.0f ? (to.x * face.x + to.y * face.y + to.z * face.z) / d : 1.0f;
    bits += dot > 0.0f ? 512 : 1024;
    e.bits = bits;
  }
}

// The selection: the first usable enemy the hero may attack and lock (the
// lock refused, as the script world's orchestrator refuses it).
int PlainSelect(std::vector<PlainEnemy>& enemies, const PlainHero& partner, int& allowedCount) {
  for (size_t i = 0; i < enemies.size(); ++i) {
    const PlainEnemy& e = enemies[i];
    if (e.placeholder || e.health <= 0.0f) continue;
    bool allowed = true;
    if (e.fightsPartner) {
      PlainTacticalBits(enemies, partner);
      const int32_t bits = enemies[i].bits;
      allowed = (bits & 4) == 4 || (bits & 1026) == 1026;
    }
    if (!allowed) continue;
    ++allowedCount;
    const bool locked = false;
    if (locked) return static_cast<int>(i);
  }
  return -1;
}

// The choice: the counts and the incapacitated attackers, one draw.
bool PlainChoose(std::vector<PlainEnemy>& enemies, const PlainHero& partner, std::mt19937& random) {
  const int32_t p = kEnemies / 2, s = kEnemies / 2, t = p + s;
  float c = 0.5f;
  if (s > 3) c += 0.1f;
  if (p > 3) c -= 0.1f;
  PlainTacticalBits(enemies, partner);
  int32_t incapacitated = 0;
  for (const PlainEnemy& e : enemies)
    if ((e.bits & 17) == 17 || (e.bits & 65) == 65) ++incapacitated;
  if (!enemies.empty() && 2 * incapacitated > static_cast<int32_t>(enemies.size())) c -= 0.1f;
  if (t > 10) c += 0.1f;
  if (t < 4) c -= 0.1f;
  return c >= std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
}

void WorldFrames(benchmark::State& state, bool focused) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<AnalyserWorld> world(new AnalyserWorld(focused));
    if (!world->Ready()) {
      state.SkipWithError("the analyser world did not start on the doubles");
      return;
    }
    state.ResumeTiming();
    for (int frame = 0; frame < kFrames; ++frame) world->Frame(focused);
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
}
void BM_AnalyserFrameScript(benchmark::State& state) { WorldFrames(state, true); }
BENCHMARK(BM_AnalyserFrameScript)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_AnalyserFrameWorldOnly(benchmark::State& state) { WorldFrames(state, false); }
BENCHMARK(BM_AnalyserFrameWorldOnly)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AnalyserFramePlain(benchmark::State& state) {
  std::vector<PlainEnemy> enemies(kEnemies);
  for (int i = 0; i < kEnemies; ++i) enemies[static_cast<size_t>(i)].pos = EnemyPosition(i);
  const PlainHero partner{kPartnerAt};
  std::mt19937 random(1);
  int selected = 0, allowed = 0, crowd = 0;
  for (auto _ : state) {
    for (int frame = 0; frame < kFrames; ++frame) {
      selected += PlainSelect(enemies, partner, allowed) >= 0;
      crowd += PlainChoose(enemies, partner, random);
    }
    benchmark::DoNotOptimize(enemies.data());
  }
  state.counters["selected"] = selected;
  state.counters["allowed"] = allowed;
  state.counters["crowd"] = crowd;
}
BENCHMARK(BM_AnalyserFramePlain)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_AnalyserFrameScript", "BM_AnalyserFramePlain"},
                 {"BM_AnalyserFrameScript", "BM_AnalyserFrameWorldOnly"})
