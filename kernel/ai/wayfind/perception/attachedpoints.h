#pragma once
// Point infos perception attaches to point wrappers.
//
// CAttachedEntity ("CAttachedEntity"): the entity a point belongs to; its
// result words are the entity's world index and 0 (a pointer does not fit
// a word), and it answers true. The graph vertex a point belongs to
// (CAttachedVertex) is the point mapper's.
#include <cstdint>

#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CEntity;

class CAttachedEntity : public CPointInfo {
public:
  explicit CAttachedEntity(CEntity* entity = nullptr) : m_entity(entity) {}

  const CPointInfoClass* GetClass() const override;
  bool ComputeResult(int32_t* first, int32_t* second) override;
  // Writes the entity; true.
  bool GetEntity(CEntity** entity) const {
    *entity = m_entity;
    return true;
  }
  void SetEntity(CEntity* entity) { m_entity = entity; }

private:
  CEntity* m_entity;
};

// A node identifier of the hierarchical graph attached to a point; -1 for
// none.
class CAttachedUID : public CPointInfo {
public:
  explicit CAttachedUID(int32_t uid = -1) : m_uid(uid) {}

  const CPointInfoClass* GetClass() const override;
  // (identifier, -1); true, also for none.
  bool ComputeResult(int32_t* first, int32_t* second) override;
  int32_t GetUID() const { return m_uid; }
  void SetUID(int32_t uid) { m_uid = uid; }

private:
  int32_t m_uid;
};

}  // namespace Nav
