// A derived file of a kind with properties, loaded by name through the
// asset manager. The first byte picks the plain or the zlib kind; the rest
// is the file. Whatever the bytes: the load ends with the asset either
// loaded (stamp 1) or a fresh, unloaded instance (nothing half read, the
// kind has no placeholder); a loaded asset written back by the manager and
// loaded again has the same properties and payload; every asset is deleted
// again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "libs/adapter/win32/filesystem.h"
#include "tests/fuzz/assetfuzzsupport.h"

namespace {

const char* const kDerivedFuzzName = "/fuzz/input.rec";
const char* const kDerivedFuzzCopy = "/fuzz/copy.rec";

void CheckSameAssetContent(const FuzzAsset* a, const FuzzAsset* b) {
  FUZZ_CHECK(a->m_weight == b->m_weight || (a->m_weight != a->m_weight && b->m_weight != b->m_weight));
  FUZZ_CHECK(a->m_label == b->m_label);
  FUZZ_CHECK(a->m_count == b->m_count);
  FUZZ_CHECK(a->m_payload == b->m_payload);
}

void LoadDerivedInput(const uint8_t* data, size_t size) {
  const AssetFuzzSetting& setting = AssetFuzzSet();
  AssetType* type = data[0] & 1 ? setting.packed : setting.plain;
  // The derived path of the input's name: "/derived_pc/fuzz/input." and the
  // kind's suffix, "_z" for the zlib kind.
  std::string path = std::string("derived_pc/fuzz/input.") + type->GetDerivedSuffix().CStr();
  if (type->GetCompressDerived()) path += "_z";
  CreateDirectoryTree(MapDirectory("/derived_pc/fuzz").CStr(), true);
  FuzzWriteFile(path.c_str(), data + 1, size - 1);
  FuzzAsset* asset = static_cast<FuzzAsset*>(setting.manager->LoadSingleAsset(type, kDerivedFuzzName, true));
  FUZZ_CHECK(asset != nullptr);
  FUZZ_CHECK(!asset->IsMissing());
  if (!asset->IsLoaded()) {
    FUZZ_CHECK(asset->GetSourceStamp() == 0);
    FUZZ_CHECK(asset->m_weight == 0.0f && asset->m_label.empty() && asset->m_count == 0 && asset->m_payload.empty());
    FUZZ_CHECK(asset->GetType() == type);
  } else {
    FUZZ_CHECK(asset->GetSourceStamp() == 1 && asset->GetSourceCrc() == 0);
    FuzzAsset* copy = static_cast<FuzzAsset*>(type->CreateAsset(nullptr));
    copy->SetName(kDerivedFuzzCopy);
    copy->m_weight = asset->m_weight;
    copy->m_label = asset->m_label;
    copy->m_count = asset->m_count;
    copy->m_payload = asset->m_payload;
    FUZZ_CHECK(setting.manager->WriteDerived(copy, PLATFORM_PC));
    DeleteEntity(copy);
    FuzzAsset* reread = static_cast<FuzzAsset*>(setting.manager->LoadSingleAsset(type, kDerivedFuzzCopy, true));
    FUZZ_CHECK(reread->IsLoaded());
    CheckSameAssetContent(asset, reread);
    DeleteEntity(reread);
  }
  DeleteEntity(asset);
  FUZZ_CHECK(setting.manager->FindAsset(kDerivedFuzzName, type) == nullptr);
}

// The seeds, written by the manager: a filled asset of each kind.
void WriteDerivedSeeds(const char* folder) {
  const AssetFuzzSetting& setting = AssetFuzzSet();
  const struct {
    AssetType* type;
    uint8_t mode;
    const char* name;
  } kinds[] = {{setting.plain, 0, "plain"}, {setting.packed, 1, "packed"}};
  for (const auto& kind : kinds) {
    FuzzAsset* asset = static_cast<FuzzAsset*>(kind.type->CreateAsset(nullptr));
    asset->SetName("/seed/one.rec");
    asset->m_weight = 2.5f;
    asset->m_label = "a crate";
    asset->m_count = 42;
    asset->m_payload = "payload bytes of the seed";
    if (!setting.manager->WriteDerived(asset, PLATFORM_PC)) FuzzFail(__FILE__, __LINE__, "cannot write a seed");
    const std::string derived = ReadAssetFuzzFile(FuzzWorkFolder() + asset->GetDerivedPath(PLATFORM_PC, false).CStr());
    WriteAssetFuzzSeed(folder, kind.name, kind.mode, derived);
    DeleteEntity(asset);
  }
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit:
//   VELMAR_FUZZ_WRITE_SEEDS=$PWD/tests/fuzz/seeds/assetderived build/fuzz/fuzz/fuzz_assetderived
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteDerivedSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 1) return 0;
  const AssetFuzzSetting& setting = AssetFuzzSet();
  LoadDerivedInput(data, size);
  // Freed ids come back: two assets at a time, the table never grows past
  // them and its unused entry 0.
  FUZZ_CHECK(setting.manager->GetTableSize() <= 3);
  return 0;
}
