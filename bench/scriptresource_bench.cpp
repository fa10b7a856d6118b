// The baked script root end to end (struct types, stamp, database load,
// handles, 406 registrations, script handles), and the generated code's type
// tests at depth 4 against C++'s dynamic_cast over a class chain of the same
// depth:
//   BM_ScriptIsA / BM_DynamicCastDepth4: a script four parent links below
//   the tested one, against a class four bases below the tested one;
//   BM_CastToLight / BM_DynamicCastDepth4: an entity whose type is four
//   levels below Light.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/ratio.h"
#include "game/libraries/scriptresource.h"
#include "game/libraries/scriptroutines.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/testscriptruntime.h"

namespace {

// The runtime the root registers into, with the committed script database
// where the engine's path leads.
class BakedWorld {
public:
  // Teardown in the destructor mirrors this order. The registries come first because both member
  // pointers are null until OpenTestScriptRuntime fills them, and the snapshot comes last so that
  // it follows the scene graph types and the builtin module.
  BakedWorld() {
    OpenTestScriptRuntime(&m_types, &m_entities);
    RegisterSceneGraphTypes();
    RegisterBuiltinModule();
    SnapshotEngineRegistries();
  }
  ~BakedWorld() {
    ShutdownScripts();
    // The generated folder is found through m_entities and deleted while the builtin module and
    // the scene graph types are still registered, so this has to come before the three calls
    // below.
    if (Entity* folder = m_entities->GetEngineGeneratedFolder()) DeleteEntity(folder);
    DestroyBuiltinModule();
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_entities);
  }

private:
  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_entities = nullptr;
};

// A folder holding data_baked/qrx/production/Database.bin, made current.
class BakedFolder {
public:
  BakedFolder() {
    // Taken before the switch, because the destructor needs it to go back.
    m_previous = std::filesystem::current_path().string();
    // The process id gives benchmark processes running at the same time separate folders.
    m_path = std::filesystem::temp_directory_path().string() + "/velmar_scriptresource_bench_" +
             std::to_string(getpid());
    std::filesystem::create_directories(m_path + "/data_baked/qrx/production");
    // Without overwrite_existing, copy_file would fail on a database left behind under the same
    // process id.
    std::filesystem::copy_file(std::string(VELMAR_SOURCE_DIR) + "/data/data_baked/qrx/production/Database.bin",
                               m_path + "/data_baked/qrx/production/Database.bin",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::current_path(m_path);
  }
  ~BakedFolder() {
    // Going back first keeps the process from standing in a directory that the next line removes.
    std::filesystem::current_path(m_previous);
    std::filesystem::remove_all(m_path);
  }

private:
  std::string m_path;
  std::string m_previous;
};

void BM_ScriptResource(benchmark::State& state) {
  // Lives outside the loop, so the database is copied once and the relative path holds for the
  // whole run.
  BakedFolder folder;
  for (auto _ : state) {
    state.PauseTiming();
    {
      // A new world for every iteration, so the root registers into a freshly opened runtime. The
      // inner braces end its life while the timer is paused, which leaves only the three calls
      // between resume and pause in the measured time.
      BakedWorld world;
      state.ResumeTiming();
      scriptresource();
      CreateLibraryEntities();
      ResolveLibraryEntities();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
// The fixed count keeps the library from choosing one by the timed part alone, which leaves out
// the building and teardown of each world.
BENCHMARK(BM_ScriptResource)->Unit(benchmark::kMillisecond)->Iterations(10);

// --- Type tests at depth 4.
struct Depth0 {
  // A virtual member makes the chain polymorphic, which dynamic_cast from a Depth0 pointer
  // requires.
  virtual ~Depth0() {}
};
struct Depth1 : Depth0 {};
struct Depth2 : Depth1 {};
struct Depth3 : Depth2 {};
struct Depth4 : Depth3 {};
struct Depth5 : Depth4 {};

void BM_DynamicCastDepth4(benchmark::State& state) {
  Depth5 object;
  // The object is a Depth5 seen as a Depth0, so the cast to Depth1 is a downcast that needs a
  // run-time check, with the target four bases up: 5, 4, 3, 2, 1.
  Depth0* base = &object;
  benchmark::DoNotOptimize(base);
  for (auto _ : state) {
    // Hides where the pointer came from; otherwise the compiler could see the Depth5 above and
    // settle the cast ahead of time.
    benchmark::DoNotOptimize(base);
    Depth1* cast = dynamic_cast<Depth1*>(base);
    benchmark::DoNotOptimize(cast);
  }
}
BENCHMARK(BM_DynamicCastDepth4);

void BM_ScriptIsA(benchmark::State& state) {
  DataTypeRegistry* types = nullptr;
  EntityRegistry* entities = nullptr;
  OpenTestScriptRuntime(&types, &entities);
  const char* const names[] = {"Depth0", "Depth1", "Depth2", "Depth3", "Depth4"};
  Script* scripts[5] = {};
  // The chain is linked by name: script i gives names[i - 1] as its parent and Depth0 gives null,
  // so the test from Depth4 to Depth0 crosses four links.
  for (int i = 0; i < 5; ++i) scripts[i] = new Script(names[i], i, "Entity", i > 0 ? names[i - 1] : nullptr, false, false);
  const Script* leaf = scripts[4];
  const Script* target = scripts[0];
  for (auto _ : state) {
    benchmark::DoNotOptimize(leaf);
    benchmark::DoNotOptimize(target);
    bool is = ScriptIsA(leaf, target);
    benchmark::DoNotOptimize(is);
  }
  ShutdownScripts();
  CloseTestScriptRuntime(&types, &entities);
}
BENCHMARK(BM_ScriptIsA);

void BM_CastToLight(benchmark::State& state) {
  DataTypeRegistry* types = nullptr;
  EntityRegistry* entities = nullptr;
  OpenTestScriptRuntime(&types, &entities);
  RegisterSceneGraphTypes();
  EntityType* light = static_cast<EntityType*>(FindDataTypeByName("Light"));
  EntityType* chain[4] = {};
  const char* const names[] = {"BenchLight1", "BenchLight2", "BenchLight3", "BenchLight4"};
  for (int i = 0; i < 4; ++i) {
    // BenchLight1 hangs below Light and each later type below the one before, which puts
    // BenchLight4 four levels down.
    chain[i] = new EntityType(names[i], i == 0 ? light : chain[i - 1]);
    chain[i]->SetFactory(light->GetFactory());
    chain[i]->Finalize();
  }
  Entity* entity = chain[3]->CreateInstance(0);
  // Checks that the cast succeeds and returns the same pointer. After SkipWithError the timed loop
  // runs no iterations, but the cleanup below still runs.
  if (!entity || scriptcast::CastToLight(entity) != entity) state.SkipWithError("no light four levels down");
  for (auto _ : state) {
    benchmark::DoNotOptimize(entity);
    Entity* cast = scriptcast::CastToLight(entity);
    benchmark::DoNotOptimize(cast);
  }
  DeleteEntity(entity);
  // Deleted from the leaf up, so no type outlives the parent it was built on; the entity goes
  // first because its type is chain[3].
  for (int i = 3; i >= 0; --i) delete chain[i];
  UnregisterSceneGraphTypes();
  CloseTestScriptRuntime(&types, &entities);
}
BENCHMARK(BM_CastToLight);

}  // namespace

// Both script tests are set against the same dynamic_cast run. BM_ScriptResource has no peer and
// is in neither pair.
BENCH_RATIO_MAIN({"BM_ScriptIsA", "BM_DynamicCastDepth4"}, {"BM_CastToLight", "BM_DynamicCastDepth4"})
