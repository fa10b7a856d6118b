/*
 * Checks MeshGeometry, the editable mesh that buffers are built from, and ClothMeshData, which is
 * derived from it. Geometry grows as vertices and indices are set, and a vertex can carry variants
 * under a morph key that start as copies of the base vertex. ClothMeshData::Build welds render
 * vertices that share a position and keeps a remap from render to welded vertices, which the tests
 * use to find a corner again. Everything runs on plain memory without a graphics device.
 */
#include "libs/adapter/rendering/meshgeometry.h"

#include <gtest/gtest.h>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/clothmeshdata.h"

namespace {

// The tolerance is absolute and applies to each component. A failure is reported at the lines of
// this helper, so the values have to tell which call it came from.
void ExpectVector(const Vector4& v, float x, float y, float z, float w, float tolerance = 1e-6f) {
  EXPECT_NEAR(x, v.x, tolerance);
  EXPECT_NEAR(y, v.y, tolerance);
  EXPECT_NEAR(z, v.z, tolerance);
  EXPECT_NEAR(w, v.w, tolerance);
}

TEST(MeshGeometryTest, TangentsOfTheExampleTriangle) {
  MeshGeometry g(MeshGeometry::kTriangleList, false, false, false, false, false);
  g.SetVertex(0, Vector4(0, 0, 0, 1), Vector4(0, 0, 1, 0), 0, 0);
  g.SetVertex(1, Vector4(2, 0, 0, 1), Vector4(0, 0, 1, 0), 1, 0);
  g.SetVertex(2, Vector4(0, 3, 0, 1), Vector4(0, 0, 1, 0), 0, 1);
  g.SetVertex(3, Vector4(5, 5, 5, 1), Vector4(0, 0, 1, 0), 0, 0);  // in no triangle
  for (int i = 0; i < 3; ++i) g.SetIndex(i, static_cast<uint16_t>(i));
  // From vertex 0 to 1 the position moves by (2, 0, 0) while u grows by 1, and to vertex 2 by (0,
  // 3, 0) while v grows by 1. The tangents thus point along x and y, and the lengths 2 and 3 are
  // normalised away.
  g.ComputeTangents();
  for (int v = 0; v < 3; ++v) {
    ExpectVector(g.GetVertex(v).tangentU, 1, 0, 0, 0);
    ExpectVector(g.GetVertex(v).tangentV, 0, 1, 0, 0);
  }
  ExpectVector(g.GetVertex(3).tangentV, 1, 0, 0, 0);
  // No triangle contributes to vertex 3, so no frame is fitted to its normal: its tangent U even
  // equals the normal (0, 0, 1).
  ExpectVector(g.GetVertex(3).tangentU, 0, 0, 1, 0);
  EXPECT_TRUE(g.GetFlags() & MeshGeometry::kTangents);
}

TEST(MeshGeometryTest, MorphVariantsGetTheirOwnTangents) {
  MeshGeometry g(MeshGeometry::kTriangleList, false, false, false, false, false);
  const MorphTargetKey target = 0x1234;
  g.SetVertex(0, Vector4(0, 0, 0, 1), Vector4(0, 0, 1, 0), 0, 0);
  g.SetVertex(1, Vector4(2, 0, 0, 1), Vector4(0, 0, 1, 0), 1, 0);
  g.SetVertex(2, Vector4(0, 3, 0, 1), Vector4(0, 0, 1, 0), 0, 1);
  for (int i = 0; i < 3; ++i) g.SetIndex(i, static_cast<uint16_t>(i));
  // The variant of vertex 1 lies along y: its triangle's tangent U turns.
  g.SetPosition(1, Vector4(0, 0, 2, 1), target);
  // Under the key, the edge from vertex 0 to vertex 1 is (0, 0, 2), so tangent U turns from +x to
  // +z. Vertices 0 and 2 have no variant yet and get one here, because the changed triangle gives
  // them tangents that differ from the base.
  g.ComputeTangents();
  EXPECT_TRUE(g.HasVariant(0, target)) << "made for the triangle";
  EXPECT_TRUE(g.HasVariant(2, target));
  const Vector4 u = g.GetVertex(1, target).tangentU;
  EXPECT_NEAR(0, u.x, 1e-5f);
  EXPECT_GT(u.z, 0.0f) << "variants accumulate from their own positions (not normalised)";
  // The base vertex keeps the tangent of the base triangle; variants must not leak into it.
  ExpectVector(g.GetVertex(1).tangentU, 1, 0, 0, 0);
}

// Triangle 1 uses the indices 5, 6 and 7 but is returned as 7, 6, 5. In a strip the winding flips
// with each step, and the reversal makes all triangles face the same way.
TEST(MeshGeometryTest, StripsReverseOddTriangles) {
  MeshGeometry g(MeshGeometry::kTriangleStrip, false, false, false, false, false);
  const uint16_t indices[] = {4, 5, 6, 7};
  for (int i = 0; i < 4; ++i) g.SetIndex(i, indices[i]);
  ASSERT_EQ(2, g.GetTriangleCount());
  int t[3];
  g.GetTriangleIndices(0, t);
  EXPECT_EQ(4, t[0]);
  EXPECT_EQ(6, t[2]);
  g.GetTriangleIndices(1, t);
  EXPECT_EQ(7, t[0]);
  EXPECT_EQ(6, t[1]);
  EXPECT_EQ(5, t[2]);
}

TEST(MeshGeometryTest, VertexDefaultsNormalsAndVariants) {
  MeshGeometry g(MeshGeometry::kTriangleList, true, false, false, false, false);
  // Setting vertex 10 grows the array to 11; the vertices skipped over get the defaults that are
  // checked next.
  g.SetPosition(10, Vector4(1, 2, 3, 1));
  ASSERT_EQ(11, g.GetVertexCount());
  ExpectVector(g.GetVertex(4).normal, 0, 1, 0, 0);
  ExpectVector(g.GetVertex(4).tangentV, 1, 0, 0, 0);
  // A link of -1 marks a vertex without variants.
  EXPECT_EQ(-1, g.GetVertex(4).link);
  g.SetNormal(4, Vector4(0, 0, 0, 0));
  // A zero normal cannot be normalised and becomes (0, 0, 1), which is not the default (0, 1, 0)
  // of an untouched vertex.
  ExpectVector(g.GetVertex(4).normal, 0, 0, 1, 0);
  g.SetNormal(5, Vector4(0, 3, 4, 7));
  // The length is taken from x, y and z only: sqrt(9 + 16) = 5 gives 0.6 and 0.8, and the w of 7
  // is dropped.
  ExpectVector(g.GetVertex(5).normal, 0, 0.6f, 0.8f, 0);
  const float red[4] = {1, 0, 0, 1};
  g.SetColor(10, red, 77);
  // Setting the same vertex and key again must reuse the variant instead of adding a second
  // target.
  g.SetColor(10, red, 77);
  EXPECT_EQ(1, g.GetMorphTargetCount());
  EXPECT_EQ(77, g.GetMorphTarget(0));
  EXPECT_EQ(0.0f, g.GetVertex(10, 77).colour[1]);
  EXPECT_EQ(2.0f, g.GetVertex(10, 77).position.y) << "a copy of the base vertex";
  EXPECT_EQ(1.0f, g.GetVertex(10).colour[1]);
  EXPECT_EQ(1.0f, g.GetVertex(9, 77).colour[1]) << "no variant: the base vertex";
  g.SetBoneWeight(0, 1, 0.5f);
  // The geometry was made without skin; setting a weight turns it on.
  EXPECT_TRUE(g.HasSkin());
}

TEST(MeshGeometryTest, GrowingIndicesAreZeroAndAppendDropsVariantLinks) {
  MeshGeometry g(MeshGeometry::kTriangleList, false, false, false, false, false);
  g.SetIndex(5, 9);
  ASSERT_EQ(6, g.GetIndexCount());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(0u, g.GetIndex(i));
  MeshGeometry other(MeshGeometry::kTriangleStrip, false, true, false, false, true);
  other.SetPosition(0, Vector4(1, 1, 1, 1));
  other.SetPosition(0, Vector4(2, 2, 2, 1), 5);
  other.SetIndex(0, 0);
  // Three vertices come first so that the index shift shows: index 0 of the other mesh must become
  // 0 + 3 = 3.
  g.AddVertices(3);
  ASSERT_TRUE(g.Append(other));
  EXPECT_EQ(4, g.GetVertexCount());
  EXPECT_EQ(-1, g.GetVertex(3).link);
  EXPECT_FALSE(g.HasVariant(3, 5));
  EXPECT_EQ(3u, g.GetIndex(6));
  // The flags of both meshes are merged, but the kind is not: the target stays a list although a
  // strip was appended.
  EXPECT_EQ(MeshGeometry::kAlpha | MeshGeometry::kCarried, g.GetFlags());
  EXPECT_TRUE(g.IsList());
}

TEST(MeshGeometryTest, DominantBoneIsTheFirstLargestWeight) {
  MeshGeometry g(MeshGeometry::kTriangleList, false, false, false, true, false);
  const uint8_t bones[] = {3, 7, 9, 11};
  // Slots 1 and 2 tie at 0.4 and the earlier one wins, which gives bone 7. The 0.9 in slot 3 would
  // win if the influence count of 3 did not shut it out.
  const float weights[] = {0.2f, 0.4f, 0.4f, 0.9f};
  for (int k = 0; k < 4; ++k) {
    g.SetBoneIndex(0, k, bones[k]);
    g.SetBoneWeight(0, k, weights[k]);
  }
  g.SetInfluenceCountOf(0, 3);
  // The second vertex has no weights set and must still get an entry, with bone 0 as its dominant
  // one.
  g.AddVertices(1);
  vec<BoneInfluence> influences;
  ASSERT_TRUE(g.CollectBoneInfluences(influences));
  ASSERT_EQ(2, influences.Count());
  EXPECT_EQ(7, influences[0].dominantBone) << "bone 11 is past the influence count";
  EXPECT_EQ(3, influences[0].influenceCount);
  EXPECT_EQ(0, influences[1].dominantBone);
}

// Two triangles of a quad whose corners are six render vertices.
void Quad(MeshGeometry& g, float y0, float y1) {
  // Vertices 1 and 3 share a position, as do 2 and 5, so six render vertices weld to four.
  const Vector4 corners[6] = {{0, y0, 0, 1}, {1, y0, 0, 1}, {0, y1, 0, 1}, {1, y0, 0, 1}, {1, y1, 0, 1}, {0, y1, 0, 1}};
  for (int v = 0; v < 6; ++v) {
    g.SetVertex(v, corners[v], Vector4(0, 0, 1, 0), 0, 0);
    g.SetIndex(v, static_cast<uint16_t>(v));
  }
}

TEST(ClothMeshDataTest, TheQuadWeldsToFourVertices) {
  MeshGeometry g(MeshGeometry::kTriangleList, false, false, true, false, false);
  Quad(g, -3, -1);
  const float fixed[4] = {0, 0, 0, 1};
  const float attribute[4] = {0.25f, 0.5f, 0.75f, 1};
  g.SetSecondColor(2, fixed);
  // Vertices 2 and 5 are the same welded vertex, so marking both shows that it is listed only
  // once.
  g.SetSecondColor(5, fixed);
  g.SetSecondColor(1, attribute);
  ClothMeshData cloth(nullptr, 0);
  ASSERT_TRUE(cloth.Build(g));
  EXPECT_EQ(12, cloth.GetPositions().Count());
  EXPECT_EQ(6, cloth.GetTriangles().Count());
  ASSERT_EQ(6, cloth.GetRemap().Count());
  EXPECT_EQ(cloth.GetRemap()[1], cloth.GetRemap()[3]);
  EXPECT_EQ(cloth.GetRemap()[2], cloth.GetRemap()[5]);
  ASSERT_EQ(1, cloth.GetFixedVertices().Count()) << "each welded vertex once";
  EXPECT_EQ(cloth.GetRemap()[2], cloth.GetFixedVertices()[0]);
  const int top = cloth.GetRemap()[2], bottom = cloth.GetRemap()[0], corner = cloth.GetRemap()[1];
  // The weight runs from 0 at the lowest vertex to 1 at the highest. With y from -3 to -1, the top
  // gives (-1 + 3) / 2 = 1, so it depends on the range and not on the sign of y.
  EXPECT_EQ(1.0f, cloth.GetAttributes()[3 * top + 1]) << "highest: weight 1 (below y = 0 too)";
  EXPECT_EQ(0.0f, cloth.GetAttributes()[3 * bottom + 1]);
  // Vertex 3 shares 1's position and comes later: its white wins.
  EXPECT_EQ(1.0f, cloth.GetAttributes()[3 * corner]);
}

TEST(ClothMeshDataTest, FlatClothWeighsOneAndWithoutSecondColoursNothingIsFixed) {
  MeshGeometry g(MeshGeometry::kTriangleList, false, false, false, false, false);
  // All corners have y = 2, so the height range is zero and cannot be divided by.
  const Vector4 corners[3] = {{0, 2, 0, 1}, {1, 2, 0, 1}, {0, 2, 1, 1}};
  for (int v = 0; v < 3; ++v) {
    g.SetVertex(v, corners[v], Vector4(0, 1, 0, 0), 0, 0);
    g.SetIndex(v, static_cast<uint16_t>(v));
  }
  ClothMeshData cloth(nullptr, 0);
  ASSERT_TRUE(cloth.Build(g));
  EXPECT_EQ(0, cloth.GetFixedVertices().Count());
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(1.0f, cloth.GetAttributes()[3 * v]);
    EXPECT_EQ(1.0f, cloth.GetAttributes()[3 * v + 1]) << "no height range: weight 1";
    EXPECT_EQ(1.0f, cloth.GetAttributes()[3 * v + 2]);
  }
}

TEST(ClothMeshDataTest, DerivedFormRoundTripsAndShortDataIsRefused) {
  MeshGeometry g(MeshGeometry::kTriangleList, false, false, true, false, false);
  Quad(g, 0, 2);
  const float fixed[4] = {0, 0, 0, 1};
  g.SetSecondColor(0, fixed);
  ClothMeshData cloth(nullptr, 0);
  ASSERT_TRUE(cloth.Build(g));
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(1, &stream);
  ASSERT_TRUE(cloth.Write(writer));
  // One byte, then five arrays, each behind a 4-byte count: 12 floats, 6 triangle indices, 12
  // floats, 6 remap entries and 1 fixed vertex, the integers taking 2 bytes each. That makes 143
  // bytes.
  EXPECT_EQ(1u + 4 + 48 + 4 + 12 + 4 + 48 + 4 + 12 + 4 + 2, stream.GetSize());
  stream.SeekToStart();
  ClothMeshData read(nullptr, 0);
  ASSERT_TRUE(read.Read(&stream));
  EXPECT_EQ(cloth.GetState(), read.GetState());
  EXPECT_EQ(0, memcmp(cloth.GetPositions().Data(), read.GetPositions().Data(), 48));
  EXPECT_EQ(0, memcmp(cloth.GetRemap().Data(), read.GetRemap().Data(), 12));
  EXPECT_EQ(cloth.GetFixedVertices()[0], read.GetFixedVertices()[0]);
  // A count promising more than the stream holds, and a remap entry past the welded vertices.
  std::vector<uint8_t> bytes(stream.GetData(), stream.GetData() + stream.GetSize());
  std::vector<uint8_t> big = bytes;
  // Byte 1 belongs to the first array's count, which now promises at least 255 entries in a stream
  // of 143 bytes.
  big[1] = 0xFF;
  std::vector<uint8_t> badRemap = bytes;
  // The offset, 125, skips three arrays and the remap's own count to reach its first entry. Only
  // the welded vertices 0 to 3 exist, so 9 would index past them.
  badRemap[1 + 4 + 48 + 4 + 12 + 4 + 48 + 4] = 9;
  for (std::vector<uint8_t>* bad : {&big, &badRemap}) {
    MemoryStreamBuffer in(bad->data(), static_cast<uint32_t>(bad->size()), false);
    ClothMeshData refused(nullptr, 0);
    EXPECT_FALSE(refused.Read(&in));
    // A refused read leaves the object empty, so no caller can pick up a bad remap.
    EXPECT_EQ(0, refused.GetRemap().Count());
  }
}

}  // namespace

namespace {

TEST(MeshGeometryTest, CopyFromTakesVariantsFlagsAndKind) {
  MeshGeometry source(MeshGeometry::kTriangleStrip, true, false, true, false, true);
  source.SetPosition(2, Vector4(1, 2, 3, 0));
  source.SetPosition(2, Vector4(4, 5, 6, 0), 9);
  source.SetIndex(3, 2);
  // The copy starts as a list without flags, so each property checked below must have come from
  // the source.
  MeshGeometry copy(MeshGeometry::kTriangleList, false, false, false, false, false);
  ASSERT_TRUE(copy.CopyFrom(source));
  EXPECT_FALSE(copy.IsList());
  EXPECT_EQ(source.GetFlags(), copy.GetFlags());
  EXPECT_EQ(3, copy.GetVertexCount());
  EXPECT_EQ(4, copy.GetIndexCount());
  ASSERT_TRUE(copy.HasVariant(2, 9));
  EXPECT_EQ(5.0f, copy.GetVertex(2, 9).position.y);
  EXPECT_EQ(1, copy.GetMorphTargetCount());
  // Changing the source afterwards shows that the variants were copied and are not shared.
  source.SetPosition(2, Vector4(7, 7, 7, 0), 9);
  EXPECT_EQ(5.0f, copy.GetVertex(2, 9).position.y) << "the copy has its own variants";
}

}  // namespace
