// The enemy AI's per-frame bookkeeping against the same bookkeeping on
// std::vector in plain C++:
//   BM_PerceptionFrameScript: one frame of a Perception that knows 32
//   enemies (its brain's seen list answered by a script: the known-enemy
//   refresh with its memory, the one bubble pass, the reachability check)
//   plus the tactical update of all 32, 1000 frames;
//   BM_PerceptionFramePlain: the same 32 enemies kept in a std::vector of
//   records: refreshed from the seen list, aged out, one bubble pass by
//   distance, and the same tactical bits from the same positions, headings,
//   health and attacker answers;
//   BM_GetTargetScript: CharacterAIBrain's command_get_target over 32
//   visible agents (cone, range, ignore list, scores and the sorted
//   insertion), 1000 questions;
//   BM_GetTargetPlain: the same choice over a std::vector of the 32.
// The ratios are what the scripts' bookkeeping costs over the arithmetic.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/characteraibrain_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/aiperceptionkit.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"

namespace {

const int kEnemies = 32;
// Also the number of questions each target benchmark asks, so both pairs report the time of 1000
// operations.
const int kFrames = 1000;
// 1/128 s, exact in binary floating point, so frame times such as kTick * 999 carry no rounding
// error. 1000 frames cover 7.8125 s.
const float kTick = 0.0078125f;
const float kPi = 3.14159265f;

// The character under test at the origin facing +z and 32 enemies on two
// rings around it, turned a little off the heading (one of them attacking
// it, every fifth weak), all seen and visible.
struct AIWorld {
  // Builds the whole scene in dependency order: doubles and node types are chosen before Start,
  // the definition exists before Character links to it, and the seen lists, attacker and victim
  // are filled in before the first step. The script benchmarks construct it with the timer paused,
  // so none of this is measured.
  AIWorld() {
    kit.reset(new GameModuleKit());
    kit->UseWorldLibDouble();
    kit->UseAINodeTypes();
    kit->OverrideWithStrictDouble(126, &aiperceptionkit::RegisterOrchestrator, "the combat orchestration issue (CombatOrchestrator)");
    kit->Start();
    aiperceptionkit::RegisterFixtureTypes(600);
    orchestrator = kit->Make("CombatOrchestrator", "orchestrator");
    Kit().SetPropertyValue(kit->Library(24), "g_eCombatOrchestrator", EntityRef(orchestrator));
    Entity* world = kit->Make("TestWorld", "ai world");
    Kit().SetPropertyValue(kit->Library(24), "g_eAIWorld", EntityRef(world));
    def = kit->Make("TestDef", "definition");
    self = Character("self", Vector(0, 0, 0), true);
    brain = Kit().Property<EntityRef>(self, "m_eAIBrain").Get();
    Kit().SetPropertyValue(brain, "agentType", 3);  // wandering: no regular reachability queries
    Entity* handler = kit->Make("RecordingHandler", "self handler", "Node", kit->Scene());
    perception = kit->Make("Perception", "Perception", "Node", CastToNodeClass(handler));
    Kit().SetPropertyValue(self, "m_eBehaviorHandler", EntityRef(handler));
    Kit().SetPropertyValue(handler, "m_eAIDef", EntityRef(def));
    for (int i = 0; i < kEnemies; ++i) {
      // Neighbours stand 11.25 degrees apart. The extra 0.05 rad (about 2.9 degrees) keeps enemies
      // 0, 8, 16 and 24 off the axes, where the front/behind and left/right tests would hang on
      // rounding. Enemy 8, for instance, lies at 92.9 degrees, clearly behind.
      const float a = 2.0f * kPi * static_cast<float>(i) / kEnemies + 0.05f;
      // Even enemies stand at 6 m, beyond the 5 m that Target asks for, and odd ones at 1.5 m, so
      // only the inner ring can be chosen.
      const float r = i % 2 ? 1.5f : 6.0f;
      const std::string name = "enemy " + std::to_string(i);
      Entity* e = Character(name.c_str(), Vector(r * std::sin(a), 0, r * std::cos(a)));
      if (i % 5 == 0) Kit().SetPropertyValue(e, "m_nHealth", 30.0f);
      enemies.push_back(e);
    }
    // Both lists hold the enemies' brains, not their character roots. They belong to self's brain,
    // which has these test properties because it is made as a ScriptedBrain.
    ScriptList<EntityRef> sees = Kit().Property<ScriptList<EntityRef>>(brain, "testSees");
    ScriptList<EntityRef> visible = Kit().Property<ScriptList<EntityRef>>(brain, "testVisible");
    for (Entity* e : enemies) {
      sees.PushBack(Kit().Property<EntityRef>(e, "m_eAIBrain"));
      visible.PushBack(Kit().Property<EntityRef>(e, "m_eAIBrain"));
    }
    Kit().SetPropertyValue(orchestrator, "orchestratorDoubleAttacker", EntityRef(enemies[8]));
    Kit().SetPropertyValue(orchestrator, "orchestratorDoubleVictim", EntityRef(self));
    Kit().SendValues(handler, "command_init(entity)", EntityRef(self));
    kit->Step(1.25f);
    kit->Step(kTick);
  }
  ScriptKit& Kit() { return kit->Kit(); }
  // Makes one character from five entities and links them: the root points to its capsule, visual,
  // brain and definition, and the brain points back to the root. The position is written to root
  // and capsule alike, so the two agree. Needs def to be set already.
  Entity* Character(const char* name, const Vector& at, bool scripted = false) {
    const std::string n = name;
    Entity* root = kit->Make("TestCharacter", name, "PivotNode", kit->Scene());
    Entity* capsule = kit->Make("TestCapsule", (n + " capsule").c_str(), "PivotNode", kit->Scene());
    Entity* actor = kit->Make("TestActor", (n + " actor").c_str());
    Entity* visual = kit->MakeNode("PivotNode", (n + " visual").c_str(), kit->Scene());
    Entity* b = kit->Make(scripted ? "ScriptedBrain" : "CharacterAIBrain", (n + " brain").c_str(), "AIBrainNode");
    Kit().SetPropertyValue(root, "worldPos", at);
    Kit().SetPropertyValue(capsule, "worldPos", at);
    Kit().SetPropertyValue(capsule, "actor", EntityRef(actor));
    Kit().SetPropertyValue(root, "m_eCharacterPhysics", EntityRef(capsule));
    Kit().SetPropertyValue(root, "m_eCharacterVisual", EntityRef(visual));
    Kit().SetPropertyValue(root, "m_eAIBrain", EntityRef(b));
    Kit().SetPropertyValue(root, "m_eCharacterDef", EntityRef(def));
    Kit().SetPropertyValue(b, "m_eCharacterRoot", EntityRef(root));
    // The scripted character gets faction 0 and the others 1, which puts self on a different side
    // from all 32 enemies.
    Kit().SetPropertyValue(b, "agentFaction", scripted ? 0 : 1);
    return root;
  }
  // Asks the brain for a target with the arguments PlainGetTarget receives: heading 0, cone pi/2,
  // range 5. The answer comes back in cell 0 and the arguments start at cell 1.
  Entity* Target() {
    ValueCell cells[16] = {};
    CellTraits<float>::Write(cells + 1, 0.0f);
    CellTraits<float>::Write(cells + 2, kPi / 2.0f);
    CellTraits<float>::Write(cells + 3, 5.0f);
    CellTraits<EntityRef>::Write(cells + 4, EntityRef());
    // A list in a raw cell has no C++ destructor, so it is initialised here and must be destroyed
    // by hand after the send. The answer is in another cell and can still be read afterwards.
    CellTraits<ScriptList<EntityRef>>::Type()->InitValue(cells + 5);
    Kit().Send(brain, "command_get_target(number,number,number,entity,list(entity)):entity", cells);
    CellTraits<ScriptList<EntityRef>>::Type()->DestroyValue(cells + 5);
    return CellTraits<EntityRef>::Read(cells).Get();
  }

  // The only owning member; the entity pointers below are plain references into its world and must
  // not be used once it is gone.
  std::unique_ptr<GameModuleKit> kit;
  Entity* orchestrator = nullptr;
  Entity* def = nullptr;
  Entity* self = nullptr;
  Entity* brain = nullptr;
  Entity* perception = nullptr;
  std::vector<Entity*> enemies;
};

// --- The same bookkeeping in plain C++.
struct Enemy {
  // Equals the enemy's index in the vector; PlainPerceptionFrame relies on this to get from a
  // known record back to its enemy.
  int id;
  Vector pos;
  float health;
  bool attacking;
  bool stunned;
  bool prone;
};
struct Known {
  int id;
  Vector pos;
  // Time of the last sighting in seconds, on the same clock as the now argument.
  float seen;
  int bits;
};
// Repeats the angles, radii, health values and attacker of AIWorld's constructor. A change to one
// must be made in the other, or the two sides of the ratio no longer do the same work.
std::vector<Enemy> PlainEnemies() {
  std::vector<Enemy> out;
  for (int i = 0; i < kEnemies; ++i) {
    const float a = 2.0f * kPi * static_cast<float>(i) / kEnemies + 0.05f;
    const float r = i % 2 ? 1.5f : 6.0f;
    out.push_back({i, Vector(r * std::sin(a), 0, r * std::cos(a)), i % 5 == 0 ? 30.0f : 100.0f, i == 8, false, false});
  }
  return out;
}
// Sums flags that are each added at most once, so addition acts as a bitwise or. Enemy 8
// (attacking, 6 m away, behind and to the right, healthy, not the target) gets 1 + 4 + 128 + 32 +
// 256 + 1024 + 2048 + 16384 = 19877.
int TacticalBits(const Enemy& e, const Vector& self, const Vector& face, const Vector& right, int target) {
  const Vector d = e.pos - self;
  const float dist = d.Length();
  int bits = e.attacking ? 1 : 0;
  bits += dist < 3.0f ? 2 : 4;
  // Comes on top of the 3 m flag: an enemy at 1.5 m gets 2 + 8.
  if (dist < 2.0f) bits += 8;
  bits += e.stunned ? 16 : 128;
  bits += e.prone ? 64 : 32;
  if (!e.stunned && !e.prone) bits += 256;
  // An enemy exactly at the searcher's position has no direction; the zero vector avoids a
  // division by zero.
  const Vector dir = dist > 0.0f ? d * (1.0f / dist) : Vector(0, 0, 0);
  // Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN and
  // an enemy dead ahead would count as behind. The clamp prevents that.
  bits += std::acos(std::max(-1.0f, std::min(1.0f, dir.Dot(face)))) < kPi / 2.0f ? 512 : 1024;
  bits += std::acos(std::max(-1.0f, std::min(1.0f, dir.Dot(right)))) < kPi / 2.0f ? 2048 : 4096;
  bits += e.id == target ? 8192 : 16384;
  if (e.health < 50.0f) bits += 32768;
  return bits;
}
// Runs one frame on a list the caller keeps between frames, since sighting times and the order
// reached so far carry over. Each known id must be a valid index into seen.
void PlainPerceptionFrame(std::vector<Known>& known, const std::vector<Enemy>& seen, float now) {
  const Vector self(0, 0, 0), face(0, 0, 1), right(1, 0, 0);
  for (const Enemy& e : seen) {
    auto it = std::find_if(known.begin(), known.end(), [&](const Known& k) { return k.id == e.id; });
    if (it == known.end()) {
      known.push_back({e.id, e.pos, now, 0});
    } else {
      it->pos = e.pos;
      it->seen = now;
    }
  }
  // Forgets enemies unseen for more than a second. In this benchmark all 32 are refreshed every
  // frame, so the pass only costs its scan.
  known.erase(std::remove_if(known.begin(), known.end(), [&](const Known& k) { return now - k.seen > 1.0f; }),
              known.end());
  // A single pass carries the farthest enemy to the end but moves a near one forward by just one
  // place, so the order settles over several frames, at most 31 for 32 enemies. Starting at 1 also
  // makes an empty list harmless.
  for (size_t i = 1; i < known.size(); ++i) {
    if ((known[i].pos - self).Length() < (known[i - 1].pos - self).Length()) std::swap(known[i], known[i - 1]);
  }
  // Looks enemies up by id because the pass above has reordered the list. Target -1 matches no id,
  // so every enemy gets the not-the-target flag 16384.
  for (Known& k : known) k.bits = TacticalBits(seen[static_cast<size_t>(k.id)], self, face, right, -1);
}
// Returns the id with the lowest score, or -1 when no agent passes. With the benchmark's arguments
// only enemies 1, 3, 29 and 31 are within both range and cone; 31, about 8.4 degrees off the
// heading, scores 2.14 against 2.55 for enemy 1 and wins.
int PlainGetTarget(const std::vector<Enemy>& agents, float heading, float cone, float range) {
  const Vector self(0, 0, 0);
  const Vector face(std::sin(heading), 0, std::cos(heading));
  std::vector<float> scores;
  std::vector<int> ids;
  for (const Enemy& e : agents) {
    const Vector d = e.pos - self;
    const float dist = d.Length();
    if (!(dist < range)) continue;
    const Vector dir = dist > 0.0f ? d * (1.0f / dist) : Vector(0, 0, 0);
    // The cone is a full angle, so half of it is allowed on either side: 45 degrees for pi/2.
    // Without the clamp a NaN would compare false and let the agent through.
    if (std::acos(std::max(-1.0f, std::min(1.0f, dir.Dot(face)))) > cone / 2.0f) continue;
    const float forward = d.Dot(face);
    // The size of the ground-plane cross product, which is the distance in metres from the heading
    // line. Its weight of 3 favours agents straight ahead over nearer ones off to the side.
    const float sideways = std::fabs(d.x * face.z - d.z * face.x);
    const float score = forward + 3.0f * sideways;
    // Scores and ids are parallel vectors, so both insert at the same place. upper_bound puts an
    // equal score after the existing ones, so the earlier agent wins a tie.
    const size_t at = static_cast<size_t>(std::upper_bound(scores.begin(), scores.end(), score) - scores.begin());
    scores.insert(scores.begin() + static_cast<long>(at), score);
    ids.insert(ids.begin() + static_cast<long>(at), e.id);
  }
  return ids.empty() ? -1 : ids.front();
}

void BM_PerceptionFrameScript(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<AIWorld> world(new AIWorld());
    state.ResumeTiming();
    for (int frame = 0; frame < kFrames; ++frame) {
      world->kit->Step(kTick);
      world->Kit().SendValues(world->perception, "command_update_tactical_info");
    }
    state.PauseTiming();
    state.counters["known"] = PropertyRef<ScriptList<EnemyStruct>>(world->perception, perception::kKnownEnemyStructList.GetModule(),
                                                                   perception::kKnownEnemyStructList.GetIndex())
                                  .Get()
                                  .Size();
    // Destroyed by hand while the timer is paused; left to the end of the scope, the teardown
    // would be timed. The counter above has to be read first.
    world.reset();
    state.ResumeTiming();
  }
}
// One iteration already holds all 1000 frames, so the reported time is for the whole run, not for
// one frame.
BENCHMARK(BM_PerceptionFrameScript)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PerceptionFramePlain(benchmark::State& state) {
  const std::vector<Enemy> enemies = PlainEnemies();
  for (auto _ : state) {
    // Starts empty and lives through all frames: the first frame inserts the 32 records and later
    // ones only refresh them.
    std::vector<Known> known;
    for (int frame = 0; frame < kFrames; ++frame) PlainPerceptionFrame(known, enemies, kTick * static_cast<float>(frame));
    benchmark::DoNotOptimize(known.data());
    state.counters["known"] = static_cast<double>(known.size());
  }
}
BENCHMARK(BM_PerceptionFramePlain)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GetTargetScript(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<AIWorld> world(new AIWorld());
    state.ResumeTiming();
    Entity* chosen = nullptr;
    for (int i = 0; i < kFrames; ++i) chosen = world->Target();
    benchmark::DoNotOptimize(chosen);
    // Reports the chosen enemy's index, comparable with the id the plain version reports. An
    // entity not among the enemies would show as 32, where the plain version shows -1 for no
    // target.
    state.counters["chosen"] = static_cast<double>(std::find(world->enemies.begin(), world->enemies.end(), chosen) - world->enemies.begin());
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GetTargetScript)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GetTargetPlain(benchmark::State& state) {
  const std::vector<Enemy> enemies = PlainEnemies();
  for (auto _ : state) {
    int chosen = -1;
    for (int i = 0; i < kFrames; ++i) chosen = PlainGetTarget(enemies, 0.0f, kPi / 2.0f, 5.0f);
    benchmark::DoNotOptimize(chosen);
    state.counters["chosen"] = chosen;
  }
}
BENCHMARK(BM_GetTargetPlain)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Each pair names the script benchmark first and its plain peer second. The names are strings, so
// renaming a benchmark function means changing them here too.
BENCH_RATIO_MAIN({"BM_PerceptionFrameScript", "BM_PerceptionFramePlain"}, {"BM_GetTargetScript", "BM_GetTargetPlain"})
