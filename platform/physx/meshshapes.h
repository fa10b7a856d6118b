#pragma once
// Convex, triangle-mesh and height-field shapes of the PhysX-shaped layer.
//
// - A convex shape wraps a cooked NxConvexMesh: Bullet's hull of the cooked
//   points with the cook-time inflation as its margin.
// - A triangle-mesh shape wraps the shared bounding-volume tree of a cooked
//   NxTriangleMesh. Triangle meshes are static only: an actor description
//   with a body and such a shape is invalid.
// - A height field holds rows x columns samples in the NX_HF_S16_TM format:
//   int16 height, a 7-bit material and the tessellation flag, a second 7-bit
//   material. Vertex (r, c) lies at (r x rowScale, height x heightScale,
//   c x columnScale) in the shape frame. The cell whose first corner is
//   sample (r, c) has two triangles: with the tessellation flag of that
//   sample the diagonal runs from (r, c) to (r + 1, c + 1), else from
//   (r + 1, c) to (r, c + 1). The first triangle takes materialIndex0, the
//   second materialIndex1; a triangle whose 7-bit material equals the low 7
//   bits of the shape's hole material is left open (the high bits are the
//   whole shape's, so they cannot tell cells apart). Height fields are
//   static only as well. The shape is built as a triangle mesh of the solid
//   triangles.
#include <cstdint>
#include <vector>

#include "platform/physx/cooking.h"
#include "platform/physx/physx.h"

class btCollisionShape;

struct NxConvexShapeDesc : NxShapeDesc {
  NxConvexMesh* meshData = nullptr;
  NxConvexShapeDesc() : NxShapeDesc(NX_SHAPE_CONVEX) {}
};

struct NxTriangleMeshShapeDesc : NxShapeDesc {
  NxTriangleMesh* meshData = nullptr;
  NxTriangleMeshShapeDesc() : NxShapeDesc(NX_SHAPE_MESH) {}
};

enum NxHeightFieldFormat { NX_HF_S16_TM = 1 };

struct NxHeightFieldSample {
  int16_t height;
  uint8_t materialIndex0 : 7;
  uint8_t tessFlag : 1;
  uint8_t materialIndex1 : 7;
  uint8_t unused : 1;
};
static_assert(sizeof(NxHeightFieldSample) == 4, "height field samples are 32-bit");

struct NxHeightFieldDesc {
  uint32_t nbRows = 0;
  uint32_t nbColumns = 0;
  NxHeightFieldFormat format = NX_HF_S16_TM;
  uint32_t sampleStride = 4;
  const void* samples = nullptr;
  float verticalExtent = 0.0f;
  float thickness = -1.0f;
  float convexEdgeThreshold = 0.0f;
  uint32_t flags = 0;
};

class NxHeightField {
public:
  uint32_t getNbRows() const { return m_rows; }
  uint32_t getNbColumns() const { return m_columns; }
  float getThickness() const { return m_thickness; }
  // Sample (row, column); rows outer.
  NxHeightFieldSample getSample(uint32_t row, uint32_t column) const { return m_samples[row * m_columns + column]; }
  uint32_t getReferenceCount() const { return m_references; }
  void AddReference() { ++m_references; }
  void RemoveReference() { --m_references; }

private:
  friend class NxPhysicsSDK;
  NxHeightField() {}
  ~NxHeightField() {}
  uint32_t m_rows = 0;
  uint32_t m_columns = 0;
  float m_thickness = -1.0f;
  std::vector<NxHeightFieldSample> m_samples;
  uint32_t m_references = 0;
};

struct NxHeightFieldShapeDesc : NxShapeDesc {
  NxHeightField* heightField = nullptr;
  float heightScale = 1.0f;
  float rowScale = 1.0f;
  float columnScale = 1.0f;
  uint16_t materialIndexHighBits = 0;
  uint16_t holeMaterial = 0;
  uint32_t meshFlags = 0;
  NxHeightFieldShapeDesc() : NxShapeDesc(NX_SHAPE_HEIGHTFIELD) {}
};

// Layer internals used by physx.cpp for the mesh kinds of shapes.
namespace NxMeshShapes {
// Valid: the mesh or field is set (and the actor is static for triangle
// meshes and height fields).
bool IsValid(const NxShapeDesc& desc, bool dynamicActor);
// The Bullet shape, carrying a reference on the mesh or field.
btCollisionShape* MakeShape(const NxShapeDesc& desc);
// Drops the reference the shape carried.
void ReleaseShape(NxShapeType type, void* meshObject);
// The mesh or field object of a description.
void* MeshObjectOf(const NxShapeDesc& desc);
// Enclosed volume for the mass from the density (the hull's box for convex
// meshes, 0 for the static kinds).
float Volume(const NxShapeDesc& desc);
// The triangles of a height-field shape in its frame: 9 floats each.
void BuildHeightFieldTriangles(const NxHeightFieldShapeDesc& desc, std::vector<float>& triangles);
}  // namespace NxMeshShapes
