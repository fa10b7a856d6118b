// The collision-effect controller's look-up and apply against a plain table:
//   BM_ControllerLookupApply: 10,000 (causer, hit) pairs asked of the
//   written CollisionEffectCtrl ("command_get_sound_in_package_based_on_enum",
//   the package's type list searched for the hit's type) and the entry found
//   applied ("command_apply_effect(takeahitstruct,entity)" on the written
//   SoundEffectType, which plays its reference on the node hit);
//   BM_ArrayLookupApply: the same pairs read from a std::array 72 x 72 of
//   the same entries and the same apply delivered to them.
// The ratio is what the package trees and their searches cost over a table.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenegraphbuiltins.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/structtype.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/testscriptruntime.h"

namespace {

const int kTypes = 72;
const int kCausers = 8;
const int kLookups = 10000;
const int kBenchSoundModule = 417;

// A sound reference that counts its plays.
int g_played = 0;
struct BenchSound : ScriptModule<BenchSound> {};
struct BenchSoundRoot : BenchSound::Block<BenchSoundRoot> {
  void OnPlayPivot(ScriptReply<int32_t> out, EntityRef) { out = ++g_played; }
};
constexpr ScriptMessage<int32_t(EntityRef)> kBenchPlayPivot{"command_sounddef_PlayPivot(entity):integer"};

Entity* Make(const char* type, Entity* parent, const char* name = nullptr) {
  Entity* entity = static_cast<EntityType*>(ResolveDataType(type))->CreateInstance(0);
  if (parent) CastToNodeClass(entity)->SetParent(CastToNodeClass(parent));
  if (name) entity->SetName(name);
  return entity;
}

void Deliver(Entity* entity, const char* signature, ValueCell* cells) {
  DeliverScriptMessage(nullptr, entity, ScriptMessageId(signature), cells);
}

void SendOverSubtree(Node* node, const char* message) {
  ValueCell none[4] = {};
  Deliver(node, message, none);
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) SendOverSubtree(child, message);
}

// The packages' names: COLLISION_EFFECT_TYPES 0 to 7 after their "___".
const char* const kNames[kCausers] = {"NONE",       "GENERIC_RAGDOLL", "RAGDOLL_HEAD", "RAGDOLL_BODY",
                                      "RAGDOLL_ARM", "RAGDOLL_FOOT",    "DEFAULT",      "WOOD_BOARD"};

// The game's script types, a controller with a sound tree of kCausers
// packages of kTypes sound effect types each, started; the table of the
// same entries; the hit record.
class EffectWorld {
public:
  EffectWorld() {
    OpenTestScriptRuntime(&m_types, &m_entities);
    RegisterSceneGraphTypes();
    RegisterSceneGraphBuiltins(RegisterBuiltinModule());
    CreateScriptStructTypes();
    ResolveDataTypeHandles();
    RegisterBakedModules();
    TakeScriptHandles();
    CreateLibraryEntities();
    ResolveLibraryEntities();
    RegisterScriptModule<BenchSound>(ScriptModuleHeader("BenchSound", kBenchSoundModule).Base("Node"),
                                     {RootBlock<BenchSoundRoot>(), On<&BenchSoundRoot::OnPlayPivot>(kBenchPlayPivot)});
    m_root = Make("Node", nullptr);
    m_sound = Make("BenchSound(Node)", m_root);
    m_ctrl = Make("CollisionEffectCtrl(Node)", m_root, "collisions");
    Entity* soundRoot = Make("Node", m_ctrl, "SoundPackage");
    const uint32_t typeId = ScriptPropertyIdOf("m_ieffecttypes");
    const uint32_t refId = ScriptPropertyIdOf("m_eeffectsoundreference");
    for (int c = 0; c < kCausers; ++c) {
      Entity* package = Make("SoundPackageCtrl(Node)", soundRoot, kNames[c]);
      for (int t = 0; t < kTypes; ++t) {
        Entity* type = Make("SoundEffectType(Node)", package);
        SetIntProperty(type, typeId, t);
        SetEntityProperty(type, refId, m_sound);
        m_table[c][t] = type;
      }
    }
    SendOverSubtree(CastToNodeClass(m_root), "initialize_local");
    SendOverSubtree(CastToNodeClass(m_root), "initialize_external");
    m_hitType = static_cast<StructType*>(m_types->FindDataTypeByName("TakeAHitStruct"));
    m_hitType->InitValue(&m_hit);
  }
  ~EffectWorld() {
    m_hitType->DestroyValue(&m_hit);
    DeleteEntity(m_root);
    ShutdownScripts();
    if (Entity* folder = m_entities->GetEngineGeneratedFolder()) DeleteEntity(folder);
    DestroyBuiltinModule();
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_entities);
  }
  Entity* Ctrl() const { return m_ctrl; }
  Entity* Entry(int causer, int hit) const { return m_table[causer][hit]; }
  const ValueCell& Hit() const { return m_hit; }

private:
  // A property's id is the hash of its name, as a signature's.
  static uint32_t ScriptPropertyIdOf(const char* name) { return ScriptMessageId(name); }
  static void SetIntProperty(Entity* e, uint32_t id, int32_t value) {
    ValueCell cell = {};
    SetCellInt(&cell, value);
    e->SetProperty(static_cast<int32_t>(id), &cell);
  }
  static void SetEntityProperty(Entity* e, uint32_t id, Entity* value) {
    ValueCell cell = {};
    SetCellPointer(&cell, value);
    e->SetProperty(static_cast<int32_t>(id), &cell);
  }

  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_entities = nullptr;
  Entity* m_root = nullptr;
  Entity* m_sound = nullptr;
  Entity* m_ctrl = nullptr;
  std::array<std::array<Entity*, kTypes>, kCausers> m_table{};
  StructType* m_hitType = nullptr;
  ValueCell m_hit = {};
};

void Apply(Entity* entry, const ValueCell& hit, uint32_t applyId) {
  ValueCell cells[4] = {};
  cells[0] = hit;
  entry->GetType()->DispatchMessage(entry, applyId, cells);
}

void BM_ControllerLookupApply(benchmark::State& state) {
  EffectWorld world;
  const uint32_t lookupId = ScriptMessageId("command_get_sound_in_package_based_on_enum(integer,integer):entity");
  const uint32_t applyId = ScriptMessageId("command_apply_effect(takeahitstruct,entity)");
  g_played = 0;
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      ValueCell cells[4] = {};
      SetCellInt(cells + 1, i % kCausers);
      SetCellInt(cells + 2, (i * 7) % kTypes);
      DeliverScriptMessage(nullptr, world.Ctrl(), lookupId, cells);
      Entity* entry = static_cast<Entity*>(GetCellPointer(cells));
      if (entry) Apply(entry, world.Hit(), applyId);
    }
  }
  if (g_played != static_cast<int>(state.iterations()) * kLookups) state.SkipWithError("a look-up found no entry");
}
BENCHMARK(BM_ControllerLookupApply)->Iterations(20);

void BM_ArrayLookupApply(benchmark::State& state) {
  EffectWorld world;
  const uint32_t applyId = ScriptMessageId("command_apply_effect(takeahitstruct,entity)");
  g_played = 0;
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      Entity* entry = world.Entry(i % kCausers, (i * 7) % kTypes);
      if (entry) Apply(entry, world.Hit(), applyId);
    }
  }
  if (g_played != static_cast<int>(state.iterations()) * kLookups) state.SkipWithError("an entry was missing");
}
BENCHMARK(BM_ArrayLookupApply)->Iterations(20);

}  // namespace

BENCH_RATIO_MAIN({"BM_ControllerLookupApply", "BM_ArrayLookupApply"})
