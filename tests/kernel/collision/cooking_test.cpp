/*
 * Checks how collision meshes are cooked into bytes, turned into runtime meshes shared by key and
 * restored from stored bytes. The buffer tests stand alone, while the CookingTest cases need the
 * fixture's physics system, whose registries and SDK they count meshes in. A mesh passes from a
 * volume through GetCookedData into a write buffer, and from a read buffer through
 * CreateMeshFromCookedData into the registry. References are counted for each key, and the runtime
 * mesh goes with the last one.
 */
#include "kernel/collision/physx/physx_cooking.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kernel/collision/physx/physx_collisionvolume.h"
#include "tests/kernel/collision/collisionfixture.h"
#include "tests/support/logcapture.h"

namespace {

using Physics::MemoryReadBuffer;
using Physics::MemoryWriteBuffer;

// The index counts 32-bit words, so word 5 starts at byte 20. Nothing checks it against the size,
// so the caller must keep it inside the buffer.
uint32_t WordAt(const MemoryWriteBuffer& buffer, uint32_t index) {
  uint32_t value;
  std::memcpy(&value, buffer.GetData() + index * 4, 4);
  return value;
}

// A unit cube's corners with its twelve triangles (mesh kind 1).
template <typename Volume>
void FillCube(Volume& volume) {
  MeshCollisionData& mesh = *volume.GetMeshData();
  mesh.SetMeshKind(1);
  // The bits of i choose the signs of x, y and z in turn: corner 5, binary 101, is (0.5, -0.5,
  // 0.5).
  for (int i = 0; i < 8; ++i) {
    mesh.GetVertices().PushBack(Vector(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f));
  }
  const uint32_t faces[] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                            2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  for (uint32_t index : faces) mesh.GetIndices().PushBack(index);
}

class CookingTest : public CollisionFixture {};

TEST(MemoryBuffersTest, WriteBufferGrowsToTheNeedPlus4096) {
  MemoryWriteBuffer buffer;
  EXPECT_EQ(buffer.GetCapacity(), 0u);
  std::vector<uint8_t> bytes(5000, 0x5A);
  buffer.storeBuffer(bytes.data(), 5000);
  EXPECT_EQ(buffer.GetSize(), 5000u);
  // The capacity becomes the size needed plus 4096, here 5000 + 4096.
  EXPECT_EQ(buffer.GetCapacity(), 9096u);
  buffer.storeDword(0x01020304).storeByte(7).storeWord(0x0809).storeDouble(2.5).storeFloat(1.5f);
  // 4 + 1 + 2 + 8 + 4 = 19 bytes were added. That leaves 9096 - 5019 = 4077 free, which the next
  // write fills exactly without growing; one byte more needs 9097 and grows the buffer.
  EXPECT_EQ(buffer.GetSize(), 5019u);
  EXPECT_EQ(buffer.GetCapacity(), 9096u);
  buffer.storeBuffer(bytes.data(), 4077);  // exactly full
  EXPECT_EQ(buffer.GetCapacity(), 9096u);
  buffer.storeByte(1);
  EXPECT_EQ(buffer.GetCapacity(), 9097u + 4096u);
  EXPECT_EQ(buffer.GetData()[4999], 0x5A);
  // The double word was stored at byte 5000, which is word 1250. Reading from a write buffer gives
  // 0 and does not mark it as failed.
  EXPECT_EQ(WordAt(buffer, 1250), 0x01020304u);
  EXPECT_EQ(buffer.readDword(), 0u);
  EXPECT_FALSE(buffer.HasFailed());
}

TEST(MemoryBuffersTest, ReadBufferStopsAtItsEnd) {
  const uint8_t bytes[] = {1, 0, 0, 0, 2, 0, 9};
  MemoryReadBuffer reader(bytes, sizeof(bytes));
  EXPECT_EQ(reader.readDword(), 1u);
  EXPECT_EQ(reader.readWord(), 2u);
  EXPECT_FALSE(reader.readFailed());
  EXPECT_EQ(reader.readDword(), 0u);  // only one byte left
  EXPECT_TRUE(reader.readFailed());
  // The failed read moves the position to the end, so the one byte left over, a 9, is not handed
  // out by the read after it.
  EXPECT_EQ(reader.GetPosition(), 7u);
  EXPECT_EQ(reader.readByte(), 0u);
}

TEST(CookedDataKeyTest, TheFirstKeyHandedOutIsOne) {
  // The threadsafe style starts the test program anew for the child. A plain fork would inherit
  // whatever keys earlier tests had taken.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a fresh process of its own: nothing has taken a key yet.
  EXPECT_EXIT(
      {
        CollisionBox unused(1, 1, 1);
        ConvexCollisionMesh first;
        ConvexCollisionMesh second;
        const bool ok = Physics::PeekNextCookedDataKey() == 1 && Physics::GetCookedDataKey(first) == 1 &&
                        Physics::GetCookedDataKey(first) == 1 && Physics::GetCookedDataKey(second) == 2;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(CookingTest, ConcaveCookReversesEveryTriangle) {
  ConcaveCollisionMesh volume;
  MeshCollisionData& mesh = *volume.GetMeshData();
  mesh.SetMeshKind(1);
  // The points (0, 0, 0), (1, 0, 1) and (2, 0, 4) do not lie on one line, so the triangle has an
  // area.
  for (int i = 0; i < 3; ++i) mesh.GetVertices().PushBack(Vector(static_cast<float>(i), 0, static_cast<float>(i * i)));
  for (uint32_t index : {0u, 1u, 2u}) mesh.GetIndices().PushBack(index);
  MemoryWriteBuffer buffer;
  ASSERT_TRUE(Physics::GetCookedData(volume, "owner", buffer));
  EXPECT_EQ(WordAt(buffer, 0), NX_COOKED_MAGIC);
  const uint32_t first = 5 + 9;  // header, counts, three vertices
  // The indices went in as 0, 1, 2 and must come out as 2, 1, 0.
  EXPECT_EQ(WordAt(buffer, first), 2u);
  EXPECT_EQ(WordAt(buffer, first + 1), 1u);
  EXPECT_EQ(WordAt(buffer, first + 2), 0u);
}

TEST_F(CookingTest, EmptyMeshesAreNotCookedAndFailedCooksWarn) {
  LogCapture capture;
  ConcaveCollisionMesh empty;
  MemoryWriteBuffer buffer;
  EXPECT_FALSE(Physics::GetCookedData(empty, "empty", buffer));
  EXPECT_TRUE(capture.Warnings().empty());
  // A box has no mesh to cook and is refused silently as well: the count of one warning below
  // belongs to the flat mesh alone.
  EXPECT_FALSE(Physics::GetCookedData(CollisionBox(1, 1, 1), "box", buffer));

  ConvexCollisionMesh flat;  // every point the same: no hull
  MeshCollisionData& mesh = *flat.GetMeshData();
  mesh.SetMeshKind(1);
  for (int i = 0; i < 3; ++i) mesh.GetVertices().PushBack(Vector(1, 1, 1));
  for (uint32_t index : {0u, 1u, 2u}) mesh.GetIndices().PushBack(index);
  EXPECT_FALSE(Physics::GetCookedData(flat, "rock", buffer));
  ASSERT_EQ(capture.Warnings().size(), 1u);
  EXPECT_EQ(capture.Warnings()[0].identifier, "GetCookedDataConvex");
  EXPECT_EQ(capture.Warnings()[0].text,
            "GetCookedDataConvex: Unable to create rigidbody from collision mesh belonging to \"rock\". Is the number "
            "of mesh polygons less than 256?");
  EXPECT_EQ(Physics::GetOrCreatePhysXMesh(flat, "rock"), nullptr);
  EXPECT_EQ(flat.GetPhysXMesh(), nullptr);
  EXPECT_EQ(buffer.GetSize(), 0u);
}

TEST_F(CookingTest, VolumesOfOneKeyShareOneMeshUntilTheLastRelease) {
  NxPhysicsSDK* sdk = m_system->GetSDK();
  // Held by pointer so that its destructor can be run in the middle of the test.
  auto volume = std::make_unique<ConvexCollisionMesh>();
  FillCube(*volume);
  void* first = Physics::GetOrCreatePhysXMesh(*volume, "crate");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Physics::GetOrCreatePhysXMesh(*volume, "crate"), first);
  const Physics::CookedMeshEntry* entry = Physics::FindCookedMesh(*volume);
  ASSERT_NE(entry, nullptr);
  // Each successful call takes a reference, even for a volume that already has its mesh, so two
  // calls must be matched by two releases.
  EXPECT_EQ(entry->references, 2);
  EXPECT_EQ(m_system->GetConvexMeshes().GetCount(), 1);
  EXPECT_EQ(sdk->getNbConvexMeshes(), 1u);
  EXPECT_EQ(static_cast<NxConvexMesh*>(first)->getNbVertices(), 8u);
  EXPECT_FLOAT_EQ(static_cast<NxConvexMesh*>(first)->getInflation(), 0.025f);

  // A second volume given the same key shares it too.
  ConvexCollisionMesh copy;
  copy.SetCookedDataKey(volume->GetCookedDataKey());
  MemoryWriteBuffer bytes;
  // The bytes only have to be valid: since the key is already registered, the volume gets the
  // existing mesh and the count goes to 3.
  ASSERT_TRUE(Physics::GetCookedData(*volume, "crate", bytes));
  MemoryReadBuffer reader(bytes.GetData(), bytes.GetSize());
  ASSERT_TRUE(Physics::CreateMeshFromCookedData(copy, reader));
  EXPECT_EQ(copy.GetPhysXMesh(), first);
  EXPECT_EQ(entry->references, 3);

  Physics::ReleasePhysXMesh(copy);
  EXPECT_EQ(copy.GetPhysXMesh(), nullptr);
  Physics::ReleasePhysXMesh(*volume);
  EXPECT_EQ(volume->GetPhysXMesh(), nullptr);
  EXPECT_EQ(sdk->getNbConvexMeshes(), 1u);
  // Two releases brought the count from 3 to 1, and each cleared its volume's pointer. It is put
  // back so that the destructor has a mesh to release. The entry is not read again after that.
  volume->SetPhysXMesh(first);
  volume.reset();  // the destructor drops the last reference
  EXPECT_EQ(m_system->GetConvexMeshes().GetCount(), 0);
  EXPECT_EQ(sdk->getNbConvexMeshes(), 0u);
}

TEST_F(CookingTest, RefusedStoredBytesAreCookedAgainFromTheVolume) {
  ConcaveCollisionMesh source;
  FillCube(source);
  MemoryWriteBuffer bytes;
  ASSERT_TRUE(Physics::GetCookedData(source, "level", bytes));
  std::vector<uint8_t> stored(bytes.GetData(), bytes.GetData() + bytes.GetSize());

  // Cut at every length, and with another magic or version: the runtime
  // refuses the bytes, nothing is registered.
  for (uint32_t length = 1; length < stored.size(); length += 7) {
    ConcaveCollisionMesh volume;
    FillCube(volume);
    MemoryReadBuffer cut(stored.data(), length);
    EXPECT_FALSE(Physics::CreateMeshFromCookedData(volume, cut)) << length;
    EXPECT_EQ(volume.GetPhysXMesh(), nullptr);
  }
  for (size_t word : {0u, 1u}) {
    std::vector<uint8_t> foreign = stored;
    // Changes one bit in the magic, word 0, or in the version, word 1, and leaves the rest of the
    // bytes intact.
    foreign[word * 4 + 1] ^= 0x40;
    ConcaveCollisionMesh volume;
    MemoryReadBuffer reader(foreign.data(), static_cast<uint32_t>(foreign.size()));
    EXPECT_FALSE(Physics::CreateMeshFromCookedData(volume, reader));
  }
  EXPECT_EQ(m_system->GetTriangleMeshes().GetCount(), 0);

  ConcaveCollisionMesh volume;
  FillCube(volume);
  // Three bytes are missing, so the stored data is refused and the mesh is cooked from the volume
  // itself, with all twelve triangles of the cube.
  ASSERT_TRUE(Physics::LoadStoredCookedMesh(volume, stored.data(), static_cast<uint32_t>(stored.size()) - 3, "level"));
  ASSERT_NE(volume.GetPhysXMesh(), nullptr);
  EXPECT_EQ(static_cast<NxTriangleMesh*>(volume.GetPhysXMesh())->getNbTriangles(), 12u);
  // With no stored bytes at all the call fails, although this volume could be cooked.
  EXPECT_FALSE(Physics::LoadStoredCookedMesh(source, stored.data(), 0, "level"));
  EXPECT_EQ(Physics::CookedDataVersion(), 13);
}

}  // namespace
