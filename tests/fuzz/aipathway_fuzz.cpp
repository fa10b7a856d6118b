// The AI middleware's "Wayfind Path Way" reader: any bytes give a path way
// whose waypoints fit its array and whose name, move modes and point
// actions end inside their records; the reader never reads past the file,
// closes it on every path, and everything built goes back to the host.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/ai/wayfind/agents/pathway.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/datareader.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/pathwaywriter.h"

namespace {

// Goes up for each block handed out and down for each one freed, so equal values before and after
// an input mean that nothing was kept.
int64_t g_aipathwayLiveBlocks = 0;
// The host refuses what a fuzzed size could ask beyond reason.
const uint32_t kAipathwayLargestBlock = 16u << 20;

void* AipathwayAllocate(uint32_t size) {
  // A block of exactly 16 MiB is still served; one byte more gives null, so the reader's handling
  // of a failed allocation is exercised too.
  if (size > kAipathwayLargestBlock) return nullptr;
  // A request for 0 bytes becomes 1, because malloc(0) may return null and that would look like a
  // refusal.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block) ++g_aipathwayLiveBlocks;
  return block;
}

void AipathwayFree(void* block) {
  // Null returns before the count changes; otherwise freeing nothing would hide a leaked block.
  if (!block) return;
  --g_aipathwayLiveBlocks;
  std::free(block);
}

// Serves the input as the data file of every node.
class AipathwayReader : public Nav::CDataReader {
public:
  bool Load(void*, Nav::CData*) override { return false; }
  bool Open(Nav::CData*) override {
    // A second Open without a Close is refused, so files cannot be nested unnoticed.
    if (open) return false;
    open = true;
    position = 0;
    return true;
  }
  uint32_t Read(Nav::CData*, void* buffer, uint32_t count) override {
    if (!open) return 0;
    // The subtraction cannot wrap, as take never exceeds what is left. With 10 bytes and position
    // 8, a request for 4 copies 2 and leaves position at 10; the next read returns 0.
    const size_t left = size - position;
    const size_t take = count < left ? count : left;
    if (take) std::memcpy(buffer, data + position, take);
    position += take;
    return static_cast<uint32_t>(take);
  }
  // The position is kept, because the checks look at it after the file is closed.
  void Close(Nav::CData*) override { open = false; }
  uint32_t GetSize(Nav::CData*) override { return static_cast<uint32_t>(size); }
  void* MakeMemoryEntry(void* address) override { return address; }

  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
  bool open = false;
};

AipathwayReader* g_aipathwayReader = nullptr;

Nav::CDataReader* AipathwayReaderFactory() { return g_aipathwayReader; }

// memchr stops after the given bytes, where strlen would run on past a record that has no
// terminator.
bool EndsInside(const char* text, size_t bytes) { return std::memchr(text, 0, bytes) != nullptr; }

void WriteAipathwaySeeds(const char* folder) {
  // Besides well-formed files, these hold texts of 64 and 70 characters to press on the record
  // sizes, an empty move name, and a path way that stops without its end command.
  const struct {
    const char* name;
    std::string bytes;
  } seeds[] = {
      {"patrol.pw", PathWayWriter(2, "Patro", true).Move(1, 0, 0, 0).Value(11, 2.5f).Move(2, 5, 0, 0).End().Bytes()},
      {"every.pw", PathWayWriter(3, "every", false)
                       .Value(13, 90.0f)
                       .Move(3, 1, 2, 3)
                       .Opcode(7)
                       .Move(4, 4, 5, 6)
                       .Value(12, -45.0f)
                       .NamedMove(7, 8, 9, "sneak")
                       .PointAction("wave")
                       .NamedMove(0, 0, 1, "")
                       .End()
                       .Bytes()},
      {"version1.pw", PathWayWriter(1, "old", false).Move(1, 0, 0, 0).PointAction(std::string(64, 'p')).End().Bytes()},
      {"long.pw", PathWayWriter(2, "long", false).NamedMove(1, 0, 0, std::string(70, 'm')).End().Bytes()},
      {"unended.pw", PathWayWriter(2, "u", false).Move(1, 0, 0, 0).Move(2, 1, 1, 1).Bytes()},
  };
  for (const auto& seed : seeds) FuzzWriteSeed(folder, seed.name, seed.bytes);
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteAipathwaySeeds(folder);
    std::exit(0);
  }
  FuzzWorkFolder();
  Wayfind::CParamBlock block;
  block.allocate = AipathwayAllocate;
  block.free = AipathwayFree;
  block.allocatorListCapacity = 4;
  block.createDataReader = AipathwayReaderFactory;
  if (!Wayfind::Initialise(block)) FuzzFail(__FILE__, __LINE__, "the kernel did not start");
  // The factory returns this pointer as it stands at the time of the call, so it has to be set
  // before a path way is read.
  g_aipathwayReader = new AipathwayReader();
  // The world is made once and stays for all inputs, so its blocks are already part of the count
  // taken at the start of each one.
  Nav::CWorldDefinition* definition = new Nav::CWorldDefinition();
  for (const char* key : {"OneMeter", "Tpf"}) {
    Nav::CData* child = definition->AddChild();
    child->SetKey(key);
    child->SetValue("1");
  }
  if (!Wayfind::CreateWorld(definition, 0)) FuzzFail(__FILE__, __LINE__, "no world");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  const int64_t before = g_aipathwayLiveBlocks;
  g_aipathwayReader->data = data;
  g_aipathwayReader->size = size;
  {
    Nav::CData node;
    Nav::CPathWay* way = new Nav::CPathWay();
    FUZZ_CHECK(way != nullptr);
    // The checks below apply to a failed read as well: the file must be closed, and the waypoints
    // built so far must be in order.
    const bool read = way->Read(&node);
    FUZZ_CHECK(!g_aipathwayReader->open);
    FUZZ_CHECK(g_aipathwayReader->position <= size);
    // Success requires that the last byte taken was a zero; a file that merely runs out must not
    // count as read.
    if (read) FUZZ_CHECK(size > 0 && data[g_aipathwayReader->position - 1] == 0);
    FUZZ_CHECK(way->GetCount() <= way->GetCapacity());
    FUZZ_CHECK(EndsInside(way->GetName(), Nav::CPathWay::kMaxNameLength + 1));
    // Every command takes at least one byte; a waypoint at least 13.
    FUZZ_CHECK(way->GetCount() * 13 <= size);
    for (uint32_t i = 0; i < way->GetCount(); ++i) {
      const Nav::CScriptWP& waypoint = way->GetWaypoint(i);
      FUZZ_CHECK(EndsInside(waypoint.moveMode, Nav::CScriptWP::kTextBytes));
      FUZZ_CHECK(EndsInside(waypoint.pointAction, Nav::CScriptWP::kTextBytes));
      // A waypoint needs a move mode even when the file names an empty one, as a command in the
      // every.pw seed does.
      FUZZ_CHECK(waypoint.moveMode[0] != 0);
    }
    delete way;
  }
  FUZZ_CHECK(g_aipathwayLiveBlocks == before);
  return 0;
}
