#pragma once
// What the AI fuzz targets that run a world add to the shared host: the XML
// data reader the world definitions are read with, a parameter block over
// the host's counted blocks and memory files, the input as a "KS BIG FILE"
// tree and a walled grid graph.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/xmldatareader.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/skeleton/bigfiledatareader.h"
#include "tests/fuzz/aifuzzhost.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/spatialgraphwriter.h"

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
  block.allocate = AiFuzzAllocate;
  block.free = AiFuzzFree;
  block.allocatorListCapacity = 4;
  block.fileOpen = AiFuzzMemoryOpen;
  block.fileClose = AiFuzzMemoryClose;
  block.fileRead = AiFuzzMemoryRead;
  block.fileSeek = AiFuzzMemorySeek;
  block.fileTell = AiFuzzMemoryTell;
  block.createDataReader = AiMemoryReaderFactory;
  return block;
}

// The input as a "KS BIG FILE" tree: null when the reader refuses it (it
// closed the file then).
inline Nav::CData* AiMemoryLoadBigFileTree(const uint8_t* data, size_t size) {
  AiFuzzMemoryFiles()["input.bin"].assign(reinterpret_cast<const char*>(data), size);
  void* file = AiFuzzMemoryOpen("input.bin", "rb");
  const int64_t openBefore = g_aiFuzzOpenFiles;
  WayfindSkel::CBigFileDataReader* reader = new WayfindSkel::CBigFileDataReader();
  Nav::CData* root = new Nav::CData();
  FUZZ_CHECK(reader && root);
  const bool loaded = reader->Load(file, root);
  if (g_aiFuzzOpenFiles == openBefore) AiFuzzMemoryClose(file);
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
