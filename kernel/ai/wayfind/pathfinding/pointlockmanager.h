#pragma once
// Nav::CPointLockManager: the world service ("CPointLockManager") through
// which entities reserve points for a while, so that others choosing a goal
// or a hiding place keep away from them.
//
// Every entity owns L slots (L = "MaxLockPerEntity", default 5): slot e x L
// locks by itself the place where entity e stands still, the others take
// explicit locks. Locks expire by themselves. A radius query finds the
// locked points through square cells of the x-z plane and an index of the
// slots sorted by (cell x, cell z, slot); only the cells the query's square
// touches are searched, each through a binary search of the index.
//
// Keys: "MaxLockPerEntity" (0 gives 1), "ExpirationDelay" and
// "ImmobilityDelay" (seconds), "GridPitch" and "ImmobilityDistance"
// (metres), "AutoLock" (truth word). Nothing is allocated after Init.
#include <cstdint>

#include "kernel/ai/wayfind/entities/service.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CEntity;
class CWorld;

// One slot. A slot whose owner is null is free; for the automatic slot
// while free, expiry is when standing still turns into a lock.
struct CPointLock {
  CEntity* owner;
  CVector position;
  float expiry;
  int32_t cellX;
  int32_t cellZ;
  int32_t slot;
};

class CPointLockManager : public CWorldService {
public:
  CPointLockManager();
  ~CPointLockManager() override;
  static CWorldService* Create();

  bool Init(CData* node) override;
  bool ReadParam(CData* child) override;
  virtual void ResetLocks();
  void Update() override;
  const CWorldServiceClass* GetClass() const override;

  // Null for an entity outside the table or without explicit slots.
  CPointLock* Lock(CEntity* entity, const CVector& point, float duration);
  void Unlock(CEntity* entity, const CVector& point);
  void ReleaseEntityLocks(CEntity* entity);
  // The locked records strictly within the squared radius; one query at a
  // time, and no lock may change while it runs.
  CPointLock* BeginQuery(const CVector& point, float squaredRadius);
  CPointLock* NextQueryResult();

  // The cell of a coordinate: truncated toward zero, minus 1 when negative.
  int32_t CellOf(float coordinate) const;

  int32_t GetMaxLockPerEntity() const { return m_maxLockPerEntity; }
  float GetExpirationDelay() const { return m_expirationDelay; }
  float GetImmobilityDelay() const { return m_immobilityDelay; }
  float GetImmobilityDistanceSquared() const { return m_immobilityDistanceSquared; }
  float GetGridPitch() const { return m_gridPitch; }
  bool GetAutoLock() const { return m_autoLock; }
  uint32_t GetSlotCount() const { return m_slotCount; }
  const CPointLock* GetRecord(uint32_t slot) const { return slot < m_slotCount ? &m_records[slot] : nullptr; }
  // The slot at a position of the sorted index.
  uint32_t GetSortedSlot(uint32_t position) const { return position < m_slotCount ? m_sorted[position] : 0; }

private:
  CPointLockManager(const CPointLockManager&) = delete;
  CPointLockManager& operator=(const CPointLockManager&) = delete;

  // The entity's first slot, or -1 for an entity outside the table.
  int32_t FirstSlotOf(const CEntity* entity) const;
  void FreeSlot(uint32_t slot);
  // Moves the slot to the record's key in the index, then stores it.
  void MoveSlot(uint32_t slot, const CPointLock& record);
  uint32_t FindSortedPosition(int32_t cellX, int32_t cellZ, int32_t slot) const;
  void UpdateEntity(CEntity* entity, float now);
  CPointLock* WalkQueryCell();
  static void OnEntityRemoved(CEntity* entity, void* manager);

  CPointLock* m_records;
  uint32_t* m_sorted;
  uint32_t m_slotCount;
  int32_t m_maxLockPerEntity;
  float m_expirationDelay;
  float m_immobilityDelay;
  float m_immobilityDistanceSquared;
  float m_gridPitch;
  bool m_autoLock;
  CWorld* m_hookWorld;
  // The query under way.
  int32_t m_queryMinX, m_queryMaxX, m_queryMinZ, m_queryMaxZ;
  int64_t m_queryCellX, m_queryCellZ;
  int64_t m_queryStart;
  int64_t m_queryCursor;
  int32_t m_queryDirection;  // 0 entering the cell, -1 down, 1 up
  CVector m_queryCentre;
  float m_querySquaredRadius;
};

}  // namespace Nav
