#pragma once
// Nav::CAiMesh: the navigation mesh of one AI database. The walkable area
// is cut into a grid of square cells; each cell holds a few walkable areas,
// the local maps, each described by its outline (outline walls, outline
// links to neighbouring local maps, mesh links into other meshes), the
// crossing lines inside it (inner links), the walls inside it and its
// one-way walls. Everything is in the horizontal x-z plane; y is altitude.
//
// Two file forms fill a mesh:
// - "Wayfind Mesh" (versions 1 to 5), read through the world's data reader;
// - "Wayfind InPlace Mesh" (version 2), a memory picture of a loaded mesh
//   whose positions are byte offsets from the image's first byte (-1 for
//   none). Its pointer slots are 32 bits wide, so the mesh builds its own
//   tables (local maps, counts, link targets, polyline tables) over the image and
//   points its plain data (segments, points, counts, link records) into
//   it; the image is never written.
//
// Every segment list is oriented: the crossing tests count a crossing in
// one direction only, so the data's orientation decides which way a wall or
// link stops a move.
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CAiMeshLayer;
class CData;
class CDataReader;

// Answers whether the mesh a mesh link leads to is loaded.
class CAiMeshStatusInspector : public CObject {
public:
  virtual bool IsMeshPresent(int32_t meshId) = 0;
};

// Seven 32-bit words, the layout both file forms store.
struct CMeshLink {
  int32_t targetMeshId;
  // -1 marks a link that traces never take.
  int32_t targetCellX;
  int32_t targetCellZ;
  int32_t targetLocalMap;
  // A trace continues into the target mesh only when dirX * dx + dirZ * dz
  // (its unit direction) exceeds the threshold.
  float dirX;
  float threshold;
  float dirZ;
};
static_assert(sizeof(CMeshLink) == 28, "a mesh link record is seven words");

// Polylines: a count, the point count of each and the points of each.
struct CPolylineSet {
  uint32_t count;
  const uint32_t* pointCounts;
  CVector** points;
};

class CAiMesh : public CObject {
public:
  static constexpr uint32_t kNoGrid = 0xFFFFFFFFu;
  static constexpr int kStreamMagicLength = 12;
  static constexpr int kImageMagicLength = 20;
  static constexpr uint32_t kImageHeaderBytes = 68;
  static constexpr uint32_t kImageRecordWords = 25;

  // Query flags.
  enum { kSkipOutlineWalls = 1, kSkipInnerWalls = 2, kSkipOneWayWalls = 4, kSkipLayers = 8 };

  class CLocalMap : public CObject {
  public:
    CLocalMap();
    ~CLocalMap() override;

    // Whether p lies inside the outline (even-odd over the outline edges),
    // or on an outline edge whose altitude at p is less than tolerance
    // away from p.y.
    bool Contains(const CVector& p, float tolerance, bool ignoreMeshLinks) const;

    int32_t cellX, cellZ, indexInCell;
    float maxAltitude, minAltitude;
    uint32_t innerLinkCount;
    const CVector* innerLinkSegments;  // two points per link
    CLocalMap** innerLinkTargets;
    uint32_t outlineLinkCount;
    const CVector* outlineLinkSegments;
    CLocalMap** outlineLinkTargets;
    uint32_t meshLinkCount;
    const CVector* meshLinkSegments;
    const CMeshLink* meshLinks;
    CPolylineSet innerWalls;
    CPolylineSet outlineWalls;
    CPolylineSet oneWayWalls;
    const CVector* oneWayNormals;  // one per one-way polyline
    // Stream-read lists belong to the local map; an in-place one owns only
    // its target and polyline tables.
    bool ownsData;

  private:
    CLocalMap(const CLocalMap&) = delete;
    CLocalMap& operator=(const CLocalMap&) = delete;
  };

  CAiMesh();
  ~CAiMesh() override;

  // Reads "Wayfind Mesh" through the world's data reader (opened and closed
  // here). The mesh is cleared first; a refused file leaves it cleared.
  bool ReadFromData(CData* node);
  // The same through the given reader, for a caller that has made current
  // an allocator whose blocks it takes back as a whole (a bump allocator
  // over a parse buffer): the mesh never frees them one by one, and Clear
  // only forgets them.
  bool ReadFromDataInBuffer(CDataReader* reader, CData* node);
  // Builds the mesh over an "Wayfind InPlace Mesh" image of size bytes,
  // which the caller keeps alive and unchanged until Clear. The layers
  // pointer is detached. A refused image leaves the mesh cleared.
  bool LoadInPlace(const void* image, uint32_t size);
  // Back to an empty mesh; mesh id and tolerance keep their values.
  void Clear();

  // ---- queries

  // The cells within the tolerance of p; false when p lies outside the
  // widened extent.
  bool GetCellRange(const CVector& p, int32_t& x0, int32_t& x1, int32_t& z0, int32_t& z1) const;
  CLocalMap* GetLocalMap(const CVector& p, bool ignoreMeshLinks, int flags);
  // The local map the segment a-b enters after leaving localMap (localMap
  // itself when it ends there, null when it leaves the mesh); exit receives
  // the crossing point when one was crossed.
  CLocalMap* FindNextLocalMap(const CVector& a, const CVector& b, CLocalMap* localMap, CVector& exit,
                              bool ignoreMeshLinks);
  bool IsSegmentBlocked(CVarList<CAiMeshLayer*>* layers, CLocalMap* localMap, const CVector& a, const CVector& b,
                        float radius, float surplus, int flags);
  bool ClampSegmentAtWalls(CVarList<CAiMeshLayer*>* layers, CLocalMap* localMap, const CVector& a,
                           const CVector& end, float radius, float surplus, CVector& out, int flags);
  bool IsBlockedByOneWayWalls(const CVector& a, const CVector& b, const CLocalMap* localMap, float surplus) const;
  bool ClampAtOneWayWalls(const CVector& a, const CVector& end, const CLocalMap* localMap, float surplus,
                          CVector& out) const;
  // The local map of b when the straight move from a (in start) gets there.
  CLocalMap* CanGo(CLocalMap* start, const CVector& a, const CVector& b, float radius, int flags);
  // Walks from a (in start) towards b; true when b is reached. Otherwise
  // point receives where the move stops (when it stops inside the mesh) and
  // localMap the local map there (null when the move left the mesh).
  bool TraceLine(CLocalMap* start, const CVector& a, const CVector& b, float radius, CLocalMap*& localMap,
                 CVector& point, int flags);
  // Appends (once) every local map the polygon touches; a full list takes
  // no more.
  void CollectLocalMapsInPolygon(const CVector* points, uint32_t n, CVarList<CLocalMap*>& list);

  // The local map (x, z, index), or null outside the grid or the cell.
  CLocalMap* GetCellLocalMap(int64_t x, int64_t z, int64_t index) const;
  uint32_t GetCellLocalMapCount(uint32_t x, uint32_t z) const {
    return x < m_cellCountX && z < m_cellCountZ && m_cellCounts ? m_cellCounts[x][z] : 0;
  }

  int32_t GetMeshId() const { return m_meshId; }
  void SetMeshId(int32_t id) { m_meshId = id; }
  float GetCellSize() const { return m_cellSize; }
  float GetTolerance() const { return m_tolerance; }
  void SetTolerance(float tolerance) { m_tolerance = tolerance; }
  float GetMinX() const { return m_minX; }
  float GetMaxX() const { return m_maxX; }
  float GetMinZ() const { return m_minZ; }
  float GetMaxZ() const { return m_maxZ; }
  uint32_t GetCellCountX() const { return m_cellCountX; }
  uint32_t GetCellCountZ() const { return m_cellCountZ; }
  int32_t GetExtraWord() const { return m_extraWord; }
  float GetMeshRadius() const { return m_meshRadius; }
  bool IsInPlace() const { return m_inPlace; }
  bool IsInBuffer() const { return m_inBuffer; }
  CVarList<CAiMeshLayer*>* GetLayers() const { return m_layers; }
  void SetLayers(CVarList<CAiMeshLayer*>* layers) { m_layers = layers; }
  const CMeshLink& GetLastMeshLink() const { return m_lastMeshLink; }
  CLocalMap* GetLastMeshLinkLocalMap() const { return m_lastMeshLinkLocalMap; }
  bool HasLeftThroughMeshLink() const { return m_leftThroughMeshLink; }
  CAiMeshStatusInspector* GetStatusInspector() const { return m_statusInspector; }
  void SetStatusInspector(CAiMeshStatusInspector* inspector) { m_statusInspector = inspector; }

private:
  CAiMesh(const CAiMesh&) = delete;
  CAiMesh& operator=(const CAiMesh&) = delete;

  friend class CAiMeshStreamLoader;
  friend class CAiMeshImageLoader;

  // The per-cell tables of the grid, zeroed: the rows and cells of the
  // local-map table, the rows and words of the count table (both forms keep
  // their own counts), sized by the X x Z cells; none for a grid without a
  // cell. False without memory.
  bool AllocateCells();
  bool ReadStream(CDataReader* reader, CData* node);
  // Frees a block the mesh took, unless its caller's buffer holds it.
  void ReleaseBlock(const void* block) const;
  float SurplusOf(float radius) const { return radius > m_meshRadius ? radius - m_meshRadius : 0.0f; }
  // The local map holding c, walking from a (in start) with mesh links
  // ignored; the last mesh link's local map when a link was left through.
  CLocalMap* LocalMapOfStop(CLocalMap* start, const CVector& a, const CVector& c);
  bool PolygonTouchesLocalMap(const CLocalMap& map, const CVector* points, uint32_t n) const;

  int32_t m_meshId;
  float m_cellSize;
  float m_tolerance;
  float m_minX, m_maxX, m_minZ, m_maxZ;
  uint32_t m_cellCountX, m_cellCountZ;
  CLocalMap*** m_cellLocalMaps;
  uint32_t** m_cellCounts;
  int32_t m_extraWord;
  float m_meshRadius;
  bool m_inPlace;
  // Every block lies in a buffer its reader's caller owns.
  bool m_inBuffer;
  CVarList<CAiMeshLayer*>* m_layers;
  CMeshLink m_lastMeshLink;
  CLocalMap* m_lastMeshLinkLocalMap;
  bool m_leftThroughMeshLink;
  CAiMeshStatusInspector* m_statusInspector;
};

}  // namespace Nav
