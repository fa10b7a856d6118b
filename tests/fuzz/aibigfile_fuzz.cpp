// The AI middleware's "KS BIG FILE" reader: any bytes load into a tree that
// keeps the data tree's rules (depth, texts of at most 255 bytes, the name
// mirrored as the "Name" attribute), every raw block opens and reads bytes
// that lie inside the file, at the block's place, no more than its size,
// and everything the load made goes back to the Wayfind heap.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/skeleton/bigfiledatareader.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/suballocator.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/ksbigfilewriter.h"

namespace {

// The input as the file; says when the reader closed (deleted) it.
class AibigfileStream : public FuzzByteStream {
public:
  AibigfileStream(const uint8_t* data, size_t size, bool* closed) : FuzzByteStream(data, size), m_closed(closed) {}
  // This also runs on the harness's own delete at the end of a run, so the flag tells who closed
  // the stream only if it is read before that. It points at a local of the caller, which has to
  // outlive the stream.
  ~AibigfileStream() override { *m_closed = true; }

private:
  bool* m_closed;
};

struct AibigfileInput {
  const uint8_t* data;
  size_t size;
};

// Checks one node, then its children, depth first. The stream must still be open, because raw
// blocks are read through the reader during the walk and compared with the input bytes.
void CheckAibigfileNode(WayfindSkel::CBigFileDataReader& reader, Nav::CData& node, uint32_t depth,
                        const AibigfileInput& input) {
  // The root counts as depth 1, so a tree of exactly kMaxDataDepth levels passes. Checking before
  // the recursion also bounds how deep this function itself can go.
  FUZZ_CHECK(depth <= Nav::kMaxDataDepth);
  // Any of the three texts may be null; only those present are measured.
  for (const char* text : {node.GetKey(), node.GetValue(), node.GetName()})
    FUZZ_CHECK(!text || std::strlen(text) <= WayfindSkel::CBigFileDataReader::kMaxTextLength);
  if (node.GetName()) {
    const int32_t name = node.FindAttribute("Name");
    // A negative index means the attribute is missing, and testing it first keeps it from being
    // cast to a huge unsigned index.
    FUZZ_CHECK(name >= 0 && std::strcmp(node.GetName(), node.GetAttribute(static_cast<uint32_t>(name)).value) == 0);
  }
  if (node.GetReaderHandle()) {
    FUZZ_CHECK(std::strcmp(node.GetKey(), "RawData") == 0);
    const auto* entry = static_cast<const WayfindSkel::CBigFileDataReader::RawEntry*>(node.GetReaderHandle());
    FUZZ_CHECK(entry->kind == 0);
    // A refused Open is accepted; only blocks that do open have their bytes checked.
    if (reader.Open(&node)) {
      const uint32_t size = reader.GetSize(&node);
      // The entry's value is the block's offset in the file, and the bytes Read returns begin four
      // after it: a value of 20 puts the first at 24. The cast comes first so that the sum is done
      // in size_t.
      const size_t start = static_cast<size_t>(entry->value) + 4;
      FUZZ_CHECK(start <= input.size);
      // Smaller than the 1500-byte raw block in the seeds, so that one needs more than one Read
      // and shows whether the position carries on between calls.
      std::vector<uint8_t> chunk(1000);
      uint32_t total = 0;
      for (;;) {
        const uint32_t got = reader.Read(&node, chunk.data(), static_cast<uint32_t>(chunk.size()));
        FUZZ_CHECK(got <= chunk.size());
        if (got == 0) break;
        // Must come before the memcmp, which would otherwise run past the end of the input.
        FUZZ_CHECK(start + total + got <= input.size);
        FUZZ_CHECK(std::memcmp(chunk.data(), input.data + start + total, got) == 0);
        total += got;
        // Only an upper limit: a block may end early, with fewer bytes than GetSize reported.
        FUZZ_CHECK(total <= size);
      }
      reader.Close(&node);
      FUZZ_CHECK(reader.GetSize(&node) == 0);
    }
  }
  for (uint32_t i = 0; i < node.GetChildCount(); ++i) CheckAibigfileNode(reader, *node.GetChild(i), depth + 1, input);
}

// A heap that does not exist counts as zero blocks, so the before and after figures can still be
// compared.
int32_t WayfindLiveBlocks() {
  SubAllocator* heap = MemoryManager::Get().GetAllocator(ALLOCATOR_WAYFIND);
  return heap ? heap->GetLiveAllocationCount() : 0;
}

void WriteAibigfileSeeds(const char* folder) {
  typedef KsBigFileWriter W;
  const W::Node world = W::Branch(
      "Level1", "World",
      {W::Leaf("OneMeter", "1"), W::Leaf("Tpf", "16"), W::Branch("", "GlobalServices", {W::Leaf("Service", "Graph")}),
       W::Branch("", "Services",
                 {W::Branch("Graph", "Service", {W::Leaf("Class", "CGraphManager"), W::Raw("GRAPHDATA0123")})}),
       W::Branch("", "Empty", {}), W::Raw(""), W::Raw(std::string(1500, 'r'))});
  const struct {
    const char* name;
    std::string bytes;
  } seeds[] = {
      {"world.bin", W::Write(world)},
      {"lowercase.bin", W::Write(W::Leaf("k", "v"), "ks big file")},
      {"leaf.bin", W::Write(W::Leaf("Key", "Value"))},
      {"raw.bin", W::Write(W::Raw("abcdefgh"))},
      {"version2.bin", W::Write(W::Leaf("k", "v"), "KS BIG FILE", 2)},
      {"deep.bin", W::Write(W::Branch("a", "b", {W::Branch("c", "d", {W::Branch("e", "f", {W::Leaf("g", "h")})})}))},
  };
  for (const auto& seed : seeds) FuzzWriteSeed(folder, seed.name, seed.bytes);
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit:
//   VELMAR_FUZZ_WRITE_SEEDS=$PWD/tests/fuzz/seeds/aibigfile build/fuzz/fuzz/fuzz_aibigfile
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  // An empty variable counts as unset, and fuzzing starts as usual.
  if (folder && folder[0]) {
    WriteAibigfileSeeds(folder);
    std::exit(0);
  }
  FuzzWorkFolder();
  if (!WayfindSkel::InitialiseAI()) FuzzFail(__FILE__, __LINE__, "the kernel did not start");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  const int32_t before = WayfindLiveBlocks();
  {
    WayfindSkel::CBigFileDataReader* reader = new WayfindSkel::CBigFileDataReader();
    Nav::CData* root = new Nav::CData();
    FUZZ_CHECK(reader && root);
    bool closed = false;
    AibigfileStream* stream = new AibigfileStream(data, size, &closed);
    const bool loaded = reader->Load(static_cast<StreamBuffer*>(stream), root);
    FUZZ_CHECK(reader->GetEntryCount() <= WayfindSkel::CBigFileDataReader::kMaxRawEntries);
    // Once closed, the stream is freed memory, so only the reader and the root are looked at: the
    // load must have failed, with no file held and no key on the root.
    if (closed) {
      FUZZ_CHECK(!loaded && reader->GetFile() == nullptr && root->GetKey() == nullptr);
    } else {
      FUZZ_CHECK(reader->GetFile() == static_cast<StreamBuffer*>(stream));
      // The tree is walked whatever Load returned, so a partly built one has to keep the same
      // rules.
      CheckAibigfileNode(*reader, *root, 1, AibigfileInput{data, size});
      // A stream the reader left open belongs to the harness, and goes only after the walk has
      // finished reading through it.
      delete stream;
    }
    delete root;
    delete reader;
  }
  // Compared after the root and reader are deleted, so any block still held from this input shows
  // up as a higher count.
  FUZZ_CHECK(WayfindLiveBlocks() == before);
  return 0;
}
