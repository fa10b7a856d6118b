#pragma once
// Nav::CEntityInfoManager: the world service of perception
// ("CEntityInfoManager"). It owns
// - the configuration: the filters, the profiles and each profile's entity
//   infos, read from its "Filters", "EntityInfos" and "Profiles" nodes;
// - the scheduling: a ring of dates that stamps every stored value in a few
//   bits, a sweep that expires old values, and a budgeted rotation that
//   gives the stored infos computation steps each frame within the budget
//   of the aperiodic task "CEntityInfoManager::Update";
// - a grid of every entity of its world, one flat array of records sorted
//   by cell, that answers radius queries (BeginEntityQuery, then
//   NextEntityInQuery until null). One query per manager at a time:
//   beginning one abandons the other, so never begin a query inside a
//   query loop.
//
// The date ring: dates[id] is the time-manager date at which id became
// current. A new id becomes current every timerAccuracy seconds, cycling
// through 0 .. dateCount - 2 (dateCount = 2^bitsPerDateId; dateCount - 1
// is neverId), so an id comes back after the ring span (dateCount - 1) x
// timerAccuracy; the sweep expires every value older than dateUpdatePeriod
// (kept below the span) before its id can be reused.
#include <cstdint>

#include "kernel/ai/wayfind/containers/array.h"
#include "kernel/ai/wayfind/entities/service.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CData;
class CEntity;
class CEntityInfo;
class CEntityInfoFilter;
class CEntityProfile;
class CWorld;

class CEntityInfoManager : public CWorldService {
public:
  // One entity of the grid; a free record is (null, -1, -1).
  struct CGridRecord {
    CEntity* entity;
    int32_t cellX;
    int32_t cellZ;
  };

  static const float kNeverDate;

  // Registers the entity-removed listener with the current world.
  CEntityInfoManager();
  // Unregisters it; deletes the profiles (with their infos) and filters.
  ~CEntityInfoManager() override;
  static CWorldService* Create();

  bool Init(CData* node) override;
  bool ReadParam(CData* child) override;
  void Reset() override;
  void Update() override;
  const CWorldServiceClass* GetClass() const override;

  // The first profile (filter) of that name, without regard to case.
  CEntityProfile* GetProfile(const char* name) const;
  CEntityInfoFilter* GetFilter(const char* name) const;
  // dates[id] for a ring id, else the largest float (never).
  float GetDate(uint32_t id) const;

  // The radius query: every entity of the world strictly closer than
  // radius to the centre, each once, in grid order.
  CEntity* BeginEntityQuery(const CVector& centre, float radius);
  CEntity* NextEntityInQuery();
  static int CompareGridRecords(const CGridRecord& a, const CGridRecord& b);
  // The cell of a coordinate: truncated toward zero, minus one below 0.
  int32_t GetGridCell(float c) const;

  // Told by the profiles.
  void RecomputeValueCount();
  void NotifyEntityAdded(CEntity* entity);
  void NotifyEntityRemoved(CEntity* entity);
  // The world's entity-removed listener (data: the manager).
  static void OnEntityRemoved(CEntity* entity, void* manager);

  int32_t GetCurrentDateId() const { return m_currentDateId; }
  uint32_t GetNeverId() const { return m_neverId; }
  uint32_t GetDateCount() const { return m_dateCount; }
  uint32_t GetBitsPerDateId() const { return m_bitsPerDateId; }
  float GetTimerAccuracy() const { return m_timerAccuracy; }
  float GetDateUpdatePeriod() const { return m_dateUpdatePeriod; }
  float GetEstimationsReliability() const { return m_estimationsReliability; }
  bool GetForceValidDates() const { return m_forceValidDates; }
  bool AreDatesValid() const { return m_datesValid; }
  float GetLastSweepDate() const { return m_lastSweepDate; }
  float GetGridPitch() const { return m_gridPitch; }
  float GetGridUpdatePeriod() const { return m_gridUpdatePeriod; }
  float GetNextGridRebuild() const { return m_nextGridRebuild; }
  uint32_t GetGridRecordCount() const { return m_gridRecordCount; }
  const CGridRecord* GetGridRecords() const { return m_gridRecords; }
  int32_t GetUpdateTask() const { return m_updateTask; }
  uint32_t GetValueCount() const { return m_valueCount; }
  uint32_t GetUpdateCursor() const { return m_updateCursor; }
  uint32_t GetSweepCursor() const { return m_sweepCursor; }
  const CArray<CEntityProfile*>& GetProfiles() const { return m_profiles; }
  const CArray<CEntityInfoFilter*>& GetFilters() const { return m_filters; }
  const CArray<CEntityInfo*>& GetUpdatedInfos() const { return m_updatedInfos; }

private:
  CEntityInfoManager(const CEntityInfoManager&) = delete;
  CEntityInfoManager& operator=(const CEntityInfoManager&) = delete;

  bool ReadFilters(const CData* filters);
  bool ReadProfiles(const CData& profiles);
  bool ReadProfileInfos(CEntityProfile& profile, const CData& profileNode, const CData& definitions);
  void SetTaskBudget();
  // Sweeps with an allowance of steps (none: unlimited).
  void SweepInfos(uint32_t steps, bool unlimited, float now);
  void RotateInfos(float start);
  void RebuildGrid(float now);
  bool RecordCarriesCell(const CGridRecord& record) const;
  // The record orders before (< 0) or after (> 0) the current query cell.
  int CompareRecordWithQueryCell(const CGridRecord& record) const;
  CEntity* TakeQueryHit(const CGridRecord& record) const;
  enum EGridSkip { kGridCellOccupied, kGridCellMoved, kGridQueryDone };
  EGridSkip SkipToOccupiedCell(int32_t low, int32_t last);

  float m_gridPitch;
  float m_gridUpdatePeriod;
  CGridRecord* m_gridRecords;
  uint32_t m_gridRecordCount;
  float m_nextGridRebuild;
  // The query under way.
  int32_t m_queryMinX;
  int32_t m_queryEndX;
  int32_t m_queryMinZ;
  int32_t m_queryEndZ;
  int32_t m_queryX;
  int32_t m_queryZ;
  int32_t m_searchLow;
  int32_t m_searchHigh;
  int32_t m_queryRecord;
  bool m_scanDown;
  CVector m_queryCentre;
  float m_querySquaredRadius;

  CArray<CEntityProfile*> m_profiles;
  CArray<CEntityInfoFilter*> m_filters;
  CArray<CEntityInfo*> m_updatedInfos;
  uint32_t m_updateCursor;
  uint32_t m_valueCount;
  bool m_forceValidDates;
  int32_t m_updateTask;
  uint32_t m_sweepCursor;
  float m_timerAccuracy;
  float m_dateUpdatePeriod;
  float* m_dates;
  uint32_t m_dateCount;
  uint32_t m_neverId;
  int32_t m_currentDateId;
  uint32_t m_bitsPerDateId;
  float m_estimationsReliability;
  float m_lastSweepDate;
  bool m_datesValid;
  // The world whose entity-removed callbacks hold the listener.
  CWorld* m_world;
};

}  // namespace Nav
