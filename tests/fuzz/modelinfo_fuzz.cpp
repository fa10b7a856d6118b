// A model's info files from outside bytes: the first byte picks the reader
// (even: the modelinfo XML, odd: the older ".info" text form), the rest is
// the file. Whatever the bytes, the model keeps its type and a LOD table
// the clamp holds (fades not negative, each distance at least the one
// before plus its fade-out and the next fade-in); the legacy form always
// reads. A model whose XML reads writes a modelinfo file that reads again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/assets/book/pivotbook.h"
#include "kernel/assets/model/modelres.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/xml/xmldocument.h"
#include "tests/fuzz/assetkindfuzzsupport.h"

namespace {

void ModelInfoFuzzSet() {
  static const bool ready = [] {
    AssetKindFuzzSet();
    ModelRes::Register();
    return true;
  }();
  (void)ready;
}

void CheckModelInfoLodTable(const ModelRes* model) {
  for (int row = 0; row < kModelMaxLods; ++row) {
    const ModelRes::LodThreshold& r = model->GetLodRow(row);
    FUZZ_CHECK(!(r.fadeIn < 0.0f) && !(r.fadeOut < 0.0f));
    if (row == 0) continue;
    const ModelRes::LodThreshold& before = model->GetLodRow(row - 1);
    const float least = before.distance + before.fadeOut + r.fadeIn;
    FUZZ_CHECK(!(r.distance < least));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    ModelInfoFuzzSet();
    ModelRes* model = CastToModelRes(MakeAssetKindFuzzAsset(ModelRes::s_type, "/models/seed.model"));
    model->SetLodValue(0, 0, 42.0f);
    model->SetShadowMeshType(2);
    XmlDocument document;
    document.GetRoot()->SetName("ModelRes");
    model->WriteInfoXml(document.GetRoot()->AddChild("AssetProperties"));
    MemoryStreamBuffer text;
    FUZZ_CHECK(document.Write(text));
    WriteAssetFuzzSeed(folder, "modelinfo_xml", 0,
                       std::string(reinterpret_cast<const char*>(text.GetData()), text.GetSize()));
    WriteAssetFuzzSeed(folder, "legacy_info", 1, "<Asset=ModelRes>\n<ArticulatedBody>\n</ArticulatedBody>\n");
    DeleteEntity(model);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 1) return 0;
  ModelInfoFuzzSet();
  ModelRes* model = CastToModelRes(MakeAssetKindFuzzAsset(ModelRes::s_type, "/models/fuzz.model"));
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  MemoryStreamBuffer file(bytes.empty() ? nullptr : &bytes[0], static_cast<uint32_t>(bytes.size()), false);
  if (data[0] & 1) {
    FUZZ_CHECK(model->ReadLegacyInfoFrom(file));
  } else if (model->ReadModelInfoFrom(file, "/models/fuzz.modelinfo")) {
    XmlDocument document;
    document.GetRoot()->SetName("ModelRes");
    model->WriteInfoXml(document.GetRoot()->AddChild("AssetProperties"));
    MemoryStreamBuffer text;
    FUZZ_CHECK(document.Write(text));
    text.SeekToStart();
    ModelRes* copy = CastToModelRes(MakeAssetKindFuzzAsset(ModelRes::s_type, "/models/copy.model"));
    FUZZ_CHECK(copy->ReadModelInfoFrom(text, "/models/copy.modelinfo"));
    DeleteEntity(copy);
  }
  FUZZ_CHECK(CastToModelRes(model) == model);
  CheckModelInfoLodTable(model);
  DeleteEntity(model);
  return 0;
}
