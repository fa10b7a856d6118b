/*
 * Lays the vertices out row by row, then joins each cell's four corners into two triangles. The
 * result is a plain new allocation that passes to the caller.
 */
#include "tests/support/clothgeometry.h"

#include <cstdint>

#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/toolbox/vector.h"

MeshGeometry* MakeClothGridGeometry(int side, float spacing, const Vector& origin, int bone) {
  MeshGeometry* geometry = new MeshGeometry(MeshGeometry::kTriangleList, false, false, true, bone >= 0, false);
  geometry->SetFlag(MeshGeometry::kCloth);
  geometry->AddVertices(side * side);
  const float fixed[4] = {0, 0, 0, 1};
  const float free[4] = {1, 1, 1, 1};
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) {
      const int v = r * side + c;
      // The texture coordinates run from 0 to 1 over side - 1 steps, so side must be at least 2.
      geometry->SetVertex(v, Vector4(origin.x + c * spacing, origin.y - r * spacing, origin.z, 1), Vector4(0, 0, 1, 0),
                          static_cast<float>(c) / static_cast<float>(side - 1),
                          static_cast<float>(r) / static_cast<float>(side - 1));
      geometry->SetSecondColor(v, r == 0 ? fixed : free);
      if (bone < 0) continue;
      geometry->SetBoneIndex(v, 0, bone);
      geometry->SetBoneWeight(v, 0, 1.0f);
      geometry->SetInfluenceCountOf(v, 1);
    }
  }
  int index = 0;
  for (int r = 0; r + 1 < side; ++r) {
    for (int c = 0; c + 1 < side; ++c) {
      const int a = r * side + c;
      // With side 3 the first cell gives 0, 3, 1 and 1, 3, 4. Indices are cast to 16 bits, which
      // limits side to 256.
      for (int v : {a, a + side, a + 1, a + 1, a + side, a + side + 1})
        geometry->SetIndex(index++, static_cast<uint16_t>(v));
    }
  }
  return geometry;
}
