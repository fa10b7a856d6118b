// The AI path-data asset's derived body (first byte 0 a stream that knows
// its size, 1 one that does not), then a world made from what it read by
// the AI middleware, whose one hierarchical database ("hier.bin") is a file
// in memory. Whatever the bytes: a failed read keeps the old data; a read
// keeps exactly the stored bytes, and making a world leaves them as they
// are; the owner node is told of a world exactly when there is one, and of
// its end; the asset's end leaves no world and gives back every block of
// the middleware's heap.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/skeleton/airegistration.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/assets/ai/aiasset.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/suballocator.h"
#include "tests/fuzz/assetfuzzsupport.h"
#include "tests/support/hierdatabasewriter.h"
#include "tests/support/ksbigfilewriter.h"

namespace {

const char kOldPathData[] = "NAV old";

// The node that owns the asset's world: counts what it is told.
class PathDataOwner : public AIAssetWorldNode {
public:
  void CreateAIEntities() override { ++created; }
  void RemoveAIEntities() override { ++removed; }
  int created = 0;
  int removed = 0;
};

int PathDataWorldCount() {
  Nav::CVarList<Nav::CWorld*>* worlds = Nav::GetWorldList();
  return worlds ? static_cast<int>(worlds->GetCount()) : 0;
}

int32_t PathDataWayfindBlocks() {
  SubAllocator* heap = MemoryManager::Get().GetAllocator(ALLOCATOR_WAYFIND);
  return heap ? heap->GetLiveAllocationCount() : 0;
}

// The middleware with the engine's callbacks, its streams over the files in
// memory, whose reads complete at once; started once the asset system (and
// with it the memory manager's heaps) is there.
bool StartPathDataMiddleware() {
  HierStreamHost::Files()["hier.bin"] = WriteHierDatabase(MakeHierSquare(2, 1.3f));
  HierStreamHost::s_completeInCall = true;
  RegisterWayfindEngineClasses();
  InstallAIMiddlewareWorlds();
  Wayfind::CParamBlock block;
  WayfindSkel::FillParamBlock(block);
  HierStreamHost::Install(block);
  if (!Wayfind::Initialise(block)) FuzzFail(__FILE__, __LINE__, "the kernel did not start");
  // The data reader is made on first use and kept: made here, it is not
  // counted against the first input.
  AIMiddlewareWorlds* worlds = GetAIMiddlewareWorlds();
  MemoryStreamBuffer nothing;
  worlds->DestroyWorldDefinition(worlds->ReadWorldDefinition(nothing));
  return true;
}

// A world of one hierarchical database (or none), as the asset's file.
std::string PathDataWorld(bool withDatabase) {
  typedef KsBigFileWriter W;
  std::vector<W::Node> databases;
  if (withDatabase) databases.push_back(W::Branch("", "Database", {W::Leaf("Path", "hier.bin")}));
  const W::Node hier =
      W::Branch("Hier", "Service", {W::Leaf("Class", "CHierarchicalGraphManager"), W::Branch("", "Databases", databases)});
  return W::Write(W::Branch("", "World",
                            {W::Leaf("OneMeter", "1"), W::Leaf("Tpf", "10"), W::Leaf("MaxEntity", "8"),
                             W::Branch("", "Services", {hier}),
                             W::Branch("", "GlobalServices", {W::Leaf("Service", "Hier")})}));
}

AIAsset* MakeFuzzPathData() {
  AIAsset* asset = static_cast<AIAsset*>(AIAsset::s_type->CreateAsset(nullptr));
  asset->SetName("/levels/fuzz.aipathdata");
  MemoryStreamBuffer body;
  NativeStreamWriter writer(PLATFORM_PC, &body);
  writer.WriteInt32(static_cast<int32_t>(sizeof(kOldPathData) - 1));
  body.Write(kOldPathData, static_cast<int32_t>(sizeof(kOldPathData) - 1));
  body.SeekToStart();
  FUZZ_CHECK(asset->ReadDerived(body));
  return asset;
}

std::string PathDataOf(AIAsset* asset) {
  MemoryStreamBuffer* data = asset->GetData();
  return std::string(reinterpret_cast<const char*>(data->GetData()), data->GetSize());
}

void ReadPathDataInput(const uint8_t* data, size_t size, bool sized) {
  const int32_t blocks = PathDataWayfindBlocks();
  PathDataOwner owner;
  AIAsset* asset = MakeFuzzPathData();
  asset->SetOwnerNode(&owner);
  bool read;
  if (sized) {
    MemoryStreamBuffer stream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
    read = asset->ReadDerived(stream);
  } else {
    FuzzByteStream stream(data, size);
    read = asset->ReadDerived(stream);
  }
  const std::string kept = PathDataOf(asset);
  if (!read) {
    FUZZ_CHECK(kept == kOldPathData);
  } else {
    FUZZ_CHECK(size >= 4);
    int32_t stored = 0;
    std::memcpy(&stored, data, 4);
    FUZZ_CHECK(stored >= 0 && static_cast<size_t>(stored) == kept.size());
    FUZZ_CHECK(std::memcmp(kept.data(), data + 4, kept.size()) == 0);
  }
  asset->CreateWorld();
  FUZZ_CHECK(PathDataOf(asset) == kept);
  const bool made = asset->GetWorld() != nullptr;
  FUZZ_CHECK(owner.created == (made ? 1 : 0) && owner.removed == 0);
  FUZZ_CHECK(PathDataWorldCount() == (made ? 1 : 0));
  DeleteEntity(asset);
  FUZZ_CHECK(owner.removed == owner.created);
  FUZZ_CHECK(PathDataWorldCount() == 0);
  FUZZ_CHECK(PathDataWayfindBlocks() == blocks);
}

void WritePathDataSeeds(const char* folder) {
  AssetFuzzSet();
  AIAsset::Register();
  const struct {
    const char* name;
    int kind;
    std::string data;
  } seeds[] = {
      {"level", 0, PathDataWorld(true)},
      {"level_unsized", 1, PathDataWorld(true)},
      {"no_database", 0, PathDataWorld(false)},
      {"not_a_world", 0, "NAV world of one level"},
  };
  for (const auto& seed : seeds) {
    std::string body(4, '\0');
    const int32_t size = static_cast<int32_t>(seed.data.size());
    std::memcpy(&body[0], &size, 4);
    WriteAssetFuzzSeed(folder, seed.name, seed.kind, body + seed.data);
  }
  WriteAssetFuzzSeed(folder, "empty", 0, std::string(4, '\0'));
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit:
//   VELMAR_FUZZ_WRITE_SEEDS=$PWD/tests/fuzz/seeds/aipathdata build/fuzz/fuzz/fuzz_aipathdata
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WritePathDataSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 1) return 0;
  AssetFuzzSet();
  AIAsset::Register();
  static const bool started = StartPathDataMiddleware();
  (void)started;
  ReadPathDataInput(data + 1, size - 1, (data[0] & 1) == 0);
  return 0;
}
