// The absolute animation placement of the character capsule against the
// same placement in plain C++:
//   BM_AbsoluteUpdateScript: 100 CharacterPhysics controller capsules in
//   the absolute mode (placed where their visual stands, no teleport), each
//   sent one "command_absolute_update" per frame with placement, for 600
//   frames: ms per 600 frames;
//   BM_AbsoluteUpdatePlain: the same 100 capsules placed from C++ with Quat
//   and Vector: the same track samples, the one-frame prediction, the start
//   frame's turn and the same node write.
// The ratio is what the script's placement costs over the arithmetic and
// the node write it comes down to.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/embeddedjointnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"

namespace {

const int kCapsules = 100;
const int kFrames = 600;
const float kFrame = 1.0f / 60.0f;
const float kDuration = 2.0f;
const Vector kTrackVelocity(0.5f, 0.0f, 1.0f);
const float kYawRate = 0.5f;

// The game-pivot track (index 0) of every capsule's animation.
Vector TrackPos(float t) { return kTrackVelocity * std::max(0.0f, std::min(kDuration, t)); }
Quat TrackOrient(float t) {
  const float a = kYawRate * std::max(0.0f, std::min(kDuration, t));
  return Quat(0.0f, std::sin(a / 2.0f), 0.0f, std::cos(a / 2.0f));
}

// A blend source answering the track samples.
struct SourceB : ScriptModule<SourceB> {};
const SourceB::Property<float> kPlayPos{"playPos:number", "0.25", nullptr};
struct SourceRoot : SourceB::Block<SourceRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnPos(ScriptReply<Vector> out, int32_t, float t) { out = TrackPos(t); }
  void OnOrient(ScriptReply<Quat> out, int32_t, float t) { out = TrackOrient(t); }
  void OnDuration(ScriptReply<float> out) { out = kDuration; }
};
Script* RegisterSource(int index) {
  return RegisterScriptModule<SourceB>(ScriptModuleHeader("BlendSourceBench", index).Base("Node"),
                                       {RootBlock<SourceRoot>(), On<&SourceRoot::OnPos>(kGetTrackPosAtGivenTimeMessage),
                                        On<&SourceRoot::OnOrient>(kGetTrackOrientAtGivenTimeMessage),
                                        On<&SourceRoot::OnDuration>(kGetDurationMessage)});
}

class CapsuleWorld {
public:
  explicit CapsuleWorld(bool script) {
    m_kit.reset(new GameModuleKit());
    m_kit->UseWorldLibDouble();
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    m_kit->OverrideModule(244, &RegisterSource);
    m_kit->Start();
    RegisterEmbeddedJointNodeType();
    m_physics.reset(new PhysicsScene(*m_kit));
    m_kit->Kit().SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", m_physics->World());
    Entity* def = m_kit->Make("CharacterDef", "def");
    Entity* source = m_kit->Make("BlendSourceBench", "source");
    for (int i = 0; i < kCapsules; ++i) {
      Entity* root = m_kit->Make("CharacterRoot", "root", "PivotNode", Root());
      m_kit->Kit().SetPropertyValue(root, "m_eCharacterDef", def);
      const Vector at(2.0f * (i % 10) - 10.0f, 1.0f, 2.0f * (i / 10) - 10.0f);
      Entity* e = m_physics->Capsule(script ? "CharacterPhysics" : nullptr, "MovementPhysics", CastToNodeClass(root), at, 4, 1);
      if (script) {
        m_kit->Kit().SendValues(e, "command_activate_collision(entity)", root);
        m_kit->Kit().SendValues(e, "command_goto_animation_mode(truth,truth,entity,number,truth)", false, false, source,
                                0.0f, false);
        e->RunScriptTask();
      }
      m_capsules.push_back(e);
      m_starts.push_back(at);
    }
  }
  ~CapsuleWorld() {
    m_physics.reset();
    m_kit.reset();
  }
  Node* Root() { return CastToNodeClass(reinterpret_cast<Entity*>(m_kit->Scene())); }
  void ScriptUpdates() {
    for (Entity* capsule : m_capsules) {
      m_kit->Kit().SendValues(capsule, "command_absolute_update(number,truth)", kFrame, true);
    }
  }
  // The same placement: the start frame at the capsule's start, the track
  // sampled one frame ahead of play position 0.25, its orientation at the
  // play position, and the node write of the teleport.
  void PlainUpdates() {
    const float now = 0.25f * kDuration;
    const Vector offset = TrackPos(now + kFrame) - TrackPos(0.0f);
    const Quat orient = TrackOrient(now);
    for (size_t i = 0; i < m_capsules.size(); ++i) {
      const Quat start(0, 0, 0, 1);
      const Vector target = m_starts[i] + start.Rotate(offset);
      PivotNode* node = static_cast<PivotNode*>(CastToNodeClass(m_capsules[i]));
      node->GetTransform().SetWorldPosAndOrient(target, (orient * start).GetNormalized(), 0);
    }
  }

private:
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  std::vector<Entity*> m_capsules;
  std::vector<Vector> m_starts;
};

void BM_AbsoluteUpdateScript(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<CapsuleWorld> world(new CapsuleWorld(true));
    state.ResumeTiming();
    for (int frame = 0; frame < kFrames; ++frame) world->ScriptUpdates();
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AbsoluteUpdateScript)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AbsoluteUpdatePlain(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<CapsuleWorld> world(new CapsuleWorld(false));
    state.ResumeTiming();
    for (int frame = 0; frame < kFrames; ++frame) world->PlainUpdates();
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AbsoluteUpdatePlain)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_AbsoluteUpdateScript", "BM_AbsoluteUpdatePlain"})
