// Particle system assets from outside bytes. The first byte picks the
// form: even, the info file (the XML form, or the older line form when the
// text does not begin "<?xml"); odd, the derived stream. Whatever the bytes:
// the read ends, every type belongs to the asset and holds modules of the
// right kinds; an asset that read (wholly or in part) writes an XML info
// file that reads back into the same asset (the same file written again),
// and a derived body that read writes one that reads back with the same
// types and the same size. Seeds come from the asset's own writers
// (VELMAR_FUZZ_WRITE_SEEDS).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/assets/particles/particleregistration.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/xml/xmldocument.h"
#include "tests/fuzz/assetfuzzsupport.h"

namespace {

// A module kind with properties, so that module records carry values.
class FuzzParticleSpawner : public ParticleSpawner {
public:
  explicit FuzzParticleSpawner(EntityType* type) : ParticleSpawner(type) {}
  uint32_t rate = 0;
  float spread = 0.0f;
};
// The pointer goes through Entity* first because the callers here hold an Entity* that became a
// void*. Casting straight to the derived class would skip any address adjustment between it and
// its base.
FuzzParticleSpawner* AsFuzzSpawner(void* e) { return static_cast<FuzzParticleSpawner*>(static_cast<Entity*>(e)); }
uint32_t GetFuzzRate(void* e) { return AsFuzzSpawner(e)->rate; }
void SetFuzzRate(void* e, uint32_t v) { AsFuzzSpawner(e)->rate = v; }
float GetFuzzSpread(void* e) { return AsFuzzSpawner(e)->spread; }
void SetFuzzSpread(void* e, float v) { AsFuzzSpawner(e)->spread = v; }
Entity* MakeFuzzSpawner(int, EntityType* type) { return new FuzzParticleSpawner(type); }

// Safe to call for each input: the static initializer runs its lambda once, and later calls only
// find it done. The particle types are registered before the new type is built, since that takes
// ParticleSpawner::s_type as its parent.
void ParticleFuzzSet() {
  static const bool ready = [] {
    AssetFuzzSet();
    RegisterSceneGraphTypes();
    RegisterParticleTypes();
    // The seeds rely on this exact name: MakeSeedParticleAsset looks the type up by it, and the
    // line_form text names it in an Entity record.
    EntityType* type = new EntityType("FuzzSpawner", ParticleSpawner::s_type);
    type->SetFactory(MakeFuzzSpawner);
    type->AddIntegerProperty("rate", GetFuzzRate, "", SetFuzzRate, "", "control=spinner", "int");
    type->AddNumberProperty("spread", GetFuzzSpread, "", SetFuzzSpread, "", "control=spinner", "float");
    type->Finalize();
    return true;
  }();
  (void)ready;
}

// Each call makes a separate asset, which the caller must end with DeleteEntity.
ParticleSystemAsset* MakeFuzzParticleAsset(const char* path) {
  ParticleSystemAsset* asset = CastToParticleSystemAsset(ParticleSystemAsset::s_type->CreateInstance(0));
  FUZZ_CHECK(asset != nullptr);
  asset->SetName(path);
  return asset;
}

// The bytes are copied into a string by size, because the stream buffer ends with this call.
std::string ParticleInfoText(ParticleSystemAsset* asset) {
  XmlDocument document;
  asset->WriteInfoXml(document.GetRoot());
  MemoryStreamBuffer text;
  FUZZ_CHECK(document.Write(text));
  return std::string(reinterpret_cast<const char*>(text.GetData()), text.GetSize());
}

std::string ParticleDerivedBody(ParticleSystemAsset* asset) {
  MemoryStreamBuffer body;
  NativeStreamWriter writer(PLATFORM_PC, &body);
  asset->WriteDerived(writer, nullptr);
  return std::string(reinterpret_cast<const char*>(body.GetData()), body.GetSize());
}

// Session ids are each entity's own.
std::string WithoutParticleSessionIds(std::string text) {
  // Blanks the value and keeps the quotes, so "SessionID='12' x" becomes "SessionID='' x". The
  // next search starts at the closing quote, past the key just handled, so the loop always moves
  // on. A value with no closing quote ends the loop and leaves the rest of the text as it was.
  const std::string key = "SessionID='";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size())) {
    const size_t end = text.find('\'', at + key.size());
    if (end == std::string::npos) break;
    text.erase(at + key.size(), end - at - key.size());
  }
  return text;
}

// Holds for a partly read asset too, so it runs whether or not the read succeeded. A type's index
// must equal its place in the list, and its list of type affectors must be empty. Spawners are
// also checked for the type that owns them.
void CheckParticleTypes(ParticleSystemAsset* asset) {
  const vec<ParticleType*>& types = asset->GetTypes();
  for (int t = 0; t < types.Count(); ++t) {
    FUZZ_CHECK(types[t]->GetOwnerAsset() == asset);
    FUZZ_CHECK(types[t]->GetIndex() == t);
    FUZZ_CHECK(types[t]->GetTypeAffectors().Count() == 0);
    for (ParticleSpawner* module : types[t]->GetSpawners())
      FUZZ_CHECK(module->GetType()->IsOfType(ParticleSpawner::s_type) && module->GetOwnerType() == types[t]);
    for (ParticleInitializer* module : types[t]->GetInitializers())
      FUZZ_CHECK(module->GetType()->IsOfType(ParticleInitializer::s_type));
    for (ParticleAffector* module : types[t]->GetAffectors())
      FUZZ_CHECK(module->GetType()->IsOfType(ParticleAffector::s_type));
  }
}

// The first text is the reference: a fresh asset reads it, then writes its own, and the two must
// match once session ids are blanked. Reading must succeed here even if the fuzzed input itself
// was rejected, as the text comes from the asset's own writer.
void CheckInfoRoundTrip(ParticleSystemAsset* asset) {
  const std::string text = ParticleInfoText(asset);
  ParticleSystemAsset* copy = MakeFuzzParticleAsset("/particles/copy.particle");
  MemoryStreamBuffer stream(const_cast<char*>(text.data()), static_cast<uint32_t>(text.size()), false);
  FUZZ_CHECK(copy->ReadInfoText(stream, "/particles/copy.particle"));
  FUZZ_CHECK(copy->GetTypes().Count() == asset->GetTypes().Count());
  CheckParticleTypes(copy);
  const std::string again = ParticleInfoText(copy);
  FUZZ_CHECK(WithoutParticleSessionIds(again) == WithoutParticleSessionIds(text));
  DeleteEntity(copy);
}

void CheckDerivedRoundTrip(ParticleSystemAsset* asset) {
  const std::string body = ParticleDerivedBody(asset);
  ParticleSystemAsset* copy = MakeFuzzParticleAsset("/particles/copy.particle");
  MemoryStreamBuffer stream(const_cast<char*>(body.data()), static_cast<uint32_t>(body.size()), false);
  FUZZ_CHECK(copy->ReadDerived(stream));
  FUZZ_CHECK(copy->GetTypes().Count() == asset->GetTypes().Count());
  CheckParticleTypes(copy);
  // Only the length is compared, so a value that changed without changing the size passes here.
  FUZZ_CHECK(ParticleDerivedBody(copy).size() == body.size());
  DeleteEntity(copy);
}

// Builds two types that differ: maximum particles 40 and 41, render styles 0 and 1. Each gets two
// spawners, with rate 3 and spread 0, then rate 4 and spread 0.5, plus one affector and one
// initializer. ParticleFuzzSet must have run, or the lookup by name gives null and the check
// fails.
ParticleSystemAsset* MakeSeedParticleAsset() {
  ParticleSystemAsset* asset = MakeFuzzParticleAsset("/particles/seed.particle");
  asset->SetDuration(2.0f);
  asset->SetEnableDieEvents(true);
  for (int t = 0; t < 2; ++t) {
    ParticleType* type = asset->AddType();
    type->SetMaxParticles(40 + t);
    type->SetRenderStyle(t);
    for (int m = 0; m < 2; ++m) {
      Entity* module = FindDataTypeByName("FuzzSpawner") ? static_cast<EntityType*>(FindDataTypeByName("FuzzSpawner"))
                                                                ->CreateInstance(0)
                                                          : nullptr;
      FUZZ_CHECK(module != nullptr);
      AsFuzzSpawner(module)->rate = 3 + m;
      AsFuzzSpawner(module)->spread = 0.5f * m;
      type->AddSpawner(static_cast<ParticleSpawner*>(module));
    }
    type->AddAffector(static_cast<ParticleAffector*>(ParticleAffector::s_type->CreateInstance(0)));
    type->AddInitializer(static_cast<ParticleInitializer*>(ParticleInitializer::s_type->CreateInstance(0)));
  }
  return asset;
}

// The number passed with each seed matches the form test in LLVMFuzzerTestOneInput: 0 for info
// text, 1 for a derived body.
void WriteParticleAssetSeeds(const char* folder) {
  ParticleFuzzSet();
  ParticleSystemAsset* asset = MakeSeedParticleAsset();
  WriteAssetFuzzSeed(folder, "info_xml", 0, ParticleInfoText(asset));
  WriteAssetFuzzSeed(folder, "derived", 1, ParticleDerivedBody(asset));
  // Neither this text nor the next begins with "<?xml", so both take the line form. Each count
  // gives the number of property lines after it: 2 covers renderStyle and maxParticles, 1 covers
  // rate.
  WriteAssetFuzzSeed(folder, "line_form", 0,
                     "<duration 2.5/>\n<loop 0/>\n<types 1/>\n<Entity type='ParticleType'>\n<count 2/>\n"
                     "<renderStyle/> 1\n<maxParticles/> 20\n</Entity>\n<affectors 0/>\n<spawners 1/>\n"
                     "<Entity type='FuzzSpawner'>\n<count 1/>\n<rate/> 6\n</Entity>\n<initializers 0/>\n");
  // Here the duration is a counted property inside a block closed by "</Entity>", while the seed
  // above gives it as a line of its own.
  WriteAssetFuzzSeed(folder, "line_form_v2", 0,
                     "<version 2/>\n<skipped/>\n<count 1/>\n<duration/> 3\n</Entity>\n<types 0/>\n");
  DeleteEntity(asset);
}

}  // namespace

// With the variable set and not empty, the process exits before any input is run. Otherwise
// nothing is set up here, and the first non-empty input does it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteParticleAssetSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no form byte, and size - 1 below would wrap around.
  if (size == 0) return 0;
  FuzzInputScope scope;
  ParticleFuzzSet();
  ParticleSystemAsset* asset = MakeFuzzParticleAsset("/particles/fuzz.particle");
  FuzzByteStream stream(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    // The result is ignored on purpose: whatever part was read must still pass the checks and
    // survive being written and read again.
    asset->ReadInfoText(stream, "/particles/fuzz.particle");
    CheckParticleTypes(asset);
    CheckInfoRoundTrip(asset);
  } else if (asset->ReadDerived(stream)) {
    CheckParticleTypes(asset);
    CheckDerivedRoundTrip(asset);
  } else {
    // A derived body that failed to read is checked for sound types only, with no round trip.
    CheckParticleTypes(asset);
  }
  DeleteEntity(asset);
  return 0;
}
