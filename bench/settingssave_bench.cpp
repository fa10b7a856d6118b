// A settings save and load through the platform node: the settings state's
// records serialised, saved by the archive's worker into SaveData/, loaded
// back and applied to the state (with one custom button table of 41 buttons
// by 2 bindings), against writing and reading the same bytes with
// std::fstream. The ratio is what the platform's archive path costs over
// plain file I/O of the same data.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/input/platformfacade.h"
#include "kernel/scenegraph/input/platformnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/win32/archive_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/support/gamekit.h"

namespace {

using Table = ScriptList<ScriptList<int32_t>>;
using InputMaps = ScriptList<ScriptList<ScriptList<ScriptList<int32_t>>>>;
// Buttons in the one filled table, each with two bindings, so 82 integers go into every save.
const int32_t kButtons = 41;

// Shared by both benchmarks. `ok` turns true only on the constructor's last line, so an early
// return leaves it false and each benchmark skips with an error.
struct SaveWorld {
  std::unique_ptr<GameModuleKit> kit;
  std::string folder;
  Entity* settings = nullptr;
  PlatformNode* platform = nullptr;
  std::vector<uint32_t> bytes;
  bool ok = false;

  SaveWorld() : kit(new GameModuleKit()) {
    // mkdtemp writes the generated name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/velmar_settingssave_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return;
    folder = made;
    kit->UseInputNodes();
    if (!kit->Start()) return;
    InitDirectoryRoots(folder.c_str(), folder.c_str(), nullptr, nullptr);
    CreateArchiveServices();
    Archive::GetInstance()->Init();
    Users::GetInstance()->Init();
    Users::GetInstance()->AddUser("Profile1");
    Users::GetInstance()->SetSignedInUser("Profile1");
    platform = CreatePlatformNode();
    settings = kit->Make("SettingsState", "settings");
    if (!platform || !settings) return;
    CastToNodeClass(settings)->SetFragmentID(7);
    kit->Kit().Send(settings, "initialize_local");
    ScriptFunctionLocal<InputMaps> maps;
    // The dimensions are 1 by 2 by 41 by 2, but only [0][0] is filled and [0][1] stays an empty
    // list. Button 3, for example, gets the bindings 3 and 259.
    maps.Get().Resize(1);
    maps.Get()[0].Resize(2);
    maps.Get()[0][0].Resize(kButtons);
    for (int32_t b = 0; b < kButtons; ++b) {
      maps.Get()[0][0][b].PushBack(b);
      maps.Get()[0][0][b].PushBack(256 + b);
    }
    // Set before the state is serialised below, so that the table is part of `bytes`.
    kit->Kit().SetPropertyValue(settings, "m_iInputMapsList", maps.Get());
    vec<uint32_t> words;
    SerializeHierarchy(settings, true, words);
    // Copied out because `words` ends with the constructor, while the fstream benchmark writes
    // this snapshot on every iteration.
    bytes.assign(words.Data(), words.Data() + words.Count());
    ok = !bytes.empty();
  }
  ~SaveWorld() {
    kit.reset();
    DeletePlatformNode();
    DestroyArchiveServices();
    ResetFileSystem();
    std::system(("rm -rf " + folder).c_str());
  }
  // Turns the asynchronous request into a synchronous one: it blocks until the archive's operation
  // is over, then updates the platform node once. Both waits are inside the timing.
  void Finish() {
    static_cast<ArchiveWin32*>(Archive::GetInstance())->WaitForOperation();
    platform->Update();
  }
};

// Built on the first call, which both benchmarks make ahead of their timed loops, and destroyed at
// program exit, when the temporary folder is removed.
SaveWorld& World() {
  static SaveWorld world;
  return world;
}

void BM_PlatformNodeSettingsSaveLoad(benchmark::State& state) {
  SaveWorld& world = World();
  if (!world.ok) {
    state.SkipWithError("the settings state did not come up");
    return;
  }
  PlatformFacade& facade = *world.platform->GetFacade();
  vec<uint32_t> records;
  for (auto _ : state) {
    records.Clear();
    SerializeHierarchy(world.settings, true, records);
    facade.RequestSave(records, "SETTINGS", "User Settings");
    world.platform->MarkRequestPending();
    world.Finish();
    facade.RequestLoad("SETTINGS");
    world.platform->MarkRequestPending();
    world.Finish();
    const vec<uint32_t>* loaded = facade.GetLoadData();
    // Compares the number of words, not their values.
    if (!loaded || loaded->Count() != records.Count()) {
      state.SkipWithError("the load did not bring the save back");
      return;
    }
    // The load goes back into the entity it was saved from, so the next iteration serialises the
    // state just applied.
    benchmark::DoNotOptimize(DeserializeHierarchy(world.settings, loaded->Data(), loaded->Count()));
  }
}
BENCHMARK(BM_PlatformNodeSettingsSaveLoad)->Unit(benchmark::kMicrosecond);

void BM_FstreamSettingsSaveLoad(benchmark::State& state) {
  SaveWorld& world = World();
  if (!world.ok) {
    state.SkipWithError("the settings state did not come up");
    return;
  }
  const std::string path = world.folder + "/SETTINGS.bin";
  const std::streamsize size = static_cast<std::streamsize>(world.bytes.size() * sizeof(uint32_t));
  std::vector<uint32_t> back(world.bytes.size());
  for (auto _ : state) {
    {
      // The inner block closes the stream, which flushes it, before the file is opened for
      // reading. Otherwise the tail could still sit in the stream's buffer and the read would come
      // up short.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(world.bytes.data()), size);
    }
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(back.data()), size);
    if (in.gcount() != size) {
      state.SkipWithError("the file did not read back");
      return;
    }
    benchmark::DoNotOptimize(back.data());
  }
}
BENCHMARK(BM_FstreamSettingsSaveLoad)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_PlatformNodeSettingsSaveLoad", "BM_FstreamSettingsSaveLoad"})
