#pragma once
// Point infos perception attaches to point wrappers.
//
// CAttachedEntity ("CAttachedEntity"): the entity a point belongs to; its
// result words are the entity's world index and 0 (a pointer does not fit
// a word), and it answers true.
//
// CAttachedVertex ("CAttachedVertex"): the graph vertex a point belongs to
// and its point container (-1 until looked up). The point mapper, which
// looks the container up and gives the vertex id as the result words, is
// not part of this build: here the info only carries the vertex, and its
// result is false.
#include <cstdint>

#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CEntity;
class CVertex;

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

class CAttachedVertex : public CPointInfo {
public:
  CAttachedVertex() : m_vertex(nullptr), m_containerIndex(-1) {}

  const CPointInfoClass* GetClass() const override;
  bool ComputeResult(int32_t* first, int32_t* second) override;

  const CVertex* GetVertex() const { return m_vertex; }
  int32_t GetContainerIndex() const { return m_containerIndex; }
  void SetVertex(const CVertex* vertex, int32_t containerIndex) {
    m_vertex = vertex;
    m_containerIndex = containerIndex;
  }

private:
  const CVertex* m_vertex;
  int32_t m_containerIndex;
};

}  // namespace Nav
