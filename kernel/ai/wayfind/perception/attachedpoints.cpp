#include "kernel/ai/wayfind/perception/attachedpoints.h"

#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"

namespace Nav {

const CPointInfoClass* CAttachedEntity::GetClass() const { return &g_CAttachedEntityRecord; }

bool CAttachedEntity::ComputeResult(int32_t* first, int32_t* second) {
  *first = m_entity ? m_entity->GetIndex() : -1;
  *second = 0;
  return true;
}

const CPointInfoClass* CAttachedUID::GetClass() const { return &g_CAttachedUIDRecord; }

// The second word is no container index: a node id names no vertex of a
// path finder's graph, whatever graph index it looks for.
bool CAttachedUID::ComputeResult(int32_t* first, int32_t* second) {
  *first = m_uid;
  *second = -1;
  return true;
}

}  // namespace Nav
