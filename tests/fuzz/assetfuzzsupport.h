/*
 * Gives the asset fuzz targets one shared asset environment, built on first use and kept for the
 * whole process, along with helpers to write seed files and read files back. AssetFuzzSet is the
 * way in: it sets up the registries, registers both kinds through RegisterFuzzAssetKind and
 * creates the manager last. Property values pass through the free accessor functions into the
 * public fields of FuzzAsset. The payload is no property, so it travels only through WriteDerived
 * and ReadDerived, which must agree on the layout.
 */
#pragma once
// The asset system for the asset fuzz targets: registries, the "Asset" and
// "textres" types, an asset manager over the work folder, and a kind with
// properties ("weight" number, "label" string, "count" integer, "other"
// entity) whose derived body is the derived header, then u32 n and n
// payload bytes. Two types of it: "fuzzplain" (plain bodies) and
// "fuzzpacked" (zlib bodies).
#include <cstdint>
#include <string>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/textres/textres.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "tests/fuzz/fuzzsupport.h"

class FuzzAsset : public Asset {
public:
  explicit FuzzAsset(AssetType* type) : Asset(type) {}

  // A payload of "abc" gives the header, the number 3, then the three bytes. ReadDerived takes
  // them in the same order.
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter*) override {
    WriteDerivedHeader(writer);
    writer.WriteUInt32(static_cast<uint32_t>(m_payload.size()));
    if (!m_payload.empty()) writer.GetStream()->Write(m_payload.data(), static_cast<int32_t>(m_payload.size()));
  }
  bool ReadDerived(StreamBuffer& stream) override {
    if (!ReadDerivedHeader(stream)) return false;
    const uint32_t n = static_cast<uint32_t>(stream.ReadInt32());
    // The count is tested before any memory is taken for it, so a short input cannot ask for
    // gigabytes. The limit is 1048576 bytes, and a count read as -1 becomes 4294967295 and is
    // refused.
    if (stream.HasError() || n > (1u << 20)) return false;
    // Filled apart from the field, so a short read leaves m_payload as it was.
    std::string payload(n, '\0');
    if (n > 0 && stream.Read(&payload[0], static_cast<int32_t>(n)) != static_cast<int32_t>(n)) return false;
    m_payload = payload;
    return true;
  }

  float m_weight = 0.0f;
  std::string m_label;
  uint32_t m_count = 0;
  // A plain reference to another entity; this class never deletes it.
  Entity* m_other = nullptr;
  std::string m_payload;
};

// The pointer is taken as an Entity*, so it goes back to that type before the step down to
// FuzzAsset. A direct cast would skip any pointer adjustment between the two.
inline FuzzAsset* AsFuzzAsset(void* e) { return static_cast<FuzzAsset*>(static_cast<Entity*>(e)); }
inline float GetFuzzWeight(void* e) { return AsFuzzAsset(e)->m_weight; }
inline void SetFuzzWeight(void* e, float v) { AsFuzzAsset(e)->m_weight = v; }
// The text belongs to the asset and holds only until the label changes or the asset is deleted.
inline const char* GetFuzzLabel(void* e) { return AsFuzzAsset(e)->m_label.c_str(); }
// A std::string cannot be assigned from null, so null is stored as the empty label.
inline void SetFuzzLabel(void* e, const char* v) { AsFuzzAsset(e)->m_label = v ? v : ""; }
inline uint32_t GetFuzzCount(void* e) { return AsFuzzAsset(e)->m_count; }
inline void SetFuzzCount(void* e, uint32_t v) { AsFuzzAsset(e)->m_count = v; }
inline Entity* GetFuzzOther(void* e) { return AsFuzzAsset(e)->m_other; }
inline void SetFuzzOther(void* e, Entity* v) { AsFuzzAsset(e)->m_other = v; }
inline Asset* CreateFuzzAsset(void* memory, AssetType* type) { return ConstructAsset<FuzzAsset>(memory, type); }

struct AssetFuzzSetting {
  DataTypeRegistry* types;
  EntityRegistry* registry;
  AssetManager* manager;
  AssetType* plain;
  AssetType* packed;
};

inline AssetType* RegisterFuzzAssetKind(const char* name, bool compress) {
  AssetType* type = new AssetType(name, 5, RegisterAssetType(), false);
  type->SetAssetFactory(CreateFuzzAsset);
  type->AddNumberProperty("weight", GetFuzzWeight, "", SetFuzzWeight, "", "control=spinner", "float");
  type->AddStringProperty("label", GetFuzzLabel, "", SetFuzzLabel, "", "control=string", "const char*");
  type->AddIntegerProperty("count", GetFuzzCount, "", SetFuzzCount, "", "control=spinner", "int");
  type->AddEntityProperty("other", GetFuzzOther, "", SetFuzzOther, "", "control=entityref", "Entity*");
  type->Finalize();
  type->SetCompressDerived(compress);
  // Both ends are included, so every platform value in this range gets a derived file.
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_PS3; ++kind) type->SetHasDerived(true, kind);
  return type;
}

inline const AssetFuzzSetting& AssetFuzzSet() {
  static const AssetFuzzSetting setting = [] {
    FuzzWorkFolder();
    InitPropertyRegistry();
    InitMessageRegistry();
    // The members left null are filled in below, in the order in which the later steps need them.
    AssetFuzzSetting made{new DataTypeRegistry(), nullptr, nullptr, nullptr, nullptr};
    made.types->CreateBuiltinDataTypes();
    made.registry = new EntityRegistry();
    RegisterEntityType();
    RegisterAssetType();
    TextRes::Register();
    made.plain = RegisterFuzzAssetKind("fuzzplain", false);
    made.packed = RegisterFuzzAssetKind("fuzzpacked", true);
    made.manager = new AssetManager(false);
    return made;
  }();
  return setting;
}

// A seed file: a mode byte, then the bytes.
inline void WriteAssetFuzzSeed(const char* folder, const char* name, uint8_t mode, const std::string& bytes) {
  // The folder must already exist, since fopen does not create it.
  const std::string path = std::string(folder) + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) FuzzFail(__FILE__, __LINE__, "cannot write a seed");
  // The targets read this byte back as data[0]: mode 2 with "ab" gives a file of three bytes, 2,
  // 'a' and 'b'.
  std::fputc(mode, file);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// The whole of a host file ("" when it is not there).
inline std::string ReadAssetFuzzFile(const std::string& path) {
  // An empty file gives the same result as one that cannot be opened, so callers cannot tell them
  // apart.
  std::string bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.append(chunk, got);
  std::fclose(file);
  return bytes;
}
