// Cooked mesh bytes read back through the bounded memory stream: anything
// but complete bytes of our format is refused; an accepted mesh only names
// vertices it has, and re-cooking it gives the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernel/collision/physx/physx_cooking.h"
#include "platform/physx/cooking.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/physxplainhost.h"

namespace {

// The SDK is made on the first call and shared by every later input. The allocator is static as
// well and declared first, because the SDK is handed its address and needs it for as long as it
// lives.
NxPhysicsSDK* Sdk() {
  static MallocAllocator allocator;
  static NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator, nullptr);
  return sdk;
}

// Three indices per triangle: with 2 triangles and 4 vertices, 6 indices are checked and each must
// be 0 to 3.
void CheckTriangles(const uint32_t* triangles, uint32_t count, uint32_t vertices) {
  for (uint32_t i = 0; i < count * 3; ++i) FUZZ_CHECK(triangles[i] < vertices);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  NxPhysicsSDK* sdk = Sdk();
  FUZZ_CHECK(sdk != nullptr);
  const uint32_t length = static_cast<uint32_t>(size);
  {
    // Each mesh kind gets its own reader, because a create call moves the position and the next
    // kind has to start at byte 0.
    Physics::MemoryReadBuffer reader(data, length);
    if (NxTriangleMesh* mesh = sdk->createTriangleMesh(reader)) {
      FUZZ_CHECK(!reader.readFailed());
      CheckTriangles(mesh->getTriangles(), mesh->getNbTriangles(), mesh->getNbVertices());
      // The size is 20 fixed bytes, then 12 per vertex and 12 per triangle: 3 vertices and 1
      // triangle make 20 + 12 * 4 = 68. Bytes after that are left unread.
      FUZZ_CHECK(reader.GetPosition() == 20 + 12 * (mesh->getNbVertices() + mesh->getNbTriangles()));
      FUZZ_CHECK(sdk->releaseTriangleMesh(*mesh));
    }
  }
  {
    Physics::MemoryReadBuffer reader(data, length);
    if (NxConvexMesh* mesh = sdk->createConvexMesh(reader)) {
      FUZZ_CHECK(!reader.readFailed() && mesh->getNbVertices() >= 3);
      // No triangles are counted for a convex mesh, so 4 vertices make 20 + 48 = 68 bytes.
      FUZZ_CHECK(reader.GetPosition() == 20 + 12 * mesh->getNbVertices());
      FUZZ_CHECK(sdk->releaseConvexMesh(*mesh));
    }
  }
  {
    Physics::MemoryReadBuffer reader(data, length);
    if (NxClothMesh* mesh = sdk->createClothMesh(reader)) {
      CheckTriangles(mesh->getTriangles(), mesh->getNbTriangles(), mesh->getNbVertices());
      NxClothMeshDesc desc;
      desc.numVertices = mesh->getNbVertices();
      desc.numTriangles = mesh->getNbTriangles();
      desc.pointStrideBytes = 12;
      desc.triangleStrideBytes = 12;
      // The description points into the mesh's own arrays, so the mesh may be released only after
      // cooking is done.
      desc.points = mesh->getVertices();
      desc.triangles = mesh->getTriangles();
      Physics::MemoryWriteBuffer again;
      NxInitCooking();
      FUZZ_CHECK(NxCookClothMesh(desc, again));
      NxCloseCooking();
      // The size is compared before the bytes, which keeps `memcmp` within the part of the input
      // that the reader consumed.
      FUZZ_CHECK(again.GetSize() == reader.GetPosition());
      FUZZ_CHECK(std::memcmp(again.GetData(), data, again.GetSize()) == 0);
      sdk->releaseClothMesh(*mesh);
    }
  }
  return 0;
}
