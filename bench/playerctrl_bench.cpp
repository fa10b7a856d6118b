// PlayerCtrl's input loop on the game modules' kit: a hero on the written
// character body and AI modules, driven by an active controller among 20
// enemies standing in its target cone (within the 6 m range, the hero's
// written brain finding all 20 visible and choosing the target among them by
// cone and range, lock-on on, the combat orchestrator saying "in combat"), 1,000 frames
// stepped through the script-update control's buckets; reported as the time
// of one frame (the "per_frame" counter, in seconds);
//   BM_InputLoopFrames: the world with the controller active (bucket 4 runs
//   StateActiveDefault's seventeen steps every frame);
//   BM_WorldFramesNoPlayer: the same world with the controller deactivated
//   (the hero and the enemies still run their frames).
// No input device is plugged: the button and stick queries reach no input
// control and answer nothing, so every step runs its queries and sends but
// no attack starts. The difference of the two is the loop's cost per frame;
// the ratio is the whole frame over the frame without the player.
#include <benchmark/benchmark.h>

#include <cmath>

#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/aiperceptionkit.h"
#include "tests/support/cameradoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/writtenai.h"

namespace {

const int kEnemies = 20;
const int kFrames = 1000;
// The perception kit's types (its "ScriptedBrain", the written brain with what
// it finds visible scripted, first).
const int kFixtureTypes = 600;

using namespace characterrootdoubles;

class PlayerWorld : public KitAccess {
public:
  explicit PlayerWorld(bool active) : m_kit(new GameModuleKit()) {
    ClearAll();
    WatchAnimationEnums(false);
    // The written character body and AI modules.
    UseDoubles(*m_kit);
    UseWrittenBrain(*m_kit);
    UseWrittenPerception(*m_kit);
    UseWrittenGroups(*m_kit);
    m_kit->UseWrittenModule(232);
    UseWrittenPlayerHud(*m_kit);
    m_kit->UseWrittenModule(311);
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start() && aiperceptionkit::RegisterFixtureTypes(kFixtureTypes);
    m_fragments.reset(new FragmentsDouble(*m_kit));
    SetCharacterNodeDoubleBones({"Root", "Attach RHand"});
    MakeCharacterWorld();
    Set(m_kit->Library(17), "m_eGameStateCtrl", Make("GameStateCtrl", "gamestate"));
    m_kit->Kit().Send(Make("SessionLogCtrl", "sessionlog"), "initialize_local");
    Set(m_kit->Library(26), "g_eCharacterSpecialDef", Make("CharacterSpecialDef", "special"));
    m_fragments->Add("root.fragment", {{{"CharacterPhysics", "CollisionCapsuleNode", "MovementPhysics", -1},
                                        {"ScriptedBrain", "AIBrainNode", "AIBrain", -1},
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
    const ScriptList<EntityRef> defs = m_kit->Kit().Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_eCharacterDefList");
    defs.Resize(3);
    defs[0] = EntityRef(Def("hero def", 0, 0));
    defs[2] = EntityRef(Def("enemy def", 2, -1));
    m_hero = Character("hero", 0, Vector(0, 0, 0));
    for (int i = 0; i < kEnemies; ++i) {
      // A fan in front of the hero, 2 to 5 m away.
      const float angle = -1.2f + 2.4f * static_cast<float>(i) / (kEnemies - 1);
      const float range = 2.0f + static_cast<float>(i % 4);
      m_enemies.push_back(Character(("enemy " + std::to_string(i)).c_str(), 2,
                                    Vector(range * std::sin(angle), 0.0f, range * std::cos(angle))));
    }
    m_kit->Step(0.016f);
    for (Entity* enemy : m_enemies) m_kit->Kit().SendValues(enemy, "command_set_lod_level(integer)", 2);
    m_kit->Step(0.016f);
    for (Entity* enemy : m_enemies) Set(enemy, "m_nHealth", 100.0f);
    // The hero's brain finds every enemy visible.
    ScriptFunctionLocal<ScriptList<EntityRef>> visible;
    for (Entity* enemy : m_enemies) visible.Get().PushBack(m_kit->Kit().Property<EntityRef>(enemy, "m_eAIBrain"));
    Set(Ref(m_hero, "m_eAIBrain"), "testVisible", visible.Get());
    Answers<bool>()["orchestrator.command_is_in_combat"] = true;
    m_player = Make("PlayerCtrl", "player");
    Set(m_player, "m_eSinglePlayCamera", MakeCameraCtrl(*m_kit, "camera"));
    Entity* hud = Make("PlayerHUD", "hud");
    // The HUD finds its combo build-up display among its children by name.
    Make("ComboBuildupHud", "ComboBuildupHUD", "Node", static_cast<Node*>(hud));
    Set(m_player, "m_eSingleplayHUD", hud);
    Set(m_player, "m_tUseTargetLocking", true);
    Set(m_player, "m_nTargetLockDistance", 6.0f);
    m_kit->Kit().Send(m_player, "initialize_local");
    m_kit->Kit().Send(m_player, "initialize_external");
    if (active) m_kit->Kit().SendValues(m_player, "command_activate_player_ctrl(integer,truth,entity)", 0, false, EntityRef(m_hero));
    // The loop's first frame waits; the second runs its steps.
    Step();
    Step();
  }
  ~PlayerWorld() {
    m_fragments.reset();
    m_kit.reset();
  }
  bool Ready(bool active) const {
    bool ready = m_ok && !m_kit->Kit().Property<bool>(m_hero, "m_tIsPlaceHolder");
    for (Entity* enemy : m_enemies) ready = ready && !m_kit->Kit().Property<bool>(enemy, "m_tIsPlaceHolder");
    const bool playing = m_kit->Kit().Property<int32_t>(m_player, "m_iPlayerId") == 0;
    // An active loop has its target from the hero's brain.
    const bool targeted = m_kit->Kit().Property<EntityRef>(m_player, "m_eTarget").Get() != nullptr;
    return ready && playing == active && targeted == active;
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
  Entity* Def(const char* name, int32_t type, int32_t playable) {
    Entity* def = Make("CharacterDef", name);
    Set(def, "m_icharactertype", type);
    Set(def, "m_iplayablecharacter", playable);
    Set(def, "m_nmaxhealth", 100.0f);
    Set(def, "m_ndistanceremoveattacktarget", 10.0f);
    Set(def, "m_echaracterfragment", Fragment("CharacterRootFragment", "root.fragment"));
    Set(def, "m_emodelfragment", Fragment(nullptr, "model.fragment"));
    return def;
  }
  Entity* Character(const char* name, int32_t type, const Vector& at) {
    Entity* root = Make("CharacterRoot", name, "PivotNode");
    Set(root, "_iCharacterType", type);
    Set(root, "worldPos", at);
    m_kit->Kit().Send(root, "initialize_local");
    m_kit->Kit().Send(root, "initialize_external");
    return root;
  }

  GameModuleKit& GameKit() override { return *m_kit; }
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<FragmentsDouble> m_fragments;
  Entity* m_hero = nullptr;
  Entity* m_player = nullptr;
  std::vector<Entity*> m_enemies;
  bool m_ok = false;
};

void RunFrames(benchmark::State& state, bool active) {
  PlayerWorld world(active);
  if (!world.Ready(active)) {
    state.SkipWithError("the world did not come up on the written body");
    return;
  }
  for (auto _ : state) {
    for (int frame = 0; frame < kFrames; ++frame) world.Step();
  }
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_InputLoopFrames(benchmark::State& state) { RunFrames(state, true); }
BENCHMARK(BM_InputLoopFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WorldFramesNoPlayer(benchmark::State& state) { RunFrames(state, false); }
BENCHMARK(BM_WorldFramesNoPlayer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_InputLoopFrames", "BM_WorldFramesNoPlayer"})
