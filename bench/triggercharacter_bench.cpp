// The character trigger volume's bookkeeping against the same on vectors:
//   BM_TriggerCharacterContacts: 1,000 contact records added to and then
//   removed from a TriggerCharacter's collision node (100 characters, one
//   capsule each, ten rounds), delivered by the node's update: each finds
//   the character root through characterlib, passes the activator filter,
//   is looked up in the activator lists, recorded or taken out, and four
//   listeners hear of it: ms per 1,000 adds and 1,000 removes;
//   BM_VectorContacts: the same rounds on two std::vectors (roots and the
//   actors that brought them) with the root read from the actor's owner,
//   the same filter, look-ups, appends and erases, and four listener calls.
// The ratio is what the script type costs over the bare bookkeeping.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "game/triggers/triggercharacter_qrx.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/collisionservices.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"

namespace {

const int kCharacters = 100;
const int kRounds = 10;
const int kListeners = 4;
const int kListenerModule = 602;

int g_notices = 0;
struct BenchVolumeListener : ScriptModule<BenchVolumeListener> {};
struct BenchVolumeListenerRoot : BenchVolumeListener::Block<BenchVolumeListenerRoot> {
  void OnEnter(EntityRef, EntityRef) { ++g_notices; }
  void OnLeave(EntityRef, EntityRef) { ++g_notices; }
};

// The kit with the physics system, the volume with its listeners and the
// characters' actors.
class VolumeWorld {
public:
  VolumeWorld() {
    m_kit.reset(new GameModuleKit());
    m_kit->UsePhysicsNodeTypes();
    m_kit->Start();
    RegisterScriptModule<BenchVolumeListener>(
        ScriptModuleHeader("BenchVolumeListener", kListenerModule).Base("Node"),
        {RootBlock<BenchVolumeListenerRoot>(), On<&BenchVolumeListenerRoot::OnEnter>(triggercharacter::kCharacterCollisionEnter),
         On<&BenchVolumeListenerRoot::OnLeave>(triggercharacter::kCharacterCollisionLeave)});
    m_physics.reset(new PhysicsScene(*m_kit));
    m_volume = m_kit->Make("TriggerCharacter", "volume", "CollisionBoxNode", Root());
    m_physics->Keep(m_volume);
    CastToCollisionNode(m_volume)->SetPhysicsType(2);
    m_kit->Kit().SetPropertyValue(m_volume, "_iActivatorType", triggercharacter::kActivatorAnyCharacter);
    m_kit->Kit().Send(m_volume, "initialize_local");
    for (int i = 0; i < kListeners; ++i) {
      Entity* listener = m_kit->Make("BenchVolumeListener", "listener", "Node", Root());
      m_kit->Kit().SendValues(m_volume, "command_register_collision_listener(entity)", EntityRef(listener));
    }
    for (int i = 0; i < kCharacters; ++i) {
      Entity* root = m_kit->Make("CharacterRoot", "root", "PivotNode", Root());
      CollisionCapsuleNode* shape =
          m_physics->Capsule("CollisionBase", "shape", CastToNodeClass(root), Vector(3.0f * i, 1.0f, 20.0f), 1, 1);
      m_kit->Kit().SetPropertyValue(static_cast<Entity*>(shape), "m_eCollisionOwner", EntityRef(root));
      m_actors.push_back(GetSceneCollisionPhysics()->GetActor(shape->GetArticulatedBody(), 0));
    }
    m_volumeActor = GetSceneCollisionPhysics()->GetActor(CastToCollisionNode(m_volume)->GetArticulatedBody(), 0);
  }
  ~VolumeWorld() {
    m_physics.reset();
    m_kit.reset();
  }
  Node* Root() { return CastToNodeClass(reinterpret_cast<Entity*>(m_kit->Scene())); }
  // Every character's contact added (or removed), delivered at once.
  void Contacts(bool added) {
    CollisionNode* node = CastToCollisionNode(m_volume);
    for (Entity* actor : m_actors) {
      PhysicsContactRecord* record = NewContactRecord();
      record->type = added ? PhysicsContactRecord::POINT_ADDED : PhysicsContactRecord::POINT_REMOVED;
      record->actorA = m_volumeActor;
      record->actorB = actor;
      node->AddContactPointInfo(record);
    }
    node->Update();
  }

private:
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_volume = nullptr;
  Entity* m_volumeActor = nullptr;
  std::vector<Entity*> m_actors;
};

void BM_TriggerCharacterContacts(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<VolumeWorld> world(new VolumeWorld());
    g_notices = 0;
    state.ResumeTiming();
    for (int round = 0; round < kRounds; ++round) {
      world->Contacts(true);
      world->Contacts(false);
    }
    state.PauseTiming();
    if (g_notices != 2 * kRounds * kCharacters * kListeners) state.SkipWithError("the listeners missed notices");
    world.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TriggerCharacterContacts)->Iterations(5)->Unit(benchmark::kMillisecond);

// --- The peer: the same lists on vectors.
struct PlainCharacter {
  int characterType = 7;
};
struct PlainActor {
  PlainCharacter* owner = nullptr;
};
class PlainListener {
public:
  virtual ~PlainListener() {}
  virtual void Enter(const void*, PlainCharacter*) { ++g_notices; }
  virtual void Leave(const void*, PlainCharacter*) { ++g_notices; }
};

class PlainVolume {
public:
  void Listen(PlainListener* listener) { m_listeners.push_back(listener); }
  void Added(PlainActor* actor) {
    PlainCharacter* root = actor->owner;
    if (!root || !Accepts(*root)) return;
    if (std::find(m_roots.begin(), m_roots.end(), root) != m_roots.end()) return;
    m_roots.push_back(root);
    m_actors.push_back(actor);
    for (PlainListener* listener : m_listeners) listener->Enter(this, root);
  }
  void Removed(PlainActor* actor) {
    const auto at = std::find(m_actors.begin(), m_actors.end(), actor);
    if (at == m_actors.end()) return;
    const size_t i = static_cast<size_t>(at - m_actors.begin());
    for (PlainListener* listener : m_listeners) listener->Leave(this, m_roots[i]);
    m_roots.erase(m_roots.begin() + static_cast<long>(i));
    m_actors.erase(m_actors.begin() + static_cast<long>(i));
  }

private:
  // Any character, as the script's volume is set.
  static bool Accepts(const PlainCharacter& c) { return c.characterType >= 0; }
  std::vector<PlainCharacter*> m_roots;
  std::vector<PlainActor*> m_actors;
  std::vector<PlainListener*> m_listeners;
};

void BM_VectorContacts(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<PlainCharacter> characters(kCharacters);
    std::vector<PlainActor> actors(kCharacters);
    for (int i = 0; i < kCharacters; ++i) actors[i].owner = &characters[i];
    std::vector<PlainListener> listeners(kListeners);
    PlainVolume volume;
    for (PlainListener& listener : listeners) volume.Listen(&listener);
    g_notices = 0;
    state.ResumeTiming();
    for (int round = 0; round < kRounds; ++round) {
      for (PlainActor& actor : actors) volume.Added(&actor);
      for (PlainActor& actor : actors) volume.Removed(&actor);
    }
    benchmark::DoNotOptimize(g_notices);
    state.PauseTiming();
    if (g_notices != 2 * kRounds * kCharacters * kListeners) state.SkipWithError("the listeners missed notices");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_VectorContacts)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_TriggerCharacterContacts", "BM_VectorContacts"})
