// The character capsule's move request against the bare controller move:
//   BM_AttemptMoveScript: 100 CharacterPhysics controller capsules on a
//   floor, each sent one "command_attempt_move" per frame, for 600 frames
//   of physics: ms per 600 frames;
//   BM_AttemptMovePlain: 100 capsules of the same size whose controllers
//   are moved from C++ with the displacement, threshold, sharpness and
//   masks the script gives them, for the same frames.
// The ratio is what the script's request costs over the physics layer's own
// move (the physics steps are in both).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/collision/physx/physx_charactercontroller.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/collision/physx/physx_services.h"
#include "kernel/scenegraph/embeddedjointnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"

namespace {

const int kCapsules = 100;
const int kFrames = 600;
const float kFrame = 1.0f / 60.0f;
const Vector kVelocity(0.0f, 0.0f, 2.0f);

// The kit with the physics system, a floor and the capsules in a grid.
class CapsuleWorld {
public:
  explicit CapsuleWorld(bool script) {
    m_kit.reset(new GameModuleKit());
    m_kit->UseWorldLibDouble();
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    m_kit->Start();
    RegisterEmbeddedJointNodeType();
    m_physics.reset(new PhysicsScene(*m_kit));
    m_kit->Kit().SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", m_physics->World());
    Entity* def = m_kit->Make("CharacterDef", "def");
    m_kit->Kit().SetPropertyValue(def, "m_icharactertype", 7);
    m_physics->Box(Vector(0, -0.5f, 0), Vector(100.0f, 0.5f, 100.0f));
    for (int i = 0; i < kCapsules; ++i) {
      Entity* root = m_kit->Make("CharacterRoot", "root", "PivotNode", Root());
      m_kit->Kit().SetPropertyValue(root, "m_eCharacterDef", def);
      const Vector at(2.0f * (i % 10) - 10.0f, 1.0f, 2.0f * (i / 10) - 10.0f);
      Entity* e = m_physics->Capsule(script ? "CharacterPhysics" : nullptr, "MovementPhysics", CastToNodeClass(root), at, 4, 1);
      if (script) m_kit->Kit().SendValues(e, "command_activate_collision(entity)", root);
      m_capsules.push_back(e);
    }
    Frame();
  }
  ~CapsuleWorld() {
    m_physics.reset();
    m_kit.reset();
  }
  Node* Root() { return CastToNodeClass(reinterpret_cast<Entity*>(m_kit->Scene())); }
  void Frame() { m_physics->Step(kFrame); }
  void ScriptMoves() {
    for (Entity* capsule : m_capsules) {
      m_kit->Kit().SendValues(capsule, "command_attempt_move(vector,number)", kVelocity, kFrame);
    }
  }
  // What the script's request does for a controller: one move with the
  // downward velocity of the world's rate, threshold 0 and sharpness 1.
  void PlainMoves() {
    const float gravity = -0.05f * 60.0f;
    const Vector displacement = Vector(kVelocity.x, kVelocity.y + gravity, kVelocity.z) * kFrame;
    for (Entity* capsule : m_capsules) {
      CollisionVolumeNode* node = static_cast<CollisionVolumeNode*>(capsule);
      Physics::CharacterController* controller = static_cast<Physics::CharacterController*>(node->GetActor());
      Physics::CollisionNodeLink* link = controller->GetCollisionNode();
      const int32_t mask = link ? static_cast<int32_t>(link->GetPivotSheetCollisionMask()) : 0;
      controller->Move(displacement, 0.0f, 1.0f, mask, 0, 39);
    }
  }

private:
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  std::vector<Entity*> m_capsules;
};

void BM_AttemptMoveScript(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<CapsuleWorld> world(new CapsuleWorld(true));
    state.ResumeTiming();
    for (int frame = 0; frame < kFrames; ++frame) {
      world->ScriptMoves();
      world->Frame();
    }
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AttemptMoveScript)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AttemptMovePlain(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<CapsuleWorld> world(new CapsuleWorld(false));
    state.ResumeTiming();
    for (int frame = 0; frame < kFrames; ++frame) {
      world->PlainMoves();
      world->Frame();
    }
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AttemptMovePlain)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_AttemptMoveScript", "BM_AttemptMovePlain"})
