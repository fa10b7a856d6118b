#pragma once
// Collision volumes: plain descriptions of one collision shape in the local
// space of its owner (box, sphere, capsule, convex mesh, concave mesh). Model
// resources store them in their derived files, the collision volume nodes
// own one primitive each, rigid bodies turn them into shape descriptions
// and the mesh volumes are cooked into shared runtime meshes.
//
// Stream form (32-bit values, machine order on read, the writer's target
// order on write): shape type, tag, then the class fields: box width,
// height, depth; sphere radius; capsule width, height; meshes: mesh kind
// and the MeshData record. ReadCollisionVolume reads the shape type and
// makes the matching class.
#include <cstdint>

#include "libs/toolbox/aabb.h"
#include "libs/toolbox/meshdata.h"

class MeshGeometry;
class NativeStreamWriter;
class StreamBuffer;

enum CollisionShapeType : int32_t {
  COLLISION_SHAPE_CONCAVE_MESH = 2,
  COLLISION_SHAPE_CONVEX_MESH = 4,
  COLLISION_SHAPE_BOX = 5,
  COLLISION_SHAPE_SPHERE = 6,
  COLLISION_SHAPE_CAPSULE = 7
};

// Mesh data of mesh volumes: MeshData plus a mesh kind (2 by default).
class MeshCollisionData : public MeshData {
public:
  MeshCollisionData() : m_meshKind(2) {}
  // Mesh kind, then the MeshData record.
  bool Write(NativeStreamWriter& writer) const override;
  bool Read(StreamBuffer* stream) override;
  // n = index count / 3: n for mesh kind 1, else n - 2 (0 below 2).
  int GetTriangleCount() const override;
  int32_t GetMeshKind() const { return m_meshKind; }
  void SetMeshKind(int32_t kind) { m_meshKind = kind; }

private:
  int32_t m_meshKind;
};

class CollisionVolume {
public:
  virtual ~CollisionVolume() {}
  // Shape type and tag, then the class fields. True when the stream took all.
  virtual bool Write(NativeStreamWriter& writer) const;
  // Tag, then the class fields (the shape type was read by the factory).
  // False on a short stream.
  virtual bool Read(StreamBuffer* stream);
  // A display mesh (positions, the display colour, 16-bit triangle indices)
  // owned by the caller; null when there is nothing to show.
  virtual MeshGeometry* BuildGeometry() const = 0;
  virtual AABB GetLocalBounds() const = 0;
  virtual bool IsMesh() const { return false; }
  // The mesh data of mesh volumes, else null.
  virtual MeshCollisionData* GetMeshData() { return nullptr; }
  const MeshCollisionData* GetMeshData() const { return const_cast<CollisionVolume*>(this)->GetMeshData(); }

  int32_t GetShapeType() const { return m_shapeType; }
  int32_t GetTag() const { return m_tag; }
  void SetTag(int32_t tag) { m_tag = tag; }
  int32_t GetCookedDataKey() const { return m_cookedDataKey; }
  void SetCookedDataKey(int32_t key) { m_cookedDataKey = key; }
  const float* GetDisplayColour() const { return m_displayColour; }
  int32_t GetColourEntry() const { return m_colourEntry; }

  // CRC-32 of "1", "2", "2" and of "1", "2": the two format versions that
  // model resources fold into theirs.
  static uint32_t GetFormatVersion();
  static uint32_t GetMeshFormatVersion();

protected:
  explicit CollisionVolume(int32_t shapeType);

private:
  float m_displayColour[4];
  int32_t m_colourEntry;
  int32_t m_tag;
  int32_t m_shapeType;
  int32_t m_cookedDataKey;
};

class ConvexCollisionVolume : public CollisionVolume {
protected:
  explicit ConvexCollisionVolume(int32_t shapeType) : CollisionVolume(shapeType) {}
};

class ConcaveCollisionVolume : public CollisionVolume {
protected:
  explicit ConcaveCollisionVolume(int32_t shapeType) : CollisionVolume(shapeType) {}
};

class CollisionBox : public ConvexCollisionVolume {
public:
  CollisionBox(float width, float height, float depth);
  explicit CollisionBox(StreamBuffer* stream);
  bool Write(NativeStreamWriter& writer) const override;
  bool Read(StreamBuffer* stream) override;
  MeshGeometry* BuildGeometry() const override;
  AABB GetLocalBounds() const override;
  float GetWidth() const { return m_width; }
  float GetHeight() const { return m_height; }
  float GetDepth() const { return m_depth; }
  void SetWidth(float value) { m_width = value; }
  void SetHeight(float value) { m_height = value; }
  void SetDepth(float value) { m_depth = value; }

private:
  float m_width, m_height, m_depth;
};

class CollisionSphere : public ConvexCollisionVolume {
public:
  explicit CollisionSphere(float radius);
  explicit CollisionSphere(StreamBuffer* stream);
  bool Write(NativeStreamWriter& writer) const override;
  bool Read(StreamBuffer* stream) override;
  MeshGeometry* BuildGeometry() const override;
  AABB GetLocalBounds() const override;
  float GetRadius() const { return m_radius; }
  void SetRadius(float value) { m_radius = value; }

private:
  float m_radius;
};

// Width is the diameter; height the total length along Y, caps included.
class CollisionCapsule : public ConvexCollisionVolume {
public:
  CollisionCapsule(float width, float height);
  explicit CollisionCapsule(StreamBuffer* stream);
  bool Write(NativeStreamWriter& writer) const override;
  bool Read(StreamBuffer* stream) override;
  MeshGeometry* BuildGeometry() const override;
  AABB GetLocalBounds() const override;
  float GetWidth() const { return m_width; }
  float GetHeight() const { return m_height; }
  void SetWidth(float value) { m_width = value; }
  void SetHeight(float value) { m_height = value; }

private:
  float m_width, m_height;
};

// The runtime mesh made from a mesh volume (none until cooked) is released
// with the volume.
class ConvexCollisionMesh : public ConvexCollisionVolume {
public:
  ConvexCollisionMesh();
  explicit ConvexCollisionMesh(StreamBuffer* stream);
  ~ConvexCollisionMesh() override;
  bool Write(NativeStreamWriter& writer) const override;
  bool Read(StreamBuffer* stream) override;
  MeshGeometry* BuildGeometry() const override;
  AABB GetLocalBounds() const override { return m_mesh.GetBounds(); }
  bool IsMesh() const override { return true; }
  MeshCollisionData* GetMeshData() override { return &m_mesh; }
  using CollisionVolume::GetMeshData;
  void* GetPhysXMesh() const { return m_physxMesh; }
  void SetPhysXMesh(void* mesh) { m_physxMesh = mesh; }

private:
  MeshCollisionData m_mesh;
  void* m_physxMesh;
};

class ConcaveCollisionMesh : public ConcaveCollisionVolume {
public:
  ConcaveCollisionMesh();
  explicit ConcaveCollisionMesh(StreamBuffer* stream);
  ~ConcaveCollisionMesh() override;
  bool Write(NativeStreamWriter& writer) const override;
  bool Read(StreamBuffer* stream) override;
  MeshGeometry* BuildGeometry() const override;
  AABB GetLocalBounds() const override { return m_mesh.GetBounds(); }
  bool IsMesh() const override { return true; }
  MeshCollisionData* GetMeshData() override { return &m_mesh; }
  using CollisionVolume::GetMeshData;
  void* GetPhysXMesh() const { return m_physxMesh; }
  void SetPhysXMesh(void* mesh) { m_physxMesh = mesh; }

private:
  MeshCollisionData m_mesh;
  void* m_physxMesh;
};

// The runtime mesh of a mesh volume (convex or concave), else null; and its
// setter (ignored for primitives).
void* GetVolumePhysXMesh(const CollisionVolume& volume);
void SetVolumePhysXMesh(CollisionVolume& volume, void* mesh);

// The volume of the stream's shape type (owned by the caller); null for
// other types and for a stream that ends early or holds a refused mesh.
CollisionVolume* ReadCollisionVolume(StreamBuffer* stream);

// The engine's colour table: entry (index 0..7, shade 0..7) as r, g, b and
// the given alpha.
void GetPaletteColour(int index, int shade, float alpha, float out[4]);
