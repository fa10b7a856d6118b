/*
 * Gives the middleware under test plain callbacks for memory and files and counts what it does
 * with them. MakeBlock gathers the callbacks into a parameter block, the fixture's SetUp
 * initialises the kernel with it, and TearDown terminates the kernel and then reads the counters.
 * The callbacks take no context argument, so live blocks, counters and file contents sit in
 * statics that the tests of one process share.
 */
#include "tests/kernel/ai/wayfind/wayfindtesthost.h"

#include <cstdlib>
#include <cstring>

#include "kernel/ai/wayfind/kernel/classrecords.h"

namespace {

// A function-local static is built on first use, so the initialisation order of translation units
// does not matter.
std::set<void*>& LiveSet() {
  static std::set<void*> live;
  return live;
}
int64_t g_allocations = 0;
int64_t g_frees = 0;
int64_t g_strayFrees = 0;
bool g_limited = false;
int64_t g_allowed = 0;
int64_t g_openFiles = 0;
int64_t g_readCalls = 0;

void* TestHostAllocate(uint32_t size) {
  if (g_limited) {
    // After RefuseAllocationsAfter(2) two requests pass and the third returns null here; a refused
    // request is not counted as an allocation.
    if (g_allowed == 0) return nullptr;
    --g_allowed;
  }
  // malloc(0) may return null, which the caller would take for a refusal, so an empty request
  // still gets one byte.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) return nullptr;
  LiveSet().insert(block);
  ++g_allocations;
  return block;
}

void TestHostFree(void* block) {
  if (!block) return;
  // The set is asked before std::free, because freeing an unknown or already freed address would
  // be undefined behaviour.
  if (LiveSet().erase(block) == 0) {
    ++g_strayFrees;
    return;
  }
  ++g_frees;
  std::free(block);
}

int TestHostAlignment() { return WayfindTestHost::s_alignment; }

struct TestHostFile {
  std::string* contents;
  int32_t position;
};

void* TestHostFileOpen(const char* path, const char* mode) {
  auto& files = WayfindTestHost::Files();
  auto it = files.find(path);
  if (mode[0] == 'r' && it == files.end()) return nullptr;
  // Opening for writing empties an existing file. The handle can keep a pointer to the string
  // because std::map elements do not move when others are inserted.
  if (mode[0] == 'w') it = files.insert_or_assign(path, std::string()).first;
  ++g_openFiles;
  return new TestHostFile{&it->second, 0};
}

int TestHostFileClose(void* file) {
  if (!file) return 0;
  --g_openFiles;
  delete static_cast<TestHostFile*>(file);
  return 0;
}

uint32_t TestHostFileRead(void* buffer, uint32_t size, uint32_t count, void* handle) {
  ++g_readCalls;
  TestHostFile* file = static_cast<TestHostFile*>(handle);
  const uint64_t wanted = static_cast<uint64_t>(size) * count;
  if (wanted == 0) return 0;
  const uint64_t left = file->contents->size() - static_cast<size_t>(file->position);
  const uint64_t take = wanted < left ? wanted : left;
  std::memcpy(buffer, file->contents->data() + file->position, take);
  file->position += static_cast<int32_t>(take);
  // Only whole items are reported: with 10 bytes left, three items of size 4 copy 10 bytes and
  // return 2.
  return static_cast<uint32_t>(take / size);
}

uint32_t TestHostFileWrite(const void* buffer, uint32_t size, uint32_t count, void* handle) {
  TestHostFile* file = static_cast<TestHostFile*>(handle);
  const size_t bytes = static_cast<size_t>(size) * count;
  // replace cuts the removed length at the string's end, so a write overwrites and then extends: 4
  // bytes at position 8 of a 10-byte file make it 12.
  file->contents->replace(static_cast<size_t>(file->position), bytes, static_cast<const char*>(buffer), bytes);
  file->position += static_cast<int32_t>(bytes);
  return count;
}

int TestHostFileSeek(void* handle, int32_t offset, int origin) {
  TestHostFile* file = static_cast<TestHostFile*>(handle);
  const int32_t size = static_cast<int32_t>(file->contents->size());
  if (origin == 0) file->position = offset;
  else if (origin == 1) file->position += offset;
  else if (origin == 2) file->position = size;
  // Reading subtracts the position from the size and writing passes it to replace, which throws
  // beyond the end, so it is kept from 0 to size.
  if (file->position < 0) file->position = 0;
  if (file->position > size) file->position = size;
  return 0;
}

int32_t TestHostFileTell(void* handle) { return static_cast<TestHostFile*>(handle)->position; }

}  // namespace

int WayfindTestHost::s_alignment = 8;

int64_t WayfindTestHost::LiveBlocks() { return static_cast<int64_t>(LiveSet().size()); }
int64_t WayfindTestHost::Allocations() { return g_allocations; }
int64_t WayfindTestHost::Frees() { return g_frees; }
int64_t WayfindTestHost::StrayFrees() { return g_strayFrees; }
int64_t WayfindTestHost::OpenFiles() { return g_openFiles; }
int64_t WayfindTestHost::ReadCalls() { return g_readCalls; }

void WayfindTestHost::RefuseAllocationsAfter(int64_t requests) {
  g_limited = true;
  g_allowed = requests;
}

void WayfindTestHost::AllowAllAllocations() { g_limited = false; }

// Live blocks and open handles are left as they are, since they describe things that still exist.
void WayfindTestHost::ResetCounts() {
  g_allocations = 0;
  g_frees = 0;
  g_strayFrees = 0;
  g_limited = false;
  g_readCalls = 0;
  s_alignment = 8;
}

std::map<std::string, std::string>& WayfindTestHost::Files() {
  static std::map<std::string, std::string> files;
  return files;
}

Wayfind::CParamBlock WayfindTestHost::MakeBlock() {
  Wayfind::CParamBlock block;
  block.maxEntities = 500;
  block.maxWorlds = 8;
  block.allocate = TestHostAllocate;
  block.free = TestHostFree;
  block.alignment = TestHostAlignment;
  block.allocatorListCapacity = 10;
  block.fileOpen = TestHostFileOpen;
  block.fileClose = TestHostFileClose;
  block.fileRead = TestHostFileRead;
  block.fileWrite = TestHostFileWrite;
  block.fileSeek = TestHostFileSeek;
  block.fileTell = TestHostFileTell;
  return block;
}

void WayfindKernelTest::SetUp() {
  WayfindTestHost::ResetCounts();
  WayfindTestHost::Files().clear();
  Wayfind::CParamBlock block = WayfindTestHost::MakeBlock();
  // The hook runs before Initialise, so a derived fixture can still change the callbacks the
  // kernel receives.
  ChangeBlock(block);
  ASSERT_TRUE(Wayfind::Initialise(block));
}

void WayfindKernelTest::TearDown() {
  // Terminate comes first; until it has run, memory the kernel still holds would count as leaked.
  Wayfind::Terminate();
  EXPECT_EQ(0, WayfindTestHost::LiveBlocks()) << "the middleware leaked blocks";
  EXPECT_EQ(0, WayfindTestHost::StrayFrees()) << "the middleware freed blocks the host never gave";
  EXPECT_EQ(0, WayfindTestHost::OpenFiles());
  WayfindTestHost::ResetCounts();
}
