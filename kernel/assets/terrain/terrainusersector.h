#pragma once
// One square of quadsPerUserSector x quadsPerUserSector quads of a
// terrain: the unit the editor stores and the first culling step. It owns
// R x R render sectors (R = ceil(N / 32)), row by row, and maps its own
// (N + 1) x (N + 1) vertex grid onto theirs.
#include <cstdint>

#include "kernel/assets/terrain/terrainrendersector.h"
#include "libs/toolbox/aabb.h"
#include "libs/toolbox/vec.h"

struct Frustum;
class PlaneList;
class RayCast;
class TerrainAsset;
struct TerrainOverlayPatch;

// The scene graph's opaque name for a user sector.
class TerrainSector {
public:
  virtual ~TerrainSector() {}
};

// One visible render sector of a frame.
struct TerrainVisibleEntry {
  int32_t userSector;
  int32_t renderSector;
  float distance;
};

// What camera culling found visible this frame.
class TerrainRenderOutput {
public:
  TerrainRenderOutput()
      : entries(kTerrainMemoryCategory, ALLOCATOR_DEFAULT), patches(kTerrainMemoryCategory, ALLOCATOR_DEFAULT) {}
  void Clear() {
    entries.Clear();
    patches.Clear();
  }
  vec<TerrainVisibleEntry> entries;
  vec<TerrainOverlayPatch*> patches;
};

// Render sectors per side for N quads per user sector.
int TerrainRenderSectorsPerSide(int quadsPerUserSector);

class TerrainUserSector : public TerrainSector {
public:
  TerrainUserSector(int index, TerrainAsset* terrain);
  ~TerrainUserSector() override;
  TerrainUserSector(const TerrainUserSector&) = delete;
  TerrainUserSector& operator=(const TerrainUserSector&) = delete;

  bool Read(StreamBuffer& stream);
  bool Write(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) const;
  int32_t GetMemorySize(int which) const;

  // --- Stream data: one handle per render sector, in index order.
  bool CreateStreamDataHandles(vec<TerrainRenderSectorHandle*>& out);
  bool ReadStreamData(StreamBuffer& stream, vec<TerrainRenderSectorHandle*>& handles);
  void FinishStreamData(vec<TerrainRenderSectorHandle*>& handles);
  void ReleaseStreamData();
  bool WriteStreamData(NativeStreamWriter& writer) const;

  // The render sector and its local vertex of a vertex of the sector's
  // grid; each render sector is addressed with its own quad counts, so a
  // grid of unequal render sectors (N not a multiple of R) maps right.
  bool RenderSectorOf(int vertex, int* renderSector, int* localVertex) const;
  bool ReadVertex(int vertex, bool lock, TerrainVertex* out) const;
  bool ReadVertexStaged(int vertex, const vec<TerrainRenderSectorHandle*>& handles, TerrainVertex* out) const;
  void RaiseGrassContact(int vertex);
  void LowerGrassContact(int vertex);

  // --- Culling. Appends visible entries for this sector.
  void CullByPlanes(const PlaneList& planes, vec<TerrainVisibleEntry>* out, AABB* accumulated) const;
  void CullByCamera(const Frustum& frustum, vec<TerrainVisibleEntry>& out) const;
  // Tests the ray against the triangles of its render sectors; true when
  // a hit was recorded.
  bool CastRay(RayCast& query, vec<Vector>& scratch);

  int GetIndex() const { return m_index; }
  int GetRenderSectorsPerSide() const { return m_renderSectorsPerSide; }
  int GetRenderSectorCount() const { return m_renderSectors.Count(); }
  TerrainRenderSector* GetRenderSector(int index) const {
    return index >= 0 && index < m_renderSectors.Count() ? m_renderSectors[index] : nullptr;
  }
  bool HoldsData() const { return m_holdsData; }
  const AABB& GetBounds() const { return m_bounds; }
  const Vector& GetPosition() const { return m_position; }
  TerrainAsset* GetTerrain() const { return m_terrain; }

private:
  friend class TerrainBuilder;

  Vector m_position;
  int32_t m_renderSectorsPerSide;
  int32_t m_index;
  bool m_holdsData;
  vec<TerrainRenderSector*> m_renderSectors;
  AABB m_bounds;
  AABB m_secondBox;
  TerrainAsset* m_terrain;
};
