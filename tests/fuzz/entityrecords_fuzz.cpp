// Entity property records and the entity stream form, on a type with number,
// string, integer, truth, vector and entity properties. The first byte picks
// the reader. Records: ApplyPropertyRecords stops on a record boundary of
// the input (or at its start), never past its end. Streams: an entity comes
// back only for a registered entity type's name and then has that type.
// Either way, the entity's properties written as records apply to a fresh
// entity and write back to the same records, and every entity made is
// deleted again, leaving the registry's tasks where they were.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>
#include <vector>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/entityxml.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/memorystreambuffer.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

class FuzzThing : public Entity {
public:
  explicit FuzzThing(EntityType* type) : Entity(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(FuzzThing)); }
  float m_speed = 0.0f;
  Str m_label;
  uint32_t m_count = 0;
  uint8_t m_on = 0;
  Vector m_spot;
  Entity* m_other = nullptr;
};

FuzzThing* AsThing(void* e) { return static_cast<FuzzThing*>(static_cast<Entity*>(e)); }
float GetSpeed(void* e) { return AsThing(e)->m_speed; }
void SetSpeed(void* e, float v) { AsThing(e)->m_speed = v; }
const char* GetLabel(void* e) { return AsThing(e)->m_label.CStr(); }
void SetLabel(void* e, const char* v) { AsThing(e)->m_label = v ? v : ""; }
uint32_t GetCount(void* e) { return AsThing(e)->m_count; }
void SetCount(void* e, uint32_t v) { AsThing(e)->m_count = v; }
uint8_t GetOn(void* e) { return AsThing(e)->m_on; }
void SetOn(void* e, uint8_t v) { AsThing(e)->m_on = v; }
Vector GetSpot(void* e) { return AsThing(e)->m_spot; }
void SetSpot(void* e, const Vector& v) { AsThing(e)->m_spot = v; }
Entity* GetOther(void* e) { return AsThing(e)->m_other; }
void SetOther(void* e, Entity* v) { AsThing(e)->m_other = v; }
Entity* CreateThing(int, EntityType* type) { return new FuzzThing(type); }

struct Setting {
  DataTypeRegistry* types;
  EntityRegistry* registry;
  EntityType* thing;
};

const Setting& Set() {
  static const Setting setting = [] {
    FuzzWorkFolder();
    InitPropertyRegistry();
    InitMessageRegistry();
    Setting made{new DataTypeRegistry(), nullptr, nullptr};
    made.types->CreateBuiltinDataTypes();
    made.registry = new EntityRegistry();
    RegisterEntityType();
    made.thing = new EntityType("FuzzThing", g_entityType);
    made.thing->SetFactory(CreateThing);
    made.thing->AddNumberProperty("speed", GetSpeed, "", SetSpeed, "", "control=slider", "float");
    made.thing->AddStringProperty("label", GetLabel, "", SetLabel, "", "control=string", "const char*");
    made.thing->AddIntegerProperty("count", GetCount, "", SetCount, "", "control=spinner", "int");
    made.thing->AddTruthProperty("on", GetOn, "", SetOn, "", "control=checkbox", "bool");
    made.thing->AddVectorProperty("spot", GetSpot, "", SetSpot, "", "control=vector", "Vector");
    made.thing->AddEntityProperty("other", GetOther, "", SetOther, "", "control=entityref", "Entity*");
    made.thing->Finalize();
    return made;
  }();
  return setting;
}

std::vector<uint32_t> Records(Entity* entity) {
  vec<uint32_t> words;
  FUZZ_CHECK(WritePropertyRecords(entity, words, false));
  return std::vector<uint32_t>(words.Data(), words.Data() + words.Count());
}

// The records of entity, applied to a fresh entity of its type, write back
// to the same records (the owner word aside: the copy has its own id).
void CheckRecordsRoundTrip(Entity* entity) {
  std::vector<uint32_t> first = Records(entity);
  Entity* copy = entity->GetType()->CreateInstance(0);
  FUZZ_CHECK(copy != nullptr);
  const uint32_t* end = first.data() + first.size();
  FUZZ_CHECK(ApplyPropertyRecords(copy, first.data(), end) == end);
  std::vector<uint32_t> second = Records(copy);
  FUZZ_CHECK(second.size() == first.size());
  for (size_t at = 0; at < first.size(); at += 3 + first[at + 2]) {
    FUZZ_CHECK(at + 3 <= first.size());
    FUZZ_CHECK(std::memcmp(&first[at + 1], &second[at + 1], (2 + first[at + 2]) * 4) == 0);
  }
  DeleteEntity(copy);
}

void CheckApply(const uint8_t* data, size_t size) {
  std::vector<uint32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  Entity* entity = Set().thing->CreateInstance(0);
  FUZZ_CHECK(entity != nullptr);
  const uint32_t* begin = words.data();
  const uint32_t* end = begin + words.size();
  const uint32_t* stop = ApplyPropertyRecords(entity, begin, end);
  // Walk the record boundaries of the same owner.
  bool onBoundary = stop == begin;
  for (const uint32_t* at = begin; !onBoundary && end - at >= 3 && at[0] == begin[0];) {
    if (at[2] > static_cast<uint64_t>(end - at - 3)) break;
    at += 3 + at[2];
    onBoundary = stop == at;
  }
  FUZZ_CHECK(onBoundary);
  CheckRecordsRoundTrip(entity);
  DeleteEntity(entity);
}

void CheckStream(const uint8_t* data, size_t size) {
  MemoryStreamBuffer stream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  Str name;
  {
    MemoryStreamBuffer peek(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
    peek.ReadString(name);
  }
  Entity* entity = ReadEntityFromStream(stream);
  if (!entity) return;
  FUZZ_CHECK(entity->GetType() != nullptr);
  DataType* named = ResolveDataType(name.CStr());
  FUZZ_CHECK(named == entity->GetType());
  CheckRecordsRoundTrip(entity);
  DeleteEntity(entity);
}

void WriteSeed(const char* folder, const char* name, uint8_t mode, const uint8_t* bytes, size_t size) {
  const std::string path = std::string(folder) + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) FuzzFail(__FILE__, __LINE__, "cannot write a seed");
  std::fputc(mode, file);
  if (size > 0) std::fwrite(bytes, 1, size, file);
  std::fclose(file);
}

// The seeds, from the project's own writers: the records of a filled
// entity, and its stream form (counted type name, word count, records).
void WriteSeeds(const char* folder) {
  FuzzThing* thing = static_cast<FuzzThing*>(Set().thing->CreateInstance(0));
  thing->m_speed = 2.5f;
  thing->m_label = "heavy box";
  thing->m_count = 7;
  thing->m_on = 1;
  thing->m_spot = Vector(1.0f, -2.0f, 3.5f);
  const std::vector<uint32_t> words = Records(thing);
  WriteSeed(folder, "records", 0, reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4);
  MemoryStreamBuffer stream;
  stream.WriteCountedString("FuzzThing");
  stream.WriteInt32(static_cast<int32_t>(words.size()));
  stream.Write(words.data(), static_cast<int32_t>(words.size() * 4));
  WriteSeed(folder, "stream", 1, stream.GetData(), stream.GetSize());
  MemoryStreamBuffer plain;
  plain.WriteCountedString("Entity");
  plain.WriteInt32(0);
  WriteSeed(folder, "plain_entity", 1, plain.GetData(), plain.GetSize());
  DeleteEntity(thing);
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit:
//   VELMAR_FUZZ_WRITE_SEEDS=$PWD/tests/fuzz/seeds/entityrecords build/fuzz/fuzz/fuzz_entityrecords
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  const Setting& setting = Set();
  if (size < 1) return 0;
  const int32_t tasks = setting.registry->GetTaskCount();
  if (data[0] & 1) {
    CheckStream(data + 1, size - 1);
  } else {
    CheckApply(data + 1, size - 1);
  }
  FUZZ_CHECK(setting.registry->GetTaskCount() == tasks);
  return 0;
}
