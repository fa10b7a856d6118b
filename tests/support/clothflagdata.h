#pragma once
// The cloth data of a flag: side x side vertices in the x-y plane hanging
// down from y 0 (vertex r * side + c at (c, -r, 0) x spacing), the top row
// fixed; flags is the data's flag word.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/rendering/clothmeshdata.h"

inline std::unique_ptr<ClothMeshData> MakeFlagClothData(int side, float spacing, uint8_t flags) {
  std::vector<uint8_t> bytes;
  auto put = [&bytes](const void* p, size_t n) {
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  auto put32 = [&put](uint32_t v) { put(&v, 4); };
  auto put16 = [&put](uint16_t v) { put(&v, 2); };
  const int n = side;
  put(&flags, 1);
  put32(static_cast<uint32_t>(n * n));
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const float p[3] = {c * spacing, -r * spacing, 0.0f};
      put(p, 12);
    }
  }
  put32(static_cast<uint32_t>((n - 1) * (n - 1) * 6));
  for (int r = 0; r + 1 < n; ++r) {
    for (int c = 0; c + 1 < n; ++c) {
      const uint16_t a = static_cast<uint16_t>(r * n + c);
      for (uint16_t v : {a, static_cast<uint16_t>(a + n), static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 1),
                         static_cast<uint16_t>(a + n), static_cast<uint16_t>(a + n + 1)})
        put16(v);
    }
  }
  put32(static_cast<uint32_t>(n * n));
  for (int i = 0; i < n * n; ++i) {
    const float w[3] = {1, 1, 1};
    put(w, 12);
  }
  put32(0);  // no render remap
  put32(static_cast<uint32_t>(n));
  for (int c = 0; c < n; ++c) put16(static_cast<uint16_t>(c));
  auto data = std::make_unique<ClothMeshData>(nullptr, ALLOCATOR_DEFAULT);
  MemoryStreamBuffer stream(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
  EXPECT_TRUE(data->Read(&stream));
  return data;
}
