#pragma once
// The host the AI middleware's reader fuzz targets run against: counted
// blocks with a cap on one block's size, files through stdio, and a data
// reader that serves the fuzz input from memory and checks that every open
// is closed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/ai/wayfind/data/datareader.h"
#include "tests/fuzz/fuzzsupport.h"

inline int64_t g_aiFuzzLiveBlocks = 0;
const uint32_t kAiFuzzLargestBlock = 16u << 20;

inline void* AiFuzzAllocate(uint32_t size) {
  if (size > kAiFuzzLargestBlock) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block) ++g_aiFuzzLiveBlocks;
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
