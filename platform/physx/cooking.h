#pragma once
// Mesh cooking and the SDK's mesh objects of the PhysX-shaped layer.
//
// Cooking turns a triangle, convex or cloth mesh description into bytes of
// our own format, written through the caller's NxStream:
//   u32 magic "VMCK" (0x4B434D56), u32 format version, u32 kind
//   (1 triangle mesh, 2 convex mesh, 3 cloth mesh), then per kind:
//   triangle: u32 vertex count, u32 triangle count, vertices (3 floats),
//             triangles (3 u32 indices);
//   convex:   f32 inflation, u32 hull vertex count, hull vertices;
//   cloth:    u32 vertex count, u32 triangle count, vertices, triangles.
// Every value is little endian. The SDK's create calls read such bytes back;
// a foreign magic, another version or kind, a short stream, an index outside
// the vertices or a count beyond the limits is refused with an error report
// and no object. Reads are bounded: a stream that ends early reports failure
// and the arrays only grow with bytes that actually arrived.
#include <cstdint>
#include <vector>

#include "platform/physx/physx.h"

// ---- streams
class NxStream {
public:
  virtual ~NxStream() {}
  virtual uint8_t readByte() const = 0;
  virtual uint16_t readWord() const = 0;
  virtual uint32_t readDword() const = 0;
  virtual float readFloat() const = 0;
  virtual double readDouble() const = 0;
  virtual void readBuffer(void* buffer, uint32_t size) const = 0;
  virtual NxStream& storeByte(uint8_t value) = 0;
  virtual NxStream& storeWord(uint16_t value) = 0;
  virtual NxStream& storeDword(uint32_t value) = 0;
  virtual NxStream& storeFloat(float value) = 0;
  virtual NxStream& storeDouble(double value) = 0;
  virtual NxStream& storeBuffer(const void* buffer, uint32_t size) = 0;
  // True once a read asked for more bytes than the stream held (those reads
  // gave zeros). Streams without an end never fail.
  virtual bool readFailed() const { return false; }
};

// ---- cooking
const uint32_t NX_COOKED_MAGIC = 0x4B434D56;  // "VMCK"
const uint32_t NX_COOKED_VERSION = 1;
enum NxCookedKind { NX_COOKED_TRIANGLE_MESH = 1, NX_COOKED_CONVEX_MESH = 2, NX_COOKED_CLOTH_MESH = 3 };
// Limits on what one cooked mesh may hold.
const uint32_t NX_COOKED_MAX_VERTICES = 1u << 22;
const uint32_t NX_COOKED_MAX_TRIANGLES = 1u << 22;

enum NxMeshFlags {
  NX_MF_FLIPNORMALS = 1 << 0,
  NX_MF_16_BIT_INDICES = 1 << 1,
};
enum NxConvexFlags {
  NX_CF_FLIPNORMALS = 1 << 0,
  NX_CF_16_BIT_INDICES = 1 << 1,
  NX_CF_COMPUTE_CONVEX = 1 << 2,
  NX_CF_INFLATE_CONVEX = 1 << 3,
};
enum NxClothMeshFlags { NX_CLOTH_MESH_16_BIT_INDICES = 1 << 1 };

struct NxSimpleTriangleMesh {
  uint32_t numVertices = 0;
  uint32_t numTriangles = 0;
  uint32_t pointStrideBytes = 0;
  uint32_t triangleStrideBytes = 0;
  const void* points = nullptr;
  const void* triangles = nullptr;
  uint32_t flags = 0;
};

struct NxTriangleMeshDesc : NxSimpleTriangleMesh {
  uint32_t materialIndexStride = 0;
  const void* materialIndices = nullptr;
  uint32_t heightFieldVerticalAxis = 0;  // 0: not a height field
  float heightFieldVerticalExtent = 0.0f;
  float convexEdgeThreshold = 0.001f;
};

struct NxConvexMeshDesc {
  uint32_t numVertices = 0;
  uint32_t numTriangles = 0;
  uint32_t pointStrideBytes = 0;
  uint32_t triangleStrideBytes = 0;
  const void* points = nullptr;
  const void* triangles = nullptr;
  uint32_t flags = 0;
};

struct NxClothMeshDesc : NxSimpleTriangleMesh {
  uint32_t vertexMassStrideBytes = 0;
  uint32_t vertexFlagStrideBytes = 0;
  const void* vertexMasses = nullptr;
  const void* vertexFlags = nullptr;
  float weldingDistance = 0.0f;
};

struct NxCookingParams {
  float skinWidth = 0.025f;
  bool hintCollisionSpeed = false;
};

// The cook calls need an open cooking session: NxInitCooking ... NxCloseCooking.
bool NxInitCooking(NxUserAllocator* allocator = nullptr, NxUserOutputStream* outputStream = nullptr);
void NxCloseCooking();
bool NxSetCookingParams(const NxCookingParams& params);
const NxCookingParams& NxGetCookingParams();
bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream);
// With NX_CF_COMPUTE_CONVEX the hull of the points is computed now; with
// NX_CF_INFLATE_CONVEX the hull is inflated by the cooking skin width.
bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream);
bool NxCookClothMesh(const NxClothMeshDesc& desc, NxStream& stream);

// ---- the SDK's mesh objects (made by NxPhysicsSDK's create calls from
// cooked bytes, released through it)
class btBvhTriangleMeshShape;
class btTriangleIndexVertexArray;

class NxTriangleMesh {
public:
  uint32_t getNbVertices() const { return static_cast<uint32_t>(m_vertices.size() / 3); }
  uint32_t getNbTriangles() const { return static_cast<uint32_t>(m_triangles.size() / 3); }
  const float* getVertices() const { return m_vertices.data(); }
  const uint32_t* getTriangles() const { return m_triangles.data(); }
  // Shapes made from the mesh that are still alive.
  uint32_t getReferenceCount() const { return m_references; }

  // Layer internals: the shared bounding-volume tree the shapes wrap.
  btBvhTriangleMeshShape* GetBulletShape() const { return m_shape; }
  void AddReference() { ++m_references; }
  void RemoveReference() { --m_references; }

private:
  friend class NxPhysicsSDK;
  NxTriangleMesh() {}
  ~NxTriangleMesh();
  std::vector<float> m_vertices;
  std::vector<uint32_t> m_triangles;
  btTriangleIndexVertexArray* m_array = nullptr;
  btBvhTriangleMeshShape* m_shape = nullptr;
  uint32_t m_references = 0;
};

class NxConvexMesh {
public:
  uint32_t getNbVertices() const { return static_cast<uint32_t>(m_vertices.size() / 3); }
  const float* getVertices() const { return m_vertices.data(); }
  // Distance by which the hull was inflated at cook time.
  float getInflation() const { return m_inflation; }
  uint32_t getReferenceCount() const { return m_references; }
  void AddReference() { ++m_references; }
  void RemoveReference() { --m_references; }

private:
  friend class NxPhysicsSDK;
  NxConvexMesh() {}
  ~NxConvexMesh() {}
  std::vector<float> m_vertices;
  float m_inflation = 0.0f;
  uint32_t m_references = 0;
};

// Keeps the cooked positions and 32-bit triangle indices for the cloth.
class NxClothMesh {
public:
  uint32_t getNbVertices() const { return static_cast<uint32_t>(m_vertices.size() / 3); }
  uint32_t getNbTriangles() const { return static_cast<uint32_t>(m_triangles.size() / 3); }
  const float* getVertices() const { return m_vertices.data(); }
  const uint32_t* getTriangles() const { return m_triangles.data(); }
  // Cloths made from the mesh that are still alive.
  uint32_t getReferenceCount() const { return m_references; }
  void AddReference() { ++m_references; }
  void RemoveReference() { --m_references; }

private:
  friend class NxPhysicsSDK;
  NxClothMesh() {}
  ~NxClothMesh() {}
  std::vector<float> m_vertices;
  std::vector<uint32_t> m_triangles;
  uint32_t m_references = 0;
};
