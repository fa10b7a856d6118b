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
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_physicsworld.h"
#include "kernel/collision/physx/physx_services.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/embeddedjointnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "main/physicssteps.h"
#include "main/velmarengine.h"
#include "tests/support/assetkit.h"
#include "tests/support/fakescene.h"
#include "tests/support/gamekit.h"
#include "tests/support/pivotbookkit.h"

namespace {

const int kCapsules = 100;
const int kFrames = 600;
const float kFrame = 1.0f / 60.0f;
const Vector kVelocity(0.0f, 0.0f, 2.0f);

class FrameSource : public PhysicsFrameSource {
public:
  int32_t GetFrameCounter() override { return frame; }
  float GetScaledFrameTime() override { return kFrame; }
  int32_t frame = 0;
};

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
    m_assets.reset(new AssetKit());
    m_scene.reset(new FakeScene());
    m_scene->m_root = Root();
    m_scene->m_playMode = 0;
    SetPhysicsFrameSource(&m_source);
    SetPhysicsSdkFactory(nullptr);
    CreatePhysicsSystem(m_engine);
    m_books.reset(new PivotBookKit());
    m_books->MakeBook(CollisionVolumeNode::kPivotBookName, {"stone"});
    m_books->MakeBook(CollisionNode::kDefaultPivotBook, {"default"});
    Entity* world = Physics::PhysicsWorld::s_type->CreateInstance(0);
    CastToNodeClass(world)->SetParent(Root());
    m_made.push_back(world);
    m_kit->Kit().SetPropertyValue(m_kit->Library(24), "worldLibDoublePhysicsWorld", world);
    Entity* def = m_kit->Make("CharacterDef", "def");
    m_kit->Kit().SetPropertyValue(def, "m_icharactertype", 7);
    Entity* floor = m_kit->MakeNode("CollisionBoxNode", "floor", Root());
    CollisionBoxNode* box = static_cast<CollisionBoxNode*>(floor);
    box->SetWidth(200.0f);
    box->SetHeight(1.0f);
    box->SetDepth(200.0f);
    box->SetPhysicsType(1);
    box->SetMovementType(0);
    box->GetTransform().SetWorldPosition(Vector(0, -0.5f, 0));
    box->UpdateWorldTransform();
    for (int i = 0; i < kCapsules; ++i) {
      Entity* root = m_kit->Make("CharacterRoot", "root", "PivotNode", Root());
      m_kit->Kit().SetPropertyValue(root, "m_eCharacterDef", def);
      Entity* e = script ? m_kit->Make("CharacterPhysics", "MovementPhysics", "CollisionCapsuleNode", CastToNodeClass(root))
                         : m_kit->MakeNode("CollisionCapsuleNode", "MovementPhysics", CastToNodeClass(root));
      CollisionCapsuleNode* capsule = static_cast<CollisionCapsuleNode*>(e);
      capsule->SetHeight(1.8f);
      capsule->SetWidth(0.6f);
      capsule->SetPhysicsType(4);
      capsule->SetMovementType(1);
      capsule->GetTransform().SetWorldPosition(Vector(2.0f * (i % 10) - 10.0f, 1.0f, 2.0f * (i / 10) - 10.0f));
      capsule->UpdateWorldTransform();
      if (script) m_kit->Kit().SendValues(e, "command_activate_collision(entity)", root);
      m_capsules.push_back(e);
    }
    Frame();
  }
  ~CapsuleWorld() {
    Physics::PhysicsSystem::Get()->TakeAllResults();
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) m_kit->Kit().DeleteEntity(*it);
    m_kit.reset();
    DestroyPhysicsSystem(m_engine);
    SetPhysicsFrameSource(nullptr);
    m_scene.reset();
    m_assets->Manager().DeleteAllAssets();
    m_books.reset();
    m_assets.reset();
  }
  Node* Root() { return CastToNodeClass(reinterpret_cast<Entity*>(m_kit->Scene())); }
  void Frame() {
    Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get();
    system->TakeAllResults();
    Physics::StartFramePhysics();
    ++m_source.frame;
    system->TakeAllResults();
  }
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
  std::unique_ptr<AssetKit> m_assets;
  std::unique_ptr<FakeScene> m_scene;
  std::unique_ptr<PivotBookKit> m_books;
  FrameSource m_source;
  VelmarEngineClass m_engine;
  std::vector<Entity*> m_capsules;
  std::vector<Entity*> m_made;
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
