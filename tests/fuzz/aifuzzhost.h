#pragma once
// The host the AI middleware's fuzz targets run against: counted blocks
// with a cap on one block's size, files through stdio or from memory, and
// a data reader that serves the fuzz input from memory and checks that
// every open is closed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "kernel/ai/wayfind/data/datareader.h"
#include "tests/fuzz/fuzzsupport.h"

inline int64_t g_aiFuzzLiveBlocks = 0;
inline int64_t g_aiFuzzAllocations = 0;
// The host refuses what a fuzzed capacity could ask beyond reason.
const uint32_t kAiFuzzLargestBlock = 16u << 20;

// The largest block asked for since a target last set it to 0.
inline uint32_t g_aiFuzzLargestRequest = 0;

inline void* AiFuzzAllocate(uint32_t size) {
  if (size > g_aiFuzzLargestRequest) g_aiFuzzLargestRequest = size;
  if (size > kAiFuzzLargestBlock) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block) {
    ++g_aiFuzzLiveBlocks;
    ++g_aiFuzzAllocations;
  }
  return block;
}

inline void AiFuzzFree(void* block) {
  if (!block) return;
  --g_aiFuzzLiveBlocks;
  std::free(block);
}

inline void* AiFuzzFileOpen(const char* path, const char* mode) { return std::fopen(path, mode); }
inline int AiFuzzFileClose(void* file) { return std::fclose(static_cast<FILE*>(file)); }
inline uint32_t AiFuzzFileWrite(const void* buffer, uint32_t size, uint32_t count, void* file) {
  return static_cast<uint32_t>(std::fwrite(buffer, size, count, static_cast<FILE*>(file)));
}

// Read-only files held in memory by path, and how many are open.
inline std::map<std::string, std::string>& AiFuzzMemoryFiles() {
  static std::map<std::string, std::string> files;
  return files;
}
inline int64_t g_aiFuzzOpenFiles = 0;

struct AiFuzzMemoryFile {
  const std::string* contents;
  int32_t position;
};

inline void* AiFuzzMemoryOpen(const char* path, const char* mode) {
  if (!path || mode[0] != 'r') return nullptr;
  auto it = AiFuzzMemoryFiles().find(path);
  if (it == AiFuzzMemoryFiles().end()) return nullptr;
  ++g_aiFuzzOpenFiles;
  return new AiFuzzMemoryFile{&it->second, 0};
}

inline int AiFuzzMemoryClose(void* file) {
  if (!file) return 0;
  --g_aiFuzzOpenFiles;
  delete static_cast<AiFuzzMemoryFile*>(file);
  return 0;
}

inline uint32_t AiFuzzMemoryRead(void* buffer, uint32_t size, uint32_t count, void* handle) {
  AiFuzzMemoryFile* file = static_cast<AiFuzzMemoryFile*>(handle);
  const size_t wanted = static_cast<size_t>(size) * count;
  const size_t left = file->contents->size() - static_cast<size_t>(file->position);
  const size_t take = wanted < left ? wanted : left;
  if (take) std::memcpy(buffer, file->contents->data() + file->position, take);
  file->position += static_cast<int32_t>(take);
  return size ? static_cast<uint32_t>(take / size) : 0;
}

inline int AiFuzzMemorySeek(void* handle, int32_t offset, int origin) {
  AiFuzzMemoryFile* file = static_cast<AiFuzzMemoryFile*>(handle);
  const int64_t size = static_cast<int64_t>(file->contents->size());
  int64_t position = origin == 0 ? offset : origin == 1 ? file->position + int64_t{offset} : size;
  position = position < 0 ? 0 : (position > size ? size : position);
  file->position = static_cast<int32_t>(position);
  return 0;
}

inline int32_t AiFuzzMemoryTell(void* handle) { return static_cast<AiFuzzMemoryFile*>(handle)->position; }

// Serves one block of bytes as the data file of every node.
class AiFuzzReader : public Nav::CDataReader {
public:
  bool Load(void*, Nav::CData*) override { return false; }
  bool Open(Nav::CData*) override {
    if (open) return false;
    open = true;
    ++opens;
    position = 0;
    return true;
  }
  uint32_t Read(Nav::CData*, void* buffer, uint32_t count) override {
    if (!open) return 0;
    const size_t left = size - position;
    const size_t take = count < left ? count : left;
    if (take) std::memcpy(buffer, data + position, take);
    position += take;
    return static_cast<uint32_t>(take);
  }
  void Close(Nav::CData*) override {
    FUZZ_CHECK(open);
    open = false;
    ++closes;
  }
  uint32_t GetSize(Nav::CData*) override { return static_cast<uint32_t>(size); }
  void* MakeMemoryEntry(void* address) override { return address; }

  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
  bool open = false;
  int opens = 0;
  int closes = 0;
};
