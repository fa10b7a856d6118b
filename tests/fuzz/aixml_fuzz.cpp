// The AI middleware's XML subset: any bytes parse into a tree that keeps
// the data tree's rules (depth, the name mirrored as the "Name" attribute,
// one attribute per name, texts no longer than the input), the reader's
// piecewise load gives the same tree as parsing the bytes at once, and
// everything built goes back to the host.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/xmldatareader.h"
#include "kernel/ai/wayfind/data/xmltextparser.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// The host: malloc with a count of live blocks, and one in-memory file.
int64_t g_aixmlLiveBlocks = 0;
// Borrowed from the fuzzer for the length of one input. AixmlRead copies from here and moves the
// position on, so the final position tells how much the reader consumed.
const uint8_t* g_aixmlFileData = nullptr;
size_t g_aixmlFileSize = 0;
size_t g_aixmlFilePosition = 0;

void* AixmlAllocate(uint32_t size) {
  // malloc(0) may return null, which would look like a failed allocation and go uncounted.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block) ++g_aixmlLiveBlocks;
  return block;
}

void AixmlFree(void* block) {
  // A null was not counted when allocated, so it must not be counted down either.
  if (!block) return;
  --g_aixmlLiveBlocks;
  std::free(block);
}

// Works like fread: the result counts whole items, yet a partial last item is still copied and
// passed over. With size 4, count 3 and 10 bytes left, it copies 10, moves on by 10 and returns 2.
uint32_t AixmlRead(void* buffer, uint32_t size, uint32_t count, void*) {
  const size_t wanted = static_cast<size_t>(size) * count;
  const size_t left = g_aixmlFileSize - g_aixmlFilePosition;
  const size_t take = wanted < left ? wanted : left;
  if (take) std::memcpy(buffer, g_aixmlFileData + g_aixmlFilePosition, take);
  g_aixmlFilePosition += take;
  return size ? static_cast<uint32_t>(take / size) : 0;
}

// Checks a node, then its children recursively, and returns the number of nodes in the subtree.
// The root is passed in as depth 1, so the limit counts the root's own level.
size_t CheckAixmlNode(const Nav::CData& node, uint32_t depth, size_t inputSize) {
  FUZZ_CHECK(depth <= Nav::kMaxDataDepth);
  for (const char* text : {node.GetKey(), node.GetValue(), node.GetName()})
    FUZZ_CHECK(!text || std::strlen(text) <= inputSize);
  const int32_t nameAttribute = node.FindAttribute("Name");
  if (node.GetName()) {
    FUZZ_CHECK(nameAttribute >= 0);
    FUZZ_CHECK(std::strcmp(node.GetName(), node.GetAttribute(static_cast<uint32_t>(nameAttribute)).value) == 0);
  } else {
    FUZZ_CHECK(nameAttribute < 0);
  }
  std::set<std::string> names;
  for (uint32_t i = 0; i < node.GetAttributeCount(); ++i) {
    std::string lower = node.GetAttribute(i).name;
    // Folds ASCII letters only ('A' is 65, plus 32 gives 'a'), so "Name" and "NAME" count as the
    // same attribute and the second insert fails the check.
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    FUZZ_CHECK(names.insert(lower).second);
  }
  size_t nodes = 1;
  for (uint32_t i = 0; i < node.GetChildCount(); ++i) {
    FUZZ_CHECK(node.GetChild(i) != nullptr);
    nodes += CheckAixmlNode(*node.GetChild(i), depth + 1, inputSize);
  }
  return nodes;
}

bool SameAixmlTree(const Nav::CData& a, const Nav::CData& b) {
  // Null equals only null: a missing text and an empty one make the trees differ.
  auto same = [](const char* x, const char* y) { return (!x && !y) || (x && y && std::strcmp(x, y) == 0); };
  if (!same(a.GetKey(), b.GetKey()) || !same(a.GetValue(), b.GetValue()) || !same(a.GetName(), b.GetName()))
    return false;
  // Equal counts make every index in the loops below valid in both trees. Order matters too, as
  // children and attributes are compared by position.
  if (a.GetAttributeCount() != b.GetAttributeCount() || a.GetChildCount() != b.GetChildCount()) return false;
  for (uint32_t i = 0; i < a.GetAttributeCount(); ++i)
    if (!same(a.GetAttribute(i).name, b.GetAttribute(i).name) || !same(a.GetAttribute(i).value, b.GetAttribute(i).value))
      return false;
  for (uint32_t i = 0; i < a.GetChildCount(); ++i)
    if (!SameAixmlTree(*a.GetChild(i), *b.GetChild(i))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzWorkFolder();
  Wayfind::CParamBlock block;
  block.allocate = AixmlAllocate;
  block.free = AixmlFree;
  block.allocatorListCapacity = 4;
  block.fileRead = AixmlRead;
  if (!Wayfind::Initialise(block)) FuzzFail(__FILE__, __LINE__, "the kernel did not start");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  const int64_t before = g_aixmlLiveBlocks;
  {
    // The trees, the parser and the reader live in this inner block so that their destructors have
    // run before the live blocks are counted below.
    Nav::CData parsed;
    Nav::CXmlTextParser parser;
    const bool accepted = parser.Parse(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), &parsed);
    const uint32_t status = parser.GetStatus();
    FUZZ_CHECK(accepted == (status == Nav::CXmlTextParser::kStatusSuccess ||
                            status == Nav::CXmlTextParser::kStatusNoRoot));
    // Runs on rejected input too, so a partly built tree must keep the same rules.
    CheckAixmlNode(parsed, 1, size);

    // The reader reads the same bytes as a file, in pieces.
    g_aixmlFileData = data;
    g_aixmlFileSize = size;
    // The previous input left its position here, and AixmlRead subtracts it from the new size.
    g_aixmlFilePosition = 0;
    Nav::CData loaded;
    Nav::CXmlDataReader reader;
    int file = 0;
    const bool read = reader.Load(&file, &loaded);
    // An empty input must fail to load, whatever the parser says of it.
    FUZZ_CHECK(read == (accepted && size > 0));
    FUZZ_CHECK(g_aixmlFilePosition == size);
    // Rejected bytes are compared as well: both routes must stop with the same partial tree.
    if (size > 0) FUZZ_CHECK(SameAixmlTree(parsed, loaded));
  }
  FUZZ_CHECK(g_aixmlLiveBlocks == before);
  return 0;
}
