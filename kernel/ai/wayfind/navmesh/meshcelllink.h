#pragma once
// Nav::CMeshCellLink: the cells of the navigation meshes an obstacle stands
// in. A path object that moves keeps one: it is valid while bound to the
// mesh set of a database, and holds at most 64 cells, each a local map of
// one mesh named by the mesh's id and load stamp and the local map's cell
// and index, so that a mesh leaving the set leaves no dangling pointer in
// the link (such a cell no longer resolves).
#include <cstdint>

#include "kernel/ai/wayfind/navmesh/aimesh.h"

namespace Nav {

class CMultipleMeshesWrapper;

struct CMeshCell {
  int32_t meshId;
  int32_t loadStamp;
  int32_t cellX;
  int32_t cellZ;
  int32_t localMap;
};

inline bool SameMeshCell(const CMeshCell& a, const CMeshCell& b) {
  return a.meshId == b.meshId && a.loadStamp == b.loadStamp && a.cellX == b.cellX && a.cellZ == b.cellZ &&
         a.localMap == b.localMap;
}

class CMeshCellLink {
public:
  static constexpr uint32_t kMaxCells = 64;

  CMeshCellLink() : m_meshes(nullptr), m_valid(false), m_cellCount(0) {}

  // Binding to a mesh set makes the link valid; null unlinks every cell
  // and makes it invalid. A different set forgets the cells of the old one.
  void Bind(CMultipleMeshesWrapper* meshes);
  bool IsValid() const { return m_valid; }
  CMultipleMeshesWrapper* GetMeshes() const { return m_meshes; }

  void Unlink() { m_cellCount = 0; }
  // False when invalid or full; a cell already linked counts once (true).
  bool LinkCell(const CMeshCell& cell);
  bool IsLinkedTo(const CMeshCell& cell) const;
  uint32_t GetCellCount() const { return m_cellCount; }
  const CMeshCell* GetCell(uint32_t i) const { return i < m_cellCount ? &m_cells[i] : nullptr; }

private:
  CMultipleMeshesWrapper* m_meshes;
  bool m_valid;
  uint32_t m_cellCount;
  CMeshCell m_cells[kMaxCells];
};

// The local maps of the link's meshes whose cells the box meets in x and z
// and whose altitude range meets its y range, at most capacity of them, in
// mesh-list order, then x, z and index; 0 for an invalid link or an empty
// box.
uint32_t QueryMeshCellsInBox(const CMeshCellLink& link, const CVector& minimum, const CVector& maximum,
                             CMeshCell* cells, uint32_t capacity);
// The local map a cell names in the mesh set, or null when its mesh has left
// the set or the cell does not exist.
CAiMesh::CLocalMap* ResolveMeshCell(const CMultipleMeshesWrapper* meshes, const CMeshCell& cell);

}  // namespace Nav
