/*
 * Turns convex, triangle-mesh and height-field descriptions into Bullet collision shapes and
 * manages the height fields themselves. The caller checks a description with IsValid, then
 * MakeShape takes a reference on the mesh or field and builds the shape; MeshObjectOf gives the
 * pointer to keep, and ReleaseShape later hands the reference back. A height field is first
 * expanded by BuildHeightFieldTriangles into loose triangles, which stay in memory for as long as
 * the Bullet shape reads them. The reference count stops releaseHeightField from deleting a field
 * that shapes still use.
 */
#include "platform/physx/meshshapes.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A hull without inflation still gets this margin: Bullet's convex tests
// need one.
const float kMinimumHullMargin = 0.001f;
// Rows and columns a height field may have.
const uint32_t kMaxHeightFieldSide = 4096;

// The triangle mesh of a height field's solid triangles; owns its arrays.
struct HeightFieldMesh {
  std::vector<float> vertices;
  std::vector<int> indices;
  // Holds raw pointers into the two vectors above, so neither may be resized once it is made.
  btTriangleIndexVertexArray* array = nullptr;
  ~HeightFieldMesh() { delete array; }
};

// Ties the triangle arrays to the life of the Bullet shape: Bullet's mesh shape reads them through
// a pointer and does not delete them itself.
class HeightFieldShape : public btBvhTriangleMeshShape {
public:
  // The base constructor builds the bounding-volume tree at once, so the mesh must already be
  // filled and its array set.
  explicit HeightFieldShape(HeightFieldMesh* mesh) : btBvhTriangleMeshShape(mesh->array, true, true), m_mesh(mesh) {}
  ~HeightFieldShape() override { delete m_mesh; }

private:
  HeightFieldMesh* m_mesh;
};

void PushVertex(std::vector<float>& out, const NxHeightFieldShapeDesc& desc, uint32_t row, uint32_t column) {
  const NxHeightFieldSample sample = desc.heightField->getSample(row, column);
  out.push_back(static_cast<float>(row) * desc.rowScale);
  out.push_back(static_cast<float>(sample.height) * desc.heightScale);
  out.push_back(static_cast<float>(column) * desc.columnScale);
}

// The triangles share no corners, so the indices simply count up; 12 is the stride of three 4-byte
// values. A field whose cells are all open gets an empty shape, as there is nothing to build a
// tree from.
btCollisionShape* MakeHeightFieldShape(const NxHeightFieldShapeDesc& desc) {
  HeightFieldMesh* mesh = new HeightFieldMesh();
  NxMeshShapes::BuildHeightFieldTriangles(desc, mesh->vertices);
  const int triangles = static_cast<int>(mesh->vertices.size() / 9);
  if (triangles == 0) {
    delete mesh;
    return new btEmptyShape();
  }
  mesh->indices.resize(static_cast<size_t>(triangles) * 3);
  for (int i = 0; i < triangles * 3; ++i) mesh->indices[i] = i;
  mesh->array = new btTriangleIndexVertexArray(triangles, mesh->indices.data(), 12, triangles * 3,
                                               mesh->vertices.data(), 12);
  return new HeightFieldShape(mesh);
}

}  // namespace

namespace NxMeshShapes {

// Row and column scales may have either sign but not zero, while the height scale must be above
// zero. The finite tests also turn away NaN.
bool IsValid(const NxShapeDesc& desc, bool dynamicActor) {
  switch (desc.type) {
    case NX_SHAPE_CONVEX: return static_cast<const NxConvexShapeDesc&>(desc).meshData != nullptr;
    case NX_SHAPE_MESH: return !dynamicActor && static_cast<const NxTriangleMeshShapeDesc&>(desc).meshData != nullptr;
    case NX_SHAPE_HEIGHTFIELD: {
      const NxHeightFieldShapeDesc& field = static_cast<const NxHeightFieldShapeDesc&>(desc);
      return !dynamicActor && field.heightField && std::isfinite(field.heightScale) && field.heightScale > 0.0f &&
             std::isfinite(field.rowScale) && field.rowScale != 0.0f && std::isfinite(field.columnScale) &&
             field.columnScale != 0.0f;
    }
    default: return false;
  }
}

void* MeshObjectOf(const NxShapeDesc& desc) {
  switch (desc.type) {
    case NX_SHAPE_CONVEX: return static_cast<const NxConvexShapeDesc&>(desc).meshData;
    case NX_SHAPE_MESH: return static_cast<const NxTriangleMeshShapeDesc&>(desc).meshData;
    case NX_SHAPE_HEIGHTFIELD: return static_cast<const NxHeightFieldShapeDesc&>(desc).heightField;
    default: return nullptr;
  }
}

// Needs a description that passed IsValid, because the mesh or field pointer is used unchecked.
// The caller owns the returned shape and must pair it with one ReleaseShape call.
btCollisionShape* MakeShape(const NxShapeDesc& desc) {
  switch (desc.type) {
    case NX_SHAPE_CONVEX: {
      NxConvexMesh* mesh = static_cast<const NxConvexShapeDesc&>(desc).meshData;
      mesh->AddReference();
      btConvexHullShape* hull =
          new btConvexHullShape(mesh->getVertices(), static_cast<int>(mesh->getNbVertices()), 12);
      hull->setMargin(std::max(mesh->getInflation(), kMinimumHullMargin));
      return hull;
    }
    case NX_SHAPE_MESH: {
      NxTriangleMesh* mesh = static_cast<const NxTriangleMeshShapeDesc&>(desc).meshData;
      mesh->AddReference();
      // The wrapper at scale 1 gives each shape its own Bullet object, and so its own user
      // pointer, while the tree stays shared.
      return new btScaledBvhTriangleMeshShape(mesh->GetBulletShape(), btVector3(1, 1, 1));
    }
    case NX_SHAPE_HEIGHTFIELD: {
      const NxHeightFieldShapeDesc& field = static_cast<const NxHeightFieldShapeDesc&>(desc);
      field.heightField->AddReference();
      return MakeHeightFieldShape(field);
    }
    default: return nullptr;
  }
}

// The type must be the one the object was stored under, since it alone decides the cast from
// void*.
void ReleaseShape(NxShapeType type, void* meshObject) {
  if (!meshObject) return;
  if (type == NX_SHAPE_CONVEX) static_cast<NxConvexMesh*>(meshObject)->RemoveReference();
  if (type == NX_SHAPE_MESH) static_cast<NxTriangleMesh*>(meshObject)->RemoveReference();
  if (type == NX_SHAPE_HEIGHTFIELD) static_cast<NxHeightField*>(meshObject)->RemoveReference();
}

// Uses the bounding box of the points, not the true hull. Points from -1 to 1 on each axis with an
// inflation of 0.1 give 2.2 x 2.2 x 2.2 = 10.648.
float Volume(const NxShapeDesc& desc) {
  if (desc.type != NX_SHAPE_CONVEX) return 0.0f;
  const NxConvexMesh* mesh = static_cast<const NxConvexShapeDesc&>(desc).meshData;
  if (!mesh || mesh->getNbVertices() == 0) return 0.0f;
  const float* v = mesh->getVertices();
  float low[3] = {v[0], v[1], v[2]};
  float high[3] = {v[0], v[1], v[2]};
  for (uint32_t i = 1; i < mesh->getNbVertices(); ++i) {
    for (int k = 0; k < 3; ++k) {
      low[k] = std::min(low[k], v[i * 3 + k]);
      high[k] = std::max(high[k], v[i * 3 + k]);
    }
  }
  const float grow = 2.0f * mesh->getInflation();
  return (high[0] - low[0] + grow) * (high[1] - low[1] + grow) * (high[2] - low[2] + grow);
}

void BuildHeightFieldTriangles(const NxHeightFieldShapeDesc& desc, std::vector<float>& triangles) {
  triangles.clear();
  const NxHeightField& field = *desc.heightField;
  // The high bits are the whole shape's: only the samples' 7 bits can tell
  // an open cell from a solid one.
  const uint32_t hole = desc.holeMaterial & 0x7Fu;
  // A cell needs a next row and a next column, so the last ones only supply heights. A 3 x 3 field
  // has 4 cells and at most 8 triangles, or 72 floats.
  for (uint32_t r = 0; r + 1 < field.getNbRows(); ++r) {
    for (uint32_t c = 0; c + 1 < field.getNbColumns(); ++c) {
      const NxHeightFieldSample sample = field.getSample(r, c);
      // With a hole material of 0x0105 the mask leaves 5, so triangles of material 5 stay open.
      const bool first = sample.materialIndex0 != hole;
      const bool second = sample.materialIndex1 != hole;
      // Corners wound so that the triangles face +Y.
      if (sample.tessFlag) {
        // Diagonal (r, c) - (r + 1, c + 1).
        if (first) {
          PushVertex(triangles, desc, r, c);
          PushVertex(triangles, desc, r, c + 1);
          PushVertex(triangles, desc, r + 1, c + 1);
        }
        if (second) {
          PushVertex(triangles, desc, r, c);
          PushVertex(triangles, desc, r + 1, c + 1);
          PushVertex(triangles, desc, r + 1, c);
        }
      } else {
        // Diagonal (r + 1, c) - (r, c + 1).
        if (first) {
          PushVertex(triangles, desc, r, c);
          PushVertex(triangles, desc, r, c + 1);
          PushVertex(triangles, desc, r + 1, c);
        }
        if (second) {
          PushVertex(triangles, desc, r + 1, c);
          PushVertex(triangles, desc, r, c + 1);
          PushVertex(triangles, desc, r + 1, c + 1);
        }
      }
    }
  }
}

}  // namespace NxMeshShapes

// Two rows and two columns are the least that form a cell. The samples are copied, so the caller's
// buffer need not outlive the call.
NxHeightField* NxPhysicsSDK::createHeightField(const NxHeightFieldDesc& desc) {
  if (desc.format != NX_HF_S16_TM || desc.nbRows < 2 || desc.nbColumns < 2 || desc.nbRows > kMaxHeightFieldSide ||
      desc.nbColumns > kMaxHeightFieldSide || !desc.samples || desc.sampleStride < 4) {
    Report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createHeightField: invalid description", __FILE__, __LINE__);
    return nullptr;
  }
  NxHeightField* field = new NxHeightField();
  field->m_rows = desc.nbRows;
  field->m_columns = desc.nbColumns;
  field->m_thickness = desc.thickness;
  field->m_samples.resize(static_cast<size_t>(desc.nbRows) * desc.nbColumns);
  const uint8_t* bytes = static_cast<const uint8_t*>(desc.samples);
  for (size_t i = 0; i < field->m_samples.size(); ++i) {
    // Copies bytes because the source may be unaligned, and steps by the caller's stride, which
    // may be wider than the 4 bytes used.
    std::memcpy(&field->m_samples[i], bytes + i * desc.sampleStride, 4);
  }
  m_heightFields.push_back(field);
  return field;
}

// The count is read before the list is searched, so the reference must name a live field. Shapes
// must be released first; each holds one reference.
bool NxPhysicsSDK::releaseHeightField(NxHeightField& field) {
  if (field.getReferenceCount() > 0) {
    Report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseHeightField: shapes still use the field", __FILE__, __LINE__);
    return false;
  }
  auto found = std::find(m_heightFields.begin(), m_heightFields.end(), &field);
  if (found == m_heightFields.end()) return false;
  m_heightFields.erase(found);
  delete &field;
  return true;
}
