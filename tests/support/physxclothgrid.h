#pragma once
// A square cloth mesh for the layer's tests and benchmarks: n x n vertices
// in the x-z plane, spacing apart, vertex r * n + c at (c, 0, r) x spacing,
// two triangles per cell; cooked through the layer and made by the SDK.
#include <cstdint>
#include <vector>

#include "platform/physx/cooking.h"
#include "platform/physx/physx.h"
#include "tests/support/physxbytestream.h"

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
  PhysxByteStream stream;
  NxInitCooking();
  const bool cooked = NxCookClothMesh(desc, stream);
  NxCloseCooking();
  return cooked ? sdk.createClothMesh(stream) : nullptr;
}
