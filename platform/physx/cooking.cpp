/*
 * Turns mesh descriptions into cooked bytes, and turns such bytes back into mesh objects that the
 * SDK owns. The cook calls check a description, pack its strided input into tight arrays and store
 * a header followed by those arrays; they work only between NxInitCooking and NxCloseCooking and
 * share that session's state through globals. The create calls need no session: they read through
 * a bounded reader, check counts, indices and floats again, and enter the finished mesh in an SDK
 * list. A release call deletes a mesh only once its reference count is zero, while
 * ReleaseMeshObjects deletes whatever is still listed.
 */
#include "platform/physx/cooking.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/physx/meshshapes.h"

namespace {

// A flag, not a count: one NxCloseCooking ends the session however many NxInitCooking calls came
// before it.
bool g_cookingOpen = false;
// Borrowed from the caller of NxInitCooking and not deleted here, so it must stay alive until
// NxCloseCooking. Null means that cooking errors go unreported.
NxUserOutputStream* g_cookingOutput = nullptr;
// Neither opening nor closing a session resets these, so a skin width set once also holds for
// later sessions.
NxCookingParams g_cookingParams;

// Elements taken from a stream per read, so that arrays grow only with bytes
// that arrived.
const uint32_t kReadChunk = 4096;

void CookError(const char* message) {
  if (g_cookingOutput) g_cookingOutput->reportError(NXE_INVALID_PARAMETER, message, __FILE__, __LINE__);
}

bool CheckOpen(const char* call) {
  if (g_cookingOpen) return true;
  (void)call;
  return false;
}

// Writes 12 bytes in the order in which CookedReader::Header reads them; the two must change
// together.
void StoreHeader(NxStream& stream, NxCookedKind kind) {
  stream.storeDword(NX_COOKED_MAGIC).storeDword(NX_COOKED_VERSION).storeDword(kind);
}

// Reads the points of a description into x, y, z floats.
void GatherPoints(const void* points, uint32_t count, uint32_t stride, std::vector<float>& out) {
  out.resize(static_cast<size_t>(count) * 3);
  const uint8_t* bytes = static_cast<const uint8_t*>(points);
  // The stride lets positions sit inside larger vertex records: with a stride of 32, point 2 is
  // read from bytes 64 to 75 and lands in out[6] to out[8]. Copying bytes keeps this valid for
  // unaligned input. The callers have already checked that the stride is at least 12.
  for (uint32_t i = 0; i < count; ++i) std::memcpy(&out[i * 3], bytes + static_cast<size_t>(i) * stride, 12);
}

// Reads the triangles of a description into 32-bit indices; false when one
// names a vertex that does not exist.
bool GatherTriangles(const void* triangles, uint32_t count, uint32_t stride, bool sixteenBit, uint32_t vertexCount,
                     std::vector<uint32_t>& out) {
  out.resize(static_cast<size_t>(count) * 3);
  const uint8_t* bytes = static_cast<const uint8_t*>(triangles);
  // In a tight 16-bit list (stride 6), triangle 2 starts at byte 12; its middle index is in bytes
  // 14 and 15 and goes to out[7].
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* triangle = bytes + static_cast<size_t>(i) * stride;
    for (int k = 0; k < 3; ++k) {
      uint32_t index;
      if (sixteenBit) {
        uint16_t small;
        std::memcpy(&small, triangle + k * 2, 2);
        index = small;
      } else {
        std::memcpy(&index, triangle + k * 4, 4);
      }
      // Leaves out partly filled, so a caller that gets false must not use it.
      if (index >= vertexCount) return false;
      out[i * 3 + k] = index;
    }
  }
  return true;
}

bool ValidMeshDesc(const NxSimpleTriangleMesh& desc, bool sixteenBit) {
  // Three indices of 2 or 4 bytes each; a smaller stride would make neighbouring triangles
  // overlap.
  const uint32_t indexBytes = sixteenBit ? 6 : 12;
  // The count limits are the ones ReadTriangles applies, so counts accepted here are not refused
  // on reading. They also keep byte sizes within 32 bits: 4194304 vertices take 50331648 bytes.
  return desc.numVertices > 0 && desc.numTriangles > 0 && desc.numVertices <= NX_COOKED_MAX_VERTICES &&
         desc.numTriangles <= NX_COOKED_MAX_TRIANGLES && desc.points && desc.triangles &&
         desc.pointStrideBytes >= 12 && desc.triangleStrideBytes >= indexBytes;
}

bool CookTriangles(const NxSimpleTriangleMesh& desc, bool sixteenBit, NxCookedKind kind, NxStream& stream) {
  if (!ValidMeshDesc(desc, sixteenBit)) return false;
  std::vector<float> points;
  std::vector<uint32_t> triangles;
  GatherPoints(desc.points, desc.numVertices, desc.pointStrideBytes, points);
  if (!GatherTriangles(desc.triangles, desc.numTriangles, desc.triangleStrideBytes, sixteenBit, desc.numVertices,
                       triangles)) {
    CookError("cooking: a triangle names a vertex outside the mesh");
    return false;
  }
  // Storing starts only after the checks have passed, so a refused mesh leaves the stream
  // untouched.
  StoreHeader(stream, kind);
  stream.storeDword(desc.numVertices).storeDword(desc.numTriangles);
  stream.storeBuffer(points.data(), static_cast<uint32_t>(points.size() * 4));
  stream.storeBuffer(triangles.data(), static_cast<uint32_t>(triangles.size() * 4));
  return true;
}

// Bounded reading of cooked bytes.
class CookedReader {
public:
  explicit CookedReader(const NxStream& stream) : m_stream(stream) {}

  bool Header(NxCookedKind kind) {
    const uint32_t magic = m_stream.readDword();
    const uint32_t version = m_stream.readDword();
    const uint32_t found = m_stream.readDword();
    return !m_stream.readFailed() && magic == NX_COOKED_MAGIC && version == NX_COOKED_VERSION &&
           found == static_cast<uint32_t>(kind);
  }
  bool Count(uint32_t limit, uint32_t& count) {
    count = m_stream.readDword();
    // Zero counts as a failure, so callers can rely on at least one element. On false, count may
    // hold a value beyond the limit.
    return !m_stream.readFailed() && count > 0 && count <= limit;
  }
  bool Float(float& value) {
    value = m_stream.readFloat();
    return !m_stream.readFailed();
  }
  template <typename T>
  bool Array(size_t count, std::vector<T>& out) {
    out.clear();
    // A count of 10000 is read as 4096, 4096 and 1808 elements. A stream that claims millions of
    // elements but ends early therefore costs at most one chunk of memory beyond what arrived.
    while (out.size() < count) {
      const size_t take = std::min<size_t>(kReadChunk, count - out.size());
      const size_t at = out.size();
      out.resize(at + take);
      m_stream.readBuffer(&out[at], static_cast<uint32_t>(take * sizeof(T)));
      if (m_stream.readFailed()) return false;
    }
    return true;
  }

private:
  const NxStream& m_stream;
};

// Shared by triangle and cloth meshes, whose layouts differ only in the kind word; that word is
// what stops cloth bytes from becoming a triangle mesh. On false the output arrays may be partly
// filled, and both callers delete the mesh that holds them.
bool ReadTriangles(const NxStream& stream, NxCookedKind kind, std::vector<float>& vertices,
                   std::vector<uint32_t>& triangles) {
  CookedReader reader(stream);
  uint32_t vertexCount = 0;
  uint32_t triangleCount = 0;
  if (!reader.Header(kind) || !reader.Count(NX_COOKED_MAX_VERTICES, vertexCount) ||
      !reader.Count(NX_COOKED_MAX_TRIANGLES, triangleCount)) {
    return false;
  }
  if (!reader.Array(static_cast<size_t>(vertexCount) * 3, vertices) ||
      !reader.Array(static_cast<size_t>(triangleCount) * 3, triangles)) {
    return false;
  }
  // This can only run after the vertex count is known and the whole index array has arrived.
  // Bullet later follows these indices straight into the vertex array.
  for (uint32_t index : triangles) {
    if (index >= vertexCount) return false;
  }
  for (float value : vertices) {
    if (!std::isfinite(value)) return false;
  }
  return true;
}

// Doubles as an ownership test: the release calls delete an object only if it was found in this
// SDK's list. Order within the list is kept.
template <typename T>
bool RemoveFrom(std::vector<T*>& list, T* item) {
  auto found = std::find(list.begin(), list.end(), item);
  if (found == list.end()) return false;
  list.erase(found);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- cooking

bool NxInitCooking(NxUserAllocator*, NxUserOutputStream* outputStream) {
  g_cookingOpen = true;
  g_cookingOutput = outputStream;
  return true;
}

void NxCloseCooking() {
  g_cookingOpen = false;
  g_cookingOutput = nullptr;
}

bool NxSetCookingParams(const NxCookingParams& params) {
  // Written as a negated comparison so that NaN is refused along with negative widths.
  if (!(params.skinWidth >= 0.0f)) return false;
  g_cookingParams = params;
  return true;
}

const NxCookingParams& NxGetCookingParams() { return g_cookingParams; }

bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream) {
  if (!CheckOpen("NxCookTriangleMesh")) return false;
  return CookTriangles(desc, (desc.flags & NX_MF_16_BIT_INDICES) != 0, NX_COOKED_TRIANGLE_MESH, stream);
}

bool NxCookClothMesh(const NxClothMeshDesc& desc, NxStream& stream) {
  if (!CheckOpen("NxCookClothMesh")) return false;
  return CookTriangles(desc, (desc.flags & NX_CLOTH_MESH_16_BIT_INDICES) != 0, NX_COOKED_CLOTH_MESH, stream);
}

bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream) {
  if (!CheckOpen("NxCookConvexMesh")) return false;
  if (desc.numVertices < 3 || desc.numVertices > NX_COOKED_MAX_VERTICES || !desc.points ||
      desc.pointStrideBytes < 12) {
    return false;
  }
  std::vector<float> points;
  GatherPoints(desc.points, desc.numVertices, desc.pointStrideBytes, points);
  // Checked before the hull is computed, since NaN or infinity would spoil Bullet's hull
  // arithmetic.
  for (float value : points) {
    if (!std::isfinite(value)) return false;
  }
  std::vector<float> hull;
  if (desc.flags & NX_CF_COMPUTE_CONVEX) {
    btConvexHullComputer computer;
    // The two zeros ask for no shrinking, so the result is the plain hull. For the eight corners
    // of a cube plus its centre, the centre is dropped.
    computer.compute(points.data(), 12, static_cast<int>(desc.numVertices), 0.0f, 0.0f);
    if (computer.vertices.size() < 3) {
      CookError("NxCookConvexMesh: the points span no hull");
      return false;
    }
    hull.resize(static_cast<size_t>(computer.vertices.size()) * 3);
    for (int i = 0; i < computer.vertices.size(); ++i) {
      const btVector3& v = computer.vertices[i];
      hull[i * 3] = v.x();
      hull[i * 3 + 1] = v.y();
      hull[i * 3 + 2] = v.z();
    }
  } else {
    // Without the compute flag the points are stored as given, inner points and duplicates
    // included.
    hull = points;
  }
  // The hull vertices are not moved; the distance is stored beside them and comes back through
  // getInflation. With the default parameters it is 0.025.
  const float inflation = (desc.flags & NX_CF_INFLATE_CONVEX) ? g_cookingParams.skinWidth : 0.0f;
  StoreHeader(stream, NX_COOKED_CONVEX_MESH);
  stream.storeFloat(inflation).storeDword(static_cast<uint32_t>(hull.size() / 3));
  stream.storeBuffer(hull.data(), static_cast<uint32_t>(hull.size() * 4));
  return true;
}

// ---------------------------------------------------------------- SDK meshes

NxTriangleMesh::~NxTriangleMesh() {
  // The shape refers to the index array without owning it, and that array points into the mesh's
  // vectors, so they go in this order; the vectors follow after this body. For a refused mesh both
  // pointers are still null.
  delete m_shape;
  delete m_array;
}

NxTriangleMesh* NxPhysicsSDK::createTriangleMesh(const NxStream& stream) {
  NxTriangleMesh* mesh = new NxTriangleMesh();
  if (!ReadTriangles(stream, NX_COOKED_TRIANGLE_MESH, mesh->m_vertices, mesh->m_triangles)) {
    delete mesh;
    Report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createTriangleMesh: refused cooked bytes", __FILE__, __LINE__);
    return nullptr;
  }
  // Bullet reads the indices as int: every index is below the vertex limit.
  mesh->m_array = new btTriangleIndexVertexArray(static_cast<int>(mesh->getNbTriangles()),
                                                 reinterpret_cast<int*>(mesh->m_triangles.data()), 12,
                                                 static_cast<int>(mesh->getNbVertices()), mesh->m_vertices.data(), 12);
  // The last argument builds the bounding-volume tree at once, so the vectors must be complete by
  // now. They must not be resized afterwards, because m_array keeps raw pointers into them.
  mesh->m_shape = new btBvhTriangleMeshShape(mesh->m_array, true, true);
  m_triangleMeshes.push_back(mesh);
  return mesh;
}

bool NxPhysicsSDK::releaseTriangleMesh(NxTriangleMesh& mesh) {
  if (mesh.getReferenceCount() > 0) {
    Report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseTriangleMesh: shapes still use the mesh", __FILE__, __LINE__);
    return false;
  }
  if (!RemoveFrom(m_triangleMeshes, &mesh)) return false;
  delete &mesh;
  return true;
}

NxConvexMesh* NxPhysicsSDK::createConvexMesh(const NxStream& stream) {
  CookedReader reader(stream);
  float inflation = 0.0f;
  uint32_t count = 0;
  NxConvexMesh* mesh = new NxConvexMesh();
  // The conditions run left to right in the byte order of the format, so moving one would read the
  // wrong field. The minimum of three vertices matches NxCookConvexMesh.
  bool ok = reader.Header(NX_COOKED_CONVEX_MESH) && reader.Float(inflation) && std::isfinite(inflation) &&
            inflation >= 0.0f && reader.Count(NX_COOKED_MAX_VERTICES, count) && count >= 3 &&
            reader.Array(static_cast<size_t>(count) * 3, mesh->m_vertices);
  for (size_t i = 0; ok && i < mesh->m_vertices.size(); ++i) ok = std::isfinite(mesh->m_vertices[i]);
  if (!ok) {
    delete mesh;
    Report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createConvexMesh: refused cooked bytes", __FILE__, __LINE__);
    return nullptr;
  }
  mesh->m_inflation = inflation;
  m_convexMeshes.push_back(mesh);
  return mesh;
}

bool NxPhysicsSDK::releaseConvexMesh(NxConvexMesh& mesh) {
  if (mesh.getReferenceCount() > 0) {
    Report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseConvexMesh: shapes still use the mesh", __FILE__, __LINE__);
    return false;
  }
  if (!RemoveFrom(m_convexMeshes, &mesh)) return false;
  delete &mesh;
  return true;
}

NxClothMesh* NxPhysicsSDK::createClothMesh(const NxStream& stream) {
  NxClothMesh* mesh = new NxClothMesh();
  if (!ReadTriangles(stream, NX_COOKED_CLOTH_MESH, mesh->m_vertices, mesh->m_triangles)) {
    delete mesh;
    Report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createClothMesh: refused cooked bytes", __FILE__, __LINE__);
    return nullptr;
  }
  m_clothMeshes.push_back(mesh);
  return mesh;
}

bool NxPhysicsSDK::releaseClothMesh(NxClothMesh& mesh) {
  if (mesh.getReferenceCount() > 0) {
    Report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseClothMesh: cloths still use the mesh", __FILE__, __LINE__);
    return false;
  }
  if (!RemoveFrom(m_clothMeshes, &mesh)) return false;
  delete &mesh;
  return true;
}

// Reference counts are not consulted here, so shapes and cloths that use these objects must no
// longer need them. Clearing the lists makes a second call harmless.
void NxPhysicsSDK::ReleaseMeshObjects() {
  for (NxTriangleMesh* mesh : m_triangleMeshes) delete mesh;
  for (NxConvexMesh* mesh : m_convexMeshes) delete mesh;
  for (NxClothMesh* mesh : m_clothMeshes) delete mesh;
  for (NxHeightField* field : m_heightFields) delete field;
  m_triangleMeshes.clear();
  m_convexMeshes.clear();
  m_clothMeshes.clear();
  m_heightFields.clear();
}
