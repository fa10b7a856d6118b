// Asset info files in both forms, read into an asset of a kind with
// properties. The first byte picks the reader the way a kind's source load
// does (the XML document and Asset::ReadInfoXml, or Asset::ReadOldInfoFile)
// or lets Asset::IsOldInfoFormat choose; the rest is the file. Whatever the
// bytes: the asset keeps a type of its own kind; a read that fails its type
// check changes no property; the properties of a successful read, written
// as an XML info file and read into a fresh asset, come back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/xml/xmldocument.h"
#include "tests/fuzz/assetfuzzsupport.h"

namespace {

struct InfoSnapshot {
  float weight;
  std::string label;
  uint32_t count;
  bool operator==(const InfoSnapshot& o) const {
    const bool sameWeight = weight == o.weight || (weight != weight && o.weight != o.weight);
    return sameWeight && label == o.label && count == o.count;
  }
};

InfoSnapshot SnapshotOf(const FuzzAsset* asset) { return InfoSnapshot{asset->m_weight, asset->m_label, asset->m_count}; }

FuzzAsset* MakeInfoAsset() {
  FuzzAsset* asset = static_cast<FuzzAsset*>(AssetFuzzSet().plain->CreateAsset(nullptr));
  asset->SetName("/things/info.rec");
  asset->m_weight = -1.0f;
  asset->m_label = "before";
  asset->m_count = 7;
  return asset;
}

bool ReadXmlInfo(FuzzAsset* asset, StreamBuffer& stream) {
  XmlDocument document;
  if (!document.Read(stream)) return false;
  return asset->ReadInfoXml(document.GetRoot());
}

// Writes the asset's XML info file and reads it into a fresh asset.
FuzzAsset* InfoRoundTrip(FuzzAsset* asset) {
  XmlDocument document;
  document.GetRoot()->SetName("FuzzAsset");
  asset->WriteInfoXml(document.GetRoot());
  MemoryStreamBuffer text;
  FUZZ_CHECK(document.Write(text));
  text.SeekToStart();
  FUZZ_CHECK(!Asset::IsOldInfoFormat(text));
  FuzzAsset* copy = MakeInfoAsset();
  copy->m_label.clear();
  FUZZ_CHECK(ReadXmlInfo(copy, text));
  return copy;
}

bool IsPrintableText(const std::string& text) {
  for (char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Texts and integers come back exactly; numbers go through their text
// form, so a second trip changes nothing more.
void CheckInfoRoundTrip(FuzzAsset* asset) {
  if (!IsPrintableText(asset->m_label)) return;
  FuzzAsset* once = InfoRoundTrip(asset);
  FUZZ_CHECK(once->m_label == asset->m_label);
  FUZZ_CHECK(once->m_count == asset->m_count);
  FuzzAsset* twice = InfoRoundTrip(once);
  FUZZ_CHECK(SnapshotOf(twice) == SnapshotOf(once));
  DeleteEntity(twice);
  DeleteEntity(once);
}

void ReadInfoInput(const uint8_t* data, size_t size) {
  FuzzAsset* asset = MakeInfoAsset();
  const InfoSnapshot before = SnapshotOf(asset);
  MemoryStreamBuffer stream(const_cast<uint8_t*>(data + 1), static_cast<uint32_t>(size - 1), false);
  const int mode = data[0] % 3;
  const bool old = mode == 2 ? Asset::IsOldInfoFormat(stream) : mode == 1;
  if (mode == 2) FUZZ_CHECK(stream.Tell() == 0);
  const bool read = old ? asset->ReadOldInfoFile(stream) : ReadXmlInfo(asset, stream);
  FUZZ_CHECK(asset->GetType() && asset->GetType()->GetNativeType() == AssetFuzzSet().plain);
  FUZZ_CHECK(std::string(asset->GetAssetName()) == "/things/info.rec");
  // A reader that says no has set nothing.
  if (!read) FUZZ_CHECK(SnapshotOf(asset) == before);
  if (read) CheckInfoRoundTrip(asset);
  DeleteEntity(asset);
}

// The seeds: the XML form as Asset::WriteInfoXml writes it, and the old
// form built from the same property texts.
void WriteInfoSeeds(const char* folder) {
  FuzzAsset* asset = MakeInfoAsset();
  asset->m_weight = 3.25f;
  asset->m_label = "an old crate";
  asset->m_count = 12;
  XmlDocument document;
  document.GetRoot()->SetName("FuzzAsset");
  asset->WriteInfoXml(document.GetRoot());
  MemoryStreamBuffer xml;
  if (!document.Write(xml)) FuzzFail(__FILE__, __LINE__, "cannot write a seed");
  const std::string xmlText(reinterpret_cast<const char*>(xml.GetData()), xml.GetSize());
  WriteAssetFuzzSeed(folder, "xml", 0, xmlText);
  WriteAssetFuzzSeed(folder, "xml_chosen", 2, xmlText);
  vec<int32_t> ids;
  asset->CollectSavedPropertyIds(ids);
  std::string oldText = "<Asset='fuzzplain'>\n<Properties count=" + std::to_string(ids.Count()) + ">\n";
  for (int i = 0; i < ids.Count(); ++i) {
    const PropertyType* property = FindPropertyType(static_cast<uint32_t>(ids[i]));
    ValueCell value[kMaxValueCells] = {};
    asset->GetProperty(ids[i], value);
    Str text;
    property->GetValueType()->ToTextFormatted(text, value, asset, ids[i], 0);
    oldText += std::string("<") + property->GetName().CStr() + "/>" + text.CStr() + "\n";
  }
  oldText += "</Properties>\n";
  WriteAssetFuzzSeed(folder, "old", 1, oldText);
  WriteAssetFuzzSeed(folder, "old_chosen", 2, oldText);
  DeleteEntity(asset);
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit:
//   VELMAR_FUZZ_WRITE_SEEDS=$PWD/tests/fuzz/seeds/assetinfo build/fuzz/fuzz/fuzz_assetinfo
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteInfoSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 1) return 0;
  ReadInfoInput(data, size);
  FUZZ_CHECK(AssetFuzzSet().manager->GetTableSize() <= 4);
  return 0;
}
