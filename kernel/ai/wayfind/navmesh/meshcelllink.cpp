/*
 * Records which mesh cells an obstacle occupies by name rather than by pointer, and turns such
 * names back into local maps on demand. A link must be bound to a mesh set before it accepts cells
 * or can be queried. The box query only reads that set and writes names to the caller's array;
 * linking them is a separate step through LinkCell.
 */
#include "kernel/ai/wayfind/navmesh/meshcelllink.h"

#include <algorithm>
#include <cmath>

#include "kernel/ai/wayfind/navmesh/multimeshes.h"

namespace Nav {

void CMeshCellLink::Bind(CMultipleMeshesWrapper* meshes) {
  // Cell names mean something only within their own mesh set; binding the same set again keeps
  // them.
  if (meshes != m_meshes) m_cellCount = 0;
  m_meshes = meshes;
  m_valid = meshes != nullptr;
}

bool CMeshCellLink::IsLinkedTo(const CMeshCell& cell) const {
  for (uint32_t i = 0; i < m_cellCount; ++i)
    if (SameMeshCell(m_cells[i], cell)) return true;
  return false;
}

bool CMeshCellLink::LinkCell(const CMeshCell& cell) {
  if (!m_valid) return false;
  // Tested before the capacity, so a full link still answers true for a cell it already holds.
  if (IsLinkedTo(cell)) return true;
  if (m_cellCount == kMaxCells) return false;
  m_cells[m_cellCount++] = cell;
  return true;
}

namespace {

// The cell indices [first, last] that the range [low, high] meets on an
// axis of count cells from origin; false when it misses the grid.
bool CellSpan(float low, float high, float origin, float cellSize, uint32_t count, int32_t& first, int32_t& last) {
  // The negated comparisons also turn away NaN. Indices are clamped as doubles before the casts,
  // so a huge box cannot overflow them: from -0.5 to 2.5 over two cells of size 1 at origin 0, a =
  // -1 and b = 2 become 0 and 1. A high end lying exactly on a border includes the next cell.
  if (!(cellSize > 0.0f) || count == 0 || !(low <= high)) return false;
  const double a = std::floor((static_cast<double>(low) - origin) / cellSize);
  const double b = std::floor((static_cast<double>(high) - origin) / cellSize);
  if (b < 0.0 || a >= static_cast<double>(count)) return false;
  first = static_cast<int32_t>(std::max(0.0, a));
  last = static_cast<int32_t>(std::min(static_cast<double>(count) - 1.0, b));
  return true;
}

}  // namespace

uint32_t QueryMeshCellsInBox(const CMeshCellLink& link, const CVector& minimum, const CVector& maximum,
                             CMeshCell* cells, uint32_t capacity) {
  const CMultipleMeshesWrapper* meshes = link.IsValid() ? link.GetMeshes() : nullptr;
  CVarList<CMultipleMeshesWrapper::CMeshInfo>* list = meshes ? meshes->GetMeshList() : nullptr;
  // Only y is checked here; CellSpan refuses an empty x or z range for each mesh.
  if (!list || !cells || !(minimum.y <= maximum.y)) return 0;
  uint32_t found = 0;
  // Each loop stops once the array is full, so a result equal to capacity may be incomplete.
  for (auto it = list->Begin(); !it.IsEnd() && found < capacity; ++it) {
    const CAiMesh* mesh = (*it).mesh;
    int32_t x0 = 0, x1 = -1, z0 = 0, z1 = -1;
    if (!mesh || !CellSpan(minimum.x, maximum.x, mesh->GetMinX(), mesh->GetCellSize(), mesh->GetCellCountX(), x0, x1) ||
        !CellSpan(minimum.z, maximum.z, mesh->GetMinZ(), mesh->GetCellSize(), mesh->GetCellCountZ(), z0, z1))
      continue;
    for (int32_t x = x0; x <= x1 && found < capacity; ++x)
      for (int32_t z = z0; z <= z1 && found < capacity; ++z) {
        const uint32_t n = mesh->GetCellLocalMapCount(static_cast<uint32_t>(x), static_cast<uint32_t>(z));
        for (uint32_t i = 0; i < n && found < capacity; ++i) {
          const CAiMesh::CLocalMap* map = mesh->GetCellLocalMap(x, z, i);
          if (!map || map->maxAltitude < minimum.y || map->minAltitude > maximum.y) continue;
          cells[found++] = CMeshCell{mesh->GetMeshId(), (*it).loadStamp, x, z, static_cast<int32_t>(i)};
        }
      }
  }
  return found;
}

CAiMesh::CLocalMap* ResolveMeshCell(const CMultipleMeshesWrapper* meshes, const CMeshCell& cell) {
  CVarList<CMultipleMeshesWrapper::CMeshInfo>* list = meshes ? meshes->GetMeshList() : nullptr;
  for (auto it = list ? list->Begin() : CVarList<CMultipleMeshesWrapper::CMeshInfo>::CIterator(); !it.IsEnd(); ++it) {
    const CAiMesh* mesh = (*it).mesh;
    // The stamp must match as well, so a list entry with the same id but another load stamp does
    // not answer for the cell.
    if (mesh && mesh->GetMeshId() == cell.meshId && (*it).loadStamp == cell.loadStamp)
      return mesh->GetCellLocalMap(cell.cellX, cell.cellZ, cell.localMap);
  }
  return nullptr;
}

}  // namespace Nav
