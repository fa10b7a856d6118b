// AI world creation from a definition in the middleware's XML subset: any
// text either makes a world that runs frames, resets and goes, or makes
// none and leaves no world behind; files are closed, and everything built
// (definition, world, time manager, services and what they read) goes back
// to the host.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/xmldatareader.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/pathwaywriter.h"

namespace {

int64_t g_aiworldLiveBlocks = 0;
int64_t g_aiworldOpenFiles = 0;
// The host refuses what a fuzzed capacity could ask beyond reason.
const uint32_t kAiworldLargestBlock = 16u << 20;

void* AiworldAllocate(uint32_t size) {
  if (size > kAiworldLargestBlock) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block) ++g_aiworldLiveBlocks;
  return block;
}

void AiworldFree(void* block) {
  if (!block) return;
  --g_aiworldLiveBlocks;
  std::free(block);
}

// The host's files: the definition (the input) and the data files the
// seeds name.
std::map<std::string, std::string>& AiworldFiles() {
  static std::map<std::string, std::string> files;
  return files;
}

struct AiworldFile {
  const std::string* contents;
  int32_t position;
};

void* AiworldOpen(const char* path, const char* mode) {
  if (!path || mode[0] != 'r') return nullptr;
  auto it = AiworldFiles().find(path);
  if (it == AiworldFiles().end()) return nullptr;
  ++g_aiworldOpenFiles;
  return new AiworldFile{&it->second, 0};
}

int AiworldClose(void* file) {
  if (!file) return 0;
  --g_aiworldOpenFiles;
  delete static_cast<AiworldFile*>(file);
  return 0;
}

uint32_t AiworldRead(void* buffer, uint32_t size, uint32_t count, void* handle) {
  AiworldFile* file = static_cast<AiworldFile*>(handle);
  const size_t wanted = static_cast<size_t>(size) * count;
  const size_t left = file->contents->size() - static_cast<size_t>(file->position);
  const size_t take = wanted < left ? wanted : left;
  if (take) std::memcpy(buffer, file->contents->data() + file->position, take);
  file->position += static_cast<int32_t>(take);
  return size ? static_cast<uint32_t>(take / size) : 0;
}

int AiworldSeek(void* handle, int32_t offset, int origin) {
  AiworldFile* file = static_cast<AiworldFile*>(handle);
  const int64_t size = static_cast<int64_t>(file->contents->size());
  int64_t position = origin == 0 ? offset : origin == 1 ? file->position + int64_t{offset} : size;
  position = position < 0 ? 0 : (position > size ? size : position);
  file->position = static_cast<int32_t>(position);
  return 0;
}

int32_t AiworldTell(void* handle) { return static_cast<AiworldFile*>(handle)->position; }

Nav::CXmlDataReader* g_aiworldReader = nullptr;
Nav::CDataReader* AiworldReaderFactory() { return g_aiworldReader; }

std::string AiworldPatrol() {
  return PathWayWriter(2, "Patro", true).Move(1, 0, 0, 0).Value(11, 2.5f).Move(2, 5, 0, 0).End().Bytes();
}

void WriteAiworldSeeds(const char* folder) {
  const struct {
    const char* name;
    const char* text;
  } seeds[] = {
      {"plain.xml", "<World><OneMeter>1</OneMeter><Tpf>16</Tpf><MaxEntity>40</MaxEntity></World>"},
      {"no_tpf.xml", "<World><OneMeter>1</OneMeter><MaxTeam>3</MaxTeam></World>"},
      {"services.xml",
       "<World><WorldClass>CWorld</WorldClass><OneMeter>2</OneMeter><Tpf>10</Tpf><MaxEntity>1000</MaxEntity>"
       "<MaxTeam>4</MaxTeam><Services>"
       "<Service Name=\"Ways\"><Class>CPathWayManager</Class><PathWay Name=\"P\"><RawData>patrol.pw</RawData>"
       "</PathWay></Service>"
       "<Service Name=\"Scripts\"><Class>CScriptManager</Class><Script Name=\"S\"><RawData>s.txt</RawData></Script>"
       "</Service>"
       "<Service Name=\"Sounds\"><Class>CSoundManager</Class><MaxWorldSounds>12</MaxWorldSounds></Service>"
       "<Service Name=\"Graph\"><Class>CGraphManager</Class></Service></Services>"
       "<GlobalServices><Service>Ways</Service><_Service>x</_Service><service>Scripts</service>"
       "<Service>Sounds</Service><Service>Graph</Service><Service>Missing</Service></GlobalServices></World>"},
      {"timemgt.xml",
       "<World><OneMeter>1</OneMeter><Tpf>16</Tpf><MaxEntity>8</MaxEntity><TimeMgt>"
       "<DeterministicMode>yes</DeterministicMode><MaxAperiodicTask>3</MaxAperiodicTask>"
       "<Aperiodic Name=\"A\"><Priority>2</Priority><Tpf>5</Tpf><MaxCall>3</MaxCall></Aperiodic><Aperiodic/>"
       "<Periodic Name=\"P\"><Period>100</Period></Periodic>"
       "<Estimations><A>4</A><B>1</B></Estimations></TimeMgt></World>"},
  };
  for (const auto& seed : seeds) {
    FILE* file = std::fopen((std::string(folder) + "/" + seed.name).c_str(), "wb");
    if (!file) continue;
    std::fputs(seed.text, file);
    std::fclose(file);
  }
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteAiworldSeeds(folder);
    std::exit(0);
  }
  FuzzWorkFolder();
  AiworldFiles()["patrol.pw"] = AiworldPatrol();
  AiworldFiles()["s.txt"] = "go north\n";
  Wayfind::CParamBlock block;
  block.maxEntities = 500;
  block.maxWorlds = 2;
  block.allocate = AiworldAllocate;
  block.free = AiworldFree;
  block.allocatorListCapacity = 4;
  block.fileOpen = AiworldOpen;
  block.fileClose = AiworldClose;
  block.fileRead = AiworldRead;
  block.fileSeek = AiworldSeek;
  block.fileTell = AiworldTell;
  block.createDataReader = AiworldReaderFactory;
  if (!Wayfind::Initialise(block)) FuzzFail(__FILE__, __LINE__, "the kernel did not start");
  g_aiworldReader = new Nav::CXmlDataReader();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  const int64_t before = g_aiworldLiveBlocks;
  AiworldFiles()["world.xml"].assign(reinterpret_cast<const char*>(data), size);
  {
    void* file = AiworldOpen("world.xml", "rb");
    Nav::CWorldDefinition* definition = Wayfind::LoadWorldDefinition(file);
    AiworldClose(file);
    FUZZ_CHECK(definition != nullptr);
    Wayfind::SetCurrentWorld(nullptr);
    Nav::CWorld* world = Wayfind::CreateWorld(definition, 0);
    FUZZ_CHECK(g_aiworldOpenFiles == 0);
    if (!world) {
      FUZZ_CHECK(Nav::GetWorldList()->GetCount() == 0);
      FUZZ_CHECK(Nav::GetCurrentWorld() == nullptr);
    } else {
      FUZZ_CHECK(Nav::GetWorldList()->GetCount() == 1);
      FUZZ_CHECK(Nav::GetCurrentWorld() == world);
      FUZZ_CHECK(world->GetMaxEntity() <= 500);
      FUZZ_CHECK(world->GetServiceCount() <= world->GetServiceCapacity());
      for (int frame = 0; frame < 3; ++frame) Wayfind::UpdateWorld(world, 0.016f);
      world->Reset();
      Wayfind::UpdateWorld(world, 0.0f);
      Wayfind::DestroyWorld(world);
      FUZZ_CHECK(Nav::GetWorldList()->GetCount() == 0);
    }
    Wayfind::DestroyData(definition);
  }
  FUZZ_CHECK(g_aiworldLiveBlocks == before);
  return 0;
}
