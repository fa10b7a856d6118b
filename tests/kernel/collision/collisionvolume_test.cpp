/*
 * Checks the collision volumes by themselves, with the allocators set up but no script runtime or
 * physics system. Volumes are written to a memory stream and read back through the common reader,
 * which picks the class from the stored type. Other tests compare local bounds, triangle counts,
 * display geometry and format versions with values worked out by hand. FillMesh supplies one small
 * mesh whose nine indices mean different triangles depending on the mesh kind.
 */
#include "kernel/collision/physx/physx_collisionvolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "libs/toolbox/crc32.h"

namespace {

class CollisionVolumeTest : public ::testing::Test {
protected:
  void SetUp() override { MemoryManager::Get().SetUpAllocators(MemorySettings()); }
};

// Writing leaves the stream at its end, so it is rewound before the read. The caller owns the
// volume returned, which is null if the reader refused the data.
std::unique_ptr<CollisionVolume> RoundTrip(const CollisionVolume& volume) {
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  EXPECT_TRUE(volume.Write(writer));
  stream.SeekToStart();
  std::unique_ptr<CollisionVolume> back(ReadCollisionVolume(&stream));
  EXPECT_FALSE(stream.HasError());
  return back;
}

// Vertex i is (i, 1, -2i), so x runs from 0 to 3 and z from 0 down to -6. The nine indices are
// three separate triangles for kind 1.
void FillMesh(MeshCollisionData& mesh, int kind) {
  mesh.SetMeshKind(kind);
  for (int i = 0; i < 4; ++i) mesh.GetVertices().PushBack(Vector(static_cast<float>(i), 1.0f, -2.0f * i));
  const uint32_t indices[] = {0, 1, 2, 2, 3, 0, 1, 2, 3};
  for (uint32_t index : indices) mesh.GetIndices().PushBack(index);
}

// For volumes centred on the origin: x, y and z are half the extents, and w has to stay 0 in both
// corners.
void ExpectBounds(const AABB& box, float x, float y, float z) {
  EXPECT_FLOAT_EQ(box.min.x, -x);
  EXPECT_FLOAT_EQ(box.min.y, -y);
  EXPECT_FLOAT_EQ(box.min.z, -z);
  EXPECT_FLOAT_EQ(box.max.x, x);
  EXPECT_FLOAT_EQ(box.max.y, y);
  EXPECT_FLOAT_EQ(box.max.z, z);
  EXPECT_EQ(box.min.w, 0.0f);
  EXPECT_EQ(box.max.w, 0.0f);
}

TEST_F(CollisionVolumeTest, EveryKindReadsBackWithItsClassTagAndFields) {
  CollisionBox box(2, 4, 6);
  box.SetTag(17);
  CollisionSphere sphere(1.25f);
  sphere.SetTag(-3);
  CollisionCapsule capsule(1.5f, 4);
  ConvexCollisionMesh convex;
  FillMesh(*convex.GetMeshData(), 1);
  ConcaveCollisionMesh concave;
  FillMesh(*concave.GetMeshData(), 2);
  concave.SetTag(99);

  auto b = RoundTrip(box);
  // The cast proves that the reader built the right class, and the static casts below depend on
  // it.
  ASSERT_NE(dynamic_cast<CollisionBox*>(b.get()), nullptr);
  EXPECT_EQ(b->GetTag(), 17);
  EXPECT_EQ(static_cast<CollisionBox&>(*b).GetWidth(), 2.0f);
  EXPECT_EQ(static_cast<CollisionBox&>(*b).GetHeight(), 4.0f);
  EXPECT_EQ(static_cast<CollisionBox&>(*b).GetDepth(), 6.0f);

  auto s = RoundTrip(sphere);
  ASSERT_NE(dynamic_cast<CollisionSphere*>(s.get()), nullptr);
  EXPECT_EQ(s->GetTag(), -3);
  EXPECT_EQ(static_cast<CollisionSphere&>(*s).GetRadius(), 1.25f);

  auto c = RoundTrip(capsule);
  ASSERT_NE(dynamic_cast<CollisionCapsule*>(c.get()), nullptr);
  EXPECT_EQ(static_cast<CollisionCapsule&>(*c).GetWidth(), 1.5f);
  EXPECT_EQ(static_cast<CollisionCapsule&>(*c).GetHeight(), 4.0f);

  // Both mesh volumes go through the same checks by way of the base class. The last vertex, with z
  // = -2 * 3 = -6, and the last index are compared, so an array that was cut short or shifted
  // would show.
  for (const CollisionVolume* original : {static_cast<const CollisionVolume*>(&convex),
                                          static_cast<const CollisionVolume*>(&concave)}) {
    auto m = RoundTrip(*original);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetShapeType(), original->GetShapeType());
    EXPECT_EQ(m->GetTag(), original->GetTag());
    EXPECT_TRUE(m->IsMesh());
    const MeshCollisionData& read = *m->GetMeshData();
    const MeshCollisionData& wrote = *original->GetMeshData();
    EXPECT_EQ(read.GetMeshKind(), wrote.GetMeshKind());
    ASSERT_EQ(read.GetVertexCount(), 4);
    ASSERT_EQ(read.GetIndexCount(), 9);
    EXPECT_EQ(read.GetVertices()[3].z, -6.0f);
    EXPECT_EQ(read.GetIndices()[8], 3u);
  }
  // The loop compared only the shape type, so the actual classes are checked here.
  EXPECT_NE(dynamic_cast<ConvexCollisionMesh*>(RoundTrip(convex).get()), nullptr);
  EXPECT_NE(dynamic_cast<ConcaveCollisionMesh*>(RoundTrip(concave).get()), nullptr);
}

TEST_F(CollisionVolumeTest, UnusedTypesAndShortStreamsGiveNoVolume) {
  // Eight more bytes follow the type, and the reader must leave them alone: a position of 4 means
  // it stopped straight after the type.
  for (int32_t type : {0, 1, 3, 8, -1}) {
    MemoryStreamBuffer stream;
    NativeStreamWriter writer(PLATFORM_PC, &stream);
    writer.WriteInt32(type);
    writer.WriteInt32(0);
    writer.WriteFloat(1.0f);
    stream.SeekToStart();
    EXPECT_EQ(ReadCollisionVolume(&stream), nullptr) << type;
    EXPECT_EQ(stream.Tell(), 4) << "nothing read after the type";
  }
  CollisionBox box(1, 2, 3);
  MemoryStreamBuffer whole;
  NativeStreamWriter writer(PLATFORM_PC, &whole);
  ASSERT_TRUE(box.Write(writer));
  // Tries every length from 0 to one byte short of the whole box, so a stream that ends inside any
  // field must give no volume instead of a half-filled one.
  for (uint32_t length = 0; length < static_cast<uint32_t>(whole.GetSize()); ++length) {
    MemoryStreamBuffer cut(const_cast<uint8_t*>(whole.GetData()), length, false);
    EXPECT_EQ(ReadCollisionVolume(&cut), nullptr) << length;
  }
}

TEST_F(CollisionVolumeTest, LocalBoundsPerKind) {
  ExpectBounds(CollisionBox(2, 4, 6).GetLocalBounds(), 1, 2, 3);
  // The width of 1.5 gives 0.75 in x and z, and the height of 4 gives 2 in y. The height thus
  // already includes the round ends, or y would reach 2.75.
  ExpectBounds(CollisionCapsule(1.5f, 4).GetLocalBounds(), 0.75f, 2, 0.75f);
  ExpectBounds(CollisionSphere(0.5f).GetLocalBounds(), 0.5f, 0.5f, 0.5f);
  ConcaveCollisionMesh mesh;
  FillMesh(*mesh.GetMeshData(), 2);
  const AABB box = mesh.GetLocalBounds();
  // A mesh's bounds follow its vertices and need not be centred on the origin.
  EXPECT_EQ(box.min.x, 0.0f);
  EXPECT_EQ(box.max.x, 3.0f);
  EXPECT_EQ(box.min.z, -6.0f);
}

TEST_F(CollisionVolumeTest, TriangleCountDependsOnTheMeshKind) {
  struct Case {
    int kind;
    int triples;
    int triangles;
  } cases[] = {{1, 3, 3}, {2, 3, 1}, {2, 2, 0}, {2, 1, 0}, {1, 0, 0}, {5, 7, 5}};
  for (const Case& c : cases) {
    MeshCollisionData mesh;
    mesh.SetMeshKind(c.kind);
    for (int i = 0; i < c.triples * 3; ++i) mesh.GetIndices().PushBack(0);
    EXPECT_EQ(mesh.GetTriangleCount(), c.triangles) << c.kind << " " << c.triples;
  }
}

TEST_F(CollisionVolumeTest, DisplayMeshesAndColours) {
  CollisionBox box(2, 4, 6);
  std::unique_ptr<MeshGeometry> boxMesh(box.BuildGeometry());
  ASSERT_NE(boxMesh, nullptr);
  // Six faces with four corners each make 24 vertices, as no corner is shared between faces, and
  // two triangles a face make 36 indices. A height of 4 puts every vertex at y = 2 or -2.
  EXPECT_EQ(boxMesh->GetVertexCount(), 24);
  EXPECT_EQ(boxMesh->GetIndexCount(), 36);
  for (int v = 0; v < 24; ++v) {
    EXPECT_FLOAT_EQ(std::fabs(boxMesh->GetVertex(v).position.y), 2.0f);
    EXPECT_EQ(boxMesh->GetVertex(v).colour[3], 0.5f);
  }
  CollisionSphere sphere(2);
  std::unique_ptr<MeshGeometry> sphereMesh(sphere.BuildGeometry());
  // 600 is 30 rings of 20 vertices, with 29 bands of 20 quads between them. Without the wrap, the
  // index checked below would be 40 instead of 20.
  EXPECT_EQ(sphereMesh->GetVertexCount(), 600);
  EXPECT_EQ(sphereMesh->GetIndexCount(), 29 * 20 * 6);
  // Triangle (c, c + 20, d + 20) of k = 0, j = 19 wraps d to 0.
  EXPECT_EQ(sphereMesh->GetIndex(19 * 6 + 2), 20u);
  EXPECT_EQ(box.GetColourEntry(), 4);

  ConcaveCollisionMesh strip;
  FillMesh(*strip.GetMeshData(), 2);
  std::unique_ptr<MeshGeometry> stripMesh(strip.BuildGeometry());
  ASSERT_NE(stripMesh, nullptr);
  EXPECT_EQ(stripMesh->GetVertexCount(), 4);
  EXPECT_EQ(stripMesh->GetIndexCount(), 0);  // triangles only for mesh kind 1
  ConvexCollisionMesh list;
  FillMesh(*list.GetMeshData(), 1);
  std::unique_ptr<MeshGeometry> listMesh(list.BuildGeometry());
  EXPECT_EQ(listMesh->GetIndexCount(), 9);
  ConvexCollisionMesh empty;
  // A mesh without vertices gives null, not an empty geometry, so callers have to check for it.
  EXPECT_EQ(empty.BuildGeometry(), nullptr);
}

TEST_F(CollisionVolumeTest, FormatVersionsAreTheChecksumsOfTheirDigits) {
  // The variables are named for the number of digits summed, three in "122" and two in "12".
  Crc32 three;
  three.AddBytes("122", 3);
  EXPECT_EQ(CollisionVolume::GetFormatVersion(), three.GetValue());
  Crc32 two;
  two.AddBytes("12", 2);
  EXPECT_EQ(CollisionVolume::GetMeshFormatVersion(), two.GetValue());
  EXPECT_NE(CollisionVolume::GetFormatVersion(), CollisionVolume::GetMeshFormatVersion());
}

}  // namespace
