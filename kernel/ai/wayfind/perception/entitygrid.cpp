// The entity-info manager's grid: one flat array of MaxEntity records
// sorted by cell (x, then z), rebuilt by a query at most every
// gridUpdatePeriod seconds, or at once after an entity left the world. A
// query visits the cells its radius overlaps, finds each cell's run of
// records by binary search and tests the entities' current positions.
#include <algorithm>

#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/perception/entityinfomanager.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

int32_t CEntityInfoManager::GetGridCell(float c) const {
  const float cell = c / m_gridPitch;
  // Far outside the int range the cell saturates (one below the largest, so
  // that the end cell of a query still fits).
  if (!(cell > -2147483520.0f)) return -2147483647 - 1;
  if (!(cell < 2147483520.0f)) return 2147483646;
  const int32_t truncated = static_cast<int32_t>(cell);
  return c < 0.0f ? truncated - 1 : truncated;
}

int CEntityInfoManager::CompareGridRecords(const CGridRecord& a, const CGridRecord& b) {
  if (a.cellX != b.cellX) return a.cellX < b.cellX ? -1 : 1;
  if (a.cellZ != b.cellZ) return a.cellZ < b.cellZ ? -1 : 1;
  return 0;
}

void CEntityInfoManager::RebuildGrid(float now) {
  m_nextGridRebuild = now + m_gridUpdatePeriod;
  for (uint32_t i = 0; i < m_gridRecordCount; ++i) m_gridRecords[i] = CGridRecord{nullptr, -1, -1};
  const CVarList<CEntity*>* entities = m_world ? m_world->GetEntityList() : nullptr;
  if (!entities) return;
  for (CVarList<CEntity*>::CIterator it = entities->Begin(); !it.IsEnd(); ++it) {
    const int32_t index = entities->IndexOf(it);
    if (index < 0 || static_cast<uint32_t>(index) >= m_gridRecordCount) continue;
    const CVector& position = (*it)->GetPosition();
    m_gridRecords[index] = CGridRecord{*it, GetGridCell(position.x), GetGridCell(position.z)};
  }
  std::sort(m_gridRecords, m_gridRecords + m_gridRecordCount,
            [](const CGridRecord& a, const CGridRecord& b) { return CompareGridRecords(a, b) < 0; });
}

CEntity* CEntityInfoManager::BeginEntityQuery(const CVector& centre, float radius) {
  const CTimeManager* timeManager = m_world ? m_world->GetTimeManager() : nullptr;
  const float now = timeManager ? timeManager->GetCurrentDate() : 0.0f;
  if (now >= m_nextGridRebuild) RebuildGrid(now);
  m_queryMinX = GetGridCell(centre.x - radius);
  m_queryEndX = GetGridCell(centre.x + radius) + 1;
  m_queryMinZ = GetGridCell(centre.z - radius);
  m_queryEndZ = GetGridCell(centre.z + radius) + 1;
  m_queryX = m_queryMinX;
  m_queryZ = m_queryMinZ;
  m_searchLow = -1;
  m_queryCentre = centre;
  m_querySquaredRadius = radius * radius;
  return NextEntityInQuery();
}

int CEntityInfoManager::CompareRecordWithQueryCell(const CGridRecord& record) const {
  if (record.cellX != m_queryX) return record.cellX < m_queryX ? -1 : 1;
  if (record.cellZ != m_queryZ) return record.cellZ < m_queryZ ? -1 : 1;
  return 0;
}

bool CEntityInfoManager::RecordCarriesCell(const CGridRecord& record) const {
  return CompareRecordWithQueryCell(record) == 0;
}

CEntity* CEntityInfoManager::TakeQueryHit(const CGridRecord& record) const {
  if (!record.entity) return nullptr;
  return PointSquaredDistance(record.entity->GetPosition(), m_queryCentre) < m_querySquaredRadius ? record.entity
                                                                                                 : nullptr;
}

// Cells that no record carries give nothing: from such a cell the query
// goes straight to the next cell of its range that holds a record, so a wide
// range (a huge radius, a pitch of 0) costs no more than its records; done
// (kGridQueryDone) when no record is left in the range.
CEntityInfoManager::EGridSkip CEntityInfoManager::SkipToOccupiedCell(int32_t low, int32_t last) {
  // The search leaves low before the cell (or at 0) and low + 1 at or after
  // it (or at the last record).
  int32_t first = low;
  while (first <= last && CompareRecordWithQueryCell(m_gridRecords[first]) < 0) ++first;
  if (first > last) {
    m_queryX = m_queryEndX;
    return kGridQueryDone;
  }
  const CGridRecord& found = m_gridRecords[first];
  if (RecordCarriesCell(found)) return kGridCellOccupied;
  if (found.cellX == m_queryX && found.cellZ < m_queryEndZ) {
    m_queryZ = found.cellZ;
  } else {
    // Columns before found's hold no record at or after this cell.
    m_queryX = found.cellX == m_queryX ? m_queryX + 1 : found.cellX;
    m_queryZ = m_queryMinZ;
    if (m_queryX >= m_queryEndX) return kGridQueryDone;
  }
  return kGridCellMoved;
}

CEntity* CEntityInfoManager::NextEntityInQuery() {
  // A world of MaxEntity 0 has no records to search.
  if (m_gridRecordCount == 0) return nullptr;
  const int32_t last = static_cast<int32_t>(m_gridRecordCount) - 1;
  while (m_queryX < m_queryEndX) {
    if (m_searchLow == -1) {
      int32_t low = 0;
      int32_t high = last;
      while (high - low > 1) {
        const int32_t middle = low + (high - low) / 2;
        if (CompareRecordWithQueryCell(m_gridRecords[middle]) < 0) low = middle;
        else high = middle;
      }
      const int32_t start = CompareRecordWithQueryCell(m_gridRecords[low]) <= 0 ? low : high;
      const EGridSkip skip = SkipToOccupiedCell(low, last);
      if (skip == kGridQueryDone) return nullptr;
      if (skip == kGridCellMoved) continue;
      m_searchLow = start;
      m_searchHigh = start + 1;
      m_queryRecord = start;
      m_scanDown = true;
    }
    if (m_scanDown) {
      while (m_queryRecord >= 0 && RecordCarriesCell(m_gridRecords[m_queryRecord])) {
        CEntity* hit = TakeQueryHit(m_gridRecords[m_queryRecord--]);
        if (hit) return hit;
      }
      m_scanDown = false;
      m_queryRecord = m_searchHigh;
    }
    while (m_queryRecord <= last && RecordCarriesCell(m_gridRecords[m_queryRecord])) {
      CEntity* hit = TakeQueryHit(m_gridRecords[m_queryRecord++]);
      if (hit) return hit;
    }
    m_searchLow = -1;
    if (++m_queryZ >= m_queryEndZ) {
      m_queryZ = m_queryMinZ;
      ++m_queryX;
    }
  }
  return nullptr;
}

}  // namespace Nav
