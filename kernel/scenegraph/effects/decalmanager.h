#pragma once
// Decals (bullet holes, scorch marks, splats) that scripts place on
// surfaces, kept as quads in one dynamic vertex buffer used as a ring of
// R = bufferSize + perFrameFillSize quads: the next quad overwrites the
// oldest once the ring is full. A decal may follow a node: its quad moves
// with the node every frame, collapses while the node is hidden or
// disabled, and is dropped when the node dies (the quad stays collapsed
// until the ring overwrites it).
//
// Requests queue until an update writes them into the ring, in the order
// they came. An update takes at most perFrameFillSize of them (the count of
// requests taken starts again with every update); the rest wait for the
// next. A request is refused while as many wait as the ring holds.
#include <cstdint>

#include "kernel/assets/assetref.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/aabb.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/vec.h"

class Gfx;
class IndexBuffer;
class PivotNode;
class VertexBuffer;

// One vertex of the ring (vertex format 2, 17 floats).
struct DecalVertex {
  float position[3];
  float normal[3];
  uint32_t colour;  // ARGB: white, alpha = opacity x 255
  float uv0[2];
  float uv1[2];  // equal to uv0
  float tangent[3];
  float binormal[3];
};
static_assert(sizeof(DecalVertex) == 68, "a decal vertex is 17 32-bit values");

struct DecalRequest {
  Matrix44 placement;
  float opacity;
  EntityRef node;  // null for a world decal
};

struct AttachedDecal {
  Vector corners[4];  // in the followed node's local space
  int32_t vertices[4];
  EntityRef node;
};

class DecalManager : public Node {
public:
  static EntityType* s_type;
  static constexpr int kVertexFormat = 2;
  // 16-bit indices reach 65536 vertices: at most 16384 quads.
  static constexpr int kMaxRingQuads = 16384;
  // Pulls decals towards the eye so they win against the surface under them.
  static constexpr float kDepthBias = -0.00002f;

  explicit DecalManager(EntityType* type);
  // Leaves the registry, releases both buffers and the texture.
  ~DecalManager() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(DecalManager)); }
  // Writes up to perFrameFillSize queued requests into the ring, moves the
  // attached decals with their nodes and recomputes the bounds.
  void Update() override;
  bool WantsUpdate() const override { return true; }
  // The refresh: new buffers for the ring (every decal goes).
  void UpdateWorldBounds() override;

  // The texture asset of that name ("" or null: none).
  void SetTexture(const char* name);
  const char* GetTexture() const;
  Texture* GetTextureAsset() const { return m_texture.Get(); }
  // Stores (within 0 .. kMaxRingQuads - perFrameFillSize), then refreshes.
  void SetBufferSize(int size);
  int GetBufferSize() const { return m_bufferSize; }
  // Stores the low byte (lowering bufferSize when the ring would exceed
  // kMaxRingQuads), then refreshes.
  void SetBufferFillSize(int size);
  int GetBufferFillSize() const { return m_perFrameFillSize; }

  // Queues a decal at position on a surface of that normal, turned by angle
  // (radians) about it, scaled by (scaleX, scaleZ) over its 2 x 2 quad
  // (both 0: unscaled), following node when it is a pivot node. False when
  // refused (the ring's worth of requests waits already).
  bool SetDecal(const Vector& position, const Vector& normal, float angle, float scaleX, float scaleZ,
                float opacity, Entity* node);
  // The row-vector placement of a decal: scale, rotation about Y, the
  // shortest rotation of (0, 1, 0) onto normal, translation.
  static Matrix44 PlacementMatrix(const Vector& position, const Vector& normal, float angle, float scaleX,
                                  float scaleZ);
  void AddDecal(const Matrix44& placement, float opacity, PivotNode* node);

  int GetRingQuads() const { return m_bufferSize + m_perFrameFillSize; }
  int GetNextSlot() const { return m_nextSlot; }
  int GetUsedQuads() const { return m_usedQuads; }
  int GetRequestsTaken() const { return m_requestsTaken; }
  const vec<DecalRequest>& GetPendingRequests() const { return m_pending; }
  const vec<AttachedDecal>& GetAttachedDecals() const { return m_attached; }
  const AABB& GetBounds() const { return m_bounds; }
  VertexBuffer* GetVertexBuffer() const { return m_vertices; }
  IndexBuffer* GetIndexBuffer() const { return m_indices; }

  // One draw of the ring with the texture (nothing without texture or
  // buffers): source-alpha blending, depth test without write, kDepthBias.
  // The fixed-function state is the caller's to keep.
  void Draw(Gfx& gfx);

  static const vec<DecalManager*>& GetRegistry();

private:
  void ReleaseBuffers();
  void ProcessRequests(DecalVertex* vertices);
  void WriteQuad(DecalVertex* vertices, const DecalRequest& request);
  void DropAttachedAt(int slot);
  void MoveAttachedDecals(DecalVertex* vertices);
  void ComputeBounds(const DecalVertex* vertices);

  AssetRef<Texture> m_texture;
  int32_t m_bufferSize;
  uint8_t m_perFrameFillSize;
  uint8_t m_requestsTaken;
  int32_t m_nextSlot;
  VertexBuffer* m_vertices;
  IndexBuffer* m_indices;
  vec<AttachedDecal> m_attached;
  vec<DecalRequest> m_pending;
  AABB m_bounds;
  int32_t m_usedQuads;
};

DecalManager* CastToDecalManager(Entity* entity);

EntityType* RegisterDecalManagerType();
void UnregisterDecalManagerType();

// The auxiliary 3D pass's view of the managers: every enabled, visible
// manager with a texture draws once, in registry order.
class DecalSource;
DecalSource* GetDecalManagerSource();
