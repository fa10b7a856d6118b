#pragma once
// The host of the AI fuzz targets that run a world: counted blocks (live
// and made) with a cap on one block's size, files served from memory by
// name with a count of open ones, and the XML data reader the world
// definitions are read with.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/xmldatareader.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/skeleton/bigfiledatareader.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/spatialgraphwriter.h"

inline int64_t g_aiMemoryLiveBlocks = 0;
inline int64_t g_aiMemoryAllocations = 0;
inline int64_t g_aiMemoryOpenFiles = 0;
const uint32_t kAiMemoryLargestBlock = 16u << 20;

inline void* AiMemoryAllocate(uint32_t size) {
  if (size > kAiMemoryLargestBlock) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block) {
    ++g_aiMemoryLiveBlocks;
    ++g_aiMemoryAllocations;
  }
  return block;
}

inline void AiMemoryFree(void* block) {
  if (!block) return;
  --g_aiMemoryLiveBlocks;
  std::free(block);
}

// Files in memory by name.
inline std::map<std::string, std::string>& AiMemoryFiles() {
  static std::map<std::string, std::string> files;
  return files;
}

struct AiMemoryFile {
  const std::string* contents;
  int32_t position;
};

inline void* AiMemoryOpen(const char* path, const char* mode) {
  if (!path || mode[0] != 'r') return nullptr;
  auto it = AiMemoryFiles().find(path);
  if (it == AiMemoryFiles().end()) return nullptr;
  ++g_aiMemoryOpenFiles;
  return new AiMemoryFile{&it->second, 0};
}

inline int AiMemoryClose(void* file) {
  if (!file) return 0;
  --g_aiMemoryOpenFiles;
  delete static_cast<AiMemoryFile*>(file);
  return 0;
}

inline uint32_t AiMemoryRead(void* buffer, uint32_t size, uint32_t count, void* handle) {
  AiMemoryFile* file = static_cast<AiMemoryFile*>(handle);
  const size_t wanted = static_cast<size_t>(size) * count;
  const size_t left = file->contents->size() - static_cast<size_t>(file->position);
  const size_t take = wanted < left ? wanted : left;
  if (take) std::memcpy(buffer, file->contents->data() + file->position, take);
  file->position += static_cast<int32_t>(take);
  return size ? static_cast<uint32_t>(take / size) : 0;
}

inline int AiMemorySeek(void* handle, int32_t offset, int origin) {
  AiMemoryFile* file = static_cast<AiMemoryFile*>(handle);
  const int64_t size = static_cast<int64_t>(file->contents->size());
  int64_t position = origin == 0 ? offset : origin == 1 ? file->position + int64_t{offset} : size;
  position = position < 0 ? 0 : (position > size ? size : position);
  file->position = static_cast<int32_t>(position);
  return 0;
}

inline int32_t AiMemoryTell(void* handle) { return static_cast<AiMemoryFile*>(handle)->position; }

inline Nav::CXmlDataReader*& AiMemoryXmlReader() {
  static Nav::CXmlDataReader* reader = nullptr;
  return reader;
}
inline Nav::CDataReader* AiMemoryReaderFactory() { return AiMemoryXmlReader(); }

// A parameter block over this host (16 entities, 2 worlds).
inline Wayfind::CParamBlock AiMemoryParamBlock() {
  Wayfind::CParamBlock block;
  block.maxEntities = 16;
  block.maxWorlds = 2;
  block.allocate = AiMemoryAllocate;
  block.free = AiMemoryFree;
  block.allocatorListCapacity = 4;
  block.fileOpen = AiMemoryOpen;
  block.fileClose = AiMemoryClose;
  block.fileRead = AiMemoryRead;
  block.fileSeek = AiMemorySeek;
  block.fileTell = AiMemoryTell;
  block.createDataReader = AiMemoryReaderFactory;
  return block;
}

// The input as a "KS BIG FILE" tree: null when the reader refuses it (it
// closed the file then).
inline Nav::CData* AiMemoryLoadBigFileTree(const uint8_t* data, size_t size) {
  AiMemoryFiles()["input.bin"].assign(reinterpret_cast<const char*>(data), size);
  void* file = AiMemoryOpen("input.bin", "rb");
  const int64_t openBefore = g_aiMemoryOpenFiles;
  WayfindSkel::CBigFileDataReader* reader = new WayfindSkel::CBigFileDataReader();
  Nav::CData* root = new Nav::CData();
  FUZZ_CHECK(reader && root);
  const bool loaded = reader->Load(file, root);
  if (g_aiMemoryOpenFiles == openBefore) AiMemoryClose(file);
  delete reader;
  if (loaded) return root;
  delete root;
  return nullptr;
}

// A 12 x 12 grid graph, one unit apart, with a wall at x = 6 below z = 9.
inline std::string AiMemoryWalledGrid() {
  SpatialGraphFixture grid;
  grid.coverage = 1.5f;
  const int n = 12;
  auto wall = [](int x, int z) { return x == 6 && z < 9; };
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) grid.vertices.push_back({static_cast<float>(x), 0.0f, static_cast<float>(z)});
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      const uint32_t v = static_cast<uint32_t>(z * n + x);
      if (wall(x, z)) continue;
      if (x + 1 < n && !wall(x + 1, z)) {
        grid.edges.push_back({v, v + 1});
        grid.edges.push_back({v + 1, v});
      }
      if (z + 1 < n && !wall(x, z + 1)) {
        grid.edges.push_back({v, v + static_cast<uint32_t>(n)});
        grid.edges.push_back({v + static_cast<uint32_t>(n), v});
      }
    }
  return SpatialGraphVersion1(grid);
}
