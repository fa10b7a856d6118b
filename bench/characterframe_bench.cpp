// CharacterRoot's active frame (steps 1 to 40) on the game modules' kit: 100
// active enemies stepped for 1,000 frames, reported as the time of one
// character-frame (the "per_character_frame" counter, in seconds);
//   BM_ActiveFrames: the written state on the written character body
//   (physics capsule, visual, animation controller) and AI brain, groups and
//   perception (each delivery to the body is also logged, as the tests see it);
//   BM_PlainFrames: the same frame's arithmetic (turn toward the preferred
//   heading, forced movement, stun, push-back decay, the orientation
//   quaternion) in plain C++ over the same 100 characters.
// The ratio is what the script form and its message traffic cost over the
// bare arithmetic.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/writtenai.h"

namespace {

const int kCharacters = 100;
const int kFrames = 1000;

using namespace characterrootdoubles;

// The enemies' world: the kit with the written character body and AI
// modules beside CharacterRoot's other doubles, an enemy definition whose
// fragments carry the sub-system nodes, and the enemies brought to ACTIVE.
class FrameWorld : public KitAccess {
public:
  FrameWorld() : m_kit(new GameModuleKit()) {
    ClearAll();
    WatchAnimationEnums(false);
    UseDoubles(*m_kit);
    UseWrittenBrain(*m_kit);
    UseWrittenPerception(*m_kit);
    UseWrittenGroups(*m_kit);
    m_kit->UseWrittenModule(232);
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start();
    m_fragments.reset(new FragmentsDouble(*m_kit));
    SetCharacterNodeDoubleBones({"Root", "Attach RHand"});
    MakeCharacterWorld();
    Set(m_kit->Library(26), "g_eCharacterSpecialDef", Make("CharacterSpecialDef", "special"));
    m_fragments->Add("root.fragment", {{{"CharacterPhysics", "CollisionCapsuleNode", "MovementPhysics", -1},
                                        {"CharacterAIBrain", "AIBrainNode", "AIBrain", -1},
                                        {"BehaviorHandler", "Node", "BehaviorHandler", -1},
                                        {"CharacterRootLogic", "Node", "CharacterRootLogic", -1}},
                                       nullptr});
    m_fragments->Add("model.fragment", {{{"CharacterVisual", "Character", "visual", -1},
                                         {kAnimationCtrlScript, "Node", "control", 0},
                                         {"AnimationData", "Node", kAnimationDataName, 1},
                                         {"CharacterHeadCtrl", "Node", "head", 0}},
                                        [this](const std::vector<Entity*>& made) {
                                          StartAnimationCtrl(*m_kit, made[1]);
                                          Set(made[0], "m_eAnimationCtrl", made[1]);
                                        }});
    Entity* def = Make("CharacterDef", "enemy def");
    Set(def, "m_icharactertype", 2);
    Set(def, "m_nmaxhealth", 100.0f);
    Set(def, "m_nmaxfaceheadingspeed", 6.0f);
    Set(def, "m_echaracterfragment", Fragment("CharacterRootFragment", "root.fragment"));
    Set(def, "m_emodelfragment", Fragment(nullptr, "model.fragment"));
    const ScriptList<EntityRef> defs = m_kit->Kit().Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_eCharacterDefList");
    defs.Resize(3);
    defs[2] = EntityRef(def);
    for (int i = 0; i < kCharacters; ++i) {
      Entity* enemy = Make("CharacterRoot", ("enemy " + std::to_string(i)).c_str(), "PivotNode");
      Set(enemy, "_iCharacterType", 2);
      Set(enemy, "worldPos", Vector(static_cast<float>(i % 10) * 3.0f, 0.0f, static_cast<float>(i / 10) * 3.0f));
      m_kit->Kit().Send(enemy, "initialize_local");
      m_kit->Kit().Send(enemy, "initialize_external");
      m_enemies.push_back(enemy);
    }
    m_kit->Step(0.016f);
    for (Entity* enemy : m_enemies) m_kit->Kit().SendValues(enemy, "command_set_lod_level(integer)", 2);
    m_kit->Step(0.016f);
  }
  ~FrameWorld() {
    m_fragments.reset();
    m_kit.reset();
  }
  bool Ready() const {
    bool active = m_ok && m_kit->GetStrictFailures().empty();
    for (Entity* enemy : m_enemies) active = active && !m_kit->Kit().Property<bool>(enemy, "m_tIsPlaceHolder");
    return active;
  }
  // Turns every enemy toward a new preferred heading and lets them walk.
  void Steer(int frame) {
    for (size_t i = 0; i < m_enemies.size(); ++i) {
      const float heading = std::fmod(0.37f * static_cast<float>(frame + static_cast<int>(i)), 6.2831853f) - 3.1415927f;
      m_kit->Kit().SendValues(m_enemies[i], "command_set_movement(number,number,number)", heading, heading, 0.5f);
    }
  }
  void Step() {
    m_kit->Step(0.016f);
    Log().clear();
    m_kit->Kit().ClearLog();
  }

private:
  Entity* Fragment(const char* script, const char* path) {
    Entity* node = script ? Make(script, path, "FragmentNode") : m_kit->MakeNode("FragmentNode", path);
    Set(node, "assetName", ScriptText(path));
    return node;
  }

  GameModuleKit& GameKit() override { return *m_kit; }
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<FragmentsDouble> m_fragments;
  std::vector<Entity*> m_enemies;
  bool m_ok = false;
};

void BM_ActiveFrames(benchmark::State& state) {
  FrameWorld world;
  if (!world.Ready()) {
    state.SkipWithError("the enemies did not become active on the written body");
    return;
  }
  for (auto _ : state) {
    for (int frame = 0; frame < kFrames; ++frame) {
      if (frame % 10 == 0) world.Steer(frame);
      world.Step();
    }
  }
  state.counters["per_character_frame"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFrames * kCharacters, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ActiveFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame's arithmetic for one character.
struct PlainCharacter {
  float face = 0.0f, pref = 0.0f, forced = 0.0f, stun = 0.0f, push = 1.0f, decay = 2.0f;
  float qy = 0.0f, qw = 1.0f;
  void Frame(float dt, float speed) {
    forced = std::fmax(forced - dt, 0.0f);
    if (stun > 0.0f) stun -= dt;
    float delta = std::remainder(pref - face, 6.2831853f);
    const float step = speed * dt;
    face = std::remainder(face + (std::fabs(delta) <= step ? delta : std::copysign(step, delta)), 6.2831853f);
    if (push > 0.0f) push -= decay * dt;
    qy = std::sin(-face * 0.5f);
    qw = std::cos(-face * 0.5f);
  }
};

void BM_PlainFrames(benchmark::State& state) {
  std::vector<PlainCharacter> characters(kCharacters);
  for (auto _ : state) {
    for (int frame = 0; frame < kFrames; ++frame) {
      for (size_t i = 0; i < characters.size(); ++i) {
        if (frame % 10 == 0) characters[i].pref = std::fmod(0.37f * static_cast<float>(frame + static_cast<int>(i)), 6.2831853f) - 3.1415927f;
        characters[i].Frame(0.016f, 6.0f);
      }
    }
    benchmark::DoNotOptimize(characters.data());
  }
  state.counters["per_character_frame"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFrames * kCharacters, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_ActiveFrames", "BM_PlainFrames"})
