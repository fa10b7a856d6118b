#pragma once
// A placeholder box for laying out a level: textured with a sheet of a
// chosen texture (coordinates stretched over each face or laid out in
// metres) and collidable through its embedded actor's box shape, with the
// physics material of the book "/pivotbooks/mockupbox.pb".
//
// Every box draws one mesh of a program-wide pool: 24 vertices (four per
// face) sharing one index buffer of 36 indices. A box takes a slot at its
// first refresh and gives it back when it goes; the slot keeps its mesh
// buffer for the next box. The pool goes at engine shutdown
// (DestroyMeshPool), the shared index buffer with it.
#include <cstdint>

#include "kernel/assets/assetref.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/collision/physx/physx_shapesources.h"
#include "kernel/scenegraph/embeddedactornode.h"
#include "libs/toolbox/vector.h"

class IndexBuffer;
class MeshBuffer;
class TextureSheet;

// One vertex of a box's mesh as the table gives it.
struct MockupBoxVertex {
  Vector position;
  Vector normal;
  float u, v;
};

class MockupBox : public EmbeddedActorNode, public Physics::BoxShapeSource {
public:
  static EntityType* s_type;
  static const char* const kPivotBookName;  // "/pivotbooks/mockupbox.pb"
  static constexpr int kVertexCount = 24;
  static constexpr int kIndexCount = 36;
  static constexpr float kMinTextureMultiplier = 0.01f;

  explicit MockupBox(EntityType* type);
  // Frees the mesh slot (its mesh buffer stays in the pool) and the texture.
  ~MockupBox() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(MockupBox)); }

  // --- CollisionNode.
  // The refresh: pivot sheet, mesh slot, box shape, bounds, mesh, render
  // instances, then the collision node's own.
  void UpdateWorldBounds() override;
  // The book is fixed.
  void SetPivotBook(PivotBook*) override {}

  // --- Physics::BoxShapeSource: width, height, depth.
  Vector GetBoxSize() const override { return Vector(m_width, m_height, m_depth); }

  // Without a mesh slot, a texture or a sheet the box has no render
  // instance (it still collides).
  virtual void RebuildRenderInstances();

  // --- Properties. Size setters store the absolute value, mark the mesh
  // dirty when the given value differs from the stored one and refresh.
  float GetWidth() const { return m_width; }
  float GetHeight() const { return m_height; }
  float GetDepth() const { return m_depth; }
  void SetWidth(float value) { SetSize(m_width, value); }
  void SetHeight(float value) { SetSize(m_height, value); }
  void SetDepth(float value) { SetSize(m_depth, value); }
  // The texture's name, "" without one.
  const char* GetTexture() const;
  // Loads the texture of that name (none for an empty name), selects its
  // first sheet and refreshes.
  void SetTexture(const char* name);
  Texture* GetTextureAsset() const { return m_texture.Get(); }
  uint64_t GetTextureSheetProp() const { return m_textureSheetId; }
  // An id the texture lacks selects the texture's first sheet.
  void SetTextureSheetProp(uint64_t id);
  float GetOpacity() const { return m_opacity; }
  void SetOpacity(float opacity);
  bool GetMetricTextureMode() const { return m_metricTextureMode; }
  void SetMetricTextureMode(bool on);
  float GetMetricTextureMultiplier() const { return m_metricTextureMultiplier; }
  // Values not above 0.01 store 0.01.
  void SetMetricTextureMultiplier(float metres);

  // The selected sheet; none without a texture or with id 0. An id the
  // texture lacks falls back to (and selects) the first sheet.
  TextureSheet* GetTextureSheet();
  // The "SetTextureSheet" message: anything but a texture sheet gives the
  // warning "MockupBoxSetTextureSheet" and changes nothing.
  void SetTextureSheetFromEntity(Entity* sheet);

  int GetMeshSlot() const { return m_meshSlot; }
  bool IsGeometryDirty() const { return m_geometryDirty; }
  // The slot's mesh; null without a slot.
  MeshBuffer* GetMesh() const;

  // --- The shared mesh pool.
  // The free list's head when there is one, else a new unit mesh appended.
  static int AllocateMeshSlot();
  static void FreeMeshSlot(int slot);
  // Deletes every pool mesh and the shared index buffer; the pool starts
  // over empty.
  static void DestroyMeshPool();
  static int GetMeshPoolSize();
  static int GetFreeMeshSlotHead();
  static MeshBuffer* GetPoolMesh(int slot);
  // Made by the first box; null while there is no graphics device.
  static IndexBuffer* GetSharedIndexBuffer();

  // The 24 vertices of a box of those half extents: stretched coordinates,
  // or metric ones (position components times 1 / multiplier).
  static void ComputeVertices(const Vector& halfExtents, bool metric, float multiplier,
                              MockupBoxVertex out[kVertexCount]);
  // Two triangles per face k, base b = 4k: (b+2, b+1, b), (b+3, b+2, b).
  static uint16_t GetIndex(int i);

private:
  void SetSize(float& stored, float value);
  // Writes the table's vertices of the current size into the slot's mesh.
  void FillMesh();
  void TakeFirstPivotSheet();
  void UpdateBoxShape();

  float m_width, m_height, m_depth;
  AssetRef<Texture> m_texture;
  uint64_t m_textureSheetId;
  float m_opacity;
  int32_t m_meshSlot;
  bool m_metricTextureMode;
  float m_metricTextureMultiplier;
  bool m_geometryDirty;
};

MockupBox* CastToMockupBox(Entity* entity);

EntityType* RegisterMockupBoxType();
void UnregisterMockupBoxType();
