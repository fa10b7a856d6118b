// The secondary attacker's choice of a flanking heading
// (DetermineForwardHeading) with 8 allies around the hero, through the
// script (the attackers from the orchestrator double, each ally's sphere
// read from its definition by name, the side vector from the character's
// visual) against the same geometry in plain C++ on a std::vector of ally
// positions and spheres. The ratio is script / plain.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "bench/ratio.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/writtenai.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"

namespace {

const int kAllies = 8;
// Each iteration makes this many calls, and per_call multiplies by it; both benchmarks share the
// value so that their times compare directly.
const int kCalls = 1000;

struct AllyAt {
  Vector at;
  float sphere;
};
// Eight allies in front of the character (at the origin, the hero at
// (0, 0, 8)), within their spheres: five on the right, three on the left.
std::vector<AllyAt> Layout() {
  std::vector<AllyAt> allies;
  for (int i = 0; i < kAllies; ++i) {
    // Allies 0 to 4 get x from 0.5 to 1.5, and allies 5 to 7 get -1.75, -2.0 and -2.25. With z
    // from 1.0 to 2.4 and spheres from 4 to 11, both sides have weight and the choice is not
    // trivial.
    const float x = (i % 8 < 5 ? 1.0f : -1.0f) * (0.5f + 0.25f * static_cast<float>(i));
    allies.push_back({Vector(x, 0.0f, 1.0f + 0.2f * static_cast<float>(i)), 4.0f + static_cast<float>(i)});
  }
  return allies;
}

Vector Unit(const Vector& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero vector stays zero instead of being divided by its length.
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}

// The same choice in plain C++: the heading, or false for a refused turn.
bool PlainForwardHeading(const Vector& own, const Vector& target, const std::vector<AllyAt>& allies, float maxTurnDeg,
                         float* heading) {
  const Vector vdir = Unit(target - own);
  // Slot 0 is the right side (positive x here) and slot 1 the left. An index of -1 means that no
  // ally has set that side's widest angle.
  float weight[2] = {0.0f, 0.0f}, widest[2] = {0.0f, 0.0f};
  int index[2] = {-1, -1};
  for (size_t i = 0; i < allies.size(); ++i) {
    const Vector d = allies[i].at - own;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const Vector u = Unit(d);
    // The clamp matters because rounding can push the dot product of two unit vectors just past 1,
    // where acos returns NaN.
    const float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, u.x * vdir.x + u.y * vdir.y + u.z * vdir.z)));
    // 1.570796 is a quarter turn in radians, so allies behind the character, as seen facing the
    // target, are left out. The sphere test also guards the division below.
    if (angle > 1.570796f || allies[i].sphere <= 0.0f) continue;
    // The sign of the cross product's vertical part gives the side. With the target along z it
    // reduces to u.x, and an ally dead ahead counts as right.
    const int side = u.x * vdir.z - vdir.x * u.z >= 0.0f ? 0 : 1;
    // Falls from 1 at the character to 0 at the sphere's edge. Ally 0 is about 1.118 away with a
    // sphere of 4 and adds about 0.72. An ally outside its sphere would subtract.
    weight[side] += 1.0f - length / allies[i].sphere;
    // Strictly greater, so the earlier ally wins a tie, and one dead ahead adds weight without
    // becoming the side's base.
    if (angle > widest[side]) {
      widest[side] = angle;
      index[side] = static_cast<int>(i);
    }
  }
  // The less crowded side wins, and a tie goes right. Layout gives about 3.57 on the right and
  // 2.11 on the left, so the left is chosen, with ally 7 as its widest.
  const int side = weight[0] <= weight[1] ? 0 : 1;
  const Vector base = index[side] >= 0 ? allies[index[side]].at : target;
  // An empty side has no ally to pass, so the offset is taken from the target itself and is 3
  // units long.
  const float distance = weight[side] + (index[side] >= 0 ? 0.0f : 3.0f);
  // Steps sideways along world x, which is across the line to the target only because that line
  // runs along z. In Layout, ally 7 at x -2.25 moves out to about -4.36.
  const Vector dir = Unit(base + Vector(side == 0 ? distance : -distance, 0.0f, 0.0f) - own);
  const float turn = std::acos(std::fmax(-1.0f, std::fmin(1.0f, dir.x * vdir.x + dir.y * vdir.y + dir.z * vdir.z)));
  // The turn is doubled before the comparison, so a limit of 180 refuses headings of 90 degrees or
  // more. Layout's turn of about 61 degrees doubles to 122 and passes. A refusal leaves *heading
  // untouched.
  if (2.0f * turn * 57.29578f >= maxTurnDeg) return false;
  *heading = std::atan2(dir.x, dir.z);
  return true;
}

using namespace characterrootdoubles;

class Flank : public KitAccess {
public:
  Flank() : m_kit(new GameModuleKit()) {
    ClearAll();
    // The doubles and the written AI are chosen before Start, and the entities below are made
    // after it.
    UseDoubles(*m_kit);
    UseWrittenAI(*m_kit);
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start();
    Entity* orchestrator = Make("CombatOrchestrator", "orchestrator");
    Set(m_kit->Library(24), "g_eCombatOrchestrator", orchestrator);
    Entity* def = Definition("definition", 4.0f);
    Entity* handler = Make("BehaviorHandler", "handler");
    Set(handler, "m_eAIDef", def);
    Entity* perception = Make("Perception", "perception", "Node", CastToNodeClass(handler));
    Set(handler, "m_ePerception", perception);
    m_enemy = Character("enemy", Vector(0.0f, 0.0f, 0.0f), handler);
    Set(m_enemy, "m_eCharacterVisual", m_kit->MakeNode("PivotNode", "visual", m_kit->Scene()));
    Entity* hero = Character("hero", Vector(0.0f, 0.0f, 8.0f), handler);
    SetPerceptionTarget(perception, hero);
    SetPerceptionFlag(perception, kPerceptionIsPrimaryAttackerId, true);
    SetPerceptionFlag(perception, kPerceptionIsWayfindTargetReachableId, true);
    std::vector<Entity*> allies;
    for (const AllyAt& a : Layout()) {
      const std::string name = "ally " + std::to_string(allies.size());
      Entity* allyHandler = Make("BehaviorHandler", (name + " handler").c_str());
      // Each ally has its own handler and definition, because the sphere is read from the
      // definition and differs from ally to ally.
      Set(allyHandler, "m_eAIDef", Definition((name + " definition").c_str(), a.sphere));
      allies.push_back(Character(name, a.at, allyHandler));
    }
    // The key starts with the name given to the orchestrator entity above, so the two must change
    // together. The list is in place before command_init is sent.
    ListAnswers()["orchestrator.command_get_attackers"] = allies;
    m_secondary = Make("SecondaryAttackerEnemy", "secondary");
    Kit().SendValues(m_secondary, "command_init(entity)", EntityRef(m_enemy));
    const Script* script = m_secondary->GetType()->GetScript();
    for (int i = 0; i < script->GetMemberCount(); ++i) {
      // Found by name among the script's members; if none matches, m_function stays null and Ready
      // returns false.
      if (std::string(script->GetMember(i)->GetName().CStr()) == "DetermineForwardHeading")
        m_function = script->GetMember(i)->GetFunction();
    }
  }
  ~Flank() { m_kit.reset(); }
  bool Ready() const { return m_ok && m_function; }
  bool Determine() {
    ValueCell cells[2] = {};
    // Calls the function directly, without sending a message. The bool result comes back in the
    // first cell, while the chosen heading is left in _nMoveHeading for Heading to read.
    Task::CallFunction(Kit().GetTask(m_secondary), m_function, cells, m_secondary,
                       m_secondary->GetType()->GetScript());
    return CellTraits<bool>::Read(cells);
  }
  float Heading() { return Get<float>(m_secondary, "_nMoveHeading"); }
  int Allies() { return Get<ScriptList<EntityRef>>(m_secondary, "_OtherAttackersList").Size(); }

private:
  Entity* Definition(const char* name, float sphere) {
    Entity* def = Make("EnemyDef", name);
    // The same limit that both benchmarks pass to PlainForwardHeading; a different value here
    // could make the two forms disagree on a refusal.
    Set(def, "m_nMaxTurnDeg", 180.0f);
    Set(def, "m_nCombatInfluenceSphere", sphere);
    return def;
  }
  Entity* Character(const std::string& name, const Vector& at, Entity* handler) {
    Entity* root = Make("CharacterRoot", name.c_str(), "PivotNode");
    Entity* brain = Make("CharacterAIBrain", (name + " brain").c_str(), "AIBrainNode");
    Set(root, "worldPos", at);
    Set(root, "m_tIsPlaceHolder", false);
    Set(root, "m_eBehaviorHandler", handler);
    Set(root, "m_eAIBrain", brain);
    Set(brain, "agentFaction", 1);
    return root;
  }
  GameModuleKit& GameKit() override { return *m_kit; }
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_enemy = nullptr;
  Entity* m_secondary = nullptr;
  ScriptFunction m_function = nullptr;
  bool m_ok = false;
};

void BM_ScriptForwardHeading(benchmark::State& state) {
  Flank flank;
  if (!flank.Ready()) {
    state.SkipWithError("the secondary attacker did not register");
    return;
  }
  float plain = 0.0f;
  // Determine must run before Heading, which reads what it stored. Both forms must accept the
  // turn, the script must have listed all eight allies, and the headings must agree within 0.0001
  // radians; otherwise the ratio would compare different work.
  if (!flank.Determine() || flank.Allies() != kAllies ||
      !PlainForwardHeading(Vector(0, 0, 0), Vector(0, 0, 8), Layout(), 180.0f, &plain) ||
      std::fabs(plain - flank.Heading()) > 1e-4f) {
    state.SkipWithError("the script and the plain choice disagree");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(flank.Determine());
  }
  // kIsRate divides the number of calls by the time and kInvert turns that over, so the counter
  // shows seconds per call.
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCalls,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScriptForwardHeading)->Unit(benchmark::kMillisecond);

void BM_PlainForwardHeading(benchmark::State& state) {
  const std::vector<AllyAt> allies = Layout();
  Vector target(0.0f, 0.0f, 8.0f);
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      float heading = 0.0f;
      // Makes the target opaque on each call, so the compiler cannot work out the heading once and
      // reuse it.
      benchmark::DoNotOptimize(target);
      benchmark::DoNotOptimize(PlainForwardHeading(Vector(0, 0, 0), target, allies, 180.0f, &heading));
      benchmark::DoNotOptimize(heading);
    }
  }
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCalls,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainForwardHeading)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_ScriptForwardHeading", "BM_PlainForwardHeading"})
