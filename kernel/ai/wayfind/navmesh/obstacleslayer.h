#pragma once
// Nav::CObstaclesLayer ("CObstaclesLayer"): the mesh layer that makes
// moving or temporary obstacles visible to the mesh queries. An obstacle is
// an outline (a polyline). The layer projects every obstacle onto the local
// maps of every known mesh its outline touches and answers the queries from
// those projections: a move touching a projected outline is blocked or cut,
// a point inside one does not belong to that local map.
//
// Storage is fixed at configuration: one projection table of MaxProjections
// entries in which every mesh owns a contiguous range, its entries sorted by
// local map so that a query finds a local map's projections by binary
// search. Free entries are kept as runs in index order. A new range starts
// in the middle of the largest free run; a range grows into a neighbouring
// free entry first, else half of the nearer-rich side's nearest free run is
// moved next to it by shifting the ranges between.
//
// Meshes arrive and leave through mesh accessors, obstacles through
// obstacles accessors. At most MaxProjectionsPerFrame (obstacle, mesh)
// projections are made per update, round-robin over the obstacles; a new
// mesh receives every obstacle over one full cycle. The projection cursor
// is one per layer: queries run one at a time.
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/navmesh/aimeshlayer.h"

namespace Nav {

class CAiMeshAccessor;
class CObstaclesAccessor;

class CObstaclesLayer : public CAiMeshLayer {
public:
  // A run of free table entries, both ends included.
  struct CUInt32Pair {
    uint32_t first;
    uint32_t last;
  };
  struct CProjectionPair {
    CAiMesh* mesh;
    CAiMesh::CLocalMap* localMap;
  };
  // Kept by the obstacles accessors: the outline, the projections made of
  // it (pairs, filled by the layer within the accessor's capacity) and the
  // changed flag (1: project again). The arrays stay the accessor's and
  // must live while the record is listed.
  struct CObstacleRecord {
    CVector* points;
    uint32_t pointCount;
    CProjectionPair* pairs;
    uint32_t pairCount;
    uint32_t pairCapacity;
    uint8_t* changed;
  };
  typedef CVarList<CObstacleRecord>::CCell CObstacleCell;
  struct CMeshRecord {
    CAiMesh* mesh;
    // The mesh's range in the table; both -1 while it has none.
    int32_t first;
    int32_t last;
    // Set while the mesh is pending: the record after which it has seen
    // every obstacle.
    CObstacleCell* startRecord;
  };
  struct CProjection {
    CAiMesh* mesh;
    CAiMesh::CLocalMap* localMap;
    CObstacleRecord* record;
  };

  static const int32_t kDefaultProjectionsPerFrame = 500;

  explicit CObstaclesLayer(const char* name);
  // Deletes the accessors, then every list and the table.
  ~CObstaclesLayer() override;
  static CAiMeshLayer* Create(const char* name);

  bool Init(CData* node) override;
  bool ReadParam(CData* child) override;
  const CAiMeshLayerClass* GetClass() const override;
  void Update() override;
  bool AllowSegment(CAiMesh* mesh, CAiMesh::CLocalMap* localMap, const CVector& a, const CVector& b,
                    float radius) override;
  bool ClampSegment(CAiMesh* mesh, CAiMesh::CLocalMap* localMap, const CVector& a, const CVector& end, float radius,
                    CVector& out) override;
  bool AcceptLocalMap(CAiMesh* mesh, CAiMesh::CLocalMap* localMap, const CVector& point) override;

  // False without mesh records, when they are full or when the mesh is
  // recorded already.
  virtual bool AddMesh(CAiMesh* mesh);
  // False when the mesh is not recorded; its range goes back to the free
  // runs and its projections leave their obstacles' pairs.
  virtual bool RemoveMesh(CAiMesh* mesh);
  // Forgets every projection; every obstacle is marked changed.
  virtual void ResetProjections();
  // Through the host's debug line callback, when it has one.
  virtual void DrawObstacles(int red, int green, int blue);
  virtual void DrawProjections(CAiMesh* mesh, int red, int green, int blue);
  virtual void ProjectObstacleOnMesh(CObstacleRecord* record, CMeshRecord* meshRecord);

  // ---- for the obstacles accessors
  // A new record (changed flag, arrays and capacity from the accessor), or
  // null when the records are full.
  CObstacleCell* AddObstacleRecord(const CObstacleRecord& record);
  // Takes the record's projections out and unlists it; the round-robin
  // position and pending meshes waiting for it move to its neighbours.
  bool RemoveObstacleRecord(CObstacleCell* cell);

  // ---- reading
  CVarList<CObstacleRecord>* GetObstacleRecords() const { return m_obstacles; }
  CVarList<CMeshRecord>* GetMeshRecords() const { return m_meshes; }
  CVarList<CUInt32Pair>* GetFreeRanges() const { return m_freeRanges; }
  CVarList<CMeshRecord*>* GetPendingMeshes() const { return m_pending; }
  CVarList<CAiMeshAccessor*>* GetMeshAccessors() const { return m_meshAccessors; }
  CVarList<CObstaclesAccessor*>* GetObstaclesAccessors() const { return m_obstaclesAccessors; }
  const CProjection* GetProjection(int32_t i) const {
    return m_table && i >= 0 && i < m_maxProjections ? &m_table[i] : nullptr;
  }
  int32_t GetMaxProjections() const { return m_maxProjections; }
  int32_t GetMaxProjectionsPerFrame() const { return m_maxProjectionsPerFrame; }
  CObstacleCell* GetRoundRobinPosition() const { return m_roundRobin; }
  CMeshRecord* FindMeshRecord(const CAiMesh* mesh) const;

private:
  CObstaclesLayer(const CObstaclesLayer&) = delete;
  CObstaclesLayer& operator=(const CObstaclesLayer&) = delete;

  typedef CVarList<CUInt32Pair>::CCell CFreeRun;

  bool ReadSizeKey(const char* key, const char* value, bool* handled);
  bool ReadAccessorKey(CData* child, bool meshAccessor);
  int32_t FirstProjection(CAiMesh::CLocalMap* localMap, CMeshRecord* meshRecord);
  int32_t NextProjection();
  void AddProjection(CObstacleRecord* record, CMeshRecord* meshRecord, CAiMesh::CLocalMap* localMap);
  void RemoveProjections(CObstacleRecord* record);
  int32_t AllocateRange(CMeshRecord* meshRecord);
  int32_t GrowRange(CMeshRecord* meshRecord);
  bool BorrowRun(CMeshRecord* meshRecord, bool upwards);
  void FreeSlot(uint32_t index, bool merge);
  void FreeRange(uint32_t first, uint32_t last);
  bool InsertRunInOrder(uint32_t first, uint32_t last);
  void DrawOutline(const CObstacleRecord& record, int red, int green, int blue) const;

  CVarList<CAiMeshAccessor*>* m_meshAccessors;
  CVarList<CObstaclesAccessor*>* m_obstaclesAccessors;
  CVarList<CMeshRecord>* m_meshes;
  CVarList<CObstacleRecord>* m_obstacles;
  CVarList<CUInt32Pair>* m_freeRanges;
  CProjection* m_table;
  int32_t m_maxProjections;
  int32_t m_maxProjectionsPerFrame;
  CObstacleCell* m_roundRobin;
  CVarList<CMeshRecord*>* m_pending;
  // The projection cursor.
  CAiMesh::CLocalMap* m_cursorLocalMap;
  CMeshRecord* m_cursorMesh;
  int32_t m_cursorIndex;
  int32_t m_cursorFound;
  int32_t m_cursorDirection;
};

}  // namespace Nav
