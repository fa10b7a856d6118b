#pragma once
// A square cloth mesh for the layer's tests and benchmarks: n x n vertices
// in the x-z plane, spacing apart, vertex r * n + c at (c, 0, r) x spacing,
// two triangles per cell; cooked through the layer and made by the SDK.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/physx/cooking.h"
#include "platform/physx/physx.h"

// Bytes in a vector for cooking; reads past the end give zeros.
class ClothGridStream : public NxStream {
public:
  uint8_t readByte() const override { return Read<uint8_t>(); }
  uint16_t readWord() const override { return Read<uint16_t>(); }
  uint32_t readDword() const override { return Read<uint32_t>(); }
  float readFloat() const override { return Read<float>(); }
  double readDouble() const override { return Read<double>(); }
  void readBuffer(void* buffer, uint32_t size) const override {
    if (m_bytes.size() - m_at < size) {
      m_failed = true;
      std::memset(buffer, 0, size);
      m_at = m_bytes.size();
      return;
    }
    std::memcpy(buffer, m_bytes.data() + m_at, size);
    m_at += size;
  }
  NxStream& storeByte(uint8_t value) override { return storeBuffer(&value, 1); }
  NxStream& storeWord(uint16_t value) override { return storeBuffer(&value, 2); }
  NxStream& storeDword(uint32_t value) override { return storeBuffer(&value, 4); }
  NxStream& storeFloat(float value) override { return storeBuffer(&value, 4); }
  NxStream& storeDouble(double value) override { return storeBuffer(&value, 8); }
  NxStream& storeBuffer(const void* buffer, uint32_t size) override {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    m_bytes.insert(m_bytes.end(), p, p + size);
    return *this;
  }
  bool readFailed() const override { return m_failed; }

private:
  template <typename T>
  T Read() const {
    T value{};
    readBuffer(&value, sizeof(T));
    return value;
  }
  std::vector<uint8_t> m_bytes;
  mutable size_t m_at = 0;
  mutable bool m_failed = false;
};

struct ClothGrid {
  std::vector<float> points;
  std::vector<uint32_t> triangles;
};

inline ClothGrid MakeClothGrid(int n, float spacing) {
  ClothGrid grid;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      grid.points.push_back(static_cast<float>(c) * spacing);
      grid.points.push_back(0.0f);
      grid.points.push_back(static_cast<float>(r) * spacing);
    }
  }
  for (int r = 0; r + 1 < n; ++r) {
    for (int c = 0; c + 1 < n; ++c) {
      const uint32_t a = static_cast<uint32_t>(r * n + c);
      const uint32_t b = a + 1;
      const uint32_t d = a + static_cast<uint32_t>(n);
      const uint32_t e = d + 1;
      const uint32_t cell[6] = {a, d, b, b, d, e};
      grid.triangles.insert(grid.triangles.end(), cell, cell + 6);
    }
  }
  return grid;
}

// Null when the layer refuses the mesh.
inline NxClothMesh* MakeClothGridMesh(NxPhysicsSDK& sdk, int n, float spacing) {
  const ClothGrid grid = MakeClothGrid(n, spacing);
  NxClothMeshDesc desc;
  desc.numVertices = static_cast<uint32_t>(n * n);
  desc.numTriangles = static_cast<uint32_t>(grid.triangles.size() / 3);
  desc.pointStrideBytes = 12;
  desc.triangleStrideBytes = 12;
  desc.points = grid.points.data();
  desc.triangles = grid.triangles.data();
  ClothGridStream stream;
  NxInitCooking();
  const bool cooked = NxCookClothMesh(desc, stream);
  NxCloseCooking();
  return cooked ? sdk.createClothMesh(stream) : nullptr;
}
