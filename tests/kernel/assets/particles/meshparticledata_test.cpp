// MeshParticleData's stream form.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "kernel/assets/particles/meshparticledata.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"

namespace {

// The distance 9.0 is deliberately not zero, so a reader that returns 0 there shows it was never
// stored. Material ids start at -1, which covers a negative id. Triangles share no vertices:
// triangle 1 has indices 3, 4 and 5.
MeshParticleData MakeMesh(int triangles) {
  MeshParticleData mesh;
  for (int i = 0; i < triangles; ++i) {
    const float f = static_cast<float>(i);
    mesh.GetTriangles().PushBack(MeshParticleTriangle{{0.0f, 1.0f, f, 9.0f}, 0.5f + f, i - 1});
    for (int k = 0; k < 3; ++k) {
      mesh.GetVertices().PushBack(Vector(f, static_cast<float>(k), 2.0f));
      mesh.GetIndices().PushBack(static_cast<uint32_t>(3 * i + k));
    }
  }
  return mesh;
}

TEST(MeshParticleDataTest, StreamLayoutAndRoundTrip) {
  for (int n : {0, 1, 3}) {
    const MeshParticleData mesh = MakeMesh(n);
    MemoryStreamBuffer out;
    NativeStreamWriter writer(PLATFORM_PC, &out);
    ASSERT_TRUE(mesh.Write(writer));
    // The records take a 4-byte count plus 20 bytes per triangle: three plane floats, the area and
    // the material id. After them come two 4-byte counts, 36 bytes of vertices and 12 of indices
    // per triangle. For n = 1 that is 24 + 8 + 36 + 12 = 80 bytes; for n = 0 just 12.
    const int64_t recordBytes = 4 + 20 * n;
    ASSERT_EQ(static_cast<int64_t>(out.GetSize()), recordBytes + 8 + 36 * n + 12 * n) << n;
    uint32_t vertexCount = 0;
    std::memcpy(&vertexCount, static_cast<const uint8_t*>(out.GetData()) + recordBytes, 4);
    EXPECT_EQ(vertexCount, static_cast<uint32_t>(3 * n)) << "the mesh follows the records";
    if (n == 0) {
      const uint32_t zeros[3] = {0, 0, 0};
      EXPECT_EQ(std::memcmp(out.GetData(), zeros, 12), 0) << "three zero counts";
    }

    MemoryStreamBuffer in(static_cast<uint8_t*>(out.GetData()), static_cast<uint32_t>(out.GetSize()), false);
    MeshParticleData back;
    ASSERT_TRUE(back.Read(&in));
    ASSERT_EQ(back.GetTriangles().Count(), n);
    EXPECT_EQ(back.GetTriangleCount(), n);
    for (int i = 0; i < n; ++i) {
      const MeshParticleTriangle& a = mesh.GetTriangles()[i];
      const MeshParticleTriangle& b = back.GetTriangles()[i];
      EXPECT_EQ(std::memcmp(a.plane, b.plane, 12), 0);
      EXPECT_EQ(b.plane[3], 0.0f) << "the distance is not stored";
      EXPECT_EQ(a.area, b.area);
      EXPECT_EQ(a.materialId, b.materialId);
    }
    EXPECT_EQ(back.GetVertexCount(), mesh.GetVertexCount());
    // memcmp must not be given a null pointer even for zero bytes, and an empty mesh may have no
    // index data.
    if (n > 0) {
      EXPECT_EQ(std::memcmp(back.GetIndexData(), mesh.GetIndexData(), 4 * mesh.GetIndexCount()), 0);
    }
  }
}

TEST(MeshParticleDataTest, CountsBeyondTheBytesLeftFailTheRead) {
  const MeshParticleData mesh = MakeMesh(2);
  MemoryStreamBuffer out;
  NativeStreamWriter writer(PLATFORM_PC, &out);
  ASSERT_TRUE(mesh.Write(writer));
  uint8_t* bytes = static_cast<uint8_t*>(out.GetData());
  const uint32_t huge = 100000;
  // Overwrites the triangle count: 100000 records would need 2,000,000 bytes, but the stream has
  // 148.
  std::memcpy(bytes, &huge, 4);
  MemoryStreamBuffer in(bytes, static_cast<uint32_t>(out.GetSize()), false);
  // Starts with one triangle, so the zero counts below prove that a failed read also drops the old
  // contents.
  MeshParticleData back = MakeMesh(1);
  EXPECT_FALSE(back.Read(&in));
  EXPECT_EQ(back.GetTriangles().Count(), 0);
  EXPECT_EQ(back.GetVertexCount(), 0);
  MemoryStreamBuffer cut(bytes, 30, false);
  EXPECT_FALSE(back.Read(&cut));
}

TEST(MeshParticleDataTest, CopiesOwnTheirRecords) {
  MeshParticleData mesh = MakeMesh(1);
  MeshParticleData copy(mesh);
  // Changed after the copy was made; shared records would show 7.0 in the copy too.
  mesh.GetTriangles()[0].area = 7.0f;
  EXPECT_EQ(copy.GetTriangles()[0].area, 0.5f);
  std::unique_ptr<ModelMeshParticleData> clone(copy.Clone());
  EXPECT_EQ(static_cast<MeshParticleData*>(clone.get())->GetTriangles()[0].area, 0.5f);
  copy = mesh;
  EXPECT_EQ(copy.GetTriangles()[0].area, 7.0f);
}

}  // namespace
