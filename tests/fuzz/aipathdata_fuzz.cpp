// The AI path-data asset's derived body (first byte 0 a stream that knows
// its size, 1 one that does not), then a world made from what it read over
// the recording middleware. Whatever the bytes: a failed read keeps the old
// data; a read keeps exactly the stored bytes; world creation leaves a world
// only when the data begins with the definition's mark, and the asset's end
// leaves no world or definition alive.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/assets/ai/aiasset.h"
#include "libs/adapter/memorystreambuffer.h"
#include "tests/fuzz/assetfuzzsupport.h"
#include "tests/support/fakenavworlds.h"

namespace {

const char kOldPathData[] = "NAV old";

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
  FakeNavWorlds nav;
  nav.m_databaseStates = {{6, 0}};
  FakeAIWorldNode node;
  AIAsset* asset = MakeFuzzPathData();
  asset->SetOwnerNode(&node);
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
  const bool marked = kept.size() >= 3 && kept.compare(0, 3, "NAV") == 0;
  FUZZ_CHECK((asset->GetWorld() != nullptr) == marked);
  FUZZ_CHECK(node.m_calls.size() == (marked ? 1u : 0u));
  DeleteEntity(asset);
  FUZZ_CHECK(nav.LiveWorlds() == 0 && nav.LiveDefinitions() == 0);
}

void WritePathDataSeeds(const char* folder) {
  AssetFuzzSet();
  AIAsset::Register();
  const std::string data = "NAV world of one level";
  std::string body(4, '\0');
  const int32_t size = static_cast<int32_t>(data.size());
  std::memcpy(&body[0], &size, 4);
  body += data;
  WriteAssetFuzzSeed(folder, "level", 0, body);
  WriteAssetFuzzSeed(folder, "level_unsized", 1, body);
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
  ReadPathDataInput(data + 1, size - 1, (data[0] & 1) == 0);
  return 0;
}
